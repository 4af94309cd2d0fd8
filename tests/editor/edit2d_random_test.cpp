// A seeded random sequence of the 2D editing operations (boxes, drags of points, sprites and sectors,
// rotations, scalings, flips, mirrors, duplications, outer loops) on a generated map. After every step
// the highlighted sectors are re-joined as on leaving the 2D mode and the map's invariants are checked;
// then they are detached again, as on entering it. Every hundredth step the map also goes through a save
// and a load. OSTRAVEL_EDIT2D_STEPS sets the number of steps (3000 by default, under a second; the long
// run is OSTRAVEL_EDIT2D_STEPS=10000).
#include "editor/mapops/clipboard.h"
#include "editor/services/corruptcheck.h"
#include "editor/mapops/drag2d.h"
#include "editor/services/editstate.h"
#include "editor/mapops/select2d.h"
#include "editor/mapops/spriteops.h"
#include "editor/mapops/transform2d.h"
#include "editor/mapops/wallblocks.h"
#include "engine/files/vfs.h"
#include "engine/map/connectivity.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/walllist.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

// The host: a big empty room into which highlighted groups are moved and joined with an outer loop.
constexpr int32_t HOST_X1 = -100000, HOST_Y1 = 30000, HOST_X2 = 100000, HOST_Y2 = 120000;

int32_t randomAnswer;
int32_t askRandom(const char*, int32_t, int32_t, int32_t) {
    return randomAnswer;
}
int yes(const char*) {
    return 1;
}

