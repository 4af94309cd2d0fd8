/*
 * Checks the in-memory map records and the state derived from them. The record tests pack known
 * numbers with Python's struct module, copy the bytes over a sector, wall or sprite and compare
 * field by field, so the layout is judged by a packer outside the engine. The others drive the
 * field setters and their change counters, the tsprite array, the wall range of a sector and the
 * full test reset. They act on process-wide arrays, so the expected counts and slot numbers hold
 * only from a freshly reset map.
 */
#include "engine/core/testreset.h"
#include "engine/map/connectivity.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tests/support/testtools.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class MapDataTest : public OstravelTest {};

// Packs the values with Python's struct module in the given little-endian format and returns the bytes.
std::vector<uint8_t> pythonPack(const std::string& format, const std::vector<long long>& values) {
    // Each value leaves a comma behind it, which Python accepts before the closing bracket: {1, 2}
    // with format "<hh" runs struct.pack('<hh',1,2,).
    std::string args;
    for (long long v : values)
        args += std::to_string(v) + ",";
    const ToolResult run = runTool("/usr/bin/python3 -c \"import struct,sys; sys.stdout.write(struct.pack('" +
                                   format + "'," + args + ").hex())\"");
    EXPECT_EQ(run.status, 0);
    const std::string& hex = run.output;
    std::vector<uint8_t> bytes;
    // Two hex digits make one byte, so "fdff" gives 0xFD, 0xFF. The bound i + 1 < size also ends
    // the loop at once on empty output and skips a lone last digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Values chosen so that each field's bytes differ from its neighbours' and signs are exercised.
TEST_F(MapDataTest, SectorRecordReadsBackFromPythonStruct) {
    const std::vector<long long> v = {-3,  1234, -70000, 123456789, 0x8402, 0x0401, 30719, -4096,
                                      -12, 200,  7,      250,       1501,   32767,  127,   3,
                                      99,  255,  239,    31,        -32768, 12345,  -1};
    const std::vector<uint8_t> bytes = pythonPack("<hhiiHHhhbBBBhhbBBBBBhhh", v);
    // The assertion must stand before memcpy, which would read past a short vector. With "<"
    // Python packs without padding, here 40 bytes, so equal sizes also show that the struct holds
    // no padding.
    ASSERT_EQ(bytes.size(), sizeof(sector));
    sector s;
    memcpy(&s, bytes.data(), sizeof(s));
    const long long got[] = {
        s.wallptr,         s.wallnum,         s.ceilingz,      s.floorz,       s.ceilingstat,
        s.floorstat,       s.ceilingpicnum,   s.ceilingheinum, s.ceilingshade, s.ceilingpal,
        s.ceilingxpanning, s.ceilingypanning, s.floorpicnum,   s.floorheinum,  s.floorshade,
        s.floorpal,        s.floorxpanning,   s.floorypanning, s.visibility,   s.fogpal,
        s.lotag,           s.hitag,           s.extra};
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(got[i], v[i]) << "field " << i;
}

TEST_F(MapDataTest, WallRecordReadsBackFromPythonStruct) {
    // The code "H" for cstat, 0xC31, is unsigned while picnum and the tags are signed, so a field
    // with the wrong signedness or width shifts or changes a value. The 17 values fill 32 bytes.
    const std::vector<long long> v = {-524288, 524288, 16383, -1, 4095, 0xC31, -2,    30000, -128,
                                      17,      8,      254,   33, 66,   -77,   32000, -1};
    const std::vector<uint8_t> bytes = pythonPack("<iihhhHhhbBBBBBhhh", v);
    ASSERT_EQ(bytes.size(), sizeof(wall));
    wall w;
    memcpy(&w, bytes.data(), sizeof(w));
    const long long got[] = {w.x,        w.y,          w.point2, w.nextwall, w.nextsector, w.cstat,
                             w.picnum,   w.overpicnum, w.shade,  w.pal,      w.xrepeat,    w.yrepeat,
                             w.xpanning, w.ypanning,   w.lotag,  w.hitag,    w.extra};
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(got[i], v[i]) << "field " << i;
}

TEST_F(MapDataTest, SpriteRecordReadsBackFromPythonStruct) {
    // The 23 values fill 44 bytes. The signed offsets -100 and 100 follow five unsigned bytes, so
    // swapping signed and unsigned bytes there would show.
    const std::vector<long long> v = {-1, 2000000, -3000000, 0x8031, 2345, -30,  5,    64,
                                      3,  32,      48,       -100,   100,  4096, 1024, 2047,
                                      -1, -500,    600,      -700,   1,    -2,   32767};
    const std::vector<uint8_t> bytes = pythonPack("<iiiHhbBBBBBbbhhhhhhhhhh", v);
    ASSERT_EQ(bytes.size(), sizeof(sprite));
    sprite s;
    memcpy(&s, bytes.data(), sizeof(s));
    const long long got[] = {s.x,       s.y,        s.z,       s.cstat,   s.picnum,  s.shade,
                             s.pal,     s.clipdist, s.blend,   s.xrepeat, s.yrepeat, s.xoffset,
                             s.yoffset, s.sectnum,  s.statnum, s.ang,     s.owner,   s.xvel,
                             s.yvel,    s.zvel,     s.lotag,   s.hitag,   s.extra};
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(got[i], v[i]) << "field " << i;
}

TEST_F(MapDataTest, FieldWritesCountOncePerField) {
    sectorSet(5, &sector::ceilingz, -1024);
    sectorSet(5, &sector::floorz, 2048);
    wallSet(7, &wall::nextwall, 3);
    spriteSet(9, &sprite::ang, 512);
    EXPECT_EQ(sectors[5].ceilingz, -1024);
    EXPECT_EQ(sectorChangeCount[5], 2u);
    EXPECT_EQ(sectorChangeCount[4], 0u);
    EXPECT_EQ(wallChangeCount[7], 1u);
    EXPECT_EQ(walls[7].nextwall, 3);
    // The difference to the untouched neighbour is tested, so a count that both slots already
    // carry does not matter.
    EXPECT_EQ(spriteChangeCount[9] - spriteChangeCount[8], 1u);
    mapdata_clearChangeCounts();
    EXPECT_EQ(sectorChangeCount[5], 0u);
}

TEST_F(MapDataTest, TspriteCopiesEverythingButClipdistAndOwner) {
    sprites[42].x = 100;
    sprites[42].picnum = 77;
    sprites[42].clipdist = 200;
    sprites[42].owner = 9;
    sprites[42].extra = -5;
    // The append returns the index in tsprites, 0 for the first. The copy's owner becomes the
    // source index 42 in place of the sprite's own 9, and clipdist 200 becomes 0.
    EXPECT_EQ(tspriteAppend(42), 0);
    EXPECT_EQ(tspriteCount, 1);
    EXPECT_EQ(tsprites[0].x, 100);
    EXPECT_EQ(tsprites[0].picnum, 77);
    EXPECT_EQ(tsprites[0].extra, -5);
    EXPECT_EQ(tsprites[0].clipdist, 0);
    EXPECT_EQ(tsprites[0].owner, 42);
    // A full array drops the append.
    tspriteCount = MAXSPRITESONSCREEN;
    EXPECT_EQ(tspriteAppend(1), -1);
    EXPECT_EQ(tspriteCount, MAXSPRITESONSCREEN);
    EXPECT_EQ(tspriteAppend(MAXSPRITES), -1);
}

TEST_F(MapDataTest, DamagedSectorOwnsOnlyWallsInsideTheMap) {
    numwalls = 10;
    sectors[0].wallptr = 6;
    sectors[0].wallnum = 8;
    // The range is half open and its end is cut to numwalls: 6 + 8 = 14 becomes 10.
    WallRange r = sectorWalls(0);
    EXPECT_EQ(r.first, 6);
    EXPECT_EQ(r.end, 10);
    sectors[0].wallptr = -3;
    r = sectorWalls(0);
    // A negative start or count gives an empty range, so a loop from first to end does nothing;
    // the test leaves open which values express that.
    EXPECT_GE(r.first, r.end);
    sectors[0].wallptr = 2;
    sectors[0].wallnum = -1;
    r = sectorWalls(0);
    EXPECT_GE(r.first, r.end);
}

// The test reset returns the records, the sprite lists threaded through them and the derived map
// state to how a fresh process starts, whatever the order the modules' resets run in.
TEST_F(MapDataTest, TestResetEmptiesTheMapAndFreesEverySprite) {
    const TestLoop square = {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}};
    const int lower = testmap_addSector({square}, 0, 1000);
    const int upper = testmap_addSector({square}, -1000, 0);
    // The lower room's ceiling and the upper room's floor share bunch 0; -3 goes to the sides that
    // have none. The bunches must be set before yaxRecompute, which builds the lists from them.
    yaxSetBunches(lower, 0, -3);
    yaxSetBunches(upper, -3, 0);
    yaxRecompute(0);
    computeSectorConnectivity();
    ASSERT_EQ(insertsprite(lower, 3), 0);
    ASSERT_EQ(insertsprite(upper, 4), 1);
    mapLoadedVersion = 9;
    ASSERT_EQ(yaxMapHasBunches(), 1);

    testreset_all();
    EXPECT_EQ(numsectors, 0);
    EXPECT_EQ(numwalls, 0);
    EXPECT_EQ(sectors[lower].wallnum, 0);
    EXPECT_EQ(Numsprites, 0);
    EXPECT_EQ(headspritesect[lower], -1);
    EXPECT_EQ(headspritestat[3], -1);
    EXPECT_EQ(headspritestat[MAXSTATUS], 0);
    EXPECT_EQ(spriteFreeTail, MAXSPRITES - 1);
    // The first slots were in use and the last is the free list's tail, so both ends of the array
    // are looked at.
    for (int i : {0, 1, MAXSPRITES - 1}) {
        EXPECT_EQ(sprites[i].statnum, MAXSTATUS) << i;
        EXPECT_EQ(sprites[i].sectnum, MAXSECTORS) << i;
        EXPECT_EQ(spriteChangeCount[i], 0u) << i;
    }
    EXPECT_EQ(sectorChangeCount[lower], 0u);
    EXPECT_EQ(yaxMapHasBunches(), 0);
    EXPECT_EQ(yaxBunchCount, 0);
    EXPECT_EQ(yaxBunchFirstSector[0][0], -1);
    EXPECT_EQ(sectorConnectivity, nullptr);
    EXPECT_EQ(mapLoadedVersion, -1);
    EXPECT_EQ(insertsprite(0, 0), 0) << "the free list hands out 0 first again";
}

} // namespace
