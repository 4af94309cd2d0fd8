// Writing the settings file from its commented template, and the console's settings file beside it.
#include "editor/services/settings.h"
#include "editor/services/settings_local.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/core/log.h"
#include "engine/core/safewrite.h"
#include "engine/files/vfs.h"
#include "engine/gl/glcvars.h"
#include "engine/map/ror.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Builds the settings text in memory, section by section, and hands it to the safe writer in one
// piece, so no file is touched while the text is still growing. Each call on the buffer object
// formats one fragment and appends it. The template goes first and leaves its last line open; the
// remap pairs complete that line, and the script history ends it before adding its own. Only after
// the settings file is in place are the console's aliases and variables collected through a memory
// stream and written to a second file in the same folder.
struct Text {
    std::string bytes;
    // The object itself is parameter 1 of a member function, so the attribute counts the format as
    // 2 and the first value as 3. With it the compiler checks the values against the format at
    // each call.
    Text& operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        // Limits one call to 2047 characters, and a longer fragment is cut. The longest values
        // used here fit: a history line has at most 1023 characters and the game executable 255.
        // Longer text has to be spread over several calls.
        char buffer[2048];
        const int length = vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        // vsnprintf returns the length the whole text would have had, even when it was cut, so the
        // minimum keeps the append inside the buffer: a result of 3000 appends 2047 characters. A
        // negative result, meaning a formatting error, appends nothing.
        if (length > 0) bytes.append(buffer, size_t(std::min(length, int(sizeof buffer) - 1)));
        return *this;
    }
};

// The keyboard drawn in the file's comments: each key's scan code in hex above its label.
// clang-format off
constexpr const char* keyboardDrawing[] = {
    "; +--------------------------------------------------------------------------------------------------------+",
    "; |                                                                                                        |",
    "; | 01      3B  3C  3D  3E    3F  40  41  42    43  44  57  58      46   59                                |",
    "; | Esc     F1  F2  F3  F4    F5  F6  F7  F8    F9  F10 F11 F12     SLck Paus                              |",
    "; |                                                                                                        |",
    "; | 29  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E          D2   C7   C9      45   B5   37   4A    |",
    "; | `   1   2   3   4   5   6   7   8   9   0   -   =   BkSp        Ins  Home PgUp    NLck KP/  KP*  KP-   |",
    "; |                                                                                                        |",
    "; | 0F    10  11  12  13  14  15  16  17  18  19  1A  1B  2B        D3   CF   D1      47   48   49   4E    |",
    "; | Tab   Q   W   E   R   T   Y   U   I   O   P   [   ]   \\         Del  End  PgDn    KP7  KP8  KP9  KP+   |",
    "; |                                                                                                        |",
    "; | 3A     1E  1F  20  21  22  23  24  25  26  27  28  1C                             4B   4C   4D         |",
    "; | Caps   A   S   D   F   G   H   J   K   L   ;   '   Enter                          KP4  KP5  KP6        |",
    "; |                                                                                                        |",
    "; | 2A       2C  2D  2E  2F  30  31  32  33  34  35  36                  C8           4F   50   51   9C    |",
    "; | LShift   Z   X   C   V   B   N   M   ,   .   /   RShift              Up           KP1  KP2  KP3  KPEn  |",
    "; |                                                                                                        |",
    "; | 1D     38    39                       B8    9D                  CB   D0   CD      52        53         |",
    "; | LCtrl  LAlt  Space                    RAlt  RCtrl               Left Down Rght    KP0       KP.        |",
    "; |                                                                                                        |",
    "; +--------------------------------------------------------------------------------------------------------+",
};
// clang-format on

// The current video mode's size; before any mode was set, the size the settings asked for.
int writtenWidth() {
    // A width of 0 means no mode has been set yet. Writing it would lose the requested size, so
    // xdim is written back instead.
    return videoModeWidth > 0 ? videoModeWidth : xdim;
}
int writtenHeight() {
    return videoModeHeight > 0 ? videoModeHeight : ydim;
}

