// The render tool end to end (map and art files in, a PNG out that Pillow reads back), and stored
// frame checksums of a few small views, each view first checked for coverage.
#include "tests/view3d/render_testutil.h"

#include "engine/view3d/classic_view.h"
#include "engine/video/videomode.h"
#include "tests/support/testtools.h"

#include <zlib.h>

using namespace rendertest;

namespace {

const std::string kTool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";

class RenderToolTest : public RenderTest {};

TEST_F(RenderToolTest, WritesAPngThatPillowReadsWithTheFramesIndices) {
    GenMap map = genmap_twoRooms();
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].picnum = int16_t(wallColour(int(w)));
    for (size_t s = 0; s < map.sectors.size(); s++) {
        map.sectors[s].ceilingpicnum = int16_t(ceilingColour(int(s)));
        map.sectors[s].floorpicnum = int16_t(floorColour(int(s)));
    }
    const std::string mapPath = tempDir() + "/two.map";
    ASSERT_EQ(genmap_writeFile(mapPath, map), 0);
    const std::string out = tempDir() + "/view.png";
    const ToolResult run =
        runTool(shellQuote(kTool) + " " + shellQuote(mapPath) + " " + shellQuote(tempDir()) +
                " -1500 100 -6000 0 100 200 150 " + shellQuote(out) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    // The same view drawn here: the PNG's indices must be this frame's.
    load(map);
    openFrame(200, 150);
    clearFrame();
    renderview_draw(-1500, 100, -6000, 0, 100 << 16, 0);
    std::vector<uint8_t> frame(renderview_frame(), renderview_frame() + 200 * 150);
    const ToolResult read = runPython(tempDir(), R"(
import sys, zlib
from PIL import Image
im = Image.open(sys.argv[1])
print("mode", 1 if im.mode == "P" else 0)
print("width", im.size[0])
print("height", im.size[1])
print("crc", zlib.crc32(im.tobytes()))
for x, y in ((100, 75), (100, 149), (100, 0)):
    print("pixel", x, y, im.getpixel((x, y)))
)",
                                      shellQuote(out));
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_NE(read.output.find("mode 1\n"), std::string::npos) << read.output;
    EXPECT_NE(read.output.find("width 200\n"), std::string::npos) << read.output;
    EXPECT_NE(read.output.find("height 150\n"), std::string::npos) << read.output;
    // Geometry alone says what three pixels show (the camera 6000 z units below the ceiling's 16384,
    // 6000 above the floor, looking along +x from x = -1500): the middle of the horizon row sees the far
    // wall at x = 2048, the bottom row the floor 405 units ahead and the top row the ceiling 692 units
    // ahead, both in sector 0.
    int far = -1;
    for (size_t w = 0; w < map.walls.size(); w++)
        if (map.walls[w].x == 2048 && map.walls[size_t(map.walls[w].point2)].x == 2048) far = int(w);
    ASSERT_GE(far, 0);
    EXPECT_NE(read.output.find("pixel 100 75 " + std::to_string(wallColour(far)) + "\n"), std::string::npos)
        << read.output;
    EXPECT_NE(read.output.find("pixel 100 149 " + std::to_string(floorColour(0)) + "\n"), std::string::npos)
        << read.output;
    EXPECT_NE(read.output.find("pixel 100 0 " + std::to_string(ceilingColour(0)) + "\n"), std::string::npos)
        << read.output;
    const uLong crc = crc32(0, frame.data(), uInt(frame.size()));
    EXPECT_NE(read.output.find("crc " + std::to_string(crc) + "\n"), std::string::npos) << read.output;
}

