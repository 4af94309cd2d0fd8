/*
 * Draws the editor's overhead map, flat or tilted into a side view, and its grid. Map coordinates
 * pass through screenOf to pixels, and in the side view the caller then shifts the row by the
 * point's height. draw2d_map drives a redraw: it derives the side-view values, marks the grey
 * walls in the shared `order`, then either draws at once (flat) or fills `order` with items and
 * depths, sorts them and paints from the largest depth down. Highlights and pointed-at items come
 * from the editor through editorViewCalls; while its table is empty, defaults apply.
 */
#include "engine/draw2d/overhead2d.h"

#include "engine/art/defs_tiles.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/draw2d/draw2d.h"
#include "engine/video/videomode.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Holds a tile's palette index before the sprite's palookup is applied, so sprites sharing a tile
// share the entry whatever their pal. 0 means not worked out, so a tile whose result is 0 goes
// through the histogram again on the next call.
uint8_t draw2d_tileColorCache[MAXTILES];
// Screen column and row of each wall's first point, written by draw2d_wall only while sideView is
// on. A wall not drawn in the latest side view keeps its earlier values.
int32_t sideViewWallScreen[MAXWALLS][2];

namespace {

// Side-view ordering: the items of one draw2d_map and their depths.
struct SideViewOrder {
    // A value below MAXWALLS is a wall; a sprite s is stored as s + MAXWALLS. These numbers fit
    // int16_t only while MAXWALLS + MAXSPRITES does not exceed 32768.
    int16_t items[MAXWALLS + MAXSPRITES];
    int32_t count;
    // Both depth arrays are indexed by wall or sprite number, not by position in items. Entries
    // are set when an item is listed, so those of unlisted items may be left over from an earlier
    // redraw.
    int64_t wallDepth[MAXWALLS];
    int64_t spriteDepth[MAXSPRITES];
    // One bit per wall, lowest bit first; draw2d_map rebuilds it before it draws any wall.
    uint8_t greyWalls[MAXWALLS / 8];
};
SideViewOrder order;

// Puts these arrays back to the zeroed state they have at program start.
void overheadReset() {
    std::memset(draw2d_tileColorCache, 0, sizeof draw2d_tileColorCache);
    std::memset(sideViewWallScreen, 0, sizeof sideViewWallScreen);
    std::memset(&order, 0, sizeof order);
}
const TestResetHook resetHook(overheadReset);

struct Point {
    int32_t x, y;
};

int32_t sinOf(int32_t a) {
    return sineTable[a & 2047];
}
int32_t cosOf(int32_t a) {
    return sineTable[(a + 512) & 2047];
}
uint8_t ec(int n) {
    return editorColorIndex[n & 255];
}
// Bounds instead of wrapping: the difference of two far apart map coordinates can exceed 32 bits,
// and a wrapped one would land on the opposite side of the screen.
int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// ---- what the editor owns (while its table is empty: a grid extent of 131072, no height ticks, nothing
// highlighted or pointed at) ----
int32_t gridExtent() {
    return editorViewCalls.gridExtent ? editorViewCalls.gridExtent() : 131072;
}
int32_t heightIndicators() {
    return editorViewCalls.heightIndicators ? editorViewCalls.heightIndicators() : 0;
}
// Bit i sits in byte i / 8, lowest bit first: i = 10 is bit 2 of byte 1. A null array or a
// negative i reads as false, but there is no upper bound here, so callers check the array's size
// first.
bool bitOf(const uint8_t* bits, int i) {
    return bits && i >= 0 && (bits[i >> 3] & (1 << (i & 7)));
}
bool wallHighlighted(int w) {
    return editorViewCalls.highlightedWalls && w >= 0 && w < MAXWALLS &&
           bitOf(editorViewCalls.highlightedWalls(), w);
}
bool spriteHighlighted(int s) {
    return editorViewCalls.highlightedSprites && s >= 0 && s < MAXSPRITES &&
           bitOf(editorViewCalls.highlightedSprites(), s);
}
int highlightCount() {
    return editorViewCalls.highlightCount ? editorViewCalls.highlightCount() : -1;
}
// Below MAXWALLS the result is a wall, whose first point is meant; from MAXWALLS up it is a sprite
// number plus MAXWALLS. draw2d_wall and draw2d_sprite each test for their own range.
int pointHighlight() {
    return editorViewCalls.pointHighlight ? editorViewCalls.pointHighlight() : -1;
}
int lineHighlight() {
    return editorViewCalls.lineHighlight ? editorViewCalls.lineHighlight() : -1;
}
int circleWall() {
    return editorViewCalls.circleWall ? editorViewCalls.circleWall() : -1;
}

// The pulse of highlighted items: 0..16 over 128 ticks.
int32_t pulse() {
    // The index covers one whole sine period in 128 ticks and abs folds its negative half up, so
    // the value swells and fades twice in that time.
    return std::abs(sinOf((timer_tickCount & 127) * 16) >> 10);
}

// Gives the point's place for a height equal to the viewer's. In the side view callers must still
// add draw2d_sideHeightToScreen of the height difference to y.
Point screenOf(int32_t mx, int32_t my, int32_t x, int32_t y, int32_t zoom) {
    int32_t sx = 0, sy = 0;
    draw2d_projectPoint(&sx, &sy, clamp32(int64_t(mx) - x), clamp32(int64_t(my) - y), zoom);
    return {clamp32(int64_t(view2dCenterX) + sx), clamp32(int64_t(view2dCenterY) + sy)};
}

int32_t floorHeightAt(int sector, int32_t px, int32_t py) {
    return sectorInMap(sector) ? getflorzofslope(sector, px, py) : 0;
}

// The wall's sector (-1 when it has none).
int wallSector(int w) {
    return sectorofwall(w);
}

void line(Point a, Point b, int32_t colour) {
    drawline16(a.x, a.y, b.x, b.y, colour);
}
void lineOffset(Point a, Point b, int32_t dx, int32_t dy, int32_t colour) {
    drawline16(a.x + dx, a.y + dy, b.x + dx, b.y + dy, colour);
}

// ---- the grid ----

void flatGrid(int32_t posx, int32_t posy, int32_t zoom, int32_t step, int32_t colour) {
    // 64 bits wide so that the products with zoom below do not overflow.
    const int64_t E = gridExtent();
    // The extent's left and right edges in pixels. With an extent of 131072, posx 0 and zoom 768,
    // the left edge is 131072 * 768 >> 14 = 6144 pixels left of the centre.
    const int32_t left = clamp32(view2dCenterX - (((E + posx) * zoom) >> 14));
    const int32_t right = clamp32(view2dCenterX + (((E - posx) * zoom) >> 14));
    int32_t lastRow = INT32_MIN;
    for (int64_t k = 0; - E + k * step <= E; k++) {
        const int64_t row = view2dCenterY - (((E + posy - k * step) * zoom) >> 14);
        // Rows never decrease as k grows, so comparing with the last one drawn is enough to skip
        // repeats. At step 8 and zoom 256 a step is 1/8 pixel, and eight grid lines share a row.
        if (row < 0 || row > ydim2d - 1 || row == lastRow) continue;
        drawline16(left, int32_t(row), right, int32_t(row), colour);
        lastRow = int32_t(row);
    }
    const int64_t firstUnclamped = view2dCenterY - (((E + posy) * zoom) >> 14);
    const int64_t first = std::max<int64_t>(firstUnclamped, 0);
    const int64_t last = std::min<int64_t>(view2dCenterY + (((E - posy) * zoom) >> 14), ydim2d - 1);
    // The extent lies wholly above or below the drawing area, so no column line can show.
    if (first >= ydim2d || last < 0 || firstUnclamped > last) return;
    int64_t lastColumn = INT64_MIN;
    for (int64_t k = 0; - E + k * step <= E; k++) {
        const int64_t column = view2dCenterX - (((E + posx - k * step) * zoom) >> 14);
        // Columns grow with k, so the first one past the right edge ends the search.
        if (column >= xdim) break;
        if (column < 0 || column == lastColumn) continue;
        drawline16(int32_t(column), int32_t(first), int32_t(column), int32_t(last), colour);
        lastColumn = column;
    }
}

void sideGrid(int32_t posx, int32_t posy, int32_t posz, int16_t sector, int32_t zoom, int level,
              int32_t colour) {
    // Coarsens the grid until neighbouring lines are at least one screen row apart after the tilt,
    // stopping at level 2. With zoom 64 and a sine of 16384, level 8 drops to 3: 64 * 256 >> 14 is
    // 1, while level 4 still gives 0.
    while (level > 2 && ((((int64_t(zoom) * (2048 >> level)) >> 14) * sideViewSin) >> 14) == 0)
        level--;
    const int32_t E = gridExtent(), step = 2048 >> level;
    // The whole grid is drawn flat at the height the given sector's floor has under the viewer.
    const int32_t lift = draw2d_sideHeightToScreen(floorHeightAt(sector, posx, posy) - posz, zoom);
    // Rounds to the nearest multiple of step. The double remainder makes it work for negative
    // values too: with step 256, -300 becomes t = -172, whose remainder is 84, giving -256.
    auto snap = [&](int32_t v) {
        const int64_t t = int64_t(v) + step / 2;
        return int32_t(t - (((t % step) + step) % step));
    };
    const int32_t x0 = snap(posx), y0 = snap(posy);
    auto draw = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        Point a = screenOf(ax, ay, posx, posy, zoom), b = screenOf(bx, by, posx, posy, zoom);
        return drawline16(a.x, a.y + lift, b.x, b.y + lift, colour) != 0;
    };
    // Lines are drawn outwards from the viewer in both directions. drawline16 returns 0 for a line
    // wholly outside the drawing area, and that ends the direction; without it the loop would run
    // on to the extent's edge.
    for (int dir : {1, -1})
        for (int64_t yy = y0; yy >= -E && yy <= E; yy += dir * step)
            if (!draw(-E, int32_t(yy), E, int32_t(yy))) break;
    for (int dir : {1, -1})
        for (int64_t xx = x0; xx >= -E && xx <= E; xx += dir * step)
            if (!draw(int32_t(xx), -E, int32_t(xx), E)) break;
}

