/*
 * Turns a compressed mip level into planes of like data and back, and carries those planes through
 * the texture cache's data file. Writing runs from dxt_packPlanes through dxt_splitPlanes to one
 * length-prefixed record per plane. Reading takes the records in the same order with
 * dxt_readRecord and then rebuilds the blocks with dxt_joinPlanes. Both directions take their
 * plane lengths from planeLayout, so a change to the order or sizes there must be matched in the
 * split and join loops. No state is kept here; the position in the file belongs to the cache.
 */
#include "engine/prism/dxtfilter.h"

#include "engine/core/byteorder.h"
#include "engine/gl/glcvars.h"
#include "engine/prism/texcache_local.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <lz4.h>

#include <cstring>

namespace {

// The planes of a level: lengths in order (the alpha plane is absent for DXT1).
struct PlaneLayout {
    int32_t blocks;
    int32_t count;
    int32_t lengths[3];
};

// An unknown format or a negative size leaves count at 0, which dedxtfilter takes as a refusal.
// The division rounds down, so the lengths add up to size only when it is a multiple of the block
// size. For example, 64 bytes of DXT5 are 4 blocks, with planes of 32, 16 and 16 bytes.
PlaneLayout planeLayout(int32_t format, int32_t size) {
    PlaneLayout layout = {};
    const int32_t blockBytes = dxt_blockBytes(format);
    if (blockBytes == 0 || size < 0) return layout;
    layout.blocks = size / blockBytes;
    if (blockBytes == 16) layout.lengths[layout.count++] = layout.blocks * 8;
    layout.lengths[layout.count++] = layout.blocks * 4;
    layout.lengths[layout.count++] = layout.blocks * 4;
    return layout;
}

} // namespace

int32_t dxt_blockBytes(int32_t format) {
    switch (format) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        return 8;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        return 16;
    default:
        return 0;
    }
}

int64_t dxt_levelBytes(int32_t format, int32_t width, int32_t height) {
    const int32_t blockBytes = dxt_blockBytes(format);
    if (blockBytes == 0 || width < 1 || height < 1) return -1;
    // Widening before the + 3 keeps large sides from overflowing 32 bits. A 5 x 3 DXT1 level is 2
    // x 1 blocks, so 16 bytes.
    return ((int64_t(width) + 3) / 4) * ((int64_t(height) + 3) / 4) * blockBytes;
}

uint16_t dxt_decorrelate(uint16_t colour) {
    const uint32_t half = (colour >> 6) & 31; // green is bits 5..10; half of it drops bit 5
    // The subtraction wraps modulo 32: red 3 with half 10 is stored as 25, and restoring gives 25
    // + 10 = 35, which masks back to 3.
    const uint32_t red = ((colour >> 11) - half) & 31;
    const uint32_t blue = ((colour & 31) - half) & 31;
    return uint16_t(red << 11 | (colour & 0x07e0) | blue);
}

uint16_t dxt_restoreColour(uint16_t stored) {
    // Green is stored unchanged, so this is the same half that was subtracted.
    const uint32_t half = (stored >> 6) & 31;
    const uint32_t red = ((stored >> 11) + half) & 31;
    const uint32_t blue = ((stored & 31) + half) & 31;
    return uint16_t(red << 11 | (stored & 0x07e0) | blue);
}

void dxt_transposeIndices(const uint8_t rows[4], uint8_t columns[4]) {
    // The 4 x 4 grid of 2-bit indices as one word, index (r, k) at bit 8r + 2k. Two exchanges of
    // bit groups move (r, k) to (k, r): first within each 2 x 2 quarter (the indices 6 bits apart),
    // then the two off-diagonal quarters (12 bits apart).
    uint32_t grid = byteorder_le32(rows);
    // swap holds the bits in which the two groups differ, so XORing it into both places exchanges
    // them. Index (0, 1) at bit 2 trades with (1, 0) at bit 8.
    uint32_t swap = ((grid >> 6) ^ grid) & 0x00CC00CCu;
    grid ^= swap ^ (swap << 6);
    swap = ((grid >> 12) ^ grid) & 0x0000F0F0u;
    grid ^= swap ^ (swap << 12);
    // All four rows were read into grid before this write, so both arguments may name the same
    // bytes.
    byteorder_putLe32(columns, grid);
}

void dxt_splitPlanes(int32_t format, const uint8_t* level, int32_t size, uint8_t* planes) {
    const int32_t blockBytes = dxt_blockBytes(format);
    const PlaneLayout layout = planeLayout(format, size);
    const int32_t n = layout.blocks;
    const int32_t colourAt = blockBytes - 8; // the colour data follows the alpha data
    uint8_t* out = planes;
    if (blockBytes == 16) {
        for (int32_t b = 0; b < n; b++)
            memcpy(out + b * 8, level + b * 16, 8);
        out += n * 8;
    }
    for (int32_t b = 0; b < n; b++) {
        const uint8_t* colour = level + int64_t(b) * blockBytes + colourAt;
        byteorder_putLe16(out + b * 2, dxt_decorrelate(uint16_t(byteorder_le16(colour))));
        byteorder_putLe16(out + n * 2 + b * 2, dxt_decorrelate(uint16_t(byteorder_le16(colour + 2))));
    }
    out += n * 4;
    for (int32_t b = 0; b < n; b++)
        dxt_transposeIndices(level + int64_t(b) * blockBytes + colourAt + 4, out + b * 4);
}

