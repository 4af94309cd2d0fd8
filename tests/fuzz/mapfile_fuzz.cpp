// libFuzzer entry point for the map file readers: the input is written to an in-memory file and read
// with the reader of versions 7 to 9 and the reader of versions 5 and 6. Seeds: tools/gen maps, e.g.
//   genmap_writeFile("seeds/box7.map", genmap_boxRoom(), 7) for versions 5 to 9.

#include "engine/files/vfs.h"
#include "engine/map/mapfile.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    pathsearchmode = 1; // names are paths, as in the editor
    static int fd = memfd_create("mapfile_fuzz", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);

    int32_t position[3];
    int16_t angle, sector;
    if (engineReadMap(name, MAPREAD_SKIP_EXTRAS, position, &angle, &sector) == -2)
        engineReadOldMap(name, 0, position, &angle, &sector);
    return 0;
}
