// The lit renderer's 3D pick end to end through the render tool on Mesa: at every 10th pixel of the
// demo's start view, drawn with the editor's aspect (range 1.0, y/x 1.25) so that both renderers frame
// the same view, render mode 4's decoded pick frame answers what the software renderer's pick answers.
// The doorway's grate (a masked wall) is picked over its whole opening by both. Surface boundaries may
// split differently between the two (and a
// ceiling or floor names the wall ahead by its own estimate), so a few points in a hundred may differ;
// every other point must agree.
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

namespace {

const std::string kBuild = OSTRAVEL_BINARY_DIR;
const std::string kDemo = kBuild + "/demo";
constexpr int kWidth = 320, kHeight = 240;

using LusterPickGlTest = OstravelTest;

using Pick = std::tuple<int, int, int>; // aimKind, aimSector, aimIndex

// Every 10th pixel's pick in the render mode, by (x, y). The tool answers one pixel a run, so the runs
// go three at a time.
std::map<std::pair<int, int>, Pick> sweep(const std::string& dir, int mode) {
    const std::string script = dir + "/pick" + std::to_string(mode) + ".sh";
    const std::string tool =
        shellQuote(kBuild + "/app/ostravel-render") + " " + shellQuote(kDemo + "/demo.map") + " " +
        shellQuote(kDemo) + " 1024 2048 -14848 0 100 " + std::to_string(kWidth) + " " +
        std::to_string(kHeight) + " " + shellQuote(dir) + "/pick" + std::to_string(mode) +
        "-$1-$2.png --aspect=65536,81920 --rendermode=" + std::to_string(mode) + " --pick=$1,$2 2>/dev/null";
    {
        std::ofstream s(script);
        s << "echo \"$1 $2 $(" << tool << ")\"\n";
    }
    std::string points;
    for (int y = 0; y < kHeight; y += 10)
        for (int x = 0; x < kWidth; x += 10)
            points += std::to_string(x) + " " + std::to_string(y) + "\n";
    {
        std::ofstream p(dir + "/points" + std::to_string(mode));
        p << points;
    }
    const ToolResult r = runTool("xargs -P3 -n2 sh " + shellQuote(script) + " < " +
                                 shellQuote(dir + "/points" + std::to_string(mode)));
    EXPECT_EQ(r.status, 0) << r.output;
    std::map<std::pair<int, int>, Pick> picks;
    std::istringstream in(r.output);
    std::string word;
    int x, y, kind, sector, index;
    while (in >> x >> y >> word >> kind >> word >> sector >> word >> index)
        picks[{x, y}] = {kind, sector, index};
    return picks;
}

TEST_F(LusterPickGlTest, PickSweepAgreesWithTheSoftwareRenderer) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
    const auto software = sweep(tempDir(), 0);
    const auto lit = sweep(tempDir(), 4);
    const size_t points = size_t(kWidth / 10) * size_t(kHeight / 10);
    ASSERT_EQ(software.size(), points);
    ASSERT_EQ(lit.size(), points);
    int compared = 0, agreed = 0;
    std::string differences;
    for (const auto& [at, pick] : software) {
        compared++;
        const Pick& other = lit.at(at);
        if (other == pick) {
            agreed++;
            continue;
        }
        differences += " (" + std::to_string(at.first) + "," + std::to_string(at.second) + ")";
    }
    EXPECT_GE(agreed * 100, compared * 97)
        << agreed << " of " << compared << " agree; differ at" << differences;
}

} // namespace
