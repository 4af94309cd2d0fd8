// A seeded sequence of the join, inner-loop, attribute and pointer-check commands on a generated map,
// the map's invariants checked after every step and a save and load every hundredth step. The default
// run takes JOINRANDOM_DEFAULT_STEPS steps; OSTRAVEL_JOINRANDOM_STEPS asks for more (10000 for the full
// sequence).
#include "editor/input/attrib2d.h"
#include "editor/services/corruptcheck.h"
#include "editor/mapops/delete2d.h"
#include "editor/services/editstate.h"
#include "editor/mapops/joinsectors.h"
#include "editor/input/loop2d.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/services/settings.h"
#include "editor/views/view2d.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallcheck.h"
#include "engine/files/vfs.h"
#include "engine/map/cansee.h"
#include "engine/map/connectivity.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Drives the editor's map commands with random input and checks after each step that the map still
// holds together. Each step draws one operation, aims a pointer at a sector, wall or sprite,
// queues the keys a prompt may ask for and runs the command. The operations feed one another:
// inner loops become sectors, deleting a filler opens its hole again, and joins shrink the map
// until the start map is loaded anew. All random choices come from one generator with a fixed
// seed, so a failing step comes back at the same number as long as no draw is added, removed or
// reordered.
constexpr int JOINRANDOM_DEFAULT_STEPS = 3000;

// Keys still to be typed into prompts. A step fills this before it calls the command, and
// joinTypeNext takes one character from the front each time a prompt waits for an event.
std::string joinTyped;
int joinTypeNext(int32_t) {
    if (!joinTyped.empty()) {
        input_queueChar(uint8_t(joinTyped[0]));
        joinTyped.erase(0, 1);
    }
    return 1;
}

// The order must match joinOpNames, which is indexed by these values, and OP_COUNT must stay last
// because it sizes both that table and the tally of steps that acted.
enum JoinOp {
    OP_JOIN_ADJACENT,
    OP_JOIN_APART,
    OP_JOIN_SAME,
    OP_INNER_LOOP,
    OP_UNFILL_HOLE,
    OP_BLOCKING,
    OP_HITSCAN,
    OP_HITAG,
    OP_PALETTE,
    OP_STATUS,
    OP_FIRST_WALL,
    OP_AGAINST_WALL,
    OP_CHECK_LINE,
    OP_CHECK_ALL,
    OP_COUNT
};
const char* const joinOpNames[OP_COUNT] = {
    "join adjacent", "join apart", "join same", "inner loop", "unfill hole", "blocking",   "hitscan",
    "hi-tag",        "palette",    "status",    "first wall", "against",     "line check", "full check"};

