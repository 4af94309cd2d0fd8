// Properties of whole frames: every pixel of the view window drawn and none outside it, the colour at
// each pixel naming the surface an independent floating-point ray caster finds there, the pick naming
// the surface under the pick point, and a mirror-symmetric map drawing a mirror image.
#include "tests/view3d/render_testutil.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/view3d/classic_bunch.h"
#include "engine/view3d/classic_view.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "tools/gen/gen_kvx.h"

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using namespace rendertest;

namespace {

// --- Maps --------------------------------------------------------------------------------------------

GenMap concaveRooms() {
    GenMap map;
    // An L-shaped room and a star-like room joined through a shared wall.
    genmap_addSector(
        map, {{-4096, -4096}, {0, -4096}, {0, -1024}, {2048, -1024}, {2048, 2048}, {-4096, 2048}}, 0, -16384);
    genmap_addSector(map, {{2048, -1024}, {5120, -3072}, {4096, 0}, {6144, 1024}, {2048, 2048}}, -1024,
                     -14336);
    genmap_joinSectors(map, 0, 1);
    return map;
}

GenMap gridWithHeights() {
    GenMap map = genmap_grid(64, 1024);
    for (size_t s = 0; s < map.sectors.size(); s++) {
        map.sectors[s].floorz = -int32_t(s % 3) * 1024;
        map.sectors[s].ceilingz = -16384 + int32_t(s % 4) * 1536;
    }
    return map;
}

GenMap roomsWithDoors() {
    GenMap map = genmap_roomsWithWindows(3, 2);
    // Every second connector a closed door: ceiling down on its floor.
    for (size_t s = 6, k = 0; s < map.sectors.size(); s++, k++)
        if (k % 2 == 0) map.sectors[s].ceilingz = map.sectors[s].floorz;
    return map;
}

struct NamedMap {
    const char* name;
    GenMap (*make)();
};
const NamedMap kMaps[] = {
    {"box", genmap_boxRoom},   {"grid", gridWithHeights},
    {"concave", concaveRooms}, {"pillars", [] { return genmap_roomsCorridorsPillars(2, 2); }},
    {"doors", roomsWithDoors},
};

// --- Poses -----------------------------------------------------------------------------------------

struct InvariantPose {
    int32_t x, y, z, angleQ16, horizonQ16;
    int16_t sector;
};

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A camera inside an open sector (ceiling above its floor), at least 48 units from every wall and 256
// z units from its ceiling and floor, looking anywhere.
InvariantPose randomPose(const GenMap& map, std::mt19937& rng) {
    for (;;) {
        const int s = int(rng() % map.sectors.size());
        const GenSector& sec = map.sectors[s];
        if (sec.floorz - sec.ceilingz < 1024) continue;
        int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
            minX = std::min(minX, map.walls[w].x);
            maxX = std::max(maxX, map.walls[w].x);
            minY = std::min(minY, map.walls[w].y);
            maxY = std::max(maxY, map.walls[w].y);
        }
        const int32_t x = minX + int32_t(rng() % uint32_t(maxX - minX + 1));
        const int32_t y = minY + int32_t(rng() % uint32_t(maxY - minY + 1));
        if (!genmap_pointInSector(map, s, x, y)) continue;
        bool nearWall = false;
        for (const GenWall& w : map.walls) {
            const GenWall& w2 = map.walls[w.point2];
            if (segmentDistance(x, y, w.x, w.y, w2.x, w2.y) < 48) nearWall = true;
        }
        if (nearWall) continue;
        const int32_t z = sec.ceilingz + 256 + int32_t(rng() % uint32_t(sec.floorz - sec.ceilingz - 511));
        const int32_t angle = int32_t(rng() % (2048u << 16));
        const int32_t horizon = (40 << 16) + int32_t(rng() % (120u << 16));
        return {x, y, z, angle, horizon, int16_t(s)};
    }
}

