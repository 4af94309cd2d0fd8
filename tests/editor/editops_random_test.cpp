// A long seeded sequence of editing operations on a generated map, with the map's invariants checked
// after every one of them; every hundredth step the map also goes through a save and a load.
#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/mapops/sectorops.h"
#include "editor/mapops/spriteops.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "engine/files/vfs.h"
#include "engine/map/dragpoint.h"
#include "engine/map/intersect.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/walllist.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <fstream>
#include <random>

namespace {

// Applies one random edit per step directly to the global map arrays, then has the map checked
// before the next. Each operation picks its own target and returns false when its conditions do
// not hold or the editor refuses, and the test tallies the true results. The drawing operations
// share one protocol: draw() puts a closed loop in the wall slots past numwalls, and it joins the
// map only when it is added to a sector or when numwalls and numsectors are raised over it.
// Sprites left outside their sector by an edit are settled by checkSprites().
class EditOpsRandomTest : public EditOpsTest {
protected:
    // The fixed seed makes a failing step repeatable, but only while the order of draws stays the
    // same: one more draw in any operation changes every step after it.
    std::mt19937 random{20280};
    // Gives 0 to n - 1. For n of 0 or less it gives 0 without drawing a number, so a caller must
    // check for an empty table itself before using the result as an index.
    int below(int n) { return n > 0 ? int(random() % uint32_t(n)) : 0; }
    // Both ends are included: between(-800, 800) picks from 1601 values. The range hi - lo + 1
    // must be positive and fit in 32 bits.
    int32_t between(int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); }

    // A point strictly inside sector s, or false after a few tries.
    bool pointIn(int s, int32_t* x, int32_t* y) {
        // Draws points from the bounding box of the sector's walls until one passes the
        // containment test.
        const WallRange r = sectorWalls(s);
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (int w = r.first; w < r.end; ++w) {
            x1 = std::min(x1, walls[w].x);
            x2 = std::max(x2, walls[w].x);
            y1 = std::min(y1, walls[w].y);
            y2 = std::max(y2, walls[w].y);
        }
        // Below this size the box, shrunk by one unit on each side, has too few points to try; a
        // width of 4 still leaves three values of x.
        if (x2 - x1 < 4 || y2 - y1 < 4) return false;
        for (int tries = 0; tries < 20; ++tries) {
            *x = between(x1 + 1, x2 - 1);
            *y = between(y1 + 1, y2 - 1);
            if (sectorContainsPoint(*x, *y, s) == 1) return true;
        }
        // A thin sector, or one mostly taken up by holes, can miss every time. The outputs then
        // hold the last rejected point and must not be used.
        return false;
    }

    // Puts the corners as the outline being drawn, closed.
    static void draw(const std::vector<TestPoint>& corners) {
        // The drawing starts just past the map's walls and numwalls stays put, so the map does not
        // include it yet.
        newnumwalls = numwalls;
        for (const auto& [x, y] : corners)
            editor_addDrawnPoint(x, y);
        // Links the last drawn wall back to the first. At least one corner is needed, or this
        // would write to the map's own last wall.
        walls[newnumwalls - 1].point2 = numwalls;
    }

    // The callers pass twice the half side h of a square around the point. With h = 100 the
    // corners are about 141 from the centre, within the limit of 200, so the square keeps clear of
    // the walls. An empty range gives true.
    static bool farFromWalls(int32_t x, int32_t y, int32_t distance, int first, int end) {
        for (int w = first; w < end; ++w)
            if (wallDistance(x, y, w) <= distance) return false;
        return true;
    }

    bool splitWall() {
        if (numwalls > MAXWALLS - 64) return false;
        const int w = below(numwalls);
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        // A very short wall has no room for a point between its ends: from x = 0 to x = 1 the
        // midpoint rounds to 0, and the split would make a wall of no length.
        if (std::abs(a.x - b.x) + std::abs(a.y - b.y) < 4) return false;
        const int32_t x = int32_t((int64_t(a.x) + b.x) >> 1), y = int32_t((int64_t(a.y) + b.y) >> 1);
        if ((x == a.x && y == a.y) || (x == b.x && y == b.y)) return false;
        return editor_insertPoint(w, x, y, -1, nullptr) > 0;
    }

    // Drags a point onto the next point of its loop and deletes the walls that collapse. A refusal leaves
    // the map as it was: the drag is undone.
    bool deletePoint() {
        const int w = below(numwalls);
        const int end = walls[w].point2;
        const int32_t tx = walls[end].x, ty = walls[end].y;
        const int before = numwalls;
        // The walls alone are enough for the undo, because it runs only when the wall count has
        // not changed.
        const std::vector<wall> saved(walls, walls + numwalls);
        // Moving the point onto its successor gives wall w no length, which is what the deletion
        // at (tx, ty) then looks for.
        dragpoint(w, tx, ty, 0);
        editor_deletePoints(tx, ty);
        // The wall count is the only sign of success used here: if it is the same, nothing was
        // removed and the drag has to be taken back.
        if (numwalls != before) return true;
        std::copy(saved.begin(), saved.end(), walls);
        return false;
    }

