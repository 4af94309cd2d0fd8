// Costs that must grow no faster than the work, each against a peer measured in the same run:
// - listing a ZIP of 50,000 members stored shuffled and stored in name order, against enumerating the
//   same members and sorting their names with std::sort;
// - the ZIP member index: a lookup at 1,000 and at 50,000 members (misses touch only the index; hits
//   also open the member);
// - opening every entry of a group file once, at 1k..64k entries, with the growth exponent of the
//   time per open over that range (1 is linear).
// Run with --benchmark_repetitions=3: the ratios printed at the end are of the medians.
#include "bench/bench_common.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "engine/files/zip.h"
#include "tools/gen/gen_group.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kListMembers = 50000;

const std::string& folder() {
    static const std::string path = [] {
        char pattern[] = "/tmp/ostravel-listbench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return path;
}

// Member names "maps/m<i>.map" in the listing's own order (case-folded), or shuffled.
std::vector<std::string> memberNames(int count, bool shuffled) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("maps/m" + std::to_string(i) + ".map");
    if (shuffled)
        std::shuffle(names.begin(), names.end(), std::mt19937(12345));
    else
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
    return names;
}

// A ZIP of empty stored members, indexed as the only archive. Returns its path.
std::string indexZip(const std::string& file, const std::vector<std::string>& names) {
    static const std::vector<uint8_t> empty;
    std::vector<BenchZipMember> members;
    for (const std::string& name : names)
        members.push_back({name, 0, &empty, 0});
    const std::string path = folder() + "/" + file;
    benchWriteZip(path, members);
    vfs_reset();
    archive_reset();
    archive_add(path.c_str());
    return path;
}

// Ours: the sorted listing of every member (shuffled: 0 stored in name order, 1 shuffled).
void BM_ListZip(benchmark::State& state) {
    const std::string path = indexZip("list.zip", memberNames(kListMembers, state.range(0) != 0));
    for (auto _ : state) {
        FileListEntry* list = vfs_listDirectory("maps", "*.map", VFS_LIST_FILES | VFS_LIST_ARCHIVES_ONLY);
        int count = 0;
        for (FileListEntry* e = list; e; e = e->next)
            count++;
        vfs_freeListing(list);
        if (count != kListMembers) state.SkipWithError("wrong count");
    }
    archive_reset();
    unlink(path.c_str());
}

// Peer: the same members enumerated by the archive's own enumeration, then std::sort of their names
// by the same case-folded comparison.
void BM_EnumerateAndStdSort(benchmark::State& state) {
    const std::string path = indexZip("sort.zip", memberNames(kListMembers, state.range(0) != 0));
    std::vector<std::string> names;
    names.reserve(kListMembers);
    for (auto _ : state) {
        names.clear();
        char name[512];
        archive_findFilesStart("maps/*.map");
        while (archive_findFiles(name, sizeof name))
            names.emplace_back(name);
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
        if (names.size() != size_t(kListMembers)) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(names.data());
    }
    archive_reset();
    unlink(path.c_str());
}

// 4,096 lookups per iteration of names spread over the index: missing names (index only) or
// present ones (found, then the member is opened).
constexpr int kLookups = 4096;

