/*
 * Checks how the editor's settings file is read and written, by running the real reader and writer
 * on files in the test's temporary folder. Text goes through readText into global variables, and
 * written turns those globals back into text, so most tests compare globals, whole files or the
 * count of logged warnings. Because the state is global, a test that needs a fresh start resets
 * it, installs the program's hooks again and attaches the log again, in that order, before
 * reading. The last tests make the write fail on purpose and check that the old file survives.
 */
#include "editor/services/settings.h"

#include "app/install.h"
#include "engine/console/osd.h"
#include "engine/console/osd_input.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "engine/map/ror.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test a captured log and short ways to read a text as settings and to get the written
// file back. The helpers use EXPECT, not ASSERT, because a fatal assertion can stand only in a
// function that returns void. A failed helper is therefore reported, but the test goes on.
class SettingsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        // What a running program has after its first mode set.
        videoModeWidth = 1024;
        // The writer takes xdim and ydim from the video mode, so files written by these tests say
        // 1024 by 768 unless a test changes these two variables.
        videoModeHeight = 768;
    }
    std::string path(const std::string& name) { return tempDir() + "/" + name; }
    // Reads the text as the settings file.
    int readText(const std::string& text) {
        EXPECT_EQ(writeFile(path("in.cfg"), text), 0);
        // Settings that the text does not mention keep what they had before, so two reads in one
        // test add up unless the test resets in between.
        return editor_readSettings(path("in.cfg").c_str());
    }
    // Writes the settings and returns the file.
    std::string written(const std::string& name = "out.cfg") {
        EXPECT_EQ(editor_writeSettings(path(name).c_str()), 0);
        return readTextFile(path(name));
    }
    // Counts from the last log.clear(), not for the last read alone.
    int warnings() const { return log.count(LOG_WARNING); }

    // The level is LOG_INFO and not LOG_WARNING because one test looks for the info line about the
    // console settings.
    LogCapture log{LOG_INFO};
};

// Matches whole lines only: "xdim = 10" is not found in "xdim = 1024". The newline put in front
// lets the first line of the text match too. A last line without a newline at its end is not
// found.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// --- The edge cases of the file format --------------------------------------------------------------

struct ReadCase {
    const char* text;
    // Takes no arguments: it looks at the global settings, so it must run after the read and
    // before the next reset.
    std::function<void()> check;
    int warnings; // log lines about values or lines that could not be used as given
};

