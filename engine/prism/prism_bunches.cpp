#include "engine/prism/prism_bunches.h"

#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/prism/prism_span.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_scan.h"
#include "engine/view3d/classic_tsprite.h"

#include <cmath>
#include <cstring>

namespace {

bool gotSector(int s) {
    return sectorSeen[s >> 3] & (1 << (s & 7));
}
void markSector(int s) {
    sectorSeen[s >> 3] |= uint8_t(1 << (s & 7));
}

void logScanFull() {
    if (prismSceneState.scanFullFrame == videoFrameCount) return;
    prismSceneState.scanFullFrame = videoFrameCount;
    LOG_F(LOG_ERROR, "!!numscans");
}

void gatherSprites(int s) {
    for (int i = headspritesect[s]; i >= 0; i = nextspritesect[i]) {
        const sprite& spr = sprites[i];
        if ((spr.cstat & 0x8000) || spr.xrepeat == 0 || spr.yrepeat == 0) continue;
        const double dx = double(spr.x) - viewPosX, dy = double(spr.y) - viewPosY;
        // Models and GL voxels are not drawn by this renderer yet: every sprite takes the facing tests.
        if ((spr.cstat & 0x30) == 0 && !(dx * prismCosAng + dy * prismSinAng > 0)) continue;
        if ((spr.cstat & 0x70) == 0x50) {
            const int ang = spr.ang & 2047;
            const int64_t side =
                -int64_t(dx) * sineTable[(ang + 512) & 2047] - int64_t(dy) * sineTable[ang & 2047];
            if ((side >> 6) <= 0) continue;
        }
        if (addTsprite(int16_t(i), s)) break;
    }
}

// Scans the walls of sector s into entries; false when the entries ran out (the sector's own entries are
// dropped then).
bool scanWalls(int s) {
    const WallRange range = sectorWalls(s);
    const int first = scanCount;
    int loopFirst = first;
    for (int w = range.first; w < range.end; w++) {
        const wall& wal = walls[w];
        const int p2 = wallPoint2(w);
        if (p2 < 0) {
            // A damaged wall whose end is not in the map shows nothing; its loop still closes.
            if (loopFirst < scanCount) scanNext[scanCount - 1] = int16_t(loopFirst);
            loopFirst = scanCount;
            continue;
        }
        const double p1x = double(wal.x) - viewPosX, p1y = double(wal.y) - viewPosY;
        const double p2x = double(walls[p2].x) - viewPosX, p2y = double(walls[p2].y) - viewPosY;

        const int ns = wal.nextsector;
        if (ns >= 0 && ns < numsectors && !(wal.cstat & 0x20) &&
            prismSceneState.sectorStackCount < SECTOR_STACK_CAPACITY) {
            const int rorWall = yaxFirstMaskDraw ? yaxGetNextWall(w, yaxDrawSide == 0 ? 1 : 0) : -1;
            if (yaxFirstMaskDraw && rorWall >= 0 && walls[rorWall].nextsector >= 0) {
                yaxSecondDrawNeeded = 1;
            } else if (!gotSector(ns) && yaxDrawLevel == 8) {
                const double cross = p1x * p2y - p2x * p1y;
                const double lx = p2x - p1x, ly = p2y - p1y;
                if (cross * cross < 256 * (lx * lx + ly * ly)) {
                    prismSceneState.sectorStack[prismSceneState.sectorStackCount++] = int16_t(ns);
                    markSector(ns);
                }
            }
        }

        // Both ends rotated for every wall: a shared corner gives the same value either time.
        const double e1x = (p1y * viewCosF - p1x * viewSinF) / 64;
        const double e1y = (p1x * viewCosRange + p1y * viewSinRange) / 64;
        const double e2x = (p2y * viewCosF - p2x * viewSinF) / 64;
        const double e2y = (p2x * viewCosRange + p2y * viewSinRange) / 64;

        if (scanCount >= SCAN_CAPACITY - 1) {
            logScanFull();
            scanCount = int16_t(first);
            return false;
        }
        if ((e1y >= 1 || e2y >= 1) && e2x * e1y > e1x * e2y) {
            float left = e1y >= 1 ? float(e1x * prismHalfX / e1y + prismHalfX) : -1e32f;
            float right = e2y >= 1 ? float(e2x * prismHalfX / e2y + prismHalfX) : 1e32f;
            left = std::fmin(std::fmax(left, spanBoundLeft), spanBoundRight);
            right = std::fmin(std::fmax(right, spanBoundLeft), spanBoundRight);
            if (left < right) {
                const int n = scanCount;
                scanSector[n] = int16_t(s);
                scanWall[n] = int16_t(w);
                scanLeftX[n] = left;
                scanRightX[n] = right;
                scanNext[n] = int16_t(n + 1);
                scanCount = int16_t(n + 1);
            }
        }
        if (wal.point2 < w && scanCount > loopFirst) {
            scanNext[scanCount - 1] = int16_t(loopFirst);
            loopFirst = scanCount;
        }
    }
    // A loop that never came back to its first wall (a damaged map) still closes on its first entry.
    if (loopFirst < scanCount) scanNext[scanCount - 1] = int16_t(loopFirst);

    // Every loop is closed now: each entry links to an entry of this sector.
    const int firstBunch = bunchCount;
    for (int t = first; t < scanCount; t++) {
        const int n = scanNext[t];
        if (walls[scanWall[t]].point2 != scanWall[n] || scanRightX[t] > scanLeftX[n]) {
            bunchStart[bunchCount++] = int16_t(n);
            scanNext[t] = -1;
        }
    }
    for (int b = firstBunch; b < bunchCount; b++) {
        int e = bunchStart[b];
        for (int guard = 0; scanNext[e] >= 0 && guard < SCAN_CAPACITY; guard++)
            e = scanNext[e];
        bunchEnd[b] = int16_t(e);
    }
    return true;
}

} // namespace

