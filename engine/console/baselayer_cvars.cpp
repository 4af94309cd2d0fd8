// The engine's cvars and the base layer's console commands and handlers.

#include "engine/console/baselayer_cvars.h"

#include "engine/core/log.h"
#include "engine/console/osd.h"
#include "engine/console/osd_snapshot.h"
#include "engine/platform/input.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

int32_t lz4compressionlevel = 5;
int32_t r_usenewaspect = 1;
uint32_t r_screenaspect = 0;
int32_t r_fpgrouscan = 1;
int32_t r_hightile = 1;
int32_t r_maxspritesonscreen = 4096;
int32_t r_novoxmips = 0;
int32_t r_rotatespriteinterp = 1;
int32_t r_voxels = 1;
int32_t r_maxfps = -1;
int32_t r_ror_nomaskpass = 1;
char screenshot_dir[255] = "screenshots";

namespace {

// Each row ties a console name to the address of its variable, its type flags and its limits.
// CVAR_OWN_HANDLER decides the handler at registration: a row with it goes to
// baselayer_cvarChanged, which must then know the name, and a row without it goes to the default
// handler. The 255 in the last row is the size of screenshot_dir, so change both together.
OsdCvar engineCvars[] = {
    {"lz4compressionlevel", "adjust LZ4 compression level used for savegames", &lz4compressionlevel,
     CVAR_TYPE_INT, 1, 32},
    {"r_borderless", "borderless windowed mode: 0: never  1: always  2: if resolution matches desktop",
     &r_borderless, CVAR_TYPE_INT | CVAR_RESTART_VIDEO, 0, 2},
    {"r_usenewaspect", "enable/disable new screen aspect ratio determination code", &r_usenewaspect,
     CVAR_TYPE_BOOL, 0, 1},
    {"r_screenaspect",
     "if using r_usenewaspect and in fullscreen, screen aspect ratio in the form XXYY, e.g. 1609 for 16:9",
     &r_screenaspect, CVAR_TYPE_UINT, 0, 9999},
    {"r_fpgrouscan", "use floating-point numbers for slope rendering", &r_fpgrouscan, CVAR_TYPE_BOOL, 0, 1},
    {"r_hightile", "enable/disable hightile texture rendering", &r_hightile, CVAR_TYPE_BOOL, 0, 1},
    {"r_maxspritesonscreen", "maximum number of sprites to draw per frame", &r_maxspritesonscreen,
     CVAR_TYPE_INT, 0, 4096},
    {"r_novoxmips", "turn off/on the use of mipmaps when rendering 8-bit voxels", &r_novoxmips,
     CVAR_TYPE_BOOL, 0, 1},
    {"r_rotatespriteinterp", "interpolate repeated rotatesprite calls", &r_rotatespriteinterp, CVAR_TYPE_BOOL,
     0, 1},
    {"r_voxels", "enable/disable automatic sprite->voxel rendering", &r_voxels, CVAR_TYPE_BOOL, 0, 1},
    {"r_maxfps", "limit the frame rate", &r_maxfps, CVAR_TYPE_INT | CVAR_OWN_HANDLER, -2, 1000},
    {"r_ror_nomaskpass", "enable/disable additional pass in ROR software rendering", &r_ror_nomaskpass,
     CVAR_TYPE_BOOL, 0, 1},
    {"vid_gamma", "gamma/brightness correction", &vid_gamma, CVAR_TYPE_FLOAT | CVAR_OWN_HANDLER, 0, 2},
    {"vid_contrast", "contrast correction", &vid_contrast, CVAR_TYPE_FLOAT | CVAR_OWN_HANDLER, 0, 2},
    {"vid_saturation", "saturation correction", &vid_saturation, CVAR_TYPE_FLOAT | CVAR_OWN_HANDLER, 0, 2},
    {"screenshot_dir", "Screenshot save path", screenshot_dir, CVAR_TYPE_STRING, 0, 255},
};

// Kept out of engineCvars because it has a handler of its own; in the table, its flag would send
// it to baselayer_cvarChanged. That handler also uses this row's name and flags directly.
OsdCvar displayIndexCvar = {
    "r_displayindex", "index of output display", &r_displayindex, CVAR_TYPE_INT | CVAR_OWN_HANDLER, 0, 8};

// The mode numbers here must agree with the ones baselayer_setrendermode accepts and
// renderModeName names.
const char setrendermodeHelp[] = "setrendermode <number>: sets the engine's rendering mode.\n"
                                 "Mode numbers are:\n"
                                 "   0 - Classic Quarn software\n"
                                 "   3 - Polygonal OpenGL\n"
                                 "   4 - Great justice renderer (Luster)\n";

// Falls back to 0, the software mode, while the video layer has not filled in its call.
int renderMode() {
    return videoCalls.renderMode ? videoCalls.renderMode() : 0;
}
// The fallback 0 never equals 200, the tag tested before a 3D restart, so without this call no
// restart is tried.
int modeTag() {
    return videoCalls.modeTag ? videoCalls.modeTag() : 0;
}

const char* renderModeName(int mode) {
    switch (mode) {
    case 0:
        return "software (C)";
    case 3:
        return "Prism";
    case 4:
        return "Luster (for great justice)";
    default:
        return "unknown";
    }
}

// Every row and variable as it starts, taken before anything can change one, for the test reset.
const OsdCvarSnapshot engineStart(engineCvars, int(sizeof(engineCvars) / sizeof(engineCvars[0])));
const OsdCvarSnapshot displayIndexStart(&displayIndexCvar, 1);

// Restores the variables straight from the snapshots, without running the change handlers, so no
// palette or video mode call is made from here.
void baselayer_cvars_reset() {
    engineStart.restore();
    displayIndexStart.restore();
}
// Stays below the two snapshots: objects in one source file are constructed in order of
// definition, so both snapshots are complete before the hook that uses them exists.
const TestResetHook resetHook(baselayer_cvars_reset);

} // namespace