// ---- walls ----

bool wallGrey(int w) {
    return w >= 0 && w < MAXWALLS && (order.greyWalls[w >> 3] & (1 << (w & 7)));
}

// The z part is divided by 16 first because heights are in units 16 times finer than x and y.
int64_t depthOf(int64_t x, int64_t y, int64_t z) {
    return x * sideViewDepth[0] + y * sideViewDepth[1] + (z >> 4) * sideViewDepth[2];
}

void drawItem(int16_t item, int32_t x, int32_t y, int32_t z, int32_t zoom) {
    if (item >= 0 && item < MAXWALLS)
        draw2d_wall(item, x, y, z, zoom, wallGrey(item) ? 1 : 0);
    else
        draw2d_sprite(item - MAXWALLS, x, y, z, zoom);
}

} // namespace

void draw2d_grid(int32_t x, int32_t y, int32_t z, int16_t sector, int32_t zoom, int16_t gridLevel) {
    // Levels past 11 would make the step 0; the editor uses 1..8 (steps 1024 down to 8).
    if (gridLevel <= 0 || gridLevel > 11) return;
    // The lock is held around the whole batch of lines, so every path from here on has to reach
    // the unlock.
    sdlayer_lockFrame();
    if (sideView)
        sideGrid(x, y, z, sector, zoom, gridLevel, ec(25));
    else
        flatGrid(x, y, zoom, 2048 >> gridLevel, ec(25));
    sdlayer_unlockFrame();
}

