#include "editor/services/corruptcheck.h"

#include "app/install.h"
#include "engine/console/osd.h"
#include "engine/core/testreset.h"
#include "editor/services/settings.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

class CorruptCheckTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        pathsearchmode = 1;
        log.attach();
    }

    // Writes the map and loads it as the editor would.
    void load(const GenMap& map) {
        const std::string path = tempDir() + "/test.map";
        ASSERT_EQ(genmap_writeFile(path, map), 0);
        int32_t position[3];
        int16_t angle, sector;
        ASSERT_GE(engineReadMap(path.c_str(), MAPREAD_SKIP_EXTRAS, position, &angle, &sector), 0);
    }

    // The subjects of the errors listed by the last check.
    std::vector<int32_t> subjects() const { return {corruptErrors, corruptErrors + corruptErrorCount}; }

    // The console lines of the check (colour codes removed), in order.
    std::vector<std::string> printed() const {
        std::vector<std::string> lines;
        for (const auto& [verbosity, line] : log.entries())
            if (verbosity == LOG_INFO) lines.push_back(line);
        return lines;
    }

    LogCapture log{LOG_INFO};
};

// A sector of n walls between two points, back and forth (n = 2), appended to the map in memory.
int addTwoWallSector(int32_t x, int32_t y) {
    return testmap_addSector({{{x, y}, {x + 256, y}}});
}

TEST_F(CorruptCheckTest, AMapWithNoSectorsAndNoWallsIsSound) {
    EXPECT_EQ(editor_checkCorruption(0, 0), 0);
    EXPECT_EQ(corruptErrorCount, 0);
    EXPECT_EQ(corruptLevel, 0);
    EXPECT_TRUE(printed().empty());
}

TEST_F(CorruptCheckTest, SectorsWithoutWallsAndWallsWithoutSectorsEndTheCheck) {
    numsectors = 1;
    EXPECT_EQ(editor_checkCorruption(4, 0), 5);
    EXPECT_EQ(printed(), std::vector<std::string>{"#1: PANIC!!!  Have sectors but no walls!"});
    EXPECT_EQ(subjects(), std::vector<int32_t>{CORRUPT_SUBJECT_MAP});
    numsectors = 0;
    numwalls = 3;
    log.clear();
    EXPECT_EQ(editor_checkCorruption(4, 0), 5);
    EXPECT_EQ(printed(), std::vector<std::string>{"#1: PANIC!!!  Have walls but no sectors!"});
}

TEST_F(CorruptCheckTest, PanicLinesShowTheirFirstWordInPaletteTenOnTheConsole) {
    osd_init();
    numsectors = 1;
    EXPECT_EQ(editor_checkCorruption(4, 0), 5);
    osd_flushText(0);
    // The newest line is empty (the message ends with a newline); the one before is the message.
    const std::string line(osd->text + osd->columns, size_t(osd->columns));
    const std::string shown = "#1: PANIC!!!  Have sectors but no walls!";
    ASSERT_EQ(line.substr(0, shown.size()), shown);
    const auto format = [&](size_t column) { return int(uint8_t(osd->format[osd->columns + column])); };
    for (size_t column = 0; column < 4; column++)
        EXPECT_EQ(format(column), 0) << column; // "#1: "
    for (size_t column = 4; column < 12; column++)
        EXPECT_EQ(format(column), 10) << column; // "PANIC!!!"
    for (size_t column = 12; column < shown.size(); column++)
        EXPECT_EQ(format(column), 0) << column; // back to the text palette after "^O"
}

TEST_F(CorruptCheckTest, LimitsExceededEndTheCheckWithoutAClosingLine) {
    numsectors = MAXSECTORS + 1;
    numwalls = MAXWALLS + 1;
    EXPECT_EQ(editor_checkCorruption(4, 0), 5);
    EXPECT_EQ(printed(), (std::vector<std::string>{"#1: PANIC!!! SECTOR LIMIT EXCEEDED (MAXSECTORS=4096)!!!",
                                                   "#2: PANIC!!! WALL LIMIT EXCEEDED (MAXWALLS=16384)!!!"}));
    EXPECT_EQ(corruptLevel, 5);
}

TEST_F(CorruptCheckTest, ASectorOfTwoWallsIsLevelThreeAndSilentAtThresholdFour) {
    addTwoWallSector(0, 0);
    EXPECT_EQ(editor_checkCorruption(4, 0), 3);
    EXPECT_EQ(subjects(), std::vector<int32_t>{CORRUPT_SUBJECT_SECTOR + 0});
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(editor_checkCorruption(0, 0), 3);
    EXPECT_EQ(printed(), (std::vector<std::string>{"#1: SECTOR[0].WALLNUM=2, expected at least 3",
                                                   "-- corruption level: 3"}));
}

TEST_F(CorruptCheckTest, ANextWallBeyondTheWallArrayIsTheOnlyError) {
    testmap_grid(2, 2, 1024);
    walls[1].nextwall = MAXWALLS;
    EXPECT_EQ(editor_checkCorruption(4, 0), 5);
    EXPECT_EQ(subjects(), std::vector<int32_t>{CORRUPT_SUBJECT_WALL + 1});
    EXPECT_EQ(printed(),
              (std::vector<std::string>{"#1: WALL[1].NEXTWALL=16384 INVALID!!!",
                                        "    will make wall 1 white on tryfix", "-- corruption level: 5"}));
}

TEST_F(CorruptCheckTest, ASpriteWithTileMinusOneGetsTileZeroAndKeepsTheLevel) {
    testmap_grid(1, 1, 1024);
    const int s = insertsprite(0, 0);
    sprites[s].x = sprites[s].y = 512;
    sprites[s].picnum = -1;
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
    EXPECT_EQ(sprites[s].picnum, 0);
    EXPECT_EQ(subjects(), std::vector<int32_t>{CORRUPT_SUBJECT_SPRITE + s});
    EXPECT_TRUE(printed().empty());
    sprites[s].picnum = -1;
    EXPECT_EQ(editor_checkCorruption(0, 0), 0);
    EXPECT_EQ(printed(), std::vector<std::string>{"#1: SPRITE[0].PICNUM=-1 out of range, resetting to 0"});
}

TEST_F(CorruptCheckTest, AFirstWallEqualToTheWallCountIsCaughtByTheRangeEndTest) {
    testmap_grid(2, 1, 1024);
    sectors[1].wallptr = numwalls;
    EXPECT_EQ(editor_checkCorruption(0, 0), 5);
    EXPECT_TRUE(log.contains("SECTOR[1]: wallptr+wallnum=11 out of range: numwalls=8"));
    EXPECT_FALSE(log.contains("out of range (numwalls="));
}

