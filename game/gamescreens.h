#pragma once
// The game's function-key screens on the 2D status bar and the hooks behind them: F5 counts the items
// placed in the map, F6 names the highlighted wall, the sprite panel shows a sprite's tag help, F7 shows
// the sprite search's criteria and jumps to the next matching sprite, F8 opens the sprite menu (skill,
// multi-player flag, sprite search, debug flag). None of them acts in the 3D video mode (the sprite
// command still normalises the map there).
//
// The sprite search walks the sectors in order and each sector's sprites in list order; extra bit 12
// marks a sprite it has visited, so repeated F7 visits every match once and then stays. The marks are
// cleared when a new search starts and after every save. Main thread only.

#include "engine/map/mapdata.h"

#include <cstdint>

enum : int {
    GAMESCREEN_COLOUR = 11, // 2D colours (the editor's palette index for the number)
    // The multi-player counts: yellow, which reads on the band's black on any palette (the dark blue of
    // 2D colour 1 does not), and still tells them from the single-player counts.
    GAMESCREEN_MULTI_COLOUR = 14,
    // The item count's headings and its first row, below the status bar's top: its longest column (nine
    // rows, 8 apart) ends above the status line.
    GAMESCREEN_COUNT_HEADING = 32,
    GAMESCREEN_COUNT_FIRST_ROW = 44,
    GAMESCREEN_MULTI_OFFSET = 104, // the multi-player count's distance from its row's label
    GAMESCREEN_FLAG_X = 248,       // the search menu's TRUE / FALSE
    GAMESCREEN_UZI = 1797,
    GAMESCREEN_UZI_FLOOR = 1807, // counted as an uzi
};
constexpr int16_t GAMEEXT_SEARCH_MARK = 0x1000; // sprite extra: visited by the sprite search
constexpr int16_t GAMEEXT_MULTI_ITEM = 0x200;   // sprite extra: a multi-player item
constexpr uint16_t GAMEEXT_DEBUG_FLAG = 0x8000; // sprite extra: the debug flag

// The sprite search's state (gameext_searchByPicture is in gameext.h).
extern uint8_t gameext_searchUseHitag;
extern uint8_t gameext_searchUseLotag;
extern int16_t gameext_searchPicture;
extern int16_t gameext_searchSprite;

// The item counts of the last count screen, by picture: sprites without and with the multi-player flag.
extern int32_t gameext_itemCount[MAXTILES];
extern int32_t gameext_multiItemCount[MAXTILES];

// The function-key screens (F5 to F8) of both modes; each returns at once in the 3D video mode.
void gameext_sectorPanel(int sectnum);
void gameext_wallPanel(int wallnum);
void gameext_spritePanel(int spritenum);
void gameext_sectorCommand(int sectnum);
void gameext_spriteCommand(int spritenum);

// Counts the items (every slot with status 0, pictures outside 0 .. MAXTILES - 1 skipped) into the two
// tables.
void gameext_countItems();
// Visits the next unvisited sprite that matches the search (the picture given): marks it and moves the
// editor's sector and position to it. Returns the sprite, or -1 when none matches (nothing changes).
int gameext_findNextSearchSprite(int picnum);
