// The 2D file menu, Test map's game launch, the map browser and quick map cycling. Prompts run through
// the real event pump (SDL's dummy video driver, keys fed in step with the pumps); the browser's keys
// are also fed to its input step directly, for tables of cases.

#include "editor/files/filemenu.h"
#include "editor/services/corruptcheck.h"

#include "editor/services/editkeys.h"
#include "editor/main/editormain.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/taglabels.h"
#include "editor/input/loop2d.h"
#include "editor/input/keys2d.h"
#include "editor/files/mapbrowser.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/services/upcalls.h"
#include "editor/mapops/clipboard.h"
#include "editor/mapops/drawsector.h"
#include "editor/mapops/pointinsert.h"
#include "editor/mapops/spriteinsert2d.h"
#include "editor/mapops/wallblocks.h"
#include "engine/art/palette.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/text.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/support/eventfeed.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_group.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Keys fed in step with the command's own event loop: each step presses one key, with the modifiers
// given, or sends one piece of text input instead (as the window does while text input is on).
struct Step {
    Step(SDL_Scancode key, uint16_t keyModifiers = KMOD_NONE, std::string textInput = {})
        : scancode(key), modifiers(keyModifiers), text(std::move(textInput)) {}
    SDL_Scancode scancode;
    uint16_t modifiers;
    std::string text;
};

SDL_Event keyEvent(const Step& step, bool down) {
    SDL_Event event = feedKey(step.scancode, down);
    event.key.keysym.mod = step.modifiers;
    return event;
}

// Step i releases the key of step i - 1 and presses its own, so a key stays held until the next step
// (the commands read Esc and C as held keys); one more step releases the last key.
std::vector<FeedStep> feedSteps(const std::vector<Step>& script) {
    std::vector<FeedStep> steps;
    for (size_t i = 0; i <= script.size(); i++) {
        FeedStep step;
        if (i > 0 && script[i - 1].text.empty()) step.events.push_back(keyEvent(script[i - 1], false));
        if (i < script.size())
            step.events.push_back(script[i].text.empty() ? keyEvent(script[i], true)
                                                         : feedText(script[i].text.c_str()));
        steps.push_back(step);
    }
    return steps;
}

std::vector<Step> keys(std::initializer_list<SDL_Scancode> list) {
    std::vector<Step> steps;
    for (SDL_Scancode s : list)
        steps.push_back({s});
    return steps;
}
std::vector<Step> fileMenuTyped(const std::string& text) {
    std::vector<Step> steps;
    for (char c : text)
        steps.push_back({SDL_GetScancodeFromKey(SDL_Keycode(c))});
    return steps;
}
// The keys of `text` (unshifted characters) typed with Shift held.
std::vector<Step> typedShifted(const std::string& text) {
    std::vector<Step> steps = fileMenuTyped(text);
    for (Step& step : steps)
        step.modifiers = KMOD_LSHIFT;
    return steps;
}
std::vector<Step> textInput(const std::string& text) {
    return {Step{SDL_SCANCODE_UNKNOWN, KMOD_NONE, text}};
}
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    {
        std::ofstream out(path);
        out << text;
    }
    chmod(path.c_str(), mode);
}

class FileMenuTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
        ASSERT_EQ(testmap_startEngine(tempDir()), 0);
        ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
        ydim2d = ydim - 26;
        SDL_StopTextInput();
        sdlayer_fillScancodeTable();
        input_identityKeyRemap();
        pathsearchmode = 1;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        timer_tickCount = 1000;
        log.attach();
    }
    void TearDown() override {
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineShutdown();
        unsetenv("SDL_VIDEODRIVER");
        ASSERT_EQ(chdir(oldCwd), 0);
        OstravelTest::TearDown();
    }
    void play(const std::vector<Step>& steps) { feed.play(feedSteps(steps)); }
    // Two rooms side by side, the camera in the left one.
    void twoRooms() {
        ASSERT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
        editorPos = {-1024, 0, 0};
        editorSector = -1;
        updatesector(editorPos.x, editorPos.y, &editorSector);
        ASSERT_EQ(editorSector, 0);
    }
    void writeMap(const std::string& path, const GenMap& map) {
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        const int32_t start[3] = {-1024, 0, 0};
        ASSERT_EQ(engineWriteMap(path.c_str(), start, 0, 0), 0);
    }
    bool said(const char* text) const { return log.contains(text); }
    LogCapture log;
    EventFeed feed;
    char oldCwd[PATH_MAX];
};

// --- Save as ----------------------------------------------------------------------------------------

TEST_F(FileMenuTest, SaveAsEdgeCases) {
    struct Case {
        const char* board;       // relative to the test folder
        std::vector<Step> input; // after the prompt opens
        const char* boardAfter;  // relative; the name kept or taken
        const char* fileWritten; // relative; null when nothing is to be written
        const char* message;
    };
    const std::string forty(40, 'q');
    const Case cases[] = {
        {"maps/tower.map", fileMenuTyped("x") + keys({SDL_SCANCODE_RETURN}), "maps/towerx.map",
         "maps/towerx.map", "Saved board"},
        {"maps/tower.map", fileMenuTyped("x") + keys({SDL_SCANCODE_ESCAPE}), "maps/tower.map", nullptr,
         "Operation cancelled"},
        // Another three-letter extension goes too.
        {"maps/tower.foo", keys({SDL_SCANCODE_RETURN}), "maps/tower.map", "maps/tower.map", "Saved board"},
        // A name that is only an extension offers nothing.
        {"maps/.map", fileMenuTyped("x") + keys({SDL_SCANCODE_RETURN}), "maps/x.map", "maps/x.map",
         "Saved board"},
        // No extension: the whole name is offered.
        {"maps/keepall", keys({SDL_SCANCODE_RETURN}), "maps/keepall.map", "maps/keepall.map", "Saved board"},
        // Backspace then a new letter.
        {"maps/tower.map", keys({SDL_SCANCODE_BACKSPACE}) + fileMenuTyped("s") + keys({SDL_SCANCODE_RETURN}),
         "maps/towes.map", "maps/towes.map", "Saved board"},
        // Backspace past the start of the name does nothing.
        {"maps/ab.map",
         keys({SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE}) + fileMenuTyped("k") +
             keys({SDL_SCANCODE_RETURN}),
         "maps/k.map", "maps/k.map", "Saved board"},
    };
    mkdir((tempDir() + "/maps").c_str(), 0755);
    for (const Case& c : cases) {
        twoRooms();
        snprintf(boardName, sizeof boardName, "%s/%s", tempDir().c_str(), c.board);
        play(keys({SDL_SCANCODE_UNKNOWN}) + c.input);
        editor_saveAsCommand();
        EXPECT_EQ(std::string(boardName), tempDir() + "/" + c.boardAfter) << c.board;
        if (c.fileWritten) {
            EXPECT_TRUE(exists(tempDir() + "/" + c.fileWritten)) << c.fileWritten;
        }
        EXPECT_TRUE(said(c.message) || strstr(statusLineText, c.message)) << c.message;
        if (c.fileWritten) {
            char title[512];
            snprintf(title, sizeof title, "Ostravel - %s", boardName);
            EXPECT_STREQ(SDL_GetWindowTitle(sdlayer_window), title);
        }
        unlink((tempDir() + "/maps/towerx.map").c_str());
    }
}

