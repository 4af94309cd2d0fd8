// Map open, new, save and crash save: the result words, what a failed open keeps, the names saves write
// under, the crash copy's name, detached sectors written whole, and the game's hooks at their points.
#include "editor/files/mapio.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/settings.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/services/statusline.h"
#include "editor/services/taglabels.h"
#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/spritelist.h"
#include "engine/video/videomode.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/savefiles_testutil.h"
#include "tests/support/testtools.h"
#include "tests/support/userlinks_testutil.h"
#include "tools/gen/gen_map.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Counts of the game's map hooks, in the order they ran.
std::string hookTrace;

class MapIoTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        osd_init();
        log.attach();
        pathsearchmode = 1;
        hookTrace.clear();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        if (!memoryFolder.empty()) std::filesystem::remove_all(memoryFolder);
        OstravelTest::TearDown();
    }
    // The folder the test works in (its working folder): the test's temporary folder, or one on the
    // memory file system once useMemoryFolder was called (where there is one).
    std::string folder() { return memoryFolder.empty() ? tempDir() : memoryFolder; }
    void useMemoryFolder() {
        memoryFolder = makeMemoryFolder();
        if (!memoryFolder.empty()) {
            ASSERT_EQ(chdir(memoryFolder.c_str()), 0);
        }
    }
    std::string memoryFolder;
    void traceHooks() {
        gameHooks.beforeMapLoad = [] { hookTrace += "L"; };
        gameHooks.afterMapLoad = [] { hookTrace += "l"; };
        gameHooks.beforeMapSave = [] { hookTrace += "S"; };
        gameHooks.afterMapSave = [] { hookTrace += "s"; };
    }
    LogCapture log{LOG_INFO};
    std::string oldCwd;
};

TEST_F(MapIoTest, OpeningAMapReportsItsVersionNameTagsAndState) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    EXPECT_TRUE(log.logged("Loaded V7 map two.map successfully"));
    EXPECT_STREQ(boardName, "two.map");
    EXPECT_STREQ(lastLoadedMapName, "two.map");
    EXPECT_EQ(numsectors, 2);

    // With a tag-label file beside it, and with sprites the reader removed.
    ASSERT_EQ(writeFile("two.maptags", std::string("5 DOOR\n")), 0);
    GenMap map = genmap_twoRooms();
    genmap_addSprite(map, 0, -1024, 0, 0, 0);
    genmap_addSprite(map, 0, -1000, 0, 0, 0);
    map.sprites[1].sectnum = MAXSECTORS; // stored free: the reader counts it as removed
    map.sprites[1].statnum = MAXSTATUS;
    ASSERT_EQ(genmap_writeFile("two.map", map, 7), 0);
    log.clear();
    mapChanged = 1; // reopening the board throws its changes away
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    EXPECT_TRUE(log.logged("Loaded V7 map two.map w/tags (removed 1 sprites)"))
        << testing::PrintToString(log.lines());
    EXPECT_STREQ(editor_tagLabelOf(5), "DOOR");
    EXPECT_EQ(mapChanged, 0);
}

TEST_F(MapIoTest, RemovedSpritesAreReportedBeforeAModerateCorruption) {
    for (const int removed : {0, 1}) {
        SCOPED_TRACE(removed);
        GenMap map = genmap_twoRooms();
        genmap_addSprite(map, 0, 600000, 0, 0, 0); // outside the grid: a level-3 error
        genmap_addSprite(map, 0, -1000, 0, 0, 0);
        if (removed) {
            map.sprites[1].sectnum = MAXSECTORS;
            map.sprites[1].statnum = MAXSTATUS;
        }
        ASSERT_EQ(genmap_writeFile("odd.map", map, 7), 0);
        log.clear();
        ASSERT_EQ(editor_openMap("odd.map", 1), 0);
        EXPECT_TRUE(log.logged(removed ? "Loaded V7 map odd.map (removed 1 sprites)"
                                       : "Loaded V7 map odd.map (moderate corruption)"))
            << testing::PrintToString(log.lines());
    }
}

// A fault of the lowest level (here a not face-aligned sprite of the game that checks for it) is a
// moderate corruption too.
TEST_F(MapIoTest, ALevelOneFaultIsAModerateCorruption) {
    corruptcheck_game_brannock = 1;
    GenMap map = genmap_twoRooms();
    genmap_addSprite(map, 0, -1000, 0, 0, 0);
    map.sprites[0].picnum = 1;
    map.sprites[0].cstat = 16;
    ASSERT_EQ(genmap_writeFile("odd.map", map, 7), 0);
    ASSERT_EQ(editor_openMap("odd.map", 1), 0);
    EXPECT_EQ(editor_checkCorruption(4, 0), 1);
    EXPECT_TRUE(log.logged("Loaded V7 map odd.map (moderate corruption)"))
        << testing::PrintToString(log.lines());
}

TEST_F(MapIoTest, AWallLinkPastTheWallArrayIsAnExtremeCorruption) {
    GenMap map = genmap_twoRooms();
    map.walls[0].nextwall = 20000;
    ASSERT_EQ(genmap_writeFile("bad.map", map, 7), 0);
    ASSERT_EQ(editor_openMap("bad.map", 1), 0);
    EXPECT_TRUE(log.logged("Loaded V7 map bad.map (EXTREME corruption)"))
        << testing::PrintToString(log.lines());
}

// Only the game's file system listing group files alone reads from groups only: with the local file
// system the choice is no restriction, and a map on disk opens.
TEST_F(MapIoTest, TheGroupOnlyChoiceRestrictsOnlyTheGamesFileSystem) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    pathsearchmode = 1;
    browserGrpOnly = 1;
    EXPECT_EQ(editor_openMap("two.map", 1), 0);
    EXPECT_EQ(numsectors, 2);
}

// The map hack beside the map: loaded and named, or reported missing (and then not looked for again).
TEST_F(MapIoTest, TheMapHackIsLoadedOrReportedMissing) {
    snprintf(boardName, sizeof boardName, "x.map");
    ASSERT_EQ(writeFile("x.mhk", std::string("\n")), 0);
    mapHackState = 1;
    editor_loadMapHack(1);
    EXPECT_EQ(mapHackState, 1);
    EXPECT_TRUE(log.contains("Loaded map hack file 'x.mhk'")) << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("No maphack"));
    ASSERT_EQ(unlink("x.mhk"), 0);
    log.clear();
    editor_loadMapHack(1);
    EXPECT_EQ(mapHackState, 2);
    EXPECT_TRUE(log.contains("No maphack found for map x.map"));
}

TEST_F(MapIoTest, AnOpenFailureIsReportedWithItsCause) {
    editor_reportOpenFailure(MAPIO_OPEN_NAME_TOO_LONG);
    EXPECT_TRUE(log.contains("Map name too long (more than 255 characters): nothing loaded."))
        << testing::PrintToString(log.lines());
    editor_reportOpenFailure(-3);
    EXPECT_TRUE(log.contains("Invalid map format, nothing loaded (code -3)."));
}

TEST_F(MapIoTest, AFailedOpenKeepsTheEditorsStateAndTheMap) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    // The state a failed open must keep.
    mapChanged = 1;
    editor_tagLabelSet("DOOR", 5);
    highlightSetBit(selSectors, 1, true);
    updatehighlightsector();
    highlightSetBit(selWalls, 2, true);
    updatehighlight();
    editor_detachHighlightedSectors(0);
    yaxGrayZRange[0] = -100;
    yaxGrayZRange[1] = 100;
    const std::vector<uint8_t> file = readFile("two.map");
    ASSERT_EQ(writeFile("cut.map", std::vector<uint8_t>(file.begin(), file.begin() + 60)), 0);
    traceHooks();

    EXPECT_EQ(editor_openMap("cut.map", 0), -3);
    EXPECT_EQ(editor_openMap("missing.map", 0), -1);
    EXPECT_EQ(hookTrace, "LL");
    EXPECT_STREQ(boardName, "two.map");
    EXPECT_STREQ(lastLoadedMapName, "two.map");
    EXPECT_EQ(mapChanged, 1);
    EXPECT_STREQ(editor_tagLabelOf(5), "DOOR");
    EXPECT_TRUE(highlightBit(selSectors, 1));
    EXPECT_EQ(selSectorCount, 1);
    EXPECT_TRUE(highlightBit(selWalls, 2));
    EXPECT_EQ(detachedNextWalls, detachedNextWallTable);
    EXPECT_EQ(yaxGrayZRange[0], -100);
    EXPECT_EQ(yaxGrayZRange[1], 100);
    EXPECT_EQ(numsectors, 2);
}

// boardName holds 255 characters: a longer name is refused before the hooks or the reader run (a cut
// name would make the next save write another file); one of exactly 255 opens and is kept whole.
TEST_F(MapIoTest, ANameLongerThanTheBoardNameHoldsIsRefusedUnread) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    mapChanged = 1;
    const std::string folder = std::string(120, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Valid maps of 256 and 255 characters, and a file at the 255-character cut of the longer one.
    const std::string tooLong = folder + "/" + std::string(131, 'x') + ".map";
    const std::string fits = folder + "/" + std::string(130, 'x') + ".map";
    ASSERT_EQ(tooLong.size(), 256u);
    ASSERT_EQ(fits.size(), 255u);
    ASSERT_EQ(genmap_writeFile(tooLong, genmap_grid(4, 1024), 7), 0);
    ASSERT_EQ(genmap_writeFile(fits, genmap_grid(3, 1024), 7), 0);
    traceHooks();

    EXPECT_EQ(editor_openMap(tooLong.c_str(), 0), MAPIO_OPEN_NAME_TOO_LONG);
    EXPECT_EQ(hookTrace, "");
    EXPECT_EQ(numsectors, 2);
    EXPECT_STREQ(boardName, "two.map");
    EXPECT_EQ(mapChanged, 1);
    EXPECT_STREQ(editor_openFailureReason(MAPIO_OPEN_NAME_TOO_LONG),
                 "its name is longer than 255 characters");
    // The map browser's choice goes the same way.
    snprintf(selectedMapPath, sizeof selectedMapPath, "%s", fits.c_str());
    EXPECT_EQ(editor_openMap(nullptr, 0), 0);
    EXPECT_EQ(numsectors, 3);
    EXPECT_EQ(std::string(boardName), fits);
}

TEST_F(MapIoTest, AnOpenClearsEveryHighlightOfTheOldMap) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    highlightSetBit(selSectors, 1, true);
    updatehighlightsector();
    highlightSetBit(selWalls, 2, true);
    updatehighlight();
    editor_detachHighlightedSectors(0);
    yaxGrayZRange[0] = -100;
    traceHooks();
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    EXPECT_EQ(hookTrace, "Ll");
    EXPECT_FALSE(highlightBit(selSectors, 1));
    EXPECT_EQ(selSectorCount, -1);
    EXPECT_FALSE(highlightBit(selWalls, 2));
    EXPECT_EQ(selWallSpriteCount, -1);
    EXPECT_EQ(detachedNextWalls, nullptr);
    EXPECT_EQ(yaxGrayZRange[0], INT32_MIN);
    EXPECT_EQ(yaxGrayZRange[1], INT32_MAX);
}

TEST_F(MapIoTest, SavesWriteTheNameTheBackupAndTheHooksInOrder) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    ASSERT_EQ(mkdir("maps", 0700), 0);
    editorPos = {-512, 100, -4096};
    editorAngle = 300;
    traceHooks();

    struct Case {
        int searchMode;
        const char* name;
        const char* written;
        const char* tags; // the label file written beside it
    } cases[] = {{1, "maps/e1l1.map", "maps/e1l1.map", "maps/e1l1.maptags"},
                 {0, "maps/e1l1.map", "e1l1.map", "e1l1.maptags"}};
    for (const bool labelled : {false, true}) {
        if (labelled) editor_tagLabelSet("DOOR", 5);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (labelled ? " with labels" : ""));
            pathsearchmode = c.searchMode;
            hookTrace.clear();
            log.clear();
            mapChanged = 1;
            EXPECT_EQ(editor_saveMapWithReport(c.name), 0);
            EXPECT_EQ(hookTrace, "Ss");
            EXPECT_EQ(mapChanged, 0);
            EXPECT_TRUE(log.logged(std::string(labelled ? "Saved board and tags to " : "Saved board to ") +
                                   c.written + "."))
                << testing::PrintToString(log.lines());
            struct stat st {};
            EXPECT_EQ(stat(c.written, &st), 0);
            // The labels go beside the map as written, never beside the name asked for.
            EXPECT_EQ(stat(c.tags, &st) == 0, labelled);
            if (labelled) {
                EXPECT_EQ(readFile(c.tags), std::vector<uint8_t>({'5', ' ', 'D', 'O', 'O', 'R', '\r', '\n'}));
                unlink(c.tags);
            }
        }
    }
    // The backup holds the camera as its start position.
    int32_t position[3];
    int16_t angle, sector;
    ASSERT_GE(engineReadMap("backup.map", 0, position, &angle, &sector), 0);
    EXPECT_EQ(position[0], -512);
    EXPECT_EQ(position[2], -4096);
    EXPECT_EQ(angle, 300);
}

// The map keeps the start position it was opened with wherever the camera goes; only the backup copy
// takes the camera.
TEST_F(MapIoTest, ASaveWritesTheOpenedStartPositionAndTheBackupTheCamera) {
    GenMap map = genmap_grid(4, 262144, 2); // cells of 262144 units: the grid spans 0..524288
    map.startX = 400000;
    map.startY = 300000;
    map.startZ = -8192;
    map.startAngle = 1234;
    map.startSector = 3;
    ASSERT_EQ(genmap_writeFile("big.map", map, 7), 0);
    ASSERT_EQ(editor_openMap("big.map", 1), 0);
    editorPos = {100000, 200000, -4096};
    editorAngle = 512;
    editorSector = 0;
    ASSERT_NE(editor_writeMap("saved.map"), nullptr);

    struct Case {
        const char* name;
        int32_t x, y, z;
        int16_t angle, sector;
    } cases[] = {{"saved.map", 400000, 300000, -8192, 1234, 3},
                 {"backup.map", 100000, 200000, -4096, 512, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t position[3];
        int16_t angle = -1, sector = -1;
        ASSERT_GE(engineReadMap(c.name, 0, position, &angle, &sector), 0);
        EXPECT_EQ(position[0], c.x);
        EXPECT_EQ(position[1], c.y);
        EXPECT_EQ(position[2], c.z);
        EXPECT_EQ(angle, c.angle);
        EXPECT_EQ(sector, c.sector);
    }
}

TEST_F(MapIoTest, AFailedSaveSaysSoAndKeepsTheChanges) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    mapChanged = 1;
    EXPECT_EQ(editor_writeMap("no/such/folder/x.map"), nullptr);
    // The caller hears of the failure too (save-as keeps the old name on it).
    EXPECT_EQ(editor_saveMapWithReport("no/such/folder/x.map"), -1);
    EXPECT_TRUE(log.logged("SAVING BOARD FAILED: No such file or directory."));
    EXPECT_EQ(mapChanged, 1);
}

