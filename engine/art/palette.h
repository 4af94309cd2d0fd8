#pragma once
// Palettes and the tables made from them: the base palettes, the shade tables (`palookup`), the
// translucency tables (`blendtable`), the GL blend modes of those tables, the fullbright colours and the
// 2D editor's colours. The renderers read the tables below directly; the definitions change them
// through the operations of this header. Making a palette current and fading it is in
// palette_display.h.
//
// Invariants:
// - basePalettes[0] always points at defaultPalette; other base palettes are owned 768-byte copies.
// - A shade table has (shadeCount + 1) x 256 bytes: shadeCount rows of 256 colour indices and one spare
//   row. Palettes may share palette 0's table (the same pointer); a table is freed only through the
//   palette that owns it (palette 0 for the shared one).
// - Every blend table is an owned 65536-byte table, [a * 256 + b] = the index colours a and b blend to.
// - paletteLoadFlags says which of the three parts the engine needs are there; the tables of a part
//   are complete whenever its bit is set.

#include <cstdint>

enum : int {
    PALETTE_COUNT = 256, // palette numbers 0..255
    BLEND_TABLE_COUNT = 256,
    PALETTE_BYTES = 768, // 256 x {r, g, b}
    BLEND_TABLE_BYTES = 65536,
    OLD_PALETTE_FILE_SIZE = 41600, // the old palette.dat layout is told apart by this exact size
};

// paletteLoadFlags bits.
enum : uint8_t {
    PALETTE_HAS_PALETTE = 0x1,
    PALETTE_HAS_SHADES = 0x2,
    PALETTE_HAS_TRANSLUCENCY = 0x4,
};

// The GL blend factors a glBlendModes record names, in the order of their numbers 0..9.
enum : uint8_t {
    GLBLEND_ZERO,
    GLBLEND_ONE,
    GLBLEND_SRC_COLOR,
    GLBLEND_ONE_MINUS_SRC_COLOR,
    GLBLEND_SRC_ALPHA,
    GLBLEND_ONE_MINUS_SRC_ALPHA,
    GLBLEND_DST_ALPHA,
    GLBLEND_ONE_MINUS_DST_ALPHA,
    GLBLEND_DST_COLOR,
    GLBLEND_ONE_MINUS_DST_COLOR,
    GLBLEND_FACTOR_COUNT,
};

// How the GL renderers draw one level of one blending table.
struct GlBlendMode {
    float alpha;
    uint8_t sourceFactor;      // GLBLEND_*
    uint8_t destinationFactor; // GLBLEND_*
    uint8_t flags;
    uint8_t pad;
};

// Palette 0's colours (8-bit components, the file's 6-bit values times 4).
extern uint8_t defaultPalette[PALETTE_BYTES];
// 768-byte RGB palettes by number; entry 0 is defaultPalette, the others null until set.
extern uint8_t* basePalettes[PALETTE_COUNT];
// Shades per shade table (32 in the old file layout); 0 until palette.dat supplied shade tables.
extern int16_t shadeCount;
// Shade tables by palette number: [shade * 256 + colour] = the index to draw; null for none.
extern uint8_t* palookup[PALETTE_COUNT];
// Translucency tables by number; null for none.
extern uint8_t* blendtable[BLEND_TABLE_COUNT];
// Alpha levels of the blending tables.
extern uint8_t numalphatabs;
// PALETTE_HAS_* bits.
extern uint8_t paletteLoadFlags;
// The blending table palette_selectBlendTable chose: its number, the table (null while table 0 is
// missing too) and whether the drawing swaps its two operands.
extern int currentBlendTableNumber;
extern uint8_t* currentBlendTable;
extern bool currentBlendTableReversed;
// Colour indices no shade changes (256 bits; index i in byte i >> 3 under bit 1 << (i & 7)). Index 255
// is never one of them.
extern uint8_t fullbrightBits[32];
// The first shade at which every non-fullbright colour of palette 0 has turned black; 0 until computed
// (or set by the definitions), and the same as a float for the GL renderers.
extern int shadeFactor;
extern float shadeFactorFloat;
// Per palette: the palette does not apply to floors.
extern uint8_t noFloorPal[PALETTE_COUNT];
// Per palette: the colour {r, g, b, 0} its shade table fades to, as palette_makePalookup was given it;
// all zero for a palette without a table of its own making (black, which is also where palette 0's
// shades end). The GL renderers fog with it where the software renderer's shade rows fade to it.
extern uint8_t paletteFogColors[PALETTE_COUNT][4];
// The palette indices closest to black and to white (set by palette_postLoadSetup).
extern uint8_t blackColorIndex;
extern uint8_t whiteColorIndex;
// The 2D editor's colours as {b, g, r, 0}: entries 0..15 are the 16 EGA colours, the rest black until
// the definitions set them. editorColorFixed[k] is non-zero when the definitions gave colour k's palette
// index directly; editorColorIndex holds the palette index the 2D view draws colour k with.
extern uint8_t editorColorRgb[256][4];
extern uint8_t editorColorFixed[256];
extern uint8_t editorColorIndex[256];
// Per blending table, two levels.
extern GlBlendMode glBlendModes[BLEND_TABLE_COUNT][2];

