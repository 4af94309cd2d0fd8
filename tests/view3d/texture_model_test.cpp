// Texture mapping and depth shading of walls and flat planes checked against a model written here: a
// floating-point ray caster finds the surface and the point each pixel shows, and the texel and the
// shade follow from that point by the mapping rules of walls and planes (texels per repeat, panning,
// alignment, flips, depth times visibility). Three frames of one view tell the renderer's (u, v, shade)
// per pixel: a tile whose texels are numbered by column, one numbered by row, and shade tables that
// turn every colour into its shade number.

#include "tests/view3d/render_testutil.h"

#include "engine/art/palette.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/video/engine.h"
#include "engine/map/mapdata.h"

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
constexpr int WIDTH = 320, HEIGHT = 200;
constexpr int VISIBILITY = 1024;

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
    genart_writeFile(folder + "/tiles000.art", art);
    genpal_writeFile(folder + "/palette.dat", genpal_identityShades(32));
}

struct Camera {
    double x, y, z;
    int angle; // 2048 units per turn
};

// What one pixel shows in the model.
struct Seen {
    int kind = -1; // 0..numwalls-1 a wall, -2 the ceiling, -3 the floor
    double u = 0, v = 0, shade = 0;
    bool sloped = false; // a sloped plane: its shade follows rules of its own, not checked here
};

double wrap(double value) {
    return value - std::floor(value / TILE_SIZE) * TILE_SIZE;
}

// The model. Column x looks along lateral / depth = (x - W/2) / (W/2); a height dz (z units) at depth
// d (map units) lies dz * W / (40 d) rows below the horizon row, and row y is sampled one row lower
// (y + 1). Walls: xrepeat * 8 texels across the wall plus x panning, y panning / 256 of the tile plus
// yrepeat texels per 2048 z units below the reference height (the ceiling, or the floor with cstat bit
// 2). Planes: one texel per 16 map units (8 with stat bit 3), u along x and v against y, or with stat
// bit 6 u along the first wall from its first point and v across it; stat bit 2 exchanges u and v, bits
// 4 and 5 reverse them; panning / 256 of the tile. Shade: visibility * depth / 2^19 plus the surface's
// shade.
Seen model(const Camera& cam, double px, double py) {
    const double angle = cam.angle * M_PI / 1024;
    const double c = std::cos(angle), s = std::sin(angle);
    const double half = WIDTH / 2.0, horizon = HEIGHT / 2.0;
    const double lateral = (px - half) / half;
    // A point at depth d along this column: cam + d * (forward + lateral * right), right = (-s, c).
    const double dirX = c - lateral * s, dirY = s + lateral * c;
    const double zPerDepth = (py + 1 - horizon) * 40.0 / WIDTH; // z units per map unit of depth
    Seen seen;
    double best = 1e30;
    double bestFraction = 0;
    for (int w = 0; w < numwalls; w++) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        const double ex = b.x - a.x, ey = b.y - a.y;
        // cam + d * dir = a + f * e
        const double det = dirX * -ey - dirY * -ex;
        if (std::fabs(det) < 1e-12) continue;
        const double rx = a.x - cam.x, ry = a.y - cam.y;
        const double d = (rx * -ey - ry * -ex) / det;
        const double f = (dirX * ry - dirY * rx) / det;
        if (d <= 1 || f < 0 || f > 1 || d >= best) continue;
        // Only the side facing the camera is drawn.
        if (ex * (cam.y - a.y) - ey * (cam.x - a.x) < 0) continue;
        best = d;
        seen.kind = w;
        bestFraction = f;
    }
    const sector& sec = sectors[0];
    // A plane's height at a map point: sloped planes rise by heinum / 256 z units per map unit of
    // distance from the line of the sector's first wall, to the right of it (the inside).
    const wall& hinge = walls[sec.wallptr];
    const double hx = walls[hinge.point2].x - hinge.x, hy = walls[hinge.point2].y - hinge.y;
    const double hingeLength = std::sqrt(hx * hx + hy * hy);
    auto planeZ = [&](bool isFloor, double x, double y) {
        const int stat = isFloor ? sec.floorstat : sec.ceilingstat;
        const double z = isFloor ? sec.floorz : sec.ceilingz;
        if (!(stat & 2)) return z;
        const double distance = (hx * (y - hinge.y) - hy * (x - hinge.x)) / hingeLength;
        return z + (isFloor ? sec.floorheinum : sec.ceilingheinum) * distance / 256;
    };
    // A sector's visibility v scales the depth shading by ((v + 16) mod 256) / 16.
    const double visibility = sec.visibility ? VISIBILITY * ((sec.visibility + 16) & 255) / 16.0 : VISIBILITY;
    const double hitZ = cam.z + best * zPerDepth;
    const double hitX = cam.x + best * dirX, hitY = cam.y + best * dirY;
    if (seen.kind >= 0 && hitZ >= planeZ(false, hitX, hitY) && hitZ <= planeZ(true, hitX, hitY)) {
        const wall& w = walls[seen.kind];
        const double repeat = w.xrepeat * 8.0;
        double u = bestFraction * repeat;
        if (w.cstat & 8) u = repeat - 1 - u;
        seen.u = wrap(u + w.xpanning);
        const double reference = (w.cstat & 4) ? sec.floorz : sec.ceilingz;
        double v = (hitZ - reference) * w.yrepeat / 2048 + w.ypanning * TILE_SIZE / 256.0;
        if (w.cstat & 256) v = -v;
        seen.v = wrap(v);
        seen.shade = visibility * best / 524288.0 + w.shade;
        return seen;
    }
    // The ray meets the plane where cam.z + d * zPerDepth equals the plane's height at depth d (linear
    // in d): the floor when that point lies below the camera's eye line through this pixel's row.
    auto meet = [&](bool isFloor) {
        const double at0 = planeZ(isFloor, cam.x, cam.y);
        const double slope = planeZ(isFloor, cam.x + dirX, cam.y + dirY) - at0;
        const double d = (at0 - cam.z) / (zPerDepth - slope);
        return d > 0 ? d : 1e30;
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
    }
    if (stat & 4) std::swap(u, v); // the axes exchanged
    if (stat & 16) u = -u;
    if (stat & 32) v = -v;
    const int xpanning = floor ? sec.floorxpanning : sec.ceilingxpanning;
    const int ypanning = floor ? sec.floorypanning : sec.ceilingypanning;
    seen.kind = floor ? -3 : -2;
    seen.u = wrap(u + xpanning * TILE_SIZE / 256.0);
    seen.v = wrap(v + ypanning * TILE_SIZE / 256.0);
    seen.shade = visibility * depth / 524288.0 + (floor ? sec.floorshade : sec.ceilingshade);
    seen.sloped = ((floor ? sec.floorstat : sec.ceilingstat) & 2) != 0;
    return seen;
}

