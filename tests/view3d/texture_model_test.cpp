// Texture mapping and depth shading of walls and flat planes checked against a model written here: a
// floating-point ray caster finds the surface and the point each pixel shows, and the texel and the
// shade follow from that point by the mapping rules of walls and planes (texels per repeat, panning,
// alignment, flips, depth times visibility). Three frames of one view tell the renderer's (u, v, shade)
// per pixel: a tile whose texels are numbered by column, one numbered by row, and shade tables that
// turn every colour into its shade number.

#include "tests/view3d/render_testutil.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/video/engine.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/spriteext.h"
#include "engine/map/spritelist.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_walls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

constexpr int TILE_U = 256; // 64 x 64, texel (u, v) has colour 64 + u
constexpr int TILE_V = 257; // 64 x 64, texel (u, v) has colour 64 + v
constexpr int TILE_SIZE = 64;
// Sprite tiles, taller than wide and of a width that is no power of two: texel (u, v) has colour 64 + u
// (SPRITE_U) or 64 + v (SPRITE_V).
constexpr int SPRITE_U = 258, SPRITE_V = 259;
constexpr int SPRITE_TILE_W = 24, SPRITE_TILE_H = 128;
// Sprite tiles numbered likewise: one of an odd width past 128 and an even height; one of an odd height
// whose width is the power of two just below it (the height's index bits name the width: a width taken
// for the height looks like a power-of-two column height).
constexpr int ODD_U[2] = {262, 264}, ODD_V[2] = {263, 265};
constexpr int ODD_TILE_W[2] = {137, 32}, ODD_TILE_H[2] = {46, 45};
// Wall tiles of a width and a height that are no powers of two, numbered like TILE_U and TILE_V.
constexpr int NPOT_U = 260, NPOT_V = 261;
constexpr int NPOT_W = 40, NPOT_H = 48;
// Plane tiles of powers of two that are not square (32 x 128), numbered like TILE_U and TILE_V.
constexpr int OBLONG_U = 266, OBLONG_V = 267;
constexpr int OBLONG_W = 32, OBLONG_H = 128;
constexpr int WIDTH = 320, HEIGHT = 200;
constexpr int VISIBILITY = 1024;
constexpr int OTHER_PAL = 3; // a palette given to some walls and planes

void writeNumberedArt(const std::string& folder) {
    GenArt art;
    for (int k = 0; k < 256; k++) {
        GenTile tile;
        tile.width = 16;
        tile.height = 16;
        tile.pixels.assign(256, uint8_t(k));
        art.tiles.push_back(tile);
    }
    for (int byRow : {0, 1}) {
        GenTile tile;
        tile.width = TILE_SIZE;
        tile.height = TILE_SIZE;
        for (int u = 0; u < TILE_SIZE; u++) // stored column by column
            for (int v = 0; v < TILE_SIZE; v++)
                tile.pixels.push_back(uint8_t(64 + (byRow ? v : u)));
        art.tiles.push_back(tile);
    }
    for (int byRow : {0, 1}) {
        GenTile tile;
        tile.width = SPRITE_TILE_W;
        tile.height = SPRITE_TILE_H;
        for (int u = 0; u < SPRITE_TILE_W; u++)
            for (int v = 0; v < SPRITE_TILE_H; v++)
                tile.pixels.push_back(uint8_t(64 + (byRow ? v : u)));
        art.tiles.push_back(tile);
    }
    for (int byRow : {0, 1}) {
        GenTile tile;
        tile.width = NPOT_W;
        tile.height = NPOT_H;
        for (int u = 0; u < NPOT_W; u++)
            for (int v = 0; v < NPOT_H; v++)
                tile.pixels.push_back(uint8_t(64 + (byRow ? v : u)));
        art.tiles.push_back(tile);
    }
    for (int k = 0; k < 2; k++)
        for (int byRow : {0, 1}) {
            GenTile tile;
            tile.width = int16_t(ODD_TILE_W[k]);
            tile.height = int16_t(ODD_TILE_H[k]);
            for (int u = 0; u < tile.width; u++)
                for (int v = 0; v < tile.height; v++)
                    tile.pixels.push_back(uint8_t(64 + (byRow ? v : u)));
            art.tiles.push_back(tile);
        }
    for (int byRow : {0, 1}) {
        GenTile tile;
        tile.width = OBLONG_W;
        tile.height = OBLONG_H;
        for (int u = 0; u < OBLONG_W; u++)
            for (int v = 0; v < OBLONG_H; v++)
                tile.pixels.push_back(uint8_t(64 + (byRow ? v : u)));
        art.tiles.push_back(tile);
    }
    genart_writeFile(folder + "/tiles000.art", art);
    genpal_writeFile(folder + "/palette.dat", genpal_identityShades(32));
}

// The size of the tile the planes are drawn with (16 map units a texel whatever its size).
int planeTileW = TILE_SIZE, planeTileH = TILE_SIZE;

// The size of the tile the walls are drawn with (the planes keep the 64 x 64 tiles).
int wallTileW = TILE_SIZE, wallTileH = TILE_SIZE;
// When not 0, the rows a wall's tile is tiled by when that is not its height: the texture runs down a
// column of that many rows, reading on into the next column past the tile's own rows.
int wallRowsTiledAs = 0;

struct Camera {
    double x, y, z;
    int angle; // 2048 units per turn
};

// What one pixel shows in the model.
struct Seen {
    int kind = -1; // 0..numwalls-1 a wall, -2 - 2s the ceiling and -3 - 2s the floor of sector s
    double u = 0, v = 0, shade = 0;
    int pal = 0;
    double depth = 0;    // along the view direction
    bool sloped = false; // a sloped plane: textured by the point under the pixel, shaded by its depth
    int portals = 0;     // portals the ray passed through
    // The first portal passed: its wall, the sector on the camera's side and the depth there.
    int portalWall = -1, portalSector = -1;
    double portalDepth = 0;
    // A wall's tile as drawn (its sides exchanged when the wall shows the tile turned by 90 degrees,
    // cstat bit 12): the circle sizes of u and v.
    int tileW = TILE_SIZE, tileH = TILE_SIZE;
    bool rotated = false;
};

double wrap(double value, double size = TILE_SIZE) {
    return value - std::floor(value / size) * size;
}

// The viewing range and the y/x aspect the view is drawn at (1.0 each unless a test sets others, as the
// editor does: range 4/3 on a 16:9 window, aspect 1.25). The range widens the view: column x looks along
// lateral / depth = range * (x - W/2) / (W/2); the aspect stretches it upright: a height dz (z units) at
// depth d (map units) lies dz * W * aspect / (40 d range) rows below the horizon row.
double rangeOfView() {
    return viewRange / 65536.0;
}
double zPerDepthOfRow(double py) {
    return (py + 1 - HEIGHT / 2.0) * 40.0 / WIDTH * (viewRange / double(viewAspect));
}

