// Member access of sprites, sectors, walls, tsprites and lights through member operand codes: every id
// round-trips, clamps, read-only members, the room-over-room rules, aliases and the list moves.
#include "tests/script/script_testutil.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "engine/core/testreset.h"
#include "engine/luster/lights.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/support/testmap.h"

#include <cstring>
#include <vector>

namespace {

// The helpers share two script variables: variable 2 carries the value to write and variable 1
// receives what is read. A test that needs a variable of its own must take another, as the light
// index test does with variable 3.
class ScriptMembersTest : public ScriptTest {
protected:
    // The base fixture is set up before the map and the sprite lists are built. The refusal tests
    // depend on the size of this map: sector 2 and wall 8 are the first indices past its end.
    void SetUp() override {
        ScriptTest::SetUp();
        testmap_grid(2, 1, 1024); // sectors 0 and 1, walls 0..7
        // With the lists emptied, a test can insert one sprite and count on Numsprites being 1 and
        // on sprite s + 1 still being free.
        spriteListsReset();
    }
    // Writes `value` to the member and reads it back into variable 1; true when no error.
    bool roundTrip(int32_t code, int32_t value) {
        // Variable 1 is not primed here, so gv(1) means something only after a true result. Where
        // a refusal is expected, the tests look at the record or the log instead.
        setGv(2, value);
        ScriptAsm a;
        a.label("e").ins(K_SETVARVAR, {code, var(2)}).ins(K_SETVARVAR, {var(1), code}).ins(K_ENDEVENT);
        return run(a);
    }
    // The result of run is dropped, so a failed read shows only in the value returned. A read that
    // fails leaves its target variable alone, and the caller then gets the 12345 put there
    // beforehand.
    int32_t read(int32_t code) {
        ScriptAsm a;
        a.label("e").ins(K_SETVARVAR, {var(1), code}).ins(K_ENDEVENT);
        // Without this, a read that failed could return what an earlier read left in variable 1
        // and pass for a good one. No row below uses 12345 as a seed or written value.
        setGv(1, 12345);
        run(a);
        return gv(1);
    }
    // Unlike roundTrip, this makes no read after the write, so checkRows can look at the record's
    // bytes after the write alone.
    bool write(int32_t code, int32_t value) {
        setGv(2, value);
        ScriptAsm a;
        a.label("e").ins(K_SETVARVAR, {code, var(2)}).ins(K_ENDEVENT);
        return run(a);
    }

    // One member row as the record itself holds it: the field reached by name, not through the
    // machine's offsets, a value to seed it with and one to write through the row. Every seed and every
    // written value differs from every other field's, so a row that lies on another field's bytes reads
    // or writes a value that shows.
    template <typename Record> struct FieldRow {
        const char* label;
        int32_t id;
        int32_t (*get)(const Record&);
        // Stores straight into the record, past the clamps and read-only checks, which is how
        // read-only members get a seed too. The cast cuts the value to the field's type.
        void (*set)(Record&, int32_t);
        // Both values must fit the field's type and, for a writable row, lie inside the clamps,
        // since they are compared exactly as given. Read-only rows carry 0 as the written value,
        // and it is never used.
        int32_t seed, written;
        bool writable;
    };
    // Seeds every field, reads each through its row, then writes each writable row and checks, through
    // the record, that its own field took the value and no other byte of the record changed, and that
    // every row still reads its own field.
    template <typename Record>
    void checkRows(Record& record, int32_t structure, int32_t index,
                   const std::vector<FieldRow<Record>>& rows) {
        // All fields are seeded before the first read. Seeding and reading row by row would let a
        // row that points at another field find that field not yet seeded.
        for (const FieldRow<Record>& r : rows)
            r.set(record, r.seed);
        for (const FieldRow<Record>& r : rows)
            EXPECT_EQ(read(member(structure, r.id, index)), r.seed) << "read " << r.label;
        // The rows are written one after another and never seeded again, so later rows run on a
        // record in which the earlier fields already hold their written values.
        for (const FieldRow<Record>& r : rows) {
            if (!r.writable) continue;
            SCOPED_TRACE(r.label);
            Record before;
            // A byte copy instead of an assignment, so that padding bytes are carried over as well
            // and the memcmp below can compare the whole record.
            memcpy(&before, &record, sizeof record);
            ASSERT_TRUE(write(member(structure, r.id, index), r.written)) << allLines();
            EXPECT_EQ(r.get(record), r.written);
            Record rest;
            memcpy(&rest, &record, sizeof record);
            // Puts the old value back into a copy of the changed record, which must then equal the
            // copy taken before the write. For the sector's lotag, -3011 becomes -3022 in the
            // record; with -3011 restored in the copy, a remaining difference means the write
            // touched something else.
            r.set(rest, r.get(before));
            EXPECT_EQ(memcmp(&rest, &before, sizeof rest), 0) << "a byte outside the field changed";
            // The expected values come from the record and not from the seeds, because the rows
            // already handled now hold their written values.
            for (const FieldRow<Record>& q : rows)
                EXPECT_EQ(read(member(structure, q.id, index)), q.get(record)) << "read " << q.label;
        }
    }
};

// A row of FieldRow<Record> for the record's field `name`.
#define FIELD_ROW(Record, id, name, seed, written, writable)                                                    \
    ScriptMembersTest::FieldRow<Record> {                                                                       \
#name, id,                                                                                              \
            [](const Record&                                                                                    \
                   r) { return int32_t(r.name); },                                                              \
                                                [](Record & r,                                                  \
                                                   int32_t                                                      \
                                                       v) { r.name = static_cast<decltype(r.name)>(v); },       \
                                                                                                       seed,    \
                                                                                                       written, \
                                                                                                       writable \
    }

// A value every field type holds unchanged (so it reads back as written) and one its width cuts.
struct MemberCase {
    int32_t id;
    int32_t value;    // written
    int32_t expected; // read back
};

// The read-only wallptr and wallnum are left out here and tested below. Values too wide for a
// field show how it cuts them: 257 in an unsigned byte leaves 1, 130 in a signed byte becomes
// -126, and 65535 in a signed 16-bit field becomes -1.
TEST_F(ScriptMembersTest, EverySectorMemberRoundTrips) {
    const MemberCase cases[] = {
        {SEC_CEILINGZ, -70000, -70000},
        {SEC_FLOORZ, 90000, 90000},
        {SEC_CEILINGSTAT, 0x1FB, 0x1FB},
        {SEC_FLOORSTAT, 0x8001, 0x8001},
        {SEC_CEILINGPICNUM, 300, 300},
        {SEC_CEILINGSLOPE, -512, -512},
        {SEC_CEILINGSHADE, -20, -20},
        {SEC_CEILINGPAL, 200, 200},
        {SEC_CEILINGXPANNING, 255, 255},
        {SEC_CEILINGYPANNING, 257, 1},
        {SEC_FLOORPICNUM, 7, 7},
        {SEC_FLOORSLOPE, 4096, 4096},
        {SEC_FLOORSHADE, 130, -126},
        {SEC_FLOORPAL, 3, 3},
        {SEC_FLOORXPANNING, 9, 9},
        {SEC_FLOORYPANNING, 10, 10},
        {SEC_VISIBILITY, 240, 240},
        {SEC_FOGPAL, 4, 4},
        {SEC_LOTAG, -3, -3},
        {SEC_HITAG, 65535, -1},
        {SEC_EXTRA, 32767, 32767},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.id);
        const uint32_t counter = sectorChangeCount[1];
        // Cleared for each case, so that the 1 expected below comes from this write and not from
        // the one before.
        mapChanged = 0;
        ASSERT_TRUE(roundTrip(member(S_SECTOR, c.id, 1), c.value)) << allLines();
        EXPECT_EQ(gv(1), c.expected);
        EXPECT_EQ(mapChanged, 1);
        // A sector's counter only has to rise, while the wall and sprite tests ask for a step of
        // exactly one.
        EXPECT_GT(sectorChangeCount[1], counter);
    }
    EXPECT_EQ(sectors[1].ceilingheinum, -512);
    // The order of the table matters here: floorstat was written as 0x8001, without bit 2, and the
    // floor slope of 4096 came after it. With the rows swapped, the stat write would come last.
    EXPECT_EQ(sectors[1].floorstat & 2, 2); // the slope set the slope bit
}

