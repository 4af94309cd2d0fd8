// What the map browser's first frame and quick map cycling cost.
//
// - Browser: the first frame of Load for a local folder of 5,000 "*.map" files written in shuffled
//   order (editor_browserList: listing, matching and sorting through common_fileLists, then
//   editor_browserDraw of the two columns into a 1024x768 8-bit frame on SDL's dummy video driver),
//   against opendir + readdir + fnmatch("*.map", FNM_CASEFOLD) + std::sort of the same names (the least
//   any sorted listing costs; nothing drawn).
// - Ctrl+X: editor_quickMapCycle through 100 maps of 256 sectors each (the folder listed again for every
//   key, each map opened as the editor opens it), against engineReadMap of the same 100 files.

#include "bench/bench_common.h"
#include "editor/services/editstate.h"
#include "editor/files/mapbrowser.h"
#include "editor/files/mapio.h"
#include "editor/main/editor_install.h"
#include "engine/files/vfs.h"
#include "engine/map/mapfile.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "tools/gen/gen.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fnmatch.h>
#include <numeric>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int BROWSER_FILES = 5000;
constexpr int CYCLE_MAPS = 100;

std::string folder;
bool screenReady = false;
void openScreen() {
    if (screenReady) return;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    folder = "/tmp/ostravel_filemenu_bench_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    genpal_writeFile(folder + "/palette.dat", genpal_default());
    vfs_addSearchDir(folder.c_str(), 1);
    if (engineInit() != 0 || videoSwitchTo2d(0, 1024, 768, 1) != 0) return;
    SDL_StopTextInput();
    sdlayer_fillScancodeTable();
    input_identityKeyRemap();
    pathsearchmode = 1;
    screenReady = true;
}

// ---- the browser's first frame ----

std::string manyFolder;
bool manyReady = false;
void makeManyFolder() {
    if (manyReady) return;
    openScreen();
    if (!screenReady) return;
    manyFolder = folder + "/many/";
    mkdir(manyFolder.c_str(), 0700);
    std::vector<int> order(BROWSER_FILES);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(39));
    for (int n : order) {
        char name[32];
        snprintf(name, sizeof name, "level%05d.map", n);
        FILE* file = fopen((manyFolder + name).c_str(), "wb");
        if (!file) return;
        fclose(file);
    }
    manyReady = true;
}

void BM_BrowserFirstFrame(benchmark::State& state) {
    makeManyFolder();
    if (!manyReady) {
        state.SkipWithError("no screen or folder");
        return;
    }
    for (auto _ : state) {
        if (editor_browserList(manyFolder.c_str()) != 0) {
            state.SkipWithError("folder not listed");
            return;
        }
        editor_browserDraw();
        benchmark::ClobberMemory();
    }
    if (mapBrowser.list.numFiles != BROWSER_FILES) state.SkipWithError("not every file listed");
}

void BM_ReaddirFnmatchSort(benchmark::State& state) {
    makeManyFolder();
    if (!manyReady) {
        state.SkipWithError("no folder");
        return;
    }
    size_t count = 0;
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* dir = opendir(manyFolder.c_str());
        if (!dir) {
            state.SkipWithError("no folder");
            return;
        }
        while (const dirent* entry = readdir(dir))
            if (fnmatch("*.map", entry->d_name, FNM_CASEFOLD) == 0) names.emplace_back(entry->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
        count = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    if (count != size_t(BROWSER_FILES)) state.SkipWithError("not every file listed");
}
BENCHMARK(BM_BrowserFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirFnmatchSort)->Unit(benchmark::kMillisecond);

// ---- Ctrl+X through 100 maps ----

std::string cycleFolder;
bool cycleReady = false;
// CYCLE_MAPS + 1 maps: the first is the one open before the keys, the other 100 are cycled through.
std::string cycleMap(int n) {
    char name[32];
    snprintf(name, sizeof name, "map%03d.map", n);
    return cycleFolder + name;
}
void makeCycleFolder() {
    if (cycleReady) return;
    openScreen();
    if (!screenReady) return;
    cycleFolder = folder + "/cycle/";
    mkdir(cycleFolder.c_str(), 0700);
    const GenMap map = genmap_grid(256, 1024);
    for (int n = 0; n <= CYCLE_MAPS; n++)
        if (genmap_writeFile(cycleMap(n), map, 8) != 0) return;
    cycleReady = true;
}

void BM_QuickMapCycle100(benchmark::State& state) {
    makeCycleFolder();
    if (!cycleReady) {
        state.SkipWithError("no screen or maps");
        return;
    }
    snprintf(browserFolder, sizeof browserFolder, "%s", cycleFolder.c_str());
    // A load resets the 2D loop's state through the editor's call table, as in the program.
    editor_install();
    for (auto _ : state) {
        state.PauseTiming();
        const bool opened = editor_openMap(cycleMap(0).c_str(), MAPIO_OPEN_NO_MAPHACK) == 0;
        mapChanged = 0;
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("first map not opened");
            return;
        }
        for (int n = 0; n < CYCLE_MAPS; n++)
            editor_quickMapCycle(0);
    }
    if (std::string(boardName) != cycleMap(CYCLE_MAPS) || numsectors != 256)
        state.SkipWithError("the cycle did not reach the last map");
}

void BM_EngineReadMap100(benchmark::State& state) {
    makeCycleFolder();
    if (!cycleReady) {
        state.SkipWithError("no maps");
        return;
    }
    for (auto _ : state) {
        for (int n = 1; n <= CYCLE_MAPS; n++) {
            int32_t position[3] = {0, 0, 0};
            int16_t angle = 0, sector = -1;
            if (engineReadMap(cycleMap(n).c_str(), MAPIO_OPEN_NO_MAPHACK, position, &angle, &sector) < 0) {
                state.SkipWithError("map not read");
                return;
            }
        }
    }
}
BENCHMARK(BM_QuickMapCycle100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineReadMap100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter console;
    benchmark::RunSpecifiedBenchmarks(&console);
    console.printRatio("BM_BrowserFirstFrame", "BM_ReaddirFnmatchSort");
    console.printRatio("BM_QuickMapCycle100", "BM_EngineReadMap100");
    engineShutdown();
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
    return 0;
}