int baselayer_registerCvars() {
    for (OsdCvar& row : engineCvars)
        osd_registerCvar(&row,
                         (row.flags & CVAR_OWN_HANDLER) ? baselayer_cvarChanged : osd_defaultCvarHandler);
    osd_registerCvar(&displayIndexCvar, baselayer_displayIndexChanged);
    osd_registerCommand("setrendermode", setrendermodeHelp, baselayer_setrendermode);
    osd_registerCommand("glinfo", "glinfo: shows OpenGL information about the current OpenGL mode",
                        baselayer_glinfo);
    // The OpenGL layer must fill its call table before this runs, since a null table skips the
    // loop and its rows are not registered here.
    for (int i = 0; glCalls.cvarTable && i < glCalls.cvarCount; i++) {
        OsdCvar& row = glCalls.cvarTable[i];
        // A row that asks for its own handler still gets the default one when the layer supplies
        // no setter.
        const bool own = (row.flags & CVAR_OWN_HANDLER) && glCalls.cvarSetter;
        osd_registerCvar(&row, own ? glCalls.cvarSetter : osd_defaultCvarHandler);
    }
    input_identityKeyRemap();
    return 0;
}

// The default handler runs first, so the code below works on the variable's value after that
// handler has dealt with the command.
int baselayer_cvarChanged(const OsdCommandArgs* args) {
    osd_defaultCvarHandler(args);
    if (!strcasecmp(args->name, "vid_gamma") || !strcasecmp(args->name, "vid_contrast") ||
        !strcasecmp(args->name, "vid_saturation")) {
        // A gamma of 1.0 gives 0, 1.25 gives 2.5, which the cast cuts to 2, and 2.0 gives 10.
        // Anything below 1.0 would be negative and becomes 0. A change of contrast or saturation
        // also comes through here and sets the palette again with the brightness taken from the
        // current gamma.
        float brightness = (vid_gamma - 1.0f) * 10.0f;
        brightness = brightness < 0.0f ? 0.0f : brightness > 15.0f ? 15.0f : brightness;
        if (paletteCalls.setCurrent) paletteCalls.setCurrent(static_cast<int>(brightness), 0, 0);
    } else if (!strcasecmp(args->name, "r_maxfps")) {
        // The row's limits cannot express this gap: 10 becomes 30, while 0, -1 and -2 pass through
        // unchanged.
        if (r_maxfps > 0 && r_maxfps < 30)
            r_maxfps = 30;
        else if (r_maxfps > 1000)
            r_maxfps = 1000;
    }
    return 0;
}

