// The safe save's comparisons: a map of 1.4 MB with ten whole leftovers of killed saves beside it, each of
// the map's size and differing from it in its last byte only (so that every comparison reads it whole,
// and every one may hold work and is kept). "Save" is what the editor's save does at the file layer:
// it keeps the map's leftovers under names of their own, then replaces the map; "open" is what an open
// does: the leftovers of the map, of its tag file and of every map in the folder, in one batch. Both are
// measured against the honest peer of a plain save with no leftovers: the same bytes written to a
// temporary file, flushed, renamed over the map and the folder flushed; a save with no leftovers is
// measured too. Each in a folder on the memory file system where there is one (argument 0), where the
// reading alone counts, and in /tmp (argument 1), where the disk's flushes count as a user's save has
// them. MB_read is the bytes read per save or open: ten leftovers and the map once, 15.4 MB. Between the
// timed runs the kept leftovers are given their old names back (a rename keeps what their names are checked
// against).
// "Open of a folder of 100 maps" is an open's keeping in a folder of 100 maps of 1.4 MB, each with one
// leftover of its size (differing in its last byte), on the memory file system: each iteration runs in a
// process of its own, forked for it, whose peak resident memory is set back to its size at the start, so
// that MB_peak is what the open added at its highest (the bytes it held at once), and its time is the
// open's alone.

#include "bench/bench_common.h"
#include "engine/core/log.h"
#include "engine/core/safewrite.h"
#include "engine/core/testreset.h"
#include "tests/support/savefiles_testutil.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kMapBytes = 1400 * 1024;
constexpr int kLeftovers = 10;

struct Fixture {
    std::string folder, map, tags;
    std::vector<uint8_t> bytes;
    std::vector<std::string> leftovers;
};

void writeBytes(const std::string& path, const void* data, size_t size) {
    if (FILE* out = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, out);
        fclose(out);
    }
}

std::string keptName(const std::string& file, int n) {
    return n > 99 ? std::string() : file + "-kept-" + std::to_string(n);
}

bool isMapFile(const char* name) {
    return strstr(name, ".map") != nullptr;
}

// The fixture on the memory file system (`onDisk` false, where there is one) or in /tmp.
Fixture makeFixture(bool onDisk) {
    Fixture f;
    f.folder = onDisk ? std::string() : makeMemoryFolder();
    if (f.folder.empty()) {
        f.folder = "/tmp/ostravel-safewrite-bench-" + std::to_string(getpid());
        std::filesystem::create_directories(f.folder);
    }
    f.map = f.folder + "/e1l1.map";
    f.tags = f.folder + "/e1l1.maptags";
    f.bytes = pseudoRandomBytes(kMapBytes, 7);
    writeBytes(f.map, f.bytes.data(), f.bytes.size());
    writeBytes(f.tags, "5 DOOR\r\n", 8);
    for (int i = 0; i < kLeftovers; ++i) {
        std::string work(f.bytes.begin(), f.bytes.end());
        work.back() = char(work.back() ^ (i + 1));
        f.leftovers.push_back(leaveLeftover(f.map, work, i % 2 == 0));
    }
    return f;
}

const Fixture& fixture(int64_t onDisk) {
    static const Fixture memory = makeFixture(false), disk = makeFixture(true);
    return onDisk ? disk : memory;
}

// The bytes this process has read from files so far (read and pread, from the page cache or the disk).
double bytesRead() {
    FILE* io = fopen("/proc/self/io", "r");
    if (!io) return 0;
    char line[128];
    double bytes = 0;
    while (fgets(line, sizeof line, io))
        if (strncmp(line, "rchar:", 6) == 0) bytes = atof(line + 6);
    fclose(io);
    return bytes;
}

// Gives the leftovers kept by the last run their names back.
void putBack(const std::vector<SafeWriteKept>& kept) {
    for (const SafeWriteKept& k : kept)
        if (k.moved) rename(k.keptAs.c_str(), k.leftover.c_str());
}