void zipLookups(benchmark::State& state, bool present) {
    const int members = int(state.range(0));
    const std::string path = indexZip("lookup.zip", memberNames(members, true));
    std::vector<std::string> queries;
    for (int i = 0; i < kLookups; ++i) {
        const int n = int((uint64_t(i) * 7919u) % uint64_t(members));
        queries.push_back(present ? "|maps/M" + std::to_string(n) + ".MAP"
                                  : "|maps/x" + std::to_string(n) + ".map");
    }
    for (auto _ : state) {
        int found = 0;
        for (const std::string& query : queries)
            found += archive_open(query.c_str()) != nullptr;
        if (found != (present ? kLookups : 0)) state.SkipWithError("wrong lookups");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
    archive_reset();
    unlink(path.c_str());
}
void BM_ZipLookupMiss(benchmark::State& state) {
    zipLookups(state, false);
}
void BM_ZipLookupHit(benchmark::State& state) {
    zipLookups(state, true);
}

// Peer for how a lookup's cost grows with the member count on this machine (caches included):
// std::unordered_map of the same names, the same present queries.
void BM_UnorderedMapLookup(benchmark::State& state) {
    const int members = int(state.range(0));
    std::unordered_map<std::string, int> index;
    for (const std::string& name : memberNames(members, true))
        index[name] = int(index.size());
    std::vector<std::string> queries;
    for (int i = 0; i < kLookups; ++i)
        queries.push_back("maps/m" + std::to_string(int((uint64_t(i) * 7919u) % uint64_t(members))) + ".map");
    for (auto _ : state) {
        int found = 0;
        for (const std::string& query : queries)
            found += index.count(query) != 0;
        if (found != kLookups) state.SkipWithError("wrong lookups");
    }
}

// A GRP of `count` one-byte entries named E<n>.DAT (shuffled directory order), added as the only group.
std::string addGroup(int count) {
    std::vector<GenGroupEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({"E" + std::to_string(i) + ".DAT", {uint8_t(i)}});
    std::shuffle(entries.begin(), entries.end(), std::mt19937(777));
    const std::string path = folder() + "/big.grp";
    const std::vector<uint8_t> bytes = gengroup_writeGrp(entries);
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    vfs_reset();
    archive_reset();
    vfs_addSearchDir(folder().c_str(), 1);
    if (vfs_addGroupFile("big.grp") != 0) fprintf(stderr, "the group file was refused\n");
    return path;
}

// Peer for the growth: every name of a std::unordered_map of the same size looked up once.
void BM_UnorderedMapEveryName(benchmark::State& state) {
    const int count = int(state.range(0));
    std::unordered_map<std::string, int> index;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        index["E" + std::to_string(i) + ".DAT"] = i;
        names.push_back("E" + std::to_string(i) + ".DAT");
    }
    for (auto _ : state) {
        int found = 0;
        for (const std::string& name : names)
            found += index.count(name) != 0;
        if (found != count) state.SkipWithError("entry not found");
    }
}

// Opens (search mode 2: archives and groups only) and closes every entry once, in lower case.
void BM_GrpOpenEveryEntry(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string path = addGroup(count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("e" + std::to_string(i) + ".dat");
    for (auto _ : state) {
        int opened = 0;
        for (const std::string& name : names) {
            const VfsHandle handle = vfs_open(name.c_str(), 2);
            opened += handle >= 0;
            vfs_close(handle);
        }
        if (opened != count) state.SkipWithError("entry not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    vfs_reset();
    unlink(path.c_str());
}

} // namespace

BENCHMARK(BM_ListZip)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerateAndStdSort)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipLookupMiss)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZipLookupHit)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMapLookup)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrpOpenEveryEntry)->RangeMultiplier(2)->Range(1024, 65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapEveryName)->RangeMultiplier(2)->Range(1024, 65536)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nMedians; ours / peer (lower is better):\n");
    reporter.printRatio("BM_ListZip/1", "BM_EnumerateAndStdSort/1");
    reporter.printRatio("BM_ListZip/0", "BM_EnumerateAndStdSort/0");
    for (const char* kind : {"BM_ZipLookupMiss", "BM_ZipLookupHit", "BM_UnorderedMapLookup"}) {
        const double small = reporter.median(std::string(kind) + "/1000") / kLookups;
        const double large = reporter.median(std::string(kind) + "/50000") / kLookups;
        if (small > 0 && large > 0)
            printf("%s: %.1f ns per lookup at 1,000 members, %.1f ns at 50,000 (x%.2f)\n", kind, small * 1e9,
                   large * 1e9, large / small);
    }
    // Least-squares slope of log(time of the whole pass) against log(entries): the growth exponent.
    for (const char* kind : {"BM_GrpOpenEveryEntry", "BM_UnorderedMapEveryName"}) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int points = 0;
        for (int n = 1024; n <= 65536; n *= 2) {
            const double whole = reporter.median(std::string(kind) + "/" + std::to_string(n));
            if (whole <= 0) continue;
            const double x = std::log(double(n)), y = std::log(whole);
            printf("%s: %6d entries %9.3f ms (%.1f ns each)\n", kind, n, whole * 1e3, whole / n * 1e9);
            sx += x, sy += y, sxx += x * x, sxy += x * y, points++;
        }
        if (points >= 2)
            printf("%s grows as n^%.2f over 1k..64k\n", kind,
                   (points * sxy - sx * sy) / (points * sxx - sx * sx));
    }
    return 0;
}
