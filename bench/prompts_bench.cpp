// What the editor's modal prompts cost while the user thinks, and what the 2D view's picks cost per
// pointer move.
//
// - Idle prompts: process CPU time (getrusage, all threads) over 3 seconds of getnumber16, getnumber256
//   (its 3D view left out: no map is loaded) and editor_askYesNo waiting on SDL's dummy video driver
//   with the 120 Hz timer running, each ended by an Esc that an SDL timer pushes after 3 seconds,
//   against a bare loop of SDL_WaitEventTimeout over the same 3 seconds (the least any waiting loop
//   costs). Counters: cpu_ms (per 3 s) and ratio (prompt / bare loop).
// - Picks: editor_pickPoint and editor_pickLine for one pointer position on the maximal map (16384 walls,
//   16384 sprites), against a plain loop over the wall and sprite arrays that computes the same
//   distances. Counter: ratio (picks / plain loop).

#include "bench/bench_common.h"
#include "editor/views/prompts.h"
#include "editor/services/settings.h"
#include "editor/views/view2d.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/timer.h"
#include "tools/gen/gen.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr Uint32 IDLE_MS = 3000;

bool screenReady = false;
void openScreen() {
    if (screenReady) return;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    const std::string folder = "/tmp/ostravel_prompts_bench_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    genpal_writeFile(folder + "/palette.dat", genpal_default());
    vfs_addSearchDir(folder.c_str(), 1);
    if (engineInit() != 0 || videoSwitchTo2d(0, 1024, 768, 1) != 0) return;
    SDL_InitSubSystem(SDL_INIT_TIMER);
    SDL_StopTextInput();
    sdlayer_fillScancodeTable();
    input_identityKeyRemap();
    timer_init(120);
    prompt_services.draw3DView = nullptr;
    prompt_services.frameKeys = nullptr;
    screenReady = true;
}

Uint32 pushEscape(Uint32, void*) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    event.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&event);
    return 0;
}

template <typename Wait> void idleRun(benchmark::State& state, Wait wait) {
    openScreen();
    if (!screenReady) {
        state.SkipWithError("no 2D screen");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        input_keyState[0x01] = 0;
        const double before = benchProcessCpuMs();
        SDL_AddTimer(IDLE_MS, pushEscape, nullptr);
        wait();
        cpu = benchProcessCpuMs() - before;
        state.SetIterationTime(cpu / 1e3);
    }
    state.counters["cpu_ms"] = cpu;
}

void BM_IdleBareWaitLoop(benchmark::State& state) {
    idleRun(state, [] {
        for (;;) {
            SDL_WaitEventTimeout(nullptr, 500);
            SDL_Event event;
            bool escape = false;
            while (SDL_PollEvent(&event))
                escape |= event.type == SDL_KEYDOWN;
            if (escape) return;
        }
    });
}
void BM_IdleGetnumber16(benchmark::State& state) {
    idleRun(state, [] { benchmark::DoNotOptimize(getnumber16("Lotag: ", 5, 100, 0, nullptr)); });
}
void BM_IdleGetnumber256(benchmark::State& state) {
    idleRun(state, [] { benchmark::DoNotOptimize(getnumber256("Lotag: ", 5, 100, 0, nullptr)); });
}
void BM_IdleAskYesNo(benchmark::State& state) {
    idleRun(state, [] { benchmark::DoNotOptimize(editor_askYesNo(nullptr, 0)); });
}
BENCHMARK(BM_IdleBareWaitLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleGetnumber16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleGetnumber256)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleAskYesNo)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- picks ----

bool mapReady = false;
void loadMaximal() {
    if (mapReady) return;
    initDivisionTables();
    initLookupTables();
    pathsearchmode = 1;
    const std::string path = "/tmp/ostravel_prompts_bench_" + std::to_string(getpid()) + ".map";
    genmap_writeFile(path, genmap_maximal(), 8);
    int32_t position[3];
    int16_t angle, sector;
    const int result =
        engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sector);
    std::remove(path.c_str());
    mapReady = result >= 0 && numwalls == MAXWALLS;
    grid = 8;
    zoom = 768;
}

std::vector<std::pair<int32_t, int32_t>> pointers() {
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> coordinate(0, 64 * 1024);
    std::vector<std::pair<int32_t, int32_t>> list(1024);
    for (auto& p : list)
        p = {coordinate(random), coordinate(random)};
    return list;
}

void BM_PickPointAndLine(benchmark::State& state) {
    loadMaximal();
    if (!mapReady) {
        state.SkipWithError("map not loaded");
        return;
    }
    const auto list = pointers();
    size_t i = 0;
    for (auto _ : state) {
        const auto [mx, my] = list[i++ & 1023];
        pointHighlight = int16_t(editor_pickPoint(mx, my, -1));
        benchmark::DoNotOptimize(editor_pickLine(mx, my, -1, 1));
    }
}

// The distances alone: each wall's first point and nearest segment point, each sprite's position.
void BM_PlainDistanceLoop(benchmark::State& state) {
    loadMaximal();
    if (!mapReady) {
        state.SkipWithError("map not loaded");
        return;
    }
    const auto list = pointers();
    size_t i = 0;
    for (auto _ : state) {
        const auto [mx, my] = list[i++ & 1023];
        int64_t bestPoint = INT64_MAX, bestLine = INT64_MAX;
        for (int w = 0; w < numwalls; w++) {
            const wall &a = walls[w], &b = walls[a.point2];
            bestPoint =
                std::min<int64_t>(bestPoint, std::llabs(int64_t(a.x) - mx) + std::llabs(int64_t(a.y) - my));
            const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
            const int64_t t = (int64_t(mx) - a.x) * dx + (int64_t(my) - a.y) * dy, l2 = dx * dx + dy * dy;
            int64_t nx = a.x, ny = a.y;
            if (t >= l2 && t > 0) {
                nx = b.x;
                ny = b.y;
            } else if (t > 0) {
                const int64_t k = ((t * 32768) / l2) << 15;
                nx += (dx * k) >> 30;
                ny += (dy * k) >> 30;
            }
            bestLine = std::min<int64_t>(bestLine, std::llabs(nx - mx) + std::llabs(ny - my));
        }
        for (int s = 0; s < MAXSPRITES; s++)
            if (sprites[s].statnum < MAXSTATUS)
                bestPoint = std::min<int64_t>(bestPoint, std::llabs(int64_t(sprites[s].x) - mx) +
                                                             std::llabs(int64_t(sprites[s].y) - my));
        benchmark::DoNotOptimize(bestPoint);
        benchmark::DoNotOptimize(bestLine);
    }
}
BENCHMARK(BM_PickPointAndLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainDistanceLoop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    auto ratio = [&](const char* a, const char* b) { console.printRatio(a, b); };
    ratio("BM_IdleGetnumber16", "BM_IdleBareWaitLoop");
    ratio("BM_IdleGetnumber256", "BM_IdleBareWaitLoop");
    ratio("BM_IdleAskYesNo", "BM_IdleBareWaitLoop");
    ratio("BM_PickPointAndLine", "BM_PlainDistanceLoop");
    engineShutdown();
    return 0;
}
