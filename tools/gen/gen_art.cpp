/*
 * Serialises ART tiles into bytes in memory and prepares the pixels and animation words that go
 * into them. genart_write walks the tile list once per table and once more for the pixels, since
 * the format keeps widths, heights, animation words and pixels in separate runs. Pixels are
 * column-major throughout, so they are copied out unchanged.
 */
#include "tools/gen/gen_art.h"

#include "tools/gen/gen_bytes.h"

#include <algorithm>

// Masking after the unsigned cast keeps a negative offset inside its own byte: (3, 1, -1, 2, 5)
// gives 0x0502FF43.
uint32_t genart_animWord(int frames, int type, int xOffset, int yOffset, int speed) {
    return (uint32_t(frames) & 0x3F) | (uint32_t(type) & 3) << 6 | (uint32_t(xOffset) & 0xFF) << 8 |
           (uint32_t(yOffset) & 0xFF) << 16 | (uint32_t(speed) & 0xF) << 24;
}

GenTile genart_patternTile(int16_t width, int16_t height, uint8_t seed, uint32_t anim) {
    GenTile tile;
    tile.width = width;
    tile.height = height;
    tile.anim = anim;
    if (width > 0 && height > 0) {
        tile.pixels.resize(size_t(width) * height);
        for (int x = 0; x < width; x++)
            for (int y = 0; y < height; y++)
                tile.pixels[size_t(x) * height + y] = uint8_t(seed + x * 7 + y * 13);
    }
    return tile;
}

std::vector<uint8_t> genart_columnMajor(int width, int height, const std::vector<uint8_t>& rowMajor) {
    std::vector<uint8_t> out(rowMajor.size());
    for (int x = 0; x < width; x++)
        for (int y = 0; y < height; y++) {
            size_t from = size_t(y) * width + x, to = size_t(x) * height + y;
            // Both indices are checked, so short input leaves zeros in the result instead of being
            // read past its end.
            if (from < rowMajor.size() && to < out.size()) out[to] = rowMajor[from];
        }
    return out;
}

std::vector<uint8_t> genart_write(const GenArt& art) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    int32_t count = static_cast<int32_t>(art.tiles.size());
    if (art.magic) out.bytes("QUARNART", 8);
    out.i32(art.version);
    out.i32(art.countField.value_or(count));
    out.i32(art.firstTile);
    // First tile 10 with three tiles gives 12; an empty list gives firstTile - 1, a range of
    // length zero.
    out.i32(art.lastTile.value_or(art.firstTile + count - 1));
    for (const GenTile& tile : art.tiles)
        out.i16(tile.width);
    for (const GenTile& tile : art.tiles)
        out.i16(tile.height);
    for (const GenTile& tile : art.tiles)
        out.u32(tile.anim);
    for (const GenTile& tile : art.tiles) {
        // Must come before the product: a negative side would turn into a huge size_t and a huge
        // fill.
        if (tile.width <= 0 || tile.height <= 0) continue;
        size_t size = size_t(tile.width) * tile.height;
        size_t used = std::min(size, tile.pixels.size());
        out.bytes(tile.pixels.data(), used);
        out.fill(size - used);
    }
    return bytes;
}

int genart_writeFile(const std::string& path, const GenArt& art) {
    return gen_writeFile(path, genart_write(art));
}
