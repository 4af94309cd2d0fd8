/*
 * Turns the sectors visible from the camera into wall entries, links entries into bunches, and
 * draws the bunches from near to far. classicDrawBunches gathers the first sector or sectors, then
 * repeatedly picks the closest bunch and passes it to classicRenderBunch, which draws its planes
 * and walls and gathers the sectors behind portals that still have an open column. Bunches found
 * that way join the same list, so the loop runs until the list is empty or the screen is covered.
 * The shared state is the scan and bunch arrays, the sectorSeen bits and a window of open rows per
 * column (viewOpenTop to viewOpenBottom), with openColumnCount counting the columns left. The
 * caller must have set up the view, the windows and the counts, since the code here appends and
 * narrows but does not start them afresh.
 */
#include "engine/view3d/classic_scan.h"

#include "engine/view3d/classic_bunch.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_plane.h"
#include "engine/view3d/classic_sky.h"
#include "engine/view3d/classic_slope.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_walls.h"
#include "engine/video/engine.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_video.h"

#include <cstring>

namespace {

int16_t sectorStack[SECTOR_STACK_CAPACITY];
int sectorStackCount;
// One byte for each bunch number during a single choice of the closest bunch: set once the bunch
// has been ordered against the closest one of that moment.
uint8_t bunchMarks[SCAN_CAPACITY];

void classicScanReset() {
    sectorStackCount = 0;
}
const TestResetHook resetHook(classicScanReset);

bool seen(int s) {
    return sectorSeen[s >> 3] & (1 << (s & 7));
}
void markSeen(int s) {
    sectorSeen[s >> 3] |= uint8_t(1 << (s & 7));
}

// Offers the sector's sprites to addTsprite, leaving out those with cstat 0x8000 and those with a
// zero repeat, which have no size to draw.
void gatherSprites(int s) {
    for (int i = headspritesect[s]; i >= 0; i = nextspritesect[i]) {
        const sprite& spr = sprites[i];
        if ((spr.cstat & 0x8000) || spr.xrepeat == 0 || spr.yrepeat == 0) continue;
        const int64_t dx = int64_t(spr.x) - viewPosX, dy = int64_t(spr.y) - viewPosY;
        // Only face sprites (cstat 0x30 clear) are dropped by their centre lying behind the
        // camera. A wall or floor sprite extends from its centre, so part of it may still be in
        // view.
        if ((spr.cstat & 0x30) == 0 && int64_t(viewCos) * dx + int64_t(viewSin) * dy <= 0) continue;
        // A one-sided wall sprite is dropped when the camera is behind it or edge-on: the vector
        // from sprite to camera is projected on the direction the sprite faces, with the entry 512
        // further on serving as the cosine.
        if ((spr.cstat & 0x70) == 0x50) {
            const int ang = spr.ang & 2047;
            const int64_t ndx = -int64_t(int32_t(dx)), ndy = -int64_t(int32_t(dy));
            const int64_t side = ndx * sineTable[(ang + 512) & 2047] + ndy * sineTable[ang];
            if (int32_t(side >> 6) <= 0) continue;
        }
        // A nonzero result ends this sector's list, so the sprites after it are not offered.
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

// The side of line a .. a + d that point (px, py) lies on: the sign of the cross product shifted down by
// 2 (so 0 to 3 count as on the line). The product is kept whole: cut to 32 bits, its sign is noise once
// the product passes 2^33, as it does across a map of the editable range, and bunches were sorted
// wrongly.
int lineSide(int64_t px, int64_t py, int64_t ax, int64_t ay, int64_t dx, int64_t dy) {
    const __int128 value = (__int128(px - ax) * dy - __int128(py - ay) * dx) >> 2;
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}

// True when the camera lies within sqrt(32) units of the line through the portal wall from (x1, y1) to
// (x2, y2) (camera-relative): so close that the wall itself may not be scanned, so the sector behind it
// is gathered at once. t is the wall's length times the camera's distance from its line; the test is
// t * t / 32 <= length squared, whole in 128 bits for any wall the map can hold (cut to 32 bits it
// missed every wall longer than about 46,000 units, and the sector behind was left blank).
bool cameraOnPortal(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const __int128 t = __int128(y2) * x1 - __int128(x2) * y1;
    // Below 2^62 in size, t squared stays under 2^124 and fits the signed 128-bit product of the
    // test.
    if (t <= -(__int128(1) << 62) || t >= (__int128(1) << 62)) return false; // far from the line
    const __int128 ex = x2 - x1, ey = y2 - y1;
    // For a wall 1000 long and a camera 5 units off its line, t is 5000 and t * t / 32 is 781,250,
    // within 1,000,000: true. At 6 units it is 1,125,000: false.
    return ex * ex + ey * ey >= (t * t) >> 5;
}

// Zero counts as positive here: 0 and 1 agree, 0 and -1 do not.
bool sameSign(int a, int b) {
    return (a ^ b) >= 0;
}

} // namespace

// The cross product of the offset with the view direction: zero straight ahead, with its sign
// telling the side. The sum is made in 64 bits and cut to 32 only after the shift.
int32_t classicViewLateral(int64_t dx, int64_t dy) {
    return int32_t((dy * viewCos - dx * viewSin) >> 6);
}
int32_t classicViewDepth(int64_t dx, int64_t dy) {
    return int32_t((dx * viewCosRange + dy * viewSinRange) >> 6);
}

// Bits left from an earlier view would keep drawWall from gathering those sectors, and the view
// through their portals would stay empty.
void classicClearSectorSeen() {
    std::memset(sectorSeen, 0, sizeof(sectorSeen));
}

// Appends the entries and bunches of the start sector, and of sectors reached through portals the
// camera is standing on, to those already there. It does not test whether start was seen before;
// callers do that where it matters. A start outside the map adds nothing.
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
        // Entries from firstScan on belong to this sector and those from loopStart on to the wall
        // loop being read; both marks are needed to link and split them below.
        const int firstScan = scanCount;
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
            // Subtracted in 64 bits, because the difference of two far-apart 32-bit coordinates
            // may not fit 32 bits.
            const int64_t x1 = int64_t(wal.x) - viewPosX, y1 = int64_t(wal.y) - viewPosY;
            const int64_t x2 = int64_t(walls[p2].x) - viewPosX, y2 = int64_t(walls[p2].y) - viewPosY;

            const int ns = wal.nextsector;
            // Only portals that are not one-way (cstat 0x20) can lead on from here. With the stack
            // full, the neighbour is left out at this point and can still be gathered when its
            // portal wall is drawn.
            if (ns >= 0 && ns < numsectors && !(wal.cstat & 0x20) &&
                sectorStackCount < SECTOR_STACK_CAPACITY) {
                const int opposite = yaxDrawSide == 0 ? 1 : 0;
                const int rorWall = yaxFirstMaskDraw ? yaxGetNextWall(w, opposite) : -1;
                // In the first mask pass a wall that continues as a portal on the adjoining storey
                // only asks for a second draw; its neighbour is not gathered from here.
                if (yaxFirstMaskDraw && rorWall >= 0 && walls[rorWall].nextwall >= 0) {
                    yaxSecondDrawNeeded = 1;
                } else if (!seen(ns) && yaxDrawLevel == 8 && cameraOnPortal(x1, y1, x2, y2)) {
                    sectorStack[sectorStackCount++] = int16_t(ns);
                    // Marked when pushed, not when popped, so a second portal to the same sector
                    // cannot push it again.
                    markSeen(ns);
                }
            }

            // Consecutive walls share a point, so the transformed end of the last wall is reused.
            // The first wall of a loop has no such predecessor and is transformed anew.
            const ViewPoint a =
                (w > range.first && walls[w - 1].point2 == w) ? previousEnd : viewPoint(x1, y1);
            const ViewPoint b = viewPoint(x2, y2);
            previousEnd = b;
            // At least one end must be 256 or more deep, and the wall must face the camera. With
            // ends (-1000, 2000) and (1000, 2000) the cross product is -4,000,000 and the wall is
            // kept; with the ends swapped it is positive and the wall is dropped.
            if ((a.depth >= 256 || b.depth >= 256) &&
                int64_t(a.lateral) * b.depth - int64_t(b.lateral) * a.depth < 0) {
                // The last slot stays unused, so the provisional link n + 1 is still a valid
                // index. Stopping here leaves this sector's entries without a bunch, while bunches
                // of earlier sectors stay in the list.
                if (scanCount >= SCAN_CAPACITY - 1) {
                    LOG_F(-2, "!!numscans");
                    sectorStackCount = 0;
                    return;
                }
                const int n = scanCount;
                // The clipped columns and depths go straight into slot n, but the slot counts only
                // once scanCount moves on; a wall clipped away leaves it free for the next one.
                if (classicClipWallToView(a.lateral, a.depth, b.lateral, b.depth, &scanX1[n], &scanY1[n],
                                          &scanX2[n], &scanY2[n])) {
                    scanSector[n] = int16_t(s);
                    scanWall[n] = int16_t(w);
                    scanViewX1[n] = a.lateral;
                    scanViewY1[n] = a.depth;
                    scanViewX2[n] = b.lateral;
                    scanViewY2[n] = b.depth;
                    scanCount = int16_t(n + 1);
                    scanNext[n] = int16_t(n + 1);
                }
            }
            // A wall whose point2 lies before it closes its loop. For walls 4, 5, 6 that gave
            // entries 10 to 12, the last link becomes 12 to 10, making a ring.
            if (wal.point2 < w && loopStart < scanCount) {
                scanNext[scanCount - 1] = int16_t(loopStart);
                loopStart = scanCount;
            }
        }
        // Entries of a loop cut short (a damaged ring) still need an end.
        if (loopStart < scanCount) scanNext[scanCount - 1] = int16_t(loopStart);

