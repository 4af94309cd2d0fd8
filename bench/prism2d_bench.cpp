// Prism's 2D drawing and room-over-room storeys against the software renderer, in a real GL context (run
// under an X server, e.g. xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/prism2d_bench). Medians of
// 3 runs, with ratios Prism / software:
// - a frame of 16 stacked storeys (the shaft of genmap_stackedStoreys) seen from the lowest one;
// - 10^4 screen tiles (16 x 16, turned and scaled); 10^4 characters of text in the 8x8 font;
// - a 1,000-point polygon fill (one star-shaped loop).
// Unfriendly: 4 loops of 256 points each (the sweep's crossing splits); 10^4 screen tiles each with a 1x1
// clip rectangle; a shaft of 128 storeys (127 bunches, the most one map generator call gives).

#define GL_GLEXT_PROTOTYPES 1
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/draw2d/polyfill.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/draw2d/text.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_fill.h"
#include "engine/prism/prism_install.h"
#include "engine/prism/prism_rotatesprite.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_text.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_view.h"
#include "engine/view3d/loops.h"
#include "engine/view3d/classic_floorsprite.h"
#include "engine/files/vfs.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapdata.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include "bench/bench_common.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Runs the same drawing calls through a shared body for both renderers, with a flag that picks
// prism() or software() before the timed loop. setUpOnce comes first in each body, because the
// window, GL context, generated art and palette it makes are used by all that follows. The choice
// of renderer lives in engine globals, so each body ends with software() to leave the next
// benchmark a known state. main prints the ratios once the runs are over.
constexpr int W = 640, H = 480;
constexpr int kTiles = 10000, kCharacters = 10000;

// Empty until setUpOnce has made the directory; loadShaft writes its map there.
std::string folder;

// The result is kept in statics. An early return leaves ok false, so after one failure later
// benchmarks skip at once and do not try again.
bool setUpOnce() {
    static bool tried = false, ok = false;
    if (tried) return ok;
    tried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window =
        SDL_CreateWindow("prism 2d bench", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) return false;
    // GL functions and driver details can be queried only while a context is current, so these two
    // calls follow its creation.
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/prism2d-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    folder = pattern;
    renderview_initEngine();
    GenArt art;
    for (int k = 0; k < 64; k++) {
        GenTile tile;
        tile.width = 16;
        // Tile 13 has height 0 and so no pixels; loadShaft keeps it off the walls.
        tile.height = int16_t(k == 13 ? 0 : 16);
        tile.pixels.resize(size_t(tile.width) * tile.height);
        // Values stay within 1 to 254, so indices 0 and 255 do not occur. For tile 5, pixel 100:
        // (185 + 700) % 254 + 1 = 124.
        for (size_t i = 0; i < tile.pixels.size(); i++)
            tile.pixels[i] = uint8_t((k * 37 + i * 7) % 254 + 1);
        art.tiles.push_back(tile);
    }
    genart_writeFile(folder + "/tiles000.art", art);
    genpal_writeFile(folder + "/palette.dat", genpal_identityShades(32));
    if (renderview_loadArt(folder) != 0) return false;
    palette_setCurrent(0, 0, 0);
    prism_install();
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    r_nofog = 1;
    ok = renderview_openFrame(W, H) == 0;
    return ok;
}

// The 8-bit frame again (a Prism run leaves the GL mode's globals behind).
void software() {
    renderview_openFrame(W, H);
    videoModeTag = 0;
}

// Switches to the GL renderer by setting the mode globals directly. These are set on each call
// because software() runs in between, while prism_setupGL runs only the first time: the context
// from setUpOnce stays alive throughout.
void prism() {
    currentRendmode = 3;
    videoModeTag = VIDEO_MODE_TAG_3D;
    bpp = 32;
    xdimFloat = float(W);
    ydimFloat = float(H);
    static bool made = false;
    if (!made) {
        prism_setupGL();
        made = true;
    }
}

