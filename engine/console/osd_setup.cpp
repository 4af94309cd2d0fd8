// The console's set-up: osd_init creates it on first use with its own cvars and commands, osd_shutdown
// frees it, and every public entry point that may be that first use lives here, creating the console
// before it hands the work to the files below (osd_local.h). The console's own cvars and their handler
// are here too.

#include "engine/console/osd_input.h"
#include "engine/console/osd_local.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_video.h"

#include <cstring>
#include <strings.h>

namespace {

enum : int { CONSOLE_CVAR_COUNT = 11 };
OsdCvar consoleCvars[CONSOLE_CVAR_COUNT];

// The rows hold addresses of fields inside the osd record, so this must run after
// osd_createRecord, and again for each new record: rows kept from a freed console would point into
// freed memory. Only osdrows points at a global, osd_consoleRows.
void fillConsoleCvars() {
    const OsdCvar rows[CONSOLE_CVAR_COUNT] = {
        {"osdclipboard", "paste text into console from system clipboard with RMB", &osd->clipboard,
         CVAR_TYPE_BOOL, 0, 1},
        {"osdeditpal", "console input text palette", &osd->editPal, CVAR_TYPE_INT, 0, 255},
        {"osdeditshade", "console input text shade", &osd->editShade, CVAR_TYPE_INT, 0, 7},
        {"osdtextpal", "unformatted console text palette", &osd->textPal, CVAR_TYPE_INT, 0, 255},
        {"osdtextshade", "unformatted console text shade", &osd->textShade, CVAR_TYPE_INT, 0, 7},
        {"osdpromptpal", "console prompt palette", &osd->promptPal, CVAR_TYPE_INT, 0, 255},
        {"osdpromptshade", "console prompt shade", &osd->promptShade, CVAR_TYPE_INT, -128, 127},
        {"osdrows", "lines of text to display in console", &osd_consoleRows, CVAR_TYPE_INT | CVAR_OWN_HANDLER,
         0, 540},
        {"osdtextmode", "console character mode: 0: sprites  1: simple glyphs", &osd->textMode,
         CVAR_TYPE_BOOL | CVAR_OWN_HANDLER, 0, 1},
        {"osdlogcutoff", "maximum number of error messages to log to the console", &osd->logCutoff,
         CVAR_TYPE_INT, -1, 4096},
        {"osdhistorydepth",
         "number of lines of command history to cycle through with the up and down cursor keys",
         &osd->historyDepth, CVAR_TYPE_INT | CVAR_OWN_HANDLER, 32, 256},
    };
    memcpy(consoleCvars, rows, sizeof(rows));
}

const TestResetHook resetHook(osd_shutdown);

} // namespace

void osd_init() {
    if (osd) return;
    osd_createRecord();
    osd->draw = &osd_defaultDrawCallbacks;
    fillConsoleCvars();
    // osd_addCvar records each variable's current value as its default, so the start values from
    // osd_createRecord must already be in place: osdlogcutoff gets 4096. Rows marked
    // CVAR_OWN_HANDLER go to osd_cvarChanged, which does more than store the value.
    for (OsdCvar& cvar : consoleCvars)
        osd_addCvar(&cvar, (cvar.flags & CVAR_OWN_HANDLER) ? osd_cvarChanged : osd_defaultCvarHandler);
    osd_registerBuiltinCommands();
}

// The order matters: osd_freeText has to free the ring's pieces before osd_freeRecord frees the
// ring itself and nulls osd. What follows touches only globals that outlive the record, so the
// next osd_init starts from their start values.
void osd_shutdown() {
    if (!osd) return;
    osd_resetQueue();
    osd_clearHistory();
    osd_freeText();
    osd_freeRecord();
    osd_tryScript = 0;
    osd_resetText();
}

// Links a new symbol even when the name is already registered, whereas osd_registerCommand reuses
// the symbol it finds. The name is kept by pointer, so it must outlive the console. Null means the
// registry is full.
OsdSymbol* osd_addSymbol(const char* name) {
    osd_init();
    return osd_linkSymbol(name);
}

int osd_registerCommand(const char* name, const char* help, OsdHandler handler) {
    osd_init();
    return osd_addCommand(name, help, handler);
}

OsdSymbol* osd_registerCvar(OsdCvar* cvar, OsdHandler handler) {
    osd_init();
    return osd_addCvar(cvar, handler);
}

