// The lit renderer's dynamic lights through the render tool in a real GL context (Xvfb, Mesa's software
// driver): a box room of one flat grey tile and an identity-shade palette, drawn with and without
// map-hack lights, the frames compared pixel by pixel.
#include "tests/display/display_testutil.h"
#include "tests/display/gl_fixture.h"
#include "tests/display/portal_map.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

class LusterLightsGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        GenArt art;
        GenTile tile;
        tile.width = tile.height = 16;
        tile.pixels.assign(256, 128); // one grey
        art.tiles.push_back(tile);
        genart_writeFile(tempDir() + "/tiles000.art", art);
        GenPalette palette = genpal_identityShades(32);
        for (int i = 0; i < 256; i++)
            palette.rgb[i * 3] = palette.rgb[i * 3 + 1] = palette.rgb[i * 3 + 2] = uint8_t(i / 4);
        genpal_writeFile(tempDir() + "/palette.dat", palette);
        for (GenMap map : {genmap_boxRoom(), genmap_sectorWithHole()}) {
            for (auto& w : map.walls)
                w.picnum = 0;
            for (auto& s : map.sectors)
                s.ceilingpicnum = s.floorpicnum = 0;
            ASSERT_EQ(genmap_writeFile(tempDir() + (map.walls.size() == 4 ? "/box.map" : "/hole.map"), map),
                      0);
        }
        mapPath = tempDir() + "/box.map";
    }

    // Draws the pose (by default from x = -900 looking along +x at the wall on x = 1024) into `name`.png.
    ToolResult draw(const std::string& name, int mode, const std::string& mapHack,
                    const std::string& extra = "", int x = -900) {
        std::string command = shellQuote(std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render") +
                              " --map=" + shellQuote(mapPath) + " --art=" + shellQuote(tempDir()) +
                              " --x=" + std::to_string(x) +
                              " --y=0 --z=-8192 --ang=0 --horiz=100 --width=320 --height=240" + extra +
                              " --rendermode=" + std::to_string(mode) + (mode == 4 ? " --rgb" : "") +
                              " --out=" + shellQuote(tempDir() + "/" + name + ".png");
        if (!mapHack.empty()) {
            writeFile(tempDir() + "/" + name + ".mhk", mapHack);
            // Found through the file search, which holds the art folder.
            command += " --mhk=" + name + ".mhk";
        }
        return runTool(command + " 2>&1");
    }

    // Runs a comparison script over two frames; its output.
    std::string compare(const std::string& a, const std::string& b, const std::string& body) {
        const ToolResult r = runPython(tempDir(),
                                       "import sys\nfrom PIL import Image\n"
                                       "A = Image.open(sys.argv[1] + '/" +
                                           a +
                                           ".png').convert('L')\n"
                                           "B = Image.open(sys.argv[1] + '/" +
                                           b +
                                           ".png').convert('L')\n"
                                           "W, H = A.size\na = A.load()\nb = B.load()\n" +
                                           body,
                                       shellQuote(tempDir()));
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    std::string mapPath;
};

// light: sector x y z range r g b radius faderadius angle horiz minshade maxshade priority tile
TEST_F(LusterLightsGlTest, APointLightBrightensTheWallNearItAndOneOutOfReachChangesNothing) {
    ToolResult r = draw("dark", 4, "");
    ASSERT_EQ(r.status, 0) << r.output;
    // Near the far wall's right half (y = 600), halfway up.
    r = draw("lit", 4, "light 0 900 600 -8192 2048 255 255 255 0 0 0 100 0 0 0 0\n");
    ASSERT_EQ(r.status, 0) << r.output;
    // Reach 100: short of every wall, the floor and the ceiling.
    r = draw("short", 4, "light 0 0 0 -8192 100 255 255 255 0 0 0 100 0 0 0 0\n");
    ASSERT_EQ(r.status, 0) << r.output;

    // The middle band of rows shows the far wall. Mean gain of the left and right thirds.
    const std::string gains = compare("dark", "lit", R"(
def gain(x0, x1):
    s = n = 0
    for y in range(H // 3, 2 * H // 3):
        for x in range(x0, x1):
            s += b[x, y] - a[x, y]; n += 1
    return s / n
print(int(gain(0, W // 3) * 100), int(gain(2 * W // 3, W) * 100), min(b[x, y] - a[x, y] for x in range(W) for y in range(H)))
)");
    int left = 0, right = 0, least = 0;
    ASSERT_EQ(std::sscanf(gains.c_str(), "%d %d %d", &left, &right, &least), 3) << gains;
    EXPECT_GT(right, 0) << "the lit frame is brighter near the light";
    EXPECT_GT(right, left) << "and brighter near the light than away from it";
    EXPECT_GE(least, -2) << "a positive light darkens nothing";

    const std::string changed = compare("dark", "short", R"(
print(sum(1 for x in range(W) for y in range(H) if a[x, y] != b[x, y]))
)");
    EXPECT_EQ(std::stoi(changed), 0);
}

// The light 124 units in front of the far wall (x = 1024) at y = 600: along the wall its nearest point
// is brightened most, and both the distance and the slant of the light grow away from it, so each
// stretch of wall further along gains less. The camera 1,924 units before the wall, with a quarter turn
// across the 320 columns, sees the wall on columns 160 + y * 160 / 1924: y = 600 on column 210, the
// wall's ends on columns 75 and 245.
TEST_F(LusterLightsGlTest, APointLightsGainFallsAlongTheWallWithDistanceFromIt) {
    ASSERT_EQ(draw("dark", 4, "").status, 0);
    const ToolResult r = draw("lit", 4, "light 0 900 600 -8192 2048 255 255 255 0 0 0 100 0 0 0 0\n");
    ASSERT_EQ(r.status, 0) << r.output;
    // Mean gain of strips of eight columns across the wall, rows well inside the wall's height.
    const std::string gains = compare("dark", "lit", R"(
out = []
for x0 in range(80, 240, 8):
    s = n = 0
    for x in range(x0, x0 + 8):
        for y in range(95, 145):
            s += b[x, y] - a[x, y]; n += 1
    out.append(int(s * 100 / n))
print(' '.join(str(g) for g in out))
)");
    std::vector<int> strip;
    std::istringstream in(gains);
    for (int g; in >> g;)
        strip.push_back(g);
    ASSERT_EQ(strip.size(), 20u) << gains;
    const int peak = int(std::max_element(strip.begin(), strip.end()) - strip.begin());
    // Column 210 lies in strip 16 (columns 208..215).
    EXPECT_NEAR(peak, 16, 1) << gains;
    EXPECT_GT(strip[size_t(peak)], 400) << "the nearest stretch gains several levels: " << gains;
    // Within noise (a quarter of a level in the strip's mean) the gain never rises away from the peak.
    for (int i = peak; i > 0; i--)
        EXPECT_LE(strip[size_t(i - 1)], strip[size_t(i)] + 25) << "strip " << i - 1 << ": " << gains;
    for (int i = peak; i + 1 < int(strip.size()); i++)
        EXPECT_LE(strip[size_t(i + 1)], strip[size_t(i)] + 25) << "strip " << i + 1 << ": " << gains;
    EXPECT_LT(strip[0] * 4, strip[size_t(peak)]) << "the far end gains a fraction of the near: " << gains;
}

// Lighting adds nothing beyond the light's range: a point light of range 400 at (900, -300, -8192),
// 124 units before the far wall, reaches only the far wall (the floor and ceiling are 512 units away,
// the side walls 724 and more). The test follows each pixel's ray from the camera (a quarter turn
// across 320 columns, square pixels) to that wall and measures the point's distance to the light,
// allowing two pixels (24 units at the wall) for the rasteriser.
TEST_F(LusterLightsGlTest, EveryChangedPixelLiesWithinTheLightsReach) {
    ASSERT_EQ(draw("dark", 4, "").status, 0);
    const ToolResult r = draw("lit", 4, "light 0 900 -300 -8192 400 255 255 255 0 0 0 100 0 0 0 0\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string counts = compare("dark", "lit", R"(
depth = 1024 + 900  # camera to the far wall
inside = outside = 0
for x in range(W):
    for y in range(H):
        if abs(b[x, y] - a[x, y]) > 1:
            wy = (x + 0.5 - W / 2) * depth / (W / 2)
            wz = (y + 0.5 - H / 2) * depth / (W / 2)
            if 124 ** 2 + (wy + 300) ** 2 + wz ** 2 <= (400 + 24) ** 2: inside += 1
            else: outside += 1
print(inside, outside)
)");
    int inside = 0, outside = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "%d %d", &inside, &outside), 2) << counts;
    // The lit disc on the wall has a radius of 380 units, about 32 pixels: some 3,000 pixels.
    EXPECT_GT(inside, 2000) << "the wall within reach is lit";
    EXPECT_EQ(outside, 0) << "nothing beyond the light's reach changes";
}

// Each light is a pass of its own added onto the plane: a second light on the same walls adds to the
// first and darkens nothing (the second pass blends like the first, not over it).
TEST_F(LusterLightsGlTest, ASecondLightAddsToTheFirstAndDarkensNothing) {
    ASSERT_EQ(draw("dark", 4, "").status, 0);
    const std::string one = "light 0 900 600 -8192 2048 255 255 255 0 0 0 100 0 0 0 0\n";
    const std::string two = "light 0 900 -600 -8192 2048 255 255 255 0 0 0 100 0 0 0 0\n";
    ToolResult r = draw("one", 4, one);
    ASSERT_EQ(r.status, 0) << r.output;
    r = draw("both", 4, one + two);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string result = compare("one", "both", R"(
D = Image.open(sys.argv[1] + '/dark.png').convert('L').load()
print(min(b[x, y] - a[x, y] for x in range(W) for y in range(H)),
      min(b[x, y] - D[x, y] for x in range(W) for y in range(H)),
      sum(b[x, y] - a[x, y] for x in range(W) for y in range(H)))
)");
    int belowOne = 0, belowDark = 0, added = 0;
    ASSERT_EQ(std::sscanf(result.c_str(), "%d %d %d", &belowOne, &belowDark, &added), 3) << result;
    EXPECT_GE(belowOne, -2) << "no pixel loses what the first light gave";
    EXPECT_GE(belowDark, -2) << "no pixel is darker than the unlit frame";
    EXPECT_GT(added, 20000) << "the second light adds its own brightening";
}

// The square room with a pillar in its middle (-512..512): a spot light at x = -1800 aimed along +x at
// the far wall (x = 2048) past the pillar. The camera at x = 1000 looks at the middle of the far wall,
// which the pillar hides from the light: every line from the light to the wall between y = -852 and
// 852 crosses the pillar, and the camera sees the wall for |y| up to 1,048 only.
TEST_F(LusterLightsGlTest, ASpotLightThrowsThePillarsShadowOnlyWithShadowsOn) {
    mapPath = tempDir() + "/hole.map";
    const std::string spot = "light 0 -1800 0 -8192 8192 255 255 255 200 100 0 100 0 0 0 0\n";
    ASSERT_EQ(draw("unlit", 4, "", "", 1000).status, 0);
    ToolResult r = draw("shadowless", 4, spot, " --set='r_pr_shadows 0'", 1000);
    ASSERT_EQ(r.status, 0) << r.output;
    r = draw("shadowed", 4, spot, " --set='r_pr_shadows 1'", 1000);
    ASSERT_EQ(r.status, 0) << r.output;
    // The middle of the frame: the far wall inside the pillar's shadow (x = 2048, |y| < 500).
    const std::string means = compare("unlit", "shadowless", R"(
C = Image.open(sys.argv[1] + '/shadowed.png').convert('L').load()
def mean(p):
    return sum(p[x, y] for x in range(W // 2 - 40, W // 2 + 40) for y in range(H // 2 - 20, H // 2 + 20)) / 3200.0
print(int(mean(a)), int(mean(b)), int(mean(C)))
)");
    int unlit = 0, shadowless = 0, shadowed = 0;
    ASSERT_EQ(std::sscanf(means.c_str(), "%d %d %d", &unlit, &shadowless, &shadowed), 3) << means;
    EXPECT_GT(shadowless, unlit + 8) << "without shadows the light reaches the wall behind the pillar";
    EXPECT_LE(shadowed * 5, shadowless * 4) << "the shadow is darker by at least a fifth";
    EXPECT_LE(shadowed, unlit + 4) << "in the shadow nothing of the light arrives";
    EXPECT_GE(shadowed, unlit - 4) << "and the wall keeps its unlit colour";
}

// Two spot lights beside the pillar, at (-1800, -1500) and its mirror (-1800, 1500), each aimed at the
// far wall's middle (angle 121 and -121: atan(1500 / 3848)). From each, the pillar hides the far wall on
// the other light's side: from (-1800, -1500), the line to the wall point y = Y misses the pillar
// (|y| <= 512 for -512 <= x <= 512) exactly when Y < 144 (the line just passing the corner (512, -512)),
// so the wall beyond y = 144 lies in its shadow and the wall before it in its light; the other light
// mirrors that. The camera at x = 1000 sees the far wall (1,048 units away) on columns
// 160 + Y * 160 / 1048: y = 144 on column 182, y = -144 on column 138.
TEST_F(LusterLightsGlTest, SpotLightsLightWhatTheySeeAndShadowWhatThePillarHides) {
    mapPath = tempDir() + "/hole.map";
    const std::string left = "light 0 -1800 -1500 -8192 8192 96 96 96 200 150 121 100 0 0 0 0\n";
    const std::string right = "light 0 -1800 1500 -8192 8192 96 96 96 200 150 1927 100 0 0 0 0\n";
    ASSERT_EQ(draw("unlit", 4, "", "", 1000).status, 0);
    for (const char* shadows : {"0", "1"}) {
        const std::string set = std::string(" --set='r_pr_shadows ") + shadows + "'";
        for (const auto& [name, hack] :
             {std::pair<std::string, std::string>{"left", left}, {"right", right}, {"both", left + right}}) {
            const ToolResult r = draw(name + shadows, 4, hack, set, 1000);
            ASSERT_EQ(r.status, 0) << r.output;
        }
    }
    // Mean brightness per frame of two bands of the far wall: columns 40..149 (y about -790..-70) and
    // 215..304 (y about 360..940), rows 100..139.
    const std::string means = compare("unlit", "unlit", R"(
def mean(name, x0, x1):
    p = Image.open(sys.argv[1] + '/' + name + '.png').convert('L').load()
    return int(sum(p[x, y] for x in range(x0, x1) for y in range(100, 140)) / ((x1 - x0) * 40.0))
for name in ("unlit", "left0", "right0", "both0", "left1", "right1", "both1"):
    print(mean(name, 40, 126), mean(name, 195, 281))
)");
    // [frame][band]: unlit, then without shadows left, right, both, then with shadows left, right, both.
    int m[7][2] = {};
    std::istringstream in(means);
    for (auto& frame : m)
        in >> frame[0] >> frame[1];
    ASSERT_FALSE(in.fail()) << means;
    const int unlit = 0, left0 = 1, right0 = 2, left1 = 4, right1 = 5, both1 = 6;
    // Without shadows each light reaches both bands.
    for (int frame : {left0, right0})
        for (int band : {0, 1})
            EXPECT_GT(m[frame][band], m[unlit][band] + 8) << frame << " " << band << "\n" << means;
    // With shadows each light lights its own side as before and leaves the other side unlit.
    EXPECT_NEAR(m[left1][0], m[left0][0], 3) << means;
    EXPECT_NEAR(m[left1][1], m[unlit][1], 3) << means;
    EXPECT_NEAR(m[right1][1], m[right0][1], 3) << means;
    EXPECT_NEAR(m[right1][0], m[unlit][0], 3) << means;
    // Both together, each through its own map: each band as lit as by the one light that sees it.
    for (int band : {0, 1})
        EXPECT_NEAR(m[both1][band], m[left1][band] + m[right1][band] - m[unlit][band], 3) << band << "\n"
                                                                                          << means;
}

// Two rooms joined by a wall whose opening closes at one end only: the neighbour's sloped floor rises
// above the ceiling, or its sloped ceiling falls below the floor, part of the way along the wall (so
// that the neighbour's far wall is closed at that end too). A point light in the west room, seen from there,
// lights the west room's floor and, through what is left of the opening, the east room's far wall. Each texel
// is checked against the light's own formula, worked out here from the map: base colour c, light colour k,
// reach R, the texel at distance d from the light (z in sixteenths) and N.L the cosine between the surface's
// normal and the direction to the light give c + c k (1 - d^2 / R^2) N.L, with the specular term off. Flat
// tiles of the identity-shade palette make the unlit texel exactly its palette colour.
TEST_F(LusterLightsGlTest, APointLightReachesThroughAnOpeningClosedAtOneEnd) {
    writeFlatArt(tempDir());
    constexpr int WALL0 = 70, FLOOR0 = 80, WALL1 = 100;
    constexpr double CX = -1700, CY = -150, CZ = -6000;          // camera, looking along +x
    constexpr double LX = -400, LY = -300, LZ = -6000, R = 4000; // the light
    constexpr int LR = 250, LG = 160, LB = 70;
    for (const PortalRow& row : portalRows()) {
        SCOPED_TRACE(row.name);
        GenMap map = portalMap(row);
        ASSERT_EQ(map.sectors.size(), 2u);
        for (size_t w = 0; w < map.walls.size(); w++)
            map.walls[w].picnum = w < 4 ? WALL0 : WALL1; // the west room's four walls come first
        map.sectors[0].floorpicnum = FLOOR0;
        map.sectors[1].floorpicnum = 110;
        map.sectors[0].ceilingpicnum = 90;
        map.sectors[1].ceilingpicnum = 120;
        mapPath = tempDir() + "/portal.map";
        ASSERT_EQ(genmap_writeFile(mapPath, map), 0);
        // The east room's ceiling and floor over its slope: each hinged on the room's first wall, rising
        // (negative heinum) or falling by heinum / 256 per unit away from it.
        const double hingeY = row.beyond[0].y;
        auto eastCeiling = [&](double y) { return -16384 + row.ceilingHeinum * std::fabs(y - hingeY) / 256; };
        auto eastFloor = [&](double y) { return row.floorHeinum * std::fabs(y - hingeY) / 256; };

        const std::string pose = " --aspect=65536,81920 --set='r_texfilter 0' --set='r_pr_artmapping 1'"
                                 " --set='r_nofog 1' --set='r_anisotropy 1' --set='r_pr_overridespecular 1'"
                                 " --set='r_pr_specularfactor 0' --set='r_pr_specularpower 1'"
                                 " --y=-150 --z=-6000";
        ASSERT_EQ(draw("unlit", 4, "", pose, int(CX)).status, 0);
        char hack[128];
        std::snprintf(hack, sizeof hack, "light 0 %d %d %d %d %d %d %d 0 0 0 100 0 0 0 0\n", int(LX), int(LY),
                      int(LZ), int(R), LR, LG, LB);
        const ToolResult r = draw("lit", 4, hack, pose, int(CX));
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<uint8_t> unlit = readPngPixels(tempDir() + "/unlit.png", true);
        const std::vector<uint8_t> lit = readPngPixels(tempDir() + "/lit.png", true);
        ASSERT_EQ(unlit.size(), size_t(320 * 240 * 3));
        ASSERT_EQ(lit.size(), unlit.size());

        // Pixel (col, row) looks along (1, (col + 0.5 - 160) / 160, 16 (row + 0.5 - 120) / 160).
        struct Side {
            const char* name;
            int checked = 0, wrongBase = 0, wrongLight = 0;
        } sides[2] = {{"west floor"}, {"east far wall"}};
        for (int row_ = 0; row_ < 240; row_++)
            for (int col = 0; col < 320; col++) {
                const double sx = (col + 0.5 - 160) / 160, sz = 16 * (row_ + 0.5 - 120) / 160;
                int side = -1, picture = 0;
                double px = 0, py = 0, pz = 0, nDotL = 0;
                double toLight[3] = {};
                if (sz > 0) { // the west floor, well inside the room
                    const double t = (0 - CZ) / sz;
                    px = CX + t, py = CY + sx * t, pz = 0;
                    if (px > -1900 && px < -150 && std::fabs(py) < 950) side = 0, picture = FLOOR0;
                } else { // the east far wall, seen through the opening well inside its edges
                    const double t = 2048 - CX;
                    px = 2048, py = CY + sx * t, pz = CZ + sz * t;
                    const double yp = CY + sx * (0 - CX), zp = CZ + sz * (0 - CX); // at the opening
                    const bool onWall = std::fabs(py) < 950 && pz > eastCeiling(py) + 400 &&
                                        pz < eastFloor(py) - 400 && pz > -16384 + 400 && pz < -400;
                    const bool throughOpening = std::fabs(yp) < 950 &&
                                                zp > std::max(-16384.0, eastCeiling(yp)) + 400 &&
                                                zp < std::min(0.0, eastFloor(yp)) - 400;
                    if (onWall && throughOpening) side = 1, picture = WALL1;
                }
                if (side < 0) continue;
                // The direction to the light in units of the map's x and y (z in sixteenths), and the
                // surface's normal: up for the floor, west for the far wall.
                toLight[0] = LX - px, toLight[1] = LY - py, toLight[2] = (LZ - pz) / 16;
                const double d2 = toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2];
                const double d = std::sqrt(d2);
                nDotL = side == 0 ? -toLight[2] / d : -toLight[0] / d;
                const double gain = std::max(0.0, 1 - d2 / (R * R)) * std::max(0.0, nDotL);
                uint8_t base[3];
                paletteColour(picture + 1, base);
                const int k[3] = {LR, LG, LB};
                const size_t at = (size_t(row_) * 320 + size_t(col)) * 3;
                Side& s = sides[side];
                s.checked++;
                bool baseRight = true, lightRight = true;
                for (int c = 0; c < 3; c++) {
                    const double b = base[c] * 4;
                    const double want = std::min(255.0, b + b * k[c] / 255.0 * gain);
                    baseRight &= unlit[at + size_t(c)] == b;
                    lightRight &= std::fabs(lit[at + size_t(c)] - want) <= 3;
                }
                s.wrongBase += !baseRight;
                s.wrongLight += !lightRight;
                if (!lightRight && s.wrongLight <= 3)
                    ADD_FAILURE() << s.name << " pixel " << col << "," << row_ << " at (" << px << ", " << py
                                  << ", " << pz << "): " << int(lit[at]) << " " << int(lit[at + 1]) << " "
                                  << int(lit[at + 2]) << ", want gain " << gain;
            }
        for (const Side& s : sides) {
            SCOPED_TRACE(s.name);
            EXPECT_GT(s.checked, 200);
            EXPECT_EQ(s.wrongBase, 0) << "unlit, every texel shows its palette colour";
            EXPECT_EQ(s.wrongLight, 0) << "of " << s.checked;
        }
    }
}

TEST_F(LusterLightsGlTest, TheSoftwareRendererIgnoresMapHackLights) {
    ASSERT_EQ(draw("plain", 0, "").status, 0);
    ASSERT_EQ(draw("hacked", 0, "light 0 900 600 -8192 2048 255 255 255 0 0 0 100 0 0 0 0\n").status, 0);
    EXPECT_EQ(readFile(tempDir() + "/plain.png"), readFile(tempDir() + "/hacked.png"));
}

} // namespace
