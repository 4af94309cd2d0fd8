// A long seeded sequence of the 2D commands (outlines free, inside and beside sectors, splits, loop
// joins, circle points, single and batch points, point, sector and sprite deletions, sprite insertion)
// on a generated map, with the map's invariants checked after every step; every hundredth step the map
// also goes through a save and a load. The default run takes COMMANDS2D_DEFAULT_STEPS steps; the environment
// variable OSTRAVEL_COMMANDS2D_STEPS asks for more (20000 for the full sequence).
//
// A second sequence runs the commands twice from the same seed, once with highlighted sectors cut off
// from their neighbours between the commands, as the 2D mode keeps them, and once with the same sectors
// highlighted but joined; after every step the highlight is re-joined as a save does it, and both runs
// must have the same map; every fiftieth step saves through the editor and reads the file back, which
// must give the map with the highlight re-joined. OSTRAVEL_RANDOM_STEPS sets its number of steps (2000
// by default, about a second; 10000 for a long run).
#include "editor/mapops/clipboard.h"
#include "editor/services/corruptcheck.h"
#include "editor/mapops/delete2d.h"
#include "editor/mapops/drag2d.h"
#include "editor/mapops/drawsector.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/mapops/joinsectors.h"
#include "editor/input/loop2d.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/mapops/pointinsert.h"
#include "editor/input/ror2d.h"
#include "editor/mapops/select2d.h"
#include "editor/services/settings.h"
#include "editor/mapops/spriteinsert2d.h"
#include "editor/mapops/spriteops.h"
#include "editor/mapops/transform2d.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "engine/files/vfs.h"
#include "engine/map/cansee.h"
#include "engine/map/connectivity.h"
#include "engine/map/intersect.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

constexpr int COMMANDS2D_DEFAULT_STEPS = 3000;

enum Op {
    OP_FREE,
    OP_INSIDE,
    OP_BESIDE,
    OP_SPLIT,
    OP_JOIN,
    OP_CIRCLE,
    OP_POINT,
    OP_BATCH,
    OP_DELETE_POINT,
    OP_DELETE_SECTOR,
    OP_DELETE_SPRITE,
    OP_SPRITE,
    OP_COUNT
};
const char* const opNames[OP_COUNT] = {"free outline", "inner outline", "outline beside", "split",
                                       "loop join",    "circle",        "point",          "batch",
                                       "point delete", "sector delete", "sprite delete",  "sprite"};

int orientation(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    const int64_t v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return (v > 0) - (v < 0);
}
// True when segments pq and rs share any point (crossing, touching or overlapping).
bool segmentsMeet(TestPoint p, TestPoint q, TestPoint r, TestPoint s) {
    const int o1 = orientation(p.first, p.second, q.first, q.second, r.first, r.second);
    const int o2 = orientation(p.first, p.second, q.first, q.second, s.first, s.second);
    const int o3 = orientation(r.first, r.second, s.first, s.second, p.first, p.second);
    const int o4 = orientation(r.first, r.second, s.first, s.second, q.first, q.second);
    if (o1 != o2 && o3 != o4) return true;
    auto onSegment = [](TestPoint a, TestPoint b, TestPoint c) {
        return std::min(a.first, b.first) <= c.first && c.first <= std::max(a.first, b.first) &&
               std::min(a.second, b.second) <= c.second && c.second <= std::max(a.second, b.second);
    };
    return (o1 == 0 && onSegment(p, q, r)) || (o2 == 0 && onSegment(p, q, s)) ||
           (o3 == 0 && onSegment(r, s, p)) || (o4 == 0 && onSegment(r, s, q));
}

TestPoint pointOf(int w) {
    return {walls[w].x, walls[w].y};
}

