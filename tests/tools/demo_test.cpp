// The bundled demo data and its views: the generator writes the data, every demo view of
// tools/demo/views.txt is drawn here with the frame filled with the sentinel first (every pixel of the
// view must be written) and through the render tool, whose PNG Pillow opens and checks.
#include "tests/view3d/render_testutil.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/settings.h"
#include "engine/art/palette.h"
#include "engine/map/sectorsearch.h"
#include "engine/video/engine.h"
#include "game/gameext.h"
#include "game/gamescreens.h"
#include "game/viewsprites.h"
#include "tests/support/testtools.h"

#include <zlib.h>

#include <set>
#include <sstream>

using namespace rendertest;

namespace {

const std::string kGenerator = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-demo-data";
const std::string kTool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct DemoView {
    std::string name;
    int32_t x, y, z, angle, horizon;
};

std::vector<DemoView> readViews() {
    std::vector<DemoView> views;
    std::istringstream lines(readTextFile(std::string(OSTRAVEL_SOURCE_DIR) + "/tools/demo/views.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        DemoView view;
        if (fields >> view.name >> view.x >> view.y >> view.z >> view.angle >> view.horizon)
            views.push_back(view);
        else
            ADD_FAILURE() << "bad demo view line: " << line;
    }
    return views;
}

class DemoTest : public OstravelTest {
protected:
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
};

TEST_F(DemoTest, EveryDemoViewIsFullyDrawnAndWrittenAsAPngPillowOpens) {
    const std::string folder = tempDir();
    ASSERT_EQ(runTool(shellQuote(kGenerator) + " " + shellQuote(folder)).status, 0);
    const std::vector<DemoView> views = readViews();
    ASSERT_GE(views.size(), 3u);

    renderview_initEngine();
    ASSERT_EQ(renderview_loadArt(folder), 0);
    int32_t sx, sy, sz;
    int16_t sa, startSector;
    ASSERT_GE(renderview_loadMap(folder + "/demo.map", &sx, &sy, &sz, &sa, &startSector), 0);
    ASSERT_GE(numsectors, 5);
    // The render tool draws with the visibility the game keeps in the map, as the editor does: the
    // demo's, so its views are shaded by depth.
    viewVisibility = gameext_visibilityOfMap();
    EXPECT_EQ(viewVisibility, 512);
    // The start position is inside the map, between its sector's floor and ceiling.
    int16_t found = startSector;
    updatesector(sx, sy, &found);
    ASSERT_EQ(found, startSector);
    EXPECT_GT(sz, sectors[startSector].ceilingz);
    EXPECT_LT(sz, sectors[startSector].floorz);
    // The editor walks with its eyes 58 * 256 above the floor: the start view is what it opens with.
    EXPECT_EQ(sz, sectors[startSector].floorz - 58 * 256);
    EXPECT_EQ(views[0].name, "start");
    EXPECT_EQ(std::vector<int32_t>({views[0].x, views[0].y, views[0].z, views[0].angle}),
              std::vector<int32_t>({sx, sy, sz, sa}));
    ASSERT_EQ(renderview_openFrame(kWidth, kHeight), 0);

    for (const DemoView& view : views) {
        SCOPED_TRACE(view.name);
        int16_t sector = startSector;
        updatesector(view.x, view.y, &sector);
        ASSERT_GE(sector, 0) << "the camera is outside the map";
        EXPECT_GT(view.z, sectors[sector].ceilingz);
        EXPECT_LT(view.z, sectors[sector].floorz);

        uint8_t* frame = renderview_frame();
        const size_t size = size_t(kWidth) * kHeight;
        std::memset(frame, SENTINEL, size);
        renderview_drawView(view.x, view.y, view.z, view.angle << 16, view.horizon << 16, sector);
        int holes = 0;
        std::set<uint8_t> colours;
        for (size_t i = 0; i < size; i++) {
            holes += frame[i] == SENTINEL;
            colours.insert(frame[i]);
        }
        EXPECT_EQ(holes, 0);
        // Palette index 1 is the game's message colour, no surface's.
        EXPECT_EQ(colours.count(1), 0u);
        // Textured surfaces, not flat fills: many distinct colours in every view.
        EXPECT_GE(colours.size(), 24u);
        const uLong crc = crc32(0, frame, uInt(size));

        // The tool starts from the map's start sector and clears its frame to the same colour, so its PNG
        // holds the same indices: no hole there either.
        const std::string out = folder + "/" + view.name + ".png";
        const ToolResult run = runTool(
            shellQuote(kTool) + " " + shellQuote(folder + "/demo.map") + " " + shellQuote(folder) + " " +
            std::to_string(view.x) + " " + std::to_string(view.y) + " " + std::to_string(view.z) + " " +
            std::to_string(view.angle) + " " + std::to_string(view.horizon) + " " + std::to_string(kWidth) +
            " " + std::to_string(kHeight) + " " + shellQuote(out) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const ToolResult read = runPython(folder, R"(
import sys, zlib
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print("mode", im.mode)
print("size", im.size[0], im.size[1])
print("sentinel", im.histogram()[0])
print("crc", zlib.crc32(im.tobytes()))
)",
                                          shellQuote(out));
        ASSERT_EQ(read.status, 0) << read.output;
        EXPECT_NE(read.output.find("mode P\n"), std::string::npos) << read.output;
        EXPECT_NE(read.output.find("size " + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n"),
                  std::string::npos)
            << read.output;
        EXPECT_NE(read.output.find("sentinel 0\n"), std::string::npos) << read.output;
        EXPECT_NE(read.output.find("crc " + std::to_string(crc) + "\n"), std::string::npos) << read.output;
    }
}

// The demo is the first map a new user opens: the editor's corruption checker, with the game's own
// checks on as they are by default, finds nothing in it.
TEST_F(DemoTest, TheCheckerFindsNothingWrongInTheDemoMap) {
    const std::string folder = tempDir();
    ASSERT_EQ(runTool(shellQuote(kGenerator) + " " + shellQuote(folder)).status, 0);
    renderview_initEngine();
    ASSERT_EQ(renderview_loadArt(folder), 0);
    int32_t sx, sy, sz;
    int16_t sa, sector;
    ASSERT_GE(renderview_loadMap(folder + "/demo.map", &sx, &sy, &sz, &sa, &sector), 0);
    ASSERT_GT(Numsprites, 0);
    ASSERT_EQ(corruptcheck_game_brannock, 1);
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
    EXPECT_EQ(corruptErrorCount, 0);
}

// The game's texts read on the demo's palette, judged by arithmetic on the file's own bytes (the contrast
// ratio of two colours' relative luminances in sRGB): the 3D message line ("Floor Relative ON") and
// frame rate, palette index 1 over index 0, at least 7; the 2D screens' colour 11 and the item count's
// colour for its multi-player counts, the indices the editor picks for them, over the band's black, at
// least 4.5 (the demo's dim grey at index 11 gives 3, the dark blue of 2D colour 1 under 2). No shade of a
// surface's colour reaches the message colour.
TEST_F(DemoTest, TheGamesTextsReadOnTheDemoPalette) {
    const std::string folder = tempDir();
    ASSERT_EQ(runTool(shellQuote(kGenerator) + " " + shellQuote(folder)).status, 0);
    renderview_initEngine();
    ASSERT_EQ(renderview_loadArt(folder), 0);
    palette_postLoadSetup(); // the editor's colours are chosen once the palette is in, as at start-up
    const int colour11 = editorColorIndex[11], multiColour = editorColorIndex[GAMESCREEN_MULTI_COLOUR];
    const ToolResult contrast = runPython(folder, R"(
import sys
data = open("palette.dat", "rb").read()
def luminance(index):
    def channel(v):
        c = v * 255 // 63 / 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(data[index * 3 + k]) for k in range(3))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
def ratio(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)
message, screens, multi = ratio(1, 0), ratio(int(sys.argv[1]), 0), ratio(int(sys.argv[2]), 0)
print("message %.2f screens %.2f multi-player counts %.2f" % (message, screens, multi))
assert message >= 7, message
assert screens >= 4.5, screens
assert multi >= 4.5, multi
# No shade of another colour turns into the message colour: no surface can look like the message.
count = data[768] | data[769] << 8
tables = data[770:770 + count * 256]
reach = [(s, c) for s in range(count) for c in range(256) if c != 1 and tables[s * 256 + c] == 1]
assert not reach, reach[:8]
)",
                                          std::to_string(colour11) + " " + std::to_string(multiColour));
    EXPECT_EQ(contrast.status, 0) << contrast.output;
}

// The game's main data file, which the editor opens at every start: a group file (the 12-byte magic, the
// entry count, 16 bytes of name and length per entry, the data back to back) holding the demo's palette
// and tiles, byte for byte the loose files beside it, as read here by Python from the format alone.
TEST_F(DemoTest, TheMainDataFileHoldsThePaletteAndTiles) {
    const std::string folder = tempDir();
    ASSERT_EQ(runTool(shellQuote(kGenerator) + " " + shellQuote(folder)).status, 0);
    const ToolResult read = runPython(folder, R"(
import struct
data = open("KR.GRP", "rb").read()
assert data[:12] == b"Quendravilix", data[:12]
count = struct.unpack_from("<i", data, 12)[0]
at = 16 + 16 * count
entries = {}
for k in range(count):
    name = data[16 + 16 * k:28 + 16 * k].rstrip(b"\0").decode()
    length = struct.unpack_from("<i", data, 28 + 16 * k)[0]
    entries[name] = data[at:at + length]
    at += length
assert at == len(data), (at, len(data))
assert sorted(entries) == ["PALETTE.DAT", "TILES000.ART"], sorted(entries)
assert entries["PALETTE.DAT"] == open("palette.dat", "rb").read()
assert entries["TILES000.ART"] == open("tiles000.art", "rb").read()
)");
    EXPECT_EQ(read.status, 0) << read.output;
}

// With --game-sprites the tool runs the game's pass over the view's sprites, as the editor's 3D view
// does: the frame is the one drawn in process with that pass, and not the one drawn without it.
TEST_F(DemoTest, TheRenderToolRunsTheGameSpritePassOnRequest) {
    const std::string folder = tempDir();
    ASSERT_EQ(runTool(shellQuote(kGenerator) + " " + shellQuote(folder)).status, 0);
    const DemoView view = readViews().at(0);
    renderview_initEngine();
    ASSERT_EQ(renderview_loadArt(folder), 0);
    int32_t sx, sy, sz;
    int16_t sa, sector;
    ASSERT_GE(renderview_loadMap(folder + "/demo.map", &sx, &sy, &sz, &sa, &sector), 0);
    viewVisibility = gameext_visibilityOfMap();
    ASSERT_EQ(renderview_openFrame(kWidth, kHeight), 0);
    const size_t size = size_t(kWidth) * kHeight;
    auto frameCrc = [&](void (*pass)()) {
        std::memset(renderview_frame(), 0, size);
        renderview_drawView(view.x, view.y, view.z, view.angle << 16, view.horizon << 16, sector, pass);
        return crc32(0, renderview_frame(), uInt(size));
    };
    const uLong plain = frameCrc(nullptr);
    gameext_itemAngle = 0; // the tool starts with the items unturned
    const uLong game = frameCrc(gameext_prepareViewSprites);
    EXPECT_NE(plain, game);
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option);
        const std::string out = folder + (option ? "/game.png" : "/plain.png");
        const ToolResult run = runTool(
            shellQuote(kTool) + (option ? " --game-sprites " : " ") + shellQuote(folder + "/demo.map") + " " +
            shellQuote(folder) + " " + std::to_string(view.x) + " " + std::to_string(view.y) + " " +
            std::to_string(view.z) + " " + std::to_string(view.angle) + " " + std::to_string(view.horizon) +
            " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + shellQuote(out) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const ToolResult read = runPython(folder, R"(
import sys, zlib
from PIL import Image
im = Image.open(sys.argv[1])
print("crc", zlib.crc32(im.tobytes()))
)",
                                          shellQuote(out));
        ASSERT_EQ(read.status, 0) << read.output;
        EXPECT_NE(read.output.find("crc " + std::to_string(option ? game : plain) + "\n"), std::string::npos)
            << read.output;
    }
}

} // namespace