// Parses the argument itself instead of calling the default handler, because the upper limit is
// the number of displays found at run time, not the fixed 8 in the row.
int baselayer_displayIndexChanged(const OsdCommandArgs* args) {
    if (args->argc == 1) {
        char* end = nullptr;
        // strtol leaves end at the start when it finds no digits, which tells plain text from a
        // real 0. Such text falls through to the list of displays.
        const long value = strtol(args->argv[0], &end, 10);
        // A negative index names no display either.
        if (end != args->argv[0] && value >= 0 && value < sdlayer_displayCount) {
            LOG_F(LOG_INFO, "%s %d", displayIndexCvar.name, static_cast<int>(value));
            r_displayindex = static_cast<int32_t>(value);
            // This path bypasses osd_defaultCvarHandler, so the changed flag is set here by hand.
            displayIndexCvar.flags |= CVAR_CHANGED;
            // The new index is stored before the restart so that the mode is set with it. If the
            // restart fails, only a message is printed and the new index stays.
            if (modeTag() == 200 && videoCalls.restart3dMode && videoCalls.restart3dMode(1) != 0)
                osd_printf("restartvid: Reset failed...\n");
            return 0;
        }
    }
    LOG_F(LOG_INFO, "r_displayindex: change video display.");
    LOG_F(LOG_INFO, "Detected displays:");
    for (int i = 0; i < sdlayer_displayCount; i++) {
        // SDL returns null when it cannot name a display, and a null must not reach %s.
        const char* name = SDL_GetDisplayName(i);
        LOG_F(LOG_INFO, " %s", name ? name : "");
    }
    return 0;
}

int baselayer_setrendermode(const OsdCommandArgs* args) {
    if (args->argc != 1) return 1;
    char* end = nullptr;
    const long mode = strtol(args->argv[0], &end, 10);
    if (end == args->argv[0] || (mode != 0 && mode != 3 && mode != 4)) return 1;
    // Asking for the current mode succeeds at once, without touching the colour depth or the video
    // mode.
    if (renderMode() == mode) return 0;
    // Mode 0 goes with 8 bits per pixel and modes 3 and 4 with a deeper format, so the depth is
    // switched before the mode is applied. At 8 bits, a change to mode 3 runs "vidmode 32" first;
    // from 3 to 4 at 32 bits no depth change is needed. Both argv and raw are filled so that the
    // command looks the same as a typed one.
    if (editorVidmodeCalls.vidmodeCommand && ((bpp == 8 && mode != 0) || (bpp != 8 && mode == 0))) {
        OsdCommandArgs depth{};
        depth.argc = 1;
        depth.name = "vidmode";
        depth.argv[0] = mode != 0 ? "32" : "8";
        depth.raw = mode != 0 ? "vidmode 32" : "vidmode 8";
        editorVidmodeCalls.vidmodeCommand(&depth);
    }
    if (videoCalls.applyRenderMode) videoCalls.applyRenderMode(static_cast<int>(mode));
    // Asks for the mode again, so the log names the mode now reported rather than the one
    // requested.
    LOG_F(LOG_GFX, "Rendering method changed to %s.", renderModeName(renderMode()));
    return 0;
}
