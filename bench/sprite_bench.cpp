// Sprites in the software view. A frame of a generated city (1024 sectors) with 2,000 sprites on its
// streets (drawrooms and drawmasked) against the same frame with the sprites hidden, over 256 poses at
// 640x480: the difference of the medians over the sprite pixels of a frame is the time per sprite
// pixel, printed at the end. And sortTsprites of 4096 entries against std::sort of the same keys, on
// sorted (friendly), shuffled and reversed (unfriendly) depths.
#include "bench/bench_common.h"
#include "bench/render_common.h"

#include "app/install.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/video/videomode.h"
#include "engine/map/mapdata.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;

// One camera view. angleQ16 and horizonQ16 are 16.16 fixed point, so a full turn of 2048 is 2048
// << 16; sector is the one loadCity placed x and y in.
struct Pose {
    int32_t x, y, z, angleQ16, horizonQ16;
    int16_t sector;
};

std::string benchFolder() {
    // The art and the palette are written on the first call only. Later calls return the same
    // path, so both city benchmarks load the same tiles.
    static std::string folder;
    if (folder.empty()) {
        folder = benchMakeFolder("sprite-bench");
        GenArt art = benchPatternArt();
        genart_writeFile(folder + "/tiles000.art", art);
        genpal_writeFile(folder + "/palette.dat", genpal_default(32));
    }
    return folder;
}

// 32 x 32 blocks of 1024 units: every fourth row and column is street (floor 0); the other cells are
// buildings of 4096 to 28672 units; 2,000 sprites stand on the streets.
GenMap cityWithSprites() {
    GenMap map = genmap_grid(1024, 1024, 32);
    std::vector<int> streets;
    for (int s = 0; s < 1024; s++) {
        const int row = s / 32, column = s % 32;
        map.sectors[s].ceilingz = -32768;
        const bool street = row % 4 == 0 || column % 4 == 0;
        // z grows downwards, so a building is a floor raised to a negative z. Row 1, column 1
        // gives (7 + 3) % 7 = 3 and a floor at -16384; the tallest, at -28672, still leaves 4096
        // below the ceiling.
        map.sectors[s].floorz = street ? 0 : -4096 * (1 + (row * 7 + column * 3) % 7);
        if (street) streets.push_back(s);
    }
    // The seed is fixed because each city benchmark builds the map anew. Both must get the same
    // sprites, or their medians could not be subtracted.
    std::mt19937 rng(2000);
    for (int k = 0; k < 2000; k++) {
        const int s = streets[rng() % streets.size()];
        // The offset runs from 64 to 959 in a cell of 1024, which keeps the sprite's position at
        // least 64 units from each side.
        const int32_t x = (s % 32) * 1024 + 64 + int32_t(rng() % 896);
        const int32_t y = (s / 32) * 1024 + 64 + int32_t(rng() % 896);
        const int i = genmap_addSprite(map, s, x, y, 0, int16_t(rng() % 16));
        map.sprites[size_t(i)].xrepeat = map.sprites[size_t(i)].yrepeat = uint8_t(16 + rng() % 48);
        // One in four stands along its angle as a wall sprite.
        if (k % 4 == 0) map.sprites[size_t(i)].cstat = 0x10;
        map.sprites[size_t(i)].ang = int16_t(rng() % 2048);
    }
    return map;
}

std::vector<Pose> loadCity() {
    benchLoadMap(benchFolder(), "city.map", cityWithSprites());
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = int16_t(w % 16);
    renderview_openFrame(WIDTH, HEIGHT);
    std::vector<Pose> poses;
    std::mt19937 rng(99);
    while (poses.size() < 256) {
        const int sector = int(rng() % uint32_t(numsectors));
        // Buildings have a negative floorz, so only street sectors pass and the camera is not put
        // inside a building. 448 of the 1024 cells are streets, so 256 poses take about 585 draws.
        if (sectors[sector].floorz != 0) continue;
        const wall& corner = walls[sectors[sector].wallptr];
        const int32_t px = corner.x + 64 + int32_t(rng() % 896), py = corner.y + 64 + int32_t(rng() % 896);
        // The eye is 6144 above the street: it looks over the buildings of 4096, while the others
        // rise above it. The horizon lies from 90 to just under 110, close to level.
        poses.push_back({px, py, -6144, int32_t(rng() % (2048u << 16)),
                         (90 << 16) + int32_t(rng() % (20u << 16)), int16_t(sector)});
    }
    return poses;
}