class Commands2dRandomTest : public EditOpsTest {
protected:
    std::mt19937 random{2040};
    int below(int n) { return n > 0 ? int(random() % uint32_t(n)) : 0; }
    int32_t between(int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); }

    static void click(TestPoint p) { editor_drawStep(edit2d_pointer(p.first, p.second)); }
    static void endDrawing() {
        if (newnumwalls >= 0) editor_drawBackspace(true);
    }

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
            if (sectorContainsPoint(*x, *y, s) == 1 && sectorDistanceToPoint(*x, *y, s) > 2) return true;
        }
        return false;
    }

    // No wall of the map meets the segment, apart from walls ending at one of its ends (at that end).
    static bool segmentClear(TestPoint a, TestPoint b) {
        for (int w = 0; w < numwalls; ++w) {
            const TestPoint p = pointOf(w), q = pointOf(walls[w].point2);
            const bool sharesEnd = p == a || p == b || q == a || q == b;
            if (!segmentsMeet(a, b, p, q)) continue;
            if (!sharesEnd) return false;
            // Meeting at the shared end only: neither wall runs along the other.
            const TestPoint other = p == a || p == b ? q : p;
            const TestPoint shared = p == a || p == b ? p : q;
            const TestPoint far = shared == a ? b : a;
            if (orientation(a.first, a.second, b.first, b.second, other.first, other.second) == 0 &&
                (std::min(shared.first, far.first) <= other.first &&
                 other.first <= std::max(shared.first, far.first) &&
                 std::min(shared.second, far.second) <= other.second &&
                 other.second <= std::max(shared.second, far.second)))
                return false;
        }
        return true;
    }

    // A square that no wall comes near and no sector holds.
    static bool squareFree(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int w = 0; w < numwalls; ++w) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            if (std::max(a.x, b.x) >= x0 - 8 && std::min(a.x, b.x) <= x1 + 8 &&
                std::max(a.y, b.y) >= y0 - 8 && std::min(a.y, b.y) <= y1 + 8)
                return false;
        }
        for (int s = 0; s < numsectors; ++s)
            if (sectorContainsPoint((x0 + x1) / 2, (y0 + y1) / 2, s) == 1) return false;
        return true;
    }

    bool freeOutline() {
        if (numwalls > 12000 || numsectors > 3000) return false;
        const int32_t h = between(64, 512), x = between(-30000, 40000), y = between(-30000, 40000);
        if (!squareFree(x - h, y - h, x + h, y + h)) return false;
        const int before = numsectors;
        if (random() & 1)
            for (TestPoint p :
                 TestLoop{{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}, {x - h, y - h}})
                click(p);
        else
            for (TestPoint p :
                 TestLoop{{x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}, {x - h, y - h}})
                click(p);
        endDrawing();
        return numsectors == before + 1;
    }

    bool insideOutline() {
        if (numwalls > 12000 || numsectors == 0) return false;
        const int s = below(numsectors);
        int32_t x, y;
        if (!pointIn(s, &x, &y)) return false;
        const int32_t h = between(8, 128);
        for (int w = 0; w < numwalls; ++w) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            if (std::max(a.x, b.x) >= x - h - 8 && std::min(a.x, b.x) <= x + h + 8 &&
                std::max(a.y, b.y) >= y - h - 8 && std::min(a.y, b.y) <= y + h + 8)
                return false;
        }
        const int walls0 = numwalls;
        for (TestPoint p :
             TestLoop{{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}, {x - h, y - h}})
            click(p);
        endDrawing();
        return numwalls == walls0 + 4;
    }

    // Whether the outline steps judge a wall one-sided by the walls lying along it rather than by its
    // link, which a highlight cuts.
    bool sidesByGeometry = false;
    static bool wallAlong(int w) {
        const TestPoint a = pointOf(w), b = pointOf(walls[w].point2);
        for (int j = 0; j < numwalls; ++j)
            if (j != w && pointOf(j) == b && pointOf(walls[j].point2) == a) return true;
        return false;
    }

    bool besideOutline() {
        if (numwalls > 12000 || numsectors > 3000 || numwalls == 0) return false;
        const int w = below(numwalls);
        if (sidesByGeometry ? wallAlong(w) : walls[w].nextwall >= 0) return false;
        const TestPoint a = pointOf(w), b = pointOf(walls[w].point2);
        const int32_t dx = b.first - a.first, dy = b.second - a.second;
        if (std::abs(dx) + std::abs(dy) < 64 || std::abs(dx) + std::abs(dy) > 4096) return false;
        const TestPoint c = {a.first + dy, a.second - dx}, d = {b.first + dy, b.second - dx};
        // Nothing of the map inside the square or on its three new sides.
        const int32_t cx = (a.first + d.first) / 2, cy = (a.second + d.second) / 2;
        for (int s = 0; s < numsectors; ++s)
            if (sectorContainsPoint(cx, cy, s) == 1) return false;
        if (!segmentClear(a, c) || !segmentClear(c, d) || !segmentClear(d, b)) return false;
        for (int v = 0; v < numwalls; ++v) {
            const TestPoint p = pointOf(v);
            if (p == a || p == b) continue;
            const int o1 = orientation(a.first, a.second, b.first, b.second, p.first, p.second);
            const int o2 = orientation(b.first, b.second, d.first, d.second, p.first, p.second);
            const int o3 = orientation(d.first, d.second, c.first, c.second, p.first, p.second);
            const int o4 = orientation(c.first, c.second, a.first, a.second, p.first, p.second);
            if (o1 == o2 && o2 == o3 && o3 == o4) return false;
        }
        const int before = numsectors;
        for (TestPoint p : TestLoop{b, a, c, d, b})
            click(p);
        endDrawing();
        return numsectors == before + 1;
    }

    // A segment between two points of sector s that runs inside it and meets no wall.
    bool insideSegment(int s, TestPoint a, TestPoint b) {
        if (a == b) return false;
        for (int k = 1; k < 8; ++k) {
            const int32_t x = int32_t(a.first + (int64_t(b.first) - a.first) * k / 8);
            const int32_t y = int32_t(a.second + (int64_t(b.second) - a.second) * k / 8);
            if (sectorContainsPoint(x, y, s) != 1) return false;
        }
        return segmentClear(a, b);
    }

    // Loops of sector s as their first walls.
    static std::vector<int> loopsOf(int s) {
        std::vector<int> starts;
        const int first = sectors[s].wallptr, end = first + sectors[s].wallnum;
        for (int w = first; w < end;) {
            starts.push_back(w);
            int v = w;
            while (v < end && walls[v].point2 != w)
                ++v;
            w = v + 1;
        }
        return starts;
    }
    static int loopEnd(int start) {
        int v = start;
        while (walls[v].point2 != start)
            ++v;
        return v + 1;
    }

    bool splitOrJoin(bool join) {
        if (numwalls > 12000 || numsectors == 0 || numsectors > 4000) return false;
        const int s = below(numsectors);
        const std::vector<int> loops = loopsOf(s);
        if (join && loops.size() < 2) return false;
        const int outerEnd = loopEnd(loops[0]);
        const int n = outerEnd - loops[0];
        int i = loops[0] + below(n), j;
        if (join) {
            const int inner = loops[1 + size_t(below(int(loops.size()) - 1))];
            j = inner + below(loopEnd(inner) - inner);
        } else {
            if (n < 4) return false;
            j = loops[0] + (i - loops[0] + 2 + below(n - 3)) % n;
        }
        const TestPoint a = pointOf(i), b = pointOf(j);
        if (!insideSegment(s, a, b)) return false;
        // The second point's midpoint must find this sector first.
        const int32_t mx = int32_t((int64_t(a.first) + b.first) >> 1),
                      my = int32_t((int64_t(a.second) + b.second) >> 1);
        for (int t = 0; t < s; ++t)
            if (sectorContainsPoint(mx, my, t) == 1) return false;
        const int before = numsectors, wallsBefore = numwalls;
        click(a);
        click(b);
        endDrawing();
        return join ? numwalls == wallsBefore + 2 : numsectors == before + 1;
    }

    bool circle() {
        if (numwalls > 12000 || numwalls == 0) return false;
        const int w = below(numwalls);
        const int s = sectorofwall(w);
        const TestPoint a = pointOf(w), b = pointOf(walls[w].point2);
        const double dx = b.first - a.first, dy = b.second - a.second, length = std::hypot(dx, dy);
        if (length < 256 || length > 8192) return false;
        const double bulge = length / 5;
        int32_t px = int32_t(std::lround((a.first + b.first) / 2.0 - dy / length * bulge));
        int32_t py = int32_t(std::lround((a.second + b.second) / 2.0 + dx / length * bulge));
        if (sectorContainsPoint(px, py, s) != 1) {
            px = int32_t(std::lround((a.first + b.first) / 2.0 + dy / length * bulge));
            py = int32_t(std::lround((a.second + b.second) / 2.0 - dx / length * bulge));
            if (sectorContainsPoint(px, py, s) != 1) return false;
        }
        circleWall = w;
        circlePointCount = int16_t(1 + below(7));
        const Command2D pointer = edit2d_pointer(px, py);
        const CircleArc arc = editor_circleArc(pointer);
        bool usable = arc.valid;
        std::vector<TestPoint> points = {a};
        for (int i = 0; i < arc.count && usable; ++i) {
            const TestPoint p = {arc.points[i][0], arc.points[i][1]};
            if (p == points.back() || sectorContainsPoint(p.first, p.second, s) != 1) usable = false;
            points.push_back(p);
        }
        points.push_back(b);
        if (usable && points[points.size() - 2] == b) usable = false;
        // The arc's new walls may meet no wall but the one they replace.
        for (size_t k = 0; k + 1 < points.size() && usable; ++k)
            for (int v = 0; v < numwalls && usable; ++v) {
                if (v == w || v == walls[w].nextwall) continue;
                const TestPoint p = pointOf(v), q = pointOf(walls[v].point2);
                if (!segmentsMeet(points[k], points[k + 1], p, q)) continue;
                const bool atEnd =
                    (k == 0 && (p == a || q == a)) || (k + 2 == points.size() && (p == b || q == b));
                if (!atEnd) usable = false;
            }
        if (!usable) {
            circleWall = -1;
            return false;
        }
        const int before = numwalls;
        editor_circlePass(pointer, true);
        return numwalls > before;
    }

    bool point() {
        if (numwalls > 12000 || numwalls == 0) return false;
        const int w = below(numwalls);
        const TestPoint a = pointOf(w), b = pointOf(walls[w].point2);
        const int64_t t = between(1, 1023);
        const int32_t x = int32_t(a.first + (int64_t(b.first) - a.first) * t / 1024) + between(-3, 3);
        const int32_t y = int32_t(a.second + (int64_t(b.second) - a.second) * t / 1024) + between(-3, 3);
        const int before = numwalls;
        editor_insertPointAtPointer(edit2d_pointer(x, y), w);
        return numwalls > before;
    }

    bool batch() {
        if (numwalls > 12000 || numsectors == 0) return false;
        std::vector<TestPoint> path;
        const int points = 2 + below(2);
        for (int i = 0; i < points; ++i) {
            int32_t x, y;
            if (!pointIn(below(numsectors), &x, &y)) return false;
            path.push_back({x, y});
        }
        newnumwalls = numwalls;
        for (size_t i = 0; i + 1 < path.size(); ++i)
            editor_addDrawnPoint(path[i].first, path[i].second);
        return editor_batchInsertPoints(edit2d_pointer(path.back().first, path.back().second)) > 0;
    }

    bool deletePoint() {
        if (numwalls == 0) return false;
        return editor_deletePointAt(below(numwalls)) == 1;
    }

    bool deleteSector() {
        if (numsectors <= 8) return false;
        int32_t x, y;
        if (!pointIn(below(numsectors), &x, &y)) return false;
        return editor_deleteSectorsAtPointer(edit2d_pointer(x, y), nullptr) > 0;
    }

    bool deleteSprite() {
        if (Numsprites == 0) return false;
        int i = below(MAXSPRITES);
        while (sprites[i].statnum >= MAXSTATUS)
            i = (i + 1) % MAXSPRITES;
        return editor_deleteSpriteAt(i) == 1;
    }

    bool sprite() {
        if (Numsprites >= 600 || numsectors == 0) return false;
        int32_t x, y;
        if (!pointIn(below(numsectors), &x, &y)) return false;
        Command2D c = edit2d_pointer(x, y);
        if (random() % 4 == 0) {
            c.gridLock = true;
            c.gridLevel = 8;
        }
        return editor_insertSpriteAtPointer(c) >= 0;
    }

    // cansee between random points of random sectors answers the same from the bitmap the commands kept
    // and from one computed afresh.
    void checkSight(int step) {
        struct Query {
            int32_t x1, y1, z1;
            int16_t s1;
            int32_t x2, y2, z2;
            int16_t s2;
        };
        std::vector<Query> queries;
        for (int k = 0; k < 6 && numsectors > 0; ++k) {
            Query q{};
            q.s1 = int16_t(below(numsectors));
            q.s2 = int16_t(below(numsectors));
            if (!pointIn(q.s1, &q.x1, &q.y1) || !pointIn(q.s2, &q.x2, &q.y2)) continue;
            q.z1 = (sectors[q.s1].ceilingz + sectors[q.s1].floorz) / 2;
            q.z2 = (sectors[q.s2].ceilingz + sectors[q.s2].floorz) / 2;
            queries.push_back(q);
        }
        std::vector<int> kept;
        for (const Query& q : queries)
            kept.push_back(cansee(q.x1, q.y1, q.z1, q.s1, q.x2, q.y2, q.z2, q.s2, 0));
        sectorConnectivityFree();
        computeSectorConnectivity();
        for (size_t k = 0; k < queries.size(); ++k) {
            const Query& q = queries[k];
            ASSERT_EQ(cansee(q.x1, q.y1, q.z1, q.s1, q.x2, q.y2, q.z2, q.s2, 0), kept[k])
                << "step " << step << ": sectors " << q.s1 << " and " << q.s2;
        }
    }

    // The repair pass of leaving 2D puts every sprite that some sector holds there; the others lie in no
    // sector at their height. Those are counted and removed.
    void checkSprites(int step, int* reported) {
        editor_repairLoadedMap();
        for (int i : editops_spritesOutside()) {
            for (int s = 0; s < numsectors; ++s) {
                int32_t c, f;
                sectorGetCeilFlorZ(s, sprites[i].x, sprites[i].y, &c, &f);
                ASSERT_FALSE(sectorContainsPoint(sprites[i].x, sprites[i].y, s) == 1 && c <= sprites[i].z &&
                             sprites[i].z <= f)
                    << "step " << step << ": sprite " << i << " lies in sector " << s;
            }
            ++*reported;
            deletesprite(i);
        }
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
        ASSERT_EQ(memcmp(walls, before.wallRecords.data(), size_t(numwalls) * sizeof(wall)), 0)
            << "step " << step;
        ASSERT_EQ(engineWriteMap(b.c_str(), start, 0, 0), 0);
        ASSERT_TRUE(fileBytes(a) == fileBytes(b)) << "step " << step;
    }
};

