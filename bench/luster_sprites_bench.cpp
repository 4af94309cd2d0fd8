// A frame of 256 sprites in the lit renderer (render mode 4) against the software renderer's frame of
// the same view, in a real GL context (run under an X server, e.g.
// xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/luster_sprites_bench --benchmark_repetitions=3;
// take the medians of the 3 runs and note the machine's load beside them). The square room with a
// pillar, 640x480, the camera in a corner looking across it at 256 sprites standing on the floor
// (one in four a wall sprite, one in eight a floor sprite, the rest facing sprites), no lights.
// Counters: ours_ms (mode 4, drawrooms, drawmasked and glFinish), software_ms (mode 0, drawrooms and
// drawmasked into the frame in memory), ratio (ours / software), and the same two frames with the
// sprites hidden (ours_empty_ms, software_empty_ms) so the sprites' own share shows.
//
// The other benchmarks of this program (run them with --benchmark_repetitions=3 too: the program prints
// the ratios of the medians at the end; LP_NUM_THREADS=2 keeps Mesa's llvmpipe to two threads on a
// shared machine; every run also records the machine's one-minute load as `load1`):
// - BM_SpritesAndModels/MODE: the same room with its 256 sprites and 64 model sprites (a generated MD3
//   cube with a PNG skin, from a DEF file) in render modes 4, 3 and 0 (mode 0 draws the models' tiles
//   flat).
// - BM_FaceOrWallSprites/KIND: 256 small face sprites (KIND 0, rebuilt every draw) against the same 256
//   as wall sprites (KIND 1, whose hash matches after the first frame), mode 4; KIND 2 the room without
//   them; KIND 3 the face sprites with r_pr_billboardingmode 0.
// - Unfriendly: BM_FaceSpritesUnderLights/LIGHTS/BILLBOARDING: 4,096 face sprites under 0 or 31 point
//   lights that reach all of them (r_pr_maxlightpasses as applied, 10 until set), billboarded (1) or not
//   (0); BM_DenseModelUnderLights/MODE/LIGHTS: one model of 65,535 triangles under 0 or 8 lights, modes
//   4 and 3; BM_PickEveryFrame/PICK: the sprites-and-models room in mode 4 with (1) or without (0) a
//   pick frame before every frame.

#define GL_GLEXT_PROTOTYPES 1
#include "bench/render_common.h"

#include "bench/bench_common.h"
#include "engine/art/defs.h"
#include "engine/art/palette_display.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/lights.h"
#include "engine/map/mapdata.h"
#include "engine/models/model.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/engine.h"
#include "engine/video/pngwriter.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tools/gen/gen_md3.h"

#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480, kSprites = 256;

const std::string& folder();