        // Cuts each ring where two entries are not joined walls or where the columns do not move
        // right. An entry ending at column 99 keeps its link to one starting at 100, but loses it
        // to one starting at 40. As columns must grow along each kept link, no ring survives
        // uncut, which is why the walk to the bunch ends below terminates.
        for (int e = firstScan; e < scanCount; e++) {
            const int f = scanNext[e];
            if (walls[scanWall[e]].point2 != scanWall[f] || scanX2[e] >= scanX1[f]) {
                bunchStart[bunchCount++] = int16_t(f);
                scanNext[e] = -1;
            }
        }
        // The ends are looked up only after all cuts are made, since a later cut can shorten a
        // bunch already started.
        for (int b = firstBunch; b < bunchCount; b++) {
            int e = bunchStart[b];
            while (scanNext[e] >= 0)
                e = scanNext[e];
            bunchEnd[b] = int16_t(e);
        }
    }
}

namespace {
// Where wall q (q to q2) lies against the line through wall p (p to p2): 1 on the camera's side, 0 on
// the far side, -1 when both its ends lie on the line, -2 when it crosses the line.
int wallSideOfLine(const wall& p, const wall& p2, const wall& q, const wall& q2) {
    const int64_t dx = int64_t(p2.x) - p.x, dy = int64_t(p2.y) - p.y;
    int t1 = lineSide(q.x, q.y, p.x, p.y, dx, dy);
    int t2 = lineSide(q2.x, q2.y, p.x, p.y, dx, dy);
    // An end on the line takes the side of the other end, so walls that merely touch at a corner
    // can still be ordered.
    if (t1 == 0) {
        if (t2 == 0) return -1;
        t1 = t2;
    }
    if (t2 == 0) t2 = t1;
    if (!sameSign(t1, t2)) return -2;
    return sameSign(lineSide(viewPosX, viewPosY, p.x, p.y, dx, dy), t1) ? 1 : 0;
}
} // namespace

