// The editor run whole, in a child process, through its real event pump: SDL's dummy video driver, no X
// display, a temporary folder with a palette, ART and a two-room "newboard.map". A driver's script of
// key, drop and quit events is fed in step with the editor's pumps, each step once the log lines and
// the state the steps before it bring are there.
// The quit dialogue's keys are also checked one by one without the rest of the editor, and a fatal log
// line's crash copy in a death test.
#include "editor/editor3d.h"
#include "editor/editormain.h"
#include "editor/editstate.h"
#include "editor/mapio.h"
#include "editor/settings.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/console/osd.h"
#include "engine/core/log.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_video.h"
#include "tests/support/eventfeed.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A wait for the editor to reach a state gives up after this many of its pumps and waits.
constexpr int kWaitCalls = 4000;

// Builds the script of events the running editor is fed in step with its own event pumps (EventFeed):
// each step waits, where it says so, for the log line or the state the steps before it bring. A wait
// that is never met ends the child with what the editor logged.
class Driver {
public:
    Driver() { log_addCallback("driver", capture, this, LOG_MAX); }
    static void capture(void* self, const LogMessage& message) {
        static_cast<Driver*>(self)->lines_.emplace_back(message.message);
    }
    bool logged(const std::string& text) const {
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // The next steps come once `done` holds.
    void waitFor(const char* what, std::function<bool()> done) {
        FeedStep step;
        step.when = [this, what = std::string(what), done = std::move(done), calls = 0]() mutable {
            if (done()) return true;
            if (++calls < kWaitCalls) return false;
            fprintf(stderr, "failures=[%stimed out waiting for %s; ]\n%s", failures.c_str(), what.c_str(),
                    allLines().c_str());
            _exit(2);
        };
        steps.push_back(std::move(step));
    }
    void waitLine(const std::string& text) {
        waitFor(text.c_str(), [this, text] { return logged(text); });
    }
    std::string allLines() const {
        std::string all;
        for (const std::string& line : lines_)
            all += line + "\n";
        return all;
    }
    void key(SDL_Scancode scancode, bool down) { steps.push_back(feedStep({feedKey(scancode, down)})); }
    // Runs `check` when the steps before it are done (it may add to `failures`).
    void then(std::function<void()> check) {
        FeedStep step;
        step.action = std::move(check);
        steps.push_back(std::move(step));
    }
    static bool queueEmpty() {
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0;
    }
    // A key the editor clears itself once it acted on it (Esc opening the quit question, an answer). An
    // answer that ends the editor is its own effect: no pump comes after it.
    void answer(SDL_Scancode scancode, int engineKey) {
        key(scancode, true);
        waitFor("the key to act", [engineKey] { return queueEmpty() && input_keyState[engineKey] == 0; });
    }
    // The last key of a run: the editor ends on it without clearing it.
    void last(SDL_Scancode scancode) { key(scancode, true); }
    void quitEvent() { steps.push_back(feedStep({feedQuit()})); }
    void dropFile(const std::string& name) { steps.push_back(feedDropStep(name)); }
    // The editor is in its 3D loop with a pick answered.
    void waitRunning() {
        waitLine("Loaded V7 map");
        waitFor("the 3D loop's pick", [] { return videoModeTag == VIDEO_MODE_TAG_3D && aimKind >= 0; });
    }
    // Holds S until a sprite was inserted.
    void insertSprite() {
        key(SDL_SCANCODE_S, true);
        waitFor("a change", [] { return mapChanged != 0; });
        key(SDL_SCANCODE_S, false);
    }
    std::string failures;
    std::vector<FeedStep> steps;

private:
    std::vector<std::string> lines_;
};

class EditorMainTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        pathsearchmode = 1;
        folder = tempDir();
        ASSERT_EQ(writeFile(folder + "/user_profiles_disabled", std::string()), 0);
        ASSERT_EQ(genpal_writeFile(folder + "/palette.dat", genpal_default()), 0);
        GenArt art;
        for (int k = 0; k < 4; k++)
            art.tiles.push_back(genart_patternTile(64, 64, uint8_t(k)));
        ASSERT_EQ(genart_writeFile(folder + "/tiles000.art", art), 0);
        ASSERT_EQ(genmap_writeFile(folder + "/newboard.map", genmap_twoRooms(), 7), 0);
    }

    // Runs the editor (the process entry) in a child in the folder, fed the driver's script in step with
    // its pumps; the child ends with 0 when the editor's status is `status` and the script met no failure,
    // and says what it saw on stderr.
    void runEditor(const std::function<void(Driver&)>& script, int status,
                   const std::vector<std::string>& args = {}, bool unprivileged = false,
                   const std::function<void()>& setup = {}, const std::function<std::string()>& check = {}) {
        EXPECT_EXIT(
            {
                if (chdir(folder.c_str()) != 0) _exit(90);
                if (unprivileged && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(91);
                unsetenv("DISPLAY");
                setenv("SDL_VIDEODRIVER", "dummy", 1);
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                if (setup) setup();
                Driver driver;
                script(driver);
                // A wait at the end holds nothing back (an answer that ends the editor is never seen acted
                // on).
                while (!driver.steps.empty() && driver.steps.back().events.empty() &&
                       !driver.steps.back().action)
                    driver.steps.pop_back();
                EventFeed feed;
                feed.play(std::move(driver.steps));
                std::vector<std::string> words = {"ostravel"};
                words.insert(words.end(), args.begin(), args.end());
                std::vector<char*> argv;
                for (std::string& w : words)
                    argv.push_back(w.data());
                argv.push_back(nullptr);
                int result = -1;
                try {
                    result = sdlayer_main(int(words.size()), argv.data());
                } catch (const EventFeedRunaway& runaway) {
                    // An editor that does not end after the script: say what it did.
                    fprintf(stderr, "failures=[%s%s; ]\n%s", driver.failures.c_str(), runaway.what(),
                            driver.allLines().c_str());
                    _exit(2);
                }
                if (!feed.done()) driver.failures += "the editor ended before the script did; ";
                if (check) driver.failures += check();
                fprintf(stderr, "status=%d failures=[%s]\n", result, driver.failures.c_str());
                if (!driver.failures.empty()) fprintf(stderr, "%s", driver.allLines().c_str());
                _exit(result == status && driver.failures.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "failures=\\[\\]");
    }

    int spritesIn(const std::string& name, int32_t* x = nullptr) {
        int32_t position[3];
        int16_t angle, sector;
        if (engineReadMap((folder + "/" + name).c_str(), 0, position, &angle, &sector) < 0) return -1;
        if (x) *x = position[0];
        return Numsprites;
    }
    std::string folder;
};

// The game's hooks, each wrapped to count its calls (the program's own hook still runs).
enum HookSlot {
    LAUNCH,
    PREPARE,
    START,
    DEFFILE,
    POSTINIT,
    BEFORE_LOAD,
    AFTER_LOAD,
    BEFORE_SAVE,
    AFTER_SAVE,
    EXIT,
    BEFORE_FRAME,
    VIEW_SPRITES,
    HOOK_SLOTS
};
constexpr const char* kHookNames[HOOK_SLOTS] = {
    "onLaunch",     "prepareData",   "startEngine",  "defFile", "afterEnginePostInit", "beforeMapLoad",
    "afterMapLoad", "beforeMapSave", "afterMapSave", "onExit",  "beforeFrame",         "prepareViewSprites"};
std::atomic<int> hookCalls[HOOK_SLOTS];
GameHookCalls programHooks;

void countHooks() {
    programHooks = gameHooks;
    gameHooks.onLaunch = [](int argc, const char* const* argv) {
        hookCalls[LAUNCH]++;
        return programHooks.onLaunch(argc, argv);
    };
    gameHooks.prepareData = [] {
        hookCalls[PREPARE]++;
        return programHooks.prepareData();
    };
    gameHooks.startEngine = [] {
        hookCalls[START]++;
        return programHooks.startEngine();
    };
    gameHooks.defFile = [] {
        hookCalls[DEFFILE]++;
        return programHooks.defFile();
    };
    gameHooks.afterEnginePostInit = [] {
        hookCalls[POSTINIT]++;
        programHooks.afterEnginePostInit();
    };
    gameHooks.beforeMapLoad = [] {
        hookCalls[BEFORE_LOAD]++;
        programHooks.beforeMapLoad();
    };
    gameHooks.afterMapLoad = [] {
        hookCalls[AFTER_LOAD]++;
        programHooks.afterMapLoad();
    };
    gameHooks.beforeMapSave = [] {
        hookCalls[BEFORE_SAVE]++;
        programHooks.beforeMapSave();
    };
    gameHooks.afterMapSave = [] {
        hookCalls[AFTER_SAVE]++;
        programHooks.afterMapSave();
    };
    gameHooks.onExit = [] {
        hookCalls[EXIT]++;
        programHooks.onExit();
    };
    // Two hooks that are empty in the program: every pass of the 3D loop reaches them.
    gameHooks.beforeFrame = [] { hookCalls[BEFORE_FRAME]++; };
    gameHooks.prepareViewSprites = [] { hookCalls[VIEW_SPRITES]++; };
}

// Every start-up, map and exit hook ran once; the per-pass ones at least once, the sprites hook in every
// pass that began a frame.
std::string checkHooks() {
    std::string failures;
    for (int k = 0; k < HOOK_SLOTS; k++) {
        const int calls = hookCalls[k];
        const bool perPass = k == BEFORE_FRAME || k == VIEW_SPRITES;
        if (perPass ? calls < 1 : calls != 1)
            failures += std::string(kHookNames[k]) + " ran " + std::to_string(calls) + " times; ";
    }
    if (hookCalls[VIEW_SPRITES] < hookCalls[BEFORE_FRAME]) failures += "a pass without the sprites hook; ";
    return failures;
}

TEST_F(EditorMainTest, WalkInsertASpriteQuitAndSave) {
    int32_t startX = 0;
    ASSERT_EQ(spritesIn("newboard.map", &startX), 0);
    runEditor(
        [](Driver& d) {
            d.waitLine("Loaded V7 map newboard.map successfully");
            d.waitRunning();
            static int32_t x0;
            d.then([] { x0 = editorPos.x; });
            d.key(SDL_SCANCODE_UP, true);
            d.waitFor("the camera to move", [] { return editorPos.x > x0 + 256; });
            d.key(SDL_SCANCODE_UP, false);
            d.insertSprite();
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15); // quit: yes
            d.answer(SDL_SCANCODE_Y, 0x15); // save: yes
        },
        0, {}, false, countHooks, checkHooks);
    int32_t backupX = 0;
    EXPECT_EQ(spritesIn("newboard.map"), 1);
    EXPECT_EQ(spritesIn("backup.map", &backupX), 1);
    EXPECT_GT(backupX, startX + 256); // the backup holds the moved camera
    EXPECT_EQ(access((folder + "/ostravel.cfg").c_str(), F_OK), 0);
}

TEST_F(EditorMainTest, ADroppedFileWaitsForUnsavedChanges) {
    runEditor(
        [this](Driver& d) {
            d.waitRunning();
            d.insertSprite();
            d.dropFile(folder + "/newboard.map");
            d.waitLine("You have unsaved changes.");
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15);
            d.last(SDL_SCANCODE_N); // do not save
        },
        0);
    EXPECT_EQ(spritesIn("newboard.map"), 0);
}

