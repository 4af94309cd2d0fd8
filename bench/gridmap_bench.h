#pragma once
// What the editing benchmarks share: a generated grid map loaded through the engine's reader once and kept
// as records, put back into the map arrays before each timed batch (the copying is not timed), and the
// highlighting of every sector.

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/mapops/wallblocks.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "tools/gen/gen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

struct BenchGridMap {
    std::vector<sector> sectorRecords;
    std::vector<wall> wallRecords;
    bool loaded = false;

    // The records back in the map arrays, with no outline being drawn.
    void restoreRecords() const {
        numsectors = int16_t(sectorRecords.size());
        numwalls = int16_t(wallRecords.size());
        memcpy(sectors, sectorRecords.data(), sectorRecords.size() * sizeof(sector));
        memcpy(walls, wallRecords.data(), wallRecords.size() * sizeof(wall));
        newnumwalls = -1;
    }
};

// genmap_grid(sectorCount, 1024, columns) written to a temporary file and read by the engine's reader,
// the camera at its start; `loaded` is false when the map did not come back whole.
inline BenchGridMap benchLoadGrid(int sectorCount, int columns = 0) {
    BenchGridMap map;
    initDivisionTables();
    initLookupTables();
    pathsearchmode = 1;
    const std::string path = "/tmp/ostravel_grid_bench_" + std::to_string(getpid()) + ".map";
    genmap_writeFile(path, genmap_grid(sectorCount, 1024, columns), 8);
    int32_t position[3];
    int16_t angle, sectnum;
    const int result =
        engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sectnum);
    std::remove(path.c_str());
    if (result < 0 || numsectors != sectorCount) return map;
    editorPos = {position[0], position[1], position[2]};
    editorSector = sectnum;
    map.sectorRecords.assign(sectors, sectors + numsectors);
    map.wallRecords.assign(walls, walls + numwalls);
    map.loaded = true;
    return map;
}

// Every sector of the map highlighted, the highlight list rebuilt.
inline void benchHighlightAllSectors() {
    memset(selSectors, 0, sizeof selSectors);
    for (int s = 0; s < numsectors; ++s)
        highlightSetBit(selSectors, s, true);
    updatehighlightsector();
}