// Orders two entries: 0 when a is in front, 1 when b is, negative when neither can be said. With
// the camera at y 0, a along y 100 and b along y 200, b lies on the far side of a's line and the
// result is 0.
int wallInFront(int a, int b) {
    const wall& wa = walls[scanWall[a]];
    const wall& wa2 = walls[wa.point2];
    const wall& wb = walls[scanWall[b]];
    const wall& wb2 = walls[wb.point2];
    // b wholly on one side of a's line decides it; else a wholly on one side of b's line does.
    const int bSide = wallSideOfLine(wa, wa2, wb, wb2);
    if (bSide != -2) return bSide;
    const int aSide = wallSideOfLine(wb, wb2, wa, wa2);
    // Here the roles are swapped, so a on the camera's side (1) must become 0, a in front.
    // Negative results pass through unchanged.
    return aSide >= 0 ? 1 - aSide : aSide;
}

// Gives the same results as wallInFront, and also -1 when the bunches share no column and so
// cannot hide each other.
int bunchInFront(int b1, int b2) {
    int f1 = bunchStart[b1], f2 = bunchStart[b2];
    if (scanX1[f1] > scanX2[bunchEnd[b2]] || scanX1[f2] > scanX2[bunchEnd[b1]]) return -1;
    // Moves along the bunch that starts further left to its first entry reaching the other's
    // start. With entries 0..49 and 50..120 against a start at 60, the second is compared. The
    // overlap test above ensures that such an entry exists.
    if (scanX1[f1] < scanX1[f2]) {
        while (scanX2[f1] < scanX1[f2])
            f1 = scanNext[f1];
    } else {
        while (scanX2[f2] < scanX1[f1])
            f2 = scanNext[f2];
    }
    return wallInFront(f1, f2);
}