TEST_F(CorruptCheckTest, OneSlopeErrorPerCheckAndOnlyWhenAskedFor) {
    testmap_grid(4, 1, 1024);
    for (int s = 0; s < numsectors; ++s)
        sectors[s].floorstat |= 2;
    corruptcheck_heinum = 2;
    EXPECT_EQ(editor_checkCorruption(0, 0), 1);
    EXPECT_EQ(subjects(), std::vector<int32_t>{CORRUPT_SUBJECT_SECTOR + 0});
    EXPECT_TRUE(log.contains("#1: SECTOR[0]: inconsistent floorstat&2 and heinum"));
    corruptcheck_heinum = 1;
    EXPECT_EQ(editor_checkCorruption(0, 0), 0);
    EXPECT_EQ(corruptErrorCount, 0);
    // Within a sector the ceiling is tested before the floor.
    corruptcheck_heinum = 2;
    sectors[0].ceilingheinum = 100;
    log.clear();
    EXPECT_EQ(editor_checkCorruption(0, 0), 1);
    EXPECT_EQ(corruptErrorCount, 1);
    EXPECT_TRUE(log.contains("#1: SECTOR[0]: inconsistent ceilingstat&2 and heinum"));
    // Each plane is judged by its own flag and slope: a sloped plane with its flag beside a flat one
    // without it is sound, the ceiling sloped or the floor.
    for (int cf = 0; cf < 2; ++cf) {
        SCOPED_TRACE(cf);
        mapdata_clear();
        spriteListsReset();
        testmap_grid(1, 1, 1024);
        sector& s = sectors[0];
        s.ceilingstat &= uint16_t(~2);
        s.floorstat &= uint16_t(~2);
        s.ceilingheinum = s.floorheinum = 0;
        if (cf == 0) {
            s.ceilingstat |= 2;
            s.ceilingheinum = -300;
        } else {
            s.floorstat |= 2;
            s.floorheinum = 700;
        }
        log.clear();
        EXPECT_EQ(editor_checkCorruption(0, 0), 0);
        EXPECT_EQ(corruptErrorCount, 0);
    }
}

TEST_F(CorruptCheckTest, SeventyLevelThreeErrorsListSixtyFourSilently) {
    for (int k = 0; k < 70; ++k)
        addTwoWallSector(k * 1024, 0);
    EXPECT_EQ(editor_checkCorruption(4, 0), 3);
    EXPECT_EQ(corruptErrorCount, CORRUPT_MAX_ERRORS);
    EXPECT_EQ(corruptErrors[63], CORRUPT_SUBJECT_SECTOR + 63);
    EXPECT_TRUE(printed().empty());
}

TEST_F(CorruptCheckTest, TooManyErrorsAfterALevelFourErrorPrintTheStopAndTheClosingLine) {
    testmap_addSector({{{0, -4096}, {1024, -4096}, {512, -3072}}});
    for (int k = 0; k < 70; ++k)
        addTwoWallSector(k * 1024, 0);
    walls[0].point2 = 5; // a wall of another sector: level 4
    EXPECT_EQ(editor_checkCorruption(4, 0), 4);
    EXPECT_EQ(corruptErrorCount, CORRUPT_MAX_ERRORS);
    EXPECT_EQ(printed(),
              (std::vector<std::string>{"#1: WALL[0].POINT2=5 out of range [0, 2]",
                                        "!! too many errors, stopping. !!", "-- corruption level: 4"}));
}

// The error that finds the list full ends the check there: what would follow it (the tryfix line) is not
// printed.
TEST_F(CorruptCheckTest, TheErrorThatFindsTheListFullPrintsNothingAfterIt) {
    for (int k = 0; k < CORRUPT_MAX_ERRORS; ++k)
        addTwoWallSector(k * 1024, 0);
    const int last = testmap_addSector({{{0, -4096}, {1024, -4096}, {512, -3072}}});
    walls[sectors[last].wallptr].nextwall = int16_t(numwalls + 5); // below MAXWALLS: level 4
    EXPECT_EQ(editor_checkCorruption(4, 0), 4);
    EXPECT_EQ(corruptErrorCount, CORRUPT_MAX_ERRORS);
    EXPECT_EQ(printed(), std::vector<std::string>{"-- corruption level: 4"});
}

// A wall linked to wall 0 is linked like any other: wall 0 is a wall, not a missing link.
TEST_F(CorruptCheckTest, ALinkToWallZeroIsSound) {
    // Sector 0's first wall runs down its right side, sector 1's first wall back up along it.
    testmap_addSector({{{1024, 0}, {1024, 1024}, {0, 1024}, {0, 0}}});
    testmap_addSector({{{1024, 1024}, {1024, 0}, {2048, 0}, {2048, 1024}}});
    testmap_linkWalls();
    ASSERT_EQ(walls[4].nextwall, 0);
    ASSERT_EQ(walls[0].nextwall, 4);
    EXPECT_EQ(editor_checkCorruption(0, 0), 0);
    EXPECT_EQ(corruptErrorCount, 0);
    EXPECT_TRUE(printed().empty()) << testing::PrintToString(printed());
}

