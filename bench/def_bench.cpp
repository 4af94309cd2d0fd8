// The DEF loader against tokenizing the same file alone: a generated file of 50,000 statements (tile
// definitions and ranges, symbols, animation and flag ranges, setups, alpha values, map-info, tile-font
// and localization blocks) is loaded with defs_loadFile, and tokenized token by token with the script
// tokenizer. The unfriendly case is a file whose statements are all found last in the keyword table and
// written in capitals, with every tile a symbol. 64 symbols are defined again and again: the symbol table
// is searched one record after another, as game data with a few hundred symbols needs.
// The replacement-image statements are timed the same way, a file of texture blocks for distinct tiles
// against one whose blocks all name one tile (each registration then searches the tile's whole list);
// every image sub-block also looks its file up in the search folders.
// Counters: statements_per_second, and ratio (loader time / tokenizer time; the loader should cost no more
// than a few times the tokenizer).
//
// Unfriendly include and symbol inputs, each against its peer, medians of 3 printed at the end:
// - a file that includes itself under 12 spellings ("./a.def", "././a.def", "a/../a.def", ...) against
//   the same file without the includes, parsed once (120 KB and 1 MB);
// - five distinct files each including the next 12 times (12^4 parses of the last without a limit)
//   against the five parsed once each: the load's byte limit makes the ratio at most about 64;
// - 100,000 distinct `#define`s against 10,000 (time per definition: the same when N definitions cost
//   O(N)).

#include "engine/art/defs.h"
#include "engine/console/scriptfile.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "bench/bench_common.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kStatements = 50000;