// Draws one whole pass. On the camera's level it begins at viewSector; on another level it begins
// with every sector on the far side of yaxDrawBunch and draws only what lies in or behind those.
void classicDrawBunches() {
    const bool levelPass = yaxDrawLevel != 8;
    if (levelPass) {
        // Another storey is visible only through the window an earlier pass recorded for this
        // bunch, one row of viewWidth values per bunch. If the rows are absent or too few, the
        // windows stay as they were on entry.
        if (yaxColumnTops && yaxColumnBottoms && yaxDrawBunch >= 0 &&
            (int64_t(yaxDrawBunch) + 1) * viewWidth <= yaxBunchColumnCapacity) {
            const int16_t* tops = yaxColumnTops + int64_t(yaxDrawBunch) * viewWidth;
            const int16_t* bottoms = yaxColumnBottoms + int64_t(yaxDrawBunch) * viewWidth;
            for (int x = 0; x < viewWidth; x++) {
                viewOpenTop[x] = tops[x];
                viewOpenBottom[x] = bottoms[x];
                // openColumnCount must come in with these columns counted as open; each one
                // recorded as empty is taken off here.
                if (tops[x] > bottoms[x]) openColumnCount--;
            }
        }
        // Going up, the far sectors are those that have the bunch as their floor (side 1); going
        // down, those that have it as their ceiling.
        const int side = yaxDrawSide == 0 ? 1 : 0;
        if (yaxDrawBunch >= 0 && yaxDrawBunch < MAXYAXBUNCHES)
            for (int s = yaxBunchFirstSector[side][yaxDrawBunch]; s >= 0; s = yaxBunchNextSector[side][s])
                classicGatherSector(int16_t(s));
    } else {
        classicGatherSector(viewSector);
    }

    int startCount = 0;
    if (levelPass) {
        // The starting bunches are copied to the top end of the arrays, because removals reshuffle
        // the low slots and newly gathered bunches are added there.
        startCount = bunchCount;
        for (int k = 0; k < bunchCount; k++) {
            bunchStart[SCAN_CAPACITY - 1 - k] = bunchStart[k];
            bunchEnd[SCAN_CAPACITY - 1 - k] = bunchEnd[k];
        }
    }

    // The last bunch fills the gap, so removal changes bunch numbers and the list has no lasting
    // order.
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
        // The range starts out reversed, so if no entry is a portal it stays empty and the columns
        // outside it are closed. Otherwise only the columns spanned by portal entries remain open
        // for the mirror view.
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
        // Bunch 0 is drawn first without being compared to the others.
        classicRenderBunch(0);
        removeBunch(0);
    }

    while (bunchCount > 0 && openColumnCount > 0) {
        std::memset(bunchMarks, 0, size_t(bunchCount));
        bunchMarks[0] = 1;
        int closest = 0;
        // First sweep: each bunch that can be ordered against the current closest is marked, and a
        // nearer one takes its place. Bunches that share no column with it, or cannot be ordered,
        // stay unmarked.
        for (int i = 1; i < bunchCount; i++) {
            const int j = bunchInFront(i, closest);
            if (j < 0) continue;
            bunchMarks[i] = 1;
            if (j == 0) {
                bunchMarks[closest] = 1;
                closest = i;
            }
        }
        // Second sweep: an unmarked bunch may be comparable to the new closest, so the search
        // restarts after each change. A marked bunch is not tested again, so the restarts are
        // bounded by the number of bunches.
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

        bool draw = !levelPass;
        if (levelPass)
            for (int k = 0; k < startCount && !draw; k++) {
                const int slot = SCAN_CAPACITY - 1 - k;
                // Compared by first scan entry, because the bunch number may have changed since
                // the copy was made.
                if (bunchStart[slot] == bunchStart[closest]) {
                    draw = true;
                    break;
                }
                // bunchInFront reads slots by bunch number: test the saved bunch through a free slot.
                const int16_t savedStart = bunchStart[bunchCount], savedEnd = bunchEnd[bunchCount];
                bunchStart[bunchCount] = bunchStart[slot];
                bunchEnd[bunchCount] = bunchEnd[slot];
                // A result of 0 puts a starting bunch in front of the closest one, which is
                // therefore seen beyond it. Bunches that fail this for all starting bunches are
                // removed undrawn.
                if (bunchInFront(bunchCount, closest) == 0) draw = true;
                bunchStart[bunchCount] = savedStart;
                bunchEnd[bunchCount] = savedEnd;
            }
        // Drawing may append bunches, but only at the end, so the number in closest is still right
        // for the removal.
        if (draw) classicRenderBunch(closest);
        removeBunch(closest);
    }
}

// ---- Bunch drawing: it scans the sectors behind open portals, so it lives with the scan. ----

