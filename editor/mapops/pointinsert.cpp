// Point insertion in 2D: one point, circle points and batch insertion along a drawn path.
#include "editor/mapops/pointinsert.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"

#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/intersect.h"
#include "engine/map/ror.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

int16_t circlePointCount;

namespace {

void pointinsert_reset() {
    circlePointCount = 7;
}
const TestResetHook resetHook(pointinsert_reset);
const bool startState = (pointinsert_reset(), true);

using int128 = __int128;

// Angle of a vector whose components may lie far outside 32 bits: both are shifted right together until
// they fit in 30 bits, which keeps the direction to far better than the 2048 steps of a turn.
int angleOf(int64_t dx, int64_t dy) {
    const int excess = std::max(
        0, static_cast<int>(std::bit_width(uint64_t(std::max(std::llabs(dx), std::llabs(dy))))) - 30);
    return getangle(int32_t(dx >> excess), int32_t(dy >> excess));
}

// The root of a sum of squares (never negative) that may pass 64 bits: the engine's table root while the
// sum fits 32 bits, else the truncated long double root. That is the integer root up to sums of 2^60 and
// more (radii of a billion units); a centre further away leaves the arc's points to the 2048 steps of a
// turn, hundreds of thousands of units apart, where a unit of radius no longer counts.
int64_t radiusRoot(int128 n) {
    if ((n >> 32) == 0) return engineSqrt(static_cast<uint32_t>(n));
    return static_cast<int64_t>(std::sqrt(static_cast<long double>(n)));
}

int32_t clampToGrid(int128 v) {
    const int128 extent = editorgridextent;
    return static_cast<int32_t>(std::clamp(v, -extent, extent));
}

bool angledSideView() {
    return sideView && sideViewElevation != 512;
}

// newnumwalls is -1 when nothing is drawn, else at least numwalls.
// How far along a wall the pointer's projection lies, in 1/32768 of the wall: s is the pointer's offset
// from the wall's first point dotted with the wall, length2 the wall's squared length. Before the first
// point it is 0, past the second 32768; a wall of no length has its one point at 0.
int64_t alongFraction(int64_t s, int64_t length2) {
    if (length2 == 0) return 0;
    return static_cast<int64_t>(std::clamp<int128>(int128(s) * 32768 / length2, 0, 32768));
}

int snapEnd() {
    return std::max<int>(newnumwalls, numwalls);
}

} // namespace

void editor_resetCircleTool() {
    circleWall = -1;
    circlePointCount = 7;
}

int editor_circleToggle(int lineHighlight) {
    if (circleWall >= 0) {
        circleWall = -1;
        return 1;
    }
    if (sideView || !wallInMap(lineHighlight)) return 0;
    circleWall = lineHighlight;
    return 1;
}

int editor_circleCountStep(int delta) {
    if (circleWall == -1) return 0;
    if (delta < 0 && circlePointCount >= 2) {
        --circlePointCount;
        return 1;
    }
    if (delta > 0 && circlePointCount < CIRCLE_POINTS_MAX) {
        ++circlePointCount;
        return 1;
    }
    return 0;
}

CircleArc editor_circleArc(const Command2D& command) {
    CircleArc arc;
    if (!wallInMap(circleWall) || wallPoint2(circleWall) < 0) return arc;
    int32_t mx32 = command.mapX, my32 = command.mapY;
    editor_snapPoint(command, snapEnd(), &mx32, &my32);
    const int64_t mx = mx32, my = my32;
    const int second = wallPoint2(circleWall);
    const int64_t x1 = walls[circleWall].x, y1 = walls[circleWall].y;
    const int64_t x2 = walls[second].x, y2 = walls[second].y;

    // Coordinate differences reach 2^21, so these products need more than 32 bits.
    const int64_t det = ((y1 - my) * (x2 - x1) + (x1 - mx) * (y1 - y2)) >> 4;
    if (det == 0) return arc;
    const int64_t t = ((y1 - my) * (my - y2) + (mx - x2) * (x1 - mx)) >> 4;
    // Near the wall's line det is tiny and the centre lies far away: the quotients need 64 bits, the
    // products before them and the squared radius more.
    const int64_t cx = int64_t((int128(t) * (y1 - y2) / det + x2 + x1) >> 1);
    const int64_t cy = int64_t((int128(t) * (x2 - x1) / det + y2 + y1) >> 1);
    const int128 dx = cx - x1, dy = cy - y1;
    const int64_t radius = 4 * radiusRoot((dx * dx + dy * dy) >> 4);

    const int a1 = angleOf(x1 - cx, y1 - cy), a2 = angleOf(x2 - cx, y2 - cy);
    const int64_t left = ((y2 - y1) * (mx - x1)) >> 4, right = ((my - y1) * (x2 - x1)) >> 4;
    const int64_t span = left >= right ? (a2 - a1) & 2047 : -((a1 - a2) & 2047);

    const int k = std::clamp<int>(circlePointCount, 1, CIRCLE_POINTS_MAX);
    arc.valid = true;
    arc.centreX = cx;
    arc.centreY = cy;
    arc.count = k;
    for (int i = 1; i <= k; ++i) {
        const int angle = int((a1 + span * i / (k + 1)) & 2047);
        arc.points[i - 1][0] = clampToGrid(cx + ((int128(sineTable[(angle + 512) & 2047]) * radius) >> 14));
        arc.points[i - 1][1] = clampToGrid(cy + ((int128(sineTable[angle]) * radius) >> 14));
    }
    return arc;
}

