// The camera-sector search the 2D loop and the 3D-mode key share: the neighbour search from the last
// sector first, the whole map when that fails, with and without the camera's height.

#include "editor/services/loopstate.h"

#include "editor/services/editstate.h"
#include "engine/map/mapdata.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <gtest/gtest.h>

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

} // namespace