namespace {

// Keeps, for later sprite clipping, which scan entry covers what. A record beyond the capacity is
// dropped.
void addClipRecord(int z, uint8_t kind, int32_t start) {
    if (spriteClipCount >= SPRITE_CLIP_CAPACITY) return;
    spriteClipWallSlot[spriteClipCount] = int16_t(z);
    spriteClipKind[spriteClipCount] = kind;
    spriteClipStart[spriteClipCount] = start;
    spriteClipCount++;
}

// A record with the rows of `rows` over the entry's columns, when they fit.
void addClipRows(int z, uint8_t kind, const int16_t* rows) {
    const int x1 = scanX1[z], x2 = scanX2[z];
    // Columns are inclusive: an entry over 100 to 109 takes 10 values.
    if (spriteClipRowCount + (x2 - x1 + 1) >= spriteClipRowCapacity) return;
    addClipRecord(z, kind, spriteClipRowCount);
    std::memcpy(spriteClipRows + spriteClipRowCount, rows + x1, size_t(x2 - x1 + 1) * sizeof(int16_t));
    spriteClipRowCount += x2 - x1 + 1;
}

// Changes the request from 2 (waiting) to 1 (answered), after which pickInRange fails. As drawing
// runs from near to far, the first answer stands.
void answerPick(int kind, int s, int w) {
    aimKind = kind;
    aimSector = int16_t(s);
    aimIndex = int16_t(w);
    aimRequest = 1;
}

bool pickInRange(int x1, int x2) {
    return aimRequest == 2 && aimPointX >= x1 && aimPointX <= x2;
}

// A column with top equal to bottom still has one row and counts as open here, while anyOpen asks
// for top strictly above bottom.
bool open(int x) {
    return viewOpenTop[x] <= viewOpenBottom[x];
}

// Sets a column's top, counting a column that closes.
void setTop(int x, int top) {
    // To be called on an open column only, as a closed one would be counted off twice. A top of 80
    // over a bottom of 79 closes the column.
    viewOpenTop[x] = int16_t(top);
    if (top > viewOpenBottom[x]) openColumnCount--;
}
void setBottom(int x, int bottom) {
    viewOpenBottom[x] = int16_t(bottom);
    if (viewOpenTop[x] > bottom) openColumnCount--;
}

bool anyOpen(int x1, int x2) {
    if (viewOpenTop[x2] < viewOpenBottom[x2]) return true;
    for (int x = x1; x < x2; x++)
        if (viewOpenTop[x] < viewOpenBottom[x]) return true;
    return false;
}

int max3(int a, int b, int c) {
    const int m = a > b ? a : b;
    return m > c ? m : c;
}
int min3(int a, int b, int c) {
    const int m = a < b ? a : b;
    return m < c ? m : c;
}

bool inBitmap(const uint8_t* bits, int i) {
    return bits[i >> 3] & (1 << (i & 7));
}

// In a no-draw pass, widens the recorded window of the sector's ceiling and floor bunches by what
// is visible through them now. The windows must not yet be narrowed by this bunch's own walls.
void recordNoDrawSides(int s, int x1b, int x2b, bool ceilingHidden, bool floorHidden) {
    const int cb = yaxGetBunch(s, 0), fb = yaxGetBunch(s, 1);
    // Bit 1 is the ceiling and bit 2 the floor. The camera's level records both; a pass above it
    // records only ceilings and a pass below it only floors, so the search keeps moving away from
    // the camera.
    int sides = yaxDrawLevel == 8 ? 3 : 1 << yaxDrawSide;
    if (cb < 0 || ceilingHidden) sides &= ~1;
    if (fb < 0 || floorHidden) sides &= ~2;
    if (!yaxColumnTops || !yaxColumnBottoms) return;
    for (int side = 0; side < 2; side++) {
        if (!(sides & (1 << side))) continue;
        const int k = side == 0 ? cb : fb;
        // A bunch whose row the rows were not grown for is not recorded (its storey is then not drawn).
        if ((int64_t(k) + 1) * viewWidth > yaxBunchColumnCapacity) continue;
        int16_t* tops = yaxColumnTops + int64_t(k) * viewWidth;
        int16_t* bottoms = yaxColumnBottoms + int64_t(k) * viewWidth;
        // The first sighting starts each column as an empty window, top at viewHeight and bottom
        // at 0, so that the minimum and maximum below can widen it.
        if (!inBitmap(yaxBunchRecorded, k)) {
            yaxBunchRecorded[k >> 3] |= uint8_t(1 << (k & 7));
            for (int x = 0; x < viewWidth; x++) {
                tops[x] = int16_t(viewHeight);
                bottoms[x] = 0;
            }
        }
        for (int x = x1b; x <= x2b; x++) {
            if (side == 0) {
                tops[x] = int16_t(tops[x] < viewOpenTop[x] ? tops[x] : viewOpenTop[x]);
                // Through a ceiling one sees from the window's top down to the ceiling edge: an
                // open range of 10 to 150 with the edge at 60 records 10 to 60. Several sectors of
                // one bunch merge into a single range per column.
                const int b = ceilingRows[x] < viewOpenBottom[x] ? ceilingRows[x] : viewOpenBottom[x];
                if (b > bottoms[x]) bottoms[x] = int16_t(b);
            } else {
                const int t = floorRows[x] > viewOpenTop[x] ? floorRows[x] : viewOpenTop[x];
                if (t < tops[x]) tops[x] = int16_t(t);
                if (viewOpenBottom[x] > bottoms[x]) bottoms[x] = viewOpenBottom[x];
            }
        }
    }
}

// The plane of one side (0 ceiling, 1 floor) of bunch b over its columns: sloped, sky or flat.
void drawPlane(int b, int s, int isFloor, int x1b, int x2b) {
    const int stat = isFloor ? sectors[s].floorstat : sectors[s].ceilingstat;
    // Only slope without sky (2 of the low two bits) goes to grouscan; a surface with both bits
    // set is drawn as sky.
    if ((stat & 3) == 2)
        grouscan(x1b, x2b, s, isFloor);
    else if (stat & 1)
        classicRenderParallax(isFloor, b);
    else
        classicDrawFlatPlane(s, isFloor, x1b, x2b);
}

// Draws one entry and narrows the windows: for a portal the upper step, then the lower step, then
// gathering of the sector behind; for other walls the full height. prepared must start false for
// each wall; it tells that the column data is ready, so the second part does not compute it again.
void drawWall(int z, int s, bool& prepared) {
    const int x1 = scanX1[z], x2 = scanX2[z];
    const int w = scanWall[z];
    const wall& wal = walls[w];
    const sector& sec = sectors[s];
    const int n = (wal.nextsector >= 0 && wal.nextsector < numsectors) ? wal.nextsector : -1;

    // A fully covered wall is not drawn, but it is still recorded with kind 0.
    if (viewOpenTop[x2] >= viewOpenBottom[x2] && !anyOpen(x1, x2)) {
        addClipRecord(z, 0, 0);
        return;
    }
    // Kept so that the step records added below can be taken back if nothing behind the wall turns
    // out to be visible.
    const int16_t startCount = spriteClipCount;
    const int32_t startRows = spriteClipRowCount;
    const int ax = aimPointX, ay = aimPointY;

    if (pickInRange(x1, x2)) {
        const int cb = yaxGetBunch(s, 0), fb = yaxGetBunch(s, 1);
        // A surface belonging to a bunch is a view into the next storey, so it answers the pick
        // only if its stat has 0x80 or 0x100, or on the outermost levels 0 and 16.
        const bool levelOk = yaxDrawLevel == 0 || yaxDrawLevel == 16;
        // The ceiling's rows end above its edge row, where the wall begins: the pick takes the same rows.
        if (ay < ceilingRows[ax] && ay >= viewOpenTop[ax] &&
            getceilzofslope(s, viewPosX, viewPosY) <= viewPosZ &&
            (cb < 0 || (sec.ceilingstat & 0x180) || levelOk))
            answerPick(1, s, w);
        else if (ay >= floorRows[ax] && ay < viewOpenBottom[ax] &&
                 getflorzofslope(s, viewPosX, viewPosY) >= viewPosZ &&
                 (fb < 0 || (sec.floorstat & 0x180) || levelOk))
            answerPick(2, s, w);
    }

    // The first mask pass draws no portal steps: ordinary portals end here, and only one-sided and
    // one-way walls go on to the full-height part.
    if (yaxFirstMaskDraw) {
        const int opposite = yaxDrawSide == 0 ? 1 : 0;
        const int rorWall = yaxGetNextWall(w, opposite);
        if (rorWall >= 0 && walls[rorWall].nextwall >= 0) yaxSecondDrawNeeded = 1;
        if (n >= 0 && !(wal.cstat & 0x20)) return;
    } else if (n >= 0) {
        const int p2 = wallPoint2(w);
        int32_t cz[5], fz[5];
        // Slots 0 and 1 hold this sector's heights at the wall's two ends, 2 and 3 the neighbour's
        // at the same ends, and 4 the neighbour's at the camera. Height values grow downwards, so
        // a smaller one is higher.
        sectorGetCeilFlorZ(s, wal.x, wal.y, &cz[0], &fz[0]);
        sectorGetCeilFlorZ(s, walls[p2].x, walls[p2].y, &cz[1], &fz[1]);
        sectorGetCeilFlorZ(n, wal.x, wal.y, &cz[2], &fz[2]);
        sectorGetCeilFlorZ(n, walls[p2].x, walls[p2].y, &cz[3], &fz[3]);
        sectorGetCeilFlorZ(n, viewPosX, viewPosY, &cz[4], &fz[4]);
        const sector& nsec = sectors[n];
        if ((wal.cstat & 0x30) == 0x10 && maskedWallCount < MASKED_WALL_CAPACITY)
            maskedWallList[maskedWallCount++] = int16_t(z);

        // Upper part.
        if (!((sec.ceilingstat & 1) && (nsec.ceilingstat & 1))) {
            // The neighbour's ceiling is nowhere lower, so there is no upper step to draw. The
            // window still shrinks to this ceiling's edge, provided the camera is not above the
            // ceiling.
            if (cz[2] <= cz[0] && cz[3] <= cz[1]) {
                if (getceilzofslope(s, viewPosX, viewPosY) <= viewPosZ)
                    for (int x = x1; x <= x2; x++)
                        if (open(x) && ceilingRows[x] > viewOpenTop[x]) setTop(x, ceilingRows[x]);
            } else {
                classicWallEdge(clipBottom, z, n, 0);
                // If the neighbour's ceiling reaches below this floor at either end, the step is
                // cut off at the floor edge.
                if (cz[2] > fz[0] || cz[3] > fz[1])
                    for (int x = x1; x <= x2; x++)
                        if (floorRows[x] < clipBottom[x]) clipBottom[x] = floorRows[x];
                if (pickInRange(x1, x2) && ceilingRows[ax] <= ay && ay < clipBottom[ax]) answerPick(0, s, w);
                classicSetupWallTile(w, wal.picnum);
                classicSetupWallTexY(w, sec.visibility, nsec.ceilingz, sec.ceilingz);
                classicPrepareWallColumns(z, w);
                prepared = true;
                classicWallScan(x1, x2, ceilingRows, clipBottom, colScale, colTexU);
                drawReplacementImage = nullptr;
                // On levels below the camera, a step lying wholly at or under the window's bottom
                // must not narrow the window by its own lower edge; only the ceiling edge may, and
                // only with the camera under that ceiling.
                bool wholeBelow = true;
                if (yaxDrawLevel >= 9)
                    for (int x = x1; x <= x2; x++)
                        if (clipBottom[x] < viewOpenBottom[x] || ceilingRows[x] < viewOpenBottom[x])
                            wholeBelow = false;
                if (yaxDrawLevel >= 9 && wholeBelow) {
                    if (getceilzofslope(s, viewPosX, viewPosY) <= viewPosZ)
                        for (int x = x1; x <= x2; x++)
                            if (open(x) && ceilingRows[x] > viewOpenTop[x]) setTop(x, ceilingRows[x]);
                } else if (cz[2] >= cz[0] && cz[3] >= cz[1]) {
                    for (int x = x1; x <= x2; x++)
                        if (open(x) && clipBottom[x] > viewOpenTop[x]) setTop(x, clipBottom[x]);
                } else {
                    for (int x = x1; x <= x2; x++)
                        if (open(x)) {
                            // The two ceilings cross along the wall, so the lower edge wins column
                            // by column: with top 20 and ceiling 50, a neighbour edge at 70 gives
                            // 70, while one at 30 gives 50.
                            const int top = max3(viewOpenTop[x], ceilingRows[x], clipBottom[x]);
                            if (top != viewOpenTop[x]) setTop(x, top);
                        }
                }
            }
            // Sprites behind need these rows when the neighbour's ceiling is higher at either end
            // or the camera is above it.
            if (cz[2] < cz[0] || cz[3] < cz[1] || viewPosZ < cz[4]) addClipRows(z, 1, viewOpenTop);
        }

        // Lower part.
        if (!((sec.floorstat & 1) && (nsec.floorstat & 1))) {
            // The mirror image of the upper part: with the neighbour's floor nowhere higher there
            // is no lower step, and the window's bottom moves up to this floor's edge.
            if (fz[2] >= fz[0] && fz[3] >= fz[1]) {
                if (getflorzofslope(s, viewPosX, viewPosY) >= viewPosZ)
                    for (int x = x1; x <= x2; x++)
                        if (open(x) && floorRows[x] < viewOpenBottom[x]) setBottom(x, floorRows[x]);
            } else {
                classicWallEdge(clipTop, z, n, 1);
                if (fz[2] < cz[0] || fz[3] < cz[1])
                    for (int x = x1; x <= x2; x++)
                        if (ceilingRows[x] > clipTop[x]) clipTop[x] = ceilingRows[x];
                if (pickInRange(x1, x2) && clipTop[ax] <= ay && ay < floorRows[ax]) answerPick(0, s, w);
                // With cstat 2 the lower step takes its tile from the wall on the other side, if
                // that index is valid. The vertical texture position and the columns still come
                // from w.
                const int tileWall =
                    (wal.cstat & 2) && wal.nextwall >= 0 && wal.nextwall < numwalls ? wal.nextwall : w;
                classicSetupWallTile(tileWall, walls[tileWall].picnum);
                classicSetupWallTexY(w, sec.visibility, nsec.floorz, sec.ceilingz);
                if (!prepared) classicPrepareWallColumns(z, w);
                prepared = true;
                classicWallScan(x1, x2, clipTop, floorRows, colScale, colTexU);
                drawReplacementImage = nullptr;
                // The counterpart for levels above the camera: a step wholly at or over the
                // window's top leaves the narrowing to the floor edge.
                bool wholeAbove = true;
                if (yaxDrawLevel <= 7)
                    for (int x = x1; x <= x2; x++)
                        if (clipTop[x] > viewOpenTop[x] || floorRows[x] > viewOpenTop[x]) wholeAbove = false;
                if (yaxDrawLevel <= 7 && wholeAbove) {
                    if (getflorzofslope(s, viewPosX, viewPosY) >= viewPosZ)
                        for (int x = x1; x <= x2; x++)
                            if (open(x) && floorRows[x] < viewOpenBottom[x]) setBottom(x, floorRows[x]);
                } else if (fz[2] <= fz[0] && fz[3] <= fz[1]) {
                    for (int x = x1; x <= x2; x++)
                        if (open(x) && clipTop[x] < viewOpenBottom[x]) setBottom(x, clipTop[x]);
                } else {
                    for (int x = x1; x <= x2; x++)
                        if (open(x)) {
                            const int bottom = min3(viewOpenBottom[x], floorRows[x], clipTop[x]);
                            if (bottom != viewOpenBottom[x]) setBottom(x, bottom);
                        }
                }
            }
            if (fz[2] > fz[0] || fz[3] > fz[1] || viewPosZ > fz[4]) addClipRows(z, 2, viewOpenBottom);
        }

        if (!(wal.cstat & 0x20)) {
            if (openColumnCount < 0) return;
            // A neighbour already gathered is not gathered twice, and this wall's row records then
            // stay as they are.
            if (!inBitmap(sectorSeen, n)) {
                if (anyOpen(x1, x2)) {
                    classicGatherSector(int16_t(n));
                } else {
                    // No open column remains and the neighbour was not gathered, so the row
                    // records are replaced by one record of kind 0 for the whole entry.
                    spriteClipCount = startCount;
                    spriteClipRowCount = startRows;
                    addClipRecord(z, 0, 0);
                }
            }
            return;
        }
    }

    // One-sided or one-way wall: the whole height.
    const bool oneWay = n >= 0;
    classicSetupWallTile(w, oneWay ? wal.overpicnum : wal.picnum);
    classicSetupWallTexY(w, sec.visibility, oneWay ? sectors[n].ceilingz : sec.ceilingz,
                         oneWay ? sec.ceilingz : sec.floorz);
    if (!prepared) classicPrepareWallColumns(z, w);
    prepared = true;
    classicWallScan(x1, x2, ceilingRows, floorRows, colScale, colTexU);
    drawReplacementImage = nullptr;
    // A full-height wall normally closes its columns. If the camera is below the floor or above
    // the ceiling and the wall continues there as a portal on the adjoining storey, only the part
    // up to that edge is closed, so the rest can still show what lies past it.
    const int floorNext = yaxGetNextWall(w, 1), ceilingNext = yaxGetNextWall(w, 0);
    if (viewPosZ > sec.floorz && floorNext >= 0 && walls[floorNext].nextwall >= 0) {
        for (int x = x1; x <= x2; x++)
            if (open(x) && floorRows[x] > viewOpenTop[x]) setTop(x, floorRows[x]);
    } else if (viewPosZ < sec.ceilingz && ceilingNext >= 0 && walls[ceilingNext].nextwall >= 0) {
        for (int x = x1; x <= x2; x++)
            if (open(x) && ceilingRows[x] < viewOpenBottom[x]) setBottom(x, ceilingRows[x]);
    } else {
        for (int x = x1; x <= x2; x++)
            if (open(x)) {
                viewOpenTop[x] = 1;
                viewOpenBottom[x] = 0;
                openColumnCount--;
            }
    }
    addClipRecord(z, 0, 0);
    if (pickInRange(x1, x2) && ceilingRows[ax] <= ay && ay < floorRows[ax]) answerPick(oneWay ? 4 : 0, s, w);
}

} // namespace