TEST_F(ScriptMembersTest, SectorRulesClampsStatBitsSlopesAndReadOnlyMembers) {
    // Tile numbers are clamped and not cut to the width of the field: -5 becomes 0, and 40000
    // becomes 30719, the highest value accepted.
    EXPECT_TRUE(roundTrip(member(S_SECTOR, SEC_CEILINGPICNUM, 0), -5));
    EXPECT_EQ(gv(1), 0);
    EXPECT_TRUE(roundTrip(member(S_SECTOR, SEC_FLOORPICNUM, 0), 40000));
    EXPECT_EQ(gv(1), 30719);
    // The bunch bit (0x400) stays as the record has it, set or clear, whatever the value says; every other
    // bit comes from the value.
    struct StatCase {
        int32_t id;
        uint16_t stored;
        int32_t value;
        uint16_t expected;
    };
    // The result is the stored value's 0x400 bit joined with the written value's other bits.
    // Stored 0x441 with 0x2 written keeps 0x400, loses 0x41 and gives 0x402; stored 0 with 0xFFFF
    // written gives 0xFBFF, since a script cannot set the bunch bit itself.
    const StatCase stats[] = {
        {SEC_CEILINGSTAT, 0x405, 0, 0x400},     {SEC_FLOORSTAT, 0x441, 0x2, 0x402},
        {SEC_CEILINGSTAT, 0x1, 0x403, 0x3},     {SEC_FLOORSTAT, 0x0, 0x4C1, 0xC1},
        {SEC_FLOORSTAT, 0x400, 0xFFFF, 0xFFFF}, {SEC_CEILINGSTAT, 0x0, 0xFFFF, 0xFBFF},
    };
    for (const StatCase& c : stats) {
        SCOPED_TRACE(std::to_string(c.id) + ": " + std::to_string(c.stored) + " <- " +
                     std::to_string(c.value));
        // References, so that one loop serves both sides: the side under test is seeded with the
        // stored value and the opposite side with a marker.
        uint16_t& stat = c.id == SEC_CEILINGSTAT ? sectors[0].ceilingstat : sectors[0].floorstat;
        uint16_t& other = c.id == SEC_CEILINGSTAT ? sectors[0].floorstat : sectors[0].ceilingstat;
        stat = c.stored;
        // A marker on the opposite side, checked after the write, shows that a ceiling write does
        // not reach the floor's bits or the other way round.
        other = 0x30;
        EXPECT_TRUE(roundTrip(member(S_SECTOR, c.id, 0), c.value));
        EXPECT_EQ(stat, c.expected);
        EXPECT_EQ(other, 0x30);
    }
    // The loop left other bits behind. Both sides start clear, so that bit 2 below can come only
    // from the slope writes.
    sectors[0].ceilingstat = sectors[0].floorstat = 0;
    EXPECT_TRUE(roundTrip(member(S_SECTOR, SEC_FLOORSLOPE, 0), 100));
    EXPECT_EQ(sectors[0].floorstat & 2, 2);
    // A slope of 0 clears bit 2 again, so a flat surface does not stay marked as sloped.
    EXPECT_TRUE(roundTrip(member(S_SECTOR, SEC_FLOORSLOPE, 0), 0));
    EXPECT_EQ(sectors[0].floorstat & 2, 0);

    const int16_t wallptr = sectors[1].wallptr;
    // The accepted writes above have set this flag. It is cleared so that the check below proves a
    // refused write does not mark the map as changed.
    mapChanged = 0;
    EXPECT_FALSE(roundTrip(member(S_SECTOR, SEC_WALLPTR, 1), 3));
    EXPECT_TRUE(logged("ctstructures", "Line 1, setvarvar: Sector structure member `wallptr' is read-only."));
    EXPECT_EQ(sectors[1].wallptr, wallptr);
    EXPECT_EQ(mapChanged, 0);
    EXPECT_FALSE(roundTrip(member(S_SECTOR, SEC_WALLNUM, 1), 3));
    // A read-only member can still be read. The 4 is the wall count of one square sector of the
    // grid, unchanged by the refused write of 3.
    EXPECT_EQ(read(member(S_SECTOR, SEC_WALLNUM, 1)), 4);
}