// --- The independent ray caster ----------------------------------------------------------------------

// What one column's ray passes through: per sector crossed, the depth at which it leaves the sector and
// the wall it leaves through.
struct Crossing {
    int sector;
    double exitDepth;
    int wall; // -1: the ray found no exit (a numeric corner case)
};

double crossCamera(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

std::vector<Crossing> castColumn(const InvariantPose& pose, double dirX, double dirY) {
    std::vector<Crossing> path;
    int s = pose.sector;
    double enter = 0;
    for (int steps = 0; steps < 256; steps++) {
        double best = INFINITY;
        int bestWall = -1;
        const WallRange range = sectorWalls(s);
        for (int w = range.first; w < range.end; w++) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
            const double den = crossCamera(dirX, dirY, ex, ey);
            if (std::fabs(den) < 1e-12) continue;
            const double ox = double(a.x) - pose.x, oy = double(a.y) - pose.y;
            const double t = crossCamera(ox, oy, ex, ey) / den;
            const double u = crossCamera(ox, oy, dirX, dirY) / den;
            if (u < 0 || u > 1 || t <= enter + 1e-9) continue;
            if (t < best) {
                best = t;
                bestWall = w;
            }
        }
        path.push_back({s, best, bestWall});
        if (bestWall < 0 || walls[bestWall].nextsector < 0) break;
        const int n = walls[bestWall].nextsector;
        // The ray goes on into the neighbour only through the opening between its ceiling and floor;
        // the row test decides that per pixel.
        s = n;
        enter = best;
    }
    return path;
}

// The colour at row offset `rowOffset` (pixel row minus the horizon row) along a column's path.
int colourAlong(const std::vector<Crossing>& path, const InvariantPose& pose, double rowOffset,
                double xscale) {
    // Height (z units, relative to the camera) of the pixel's ray at forward depth d.
    const double slope = rowOffset * 8192.0 / xscale;
    for (size_t i = 0; i < path.size(); i++) {
        const Crossing& c = path[i];
        const sector& sec = sectors[c.sector];
        if (c.wall < 0) return -1;
        const double z = pose.z + slope * c.exitDepth;
        if (z < sec.ceilingz) return ceilingColour(c.sector);
        if (z > sec.floorz) return floorColour(c.sector);
        const wall& w = walls[c.wall];
        if (w.nextsector < 0) return wallColour(c.wall);
        const sector& next = sectors[w.nextsector];
        if (z < next.ceilingz || z > next.floorz) return wallColour(c.wall);
    }
    return -1;
}

// Fills `out` (viewWidth x viewHeight) with the ray caster's colours for the pose.
void castFrame(const InvariantPose& pose, std::vector<int>& out) {
    const double angle = double(float(pose.angleQ16) * float(1.0 / 65536)) * M_PI / 1024;
    const double fx = std::cos(angle), fy = std::sin(angle);
    const double rx = -fy, ry = fx;
    const int hw = viewWidth >> 1;
    out.assign(size_t(viewWidth) * viewHeight, -1);
    for (int x = 0; x < viewWidth; x++) {
        const double k = double(x - hw) / hw;
        const std::vector<Crossing> path = castColumn(pose, fx + rx * k, fy + ry * k);
        // The renderer's edge rows are rounded down, so pixel row y shows what lies at its lower boundary
        // (y + 1 rows below the horizon row); columns sample their left edge likewise.
        for (int y = 0; y < viewHeight; y++)
            out[size_t(y) * viewWidth + x] =
                colourAlong(path, pose, double(y + 1 - viewHorizonRow), double(viewXScale));
    }
}

class RenderInvariantTest : public RenderTest {};

