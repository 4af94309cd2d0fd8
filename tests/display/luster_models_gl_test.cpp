// Models and voxels through the render tool under Xvfb (Mesa's software driver), in the three render
// modes: a box room with an MD3 cube on one sprite and a KVX box on another, from one DEF file. The lit
// renderer (mode 4) draws the model as Prism (mode 3) does and, having no voxel path, the voxel sprite's
// tile flat as the software renderer (mode 0) does with r_voxels 0. A map-hack light beside the model
// lights its near side in mode 4 and changes nothing in the other modes.

#include "tests/display/display_testutil.h"
#include "tests/display/gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"
#include "engine/video/pngwriter.h"
#include "tools/gen/gen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int CAM_X = -900, CAM_Y = 0, CAM_Z = -6000;
// The model sprite floats at eye height; the voxel sprite stands on the floor.
constexpr int MODEL_X = 300, MODEL_Y = -350, MODEL_Z = CAM_Z;
constexpr int VOXEL_X = 300, VOXEL_Y = 400, VOXEL_Z = 0;
constexpr int MODEL_TILE = 100, VOXEL_TILE = 101;
// The model: the generated cube, stretched on its left (+y) side to 2 file units, so that a mirrored
// model shows. With the DEF scale 20 a file unit (64 in the file) becomes 10.24 x 20 map units.
constexpr double CUBE_HALF = 10.24 * 20;

// Every frame in the editor's 4:3 aspect, which the lit renderer's projection assumes.
const char* const kAspect = " --aspect=65536,81920";
const char* const kPrism =
    " --rendermode=3 --set='r_texfilter 0' --set='r_nofog 1' --set='r_projectionhack 0'"
    " --set='r_shadeinterpolate 0' --set='r_yshearing 1'"
    " --set='r_useindexedcolortextures 1'";
// Anisotropy 1 as Prism's indexed drawing has it: Mesa's software driver filters anisotropically even
// with GL_NEAREST, which averages a skin seen at a slant (the model's, whose near face has one u).
const char* const kLuster =
    " --rendermode=4 --set='r_texfilter 0' --set='r_pr_artmapping 1' --set='r_nofog 1'"
    " --set='r_anisotropy 1'";

// Where a map point lands on the screen: the camera looks along +x at level horizon; the editor's aspect
// for a 4:3 frame makes pixels square, with focal length W / 2.
double screenX(double x, double y) {
    return W / 2.0 + (y - CAM_Y) * (W / 2.0) / (x - CAM_X);
}
double screenY(double x, double z) {
    return H / 2.0 + (z - CAM_Z) / 16.0 * (W / 2.0) / (x - CAM_X);
}

// A sphere's screen box, with a few pixels of margin.
ScreenBox sphereBox(double x, double y, double z, double r) {
    const double cx = screenX(x, y), cy = screenY(x, z);
    const double half = r * (W / 2.0) / (x - CAM_X - r) + 4;
    return {int(std::floor(cx - half)), int(std::floor(cy - half)), int(std::ceil(cx + half)),
            int(std::ceil(cy + half))};
}

// The skin's two colours: no palette colour has a green of 128 (palette greens are multiples of 21 in
// six bits), so the model's pixels read back as index 0, which nothing else in these frames shows.
constexpr uint8_t kSkin[2][3] = {{200, 128, 40}, {40, 128, 200}};

class LusterModelsGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        dir = tempDir();
        ASSERT_NO_FATAL_FAILURE(writeFlatArt(dir));

        GenMap map = flatBoxRoom();
        genmap_addSprite(map, 0, MODEL_X, MODEL_Y, MODEL_Z, MODEL_TILE);
        genmap_addSprite(map, 0, VOXEL_X, VOXEL_Y, VOXEL_Z, VOXEL_TILE);
        ASSERT_EQ(genmap_writeFile(dir + "/room.map", map), 0);

        // The cube with its corners' outward normals (the lit renderer lights by them): longitude lo and
        // latitude la in 255ths of a turn decode to (cos la sin lo, sin la sin lo, cos lo).
        GenMd3 cube = genmd3_cube({"idle"});
        for (GenMd3Vertex& v : cube.surfaces[0].vertices) {
            if (v.y > 0) v.y = 128;
            const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
            const double lo = std::acos(v.z / length), la = std::atan2(double(v.y), double(v.x));
            const auto toByte = [](double angle) {
                return uint8_t(std::lround((angle < 0 ? angle + 2 * M_PI : angle) * 255 / (2 * M_PI)) % 255);
            };
            v.longitude = toByte(lo);
            v.latitude = toByte(la);
        }
        ASSERT_EQ(genmd3_writeFile(dir + "/cube.md3", cube), 0);
        // A 64 x 32 skin of 8 x 8 checks.
        std::vector<uint8_t> skin(64 * 32 * 3);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 64; x++)
                for (int c = 0; c < 3; c++)
                    skin[size_t(y * 64 + x) * 3 + size_t(c)] = kSkin[(x / 8 + y / 8) & 1][c];
        FILE* png = std::fopen((dir + "/skin.png").c_str(), "wb");
        ASSERT_NE(png, nullptr);
        ASSERT_EQ(pngwriter_write(png, 64, 32, PNG_COLOUR_RGB, skin.data()), 0);
        ASSERT_EQ(std::fclose(png), 0);

        // A box of 10 x 14 x 20 voxels whose z pivot is its bottom, so that it stands on the floor in the
        // software renderer.
        GenKvx kvx;
        kvx.levels.push_back(genkvx_box(10, 14, 20, {40, 80, 120, 160, 200}));
        kvx.levels[0].zpivot = 20 << 8;
        for (int i = 0; i < 256; i++)
            paletteColour(i, &kvx.palette[i * 3]);
        ASSERT_EQ(genkvx_writeFile(dir + "/box.kvx", kvx), 0);

        ASSERT_EQ(
            writeFile(dir + "/scene.def", "model \"cube.md3\" { scale 20 skin { pal 0 file \"skin.png\" }\n"
                                          "    frame { name \"idle\" tile " +
                                              std::to_string(MODEL_TILE) +
                                              " } }\n"
                                              "voxel \"box.kvx\" { tile " +
                                              std::to_string(VOXEL_TILE) + " }\n"),
            0);

        // The model spans -1..1 file units forward (map +x) and up (map -z) and -1..2 to its left (map -y):
        // its corners lie within sqrt(1 + 1.5^2 + 1) units of its centre, half a unit to its left; the flat
        // tile (256 units square, on the sprite's z) within that too.
        modelBox = sphereBox(MODEL_X, MODEL_Y - CUBE_HALF / 2, MODEL_Z, CUBE_HALF * std::sqrt(4.25));
        // The voxel box (160 x 224 x 320 units) stands on the floor in mode 0 and half its height higher
        // in mode 3; the flat tile (256 units square) stands on the floor. A sphere around all three.
        voxelBox = sphereBox(VOXEL_X, VOXEL_Y, VOXEL_Z - 240 * 16, 330);
    }

    // Runs the tool into name.png; the frame's palette indices (or RGB bytes with `rgb`).
    std::vector<uint8_t> render(const std::string& name, const std::string& extra, bool rgb = false) {
        const std::string tool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";
        const std::string out = dir + "/" + name + ".png";
        const std::string command = shellQuote(tool) + " --map=" + shellQuote(dir + "/room.map") +
                                    " --art=" + shellQuote(dir) + " --def=" + shellQuote(dir + "/scene.def") +
                                    " --x=" + std::to_string(CAM_X) + " --y=" + std::to_string(CAM_Y) +
                                    " --z=" + std::to_string(CAM_Z) +
                                    " --ang=0 --horiz=100 --width=320 --height=240" + kAspect +
                                    (rgb ? " --rgb" : "") + " --out=" + shellQuote(out) + extra + " 2>&1";
        const ToolResult result = runTool(command);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output.find("cannot read"), std::string::npos) << result.output;
        std::vector<uint8_t> frame = readPngPixels(out, rgb);
        const size_t size = size_t(W) * H * (rgb ? 3 : 1);
        EXPECT_EQ(frame.size(), size) << name;
        frame.resize(size);
        // LUSTER_MODELS_DUMP=1 keeps the frames (and the scene's files) in /tmp/luster_models.
        if (getenv("LUSTER_MODELS_DUMP"))
            runTool("mkdir -p /tmp/luster_models && cp " + shellQuote(dir) + "/* /tmp/luster_models/");
        return frame;
    }

    // The share of equal pixels among those `where` selects.
    template <typename Where>
    static double sameShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Where where) {
        int same = 0, all = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (where(x, y)) all++, same += a[size_t(y) * W + x] == b[size_t(y) * W + x];
        return double(same) / std::max(all, 1);
    }

    // The number of differing pixels among those `where` selects.
    template <typename Where>
    static int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Where where) {
        int count = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                count += where(x, y) && a[size_t(y) * W + x] != b[size_t(y) * W + x];
        return count;
    }

    std::string dir;
    ScreenBox modelBox{}, voxelBox{};
};