namespace {

// The entry of the bunch from first that lies under screen x: the first whose right end is past x (the
// bunch's last entry at the latest, when the bunch reaches past x). The walk takes at most one step per
// entry of the table, whatever the links.
int entryUnder(int first, float x) {
    int e = first;
    for (int steps = 0; steps < SCAN_CAPACITY; steps++) {
        if (e < 0 || scanRightX[e] > x) break;
        e = scanNext[e];
    }
    return e;
}

} // namespace

// The entries of bunches a and b that face each other across the screen range they share, a's first.
bool prism_facingEntries(int aFirst, int aLast, int bFirst, int bLast, int* ea, int* eb) {
    const float aL = scanLeftX[aFirst], aR = scanRightX[aLast];
    const float bL = scanLeftX[bFirst], bR = scanRightX[bLast];
    if (aL >= bR || bL >= aR) return false;
    if (aL > bL) {
        *ea = aFirst;
        *eb = entryUnder(bFirst, aL);
    } else {
        *ea = entryUnder(aFirst, bL);
        *eb = bFirst;
    }
    return *ea >= 0 && *eb >= 0;
}

void prism_collectSectorBunches(int32_t sector) {
    if (sector < 0 || sector >= numsectors) return;
    PrismSceneState& st = prismSceneState;
    st.sectorStackCount = 0;
    st.sectorStack[st.sectorStackCount++] = int16_t(sector);
    while (st.sectorStackCount > 0) {
        const int s = st.sectorStack[--st.sectorStackCount];
        if (yaxCollectSprites) gatherSprites(s);
        markSector(s);
        if (!scanWalls(s)) {
            st.sectorStackCount = 0;
            return;
        }
    }
}

int prism_bunchOrder(int a, int b) {
    int ea, eb;
    if (!prism_facingEntries(bunchStart[a], bunchEnd[a], bunchStart[b], bunchEnd[b], &ea, &eb)) return -1;
    return wallInFront(ea, eb);
}

int prism_nearestBunch() {
    const int count = bunchCount;
    // Exactly the bunches in use: the flags never reach past the 8192 of the array.
    std::memset(bunchPicked, 0, size_t(count));
    bunchPicked[0] = 1;
    int closest = 0;
    for (int i = 1; i < count; i++) {
        const int r = prism_bunchOrder(i, closest);
        if (r < 0) continue;
        bunchPicked[i] = 1;
        if (r == 0) {
            bunchPicked[closest] = 1;
            closest = i;
        }
    }
    for (int i = 0; i < count; i++) {
        if (bunchPicked[i]) continue;
        const int r = prism_bunchOrder(i, closest);
        if (r < 0) continue;
        bunchPicked[i] = 1;
        if (r == 0) {
            bunchPicked[closest] = 1;
            closest = i;
            i = 0; // the sweep starts again at 1
        }
    }
    return closest;
}
