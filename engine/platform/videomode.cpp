// Video modes: the mode list of a display, the closest mode, the swap interval and the gamma ramp.
#include "engine/platform/videomode.h"

#include "engine/platform/baselayer.h"
#include "engine/platform/displaybackend.h"
#include "engine/core/log.h"
#include "engine/platform/sdlayer.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// Keeps the list of video modes and applies the swap interval and gamma settings through
// displayBackend. sdlayer_listVideoModes fills and sorts videoModes once, and
// sdlayer_findClosestMode searches it; sdlayer_requestModeReset marks it stale, so row indexes
// hold only until the next listing. Swap interval requests step down when the driver refuses, and
// the interval then read back decides sdlayer_vsyncEffective. Gamma goes to the renderer's colour
// correction with OpenGL, and to the window's gamma ramp without it.
VideoMode videoModes[MAXVIDMODES];
int videoModeCount;
uint8_t sdlayer_modeListValid;

int sdlayer_vsyncEffective;
uint8_t sdlayer_vsyncLocked;

int sdlayer_gammaWorks;
float sdlayer_appliedGamma, sdlayer_appliedContrast;
float colorCorrection[4] = {1.0f, 1.0f, 1.0f, 0.0f};

float vid_gamma = 1.0f;
float vid_contrast = 1.0f;
float vid_saturation = 1.0f;
int32_t r_displayindex = 0;
int32_t r_borderless = 2;
int32_t r_vsync = 0;
int32_t r_glfinish = 0;
int32_t r_finishbeforeswap = 0;