// The model. Column x looks along lateral / depth = (x - W/2) / (W/2) (times the range); a height dz (z
// units) at depth d (map units) lies dz * W / (40 d) rows below the horizon row (times the aspect over
// the range), and row y is sampled one row lower (y + 1). The depth shading, in map units of depth, is
// the same at every range and aspect. The ray starts in sector 0 and passes through a two-sided wall where
// the height it has there lies inside both sectors; otherwise it shows the wall, or the part above the
// neighbour's ceiling or below its floor; a one-way wall (cstat bit 5) is drawn whole, its opening mapped
// from the neighbour's ceiling. Walls: xrepeat * 8 texels across the wall plus x panning, y panning / 256 of
// the tile plus yrepeat texels per 2048 z units below the reference height: for a whole wall the ceiling (the
// floor with cstat bit 2), for the part above a neighbour its ceiling and for the part below it its floor
// (the own ceiling for either with cstat bit 2). Planes: one texel per 16 map units (8 with stat bit 3), u
// along x and v against y, or with stat bit 6 u along the first wall from its first point and v across it;
// stat bit 2 exchanges u and v, bits 4 and 5 reverse them; panning / 256 of the tile. Shade: the sector's
// visibility * depth / 2^19 plus the surface's shade.
Seen model(const Camera& cam, double px, double py, int startSector = 0) {
    const double angle = cam.angle * M_PI / 1024;
    const double c = std::cos(angle), s = std::sin(angle);
    const double half = WIDTH / 2.0;
    const double lateral = (px - half) / half * rangeOfView();
    // A point at depth d along this column: cam + d * (forward + lateral * right), right = (-s, c).
    const double dirX = c - lateral * s, dirY = s + lateral * c;
    const double zPerDepth = zPerDepthOfRow(py); // z units per map unit of depth
    Seen seen;
    int current = startSector; // the sector the ray is in
    double from = 1;           // the depth where it entered it
    for (int steps = 0; steps < 8; steps++) {
        const sector& sec = sectors[current];
        // A plane's height at a map point: sloped planes rise by heinum / 256 z units per map unit of
        // distance from the line of the sector's first wall, to the right of it (the inside).
        const wall& hinge = walls[sec.wallptr];
        const double hx = walls[hinge.point2].x - hinge.x, hy = walls[hinge.point2].y - hinge.y;
        const double hingeLength = std::sqrt(hx * hx + hy * hy);
        auto planeZ = [&](const sector& of, bool isFloor, double x, double y) {
            const int stat = isFloor ? of.floorstat : of.ceilingstat;
            const double z = isFloor ? of.floorz : of.ceilingz;
            if (!(stat & 2)) return z;
            const wall& h = walls[of.wallptr];
            const double ex = walls[h.point2].x - h.x, ey = walls[h.point2].y - h.y;
            const double distance = (ex * (y - h.y) - ey * (x - h.x)) / std::sqrt(ex * ex + ey * ey);
            return z + (isFloor ? of.floorheinum : of.ceilingheinum) * distance / 256;
        };
        // A sector's visibility v scales the depth shading by ((v + 16) mod 256) / 16.
        const double visibility =
            sec.visibility ? VISIBILITY * ((sec.visibility + 16) & 255) / 16.0 : VISIBILITY;
        // The nearest wall of this sector beyond the entry depth, seen from its front.
        double best = 1e30, bestFraction = 0;
        int hit = -1;
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            const double ex = b.x - a.x, ey = b.y - a.y;
            // cam + d * dir = a + f * e
            const double det = dirX * -ey - dirY * -ex;
            if (std::fabs(det) < 1e-12) continue;
            const double rx = a.x - cam.x, ry = a.y - cam.y;
            const double d = (rx * -ey - ry * -ex) / det;
            const double f = (dirX * ry - dirY * rx) / det;
            if (d <= from || f < 0 || f > 1 || d >= best) continue;
            if (ex * (cam.y - a.y) - ey * (cam.x - a.x) < 0) continue; // its back
            best = d;
            hit = w;
            bestFraction = f;
        }
        const double hitZ = cam.z + best * zPerDepth;
        const double hitX = cam.x + best * dirX, hitY = cam.y + best * dirY;
        if (hit >= 0 && hitZ >= planeZ(sec, false, hitX, hitY) && hitZ <= planeZ(sec, true, hitX, hitY)) {
            const wall& w = walls[hit];
            double reference = (w.cstat & 4) ? sec.floorz : sec.ceilingz;
            if (w.nextsector >= 0 && (w.cstat & 0x20)) {
                // One-way: the opening onto the neighbour closed, from the neighbour's ceiling; the parts
                // above and below it as a two-sided wall's (all from the own ceiling with cstat bit 2).
                const sector& next = sectors[w.nextsector];
                reference = (w.cstat & 4)                           ? sec.ceilingz
                            : hitZ > planeZ(next, true, hitX, hitY) ? next.floorz
                                                                    : next.ceilingz;
            } else if (w.nextsector >= 0) {
                const sector& next = sectors[w.nextsector];
                const double nextCeiling = planeZ(next, false, hitX, hitY),
                             nextFloor = planeZ(next, true, hitX, hitY);
                if (hitZ >= nextCeiling && hitZ <= nextFloor) {
                    if (seen.portals == 0) {
                        seen.portalWall = hit;
                        seen.portalSector = current;
                        seen.portalDepth = best;
                    }
                    current = w.nextsector;
                    from = best;
                    seen.portals++;
                    continue;
                }
                reference = (w.cstat & 4) ? sec.ceilingz : hitZ < nextCeiling ? next.ceilingz : next.floorz;
            }
            seen.kind = hit;
            // A wall with cstat bit 12 shows the tile turned by 90 degrees: a tile of exchanged sides,
            // mapped as any other.
            seen.rotated = (w.cstat & 0x1000) != 0;
            seen.tileW = seen.rotated ? wallTileH : wallTileW;
            seen.tileH = seen.rotated ? wallTileW : wallTileH;
            const double repeat = w.xrepeat * 8.0;
            double u = bestFraction * repeat;
            if (w.cstat & 8) u = repeat - 1 - u;
            seen.u = wrap(u + w.xpanning, seen.tileW);
            // The y panning moves the texture by a 256th of the rows it is tiled by.
            const int rows = wallRowsTiledAs && !seen.rotated ? wallRowsTiledAs : seen.tileH;
            double v = (hitZ - reference) * w.yrepeat / 2048 + w.ypanning * rows / 256.0;
            if (w.cstat & 256) v = -v;
            // Rows past the tile's own in a column of more rows are the next column's first ones: the
            // row wrapped by the tile's height once more, in the column one on.
            seen.v = wrap(wrap(v, rows), seen.tileH);
            if (wrap(v, rows) >= seen.tileH) seen.u = wrap(seen.u + 1, seen.tileW);
            seen.shade = visibility * best / 524288.0 + w.shade;
            seen.pal = w.pal;
            seen.depth = best;
            return seen;
        }
        // The ray meets the plane where cam.z + d * zPerDepth equals the plane's height at depth d
        // (linear in d): the floor when that point lies below the camera's eye line through this
        // pixel's row.
        auto meet = [&](bool isFloor) {
            const double at0 = planeZ(sec, isFloor, cam.x, cam.y);
            const double slope = planeZ(sec, isFloor, cam.x + dirX, cam.y + dirY) - at0;
            const double d = (at0 - cam.z) / (zPerDepth - slope);
            // A crossing before the ray entered the sector is that of the plane's extension beyond it.
            return d > from ? d : 1e30;
        };
        const double floorDepth = meet(true), ceilingDepth = meet(false);
        const bool floor = floorDepth < ceilingDepth;
        const double depth = floor ? floorDepth : ceilingDepth;
        const double wx = cam.x + depth * dirX, wy = cam.y + depth * dirY;
        const int stat = floor ? sec.floorstat : sec.ceilingstat;
        const double unit = (stat & 8) ? 8 : 16;
        double u = wx / unit, v = -wy / unit;
        if (stat & 0x40) {
            // Aligned to the first wall: u along it from its first point, v across it (inwards).
            const double ox = wx - hinge.x, oy = wy - hinge.y;
            u = (ox * hx + oy * hy) / hingeLength / unit;
            v = (hx * oy - hy * ox) / hingeLength / unit;
            // On a slope v runs along the surface, not its horizontal projection: heinum / 4096 map
            // units of rise per unit across the first wall.
            if (stat & 2) {
                const double rise = (floor ? sec.floorheinum : sec.ceilingheinum) / 4096.0;
                v *= std::sqrt(1 + rise * rise);
            }
        }
        if (stat & 4) std::swap(u, v); // the axes exchanged
        if (stat & 16) u = -u;
        if (stat & 32) v = -v;
        const int xpanning = floor ? sec.floorxpanning : sec.ceilingxpanning;
        const int ypanning = floor ? sec.floorypanning : sec.ceilingypanning;
        seen.kind = (floor ? -3 : -2) - 2 * current;
        seen.tileW = planeTileW;
        seen.tileH = planeTileH;
        seen.u = wrap(u + xpanning * planeTileW / 256.0, planeTileW);
        seen.v = wrap(v + ypanning * planeTileH / 256.0, planeTileH);
        seen.shade = visibility * depth / 524288.0 + (floor ? sec.floorshade : sec.ceilingshade);
        seen.sloped = (stat & 2) != 0;
        seen.pal = floor ? sec.floorpal : sec.ceilingpal;
        seen.depth = depth;
        return seen;
    }
    return seen;
}