void quiet() {
    testreset_all();
    log_setStderrVerbosity(LOG_ERROR - 1);
}

void BM_SaveWithTenLeftovers(benchmark::State& state) {
    quiet();
    const Fixture& f = fixture(state.range(0));
    double read = 0;
    for (auto _ : state) {
        std::vector<SafeWriteKept> kept;
        const double before = bytesRead();
        state.SetIterationTime(secondsOf([&] {
            {
                const SafeWriteBatch batch;
                kept = safewrite_keepLeftovers(f.map.c_str(), nullptr, keptName);
                for (SafeWriteKept& k : safewrite_keepLeftovers(f.tags.c_str(), nullptr, keptName))
                    kept.push_back(k);
            }
            safewrite_replaceWork(f.map.c_str(), f.bytes.data(), f.bytes.size(), 0600, nullptr);
        }));
        read += bytesRead() - before;
        if (kept.size() != size_t(kLeftovers)) state.SkipWithError("not every leftover was kept");
        putBack(kept);
    }
    state.counters["MB_read"] = read / 1e6 / double(state.iterations());
}
BENCHMARK(BM_SaveWithTenLeftovers)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

void BM_OpenWithTenLeftovers(benchmark::State& state) {
    quiet();
    const Fixture& f = fixture(state.range(0));
    double read = 0;
    for (auto _ : state) {
        std::vector<SafeWriteKept> kept;
        const double before = bytesRead();
        state.SetIterationTime(secondsOf([&] {
            const SafeWriteBatch batch;
            kept = safewrite_keepLeftovers(f.map.c_str(), nullptr, keptName);
            for (SafeWriteKept& k : safewrite_keepLeftovers(f.tags.c_str(), nullptr, keptName))
                kept.push_back(k);
            for (SafeWriteKept& k : safewrite_keepLeftovers(f.map.c_str(), isMapFile, keptName))
                kept.push_back(k);
        }));
        read += bytesRead() - before;
        if (kept.size() != size_t(kLeftovers)) state.SkipWithError("not every leftover was kept");
        putBack(kept);
    }
    state.counters["MB_read"] = read / 1e6 / double(state.iterations());
}
BENCHMARK(BM_OpenWithTenLeftovers)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

constexpr int kFolderMaps = 100;

struct FolderFixture {
    std::string folder, opened;
};
std::string folderFixtureMade; // its folder, once made

// A folder of kFolderMaps maps of kMapBytes, each with one leftover of its size that may hold work.
const FolderFixture& folderFixture() {
    static const FolderFixture fixture = [] {
        FolderFixture f;
        f.folder = makeMemoryFolder();
        if (f.folder.empty()) {
            f.folder = "/tmp/ostravel-safewrite-bench-folder-" + std::to_string(getpid());
            std::filesystem::create_directories(f.folder);
        }
        for (int m = 0; m < kFolderMaps; ++m) {
            const std::string map = f.folder + "/e" + std::to_string(m) + ".map";
            std::vector<uint8_t> bytes = pseudoRandomBytes(kMapBytes, uint32_t(100 + m));
            writeBytes(map, bytes.data(), bytes.size());
            bytes.back() ^= 1;
            leaveLeftover(map, std::string(bytes.begin(), bytes.end()), m % 2 == 0);
            if (m == 0) f.opened = map;
        }
        folderFixtureMade = f.folder;
        return f;
    }();
    return fixture;
}

// A line of /proc/self/status, in kB ("VmHWM", "VmRSS"), or -1.
long statusKb(const char* key) {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    const size_t length = strlen(key);
    while (fgets(line, sizeof line, status))
        if (strncmp(line, key, length) == 0 && line[length] == ':') kb = atol(line + length + 1);
    fclose(status);
    return kb;
}