void draw2d_wall(int32_t w, int32_t x, int32_t y, int32_t z, int32_t zoom, int32_t mode) {
    if (!wallInMap(w)) return;
    const int p2 = wallPoint2(w);
    if (p2 < 0) return;
    const wall& wl = walls[w];
    const wall& w2 = walls[p2];
    const int32_t P = pulse();
    const int lineHl = lineHighlight();
    const int next = wl.nextwall;
    const bool twoSided = wallInMap(next);
    // A two-sided line is two walls, so pointing at either side makes both pulse.
    const bool isLineHl = lineHl >= 0 && (w == lineHl || (wallInMap(lineHl) && walls[lineHl].nextwall == w));
    sdlayer_lockFrame();

    int32_t colour;
    if (mode & 1)
        colour = ec(8);
    else if (!twoSided)
        colour = uint8_t(ec(15) - (w == lineHl ? P : 0));
    else {
        const bool blocking = wl.cstat & 1;
        // Sides that disagree on the blocking bit get their own colour; otherwise it tells
        // blocking from open.
        colour = blocking != bool(walls[next].cstat & 1) ? ec(2) : blocking ? ec(5) : ec(4);
        if (isLineHl) colour = uint8_t(colour + (P >> 2));
    }
    const int64_t dx = int64_t(wl.x) - w2.x, dy = int64_t(wl.y) - w2.y;
    // From here on each matching test replaces the colour chosen above: first an overlong wall
    // (about 46341 units or more), then one with both ends highlighted, then the circle wall. The
    // casts to uint8_t keep a pulsed colour in 0..255, since drawline16 would take a negative one
    // as translucent.
    if (dx * dx + dy * dy >= (int64_t(1) << 31))
        colour = uint8_t(ec(9) - (isLineHl ? (P >> 3) : 0));
    else if (wallHighlighted(w) && wallHighlighted(p2))
        colour = uint8_t(ec(14) - (P >> 1));
    else if (circleWall() >= 0 && (circleWall() == w || circleWall() == next))
        colour = ec(14);

    Point s1 = screenOf(wl.x, wl.y, x, y, zoom), s2 = screenOf(w2.x, w2.y, x, y, zoom);
    const int sector = wallSector(w);
    const int32_t ownFloor1 = floorHeightAt(sector, wl.x, wl.y);
    const int neighbour = twoSided ? wl.nextsector : -1;
    if (sideView) {
        s1.y += draw2d_sideHeightToScreen(ownFloor1 - z, zoom);
        s2.y += draw2d_sideHeightToScreen(floorHeightAt(sector, w2.x, w2.y) - z, zoom);
        if (twoSided && sectorInMap(neighbour)) {
            // s1.y already stands at this wall's own floor, so only the difference to the
            // neighbour's floor is added. The upright line then shows the step between the two
            // floors.
            const int32_t other =
                s1.y + draw2d_sideHeightToScreen(floorHeightAt(neighbour, wl.x, wl.y) - ownFloor1, zoom);
            drawline16(s1.x, s1.y, s1.x, other, colour);
        }
        // A wall continued in the sector above gets an upright dashed link to that sector's floor.
        const int upper = yaxGetNextWall(w, 0);
        if (wallInMap(upper)) {
            const int upperSector = wallSector(upper);
            const Point top = {
                s1.x,
                s1.y + draw2d_sideHeightToScreen(
                           floorHeightAt(upperSector, walls[upper].x, walls[upper].y) - ownFloor1, zoom)};
            const uint32_t saved = draw2d_linePattern;
            // One pixel in four is drawn. The previous pattern must come back before the wall's
            // own line below.
            draw2d_linePattern = 0x11111111u;
            line(s1, top, colour);
            draw2d_linePattern = saved;
        }
        sideViewWallScreen[w][0] = s1.x;
        sideViewWallScreen[w][1] = s1.y;
    }
    if (wl.cstat & 0x40) { // one-way: two lines beside the wall
        // The copies are moved across the line's shorter axis; moved along the longer one they
        // would mostly cover the line itself.
        if (std::abs(int64_t(s2.y) - s1.y) > std::abs(int64_t(s2.x) - s1.x)) {
            lineOffset(s1, s2, 1, 0, colour);
            lineOffset(s1, s2, -1, 0, colour);
        } else {
            lineOffset(s1, s2, 0, 1, colour);
            lineOffset(s1, s2, 0, -1, colour);
        }
    }
    line(s1, s2, colour);

    const int32_t indicators = heightIndicators();
    if (!sideView && indicators != 0 && sectorInMap(sector)) {
        // -1 means no tick. Setting 1 marks only two-sided walls whose floorz values differ;
        // setting 2 also marks level and one-sided walls.
        int32_t t = -1;
        const int b = getangle(s1.x - s2.x, s1.y - s2.y);
        if (!twoSided) {
            if (indicators == 2) t = b + 1536;
        } else if (sectorInMap(neighbour)) {
            const int32_t own = sectors[sector].floorz, other = sectors[neighbour].floorz;
            // The tick stands at right angles to the wall (512 of 2048 is a quarter turn), and its
            // side tells which floorz is larger.
            if (own != other || indicators == 2) t = other >= own ? b + 512 : b + 1536;
        }
        if (t >= 0) {
            const int64_t length = std::min(zoom, 4096);
            const Point mid = screenOf(int32_t((int64_t(wl.x) + w2.x) / 2),
                                       int32_t((int64_t(wl.y) + w2.y) / 2), x, y, zoom);
            // The length grows with zoom up to 4096, where it is about 12 pixels: 16384 * 4096 >>
            // 11 = 32768, divided by 2560.
            const int32_t tx = int32_t(((cosOf(t) * length) >> 11) / 2560);
            const int32_t ty = int32_t(((sinOf(t) * length) >> 11) / 2560);
            drawline16(mid.x, mid.y, mid.x + tx, mid.y + ty, colour);
        }
    }

    const bool highlighted = wallHighlighted(w);
    // The point needs two pixels of room on each side, enough for the usual radius of 2.
    if ((zoom >= 256 || highlighted) && s1.x >= 2 && s1.x <= xdim - 3 && s1.y >= 2 && s1.y <= ydim2d - 3) {
        int32_t circle = ec(15), radius = 2;
        const int pointHl = pointHighlight();
        // Walls of neighbouring sectors start at the same corner, so points are compared by
        // coordinates and the marker pulses whichever of those walls is drawn last.
        const bool pointed =
            pointHl == w || (wallInMap(pointHl) && walls[pointHl].x == wl.x && walls[pointHl].y == wl.y);
        if (pointed) {
            circle = uint8_t(ec(15) - (P >> 1));
            if (timer_tickCount & 16) radius = 3;
        }
        if (highlighted) circle = uint8_t(ec(14) - (P >> 1));
        // In the side view the floor comparison overrides the pulse colours set above. When the
        // own floorz is the larger one, the colour stays as it was.
        if (sideView && twoSided && sectorInMap(neighbour)) {
            const int32_t other = floorHeightAt(neighbour, wl.x, wl.y);
            if (ownFloor1 < other)
                circle = ec(7);
            else if (ownFloor1 == other)
                circle = ec(4);
        }
        drawcircle16(s1.x, s1.y, radius, 16384, circle);
    }
    sdlayer_unlockFrame();
}