TEST_F(ScriptMembersTest, InvalidObjectsAndUnknownIds) {
    // S_TSPRITE_LIGHT serves two tables, and the member id chooses between them: an SPR_ id treats
    // the index as a tsprite, a LIT_ id as a light. That is why index 0 gives two different
    // messages here. No tsprite has been added and no light made active, so 0 is refused in both.
    struct Case {
        int32_t code;
        const char* message;
    } cases[] = {
        {member(S_SECTOR, SEC_LOTAG, 2), "Line 1, setvarvar: Invalid sector 2"},
        {member(S_WALL, WAL_LOTAG, 8), "Line 1, setvarvar: Invalid wall 8"},
        {member(S_SPRITE, SPR_PICNUM, 16384),
         "Line 1, setvarvar: tried to set picnum on invalid target sprite (16384)"},
        {member(S_TSPRITE_LIGHT, SPR_PICNUM, 0), "Line 1, setvarvar: invalid target sprite (0)"},
        {member(S_TSPRITE_LIGHT, LIT_X, 0), "Line 1, setvarvar: light with index 0 is inactive!"},
    };
    for (const Case& c : cases) {
        lines.clear();
        ScriptAsm a;
        a.label("e").ins(K_SETVARVAR, {var(1), c.code}).ins(K_ENDEVENT);
        // The 7 must survive: a failed read leaves the target variable as it was and does not
        // store a -1 or a 0 in it.
        setGv(1, 7);
        EXPECT_FALSE(run(a));
        EXPECT_TRUE(logged("ctstructures", c.message)) << c.message << "\n" << allLines();
        EXPECT_EQ(gv(1), 7);
    }
    // The light index comes from a variable: 1024 is past the table.
    setGv(3, 1024);
    lines.clear();
    ScriptAsm a;
    a.label("e").ins(K_SETVARVAR, {var(1), memberVar(S_TSPRITE_LIGHT, LIT_X, var(3))}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(a));
    EXPECT_TRUE(logged("ctstructures", "Line 1, setvarvar: invalid light index (1024)")) << allLines();
    // Unknown ids read -1 without an error, negated like any member read.
    const int32_t unknown[] = {member(S_SECTOR, 23, 0), member(S_WALL, 17, 0), member(S_SPRITE, 23, 0),
                               member(S_TSPRITE_LIGHT, 40, 0)};
    // Since an unknown id is not an error, the sign of the operand still applies: -1 read through
    // a negated code gives 1. A read that fails with an error answers -1 either way, as the
    // accessor test below checks.
    for (const int32_t code : unknown) {
        lines.clear();
        EXPECT_EQ(read(code), -1);
        EXPECT_EQ(read(neg(code)), 1);
        EXPECT_TRUE(lines.empty()) << allLines();
    }
}