TEST_F(EditorMainTest, ATruncatedDroppedMapIsReportedAndChangesNothing) {
    const std::vector<uint8_t> file = readFile(folder + "/newboard.map");
    ASSERT_EQ(writeFile(folder + "/cut.map", std::vector<uint8_t>(file.begin(), file.begin() + 100)), 0);
    runEditor(
        [this](Driver& d) {
            d.waitRunning();
            d.dropFile(folder + "/cut.map");
            d.waitLine("Invalid map format, nothing loaded (code -3).");
            d.then([&d] {
                if (numsectors != 2) d.failures += "the map changed; ";
                if (strcmp(boardName, "newboard.map") != 0) d.failures += "the name changed; ";
            });
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_RETURN, 0x1C); // no changes: no save question
        },
        0);
}

TEST_F(EditorMainTest, AWindowCloseAtTheQuitQuestionQuits) {
    runEditor(
        [](Driver& d) {
            d.waitRunning();
            d.quitEvent(); // the loop takes it as Esc
            d.waitFor("the quit question", [] {
                return Driver::queueEmpty() && input_quitRequested == 0 && input_keyState[1] == 0;
            });
            d.quitEvent(); // the question takes it as yes
        },
        0);
}

TEST_F(EditorMainTest, AThirtyTwoBitModeWithoutOpenGLStartsInEightBits) {
    // Without OpenGL the engine sets the 3D mode at 8 bits per pixel: the start goes on.
    ASSERT_EQ(writeFile(folder + "/ostravel.cfg", std::string("bpp = 32\n")), 0);
    runEditor(
        [](Driver& d) {
            d.waitRunning();
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.last(SDL_SCANCODE_Y);
        },
        0);
}

