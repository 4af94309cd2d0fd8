// Prism's solid world in a real GL context (Xvfb, Mesa's software driver) against the software
// renderer: the same map and pose drawn by both, Prism's frame read back and each pixel turned into the
// palette index of its colour, then compared index by index. Textured tiles make every texel its own
// index, so a wrong texture mapping shows as well as a wrong outline.

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
#include "tests/display/prism_gl_fixture.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

GlWindow& sceneGlWindow() {
    static GlWindow instance("prism scene test");
    return instance;
}

// Tile k, 16 x 16 (or 24 x 16 for odd k, a width that is no power of two): texel (x, y) is index (k * 37 + x
// * 7 + y * 3) % 254 + 1.
// With `hiddenTile`, tile 13 has no pixels: both renderers turn a room-over-room bunch's near surfaces
// into it while the storey beyond is drawn, so that storey shows through them.
// `oddHeight` is the height of the odd (24 wide) tiles.
// With `nonSquarePlanes`, tiles 40 and 42 are 32 x 16 and 16 x 64, for floors and ceilings whose panning
// and alignment differ across and along.
void prismSceneWriteArt(const std::string& folder, bool hiddenTile = false, int oddHeight = 16,
                        bool nonSquarePlanes = false) {
    GenArt art;
    for (int k = 0; k < 64; k++)
        art.tiles.push_back(hiddenTile && k == 13 ? GenTile()
                                                  : texturedTile(k, k & 1 ? 24 : 16, k & 1 ? oddHeight : 16));
    if (nonSquarePlanes) {
        art.tiles[40] = texturedTile(40, 32, 16);
        art.tiles[42] = texturedTile(42, 16, 64);
    }
    // Tiles 64..255: one colour each (64 + c is colour c + 1), to tell one surface from another.
    for (int k = 64; k < 256; k++) {
        GenTile tile;
        tile.width = tile.height = 16;
        tile.pixels.assign(256, uint8_t(k - 63));
        art.tiles.push_back(tile);
    }
    genart_writeFile(folder + "/tiles000.art", art);
    writePalette(folder);
}

struct Comparison {
    int same = 0, total = 0, offPalette = 0;
    // Pixels whose 3 x 3 neighbourhood shows one surface only (away from polygon edges).
    int interiorSame = 0, interior = 0;
    double fraction() const { return total ? double(same) / total : 0; }
    double interiorFraction() const { return interior ? double(interiorSame) / interior : 0; }
};

// The software renderer's frame; with `storeys` the storeys beyond room-over-room bunches are drawn
// before the camera's own, as the 3D view draws them.
void softwareFrame(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector, bool storeys) {
    if (storeys)
        renderview_drawView(x, y, z, int32_t(angle) << 16, 100 << 16, sector, nullptr);
    else
        renderview_draw(x, y, z, int32_t(angle) << 16, 100 << 16, sector);
}

// Every wall, ceiling and floor drawn in a colour of its own (tiles 64..255), software renderer.
std::vector<uint8_t> surfaceFrame(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector,
                                  bool storeys) {
    std::vector<int16_t> saved;
    int next = 64;
    for (int w = 0; w < numwalls; w++) {
        saved.push_back(walls[w].picnum), saved.push_back(walls[w].overpicnum);
        walls[w].picnum = walls[w].overpicnum = int16_t(std::min(next++, 255));
    }
    for (int s = 0; s < numsectors; s++) {
        saved.push_back(sectors[s].ceilingpicnum), saved.push_back(sectors[s].floorpicnum);
        sectors[s].ceilingpicnum = int16_t(std::min(next++, 255));
        sectors[s].floorpicnum = int16_t(std::min(next++, 255));
    }
    std::memset(renderview_frame(), 0, size_t(W) * H);
    softwareFrame(x, y, z, angle, sector, storeys);
    std::vector<uint8_t> frame(renderview_frame(), renderview_frame() + size_t(W) * H);
    size_t k = 0;
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = saved[k++], walls[w].overpicnum = saved[k++];
    for (int s = 0; s < numsectors; s++)
        sectors[s].ceilingpicnum = saved[k++], sectors[s].floorpicnum = saved[k++];
    return frame;
}

