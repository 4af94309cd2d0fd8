// The editor run whole, in a child process, through its real event pump: SDL's dummy video driver, no X
// display, a temporary folder with a palette, ART and a two-room "newboard.map". A driver's script of
// key, drop and quit events is fed in step with the editor's pumps, each step once the log lines and
// the state the steps before it bring are there.
// The quit dialogue's keys are also checked one by one without the rest of the editor, and a fatal log
// line's crash copy in a death test.
#include "editor/views/editor3d.h"
#include "editor/main/editormain.h"
#include "editor/services/editstate.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/services/statusline.h"
#include "engine/art/colormatch.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/console/osd_input.h"
#include "engine/core/log.h"
#include "engine/core/upcalls.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/timer.h"
#include "tests/support/eventfeed.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tests/support/logcapture.h"
#include "tests/support/savefiles_testutil.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    // Typed text, as the window's text input brings it.
    void text(const char* chars) { steps.push_back(feedStep({feedText(chars)})); }
    // Ends the child here, once the steps before it are done, for a run that does not end by itself (the
    // 2D file menu's quit ends the process on its own way): reports as runEditor's child does, with
    // status 0.
    void endHere() {
        then([this] {
            fprintf(stderr, "status=0 failures=[%s]\n", failures.c_str());
            if (!failures.empty()) fprintf(stderr, "%s", allLines().c_str());
            _exit(failures.empty() ? 0 : 1);
        });
    }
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
                // No frame pacing: a pass takes what its drawing takes, so a run that does not end
                // reaches the feed's runaway limit in seconds, not minutes.
                r_maxfps = 0;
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
            d.answer(SDL_SCANCODE_Y, 0x15); // quit?
            d.answer(SDL_SCANCODE_Y, 0x15); // save changes?
            d.waitLine("SAVING BOARD FAILED: Permission denied.");
            d.waitFor("the failure and its reason on the 3D view's message line",
                      [] { return strcmp(message3DText, "SAVING BOARD FAILED: Permission denied.") == 0; });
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
// the process itself once the 2D screen is set (status 0), or fails on the wait. A first save of the map
// was killed before its rename: its whole copy is kept, and the notice of it stays on the 2D status line of
// a 640 x 480 screen, whole, over the passes that greet the user.
TEST_F(EditorMainTest, WithoutTheFirstMapTheEditorStartsIn2D) {
    ASSERT_EQ(unlink((folder + "/newboard.map").c_str()), 0);
    ASSERT_EQ(writeFile(folder + "/ostravel.cfg", std::string("xdim = 640\nydim = 480\n")), 0);
    ASSERT_FALSE(leaveLeftover(folder + "/newboard.map", "a first save", true).empty());
    runEditor(
        [](Driver& d) {
            d.waitFor("the 2D mode", [] {
                return videoModeTag != 0 && videoModeTag != VIDEO_MODE_TAG_3D && ydim2d == ydim - 26;
            });
            static int32_t passes;
            d.then([] { passes = hookCalls[BEFORE_FRAME]; });
            d.waitFor("three passes", [] { return hookCalls[BEFORE_FRAME] > passes + 2; });
            d.then([&d] {
                const std::string notice = "Unfinished save of newboard.map kept as newboard-recovered.map";
                if (statusLineText != notice)
                    d.failures += std::string("the line shows ") + statusLineText + "; ";
                if (xdim != 640 || 8 + 8 * int(notice.size()) > xdim)
                    d.failures += "the notice does not fit; ";
                if (!editor_noticeHeld()) d.failures += "the notice is not held; ";
                fprintf(stderr, "status=0 failures=[%s]\n", d.failures.c_str());
                _exit(d.failures.empty() ? 0 : 1);
            });
        },
        0, {}, false, [] { gameHooks.beforeFrame = [] { hookCalls[BEFORE_FRAME]++; }; });
    EXPECT_EQ(readTextFile(folder + "/newboard-recovered.map"), "a first save");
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

// Errors logged in the child (the log's error level and below), for a start that must log none. SDL's
// dummy video driver, which the child runs on, has no OpenGL: that one report belongs to the test's
// platform, not to the start, and is let pass.
std::vector<std::string> childErrors;
void captureErrors(void*, const LogMessage& message) {
    const std::string text = message.message;
    const bool dummyHasNoGl =
        text.rfind("Failed loading OpenGL driver", 0) == 0 && text.find("(dummy)") != std::string::npos;
    if (message.verbosity <= LOG_ERROR && !dummyHasNoGl) childErrors.push_back(text);
}

// The demo as run.sh starts it: its generator's data in a fresh folder, ostravel -usecwd demo.map there,
// the 3D view running, Esc and Y. Nothing on the way is logged as an error (the game's main data file
// the editor opens at every start is there) but the dummy driver's missing OpenGL.
TEST_F(EditorMainTest, AFreshDemoStartLogsNoError) {
    folder = tempDir() + "/demo";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string generator = std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-demo-data";
    ASSERT_EQ(runTool(shellQuote(generator) + " " + shellQuote(folder)).status, 0);
    runEditor(
        [](Driver& d) {
            d.waitLine("demo.map successfully");
            d.waitFor("the 3D loop's pick", [] { return videoModeTag == VIDEO_MODE_TAG_3D && aimKind >= 0; });
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15);
        },
        0, {"-usecwd", "demo.map"}, false,
        [] { log_addCallback("errors", captureErrors, nullptr, LOG_ERROR); },
        [] {
            std::string errors;
            for (const std::string& line : childErrors)
                errors += "error logged: " + line + "; ";
            return errors;
        });
}

