// The process entry, system start and stop, message boxes.
#include "engine/platform/sdlayer.h"

#include "engine/core/cpuid.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/gtkloader.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/startupwindow.h"
#include "engine/platform/startupwindow_dialog.h"
#include "engine/platform/timer.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

uint8_t sdlayer_sdlVersion[3];
int glNoFog;

namespace {

// Puts both globals back to the values they have at program start, so that one test's environment
// or version check does not show in the next.
void sdlayer_reset() {
    memset(sdlayer_sdlVersion, 0, sizeof sdlayer_sdlVersion);
    glNoFog = 0;
}
const TestResetHook resetHook(sdlayer_reset);

// SDL scan code -> set-1 make code; 0xE0-prefixed keys carry bit 7.
struct ScancodeKey {
    uint16_t scancode;
    uint8_t key;
};
// An extended key is its plain partner with bit 7 added: scan code 224 gives 0x1D and 228 gives
// 0x9D, which is 0x1D + 0x80. Several scan codes may share a key, as 93, 156 and 216 share 0x4C. A
// scan code with no entry, such as 50, ends up as key 0.
constexpr ScancodeKey keyTable[] = {
    {4, 0x1E},   {5, 0x30},   {6, 0x2E},   {7, 0x20},   {8, 0x12},   {9, 0x21},   {10, 0x22},  {11, 0x23},
    {12, 0x17},  {13, 0x24},  {14, 0x25},  {15, 0x26},  {16, 0x32},  {17, 0x31},  {18, 0x18},  {19, 0x19},
    {20, 0x10},  {21, 0x13},  {22, 0x1F},  {23, 0x14},  {24, 0x16},  {25, 0x2F},  {26, 0x11},  {27, 0x2D},
    {28, 0x15},  {29, 0x2C},  {30, 0x02},  {31, 0x03},  {32, 0x04},  {33, 0x05},  {34, 0x06},  {35, 0x07},
    {36, 0x08},  {37, 0x09},  {38, 0x0A},  {39, 0x0B},  {40, 0x1C},  {41, 0x01},  {42, 0x0E},  {43, 0x0F},
    {44, 0x39},  {45, 0x0C},  {46, 0x0D},  {47, 0x1A},  {48, 0x1B},  {49, 0x2B},  {51, 0x27},  {52, 0x28},
    {53, 0x29},  {54, 0x33},  {55, 0x34},  {56, 0x35},  {57, 0x3A},  {58, 0x3B},  {59, 0x3C},  {60, 0x3D},
    {61, 0x3E},  {62, 0x3F},  {63, 0x40},  {64, 0x41},  {65, 0x42},  {66, 0x43},  {67, 0x44},  {68, 0x57},
    {69, 0x58},  {71, 0x46},  {72, 0x59},  {73, 0xD2},  {74, 0xC7},  {75, 0xC9},  {76, 0xD3},  {77, 0xCF},
    {78, 0xD1},  {79, 0xCD},  {80, 0xCB},  {81, 0xD0},  {82, 0xC8},  {83, 0x45},  {84, 0xB5},  {85, 0x37},
    {86, 0x4A},  {87, 0x4E},  {88, 0x9C},  {89, 0x4F},  {90, 0x50},  {91, 0x51},  {92, 0x4B},  {93, 0x4C},
    {94, 0x4D},  {95, 0x47},  {96, 0x48},  {97, 0x49},  {98, 0x52},  {99, 0x53},  {100, 0x56}, {118, 0xDD},
    {154, 0x54}, {156, 0x4C}, {216, 0x4C}, {224, 0x1D}, {225, 0x2A}, {226, 0x38}, {227, 0xDB}, {228, 0x9D},
    {229, 0x36}, {230, 0xB8}, {231, 0xDC},
};

} // namespace

// Must run before SDL video starts, because SDL reads some hints only while a subsystem is
// starting.
void sdlayer_setHints() {
    // Keeps SDL from turning SIGINT and SIGTERM into SDL_QUIT events, so Ctrl+C in a terminal
    // keeps its usual effect.
    SDL_SetHint("SDL_NO_SIGNAL_HANDLERS", "1");
    SDL_SetHint("SDL_VIDEO_HIGHDPI_DISABLED", "1");
    // The click that brings the window to the front is not also delivered as a button press.
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "0");
    SDL_SetHint("SDL_AUDIO_RESAMPLING_MODE", "3");
    SDL_SetHint("SDL_MOUSE_RELATIVE_SCALING", "0");
}

void sdlayer_setDriverEnvironment() {
    // Text that does not start with a number counts as 0.
    if (const char* fog = getenv("TALMOR_NO_OPENGL_FOG")) glNoFog = int(strtol(fog, nullptr, 10));
    // Only whether these variables are present counts, not their values.
    if (getenv("TALMOR_NO_GL_THREADED_OPTIMIZATIONS")) return;
    // The last argument, 0, keeps a value the user has already exported.
    if (!getenv("TALMOR_NO_NVIDIA_THREADED_OPTIMIZATIONS")) setenv("__GL_THREADED_OPTIMIZATIONS", "1", 0);
    if (!getenv("TALMOR_NO_MESA_THREADED_OPTIMIZATIONS")) setenv("mesa_glthread", "true", 0);
}