// Away from polygon edges the frames still differ on texel boundaries: every texel of these tiles differs
// from its neighbours, and the software renderer steps a wall's texture column exactly only every fourth
// column (linear in between) and a plane's texture in runs, so a boundary may land a pixel away. The
// share away from polygon edges is about 99 % (two rooms), 98.3 % (grid).
class PrismSceneGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_TRUE(sceneGlWindow().makeCurrent());
        baselayer_detectGlInfo();
        renderview_initEngine();
        prismSceneWriteArt(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0); // the RGBA colours RGBA textures are made from
        prismIndexedSettings();
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void load(const GenMap& map) {
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        // Walls take the 24-wide tiles; floors and ceilings the 16-wide ones, as the software renderer
        // repeats a plane's tile at the power of two above its width.
        assignTestPictures();
    }
    // Both renderers from one pose; the share of pixels whose palette index agrees.
    // graded: indices of one ramp (32 entries) within one level count as the same.
    // storeys: the storeys beyond room-over-room bunches too (prismSceneWriteArt with the hidden tile).
    Comparison compare(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector, const char* name,
                       bool graded = false, bool storeys = false) {
        Comparison result;
        EXPECT_EQ(renderview_openFrame(W, H), 0);
        std::memset(renderview_frame(), 0, size_t(W) * H);
        softwareFrame(x, y, z, angle, sector, storeys);
        const std::vector<uint8_t> software(renderview_frame(), renderview_frame() + size_t(W) * H);
        const std::vector<uint8_t> surfaces = surfaceFrame(x, y, z, angle, sector, storeys);
        auto interiorPixel = [&surfaces](int row, int col) {
            if (row < 1 || col < 1 || row >= H - 1 || col >= W - 1) return false;
            const uint8_t c = surfaces[size_t(row) * W + col];
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    if (surfaces[size_t(row + dy) * W + col + dx] != c) return false;
            return true;
        };

        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (storeys) yaxPrepareDraw();
        drawrooms(x, y, z, int32_t(angle) << 16, 100 << 16, sector);
        if (storeys) yaxDrawRooms(nullptr, sector, 0, 0);
        const std::vector<uint8_t> rgba = readGlFrame();
        bpp = 8;
        currentRendmode = 0;

        const std::vector<int> indices = paletteIndices(rgba);
        std::vector<uint8_t> diff(size_t(W) * H * 3, 0);
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* p = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                int found = indices[size_t(row) * W + col];
                if (found < 0) {
                    int best = -1, bestDistance = 1 << 30;
                    for (int i = 0; i < 256; i++) {
                        uint8_t c[3];
                        paletteColour(i, c);
                        int distance = 0;
                        for (int k = 0; k < 3; k++) {
                            const int d = int(p[k]) - int(c[k] * 4);
                            distance += d * d;
                        }
                        if (distance < bestDistance) bestDistance = distance, best = i;
                    }
                    if (bestDistance <= 3)
                        found = best;
                    else
                        result.offPalette++;
                }
                result.total++;
                const bool inside = interiorPixel(row, col);
                result.interior += inside;
                const uint8_t want = software[size_t(row) * W + col];
                if (found == want || (graded && found >= 0 && found / 32 == want / 32 &&
                                      std::abs(found % 32 - want % 32) <= 1)) {
                    result.same++;
                    result.interiorSame += inside;
                } else {
                    diff[(size_t(row) * W + col) * 3] = 255;
                    diff[(size_t(row) * W + col) * 3 + 1] = uint8_t(found < 0 ? 255 : 0);
                }
            }
        if (getenv("PRISM_SCENE_DUMP")) {
            dumpGlFrame(std::string("/tmp/prism_scene_gl_") + name + ".ppm", rgba);
            dumpIndexedFrame(std::string("/tmp/prism_scene_sw_") + name + ".ppm", software);
        }
        // The difference image beside the test's log, for a miss to be explained.
        const std::string path = std::string("/tmp/prism_scene_diff_") + name + ".ppm";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6 %d %d 255\n", W, H);
            std::fwrite(diff.data(), 1, diff.size(), f);
            std::fclose(f);
        }
        std::printf("%s: %.2f %% the same (%.2f %% away from polygon edges), %d off the palette\n", name,
                    100 * result.fraction(), 100 * result.interiorFraction(), result.offPalette);
        return result;
    }
};

TEST_F(PrismSceneGlTest, TwoRoomsMatchTheSoftwareRenderer) {
    load(genmap_twoRooms());
    const Comparison c = compare(-1500, 300, -6000, 40, 0, "tworooms");
    EXPECT_GE(c.fraction(), 0.97);
    EXPECT_GE(c.interiorFraction(), 0.98);
}