// Each row is one file, the values it must give and the exact number of warnings. The count
// matters as much as the values, since it tells an adjusted value that is reported from one that
// is taken silently.
TEST_F(SettingsTest, EdgeCases) {
    // Numbers out of range are treated in different ways. Some are moved to the nearest limit with
    // a warning, such as editorgridextent = 1, which becomes 65536. Others are narrowed or limited
    // without one: pointhighlightdist = 65537 becomes 1, which is 65537 - 65536, and autosavesec =
    // -5 becomes 0.
    const ReadCase cases[] = {
        {"GRID = 12\n",
         [] {
             // The key matches in any case. The grid in use is held at 8 and the automatic grid
             // stays off, while gridStartup keeps the 12 as it was read. That costs one warning.
             EXPECT_EQ(grid, 8);
             EXPECT_EQ(autoGrid, 0);
             EXPECT_EQ(gridStartup, 12);
         },
         1},
        {"grid = 9\n",
         [] {
             // 9 is the value for the automatic grid, not a grid size: it gives size 8 with
             // autoGrid on, and no warning.
             EXPECT_EQ(grid, 8);
             EXPECT_EQ(autoGrid, 1);
         },
         0},
        {"grid = 3\n",
         [] {
             EXPECT_EQ(grid, 3);
             EXPECT_EQ(autoGrid, 0);
         },
         0},
        {"vid_gamma = 3\n", [] { EXPECT_FLOAT_EQ(vid_gamma, 1.25f); }, 1},
        {"vid_gamma = abc\n", [] { EXPECT_FLOAT_EQ(vid_gamma, 0.75f); }, 2},
        {"vid_contrast = 1.2\n", [] { EXPECT_FLOAT_EQ(vid_contrast, 1.2f); }, 0},
        {"windowposx = 10\n", [] { EXPECT_EQ(windowPosValid, 0); }, 0},
        {"windowposx = 10\nwindowposy = -20\n",
         [] {
             // The position counts only when both coordinates are given; windowposx alone, in the
             // row above, leaves windowPosValid at 0. Negative coordinates are accepted.
             EXPECT_EQ(windowPosValid, 1);
             EXPECT_EQ(windowPosX, 10);
             EXPECT_EQ(windowPosY, -20);
         },
         0},
        {"; remap = 2B-9C,52-4C\n", [] { EXPECT_EQ(input_keyRemap[0x2B], 0x2B); }, 0},
        {"remap = 2B-9C,52-4C\n",
         [] {
             // Pairs are hex, with the key's own code before the dash and the code it becomes
             // after it. A key that is not listed, such as 53, still maps to itself.
             EXPECT_EQ(input_keyRemap[0x2B], 0x9C);
             EXPECT_EQ(input_keyRemap[0x52], 0x4C);
             EXPECT_EQ(input_keyRemap[0x53], 0x53);
         },
         0},
        {"remap = 2B-9C,\n",
         [] {
             // The empty pair after the last comma costs a warning, but the pair before it has
             // already taken effect.
             EXPECT_EQ(input_keyRemap[0x2B], 0x9C);
             EXPECT_EQ(input_keyRemap[0x52], 0x52);
         },
         1},
        {"remap = 2B-9C,152-4C,52-4C\n",
         [] {
             // 152 is too large for a one-byte scan code and costs one warning, yet 52 still ends
             // up as 4C. Compare the next row, where a pair with no second code leaves the later
             // 52-4C without effect.
             EXPECT_EQ(input_keyRemap[0x2B], 0x9C);
             EXPECT_EQ(input_keyRemap[0x52], 0x4C);
         },
         1},
        {"remap = 2B-,52-4C\n", [] { EXPECT_EQ(input_keyRemap[0x52], 0x52); }, 1},
        {"  XDim=1024\n", [] { EXPECT_EQ(xdim, 1024); }, 0},
        {"\tydim\t=\t600 \t\r\n", [] { EXPECT_EQ(ydim, 600); }, 0},
        {"turnaccel = 5\nturnaccel = 7\n", [] { EXPECT_EQ(turnaccel, 5); }, 1},
        {"turnaccel =\nturnaccel = 7\n", [] { EXPECT_EQ(turnaccel, 16); }, 1},
        {"keyforward = 1C8\nkeyrun = 36\n",
         [] {
             // Key codes are cut to their low byte without a warning: 1C8 becomes C8. The slot
             // numbers are fixed places in settingsKeys: keyforward is slot 0 and keyrun is slot
             // 4.
             EXPECT_EQ(settingsKeys[0], 0xC8);
             EXPECT_EQ(settingsKeys[4], 0x36);
         },
         0},
        {"keyconsole = 3B\n",
         [] {
             // The console key has to arrive in two places, its slot and the console itself, or
             // the key shown in the settings would not be the one that opens the console.
             EXPECT_EQ(settingsKeys[19], 0x3B);
             EXPECT_EQ(osd_getToggleKey(), 0x3B);
         },
         0},
        {"editorgridextent = 1\n", [] { EXPECT_EQ(editorgridextent, 65536); }, 1},
        {"editorgridextent = 99999999999999\n", [] { EXPECT_EQ(editorgridextent, 524288); }, 1},
        {"pointhighlightdist = 65537\n", [] { EXPECT_EQ(pointhighlightdist, 1); }, 0},
        {"autosavesec = -5\n", [] { EXPECT_EQ(autosavesec, 0); }, 0},
        {"pathsearchmode = -1\n", [] { EXPECT_EQ(pathsearchmode, 0); }, 0},
        {"usecwd = 7\nforcesetup = 0\n",
         [] {
             // An on/off setting takes a number other than 0 or 1 without a warning: 7 is stored
             // as 1.
             EXPECT_EQ(usecwd, 1);
             EXPECT_EQ(forcesetup, 0);
         },
         0},
        {"2d3dsize = 9\n", [] { EXPECT_EQ(hybrid2d3dSize, 5); }, 1},
        {"samplerate = 0\n", [] { EXPECT_EQ(samplerate, 0); }, 0},
        {"samplerate = 100\n", [] { EXPECT_EQ(samplerate, 8000); }, 1},
        {"osdtryscript = 1\n", [] { EXPECT_EQ(osd_tryScript, 1); }, 0},
        {"gameexecutable = ./kestrun -nosound\n", [] { EXPECT_STREQ(gameExecutable, "./kestrun -nosound"); },
         0},
        // Values the program cannot use: each is replaced by the nearest usable one, with a log line.
        {"mousesensitivity = 0\n", [] { EXPECT_FLOAT_EQ(mousesensitivity, SETTINGS_MOUSE_MIN); }, 1},
        {"mousesensitivity = -3\n", [] { EXPECT_FLOAT_EQ(mousesensitivity, SETTINGS_MOUSE_MIN); }, 1},
        {"mousesensitivity = nan\n", [] { EXPECT_FLOAT_EQ(mousesensitivity, SETTINGS_MOUSE_MIN); }, 1},
        {"mousesensitivity = 1e9\n", [] { EXPECT_FLOAT_EQ(mousesensitivity, SETTINGS_MOUSE_MAX); }, 1},
        {"mousesensitivity = 2.5\n", [] { EXPECT_FLOAT_EQ(mousesensitivity, 2.5f); }, 0},
        {"mousenavigationaccel = 32\n", [] { EXPECT_EQ(mousenavigationaccel, SETTINGS_NAV_ACCEL_MAX); }, 1},
        {"mousenavigationaccel = -1\n", [] { EXPECT_EQ(mousenavigationaccel, 0); }, 1},
        {"xdim = 0\nydim = 99999\n",
         [] {
             // Both values are out of range, one too low and one too high, and each gets its own
             // warning, hence the 2.
             EXPECT_EQ(xdim, SETTINGS_MIN_WIDTH);
             EXPECT_EQ(ydim, SETTINGS_MAX_HEIGHT);
         },
         2},
        {"xdim = 640x480\n", [] { EXPECT_EQ(xdim, 640); }, 1},
        {"bpp = 16\n", [] { EXPECT_EQ(bpp3d, 32); }, 1},
        {"bpp = 0\n", [] { EXPECT_EQ(bpp3d, 8); }, 1},
        {"bpp = 32\n", [] { EXPECT_EQ(bpp3d, 32); }, 0},
        {"rendmode = 7\n", [] { EXPECT_EQ(rendmode, 3); }, 1},
        {"rendmode = 0\n", [] { EXPECT_EQ(rendmode, 0); }, 0},
        {"upscalefactor = 0\n", [] { EXPECT_EQ(upscalefactor, 1); }, 1},
        // Lines that cannot be used at all.
        {"no equals sign here\nturnaccel = 4\n", [] { EXPECT_EQ(turnaccel, 4); }, 1},
        {"colour = red\n", [] {}, 1},
        {"   ; not a comment: the ';' must come first\n", [] {}, 1},
        {"vsync = 1 ;;\nusemodels = 0 ;;\n", [] {}, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Without the reset, a value left by an earlier row could make a later one pass, such as
        // turnaccel = 5 for a row that expects the default of 16.
        testreset_all();
        app_install();
        log.attach();
        // The rows about remap expect untouched keys to map to themselves, so the table is set to
        // that before each read.
        input_identityKeyRemap();
        // A failed read ends the whole table, because the checks would then only see defaults. The
        // checks themselves do not stop the loop, so one run shows all the rows that differ.
        ASSERT_EQ(readText(c.text), 0);
        c.check();
        EXPECT_EQ(warnings(), c.warnings);
        log.clear();
    }
}

// The 12 does not survive a round trip: reading it leaves autoGrid at 0 and grid at 8, yet the
// line written is the one for the automatic grid.
TEST_F(SettingsTest, AGridOfTwelveIsWrittenBackAsTheAutomaticGrid) {
    ASSERT_EQ(readText("GRID = 12\n"), 0);
    EXPECT_TRUE(hasLine(written(), "grid = 9"));
}

TEST_F(SettingsTest, RemapLinesAreWrittenBackTheSame) {
    ASSERT_EQ(readText("remap = 2B-9C,52-4C\n"), 0);
    EXPECT_TRUE(hasLine(written(), "remap = 2B-9C,52-4C"));
    // A remap line behind a semicolon is a comment and changes nothing. There is no reset here, so
    // the mapping from the first read is still in force and is written again.
    ASSERT_EQ(readText("; remap = 2B-9C,52-4C\n"), 0);
    EXPECT_TRUE(hasLine(written(), "remap = 2B-9C,52-4C"));
}

TEST_F(SettingsTest, HistoryStopsAtTheFirstGapAndIsRenumberedOnWriting) {
    // hist2 is missing, so reading the history ends after hist1 and the hist3 line is not used.
    ASSERT_EQ(readText("hist0 = echo one\nhist1 = echo two\nhist3 = echo four\n"), 0);
    EXPECT_STREQ(scriptHistory[0], "echo one");
    EXPECT_STREQ(scriptHistory[1], "echo two");
    EXPECT_STREQ(scriptHistory[3], "");
    // The position is the next free slot: two lines fill slots 0 and 1, which leaves 2.
    EXPECT_EQ(scriptHistoryPos, 2);
    EXPECT_EQ(warnings(), 1);
    // The last line read is the console's newest history entry.
    ASSERT_NE(osd, nullptr);
    EXPECT_STREQ(osd->history[0], "echo two");
    EXPECT_STREQ(osd->history[1], "echo one");
    const std::string text = written();
    const size_t history = text.find("\n; Carthex-script history\n");
    ASSERT_NE(history, std::string::npos);
    // The history is the last section of the file, so comparing everything from its heading to the
    // end also proves that no hist3 line follows.
    EXPECT_EQ(text.substr(history), "\n; Carthex-script history\nhist0 = echo one\nhist1 = echo two\n");
}

TEST_F(SettingsTest, TheHistoryRingIsWrittenFromItsNextSlot) {
    for (int i = 0; i < SETTINGS_HISTORY_LINES; ++i)
        snprintf(scriptHistory[i], sizeof scriptHistory[i], "line %d", i);
    // In a full ring the next slot to be overwritten holds the oldest line, so slot 30 is written
    // as hist0. The others follow modulo 32: hist2 is slot (30 + 2) % 32 = 0 and hist31 is slot
    // (30 + 31) % 32 = 29.
    scriptHistoryPos = 30;
    const std::string text = written();
    EXPECT_TRUE(hasLine(text, "hist0 = line 30"));
    EXPECT_TRUE(hasLine(text, "hist1 = line 31"));
    EXPECT_TRUE(hasLine(text, "hist2 = line 0"));
    EXPECT_TRUE(hasLine(text, "hist31 = line 29"));
}

TEST_F(SettingsTest, AMissingFileLeavesEveryDefault) {
    // Comparing whole written files covers all settings the writer puts out, without naming them
    // here. The first file must be written before the read, while the defaults are still
    // untouched.
    const std::string before = written("before.cfg");
    EXPECT_EQ(editor_readSettings(path("absent.cfg").c_str()), -1);
    EXPECT_EQ(written("after.cfg"), before);
    // A missing file is reported by the result -1 alone; no warning is logged.
    EXPECT_EQ(warnings(), 0);
}

TEST_F(SettingsTest, ValuesAreFoundByTheirFirstOccurrenceInPiecesOf999Characters) {
    // A line longer than 999 characters is read as several: its second piece is a line of its own.
    const std::string text =
        ";" + std::string(998, 'x') + "turnaccel = 5\n" + "KEY = a\tb  \r\n" + "key = c\n";
    // The semicolon and 998 letters make exactly 999 characters, so the first piece ends just
    // before turnaccel. The comment sign therefore does not cover it, and it reads as a setting.
    ASSERT_EQ(writeFile(path("pieces.cfg"), text), 0);
    FILE* file = fopen(path("pieces.cfg").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char value[SETTINGS_VALUE_BUFFER];
    // The result is the length of the value: 1 for "5", 3 for "a", tab, "b", and 0 when the key is
    // absent, which also empties the buffer.
    EXPECT_EQ(editor_settingsValue(file, "turnaccel", value), 1);
    EXPECT_STREQ(value, "5");
    // The first matching line wins, and KEY matches key. The tab inside the value is kept, while
    // the blanks and the carriage return after it are cut off.
    EXPECT_EQ(editor_settingsValue(file, "key", value), 3);
    EXPECT_STREQ(value, "a\tb");
    EXPECT_EQ(editor_settingsValue(file, "absent", value), 0);
    EXPECT_STREQ(value, "");
    fclose(file);
}

// --- Writing ----------------------------------------------------------------------------------------

TEST_F(SettingsTest, TheTemplateHoldsTheKeyboardAndTheDefaultKeys) {
    const std::string text = written();
    // rfind with position 0 can match only at the very start, so this asks whether the file begins
    // with the note.
    EXPECT_EQ(
        text.rfind(";; NOTE: key-value pairs ending in a trailing ';;' will NOT be read from this\n", 0), 0u);
    // These are defaults, except xdim and ydim, which come from the video mode set in SetUp. The
    // line grid = 9 stands for the automatic grid.
    for (const char* line : {"forcesetup = 1",
                             "usecwd = 0",
                             "xdim = 1024",
                             "ydim = 768",
                             "bpp = 8",
                             "rendmode = 3",
                             "editorgridextent = 131072",
                             "grid = 9",
                             "vid_gamma = 1",
                             "gameexecutable = ./nimbrae",
                             "mousesensitivity = 1",
                             "keyforward = C8",
                             "keybackward = D0",
                             "keyturnleft = CB",
                             "keyturnright = CD",
                             "keyrun = 2A",
                             "keystrafe = 9D",
                             "keystandhigh = 1E",
                             "keystandlow = 2C",
                             "key2dmode = 9C",
                             "keyconsole = 29",
                             "samplerate = 0"})
        EXPECT_TRUE(hasLine(text, line)) << line;
    // The keyboard: a border, 19 rows between bars, a border, all comments.
    const size_t start =
        text.find(";  Here's a map of all the keyboard scan codes: NOTE: values are listed in hex!\n");
    ASSERT_NE(start, std::string::npos);
    std::vector<std::string> rows;
    // Starts on the line after the heading, which is the top border of the drawing.
    size_t at = text.find('\n', start) + 1;
    for (int k = 0; k < 21; ++k) {
        const size_t end = text.find('\n', at);
        rows.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (int k = 0; k < 21; ++k) {
        const std::string& row = rows[size_t(k)];
        const bool border = k == 0 || k == 20;
        EXPECT_EQ(row.substr(0, 3), border ? "; +" : "; |") << row;
        EXPECT_EQ(row.back(), border ? '+' : '|') << row;
        // Equal lengths keep the right-hand edge straight, so a label that is too long or too
        // short for its key shows up here.
        EXPECT_EQ(row.size(), rows[0].size());
    }
    // From column 3 on, the border is dashes up to the closing plus sign: the first character that
    // is no dash must be the last one of the row.
    EXPECT_EQ(rows[0].find_first_not_of('-', 3), rows[0].size() - 1);
    // The loop left at just behind the bottom border, so this also proves that the drawing has no
    // more than 21 rows. The text compared is 16 characters long, newline included.
    EXPECT_EQ(text.substr(at, 16), "keyforward = C8\n");
    // Every scan code of a key slot's default is drawn, with its label below it.
    EXPECT_NE(text.find("KPEn"), std::string::npos);
    // With no key remapped the value is empty but the blank after the equals sign stays, and with
    // no history only the heading is written.
    EXPECT_TRUE(text.ends_with("remap = \n\n; Carthex-script history\n"));
}

TEST_F(SettingsTest, AFileWrittenReadAndWrittenAgainIsTheSame) {
    // Values away from every default, the key remap and a full history ring that wraps.
    const std::string input =
        "forcesetup = 0\nusecwd = 1\nfullscreen = 1\nxdim = 1280\nydim = 720\nbpp = 32\n"
        "editorgridextent = 262144\ngrid = 4\nrendmode = 4\nvid_gamma = 0.8\nvid_contrast = 1.35\n"
        "lazytileselector = 1\ngameexecutable = /opt/kestrun/kestrun -window\n"
        "keyforward = 11\nkeybackward = 1F\nkeyturnleft = 1E\nkeyturnright = 20\nkeyrun = 36\n"
        "keystrafe = 38\nkeystandhigh = 12\nkeystandlow = 10\nkey2dmode = 47\n"
        "windowposx = -40\nwindowposy = 33\nkeyconsole = 3B\nmousesensitivity = 1.75\n"
        "mousenavigation = 0\nmousenavigationaccel = 5\nquickmapcycling = 0\n"
        "sideview_reversehorizrot = 1\nrevertCTRL = 1\nscrollamount = 6\nturnaccel = 20\n"
        "turndecel = 9\nautosavesec = 600\nautocorruptchecksec = 30\ncorruptcheck_noalreadyrefd = 1\n"
        "corruptcheck_game_brannock = 0\ncorruptcheck_heinum = 2\nfixmaponsave_sprites = 0\n"
        "keeptexturestretch = 0\nshowheightindicators = 2\nshowambiencesounds = 0\n"
        "pathsearchmode = 0\npointhighlightdist = 300\nlinehighlightdist = -2\n2d3dmode = 1\n"
        "2d3dsize = 3\n2d3d_x = 100\n2d3d_y = 200\n3dundo = 0\nautogray = 1\ngraphicsmode = 2\n"
        "upscalefactor = 2\nsamplerate = 44100\nambiencetoggle = 1\nparlock = 1\nosdtryscript = 1\n"
        "remap = 2B-9C,52-4C,FF-01\n";
    // Each value must lie within its allowed range and be spelled the way the writer spells it,
    // because every line is looked for again in the written file.
    ASSERT_EQ(readText(input), 0);
    EXPECT_EQ(warnings(), 0);
    // Every key slot: the ten read from the file, the others at their defaults.
    constexpr uint8_t slots[SETTINGS_KEY_SLOTS] = {0x11, 0x1F, 0x1E, 0x20, 0x36, 0x38, 0x1D,
                                                   0x39, 0x12, 0x10, 0xD1, 0xC9, 0x33, 0x34,
                                                   0x47, 0x1C, 0x0D, 0x0C, 0x0F, 0x3B};
    for (int k = 0; k < SETTINGS_KEY_SLOTS; ++k)
        EXPECT_EQ(settingsKeys[k], slots[k]) << "slot " << k;
    for (int i = 0; i < SETTINGS_HISTORY_LINES; ++i)
        snprintf(scriptHistory[i], sizeof scriptHistory[i], "echo %d", i);
    // hist0 is then echo 7, and the ring wraps at hist25, which is slot (7 + 25) % 32 = 0.
    scriptHistoryPos = 7;
    // Stands in for the mode change that a running program would make. Without it the file would
    // say 1024 by 768 instead of the 1280 by 720 that was read.
    videoModeWidth = xdim;
    videoModeHeight = ydim;
    const std::string first = written("first.cfg");
    // The file written says what the file read said: each of its lines comes back as it was.
    for (size_t at = 0, end; (end = input.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_TRUE(hasLine(first, input.substr(at, end - at))) << input.substr(at, end - at);

    // Clears all that the first read set, so the values checked below can come only from
    // first.cfg.
    testreset_all();
    app_install();
    log.attach();
    input_identityKeyRemap();
    ASSERT_EQ(editor_readSettings(path("first.cfg").c_str()), 0);
    EXPECT_EQ(warnings(), 0);
    EXPECT_EQ(xdim, 1280);
    EXPECT_FLOAT_EQ(mousesensitivity, 1.75f);
    EXPECT_STREQ(gameExecutable, "/opt/kestrun/kestrun -window");
    // FF is the highest code a byte can hold, so this pair reaches the last of the table's 256
    // codes.
    EXPECT_EQ(input_keyRemap[0xFF], 0x01);
    videoModeWidth = xdim;
    videoModeHeight = ydim;
    EXPECT_EQ(written("second.cfg"), first);
}

// The size written is the video mode's; before any mode was set it is the size the settings asked for.
TEST_F(SettingsTest, TheScreenSizeWrittenIsTheModesOrBeforeAnyModeTheAskedOne) {
    xdim = 800;
    ydim = 600;
    std::string text = written();
    EXPECT_TRUE(hasLine(text, "xdim = 1024"));
    EXPECT_TRUE(hasLine(text, "ydim = 768"));
    // A mode size of 0 means that no mode has been set, and the writer then falls back to xdim and
    // ydim.
    videoModeWidth = 0;
    videoModeHeight = 0;
    text = written();
    EXPECT_TRUE(hasLine(text, "xdim = 800"));
    EXPECT_TRUE(hasLine(text, "ydim = 600"));
}

TEST_F(SettingsTest, TheDefaultsSurviveAWriteAndARead) {
    input_identityKeyRemap();
    const std::string first = written("first.cfg");
    ASSERT_EQ(editor_readSettings(path("first.cfg").c_str()), 0);
    // The written defaults must themselves be acceptable to the reader: a default outside the
    // range the reader allows would bring a warning here on a first start.
    EXPECT_EQ(warnings(), 0);
    EXPECT_EQ(written("second.cfg"), first);
}

TEST_F(SettingsTest, AFileOfGarbageLinesStartsWithTheDefaultsAndReportsTheFirstLinesAndACount) {
    input_identityKeyRemap();
    const std::string defaults = written("defaults.cfg");
    // Lines of random printable characters and high bytes, some with '=' signs: none starts with ';' or
    // is blank, so each is a line the reader must pass over.
    const std::vector<uint8_t> bytes = pseudoRandomBytes(40000, 27);
    std::string text;
    int lines = 0;
    size_t at = 0;
    // One round takes at most 91 bytes, one for the length and up to 90 for the characters, so a
    // margin of 100 keeps the index inside the data.
    while (at + 100 < bytes.size()) {
        const size_t length = 1 + bytes[at++] % 90;
        std::string line;
        for (size_t k = 0; k < length; ++k) {
            const uint8_t b = bytes[at++];
            // Multiples of 7 become equals signs, so many lines look like settings. The other low
            // bytes land between 0x21 and 0x7E, since 0x21 + 93 = 0x7E, which means no blank or
            // line break can split or blank out a line.
            line += b % 7 == 0 ? '=' : b >= 0x80 ? char(b) : char(0x21 + b % 0x5E);
        }
        // A line that starts with a semicolon would be skipped as a comment without being counted,
        // and the totals below would be off.
        if (line[0] == ';') line[0] = '#';
        // Every third line ends in a carriage return and newline, the others in a newline alone.
        text += line + (lines % 3 ? "\n" : "\r\n");
        ++lines;
    }
    ASSERT_GT(lines, SETTINGS_REPORTED_LINES);
    ASSERT_EQ(readText(text), 0);
    // The first lines are reported one by one; the extra warning is the closing line with the
    // count.
    EXPECT_EQ(warnings(), SETTINGS_REPORTED_LINES + 1);
    EXPECT_TRUE(log.has(LOG_WARNING, path("in.cfg") + ": " + std::to_string(lines - SETTINGS_REPORTED_LINES) +
                                         " more lines ignored (" + std::to_string(lines) + " in all)."));
    videoModeWidth = 1024;
    EXPECT_EQ(written("after.cfg"), defaults);
}

// A file of a great many unknown, repeated and malformed lines (OSTRAVEL_SETTINGS_JUNK_LINES of them,
// 200000 unless set) costs a handful of log lines, and the settings it holds are still read.
TEST_F(SettingsTest, MillionsOfUnusableLinesAreCountedNotLoggedOneByOne) {
    const char* size = getenv("OSTRAVEL_SETTINGS_JUNK_LINES");
    const int junkLines = size ? atoi(size) : 200000;
    // Makes sure that there are more junk lines than are reported singly and that all three kinds
    // occur. A size that is not a number gives 0 from atoi and stops here.
    ASSERT_GE(junkLines, 3 * SETTINGS_REPORTED_LINES);
    std::string text = "turnaccel = 5\n";
    for (int i = 0; i < junkLines; ++i) {
        switch (i % 3) {
        case 0:
            text += "unknownkey" + std::to_string(i) + " = 1\n";
            break;
        case 1:
            text += "turnaccel = 9\n"; // set again: the first line counts
            break;
        default:
            text += "no equals sign\n";
            break;
        }
    }
    // Comes after all the junk, so it is found only if the reader goes on to the end of the file
    // once it has stopped logging single lines.
    text += "turndecel = 7\n";
    ASSERT_EQ(readText(text), 0);
    EXPECT_EQ(turnaccel, 5);
    EXPECT_EQ(turndecel, 7);
    EXPECT_EQ(warnings(), SETTINGS_REPORTED_LINES + 1);
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The count is the last line logged, and its total covers the junk alone: the two good lines,
    // turnaccel and turndecel, are not in it.
    EXPECT_EQ(lines.back(), path("in.cfg") + ": " + std::to_string(junkLines - SETTINGS_REPORTED_LINES) +
                                " more lines ignored (" + std::to_string(junkLines) + " in all).");
    // The lines reported one by one are the first ones, with their line numbers.
    EXPECT_TRUE(log.has(LOG_WARNING, path("in.cfg") + ":2: unknown setting \"unknownkey0\"; ignored."));
    EXPECT_TRUE(
        log.has(LOG_WARNING, path("in.cfg") + ":3: turnaccel is set again; the value of line 1 counts."));
    EXPECT_TRUE(log.has(LOG_WARNING, path("in.cfg") + ":4: not a \"key = value\" line; ignored."));

    // The count starts again with every file read, and as many lines as are reported one by one need
    // no count.
    log.clear();
    std::string few;
    // Exactly as many lines as are reported singly, so a count off by one would show here as an
    // extra message.
    for (int i = 0; i < SETTINGS_REPORTED_LINES; ++i)
        few += "colour = red\n";
    ASSERT_EQ(readText(few), 0);
    EXPECT_EQ(warnings(), SETTINGS_REPORTED_LINES);
    EXPECT_FALSE(log.contains("more lines ignored"));
}

// A name that is no regular file (a link to an endless device, a FIFO no one writes, a folder) is
// refused with a message, as a missing file is: every default stays.
TEST_F(SettingsTest, ANameThatIsNoRegularFileIsRefused) {
    const std::string before = written("before.cfg");
    ASSERT_EQ(symlink("/dev/zero", path("zero.cfg").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo.cfg").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("folder.cfg").c_str(), 0700), 0);
    // The folder first: a reader that took the others for files would never come back from them.
    for (const char* name : {"folder.cfg", "zero.cfg", "fifo.cfg"}) {
        SCOPED_TRACE(name);
        log.clear();
        ASSERT_EQ(editor_readSettings(path(name).c_str()), -1);
        EXPECT_TRUE(log.has(LOG_WARNING, path(name) + " is not a regular file; its settings are not read."));
        // Comparing with the file written at the start shows that the refused name changed no
        // setting, and it is repeated for each name.
        EXPECT_EQ(written("after.cfg"), before);
    }
    // A link to a regular file is read as the file.
    ASSERT_EQ(writeFile(path("real.cfg"), "turnaccel = 3\n"), 0);
    ASSERT_EQ(symlink(path("real.cfg").c_str(), path("link.cfg").c_str()), 0);
    EXPECT_EQ(editor_readSettings(path("link.cfg").c_str()), 0);
    EXPECT_EQ(turnaccel, 3);
}

// A large file (every key given many times, in any case and spacing, some first with an empty value,
// pieces of over-long lines that read as lines of their own, comments and junk) gives what a file of
// only the winning lines gives: for each key the line editor_settingsValue finds, scanning the file
// from its start for that key alone.
TEST_F(SettingsTest, ALargeFileGivesWhatTheFirstLineOfEachKeyGives) {
    input_identityKeyRemap();
    std::vector<std::string> keys;
    {
        const std::string templateText = written("keys.cfg");
        size_t at = 0;
        while (at < templateText.size()) {
            const size_t end = templateText.find('\n', at);
            const std::string line = templateText.substr(at, end - at);
            at = end == std::string::npos ? templateText.size() : end + 1;
            // The keys are taken from the writer's own output, so a new setting that it writes
            // joins this test by itself. An empty remap line still matches because the writer
            // leaves a blank after its equals sign.
            const size_t equals = line.find(" = ");
            if (line.empty() || line[0] == ';' || equals == std::string::npos) continue;
            keys.push_back(line.substr(0, equals));
        }
        // No history has been entered yet, so the written file has no hist lines and their names
        // must be added by hand.
        for (int i = 0; i < SETTINGS_HISTORY_LINES; ++i)
            keys.push_back("hist" + std::to_string(i));
    }
    ASSERT_GT(keys.size(), 60u);
    const std::vector<uint8_t> random = pseudoRandomBytes(1 << 22, 61);
    size_t r = 0;
    // Gives a number from 0 to range - 1 out of a single byte, so range must not exceed 256. The
    // index wraps, so the data can be used again from the start if it runs out.
    const auto next = [&](unsigned range) { return unsigned(random[r++ % random.size()]) % range; };
    std::string text;
    for (int round = 0; round < 120; ++round) {
        for (const std::string& key : keys) {
            std::string spelled = key;
            for (char& c : spelled)
                if (next(2)) c = char(toupper(uint8_t(c)));
            // In the first two rounds about one value in eight is empty. An empty first line still
            // claims its key, so the values in later rounds must not replace it. The two-digit
            // numbers for keys and remap are written in decimal but read as hex.
            const std::string value = round < 2 && next(8) == 0 ? ""
                                      : key == "gameexecutable" ? "/games/kr" + std::to_string(next(1000))
                                      : key == "remap"          ? "2B-9C,52-" + std::to_string(10 + next(80))
                                      : key.rfind("hist", 0) == 0 ? "echo " + std::to_string(next(100000))
                                      : key.rfind("key", 0) == 0  ? std::to_string(10 + next(80))
                                                                  : std::to_string(int(next(200)) - 20);
            switch (next(6)) {
            case 0:
                text += "; " + spelled + " = 5\n"; // a comment first
                break;
            case 1:
                // The filler takes up one whole piece, so the setting behind it starts a piece of
                // its own and counts. The continue leaves out the plain line, so in this round the
                // key appears only in that form.
                text += std::string(SETTINGS_LINE_PIECE, '#') + spelled + " = " + value + "\n"; // a piece
                continue;
            case 2:
                text += "junk without an equals sign\r\n";
                break;
            default:
                break;
            }
            // The language does not fix the order in which these random draws happen, so the text
            // may differ between compilers. The test does not depend on it, because the winning
            // lines are looked up in the same text.
            text += std::string(next(3), ' ') + spelled + std::string(next(2), '\t') + "=" +
                    std::string(next(3), ' ') + value + std::string(next(2), ' ') + (next(2) ? "\r\n" : "\n");
        }
    }
    ASSERT_GT(text.size(), size_t(1) << 20);
    ASSERT_EQ(writeFile(path("large.cfg"), text), 0);

    // The file of winning lines, found key by key.
    std::string winners;
    FILE* file = fopen(path("large.cfg").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char value[SETTINGS_VALUE_BUFFER];
    int found = 0;
    for (const std::string& key : keys) {
        // A key whose first value is empty is left out, because an empty value must act like a
        // missing line. An empty first hist3, for example, has to end the history in the large
        // file just as its absence does in the small one.
        if (editor_settingsValue(file, key.c_str(), value) > 0) {
            winners += key + " = " + value + "\n";
            ++found;
        }
    }
    fclose(file);
    // Guards against two nearly empty results agreeing: about one key in eight is expected to have
    // an empty first value, which is well below the quarter allowed here.
    EXPECT_GT(found, int(keys.size()) * 3 / 4);
    ASSERT_EQ(writeFile(path("winners.cfg"), winners), 0);

    // Starts from a full reset each time, so the second file read cannot profit from values the
    // first one left. Warnings are not compared, as the large file is bound to cause many that the
    // small one does not.
    const auto readAndWrite = [&](const std::string& name) {
        testreset_all();
        app_install();
        log.attach();
        input_identityKeyRemap();
        EXPECT_EQ(editor_readSettings(path(name).c_str()), 0);
        videoModeWidth = xdim;
        videoModeHeight = ydim;
        std::string result = written(name + ".out");
        // The window position and the history position are added as raw values, so a difference in
        // them shows even where the written text agrees.
        result += "\nwindow " + std::to_string(windowPosValid) + " " + std::to_string(windowPosX) + " " +
                  std::to_string(windowPosY) + " history " + std::to_string(scriptHistoryPos);
        return result;
    };
    const std::string expected = readAndWrite("winners.cfg");
    EXPECT_EQ(readAndWrite("large.cfg"), expected);
}

TEST_F(SettingsTest, TheConsoleSettingsAreWrittenBesideTheSettingsFile) {
    // The console has to exist before the write for its own settings to be saved as well.
    osd_init();
    // Called for the files it writes; the returned text is not needed.
    written();
    const std::string console = readTextFile(path("ct_settings.cfg"));
    EXPECT_EQ(console.rfind("// this file is automatically generated by Ostravel\n", 0), 0u);
    EXPECT_TRUE(log.has(LOG_INFO, "Wrote ct_settings.cfg"));
}

TEST_F(SettingsTest, AFailedWriteKeepsTheOldFile) {
    const std::string folder = path("ro");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string target = folder + "/ostravel.cfg";
    ASSERT_EQ(writeFile(target, "turnaccel = 5\n"), 0);
    // The file itself may be written: only a writer that replaced it in place could change it.
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    // Without write permission on the folder no new file can be created in it, so the writer fails
    // when it opens its output, before the old file is touched.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    const std::string expected =
        "Couldn't write settings file " + target + " (open failed): Permission denied.";
    // Root passes this check whatever the folder's mode says, and for root the write would
    // succeed, so that case needs another way.
    if (access(folder.c_str(), W_OK) == 0) {
        // Running as root, which writes anywhere: write from a child that has given up its rights.
        ASSERT_EQ(chmod(tempDir().c_str(), 0755), 0);
        // The block runs in a child process, so giving up root does not affect later tests. The
        // group is changed first, because after setuid the right to do so is gone. The result
        // comes back as the exit code: 0 for the expected failure and message, 1 for anything
        // else, 3 if the rights could not be dropped.
        EXPECT_EXIT(
            {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
                LogCapture capture;
                const int result = editor_writeSettings(target.c_str());
                _exit(result == -1 && capture.has(LOG_ERROR, expected) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    } else {
        EXPECT_EQ(editor_writeSettings(target.c_str()), -1);
        EXPECT_TRUE(log.has(LOG_ERROR, expected));
    }
    // Gives the owner write permission again, without which the folder's contents could not be
    // removed by an ordinary user.
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(readTextFile(target), "turnaccel = 5\n");
    EXPECT_NE(access((folder + "/ct_settings.cfg").c_str(), F_OK), 0);
}

TEST_F(SettingsTest, AShortWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string target = path("ostravel.cfg");
    ASSERT_EQ(writeFile(target, "turnaccel = 5\n"), 0);
    // A file-size limit below the settings file's size makes the write come up short, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // return an error that the writer can handle.
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because the limit holds for the whole process and
    // would also hit files written by the test framework.
    const int result = editor_writeSettings(target.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.hasPrefix(LOG_ERROR, "Couldn't write settings file " + target + " (write failed): "));
    EXPECT_EQ(readTextFile(target), "turnaccel = 5\n");
    // The -A option lists names that begin with a dot as well, so a hidden temporary file would be
    // noticed. The old settings file must be the only entry.
    EXPECT_EQ(runTool("ls -A " + shellQuote(tempDir())).output, "ostravel.cfg\n");
}

} // namespace
