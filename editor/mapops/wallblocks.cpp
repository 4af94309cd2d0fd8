// Wall blocks and loops: moving runs of walls, loop orientation and inside tests, loop copies and the
// backup of the outline being drawn.
#include "editor/mapops/wallblocks.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"

#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Shifts blocks of walls along the wall array and renumbers what refers to them by index, and
// walks loops to judge, test, reverse or copy them. The shared state is a few indices into the
// array, which an insertion can shift along with the walls, and one backup of the walls above
// numwalls. An insertion writes over the slots just above numwalls, so drawn walls must be backed
// up before it and restored once the new numwalls is known.
int16_t newnumwalls;
int16_t drawTemplateWall;
uint8_t drawSplitPending;
int16_t drawSplitStartWall;
int32_t circleWall;
std::vector<int32_t>* wallIndexWatch;

const wall defaultWallAttributes = [] {
    wall w{};
    w.yrepeat = 8;
    w.extra = -1;
    return w;
}();

namespace {
struct WallBlockState {
    std::vector<wall> drawnBackup;
    bool haveBackup = false;
};
WallBlockState state;

void wallblocks_reset() {
    state = {};
    newnumwalls = -1;
    drawTemplateWall = -1;
    drawSplitPending = 0;
    drawSplitStartWall = -1;
    circleWall = -1;
    wallIndexWatch = nullptr;
}
const TestResetHook resetHook(wallblocks_reset);
// Runs the reset once at program start: without it the index globals would begin at 0, which is a
// valid wall, instead of -1.
const bool startState = (wallblocks_reset(), true);

bool wallSlot(int w) {
    return w >= 0 && w < WALL_SLOTS;
}

// Wall slots run up to WALL_SLOTS, but the bitmap covers only MAXWALLS walls, so a slot above that
// reads as unmarked and setMark ignores it.
bool markOf(int w) {
    return w >= 0 && w < MAXWALLS && highlightBit(wallMarks, w);
}
void setMark(int w, bool on) {
    if (w >= 0 && w < MAXWALLS) highlightSetBit(wallMarks, w, on);
}

void copyWallSlot(int to, int from) {
    wallStore(to, walls[from]);
    setMark(to, markOf(from));
}

// Renumbers one room-over-room link field of wall w (read from the record itself: during a move the
// next wall may lie beyond the new numwalls). A link to a wall that a removal takes away is cleared:
// shifted, it would name whichever wall moved into the gap.
void shiftYaxLink(int w, int cf, int first, int delta) {
    // Bit 0x400 (cf 0) says that lotag holds the link, bit 0x800 (cf 1) that extra does. Without
    // the bit the field is an ordinary tag and must not be renumbered.
    if (!(walls[w].cstat & (0x400 << cf))) return;
    const int next = cf == 0 ? walls[w].lotag : walls[w].extra;
    if (next < first) return;
    // With first 4 and delta -2, walls 4 and 5 go: a link to 5 is below 6 and is cleared, a link
    // to 7 becomes 5.
    if (delta < 0 && next < first - delta) {
        yaxSetNextWall(w, cf, -1);
        return;
    }
    yaxSetNextWall(w, cf, next + delta < 0 ? -1 : next + delta);
}
} // namespace

int32_t editor_wallLength(int wallnum) {
    if (!wallSlot(wallnum)) return 0;
    const int end = walls[wallnum].point2;
    if (!wallSlot(end)) return 0;
    const int64_t x1 = walls[wallnum].x, y1 = walls[wallnum].y, x2 = walls[end].x, y2 = walls[end].y;
    const int64_t dx = x2 - x1, dy = y2 - y1;
    const uint64_t squared = uint64_t(dx * dx) + uint64_t(dy * dy);
    // The table root takes a 32-bit argument, so a larger sum would be cut off there.
    if ((squared >> 32) != 0) return static_cast<int32_t>(std::sqrt(static_cast<double>(squared)));
    return engineSqrt(static_cast<uint32_t>(squared));
}