// A shaft of three stacked storeys seen from the top storey's ring, level, looking across the opening:
// the storeys below show through the opening's floor, drawn in their own passes.
TEST_F(PrismSceneGlTest, StoreysBelowARoomOverRoomFloorMatchTheSoftwareRenderer) {
    prismSceneWriteArt(tempDir(), true);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    load(genmap_stackedStoreys(3));
    for (int w = 0; w < numwalls; w++)
        if (walls[w].picnum == 13) walls[w].picnum = walls[w].overpicnum = 15;
    const Comparison c = compare(813, 1477, -5478, 1641, 4, "storeys", false, true);
    // 99.3 % (99.4 % away from polygon edges); a pass that leaves out the walls seen behind the storey's
    // own falls to about 96 %.
    EXPECT_GE(c.fraction(), 0.98);
    EXPECT_GE(c.interiorFraction(), 0.99);
}

TEST_F(PrismSceneGlTest, AGridMatchesTheSoftwareRenderer) {
    load(genmap_grid(16, 1024));
    for (int s = 0; s < numsectors; s++) {
        sectors[s].floorz = (s % 3) * 1024;
        sectors[s].ceilingz = -16384 - (s % 5) * 2048;
    }
    const Comparison c = compare(512, 512, -4096, 300, 0, "grid");
    EXPECT_GE(c.fraction(), 0.97);
    EXPECT_GE(c.interiorFraction(), 0.98);
}

// render_bench's maps: the 4096-sector grid with stepped floors, and the city of 1024 blocks.
TEST_F(PrismSceneGlTest, TheBenchmarkGridAndCityMatchTheSoftwareRenderer) {
    GenMap grid = genmap_grid(4096, 1024);
    for (size_t s = 0; s < grid.sectors.size(); s++)
        grid.sectors[s].floorz = -int32_t(s % 5) * 512;
    load(grid);
    const Comparison g = compare(20000, 30000, -6144 - 1024, 700, int16_t(29 * 64 + 19), "benchgrid");
    EXPECT_GE(g.fraction(), 0.97);

    GenMap city = genmap_grid(1024, 1024, 32);
    for (int s = 0; s < 1024; s++) {
        const int row = s / 32, column = s % 32;
        city.sectors[s].ceilingz = -32768;
        city.sectors[s].floorz =
            (row % 4 == 0 || column % 4 == 0) ? 0 : -4096 * (1 + (row * 7 + column * 3) % 7);
    }
    load(city);
    // On the street of row 8, looking along it and across the blocks.
    const Comparison c = compare(4 * 1024 + 512, 8 * 1024 + 512, -6144, 100, int16_t(8 * 32 + 4), "city");
    // 96.4 %: the street's tall walls fill much of the view, and their difference image shows whole
    // texel columns one pixel apart (the software renderer's exact wall column every fourth column).
    EXPECT_GE(c.fraction(), 0.96);
}

TEST_F(PrismSceneGlTest, ASlopedRoomMatchesTheSoftwareRenderer) {
    load(genmap_boxRoom());
    sectors[0].floorstat |= 2;
    sectors[0].floorheinum = 2048;
    sectors[0].ceilingstat |= 2;
    sectors[0].ceilingheinum = -1024;
    const Comparison c = compare(-500, 0, -8000, 0, 0, "sloped");
    // The outlines agree; on the sloped planes texel boundaries differ by up to a pixel (the software
    // renderer steps a slope's texture coordinates in runs rather than per pixel), which with a texture
    // whose every texel differs from its neighbours leaves about 86 % of the pixels the same.
    EXPECT_GE(c.fraction(), 0.85);
}