TEST_F(Commands2dRandomTest, TheCommandsKeepTheMapSound) {
    int steps = COMMANDS2D_DEFAULT_STEPS;
    if (const char* asked = getenv("OSTRAVEL_COMMANDS2D_STEPS")) steps = std::max(1, atoi(asked));
    editorgridextent = 524288;
    GenMap map = genmap_grid(64, 1024, 8);
    genmap_addSector(map, {{-8192, -8192}, {-2048, -8192}, {-2048, -2048}, {-8192, -2048}});
    genmap_addLoop(map, 64, {{-6144, -6144}, {-4096, -6144}, {-4096, -4096}, {-6144, -4096}});
    genmap_fillSprites(map, 80);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    std::fill(std::begin(yaxGraySectors), std::end(yaxGraySectors), 0);
    std::fill(std::begin(yaxGrayWalls), std::end(yaxGrayWalls), 0);
    ASSERT_EQ(editor_checkCorruption(4, 0), 0);

    int done[OP_COUNT] = {}, reported = 0;
    for (int step = 0; step < steps; ++step) {
        const int op = below(OP_COUNT);
        bool changed = false;
        switch (op) {
        case OP_FREE:
            changed = freeOutline();
            break;
        case OP_INSIDE:
            changed = insideOutline();
            break;
        case OP_BESIDE:
            changed = besideOutline();
            break;
        case OP_SPLIT:
            changed = splitOrJoin(false);
            break;
        case OP_JOIN:
            changed = splitOrJoin(true);
            break;
        case OP_CIRCLE:
            changed = circle();
            break;
        case OP_POINT:
            changed = point();
            break;
        case OP_BATCH:
            changed = batch();
            break;
        case OP_DELETE_POINT:
            changed = deletePoint();
            break;
        case OP_DELETE_SECTOR:
            changed = random() % 3 == 0 && deleteSector();
            break;
        case OP_DELETE_SPRITE:
            changed = deleteSprite();
            break;
        default:
            changed = sprite();
            break;
        }
        done[op] += changed;
        ASSERT_EQ(newnumwalls, -1) << "step " << step << " " << opNames[op];
        ASSERT_EQ(editor_checkCorruption(4, 0), 0) << "step " << step << " " << opNames[op];
        ASSERT_EQ(editops_structureFaults(), "") << "step " << step << " " << opNames[op];
        checkSight(step);
        checkSprites(step, &reported);
        if (HasFatalFailure()) return;
        if (step % 100 == 99) {
            saveAndLoad(step);
            if (HasFatalFailure()) return;
            std::fill(std::begin(yaxGraySectors), std::end(yaxGraySectors), 0);
            std::fill(std::begin(yaxGrayWalls), std::end(yaxGrayWalls), 0);
        }
    }
    for (int op = 0; op < OP_COUNT; ++op)
        EXPECT_GT(done[op], std::min(steps / OP_COUNT / 20, 20)) << opNames[op] << " hardly ever ran";
    printf("steps %d; done:", steps);
    for (int op = 0; op < OP_COUNT; ++op)
        printf(" %s %d;", opNames[op], done[op]);
    printf(" sprites reported %d; %d sectors, %d walls\n", reported, numsectors, numwalls);
}

