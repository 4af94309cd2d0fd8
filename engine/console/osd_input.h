#pragma once
// The console's input side: the event pump offers every key to osd_handleKey and every typed character
// to osd_handleChar before the program sees them. While the console takes input they edit a one-line
// buffer (at most OSD_EDIT_LENGTH - 1 characters), browse the history, complete symbol names with Tab
// and queue entered lines for osd_runQueued. The toggle key opens and closes the console.
// Main thread only (inside the event pump).

struct OsdSymbol;

enum : int {
    OSD_DEFAULT_TOGGLE_KEY = 0x29,
};

// The symbol the last Tab completed to; null when the last character typed was not Tab.
extern OsdSymbol* osd_tabSymbol;

// Offers a key press (pressed 1) or release (0). Returns 1 when the console does not exist, 2 when it
// does not take input (the key goes on to the program), 0 when it consumed the key, -1 after the toggle
// key (the caller then releases every key it holds down).
int osd_handleKey(int key, int pressed);
// Offers a typed character: 0 when the console consumed it, otherwise the character itself (the caller
// then queues it for the program).
int osd_handleChar(int character);
// With osdclipboard set, runs every line of the text (split at '\n' and '\r') as a command without
// echo, logs "Pasted %d lines." and clears the right mouse button bit. The text is the caller's.
void osd_pasteClipboard(char* text);
// Scrolls the console text by the wheel bits of input_mouseButtons while it takes input.
void osd_scrollWheel();
// The console stops taking input: mouse buttons cleared, grab restored, typed characters dropped.
void osd_releaseInput();
// The toggle key number (default 0x29); without a console, the default. Setting it creates the console
// first when it does not exist (osd_setup.cpp).
int osd_getToggleKey();
void osd_setToggleKey(int key);
// 1 while the console slides (rows shown neither -1 nor the open console's rows).
int osd_isSliding();
int osd_getRowsShown();
// Non-zero while the console exists and takes input.
int osd_takesInput();
