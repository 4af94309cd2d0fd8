#include "engine/art/voxel.h"

#include "engine/art/cache1d.h"
#include "engine/art/colormatch.h"
#include "engine/art/palette.h"

#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <vector>

uint8_t* voxelMips[MAXVOXELS][MAXVOXMIPS];
uint8_t voxelMipLocks[MAXVOXELS][MAXVOXMIPS];
int32_t voxelScale[MAXVOXELS];
uint8_t voxelFlags[MAXVOXELS];
char* voxelFileNames[MAXVOXELS];
uint8_t voxelMeshState;
int32_t voxelSlotCount;
int16_t tileToVoxel[MAXTILES];

namespace {

constexpr int LEVEL_HEADER_BYTES = 24; // xsiz, ysiz, zsiz and the pivot

// One level read from the file, checked, and held until the whole file is known to be good.
struct Level {
    std::vector<uint8_t> bytes;
};

// Calls `visit(offset)` with the offset of every slab's first byte in a level whose layout was checked
// by voxel_checkLevel.
template <typename Visit> void forEachSlab(const uint8_t* level, Visit visit) {
    const int32_t xsiz = int32_t(byteorder_le32(level));
    const int32_t ysiz = int32_t(byteorder_le32(level + 4));
    const uint8_t* xoffsets = level + LEVEL_HEADER_BYTES;
    const uint8_t* xyoffsets = xoffsets + 4 * (int64_t(xsiz) + 1);
    for (int32_t x = 0; x < xsiz; x++) {
        const int64_t column = LEVEL_HEADER_BYTES + int64_t(int32_t(byteorder_le32(xoffsets + 4 * x)));
        const uint8_t* row = xyoffsets + 2 * int64_t(x) * (ysiz + 1);
        for (int32_t y = 0; y < ysiz; y++) {
            int64_t at = column + int16_t(byteorder_le16(row + 2 * y));
            const int64_t end = column + int16_t(byteorder_le16(row + 2 * (y + 1)));
            while (at < end) {
                visit(at);
                at += 3 + level[at + 1];
            }
        }
    }
}

// The largest run of neighbouring blocks the cache may still evict or hand out (locks below 200): no
// block larger than this can be placed.
int64_t largestPlaceableRun() {
    int64_t best = 0, run = 0;
    for (int32_t i = 0; blockCache.index && i < blockCache.count; i++) {
        const CacheBlock& block = blockCache.index[i];
        if (block.lock && *block.lock >= 200) {
            run = 0;
            continue;
        }
        run += block.size;
        best = std::max(best, run);
    }
    return best;
}

// Reads exactly `count` bytes; false when the file ends first or a read fails.
bool readExactly(VfsHandle handle, uint8_t* buffer, int64_t count) {
    while (count > 0) {
        const int32_t step = int32_t(std::min<int64_t>(count, 1 << 20));
        const int32_t got = vfs_read(handle, buffer, step);
        if (got <= 0) return false;
        buffer += got;
        count -= got;
    }
    return true;
}

enum class ReadResult { Good, Truncated, Corrupt };

// Reads the levels and the palette; nothing outside the out-parameters changes.
ReadResult readKvx(VfsHandle handle, int64_t length, std::vector<Level>& levels, uint8_t filePalette[768]) {
    if (vfs_seek(handle, int32_t(length - KVX_PALETTE_BYTES), 0) < 0 ||
        !readExactly(handle, filePalette, KVX_PALETTE_BYTES))
        return ReadResult::Truncated;
    for (int i = 0; i < KVX_PALETTE_BYTES; i++)
        filePalette[i] = static_cast<uint8_t>(filePalette[i] << 2);
    if (vfs_seek(handle, 0, 0) < 0) return ReadResult::Truncated;

    const int64_t levelBytes = length - KVX_PALETTE_BYTES;
    int64_t position = 0;
    int32_t previous = 0;
    for (int i = 0; i < MAXVOXMIPS && position < levelBytes; i++) {
        uint8_t countBytes[4];
        if (levelBytes - position < 4 || !readExactly(handle, countBytes, 4)) return ReadResult::Truncated;
        const int32_t n = int32_t(byteorder_le32(countBytes));
        // A level much smaller than the one before is not a mip level of it: the levels end there.
        const int32_t smallest = i == 0 ? 0 : ((previous * 2) / 9) & ~1;
        if (n < smallest) break;
        if (n > levelBytes - position - 4) return ReadResult::Truncated;
        Level level;
        level.bytes.resize(size_t(n));
        if (!readExactly(handle, level.bytes.data(), n)) return ReadResult::Truncated;
        if (!voxel_checkLevel(level.bytes.data(), n)) return ReadResult::Corrupt;
        levels.push_back(std::move(level));
        position += 4 + int64_t(n);
        previous = n;
    }
    return ReadResult::Good;
}

// Lower levels may use only the colours of level 0: each other colour (except 255) becomes the nearest
// colour level 0 uses, looked up in the game palette, or in the file's own palette for a fullbright.
void remapLowerLevels(std::vector<Level>& levels, const uint8_t filePalette[768]) {
    if (levels.size() < 2) return;
    bool used[256] = {};
    int highest = -1;
    forEachSlab(levels[0].bytes.data(), [&](int64_t at) {
        const uint8_t* slab = levels[0].bytes.data() + at;
        for (int k = 0; k < slab[1]; k++) {
            used[slab[3 + k]] = true;
            highest = std::max<int>(highest, slab[3 + k]);
        }
    });
    uint8_t unused[32] = {};
    for (int c = 0; c < 256; c++)
        if (!used[c]) unused[c >> 3] |= static_cast<uint8_t>(1 << (c & 7));
    for (size_t i = 1; i < levels.size(); i++) {
        uint8_t* level = levels[i].bytes.data();
        forEachSlab(level, [&](int64_t at) {
            uint8_t* slab = level + at;
            for (int k = 0; k < slab[1]; k++) {
                uint8_t& colour = slab[3 + k];
                if (colour == 255 || used[colour]) continue;
                const bool fullbright = fullbrightBits[colour >> 3] >> (colour & 7) & 1;
                const uint8_t* rgb = fullbright ? &filePalette[colour * 3] : &defaultPalette[colour * 3];
                const int nearest = getclosestcol(rgb[0], rgb[1], rgb[2], highest, unused);
                if (nearest >= 0) colour = static_cast<uint8_t>(nearest);
            }
        });
    }
}

// Gives the slot's levels from `first` on back to the cache. The blocks share the slot's lock bytes
// with whatever is loaded next, so they must go as blocks, not only as pointers.
void releaseLevels(int slot, int first) {
    for (int i = first; i < MAXVOXMIPS; i++) {
        cache1d_freeBlock(&blockCache, &voxelMips[slot][i]);
        voxelMipLocks[slot][i] = 1;
        voxelMips[slot][i] = nullptr;
    }
}

void emptySlot(int slot) {
    if (modelCalls.freeVoxelModel) modelCalls.freeVoxelModel(slot);
    memory_free(voxelFileNames[slot]);
    voxelFileNames[slot] = nullptr;
    releaseLevels(slot, 0);
    voxelScale[slot] = 65536;
    voxelFlags[slot] = 0;
}

void voxel_reset() {
    for (char*& name : voxelFileNames) {
        memory_free(name);
        name = nullptr;
    }
    voxel_resetTables();
    voxelMeshState = 0;
    voxelSlotCount = 0;
}
const TestResetHook resetHook(voxel_reset);

const struct VoxelStartValues {
    VoxelStartValues() { voxel_resetTables(); }
} startValues;

} // namespace

