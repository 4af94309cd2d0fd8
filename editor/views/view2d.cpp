// The 2D view's picking and drawing services.
#include "editor/views/view2d.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/settings.h"
#include "engine/art/defs_tiles.h"
#include "engine/art/palette.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/console/osd_input.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int32_t zoom;
// Both highlights hold -1 for none. Walls are stored by plain index and sprites with
// VIEW2D_SPRITE_BIT added, so a single comparison against that bit tells them apart.
int16_t pointHighlight;
int16_t lineHighlight;
int32_t selectionLock;

namespace {

constexpr int FILL_CROSSINGS_MAX = 640; // crossings kept per row; later ones are dropped
constexpr int STATUS_ROWS = 26;

// The per-row crossing list and the side view's per-wall screen points of the sector being filled.
struct View2dScratch {
    // Screen columns where walls cross the current row. They are never negative, because crossings
    // left of column 0 are only counted.
    int32_t crossings[FILL_CROSSINGS_MAX];
    // Indexed by wall number. A fill writes only the entries of its own sector, so the others may
    // be left from an earlier fill.
    int32_t wallScreen[MAXWALLS][2];
};
View2dScratch scratch;

void view2d_reset() {
    zoom = VIEW2D_ZOOM_START;
    pointHighlight = -1;
    lineHighlight = -1;
    selectionLock = 0;
}
const TestResetHook resetHook(view2d_reset);
// The initialiser runs view2d_reset once at program start, so start-up and the test reset share
// one set of values.
const bool startState = (view2d_reset(), true);

// Held in 64 bits because the view centre plus a projected offset can pass the int32 range.
// Callers clamp with clamp32 only when handing coordinates on.
struct ScreenPoint {
    int64_t x, y;
};

// The mask makes 2048 steps one full turn and lets negative angles wrap: -1 reads entry 2047.
int32_t sinOf(int32_t a) {
    return sineTable[a & 2047];
}
int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
uint8_t ec(int n) {
    return editorColorIndex[n & 255];
}
bool bitSet(const uint8_t* bits, int i) {
    return (bits[i >> 3] >> (i & 7)) & 1;
}
// A number outside the array counts as not greyed, which keeps -1 from reading before the bit
// array.
bool sectorGreyed(int s) {
    return s >= 0 && s < MAXSECTORS && bitSet(yaxGraySectors, s);
}
bool wallGreyed(int w) {
    return w >= 0 && w < MAXWALLS && bitSet(yaxGrayWalls, w);
}
bool leftButtonOrLock() {
    return (input_mouseButtons & INPUT_MOUSE_LEFT) || selectionLock;
}

// The pulse of highlighted items: 0..16 over 128 ticks.
int32_t pulse() {
    // The angle advances 16 steps a tick, one full turn in 128 ticks. Taking the absolute value
    // folds the negative half up, so an item swells twice in that time.
    return std::abs(sinOf((timer_tickCount & 127) * 16) >> 10);
}

// Where map point (x, y), at height z in the side view, lands on the screen at zoom level `z00m`.
ScreenPoint screenOf(int32_t x, int32_t y, int32_t z, int32_t zoomLevel) {
    int32_t sx = 0, sy = 0;
    // The differences are formed in 64 bits and clamped, since two int32 positions can lie further
    // apart than an int32 can hold.
    draw2d_projectPoint(&sx, &sy, clamp32(int64_t(x) - editorPos.x), clamp32(int64_t(y) - editorPos.y),
                        zoomLevel);
    ScreenPoint p{int64_t(view2dCenterX) + sx, int64_t(view2dCenterY) + sy};
    if (sideView) p.y += draw2d_sideHeightToScreen(clamp32(int64_t(z) - editorPos.z), zoomLevel);
    return p;
}
// A wall's first point as the side view shows it: at its sector's floor height there.
ScreenPoint wallScreenOf(int w, int sector, int32_t zoomLevel) {
    const wall& wl = walls[w];
    // getflorzofslope is asked only about a sector of the map; for any other number the wall is
    // placed at height 0.
    const int32_t z = sectorInMap(sector) ? getflorzofslope(sector, wl.x, wl.y) : 0;
    return screenOf(wl.x, wl.y, z, zoomLevel);
}

// The distance of a point to the pointer: map units in the flat view, pixels in the side view (where
// a point off the screen is not pickable: -1).
int64_t pointerDistance(int32_t mx, int32_t my, int32_t x, int32_t y, ScreenPoint screen) {
    if (!sideView) return std::llabs(int64_t(x) - mx) + std::llabs(int64_t(y) - my);
    if (screen.x < 0 || screen.x > xdim - 1 || screen.y < 0 || screen.y > ydim - 1) return -1;
    return std::llabs(screen.x - aimPointX) + std::llabs(screen.y - aimPointY);
}

int32_t clampToGrid(int64_t v) {
    const int64_t e = editorgridextent;
    return int32_t(std::clamp<int64_t>(v, -e, e));
}

} // namespace