// Distance between a texel index and a model coordinate on the circle of `size` texels (64 unless a
// wall's tile says otherwise), from the texel's centre.
double texelError(int texel, double modelValue, double size = TILE_SIZE) {
    double d = std::fabs(texel + 0.5 - modelValue);
    return std::min(d, size - d);
}

class TextureModelTest : public RenderTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        renderview_initEngine();
        writeNumberedArt(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        // A 4096-unit room with a square pillar (an inner loop) that is a sector of its own, its floor
        // raised and its ceiling lowered: the pillar's faces are two-sided walls with a part above and
        // a part below a window into it. Behind the pillar the floor and the ceiling of the far wall's
        // bunch have columns where they are not seen.
        GenMap map;
        genmap_addSector(map, {{-2048, -2048}, {2048, -2048}, {2048, 2048}, {-2048, 2048}}, 16384, -16384);
        genmap_addLoop(map, 0, {{512, -192}, {768, -192}, {768, 192}, {512, 192}});
        genmap_addSector(map, {{512, -192}, {768, -192}, {768, 192}, {512, 192}}, 6144, -4096);
        ASSERT_EQ(genmap_joinSectors(map, 0, 1), 4);
        load(map);
        for (int w = 0; w < numwalls; w++) {
            wall& wl = walls[w];
            wl.picnum = TILE_U;
            wl.xrepeat = uint8_t(5 + (w * 3) % 11);
            wl.yrepeat = uint8_t(4 + w % 9);
            wl.xpanning = uint8_t((w * 37 + 5) % 64);
            wl.ypanning = uint8_t((w * 53 + 20) % 256);
            wl.shade = int8_t(w % 3);
        }
        walls[1].cstat = 4;        // aligned to the floor
        walls[2].cstat = 8;        // x-flipped
        walls[3].cstat = 256;      // y-flipped
        walls[5].cstat = 4 | 8;    // on the pillar: its parts aligned to the room's ceiling
        walls[6].cstat = 4 | 0x20; // one-way: drawn whole from the room's ceiling, the window closed
        walls[7].cstat = 256;
        walls[2].pal = walls[4].pal = walls[6].pal = walls[9].pal = OTHER_PAL;
        sectors[0].floorpal = OTHER_PAL;
        sectors[1].ceilingpal = OTHER_PAL;
        sectors[1].floorxpanning = 12;
        sectors[1].ceilingypanning = 70;
        sectors[1].floorshade = 4;
        sectors[1].floorstat = 8;
        sectors[1].ceilingstat = 4 | 16;
        sectors[0].floorpicnum = sectors[0].ceilingpicnum = TILE_U;
        sectors[0].floorxpanning = 40;
        sectors[0].floorypanning = 200;
        sectors[0].ceilingxpanning = 96;
        sectors[0].ceilingypanning = 12;
        sectors[0].floorshade = 2;
        sectors[0].ceilingshade = 1;
        viewVisibility = VISIBILITY;
        openFrame(WIDTH, HEIGHT);
    }

    // The walls' and the planes' tiles in the frames of u and v (64 x 64 unless a test gives them others).
    int wallTiles[2] = {TILE_U, TILE_V};
    int planeTiles[2] = {TILE_U, TILE_V};

    std::vector<uint8_t> frame(const Camera& cam, int tile) {
        const int wallTile = tile == TILE_V ? wallTiles[1] : wallTiles[0];
        const int planeTile = tile == TILE_V ? planeTiles[1] : planeTiles[0];
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = walls[w].overpicnum = int16_t(wallTile);
        for (int sec = 0; sec < numsectors; sec++)
            sectors[sec].floorpicnum = sectors[sec].ceilingpicnum = int16_t(planeTile);
        clearFrame();
        renderview_draw(int32_t(cam.x), int32_t(cam.y), int32_t(cam.z), cam.angle << 16, 100 << 16, 0);
        const uint8_t* f = renderview_frame();
        return std::vector<uint8_t>(f, f + size_t(WIDTH) * HEIGHT);
    }

    // Draws the view three times and counts, per kind of surface (walls, ceiling, floor), the pixels
    // the model classifies with confidence and those whose texel or shade the renderer got wrong.
    struct Tally {
        int checked[3] = {}, wrongU[3] = {}, wrongV[3] = {}, wrongShade[3] = {};
        int throughPortals = 0; // checked pixels seen through two portals (into a sector and out again)
        std::vector<int> wallChecked = std::vector<int>(size_t(numwalls)),
                         wallWrong = std::vector<int>(size_t(numwalls));
        std::string firstWrong;
    };
    Tally compare(const Camera& cam) {
        // Palette OTHER_PAL draws texels as palette 0 does, but in the shade frame its rows give 140 + shade
        // where palette 0's give 100 + shade: a surface drawn through the wrong palette shows it.
        maybe_alloc_palookup(OTHER_PAL);
        std::memcpy(palookup[OTHER_PAL], palookup[0], size_t(256) * shadeCount);
        const std::vector<uint8_t> us = frame(cam, TILE_U), vs = frame(cam, TILE_V);
        std::vector<uint8_t> saved(palookup[0], palookup[0] + 256 * shadeCount);
        for (int s = 0; s < shadeCount; s++) {
            std::memset(palookup[0] + 256 * s, 100 + s, 256);
            std::memset(palookup[OTHER_PAL] + 256 * s, 140 + s, 256);
        }
        const std::vector<uint8_t> shades = frame(cam, TILE_U);
        std::memcpy(palookup[0], saved.data(), saved.size());
        std::memcpy(palookup[OTHER_PAL], saved.data(), saved.size());

        Tally tally;
        for (int y = 1; y < HEIGHT - 1; y++) {
            for (int x = 1; x < WIDTH - 1; x++) {
                const Seen seen = model(cam, x, y);
                // Pixels next to an edge between surfaces may go either way. On sloped planes a pixel may
                // show a texel up to one pixel's worth of texture away (the drawers step their
                // gradients over several rows): the texel change to the neighbouring pixels widens the
                // tolerance there.
                bool edge = false;
                double spreadU = 0, spreadV = 0;
                for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                    const Seen next = model(cam, x + dx, y + dy);
                    edge = edge || next.kind != seen.kind;
                    spreadU = std::max(spreadU, texelError(int(std::floor(next.u)), seen.u, seen.tileW));
                    spreadV = std::max(spreadV, texelError(int(std::floor(next.v)), seen.v, seen.tileH));
                }
                if (edge) continue;
                // Off range 1.0 a pixel may span more than a texel of a far wall: there it may show any
                // texel its neighbours' rays show.
                const bool wide = seen.sloped || viewRange != 65536;
                const double toleranceU = 1.5 + (wide ? spreadU : 0);
                const double toleranceV = 1.5 + (wide ? spreadV : 0);
                const int k = seen.kind >= 0 ? 0 : (-seen.kind) % 2 == 0 ? 1 : 2;
                const size_t at = size_t(y) * WIDTH + x;
                int u = us[at] - 64, v = vs[at] - 64;
                const int shade = shades[at] - (seen.pal ? 140 : 100);
                if (seen.rotated) {
                    // The turned tile's texel (u', v') is the tile's (width - 1 - v', u'): the frame of
                    // columns numbers its rows backwards, the frame of rows its columns.
                    const int measuredU = u;
                    u = v;
                    v = seen.tileH - 1 - measuredU;
                }
                const double wantShade = std::clamp(std::floor(seen.shade), 0.0, double(shadeCount - 1));
                const bool badU = texelError(u, seen.u, seen.tileW) > toleranceU,
                           badV = texelError(v, seen.v, seen.tileH) > toleranceV;
                const bool badShade = std::fabs(shade - wantShade) > 1;
                tally.checked[k]++;
                tally.throughPortals += seen.portals >= 2;
                if (seen.kind >= 0) {
                    tally.wallChecked[size_t(seen.kind)]++;
                    tally.wallWrong[size_t(seen.kind)] += badU || badV || badShade;
                }
                tally.wrongU[k] += badU;
                tally.wrongV[k] += badV;
                tally.wrongShade[k] += badShade;
                if ((badU || badV || badShade) && tally.firstWrong.empty())
                    tally.firstWrong = "pixel " + std::to_string(x) + "," + std::to_string(y) + " kind " +
                                       std::to_string(seen.kind) + ": u " + std::to_string(u) + " want " +
                                       std::to_string(seen.u) + ", v " + std::to_string(v) + " want " +
                                       std::to_string(seen.v) + ", shade " + std::to_string(shade) +
                                       " want " + std::to_string(seen.shade);
            }
        }
        return tally;
    }

    // At most `allowed` percent of each kind's pixels may differ from the model (1 %: rounding at texel
    // borders).
    int lastThroughPortals = 0; // of the last expectModel

    void expectModel(const Camera& cam, int allowed = 1) {
        const Tally t = compare(cam);
        lastThroughPortals = t.throughPortals;
        const char* names[3] = {"walls", "ceiling", "floor"};
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(names[k]);
            ASSERT_GT(t.checked[k], 2000) << "the view shows too little of this surface";
            EXPECT_LE(t.wrongU[k] * 100, t.checked[k] * allowed)
                << t.wrongU[k] << " of " << t.checked[k] << "; " << t.firstWrong;
            EXPECT_LE(t.wrongV[k] * 100, t.checked[k] * allowed)
                << t.wrongV[k] << " of " << t.checked[k] << "; " << t.firstWrong;
            EXPECT_LE(t.wrongShade[k] * 100, t.checked[k] * allowed)
                << t.wrongShade[k] << " of " << t.checked[k] << "; " << t.firstWrong;
        }
        // Each wall on its own too (3 %: a small wall's texel borders weigh more), so that one wrong
        // wall is not lost among the others.
        for (int w = 0; w < numwalls; w++) {
            if (t.wallChecked[size_t(w)] >= 200) {
                EXPECT_LE(t.wallWrong[size_t(w)] * 100, t.wallChecked[size_t(w)] * allowed * 3)
                    << "wall " << w << ": " << t.wallWrong[size_t(w)] << " of " << t.wallChecked[size_t(w)];
            }
        }
    }
};

