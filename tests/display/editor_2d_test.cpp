// The editor's 2D mode end to end, under an X server: the program opened on the demo data as run.sh
// opens it, keypad Enter into the 2D mode, G, then F12 twice. Both screenshots are written, one after the
// other, and the first shows what the window showed (only the pulsing pointer and the pulsing highlight
// colours may differ). Leaving with keypad Enter and quitting with Esc and Y ends with status 0.
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <sstream>
#include <string>

namespace {

const std::string kBuild = OSTRAVEL_BINARY_DIR;
const std::string kScript = std::string(OSTRAVEL_SOURCE_DIR) + "/tests/display/editor_2d.sh";

using Editor2DTest = OstravelTest;

TEST_F(Editor2DTest, F12WritesTheShownViewAsNumberedScreenshots) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
    if (runTool("command -v xdotool import xwininfo >/dev/null").status != 0)
        GTEST_SKIP() << "needs xdotool, ImageMagick's import and xwininfo";
    const std::string folder = tempDir();
    const ToolResult run = runTool(shellQuote(kScript) + " " + shellQuote(kBuild) + " " + shellQuote(folder));
    ASSERT_EQ(run.status, 0) << run.output << readTextFile(folder + "/editor.txt");
    std::istringstream fields(run.output);
    std::string window;
    int width = 0, height = 0, status = -1;
    ASSERT_TRUE(fields >> window >> width >> height >> status) << run.output;
    EXPECT_EQ(status, 0) << readTextFile(folder + "/editor.txt");

    const ToolResult compared = runPython(folder, R"(
import os
from PIL import Image
assert os.path.exists("screenshots/capt0000.png"), os.listdir(".")
assert os.path.exists("screenshots/capt0001.png"), os.listdir("screenshots")
a = Image.open("window.png").convert("RGB")
b = Image.open("screenshots/capt0000.png").convert("RGB")
assert a.size == b.size, (a.size, b.size)
pa, pb = a.load(), b.load()
d = sum(1 for y in range(a.size[1]) for x in range(a.size[0]) if pa[x, y] != pb[x, y])
# The pointer's cross and the pulsing highlights are all that may change between the two moments.
print(d)
assert d < a.size[0] * a.size[1] // 100, d
)");
    EXPECT_EQ(compared.status, 0) << compared.output;

    // The window against the demo map's own geometry, not against the editor's picture of it: the camera
    // at the start (1024, 2048) in the middle of the map area (the window less the 26 status rows), zoom
    // 768 (1024 units are 48 pixels). The hall's outer walls and its pillar are one-sided and share one
    // colour; the doorway in its east wall and the opening in its south wall are two-sided and share
    // another; the floor between is neither.
    const ToolResult geometry = runPython(folder, R"(
from collections import Counter
from PIL import Image
a = Image.open("window.png").convert("RGB")
W, H = a.size
p = a.load()
cx, cy = W // 2, (H - 26) // 2
def at(mx, my):
    return p[cx + (mx - 1024) * 48 // 1024, cy + (my - 2048) * 48 // 1024]
def line(points):
    return [at(x, y) for (x, y) in points]
# The north wall away from the banner's caption, the east wall either side of the doorway (the west wall
# may be the one under the pointer, drawn highlighted).
north = line([(x, 0) for x in list(range(128, 900, 21)) + list(range(2200, 3968, 21))])
east = line([(4096, y) for y in list(range(128, 1700, 21)) + list(range(2400, 3968, 21))])
pillar = line([(x, 1280) for x in range(2600, 3040, 21)])
doorway = line([(4096, y) for y in range(1850, 2250, 21)])
opening = line([(x, 4096) for x in range(1100, 2000, 21)])
wall = Counter(north).most_common(1)[0][0]
def share(points, colour):
    return sum(1 for c in points if c == colour) / len(points)
red = Counter(doorway).most_common(1)[0][0]
print(wall, red, share(north, wall), share(east, wall), share(pillar, wall), share(opening, red))
assert share(north, wall) >= 0.9
assert share(east, wall) >= 0.9
assert share(pillar, wall) >= 0.9
assert red != wall and share(doorway, red) >= 0.9
assert share(opening, red) >= 0.9
floor = line([(x, 512) for x in range(256, 2048, 64)] + [(512, y) for y in range(256, 1024, 64)])
assert share(floor, wall) <= 0.1, share(floor, wall)
# The status band: 26 rows, the top ten in pairs of one colour each, darker pair by pair, above the
# text; its last rows black.
def row(y):
    return set(p[x, y] for x in range(W))
pairs = [row(H - 26 + 2 * k) | row(H - 25 + 2 * k) for k in range(5)]
assert all(len(r) == 1 for r in pairs), pairs
shades = [sum(next(iter(r))) for r in pairs]
assert shades[0] > 0 and all(a > b for a, b in zip(shades, shades[1:])), shades
assert all(row(y) == {(0, 0, 0)} for y in range(H - 9, H))
)");
    EXPECT_EQ(geometry.status, 0) << geometry.output;
}

} // namespace