// Undoes the projection step by step: offset from the view centre, then the side view's tilt and
// rotation, then the zoom. In the flat view at zoom 768, a point 96 pixels right of the centre
// gives 96 * 16384 / 768 = 2048 map units right of editorPos.x.
void editor_screenToMap(int32_t sx, int32_t sy, int32_t* mx, int32_t* my) {
    editorPos.x = clampToGrid(editorPos.x);
    editorPos.y = clampToGrid(editorPos.y);
    int64_t dx = int64_t(sx) - view2dCenterX, dy = int64_t(sy) - view2dCenterY;
    // A zero sideViewSin cannot be divided by; the offset then skips the rotation too and is read
    // as in the flat view.
    if (sideView && sideViewSin != 0) {
        // The tilt squeezes rows by sideViewSin / 16384, so dividing stretches them back: at 8192,
        // 50 rows become 100. This has to come before the rotation, because the squeeze acts along
        // the screen's vertical.
        dy = divideS64Table(dy * 16384, sideViewSin);
        // Sine of 512 - angle is the cosine, a quarter turn being 512 steps. Together the two
        // values turn the offset back by the view's angle.
        const int64_t c = sinOf(512 - sideViewAngle), s = sinOf(-sideViewAngle);
        const int64_t rx = (dx * c - dy * s) >> 14, ry = (dx * s + dy * c) >> 14;
        dx = rx;
        dy = ry;
    }
    // A zoom of 0 or less is treated as 1 so that the division below is defined.
    const int64_t z = zoom > 0 ? zoom : 1;
    // Either output pointer may be null when the caller wants one coordinate only.
    if (mx) *mx = clampToGrid(dx * 16384 / z + editorPos.x);
    if (my) *my = clampToGrid(dy * 16384 / z + editorPos.y);
}

// Walls are scanned first and sprites second, with `limit` shrinking to the best distance so far,
// so the same value bounds the search and ranks the candidates.
int32_t editor_pickPoint(int32_t mx, int32_t my, int32_t current) {
    if (numwalls <= 0) return -1;
    if (leftButtonOrLock()) return current;
    int64_t limit = grid > 0 ? pointhighlightdist : 0;
    int32_t result = -1;
    // Walls are reached through their sectors because both the greying test and the side view's
    // floor height need the sector number.
    for (int s = 0; s < numsectors; s++) {
        if (!sideView && sectorGreyed(s)) continue;
        const WallRange range = sectorWalls(s);
        for (int w = range.first; w < range.end; w++) {
            const ScreenPoint screen = sideView ? wallScreenOf(w, s, zoom) : ScreenPoint{};
            const int64_t d = pointerDistance(mx, my, walls[w].x, walls[w].y, screen);
            // The negative mark for an off-screen point has to be rejected by itself, as it would
            // otherwise pass as closer than any limit. A distance equal to the limit goes on,
            // which lets a later wall win a tie.
            if (d < 0 || d > limit) continue;
            // On a tie the white wall of a red pair keeps the point: it is the one a drag moves first.
            if (d == limit && result >= 0 && walls[result].nextwall < 0 && walls[w].nextwall >= 0) continue;
            result = w;
            limit = d;
        }
    }
    if (zoom >= 256) {
        for (int i = 0; i < MAXSPRITES; i++) {
            const sprite& spr = sprites[i];
            // All sprite slots are scanned, and a statnum of MAXSTATUS or more marks a slot that
            // holds no sprite.
            if (spr.statnum >= MAXSTATUS) continue;
            // A sprite without a sector has nothing to be greyed by and stays pickable.
            if (!sideView && spr.sectnum >= 0 && sectorGreyed(spr.sectnum)) continue;
            const ScreenPoint screen = sideView ? screenOf(spr.x, spr.y, spr.z, zoom) : ScreenPoint{};
            const int64_t d = pointerDistance(mx, my, spr.x, spr.y, screen);
            if (d < 0) continue;
            // Unlike the wall test, equality alone is not enough. With no grid the limit is 0, so
            // only a highlighted sprite can be picked there.
            if (d < limit || (d == limit && highlightBit(selSprites, i))) {
                result = i | VIEW2D_SPRITE_BIT;
                limit = d;
            }
        }
    }
    return result;
}

