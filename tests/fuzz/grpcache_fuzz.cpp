// libFuzzer entry point for the group-file cache "grpfiles.cache": the input is written as the cache in
// a fresh folder holding two small group-named files, then the cache is read on its own and the whole
// scan runs over it (cached lines reused, files read, the cache written anew). Seeds: cache lines like
// "\"a.grp\" 5 1700000000 -233149643" (see fuzz_seeds).

#include "engine/files/vfs.h"
#include "game/grpscan.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    static const bool once = [] {
        char folder[] = "/tmp/grpcache-fuzz-XXXXXX";
        if (!mkdtemp(folder) || chdir(folder) != 0) abort();
        for (const char* name : {"a.grp", "b.dat"}) {
            FILE* file = fopen(name, "wb");
            if (!file) abort();
            fputs("group", file);
            fclose(file);
        }
        return true;
    }();
    (void)once;
    FILE* cache = fopen(GAMEEXT_GROUP_CACHE, "wb");
    if (!cache) return 0;
    fwrite(data, 1, size, cache);
    fclose(cache);
    CachedGroupFile* lines = gameext_readGroupCache(GAMEEXT_GROUP_CACHE);
    for (const CachedGroupFile* line = lines; line; line = line->next)
        if (strnlen(line->name, sizeof line->name) > size_t(GAMEEXT_CACHE_NAME_MAX)) abort();
    gameext_freeCachedGroupFiles(lines);
    gameext_scanGroupFiles();
    gameext_freeDetectedData();
    return 0;
}