// Save as onto another map that is there asks first: N (or Esc) writes nothing, neither that map nor the
// backup copy, keeps the board's name and says so; Y saves over it. The map's own name, and the name of
// a folder, are not asked about; with pathsearchmode 0 the question is about the file in the working
// folder, which is the one a save writes.
TEST_F(FileMenuTest, SaveAsOntoAnotherMapAsksFirst) {
    mkdir((tempDir() + "/maps").c_str(), 0755);
    mkdir((tempDir() + "/maps/folder.map").c_str(), 0755);
    const std::string other = tempDir() + "/maps/other.map";
    const std::vector<Step> backToNothing =
        keys({SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE,
              SDL_SCANCODE_BACKSPACE});
    struct Case {
        const char* what;
        int searchMode;
        const char* typed;      // replaces "tower"
        SDL_Scancode answer;    // UNKNOWN: no question may come
        bool otherReplaced;     // maps/other.map (or ./other.map with search mode 0) holds the board now
        const char* boardAfter; // relative to the test folder
        const char* line;       // the status line at the end
        const char* board = "maps/tower.map";
    };
    const Case cases[] = {
        {"no", 1, "other", SDL_SCANCODE_N, false, "maps/tower.map",
         "Nothing saved: other.map left as it was."},
        {"esc", 1, "other", SDL_SCANCODE_ESCAPE, false, "maps/tower.map",
         "Nothing saved: other.map left as it was."},
        {"yes", 1, "other", SDL_SCANCODE_Y, true, "maps/other.map", "Saved board to other.map."},
        {"its own name", 1, "tower", SDL_SCANCODE_UNKNOWN, false, "maps/tower.map",
         "Saved board to tower.map."},
        {"a folder of the name", 1, "folder", SDL_SCANCODE_UNKNOWN, false, "maps/tower.map",
         "SAVING BOARD FAILED: Is a directory."},
        // maps/other.map is there, but the save writes ./other.map, which is not.
        {"search mode 0, none there", 0, "other", SDL_SCANCODE_UNKNOWN, false, "maps/other.map",
         "Saved board to other.map."},
        {"search mode 0, no", 0, "other", SDL_SCANCODE_N, false, "maps/tower.map",
         "Nothing saved: other.map left as it was."},
        // The board is a link of another name to tower.map: tower.map is the map's own file.
        {"its own file under another name", 1, "tower", SDL_SCANCODE_UNKNOWN, false, "maps/tower.map",
         "Saved board to tower.map.", "maps/tower.lnk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pathsearchmode = c.searchMode;
        unlink("backup.map");
        unlink("other.map");
        writeFile(other, "the other map's own bytes");
        // The other map's labels: the board has none.
        const std::string otherTags = tempDir() + "/maps/other.maptags";
        writeFile(otherTags, "5 DOOR\r\n");
        if (c.searchMode == 0 && c.answer != SDL_SCANCODE_UNKNOWN)
            writeFile("other.map", "the working folder's other map");
        twoRooms();
        const std::string tower = tempDir() + "/maps/tower.map";
        writeFile(tower, "the tower's old bytes");
        const std::string board = tempDir() + "/" + c.board;
        if (board != tower) {
            unlink(board.c_str());
            ASSERT_EQ(symlink("tower.map", board.c_str()), 0);
        }
        snprintf(boardName, sizeof boardName, "%s", board.c_str());
        mapChanged = 1;
        statusLineText[0] = 0;
        std::vector<Step> input = keys({SDL_SCANCODE_UNKNOWN}) + backToNothing + fileMenuTyped(c.typed) +
                                  keys({SDL_SCANCODE_RETURN});
        if (c.answer != SDL_SCANCODE_UNKNOWN) input = input + keys({c.answer});
        // What the status line says when the answer comes.
        std::string asking;
        std::vector<FeedStep> steps = feedSteps(input);
        if (c.answer != SDL_SCANCODE_UNKNOWN)
            steps[input.size() - 1].action = [&] { asking = statusLineText; };
        feed.play(steps);
        // A question where none may come waits for an answer that never comes: the feed fails the test.
        editor_saveAsCommand();
        EXPECT_GE(feed.fed(), input.size());
        if (c.answer != SDL_SCANCODE_UNKNOWN) {
            EXPECT_EQ(asking, "other.map exists. Replace it? (Y/N)");
        }
        EXPECT_EQ(std::string(boardName), tempDir() + "/" + c.boardAfter);
        EXPECT_EQ(std::string(statusLineText), c.line);
        const std::string asked = c.searchMode == 0 ? "other.map" : other;
        if (c.otherReplaced) {
            EXPECT_NE(readFile(asked), "the other map's own bytes");
            EXPECT_EQ(readFile(asked).substr(0, 4), std::string("\x07\0\0\0", 4)) << "a version 7 map";
            EXPECT_EQ(mapChanged, 0);
            // Reopened, the map replaced brings back none of its labels: they went with it.
            editor_tagLabelsLoad(asked.c_str(), 0);
            EXPECT_EQ(editor_tagLabelOf(5), nullptr);
        } else if (c.answer != SDL_SCANCODE_UNKNOWN) {
            // Nothing written at all.
            EXPECT_EQ(readFile(other), "the other map's own bytes");
            EXPECT_EQ(readFile(otherTags), "5 DOOR\r\n");
            if (c.searchMode == 0) {
                EXPECT_EQ(readFile("other.map"), "the working folder's other map");
            }
            EXPECT_FALSE(exists("backup.map"));
            EXPECT_EQ(readFile(tower), "the tower's old bytes");
            EXPECT_EQ(mapChanged, 1);
        }
        if (c.searchMode == 0 && c.answer == SDL_SCANCODE_UNKNOWN) {
            EXPECT_EQ(readFile(other), "the other map's own bytes");
        }
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    pathsearchmode = 1;
}

// The menu's file questions answered through the real pump and the real questions, Y and N: the quit
// question, the save question and a new board's first-save question. A board with no file of its own
// (made by New) asks before its first save replaces a map of its name, from the menu's S and from the
// quit question's yes: N or Esc writes nothing (neither that map, nor its labels, nor the backup copy)
// and says so. Yes replaces it, and its labels with the board's none. Once saved, or when opened from
// that file, S asks nothing. Only a key pressed while a question is shown answers it: a key held across
// the questions, and its auto-repeat, answer at most the first.
TEST_F(FileMenuTest, ANewBoardsFirstSaveAsksBeforeReplacingAMapOfItsName) {
    struct Answer {
        const char* question; // on the status line when the key comes
        int key;              // scan code, with kFeedRepeat or kFeedUp
    };
    struct Case {
        const char* what;
        bool made;                   // by New; else opened from newboard.map after New (and changed)
        bool there;                  // newboard.map and its labels are in the folder before the save
        std::vector<Step> save;      // the menu's keys that save
        std::vector<Answer> answers; // to the questions, in order; none may come after the last
        int sectorsWritten;          // in newboard.map afterwards; -1: the file as it was, byte for byte
        const char* line;            // the status line at the end; null: the program ended
        const char* file = "newboard.map"; // the board's name after the save
        mode_t mode = 0644;                // newboard.map's, where it is there
        bool nothingWritten = false;       // no backup copy, the changes still unsaved (also for `kept`)
    };
    const std::vector<Step> save = keys({SDL_SCANCODE_S});
    const std::vector<Step> quit = keys({SDL_SCANCODE_Q});
    const char* const kept = "Nothing saved: newboard.map left as it was.";
    const char* const quitQ = "Are you sure you want to quit?";
    const char* const saveQ = "Save changes?";
    const char* const replaceQ = "newboard.map exists. Replace it? (Y/N)";
    constexpr int Y = SDL_SCANCODE_Y, N = SDL_SCANCODE_N;
    const Case cases[] = {
        {"S, no", true, true, save, {{replaceQ, N}}, -1, kept},
        {"S, esc", true, true, save, {{replaceQ, SDL_SCANCODE_ESCAPE}}, -1, kept},
        {"S, yes", true, true, save, {{replaceQ, Y}}, 0, "Saved board to newboard.map."},
        {"S, no map of the name", true, false, save, {}, 0, "Saved board to newboard.map."},
        {"quit, no", true, true, quit, {{quitQ, N}}, -1, quitQ, "newboard.map", 0644, true},
        {"quit, save changes, no",
         true,
         true,
         quit,
         {{quitQ, Y}, {saveQ, N}},
         -1,
         nullptr,
         "newboard.map",
         0644,
         true},
        {"quit, save changes, replace no",
         true,
         true,
         quit,
         {{quitQ, Y}, {saveQ, Y}, {replaceQ, N}},
         -1,
         kept},
        {"quit, save changes, replace yes",
         true,
         true,
         quit,
         {{quitQ, Y}, {saveQ, Y}, {replaceQ, Y}},
         0,
         nullptr},
        {"opened from its file", false, true, save, {}, 3, "Saved board and tags to newboard.map."},
        // Saved as another name, the board has that file: S there asks nothing.
        {"save as another name",
         true,
         true,
         keys({SDL_SCANCODE_A}) + std::vector<Step>(8, Step(SDL_SCANCODE_BACKSPACE)) +
             fileMenuTyped("fresh") + keys({SDL_SCANCODE_RETURN}),
         {},
         -1,
         "Saved board to fresh.map.",
         "fresh.map"},
        // A yes whose save fails (the map may not be written, even by the superuser) replaced nothing:
        // the next S asks again.
        {"S, yes, the write refused",
         true,
         true,
         save,
         {{replaceQ, Y}},
         -1,
         "SAVING BOARD FAILED: Permission denied.",
         "newboard.map",
         0444},
        // Y held down from the quit question on: its auto-repeat answers neither the save question nor
        // the replace question; a fresh press answers each.
        {"quit, Y held across the questions, replace no",
         true,
         true,
         quit,
         {{quitQ, Y},
          {saveQ, Y | kFeedRepeat},
          {saveQ, Y | kFeedRepeat},
          {saveQ, Y | kFeedRepeat},
          {saveQ, Y | kFeedUp},
          {saveQ, Y},
          {replaceQ, Y | kFeedRepeat},
          {replaceQ, Y | kFeedRepeat},
          {replaceQ, Y | kFeedUp},
          {replaceQ, N}},
         -1,
         kept},
        {"quit, Y held, pressed afresh at each question",
         true,
         true,
         quit,
         {{quitQ, Y},
          {saveQ, Y | kFeedRepeat},
          {saveQ, Y | kFeedUp},
          {saveQ, Y},
          {replaceQ, Y | kFeedRepeat},
          {replaceQ, Y | kFeedUp},
          {replaceQ, Y}},
         0,
         nullptr},
        // The auto-repeat of an N held since before does not discard the changes; Esc then cancels.
        {"quit, N's auto-repeat at the save question, then Esc",
         true,
         true,
         quit,
         {{quitQ, Y}, {saveQ, N | kFeedRepeat}, {saveQ, N | kFeedRepeat}, {saveQ, SDL_SCANCODE_ESCAPE}},
         -1,
         "Operation cancelled",
         "newboard.map",
         0644,
         true},
        {"S, Y's auto-repeat at the replace question, then N",
         true,
         true,
         save,
         {{replaceQ, Y | kFeedRepeat}, {replaceQ, Y | kFeedRepeat}, {replaceQ, N}},
         -1,
         kept},
    };
    static bool ended;
    filemenu_services.exitProgram = [] [[noreturn]] () {
        ended = true;
        throw 1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ended = false;
        chmod("newboard.map", 0644);
        unlink("newboard.map");
        unlink("newboard.maptags");
        unlink("backup.map");
        unlink("fresh.map");
        std::string mapBefore;
        if (c.there) {
            writeMap("newboard.map", genmap_grid(3, 1024));
            writeFile("newboard.maptags", "5 DOOR\r\n");
            mapBefore = readFile("newboard.map");
            chmod("newboard.map", c.mode);
        }
        twoRooms();
        snprintf(boardName, sizeof boardName, "elsewhere/two.map");
        play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_N, SDL_SCANCODE_Y}));
        editor_fileMenu();
        ASSERT_STREQ(boardName, "newboard.map");
        ASSERT_EQ(numsectors, 0);
        if (!c.made) {
            ASSERT_EQ(editor_openMap("newboard.map", 0), 0);
            sectors[0].floorz += 1024; // a change for the save to write
        }
        mapChanged = 1;
        statusLineText[0] = 0;
        const std::vector<Step> input = keys({SDL_SCANCODE_UNKNOWN}) + c.save;
        std::vector<FeedStep> steps = feedSteps(input);
        std::vector<std::string> asked, questions;
        for (const Answer& a : c.answers) {
            FeedStep step = feedStep({feedKeyOf(a.key)});
            step.action = [&asked] { asked.push_back(statusLineText); };
            steps.push_back(step);
            questions.push_back(a.question);
        }
        const size_t mustFeed = c.answers.empty() ? input.size() : steps.size();
        feed.play(steps);
        // A question where none may come waits for an answer that never comes: the feed fails the test.
        if (c.line) {
            EXPECT_NO_THROW(editor_fileMenu());
        } else {
            EXPECT_ANY_THROW(editor_fileMenu());
        }
        EXPECT_GE(feed.fed(), mustFeed);
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_EQ(ended, c.line == nullptr);
        EXPECT_EQ(asked, questions);
        if (c.line) {
            EXPECT_EQ(std::string(statusLineText), c.line);
        }
        EXPECT_STREQ(boardName, c.file);
        if (c.sectorsWritten < 0) {
            EXPECT_EQ(readFile("newboard.map"), mapBefore);
            EXPECT_EQ(readFile("newboard.maptags"), "5 DOOR\r\n");
        }
        if (c.line == kept || c.nothingWritten) {
            // Nothing written at all.
            EXPECT_FALSE(exists("backup.map"));
            EXPECT_EQ(mapChanged, 1);
            continue;
        }
        // The labels under the map's name are the board's: none for a new board.
        if (c.there && c.sectorsWritten >= 0) {
            EXPECT_EQ(readFile("newboard.maptags"), c.made ? "" : "5 DOOR\r\n");
        }
        if (c.line && c.mode != 0644) {
            // Not saved: the next S asks again.
            play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_S, SDL_SCANCODE_N}));
            editor_fileMenu();
            EXPECT_GE(feed.fed(), 3u);
            feed.stop();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            EXPECT_STREQ(statusLineText, kept);
        } else if (c.line) {
            // Saved once, the board has its file: S asks nothing now.
            statusLineText[0] = 0;
            play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_S}));
            editor_fileMenu();
            EXPECT_GE(feed.fed(), 2u);
            feed.stop();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            EXPECT_NE(std::string(statusLineText).find(std::string("to ") + c.file + "."), std::string::npos);
        }
        if (c.sectorsWritten < 0) continue;
        int32_t position[3];
        int16_t angle, sector;
        ASSERT_GE(engineReadMap("newboard.map", 0, position, &angle, &sector), 0);
        EXPECT_EQ(numsectors, c.sectorsWritten);
    }
}

TEST_F(FileMenuTest, SaveAsTakesAtMostFortyCharacters) {
    twoRooms();
    snprintf(boardName, sizeof boardName, "%s/a.map", tempDir().c_str());
    play(keys({SDL_SCANCODE_UNKNOWN}) + fileMenuTyped(std::string(44, 'k')) + keys({SDL_SCANCODE_RETURN}));
    editor_saveAsCommand();
    // "a" plus 39 typed letters.
    EXPECT_EQ(std::string(boardName), tempDir() + "/a" + std::string(39, 'k') + ".map");
}

// Every printable character from '!' to '~' goes into the name, typed with Shift or sent as text; a
// space, a tab and the console key's character do not.
TEST_F(FileMenuTest, SaveAsTakesThePrintableCharactersFromExclamationMarkToTilde) {
    twoRooms();
    snprintf(boardName, sizeof boardName, "%s/a.map", tempDir().c_str());
    play(keys({SDL_SCANCODE_UNKNOWN}) + typedShifted("1") + textInput("~") + fileMenuTyped(" ") +
         textInput(" `") + keys({SDL_SCANCODE_TAB}) + typedShifted("[") + textInput("}") +
         keys({SDL_SCANCODE_RETURN}));
    editor_saveAsCommand();
    EXPECT_EQ(std::string(boardName), tempDir() + "/a!~{}.map");
    EXPECT_TRUE(exists(tempDir() + "/a!~{}.map"));
}

TEST_F(FileMenuTest, AFailedSaveAsKeepsTheOldNameAndTitle) {
    twoRooms();
    const std::string old = tempDir() + "/gone/tower.map"; // the folder does not exist
    snprintf(boardName, sizeof boardName, "%s", old.c_str());
    sdlayer_setWindowTitle("Ostravel - before");
    mapChanged = 1;
    play(keys({SDL_SCANCODE_UNKNOWN}) + fileMenuTyped("x") + keys({SDL_SCANCODE_RETURN}));
    editor_saveAsCommand();
    EXPECT_EQ(std::string(boardName), old);
    EXPECT_EQ(mapChanged, 1);
    EXPECT_TRUE(said("SAVING BOARD FAILED: No such file or directory."));
    EXPECT_STREQ(statusLineText,
                 "SAVING BOARD FAILED: No such file or directory."); // not only on the console
    EXPECT_STREQ(SDL_GetWindowTitle(sdlayer_window), "Ostravel - before");
}