// Measures the pointer against the nearest point of each wall's segment and keeps the closest
// wall. If that wall has a partner, a side test then chooses between the two.
int32_t editor_pickLine(int32_t mx, int32_t my, int32_t current, int32_t force) {
    if (numwalls <= 0) return -1;
    if (leftButtonOrLock()) return current;
    if (pointHighlight >= VIEW2D_SPRITE_BIT && !force) return -1;
    int64_t px = mx, py = my, limit = linehighlightdist;
    if (sideView) {
        px = aimPointX;
        py = aimPointY;
        // Turns map units into pixels at the current zoom: a distance of 1024 at zoom 768 becomes
        // 1024 * 768 >> 14 = 48 pixels.
        limit = (limit * zoom) >> 14;
    }
    // Fetches a wall's two end points in the space the pointer is measured in. The side view reads
    // sideViewWallScreen, which is not computed here, so the pick is only as current as those
    // stored points.
    auto ends = [](int w, int p2, int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2) {
        if (sideView) {
            x1 = sideViewWallScreen[w][0], y1 = sideViewWallScreen[w][1];
            x2 = sideViewWallScreen[p2][0], y2 = sideViewWallScreen[p2][1];
        } else {
            x1 = walls[w].x, y1 = walls[w].y, x2 = walls[p2].x, y2 = walls[p2].y;
        }
    };
    int32_t result = -1;
    for (int w = 0; w < numwalls; w++) {
        if (!sideView && wallGreyed(w)) continue;
        const int p2 = wallPoint2(w);
        if (p2 < 0) continue;
        int64_t x1, y1, x2, y2;
        ends(w, p2, x1, y1, x2, y2);
        const int64_t dx = x2 - x1, dy = y2 - y1;
        // t / lengthSquared is how far along the wall the pointer projects: 0 at the first point,
        // 1 at the second.
        const int64_t t = (px - x1) * dx + (py - y1) * dy, lengthSquared = dx * dx + dy * dy;
        int64_t nx = x1, ny = y1;
        // The t > 0 test also covers a wall of no length, where both values are 0: it falls
        // through to its first point and the division below is never reached.
        if (t >= lengthSquared && t > 0) {
            nx = x2;
            ny = y2;
        } else if (t > 0) {
            // The fraction is kept in 30-bit fixed point with 15 bits of precision. For a wall
            // from (0, 0) to (1000, 0) and the pointer at (250, 40), t is 250000 and the quotient
            // 8192, so nx comes to 250, ny to 0 and the distance to 40.
            const int64_t k = ((t * 32768) / lengthSquared) << 15;
            nx = x1 + ((dx * k) >> 30);
            ny = y1 + ((dy * k) >> 30);
        }
        const int64_t d = std::llabs(nx - px) + std::llabs(ny - py);
        if (d <= limit) {
            result = w;
            limit = d;
        }
    }
    if (result < 0) return -1;
    const int next = walls[result].nextwall;
    if (!wallInMap(next)) return result;
    const int p2 = wallPoint2(result), nextP2 = wallPoint2(next);
    if (!sideView && wallGreyed(next)) return result;
    // In the side view each wall lies at its own sector's floor height, so a pair may be drawn as
    // two separate lines. Only when both coincide on the screen, end for end, does the side test
    // mean anything; otherwise the nearer line already decided.
    if (sideView && (p2 < 0 || nextP2 < 0 || sideViewWallScreen[next][0] != sideViewWallScreen[p2][0] ||
                     sideViewWallScreen[next][1] != sideViewWallScreen[p2][1] ||
                     sideViewWallScreen[nextP2][0] != sideViewWallScreen[result][0] ||
                     sideViewWallScreen[nextP2][1] != sideViewWallScreen[result][1]))
        return result;
    if (p2 < 0) return result;
    int64_t x1, y1, x2, y2;
    // For a wall from (0, 0) to (10, 0), a pointer at (5, 5) gives 5 * 0 + (-10) * 5 = -50 and
    // keeps result, while (5, -5) gives 50 and takes next. A pointer exactly on the line gives 0
    // and takes next as well.
    ends(result, p2, x1, y1, x2, y2);
    // Which side of the pair's line the pointer is on: each wall of a pair faces its own sector.
    return (px - x1) * (y2 - y1) + (x1 - x2) * (py - y1) < 0 ? result : next;
}