// Coverage: a frame filled with a sentinel gets every pixel of the view window written and none outside
// it, from random poses inside each closed map.
TEST_F(RenderInvariantTest, EveryWindowPixelIsDrawnAndNothingOutside) {
    constexpr int kPosesPerMap = 2000;
    constexpr int kWidth = 160, kHeight = 120;
    std::mt19937 rng(12345);
    for (const NamedMap& named : kMaps) {
        SCOPED_TRACE(named.name);
        const GenMap map = named.make();
        load(map);
        openFrame(kWidth, kHeight);
        renderview_setWindow(5, 4, kWidth - 8, kHeight - 6);
        int badPoses = 0;
        for (int i = 0; i < kPosesPerMap; i++) {
            const InvariantPose pose = randomPose(map, rng);
            clearFrame();
            renderview_draw(pose.x, pose.y, pose.z, pose.angleQ16, pose.horizonQ16, pose.sector);
            int holes = 0, overdraw = 0;
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) {
                    const bool inside =
                        x >= viewWindowX1 && x <= viewWindowX2 && y >= viewWindowY1 && y <= viewWindowY2;
                    if (inside && pixel(x, y) == SENTINEL) holes++;
                    if (!inside && pixel(x, y) != SENTINEL) overdraw++;
                }
            if (holes || overdraw) {
                if (badPoses++ < 3)
                    ADD_FAILURE() << "pose " << i << " (" << pose.x << ", " << pose.y << ", " << pose.z
                                  << ") angle " << pose.angleQ16 / 65536.0 << " horizon "
                                  << pose.horizonQ16 / 65536.0 << " sector " << pose.sector << ": " << holes
                                  << " holes, " << overdraw << " pixels outside";
            }
        }
        EXPECT_EQ(badPoses, 0);
    }
}

// Surfaces: each wall, ceiling and floor has its own colour; the frame agrees with the ray caster on
// nearly every pixel (they differ only where surfaces meet).
TEST_F(RenderInvariantTest, ColoursAgreeWithAnIndependentRayCaster) {
    constexpr int kPosesPerMap = 100;
    std::mt19937 rng(777);
    int64_t agree = 0, total = 0;
    for (const NamedMap& named : kMaps) {
        SCOPED_TRACE(named.name);
        const GenMap map = named.make();
        load(map);
        openFrame(160, 120);
        std::vector<int> cast;
        int64_t mapAgree = 0, mapTotal = 0;
        for (int i = 0; i < kPosesPerMap; i++) {
            const InvariantPose pose = randomPose(map, rng);
            clearFrame();
            renderview_draw(pose.x, pose.y, pose.z, pose.angleQ16, pose.horizonQ16, pose.sector);
            castFrame(pose, cast);
            for (int y = 0; y < viewHeight; y++)
                for (int x = 0; x < viewWidth; x++) {
                    mapTotal++;
                    mapAgree += cast[size_t(y) * viewWidth + x] == pixel(x, y);
                }
        }
        const double rate = double(mapAgree) / double(mapTotal);
        RecordProperty(std::string("agreement_") + named.name, std::to_string(rate));
        std::printf("ray caster agreement on %s: %.4f\n", named.name, rate);
        EXPECT_GE(rate, 0.97);
        agree += mapAgree;
        total += mapTotal;
    }
    std::printf("ray caster agreement overall: %.4f\n", double(agree) / double(total));
}