// Coordinates are clamped to 524288 on either side of 0 and tile numbers to 30719, but pal is only
// cut to its byte: 300 - 256 = 44.
TEST_F(ScriptMembersTest, EveryWallMemberRoundTripsAndTheRorFieldsAreGuarded) {
    const MemberCase cases[] = {
        {WAL_X, 600000, 524288},    {WAL_Y, -600000, -524288}, {WAL_CSTAT, 0x3F3, 0x3F3},
        {WAL_PICNUM, 40000, 30719}, {WAL_OVERPICNUM, 5, 5},    {WAL_SHADE, -3, -3},
        {WAL_PAL, 300, 44},         {WAL_XREPEAT, 8, 8},       {WAL_YREPEAT, 9, 9},
        {WAL_XPANNING, 10, 10},     {WAL_YPANNING, 11, 11},    {WAL_LOTAG, -7, -7},
        {WAL_HITAG, 12, 12},        {WAL_EXTRA, 13, 13},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.id);
        const uint32_t counter = wallChangeCount[3];
        ASSERT_TRUE(roundTrip(member(S_WALL, c.id, 3), c.value)) << allLines();
        EXPECT_EQ(gv(1), c.expected);
        // roundTrip makes one write and one read, so a step of exactly one also shows that reading
        // does not count as a change.
        EXPECT_EQ(wallChangeCount[3], counter + 1);
    }
    // These members tie walls to one another and to sectors, and a script may not set them. Only
    // the common end of the message is compared, because the member's name differs from case to
    // case.
    for (const int32_t id : {WAL_POINT2, WAL_NEXTWALL, WAL_NEXTSECTOR}) {
        lines.clear();
        EXPECT_FALSE(roundTrip(member(S_WALL, id, 1), 0));
        EXPECT_NE(allLines().find("' is read-only."), std::string::npos);
    }
    // Both room-over-room bits stay as the wall has them, each on its own.
    struct CstatCase {
        uint16_t stored;
        int32_t value;
        uint16_t expected;
    };
    // Bits 0x800 and 0x400 are taken from the wall, the rest from the value. Stored 0x800 with
    // 0x401 written keeps 0x800, drops the value's 0x400 and takes its 0x1, giving 0x801. Two
    // cases store just one of the bits, so a rule that treated them as a pair would fail.
    const CstatCase cstats[] = {
        {0xC00, 0, 0xC00}, {0x800, 0x401, 0x801}, {0x400, 0x811, 0x411}, {0, 0xC11, 0x11}};
    for (const CstatCase& c : cstats) {
        walls[2].cstat = c.stored;
        EXPECT_TRUE(roundTrip(member(S_WALL, WAL_CSTAT, 2), c.value));
        EXPECT_EQ(walls[2].cstat, c.expected) << c.stored << " <- " << c.value;
    }
    // No bunches: lotag is an ordinary tag even with the flag bit.
    walls[2].cstat = 0x400;
    EXPECT_TRUE(roundTrip(member(S_WALL, WAL_LOTAG, 2), 55));
    // With a bunch, a wall's room-over-room next walls live in lotag and extra.
    yaxSetBunch(0, 0, 0);
    // Side 0 is the ceiling and side 1 the floor, so bunch 0 joins sector 0's ceiling to sector
    // 1's floor. The other two surfaces stay free and serve as the writable counterparts further
    // down.
    yaxSetBunch(1, 1, 0);
    yaxRecompute(0);
    // The ceiling side's next wall is stored in lotag and the floor side's in extra, which is why
    // the checks below find 4 in wall 0's lotag and 5 in wall 1's extra.
    yaxSetNextWall(0, 0, 4);
    yaxSetNextWall(1, 1, 5);
    // The lotag guard applies only while the map has bunches, as the write of 55 above shows. With
    // a count of 0 the refusals below could not be expected, so the test stops here.
    ASSERT_GT(yaxBunchCount, 0);
    lines.clear();
    EXPECT_FALSE(roundTrip(member(S_WALL, WAL_LOTAG, 0), 1));
    EXPECT_TRUE(
        logged("ctstructures",
               "Line 1, setvarvar: Wall structure member `lotag' is read-only because it is used for ROR"));
    EXPECT_EQ(walls[0].lotag, 4);
    EXPECT_FALSE(roundTrip(member(S_WALL, WAL_EXTRA, 1), 1));
    EXPECT_EQ(walls[1].extra, 5);
    // The guard looks at each side separately: wall 0 has its lotag taken by the ceiling link, but
    // its extra is still an ordinary field.
    EXPECT_TRUE(roundTrip(member(S_WALL, WAL_EXTRA, 0), 77)); // wall 0 has no floor-side next wall
    // Sector x-panning holds the bunch of a side in one.
    lines.clear();
    EXPECT_FALSE(roundTrip(member(S_SECTOR, SEC_CEILINGXPANNING, 0), 9));
    EXPECT_TRUE(logged("ctstructures",
                       "Line 1, setvarvar: Sector structure member `ceilingxpanning' is read-only "
                       "because it is used for ROR"));
    // The bunch number still reads 0, so the refused 9 did not reach the field that holds it.
    EXPECT_EQ(yaxGetBunch(0, 0), 0);
    EXPECT_FALSE(roundTrip(member(S_SECTOR, SEC_FLOORXPANNING, 1), 9));
    EXPECT_TRUE(roundTrip(member(S_SECTOR, SEC_FLOORXPANNING, 0), 9)); // sector 0's floor is in no bunch
}

// Sector and status are left out because writing them moves the sprite between lists, which the
// next test covers. An angle is wrapped to a full turn of 2048: 2500 - 2048 = 452. A clipdist of
// 256 is cut to 0 by its byte, and an xoffset of 200 becomes -56 in a signed one.
TEST_F(ScriptMembersTest, EverySpriteMemberRoundTrips) {
    const int s = insertsprite(0, 0);
    ASSERT_GE(s, 0);
    const MemberCase cases[] = {
        {SPR_X, 600000, 524288},    {SPR_Y, 5, 5},
        {SPR_Z, -99999, -99999},    {SPR_CSTAT, 0x8001, 0x8001},
        {SPR_PICNUM, 40000, 30719}, {SPR_SHADE, -128, -128},
        {SPR_PAL, 255, 255},        {SPR_CLIPDIST, 256, 0},
        {SPR_BLEND, 2, 2},          {SPR_XREPEAT, 64, 64},
        {SPR_YREPEAT, 65, 65},      {SPR_XOFFSET, 200, -56},
        {SPR_YOFFSET, -1, -1},      {SPR_ANG, 2500, 452},
        {SPR_OWNER, -1, -1},        {SPR_XVEL, 1, 1},
        {SPR_YVEL, 2, 2},           {SPR_ZVEL, 3, 3},
        {SPR_LOTAG, 4, 4},          {SPR_HITAG, 5, 5},
        {SPR_EXTRA, -6, -6},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.id);
        const uint32_t counter = spriteChangeCount[s];
        mapChanged = 0;
        ASSERT_TRUE(roundTrip(member(S_SPRITE, c.id, s), c.value)) << allLines();
        EXPECT_EQ(gv(1), c.expected);
        EXPECT_EQ(mapChanged, 1);
        EXPECT_EQ(spriteChangeCount[s], counter + 1);
    }
}

