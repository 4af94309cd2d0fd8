/*
 * Answers whether one sector can be reached from another by keeping a bit matrix of reachable
 * sectors. A query first hashes the map data the matrix depends on and rebuilds it only when the
 * hash or the size differs. The rebuild walks breadth first from each sector in number order, and
 * a later sector may copy the finished row of an earlier one. Pointer, key and size describe one
 * bitmap and must change together.
 */
#include "engine/map/connectivity.h"

#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

#include <cstring>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

uint8_t* sectorConnectivity;
uint64_t sectorConnectivityKey;

namespace {
// The module's own state: the size in bytes of the bitmap sectorConnectivity points at.
struct ConnectivityState {
    size_t bitmapSize = 0;
};
ConnectivityState state;

// The local hash state hides the module's variable of the same name in here. Sector records are
// hashed whole, so a change to any sector field forces a rebuild.
uint64_t connectivityKey() {
    XXH3_state_t stateStorage;
    XXH3_state_t* state = &stateStorage;
    XXH3_INITSTATE(state);
    XXH3_64bits_reset(state);
    const int32_t counts[3] = {numsectors, numwalls, yaxMapHasBunches()};
    XXH3_64bits_update(state, counts, sizeof(counts));
    XXH3_64bits_update(state, sectors, sizeof(sector) * numsectors);
    // The wall fields the walk reads, a block at a time.
    struct Links {
        int16_t nextsector, cstat, lotag, extra;
    } block[512];
    for (int first = 0; first < numwalls; first += 512) {
        const int count = numwalls - first < 512 ? numwalls - first : 512;
        for (int i = 0; i < count; ++i) {
            const wall& w = walls[first + i];
            // Masking cstat to 0xC00 keeps edits of other wall flags from changing the key. The
            // four 16-bit fields leave no padding, so no stray bytes enter the hash.
            block[i] = {w.nextsector, static_cast<int16_t>(w.cstat & 0xC00), w.lotag, w.extra};
        }
        XXH3_64bits_update(state, block, sizeof(Links) * count);
    }
    return XXH3_64bits_digest(state);
}

void setBit(uint8_t* row, int b) {
    row[b >> 3] |= static_cast<uint8_t>(1 << (b & 7));
}
bool testBit(const uint8_t* row, int b) {
    return row[b >> 3] & (1 << (b & 7));
}
} // namespace

void computeSectorConnectivity() {
    if (numsectors <= 0) return;
    const int n = numsectors;
    // Rows are rounded up to whole bytes: 10 sectors take 2 bytes a row and 20 in all, and sector
    // 9 is bit 1 of byte 1.
    const size_t rowBytes = (n + 7) / 8;
    const size_t size = rowBytes * n;
    const uint64_t key = connectivityKey();
    if (sectorConnectivity && key == sectorConnectivityKey && size == state.bitmapSize) return;
    sectorConnectivityKey = key;
    if (!sectorConnectivity || size != state.bitmapSize) {
        memory_free(sectorConnectivity);
        sectorConnectivity = static_cast<uint8_t*>(memory_alloc(size));
        state.bitmapSize = size;
    }
    // Rows of later sectors must not carry bits of the previous map into the copy shortcut below.
    memset(sectorConnectivity, 0, size);

    // A sector's bit is set as it is queued, so it enters the queue once and at most n entries are
    // used.
    int16_t queue[SECTOR_SLOTS];
    for (int i = 0; i < n; ++i) {
        uint8_t* row = sectorConnectivity + rowBytes * i;
        int count = 0;
        queue[count++] = static_cast<int16_t>(i);
        setBit(row, i);
        for (int head = 0; head < count; ++head) {
            const int d = queue[head];
            const uint8_t* rowD = sectorConnectivity + rowBytes * d;
            // Links may be one-way, so reaching d is not enough: d must also reach i. Rows after i
            // are still zero and fail this test, which leaves only finished rows to copy.
            if (d != i && testBit(rowD, i)) {
                // d was done earlier and reaches i, so it reaches exactly what i reaches.
                memcpy(row, rowD, rowBytes);
                break;
            }
            const WallRange r = sectorWalls(d);
            for (int w = r.first; w < r.end; ++w) {
                const int reached[3] = {walls[w].nextsector, yaxGetNextSector(w, 0), yaxGetNextSector(w, 1)};
                for (int s : reached) {
                    if (s < 0 || s >= n || testBit(row, s)) continue;
                    setBit(row, s);
                    queue[count++] = static_cast<int16_t>(s);
                }
            }
        }
    }
}

int sectorsConnected(int a, int b) {
    computeSectorConnectivity();
    // With no sectors the update returns early and may leave an old bitmap, but then every number
    // fails the range test.
    if (!sectorConnectivity || a < 0 || b < 0 || a >= numsectors || b >= numsectors) return 0;
    const size_t rowBytes = (numsectors + 7) / 8;
    return testBit(sectorConnectivity + rowBytes * a, b) ? 1 : 0;
}

void sectorConnectivityFree() {
    memory_free(sectorConnectivity);
    sectorConnectivity = nullptr;
    sectorConnectivityKey = 0;
    state = {};
}

namespace {
const TestResetHook resetHook(sectorConnectivityFree);
} // namespace