TEST_F(RenderToolTest, RefusesBadArguments) {
    EXPECT_EQ(runTool(shellQuote(kTool) + " 2>/dev/null").status, 2);
    EXPECT_EQ(runTool(shellQuote(kTool) + " a b 1 2 3 4 5 10 10 out.png 2>/dev/null").status, 2); // too small
    EXPECT_EQ(runTool(shellQuote(kTool) + " --map=x --bogus=1 2>/dev/null").status, 2);
    EXPECT_EQ(runTool(shellQuote(kTool) + " --rendermode=2 a b 1 2 3 4 5 100 100 out.png 2>/dev/null").status,
              2);
    EXPECT_EQ(runTool(shellQuote(kTool) + " --rendermode=5 a b 1 2 3 4 5 100 100 out.png 2>/dev/null").status,
              2);
    EXPECT_EQ(runTool(shellQuote(kTool) + " --rendermode=1 a b 1 2 3 4 5 100 100 out.png 2>/dev/null").status,
              2);
    writeSolidArt(tempDir());
    EXPECT_EQ(runTool(shellQuote(kTool) + " --map=" + shellQuote(tempDir() + "/missing.map") +
                      " --art=" + shellQuote(tempDir()) +
                      " --x=0 --y=0 --z=0 --ang=0 --horiz=100 --width=64 --height=48 --out=" +
                      shellQuote(tempDir() + "/o.png") + " 2>/dev/null")
                  .status,
              1);
}

// Map hacks are read in every render mode, by a path with folders as well as by a name the file search
// finds; a missing file is named in a warning and the frame is still written.
TEST_F(RenderToolTest, ReadsMapHacksByPathInRenderModeZero) {
    writeSolidArt(tempDir());
    const std::string mapPath = tempDir() + "/box.map";
    ASSERT_EQ(genmap_writeFile(mapPath, genmap_boxRoom()), 0);
    const std::string folder = tempDir() + "/hacks";
    ASSERT_EQ(runTool("mkdir -p " + shellQuote(folder)).status, 0);
    ASSERT_EQ(writeFile(folder + "/box.mhk", std::string("sprite 0 angleoff 512\n")), 0);
    const std::string command = shellQuote(kTool) + " --map=" + shellQuote(mapPath) +
                                " --art=" + shellQuote(tempDir()) +
                                " --x=0 --y=0 --z=-8192 --ang=0 --horiz=100 --width=64 --height=48 --out=" +
                                shellQuote(tempDir() + "/o.png");
    for (const std::string& hacks : {folder + "/box.mhk", std::string("hacks/box.mhk")}) {
        const ToolResult run = runTool(command + " --mhk=" + shellQuote(hacks) + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("cannot read map hacks"), std::string::npos) << hacks << ": " << run.output;
    }
    const ToolResult missing = runTool(command + " --mhk=" + shellQuote(folder + "/none.mhk") + " 2>&1");
    EXPECT_EQ(missing.status, 0) << missing.output;
    EXPECT_NE(missing.output.find("cannot read map hacks"), std::string::npos) << missing.output;
}

// Stored checksums of a few views, compared only after the frame is checked to be fully drawn; a
// change here means the pixels changed, which the invariant tests judge.
struct StoredView {
    const char* name;
    GenMap (*make)();
    int32_t x, y, z, angle, horizon;
    uint32_t crc;
};

const StoredView kViews[] = {
    {"box", genmap_boxRoom, 0, 0, -8192, 0, 100, 592432291u},
    {"two rooms", genmap_twoRooms, -1500, 300, -6000, 100, 90, 965962418u},
    {"hole", genmap_sectorWithHole, -1500, -1500, -4000, 256, 110, 305731405u},
    {"windows", [] { return genmap_roomsWithWindows(2, 1); }, 2048, 2048, -8000, 0, 100, 1145587235u},
};

TEST_F(RenderToolTest, StoredFrameChecksums) {
    for (const StoredView& view : kViews) {
        SCOPED_TRACE(view.name);
        load(view.make());
        openFrame(200, 150);
        clearFrame();
        renderview_draw(view.x, view.y, view.z, view.angle << 16, view.horizon << 16, 0);
        int holes = 0;
        for (int i = 0; i < 200 * 150; i++)
            holes += renderview_frame()[i] == SENTINEL;
        ASSERT_EQ(holes, 0);
        const uLong crc = crc32(0, renderview_frame(), 200 * 150);
        EXPECT_EQ(crc, view.crc) << std::hex << crc;
    }
}

} // namespace
