#include "engine/platform/baselayer.h"
#include "engine/core/log.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/timer.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SdlayerTest : public OstravelTest {};
using SdlayerDeathTest = SdlayerTest;

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The key table, written against SDL's own scan-code names.
struct KeyCase {
    SDL_Scancode scancode;
    uint8_t key;
};
constexpr KeyCase keyCases[] = {
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_PAUSE, 0x59},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_MENU, 0xDD},
    {SDL_SCANCODE_SYSREQ, 0x54},
    {SDL_SCANCODE_CLEAR, 0x4C},
    {SDL_SCANCODE_KP_CLEAR, 0x4C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_PRINTSCREEN, 0},
    {SDL_SCANCODE_NONUSHASH, 0},
    {SDL_SCANCODE_UNKNOWN, 0},
    {SDL_SCANCODE_F13, 0},
    {SDL_SCANCODE_VOLUMEUP, 0},
};

TEST_F(SdlayerTest, ScancodeTable) {
    memset(input_scancodeToKey, 0xFF, sizeof input_scancodeToKey);
    sdlayer_fillScancodeTable();
    for (const KeyCase& test : keyCases)
        EXPECT_EQ(input_scancodeToKey[test.scancode], test.key) << "scan code " << int(test.scancode);
    // 26 letters, 10 digits, 5 + 5 + 7 punctuation and control keys, 12 function keys, 2, 6 navigation,
    // 4 arrows, 6 keypad operators, 11 keypad digits and period, 5 extra keys and 8 modifiers.
    int mapped = 0;
    for (uint8_t key : input_scancodeToKey)
        mapped += key != 0;
    EXPECT_EQ(mapped, 26 + 10 + 5 + 5 + 7 + 12 + 2 + 6 + 4 + 6 + 11 + 5 + 8);
}

struct EnvCase {
    const char* name;
    const char* setVariables[3][2]; // name, value pairs; null name ends
    const char* expectGl;           // "(unset)" when not set
    const char* expectMesa;
};

constexpr EnvCase envCases[] = {
    {"defaults", {}, "1", "true"},
    {"user value survives", {{"__GL_THREADED_OPTIMIZATIONS", "0"}}, "0", "true"},
    {"user mesa value survives", {{"mesa_glthread", "false"}}, "1", "false"},
    {"all off, even empty", {{"TALMOR_NO_GL_THREADED_OPTIMIZATIONS", ""}}, "(unset)", "(unset)"},
    {"all off by any value", {{"TALMOR_NO_GL_THREADED_OPTIMIZATIONS", "0"}}, "(unset)", "(unset)"},
    {"no nvidia", {{"TALMOR_NO_NVIDIA_THREADED_OPTIMIZATIONS", "0"}}, "(unset)", "true"},
    {"no mesa", {{"TALMOR_NO_MESA_THREADED_OPTIMIZATIONS", ""}}, "1", "(unset)"},
};

const char* driverVariables[] = {"__GL_THREADED_OPTIMIZATIONS",
                                 "mesa_glthread",
                                 "TALMOR_NO_GL_THREADED_OPTIMIZATIONS",
                                 "TALMOR_NO_NVIDIA_THREADED_OPTIMIZATIONS",
                                 "TALMOR_NO_MESA_THREADED_OPTIMIZATIONS",
                                 "TALMOR_NO_OPENGL_FOG",
                                 "TALMOR_LOGSTDOUT"};

void clearDriverVariables() {
    for (const char* name : driverVariables)
        unsetenv(name);
}

// Runs the program's entry as the executable would and ends the process with its result. The tests have
// no display: they ask for SDL's dummy driver, as a user who means to run without one does.
[[noreturn]] void runEntryAndExit() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    char name[] = "ostravel";
    char* argv[] = {name, nullptr};
    _exit(sdlayer_main(1, argv));
}

const char* orUnset(const char* value) {
    return value ? value : "(unset)";
}

