#pragma once
// The game's palettes: shade tables made at start-up from the base palette through colour remaps (and
// three tints), since the game's data does not store them.

#include <cstdint>

enum : int { GAMEEXT_PALETTE_COUNT = 30 };

// One game palette: its number and the tint mixed into its shades.
struct GamePalette {
    uint8_t palette;
    uint8_t r, g, b;
};
// The palettes in the order they are made.
extern const GamePalette gameext_palettes[GAMEEXT_PALETTE_COUNT];

// Fills `remap` with the colour remap of game palette `palette` (the identity for any other number).
void gameext_paletteRemap(int palette, uint8_t remap[256]);
// Makes the 30 palettes with palette_makePalookup, in order.
void gameext_makePalettes();