class Edit2dRandomTest : public EditOpsTest {
protected:
    std::mt19937 random{41};
    int host = -1;
    int below(int n) { return n > 0 ? int(random() % uint32_t(n)) : 0; }
    int32_t between(int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); }

    // The walls and sectors as they were, for the steps whose geometry the test itself refuses.
    struct Saved {
        std::vector<sector> sectorRecords;
        std::vector<wall> wallRecords;
        int16_t sectorCount, wallCount;
    };
    static Saved save() {
        return {std::vector<sector>(sectors, sectors + numsectors),
                std::vector<wall>(walls, walls + numwalls), numsectors, numwalls};
    }
    static void restore(const Saved& s) {
        std::copy(s.sectorRecords.begin(), s.sectorRecords.end(), sectors);
        std::copy(s.wallRecords.begin(), s.wallRecords.end(), walls);
        numsectors = s.sectorCount;
        numwalls = s.wallCount;
        computeSectorConnectivity();
    }
    // Point-level edits may turn a loop inside out or squeeze a wall to nothing; the editor lets the
    // user do that, the invariants below do not hold for it, so such a step is taken back.
    static bool geometryKept() {
        for (int w = 0; w < numwalls; ++w) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            if (std::llabs(int64_t(a.x) - b.x) + std::llabs(int64_t(a.y) - b.y) < 16) return false;
        }
        return edit2dtest_windingFaults().empty() && !anyLoopCrossesItself();
    }
    // 1 when two walls of one loop cross (a loop drawn as a figure eight has no winding).
    static bool anyLoopCrossesItself() {
        auto side = [](const wall& a, const wall& b, const wall& p) {
            const int64_t c =
                (int64_t(b.x) - a.x) * (int64_t(p.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(p.x) - a.x);
            return (c > 0) - (c < 0);
        };
        for (int s = 0; s < numsectors; ++s)
            for (auto [first, last] : edit2dtest_loops(s))
                for (int i = first; i <= last; ++i)
                    for (int j = i + 2; j <= last; ++j) {
                        if (i == first && j == last) continue; // neighbours across the loop's end
                        const wall &a = walls[i], &b = walls[walls[i].point2];
                        const wall &c = walls[j], &d = walls[walls[j].point2];
                        if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0)
                            return true;
                    }
        return false;
    }

    // A highlighted group's bounding box centre.
    static void highlightCentre(int32_t* x, int32_t* y) {
        int64_t sx = 0, sy = 0, n = 0;
        for (int k = 0; k < selSectorCount; ++k) {
            const int s = selSectorList[k];
            for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w, ++n) {
                sx += walls[w].x;
                sy += walls[w].y;
            }
        }
        *x = n ? int32_t(sx / n) : 0;
        *y = n ? int32_t(sy / n) : 0;
    }

    int randomWall() { return below(numwalls); }
    int randomSprite() {
        if (Numsprites == 0) return -1;
        int i = below(MAXSPRITES);
        while (sprites[i].statnum >= MAXSTATUS)
            i = (i + 1) % MAXSPRITES;
        return i;
    }
    // A box of up to `size` units around a random wall point.
    void randomBox(int32_t size, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
        const int w = randomWall();
        *x1 = walls[w].x - between(0, size);
        *y1 = walls[w].y - between(0, size);
        *x2 = walls[w].x + between(0, size);
        *y2 = walls[w].y + between(0, size);
    }

    bool boxPoints() {
        int32_t x1, y1, x2, y2;
        randomBox(2048, &x1, &y1, &x2, &y2);
        editor_selectPointsInBox(x1, y1, x2, y2, SelectMode(below(3)), below(4) == 0);
        return true;
    }

    bool dragPoint() {
        const int w = randomWall();
        const Saved before = save();
        const int32_t x = walls[w].x + between(-300, 300), y = walls[w].y + between(-300, 300);
        editor_clearHighlights();
        editor_pointDragBegin(w);
        editor_pointDragMove(w, x, y, below(2) ? 0 : 6);
        editor_pointDragDrop(w);
        if (geometryKept()) return true;
        restore(before);
        return false;
    }

    bool dragSprite() {
        const int i = randomSprite();
        if (i < 0) return false;
        editor_clearHighlights();
        const int entry = i | 0x4000;
        editor_pointDragBegin(entry);
        editor_pointDragMove(entry, sprites[i].x + between(-1500, 1500), sprites[i].y + between(-1500, 1500),
                             0);
        editor_pointDragDrop(entry);
        return true;
    }

    // A box of wall points only, dragged by one of them.
    bool dragGroup() {
        int32_t x1, y1, x2, y2;
        randomBox(1024, &x1, &y1, &x2, &y2);
        if (editor_selectPointsInBox(x1, y1, x2, y2, SELECT_REPLACE, 0) <= 0) return false;
        memset(selSprites, 0, sizeof selSprites);
        if (updatehighlight() <= 0) return false;
        const Saved before = save();
        const int entry = selWallSpriteList[below(selWallSpriteCount)];
        editor_pointDragBegin(entry);
        editor_pointDragMove(entry, walls[entry].x + between(-200, 200), walls[entry].y + between(-200, 200),
                             0);
        editor_pointDragDrop(entry);
        editor_clearHighlights();
        if (geometryKept()) return true;
        restore(before);
        return false;
    }

    // An interactive rotation or scaling of a box of points and sprites, grabbed at one of them.
    bool transformPoints() {
        int32_t x1, y1, x2, y2;
        randomBox(1536, &x1, &y1, &x2, &y2);
        if (editor_selectPointsInBox(x1, y1, x2, y2, SELECT_REPLACE, 0) <= 0) return false;
        const int rotate = below(2);
        const int grab = selWallSpriteList[below(selWallSpriteCount)];
        if (editor_interactiveTransformBegin(rotate, grab) < 0) return false;
        const InteractiveTransformState& t = interactiveTransformState;
        int32_t tx, ty;
        if (rotate) {
            tx = t.pivotX + between(-1000, 1000);
            ty = t.pivotY + between(-1000, 1000);
        } else {
            // Factors between a half and two.
            tx = t.pivotX + int32_t((int64_t(t.grabX) - t.pivotX) * between(512, 2048) / 1024);
            ty = t.pivotY + int32_t((int64_t(t.grabY) - t.pivotY) * between(512, 2048) / 1024);
        }
        editor_interactiveTransformUpdate(tx, ty, below(4) == 0);
        const Saved before = save();
        std::vector<sprite> spritesBefore;
        for (int k = 0; k < selWallSpriteCount; ++k)
            if (selWallSpriteList[k] & 0x4000)
                spritesBefore.push_back(sprites[selWallSpriteList[k] & 0x3FFF]);
        if (below(8) == 0) {
            editor_interactiveTransformAbort();
        } else {
            editor_interactiveTransformApply();
        }
        const bool kept = geometryKept();
        if (!kept) {
            restore(before);
            for (int k = 0, j = 0; k < selWallSpriteCount; ++k)
                if (selWallSpriteList[k] & 0x4000)
                    sprites[selWallSpriteList[k] & 0x3FFF] = spritesBefore[j++];
        }
        editor_clearHighlights();
        return kept;
    }

    // A new sector selection, as the middle button starts it: the placement check first.
    bool selectSectors() {
        editor_clearHighlights();
        if (selSectorCount > 0) editor_placementCheck(below(2), yes);
        int32_t x1, y1, x2, y2;
        randomBox(2600, &x1, &y1, &x2, &y2);
        // A click in the host would take the host itself, whose copies would cover the whole of it.
        const int byPointer = below(4) == 0 && sectorContainsPoint(x2, y2, host) != 1;
        editor_selectSectors(x1, y1, x2, y2, SelectMode(below(3)), byPointer, below(4) == 0, below(5) - 3);
        return selSectorCount > 0;
    }

    bool dragSectors() {
        if (selSectorCount <= 0) return false;
        int32_t cx, cy;
        highlightCentre(&cx, &cy);
        const int s = selSectorList[0];
        int32_t px = 0, py = 0;
        bool found = false;
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum && !found; ++w) {
            // A point just inside the sector near one of its corners.
            for (auto [dx, dy] : {TestPoint{4, 4}, TestPoint{-4, 4}, TestPoint{4, -4}, TestPoint{-4, -4}})
                if (sectorContainsPoint(walls[w].x + dx, walls[w].y + dy, s) == 1) {
                    px = walls[w].x + dx;
                    py = walls[w].y + dy;
                    found = true;
                    break;
                }
        }
        if (!found || editor_sectorDragBegin(px, py, below(2) ? 0 : 4) < 0) return false;
        // Far groups drift back towards the middle.
        const int32_t mx = px + between(-2048, 2048) - (std::abs(cx) > 40000 ? cx / 8 : 0);
        const int32_t my = py + between(-2048, 2048) - (std::abs(cy) > 40000 ? cy / 8 : 0);
        return editor_sectorDragMove(mx, my, below(2) ? 0 : 4) == 0;
    }

    bool rotateSectors() {
        if (selSectorCount <= 0) return false;
        randomAnswer = between(-3000, 3000);
        return editor_stepRotateHighlightedSectors(below(2) ? 1 : -1, below(4) == 0, below(3) == 0,
                                                   below(2) ? 0 : 5, askRandom) >= 0;
    }

    bool flipSectors() {
        if (selSectorCount <= 0) return false;
        editor_flipHighlightedSectors(below(2), below(2), below(2) ? 0 : 3);
        return true;
    }

    bool duplicate() {
        if (selSectorCount > 0) {
            if (numsectors > 1200 || numwalls > 9000 || selSectorCount > 12) return false;
            editor_duplicateHighlightedSectors(below(9));
            return true;
        }
        if (Numsprites > 600) return false;
        boxPoints();
        editor_duplicateHighlightedSprites();
        editor_clearHighlights();
        return true;
    }

    // Moves the highlighted group to a random place inside the host and joins it there.
    bool outerLoop() {
        if (selSectorCount <= 0 || selSectorCount > 8) return false;
        for (int k = 0; k < selSectorCount; ++k)
            if (yaxGetBunch(selSectorList[k], 0) >= 0 || yaxGetBunch(selSectorList[k], 1) >= 0) return false;
        int32_t cx, cy;
        highlightCentre(&cx, &cy);
        int32_t px = 0, py = 0;
        const int s = selSectorList[0];
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
            if (sectorContainsPoint(walls[w].x + 2, walls[w].y + 2, s) == 1) {
                px = walls[w].x + 2;
                py = walls[w].y + 2;
                break;
            }
        if (editor_sectorDragBegin(px, py, 0) < 0) return false;
        const int32_t tx = between(HOST_X1 + 20000, HOST_X2 - 20000),
                      ty = between(HOST_Y1 + 20000, HOST_Y2 - 20000);
        if (editor_sectorDragMove(px + tx - cx, py + ty - cy, 0) < 0) return false;
        return editor_placementCheck(0, yes) == 1;
    }

    // Leaving the 2D mode: the highlighted sectors join their neighbours again.
    static void rejoinAsOnLeaving() {
        for (int k = 0; k < selSectorCount; ++k) {
            const int s = selSectorList[k];
            for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w) {
                if (walls[w].nextwall >= 0) wallFindNextWall(walls[w].nextwall, walls[w].nextsector);
                wallFindNextWall(w, s);
            }
        }
        detachedNextWalls = nullptr;
        computeSectorConnectivity();
    }

    void checkMap(int step, int kind) {
        SCOPED_TRACE(testing::Message() << "step " << step << " operation " << kind);
        ASSERT_EQ(editor_checkCorruption(4, 0), 0);
        ASSERT_EQ(editops_structureFaults(), "");
        ASSERT_EQ(edit2dtest_windingFaults(), "");
        for (int w = 0; w < numwalls; ++w)
            for (int cf = 0; cf < 2; ++cf) {
                const int n = yaxGetNextWall(w, cf);
                if (n >= 0) {
                    ASSERT_EQ(yaxGetNextWall(n, 1 - cf), w) << "wall " << w << " side " << cf;
                }
            }
    }

    // The line-of-sight queries read the connectivity without checking it: each operation must leave it
    // as a fresh computation gives it.
    void checkConnectivity(int step, int kind) {
        if (numsectors == 0) return;
        int pairs[16][3];
        for (auto& p : pairs) {
            p[0] = below(numsectors);
            p[1] = below(numsectors);
            p[2] = sectorsConnectedCached(p[0], p[1]);
        }
        computeSectorConnectivity();
        for (auto& p : pairs)
            ASSERT_EQ(sectorsConnectedCached(p[0], p[1]), p[2])
                << "step " << step << " operation " << kind << " sectors " << p[0] << ", " << p[1];
    }

    static std::vector<char> fileBytes(const std::string& path) {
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
        const MapSnapshot before = MapSnapshot::take();
        int32_t position[3];
        int16_t angle, sect;
        pathsearchmode = 1;
        ASSERT_EQ(
            engineReadMap(a.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect), 0)
            << "step " << step;
        ASSERT_EQ(numsectors, before.sectorCount);
        ASSERT_EQ(memcmp(walls, before.wallRecords.data(), numwalls * sizeof(wall)), 0) << "step " << step;
        ASSERT_EQ(memcmp(sectors, before.sectorRecords.data(), numsectors * sizeof(sector)), 0)
            << "step " << step;
        ASSERT_EQ(engineWriteMap(b.c_str(), start, 0, 0), 0);
        ASSERT_TRUE(fileBytes(a) == fileBytes(b)) << "step " << step;
    }
};