// The sequence with highlights: run 0 keeps the highlighted sectors cut off between the commands, run 1
// keeps the same sectors highlighted but joined. Commands that move or copy the highlight find it cut off
// in both runs, as they always do in the 2D mode.
class HighlightedCommandsRandomTest : public Commands2dRandomTest {
protected:
    void SetUp() override {
        Commands2dRandomTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        // A save writes its backup copy and tag labels into the working folder.
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        Commands2dRandomTest::TearDown();
    }
    std::string oldCwd;
    bool cutOff = true;

    enum HighlightOp {
        H_FREE,
        H_BESIDE,
        H_INSIDE,
        H_SPLIT,
        H_LOOP_JOIN,
        H_JOIN,
        H_DELETE,
        H_INNER_SECTOR,
        H_SELECT,
        H_DRAG,
        H_FLIP,
        H_DUPLICATE,
        H_EXTEND,
        H_COUNT
    };
    static constexpr const char* names[H_COUNT] = {
        "free outline", "outline beside", "inner outline", "split", "loop join", "join",  "sector delete",
        "Alt+S",        "select",         "drag",          "flip",  "duplicate", "extend"};

    // A command on the highlight finds it cut off in both runs, with the partners recorded (a second
    // detach would find nothing left to record).
    void cutOffForCommand() {
        if (!cutOff) editor_detachHighlightedSectors(0);
    }