// Draws one bunch, whose entries all belong to the same sector. The edge rows must be filled
// first, since planes, walls, picks and the recorded windows all read them; planes come before
// walls because the walls then narrow the windows.
void classicRenderBunch(int b) {
    const int first = bunchStart[b];
    const int s = scanSector[first];
    const int x1b = scanX1[first], x2b = scanX2[bunchEnd[b]];

    // The flags are combined with AND, so a plane counts as hidden only if every wall edge of the
    // bunch reports both of its bits.
    int ceilFlags = 0xFF, floorFlags = 0xFF;
    for (int z = first; z >= 0; z = scanNext[z]) {
        ceilFlags &= classicWallEdge(ceilingRows, z, s, 0);
        floorFlags &= classicWallEdge(floorRows, z, s, 1);
    }
    const bool ceilingHidden = (ceilFlags & 3) == 3, floorHidden = (floorFlags & 12) == 12;

    // The no-draw pass records windows instead of drawing planes, but still runs the walls below,
    // which narrow the windows and gather the sectors behind.
    if (yaxNoDraw) {
        recordNoDrawSides(s, x1b, x2b, ceilingHidden, floorHidden);
    } else {
        const sector& sec = sectors[s];
        // With r_ror_nomaskpass, surfaces with stat 0x100 in sectors marked in yaxFirstDrawSectors
        // are left out of the later pass on the same storey, so they are not drawn over again.
        const bool firstDrawn = r_ror_nomaskpass && yaxDrawLevel != 8 && yaxFirstMaskDraw != 1 &&
                                inBitmap(yaxFirstDrawSectors, s);
        if (!ceilingHidden && !(firstDrawn && (sec.ceilingstat & 0x100))) drawPlane(b, s, 0, x1b, x2b);
        if (!floorHidden && !(firstDrawn && (sec.floorstat & 0x100))) drawPlane(b, s, 1, x1b, x2b);
    }

    for (int z = first; z >= 0; z = scanNext[z]) {
        bool prepared = false;
        drawWall(z, s, prepared);
        if (openColumnCount < 0) return;
    }
}
