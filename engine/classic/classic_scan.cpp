/*
 * Finds the walls that face the camera and draws them in groups, nearest first.
 * classicGatherSector walks from a start sector through nearby openings, stores each visible wall
 * as a scan entry and links neighbours into bunches, which are runs of joined walls going left to
 * right on screen. classicDrawBunches then repeatedly picks a bunch with no known bunch in front
 * of it, using bunchInFront and wallInFront, renders it and removes it, until no bunch or no open
 * column is left. The scan and bunch arrays and openColumnCount are shared state that must be set
 * up before a pass.
 */
#include "engine/classic/classic_scan.h"

#include "engine/classic/classic_bunch.h"
#include "engine/classic/classic_clip.h"
#include "engine/classic/engine.h"
#include "engine/classic/loops.h"
#include "engine/classic/videomode.h"
#include "engine/classic/classic_ror.h"
#include "engine/classic/classic_tsprite.h"
#include "engine/classic/classic_view.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_video.h"

#include <cstring>

int16_t scanCount;
int16_t scanSector[SCAN_CAPACITY];
int16_t scanWall[SCAN_CAPACITY];
// Index of the next entry to the right in the same bunch, or -1 at its end. While a sector is
// being gathered the links form rings instead.
int16_t scanNext[SCAN_CAPACITY];
int32_t scanX1[SCAN_CAPACITY], scanX2[SCAN_CAPACITY];
int32_t scanY1[SCAN_CAPACITY], scanY2[SCAN_CAPACITY];
// The wall's ends in view space before clipping, kept beside the clipped screen columns.
int32_t scanViewX1[SCAN_CAPACITY], scanViewY1[SCAN_CAPACITY];
int32_t scanViewX2[SCAN_CAPACITY], scanViewY2[SCAN_CAPACITY];
int16_t bunchCount;
// The front holds the live bunches; on a level pass the tail holds a reversed copy of the start
// bunches.
int16_t bunchStart[SCAN_CAPACITY], bunchEnd[SCAN_CAPACITY];
int16_t openColumnCount;
uint8_t sectorSeen[4096 / 8];

namespace {

int16_t sectorStack[SECTOR_STACK_CAPACITY];
int sectorStackCount;
uint8_t bunchMarks[SCAN_CAPACITY];

void classicScanReset() {
    scanCount = 0;
    bunchCount = 0;
    openColumnCount = 0;
    sectorStackCount = 0;
    std::memset(sectorSeen, 0, sizeof(sectorSeen));
}
const TestResetHook resetHook(classicScanReset);

// One bit per sector: sector 13 is bit 5 of byte 1.
bool seen(int s) {
    return sectorSeen[s >> 3] & (1 << (s & 7));
}
void markSeen(int s) {
    sectorSeen[s >> 3] |= uint8_t(1 << (s & 7));
}

void gatherSprites(int s) {
    for (int i = headspritesect[s]; i >= 0; i = nextspritesect[i]) {
        const sprite& spr = sprites[i];
        if ((spr.cstat & 0x8000) || spr.xrepeat == 0 || spr.yrepeat == 0) continue;
        const int64_t dx = int64_t(spr.x) - viewPosX, dy = int64_t(spr.y) - viewPosY;
        // Drops sprites at or behind the camera's plane. Those with a 0x30 bit set are kept,
        // whatever the sign of the product.
        if ((spr.cstat & 0x30) == 0 && int64_t(viewCos) * dx + int64_t(viewSin) * dy <= 0) continue;
        if ((spr.cstat & 0x70) == 0x50) {
            const int ang = spr.ang & 2047;
            const int64_t ndx = -int64_t(int32_t(dx)), ndy = -int64_t(int32_t(dy));
            // Dot product of the direction from sprite to camera with the sprite's own facing (512
            // units further in the table is the cosine). Zero or less means the camera sees its
            // back or edge, so the sprite is skipped.
            const int64_t side = ndx * sineTable[(ang + 512) & 2047] + ndy * sineTable[ang];
            if (int32_t(side >> 6) <= 0) continue;
        }
        // A nonzero answer means the list is full, so the sector's other sprites are not tried.
        if (addTsprite(int16_t(i), s)) break;
    }
}

struct ViewPoint {
    int32_t lateral;
    int32_t depth;
};

ViewPoint viewPoint(int64_t dx, int64_t dy) {
    return {classicViewLateral(dx, dy), classicViewDepth(dx, dy)};
}

// The side-of-line value of point (px, py) against the line from a through a + d.
int32_t lineSide(int64_t px, int64_t py, int64_t ax, int64_t ay, int64_t dx, int64_t dy) {
    // Callers use only the sign and zero. Dropping two bits makes sums of 0 to 3 count as on the
    // line, while -1 stays negative.
    const int64_t sum = (px - ax) * dy + (py - ay) * (-dx);
    return int32_t(uint64_t(sum) >> 2);
}

// Zero counts as positive here, which is why wallInFront replaces zero values first.
bool sameSign(int32_t a, int32_t b) {
    return (a ^ b) >= 0;
}

} // namespace

