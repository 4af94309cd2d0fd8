#include "engine/art/colormatch.h"

#include "engine/core/testreset.h"

#include <algorithm>
#include <cstring>

namespace {

// Cells are indexed (r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3) + CELL_BIAS, so that every neighbour of a
// real cell, 1057 cells away at most, has an index of 0 or more.
constexpr int CELL_BIAS = 1057;
constexpr int CELL_COUNT = 34 * 34 * 34;
constexpr int NEIGHBOUR_COUNT = 27;
// Buckets of the answer cache's index: four per slot keeps the probe runs short.
constexpr int CACHE_INDEX_BITS = 14;
// The distance of a component to the nearer multiple of 8, by its low 3 bits. A colour of another cell
// differs in some component by at least this much, so a candidate no farther than the smallest such
// distance cannot be beaten from outside the 27 cells around the colour.
constexpr uint8_t edgeDistance[8] = {0, 1, 2, 3, 4, 3, 2, 1};
// Walked from the last entry to the first, so the colour's own cell (offset 0) comes first.
constexpr int32_t neighbourOffsetTable[NEIGHBOUR_COUNT] = {
    -1057, -1056, -1055, -1025, -1024, -1023, -993, -992, -991, -33,  -32,  -31,  -1, 1057,
    1,     31,    32,    33,    991,   992,   993,  1023, 1024, 1025, 1055, 1056, 0};

struct ColorMatchState {
    // Weighted squares of component differences -256..256, at index difference + 256.
    int32_t redDistance[513] = {};
    int32_t greenDistance[513] = {};
    int32_t blueDistance[513] = {};
    int32_t neighbourOffsets[NEIGHBOUR_COUNT] = {};
    uint8_t palette[768] = {};
    // The same colours and weights as plain arrays for the whole-palette scan, and per index
    // 0x7FFFFFFF when the current bound or exclusion set rules it out (else 0).
    int32_t paletteRed[256] = {};
    int32_t paletteGreen[256] = {};
    int32_t paletteBlue[256] = {};
    int32_t weightRed = 0, weightGreen = 0, weightBlue = 0;
    int32_t blocked[256] = {};
    uint8_t cellPresent[(CELL_COUNT + 7) / 8] = {};
    uint8_t cellHead[CELL_COUNT] = {};
    int32_t nextInCell[256] = {};
    // key (r | g << 8 | b << 16) in the low 24 bits, the answer in the top 8.
    uint32_t cache[COLORMATCH_CACHE_SIZE] = {};
    int32_t cacheCount = 0;
    // Hash buckets of the live keys: slot + 1, 0 for an empty bucket.
    uint16_t cacheIndex[1 << CACHE_INDEX_BITS] = {};
    int32_t cacheBound = 255;
    uint8_t cacheExclude[32] = {};
};
ColorMatchState state;

inline int cellOf(int r, int g, int b) {
    return (r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3) + CELL_BIAS;
}

inline uint32_t cacheBucket(uint32_t key) {
    return (key * 2654435761u) >> (32 - CACHE_INDEX_BITS);
}

inline bool isExcluded(const uint8_t* exclude, int index) {
    return exclude && (exclude[index >> 3] >> (index & 7) & 1);
}

// The answer cache's index is a hash table with linear probing over the ring's live keys (each at
// most once), so a lookup costs a probe or two instead of a walk over the ring.
inline uint32_t cachedKey(int slot) {
    return state.cache[slot] & 0xFFFFFF;
}

// The bucket holding `key`'s slot, or -1.
int findBucket(uint32_t key) {
    constexpr uint32_t mask = (1u << CACHE_INDEX_BITS) - 1;
    for (uint32_t h = cacheBucket(key);; h = (h + 1) & mask) {
        const int slot = int(state.cacheIndex[h]) - 1;
        if (slot < 0) return -1;
        if (cachedKey(slot) == key) return int(h);
    }
}

// The slot holding `key`, or -1.
int findCached(uint32_t key) {
    const int bucket = findBucket(key);
    return bucket < 0 ? -1 : int(state.cacheIndex[bucket]) - 1;
}

// Takes a key out of the index, moving later entries of its probe run back so that none is cut off.
void unindex(uint32_t key) {
    constexpr uint32_t mask = (1u << CACHE_INDEX_BITS) - 1;
    const int found = findBucket(key);
    if (found < 0) return;
    uint32_t hole = uint32_t(found);
    for (uint32_t j = (hole + 1) & mask; state.cacheIndex[j] != 0; j = (j + 1) & mask) {
        const uint32_t home = cacheBucket(cachedKey(state.cacheIndex[j] - 1));
        // The entry at j may fill the hole unless its home lies cyclically in (hole, j].
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        state.cacheIndex[hole] = state.cacheIndex[j];
        hole = j;
    }
    state.cacheIndex[hole] = 0;
}

void indexSlot(uint32_t key, int slot) {
    constexpr uint32_t mask = (1u << CACHE_INDEX_BITS) - 1;
    uint32_t h = cacheBucket(key);
    while (state.cacheIndex[h] != 0)
        h = (h + 1) & mask;
    state.cacheIndex[h] = static_cast<uint16_t>(slot + 1);
}

// The nearest index among the cells around the colour, accepting only candidates closer than `bound`;
// -1 when none is. Ties go to the lower index.
int searchGrid(int r, int g, int b, int lastokcol, const uint8_t* exclude, int32_t bound) {
    const int32_t* red = state.redDistance + 256;
    const int32_t* green = state.greenDistance + 256;
    const int32_t* blue = state.blueDistance + 256;
    const int cell = cellOf(r, g, b);
    int32_t best = bound;
    int result = -1;
    for (int k = NEIGHBOUR_COUNT - 1; k >= 0; k--) {
        const int at = cell + state.neighbourOffsets[k];
        if (!(state.cellPresent[at >> 3] >> (at & 7) & 1)) continue;
        for (int i = state.cellHead[at]; i >= 0; i = state.nextInCell[i]) {
            if (i > lastokcol || isExcluded(exclude, i)) continue;
            // An equal distance wins only for a lower index than the result so far.
            const int32_t limit = (result >= 0 && i < result) ? best : best - 1;
            const uint8_t* colour = &state.palette[i * 3];
            int32_t distance = green[colour[1] - g];
            if (distance > limit) continue;
            distance += red[colour[0] - r];
            if (distance > limit) continue;
            distance += blue[colour[2] - b];
            if (distance > limit) continue;
            best = distance;
            result = i;
        }
    }
    return result;
}

// Every index 0..lastokcol not excluded (the indices state.blocked does not mark); the lowest of the
// nearest. Written without early exits over separate component arrays so that the compiler computes
// many distances at once; processors with AVX2 get a build of their own (eight distances per step).
__attribute__((target_clones("avx2", "default"))) int scanPalette(int r, int g, int b) {
    int32_t distance[256];
    for (int i = 0; i < 256; i++) {
        const int32_t dr = state.paletteRed[i] - r, dg = state.paletteGreen[i] - g,
                      db = state.paletteBlue[i] - b;
        const int32_t d =
            state.weightRed * dr * dr + state.weightGreen * dg * dg + state.weightBlue * db * db;
        distance[i] = d | state.blocked[i];
    }
    int32_t best = 0x7FFFFFFF;
    for (int i = 0; i < 256; i++)
        best = std::min(best, distance[i]);
    if (best == 0x7FFFFFFF) {
        // Nothing closer than the largest distance: take the first index not blocked, if any.
        for (int i = 0; i < 256; i++)
            if (!state.blocked[i]) return i;
        return -1;
    }
    for (int i = 0; i < 256; i++)
        if (distance[i] == best) return i;
    return -1;
}

// Marks the indices a query may not return: above the bound or in the exclusion set.
void setBlocked(int lastokcol, const uint8_t* exclude) {
    for (int i = 0; i < 256; i++)
        state.blocked[i] = (i > lastokcol || isExcluded(exclude, i)) ? 0x7FFFFFFF : 0;
}

void colormatch_reset() {
    state = {};
    colormatch_initWeights(30, 59, 11);
    colormatch_initOffsets();
    colormatch_setPalette(state.palette);
}
const TestResetHook resetHook(colormatch_reset);

// The program's start values, the same the reset gives: the search works before any palette is loaded.
const struct ColorMatchStartValues {
    ColorMatchStartValues() { colormatch_reset(); }
} startValues;

} // namespace

