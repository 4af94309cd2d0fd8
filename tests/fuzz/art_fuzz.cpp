// libFuzzer entry point for ART files: the input is loaded as the base file tiles000.art (the tables,
// then every defined tile's pixels through a small block cache and as a CRC), as a map's own file
// over it, and checked as single-tile data in memory. Seeds: tools/gen ART files, e.g.
//   genart_writeFile("seeds/magic.art", GenArt{true, 1, 0, {genart_patternTile(8, 4)}})
// and the same without the magic, with empty tiles, and with several tiles.
#include "engine/art/tiles.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void writeInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return;
    fwrite(data, 1, size, file);
    fclose(file);
}

void readEveryTile() {
    int read = 0;
    for (int tile = 0; tile < MAXTILES && read < 256; ++tile) {
        if (tileSize[tile].x == 0 || tileSize[tile].y == 0) continue;
        tiles_loadTile(tile);
        tiles_pixelCrc32(tile);
        ++read;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = "/tmp/ostravel-art-fuzz-" + std::to_string(getpid());
    static bool made = false;
    if (!made) {
        mkdir(folder.c_str(), 0700);
        made = true;
    }
    testreset_all();
    fuzz_quietLog();
    writeInput(folder + "/tiles000.art", data, size);
    writeInput(folder + "/fuzz_00.art", data, size);
    vfs_addSearchDir(folder.c_str(), 1);
    tiles_loadArtFiles("tiles000.art", 256 << 10);
    readEveryTile();
    tiles_loadMapArt("fuzz.map");
    readEveryTile();
    tiles_restoreMapArt();
    tiles_checkArtBuffer(data, int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
    tiles_shutdown();
    testreset_all();
    return 0;
}
