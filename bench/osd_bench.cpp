// Console printing: 1000 lines printed and then drained into the text buffer in one draw, against a
// plain memcpy of the same text. Both report time per line.

#include "engine/console/osd.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& lines() {
    static std::vector<std::string> text = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 1000; i++)
            out.push_back("line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n");
        return out;
    }();
    return text;
}

void BM_OsdPrintAndDraw(benchmark::State& state) {
    osd_init();
    for (auto _ : state) {
        for (const std::string& line : lines())
            osd_print(line.c_str());
        osd_draw(); // hidden console: only the drain into the text buffer
        benchmark::DoNotOptimize(osd->text);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines().size()));
    osd_shutdown();
}
BENCHMARK(BM_OsdPrintAndDraw)->Unit(benchmark::kMicrosecond);

void BM_MemcpyLines(benchmark::State& state) {
    std::vector<char> buffer(OSD_TEXT_SIZE * 4);
    for (auto _ : state) {
        size_t at = 0;
        for (const std::string& line : lines()) {
            memcpy(buffer.data() + at, line.data(), line.size());
            at += line.size();
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines().size()));
}
BENCHMARK(BM_MemcpyLines)->Unit(benchmark::kMicrosecond);

} // namespace