// A sprite error that finds the list full ends the sprite's tests there: its tile number is not reset.
TEST_F(CorruptCheckTest, ASpriteErrorThatFindsTheListFullChangesNothing) {
    struct Case {
        const char* name;
        void (*spoil)(int s);
    };
    const Case cases[] = {
        {"sector out of range", [](int s) { sprites[s].sectnum = int16_t(numsectors + 3); }},
        {"status out of range", [](int s) { sprites[s].statnum = -2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        spriteListsReset();
        for (int k = 0; k < CORRUPT_MAX_ERRORS; ++k)
            addTwoWallSector(k * 1024, 0);
        const int s = insertsprite(0, 0);
        sprites[s].x = sprites[s].y = 128;
        sprites[s].picnum = -1;
        c.spoil(s);
        EXPECT_EQ(editor_checkCorruption(4, 0), 4);
        EXPECT_EQ(corruptErrorCount, CORRUPT_MAX_ERRORS);
        EXPECT_EQ(sprites[s].picnum, -1);
    }
}

// A next wall outside the next sector's walls is reported also after a lesser error of the same wall, and
// also when the next sector is sector 0.
TEST_F(CorruptCheckTest, ANextWallOutsideItsNextSectorIsReported) {
    struct Case {
        const char* name;
        int wall, nextwall, nextsector;
        const char* message;
    };
    // A row of three: walls 4s .. 4s+3 run top, right, bottom, left; walls 1 and 7, 5 and 11 are shared.
    const Case cases[] = {
        // Wall 7 is named already by wall 1: a level-3 error first.
        {"after a level-3 error", 2, 7, 2, "WALL[2].NEXTWALL=7 out of .NEXTSECTOR=2's bounds [8 .. 11]"},
        {"next sector 0", 10, 6, 0, "WALL[10].NEXTWALL=6 out of .NEXTSECTOR=0's bounds [0 .. 3]"},
        {"next wall 0", 10, 0, 1, "WALL[10].NEXTWALL=0 out of .NEXTSECTOR=1's bounds [4 .. 7]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        spriteListsReset();
        testmap_grid(3, 1, 1024);
        walls[c.wall].nextwall = int16_t(c.nextwall);
        walls[c.wall].nextsector = int16_t(c.nextsector);
        log.clear();
        EXPECT_EQ(editor_checkCorruption(0, 0), 4);
        EXPECT_TRUE(log.contains(c.message)) << testing::PrintToString(printed());
    }
}

// A sprite beyond the grid: at threshold 3 the repair is named, unless its sector's first wall is no wall
// of the map.
TEST_F(CorruptCheckTest, ASpriteBeyondTheGridGetsItsRepairNamed) {
    testmap_grid(1, 1, 1024, 3000, -7000);
    const int s = insertsprite(0, 0);
    sprites[s].x = 600000;
    sprites[s].y = -6500;
    EXPECT_EQ(editor_checkCorruption(3, 0), 3);
    EXPECT_TRUE(log.contains("   will reposition to its sector's (0) first point [3000,-7000] on tryfix"))
        << testing::PrintToString(printed());
    sectors[0].wallptr = int16_t(numwalls + 10);
    log.clear();
    editor_checkCorruption(0, 0);
    EXPECT_TRUE(log.contains("is outside the maximal grid range")) << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("will reposition")) << testing::PrintToString(printed());
}

// The grid runs from -524288 to 524288 on both axes, its edges included: one unit past any edge is out.
TEST_F(CorruptCheckTest, ASpriteOnTheGridsEdgeIsInsideAndOnePastItIsOut) {
    struct Case {
        int32_t x, y;
        int level;
    };
    constexpr int32_t g = 524288;
    const Case cases[] = {
        {g, 512, 0},     {-g, 512, 0},     {512, g, 0},     {512, -g, 0},     {g, -g, 0},
        {g + 1, 512, 3}, {-g - 1, 512, 3}, {512, g + 1, 3}, {512, -g - 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        mapdata_clear();
        spriteListsReset();
        testmap_grid(1, 1, 1024);
        const int s = insertsprite(0, 0);
        sprites[s].x = c.x;
        sprites[s].y = c.y;
        log.clear();
        EXPECT_EQ(editor_checkCorruption(4, 0), c.level);
        EXPECT_EQ(corruptErrorCount, c.level ? 1 : 0);
        EXPECT_TRUE(printed().empty()) << "a level-3 error and its repair are not printed at threshold 4";
    }
}

// The game that checks for it reports sprites of tiles 1 to 9 that are wall- or floor-aligned (cstat 16
// or 32) at level 1; any other game, tile or alignment is sound.
TEST_F(CorruptCheckTest, OnlyTheCheckingGameReportsTilesOneToNineNotFaceAligned) {
    struct Case {
        int32_t game;
        int16_t picnum;
        uint16_t cstat;
        int level;
    };
    const Case cases[] = {
        {1, 1, 16, 1}, {1, 9, 32, 1}, {1, 5, 48, 1}, {1, 0, 16, 0}, {1, 10, 16, 0},
        {1, 5, 0, 0},  {1, 5, 8, 0},  {0, 5, 16, 0}, {0, 1, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.game << " tile " << c.picnum << " cstat " << c.cstat);
        mapdata_clear();
        spriteListsReset();
        testmap_grid(1, 1, 1024);
        const int s = insertsprite(0, 0);
        sprites[s].x = sprites[s].y = 512;
        sprites[s].picnum = c.picnum;
        sprites[s].cstat = c.cstat;
        corruptcheck_game_brannock = c.game;
        EXPECT_EQ(editor_checkCorruption(4, 0), c.level);
        EXPECT_EQ(corruptErrorCount, c.level ? 1 : 0);
    }
    // The check goes on past the report: a later sprite's bad tile number is still reset.
    mapdata_clear();
    spriteListsReset();
    testmap_grid(1, 1, 1024);
    const int wallAligned = insertsprite(0, 0), later = insertsprite(0, 0);
    ASSERT_LT(wallAligned, later);
    sprites[wallAligned].x = sprites[later].x = 256;
    sprites[wallAligned].y = sprites[later].y = 700;
    sprites[wallAligned].picnum = 3;
    sprites[wallAligned].cstat = 16;
    sprites[later].picnum = -1;
    corruptcheck_game_brannock = 1;
    editor_checkCorruption(4, 0);
    EXPECT_EQ(corruptErrorCount, 2);
    EXPECT_EQ(sprites[later].picnum, 0);
    // The report names its repair when printed at its own level, and neither is printed above it.
    for (int threshold : {1, 2}) {
        SCOPED_TRACE(threshold);
        log.clear();
        sprites[later].picnum = 0;
        EXPECT_EQ(editor_checkCorruption(threshold, 0), 1);
        const bool shown = threshold == 1;
        EXPECT_EQ(log.contains(" sprite " + std::to_string(wallAligned) + " is not face-aligned"), shown);
        EXPECT_EQ(log.contains("   suggest clearing sprite[" + std::to_string(wallAligned) +
                               "].cstat bits 16 and 32"),
                  shown)
            << testing::PrintToString(printed());
    }
    corruptcheck_game_brannock = 0;
}

// The error that fills the list ends the whole check: no later sector or sprite is looked at, so no
// later sprite's bad tile number is reset.
TEST_F(CorruptCheckTest, AFullListStopsTheCheckBeforeLaterSprites) {
    struct Case {
        const char* name;
        int sectors;          // two-wall sectors: one level-3 error each
        void (*spoil)(int s); // the first sprite's fault, when any
    };
    const Case cases[] = {
        {"the list filled by the sectors", CORRUPT_MAX_ERRORS + 6, nullptr},
        {"filled by a sprite beyond the grid", CORRUPT_MAX_ERRORS, [](int s) { sprites[s].x = 600000; }},
        {"filled by a sprite's sector", CORRUPT_MAX_ERRORS,
         [](int s) { sprites[s].sectnum = int16_t(numsectors + 3); }},
        {"filled by a sprite's status", CORRUPT_MAX_ERRORS, [](int s) { sprites[s].statnum = -2; }},
        // The sectors fill the list; a wall of a later sector finds it full.
        {"full at a wall's fault", CORRUPT_MAX_ERRORS,
         [](int) {
             const int t = testmap_addSector({{{0, -4096}, {1024, -4096}, {512, -3072}}});
             walls[sectors[t].wallptr].point2 = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        spriteListsReset();
        for (int k = 0; k < c.sectors; ++k)
            addTwoWallSector(k * 1024, 0);
        const int first = insertsprite(0, 0), later = insertsprite(0, 0);
        ASSERT_LT(first, later);
        sprites[first].x = sprites[first].y = sprites[later].x = sprites[later].y = 128;
        if (c.spoil) c.spoil(first);
        sprites[later].picnum = -1;
        editor_checkCorruption(4, 0);
        EXPECT_EQ(corruptErrorCount, CORRUPT_MAX_ERRORS);
        EXPECT_EQ(sprites[later].picnum, -1);
    }
}

TEST_F(CorruptCheckTest, AWallNamedAsNextWallTwiceIsReportedOnceAtTheSecond) {
    testmap_grid(2, 1, 1024);
    // Walls 0..3 and 4..7; 1 and 7 are the shared wall. Wall 2 of sector 0 names 7 as well.
    walls[2].nextwall = 7;
    walls[2].nextsector = 1;
    EXPECT_EQ(editor_checkCorruption(0, 0), 3);
    EXPECT_EQ(subjects(), std::vector<int32_t>{CORRUPT_SUBJECT_WALL + 2});
    EXPECT_EQ(printed(),
              (std::vector<std::string>{
                  "#1: WALL[2].NEXTWALL=7 already referenced from wall 1",
                  "    wall[7].nextwall=1, suggest clearing wall 2's nextwall and nextsector tags to -1",
                  "-- corruption level: 3"}));
    // At threshold 3 the error and its suggestion are printed as well; at 4 neither.
    log.clear();
    EXPECT_EQ(editor_checkCorruption(3, 0), 3);
    EXPECT_EQ(printed(),
              (std::vector<std::string>{
                  "#1: WALL[2].NEXTWALL=7 already referenced from wall 1",
                  "    wall[7].nextwall=1, suggest clearing wall 2's nextwall and nextsector tags to -1",
                  "-- corruption level: 3"}));
    log.clear();
    EXPECT_EQ(editor_checkCorruption(4, 0), 3);
    EXPECT_TRUE(printed().empty()) << testing::PrintToString(printed());
    corruptcheck_noalreadyrefd = 1;
    EXPECT_EQ(editor_checkCorruption(0, 0), 0);
}

TEST_F(CorruptCheckTest, AMissingNextWallGetsItsSuggestions) {
    testmap_grid(2, 1, 1024);
    walls[1].nextwall = -1;
    EXPECT_EQ(editor_checkCorruption(4, 0), 4);
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             "#1: WALL[1].NEXTSECTOR=1 and .NEXTWALL=-1 inconsistent: missing one next "
                             "pointer",
                             " ? suggest setting wall[1].nextwall to 7", " ?? suggest making wall 1 white",
                             "-- corruption level: 4"}));
}

TEST_F(CorruptCheckTest, ANextSectorThatIsItsOwnSectorSuggestsTheSectorOfThePartner) {
    testmap_grid(2, 1, 1024);
    walls[7].nextsector = 1; // sector 1's own wall 7 names its own sector; wall 1 still names 7
    EXPECT_EQ(editor_checkCorruption(4, 0), 4);
    EXPECT_EQ(printed(),
              (std::vector<std::string>{"#1: WALL[7].NEXTSECTOR is its own sector",
                                        "   suggest setting wall[7].nextsector to 0",
                                        " ?? suggest making wall 7 white", "-- corruption level: 4"}));
}

// A wall named twice whose own next wall is neither of the two namers gets no suggestion.
TEST_F(CorruptCheckTest, AWallNamedTwiceThatNamesNeitherNamerGetsNoSuggestion) {
    testmap_grid(2, 1, 1024);
    walls[2].nextwall = 7; // wall 1 names 7 as well
    walls[2].nextsector = 1;
    walls[7].nextwall = 0; // and 7 names wall 0 of the same sector
    EXPECT_EQ(editor_checkCorruption(0, 0), 3);
    EXPECT_TRUE(log.contains("#1: WALL[2].NEXTWALL=7 already referenced from wall 1"))
        << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("suggest clearing")) << testing::PrintToString(printed());
}

// A wall naming its own sector whose partner no longer names it back gets no offer to set its next
// sector from that partner.
TEST_F(CorruptCheckTest, AnOwnNextSectorWhosePartnerNamesNoWallGetsNoNextSectorSuggestion) {
    testmap_grid(2, 1, 1024);
    walls[7].nextsector = 1; // sector 1's wall 7 names its own sector
    walls[1].nextwall = -1;  // wall 1 keeps its next sector but names no wall
    EXPECT_EQ(editor_checkCorruption(4, 0), 4);
    EXPECT_TRUE(log.contains("WALL[7].NEXTSECTOR is its own sector")) << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("suggest setting wall[7].nextsector")) << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("will clear wall 7's")) << testing::PrintToString(printed());
}