// Picks one colour to stand for the sprite's tile: its most frequent index, moved to the brightest
// end of its ramp and four steps back, then mapped through the sprite's palookup. Returns ec(3),
// without caching, when the sprite or tile number is out of range or the tile has no pixels.
uint8_t draw2d_spriteColor(int32_t s) {
    if (s < 0 || s >= MAXSPRITES) return ec(3);
    const sprite& spr = sprites[s];
    const int tile = spr.picnum;
    if (tile < 0 || tile >= MAXTILES) return ec(3);
    const uint8_t* table = palookup[spr.pal] ? palookup[spr.pal] : palookup[0];
    auto through = [&](uint8_t index) -> uint8_t {
        if (!table) return index;
        const uint8_t c = table[index];
        // A result within four indices of black is replaced by palette 0's mapping of the same
        // colour.
        if (std::abs(int(c) - int(blackColorIndex)) <= 4 && palookup[0]) return palookup[0][index];
        return c;
    };
    if (draw2d_tileColorCache[tile]) return through(draw2d_tileColorCache[tile]);
    const uint8_t* pixels = tilePixels[tile];
    if (!pixels && tiles_loadTile(tile)) pixels = tilePixels[tile];
    const int64_t count =
        int64_t(std::max<int16_t>(tileSize[tile].x, 0)) * std::max<int16_t>(tileSize[tile].y, 0);
    if (!pixels || count <= 0) return ec(3);
    int32_t histogram[256] = {};
    for (int64_t i = 0; i < count; i++)
        histogram[pixels[i]]++;
    // Ties go to the lower index, and indices 240 to 255 are never chosen.
    int d = 0;
    for (int i = 1; i < 240; i++)
        if (histogram[i] > histogram[d]) d = i;
    const uint8_t* rgba = palette_currentRgba();
    auto brightness = [&](int i) { return rgba ? rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2] : 0; };
    int index;
    // Which way a ramp gets brighter depends on whether white or black has the higher index. Here
    // the walk goes upwards while the next index is brighter: a peak at 20 gives 16, and one below
    // 5 gives 0. Without a current palette every brightness is 0 and the walk does not move.
    if (whiteColorIndex > blackColorIndex) {
        int top = d;
        while (top < 240 && brightness(top + 1) > brightness(top))
            top++;
        index = top >= 5 ? std::min(top, 243) - 4 : 0;
    } else {
        int f = d;
        while (f > 0 && brightness(f - 1) > brightness(f))
            f--;
        index = f >= -3 ? std::min(f, 235) + 4 : 0;
    }
    draw2d_tileColorCache[tile] = uint8_t(index);
    return through(uint8_t(index));
}