TEST_F(TextureModelTest, WallsAndPlanesShowTheModelsTexelsAndShades) {
    const Camera cameras[] = {
        {-1500, -250, 0, 60},       // the pillar in front of the far wall
        {-1750, 1250, -2000, 1900}, // near a corner, looking across
        {1250, 1500, 3000, 1300},   // from the far side, the pillar's other faces
        {-200, 60, 0, 0},           // close to the pillar, most of the view through its window
    };
    for (const Camera& cam : cameras) {
        SCOPED_TRACE(testing::Message() << "camera " << cam.x << "," << cam.y << " angle " << cam.angle);
        expectModel(cam);
        if (cam.x == -200) {
            EXPECT_GT(lastThroughPortals, 5000) << "the window shows too little";
        }
    }
}

// The same views at the range and aspect the editor draws with, the room and the pillar each with a
// visibility of its own (the pillar's faces and planes are shaded by the pillar's, the room's by the
// room's), and the planes in every alignment: a wider view whose rows are stretched upright, where
// textures and depth shading stay those of the map's distances.
TEST_F(TextureModelTest, AtTheEditorsRangeAndAspectEachSectorWithItsOwnVisibility) {
    setaspect(EDITOR_RANGE, EDITOR_ASPECT);
    sectors[0].visibility = 40;
    sectors[1].visibility = 200;
    const Camera cameras[] = {
        {-1500, -250, 0, 60}, {-1750, 1250, -2000, 1900}, {1250, 1500, 3000, 1300}, {-200, 60, 0, 0}};
    constexpr int allowed = 1;
    for (const Camera& cam : cameras) {
        SCOPED_TRACE(testing::Message() << "camera " << cam.x << "," << cam.y << " angle " << cam.angle);
        expectModel(cam, allowed);
    }
    walls[sectors[0].wallptr].y += 900; // the first wall at a slant, for the aligned planes
    for (int stat : {4, 8 | 16, 32, 0x40, 0x40 | 4 | 32}) {
        SCOPED_TRACE(testing::Message() << "stat " << stat);
        sectors[0].floorstat = uint16_t(stat);
        sectors[0].ceilingstat = uint16_t(stat ^ 16);
        expectModel(cameras[0], allowed);
    }
}

TEST_F(TextureModelTest, PlaneAlignmentFlagsSwapFlipAndScaleTheTexture) {
    const Camera cam{-1500, -250, 0, 60};
    for (int stat : {4, 8, 16, 32, 4 | 16, 4 | 32 | 8}) {
        SCOPED_TRACE(testing::Message() << "stat " << stat);
        sectors[0].floorstat = uint16_t(stat);
        sectors[0].ceilingstat = uint16_t(stat ^ 16);
        expectModel(cam);
    }
}

TEST_F(TextureModelTest, ASectorsVisibilityScalesItsDepthShading) {
    const Camera cam{-1500, -250, 0, 60};
    // Twice, 166 / 16 (past 128 after the 16 is added), none (256 mod 256) and 10 / 16 of the map's.
    for (int visibility : {16, 150, 240, 250}) {
        SCOPED_TRACE(testing::Message() << "visibility " << visibility);
        sectors[0].visibility = uint8_t(visibility);
        expectModel(cam);
    }
}

// Masked walls across the pillar's window, seen from the room and from inside the pillar, with each
// sector of a visibility of its own: a masked wall is shaded by the visibility of the sector the camera
// sees it from, at the portal's depth, never by the neighbour's. The masked pixels are those that show
// the masked tile's colour; their shade comes from a frame whose shade rows paint the shade's number.
TEST_F(TextureModelTest, AMaskedWallIsShadedByTheVisibilityOfItsOwnSide) {
    constexpr int MASK_COLOUR = 200; // a solid tile of a colour no numbered tile has
    struct Case {
        Camera cam;
        int roomVisibility, pillarVisibility;
        RangeAndAspect view;
    } const cases[] = {{{-1500, -250, 0, 60}, 40, 200, {65536, 65536}},
                       {{-1500, 250, -1000, 2000}, 230, 24, {EDITOR_RANGE, EDITOR_ASPECT}},
                       {{640, 0, 0, 1024}, 40, 180, {EDITOR_RANGE, EDITOR_ASPECT}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "camera " << c.cam.x << "," << c.cam.y << " range " << c.view.range);
        setaspect(c.view.range, c.view.aspect);
        sectors[0].visibility = uint8_t(c.roomVisibility);
        sectors[1].visibility = uint8_t(c.pillarVisibility);
        const int16_t camSector = c.cam.x > 512 ? 1 : 0;
        for (int w = 4; w < 12; w++) {
            walls[w].cstat = uint16_t(0x10);
            walls[w].shade = int8_t(w % 3);
        }
        auto draw = [&]() {
            for (int w = 0; w < numwalls; w++)
                walls[w].picnum = TILE_U;
            for (int w = 4; w < 12; w++)
                walls[w].overpicnum = MASK_COLOUR;
            for (int sec = 0; sec < numsectors; sec++)
                sectors[sec].floorpicnum = sectors[sec].ceilingpicnum = TILE_U;
            clearFrame();
            renderview_draw(int32_t(c.cam.x), int32_t(c.cam.y), int32_t(c.cam.z), c.cam.angle << 16,
                            100 << 16, camSector);
            drawmasked();
            const uint8_t* f = renderview_frame();
            return std::vector<uint8_t>(f, f + size_t(WIDTH) * HEIGHT);
        };
        const std::vector<uint8_t> colours = draw();
        std::vector<uint8_t> saved(palookup[0], palookup[0] + 256 * shadeCount);
        for (int sh = 0; sh < shadeCount; sh++)
            std::memset(palookup[0] + 256 * sh, 100 + sh, 256);
        const std::vector<uint8_t> shades = draw();
        std::memcpy(palookup[0], saved.data(), saved.size());
        int checked = 0, wrong = 0;
        std::string firstWrong;
        for (int y = 1; y < HEIGHT - 1; y++)
            for (int x = 1; x < WIDTH - 1; x++) {
                if (colours[size_t(y) * WIDTH + x] != MASK_COLOUR) continue;
                const Seen seen = model(c.cam, x, y, camSector);
                const int side = seen.portalSector, w = seen.portalWall;
                const double depth = seen.portalDepth;
                if (side < 0 || w < 4) continue;
                bool edge = false;
                for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                    edge = edge || colours[size_t(y + dy) * WIDTH + x + dx] != MASK_COLOUR;
                if (edge) continue;
                const int v = sectors[side].visibility;
                const double visibility = v ? VISIBILITY * ((v + 16) & 255) / 16.0 : VISIBILITY;
                const double want = std::clamp(std::floor(visibility * depth / 524288.0 + walls[w].shade),
                                               0.0, double(shadeCount - 1));
                const int got = shades[size_t(y) * WIDTH + x] - 100;
                checked++;
                if (std::fabs(got - want) > 1) {
                    if (!wrong++)
                        firstWrong = "pixel " + std::to_string(x) + "," + std::to_string(y) + " wall " +
                                     std::to_string(w) + ": shade " + std::to_string(got) + " want " +
                                     std::to_string(want);
                }
            }
        EXPECT_GT(checked, 500) << "the view shows too little of the masked walls";
        EXPECT_LE(wrong * 100, checked) << wrong << " of " << checked << "; " << firstWrong;
    }
}