    static bool highlighted(int s) { return s >= 0 && s < numsectors && highlightBit(selSectors, s); }

    // The state the 2D mode keeps between the commands.
    void settle() {
        if (cutOff && selSectorCount > 0) editor_detachHighlightedSectors(0);
    }

    // J on a sector and its neighbour across a random wall; both highlighted or neither (a highlighted
    // sector is not adjacent to the others while it is cut off: that join is refused by design).
    // A wall of the map, or half the time one of a highlighted sector.
    int someWall() {
        if (selSectorCount <= 0 || below(2)) return below(numwalls);
        const WallRange r = sectorWalls(selSectorList[below(selSectorCount)]);
        return r.end > r.first ? r.first + below(r.end - r.first) : below(numwalls);
    }
    // The wall running back along w, or -1.
    static int wallAlongOf(int w) {
        const TestPoint a = pointOf(w), b = pointOf(walls[w].point2);
        for (int j = 0; j < numwalls; ++j)
            if (j != w && pointOf(j) == b && pointOf(walls[j].point2) == a) return j;
        return -1;
    }

    bool join() {
        if (numsectors < 2) return false;
        const int w = someWall();
        const int partner = wallAlongOf(w);
        if (partner < 0) return false;
        const int s0 = sectorofwall(w), s1 = sectorofwall(partner);
        if (s0 == s1 || highlighted(s0) != highlighted(s1)) return false;
        int32_t x0, y0, x1, y1;
        if (!pointIn(s0, &x0, &y0) || !pointIn(s1, &x1, &y1)) return false;
        loop2dCall.joinPendingSector = -1;
        if (editor_joinSectorsKey(edit2d_pointer(x0, y0), nullptr) != JOIN_MARKED) return false;
        return editor_joinSectorsKey(edit2d_pointer(x1, y1), nullptr) == JOIN_JOINED;
    }