// Changes only bit 0x8000 of cstat, so the wall sprites keep their 0x10 and hiding can be undone.
// Slots with statnum MAXSTATUS hold no sprite and are left alone.
void setSpritesHidden(bool hidden) {
    for (int i = 0; i < MAXSPRITES; i++)
        if (sprites[i].statnum < MAXSTATUS)
            sprites[i].cstat = uint16_t(hidden ? (sprites[i].cstat | 0x8000) : (sprites[i].cstat & ~0x8000));
}

void drawFrame(const Pose& p) {
    renderview_draw(p.x, p.y, p.z, p.angleQ16, p.horizonQ16, p.sector);
    // Must follow renderview_draw: the sprites are painted over the rooms already in the frame.
    drawmasked();
}

// Sprite pixels per frame, averaged over the poses: the pixels that differ with and without sprites.
double spritePixelsPerFrame(const std::vector<Pose>& poses) {
    int64_t total = 0;
    // A copy of the frame without sprites is needed because the second drawing overwrites the same
    // frame memory. A pixel covered by several sprites counts once, and one whose colour a sprite
    // happens to repeat is not counted.
    std::vector<uint8_t> plain(size_t(WIDTH) * HEIGHT);
    for (const Pose& p : poses) {
        setSpritesHidden(true);
        drawFrame(p);
        std::memcpy(plain.data(), renderview_frame(), plain.size());
        setSpritesHidden(false);
        drawFrame(p);
        for (size_t k = 0; k < plain.size(); k++)
            total += plain[k] != renderview_frame()[k];
    }
    return double(total) / double(poses.size());
}

// Set by each run of cityFrame and read by main once all benchmarks have ended. Map and poses come
// from fixed seeds, so each run finds the same value.
double gSpritePixels = 0;

void cityFrame(benchmark::State& state, bool withSprites) {
    const std::vector<Pose> poses = loadCity();
    gSpritePixels = spritePixelsPerFrame(poses);
    // Needed for both variants, since spritePixelsPerFrame leaves the sprites shown. The untimed
    // round over all poses that follows keeps first-use costs out of the measurement.
    setSpritesHidden(!withSprites);
    for (const Pose& p : poses)
        drawFrame(p);
    size_t i = 0;
    for (auto _ : state) {
        drawFrame(poses[i++ % poses.size()]);
        benchmark::DoNotOptimize(renderview_frame()[0]);
    }
    state.counters["spritePixelsPerFrame"] = gSpritePixels;
    renderview_closeFrame();
}

void BM_CityFrameWithSprites(benchmark::State& state) {
    cityFrame(state, true);
}
void BM_CityFrameWithoutSprites(benchmark::State& state) {
    cityFrame(state, false);
}

// ---- sorting ----

enum Order { SORTED = 0, SHUFFLED = 1, REVERSED = 2 };

std::vector<int32_t> depthKeys(int order) {
    std::vector<int32_t> keys(MAXSPRITESONSCREEN);
    // The keys are 2000, 2037, 2074 and so on, all different, so the result does not depend on how
    // a sort treats equal depths. The shuffle has a fixed seed and gives both sorts the same
    // input.
    for (int k = 0; k < MAXSPRITESONSCREEN; k++)
        keys[size_t(k)] = 2000 + k * 37;
    if (order == SHUFFLED) std::shuffle(keys.begin(), keys.end(), std::mt19937(4096));
    if (order == REVERSED) std::reverse(keys.begin(), keys.end());
    return keys;
}

