// libFuzzer entry point for the corruption checker: the input is written to an in-memory file and read
// with the map loaders (versions 7 to 9, then 5 and 6); whatever loads is checked at every print
// threshold's most verbose setting, with the check's three settings taken from the input's length.
// Seeds: tools/gen maps, e.g. genmap_writeFile("seeds/grid.map", genmap_grid(16)) and
// genmap_writeFile("seeds/stacked.map", genmap_stackedRooms()).

#include "editor/services/corruptcheck.h"
#include "editor/services/settings.h"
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
    static int fd = memfd_create("corruptcheck_fuzz", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);

    int32_t position[3];
    int16_t angle, sector;
    int result = engineReadMap(name, MAPREAD_SKIP_EXTRAS, position, &angle, &sector);
    if (result == -2) result = engineReadOldMap(name, 0, position, &angle, &sector);
    if (result < 0) return 0;

    corruptcheck_heinum = int32_t(size % 3);
    corruptcheck_noalreadyrefd = int32_t(size / 3 % 2);
    corruptcheck_game_brannock = int32_t(size / 6 % 2);
    const int32_t level = editor_checkCorruption(0, 0);
    if (level < 0 || level > 5 || corruptErrorCount < 0 || corruptErrorCount > CORRUPT_MAX_ERRORS)
        __builtin_trap();
    return 0;
}
