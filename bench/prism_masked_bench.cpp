// Prism's masked pass and skies against the software renderer on the same frame, in a real GL context
// (run under an X server, e.g. xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/prism_masked_bench).
// Medians of 3 runs, with ratios "Prism / software" per scene (Arg 3 Prism, Arg 0 software; a frame
// is drawrooms plus drawmasked, Prism's ended with glFinish):
// - 4096 face, wall and floor sprites in one room (scenes 0, 1, 2);
// - a corridor of 32 rooms joined by masked walls (scene 3);
// - a sky-heavy view: a wide room with a parallaxed ceiling and floor (scene 4);
// - unfriendly: 4096 sprites at the camera (scene 5).
// And without GL: 10^5 wall searches over a sector of 500 walls against 10^5 cache hits, and the
// unfriendly case of every one of 4096 wall sprites searched against that sector.

#define GL_GLEXT_PROTOTYPES 1
#include "app/install.h"
#include "engine/art/palette_display.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/divide.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_wallsprite.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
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

// The hidden window, the GL drawing and the software frame share this size, so both renderers fill
// the same number of pixels.
constexpr int W = 640, H = 480;

// Makes a temporary folder with the art and palette on the first call and returns the same path
// afterwards. The empty string marks that nothing is made yet, so one run of the program uses one
// folder.
std::string& folder() {
    static std::string path;
    if (path.empty()) {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a string literal.
        char name[] = "/tmp/prism-masked-bench-XXXXXX";
        path = mkdtemp(name);
        GenArt art;
        for (int k = 0; k < 64; k++) {
            GenTile tile;
            tile.width = 32;
            tile.height = 32;
            tile.pixels.resize(1024);
            // Three pixels at both ends of a run of 32 get index 255, and the 26 between them get
            // 1 to 254. The k * 37 term shifts the pattern from tile to tile: tile 1 at i = 3 gets
            // (37 + 3) % 254 + 1 = 41.
            for (int i = 0; i < 1024; i++)
                tile.pixels[size_t(i)] = uint8_t((i % 32 < 3 || i % 32 > 28) ? 255 : (k * 37 + i) % 254 + 1);
            art.tiles.push_back(tile);
        }
        genart_writeFile(path + "/tiles000.art", art);
        genpal_writeFile(path + "/palette.dat", genpal_identityShades(32));
    }
    return path;
}

// Sets up engine, art and GL once. ok turns true only at the end, so after a failure later calls
// return false at once without trying again.
bool openContext() {
    static bool tried = false, ok = false;
    if (tried) return ok;
    tried = true;
    app_install();
    renderview_initEngine();
    if (renderview_loadArt(folder()) != 0) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // SDL applies GL attributes when a window and its context are created, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window =
        SDL_CreateWindow("prism masked bench", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) return false;
    // Entry points and driver information can be queried only once a context is current, which
    // SDL_GL_CreateContext has just seen to.
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    palette_setCurrent(0, 0, 0);
    r_texfilter = 0;
    ok = true;
    return ok;
}

struct Pose {
    int32_t x, y, z;
    int16_t angle, sector;
};

// Lays sprites out in rows of 64, 28 units apart, or puts them all at one point when atCamera is
// set. Sprite 65 goes to x = -872, y = -872; 4096 sprites make 64 rows reaching 864 on both axes.
// The z value cycles from 0 to -4000.
void addSprites(GenMap& map, int count, uint16_t cstat, bool atCamera, int32_t cx, int32_t cy, int32_t cz) {
    for (int k = 0; k < count; k++) {
        GenSprite s;
        s.x = atCamera ? cx : -900 + (k % 64) * 28;
        s.y = atCamera ? cy : -900 + (k / 64) * 28;
        s.z = atCamera ? cz : -(k % 5) * 1000;
        s.picnum = int16_t(k % 64);
        s.xrepeat = s.yrepeat = 16;
        s.cstat = cstat;
        // 97 is odd, so 2048 consecutive sprites get 2048 different angles before the sequence
        // repeats.
        s.ang = int16_t((k * 97) & 2047);
        s.sectnum = 0;
        s.statnum = 0;
        map.sprites.push_back(s);
    }
}

// Scene n loaded; its pose.
Pose loadScene(int scene) {
    GenMap map;
    // This starting pose stays in force for scene 5, whose sprites are placed at exactly the same
    // x, y and z.
    Pose pose{-1000, 0, -6000, 0, 0};
    switch (scene) {
    case 0:
    case 1:
    case 2:
        map = genmap_boxRoom();
        addSprites(map, 4096, uint16_t(scene == 0 ? 0 : scene == 1 ? 0x10 : 0x20), false, 0, 0, 0);
        pose = {-1020, 0, -9000, 0, 0};
        break;
    case 3:
        map = genmap_grid(32, 1024, 32);
        pose = {200, 512, -8192, 0, 0};
        break;
    case 4:
        map = genmap_boxRoom();
        pose = {0, 0, -8192, 300, 0};
        break;
    default:
        map = genmap_boxRoom();
        addSprites(map, 4096, 0, true, -1000, 0, -6000);
        break;
    }
    const std::string path = folder() + "/scene.map";
    genmap_writeFile(path, map);
    // The loader's start position is read only because the call needs somewhere to put it; the
    // pose chosen above is returned instead.
    int32_t x, y, z;
    int16_t a, s;
    renderview_loadMap(path, &x, &y, &z, &a, &s);
    for (int w = 0; w < numwalls; w++) {
        // Both pictures stay within the 64 generated tiles. overpicnum matters for scene 3, where
        // walls with a neighbouring sector are turned into masked walls.
        walls[w].picnum = walls[w].overpicnum = int16_t(w % 64);
        if (scene == 3 && walls[w].nextsector >= 0) walls[w].cstat = 0x10;
    }
    for (int i = 0; i < numsectors; i++) {
        sectors[i].ceilingpicnum = 5;
        sectors[i].floorpicnum = 9;
        if (scene == 4) sectors[i].ceilingstat = sectors[i].floorstat = 1;
    }
    return pose;
}