// Overwrites the same map file on each call, so the loaded map matches the storey count asked for.
// Needs the folder from setUpOnce; returns false if writing or reading fails.
bool loadShaft(int storeys) {
    const std::string path = folder + "/shaft.map";
    int32_t start[3];
    int16_t angle, sector;
    pathsearchmode = 1;
    if (genmap_writeFile(path, genmap_stackedStoreys(storeys)) != 0 ||
        engineReadMap(path.c_str(), MAPREAD_SKIP_LUSTER | MAPREAD_SKIP_EXTRAS, start, &angle, &sector) < 0)
        return false;
    // Gives the walls odd tile numbers from 1 to 63, with 14 in place of the empty tile 13. Wall 0
    // gets 1; walls 6 and 38 both come to 13 and get 14.
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = walls[w].overpicnum = int16_t((w * 2 + 1) % 64 == 13 ? 14 : (w * 2 + 1) % 64);
    return true;
}

void frame(benchmark::State& state, bool gl, int storeys) {
    // The order matters: loadShaft is reached only after setUpOnce has succeeded.
    if (!setUpOnce() || !loadShaft(storeys)) return state.SkipWithError("no GL context or map");
    gl ? prism() : software();
    for (auto _ : state) {
        yaxPrepareDraw();
        drawrooms(-900, 300, -1024, 100 << 16, 60 << 16, 1);
        yaxDrawRooms(nullptr, 1, 0, 0);
        // GL may queue commands and return early. Waiting here puts the drawing itself into the
        // measured time, not just its submission.
        if (gl) glFinish();
    }
    software();
}
void BM_StoreysSoftware(benchmark::State& state) {
    frame(state, false, int(state.range(0)));
}
void BM_StoreysPrism(benchmark::State& state) {
    frame(state, true, int(state.range(0)));
}

void tiles(benchmark::State& state, bool gl, bool tinyClip) {
    if (!setUpOnce()) return state.SkipWithError("no GL context");
    gl ? prism() : software();
    for (auto _ : state) {
        for (int i = 0; i < kTiles; i++) {
            // 37 shares no factor with 640, nor 53 with 480, so the positions spread over the
            // whole screen and repeat only after 1920 tiles. Tile 100 lands at (500, 20).
            const int32_t x = (i * 37) % W, y = (i * 53) % H;
            // The clip corners are inclusive: using (x, y) for both leaves one pixel, while 0 to W
            // - 1 and 0 to H - 1 cover the screen.
            const int32_t cx = tinyClip ? x : 0, cy = tinyClip ? y : 0;
            // Positions are 16.16 fixed point and the scale steps from 65536 to 131072 in five
            // sizes. The tile number cycles through all 64, so 157 of the 10,000 calls ask for the
            // empty tile 13.
            dorotatesprite(x << 16, y << 16, 65536 + (i % 5) * 16384, int16_t((i * 97) & 2047),
                           int16_t(i % 64), 0, 0, 0x8, 0, 0, cx, cy, tinyClip ? x : W - 1,
                           tinyClip ? y : H - 1, 0);
        }
        if (gl) glFinish();
    }
    software();
}
void BM_TilesSoftware(benchmark::State& state) {
    tiles(state, false, state.range(0) != 0);
}
void BM_TilesPrism(benchmark::State& state) {
    tiles(state, true, state.range(0) != 0);
}

void text(benchmark::State& state, bool gl) {
    if (!setUpOnce()) return state.SkipWithError("no GL context");
    gl ? prism() : software();
    const std::string line = "The quick brown fox ^12jumps over ^3the lazy dog 0123456789";
    const int perLine = int(line.size());
    for (auto _ : state) {
        // The line has 59 characters, counting the ^12 and ^3 codes, so 170 lines are drawn,
        // 10,030 characters in all. Rows wrap after 59, since 59 * 8 = 472 = H - 8, which keeps
        // the last row on the screen.
        for (int drawn = 0, row = 0; drawn < kCharacters; drawn += perLine, row++)
            printext256(0, (row * 8) % (H - 8), 31, -1, line.c_str(), 0);
        if (gl) glFinish();
    }
    software();
}
void BM_TextSoftware(benchmark::State& state) {
    text(state, false);
}
void BM_TextPrism(benchmark::State& state) {
    text(state, true);
}

