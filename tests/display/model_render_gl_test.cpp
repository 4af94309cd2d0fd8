// Models through the render tool under Xvfb (Mesa's software driver): a room with an MD3 cube and an MD2
// pyramid standing on two sprites, drawn by Prism (render mode 3) and by the software renderer, which
// draws the sprites' tiles flat. Away from the models' screen boxes the frames agree; inside them the
// models make Prism's frame differ; with r_models 0 Prism draws the flat tiles there as well.

#include "tests/display/display_testutil.h"
#include "tests/display/gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int MODEL_CAM_X = -900, MODEL_CAM_Y = 0, MODEL_CAM_Z = -6000;

// A model's screen box: the projection of a sphere of radius r (map units) around its centre, with the
// camera looking along +x at level horizon, focal length W / 2; a few pixels of margin.
ScreenBox screenBox(double x, double y, double z, double r) {
    const double dx = x - MODEL_CAM_X, dy = y - MODEL_CAM_Y, dz = (z - MODEL_CAM_Z) / 16.0;
    const double f = W / 2.0;
    const double cx = W / 2.0 + dy * f / dx, cy = H / 2.0 + dz * f / dx;
    const double half = r * f / (dx - r) + 4;
    return {int(std::floor(cx - half)), int(std::floor(cy - half)), int(std::ceil(cx + half)),
            int(std::ceil(cy + half))};
}

class ModelRenderGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        dir = tempDir();
        ASSERT_NO_FATAL_FAILURE(writeFlatArt(dir));

        GenMap map = flatBoxRoom();
        GenSprite cube;
        cube.x = 300, cube.y = -350, cube.z = MODEL_CAM_Z, cube.picnum = 100;
        GenSprite pyramid = cube;
        pyramid.y = 400, pyramid.picnum = 101;
        map.sprites = {cube, pyramid};
        ASSERT_EQ(genmap_writeFile(dir + "/room.map", map), 0);

        ASSERT_EQ(genmd3_writeFile(dir + "/cube.md3", genmd3_cube({"idle"})), 0);
        ASSERT_EQ(gen_writeFile(dir + "/pyramid.md2", genmd2_write(genmd2_pyramid({"idle"}))), 0);
        // The skin: a 100 x 50 PNG (a 128 x 64 texture where sizes must be powers of two) of two colours.
        const ToolResult png = runPython(dir, R"(
import sys
from PIL import Image
image = Image.new("RGB", (100, 50))
for y in range(50):
    for x in range(100):
        i = 200 + ((x // 10 + y // 10) & 1)
        image.putpixel((x, y), ((i & 63) * 4, (i >> 6) * 21 * 4, ((i * 5) & 63) * 4))
image.save(sys.argv[1] + "/skin.png")
)",
                                         shellQuote(dir));
        ASSERT_EQ(png.status, 0) << png.output;
        ASSERT_EQ(writeFile(dir + "/models.def",
                            "model \"cube.md3\" { scale 20 skin { pal 0 file \"skin.png\" }\n"
                            "    frame { name \"idle\" tile 100 } }\n"
                            "model \"pyramid.md2\" { scale 5 skin { pal 0 file \"skin.png\" }\n"
                            "    frame { name \"idle\" tile 101 } }\n"),
                  0);
        // The cube: corners at +-10.24 x scale units; the pyramid within 4.9 of its origin's 10.24 x scale.
        boxes = {screenBox(300, -350, MODEL_CAM_Z, 10.24 * 20 * std::sqrt(3.0)),
                 screenBox(300, 400, MODEL_CAM_Z, 10.24 * 5 * 4.9)};
    }
    // Runs the tool; the frame's palette indices.
    std::vector<uint8_t> render(const std::string& name, const std::string& extra) {
        const std::string tool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";
        const std::string out = dir + "/" + name + ".png";
        const std::string command =
            shellQuote(tool) + " --map=" + shellQuote(dir + "/room.map") + " --art=" + shellQuote(dir) +
            " --def=" + shellQuote(dir + "/models.def") + " --x=" + std::to_string(MODEL_CAM_X) +
            " --y=" + std::to_string(MODEL_CAM_Y) + " --z=" + std::to_string(MODEL_CAM_Z) +
            " --ang=0 --horiz=100 --width=320 --height=240 --out=" + shellQuote(out) + extra + " 2>&1";
        const ToolResult result = runTool(command);
        EXPECT_EQ(result.status, 0) << result.output;
        std::vector<uint8_t> frame = readPngPixels(out);
        EXPECT_EQ(frame.size(), size_t(W) * H);
        frame.resize(size_t(W) * H);
        return frame;
    }
    bool inBoxes(int x, int y) const {
        return std::any_of(boxes.begin(), boxes.end(), [&](const ScreenBox& b) { return b.contains(x, y); });
    }
    // Shares of equal pixels outside and inside the boxes, and the count of differing pixels inside.
    struct Shares {
        double outside, inside;
        int differingInside;
    };
    Shares compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
        int outSame = 0, outAll = 0, inSame = 0, inAll = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const bool same = a[size_t(y) * W + x] == b[size_t(y) * W + x];
                if (inBoxes(x, y))
                    inAll++, inSame += same;
                else
                    outAll++, outSame += same;
            }
        return {double(outSame) / std::max(outAll, 1), double(inSame) / std::max(inAll, 1), inAll - inSame};
    }
    std::string dir;
    std::vector<ScreenBox> boxes;
};

