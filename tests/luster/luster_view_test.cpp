// View set-up of the lit renderer: the projection, the frame's GL state and the frustum test.
#include "engine/luster/luster_view.h"
#include "engine/video/videomode.h"
#include "tests/luster/luster_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cmath>

namespace {

class LusterViewTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        lustergl::install();
        glstate_resetCache();
        setWindow(640, 480, 0, 0, 639, 479);
        viewRangeFloat = 65536.0f;
    }
    static void setWindow(int w, int h, int x1, int y1, int x2, int y2) {
        xdim = w;
        ydim = h;
        viewWindowX1 = x1, viewWindowY1 = y1, viewWindowX2 = x2, viewWindowY2 = y2;
    }
    LogCapture log;
};

// Half the vertical field of view is atan(t x H / W x xdim / ydim x 3 / 4); the matrix holds its
// cotangent.
TEST_F(LusterViewTest, ProjectionOfTheNormalView) {
    luster_setProjection(512);
    // t = tan(pi / 4) = 1; a full 4:3 window: tan of the half angle 3 / 4, which makes the horizontal
    // half angle 45 degrees (cot / aspect = 1).
    const double cot = 4.0 / 3.0;
    EXPECT_NEAR(lusterProjection[0], 1.0, 1e-6);
    EXPECT_NEAR(lusterProjection[5], cot, 1e-5);
    EXPECT_NEAR(lusterProjection[0], cot / (640.0 / 480.0), 1e-5);
    EXPECT_NEAR(lusterProjection[10], -100.01 / 99.99, 1e-6);
    EXPECT_EQ(lusterProjection[11], -1.0f);
    EXPECT_NEAR(lusterProjection[14], -0.020002, 1e-6);
    EXPECT_EQ(lusterProjection[15], 0.0f);
    // A point straight ahead lands half a pixel right of and above the window's centre (one pixel is
    // 2 / 640 of normalised x, 2 / 480 of y): on the software renderer's ray of the centre pixel.
    const double eyeZ = -37.5;
    const double w = -eyeZ;
    EXPECT_NEAR(lusterProjection[8] * eyeZ / w, 1.0 / 640.0, 1e-7);
    EXPECT_NEAR(lusterProjection[9] * eyeZ / w, 1.0 / 480.0, 1e-7);
    EXPECT_EQ(memcmp(lustergl::state().loaded, lusterProjection, sizeof lusterProjection), 0);
    EXPECT_EQ(lustergl::state().matrixMode, GLenum(GL_PROJECTION));
}