const std::string& folder() {
    static const std::string path = [] {
        const std::string p = "/tmp/ostravel-def-bench-" + std::to_string(getpid());
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

// A mix of the statements game data uses, each `kStatements / 10` times.
std::string mixedText() {
    std::string text = "// generated\n";
    char line[512];
    for (int i = 0; i < kStatements / 10; ++i) {
        const int tile = i % 30000;
        snprintf(line, sizeof line,
                 "define TILE_%d %d\ndummytile TILE_%d 16 %d\nsetuptile %d 32 32 -4 4\nalphahack %d 0.5\n"
                 "animtilerange %d %d 4 1\ntexhitscanrange %d %d\nspritecol %d 12 13\n"
                 "mapinfo { maptitle \"Level %d\" mapart \"lvl%d_XX.ART\" }\ntilefont %d { chr \"A\" %d }\n"
                 "localization en { text KEY_%d \"Text number %d\" }\n",
                 i % 64, tile, i % 64, 1 + i % 64, tile, tile, tile, tile + 3, tile, tile + 2, tile, i, i,
                 tile, tile + 1, i, i);
        text += line;
    }
    return text;
}

// Keywords the lookup comes to last (it scans the table from its end), in capitals, with symbols for
// every tile.
std::string unfriendlyText() {
    std::string text;
    char line[128];
    for (int i = 0; i < kStatements / 2; ++i) {
        snprintf(line, sizeof line, "#DEFINE NAME_%d %d\nDUMMYTILE NAME_%d 16 16\n", i % 64, i % 30000,
                 i % 64);
        text += line;
    }
    return text;
}

std::string writeDef(const std::string& name, const std::string& text) {
    FILE* file = fopen((folder() + "/" + name).c_str(), "wb");
    if (file) {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
    return name;
}

void setUp() {
    testreset_all();
    log_setStderrVerbosity(LOG_ERROR - 1);
    vfs_addSearchDir(folder().c_str(), 1);
}

double tokenizeSeconds(const std::string& name) {
    return secondsOf([&] {
        ScriptFile* script = scriptfile_load(name.c_str());
        int tokens = 0;
        while (scriptfile_nextTokenQuiet(script))
            tokens++;
        benchmark::DoNotOptimize(tokens);
        scriptfile_free(script);
    });
}

void runLoad(benchmark::State& state, const std::string& text, int statements) {
    setUp();
    const std::string name = writeDef("bench.def", text);
    double loadTotal = 0, tokenTotal = 0;
    for (auto _ : state) {
        const double load = secondsOf([&] { defs_loadFile(name.c_str()); });
        state.SetIterationTime(load);
        loadTotal += load;
        tokenTotal += tokenizeSeconds(name);
        state.PauseTiming();
        setUp(); // the next load starts from empty tables, as at start-up
        state.ResumeTiming();
    }
    state.counters["statements_per_second"] =
        benchmark::Counter(double(statements) * double(state.iterations()) / loadTotal);
    state.counters["ratio"] = loadTotal / tokenTotal;
}

void BM_LoadMixed(benchmark::State& state) {
    runLoad(state, mixedText(), kStatements);
}
BENCHMARK(BM_LoadMixed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_LoadUnfriendly(benchmark::State& state) {
    runLoad(state, unfriendlyText(), kStatements);
}
BENCHMARK(BM_LoadUnfriendly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// Replacement images: every tile of its own, each `texture` block with a palette image and a glow map,
// then a `definetexture` (three registrations of an existing file per statement pair).
constexpr int kTextureStatements = 20000;
std::string texturesText() {
    std::string text;
    char line[160];
    for (int i = 0; i < kTextureStatements / 2; ++i) {
        snprintf(line, sizeof line,
                 "texture %d { pal 0 { file \"a.png\" scale 2 } glow { file \"a.png\" } }\n"
                 "definetexture %d 1 0 0 0 0 \"a.png\"\n",
                 i, i);
        text += line;
    }
    return text;
}

// The registry's worst case: every block names the same tile with another palette, so each registration
// searches a list of up to 252 records first.
std::string texturesUnfriendlyText() {
    std::string text;
    char line[96];
    for (int i = 0; i < kTextureStatements; ++i) {
        snprintf(line, sizeof line, "TEXTURE 5 { PAL %d { FILE \"a.png\" } }\n", i % 252);
        text += line;
    }
    return text;
}

void BM_LoadTextures(benchmark::State& state) {
    writeDef("a.png", "x");
    runLoad(state, texturesText(), kTextureStatements);
}
BENCHMARK(BM_LoadTextures)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_LoadTexturesUnfriendly(benchmark::State& state) {
    writeDef("a.png", "x");
    runLoad(state, texturesUnfriendlyText(), kTextureStatements);
}
BENCHMARK(BM_LoadTexturesUnfriendly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_TokenizeMixed(benchmark::State& state) {
    setUp();
    const std::string name = writeDef("bench.def", mixedText());
    for (auto _ : state)
        state.SetIterationTime(tokenizeSeconds(name));
    state.counters["statements_per_second"] =
        benchmark::Counter(double(kStatements), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TokenizeMixed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// Statements of about `bytes` bytes: tile definitions of distinct tiles.
std::string statementsOfSize(size_t bytes) {
    std::string text;
    char line[64];
    for (int i = 0; text.size() < bytes; ++i) {
        snprintf(line, sizeof line, "dummytile %d 16 16\nsetuptile %d 16 16 0 0\n", i % 30000, i % 30000);
        text += line;
    }
    return text;
}

// Spellings of a.def none of which is "a.def" in any letter case.
const char* const kSelfSpellings[12] = {"./a.def",         "././a.def",      "a/../a.def", "/a.def",
                                        "/./a.def",        "./A.DEF",        "./A.Def",    "x/../a.def",
                                        "x/y/../../a.def", "./x/.././a.def", "../a.def",   "x/../A.DEF"};

// One load of `name` a repetition, timed; the tables are emptied between loads.
void timeLoads(benchmark::State& state, const std::string& name) {
    for (auto _ : state) {
        state.SetIterationTime(secondsOf([&] { defs_loadFile(name.c_str()); }));
        state.PauseTiming();
        setUp();
        state.ResumeTiming();
    }
}

void BM_SelfIncludeSpellings(benchmark::State& state) {
    setUp();
    std::string text;
    for (const char* spelling : kSelfSpellings)
        text += "include \"" + std::string(spelling) + "\"\n";
    writeDef("a.def", text + statementsOfSize(size_t(state.range(0)) << 10));
    timeLoads(state, "a.def");
}
BENCHMARK(BM_SelfIncludeSpellings)
    ->Arg(120)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

void BM_ParsedOnce(benchmark::State& state) {
    setUp();
    writeDef("once.def", statementsOfSize(size_t(state.range(0)) << 10));
    timeLoads(state, "once.def");
}
BENCHMARK(BM_ParsedOnce)->Arg(120)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

// Five files of about 20 KB; with `fanOut`, each includes the next twelve times.
void writeFanOut(bool fanOut) {
    for (int level = 0; level < 5; ++level) {
        std::string text;
        for (int i = 0; fanOut && level < 4 && i < 12; ++i)
            text += "include fan" + std::to_string(level + 1) + ".def\n";
        text += statementsOfSize(20 << 10);
        writeDef("fan" + std::to_string(level) + ".def", text);
    }
    std::string main;
    for (int level = 0; level < 5; ++level)
        main += fanOut && level > 0 ? "" : "include fan" + std::to_string(level) + ".def\n";
    writeDef("fanmain.def", main);
}

void BM_IncludeFanOut(benchmark::State& state) {
    setUp();
    writeFanOut(true);
    timeLoads(state, "fanmain.def");
}
BENCHMARK(BM_IncludeFanOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_FanOutFilesOnce(benchmark::State& state) {
    setUp();
    writeFanOut(false);
    timeLoads(state, "fanmain.def");
}
BENCHMARK(BM_FanOutFilesOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

// N distinct symbols, each defined and then used once.
void BM_DistinctDefines(benchmark::State& state) {
    setUp();
    std::string text;
    char line[96];
    for (int i = 0; i < state.range(0); ++i) {
        snprintf(line, sizeof line, "#define NAME_%d %d\n", i, i % 30000);
        text += line;
    }
    for (int i = 0; i < state.range(0); ++i) {
        snprintf(line, sizeof line, "setuptile NAME_%d 16 16 0 0\n", i);
        text += line;
    }
    writeDef("defines.def", text);
    timeLoads(state, "defines.def");
}
BENCHMARK(BM_DistinctDefines)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better):\n");
    reporter.printRatio("BM_SelfIncludeSpellings/120", "BM_ParsedOnce/120");
    reporter.printRatio("BM_SelfIncludeSpellings/1024", "BM_ParsedOnce/1024");
    reporter.printRatio("BM_IncludeFanOut", "BM_FanOutFilesOnce");
    const double small = reporter.median("BM_DistinctDefines/10000") / 10000;
    const double large = reporter.median("BM_DistinctDefines/100000") / 100000;
    if (small > 0 && large > 0)
        printf("BM_DistinctDefines: %.0f ns a definition at 10,000, %.0f ns at 100,000 (x%.2f)\n",
               small * 1e9, large * 1e9, large / small);
    benchmark::Shutdown();
    return 0;
}