// The editor stand-in reports the driver variables it sees on stderr.
int reportingEditor(int, char**) {
    fprintf(stderr, "gl=[%s] mesa=[%s] fog=%d\n", orUnset(getenv("__GL_THREADED_OPTIMIZATIONS")),
            orUnset(getenv("mesa_glthread")), glNoFog);
    fflush(stderr);
    return 5;
}

std::string quoteRegex(const std::string& text) {
    std::string quoted;
    for (char c : text) {
        if (strchr("[]().*+?^$\\|{}", c)) quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// Each case runs the entry function in a child process, so the environment changes stay there.
TEST_F(SdlayerDeathTest, DriverEnvironmentReachesTheEditor) {
    for (const EnvCase& test : envCases) {
        std::string expected = "gl=[" + std::string(test.expectGl) + "] mesa=[" + test.expectMesa + "]";
        EXPECT_EXIT(
            {
                clearDriverVariables();
                for (const auto& variable : test.setVariables)
                    if (variable[0]) setenv(variable[0], variable[1], 1);
                editorCalls.main = reportingEditor;
                runEntryAndExit();
            },
            ::testing::ExitedWithCode(5), quoteRegex(expected))
            << test.name;
    }
}

TEST_F(SdlayerDeathTest, FogVariableIsReadAsBaseTenNumber) {
    const struct {
        const char* value;
        const char* expect;
    } cases[] = {{"3", "fog=3"}, {"fog", "fog=0"}, {"010", "fog=10"}};
    for (const auto& test : cases)
        EXPECT_EXIT(
            {
                clearDriverVariables();
                setenv("TALMOR_NO_OPENGL_FOG", test.value, 1);
                sdlayer_setDriverEnvironment();
                reportingEditor(0, nullptr);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), test.expect)
            << test.value;
}

int printingEditor(int, char**) {
    printf("to stdout\n");
    fprintf(stderr, "to stderr\n");
    return 0;
}

TEST_F(SdlayerDeathTest, LogStdoutRedirectsBothStreams) {
    const struct {
        const char* value;
        bool redirected;
    } cases[] = {{"true", true}, {"TrUe", true}, {"1", false}, {"yes", false}};
    for (const auto& test : cases) {
        std::string dir = tempDir() + "/" + test.value;
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        EXPECT_EXIT(
            {
                clearDriverVariables();
                if (chdir(dir.c_str()) != 0) _exit(9);
                setenv("TALMOR_LOGSTDOUT", test.value, 1);
                editorCalls.main = printingEditor;
                runEntryAndExit();
            },
            ::testing::ExitedWithCode(0), "");
        std::string path = dir + "/stdout.txt";
        EXPECT_EQ(fileExists(path), test.redirected) << test.value;
        if (test.redirected) {
            std::string text = readTextFile(path);
            EXPECT_NE(text.find("to stdout\n"), std::string::npos) << text;
            EXPECT_NE(text.find("to stderr\n"), std::string::npos) << text;
        }
    }
}

// The built program runs the editor. SDL's dummy video driver needs no X server and loads no OpenGL
// driver (whose own start-up blocks, left behind when SDL unloads it, the leak checker of the sanitizer
// build would count). "-help" ends after the usage box with status 0; in a folder without palette.dat
// the engine cannot start: a fatal error naming the reason, status 1.
TEST_F(SdlayerTest, TheProgramRunsTheEditor) {
    const std::string prefix = "cd " + tempDir() +
                               " && touch user_profiles_disabled && env -u DISPLAY -u TALMOR_LOGSTDOUT "
                               "SDL_VIDEODRIVER=dummy " OSTRAVEL_BINARY_DIR "/app/ostravel";
    EXPECT_EQ(runTool(prefix + " -help 2>/dev/null").status, 0);
    const ToolResult run = runTool(prefix + " 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("There was a problem initializing the engine: No palette found."),
              std::string::npos)
        << run.output;
}

// Without a display the program does not run unseen: with DISPLAY unset, or naming a display no server
// answers, and no SDL_VIDEODRIVER asked for, it says on standard error that no display was found, naming
// DISPLAY, and ends with status 1 before the editor starts (the folder has palette and art, so the
// editor would run until killed). Its line is the first the terminal shows, also where no Wayland
// compositor can be reached (no XDG_RUNTIME_DIR), whose client library would complain first. The time
// limit only ends a run that never ends.
TEST_F(SdlayerTest, WithoutADisplayTheProgramSaysSoAndEnds) {
    ASSERT_EQ(genpal_writeFile(tempDir() + "/palette.dat", genpal_default()), 0);
    GenArt art;
    art.tiles = {genart_patternTile(8, 16, 3)};
    ASSERT_EQ(genart_writeFile(tempDir() + "/tiles000.art", art), 0);
    ASSERT_EQ(genmap_writeFile(tempDir() + "/demo.map", genmap_twoRooms(), 7), 0);
    const std::string prefix =
        "cd " + tempDir() +
        " && touch user_profiles_disabled && timeout -s KILL 60 env -u TALMOR_LOGSTDOUT "
        "-u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u WAYLAND_SOCKET ";
    const std::string program = " " OSTRAVEL_BINARY_DIR "/app/ostravel -usecwd demo.map 2>&1";
    const struct {
        const char* environment;
        const char* said;
    } cases[] = {
        {"-u DISPLAY -u XDG_RUNTIME_DIR", "No display found: DISPLAY is not set."},
        {"-u DISPLAY XDG_RUNTIME_DIR=relative", "No display found: DISPLAY is not set."},
        {"-u DISPLAY XDG_RUNTIME_DIR=.", "No display found: DISPLAY is not set."},
        {"-u XDG_RUNTIME_DIR DISPLAY=:9371",
         "No display found: DISPLAY=\":9371\" names no display that answers."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        // "." is made absolute: a folder with no compositor's socket in it.
        std::string environment = c.environment;
        const size_t dot = environment.find("=.");
        if (dot != std::string::npos) environment.replace(dot + 1, 1, tempDir());
        const ToolResult run = runTool(prefix + environment + program);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output.rfind(c.said, 0), 0u) << run.output;
    }
}

TEST_F(SdlayerTest, WindowTitleIsCutTo255Characters) {
    EXPECT_STREQ(sdlayer_appTitle, "Quarn Engine");
    std::string longTitle;
    for (int i = 0; i < 300; i++)
        longTitle += char('a' + i % 26);
    sdlayer_setWindowTitle(longTitle.c_str());
    EXPECT_EQ(std::string(sdlayer_appTitle), longTitle.substr(0, 255));
    ASSERT_NE(sdlayer_iconSurface, nullptr);
    EXPECT_EQ(sdlayer_iconSurface->w, 48);
    EXPECT_EQ(sdlayer_iconSurface->h, 48);
    sdlayer_setWindowTitle(sdlayer_appTitle);
    EXPECT_EQ(std::string(sdlayer_appTitle), longTitle.substr(0, 255));
    sdlayer_setWindowTitle("Ostravel");
    EXPECT_STREQ(sdlayer_appTitle, "Ostravel");
}

// The box text is cut to 1535 characters; tabs stay for GTK's box and become spaces for SDL's. (The
// display tests show the box through GTK.)
TEST_F(SdlayerTest, MessageBoxTextIsCut) {
    std::string longText(2000, 'm');
    char buffer[SDLAYER_MESSAGE_BYTES];
    sdlayer_formatMessageText(buffer, false, "%s\tend", longText.c_str());
    EXPECT_EQ(std::string(buffer), longText.substr(0, 1535));
    sdlayer_formatMessageText(buffer, false, "a\tb");
    EXPECT_STREQ(buffer, "a\tb");
    sdlayer_formatMessageText(buffer, true, "%s\t%d\t", "col", 2);
    EXPECT_STREQ(buffer, "col 2 ");
}

// With DISPLAY unset SDL's box cannot be shown: the result is negative and nothing blocks.
TEST_F(SdlayerTest, SdlMessageBoxWithoutDisplayFails) {
    EXPECT_LT(sdlayer_messageBox("Notice", "text"), 0);
}

TEST_F(SdlayerTest, CheckVersionReadsTheLinkedVersion) {
    SDL_version linked;
    SDL_GetVersion(&linked);
    LogCapture log(LOG_INFO);
    EXPECT_EQ(sdlayer_checkVersion(), 0);
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(sdlayer_sdlVersion[0], linked.major);
    EXPECT_EQ(sdlayer_sdlVersion[1], linked.minor);
    EXPECT_EQ(sdlayer_sdlVersion[2], linked.patch);
    ASSERT_EQ(lines.size(), 1u);
    char expected[64];
    snprintf(expected, sizeof expected, "Initializing SDL %d.%d.%d", linked.major, linked.minor,
             linked.patch);
    EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
}

// When SDL video cannot start, the program goes on without video and OpenGL.
TEST_F(SdlayerDeathTest, InitsystemWithoutVideo) {
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            log_setStderrVerbosity(LOG_MAX);
            int result = initsystem();
            fprintf(stderr, "result=%d noVideo=%d noGl=%d timer=%d\n", result, sdlayer_noVideo, sdlayer_noGl,
                    timer_rateHz);
            _exit(0);
        },
        ::testing::ExitedWithCode(0),
        "SDL initialization failed: .*Non-interactive mode enabled; this is probably not what you want\\..*"
        "Video output disabled\\..*result=0 noVideo=1 noGl=1 timer=120");
}

