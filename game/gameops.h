#pragma once
// What the game extension's hooks, its keys and its view-through display share: the game message line,
// the 3D and 2D status lines, the number prompts of the tag keys and the next free marker tag. It reads
// the editor and the engine and calls nothing else of the game, so every game module may use it. Main
// thread only.

#include <cstdint>

enum : int {
    GAMEEXT_MESSAGE_BYTES = 1024, // the game message line
    GAMEEXT_MESSAGE_FRAMES = 512, // frames a game message stays on screen
    GAMEEXT_MARKER_TILE = 2307,   // the game's marker sprite
    GAMEEXT_STATUS_COLUMNS = 62,  // the 3D status line's width
};

extern char gameext_messageText[GAMEEXT_MESSAGE_BYTES];
extern int16_t gameext_messageFrames;
extern int16_t gameext_nextTag; // next free marker tag (1)

// Copies the text (cut to the buffer) and shows it for GAMEEXT_MESSAGE_FRAMES frames.
void gameext_showGameMessage(const char* text);
// The 3D status line: the text padded (or cut) to 62 columns, drawn with a black shadow.
void gameext_status3D(const char* text);
// The 2D status line, kept visible from now on.
void gameext_status2D(const char* text);
// The number prompts of the game's tag keys: getnumber256 over the 3D view and getnumber16 on the 2D
// status line, without a name function.
int32_t gameext_prompt3D(const char* prompt, int32_t value, int32_t maximum, int32_t flags);
int32_t gameext_prompt2D(const char* prompt, int32_t value, int32_t maximum, int32_t flags);
// Recomputes gameext_nextTag from the marker sprites of every sector and shows "Next tag = %d". Returns
// the new value.
int gameext_findNextMarkerTag();