TEST_F(Edit2dRandomTest, ASeededSequenceOfTwoDimensionalEditsKeepsTheMapSound) {
    const char* steps = getenv("OSTRAVEL_EDIT2D_STEPS");
    const int stepCount = steps ? atoi(steps) : 3000;

    GenMap map = genmap_grid(36, 1024, 6);
    genmap_fillSprites(map, 72);
    // A room stacked over the last cell, and the host room.
    const int upper =
        genmap_addSector(map, {{5120, 5120}, {6144, 5120}, {6144, 6144}, {5120, 6144}}, -16384, -32768);
    ASSERT_EQ(genmap_stackSectors(map, 35, upper, 0), 4);
    host = genmap_addSector(map,
                            {{HOST_X1, HOST_Y1}, {HOST_X2, HOST_Y1}, {HOST_X2, HOST_Y2}, {HOST_X1, HOST_Y2}});
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    yaxUpdateEditorMask(editorPos.z);
    ASSERT_EQ(editor_checkCorruption(4, 0), 0);

    constexpr int KINDS = 11;
    int done[KINDS] = {};
    for (int step = 0; step < stepCount; ++step) {
        const int kind = below(KINDS);
        bool changed = false;
        switch (kind) {
        case 0:
            changed = boxPoints();
            break;
        case 1:
            changed = dragPoint();
            break;
        case 2:
            changed = dragSprite();
            break;
        case 3:
            changed = dragGroup();
            break;
        case 4:
            changed = transformPoints();
            break;
        case 5:
            changed = selectSectors();
            break;
        case 6:
            changed = dragSectors();
            break;
        case 7:
            changed = rotateSectors();
            break;
        case 8:
            changed = flipSectors();
            break;
        case 9:
            changed = duplicate();
            break;
        default:
            changed = outerLoop();
            break;
        }
        done[kind] += changed;
        checkConnectivity(step, kind);
        if (HasFatalFailure()) return;
        // Leave the 2D mode, check, and come back.
        rejoinAsOnLeaving();
        checkMap(step, kind);
        if (HasFatalFailure()) return;
        if (step % 100 == 99) {
            saveAndLoad(step);
            if (HasFatalFailure()) return;
            updatehighlightsector();
        }
        if (selSectorCount > 0) editor_detachHighlightedSectors(0);
        computeSectorConnectivity();
    }
    for (int kind = 0; kind < KINDS; ++kind)
        EXPECT_GT(done[kind], stepCount / KINDS / 10) << "operation " << kind << " hardly ever ran";
    printf("operations done:");
    for (int kind = 0; kind < KINDS; ++kind)
        printf(" %d", done[kind]);
    printf("; %d sectors, %d walls, %d sprites, %d bunches\n", numsectors, numwalls, Numsprites,
           yaxBunchCount);
    if (getenv("DBG"))
        for (int s = 0; s < numsectors; ++s)
            if (sectors[s].wallnum > 40)
                printf("sector %d: %d walls, %zu loops\n", s, sectors[s].wallnum, edit2dtest_loops(s).size());
}

} // namespace