void colormatch_initWeights(int red, int green, int blue) {
    state.weightRed = red;
    state.weightGreen = green;
    state.weightBlue = blue;
    for (int d = -256; d <= 256; d++) {
        state.redDistance[d + 256] = red * d * d;
        state.greenDistance[d + 256] = green * d * d;
        state.blueDistance[d + 256] = blue * d * d;
    }
    colormatch_flushCache();
}

void colormatch_initOffsets() {
    memcpy(state.neighbourOffsets, neighbourOffsetTable, sizeof neighbourOffsetTable);
}

void colormatch_flushCache() {
    state.cacheCount = 0;
    memset(state.cacheIndex, 0, sizeof state.cacheIndex);
}

int colormatch_cacheCount() {
    return state.cacheCount;
}

void colormatch_setPalette(const uint8_t* palette) {
    uint8_t copy[768];
    memcpy(copy, palette, sizeof copy); // the palette may be our own copy
    memcpy(state.palette, copy, sizeof copy);
    for (int i = 0; i < 256; i++) {
        state.paletteRed[i] = copy[i * 3];
        state.paletteGreen[i] = copy[i * 3 + 1];
        state.paletteBlue[i] = copy[i * 3 + 2];
    }
    memset(state.cellPresent, 0, sizeof state.cellPresent);
    memset(state.cellHead, 0, sizeof state.cellHead);
    // Walking down leaves every cell's list in ascending index order.
    for (int i = 255; i >= 0; i--) {
        const int cell = cellOf(copy[i * 3], copy[i * 3 + 1], copy[i * 3 + 2]);
        const bool present = state.cellPresent[cell >> 3] >> (cell & 7) & 1;
        state.nextInCell[i] = present ? state.cellHead[cell] : -1;
        state.cellHead[cell] = static_cast<uint8_t>(i);
        state.cellPresent[cell >> 3] |= static_cast<uint8_t>(1 << (cell & 7));
    }
    colormatch_flushCache();
}