// Save to a folder that is gone, over a folder of the map's name and over a read-only map: the status
// line says it failed and why, and the changes stay. A save that works says so there too.
TEST_F(FileMenuTest, ASaveShowsItsOutcomeAndAFailureItsReasonOnTheStatusLine) {
    ASSERT_EQ(mkdir((tempDir() + "/taken.map").c_str(), 0755), 0);
    const std::string locked = tempDir() + "/locked.map";
    writeFile(locked, "old", 0444); // refused even to the superuser
    const struct {
        const char* name;
        const char* line; // null: "Saved board to NAME." on the line (the file alone), the path logged
        int changedAfter;
    } cases[] = {
        {"gone/x.map", "SAVING BOARD FAILED: No such file or directory.", 1},
        {"taken.map", "SAVING BOARD FAILED: Is a directory.", 1},
        {"locked.map", "SAVING BOARD FAILED: Permission denied.", 1},
        {"fine.map", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        twoRooms();
        snprintf(boardName, sizeof boardName, "%s/%s", tempDir().c_str(), c.name);
        mapChanged = 1;
        statusLineText[0] = 0;
        editor_saveCommand();
        const std::string line = c.line ? c.line : "Saved board to fine.map.";
        EXPECT_EQ(std::string(statusLineText), line);
        if (!c.line) {
            EXPECT_TRUE(said(("Saved board to " + tempDir() + "/fine.map.").c_str()));
        }
        EXPECT_EQ(mapChanged, c.changedAfter);
    }
    EXPECT_EQ(readFile(locked), "old");
}

TEST_F(FileMenuTest, ASaveAsNameThatDoesNotFitChangesNothing) {
    twoRooms();
    // A folder path of 250 characters: the board name's own room is used up.
    const std::string old = "/" + std::string(244, 'd') + "/tower.map"; // 255 characters
    snprintf(boardName, sizeof boardName, "%s", old.c_str());
    play(keys({SDL_SCANCODE_UNKNOWN}) + fileMenuTyped("xyz") + keys({SDL_SCANCODE_RETURN}));
    editor_saveAsCommand();
    EXPECT_EQ(std::string(boardName), old);
    EXPECT_TRUE(said("Map name too long"));
    EXPECT_STREQ(statusLineText, "Map name too long: nothing saved.");
}

// The longest path that fits the board name (255 characters and the NUL) is saved; one character more
// is refused, not cut short into another file's name.
TEST_F(FileMenuTest, ASaveAsPathOfExactlyTheNameRoomIsSavedAndOneMoreIsRefused) {
    for (const size_t total : {size_t(255), size_t(256)}) {
        SCOPED_TRACE(total);
        twoRooms();
        // tempDir/<padding>/tower.map, `total` characters long; the folder exists in both cases.
        const size_t fixed = tempDir().size() + 1 + 1 + strlen("tower.map");
        ASSERT_LT(fixed, total);
        const std::string folder = tempDir() + "/" + std::string(total - fixed, total == 255 ? 'f' : 'g');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string board = folder + "/tower.map";
        ASSERT_EQ(board.size(), total);
        snprintf(boardName, sizeof boardName, "%s", (folder + "/tower").c_str()); // no extension to drop
        statusLineText[0] = 0;
        play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_RETURN}));
        editor_saveAsCommand();
        if (total == 255) {
            EXPECT_EQ(std::string(boardName), board);
            EXPECT_TRUE(exists(board));
        } else {
            EXPECT_EQ(std::string(boardName), folder + "/tower");
            EXPECT_STREQ(statusLineText, "Map name too long: nothing saved.");
            EXPECT_FALSE(exists(board.substr(0, 255)));
        }
    }
}

// Save on a corrupt map (level 4 and up) asks first; a map with lesser faults is saved without a question.
TEST_F(FileMenuTest, SaveAsksBeforeWritingACorruptMap) {
    struct Case {
        const char* name;
        bool corrupt;     // level 4 (a wall naming its own sector) rather than 3 (a sector of two walls)
        SDL_Scancode key; // the answer, or UNKNOWN for none
        bool written;
    };
    const Case cases[] = {
        {"level 4, no", true, SDL_SCANCODE_N, false},
        {"level 4, yes", true, SDL_SCANCODE_Y, true},
        {"level 3", false, SDL_SCANCODE_UNKNOWN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        twoRooms();
        const std::string board = tempDir() + "/corrupt-" + std::to_string(&c - cases) + ".map";
        snprintf(boardName, sizeof boardName, "%s", board.c_str());
        if (c.corrupt)
            walls[sectors[0].wallptr].nextsector = 0;
        else
            testmap_addSector({{{8192, 8192}, {8448, 8192}}});
        ASSERT_EQ(editor_checkCorruption(4, 0), c.corrupt ? 4 : 3);
        play(keys({c.key}));
        editor_saveCommand();
        EXPECT_EQ(exists(board), c.written);
        feed.stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// Before the corrupt-map question the map area is greyed: a pixel of the mark colour (white less 25,
// taken modulo 256) turns black, any other drawn pixel takes the mark colour; black pixels and the rows
// of the status area stay. The frame is looked at when it is first shown.
TEST_F(FileMenuTest, SavingACorruptMapGreysTheMapAreaFirst) {
    twoRooms();
    snprintf(boardName, sizeof boardName, "%s/grey.map", tempDir().c_str());
    walls[sectors[0].wallptr].nextsector = 0;
    ASSERT_EQ(editor_checkCorruption(4, 0), 4);
    whiteColorIndex = 10;
    const uint8_t mark = 241; // 10 - 25 modulo 256
    const int last = ydim - 27, status = ydim - 26, right = xdim - 1;
    sdlayer_lockFrame();
    ASSERT_NE(frameBuffer, nullptr);
    memset(frameBuffer, 0, size_t(frameBytesPerLine) * ydim);
    auto at = [](int x, int y) -> uint8_t& { return frameBuffer[int64_t(y) * frameBytesPerLine + x]; };
    at(0, 0) = mark;
    at(2, 0) = 7;
    at(3, 0) = 255;
    at(right, 0) = 7;
    at(0, last) = 7;
    at(right, last) = mark;
    at(0, status) = 7;
    at(1, status) = mark;
    sdlayer_unlockFrame();
    static std::vector<uint8_t> shown;
    shown.clear();
    filemenu_services.present = [](int) {
        if (!shown.empty()) return;
        sdlayer_lockFrame();
        shown.assign(frameBuffer, frameBuffer + size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
    };
    play(keys({SDL_SCANCODE_N}));
    editor_saveCommand();
    EXPECT_FALSE(exists(boardName));
    ASSERT_EQ(shown.size(), size_t(frameBytesPerLine) * ydim);
    auto was = [](int x, int y) { return shown[size_t(y) * frameBytesPerLine + x]; };
    EXPECT_EQ(was(0, 0), 0);
    EXPECT_EQ(was(1, 0), 0);
    EXPECT_EQ(was(2, 0), mark);
    EXPECT_EQ(was(3, 0), mark);
    EXPECT_EQ(was(right, 0), mark);
    EXPECT_EQ(was(0, last), mark);
    EXPECT_EQ(was(right, last), 0);
    EXPECT_EQ(was(0, status), 7);
    EXPECT_EQ(was(1, status), mark);
}

// Save as on a corrupt map says so in its prompt.
TEST_F(FileMenuTest, SaveAsOnACorruptMapMarksItsPrompt) {
    for (const bool corrupt : {true, false}) {
        SCOPED_TRACE(corrupt);
        twoRooms();
        if (corrupt) walls[sectors[0].wallptr].nextsector = 0;
        snprintf(boardName, sizeof boardName, "%s/tower.map", tempDir().c_str());
        timer_tickCount = 0x20; // the cursor shows
        static std::vector<std::string> shown;
        shown.clear();
        filemenu_services.present = [](int) { shown.push_back(statusLineText); };
        play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE}));
        editor_saveAsCommand();
        feed.stop();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), corrupt ? "(map corrupt) Save as: ^011tower_" : "Save as: ^011tower_");
        timer_tickCount = 0;
        shown.clear();
        play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE}));
        editor_saveAsCommand();
        feed.stop();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), corrupt ? "(map corrupt) Save as: ^011tower" : "Save as: ^011tower");
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// The menu names the board on the bottom line: only the file name in the game's file system, the whole
// path in the local one. Drawn again over it, the expected text changes no pixel.
TEST_F(FileMenuTest, TheMenuNamesTheBoardAsTheSearchModeShowsIt) {
    twoRooms();
    editorColorIndex[15] = 200;
    const std::string board = tempDir() + "/maps/tower.map";
    snprintf(boardName, sizeof boardName, "%s", board.c_str());
    auto frame = [] {
        sdlayer_lockFrame();
        std::vector<uint8_t> pixels(frameBuffer, frameBuffer + size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
        return pixels;
    };
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        pathsearchmode = mode;
        sdlayer_lockFrame();
        memset(frameBuffer, 0, size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
        play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE}));
        editor_fileMenu();
        feed.stop();
        const std::vector<uint8_t> drawn = frame();
        printext16(128, ydim - 38, editorColorIndex[15], -1, mode == 0 ? "tower.map" : board.c_str(), 0);
        EXPECT_TRUE(frame() == drawn);
    }
}

// --- New, undo, test map ----------------------------------------------------------------------------

TEST_F(FileMenuTest, NewBoardCarriesTwoHighlightedSectors) {
    ASSERT_GE(testmap_load(genmap_grid(4, 1024), tempDir()), 0);
    ASSERT_EQ(numsectors, 4);
    highlightSetBit(selSectors, 1, true);
    highlightSetBit(selSectors, 2, true);
    updatehighlightsector();
    ASSERT_EQ(selSectorCount, 2);
    undoRevision = 7;
    snprintf(boardName, sizeof boardName, "old.map");
    play(keys({SDL_SCANCODE_Y}));
    editor_newBoard();
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(selSectorCount, 2);
    EXPECT_STREQ(boardName, "newboard.map");
    EXPECT_STREQ(lastLoadedMapName, "newboard.map");
    EXPECT_EQ(undoRevision, 1);
    EXPECT_EQ(newnumwalls, -1);
}

// A new board forgets the old one's marks, links and editing state, names itself in the title and tells
// the game and the 2D loop, in that order of hooks.
TEST_F(FileMenuTest, NewBoardStartsFromAClearState) {
    twoRooms();
    for (const int i : {0, MAXSECTORS - 1, MAXSECTORS}) // the last: the spare slot past the map's
        sectorSet(i, &sector::extra, 5);
    for (const int i : {0, MAXWALLS - 1})
        wallSet(i, &wall::extra, 5);
    for (const int i : {0, MAXSPRITES - 1})
        spriteSet(i, &sprite::extra, 5);
    selWallSpriteCount = 2;
    highlightSetBit(selWalls, 1, true);
    highlightSetBit(selSprites, MAXSPRITES - 1, true);
    newnumwalls = 4;
    loop2dCall.joinPendingSector = 1;
    circleWall = 3;
    editor_tagLabelSet("DOOR", 5); // a label of the map left behind
    static std::vector<std::string> calls;
    calls.clear();
    gameHooks.afterMapLoad = [] { calls.push_back("after load"); };
    gameCalls.runScriptEvent = [](int event, int, int32_t) {
        calls.push_back("event " + std::to_string(event));
        return int32_t(0);
    };
    editorUpcalls.resetLoop2DState = [](int32_t z) { calls.push_back("loop " + std::to_string(z)); };
    play(keys({SDL_SCANCODE_Y}));
    editor_newBoard();
    gameHooks.afterMapLoad = nullptr;
    gameCalls.runScriptEvent = nullptr;
    editorUpcalls.resetLoop2DState = nullptr;
    EXPECT_EQ(numsectors, 0);
    EXPECT_EQ(sectors[0].extra, -1);
    EXPECT_EQ(sectors[MAXSECTORS - 1].extra, -1);
    EXPECT_EQ(sectors[MAXSECTORS].extra, 5);
    EXPECT_EQ(walls[0].extra, -1);
    EXPECT_EQ(walls[MAXWALLS - 1].extra, -1);
    EXPECT_EQ(sprites[0].extra, -1);
    EXPECT_EQ(sprites[MAXSPRITES - 1].extra, -1);
    EXPECT_EQ(selWallSpriteCount, -1);
    EXPECT_FALSE(highlightBit(selWalls, 1));
    EXPECT_FALSE(highlightBit(selSprites, MAXSPRITES - 1));
    EXPECT_EQ(newnumwalls, -1);
    EXPECT_EQ(loop2dCall.joinPendingSector, -1);
    EXPECT_EQ(circleWall, -1);
    EXPECT_EQ(editor_tagLabelOf(5), nullptr);
    EXPECT_EQ(editor_tagOfLabel("DOOR"), -1);
    EXPECT_EQ(tagLabelCount, 0);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlayer_window), "Ostravel - newboard.map");
    const std::vector<std::string> expected = {"after load",
                                               "event " + std::to_string(SCRIPT_EVENT_AFTER_LOAD),
                                               "loop " + std::to_string(INT32_MIN)};
    EXPECT_EQ(calls, expected);
}