// A wall naming its own sector whose partner still names it back, but has lost its own next sector, gets
// the suggestions for its links, not the offer to clear them.
TEST_F(CorruptCheckTest, AnOwnNextSectorWithAPartnerMissingItsNextSectorGetsTheLinkSuggestions) {
    testmap_grid(2, 1, 1024);
    walls[7].nextsector = 1;  // sector 1's wall 7 names its own sector
    walls[1].nextsector = -1; // wall 1 still names wall 7, but no sector
    ASSERT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(editor_checkCorruption(4, 0), 4);
    EXPECT_TRUE(log.contains("#2: WALL[7].NEXTSECTOR is its own sector"))
        << testing::PrintToString(printed());
    EXPECT_TRUE(log.contains("   suggest setting wall[7].nextsector to 0"))
        << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("will clear wall 7's")) << testing::PrintToString(printed());
}

// The link suggestions look for the partner among the named next sector's walls only: the first wall of
// the sector after it, here the true partner, is not offered.
TEST_F(CorruptCheckTest, TheNextWallSuggestionLooksOnlyInTheNamedNextSector) {
    testmap_grid(2, 2, 1024);
    // Sector 0's top wall 2 runs back along sector 2's first wall 8; it names sector 1 and no wall.
    ASSERT_EQ(sectors[2].wallptr, 8);
    ASSERT_EQ(walls[8].nextwall, 2);
    walls[2].nextsector = 1;
    walls[2].nextwall = -1;
    EXPECT_EQ(editor_checkCorruption(4, 0), 4);
    EXPECT_TRUE(log.contains("WALL[2].NEXTSECTOR=1 and .NEXTWALL=-1 inconsistent: missing one next pointer"))
        << testing::PrintToString(printed());
    EXPECT_TRUE(log.contains(" ?? suggest making wall 2 white")) << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("suggest setting wall[2].nextwall")) << testing::PrintToString(printed());
}

// --- Sprite lists -----------------------------------------------------------------------------------

struct ListCase {
    const char* name;
    std::function<void()> corrupt;
    int code, s, i;
};

