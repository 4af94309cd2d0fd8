// The game's palettes: each remap is a few ranges of source colours sent into a target range.
#include "game/gamepalettes.h"

#include "engine/art/palette.h"

// Builds the game's shade tables from two tables joined by palette number: this one gives the
// order and the tints, the rules below give the colour ranges. gameext_makePalettes walks this
// list and has gameext_paletteRemap fill a 256-entry table for each number, starting from the
// identity and changed by that palette's rules. The finished table goes with the tint to
// palette_makePalookup. The numbers 1, 5, 9 and 23 have no rules, so they keep the identity and
// differ at most by their tint.
const GamePalette gameext_palettes[GAMEEXT_PALETTE_COUNT] = {
    {9, 0, 0, 60}, {1, 60, 60, 60}, {5, 44, 0, 0}, {7, 0, 0, 0},  {10, 0, 0, 0}, {3, 0, 0, 0},
    {2, 0, 0, 0},  {4, 0, 0, 0},    {6, 0, 0, 0},  {8, 0, 0, 0},  {11, 0, 0, 0}, {14, 0, 0, 0},
    {13, 0, 0, 0}, {32, 0, 0, 0},   {16, 0, 0, 0}, {17, 0, 0, 0}, {18, 0, 0, 0}, {19, 0, 0, 0},
    {20, 0, 0, 0}, {21, 0, 0, 0},   {22, 0, 0, 0}, {23, 0, 0, 0}, {24, 0, 0, 0}, {25, 0, 0, 0},
    {26, 0, 0, 0}, {27, 0, 0, 0},   {28, 0, 0, 0}, {29, 0, 0, 0}, {30, 0, 0, 0}, {15, 0, 0, 0},
};

