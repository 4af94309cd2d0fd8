#pragma once
// Shared pieces of the 2D command tests: a pointer context, generated maps moved anywhere in the map's
// range, and exact areas.

#include "editor/services/command2d.h"
#include "engine/map/mapdata.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <string>
#include <vector>

// The pointer at map point (x, y), grid locking off, no key held.
inline Command2D edit2d_pointer(int32_t x, int32_t y) {
    Command2D c;
    c.mapX = x;
    c.mapY = y;
    return c;
}

// Loads the generated map moved by (dx, dy) (walls, sprites and the start position).
inline int edit2d_loadMoved(GenMap map, int32_t dx, int32_t dy, const std::string& folder) {
    for (GenWall& w : map.walls) {
        w.x += dx;
        w.y += dy;
    }
    for (GenSprite& s : map.sprites) {
        s.x += dx;
        s.y += dy;
    }
    map.startX += dx;
    map.startY += dy;
    return testmap_load(map, folder);
}

// The first wall of the map starting at (x, y), or -1.
inline int edit2d_wallAt(int32_t x, int32_t y) {
    for (int w = 0; w < numwalls; ++w)
        if (walls[w].x == x && walls[w].y == y) return w;
    return -1;
}

// Twice the area of the polygon by the shoelace formula: positive for a clockwise outline on screen (x to
// the right, y downwards).
inline int64_t edit2d_polygonTwiceArea(const std::vector<TestPoint>& points) {
    int64_t sum = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const TestPoint& a = points[i];
        const TestPoint& b = points[(i + 1) % points.size()];
        sum += int64_t(a.first) * b.second - int64_t(b.first) * a.second;
    }
    return sum;
}

// Twice the area of sector s: each wall's shoelace term, so inner loops (counter-clockwise) subtract
// theirs.
inline int64_t edit2d_twiceArea(int s) {
    int64_t sum = 0;
    for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        sum += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
    }
    return sum;
}

// Twice the area of the whole map.
inline int64_t edit2d_mapTwiceArea() {
    int64_t sum = 0;
    for (int s = 0; s < numsectors; ++s)
        sum += edit2d_twiceArea(s);
    return sum;
}