namespace {

void videomode_reset() {
    memset(videoModes, 0, sizeof videoModes);
    videoModeCount = 0;
    sdlayer_modeListValid = 0;
    sdlayer_vsyncEffective = 0;
    sdlayer_vsyncLocked = 0;
    sdlayer_gammaWorks = 0;
    sdlayer_appliedGamma = sdlayer_appliedContrast = 0;
    colorCorrection[0] = colorCorrection[1] = colorCorrection[2] = 1.0f;
    colorCorrection[3] = 0.0f;
    vid_gamma = vid_contrast = vid_saturation = 1.0f;
    r_displayindex = 0;
    r_borderless = 2;
}
const TestResetHook resetHook(videomode_reset);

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

bool usableSize(int width, int height) {
    // The ratio test drops narrow and upright sizes: 1280x1024 gives 1.25 and passes, 1080x1920
    // gives 0.56 and does not.
    return width >= 640 && width < 10240 && height >= 480 && height < 4320 &&
           float(width) / float(height) >= 1.2f;
}

// A mode that is already listed is ignored, as is any mode once the table is full. Displays often
// report one size several times with different refresh rates, which would otherwise give equal
// rows.
void addMode(int width, int height, int bitsPerPixel, int fullscreenMode) {
    if (videoModeCount >= MAXVIDMODES) return;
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

int modeTag() {
    return videoCalls.modeTag ? videoCalls.modeTag() : 0;
}

// Asks the driver for the interval of a setting, falling back from adaptive to plain VSync and from
// there to none. Returns the setting that the driver took.
int setSwapIntervalWithFallback(int setting) {
    // Works on the interval but returns a setting, since settings 0 and 2 share interval 0. If -1
    // is refused and 1 accepted, the result is 1; if that is refused too, it is 0.
    int interval = sdlayer_swapIntervalOf(setting);
    if (displayBackend.setSwapInterval(interval) == 0) return setting;
    if (interval == -1) {
        LOG_F(LOG_WARNING, "Video driver rejected SwapInterval %d, unable to configure adaptive VSync!", -1);
        interval = 1;
        if (displayBackend.setSwapInterval(interval) == 0) return 1;
    }
    LOG_F(LOG_WARNING, "Video driver rejected SwapInterval %d, unable to configure VSync!", interval);
    return 0;
}

} // namespace

// An invalid number, such as the -1 passed by sdlayer_findClosestMode, means the display in
// r_displayindex, or display 0 if that one does not exist.
int sdlayer_resolveDisplay(int display) {
    if (displayExists(display)) return display;
    return displayExists(r_displayindex) ? r_displayindex : 0;
}

void sdlayer_listVideoModes(int display) {
    display = sdlayer_resolveDisplay(display);
    // The valid flag does not record which display was listed. To list another one, the flag must
    // be cleared first.
    if (sdlayer_modeListValid || sdlayer_noVideo) return;

    char name[256] = "";
    if (const char* full = displayBackend.displayName(display)) {
        // Leading parentheses are skipped and the name is cut at the next one, so "Panel (1)" is
        // logged as "Panel ".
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
        // Each size gives up to four rows: 8 and 32 bits, fullscreen and windowed. Without OpenGL
        // only the 8-bit pair is added.
        addMode(mode.w, mode.h, 8, 1);
        addMode(mode.w, mode.h, 8, 0);
        if (!sdlayer_noGl) {
            addMode(mode.w, mode.h, 32, 1);
            addMode(mode.w, mode.h, 32, 0);
        }
    }
    if (listed == 0) baselayer_startupPrintf("No fullscreen modes available!\n");

    SDL_DisplayMode largest{};
    // Entry 0 is taken as the display's largest mode and limits the standard sizes. These are
    // added as windowed rows only, since the display itself did not offer them.
    if (modeCount > 0 && displayBackend.mode(display, 0, &largest) == 0)
        for (const Size& size : standardSizes) {
            if (size.width > largest.w || size.height > largest.h || !usableSize(size.width, size.height))
                continue;
            addMode(size.width, size.height, 8, 0);
            if (!sdlayer_noGl) addMode(size.width, size.height, 32, 0);
        }

    // Fullscreen rows come first, then the deeper ones, then the larger. sdlayer_findClosestMode
    // depends on this order for ties: the later row it prefers is the smaller one.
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
    // Returns before the size is touched, so the caller's width and height stay as they were. Past
    // this point they may be changed even when the result is -1.
    if (bitsPerPixel > 8 && sdlayer_noGl) return -1;
    *width = std::clamp(*width & ~1, 320, 10240);
    *height = std::clamp(*height & ~1, 200, 4320);
    const int wantFullscreen = fullscreenMode & 1;
    if (videoModeCount == 0) return (wantFullscreen || force) ? -1 : VIDEO_ANY_SIZE;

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
        // A row replaces the choice only if neither distance grows. For 1300x750, the row 1366x768
        // is off by 66 and 18; 1280x1024 (20 and 274) and 1280x720 (20 and 30) are closer in width
        // but worse in height, so 1366x768 stays.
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
    // A window may have any size, so without force the caller keeps its own even, clamped size and
    // gets a row index only for an exact match.
    return exact ? chosen : VIDEO_ANY_SIZE;
}

void sdlayer_requestModeReset() {
    sdlayer_resetRequested = 1;
    sdlayer_modeListValid = 0;
}

int sdlayer_swapIntervalOf(int setting) {
    switch (setting) {
    case -1:
        return -1;
    case 1:
        return 1;
    default: // 0, and 2: no interval (the finish before the swap does the pacing)
        return 0;
    }
}

int sdlayer_checkSwapInterval(int setting) {
    int running = displayBackend.getSwapInterval();
    if (running == sdlayer_swapIntervalOf(setting)) {
        // Stores the setting and not the interval, so that 2 is not turned into 0.
        sdlayer_vsyncEffective = setting;
    } else {
        LOG_F(LOG_WARNING, "Video driver enforcing SwapInterval %d, unable to configure VSync!", running);
        // The driver did not keep the requested interval. From here on sdlayer_applySwapInterval
        // refuses every setting except 0.
        sdlayer_vsyncLocked = 1;
        sdlayer_vsyncEffective = running;
    }
    return sdlayer_vsyncEffective;
}

// Called when r_vsync changes and by the editor.
int sdlayer_applySwapInterval(int setting) {
    if (setting != 0 && sdlayer_vsyncLocked) {
        LOG_F(LOG_WARNING, "VSync configuration locked by video driver.");
        return sdlayer_vsyncEffective;
    }
    if (setting == sdlayer_vsyncEffective) return setting;
    if (!sdlayer_glContext) {
        // No context to ask: the setting takes effect when the next mode set makes one. Only a 3D view
        // in effect is set again now; the 2D screen keeps its mode until the user returns to 3D.
        sdlayer_vsyncEffective = setting;
        sdlayer_requestModeReset();
        if (modeTag() == 200 && videoCalls.restart3dMode && videoCalls.restart3dMode(0) != 0)
            LOG_F(LOG_ERROR, "Failed to set video mode!");
        return setting;
    }
    // The driver may take less than was asked, so the setting it accepted is the one checked and
    // returned.
    setting = setSwapIntervalWithFallback(setting);
    sdlayer_checkSwapInterval(setting);
    return setting;
}

void sdlayer_applySwapIntervalOfMode() {
    // Asks again for the setting in effect, which includes one stored by sdlayer_applySwapInterval
    // while there was no context.
    sdlayer_checkSwapInterval(setSwapIntervalWithFallback(sdlayer_vsyncEffective));
}

void sdlayer_computeGammaRamp(float gamma, float contrast, uint16_t ramp[256]) {
    for (int i = 0; i < 256; i++) {
        // Contrast turns about level 127, which stays in place: at 1.5, 127 * 1.5 - 63.5 = 127,
        // while level 40 falls to -3.5 and becomes 0. The lower limit also matters for powf, which
        // gives no number for a negative base with a fractional exponent.
        float value = std::max(0.0f, float(i) * contrast - (contrast - 1.0f) * 127.0f);
        // The divisor keeps 255 at 255 for any gamma, so only the levels between the ends bend.
        if (gamma != 1.0f) value = powf(value, 1.0f / gamma) / powf(255.0f, 1.0f / gamma - 1.0f);
        // Scales to 16 bits: 255 becomes 65280. At contrast 1.5 the top level reaches 319, or
        // 81664, which the clamp holds at 65535.
        ramp[i] = uint16_t(std::clamp(value * 256.0f, 0.0f, 65535.0f));
    }
}

int sdlayer_setGammaRamp() {
    if (sdlayer_noVideo) return 0;
    if (!sdlayer_noGl) {
        colorCorrection[0] = vid_gamma;
        colorCorrection[1] = vid_contrast;
        colorCorrection[2] = vid_saturation;
        colorCorrection[3] = 0.0f;
        if (prismCalls.setColorCorrection) prismCalls.setColorCorrection(colorCorrection);
        return 0;
    }
    float gamma = std::clamp(vid_gamma, 0.75f, 1.25f);
    float contrast = std::clamp(vid_contrast, 0.5f, 1.5f);
    // After a reset the applied values are 0, below both clamp ranges, so the first call gets past
    // this test.
    if (gamma == sdlayer_appliedGamma && contrast == sdlayer_appliedContrast) return 0;
    uint16_t ramp[256];
    sdlayer_computeGammaRamp(gamma, contrast, ramp);
    if (!sdlayer_window) {
        sdlayer_gammaWorks = 0;
        // INT_MIN tells a missing window apart from an error returned by the backend.
        return INT_MIN;
    }
    int result = displayBackend.setGammaRamp(sdlayer_window, ramp, ramp, ramp);
    if (result < 0) {
        sdlayer_gammaWorks = 0;
        return result;
    }
    // Recorded only on success, so a failed attempt is made again at the next call even with the
    // same values.
    sdlayer_appliedGamma = gamma;
    sdlayer_appliedContrast = contrast;
    sdlayer_gammaWorks = 1;
    return result;
}
