// Models in Prism, in a real GL context (run under an X server, e.g.
// xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/model_draw_bench). Medians of 3 runs with ratios:
// - a frame (drawrooms, drawmasked, glFinish) of 256 cube model sprites (Arg 1), the same sprites drawn
//   flat with r_models 0 (Arg 0) and the software renderer's frame of them (Arg 2);
// - the same 256 models with r_vertexarrays 0 against 1;
// - a 256 x 256 skin made from the texture cache file against decoding its PNG;
// - unfriendly: one alpha-skinned model of 65,535 triangles (sorted every draw), 4096 model sprites, and
//   r_vbocount 1 (every surface waits for the one streaming buffer).

#define GL_GLEXT_PROTOTYPES 1
#include "app/install.h"
#include "engine/art/defs.h"
#include "engine/art/palette_display.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/mapdata.h"
#include "engine/models/model.h"
#include "engine/models/modelskin.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/texcache.h"
#include "engine/video/engine.h"
#include "engine/video/pngwriter.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tools/gen/gen.h"
#include "tools/render/render_view.h"

#include "bench/bench_common.h"

#include <GL/gl.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int W = 640, H = 480;

// A translucent skin (alpha 128 everywhere): a 32-bit TGA, as the PNG writer has no alpha.
void writeGlassTga(const std::string& path, int size) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(size);
    bytes[14] = uint8_t(size);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int i = 0; i < size * size; i++)
        bytes.insert(bytes.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 5), 128});
    gen_writeFile(path, bytes);
}

void writePng(const std::string& path, int size) {
    std::vector<uint8_t> rgb(size_t(size) * size * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = uint8_t(i * 7);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return;
    pngwriter_write(file, size, size, PNG_COLOUR_RGB, rgb.data());
    fclose(file);
}

std::string& folder() {
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/model-draw-bench-XXXXXX";
        path = mkdtemp(name);
        GenArt art;
        for (int k = 0; k < 8; k++) {
            GenTile tile;
            tile.width = tile.height = 32;
            tile.pixels.assign(1024, uint8_t(k * 30 + 1));
            art.tiles.push_back(tile);
        }
        genart_writeFile(path + "/tiles000.art", art);
        genpal_writeFile(path + "/palette.dat", genpal_identityShades(32));
        genmd3_writeFile(path + "/cube.md3", genmd3_cube({"idle"}));
        genmd3_writeFile(path + "/dense.md3", genmd3_denseSheet(65535));
        writePng(path + "/skin.png", 256);
        writeGlassTga(path + "/glass.tga", 64);
        FILE* def = fopen((path + "/models.def").c_str(), "w");
        if (def) {
            fputs("model \"cube.md3\" { scale 4 skin { pal 0 file \"skin.png\" } frame { name \"idle\" tile "
                  "1 } }\n"
                  "model \"dense.md3\" { scale 1 skin { pal 0 file \"glass.tga\" } frame { name \"idle\" "
                  "tile 2 } }\n",
                  def);
            fclose(def);
        }
    }
    return path;
}

SDL_Window* window = nullptr;

bool openContext() {
    static bool tried = false, ok = false;
    if (tried) return ok;
    tried = true;
    app_install();
    renderview_initEngine();
    if (renderview_loadArt(folder()) != 0) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window = SDL_CreateWindow("model bench", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) return false;
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    palette_setCurrent(0, 0, 0);
    r_texfilter = 0;
    if (defs_loadFile("models.def") != 0) return false; // found through the ART folder's search
    ok = true;
    return ok;
}

// A room with `count` sprites of the tile in a grid in front of the camera.
void loadRoom(int count, int16_t tile) {
    GenMap map = genmap_boxRoom();
    for (int k = 0; k < count; k++) {
        GenSprite s;
        s.x = -400 + (k % 64) * 20;
        s.y = -640 + (k / 64 % 64) * 20;
        s.z = -4000 - (k / 4096) * 100;
        s.picnum = tile;
        s.ang = int16_t((k * 97) & 2047);
        map.sprites.push_back(s);
    }
    const std::string path = folder() + "/room.map";
    genmap_writeFile(path, map);
    int32_t x, y, z;
    int16_t a, s;
    renderview_loadMap(path, &x, &y, &z, &a, &s);
}

void frame(int mode) {
    if (mode == 0) {
        renderview_drawView(-1000, 0, -6000, 0, 100 << 16, 0);
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawrooms(-1000, 0, -6000, 0, 100 << 16, 0);
    drawmasked();
    glFinish();
}

// Arg 0: r_models 0; 1: models; 2: the software frame. Arg 1: sprite count. Arg 2: r_vertexarrays.
// Arg 3: r_vbocount.
void BM_ModelFrame(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL context");
    const int kind = int(state.range(0));
    loadRoom(int(state.range(1)), int16_t(state.range(4)));
    renderview_openFrame(W, H);
    r_models = kind == 1 ? 1 : 0;
    r_vertexarrays = int32_t(state.range(2));
    r_vbocount = int32_t(state.range(3));
    if (kind != 2) {
        currentRendmode = 3;
        bpp = 32;
        prism_setupGL();
    }
    for (auto _ : state)
        frame(kind == 2 ? 0 : 3);
    bpp = 8;
    currentRendmode = 0;
    r_models = 1;
    r_vertexarrays = 1;
    r_vbocount = 64;
}

// Arg 0: 1 from the cache file, 0 decoding the PNG.
void BM_SkinLoad(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL context");
    const bool cached = state.range(0) == 1;
    char saved[4096];
    if (!getcwd(saved, sizeof saved) || chdir(folder().c_str()) != 0) return state.SkipWithError("no folder");
    r_texcompr = cached ? 2 : 0;
    r_texcache = cached ? 1 : 0;
    texcache_setupFiles();
    const int32_t model = model_lookupForTile(1, 0) >= 0 ? tileModels[model_lookupForTile(1, 0)].modelId : -1;
    md3model* md3 = model_findMd3(model);
    if (!md3) return state.SkipWithError("no model");
    model_deleteSkinTextures(0);
    model_loadSkinTexture(md3, 0, 0, 0); // stores it when cached
    for (auto _ : state) {
        model_deleteSkinTextures(0);
        benchmark::DoNotOptimize(model_loadSkinTexture(md3, 0, 0, 0));
        glFinish();
    }
    texcache_closeAll();
    r_texcompr = 0;
    r_texcache = 0;
    if (chdir(saved) != 0) state.SkipWithError("cannot go back");
}

} // namespace

// kind, sprites, vertex arrays, vbo count, tile
BENCHMARK(BM_ModelFrame)
    ->Args({1, 256, 1, 64, 1})
    ->Args({0, 256, 1, 64, 1})
    ->Args({2, 256, 1, 64, 1})
    ->Args({1, 256, 0, 64, 1})
    ->Args({1, 1, 1, 64, 2})
    ->Args({1, 4096, 1, 64, 1})
    ->Args({1, 256, 1, 1, 1})
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinLoad)->Arg(1)->Arg(0)->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    console.printRatio("BM_ModelFrame/1/256/1/64/1", "BM_ModelFrame/0/256/1/64/1");
    console.printRatio("BM_ModelFrame/1/256/1/64/1", "BM_ModelFrame/2/256/1/64/1");
    console.printRatio("BM_ModelFrame/1/256/0/64/1", "BM_ModelFrame/1/256/1/64/1");
    console.printRatio("BM_ModelFrame/1/256/1/1/1", "BM_ModelFrame/1/256/1/64/1");
    console.printRatio("BM_SkinLoad/1", "BM_SkinLoad/0");
    return 0;
}