TEST_F(EditorMainTest, AFailedSaveAtTheQuitQuestionStaysInTheEditor) {
    // Running as root, which writes anywhere: the editor runs as nobody in a folder it cannot write.
    ASSERT_EQ(chmod(tempDir().c_str(), 0755), 0);
    for (const char* name : {"newboard.map", "palette.dat", "tiles000.art", "user_profiles_disabled"})
        ASSERT_EQ(chmod((folder + "/" + name).c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    runEditor(
        [](Driver& d) {
            d.waitRunning();
            d.insertSprite();
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15);
            d.answer(SDL_SCANCODE_Y, 0x15);
            d.waitLine("SAVING BOARD FAILED.");
            d.then([&d] {
                if (mapChanged != 1) d.failures += "the changes were forgotten; ";
            });
            // Still in the 3D loop: the question comes again and quits without saving.
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15);
            d.last(SDL_SCANCODE_N);
        },
        0, {}, getuid() == 0);
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(spritesIn("newboard.map"), 0);
}

// With no "newboard.map" the start lies in no sector: the editor starts in its 2D mode. The driver ends
// the process itself once the 2D screen is set (status 0), or fails on the wait.
TEST_F(EditorMainTest, WithoutTheFirstMapTheEditorStartsIn2D) {
    ASSERT_EQ(unlink((folder + "/newboard.map").c_str()), 0);
    runEditor(
        [](Driver& d) {
            d.waitFor("the 2D mode", [] {
                return videoModeTag != 0 && videoModeTag != VIDEO_MODE_TAG_3D && ydim2d == ydim - 26;
            });
            d.then([] {
                fprintf(stderr, "status=0 failures=[]\n");
                _exit(0);
            });
        },
        0);
}