// Whether a level's sizes, offset tables and slabs all lie inside its n bytes: every column starts
// after the tables, ends no later than the level, and is filled exactly by whole slabs.
bool voxel_checkLevel(const uint8_t* level, int64_t n) {
    if (n < LEVEL_HEADER_BYTES) return false;
    const int64_t xsiz = int32_t(byteorder_le32(level));
    const int64_t ysiz = int32_t(byteorder_le32(level + 4));
    const int64_t zsiz = int32_t(byteorder_le32(level + 8));
    if (xsiz < 0 || ysiz < 0 || zsiz < 0 || xsiz > n || ysiz > n) return false;
    const int64_t tables = LEVEL_HEADER_BYTES + 4 * (xsiz + 1) + 2 * xsiz * (ysiz + 1);
    if (tables > n) return false;
    const uint8_t* xoffsets = level + LEVEL_HEADER_BYTES;
    const uint8_t* xyoffsets = xoffsets + 4 * (xsiz + 1);
    for (int64_t x = 0; x < xsiz; x++) {
        const int64_t column = LEVEL_HEADER_BYTES + int64_t(int32_t(byteorder_le32(xoffsets + 4 * x)));
        const uint8_t* row = xyoffsets + 2 * x * (ysiz + 1);
        for (int64_t y = 0; y < ysiz; y++) {
            int64_t at = column + int16_t(byteorder_le16(row + 2 * y));
            const int64_t end = column + int16_t(byteorder_le16(row + 2 * (y + 1)));
            if (at < tables || end > n || at > end) return false;
            while (at < end) {
                if (end - at < 3) return false;
                at += 3 + level[at + 1];
                if (at > end) return false;
            }
        }
    }
    return true;
}