void sdlayer_fillScancodeTable() {
    // Cleared first, so that scan codes without an entry read as key 0.
    memset(input_scancodeToKey, 0, sizeof input_scancodeToKey);
    for (const ScancodeKey& entry : keyTable)
        input_scancodeToKey[entry.scancode] = entry.key;
}

void sdlayer_skipUnreachableWayland() {
    const char* asked = getenv("SDL_VIDEODRIVER");
    if (asked && asked[0]) return;
    // The Wayland client library reaches a compositor through an inherited socket, an absolute socket
    // path, or a socket in XDG_RUNTIME_DIR; with none of them it cannot connect, and says so on standard
    // error ("XDG_RUNTIME_DIR is invalid or not set") before the program can say which display is
    // missing. Every other driver is still tried, in SDL's own order.
    const auto set = [](const char* name) {
        // Only an absolute path counts. WAYLAND_DISPLAY=wayland-0 is a name inside XDG_RUNTIME_DIR
        // and is of no use without that directory.
        const char* value = getenv(name);
        return value && value[0] == '/';
    };
    // This one holds a descriptor number, not a path, so it only has to be non-empty.
    const char* socket = getenv("WAYLAND_SOCKET");
    if ((socket && socket[0]) || set("WAYLAND_DISPLAY") || set("XDG_RUNTIME_DIR")) return;
    // Builds the comma-separated list that SDL tries from left to right: x11, wayland, dummy
    // becomes "x11,dummy". It can still contain drivers that show nothing; sdlayer_displayMissing
    // looks for those once video has started.
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
        const char* driver = SDL_GetVideoDriver(i);
        if (!driver || strcmp(driver, "wayland") == 0) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += driver;
    }
    if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

int sdlayer_displayMissing() {
    // Asks the environment and not SDL's hint, so the list set by sdlayer_skipUnreachableWayland
    // is not mistaken for the user's choice.
    const char* asked = getenv("SDL_VIDEODRIVER");
    if (asked && asked[0]) return 0;
    // With no display SDL falls back on a driver that draws into memory: the program would run unseen,
    // with no window to end it from.
    const char* driver = SDL_GetCurrentVideoDriver();
    // A null driver means that SDL video did not start at all.
    return !driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0;
}

int sdlayer_main(int argc, char** argv) {
    baselayer_createAllocator();

    log_setInternalVerbosity(LOG_DBG);
    log_setPreambleColumns(false, false, false, false);
    pthread_setname_np(pthread_self(), "main");
    log_setVerbosityNamer(baselayer_verbosityName);
    log_addCallback("engine", baselayer_logSink, nullptr, LOG_MAX);
    log_setFatalHandler(baselayer_fatalHandler);
    log_init("main thread", true);

    // SDL keeps the system allocator: fatal_exit releases the program's heap before it may show an SDL
    // message box.
    sdlayer_setHints();
    sdlayer_setDriverEnvironment();
    // The hints, the driver variables and the driver list all have to be in place before
    // SDL_InitSubSystem below, which picks the video driver.
    sdlayer_fillScancodeTable();
    sdlayer_skipUnreachableWayland();
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        SDL_InitSubSystem(SDL_INIT_VIDEO); // a failure is reported by initsystem
    // Tested before GTK is loaded and the editor runs, so this early return has only SDL to shut
    // down.
    if (sdlayer_displayMissing()) {
        const char* display = getenv("DISPLAY");
        if (display && display[0])
            fprintf(stderr, "No display found: DISPLAY=\"%s\" names no display that answers.\n", display);
        else
            fprintf(stderr, "No display found: DISPLAY is not set.\n");
        fprintf(stderr, "Run the editor on a desktop, or set SDL_VIDEODRIVER to run it without one.\n");
        SDL_Quit();
        return 1;
    }

    // Becomes nonzero only when the library has loaded and its initialisation has succeeded.
    // Message boxes, the event pump and the clean-up below all choose their path by it.
    gtkloader_ready = 0;
    if (gtkloader_load() >= 0) {
        // Gets the addresses of argc and argv because GTK's initialisation can take its own
        // options out of them; the editor then sees what is left.
        gtkloader_ready = gtkloader_initCheck(&argc, &argv);
        if (gtkloader_ready) gtkloader_makeIcon(sdlayer_iconPixels, SDLAYER_ICON_SIZE, SDLAYER_ICON_SIZE);
    }
    if (gtkloader_ready) startupwindow_open();
    baselayer_redirectStdout();

    int status = 0;
    if (editorCalls.main) {
        status = editorCalls.main(argc, argv);
    } else {
        puts("Ostravel: the editor is not built yet.");
        // Standard output was redirected above and may be buffered, so the line is pushed out at
        // once.
        fflush(stdout);
    }

    // The window and the icon go before the unload, since releasing them needs the GTK code that
    // the unload takes away.
    if (gtkloader_ready) {
        startupwindow_close();
        gtkloader_releaseIcon();
    }
    gtkloader_unload();
    // From here on sdlayer_messageBox goes through SDL instead of calling into the unloaded
    // library.
    gtkloader_ready = 0;
    return status;
}