TEST_F(FileMenuTest, NewBoardAnsweredNoKeepsTheMap) {
    twoRooms();
    play(keys({SDL_SCANCODE_N}));
    editor_newBoard();
    EXPECT_EQ(numsectors, 2);
}

TEST_F(FileMenuTest, UndoAndRedoMessages) {
    struct Case {
        int redo;
        int16_t drawing; // newnumwalls
        int16_t join;
        int32_t circle;
        int16_t buttons; // this pass's mouse buttons
        const char* message;
    };
    // The history is always empty here: every step finds nothing, unless the editing refuses it first.
    constexpr Case cases[] = {
        {0, -1, -1, -1, 0, "Nothing to undo!"},
        {1, -1, -1, -1, 0, "Nothing to redo!"},
        {0, 3, -1, -1, 0, "Can't undo or redo while editing!"},
        {0, 0, -1, -1, 0, "Can't undo or redo while editing!"},
        {1, -1, 0, -1, 0, "Can't undo or redo while editing!"},
        {0, -1, -1, 2, 0, "Can't undo or redo while editing!"},
        {1, -1, -1, 0, 0, "Can't undo or redo while editing!"},
        {0, -1, -1, -1, INPUT_MOUSE_LEFT, "Can't undo or redo while editing!"},
        {0, -1, -1, -1, INPUT_MOUSE_RIGHT, "Nothing to undo!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.redo << " " << c.drawing << " " << c.join << " " << c.circle << " " << c.buttons);
        twoRooms();
        newnumwalls = c.drawing;
        loop2dCall.joinPendingSector = c.join;
        circleWall = c.circle;
        passMouseButtons = c.buttons;
        statusLineText[0] = 0;
        LogCapture own;
        editor_undoRedoCommand(c.redo);
        EXPECT_EQ(own.lines().size(), 1u);
        EXPECT_TRUE(own.contains(c.message)) << c.message;
        newnumwalls = -1;
        loop2dCall.joinPendingSector = -1;
        circleWall = -1;
        passMouseButtons = 0;
    }
    EXPECT_EQ(undoRevision, 1);
}

// A stand-in game: records its arguments and folder, then ends.
void writeStandIn(const std::string& path) {
    writeFile(path,
              "#!/bin/sh\n"
              "printf '%s\\n' \"$0\" \"$@\" > \"$PWD/game-argv.txt.tmp\"\n"
              "pwd >> \"$PWD/game-argv.txt.tmp\"\n"
              "mv \"$PWD/game-argv.txt.tmp\" \"$PWD/game-argv.txt\"\n",
              0755);
}

// The stand-in game is another process: this waits on what it leaves behind, polling every 10 ms, for
// 5000 polls (50 s or more, near the test's time-out), so a loaded machine only makes it wait longer.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// 'Z' for a zombie, 0 when the process is gone. The process may be reaped between the open and the read,
// which then fails (ESRCH); read with stdio, so that a failed read gives an empty text, not an exception.
char processState(pid_t pid) {
    std::string text;
    if (FILE* in = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char buffer[1024];
        const size_t got = fread(buffer, 1, sizeof buffer, in);
        text.assign(buffer, got);
        fclose(in);
    }
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST_F(FileMenuTest, TestMapStartsTheStandInWithExactArguments) {
    const std::string start = tempDir() + "/start";
    const std::string profile = tempDir() + "/profile";
    mkdir(start.c_str(), 0755);
    mkdir(profile.c_str(), 0755);
    ASSERT_EQ(chdir(profile.c_str()), 0);
    snprintf(startupDirectory, sizeof startupDirectory, "%s", start.c_str());
    writeStandIn(start + "/nimbrae");
    snprintf(gameExecutable, sizeof gameExecutable, "kestrun-missing");
    twoRooms();
    // The camera off the axes and off the start, looking along no axis, with a sector left over from
    // elsewhere: the map given starts where the camera is, in the sector found for it.
    editorPos = {-1100, 333, -4321};
    editorAngle = 1234;
    editorSector = 1;
    mapChanged = 1;
    // A symbolic link under the play-test copy's name leading out of the folder: the copy takes its place,
    // and the file it leads to stays as it was.
    const std::string outside = tempDir() + "/outside.txt";
    writeFile(outside, "the user's own file\n");
    ASSERT_EQ(symlink(outside.c_str(), (profile + "/autosave_playtest.map").c_str()), 0);
    ASSERT_EQ(editor_testMap(), 0);
    EXPECT_EQ(readFile(outside), "the user's own file\n");
    struct stat copy;
    ASSERT_EQ(lstat((profile + "/autosave_playtest.map").c_str(), &copy), 0);
    EXPECT_TRUE(S_ISREG(copy.st_mode));
    EXPECT_EQ(editorSector, 0);
    EXPECT_EQ(lastGameLaunch.error, 0);
    ASSERT_GT(lastGameLaunch.pid, 0);
    ASSERT_TRUE(waitFor([&] { return exists(start + "/game-argv.txt"); }));
    const std::string expected =
        "./nimbrae\n-map\n" + profile + "/autosave_playtest.map\n-noinstancechecking\n" + start + "\n";
    EXPECT_EQ(readFile(start + "/game-argv.txt"), expected);
    EXPECT_EQ(mapChanged, 1);
    EXPECT_STREQ(gameExecutable, "./nimbrae"); // the setting takes the fallback that was started
    EXPECT_TRUE(said("Board saved to autosave_playtest.map. Starting the game..."));
    // The finished game is reaped: no zombie stays.
    EXPECT_TRUE(waitFor(
        [&] { return processState(lastGameLaunch.pid) != 'Z' && processState(lastGameLaunch.pid) == 0; }));
    // The map given loads as the board.
    const int sectors = numsectors, wallCount = numwalls;
    int32_t pos[3];
    int16_t angle, sect;
    ASSERT_EQ(engineReadMap((profile + "/autosave_playtest.map").c_str(), 0, pos, &angle, &sect), 0);
    EXPECT_EQ(numsectors, sectors);
    EXPECT_EQ(numwalls, wallCount);
    EXPECT_EQ(pos[0], -1100);
    EXPECT_EQ(pos[1], 333);
    EXPECT_EQ(pos[2], -4321);
    EXPECT_EQ(angle, 1234);
    EXPECT_EQ(sect, 0);
    // The file's own start sector (the reader finds one for the position itself): the int16 after the
    // version, the three coordinates and the angle.
    const std::string file = readFile(profile + "/autosave_playtest.map");
    ASSERT_GE(file.size(), 22u);
    EXPECT_EQ(int16_t(uint8_t(file[18]) | uint8_t(file[19]) << 8), 0);
}

// The game program: an absolute setting is used as it stands, a relative one is looked for in the folder
// the editor was started in.
TEST_F(FileMenuTest, GameProgramAbsoluteAndRelative) {
    const std::string start = tempDir() + "/start";
    mkdir(start.c_str(), 0755);
    snprintf(startupDirectory, sizeof startupDirectory, "%s", start.c_str());
    const std::string absolute = tempDir() + "/elsewhere.sh";
    writeFile(absolute, "#!/bin/sh\n", 0755);
    writeFile(start + "/game.sh", "#!/bin/sh\n", 0755);
    char out[512];
    snprintf(gameExecutable, sizeof gameExecutable, "%s", absolute.c_str());
    editor_gameProgram(out, sizeof out);
    EXPECT_EQ(std::string(out), absolute);
    snprintf(gameExecutable, sizeof gameExecutable, "game.sh");
    editor_gameProgram(out, sizeof out);
    EXPECT_STREQ(out, "game.sh");
}

// With no start-up folder the game runs in the editor's own folder.
TEST_F(FileMenuTest, AGameStartedWithoutAFolderRunsInTheCurrentOne) {
    const std::string game = tempDir() + "/standin.sh";
    writeStandIn(game);
    pid_t pid = 0;
    ASSERT_EQ(editor_spawnGame(game.c_str(), "x.map", "", &pid), 0);
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return exists(tempDir() + "/game-argv.txt"); }));
    EXPECT_EQ(readFile(tempDir() + "/game-argv.txt"),
              game + "\n-map\nx.map\n-noinstancechecking\n" + tempDir() + "\n");
}

TEST_F(FileMenuTest, TestMapReportsWhyTheGameDidNotStart) {
    struct Case {
        const char* executable;
        bool createIt;
        int error;
    };
    const Case cases[] = {
        {"x\" ; touch pwned ; \"", false, ENOENT}, // unreadable: the stand-in, which is not there either
        {"kestrun.sh", true, EACCES},              // there but not executable
    };
    const std::string start = tempDir() + "/start";
    mkdir(start.c_str(), 0755);
    snprintf(startupDirectory, sizeof startupDirectory, "%s", start.c_str());
    for (const Case& c : cases) {
        const std::string absolute = tempDir() + "/elsewhere.sh";
        const std::string file = c.executable[0] ? start + "/" + c.executable : absolute;
        if (c.createIt) writeFile(file, "#!/bin/sh\ntouch pwned\n", 0644);
        snprintf(gameExecutable, sizeof gameExecutable, "%s",
                 c.executable[0] ? c.executable : absolute.c_str());
        twoRooms();
        LogCapture own;
        EXPECT_EQ(editor_testMap(), -1);
        EXPECT_EQ(lastGameLaunch.error, c.error) << c.executable;
        EXPECT_TRUE(own.contains("Error launching the game!"));
        EXPECT_STREQ(statusLineText, "Error launching the game!"); // not only on the console
        EXPECT_TRUE(own.contains(strerror(c.error)));
        EXPECT_FALSE(exists(start + "/pwned"));
        EXPECT_FALSE(exists(tempDir() + "/pwned"));
    }
}

TEST_F(FileMenuTest, TestMapNeedsTheCameraInASectorAndAWrittenMap) {
    twoRooms();
    editorPos = {90000, 90000, 0};
    editorSector = -1;
    EXPECT_EQ(editor_testMap(), -1);
    EXPECT_TRUE(said("Position must be in valid player space to test map!"));
    EXPECT_EQ(lastGameLaunch.pid, 0);

    // The map cannot be written (a folder holds its name): nothing is started.
    const std::string start = tempDir() + "/start";
    mkdir(start.c_str(), 0755);
    writeStandIn(start + "/nimbrae");
    snprintf(startupDirectory, sizeof startupDirectory, "%s", start.c_str());
    mkdir((tempDir() + "/autosave_playtest.map").c_str(), 0755);
    twoRooms();
    EXPECT_EQ(editor_testMap(), -1);
    EXPECT_EQ(lastGameLaunch.pid, 0);
    EXPECT_TRUE(said("the game was not started"));
    EXPECT_STREQ(statusLineText, "Saving autosave_playtest.map failed: the game was not started.");
    // The failure is the only word the user gets: it keeps the line past a message's time, until a key.
    timer_tickCount += 10 * 360;
    EXPECT_TRUE(editor_statusLineHoldsMessage());
}

