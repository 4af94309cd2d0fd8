// Prism's screen tiles against the recording GL driver: the screen polygon (read back from the stream
// buffer's uploads), the clip rectangle, zoom limits, aspect, the mapping and the state left behind.

#include "engine/prism/prism_rotatesprite.h"

#include "engine/art/palette.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_walls.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "tests/prism/prism_2dgl.h"
#include "tests/view3d/render_testutil.h"

#include <vector>

using namespace rendertest;

namespace {

struct Box {
    float left, top, right, bottom;
};

class PrismRotateSpriteTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        install();
    }
    void install() {
        fake2d::install();
        gl.enable = [](GLenum c) { fakegl::record("enable %#x", c); };
        glInfo.features = GLFEATURE_NPOT;
        r_persistentStreamBuffer = 0;
        prism_initStreamBuffer();
        currentRendmode = 3;
        videoModeTag = VIDEO_MODE_TAG_3D;
        xdim = 640;
        ydim = 480;
        xdimFloat = 640;
        ydimFloat = 480;
        fake2d::setUpPrism();
    }

    // Draws tile 5 (16 x 16) with the given position (pixels), zoom, angle, flags and clip rectangle.
    static void draw(double x, double y, int32_t z, int16_t a, int32_t stat, int32_t cx1 = 0, int32_t cy1 = 0,
                     int32_t cx2 = 639, int32_t cy2 = 479) {
        fake2d::state().streamed.clear();
        prism_dorotatesprite(int32_t(x * 65536), int32_t(y * 65536), z, a, 5, 0, 0, stat, 0, 0, cx1, cy1, cx2,
                             cy2, 0);
    }

    // The screen points of the last polygon streamed (the flat projection undone).
    static std::vector<fake2d::Vertex> polygon() {
        std::vector<fake2d::Vertex> out;
        if (fake2d::state().streamed.empty()) return out;
        const float k = 1.0f / (320.0f * 1024.0f);
        for (const StreamVertex& v : fake2d::state().streamed.back()) {
            const float r = v.z * 1024.0f;
            out.push_back({v.x / (r * k) + 320.0f, 240.0f - v.y / (r * k), v.u * 16 / r, v.v * 16 / r, {}});
        }
        return out;
    }
    static Box box() {
        Box b{1e9f, 1e9f, -1e9f, -1e9f};
        for (const fake2d::Vertex& v : polygon()) {
            b.left = std::min(b.left, v.x), b.right = std::max(b.right, v.x);
            b.top = std::min(b.top, v.y), b.bottom = std::max(b.bottom, v.y);
        }
        return b;
    }
    static size_t draws() { return fakegl::callsStarting("drawArrays").size(); }
};

constexpr int32_t SQUARE = 0x8;            // no aspect correction
constexpr int32_t TOPLEFT = 0x10 | SQUARE; // the position is the top-left corner

