#pragma once
// What the benchmarks share: a large buffer of reproducible bytes, a wall-clock timer and a reporter
// that prints ratios of median times.

#include "tests/support/testtools.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/resource.h>

// 64 MiB: far larger than any processor cache, so a throughput is that of memory-bound work.
constexpr size_t kBenchBufferSize = size_t(64) << 20;

// kBenchBufferSize bytes that are not a repeating pattern of any short period, the same for a seed on
// every run (the tests' generator).
inline std::vector<uint8_t> benchRandomBuffer(uint32_t seed) {
    return pseudoRandomBytes(kBenchBufferSize, seed);
}

// The wall-clock seconds `work()` takes.
inline double secondsOf(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's processor time so far (all threads, user and system), in milliseconds: what an idle
// loop costs while it waits.
inline double benchProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Console output plus every run's wall-clock seconds per iteration, kept per benchmark name (function
// name and arguments), so that a program can print ratios of medians after the runs. With
// --benchmark_repetitions=3 each name collects three runs.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            seconds[name].push_back(run.real_accumulated_time / double(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median seconds per iteration of `name`, or 0 when it did not run.
    double median(const std::string& name) const {
        const auto found = seconds.find(name);
        if (found == seconds.end() || found->second.empty()) return 0;
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    // Prints "ours / peer = ratio" of the medians when both ran.
    void printRatio(const std::string& ours, const std::string& peer) const {
        const double a = median(ours), b = median(peer);
        if (a > 0 && b > 0)
            printf("%s / %s = %.2f (medians %.3g s, %.3g s)\n", ours.c_str(), peer.c_str(), a / b, a, b);
    }
};

// Little-endian writers for the hand-made archives below.
inline void benchPut16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void benchPut32(std::vector<uint8_t>& b, uint32_t v) {
    benchPut16(b, v & 0xffff);
    benchPut16(b, v >> 16);
}

// Writes a ZIP of the given members (name, method, compressed data, uncompressed size), in the given
// order. The CRC fields are written as zero: the reader does not check them.
struct BenchZipMember {
    std::string name;
    unsigned method;
    const std::vector<uint8_t>* data;
    uint32_t size;
};
inline void benchWriteZip(const std::string& path, const std::vector<BenchZipMember>& members) {
    std::vector<uint8_t> central;
    FILE* file = fopen(path.c_str(), "wb");
    uint32_t offset = 0;
    for (const BenchZipMember& m : members) {
        std::vector<uint8_t> header;
        benchPut32(header, 0x04034b50);
        benchPut16(header, 20);
        benchPut16(header, 0);
        benchPut16(header, m.method);
        benchPut32(header, 0);
        benchPut32(header, 0); // crc: not checked by the reader
        benchPut32(header, uint32_t(m.data->size()));
        benchPut32(header, m.size);
        benchPut16(header, unsigned(m.name.size()));
        benchPut16(header, 0);
        header.insert(header.end(), m.name.begin(), m.name.end());
        fwrite(header.data(), 1, header.size(), file);
        fwrite(m.data->data(), 1, m.data->size(), file);
        benchPut32(central, 0x02014b50);
        benchPut16(central, 20);
        benchPut16(central, 20);
        benchPut16(central, 0);
        benchPut16(central, m.method);
        benchPut32(central, 0);
        benchPut32(central, 0);
        benchPut32(central, uint32_t(m.data->size()));
        benchPut32(central, m.size);
        benchPut16(central, unsigned(m.name.size()));
        benchPut16(central, 0);
        benchPut16(central, 0);
        benchPut16(central, 0);
        benchPut16(central, 0);
        benchPut32(central, 0);
        benchPut32(central, offset);
        central.insert(central.end(), m.name.begin(), m.name.end());
        offset += uint32_t(header.size() + m.data->size());
    }
    std::vector<uint8_t> end;
    benchPut32(end, 0x06054b50);
    benchPut16(end, 0);
    benchPut16(end, 0);
    benchPut16(end, unsigned(members.size() & 0xffff));
    benchPut16(end, unsigned(members.size() & 0xffff));
    benchPut32(end, uint32_t(central.size()));
    benchPut32(end, offset);
    benchPut16(end, 0);
    fwrite(central.data(), 1, central.size(), file);
    fwrite(end.data(), 1, end.size(), file);
    fclose(file);
}