// A plane aligned to its sector's first wall (stat bit 6) takes its texture from that wall's line: here
// a first wall turned away from the map's axes.
TEST_F(TextureModelTest, PlanesAlignedToTheFirstWallFollowItsLine) {
    const int first = sectors[0].wallptr;
    walls[first].y += 900; // the room stays convex; its first wall now runs at a slant
    const Camera cam{-1500, -250, 0, 60};
    for (int stat : {0x40, 0x40 | 4, 0x40 | 16, 0x40 | 32 | 8}) {
        SCOPED_TRACE(testing::Message() << "stat " << stat);
        sectors[0].floorstat = uint16_t(stat);
        sectors[0].ceilingstat = uint16_t(stat);
        expectModel(cam);
    }
    // Sloped, hinged on that slanted wall, in both drawers: each component of the hinge's direction
    // enters the texture's axes and the plane's height.
    sectors[0].floorheinum = -1024;
    sectors[0].ceilingheinum = 768;
    for (int fp : {0, 1}) {
        r_fpgrouscan = fp;
        for (int stat : {0x40, 0x40 | 4 | 16, 0x40 | 32 | 8}) {
            SCOPED_TRACE(testing::Message() << "drawer " << fp << ", sloped, stat " << stat);
            sectors[0].floorstat = uint16_t(2 | stat);
            sectors[0].ceilingstat = uint16_t(2 | (stat ^ 16));
            expectModel(cam, fp ? 25 : 1);
        }
    }
    r_fpgrouscan = 1;
}

// Wall tiles whose width and height are no powers of two (40 x 48: the texture columns wrap by the
// remainder, the rows through the multiply path), and walls that show their tile turned by 90 degrees
// (cstat bit 12: a 48 x 40 copy), one-sided, two-sided with parts above and below, and flipped. The tile's
// exact tiling comes from its definition flag, or from a map of version 10 and later for every tile
// (the turned copies have no flag of their own). In a map of version 9 (as every room-over-room map is
// saved) a tile without the flag is tiled as 64 rows, the power of two above its height. The one-way
// wall here takes its texture from the neighbour's ceiling.
TEST_F(TextureModelTest, WallTilesOfAnySizeAndTurnedTiles) {
    wallTiles[0] = NPOT_U;
    wallTiles[1] = NPOT_V;
    wallTileW = NPOT_W;
    wallTileH = NPOT_H;
    const int savedVersion = mapLoadedVersion;
    const Camera cameras[] = {{-1500, -250, 0, 60}, {1250, 1500, 3000, 1300}};
    for (int pass : {0, 1, 2}) {
        if (pass == 0) {
            mapLoadedVersion = 9;
            wallRowsTiledAs = 64;
        } else if (pass == 2) {
            mapLoadedVersion = 10;
            walls[0].cstat |= 0x1000;
            walls[2].cstat |= 0x1000; // x-flipped too
            walls[5].cstat |= 0x1000; // parts above and below the window
            walls[8].cstat |= 0x1000 | 256;
        } else {
            mapLoadedVersion = savedVersion;
            wallRowsTiledAs = 0;
            tileAnim[NPOT_U].extraFlags |= 2;
            tileAnim[NPOT_V].extraFlags |= 2;
            walls[6].cstat = 0x20 | 8; // one-way, its texture from the pillar's ceiling and floor
            walls[6].xrepeat = 6;      // seen small here: wide texels keep its columns clear of texel borders
        }
        for (const Camera& cam : cameras) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", version " << mapLoadedVersion
                                            << ", camera " << cam.x << "," << cam.y);
            expectModel(cam);
        }
    }
    mapLoadedVersion = savedVersion;
    wallRowsTiledAs = 0;
    wallTileW = wallTileH = TILE_SIZE;
}

// A wall's first and last columns: the column whose ray passes a little before a wall's first point (or
// beyond its last), by the rounding of the column's wall parameter, still shows the wall's first (last)
// texel column, never one from the far side of the tile. Poses all round the room and the pillar, each
// wall plain and x-flipped: every texture column lies within 0 .. xrepeat * 8 - 1.
TEST_F(TextureModelTest, AWallsEndColumnsShowItsOwnEndTexels) {
    const Camera cameras[] = {{330, 1030, 0, 1810}, {-44, 396, 0, 2036}, {1931, -1379, 0, 927},
                              {-863, -233, 0, 413}, {531, -779, 0, 263}, {1408, -672, 0, 464},
                              {984, -856, 0, 520},  {827, 557, 0, 1423}, {515, -635, 0, 87}};
    int entries = 0;
    for (const Camera& cam : cameras) {
        frame(cam, TILE_U);
        for (int k = 0; k < scanCount; k++) {
            const int w = scanWall[k];
            if (w < 0 || w >= numwalls) continue;
            const int32_t repeat = walls[w].xrepeat * 8;
            const uint16_t saved = walls[w].cstat;
            for (const int flip : {0, 8}) {
                walls[w].cstat = uint16_t((saved & ~8) | flip);
                classicSetupWallTile(w, walls[w].picnum);
                classicPrepareWallColumns(k, w);
                for (const int x : {scanX1[k], scanX2[k]}) {
                    EXPECT_GE(colTexU[x], 0) << "camera " << cam.x << "," << cam.y << " wall " << w
                                             << " column " << x << " flip " << flip;
                    EXPECT_LT(colTexU[x], repeat) << "camera " << cam.x << "," << cam.y << " wall " << w
                                                  << " column " << x << " flip " << flip;
                }
                entries++;
            }
            walls[w].cstat = saved;
        }
    }
    EXPECT_GT(entries, 40);
}

// Sloped planes are textured by the map point under each pixel just as flat ones are. The fixed-point
// drawer divides per pixel and meets the model as closely as the flat planes do; the floating-point
// one divides every 16 rows and interpolates linearly between, which near a plane's vanishing line
// strays by many texels, so it is held only to the model's texels on three pixels in four.
TEST_F(TextureModelTest, SlopedPlanesShowTheModelsTexelsInBothDrawers) {
    sectors[0].floorstat = 2;
    sectors[0].floorheinum = -1024; // rising a quarter unit per unit away from wall 0
    sectors[0].ceilingstat = 2;
    sectors[0].ceilingheinum = 768;
    const Camera cameras[] = {{-1500, -250, 0, 60}, {1250, 1500, -2000, 1300}};
    for (int fp : {0, 1}) {
        r_fpgrouscan = fp;
        for (const Camera& cam : cameras) {
            SCOPED_TRACE(testing::Message() << "drawer " << fp << ", camera " << cam.x << "," << cam.y);
            expectModel(cam, fp ? 25 : 1);
        }
    }
    r_fpgrouscan = 1;
}