// A map given on the command line by an absolute path (as the run command gives it), at 640 x 480, in a
// folder where saves did not finish: its own (killed before its rename), a save as of a map that is not
// there (made the named way), and one of a map dated a day ahead of the clock. The open moves each whole
// copy to a name of its own before the window exists, and the notice is on the 3D view's message line,
// whole, once the editor runs; it stays there past a message's time until a key goes down. The save at
// the quit question, and two more, leave the kept copies as they were.
TEST_F(EditorMainTest, UnfinishedSavesBesideTheFirstMapAreKeptAndNamedWholeOnTheScreen) {
    ASSERT_EQ(writeFile(folder + "/ostravel.cfg", std::string("xdim = 640\nydim = 480\n")), 0);
    ASSERT_EQ(genmap_writeFile(folder + "/ahead.map", genmap_twoRooms(), 7), 0);
    const time_t ahead = time(nullptr) + 86400;
    const struct timespec aheadTime[2] = {{ahead, 0}, {ahead, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/ahead.map").c_str(), aheadTime, 0), 0);
    ASSERT_FALSE(leaveLeftover(folder + "/ahead.map", "work of the map dated ahead", true).empty());
    ASSERT_FALSE(leaveLeftover(folder + "/NEW.map", "the only copy of a save as", false).empty());
    ASSERT_EQ(genmap_writeFile(folder + "/mine.map", genmap_twoRooms(), 7), 0);
    ASSERT_FALSE(leaveLeftover(folder + "/mine.map", "work the map lacks", true).empty());
    static const char* const kNotice = "3 unfinished saves kept: mine-recovered.map and 2 more";
    runEditor(
        [](Driver& d) {
            d.waitLine("Loaded V7 map ");
            d.waitFor("the notice on the 3D message line", [] {
                return videoModeTag == VIDEO_MODE_TAG_3D && xdim == 640 && ydim == 480 &&
                       strcmp(message3DText, kNotice) == 0;
            });
            d.waitRunning();
            // Past a message's time it is still drawn, until a key goes down.
            static int32_t passes;
            d.then([] {
                message3DTime = timer_tickCount - 10 * MESSAGE3D_TICKS;
                passes = hookCalls[BEFORE_FRAME];
            });
            d.waitFor("two more passes", [] { return hookCalls[BEFORE_FRAME] > passes + 2; });
            d.then([&d] {
                if (strcmp(message3DText, kNotice) != 0) d.failures += "the notice went by itself; ";
            });
            d.key(SDL_SCANCODE_LSHIFT, true);
            d.waitFor("the notice to go", [] { return message3DText[0] == 0; });
            d.key(SDL_SCANCODE_LSHIFT, false);
            d.insertSprite();
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15); // quit: yes
            d.answer(SDL_SCANCODE_Y, 0x15); // save: yes
        },
        0, {"-usecwd", folder + "/mine.map"}, false,
        [] { gameHooks.beforeFrame = [] { hookCalls[BEFORE_FRAME]++; }; });
    EXPECT_EQ(spritesIn("mine.map"), 1);
    const auto keptAsLeft = [this] {
        EXPECT_EQ(readTextFile(folder + "/mine-recovered.map"), "work the map lacks");
        EXPECT_EQ(readTextFile(folder + "/NEW-recovered.map"), "the only copy of a save as");
        EXPECT_EQ(readTextFile(folder + "/ahead-recovered.map"), "work of the map dated ahead");
    };
    keptAsLeft();
    pathsearchmode = 1;
    ASSERT_EQ(editor_openMap((folder + "/mine.map").c_str(), 1), 0);
    for (int k = 0; k < 2; ++k)
        ASSERT_NE(editor_writeMap(nullptr), nullptr);
    keptAsLeft();
    for (const std::string& name : safewrite_leftovers((folder + "/mine.map").c_str(), false))
        ADD_FAILURE() << name << " is left";
}

// A folder whose art cannot be read: the view paints no pixel, so what the message line and the crosshair
// drew stays in the frame unless taken away. A held notice (a kept save) goes at a key and leaves the line's
// band empty from the next pass on; the crosshair, moved with the pointer, leaves nothing at its old place.
TEST_F(EditorMainTest, WithoutArtNeitherTheReleasedNoticeNorTheMovedCrosshairStaysOnTheView) {
    ASSERT_EQ(unlink((folder + "/tiles000.art").c_str()), 0);
    ASSERT_EQ(writeFile(folder + "/ostravel.cfg", std::string("xdim = 640\nydim = 480\n")), 0);
    ASSERT_EQ(genmap_writeFile(folder + "/mine.map", genmap_twoRooms(), 7), 0);
    ASSERT_FALSE(leaveLeftover(folder + "/mine.map", "work the map lacks", true).empty());
    // Pixels other than 0 in the rectangle, read from the frame between two passes.
    static const auto lit = [](int x0, int y0, int x1, int y1) {
        int n = 0;
        sdlayer_lockFrame();
        if (frameBuffer)
            for (int y = std::max(y0, 0); y <= std::min(y1, ydim - 1); y++)
                for (int x = std::max(x0, 0); x <= std::min(x1, xdim - 1); x++)
                    n += frameBuffer[size_t(y) * frameBytesPerLine + x] != 0;
        sdlayer_unlockFrame();
        return n;
    };
    static const auto bandLit = [] { return lit(MESSAGE3D_LEFT, 0, MESSAGE3D_LEFT + 2 + 8 * 62 - 1, 9); };
    runEditor(
        [](Driver& d) {
            d.waitLine("Loaded V7 map ");
            d.waitFor("the notice on the 3D message line", [] {
                return videoModeTag == VIDEO_MODE_TAG_3D && xdim == 640 && ydim == 480 &&
                       strncmp(message3DText, "Unfinished save", 15) == 0;
            });
            d.waitRunning();
            static int32_t passes;
            d.then([] { passes = hookCalls[BEFORE_FRAME]; });
            d.waitFor("a pass", [] { return hookCalls[BEFORE_FRAME] > passes + 1; });
            d.then([&d] {
                if (bandLit() == 0) d.failures += "the notice is not drawn; ";
            });
            // The pointer to (100, 300), away from the band: the crosshair is drawn there.
            d.steps.push_back(feedStep({feedMotion(100, 300, 1, 1)}));
            d.waitFor("the crosshair at the pointer", [] { return aimPointX == 100 && aimPointY == 300; });
            d.then([] { passes = hookCalls[BEFORE_FRAME]; });
            d.waitFor("two passes", [] { return hookCalls[BEFORE_FRAME] > passes + 2; });
            d.then([&d] {
                if (lit(92, 292, 108, 308) == 0) d.failures += "no crosshair at the pointer; ";
            });
            d.key(SDL_SCANCODE_LSHIFT, true);
            d.waitFor("the notice to go", [] { return message3DText[0] == 0; });
            d.key(SDL_SCANCODE_LSHIFT, false);
            d.steps.push_back(feedStep({feedMotion(500, 200, 1, 1)}));
            d.waitFor("the crosshair moved", [] { return aimPointX == 500 && aimPointY == 200; });
            d.then([] { passes = hookCalls[BEFORE_FRAME]; });
            d.waitFor("two passes", [] { return hookCalls[BEFORE_FRAME] > passes + 2; });
            d.then([&d] {
                if (const int n = bandLit()) d.failures += std::to_string(n) + " pixels left on the line; ";
                if (const int n = lit(92, 292, 108, 308))
                    d.failures += std::to_string(n) + " pixels left of the crosshair; ";
                if (lit(492, 192, 508, 208) == 0) d.failures += "no crosshair at the moved pointer; ";
            });
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15); // quit: yes (nothing changed, so no save question)
        },
        0, {"-usecwd", folder + "/mine.map"}, false,
        [] { gameHooks.beforeFrame = [] { hookCalls[BEFORE_FRAME]++; }; });
}

// A folder whose art cannot be read: the console, opened with the grave accent where a user looks for the
// art error and closed again, leaves none of its text on the view.
TEST_F(EditorMainTest, WithoutArtTheClosedConsoleLeavesNothingOnTheView) {
    ASSERT_EQ(unlink((folder + "/tiles000.art").c_str()), 0);
    ASSERT_EQ(writeFile(folder + "/ostravel.cfg", std::string("xdim = 640\nydim = 480\n")), 0);
    ASSERT_EQ(genmap_writeFile(folder + "/mine.map", genmap_twoRooms(), 7), 0);
    // Pixels other than 0 in the frame's upper half, where the console draws, below the 3D message line's
    // band (the open's message), read between two passes.
    static const auto upperHalfLit = [] {
        int n = 0;
        sdlayer_lockFrame();
        if (frameBuffer)
            for (int y = 10; y < ydim / 2; y++)
                for (int x = 0; x < xdim; x++)
                    n += frameBuffer[size_t(y) * frameBytesPerLine + x] != 0;
        sdlayer_unlockFrame();
        return n;
    };
    runEditor(
        [](Driver& d) {
            d.waitLine("Loaded V7 map ");
            d.waitFor("the 3D mode", [] { return videoModeTag == VIDEO_MODE_TAG_3D && xdim == 640; });
            d.waitRunning();
            // The pointer low on the screen: the crosshair stays out of the upper half.
            d.steps.push_back(feedStep({feedMotion(320, 400, 1, 1)}));
            d.waitFor("the crosshair at the pointer", [] { return aimPointX == 320 && aimPointY == 400; });
            static int32_t passes;
            d.key(SDL_SCANCODE_GRAVE, true);
            d.key(SDL_SCANCODE_GRAVE, false);
            d.waitFor("the console fully open", [] { return osd_rowsShown > 0 && !osd_isSliding(); });
            d.then([] { passes = hookCalls[BEFORE_FRAME]; });
            d.waitFor("two passes", [] { return hookCalls[BEFORE_FRAME] > passes + 2; });
            d.key(SDL_SCANCODE_GRAVE, true);
            d.key(SDL_SCANCODE_GRAVE, false);
            d.waitFor("the console closed", [] { return osd_rowsShown <= 0; });
            d.then([] { passes = hookCalls[BEFORE_FRAME]; });
            d.waitFor("two passes", [] { return hookCalls[BEFORE_FRAME] > passes + 2; });
            d.then([&d] {
                if (const int n = upperHalfLit())
                    d.failures += std::to_string(n) + " pixels left of the console; ";
            });
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.answer(SDL_SCANCODE_Y, 0x15); // quit: yes (nothing changed, so no save question)
        },
        0, {"-usecwd", folder + "/mine.map"}, false,
        [] { gameHooks.beforeFrame = [] { hookCalls[BEFORE_FRAME]++; }; });
}

// A map of the editable range's size: an 8 x 8 grid of 16384-unit rooms reaching from x -524288 to
// -393216 and from y 393216 to 524288, with 3000 sprites; the start in the first room.
GenMap mapRangeMap() {
    GenMap map = genmap_grid(64, 16384, 8);
    genmap_fillSprites(map, 3000);
    constexpr int32_t dx = -524288, dy = 393216;
    for (GenWall& w : map.walls) {
        w.x += dx;
        w.y += dy;
    }
    for (GenSprite& s : map.sprites) {
        s.x += dx;
        s.y += dy;
    }
    map.startX += dx;
    map.startY += dy;
    return map;
}

