#pragma once
// ART tile files for tests. Layout (little-endian): an optional 8-byte magic "QUARNART", int32 version
// (1), int32 tile count (not used by readers), int32 first and int32 last tile number, then for the
// n = last - first + 1 tiles their int16 widths, their int16 heights and their 32-bit animation words,
// then the pixels of every present tile (width and height both non-zero) in tile order, width x height
// bytes each, column by column (pixel (x, y) at x * height + y).
//
// Single-tile ART data held in memory (an imported image) is the same layout without the magic and
// with one tile: genart_write of a GenArt with one tile and no magic.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GenTile {
    int16_t width = 0;
    int16_t height = 0;
    uint32_t anim = 0;           // animation word, see genart_animWord
    std::vector<uint8_t> pixels; // column-major, width x height bytes
};

struct GenArt {
    bool magic = false; // write "QUARNART" before the version
    int32_t version = 1;
    int32_t firstTile = 0;
    std::vector<GenTile> tiles; // tiles firstTile, firstTile + 1, ...
    // Header fields as written; when not set: the count is tiles.size() and last is
    // firstTile + tiles.size() - 1. Setting them makes bad headers (a reversed range, too many tiles)
    // while the tables still hold tiles.size() entries.
    std::optional<int32_t> countField;
    std::optional<int32_t> lastTile;
};

// Packs an animation word: bits 0-5 frame count, 6-7 type, 8-15 signed x offset, 16-23 signed y offset,
// 24-27 speed; each value is cut to its bits.
uint32_t genart_animWord(int frames, int type, int xOffset, int yOffset, int speed);

// A tile of the given size whose pixels are a deterministic pattern: pixel (x, y) is
// (seed + x * 7 + y * 13) & 255, stored column-major.
GenTile genart_patternTile(int16_t width, int16_t height, uint8_t seed = 0, uint32_t anim = 0);

// Reorders row-major pixels (row 0 left to right, then row 1 ...) into the column-major order of
// ART data. `rowMajor` must hold width x height bytes; the result has the same size.
std::vector<uint8_t> genart_columnMajor(int width, int height, const std::vector<uint8_t>& rowMajor);

// The bytes of the file. A tile's pixel vector of the wrong size is cut or padded with zeros to
// width x height bytes (nothing for a tile with a zero or negative width or height).
std::vector<uint8_t> genart_write(const GenArt& art);

// genart_write into a file: 0, or -1 when the file cannot be written.
int genart_writeFile(const std::string& path, const GenArt& art);