TEST_F(FileMenuTest, TestMapWritesDetachedSectorsWhole) {
    twoRooms();
    const std::string start = tempDir() + "/start";
    mkdir(start.c_str(), 0755);
    writeStandIn(start + "/nimbrae");
    snprintf(startupDirectory, sizeof startupDirectory, "%s", start.c_str());
    highlightSetBit(selSectors, 0, true);
    updatehighlightsector();
    const int16_t link = walls[1].nextwall;
    ASSERT_GE(link, 0);
    editor_detachHighlightedSectors(0);
    ASSERT_NE(detachedNextWalls, nullptr);
    ASSERT_EQ(editor_testMap(), 0);
    // Detached again for the 2D mode: the table is kept and the links are cut once more.
    EXPECT_NE(detachedNextWalls, nullptr);
    EXPECT_EQ(walls[1].nextwall, -1);
    EXPECT_EQ(walls[link].nextwall, -1);
    ASSERT_TRUE(waitFor([&] { return exists(start + "/game-argv.txt"); }));
    int32_t pos[3];
    int16_t angle, sect;
    ASSERT_EQ(engineReadMap((tempDir() + "/autosave_playtest.map").c_str(), 0, pos, &angle, &sect), 0);
    EXPECT_EQ(walls[1].nextwall, link);
}

// --- Quit -------------------------------------------------------------------------------------------

// Esc or the letter C at "Save changes?" cancels the quit; the key that cancelled is taken.
TEST_F(FileMenuTest, EscOrCAtSaveChangesCancelsTheQuit) {
    twoRooms();
    bool ended = false;
    static bool* endedFlag;
    endedFlag = &ended;
    filemenu_services.exitProgram = [] [[noreturn]] () {
        *endedFlag = true;
        throw 1;
    };
    for (const SDL_Scancode key : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_C}) {
        SCOPED_TRACE(int(key));
        mapChanged = 1;
        memset(input_keyState, 0, sizeof input_keyState);
        play(keys({SDL_SCANCODE_Y, key}));
        EXPECT_NO_THROW(editor_quitCommand());
        EXPECT_FALSE(ended);
        EXPECT_STREQ(statusLineText, "Operation cancelled");
        EXPECT_EQ(editor_keyState(EKEY_ESC), 0);
        EXPECT_EQ(editor_keyState(EKEY_C), 0);
        EXPECT_EQ(mapChanged, 1);
    }
}

TEST_F(FileMenuTest, AFailedSaveAtQuitStays) {
    twoRooms();
    mapChanged = 1;
    snprintf(boardName, sizeof boardName, "%s/gone/x.map", tempDir().c_str());
    static bool ended;
    ended = false;
    filemenu_services.exitProgram = [] [[noreturn]] () {
        ended = true;
        throw 1;
    };
    play(keys({SDL_SCANCODE_Y, SDL_SCANCODE_Y}));
    EXPECT_NO_THROW(editor_quitCommand());
    EXPECT_FALSE(ended);
    EXPECT_TRUE(said("SAVING BOARD FAILED: No such file or directory."));
    EXPECT_STREQ(statusLineText, "SAVING BOARD FAILED: No such file or directory.");
}

// With a corrupt map the save question takes a window close as yes: the board is written before the
// program ends.
TEST_F(FileMenuTest, AWindowCloseAtTheCorruptMapQuestionSaves) {
    twoRooms();
    mapChanged = 1;
    snprintf(boardName, sizeof boardName, "%s/corrupt.map", tempDir().c_str());
    walls[sectors[0].wallptr].nextsector = 0; // its own sector: corrupt at level 4
    ASSERT_EQ(editor_checkCorruption(4, 0), 4);
    static bool ended;
    ended = false;
    filemenu_services.exitProgram = [] [[noreturn]] () {
        ended = true;
        throw 1;
    };
    std::vector<FeedStep> steps = feedSteps({{SDL_SCANCODE_Y}});
    FeedStep close;
    close.events.push_back(feedQuit());
    // The question on the status line while the window closes names the corruption.
    static std::string question;
    question.clear();
    close.action = [] { question = statusLineText; };
    steps.push_back(close);
    feed.play(steps);
    EXPECT_ANY_THROW(editor_quitCommand());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(exists(boardName));
    EXPECT_EQ(question, "Map corrupt. Save changes?");
}

std::string boardBefore;

// The child of the death test runs the test's set-up again (a folder of its own): it checks the board
// file itself on the way out, after the editor's own exit sequence, and reports through its status.
TEST_F(FileMenuTest, QuitThroughTheMenuEndsWithStatusZeroAndSavesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsetenv("DISPLAY");
    EXPECT_EXIT(
        {
            const std::string board = tempDir() + "/board.map";
            writeMap(board, genmap_twoRooms());
            boardBefore = readFile(board);
            twoRooms();
            snprintf(boardName, sizeof boardName, "%s", board.c_str());
            mapChanged = 1;
            sectors[0].floorz += 1024; // a change that a save would write
            play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_Q, SDL_SCANCODE_Y, SDL_SCANCODE_N}));
            filemenu_services.exitProgram = [] [[noreturn]] () {
                editor_exitSequence();
                _exit(readFile(boardName) == boardBefore && !boardBefore.empty() ? 0 : 3);
            };
            editor_fileMenu();
            _exit(5); // the menu came back
        },
        ::testing::ExitedWithCode(0), "");
}

// --- The browser ------------------------------------------------------------------------------------

class BrowserTest : public FileMenuTest {
protected:
    void press(int key) { editor_keyState(key) = 1; }
    int32_t input(int c) {
        bool moved = false;
        return editor_browserInput(c, &moved);
    }
    std::string currentFile() const { return mapBrowser.file ? mapBrowser.file->name : ""; }
    std::string currentFolder() const { return mapBrowser.folder ? mapBrowser.folder->name : ""; }
    // A new folder `name` under the test's folder holding `count` empty sub-folders d00, d01, ...; the
    // editor's colours made distinct and none of them 0, so the drawing tests can tell them apart.
    std::string folderOfFolders(const char* name, int count) {
        const std::string folder = tempDir() + "/" + name + "/";
        mkdir(folder.c_str(), 0755);
        for (int i = 0; i < count; i++) {
            char sub[32];
            snprintf(sub, sizeof sub, "d%02d", i);
            mkdir((folder + sub).c_str(), 0755);
        }
        for (int k = 0; k < 256; k++)
            editorColorIndex[k] = uint8_t(64 + k % 128);
        return folder;
    }
};

TEST_F(BrowserTest, PageDownMovesSixteenOfTwoHundredAtHeight600) {
    const std::string folder = tempDir() + "/many/";
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 200; i++) {
        char name[32];
        snprintf(name, sizeof name, "m%03d.map", i);
        writeFile(folder + name, "");
    }
    ydim = 600;
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    EXPECT_EQ(mapBrowser.list.numFiles, 200);
    EXPECT_EQ(mapBrowser.column, 1);
    EXPECT_EQ(currentFile(), "m000.map");
    press(0xD1);
    input(0);
    EXPECT_EQ(currentFile(), "m016.map");
    press(0xC9);
    input(0);
    EXPECT_EQ(currentFile(), "m000.map");
    press(0xCF); // End
    input(0);
    EXPECT_EQ(currentFile(), "m199.map");
    press(0xD1); // stops at the end
    input(0);
    EXPECT_EQ(currentFile(), "m199.map");
}

TEST_F(BrowserTest, TheListIsDrawnAroundTheCurrentFile) {
    const std::string folder = tempDir() + "/drawn/";
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 80; i++) {
        char name[32];
        snprintf(name, sizeof name, "f%02d.map", i);
        writeFile(folder + name, "");
    }
    for (int k = 0; k < 256; k++)
        editorColorIndex[k] = uint8_t(64 + k % 128); // distinct and none of them 0
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    for (int i = 0; i < 30; i++)
        mapBrowser.file = mapBrowser.file->next;
    ASSERT_EQ(currentFile(), "f30.map");
    ASSERT_EQ(mapBrowser.column, 1);
    pathsearchmode = 0;
    browserGrpOnly = 1;
    editor_browserDraw();
    pathsearchmode = 1;
    browserGrpOnly = 0;
    auto frame = [] {
        sdlayer_lockFrame();
        std::vector<uint8_t> pixels(frameBuffer, frameBuffer + size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
        return pixels;
    };
    const std::vector<uint8_t> drawn = frame();
    // At 480 rows: 46 rows of files, the current one 23 rows down (f07 first), with its arrow.
    const int row = 16 + 9 * 23;
    printext16(240, row, editorColorIndex[15], editorColorIndex[0], "->", 0);
    printext16(BROWSER_FILE_X, row, editorColorIndex[15], editorColorIndex[0], "f30.map", 0);
    printext16(BROWSER_FILE_X, 16, editorColorIndex[7], editorColorIndex[0], "f07.map", 0);
    printext16(BROWSER_FILE_X, 16 + 9 * 45, editorColorIndex[7], editorColorIndex[0], "f52.map", 0);
    const char* header = "Game filesystem GRP-only mode.  Ctrl-F: local filesystem, Ctrl-G: all files";
    printext16(xdim / 2 - 4 * int(strlen(header)), 4, editorColorIndex[12], editorColorIndex[0], header, 0);
    EXPECT_TRUE(frame() == drawn) << "drawn again, nothing changes";
    // No 47th row.
    sdlayer_lockFrame();
    int below = 0;
    for (int y = 16 + 9 * 46; y < 16 + 9 * 47; y++)
        for (int x = BROWSER_FILE_X; x < BROWSER_FILE_X + 64; x++)
            below += frameBuffer[size_t(y) * frameBytesPerLine + x] != 0;
    sdlayer_unlockFrame();
    EXPECT_EQ(below, 0);
}

