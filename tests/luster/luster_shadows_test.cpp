// Shadow maps of the lit renderer on a stand-in driver: which lights get a map and which frame buffer,
// the pass's camera, depth and program bits, and the bound of the frame buffers start-up made.
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_shadows.h"
#include "engine/map/connectivity.h"
#include "engine/view3d/classic_state.h"
#include "tests/luster/luster_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <vector>

namespace {

struct Pass {
    int16_t sector;
    int32_t x, y, z;
    int32_t viewAngle;
    int depth;
    uint32_t overrideBits;
    const LusterPlane* stackPlane;
    GLuint framebuffer;
    int viewport[4];
    float modelview[16];
    float offsetFactor, offsetUnits;
};

std::vector<Pass>& passes() {
    static std::vector<Pass> p;
    return p;
}

struct Calls {
    int pushAttrib = 0, popAttrib = 0, pushMatrix = 0, popMatrix = 0;
    float offsetFactor = 0, offsetUnits = 0;
};
Calls& calls() {
    static Calls c;
    return c;
}

void recordTraversal(int16_t sector) {
    Pass p = {};
    p.sector = sector;
    p.x = viewPosX, p.y = viewPosY, p.z = viewPosZ;
    p.viewAngle = lusterRooms.viewAngle;
    p.depth = lusterDepth;
    p.overrideBits = lusterState.overrideBits;
    p.stackPlane = lusterMirrorStack[0].plane;
    p.framebuffer = lustergl::state().boundFramebuffer;
    memcpy(p.viewport, lustergl::state().viewport, sizeof p.viewport);
    memcpy(p.modelview, lustergl::state().loaded, sizeof p.modelview);
    p.offsetFactor = calls().offsetFactor;
    p.offsetUnits = calls().offsetUnits;
    passes().push_back(p);
}

class LusterShadowsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        initDivisionTables();
        initLookupTables();
        lustergl::install();
        gl.pushAttrib = [](GLbitfield) { calls().pushAttrib++; };
        gl.popAttrib = [] { calls().popAttrib++; };
        gl.pushMatrix = [] { calls().pushMatrix++; };
        gl.popMatrix = [] { calls().popMatrix++; };
        gl.polygonOffset = [](GLfloat factor, GLfloat units) {
            calls().offsetFactor = factor;
            calls().offsetUnits = units;
        };
        gl.getFloatv = [](GLenum name, GLfloat* out) {
            if (name == GL_POLYGON_OFFSET_FACTOR) *out = calls().offsetFactor;
            if (name == GL_POLYGON_OFFSET_UNITS) *out = calls().offsetUnits;
        };
        passes().clear();
        calls() = {};
        xdim = 640;
        ydim = 480;
        r_pr_lighting = 1;
        r_pr_maxlightpriority = 6;
        r_pr_shadows = 1;
        r_pr_shadowdetail = 2;
    }
    void start(int shadowCount) {
        r_pr_shadowcount = shadowCount;
        lustergl::loadMap(genmap_boxRoom());
        sectorConnectivityFree();
        viewSector = 0;
        ASSERT_EQ(luster_startup(), 1);
    }
    // A light in the room, marked seen in the frame before.
    int add(int16_t radius, uint8_t publicFlags, bool seen, int32_t x = 0) {
        light l = {};
        l.sector = 0;
        l.x = x;
        l.z = -8192;
        l.range = 8192;
        l.horiz = 100;
        l.radius = radius;
        l.faderadius = int16_t(radius / 2);
        l.angle = 512;
        l.publicFlags = publicFlags;
        const int slot = luster_insertLight(l);
        if (slot >= 0 && seen) lusterLights[slot].flags |= LIGHT_IN_VIEW;
        return slot;
    }
    LogCapture log;
};