// The same bytes with the version field (the first four) set to 99.
std::vector<uint8_t> withVersion99(std::vector<uint8_t> bytes) {
    bytes[0] = 99;
    bytes[1] = bytes[2] = bytes[3] = 0;
    return bytes;
}

// The message box start-up shows, turned into a log line the driver sees.
void logMessageBoxes() {
    editormain_services.messageBox = [](const char* title, const char* text) {
        LOG_F(LOG_INFO, "message box %s: %s", title, text);
    };
}

// A first map that exists but does not open (cut short, of another version, two bytes, unreadable) or
// whose name does not fit boardName: the editor starts an empty map named "newboard.map" in that map's
// folder and says why in a box; saving it at once (Esc, S in the 2D mode it starts in) writes it there,
// nothing in the working folder, and leaves the file named on the command line as it was. A map that does not
// exist starts a new map of its name, without a box; the save creates it.
TEST_F(EditorMainTest, AFirstMapThatDoesNotOpenIsNeverOverwritten) {
    // The questions name the file without its folder.
    static const auto shownName = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    const std::vector<uint8_t> valid = genmap_write(mapRangeMap(), 7);
    ASSERT_GT(valid.size(), 100000u);
    // A name of 300 characters whose 255-character cut names a file of its own.
    const std::string longFolder = std::string(100, 'f');
    const std::string longName = longFolder + "/" + std::string(195, 'x') + ".map";
    const std::string cutName = longName.substr(0, 255);
    const std::vector<uint8_t> cutFile = {'k', 'e', 'e', 'p'};
    struct Case {
        const char* what;
        std::string name;
        std::vector<uint8_t> bytes; // empty: no file
        mode_t mode;                // writable by all, so that a save could replace it
        const char* box;            // the reason in the box; null: no box
        std::string board;
        // Another map is named newboard.map: the answer typed to "newboard.map exists. Replace it?"
        // ("n" keeps it, "y" replaces it); null: there is none.
        const char* replace = nullptr;
    } cases[] = {
        {"cut short", "big.map", std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() / 2), 0666,
         "its data is bad or cut short (code -3)", "newboard.map"},
        {"version 99", "big.map", withVersion99(valid), 0666, "its map version is not supported (code -2)",
         "newboard.map"},
        {"two bytes", "big.map", {7, 0}, 0666, "the file cannot be read (code -1)", "newboard.map"},
        {"unreadable", "big.map", valid, 0222, "the file cannot be read (code -1)", "newboard.map"},
        {"name too long", longName, valid, 0666, "its name is longer than 255 characters (code -4)",
         longFolder + "/newboard.map"},
        {"cut short, in another folder", "maps/big.map",
         std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() / 2), 0666,
         "its data is bad or cut short (code -3)", "maps/newboard.map"},
        {"two bytes, in another folder, its newboard.map kept",
         "maps/big.map",
         {7, 0},
         0666,
         "the file cannot be read (code -1)",
         "maps/newboard.map",
         "n"},
        {"missing", "fresh.map", {}, 0666, nullptr, "fresh.map"},
        {"cut short, another newboard.map kept", "big.map",
         std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() / 2), 0666,
         "its data is bad or cut short (code -3)", "newboard.map", "n"},
        {"version 99, another newboard.map replaced", "big.map", withVersion99(valid), 0666,
         "its map version is not supported (code -2)", "newboard.map", "y"},
    };
    GenMap other = genmap_twoRooms();
    genmap_addSprite(other, 0, -1024, 0, 0, 0);
    const std::vector<uint8_t> otherBytes = genmap_write(other, 7);
    const bool root = getuid() == 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root reads any file: the editor runs as nobody, in a folder it may write.
        ASSERT_EQ(chmod(tempDir().c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        for (const char* name : {"palette.dat", "tiles000.art", "user_profiles_disabled"})
            ASSERT_EQ(chmod((folder + "/" + name).c_str(), 0644), 0);
        mkdir((folder + "/maps").c_str(), 0777);
        ASSERT_EQ(chmod((folder + "/maps").c_str(), 0777), 0);
        for (const std::string& board : std::vector<std::string>{
                 "newboard.map", "maps/newboard.map", "maps/big.map", longFolder + "/newboard.map"})
            unlink((folder + "/" + board).c_str());
        unlink((folder + "/backup.map").c_str());
        if (c.replace) {
            ASSERT_EQ(writeFile(folder + "/" + c.board, otherBytes), 0);
            ASSERT_EQ(chmod((folder + "/" + c.board).c_str(), 0666), 0);
        }
        unlink((folder + "/fresh.map").c_str());
        unlink((folder + "/big.map").c_str());
        mkdir((folder + "/" + longFolder).c_str(), 0777);
        ASSERT_EQ(chmod((folder + "/" + longFolder).c_str(), 0777), 0);
        ASSERT_EQ(writeFile(folder + "/" + cutName, cutFile), 0);
        ASSERT_EQ(chmod((folder + "/" + cutName).c_str(), 0666), 0);
        const std::string path = folder + "/" + c.name;
        if (!c.bytes.empty()) {
            ASSERT_EQ(writeFile(path, c.bytes), 0);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        static const Case* current;
        current = &c;
        runEditor(
            [](Driver& d) {
                if (current->box) d.waitLine(std::string("could not be opened: ") + current->box);
                d.waitFor("the 2D mode",
                          [] { return videoModeTag != 0 && videoModeTag != VIDEO_MODE_TAG_3D; });
                d.then([&d] {
                    if (current->box && !d.logged("message box Ostravel: The map \""))
                        d.failures += "no message box; ";
                    if (!current->box && d.logged("message box")) d.failures += "a message box; ";
                    if (current->board != boardName) d.failures += std::string("board ") + boardName + "; ";
                });
                d.answer(SDL_SCANCODE_ESCAPE, 0x01); // the file menu
                d.text("s");
                if (current->replace) {
                    d.waitFor("the replace question", [] {
                        return statusLineText == shownName(current->board) + " exists. Replace it? (Y/N)";
                    });
                    d.text(current->replace);
                }
                if (current->replace && current->replace[0] == 'n')
                    d.waitFor("nothing saved", [] {
                        return statusLineText ==
                               "Nothing saved: " + shownName(current->board) + " left as it was.";
                    });
                else
                    d.waitLine("Saved board");
                d.endHere();
            },
            0, {"-usecwd", c.name}, root, logMessageBoxes);
        chmod(path.c_str(), 0644);
        if (!c.bytes.empty()) {
            EXPECT_EQ(readFile(path), c.bytes);
        }
        EXPECT_EQ(readFile(folder + "/" + cutName), cutFile);
        // The working folder gets no newboard.map of a map from another folder.
        if (c.board.find('/') != std::string::npos) {
            EXPECT_NE(access((folder + "/newboard.map").c_str(), F_OK), 0);
        }
        if (c.replace && c.replace[0] == 'n') {
            EXPECT_EQ(readFile(folder + "/" + c.board), otherBytes);
            EXPECT_NE(access((folder + "/backup.map").c_str(), F_OK), 0);
            continue;
        }
        // The save went to the board's own name: an empty map.
        EXPECT_EQ(spritesIn(c.board), 0);
    }
}

// Maps dropped on the window in the 3D mode that do not open (cut short, of another version, a valid
// map with a name longer than boardName holds) leave the open map of the editable range's size and its
// name as they were, and say so on the 3D view's message line.
TEST_F(EditorMainTest, DroppedMapsThatDoNotOpenLeaveTheOpenMap) {
    const std::vector<uint8_t> valid = genmap_write(mapRangeMap(), 7);
    ASSERT_EQ(writeFile(folder + "/big.map", valid), 0);
    ASSERT_EQ(writeFile(folder + "/cut.map", std::vector<uint8_t>(valid.begin(), valid.end() - 1000)), 0);
    ASSERT_EQ(writeFile(folder + "/v99.map", withVersion99(valid)), 0);
    const std::string longFolder = folder + "/" + std::string(150, 'f');
    ASSERT_EQ(mkdir(longFolder.c_str(), 0755), 0);
    static std::string longName;
    longName = longFolder + "/" + std::string(150, 'x') + ".map";
    ASSERT_EQ(genmap_writeFile(longName, genmap_twoRooms(), 7), 0);
    runEditor(
        [this](Driver& d) {
            d.waitLine("Loaded V7 map big.map successfully");
            d.waitRunning();
            static int sectorCount, wallCount, spriteCount;
            d.then([&d] {
                sectorCount = numsectors;
                wallCount = numwalls;
                spriteCount = Numsprites;
                if (sectorCount != 64 || spriteCount != 3000)
                    d.failures += "the map is not the one written; ";
            });
            const struct {
                std::string file;
                std::string message;
            } drops[] = {
                {folder + "/cut.map", "Invalid map format, nothing loaded (code -3)."},
                {folder + "/v99.map", "Invalid map format, nothing loaded (code -2)."},
                {longName, "Map name too long (more than 255 characters): nothing loaded."},
            };
            for (const auto& drop : drops) {
                d.dropFile(drop.file);
                d.waitLine(drop.message);
                d.waitFor("the 3D message line",
                          [message = drop.message] { return message3DText == message; });
                d.then([&d, file = drop.file] {
                    if (numsectors != sectorCount || numwalls != wallCount || Numsprites != spriteCount)
                        d.failures += file + ": the map changed; ";
                    if (strcmp(boardName, "big.map") != 0) d.failures += file + ": the name changed; ";
                    if (mapChanged != 0) d.failures += file + ": marked changed; ";
                });
            }
            d.answer(SDL_SCANCODE_ESCAPE, 0x01);
            d.last(SDL_SCANCODE_Y); // no changes: no save question
        },
        0, {"-usecwd", "big.map"});
    EXPECT_EQ(readFile(folder + "/big.map"), valid);
    EXPECT_EQ(readFile(folder + "/v99.map"), withVersion99(valid));
}

// The first map's name, without the rest of start-up: only a map that is not there keeps its name; one
// that is there but does not open gives "newboard.map", an empty map and a box saying why.
class FirstMapTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        osd_init();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
        pathsearchmode = 1;
        boxes.clear();
        editormain_services.messageBox = [](const char* title, const char* text) {
            boxes.push_back(std::string(title) + ": " + text);
        };
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        OstravelTest::TearDown();
    }
    static std::vector<std::string> boxes;
    std::string oldCwd;
};
std::vector<std::string> FirstMapTest::boxes;

