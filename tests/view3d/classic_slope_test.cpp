// Sloped ceilings and floors: a slope of 0 covers the flat plane's pixels, the floating-point and the
// fixed-point drawers agree, a view too tall for the shade-row table is reported and drawn inside the
// frame only, the back side of a plane is not drawn, and the blend modes use table 0.
#include "tests/view3d/plane_testutil.h"

#include "engine/view3d/classic_slope.h"
#include "engine/video/engine.h"
#include "engine/console/baselayer_cvars.h"
#include "tests/support/logcapture.h"

#include <cstdio>

using namespace planetest;

namespace {

class SlopeTest : public PlaneTest {
protected:
    void SetUp() override {
        PlaneTest::SetUp();
        log.attach();
    }
    LogCapture log{LOG_ERROR};
};

// A map with steep slopes of both signs on every ceiling and floor.
GenMap steepRooms() {
    GenMap map = genmap_slopedRooms(2, 2);
    for (size_t s = 0; s < map.sectors.size(); s++)
        genmap_setSlopes(map, int(s), int16_t(s % 2 ? 1400 : -900), int16_t(s % 3 ? -1100 : 700));
    return map;
}

// With every plane textured in one solid colour, a plane marked sloped but with heinum 0 covers exactly
// the pixels the flat plane covers, in both drawers, ceilings and floors alike.
TEST_F(SlopeTest, HeinumZeroCoversTheFlatPlanesPixels) {
    const GenMap map = genmap_slopedRooms(2, 2);
    load(map);
    for (int s = 0; s < numsectors; s++) {
        sectors[s].ceilingpicnum = int16_t(200 + s % 50);
        sectors[s].floorpicnum = int16_t(150 + s % 50);
        sectors[s].ceilingheinum = 0;
        sectors[s].floorheinum = 0;
    }
    openFrame(200, 150);
    std::mt19937 rng(99);
    int differing = 0;
    for (int i = 0; i < 200; i++) {
        const PlanePose pose = randomPlanePose(map, rng);
        for (int s = 0; s < numsectors; s++) {
            sectors[s].ceilingstat &= uint16_t(~2);
            sectors[s].floorstat &= uint16_t(~2);
        }
        const std::vector<uint8_t> flat = draw(pose);
        for (int s = 0; s < numsectors; s++) {
            sectors[s].ceilingstat |= 2;
            sectors[s].floorstat |= 2;
        }
        for (int fp : {0, 1}) {
            r_fpgrouscan = fp;
            if (draw(pose) != flat && differing++ < 3) ADD_FAILURE() << "pose " << i << " path " << fp;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(log.entries().empty());
}

// The two drawers agree on the texels of sloped planes over random views of generated sloped maps.
TEST_F(SlopeTest, BothDrawersAgreeOnRandomViews) {
    constexpr int kViews = 1000;
    int64_t planePixels = 0, planeAgree = 0, allPixels = 0, allAgree = 0;
    std::mt19937 rng(2024);
    const GenMap maps[] = {genmap_slopedRooms(2, 2), steepRooms()};
    for (const GenMap& map : maps) {
        load(map);
        openFrame(640, 480);
        for (int i = 0; i < kViews / 2; i++) {
            const PlanePose pose = randomPlanePose(map, rng);
            r_fpgrouscan = 1;
            const std::vector<uint8_t> fp = draw(pose);
            r_fpgrouscan = 0;
            const std::vector<uint8_t> fixed = draw(pose);
            for (size_t k = 0; k < fp.size(); k++) {
                allPixels++;
                allAgree += fp[k] == fixed[k];
                // Colours from 128 up come only from the planes' textures.
                if (fp[k] >= 128 || fixed[k] >= 128) {
                    planePixels++;
                    planeAgree += fp[k] == fixed[k];
                }
            }
        }
    }
    const double planeRate = double(planeAgree) / double(planePixels);
    const double allRate = double(allAgree) / double(allPixels);
    std::printf("slope drawers agree on %.4f of plane pixels (%lld), %.4f of all pixels\n", planeRate,
                (long long)planePixels, allRate);
    RecordProperty("plane_agreement", std::to_string(planeRate));
    EXPECT_GT(planePixels, allPixels / 4);
    EXPECT_GE(allRate, 0.99);
    // On the planes alone the floating-point drawer's interpolation over 16 rows moves texel borders
    // by up to a texel where a plane recedes fast; the rest comes from the reciprocal table's rounding.
    EXPECT_GE(planeRate, 0.96);
    EXPECT_TRUE(log.entries().empty());
}

// A tall view of a steep slope pushes the shade-row index past the table: the drawer reports the index
// with the sector and its own name, leaves those columns, and writes nothing outside the view window.
TEST_F(SlopeTest, TallViewReportsTheRowIndexAndStaysInsideTheWindow) {
    GenMap map = genmap_boxRoom();
    map.sectors[0].ceilingz = -65536;
    map.sectors[0].floorz = 65536;
    genmap_setSlopes(map, 0, -32767, 32767);
    load(map);
    const int kWidth = 2048, kHeight = 8192;
    openFrame(kWidth, kHeight);
    renderview_setWindow(3, 5, kWidth - 4, kHeight - 7);
    for (int fp : {1, 0}) {
        SCOPED_TRACE(fp);
        r_fpgrouscan = fp;
        log.clear();
        int overflowViews = 0;
        const int32_t z = (getceilzofslope(0, 0, 0) + getflorzofslope(0, 0, 0)) / 2;
        for (int angle = 0; angle < 2048; angle += 512) {
            const int before = int(log.entries().size());
            draw({0, 0, z, angle << 16, 100 << 16, 0});
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) {
                    const bool inside =
                        x >= viewWindowX1 && x <= viewWindowX2 && y >= viewWindowY1 && y <= viewWindowY2;
                    if (!inside) {
                        ASSERT_EQ(pixel(x, y), PLANE_SENTINEL) << x << "," << y;
                    }
                }
            if (int(log.entries().size()) > before) overflowViews++;
        }
        EXPECT_GT(overflowViews, 0);
        const std::string name = fp ? "fgrouscan:" : "grouscan:";
        int below = 0, above = 0;
        for (const auto& [verbosity, text] : log.entries()) {
            EXPECT_EQ(verbosity, LOG_ERROR);
            EXPECT_EQ(text.rfind(name, 0), 0u) << text;
            int line = 0, index = 0, sector = -1;
            char tail[8] = {};
            ASSERT_EQ(std::sscanf(text.c_str() + name.size(),
                                  "%d: slopalookup[%d] overflow drawing sector %d%1s", &line, &index, &sector,
                                  tail),
                      4)
                << text;
            EXPECT_STREQ(tail, "!");
            EXPECT_TRUE(index < 0 || index >= 16383) << text;
            below += index < 0;
            above += index >= 16383;
            EXPECT_EQ(sector, 0);
        }
        // The table is overrun at both ends: columns whose offset falls below 0 and columns whose rows
        // climb past the last entry.
        EXPECT_GT(below, 0);
        EXPECT_GT(above, 0);
    }
}

// The camera on the back side of a plane (above a sloped ceiling at its own position, or below a
// sloped floor) sees nothing of it.
TEST_F(SlopeTest, BackSideDrawsNothing) {
    GenMap map = genmap_boxRoom();
    map.sectors[0].ceilingz = -8192;
    map.sectors[0].floorz = 0;
    load(map);
    openFrame(120, 90);
    for (int fp : {0, 1}) {
        r_fpgrouscan = fp;
        for (int side = 0; side < 2; side++) {
            sectors[0].ceilingstat = side == 0 ? 2 : 0;
            sectors[0].floorstat = side == 1 ? 2 : 0;
            sectors[0].ceilingheinum = side == 0 ? 512 : 0;
            sectors[0].floorheinum = side == 1 ? -512 : 0;
            // Above the ceiling, looking down; below the floor, looking up.
            const int32_t z = side == 0 ? getceilzofslope(0, 0, 0) - 64 : getflorzofslope(0, 0, 0) + 64;
            const PlanePose pose{0, 0, z, 0, side == 0 ? (-60 << 16) : (260 << 16), 0};
            // The plane behind the camera is the only textured one.
            sectors[0].ceilingpicnum = int16_t(side == 0 ? PATTERN_TILE : 5);
            sectors[0].floorpicnum = int16_t(side == 1 ? PATTERN_TILE : 5);
            const std::vector<uint8_t> frame = draw(pose);
            int other = 0;
            for (uint8_t c : frame) {
                ASSERT_LT(c, 128) << "side " << side << " path " << fp;
                other += c == 5;
            }
            EXPECT_GT(other, 0); // the view does show the opposite plane
        }
    }
}

// A plane with stat bits 7 and 8 blends through table 0 with the shaded colour as the high byte; bit
// 8 alone with the frame colour as the high byte; bit 7 alone leaves the pixels of colour-255 texels as
// they were. The blend table gives back its high byte, so each pixel tells which operand was there.
TEST_F(SlopeTest, BlendModesUseTableZero) {
    std::vector<uint8_t> highByte(65536);
    for (int i = 0; i < 65536; i++)
        highByte[size_t(i)] = uint8_t(i >> 8);
    palette_setBlendTable(0, highByte.data());
    GenMap map = genmap_boxRoom();
    genmap_setSlopes(map, 0, 0, -300);
    load(map);
    sectors[0].ceilingpicnum = 3;
    openFrame(120, 90);
    const PlanePose pose{0, 0, -4096, 0, 60 << 16, 0};
    constexpr uint8_t kBefore = 200;
    struct Case {
        uint16_t bits;
        int tile;   // the floor's tile (a solid colour)
        bool frame; // true: the floor's pixels keep the frame's colour; false: they take the tile's
    };
    const Case cases[] = {{0x180, 7, false}, {0x100, 7, true}, {0x80, 255, true}, {0x80, 7, false}};
    for (int fp : {0, 1}) {
        r_fpgrouscan = fp;
        sectors[0].floorstat = 2;
        sectors[0].floorpicnum = 9;
        const std::vector<uint8_t> opaque = draw(pose);
        int floorPixels = 0;
        for (uint8_t c : opaque)
            floorPixels += c == 9;
        ASSERT_GT(floorPixels, 1000);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "bits " << c.bits << " tile " << c.tile << " path " << fp);
            sectors[0].floorstat = uint16_t(2 | c.bits);
            sectors[0].floorpicnum = int16_t(c.tile);
            std::memset(renderview_frame(), kBefore, opaque.size());
            renderview_draw(pose.x, pose.y, pose.z, pose.angleQ16, pose.horizonQ16, pose.sector);
            int right = 0, elsewhere = 0;
            for (size_t k = 0; k < opaque.size(); k++) {
                const uint8_t now = renderview_frame()[k];
                if (opaque[k] == 9)
                    right += now == (c.frame ? kBefore : c.tile);
                else
                    elsewhere += now != opaque[k];
            }
            EXPECT_EQ(right, floorPixels);
            EXPECT_EQ(elsewhere, 0);
        }
    }
}