namespace {

// How the k-th colour of a source range (k from 0) finds its target.
enum Spread : uint8_t {
    InOrder,    // target + k
    Halved,     // target + k / 2
    Doubled,    // target + 2k
    Quartered,  // target + k / 4
    AtLeastOne, // k, but 1 for k = 0 (the target is ignored)
    Mirrored,   // 96 - source colour
};

struct RangeRule {
    uint8_t palette;
    uint8_t first, last; // source colours, inclusive
    uint8_t target;
    Spread spread;
};

// The source ranges of one palette do not overlap, so the order of its rules does not matter.
// Where two ranges did overlap, the later rule would win.
constexpr RangeRule rules[] = {
    {7, 1, 31, 64, InOrder},       {10, 112, 127, 144, InOrder},   {3, 112, 127, 208, InOrder},
    {2, 112, 127, 240, InOrder},   {4, 32, 63, 16, Halved},        {4, 64, 95, 16, Halved},
    {4, 128, 143, 16, InOrder},    {4, 160, 175, 16, InOrder},     {4, 176, 191, 16, InOrder},
    {4, 192, 223, 0, AtLeastOne},  {6, 48, 63, 120, Halved},       {6, 80, 95, 16, InOrder},
    {6, 176, 191, 80, InOrder},    {6, 192, 223, 112, Halved},     {8, 48, 63, 182, Halved},
    {8, 80, 95, 16, InOrder},      {8, 176, 191, 80, InOrder},     {8, 192, 223, 176, Halved},
    {11, 1, 31, 176, Halved},      {11, 32, 63, 176, Halved},      {11, 64, 95, 176, Halved},
    {11, 96, 111, 176, InOrder},   {11, 112, 127, 176, InOrder},   {11, 128, 143, 176, InOrder},
    {11, 144, 159, 176, InOrder},  {11, 160, 175, 176, InOrder},   {11, 192, 223, 176, Halved},
    {11, 224, 239, 176, InOrder},  {11, 240, 255, 176, InOrder},   {14, 1, 31, 112, Halved},
    {14, 32, 63, 112, Halved},     {14, 64, 95, 112, Halved},      {14, 96, 111, 112, InOrder},
    {14, 128, 143, 112, InOrder},  {14, 144, 159, 112, InOrder},   {14, 160, 175, 112, InOrder},
    {14, 176, 191, 112, InOrder},  {14, 192, 223, 112, Halved},    {14, 224, 239, 112, InOrder},
    {14, 240, 255, 112, InOrder},  {13, 1, 31, 192, InOrder},      {13, 32, 63, 192, InOrder},
    {13, 64, 95, 192, InOrder},    {13, 96, 111, 192, Doubled},    {13, 112, 127, 192, Doubled},
    {13, 128, 143, 192, Doubled},  {13, 144, 159, 192, Doubled},   {13, 160, 175, 192, Doubled},
    {13, 176, 191, 192, Doubled},  {13, 224, 239, 192, Doubled},   {13, 240, 255, 192, Doubled},
    {32, 1, 15, 144, Halved},      {32, 16, 31, 144, Halved},      {32, 32, 47, 144, Halved},
    {32, 48, 63, 144, Halved},     {32, 64, 79, 144, Halved},      {32, 80, 95, 144, Halved},
    {32, 96, 111, 144, Halved},    {32, 112, 127, 144, Halved},    {32, 128, 143, 144, Halved},
    {32, 160, 175, 144, Halved},   {32, 176, 191, 144, Halved},    {32, 224, 239, 144, Halved},
    {32, 240, 255, 144, Halved},   {32, 192, 223, 144, Quartered}, {16, 192, 223, 32, InOrder},
    {17, 192, 223, 0, AtLeastOne}, {18, 192, 223, 224, Halved},    {19, 192, 223, 96, Halved},
    {20, 192, 223, 128, Halved},   {21, 192, 223, 160, Halved},    {22, 192, 223, 176, Halved},
    {24, 192, 223, 64, InOrder},   {25, 192, 223, 112, Halved},    {26, 192, 223, 16, Halved},
    {27, 192, 223, 144, Halved},   {28, 192, 223, 208, Halved},    {29, 192, 223, 240, Halved},
    {30, 192, 223, 240, Halved},   {15, 32, 63, 0, Mirrored},
};

// Each result counts from the start of the rule's range. Colour 111 of palette 13 has k = 15 and
// goes to 192 + 30 = 222; colour 223 of palette 32 has k = 31 and goes to 144 + 7 = 151.
uint8_t spreadTarget(const RangeRule& rule, int colour) {
    const int k = colour - rule.first;
    switch (rule.spread) {
    case InOrder:
        return uint8_t(rule.target + k);
    case Halved:
        return uint8_t(rule.target + k / 2);
    case Doubled:
        return uint8_t(rule.target + 2 * k);
    case Quartered:
        return uint8_t(rule.target + k / 4);
    case AtLeastOne:
        // Colours 192 and 193 both become 1 and 223 becomes 31, so no colour of the range lands on
        // 0.
        return uint8_t(k == 0 ? 1 : k);
    case Mirrored:
        // Reverses the range: for palette 15, colour 32 becomes 64 and colour 63 becomes 33.
        return uint8_t(96 - colour);
    }
    return uint8_t(colour);
}

} // namespace

void gameext_paletteRemap(int palette, uint8_t remap[256]) {
    for (int i = 0; i < 256; i++)
        remap[i] = uint8_t(i);
    for (const RangeRule& rule : rules) {
        if (rule.palette != palette) continue;
        for (int colour = rule.first; colour <= rule.last; colour++)
            remap[colour] = spreadTarget(rule, colour);
    }
    // Entry 0 stays 0 whatever the rules say. No rule starts at 0 now, so this matters only when
    // one is added that does.
    remap[0] = 0;
}

void gameext_makePalettes() {
    // One buffer serves all the palettes, since each remap starts by writing all 256 entries and
    // nothing carries over from the palette before.
    uint8_t remap[256];
    for (const GamePalette& p : gameext_palettes) {
        gameext_paletteRemap(p.palette, remap);
        palette_makePalookup(p.palette, remap, p.r, p.g, p.b, 1);
    }
}