class JoinRandomTest : public EditOpsTest {
protected:
    std::mt19937 random{4242};
    // Gives 0 to n - 1. For n of 0 or less it returns 0 without drawing, so an empty map does not
    // divide by zero.
    int below(int n) { return n > 0 ? int(random() % uint32_t(n)) : 0; }
    // Both ends are included: between(1, 3) takes the remainder by 3 and gives 1, 2 or 3. The
    // caller must keep hi at or above lo, since hi = lo - 1 would make the divisor zero.
    int32_t between(int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); }

    void SetUp() override {
        // The base fixture is set up first, so that the prompt hooks and view settings below are
        // the ones that stay in force.
        EditOpsTest::SetUp();
        prompt_services.waitForEvent = joinTypeNext;
        prompt_services.present = [](int) {};
        prompt_services.draw3DView = nullptr;
        prompt_services.frameKeys = nullptr;
        zoom = 768;
        grid = 4;
        selectionLock = 0;
    }

    // Also called in mid-run when few sectors are left. The generator is not reseeded, so the
    // steps after a reload differ from those at the start. An ASSERT here leaves only this method,
    // which is why callers test HasFatalFailure afterwards.
    void loadStartMap() {
        GenMap map = genmap_grid(48, 1024, 8);
        // A sector with two holes, one of them filled by a sector of its own.
        const int big =
            genmap_addSector(map, {{-8192, -8192}, {-2048, -8192}, {-2048, -2048}, {-8192, -2048}});
        genmap_addLoop(map, big, {{-6144, -6144}, {-5120, -6144}, {-5120, -5120}, {-6144, -5120}});
        genmap_addLoop(map, big, {{-4096, -4096}, {-3072, -4096}, {-3072, -3072}, {-4096, -3072}});
        // The filler has the same four corners as the second hole, so the join below can link its
        // walls to the hole's. The first hole stays open, which gives the inner-loop command
        // something to fill from the start.
        const int filler =
            genmap_addSector(map, {{-4096, -4096}, {-3072, -4096}, {-3072, -3072}, {-4096, -3072}});
        genmap_joinSectors(map, big, filler);
        genmap_fillSprites(map, 60);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        std::fill(std::begin(yaxGraySectors), std::end(yaxGraySectors), 0);
        std::fill(std::begin(yaxGrayWalls), std::end(yaxGrayWalls), 0);
        // A mark left from the previous map would name a sector number that now belongs to another
        // sector.
        loop2dCall.joinPendingSector = -1;
    }

    // Looks for a point well inside sector s by trying random points of its bounding box. It
    // returns false for a sector without walls, a box under 8 units wide or high, or 20 misses. On
    // failure x and y may hold the last point tried, so a caller that needs a point in s must test
    // the result.
    bool pointIn(int s, int32_t* x, int32_t* y) {
        const WallRange r = sectorWalls(s);
        if (r.end <= r.first) return false;
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (int w = r.first; w < r.end; ++w) {
            x1 = std::min(x1, walls[w].x);
            x2 = std::max(x2, walls[w].x);
            y1 = std::min(y1, walls[w].y);
            y2 = std::max(y2, walls[w].y);
        }
        if (x2 - x1 < 8 || y2 - y1 < 8) return false;
        for (int tries = 0; tries < 20; ++tries) {
            *x = between(x1 + 1, x2 - 1);
            *y = between(y1 + 1, y2 - 1);
            // The distance test keeps the point off the walls, where a pointer could count as
            // being in a neighbour.
            if (sectorContainsPoint(*x, *y, s) == 1 && sectorDistanceToPoint(*x, *y, s) > 2) {
                // The pointer must find s first.
                for (int t = 0; t < s; ++t)
                    if (sectorContainsPoint(*x, *y, t) == 1) return false;
                return true;
            }
        }
        return false;
    }

    // Presses the join key in s0 and then in s1. True means exactly one sector fewer, so a press
    // that merges floor bunches and keeps both sectors returns false.
    bool join(int s0, int s1) {
        int32_t x0, y0, x1, y1;
        if (!pointIn(s0, &x0, &y0) || !pointIn(s1, &x1, &y1)) return false;
        if (editor_joinSectorsKey(edit2d_pointer(x0, y0), nullptr) != JOIN_MARKED) return false;
        if (loop2dCall.joinPendingSector != s0) return false;
        const int before = numsectors;
        editor_joinSectorsKey(edit2d_pointer(x1, y1), nullptr);
        if (loop2dCall.joinPendingSector != -1) ADD_FAILURE() << "mark kept";
        return numsectors == before - 1;
    }

    bool joinAdjacent() {
        if (numsectors < 2 || numwalls > 14000) return false;
        // Drawing a wall and taking the sector behind it gives a pair that shares an edge. A
        // one-sided wall has a nextsector of -1 and ends the attempt.
        const int w = below(numwalls);
        const int other = walls[w].nextsector;
        if (other < 0) return false;
        return join(sectorofwall(w), other);
    }

    // A random wall under the pointer, with the pointer at its middle.
    Command2D atWall(int w) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        // The sum is made in 64 bits so that two large coordinates cannot overflow. Ends at 1024
        // and 2048 give 1536.
        Command2D c = edit2d_pointer(int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2));
        c.lineHighlight = int16_t(w);
        lineHighlight = int16_t(w);
        return c;
    }
    // Starts at a random slot and walks forward, wrapping at the end, to the first sprite in use.
    // The count k ends the walk after one full round if no slot is in use.
    Command2D atSprite(int* which) {
        int i = below(MAXSPRITES);
        for (int k = 0; k < MAXSPRITES && sprites[i].statnum >= MAXSTATUS; ++k)
            i = (i + 1) % MAXSPRITES;
        *which = i;
        Command2D c = edit2d_pointer(sprites[i].x, sprites[i].y);
        c.pointHighlight = int16_t(i | VIEW2D_SPRITE_BIT);
        pointHighlight = c.pointHighlight;
        return c;
    }
    Command2D anywhere() {
        int32_t x = between(-9000, 9000), y = between(-9000, 9000);
        // Three times in four the pointer is aimed into a random sector. If pointIn fails,
        // whatever point it left is still usable, because this pointer may lie anywhere.
        if (numsectors > 0 && random() % 4) pointIn(below(numsectors), &x, &y);
        Command2D c = edit2d_pointer(x, y);
        c.pointHighlight = int16_t(editor_pickPoint(x, y, -1));
        pointHighlight = c.pointHighlight;
        c.lineHighlight = int16_t(editor_pickLine(x, y, -1, 0));
        return c;
    }
    std::string number(int32_t maximum) {
        // Backspaces clear the starting value; sometimes Esc keeps it (a held Esc is not typed here, so
        // an empty answer with Enter stands for it).
        std::string s = "\b\b\b\b\b\b";
        // The maximum itself can be typed: number(1023) gives 0 to 1023. One time in five no
        // digits follow the backspaces.
        if (random() % 5) s += std::to_string(below(maximum + 1));
        return s + "\r";
    }

    // Checks that the sector and status lists agree with the sprites' own fields, then that each
    // sprite in use lies in a sector of the map.
    void checkSprites(int step) {
        for (int s = 0; s < numsectors; ++s) {
            int count = 0;
            for (int i = headspritesect[s]; i >= 0; i = nextspritesect[i]) {
                ASSERT_EQ(sprites[i].sectnum, s) << "step " << step;
                // A sector list that loops back on itself would never end, so the count turns it
                // into a failure.
                ASSERT_LT(++count, MAXSPRITES);
            }
        }
        for (int st = 0; st < MAXSTATUS; ++st)
            for (int i = headspritestat[st]; i >= 0; i = nextspritestat[i])
                ASSERT_EQ(sprites[i].statnum, st) << "step " << step;
        for (int i = 0; i < MAXSPRITES; ++i)
            if (sprites[i].statnum < MAXSTATUS) {
                ASSERT_GE(sprites[i].sectnum, 0) << "step " << step;
                ASSERT_LT(sprites[i].sectnum, numsectors) << "step " << step << " sprite " << i;
            }
    }

    // Compares sight lines under the connectivity the step left behind with the same lines after
    // it is rebuilt from nothing. A command that changed walls without bringing the connectivity
    // up to date shows up as a differing answer.
    void checkSight(int step) {
        std::vector<std::array<int32_t, 8>> queries;
        for (int k = 0; k < 6 && numsectors > 0; ++k) {
            // Slots 0 to 2 hold the first point and slot 3 its sector; slots 4 to 6 and 7 hold the
            // same for the second.
            std::array<int32_t, 8> q{};
            q[3] = below(numsectors);
            q[7] = below(numsectors);
            // A pair without a usable point is skipped, so a step may compare fewer than six
            // lines.
            if (!pointIn(q[3], &q[0], &q[1]) || !pointIn(q[7], &q[4], &q[5])) continue;
            q[2] = (sectors[q[3]].ceilingz + sectors[q[3]].floorz) / 2;
            q[6] = (sectors[q[7]].ceilingz + sectors[q[7]].floorz) / 2;
            queries.push_back(q);
        }
        std::vector<int> kept;
        // These answers must be collected before the connectivity is freed, or both rounds would
        // use the rebuilt one.
        for (const auto& q : queries)
            kept.push_back(cansee(q[0], q[1], q[2], int16_t(q[3]), q[4], q[5], q[6], int16_t(q[7]), 0));
        sectorConnectivityFree();
        computeSectorConnectivity();
        for (size_t k = 0; k < queries.size(); ++k) {
            const auto& q = queries[k];
            ASSERT_EQ(cansee(q[0], q[1], q[2], int16_t(q[3]), q[4], q[5], q[6], int16_t(q[7]), 0), kept[k])
                << "step " << step << ": sectors " << q[3] << " and " << q[7];
        }
    }

    void saveAndLoad(int step) {
        const std::string a = tempDir() + "/a.map";
        const int32_t start[3] = {0, 0, 0};
        ASSERT_EQ(engineWriteMap(a.c_str(), start, 0, 0), 0) << "step " << step;
        // Taken after the write and before the read, since the read replaces the arrays that the
        // snapshot is compared with.
        const MapSnapshot before = MapSnapshot::take();
        int32_t position[3];
        int16_t angle, sect;
        pathsearchmode = 1;
        ASSERT_EQ(
            engineReadMap(a.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect), 0)
            << "step " << step;
        ASSERT_EQ(numsectors, before.sectorCount);
        ASSERT_EQ(numwalls, before.wallCount);
        // The records are compared byte for byte, so a field lost or altered on the way through
        // the file fails here even if no command uses it.
        ASSERT_EQ(memcmp(walls, before.wallRecords.data(), size_t(numwalls) * sizeof(wall)), 0)
            << "step " << step;
        ASSERT_EQ(memcmp(sectors, before.sectorRecords.data(), size_t(numsectors) * sizeof(sector)), 0)
            << "step " << step;
        std::fill(std::begin(yaxGraySectors), std::end(yaxGraySectors), 0);
        std::fill(std::begin(yaxGrayWalls), std::end(yaxGrayWalls), 0);
    }
};