void BM_OpenFolderOfHundredMaps(benchmark::State& state) {
    quiet();
    const FolderFixture& f = folderFixture();
    double peakMb = 0;
    for (auto _ : state) {
        int results[2];
        if (pipe(results) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(results[0]);
            // The peak resident size starts again from the present one.
            if (FILE* clear = fopen("/proc/self/clear_refs", "w")) {
                fputs("5", clear);
                fclose(clear);
            }
            const long start = statusKb("VmRSS");
            std::vector<SafeWriteKept> kept;
            double measured[3] = {0, 0, 0};
            measured[0] = secondsOf([&] {
                const SafeWriteBatch batch;
                kept = safewrite_keepLeftovers(f.opened.c_str(), nullptr, keptName);
                for (SafeWriteKept& k : safewrite_keepLeftovers(f.opened.c_str(), isMapFile, keptName))
                    kept.push_back(k);
            });
            measured[1] = double(statusKb("VmHWM") - start) / 1000.0;
            measured[2] = double(kept.size());
            putBack(kept);
            const ssize_t wrote = write(results[1], measured, sizeof measured);
            _exit(wrote == ssize_t(sizeof measured) ? 0 : 1);
        }
        close(results[1]);
        double measured[3] = {0, 0, 0};
        const ssize_t got = child > 0 ? read(results[0], measured, sizeof measured) : -1;
        close(results[0]);
        if (child > 0) waitpid(child, nullptr, 0);
        if (got != ssize_t(sizeof measured)) {
            state.SkipWithError("the measuring process gave no result");
            break;
        }
        state.SetIterationTime(measured[0]);
        peakMb = std::max(peakMb, measured[1]);
        if (measured[2] != double(kFolderMaps)) state.SkipWithError("not every leftover was kept");
    }
    state.counters["MB_peak"] = peakMb;
}
BENCHMARK(BM_OpenFolderOfHundredMaps)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_SaveWithNoLeftovers(benchmark::State& state) {
    quiet();
    const Fixture& f = fixture(state.range(0));
    const std::string alone = f.folder + "/alone/e1l1.map";
    std::filesystem::create_directories(f.folder + "/alone");
    for (auto _ : state)
        state.SetIterationTime(secondsOf([&] {
            benchmark::DoNotOptimize(
                safewrite_replaceWork(alone.c_str(), f.bytes.data(), f.bytes.size(), 0600, nullptr));
        }));
}
BENCHMARK(BM_SaveWithNoLeftovers)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

// The peer: a temporary file written and flushed, renamed over the map, the folder flushed.
void BM_PlainSave(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    const std::string folder = f.folder + "/plain";
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/e1l1.map", temporary = folder + "/e1l1.map.tmp";
    for (auto _ : state)
        state.SetIterationTime(secondsOf([&] {
            const int fd = open(temporary.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0) return;
            size_t done = 0;
            while (done < f.bytes.size()) {
                const ssize_t wrote = write(fd, f.bytes.data() + done, f.bytes.size() - done);
                if (wrote <= 0) break;
                done += size_t(wrote);
            }
            fsync(fd);
            close(fd);
            rename(temporary.c_str(), target.c_str());
            const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }));
}
BENCHMARK(BM_PlainSave)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better):\n");
    // Argument 0: on the memory file system; 1: on the disk, where the flushes count.
    for (const char* place : {"/0", "/1"}) {
        reporter.printRatio(std::string("BM_SaveWithTenLeftovers") + place,
                            std::string("BM_PlainSave") + place);
        reporter.printRatio(std::string("BM_OpenWithTenLeftovers") + place,
                            std::string("BM_PlainSave") + place);
        reporter.printRatio(std::string("BM_SaveWithNoLeftovers") + place,
                            std::string("BM_PlainSave") + place);
    }
    std::error_code error;
    for (const int64_t onDisk : {0, 1})
        std::filesystem::remove_all(fixture(onDisk).folder, error);
    if (!folderFixtureMade.empty()) std::filesystem::remove_all(folderFixtureMade, error);
    benchmark::Shutdown();
    return 0;
}
