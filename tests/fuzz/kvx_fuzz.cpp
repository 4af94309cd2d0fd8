// libFuzzer entry point for KVX voxel files: the input is written to an in-memory file and loaded into
// a voxel slot (every level checked, lower levels remapped to the first level's colours, levels placed
// in a small block cache); the slot is then emptied and the cache set up afresh. Seeds: tools/gen
// voxels, e.g. genkvx_writeFile("seeds/box.kvx", kvx) with kvx.levels = {genkvx_box(4, 4, 4, {1, 2}),
// genkvx_box(2, 2, 2, {3})}, and a 768-byte palette-only file.

#include "engine/art/cache1d.h"
#include "engine/art/palette.h"
#include "engine/art/voxel.h"
#include "engine/files/vfs.h"
#include "tools/gen/gen.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    pathsearchmode = 1; // names are paths
    static int fd = memfd_create("kvx_fuzz", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);

    static std::vector<uint8_t> arena(size_t(8) << 20);
    static const bool once = [] {
        const std::vector<uint8_t> palette = genpal_write(genpal_default(32));
        palette_loadFromMemory(palette.data(), int64_t(palette.size()));
        palette_postLoadSetup();
        return true;
    }();
    (void)once;
    // Loaded levels stay in the cache for good: a fresh cache and empty tables for every input.
    cache1d_init(&blockCache, arena.data(), int64_t(arena.size()));
    voxel_resetTables();
    qloadkvx(1, name);
    tileToVoxel[10] = 1;
    engineFreeTileVoxel(10);
    return 0;
}
