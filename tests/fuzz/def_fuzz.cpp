// libFuzzer entry point for DEF scripts: the input is written as the main file "fuzz.def" in a search
// folder beside a palette and a one-tile ART file (so image, ART and copy statements find something) and
// loaded with defs_loadFile, includes, tile statements, map info, fonts and texts included; the same text
// is also loaded as a module. Seeds: small DEF texts such as
//   dummytile 5 16 16 / copytile 6 { tile 5 pal 0 } / tilefromtexture 7 { file "one.art" xoff 3 }
//   include "fuzz.def" / mapinfo { mapart "m_XX.ART" mapmd4 "000102030405060708090a0b0c0d0e0f" }
//   tilefont 100 { chr "A" 101 } / localization en { text K "v" }
#include "engine/art/defs.h"
#include "engine/art/palette.h"
#include "engine/console/common.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "tests/fuzz/fuzz_common.h"
#include "tools/gen/gen.h"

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = "/tmp/ostravel-def-fuzz-" + std::to_string(getpid());
    static bool made = false;
    if (!made) {
        mkdir(folder.c_str(), 0700);
        genpal_writeFile(folder + "/palette.dat", genpal_default());
        GenArt one;
        one.tiles.push_back(genart_patternTile(8, 4, 3));
        genart_writeFile(folder + "/one.art", one);
        made = true;
    }
    testreset_all();
    fuzz_quietLog(); // the parser's messages are expected here
    writeInput(folder + "/fuzz.def", data, size);
    vfs_addSearchDir(folder.c_str(), 1);
    palette_load();
    common_addDefModule("fuzz.def");
    defs_loadFile("fuzz.def");
    testreset_all();
    return 0;
}