    bool insertSprite() {
        if (Numsprites >= 400 || numsectors == 0) return false;
        const int s = below(numsectors);
        int32_t x, y;
        if (!pointIn(s, &x, &y)) return false;
        const int i = editor_insertSprite(int16_t(s), x, y);
        if (i < 0) return false;
        // Stands the sprite on the floor at its own point, slope included.
        sprites[i].z = getflorzofslope(s, x, y);
        return true;
    }

    bool moveSprite() {
        if (Numsprites == 0) return false;
        // Starts at a random slot and walks on, wrapping round, to the next one in use. The check
        // for zero sprites above is what guarantees that the walk ends.
        int i = below(MAXSPRITES);
        while (sprites[i].statnum >= MAXSTATUS)
            i = (i + 1) % MAXSPRITES;
        // The target may lie in another sector or in none at all; checkSprites() deals with the
        // sprites that end up outside.
        const vec3_t to{sprites[i].x + between(-800, 800), sprites[i].y + between(-800, 800), sprites[i].z};
        bsetsprite(i, to);
        return true;
    }

    bool deleteSector() {
        // Keeps a few sectors so that the other operations still have something to work on.
        if (numsectors <= 8) return false;
        editor_deleteSector(below(numsectors));
        return true;
    }

    // A square hole in a sector, sometimes filled with a sector of its own.
    bool drawInside() {
        // The hole takes four walls and a sector filling it four more, so 16 spare walls and one
        // spare sector are enough.
        if (numwalls > MAXWALLS - 16 || numsectors >= MAXSECTORS - 1) return false;
        const int s = below(numsectors);
        int32_t x, y;
        if (!pointIn(s, &x, &y)) return false;
        const int32_t h = between(16, 128);
        const WallRange r = sectorWalls(s);
        if (!farFromWalls(x, y, 2 * h, r.first, r.end)) return false;
        draw({{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}});
        if (AddLoopToSector(s, nullptr) != 0) return false;
        if (random() & 1) return true;
        // The sector has gained the walls of the hole, so the range read before is out of date.
        const WallRange grown = sectorWalls(s);
        int first = -1;
        // One corner identifies the hole's loop, since farFromWalls() has ruled out any earlier
        // wall of the sector there.
        for (int w = grown.first; w < grown.end && first < 0; ++w)
            if (walls[w].x == x - h && walls[w].y == y - h) first = w;
        if (first < 0) return true;
        const int end = editor_newSectorFromLoop(s, first);
        // The new loop is built past numwalls and must have exactly four walls. Otherwise it is
        // not taken into the map, and the step still counts for the hole already made.
        if (end != numwalls + 4) return true;
        const int ns = numsectors;
        // The new walls already name their partners in the hole. This sets the links back, so that
        // both sides agree.
        for (int i = numwalls; i < end; ++i) {
            walls[walls[i].nextwall].nextwall = int16_t(i);
            walls[walls[i].nextwall].nextsector = int16_t(ns);
        }
        numwalls = int16_t(end);
        ++numsectors;
        // Sprites that stood within the square are still listed in the surrounding sector, so they
        // are moved to the new one.
        for (int i = 0; i < MAXSPRITES; ++i)
            if (sprites[i].statnum < MAXSTATUS && sprites[i].sectnum == s &&
                sectorContainsPoint(sprites[i].x, sprites[i].y, ns) == 1)
                changespritesect(i, ns);
        return true;
    }

    // A free-standing square away from everything, as a closed drawing that touches nothing makes it.
    bool drawApart() {
        if (numwalls > MAXWALLS - 16 || numsectors >= MAXSECTORS - 1) return false;
        const int32_t x = between(-20000, 30000), y = between(-20000, 30000), h = between(32, 256);
        // Both tests are needed: the middle of a large sector can be far from every wall, and a
        // point outside all sectors can be close to one.
        for (int s = 0; s < numsectors; ++s)
            if (sectorContainsPoint(x, y, s) == 1) return false;
        if (!farFromWalls(x, y, 2 * h, 0, numwalls)) return false;
        // The corners run clockwise on screen, with y pointing down, as the outer loop of a sector
        // must.
        draw({{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}});
        const int ns = numsectors;
        // The slot may still hold a deleted sector, so it is cleared first. As z grows downwards,
        // the ceiling at -8192 is above the floor at 8192.
        sectors[ns] = sector{};
        sectors[ns].extra = -1;
        sectors[ns].wallptr = numwalls;
        sectors[ns].wallnum = int16_t(newnumwalls - numwalls);
        sectors[ns].ceilingz = -8192;
        sectors[ns].floorz = 8192;
        for (int w = numwalls; w < newnumwalls; ++w)
            editor_copyWallAttributes(w, -1, 1);
        ++numsectors;
        // Takes the drawing into the map. This comes after wallptr and wallnum are set, as both
        // are worked out from the old numwalls.
        numwalls = newnumwalls;
        newnumwalls = -1;
        return true;
    }

