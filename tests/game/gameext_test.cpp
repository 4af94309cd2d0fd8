// The game extension's hooks: launch, data preparation, engine start, the map load and save hooks with
// the normalising of the game's fields (which must leave room-over-room floor links and unchanged fields
// alone), exit, and the shared message and marker-tag operations.

#include "game/gameext.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/services/settings.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/video/engine.h"
#include "engine/console/osd.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "engine/files/vfs_local.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"
#include "game/gamepaths.h"
#include "tests/game/game_testutil.h"
#include "tools/gen/gen.h"

#include <filesystem>
#include <set>
#include <vector>

namespace {

// Collects the title and text of each box the stubbed message box is asked to show. SetUp empties
// it, so a test counts only its own boxes.
std::vector<std::pair<std::string, std::string>> boxes;
// What the stubbed engine start returns. A test sets it to non-zero before gameext_startEngine to
// take the failure path.
int engineResult;

// Runs the hooks without a real message box or engine: both services are replaced by lambdas that
// capture nothing and work on the two variables above. The base fixture has already moved into an
// empty work folder, so no settings or game data are found unless a test writes them.
class HookTest : public gametest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        boxes.clear();
        engineResult = 0;
        gameext_services.messageBox = [](const char* title, const char* text) {
            boxes.emplace_back(title, text);
        };
        gameext_services.engineInit = [] {
            if (engineResult != 0) {
                // The message must be set before the failing return, because gameext_startEngine
                // puts it at the end of its box text.
                engineErrorMessage = "No palette found.";
                return engineResult;
            }
            // The palette is generated and loaded from memory, so the work folder needs no palette
            // file. The start hook builds further lookup tables from it, which
            // EngineStartDropsStoreFoldersMakesPalettesAndTheDefaultSky compares.
            const std::vector<uint8_t> bytes = genpal_write(genpal_default(32));
            palette_loadFromMemory(bytes.data(), int64_t(bytes.size()));
            return 0;
        };
    }
    // Every change counter of the map, to prove what a hook wrote.
    static std::vector<uint32_t> counters() {
        // The three arrays are joined in a fixed order, so two snapshots are equal only when each
        // sector, wall and sprite counter holds the same value in both.
        std::vector<uint32_t> all(std::begin(sectorChangeCount), std::end(sectorChangeCount));
        all.insert(all.end(), std::begin(wallChangeCount), std::end(wallChangeCount));
        all.insert(all.end(), std::begin(spriteChangeCount), std::end(spriteChangeCount));
        return all;
    }
};

// The launch without the switch comes first and shows 0, so the 1 after the second launch can only
// come from the argument in capitals.
TEST_F(HookTest, LaunchReadsUseCwdInAnyCaseAndKeepsTheStartFolder) {
    const char* plain[] = {"ostravel", "map.map"};
    EXPECT_EQ(gameext_onLaunch(2, plain), 0);
    EXPECT_EQ(gameext_useCwd, 0);
    EXPECT_EQ(std::string(gameext_startDir), work + "/");
    const char* capitals[] = {"ostravel", "-USECWD"};
    EXPECT_EQ(gameext_onLaunch(2, capitals), 0);
    EXPECT_EQ(gameext_useCwd, 1);
    // Stops the test here on null, since the next check reads through the pointer.
    ASSERT_NE(osd, nullptr);
    EXPECT_STREQ(osd->versionText, "Ostravel 0.1-dev");
    EXPECT_TRUE(log.has(LOG_INFO, "Ostravel 0.1-dev"));
    EXPECT_TRUE(log.hasPrefix(LOG_INFO, "Built "));
    EXPECT_TRUE(log.contains(", 64-bit"));
    // The script machine's budget is a cvar from launch on, so a command file run at start-up sets it.
    EXPECT_GE(osd_findCvar("script_maxinstructions"), 0);
}

TEST_F(HookTest, LaunchInAFolderTooLongForTheStartDirectoryKeepsNone) {
    std::string deep = work;
    // Each round adds 51 characters in a folder name of 50, so the path passes 300 while each
    // added name stays short enough for the file system.
    while (deep.size() < 300)
        deep += "/" + std::string(50, 'd');
    std::filesystem::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    const char* args[] = {"ostravel"};
    gameext_onLaunch(1, args);
    EXPECT_STREQ(gameext_startDir, "");
    EXPECT_TRUE(log.contains("no start directory is kept"));
}

