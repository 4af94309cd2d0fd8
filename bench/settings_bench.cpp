// The settings file: a 42 MB "ostravel.cfg" (half a million comment lines, then every setting once, the
// file the editor writes) read with editor_readSettings, against reading the same file once line by line
// in the reader's pieces of 999 characters (what one pass costs, nothing looked up). Every key is looked up
// in what the one pass kept, so the ratio stays near 1 whatever the size; looking each key up by reading
// the file again from its start would make it about the number of keys (some 90).

#include "bench/bench_common.h"
#include "editor/services/settings.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/video/videomode.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::string& largeFile() {
    static const std::string path = [] {
        const std::string folder = "/tmp/ostravel-settings-bench-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        const std::string keys = folder + "/keys.cfg";
        editor_writeSettings(keys.c_str());
        std::string text;
        const std::string comment = "; " + std::string(80, 'c') + "\n";
        while (text.size() < (size_t(42) << 20))
            text += comment;
        FILE* in = fopen(keys.c_str(), "rb");
        char buffer[4096];
        size_t n;
        while (in && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
            text.append(buffer, n);
        if (in) fclose(in);
        const std::string large = folder + "/ostravel.cfg";
        FILE* out = fopen(large.c_str(), "wb");
        if (out) {
            fwrite(text.data(), 1, text.size(), out);
            fclose(out);
        }
        return large;
    }();
    return path;
}

void BM_ReadSettings42MB(benchmark::State& state) {
    testreset_all();
    log_setStderrVerbosity(LOG_ERROR - 1);
    const std::string& path = largeFile();
    for (auto _ : state) {
        state.SetIterationTime(
            secondsOf([&] { benchmark::DoNotOptimize(editor_readSettings(path.c_str())); }));
    }
}
BENCHMARK(BM_ReadSettings42MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_ReadLinesOnce42MB(benchmark::State& state) {
    const std::string& path = largeFile();
    for (auto _ : state) {
        state.SetIterationTime(secondsOf([&] {
            FILE* file = fopen(path.c_str(), "rb");
            char piece[SETTINGS_LINE_PIECE + 1];
            size_t lines = 0;
            while (file && fgets(piece, sizeof piece, file))
                lines++;
            if (file) fclose(file);
            benchmark::DoNotOptimize(lines);
        }));
    }
}
BENCHMARK(BM_ReadLinesOnce42MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better):\n");
    reporter.printRatio("BM_ReadSettings42MB", "BM_ReadLinesOnce42MB");
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(largeFile()).parent_path(), error);
    benchmark::Shutdown();
    return 0;
}