// Writes the commented part of the file with the values as they are at the moment of the call. The
// last fragment has no line end, so writeRemap has to be the next to append.
void writeTemplate(Text& out) {
    out(";; NOTE: key-value pairs ending in a trailing ';;' will NOT be read from this\n");
    out(";; file, but from ct_settings.cfg, potentially under a different name.\n\n");

    // Every line of explanation needs its own ';' after each line break, because the reader tests
    // only the first character of a line.
    out("; Always show configuration options on startup\n;   0 - No\n;   1 - Yes\n");
    out("forcesetup = %d\n\n", forcesetup);
    out("; Restrict operation to the current working directory only\n;   0 - No\n;   1 - Yes\n");
    out("usecwd = %d\n\n", usecwd);
    out("; Video mode selection\n;   0 - Windowed\n;   1 - Fullscreen\n");
    out("fullscreen = %d\n\n", fullscreen);
    out("; Video resolution\n");
    out("xdim = %d\nydim = %d\nupscalefactor = %d\n\n", writtenWidth(), writtenHeight(), upscalefactor);
    out("; 3D-mode colour depth\n");
    out("bpp = %d\n\n", bpp3d);
    // The trailing ';;' marks a value shown here for information only, as the note at the top of
    // the file tells the user.
    out("vsync = %d ;;\n\n", r_vsync);
    out("; Rendering mode\n");
    out("rendmode = %d\n\n", rendmode);
    out("; Grid limits\n");
    out("editorgridextent = %d\n", editorgridextent);
    out("; Startup grid size (0-8, 9 is automatic)\n");
    // Writes the start-up choice and not the live grid level, since only this value can express
    // the automatic grid, as 9. The clamp keeps the number within what the file format knows: 12
    // would be written as 9, and -1 as 0.
    out("grid = %d\n\n", std::clamp(gridStartup, 0, 9));

    out(";; OpenGL mode options\n");
    out("usemodels = %d ;;\n", r_models);
    out("usehightile = %d ;;\n", r_hightile);
    out("; Enabling lazytileselector allows the tile display to interrupt\n");
    out("; drawing hightiles so you can quickly browse without waiting\n");
    out("; for all of them to load. Set to 0 if you experience flickering.\n");
    out("lazytileselector = %d\n", lazytileselector);
    out("; glusetexcache: 0:no, 1:yes, 2:compressed\n");
    out("; For best performance, keep this setting in sync with Talmor\n");
    out("glusetexcache = %d ;;\n", r_texcache);
    out("glusememcache = %d ;;\n", r_memcache);
    out("gltexfiltermode = %d ;;\n", r_texfilter);
    out("glanisotropy = %d ;;\n", r_anisotropy);
    out("r_downsize = %d ;;\n", r_downsize);
    out("r_texcompr = %d ;;\n", r_texcompr);
    out("r_shadescale = %g ;;\n", double(r_shadescale));
    out("r_usenewshading = %d ;;\n", r_usenewshading);
    out("r_usetileshades = %d ;;\n", r_usetileshades);
    out("r_pr_artmapping = %d ;;\n\n", r_pr_artmapping);

    out("; Use new aspect determination code? (classic/Prism)\n");
    out("r_usenewaspect = %d ;;\n", r_usenewaspect);
    out("; Screen aspect for fullscreen, in the form WWHH (e.g. 1609 for 16:9).\n");
    out("; A value of 0 means to assume that the pixel aspect is square.\n");
    // The cast makes the argument an int, as %d requires; variable arguments are not converted to
    // fit the format.
    out("r_screenxy = %d ;;\n\n", int(r_screenaspect));

    out("; Window position\n");
    out("windowposx = %d\nwindowposy = %d\n\n", windowPosX, windowPosY);
    out("; 3D mode brightness setting\n");
    // %g keeps six significant digits, so a value such as 1.2345678 comes back as 1.23457 at the
    // next start.
    out("vid_gamma = %g\nvid_contrast = %g\n\n", double(vid_gamma), double(vid_contrast));
    out("; Game executable used for map testing\n");
    out("gameexecutable = %s\n\n", gameExecutable);
    out("; Mouse sensitivity\n");
    out("mousesensitivity = %g\n\n", double(mousesensitivity));
    out("; Mouse navigation\n;   0 - No\n;   1 - Yes\n");
    out("mousenavigation = %d\n\n", mousenavigation);
    out("; Mouse navigation acceleration\n");
    out("mousenavigationaccel = %d\n\n", mousenavigationaccel);
    out("; Quick map cycling (SHIFT)+CTRL+X\n;   0 - No\n;   1 - Yes\n");
    out("quickmapcycling = %d\n\n", quickmapcycling);
    out("; Reverse meaning of Q and W keys in side view mode\n");
    out("sideview_reversehorizrot = %d\n\n", sideview_reversehorizrot);
    out("; Revert CTRL for tile selction\n");
    out(";   0 - WHEEL:scrolling, CTRL+WHEEL:zooming\n");
    out(";   1 - CTRL+WHEEL:scrolling, WHEEL:zooming\n");
    out("revertCTRL = %d\n\n", revertCTRL);
    out("; Scroll amount for WHEEL in the tile selection\n");
    out("scrollamount = %d\n\n", scrollamount);
    out("; Turning acceleration+declaration\n");
    out("turnaccel = %d\n\n", turnaccel);
    out("; Turning deceleration\n");
    out("turndecel = %d\n\n", turndecel);
    out("; Autosave map interval (seconds)\n");
    out("autosavesec = %d\n\n", autosavesec);
    out("; Auto corruption check interval (seconds)\n");
    out("autocorruptchecksec = %d\n\n", autocorruptchecksec);
    out("; Ignore 'already referenced wall' warnings\n");
    out("corruptcheck_noalreadyrefd = %d\n\n", corruptcheck_noalreadyrefd);
    out("; Flag Brannock issues\n");
    out("corruptcheck_game_brannock = %d\n\n", corruptcheck_game_brannock);
    out("; Auto-correct inconsistent ceilingstat/floorstat bit 2 and .heinum?\n");
    out("; Set to 2, also warn on 'corruptcheck'.\n");
    out("corruptcheck_heinum = %d\n\n", corruptcheck_heinum);
    out("; Fix sprite sectnums when saving a map or entering 3D mode\n");
    out("fixmaponsave_sprites = %d\n\n", fixmaponsave_sprites);
    out("; Keep texture stretching when dragging wall vertices\n");
    out("keeptexturestretch = %d\n\n", keeptexturestretch);
    out("; Height indicators (0:none, 1:only 2-sided&different, 2:all)\n");
    out("showheightindicators = %d\n\n", showheightindicators);
    out("; Ambience sound circles (0:none, 1:only in current sector, 2:all)\n");
    out("showambiencesounds = %d\n\n", showambiencesounds);
    out("; Default filesystem mode\n");
    out("pathsearchmode = %d\n\n", pathsearchmode);
    out("; Experimental 2d/3d hybrid mode\n");
    // The keys start with a digit, which a C++ name cannot, so here and for 3dundo the key and the
    // variable differ.
    out("2d3dmode = %d\n2d3dsize = %d\n2d3d_x = %d\n2d3d_y = %d\n\n", hybrid2d3dMode, hybrid2d3dSize,
        hybrid2d3dX, hybrid2d3dY);
    out("; Enable undo in 3d mode\n");
    out("3dundo = %d\n\n", undo3d);
    out("; Point and line highlight/selection distances\n");
    out("pointhighlightdist = %d\nlinehighlightdist = %d\n\n", pointhighlightdist, linehighlightdist);
    out("; ROR: Automatic grayout of plain (non-extended) sectors,\n");
    out(";       toggled with Ctrl-A:\n");
    out("autogray = %d\n\n", autogray);
    out("; 2D mode display type (0:classic, 1:textured, 2:textured/animated)\n");
    out("graphicsmode = %d\n\n", graphicsmode);
    out("; Sample rate in Hz\n");
    out("samplerate = %d\n", samplerate);
    out("; Ambient sounds in 3D mode (0:off, 1:on)\n");
    out("ambiencetoggle = %d\nparlock = %d\n\n", ambiencetoggle, parlock);
    out("; Try executing ctscript on invalid command in the OSD? This makes\n");
    out("; typing ctscript commands into the OSD directly possible.\n");
    out("osdtryscript = %d\n\n", osd_tryScript);

    out("; Key Settings\n");
    out(";  Here's a map of all the keyboard scan codes: NOTE: values are listed in hex!\n");
    // Each row carries its own leading ';' and so stays a comment for the reader. A row added to
    // the drawing needs one too.
    for (const char* row : keyboardDrawing)
        out("%s\n", row);
    // Key numbers are written in hex without a prefix, matching the drawing above: the Up key, C8
    // there, becomes "keyforward = C8".
    out("keyforward = %X\nkeybackward = %X\n", settingsKeys[0], settingsKeys[1]);
    out("keyturnleft = %X\nkeyturnright = %X\n", settingsKeys[2], settingsKeys[3]);
    out("keyrun = %X\nkeystrafe = %X\n", settingsKeys[4], settingsKeys[5]);
    // The slot numbers jump from 5 to 8 and then to 14 and 19. Ten of the twenty slots (6, 7, 10
    // to 13 and 15 to 18) get no line in the file. The indices must follow the order of
    // settingsKeyDefaults.
    out("keystandhigh = %X\nkeystandlow = %X\n", settingsKeys[8], settingsKeys[9]);
    out("key2dmode = %X\nkeyconsole = %X\n\n", settingsKeys[14], settingsKeys[19]);

    out("; This option allows you to remap keys in case some of them are not available\n");
    out("; (like on a notebook). It has to be a comma-separated list of SOURCE-TARGET\n");
    out("; scancode values, looked up in the keyboard map above. This also means that\n");
    out("; the key positions count, not their labels for non-US keyboards.\n");
    out(";\n");
    out("; Example:\n");
    out(";  1. Map the backslash key (0x2B) to KPENTER (9C), since portable devices\n");
    out(";     often don't have the latter\n");
    out(";  2. make KP0 (0x52) function as KP5 (0x4C), countering the inability to pan\n");
    out(";     using Shift-KP5-KP8/2 in 3D mode\n");
    // This example has to stay behind its ';'. The first occurrence of a key counts, so an active
    // line here would win over the real remap line below.
    out("; remap = 2B-9C,52-4C\n");
    // Left without a line end, because the pairs follow on the same line. With no pairs the value
    // stays empty, which the reader treats as an absent key.
    out("remap = ");
}

