#pragma once
// "palette.dat" files for tests, in both layouts:
// - the current layout: 768-byte palette (6-bit components), int16 shade count, the shade tables,
//   a 65536-byte translucency table, then optionally "MoreBlendTab", a table count, the numbered
//   extra tables and a lognumalphatabs byte;
// - the old layout of exactly 41600 bytes: palette, 32 shade tables, and the translucency table as a
//   triangle (for rows a = 0..254 the entries b = a+1..255), which the reader completes symmetrically.

#include <cstdint>
#include <string>
#include <vector>

struct GenBlendTable {
    uint8_t number = 0;
    std::vector<uint8_t> table; // 65536 bytes, [a * 256 + b]
};

struct GenPalette {
    uint8_t rgb[768] = {};             // 256 x {r, g, b}, 6-bit values 0..63 as the file holds them
    int shadeCount = 32;               // written as an int16 (the current layout only)
    std::vector<uint8_t> shades;       // shadeCount x 256, shade-major: [shade * 256 + colour]
    std::vector<uint8_t> translucency; // 65536 bytes, [a * 256 + b]
    std::vector<GenBlendTable> extraTables;
    int lognumalphatabs = -1; // the trailing byte as written (any 0..255); -1 writes none
};

// A deterministic palette with `shadeCount` shades (2..255): 8 colour ramps of 32 entries
// (index = ramp * 32 + level); level 0 of every ramp is black and level 31 its brightest colour.
// Shade s maps level l to level max(0, l - s * 31 / (shadeCount - 1)) of the same ramp, so the last shade
// turns every colour black and shade 0 is the identity. The translucency table is symmetric with
// T[a][a] = a: two colours of one ramp blend to the level halfway between them, other pairs to the
// lower index. No extra tables, no lognumalphatabs byte.
GenPalette genpal_default(int shadeCount = 32);
// genpal_default with every shade table the identity: a drawn pixel keeps its texel's index at any shade.
GenPalette genpal_identityShades(int shadeCount = 32);

// The current layout. A shade or translucency vector of the wrong size is written cut or padded with
// zeros to the size the header implies (shadeCount x 256, 65536). The "MoreBlendTab" block is written
// when there are extra tables or a lognumalphatabs byte; the byte follows the tables.
std::vector<uint8_t> genpal_write(const GenPalette& palette);

// The old 41600-byte layout: the palette, the first 32 x 256 shade bytes (zero-padded when fewer) and
// the upper triangle of the translucency table. Nothing else of the palette is stored, so the diagonal,
// the lower triangle, extra tables and lognumalphatabs are lost.
std::vector<uint8_t> genpal_writeOld(const GenPalette& palette);

// The layouts written into a file. Return 0, or -1 when the file cannot be written.
int genpal_writeFile(const std::string& path, const GenPalette& palette);
int genpal_writeOldFile(const std::string& path, const GenPalette& palette);