CircleArc editor_circlePass(const Command2D& command, bool spacePressed) {
    if (circleWall >= 0 && !wallInMap(circleWall)) circleWall = -1;
    const CircleArc arc = editor_circleArc(command);
    if (!arc.valid || !spacePressed || angledSideView()) return arc;

    const int need = arc.count * (wallInMap(walls[circleWall].nextwall) ? 2 : 1);
    if (numwalls + need > MAXWALLS) {
        printmessage16("Inserting circle points would exceed wall limit.");
        return arc;
    }
    const int backup = editor_backupDrawnWalls(0);
    if (backup != 0) {
        editor_message("Error backing up drawn walls (code %d)!", backup);
        return arc;
    }
    // From the far end towards the wall's first point: circleWall stays the arc's first wall (the wall
    // array moves under it only where walls tied to it above or below are split, and editor_moveWalls
    // keeps it current then).
    int inserted = 0;
    bool complete = true;
    for (int i = arc.count; i >= 1; --i) {
        const int result =
            editor_insertPoint(circleWall, arc.points[i - 1][0], arc.points[i - 1][1], -1, nullptr);
        if (result == 0) {
            editor_message("Wall limit exceeded while inserting points.");
            complete = false;
            break;
        }
        if ((result >> 16) != 0) {
            editor_message("ERR: Inserted %d points for constr. wall (exp. %d; %d already ins'd)",
                           result & 0xFFFF, result >> 16, inserted);
            complete = false;
            break;
        }
        inserted += result;
    }
    if (complete) {
        mapChanged = 1;
        printmessage16("Circle points inserted.");
    }
    editor_backupDrawnWalls(1);
    circleWall = -1;
    detachedNextWalls = nullptr;
    return arc;
}

void editor_insertPointAtPointer(const Command2D& command, int w) {
    if (!wallInMap(w) || wallPoint2(w) < 0) return;
    const int16_t drawnEnd = newnumwalls;
    const int backup = editor_backupDrawnWalls(0);
    if (backup != 0) {
        editor_message("Error backing up drawn walls (code %d)!", backup);
    } else {
        const int n = std::max<int>(numwalls, drawnEnd);
        const bool twoSided = wallInMap(walls[w].nextwall);
        if (!(n < MAXWALLS - 1 || (n < MAXWALLS && !twoSided))) {
            printmessage16("Inserting point would exceed wall limit.");
        } else {
            const int second = wallPoint2(w);
            const int64_t x1 = walls[w].x, y1 = walls[w].y, x2 = walls[second].x, y2 = walls[second].y;
            int64_t qx = x1, qy = y1;
            bool onWall = true;
            if (!sideView) {
                const int64_t dx = x2 - x1, dy = y2 - y1;
                const int64_t f =
                    alongFraction((command.mapX - x1) * dx + (command.mapY - y1) * dy, dx * dx + dy * dy);
                qx = x1 + ((dx * f) >> 15);
                qy = y1 + ((dy * f) >> 15);
            } else {
                const int64_t sx1 = sideViewWallScreen[w][0], sy1 = sideViewWallScreen[w][1];
                const int64_t sx2 = sideViewWallScreen[second][0], sy2 = sideViewWallScreen[second][1];
                const int64_t dx = sx2 - sx1, dy = sy2 - sy1;
                const int64_t f = alongFraction((command.screenX - sx1) * dx + (command.screenY - sy1) * dy,
                                                dx * dx + dy * dy);
                const int64_t ox = (dx * f) >> 15, oy = (dy * f) >> 15;
                // The offset along the image's axis of its larger component, as a 24-bit fraction of the
                // image's extent on that axis; |m| never exceeds that extent, which is 0 only when m is.
                const int64_t m = std::max(ox, oy);
                const int64_t along = ox < oy ? dy : dx;
                if (m == 0) {
                    onWall = false;
                } else {
                    const int64_t q = (m << 24) / along;
                    qx = x1 + (((x2 - x1) * q) >> 24);
                    qy = y1 + (((y2 - y1) * q) >> 24);
                }
            }
            int32_t px = int32_t(qx), py = int32_t(qy);
            if (onWall) editor_snapPoint(command, numwalls, &px, &py);
            if (!onWall || (px == x1 && py == y1) || (px == x2 && py == y2)) {
                printmessage16("Point not inserted.");
            } else {
                const int result = editor_insertPoint(w, px, py, drawnEnd, nullptr);
                if (result == 1)
                    printmessage16("Point inserted.");
                else if (result == 0)
                    printmessage16("Inserting points would exceed wall limit.");
                else if ((result >> 16) == 0)
                    editor_message("Inserted %d points for constrained wall.", result);
                else
                    editor_message("Inserted %d points for constrained wall (expected %d, WTF?).",
                                   result & 0xFFFF, result >> 16);
                if (result != 0) {
                    yaxUpdateEditorMask(editorPos.z);
                    detachedNextWalls = nullptr;
                }
            }
        }
    }
    editor_backupDrawnWalls(1);
    mapChanged = 1;
}