TEST_F(CorruptCheckTest, EverySpriteListFaultHasItsCode) {
    // Sprites 0 and 2 in sector 0, 1 in sector 1; 0 and 1 in status 0, 2 in status 1. List heads: sector 0
    // 2 -> 0, sector 1 1, status 0 1 -> 0, status 1 2.
    const ListCase cases[] = {
        {"too many", [] { Numsprites = MAXSPRITES + 1; }, 1, -1, -1},
        {"free slot with a sector", [] { sprites[5].sectnum = 0; }, 2, -1, 5},
        {"used slot without a sector", [] { sprites[1].sectnum = MAXSECTORS; }, 2, -1, 1},
        {"status above 1024", [] { sprites[1].statnum = 1025; }, 3, -1, 1},
        {"sector above numsectors", [] { sprites[1].sectnum = 3; }, 3, -1, 1},
        {"sector equal to numsectors", [] { sprites[1].sectnum = 2; }, 7, 1, 1},
        {"count", [] { Numsprites = 2; }, 4, -1, MAXSPRITES - 1},
        {"sector list names no sprite", [] { nextspritesect[0] = 20000; }, 5, 0, 20000},
        {"sector list names one past the last slot", [] { nextspritesect[0] = MAXSPRITES; }, 5, 0,
         MAXSPRITES},
        {"sprite in two sector lists", [] { nextspritesect[1] = 0; }, 6, 1, 0},
        {"sprite in another sector's list", [] { sprites[2].sectnum = 1; }, 7, 0, 2},
        {"sector list ends badly", [] { nextspritesect[0] = -5; }, 8, 0, 0},
        {"sector list head bad", [] { headspritesect[1] = -3; }, 8, 1, 0},
        {"sprite in no sector list", [] { headspritesect[1] = -1; }, 9, -1, 1},
        {"status list names no sprite", [] { nextspritestat[2] = 20000; }, 10, 1, 20000},
        {"status list names one past the last slot", [] { nextspritestat[2] = MAXSPRITES; }, 10, 1,
         MAXSPRITES},
        {"sprite twice in the status lists", [] { nextspritestat[2] = 0; }, 11, 1, 0},
        {"sprite in another status's list", [] { sprites[2].statnum = 0; }, 12, 1, 2},
        {"status list ends badly", [] { nextspritestat[2] = -7; }, 13, 1, 2},
        {"sprite in no status list", [] { headspritestat[1] = -1; }, 14, -1, 2},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        testreset_all();
        app_install();
        log.attach();
        testmap_grid(2, 1, 1024);
        const int placed[][2] = {{0, 0}, {1, 0}, {0, 1}}; // sector, status
        for (const auto& [sector, status] : placed) {
            const int s = insertsprite(sector, status);
            sprites[s].x = 512 + 1024 * sector;
            sprites[s].y = 512;
        }
        ASSERT_EQ(editor_checkCorruption(0, 0), 0);
        c.corrupt();
        EXPECT_EQ(editor_checkCorruption(0, 0), 5);
        ASSERT_GT(corruptErrorCount, 0);
        EXPECT_EQ(corruptErrors[corruptErrorCount - 1], CORRUPT_SUBJECT_SPRITE + c.code);
        EXPECT_TRUE(log.contains("PANIC!!! SPRITE LISTS CORRUPTED: error code " + std::to_string(c.code) +
                                 ", s=" + std::to_string(c.s) + ", i=" + std::to_string(c.i) + "!"));
    }
}

TEST_F(CorruptCheckTest, ASpriteInTwoSectorListsIsMetSecondInTheLaterSector) {
    testmap_grid(2, 1, 1024);
    const int a = insertsprite(0, 0), b = insertsprite(1, 0);
    sprites[a].x = sprites[a].y = sprites[b].y = 512;
    sprites[b].x = 1536;
    nextspritesect[b] = int16_t(a);
    EXPECT_EQ(editor_checkCorruption(4, 0), 5);
    EXPECT_TRUE(log.contains("SPRITE LISTS CORRUPTED: error code 6, s=1, i=0!"));
}

TEST_F(CorruptCheckTest, MarksLeftByAnEarlierCheckDoNotCountInTheNext) {
    testmap_grid(1, 1, 1024);
    // Sprite 100 is the only sprite: fill the free list's head with the sprites before it, then free them.
    for (int k = 0; k <= 100; ++k)
        insertsprite(0, 0);
    for (int k = 0; k < 100; ++k)
        deletesprite(k);
    sprites[100].x = sprites[100].y = 512;
    ASSERT_EQ(Numsprites, 1);
    ASSERT_EQ(editor_checkCorruption(4, 0), 0);

    // Sprite 100 in its sector's list but in no status list: the check stops with its mark set.
    headspritestat[0] = -1;
    EXPECT_EQ(editor_checkCorruption(4, 0), 5);
    EXPECT_TRUE(log.contains("SPRITE LISTS CORRUPTED: error code 14, s=-1, i=100!"));

    // Mended, the lists are sound again: the old mark must not read as a sprite met twice.
    headspritestat[0] = 100;
    log.clear();
    EXPECT_EQ(editor_checkCorruption(4, 0), 0);
    EXPECT_TRUE(printed().empty());
}

// --- Maps from the generator and single faults ------------------------------------------------------

TEST_F(CorruptCheckTest, EveryGeneratedMapIsSound) {
    GenMap withSprites = genmap_grid(30, 512);
    genmap_fillSprites(withSprites, 200);
    const std::pair<const char*, GenMap> maps[] = {
        {"box room", genmap_boxRoom()},
        {"two rooms", genmap_twoRooms()},
        {"sector with hole", genmap_sectorWithHole()},
        {"stacked rooms", genmap_stackedRooms()},
        {"grid", genmap_grid(16)},
        {"grid with sprites", withSprites},
        {"maximal", genmap_maximal()},
    };
    for (const auto& [name, map] : maps) {
        SCOPED_TRACE(name);
        load(map);
        log.clear();
        EXPECT_EQ(editor_checkCorruption(0, 0), 0);
        EXPECT_EQ(corruptErrorCount, 0);
        EXPECT_TRUE(printed().empty());
    }
}

struct Fault {
    const char* name;
    std::function<void()> apply;
    int32_t subject;     // what the fault's error is about
    int level;           // the fault's own error level
    int checkLevel;      // what the whole check returns
    const char* message; // the fault's message, without its number
};

