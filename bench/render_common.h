#pragma once
// What the renderer's benchmarks share: a folder of generated art made once per run, and a map loaded
// into the engine through the headless view.

#include "app/install.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// A new folder /tmp/ostravel-NAME-XXXXXX.
inline std::string benchMakeFolder(const std::string& name) {
    std::string pattern = "/tmp/ostravel-" + name + "-XXXXXX";
    return mkdtemp(pattern.data());
}

// Tiles 0..15: 64 x 64 pattern tiles whose colours start at 16 k.
inline GenArt benchPatternArt() {
    GenArt art;
    for (int k = 0; k < 16; k++)
        art.tiles.push_back(genart_patternTile(64, 64, uint8_t(k * 16)));
    return art;
}

// Sets the program up, loads the art of `folder` and the map (written there as `fileName`).
inline void benchLoadMap(const std::string& folder, const std::string& fileName, const GenMap& map) {
    app_install();
    renderview_initEngine();
    renderview_loadArt(folder);
    const std::string path = folder + "/" + fileName;
    genmap_writeFile(path, map);
    int32_t x, y, z;
    int16_t a, s;
    renderview_loadMap(path, &x, &y, &z, &a, &s);
}
