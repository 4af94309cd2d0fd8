// The lit renderer (render mode 4) against the software renderer (mode 0) and Prism (mode 3), every
// frame drawn by the render tool itself on Mesa under Xvfb: generated maps and the level demo views,
// with an identity-shade palette (only geometry and texels can differ), no texture filtering, the ART
// mapping, no map hacks and every sprite hidden. The tool writes each frame as palette colours, so two
// frames agree at a pixel exactly when their palette indices do.
//
// "Away from polygon edges" are the pixels whose 3 x 3 neighbourhood shows one surface only in the
// software renderer's frame of the same map with every wall, floor and ceiling in a flat colour of its
// own.

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_view.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "engine/image/image.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "tests/display/luster_gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kCompareBuild = OSTRAVEL_BINARY_DIR;

// The software renderer draws the storey beyond a room-over-room bunch first and then the near side
// with the bunch's surfaces turned into this tile, which therefore has no pixels: the storey beyond
// shows through it.
constexpr int kHidden = 13;

// The textured tile k (0..62) of the maps, tile 13 stepped over.
int16_t textured(int k) {
    return int16_t(k < kHidden ? k : k + 1);
}

// The flat tiles: tile kFlat + c - 1 is colour c (1..255) all over.
constexpr int kFlat = 256;

struct Pose {
    std::string name;
    int32_t x, y, z;
    int angle;
    int horizon = 100;
};

// Least shares (fractions) a pose must reach; a negative value is not held.
struct Least {
    double software; // mode 4 equals mode 0
    double interior; // the same, away from polygon edges
    double prism;    // mode 4 equals mode 3
    // Away from edges, Luster's share may fall this far below Prism's share against the software
    // renderer.
    double belowPrism = 0.005;
};

struct Shares {
    double software = 0, interior = 0, prism = 0;
    // Prism against the software renderer, for comparison: where both GL renderers differ from the
    // software renderer alike, the difference is the software renderer's.
    double prismSoftware = 0, prismInterior = 0;
};