// The grid map of 16 sectors (4 x 4): sector s has walls 4s (top), 4s+1 (right), 4s+2 (bottom), 4s+3
// (left). Sector 5's walls 20..23 face sectors 1, 6, 9 and 4 (walls 6, 27, 36 and 17). Two sprites a
// sector, sprite k in sector k % 16 (sprite 3 at (3584, 512)).
const Fault faults[] = {
    {"first wall invalid", [] { sectors[5].wallptr = -1; }, CORRUPT_SUBJECT_SECTOR + 5, 5, 5,
     "SECTOR[5].WALLPTR=-1 INVALID!!!"},
    {"first wall past the walls", [] { sectors[5].wallptr = 100; }, CORRUPT_SUBJECT_SECTOR + 5, 5, 5,
     "SECTOR[5].WALLPTR=100 out of range (numwalls=4)"},
    {"first wall inconsistent", [] { sectors[5].wallptr = 21; }, CORRUPT_SUBJECT_SECTOR + 5, 4, 4,
     "SECTOR[5].WALLPTR=21 inconsistent, expected 20"},
    {"one wall", [] { sectors[15].wallnum = 1; }, CORRUPT_SUBJECT_SECTOR + 15, 5, 5,
     "PANIC!!! SECTOR[15].WALLNUM=1 INVALID!!!"},
    {"walls past the end", [] { sectors[15].wallnum = 5; }, CORRUPT_SUBJECT_SECTOR + 15, 5, 5,
     "SECTOR[15]: wallptr+wallnum=64 out of range: numwalls=64"},
    {"point2 invalid", [] { walls[20].point2 = MAXWALLS; }, CORRUPT_SUBJECT_WALL + 20, 5, 5,
     "PANIC!!! WALL[20].POINT2=16384 INVALID!!!"},
    {"point2 in another sector", [] { walls[20].point2 = 3; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].POINT2=3 out of range [20, 23]"},
    // Each end of the sector's own range, one wall beyond it.
    {"point2 one past its sector", [] { walls[23].point2 = 24; }, CORRUPT_SUBJECT_WALL + 23, 4, 4,
     "WALL[23].POINT2=24 out of range [20, 23]"},
    {"point2 one before its sector", [] { walls[20].point2 = 19; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].POINT2=19 out of range [20, 23]"},
    {"next wall one past the walls", [] { walls[20].nextwall = 64; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].NEXTWALL=64 out of range: numwalls=64"},
    {"next wall invalid", [] { walls[20].nextwall = 20000; }, CORRUPT_SUBJECT_WALL + 20, 5, 5,
     "WALL[20].NEXTWALL=20000 INVALID!!!"},
    {"next wall out of range", [] { walls[20].nextwall = 100; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].NEXTWALL=100 out of range: numwalls=64"},
    {"next sector invalid", [] { walls[20].nextsector = MAXSECTORS; }, CORRUPT_SUBJECT_WALL + 20, 5, 5,
     "WALL[20].NEXTSECTOR=4096 INVALID!!!"},
    {"next sector out of range", [] { walls[20].nextsector = 16; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].NEXTSECTOR=16 out of range: numsectors=16"},
    {"next wall in its own sector", [] { walls[20].nextwall = 22; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].NEXTWALL is its own sector's wall"},
    {"wall of length 0", [] { walls[20].x = walls[21].x; }, CORRUPT_SUBJECT_WALL + 20, 3, 3,
     "WALL[20] has length 0"},
    {"next sector is its own", [] { walls[20].nextsector = 5; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].NEXTSECTOR is its own sector"},
    {"next wall missing", [] { walls[20].nextwall = -1; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].NEXTSECTOR=1 and .NEXTWALL=-1 inconsistent: missing one next pointer"},
    {"next wall outside its next sector", [] { walls[20].nextwall = 40; }, CORRUPT_SUBJECT_WALL + 20, 4, 4,
     "WALL[20].NEXTWALL=40 out of .NEXTSECTOR=1's bounds [4 .. 7]"},
    {"wall named twice", [] { walls[21].nextwall = 26; }, CORRUPT_SUBJECT_WALL + 40, 3, 3,
     "WALL[40].NEXTWALL=26 already referenced from wall 21"},
    {"sprite tile out of range", [] { sprites[3].picnum = -1; }, CORRUPT_SUBJECT_SPRITE + 3, 0, 0,
     "SPRITE[3].PICNUM=-1 out of range, resetting to 0"},
    {"sprite outside the grid", [] { sprites[3].x = 600000; }, CORRUPT_SUBJECT_SPRITE + 3, 3, 3,
     "SPRITE 3 at [600000, 512] is outside the maximal grid range [-524288, 524288]"},
    {"sprite sector out of range", [] { sprites[3].sectnum = -1; }, CORRUPT_SUBJECT_SPRITE + 3, 4, 5,
     "SPRITE[3].SECTNUM=-1. Expect problems!"},
    {"sprite status out of range", [] { sprites[3].statnum = 2000; }, CORRUPT_SUBJECT_SPRITE + 3, 4, 5,
     "SPRITE[3].STATNUM=2000. Expect problems!"},
    // A sector number equal to the sector count names no sector; the sprite lists still hold the sprite
    // in its old sector's list, a list fault of their own.
    {"sprite in sector numsectors", [] { sprites[3].sectnum = 16; }, CORRUPT_SUBJECT_SPRITE + 3, 4, 5,
     "SPRITE[3].SECTNUM=16. Expect problems!"},
    {"sprite status one past the last", [] { sprites[3].statnum = 1025; }, CORRUPT_SUBJECT_SPRITE + 3, 4, 5,
     "SPRITE[3].STATNUM=1025. Expect problems!"},
    {"sprite count", [] { ++Numsprites; }, CORRUPT_SUBJECT_SPRITE + 4, 5, 5,
     "PANIC!!! SPRITE LISTS CORRUPTED: error code 4, s=-1, i=16383!"},
    {"sprite not face-aligned",
     [] {
         sprites[3].picnum = 3;
         sprites[3].cstat |= 16;
     },
     CORRUPT_SUBJECT_SPRITE + 3, 1, 1, " sprite 3 is not face-aligned"},
    {"slope flag without slope",
     [] {
         corruptcheck_heinum = 2;
         sectors[5].floorstat |= 2;
     },
     CORRUPT_SUBJECT_SECTOR + 5, 1, 1, "SECTOR[5]: inconsistent floorstat&2 and heinum"},
};

// The walls of a sector whose first wall is wrong are not checked as its walls: the range would name the
// next sector's walls and list faults that are not there.
TEST_F(CorruptCheckTest, ASectorWithAnInconsistentFirstWallHasItsWallsLeftUnchecked) {
    load(genmap_grid(16, 1024));
    sectors[5].wallptr = 21;
    log.clear();
    EXPECT_EQ(editor_checkCorruption(0, 0), 4);
    // Sector 1's wall 6 now names wall 20 outside sector 5's range: that is the one other error.
    EXPECT_EQ(subjects(), (std::vector<int32_t>{CORRUPT_SUBJECT_WALL + 6, CORRUPT_SUBJECT_SECTOR + 5}));
}

TEST_F(CorruptCheckTest, EachSingleFaultOfTheGridMapIsFoundWithItsSubjectAndLevel) {
    GenMap map = genmap_grid(16, 1024);
    genmap_fillSprites(map, 32);
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // At the fault's own level its message is printed, one level above it is not.
        for (int threshold : {fault.level, fault.level + 1}) {
            load(map);
            ASSERT_EQ(sprites[3].sectnum, 3);
            ASSERT_EQ(sprites[3].y, 512);
            fault.apply();
            log.clear();
            EXPECT_EQ(editor_checkCorruption(threshold, 0), fault.checkLevel);
            const std::vector<int32_t> listed = subjects();
            EXPECT_NE(std::find(listed.begin(), listed.end(), fault.subject), listed.end());
            EXPECT_EQ(log.contains(fault.message), threshold == fault.level) << fault.message;
            corruptcheck_heinum = 1;
        }
    }
}

// --- Room over room ---------------------------------------------------------------------------------

// genmap_stackedRooms: sector 0 (walls 0..3) below, its ceiling in bunch 0; sector 1 (walls 4..7) above;
// lower wall k links up to wall k + 4 (lotag), which links down to k (extra).
TEST_F(CorruptCheckTest, RoomOverRoomLinkFaults) {
    struct Case {
        const char* name;
        std::function<void()> apply;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"up link one past the last wall",
         [] { walls[0].lotag = 8; },
         {"#1: WALL 0's UPWALL=8 out of range: numwalls=8",
          "#2: WALL 4's DOWNWALL=0's reverse link wrong (expected 4, have 8)",
          "   will set wall 4's downwall=0's upwall to 4 on tryfix", "-- corruption level: 4"}},
        // A triangle outside every bunch: its wall 8 starts where wall 0 starts, its wall 9 ends where wall
        // 0 ends; neither runs along wall 0.
        {"up link to a wall sharing only the start",
         [] {
             testmap_addSector({{{-1024, -1024}, {0, -2048}, {1024, -1024}}}, -16384, 0);
             walls[0].lotag = 8;
         },
         {"#1: WALL 0's and its UPWALL=8's endpoints are inconsistent",
          "    will set wall 0's upwall to 4 on tryfix",
          "#2: WALL 4's DOWNWALL=0's reverse link wrong (expected 4, have 8)",
          "   will set wall 4's downwall=0's upwall to 4 on tryfix", "-- corruption level: 4"}},
        {"up link to a wall sharing only the end",
         [] {
             testmap_addSector({{{-1024, -1024}, {0, -2048}, {1024, -1024}}}, -16384, 0);
             walls[0].lotag = 9;
         },
         {"#1: WALL 0's and its UPWALL=9's endpoints are inconsistent",
          "    will set wall 0's upwall to 4 on tryfix",
          "#2: WALL 4's DOWNWALL=0's reverse link wrong (expected 4, have 9)",
          "   will set wall 4's downwall=0's upwall to 4 on tryfix", "-- corruption level: 4"}},
        {"up link out of range",
         [] { walls[0].lotag = 100; },
         {"#1: WALL 0's UPWALL=100 out of range: numwalls=8",
          "#2: WALL 4's DOWNWALL=0's reverse link wrong (expected 4, have 100)",
          "   will set wall 4's downwall=0's upwall to 4 on tryfix", "-- corruption level: 4"}},
        {"up link to itself",
         [] { walls[0].lotag = 0; },
         {"#1: WALL 0's UPWALL is itself", "    will set wall 0's upwall to 4 on tryfix",
          "#2: WALL 4's DOWNWALL=0's reverse link wrong (expected 4, have 0)",
          "   will set wall 4's downwall=0's upwall to 4 on tryfix", "-- corruption level: 4"}},
        {"up link to another wall",
         [] { walls[0].lotag = 5; },
         {"#1: WALL 0's and its UPWALL=5's endpoints are inconsistent",
          "    will set wall 0's upwall to 4 on tryfix",
          "#2: WALL 4's DOWNWALL=0's reverse link wrong (expected 4, have 5)",
          "   will set wall 4's downwall=0's upwall to 4 on tryfix", "-- corruption level: 4"}},
        {"ceiling not in a bunch",
         [] { sectors[0].ceilingstat &= uint16_t(~0x400); },
         {"#1: WALL 0 has UPWALL=4, but its ceiling bunchnum=-1 is invalid",
          "    will clear wall 0's upwall to -1 on tryfix",
          "#2: WALL 1 has UPWALL=5, but its ceiling bunchnum=-1 is invalid",
          "    will clear wall 1's upwall to -1 on tryfix",
          "#3: WALL 2 has UPWALL=6, but its ceiling bunchnum=-1 is invalid",
          "    will clear wall 2's upwall to -1 on tryfix",
          "#4: WALL 3 has UPWALL=7, but its ceiling bunchnum=-1 is invalid",
          "    will clear wall 3's upwall to -1 on tryfix", "-- corruption level: 4"}},
        // Bunch 1 while the map counts one bunch (number 0): one past the last is invalid as well.
        {"ceiling in a bunch past the count",
         [] { yaxSetBunch(0, 0, 1); },
         {"#1: WALL 0 has UPWALL=4, but its ceiling bunchnum=1 is invalid",
          "    will clear wall 0's upwall to -1 on tryfix",
          "#2: WALL 1 has UPWALL=5, but its ceiling bunchnum=1 is invalid",
          "    will clear wall 1's upwall to -1 on tryfix",
          "#3: WALL 2 has UPWALL=6, but its ceiling bunchnum=1 is invalid",
          "    will clear wall 2's upwall to -1 on tryfix",
          "#4: WALL 3 has UPWALL=7, but its ceiling bunchnum=1 is invalid",
          "    will clear wall 3's upwall to -1 on tryfix", "-- corruption level: 4"}},
        // The same faults from above: the upper room's floor side.
        {"floor not in a bunch",
         [] { sectors[1].floorstat &= uint16_t(~0x400); },
         {"#1: WALL 4 has DOWNWALL=0, but its floor bunchnum=-1 is invalid",
          "    will clear wall 4's downwall to -1 on tryfix",
          "#2: WALL 5 has DOWNWALL=1, but its floor bunchnum=-1 is invalid",
          "    will clear wall 5's downwall to -1 on tryfix",
          "#3: WALL 6 has DOWNWALL=2, but its floor bunchnum=-1 is invalid",
          "    will clear wall 6's downwall to -1 on tryfix",
          "#4: WALL 7 has DOWNWALL=3, but its floor bunchnum=-1 is invalid",
          "    will clear wall 7's downwall to -1 on tryfix", "-- corruption level: 4"}},
        {"down link one past the last wall",
         [] { walls[4].extra = 8; },
         {"#1: WALL 0's UPWALL=4's reverse link wrong (expected 0, have 8)",
          "   will set wall 0's upwall=4's downwall to 0 on tryfix",
          "#2: WALL 4's DOWNWALL=8 out of range: numwalls=8", "-- corruption level: 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(genmap_stackedRooms());
        ASSERT_EQ(yaxGetBunch(0, 0), 0);
        c.apply();
        log.clear();
        EXPECT_EQ(editor_checkCorruption(4, 0), 4);
        EXPECT_EQ(printed(), c.lines);
    }
}

// A wrong down link of the upper room's wall 4, with three walls of the level below along it: the lower
// room's wall 0 and the first walls of two more rooms under the same plane. The first two found are named
// once, and none is offered.
TEST_F(CorruptCheckTest, SeveralWallsAlongAWrongLinkAreNamedOnceAndNoneIsOffered) {
    load(genmap_stackedRooms());
    for (int k = 0; k < 2; ++k) {
        const int more =
            testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}}, -16384, 0);
        yaxSetBunch(more, 0, 0);
    }
    for (int w : {0, 8, 12}) {
        ASSERT_EQ(walls[w].x, walls[4].x);
        ASSERT_EQ(walls[w].y, walls[4].y);
        ASSERT_EQ(walls[walls[w].point2].x, walls[walls[4].point2].x);
    }
    yaxRecompute(0);
    ASSERT_EQ(yaxGetNextWall(4, 1), 0);
    yaxSetNextWall(4, 1, 5);
    log.clear();
    EXPECT_GE(editor_checkCorruption(4, 0), 4);
    const std::vector<std::string> lines = printed();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("found more than one") != std::string::npos;
                            }),
              1)
        << testing::PrintToString(lines);
    EXPECT_TRUE(log.contains("    found more than one matching wall: at least 0 and 8"))
        << testing::PrintToString(lines);
    EXPECT_FALSE(log.contains("will set wall 4's downwall to")) << testing::PrintToString(lines);
}

// A room under the same plane whose walls share only one end with the wrong link's wall offers none of
// them: the lower room's wall 0 is still the one partner.
TEST_F(CorruptCheckTest, WallsSharingOneEndOfAWrongLinkAreNoPartners) {
    load(genmap_stackedRooms());
    // From the link's start corner up to a point above, and from there to its end corner.
    const int more = testmap_addSector({{{-1024, -1024}, {0, -2048}, {1024, -1024}}}, -16384, 0);
    yaxSetBunch(more, 0, 0);
    yaxRecompute(0);
    ASSERT_EQ(yaxGetNextWall(4, 1), 0);
    yaxSetNextWall(4, 1, 5);
    log.clear();
    EXPECT_GE(editor_checkCorruption(4, 0), 4);
    EXPECT_TRUE(log.contains("    will set wall 4's downwall to 0 on tryfix"))
        << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("found more than one")) << testing::PrintToString(printed());
}

// A wrong up link is offered its partner only while the error list has room after it: as the 63rd error
// it is, as the 64th (the list full) it is not.
TEST_F(CorruptCheckTest, AWrongLinkThatFillsTheListGetsNoPartnerOffered) {
    for (const int before : {CORRUPT_MAX_ERRORS - 2, CORRUPT_MAX_ERRORS - 1}) {
        SCOPED_TRACE(before);
        mapdata_clear();
        spriteListsReset();
        for (int k = 0; k < before; ++k)
            addTwoWallSector(k * 1024, 8192); // one level-3 error each
        // Two rooms stacked over the same square: the lower one's ceiling and the upper one's floor in
        // bunch 0, each wall linked to the one above or below it.
        const TestLoop square = {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}};
        const int lower = testmap_addSector({square}, -16384, 0);
        const int upper = testmap_addSector({square}, -32768, -16384);
        const int low = sectors[lower].wallptr, high = sectors[upper].wallptr;
        yaxSetBunch(lower, 0, 0);
        yaxSetBunch(upper, 1, 0);
        for (int k = 0; k < 4; ++k) {
            yaxSetNextWall(low + k, 0, high + k);
            yaxSetNextWall(high + k, 1, low + k);
        }
        yaxRecompute(0);
        yaxSetNextWall(low, 0, high + 1); // up to a wall that does not run along it
        log.clear();
        EXPECT_EQ(editor_checkCorruption(4, 0), 4);
        const std::string error = "#" + std::to_string(before + 1) + ": WALL " + std::to_string(low) +
                                  "'s and its UPWALL=" + std::to_string(high + 1) +
                                  "'s endpoints are inconsistent";
        EXPECT_TRUE(log.contains(error)) << testing::PrintToString(printed());
        const std::string offer = "    will set wall " + std::to_string(low) + "'s upwall to " +
                                  std::to_string(high) + " on tryfix";
        EXPECT_EQ(log.contains(offer), before + 1 < CORRUPT_MAX_ERRORS) << testing::PrintToString(printed());
    }
}

