// The view window and aspect computations, without a video mode.
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/divide.h"
#include "tests/support/fixture.h"

namespace {

class AspectTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
    }
    void screen(int width, int height, int fullscreenMode) {
        xdim = width;
        ydim = height;
        fullscreen = fullscreenMode;
        videoSetViewWindow(0, 0, width - 1, height - 1);
    }
};

struct AspectCase {
    const char* name;
    int width, height, fullscreenMode;
    int32_t newAspect; // r_usenewaspect
    uint32_t screenAspect;
    int32_t renderMode;
    int32_t range, aspect; // expected
};

// Expected values worked out by hand, each row's arithmetic beside it.
TEST_F(AspectTest, ComputedAspect) {
    const AspectCase cases[] = {
        // r_screenaspect 1609 at 1920 x 1080 fullscreen: t = 65536, range (16 x 3 x 65536) / (9 x 4).
        {"1609 fullscreen", 1920, 1080, 1, 1, 1609, 3, 87381, 81920},
        // The same windowed: the screen's own proportions (1920 x 3 x 65536) / (1080 x 4).
        {"windowed", 1920, 1080, 0, 1, 1609, 3, 87381, 81920},
        // A declared 4:3 is ignored in a window: the screen's own 16:9 as in the row above.
        {"403 windowed", 1920, 1080, 0, 1, 403, 3, 87381, 81920},
        // 4:3 declared on a 16:9 screen: t = 1920*3*65536/(1080*4) = 87381, yx = 81920*65536/87381.
        {"403 on 16:9", 1920, 1080, 1, 1, 403, 3, 65536, 61440},
        // Luster, or the new aspect off: range 65536, aspect ydim x 320 x 65536 / (xdim x 200).
        {"Luster", 1920, 1080, 1, 1, 1609, 4, 65536, 58982},
        {"old aspect", 640, 480, 0, 0, 0, 0, 65536, 78643},
        // The products pass 2^32 on the largest screen.
        {"largest screen", 10240, 4320, 0, 0, 0, 0, 65536, 44236},
    };
    for (const AspectCase& test : cases) {
        SCOPED_TRACE(test.name);
        r_usenewaspect = test.newAspect;
        r_screenaspect = test.screenAspect;
        currentRendmode = test.renderMode;
        videoNewAspectActive = 1;
        screen(test.width, test.height, test.fullscreenMode);
        EXPECT_EQ(viewRange, test.range);
        EXPECT_EQ(viewAspect, test.aspect);
    }
}

TEST_F(AspectTest, NewAspectOnlyWhileTheEditorAsksForIt) {
    r_usenewaspect = 1;
    currentRendmode = 3;
    videoNewAspectActive = 0;
    screen(1920, 1080, 0);
    EXPECT_EQ(viewRange, 65536);
}

TEST_F(AspectTest, SetaspectDerivedValues) {
    screen(640, 480, 0);
    setaspect(65536, 65536);
    EXPECT_EQ(viewRangeRecip, 65536);
    EXPECT_EQ(viewAspectRecip, 65536);
    EXPECT_FLOAT_EQ(viewRangeFloat, 65536.0f);
    EXPECT_EQ(viewXScale, 65536 * 640 / 320);
    EXPECT_EQ(viewXScaleInv, 65536 * 320 / 640);
    // A range or aspect of 0 keeps the reciprocals (no division by 0).
    setaspect(0, 0);
    EXPECT_EQ(viewRange, 0);
    EXPECT_EQ(viewRangeRecip, 65536);
    EXPECT_EQ(viewAspectRecip, 65536);
    EXPECT_EQ(viewXScale, 0);
}

TEST_F(AspectTest, ViewWindowValues) {
    xdim = 320;
    ydim = 200;
    videoSetViewWindow(10, 20, 99, 79);
    EXPECT_EQ(viewWidth, 90);
    EXPECT_EQ(viewHeight, 60);
    EXPECT_EQ(halfViewWidth, 45);
    EXPECT_EQ(viewWidthRecip, (int64_t(1) << 32) / 90);
    EXPECT_EQ(viewWindowX1Q12, 10 << 12);
    EXPECT_EQ(viewWindowY1Q12, 20 << 12);
    EXPECT_EQ(viewWindowX2Q12, (99 << 12) + 4096);
    EXPECT_EQ(viewWindowY2Q12, (79 << 12) + 4096);
    EXPECT_FLOAT_EQ(viewWidthFloat, 90.0f);
    // A 1-pixel window: 2^32 needs the 64 bits.
    videoSetViewWindow(5, 5, 5, 5);
    EXPECT_EQ(viewWidthRecip, int64_t(1) << 32);
    // Corners beyond the screen are limited to it.
    videoSetViewWindow(-5, -5, 400, 300);
    EXPECT_EQ(viewWindowX1, 0);
    EXPECT_EQ(viewWindowX2, 319);
    EXPECT_EQ(viewWindowY2, 199);
}

} // namespace