TEST_F(EditorMainTest, TheFirstNonOptionArgumentIsTheMapOpened) {
    ASSERT_EQ(mkdir((folder + "/maps").c_str(), 0700), 0);
    ASSERT_EQ(genmap_writeFile(folder + "/maps/other.map", genmap_boxRoom(), 7), 0);
    runEditor(
        [](Driver& d) {
            d.waitLine("Loaded V7 map maps/other.map successfully");
            d.waitRunning();
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15);
        },
        0, {"-usecwd", "maps/other.map"});
}

// The quit dialogue alone, over SDL's event queue.
class QuitDialogueTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        osd_init();
        log.attach();
        exits = 0;
        gameHooks.onExit = [] { exits++; };
    }
    void TearDown() override {
        feed.stop();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        OstravelTest::TearDown();
    }
    // A key press without a symbol, as the dialogue reads keys from their scan codes.
    static SDL_Event keyDown(SDL_Scancode scancode) { return feedKey(scancode, true, 0); }
    LogCapture log{LOG_INFO};
    EventFeed feed;
    static int exits;
};
int QuitDialogueTest::exits;

TEST_F(QuitDialogueTest, TheAnswersToTheQuitAndSaveQuestions) {
    struct Case {
        const char* name;
        int changed;
        int heldKey;             // engine key already down when the question is shown (0: none)
        std::vector<int> events; // scancodes pushed, or -1 for a window close
        int result, exitsExpected, changedAfter;
    } cases[] = {
        {"Enter held: no", 0, 0x1C, {}, 0, 0, 0},
        {"Space held: no", 1, 0x39, {}, 0, 0, 1},
        {"Y: quit", 0, 0, {SDL_SCANCODE_Y}, 1, 1, 0},
        {"N: stay", 0, 0, {SDL_SCANCODE_N}, 0, 0, 0},
        {"close: yes", 0, 0, {-1}, 1, 1, 0},
        {"close at the save question: quit without saving", 1, 0, {SDL_SCANCODE_Y, -1}, 1, 1, 1},
        {"C cancels", 1, 0, {SDL_SCANCODE_Y, SDL_SCANCODE_C}, 0, 0, 1},
        {"Esc at the save question cancels", 1, 0, {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE}, 0, 0, 1},
        {"N at the save question: quit without saving", 1, 0, {SDL_SCANCODE_Y, SDL_SCANCODE_N}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A quit shuts the engine and SDL down: the events come up again for each case.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        memset(input_keyState, 0, sizeof input_keyState);
        input_quitRequested = 0;
        exits = 0;
        mapChanged = int16_t(c.changed);
        input_keyState[0x01] = 1; // the loop opens the dialogue on Esc
        if (c.heldKey) input_keyState[c.heldKey] = 1;
        // One event at a time, one per pump of the dialogue, as a user's keys come.
        std::vector<FeedStep> steps;
        for (int e : c.events)
            steps.push_back(feedStep({e < 0 ? feedQuit() : keyDown(SDL_Scancode(e))}));
        feed.play(steps);
        EXPECT_EQ(editor_quitDialogue(), c.result);
        EXPECT_TRUE(feed.done());
        EXPECT_EQ(exits, c.exitsExpected);
        EXPECT_EQ(mapChanged, c.changedAfter);
        EXPECT_EQ(input_keyState[0x01], 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

TEST_F(QuitDialogueTest, AFirstVideoModeThatCannotBeSetEndsWithStatusOneNamingIt) {
    // No video system is up: the platform refuses every mode.
    xdim = 800;
    ydim = 600;
    bpp3d = 32;
    fullscreen = 1;
    EXPECT_EQ(editor_setFirstVideoMode(), 1);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(log.logged("800 * 600, 32 bits per pixel, fullscreen: not supported in this graphics mode"));
}

TEST_F(QuitDialogueTest, VidmodeArgumentsAndAFailedSwitchThatKeepsTheSettings) {
    auto vidmode = [](std::vector<const char*> words) {
        OsdCommandArgs args{};
        args.name = "vidmode";
        args.argc = int(words.size());
        for (size_t k = 0; k < words.size(); k++)
            args.argv[k] = words[k];
        return editor_vidmodeCommand(&args);
    };
    bpp3d = 8;
    fullscreen = 0;
    EXPECT_EQ(vidmode({}), 1);
    EXPECT_EQ(vidmode({"640", "480", "32", "0", "9"}), 1);
    EXPECT_EQ(vidmode({"640", "480", "24"}), 1);
    EXPECT_EQ(vidmode({"24"}), 1);
    // In the 3D mode, a switch the platform refuses (no video system is up here) keeps the old depth
    // and fullscreen settings, so the settings file does not carry a mode that cannot be set.
    videoModeTag = VIDEO_MODE_TAG_3D;
    EXPECT_EQ(vidmode({"640", "480", "32", "1"}), 0);
    EXPECT_TRUE(log.logged("vidmode: Mode change failed!"));
    EXPECT_EQ(bpp3d, 8);
    EXPECT_EQ(fullscreen, 0);
    videoModeTag = 0;
}

// With SDL's events gone no answer can come: the question ends as yes instead of waiting for ever (the
// feed fails the test if the question keeps pumping).
TEST_F(QuitDialogueTest, NoEventsLeftAnswersYes) {
    SDL_Quit();
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
    feed.play({});
    input_keyState[0x01] = 1;
    EXPECT_EQ(editor_quitDialogue(), 1);
    EXPECT_EQ(exits, 1);
}

TEST_F(QuitDialogueTest, AFailedSaveKeepsTheEditorRunningWithItsChanges) {
    // The backup copy is still written, into the working directory: the test's folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tempDir().c_str()), 0);
    pathsearchmode = 1;
    snprintf(boardName, sizeof boardName, "%s/no/such/folder/x.map", tempDir().c_str());
    mapChanged = 1;
    input_keyState[0x01] = 1;
    feed.play({feedStep({keyDown(SDL_SCANCODE_Y)}), feedStep({keyDown(SDL_SCANCODE_Y)})});
    EXPECT_EQ(editor_quitDialogue(), 0);
    EXPECT_TRUE(feed.done());
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(mapChanged, 1);
    EXPECT_TRUE(log.logged("SAVING BOARD FAILED."));
    EXPECT_EQ(chdir(cwd), 0);
}

using EditorCrashDeathTest = EditorMainTest;

// A fatal log line saves the map as its crash copy on the way out; the copy loads back as the map was.
TEST_F(EditorCrashDeathTest, AFatalLogLineWritesACrashCopyThatLoadsBackEqual) {
    GenMap map = genmap_twoRooms();
    genmap_addSprite(map, 1, 1000, 200, -300, 2);
    ASSERT_EQ(genmap_writeFile(folder + "/room.map", map, 7), 0);
    EXPECT_EXIT(
        {
            if (chdir(folder.c_str()) != 0) _exit(90);
            osd_init();
            pathsearchmode = 1;
            log_setFatalHandler(baselayer_fatalHandler);
            if (editor_openMap("room.map", 0) != 0) _exit(91);
            log_fatal("something went badly wrong");
        },
        ::testing::ExitedWithCode(1), "something went badly wrong");
    int32_t position[3];
    int16_t angle, startSector;
    // The map as the editor holds it after opening it (repaired and normalised), as at the crash.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    osd_init();
    ASSERT_EQ(editor_openMap("room.map", 0), 0);
    const std::vector<::sector> sectorsBefore(sectors, sectors + numsectors);
    const std::vector<::wall> wallsBefore(walls, walls + numwalls);
    const std::vector<::sprite> spritesBefore(sprites, sprites + 1);
    ASSERT_GE(engineReadMap((folder + "/room_crash.map").c_str(), 0, position, &angle, &startSector), 0);
    ASSERT_EQ(numsectors, int(sectorsBefore.size()));
    ASSERT_EQ(numwalls, int(wallsBefore.size()));
    EXPECT_EQ(memcmp(sectors, sectorsBefore.data(), sizeof(sector) * sectorsBefore.size()), 0);
    EXPECT_EQ(memcmp(walls, wallsBefore.data(), sizeof(wall) * wallsBefore.size()), 0);
    EXPECT_EQ(Numsprites, 1);
    EXPECT_EQ(memcmp(sprites, spritesBefore.data(), sizeof(sprite)), 0);
    EXPECT_EQ(chdir(cwd), 0);
}

} // namespace
