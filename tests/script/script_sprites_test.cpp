// The sprite, list, wall and highlight keywords, the current-sprite shortcuts with the aimed-sprite
// fallback, and the sprite conditions.
#include "tests/script/script_testutil.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "engine/art/colormatch.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/view3d/classic_state.h"
#include "engine/video/engine.h"
#include "engine/map/geometry.h"
#include "engine/map/spritelist.h"
#include "tests/support/testmap.h"

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Assembles short script programs, runs them in a virtual machine on a map of two square sectors,
// and compares sprites, lists, walls, highlights and logged messages with what the keywords should
// do. The usual path is through the fixture's helpers: one() runs a single keyword and reports
// success, condition() reports which way a branch went, and run(), load() and gv() come from the
// base fixture. Results come back through numbered game variables, which tests often fill with a
// marker value first, so that a keyword that refuses can be seen to have written nothing. The map,
// the sprite lists, the highlight counts and the VM state are globals, so SetUp resets the map,
// lists and counts before each test, and some tests rebuild them midway.
class ScriptSpritesTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Sector 0 spans x 0 to 1024 and sector 1 spans x 1024 to 2048, both with y from 0 to
        // 1024. The coordinates and the out-of-range indices in the tests rest on this: sector 2
        // and wall 8 are the first that do not exist.
        testmap_grid(2, 1, 1024); // sectors 0 and 1, walls 0..3 and 4..7
        // With the lists reset, the first sprite a test adds gets slot 0. Some expected messages
        // depend on it, such as the one naming sprite 1 for s + 1.
        spriteListsReset();
        // A count of -1 means no highlight, while 0 already counts as a pending one and blocks the
        // other kind. Both counts must start at -1, or sethighlight and sethighlightsector would
        // be refused from the outset.
        selWallSpriteCount = -1;
        selSectorCount = -1;
    }
    // Zeroing the record gives the test known fields but also wipes the sector and status, so both
    // are written back to match the lists that insertsprite linked the sprite into. Those links
    // live in separate arrays and survive the zeroing. The index is used unchecked, so a free slot
    // must be left.
    int addSprite(int sector, int status = 0) {
        const int i = insertsprite(sector, status);
        sprites[i] = {};
        sprites[i].sectnum = int16_t(sector);
        sprites[i].statnum = int16_t(status);
        return i;
    }
    // Runs one instruction in event 0 for the sprite; true when no error.
    bool one(int32_t keyword, std::initializer_list<int32_t> operands, int sprite = -1) {
        // A marker after the keyword: a keyword that did its work must let the event go on.
        setGv(AFTER_MARK, 0);
        ScriptAsm a;
        a.label("e").ins(keyword, operands).ins(K_SETVAR, {var(AFTER_MARK), 1}).ins(K_ENDEVENT);
        // The default sprite of -1 runs the event without a current sprite. The marker is looked
        // at only after a run without errors, because a failing keyword ends the event before the
        // marker instruction.
        const bool ok = run(a, sprite);
        if (ok) {
            EXPECT_EQ(gv(AFTER_MARK), 1) << "the event stopped after keyword " << keyword;
        }
        return ok;
    }
    // An index far above the variables the tests use for their own results, so that the marker
    // cannot overwrite an operand or an answer.
    static constexpr int AFTER_MARK = 900;
    // Runs a condition; 1 when its branch was taken, 0 when not, -1 after an error.
    int condition(int32_t keyword, std::initializer_list<int32_t> operands, int sprite = -1) {
        // Variable 2 carries the answer. A false condition jumps to the label "no" and skips the
        // setvar, leaving 0; a true one falls through and stores 1. Callers must not keep a value
        // of their own in variable 2 across this call.
        setGv(2, 0);
        ScriptAsm a;
        a.label("e").ins(keyword, operands).rel("no").ins(K_SETVAR, {var(2), 1}).label("no").ins(K_ENDEVENT);
        if (!run(a, sprite)) return -1;
        return gv(2);
    }
    // The start value is a 64-bit zero because std::accumulate adds in the type of that argument;
    // a plain 0 would sum the counters in an int. Comparing the total before and after a run shows
    // a counted write to whichever sprite it hit.
    uint64_t changeTotal() const {
        return std::accumulate(spriteChangeCount, spriteChangeCount + MAXSPRITES, uint64_t(0));
    }
};