// The remap pairs, in increasing source order. An entry of 0 is no remap (the input layer turns it into
// its own key).
void writeRemap(Text& out) {
    // Tracks whether a pair has been written, not whether source is 0, since the first keys are
    // usually skipped and the list must not begin with a comma.
    bool first = true;
    for (int source = 0; source < INPUT_KEY_COUNT; ++source) {
        const int target = input_keyRemap[source];
        if (target == source || target == 0) continue;
        // Two hex digits for each code, with the comma in front of every pair but the first.
        // Entries 2B to 9C and 52 to 4C give "2B-9C,52-4C".
        out(first ? "%02X-%02X" : ",%02X-%02X", source, target);
        first = false;
    }
}

// The ring from its next slot round: each non-empty slot numbered from 0.
void writeHistory(Text& out) {
    // The first line break ends the open remap line and the second leaves a blank one. Without
    // them this heading would become part of the remap value.
    out("\n\n; Carthex-script history\n");
    int written = 0;
    for (int k = 0; k < SETTINGS_HISTORY_LINES; ++k) {
        // Once the ring is full, the next slot to be overwritten holds the oldest line, so the
        // walk runs from oldest to newest. With the position at 5 it visits 5 to 31, then 0 to 4.
        // The position must not be negative, or the remainder could be a negative index.
        const char* line = scriptHistory[(scriptHistoryPos + k) % SETTINGS_HISTORY_LINES];
        // The number counts written lines and not slots, so skipped slots leave no gaps: with only
        // slots 0 to 2 filled and the position at 3, they become hist0 to hist2.
        if (line[0]) out("hist%d = %s\n", written++, line);
    }
}