// Distance between a texel index and a model coordinate on the 64-texel circle, from the texel's centre.
double texelError(int texel, double modelValue) {
    double d = std::fabs(texel + 0.5 - modelValue);
    return std::min(d, TILE_SIZE - d);
}

class TextureModelTest : public RenderTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        renderview_initEngine();
        writeNumberedArt(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        // A 4096-unit room with a square pillar (an inner loop): behind the pillar the floor and the
        // ceiling of the far wall's bunch have columns where they are not seen.
        GenMap map;
        genmap_addSector(map, {{-2048, -2048}, {2048, -2048}, {2048, 2048}, {-2048, 2048}}, 16384, -16384);
        genmap_addLoop(map, 0, {{512, -192}, {768, -192}, {768, 192}, {512, 192}});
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
        walls[1].cstat = 4;   // aligned to the floor
        walls[2].cstat = 8;   // x-flipped
        walls[3].cstat = 256; // y-flipped
        walls[5].cstat = 4 | 8;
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

    std::vector<uint8_t> frame(const Camera& cam, int tile) {
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = int16_t(tile);
        sectors[0].floorpicnum = sectors[0].ceilingpicnum = int16_t(tile);
        clearFrame();
        renderview_draw(int32_t(cam.x), int32_t(cam.y), int32_t(cam.z), cam.angle << 16, 100 << 16, 0);
        const uint8_t* f = renderview_frame();
        return std::vector<uint8_t>(f, f + size_t(WIDTH) * HEIGHT);
    }

    // Draws the view three times and counts, per kind of surface (walls, ceiling, floor), the pixels
    // the model classifies with confidence and those whose texel or shade the renderer got wrong.
    struct Tally {
        int checked[3] = {}, wrongU[3] = {}, wrongV[3] = {}, wrongShade[3] = {};
        std::string firstWrong;
    };
    Tally compare(const Camera& cam) {
        const std::vector<uint8_t> us = frame(cam, TILE_U), vs = frame(cam, TILE_V);
        std::vector<uint8_t> saved(palookup[0], palookup[0] + 256 * shadeCount);
        for (int s = 0; s < shadeCount; s++)
            std::memset(palookup[0] + 256 * s, 100 + s, 256);
        const std::vector<uint8_t> shades = frame(cam, TILE_U);
        std::memcpy(palookup[0], saved.data(), saved.size());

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
                    spreadU = std::max(spreadU, texelError(int(std::floor(next.u)), seen.u));
                    spreadV = std::max(spreadV, texelError(int(std::floor(next.v)), seen.v));
                }
                if (edge) continue;
                const double toleranceU = 1.5 + (seen.sloped ? spreadU : 0);
                const double toleranceV = 1.5 + (seen.sloped ? spreadV : 0);
                const int k = seen.kind >= 0 ? 0 : seen.kind == -2 ? 1 : 2;
                const size_t at = size_t(y) * WIDTH + x;
                const int u = us[at] - 64, v = vs[at] - 64, shade = shades[at] - 100;
                const double wantShade = std::clamp(std::floor(seen.shade), 0.0, double(shadeCount - 1));
                const bool badU = texelError(u, seen.u) > toleranceU,
                           badV = texelError(v, seen.v) > toleranceV;
                const bool badShade = !seen.sloped && std::fabs(shade - wantShade) > 1;
                tally.checked[k]++;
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
    void expectModel(const Camera& cam, int allowed = 1) {
        const Tally t = compare(cam);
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
    }
};

TEST_F(TextureModelTest, WallsAndPlanesShowTheModelsTexelsAndShades) {
    const Camera cameras[] = {
        {-1500, -250, 0, 60},       // the pillar in front of the far wall
        {-1750, 1250, -2000, 1900}, // near a corner, looking across
        {1250, 1500, 3000, 1300},   // from the far side, the pillar's other faces
    };
    for (const Camera& cam : cameras) {
        SCOPED_TRACE(testing::Message() << "camera " << cam.x << "," << cam.y << " angle " << cam.angle);
        expectModel(cam);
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
    for (int visibility : {16, 240, 250}) { // twice, none (256 mod 256) and 10 / 16 of the map's
        SCOPED_TRACE(testing::Message() << "visibility " << visibility);
        sectors[0].visibility = uint8_t(visibility);
        expectModel(cam);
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

} // namespace