TEST_F(ScriptMembersTest, SpriteSectorAndStatusWritesMoveTheSpriteBetweenLists) {
    const int s = insertsprite(0, 0);
    mapChanged = 0;
    ASSERT_TRUE(roundTrip(member(S_SPRITE, SPR_SECTNUM, s), 1)) << allLines();
    EXPECT_EQ(sprites[s].sectnum, 1);
    EXPECT_EQ(headspritesect[1], s);
    // The old list must be empty as well. Had the write changed only the sectnum field, the sprite
    // would still head sector 0's list and be missing from sector 1's.
    EXPECT_EQ(headspritesect[0], -1);
    EXPECT_EQ(mapChanged, 1); // a moved sprite is a change to save
    mapChanged = 0;
    ASSERT_TRUE(roundTrip(member(S_SPRITE, SPR_STATNUM, s), 7));
    EXPECT_EQ(mapChanged, 1);
    EXPECT_EQ(headspritestat[7], s);
    EXPECT_EQ(headspritestat[0], -1);

    // The cases try both ends of each range: -1 below it and a number too high above it. Each
    // refusal names the rejected value, not the sprite.
    struct Case {
        int32_t id, value;
        const char* message;
    } refused[] = {
        {SPR_SECTNUM, 2, "Line 1, setvarvar: Invalid sector: 2"},
        {SPR_SECTNUM, -1, "Line 1, setvarvar: Invalid sector: -1"},
        {SPR_STATNUM, 1024, "Line 1, setvarvar: Invalid statnum: 1024"},
        {SPR_STATNUM, -1, "Line 1, setvarvar: Invalid statnum: -1"},
    };
    for (const Case& c : refused) {
        lines.clear();
        EXPECT_FALSE(roundTrip(member(S_SPRITE, c.id, s), c.value));
        EXPECT_TRUE(logged("ctstructures", c.message)) << allLines();
    }
    // Status 7 and sector 1 are what the two accepted moves left, so no refused write changed the
    // sprite halfway.
    EXPECT_EQ(sprites[s].statnum, 7);
    EXPECT_EQ(sprites[s].sectnum, 1);
    // A free sprite stays on the free list.
    const int free = s + 1;
    // A statnum of MAXSTATUS marks a sprite as free. The refusal below depends on this state, so
    // it is asserted before the write is tried.
    ASSERT_EQ(sprites[free].statnum, MAXSTATUS);
    lines.clear();
    EXPECT_FALSE(roundTrip(member(S_SPRITE, SPR_STATNUM, free), 3));
    EXPECT_TRUE(logged("ctstructures", "Line 1, setvarvar: tried to set statnum on free sprite (" +
                                           std::to_string(free) + ")"))
        << allLines();
    EXPECT_EQ(sprites[free].statnum, MAXSTATUS);
    // Still only the inserted sprite: the refused write did not bring the free one into use.
    EXPECT_EQ(Numsprites, 1);
}