    bool innerSector() {
        if (numwalls == 0 || numwalls > 12000) return false;
        Command2D c = edit2d_pointer(0, 0);
        int w = someWall();
        // From either side of a wall a highlight cut.
        if (below(2)) {
            const int along = wallAlongOf(w);
            if (along >= 0) w = along;
        }
        c.lineHighlight = int16_t(w);
        return editor_innerLoopToSector(c) == 1;
    }

    bool select() {
        int32_t x, y;
        // Half the time among the first sectors, the grid's cells mostly, where sectors have neighbours.
        const int s = below(2) ? below(std::min<int>(numsectors, 40)) : below(numsectors);
        if (numsectors == 0 || !pointIn(s, &x, &y)) return false;
        const int32_t size = between(0, 3000);
        const SelectMode mode = SelectMode(below(4) == 0 ? below(3) : SELECT_REPLACE);
        editor_selectSectors(x - size, y - size, x + size, y + size, mode, size < 300, 0, -1);
        if (selSectorCount > 12) editor_clearSectorHighlights();
        if (!cutOff) editor_rejoinDetachedSectors();
        return selSectorCount > 0;
    }

    bool drag() {
        if (selSectorCount <= 0) return false;
        const int s = selSectorList[below(selSectorCount)];
        int32_t x, y;
        if (!pointIn(s, &x, &y)) return false;
        cutOffForCommand();
        if (editor_sectorDragBegin(x, y, 0) < 0) return false;
        // Whole cells at times, so that a group lands on walls of the grid again.
        const int32_t step = below(2) ? 1024 : 64;
        return editor_sectorDragMove(x + between(-3, 3) * step, y + between(-3, 3) * step, 0) == 0;
    }

