// Video modes: whether there is video and OpenGL, the mode list of a display and the closest mode.
#include "engine/platform/sdlayer_modes.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/displaybackend.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds a deduplicated, sorted table of display modes and picks from it the row that best fits a
// requested size. The table is made lazily: sdlayer_findClosestMode first calls
// sdlayer_listVideoModes, which returns at once while sdlayer_modeListValid is set. Code that
// changes what the table depends on, such as the display or the loss of OpenGL, therefore has to
// clear that flag, or the old rows stay in use. The results of a search are indexes into
// videoModes and hold until the next rebuild.
uint8_t sdlayer_noVideo;
uint8_t sdlayer_noGl;
int sdlayer_displayCount;

VideoMode videoModes[MAXVIDMODES];
int videoModeCount;
uint8_t sdlayer_modeListValid;

int32_t r_displayindex;

namespace {

void sdlayer_modes_reset() {
    sdlayer_noVideo = 0;
    sdlayer_noGl = 0;
    sdlayer_displayCount = 0;
    std::fill(std::begin(videoModes), std::end(videoModes), VideoMode{});
    videoModeCount = 0;
    sdlayer_modeListValid = 0;
    r_displayindex = 0;
}
const TestResetHook resetHook(sdlayer_modes_reset);

// The windowed sizes offered besides the display's own modes, when the display is large enough.
struct Size {
    int width, height;
};
constexpr Size standardSizes[] = {
    {2560, 1440}, {2560, 1200}, {2560, 1080}, {1920, 1440}, {1920, 1200}, {1920, 1080},
    {1680, 1050}, {1600, 1200}, {1600, 900},  {1366, 768},  {1280, 1024}, {1280, 960},
    {1280, 720},  {1152, 864},  {1024, 768},  {1024, 600},  {800, 600},   {640, 480},
    {640, 400},   {512, 384},   {480, 360},   {400, 300},   {320, 240},   {320, 200},
};

// The ratio is taken in floating point, since integer division would turn 1280/1024 into 1. That
// size gives 1.25 and passes, while a portrait 1080x1920 gives 0.56 and is left out.
bool usableSize(int width, int height) {
    return width >= 640 && width < 10240 && height >= 480 && height < 4320 &&
           float(width) / float(height) >= 1.2f;
}

void addMode(int width, int height, int bitsPerPixel, int fullscreenMode) {
    if (videoModeCount >= MAXVIDMODES) return;
    // A display may report one size several times, for example with different refresh rates, which
    // a row does not record. Such repeats collapse into one row here.
    for (int i = 0; i < videoModeCount; i++) {
        const VideoMode& row = videoModes[i];
        if (row.width == width && row.height == height && row.bpp == bitsPerPixel &&
            row.fullscreen == fullscreenMode)
            return;
    }
    videoModes[videoModeCount++] = {width, height, uint8_t(bitsPerPixel), uint8_t(fullscreenMode)};
}

bool displayExists(int display) {
    return display >= 0 && display < displayBackend.displayCount();
}

} // namespace

int sdlayer_resolveDisplay(int display) {
    if (displayExists(display)) return display;
    return displayExists(r_displayindex) ? r_displayindex : 0;
}

void sdlayer_listVideoModes(int display) {
    display = sdlayer_resolveDisplay(display);
    // The flag does not say which display the rows came from, so asking for another display
    // changes nothing until the flag is cleared.
    if (sdlayer_modeListValid || sdlayer_noVideo) return;

    char name[256] = "";
    if (const char* full = displayBackend.displayName(display)) {
        // Leading parentheses are skipped first, as the cut at the next one would otherwise leave
        // an empty name. "Panel (HDMI)" becomes "Panel ".
        while (*full == '(')
            full++;
        snprintf(name, sizeof name, "%s", full);
        if (char* paren = strchr(name, '(')) *paren = '\0';
    }
    LOG_F(LOG_GFX, "Detecting video modes for display %d (%s)...", display, name);

    videoModeCount = 0;
    int listed = 0;
    int modeCount = displayBackend.modeCount(display);
    for (int i = 0; i < modeCount; i++) {
        SDL_DisplayMode mode{};
        if (displayBackend.mode(display, i, &mode) != 0 || !usableSize(mode.w, mode.h)) continue;
        listed++;
        addMode(mode.w, mode.h, 8, 1);
        addMode(mode.w, mode.h, 8, 0);
        if (!sdlayer_noGl) {
            addMode(mode.w, mode.h, 32, 1);
            addMode(mode.w, mode.h, 32, 0);
        }
    }
    if (listed == 0) baselayer_startupPrintf("No fullscreen modes available!\n");

    SDL_DisplayMode largest{};
    // Mode 0 serves as the largest, as SDL sorts modes widest first. On a 1920x1080 display
    // 1680x1050 is offered as a window, but 1600x1200 is not, because 1200 exceeds 1080.
    if (modeCount > 0 && displayBackend.mode(display, 0, &largest) == 0)
        for (const Size& size : standardSizes) {
            if (size.width > largest.w || size.height > largest.h || !usableSize(size.width, size.height))
                continue;
            addMode(size.width, size.height, 8, 0);
            if (!sdlayer_noGl) addMode(size.width, size.height, 32, 0);
        }

    std::sort(videoModes, videoModes + videoModeCount, [](const VideoMode& a, const VideoMode& b) {
        if (a.fullscreen != b.fullscreen) return a.fullscreen > b.fullscreen;
        if (a.bpp != b.bpp) return a.bpp > b.bpp;
        if (a.width != b.width) return a.width > b.width;
        return a.height > b.height;
    });
    sdlayer_modeListValid = 1;
}

int sdlayer_findClosestMode(int* width, int* height, int bitsPerPixel, int fullscreenMode, int force) {
    sdlayer_listVideoModes(-1);
    if (bitsPerPixel > 8 && sdlayer_noGl) return -1;
    *width = std::clamp(*width & ~1, 320, 10240);
    *height = std::clamp(*height & ~1, 200, 4320);
    const int wantFullscreen = fullscreenMode & 1;
    if (videoModeCount == 0) return (wantFullscreen || force) ? -1 : VIDEO_ANY_SIZE;

    // Rows are at most 10239x4319 and requests at least 320x200, so real distances stay below 9999
    // and the first row of the right kind is accepted.
    int chosen = -1, bestWidthDistance = 9999, bestHeightDistance = 9999;
    bool exact = false;
    for (int i = 0; i < videoModeCount; i++) {
        const VideoMode& row = videoModes[i];
        if (row.bpp != bitsPerPixel || row.fullscreen != wantFullscreen) continue;
        if (row.width == *width && row.height == *height) {
            chosen = i;
            exact = true;
            break;
        }
        // Both distances must hold or improve. For 1000x700, 1280x720 is 280 and 20 away; 1024x768
        // is nearer in width (24) but further in height (68), so 1280x720 stays chosen.
        int widthDistance = std::abs(row.width - *width), heightDistance = std::abs(row.height - *height);
        // Not larger in either direction: a later row wins ties.
        if (widthDistance <= bestWidthDistance && heightDistance <= bestHeightDistance) {
            chosen = i;
            bestWidthDistance = widthDistance;
            bestHeightDistance = heightDistance;
        }
    }
    if (wantFullscreen || force) {
        if (chosen < 0) return -1;
        *width = videoModes[chosen].width;
        *height = videoModes[chosen].height;
        return chosen;
    }
    return exact ? chosen : VIDEO_ANY_SIZE;
}