// The frame the tool wrote, as 0xRRGGBB per pixel; empty when it cannot be read or has another size.
std::vector<uint32_t> readFrame(const std::string& path) {
    const std::vector<uint8_t> data = readFile(path);
    int32_t width = 0, height = 0;
    image_getDimensions(data.data(), int32_t(data.size()), &width, &height);
    if (width != W || height != H) return {};
    std::vector<uint32_t> pixels(size_t(W) * H);
    if (image_decode(data.data(), int32_t(data.size()), reinterpret_cast<uint8_t*>(pixels.data()), W * 4, W,
                     H) != 0)
        return {};
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// 64 textured tiles of 16 x 16 but for the hidden tile (texel (x, y) of tile k is index (k * 37 + x * 7 + y *
// 3) % 254 + 1, every texel its own index) in "tiles000.art", unless the folder has its own, and the flat
// tiles in "tiles001.art".
void writeArt(const std::string& folder, bool textured) {
    if (textured) {
        GenArt art;
        for (int k = 0; k < 64; k++)
            art.tiles.push_back(k == kHidden ? GenTile() : texturedTile(k));
        genart_writeFile(folder + "/tiles000.art", art);
    }
    GenArt flat;
    flat.firstTile = kFlat;
    for (int c = 1; c < 256; c++) {
        GenTile tile;
        tile.width = tile.height = 16;
        tile.pixels.assign(256, uint8_t(c));
        flat.tiles.push_back(tile);
    }
    genart_writeFile(folder + "/tiles001.art", flat);
}

class LusterCompareGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
        renderview_initEngine();
    }

    // The loaded map written as NAME.map with its sprites hidden, and as NAME_surfaces.map with every
    // wall, floor and ceiling in a flat colour of its own (a masked wall keeps its picture, a parallaxed
    // sky its tiles). Neighbouring surfaces get neighbouring numbers, so they differ in colour. The render
    // tool starts its search for the camera's sector from the start sector.
    void writeMaps(const std::string& name, int16_t startSector = 0) {
        for (int i = 0; i < MAXSPRITES; i++)
            sprites[i].cstat |= 0x8000;
        const int32_t start[3] = {0, 0, 0};
        ASSERT_EQ(engineWriteMap((tempDir() + "/" + name + ".map").c_str(), start, 0, startSector), 0);
        int next = 0;
        const auto flat = [&next] { return int16_t(kFlat + next++ % 255); };
        for (int w = 0; w < numwalls; w++) {
            walls[w].picnum = flat();
            if (!(walls[w].cstat & 0x10)) walls[w].overpicnum = walls[w].picnum;
        }
        for (int s = 0; s < numsectors; s++) {
            if (!(sectors[s].ceilingstat & 1)) sectors[s].ceilingpicnum = flat();
            if (!(sectors[s].floorstat & 1)) sectors[s].floorpicnum = flat();
        }
        ASSERT_EQ(engineWriteMap((tempDir() + "/" + name + "_surfaces.map").c_str(), start, 0, startSector),
                  0);
    }

    // A generated map with the textured tiles on its walls, floors and ceilings.
    void writeGenMap(const std::string& name, const GenMap& map, void (*change)() = nullptr,
                     int16_t startSector = 0) {
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = walls[w].overpicnum = textured((w * 2 + 1) % 63);
        for (int s = 0; s < numsectors; s++) {
            sectors[s].ceilingpicnum = textured((s * 6 + 2) % 63);
            sectors[s].floorpicnum = textured((s * 10 + 4) % 63);
        }
        if (change) change();
        writeMaps(name, startSector);
    }

    // The tool's command for one frame of a map in a render mode.
    std::string command(const std::string& map, const Pose& p, int mode, const std::string& out,
                        const std::string& extra = "") {
        std::string c = shellQuote(kCompareBuild + "/app/ostravel-render") + " " +
                        shellQuote(tempDir() + "/" + map + ".map") + " " + shellQuote(tempDir()) + " " +
                        std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + " " +
                        std::to_string(p.angle) + " " + std::to_string(p.horizon) + " " + std::to_string(W) +
                        " " + std::to_string(H) + " " + shellQuote(tempDir() + "/" + out + ".png") +
                        " --aspect=65536,81920 --rendermode=" + std::to_string(mode) + extra;
        // Prism's settings for frames of palette colours, as its own comparison with the software
        // renderer uses them; Luster's ART mapping without filtering; no fog for either.
        if (mode == 3)
            c += " --set='r_texfilter 0' --set='r_nofog 1' --set='r_projectionhack 0'"
                 " --set='r_shadeinterpolate 0' --set='r_yshearing 1' --set='r_useindexedcolortextures 1'";
        if (mode == 4) c += " --set='r_texfilter 0' --set='r_nofog 1' --set='r_pr_artmapping 1'";
        return c + " 2>/dev/null >/dev/null";
    }

    // Runs the commands, three at a time.
    void run(const std::vector<std::string>& commands) {
        std::string lines;
        for (const std::string& c : commands)
            lines += c + "\n";
        ASSERT_EQ(writeFile(tempDir() + "/commands", lines), 0);
        const ToolResult r =
            runTool("xargs -d '\\n' -P3 -n1 sh -c < " + shellQuote(tempDir() + "/commands") + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // The shares of one pose's frames.
    Shares shares(const std::string& name) {
        Shares s;
        const std::string base = tempDir() + "/" + name;
        // LUSTER_COMPARE_DUMP=FOLDER keeps the frames there.
        if (const char* dump = getenv("LUSTER_COMPARE_DUMP"))
            runTool("cp " + shellQuote(base) + "_*.png " + shellQuote(dump));
        const std::vector<uint32_t> software = readFrame(base + "_m0.png");
        const std::vector<uint32_t> prism = readFrame(base + "_m3.png");
        const std::vector<uint32_t> luster = readFrame(base + "_m4.png");
        const std::vector<uint32_t> surfaces = readFrame(base + "_surfaces.png");
        EXPECT_FALSE(software.empty() || prism.empty() || luster.empty() || surfaces.empty()) << name;
        if (software.empty() || prism.empty() || luster.empty() || surfaces.empty()) return s;
        const auto at = [](int row, int col) { return size_t(row) * W + size_t(col); };
        const auto interior = [&](int row, int col) {
            if (row < 1 || col < 1 || row >= H - 1 || col >= W - 1) return false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    if (surfaces[at(row + dy, col + dx)] != surfaces[at(row, col)]) return false;
            return true;
        };
        int same = 0, inside = 0, insideSame = 0, insidePrism = 0, prismSame = 0, prismSoftware = 0;
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const size_t i = at(row, col);
                same += luster[i] == software[i];
                prismSame += luster[i] == prism[i];
                prismSoftware += prism[i] == software[i];
                if (!interior(row, col)) continue;
                inside++;
                insideSame += luster[i] == software[i];
                insidePrism += prism[i] == software[i];
            }
        const double n = double(W) * H;
        s.software = same / n;
        s.prism = prismSame / n;
        s.prismSoftware = prismSoftware / n;
        if (inside) {
            s.interior = double(insideSame) / inside;
            s.prismInterior = double(insidePrism) / inside;
        }
        std::printf(
            "%s: Luster = software %.2f %%, away from edges (%d pixels) %.2f %%; Luster = Prism %.2f %%; "
            "Prism = software %.2f %%, away from edges %.2f %%\n",
            name.c_str(), 100 * s.software, inside, 100 * s.interior, 100 * s.prism, 100 * s.prismSoftware,
            100 * s.prismInterior);
        return s;
    }

    // Every pose of a map (as written by writeMaps) in the three modes, and its flat-colour frame.
    std::vector<Shares> compareAll(const std::vector<std::string>& maps, const std::vector<Pose>& poses) {
        std::vector<std::string> commands;
        for (size_t k = 0; k < poses.size(); k++) {
            for (int mode : {0, 3, 4})
                commands.push_back(
                    command(maps[k], poses[k], mode, poses[k].name + "_m" + std::to_string(mode)));
            commands.push_back(command(maps[k] + "_surfaces", poses[k], 0, poses[k].name + "_surfaces"));
        }
        run(commands);
        std::vector<Shares> out;
        for (const Pose& p : poses)
            out.push_back(shares(p.name));
        return out;
    }

    void check(const std::vector<Pose>& poses, const std::vector<Shares>& got,
               const std::vector<Least>& least) {
        ASSERT_EQ(got.size(), least.size());
        for (size_t k = 0; k < got.size(); k++) {
            SCOPED_TRACE(poses[k].name);
            if (least[k].software >= 0) {
                EXPECT_GE(got[k].software, least[k].software);
            }
            if (least[k].interior >= 0) {
                EXPECT_GE(got[k].interior, least[k].interior);
                // Away from edges Luster is as close to the software renderer as Prism is.
                EXPECT_GE(got[k].interior, got[k].prismInterior - least[k].belowPrism);
            }
            if (least[k].prism >= 0) {
                EXPECT_GE(got[k].prism, least[k].prism);
            }
        }
    }
};