void editor_moveWalls(int first, int delta) {
    if (delta == 0 || first < 0 || first > numwalls) return;
    // A removal must end within the walls, an insertion fit the slots (with first within the walls, each
    // test can only fail for its own direction).
    if (first - delta > numwalls || numwalls + delta > WALL_SLOTS) return;

    // Copies upward from the gap, so each source is read before it is overwritten: with 10 walls,
    // first 4 and delta -2, walls 6 to 9 land in 4 to 7.
    if (delta < 0) {
        for (int i = first; i < numwalls + delta; ++i)
            copyWallSlot(i, i - delta);
        // The vacated slots hold no walls any more, so no marks either.
        for (int i = numwalls + delta; i < numwalls; ++i)
            setMark(i, false);
        circleWall = -1;
    } else {
        // Runs from the top down, since the ranges overlap and an upward copy would overwrite
        // walls still to be moved. The opened slots keep their old contents until the caller fills
        // them.
        for (int i = numwalls - 1; i >= first; --i)
            copyWallSlot(i + delta, i);
        // The drawing's walls are shifted only for an insertion with a split pending. On a removal
        // they stay as they are, and editor_deletePoints lowers them itself.
        if (drawSplitPending) {
            if (drawTemplateWall >= first) drawTemplateWall = int16_t(drawTemplateWall + delta);
            if (drawSplitStartWall >= first) drawSplitStartWall = int16_t(drawSplitStartWall + delta);
        }
        if (circleWall >= first) circleWall += delta;
        if (wallIndexWatch)
            for (int32_t& w : *wallIndexWatch)
                if (w >= first) w += delta;
    }
    numwalls = int16_t(numwalls + delta);
    editor_highlightWallsMoved(first, delta);

    // numwalls is already the new count, so this visits the walls in their new places. An absent
    // link of -1 is below first and stays -1.
    for (int w = 0; w < numwalls; ++w) {
        if (walls[w].nextwall >= first) wallSet(w, &wall::nextwall, walls[w].nextwall + delta);
        if (walls[w].point2 >= first) wallSet(w, &wall::point2, walls[w].point2 + delta);
    }
    if (yaxMapHasBunches()) {
        for (int w = 0; w < numwalls; ++w) {
            shiftYaxLink(w, 0, first, delta);
            shiftYaxLink(w, 1, first, delta);
        }
    }
}

// Finds the loop's leftmost point and looks at which way the walls turn there, since a leftmost
// corner is convex. It steps by index rather than by point2, so the loop's walls must be
// contiguous.
int editor_loopOrientation(int start) {
    if (!wallSlot(start)) return 0;
    int best = -1;
    for (int w = start; w < MAXWALLS; ++w) {
        const int end = walls[w].point2;
        if (!wallSlot(end)) break;
        // best is the wall that ends at the leftmost point, the first one found on a tie. For the
        // square (0,0), (4,0), (4,4), (0,4) it is the third wall, ending at (0,4).
        if (best < 0 || walls[end].x < walls[walls[best].point2].x) best = w;
        if (end == start) break;
    }
    if (best < 0) return 0;
    const int p1 = walls[best].point2, p2 = walls[p1].point2;
    if (!wallSlot(p2)) return 0;
    const int64_t x0 = walls[best].x, y0 = walls[best].y, x1 = walls[p1].x, y1 = walls[p1].y;
    const int64_t x2 = walls[p2].x, y2 = walls[p2].y;
    // Passing the leftmost point upward on screen means clockwise, downward counter-clockwise. The
    // square above goes through y 4, 4, 0 and gives 0.
    if (y0 >= y1 && y1 >= y2) return 0;
    if (y0 <= y1 && y1 <= y2) return 1;
    // Both neighbours lie above or both below the point, so the slopes decide. From (10,5) through
    // (0,0) to (5,5) the sum is 50 - 25 = 25, which gives 1.
    return (y2 - y1) * (x0 - x1) + (x2 - x1) * (y1 - y0) >= 0 ? 1 : 0;
}

// Counts the walls crossed by a ray from the point towards larger x, flipping the result at each.
// Starting from the orientation makes a point outside a counter-clockwise loop, with no crossings,
// come out as 1.
int editor_pointInsideLoop(int32_t x, int32_t y, int start) {
    int c = editor_loopOrientation(start);
    if (!wallSlot(start)) return c;
    int w = start;
    for (int steps = 0; steps < WALL_SLOTS; ++steps) {
        const int end = walls[w].point2;
        if (!wallSlot(end)) break;
        int64_t xa = walls[w].x, ya = walls[w].y, xb = walls[end].x, yb = walls[end].y;
        if (x <= std::max(xa, xb)) {
            if (ya > yb) {
                std::swap(xa, xb);
                std::swap(ya, yb);
            }
            // The upper end is excluded, so a corner shared by two walls is not counted twice and
            // a horizontal wall never counts. Multiplying out avoids a division: for (2,2) and the
            // wall (4,0) to (4,4), 16 >= 8 is a crossing.
            if (ya <= y && y < yb && xa * (yb - y) + xb * (y - ya) >= x * (yb - ya)) c ^= 1;
        }
        w = end;
        if (w == start) break;
    }
    return c;
}

void editor_reverseLoopPoints(int start, int end) {
    if (end - start < 2 || !wallSlot(start) || !wallSlot(end - 1)) return;
    // With walls 4 to 7, 4 swaps with 7 and 5 with 6. In an odd run the middle wall keeps its
    // point.
    for (int k = 0; k < (end - start) / 2; ++k) {
        const int a = start + k, b = end - 1 - k;
        const int32_t ax = walls[a].x, ay = walls[a].y;
        wallSet(a, &wall::x, walls[b].x);
        wallSet(a, &wall::y, walls[b].y);
        wallSet(b, &wall::x, ax);
        wallSet(b, &wall::y, ay);
        if (a < MAXWALLS && b < MAXWALLS) std::swap(detachedNextWallTable[a], detachedNextWallTable[b]);
    }
}