// The dummy driver starts video without OpenGL.
TEST_F(SdlayerDeathTest, InitsystemWithDummyVideo) {
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            log_setStderrVerbosity(LOG_MAX);
            int result = initsystem();
            fprintf(stderr, "result=%d noVideo=%d noGl=%d displays=%d\n", result, sdlayer_noVideo,
                    sdlayer_noGl, sdlayer_displayCount);
            sdlayer_shutdown();
            _exit(sdlayer_iconSurface == nullptr ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "Using 'dummy' video driver\\..*result=0 noVideo=0 noGl=1 displays=1");
}

TEST_F(SdlayerDeathTest, FatalExitReportsAndEndsWithStatusOne) {
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            memory_createHeap();
            char* message = memory_strdup("Failure in initsystem()!");
            fatal_exit(message, "engine.cpp", 123, "enginePreInit");
        },
        ::testing::ExitedWithCode(1),
        "fatal_exit\\(Failure in initsystem\\(\\)!\\) at engine\\.cpp:123 in enginePreInit\\(\\)");
}

int crashSaves;
void countCrashSave() {
    crashSaves++;
    fprintf(stderr, "crash save %d\n", crashSaves);
}

TEST_F(SdlayerDeathTest, FatalHandlerSavesTheMapAndExits) {
    EXPECT_EXIT(
        {
            memory_createHeap();
            editorCalls.crashSave = countCrashSave;
            log_setFatalHandler(baselayer_fatalHandler);
            log_fatal("logger gave up");
        },
        ::testing::ExitedWithCode(1), "logger gave up.*crash save 1");
    // With the program's own crash save, whose crash copy goes into the working directory.
    EXPECT_EXIT(
        {
            if (chdir(tempDir().c_str()) != 0) _exit(9);
            baselayer_fatalHandler();
        },
        ::testing::ExitedWithCode(1), "");
}

int crashingEditor(int, char**) {
    raise(SIGSEGV);
    return 0;
}

// The entry installs the crash reports: a crash in the editor ends the process by the signal.
TEST_F(SdlayerDeathTest, CrashInsideTheProgramIsReported) {
    EXPECT_EXIT(
        {
            clearDriverVariables();
            unsetenv("DISPLAY");
            editorCalls.main = crashingEditor;
            runEntryAndExit();
        },
        ::testing::KilledBySignal(SIGSEGV), "SIGSEGV");
}

TEST_F(SdlayerTest, IconIsOpaqueInsideAndClearInTheCorners) {
    EXPECT_EQ(sdlayer_iconPixels[3], 0);                        // top-left corner
    EXPECT_EQ(sdlayer_iconPixels[(24 * 48 + 24) * 4 + 3], 255); // centre
}

} // namespace
