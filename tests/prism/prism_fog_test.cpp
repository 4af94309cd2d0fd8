// Fog for every shading mode over a recording stand-in for the GL driver: the values reaching GL
// against the formulas written out again here in double precision.

#include "engine/prism/prism_fog.h"

#include "engine/art/palette.h"
#include "engine/gl/glcvars.h"
#include "engine/prism/prism_inputs.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/support/fixture.h"

#include <GL/gl.h>

#include <cmath>
#include <map>
#include <string>

namespace {

// What the recorded calls last set: density, start, end and the colour.
struct FogSent {
    // Keyed by parameter name, so a repeated fogf call overwrites the earlier value, and a size of
    // 3 means three different names were set.
    std::map<std::string, double> values;
    int colorCalls = 0;
    double red = -1;
};

// Parses the text of the calls recorded since the last clear. The literal word opening each
// pattern must match, so unrelated calls are skipped.
FogSent sent() {
    FogSent s;
    for (const std::string& c : fakegl::state().calls) {
        char name[16];
        double v, g, b, a;
        // The width 15 leaves room for the terminating zero in name[16].
        if (sscanf(c.c_str(), "fogf %15s %lf", name, &v) == 2) s.values[name] = v;
        if (sscanf(c.c_str(), "fogColor %lf %lf %lf %lf", &v, &g, &b, &a) == 4) {
            s.colorCalls++;
            s.red = v;
        }
    }
    return s;
}

constexpr int shadesInTable = 32;

// The expected GL fog of a surface: {density, start, end}.
struct Expected {
    double density, start, end;
};

// Modes 0 and 1 give a density, the higher modes a linear start and end. GL's linear fog leaves
// (end - z) / (end - start) of the surface's colour, which explains the extreme pairs returned
// below.
Expected expectedFog(int mode, int shade, int vis, int visibility, bool factored) {
    const double pv = visibility * 0.0000768;
    // Wraps like a byte: vis 239 gives 255, 240 gives 0 and 250 gives 10. The zero at 240 is why
    // later divisions need a guard.
    const int v16 = (vis + 16) % 256;
    const double n = shadesInTable;
    auto limit = [](double d) { return d <= 0.001 ? 0.001 : std::min(d, 100.0); };
    if (mode <= 1) {
        double x;
        if (mode == 0) {
            const double d = shade < 0 ? shade * 3.5 : shade * 0.66;
            // From vis 240 up the sum is divided by 256 - vis: with shade 0, vis 250 gives 10 / 6.
            // A vis of 256 would divide by zero.
            x = vis < 240 ? v16 + d : ((vis - 240) + d) / std::abs(vis - 256);
        } else {
            x = vis < 240 ? v16 + 0.9 * shade : (vis - 240) + 0.9 * shade;
        }
        // Limited before the factored scaling, so a factored density can go down to 0.001 * 0.005.
        const double density = limit(pv * x);
        return {factored ? density * 0.005 : density, 0.0, 1e30};
    }
    if (mode <= 3) {
        if (factored) return {0.0, 2.9e30, 3e30};
        const double e = double(v16) * visibility;
        if (e != 0) {
            // Every distance from 0 on lies at or past the end, so the surface is fully fogged.
            if (mode == 3 && shade >= n - 1) return {0.0, -1.0, 0.0};
            // At distance 0 the fog share is shade / (n - 1) in mode 2. Shade 1, vis 0, visibility
            // 512 gives e = 8192, start -0.0732 and end 2.197, a share of 1/31.
            const double start = (mode == 3 && shade > 0) ? 0.0 : -600.0 * shade / e;
            return {0.0, start, 600.0 * (n - 1 - shade) / e};
        }
        // Without distance falloff the range is so wide that the share stays at shade / (n - 1)
        // for ordinary distances.
        if (mode == 2 && shade > 0) return {0.0, -2.9e30, 2.9e30 * (n - 1 - shade) / shade};
        return {0.0, 2.9e30, 3e30};
    }
    if (!factored) {
        // An end this far below the start makes the GL fraction practically 1, which means no fog.
        if (vis == 240 || visibility <= 0) return {0.0, 0.0, -1e37};
        // With vis 0 and visibility 512, k is 1024: shade 0 runs from 16 to 1040, and shade 31
        // from 16 to 48.
        const double k = 262144.0 * n / (double(v16) * visibility);
        return {0.0, k * (0.5 - std::min(shade, 0)) / n, k + k * (0.5 - shade) / n};
    }
    if (vis == 240 || shade + v16 / 8.0 <= 0) return {0.0, 0.0, -1e37};
    const double a = (shade - 0.5) / n;
    double b = v16 / (8.0 * n) + a;
    // The range is 1e37 long and starts at -1e37 * b, so b is a constant fog share. Shade 1 with
    // vis 0 has a = 0.015625 and b = 0.078125, rescaled to about 0.0635.
    if (a > 0 && a < 1) b = (b - a) / (1 - a);
    return {0.0, -1e37 * b, 1e37 * (1 - b)};
}

// The tolerance is absolute up to magnitude 1 and relative above it, so values near 1e37 can be
// compared too.
bool close(double got, double want) {
    return std::fabs(got - want) <= 1e-5 * std::max(1.0, std::fabs(want));
}

class PrismFogTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        fakegl::install();
        shadeCount = shadesInTable;
        // Must be set before the colour table is filled from it; 51 / 255 is the red of 0.2 the
        // tests expect.
        paletteFogColors[7][0] = 51;
        prism_fillFogColorTable();
    }
};