int editor_batchInsertPoints(const Command2D& command) {
    if (newnumwalls < numwalls) return 0;
    std::vector<std::pair<int32_t, int32_t>> path;
    for (int w = numwalls; w < newnumwalls; ++w)
        path.emplace_back(walls[w].x, walls[w].y);
    // The path ends at the rubber band's free end, where the pointer snaps to.
    int32_t endX = command.mapX, endY = command.mapY;
    editor_snapPoint(command, newnumwalls, &endX, &endY);
    path.emplace_back(endX, endY);
    newnumwalls = -1;

    struct Crossing {
        int32_t x, y;
    };
    int total = 0;
    bool stopped = false;
    std::vector<int32_t> pending;
    std::vector<Crossing> at;
    std::vector<uint8_t> cut;
    for (size_t k = 0; k + 1 < path.size() && !stopped; ++k) {
        const auto [sx1, sy1] = path[k];
        const auto [sx2, sy2] = path[k + 1];
        // Every crossing of this segment is found before any goes in: a split of a wall's partner moves
        // the walls behind it, and a wall still to be visited would be passed over.
        cut.assign(size_t(numwalls), 0);
        pending.clear();
        at.clear();
        for (int w = numwalls; w-- > 0;) {
            if (highlightBit(yaxGrayWalls, w)) continue;
            const int other = walls[w].nextwall;
            if (cut[size_t(w)] || (wallInMap(other) && cut[size_t(other)])) continue;
            const int second = wallPoint2(w);
            if (second < 0) continue;
            int32_t ix, iy, iz;
            if (!lineintersect(sx1, sy1, 0, sx2, sy2, 0, walls[w].x, walls[w].y, walls[second].x,
                               walls[second].y, &ix, &iy, &iz))
                continue;
            if ((ix == walls[w].x && iy == walls[w].y) || (ix == walls[second].x && iy == walls[second].y))
                continue;
            cut[size_t(w)] = 1;
            if (wallInMap(other)) cut[size_t(other)] = 1;
            pending.push_back(w);
            at.push_back({ix, iy});
        }
        // Highest wall first; the watch keeps the walls still to do current as walls go in below them.
        wallIndexWatch = &pending;
        for (size_t i = 0; i < pending.size(); ++i) {
            const int w = pending[i];
            const int second = wallPoint2(w);
            // A wall tied to one already split above or below was split at this point with it.
            if (second < 0) continue;
            if ((walls[w].x == at[i].x && walls[w].y == at[i].y) ||
                (walls[second].x == at[i].x && walls[second].y == at[i].y))
                continue;
            const int result = editor_insertPoint(w, at[i].x, at[i].y, -1, nullptr);
            if (result == 0) {
                printmessage16("Wall limit exceeded while inserting points.");
                stopped = true;
                break;
            }
            if ((result >> 16) != 0) {
                editor_message("ERR: Inserted %d points for constr. wall (exp. %d; %d already ins'd)",
                               result & 0xFFFF, result >> 16, total);
                stopped = true;
                break;
            }
            total += result;
        }
        wallIndexWatch = nullptr;
    }
    if (!stopped) editor_message("Batch-inserted %d points in total", total);
    if (total != 0) {
        yaxUpdateEditorMask(editorPos.z);
        detachedNextWalls = nullptr;
        mapChanged = 1;
    }
    return total;
}