// A map with a second name (a hard link) is saved as a new file: the other name keeps the old map, which
// the user reads on the screen (here the 3D message line) and in the log, as a warning (no error). A map
// with one name is saved without a word of it.
TEST_F(MapIoTest, SavingAHardLinkedMapSaysItsOtherNamesKeepTheOldMap) {
    const std::string notice = "two.map saved; its other names (hard links) keep the old map.",
                      shown = "two.map saved; its hard links keep the old map.";
    osd_setStyle(0, 0, 0, 4, 2, 4, "^14", "^14", "^14", 0); // the game's: its error colour logs errors
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "one name");
        unlink("other.map");
        GenMap map = genmap_twoRooms();
        map.startX = -3000;
        ASSERT_EQ(genmap_writeFile("two.map", map, 7), 0);
        const std::vector<uint8_t> old = readFile("two.map");
        if (linked) {
            ASSERT_EQ(link("two.map", "other.map"), 0);
        }
        ASSERT_EQ(editor_openMap("two.map", 1), 0);
        startPosition.x = 3000;
        log.clear();
        message3DText[0] = 0;
        videoModeTag = VIDEO_MODE_TAG_3D;
        const char* written = editor_writeMap(nullptr);
        videoModeTag = 0;
        EXPECT_STREQ(written, "two.map");
        EXPECT_FALSE(readFile("two.map") == old);
        if (linked) {
            EXPECT_TRUE(readFile("other.map") == old) << "the other name keeps the old map";
        }
        EXPECT_EQ(log.has(LOG_WARNING, notice), linked) << testing::PrintToString(log.lines());
        EXPECT_EQ(log.count(LOG_ERROR), 0) << "a notice is no error: " << testing::PrintToString(log.lines());
        EXPECT_EQ(std::string(message3DText), linked ? shown : "");
    }
}