void editor_projectToScreen2D(int32_t x, int32_t y, int32_t z, int32_t* sx, int32_t* sy) {
    const ScreenPoint p = screenOf(x, y, z, zoom);
    *sx = clamp32(p.x);
    *sy = clamp32(p.y);
}

void editor_mapToScreen(int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    editor_projectToScreen2D(x, y, editorPos.z, sx, sy);
}

// The side view reuses the flat test: the sector is copied to the scratch slots with its wall
// points replaced by their screen positions, and sectorContainsPoint is run on the copy with the
// screen point.
int32_t editor_pointInSector2D(int32_t sx, int32_t sy, int32_t zoomLevel, int32_t mx, int32_t my,
                               int32_t sector) {
    if (!sideView) return sectorContainsPoint(mx, my, sector);
    if (!sectorInMap(sector)) return -1;
    const WallRange range = sectorWalls(sector);
    const int count = range.end - range.first;
    if (sectors[sector].wallnum > VIEW2D_SIDE_TEST_MAX_WALLS || count <= 0) return -1;
    ::sector& copy = sectors[VIEW2D_SCRATCH_SECTOR];
    copy = sectors[sector];
    copy.wallptr = int16_t(VIEW2D_SCRATCH_WALL);
    copy.wallnum = int16_t(count);
    for (int i = 0; i < count; i++) {
        const int w = range.first + i;
        wall& c = walls[VIEW2D_SCRATCH_WALL + i];
        c = walls[w];
        const int p2 = walls[w].point2;
        // Links are rebased onto the scratch walls: with first wall 100, a point2 of 103 becomes
        // 16387. A link that leaves the sector's range is tied to its own wall, so the copy never
        // refers to a real wall.
        c.point2 = int16_t(p2 >= range.first && p2 < range.end ? VIEW2D_SCRATCH_WALL + (p2 - range.first)
                                                               : VIEW2D_SCRATCH_WALL + i);
        const ScreenPoint p = wallScreenOf(w, sector, zoomLevel);
        c.x = clamp32(p.x);
        c.y = clamp32(p.y);
    }
    // The scratch slots lie past the map's own: the test sees them only while the counts reach them.
    const int16_t savedSectors = numsectors, savedWalls = numwalls;
    numsectors = int16_t(VIEW2D_SCRATCH_SECTOR + 1);
    numwalls = int16_t(VIEW2D_SCRATCH_WALL + count);
    const int result = sectorContainsPoint(sx, sy, VIEW2D_SCRATCH_SECTOR);
    // The counts go back straight after the test, because the picking loops run up to them and
    // would otherwise take the scratch slots for map walls.
    numsectors = savedSectors;
    numwalls = savedWalls;
    return result;
}

