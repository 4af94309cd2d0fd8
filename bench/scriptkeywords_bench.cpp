// The script machine's map walk and quote formatting against plain C++: `for allsprites` with a
// one-instruction body over a full map (16384 sprites) against a loop over the sprite array, and qsprintf
// with three directives against snprintf of the same text. Each reports the time of one walk or one
// formatting; medians of 3 repetitions.

#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/map/spritelist.h"
#include "script/script_install.h"
#include "script/scriptvm.h"
#include "tests/support/scriptasm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace scriptasm;

namespace {

char quoteBuffers[3][SCRIPT_QUOTE_SIZE];

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    initDivisionTables();
    initLookupTables();
    log_setStderrVerbosity(LOG_ERROR);
    // The keyword families' handlers, as the program's set-up fills them.
    script_install();
    spriteListsReset();
    while (insertsprite(0, 0) >= 0) {
    }
    snprintf(quoteBuffers[1], SCRIPT_QUOTE_SIZE, "%s", "%d apples and %d pears in %s");
    snprintf(quoteBuffers[2], SCRIPT_QUOTE_SIZE, "%s", "the basket");
    for (int q = 0; q < 3; q++)
        scriptQuotes[q] = quoteBuffers[q];
}

void load(std::vector<int32_t>& code) {
    scriptCode = code.data();
    scriptSize = int32_t(code.size());
    scriptEventOffset[0] = 0;
    scriptEventEnabled[0] = 1;
}

void BM_ForAllSprites(benchmark::State& state) {
    setUp();
    ScriptAsm a;
    a.label("e").ins(K_FOR, {var(1), 0}).rel("end").ins(K_ADDVARVAR, {var(2), var(1)});
    a.label("end").ins(K_ENDEVENT);
    std::vector<int32_t> code = a.words();
    load(code);
    for (auto _ : state) {
        scriptGameVars[2].value = 0;
        Script_RunEvent(0, -1);
        if (!scriptEventEnabled[0]) state.SkipWithError("the program failed");
    }
    benchmark::DoNotOptimize(scriptGameVars[2].value);
    state.counters["sprites"] = double(Numsprites);
}

void BM_SpriteLoopNative(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        int32_t sum = 0;
        for (int i = 0; i < MAXSPRITES; i++) {
            if (sprites[i].statnum == MAXSTATUS) continue;
            benchmark::DoNotOptimize(i);
            sum = int32_t(uint32_t(sum) + uint32_t(i));
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Qsprintf(benchmark::State& state) {
    setUp();
    ScriptAsm a;
    a.label("e").ins(K_QSPRINTF, {imm(0), imm(1), imm(12), var(3), imm(2), -1}).ins(K_ENDEVENT);
    std::vector<int32_t> code = a.words();
    load(code);
    scriptGameVars[3].value = -123456;
    for (auto _ : state) {
        Script_RunEvent(0, -1);
        benchmark::DoNotOptimize(quoteBuffers[0][0]);
    }
    if (!scriptEventEnabled[0]) state.SkipWithError("the program failed");
}

void BM_Snprintf(benchmark::State& state) {
    setUp();
    char out[SCRIPT_QUOTE_SIZE];
    int32_t pears = -123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pears);
        snprintf(out, sizeof out, "%d apples and %d pears in %.64s", 12, pears, quoteBuffers[2]);
        benchmark::DoNotOptimize(out[0]);
    }
}

BENCHMARK(BM_ForAllSprites)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpriteLoopNative)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Qsprintf)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Snprintf)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
