// The lit renderer's 3D pick end to end through the render tool on Mesa: along two rows of the demo's
// start view near the horizon, render mode 4's decoded pick frame answers what the software renderer's
// pick answers, except where a surface boundary lies within 2 pixels (the two renderers may split a
// boundary pixel differently there). The rows stay near the horizon because the lit renderer's frame
// is taller than the software renderer's at this size, so ceiling and floor edges fall elsewhere.
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <string>

namespace {

const std::string kBuild = OSTRAVEL_BINARY_DIR;
const std::string kDemo = kBuild + "/demo";

using LusterPickGlTest = OstravelTest;

// The tool's pick line for the pixel in the render mode.
std::string pickAt(const std::string& out, int mode, int x, int y) {
    const ToolResult r =
        runTool(shellQuote(kBuild + "/app/ostravel-render") + " " + shellQuote(kDemo + "/demo.map") + " " +
                shellQuote(kDemo) + " 1024 2048 -14848 0 100 640 480 " + shellQuote(out) +
                " --rendermode=" + std::to_string(mode) + " --pick=" + std::to_string(x) + "," +
                std::to_string(y) + " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

TEST_F(LusterPickGlTest, PickSweepAgreesWithTheSoftwareRenderer) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
    const std::string out = tempDir() + "/pick.png";
    int compared = 0;
    for (int y : {180, 240})
        for (int x = 20; x < 640; x += 80) {
            const std::string software = pickAt(out, 0, x, y);
            ASSERT_NE(software.find("aimKind"), std::string::npos) << software;
            bool boundary = false;
            for (const auto& [dx, dy] :
                 {std::pair{-2, 0}, std::pair{2, 0}, std::pair{0, -2}, std::pair{0, 2}})
                if (pickAt(out, 0, x + dx, y + dy) != software) boundary = true;
            if (boundary) continue;
            EXPECT_EQ(pickAt(out, 4, x, y), software) << x << "," << y;
            compared++;
        }
    EXPECT_GE(compared, 10); // most of the band lies inside a surface
}

} // namespace