// A temporary file that a killed save left beside a map, when it does not hold the map's very bytes
// (whatever the dates say: newer, as old, older, the map put back dated ahead of the clock; or no map at
// all: its first save killed), may hold work the map lacks: opening the map (or another in its folder, or
// failing to, as a missing one) moves it to a name of the user's kind that no save touches, never over a
// file of the user's, and says so on the line of the mode in effect, in words that fit the narrowest (62
// columns) and stay until the user acts, and in the log as a warning with both paths, not as an error. One
// that holds the map's very bytes holds nothing it lacks: it is removed without a word. The open is given
// an absolute path, as the run command gives it.
TEST_F(MapIoTest, AnOpenKeepsALeftoverTheMapWasNotSavedAfterUnderANameOfItsOwn) {
    useMemoryFolder();
    osd_setStyle(0, 0, 0, 4, 2, 4, "^14", "^14", "^14", 0); // the game's: its error colour logs errors
    const auto setTime = [](const std::string& name, time_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << name;
    };
    const std::string where = folder() + "/";
    const time_t now = time(nullptr);
    const std::string longName = std::string(250, 'm') + ".map",
                      keptLong = std::string(241, 'm') + "-recovered.map";
    struct Row {
        const char* what;
        const char* leftOf; // the map whose save left it
        time_t mapTime, leftoverTime;
        const char* opened;
        const char* keptAs; // null: not kept
    } rows[] = {
        {"newer", "two.map", 1700000000, 1700000001, "two.map", "two-recovered.map"},
        {"older", "two.map", 1700000000, 1699999999, "two.map", "two-recovered.map"},
        {"the map's very bytes, newer", "two.map", 1700000000, 1700000001, "two.map", nullptr},
        // The backup copy's are left to its saves (it holds nothing the map's own save does not).
        {"the backup copy's, with no copy there", "backup.map", 0, 1700000000, "two.map", nullptr},
        {"as old", "two.map", 1700000000, 1700000000, "two.map", "two-recovered.map"},
        {"the map dated a day ahead", "two.map", now + 86400, now + 60, "two.map", "two-recovered.map"},
        // Killed, then the map put back from an archive dated ahead: both its dates are later.
        {"the map put back dated ahead since", "two.map", now + 86400, now - 60, "two.map",
         "two-recovered.map"},
        {"a save as killed, another map opened", "new.map", 0, 1700000000, "two.map", "new-recovered.map"},
        {"a save as killed, its map opened", "new.map", 0, 1700000000, "new.map", "new-recovered.map"},
        {"a long name", "a-map-whose-name-is-longer-than-any-line-would-hold-whole.map", 0, 1700000000,
         "two.map", "a-map-whose-name-is-longer-than-any-line-would-hold-whole-recovered.map"},
        {"a map without an extension, opened", "level", 0, 1700000000, "level", "level-recovered.map"},
        // A leading dot starts the name, no extension.
        {"a hidden map without an extension, opened", ".hidden", 0, 1700000000, ".hidden",
         ".hidden-recovered.map"},
        // 254 characters: the kept name is cut to the 255 a folder entry holds.
        {"a name as long as a folder entry, opened", longName.c_str(), 0, 1700000000, longName.c_str(),
         keptLong.c_str()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
        if (strcmp(r.leftOf, "two.map") != 0) unlink(r.leftOf);
        const bool sameBytes = strncmp(r.what, "the map's very bytes", 20) == 0;
        const std::vector<uint8_t> mapBytes = readFile("two.map");
        const std::string contents =
            sameBytes ? std::string(mapBytes.begin(), mapBytes.end()) : "the first bytes of a map";
        const std::string left = leaveLeftover(where + r.leftOf, contents, true);
        ASSERT_FALSE(left.empty());
        if (r.mapTime) setTime(r.leftOf, r.mapTime);
        setTime(left, r.leftoverTime);
        log.clear();
        statusLineText[0] = 0;
        videoModeTag = 1; // a 2D mode at 640 x 480
        xdim = 640;
        ydim = 480;
        // A name too long to be given with its folder is opened in the working folder.
        const std::string prefix = strlen(r.opened) > 200 ? "" : where;
        const int result = editor_openMap((prefix + r.opened).c_str(), 1);
        EXPECT_EQ(result, strcmp(r.opened, "two.map") == 0 ? 0 : -1);
        ASSERT_EQ(keptLong.size(), 255u);
        videoModeTag = 0;
        EXPECT_EQ(log.count(LOG_ERROR), 0) << testing::PrintToString(log.lines());
        if (!r.keptAs) {
            EXPECT_EQ(std::string(statusLineText), "");
            EXPECT_EQ(log.count(LOG_WARNING), 0) << testing::PrintToString(log.lines());
            if (sameBytes) {
                EXPECT_NE(access(left.c_str(), F_OK), 0) << "the copy of the map's own bytes is left";
                continue;
            }
            EXPECT_EQ(readTextFile(left), "the first bytes of a map");
            ASSERT_EQ(unlink(left.c_str()), 0);
            continue;
        }
        EXPECT_NE(access(left.c_str(), F_OK), 0) << "the leftover's own name is gone";
        EXPECT_EQ(readTextFile(r.keptAs), "the first bytes of a map");
        const std::string line = statusLineText;
        EXPECT_LE(line.size(), 62u) << line;
        EXPECT_TRUE(editor_noticeHeld());
        EXPECT_TRUE(log.has(LOG_WARNING, prefix + left.substr(where.size()) + ", left by a save of " +
                                             prefix + r.leftOf + " that did not finish, is kept as " +
                                             prefix + r.keptAs + "."))
            << testing::PrintToString(log.lines());
        EXPECT_TRUE(log.has(LOG_WARNING, line)) << testing::PrintToString(log.lines());
        if (r.keptAs == keptLong) {
            EXPECT_EQ(line, "Unfinished save kept as mmmmmmmmmmmmmmmmm...mmmm-recovered.map");
        } else if (strlen(r.keptAs) < 40) {
            EXPECT_EQ(line, std::string("Unfinished save of ") + r.leftOf + " kept as " + r.keptAs);
        } else {
            // Shortened in the middle: the words, the first letters and the extension stay.
            EXPECT_EQ(line, "Unfinished save kept as a-map-whose-name-...hole-recovered.map");
        }
        ASSERT_EQ(unlink(r.keptAs), 0);
    }

    // A user's own file of the kept name is never written over; a save keeps a leftover it finds that the
    // open did not see (left since), and says so in 3D; it removes those of the map and the tag file that
    // hold their file's very bytes and the older one of the backup (which the program remakes), and
    // nothing else.
    ASSERT_EQ(writeFile("two-recovered.map", std::string("the user's own")), 0);
    ASSERT_EQ(writeFile("two.maptags", std::string("5 DOOR\n")), 0);
    ASSERT_EQ(genmap_writeFile("backup.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    setTime("two.map", 1700000000);
    const std::string left = leaveLeftover("two.map", "left since the open", true);
    const std::vector<uint8_t> mapBytes = readFile("two.map");
    std::vector<std::string> older = {
        leaveLeftover("two.map", std::string(mapBytes.begin(), mapBytes.end()), false),
        leaveLeftover("backup.map", "older", true), leaveLeftover("two.maptags", "5 DOOR\n", false)};
    for (const std::string& name : older) {
        ASSERT_FALSE(name.empty());
        setTime(name, 1600000000);
    }
    const char* others[] = {"two.map.backup", "other.map.aB3dE9", "two.map.aB3dE", "two.map.aB3dE9"};
    for (const char* name : others)
        ASSERT_EQ(writeFile(name, std::string("kept")), 0);
    log.clear();
    message3DText[0] = 0;
    videoModeTag = VIDEO_MODE_TAG_3D;
    EXPECT_EQ(editor_saveMapWithReport(nullptr), 0);
    videoModeTag = 0;
    const std::string notice = "Unfinished save of two.map kept as two-recovered-2.map";
    EXPECT_TRUE(log.has(LOG_WARNING, notice)) << testing::PrintToString(log.lines());
    EXPECT_EQ(std::string(message3DText), notice) << "the notice stays on the screen";
    EXPECT_TRUE(log.logged("Saved board and tags to two.map."));
    EXPECT_EQ(readTextFile("two-recovered-2.map"), "left since the open");
    EXPECT_EQ(readTextFile("two-recovered.map"), "the user's own");
    for (const std::string& name : older)
        EXPECT_NE(access(name.c_str(), F_OK), 0) << name;
    ASSERT_NE(editor_writeMap(nullptr), nullptr);
    EXPECT_EQ(readTextFile("two-recovered-2.map"), "left since the open");
    for (const char* name : others)
        EXPECT_EQ(readTextFile(name), "kept") << name;
    EXPECT_EQ(log.count(LOG_ERROR), 0) << testing::PrintToString(log.lines());
}

// A save killed before each of the map file's calls, both ways of making the
// temporary file: the map is whole, old or new; opening it as the run command does (an absolute path) at
// 640 x 480, in 3D and in 2D, says in one whole line where a whole new copy left beside it went; three
// saves after that keep that copy, leave nothing of the killed save behind and change none of the user's
// files beside the map (a file of the kept name, its hard link, its own suffixes, a symbolic link, a file
// open for writing).
// Each way of making the temporary file: without a name (true), the named way (false).
class KilledSaveTest : public MapIoTest, public testing::WithParamInterface<bool> {};

TEST_P(KilledSaveTest, ASaveKilledAtEachFileCallLosesNoWorkAndTheOpenSaysWhereItIs) {
    const bool unnamed = GetParam();
    useMemoryFolder();
    const std::string map = folder() + "/two.map";
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    const std::vector<uint8_t> old = readFile("two.map");
    ASSERT_EQ(writeFile("two-recovered.map", std::string("the user's own")), 0);
    ASSERT_EQ(link("two-recovered.map", "mine"), 0);
    ASSERT_EQ(writeFile("two.map.bak", std::string("user's")), 0);
    ASSERT_EQ(symlink("two.map.bak", "link.map"), 0);
    ASSERT_EQ(writeFile("draft.map", std::string("being written")), 0);
    const int writing = open("draft.map", O_WRONLY | O_APPEND);
    ASSERT_GE(writing, 0);
    std::map<std::string, FolderEntry> users = folderSnapshot(folder());
    users.erase("two.map");
    ASSERT_EQ(editor_openMap(map.c_str(), 1), 0);
    constexpr int32_t kMovedX = -393216; // the work the killed save carries: a moved start
    startPosition.x = kMovedX;
    const MapStartPosition moved = startPosition;
    ASSERT_NE(editor_writeMap("ref.map"), nullptr);
    const std::vector<uint8_t> saved = readFile("ref.map");
    ASSERT_EQ(unlink("ref.map"), 0);
    xdim = 640;
    ydim = 480;
    // The child says on a pipe which call it was killed before.
    static int killAt, toldFd;
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    toldFd = told[1];
    int kept = 0;
    for (killAt = 0;; ++killAt) {
        SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + ", killed before call " +
                     std::to_string(killAt));
        ASSERT_LT(killAt, 40) << "no call to the folder";
        ASSERT_EQ(writeFile("two.map", old), 0);
        startPosition = moved;
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            safewrite_useUnnamedFiles = unnamed;
            safewrite_fileCallHook = [](const char* call) {
                static int calls;
                if (calls++ != killAt) return;
                if (write(toldFd, call, strlen(call) + 1) < 0) _exit(3);
                raise(SIGKILL);
            };
            _exit(editor_writeMap(map.c_str()) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        char call[32] = "";
        if (WIFSIGNALED(status)) {
            ASSERT_GT(read(told[0], call, sizeof call), 0);
        }
        SCOPED_TRACE(call);
        const std::vector<uint8_t> file = readFile("two.map");
        EXPECT_TRUE(file == old || file == saved) << "torn: " << file.size() << " bytes";
        message3DText[0] = 0;
        statusLineText[0] = 0;
        videoModeTag = unnamed ? VIDEO_MODE_TAG_3D : 1;
        ASSERT_EQ(editor_openMap(map.c_str(), 1), 0);
        videoModeTag = 0;
        const std::string line = unnamed ? message3DText : statusLineText;
        const bool copied = access("two-recovered-2.map", F_OK) == 0;
        if (copied) {
            ++kept;
            EXPECT_TRUE(file == old);
            EXPECT_EQ(line, "Unfinished save of two.map kept as two-recovered-2.map");
            EXPECT_TRUE(readFile("two-recovered-2.map") == saved);
        } else {
            EXPECT_EQ(line, "");
        }
        for (int k = 0; k < 3; ++k)
            ASSERT_NE(editor_writeMap(map.c_str()), nullptr);
        std::map<std::string, FolderEntry> now = folderSnapshot(folder());
        now.erase("two.map");
        now.erase("backup.map");
        if (copied) {
            EXPECT_TRUE(readFile("two-recovered-2.map") == saved) << "the kept copy is kept";
            now.erase("two-recovered-2.map");
            ASSERT_EQ(unlink("two-recovered-2.map"), 0);
        }
        for (const auto& [name, entry] : users)
            EXPECT_TRUE(now.count(name) && now[name] == entry) << name << " was changed or removed";
        for (const auto& [name, entry] : now)
            EXPECT_TRUE(users.count(name)) << name << " is left";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // The map's own calls end with the folder's; those of the backup copy after it take the
        // same ways, which the file layer's tests kill at.
        if (strcmp(call, "sync folder") == 0) break;
    }
    close(writing);
    close(told[0]);
    close(told[1]);
    // Killed after the copy has its checked name and before its rename: before the close, before the
    // rename.
    EXPECT_EQ(kept, 2);
}
INSTANTIATE_TEST_SUITE_P(BothWays, KilledSaveTest, testing::Bool());

// The notice of the leftovers an open kept, as the 3D line shows it (where the narrowest line is).
std::string openAndReadNotice(const std::string& map) {
    message3DText[0] = 0;
    videoModeTag = VIDEO_MODE_TAG_3D;
    EXPECT_EQ(editor_openMap(map.c_str(), 1), 0);
    videoModeTag = 0;
    EXPECT_LE(strlen(message3DText), 62u) << message3DText;
    return message3DText;
}

// A save killed at the tag file's rename (the map and the backup already replaced) leaves the labels
// typed since the open whole in the tag file's leftover: the open keeps it under the tag file's own kept
// name (which the kept map's name matches when both are the first) and names it on the screen; no save
// removes it, nor the user's file of that name beside it.
TEST_F(MapIoTest, AKilledSavesTagLabelsAreKeptAndNamed) {
    useMemoryFolder();
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(writeFile("two.maptags", std::string("5 DOOR\r\n")), 0);
    ASSERT_EQ(writeFile("two-recovered.maptags.bak", std::string("the user's")), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    editor_tagLabelSet("LIFT", 17);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        safewrite_beforeRenameHook = [](const char* temporary) {
            if (strstr(temporary, ".maptags.ostravel-save-")) raise(SIGKILL);
        };
        editor_writeMap(nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed at the tag file";
    EXPECT_EQ(readTextFile("two.maptags"), "5 DOOR\r\n");
    EXPECT_EQ(openAndReadNotice("two.map"), "Unfinished save of two.maptags kept as two-recovered.maptags");
    EXPECT_EQ(readTextFile("two-recovered.maptags"), "5 DOOR\r\n17 LIFT\r\n");
    for (int k = 0; k < 2; ++k)
        ASSERT_NE(editor_writeMap(nullptr), nullptr);
    EXPECT_EQ(readTextFile("two-recovered.maptags"), "5 DOOR\r\n17 LIFT\r\n");
    EXPECT_EQ(readTextFile("two-recovered.maptags.bak"), "the user's");
}

// Where every kept name up to "-recovered-99" is taken, the next one is used ("-recovered-100"), said on
// the screen, and kept by the saves after it; where the folder refuses the move (read-only or full), the
// leftover stays where it was, is named on the screen and in the log, and no save removes it.
TEST_F(MapIoTest, ALeftoverIsKeptPastNinetyNineNamesAndNamedWhereItCannotBeMoved) {
    useMemoryFolder();
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(writeFile("two-recovered.map", std::string("the user's 1")), 0);
    for (int n = 2; n <= 99; ++n)
        ASSERT_EQ(writeFile("two-recovered-" + std::to_string(n) + ".map", "the user's " + std::to_string(n)),
                  0);
    std::string left = leaveLeftover(folder() + "/two.map", "the work", true);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(openAndReadNotice("two.map"), "Unfinished save of two.map kept as two-recovered-100.map");
    for (int k = 0; k < 2; ++k)
        ASSERT_NE(editor_writeMap(nullptr), nullptr);
    EXPECT_EQ(readTextFile("two-recovered-100.map"), "the work");
    EXPECT_EQ(readTextFile("two-recovered-99.map"), "the user's 99");

    left = leaveLeftover(folder() + "/two.map", "more work", false);
    ASSERT_FALSE(left.empty());
    safewrite_failCallHook = [](const char* call) { return strcmp(call, "keep") == 0 ? EROFS : 0; };
    log.clear();
    const std::string leftName = left.substr(left.rfind('/') + 1);
    // The name as it stands, shortened in the middle: its start and its last (check) digits.
    const std::string notice = openAndReadNotice("two.map");
    EXPECT_EQ(notice.rfind("Unfinished save left as two.map.ostravel-", 0), 0u) << notice;
    EXPECT_EQ(notice.substr(notice.size() - 12), leftName.substr(leftName.size() - 12)) << notice;
    EXPECT_TRUE(log.has(LOG_WARNING,
                        leftName + ", left by a save of two.map that did not finish, is left where it is."))
        << testing::PrintToString(log.lines());
    for (const char* reserved : {"two-recovered-101.map", "two-recovered-101.maptags"})
        EXPECT_NE(access(reserved, F_OK), 0) << reserved << " is left made for a move that failed";
    for (int k = 0; k < 2; ++k)
        ASSERT_NE(editor_writeMap(nullptr), nullptr);
    EXPECT_EQ(readTextFile(left), "more work") << "a save removed the work it could not move";
    safewrite_failCallHook = nullptr;
}

// With leftovers of several maps (and of another map's tag file), the notice names the opened map's own
// copy first, though another map's is newer; a copy kept in another folder than the one the user opened the
// map in (through a symbolic link, beside the file it leads to) is named with its folder.
TEST_F(MapIoTest, TheNoticeNamesTheOpenedMapsOwnCopyFirstAndItsFolder) {
    useMemoryFolder();
    for (const char* name : {"e1l1.map", "e2l1.map"})
        ASSERT_EQ(genmap_writeFile(name, genmap_twoRooms(), 7), 0);
    const std::string own = leaveLeftover(folder() + "/e1l1.map", "e1l1's work", true);
    const std::string other = leaveLeftover(folder() + "/e2l1.map", "e2l1's work", false);
    ASSERT_FALSE(leaveLeftover(folder() + "/e2l1.maptags", "5 DOOR\r\n", true).empty());
    ASSERT_FALSE(own.empty());
    ASSERT_FALSE(other.empty());
    const struct timespec older[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, own.c_str(), older, 0), 0);
    const struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), old, 0), 0);
    EXPECT_EQ(openAndReadNotice(folder() + "/e1l1.map"),
              "3 unfinished saves kept: e1l1-recovered.map and 2 more");
    EXPECT_EQ(readTextFile("e1l1-recovered.map"), "e1l1's work");
    // The map and the labels were left by two saves: the kept map does not open with the other's labels
    // (the newer copy, the labels, takes the first pair of names).
    EXPECT_EQ(readTextFile("e2l1-recovered.maptags"), "5 DOOR\r\n");
    EXPECT_EQ(readTextFile("e2l1-recovered-2.map"), "e2l1's work");
    EXPECT_NE(access("e2l1-recovered.map", F_OK), 0);

    ASSERT_EQ(mkdir("real", 0700), 0);
    ASSERT_EQ(genmap_writeFile("real/two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(symlink("real/two.map", "linked.map"), 0);
    ASSERT_FALSE(leaveLeftover("real/two.map", "two's work", true).empty());
    EXPECT_EQ(openAndReadNotice("linked.map"), "Unfinished save of two.map kept as real/two-recovered.map");
    EXPECT_EQ(readTextFile("real/two-recovered.map"), "two's work");
}

// The notice at the edges of its 62 columns: the file name gives way first, to 16 characters, then the
// notice names the folder alone, whole while it fits, else with its start cut; never the folder's end.
TEST_F(MapIoTest, TheNoticeNeverShortensTheFoldersEnd) {
    const std::string f22 = "f/" + std::string(19, 'b') + "/", f23 = "f/" + std::string(20, 'b') + "/",
                      f38 = "f/" + std::string(35, 'a') + "/", f39 = "f/" + std::string(36, 'a') + "/";
    const std::string name = "a-map-with-a-long-name-recovered.map";
    const struct {
        std::string folder, kept;
        bool moved;
        int count;
        std::string notice;
    } rows[] = {
        {"", "e1l1-recovered.map", true, 1, "Unfinished save of e1l1.map kept as e1l1-recovered.map"},
        {"", "e1l1.map.ostravel-save-0123456789abcdef0123", false, 1,
         "Unfinished save left as e1l1.map.ostravel...23456789abcdef0123"},
        {f22, name, true, 1, "Unfinished save kept as " + f22 + "a-map-...red.map"},
        {f23, name, true, 1, "Unfinished save kept in " + f23},
        {f38, name, false, 1, "Unfinished save left in " + f38},
        {f39, name, true, 1, "Unfinished save kept in ..." + f39.substr(4)},
        {"", "e1l1-recovered.map", true, 3, "3 unfinished saves kept: e1l1-recovered.map and 2 more"},
        {"a-folder/", name, true, 3, "3 unfinished saves kept: a-folder/a-map-w...red.map and 2 more"},
        {"a-folder-1/", name, true, 3, "3 unfinished saves kept in a-folder-1/"},
        {"s/", "e1l1-recovered.map", true, 2, "2 unfinished saves kept: s/e1l1-recovered.map and 1 more"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.folder + r.kept);
        char out[EDITOR_MESSAGE_MAX + 1];
        editor_unfinishedSaveNotice("e1l1.map", r.folder.c_str(), r.kept.c_str(), r.moved, r.count, out,
                                    sizeof out);
        EXPECT_EQ(std::string(out), r.notice);
        EXPECT_LE(strlen(out), 62u);
    }
}

// A killed save of the map's tag file, run in a child that ends at the tag file's rename: the map and the
// backup copy are saved, the labels set since the open are whole only in the leftover.
void killSaveAtTheTagFile(const char* label, int16_t tag) {
    editor_tagLabelSet(label, tag);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        safewrite_beforeRenameHook = [](const char* temporary) {
            if (strstr(temporary, ".maptags.ostravel-save-")) raise(SIGKILL);
        };
        editor_writeMap(nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed at the tag file";
}

// Hidden maps ".a" and ".b" of one folder keep labels of their own (".a.maptags", ".b.maptags"), as their
// crash copies have names of their own; a killed save's labels of ".a" are kept as ".a-recovered.maptags",
// which ".a-recovered.map" would read. A leftover of the folder's former shared ".maptags" is kept as the
// hidden map's labels where that map is the folder's only one, and left alone while another is there.
// After a save the label file under the map's name holds the board's labels. A board without any (every
// label taken away, or saved over another map by Save as) leaves none there to come back at the next
// open, and says it saved no tags; where no label file is, none is made. A hidden map's former shared
// file stays as it was: the map's own file now says it has none. A save whose map write fails leaves the
// map there, and its labels, as they were.
TEST_F(MapIoTest, ASaveWithoutLabelsLeavesNoneToComeBackAtTheNextOpen) {
    ASSERT_EQ(mkdir("hid", 0755), 0);
    struct Case {
        const char* what;
        const char* opened;   // the map opened (its labels read); then it has none
        const char* savedAs;  // null: its own name
        const char* tagFile;  // a label file that was there, holding "5 DOOR"; null: none
        const char* ownAfter; // the label file of the name saved, afterwards; null: none there
        bool fails = false;   // the map saved over may not be written
    };
    const Case cases[] = {
        {"every label taken away", "lab.map", nullptr, "lab.maptags", ""},
        {"saved over another map", "plain.map", "other.map", "other.maptags", ""},
        {"no label file there", "plain.map", "bare.map", nullptr, nullptr},
        {"a hidden map's former file", "hid/.h", nullptr, "hid/.maptags", ""},
        {"a save that fails", "plain.map", "locked.map", "locked.maptags", "5 DOOR\r\n", true},
    };
    const std::string labels = "5 DOOR\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* saved = c.savedAs ? c.savedAs : c.opened;
        for (const char* map : {c.opened, saved})
            ASSERT_EQ(genmap_writeFile(map, genmap_twoRooms(), 7), 0);
        // Beside the label file, what a user keeps: a copy with a suffix of its own, another name of the
        // same file (a hard link) and a symbolic link to it. The save replaces the file under its own name
        // only: the copy and the other name keep the labels, the link still leads to the name.
        const std::string copy = c.tagFile ? std::string(c.tagFile) + "~" : "";
        const std::string linked = c.tagFile ? std::string(c.tagFile) + ".other" : "";
        const std::string alias = c.tagFile ? std::string(c.tagFile) + ".alias" : "";
        if (c.tagFile) {
            ASSERT_EQ(writeFile(c.tagFile, labels), 0);
            ASSERT_EQ(writeFile(copy, labels), 0);
            ASSERT_EQ(link(c.tagFile, linked.c_str()), 0);
            const char* slash = strrchr(c.tagFile, '/');
            ASSERT_EQ(symlink(slash ? slash + 1 : c.tagFile, alias.c_str()), 0);
        }
        if (c.fails) {
            ASSERT_EQ(chmod(saved, 0444), 0); // refused even to the superuser
        }
        ASSERT_EQ(editor_openMap(c.opened, 1), 0);
        EXPECT_EQ(editor_tagLabelOf(5) != nullptr, c.savedAs == nullptr && c.tagFile != nullptr);
        editor_tagLabelsInit(); // the board keeps no label
        log.clear();
        ASSERT_EQ(editor_saveMapWithReport(saved), c.fails ? -1 : 0);
        EXPECT_EQ(log.logged(std::string("Saved board to ") + saved + "."), !c.fails);
        char own[TAGLABEL_NAME_BUFFER];
        ASSERT_EQ(editor_tagLabelFileName(saved, own), 0);
        if (c.ownAfter) {
            EXPECT_EQ(readTextFile(own), c.ownAfter);
        } else {
            EXPECT_NE(access(own, F_OK), 0) << own;
        }
        if (c.tagFile && strcmp(c.tagFile, own) != 0) {
            EXPECT_EQ(readTextFile(c.tagFile), labels);
        }
        if (c.tagFile) {
            EXPECT_EQ(readTextFile(copy), labels);
            EXPECT_EQ(readTextFile(linked), labels);
            char target[TAGLABEL_NAME_BUFFER] = {};
            const char* slash = strrchr(c.tagFile, '/');
            EXPECT_GT(readlink(alias.c_str(), target, sizeof target - 1), 0);
            EXPECT_STREQ(target, slash ? slash + 1 : c.tagFile);
            struct stat status {};
            EXPECT_EQ(lstat(alias.c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            for (const std::string& kept : {copy, linked, alias})
                unlink(kept.c_str());
        }
        ASSERT_EQ(editor_openMap(saved, 1), 0);
        EXPECT_EQ(editor_tagOfLabel("DOOR"), c.fails ? 5 : -1);
    }
}

// The files the editor keeps beside a map of its own accord, backup.map and the tag labels (a map's
// MAP.maptags, a hidden map's .a.maptags, and the folder's former .maptags a hidden map's labels are
// still read from), are never read or written through a symbolic link, wherever it leads: a save that
// writes one puts a file of its own in the link's place, and one that writes none leaves the link; the
// file the link leads to (a user's file outside the folder, which holds what the reader would take for a
// label) keeps its bytes, and a dangling link's target is not made. The open reads no label through one
// and does not say " w/tags". Through the plain save and through Save as, with and without labels.
TEST_F(MapIoTest, NoSideFileIsReadOrWrittenThroughASymbolicLink) {
    struct Row {
        const char* what;
        const char* opened;  // the map opened (made first, with no label file of its own)
        const char* savedAs; // null: the plain save; else a Save as under this name
        bool targetThere;    // the map saved as is there before the save (another map, replaced)
        const char* link;    // the side file that is a symbolic link out of the folder
        bool dangling;       // the link leads to nothing
        bool labels;         // the board has a label at the save
        bool replaced;       // the link is replaced by the save's own file; else it stays as it was
    };
    const Row rows[] = {
        {"backup.map, plain save", "t.map", nullptr, false, "backup.map", false, false, true},
        {"backup.map, Save as", "t.map", "o.map", true, "backup.map", false, true, true},
        {"backup.map leading nowhere", "t.map", nullptr, false, "backup.map", true, false, true},
        {"the map's tag file, plain save without labels", "t.map", nullptr, false, "t.maptags", false, false,
         false},
        {"the map's tag file, plain save with labels", "t.map", nullptr, false, "t.maptags", false, true,
         true},
        {"another map's tag file, Save as over it without labels", "t.map", "o.map", true, "o.maptags", false,
         false, false},
        {"another map's tag file, Save as over it with labels", "t.map", "o.map", true, "o.maptags", false,
         true, true},
        {"a tag file leading nowhere, Save as to a new name", "t.map", "n.map", false, "n.maptags", true,
         true, true},
        {"a hidden map's tag file, plain save without labels", ".a", nullptr, false, ".a.maptags", false,
         false, false},
        {"a hidden map's tag file, plain save with labels", ".a", nullptr, false, ".a.maptags", false, true,
         true},
        {"a hidden map's tag file, Save as with labels", ".a", ".b", true, ".b.maptags", false, true, true},
        {"a hidden map's tag file, Save as without labels", ".a", ".b", true, ".b.maptags", false, false,
         false},
        {"a hidden map's former tag file", ".a", nullptr, false, ".maptags", false, true, false},
    };
    // What the reader would take for a label, in a file of the user's.
    const std::string secret = "5 DOOR\r\nexport X=1\n";
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string here = tempDir() + "/links" + std::to_string(number);
        const std::string outside = tempDir() + "/outside" + std::to_string(number++);
        ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        ASSERT_EQ(chdir(here.c_str()), 0);
        const std::string target = outside + "/secret";
        if (!row.dangling) {
            ASSERT_EQ(writeFile(target, secret), 0);
        }
        ASSERT_EQ(symlink(target.c_str(), row.link), 0);
        ASSERT_EQ(genmap_writeFile(row.opened, genmap_twoRooms(), 7), 0);
        if (row.savedAs && row.targetThere) {
            GenMap other = genmap_twoRooms();
            genmap_addSprite(other, 0, -1024, 0, 0, 0);
            ASSERT_EQ(genmap_writeFile(row.savedAs, other, 7), 0);
        }
        log.clear();
        ASSERT_EQ(editor_openMap(row.opened, 1), 0);
        EXPECT_TRUE(log.logged(std::string("Loaded V7 map ") + row.opened + " successfully"))
            << testing::PrintToString(log.lines());
        EXPECT_EQ(editor_tagLabelOf(5), nullptr);
        const bool readsIt = !row.savedAs && strcmp(row.link, "backup.map") != 0;
        EXPECT_EQ(log.contains(std::string("Tag labels of ") + row.opened + " not read: "), readsIt);
        if (row.labels) editor_tagLabelSet("LIFT", 7);
        log.clear();
        const char* saved = row.savedAs ? row.savedAs : row.opened;
        ASSERT_EQ(editor_saveMapWithReport(row.savedAs), 0);
        EXPECT_TRUE(
            log.logged(std::string("Saved board ") + (row.labels ? "and tags " : "") + "to " + saved + "."))
            << testing::PrintToString(log.lines());

        // The file the link leads to, byte for byte (or still not there).
        if (row.dangling) {
            EXPECT_NE(access(target.c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(readTextFile(target), secret);
        }
        EXPECT_EQ(folderSnapshot(outside).size(), row.dangling ? 0u : 1u);
        struct stat status {};
        ASSERT_EQ(lstat(row.link, &status), 0);
        if (row.replaced) {
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_TRUE(log.contains(std::string(row.link) + " was a symbolic link: it is replaced"));
            if (strcmp(row.link, "backup.map") == 0) {
                EXPECT_EQ(readTextFile(row.link).substr(0, 4), std::string("\x07\0\0\0", 4));
            } else {
                EXPECT_EQ(readTextFile(row.link), "7 LIFT\r\n");
            }
        } else {
            ASSERT_TRUE(S_ISLNK(status.st_mode));
            char text[4096] = {};
            EXPECT_GT(readlink(row.link, text, sizeof text - 1), 0);
            EXPECT_EQ(std::string(text), target);
        }
        // The labels went to the map's own label file (a regular one).
        char own[TAGLABEL_NAME_BUFFER];
        ASSERT_EQ(editor_tagLabelFileName(saved, own), 0);
        if (row.labels) {
            EXPECT_EQ(readTextFile(own), "7 LIFT\r\n");
        }
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
    }
}

// A save touches the label file of the map it saves only where it must. It writes the board's labels,
// and empties a file, only once the map was written (a read-only map answered yes, a full disk: that map
// and its labels stay as they were). Without labels, it empties only the file its open read labels from
// (unchanged since), or that of another map it replaced whose labels the reader takes; it leaves every
// other as it was: one no label is read from (a byte-order mark, UTF-16, "label = tag" lines, tags past
// 32767 only, bytes that are no text, an empty one), one another program rewrote since the open, one
// beside a new name that had no map. The open says " w/tags" only when it read a label. Beside the label
// file, a copy, another name of it (a hard link) and a symbolic link to it stay as they were.
TEST_F(MapIoTest, ASaveLeavesAloneEveryLabelFileThatHoldsNoLabelsOfItsOwn) {
    enum Labels { LOST, KEPT, OTHER };        // the board's at the save: none, those read, "7 LIFT" alone
    enum Failure { WRITES, READ_ONLY, FULL }; // how the map's write goes
    struct Row {
        const char* what;
        const char* savedAs; // null: the plain save of t.map (opened with t.maptags); else Save as from
                             // plain.map (no label file) to this name, beside its label file
        bool targetThere;    // the map saved as is there before the save
        std::string tags;    // the label file's bytes before the open
        bool readAtOpen;     // the open of t.map reads a label from them (" w/tags")
        Labels labels;
        Failure failure;
        const char* after;         // the label file's bytes after the save; null: as they were
        bool changedSince = false; // another program rewrites the label file after the open
        bool mapGone = false;      // t.map is taken away after the open
        bool newBoard = false;     // then New makes an empty board, named t.map, in its place
    };
    const std::string door = "5 DOOR\r\n";
    const std::string bom = "\xEF\xBB\xBF"
                            "5 DOOR\r\n";
    const std::string utf16 = std::string("\xFF\xFE"
                                          "5\0 \0D\0O\0O\0R\0\r\0\n\0",
                                          18);
    const std::string equals = "DOOR = 5\r\nLIFT = 7\r\n";
    const std::string far = "32768 DOOR\r\n40000 LIFT\r\n";
    const std::string binary = std::string("\x7f"
                                           "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                                           20);
    const Row rows[] = {
        {"labels read, then lost", nullptr, true, door, true, LOST, WRITES, ""},
        {"labels read and kept", nullptr, true, door, true, KEPT, WRITES, "5 DOOR\r\n"},
        {"labels read, lost, the file rewritten since", nullptr, true, door, true, LOST, WRITES, nullptr,
         true},
        {"labels read, lost, the map taken away", nullptr, true, door, true, LOST, WRITES, "", false, true},
        {"labels read, the map taken away, a new board of its name", nullptr, true, door, true, LOST, WRITES,
         nullptr, false, true, true},
        {"UTF-8 with a byte-order mark", nullptr, true, bom, false, LOST, WRITES, nullptr},
        {"UTF-16", nullptr, true, utf16, false, LOST, WRITES, nullptr},
        {"label = tag lines", nullptr, true, equals, false, LOST, WRITES, nullptr},
        {"tags past 32767 only", nullptr, true, far, false, LOST, WRITES, nullptr},
        {"bytes that are no text", nullptr, true, binary, false, LOST, WRITES, nullptr},
        {"an empty file", nullptr, true, "", false, LOST, WRITES, nullptr},
        {"labels read, lost, the map read-only", nullptr, true, door, true, LOST, READ_ONLY, nullptr},
        {"labels read, others set, the disk full", nullptr, true, door, true, OTHER, FULL, nullptr},
        {"Save as over a map whose labels are read", "o.map", true, door, false, LOST, WRITES, ""},
        {"Save as over a map, with labels", "o.map", true, door, false, OTHER, WRITES, "7 LIFT\r\n"},
        {"Save as over a map whose label file has a byte-order mark", "o.map", true, bom, false, LOST, WRITES,
         nullptr},
        {"Save as over a map whose label file has tags past 32767", "o.map", true, far, false, LOST, WRITES,
         nullptr},
        {"Save as over a map whose label file is UTF-16", "o.map", true, utf16, false, LOST, WRITES, nullptr},
        {"Save as to a new name beside a lone label file", "n.map", false, door, false, LOST, WRITES,
         nullptr},
        {"Save as to a new name beside a lone label file, with labels", "n.map", false, door, false, OTHER,
         WRITES, "7 LIFT\r\n"},
        {"Save as over a read-only map, answered yes, with labels", "o.map", true, door, false, OTHER,
         READ_ONLY, nullptr},
        {"Save as over a read-only map, without labels", "o.map", true, door, false, LOST, READ_ONLY,
         nullptr},
        {"Save as over a map on a full disk, with labels", "o.map", true, door, false, OTHER, FULL, nullptr},
        {"Save as over a map on a full disk, without labels", "o.map", true, door, false, LOST, FULL,
         nullptr},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string here = tempDir() + "/leave" + std::to_string(number++);
        ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
        ASSERT_EQ(chdir(here.c_str()), 0);
        const char* opened = row.savedAs ? "plain.map" : "t.map";
        const char* saved = row.savedAs ? row.savedAs : opened;
        const std::string tagFile = std::string(saved, strlen(saved) - 4) + ".maptags";
        ASSERT_EQ(genmap_writeFile(opened, genmap_twoRooms(), 7), 0);
        GenMap other = genmap_twoRooms();
        genmap_addSprite(other, 0, -1024, 0, 0, 0);
        if (row.targetThere && row.savedAs) {
            ASSERT_EQ(genmap_writeFile(saved, other, 7), 0);
        }
        const std::vector<uint8_t> savedBefore = readFile(saved);
        ASSERT_EQ(writeFile(tagFile, row.tags), 0);
        ASSERT_EQ(writeFile(tagFile + "~", row.tags), 0);
        ASSERT_EQ(link(tagFile.c_str(), (tagFile + ".other").c_str()), 0);
        ASSERT_EQ(symlink(tagFile.c_str(), (tagFile + ".alias").c_str()), 0);

        log.clear();
        ASSERT_EQ(editor_openMap(opened, 1), 0);
        EXPECT_TRUE(log.logged(std::string("Loaded V7 map ") + opened + (row.readAtOpen ? " w/tags" : "") +
                               " successfully"))
            << testing::PrintToString(log.lines());
        std::string tags = row.tags;
        if (row.changedSince) {
            tags = "5 DOOR\r\n9 GATE\r\n";
            ASSERT_EQ(writeFile(tagFile, tags), 0);
        }
        if (row.mapGone) {
            ASSERT_EQ(unlink(opened), 0);
        }
        if (row.newBoard) {
            editor_resetMap();
            boardIsNew = true;
        }
        if (row.labels != KEPT) editor_tagLabelsInit();
        if (row.labels == OTHER) editor_tagLabelSet("LIFT", 7);
        if (row.failure == READ_ONLY) {
            ASSERT_EQ(chmod(saved, 0444), 0); // refused even to the superuser
        }
        // A file-size limit below the map's size and above the labels' makes the map's write come up
        // short, as a full disk would, where the labels' would go through.
        struct rlimit limit {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
        if (row.failure == FULL) {
            struct rlimit small = limit;
            small.rlim_cur = 64;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        log.clear();
        const int result = editor_saveMapWithReport(row.savedAs);
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, handler);
        EXPECT_EQ(result, row.failure == WRITES ? 0 : -1);
        if (row.failure != WRITES) {
            EXPECT_EQ(readFile(saved), savedBefore) << "the map saved over stays as it was";
        } else {
            EXPECT_TRUE(log.logged(std::string("Saved board ") + (row.labels != LOST ? "and tags " : "") +
                                   "to " + saved + "."))
                << testing::PrintToString(log.lines());
        }
        EXPECT_EQ(readTextFile(tagFile), row.after ? std::string(row.after) : tags);
        // The backup copy is written whatever the map's write gave (the board's work is then in it), but
        // where nothing can be written.
        EXPECT_EQ(readFile("backup.map").size() > 4, row.failure != FULL);
        EXPECT_EQ(readTextFile(tagFile + "~"), row.tags);
        EXPECT_EQ(readTextFile(tagFile + ".other"), tags);
        char text[256] = {};
        EXPECT_GT(readlink((tagFile + ".alias").c_str(), text, sizeof text - 1), 0);
        EXPECT_EQ(std::string(text), tagFile);
        chmod(saved, 0644);
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
    }
}

TEST_F(MapIoTest, HiddenMapsKeepLabelsOfTheirOwn) {
    useMemoryFolder();
    for (const char* name : {".a", ".b"})
        ASSERT_EQ(genmap_writeFile(name, genmap_twoRooms(), 7), 0);
    for (const char* name : {".a", ".b"}) {
        ASSERT_EQ(editor_openMap(name, 1), 0);
        editor_tagLabelSet(name[1] == 'a' ? "DOOR_A" : "DOOR_B", 5);
        ASSERT_NE(editor_writeMap(nullptr), nullptr);
    }
    EXPECT_EQ(readTextFile(".a.maptags"), "5 DOOR_A\r\n");
    EXPECT_EQ(readTextFile(".b.maptags"), "5 DOOR_B\r\n");
    EXPECT_NE(access(".maptags", F_OK), 0);
    ASSERT_EQ(editor_openMap(".a", 1), 0);
    EXPECT_STREQ(editor_tagLabelOf(5), "DOOR_A");

    killSaveAtTheTagFile("LIFT", 7);
    EXPECT_EQ(openAndReadNotice(".a"), "Unfinished save of .a.maptags kept as .a-recovered.maptags");
    EXPECT_EQ(readTextFile(".a-recovered.maptags"), "5 DOOR_A\r\n7 LIFT\r\n");
    EXPECT_EQ(readTextFile(".b.maptags"), "5 DOOR_B\r\n");

    const std::string former = leaveLeftover(folder() + "/.maptags", "5 FORMER\r\n", true);
    ASSERT_FALSE(former.empty());
    std::map<std::string, FolderEntry> before = folderSnapshot(".");
    EXPECT_EQ(openAndReadNotice(".a"), "") << "whose it is, .a's or .b's, is not known";
    std::map<std::string, FolderEntry> after = folderSnapshot(".");
    before.erase("backup.map");
    after.erase("backup.map");
    EXPECT_TRUE(after == before);
    ASSERT_EQ(unlink(".b"), 0);
    EXPECT_EQ(openAndReadNotice(".a"), "Unfinished save of .maptags kept as .a-recovered-2.maptags");
    EXPECT_EQ(readTextFile(".a-recovered-2.maptags"), "5 FORMER\r\n");
    EXPECT_EQ(readTextFile(".a-recovered.maptags"), "5 DOOR_A\r\n7 LIFT\r\n");
    for (const auto& [name, entry] : folderSnapshot("."))
        EXPECT_EQ(name.find(".maptags-recovered"), std::string::npos) << name;
}

// A kept copy and a kept tag file take a pair of names of which neither is there, so that no kept tag
// file goes with a map it was not saved with, neither the user's own of that name nor one kept from
// another save, and no kept map opens with the user's own labels; both names are the editor's own at
// the move. The user's files stay as they were.
TEST_F(MapIoTest, AKeptTagFileNeverGoesWithAnotherMap) {
    useMemoryFolder();
    struct Row {
        const char* what;
        std::vector<const char*> users; // the user's own files beside the map
        bool mapLeft, tagsLeft;         // the leftovers of m.map and of m.maptags
        const char* otherTags;          // a leftover of this other tag file (the folder's walk finds it)
        const char* notice;
        std::vector<std::pair<const char*, const char*>> kept; // name, contents
    } rows[] = {
        {"the user's own map of the kept name",
         {"m-recovered.map"},
         false,
         true,
         nullptr,
         "Unfinished save of m.maptags kept as m-recovered-2.maptags",
         {{"m-recovered-2.maptags", "5 DOOR\r\n"}}},
        {"the user's own labels of the kept name",
         {"m-recovered.maptags"},
         true,
         false,
         nullptr,
         "Unfinished save of m.map kept as m-recovered-2.map",
         {{"m-recovered-2.map", "the map's work"}}},
        {"a map and labels of two saves",
         {},
         true,
         true,
         nullptr,
         "2 unfinished saves kept: m-recovered.map and 1 more",
         {{"m-recovered.map", "the map's work"}, {"m-recovered-2.maptags", "5 DOOR\r\n"}}},
        {"labels alone",
         {},
         false,
         true,
         nullptr,
         "Unfinished save of m.maptags kept as m-recovered.maptags",
         {{"m-recovered.maptags", "5 DOOR\r\n"}}},
        {"another map's labels, its map's kept name taken",
         {"e-recovered.map", "e-recovered-2.maptags.txt"},
         false,
         false,
         "e.maptags",
         "Unfinished save of e.maptags kept as e-recovered-2.maptags",
         {{"e-recovered-2.maptags", "5 DOOR\r\n"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string row = folder() + "/" + std::to_string(&r - rows);
        ASSERT_EQ(mkdir(row.c_str(), 0700), 0);
        ASSERT_EQ(genmap_writeFile(row + "/m.map", genmap_twoRooms(), 7), 0);
        for (const char* name : r.users)
            ASSERT_EQ(writeFile(row + "/" + name, std::string("the user's own ") + name), 0);
        const std::map<std::string, FolderEntry> users = folderSnapshot(row);
        if (r.mapLeft) {
            ASSERT_FALSE(leaveLeftover(row + "/m.map", "the map's work", true).empty());
        }
        if (r.tagsLeft) {
            ASSERT_FALSE(leaveLeftover(row + "/m.maptags", "5 DOOR\r\n", false).empty());
        }
        if (r.otherTags) {
            ASSERT_FALSE(leaveLeftover(row + "/" + r.otherTags, "5 DOOR\r\n", true).empty());
        }
        // At each move both names of the pair it goes to are already the editor's (empty files it made),
        // so that another editor keeping at that moment can make neither.
        static std::string watched;
        static int moves, unpaired;
        watched = row;
        moves = unpaired = 0;
        safewrite_fileCallHook = [](const char* call) {
            if (strcmp(call, "keep") != 0) return;
            ++moves;
            std::set<std::string> made;
            for (const auto& [name, entry] : folderSnapshot(watched))
                if (name.find("-recovered") != std::string::npos &&
                    entry.contents.rfind("ostravel-reserved-name-", 0) == 0)
                    made.insert(name);
            for (const std::string& name : made) {
                const size_t dot = name.rfind('.');
                const std::string other =
                    name.substr(0, dot) + (name.substr(dot) == ".map" ? ".maptags" : ".map");
                if (!made.count(other)) ++unpaired;
            }
            if (made.empty()) ++unpaired;
        };
        EXPECT_EQ(openAndReadNotice(row + "/m.map"), r.notice);
        safewrite_fileCallHook = nullptr;
        EXPECT_EQ(moves, int(r.kept.size()));
        EXPECT_EQ(unpaired, 0) << "moved while the other name of its pair was free";
        for (const auto& [name, contents] : r.kept)
            EXPECT_EQ(readTextFile(row + "/" + name), contents) << name;
        std::map<std::string, FolderEntry> now = folderSnapshot(row);
        for (const auto& [name, entry] : users)
            EXPECT_TRUE(now.count(name) && now[name] == entry) << name << " was changed or removed";
        for (const auto& [name, contents] : r.kept)
            now.erase(name);
        now.erase("m.map");
        EXPECT_EQ(now.size(), users.size() - 1) << testing::PrintToString(now);
    }
}

// Two editors opening a map at the same moment, each keeping some of the killed saves' copies of the map
// and of its labels beside it, where the file system has hard links and where it has neither links nor
// a rename that refuses to replace (FAT or exFAT through FUSE): every copy is kept whole under a name of
// its own, no name is reported by both, and no pair of kept names (X-recovered-N.map and its .maptags)
// holds a map and labels of two saves, which the kept map would open with. The two meet at each move:
// each editor's k-th move waits until the other has come to its own k-th (or has finished), so that
// both have chosen their names before either moves, as two editors started together may.
TEST_F(MapIoTest, TwoEditorsKeepingAtOnceLoseNoCopyAndPairNoOthersLabels) {
    useMemoryFolder();
    constexpr int kRounds = 8, kSaves = 3;
    const std::string results = tempDir();
    // What the two editors tell each other: how many moves each has come to, and whether it has finished.
    struct Meeting {
        std::atomic<int> moves[2];
        std::atomic<int> done[2];
    };
    static Meeting* meeting;
    static int self;
    static bool noLinks;
    void* shared = mmap(nullptr, sizeof(Meeting), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    meeting = static_cast<Meeting*>(shared);
    for (const bool links : {true, false})
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(links ? "hard links" : "no hard links") + ", round " +
                         std::to_string(round));
            const testing::TestResult& result =
                *testing::UnitTest::GetInstance()->current_test_info()->result();
            const int failuresBefore = result.total_part_count();
            const std::string row = folder() + "/" + (links ? "l" : "n") + std::to_string(round);
            ASSERT_EQ(mkdir(row.c_str(), 0700), 0);
            ASSERT_EQ(genmap_writeFile(row + "/m.map", genmap_twoRooms(), 7), 0);
            // Each killed save's copy, by the name it was left under.
            std::map<std::string, std::string> left;
            for (int s = 0; s < kSaves; ++s)
                for (const char* file : {"m.map", "m.maptags"}) {
                    const std::string contents = std::string(file) + " of save " + std::to_string(s) + "\r\n";
                    const std::string name = leaveLeftover(row + "/" + file, contents, s % 2 == 0);
                    ASSERT_FALSE(name.empty());
                    left[name] = contents;
                }
            for (int e = 0; e < 2; ++e) {
                meeting->moves[e] = 0;
                meeting->done[e] = 0;
            }
            noLinks = !links;
            fflush(nullptr);
            pid_t editors[2];
            for (int e = 0; e < 2; ++e) {
                editors[e] = fork();
                ASSERT_GE(editors[e], 0);
                if (editors[e] == 0) {
                    self = e;
                    // Asked before each move of a kept copy, once its name is chosen.
                    safewrite_failCallHook = [](const char* call) {
                        if (strcmp(call, "keep") == 0) {
                            const int mine = ++meeting->moves[self];
                            while (meeting->moves[1 - self] < mine && !meeting->done[1 - self])
                                sched_yield();
                        }
                        return noLinks ? refuseHardLinks(call) : 0;
                    };
                    log.clear();
                    editor_openMap((row + "/m.map").c_str(), 1);
                    meeting->done[self] = 1;
                    // What this editor said it kept: the copy's old name and its new one, a line each.
                    std::string said;
                    for (const std::string& line : log.lines()) {
                        const size_t by = line.find(", left by a save of "), as = line.find(" is kept as ");
                        if (by != std::string::npos && as != std::string::npos)
                            said += line.substr(0, by) + "\t" + line.substr(as + 12, line.size() - as - 13) +
                                    "\n";
                    }
                    _exit(writeFile(results + "/said-" + std::to_string(e), said) == 0 ? 0 : 3);
                }
            }
            for (const pid_t editor : editors) {
                int status = 0;
                ASSERT_EQ(waitpid(editor, &status, 0), editor);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            std::map<std::string, std::string> keptAs; // kept name: the copy moved there
            for (int e = 0; e < 2; ++e) {
                const std::string said = readTextFile(results + "/said-" + std::to_string(e));
                for (size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1) {
                    const std::string line = said.substr(at, end - at);
                    const size_t tab = line.find('\t');
                    const std::string leftover = line.substr(0, tab), kept = line.substr(tab + 1);
                    EXPECT_TRUE(keptAs.emplace(kept, leftover).second) << kept << " is said by both editors";
                    EXPECT_EQ(readTextFile(kept), left[leftover]) << leftover << " kept as " << kept;
                }
            }
            EXPECT_EQ(keptAs.size(), left.size()) << "copies kept";
            // Every copy's contents once in the folder, none twice, and no pair filled by two saves.
            std::map<std::string, int> found;
            for (const auto& [name, entry] : folderSnapshot(row))
                if (name.find("-recovered") != std::string::npos) ++found[entry.contents];
            for (const auto& [name, contents] : left)
                EXPECT_EQ(found[contents], 1) << contents;
            for (int n = 1; n <= 2 * kSaves; ++n) {
                const std::string stem = row + "/m-recovered" + (n > 1 ? "-" + std::to_string(n) : "");
                EXPECT_FALSE(access((stem + ".map").c_str(), F_OK) == 0 &&
                             access((stem + ".maptags").c_str(), F_OK) == 0)
                    << stem << ": a map and labels of two saves under one pair of names";
            }
            if (result.total_part_count() > failuresBefore) break; // one round's failures are enough
        }
    munmap(shared, sizeof(Meeting));
}

// An open of `name` in a process of its own, killed at the move of a copy it keeps, once both names of the
// copy were made its own: they stay behind. Whether it was killed so.
bool openKilledAtItsMove(const std::string& name) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        safewrite_fileCallHook = [](const char* call) {
            if (strcmp(call, "keep") == 0) raise(SIGKILL);
        };
        editor_openMap(name.c_str(), 1);
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// An open killed before each file call of its keeping (where it makes the two names of a copy its own,
// moves the copy, takes the other name back), where the file system has hard links and where it has
// neither links nor a rename that refuses to replace, then one more open: no name the killed open made for
// a copy is left in the folder (for the map browser to list), each copy is kept once, under the first
// free name, and the user's own empty file of a kept name stays as it was.
TEST_F(MapIoTest, AnOpenKilledWhileKeepingLeavesNoNameTheNextOpenDoesNotTakeBack) {
    useMemoryFolder();
    static int killAt;
    static bool noLinks;
    struct Row {
        const char* what;
        std::vector<const char*> emptyFiles; // the user's
        const char *mapKeptAs, *tagsKeptAs;
    } rows[] = {
        {"nothing in the way", {}, "m-recovered.map", "m-recovered-2.maptags"},
        {"the user's empty kept map", {"m-recovered.map"}, "m-recovered-2.map", "m-recovered-3.maptags"},
    };
    const auto refuse = [](const char* call) { return noLinks ? refuseHardLinks(call) : 0; };
    for (const bool links : {true, false})
        for (const Row& r : rows) {
            noLinks = !links;
            const std::string row = folder() + "/" + r.what + (links ? "" : ", no links");
            ASSERT_EQ(mkdir(row.c_str(), 0700), 0);
            ASSERT_EQ(genmap_writeFile(row + "/m.map", genmap_twoRooms(), 7), 0);
            const FolderEntry map = folderSnapshot(row)["m.map"];
            for (const char* name : r.emptyFiles)
                ASSERT_EQ(writeFile(row + "/" + name, std::string()), 0);
            // Left once, and put back under their names after each round (a rename keeps what their
            // checks are made of).
            const std::string mapLeft = leaveLeftover(row + "/m.map", "the map's work", true);
            const std::string tagsLeft = leaveLeftover(row + "/m.maptags", "5 DOOR\r\n", false);
            ASSERT_FALSE(mapLeft.empty() || tagsLeft.empty());
            std::map<std::string, std::string> wanted = {{r.mapKeptAs, "the map's work"},
                                                         {r.tagsKeptAs, "5 DOOR\r\n"}};
            for (const char* name : r.emptyFiles)
                wanted[name] = "";
            int at = 0;
            for (bool killed = true; killed; ++at) {
                SCOPED_TRACE(std::string(r.what) + (links ? "" : ", no hard links") +
                             ", killed before call " + std::to_string(at));
                ASSERT_LT(at, 20);
                killAt = at;
                fflush(nullptr);
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    safewrite_failCallHook = refuse;
                    // The keeping's own steps (the file layer's tests kill at the rest).
                    safewrite_fileCallHook = [](const char* call) {
                        static int calls;
                        for (const char* step : {"reserve", "keep", "release"})
                            if (strcmp(call, step) == 0 && calls++ == killAt) raise(SIGKILL);
                    };
                    // From the map's folder: the names it reserves are written without it, and the next
                    // open's with it.
                    if (chdir(row.c_str()) != 0) _exit(4);
                    _exit(editor_openMap("m.map", 1) == 0 ? 0 : 3);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
                killed = WIFSIGNALED(status);
                safewrite_failCallHook = refuse;
                ASSERT_EQ(editor_openMap((row + "/m.map").c_str(), 1), 0);
                safewrite_failCallHook = nullptr;
                std::map<std::string, FolderEntry> now = folderSnapshot(row);
                EXPECT_TRUE(now["m.map"] == map) << "the map was changed";
                now.erase("m.map");
                std::map<std::string, std::string> found;
                for (const auto& [name, entry] : now)
                    found[name] = entry.contents;
                ASSERT_EQ(found, wanted);
                ASSERT_EQ(rename((row + "/" + r.mapKeptAs).c_str(), mapLeft.c_str()), 0);
                ASSERT_EQ(rename((row + "/" + r.tagsKeptAs).c_str(), tagsLeft.c_str()), 0);
            }
            EXPECT_EQ(at, 9) << "two copies kept: two reservations, the move and a release each, and the end";
        }
}

// A save that has a copy to keep first removes the names an open killed while keeping left, so that the
// copy still takes the first free name: the board comes from another folder, so that no open of this one
// runs before the save.
TEST_F(MapIoTest, ASaveWithACopyToKeepRemovesTheNamesAKilledOpenLeftFirst) {
    useMemoryFolder();
    const std::string row = folder() + "/saved", elsewhere = folder() + "/elsewhere";
    ASSERT_EQ(mkdir(row.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(genmap_writeFile(row + "/m.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(genmap_writeFile(elsewhere + "/board.map", genmap_boxRoom(), 7), 0);
    ASSERT_FALSE(leaveLeftover(row + "/m.map", "the map's work", true).empty());
    ASSERT_TRUE(openKilledAtItsMove(row + "/m.map"));
    ASSERT_EQ(readTextFile(row + "/m-recovered.map").rfind("ostravel-reserved-name-", 0), 0u);
    ASSERT_EQ(editor_openMap((elsewhere + "/board.map").c_str(), 1), 0);
    ASSERT_NE(editor_writeMap((row + "/m.map").c_str()), nullptr);
    EXPECT_EQ(readTextFile(row + "/m-recovered.map"), "the map's work");
    for (const auto& [name, entry] : folderSnapshot(row))
        EXPECT_NE(entry.contents.rfind("ostravel-reserved-name-", 0), 0u) << name << " was left";
}

// A map opened through a symbolic link has its copy kept beside the file the link leads to, and its tag
// file (beside the link) has its copy kept there too, named after that map: both copies in one folder.
// The notice names that folder whole, from the folder the user opened the map in (or from the home folder,
// or the root, where it lies elsewhere), and shortens the file name, never the folder; one too long for
// that is named alone. The user's own files beside the link and beside the map stay as they were.
TEST_F(MapIoTest, AMapOpenedThroughALinkHasItsCopiesInOneFolderNamedWhole) {
    useMemoryFolder();
    // The home folder is the test's own for the test, and the user's again after it, whatever happens.
    struct HomeFolder {
        explicit HomeFolder(const std::string& folder) : had(getenv("HOME") != nullptr) {
            if (had) saved = getenv("HOME");
            setenv("HOME", folder.c_str(), 1);
        }
        ~HomeFolder() {
            if (had)
                setenv("HOME", saved.c_str(), 1);
            else
                unsetenv("HOME");
        }
        bool had;
        std::string saved;
    } homeFolder(folder());
    const std::string deep = "linked/a-folder-whose-name-is-long-enough/target";
    struct Row {
        const char* what;
        std::string target; // the map the link leads to, from the link's folder ("maps"), or absolute
        bool mapLeft;
        std::string keptFolder; // where both copies go, from the test's folder
        const char* notice;
        const char* tagsKeptAs; // in keptFolder
    } rows[] = {
        {"labels alone", "linked/target/e1l1.map", false, "maps/linked/target",
         "Unfinished save kept as linked/target/e1l1-recovered.maptags", "e1l1-recovered.maptags"},
        {"the map and labels of two saves", "linked/target/e1l1.map", true, "maps/linked/target",
         "2 unfinished saves kept in linked/target/", "e1l1-recovered-2.maptags"},
        {"out of the link's folder", folder() + "/elsewhere/e1l1.map", false, "elsewhere",
         "Unfinished save kept as ~/elsewhere/e1l1-recovered.maptags", "e1l1-recovered.maptags"},
        {"a name shortened, the folder whole", "linked/target-folder/e1l1.map", false,
         "maps/linked/target-folder", "Unfinished save kept as linked/target-folder/e1l1-re...maptags",
         "e1l1-recovered.maptags"},
        {"a long folder named alone", "linked/a-folder-with-a-long-name/e1l1.map", false,
         "maps/linked/a-folder-with-a-long-name", "Unfinished save kept in linked/a-folder-with-a-long-name/",
         "e1l1-recovered.maptags"},
        {"a longer folder", deep + "/and/more/e1l1.map", true, "maps/" + deep + "/and/more",
         "2 unfinished saves kept in ...-is-long-enough/target/and/more/", "e1l1-recovered-2.maptags"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(folder() + "/maps");
        std::filesystem::remove_all(folder() + "/elsewhere");
        const std::string target = r.target[0] == '/' ? r.target : folder() + "/maps/" + r.target;
        std::filesystem::create_directories(folder() + "/maps");
        std::filesystem::create_directories(target.substr(0, target.rfind('/')));
        ASSERT_EQ(genmap_writeFile(target, genmap_twoRooms(), 7), 0);
        ASSERT_EQ(symlink(r.target.c_str(), (folder() + "/maps/e1l1.map").c_str()), 0);
        const std::string kept = folder() + "/" + r.keptFolder + "/";
        // The user's own: a file of the kept tag file's name beside the link, a link of their own to the
        // map, copies with suffixes of their own beside both.
        ASSERT_EQ(writeFile(folder() + "/maps/e1l1-recovered.maptags", std::string("the user's")), 0);
        ASSERT_EQ(writeFile(folder() + "/maps/e1l1.maptags.orig", std::string("the user's")), 0);
        ASSERT_EQ(symlink("e1l1.map", (folder() + "/maps/mine.map").c_str()), 0);
        ASSERT_EQ(writeFile(kept + "e1l1.map.bak", std::string("the user's")), 0);
        ASSERT_EQ(writeFile(folder() + "/maps/e1l1.maptags", std::string("5 DOOR\r\n")), 0);
        std::map<std::string, FolderEntry> besideLink = folderSnapshot(folder() + "/maps");
        std::map<std::string, FolderEntry> besideMap = folderSnapshot(kept);
        if (r.mapLeft) {
            ASSERT_FALSE(leaveLeftover(target, "the map's work", true).empty());
        }
        ASSERT_FALSE(leaveLeftover(folder() + "/maps/e1l1.maptags", "5 DOOR\r\n9 LIFT\r\n", false).empty());
        const std::string notice = openAndReadNotice(folder() + "/maps/e1l1.map");
        EXPECT_EQ(notice, r.notice);
        EXPECT_EQ(readTextFile(kept + r.tagsKeptAs), "5 DOOR\r\n9 LIFT\r\n");
        if (r.mapLeft) {
            EXPECT_EQ(readTextFile(kept + "e1l1-recovered.map"), "the map's work");
        }
        EXPECT_TRUE(folderSnapshot(folder() + "/maps") == besideLink || kept == folder() + "/maps/")
            << testing::PrintToString(folderSnapshot(folder() + "/maps"));
        std::map<std::string, FolderEntry> now = folderSnapshot(kept);
        now.erase(r.tagsKeptAs);
        now.erase("e1l1-recovered.map");
        now.erase("backup.map");
        for (const auto& [name, entry] : besideMap)
            EXPECT_TRUE(now.count(name) && now[name] == entry) << name;
        EXPECT_EQ(now.size(), besideMap.size()) << testing::PrintToString(now);
    }
}

// A link that leads to another file system: the tag file's copy cannot be renamed there, and is kept
// beside the tag file, named after it, rather than left unkept; the names an open killed while keeping
// it made there are taken back by the next open. So also where the tag file itself is a link to a user's
// file beside the map on the other file system: its leftover lies beside the link (a save puts the tag
// file in the link's place), and the names are taken back there.
TEST_F(MapIoTest, ATagFileCopyStaysOnItsOwnFileSystem) {
    useMemoryFolder();
    struct stat memory, temporary;
    ASSERT_EQ(stat(folder().c_str(), &memory), 0);
    ASSERT_EQ(stat(tempDir().c_str(), &temporary), 0);
    if (memory.st_dev == temporary.st_dev) GTEST_SKIP() << "no second file system";
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "the tag file a link to a user's file there" : "the tag file itself");
        const std::string here = folder() + (linked ? "/linked" : "/plain");
        const std::string far = tempDir() + (linked ? "/linked" : "/plain");
        ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(far.c_str(), 0700), 0);
        ASSERT_EQ(chdir(here.c_str()), 0);
        ASSERT_EQ(genmap_writeFile(far + "/far.map", genmap_twoRooms(), 7), 0);
        ASSERT_EQ(symlink((far + "/far.map").c_str(), "near.map"), 0);
        std::string labels = "5 DOOR\r\n9 LIFT\r\n";
        if (linked) {
            ASSERT_EQ(writeFile(far + "/far.maptags", std::string("5 DOOR\r\n")), 0);
            ASSERT_EQ(symlink((far + "/far.maptags").c_str(), "near.maptags"), 0);
            ASSERT_EQ(editor_openMap("near.map", 1), 0);
            killSaveAtTheTagFile("LIFT", 9);
            labels = "9 LIFT\r\n";
        } else {
            ASSERT_EQ(writeFile("near.maptags", std::string("5 DOOR\r\n")), 0);
            ASSERT_FALSE(leaveLeftover(here + "/near.maptags", labels, true).empty());
        }
        // An open killed at the move leaves the names it made for the copy there, which the next open
        // takes back first.
        ASSERT_TRUE(openKilledAtItsMove("near.map"));
        for (const char* reserved : {"near-recovered.maptags", "near-recovered.map"})
            ASSERT_EQ(readTextFile(reserved).rfind("ostravel-reserved-name-", 0), 0u) << reserved;
        EXPECT_EQ(openAndReadNotice(here + "/near.map"),
                  "Unfinished save of near.maptags kept as near-recovered.maptags");
        EXPECT_NE(access("near-recovered.map", F_OK), 0);
        EXPECT_EQ(readTextFile("near-recovered.maptags"), labels);
        if (linked) {
            EXPECT_EQ(readTextFile(far + "/far.maptags"), "5 DOOR\r\n");
            EXPECT_EQ(folderSnapshot(far).size(), 2u) << testing::PrintToString(folderSnapshot(far));
        }
    }
}

// The open removes what a save that stopped part-way left, as a save's clean-up does, but passes over
// such a file that has another hard link (the user's own name for it) or that a program has open for
// writing: both stay as they are.
TEST_F(MapIoTest, TheOpenLeavesAPartWayLeftoverThatIsLinkedOrBeingWritten) {
    useMemoryFolder();
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    const auto killWhileWriting = [&] {
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            safewrite_useUnnamedFiles = false;
            safewrite_fileCallHook = [](const char* call) {
                if (strcmp(call, "flush") == 0) raise(SIGKILL);
            };
            editor_writeMap("two.map");
            _exit(0);
        }
        EXPECT_EQ(waitpid(child, nullptr, 0), child);
    };
    const auto partWay = [&] {
        std::vector<std::string> found;
        for (const auto& [name, entry] : folderSnapshot("."))
            if (name.rfind("two.map.ostravel-part-", 0) == 0) found.push_back(name);
        return found;
    };
    // Each save's own keeping passes over the ones before it, as the open must.
    killWhileWriting();
    ASSERT_EQ(partWay().size(), 1u);
    const std::string linked = partWay()[0];
    ASSERT_EQ(link(linked.c_str(), "mine.map.part"), 0);
    killWhileWriting();
    std::vector<std::string> parts = partWay();
    ASSERT_EQ(parts.size(), 2u);
    const std::string written = parts[0] == linked ? parts[1] : parts[0];
    const int writing = open(written.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writing, 0);
    killWhileWriting();
    parts = partWay();
    ASSERT_EQ(parts.size(), 3u);
    parts.erase(std::remove(parts.begin(), parts.end(), linked), parts.end());
    parts.erase(std::remove(parts.begin(), parts.end(), written), parts.end());
    ASSERT_EQ(parts.size(), 1u);
    parts.insert(parts.begin(), {linked, written});
    std::map<std::string, FolderEntry> before = folderSnapshot(".");
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    close(writing);
    std::map<std::string, FolderEntry> after = folderSnapshot(".");
    EXPECT_EQ(after.count(parts[2]), 0u) << "the free part-way leftover is left";
    before.erase(parts[2]);
    EXPECT_TRUE(after == before) << testing::PrintToString(partWay());
}

// Saving a map writes the map, backup.map and the tag file, and the settings the two settings files:
// beside them the user's own files of every shape that the saves once took for their temporary files
// (a dot and six letters or digits of two kinds), a name of the saves' own pattern made by hand, a hard
// link of the map, a file another program is writing, a symbolic link, and a name that shares the cut
// stem of a long map's name all stay as they were, the same file with the same contents. A map opened
// through a symbolic link is saved in the folder the link leads to, where the same holds.
// Where the file system has no hard links and no rename that refuses to replace (FAT or exFAT through
// FUSE, a cloud-drive mount), every file a save writes is saved all the same (the map, backup.map, the
// tag labels, the settings and the console's settings), both ways of making the temporary file, and
// nothing else is left in the folder; an open keeps a killed save's work under its name there too.
TEST_F(MapIoTest, EveryFileIsSavedWhereTheFileSystemHasNoHardLinks) {
    useMemoryFolder();
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    hardLinkError = EPERM;
    safewrite_failCallHook = refuseHardLinks;
    const std::string left = leaveLeftover(folder() + "/two.map", "the work", false);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(openAndReadNotice("two.map"), "Unfinished save of two.map kept as two-recovered.map");
    EXPECT_EQ(readTextFile("two-recovered.map"), "the work");
    ASSERT_EQ(unlink("two-recovered.map"), 0);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        safewrite_useUnnamedFiles = unnamed;
        const std::string label = unnamed ? "LIFT" : "DOOR";
        editor_tagLabelSet(label.c_str(), 17);
        startPosition.x = unnamed ? -524288 : 524287;
        ASSERT_EQ(writeFile("backup.map", std::string("old backup")), 0);
        ASSERT_NE(editor_writeMap(nullptr), nullptr) << engineWriteMapFailure();
        EXPECT_EQ(tagLabelsSaved, 1);
        EXPECT_EQ(readTextFile("two.maptags"), "17 " + label + "\r\n");
        ASSERT_EQ(editor_openMap("two.map", 1), 0);
        EXPECT_EQ(startPosition.x, unnamed ? -524288 : 524287);
        EXPECT_GT(readFile("backup.map").size(), 22u);
        EXPECT_EQ(editor_writeSettings("ostravel.cfg"), 0);
        EXPECT_NE(readTextFile("ostravel.cfg").find("autosavesec"), std::string::npos);
        EXPECT_NE(readTextFile("ct_settings.cfg").find("automatically generated"), std::string::npos);
        std::vector<std::string> names;
        for (const auto& [name, entry] : folderSnapshot("."))
            names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"backup.map", "ct_settings.cfg", "ostravel.cfg", "two.map",
                                                   "two.maptags"}));
    }
}

// The cost of the comparisons: an open with leftovers of its map (several of the map's size), of its tag
// file and of another map of the folder lists the folder once and reads each file it compares leftovers
// with once; a save with leftovers of its map's size reads the map once.
TEST_F(MapIoTest, AnOpenListsTheFolderOnceAndASaveReadsTheMapOnce) {
    useMemoryFolder();
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(genmap_writeFile("other.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(writeFile("two.maptags", std::string("5 DOOR\r\n")), 0);
    const std::vector<uint8_t> map = readFile("two.map");
    const auto leaveWork = [&](const char* file, int n) {
        std::string work(map.begin(), map.end());
        work.back() = char(work.back() ^ n);
        ASSERT_FALSE(leaveLeftover(folder() + "/" + file, work, n % 2 == 0).empty());
    };
    for (int n = 1; n <= 3; ++n)
        leaveWork("two.map", n);
    leaveWork("other.map", 1);
    ASSERT_FALSE(leaveLeftover(folder() + "/two.maptags", "5 LIFT\r\n", true).empty());
    static std::map<std::string, int> calls;
    calls.clear();
    safewrite_fileCallHook = [](const char* call) { ++calls[call]; };
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    EXPECT_EQ(calls["list folder"], 1);
    EXPECT_EQ(calls["read file"], 3); // two.map, other.map and two.maptags, each once
    EXPECT_EQ(access("two-recovered-3.map", F_OK), 0);
    EXPECT_EQ(access("other-recovered.map", F_OK), 0);
    // Kept labels take a number whose map name is free too: -1 to -3 hold the kept maps.
    EXPECT_EQ(access("two-recovered-4.maptags", F_OK), 0);

    safewrite_fileCallHook = nullptr;
    for (int n = 4; n <= 6; ++n)
        leaveWork("two.map", n);
    calls.clear();
    safewrite_fileCallHook = [](const char* call) { ++calls[call]; };
    ASSERT_NE(editor_writeMap(nullptr), nullptr);
    EXPECT_EQ(calls["read file"], 1);
    EXPECT_EQ(access("two-recovered-6.map", F_OK), 0);
}

// The memory an open takes for its comparisons: a folder of large maps, each with two killed saves'
// copies of its size (dated so that, newest first, the maps' copies alternate), is compared map by map,
// and no more than about one map's bytes are held when the next map is read (measured by the allocator at
// each read, so that no clock decides), however many maps the folder holds. Each map is still read once.
TEST_F(MapIoTest, AnOpenHoldsTheBytesOfOneMapAtATime) {
    useMemoryFolder();
    constexpr size_t kMapBytes = 300 * 1024;
    constexpr int kMaps = 6;
    static size_t held[16];
    static int reads;
    const auto inUse = [] {
        const struct mallinfo2 now = mallinfo2();
        return now.uordblks + now.hblkhd;
    };
    {
        const size_t before = inUse();
        std::vector<uint8_t> probe(kMapBytes, 1);
        asm volatile("" : : "g"(probe.data()) : "memory"); // kept, though nothing reads it
        if (inUse() < before + kMapBytes / 2) GTEST_SKIP() << "the allocator does not tell what it holds";
    }
    ASSERT_EQ(genmap_writeFile("open.map", genmap_twoRooms(), 7), 0);
    for (int m = 0; m < kMaps; ++m) {
        const std::string name = "large" + std::to_string(m) + ".map";
        std::vector<uint8_t> bytes = pseudoRandomBytes(kMapBytes, uint32_t(m + 1));
        ASSERT_EQ(writeFile(name, std::string(bytes.begin(), bytes.end())), 0);
        for (int copy = 0; copy < 2; ++copy) {
            bytes.back() ^= uint8_t(1 + copy);
            const std::string left =
                leaveLeftover(folder() + "/" + name, std::string(bytes.begin(), bytes.end()), m % 2 == copy);
            ASSERT_FALSE(left.empty());
            const time_t when = 1700000000 + copy * kMaps + m;
            const struct timespec times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, left.c_str(), times, 0), 0);
        }
    }
    reads = 0;
    safewrite_fileCallHook = [](const char* call) {
        if (strcmp(call, "read file") != 0 || reads >= 16) return;
        const struct mallinfo2 now = mallinfo2();
        held[reads++] = now.uordblks + now.hblkhd;
    };
    ASSERT_EQ(editor_openMap("open.map", 1), 0);
    safewrite_fileCallHook = nullptr;
    ASSERT_EQ(reads, kMaps);
    for (int r = 1; r < reads; ++r)
        EXPECT_LT(held[r], held[0] + 2 * kMapBytes)
            << "at read " << r + 1 << ": " << (long(held[r]) - long(held[0])) / 1024
            << " KB more than at the first";
    for (int m = 0; m < kMaps; ++m)
        for (const char* kept : {"-recovered.map", "-recovered-2.map"})
            EXPECT_EQ(access(("large" + std::to_string(m) + kept).c_str(), F_OK), 0) << m << kept;
}

// A save through the editor keeps the group of the map and of its tag file where only the group differs
// from the saver's (and their mode), and removes what killed saves of each left part-way.
TEST_F(MapIoTest, ASaveKeepsTheMapsGroupAndRemovesWhatKilledSavesLeftPartWay) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file another group";
    useMemoryFolder();
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(writeFile("two.maptags", std::string("5 DOOR\r\n")), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    for (const char* name : {"two.map", "two.maptags"}) {
        ASSERT_EQ(chmod(name, 0640), 0);
        ASSERT_EQ(chown(name, geteuid(), 8765), 0);
    }
    // A save of the map killed while it writes the map, and a save of the tag file killed while it
    // writes that, both the named way.
    for (const bool map : {true, false}) {
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            safewrite_useUnnamedFiles = false;
            safewrite_fileCallHook = [](const char* call) {
                if (strcmp(call, "flush") == 0) raise(SIGKILL);
            };
            if (map)
                editor_writeMap(nullptr);
            else
                safewrite_replaceWork("two.maptags", "5 LIFT\r\n", 8, 0600, nullptr);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    const auto partWay = [] {
        std::vector<std::string> found;
        for (const auto& [name, entry] : folderSnapshot("."))
            if (name.find(".ostravel-part-") != std::string::npos) found.push_back(name.substr(0, 11));
        return found;
    };
    ASSERT_EQ(partWay(), (std::vector<std::string>{"two.map.ost", "two.maptags"}));
    editor_tagLabelSet("LIFT", 17);
    ASSERT_NE(editor_writeMap(nullptr), nullptr);
    EXPECT_EQ(readTextFile("two.maptags"), "5 DOOR\r\n17 LIFT\r\n");
    for (const char* name : {"two.map", "two.maptags"}) {
        SCOPED_TRACE(name);
        struct stat status;
        ASSERT_EQ(stat(name, &status), 0);
        EXPECT_EQ(status.st_gid, 8765u);
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
    EXPECT_TRUE(partWay().empty()) << testing::PrintToString(partWay());
}

TEST_F(MapIoTest, SavesChangeNoFileTheyDidNotMake) {
    const std::string longMap = std::string(230, 'm') + ".map";
    struct Row {
        const char* what;
        std::string opened;  // the name the map is opened and saved under
        std::string folder;  // where the map's own file lies ("." or the link's folder)
        std::string mapName; // its name there
    } rows[] = {
        {"a map", "two.map", ".", "two.map"},
        {"a map opened through a symbolic link", "linked.map", "real", "two.map"},
        {"a long name", longMap, ".", longMap},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string here = tempDir() + "/row" + std::to_string(rowNumber++);
        ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
        ASSERT_EQ(chdir(here.c_str()), 0);
        if (row.folder != ".") {
            ASSERT_EQ(mkdir(row.folder.c_str(), 0700), 0);
            ASSERT_EQ(symlink((row.folder + "/" + row.mapName).c_str(), row.opened.c_str()), 0);
        }
        const std::string map = row.folder + "/" + row.mapName;
        ASSERT_EQ(genmap_writeFile(map, genmap_twoRooms(), 7), 0);
        const std::string tags = row.opened.substr(0, row.opened.rfind('.')) + ".maptags";
        const std::vector<std::string> suffixes = {".Backup",
                                                   ".final2",
                                                   ".v2copy",
                                                   ".Copy01",
                                                   ".old123",
                                                   ".Draft1",
                                                   ".Keep01",
                                                   ".Old001",
                                                   ".Prev01",
                                                   ".aB3dE9",
                                                   ".ostravel-save-0123456789abdeadbeef"};
        std::vector<std::string> userFiles;
        for (const std::string& base : {map, std::string("backup.map"), tags, std::string("ostravel.cfg"),
                                        std::string("ct_settings.cfg"), row.folder + "/backup.map"})
            for (const std::string& suffix : suffixes)
                if (base.size() - base.rfind('/') + suffix.size() <= 256) userFiles.push_back(base + suffix);
        // A long name cut to the same stem as the long map's temporary files, with a suffix of its own.
        userFiles.push_back(row.folder + "/" + row.mapName.substr(0, 220) + "x.map.Copy01");
        for (const std::string& name : userFiles)
            if (access(name.c_str(), F_OK) != 0) {
                ASSERT_EQ(writeFile(name, "the user's " + name), 0) << name;
            }
        ASSERT_EQ(writeFile("ostravel.cfg", std::string("; the user's settings\n")), 0);
        ASSERT_EQ(unlink((map + ".v2copy").c_str()), 0);
        ASSERT_EQ(link(map.c_str(), (map + ".v2copy").c_str()), 0); // the old map's other name
        ASSERT_EQ(unlink((map + ".Copy01").c_str()), 0);
        ASSERT_EQ(symlink(row.mapName.c_str(), (map + ".Copy01").c_str()), 0);
        // Older than the map, so that their age alone does not keep them.
        for (const std::string& name : userFiles) {
            const struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << name;
        }
        const int writing = open((map + ".Draft1").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(writing, 0);
        const int writingBackup = open("backup.map.Keep01", O_WRONLY | O_APPEND);
        ASSERT_GE(writingBackup, 0);

        std::map<std::string, FolderEntry> before = folderSnapshot(".");
        std::map<std::string, FolderEntry> beforeReal = folderSnapshot(row.folder);
        ASSERT_EQ(editor_openMap(row.opened.c_str(), 1), 0);
        editor_tagLabelSet("DOOR", 5);
        EXPECT_STREQ(editor_writeMap(nullptr), row.opened.c_str());
        EXPECT_EQ(tagLabelsSaved, 1);
        EXPECT_EQ(editor_writeSettings("ostravel.cfg"), 0);
        ASSERT_EQ(write(writing, "more", 4), 4);
        close(writing);
        close(writingBackup);

        const std::vector<std::string> written = {row.mapName, "backup.map", tags, "ostravel.cfg",
                                                  "ct_settings.cfg"};
        for (auto* snapshot : {&before, &beforeReal}) {
            const bool real = snapshot == &beforeReal;
            if (real && row.folder == ".") continue;
            std::map<std::string, FolderEntry> after = folderSnapshot(real ? row.folder : ".");
            for (const std::string& name : written) {
                if (real != (name == row.mapName && row.folder != ".")) continue;
                EXPECT_EQ(after.count(name), 1u) << name << " was not written";
                snapshot->erase(name);
                after.erase(name);
            }
            for (const auto& [name, entry] : *snapshot) {
                if (!real && name == row.folder) continue;
                const auto found = after.find(name);
                ASSERT_NE(found, after.end()) << name << " was removed";
                EXPECT_EQ(found->second.kind, entry.kind) << name;
                EXPECT_EQ(found->second.inode, entry.inode) << name << " was replaced";
                if (name != row.mapName + ".Draft1") {
                    EXPECT_EQ(found->second.contents, entry.contents) << name << " was changed";
                }
            }
            for (const auto& [name, entry] : after)
                EXPECT_EQ(snapshot->count(name), 1u) << name << " is left";
        }
        EXPECT_EQ(readTextFile(map + ".Draft1"), "the user's " + map + ".Draft1more");
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
    }
}

// A save's outcome goes where the user looks as well as to the console: the 2D status line in the 2D
// mode, the 3D view's message line in the 3D mode. A failure names its reason, also when the backup
// written after it succeeds.
TEST_F(MapIoTest, ASaveShowsItsOutcomeOnTheLineOfTheMode) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    ASSERT_EQ(mkdir("folder.map", 0700), 0);
    ASSERT_EQ(genmap_writeFile("locked.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(chmod("locked.map", 0444), 0); // refused even to the superuser
    ASSERT_EQ(genmap_writeFile("linked.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(link("linked.map", "other.map"), 0);
    // A map in a folder, named by a path longer than the 3D message line: the screen names the file alone.
    const std::string deep = tempDir() + "/a folder whose name alone fills the better part of a line";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    const std::string deepMap = deep + "/deep.map";
    const std::string deepLogged = "Saved board to " + deepMap + ".";
    // Maps with a second name there: the notice names the file alone too, in words that fit 62 columns.
    const std::string castle = deep + "/castle.map", keep = deep + "/keep.map";
    for (const std::string& map : {castle, keep}) {
        ASSERT_EQ(genmap_writeFile(map.c_str(), genmap_twoRooms(), 7), 0);
        ASSERT_EQ(link(map.c_str(), (map + ".old").c_str()), 0);
    }
    const std::string castleLogged = castle + " saved; its other names (hard links) keep the old map.",
                      keepLogged = keep + " saved; its other names (hard links) keep the old map.";
    const int32_t mode2D = (640 << 16) | 480;
    const struct {
        int32_t mode;
        const char* name;
        const char* shown;
        const char* logged; // null: as shown
    } cases[] = {
        {mode2D, "saved.map", "Saved board to saved.map.", nullptr},
        {VIDEO_MODE_TAG_3D, "saved.map", "Saved board to saved.map.", nullptr},
        {VIDEO_MODE_TAG_3D, deepMap.c_str(), "Saved board to deep.map.", deepLogged.c_str()},
        {mode2D, deepMap.c_str(), "Saved board to deep.map.", deepLogged.c_str()},
        {mode2D, "no/such/folder/x.map", "SAVING BOARD FAILED: No such file or directory.", nullptr},
        {VIDEO_MODE_TAG_3D, "folder.map", "SAVING BOARD FAILED: Is a directory.", nullptr},
        {mode2D, "locked.map", "SAVING BOARD FAILED: Permission denied.", nullptr},
        {VIDEO_MODE_TAG_3D, "locked.map", "SAVING BOARD FAILED: Permission denied.", nullptr},
        // The notice of the map's other names is what stays on the screen.
        {mode2D, "linked.map", "linked.map saved; its hard links keep the old map.",
         "linked.map saved; its other names (hard links) keep the old map."},
        {mode2D, castle.c_str(), "castle.map saved; its hard links keep the old map.", castleLogged.c_str()},
        {VIDEO_MODE_TAG_3D, keep.c_str(), "keep.map saved; its hard links keep the old map.",
         keepLogged.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.mode == VIDEO_MODE_TAG_3D ? " in 3D" : " in 2D"));
        statusLineText[0] = 0;
        message3DText[0] = 0;
        log.clear();
        videoModeTag = c.mode;
        editor_saveMapWithReport(c.name);
        videoModeTag = 0;
        EXPECT_TRUE(log.logged(c.logged ? c.logged : c.shown)) << testing::PrintToString(log.lines());
        const char* const line = c.mode == VIDEO_MODE_TAG_3D ? message3DText : statusLineText;
        EXPECT_STREQ(line, c.shown);
        EXPECT_LE(strlen(line), 62u) << "the 3D message line's width";
        if (c.mode != VIDEO_MODE_TAG_3D) {
            EXPECT_STREQ(message3DText, "");
        }
    }
}

TEST_F(MapIoTest, DetachedHighlightedSectorsAreWrittenWithTheirPortals) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    ASSERT_EQ(walls[1].nextwall, 7);
    highlightSetBit(selSectors, 1, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    ASSERT_EQ(walls[1].nextwall, -1);
    ASSERT_EQ(walls[7].nextwall, -1);

    ASSERT_NE(editor_writeMap("joined.map"), nullptr);
    // Detached again in memory, with the same record of former partners.
    EXPECT_EQ(walls[1].nextwall, -1);
    EXPECT_EQ(walls[7].nextwall, -1);
    EXPECT_EQ(detachedNextWalls, detachedNextWallTable);
    EXPECT_EQ(detachedNextWallTable[7], 1);
    editor_crashSave();

    for (const char* name : {"joined.map", "backup.map", "two_crash.map"}) {
        SCOPED_TRACE(name);
        int32_t position[3];
        int16_t angle, sector;
        ASSERT_GE(engineReadMap(name, 0, position, &angle, &sector), 0);
        EXPECT_EQ(walls[1].nextwall, 7);
        EXPECT_EQ(walls[7].nextwall, 1);
        EXPECT_EQ(walls[7].nextsector, 0);
    }
}

TEST_F(MapIoTest, ASaveJoinsTheHighlightAfterACommandForgotTheFormerPartners) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    highlightSetBit(selSectors, 1, true);
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    // Most 2D commands drop the record when they finish; the sectors stay cut off.
    detachedNextWalls = nullptr;
    ASSERT_NE(editor_writeMap("joined.map"), nullptr);
    EXPECT_EQ(walls[1].nextwall, -1);
    EXPECT_EQ(walls[7].nextwall, -1);

    // Leaving the 2D mode joins them; a save in the 3D mode leaves them joined.
    editor_rejoinDetachedSectors();
    ASSERT_NE(editor_writeMap("again.map"), nullptr);
    EXPECT_EQ(walls[1].nextwall, 7);
    EXPECT_EQ(walls[7].nextwall, 1);

    for (const char* name : {"joined.map", "again.map"}) {
        SCOPED_TRACE(name);
        int32_t position[3];
        int16_t angle, sector;
        ASSERT_GE(engineReadMap(name, 0, position, &angle, &sector), 0);
        EXPECT_EQ(walls[1].nextwall, 7);
        EXPECT_EQ(walls[7].nextwall, 1);
    }
}

TEST_F(MapIoTest, CrashCopyNames) {
    const std::string longStem(300, 'x');
    struct Case {
        const char* map;
        int searchMode;
        std::string crash;
    } cases[] = {
        {"maps/e1l1.map", 1, "maps/e1l1_crash.map"},
        {"maps/e1l1.map", 0, "e1l1_crash.map"},
        {"./mymap", 1, "./mymap_crash.map"},
        {"./mymap", 0, "mymap_crash.map"},
        {"a.b/c", 1, "a.b/c_crash.map"},
        // A leading dot starts the name, no extension.
        {"maps/.hidden", 1, "maps/.hidden_crash.map"},
        {"e.x.map", 1, "e.x_crash.map"},
        {"noext", 1, "noext_crash.map"},
        {longStem.c_str(), 1, std::string(245, 'x') + "_crash.map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        pathsearchmode = c.searchMode;
        char out[MAPIO_NAME_BYTES];
        memset(out, 1, sizeof out);
        editor_crashMapName(c.map, out);
        EXPECT_EQ(std::string(out), c.crash);
    }
}

TEST_F(MapIoTest, TheCrashSaveWritesTheCrashCopyOnceNamedWithoutTheAfterSaveStep) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    traceHooks();
    editor_crashSave();
    editor_crashSave();
    EXPECT_EQ(hookTrace, "SS");
    EXPECT_STREQ(lastLoadedMapName, "two_crash.map");
    EXPECT_TRUE(log.logged("Saved the map as \"two_crash.map\"."));
    struct stat st {};
    EXPECT_EQ(stat("two_crash.map", &st), 0);
    EXPECT_NE(stat("two_crash_crash.map", &st), 0);
    EXPECT_NE(stat("backup.map", &st), 0);
}

// The crash copy's name is one the editor makes for itself: a symbolic link under it (to a map of the
// user's in the folder or out of it, dangling, or to another link) is replaced by the crash copy, never
// saved through; what it led to keeps its bytes, and nothing is made where a dangling one led. The map the
// user opened is still saved through its own link. (Before, the crash copy was saved through the link: the
// user's file was replaced by the map, and a dangling link's file made out of the folder.)
TEST_F(MapIoTest, TheCrashCopyReplacesALinkUnderItsName) {
    const std::string users = std::string("\x07\0\0\0", 4) + "a map of the user's";
    for (const userlinks::Row& link : userlinks::kRows) {
        SCOPED_TRACE(link.what);
        const std::string here = tempDir() + "/crash" + std::to_string(int(link.kind));
        const std::string outside = tempDir() + "/users" + std::to_string(int(link.kind));
        const userlinks::Planted planted = userlinks::plant(here, outside, "two_crash.map", link.kind, users);
        ASSERT_EQ(chdir(here.c_str()), 0);
        GenMap map = genmap_twoRooms();
        genmap_addSprite(map, 0, -1024, 512, 0, 37);
        ASSERT_EQ(genmap_writeFile("two.map", map, 7), 0);
        ASSERT_EQ(editor_openMap("two.map", 1), 0);
        log.clear();
        editor_crashSave();
        EXPECT_TRUE(log.logged("Saved the map as \"two_crash.map\".")) << testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains("two_crash.map was a symbolic link: it is replaced"));
        userlinks::expectReplaced(planted);
        int32_t position[3];
        int16_t angle, sector;
        ASSERT_GE(engineReadMap("two_crash.map", 0, position, &angle, &sector), 0);
        EXPECT_EQ(numsectors, 2);
        EXPECT_EQ(Numsprites, 1);
        EXPECT_EQ(sprites[0].x, -1024);
        EXPECT_EQ(sprites[0].y, 512);
        EXPECT_EQ(sprites[0].picnum, 37);
        // What a save of the board writes.
        ASSERT_NE(editor_writeMap("saved.map"), nullptr);
        EXPECT_EQ(readFile("two_crash.map"), readFile("saved.map"));
    }
}

// A tag file is saved in the place of a symbolic link under its name, so a killed save of it leaves its
// leftover beside the link: the open and the save that look for leftovers look there, keep it under the
// map's kept name and say so (also when the user's file the link leads to holds the leftover's very
// bytes: it is not the tag file), and leave alone the folder a link there leads to, with the leftovers of
// the user's file that it holds; the names an open killed while keeping it made are taken back first, so
// that the copy takes the first free name. (Before, they looked beside the file the link led to: the tag
// file's own leftover went unseen by the save, and a leftover of the user's file there was moved beside the
// map as this map's labels.)
TEST_F(MapIoTest, ATagFilesLeftoverIsLookedForBesideALinkUnderItsName) {
    useMemoryFolder();
    // The user's file holds the very bytes of the killed save's leftover, which still holds work: the
    // tag file under the name is not that file.
    const std::string labels = "7 LIFT\r\n";
    int row = 0;
    for (const bool atTheSave : {false, true})
        for (const userlinks::Row& link : userlinks::kRows) {
            SCOPED_TRACE(std::string(link.what) + (atTheSave ? ", a save" : ", an open"));
            const std::string here = folder() + "/t" + std::to_string(row);
            const std::string outside = folder() + "/o" + std::to_string(row++);
            userlinks::plant(here, outside, "t.maptags", link.kind, labels);
            // The user's file has a leftover of its own, beside it.
            const std::string target = link.kind == userlinks::Kind::inTheFolder ? here : outside;
            if (link.kind != userlinks::Kind::dangling) {
                ASSERT_FALSE(leaveLeftover(target + "/user-file", "9 OTHER\r\n", true).empty());
            }
            ASSERT_EQ(chdir(here.c_str()), 0);
            ASSERT_EQ(genmap_writeFile("t.map", genmap_twoRooms(), 7), 0);
            ASSERT_EQ(editor_openMap("t.map", 1), 0);
            killSaveAtTheTagFile("LIFT", 7);
            struct stat status {};
            ASSERT_EQ(lstat("t.maptags", &status), 0);
            ASSERT_TRUE(S_ISLNK(status.st_mode)) << "the killed save left the link";
            // An open killed while keeping that leftover leaves the copy's names made: the save or open
            // takes them back before it keeps the copy under the first of them.
            ASSERT_TRUE(openKilledAtItsMove("t.map"));
            ASSERT_EQ(readTextFile("t-recovered.maptags").rfind("ostravel-reserved-name-", 0), 0u);
            const std::map<std::string, FolderEntry> outsideBefore = folderSnapshot(outside);
            std::string notice;
            if (atTheSave) {
                message3DText[0] = 0;
                videoModeTag = VIDEO_MODE_TAG_3D;
                EXPECT_EQ(editor_saveMapWithReport(nullptr), 0);
                videoModeTag = 0;
                notice = message3DText;
            } else {
                notice = openAndReadNotice("t.map");
            }
            EXPECT_EQ(notice, "Unfinished save of t.maptags kept as t-recovered.maptags");
            EXPECT_EQ(readTextFile("t-recovered.maptags"), "7 LIFT\r\n");
            EXPECT_NE(access("t-recovered-2.maptags", F_OK), 0);
            EXPECT_TRUE(folderSnapshot(outside) == outsideBefore);
            if (link.kind != userlinks::Kind::dangling) {
                EXPECT_EQ(readTextFile(target + "/user-file"), labels);
                EXPECT_EQ(safewrite_leftovers((target + "/user-file").c_str(), false).size(), 1u);
            }
        }
}

TEST_F(MapIoTest, AMapNeverOpenedIsCrashSavedUnderItsBoardName) {
    editor_resetMap();
    snprintf(boardName, sizeof boardName, "fresh.map");
    ASSERT_EQ(lastLoadedMapName[0], 0);
    editor_crashSave();
    struct stat st {};
    EXPECT_EQ(stat("fresh_crash.map", &st), 0);
    EXPECT_TRUE(log.logged("Saved the map as \"fresh_crash.map\"."));
}

TEST_F(MapIoTest, ANewMapIsEmptyWithTheCameraOutsideEverySector) {
    ASSERT_EQ(genmap_writeFile("two.map", genmap_twoRooms(), 7), 0);
    ASSERT_EQ(editor_openMap("two.map", 1), 0);
    mapChanged = 1;
    editor_resetMap();
    EXPECT_EQ(numsectors, 0);
    EXPECT_EQ(numwalls, 0);
    EXPECT_EQ(Numsprites, 0);
    EXPECT_EQ(editorPos.x, 32768);
    EXPECT_EQ(editorPos.y, 32768);
    EXPECT_EQ(editorAngle, 1536);
    EXPECT_EQ(editorSector, -1);
    EXPECT_EQ(mapLoadedVersion, -1);
    EXPECT_EQ(mapChanged, 1);
    EXPECT_STREQ(boardName, "two.map");
}

} // namespace