// Called directly, each accessor answers 0 after a write and -1 after a refusal; the first status, the
// first tsprite and sector 0 are ordinary targets.
TEST_F(ScriptMembersTest, AccessorsAnswerZeroAfterAWriteAndMinusOneAfterARefusal) {
    const int s = insertsprite(0, 7);
    sprites[s].statnum = 7;
    const int freeSprite = s + 1;
    // Makes tsprites 0 and 1 valid, so index 2 in the table below is the first one refused.
    tspriteCount = 2;
    lusterLights[3].flags = 0;
    struct Case {
        const char* name;
        // The three accessors share this signature, so one table can drive them. The arguments are
        // the write flag, the object's index, the member id and the value, which is ignored on a
        // read and given as 0 there.
        int32_t (*accessor)(int, int32_t, int32_t, int32_t);
        int write;
        int32_t index, id, value, expected;
    };
    // The rows run in order on the same sprite: it goes from status 7 to 0, and the refused 1024
    // must leave it there. The checks after the loop rely on this.
    const Case cases[] = {
        {"statnum 0", Script_SpriteMember, 1, s, SPR_STATNUM, 0, 0},
        {"statnum 1024", Script_SpriteMember, 1, s, SPR_STATNUM, 1024, -1},
        {"sectnum 2", Script_SpriteMember, 1, s, SPR_SECTNUM, 2, -1},
        {"sectnum 0", Script_SpriteMember, 1, s, SPR_SECTNUM, 0, 0},
        {"free sprite", Script_SpriteMember, 1, freeSprite, SPR_STATNUM, 3, -1},
        {"sprite 16384", Script_SpriteMember, 0, MAXSPRITES, SPR_PICNUM, 0, -1},
        {"sector 2", Script_SectorMember, 0, 2, SEC_LOTAG, 0, -1},
        {"sector 0 write", Script_SectorMember, 1, 0, SEC_LOTAG, 5, 0},
        {"wall 8", Script_WallMember, 0, 8, WAL_LOTAG, 0, -1},
        {"wall 0 write", Script_WallMember, 1, 0, WAL_LOTAG, 5, 0},
        {"tsprite 0", Script_TspriteLightMember, 1, 0, SPR_PICNUM, 9, 0},
        {"tsprite 2", Script_TspriteLightMember, 1, 2, SPR_PICNUM, 9, -1},
        {"light 1024", Script_TspriteLightMember, 0, 1024, LIT_X, 0, -1},
        {"inactive light", Script_TspriteLightMember, 0, 3, LIT_X, 0, -1},
        {"active written", Script_TspriteLightMember, 1, 3, LIT_ACTIVE, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The accessors are called without going through run, so the error flag is cleared by hand
        // to keep one case's failure out of the next.
        scriptVm.flags = 0;
        lines.clear();
        EXPECT_EQ(c.accessor(c.write, c.index, c.id, c.value), c.expected);
        // A refusal logs one error, with one exception: writing LIT_ACTIVE answers -1 but logs
        // nothing.
        EXPECT_EQ(errorCount(), c.expected < 0 && c.id != LIT_ACTIVE ? 1 : 0) << allLines();
    }
    scriptVm.flags = 0;
    EXPECT_EQ(sprites[s].statnum, 0);
    EXPECT_EQ(sprites[s].sectnum, 0);
    EXPECT_EQ(tsprites[0].picnum, 9);
    EXPECT_EQ(lusterLights[3].flags, 0);
    // A read that fails answers -1, negated or not: an array that does not exist, an index past an array.
    int32_t data[4] = {5, 6, 7, 8};
    // The array has 4 elements, so 3 is the last valid index and 4 the first past the end. With a
    // count of 2, array 200 does not exist at all.
    scriptGameArrays[1] = {"four", data, SCRIPT_ARRAY_INT32, 4, 4};
    scriptGameArrayCount = 2;
    for (const int32_t code : {elem(200, 0), neg(elem(200, 0)), elem(1, 4), neg(elem(1, 4))}) {
        scriptVm.flags = 0;
        // A failed read skips the negation. If it were applied, the negated codes would answer 1,
        // which a caller could not tell from a value.
        EXPECT_EQ(Gv_GetVarX(code), -1);
        EXPECT_NE(scriptVm.flags & SCRIPT_VMFLAG_ERROR, 0u);
    }
    scriptVm.flags = 0;
}

TEST_F(ScriptMembersTest, TspritesAndLights) {
    tspriteCount = 2;
    // Puts the tsprite in a valid sector that differs from the 1 written below, so the write has
    // to show in the field.
    tsprites[1].sectnum = 0;
    EXPECT_TRUE(roundTrip(member(S_TSPRITE_LIGHT, SPR_ANG, 1), 2500));
    EXPECT_EQ(gv(1), 452);
    EXPECT_TRUE(roundTrip(member(S_TSPRITE_LIGHT, SPR_STATNUM, 1), 1024)); // stored directly
    EXPECT_TRUE(roundTrip(member(S_TSPRITE_LIGHT, SPR_SECTNUM, 1), 1));
    // Although a tsprite's status is stored unchecked, its sector is still checked: the map has no
    // sector 2, and the 1 written before stays.
    EXPECT_FALSE(roundTrip(member(S_TSPRITE_LIGHT, SPR_SECTNUM, 1), 2));
    EXPECT_EQ(tsprites[1].sectnum, 1);
    // Tsprite writes, even accepted ones, do not mark the map as changed, unlike writes to a
    // sprite.
    EXPECT_EQ(mapChanged, 0);

    lusterLights[5].flags = LIGHT_ACTIVE;
    // Light members are clamped where many map members are cut: a red of 300 becomes 255 and not
    // 44, a green of -1 becomes 0, a priority of 9 becomes 5, and shades stay between -128 and
    // 127.
    const MemberCase cases[] = {
        {LIT_X, -600000, -524288},
        {LIT_Y, 3, 3},
        {LIT_Z, -4, -4},
        {LIT_HORIZ, 100, 100},
        {LIT_RANGE, 70000, 70000},
        {LIT_ANGLE, 2047, 2047},
        {LIT_FADERADIUS, 5, 5},
        {LIT_RADIUS, 6, 6},
        {LIT_SECTOR, 1, 1},
        {LIT_R, 300, 255},
        {LIT_G, -1, 0},
        {LIT_B, 128, 128},
        {LIT_PRIORITY, 9, 5},
        {LIT_TILENUM, 40000, 30719},
        {LIT_MINSHADE, -200, -128},
        {LIT_MAXSHADE, 200, 127},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(roundTrip(member(S_TSPRITE_LIGHT, c.id, 5), c.value)) << allLines();
        EXPECT_EQ(gv(1), c.expected);
    }
    // The active state can be read on any light in the table, so a script can test it first. Other
    // members of an inactive light raise an error.
    EXPECT_EQ(read(member(S_TSPRITE_LIGHT, LIT_ACTIVE, 5)), 1);
    EXPECT_EQ(read(member(S_TSPRITE_LIGHT, LIT_ACTIVE, 6)), 0); // inactive: 0, no error
    // The renderer's own bits of the flags byte are not the active bit.
    lusterLights[7].flags = LIGHT_ACTIVE | LIGHT_INVALIDATE | LIGHT_IN_VIEW;
    // Light 8 has both renderer bits but not the active one. A read that only asked whether the
    // flags byte is non-zero would answer 1 for it.
    lusterLights[8].flags = LIGHT_INVALIDATE | LIGHT_IN_VIEW;
    EXPECT_EQ(read(member(S_TSPRITE_LIGHT, LIT_ACTIVE, 7)), 1);
    EXPECT_EQ(read(member(S_TSPRITE_LIGHT, LIT_ACTIVE, 8)), 0);
    // The run succeeds although the accessor answers -1 for this write, because no error is
    // raised. A script therefore cannot switch a light on this way.
    EXPECT_TRUE(roundTrip(member(S_TSPRITE_LIGHT, LIT_ACTIVE, 6), 1)); // does nothing
    EXPECT_EQ(lusterLights[6].flags, 0);
    EXPECT_EQ(lusterLights[5].x, -524288);
}

TEST_F(ScriptMembersTest, AliasesShareTheirFields) {
    const std::pair<const char*, int32_t> aliases[] = {
        {"alignto", SEC_FOGPAL}, {"ceilingheinum", SEC_CEILINGSLOPE}, {"floorheinum", SEC_FLOORSLOPE}};
    for (const auto& [label, id] : aliases) {
        // Counting the matches makes a missing label fail as well as a repeated one; the id check
        // inside the loop would simply not run if the label were absent.
        int found = 0;
        for (const ScriptMemberLabel* row = scriptSectorLabels; row->id != -1; row++) {
            if (std::string(row->label) != label) continue;
            EXPECT_EQ(row->id, id) << label;
            found++;
        }
        EXPECT_EQ(found, 1) << label;
    }
    // An alias's id reaches the same field: the heinum written through the slope id.
    EXPECT_TRUE(roundTrip(member(S_SECTOR, SEC_CEILINGSLOPE, 0), 77));
    EXPECT_EQ(sectors[0].ceilingheinum, 77);
    // Counts the labels up to the row with id -1, which ends a table and is not counted itself.
    auto rows = [](const ScriptMemberLabel* table) {
        int n = 0;
        while (table[n].id != -1)
            n++;
        return n;
    };
    // The sector table's 26 labels are 23 members plus the 3 aliases above. The light table's 17
    // are the 16 plain fields tested below plus the active state. A member added to a table needs
    // a new count here and a row in the next test.
    EXPECT_EQ(rows(scriptSectorLabels), 26);
    EXPECT_EQ(rows(scriptWallLabels), 17);
    EXPECT_EQ(rows(scriptSpriteLabels), 23);
    EXPECT_EQ(rows(scriptLightLabels), 17);
}

// Every member row of every structure reaches its own field and no other: each field seeded with a
// value of its own and read through its row, then each row written and the whole record compared.
TEST_F(ScriptMembersTest, EveryRowReadsAndWritesItsOwnFieldOnly) {
    // Stat bits with the slope bit already set, as the non-zero slopes written below keep it; no
    // room-over-room bits, which a write keeps from the record.
    const std::vector<FieldRow<sector>> sectorRows = {
        FIELD_ROW(sector, SEC_WALLPTR, wallptr, 1101, 0, false),
        FIELD_ROW(sector, SEC_WALLNUM, wallnum, 1102, 0, false),
        FIELD_ROW(sector, SEC_CEILINGZ, ceilingz, -71234, -65111, true),
        FIELD_ROW(sector, SEC_FLOORZ, floorz, 93456, 88222, true),
        FIELD_ROW(sector, SEC_CEILINGSTAT, ceilingstat, 0x123, 0x213, true),
        FIELD_ROW(sector, SEC_FLOORSTAT, floorstat, 0x142, 0x306, true),
        FIELD_ROW(sector, SEC_CEILINGPICNUM, ceilingpicnum, 1234, 2345, true),
        FIELD_ROW(sector, SEC_CEILINGSLOPE, ceilingheinum, -777, -1555, true),
        FIELD_ROW(sector, SEC_CEILINGSHADE, ceilingshade, -21, -33, true),
        FIELD_ROW(sector, SEC_CEILINGPAL, ceilingpal, 201, 190, true),
        FIELD_ROW(sector, SEC_CEILINGXPANNING, ceilingxpanning, 17, 27, true),
        FIELD_ROW(sector, SEC_CEILINGYPANNING, ceilingypanning, 18, 28, true),
        FIELD_ROW(sector, SEC_FLOORPICNUM, floorpicnum, 3456, 4567, true),
        FIELD_ROW(sector, SEC_FLOORSLOPE, floorheinum, 888, 1666, true),
        FIELD_ROW(sector, SEC_FLOORSHADE, floorshade, -42, -44, true),
        FIELD_ROW(sector, SEC_FLOORPAL, floorpal, 202, 191, true),
        FIELD_ROW(sector, SEC_FLOORXPANNING, floorxpanning, 37, 47, true),
        FIELD_ROW(sector, SEC_FLOORYPANNING, floorypanning, 38, 48, true),
        FIELD_ROW(sector, SEC_VISIBILITY, visibility, 239, 229, true),
        FIELD_ROW(sector, SEC_FOGPAL, fogpal, 13, 23, true),
        FIELD_ROW(sector, SEC_LOTAG, lotag, -3011, -3022, true),
        FIELD_ROW(sector, SEC_HITAG, hitag, 5011, 5022, true),
        FIELD_ROW(sector, SEC_EXTRA, extra, -6011, -6022, true),
    };
    // The cstat values leave out 0x400 and 0x800, which a write would not take over. This map has
    // no bunches, so lotag and extra can be written like other fields.
    const std::vector<FieldRow<wall>> wallRows = {
        FIELD_ROW(wall, WAL_X, x, -412345, 398765, true),
        FIELD_ROW(wall, WAL_Y, y, 301234, -287654, true),
        FIELD_ROW(wall, WAL_POINT2, point2, 1201, 0, false),
        FIELD_ROW(wall, WAL_NEXTWALL, nextwall, 1302, 0, false),
        FIELD_ROW(wall, WAL_NEXTSECTOR, nextsector, 1403, 0, false),
        FIELD_ROW(wall, WAL_CSTAT, cstat, 0x135, 0x246, true),
        FIELD_ROW(wall, WAL_PICNUM, picnum, 2101, 2202, true),
        FIELD_ROW(wall, WAL_OVERPICNUM, overpicnum, 2303, 2404, true),
        FIELD_ROW(wall, WAL_SHADE, shade, -51, -52, true),
        FIELD_ROW(wall, WAL_PAL, pal, 151, 152, true),
        FIELD_ROW(wall, WAL_XREPEAT, xrepeat, 61, 62, true),
        FIELD_ROW(wall, WAL_YREPEAT, yrepeat, 71, 72, true),
        FIELD_ROW(wall, WAL_XPANNING, xpanning, 81, 82, true),
        FIELD_ROW(wall, WAL_YPANNING, ypanning, 91, 92, true),
        FIELD_ROW(wall, WAL_LOTAG, lotag, -4101, -4102, true),
        FIELD_ROW(wall, WAL_HITAG, hitag, 4203, 4204, true),
        FIELD_ROW(wall, WAL_EXTRA, extra, -4305, -4306, true),
    };
    // The sector and status the sprite has (0 and 3) as seeds, moved to 1 and 7 by the writes.
    const std::vector<FieldRow<sprite>> spriteRows = {
        FIELD_ROW(sprite, SPR_X, x, 412301, -401234, true),
        FIELD_ROW(sprite, SPR_Y, y, -398700, 377001, true),
        FIELD_ROW(sprite, SPR_Z, z, -123456, 234567, true),
        FIELD_ROW(sprite, SPR_CSTAT, cstat, 0x1234, 0x2345, true),
        FIELD_ROW(sprite, SPR_PICNUM, picnum, 3001, 3102, true),
        FIELD_ROW(sprite, SPR_SHADE, shade, -61, -62, true),
        FIELD_ROW(sprite, SPR_PAL, pal, 161, 162, true),
        FIELD_ROW(sprite, SPR_CLIPDIST, clipdist, 163, 164, true),
        FIELD_ROW(sprite, SPR_BLEND, blend, 165, 166, true),
        FIELD_ROW(sprite, SPR_XREPEAT, xrepeat, 67, 68, true),
        FIELD_ROW(sprite, SPR_YREPEAT, yrepeat, 69, 70, true),
        FIELD_ROW(sprite, SPR_XOFFSET, xoffset, -73, -74, true),
        FIELD_ROW(sprite, SPR_YOFFSET, yoffset, 75, 76, true),
        FIELD_ROW(sprite, SPR_SECTNUM, sectnum, 0, 1, true),
        FIELD_ROW(sprite, SPR_STATNUM, statnum, 3, 7, true),
        FIELD_ROW(sprite, SPR_ANG, ang, 1111, 1222, true),
        FIELD_ROW(sprite, SPR_OWNER, owner, -501, -602, true),
        FIELD_ROW(sprite, SPR_XVEL, xvel, 703, 704, true),
        FIELD_ROW(sprite, SPR_YVEL, yvel, 805, 806, true),
        FIELD_ROW(sprite, SPR_ZVEL, zvel, -907, -908, true),
        FIELD_ROW(sprite, SPR_LOTAG, lotag, 1009, 1010, true),
        FIELD_ROW(sprite, SPR_HITAG, hitag, -1113, -1114, true),
        FIELD_ROW(sprite, SPR_EXTRA, extra, 1215, 1216, true),
    };
    // The values stay inside the clamps, such as priorities of 3 and 4 under the limit of 5. The
    // active state has no row because it is one bit of the flags byte and cannot be written.
    const std::vector<FieldRow<light>> lightRows = {
        FIELD_ROW(light, LIT_X, x, 301001, -301002, true),
        FIELD_ROW(light, LIT_Y, y, -302003, 302004, true),
        FIELD_ROW(light, LIT_Z, z, -303005, 303006, true),
        FIELD_ROW(light, LIT_HORIZ, horiz, 117, 83, true),
        FIELD_ROW(light, LIT_RANGE, range, 70123, 80234, true),
        FIELD_ROW(light, LIT_ANGLE, angle, 1501, 1602, true),
        FIELD_ROW(light, LIT_FADERADIUS, faderadius, 1703, 1804, true),
        FIELD_ROW(light, LIT_RADIUS, radius, 191, 202, true),
        FIELD_ROW(light, LIT_SECTOR, sector, 1905, 1906, true),
        FIELD_ROW(light, LIT_R, r, 211, 212, true),
        FIELD_ROW(light, LIT_G, g, 213, 214, true),
        FIELD_ROW(light, LIT_B, b, 215, 216, true),
        FIELD_ROW(light, LIT_PRIORITY, priority, 3, 4, true),
        FIELD_ROW(light, LIT_TILENUM, tilenum, 2517, 2618, true),
        FIELD_ROW(light, LIT_MINSHADE, minshade, -119, -118, true),
        FIELD_ROW(light, LIT_MAXSHADE, maxshade, 121, 122, true),
    };
    {
        SCOPED_TRACE("sector");
        // The seeds of read-only members are never put back, so sector 1 keeps a wallptr of 1101
        // and a wallnum of 1102 afterwards. A check added later in this test must not walk that
        // sector's walls.
        checkRows(sectors[1], S_SECTOR, 1, sectorRows);
    }
    {
        SCOPED_TRACE("wall");
        checkRows(walls[5], S_WALL, 5, wallRows);
    }
    {
        SCOPED_TRACE("sprite");
        const int s = insertsprite(0, 3);
        ASSERT_GE(s, 0);
        // Seeding goes past the list code, so the sectnum and statnum seeds must equal what
        // insertsprite was given. Other seeds would leave the fields at odds with the lists before
        // the writes move the sprite.
        checkRows(sprites[s], S_SPRITE, s, spriteRows);
        EXPECT_EQ(headspritesect[1], s); // the writes moved it between the lists too
        EXPECT_EQ(headspritestat[7], s);
    }
    {
        SCOPED_TRACE("tsprite");
        tspriteCount = 3;
        // Tsprites use the same record type as sprites, so the same rows serve. Here sectnum and
        // statnum are plain stores with no lists behind them.
        checkRows(tsprites[2], S_TSPRITE_LIGHT, 2, spriteRows);
    }
    {
        SCOPED_TRACE("light");
        // The light has to be active before the first read, since an inactive one refuses its
        // other members.
        lusterLights[6].flags = LIGHT_ACTIVE;
        checkRows(lusterLights[6], S_TSPRITE_LIGHT, 6, lightRows);
        EXPECT_EQ(read(member(S_TSPRITE_LIGHT, LIT_ACTIVE, 6)), 1);
    }
}

} // namespace