// A field of view of 0 has no perspective: the projection stays the identity.
TEST_F(LusterViewTest, NoFieldOfViewKeepsTheIdentity) {
    viewRangeFloat = 0;
    luster_setProjection(512);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(lusterProjection[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    viewRangeFloat = 65536;
    luster_setProjection(0);
    EXPECT_EQ(lusterProjection[11], 0.0f);
}

TEST_F(LusterViewTest, AspectIsTheWindowsOwnUnlessCustom) {
    struct Case {
        int x1, y1, x2, y2;
        double custom;
        int fov;
        double range;
    };
    const Case cases[] = {{0, 0, 639, 479, 0, 512, 65536},
                          {100, 40, 419, 399, 0, 512, 65536},
                          {0, 0, 639, 479, 1.5, 512, 65536},
                          {0, 0, 319, 479, 0, 400, 80000},
                          {10, 0, 639, 199, 2.25, 700, 50000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1 * 1000 + c.custom * 10 + c.fov);
        setWindow(640, 480, c.x1, c.y1, c.x2, c.y2);
        r_pr_customaspect = c.custom;
        viewRangeFloat = float(c.range);
        luster_setProjection(c.fov);
        const double w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
        const double t = std::tan(std::atan(c.range / 65536) * c.fov / 512);
        const double half = std::atan(t * h / w * 640 / 480 * 0.75);
        const double cot = std::cos(half) / std::sin(half);
        const double aspect = c.custom != 0 ? c.custom : w / h;
        EXPECT_NEAR(lusterProjection[5], cot, 1e-4 * cot);
        EXPECT_NEAR(lusterProjection[0], cot / aspect, 1e-4 * cot);
    }
}

TEST_F(LusterViewTest, BeginFrameSetsViewportStateAndWireframe) {
    setWindow(800, 600, 40, 30, 679, 509);
    luster_beginFrame();
    EXPECT_EQ(lustergl::state().viewport[0], 40);
    EXPECT_EQ(lustergl::state().viewport[1], 600 - 509 - 1);
    EXPECT_EQ(lustergl::state().viewport[2], 640);
    EXPECT_EQ(lustergl::state().viewport[3], 480);
    EXPECT_EQ(lustergl::state().polygonMode, GLenum(GL_FILL));
    EXPECT_EQ(lustergl::state().matrixMode, GLenum(GL_MODELVIEW));
    EXPECT_EQ(lusterCullFace, uint32_t(GL_BACK));
    // The same viewport is not set again.
    const int calls = lustergl::state().calls;
    lustergl::state().viewport[0] = -1;
    r_pr_wireframe = 1;
    luster_beginFrame();
    EXPECT_EQ(lustergl::state().viewport[0], -1);
    EXPECT_EQ(lustergl::state().polygonMode, GLenum(GL_LINE));
    EXPECT_LT(lustergl::state().calls - calls, 40);
}

LusterPlane planeOf(std::vector<LusterVertex>& vertices) {
    LusterPlane plane = {};
    plane.buffer = vertices.data();
    plane.vertcount = int(vertices.size());
    return plane;
}

// The identity modelview with the normal projection: the camera looks down -z; the far plane lies at
// z = -100.
TEST_F(LusterViewTest, FrustumPlanesOfTheNormalView) {
    luster_setProjection(512);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float frustum[5][4];
    luster_computeFrustum(identity, lusterProjection, frustum);
    // A point ahead is inside every plane; one behind the far plane is outside only the far plane.
    auto side = [&](int p, float x, float y, float z) {
        return frustum[p][0] * x + frustum[p][1] * y + frustum[p][2] * z + frustum[p][3];
    };
    for (int p = 0; p < 5; p++)
        EXPECT_GT(side(p, 0, 0, -10), 0) << p;
    EXPECT_LT(side(4, 0, 0, -150), 0);
    // The far plane at 100 units, as near as the single-precision matrix places it.
    EXPECT_NEAR(side(4, 0, 0, -100) / frustum[4][2], 0, 0.05);
    EXPECT_LT(side(0, -100, 0, -10), 0); // far to the left
    EXPECT_LT(side(1, 100, 0, -10), 0);  // far to the right

    std::vector<LusterVertex> across = {{0, 0, -50, 0, 0, 0}, {0, 0, -150, 0, 0, 0}, {1, 0, -150, 0, 0, 0}};
    LusterPlane plane = planeOf(across);
    EXPECT_EQ(luster_planeVisible(&plane, frustum), 1); // one vertex inside
    std::vector<LusterVertex> beyond = {{0, 0, -150, 0, 0, 0}, {0, 1, -160, 0, 0, 0}, {1, 0, -170, 0, 0, 0}};
    plane = planeOf(beyond);
    EXPECT_EQ(luster_planeVisible(&plane, frustum), 0);
    std::vector<LusterVertex> behind = {{0, 0, 5, 0, 0, 0}, {0, 1, 6, 0, 0, 0}, {1, 0, 7, 0, 0, 0}};
    plane = planeOf(behind);
    EXPECT_EQ(luster_planeVisible(&plane, frustum), 0);
}

TEST_F(LusterViewTest, VerticesOnAPlaneAreNotOutside) {
    float frustum[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 10}, {0, -1, 0, 10}};
    std::vector<LusterVertex> onLeft = {{0, 1, 1, 0, 0, 0}, {0, 2, 3, 0, 0, 0}, {0, 5, 2, 0, 0, 0}};
    LusterPlane plane = planeOf(onLeft);
    EXPECT_EQ(luster_planeVisible(&plane, frustum), 1);
    onLeft[2].x = -0.001f;
    EXPECT_EQ(luster_planeVisible(&plane, frustum), 1);
    for (auto& v : onLeft)
        v.x = -0.001f;
    EXPECT_EQ(luster_planeVisible(&plane, frustum), 0);
}

TEST_F(LusterViewTest, FrustumFollowsTheModelview) {
    luster_setProjection(512);
    // The camera moved 1000 units along +x: a point at x = 1000 ahead is inside.
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1000, 0, 0, 1};
    float frustum[5][4];
    r_pr_verbosity = 3;
    luster_computeFrustum(moved, lusterProjection, frustum);
    EXPECT_TRUE(log.has(LOG_PR, "Frustum extracted."));
    std::vector<LusterVertex> ahead = {{1000, 0, -10, 0, 0, 0}};
    LusterPlane plane = planeOf(ahead);
    EXPECT_EQ(luster_planeVisible(&plane, frustum), 1);
    ahead[0].x = 0;
    EXPECT_EQ(luster_planeVisible(&plane, frustum), 0);
}

} // namespace
