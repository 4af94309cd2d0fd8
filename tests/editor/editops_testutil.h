#pragma once
// Shared pieces of the editing-operation tests: a fixture with the engine's tables ready, and checks of
// the map invariants that every editing operation must keep.

#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "tests/support/fixture.h"

#include <cstring>
#include <string>
#include <vector>

class EditOpsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
    }
};

// The map's structural faults as text, empty when there are none: the sectors' wall blocks follow each
// other and cover every wall, each loop of a sector runs over consecutive walls and closes onto its first,
// and every nextwall pair is mutual, runs the other way along the same segment and names the right
// sectors.
inline std::string editops_structureFaults() {
    char text[160];
    int expected = 0;
    std::vector<int> owner(numwalls, -1);
    for (int s = 0; s < numsectors; ++s) {
        const sector& sec = sectors[s];
        if (sec.wallptr != expected || sec.wallnum < 3 || sec.wallptr + sec.wallnum > numwalls) {
            snprintf(text, sizeof text, "sector %d block %d+%d, expected start %d", s, sec.wallptr,
                     sec.wallnum, expected);
            return text;
        }
        const int end = sec.wallptr + sec.wallnum;
        for (int w = sec.wallptr; w < end; ++w)
            owner[w] = s;
        for (int loopStart = sec.wallptr; loopStart < end;) {
            int w = loopStart;
            while (walls[w].point2 != loopStart) {
                if (walls[w].point2 != w + 1 || w + 1 >= end) {
                    snprintf(text, sizeof text, "sector %d: loop from wall %d does not close (wall %d)", s,
                             loopStart, w);
                    return text;
                }
                ++w;
            }
            if (w - loopStart + 1 < 3) {
                snprintf(text, sizeof text, "sector %d: loop from wall %d has %d walls", s, loopStart,
                         w - loopStart + 1);
                return text;
            }
            loopStart = w + 1;
        }
        expected = end;
    }
    if (expected != numwalls) {
        snprintf(text, sizeof text, "sectors cover %d of %d walls", expected, numwalls);
        return text;
    }
    for (int w = 0; w < numwalls; ++w) {
        const wall& a = walls[w];
        if (a.nextwall == -1 && a.nextsector == -1) continue;
        const int n = a.nextwall;
        if (n < 0 || n >= numwalls || walls[n].nextwall != w || a.nextsector != owner[n] ||
            walls[n].nextsector != owner[w]) {
            snprintf(text, sizeof text, "wall %d: link %d/%d not mutual", w, a.nextwall, a.nextsector);
            return text;
        }
        const wall& b = walls[n];
        if (b.x != walls[a.point2].x || b.y != walls[a.point2].y || a.x != walls[b.point2].x ||
            a.y != walls[b.point2].y) {
            snprintf(text, sizeof text, "wall %d and its nextwall %d do not run along each other", w, n);
            return text;
        }
    }
    return "";
}

// Sprites in use whose position lies outside their own sector.
inline std::vector<int> editops_spritesOutside() {
    std::vector<int> outside;
    for (int i = 0; i < MAXSPRITES; ++i)
        if (sprites[i].statnum >= 0 && sprites[i].statnum < MAXSTATUS &&
            sectorContainsPoint(sprites[i].x, sprites[i].y, sprites[i].sectnum) != 1)
            outside.push_back(i);
    return outside;
}

// Byte copies of the map arrays in use, to prove that an operation changed nothing.
struct MapSnapshot {
    std::vector<sector> sectorRecords;
    std::vector<wall> wallRecords;
    std::vector<sprite> spriteRecords;
    int16_t sectorCount, wallCount;

    static MapSnapshot take(int wallSlots = 0) {
        MapSnapshot m;
        m.sectorCount = numsectors;
        m.wallCount = numwalls;
        m.sectorRecords.assign(sectors, sectors + numsectors);
        m.wallRecords.assign(walls, walls + (wallSlots > numwalls ? wallSlots : numwalls));
        m.spriteRecords.assign(sprites, sprites + MAXSPRITES);
        return m;
    }
    // Byte equality of two record lists (an empty list has no storage to compare).
    template <typename T> static bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
        return a.size() == b.size() && (a.empty() || !memcmp(a.data(), b.data(), a.size() * sizeof(T)));
    }
    bool operator==(const MapSnapshot& o) const {
        return sectorCount == o.sectorCount && wallCount == o.wallCount &&
               sameBytes(sectorRecords, o.sectorRecords) && sameBytes(wallRecords, o.wallRecords) &&
               sameBytes(spriteRecords, o.spriteRecords);
    }
};
