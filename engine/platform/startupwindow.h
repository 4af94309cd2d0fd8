#pragma once
// The start-up window: a small GTK 2 window shown before the SDL window exists, with a banner and two
// pages, "Configuration" (video mode, fullscreen, two start-up options, Start and Cancel) and
// "Messages" (start-up and log text). Everything here does nothing while GTK is not ready
// (gtkloader_ready 0): the program then runs without the window.
//
// This module holds the window once it is made and what the rest of the platform layer does with it:
// the messages page, the title, the GTK event iteration, GTK message boxes and closing it. Making the
// window and running its configuration dialog sit above the video modes, in startupwindow_dialog.h.
// The window is destroyed by startupwindow_close (the first video-mode set, or the end of the process).
// Main thread only.

struct GtkWidget;

// Widgets, for tests and the handlers (null while the window is not open).
struct StartupWindowWidgets {
    GtkWidget* window;
    GtkWidget* notebook;
    GtkWidget* configTable;
    GtkWidget* modeCombo;
    void* modeStore; // GtkListStore: display text, VideoMode row index
    GtkWidget* fullscreenCheck;
    GtkWidget* alwaysShowCheck;
    GtkWidget* workingDirCheck;
    GtkWidget* startButton;
    GtkWidget* cancelButton;
    GtkWidget* messagesView;
};
extern StartupWindowWidgets startupwindow_widgets;

// Destroys the window. 0 when closed (or without GTK), 1 when it was not open.
int startupwindow_close();
// Appends text to the Messages page; a backspace character (8) removes the character before it and is
// not shown; bytes that are not UTF-8 are shown as '?'. Scrolls to the end. 0 when appended (or no text,
// or no GTK), 1 when the window is not open, -1 when it has no text view.
int startupwindow_appendText(const char* text);
// Sets the window's title. 0, or 1 when not open.
int startupwindow_setTitle(const char* title);
// One non-blocking GTK main-loop iteration when GTK is ready. Returns 0.
int startupwindow_pumpEvents();
// Non-zero when GTK is ready and the window exists.
int startupwindow_isOpen();
// Shows a modal information box through GTK, then handles the events left over. Nothing without GTK.
void startupwindow_messageBox(const char* title, const char* text);