    bool flip() {
        if (selSectorCount <= 0) return false;
        cutOffForCommand();
        editor_flipHighlightedSectors(below(2), below(2), below(2) ? 0 : 3);
        return true;
    }

    bool duplicate() {
        if (selSectorCount <= 0 || numsectors > 1500 || numwalls > 9000) return false;
        cutOffForCommand();
        editor_duplicateHighlightedSectors(below(9));
        return true;
    }

    static int32_t extendAnswer;
    static int32_t answerExtend(const char*, const char*, int32_t) { return extendAnswer; }
    bool extend() {
        if (selSectorCount <= 0 || numwalls > 12000) return false;
        cutOffForCommand();
        extendAnswer = below(2);
        return editor_extendSectors(answerExtend) == 1;
    }

    struct Hash {
        uint64_t h = 1469598103934665603ull;
        void add(const void* data, size_t size) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            for (size_t i = 0; i < size; ++i)
                h = (h ^ bytes[i]) * 1099511628211ull;
        }
    };
    // What the map is: the sector and wall records in use.
    static uint64_t digest() {
        Hash h;
        h.add(&numsectors, sizeof numsectors);
        h.add(&numwalls, sizeof numwalls);
        h.add(sectors, size_t(numsectors) * sizeof(sector));
        h.add(walls, size_t(numwalls) * sizeof(wall));
        return h.h;
    }
    // The map's shape and links alone (a map file does not keep every field as the editor holds it).
    static uint64_t shapeDigest() {
        Hash h;
        for (int s = 0; s < numsectors; ++s) {
            h.add(&sectors[s].wallptr, sizeof sectors[s].wallptr);
            h.add(&sectors[s].wallnum, sizeof sectors[s].wallnum);
        }
        for (int w = 0; w < numwalls; ++w) {
            const wall& a = walls[w];
            for (const int32_t v : {a.x, a.y, int32_t(a.point2), int32_t(a.nextwall), int32_t(a.nextsector)})
                h.add(&v, sizeof v);
        }
        return h.h;
    }

    // A save through the editor's own path, read back: the file must hold the map with the highlight
    // re-joined. The load drops the highlight; it is taken up again as it was.
    void saveAndReadBack(int step) {
        const std::string path = tempDir() + "/saved.map";
        ASSERT_NE(editor_writeMap(path.c_str()), nullptr) << "step " << step;
        const std::vector<int16_t> list(selSectorList, selSectorList + std::max<int>(selSectorCount, 0));
        editor_rejoinDetachedSectors();
        const uint64_t joined = shapeDigest();
        int32_t position[3];
        int16_t angle, sect;
        ASSERT_EQ(
            engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position, &angle, &sect),
            0)
            << "step " << step;
        ASSERT_EQ(shapeDigest(), joined) << "step " << step << ": the saved file lacks links";
        for (int s : list)
            highlightSetBit(selSectors, s, true);
        updatehighlightsector();
    }

    // Runs the sequence; one digest of the re-joined map per step.
    std::vector<uint64_t> run(int steps, std::vector<int>* ops) {
        random.seed(2041);
        sidesByGeometry = true;
        editorgridextent = 524288;
        // Near the corner of the map's range, where coordinate products pass 32 bits.
        GenMap map = genmap_grid(36, 1024, 6);
        genmap_addSector(map, {{-8192, -8192}, {-2048, -8192}, {-2048, -2048}, {-8192, -2048}});
        genmap_addLoop(map, 36, {{-6144, -6144}, {-4096, -6144}, {-4096, -4096}, {-6144, -4096}});
        genmap_fillSprites(map, 40);
        EXPECT_GE(edit2d_loadMoved(map, 500000, -500000, tempDir()), 0);
        pathsearchmode = 1;
        std::fill(std::begin(yaxGraySectors), std::end(yaxGraySectors), 0);
        std::fill(std::begin(yaxGrayWalls), std::end(yaxGrayWalls), 0);
        editor_clearSectorHighlights();

        std::vector<uint64_t> digests;
        for (int step = 0; step < steps; ++step) {
            const int op = below(H_COUNT);
            ops->push_back(op);
            bool done = false;
            switch (op) {
            case H_FREE:
                done = freeOutline();
                break;
            case H_BESIDE:
                done = besideOutline();
                break;
            case H_INSIDE:
                done = insideOutline();
                break;
            case H_SPLIT:
                done = splitOrJoin(false);
                break;
            case H_LOOP_JOIN:
                // Few sectors have holes: a few tries.
                for (int tries = 0; tries < 4 && !done; ++tries)
                    done = splitOrJoin(true);
                break;
            case H_JOIN:
                done = join();
                break;
            case H_DELETE:
                done = below(3) == 0 && deleteSector();
                break;
            case H_INNER_SECTOR:
                done = innerSector();
                break;
            case H_SELECT:
                done = select();
                break;
            case H_DRAG:
                done = drag();
                break;
            case H_FLIP:
                done = flip();
                break;
            case H_DUPLICATE:
                done = duplicate();
                break;
            default:
                done = extend();
                break;
            }
            opsDone[op] += done;
            EXPECT_EQ(newnumwalls, -1) << "step " << step << " " << names[op];
            if (step % 50 == 49) {
                saveAndReadBack(step);
                if (HasFatalFailure()) return digests;
            }
            // What a save writes: the highlight re-joined. Then back to the 2D mode's state.
            editor_rejoinDetachedSectors();
            EXPECT_EQ(editops_structureFaults(), "") << "step " << step << " " << names[op];
            digests.push_back(digest());
            settle();
            if (HasFailure()) return digests;
        }
        return digests;
    }
    int opsDone[H_COUNT] = {};
};
int32_t HighlightedCommandsRandomTest::extendAnswer;