// Cross product with the view direction. At angle 0 a point 64 units along y gives 64 * 16384 / 64
// = 16384, or 256 per map unit.
int32_t classicViewLateral(int64_t dx, int64_t dy) {
    return int32_t((dy * viewCos - dx * viewSin) >> 6);
}
// Distance along the view direction, scaled by viewRange; with a range of 65536 one map unit ahead
// is 256.
int32_t classicViewDepth(int64_t dx, int64_t dy) {
    return int32_t((dx * viewCosRange + dy * viewSinRange) >> 6);
}

void classicClearSectorSeen() {
    std::memset(sectorSeen, 0, sizeof(sectorSeen));
}

// Appends to the scan and bunch lists without clearing them, so several start sectors can feed one
// pass. A start outside the map is ignored.
void classicGatherSector(int16_t start) {
    if (start < 0 || start >= numsectors) return;
    sectorStackCount = 0;
    sectorStack[sectorStackCount++] = start;
    while (sectorStackCount > 0) {
        const int s = sectorStack[--sectorStackCount];
        if (yaxCollectSprites) gatherSprites(s);
        markSeen(s);
        const WallRange range = sectorWalls(s);
        if (range.first >= range.end) continue;
        const int firstScan = scanCount;
        // First entry of the wall loop being read; the loop's last entry is linked back to it.
        int loopStart = scanCount;
        const int firstBunch = bunchCount;
        ViewPoint previousEnd{0, 0};
        for (int w = range.first; w < range.end; w++) {
            const wall& wal = walls[w];
            const int p2 = wallPoint2(w);
            if (p2 < 0) {
                // A damaged wall whose end is not in the map shows nothing; the ring still closes.
                if (loopStart < scanCount) scanNext[scanCount - 1] = int16_t(loopStart);
                loopStart = scanCount;
                continue;
            }
            const int64_t x1 = int64_t(wal.x) - viewPosX, y1 = int64_t(wal.y) - viewPosY;
            const int64_t x2 = int64_t(walls[p2].x) - viewPosX, y2 = int64_t(walls[p2].y) - viewPosY;

            const int ns = wal.nextsector;
            // With the stack full, the neighbour is neither pushed nor marked as seen.
            if (ns >= 0 && ns < numsectors && !(wal.cstat & 0x20) &&
                sectorStackCount < SECTOR_STACK_CAPACITY) {
                const int opposite = yaxDrawSide == 0 ? 1 : 0;
                // On the first masked draw, a wall continued on the opposite side by one with a
                // neighbour is not walked through; it asks for a second draw instead.
                const int rorWall = yaxFirstMaskDraw ? yaxGetNextWall(w, opposite) : -1;
                if (yaxFirstMaskDraw && rorWall >= 0 && walls[rorWall].nextwall >= 0) {
                    yaxSecondDrawNeeded = 1;
                } else if (!seen(ns) && yaxDrawLevel == 8) {
                    // Twice the area between the camera and the wall's ends, which is wall length
                    // times the camera's distance from the wall's line. The test below passes when
                    // that distance squared is at most 32, about 5.6 units. For a wall 1000 long,
                    // distance 4 gives 500000 against 1000000 and passes; distance 6 gives 1125000
                    // and fails.
                    const int32_t t = int32_t(uint32_t(y2) * uint32_t(x1) - uint32_t(x2) * uint32_t(y1));
                    if (t >= -262144 && t < 262144) {
                        const uint32_t ex = uint32_t(x2 - x1), ey = uint32_t(y2 - y1);
                        const int32_t lengthSq = int32_t(ex * ex + ey * ey);
                        const int32_t near = int32_t((int64_t(t) * t) >> 5);
                        if (lengthSq >= near) {
                            sectorStack[sectorStackCount++] = int16_t(ns);
                            // Marked when pushed, so a second opening into the same sector does
                            // not push it again.
                            markSeen(ns);
                        }
                    }
                }
            }

            // Reuses the last wall's end when that wall leads here, which saves transforming the
            // shared point twice.
            const ViewPoint a =
                (w > range.first && walls[w - 1].point2 == w) ? previousEnd : viewPoint(x1, y1);
            const ViewPoint b = viewPoint(x2, y2);
            previousEnd = b;
            // Keeps a wall with at least one end 256 or deeper and whose first end is left of its
            // second. Ends (-256, 512) and (256, 512) give -262144 and pass; swapped, the sign
            // turns and the wall shows its back.
            if ((a.depth >= 256 || b.depth >= 256) &&
                int64_t(a.lateral) * b.depth - int64_t(b.lateral) * a.depth < 0) {
                // A full scan list ends the whole gather, not just this sector: the pending stack
                // is dropped too.
                if (scanCount >= SCAN_CAPACITY - 1) {
                    LOG_F(-2, "!!numscans");
                    sectorStackCount = 0;
                    return;
                }
                const int n = scanCount;
                if (classicClipWallToView(a.lateral, a.depth, b.lateral, b.depth, &scanX1[n], &scanY1[n],
                                          &scanX2[n], &scanY2[n])) {
                    scanSector[n] = int16_t(s);
                    scanWall[n] = int16_t(w);
                    scanViewX1[n] = a.lateral;
                    scanViewY1[n] = a.depth;
                    scanViewX2[n] = b.lateral;
                    scanViewY2[n] = b.depth;
                    // Counted only after clipping succeeds, so a rejected wall's slot is reused by
                    // the next one.
                    scanCount = int16_t(n + 1);
                    scanNext[n] = int16_t(n + 1);
                }
            }
            // A point2 that goes backwards closes the loop, so the entries become a ring.
            if (wal.point2 < w && loopStart < scanCount) {
                scanNext[scanCount - 1] = int16_t(loopStart);
                loopStart = scanCount;
            }
        }
        // Entries of a loop cut short (a damaged ring) still need an end.
        if (loopStart < scanCount) scanNext[scanCount - 1] = int16_t(loopStart);

        for (int e = firstScan; e < scanCount; e++) {
            const int f = scanNext[e];
            // Cuts the ring where two entries share no corner or the next does not start further
            // right. Columns 0..99 then 100..199 stay joined; a second wall starting at 99 begins
            // a new bunch.
            if (walls[scanWall[e]].point2 != scanWall[f] || scanX2[e] >= scanX1[f]) {
                bunchStart[bunchCount++] = int16_t(f);
                scanNext[e] = -1;
            }
        }
        // Ends are looked up only after every cut is made, since a later cut can shorten a run.
        for (int b = firstBunch; b < bunchCount; b++) {
            int e = bunchStart[b];
            while (scanNext[e] >= 0)
                e = scanNext[e];
            bunchEnd[b] = int16_t(e);
        }
    }
}