TEST_F(ScriptSpritesTest, InsertspriteMakesTheNewSpriteCurrent) {
    // The keyword has no result operand. The new sprite's number is reached through
    // CURRENT_SPRITE, which the next instruction copies to variable 1.
    ScriptAsm a;
    a.label("e").ins(K_INSERTSPRITE, {imm(1)}).ins(K_SETVARVAR, {var(1), CURRENT_SPRITE}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    ASSERT_TRUE(gv(1) >= 0 && gv(1) < MAXSPRITES);
    EXPECT_EQ(sprites[gv(1)].sectnum, 1);
    EXPECT_EQ(sprites[gv(1)].statnum, 0);
    EXPECT_EQ(Numsprites, 1);
    // With two sectors, 2 is the first index past the end, and -1 and 4096 lie further out on
    // either side. The sprite count checked after the loop must still be 1, so a refused insert
    // may not take a slot.
    for (const int32_t bad : {-1, 2, 4096}) {
        lines.clear();
        EXPECT_FALSE(one(K_INSERTSPRITE, {imm(bad)}));
        EXPECT_TRUE(
            logged("ctexec", "Line 1, insertsprite: Invalid sector index " + std::to_string(bad) + "!"));
    }
    EXPECT_EQ(Numsprites, 1);
    // A full map: the limit, not the engine's refusal.
    while (insertsprite(0, 0) >= 0) {
    }
    ASSERT_EQ(Numsprites, MAXSPRITES);
    // Operand 0 is valid for both keywords once the map is full: it names sector 0 for one and a
    // live sprite for the other. Only the sprite limit is left as a reason to refuse.
    for (const int32_t keyword : {K_INSERTSPRITE, K_DUPSPRITE}) {
        lines.clear();
        EXPECT_FALSE(one(keyword, {imm(0)}));
        EXPECT_TRUE(logged("ctexec", std::string("Line 1, ") + scriptKeywordNames[keyword] +
                                         ": Maximum number of sprites reached."))
            << allLines();
    }
}

TEST_F(ScriptSpritesTest, KeywordsGoOnToTheNextInstruction) {
    addSprite(0);
    // The first word of a program is the keyword and the rest are its operands, already encoded by
    // imm() and var(). Sprite 0, added above, gives seti and changespritestat something valid to
    // work on.
    const std::vector<std::vector<int32_t>> programs = {
        {K_LASTWALL, imm(1), var(1)},
        {K_SECTOROFWALL, var(1), imm(1)},
        {K_GETCLOSESTCOL, imm(1), imm(2), imm(3), var(1)},
        {K_HEADSPRITESTAT, var(1), imm(0)},
        {K_FIXREPEATS, imm(0)},
        {K_SETI, imm(0)},
        {K_CHANGESPRITESTAT, imm(0), imm(3)},
        {K_UPDATEHIGHLIGHT},
    };
    for (const auto& words : programs) {
        SCOPED_TRACE(words[0]);
        ScriptAsm a;
        a.label("e").op(words[0]);
        for (size_t k = 1; k < words.size(); k++)
            a.w(words[k]);
        // Variable 9 is set by the instruction after the keyword. If a keyword consumed one word
        // too many or too few, the interpreter would go on from the wrong place and this store
        // would not run as written.
        a.ins(K_SETVAR, {var(9), 1}).ins(K_ENDEVENT);
        setGv(9, 0);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(gv(9), 1);
    }
}

// The source has values that a narrow or partial copy would lose: a y of -524288 needs more than
// 16 bits and the lotag is negative. The memcmp then covers the whole record, sector and status
// included.
TEST_F(ScriptSpritesTest, DupspriteCopiesTheWholeRecordIntoTheSameLists) {
    const int s = addSprite(1, 7);
    sprites[s].x = 300;
    sprites[s].y = -524288;
    sprites[s].picnum = 1234;
    sprites[s].lotag = -3;
    sprites[s].extra = 99;
    ScriptAsm a;
    a.label("e").ins(K_DUPSPRITE, {imm(s)}).ins(K_SETVARVAR, {var(1), CURRENT_SPRITE}).ins(K_ENDEVENT);
    // The event starts with s as the current sprite, so reading another number from CURRENT_SPRITE
    // afterwards shows that the keyword switched to the duplicate.
    ASSERT_TRUE(run(a, s)) << allLines();
    const int d = gv(1);
    ASSERT_NE(d, s);
    EXPECT_EQ(memcmp(&sprites[d], &sprites[s], sizeof(sprite)), 0);
    // The copy goes in at the head of its lists, in front of the source: the head of status 7 is
    // d, and the sprite after d is s.
    EXPECT_EQ(headspritesect[1], d);
    EXPECT_EQ(headspritestat[7], d);
    EXPECT_EQ(nextspritestat[d], s);

    lines.clear();
    // 5000 is inside the sprite array but its slot is free, while -1 is outside the array. Both
    // are reported as nonexistent with the same text.
    EXPECT_FALSE(one(K_DUPSPRITE, {imm(5000)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, dupsprite: Tried to duplicate nonexistent sprite 5000"))
        << allLines();
    lines.clear();
    EXPECT_FALSE(one(K_DUPSPRITE, {imm(-1)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, dupsprite: Tried to duplicate nonexistent sprite -1"))
        << allLines();
}

// The duplicate goes to the tsprite table, not the sprite array. The current sprite number
// therefore reads -1, yet spritepal and cactor, run after it in the same event, still have a
// target: they change tsprites[0] and leave the source's pal at 3.
TEST_F(ScriptSpritesTest, TdupspriteLendsTheNewTspriteToTheCurrentSpriteKeywords) {
    const int s = addSprite(0);
    sprites[s].clipdist = 40;
    sprites[s].pal = 3;
    tspriteCount = 0;
    const uint64_t before = changeTotal();
    ScriptAsm a;
    a.label("e")
        .ins(K_TDUPSPRITE, {imm(s)})
        .ins(K_SETVARVAR, {var(1), CURRENT_SPRITE})
        .ins(K_SPRITEPAL, {imm(12)})
        .ins(K_CACTOR, {imm(700)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a, s)) << allLines();
    EXPECT_EQ(gv(1), -1);
    ASSERT_EQ(tspriteCount, 1);
    // The source has a clipdist of 40, but the tsprite must start with 0. Its owner field holds
    // the source's number instead of a copied value.
    EXPECT_EQ(tsprites[0].clipdist, 0);
    EXPECT_EQ(tsprites[0].owner, s);
    EXPECT_EQ(tsprites[0].pal, 12);
    EXPECT_EQ(tsprites[0].picnum, 700);
    EXPECT_EQ(sprites[s].pal, 3);
    // Writes to a tsprite count no sprite's change.
    EXPECT_EQ(changeTotal(), before);

    lines.clear();
    tspriteCount = MAXSPRITESONSCREEN;
    EXPECT_FALSE(one(K_TDUPSPRITE, {imm(s)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, tdupsprite: Maximum number of sprites reached.")) << allLines();
}

TEST_F(ScriptSpritesTest, DeletespriteOfAFreeSpriteChangesNothing) {
    const int s = addSprite(0);
    const int freeSprite = s + 1;
    // The status heads have one entry more than there are statuses. The entry at MAXSTATUS heads
    // the list of unused sprites, where the free slot sits, so the snapshot has to include it to
    // show that the slot was not linked in twice.
    std::vector<int16_t> heads(headspritestat, headspritestat + MAXSTATUS + 1);
    std::vector<int16_t> next(nextspritestat, nextspritestat + MAXSPRITES);
    const sprite record = sprites[freeSprite];
    // 55 is neither of the two possible answers, so the checks below show that the keyword wrote
    // the value: -1 for a slot already free, which is not an error, and 0 for a sprite really
    // deleted.
    scriptReturnValue = 55;
    ASSERT_TRUE(one(K_DELETESPRITE, {imm(freeSprite)})) << allLines();
    EXPECT_EQ(scriptReturnValue, -1);
    EXPECT_EQ(std::vector<int16_t>(headspritestat, headspritestat + MAXSTATUS + 1), heads);
    EXPECT_EQ(std::vector<int16_t>(nextspritestat, nextspritestat + MAXSPRITES), next);
    EXPECT_EQ(memcmp(&record, &sprites[freeSprite], sizeof record), 0);
    EXPECT_EQ(Numsprites, 1);

    ASSERT_TRUE(one(K_DELETESPRITE, {imm(s)}));
    EXPECT_EQ(scriptReturnValue, 0);
    EXPECT_EQ(Numsprites, 0);
    // An index outside the array is treated differently from a free slot: it stops the script with
    // an error instead of answering -1.
    EXPECT_FALSE(one(K_DELETESPRITE, {imm(MAXSPRITES)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, deletesprite: Invalid sprite index 16384!")) << allLines();
}

TEST_F(ScriptSpritesTest, GetspritelinktypeAsksEventTen) {
    // The keyword runs event 10 with its operand as the current sprite and stores what that event
    // leaves in scriptReturnValue. The outer event runs with sprite -1, so an answer of s + 100
    // can come only from the sprite that was passed on.
    const int s = addSprite(0);
    ScriptAsm a;
    a.label("e").ins(K_GETSPRITELINKTYPE, {imm(s), var(1)}).ins(K_ENDEVENT);
    // Event 10 answers the current sprite's number + 100 through scriptReturnValue.
    a.label("links")
        .ins(K_SETVARVAR, {var(20), CURRENT_SPRITE})
        .ins(K_ADDVAR, {var(20), 100})
        .ins(K_ENDEVENT);
    // Variable 20 becomes a reference to scriptReturnValue, so the handler's setvarvar and addvar
    // write straight into it. For sprite 0 the handler stores 0 and then adds 100, which makes the
    // answer 100.
    scriptGameVars[20] = {reinterpret_cast<intptr_t>(&scriptReturnValue), 0, "RETURN", SCRIPT_VAR_INT32_REF};
    setGv(1, -7);
    load(a).event(10, "links");
    scriptReturnValue = 9;
    Script_RunEvent(0, -1);
    EXPECT_EQ(gv(1), s + 100) << allLines();
    // Without a handler for event 10 the answer is 0.
    scriptEventOffset[10] = -1;
    Script_RunEvent(0, -1);
    EXPECT_EQ(gv(1), 0);
    // A sprite number past the array is refused before the event is asked.
    for (const int32_t bad : {MAXSPRITES, -1}) {
        lines.clear();
        // The marker -7 must outlast the refused call: the destination is written only once an
        // answer exists.
        setGv(1, -7);
        EXPECT_FALSE(one(K_GETSPRITELINKTYPE, {imm(bad), var(1)}));
        EXPECT_TRUE(
            logged("ctexec", "Line 1, getspritelinktype: Invalid sprite index " + std::to_string(bad) + "!"))
            << allLines();
        EXPECT_EQ(gv(1), -7);
    }
}

TEST_F(ScriptSpritesTest, StatusAndSectorMoves) {
    const int s = addSprite(0, 2);
    ASSERT_TRUE(one(K_CHANGESPRITESTAT, {imm(s), imm(9)})) << allLines();
    EXPECT_EQ(sprites[s].statnum, 9);
    // Checking the list head as well as the field shows that the sprite was relinked. Writing
    // statnum alone would leave it in the list of its old status.
    EXPECT_EQ(headspritestat[9], s);
    ASSERT_TRUE(one(K_CHANGESPRITESECT, {imm(s), imm(1)})) << allLines();
    EXPECT_EQ(sprites[s].sectnum, 1);
    EXPECT_EQ(headspritesect[1], s);
    // Status 0 and sector 0 are the first of their ranges.
    ASSERT_TRUE(one(K_CHANGESPRITESTAT, {imm(s), imm(0)})) << allLines();
    EXPECT_EQ(sprites[s].statnum, 0);
    ASSERT_TRUE(one(K_CHANGESPRITESECT, {imm(s), imm(0)})) << allLines();
    EXPECT_EQ(sprites[s].sectnum, 0);
    // The sprite is moved back to status 9 and sector 1 before the refusals. Several refused calls
    // pass 0, so a wrongly accepted move would show up in the last two checks.
    ASSERT_TRUE(one(K_CHANGESPRITESTAT, {imm(s), imm(9)})) << allLines();
    ASSERT_TRUE(one(K_CHANGESPRITESECT, {imm(s), imm(1)})) << allLines();
    struct Bad {
        int32_t keyword, sprite, value;
        const char* text;
    };
    // 1024 is the first status past the valid range and 2 the first sector past the map. The rows
    // with a bad sprite index use the valid value 0, so the message has to be about the sprite.
    const Bad bad[] = {
        {K_CHANGESPRITESTAT, s, 1024, "Line 1, changespritestat: Invalid statnum: 1024"},
        {K_CHANGESPRITESTAT, s, -1, "Line 1, changespritestat: Invalid statnum: -1"},
        {K_CHANGESPRITESECT, s, 2, "Line 1, changespritesect: Invalid sector: 2"},
        {K_CHANGESPRITESECT, -1, 0, "Line 1, changespritesect: Invalid sprite index -1!"},
        {K_CHANGESPRITESTAT, -1, 0, "Line 1, changespritestat: Invalid sprite index -1!"},
        {K_CHANGESPRITESTAT, MAXSPRITES, 0, "Line 1, changespritestat: Invalid sprite index 16384!"},
    };
    for (const Bad& b : bad) {
        lines.clear();
        EXPECT_FALSE(one(b.keyword, {imm(b.sprite), imm(b.value)}));
        EXPECT_TRUE(logged("ctexec", b.text)) << allLines();
    }
    EXPECT_EQ(sprites[s].statnum, 9);
    EXPECT_EQ(sprites[s].sectnum, 1);
}

TEST_F(ScriptSpritesTest, BsetspriteMovesTheSpriteIntoTheSectorOfItsNewPosition) {
    const int s = addSprite(0);
    // An x of 1500 lies beyond the shared edge at 1024, so the sprite must leave sector 0 for
    // sector 1 without the script naming a sector.
    ASSERT_TRUE(one(K_BSETSPRITE, {imm(s), imm(1500), imm(500), imm(-100)})) << allLines();
    EXPECT_EQ(sprites[s].x, 1500);
    EXPECT_EQ(sprites[s].y, 500);
    EXPECT_EQ(sprites[s].z, -100);
    EXPECT_EQ(sprites[s].sectnum, 1);
}

// A row with an error text must fail with exactly that text and leave the destination variable
// alone; its expected value is not compared. A row without one must store the expected value.
struct ListCase {
    int32_t keyword;
    int32_t index;
    int32_t expected; // -100: an error
    const char* error;
};

TEST_F(ScriptSpritesTest, SpriteListEntriesAndTheirChecks) {
    // Sprites are added at the head of their lists, so both the status list and the sector list
    // run from b to a. That order gives the expected neighbours: b is followed by a, and nothing
    // comes before b.
    const int a = addSprite(0, 3), b = addSprite(0, 3);
    // The head list accepts 1024, one past the last real status, because the list of free sprites
    // has its head there; 1025 is the first index refused. Its expected value is read while the
    // table is built and stays right because these keywords only read the lists.
    const ListCase cases[] = {
        {K_HEADSPRITESTAT, 3, b, nullptr},
        {K_HEADSPRITESTAT, 1024, headspritestat[MAXSTATUS], nullptr},
        {K_HEADSPRITESTAT, 4, -1, nullptr},
        {K_HEADSPRITESTAT, 0, -1, nullptr},
        {K_HEADSPRITESTAT, 1025, -100, "Line 1, headspritestat: invalid status list 1025"},
        {K_HEADSPRITESTAT, -1, -100, "Line 1, headspritestat: invalid status list -1"},
        {K_NEXTSPRITESTAT, b, a, nullptr},
        {K_PREVSPRITESTAT, a, b, nullptr},
        {K_PREVSPRITESTAT, b, -1, nullptr},
        {K_HEADSPRITESECT, 0, b, nullptr},
        {K_HEADSPRITESECT, 1, -1, nullptr},
        {K_HEADSPRITESECT, 2, -100, "Line 1, headspritesect: Invalid sector index 2!"},
        {K_NEXTSPRITESECT, b, a, nullptr},
        {K_PREVSPRITESECT, a, b, nullptr},
        {K_NEXTSPRITESECT, MAXSPRITES, -100, "Line 1, nextspritesect: Invalid sprite index 16384!"},
        {K_NEXTSPRITESTAT, -1, -100, "Line 1, nextspritestat: Invalid sprite index -1!"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "keyword " << c.keyword << " index " << c.index);
        lines.clear();
        setGv(1, 12345);
        const bool ok = one(c.keyword, {var(1), imm(c.index)});
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(logged("ctexec", c.error)) << allLines();
            EXPECT_EQ(gv(1), 12345);
        } else {
            EXPECT_TRUE(ok) << allLines();
            EXPECT_EQ(gv(1), c.expected);
        }
    }
}

TEST_F(ScriptSpritesTest, WallRelations) {
    struct Case {
        int32_t keyword;
        int32_t wall;
        int32_t expected;
    };
    const Case cases[] = {
        {K_LASTWALL, 0, 3}, // the first wall of a loop: the loop's last wall
        {K_LASTWALL, 5, 4},       {K_LASTWALL, 4, 7},      {K_SECTOROFWALL, 5, 1},
        {K_SECTOROFWALL, 3, 0},   {K_SECTOROFWALL, 8, -1}, // numwalls: -1 without an error
        {K_SECTOROFWALL, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyword << " " << c.wall);
        setGv(1, 12345);
        ScriptAsm a;
        // The two keywords take their operands in opposite order: lastwall has the wall first and
        // the destination second, sectorofwall the destination first.
        if (c.keyword == K_LASTWALL)
            a.label("e").ins(K_LASTWALL, {imm(c.wall), var(1)}).ins(K_ENDEVENT);
        else
            a.label("e").ins(K_SECTOROFWALL, {var(1), imm(c.wall)}).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(gv(1), c.expected);
    }
    // The same indices that sectorofwall answers with -1 are errors for lastwall.
    for (const int32_t bad : {-1, 8}) {
        lines.clear();
        EXPECT_FALSE(one(K_LASTWALL, {imm(bad), var(1)}));
        EXPECT_TRUE(logged("ctexec", "Line 1, lastwall: Invalid wall " + std::to_string(bad))) << allLines();
    }
}

TEST_F(ScriptSpritesTest, FixrepeatsScalesXrepeatByTheWallsLength) {
    struct Case {
        int32_t length, yrepeat, expected;
    };
    // xrepeat = yrepeat * length / 1024, bounded to 1..255.
    // 65536 has a squared length of exactly 2^32, the first beyond the 32-bit square root.
    const Case cases[] = {{1024, 8, 8}, {3000, 8, 23},  {100, 8, 1},   {524288, 200, 255},
                          {1024, 0, 1}, {65536, 1, 64}, {65535, 1, 63}};
    // The division cuts off the fraction before the bounds apply. 3000 * 8 / 1024 is 23.4, giving
    // 23; 100 * 8 / 1024 is 0.8, cut to 0 and raised to 1; 524288 * 200 / 1024 is 102400, lowered
    // to 255. A length of 65535 gives 63 where 65536 gives 64, so an error of one unit in the root
    // would show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        walls[1].x = walls[0].x + c.length; // wall 0 runs from (0, 0) to wall 1's point
        walls[1].y = walls[0].y;
        walls[0].yrepeat = uint8_t(c.yrepeat);
        // Cleared in every round, so that the 1 checked below comes from this run and not from the
        // one before.
        mapChanged = 0;
        ASSERT_TRUE(one(K_FIXREPEATS, {imm(0)})) << allLines();
        EXPECT_EQ(walls[0].xrepeat, c.expected);
        EXPECT_EQ(mapChanged, 1);
    }
    // The last wall of sector 0's loop leads back to wall 0.
    ASSERT_EQ(walls[3].point2, 0);
    // The cases above moved only wall 1's point, so wall 3 still has its grid length: 8 * 1024 /
    // 1024 is 8. The xrepeat of 0 set next makes sure that the 8 was written by the keyword.
    walls[3].yrepeat = 8;
    walls[3].xrepeat = 0;
    ASSERT_TRUE(one(K_FIXREPEATS, {imm(3)})) << allLines();
    EXPECT_EQ(walls[3].xrepeat, 8); // a 1024-unit wall
    // A diagonal wall longer than 2^16 in each direction (its squared length needs more than 32 bits).
    walls[0].x = -400000;
    walls[0].y = -300000;
    walls[1].x = 400000;
    walls[1].y = 300000;
    // The offsets are 800000 and 600000, which makes the length exactly 1000000 and its square
    // 10^12. With a yrepeat of 1 the unbounded result is simply the length divided by 1024.
    walls[0].yrepeat = 1;
    ASSERT_TRUE(one(K_FIXREPEATS, {imm(0)}));
    EXPECT_EQ(walls[0].xrepeat, 255); // 1000000 / 1024 = 976, bounded
    for (const int32_t bad : {-1, 8}) {
        lines.clear();
        EXPECT_FALSE(one(K_FIXREPEATS, {imm(bad)}));
        EXPECT_TRUE(logged("ctexec", "Line 1, fixrepeats: Invalid wall " + std::to_string(bad)))
            << allLines();
    }
}

TEST_F(ScriptSpritesTest, GetclosestcolStoresTheEnginesAnswer) {
    const int32_t colours[][3] = {{0, 0, 0}, {255, 255, 255}, {300, -20, 128}, {10, 200, 30}};
    for (const auto& c : colours) {
        setGv(1, -5);
        ASSERT_TRUE(one(K_GETCLOSESTCOL, {imm(c[0]), imm(c[1]), imm(c[2]), var(1)}));
        // The expected index is the engine's own answer to the same three numbers, so the test
        // does not depend on which palette is loaded. The row with 300 and -20 checks that
        // components outside 0 to 255 give the same answer as a direct call.
        EXPECT_EQ(gv(1), getclosestcol(c[0], c[1], c[2], 255, nullptr));
    }
}

// With a palette of a few pure colours, each component read from its own operand: red, green and blue
// find their own entries.
TEST_F(ScriptSpritesTest, GetclosestcolTellsRedFromGreenFromBlue) {
    // Entries 10, 20 and 30 are pure red, green and blue and the others stay black. If the keyword
    // swapped red and blue, the first case (250, 5, 10) would be looked up as (10, 5, 250) and
    // find entry 30 instead of 10. The dark colour (10, 20, 5) is nearest to black, and the first
    // of the equal black entries, 0, is expected.
    uint8_t palette[768] = {};
    const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 0, 255};
    memcpy(palette + 3 * 10, red, 3);
    memcpy(palette + 3 * 20, green, 3);
    memcpy(palette + 3 * 30, blue, 3);
    colormatch_initWeights(30, 59, 11);
    colormatch_initOffsets();
    colormatch_setPalette(palette);
    struct Case {
        int32_t r, g, b, expected;
    };
    const Case cases[] = {{250, 5, 10, 10}, {10, 240, 5, 20}, {5, 10, 230, 30}, {10, 20, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        setGv(1, -5);
        ASSERT_TRUE(one(K_GETCLOSESTCOL, {imm(c.r), imm(c.g), imm(c.b), var(1)})) << allLines();
        EXPECT_EQ(gv(1), c.expected);
    }
}

TEST_F(ScriptSpritesTest, SethighlightAndItsRefusals) {
    const int s = addSprite(0);
    // A sector highlight refuses wall and sprite highlights.
    selSectorCount = 0;
    EXPECT_FALSE(one(K_SETHIGHLIGHT, {imm(0), imm(2), imm(1)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, sethighlight: sector highlight active or pending, cannot highlight "
                                 "sprites/walls"))
        << allLines();
    // After updatehighlightsector on an empty set there is none.
    ASSERT_TRUE(one(K_UPDATEHIGHLIGHTSECTOR, {}));
    EXPECT_EQ(selSectorCount, -1);
    ASSERT_TRUE(one(K_SETHIGHLIGHT, {imm(0), imm(2), imm(1)})) << allLines();
    // The kind 0x4000 selects sprites, and the index may carry the same bit; it is removed before
    // the sprite is looked up. The combined list uses that bit too, which is how wall 2 and sprite
    // s can share one list.
    ASSERT_TRUE(one(K_SETHIGHLIGHT, {imm(0x4000), imm(0x4000 | s), imm(1)})) << allLines();
    EXPECT_TRUE(highlightBit(selWalls, 2));
    EXPECT_TRUE(highlightBit(selSprites, s));
    // The event's end rebuilt the list.
    EXPECT_EQ(selWallSpriteCount, 2);
    EXPECT_EQ(selWallSpriteList[0], 2);
    EXPECT_EQ(selWallSpriteList[1], 0x4000 | s);
    ASSERT_TRUE(one(K_SETHIGHLIGHT, {imm(0), imm(2), imm(0)}));
    EXPECT_FALSE(highlightBit(selWalls, 2));

    struct Bad {
        int32_t kind, index;
        const char* text;
    };
    // Sprite s + 1 is inside the array but free, and only existing sprites can be highlighted. For
    // walls, 8 is the first index past the map.
    const Bad bad[] = {
        {0x4000, s + 1, "Line 1, sethighlight: Invalid sprite index 1"},
        {0x4000, -1, "Line 1, sethighlight: Invalid sprite index -16385"}, // -1 without bit 14
        {0, 8, "Line 1, sethighlight: Invalid wall index 8"},
        {0, -1, "Line 1, sethighlight: Invalid wall index -1"},
    };
    for (const Bad& b : bad) {
        lines.clear();
        EXPECT_FALSE(one(K_SETHIGHLIGHT, {imm(b.kind), imm(b.index), imm(1)}));
        EXPECT_TRUE(logged("ctexec", b.text)) << allLines();
    }
    // A wall or sprite highlight refuses sector highlights.
    lines.clear();
    EXPECT_FALSE(one(K_SETHIGHLIGHTSECTOR, {imm(1), imm(1)}));
    EXPECT_TRUE(logged("ctexec",
                       "Line 1, sethighlightsector: sprite/wall highlight active or pending, cannot "
                       "highlight sectors"))
        << allLines();
    ASSERT_TRUE(one(K_UPDATEHIGHLIGHT, {}));
    // Sprite s is still highlighted at this point; only wall 2 was switched off. Rebuilding the
    // list would keep the count active, so the set has to be emptied before a sector highlight is
    // accepted.
    editor_clearHighlights();
    ASSERT_TRUE(one(K_SETHIGHLIGHTSECTOR, {imm(1), imm(1)})) << allLines();
    EXPECT_TRUE(highlightBit(selSectors, 1));
    EXPECT_EQ(selSectorCount, 1);
    lines.clear();
    editor_clearSectorHighlights();
    EXPECT_FALSE(one(K_SETHIGHLIGHTSECTOR, {imm(-1), imm(1)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, sethighlightsector: Invalid sector index -1!")) << allLines();
}

TEST_F(ScriptSpritesTest, IfhighlightedAndItsRangeChecks) {
    highlightSetBit(selSprites, 9, true);
    highlightSetBit(selWalls, 7, true);
    // The first operand is a plain word: 0 asks about sprites and 1 about walls. Only the range of
    // the index is checked, so the bit for sprite 9 can be read although no such sprite was added.
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(9)}), 1);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(7)}), 0);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {1, imm(7)}), 1);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {1, imm(6)}), 0);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(-1)}), -1);
    EXPECT_TRUE(logged("ctexec", "Line 1, ifhighlighted: Sprite index -1 out of range!"));
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {1, imm(8)}), -1);
    EXPECT_TRUE(logged("ctexec", "Line 1, ifhighlighted: Wall index 8 out of range!"));
}

