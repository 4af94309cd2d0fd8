// The camera-sector search the 2D loop and the 3D-mode key share: the neighbour search from the last
// sector first, the whole map when that fails, with and without the camera's height.

#include "editor/services/loopstate.h"

#include "editor/files/mapio.h"
#include "editor/services/editstate.h"
#include "engine/console/osd.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "tests/map/layouts_map.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

class LoopStateTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        // Two rooms at the ends of the map's range with no wall between them, and two rooms over the
        // same ground, one above the other, not linked either.
        testmap_addSector({{{-524000, -4000}, {-516000, -4000}, {-516000, 4000}, {-524000, 4000}}});
        testmap_addSector({{{516000, -4000}, {524000, -4000}, {524000, 4000}, {516000, 4000}}});
        testmap_addSector({{{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}}}, -8192, 0);
        testmap_addSector({{{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}}}, 0, 8192);
    }
};

TEST_F(LoopStateTest, TheCameraSectorIsFoundFromAnywhere) {
    const struct {
        const char* what;
        int16_t start;
        int32_t x, y, z;
        bool withZ;
        int expected;
    } cases[] = {
        {"the far room, not linked to the last one", 0, 520000, 0, 4096, false, 1},
        {"the far room, with the height", 0, 520000, 0, 4096, true, 1},
        {"no last sector", -1, -520000, 1000, 0, false, 0},
        {"no last sector, with the height", -1, -520000, 1000, 0, true, 0},
        {"outside every sector", 0, 0, 500000, 0, false, -1},
        {"outside every sector, with the height", 1, 0, 500000, 0, true, -1},
        {"the lower of two stacked rooms, with the height", 2, 2000, 2000, 4096, true, 3},
        {"the upper of two stacked rooms, with the height", 3, 2000, 2000, -4096, true, 2},
        {"the last sector holds the point: kept without the height", 2, 2000, 2000, 4096, false, 2},
        {"the stacked rooms reached from far away, with the height", 1, 2000, 2000, 4096, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editorSector = c.start;
        editorPos.x = c.x;
        editorPos.y = c.y;
        editorPos.z = c.z;
        editor_findCameraSector(c.withZ);
        EXPECT_EQ(editorSector, c.expected);
    }
}

// The tower of stacked rooms (tests/map/layouts_map.h) opened as the editor opens a map: the start
// stays in the storey the file names, whichever it is; then the camera's sector, with and without its
// height, from every storey, against the tower's own model: with the height, the sector whose outline
// and heights hold the camera; without, the last sector while it holds the point, else its neighbour
// through a wall (within 256), else the first in outward order from the middle number that holds it.
class LoopStateTowerTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        osd_init();
        pathsearchmode = 1;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        OstravelTest::TearDown();
    }
    std::string oldCwd;
};

TEST_F(LoopStateTowerTest, TheStartAndTheCameraKeepTheirStorey) {
    using namespace layouts;
    GenMap map = tower();
    // A start point under and over both parts of the split storey: (-1500, 700) lies in A's column,
    // (2100, -600) in B's.
    for (int start = 0; start < kSectorCount; ++start) {
        const GenSector& s = map.sectors[start];
        const bool partA = inside(map, start, kCX - 1500, kCY + 700);
        map.startX = kCX + (partA ? -1500 : 2100);
        map.startY = kCY + (partA ? 700 : -600);
        map.startZ = (s.ceilingz + s.floorz) / 2;
        map.startSector = static_cast<int16_t>(start);
        ASSERT_EQ(genmap_writeFile("tower.map", map, 9), 0);
        ASSERT_EQ(editor_openMap("tower.map", 1), 0) << start;
        EXPECT_EQ(editorSector, start);
        EXPECT_EQ(editorPos.x, map.startX);
        EXPECT_EQ(editorPos.z, map.startZ);
    }

    std::mt19937 rng(0xCA3E7A);
    auto uniform = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    int found = 0, moved = 0;
    for (int n = 0; n < 400; ++n) {
        const int32_t x = kCX + uniform(-3400, 3600), y = kCY + uniform(-2500, 2900);
        const int32_t z = uniform(kTACeiling - 3000, kLFloor + 3000);
        if (distanceToAnyWall(map, x, y) < 4) continue;
        bool onPlane = false;
        for (const GenSector& s : map.sectors)
            onPlane |= std::abs(z - s.ceilingz) < 4 || std::abs(z - s.floorz) < 4;
        if (onPlane) continue;
        const int held = holder(map, x, y, z);
        for (int start = 0; start < kSectorCount; ++start) {
            SCOPED_TRACE(::testing::Message()
                         << "camera (" << x - kCX << "," << y - kCY << "," << z << ") last in " << start);
            const double distance = manhattanToSector(map, start, x, y);
            if (std::fabs(distance - 256) < 3) continue;
            editorPos = {x, y, z};
            editorSector = static_cast<int16_t>(start);
            editor_findCameraSector(true);
            EXPECT_EQ(editorSector, held);
            found += held >= 0;
            moved += held >= 0 && held != start;

            int expected = -1;
            const GenSector& s = map.sectors[start];
            if (inside(map, start, x, y)) {
                expected = start;
            } else if (distance <= 256) {
                for (int w = s.wallptr; w < s.wallptr + s.wallnum && expected < 0; ++w) {
                    const int next = map.walls[w].nextsector;
                    if (next >= 0 && inside(map, next, x, y)) expected = next;
                }
            }
            // The failed neighbour search has written -1: the scan starts from the middle number.
            const int middle = kSectorCount / 2;
            for (int k = 0; expected < 0 && (middle + k < kSectorCount || middle - k >= 0); ++k) {
                if (middle + k < kSectorCount && inside(map, middle + k, x, y))
                    expected = middle + k;
                else if (k > 0 && middle - k >= 0 && inside(map, middle - k, x, y))
                    expected = middle - k;
            }
            editorPos = {x, y, z};
            editorSector = static_cast<int16_t>(start);
            editor_findCameraSector(false);
            EXPECT_EQ(editorSector, expected);
        }
    }
    EXPECT_GT(found, 600);
    EXPECT_GT(moved, 450);
}

} // namespace