TEST_F(JoinRandomTest, TheCommandsKeepTheMapSound) {
    int steps = JOINRANDOM_DEFAULT_STEPS;
    // Text that is not a number reads as 0 and becomes one step. With fewer steps than there are
    // operations, the tally at the end must fail, because some operation was never drawn.
    if (const char* asked = getenv("OSTRAVEL_JOINRANDOM_STEPS")) steps = std::max(1, atoi(asked));
    editorgridextent = 524288;
    loadStartMap();
    if (HasFatalFailure()) return;
    // The start map has to pass before any command runs, so that a later failure can be put down
    // to a step.
    ASSERT_EQ(editor_checkCorruption(4, 0), 0);
    int done[OP_COUNT] = {};
    for (int step = 0; step < steps; ++step) {
        // Joins and deletions use up sectors; a fresh map keeps enough of them for the other
        // operations.
        if (numsectors < 12) {
            loadStartMap();
            if (HasFatalFailure()) return;
        }
        const int op = below(OP_COUNT);
        bool changed = false;
        // Keys that the last command did not read must not reach the prompts of this one.
        joinTyped.clear();
        switch (op) {
        case OP_JOIN_ADJACENT:
            changed = joinAdjacent();
            break;
        case OP_JOIN_APART:
            changed = join(below(numsectors), below(numsectors));
            break;
        case OP_JOIN_SAME: {
            const int s = below(numsectors);
            EXPECT_FALSE(join(s, s));
            // A refused join leaves the sector count as it was, so the status line is what counts
            // this step as having acted.
            changed = strcmp(statusLineText, "No sectors joined.") == 0;
            break;
        }
        case OP_INNER_LOOP: {
            const int w = below(numwalls);
            const int before = numsectors;
            editor_innerLoopToSector(atWall(w));
            changed = numsectors == before + 1;
            break;
        }
        case OP_UNFILL_HOLE: {
            // Deleting a sector that fills a hole gives the hole back.
            for (int s = 0; s < numsectors && !changed; ++s) {
                const WallRange r = sectorWalls(s);
                // A filler is recognised by four walls that all face one and the same sector, as
                // the start map's filler faces the big sector around it.
                if (r.end - r.first != 4 || walls[r.first].nextsector < 0) continue;
                bool inside = true;
                for (int w = r.first; w < r.end; ++w)
                    inside &= walls[w].nextsector == walls[r.first].nextsector;
                // Each candidate is taken one time in eight, so the lowest-numbered filler is not
                // always the one to go. The loop ends at the first deletion, because the sector
                // numbers may have shifted.
                if (!inside || sectors[s].wallptr < 0 || random() % 8) continue;
                int32_t x, y;
                if (!pointIn(s, &x, &y)) continue;
                changed = editor_deleteSectorsAtPointer(edit2d_pointer(x, y), nullptr) > 0;
            }
            break;
        }
        case OP_BLOCKING: {
            Command2D c = anywhere();
            c.shift = random() % 2;
            changed = editor_toggleBlocking(c) > 0;
            break;
        }
        case OP_HITSCAN: {
            Command2D c = anywhere();
            c.shift = random() % 2;
            changed = editor_toggleHitscan(c) > 0;
            break;
        }
        case OP_HITAG: {
            Command2D c = anywhere();
            c.alt = random() % 2;
            joinTyped = number(65535);
            changed = editor_hitagKey(c) > 0;
            break;
        }
        case OP_PALETTE:
            // Text for two prompts in a row, each ended by its own Enter.
            joinTyped = number(251) + number(251);
            changed = editor_paletteKey(anywhere()) > 0;
            break;
        case OP_STATUS: {
            int i;
            Command2D c = atSprite(&i);
            joinTyped = number(1023);
            changed = editor_statusListKey(c) > 0;
            break;
        }
        case OP_FIRST_WALL:
            changed = editor_firstWallKey(atWall(below(numwalls))) > 0;
            break;
        case OP_AGAINST_WALL: {
            int i;
            changed = editor_spriteAgainstWall(atSprite(&i)) > 0;
            break;
        }
        case OP_CHECK_LINE:
            changed = editor_checkLinePointers(atWall(below(numwalls))) > 0;
            break;
        default:
            changed = editor_checkAllPointers(nullptr) > 0;
            break;
        }
        done[op] += changed;
        // A value other than -1 means a drawing in progress, which no command here may leave
        // behind.
        ASSERT_EQ(newnumwalls, -1) << "step " << step << " " << joinOpNames[op];
        ASSERT_EQ(editor_checkCorruption(4, 0), 0) << "step " << step << " " << joinOpNames[op];
        ASSERT_EQ(editops_structureFaults(), "") << "step " << step << " " << joinOpNames[op];
        checkSprites(step);
        checkSight(step);
        // The ASSERTs in the two checks end only those methods, so the run has to be stopped here.
        if (HasFatalFailure()) return;
        // Steps 99, 199 and so on: the default 3000 steps save and load 30 times.
        if (step % 100 == 99) {
            saveAndLoad(step);
            if (HasFatalFailure()) return;
        }
    }
    // An operation that never changed anything has tested nothing, so the run fails even though
    // the map stayed sound.
    for (int op = 0; op < OP_COUNT; ++op)
        EXPECT_GT(done[op], 0) << joinOpNames[op] << " never acted";
    printf("steps %d; done:", steps);
    for (int op = 0; op < OP_COUNT; ++op)
        printf(" %s %d;", joinOpNames[op], done[op]);
    printf(" %d sectors, %d walls\n", numsectors, numwalls);
}

} // namespace