// A star of `points` points in `loops` loops (each loop around its own centre), into list A.
int makePolygon(int points, int loops) {
    int n = 0;
    for (int l = 0; l < loops; l++) {
        // The factor (loops > 1) is 0 for a single loop, which stays at the screen's centre. Four
        // loops are centred at x 260 or 380 and y 180 or 300, close enough for their outlines to
        // cross.
        const double cx = W / 2 + (l % 2 ? 60 : -60) * (loops > 1),
                     cy = H / 2 + (l / 2 ? 60 : -60) * (loops > 1);
        // A remainder of points / loops would be dropped; 1024 / 4 gives 256 exactly.
        const int count = points / loops, first = n;
        for (int k = 0; k < count; k++, n++) {
            // Even points lie 150 to 168 from the centre and odd ones 60 to 78, which makes the
            // spikes; k % 7 makes them uneven.
            const double a = 2 * M_PI * k / count, r = (k % 2 ? 60 : 150) + (k % 7) * 3;
            // Coordinates have 12 fraction bits: x = 470 is stored as 1,925,120.
            scanViewX1[n] = int32_t((cx + r * std::cos(a)) * 4096);
            scanViewY1[n] = int32_t((cy + r * std::sin(a)) * 4096);
            // scanX1 holds the index of the next point, and the last point links back to its
            // loop's first. With 4 loops of 256, point 511 links to 256.
            scanX1[n] = k + 1 < count ? n + 1 : first;
        }
    }
    return n;
}

void fill(benchmark::State& state, bool gl, int points, int loops) {
    if (!setUpOnce()) return state.SkipWithError("no GL context");
    gl ? prism() : software();
    for (auto _ : state) {
        state.PauseTiming();
        // Made anew each round, outside the timing, so that a round does not depend on what
        // fillpolygon leaves in the lists.
        const int n = makePolygon(points, loops);
        drawPicnum = 5;
        drawPal = 0;
        drawShade = 0;
        drawOrientation = 0;
        planeStepU = planeStepV = 1 << 20;
        loopArgA = loopArgB = 1 << 20;
        // The software fill's opaque span: tile 5 (16 x 16) through palette 0's shade table.
        if (!tilePixels[5]) tiles_loadTile(5);
        planePixels = tilePixels[5];
        loopTexture = tilePixels[5];
        // 4 matches the 16-pixel side of the tile, as 2^4 = 16.
        loopTexXBits = 4;
        loopTexY = 4;
        floorTexWidth = floorTexHeight = 16;
        floorTexPow2 = 1;
        loopSpanShadeBase = palookup[0];
        fillPolygonMode = 0;
        state.ResumeTiming();
        fillpolygon(n);
        if (gl) glFinish();
    }
    software();
}
void BM_FillSoftware(benchmark::State& state) {
    fill(state, false, int(state.range(0)), int(state.range(1)));
}
void BM_FillPrism(benchmark::State& state) {
    fill(state, true, int(state.range(0)), int(state.range(1)));
}

} // namespace

BENCHMARK(BM_StoreysSoftware)->Arg(16)->Arg(128)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreysPrism)->Arg(16)->Arg(128)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilesSoftware)->Arg(0)->Arg(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilesPrism)->Arg(0)->Arg(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSoftware)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPrism)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillSoftware)->Args({1000, 1})->Args({1024, 4})->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPrism)->Args({1000, 1})->Args({1024, 4})->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    // These suffixes are the registered arguments as they appear in benchmark names, so a changed
    // Arg or Args above must be changed here too.
    for (const char* arg : {"/16", "/128"})
        console.printRatio(std::string("BM_StoreysPrism") + arg, std::string("BM_StoreysSoftware") + arg);
    for (const char* arg : {"/0", "/1"})
        console.printRatio(std::string("BM_TilesPrism") + arg, std::string("BM_TilesSoftware") + arg);
    console.printRatio("BM_TextPrism", "BM_TextSoftware");
    for (const char* arg : {"/1000/1", "/1024/4"})
        console.printRatio(std::string("BM_FillPrism") + arg, std::string("BM_FillSoftware") + arg);
    return 0;
}
