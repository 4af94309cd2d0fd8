// The pointer helpers the 2D commands share.
#include "editor/services/command2d.h"

#include "editor/services/highlight.h"

#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

#include <cstdlib>

// Answers two questions for the 2D commands from the Command2D they pass in and the map arrays:
// whether the pointer lies in a sector, and where a map point lands once snapped. Snapping tries
// nearby wall points first and falls back to rounding each coordinate to the grid.
int editor_commandPointerInSector(const Command2D& command, int sectnum) {
    if (command.pointerInSector) return command.pointerInSector(sectnum);
    return sectorContainsPoint(command.mapX, command.mapY, sectnum) == 1 ? 1 : 0;
}

int32_t editor_roundToGrid(const Command2D& command, int32_t v) {
    const int g = command.gridLevel;
    if (!command.gridLock || g <= 0 || g > 8) return v;
    // At g = 3 the step is 256: v = 300 gives (300 + 128) & -256 = 256, and v = -300 gives -172 &
    // -256 = -256.
    return int32_t((int64_t(v) + (1024 >> g)) & (int64_t(-1) << (11 - g)));
}

void editor_snapPoint(const Command2D& command, int searchEnd, int32_t* x, int32_t* y) {
    const int g = command.gridLevel;
    if (!command.gridLock || g <= 0 || g > 8) return;
    const int64_t reach = 256 >> g;
    int best = -1;
    int64_t bestDistance = reach;
    if (searchEnd > WALL_SLOTS) searchEnd = WALL_SLOTS;
    for (int w = 0; w < searchEnd; ++w) {
        // Walls being drawn (above numwalls) are never greyed out.
        if (w < numwalls && highlightBit(yaxGrayWalls, w)) continue;
        const int64_t d = std::llabs(int64_t(walls[w].x) - *x) + std::llabs(int64_t(walls[w].y) - *y);
        if (d < bestDistance) {
            bestDistance = d;
            best = w;
        }
    }
    if (best >= 0) {
        *x = walls[best].x;
        *y = walls[best].y;
        return;
    }
    *x = editor_roundToGrid(command, *x);
    *y = editor_roundToGrid(command, *y);
}