TEST_F(PrismRotateSpriteTest, ClipRectangleAndZoom) {
    struct Case {
        const char* what;
        double x, y;
        int32_t z;
        int16_t a;
        int32_t stat;
        int32_t cx1, cy1, cx2, cy2;
        size_t draws;
        Box box; // when drawn
    };
    const Case cases[] = {
        {"whole tile", 100, 50, 65536, 0, TOPLEFT, 0, 0, 639, 479, 1, {100, 50, 116, 66}},
        {"centred", 100, 50, 65536, 0, SQUARE, 0, 0, 639, 479, 1, {92, 42, 108, 58}},
        {"zoom 3", 100, 50, 3 * 65536, 0, TOPLEFT, 0, 0, 639, 479, 1, {100, 50, 148, 98}},
        {"zoom 0.5", 100, 50, 32768, 0, TOPLEFT, 0, 0, 639, 479, 1, {100, 50, 108, 58}},
        {"a quarter turn", 100, 50, 65536, 512, TOPLEFT, 0, 0, 639, 479, 1, {84, 50, 100, 66}},
        {"a 1x1 clip rectangle shows one pixel",
         100,
         50,
         65536,
         0,
         TOPLEFT,
         105,
         55,
         105,
         55,
         1,
         {105, 55, 106, 56}},
        {"clipped on the right and below", 100, 50, 65536, 0, TOPLEFT, 0, 0, 107, 59, 1, {100, 50, 108, 60}},
        {"outside the clip rectangle", 100, 50, 65536, 0, TOPLEFT, 200, 200, 300, 300, 0, {}},
        {"just left of the clip rectangle", 100, 50, 65536, 0, TOPLEFT, 116, 0, 639, 479, 0, {}},
        // 17/65536 shrinks the tile below a pixel: its corners round to one point, which draws nothing.
        {"zoom 17", 100, 50, 17, 0, TOPLEFT, 0, 0, 639, 479, 0, {}},
        {"zoom 16", 100, 50, 16, 0, TOPLEFT, 0, 0, 639, 479, 0, {}},
        {"zoom 0", 100, 50, 0, 0, TOPLEFT, 0, 0, 639, 479, 0, {}},
        {"zoom -65536", 100, 50, -65536, 0, TOPLEFT, 0, 0, 639, 479, 0, {}},
        // 16 x 2^14: the corners lie far off the screen and need 64-bit products.
        {"zoom 16384", 320, 240, 1 << 30, 0, SQUARE, 0, 0, 639, 479, 1, {0, 0, 640, 480}},
        {"zoom 16384 at 300", 320, 240, 1 << 30, 300, SQUARE, 10, 20, 629, 459, 1, {10, 20, 630, 460}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakegl::clear();
        draw(c.x, c.y, c.z, c.a, c.stat, c.cx1, c.cy1, c.cx2, c.cy2);
        if (c.z <= 16) {
            // The 8-bit path's zoom limit: not even the GL state is touched.
            EXPECT_TRUE(fakegl::state().calls.empty());
            continue;
        }
        ASSERT_EQ(draws(), c.draws);
        if (!c.draws) continue;
        const Box b = box();
        EXPECT_FLOAT_EQ(b.left, c.box.left);
        EXPECT_FLOAT_EQ(b.top, c.box.top);
        EXPECT_FLOAT_EQ(b.right, c.box.right);
        EXPECT_FLOAT_EQ(b.bottom, c.box.bottom);
    }
}

TEST_F(PrismRotateSpriteTest, OutsideTheClipRectangleTheStateIsAsAfterADraw) {
    std::vector<std::string> drawn, skipped;
    for (int pass = 0; pass < 2; pass++) {
        install();
        fakegl::clear();
        draw(100, 50, 65536, 0, TOPLEFT, pass ? 200 : 0, pass ? 200 : 0, 639, 479);
        EXPECT_EQ(draws(), pass ? 0u : 1u);
        std::vector<std::string>& out = pass ? skipped : drawn;
        for (const std::string& c : fakegl::state().calls)
            if (c.rfind("viewport", 0) == 0 || c.rfind("matrixMode", 0) == 0 ||
                c.rfind("pushMatrix", 0) == 0 || c.rfind("popMatrix", 0) == 0 || c.rfind("disable", 0) == 0 ||
                c.rfind("uniform u_clamp", 0) == 0)
                out.push_back(c);
    }
    EXPECT_EQ(drawn, skipped);
    ASSERT_FALSE(skipped.empty());
    EXPECT_EQ(skipped.front(), "viewport 0 0 640 480");
    EXPECT_EQ(fakegl::callsStarting("matrixMode").back(), "matrixMode 0x1701"); // GL_PROJECTION
    EXPECT_EQ(fakegl::callsStarting("pushMatrix").size(), 2u);
    EXPECT_EQ(fakegl::callsStarting("popMatrix").size(), 2u);
    EXPECT_EQ(fakegl::callsStarting("disable 0xb71").size(), 1u); // the depth test
    EXPECT_EQ(fakegl::callsStarting("uniform u_clamp").back(), "uniform u_clamp 0 0");
}

TEST_F(PrismRotateSpriteTest, BorrowedGlobalsAreRestored) {
    drawPicnum = 77;
    drawShade = 9;
    drawPal = 3;
    prismHalfX = 123;
    prismHorizY = 45.5f;
    prismCosPitch = 0.5f;
    prismRangeCorrection = 0.75f;
    drawVisibility = 12;
    draw(100, 50, 65536, 0, TOPLEFT);
    ASSERT_EQ(draws(), 1u);
    EXPECT_EQ(drawPicnum, 77);
    EXPECT_EQ(drawShade, 9);
    EXPECT_EQ(drawPal, 3);
    EXPECT_EQ(prismHalfX, 123);
    EXPECT_FLOAT_EQ(prismHorizY, 45.5f);
    EXPECT_FLOAT_EQ(prismCosPitch, 0.5f);
    EXPECT_FLOAT_EQ(prismRangeCorrection, 0.75f);
    // These stay as the screen tile left them.
    EXPECT_EQ(drawVisibility, 0);
    EXPECT_EQ(drawVisibilityShader, 0);
    EXPECT_EQ(fakegl::callsStarting("uniform u_rotMatrix").back(), "uniform u_rotMatrix 1 .. 1");
}

TEST_F(PrismRotateSpriteTest, DistanceShadingIsOffForScreenTiles) {
    // The shader's distance term: nothing in indexed colour mode, -16 x the view range otherwise (the
    // flat projection puts every vertex at the same depth). Filtered textures are no indexed colour mode.
    viewRangeFloat = 65536;
    const struct {
        int32_t indexed, filter;
        const char* sent;
    } rows[] = {{0, 0, "uniform u_visFactor -0.25"},
                {1, 0, "uniform u_visFactor 0"},
                {1, 3, "uniform u_visFactor -0.25"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "indexed " << row.indexed << ", filter " << row.filter);
        install();
        viewRangeFloat = 65536;
        r_useindexedcolortextures = row.indexed;
        r_texfilter = row.filter;
        prism_setUniformVisFactor(5); // so that the screen tile's value is sent
        draw(100, 50, 65536, 0, TOPLEFT);
        const std::vector<std::string> sent = fakegl::callsStarting("uniform u_visFactor");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), row.sent);
    }
    r_texfilter = 0;
}