// The centre of sector 0 of the loaded map.
void sectorCentre(int s, int32_t* x, int32_t* y) {
    int64_t sx = 0, sy = 0;
    for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; w++)
        sx += walls[w].x, sy += walls[w].y;
    *x = int32_t(sx / sectors[s].wallnum);
    *y = int32_t(sy / sectors[s].wallnum);
}

// Textured walls, floors and ceilings (every texel its own index) in the generated maps: two rooms,
// rooms with windows (upper and lower wall parts), sloped rooms, a shaft of stacked storeys seen from the
// middle one (the storeys above and below through the room-over-room bunches) and a grid of 1,000
// sectors.
TEST_F(LusterCompareGlTest, GeneratedMapsMatchBothRenderers) {
    writeArt(tempDir(), true);
    writePalette(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    std::vector<Pose> poses;
    std::vector<std::string> maps;
    const auto add = [&](const std::string& name, const GenMap& map, int16_t angle) {
        writeGenMap(name, map);
        int32_t x, y;
        sectorCentre(0, &x, &y);
        poses.push_back({name, x, y, sectors[0].floorz - 6000, angle});
        maps.push_back(name);
    };
    writeGenMap("tworooms", genmap_twoRooms());
    poses.push_back({"tworooms", -1500, 300, -6000, 40});
    maps.push_back("tworooms");
    add("windows", genmap_roomsWithWindows(3, 3), 200);
    add("sloped", genmap_slopedRooms(2, 2), 300);
    // The shaft starts in the top storey's opening (sector 5); the poses lie in the middle storey's opening
    // (sector 3), 1024 above its floor, and in the lowest storey's ring (sector 0) looking into the
    // opening.
    writeGenMap("storeys", genmap_stackedStoreys(3), nullptr, 5);
    poses.push_back({"storeys", 0, -300, -2048 - 1024, 300});
    poses.push_back({"storeys-ring", -1593, -291, -1037, 0});
    maps.push_back("storeys");
    maps.push_back("storeys");
    add("grid", genmap_grid(1000), 200);
    const std::vector<Shares> got = compareAll(maps, poses);
    // Away from polygon edges the frames still differ where a texel boundary falls a pixel apart, and on
    // far walls whose texels are narrower than a pixel: the software renderer steps a wall's texture
    // column exactly only every fourth column and a plane's or slope's texture in runs, where both GL
    // renderers map every pixel exactly. Prism differs from the software renderer there alike (about
    // 98.9 % away from edges with the windows, 97.6 % on the slopes, 98.5 % in the grid), so those three
    // are held below 99 % and to Prism's share.
    check(poses, got,
          {{0.95, 0.99, 0.97},
           {0.95, 0.985, 0.97},
           {0.95, 0.97, 0.97},
           {0.95, 0.99, 0.97},
           {0.95, 0.99, 0.97},
           {0.95, 0.98, 0.97}});
}

// The demo's map and textures from its level views (a raised or lowered view is left out: Luster turns
// the camera where the software renderer and Prism shear the rows, so the frames differ over nearly
// every surface by design).
TEST_F(LusterCompareGlTest, LevelDemoViewsMatchBothRenderers) {
    const std::string demo = kCompareBuild + "/demo";
    const std::vector<uint8_t> art = readFile(demo + "/tiles000.art");
    ASSERT_FALSE(art.empty()) << "the demo data is built with the display tests";
    ASSERT_EQ(writeFile(tempDir() + "/tiles000.art", art), 0);
    writeArt(tempDir(), false);
    writePalette(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    int32_t sx, sy, sz;
    int16_t sa, startSector;
    ASSERT_GE(renderview_loadMap(demo + "/demo.map", &sx, &sy, &sz, &sa, &startSector), 0);
    writeMaps("demo");
    std::vector<Pose> poses;
    std::FILE* views = std::fopen(OSTRAVEL_SOURCE_DIR "/tools/demo/views.txt", "r");
    ASSERT_NE(views, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, views)) {
        char name[64];
        Pose p;
        if (line[0] == '#' ||
            std::sscanf(line, "%63s %d %d %d %d %d", name, &p.x, &p.y, &p.z, &p.angle, &p.horizon) != 6 ||
            p.horizon != 100)
            continue;
        p.name = name;
        poses.push_back(p);
    }
    std::fclose(views);
    // east-room and platform show the parallaxed sky, which Luster draws as a cylinder of panels: the
    // same colours in other places. Their shares against the software renderer are another test's.
    const std::map<std::string, Least> least = {
        // The start pose sits on texel boundaries (x 1024, y 2048, the eyes 928 units up, looking along
        // x): on a few rows of the far floor and down the left edge a texel boundary falls exactly on the
        // pixel's ray, where the software renderer (and Prism after it) takes one texel and Luster's
        // interpolation the other (about 0.6 % of the frame), which keeps this view under 95 % and 97 %.
        // Moved by a few units the floor's rows agree as well as Prism's do.
        {"start", {0.945, 0.945, 0.965, 0.015}},
        {"hall-corner", {0.95, 0.98, 0.97}},
        {"east-room", {-1, -1, -1}},
        {"platform", {-1, -1, -1}},
        {"north-wall", {0.95, 0.99, 0.97}}};
    std::vector<Least> wanted;
    for (const Pose& p : poses) {
        ASSERT_EQ(least.count(p.name), 1u) << p.name;
        wanted.push_back(least.at(p.name));
    }
    check(poses, compareAll(std::vector<std::string>(poses.size(), "demo"), poses), wanted);
}

// A graded palette: index i is level i % 32 of ramp i / 32, its colour red 2 x level, green 8 x ramp
// (6-bit), so that a colour mixed of two levels of a ramp still tells its level, now a fraction; shade
// s darkens level l to l - s (at least 0).
void writeGradedPalette(const std::string& folder) {
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++) {
        palette.rgb[i * 3] = uint8_t(i % 32 * 2);
        palette.rgb[i * 3 + 1] = uint8_t(i / 32 * 8);
        palette.rgb[i * 3 + 2] = 32;
    }
    for (int s = 0; s < 32; s++)
        for (int i = 0; i < 256; i++)
            palette.shades[size_t(s) * 256 + i] = uint8_t(i / 32 * 32 + std::max(0, i % 32 - s));
    genpal_writeFile(folder + "/palette.dat", palette);
}