const char* const kPrismSettings = " --set='r_texfilter 0' --set='r_nofog 1' --set='r_projectionhack 0'"
                                   " --set='r_shadeinterpolate 0' --set='r_yshearing 1'";

TEST_F(ModelRenderGlTest, ModelsDrawWhereTheirSpritesStand) {
    const std::vector<uint8_t> software = render("m0", "");
    const std::vector<uint8_t> prism = render("m3", std::string(kPrismSettings) + " --rendermode=3");
    const Shares models = compare(software, prism);
    EXPECT_GE(models.outside, 0.97);
    EXPECT_GE(models.differingInside, 400); // the models, not the flat tiles
    // Every corner of the cube, projected here, lies within 2 pixels of the hull of the pixels the models
    // drew (their skin's colours are no palette colour: index 0, which nothing else shows).
    std::vector<std::pair<double, double>> drawn;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (boxes[0].contains(x, y) && prism[size_t(y) * W + x] == 0)
                for (int c = 0; c < 4; c++)
                    drawn.push_back({x + (c & 1), y + (c >> 1)});
    const std::vector<std::pair<double, double>> hull = convexHull(drawn);
    ASSERT_GE(hull.size(), 3u);
    // The vertical scale of the projection, from the software frame: the far wall (x = 1024, 1024 units
    // high) in the middle column.
    int wallRows = 0;
    for (int y = 0; y < H; y++)
        wallRows += software[size_t(y) * W + W / 2] == 71;
    const double focalY = wallRows * (1024.0 - MODEL_CAM_X) / 1024.0;
    EXPECT_NEAR(focalY, W / 2.0 * 0.8, 3.0);
    for (int c = 0; c < 8; c++) {
        const double half = 10.24 * 20;
        const double wx = 300 + (c & 1 ? half : -half), wy = -350 + (c & 2 ? half : -half);
        const double wz = MODEL_CAM_Z + (c & 4 ? half : -half) * 16;
        const double dx = wx - MODEL_CAM_X;
        const double sx = W / 2.0 + (wy - MODEL_CAM_Y) * (W / 2.0) / dx,
                     sy = H / 2.0 + (wz - MODEL_CAM_Z) / 16 * focalY / dx;
        EXPECT_LE(distanceToHull(hull, sx, sy), 2.0) << "corner " << c << " at " << sx << ", " << sy;
    }

    // Immediate mode draws the same picture as the vertex arrays.
    const std::vector<uint8_t> immediate =
        render("m3imm", std::string(kPrismSettings) + " --set='r_vertexarrays 0' --rendermode=3");
    EXPECT_EQ(immediate, prism);

    const std::vector<uint8_t> flat =
        render("m3flat", std::string(kPrismSettings) + " --set='r_models 0' --rendermode=3");
    const Shares tiles = compare(software, flat);
    EXPECT_GE(tiles.outside, 0.97);
    EXPECT_GE(tiles.inside, 0.95);
}

} // namespace