// Returns 0 when a is in front, 1 when b is, -1 when both lie on one line and -2 when each crosses
// the other's line. With the camera at (0, 0), a at x = 100 and b at x = 200, both from y -50 to
// 50, b's ends give 2500 and the camera -2500; the signs differ, so a is in front.
int wallInFront(int a, int b) {
    const wall& wa = walls[scanWall[a]];
    const wall& wa2 = walls[wa.point2];
    const wall& wb = walls[scanWall[b]];
    const wall& wb2 = walls[wb.point2];
    int64_t dx = int64_t(wa2.x) - wa.x, dy = int64_t(wa2.y) - wa.y;
    int32_t t1 = lineSide(wb.x, wb.y, wa.x, wa.y, dx, dy);
    int32_t t2 = lineSide(wb2.x, wb2.y, wa.x, wa.y, dx, dy);
    // An end on the line takes the other end's side, so walls that meet at a corner can still be
    // ordered.
    if (t1 == 0) {
        if (t2 == 0) return -1;
        t1 = t2;
    }
    if (t2 == 0) t2 = t1;
    if (sameSign(t1, t2)) {
        const int32_t tc = lineSide(viewPosX, viewPosY, wa.x, wa.y, dx, dy);
        return sameSign(tc, t1) ? 1 : 0;
    }
    // b's ends lie on both sides of a's line, so the test is repeated with the roles swapped, and
    // the answers with them.
    dx = int64_t(wb2.x) - wb.x;
    dy = int64_t(wb2.y) - wb.y;
    t1 = lineSide(wa.x, wa.y, wb.x, wb.y, dx, dy);
    t2 = lineSide(wa2.x, wa2.y, wb.x, wb.y, dx, dy);
    if (t1 == 0) {
        if (t2 == 0) return -1;
        t1 = t2;
    }
    if (t2 == 0) t2 = t1;
    if (sameSign(t1, t2)) {
        const int32_t tc = lineSide(viewPosX, viewPosY, wb.x, wb.y, dx, dy);
        return sameSign(tc, t1) ? 0 : 1;
    }
    return -2;
}