// A sector whose first wall has zero length gives its slope no direction: the sloped plane is drawn as
// the flat plane at its height, without dividing by the length.
TEST_F(SlopeTest, ZeroLengthHingeDrawsTheFlatPlane) {
    GenMap map;
    genmap_addSector(map, {{-1024, -1024}, {-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}, 0,
                     -16384);
    load(map);
    const int first = sectors[0].wallptr;
    ASSERT_EQ(walls[first].x, walls[walls[first].point2].x);
    ASSERT_EQ(walls[first].y, walls[walls[first].point2].y);
    openFrame(160, 120);
    const PlanePose poses[] = {{0, 0, -8192, 0, 100 << 16, 0},
                               {300, -200, -2000, 700 << 16, 60 << 16, 0},
                               {-500, 400, -15000, 1500 << 16, 150 << 16, 0}};
    for (const PlanePose& pose : poses) {
        sectors[0].floorstat = sectors[0].ceilingstat = 0;
        const std::vector<uint8_t> flat = draw(pose);
        sectors[0].floorstat = sectors[0].ceilingstat = 2;
        sectors[0].floorheinum = 3000;
        sectors[0].ceilingheinum = -2000;
        for (int fp : {0, 1}) {
            r_fpgrouscan = fp;
            EXPECT_EQ(draw(pose), flat) << fp;
        }
    }
    EXPECT_TRUE(log.entries().empty());
}

// The shade of each row comes from its depth: along a column of a sloped floor it never gets lighter
// further away, and it stays inside the shade table whatever the plane's own shade.
TEST_F(SlopeTest, RowShadesGrowWithDistanceAndStayInTheTable) {
    GenMap map;
    genmap_addSector(map, {{-4096, -4096}, {4096, -4096}, {4096, 4096}, {-4096, 4096}}, 0, -65536);
    genmap_setSlopes(map, 0, 0, 300);
    load(map);
    sectors[0].floorpicnum = 9;
    viewVisibility = 8192;
    openFrame(160, 120);
    const PlanePose pose{0, 0, getflorzofslope(0, 0, 0) - 1024, 300 << 16, 90 << 16, 0};
    const std::vector<uint8_t> plain = draw(pose);
    // Shade s turns every colour into 100 + s: the pixel tells its row's shade.
    for (int s = 0; s < shadeCount; s++)
        std::memset(palookup[0] + 256 * s, 100 + s, 256);
    for (int fp : {0, 1}) {
        r_fpgrouscan = fp;
        for (int shade : {0, -100, 100}) {
            SCOPED_TRACE(testing::Message() << "path " << fp << " shade " << shade);
            sectors[0].floorshade = int8_t(shade);
            const std::vector<uint8_t> shaded = draw(pose);
            int lo = 255, hi = 0;
            for (int x = 0; x < 160; x++) {
                int previous = -1;
                for (int y = 119; y >= 0; y--) {
                    const size_t k = size_t(y) * 160 + x;
                    if (plain[k] != 9) continue;
                    const int s = shaded[k] - 100;
                    ASSERT_GE(s, 0);
                    ASSERT_LT(s, shadeCount);
                    ASSERT_GE(s, previous) << x << "," << y;
                    previous = s;
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                }
            }
            if (shade == 0) {
                EXPECT_LT(lo, hi);
            }

            if (shade == 100) {
                EXPECT_EQ(lo, shadeCount - 1);
            }
            if (shade == -100) {
                EXPECT_EQ(lo, 0);
            }
        }
    }
}

} // namespace
