// The geometry keywords against the engine's own answers on a generated map, their sector and wall
// checks, the hand-worked cases, and the nearest-sprite searches.
#include "tests/script/script_testutil.h"

#include "editor/services/editstate.h"
#include "engine/core/tables.h"
#include "engine/map/cansee.h"
#include "engine/map/clip.h"
#include "engine/map/geometry.h"
#include "engine/map/hitscan.h"
#include "engine/map/intersect.h"
#include "engine/map/neartag.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"
#include "engine/map/zrange.h"
#include "engine/video/engine.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

class ScriptGeometryTest : public ScriptTest {
protected:
    void loadMap() {
        GenMap map = genmap_slopedRooms(3, 3);
        genmap_fillSprites(map, 60);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
    }
    // Runs one instruction in event 0 for the sprite; true when no error.
    bool one(int32_t keyword, std::initializer_list<int32_t> operands, int sprite = -1) {
        // A marker after the keyword: a keyword that did its work must let the event go on.
        setGv(AFTER_MARK, 0);
        ScriptAsm a;
        a.label("e").ins(keyword, operands).ins(K_SETVAR, {var(AFTER_MARK), 1}).ins(K_ENDEVENT);
        const bool ok = run(a, sprite);
        if (ok) {
            EXPECT_EQ(gv(AFTER_MARK), 1) << "the event stopped after keyword " << keyword;
        }
        return ok;
    }
    static constexpr int AFTER_MARK = 900;
};

// Operand codes of variables 100.. (inputs) and 200.. (outputs).
constexpr int32_t in(int n) {
    return var(100 + n);
}
constexpr int32_t out(int n) {
    return var(200 + n);
}

