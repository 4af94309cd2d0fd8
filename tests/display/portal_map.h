#pragma once
// Two rooms side by side whose shared wall's opening closes at one end only: the east room's sloped floor
// rises above the ceilings toward its north end, or its sloped ceiling falls below the floors toward its
// south end, each slope hinged on the east room's first wall (the one opposite the shared wall). The west
// room's four walls come first.

#include "tools/gen/gen_map.h"

#include <cstdint>
#include <vector>

struct PortalRow {
    const char* name;
    std::vector<GenPoint> beyond; // the east room's outline, its first wall the slopes' hinge
    int16_t ceilingHeinum, floorHeinum;
};

inline const std::vector<PortalRow>& portalRows() {
    static const std::vector<PortalRow> rows = {
        {"floor rising to the north end", {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}}, 0, -2600},
        {"ceiling falling to the south end", {{2048, 1024}, {0, 1024}, {0, -1024}, {2048, -1024}}, 2600, 0},
    };
    return rows;
}

// The two rooms of `row`, joined; an empty map where they could not be joined.
inline GenMap portalMap(const PortalRow& row) {
    GenMap map;
    genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, 1024}, {-2048, 1024}});
    genmap_addSector(map, row.beyond);
    if (genmap_joinSectors(map, 0, 1) != 1) return GenMap();
    genmap_setSlopes(map, 1, row.ceilingHeinum, row.floorHeinum);
    return map;
}