// Compares the SDL found at run time with the headers used for the build; a difference is only
// logged, and only when SDL gives no revision text. The return value depends on the run-time
// version alone.
int sdlayer_checkVersion() {
    SDL_version linked;
    SDL_GetVersion(&linked);
    sdlayer_sdlVersion[0] = linked.major;
    sdlayer_sdlVersion[1] = linked.minor;
    sdlayer_sdlVersion[2] = linked.patch;
    SDL_version compiled;
    SDL_VERSION(&compiled);
    const char* revision = SDL_GetRevision();
    if (revision && revision[0])
        LOG_F(LOG_INFO, "Initializing SDL %d.%d.%d (%s)", linked.major, linked.minor, linked.patch, revision);
    else if (linked.major != compiled.major || linked.minor != compiled.minor ||
             linked.patch != compiled.patch)
        LOG_F(LOG_INFO, "Initializing SDL %d.%d.%d (built against version %d.%d.%d)", linked.major,
              linked.minor, linked.patch, compiled.major, compiled.minor, compiled.patch);
    else
        LOG_F(LOG_INFO, "Initializing SDL %d.%d.%d", linked.major, linked.minor, linked.patch);
    // Version 2.0.4 gives 2004 and fails, 2.0.5 gives 2005 and passes, and 2.26.0 gives 4600 and
    // passes.
    if (linked.major * 1000 + linked.minor * 100 + linked.patch > 2004) return 0;
    LOG_F(LOG_ERROR, "You need SDL %d.%d.%d or newer to run %s.", 2, 0, 5, sdlayer_appTitle);
    return -1;
}

int initsystem() {
    cpuid_identify();
    if (sdlayer_checkVersion() < 0) return -1;
    // Video is normally running already, started by sdlayer_main. If that attempt failed, this is
    // the second one, and the one whose error is logged. A failure here does not stop the program:
    // it goes on without video and still returns 0.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LOG_F(LOG_ERROR, "SDL initialization failed: %s.", SDL_GetError());
        LOG_F(LOG_WARNING, "Non-interactive mode enabled; this is probably not what you want.");
        LOG_F(LOG_GFX, "Video output disabled.");
        sdlayer_noVideo = 1;
        sdlayer_noGl = 1;
    }
    // SDL turns text input on by itself when video starts on a desktop. It is turned off here
    // until something asks for it.
    SDL_StopTextInput();
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    timer_init(120);
    frameBuffer = nullptr;
    frameBytesPerLine = 0;
    // Everything below needs a video driver.
    if (sdlayer_noVideo) return 0;
    // A null path picks the system's default OpenGL library. Without it the window can still be
    // used, so only sdlayer_noGl is set.
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        LOG_F(LOG_ERROR, "Failed loading OpenGL driver: %s; all OpenGL modes are unavailable.",
              SDL_GetError());
        sdlayer_noGl = 1;
    }
    if (const char* driver = SDL_GetCurrentVideoDriver()) LOG_F(LOG_INFO, "Using '%s' video driver.", driver);
    sdlayer_setWindowTitle(sdlayer_appTitle);
    sdlayer_displayCount = SDL_GetNumVideoDisplays();
    return 0;
}

void sdlayer_shutdown() {
    // Input comes first: giving up the mouse grab and closing the controllers need SDL still
    // running.
    sdlayer_releaseInput();
    if (sdlayer_iconSurface) SDL_FreeSurface(sdlayer_iconSurface);
    // Cleared so that a second shutdown does not free the surface again.
    sdlayer_iconSurface = nullptr;
    SDL_GL_UnloadLibrary();
    SDL_Quit();
}

namespace {
// Shared by the message box and the public formatter. Text that is too long is cut to 1535
// characters and a NUL; a formatting error, which vsnprintf reports as a negative result, gives an
// empty string.
void formatMessageText(char* buffer, bool tabsToSpaces, const char* format, va_list args) {
    buffer[0] = '\0';
    if (vsnprintf(buffer, SDLAYER_MESSAGE_BYTES, format, args) < 0) buffer[0] = '\0';
    buffer[SDLAYER_MESSAGE_BYTES - 1] = '\0';
    if (tabsToSpaces)
        for (char* c = buffer; *c; c++)
            if (*c == '\t') *c = ' ';
}
} // namespace

void sdlayer_formatMessageText(char* buffer, bool tabsToSpaces, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatMessageText(buffer, tabsToSpaces, format, args);
    va_end(args);
}

int sdlayer_messageBox(const char* title, const char* format, ...) {
    char text[SDLAYER_MESSAGE_BYTES];
    // Read once, so that the treatment of tabs and the choice of box below cannot disagree.
    const bool throughGtk = gtkloader_ready;
    va_list args;
    va_start(args, format);
    formatMessageText(text, !throughGtk, format, args);
    va_end(args);
    if (throughGtk) {
        startupwindow_messageBox(title, text);
        return 0;
    }
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}
