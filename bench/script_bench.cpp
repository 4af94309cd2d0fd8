// The script machine's instruction loop against the same arithmetic in a plain C++ loop: 10^6 rounds of
// addvarvar, mulvar, modvar and ifvarl inside whilevarl (with the loop counter's addvar and the body's
// braces), on game variables and again on array elements and structure members. Each benchmark reports
// the nanoseconds per executed instruction (counted exactly through the instruction budget) and the
// ratio of the machine's time to the plain loop's for the same rounds; medians of 3 repetitions. A
// handler that never ends shows what the default instruction budget costs before it stops it.

#include "bench/bench_common.h"
#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/map/spritelist.h"
#include "script/script_install.h"
#include "script/scriptvm.h"
#include "tests/support/scriptasm.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace scriptasm;

namespace {

constexpr int32_t ROUNDS = 1000000;

struct Operands {
    int32_t sum, product; // targets of addvarvar and mulvar/modvar/ifvarl
};

std::vector<int32_t> assemble(Operands o) {
    ScriptAsm a;
    a.label("e")
        .ins(K_SETVAR, {var(0), 0})
        .ins(K_WHILEVARL, {var(0), ROUNDS})
        .rel("done")
        .ins(K_LBRACE)
        .ins(K_ADDVARVAR, {o.sum, var(0)})
        .ins(K_MULVAR, {o.product, 3})
        .ins(K_MODVAR, {o.product, 1000003})
        .ins(K_IFVARL, {o.product, 0})
        .rel("skip")
        .ins(K_SETVAR, {var(3), 1})
        .label("skip")
        .ins(K_ADDVAR, {var(0), 1})
        .ins(K_RBRACE)
        .label("done")
        .ins(K_ENDEVENT);
    return a.words();
}

// The same rounds in C++.
int32_t nativeRounds() {
    int32_t sum = 0, product = 1, flag = 0;
    for (int32_t i = 0; i < ROUNDS; i++) {
        benchmark::DoNotOptimize(i);
        sum = int32_t(uint32_t(sum) + uint32_t(i));
        product = int32_t(uint32_t(product) * 3u);
        product %= 1000003;
        if (product < 0) flag = 1;
    }
    return sum + product + flag;
}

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
    insertsprite(0, 0);
}

void runMachine(benchmark::State& state, Operands operands) {
    setUp();
    std::vector<int32_t> code = assemble(operands);
    int32_t element[2] = {0, 1};
    scriptGameArrays[1] = {"bench", element, SCRIPT_ARRAY_INT32, 2, 2};
    scriptGameArrayCount = 2;
    scriptCode = code.data();
    scriptSize = int32_t(code.size());
    scriptEventOffset[0] = 0;
    scriptEventEnabled[0] = 1;
    sprites[0].z = 1;
    scriptGameVars[2].value = 1;

    const double native = secondsOf([] { benchmark::DoNotOptimize(nativeRounds()); });
    int64_t instructions = 0;
    double machine = 0;
    for (auto _ : state) {
        scriptInstructionBudget = INT64_MAX;
        machine += secondsOf([] { Script_RunEvent(0, -1); });
        instructions += INT64_MAX - scriptInstructionBudget;
        if (!scriptEventEnabled[0]) state.SkipWithError("the program failed");
    }
    scriptInstructionBudget = -1;
    const double perRun = machine / double(state.iterations());
    state.counters["ns_per_instruction"] = machine * 1e9 / double(instructions);
    state.counters["instructions"] = double(instructions) / double(state.iterations());
    state.counters["ratio_to_native"] = perRun / native;
}

void BM_ScriptVariables(benchmark::State& state) {
    runMachine(state, {var(1), var(2)});
}
// The sum in an array element, the product in sprite 0's z.
void BM_ScriptElementsAndMembers(benchmark::State& state) {
    runMachine(state, {elem(1, 0), member(S_SPRITE, SPR_Z, 0)});
}
void BM_NativeLoop(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(nativeRounds());
    state.counters["ns_per_round"] = benchmark::Counter(
        double(ROUNDS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A handler that never ends (the same rounds under a whilevarn that never fails) stopped by the default
// instruction budget: the time one raise of it costs the editor before it is disabled.
void BM_RunawayEventAtTheDefaultBudget(benchmark::State& state) {
    setUp();
    ScriptAsm a;
    a.label("e")
        .ins(K_WHILEVARN, {var(0), -1})
        .rel("done")
        .ins(K_LBRACE)
        .ins(K_ADDVARVAR, {var(1), var(0)})
        .ins(K_MULVAR, {var(2), 3})
        .ins(K_MODVAR, {var(2), 1000003})
        .ins(K_ADDVAR, {var(0), 1})
        .ins(K_ANDVAR, {var(0), 0xFFFF})
        .ins(K_RBRACE)
        .label("done")
        .ins(K_ENDEVENT);
    std::vector<int32_t> code = a.words();
    scriptCode = code.data();
    scriptSize = int32_t(code.size());
    scriptEventOffset[0] = 0;
    log_setStderrVerbosity(LOG_ERROR - 1); // the run-time error line of every stop is expected
    for (auto _ : state) {
        scriptEventEnabled[0] = 1;
        Script_RunEvent(0, -1);
        if (scriptEventEnabled[0]) state.SkipWithError("the handler was not stopped");
    }
    log_setStderrVerbosity(LOG_ERROR);
    state.counters["instructions"] = double(script_maxinstructions);
    state.counters["ns_per_instruction"] =
        benchmark::Counter(double(script_maxinstructions),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RunawayEventAtTheDefaultBudget)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ScriptVariables)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScriptElementsAndMembers)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_NativeLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