// Two rooms with a step up and a lower ceiling behind the opening (so walls have upper and lower
// parts), drawn with wall panning on tiles whose height is a power of two, swapped bottoms, wall flips
// and floors and ceilings aligned to their first wall, flipped and swapped.
TEST_F(PrismSceneGlTest, PanningFlipsAndAlignmentsMatchTheSoftwareRenderer) {
    const struct {
        const char* name;
        uint16_t wallCstat, backWallCstat; // the second for the walls of the room behind only
        uint8_t ypanning, xpanning;
        uint16_t planeStat;
    } cases[] = {
        {"ypan", 0, 0, 37, 0, 0},
        {"xpan", 0, 0, 0, 5, 0},
        {"swapped", 0x2, 0, 21, 3, 0},
        {"swappedflips", 0x2 | 0x8, 0x100, 21, 3, 0},
        {"wallflips", 0x8 | 0x100, 0, 9, 0, 0},
        {"relative", 0, 0, 0, 0, 0x40},
        {"relativeswap", 0, 0, 0, 0, 0x40 | 0x4},
        {"relativeflips", 0, 0, 0, 0, 0x40 | 0x10 | 0x20},
        {"relativeall", 0, 0, 0, 0, 0x40 | 0x4 | 0x10},
        {"flips", 0, 0, 0, 0, 0x4 | 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(genmap_twoRooms());
        sectors[1].floorz = -3072;
        sectors[1].ceilingz = -12288;
        for (int w = 0; w < numwalls; w++) {
            walls[w].picnum = int16_t(10 + w);
            walls[w].cstat = uint16_t(c.wallCstat | (w >= sectors[1].wallptr ? c.backWallCstat : 0));
            walls[w].ypanning = uint8_t(c.ypanning * (w + 1));
            walls[w].xpanning = uint8_t(c.xpanning * (w + 1));
        }
        for (int s = 0; s < numsectors; s++) {
            sectors[s].floorstat = c.planeStat;
            sectors[s].ceilingstat = c.planeStat;
            sectors[s].floorxpanning = 7;
            sectors[s].ceilingypanning = 11;
        }
        const Comparison result = compare(-1500, 300, -6000, 40, 0, c.name);
        // About 99 % agree; a panning a 256th of the tile off leaves 98.3 %.
        EXPECT_GE(result.fraction(), 0.985);
        EXPECT_GE(result.interiorFraction(), 0.988);
    }
}

// Floors and ceilings of tiles wider than high and higher than wide, panned both ways, in the view's
// alignment and in their first wall's, swapped, at double size and sloped: the panning of each axis
// follows the tile's own size along that axis, and a sloped plane aligned to its wall keeps its texels
// on the slope. Flat planes agree about 99 %; sloped ones 70 to 74 % (the software renderer steps a
// slope's texture in runs, and these slopes reach far into the distance, where texels are a pixel wide).
TEST_F(PrismSceneGlTest, PlanesOfNonSquareTilesMatchTheSoftwareRenderer) {
    prismSceneWriteArt(tempDir(), false, 16, true);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    const struct {
        const char* name;
        uint16_t planeStat;
        int16_t heinum;
        double least;
    } cases[] = {
        {"view", 0, 0, 0.985},
        {"relative", 0x40, 0, 0.985},
        {"relativeswapflip", 0x40 | 0x4 | 0x10, 0, 0.985},
        {"double", 0x8 | 0x20, 0, 0.985},
        {"sloped", 0x2, 1536, 0.67},
        {"slopedrelative", 0x2 | 0x40, 1536, 0.67},
        {"slopedrelativeswap", 0x2 | 0x40 | 0x4, -1024, 0.70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(genmap_twoRooms());
        sectors[1].floorz = -3072;
        sectors[1].ceilingz = -12288;
        for (int s = 0; s < numsectors; s++) {
            sectors[s].floorpicnum = 40;
            sectors[s].ceilingpicnum = 42;
            sectors[s].floorstat = sectors[s].ceilingstat = c.planeStat;
            sectors[s].floorheinum = sectors[s].ceilingheinum = c.heinum;
            sectors[s].floorxpanning = 37;
            sectors[s].floorypanning = 90;
            sectors[s].ceilingxpanning = 200;
            sectors[s].ceilingypanning = 21;
        }
        const Comparison result = compare(-1500, 300, -6000, 40, 0, c.name);
        EXPECT_GE(result.fraction(), c.least);
    }
}

// Wall tiles 24 texels high, a height no power of two, emulated in the shader (r_npotwallmode 2 without
// replacement textures): the same rows as the software renderer, which repeats such a tile every 32 rows
// (the power of two above), with the walls' vertical panning and their bottom alignment.
TEST_F(PrismSceneGlTest, WallTilesOfAHeightNoPowerOfTwoMatchTheSoftwareRenderer) {
    prismSceneWriteArt(tempDir(), false, 24);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    // The emulation needs textures of any size; a driver without them draws such walls at the power of
    // two's height, as r_npotwallmode 0 does.
    if (!(glInfo.features & GLFEATURE_NPOT)) GTEST_SKIP() << "no non-power-of-two textures";
    const int32_t savedHightile = r_hightile, savedMode = r_npotwallmode;
    r_hightile = 0;
    r_npotwallmode = 2;
    for (const uint16_t cstat : {0, 4}) {
        SCOPED_TRACE(cstat);
        load(genmap_twoRooms());
        sectors[1].floorz = -3072;
        sectors[1].ceilingz = -12288;
        for (int w = 0; w < numwalls; w++) {
            walls[w].cstat = cstat;
            walls[w].ypanning = uint8_t(29 * w);
        }
        // 98.7 %; drawn at the power of two's height (as without emulation) about 64 %.
        const Comparison result = compare(-1500, 300, -6000, 40, 0, "npotwalls");
        EXPECT_GE(result.fraction(), 0.97);
        EXPECT_GE(result.interiorFraction(), 0.98);
    }
    r_hightile = savedHightile;
    r_npotwallmode = savedMode;
}

TEST_F(PrismSceneGlTest, WallsNearTheMapsEdgeMatchTheSoftwareRenderer) {
    GenMap map = genmap_twoRooms();
    for (auto& w : map.walls) {
        w.x += 131072 - 2500;
        w.y -= 131072 - 1500;
    }
    load(map);
    const Comparison c = compare(131072 - 2500 - 1500, -(131072 - 1500) + 300, -6000, 40, 0, "edge");
    EXPECT_GE(c.fraction(), 0.97);
    EXPECT_GE(c.interiorFraction(), 0.98);
}

// Looking from the second room back through the opening into the first, sector 0: its lower ceiling
// and raised floor make steps on the opening (sector 0 is a neighbour like any other).
TEST_F(PrismSceneGlTest, StepsIntoTheFirstSectorMatchTheSoftwareRenderer) {
    load(genmap_twoRooms());
    sectors[0].ceilingz = -12288;
    sectors[0].floorz = -3072;
    const Comparison c = compare(1500, -300, -6000, 1024 + 40, 1, "stepsintofirst");
    EXPECT_GE(c.fraction(), 0.97);
    EXPECT_GE(c.interiorFraction(), 0.98);
}

// Graded shade tables (shade s darkens level l of a ramp of 32 to l - s) and shaded surfaces seen with
// the map's visibility: every pixel within one shade row of the software renderer's.
TEST_F(PrismSceneGlTest, GradedShadesStayWithinOneShadeRow) {
    GenPalette palette = genpal_identityShades(32);
    for (int i = 0; i < 256; i++)
        paletteColour(i, &palette.rgb[i * 3]);
    for (int s = 0; s < 32; s++)
        for (int i = 0; i < 256; i++)
            palette.shades[size_t(s) * 256 + i] = uint8_t((i / 32) * 32 + std::max(0, i % 32 - s));
    genpal_writeFile(tempDir() + "/palette.dat", palette);
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    load(genmap_twoRooms());
    for (int w = 0; w < numwalls; w++)
        walls[w].shade = int8_t(w % 6);
    sectors[0].floorshade = 3;
    sectors[1].ceilingshade = 7;
    viewVisibility = 512;
    const Comparison c = compare(-1500, 300, -6000, 40, 0, "shades", true);
    EXPECT_GE(c.fraction(), 0.97);
}

// The render tool in both modes on the same map: Prism's frame, read back and turned into palette
// indices by the tool, against the software renderer's.
TEST_F(PrismSceneGlTest, TheRenderToolDrawsBothModes) {
    GenMap map = genmap_twoRooms();
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].picnum = int16_t((w * 2 + 1) % 64);
    for (size_t s = 0; s < map.sectors.size(); s++) {
        map.sectors[s].ceilingpicnum = int16_t((s * 6 + 2) % 64);
        map.sectors[s].floorpicnum = int16_t((s * 10 + 4) % 64);
    }
    const std::string mapPath = tempDir() + "/two.map";
    ASSERT_EQ(genmap_writeFile(mapPath, map), 0);
    const std::string tool = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render";
    const std::string pose = " --map=" + shellQuote(mapPath) + " --art=" + shellQuote(tempDir()) +
                             " --x=-1500 --y=300 --z=-6000 --ang=40 --horiz=100 --width=320 --height=240";
    const std::string settings = " --set='r_texfilter 0' --set='r_nofog 1' --set='r_projectionhack 0'"
                                 " --set='r_shadeinterpolate 0' --set='r_yshearing 1'";
    ASSERT_EQ(
        runTool(shellQuote(tool) + pose + " --out=" + shellQuote(tempDir() + "/m0.png") + " 2>&1").status, 0);
    const ToolResult gl = runTool(shellQuote(tool) + pose + settings +
                                  " --rendermode=3 --out=" + shellQuote(tempDir() + "/m3.png") + " 2>&1");
    ASSERT_EQ(gl.status, 0) << gl.output;
    EXPECT_NE(gl.output.find("0 pixels of no palette colour"), std::string::npos) << gl.output;
    const ToolResult same = runPython(tempDir(), R"(
import sys
from PIL import Image
a = list(Image.open(sys.argv[1] + "/m0.png").getdata())
b = list(Image.open(sys.argv[1] + "/m3.png").getdata())
print(sum(1 for x, y in zip(a, b) if x == y) * 1000 // len(a))
)",
                                      shellQuote(tempDir()));
    ASSERT_EQ(same.status, 0) << same.output;
    EXPECT_GE(std::stoi(same.output), 970);
}

} // namespace