TEST_F(FirstMapTest, OnlyAMapThatIsNotThereKeepsItsName) {
    const std::vector<uint8_t> valid = genmap_write(genmap_twoRooms(), 7);
    ASSERT_EQ(writeFile("good.map", valid), 0);
    ASSERT_EQ(writeFile("cut.map", std::vector<uint8_t>(valid.begin(), valid.end() - 10)), 0);
    ASSERT_EQ(writeFile("v99.map", withVersion99(valid)), 0);
    ASSERT_EQ(writeFile("two.map", std::vector<uint8_t>{7, 0}), 0);
    ASSERT_EQ(mkdir("folder.map", 0755), 0);               // there, but no file to read
    ASSERT_EQ(writeFile("plain", std::string("text")), 0); // plain/inside.map leads nowhere
    const std::string name300 = std::string(296, 'n') + ".map";
    // Kept as the board's name, but too long for the window's title with the program's name before it.
    const std::string name247 = std::string(243, 'f') + ".map";
    struct Case {
        std::string name; // empty: none given
        int result;
        const char* board;
        int sectors;
        const char* box; // the box's reason; null: no box
    } cases[] = {
        {"good.map", 0, "good.map", 2, nullptr},
        {"cut.map", -3, "newboard.map", 0, "its data is bad or cut short (code -3)"},
        {"v99.map", -2, "newboard.map", 0, "its map version is not supported (code -2)"},
        {"two.map", -1, "newboard.map", 0, "the file cannot be read (code -1)"},
        {"folder.map", -1, "newboard.map", 0, "the file cannot be read (code -1)"},
        {"fresh.map", -1, "fresh.map", 0, nullptr},
        {"plain/inside.map", -1, "plain/inside.map", 0, nullptr},
        {name247, -1, name247.c_str(), 0, nullptr},
        {"", -1, "newboard.map", 0, nullptr},
        {name300 + "x", MAPIO_OPEN_NAME_TOO_LONG, "newboard.map", 0,
         "its name is longer than 255 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(genmap_writeFile("other.map", genmap_grid(3, 1024), 7), 0);
        ASSERT_EQ(editor_openMap("other.map", 1), 0); // a map in memory that a failed open empties
        snprintf(boardName, sizeof boardName, "newboard.map");
        sdlayer_setWindowTitle("Ostravel");
        boxes.clear();
        EXPECT_EQ(editor_openFirstMap(c.name.empty() ? nullptr : c.name.c_str()), c.result);
        EXPECT_STREQ(boardName, c.board);
        // The window names the board a save will write, whether it was read, is new or stands in.
        EXPECT_EQ(std::string(sdlayer_appTitle),
                  (std::string("Ostravel - ") + c.board).substr(0, SDLAYER_TITLE_BYTES - 1));
        EXPECT_EQ(numsectors, c.sectors);
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_NE(boxes[0].find("Ostravel: The map \"" + c.name.substr(0, 300)), std::string::npos);
            EXPECT_NE(boxes[0].find(std::string("could not be opened: ") + c.box), std::string::npos);
            EXPECT_NE(boxes[0].find("empty map named \"newboard.map\""), std::string::npos);
        }
    }
    // A name of 300 characters is shown whole, a longer one cut at 300 with "...".
    for (const std::string& name : {name300, name300 + "x"}) {
        boxes.clear();
        editor_openFirstMap(name.c_str());
        ASSERT_EQ(boxes.size(), 1u);
        const std::string shown = "\"" + name.substr(0, 300) + (name.size() > 300 ? "..." : "") + "\"";
        EXPECT_NE(boxes[0].find(shown), std::string::npos);
    }
}

// The first map's notice of a leftover it keeps comes before any video mode: it is held, and shown once on
// the line of the mode the editor starts in (the 2D status line, or the 3D message line), held there until
// the user acts, then dropped.
TEST_F(FirstMapTest, TheFirstMapsNoticeIsShownOnceTheModeIsSet) {
    ASSERT_EQ(writeFile("good.map", genmap_write(genmap_twoRooms(), 7)), 0);
    const std::string notice = "Unfinished save of good.map kept as good-recovered.map";
    for (const bool twoD : {true, false}) {
        SCOPED_TRACE(twoD ? "2D" : "3D");
        const std::string left = leaveLeftover("good.map", "newer work", true);
        ASSERT_FALSE(left.empty());
        const struct timespec mapTime[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, "good.map", mapTime, 0), 0);
        statusLineText[0] = 0;
        message3DText[0] = 0;
        videoModeTag = 0;
        EXPECT_EQ(editor_openFirstMap("good.map"), 0);
        EXPECT_EQ(readTextFile("good-recovered.map"), "newer work");
        EXPECT_STREQ(statusLineText, "");
        EXPECT_STREQ(message3DText, "");
        EXPECT_FALSE(editor_noticeHeld());
        editor_showHeldReport(twoD);
        EXPECT_EQ(std::string(statusLineText), twoD ? notice : "");
        EXPECT_EQ(std::string(message3DText), twoD ? "" : notice);
        EXPECT_TRUE(editor_noticeHeld());
        statusLineText[0] = 0;
        message3DText[0] = 0;
        editor_showHeldReport(twoD);
        EXPECT_STREQ(statusLineText, "") << "shown twice";
        EXPECT_STREQ(message3DText, "") << "shown twice";
        editor_releaseNotice();
        ASSERT_EQ(unlink("good-recovered.map"), 0);
    }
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

TEST_F(QuitDialogueTest, TheClipMapStepFindsNoClipMapAndReportsNoError) {
    EXPECT_EQ(editor_loadClipMaps(), 0);
    EXPECT_FALSE(log.contains("sprite clipping map"));
}

