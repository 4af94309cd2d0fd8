// libFuzzer entry point for the game's voxel list: the input is the text of "krvoxfil.txt", parsed and
// loaded (each named KVX file through the file system into its slot). The fuzzer runs in a fresh
// folder holding one small voxel file "a.kvx", so lines naming it load a real voxel. Seeds: lists like
// "5 3 a.kvx\n# comment\n7 4 b.kvx" (see fuzz_seeds).

#include "engine/art/cache1d.h"
#include "engine/art/palette.h"
#include "engine/art/voxel.h"
#include "engine/files/vfs.h"
#include "game/voxellist.h"
#include "tests/fuzz/fuzz_common.h"
#include "tools/gen/gen.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    static std::vector<uint8_t> arena(size_t(8) << 20);
    static const bool once = [] {
        char folder[] = "/tmp/voxellist-fuzz-XXXXXX";
        if (!mkdtemp(folder) || chdir(folder) != 0) abort();
        GenKvx kvx;
        kvx.levels = {genkvx_box(2, 2, 2, {1, 2})};
        genkvx_writeFile("a.kvx", kvx);
        const std::vector<uint8_t> palette = genpal_write(genpal_default(32));
        palette_loadFromMemory(palette.data(), int64_t(palette.size()));
        return true;
    }();
    (void)once;
    cache1d_init(&blockCache, arena.data(), int64_t(arena.size()));
    voxel_resetTables();
    voxelSlotCount = 0;
    gameext_parseVoxelList(reinterpret_cast<const char*>(data), int32_t(size));
    if (voxelSlotCount < 0 || voxelSlotCount > MAXVOXELS) abort();
    for (int32_t slot : gameext_tileToVoxel)
        if (slot < -1 || slot >= MAXVOXELS) abort();
    return 0;
}