// The pixels of the model in a frame: index 0 inside its box.
std::vector<std::pair<int, int>> modelPixels(const std::vector<uint8_t>& frame, const ScreenBox& box) {
    std::vector<std::pair<int, int>> pixels;
    for (int y = std::max(box.y1, 0); y <= std::min(box.y2, H - 1); y++)
        for (int x = std::max(box.x1, 0); x <= std::min(box.x2, W - 1); x++)
            if (frame[size_t(y) * W + x] == 0) pixels.push_back({x, y});
    return pixels;
}

// The largest distance from a pixel of `a` to the nearest pixel of `b` (in pixels).
double farthestFrom(const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b) {
    double worst = 0;
    for (const auto& p : a) {
        double best = 1e30;
        for (const auto& q : b)
            best = std::min(best, std::hypot(double(p.first - q.first), double(p.second - q.second)));
        worst = std::max(worst, best);
    }
    return worst;
}

TEST_F(LusterModelsGlTest, ModelsAsPrismVoxelsFlatAsTheSoftwareRendererWithoutVoxels) {
    const std::vector<uint8_t> soft = render("m0", " --set='r_voxels 1'");
    const std::vector<uint8_t> softFlat = render("m0flat", " --set='r_voxels 0'");
    const std::vector<uint8_t> prism = render("m3", std::string(kPrism) + " --set='r_voxels 1'");
    const std::vector<uint8_t> luster = render("m4", std::string(kLuster) + " --set='r_voxels 1'");

    const auto outside = [&](int x, int y) { return !modelBox.contains(x, y) && !voxelBox.contains(x, y); };
    EXPECT_GE(sameShare(luster, soft, outside), 0.95);

    // The model: the same silhouette in modes 3 and 4, within 2 pixels both ways and of the same size.
    const std::vector<std::pair<int, int>> model3 = modelPixels(prism, modelBox);
    const std::vector<std::pair<int, int>> model4 = modelPixels(luster, modelBox);
    ASSERT_GT(model3.size(), 400u);
    ASSERT_GT(model4.size(), 400u);
    EXPECT_LE(farthestFrom(model4, model3), 2.0);
    EXPECT_LE(farthestFrom(model3, model4), 2.0);
    const auto extent = [](const std::vector<std::pair<int, int>>& p) {
        ScreenBox b{W, H, -1, -1};
        for (const auto& [x, y] : p)
            b = {std::min(b.x1, x), std::min(b.y1, y), std::max(b.x2, x), std::max(b.y2, y)};
        return b;
    };
    const ScreenBox e3 = extent(model3), e4 = extent(model4);
    EXPECT_NEAR(e4.x2 - e4.x1, e3.x2 - e3.x1, 2);
    EXPECT_NEAR(e4.y2 - e4.y1, e3.y2 - e3.y1, 2);
    // Where the projection puts it: the near face (x = MODEL_X - CUBE_HALF) is the leftmost, topmost and
    // bottommost part; on the right, the whole model lying left of the view's centre, the far face's
    // right edge (y = MODEL_Y + CUBE_HALF) reaches further. Its left side (2 units wide) on the left.
    const double nearX = MODEL_X - CUBE_HALF, farX = MODEL_X + CUBE_HALF;
    const ScreenBox expected = {int(std::floor(screenX(nearX, MODEL_Y - 2 * CUBE_HALF))),
                                int(std::floor(screenY(nearX, MODEL_Z - CUBE_HALF * 16))),
                                int(std::floor(screenX(farX, MODEL_Y + CUBE_HALF))),
                                int(std::floor(screenY(nearX, MODEL_Z + CUBE_HALF * 16)))};
    for (const ScreenBox& e : {e3, e4}) {
        EXPECT_NEAR(e.x1, expected.x1, 2);
        EXPECT_NEAR(e.y1, expected.y1, 2);
        EXPECT_NEAR(e.x2, expected.x2, 2);
        EXPECT_NEAR(e.y2, expected.y2, 2);
    }
    // Mode 0 draws the sprite's flat tile there instead.
    EXPECT_TRUE(modelPixels(soft, modelBox).empty());
    EXPECT_LE(sameShare(luster, soft, [&](int x, int y) { return modelBox.contains(x, y); }), 0.8);

    // The voxel: no voxel path in the lit renderer, so its tile is drawn flat, as the software renderer
    // draws it with r_voxels 0, and unlike the software renderer's voxel and Prism's mesh.
    const auto inVoxel = [&](int x, int y) { return voxelBox.contains(x, y); };
    EXPECT_GE(sameShare(luster, softFlat, inVoxel), 0.95);
    EXPECT_GE(differing(luster, soft, inVoxel), 300);
    EXPECT_GE(differing(luster, prism, inVoxel), 300);

    // Both show the model's outer faces: where both draw it, the skin's colours agree.
    const std::vector<uint8_t> prismRgb = render("m3rgb", kPrism, true);
    const std::vector<uint8_t> lusterRgb = render("m4rgb", kLuster, true);
    int both = 0, alike = 0;
    for (size_t i = 0; i < size_t(W) * H; i++) {
        const uint8_t *a = &prismRgb[i * 3], *b = &lusterRgb[i * 3];
        if (std::abs(a[1] - kSkin[0][1]) > 12 || std::abs(b[1] - kSkin[0][1]) > 12) continue;
        both++;
        alike += std::abs(a[0] - b[0]) <= 12 && std::abs(a[2] - b[2]) <= 12;
    }
    EXPECT_GT(both, 400);
    EXPECT_GE(double(alike) / std::max(both, 1), 0.9);
    if (getenv("LUSTER_MODELS_DUMP")) std::printf("colours alike %d of %d\n", alike, both);
    if (getenv("LUSTER_MODELS_DUMP"))
        std::printf("outside %.4f silhouettes %.2f %.2f boxes %dx%d %dx%d model %zu %zu voxel flat %.4f "
                    "differing %d %d\n",
                    sameShare(luster, soft, outside), farthestFrom(model4, model3),
                    farthestFrom(model3, model4), e3.x2 - e3.x1 + 1, e3.y2 - e3.y1 + 1, e4.x2 - e4.x1 + 1,
                    e4.y2 - e4.y1 + 1, model3.size(), model4.size(), sameShare(luster, softFlat, inVoxel),
                    differing(luster, soft, inVoxel), differing(luster, prism, inVoxel));
}