// The pillar's ceiling and floor sloped so steeply across its width that they cross the room's (itself
// sloped, hinged on a first wall turned off the axes): the pillar's faces have an upper and a lower part
// at one end and none at the other, the parts' edges cross the room's, and the pillar's floor lies above
// the room's ceiling at one end.
TEST_F(TextureModelTest, PartsOfWallsWhoseNeighboursPlanesCrossTheirOwn) {
    walls[sectors[0].wallptr].y += 700;
    sectors[0].ceilingstat = sectors[0].floorstat = 2;
    sectors[0].ceilingheinum = 300;
    sectors[0].floorheinum = -200;
    // Pillar: a wedge hinged on its first wall along y = -192, its ceiling and floor falling inwards; the
    // floor lies above the room's ceiling at the hinge and below the room's floor at the far side.
    sectors[1].ceilingstat = 2 | 4 | 16;
    sectors[1].floorstat = 2 | 8;
    sectors[1].ceilingz = -28672;
    sectors[1].floorz = -20000;
    sectors[1].ceilingheinum = 16384; // -28672 at y = -192 and -4096 at y = 192
    sectors[1].floorheinum = 27669;   // -20000 at y = -192 and 21504 at y = 192
    // The pillar's far face, seen from inside it through the window, is one-way into sector 0: drawn whole
    // from the room's ceiling, and picked as a one-way wall.
    walls[9].cstat = 0x20;
    r_fpgrouscan = 0;
    const Camera cameras[] = {{-1500, -250, 0, 60}, {1250, 1500, -2000, 1300}, {-200, 60, 0, 0}};
    for (const Camera& cam : cameras) {
        SCOPED_TRACE(testing::Message() << "camera " << cam.x << "," << cam.y);
        expectModel(cam);
    }
    r_fpgrouscan = 1;
    aimPointX = WIDTH / 2;
    aimPointY = HEIGHT / 2;
    aimRequest = 2;
    frame({-200, 60, 0, 0}, TILE_U);
    EXPECT_EQ(aimRequest, 1);
    EXPECT_EQ(aimKind, 4);
    EXPECT_EQ(aimIndex, 9);
    EXPECT_EQ(aimSector, 1);
}

// The plane flags on sloped planes: exchanged and reversed axes, the double-size texture, and alignment to
// the first wall (where v runs along the slope's surface), in both drawers.
TEST_F(TextureModelTest, SlopedPlanesKeepTheAlignmentFlags) {
    sectors[0].floorheinum = -1024;
    sectors[0].ceilingheinum = 768;
    const Camera cam{-1500, -250, 0, 60};
    for (int fp : {0, 1}) {
        r_fpgrouscan = fp;
        for (int stat : {16, 4 | 32, 8 | 16 | 32, 0x40, 0x40 | 4 | 16}) {
            SCOPED_TRACE(testing::Message() << "drawer " << fp << ", stat " << stat);
            sectors[0].floorstat = uint16_t(2 | stat);
            sectors[0].ceilingstat = uint16_t(2 | (stat ^ 32));
            expectModel(cam, fp ? 25 : 1);
        }
    }
    r_fpgrouscan = 1;
}

// Masked (stat bit 7) and translucent (bit 8; both bits: the operands reversed) planes, flat and sloped,
// of a tile four times as high as wide, show the model's texels and shades: blend table 0 is made to give
// back the shaded colour in the order the plane asks for (its low byte for bit 8 alone, its high byte with
// both bits), so a plane blended in the wrong order shows the frame's colour instead.
TEST_F(TextureModelTest, MaskedAndTranslucentPlanesShowTheModelsTexels) {
    static std::vector<uint8_t> table(65536);
    uint8_t* const saved = blendtable[0];
    blendtable[0] = table.data();
    planeTiles[0] = OBLONG_U;
    planeTiles[1] = OBLONG_V;
    planeTileW = OBLONG_W;
    planeTileH = OBLONG_H;
    const Camera cam{-1500, -250, 0, 60};
    // Flat, then sloped in the fixed-point and the floating-point drawer (the latter held to its
    // looser bound, as above).
    for (const auto& [sloped, fp] : {std::pair{0, 1}, std::pair{2, 0}, std::pair{2, 1}}) {
        sectors[0].floorheinum = sloped ? -1024 : 0;
        sectors[0].ceilingheinum = sloped ? 768 : 0;
        r_fpgrouscan = fp;
        for (int kind : {0x80, 0x100, 0x180}) {
            SCOPED_TRACE(testing::Message() << "stat " << (kind | sloped) << " drawer " << fp);
            for (int a = 0; a < 256; a++)
                for (int b = 0; b < 256; b++)
                    table[size_t(a) * 256 + b] = uint8_t(kind == 0x180 ? a : b);
            sectors[0].floorstat = uint16_t(kind | sloped);
            sectors[0].ceilingstat = uint16_t(kind | sloped | 16);
            expectModel(cam, sloped && fp ? 25 : 1);
        }
    }
    r_fpgrouscan = 1;
    blendtable[0] = saved;
    planeTileW = planeTileH = TILE_SIZE;
}

// ---- face and wall sprites ----

// What one pixel shows of the sprites in the sprite model: the sprite (-1 none), its texel and shade.
struct SpriteSeen {
    int sprite = -1;
    double u = 0, v = 0, shade = 0;
    int pal = 0;
};

// The sprite model. A face sprite stands across the view at its depth d, xrepeat / 5 map units per
// texel wide (four fifths of a wall's xrepeat / 4), yrepeat * 4 z units per texel high, its bottom at
// z - yoffset * yrepeat * 4 (with cstat 0x80 lower by half its height, rounded up to whole texels: its
// texel row h / 2, rounded down, starts at z); its texel column w / 2, rounded down, starts at its
// position, and x offsets move it left (right when x-flipped) by whole texels. A wall sprite lies along
// (sin a, -cos a) from the point w / 2 (rounded down) texels plus its x offset (negated when x-flipped)
// before its position, xrepeat / 4 map units per texel; y offsets
// are negated when y-flipped. Texels run from the left edge (from the first end for a wall sprite) and
// from the top, reversed by the flips; the panning byte moves the columns by a fraction of the tile's
// width; a flat ceiling and floor of the sector cut the sprite (a wall sprite any but a parallaxed one).
// Shade as for walls.
int spriteTileW = SPRITE_TILE_W, spriteTileH = SPRITE_TILE_H; // the sprites' tile

SpriteSeen spriteModel(const Camera& cam, double px, double py, double wallDepth) {
    const double angle = cam.angle * M_PI / 1024;
    const double c = std::cos(angle), s = std::sin(angle);
    const double half = WIDTH / 2.0;
    const double lateral = (px - half) / half * rangeOfView();
    const double dirX = c - lateral * s, dirY = s + lateral * c;
    const double zPerDepth = zPerDepthOfRow(py);
    const sector& sec = sectors[0];
    const double visibility =
        sec.visibility ? viewVisibility * ((sec.visibility + 16) & 255) / 16.0 : double(viewVisibility);
    SpriteSeen seen;
    double best = wallDepth;
    for (int i = 0; i < Numsprites; i++) {
        const sprite& sp = sprites[i];
        if (sp.cstat & 0x8000) continue; // invisible
        const int w = spriteTileW, h = spriteTileH;
        double d, u;
        if ((sp.cstat & 0x30) == 0) {
            const double rx = sp.x - cam.x, ry = sp.y - cam.y;
            d = rx * c + ry * s;
            const double across = lateral * d - (-rx * s + ry * c); // from the sprite's centre, rightwards
            const double texel = sp.xrepeat / 5.0;
            const double xo = (sp.cstat & 4) ? -sp.xoffset : sp.xoffset;
            u = across / texel + (w >> 1) + xo;
            if (sp.cstat & 4) u = w - u;
        } else {
            const double a = sp.ang * M_PI / 1024;
            const double tx = std::sin(a) * sp.xrepeat / 4, ty = -std::cos(a) * sp.xrepeat / 4;
            const double k = (w >> 1) + ((sp.cstat & 4) ? -sp.xoffset : sp.xoffset);
            const double ax = sp.x - tx * k, ay = sp.y - ty * k;
            const double ex = tx * w, ey = ty * w;
            const double det = dirX * -ey - dirY * -ex;
            if (std::fabs(det) < 1e-12) continue;
            const double rx = ax - cam.x, ry = ay - cam.y;
            d = (rx * -ey - ry * -ex) / det;
            u = (dirX * ry - dirY * rx) / det * w;
            if (sp.cstat & 4) u = w - u;
        }
        if (d * 256 <= 1025 || d >= best || u < 0 || u >= w) continue;
        const double z = cam.z + d * zPerDepth;
        const double yo = ((sp.cstat & 0x30) == 0x10 && (sp.cstat & 8)) ? -sp.yoffset : sp.yoffset;
        double bottom = sp.z - yo * sp.yrepeat * 4;
        if (sp.cstat & 0x80) bottom += (h + (h & 1)) * sp.yrepeat * 2;
        const double top = bottom - h * sp.yrepeat * 4;
        if (z < top || z >= bottom) continue;
        // A face sprite is cut by a flat ceiling and floor only (not by a sloped or parallaxed one), a
        // wall sprite by the plane's height unless it is parallaxed.
        const int planeBits = (sp.cstat & 0x30) == 0 ? 3 : 1;
        if ((!(sec.ceilingstat & planeBits) && z < sec.ceilingz) ||
            (!(sec.floorstat & planeBits) && z > sec.floorz))
            continue;
        double v = (z - top) / (sp.yrepeat * 4);
        if (sp.cstat & 8) v = h - v;
        best = d;
        seen.sprite = i;
        const int panning = spriteExtension[i].xpanning;
        seen.u = std::fmod(u + w * ((256 - panning) & 255) / 256.0, w);
        seen.v = v;
        seen.shade = visibility * d / 524288.0 + sp.shade;
        seen.pal = sp.pal;
    }
    return seen;
}