void draw2d_sprite(int32_t s, int32_t x, int32_t y, int32_t z, int32_t zoom) {
    if (s < 0 || s >= MAXSPRITES) return;
    const sprite& spr = sprites[s];
    const int32_t P = pulse();
    const int32_t a = spr.ang + (sideView ? sideViewAngle : 0);
    Point S = screenOf(spr.x, spr.y, x, y, zoom);
    if (sideView) S.y += draw2d_sideHeightToScreen(spr.z - z, zoom);

    const bool blocking = spr.cstat & 1;
    const int tile = spr.picnum >= 0 && spr.picnum < MAXTILES ? spr.picnum : 0;
    // A non-zero entry for the tile, kept separately for blocking and other sprites, wins over the
    // colour taken from its pixels. A sprite without a sector ignores both.
    const int entry = blocking ? tileSpriteColor[tile].blocking : tileSpriteColor[tile].normal;
    int32_t colour;
    if (spr.sectnum < 0)
        colour = ec(4);
    else if (entry != 0)
        colour = ec(entry);
    else if (blocking)
        colour = ec(5);
    else
        colour = draw2d_spriteColor(s);
    const int pointHl = pointHighlight();
    const int pointed = pointHl - MAXWALLS;
    // In the flat view sprites stacked on one spot cannot be told apart, so they pulse together;
    // in the side view only the pointed one does.
    const bool isPointed = pointed == s || (!sideView && pointed >= 0 && pointed < MAXSPRITES &&
                                            sprites[pointed].x == spr.x && sprites[pointed].y == spr.y);
    if (isPointed)
        colour = uint8_t(colour + ((entry >= 8 && entry <= 15) ? -(P >> 1) : (P >> 2)));
    else if (spriteHighlighted(s))
        colour = uint8_t(ec(14) - (P >> 1));

    // Sprites just off screen are kept because their lines may reach in; at zoom 768 the margin is
    // 24 pixels. The return comes before the lock, so locks and unlocks stay paired.
    const int64_t margin = zoom >> 5;
    if (S.x < -margin || S.x > xdim - 1 + margin || S.y < -margin || S.y > ydim2d - 1 + margin) return;
    sdlayer_lockFrame();
    // The radius is clipdist times four in map units: at zoom 1024 a clipdist of 64 gives 16
    // pixels.
    if (zoom > 512 && spr.clipdist > 32)
        drawcircle16(S.x, S.y, clamp32((int64_t(zoom) * spr.clipdist) >> 12), 16384, colour);
    drawcircle16(S.x, S.y, 4, 16384, colour);

    // The facing line is about 8 pixels long at zoom 768. Only its vertical part is squeezed by
    // the tilt.
    const int32_t xl = int32_t(((int64_t(cosOf(a)) * zoom) >> 11) / 768);
    const int32_t yl = draw2d_sideScale(int32_t(((int64_t(sinOf(a)) * zoom) >> 11) / 768));
    const Point tip = {S.x + xl, S.y + yl};
    line(S, tip, colour);
    const bool thick = spr.cstat & 0x100;
    if (thick) {
        lineOffset(S, tip, 0, -1, colour);
        lineOffset(S, tip, 0, 1, colour);
        lineOffset(S, tip, -1, 0, colour);
        lineOffset(S, tip, 1, 0, colour);
    }
    const int tw = tileSize[tile].x, th = tileSize[tile].y;
    if ((spr.cstat & 0x30) == 0x10) {
        // Selects the axis across the facing for the thick copies: M is 1 when the sprite faces
        // mostly along y, so copies move sideways; otherwise N is 1 and they move up and down.
        const int32_t M = (((a + 256) >> 9) & 1) ? 1 : 0, N = 1 - M;
        const int32_t xl8 = int32_t(((int64_t(cosOf(a)) * zoom) >> 11) / 6144);
        const int32_t yl8 = draw2d_sideScale(int32_t(((int64_t(sinOf(a)) * zoom) >> 11) / 6144));
        // Without bit 0x40 a short stub, an eighth of the facing line, also points out of the
        // back.
        if (!(spr.cstat & 0x40)) {
            const Point back = {S.x - xl8, S.y - yl8}, front = {S.x + xl8, S.y + yl8};
            line(S, back, colour);
            if (thick)
                for (int sign : {-1, 1}) {
                    lineOffset(S, back, sign * M, sign * N, colour);
                    lineOffset(S, front, sign * M, sign * N, colour);
                }
        } else if (thick) {
            for (int sign : {-1, 1})
                lineOffset(S, tip, sign * M, sign * N, colour);
        }
        const int64_t wd = (int64_t(spr.xrepeat) * tw) >> 6;
        // Half the sprite's width, at right angles to its facing. A tile 64 wide with xrepeat 64
        // at zoom 1024 reaches about 32 pixels to each side.
        const Point d = {int32_t(((((-int64_t(sinOf(a))) * zoom) >> 13) * wd) / 4096),
                         draw2d_sideScale(int32_t((((int64_t(cosOf(a)) * zoom) >> 13) * wd) / 4096))};
        const Point minus = {S.x - d.x, S.y - d.y}, plus = {S.x + d.x, S.y + d.y};
        line(S, minus, colour);
        line(S, plus, colour);
        if (thick)
            for (int ox = -1; ox <= 1; ox++)
                for (int oy = -1; oy <= 1; oy++)
                    if (ox || oy) {
                        lineOffset(S, minus, ox, oy, colour);
                        lineOffset(S, plus, ox, oy, colour);
                    }
    } else if (spr.cstat & 0x20) {
        // Half the width and half the length on screen, in pixels.
        const int64_t hx = ((((int64_t(spr.xrepeat) * tw) >> 6) * zoom) >> 10) >> 1;
        int64_t hy = ((((int64_t(spr.yrepeat) * th) >> 6) * zoom) >> 10) >> 1;
        int32_t lift = 0;
        if ((spr.cstat & 0x30) == 0x30) {
            // The slope is a signed 16-bit value split over two bytes, low byte in xoffset, with
            // 4096 meaning 45 degrees. root is the hypotenuse over 4096, so hy shrinks by the
            // slope's cosine: at h = 4096, root is 5792 and 32 becomes 22. The max keeps the
            // division from meeting 0.
            const int64_t h = int16_t(uint16_t(uint8_t(spr.xoffset) | (uint8_t(spr.yoffset) << 8)));
            const int64_t root = std::max<int32_t>(engineSqrt(uint32_t(h * h + 16777216)), 1);
            hy = hy * 4096 / root;
            if (sideView)
                lift = draw2d_sideHeightToScreen(
                    clamp32((((h * 4096 / root) * ((int64_t(spr.yrepeat) * th) >> 6)) >> 4) >> 1), zoom);
        }
        const int64_t c = cosOf(a), sn = sinOf(a);
        const int32_t ax = int32_t((hy * c) >> 14), ay = draw2d_sideScale(int32_t((hy * sn) >> 14));
        const int32_t bx = int32_t((hx * sn) >> 14), by = draw2d_sideScale(int32_t((-hx * c) >> 14));
        // The order walks round the outline, so each corner and the next share an edge. The lift
        // is subtracted at one end and added at the other, which tips the outline about its
        // centre.
        const Point corners[4] = {{S.x + ax + bx, S.y + ay + by - lift},
                                  {S.x + ax - bx, S.y + ay - by - lift},
                                  {S.x - ax - bx, S.y - ay - by + lift},
                                  {S.x - ax + bx, S.y - ay + by + lift}};
        // Six pixels drawn, two left out, for the outline and for the lines from the centre to the
        // corners.
        draw2d_linePattern = 0xCFCFCFCFu;
        for (int k = 0; k < 4; k++) {
            const Point from = corners[k], to = corners[(k + 1) & 3];
            line(from, to, colour);
            if (thick) {
                lineOffset(from, to, 0, -1, colour);
                lineOffset(from, to, 0, 1, colour);
                lineOffset(from, to, -1, 0, colour);
                lineOffset(from, to, 1, 0, colour);
            }
        }
        for (const Point& corner : corners)
            line(S, corner, colour);
        draw2d_linePattern = 0xFFFFFFFFu;
    }
    sdlayer_unlockFrame();
}