int osd_execFile(const char* path) {
    osd_init();
    return osd_runFile(path) == OSD_RUN_OK ? 0 : 1;
}

void osd_queueLine(const char* line) {
    osd_init();
    osd_enqueueLine(line);
}

void osd_resize(int width, int height) {
    osd_init();
    osd_layOut(width, height);
}

// The prefixes are kept as pointers, not copied, so the strings must stay valid while the console
// uses them. A null prefix gets length 0. flags are added to those already set, so a later call
// with 0 clears none.
void osd_setStyle(int promptShade, int promptPal, int editShade, int editPal, int textShade, int textPal,
                  const char* errorPrefix, const char* secondPrefix, const char* highlightPrefix, int flags) {
    osd_init();
    osd->promptShade = promptShade;
    osd->promptPal = promptPal;
    osd->editShade = editShade;
    osd->editPal = editPal;
    osd->textShade = textShade;
    osd->textPal = textPal;
    osd->errorPrefix = errorPrefix;
    osd->secondPrefix = secondPrefix;
    osd->highlightPrefix = highlightPrefix;
    osd->errorPrefixLength = errorPrefix ? static_cast<int>(strlen(errorPrefix)) : 0;
    osd->secondPrefixLength = secondPrefix ? static_cast<int>(strlen(secondPrefix)) : 0;
    osd->flags |= flags;
}

void osd_setVersionText(const char* text, int shade, int pal) {
    osd_init();
    memory_free(osd->versionText);
    osd->versionText = text ? memory_strdup(text) : nullptr;
    const size_t length = text ? strlen(text) : 0;
    // The length field is one byte: a text of 300 characters counts as 255, where a bare cast
    // would wrap to 44.
    osd->versionLength = static_cast<uint8_t>(length > 255 ? 255 : length);
    osd->versionShade = static_cast<uint8_t>(shade);
    osd->versionPal = static_cast<uint8_t>(pal);
}

// A null callback is replaced by the default one, so a caller may override just a few and
// osd->draw still has an entry for each.
void osd_setDrawCallbacks(const OsdDrawCallbacks& callbacks) {
    osd_init();
    const OsdDrawCallbacks& d = osd_defaultDrawCallbacks;
    OsdDrawCallbacks& out = osd_installedDrawCallbacks;
    out.drawChar = callbacks.drawChar ? callbacks.drawChar : d.drawChar;
    out.drawText = callbacks.drawText ? callbacks.drawText : d.drawText;
    out.drawCursor = callbacks.drawCursor ? callbacks.drawCursor : d.drawCursor;
    out.columns = callbacks.columns ? callbacks.columns : d.columns;
    out.rows = callbacks.rows ? callbacks.rows : d.rows;
    out.clearBackground = callbacks.clearBackground ? callbacks.clearBackground : d.clearBackground;
    out.timeStamp = callbacks.timeStamp ? callbacks.timeStamp : d.timeStamp;
    out.shownChanged = callbacks.shownChanged ? callbacks.shownChanged : d.shownChanged;
    osd->draw = &osd_installedDrawCallbacks;
}

void osd_setToggleKey(int key) {
    osd_init();
    osd->toggleKey = key;
}

int osd_cvarChanged(const OsdCommandArgs* args) {
    // Runs first because the branches below read the cvars' variables, not args.
    osd_defaultCvarHandler(args);
    if (!strcasecmp(args->name, "osdrows")) {
        // With osdrows at 0 and osd_rowsMax at 540 this gives 270 rows. A hidden console (-1)
        // stays hidden.
        osd->rows = osd_openRows();
        if (osd_rowsShown != -1) osd_rowsShown = osd->rows;
    } else if (!strcasecmp(args->name, "osdtextmode")) {
        osd->textMode = osd->textMode != 0;
        osd->draw = osd->textMode ? &osd_defaultDrawCallbacks : &osd_installedDrawCallbacks;
        const int modeTag = videoCalls.modeTag ? videoCalls.modeTag() : 0;
        // The two callback sets can give different column counts for the same width, so the text
        // is laid out again from the ring.
        if (modeTag == 200) osd_layOut(xdim, ydim);
    } else if (!strcasecmp(args->name, "osdhistorydepth")) {
        // Drops the whole history, not just the entries beyond the new depth.
        osd_clearHistory();
    }
    return 0;
}