TEST_F(ScriptSpritesTest, CurrentSpriteShortcuts) {
    const int s = addSprite(1);
    sprites[s].lotag = 11;
    sprites[s].hitag = -12;
    sectors[1].lotag = 21;
    sectors[1].hitag = 22;
    sectors[1].floorpicnum = 31;
    sectors[1].ceilingpicnum = 32;
    const uint32_t count = spriteChangeCount[s];
    setGv(4, 40000);
    // The getters have fixed destinations: lotags go to variable 7, hitags to 8 and textures to 9.
    // The sprite's tags and the floor texture are copied to variables 1, 2 and 3 before the sector
    // tags and the ceiling texture overwrite them.
    ScriptAsm a;
    a.label("e")
        .ins(K_SETI, {imm(s)})
        .ins(K_SIZEAT, {imm(300), imm(20)})
        .ins(K_CSTAT, {0x12345})
        .ins(K_CSTATOR, {imm(0x40)})
        .ins(K_CLIPDIST, {imm(64)})
        .ins(K_SPRITEPAL, {imm(7)})
        .ins(K_CACTOR, {var(4)})
        .ins(K_SPGETLOTAG)
        .ins(K_SPGETHITAG)
        .ins(K_SETVARVAR, {var(1), var(7)})
        .ins(K_SETVARVAR, {var(2), var(8)})
        .ins(K_SECTGETLOTAG)
        .ins(K_SECTGETHITAG)
        .ins(K_GETTEXTUREFLOOR)
        .ins(K_SETVARVAR, {var(3), var(9)})
        .ins(K_GETTEXTURECEILING)
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    // Values are cut to the width of their field: 300 & 255 is 44, and the cstat 0x12345 keeps its
    // low 16 bits, 0x2345. The tile number is bounded instead, so 40000 becomes the last tile.
    EXPECT_EQ(sprites[s].xrepeat, 300 & 255);
    EXPECT_EQ(sprites[s].yrepeat, 20);
    EXPECT_EQ(sprites[s].cstat, 0x2345 | 0x40);
    EXPECT_EQ(sprites[s].clipdist, 64);
    EXPECT_EQ(sprites[s].pal, 7);
    EXPECT_EQ(sprites[s].picnum, MAXTILES - 1);
    EXPECT_EQ(gv(1), 11);
    EXPECT_EQ(gv(2), -12);
    EXPECT_EQ(gv(7), 21);
    EXPECT_EQ(gv(8), 22);
    EXPECT_EQ(gv(3), 31);
    EXPECT_EQ(gv(9), 32);
    // One change is counted per writing keyword, not per field: sizeat, cstat, cstator, clipdist,
    // spritepal and cactor make six, although sizeat sets two fields. The getters add nothing.
    EXPECT_EQ(spriteChangeCount[s], count + 6);
    EXPECT_EQ(mapChanged, 1);
    ASSERT_TRUE(one(K_CACTOR, {imm(-5)}, s));
    EXPECT_EQ(sprites[s].picnum, 0);

    // The sprite's sector is checked before it is read.
    for (const int16_t sector : {int16_t(-1), int16_t(2), int16_t(MAXSECTORS)}) {
        // The bad sector number is written straight into the record, bypassing the lists, because
        // changespritesect would refuse it. 2 is the first sector past this map and MAXSECTORS the
        // first past the array.
        sprites[s].sectnum = sector;
        for (const int32_t keyword : {K_SECTGETLOTAG, K_SECTGETHITAG, K_GETTEXTUREFLOOR, K_GETTEXTURECEILING,
                                      K_IFONWATER, K_IFINWATER, K_IFOUTSIDE, K_IFAWAYFROMWALL, K_IFCANSEE}) {
            lines.clear();
            setGv(7, 1234), setGv(8, 1234), setGv(9, 1234);
            // The zeros fill the branch word that the if keywords take. The keyword must stop the
            // event with an error, so what follows them is never reached.
            EXPECT_FALSE(one(keyword, {0, 0}, s)) << keyword;
            EXPECT_EQ(errorCount(), 1);
            EXPECT_EQ(gv(7) + gv(8) + gv(9), 3 * 1234);
        }
    }
    lines.clear();
    EXPECT_FALSE(one(K_SETI, {imm(MAXSPRITES)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, seti: Invalid sprite index 16384!")) << allLines();
}

TEST_F(ScriptSpritesTest, WithoutACurrentSpriteTheAimedSpriteServesAtTopLevelOnly) {
    const int s = addSprite(0);
    sprites[s].lotag = 606;
    aimKind = 3;
    aimIndex = int16_t(s);
    // In an event with no current sprite the keyword fails.
    EXPECT_FALSE(one(K_SPGETLOTAG, {}));
    EXPECT_TRUE(logged("ctexec", "Line 1, spgetlotag: Current sprite invalid!")) << allLines();
    lines.clear();
    setGv(1, 12345);
    EXPECT_FALSE(one(K_FINDNEARSPRITE, {1, 100, var(1)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, findnearsprite: Current sprite index invalid!")) << allLines();
    EXPECT_EQ(gv(1), 12345); // no search from any sprite

    // At top level the aimed sprite becomes current.
    ScriptAsm a;
    a.label("e").ins(K_SPGETLOTAG).ins(K_SETVARVAR, {var(1), CURRENT_SPRITE}).ins(K_ENDEVENT);
    load(a, 0, "");
    // Calling Script_Execute directly with a hand-made VM state, instead of running an event, is
    // what makes this top level. The first field is the current sprite, and -1 leaves it open for
    // the aimed sprite to fill.
    scriptVm = {-1, 0, nullptr, 0, 0};
    scriptPc = a.at("e");
    Script_Execute(0);
    EXPECT_EQ(scriptVm.flags, 0u) << allLines();
    EXPECT_EQ(gv(7), 606);
    // The fallback lasts beyond the keyword that needed it: the following instruction already
    // reads the aimed sprite's number from CURRENT_SPRITE.
    EXPECT_EQ(gv(1), s);
    // Not while the view aims at something else.
    aimKind = 1;
    // The state has to be built anew because the run above left s as the current sprite, and with
    // that in place the aim would not be consulted.
    scriptVm = {-1, 0, nullptr, 0, 0};
    scriptPc = a.at("e");
    Script_Execute(0);
    EXPECT_NE(scriptVm.flags & SCRIPT_VMFLAG_ERROR, 0u);

    // An aimed index just past the sprite array names no sprite, for the record and the index alike.
    aimKind = 3;
    aimIndex = int16_t(MAXSPRITES);
    struct Case {
        int32_t keyword;
        std::initializer_list<int32_t> operands;
        const char* message;
    };
    const Case cases[] = {
        {K_SPGETLOTAG, {}, "Line 1, spgetlotag: Current sprite invalid!"},
        {K_FINDNEARSPRITE, {1, 100, var(1)}, "Line 1, findnearsprite: Current sprite index invalid!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        lines.clear();
        ScriptAsm top;
        top.label("e").ins(c.keyword, c.operands).ins(K_ENDEVENT);
        load(top, 0, "");
        scriptVm = {-1, 0, nullptr, 0, 0};
        scriptPc = top.at("e");
        Script_Execute(0);
        EXPECT_NE(scriptVm.flags & SCRIPT_VMFLAG_ERROR, 0u);
        EXPECT_TRUE(logged("ctexec", c.message)) << allLines();
        // A failed fallback must not leave 16384 behind as the current sprite, where a later
        // instruction could use it as an index.
        EXPECT_EQ(scriptVm.currentSprite, -1);
    }
}

TEST_F(ScriptSpritesTest, SpriteConditions) {
    const int s = addSprite(0);
    sprite& sp = sprites[s];
    sp.x = 300;
    sp.y = 400;
    sp.z = 1600;
    sp.pal = 4;
    sp.picnum = 77;
    sp.ang = 10;
    editorPos = {0, 0, 0};
    editorAngle = 2000;
    // Camera distance of (300, 400, 1600 >> 4 = 100): t = 300 + 100, b = 400: 50 + 100 + 400 - 25 = 525.
    struct Case {
        int32_t keyword, value;
        int expected;
    };
    // The pairs sit on either side of each limit. The distance tests are strict: at exactly 525
    // neither ifpdistl nor ifpdistg is true. The angle test includes its limit, so a turn of 58
    // passes with 58 and fails with 57.
    const Case cases[] = {
        {K_IFPDISTL, 526, 1},
        {K_IFPDISTL, 525, 0},
        {K_IFPDISTG, 524, 1},
        {K_IFPDISTG, 525, 0},
        {K_IFSPRITEPAL, 4, 1},
        {K_IFSPRITEPAL, 5, 0},
        {K_IFACTOR, 77, 1},
        {K_IFACTOR, 78, 0},
        // The turn from 2000 to 10 is 58.
        {K_IFANGDIFFL, 58, 1},
        {K_IFANGDIFFL, 57, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyword << " " << c.value);
        EXPECT_EQ(condition(c.keyword, {imm(c.value)}, s), c.expected) << allLines();
    }
    sp.ang = 1990; // a turn of -10
    // The size of the turn counts, not its direction. A signed comparison would let -10 pass with
    // the limit 9 as well.
    EXPECT_EQ(condition(K_IFANGDIFFL, {imm(10)}, s), 1);
    EXPECT_EQ(condition(K_IFANGDIFFL, {imm(9)}, s), 0);

    // Offsets beyond 32 bits. x: 2200000000 - 2200000000 / 16 = 2062500000. z: (-4294967294 >> 4) is
    // -268435456, so 268435456 - 16777216 = 251658240.
    sp.x = 1100000000, sp.y = 0, sp.z = 0;
    editorPos = {-1100000000, 0, 0};
    // Variable 30 holds the distance itself and 31 one more. As ifpdistl is strict, a no for the
    // first and a yes for the second fix the distance to the exact unit.
    setGv(30, 2062500000);
    setGv(31, 2062500001);
    EXPECT_EQ(condition(K_IFPDISTL, {var(30)}, s), 0);
    EXPECT_EQ(condition(K_IFPDISTL, {var(31)}, s), 1);
    // The same offset of 2200000000 now lies along y. The approximation works on the longest axis,
    // whichever it is, so the limits in variables 30 and 31 still apply.
    sp.x = 0, sp.y = 1100000000;
    editorPos = {0, -1100000000, 0};
    EXPECT_EQ(condition(K_IFPDISTL, {var(30)}, s), 0);
    EXPECT_EQ(condition(K_IFPDISTL, {var(31)}, s), 1);
    sp.y = 0, sp.z = 2147483647;
    editorPos = {0, 0, -2147483647};
    setGv(30, 251658240);
    setGv(31, 251658241);
    EXPECT_EQ(condition(K_IFPDISTL, {var(30)}, s), 0);
    EXPECT_EQ(condition(K_IFPDISTL, {var(31)}, s), 1);
}

// An event run for sprite number 16384, one past the table, has no current sprite record or index.
TEST_F(ScriptSpritesTest, AnEventForSpriteNumberMaxspritesHasNoCurrentSprite) {
    addSprite(0);
    EXPECT_FALSE(one(K_SPGETLOTAG, {}, MAXSPRITES));
    EXPECT_TRUE(logged("ctexec", "Line 1, spgetlotag: Current sprite invalid!")) << allLines();
    lines.clear();
    EXPECT_FALSE(one(K_FINDNEARSPRITE, {1, 100, var(1)}, MAXSPRITES));
    EXPECT_TRUE(logged("ctexec", "Line 1, findnearsprite: Current sprite index invalid!")) << allLines();
}

TEST_F(ScriptSpritesTest, SectorConditions) {
    const int s = addSprite(0);
    sprite& sp = sprites[s];
    sp.x = 512;
    sp.y = 512;
    sectors[0].floorz = 8192;
    // The sprite counts as on the water up to 8191 units above the floor of a sector with lotag 1;
    // at 8192 it no longer does.
    sp.z = 8192 - 8191;
    sectors[0].lotag = 1;
    EXPECT_EQ(condition(K_IFONWATER, {}, s), 1);
    sp.z = 8192 - 8192;
    EXPECT_EQ(condition(K_IFONWATER, {}, s), 0);
    // Heights at the two ends of the range are 2^32 - 101 apart, not 101.
    sp.z = 2147483547;
    sectors[0].floorz = -2147483647 - 1;
    // The difference of -4294967195 would wrap to 101 in 32 bits, which is within reach of the
    // floor and would give a false yes.
    EXPECT_EQ(condition(K_IFONWATER, {}, s), 0);
    sectors[0].floorz = 8192;
    sp.z = 0;
    EXPECT_EQ(condition(K_IFINWATER, {}, s), 0);
    sectors[0].lotag = 2;
    EXPECT_EQ(condition(K_IFINWATER, {}, s), 1);
    // Near the floor of a sector whose lotag is 2 the sprite is in the water, not on it.
    sp.z = 8000;
    EXPECT_EQ(condition(K_IFONWATER, {}, s), 0);
    sp.z = 0;
    EXPECT_EQ(condition(K_IFOUTSIDE, {}, s), 0);
    sectors[0].ceilingstat = 1;
    EXPECT_EQ(condition(K_IFOUTSIDE, {}, s), 1);
    // 108 units in every diagonal direction stay in sector 0 from its middle, not from near its edge.
    EXPECT_EQ(condition(K_IFAWAYFROMWALL, {}, s), 1);
    // From x 1000 the point 108 units east is at 1108, beyond the edge at 1024. It lies in sector
    // 1, which counts as leaving the sprite's sector even though the opening can be passed.
    sp.x = 1000;
    EXPECT_EQ(condition(K_IFAWAYFROMWALL, {}, s), 0);
    // Line of sight to the camera through the opening between the two sectors.
    sp.x = 512;
    sp.z = 0;
    editorPos = {1536, 512, 0};
    editorSector = 1;
    EXPECT_EQ(condition(K_IFCANSEE, {}, s), 1);
    // At the sprite's own point the camera's sector decides: seen from sector 0, not from sector 1 (a
    // room stacked over this one would share the point).
    editorPos = {512, 512, 0};
    editorSector = 0;
    EXPECT_EQ(condition(K_IFCANSEE, {}, s), 1);
    editorSector = 1;
    EXPECT_EQ(condition(K_IFCANSEE, {}, s), 0);
    editorPos = {1536, 512, 0};
    walls[1].cstat = 32; // the opening now blocks
    // The opening is two walls back to back, wall 1 seen from sector 0 and wall 7 seen from sector
    // 1, so both sides get the flag.
    walls[7].cstat = 32;
    EXPECT_EQ(condition(K_IFCANSEE, {}, s), 0);

    // The operands are x, y and sector, and no current sprite is needed. The point (1100, 100)
    // lies past x 1024, so it is outside sector 0; sector 2 does not exist and gives an error
    // rather than a no.
    EXPECT_EQ(condition(K_IFINSIDE, {imm(100), imm(100), imm(0)}), 1);
    EXPECT_EQ(condition(K_IFINSIDE, {imm(1100), imm(100), imm(0)}), 0);
    EXPECT_EQ(condition(K_IFINSIDE, {imm(100), imm(100), imm(2)}), -1);
    EXPECT_TRUE(logged("ctexec", "Line 1, ifinside: Sector index 2 out of range!")) << allLines();
}

// ifawayfromwall looks 108 units out on both diagonals: a sprite 109 units from a wall is away from it,
// one 104 units from it is not, whichever wall it is (the opening to sector 1, or an outer wall with no
// sector behind it). The two sectors lie at the far corner of the map's range.
TEST_F(ScriptSpritesTest, AwayFromWallLooks108UnitsOut) {
    // The counts go back to 0 so that the new grid takes sector numbers 0 and 1 in place of the
    // one from SetUp.
    numsectors = 0;
    numwalls = 0;
    constexpr int32_t X0 = -524288, X1 = X0 + 1024, Y0 = 524288 - 1024, Y1 = 524288;
    constexpr int32_t CX = X0 + 512, CY = Y0 + 512;
    testmap_grid(2, 1, 1024, X0, Y0); // sector 1 lies east of sector 0
    spriteListsReset();
    const int s = addSprite(0);
    struct Case {
        int32_t x, y;
        int away;
    };
    // At 109 units the probe point ends 1 unit inside the wall, at 104 units 4 units beyond it.
    // The other coordinate is the middle of the sector, so only the wall under test can be
    // crossed.
    const Case cases[] = {
        {X1 - 109, CY, 1}, {X1 - 104, CY, 0}, // the opening to sector 1
        {X0 + 109, CY, 1}, {X0 + 104, CY, 0}, // outer walls
        {CX, Y0 + 109, 1}, {CX, Y0 + 104, 0}, {CX, Y1 - 109, 1}, {CX, Y1 - 104, 0},
    };
    for (const Case& c : cases) {
        sprites[s].x = c.x;
        sprites[s].y = c.y;
        EXPECT_EQ(condition(K_IFAWAYFROMWALL, {}, s), c.away) << c.x << "," << c.y;
    }
}

// ifawayfromwall looks out along both diagonals: in a right triangle whose long side runs along one
// diagonal, only the point out along the other one leaves the room.
TEST_F(ScriptSpritesTest, AwayFromWallLooksAlongBothDiagonals) {
    struct Case {
        std::vector<TestPoint> corners;
        int32_t x, y;
        int away;
    };
    const Case cases[] = {
        // Inside where y < x: (x - 108, y + 108) is the point that crosses the long side.
        {{{0, 0}, {2048, 0}, {2048, 2048}}, 1000, 950, 0},
        {{{0, 0}, {2048, 0}, {2048, 2048}}, 1000, 700, 1},
        // Inside where y > x: (x + 108, y - 108) crosses it.
        {{{0, 0}, {2048, 2048}, {0, 2048}}, 950, 1000, 0},
        {{{0, 0}, {2048, 2048}, {0, 2048}}, 700, 1000, 1},
    };
    // In the first case the point (1000 - 108, 950 + 108) is (892, 1058), where y exceeds x, so it
    // is outside. With y at 700 it is (892, 808) and still inside. The two mirrored cases cross
    // the long side with (1058, 892) and stay inside with (808, 892).
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The old map goes first, so that the triangle becomes sector 0, and the sprite lists are
        // reset before addSprite links a new sprite into it.
        mapdata_clear();
        testmap_addSector({c.corners});
        spriteListsReset();
        const int s = addSprite(0);
        sprites[s].x = c.x;
        sprites[s].y = c.y;
        EXPECT_EQ(condition(K_IFAWAYFROMWALL, {}, s), c.away) << allLines();
    }
}

// Any switch value but 0 turns a highlight on, 0 turns it off; ifhighlighted asks about sprites for kind
// 0 only, about walls for every other kind.
TEST_F(ScriptSpritesTest, AnyNonZeroSwitchTurnsAHighlightOn) {
    const int s = addSprite(0);
    // Wall 5 and sprite s need different numbers: the checks below look up each number in the
    // other set too, and equal numbers could not show which set was written.
    ASSERT_NE(s, 5);
    ASSERT_TRUE(one(K_SETHIGHLIGHT, {imm(0), imm(5), imm(2)})) << allLines();
    ASSERT_TRUE(one(K_SETHIGHLIGHT, {imm(0x4000), imm(s), imm(-1)})) << allLines();
    EXPECT_TRUE(highlightBit(selWalls, 5));
    EXPECT_TRUE(highlightBit(selSprites, s));
    EXPECT_FALSE(highlightBit(selWalls, s));
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {2, imm(5)}), 1);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0x4000, imm(5)}), 1);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {2, imm(s)}), 0);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(s)}), 1);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(5)}), 0);

    editor_clearHighlights();
    ASSERT_TRUE(one(K_SETHIGHLIGHTSECTOR, {imm(1), imm(3)})) << allLines();
    EXPECT_TRUE(highlightBit(selSectors, 1));
    EXPECT_EQ(selSectorCount, 1);
    ASSERT_TRUE(one(K_SETHIGHLIGHTSECTOR, {imm(1), imm(0)})) << allLines();
    EXPECT_FALSE(highlightBit(selSectors, 1));
    // Switching off the last sector takes the count to -1, not 0, so an emptied set no longer
    // blocks wall and sprite highlights.
    EXPECT_EQ(selSectorCount, -1);
}

