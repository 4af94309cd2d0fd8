/*
 * Supplies the pixels and the current animation frame for a tile in the software renderer. A
 * request for pixels first tries an 8-bit copy of the tile's replacement image, converted on first
 * use and kept in the block cache, and otherwise falls back to the tile's own pixels, loading them
 * if absent. The choice is left in drawReplacementImage for the drawers. A failed conversion is
 * remembered in the entry's lock, so a bad image costs one attempt. Animation depends on
 * frameClock, which has to be latched before the frame's tiles are chosen.
 */
#include "engine/view3d/classic_tiles.h"

#include "engine/art/cache1d.h"
#include "engine/art/colormatch.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_state.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "engine/image/image.h"

#include <cmath>
#include <cstring>

ClassicHightileEntry classicHightileCache[MAXTILES];
ClassicHightileEntry* drawReplacementImage;

namespace {

void classicTilesReset() {
    // The copies live in the block cache, which its owner resets; only the handles are ours.
    std::memset(classicHightileCache, 0, sizeof(classicHightileCache));
    drawReplacementImage = nullptr;
}
const TestResetHook resetHook(classicTilesReset);

// The caller must have validated the tile, as it indexes the list table directly. The first
// palette-0 record whose ART file matches the tile's current one wins; a record made for another
// ART file is passed over.
HightileReplacement* tileRecord(int tile) {
    if (hightileInitCount <= 0) return nullptr;
    for (HightileReplacement* r = hightileReplacements[tile]; r; r = r->next)
        if (r->palette == 0 && r->artFile == tileArtFile[tile]) return r;
    return nullptr;
}

// The number of doublings of `size` that reach at least `target`, or -1 when none of the 15 that fit a
// tile size (at most 32767) in 31 bits does.
int doublingsTo(int32_t size, int32_t target) {
    // For size 64 a target of 256 gives 2, and so does 200, because the test is only "at least".
    // loadImage therefore compares the enlarged size with the image size afterwards.
    for (int shift = 0; shift <= 15; shift++)
        if ((int64_t(size) << shift) >= target) return shift;
    return -1;
}

// Loads and converts the image; false on any failure (the caller marks the entry failed).
bool loadImage(ClassicHightileEntry& entry, const HightileReplacement& record, int w, int h) {
    const VfsHandle handle = vfs_open(record.fileName, 0);
    if (handle < 0) return false;
    const int32_t length = vfs_readWholeFile(handle);
    vfs_close(handle);
    if (length <= 0) return false;
    int32_t w2 = 0, h2 = 0;
    image_getDimensions(vfs_wholeFileBuffer, length, &w2, &h2);
    if (w2 <= 0 || h2 <= 0) return false;
    const int xs = doublingsTo(w, w2), ys = doublingsTo(h, h2);
    // An image no larger than the tile in both directions is refused, leaving the tile's own
    // pixels in use. Enlargement in one direction alone is accepted.
    if (xs < 0 || ys < 0 || (xs == 0 && ys == 0)) return false;
    if (int64_t(w) << xs != w2 || int64_t(h) << ys != h2) return false;
    const int64_t pixels = int64_t(w2) * h2;
    if (pixels > HIGHTILE_MAX_PIXELS || pixels > blockCache.arenaSize) return false;

    uint32_t* rgba = static_cast<uint32_t*>(memory_alloc(size_t(pixels) * 4));
    std::memset(rgba, 0, size_t(pixels) * 4);
    if (image_decode(vfs_wholeFileBuffer, length, reinterpret_cast<uint8_t*>(rgba), w2 * 4, w2, h2) != 0) {
        memory_free(rgba);
        return false;
    }
    entry.xshift = int16_t(xs);
    entry.yshift = int16_t(ys);
    entry.lock = HIGHTILE_LOCK_RESIDENT;
    allocateBlock(&blockCache, &entry.pixels, int32_t(pixels), &entry.lock);
    // Prefilling with the clear index lets the loop below simply skip pixels that fail the alpha
    // test.
    std::memset(entry.pixels, 255, size_t(pixels));

    // An alphacut of 0.5 gives 127, so alpha 0 to 126 stays clear. An alphacut of 0 keeps only
    // alpha 255, and 1 keeps every pixel.
    int threshold = int(255.0f - 255.0f * record.alphacut);
    threshold = threshold < 0 ? 0 : threshold > 255 ? 255 : threshold;
    for (int32_t y = 0; y < h2; y++)
        for (int32_t x = 0; x < w2; x++) {
            // The decoded picture runs row by row with alpha in the top byte, while the copy runs
            // column by column: with h2 = 128, pixel (2, 5) lands at 2 * 128 + 5 = 261.
            const uint32_t p = rgba[int64_t(y) * w2 + x];
            if (int(p >> 24) < threshold) continue;
            // 254 as the last colour: index 255 means clear in every masked drawer.
            entry.pixels[int64_t(x) * h2 + y] =
                uint8_t(getclosestcol((p >> 16) & 255, (p >> 8) & 255, p & 255, 254, nullptr));
        }
    memory_free(rgba);
    return true;
}

} // namespace