TEST_F(PrismRotateSpriteTest, OpaqueDrawsWithoutAlphaTestOrBlending) {
    draw(100, 50, 65536, 0, TOPLEFT | 0x40);
    ASSERT_EQ(draws(), 1u);
    EXPECT_TRUE(fakegl::callsStarting("enable 0xbc0").empty()); // GL_ALPHA_TEST
    EXPECT_TRUE(fakegl::callsStarting("enable 0xbe2").empty()); // GL_BLEND
    install();
    draw(100, 50, 65536, 0, TOPLEFT);
    ASSERT_EQ(draws(), 1u);
    EXPECT_EQ(fakegl::callsStarting("enable 0xbc0").size(), 1u);
    EXPECT_EQ(fakegl::callsStarting("enable 0xbe2").size(), 1u);
}

TEST_F(PrismRotateSpriteTest, AspectWithAndWithout0x8) {
    // A wide screen: rows of a tile in screen pixels are 1.2 times taller than its columns are wide,
    // unless 0x8 asks for square texels.
    draw(320, 240, 5 * 65536, 0, 0x10);
    Box b = box();
    EXPECT_FLOAT_EQ(b.right - b.left, 80);
    EXPECT_FLOAT_EQ(b.bottom - b.top, 96);
    draw(320, 240, 5 * 65536, 0, 0x10 | 0x8);
    b = box();
    EXPECT_FLOAT_EQ(b.right - b.left, 80);
    EXPECT_FLOAT_EQ(b.bottom - b.top, 80);
    // The correction belongs to the screen: turned a quarter, the tile is still 1.2 times taller.
    draw(320, 240, 5 * 65536, 512, 0x10);
    b = box();
    EXPECT_FLOAT_EQ(b.right - b.left, 80);
    EXPECT_FLOAT_EQ(b.bottom - b.top, 96);
}