    // A square on the outer side of a white wall, joined to it as a drawing closed onto existing points is.
    bool drawBeside() {
        if (numwalls > MAXWALLS - 16 || numsectors >= MAXSECTORS - 1) return false;
        const int w = below(numwalls);
        if (walls[w].nextwall >= 0) return false;
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        const int32_t dx = b.x - a.x, dy = b.y - a.y;
        if (std::abs(dx) + std::abs(dy) < 32 || std::abs(dx) + std::abs(dy) > 4096) return false;
        // The square is built on the wall turned by a quarter. For the top wall of a room, from
        // (0, 0) to (1024, 0), the other two corners are (0, -1024) and (1024, -1024), above the
        // room. The first side runs from b to a, against the wall, as two joined walls must.
        const std::vector<TestPoint> corners = {
            {b.x, b.y}, {a.x, a.y}, {a.x + dy, a.y - dx}, {b.x + dy, b.y - dx}};
        // Nothing of the map may lie in the square: test the centre and every wall's points and midpoint.
        const int32_t cx = (a.x + b.x + dy) / 2, cy = (a.y + b.y - dx) / 2;
        for (int s = 0; s < numsectors; ++s)
            if (sectorContainsPoint(cx, cy, s) == 1) return false;
        // Adds the square as a real sector for a moment, so that the containment tests can be used
        // on it. The centre test has to come first, or the probe would be found to contain its own
        // centre.
        testmap_addSector({corners});
        const int probe = numsectors - 1;
        bool clear = true;
        for (int v = 0; v < sectors[probe].wallptr && clear; ++v) {
            const wall& p = walls[v];
            const wall& q = walls[p.point2];
            const int32_t mx = int32_t((int64_t(p.x) + q.x) / 2), my = int32_t((int64_t(p.y) + q.y) / 2);
            // A point on the edge of the square, such as a shared corner, is at distance 0 and
            // does no harm; only points properly inside count.
            for (auto [px, py] : {TestPoint{p.x, p.y}, TestPoint{mx, my}})
                if (sectorContainsPoint(px, py, probe) == 1 && sectorDistanceToPoint(px, py, probe) > 0)
                    clear = false;
            // The probe's first side is left out, because it lies on the chosen wall itself.
            for (int e = sectors[probe].wallptr + 1; e < sectors[probe].wallptr + 4 && clear; ++e) {
                int32_t ix, iy, iz;
                const wall& e1 = walls[e];
                const wall& e2 = walls[walls[e].point2];
                // Meeting a side exactly at one of its ends is allowed, since the neighbours of
                // the chosen wall touch the square at the shared corners.
                if (lineintersect(p.x, p.y, 0, q.x, q.y, 0, e1.x, e1.y, e2.x, e2.y, &ix, &iy, &iz) &&
                    !((ix == e1.x && iy == e1.y) || (ix == e2.x && iy == e2.y)))
                    clear = false;
            }
        }
        // Take the probe out again: its walls become the drawing.
        --numsectors;
        numwalls = int16_t(numwalls - 4);
        // Tested only once the probe is gone, so that a refusal leaves both counts as they were.
        if (!clear) return false;
        draw(corners);
        if (editor_loopOrientation(numwalls) != 0) {
            // This is enough to drop the drawing, as its walls lie past numwalls.
            newnumwalls = -1;
            return false;
        }
        const int ns = numsectors, template_ = w;
        const int t = sectorofwall(template_);
        for (int v = numwalls; v < newnumwalls; ++v) {
            editor_copyWallAttributes(v, template_, 1);
            walls[v].cstat &= ~0x71;
        }
        // Takes heights and surfaces from the sector behind the wall, then replaces what cannot be
        // shared: the wall range, the tags and the slopes, which leaves the new sector flat.
        sectors[ns] = sectors[t];
        sectors[ns].wallptr = numwalls;
        sectors[ns].wallnum = int16_t(newnumwalls - numwalls);
        sectors[ns].extra = -1;
        sectors[ns].lotag = sectors[ns].hitag = 0;
        sectors[ns].ceilingstat &= ~2;
        sectors[ns].floorstat &= ~2;
        sectors[ns].ceilingheinum = sectors[ns].floorheinum = 0;
        // Kept because numwalls moves on before the new walls are linked.
        const int first = numwalls;
        ++numsectors;
        numwalls = newnumwalls;
        newnumwalls = -1;
        // Every new wall looks for a partner, not just the one on the chosen wall, because another
        // side may also coincide with a wall of the map.
        for (int v = first; v < numwalls; ++v)
            wallFindNextWall(v, ns);
        return true;
    }