void editor_copyWallAttributes(int dst, int src, int full) {
    if (!wallSlot(dst) || src >= WALL_SLOTS || src < -1) return;
    const wall& from = src < 0 ? defaultWallAttributes : walls[src];
    const wall copy = from; // dst may be src
    if (full)
        wallSet(dst, &wall::cstat, copy.cstat);
    else
        wallSet(dst, &wall::cstat, (walls[dst].cstat & ~0x10C) | (copy.cstat & 0x10C));
    wallSet(dst, &wall::shade, copy.shade);
    wallSet(dst, &wall::yrepeat, copy.yrepeat);
    // Uses dst's own length, so dst needs its final points first. yrepeat 8 gives 8 for length
    // 1024, while length 64 gives 0 and is raised to 1.
    const int64_t xrepeat = (int64_t(copy.yrepeat) * editor_wallLength(dst)) >> 10;
    wallSet(dst, &wall::xrepeat, std::clamp<int64_t>(xrepeat, 1, 255));
    mapChanged = 1;
    wallSet(dst, &wall::picnum, copy.picnum);
    wallSet(dst, &wall::overpicnum, copy.overpicnum);
    wallSet(dst, &wall::pal, copy.pal);
    wallSet(dst, &wall::xpanning, copy.xpanning);
    wallSet(dst, &wall::ypanning, copy.ypanning);
    if (full) {
        wallSet(dst, &wall::nextwall, -1);
        wallSet(dst, &wall::nextsector, -1);
        wallSet(dst, &wall::lotag, 0);
        wallSet(dst, &wall::hitag, 0);
        wallSet(dst, &wall::extra, -1);
        // lotag and extra hold the room-over-room links while these bits are set, so the bits
        // copied from src must go along with the cleared fields.
        wallSet(dst, &wall::cstat, walls[dst].cstat & ~0xC00);
    }
}

int editor_copyLoop(int start, int stop, int16_t* dst, int16_t lastPoint2) {
    // Every step takes a slot, so a chain that never reaches stop ends at the last slot.
    int w = start;
    for (;;) {
        if (*dst > WALL_SLOTS - 1 || !wallSlot(w)) return 1;
        // Read before the store, so the walk goes on correctly even if the copy lands on w itself.
        const int next = walls[w].point2;
        wallStore(*dst, walls[w]);
        wallSet(*dst, &wall::point2, *dst + 1);
        ++*dst;
        w = next;
        // Tested after the copy, which is why stop == start copies the whole loop. Three walls
        // copied to slot 100 fill 100 to 102, and a lastPoint2 of 100 closes them. Without it the
        // last copy points at 103.
        if (w == stop) break;
    }
    if (lastPoint2 >= 0) wallSet(*dst - 1, &wall::point2, lastPoint2);
    return 0;
}

int editor_backupDrawnWalls(int mode) {
    if (mode == 0) {
        if (newnumwalls == -1) return 0;
        if (newnumwalls <= numwalls) return 2;
        state.drawnBackup.assign(walls + numwalls, walls + newnumwalls);
        state.haveBackup = true;
        newnumwalls = -1;
        return 0;
    }
    if (mode == 1 && state.haveBackup) {
        const int count = int(state.drawnBackup.size());
        if (numwalls + count <= MAXWALLS - 1) {
            for (int i = 0; i < count; ++i) {
                wallStore(numwalls + i, state.drawnBackup[i]);
                // The base may have moved since the backup, so the chain is numbered afresh: three
                // walls saved at 100 and restored with numwalls 98 get point2 99, 100 and 101.
                wallSet(numwalls + i, &wall::point2, int16_t(numwalls + i + 1));
                ++wallChangeCount[numwalls + i];
            }
            newnumwalls = int16_t(numwalls + count);
        }
    }
    state.drawnBackup.clear();
    state.drawnBackup.shrink_to_fit();
    state.haveBackup = false;
    return 0;
}

int32_t editor_drawnWallsBackupCount() {
    return int32_t(state.drawnBackup.size());
}

// The arguments point to int16_t indices, not to walls. Comparing instead of subtracting avoids
// overflow for coordinates far apart.
int editor_compareWallPoints(const void* a, const void* b) {
    const wall& wa = walls[*static_cast<const int16_t*>(a)];
    const wall& wb = walls[*static_cast<const int16_t*>(b)];
    if (wa.x < wb.x) return -1;
    if (wa.x > wb.x) return 1;
    return wa.y < wb.y ? -1 : wa.y > wb.y ? 1 : 0;
}