// The folder column likewise: it starts 23 rows before the current folder, which is drawn in the
// brighter colour of its kind with the arrow of the active column; Esc leaves, a key the browser does not
// know does nothing.
TEST_F(BrowserTest, TheFolderListIsDrawnAroundTheCurrentFolder) {
    const std::string folder = folderOfFolders("folders", 80);
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    ASSERT_EQ(mapBrowser.column, 0); // no files
    input('d');
    for (int i = 0; i < 30; i++)
        mapBrowser.folder = mapBrowser.folder->next;
    ASSERT_EQ(currentFolder(), "d30");
    const FileListEntry* top = mapBrowser.folder;
    for (int i = 0; i < 23; i++)
        top = top->prev;
    ASSERT_EQ(top->kind, 2);
    editor_browserDraw();
    auto frame = [] {
        sdlayer_lockFrame();
        std::vector<uint8_t> pixels(frameBuffer, frameBuffer + size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
        return pixels;
    };
    const std::vector<uint8_t> drawn = frame();
    const int row = 16 + 9 * 23;
    printext16(8, row, editorColorIndex[10], editorColorIndex[0], "->", 0);
    printext16(BROWSER_FOLDER_X, row, editorColorIndex[10], editorColorIndex[0], "d30", 0);
    printext16(BROWSER_FOLDER_X, 16, editorColorIndex[2], editorColorIndex[0], top->name, 0);
    printext16(BROWSER_FOLDER_X, 16 + 9 * 22, editorColorIndex[2], editorColorIndex[0], "d29", 0);
    EXPECT_TRUE(frame() == drawn) << "drawn again, nothing changes";

    EXPECT_EQ(input('?'), BROWSER_GO_ON);
    EXPECT_EQ(input(27), BROWSER_LEAVE);
}

TEST_F(BrowserTest, FolderNamesAreCutFileNamesNot) {
    struct Case {
        size_t length;
        std::string shown;
    };
    const Case cases[] = {
        {24, std::string(24, 'f')},
        {25, std::string(21, 'f') + "..."},
        {30, std::string(21, 'f') + "..."},
    };
    for (const Case& c : cases) {
        char out[64];
        editor_browserFolderText(std::string(c.length, 'f').c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.shown) << c.length;
    }
}

TEST_F(BrowserTest, TypedLetterJumpsWithCaseCounting) {
    const std::string folder = tempDir() + "/f/";
    mkdir(folder.c_str(), 0755);
    for (const char* name : {"Alpha.map", "Mall.map", "moat.map", "mz.map", "zed.map"})
        writeFile(folder + name, "");
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    input('m');
    EXPECT_EQ(currentFile(), "moat.map");
    input('M');
    EXPECT_EQ(currentFile(), "Mall.map");
    input('q'); // none: stays
    EXPECT_EQ(currentFile(), "Mall.map");
    press(0xD0); // Down
    input(0);
    EXPECT_EQ(currentFile(), "moat.map");
}

TEST_F(BrowserTest, CtrlGAndCtrlFSwitchTheFileSystems) {
    pathsearchmode = 1;
    browserGrpOnly = 0;
    snprintf(browserFolder, sizeof browserFolder, "%s/", tempDir().c_str());
    ASSERT_EQ(editor_browserList(browserFolder), 0);
    const std::string before = selectedMapPath;
    input(7); // Ctrl-G in local mode: nothing
    EXPECT_EQ(browserGrpOnly, 0);
    EXPECT_EQ(std::string(selectedMapPath), before);

    pathsearchmode = 0;
    snprintf(browserFolder, sizeof browserFolder, "/");
    ASSERT_EQ(editor_browserList(browserFolder), 0);
    input(7);
    EXPECT_EQ(browserGrpOnly, 1);
    input(6); // to the local disk
    EXPECT_EQ(pathsearchmode, 1);
    EXPECT_EQ(std::string(selectedMapPath), tempDir() + "/");
    input(6); // back to the game file system's root
    EXPECT_EQ(pathsearchmode, 0);
    EXPECT_STREQ(selectedMapPath, "/");
    EXPECT_STREQ(browserFolder, "/");
}

// In the game file system the browser lists the maps of the search folders and of the group files;
// with the group-only switch (Ctrl-G) only what the group files hold. The group file here is written
// from its format, apart from the engine's reader.
TEST_F(BrowserTest, TheGroupOnlyListingHoldsOnlyTheMapsInGroupFiles) {
    writeFile(tempDir() + "/loose.map", "x");
    const std::vector<uint8_t> group =
        gengroup_writeGrp({gengroup_textEntry("INGRP.MAP", "m"), gengroup_textEntry("NOTES.TXT", "t")});
    writeFile(tempDir() + "/maps.grp", std::string(group.begin(), group.end()));
    ASSERT_GE(vfs_addGroupFile("maps.grp"), 0);
    auto files = [] {
        std::vector<std::string> names;
        for (FileListEntry* e = mapBrowser.list.files; e; e = e->next)
            names.push_back(e->name);
        std::sort(names.begin(), names.end());
        return names;
    };
    pathsearchmode = 0;
    snprintf(browserFolder, sizeof browserFolder, "/");
    struct Case {
        int32_t grpOnly;
        std::vector<std::string> expected;
    } cases[] = {{1, {"INGRP.MAP"}}, {0, {"INGRP.MAP", "loose.map"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grpOnly);
        browserGrpOnly = c.grpOnly;
        ASSERT_EQ(editor_browserList(browserFolder), 0);
        EXPECT_EQ(files(), c.expected);
        EXPECT_EQ(mapBrowser.list.numFiles, int32_t(c.expected.size()));
    }
    // Ctrl-G switches to the other listing of the same folder.
    input(7);
    EXPECT_EQ(browserGrpOnly, 1);
    EXPECT_EQ(files(), std::vector<std::string>{"INGRP.MAP"});
    // On the local disk the switch does not count: the folder's own files.
    pathsearchmode = 1;
    snprintf(browserFolder, sizeof browserFolder, "%s/", tempDir().c_str());
    ASSERT_EQ(editor_browserList(browserFolder), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"loose.map"});
    vfs_closeGroupFiles();
}

TEST_F(BrowserTest, EnteringFoldersAndBackspace) {
    const std::string folder = tempDir() + "/top/";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "sub").c_str(), 0755);
    writeFile(folder + "sub/inner.map", "");
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    EXPECT_EQ(mapBrowser.column, 0); // no files here
    // The first folder may be "../"; walk to "sub".
    input('s');
    ASSERT_EQ(currentFolder(), "sub");
    input(13);
    EXPECT_EQ(std::string(selectedMapPath), folder + "sub/");
    EXPECT_EQ(std::string(browserFolder), folder + "sub/");
    EXPECT_EQ(currentFile(), "inner.map");
    press(EKEY_BACKSPACE);
    input(0);
    EXPECT_EQ(std::string(selectedMapPath), folder);
}

TEST_F(BrowserTest, APathTooLongChangesNothing) {
    // Folders of 256 and 300 characters do not fit (255 and the NUL do), in either file system: the
    // first is not listed cut short to 255 characters (in the local one, cut to its parent "/").
    for (const size_t length : {size_t(256), size_t(300)})
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << length << " characters, search mode " << mode);
            pathsearchmode = mode;
            const std::string tooLong = "/" + std::string(length - 1, 'p');
            snprintf(selectedMapPath, sizeof selectedMapPath, "keep/");
            snprintf(browserFolder, sizeof browserFolder, "keep/");
            LogCapture own;
            EXPECT_EQ(editor_browserList(tooLong.c_str()), -1);
            EXPECT_STREQ(selectedMapPath, "keep/");
            EXPECT_TRUE(own.contains("Folder path too long"));
        }
    pathsearchmode = 1;

    // A folder inside one whose path already fills most of the buffer.
    std::string deep = tempDir() + "/" + std::string(120, 'a');
    mkdir(deep.c_str(), 0755);
    deep += "/" + std::string(140, 'b');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    twoRooms();
    const int sectors = numsectors;
    const std::string parent = tempDir() + "/" + std::string(120, 'a') + "/";
    ASSERT_EQ(editor_browserList(parent.c_str()), 0);
    input('b');
    ASSERT_EQ(currentFolder(), std::string(140, 'b'));
    const std::string pathBefore = selectedMapPath;
    snprintf(browserFolder, sizeof browserFolder, "%s", parent.c_str());
    input(13);
    EXPECT_EQ(std::string(selectedMapPath), pathBefore);
    EXPECT_EQ(std::string(browserFolder), parent);
    EXPECT_EQ(numsectors, sectors);
}

TEST_F(BrowserTest, AFailingLoadLeavesTheMap) {
    const std::string folder = tempDir() + "/bad/";
    mkdir(folder.c_str(), 0755);
    writeFile(folder + "broken.map", "not a map at all");
    twoRooms();
    snprintf(boardName, sizeof boardName, "mine.map");
    highlightSetBit(selSectors, 0, true);
    updatehighlightsector();
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    EXPECT_EQ(input(13), BROWSER_LOADED);
    EXPECT_TRUE(said("Invalid map format, nothing loaded (code"));
    EXPECT_STREQ(statusLineText, "Invalid map format, nothing loaded (code -2).");
    EXPECT_STREQ(boardName, "mine.map");
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(selSectorCount, 1);
}

TEST_F(BrowserTest, LoadWithUnsavedChangesAsksFirst) {
    const std::string folder = tempDir() + "/ok/";
    mkdir(folder.c_str(), 0755);
    writeMap(folder + "grid.map", genmap_grid(4, 1024));
    struct Case {
        SDL_Scancode answer;
        const char* board; // null: the board keeps its name
        int32_t result;
        int sectors;
        bool saved = false; // the changed map was written under its own name first
        // A new board, with another map under its name: the answer to "mine.map exists. Replace it?".
        SDL_Scancode replace = SDL_SCANCODE_UNKNOWN;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, nullptr, BROWSER_GO_ON, 2},
        {SDL_SCANCODE_C, nullptr, BROWSER_GO_ON, 2},
        {SDL_SCANCODE_N, "grid.map", BROWSER_LOADED, 4},
        {SDL_SCANCODE_Y, "grid.map", BROWSER_LOADED, 4, true},
        {SDL_SCANCODE_Y, nullptr, BROWSER_GO_ON, 2, false, SDL_SCANCODE_N},
        {SDL_SCANCODE_Y, "grid.map", BROWSER_LOADED, 4, true, SDL_SCANCODE_Y},
    };
    const std::string mine = tempDir() + "/mine.map";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SDL_GetScancodeName(c.answer)) + " " + SDL_GetScancodeName(c.replace));
        twoRooms();
        mapChanged = 1;
        unlink(mine.c_str());
        snprintf(boardName, sizeof boardName, "%s", mine.c_str());
        if (c.replace != SDL_SCANCODE_UNKNOWN) {
            writeFile(mine, "another map's bytes");
            boardIsNew = true;
        }
        ASSERT_EQ(editor_browserList(folder.c_str()), 0);
        play(c.replace != SDL_SCANCODE_UNKNOWN ? keys({c.answer, c.replace}) : keys({c.answer}));
        EXPECT_EQ(input(13), c.result);
        EXPECT_EQ(numsectors, c.sectors);
        if (c.replace != SDL_SCANCODE_UNKNOWN) {
            EXPECT_EQ(readFile(mine) != "another map's bytes", c.saved);
            if (!c.saved) {
                EXPECT_STREQ(statusLineText, "Nothing saved: mine.map left as it was.");
            }
        } else {
            EXPECT_EQ(access(mine.c_str(), F_OK) == 0, c.saved);
        }
        if (c.board)
            EXPECT_EQ(std::string(boardName), folder + c.board);
        else
            EXPECT_EQ(std::string(boardName), tempDir() + "/mine.map");
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        memset(input_keyState, 0, sizeof input_keyState);
    }
    // Yes with a save that fails: back to the browser, nothing loaded.
    twoRooms();
    mapChanged = 1;
    snprintf(boardName, sizeof boardName, "%s/gone/mine.map", tempDir().c_str());
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    play(keys({SDL_SCANCODE_Y}));
    EXPECT_EQ(input(13), BROWSER_GO_ON);
    EXPECT_EQ(numsectors, 2);
    EXPECT_EQ(mapChanged, 1);
}

TEST_F(BrowserTest, QuickMapCycling) {
    const std::string folder = tempDir() + "/cycle/";
    mkdir(folder.c_str(), 0755);
    writeMap(folder + "a.map", genmap_grid(1, 1024));
    writeFile(folder + "b.map", "broken");
    writeMap(folder + "c.map", genmap_grid(3, 1024));
    snprintf(browserFolder, sizeof browserFolder, "%s", folder.c_str());
    ASSERT_EQ(editor_openMap((folder + "c.map").c_str(), 0), 0);
    mapChanged = 0;

    editor_quickMapCycle(0); // the last file
    EXPECT_TRUE(said("No more map files."));
    EXPECT_EQ(std::string(boardName), folder + "c.map");

    editor_quickMapCycle(1); // back: b.map fails, a.map opens
    EXPECT_EQ(std::string(boardName), folder + "a.map");
    EXPECT_EQ(numsectors, 1);
    EXPECT_TRUE(said("Invalid map format, nothing loaded"));

    mapChanged = 1;
    statusLineText[0] = 0;
    editor_quickMapCycle(0);
    EXPECT_TRUE(said("You have unsaved changes."));
    EXPECT_STREQ(statusLineText, "You have unsaved changes."); // where the user looks
    EXPECT_EQ(std::string(boardName), folder + "a.map");

    mapChanged = 0;
    const std::string empty = tempDir() + "/empty/";
    mkdir(empty.c_str(), 0755);
    snprintf(browserFolder, sizeof browserFolder, "%s", empty.c_str());
    editor_quickMapCycle(0);
    EXPECT_TRUE(said("No .MAP files found."));
}

// Quick cycling opens a map whose path takes all 255 characters a map name holds, and passes over one
// a character longer rather than open that name cut short (here a map of its own).
TEST_F(BrowserTest, QuickCyclingTakesPathsOfUpTo255Characters) {
    const std::string folder = tempDir() + "/edge/";
    mkdir(folder.c_str(), 0755);
    ASSERT_LT(folder.size(), 200u);
    const size_t room = 255 - folder.size(); // the name's characters that fit
    const std::string fits = std::string(room - 4, 'a') + ".map";
    const std::string over = std::string(room - 3, 'b') + ".map";
    writeMap(folder + "0.map", genmap_grid(1, 1024));
    writeMap(folder + fits, genmap_grid(2, 1024));
    writeMap(folder + over, genmap_grid(3, 1024));
    writeMap(folder + over.substr(0, over.size() - 1), genmap_grid(4, 1024));
    snprintf(browserFolder, sizeof browserFolder, "%s", folder.c_str());
    ASSERT_EQ(editor_openMap((folder + "0.map").c_str(), 0), 0);
    mapChanged = 0;

    editor_quickMapCycle(0);
    EXPECT_EQ(std::string(boardName), folder + fits);
    EXPECT_EQ(numsectors, 2);

    editor_quickMapCycle(0);
    EXPECT_TRUE(said("No more map files."));
    EXPECT_FALSE(said("Invalid map format"));
    EXPECT_EQ(std::string(boardName), folder + fits);
    EXPECT_EQ(numsectors, 2);
}