TEST_F(HighlightedCommandsRandomTest, HighlightedSectorsLoseNoLinks) {
    int steps = 2000;
    if (const char* asked = getenv("OSTRAVEL_RANDOM_STEPS")) steps = std::max(1, atoi(asked));
    std::vector<int> ops[2];
    cutOff = true;
    const std::vector<uint64_t> highlightedRun = run(steps, &ops[0]);
    if (HasFailure()) return;
    const int doneCutOff[H_COUNT] = {opsDone[0],  opsDone[1],  opsDone[2], opsDone[3], opsDone[4],
                                     opsDone[5],  opsDone[6],  opsDone[7], opsDone[8], opsDone[9],
                                     opsDone[10], opsDone[11], opsDone[12]};
    std::fill(std::begin(opsDone), std::end(opsDone), 0);
    cutOff = false;
    const std::vector<uint64_t> joinedRun = run(steps, &ops[1]);
    if (HasFailure()) return;
    ASSERT_EQ(highlightedRun.size(), joinedRun.size());
    for (size_t k = 0; k < highlightedRun.size(); ++k)
        ASSERT_EQ(highlightedRun[k], joinedRun[k])
            << "first difference after step " << k << " (" << names[ops[0][k]] << ")";
    for (int op = 0; op < H_COUNT; ++op) {
        EXPECT_EQ(doneCutOff[op], opsDone[op]) << names[op];
        EXPECT_GT(opsDone[op], std::min(steps / H_COUNT / 50, 10)) << names[op] << " hardly ever ran";
    }
    printf("steps %d; done:", steps);
    for (int op = 0; op < H_COUNT; ++op)
        printf(" %s %d;", names[op], opsDone[op]);
    printf(" %d sectors, %d walls, %d bunches\n", numsectors, numwalls, yaxBunchCount);
}

} // namespace