void voxel_resetTables() {
    memset(voxelMips, 0, sizeof voxelMips);
    memset(voxelMipLocks, 0, sizeof voxelMipLocks);
    memset(voxelFlags, 0, sizeof voxelFlags);
    std::fill(std::begin(voxelScale), std::end(voxelScale), 65536);
    std::fill(std::begin(tileToVoxel), std::end(tileToVoxel), int16_t(-1));
}

int qloadkvx(int slot, const char* fileName) {
    if (unsigned(slot) >= unsigned(MAXVOXELS) || !(paletteLoadFlags & PALETTE_HAS_PALETTE) || !fileName)
        return -1;
    const VfsHandle handle = vfs_open(fileName, 0);
    if (handle < 0) return -1;
    const int32_t length = vfs_length(handle);
    std::vector<Level> levels;
    uint8_t filePalette[KVX_PALETTE_BYTES];
    const ReadResult result =
        length < KVX_PALETTE_BYTES ? ReadResult::Truncated : readKvx(handle, length, levels, filePalette);
    vfs_close(handle);
    if (result == ReadResult::Truncated) {
        LOG_F(LOG_ERROR, "qloadkvx: file %s is truncated", fileName);
        return -1;
    }
    if (result == ReadResult::Corrupt) {
        LOG_F(LOG_ERROR, "qloadkvx: file %s is corrupt", fileName);
        return -1;
    }
    // Every level stays in the cache for good: refuse a file whose levels cannot all be placed rather
    // than let the cache end the program.
    int64_t total = 0;
    for (const Level& level : levels)
        total += (int64_t(level.bytes.size()) + 15) & ~int64_t(15);
    if (total > largestPlaceableRun()) {
        LOG_F(LOG_ERROR, "qloadkvx: file %s does not fit in the cache", fileName);
        return -1;
    }
    remapLowerLevels(levels, filePalette);
    // A reload: the old levels' blocks go back to the cache before the new ones are placed.
    releaseLevels(slot, 0);

    for (size_t i = 0; i < levels.size(); i++) {
        const int32_t n = int32_t(levels[i].bytes.size());
        if (n > largestPlaceableRun()) {
            // The placements so far cut the free space apart: give back what this load took.
            LOG_F(LOG_ERROR, "qloadkvx: file %s does not fit in the cache", fileName);
            releaseLevels(slot, 0);
            return -1;
        }
        voxelMipLocks[slot][i] = 255;
        allocateBlock(&blockCache, &voxelMips[slot][i], std::max(n, 1), &voxelMipLocks[slot][i]);
        memcpy(voxelMips[slot][i], levels[i].bytes.data(), size_t(n));
    }
    if (modelCalls.freeVoxelModel) modelCalls.freeVoxelModel(slot);
    memory_free(voxelFileNames[slot]);
    voxelFileNames[slot] = memory_strdup(fileName);
    voxelMeshState = 1;
    return 0;
}

void engineFreeTileVoxel(int tile) {
    if (unsigned(tile) >= unsigned(MAXTILES)) return;
    const int slot = tileToVoxel[tile];
    if (unsigned(slot) < unsigned(MAXVOXELS)) emptySlot(slot);
    tileToVoxel[tile] = -1;
}

int voxel_tileMipLevels(int tile, uint8_t* levels[MAXVOXMIPS]) {
    if (unsigned(tile) >= unsigned(MAXTILES)) return 0;
    const int slot = tileToVoxel[tile];
    if (unsigned(slot) >= unsigned(MAXVOXELS)) return 0;
    for (int i = 0; i < MAXVOXMIPS; i++)
        levels[i] = voxelMips[slot][i];
    return 1;
}