// An even-odd scanline fill: for each row, the crossings with the sector's walls are collected and
// sorted, and the spans between alternate pairs are drawn. Inner loops of walls thus become holes
// without special handling.
void editor_fillSector2D(int32_t sector, int32_t colour, int32_t translucent) {
    if (!sectorInMap(sector)) return;
    // The pulse lowers the palette index by 0 to 8 steps from 2D colour 14.
    if (colour == -1) colour = uint8_t(ec(14) - std::abs(sinOf((timer_tickCount & 127) * 16) >> 10) / 2);
    const WallRange range = sectorWalls(sector);
    if (range.end <= range.first) return;

    // The screen rows the sector's points reach.
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (int w = range.first; w < range.end; w++) {
        const ScreenPoint p =
            sideView ? wallScreenOf(w, sector, zoom) : screenOf(walls[w].x, walls[w].y, 0, zoom);
        // The side view's points are stored because the row loop works on them directly, while the
        // flat view works on map coordinates.
        if (sideView) {
            scratch.wallScreen[w][0] = clamp32(p.x);
            scratch.wallScreen[w][1] = clamp32(p.y);
        }
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const int rowsShown = osd_getRowsShown();
    // Console rows are counted as 8 pixels each plus 8 more: with 10 rows shown the fill starts at
    // row 88 at the earliest.
    const int64_t belowConsole = rowsShown > 0 ? rowsShown * 8 + 8 : 0;
    top = std::max(top, belowConsole);
    if (sectors[sector].floorz > selSectorMinFloorZ) top++;
    bottom = std::min<int64_t>(bottom, ydim2d - 1);
    // Translucency travels as the sign of the colour, so index 0 cannot carry it.
    const int32_t drawColour = translucent ? -colour : colour;
    const int64_t z = zoom > 0 ? zoom : 1;

    sdlayer_lockFrame();
    for (int64_t row = top; row <= bottom; row++) {
        int count = 0, droppedLeft = 0;
        // In the flat view the row is turned back into a map y instead of projecting each wall. At
        // zoom 768, three rows below the centre is 3 * 16384 / 768 = 64 units below editorPos.y.
        const int64_t mapY = sideView ? row : (row - view2dCenterY) * 16384 / z + editorPos.y;
        for (int w = range.first; w < range.end && count < FILL_CROSSINGS_MAX; w++) {
            const int p2 = wallPoint2(w);
            if (p2 < 0) continue;
            int64_t x1, y1, x2, y2;
            if (sideView) {
                x1 = scratch.wallScreen[w][0], y1 = scratch.wallScreen[w][1];
                x2 = scratch.wallScreen[p2][0], y2 = scratch.wallScreen[p2][1];
            } else {
                x1 = walls[w].x, y1 = walls[w].y, x2 = walls[p2].x, y2 = walls[p2].y;
            }
            if (y1 > y2) {
                std::swap(x1, x2);
                std::swap(y1, y2);
            }
            // The range is half open so that a point shared by two walls counts once: of walls
            // spanning 0..10 and 10..20, only the second crosses at 10. Horizontal walls never
            // cross, which also keeps the divisor below from being 0.
            if (!(y1 <= mapY && mapY < y2)) continue;
            int64_t x = x1 + divideS64Table((mapY - y1) * (x2 - x1), y2 - y1);
            if (!sideView) x = view2dCenterX + (((x - editorPos.x) * zoom) >> 14);
            if (x < 0) {
                droppedLeft++;
                continue;
            }
            scratch.crossings[count++] = clamp32(x);
        }
        // Crossings arrive in wall order, but pairing them into spans needs them from left to
        // right.
        std::sort(scratch.crossings, scratch.crossings + count);
        // Crossings left of the screen still count: an odd number of them means the row starts inside.
        int64_t spanStart = -1;
        // A row that starts inside keeps spanStart at -1, so its first span begins at column 0.
        bool inside = droppedLeft & 1;
        for (int i = 0; i < count; i++) {
            if (!inside) {
                spanStart = scratch.crossings[i];
                // The list is sorted, so nothing after this crossing can be visible either.
                if (spanStart > xdim) break;
                inside = true;
                continue;
            }
            inside = false;
            // Both boundary columns are left out: crossings at 10 and 20 fill 11 to 19, and
            // crossings at 10 and 11 fill nothing.
            const int64_t from = spanStart + 1, to = std::min<int64_t>(scratch.crossings[i] - 1, xdim);
            if (from <= to) drawline16(int32_t(from), int32_t(row), int32_t(to), int32_t(row), drawColour);
        }
    }
    sdlayer_unlockFrame();
}

// Only an 8-bit frame buffer is recoloured; at other depths the frame is presented unchanged.
void editor_fadeFrame2D(int32_t keep) {
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8) {
        const uint8_t dim = uint8_t(whiteColorIndex - 25);
        const int rows = std::max(0, ydim - STATUS_ROWS);
        for (int y = 0; y < rows; y++) {
            uint8_t* p = frameBuffer + int64_t(y) * frameBytesPerLine;
            for (int x = 0; x < xdim; x++) {
                const uint8_t c = p[x];
                // When keep has only two meaningful bytes, the third is 0 and keeps index 0, which
                // the fade leaves alone anyway.
                const bool kept =
                    keep < 256 ? c == uint8_t(keep)
                               : c == uint8_t(keep) || c == uint8_t(keep >> 8) || c == uint8_t(keep >> 16);
                if (kept) continue;
                // Pixels already at the dim index drop to 0, so fading the same frame twice would
                // blacken what the first pass dimmed.
                if (c == dim)
                    p[x] = 0;
                else if (c != 0)
                    p[x] = dim;
            }
        }
    }
    sdlayer_unlockFrame();
    videoShowFrame(1);
}