TEST_F(ScriptGeometryTest, ThousandRandomQueriesStoreWhatTheEngineReturns) {
    loadMap();
    ASSERT_GT(numsectors, 5);
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    for (int w = 0; w < numwalls; w++) {
        minX = std::min(minX, walls[w].x), maxX = std::max(maxX, walls[w].x);
        minY = std::min(minY, walls[w].y), maxY = std::max(maxY, walls[w].y);
    }
    // One handler per keyword, the operands in variables.
    ScriptAsm a;
    a.label("updatesector").ins(K_UPDATESECTOR, {in(0), in(1), out(0)}).ins(K_ENDEVENT);
    a.label("updatesectorz").ins(K_UPDATESECTORZ, {in(0), in(1), in(2), out(0)}).ins(K_ENDEVENT);
    a.label("neighbor").ins(K_UPDATESECTORNEIGHBOR, {in(0), in(1), out(0)}).ins(K_ENDEVENT);
    a.label("getzrange")
        .ins(K_GETZRANGE, {in(0), in(1), in(2), in(3), out(0), out(1), out(2), out(3), in(4), in(5)})
        .ins(K_ENDEVENT);
    a.label("lineintersect")
        .ins(K_LINEINTERSECT, {in(0), in(1), in(2), in(6), in(7), in(8), in(9), in(10), in(11), in(12),
                               out(0), out(1), out(2), out(3)})
        .ins(K_ENDEVENT);
    a.label("rayintersect")
        .ins(K_RAYINTERSECT, {in(0), in(1), in(2), in(6), in(7), in(8), in(9), in(10), in(11), in(12), out(0),
                              out(1), out(2), out(3)})
        .ins(K_ENDEVENT);
    a.label("hitscan")
        .ins(K_HITSCAN, {in(0), in(1), in(2), in(3), in(6), in(7), in(8), out(0), out(1), out(2), out(3),
                         out(4), out(5), in(5)})
        .ins(K_ENDEVENT);
    a.label("cansee")
        .ins(K_CANSEE, {in(0), in(1), in(2), in(3), in(9), in(10), in(2), in(13), out(0)})
        .ins(K_ENDEVENT);
    a.label("neartag")
        .ins(K_NEARTAG, {in(0), in(1), in(2), in(3), in(14), out(0), out(1), out(2), out(3), in(15), in(16)})
        .ins(K_ENDEVENT);
    a.label("ceil").ins(K_GETCEILZOFSLOPE, {in(3), in(0), in(1), out(0)}).ins(K_ENDEVENT);
    a.label("floor").ins(K_GETFLORZOFSLOPE, {in(3), in(0), in(1), out(0)}).ins(K_ENDEVENT);
    a.label("clipmove")
        .ins(K_CLIPMOVE, {out(0), out(1), out(2), in(2), out(3), in(6), in(7), in(4), in(17), in(17), in(5)})
        .ins(K_ENDEVENT);
    load(a, 0, "");
    const char* const handlers[] = {"updatesector",  "updatesectorz", "neighbor", "getzrange",
                                    "lineintersect", "rayintersect",  "hitscan",  "cansee",
                                    "neartag",       "ceil",          "floor",    "clipmove"};
    for (int e = 0; e < 12; e++)
        program->event(e, handlers[e]);

    std::mt19937 rng(46);
    auto any = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    for (int round = 0; round < 1000; round++) {
        SCOPED_TRACE(round);
        const int e = round % 12;
        const int s = any(0, numsectors - 1);
        int32_t v[18];
        v[0] = any(minX - 256, maxX + 256), v[1] = any(minY - 256, maxY + 256);
        v[2] = any(-40000, 8000), v[3] = s;
        v[4] = any(0, 256), v[5] = any(0, 1) ? 0x10001 : 0x1;
        v[6] = any(-16384, 16384), v[7] = any(-16384, 16384), v[8] = any(-65536, 65536);
        v[9] = any(minX, maxX), v[10] = any(minY, maxY), v[11] = any(minX, maxX), v[12] = any(minY, maxY);
        v[13] = any(0, numsectors - 1), v[14] = any(0, 2047), v[15] = any(0, 4096), v[16] = any(0, 7);
        v[17] = any(0, 8192);
        for (int k = 0; k < 18; k++)
            setGv(100 + k, v[k]);
        for (int k = 0; k < 6; k++)
            setGv(200 + k, -12345);
        // The sprite handlers work from the current sprite's sector: a sprite of sector s.
        const int sprite = headspritesect[s];
        ASSERT_GE(sprite, 0);
        if (e == 11) {
            setGv(201, v[0]), setGv(202, v[1]), setGv(203, s);
        }
        Script_RunEvent(e, sprite);
        ASSERT_TRUE(scriptEventEnabled[e]) << allLines();
        int32_t expect[6] = {-12345, -12345, -12345, -12345, -12345, -12345};
        int16_t found = int16_t(s);
        switch (e) {
        case 0:
            if (updatesectorneighbor(v[0], v[1], &found, 256, 1536) < 0) {
                found = int16_t(s);
                sectorFindOutward(v[0], v[1], &found);
            }
            expect[0] = found;
            break;
        case 1:
            if (updatesectorneighborz(v[0], v[1], v[2], &found, 256, 1536) < 0) {
                found = int16_t(s);
                sectorFindOutwardZ(v[0], v[1], v[2], &found);
            }
            expect[0] = found;
            break;
        case 2: {
            // The start sector is always tried: the first bound is its own distance to the point.
            const int32_t bound =
                sectorContainsPoint(v[0], v[1], s) == 1 ? 0 : sectorDistanceToPoint(v[0], v[1], s);
            updatesectorneighbor(v[0], v[1], &found, bound, 1536);
            expect[0] = found;
            break;
        }
        case 3:
            getzrange({v[0], v[1], v[2]}, int16_t(s), &expect[0], &expect[1], &expect[2], &expect[3], v[4],
                      uint32_t(v[5]));
            break;
        case 4:
        case 5: {
            int32_t ix, iy, iz;
            const bool hit = e == 4 ? lineintersect(v[0], v[1], v[2], v[6], v[7], v[8], v[9], v[10], v[11],
                                                    v[12], &ix, &iy, &iz) != 0
                                    : rayintersect(v[0], v[1], v[2], v[6], v[7], v[8], v[9], v[10], v[11],
                                                   v[12], &ix, &iy, &iz) != -1;
            if (hit) expect[0] = ix, expect[1] = iy, expect[2] = iz;
            expect[3] = hit;
            break;
        }
        case 6: {
            hitscanHit hit{};
            hit.z = v[2];
            hitscan({v[0], v[1], v[2]}, int16_t(s), v[6], v[7], v[8], &hit, uint32_t(v[5]));
            const int32_t fields[6] = {hit.sector, hit.wall, hit.sprite, hit.x, hit.y, hit.z};
            memcpy(expect, fields, sizeof fields);
            break;
        }
        case 7:
            expect[0] = cansee(v[0], v[1], v[2], int16_t(s), v[9], v[10], v[2], int16_t(v[13]), 32);
            break;
        case 8: {
            int16_t ns, nw, nsp;
            neartag(v[0], v[1], v[2], int16_t(s), int16_t(v[14]), &ns, &nw, &nsp, &expect[3], v[15],
                    uint8_t(v[16]), nullptr);
            expect[0] = ns, expect[1] = nw, expect[2] = nsp;
            break;
        }
        case 9:
            expect[0] = getceilzofslope(s, v[0], v[1]);
            break;
        case 10:
            expect[0] = getflorzofslope(s, v[0], v[1]);
            break;
        case 11: {
            vec3_t pos{v[0], v[1], v[2]};
            int16_t sect = int16_t(s);
            expect[0] = int32_t(clipmove(&pos, &sect, v[6], v[7], v[4], v[17], v[17], uint32_t(v[5])));
            expect[1] = pos.x, expect[2] = pos.y, expect[3] = sect;
            break;
        }
        }
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(gv(200 + k), expect[k]) << "output " << k << " of " << handlers[e];
    }
}

