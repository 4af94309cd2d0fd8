#include "tests/support/testmap.h"

#include "engine/map/mapdata.h"

int testmap_addSector(const std::vector<TestLoop>& loops, int32_t ceilingZ, int32_t floorZ) {
    const int s = numsectors++;
    sector& sec = sectors[s];
    sec = sector{};
    sec.wallptr = numwalls;
    sec.ceilingz = ceilingZ;
    sec.floorz = floorZ;
    for (const TestLoop& loop : loops) {
        const int first = numwalls;
        for (size_t i = 0; i < loop.size(); ++i) {
            wall& w = walls[numwalls];
            w = wall{};
            w.x = loop[i].first;
            w.y = loop[i].second;
            w.point2 = static_cast<int16_t>(i + 1 < loop.size() ? numwalls + 1 : first);
            w.nextwall = -1;
            w.nextsector = -1;
            w.extra = -1;
            ++numwalls;
        }
    }
    sec.wallnum = static_cast<int16_t>(numwalls - sec.wallptr);
    return s;
}

void testmap_linkWalls() {
    std::vector<int> owner(numwalls, -1);
    for (int s = 0; s < numsectors; ++s)
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
            owner[w] = s;
    for (int a = 0; a < numwalls; ++a) {
        const wall& wa = walls[a];
        const wall& ea = walls[wa.point2];
        for (int b = 0; b < numwalls; ++b) {
            const wall& wb = walls[b];
            const wall& eb = walls[wb.point2];
            if (wb.x == ea.x && wb.y == ea.y && eb.x == wa.x && eb.y == wa.y) {
                walls[a].nextwall = static_cast<int16_t>(b);
                walls[a].nextsector = static_cast<int16_t>(owner[b]);
            }
        }
    }
}

void testmap_grid(int columns, int rows, int32_t size, int32_t x0, int32_t y0) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int32_t x = x0 + c * size, y = y0 + r * size;
            // Walls: bottom (to +x), right (to +y), top (to -x), left (to -y).
            testmap_addSector({{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}});
        }
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int s = r * columns + c;
            const int w = sectors[s].wallptr;
            auto join = [&](int side, int other, int otherSide) {
                walls[w + side].nextsector = static_cast<int16_t>(other);
                walls[w + side].nextwall = static_cast<int16_t>(sectors[other].wallptr + otherSide);
            };
            if (r > 0) join(0, s - columns, 2);
            if (c + 1 < columns) join(1, s + 1, 3);
            if (r + 1 < rows) join(2, s + columns, 0);
            if (c > 0) join(3, s - 1, 1);
        }
    }
}