TEST_F(PrismRotateSpriteTest, RenderMode4DrawsTheTileWithLustersMaterial) {
    // Luster's material brackets the polygon, with normal mapping off while it is chosen and detail and
    // glow off only while drawing; the clipped-away tile still closes what it opened.
    r_pr_artmapping = 1;
    lusterCalls.beginHudTile = [](int16_t picture, uint8_t palette, int8_t shade, uint32_t method) {
        glstate_setActiveTexture(GL_TEXTURE0);
        glstate_bindTexture(GL_TEXTURE_2D, 999); // the material's texture on unit 0
        fakegl::record("beginHudTile %d %u %d %u normal %d detail %d glow %d", picture, palette, shade,
                       method, r_pr_normalmapping, r_detailmapping, r_glowmapping);
    };
    lusterCalls.endHudTile = [] {
        fakegl::record("endHudTile normal %d detail %d glow %d", r_pr_normalmapping, r_detailmapping,
                       r_glowmapping);
    };
    const struct {
        int mode;
        int32_t stat, cx1;
        const char* begin; // empty: no Luster call
        size_t polygons;
    } cases[] = {
        {4, TOPLEFT, 0, "beginHudTile 5 7 -3 5 normal 0 detail 1 glow 1", 1},              // masked: method 5
        {4, TOPLEFT | 0x40, 0, "beginHudTile 5 7 -3 4 normal 0 detail 1 glow 1", 1},       // opaque: 4
        {4, TOPLEFT | 0x1 | 0x20, 0, "beginHudTile 5 7 -3 7 normal 0 detail 1 glow 1", 1}, // second level: 7
        {4, TOPLEFT, 600, "beginHudTile 5 7 -3 5 normal 0 detail 1 glow 1", 0},            // clipped away
        {3, TOPLEFT, 0, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " stat " << c.stat << " cx1 " << c.cx1);
        install();
        currentRendmode = c.mode;
        draw(100, 50, 65536, 0, c.stat); // the tile's texture made before the calls recorded
        glstate_bindTexture(GL_TEXTURE_2D, 0);
        fakegl::clear();
        r_pr_normalmapping = 1;
        r_detailmapping = 1;
        r_glowmapping = 1;
        fake2d::state().streamed.clear();
        prism_dorotatesprite(100 * 65536, 50 * 65536, 65536, 0, 5, -3, 7, c.stat, 0, 0, c.cx1, 0, 639, 479,
                             0);
        EXPECT_EQ(draws(), c.polygons);
        std::vector<std::string> order;
        for (const std::string& call : fakegl::state().calls)
            if (call.rfind("beginHudTile", 0) == 0 || call.rfind("endHudTile", 0) == 0 ||
                call.rfind("drawArrays", 0) == 0)
                order.push_back(call.substr(0, call.find(' ')));
        std::vector<std::string> expected;
        if (*c.begin) expected.push_back("beginHudTile");
        if (c.polygons) expected.push_back("drawArrays");
        if (*c.begin) expected.push_back("endHudTile");
        EXPECT_EQ(order, expected);
        // Luster's material binds the tile's textures; the polygon must not put Prism's over them.
        if (*c.begin && c.polygons) {
            std::string lastBind;
            for (const std::string& call : fakegl::state().calls) {
                if (call.rfind("bindTexture", 0) == 0) lastBind = call;
                if (call.rfind("drawArrays", 0) == 0) break;
            }
            EXPECT_EQ(lastBind, "bindTexture 999");
        }
        if (*c.begin) {
            EXPECT_EQ(fakegl::callsStarting("beginHudTile"), std::vector<std::string>{c.begin});
            EXPECT_EQ(fakegl::callsStarting("endHudTile"),
                      std::vector<std::string>{"endHudTile normal 0 detail 1 glow 1"});
        }
        EXPECT_EQ(r_pr_normalmapping, 1);
        EXPECT_EQ(r_detailmapping, 1);
        EXPECT_EQ(r_glowmapping, 1);
    }

    // Without Luster's entries the tile is still drawn.
    lusterCalls.beginHudTile = nullptr;
    lusterCalls.endHudTile = nullptr;
    install();
    currentRendmode = 4;
    draw(100, 50, 65536, 0, TOPLEFT);
    EXPECT_EQ(draws(), 1u);
}