// With graded shade tables the software renderer shades a surface by its depth d in whole shade rows,
// row = floor(shade + d x v x ((sector visibility + 16) mod 256) / 2^23) with the map's visibility v;
// Luster shades each pixel by its distance e from the eye with the same factor, shade + e x v x ((sector
// visibility + 16) mod 256) / 2^23, and mixes the two rows around that fraction. So the frames are
// compared by shade level: Luster's pixel is of the software renderer's ramp, and its level (a fraction)
// lies within one row of the software renderer's. The render tool keeps the visibility at 0 (no shading
// by distance), so both frames are drawn here, with the visibility the editor's 3D view has.
class LusterGradedGlTest : public LusterGlFixture {
protected:
    LusterGradedGlTest() : LusterGlFixture("luster graded shades test") {}
    // The software renderer's frame as 0xRRGGBB (8-bit components).
    std::vector<uint32_t> softwareColours(const Pose& p) {
        const std::vector<uint8_t> frame = softwareFrame(p.x, p.y, p.z, p.angle, 0, p.horizon, false);
        std::vector<uint32_t> out(size_t(W) * H);
        for (size_t i = 0; i < out.size(); i++)
            out[i] = palette_getColor(frame[i]);
        for (uint32_t& c : out)
            c = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        return out;
    }
    // Luster's frame as 0xRRGGBB; `projection` keeps its projection.
    std::vector<uint32_t> lusterColours(const Pose& p) {
        const std::vector<uint8_t> rgba = lusterRgba(p.x, p.y, p.z, p.angle, 0, p.horizon);
        std::vector<uint32_t> out(size_t(W) * H);
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* c = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                out[size_t(row) * W + col] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            }
        return out;
    }
};

