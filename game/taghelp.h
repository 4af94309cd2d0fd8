#pragma once
// The game's help text for sprite tags, "krbhelp.hlp": sections that each start with a key "@TAG<n>"
// (compared in upper case) and run over lines ending at a newline, "#" or "@"; the line that ends at
// "#" or "@" is a section's last. gameext_showTagHelp writes the section of a sprite's tag on the 2D
// status bar, thirteen lines on the first page and eleven on each later one, waiting for a key between
// pages.
//
// The key waits here and in the game's function-key screens sleep until an event arrives; a window
// close ends a wait the way Q or Esc would (input_quitRequested stays set for the editor to see).
// Main thread only.

#include "engine/files/vfs.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* TAG_HELP_FILE = "krbhelp.hlp";

enum : int {
    TAG_HELP_KEY_MAX = 8,    // characters of a key after its "@"
    TAG_HELP_LINE_MAX = 128, // a longer line is cut here
    TAG_HELP_FIRST_ROW = 4,  // the first page's first row
    TAG_HELP_NEXT_ROW = 6,   // a later page's first row
    TAG_HELP_LAST_ROW = 16,  // the row after which a page ends
    TAG_HELP_COLOUR = 11,    // 2D colours (the editor's palette index for the number)
    TAG_HELP_ERROR_COLOUR = 12,
    GAME_KEY_WAIT_QUIT = -1,      // what the key wait answers for a window close
    GAME_KEY_WAIT_SLICE_MS = 250, // the longest sleep between two looks at the input
};

// What the game's screens reach outside: the text printer (printext16), the status bar's blanking
// (editor_clear2DStatusBar), the frame's presentation (videoShowFrame), the help file's read (vfs_read)
// and the keeping of a finished screen on the band until the user acts (editor_holdStatusBar). Tests put
// their own in; the reset restores the defaults.
struct GameScreenServices {
    int32_t (*print)(int32_t x, int32_t y, int32_t colour, int16_t background, const char* text,
                     int32_t flags);
    void (*clearBar)();
    void (*present)(int flags);
    int32_t (*read)(VfsHandle handle, void* buffer, int32_t length);
    void (*hold)();
};
extern GameScreenServices gamescreen_services;

// The tag whose help a sprite shows: hitags 501 .. 600 share 500's; a hitag of 0 or 1007 and above means
// 999 while the lotag is 0.
int gameext_tagHelpNumber(int hitag, int lotag);
// Finds the section of `tag` in the help text (size bytes, no terminator needed) and appends its lines to
// *lines. Returns false when no key matches. Never reads outside text[0 .. size - 1].
bool gameext_findTagHelp(const char* text, int32_t size, int tag, std::vector<std::string>* lines);
// Shows the sprite's tag help on the 2D status bar (or why there is none).
void gameext_showTagHelp(int spritenum);

// Pumps events until a key is down: the lowest key number down, or GAME_KEY_WAIT_QUIT after a quit
// event. Sleeps while nothing happens.
int gameext_waitForKey();
// Pumps events while any of the keys is down (a quit event ends it too). 0, or GAME_KEY_WAIT_QUIT.
int gameext_waitForRelease(const int* keys, int count);
