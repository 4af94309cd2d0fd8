// 2D text and polygon fill in render mode 4: Prism's routines drawn with 2D texturing switched on only
// around them, and printext256 handing its text to the lit renderer in that mode.

#include "engine/luster/luster_2d.h"

#include "engine/core/upcalls.h"
#include "engine/draw2d/text.h"
#include "engine/gl/glstate.h"
#include "engine/prism/prism_poly.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/loops.h"
#include "tests/prism/prism_2dgl.h"
#include "tests/view3d/render_testutil.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

// What reached the driver, in order: 2D texturing switched and primitives begun.
std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
}

class Luster2dTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        fake2d::install();
        glstate_resetCache();
        events().clear();
        currentRendmode = 4;
        videoModeTag = VIDEO_MODE_TAG_3D;
        glProjection2dSet = 1;
        drawPicnum = 5;
        drawPal = 0;
        drawShade = 0;
        drawOrientation = 0;
        gl.enable = [](GLenum c) {
            if (c == GL_TEXTURE_2D) events().push_back("on");
        };
        gl.disable = [](GLenum c) {
            if (c == GL_TEXTURE_2D) events().push_back("off");
        };
        beginFake = gl.begin;
        gl.begin = [](GLenum mode) {
            events().push_back("draw");
            beginFake(mode);
        };
        drawFake = gl.drawArrays;
        gl.drawArrays = [](GLenum mode, GLint first, GLsizei count) {
            events().push_back("draw");
            drawFake(mode, first, count);
        };
    }
    static void square() {
        const int32_t xs[4] = {10, 40, 40, 10}, ys[4] = {10, 10, 40, 40};
        for (int k = 0; k < 4; k++) {
            scanViewX1[k] = xs[k] * 4096;
            scanViewY1[k] = ys[k] * 4096;
            scanX1[k] = (k + 1) & 3;
        }
    }
    // The events must be: "on", then at least one draw, then "off" as the last event.
    static void expectOnlyAround() {
        const std::vector<std::string>& e = events();
        ASSERT_GE(e.size(), 3u);
        EXPECT_EQ(e.front(), "on");
        EXPECT_EQ(e.back(), "off");
        int draws = 0;
        for (size_t i = 1; i + 1 < e.size(); i++) {
            EXPECT_NE(e[i], "off") << "2D texturing off before the routine ended, event " << i;
            draws += e[i] == "draw";
        }
        EXPECT_GT(draws, 0);
    }
    static inline void (*beginFake)(GLenum);
    static inline void (*drawFake)(GLenum, GLint, GLsizei);
};

TEST_F(Luster2dTest, TexturingIsOnOnlyAroundTheFill) {
    square();
    luster_fillPolygon(4);
    expectOnlyAround();
    // Off again in the cache: a second fill switches it on again.
    events().clear();
    luster_fillPolygon(4);
    expectOnlyAround();
}

TEST_F(Luster2dTest, TexturingIsOnOnlyAroundTheText) {
    EXPECT_EQ(luster_printText(10, 20, 31, -1, "Ab", 0), 0);
    expectOnlyAround();
    events().clear();
    EXPECT_EQ(luster_printText(10, 20, 31, 4, "x", 1), 0);
    expectOnlyAround();
}

// The font size reaches Prism: the small font's glyphs are 4 pixels wide and 6 high, the large font's 8
// by 8.
TEST_F(Luster2dTest, TheFontSizeReachesTheText) {
    const struct {
        uint8_t size;
        float right, bottom;
    } rows[] = {{0, 18, 28}, {1, 14, 26}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.size));
        fake2d::state().primitives.clear();
        EXPECT_EQ(luster_printText(10, 20, 31, -1, "x", row.size), 0);
        float right = 0, bottom = 0;
        for (const fake2d::Primitive& p : fake2d::state().primitives)
            for (const fake2d::Vertex& v : p.vertices)
                right = std::max(right, v.x), bottom = std::max(bottom, v.y);
        EXPECT_FLOAT_EQ(right, row.right);
        EXPECT_FLOAT_EQ(bottom, row.bottom);
    }
}

// Already on (through the cache): no second enable reaches GL, and it is off afterwards all the same.
TEST_F(Luster2dTest, AlreadyOnCostsNoCall) {
    glstate_enable(GL_TEXTURE_2D);
    events().clear();
    square();
    luster_fillPolygon(4);
    ASSERT_FALSE(events().empty());
    EXPECT_NE(events().front(), "on");
    EXPECT_EQ(events().back(), "off");
}

// Prism's refusal comes back to printext256, which then draws the text itself.
TEST_F(Luster2dTest, TheResultIsPrisms) {
    videoModeTag = 0;
    EXPECT_EQ(luster_printText(10, 20, 31, -1, "Ab", 0), -1);
}

int prismText = 0, lusterText = 0, lusterAnswer = 0;

// printext256 offers its text to the lit renderer in render mode 4 and to Prism in the other GL mode.
TEST_F(Luster2dTest, PrintextOffersTextByRenderMode) {
    prismCalls.printtext256 = [](int32_t, int32_t, int16_t, int16_t, const char*, uint8_t) {
        prismText++;
        return 0;
    };
    lusterCalls.printText = [](int32_t, int32_t, int16_t, int16_t, const char*, uint8_t) {
        lusterText++;
        return lusterAnswer;
    };
    prismText = lusterText = lusterAnswer = 0;
    printext256(0, 0, 31, -1, "a", 0);
    EXPECT_EQ(lusterText, 1);
    EXPECT_EQ(prismText, 0);
    currentRendmode = 3;
    printext256(0, 0, 31, -1, "a", 0);
    EXPECT_EQ(lusterText, 1);
    EXPECT_EQ(prismText, 1);
}

} // namespace