// The level of a colour of the graded palette (8-bit red / 8), a fraction where Luster mixed two rows.
double level(uint32_t colour) {
    return double(colour >> 16 & 0xFF) / 8;
}

// How much farther the eye is from the surface at pixel (col, row) than the depth there: the length of the
// pixel's ray per unit of depth under the projection (1 at the centre, up to 1.4 at the sides of a
// 90-degree view). Luster's distance shade there is that many times the one by depth.
double eyeDistancePerDepth(const float projection[16], int col, int row) {
    const double x = 2.0 * (col + 0.5) / W - 1, y = 2.0 * (H - 1 - row + 0.5) / H - 1;
    const double tx = (x + projection[8]) / projection[0], ty = (y + projection[9]) / projection[5];
    return std::sqrt(1 + tx * tx + ty * ty);
}

// Comparison by shade level (see above). Luster's level l at a pixel is max(0, l0 - r x s): l0 its level
// without shading by distance (the texel's level less the surface's shade, from its frame at visibility
// 0), s the shade by depth and r the eye distance per depth. Brought back to depth it is l0 - (l0 - l)
// / r, or where l is 0, anything from 0 to l0 - l0 / r. `within` is the share of pixels where that lies
// within one row of the software renderer's level, and `darker` the mean of the software renderer's level
// less it where l is not 0: about half a row, since Luster mixes towards the next row by the fraction of
// the shade where the software renderer keeps the whole row. `plainWithin` is the share within one row
// as the frames stand.
struct GradedShares {
    double within = 0, darker = 0, plainWithin = 0;
};
GradedShares gradedShares(const std::vector<uint32_t>& software, const std::vector<uint32_t>& luster,
                          const std::vector<uint32_t>& lusterUnshaded, const float projection[16]) {
    int within = 0, plainWithin = 0, lit = 0;
    double darker = 0;
    for (int row = 0; row < H; row++)
        for (int col = 0; col < W; col++) {
            const size_t i = size_t(row) * W + col;
            // The ramp is the 8-bit green / 32.
            const bool sameRamp = std::lround(double(software[i] >> 8 & 0xFF) / 32) ==
                                  std::lround(double(luster[i] >> 8 & 0xFF) / 32);
            const double s = level(software[i]), l = level(luster[i]), l0 = level(lusterUnshaded[i]);
            const double r = eyeDistancePerDepth(projection, col, row);
            double low = 0, high = l0 - l0 / r;
            if (l > 0) {
                low = high = l0 - (l0 - l) / r;
                darker += s - low;
                lit++;
            }
            within += sameRamp && s >= low - 1.0625 && s <= high + 1.0625;
            plainWithin += sameRamp && std::fabs(l - s) <= 1.0625;
        }
    const double n = double(software.size());
    return {within / n, lit ? darker / lit : 0, plainWithin / n};
}