class SpriteModelTest : public TextureModelTest {
protected:
    static constexpr int BACKGROUND = 20; // the solid tile of walls and planes: colour 20

    void SetUp() override {
        TextureModelTest::SetUp();
        spriteTileW = SPRITE_TILE_W;
        spriteTileH = SPRITE_TILE_H;
    }

    void addSprite(int32_t x, int32_t y, int32_t z, uint16_t cstat, int ang, int xrepeat, int yrepeat) {
        const int i = insertsprite(0, 0);
        ASSERT_EQ(i, int(shown.size()));
        sprite& sp = sprites[i];
        sp.x = x;
        sp.y = y;
        sp.z = z;
        sp.cstat = cstat;
        sp.ang = int16_t(ang);
        sp.xrepeat = uint8_t(xrepeat);
        sp.yrepeat = uint8_t(yrepeat);
        sp.xoffset = sp.yoffset = 0;
        sp.shade = 0;
        sp.pal = 0;
        sp.owner = -1;
        sp.extra = -1;
        spriteExtension[i] = SpriteExtension{};
        shown.push_back(i);
    }
    std::vector<int> shown;                    // the sprites added, 0, 1, ...
    int spriteTiles[2] = {SPRITE_U, SPRITE_V}; // the tiles of the frames of u and v
    // Texels a pixel's u and v may lie from the model's (from the texel's middle): rounding at texel
    // borders where texels are about a pixel wide; tighter where they are several pixels wide.
    double tolerance = 1.5;
    int minBackground = 20000; // pixels the model gives to no sprite

    std::vector<uint8_t> spriteFrame(const Camera& cam, int tile) {
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = BACKGROUND;
        for (int sec = 0; sec < numsectors; sec++)
            sectors[sec].floorpicnum = sectors[sec].ceilingpicnum = BACKGROUND;
        for (int i = 0; i < Numsprites; i++)
            sprites[i].picnum = int16_t(tile);
        clearFrame();
        renderview_draw(int32_t(cam.x), int32_t(cam.y), int32_t(cam.z), cam.angle << 16, 100 << 16, 0);
        drawmasked();
        const uint8_t* f = renderview_frame();
        return std::vector<uint8_t>(f, f + size_t(WIDTH) * HEIGHT);
    }

    // Every sprite must show enough pixels that the model places with confidence; at most 1 % of them
    // may differ in texel or shade, and at most 20 of the pixels the model gives to no sprite may show a
    // sprite's colour.
    void expectSprites(const Camera& cam) {
        // Blend table 0 gives back its low byte, table 1 its high byte: a translucent sprite drawn with
        // table 0 in the forward order (frame colour high) or with table 1 reversed shows its own shaded
        // colour, and the other order the frame's.
        static std::vector<uint8_t> low(65536), high(65536);
        for (int a = 0; a < 256; a++)
            for (int b = 0; b < 256; b++) {
                low[size_t(a) * 256 + b] = uint8_t(b);
                high[size_t(a) * 256 + b] = uint8_t(a);
            }
        uint8_t* const savedTables[2] = {blendtable[0], blendtable[1]};
        blendtable[0] = low.data();
        blendtable[1] = high.data();
        expectSpritesWithTables(cam);
        blendtable[0] = savedTables[0];
        blendtable[1] = savedTables[1];
    }
    void expectSpritesWithTables(const Camera& cam) {
        maybe_alloc_palookup(OTHER_PAL);
        std::memcpy(palookup[OTHER_PAL], palookup[0], size_t(256) * shadeCount);
        const std::vector<uint8_t> us = spriteFrame(cam, spriteTiles[0]),
                                   vs = spriteFrame(cam, spriteTiles[1]);
        std::vector<uint8_t> saved(palookup[0], palookup[0] + 256 * shadeCount);
        for (int s = 0; s < shadeCount; s++) {
            std::memset(palookup[0] + 256 * s, 100 + s, 256);
            std::memset(palookup[OTHER_PAL] + 256 * s, 140 + s, 256);
        }
        const std::vector<uint8_t> shades = spriteFrame(cam, spriteTiles[0]);
        std::memcpy(palookup[0], saved.data(), saved.size());
        std::memcpy(palookup[OTHER_PAL], saved.data(), saved.size());

        std::vector<SpriteSeen> seen(size_t(WIDTH + 2) * (HEIGHT + 2));
        auto at = [&](int x, int y) -> SpriteSeen& { return seen[size_t(y + 1) * (WIDTH + 2) + x + 1]; };
        for (int y = -1; y <= HEIGHT; y++)
            for (int x = -1; x <= WIDTH; x++)
                at(x, y) = spriteModel(cam, x, y, model(cam, x, y).depth);
        std::vector<int> checked(Numsprites), wrong(Numsprites);
        int background = 0, wrongBackground = 0;
        std::string firstWrong;
        // Every pixel, the view's first and last columns and rows too (sprites run off its edges).
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                const SpriteSeen& m = at(x, y);
                bool edge = false;
                for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                    edge = edge || at(x + dx, y + dy).sprite != m.sprite;
                if (edge) continue;
                const size_t p = size_t(y) * WIDTH + x;
                const int u = us[p] - 64, v = vs[p] - 64;
                if (m.sprite < 0) {
                    background++;
                    wrongBackground += us[p] != BACKGROUND;
                    continue;
                }
                const int shade = shades[p] - (m.pal ? 140 : 100);
                const double wantShade = std::clamp(std::floor(m.shade), 0.0, double(shadeCount - 1));
                const double du = std::min(std::fabs(u + 0.5 - m.u), spriteTileW - std::fabs(u + 0.5 - m.u));
                const bool bad = du > tolerance || std::fabs(v + 0.5 - m.v) > tolerance ||
                                 std::fabs(shade - wantShade) > 1;
                checked[m.sprite]++;
                wrong[m.sprite] += bad;
                if (bad && firstWrong.empty())
                    firstWrong = "pixel " + std::to_string(x) + "," + std::to_string(y) + " sprite " +
                                 std::to_string(m.sprite) + ": u " + std::to_string(u) + " want " +
                                 std::to_string(m.u) + ", v " + std::to_string(v) + " want " +
                                 std::to_string(m.v) + ", shade " + std::to_string(shade) + " want " +
                                 std::to_string(m.shade);
            }
        }
        for (int i = 0; i < Numsprites; i++) {
            if (sprites[i].cstat & 0x8000) continue;
            SCOPED_TRACE(testing::Message() << "sprite " << i);
            EXPECT_GT(checked[i], 150) << "the view shows too little of this sprite";
            EXPECT_LE(wrong[i] * 100, checked[i]) << wrong[i] << " of " << checked[i] << "; " << firstWrong;
        }
        EXPECT_GT(background, minBackground);
        EXPECT_LE(wrongBackground, 20) << wrongBackground << " of " << background;
    }
};

