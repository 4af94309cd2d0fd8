// What the 2D mode costs while the user does nothing, and what one 2D frame of a full map costs.
//
// - Idle loop: process CPU time (getrusage, all threads) over 5 seconds of editor_loop2D on SDL's dummy
//   video driver with the 120 Hz timer running (a small map, the camera in a room), ended by the
//   2D-mode key that an SDL timer pushes after 5 seconds, against a bare loop of
//   SDL_WaitEventTimeout(50 ms) over the same time. Counters: cpu_ms (per 5 s).
// - Frame: the grid and the overhead map of the maximal map (4096 sectors, 16384 walls, 16384 sprites) at
//   the zoom that shows all of it, against drawing the same projected wall lines with a plain Bresenham
//   loop into the same frame (the least any line drawing costs).

#include "bench/bench_common.h"
#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "editor/input/loop2d.h"
#include "editor/services/settings.h"
#include "editor/views/view2d.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/timer.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "tools/gen/gen.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr Uint32 IDLE_MS = 5000;

std::string folder;
bool screenReady = false;
void openScreen() {
    if (screenReady) return;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    folder = "/tmp/ostravel_loop2d_bench_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    genpal_writeFile(folder + "/palette.dat", genpal_default());
    vfs_addSearchDir(folder.c_str(), 1);
    if (engineInit() != 0 || videoSwitchTo3d(0, 1024, 768, 8, 1) != 0) return;
    SDL_InitSubSystem(SDL_INIT_TIMER);
    SDL_StopTextInput();
    sdlayer_fillScancodeTable();
    input_identityKeyRemap();
    timer_init(120);
    timer_setTickHandler(editor_moveTimer);
    pathsearchmode = 1;
    screenReady = true;
}

bool loadMap(const GenMap& map) {
    const std::string path = folder + "/bench.map";
    genmap_writeFile(path, map, 8);
    int32_t position[3];
    int16_t angle, sector;
    const int result =
        engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sector);
    std::remove(path.c_str());
    editorPos = {position[0], position[1], position[2]};
    editorSector = sector;
    return result >= 0;
}

Uint32 push2DModeKey(Uint32, void*) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_KP_ENTER;
    event.key.keysym.sym = SDLK_KP_ENTER;
    SDL_PushEvent(&event);
    return 0;
}

template <typename Wait> void idleRun(benchmark::State& state, Wait wait) {
    openScreen();
    if (!screenReady || !loadMap(genmap_twoRooms())) {
        state.SkipWithError("no screen or map");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        input_keyState[0x9C] = 0;
        const double before = benchProcessCpuMs();
        SDL_AddTimer(IDLE_MS, push2DModeKey, nullptr);
        wait();
        cpu = benchProcessCpuMs() - before;
        state.SetIterationTime(cpu / 1e3);
    }
    state.counters["cpu_ms"] = cpu;
}

void BM_IdleBareWaitLoop(benchmark::State& state) {
    idleRun(state, [] {
        for (;;) {
            SDL_WaitEventTimeout(nullptr, 50);
            SDL_Event event;
            bool key = false;
            while (SDL_PollEvent(&event))
                key |= event.type == SDL_KEYDOWN;
            if (key) return;
        }
    });
}
void BM_IdleLoop2D(benchmark::State& state) {
    idleRun(state, [] { editor_loop2D(); });
}
BENCHMARK(BM_IdleBareWaitLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleLoop2D)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- one frame of the maximal map ----

bool maximalReady = false;
void openMaximal() {
    if (maximalReady) return;
    openScreen();
    if (!screenReady) return;
    initDivisionTables();
    initLookupTables();
    if (!loadMap(genmap_maximal()) || numwalls != MAXWALLS) return;
    videoSwitchTo2d(0, 1024, 768, 1);
    ydim2d = ydim - 26;
    zoom = 16; // the whole map on screen
    editorPos = {0, 0, 0};
    maximalReady = true;
}

void BM_Frame2DMaximal(benchmark::State& state) {
    openMaximal();
    if (!maximalReady) {
        state.SkipWithError("map not loaded");
        return;
    }
    for (auto _ : state) {
        draw2d_clear();
        draw2d_grid(editorPos.x, editorPos.y, editorPos.z, editorSector, zoom, 8);
        draw2d_map(editorPos.x, editorPos.y, editorPos.z, editorAngle, zoom);
    }
}

// The same walls projected the same way and drawn with a plain Bresenham loop.
void BM_PlainBresenhamMaximal(benchmark::State& state) {
    openMaximal();
    if (!maximalReady) {
        state.SkipWithError("map not loaded");
        return;
    }
    for (auto _ : state) {
        draw2d_clear();
        sdlayer_lockFrame();
        uint8_t* frame = frameBuffer;
        const int pitch = int(frameBytesPerLine);
        for (int w = 0; w < numwalls; w++) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            int x0, y0, x1, y1;
            draw2d_projectPoint(&x0, &y0, a.x - editorPos.x, a.y - editorPos.y, zoom);
            draw2d_projectPoint(&x1, &y1, b.x - editorPos.x, b.y - editorPos.y, zoom);
            x0 += view2dCenterX;
            y0 += view2dCenterY;
            x1 += view2dCenterX;
            y1 += view2dCenterY;
            const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
            const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
            int error = dx + dy;
            for (;;) {
                if (x0 >= 0 && x0 < xdim && y0 >= 0 && y0 < ydim2d) frame[y0 * pitch + x0] = 15;
                if (x0 == x1 && y0 == y1) break;
                const int e2 = 2 * error;
                if (e2 >= dy) {
                    error += dy;
                    x0 += sx;
                }
                if (e2 <= dx) {
                    error += dx;
                    y0 += sy;
                }
            }
        }
        sdlayer_unlockFrame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Frame2DMaximal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBresenhamMaximal)->Unit(benchmark::kMillisecond);

} // namespace