void dxt_joinPlanes(int32_t format, const uint8_t* planes, int32_t size, uint8_t* level) {
    const int32_t blockBytes = dxt_blockBytes(format);
    const PlaneLayout layout = planeLayout(format, size);
    const int32_t n = layout.blocks;
    const int32_t colourAt = blockBytes - 8;
    const uint8_t* in = planes;
    if (blockBytes == 16) {
        for (int32_t b = 0; b < n; b++)
            memcpy(level + b * 16, in + b * 8, 8);
        in += n * 8;
    }
    for (int32_t b = 0; b < n; b++) {
        uint8_t* colour = level + int64_t(b) * blockBytes + colourAt;
        byteorder_putLe16(colour, dxt_restoreColour(uint16_t(byteorder_le16(in + b * 2))));
        byteorder_putLe16(colour + 2, dxt_restoreColour(uint16_t(byteorder_le16(in + n * 2 + b * 2))));
    }
    in += n * 4;
    for (int32_t b = 0; b < n; b++)
        dxt_transposeIndices(in + b * 4, level + int64_t(b) * blockBytes + colourAt + 4);
}

int dxt_packPlanes(const TexcacheMipHeader* mip, const uint8_t* level, uint8_t* work1, uint8_t* work2,
                   int32_t size) {
    const PlaneLayout layout = planeLayout(mip->format, size);
    dxt_splitPlanes(mip->format, level, size, work1);
    const uint8_t* plane = work1;
    for (int p = 0; p < layout.count; p++) {
        const int32_t plainLength = layout.lengths[p];
        const uint8_t* stored = plane;
        int32_t storedLength = plainLength;
        if (r_texcache == 2 && plainLength > 0) {
            // The output limit is the plane's own length, so LZ4 returns 0 when the result would
            // not fit and the plane is stored plain.
            const int packed = LZ4_compress_fast(reinterpret_cast<const char*>(plane),
                                                 reinterpret_cast<char*>(work2), plainLength, plainLength, 1);
            // The comparison must stay strict, because the reader takes a length equal to the
            // plane's as plain data.
            if (packed > 0 && packed < plainLength) {
                stored = work2;
                storedLength = packed;
            }
        }
        uint8_t lengthBytes[4];
        byteorder_putLe32(lengthBytes, uint32_t(storedLength));
        if (texcache_appendBytes(lengthBytes, 4) != 0 || texcache_appendBytes(stored, storedLength) != 0)
            return -1;
        plane += plainLength;
    }
    return 0;
}

int dxt_readRecord(int32_t plainLength, uint8_t* out, int32_t capacity, uint8_t* work, int compressed) {
    uint8_t lengthBytes[4];
    // Capacity is checked before anything is read, so an oversized plane leaves the read position
    // alone.
    if (plainLength < 0 || plainLength > capacity || texcache_readBytes(lengthBytes, 4) != 0) return -1;
    const uint32_t stored = byteorder_le32(lengthBytes);
    // A stored plane is never longer than the plane, and a plain one is exactly as long.
    if (stored > uint32_t(plainLength)) return -1;
    if (stored == uint32_t(plainLength)) return texcache_readBytes(out, plainLength);
    if (!compressed || stored == 0) return -1;
    // Here stored is below plainLength and hence below capacity, so it fits in work.
    if (texcache_readBytes(work, stored) != 0) return -1;
    const int unpacked = LZ4_decompress_safe(reinterpret_cast<const char*>(work),
                                             reinterpret_cast<char*>(out), int(stored), plainLength);
    return unpacked == plainLength ? 0 : -1;
}

int dedxtfilter(const TexcacheMipHeader* mip, uint8_t* out, uint8_t* work1, uint8_t* work2, int compressed) {
    const PlaneLayout layout = planeLayout(mip->format, mip->size);
    if (layout.count == 0) return -1;
    uint8_t* plane = work1;
    for (int p = 0; p < layout.count; p++) {
        const int32_t plainLength = layout.lengths[p];
        // The capacity is what remains of work1 after the earlier planes: 64, 32, then 16 bytes
        // for a 64-byte DXT5 level.
        if (dxt_readRecord(plainLength, plane, int32_t(work1 + mip->size - plane), work2, compressed) != 0)
            return -1;
        plane += plainLength;
    }
    // Blocks are rebuilt only once every plane has been read, so a failed read leaves out
    // untouched.
    dxt_joinPlanes(mip->format, work1, mip->size, out);
    return 0;
}