// Face and wall sprites of a tile taller than wide, with and without centring, flipped, offset, panned,
// in another palette and shade, one reaching through the flat ceiling and one through the floor.
TEST_F(SpriteModelTest, FaceAndWallSpritesShowTheModelsTexelsShadesAndExtent) {
    // Face sprites.
    addSprite(-700, -600, 6000, 0, 0, 40, 24);        // 0: plain, standing on z 6000
    addSprite(-500, 250, 0, 0x80 | 4, 0, 48, 20);     // 1: centred on z 0, x-flipped
    addSprite(-300, -1250, -9000, 8, 0, 32, 24);      // 2: y-flipped, its top above the ceiling
    addSprite(-200, 900, 12000, 0x80 | 8, 0, 36, 40); // 3: centred, y-flipped, through the floor
    // Wall sprites.
    addSprite(200, -200, 4000, 0x10, 300, 40, 30);                  // 4
    addSprite(-400, 900, -2000, 0x10 | 4 | 0x80 | 8, 1200, 36, 22); // 5
    sprites[0].pal = OTHER_PAL;
    sprites[0].shade = 3;
    sprites[1].xoffset = 5;
    sprites[1].yoffset = -6;
    sprites[2].shade = 6;
    sprites[3].pal = OTHER_PAL;
    sprites[4].pal = OTHER_PAL;
    sprites[4].xoffset = -4;
    sprites[4].yoffset = 10;
    sprites[5].shade = 4;
    sprites[5].xoffset = 3;
    sprites[5].yoffset = 7;
    spriteExtension[1].xpanning = 64;
    spriteExtension[4].xpanning = 200;
    spriteExtension[2].xpanning = 17;
    expectSprites({-2000, 0, 0, 0});
    // At the editor's range and aspect, in a sector of a visibility of its own.
    setaspect(EDITOR_RANGE, EDITOR_ASPECT);
    sectors[0].visibility = 60;
    expectSprites({-2000, 0, 0, 0});
}

// Face sprites under a ceiling that slopes up away from the first wall, reaching above the ceiling's
// height at that wall (which cuts only a flat ceiling's sprites), one running off the view's left edge and
// one, x-flipped and offset, off its right edge; and a wall sprite there, which the ceiling's height does
// cut.
TEST_F(SpriteModelTest, FaceSpritesUnderASlopedCeilingAndAtTheViewsEdges) {
    sectors[0].ceilingstat = 2;
    sectors[0].ceilingheinum = -768;               // at y = 0 the ceiling is 6144 above its height -16384
    addSprite(0, -600, 2000, 0, 0, 40, 41);        // 0: its top at z -18992
    addSprite(-900, -1040, 4000, 0x80, 0, 40, 24); // 1: across the left edge
    addSprite(-850, 1100, 6000, 4 | 8, 0, 48, 20); // 2: across the right edge, flipped both ways
    addSprite(-300, 500, -6000, 0x10 | 4, 1700, 36, 50); // 3: wall sprite, cut at z -16384
    sprites[0].shade = 2;
    sprites[1].pal = OTHER_PAL;
    sprites[2].xoffset = 3;
    sprites[2].yoffset = 4;
    spriteExtension[2].xpanning = 40;
    sprites[3].yoffset = -12;
    expectSprites({-2000, 0, 0, 0});
}

// Sprites of tiles of an odd width past 128 texels or an odd height, large on screen (three to six
// pixels a texel) and seen with the camera turned off the axes: the texel a pixel shows lies within
// a pixel of the model's, so half a texel of misplaced middle shows. Face sprites centred and x-flipped,
// and plain; wall sprites at a slant; with offsets, flips and unequal repeats.
TEST_F(SpriteModelTest, OddWideTilesLargeOnScreenLieWithinAPixelOfTheModel) {
    tolerance = 0.85;
    minBackground = 2000;                                         // the sprites fill most of the view
    addSprite(-1050, -350, 5500, 0x80 | 4, 0, 110, 150);          // 0: centred, x-flipped
    addSprite(-900, 420, 5200, 0, 0, 130, 110);                   // 1: plain
    addSprite(-700, 250, -1500, 0x10 | 8, 1280, 120, 130);        // 2: wall sprite, y-flipped
    addSprite(-1150, -620, -3000, 0x10 | 4 | 0x80, 885, 100, 75); // 3: wall sprite, x-flipped, centred
    sprites[0].xoffset = 7;
    sprites[0].yoffset = -3;
    sprites[0].pal = OTHER_PAL;
    sprites[1].xoffset = -4;
    sprites[1].yoffset = 2;
    sprites[2].xoffset = 5;
    sprites[2].yoffset = -2;
    sprites[3].xoffset = -3;
    sprites[3].shade = 3;
    // One at a time: sprites whose depths cross are drawn whole in their order, which no per-pixel
    // model follows.
    // The tile of odd height with the face sprites only (the wall sprites share their vertical mapping).
    for (int k = 0; k < 2; k++) {
        spriteTileW = ODD_TILE_W[k];
        spriteTileH = ODD_TILE_H[k];
        spriteTiles[0] = ODD_U[k];
        spriteTiles[1] = ODD_V[k];
        for (int alone = 0; alone < (k == 0 ? 4 : 2); alone++) {
            SCOPED_TRACE(testing::Message()
                         << "tile " << spriteTileW << " x " << spriteTileH << ", sprite " << alone);
            for (int i = 0; i < 4; i++)
                sprites[i].cstat =
                    uint16_t(i == alone ? sprites[i].cstat & ~0x8000 : sprites[i].cstat | 0x8000);
            expectSprites({-1800, -300, -1000, 60});
        }
    }
}

// Translucent sprites through the blend tables (which give back the sprite's shaded colour in the
// operand order asked for): a wall sprite seen at a slant, its neighbouring columns at different depths
// and so in different shades (drawn in pairs), and a face sprite with the operands reversed.
TEST_F(SpriteModelTest, TranslucentSpritesBlendTheModelsTexelsInTheirOperandOrder) {
    addSprite(200, -200, 4000, 0x10 | 2, 768, 60, 30);       // 0: wall sprite at a slant
    addSprite(-500, 250, 0, 0x80 | 2 | 0x200, 0, 48, 20);    // 1: face sprite, reversed operands
    addSprite(-400, 900, -2000, 0x10 | 2 | 4, 1200, 36, 22); // 2
    sprites[0].shade = -40;
    sprites[1].blend = 1;
    sprites[1].pal = OTHER_PAL;
    sprites[2].pal = OTHER_PAL;
    viewVisibility = VISIBILITY * 16; // a shade step every 32 units of depth
    expectSprites({-2000, 0, 0, 0});
    // With tables that give back the shaded colour, translucency changes no pixel: the frames equal
    // those of the same sprites drawn opaque, column by column, where neighbouring columns of the slanted
    // sprite change shade.
    const Camera cam{-2000, 0, 0, 0};
    std::vector<uint8_t> low(65536), high(65536);
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) {
            low[size_t(a) * 256 + b] = uint8_t(b);
            high[size_t(a) * 256 + b] = uint8_t(a);
        }
    uint8_t* const savedTables[2] = {blendtable[0], blendtable[1]};
    blendtable[0] = low.data();
    blendtable[1] = high.data();
    // Shade rows that tell the shade (and the palette) only.
    std::vector<uint8_t> saved(palookup[0], palookup[0] + 256 * shadeCount);
    for (int sh = 0; sh < shadeCount; sh++) {
        std::memset(palookup[0] + 256 * sh, 100 + sh, 256);
        std::memset(palookup[OTHER_PAL] + 256 * sh, 140 + sh, 256);
    }
    const std::vector<uint8_t> translucent = spriteFrame(cam, SPRITE_V);
    for (int i : shown)
        sprites[i].cstat &= uint16_t(~0x202);
    const std::vector<uint8_t> opaque = spriteFrame(cam, SPRITE_V);
    std::memcpy(palookup[0], saved.data(), saved.size());
    std::memcpy(palookup[OTHER_PAL], saved.data(), saved.size());
    blendtable[0] = savedTables[0];
    blendtable[1] = savedTables[1];
    int differ = 0;
    for (size_t k = 0; k < opaque.size(); k++)
        differ += translucent[k] != opaque[k];
    EXPECT_EQ(differ, 0);
}

} // namespace