// With no file to read, the hook still goes on: it sets the defaults, copies the keys, shows the
// warning box and starts the data search. The 1 it returns only tells that the settings were not
// found; the next test gets 0 with a file present.
TEST_F(HookTest, PrepareDataWithoutSettingsLogsAndReturnsOne) {
    gameext_useCwd = 1;
    settingsKeys[0] = 0x11; // left over from an earlier read: copied as the reader leaves it
    // Cleared so that the 0x11 expected below can only have arrived by the copy from settingsKeys.
    editorKeys[0] = 0;
    EXPECT_EQ(gameext_prepareData(), 1);
    EXPECT_TRUE(log.has(LOG_INFO, "Configuration file not found, using defaults."));
    EXPECT_EQ(bpp, 32);
    EXPECT_EQ(editorEyeHeight, 58);
    EXPECT_EQ(editorHeightMode, 0);
    EXPECT_EQ(editorKeys[0], 0x11);
    // Slot 0 is left out of the comparison because it holds the planted 0x11 and not its default.
    EXPECT_EQ(memcmp(editorKeys + 1, settingsKeyDefaults + 1, SETTINGS_KEY_SLOTS - 1), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Pre-Release Software Warning");
    EXPECT_EQ(boxes[0].second, "Ostravel is not ready for public use. Proceed with caution!");
    EXPECT_TRUE(log.has(LOG_INFO, "Searching for game data..."));
}

TEST_F(HookTest, PrepareDataCopiesTheConfiguredKeys) {
    gameext_useCwd = 1;
    // Key values in the file are hexadecimal without a prefix: "11" is read as 0x11 and "3B" as
    // 0x3B. Keys the file does not name, such as slot 1, keep their defaults.
    ASSERT_EQ(writeFile(work + "/ostravel.cfg", "keyforward = 11\nkeyconsole = 3B\n"), 0);
    EXPECT_EQ(gameext_prepareData(), 0);
    EXPECT_EQ(editorKeys[0], 0x11);
    EXPECT_EQ(editorKeys[19], 0x3B);
    EXPECT_EQ(editorKeys[1], settingsKeyDefaults[1]);
}

TEST_F(HookTest, EngineFailureShowsTheBoxAndReturnsMinusOne) {
    engineResult = 1;
    EXPECT_EQ(gameext_startEngine(), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Quarn Engine Initialization Error");
    EXPECT_EQ(boxes[0].second, "There was a problem initializing the engine: No palette found.");
    // Still no sky: a failed engine start returns before the default sky is added.
    EXPECT_EQ(parallaxSkyCount, 0);
}

TEST_F(HookTest, EngineStartDropsStoreFoldersMakesPalettesAndTheDefaultSky) {
    const std::string store = tempDir() + "/store";
    std::filesystem::create_directories(store);
    // The second argument marks a folder the start removes unless gameext_useCwd is set. The work
    // folder is added with 0, so it stays and moves up to place 0.
    ASSERT_EQ(vfs_addSearchDir(store.c_str(), 1), 0);
    ASSERT_EQ(vfs_addSearchDir(work.c_str(), 0), 0);
    EXPECT_EQ(gameext_startEngine(), 0);
    EXPECT_EQ(vfs_searchDirPath(0), work + "/");
    EXPECT_EQ(vfs_searchDirPath(1), nullptr);
    // The missing data file is logged as an error but does not fail the start, which has already
    // returned 0 above.
    EXPECT_TRUE(log.has(LOG_ERROR, "Could not find main data file \"KR.GRP\"!"));
    ASSERT_NE(palookup[16], nullptr);
    // Entry 200 of table 16 takes what entry 40 of table 0 holds, so the new table maps one range
    // of colours onto another and does not copy table 0 unchanged.
    EXPECT_EQ(palookup[16][200], palookup[0][40]);
    // The default sky is stored under key -1, in the first slot.
    const ParallaxSky* sky = parallaxSkyForTile(-1);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(parallaxSkyKeys[0], -1);
    EXPECT_EQ(sky->horizfrac, 8192);
    EXPECT_EQ(sky->lognumtiles, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_STREQ(gameext_defFile(), "kr.def");
}

TEST_F(HookTest, UseCwdKeepsTheStoreFolders) {
    const std::string store = tempDir() + "/store";
    std::filesystem::create_directories(store);
    ASSERT_EQ(vfs_addSearchDir(store.c_str(), 1), 0);
    gameext_useCwd = 1;
    EXPECT_EQ(gameext_startEngine(), 0);
    EXPECT_EQ(vfs_searchDirPath(0), store + "/");
}

// Sector 0's extra is taken as the visibility when it lies from 1 to 16383; both ends are tried.
// Zero, a negative number and 16384 give 2 instead. The hook also notes the wall count, which
// gameext_fixupMap later compares with numwalls.
TEST_F(HookTest, MapVisibilityComesFromSectorZero) {
    struct Case {
        int16_t extra;
        int32_t visibility;
    };
    for (const Case c :
         {Case{0, 2}, Case{16384, 2}, Case{700, 700}, Case{1, 1}, Case{16383, 16383}, Case{-5, 2}}) {
        sectors[0].extra = c.extra;
        numwalls = 12;
        gameext_afterMapLoad();
        EXPECT_EQ(viewVisibility, c.visibility) << c.extra;
        EXPECT_EQ(gameext_savedWallCount, 12);
    }
}

TEST_F(HookTest, SaveKeepsFloorLinksAndZeroesOtherWallExtra) {
    numwalls = 4;
    // Equal to numwalls, so the clearing below comes from the save itself and not from a changed
    // wall count.
    gameext_savedWallCount = 4;
    for (int i = 0; i < 4; i++)
        walls[i].extra = int16_t(10 + i);
    walls[1].cstat = 0x800; // extra is wall 1's floor-side next wall
    walls[5000].extra = 7;  // beyond numwalls: a save still clears every slot
    gameext_afterMapSave();
    EXPECT_EQ(walls[0].extra, 0);
    EXPECT_EQ(walls[1].extra, 11);
    EXPECT_EQ(walls[2].extra, 0);
    EXPECT_EQ(walls[5000].extra, 0);
    EXPECT_EQ(wallChangeCount[1], 0u);
    // The counter moves once for a record that really changed. Wall 1 kept its value, so its
    // counter stays at 0.
    EXPECT_EQ(wallChangeCount[0], 1u);
    EXPECT_EQ(wallChangeCount[6000], 0u); // nothing to clear, nothing counted
}

// With 3 walls saved and 3 present, the fixup leaves extra alone. At 4 it clears the walls without
// the 0x800 bit, keeps wall 2's link and stores 4 as the new count to compare with.
TEST_F(HookTest, WallExtraSurvivesUntilTheWallCountChanges) {
    numwalls = 3;
    for (int i = 0; i < 3; i++)
        walls[i].extra = 5;
    walls[2].cstat = 0x800;
    gameext_savedWallCount = 3;
    gameext_fixupMap();
    EXPECT_EQ(walls[0].extra, 5);
    numwalls = 4;
    gameext_fixupMap();
    EXPECT_EQ(walls[0].extra, 0);
    EXPECT_EQ(walls[1].extra, 0);
    EXPECT_EQ(walls[2].extra, 5);
    EXPECT_EQ(gameext_savedWallCount, 4);
}

// A marker with owner -1 gets 0 and one with another owner keeps it, while a sprite with a
// different picture gets -1. An extra of -1 becomes 2, even in a free slot; other values such as
// 33 stay.
TEST_F(HookTest, FixupNormalisesSpritesUsedOrFree) {
    numwalls = 0;
    sprites[3].picnum = GAMEEXT_MARKER_TILE;
    sprites[3].owner = -1;
    sprites[4].picnum = GAMEEXT_MARKER_TILE;
    sprites[4].owner = 9;
    sprites[5].picnum = 100;
    sprites[5].owner = 9;
    sprites[16383].extra = -1; // a free slot
    sprites[6].extra = 33;
    gameext_fixupMap();
    EXPECT_EQ(sprites[3].owner, 0);
    EXPECT_EQ(sprites[4].owner, 9);
    EXPECT_EQ(sprites[5].owner, -1);
    EXPECT_EQ(sprites[16383].extra, 2);
    EXPECT_EQ(sprites[6].extra, 33);
    EXPECT_EQ(spriteChangeCount[16383], 1u);
    EXPECT_EQ(spriteChangeCount[4], 0u);
}

// Running a hook again on data it has already normalised must write nothing, or each save would
// mark untouched records as changed. Comparing all counters shows this for the fixup and for the
// save hook.
TEST_F(HookTest, SecondFixupMovesNoCounter) {
    numwalls = 6;
    for (int i = 0; i < 6; i++)
        walls[i].extra = int16_t(i);
    walls[3].cstat = 0x800;
    // The step of 7 shares no factor with 2, 3 or 5, so every mix of picture, owner and extra set
    // below turns up within the first 30 sprites visited.
    for (int i = 0; i < MAXSPRITES; i += 7) {
        sprites[i].picnum = int16_t(i % 3 ? 1 : GAMEEXT_MARKER_TILE);
        sprites[i].owner = int16_t(i % 5 ? -1 : 4);
        sprites[i].extra = int16_t(i % 2 ? -1 : 8);
    }
    gameext_fixupMap();
    const std::vector<uint32_t> after = counters();
    gameext_fixupMap();
    EXPECT_EQ(counters(), after);
    gameext_afterMapSave();
    const std::vector<uint32_t> saved = counters();
    gameext_afterMapSave();
    EXPECT_EQ(counters(), saved);
}

// The hooks before a load and before a save drop cstat bit 0x8000 and reset the hide state; the
// hook after a save drops extra bit 0x1000. The other bits must survive: 0x8001 becomes 1 and
// 0x1003 becomes 3.
TEST_F(HookTest, LoadAndSaveClearTheHiddenBitAndTheSearchMark) {
    sprites[10].cstat = 0x8001;
    sprites[11].extra = 0x1003;
    gameext_spriteHideState = 2;
    gameext_beforeMapSave();
    EXPECT_EQ(sprites[10].cstat, 0x0001);
    EXPECT_EQ(gameext_spriteHideState, 0);
    sprites[10].cstat = 0x8000;
    gameext_spriteHideState = 1;
    gameext_beforeMapLoad();
    EXPECT_EQ(sprites[10].cstat, 0);
    EXPECT_EQ(gameext_spriteHideState, 0);
    gameext_afterMapSave();
    EXPECT_EQ(sprites[11].extra, 3);
}

TEST_F(HookTest, ExitClosesGroupsAndWritesTheSettings) {
    // The group is written into the folder that is then added to the search path, so it can be
    // opened by its bare name.
    ASSERT_EQ(writeFile(work + "/one.grp", gengroup_writeGrp({gengroup_textEntry("A.TXT", "a")})), 0);
    ASSERT_EQ(vfs_addSearchDir(work.c_str(), 0), 0);
    ASSERT_EQ(vfs_addGroupFile("one.grp"), 0);
    gameext_onExit();
    EXPECT_EQ(vfs_groupCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(work + "/ostravel.cfg"));
}

TEST_F(HookTest, GameMessageAndStatusLines) {
    gameext_showGameMessage("Tag 5 set");
    EXPECT_STREQ(gameext_messageText, "Tag 5 set");
    EXPECT_EQ(gameext_messageFrames, 512);
    const std::string longText(2000, 'm');
    gameext_showGameMessage(longText.c_str());
    // The 2000 characters are cut to one less than the buffer, which leaves room for the
    // terminating zero.
    EXPECT_EQ(strlen(gameext_messageText), size_t(GAMEEXT_MESSAGE_BYTES - 1));
    timer_tickCount = 345;
    gameext_status2D("Sprite 4");
    EXPECT_STREQ(statusLineText, "Sprite 4");
    // The status line is stamped with the current tick, set to 345 above.
    EXPECT_EQ(editorMessageTime, 345);
}

// The prompts' wait hands them the next typed character of a line, so the game's prompt pair and the
// number prompts behind them can be run on the same input.
std::string typedLine;
// Hands over one character for each wait and returns 1 even when the line is used up. Each typed
// line must therefore finish its prompt by itself, which is why all of them end in a carriage
// return.
int typeNext(int32_t) {
    if (!typedLine.empty()) {
        input_queueChar(uint8_t(typedLine[0]));
        typedLine.erase(0, 1);
    }
    return 1;
}
// Counts the frames the prompts present, so the end of the test can tell that they drew through
// the service.
int32_t noPresents = 0;

TEST_F(HookTest, PromptPairGivesWhatTheNumberPromptsGive) {
    prompt_services.waitForEvent = typeNext;
    prompt_services.present = [](int) { noPresents++; };
    prompt_services.draw3DView = nullptr;
    prompt_services.frameKeys = nullptr;
    // Typed digits are appended to the start value. 3 with "-5" becomes -3, then -35. 7 with "999"
    // becomes 79, and the further nines are refused because 799 is above 100. Two backspaces take
    // 50 to 5 and then 0, so the 4 gives 4.
    struct Case {
        const char* typed;
        int32_t start, maximum, flags;
        int32_t expected;
    } cases[] = {
        {"12\r", 0, 100, 0, 12},    {"-5\r", 3, 100, 1, -35}, {"999\r", 7, 100, 0, 79},
        {"\b\b4\r", 50, 100, 0, 4}, {"d\r\r", 2, 100, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        int32_t results[4];
        // Filled again before each of the four calls, because typeNext eats the line as the prompt
        // reads it.
        typedLine = c.typed;
        results[0] = gameext_prompt2D("Lotag: ", c.start, c.maximum, c.flags);
        typedLine = c.typed;
        results[1] = getnumber16("Lotag: ", c.start, c.maximum, c.flags, nullptr);
        typedLine = c.typed;
        results[2] = gameext_prompt3D("Lotag: ", c.start, c.maximum, c.flags);
        typedLine = c.typed;
        results[3] = getnumber256("Lotag: ", c.start, c.maximum, c.flags, nullptr);
        for (int32_t r : results)
            EXPECT_EQ(r, c.expected);
    }
    // A held Esc, with and without a value.
    input_keyState[0x01] = 1;
    EXPECT_EQ(gameext_prompt2D("Lotag: ", 9, 100, 0), 9);
    // Pressed again so that the second prompt also starts with Esc held, whatever the first one
    // left in the key state. Without the flag Esc gives the start value 9; with it,
    // PROMPT_CANCELLED.
    input_keyState[0x01] = 1;
    EXPECT_EQ(gameext_prompt3D("Lotag: ", 9, 100, PROMPT_ESC_NO_VALUE), PROMPT_CANCELLED);
    EXPECT_GT(noPresents, 0);
}

TEST_F(HookTest, NextMarkerTagSkipsTheReservedHitags) {
    numsectors = 2;
    // Puts a sprite into a sector's list, as a marker unless another picture is given.
    auto marker = [](int sector, int hitag, int lotag, int picnum = GAMEEXT_MARKER_TILE) {
        const int i = insertsprite(sector, 0);
        sprites[i].picnum = int16_t(picnum);
        sprites[i].hitag = int16_t(hitag);
        sprites[i].lotag = int16_t(lotag);
    };
    marker(0, 2, 7);
    marker(1, 135, 50); // reserved
    marker(1, 4, 20);
    marker(0, 9, 90, 100); // not a marker
    marker(3, 4, 99);      // a sector beyond numsectors
    timer_tickCount = 12;
    // Only the lotags 7 and 20 count, so the answer is 20 + 1. Had one of the other three been
    // counted, it would be 51, 91 or 100.
    EXPECT_EQ(gameext_findNextMarkerTag(), 21);
    EXPECT_EQ(gameext_nextTag, 21);
    EXPECT_STREQ(statusLineText, "Next tag = 21");
    EXPECT_EQ(editorMessageTime, 12);
    // With no sectors there is no list to walk, so the sprites still in place give no tag.
    numsectors = 0;
    EXPECT_EQ(gameext_findNextMarkerTag(), 0);
}

// A damaged sector list (a cycle, an index past the sprites) ends the walk instead of running on.
TEST_F(HookTest, NextMarkerTagEndsOnDamagedSpriteLists) {
    numsectors = 2;
    for (int lotag : {5, 8}) {
        const int i = insertsprite(0, 0);
        sprites[i].picnum = GAMEEXT_MARKER_TILE;
        sprites[i].hitag = 2;
        sprites[i].lotag = int16_t(lotag);
    }
    const int second = nextspritesect[headspritesect[0]];
    // The value is used as an index on the next line, so a list without a second sprite must stop
    // the test.
    ASSERT_GE(second, 0);
    nextspritesect[second] = int16_t(headspritesect[0]); // a cycle
    const int other = insertsprite(1, 0);
    nextspritesect[other] = int16_t(MAXSPRITES + 10); // beyond the sprites
    // The walk must reach both markers before it ends: the larger lotag, 8, gives 9.
    EXPECT_EQ(gameext_findNextMarkerTag(), 9);
    // The links are mended so that nothing that runs after this walks a broken list.
    nextspritesect[second] = -1;
    nextspritesect[other] = -1;
}

// 32767 + 1 does not fit a 16-bit tag. The result is 0, meaning no tag, and neither a negative
// number nor 41 from the smaller marker.
TEST_F(HookTest, NextMarkerTagDoesNotWrapPastTheLargestTag) {
    numsectors = 1;
    for (int lotag : {32767, 40}) {
        const int i = insertsprite(0, 0);
        sprites[i].picnum = GAMEEXT_MARKER_TILE;
        sprites[i].hitag = 2;
        sprites[i].lotag = int16_t(lotag);
    }
    EXPECT_EQ(gameext_findNextMarkerTag(), 0);
    EXPECT_STREQ(statusLineText, "Next tag = 0");
}

// These hold before any hook has run. The eye height of 32 differs from the 58 that
// gameext_prepareData sets when it finds no settings.
TEST_F(HookTest, StartValues) {
    EXPECT_EQ(gameext_captionLevel, 2);
    EXPECT_EQ(gameext_nextTag, 1);
    EXPECT_EQ(gameext_voxelsOn, 1);
    EXPECT_EQ(gameext_rotateItems, 1);
    EXPECT_EQ(gameext_itemSizes, 1);
    EXPECT_EQ(gameext_searchByPicture, 1);
    EXPECT_EQ(gameext_messageFrames, 0);
    EXPECT_EQ(editorEyeHeight, 32);
}

// Every hitag from -2 to 140 and the ends of the 16-bit range, one lone marker at a time: the 61 hitags
// that are not tag numbers leave no tag (0), every other one gives the marker's lotag + 1.
TEST_F(HookTest, NextMarkerTagHitagTableCase) {
    static const std::set<int> reservedHitags = {
        0,  1,  3,  5,  16, 23, 25, 27, 29, 30,  31,  32,  33,  34,  37,  38,  39,  42,  45, 46, 47,
        48, 49, 50, 51, 52, 53, 55, 56, 62, 64,  65,  66,  68,  71,  72,  73,  74,  75,  76, 77, 78,
        79, 80, 81, 82, 90, 94, 97, 98, 99, 100, 101, 102, 110, 111, 112, 113, 114, 115, 135};
    // A set silently drops duplicates, so the count catches a number listed twice by mistake.
    ASSERT_EQ(reservedHitags.size(), 61u);
    numsectors = 1;
    const int i = insertsprite(0, 0);
    sprites[i].picnum = GAMEEXT_MARKER_TILE;
    sprites[i].lotag = 400;
    std::vector<int> hitags = {-32768, 32767, 1000, 2307};
    for (int h = -2; h <= 140; h++)
        hitags.push_back(h);
    for (int hitag : hitags) {
        sprites[i].hitag = int16_t(hitag);
        // Each call starts afresh: a reserved hitag gives 0 even right after a call that returned
        // 401.
        EXPECT_EQ(gameext_findNextMarkerTag(), reservedHitags.count(hitag) ? 0 : 401) << hitag;
    }
}

// The next tag is one above the largest marker lotag: a lone marker with lotag 0 gives 1, the largest
// lotag that leaves a number (32766) gives 32767.
TEST_F(HookTest, NextMarkerTagIsOneAboveTheLargestLotag) {
    numsectors = 1;
    const int i = insertsprite(0, 0);
    sprites[i].picnum = GAMEEXT_MARKER_TILE;
    sprites[i].hitag = 2;
    // A lotag of 0 counts as a tag in use and gives 1, but -3 is passed over and gives 0, not -2.
    for (const auto& [lotag, next] : {std::pair{0, 1}, std::pair{32766, 32767}, std::pair{-3, 0}}) {
        sprites[i].lotag = int16_t(lotag);
        EXPECT_EQ(gameext_findNextMarkerTag(), next) << lotag;
        EXPECT_EQ(gameext_nextTag, next) << lotag;
    }
}

// A list that leads to the number one past the last sprite ends there: the record behind the sprites
// (a marker with a high lotag here) is never read.
TEST_F(HookTest, NextMarkerTagStopsAtTheFirstNumberPastTheSprites) {
    numsectors = 1;
    const int i = insertsprite(0, 0);
    sprites[i].picnum = GAMEEXT_MARKER_TILE;
    sprites[i].hitag = 2;
    sprites[i].lotag = 6;
    // A copy of the sprites with one record more, so that reading past the end would find a real
    // marker and give 501 instead of touching foreign memory.
    std::vector<sprite> wider(sprites, sprites + MAXSPRITES);
    wider.push_back(sprites[i]);
    wider.back().lotag = 500;
    sprite* const saved = sprites;
    sprites = wider.data();
    nextspritesect[i] = int16_t(MAXSPRITES);
    const int next = gameext_findNextMarkerTag();
    nextspritesect[i] = -1;
    // The global pointer goes back before the vector it points into is destroyed.
    sprites = saved;
    EXPECT_EQ(next, 7);
}

// The start folder takes the working directory with "/" behind it only when both fit in the buffer with
// its terminating zero: a directory of 254 characters fits, one of 255 does not.
TEST_F(HookTest, LaunchKeepsTheStartFolderUpToTheBuffersLastByte) {
    for (const size_t length : {size_t(GAMEEXT_PATH_BYTES - 2), size_t(GAMEEXT_PATH_BYTES - 1)}) {
        SCOPED_TRACE(length);
        std::string deep = work;
        // Stops when at most 60 characters are missing, and at least 10 still are, so one last
        // folder name can fill the rest exactly. From 40 characters towards 254 the path grows to
        // 91, 142, 193 and 244, and the last step adds "/" and 9 letters.
        while (deep.size() + 60 < length)
            deep += "/" + std::string(50, 'd');
        // Fails here if the temporary folder is already too long, before the subtraction below
        // could wrap around.
        ASSERT_LT(deep.size() + 1, length);
        deep += "/" + std::string(length - deep.size() - 1, 'e');
        ASSERT_EQ(deep.size(), length);
        std::filesystem::create_directories(deep);
        ASSERT_EQ(chdir(deep.c_str()), 0);
        const char* args[] = {"ostravel"};
        gameext_onLaunch(1, args);
        // The 2 stands for the slash and the terminating zero.
        if (length + 2 <= size_t(GAMEEXT_PATH_BYTES))
            EXPECT_EQ(std::string(gameext_startDir), deep + "/");
        else
            EXPECT_STREQ(gameext_startDir, "");
    }
}

// The save clears the search marks of the sprites only, not of a record behind them.
TEST_F(HookTest, SaveClearsTheSearchMarksOfTheSpritesOnly) {
    sprites[MAXSPRITES - 1].extra = 0x1000;
    std::vector<sprite> wider(sprites, sprites + MAXSPRITES);
    wider.push_back(sprites[MAXSPRITES - 1]);
    sprite* const saved = sprites;
    // The hook now works on the copy, so the results are read from the vector and not from the
    // fixture's own sprites.
    sprites = wider.data();
    gameext_afterMapSave();
    sprites = saved;
    EXPECT_EQ(wider[MAXSPRITES - 1].extra, 0);
    EXPECT_EQ(wider[MAXSPRITES].extra, 0x1000);
}

// A changed wall count clears the extra of the map's walls only: the slot after the last wall keeps it.
TEST_F(HookTest, FixupClearsTheExtraOfTheMapsWallsOnly) {
    numwalls = 3;
    // A saved count above numwalls is a change too, so losing walls also triggers the clearing.
    gameext_savedWallCount = 5;
    for (int w = 0; w <= 3; w++)
        walls[w].extra = 7;
    gameext_fixupMap();
    for (int w = 0; w < 3; w++)
        EXPECT_EQ(walls[w].extra, 0) << w;
    // Unlike the save hook, which clears all wall slots, the fixup stops at numwalls.
    EXPECT_EQ(walls[3].extra, 7);
    EXPECT_EQ(gameext_savedWallCount, 3);
}

} // namespace