// "ct_settings.cfg" in the folder of the settings file.
std::string consoleSettingsName(const char* settingsName) {
    const char* slash = strrchr(settingsName, '/');
    // The + 1 keeps the slash: "cfg/ostravel.cfg" gives the prefix "cfg/" and the result
    // "cfg/ct_settings.cfg". A name without a slash gives a file in the working directory.
    return slash ? std::string(settingsName, size_t(slash - settingsName + 1)) + "ct_settings.cfg"
                 : std::string("ct_settings.cfg");
}

// Returns nothing, so a failure here shows up only as a console message and does not change the
// result of editor_writeSettings.
void writeConsoleSettings(const char* settingsName) {
    char* buffer = nullptr;
    size_t size = 0;
    // The console functions write to a FILE, while the safe writer wants a finished block of
    // bytes. The memory stream joins the two; it allocates the buffer itself and leaves it to the
    // caller to free.
    FILE* memory = open_memstream(&buffer, &size);
    if (!memory) {
        osd_printf("Error writing ct_settings.cfg: %s\n", strerror(errno));
        return;
    }
    fprintf(memory, "// this file is automatically generated by %s\n", "Ostravel");
    osd_writeAliases(memory);
    osd_writeCvars(memory);
    // Has to come before buffer and size are used: the stream brings both up to date only when it
    // is flushed or closed. The buffer outlives the stream.
    fclose(memory);
    SafeWriteFailure failure;
    const std::string name = consoleSettingsName(settingsName);
    if (safewrite_replaceFile(name.c_str(), buffer, size, 0644, &failure) == 0)
        osd_printf("Wrote ct_settings.cfg\n");
    else
        osd_printf("Error writing ct_settings.cfg: %s\n", strerror(failure.error));
    // Reached after success and failure alike, and only once the safe writer has finished with the
    // bytes.
    free(buffer);
}
} // namespace

// The three writers must run in this order, since they share the remap line: the first opens it,
// the second fills it and the third ends it.
int editor_writeSettings(const char* name) {
    Text out;
    writeTemplate(out);
    writeRemap(out);
    writeHistory(out);
    SafeWriteFailure failure;
    if (safewrite_replaceFile(name, out.bytes.data(), out.bytes.size(), 0644, &failure) != 0) {
        LOG_F(LOG_ERROR, "Couldn't write settings file %s (%s failed): %s.", failure.path.c_str(),
              failure.step, strerror(failure.error));
        // Leaves before the console settings are written, so after this failure ct_settings.cfg
        // keeps its old content as well.
        return -1;
    }
    writeConsoleSettings(name);
    return 0;
}
