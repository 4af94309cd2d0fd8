#pragma once
// The game's tag-editing keys, read once per frame in both editor modes: number prompts for the tags
// and spare fields the game gives meaning to ("'" + digit, "'" + Shift + digit), the boolean sprite
// tags in the sprite's extra bits (";" + digit), the global visibility, and the game's shortcuts for
// pictures, shades, palettes and hidden sprites in the 3D view and the sky and shade menu in 2D.
//
// The target is the 3D aim (aimKind: 0 wall, 1 ceiling, 2 floor, 3 sprite, 4 masked wall) in the 3D
// video mode, and in 2D the highlighted sprite (kind 3) or nothing (kind 5). Fields that hold the
// engine's room-over-room links are never written: a wall's lotag under cstat 0x400 and a sector
// plane's x-panning under stat 0x400 are refused with a message. Shade sums are kept within -128..127
// and visibility sums within 0..255 instead of wrapping. Main thread only.

#include <cstdint>
#include <vector>

enum : int {
    TAGKEY_APOSTROPHE = 0x28,
    TAGKEY_SEMICOLON = 0x27,
    TAGKEY_TARGET_NONE = 5, // the 2D target kind when no sprite is highlighted
    TAGKEY_PROMPT_MAX = 65536,
    TAGKEY_ADJUST_NEGATIVE = 10000, // an adjust answer above this is 10000 - answer
    TAGKEY_VISIBILITY_WRAP = 16348, // visibility below 0 after the decrease key
    TAGKEY_ZSTEP = 8192,            // RCtrl + PgUp / PgDn
};

// The editor's copy buffer of the picture keys: what ' + Enter, ; + S, ' + C, ' + P, ; + P and W put in.
// A picture of -1 means nothing was copied: those keys then change nothing (with picture 0 standing in
// for an empty copy, W alone would put tile 0 on whatever the crosshair meets). No key of the editor
// fills it, so these keys take from an empty copy.
extern int16_t editorCopiedPicture;
extern int8_t editorCopiedShade;
extern uint8_t editorCopiedPalette;

// What the keys reach outside: the number prompts (gameext_prompt3D and gameext_prompt2D), and for the
// sky and shade menu the event pump (-1 after a quit event) and the wait for the next event
// (sdlayer_pumpEvents, sdlayer_waitForEvent). Tests put their own in; the reset restores the defaults.
struct TagKeyServices {
    int32_t (*prompt3D)(const char* prompt, int32_t value, int32_t maximum, int32_t flags);
    int32_t (*prompt2D)(const char* prompt, int32_t value, int32_t maximum, int32_t flags);
    int (*pumpEvents)();
    int (*waitForEvent)(int32_t timeoutMs);
};
extern TagKeyServices tagkey_services;

// The message shown when a key would overwrite a room-over-room link.
constexpr const char* TAGKEY_WALL_ROR_MESSAGE = "Wall lotag is used for ROR";
constexpr const char* TAGKEY_SECTOR_ROR_MESSAGE = "Sector x-panning is used for ROR";

// The number-prompt keys of the tables the tag keys run on, in table order, for tests that press every
// one: the key held with it (TAGKEY_APOSTROPHE or TAGKEY_SEMICOLON), the digit's key number, whether
// Shift is held, and what it serves (0 walls, 1 sectors, 3 sprites).
struct TagPromptKey {
    int prefix;
    int key;
    bool shift;
    int kind;
};
std::vector<TagPromptKey> gameext_tagPromptKeys();

// The tag keys of one frame, run by the game's frame keys.
void gameext_tagKeys();
// The sky and shade menu of the 2D screen (' + M): waits for a key 1 to 4 (any other key, or a quit
// event, closes it) and runs that entry.
void gameext_skyShadeMenu();
// An adjust prompt's answer as a signed change: v up to 10000 is v, above it 10000 - v.
int32_t gameext_adjustAmount(int32_t answer);