// Shaded walls, floors and ceilings in sectors of their own visibility, seen across two rooms. Without
// shading by distance (visibility 0) only the surfaces' shades and the rows count, and the frames agree
// within a row. With the editor's visibility 512 the shade by depth reaches 1.5 rows at the near room's
// far side and 10 at the far room's end wall (that room's visibility triples it). Straight ahead Luster is
// then darker by the fraction of its shade (under a row, half a row on average); towards the frame's
// sides, top and bottom its eye distance grows to 1.4, 1.25 and in the corners 1.6 times the depth, and
// it is darker by more than a row on a quarter of the frame (within one row on 75 % as drawn). Brought
// back to depth, Luster is within one row on 99 %.
TEST_F(LusterGradedGlTest, GradedShadesStayWithinOneShadeRow) {
    writeArt(tempDir(), true);
    writeGradedPalette(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
    for (int w = 0; w < numwalls; w++) {
        walls[w].picnum = walls[w].overpicnum = textured((w * 2 + 1) % 63);
        walls[w].shade = int8_t(w % 6);
    }
    for (int s = 0; s < numsectors; s++) {
        sectors[s].ceilingpicnum = textured((s * 6 + 2) % 63);
        sectors[s].floorpicnum = textured((s * 10 + 4) % 63);
    }
    sectors[0].floorshade = 3;
    sectors[1].ceilingshade = 7;
    sectors[1].visibility = 32;
    const Pose pose = {"graded", -1500, 300, -6000, 40};
    std::vector<uint32_t> unshaded; // Luster's frame at visibility 0
    for (int visibility : {0, 512}) {
        SCOPED_TRACE(visibility);
        viewVisibility = visibility;
        const std::vector<uint32_t> software = softwareColours(pose), luster = lusterColours(pose);
        if (visibility == 0) unshaded = luster;
        const GradedShares g = gradedShares(software, luster, unshaded, projection);
        std::printf("graded shades, visibility %d: %.2f %% within one row by depth (%.2f %% as drawn), "
                    "Luster darker by %.2f rows on average\n",
                    visibility, 100 * g.within, 100 * g.plainWithin, g.darker);
        EXPECT_GE(g.within, 0.97);
        if (visibility) {
            EXPECT_GE(g.darker, 0.25);
            EXPECT_LE(g.darker, 0.75);
        } else {
            EXPECT_LE(std::fabs(g.darker), 0.1);
            EXPECT_GE(g.plainWithin, 0.97);
        }
    }
}

// Straight ahead the distance from the eye is the depth, and Luster's shade follows the software
// renderer's within a row from the horizon (whole rows darker) to the camera; towards the side of the
// frame Luster shades darker. The shade grows with the view's visibility as the engine scales it for the
// render mode (32 times the map's with the newest shading); with the map's visibility itself Luster would
// be some 25 times too light, 10 rows at the horizon here.
TEST_F(LusterGradedGlTest, StraightAheadTheShadeFollowsTheDepth) {
    writeArt(tempDir(), true);
    writeGradedPalette(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    // A grid of 8 x 8 rooms of 4096: floors up to 30,000 units ahead.
    ASSERT_GE(testmap_load(genmap_grid(64, 4096, 8), tempDir()), 0);
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = walls[w].overpicnum = kFlat + 30; // level 30 of ramp 0 throughout
    for (int s = 0; s < numsectors; s++)
        sectors[s].ceilingpicnum = sectors[s].floorpicnum = kFlat + 30;
    viewVisibility = 512;
    const Pose pose = {"far", 600, 2048, -6000, 0};
    const std::vector<uint32_t> software = softwareColours(pose), luster = lusterColours(pose);
    const auto at = [](int row, int col) { return size_t(row) * W + size_t(col); };
    // Down the middle column of the floor, from just below the horizon towards the camera.
    double previous = -1;
    for (int row = 122; row < H; row++) {
        SCOPED_TRACE(row);
        const double s = level(software[at(row, W / 2)]), l = level(luster[at(row, W / 2)]);
        EXPECT_GE(s, previous);
        EXPECT_LE(std::fabs(l - s), 1.0625);
        previous = s;
    }
    EXPECT_LE(level(software[at(122, W / 2)]), 20.0); // ten rows and more of shade there
    // At the frame's side the eye is farther from the floor than its depth.
    int darker = 0;
    for (int row = 122; row < H; row++)
        darker += level(luster[at(row, 0)]) < level(software[at(row, 0)]) - 1.0625;
    EXPECT_GE(darker, 10);

    // Without the art map (texture filtering on) the floor is drawn in its texture's colour and blends
    // towards the fog colour (the palette's, black) by distance instead of taking shade rows: clear near
    // the camera, fogged towards the horizon. The fog is meant to stand for the shade by distance: fully
    // fogged after as many shade rows as the palette has (32), so where the software renderer's floor is
    // r rows darker, the share of fog is r / 32 to within three quarters of a row (the software renderer
    // keeps whole rows, the fog starts half a row out).
    r_texfilter = 2;
    r_nofog = 1;
    const std::vector<uint32_t> clear = lusterColours(pose);
    r_nofog = 0;
    const std::vector<uint32_t> fogged = lusterColours(pose);
    for (int row = 122; row < H; row++) {
        SCOPED_TRACE(row);
        const double rows = 31 - level(software[at(row, W / 2)]);
        const double c = level(clear[at(row, W / 2)]), fog = 1 - level(fogged[at(row, W / 2)]) / c;
        ASSERT_EQ(c, 31.0);
        EXPECT_NEAR(fog, rows / 32, 0.75 / 32);
    }
    EXPECT_GE(1 - level(fogged[at(122, W / 2)]) / 31, 0.5); // far: half fog and more
    EXPECT_EQ(level(fogged[at(H - 1, W / 2)]), 31.0);       // near: clear

    // Sectors whose fog palette was made with a coloured fog blend towards that colour by the same
    // shares, once the GL textures are reset (as the 3D mode switch after the definitions does): green
    // and blue, which the black fog only takes away, come in from the fog colour.
    palette_makePalookup(5, nullptr, 200, 40, 10, 1);
    ASSERT_NE(prismCalls.resetTextures, nullptr);
    prismCalls.resetTextures();
    for (int s = 0; s < numsectors; s++)
        sectors[s].fogpal = 5;
    const std::vector<uint32_t> coloured = lusterColours(pose);
    const int fogColour[3] = {200, 40, 10};
    for (int row = 122; row < H; row++) {
        SCOPED_TRACE(row);
        const uint32_t c = clear[at(row, W / 2)], d = coloured[at(row, W / 2)];
        const double fog = 1 - level(fogged[at(row, W / 2)]) / level(c);
        for (int k = 0; k < 3; k++) {
            const int shift = 16 - 8 * k;
            const double from = double(c >> shift & 0xFF);
            EXPECT_NEAR(double(d >> shift & 0xFF), from + fog * (fogColour[k] - from), 3.0)
                << "channel " << k;
        }
    }
    EXPECT_GE(int(coloured[at(122, W / 2)] >> 8 & 0xFF), 20); // far: green from the fog, not black
}

} // namespace
