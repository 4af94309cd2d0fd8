// The editor's overhead views at 1920 x 1080.
//
// Textured map: drawTextured2dMap of the 4096-sector grid, time per filled pixel ("ns_per_px"), against
// classicSpan filling the same spans (the runs of one floor's colour on each row of the drawn frame)
// with the same texture and shade table: the peer is the span loop alone, without projection, clipping,
// scan conversion or set-up. Friendly: zoom 4096 (cells of 256 pixels, few polygons, long spans);
// unfriendly: zoom 256 (cells of 16 pixels, 4096 polygons, short spans).
//
// Line map: draw2d_map of the largest map (4096 sectors, 16384 walls, 16384 sprites), time per frame
// ("ms_per_frame"). Friendly: zoom 16384 (most walls off screen); unfriendly: zoom 256 (every wall and
// sprite on screen).
#include "bench/render_common.h"

#include "app/install.h"
#include "engine/art/palette.h"
#include "engine/draw2d/draw2d.h"
#include "engine/view3d/loops.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/draw2d/textured2d.h"
#include "engine/video/videomode.h"
#include "engine/map/mapdata.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080;
constexpr uint8_t SENTINEL = 0;

std::string benchFolder() {
    static std::string folder;
    if (folder.empty()) {
        folder = benchMakeFolder("map2d-bench");
        // Tiles 1..255: 64 x 64, all one colour (the tile's number), so a floor's pixels show its spans.
        GenArt art;
        for (int k = 0; k < 256; k++) {
            GenTile tile;
            tile.width = tile.height = 64;
            tile.pixels.assign(64 * 64, uint8_t(k));
            art.tiles.push_back(tile);
        }
        genart_writeFile(folder + "/tiles000.art", art);
        genpal_writeFile(folder + "/palette.dat", genpal_identityShades(32));
    }
    return folder;
}

void loadMap(const GenMap& map) {
    benchLoadMap(benchFolder(), "map2d.map", map);
    renderview_openFrame(W, H);
    ydim2d = H - 26;
    view2dCenterX = W / 2;
    view2dCenterY = ydim2d / 2;
}

GenMap paintedGrid() {
    GenMap map = genmap_grid(4096, 1024);
    for (size_t s = 0; s < map.sectors.size(); s++)
        map.sectors[s].floorpicnum = int16_t(1 + s % 255);
    return map;
}

void setUpTextured() {
    static const GenMap map = paintedGrid();
    loadMap(map);
    renderview_setWindow(0, 0, W - 1, H - 27);
    std::memset(shownSectors, 0xFF, sizeof shownSectors);
}

int64_t filledPixels() {
    int64_t n = 0;
    for (size_t i = 0; i < size_t(W) * H; i++)
        n += renderview_frame()[i] != SENTINEL;
    return n;
}

void BM_Textured2dGrid4096(benchmark::State& state) {
    setUpTextured();
    const int32_t zoom = int32_t(state.range(0));
    std::memset(renderview_frame(), SENTINEL, size_t(W) * H);
    drawTextured2dMap(32768, 32768, zoom, 1536);
    const int64_t pixels = filledPixels();
    for (auto _ : state) {
        drawTextured2dMap(32768, 32768, zoom, 1536);
        benchmark::DoNotOptimize(renderview_frame()[0]);
    }
    state.counters["filled"] = double(pixels);
    state.counters["ns_per_px"] = benchmark::Counter(
        double(pixels) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    renderview_closeFrame();
}

void BM_ClassicSpanSameSpans(benchmark::State& state) {
    setUpTextured();
    const int32_t zoom = int32_t(state.range(0));
    std::memset(renderview_frame(), SENTINEL, size_t(W) * H);
    drawTextured2dMap(32768, 32768, zoom, 1536);
    // The spans: runs of one colour on each row.
    struct Span {
        int32_t y, left, right;
    };
    std::vector<Span> spans;
    const uint8_t* frame = renderview_frame();
    int64_t pixels = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W;) {
            const uint8_t c = frame[size_t(y) * W + x];
            int end = x;
            while (end + 1 < W && frame[size_t(y) * W + end + 1] == c)
                end++;
            if (c != SENTINEL) {
                spans.push_back({y, x, end});
                pixels += end - x + 1;
            }
            x = end + 1;
        }
    static uint8_t texture[64 * 64];
    std::memset(texture, 9, sizeof texture);
    classicSetSpanTexture(6, 6, texture);
    classicSetSpanShade(palookup[0]);
    classicSetSpanSteps(1 << 22, 1 << 21);
    uint8_t* out = renderview_frame();
    for (auto _ : state) {
        for (const Span& s : spans)
            classicSpan(s.right - s.left, 1, 0, uint32_t(s.y) << 20, uint32_t(s.right) << 22,
                        out + size_t(s.y) * W + s.right);
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["filled"] = double(pixels);
    state.counters["ns_per_px"] = benchmark::Counter(
        double(pixels) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    renderview_closeFrame();
}

void BM_LineMapMaximal(benchmark::State& state) {
    static const GenMap map = genmap_maximal();
    loadMap(map);
    const int32_t zoom = int32_t(state.range(0));
    for (int k = 0; k < 256; k++)
        editorColorIndex[k] = uint8_t(k);
    for (auto _ : state) {
        draw2d_clear();
        draw2d_map(32768, 32768, 0, 1536, zoom);
        benchmark::DoNotOptimize(renderview_frame()[0]);
    }
    state.counters["ms_per_frame"] =
        benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    renderview_closeFrame();
}

} // namespace

BENCHMARK(BM_Textured2dGrid4096)->Arg(4096)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicSpanSameSpans)->Arg(4096)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineMapMaximal)->Arg(16384)->Arg(256)->Unit(benchmark::kMillisecond);