// The map-hack light (line: sector x y z range r g b radius faderadius angle horiz minshade maxshade
// priority tile) hangs at the model's mid-height, 45 units in front of its near face (x = 95) and 40
// units left of that face's left edge (y = -760): 60 units from the left edge and 656 from the right one
// (y = -145), beyond its range of 512. The lit renderer brightens the model's left side and leaves its
// right side, while the other renderers draw no dynamic lights and do not change.
TEST_F(LusterModelsGlTest, AMapHackLightBesideTheModelLightsItsNearSideInModeFourOnly) {
    ASSERT_EQ(writeFile(dir + "/light.mhk",
                        "light 0 50 -800 " + std::to_string(CAM_Z) + " 512 255 255 255 0 0 0 100 0 0 0 0\n"),
              0);
    const std::string light = " --mhk=" + shellQuote(dir + "/light.mhk");
    EXPECT_EQ(render("m0lit", light), render("m0", ""));
    EXPECT_EQ(render("m3lit", std::string(kPrism) + light), render("m3", kPrism));

    const std::vector<uint8_t> dark = render("m4", kLuster, true);
    const std::vector<uint8_t> lit = render("m4lit", std::string(kLuster) + light, true);
    // The model's pixels, unlit: a green near the skin's 128, which no palette colour has.
    std::vector<std::pair<int, int>> model;
    for (int y = std::max(modelBox.y1, 0); y <= std::min(modelBox.y2, H - 1); y++)
        for (int x = std::max(modelBox.x1, 0); x <= std::min(modelBox.x2, W - 1); x++)
            if (std::abs(dark[(size_t(y) * W + x) * 3 + 1] - kSkin[0][1]) <= 12) model.push_back({x, y});
    ASSERT_GT(model.size(), 400u);
    int left = W, right = -1;
    for (const auto& p : model)
        left = std::min(left, p.first), right = std::max(right, p.first);
    // Mean brightness and gain over the model's left and right thirds.
    double sum[2] = {}, gain[2] = {};
    int count[2] = {};
    for (const auto& [x, y] : model) {
        const int side = x < left + (right - left) / 3 ? 0 : x > right - (right - left) / 3 ? 1 : -1;
        if (side < 0) continue;
        const size_t at = (size_t(y) * W + x) * 3;
        const int l = lit[at] + lit[at + 1] + lit[at + 2], d = dark[at] + dark[at + 1] + dark[at + 2];
        sum[side] += l, gain[side] += l - d, count[side]++;
    }
    ASSERT_GT(count[0], 50);
    ASSERT_GT(count[1], 50);
    for (int side = 0; side < 2; side++)
        sum[side] /= count[side], gain[side] /= count[side];
    EXPECT_GT(gain[0], 0);
    if (getenv("LUSTER_MODELS_DUMP"))
        std::printf("gain %.1f %.1f brightness %.1f %.1f\n", gain[0], gain[1], sum[0], sum[1]);
    EXPECT_GT(gain[0], gain[1] + 30);
    EXPECT_GT(sum[0], sum[1] + 30);
}

} // namespace