namespace {

// A separate fixture, because the reset is tested without the grid map or sprite lists that the
// member tests build.
class ScriptResetTest : public ScriptTest {};

// State is first made different from its rest values, in the light table, the arrays, the loaded
// script and the random seed, so that the checks after the reset do not pass on values that were
// never touched.
TEST_F(ScriptResetTest, TheResetEmptiesTheMachineAndTheLightTable) {
    lusterLights[5].flags = LIGHT_ACTIVE;
    lusterLights[5].x = 9;
    lusterLightCount = 1;
    int32_t data[2] = {};
    scriptGameArrays[1] = {"a", data, 0, 2, 2};
    scriptGameArrayCount = 2;
    ScriptAsm a;
    a.label("e").ins(K_RESIZEARRAY, {1, imm(100)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    // Growing the array from 2 to 100 elements must have moved it off the test's own buffer. The
    // reset then meets storage obtained by the machine and not only a pointer to a local array.
    ASSERT_NE(scriptGameArrays[1].data, static_cast<void*>(data));
    scriptRandomSeed = 5;
    testreset_all();
    EXPECT_EQ(lusterLights[5].flags, 0);
    EXPECT_EQ(lusterLights[5].x, 0);
    EXPECT_EQ(lusterLightCount, 0);
    EXPECT_EQ(scriptGameArrays[1].data, nullptr);
    EXPECT_EQ(scriptGameArrayCount, 0);
    EXPECT_EQ(scriptCode, nullptr);
    // An event without code is marked by -1. An offset of 0 would not say the same, so zeroing
    // this table is not enough.
    EXPECT_EQ(scriptEventOffset[0], -1);
    EXPECT_EQ(scriptRandomSeed, 0u);
    // The current sprite and the instruction budget also rest at -1 and not at 0. For the sprite,
    // 0 would be a valid index.
    EXPECT_EQ(scriptVm.currentSprite, -1);
    EXPECT_EQ(scriptInstructionBudget, -1);
}

} // namespace