bool openWindow() {
    static bool tried = false, ok = false;
    if (tried) return ok;
    tried = true;
    folder();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow("luster sprites bench", 0, 0, kWidth, kHeight,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    ok = true;
    return ok;
}

constexpr int16_t kCubeTile = 16, kDenseTile = 17; // tiles with models (the DEF file's)

// A 256 x 256 RGB skin.
void writeSkin(const std::string& path) {
    std::vector<uint8_t> rgb(size_t(256) * 256 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = uint8_t(i * 7);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return;
    pngwriter_write(file, 256, 256, PNG_COLOUR_RGB, rgb.data());
    fclose(file);
}

// The folder of every benchmark here (pattern tiles 0..15, the two model tiles, the palette, the models,
// their skin and the DEF file), with the art and the DEF file loaded once.
const std::string& folder() {
    static std::string path;
    if (!path.empty()) return path;
    path = benchMakeFolder("luster-sprites-bench");
    GenArt art = benchPatternArt();
    art.tiles.push_back(genart_patternTile(64, 64, 1));
    art.tiles.push_back(genart_patternTile(64, 64, 2));
    genart_writeFile(path + "/tiles000.art", art);
    genpal_writeFile(path + "/palette.dat", genpal_default(32));
    genmd3_writeFile(path + "/cube.md3", genmd3_cube({"idle"}));
    genmd3_writeFile(path + "/dense.md3", genmd3_denseSheet(65535));
    writeSkin(path + "/skin.png");
    if (FILE* def = fopen((path + "/models.def").c_str(), "w")) {
        fprintf(
            def,
            "model \"cube.md3\" { scale 40 skin { pal 0 file \"skin.png\" } frame { name \"idle\" tile %d } "
            "}\n"
            "model \"dense.md3\" { scale 1 skin { pal 0 file \"skin.png\" } frame { name \"idle\" tile %d } "
            "}\n",
            kCubeTile, kDenseTile);
        fclose(def);
    }
    app_install();
    renderview_initEngine();
    renderview_loadArt(path);
    defs_loadFile("models.def"); // found through the ART folder's search
    return path;
}

void loadMap(const GenMap& map) {
    const std::string path = folder() + "/bench.map";
    genmap_writeFile(path, map);
    int32_t x, y, z;
    int16_t a, s;
    renderview_loadMap(path, &x, &y, &z, &a, &s);
    renderview_openFrame(kWidth, kHeight);
}

// The room with 256 sprites scattered over its floor outside the pillar, seeded so every run sees the
// same frame; with `models`, that many model sprites besides, scattered in the same way.
GenMap spriteRoom(int models = 0) {
    GenMap map = genmap_sectorWithHole();
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].picnum = int16_t(w % 16);
    std::mt19937 rng(256);
    while (map.sprites.size() < size_t(kSprites + models)) {
        const int32_t x = -1900 + int32_t(rng() % 3800), y = -1900 + int32_t(rng() % 3800);
        if (x > -640 && x < 640 && y > -640 && y < 640) continue; // not in or against the pillar
        const int k = int(map.sprites.size());
        const int i = genmap_addSprite(map, 0, x, y, map.sectors[0].floorz, int16_t(k % 16));
        map.sprites[size_t(i)].xrepeat = map.sprites[size_t(i)].yrepeat = uint8_t(16 + rng() % 48);
        map.sprites[size_t(i)].ang = int16_t(rng() % 2048);
        if (k >= kSprites)
            map.sprites[size_t(i)].picnum = kCubeTile;
        else if (k % 4 == 0)
            map.sprites[size_t(i)].cstat = 0x10;
        else if (k % 8 == 1)
            map.sprites[size_t(i)].cstat = 0x20;
    }
    return map;
}

void loadRoom() {
    loadMap(spriteRoom());
}

void drawFrame(int mode) {
    if (mode != 0) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawrooms(-1900, -1900, -8192, 256 << 16, 100 << 16, 0);
    drawmasked();
    if (mode != 0) glFinish();
}

double msPerFrame(int mode, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        drawFrame(mode);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           frames;
}

bool enter(int mode) {
    // Leaves no texture cache files behind in the folder the program runs in.
    r_texcache = 0;
    currentRendmode = mode;
    if (mode == 0) return true;
    bpp = 32;
    palette_setCurrent(0, 0, 0);
    prism_setupGL();
    return mode == 3 || (lusterCalls.startup && lusterCalls.startup());
}

void leave(int mode) {
    if (mode == 4 && lusterCalls.shutdown) lusterCalls.shutdown();
    bpp = 8;
    currentRendmode = 0;
}

// Hides or shows every sprite (cstat bit 0x8000) so the empty room can be timed on the same map.
void showSprites(bool show) {
    for (int i = 0; i < kSprites; i++)
        sprites[i].cstat = uint16_t(show ? sprites[i].cstat & ~0x8000 : sprites[i].cstat | 0x8000);
}

void BM_LusterFrameWith256Sprites(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    loadRoom();
    enter(0);
    showSprites(false);
    msPerFrame(0, 3);
    const double softwareEmpty = msPerFrame(0, 20);
    showSprites(true);
    msPerFrame(0, 3);
    const double software = msPerFrame(0, 20);
    leave(0);
    if (!enter(4)) return state.SkipWithError("the lit renderer cannot start on this driver");
    showSprites(false);
    msPerFrame(4, 3);
    const double oursEmpty = msPerFrame(4, 20);
    showSprites(true);
    msPerFrame(4, 3);
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drawFrame(4);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ours += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    ours /= double(state.iterations());
    leave(4);
    state.counters["ours_ms"] = ours;
    state.counters["software_ms"] = software;
    state.counters["ratio"] = software > 0 ? ours / software : 0;
    state.counters["ours_empty_ms"] = oursEmpty;
    state.counters["software_empty_ms"] = softwareEmpty;
}
BENCHMARK(BM_LusterFrameWith256Sprites)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Times frames of the loaded map in the mode: three frames first (programs, textures and sprite records
// made), then the benchmark's iterations, each a frame from its start to glFinish. `before`, when given,
// runs before every frame outside nothing (it is timed with the frame).
template <typename Before> void timeFrames(benchmark::State& state, int mode, Before before) {
    for (int i = 0; i < 3; i++) {
        before();
        drawFrame(mode);
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        before();
        drawFrame(mode);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["load1"] = loadAverage();
}
void timeFrames(benchmark::State& state, int mode) {
    timeFrames(state, mode, [] {});
}

// Point lights of colour (64, 64, 64) in sector 0 spread over the room, each reaching the whole room.
void addLights(int count) {
    for (int k = 0; k < count; k++) {
        light l = {};
        l.x = -1800 + (k * 977) % 3600;
        l.y = -1800 + (k * 577) % 3600;
        l.z = -4096 - (k % 4) * 1024;
        l.horiz = 100;
        l.range = 8192;
        l.sector = 0;
        l.r = l.g = l.b = 64;
        l.priority = uint8_t(k % 6);
        luster_insertLight(l);
    }
}

void removeLights() {
    for (int slot = 0; slot < LUSTER_MAX_LIGHTS; slot++)
        luster_removeLight(slot);
}

// Arg: render mode (4, 3 or 0).
void BM_SpritesAndModels(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    const int mode = int(state.range(0));
    if (model_lookupForTile(kCubeTile, 0) < 0) return state.SkipWithError("the DEF file gave no model");
    loadMap(spriteRoom(64));
    if (!enter(mode)) return state.SkipWithError("the renderer cannot start on this driver");
    timeFrames(state, mode);
    leave(mode);
}
BENCHMARK(BM_SpritesAndModels)
    ->Arg(4)
    ->Arg(3)
    ->Arg(0)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// 256 small sprites in a 16 x 16 grid across the room, outside the pillar: all face sprites (kind 0),
// all wall sprites (kind 1) or none (kind 2, with kSprites hidden ones so the map is the same size).
GenMap smallSpriteRoom(int kind) {
    GenMap map = genmap_sectorWithHole();
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].picnum = int16_t(w % 16);
    for (int k = 0; k < kSprites; k++) {
        const int32_t x = -1800 + (k % 16) * 240, y = -1800 + (k / 16) * 240;
        const int i = genmap_addSprite(map, 0, x, y, map.sectors[0].floorz - 2048, int16_t(k % 16));
        GenSprite& sp = map.sprites[size_t(i)];
        sp.xrepeat = sp.yrepeat = 8;
        sp.ang = int16_t((k * 97) & 2047);
        sp.cstat = kind == 1 ? 0x10 : 0;
        if (kind == 2 || (x > -700 && x < 700 && y > -700 && y < 700)) sp.cstat |= 0x8000;
    }
    return map;
}

// Arg: 0 face sprites, 1 wall sprites, 2 none (the empty room's frame), 3 the face sprites with
// r_pr_billboardingmode 0 (drawn as face quads streamed from memory; with 1, the default, a face sprite is
// rebuilt as a wall sprite turned to the camera on every draw).
void BM_FaceOrWallSprites(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    const int kind = int(state.range(0));
    loadMap(smallSpriteRoom(kind == 3 ? 0 : kind));
    if (!enter(4)) return state.SkipWithError("the lit renderer cannot start on this driver");
    const int32_t billboarding = r_pr_billboardingmode;
    if (kind == 3) r_pr_billboardingmode = 0;
    timeFrames(state, 4);
    r_pr_billboardingmode = billboarding;
    leave(4);
}
BENCHMARK(BM_FaceOrWallSprites)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// 4,096 small face sprites in a 64 x 64 grid over the room (those on the pillar hidden).
GenMap manyFaceSprites() {
    GenMap map = genmap_sectorWithHole();
    for (int k = 0; k < 4096; k++) {
        const int32_t x = -1950 + (k % 64) * 61, y = -1950 + (k / 64) * 61;
        const int i = genmap_addSprite(map, 0, x, y, map.sectors[0].floorz - 1024, int16_t(k % 16));
        GenSprite& sp = map.sprites[size_t(i)];
        sp.xrepeat = sp.yrepeat = 4;
        if (x > -700 && x < 700 && y > -700 && y < 700) sp.cstat |= 0x8000;
    }
    return map;
}

// Args: lights (0 or 31), r_pr_billboardingmode (1, the default, or 0).
void BM_FaceSpritesUnderLights(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    loadMap(manyFaceSprites());
    if (!enter(4)) return state.SkipWithError("the lit renderer cannot start on this driver");
    const int32_t billboarding = r_pr_billboardingmode;
    r_pr_billboardingmode = int32_t(state.range(1));
    addLights(int(state.range(0)));
    timeFrames(state, 4);
    state.counters["lights"] = lusterLightCount;
    removeLights();
    r_pr_billboardingmode = billboarding;
    leave(4);
}
BENCHMARK(BM_FaceSpritesUnderLights)
    ->Args({0, 1})
    ->Args({31, 1})
    ->Args({0, 0})
    ->Args({31, 0})
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Args: render mode (4 or 3), lights (0 or 8; mode 4 only).
void BM_DenseModelUnderLights(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    const int mode = int(state.range(0));
    if (model_lookupForTile(kDenseTile, 0) < 0) return state.SkipWithError("the DEF file gave no model");
    GenMap map = genmap_sectorWithHole();
    const int i = genmap_addSprite(map, 0, -1000, -1000, map.sectors[0].floorz - 4096, kDenseTile);
    map.sprites[size_t(i)].ang = 256;
    loadMap(map);
    if (!enter(mode)) return state.SkipWithError("the renderer cannot start on this driver");
    if (mode == 4) addLights(int(state.range(1)));
    timeFrames(state, mode);
    if (mode == 4) {
        state.counters["lights"] = lusterLightCount;
        removeLights();
    }
    leave(mode);
}
BENCHMARK(BM_DenseModelUnderLights)
    ->Args({4, 0})
    ->Args({4, 8})
    ->Args({3, 0})
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Arg: 1 a pick frame (code colours, answered by luster_pickObject) before every frame, 0 none.
void BM_PickEveryFrame(benchmark::State& state) {
    if (!openWindow()) return state.SkipWithError("no GL context");
    loadMap(spriteRoom(64));
    if (!enter(4)) return state.SkipWithError("the lit renderer cannot start on this driver");
    const bool pick = state.range(0) == 1;
    int answered = 0;
    timeFrames(state, 4, [&] {
        if (!pick) return;
        aimPointX = kWidth / 2;
        aimPointY = kHeight / 2;
        aimRequest = 2;
        aimKind = -1;
        drawFrame(4);
        if (lusterCalls.pickObject) lusterCalls.pickObject();
        answered += aimKind >= 0 && aimKind <= 5;
    });
    state.counters["answered"] = answered;
    leave(4);
}
BENCHMARK(BM_PickEveryFrame)->Arg(0)->Arg(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    const char* ratios[][2] = {{"BM_SpritesAndModels/4", "BM_SpritesAndModels/0"},
                               {"BM_SpritesAndModels/3", "BM_SpritesAndModels/0"},
                               {"BM_SpritesAndModels/4", "BM_SpritesAndModels/3"},
                               {"BM_FaceOrWallSprites/0", "BM_FaceOrWallSprites/1"},
                               {"BM_FaceOrWallSprites/3", "BM_FaceOrWallSprites/1"},
                               {"BM_FaceOrWallSprites/1", "BM_FaceOrWallSprites/2"},
                               {"BM_FaceSpritesUnderLights/31/1", "BM_FaceSpritesUnderLights/0/1"},
                               {"BM_FaceSpritesUnderLights/31/0", "BM_FaceSpritesUnderLights/0/0"},
                               {"BM_DenseModelUnderLights/4/8", "BM_DenseModelUnderLights/4/0"},
                               {"BM_DenseModelUnderLights/4/0", "BM_DenseModelUnderLights/3/0"},
                               {"BM_PickEveryFrame/1", "BM_PickEveryFrame/0"}};
    for (const auto& r : ratios)
        console.printRatio(r[0], r[1]);
    return 0;
}