ClassicHightileEntry* classicLoadHightileTile(int tile) {
    if (!classicValidTile(tile)) return nullptr;
    const HightileReplacement* record = tileRecord(tile);
    if (!record || !record->fileName || (record->flags & 0x80)) return nullptr;
    const int w = tileSize[tile].x, h = tileSize[tile].y;
    if (w <= 0 || h <= 0 || !r_hightile || !(paletteLoadFlags & PALETTE_HAS_PALETTE)) return nullptr;
    ClassicHightileEntry& entry = classicHightileCache[tile];
    // Only a failed loadImage sets this mark. The refusals above leave the entry alone, so a tile
    // turned down because replacement images were off can still load later.
    if (entry.lock == HIGHTILE_LOCK_FAILED) return nullptr;
    if (entry.pixels) {
        if (entry.lock < HIGHTILE_LOCK_RESIDENT) entry.lock = HIGHTILE_LOCK_RESIDENT;
        return &entry;
    }
    if (!loadImage(entry, *record, w, h)) {
        entry.lock = HIGHTILE_LOCK_FAILED;
        return nullptr;
    }
    return &entry;
}

uint8_t* classicGetTilePixels(int tile, int32_t* shifts) {
    ClassicHightileEntry* e = classicLoadHightileTile(tile);
    // Stored even when null, so that a copy chosen for the previous surface is not applied to this
    // one.
    drawReplacementImage = e;
    if (e) {
        *shifts = int32_t(uint16_t(e->xshift)) | int32_t(uint32_t(uint16_t(e->yshift)) << 16);
        return e->pixels;
    }
    if (!classicValidTile(tile)) return nullptr;
    if (!tilePixels[tile]) tiles_loadTile(tile);
    return tilePixels[tile];
}

int tileAnimationOffset(int tile) {
    if (!classicValidTile(tile)) return 0;
    const int f = tileAnim[tile].frames;
    if (f == 0) return 0;
    const int type = tileAnim[tile].typeSpeed >> 6;
    // The low four bits slow the clock by a power of two. With speed 2, 3 frames and clock 20, k
    // is 5: oscillating gives 5 % 6 = 5, folded back to 1; forward gives 5 % 4 = 1; backward gives
    // -1.
    const int32_t k = frameClock >> (tileAnim[tile].typeSpeed & 15);
    switch (type) {
    case 1: {
        const int32_t r = k % (2 * f);
        return r < f ? r : 2 * f - r;
    }
    case 2:
        return k % (f + 1);
    case 3:
        return -(k % (f + 1));
    default:
        return 0;
    }
}

int classicAnimatedTile(int picnum) {
    int pic = classicValidTile(picnum) ? picnum : 0;
    if (tileAnim[pic].typeSpeed >= 64 && tileAnim[pic].frames != 0) {
        const int animated = pic + tileAnimationOffset(pic);
        // A backward animation near tile 0 (or a forward one near the top) would leave the table.
        if (classicValidTile(animated)) pic = animated;
    }
    return pic;
}

uint8_t* classicHightileCopy(int tile) {
    return classicValidTile(tile) ? classicHightileCache[tile].pixels : nullptr;
}