// Pick: the answer at a random point names the surface whose colour is drawn there.
TEST_F(RenderInvariantTest, PickNamesTheSurfaceDrawnUnderThePoint) {
    constexpr int kPointsPerMap = 2000;
    std::mt19937 rng(4242);
    for (const NamedMap& named : kMaps) {
        SCOPED_TRACE(named.name);
        const GenMap map = named.make();
        load(map);
        openFrame(160, 120);
        int mismatches = 0, unanswered = 0;
        for (int i = 0; i < kPointsPerMap; i++) {
            const InvariantPose pose = randomPose(map, rng);
            aimPointX = int32_t(rng() % uint32_t(viewWidth));
            aimPointY = int32_t(rng() % uint32_t(viewHeight));
            aimRequest = 2;
            clearFrame();
            renderview_draw(pose.x, pose.y, pose.z, pose.angleQ16, pose.horizonQ16, pose.sector);
            if (aimRequest != 1) {
                unanswered++;
                continue;
            }
            const int expected = aimKind == 1   ? ceilingColour(aimSector)
                                 : aimKind == 2 ? floorColour(aimSector)
                                                : wallColour(aimIndex);
            if (expected != pixel(aimPointX, aimPointY) && mismatches++ < 3)
                ADD_FAILURE() << "point (" << aimPointX << ", " << aimPointY << ") kind " << aimKind
                              << " index " << aimIndex << " colour " << expected << ", drawn "
                              << int(pixel(aimPointX, aimPointY));
        }
        EXPECT_EQ(unanswered, 0);
        EXPECT_EQ(mismatches, 0);
    }
}