TEST_F(ScriptGeometryTest, AnInvalidSectorFailsBeforeTheEngineIsAsked) {
    testmap_grid(2, 1, 1024);
    spriteListsReset();
    const sector before = sectors[0];
    struct Case {
        const char* name;
        std::vector<int32_t> words; // keyword, operands; the sector operand is var(50)
        int targets;                // outputs in var(60..)
    };
    const Case cases[] = {
        {"getzrange", {K_GETZRANGE, 0, 0, 0, var(50), var(60), var(61), var(62), var(63), 0, 0}, 4},
        {"hitscan",
         {K_HITSCAN, 0, 0, 0, var(50), imm(1), 0, 0, var(60), var(61), var(62), var(63), var(64), var(65), 0},
         6},
        {"cansee", {K_CANSEE, 0, 0, 0, var(50), 0, 0, 0, imm(0), var(60)}, 1},
        {"cansee", {K_CANSEE, 0, 0, 0, imm(0), 0, 0, 0, var(50), var(60)}, 1},
        {"neartag",
         {K_NEARTAG, 0, 0, 0, var(50), 0, var(60), var(61), var(62), var(63), imm(100), imm(3)},
         4},
        {"getceilzofslope", {K_GETCEILZOFSLOPE, var(50), 0, 0, var(60)}, 1},
        {"getflorzofslope", {K_GETFLORZOFSLOPE, var(50), 0, 0, var(60)}, 1},
        {"alignceilslope", {K_ALIGNCEILSLOPE, var(50), 0, 0, imm(100)}, 0},
        {"alignflorslope", {K_ALIGNFLORSLOPE, var(50), 0, 0, imm(100)}, 0},
        {"clipmove", {K_CLIPMOVE, var(60), var(61), var(62), 0, var(50), imm(100), 0, 0, 0, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        for (const int32_t bad : {-1, 2, 4096, 0x8001}) {
            SCOPED_TRACE(testing::Message() << c.name << " sector " << bad);
            lines.clear();
            setGv(50, bad);
            for (int k = 0; k < 6; k++)
                setGv(60 + k, 777);
            ScriptAsm a;
            a.label("e").op(c.words[0]);
            for (size_t k = 1; k < c.words.size(); k++)
                a.w(c.words[k]);
            a.ins(K_ENDEVENT);
            EXPECT_FALSE(run(a));
            EXPECT_TRUE(logged("ctexec", std::string("Line 1, ") + c.name + ": Invalid sector index " +
                                             std::to_string(bad) + "!"))
                << allLines();
            EXPECT_EQ(errorCount(), 1);
            for (int k = 0; k < c.targets; k++)
                EXPECT_EQ(gv(60 + k), 777) << k;
            EXPECT_EQ(memcmp(&before, &sectors[0], sizeof before), 0);
        }
    }
}

TEST_F(ScriptGeometryTest, HandWorkedCases) {
    testmap_grid(2, 1, 1024);
    spriteListsReset();
    const int s = insertsprite(0, 0);
    sprites[s].x = 512, sprites[s].y = 512, sprites[s].sectnum = 0;

    // A point outside every sector.
    setGv(1, 55);
    ASSERT_TRUE(one(K_UPDATESECTOR, {imm(-5000), imm(100), var(1)}, s)) << allLines();
    EXPECT_EQ(gv(1), -1);
    ASSERT_TRUE(one(K_UPDATESECTOR, {imm(1500), imm(100), var(1)}, s));
    EXPECT_EQ(gv(1), 1);

    // The current sprite's sector is checked before the search starts from it.
    sprites[s].sectnum = 5;
    for (const int32_t keyword : {K_UPDATESECTOR, K_UPDATESECTORNEIGHBOR}) {
        lines.clear();
        setGv(1, 55);
        EXPECT_FALSE(one(keyword, {imm(100), imm(100), var(1)}, s));
        EXPECT_TRUE(logged("ctexec", std::string("Line 1, ") + scriptKeywordNames[keyword] +
                                         ": Invalid sector index 5!"))
            << allLines();
        EXPECT_EQ(gv(1), 55);
    }
    for (const int32_t keyword : {K_UPDATESECTORZ, K_UPDATESECTORNEIGHBORZ}) {
        lines.clear();
        EXPECT_FALSE(one(keyword, {imm(100), imm(100), imm(0), var(1)}, s));
        EXPECT_EQ(errorCount(), 1);
    }
    sprites[s].sectnum = 0;

    // Without a current sprite there is no sector to start from: the keyword fails and stores nothing.
    aimKind = 0;
    for (const int32_t keyword : {K_UPDATESECTOR, K_UPDATESECTORNEIGHBOR}) {
        lines.clear();
        setGv(1, 55);
        EXPECT_FALSE(one(keyword, {imm(1500), imm(100), var(1)}, -1));
        EXPECT_EQ(errorCount(), 1) << allLines();
        EXPECT_EQ(gv(1), 55);
    }

    // Parallel segments: no hit, the crossing's targets untouched.
    for (int k = 1; k <= 4; k++)
        setGv(k, 99);
    ASSERT_TRUE(one(K_LINEINTERSECT, {imm(0), imm(0), imm(0), imm(1000), imm(0), imm(0), imm(0), imm(100),
                                      imm(1000), imm(100), var(1), var(2), var(3), var(4)}));
    EXPECT_EQ(gv(4), 0);
    EXPECT_EQ(gv(1) + gv(2) + gv(3), 3 * 99);
    // A crossing at (500, 0).
    ASSERT_TRUE(one(K_LINEINTERSECT, {imm(0), imm(0), imm(0), imm(1000), imm(0), imm(2000), imm(500),
                                      imm(-100), imm(500), imm(100), var(1), var(2), var(3), var(4)}));
    EXPECT_EQ(gv(4), 1);
    EXPECT_EQ(gv(1), 500);
    EXPECT_EQ(gv(2), 0);
    EXPECT_EQ(gv(3), 1000);

    // Rotating by 512 (a quarter turn) takes (px + 100, py) to (px, py + 100), also far out in the map.
    struct Rotation {
        int32_t px, py, x, y, angle, x2, y2;
    };
    const Rotation rotations[] = {
        {0, 0, 100, 0, 512, 0, 100},
        {-524288, 524288, -524188, 524288, 512, -524288, 524388},
        {1000, 1000, 1100, 1000, 1024, 900, 1000},
        {0, 0, 300, 0, 0, 300, 0},
        // Points off the pivot's row: a quarter turn takes (dx, dy) to (-dy, dx), three quarters to
        // (dy, -dx), a half turn to (-dx, -dy).
        {0, 0, 0, 100, 512, -100, 0},
        {1000, 1000, 1030, 1040, 512, 960, 1030},
        {1000, 1000, 1030, 1040, 1536, 1040, 970},
        {-524288, 524288, -524258, 524248, 1024, -524318, 524328},
        // One eighth of a turn: sin = cos = 11585 / 16384; (100, 100) goes to (0, 141).
        {0, 0, 100, 100, 256, 0, 141},
        // An offset beyond 32 bits: (2e9 - -2e9) * 11585 >> 14 = 2828369140, then 32-bit wrap-around.
        {-2000000000, 0, 2000000000, 0, 256, int32_t(int64_t(-2000000000) + 2828369140), int32_t(2828369140)},
    };
    for (const Rotation& r : rotations) {
        for (int k = 0; k < 5; k++)
            setGv(10 + k, (&r.px)[k]);
        ASSERT_TRUE(one(K_ROTATEPOINT, {var(10), var(11), var(12), var(13), var(14), var(1), var(2)}));
        EXPECT_EQ(gv(1), r.x2);
        EXPECT_EQ(gv(2), r.y2);
    }

    // dragpoint moves the wall's point; a wall outside the map is refused.
    ASSERT_TRUE(one(K_DRAGPOINT, {imm(2), imm(1100), imm(1100)})) << allLines();
    EXPECT_EQ(walls[2].x, 1100);
    EXPECT_FALSE(one(K_DRAGPOINT, {imm(8), imm(0), imm(0)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, dragpoint: Invalid wall 8"));
    // The point stays inside the map's coordinate range whatever the script asks for.
    const int32_t wallX = walls[2].x, wallY = walls[2].y;
    struct Drag {
        int32_t x, y, keptX, keptY;
    };
    const Drag drags[] = {
        {2147483647, -2147483647 - 1, 524288, -524288},
        {524289, -524289, 524288, -524288},
        {-524288, 524288, -524288, 524288},
        {-600000, 300000, -524288, 300000},
        {1200, 9000000, 1200, 524288},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(std::to_string(d.x) + ", " + std::to_string(d.y));
        setGv(10, d.x);
        setGv(11, d.y);
        ASSERT_TRUE(one(K_DRAGPOINT, {imm(2), var(10), var(11)})) << allLines();
        EXPECT_EQ(walls[2].x, d.keptX);
        EXPECT_EQ(walls[2].y, d.keptY);
    }
    setGv(10, wallX);
    setGv(11, wallY);
    ASSERT_TRUE(one(K_DRAGPOINT, {imm(2), var(10), var(11)}));

    // updatecursectnum finds the camera's sector.
    editorPos = {1500, 500, 0};
    editorSector = 0;
    ASSERT_TRUE(one(K_UPDATECURSECTNUM, {}));
    EXPECT_EQ(editorSector, 1);

    // canseespr: 0 and one message for each sprite that is not live.
    lines.clear();
    setGv(1, 5);
    EXPECT_FALSE(one(K_CANSEESPR, {imm(s), imm(s + 1), var(1)}));
    EXPECT_EQ(gv(1), 0);
    EXPECT_TRUE(logged("ctexec", "Line 1, canseespr: Invalid sprite " + std::to_string(s + 1)));
    lines.clear();
    EXPECT_FALSE(one(K_CANSEESPR, {imm(-1), imm(MAXSPRITES), var(1)}));
    EXPECT_EQ(errorCount(), 2);
    const int t = insertsprite(1, 0);
    sprites[t].x = 1500, sprites[t].y = 500, sprites[t].sectnum = 1;
    ASSERT_TRUE(one(K_CANSEESPR, {imm(s), imm(t), var(1)}));
    EXPECT_EQ(gv(1), 1);
    // At one point, each sprite's own sector decides: a sprite given the other sector (a room stacked
    // over this one would share the point) is not seen, from either side.
    const int u = insertsprite(1, 0);
    sprites[u].x = sprites[s].x, sprites[u].y = sprites[s].y, sprites[u].z = sprites[s].z;
    for (const auto& [from, to] : {std::pair{s, u}, std::pair{u, s}}) {
        setGv(1, 5);
        ASSERT_TRUE(one(K_CANSEESPR, {imm(from), imm(to), var(1)}));
        EXPECT_EQ(gv(1), 0) << from << " to " << to;
    }

    // clipmove reads the sector from its target.
    lines.clear();
    setGv(3, -1);
    EXPECT_FALSE(one(K_CLIPMOVE, {var(1), var(2), var(4), 0, var(3), imm(100), 0, 0, 0, 0, 0}));
    EXPECT_TRUE(logged("ctexec", "Line 1, clipmove: Invalid sector index -1!")) << allLines();
}

TEST_F(ScriptGeometryTest, FindnearspriteSearchesStatusListsFromTheTop) {
    testmap_grid(4, 4, 4096);
    spriteListsReset();
    auto put = [](int status, int32_t x, int32_t y, int32_t z, int16_t picnum) {
        const int i = insertsprite(0, status);
        sprites[i].x = x, sprites[i].y = y, sprites[i].z = z, sprites[i].picnum = picnum;
        sprites[i].sectnum = 0, sprites[i].statnum = int16_t(status);
        return i;
    };
    const int self = put(0, 0, 0, 0, 50);         // has the wanted picnum itself
    const int flat = put(0, 1000, 500, 0, 50);    // 2D distance 1000 + 187 + 11 - 31 - 7 = 1160
    const int axis = put(3, 1000, 0, 1600, 51);   // same y: distance 1000; camera distance 1000 + 50 - 62 ...
    const int space = put(7, 300, 400, 1600, 52); // 3D distance 525
    struct Case {
        int32_t keyword;
        std::vector<int32_t> operands; // up to the target
        int32_t expected;
    };
    const Case cases[] = {
        {K_FINDNEARSPRITE, {50, 1161}, flat},
        {K_FINDNEARSPRITE, {50, 1160}, -1},
        {K_FINDNEARSPRITE, {50, 0}, -1},
        {K_FINDNEARSPRITE, {51, 1001}, axis},
        {K_FINDNEARSPRITE, {51, 1000}, -1},
        {K_FINDNEARSPRITEVAR, {50, imm(1161)}, flat},
        {K_FINDNEARSPRITE3D, {52, 526}, space},
        {K_FINDNEARSPRITE3D, {52, 525}, -1},
        {K_FINDNEARSPRITE3DVAR, {52, imm(526)}, space},
        {K_FINDNEARSPRITEZ, {51, 1001, 1601}, axis},
        {K_FINDNEARSPRITEZ, {51, 1001, 1600}, -1},
        {K_FINDNEARSPRITEZVAR, {51, imm(1001), imm(1601)}, axis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyword << " picnum " << c.operands[0] << " " << c.operands[1]);
        setGv(1, 12345);
        ScriptAsm a;
        a.label("e").op(c.keyword).words(c.operands);
        a.w(var(1)).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a, self)) << allLines();
        EXPECT_EQ(gv(1), c.expected);
    }
    // Two candidates in range: the one in the higher status list wins.
    const int high = put(9, 2000, 0, 0, 50);
    ScriptAsm a;
    a.label("e").ins(K_FINDNEARSPRITE, {50, 30000, var(1)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a, self));
    EXPECT_EQ(gv(1), high);
    // Sprite 0 is found like any other: in the highest list it ends the search.
    ASSERT_EQ(self, 0);
    changespritestat(int16_t(self), 12);
    ASSERT_TRUE(run(a, flat));
    EXPECT_EQ(gv(1), 0);

    // Heights at the two ends of the z range are far apart, not two units.
    const int top = put(0, 0, 0, INT32_MAX, 60);
    put(0, 10, 0, -INT32_MAX, 53);
    ScriptAsm z;
    z.label("e").ins(K_FINDNEARSPRITEZ, {53, 1000, 100, var(1)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(z, top)) << allLines();
    EXPECT_EQ(gv(1), -1);
}

// updatesectorneighbor(z) from sector 0 to points of sector 1 just past their shared wall, x apart from y:
// the start's own distance to the point lets the search begin, however far that is, though the point
// with y put for x lies inside the start.
TEST_F(ScriptGeometryTest, NeighbourSearchesStartWithinTheStartsOwnDistance) {
    testmap_grid(1, 2, 1024); // sector 0 above y 1024, sector 1 below it
    spriteListsReset();
    const int s = insertsprite(0, 0);
    sprites[s].x = 512, sprites[s].y = 512, sprites[s].sectnum = 0;
    const int32_t points[][2] = {{500, 1100}, {700, 1300}, {300, 1900}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
        setGv(1, -5);
        ASSERT_TRUE(one(K_UPDATESECTORNEIGHBOR, {imm(p[0]), imm(p[1]), var(1)}, s)) << allLines();
        EXPECT_EQ(gv(1), 1);
        setGv(1, -5);
        ASSERT_TRUE(one(K_UPDATESECTORNEIGHBORZ, {imm(p[0]), imm(p[1]), imm(0), var(1)}, s)) << allLines();
        EXPECT_EQ(gv(1), 1);
    }
}

TEST_F(ScriptGeometryTest, NeartagLetsTheEventGoOn) {
    testmap_grid(2, 1, 1024);
    for (int k = 0; k < 4; k++)
        setGv(60 + k, 77);
    ASSERT_TRUE(one(K_NEARTAG, {imm(512), imm(512), imm(0), imm(0), imm(0), var(60), var(61), var(62),
                                var(63), imm(100), imm(3)}))
        << allLines();
    // Looking east from inside sector 0 within 100 units: nothing.
    EXPECT_EQ(gv(60), -1);
    EXPECT_EQ(gv(61), -1);
    EXPECT_EQ(gv(62), -1);
}

// An operand naming an array that does not exist cannot be read: the keyword reports that one error,
// asks the engine nothing and writes no target.
TEST_F(ScriptGeometryTest, AnOperandThatCannotBeReadStopsTheKeywordBeforeItActs) {
    testmap_grid(2, 1, 1024);
    spriteListsReset();
    const int s = insertsprite(0, 0);
    sprites[s].x = 512, sprites[s].y = 512, sprites[s].sectnum = 0, sprites[s].picnum = 50;
    const int other = insertsprite(0, 0);
    sprites[other].x = 600, sprites[other].y = 512, sprites[other].sectnum = 0, sprites[other].picnum = 50;
    const int32_t bad = elem(200, 0);
    const int32_t x = imm(512), y = imm(512);
    struct Case {
        int32_t keyword;
        std::vector<int32_t> operands;
    };
    // Targets are var(1..6); var(5) holds sector 0, var(6) and var(7) the point (512, 512) for clipmove.
    const Case cases[] = {
        {K_UPDATESECTOR, {bad, y, var(1)}},
        {K_UPDATESECTORZ, {x, y, bad, var(1)}},
        {K_UPDATESECTORNEIGHBOR, {bad, y, var(1)}},
        {K_UPDATESECTORNEIGHBORZ, {x, y, bad, var(1)}},
        {K_GETZRANGE, {bad, y, 0, imm(0), var(1), var(2), var(3), var(4), 0, 0}},
        {K_GETZRANGE, {x, y, 0, imm(0), var(1), var(2), var(3), var(4), 0, bad}},
        {K_CLIPMOVE, {var(1), var(6), var(7), bad, var(5), imm(100), 0, 0, 0, 0, 0}},
        {K_CLIPMOVE, {var(1), var(6), var(7), 0, var(5), imm(100), 0, 0, 0, 0, bad}},
        {K_CLIPMOVE, {var(1), bad, var(7), 0, var(5), imm(100), 0, 0, 0, 0, 0}},
        {K_LINEINTERSECT,
         {bad, 0, 0, imm(1000), 0, 0, imm(500), imm(-100), imm(500), imm(100), var(1), var(2), var(3),
          var(4)}},
        {K_RAYINTERSECT,
         {bad, 0, 0, imm(1000), 0, 0, imm(500), imm(-100), imm(500), imm(100), var(1), var(2), var(3),
          var(4)}},
        {K_HITSCAN, {x, y, 0, imm(0), bad, 0, 0, var(1), var(2), var(3), var(4), var(5), var(6), 0}},
        {K_HITSCAN, {x, y, 0, imm(0), imm(100), 0, 0, var(1), var(2), var(3), var(4), var(5), var(6), bad}},
        {K_CANSEE, {x, y, 0, imm(0), bad, y, 0, imm(0), var(1)}},
        {K_CANSEESPR, {imm(s), bad, var(1)}},
        {K_NEARTAG, {x, y, 0, imm(0), bad, var(1), var(2), var(3), var(4), imm(100), imm(3)}},
        {K_NEARTAG, {x, y, 0, imm(0), 0, var(1), var(2), var(3), var(4), imm(100), bad}},
        {K_ROTATEPOINT, {bad, 0, imm(100), 0, imm(512), var(1), var(2)}},
        {K_DRAGPOINT, {imm(2), bad, imm(100)}},
        {K_GETCEILZOFSLOPE, {imm(0), bad, y, var(1)}},
        {K_GETFLORZOFSLOPE, {imm(0), bad, y, var(1)}},
        {K_ALIGNCEILSLOPE, {imm(0), x, y, bad}},
        {K_ALIGNFLORSLOPE, {imm(0), x, y, bad}},
        {K_FINDNEARSPRITEVAR, {50, bad, var(1)}},
        {K_FINDNEARSPRITE3DVAR, {50, bad, var(1)}},
        {K_FINDNEARSPRITEZVAR, {50, imm(1000), bad, var(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(scriptKeywordNames[c.keyword]);
        for (int k = 1; k <= 4; k++)
            setGv(k, 12345);
        setGv(5, 0);
        setGv(6, 512);
        setGv(7, 512);
        const std::string before = worldState();
        lines.clear();
        ScriptAsm a;
        a.label("e").op(c.keyword).words(c.operands);
        a.ins(K_ENDEVENT);
        EXPECT_FALSE(run(a, s));
        EXPECT_EQ(errorCount(), 1) << allLines();
        EXPECT_TRUE(worldState() == before);
    }
}

// A deleted sprite keeps its record, picture and place, but the free list is no status list to search.
TEST_F(ScriptGeometryTest, FindnearspriteNeverFindsADeletedSprite) {
    testmap_grid(2, 1, 1024);
    spriteListsReset();
    const int self = insertsprite(0, 0);
    sprites[self].x = 512, sprites[self].y = 512, sprites[self].sectnum = 0;
    const int gone = insertsprite(0, 3);
    sprites[gone].x = 600, sprites[gone].y = 512, sprites[gone].picnum = 70, sprites[gone].sectnum = 0;
    auto search = [&](int32_t keyword) {
        ScriptAsm a;
        a.label("e").ins(keyword, {70, 1000, var(1)}).ins(K_ENDEVENT);
        setGv(1, 12345);
        EXPECT_TRUE(run(a, self)) << allLines();
        return gv(1);
    };
    EXPECT_EQ(search(K_FINDNEARSPRITE), gone);
    EXPECT_EQ(search(K_FINDNEARSPRITE3D), gone);
    deletesprite(gone);
    ASSERT_EQ(sprites[gone].picnum, 70);
    EXPECT_EQ(search(K_FINDNEARSPRITE), -1);
    EXPECT_EQ(search(K_FINDNEARSPRITE3D), -1);
}

// A status list that leads to the number one past the last sprite ends there: the record behind the
// sprites (a match right beside the current sprite here) is never read.
TEST_F(ScriptGeometryTest, FindnearspriteStopsAtTheFirstNumberPastTheSprites) {
    testmap_grid(2, 1, 1024);
    spriteListsReset();
    const int self = insertsprite(0, 0);
    sprites[self].x = 512, sprites[self].y = 512, sprites[self].sectnum = 0;
    std::vector<sprite> widerSprites(sprites, sprites + MAXSPRITES);
    widerSprites.push_back(sprites[self]);
    widerSprites.back().picnum = 70;
    widerSprites.back().x = 520;
    sprite* const savedSprites = sprites;
    sprites = widerSprites.data();
    nextspritestat[self] = int16_t(MAXSPRITES);
    ScriptAsm a;
    a.label("e").ins(K_FINDNEARSPRITE, {70, 1000, var(1)}).ins(K_ENDEVENT);
    setGv(1, 12345);
    const bool ok = run(a, self);
    nextspritestat[self] = -1;
    sprites = savedSprites;
    EXPECT_TRUE(ok) << allLines();
    EXPECT_EQ(gv(1), -1);
}

} // namespace