// An operand naming an array that does not exist cannot be read: the keyword reports that one error and
// acts on nothing, whatever the other operands would have let it do.
TEST_F(ScriptSpritesTest, AnOperandThatCannotBeReadStopsTheKeywordBeforeItActs) {
    const int s = addSprite(0);
    sprites[s].xrepeat = 10;
    sprites[s].pal = 2;
    // Element 0 of array 200, an array no script has defined here, so reading the operand fails at
    // run time.
    const int32_t bad = elem(200, 0);
    struct Case {
        int32_t keyword;
        std::vector<int32_t> operands;
    };
    // In many rows the bad operand follows valid ones, as in bsetsprite with a good sprite and an
    // unreadable x. A keyword that acted on the first operands before reading the rest would
    // change the world and fail the comparison.
    const Case cases[] = {
        {K_INSERTSPRITE, {bad}},
        {K_DUPSPRITE, {bad}},
        {K_TDUPSPRITE, {bad}},
        {K_DELETESPRITE, {bad}},
        {K_GETSPRITELINKTYPE, {bad, var(1)}},
        {K_BSETSPRITE, {imm(s), bad, imm(1500), imm(0)}},
        {K_CHANGESPRITESTAT, {imm(s), bad}},
        {K_CHANGESPRITESECT, {imm(s), bad}},
        {K_HEADSPRITESTAT, {var(1), bad}},
        {K_HEADSPRITESECT, {var(1), bad}},
        {K_NEXTSPRITESTAT, {var(1), bad}},
        {K_LASTWALL, {bad, var(1)}},
        {K_SETFIRSTWALL, {imm(1), bad}},
        {K_SECTOROFWALL, {var(1), bad}},
        {K_FIXREPEATS, {bad}},
        {K_GETCLOSESTCOL, {imm(1), imm(2), bad, var(1)}},
        {K_SETHIGHLIGHT, {imm(0), bad, imm(1)}},
        {K_SETHIGHLIGHTSECTOR, {bad, imm(1)}},
        {K_SETI, {bad}},
        {K_SIZEAT, {bad, imm(3)}},
        {K_CSTATOR, {bad}},
        {K_CLIPDIST, {bad}},
        {K_SPRITEPAL, {bad}},
        {K_CACTOR, {bad}},
        {K_IFHIGHLIGHTED, {0, bad, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(scriptKeywordNames[c.keyword]);
        setGv(1, 12345);
        scriptReturnValue = 55;
        const std::string before = worldState();
        lines.clear();
        ScriptAsm a;
        a.label("e").op(c.keyword).words(c.operands);
        a.ins(K_ENDEVENT);
        EXPECT_FALSE(run(a, s));
        // Exactly one error: a keyword that carried on with a made-up value could add a second
        // message, such as one about an invalid index.
        EXPECT_EQ(errorCount(), 1) << allLines();
        EXPECT_TRUE(worldState() == before);
    }
}

TEST_F(ScriptSpritesTest, DupspriteIntoTheFirstSlot) {
    const int first = addSprite(0), second = addSprite(1, 4);
    ASSERT_EQ(first, 0);
    sprites[second].lotag = 77;
    // With every other slot in use, slot 0 is the one free slot once its sprite is deleted.
    while (insertsprite(0, 0) >= 0) {
    }
    deletesprite(first);
    ScriptAsm a;
    a.label("e").ins(K_DUPSPRITE, {imm(second)}).ins(K_SETVARVAR, {var(1), CURRENT_SPRITE}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    // Slot 0 is a valid result and must not be taken for a failed insertion. Deleting the first
    // sprite after filling the map forces the copy into exactly that slot.
    EXPECT_EQ(gv(1), 0);
    EXPECT_EQ(sprites[0].lotag, 77);
    EXPECT_EQ(sprites[0].statnum, 4);
    EXPECT_EQ(headspritesect[1], 0);
}

TEST_F(ScriptSpritesTest, TdupspriteLimitsAndItsSource) {
    const int s = addSprite(0);
    // The cvar's limit, below the tsprite table's size.
    r_maxspritesonscreen = 3;
    // One tsprite fits between the count of 2 and the limit of 3; the next call finds the count at
    // the limit and must leave it there.
    tspriteCount = 2;
    EXPECT_TRUE(one(K_TDUPSPRITE, {imm(s)})) << allLines();
    EXPECT_EQ(tspriteCount, 3);
    lines.clear();
    EXPECT_FALSE(one(K_TDUPSPRITE, {imm(s)}));
    EXPECT_TRUE(logged("ctexec", "Line 1, tdupsprite: Maximum number of sprites reached.")) << allLines();
    EXPECT_EQ(tspriteCount, 3);
    r_maxspritesonscreen = 4096;
    tspriteCount = 0;
    // With the limit raised and the count back at 0, only the source can be the reason to refuse.
    // s + 1 is a free slot inside the array; the other two lie just outside it.
    for (const int32_t gone : {s + 1, -1, MAXSPRITES}) {
        lines.clear();
        EXPECT_FALSE(one(K_TDUPSPRITE, {imm(gone)}));
        EXPECT_TRUE(logged("ctexec", "Line 1, tdupsprite: Tried to duplicate nonexistent sprite " +
                                         std::to_string(gone)))
            << allLines();
        EXPECT_EQ(tspriteCount, 0);
    }
}

TEST_F(ScriptSpritesTest, BsetspriteAndSetfirstwallCheckTheirIndices) {
    const int s = addSprite(0);
    sprites[s].x = 100;
    for (const int32_t bad : {-1, MAXSPRITES}) {
        lines.clear();
        EXPECT_FALSE(one(K_BSETSPRITE, {imm(bad), imm(1500), imm(500), imm(0)}));
        EXPECT_TRUE(logged("ctexec", "Line 1, bsetsprite: Invalid sprite index " + std::to_string(bad) + "!"))
            << allLines();
    }
    EXPECT_EQ(sprites[s].x, 100);

    // Wall 6 becomes the first wall of sector 1: its point now starts the sector's wall range.
    const int32_t x6 = walls[6].x, y6 = walls[6].y;
    ASSERT_TRUE(one(K_SETFIRSTWALL, {imm(1), imm(6)})) << allLines();
    EXPECT_EQ(walls[sectors[1].wallptr].x, x6);
    EXPECT_EQ(walls[sectors[1].wallptr].y, y6);
    // Taken after the successful call, so the comparison covers only the refused ones. Wall 6 is a
    // valid operand there, which leaves the sector index as the only fault.
    const std::string before = worldState();
    for (const int32_t bad : {-1, 2}) {
        lines.clear();
        EXPECT_FALSE(one(K_SETFIRSTWALL, {imm(bad), imm(6)}));
        EXPECT_TRUE(
            logged("ctexec", "Line 1, setfirstwall: Invalid sector index " + std::to_string(bad) + "!"))
            << allLines();
    }
    EXPECT_TRUE(worldState() == before);
}

TEST_F(ScriptSpritesTest, AnEmptyPendingWallHighlightStillRefusesSectors) {
    // A count of 0 is a highlight in the making: sectors may not be highlighted meanwhile.
    selWallSpriteCount = 0;
    EXPECT_FALSE(one(K_SETHIGHLIGHTSECTOR, {imm(1), imm(1)}));
    EXPECT_TRUE(logged("ctexec",
                       "Line 1, sethighlightsector: sprite/wall highlight active or pending, cannot "
                       "highlight sectors"))
        << allLines();
    // The check comes before the bit is written, so a refused call leaves no half-made sector
    // highlight behind.
    EXPECT_FALSE(highlightBit(selSectors, 1));
}

TEST_F(ScriptSpritesTest, EdgesOfTheShortcutAndHighlightChecks) {
    const int s = addSprite(0);
    // The last tile is the bound of cactor: one past it is cut back to it.
    for (const int32_t tile : {MAXTILES, MAXTILES - 1}) {
        ASSERT_TRUE(one(K_CACTOR, {imm(tile)}, s));
        EXPECT_EQ(sprites[s].picnum, MAXTILES - 1);
    }
    // Sector 0 is the sprite's sector like any other.
    sectors[0].lotag = 33;
    sectors[0].floorpicnum = 44;
    ASSERT_TRUE(one(K_SECTGETLOTAG, {}, s)) << allLines();
    EXPECT_EQ(gv(7), 33);
    ASSERT_TRUE(one(K_GETTEXTUREFLOOR, {}, s)) << allLines();
    EXPECT_EQ(gv(9), 44);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(MAXSPRITES)}), -1);
    EXPECT_TRUE(logged("ctexec", "Line 1, ifhighlighted: Sprite index 16384 out of range!")) << allLines();
    // 16383 is the last valid index and 16384 the first refused. Sprite 0 is then asked about with
    // its bit clear and with it set, so both ends of the bit set are read from their own bit.
    highlightSetBit(selSprites, MAXSPRITES - 1, true);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(MAXSPRITES - 1)}), 1);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(0)}), 0);
    highlightSetBit(selSprites, 0, true);
    EXPECT_EQ(condition(K_IFHIGHLIGHTED, {0, imm(0)}), 1);
}

} // namespace