// Ctrl+X through the 2D key tests: a held X opens one map, not one per pass.
TEST_F(BrowserTest, AHeldCtrlXCyclesOneMapPerPress) {
    const std::string folder = tempDir() + "/held/";
    mkdir(folder.c_str(), 0755);
    writeMap(folder + "a.map", genmap_grid(1, 1024));
    writeMap(folder + "b.map", genmap_grid(2, 1024));
    writeMap(folder + "c.map", genmap_grid(3, 1024));
    snprintf(browserFolder, sizeof browserFolder, "%s", folder.c_str());
    ASSERT_EQ(editor_openMap((folder + "a.map").c_str(), 0), 0);
    mapChanged = 0;
    for (const char* expected : {"b.map", "c.map"}) {
        SCOPED_TRACE(expected);
        press(EKEY_LCTRL);
        press(EKEY_X);
        editor_keyTests2D(); // this pass's keys
        editor_keyTests2D(); // the next pass: X has been taken
        EXPECT_EQ(std::string(boardName), folder + expected);
        EXPECT_EQ(editor_keyState(EKEY_X), 0);
    }
    // With unsaved changes nothing loads, and the message comes again while the keys are held.
    mapChanged = 1;
    press(EKEY_LCTRL);
    press(EKEY_X);
    LogCapture own;
    editor_keyTests2D();
    editor_keyTests2D();
    int said = 0;
    for (const std::string& line : own.lines())
        said += line.find("You have unsaved changes.") != std::string::npos;
    EXPECT_EQ(said, 2);
    EXPECT_EQ(std::string(boardName), folder + "c.map");
    editor_keyState(EKEY_X) = editor_keyState(EKEY_LCTRL) = 0;
}

// Ctrl+X opens the next map only with quick map cycling on, and Ctrl alone never does.
TEST_F(BrowserTest, CtrlXCyclesOnlyWithQuickMapCyclingOn) {
    const std::string folder = tempDir() + "/cycling/";
    mkdir(folder.c_str(), 0755);
    writeMap(folder + "a.map", genmap_grid(1, 1024));
    writeMap(folder + "b.map", genmap_grid(2, 1024));
    snprintf(browserFolder, sizeof browserFolder, "%s", folder.c_str());
    ASSERT_EQ(editor_openMap((folder + "a.map").c_str(), 0), 0);
    mapChanged = 0;
    struct Case {
        const char* name;
        int32_t cycling;
        bool x;
    };
    const Case cases[] = {{"cycling off", 0, true}, {"Ctrl alone", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quickmapcycling = c.cycling;
        press(EKEY_LCTRL);
        if (c.x) press(EKEY_X);
        editor_keyTests2D();
        EXPECT_EQ(std::string(boardName), folder + "a.map");
        editor_keyState(EKEY_X) = editor_keyState(EKEY_LCTRL) = 0;
    }
    quickmapcycling = 1;
}

} // namespace

namespace {

// Through the 2D loop: Esc opens the menu, Q asks, Esc at "Save changes?" stays in 2D; the 2D-mode key
// then leaves the loop as usual.
TEST_F(FileMenuTest, EscInTheLoopOpensTheMenuAndACancelledQuitStays) {
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    twoRooms();
    mapChanged = 1;
    static bool ended;
    ended = false;
    filemenu_services.exitProgram = [] [[noreturn]] () {
        ended = true;
        _exit(7);
    };
    static std::vector<std::string> shown;
    shown.clear();
    filemenu_services.present = [](int flags) {
        shown.push_back(statusLineText);
        videoShowFrame(flags);
    };
    play(keys({SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_Q, SDL_SCANCODE_Y, SDL_SCANCODE_ESCAPE,
               SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_UNKNOWN}));
    editor_loop2D();
    EXPECT_FALSE(ended);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "(N)ew, (L)oad, (S)ave, save (A)s, (T)est map, (U)ndo, (R)edo, (Q)uit");
    EXPECT_EQ(shown.back(), "Operation cancelled");
    EXPECT_EQ(editor_loop2DActive(), 0);
    EXPECT_EQ(numsectors, 2);
}

// Through the 2D loop with Y held down from the quit question on, a new board beside another
// newboard.map: Y's auto-repeat does not answer "Save changes?" (nor, after it, the replace question);
// Esc there cancels, the other map stays as it was and the loop goes on.
TEST_F(FileMenuTest, AYHeldThroughTheLoopsMenuAnswersOnlyTheQuitQuestion) {
    ASSERT_EQ(videoSwitchTo3d(0, 640, 480, 8, 1), 0);
    writeMap("newboard.map", genmap_grid(3, 1024));
    const std::string other = readFile("newboard.map");
    twoRooms();
    snprintf(boardName, sizeof boardName, "newboard.map");
    boardIsNew = true;
    mapChanged = 1;
    static bool ended;
    ended = false;
    filemenu_services.exitProgram = [] [[noreturn]] () {
        ended = true;
        throw 1;
    };
    auto repeat = [] { return feedKeyOf(SDL_SCANCODE_Y | kFeedRepeat); };
    std::vector<std::string> asked;
    auto asking = [&asked] { asked.push_back(statusLineText); };
    std::vector<FeedStep> steps = {
        feedStep({feedKey(SDL_SCANCODE_UNKNOWN, true)}),
        feedStep({feedKey(SDL_SCANCODE_ESCAPE, true)}),
        feedStep({feedKey(SDL_SCANCODE_ESCAPE, false), feedKey(SDL_SCANCODE_Q, true)}),
        feedStep({feedKey(SDL_SCANCODE_Q, false), feedKey(SDL_SCANCODE_Y, true)}),
        feedStep({repeat()}),
        feedStep({repeat()}),
        feedStep({repeat()}),
        feedStep({feedKey(SDL_SCANCODE_Y, false), feedKey(SDL_SCANCODE_ESCAPE, true)}),
        feedStep({feedKey(SDL_SCANCODE_ESCAPE, false), feedKey(SDL_SCANCODE_KP_ENTER, true)}),
        feedStep({feedKey(SDL_SCANCODE_KP_ENTER, false)}),
    };
    steps[3].action = asking;
    for (size_t k = 4; k <= 7; k++)
        steps[k].action = asking;
    feed.play(steps);
    EXPECT_NO_THROW(editor_loop2D());
    EXPECT_FALSE(ended);
    EXPECT_EQ(asked, (std::vector<std::string>{"Are you sure you want to quit?", "Save changes?",
                                               "Save changes?", "Save changes?", "Save changes?"}));
    EXPECT_STREQ(statusLineText, "Operation cancelled");
    EXPECT_EQ(readFile("newboard.map"), other);
    EXPECT_FALSE(exists("backup.map"));
    EXPECT_EQ(mapChanged, 1);
    EXPECT_EQ(editor_loop2DActive(), 0);
}

} // namespace

namespace {

// Esc leaves the browser from either column and loads nothing, also with a file chosen in the file
// column; Enter there loads it.
TEST_F(BrowserTest, EscLeavesFromEitherColumnAndLoadsNothing) {
    const std::string folder = tempDir() + "/esc/";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "sub").c_str(), 0755);
    writeMap(folder + "grid.map", genmap_grid(4, 1024));
    struct Case {
        int c, column;
        int32_t result;
        int sectors;
    } cases[] = {{27, 1, BROWSER_LEAVE, 2}, {27, 0, BROWSER_LEAVE, 2}, {13, 1, BROWSER_LOADED, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c << " in column " << c.column);
        twoRooms();
        mapChanged = 0;
        snprintf(boardName, sizeof boardName, "%s/mine.map", tempDir().c_str());
        ASSERT_EQ(editor_browserList(folder.c_str()), 0);
        ASSERT_EQ(currentFile(), "grid.map");
        mapBrowser.column = c.column;
        EXPECT_EQ(input(c.c), c.result);
        EXPECT_EQ(numsectors, c.sectors);
        EXPECT_EQ(std::string(boardName), c.sectors == 2 ? tempDir() + "/mine.map" : folder + "grid.map");
    }
}

// Tab goes over to the other column only when that column lists something.
TEST_F(BrowserTest, TabSwitchesOnlyToAColumnWithEntries) {
    const std::string folder = tempDir() + "/tabs/";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "nomaps").c_str(), 0755);
    mkdir((folder + "nomaps/deeper").c_str(), 0755);
    writeFile(folder + "one.map", "");
    struct Case {
        std::string folder;
        int startColumn, columnAfter;
    } cases[] = {
        {folder, 1, 0},             // the folders column has "nomaps"
        {folder, 0, 1},             // the files column has one.map
        {folder + "nomaps/", 0, 0}, // no files to go to
    };
    // Left and Right switch the column as Tab does.
    for (const int key : {0x0F, 0xCB, 0xCD})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.folder + " " + std::to_string(c.startColumn) + " key " + std::to_string(key));
            ASSERT_EQ(editor_browserList(c.folder.c_str()), 0);
            mapBrowser.column = c.startColumn;
            press(key);
            input(0);
            EXPECT_EQ(mapBrowser.column, c.columnAfter);
            EXPECT_EQ(editor_keyState(key), 0);
        }
}

// Enter on a folder lists it and presents the cleared map area once; the file column becomes active
// when the folder holds maps, except after entering the first entry of the folder list.
TEST_F(BrowserTest, EnteringTheFirstFolderEntryKeepsTheFolderColumn) {
    const std::string folder = tempDir() + "/walk/";
    mkdir(folder.c_str(), 0755);
    writeFile(tempDir() + "/up.map", "");
    for (const char* sub : {"alpha", "beta", "gamma"}) {
        mkdir((folder + sub).c_str(), 0755);
        writeFile(folder + sub + "/in.map", "");
    }
    static int presented;
    filemenu_services.present = [](int) { presented++; };
    for (const int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(editor_browserList(folder.c_str()), 0);
        ASSERT_EQ(mapBrowser.column, 0); // no maps in the folder itself
        FileListEntry* entry = mapBrowser.list.directories;
        for (int i = 0; i < index && entry; i++)
            entry = entry->next;
        ASSERT_NE(entry, nullptr);
        const std::string name = entry->name;
        const std::string expected = name == ".." ? tempDir() + "/" : folder + name + "/";
        mapBrowser.folder = entry;
        presented = 0;
        EXPECT_EQ(input(13), BROWSER_GO_ON);
        EXPECT_EQ(std::string(selectedMapPath), expected);
        EXPECT_EQ(std::string(browserFolder), expected);
        ASSERT_NE(mapBrowser.list.files, nullptr) << expected;
        EXPECT_EQ(mapBrowser.column, index == 0 ? 0 : 1);
        EXPECT_EQ(presented, 1);
    }
}

} // namespace

namespace {

// The folder and the file's name must fit in a map name (255 characters): one more and nothing loads.
TEST_F(BrowserTest, AMapPathOfMoreThan255CharactersLoadsNothing) {
    char name[] = "x.map";
    FileListEntry entry{};
    entry.name = name;
    entry.kind = 1;
    struct Case {
        size_t folderLength;
        int32_t result;
    } cases[] = {{250, BROWSER_LOADED}, {251, BROWSER_GO_ON}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderLength);
        mapChanged = 0;
        const std::string folder = "/" + std::string(c.folderLength - 1, 'f');
        snprintf(selectedMapPath, sizeof selectedMapPath, "%s", folder.c_str());
        mapBrowser.file = &entry;
        EXPECT_EQ(editor_browserLoadCurrent(), c.result);
        // Loading tries the whole path (the file is not there); a path too long leaves the folder.
        EXPECT_EQ(std::string(selectedMapPath), c.result == BROWSER_LOADED ? folder + name : folder);
        mapBrowser.file = nullptr;
    }
}

} // namespace

namespace {

// The folders column has as many rows as fit (46 at 480 rows), like the files column.
TEST_F(BrowserTest, TheFolderListEndsAtTheLastRowThatFits) {
    const std::string folder = folderOfFolders("many", 60);
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    ASSERT_EQ(mapBrowser.column, 0);
    ASSERT_EQ(ydim, 480);
    editor_browserDraw();
    auto inked = [](int row) {
        sdlayer_lockFrame();
        int n = 0;
        for (int y = 16 + 9 * row; y < 16 + 9 * (row + 1); y++)
            for (int x = BROWSER_FOLDER_X; x < BROWSER_FOLDER_X + 64; x++)
                n += frameBuffer[size_t(y) * frameBytesPerLine + x] != 0;
        sdlayer_unlockFrame();
        return n;
    };
    EXPECT_GT(inked(45), 0);
    EXPECT_EQ(inked(46), 0);
}

} // namespace

