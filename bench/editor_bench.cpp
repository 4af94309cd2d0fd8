// The editor's wrappers against what they wrap, on the largest map (4096 sectors, 16384 walls, 16384
// sprites): one pass of the 3D view (editor_draw3DView: the aspect, the room-over-room passes, the
// game's sprite pass and the script events around drawrooms and drawmasked) against drawrooms and
// drawmasked alone, at 640x480; and editor_openMap plus editor_writeMap (hooks, tag labels, the
// corruption check, the repair pass, "backup.map") against engineReadMap plus engineWriteMap. Counters:
// editor_ms, engine_ms and ratio (editor time / engine time). Then an open and a save of a small map in a
// folder crowded with kept copies of unfinished saves, against the same in a bare folder.
#include "bench/bench_common.h"
#include "bench/render_common.h"

#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "editor/files/mapio.h"
#include "engine/console/osd.h"
#include "engine/files/vfs.h"
#include "engine/map/mapfile.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string& benchFolder() {
    static std::string folder;
    if (folder.empty()) {
        folder = benchMakeFolder("editor-bench");
        genart_writeFile(folder + "/tiles000.art", benchPatternArt());
        genpal_writeFile(folder + "/palette.dat", genpal_default(32));
        genmap_writeFile(folder + "/maximal.map", genmap_maximal(), 8);
    }
    return folder;
}

void report(benchmark::State& state, double editorSeconds, double engineSeconds) {
    if (state.iterations() == 0 || engineSeconds <= 0) return;
    state.counters["editor_ms"] = editorSeconds * 1e3 / double(state.iterations());
    state.counters["engine_ms"] = engineSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = editorSeconds / engineSeconds;
}

void BM_Draw3DViewVersusDrawroomsAndDrawmasked(benchmark::State& state) {
    const std::string& folder = benchFolder();
    app_install();
    renderview_initEngine();
    renderview_loadArt(folder);
    int32_t x, y, z;
    int16_t angle, sector;
    if (renderview_loadMap(folder + "/maximal.map", &x, &y, &z, &angle, &sector) < 0 ||
        renderview_openFrame(640, 480) != 0) {
        state.SkipWithError("the map or the frame could not be made");
        return;
    }
    editorPos = {x, y, z};
    editorAngle = angle;
    editorSector = sector;
    double editorSeconds = 0, engineSeconds = 0;
    for (auto _ : state) {
        editorSeconds += secondsOf([] { editor_draw3DView(); });
        engineSeconds += secondsOf([&] {
            drawrooms(x, y, z, int32_t(angle) << 16, 100 << 16, sector);
            drawmasked();
        });
        benchmark::DoNotOptimize(renderview_frame()[0]);
    }
    report(state, editorSeconds, engineSeconds);
    renderview_closeFrame();
}
BENCHMARK(BM_Draw3DViewVersusDrawroomsAndDrawmasked)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sets the program up to open and save maps in `folder`, its working folder. False (the run skipped with
// an error) where it cannot go there.
bool enterFolder(benchmark::State& state, const std::string& folder) {
    app_install();
    renderview_initEngine();
    osd_init();
    pathsearchmode = 1;
    if (chdir(folder.c_str()) == 0) return true;
    state.SkipWithError("no folder");
    return false;
}

void BM_OpenAndWriteVersusReadAndWrite(benchmark::State& state) {
    if (!enterFolder(state, benchFolder())) return;
    double editorSeconds = 0, engineSeconds = 0;
    for (auto _ : state) {
        int result = 0;
        editorSeconds += secondsOf([&] {
            result |= editor_openMap("maximal.map", MAPIO_OPEN_NO_MAPHACK);
            result |= editor_writeMap("editor.map") ? 0 : 1;
        });
        engineSeconds += secondsOf([&] {
            int32_t position[3];
            int16_t angle, sector;
            result |= engineReadMap("maximal.map", MAPREAD_SKIP_EXTRAS, position, &angle, &sector) < 0;
            result |= engineWriteMap("engine.map", position, angle, sector);
        });
        if (result != 0) {
            state.SkipWithError("a map could not be read or written");
            break;
        }
    }
    report(state, editorSeconds, engineSeconds);
}
BENCHMARK(BM_OpenAndWriteVersusReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// An open and a save of a small map (two rooms) in a folder that also holds 10,000 kept copies of
// unfinished saves ("e<n>-recovered.map", 40 bytes each, as many as years of kills could leave), against
// the same in a folder holding the map alone: argument 1 is the crowded folder, 0 the bare one. The
// crowded folder's names are made once, before the timed runs, which start once its last change is a few
// seconds past, so that the open finds it as a user's open does.
constexpr int kKeptCopies = 10000;

// The two folders, removed with what they hold when the program ends.
struct KeptCopiesFolders {
    std::string folders[2];
    ~KeptCopiesFolders() {
        std::error_code error;
        for (const std::string& folder : folders)
            if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
};

const std::string& keptCopiesFolder(bool crowded) {
    static KeptCopiesFolders made;
    std::string& folder = made.folders[crowded];
    if (folder.empty()) {
        folder = benchMakeFolder(crowded ? "editor-bench-kept" : "editor-bench-bare");
        genart_writeFile(folder + "/tiles000.art", benchPatternArt());
        genpal_writeFile(folder + "/palette.dat", genpal_default(32));
        genmap_writeFile(folder + "/small.map", genmap_twoRooms(), 8);
        for (int n = 0; crowded && n < kKeptCopies; ++n)
            if (FILE* out = fopen((folder + "/e" + std::to_string(n) + "-recovered.map").c_str(), "wb")) {
                fputs("a kept copy of an unfinished save, 40 b\n", out);
                fclose(out);
            }
        // As a user's folder is found: its last change a few seconds past, not made a moment ago.
        struct stat made;
        while (stat(folder.c_str(), &made) == 0 &&
               std::max(made.st_mtim.tv_sec, made.st_ctim.tv_sec) + 4 > time(nullptr))
            usleep(100 * 1000);
    }
    return folder;
}

void openBesideKeptCopies(benchmark::State& state, bool save) {
    if (!enterFolder(state, keptCopiesFolder(state.range(0) != 0))) return;
    if (editor_openMap("small.map", MAPIO_OPEN_NO_MAPHACK) != 0) {
        state.SkipWithError("the map could not be opened");
        return;
    }
    for (auto _ : state) {
        const bool done = save ? editor_writeMap("small.map") != nullptr
                               : editor_openMap("small.map", MAPIO_OPEN_NO_MAPHACK) == 0;
        if (!done) {
            state.SkipWithError("the map could not be opened or saved");
            break;
        }
    }
}

void BM_OpenBesideKeptCopies(benchmark::State& state) {
    openBesideKeptCopies(state, false);
}
BENCHMARK(BM_OpenBesideKeptCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveBesideKeptCopies(benchmark::State& state) {
    openBesideKeptCopies(state, true);
}
BENCHMARK(BM_SaveBesideKeptCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