TEST_F(LusterShadowsTest, FirstFiveSeenShadowCastingSpotsBySlotGetMapsOneToFive) {
    start(5);
    // Slots 0..2 never get a map: a spot without the shadow bit, a point light, a spot unseen last
    // frame. Slots 3..10 are eight shadow-casting spots in view.
    ASSERT_EQ(add(128, 0, true), 0);
    ASSERT_EQ(add(0, LIGHT_PUBLIC_SHADOW, true), 1);
    ASSERT_EQ(add(128, LIGHT_PUBLIC_SHADOW, false), 2);
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(add(128, LIGHT_PUBLIC_SHADOW, true, -900 + 200 * i), 3 + i);
    viewPosX = 11, viewPosY = 22, viewPosZ = 33;
    viewAngleQ16 = 700 << 16;
    lusterRooms.viewAngle = 700 << 16;

    luster_updateLights();
    gl.polygonOffset(-0.125f, -64.0f); // a wall sprite's bias from the frame before
    EXPECT_EQ(luster_drawShadowMaps(recordTraversal), 5);

    const int expected[11] = {-1, -1, -1, 1, 2, 3, 4, 5, -1, -1, -1};
    for (int slot = 0; slot < 11; slot++)
        EXPECT_EQ(lusterLights[slot].rtindex, expected[slot]) << slot;
    // The lights drawn lose their in-view flag; the rest keep theirs.
    for (int slot = 3; slot < 8; slot++)
        EXPECT_FALSE(lusterLights[slot].flags & LIGHT_IN_VIEW) << slot;
    for (int slot : {0, 1, 8, 9, 10})
        EXPECT_TRUE(lusterLights[slot].flags & LIGHT_IN_VIEW) << slot;

    ASSERT_EQ(passes().size(), 5u);
    const int side = 128 << 2;
    for (int j = 0; j < 5; j++) {
        SCOPED_TRACE(j);
        const Pass& p = passes()[size_t(j)];
        const light& l = lusterLights[3 + j];
        EXPECT_EQ(p.sector, 0);
        EXPECT_EQ(p.x, l.x);
        EXPECT_EQ(p.z, -8192);
        EXPECT_EQ(p.viewAngle, 512 * 65536);
        EXPECT_EQ(p.depth, 1);
        EXPECT_EQ(p.overrideBits, 0x122u);
        EXPECT_EQ(p.stackPlane, nullptr);
        EXPECT_EQ(p.framebuffer, lusterState.fbos[j + 1].framebuffer);
        EXPECT_EQ(p.viewport[2], side);
        EXPECT_EQ(p.viewport[3], side);
        for (int k = 0; k < 16; k++)
            EXPECT_FLOAT_EQ(p.modelview[k], l.transform[k]);
    }
    for (const Pass& p : passes()) {
        EXPECT_FLOAT_EQ(p.offsetFactor, 5.0f);
        EXPECT_FLOAT_EQ(p.offsetUnits, 30.0f);
    }
    // The depth bias the main view's face sprites keep is the one found before the maps.
    EXPECT_FLOAT_EQ(calls().offsetFactor, -0.125f);
    EXPECT_FLOAT_EQ(calls().offsetUnits, -64.0f);
    EXPECT_EQ(calls().pushAttrib, 5);
    EXPECT_EQ(calls().popAttrib, 5);
    EXPECT_EQ(calls().pushMatrix, calls().popMatrix);
    // Camera, angle, depth, override bits and frame buffer restored.
    EXPECT_EQ(viewPosX, 11);
    EXPECT_EQ(viewPosY, 22);
    EXPECT_EQ(viewPosZ, 33);
    EXPECT_EQ(viewAngle, 700);
    EXPECT_EQ(lusterRooms.viewAngle, 700 << 16);
    EXPECT_EQ(lusterDepth, 0);
    EXPECT_EQ(lusterState.overrideBits, ~0u);
    EXPECT_EQ(lustergl::state().boundFramebuffer, 0u);

    // The next frame: the update clears every index; the three left still seen get maps 1 to 3.
    passes().clear();
    luster_updateLights();
    for (int slot = 0; slot < 11; slot++)
        EXPECT_EQ(lusterLights[slot].rtindex, -1);
    EXPECT_EQ(luster_drawShadowMaps(recordTraversal), 3);
    EXPECT_EQ(lusterLights[8].rtindex, 1);
    EXPECT_EQ(lusterLights[10].rtindex, 3);
}

TEST_F(LusterShadowsTest, MapsStayWithinTheFrameBuffersStartUpMade) {
    start(2);
    for (int i = 0; i < 6; i++)
        add(128, LIGHT_PUBLIC_SHADOW, true, -500 + 200 * i);
    // A restart that failed after the cvar grew leaves the records of the smaller count.
    r_pr_shadowcount = 5;
    ASSERT_EQ(lusterState.fboCount, 3);
    EXPECT_EQ(luster_drawShadowMaps(recordTraversal), 2);
    ASSERT_EQ(passes().size(), 2u);
    EXPECT_EQ(passes()[0].framebuffer, lusterState.fbos[1].framebuffer);
    EXPECT_EQ(passes()[1].framebuffer, lusterState.fbos[2].framebuffer);
    EXPECT_EQ(lusterLights[2].rtindex, -1);
    EXPECT_TRUE(lusterLights[2].flags & LIGHT_IN_VIEW) << "no map drawn, the flag stays";
}

TEST_F(LusterShadowsTest, NothingDrawnWithShadowsOffNoCountOrNoLights) {
    start(3);
    EXPECT_EQ(luster_drawShadowMaps(recordTraversal), 0) << "no lights";
    add(128, LIGHT_PUBLIC_SHADOW, true);
    r_pr_shadows = 0;
    EXPECT_EQ(luster_drawShadowMaps(recordTraversal), 0);
    r_pr_shadows = 1;
    r_pr_shadowcount = 0;
    EXPECT_EQ(luster_drawShadowMaps(recordTraversal), 0);
    EXPECT_TRUE(passes().empty());
    EXPECT_TRUE(lusterLights[0].flags & LIGHT_IN_VIEW);
    // A script that moves the light out of the map after culling: no map, no traversal from there.
    r_pr_shadowcount = 3;
    lusterLights[0].sector = 9;
    EXPECT_EQ(luster_drawShadowMaps(recordTraversal), 0);
    lusterLights[0].sector = 0;
    EXPECT_EQ(luster_drawShadowMaps(recordTraversal), 1);
}

} // namespace