namespace {

// A folder whose path with its closing '/' takes all 255 characters a path holds is entered; one a
// character longer is refused with a message and the browser stays where it was, not entered cut short.
TEST_F(BrowserTest, AFolderPathOfExactly255CharactersIsEnteredAndOneMoreRefused) {
    const std::string parent = tempDir() + "/" + std::string(120, 'a') + "/";
    ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
    ASSERT_LT(parent.size(), 200u);
    const std::string fits(255 - parent.size() - 1, 'f'); // parent + fits + "/": 255 characters
    const std::string over(256 - parent.size() - 1, 'g'); // 256
    ASSERT_EQ(mkdir((parent + fits).c_str(), 0755), 0);
    ASSERT_EQ(mkdir((parent + over).c_str(), 0755), 0);
    writeFile(parent + fits + "/in.map", "");
    ASSERT_EQ(editor_browserList(parent.c_str()), 0);
    const std::string listed = selectedMapPath;
    ASSERT_EQ(listed, parent);
    ASSERT_EQ(mapBrowser.column, 0);
    input('g');
    ASSERT_EQ(currentFolder(), over);
    snprintf(browserFolder, sizeof browserFolder, "%s", listed.c_str());
    input(13);
    EXPECT_TRUE(said("Folder path too long"));
    EXPECT_EQ(std::string(selectedMapPath), listed);
    EXPECT_EQ(std::string(browserFolder), listed);
    EXPECT_EQ(currentFolder(), over);

    input('f');
    ASSERT_EQ(currentFolder(), fits);
    input(13);
    EXPECT_EQ(std::string(selectedMapPath), listed + fits + "/");
    EXPECT_EQ(std::string(browserFolder), listed + fits + "/");
    EXPECT_EQ(currentFile(), "in.map");
}

// A folder that cannot be named whole once made absolute (a relative one that the working folder's
// path pushes past 255 characters) is not listed: the browser does not open, and Ctrl+X loads nothing
// from the folder listed before.
TEST_F(BrowserTest, AFolderThatCannotBeNamedWholeIsNotListed) {
    const std::string folder = tempDir() + "/listed/";
    mkdir(folder.c_str(), 0755);
    writeMap(folder + "a.map", genmap_grid(1, 1024));
    writeMap(folder + "b.map", genmap_grid(2, 1024));
    ASSERT_EQ(editor_openMap((folder + "a.map").c_str(), 0), 0);
    mapChanged = 0;
    ASSERT_EQ(editor_browserList(folder.c_str()), 0);
    ASSERT_EQ(currentFile(), "a.map");

    const std::string relative = std::string(250, 'r') + "/";
    ASSERT_GT(tempDir().size() + 1 + relative.size(), 255u);
    log.clear();
    EXPECT_EQ(editor_browserList(relative.c_str()), -1);
    EXPECT_TRUE(said("Folder path too long"));
    EXPECT_EQ(std::string(selectedMapPath), folder);

    snprintf(browserFolder, sizeof browserFolder, "%s", relative.c_str());
    editor_quickMapCycle(0);
    EXPECT_EQ(std::string(boardName), folder + "a.map");
    EXPECT_EQ(numsectors, 1);
}

} // namespace

namespace {

// --- Slots a larger map leaves behind ----------------------------------------------------------------

// A map whose every record field is off its default, larger than the maps the family test inserts into:
// its records stay in the slots past a smaller map's, and in every slot after New.
GenMap clutteredMap() {
    GenMap map = genmap_grid(20, 1536, 5);
    genmap_fillSprites(map, 60);
    for (int k = 0; k < int(map.sectors.size()); k++) {
        GenSector& s = map.sectors[k];
        s.ceilingz = -40000 + 37 * k;
        s.floorz = 9000 + 41 * k;
        s.ceilingstat = uint16_t(0x1F1 ^ k);
        s.floorstat = uint16_t(0x1E5 ^ k);
        s.ceilingpicnum = int16_t(501 + k);
        s.ceilingheinum = int16_t(-700 - k);
        s.ceilingshade = int8_t(-9 - k);
        s.ceilingpal = uint8_t(7 + k);
        s.ceilingxpanning = uint8_t(13 + k);
        s.ceilingypanning = uint8_t(17 + k);
        s.floorpicnum = int16_t(601 + k);
        s.floorheinum = int16_t(800 + k);
        s.floorshade = int8_t(11 + k);
        s.floorpal = uint8_t(19 + k);
        s.floorxpanning = uint8_t(23 + k);
        s.floorypanning = uint8_t(29 + k);
        s.visibility = uint8_t(31 + k);
        s.fogpal = uint8_t(3 + k);
        s.lotag = int16_t(41 + k);
        s.hitag = int16_t(43 + k);
        s.extra = int16_t(47 + k);
    }
    for (int w = 0; w < int(map.walls.size()); w++) {
        GenWall& g = map.walls[w];
        g.cstat = uint16_t(0x3FF & (0x2D5 ^ w));
        g.picnum = int16_t(701 + w);
        g.overpicnum = int16_t(801 + w);
        g.shade = int8_t(-5 - w % 20);
        g.pal = uint8_t(9 + w);
        g.xrepeat = uint8_t(3 + w);
        g.yrepeat = uint8_t(200 - w);
        g.xpanning = uint8_t(21 + w);
        g.ypanning = uint8_t(33 + w);
        g.lotag = int16_t(51 + w);
        g.hitag = int16_t(53 + w);
        g.extra = int16_t(57 + w);
    }
    for (int i = 0; i < int(map.sprites.size()); i++) {
        GenSprite& s = map.sprites[i];
        s.z -= 100 + i;
        s.cstat = uint16_t(0x1C5 ^ i);
        s.picnum = int16_t(901 + i);
        s.shade = int8_t(-3 - i % 30);
        s.pal = uint8_t(5 + i);
        s.clipdist = uint8_t(77 + i);
        s.blend = uint8_t(1 + i % 3);
        s.xrepeat = uint8_t(99 + i);
        s.yrepeat = uint8_t(15 + i);
        s.xoffset = int8_t(-7 - i % 50);
        s.yoffset = int8_t(6 + i % 50);
        s.statnum = int16_t(1 + i % 9);
        s.ang = int16_t(1000 + 13 * i);
        s.owner = int16_t(3 + i);
        s.xvel = int16_t(61 + i);
        s.yvel = int16_t(-62 - i);
        s.zvel = int16_t(63 + i);
        s.lotag = int16_t(71 + i);
        s.hitag = int16_t(73 + i);
        s.extra = int16_t(79 + i);
    }
    return map;
}

// The records the insertion commands made, each with its slot.
struct Inserted {
    std::vector<std::pair<int, sector>> sectors;
    std::vector<std::pair<int, wall>> walls;
    std::vector<std::pair<int, sprite>> sprites;
};

void highlightOnly(int sectnum) {
    memset(selSectors, 0, sizeof selSectors);
    highlightSetBit(selSectors, sectnum, true);
    updatehighlightsector();
}

// Every command that makes records, once each, on the map in memory (two rooms, or none after New): a
// free-standing sector drawn, a sector drawn onto it, a sprite inserted, a point inserted, the drawn
// sector duplicated, copied and pasted, and the sprite duplicated. Returns what they made.
Inserted insertWithEveryCommand() {
    const int firstSector = numsectors, firstWall = numwalls;
    std::vector<bool> usedBefore(MAXSPRITES);
    for (int i = 0; i < MAXSPRITES; i++)
        usedBefore[i] = sprites[i].statnum < MAXSTATUS;
    const auto click = [](int32_t x, int32_t y) { editor_drawStep(edit2d_pointer(x, y)); };
    for (const auto& [x, y] :
         std::vector<TestPoint>{{5120, 3072}, {7168, 3072}, {7168, 4608}, {5120, 4608}, {5120, 3072}})
        click(x, y);
    const int drawn = numsectors - 1;
    // Onto the drawn sector's right side: a sector that takes its records from it.
    for (const auto& [x, y] :
         std::vector<TestPoint>{{7168, 3072}, {8704, 3072}, {8704, 4608}, {7168, 4608}, {7168, 3072}})
        click(x, y);
    const int sprite = editor_insertSpriteAtPointer(edit2d_pointer(6000, 4000));
    editor_insertPointAtPointer(edit2d_pointer(6400, 3072), sectors[drawn].wallptr);
    highlightOnly(drawn);
    editor_duplicateHighlightedSectors(3);
    highlightOnly(drawn);
    SectorClipboard clipboard{};
    if (editor_copyHighlightedSectors(&clipboard) == 0) editor_pasteSectors(&clipboard);
    memset(selSectors, 0, sizeof selSectors);
    updatehighlightsector();
    if (sprite >= 0) {
        highlightSetBit(selSprites, sprite, true);
        updatehighlight();
        editor_duplicateHighlightedSprites();
        editor_clearHighlights();
    }
    Inserted made;
    for (int s = firstSector; s < numsectors; s++)
        made.sectors.push_back({s, sectors[s]});
    for (int w = firstWall; w < numwalls; w++)
        made.walls.push_back({w, walls[w]});
    for (int i = 0; i < MAXSPRITES; i++)
        if (!usedBefore[i] && sprites[i].statnum < MAXSTATUS) made.sprites.push_back({i, sprites[i]});
    return made;
}

// Each record as its bytes in hexadecimal, for a message that shows which bytes differ.
template <typename Record> std::string recordBytes(const Record& r) {
    std::string text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (size_t k = 0; k < sizeof r; k++) {
        char pair[4];
        snprintf(pair, sizeof pair, "%02x ", bytes[k]);
        text += pair;
    }
    return text;
}

template <typename Record>
void expectSameRecords(const std::vector<std::pair<int, Record>>& is,
                       const std::vector<std::pair<int, Record>>& want, const char* kind) {
    ASSERT_EQ(is.size(), want.size()) << kind;
    for (size_t k = 0; k < is.size(); k++) {
        EXPECT_EQ(is[k].first, want[k].first) << kind << " " << k;
        EXPECT_EQ(recordBytes(is[k].second), recordBytes(want[k].second)) << kind << " " << is[k].first;
    }
}

// The family of reused slots: after New, and after opening a map smaller than the one before, every
// insertion command makes records equal, byte for byte and slot by slot, to those it makes on a fresh
// start (the state every test begins in); nothing the larger map left in the slots shows through.
class SlotReuseTest : public FileMenuTest {
protected:
    void expectFreshRecordsAfter(const std::function<void()>& start) {
        GenMap small = genmap_twoRooms();
        genmap_addSprite(small, 0, -1500, 300, 0, 4);
        genmap_addSprite(small, 1, 900, -200, 0, 4);
        ASSERT_EQ(genmap_writeFile("small.map", small, 7), 0);
        ASSERT_EQ(genmap_writeFile("large.map", clutteredMap(), 7), 0);
        start();
        const Inserted fresh = insertWithEveryCommand();
        ASSERT_EQ(fresh.sectors.size(), 4u); // drawn twice, duplicated, pasted
        ASSERT_EQ(fresh.sprites.size(), 4u); // inserted, with the sector twice, duplicated
        ASSERT_EQ(editor_openMap("large.map", 0), 0);
        ASSERT_EQ(numsectors, 20);
        start();
        const Inserted reused = insertWithEveryCommand();
        expectSameRecords(reused.sectors, fresh.sectors, "sector");
        expectSameRecords(reused.walls, fresh.walls, "wall");
        expectSameRecords(reused.sprites, fresh.sprites, "sprite");
    }
};

TEST_F(SlotReuseTest, AfterASmallerMapEveryInsertionMakesTheRecordsOfAFreshStart) {
    expectFreshRecordsAfter([] { ASSERT_EQ(editor_openMap("small.map", 0), 0); });
}

TEST_F(SlotReuseTest, AfterNewEveryInsertionMakesTheRecordsOfAFreshStart) {
    expectFreshRecordsAfter([this] {
        play(keys({SDL_SCANCODE_Y}));
        editor_newBoard();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        memset(input_keyState, 0, sizeof input_keyState);
    });
}

} // namespace