// The first argument is the scene, the second the renderer. The software runs need openContext
// too, because it also starts the engine and loads the art.
void BM_Frame(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL context");
    const int scene = int(state.range(0)), mode = int(state.range(1));
    const Pose p = loadScene(scene);
    renderview_openFrame(W, H);
    if (mode == 3) {
        // The mode and depth are set before prism_setupGL and hold for the whole timed loop.
        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
    }
    for (auto _ : state) {
        if (mode == 3) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            drawrooms(p.x, p.y, p.z, int32_t(p.angle) << 16, 100 << 16, p.sector);
            drawmasked();
            // Waits until the GL has finished drawing, so the time covers the rendering and not
            // just the queuing of commands.
            glFinish();
        } else {
            renderview_drawView(p.x, p.y, p.z, int32_t(p.angle) << 16, 100 << 16, p.sector);
        }
    }
    // Puts the globals back to the software renderer's values, since the runs share one process
    // and a mode 0 run does not set them itself.
    bpp = 8;
    currentRendmode = 0;
}

// One sector of 500 walls (a circle) and wall sprites standing on it.
void circleSector() {
    // The circle is built once and then shared. Its users are registered after BM_Frame because
    // loadScene replaces the same map arrays, and this flag would not notice that.
    static bool made = false;
    if (made) return;
    made = true;
    initDivisionTables();
    mapdata_clear();
    for (int i = 0; i < 500; i++) {
        const double a = 2 * M_PI * i / 500;
        wall& w = walls[i];
        w = wall{};
        w.x = int32_t(std::lround(100000 * std::cos(a)));
        w.y = int32_t(std::lround(100000 * std::sin(a)));
        // Closes the loop: wall 499 points back to wall 0.
        w.point2 = int16_t((i + 1) % 500);
        w.nextwall = w.nextsector = -1;
    }
    numwalls = 500;
    sectors[0] = sector{};
    sectors[0].wallnum = 500;
    sectors[0].ceilingz = -8192;
    numsectors = 1;
}

// Puts the sprite exactly on the first point of wall k % 500, so sprites 0 and 500 share a place
// but differ in owner.
tsprite wallSpriteOn(int k) {
    tsprite t{};
    const wall& w = walls[k % 500];
    t.x = w.x;
    t.y = w.y;
    t.cstat = 0x10;
    t.picnum = 0;
    t.yrepeat = 32;
    t.owner = int16_t(k);
    t.sectnum = 0;
    return t;
}

// Calls the search directly, with no cache between, so the cost of 100000 full lookups is
// measured. Building the sprite is part of the time here and in the cache case.
void BM_WallSearches(benchmark::State& state) {
    circleSector();
    for (auto _ : state)
        for (int k = 0; k < 100000; k++) {
            const tsprite t = wallSpriteOn(k);
            benchmark::DoNotOptimize(prism_findWallForWallSprite(&t));
        }
}

void BM_CacheHits(benchmark::State& state) {
    circleSector();
    prism_clearWallSpriteCache();
    // Fills the entries before timing starts. The timed loop then presents the same unchanged
    // sprites to the same entries, going round the 4096 about 24 times.
    for (int k = 0; k < 4096; k++) {
        const tsprite t = wallSpriteOn(k);
        int16_t wall = -1;
        prism_updateWallSpriteCache(&t, &wall, &wallSpriteCache[k]);
    }
    for (auto _ : state)
        for (int k = 0; k < 100000; k++) {
            const tsprite t = wallSpriteOn(k % 4096);
            int16_t wall = wallSpriteCache[k % 4096].wall;
            prism_updateWallSpriteCache(&t, &wall, &wallSpriteCache[k % 4096]);
            benchmark::DoNotOptimize(wall);
        }
}

// Unfriendly: every one of 4096 wall sprites changed, so each is searched again.
void BM_EveryWallSpriteSearched(benchmark::State& state) {
    circleSector();
    for (auto _ : state) {
        // Clearing inside the timed loop makes the entries stale again for each iteration; without
        // it, only the first would search.
        prism_clearWallSpriteCache();
        for (int k = 0; k < 4096; k++) {
            const tsprite t = wallSpriteOn(k);
            int16_t wall = wallSpriteCache[k].wall;
            prism_updateWallSpriteCache(&t, &wall, &wallSpriteCache[k]);
            benchmark::DoNotOptimize(wall);
        }
    }
}

} // namespace

// Six scenes times two renderers give 12 runs, named like BM_Frame/3/0 for scene 3 in software.
// main builds the same names to look up its ratios, so the argument order must match there.
BENCHMARK(BM_Frame)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {3, 0}})->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WallSearches)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheHits)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryWallSpriteSearched)->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    for (int scene = 0; scene < 6; scene++)
        console.printRatio("BM_Frame/" + std::to_string(scene) + "/3",
                           "BM_Frame/" + std::to_string(scene) + "/0");
    // Both cases do 100000 lookups per iteration, so their times compare directly without scaling.
    console.printRatio("BM_WallSearches", "BM_CacheHits");
    return 0;
}