void drawlabel(const char* text, int32_t fg, int32_t bg, int32_t border, int32_t x, int32_t y, int32_t z) {
    if (!text) return;
    const ScreenPoint p = screenOf(x, y, z, zoom);
    const int64_t n = std::strlen(text);
    // The small font is 4 pixels wide, so half the text is 2 * n: ten characters start 20 pixels
    // left of the point.
    const int64_t x0 = p.x - 2 * n, py = p.y;
    // The tolerated overhang grows with zoom and length: ten characters at zoom 768 give 768 * 42
    // >> 8 = 126 pixels.
    const int64_t margin = (int64_t(zoom) * (4 * n + 2)) >> 8;
    if (x0 <= -margin || x0 + 4 * n + 2 >= xdim + margin || py - 4 <= -margin || py + 3 >= ydim2d + margin)
        return;
    const int32_t X = clamp32(x0), Y = clamp32(py), R = clamp32(x0 + 4 * n);
    printext16(X, Y - 4, fg, int16_t(bg), text, PRINTEXT16_SMALL);
    // The four border lines stop short of meeting each other, which leaves the box's outermost
    // corner pixels open.
    drawline16(X - 2, Y - 6, R, Y - 6, border);
    drawline16(X - 2, Y + 4, R, Y + 4, border);
    drawline16(X - 3, Y - 5, X - 3, Y + 3, border);
    drawline16(R + 1, Y - 5, R + 1, Y + 3, border);
    // Background lines fill the rim between the text and the border.
    drawline16(X - 1, Y - 5, R - 1, Y - 5, bg);
    drawline16(X - 1, Y + 3, R - 1, Y + 3, bg);
    drawline16(X - 2, Y - 4, X - 2, Y + 2, bg);
    drawline16(R, Y - 4, R, Y + 2, bg);
    drawline16(R - 1, Y - 4, R - 1, Y + 3, bg);
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8) {
        // One border pixel just inside each open corner joins the sides and rounds the box. These
        // go straight into the frame buffer, so each needs its own bounds test.
        const int32_t corners[4][2] = {{X - 2, Y - 5}, {R, Y - 5}, {X - 2, Y + 3}, {R, Y + 3}};
        for (const auto& c : corners)
            if (c[0] >= 0 && c[0] < xdim && c[1] >= 0 && c[1] < ydim2d && c[1] < ydim)
                frameBuffer[int64_t(c[1]) * frameBytesPerLine + c[0]] = uint8_t(border);
    }
    sdlayer_unlockFrame();
}

void editor_drawLine2D(const int32_t from[3], const int32_t to[3], int32_t colour, uint32_t pattern) {
    const ScreenPoint a = screenOf(from[0], from[1], from[2], zoom), b = screenOf(to[0], to[1], to[2], zoom);
    // The pattern is a global shared by the line drawing, so it is put back to keep later lines
    // from being dashed.
    const uint32_t saved = draw2d_linePattern;
    draw2d_linePattern = pattern;
    drawline16(clamp32(a.x), clamp32(a.y), clamp32(b.x), clamp32(b.y), colour);
    draw2d_linePattern = saved;
}

void editor_drawSpriteCaption(int32_t spriteNumber) {
    if (spriteNumber < 0 || spriteNumber >= MAXSPRITES) return;
    // The hook is optional; without one no sprite has a caption.
    const char* text = gameHooks.spriteText2D ? gameHooks.spriteText2D(spriteNumber) : nullptr;
    if (!text || !text[0]) return;
    const sprite& spr = sprites[spriteNumber];
    const bool blocking = spr.cstat & 1;
    int tileColour = 0;
    if (spr.picnum >= 0 && spr.picnum < MAXTILES)
        tileColour = blocking ? tileSpriteColor[spr.picnum].blocking : tileSpriteColor[spr.picnum].normal;
    // A tile colour of 0 means the tile sets none, and the sprite's general 2D colour is used.
    const uint8_t d = tileColour ? ec(tileColour) : draw2d_spriteColor(spriteNumber);
    const int32_t p = pulse();
    uint8_t background, border;
    // The first matching case wins: highlighted, then under the pointer, then without a sector,
    // then plain.
    if (highlightBit(selSprites, spriteNumber)) {
        border = ec(14);
        background = uint8_t(ec(14) - p / 2);
    } else if (pointHighlight == (spriteNumber | VIEW2D_SPRITE_BIT)) {
        // Tile colours 8 to 15 pulse down by up to 8 indices; the others, including none, pulse up
        // by up to 4.
        const uint8_t g = tileColour < 8 || tileColour > 15 ? uint8_t(d + p / 4) : uint8_t(d - p / 2);
        background = g;
        border = blocking ? ec(5) : std::min(g, d);
    } else if (spr.sectnum < 0) {
        background = border = ec(4);
    } else {
        background = d;
        border = blocking ? ec(5) : d;
    }
    drawlabel(text, ec(0), background, border, spr.x, spr.y, spr.z);
}