TEST_F(PrismRotateSpriteTest, MappingSamplesTheTilePointOfTheShiftedPixel) {
    // Texel (u, v) at screen point (x, y) is the tile point there: pixels sample at their centres.
    const struct {
        int16_t a;
        int32_t z;
        int32_t stat;
    } cases[] = {{0, 65536, TOPLEFT},       {0, 3 * 65536, TOPLEFT},   {512, 65536, TOPLEFT},
                 {300, 2 * 65536, TOPLEFT}, {0, 65536, TOPLEFT | 0x4}, {300, 65536, 0x10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " z " << c.z << " stat " << c.stat);
        draw(200, 100, c.z, c.a, c.stat);
        const std::vector<fake2d::Vertex> p = polygon();
        ASSERT_GE(p.size(), 3u);
        // Independently: the screen offset from the anchor is the tile offset turned by the angle, then
        // scaled by the zoom and, vertically, by the screen's aspect (1.2 without 0x8); undo that.
        const double angle = c.a * 2 * M_PI / 2048, zoom = c.z / 65536.0;
        const double rows = (c.stat & 0x8) ? 1.0 : 65536.0 / 54613.0;
        for (const fake2d::Vertex& v : p) {
            const double dx = (v.x - 200) / zoom, dy = (v.y - 100) / (zoom * rows);
            const double u = dx * std::cos(angle) + dy * std::sin(angle);
            double t = -dx * std::sin(angle) + dy * std::cos(angle);
            // Flipped, the rows run upward from the anchor.
            if (c.stat & 0x4) t = -t;
            EXPECT_NEAR(v.u, u, 1.0 / 16);
            EXPECT_NEAR(v.v, t, 1.0 / 16);
        }
    }
}

TEST_F(PrismRotateSpriteTest, ClipperKeepsTheInclusiveRectangle) {
    const int64_t x[4] = {-(int64_t(1) << 40), int64_t(1) << 40, int64_t(1) << 40, -(int64_t(1) << 40)};
    const int64_t y[4] = {-(int64_t(1) << 40), -(int64_t(1) << 40), int64_t(1) << 40, int64_t(1) << 40};
    int64_t ox[8], oy[8];
    const int n = prism_clipScreenQuad(x, y, 3, 4, 3, 4, ox, oy);
    ASSERT_EQ(n, 4);
    for (int k = 0; k < n; k++) {
        EXPECT_TRUE(ox[k] == 3 * 65536 || ox[k] == 4 * 65536) << ox[k];
        EXPECT_TRUE(oy[k] == 4 * 65536 || oy[k] == 5 * 65536) << oy[k];
    }
    // A rectangle far down the screen's coordinates: its edges in 16.16 need more than 32 bits.
    ASSERT_EQ(prism_clipScreenQuad(x, y, 40000, 50000, 40001, 50002, ox, oy), 4);
    for (int k = 0; k < 4; k++) {
        EXPECT_TRUE(ox[k] == int64_t(40000) * 65536 || ox[k] == int64_t(40002) * 65536) << ox[k];
        EXPECT_TRUE(oy[k] == int64_t(50000) * 65536 || oy[k] == int64_t(50003) * 65536) << oy[k];
    }
    const int64_t far[4] = {100 * 65536, 101 * 65536, 101 * 65536, 100 * 65536};
    EXPECT_LT(prism_clipScreenQuad(far, far, 0, 0, 50, 50, ox, oy), 3);
}

} // namespace