void BM_SortTsprites(benchmark::State& state) {
    const std::vector<int32_t> keys = depthKeys(int(state.range(0)));
    std::vector<TspriteScreen> screen(MAXSPRITESONSCREEN);
    std::vector<tsprite*> order(MAXSPRITESONSCREEN);
    for (int k = 0; k < MAXSPRITESONSCREEN; k++) {
        screen[size_t(k)] = {k * 256, keys[size_t(k)], 0};
        order[size_t(k)] = &tsprites[k];
    }
    for (auto _ : state) {
        // The sort works in place, so its two parallel arrays are refilled before each run;
        // otherwise every run after the first would get sorted input. The copying is timed here
        // and in BM_StdSort alike.
        std::memcpy(tspriteScreen, screen.data(), sizeof(TspriteScreen) * MAXSPRITESONSCREEN);
        std::memcpy(tspriteDrawOrder, order.data(), sizeof(tsprite*) * MAXSPRITESONSCREEN);
        sortTsprites(0, MAXSPRITESONSCREEN);
        benchmark::DoNotOptimize(tspriteScreen[0].depth);
    }
}

// Joins what sortTsprites keeps in two arrays, so that std::sort moves a sprite's screen data and
// its pointer together.
struct Keyed {
    TspriteScreen screen;
    tsprite* spr;
};

void BM_StdSort(benchmark::State& state) {
    const std::vector<int32_t> keys = depthKeys(int(state.range(0)));
    std::vector<Keyed> source(MAXSPRITESONSCREEN), work(MAXSPRITESONSCREEN);
    for (int k = 0; k < MAXSPRITESONSCREEN; k++)
        source[size_t(k)] = {{k * 256, keys[size_t(k)], 0}, &tsprites[k]};
    for (auto _ : state) {
        std::memcpy(work.data(), source.data(), sizeof(Keyed) * MAXSPRITESONSCREEN);
        std::sort(work.begin(), work.end(),
                  [](const Keyed& a, const Keyed& b) { return a.screen.depth < b.screen.depth; });
        benchmark::DoNotOptimize(work[0].screen.depth);
    }
}

// 512 iterations are exactly two rounds of the 256 poses, so the runs with and without sprites
// average the same views.
BENCHMARK(BM_CityFrameWithSprites)->Unit(benchmark::kMicrosecond)->Iterations(512)->Repetitions(3);
BENCHMARK(BM_CityFrameWithoutSprites)->Unit(benchmark::kMicrosecond)->Iterations(512)->Repetitions(3);
BENCHMARK(BM_SortTsprites)
    ->Arg(SORTED)
    ->Arg(SHUFFLED)
    ->Arg(REVERSED)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3);
BENCHMARK(BM_StdSort)
    ->Arg(SORTED)
    ->Arg(SHUFFLED)
    ->Arg(REVERSED)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better). Order 0: sorted, 1: shuffled, 2: reversed depths.\n");
    for (const char* order : {"0", "1", "2"})
        reporter.printRatio(std::string("BM_SortTsprites/") + order, std::string("BM_StdSort/") + order);
    reporter.printRatio("BM_CityFrameWithSprites", "BM_CityFrameWithoutSprites");
    const double with = reporter.median("BM_CityFrameWithSprites");
    const double without = reporter.median("BM_CityFrameWithoutSprites");
    // Skipped unless both medians and the pixel count are positive, which also rules out a
    // division by zero. A difference of 1 ms over 100,000 sprite pixels would print 10 ns.
    if (with > 0 && without > 0 && gSpritePixels > 0)
        printf("sprite pixels per frame %.0f; %.2f ns per sprite pixel\n", gSpritePixels,
               (with - without) * 1e9 / gSpritePixels);
    return 0;
}