    // Sprites outside their sector: the repair pass puts those that some sector holds there; the others
    // must lie in no sector at their height. Those are counted as reported and removed.
    void checkSprites(int step, int* reported) {
        if (editops_spritesOutside().empty()) return;
        editor_repairLoadedMap();
        // The list is made anew, since the repair may have put some of the sprites right.
        for (int i : editops_spritesOutside()) {
            for (int s = 0; s < numsectors; ++s) {
                int32_t c, f;
                sectorGetCeilFlorZ(s, sprites[i].x, sprites[i].y, &c, &f);
                // With z growing downwards, a sprite is within the sector's height when it lies
                // between c and f, both included.
                ASSERT_FALSE(sectorContainsPoint(sprites[i].x, sprites[i].y, s) == 1 && c <= sprites[i].z &&
                             sprites[i].z <= f)
                    << "step " << step << ": sprite " << i << " lies in sector " << s;
            }
            ++*reported;
            deletesprite(i); // reported once; later steps need not meet it again
        }
    }

    static std::vector<char> fileBytes(const std::string& path) {
        // Opened at its end, so that the position gives the file size before the rewind.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        std::vector<char> bytes(size_t(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    }

    void saveAndLoad(int step) {
        const std::string a = tempDir() + "/a.map", b = tempDir() + "/b.map";
        const int32_t start[3] = {0, 0, 0};
        ASSERT_EQ(engineWriteMap(a.c_str(), start, 0, 0), 0) << "step " << step;
        // Taken after the write, so that anything the writer itself alters in the map is in the
        // snapshot too.
        const MapSnapshot before = MapSnapshot::take();
        int32_t position[3];
        int16_t angle, sect;
        pathsearchmode = 1;
        ASSERT_EQ(
            engineReadMap(a.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect), 0)
            << "step " << step;
        ASSERT_EQ(numsectors, before.sectorCount);
        ASSERT_EQ(memcmp(walls, before.wallRecords.data(), numwalls * sizeof(wall)), 0) << "step " << step;
        // Writing the loaded map again and comparing the files also covers what the comparisons
        // above leave out, such as the sprites. The later steps go on from the loaded map.
        ASSERT_EQ(engineWriteMap(b.c_str(), start, 0, 0), 0);
        ASSERT_TRUE(fileBytes(a) == fileBytes(b)) << "step " << step;
    }
};

TEST_F(EditOpsRandomTest, TwentyThousandOperationsKeepTheMapSound) {
    GenMap map = genmap_grid(64, 1024, 8);
    genmap_fillSprites(map, 64);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    ASSERT_EQ(editor_checkCorruption(4, 0), 0);

    int done[8] = {}, reported = 0;
    for (int step = 0; step < 20000; ++step) {
        const int kind = below(8);
        bool changed = false;
        switch (kind) {
        case 0:
            changed = splitWall();
            break;
        case 1:
            changed = deletePoint();
            break;
        case 2:
            changed = insertSprite();
            break;
        case 3:
            changed = moveSprite();
            break;
        case 4:
            // Deletion is tried in only one of four of its turns, about 625 times in the whole run
            // against 2500 for the other kinds, so that the drawing operations can keep up with
            // it.
            changed = random() % 4 == 0 && deleteSector();
            break;
        case 5:
            changed = drawInside();
            break;
        case 6:
            changed = drawApart();
            break;
        default:
            changed = drawBeside();
            break;
        }
        done[kind] += changed;
        // Done before the checks because the operations add, remove and renumber walls and
        // sectors.
        yaxRecompute(0);
        ASSERT_EQ(editor_checkCorruption(4, 0), 0) << "step " << step << " operation " << kind;
        const std::string faults = editops_structureFaults();
        ASSERT_EQ(faults, "") << "step " << step << " operation " << kind;
        checkSprites(step, &reported);
        // A failed ASSERT in a helper leaves only that helper, so the test has to ask and stop
        // here itself.
        if (HasFatalFailure()) return;
        if (step % 100 == 99) {
            saveAndLoad(step);
            if (HasFatalFailure()) return;
        }
    }
    // Guards against an operation whose own conditions refuse nearly every try, which would let
    // the test pass without exercising it.
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_GT(done[kind], 100) << "operation " << kind << " hardly ever ran";
    // Only recorded with the test result; no number of reported sprites makes the test fail.
    RecordProperty("reported_sprites", reported);
    printf("operations done: %d %d %d %d %d %d %d %d; sprites reported: %d; %d sectors, %d walls\n", done[0],
           done[1], done[2], done[3], done[4], done[5], done[6], done[7], reported, numsectors, numwalls);
}

} // namespace