// A map symmetric about the camera's line of sight draws a mirror image.
TEST_F(RenderInvariantTest, SymmetricMapDrawsAMirrorImage) {
    GenMap map;
    genmap_addSector(map, {{-2048, -2048}, {4096, -2048}, {4096, 2048}, {-2048, 2048}}, 0, -16384);
    genmap_addLoop(map, 0, {{1024, -1024}, {1536, -1024}, {1536, -512}, {1024, -512}});
    genmap_addLoop(map, 0, {{1024, 512}, {1536, 512}, {1536, 1024}, {1024, 1024}});
    genmap_addSector(map, {{4096, -512}, {6144, -512}, {6144, 512}, {4096, 512}}, -2048, -12288);
    genmap_joinSectors(map, 0, 1);
    load(map);
    // Mirror-image walls share a colour: the colour depends only on the wall's span in x and |y|.
    for (int w = 0; w < numwalls; w++) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        const int key =
            std::min(a.x, b.x) * 7 + std::max(a.x, b.x) * 13 + std::abs(a.y) * 3 + std::abs(b.y) * 3;
        walls[w].picnum = int16_t(1 + (uint32_t(key) / 64) % 254);
    }
    openFrame(320, 200);
    for (const int32_t z : {-8192, -2048, -14000}) {
        for (const int32_t horizon : {100, 70, 140}) {
            SCOPED_TRACE(testing::Message() << "z " << z << " horizon " << horizon);
            clearFrame();
            renderview_draw(-1024, 0, z, 0, horizon << 16, 0);
            int mismatches = 0;
            for (int y = 0; y < viewHeight; y++)
                for (int x = 1; x < viewWidth; x++) {
                    const int mirror = viewWidth - x;
                    // The two sides may round a boundary to a neighbouring column or row (their edges are
                    // stepped in opposite directions).
                    bool ok = false;
                    for (int dy = -1; dy <= 1 && !ok; dy++)
                        for (int dx = -1; dx <= 1 && !ok; dx++) {
                            const int mx = mirror + dx, my = y + dy;
                            if (mx >= 0 && mx < viewWidth && my >= 0 && my < viewHeight)
                                ok = pixel(x, y) == pixel(mx, my);
                        }
                    mismatches += !ok;
                }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

// A room as large as the editable range (+-524288; and four times that, for the margin) draws whole from
// its centre and from near each corner looking every way: view-space coordinates are int32 in 1/256 map
// units, good for wall ends up to 2^23 units from the camera, and the farthest corner is at most
// 2^22 * sqrt(2) away here. Every pixel is the room's floor, ceiling or one of its four walls, with floor
// at the bottom and ceiling at the top of the view.
TEST_F(RenderInvariantTest, ARoomAsLargeAsTheEditableRangeDrawsWholeFromEveryPose) {
    for (const int32_t half : {524288, 4 * 524288}) {
        SCOPED_TRACE(half);
        GenMap map;
        genmap_addSector(map, {{-half, -half}, {half, -half}, {half, half}, {-half, half}}, 0, -16384);
        load(map);
        openFrame(160, 120);
        std::set<int> colours = {floorColour(0), ceilingColour(0)};
        for (int w = 0; w < 4; w++)
            colours.insert(wallColour(w));
        const int32_t near = half - 2048; // far enough from the walls that the floor shows below them
        const int32_t positions[][2] = {{0, 0}, {-near, -near}, {near, -near}, {near, near}, {-near, near}};
        int bad = 0;
        for (const auto& at : positions)
            for (int angle = 0; angle < 2048; angle += 64) {
                clearFrame();
                renderview_draw(at[0], at[1], -8192, angle << 16, 100 << 16, 0);
                int strangers = 0;
                for (int y = 0; y < 120; y++)
                    for (int x = 0; x < 160; x++)
                        strangers += colours.count(pixel(x, y)) == 0;
                const bool planes = pixel(80, 119) == floorColour(0) && pixel(80, 0) == ceilingColour(0);
                if ((strangers || !planes) && bad++ < 3)
                    ADD_FAILURE() << "camera (" << at[0] << ", " << at[1] << ") angle " << angle << ": "
                                  << strangers << " pixels not of the room";
            }
        EXPECT_EQ(bad, 0);
    }
}

// The same maps enlarged (x, y and heights) until they span the editable range (+-524288): the frame
// agrees with the ray caster as well as at their own size (0.994 or more there). The bunch order
// decides which wall is in front from the side of a wall's line the other lies on, whose cross product
// reaches 2^42 at this size: cut to 32 bits its sign was noise, and the grid agreed on 0.95 only.
TEST_F(RenderInvariantTest, ColoursAgreeWithTheRayCasterOnMapsAsLargeAsTheEditableRange) {
    constexpr int kPosesPerMap = 100;
    std::mt19937 rng(778);
    for (const NamedMap& named : kMaps) {
        SCOPED_TRACE(named.name);
        GenMap map = named.make();
        int32_t extent = 0;
        for (const GenWall& w : map.walls)
            extent = std::max({extent, std::abs(w.x), std::abs(w.y)});
        const int32_t k = 524288 / extent;
        ASSERT_GE(k, 32);
        for (GenWall& w : map.walls) {
            w.x *= k;
            w.y *= k;
        }
        for (GenSector& sec : map.sectors) {
            sec.floorz *= k;
            sec.ceilingz *= k;
        }
        load(map);
        openFrame(160, 120);
        std::vector<int> cast;
        int64_t mapAgree = 0, mapTotal = 0;
        for (int i = 0; i < kPosesPerMap; i++) {
            const InvariantPose pose = randomPose(map, rng);
            clearFrame();
            renderview_draw(pose.x, pose.y, pose.z, pose.angleQ16, pose.horizonQ16, pose.sector);
            castFrame(pose, cast);
            for (int y = 0; y < viewHeight; y++)
                for (int x = 0; x < viewWidth; x++) {
                    mapTotal++;
                    mapAgree += cast[size_t(y) * viewWidth + x] == pixel(x, y);
                }
        }
        EXPECT_GE(double(mapAgree) / double(mapTotal), 0.99) << "scaled by " << k;
    }
}

// A camera on (or within a unit of) a portal wall half a million units long sees the sector behind it:
// the wall is too near to be scanned, so the sector is gathered by the camera's distance from the
// wall's line, which is now reckoned in 128 bits (in 32 it missed every wall longer than about 46,000
// units, and the frame was left blank where the sector lay).
TEST_F(RenderInvariantTest, ACameraOnALongPortalSeesTheSectorBehindIt) {
    constexpr int32_t H = 250000;
    GenMap map;
    genmap_addSector(map, {{-2 * H, -H}, {0, -H}, {0, H}, {-2 * H, H}}, 0, -16384);
    genmap_addSector(map, {{0, -H}, {2 * H, -H}, {2 * H, H}, {0, H}}, 0, -16384);
    genmap_joinSectors(map, 0, 1);
    load(map);
    openFrame(160, 120);
    for (const int32_t x : {-2, -1, 0, 1}) {
        const int16_t sector = x < 0 ? 0 : 1;
        for (int angle = 0; angle < 2048; angle += 128) {
            clearFrame();
            renderview_draw(x, 17, -8192, angle << 16, 100 << 16, sector);
            int holes = 0;
            for (int y = 0; y < 120; y++)
                for (int c = 0; c < 160; c++)
                    holes += pixel(c, y) == SENTINEL;
            EXPECT_EQ(holes, 0) << "camera x " << x << " angle " << angle;
        }
    }
}

// --- A view window anywhere in the frame -----------------------------------------------------------

// Patterned tiles of sizes no two alike (so a width read for a height, or one tile's size for another's,
// shows): texel (c, r) of tile k is a colour of its own per tile, column and row; the masked and
// sprite tiles have clear texels (255) scattered through them.
struct PatternTile {
    int tile, width, height;
    bool holes;
};
constexpr PatternTile kWindowTiles[] = {
    {300, 40, 48, false}, // walls
    {301, 32, 64, false}, // ceilings and floors
    {302, 24, 40, true},  // the masked wall
    {303, 20, 36, true},  // face and floor sprites
    {304, 28, 18, true},  // wall sprites
};

void storePatternTiles() {
    for (const PatternTile& t : kWindowTiles) {
        std::vector<uint8_t> texels(size_t(t.width) * t.height);
        for (int c = 0; c < t.width; c++)
            for (int r = 0; r < t.height; r++) {
                const bool clear = t.holes && (c * 7 + r * 3) % 5 == 0;
                texels[size_t(c) * t.height + r] = clear ? 255 : uint8_t(1 + (c * 11 + r * 5 + t.tile) % 250);
            }
        tiles_storePixels(t.tile, int32_t(texels.size()), texels.data());
        tiles_setSize(t.tile, t.width, t.height);
    }
}

// The tile drawn as a voxel model (slot WINDOW_VOXEL_SLOT): a box of 6 x 4 x 5 voxels.
constexpr int WINDOW_VOXEL_TILE = 305, WINDOW_VOXEL_SLOT = 9;

// Two rooms off the axes joined through a doorway whose wall is masked: the far room's floor higher (a
// lower wall part) and sloped, its ceiling lower (an upper part), each room with a visibility of its own;
// sprites in both rooms: a translucent face sprite, an x-flipped centred face sprite, a two-sided
// translucent wall sprite seen at a slant (reversed operands), a floor sprite and a voxel model.
GenMap windowRooms(int* door) {
    GenMap map;
    genmap_addSector(map, {{-2300, -1100}, {100, -1300}, {300, 900}, {-2100, 1200}}, 0, -16384);
    genmap_addSector(map, {{100, -1300}, {2600, -900}, {2200, 1500}, {300, 900}}, -1024, -13000);
    genmap_joinSectors(map, 0, 1);
    map.sectors[1].floorstat = 2;
    map.sectors[1].floorheinum = -700;
    map.sectors[0].visibility = 30;
    map.sectors[1].visibility = 200;
    *door = -1;
    for (size_t w = 0; w < map.walls.size(); w++)
        if (map.walls[w].nextsector == 1) *door = int(w);
    struct Placed {
        int sector;
        int32_t x, y, z;
        int16_t tile;
        uint16_t cstat;
        int16_t ang;
        uint8_t xrepeat, yrepeat;
    };
    const Placed placed[] = {
        {1, 1300, 250, -1500, 303, 0x2, 0, 44, 30},
        {0, -600, 700, -5000, 303, 0x4 | 0x80, 0, 36, 52},
        {0, -900, -350, -2000, 304, 0x10 | 0x2 | 0x200, 300, 60, 96},
        {1, 900, -400, -1400, 303, 0x20, 700, 70, 50},
        {0, -1150, 250, 0, WINDOW_VOXEL_TILE, 0, 200, 48, 40},
    };
    for (const Placed& p : placed) {
        const int i = genmap_addSprite(map, p.sector, p.x, p.y, p.z, p.tile);
        map.sprites[size_t(i)].cstat = p.cstat;
        map.sprites[size_t(i)].ang = p.ang;
        map.sprites[size_t(i)].xrepeat = p.xrepeat;
        map.sprites[size_t(i)].yrepeat = p.yrepeat;
    }
    return map;
}

// A view window that does not start at the frame's first column or row (the editor's inset 3D view in
// its 2D mode, at the bottom right of a 16:9 frame, and windows at every offset modulo 4 from the
// frame's first column, where the column drawers' groups of two and four start elsewhere) draws what a
// whole frame of the window's size draws, shifted by the window's corner, and nothing outside it:
// patterned walls with upper and lower parts, flat and sloped planes, a masked wall opaque and
// translucent, face, wall and floor sprites opaque and translucent, a voxel model, depth shading through
// shade rows that change every colour; at the tests' square view and at the editor's range and aspect.
TEST_F(RenderInvariantTest, AViewWindowAnywhereInTheFrameDrawsWhatAWholeFrameOfItsSizeDraws) {
    // The editor's inset on a 400 x 225 frame at half size: from xdim - xdim / 2 - 4, ydim - ydim / 2 - 30
    // to xdim / 2 and ydim / 2 further on (inclusive), a window of 201 x 113.
    constexpr int W = 201, H = 113;
    struct WindowCase {
        int frameWidth, frameHeight, x1, y1;
    };
    const WindowCase windows[] = {
        {400, 225, 400 - 200 - 4, 225 - 112 - 30},
        {W + 9, H + 7, 1, 6},
        {W + 9, H + 7, 2, 1},
        {W + 9, H + 7, 3, 3},
        {W + 9, H + 7, 5, 7},
        {W + 9, H + 7, 6, 0},
    };
    storePatternTiles();
    GenKvx kvx;
    GenVoxelLevel box = genkvx_box(6, 4, 5, {61, 67, 71, 73});
    box.xpivot = 3 * 256;
    box.ypivot = 2 * 256;
    box.zpivot = 5 * 256;
    kvx.levels.push_back(box);
    ASSERT_EQ(genkvx_writeFile(tempDir() + "/window.kvx", kvx), 0);
    ASSERT_EQ(qloadkvx(WINDOW_VOXEL_SLOT, "window.kvx"), 0);
    tileToVoxel[WINDOW_VOXEL_TILE] = int16_t(WINDOW_VOXEL_SLOT);
    int door = -1;
    const GenMap map = windowRooms(&door);
    ASSERT_GE(door, 0);
    load(map);
    for (int w = 0; w < numwalls; w++) {
        walls[w].picnum = 300;
        walls[w].overpicnum = 302;
        walls[w].xrepeat = uint8_t(5 + w % 3);
        walls[w].yrepeat = uint8_t(6 + w % 4);
        walls[w].xpanning = uint8_t(w * 13);
    }
    for (int s = 0; s < numsectors; s++) {
        sectors[s].ceilingpicnum = sectors[s].floorpicnum = 301;
        sectors[s].floorxpanning = uint8_t(40 + s);
    }
    // Tiles whose heights are no powers of two are tiled at their own heights (as in maps of version 10),
    // so that no column reads on past the last one of its tile into whatever the cache holds there.
    mapLoadedVersion = 10;
    viewVisibility = 512;
    numalphatabs = 0;
    std::vector<uint8_t> blend(65536);
    for (int d = 0; d < 256; d++)
        for (int s = 0; s < 256; s++)
            blend[size_t(d) * 256 + s] = uint8_t(1 + (d * 7 + s * 13) % 250);
    palette_setBlendTable(0, blend.data());
    for (int k = 0; k < shadeCount; k++)
        for (int c = 0; c < 256; c++)
            palookup[0][k * 256 + c] = uint8_t(c == 255 ? 255 : 1 + (c + 3 * k) % 250);

    struct Pose {
        int32_t x, y, z;
        int angle, horizon;
        int16_t sector;
    };
    const Pose poses[] = {{-1500, -300, -6000, 100, 100, 0},
                          {-1700, 600, -3000, 1960, 130, 0},
                          {1800, 500, -7000, 1100, 85, 1}};
    for (const uint16_t doorCstat : {uint16_t(0x10), uint16_t(0x10 | 0x80)})
        for (const RangeAndAspect view :
             {RangeAndAspect{65536, 65536}, RangeAndAspect{EDITOR_RANGE, EDITOR_ASPECT}})
            for (const Pose& p : poses) {
                SCOPED_TRACE(testing::Message() << "door cstat " << doorCstat << ", range " << view.range
                                                << ", pose angle " << p.angle);
                walls[door].cstat = doorCstat;
                auto drawFrame = [&] {
                    renderview_draw(p.x, p.y, p.z, p.angle << 16, p.horizon << 16, p.sector);
                    drawmasked();
                };
                openFrame(W, H);
                setaspect(view.range, view.aspect);
                clearFrame();
                drawFrame();
                const std::vector<uint8_t> whole(renderview_frame(), renderview_frame() + W * H);
                // The sprites and the masked wall show in the frame: hidden, it changes.
                for (int i = 0; i < MAXSPRITES; i++)
                    if (sprites[i].statnum < MAXSTATUS) sprites[i].cstat ^= 0x8000;
                walls[door].cstat = 0;
                clearFrame();
                drawFrame();
                int changed = 0;
                for (int i = 0; i < W * H; i++)
                    changed += renderview_frame()[i] != whole[size_t(i)];
                EXPECT_GT(changed, 1000);
                for (int i = 0; i < MAXSPRITES; i++)
                    if (sprites[i].statnum < MAXSTATUS) sprites[i].cstat ^= 0x8000;
                walls[door].cstat = doorCstat;

                for (const WindowCase& wc : windows) {
                    SCOPED_TRACE(testing::Message() << "window at " << wc.x1 << ", " << wc.y1 << " in "
                                                    << wc.frameWidth << " x " << wc.frameHeight);
                    openFrame(wc.frameWidth, wc.frameHeight);
                    videoSetViewWindow(wc.x1, wc.y1, wc.x1 + W - 1, wc.y1 + H - 1);
                    setaspect(view.range, view.aspect);
                    ASSERT_EQ(viewWidth, W);
                    ASSERT_EQ(viewHeight, H);
                    clearFrame();
                    drawFrame();
                    int wrong = 0, outside = 0;
                    std::string firstWrong;
                    for (int y = 0; y < wc.frameHeight; y++)
                        for (int x = 0; x < wc.frameWidth; x++) {
                            const bool inside = x >= wc.x1 && x < wc.x1 + W && y >= wc.y1 && y < wc.y1 + H;
                            if (!inside) {
                                outside += pixel(x, y) != SENTINEL;
                                continue;
                            }
                            const uint8_t want = whole[size_t(y - wc.y1) * W + size_t(x - wc.x1)];
                            if (pixel(x, y) != want && !wrong++)
                                firstWrong = "window pixel " + std::to_string(x - wc.x1) + "," +
                                             std::to_string(y - wc.y1) + ": " + std::to_string(pixel(x, y)) +
                                             ", whole frame " + std::to_string(want);
                        }
                    EXPECT_EQ(wrong, 0) << firstWrong;
                    EXPECT_EQ(outside, 0);
                }
            }
}

} // namespace