// Negative when a must be painted before b, that is when a is deeper. It reads the depths stored
// in `order`, so it is meaningful only for items the current redraw has listed; an item out of
// range counts as depth 0.
int draw2d_compareDepth(int16_t a, int16_t b) {
    auto depth = [](int16_t item) -> int64_t {
        if (item >= 0 && item < MAXWALLS) return order.wallDepth[item];
        const int s = item - MAXWALLS;
        return s >= 0 && s < MAXSPRITES ? order.spriteDepth[s] : 0;
    };
    const int64_t da = depth(a), db = depth(b);
    return da > db ? -1 : da < db ? 1 : 0;
}

void draw2d_map(int32_t x, int32_t y, int32_t z, int16_t angle, int32_t zoom) {
    if (videoModeTag == VIDEO_MODE_TAG_3D) return;
    sdlayer_lockFrame();
    // Must come before any point is projected or any depth computed, since both use the values it
    // derives.
    if (sideView) draw2d_setupSideView();

    std::memset(order.greyWalls, 0, sizeof order.greyWalls);
    if (yaxGrayCount != 0)
        for (int w = 0; w < numwalls && w < MAXWALLS; w++) {
            const int next = walls[w].nextwall;
            // A two-sided wall turns grey only when both of its sides are marked; otherwise it
            // would look grey while the other side is still in use.
            const bool grey = bitOf(yaxGrayWalls, w) && (!wallInMap(next) || bitOf(yaxGrayWalls, next));
            if (grey) order.greyWalls[w >> 3] |= uint8_t(1 << (w & 7));
        }

    timer_update();
    order.count = 0;
    const int32_t wallCount = std::min<int32_t>(numwalls, MAXWALLS);
    if (!sideView) {
        // Grey walls go first so that the others are painted over them where they cross.
        for (int w = wallCount - 1; w >= 0; w--)
            if (wallGrey(w)) draw2d_wall(w, x, y, z, zoom, 1);
        for (int w = wallCount - 1; w >= 0; w--)
            if (!wallGrey(w)) draw2d_wall(w, x, y, z, zoom, 0);
    } else {
        constexpr int32_t capacity = MAXWALLS + MAXSPRITES;
        // Lists a wall with the depth of its midpoint at the given sector's floor. A wall without
        // a valid second point uses its first one.
        auto list = [&](int w, int sector) {
            if (order.count >= capacity) return;
            const int p2 = wallPoint2(w);
            const int32_t mx = p2 >= 0 ? int32_t((int64_t(walls[w].x) + walls[p2].x) / 2) : walls[w].x;
            const int32_t my = p2 >= 0 ? int32_t((int64_t(walls[w].y) + walls[p2].y) / 2) : walls[w].y;
            order.wallDepth[w] = depthOf(mx, my, floorHeightAt(sector, mx, my));
            order.items[order.count++] = int16_t(w);
        };
        int after = 0;
        for (int s = 0; s < numsectors; s++) {
            const WallRange range = sectorWalls(s);
            for (int w = range.first; w < range.end; w++)
                list(w, s);
            after = std::max(after, range.end);
        }
        // Walls past the last sector's range still show, at sector 0's floor.
        for (int w = after; w < wallCount; w++)
            list(w, 0);
    }
    timer_update();

    if (zoom > 255 || highlightCount() > 0) {
        for (int s = 0; s < MAXSPRITES; s++) {
            const sprite& spr = sprites[s];
            if (spr.statnum > MAXSTATUS - 1) continue;
            bool take = spriteHighlighted(s);
            // Highlighted sprites show at any zoom, the others from 256 up. In the flat view
            // sprites in grey sectors are left out; the side view keeps them.
            if (!take && zoom >= 256)
                take = sideView || spr.sectnum < 0 || spr.sectnum >= MAXSECTORS ||
                       !bitOf(yaxGraySectors, spr.sectnum);
            if (!take) continue;
            if (!sideView) {
                draw2d_sprite(s, x, y, z, zoom);
            } else {
                order.spriteDepth[s] = depthOf(spr.x, spr.y, spr.z);
                if (order.count < MAXWALLS + MAXSPRITES) order.items[order.count++] = int16_t(s + MAXWALLS);
            }
        }
    }
    if (sideView) {
        // Stable, so items of equal depth keep the order in which they were listed: walls before
        // sprites, which puts the sprite on top.
        std::stable_sort(order.items, order.items + order.count,
                         [](int16_t a, int16_t b) { return draw2d_compareDepth(a, b) < 0; });
        for (int32_t i = 0; i < order.count; i++)
            drawItem(order.items[i], x, y, z, zoom);
    }
    timer_update();

    // The editor's own position.
    const int32_t a = angle + (sideView ? sideViewAngle : 0);
    const int32_t xl = int32_t(((int64_t(cosOf(a)) * zoom) >> 11) / 768);
    const int32_t yl = int32_t(((int64_t(sinOf(a)) * zoom) >> 11) / 768);
    const int32_t xl2 = draw2d_sideScale(xl), yl2 = draw2d_sideScale(yl);
    const Point c = {view2dCenterX, view2dCenterY};
    // An arrow around the view centre, drawn last so it lies over the map. For angle 0 at zoom 768
    // in the flat view the head is about 8 pixels right, the tail 8 left, and the barbs run from
    // the head to 8 above and 8 below the centre.
    const Point head = {c.x + xl, c.y + yl2};
    line(head, {c.x - xl, c.y - yl2}, ec(15));
    line(head, {c.x + yl, c.y - xl2}, ec(15));
    line(head, {c.x - yl, c.y + xl2}, ec(15));
    sdlayer_unlockFrame();
}