TEST_F(PrismFogTest, EveryModeShadeVisibilityAndViewVisibility) {
    int checked = 0;
    for (bool factored : {false, true})
        for (int mode = 0; mode <= 4; mode++)
            for (int shade : {-8, 0, 1, 31, 40})
                for (int vis : {0, 239, 240, 250})
                    for (int visibility : {0, 512}) {
                        r_usenewshading = mode;
                        viewVisibilityFactor = visibility;
                        // Derived from the same visibility as viewVisibilityFactor, so both inputs
                        // describe one view.
                        prismVisibility = float(visibility * 0.0000768);
                        fakegl::clear();
                        if (factored)
                            prism_applyFogFactored(shade, vis, 7);
                        else
                            prism_applyFog(shade, vis, 7);
                        const Expected want = expectedFog(mode, shade, vis, visibility, factored);
                        const FogSent got = sent();
                        const std::string where = "mode " + std::to_string(mode) + " shade " +
                                                  std::to_string(shade) + " vis " + std::to_string(vis) +
                                                  " visibility " + std::to_string(visibility) +
                                                  (factored ? " factored" : "");
                        // Stops here if a name is missing, because at() below would throw.
                        ASSERT_EQ(got.values.size(), 3u) << where;
                        EXPECT_TRUE(close(got.values.at("density"), want.density))
                            << where << ": density " << got.values.at("density") << " want " << want.density;
                        EXPECT_TRUE(close(got.values.at("start"), want.start))
                            << where << ": start " << got.values.at("start") << " want " << want.start;
                        EXPECT_TRUE(close(got.values.at("end"), want.end))
                            << where << ": end " << got.values.at("end") << " want " << want.end;
                        EXPECT_EQ(got.colorCalls, 1) << where;
                        EXPECT_NEAR(got.red, 0.2, 1e-6) << where;
                        checked++;
                    }
    // 2 entry points x 5 modes x 5 shades x 4 vis x 2 visibilities.
    EXPECT_EQ(checked, 400);
}

// The computation alone leaves GL untouched and keeps its results in fogParams.
TEST_F(PrismFogTest, ComputeSetsParamsWithoutGl) {
    r_usenewshading = 2;
    viewVisibilityFactor = 512;
    prism_computeFogParams(1, 0, 7);
    EXPECT_TRUE(fakegl::state().calls.empty());
    EXPECT_NEAR(fogParams[0], -600.0 / (16 * 512), 1e-7);
    EXPECT_NEAR(fogParams[1], 600.0 * 30 / (16 * 512), 1e-5);
    EXPECT_NEAR(currentFogColor[0], 0.2f, 1e-6);
}

TEST_F(PrismFogTest, NoFogLeavesGlAlone) {
    r_nofog = 1;
    for (int mode = 0; mode <= 4; mode++) {
        r_usenewshading = mode;
        prism_applyFog(0, 0, 0);
        prism_applyFogFactored(0, 0, 0);
    }
    EXPECT_TRUE(fakegl::state().calls.empty());
}

// Densities are kept within 0.001..100: a view visibility of 2^20 drives mode 0 past 100, a shade of -8
// with vis 0 drives it to zero or below.
TEST_F(PrismFogTest, DensityIsLimited) {
    struct Case {
        int mode, shade, vis, visibility;
        double density;
    };
    const Case cases[] = {
        {0, 0, 100, 1 << 20, 100.0},        // 80.5 x 116 = 9340
        {1, 0, 239, 1 << 20, 100.0},        // 80.5 x 255
        {0, -8, 0, 512, 0.001},             // 16 - 28 < 0
        {1, -20, 0, 512, 0.001},            // 16 - 18 < 0
        {0, 0, 100, 4096, 0.3145728 * 116}, // 36.49, within the limits
    };
    for (const Case& c : cases) {
        r_usenewshading = c.mode;
        prismVisibility = float(c.visibility * 0.0000768);
        fakegl::clear();
        prism_applyFog(c.shade, c.vis, 0);
        // The tolerance scales with the expected density, so the 0.001 floor is checked to 1e-8.
        EXPECT_NEAR(sent().values.at("density"), c.density, c.density * 1e-5) << c.mode << " " << c.shade;
    }
}

} // namespace