// Only the walls of the sectors on the bunch's other side are looked at: a room outside every bunch
// right after the upper room, its first wall along the wrong link's wall too, is no second partner.
TEST_F(CorruptCheckTest, AWallOfARoomOutsideTheBunchIsNoPartner) {
    load(genmap_stackedRooms());
    const int outside =
        testmap_addSector({{{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}}}, -16384, 0);
    ASSERT_EQ(sectors[outside].wallptr, 8);
    ASSERT_EQ(walls[8].x, walls[0].x);
    ASSERT_EQ(walls[8].y, walls[0].y);
    ASSERT_EQ(walls[walls[8].point2].x, walls[walls[0].point2].x);
    ASSERT_EQ(walls[walls[8].point2].y, walls[walls[0].point2].y);
    yaxRecompute(0);
    ASSERT_EQ(yaxGetBunch(outside, 0), -1);
    ASSERT_EQ(yaxGetBunch(outside, 1), -1);
    walls[0].lotag = 5; // up to a wall of the upper room that does not run along it
    log.clear();
    EXPECT_GE(editor_checkCorruption(4, 0), 4);
    EXPECT_TRUE(log.contains("    will set wall 0's upwall to 4 on tryfix"))
        << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("found more than one")) << testing::PrintToString(printed());
}

// The one wall along a wrong down link is offered, also when it is wall 0.
TEST_F(CorruptCheckTest, TheOneWallAlongAWrongLinkIsOfferedAlsoWhenItIsWallZero) {
    load(genmap_stackedRooms());
    ASSERT_EQ(yaxGetNextWall(4, 1), 0);
    yaxSetNextWall(4, 1, 5);
    log.clear();
    EXPECT_GE(editor_checkCorruption(4, 0), 4);
    EXPECT_TRUE(log.contains("    will set wall 4's downwall to 0 on tryfix"))
        << testing::PrintToString(printed());
    EXPECT_FALSE(log.contains("found no matching walls")) << testing::PrintToString(printed());
}

} // namespace