// Each question answered through the real pump and the real dialogue, with the keys a user gives: the
// quit question, the save question and a new board's first-save question ("newboard.map exists.
// Replace it?"). Only a key pressed while a question is shown answers it: a key held across the
// questions, and its auto-repeat, answer at most the first.
TEST_F(QuitDialogueTest, TheAnswersToTheQuitAndSaveQuestions) {
    struct Case {
        const char* name;
        int changed;
        int heldKey;             // engine key already down when the question is shown (0: none)
        std::vector<int> events; // scancodes pushed (see kFeedRepeat, kFeedUp), or -1 for a window close
        int result, exitsExpected, changedAfter;
        // newboard.map is there: "replaced" or "kept" (nothing saved) for a new board, with another map
        // under its name; "untouched" the same where no save is tried; "own" for the board's own file,
        // saved without a further question. Null: none.
        const char* otherMap = nullptr;
    } cases[] = {
        {"Enter held: no", 0, 0x1C, {}, 0, 0, 0},
        {"Space held: no", 1, 0x39, {}, 0, 0, 1},
        {"Y: quit", 0, 0, {SDL_SCANCODE_Y}, 1, 1, 0},
        {"N: stay", 0, 0, {SDL_SCANCODE_N}, 0, 0, 0},
        {"close: yes", 0, 0, {-1}, 1, 1, 0},
        // A close is no answer to whether the changes may go: the editor stays with them.
        {"close at the save question: cancel", 1, 0, {SDL_SCANCODE_Y, -1}, 0, 0, 1},
        {"C cancels", 1, 0, {SDL_SCANCODE_Y, SDL_SCANCODE_C}, 0, 0, 1},
        {"Esc at the save question cancels", 1, 0, {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE}, 0, 0, 1},
        {"N at the save question: quit without saving", 1, 0, {SDL_SCANCODE_Y, SDL_SCANCODE_N}, 1, 1, 1},
        // A new board's first save asks before it replaces a map of its name; only Y replaces it.
        {"Y at the save question: saved, quit", 1, 0, {SDL_SCANCODE_Y, SDL_SCANCODE_Y}, 1, 1, 1, "own"},
        {"new board: Y at the replace question",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_Y, SDL_SCANCODE_Y},
         1,
         1,
         1,
         "replaced"},
        {"new board: N at the replace question stays",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_Y, SDL_SCANCODE_N},
         0,
         0,
         1,
         "kept"},
        {"new board: Enter at the replace question stays",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN},
         0,
         0,
         1,
         "kept"},
        {"new board: Esc at the replace question stays",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_Y, SDL_SCANCODE_ESCAPE},
         0,
         0,
         1,
         "kept"},
        {"new board: Space at the replace question stays",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_Y, SDL_SCANCODE_SPACE},
         0,
         0,
         1,
         "kept"},
        {"new board: a close at the replace question stays",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_Y, -1},
         0,
         0,
         1,
         "kept"},
        // Y held down from the quit question on: its auto-repeat answers neither the save question nor
        // the replace question; a fresh press answers each.
        {"new board: Y held across the questions, N at the replace question",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_Y | kFeedRepeat, SDL_SCANCODE_Y | kFeedRepeat,
          SDL_SCANCODE_Y | kFeedRepeat, SDL_SCANCODE_Y | kFeedUp, SDL_SCANCODE_Y,
          SDL_SCANCODE_Y | kFeedRepeat, SDL_SCANCODE_Y | kFeedRepeat, SDL_SCANCODE_Y | kFeedUp,
          SDL_SCANCODE_N},
         0,
         0,
         1,
         "kept"},
        {"new board: Y held, pressed afresh at each question",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_Y | kFeedRepeat, SDL_SCANCODE_Y | kFeedUp, SDL_SCANCODE_Y,
          SDL_SCANCODE_Y | kFeedRepeat, SDL_SCANCODE_Y | kFeedRepeat, SDL_SCANCODE_Y | kFeedUp,
          SDL_SCANCODE_Y},
         1,
         1,
         1,
         "replaced"},
        {"new board: Enter held from the quit question, N at the save question",
         1,
         0,
         {SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN | kFeedRepeat, SDL_SCANCODE_RETURN | kFeedRepeat,
          SDL_SCANCODE_N},
         1,
         1,
         1,
         "untouched"},
        // The auto-repeat of an N held since before (its press long taken) does not discard the changes.
        {"N's auto-repeat at the save question, then Esc",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_N | kFeedRepeat, SDL_SCANCODE_N | kFeedRepeat, SDL_SCANCODE_ESCAPE},
         0,
         0,
         1,
         "untouched"},
        {"Space's auto-repeat at the save question, then C",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_SPACE | kFeedRepeat, SDL_SCANCODE_C},
         0,
         0,
         1,
         "untouched"},
        // A Y down before the quit question appeared, and its repeat, are no answer; nor Enter's repeat.
        {"Y already down: no answer until N",
         0,
         0x15,
         {SDL_SCANCODE_Y | kFeedRepeat, SDL_SCANCODE_N},
         0,
         0,
         0},
        {"Enter's auto-repeat: no answer until Space",
         0,
         0,
         {SDL_SCANCODE_RETURN | kFeedRepeat, SDL_SCANCODE_RETURN | kFeedRepeat, SDL_SCANCODE_SPACE},
         0,
         0,
         0},
        {"N's auto-repeat at the replace question, then a fresh Y",
         1,
         0,
         {SDL_SCANCODE_Y, SDL_SCANCODE_Y, SDL_SCANCODE_N | kFeedRepeat, SDL_SCANCODE_SPACE | kFeedRepeat,
          SDL_SCANCODE_RETURN | kFeedRepeat, SDL_SCANCODE_Y},
         1,
         1,
         1,
         "replaced"},
    };
    // The folder is left also when a case fails and throws out of the dialogue (a question that waited
    // for ever): the tests after this one must not run in its removed folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tempDir().c_str()), 0);
    struct BackToCwd {
        const char* cwd;
        ~BackToCwd() { EXPECT_EQ(chdir(cwd), 0); }
    } back{cwd};
    pathsearchmode = 1;
    const std::string otherBytes = "another map's bytes";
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
        unlink("newboard.map");
        unlink("backup.map");
        snprintf(boardName, sizeof boardName, "newboard.map");
        boardIsNew = c.otherMap != nullptr && strcmp(c.otherMap, "own") != 0;
        if (c.otherMap) {
            ASSERT_EQ(writeFile("newboard.map", otherBytes), 0);
        }
        log.clear();
        // One event at a time, one per pump of the dialogue, as a user's keys come.
        std::vector<FeedStep> steps;
        for (int e : c.events) {
            steps.push_back(feedStep({e < 0 ? feedQuit() : feedKeyOf(e, 0)}));
        }
        feed.play(steps);
        EXPECT_EQ(editor_quitDialogue(), c.result);
        EXPECT_TRUE(feed.done()) << feed.fed() << " of " << steps.size() << " events taken";
        EXPECT_EQ(exits, c.exitsExpected);
        EXPECT_EQ(mapChanged, c.changedAfter);
        EXPECT_EQ(input_keyState[0x01], 0);
        if (c.otherMap && strcmp(c.otherMap, "untouched") == 0) {
            EXPECT_EQ(readTextFile("newboard.map"), otherBytes);
            EXPECT_NE(access("backup.map", F_OK), 0);
            EXPECT_FALSE(log.logged("Nothing saved"));
        } else if (c.otherMap && strcmp(c.otherMap, "kept") == 0) {
            EXPECT_EQ(readTextFile("newboard.map"), otherBytes);
            EXPECT_NE(access("backup.map", F_OK), 0);
            EXPECT_TRUE(log.logged("Nothing saved: newboard.map left as it was."));
        } else if (c.otherMap) {
            EXPECT_EQ(readTextFile("newboard.map").substr(0, 4), std::string("\x07\0\0\0", 4)) << "a map";
        }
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