// Reads "palette.dat" through the file system (mode 0) and makes the tables from it; sets
// PALETTE_HAS_* for each part read whole. Both layouts are read: the old one (exactly 41600 bytes: 32
// shades and a triangular translucency table, completed symmetrically with T[a][a] = a) and the
// current one (shade count, shade tables, translucency table, then optionally "MoreBlendTab", further
// numbered blending tables and a lognumalphatabs byte). Before reading it sets up the colour search's
// weights and offsets and resets every glBlendModes record. A part that is short or invalid is refused
// whole and the tables it would have replaced stay as they were; the parts after it are not read. A
// missing file is silent; a shade count below 2 logs "invalid number of shades in \"palette.dat\"!"
// (warning); a lognumalphatabs byte outside 1..7 logs "invalid lognumalphatabs value, must be in
// [1 .. 7]" (error) and keeps numalphatabs; a bad blending-table block logs its own warning.
void palette_load();
// The same, from a file image in memory (used by palette_load and by the fuzz entry point). `length`
// is the file's whole length.
void palette_loadFromMemory(const uint8_t* data, int64_t length);

// Derived values once the palette, the shade tables and the translucency table are all there (the
// engine's post-initialisation checks the flags first): resets the software renderer's palette state
// (through rendererCalls), then sets blackColorIndex, whiteColorIndex, fullbrightBits, shadeFactor
// (only while it is 0) and the editor colours not fixed by the definitions.
void palette_postLoadSetup();
// Lets every palette 1..255 whose table equals palette 0's byte for byte share palette 0's table (its
// own copy is freed); palettes left without a table share it too, with noFloorPal 1. The sharing is
// skipped while no paletteLoadFlags bit is set.
void palette_sharePalookups();

// Gives `palette` a table of its own ((shadeCount + 1) x 256 zero bytes) unless it has one; a palette
// sharing palette 0's table gets a new one. Palettes outside 0..255 are ignored.
void maybe_alloc_palookup(int palette);
// Copies shadeCount x 256 bytes into the palette's own table (made first). Nothing for null data or a
// palette outside 0..255. Returns 0.
int palette_setPalookup(int palette, const uint8_t* data);
// Makes the palette's shade table from a 256-byte colour remap and a fog colour: without fog (0, 0, 0)
// shade s of colour j is palette 0's shade s of remap[j]; with fog, shade s mixes remap[j]'s colour
// s / (shadeCount - 1) of the way toward the fog colour and takes the closest palette index (the last
// shade is the fog colour). A null remap is the identity, except that with no fog the palette simply
// shares palette 0's table. Sets noFloorPal[palette] = noFloors. Nothing for a palette outside 0..255
// or while paletteLoadFlags is 0. Records (r, g, b) as the palette's paletteFogColors entry.
void palette_makePalookup(int palette, const uint8_t* remap, int r, int g, int b, uint8_t noFloors);
// Frees a palette's table (a shared one is only let go); removing palette 0's table first lets go of
// every palette that shares it. The fog colour of each palette let go is cleared.
void palette_removePalookup(int palette);
// Copies a 65536-byte table into blending table `table` (allocated when missing). Ignored outside
// 0..255 or for null data.
void palette_setBlendTable(int table, const uint8_t* data);
void palette_removeBlendTable(int table);
// Copies a 768-byte palette into base palette `palette` (allocated when missing; palette 0 is
// defaultPalette); in GL render modes the palette's GL texture is made again (prismCalls). Ignored
// outside 0..255 or for null data.
void palette_setBasePalette(int palette, const uint8_t* data);
// Base palette 0 is cleared to black; others are freed.
void palette_removeBasePalette(int palette);
// Chooses the current blending table; a missing table (or a number outside 0..255) means table 0.
void palette_selectBlendTable(int table, int reverse);

// Both levels of every blending table back to alpha 2/3 and 1/3, source alpha / one minus source
// alpha, flags 0.
void palette_resetGlBlendModes();
// The GL blend factors (GLBLEND_*) for a blending table and level: selector 0 gives source alpha / one
// minus source alpha, otherwise the factors of glBlendModes[table][level] (table outside 0..255 or
// level outside 0..1 count as 0).
void palette_glBlendFactors(int selector, int table, int level, int* sourceFactor, int* destinationFactor);
// Sets the GL blend function to those factors (glBlendFunc on the current context).
void palette_setGlBlend(int selector, int table, int level);

// The engine's shut-down of the tables: clears paletteLoadFlags, frees every shade table once, every
// blending table and base palettes 1..255.
void palette_freeTables();
