// libFuzzer entry point for DEF scripts: the input is written as the main file "fuzz.def" in a search
// folder beside a palette, a one-tile ART file and a KVX file of its palette alone (so image, ART, copy,
// texture and voxel statements find something) and loaded with defs_loadFile, includes, tile statements,
// map info, fonts, texts, replacement textures, skyboxes, parallax skies, models and voxels included;
// the same text is also loaded as a module. A small model store stands in for the models layer and traps
// on any call the definitions should never make (a negative model id, palette or skin number). Seeds:
// small DEF texts such as
//   dummytile 5 16 16 / copytile 6 { tile 5 pal 0 } / tilefromtexture 7 { file "one.art" xoff 3 }
//   include "fuzz.def" / mapinfo { mapart "m_XX.ART" mapmd4 "000102030405060708090a0b0c0d0e0f" }
//   tilefont 100 { chr "A" 101 } / localization en { text K "v" }
//   texture 5 { pal 0 { file one.art scale 2 } detail { file one.art } } / multipsky 3 { panel 1 2 }
//   model m.md3 { frame { name a tile 4 } skin { file one.art } hud { tile 4 } } / voxel v.kvx { tile 3 }
#include "engine/art/defs.h"
#include "engine/art/palette.h"
#include "engine/console/common.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "tests/fuzz/fuzz_common.h"
#include "tools/gen/gen.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The stand-in model store: up to 64 models; its checks are the real store's, and a call that breaks
// what the definitions promise the store traps.
int fakeModelCount = 0;
void requireThat(bool condition) {
    if (!condition) __builtin_trap();
}
bool fakeModelValid(int model) {
    requireThat(model >= 0);
    return model < fakeModelCount;
}
void installFakeModelStore() {
    fakeModelCount = 0;
    modelCalls.loadModel = [](const char* file) {
        requireThat(file != nullptr);
        return fakeModelCount < 64 ? fakeModelCount++ : -1;
    };
    modelCalls.setModelFields = [](int model, float, int32_t, float, float, int32_t) {
        requireThat(fakeModelValid(model));
    };
    modelCalls.defineFrame = [](int model, const char* name, int tile, int skin, int palette, float smooth) {
        requireThat(skin >= 0 && skin <= 255 && palette >= 0 && palette <= 255 && !(smooth > 1.0f));
        if (!fakeModelValid(model)) return -1;
        if (unsigned(tile) > 30719u) return -2;
        return name ? 0 : -3;
    };
    modelCalls.defineAnimation = [](int model, const char* start, const char* end, int32_t, int) {
        requireThat(start && end);
        return fakeModelValid(model) ? 0 : -1;
    };
    modelCalls.defineSkin = [](int model, const char* file, int palette, int skin, int, int, float, float,
                               float) {
        requireThat(palette >= 0 && palette <= 255 && skin >= 0);
        if (!fakeModelValid(model)) return -1;
        return file ? 0 : -2;
    };
    modelCalls.defineHud = [](int model, int tile, float, float, float, int16_t, int16_t, int16_t) {
        if (!fakeModelValid(model)) return -1;
        return unsigned(tile) > 30719u ? -2 : 0;
    };
    modelCalls.removeModel = [](int model) {
        // The definitions remove only the model the block just loaded, the last of the list.
        requireThat(model == fakeModelCount - 1);
        return 0;
    };
    modelCalls.lowerCount = [] {
        requireThat(fakeModelCount > 0);
        fakeModelCount--;
    };
    modelCalls.clearTileModel = [](int tile) { requireThat(tile >= 0 && tile < 30720); };
    modelCalls.setVoxelModelScale = [](int slot, float) { requireThat(slot >= 0 && slot < 2048); };
    lusterCalls.storeHighPalookup = [](int basePalette, int palette, const uint8_t* data) {
        requireThat(basePalette >= 0 && basePalette <= 255 && palette >= 0 && palette <= 251);
        uint32_t sum = 0;
        for (int i = 0; i < 4096 * 64 * 4; i++)
            sum += data[i];
        requireThat(sum != 0xFFFFFFFFu);
    };
}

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
        const std::vector<uint8_t> paletteOnly(768, 1);
        writeInput(folder + "/v.kvx", paletteOnly.data(), paletteOnly.size());
        made = true;
    }
    testreset_all();
    fuzz_quietLog(); // the parser's messages are expected here
    installFakeModelStore();
    writeInput(folder + "/fuzz.def", data, size);
    vfs_addSearchDir(folder.c_str(), 1);
    palette_load();
    common_addDefModule("fuzz.def");
    defs_loadFile("fuzz.def");
    testreset_all();
    return 0;
}