int getclosestcol(int r, int g, int b, int lastokcol, const uint8_t* exclude) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    lastokcol = std::min(lastokcol, 255);
    if (lastokcol < 0) return -1;

    static constexpr uint8_t noExclusions[32] = {};
    const uint8_t* set = exclude ? exclude : noExclusions;
    if (lastokcol != state.cacheBound || memcmp(set, state.cacheExclude, 32) != 0) {
        colormatch_flushCache();
        state.cacheBound = lastokcol;
        memcpy(state.cacheExclude, set, 32);
        setBlocked(lastokcol, exclude);
    }

    const uint32_t key = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    if (state.cacheCount > 0) {
        const uint32_t latest = state.cache[(state.cacheCount - 1) & (COLORMATCH_CACHE_SIZE - 1)];
        if ((latest & 0xFFFFFF) == key) return int(latest >> 24);
        const int slot = findCached(key);
        if (slot >= 0) {
            const int answer = int(state.cache[slot] >> 24);
            if (answer <= lastokcol && !isExcluded(exclude, answer)) return answer;
        }
    }

    const int32_t bound = std::min({state.redDistance[256 + edgeDistance[r & 7]],
                                    state.greenDistance[256 + edgeDistance[g & 7]],
                                    state.blueDistance[256 + edgeDistance[b & 7]]});
    // Candidates must be no farther than the nearest cell edge (strictly below bound + 1).
    int result = searchGrid(r, g, b, lastokcol, exclude, bound + 1);
    if (result < 0) result = scanPalette(r, g, b);
    // A search that found nothing is not cached: the top byte could not tell it from index 255.
    if (result < 0) return -1;
    const int slot = state.cacheCount & (COLORMATCH_CACHE_SIZE - 1);
    if (state.cacheCount >= COLORMATCH_CACHE_SIZE) unindex(cachedKey(slot)); // the ring reuses the slot
    state.cache[slot] = key | uint32_t(result) << 24;
    indexSlot(key, slot);
    // The count only picks the next slot; keep it from overflowing on a long run.
    if (++state.cacheCount >= 0x40000000)
        state.cacheCount = COLORMATCH_CACHE_SIZE + (state.cacheCount & 4095);
    return result;
}