// Gives wallInFront's answer for the first column both bunches cover, or -1 when they share none.
// If b1 has walls at 0..49 and 50..120 and b2 starts at 80, the second wall of b1 is compared. The
// overlap test ensures that the walks stop before the end of a chain.
int bunchInFront(int b1, int b2) {
    int f1 = bunchStart[b1], f2 = bunchStart[b2];
    if (scanX1[f1] > scanX2[bunchEnd[b2]] || scanX1[f2] > scanX2[bunchEnd[b1]]) return -1;
    if (scanX1[f1] < scanX1[f2]) {
        while (scanX2[f1] < scanX1[f2])
            f1 = scanNext[f1];
    } else {
        while (scanX2[f2] < scanX1[f1])
            f2 = scanNext[f2];
    }
    return wallInFront(f1, f2);
}

void classicDrawBunches() {
    const bool levelPass = yaxDrawLevel != 8;
    if (levelPass) {
        if (yaxColumnTops && yaxColumnBottoms && yaxDrawBunch >= 0) {
            // Opens only the rows recorded for this bunch. A column with top below bottom is
            // closed and leaves the count that ends the draw loop.
            const int16_t* tops = yaxColumnTops + int64_t(yaxDrawBunch) * viewWidth;
            const int16_t* bottoms = yaxColumnBottoms + int64_t(yaxDrawBunch) * viewWidth;
            for (int x = 0; x < viewWidth; x++) {
                viewOpenTop[x] = tops[x];
                viewOpenBottom[x] = bottoms[x];
                if (tops[x] > bottoms[x]) openColumnCount--;
            }
        }
        const int side = yaxDrawSide == 0 ? 1 : 0;
        if (yaxDrawBunch >= 0 && yaxDrawBunch < MAXYAXBUNCHES)
            for (int s = yaxBunchFirstSector[side][yaxDrawBunch]; s >= 0; s = yaxBunchNextSector[side][s])
                classicGatherSector(int16_t(s));
    } else {
        classicGatherSector(viewSector);
    }

    int startCount = 0;
    if (levelPass) {
        startCount = bunchCount;
        // Saved at the far end of the arrays because removeBunch reorders the live part.
        for (int k = 0; k < bunchCount; k++) {
            bunchStart[SCAN_CAPACITY - 1 - k] = bunchStart[k];
            bunchEnd[SCAN_CAPACITY - 1 - k] = bunchEnd[k];
        }
    }

    // Fills the gap with the last bunch, so bunch numbers are not stable across a removal.
    auto removeBunch = [](int closest) {
        bunchCount--;
        bunchStart[closest] = bunchStart[bunchCount];
        bunchEnd[closest] = bunchEnd[bunchCount];
    };

    if (mirrorPass) {
        if (bunchCount == 0) {
            mirrorPass = 0;
            return;
        }
        // Narrows a mirror view to the columns spanned by walls with a neighbour sector. If there
        // are none, lo stays at the right edge and hi at the left, which closes the whole of a
        // window two or more columns wide.
        int lo = viewWidth - 1, hi = 0;
        for (int e = 0; e < scanCount; e++) {
            if (walls[scanWall[e]].nextsector < 0) continue;
            if (scanX1[e] < lo) lo = scanX1[e];
            if (scanX2[e] > hi) hi = scanX2[e];
        }
        for (int x = 0; x < viewWidth; x++)
            if ((x < lo || x > hi) && viewOpenTop[x] <= viewOpenBottom[x]) {
                viewOpenTop[x] = 1;
                viewOpenBottom[x] = 0;
                openColumnCount--;
            }
        classicRenderBunch(0);
        removeBunch(0);
    }

    while (bunchCount > 0 && openColumnCount > 0) {
        std::memset(bunchMarks, 0, size_t(bunchCount));
        bunchMarks[0] = 1;
        int closest = 0;
        // First sweep: finds a candidate and marks the bunches that could be compared. Negative
        // answers stay unmarked, as they settle nothing.
        for (int i = 1; i < bunchCount; i++) {
            const int j = bunchInFront(i, closest);
            if (j < 0) continue;
            bunchMarks[i] = 1;
            if (j == 0) {
                bunchMarks[closest] = 1;
                closest = i;
            }
        }
        // A bunch that had no order against an earlier candidate may have one against the current
        // one. Each change of candidate restarts the sweep, and it still ends because every
        // restart marks one more bunch.
        for (int i = 0; i < bunchCount; i++) {
            if (bunchMarks[i]) continue;
            const int j = bunchInFront(i, closest);
            if (j < 0) continue;
            bunchMarks[i] = 1;
            if (j == 0) {
                bunchMarks[closest] = 1;
                closest = i;
                i = 0; // the loop's increment makes it 1
            }
        }

        // A level pass draws a bunch only if it is a start bunch or one of those stands in front
        // of it; others are removed undrawn.
        bool draw = !levelPass;
        if (levelPass)
            for (int k = 0; k < startCount && !draw; k++) {
                const int slot = SCAN_CAPACITY - 1 - k;
                // Compared by first scan entry, since the bunch's number may have changed.
                if (bunchStart[slot] == bunchStart[closest]) {
                    draw = true;
                    break;
                }
                // bunchInFront reads slots by bunch number: test the saved bunch through a free slot.
                const int16_t savedStart = bunchStart[bunchCount], savedEnd = bunchEnd[bunchCount];
                bunchStart[bunchCount] = bunchStart[slot];
                bunchEnd[bunchCount] = bunchEnd[slot];
                if (bunchInFront(bunchCount, closest) == 0) draw = true;
                bunchStart[bunchCount] = savedStart;
                bunchEnd[bunchCount] = savedEnd;
            }
        if (draw) classicRenderBunch(closest);
        removeBunch(closest);
    }
}