// Esc, Space and N each answer no to the quit question; a window close the editor noted before the
// question is no answer to it.
TEST_F(QuitDialogueTest, TheKeysThatAnswerNoToTheQuitQuestion) {
    struct Case {
        SDL_Scancode key;
        int earlierClose;
    } cases[] = {{SDL_SCANCODE_ESCAPE, 0}, {SDL_SCANCODE_SPACE, 0}, {SDL_SCANCODE_N, 0}, {SDL_SCANCODE_N, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << " " << c.earlierClose);
        memset(input_keyState, 0, sizeof input_keyState);
        exits = 0;
        mapChanged = 0;
        input_quitRequested = c.earlierClose;
        input_keyState[0x01] = 1; // the loop opens the dialogue on Esc
        feed.play({feedStep({keyDown(c.key)})});
        EXPECT_EQ(editor_quitDialogue(), 0);
        EXPECT_TRUE(feed.done());
        EXPECT_EQ(exits, 0);
        EXPECT_EQ(input_keyState[0x01], 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    input_quitRequested = 0;
}

// A key that came with the yes (in the same pump) answers the save question at once, without waiting.
TEST_F(QuitDialogueTest, AKeyDownWithTheYesAnswersTheSaveQuestion) {
    struct Case {
        SDL_Scancode with;
        int result, exitsExpected;
    } cases[] = {{SDL_SCANCODE_ESCAPE, 0, 0},
                 {SDL_SCANCODE_C, 0, 0},
                 {SDL_SCANCODE_N, 1, 1},
                 {SDL_SCANCODE_SPACE, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.with));
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        memset(input_keyState, 0, sizeof input_keyState);
        exits = 0;
        mapChanged = 1;
        input_keyState[0x01] = 1;
        // The key is let go later: the question has been answered before that.
        feed.play(
            {feedStep({keyDown(SDL_SCANCODE_Y), keyDown(c.with)}), feedStep({feedKey(c.with, false, 0)})});
        EXPECT_EQ(editor_quitDialogue(), c.result);
        EXPECT_EQ(feed.fed(), 1u);
        EXPECT_EQ(exits, c.exitsExpected);
        EXPECT_EQ(mapChanged, 1);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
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
    videoModeTag = VIDEO_MODE_TAG_3D;
    EXPECT_EQ(editor_quitDialogue(), 0);
    videoModeTag = 0;
    EXPECT_TRUE(feed.done());
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(mapChanged, 1);
    EXPECT_TRUE(log.logged("SAVING BOARD FAILED: No such file or directory."));
    // On the 3D view's message line, with its reason.
    EXPECT_STREQ(message3DText, "SAVING BOARD FAILED: No such file or directory.");
    EXPECT_EQ(chdir(cwd), 0);
}

// restartvid sets the 3D mode again (the frame comes back cleared) and leaves a 2D mode alone; both
// return 0. SDL's dummy video driver gives the modes.
TEST_F(QuitDialogueTest, RestartvidSetsTheThreeDModeAgainAndLeavesTheTwoDModeAlone) {
    ASSERT_EQ(videoSwitchTo2d(0, 800, 600, 1), 0);
    const int32_t tag2d = videoModeTag;
    EXPECT_EQ(editor_restartvidCommand(nullptr), 0);
    EXPECT_EQ(videoModeTag, tag2d);
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    sdlayer_lockFrame();
    ASSERT_NE(frameBuffer, nullptr);
    memset(frameBuffer, 0xEE, size_t(frameBytesPerLine) * ydim);
    sdlayer_unlockFrame();
    EXPECT_EQ(editor_restartvidCommand(nullptr), 0);
    EXPECT_EQ(videoModeTag, VIDEO_MODE_TAG_3D);
    sdlayer_lockFrame();
    ASSERT_NE(frameBuffer, nullptr);
    EXPECT_EQ(frameBuffer[0], 0);
    EXPECT_EQ(frameBuffer[size_t(frameBytesPerLine) * (ydim - 1) + xdim - 1], 0);
    sdlayer_unlockFrame();
    EXPECT_FALSE(log.contains("restartvid: Reset failed..."));
    engineShutdown();
}

// Outside the 3D mode vidmode sets the 2D mode at the size asked for, with the 2D area above the status
// rows, and leaves the 3D mode's depth and fullscreen settings as they were.
TEST_F(QuitDialogueTest, VidmodeInTheTwoDModeSetsTheTwoDMode) {
    ASSERT_EQ(videoSwitchTo2d(0, 1024, 768, 1), 0);
    bpp3d = 32;
    fullscreen = 0;
    OsdCommandArgs args{};
    args.name = "vidmode";
    args.argc = 2;
    args.argv[0] = "800";
    args.argv[1] = "600";
    EXPECT_EQ(editor_vidmodeCommand(&args), 0);
    EXPECT_FALSE(log.contains("vidmode: Mode change failed!"));
    EXPECT_EQ(videoModeTag, (800 << 16) | 600);
    EXPECT_EQ(ydim2d, 600 - 26);
    EXPECT_EQ(bpp3d, 32);
    EXPECT_EQ(fullscreen, 0);
    engineShutdown();
}

// Enter, Space or N already down when the quit question is shown answer no at once: the question does
// not wait, so a Y that would come with the first wait is never taken.
TEST_F(QuitDialogueTest, AKeyAlreadyDownAnswersTheQuitQuestionWithoutWaiting) {
    for (const int held : {0x1C, 0x39, 0x31}) {
        SCOPED_TRACE(held);
        memset(input_keyState, 0, sizeof input_keyState);
        exits = 0;
        mapChanged = 0;
        input_keyState[0x01] = 1;
        input_keyState[held] = 1;
        FeedStep yes = feedStep({keyDown(SDL_SCANCODE_Y)});
        yes.pumps = FeedStep::kWhenWaiting;
        feed.play({yes});
        EXPECT_EQ(editor_quitDialogue(), 0);
        EXPECT_EQ(feed.fed(), 0u);
        EXPECT_EQ(exits, 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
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

namespace {

// Start-up steps on their own, with the palette and the engine's tables up.
class StartupStepsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_EQ(testmap_startEngine(tempDir()), 0);
        tiles_loadArtFiles("tiles000.art", 1 << 20); // no ART file: an empty tile store and its cache
    }
    void TearDown() override {
        engineShutdown();
        unsetenv("SDL_VIDEODRIVER");
        OstravelTest::TearDown();
    }
};

// A group file (a ZIP, as a mod ships it) whose art members the editor needs: tiles000.art and
// tiles002.art cannot be read (one encrypted, flag bit 0 set in both its headers; one of compression
// method 14), tiles001.art can. The start-up names the first it cannot read, with its archive and the
// reason, where the user looks: the log (and with it the start-up window), and a notice held for the first
// video mode's line, which it keeps until the user acts. A loose copy of the member stands in for it.
TEST_F(StartupStepsTest, AnArchivesArtThatCannotBeReadIsNamedOnTheScreen) {
    const std::string folder = tempDir() + "/mod";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    GenArt art;
    art.tiles = {genart_patternTile(8, 16, 3)};
    for (int n = 0; n < 3; n++) {
        art.firstTile = n;
        ASSERT_EQ(genart_writeFile(folder + "/tiles00" + std::to_string(n) + ".art", art), 0);
    }
    const ToolResult made = runPython(folder, R"(
import struct, zipfile
names = ["tiles000.art", "tiles001.art", "tiles002.art"]
with zipfile.ZipFile("mod.zip", "w", zipfile.ZIP_STORED) as z:
    for n in names:
        z.write(n)
data = bytearray(open("mod.zip", "rb").read())
def patch(signature, flags, method, name_length, name_start):
    at = data.find(signature)
    while at >= 0:
        length = struct.unpack_from("<H", data, at + name_length)[0]
        name = bytes(data[at + name_start:at + name_start + length])
        if name == b"tiles000.art":
            data[at + flags] |= 1
        if name == b"tiles002.art":
            struct.pack_into("<H", data, at + method, 14)
        at = data.find(signature, at + 4)
patch(b"PK\x03\x04", 6, 8, 26, 30)
patch(b"PK\x01\x02", 8, 10, 28, 46)
open("mod.zip", "wb").write(data)
)");
    ASSERT_EQ(made.status, 0) << made.output;
    LogCapture log;
    log.attach();
    EXPECT_EQ(editor_reportUnreadableArt(), 0) << "no archive indexed yet";
    EXPECT_FALSE(editor_noticeHeld());
    ASSERT_EQ(vfs_addGroupFile("mod/mod.zip"), 8); // through the search folder, as the start-up finds one
    tiles_loadArtFiles("tiles000.art", 1 << 20);
    EXPECT_EQ(tileSize[1].x, 8) << "tiles001.art is read";
    EXPECT_EQ(tileSize[0].x, 0);
    const int32_t mode = videoModeTag;
    videoModeTag = 0; // before the first video mode, as at start-up
    EXPECT_EQ(editor_reportUnreadableArt(), 2);
    videoModeTag = mode;
    EXPECT_TRUE(log.contains("Art file tiles000.art cannot be read: "));
    EXPECT_TRUE(log.contains("mod.zip's member \"tiles000.art\" is encrypted"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("1 more art files cannot be read either."));
    editor_showHeldReport(true);
    EXPECT_STREQ(statusLineText, "Cannot read art tiles000.art (+1 more) in mod.zip");
    EXPECT_TRUE(editor_noticeHeld());
    EXPECT_LE(strlen(statusLineText), size_t(MESSAGE256_COLUMNS));
    editor_releaseNotice();

    // The encrypted one alone, by its archive's refusal: the method-14 member has a loose copy now.
    ASSERT_EQ(vfs_addSearchDir(folder.c_str(), 0), 0);
    ASSERT_EQ(unlink((folder + "/tiles000.art").c_str()), 0);
    log.clear();
    statusLineText[0] = 0;
    videoModeTag = 0;
    EXPECT_EQ(editor_reportUnreadableArt(), 1);
    editor_showHeldReport(true);
    videoModeTag = mode;
    EXPECT_STREQ(statusLineText, "Cannot read art file tiles000.art in mod.zip");
}

TEST_F(StartupStepsTest, TheStartupColoursAreStoredBlueGreenRed) {
    memset(editorColorRgb[10], 77, 4);
    editor_setStartupColours();
    struct Case {
        int entry;
        uint8_t blue, green, red;
    } cases[] = {{9, 252, 124, 28}, {24, 204, 164, 48}, {33, 0, 0, 192}, {41, 0, 0, 252}, {10, 77, 77, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(editorColorRgb[c.entry][0], c.blue);
        EXPECT_EQ(editorColorRgb[c.entry][1], c.green);
        EXPECT_EQ(editorColorRgb[c.entry][2], c.red);
    }
}

TEST_F(StartupStepsTest, TheFirstBrightnessIsTheGammaWithinZeroToFifteen) {
    struct Case {
        float gamma;
        int brightness;
    } cases[] = {{0.2f, 0}, {0.95f, 0}, {1.0f, 0}, {1.35f, 3}, {2.5f, 15}, {3.0f, 15}};
    for (const Case& c : cases) {
        vid_gamma = c.gamma;
        EXPECT_EQ(editor_startupBrightness(), c.brightness) << c.gamma;
    }
    vid_gamma = 1.0f;
}

TEST_F(StartupStepsTest, TheRoomOverRoomMarkerSaysRoRDownwards) {
    // The letters, row by row as they stand in the tile's top-left 8 x 16 corner.
    const char* rows[16];
    for (int y : {0, 5, 10, 15})
        rows[y] = "........";
    for (int y : {1, 11})
        rows[y] = "XXXXXXX.";
    for (int y : {2, 12, 13})
        rows[y] = "X..X....";
    rows[3] = "X..XX...";
    rows[4] = ".XX..XX.";
    for (int y : {6, 9})
        rows[y] = "....XX..";
    for (int y : {7, 8})
        rows[y] = "...X..X.";
    rows[14] = ".XX.XXX.";
    const int tile = MAXTILES - 1;
    ASSERT_EQ(tileSize[tile].x, 0);
    editor_makeRorTile();
    ASSERT_EQ(tileSize[tile].x, 32);
    ASSERT_EQ(tileSize[tile].y, 32);
    EXPECT_EQ(tileLock[tile], 255);
    EXPECT_EQ(tileSizeBits[tile], 0x55);
    ASSERT_NE(tilePixels[tile], nullptr);
    const uint8_t c = uint8_t(getclosestcol(128, 128, 0, 255, nullptr));
    ASSERT_NE(c, 0);
    int marked = 0;
    for (int x = 0; x < 32; x++)
        for (int y = 0; y < 32; y++) {
            const bool letter = x < 8 && y < 16 && rows[y][x] == 'X';
            marked += letter;
            EXPECT_EQ(tilePixels[tile][32 * x + y], letter ? c : 0) << x << "," << y;
        }
    EXPECT_EQ(marked, 40);
    // A marker an ART file gave a size stays as it is, also a size of one dimension only.
    for (const TileSize size : {TileSize{16, 8}, TileSize{16, 0}, TileSize{0, 8}}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        tileSize[tile] = size;
        tileSizeBits[tile] = 0x34;
        editor_makeRorTile();
        EXPECT_EQ(tileSize[tile].x, size.x);
        EXPECT_EQ(tileSize[tile].y, size.y);
        EXPECT_EQ(tileSizeBits[tile], 0x34);
    }
}

} // namespace

namespace {

// editor_main in the test's own process, over SDL's dummy video driver, fed in step with its pumps: the
// runs that need no child of their own (the help text, hooks that refuse, a quit before the start, the
// map named after an option's value) run in a fraction of the child runs' time.
class EditorMainInProcessTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        folder = tempDir();
        ASSERT_EQ(chdir(folder.c_str()), 0);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(writeFile(folder + "/user_profiles_disabled", std::string()), 0);
        ASSERT_EQ(genpal_writeFile(folder + "/palette.dat", genpal_default()), 0);
        GenArt art;
        art.tiles.push_back(genart_patternTile(64, 64, 1));
        ASSERT_EQ(genart_writeFile(folder + "/tiles000.art", art), 0);
        ASSERT_EQ(genmap_writeFile(folder + "/newboard.map", genmap_twoRooms(), 7), 0);
        ASSERT_EQ(mkdir((folder + "/maps").c_str(), 0700), 0);
        ASSERT_EQ(genmap_writeFile(folder + "/maps/other.map", genmap_boxRoom(), 7), 0);
        log.attach();
        // What the process entry does before editor_main: the key tables.
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        // Passes as fast as they come, and a loop that does not end fails after a few hundred of them
        // (each draws a whole 3D frame).
        r_maxfps = 0;
        feed.runawayCalls = 400;
        exits = 0;
        programExit = gameHooks.onExit;
        gameHooks.onExit = [] {
            exits++;
            if (programExit) programExit();
        };
    }
    void TearDown() override {
        feed.stop();
        engineShutdown();
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
        OstravelTest::TearDown();
    }
    int run(std::vector<std::string> words) {
        words.insert(words.begin(), "ostravel");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        return editor_main(int(words.size()), argv.data());
    }
    // Quits from the 3D loop once it runs: Esc, then Y (no changes: no save question).
    void quitWhenRunning() {
        FeedStep running;
        running.when = [] { return videoModeTag == VIDEO_MODE_TAG_3D && aimKind >= 0; };
        feed.play({running, feedStep({feedKey(SDL_SCANCODE_ESCAPE, true, 0)}),
                   feedStep({feedKey(SDL_SCANCODE_ESCAPE, false, 0), feedKey(SDL_SCANCODE_Y, true, 0)})});
    }
    std::string folder, oldCwd;
    LogCapture log{LOG_INFO};
    EventFeed feed;
    static int exits;
    static void (*programExit)();
};
int EditorMainInProcessTest::exits;
void (*EditorMainInProcessTest::programExit)();

// Each way of asking for help ends the run at once with status 0, before the engine starts or a map
// is named; anything else is no request for help.
TEST_F(EditorMainInProcessTest, TheHelpOptionsEndTheRunBeforeTheEngineStarts) {
    for (const char* option : {"-help", "--help", "-?"}) {
        SCOPED_TRACE(option);
        snprintf(boardName, sizeof boardName, "untouched");
        feed.play({});
        EXPECT_EQ(run({"maps/other.map", option}), 0);
        EXPECT_STREQ(boardName, "untouched");
        EXPECT_FALSE(log.logged("Loaded V7 map"));
        EXPECT_EQ(exits, 0);
    }
}

// The value of -grp or -g is no map: the map is the first argument that is neither an option nor an
// option's value. Other options take no value.
TEST_F(EditorMainInProcessTest, TheFirstMapSkipsTheValuesOfTheGroupOptions) {
    struct Case {
        std::vector<std::string> words;
        const char* map;
    } cases[] = {
        {{"-grp", "newboard.map", "maps/other.map"}, "maps/other.map"},
        {{"-G", "newboard.map", "maps/other.map"}, "maps/other.map"},
        {{"-usecwd", "maps/other.map", "newboard.map"}, "maps/other.map"},
        {{"-helpme", "-GRP", "x.grp"}, "newboard.map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        log.clear();
        exits = 0;
        quitWhenRunning();
        EXPECT_EQ(run(c.words), 0);
        EXPECT_TRUE(feed.done());
        EXPECT_TRUE(log.logged(std::string("Loaded V7 map ") + c.map + " successfully"));
        EXPECT_STREQ(boardName, c.map);
        EXPECT_EQ(exits, 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); // the quit shut it down
    }
}

// A launch or engine hook of the game that refuses ends the run with -1; a window close before the
// start ends it with 0, the engine shut down again, no map opened.
TEST_F(EditorMainInProcessTest, RefusingHooksAndAnEarlyCloseEndTheStart) {
    const GameHookCalls program = gameHooks;
    gameHooks.onLaunch = [](int, const char* const*) { return -1; };
    feed.play({});
    EXPECT_EQ(run({}), -1);
    EXPECT_FALSE(log.logged("Loaded V7 map"));

    gameHooks = program;
    gameHooks.startEngine = [] { return -1; };
    EXPECT_EQ(run({}), -1);
    EXPECT_FALSE(log.logged("Loaded V7 map"));

    gameHooks = program;
    gameHooks.onLaunch = [](int, const char* const*) {
        input_quitRequested = 1;
        return 0;
    };
    EXPECT_EQ(run({}), 0);
    EXPECT_FALSE(log.logged("Loaded V7 map"));
    EXPECT_EQ(exits, 0);
    input_quitRequested = 0;
}

struct CrosshairDrawn {
    int32_t tick = -1; // the tick of the last view drawn
    int checkedFrames = 0;
    std::string wrong;
    int32_t (*programEvent)(int, int, int32_t) = nullptr;
};
CrosshairDrawn crosshairDrawn;

int32_t crosshairTickEvent(int event, int sprite, int32_t value) {
    if (event == SCRIPT_EVENT_AFTER_DRAW_3D) crosshairDrawn.tick = timer_tickCount;
    return crosshairDrawn.programEvent ? crosshairDrawn.programEvent(event, sprite, value) : value;
}

// Without the game's key hook the loop runs the 3D input itself and draws the crosshair in the 3D mode:
// the frame shown next holds the plus at the aim point, arms and tips in the pulse's colours of the
// tick it was drawn at.
TEST_F(EditorMainInProcessTest, WithoutTheGamesKeyHookTheLoopDrawsTheCrosshair) {
    crosshairDrawn = {};
    gameHooks.frameKeys = nullptr;
    // Before each view: the frame shown last, with the aim point the crosshair was drawn at (the 3D input
    // moves it only after this).
    gameHooks.beforeFrame = [] {
        CrosshairDrawn& d = crosshairDrawn;
        if (gameCalls.runScriptEvent != crosshairTickEvent) {
            d.programEvent = gameCalls.runScriptEvent;
            gameCalls.runScriptEvent = crosshairTickEvent;
        }
        if (d.tick < 0 || d.checkedFrames >= 3) return;
        uint8_t arms, tips;
        editor_crosshairColours(d.tick, editorColorIndex[0], whiteColorIndex, &arms, &tips);
        const int a = xdim <= 640 ? 3 : 7, tip = xdim <= 640 ? 4 : 8;
        sdlayer_lockFrame();
        auto at = [](int32_t x, int32_t y) { return frameBuffer[size_t(y) * frameBytesPerLine + x]; };
        const int32_t x = aimPointX, y = aimPointY;
        for (int k = 1; k <= a; k++)
            for (const uint8_t p : {at(x + k, y), at(x - k, y), at(x, y - k), at(x, y + k)})
                if (p != arms) d.wrong += "an arm pixel " + std::to_string(p) + "; ";
        for (const uint8_t p : {at(x + tip, y), at(x - tip, y), at(x, y - tip), at(x, y + tip), at(x, y)})
            if (p != tips) d.wrong += "a tip pixel " + std::to_string(p) + "; ";
        sdlayer_unlockFrame();
        d.checkedFrames++;
    };
    feed.play({[] {
                   FeedStep checked;
                   checked.when = [] { return crosshairDrawn.checkedFrames >= 3; };
                   return checked;
               }(),
               feedStep({feedKey(SDL_SCANCODE_ESCAPE, true, 0)}),
               feedStep({feedKey(SDL_SCANCODE_ESCAPE, false, 0), feedKey(SDL_SCANCODE_Y, true, 0)})});
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(feed.done());
    EXPECT_EQ(crosshairDrawn.checkedFrames, 3);
    EXPECT_EQ(crosshairDrawn.wrong, "");
    gameCalls.runScriptEvent = crosshairDrawn.programEvent;
}

// Each pass of the 3D loop counts the ticks since the pass before it, so the movement of a pass covers
// the time that passed and no more (the feed's clock moves one tick at every pump).
std::vector<std::pair<int32_t, int32_t>> passClocks; // the tick at each pass, and its frameTicks3D

TEST_F(EditorMainInProcessTest, EachPassCountsTheTicksSinceThePassBefore) {
    passClocks.clear();
    gameHooks.beforeFrame = [] { passClocks.push_back({timer_tickCount, frameTicks3D}); };
    FeedStep counted;
    counted.when = [] { return passClocks.size() >= 6; };
    feed.play({counted, feedStep({feedKey(SDL_SCANCODE_ESCAPE, true, 0)}),
               feedStep({feedKey(SDL_SCANCODE_ESCAPE, false, 0), feedKey(SDL_SCANCODE_Y, true, 0)})});
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(feed.done());
    ASSERT_GE(passClocks.size(), 6u);
    for (size_t i = 1; i < passClocks.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_GT(passClocks[i].first, passClocks[i - 1].first);
        EXPECT_EQ(passClocks[i].second, passClocks[i].first - passClocks[i - 1].first);
    }
}

// A pick the view left half answered (a kind with a negative index or sector) is noted on the view and
// taken back before the game's keys and the 3D input see it; a whole answer stays.
struct HalfPick {
    int16_t index, sector;
    std::vector<int32_t> kindsSeen; // aimKind as the game's key hook found it, pass by pass
    int32_t (*programEvent)(int, int, int32_t);
};
HalfPick halfPick;

// After each view the pick reads a ceiling with the index and sector of the case.
int32_t halfPickEvent(int event, int sprite, int32_t value) {
    if (event == SCRIPT_EVENT_AFTER_DRAW_3D) {
        aimKind = 1;
        aimIndex = halfPick.index;
        aimSector = halfPick.sector;
    }
    return halfPick.programEvent ? halfPick.programEvent(event, sprite, value) : value;
}

TEST_F(EditorMainInProcessTest, AHalfAnsweredPickIsTakenBackBeforeTheKeys) {
    struct Case {
        int16_t index, sector;
        int32_t kind;
    } cases[] = {{-1, 0, -1}, {0, -1, -1}, {-1, -1, -1}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.sector);
        halfPick = {c.index, c.sector, {}, nullptr};
        // The start-up sets the script's event call: the case's takes its place before each view.
        gameHooks.beforeFrame = [] {
            if (gameCalls.runScriptEvent == halfPickEvent) return;
            halfPick.programEvent = gameCalls.runScriptEvent;
            gameCalls.runScriptEvent = halfPickEvent;
        };
        gameHooks.frameKeys = [] { halfPick.kindsSeen.push_back(aimKind); };
        FeedStep seen;
        seen.when = [] { return halfPick.kindsSeen.size() >= 2; };
        feed.play({seen, feedStep({feedKey(SDL_SCANCODE_ESCAPE, true, 0)}),
                   feedStep({feedKey(SDL_SCANCODE_ESCAPE, false, 0), feedKey(SDL_SCANCODE_Y, true, 0)})});
        EXPECT_EQ(run({}), 0);
        EXPECT_TRUE(feed.done());
        ASSERT_GE(halfPick.kindsSeen.size(), 2u);
        for (int32_t kind : halfPick.kindsSeen)
            EXPECT_EQ(kind, c.kind);
        gameCalls.runScriptEvent = halfPick.programEvent;
    }
}

} // namespace
