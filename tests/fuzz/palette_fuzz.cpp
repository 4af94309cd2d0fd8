// libFuzzer entry point for palette.dat: the input is read as the whole file (both layouts, the shade
// and translucency tables, the numbered blending tables and the alpha byte), then the tables made from
// it are freed. Seeds: tools/gen palettes, e.g.
//   genpal_writeFile("seeds/current.dat", genpal_default(32)) and
//   genpal_writeOldFile("seeds/old.dat", genpal_default(32)); one with extraTables and lognumalphatabs.

#include "engine/art/palette.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    palette_loadFromMemory(data, int64_t(size));
    if (paletteLoadFlags == (PALETTE_HAS_PALETTE | PALETTE_HAS_SHADES | PALETTE_HAS_TRANSLUCENCY))
        palette_postLoadSetup();
    palette_makePalookup(1, nullptr, 255, 0, 0, 0);
    palette_sharePalookups();
    palette_freeTables();
    return 0;
}
