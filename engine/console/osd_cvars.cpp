// The console record, the symbol registry and the cvars: registration, lookup, the default set/print
// handler with its side effects, and the console's own cvars.

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/console/osd_local.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_video.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

OsdState* osd;
int osd_consoleRows;
uint8_t osd_tryScript;

HashTable osd_symbolHash;
HashTable osd_cvarHash;

namespace {

// Copies the registry made itself (alias names and bodies), by symbol index, freed with the record.
char* ownedName[OSD_MAX_SYMBOLS];
char* ownedHelp[OSD_MAX_SYMBOLS];

enum : int { CONSOLE_CVAR_COUNT = 11 };
OsdCvar consoleCvars[CONSOLE_CVAR_COUNT];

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

int symbolIndex(const OsdSymbol* symbol) {
    for (int i = 0; i < osd->symbolCount; i++)
        if (osd->symbolArray[i] == symbol) return i;
    return -1;
}

uint32_t cvarType(const OsdCvar* cvar) {
    uint32_t type = cvar->flags & CVAR_TYPE_MASK;
    return type & (~type + 1); // lowest set bit
}

void lowerCopy(char* out, size_t size, const char* name) {
    size_t i = 0;
    for (; name[i] && i + 1 < size; i++)
        out[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
    out[i] = 0;
}

// Flag side effects of a set made outside command files.
void applySideEffects(const OsdCvar* cvar) {
    const uint32_t effects =
        cvar->flags & (CVAR_RESTART_VIDEO | CVAR_INVALIDATE_TEXTURES | CVAR_INVALIDATE_ART_TEXTURES);
    const int renderMode = videoCalls.renderMode ? videoCalls.renderMode() : 0;
    if (effects & CVAR_RESTART_VIDEO) {
        const bool applies = strncmp(cvar->name, "r_pr", 4) != 0 || renderMode == 4;
        const int modeTag = videoCalls.modeTag ? videoCalls.modeTag() : 0;
        if (applies && modeTag == 200 && videoCalls.restart3dMode && videoCalls.restart3dMode(0) != 0)
            osd_printf("restartvid: Reset failed...\n");
        return;
    }
    if (effects == CVAR_INVALIDATE_TEXTURES) {
        if (glCalls.invalidateTextures) glCalls.invalidateTextures(0);
        if (modelCalls.deleteSkinTextures) modelCalls.deleteSkinTextures(0);
    }
    if (effects == CVAR_INVALIDATE_TEXTURES || effects == CVAR_INVALIDATE_ART_TEXTURES) {
        if (glCalls.invalidateTextures) glCalls.invalidateTextures(1);
        if (modelCalls.deleteSkinTextures) modelCalls.deleteSkinTextures(1);
        if (renderMode == 4 && lusterCalls.staleAllTextures) lusterCalls.staleAllTextures();
    }
}

void osd_cvars_reset() {
    osd_shutdown();
}
const TestResetHook resetHook(osd_cvars_reset);

} // namespace

const char* osd_errorPrefix() {
    return osd ? osd->errorPrefix : nullptr;
}
const char* osd_warningPrefix() {
    return osd ? osd->secondPrefix : nullptr;
}

void osd_init() {
    if (osd) return;
    osd = static_cast<OsdState*>(memory_calloc(1, sizeof(OsdState)));
    osd->ring = static_cast<OsdTextRing*>(memory_calloc(1, sizeof(OsdTextRing)));
    osd->ring->newest = osd->ring->oldest = -1;
    osd->lock = 0;
    osd->draw = &osd_defaultDrawCallbacks;
    if (osd->toggleKey == 0) osd->toggleKey = 41;
    osd->text = static_cast<char*>(memory_alloc(OSD_TEXT_SIZE));
    osd->format = static_cast<char*>(memory_alloc(OSD_TEXT_SIZE));
    osd->editBuffer = static_cast<char*>(memory_calloc(1, OSD_EDIT_LENGTH));
    osd->completionWord = static_cast<char*>(memory_calloc(1, OSD_EDIT_LENGTH));
    memset(osd->text, ' ', OSD_TEXT_SIZE);
    memset(osd->format, osd->textShade * 32 + osd->textPal, OSD_TEXT_SIZE);
    osd->linesInUse = 1;
    osd->lineCapacity = 128;
    osd->clipboard = 1;
    osd->columns = 60;
    osd->logCutoff = 4096;
    osd->historyDepth = 32;
    osd->historyBrowse = -1;

    // The tables never grow: sized for every symbol the console can hold (each symbol is filed under its
    // name and its lower-cased name), so chains stay about one entry long when all are registered.
    osd_symbolHash.size = 2 * OSD_MAX_SYMBOLS;
    hash_init(&osd_symbolHash);
    osd_cvarHash.size = OSD_MAX_SYMBOLS;
    hash_init(&osd_cvarHash);

    fillConsoleCvars();
    for (OsdCvar& cvar : consoleCvars)
        osd_registerCvar(&cvar, (cvar.flags & CVAR_OWN_HANDLER) ? osd_cvarChanged : osd_defaultCvarHandler);
    osd_registerBuiltinCommands();
}

void osd_shutdown() {
    if (!osd) return;
    osd_resetQueue();
    osd_clearHistory();
    osd_lockText();
    for (char*& piece : osd->ring->pieces) {
        memory_free(piece);
        piece = nullptr;
    }
    osd_unlockText();
    for (OsdPendingText* node = osd->pending; node;) {
        OsdPendingText* next = node->next;
        memory_free(node->text);
        memory_free(node);
        node = next;
    }
    for (int i = 0; i < osd->symbolCount; i++) {
        memory_free(ownedName[i]);
        memory_free(ownedHelp[i]);
        ownedName[i] = ownedHelp[i] = nullptr;
        memory_free(osd->symbolArray[i]);
    }
    memory_free(osd->cvars);
    memory_free(osd->text);
    memory_free(osd->format);
    memory_free(osd->editBuffer);
    memory_free(osd->completionWord);
    memory_free(osd->versionText);
    memory_free(osd->ring);
    memory_free(osd);
    osd = nullptr;
    hash_free(&osd_symbolHash);
    hash_free(&osd_cvarHash);
    osd_consoleRows = 0;
    osd_tryScript = 0;
    osd_resetText();
}

OsdSymbol* osd_findSymbol(const char* name) {
    if (!osd || osd->symbolCount == 0 || !name) return nullptr;
    intptr_t index = hash_find(&osd_symbolHash, name);
    if (index < 0) {
        char lower[256];
        lowerCopy(lower, sizeof(lower), name);
        index = hash_find(&osd_symbolHash, lower);
    }
    if (index < 0 || index >= osd->symbolCount) return nullptr;
    return osd->symbolArray[index];
}

OsdSymbol* osd_addSymbol(const char* name) {
    if (!osd) osd_init();
    if (osd->symbolCount >= OSD_MAX_SYMBOLS) return nullptr;
    OsdSymbol* symbol = static_cast<OsdSymbol*>(memory_calloc(1, sizeof(OsdSymbol)));
    symbol->name = name;
    if (!osd->symbols || strcasecmp(name, osd->symbols->name) <= 0) {
        symbol->next = osd->symbols;
        osd->symbols = symbol;
    } else {
        OsdSymbol* after = osd->symbols;
        while (after->next && strcasecmp(after->next->name, name) <= 0)
            after = after->next;
        symbol->next = after->next;
        after->next = symbol;
    }
    char lower[256];
    lowerCopy(lower, sizeof(lower), name);
    hash_add(&osd_symbolHash, name, osd->symbolCount, 1);
    hash_add(&osd_symbolHash, lower, osd->symbolCount, 1);
    osd->symbolArray[osd->symbolCount++] = symbol;
    return symbol;
}

int osd_registerCommand(const char* name, const char* help, OsdHandler handler) {
    if (!osd) osd_init();
    OsdSymbol* symbol = osd_findSymbol(name);
    if (!symbol) symbol = osd_addSymbol(name);
    if (!symbol) {
        LOG_F(LOG_WARNING, "osd: no room to register \"%s\".", name);
        return -1;
    }
    const int index = symbolIndex(symbol);
    memory_free(ownedHelp[index]);
    ownedHelp[index] = nullptr;
    symbol->help = help;
    symbol->handler = handler;
    return 0;
}

// Used by the alias command: gives the symbol its own copies of name (when new) and body.
OsdSymbol* osd_setAlias(const char* name, const char* body) {
    OsdSymbol* symbol = osd_findSymbol(name);
    if (!symbol) {
        if (osd->symbolCount >= OSD_MAX_SYMBOLS) return nullptr;
        char* nameCopy = memory_strdup(name);
        symbol = osd_addSymbol(nameCopy);
        ownedName[osd->symbolCount - 1] = nameCopy;
    }
    const int index = symbolIndex(symbol);
    char* bodyCopy = memory_strdup(body);
    memory_free(ownedHelp[index]);
    ownedHelp[index] = bodyCopy;
    symbol->help = bodyCopy;
    symbol->handler = OSD_ALIAS;
    return symbol;
}

OsdSymbol* osd_registerCvar(OsdCvar* cvar, OsdHandler handler) {
    if (!osd) osd_init();
    OsdSymbol* symbol = osd_findSymbol(cvar->name);
    if (!symbol && osd->symbolCount >= OSD_MAX_SYMBOLS) {
        LOG_F(LOG_WARNING, "osd: no room to register \"%s\".", cvar->name);
        return nullptr;
    }
    osd->cvars = static_cast<OsdCvarEntry*>(
        memory_realloc(osd->cvars, sizeof(OsdCvarEntry) * static_cast<size_t>(osd->cvarCount + 1)));
    OsdCvarEntry& entry = osd->cvars[osd->cvarCount];
    entry.cvar = cvar;
    entry.defaultValue.dbl = 0;
    const uint32_t type = cvarType(cvar);
    if (cvar->value) {
        if (type == CVAR_TYPE_DOUBLE)
            memcpy(&entry.defaultValue.dbl, cvar->value, sizeof(double));
        else if (type != CVAR_TYPE_STRING)
            memcpy(&entry.defaultValue.word, cvar->value, sizeof(uint32_t));
    }
    hash_add(&osd_cvarHash, cvar->name, osd->cvarCount, 1);
    osd->cvarCount++;
    if (!symbol) symbol = osd_addSymbol(cvar->name);
    const int index = symbolIndex(symbol);
    memory_free(ownedHelp[index]);
    ownedHelp[index] = nullptr;
    symbol->help = cvar->desc;
    symbol->handler = handler;
    return symbol;
}

int osd_findCvar(const char* name) {
    if (!osd || osd->cvarCount == 0 || !name) return -1;
    intptr_t index = hash_find(&osd_cvarHash, name);
    if (index < 0) index = hash_findnocase(&osd_cvarHash, name);
    return index < 0 || index >= osd->cvarCount ? -1 : static_cast<int>(index);
}

bool osd_cvarIsModified(int index) {
    const OsdCvarEntry& entry = osd->cvars[index];
    const OsdCvar* cvar = entry.cvar;
    const uint32_t type = cvarType(cvar);
    if ((cvar->flags & CVAR_CHANGED) || type == CVAR_TYPE_STRING) return true;
    if (!cvar->value) return false;
    if (type == CVAR_TYPE_DOUBLE) return memcmp(cvar->value, &entry.defaultValue.dbl, sizeof(double)) != 0;
    return memcmp(cvar->value, &entry.defaultValue.word, sizeof(uint32_t)) != 0;
}

int osd_defaultCvarHandler(const OsdCommandArgs* args) {
    const int index = osd_findCvar(args->name);
    if (index < 0) return 0;
    OsdCvar* cvar = osd->cvars[index].cvar;
    if (cvar->flags & CVAR_READ_ONLY) {
        LOG_F(LOG_INFO, "Cvar '%s' is read-only.", cvar->name);
        return 0;
    }
    if (args->argc <= 0 || !cvar->value) {
        osd_printCvar(index);
        return 0;
    }
    const char* argument = args->argv[0];
    const bool loud = osd->execDepth == 0;
    switch (cvarType(cvar)) {
    case CVAR_TYPE_FLOAT: {
        float* value = static_cast<float*>(cvar->value);
        sscanf(argument, "%f", value);
        if (*value <= static_cast<float>(cvar->min))
            *value = static_cast<float>(cvar->min);
        else if (*value >= static_cast<float>(cvar->max))
            *value = static_cast<float>(cvar->max);
        if (loud) LOG_F(LOG_INFO, "%s %f", cvar->name, static_cast<double>(*value));
        break;
    }
    case CVAR_TYPE_DOUBLE: {
        double* value = static_cast<double*>(cvar->value);
        sscanf(argument, "%lf", value);
        if (*value <= cvar->min)
            *value = cvar->min;
        else if (*value >= cvar->max)
            *value = cvar->max;
        if (loud) LOG_F(LOG_INFO, "%s %f", cvar->name, *value);
        break;
    }
    case CVAR_TYPE_INT:
    case CVAR_TYPE_BOOL: {
        long parsed = strtol(argument, nullptr, 10);
        if (parsed <= cvar->min)
            parsed = cvar->min;
        else if (parsed >= cvar->max)
            parsed = cvar->max;
        int32_t value = static_cast<int32_t>(parsed);
        if (cvarType(cvar) == CVAR_TYPE_BOOL) value = value != 0;
        *static_cast<int32_t*>(cvar->value) = value;
        if (loud) LOG_F(LOG_INFO, "%s %d", cvar->name, value);
        break;
    }
    case CVAR_TYPE_UINT: {
        uint64_t parsed = strtoul(argument, nullptr, 0);
        const uint64_t min = static_cast<uint64_t>(static_cast<int64_t>(cvar->min));
        const uint64_t max = static_cast<uint64_t>(static_cast<int64_t>(cvar->max));
        if (parsed <= min)
            parsed = min;
        else if (parsed >= max)
            parsed = max;
        *static_cast<uint32_t*>(cvar->value) = static_cast<uint32_t>(parsed);
        if (loud) LOG_F(LOG_INFO, "%s %d", cvar->name, static_cast<int>(parsed));
        break;
    }
    case CVAR_TYPE_STRING: {
        char* value = static_cast<char*>(cvar->value);
        if (cvar->max >= 1) {
            strncpy(value, argument, static_cast<size_t>(cvar->max - 1));
            value[cvar->max - 1] = 0;
        }
        if (loud) LOG_F(LOG_INFO, "%s %s", cvar->name, value);
        break;
    }
    default:
        return 0;
    }
    cvar->flags |= CVAR_CHANGED;
    if (loud) applySideEffects(cvar);
    return 0;
}

void osd_printCvar(int index) {
    if (!osd || index < 0 || index >= osd->cvarCount) return;
    const OsdCvar* cvar = osd->cvars[index].cvar;
    if (!cvar->value) return;
    switch (cvarType(cvar)) {
    case CVAR_TYPE_FLOAT:
        LOG_F(LOG_INFO, "'%s' is '%f'", cvar->name, static_cast<double>(*static_cast<float*>(cvar->value)));
        LOG_F(LOG_INFO, "%s [%d-%d]: %s", cvar->name, cvar->min, cvar->max, cvar->desc);
        break;
    case CVAR_TYPE_DOUBLE:
        LOG_F(LOG_INFO, "'%s' is '%f'", cvar->name, *static_cast<double*>(cvar->value));
        LOG_F(LOG_INFO, "%s [%d-%d]: %s", cvar->name, cvar->min, cvar->max, cvar->desc);
        break;
    case CVAR_TYPE_INT:
    case CVAR_TYPE_BOOL:
        LOG_F(LOG_INFO, "'%s' is '%d'", cvar->name, *static_cast<int32_t*>(cvar->value));
        LOG_F(LOG_INFO, "%s [%d%c%d]: %s", cvar->name, cvar->min,
              cvarType(cvar) == CVAR_TYPE_BOOL ? '/' : '-', cvar->max, cvar->desc);
        break;
    case CVAR_TYPE_UINT:
        LOG_F(LOG_INFO, "'%s' is '%d'", cvar->name, *static_cast<int32_t*>(cvar->value));
        LOG_F(LOG_INFO, "%s [%d-%d]: %s", cvar->name, cvar->min, cvar->max, cvar->desc);
        break;
    case CVAR_TYPE_STRING:
        LOG_F(LOG_INFO, "'%s' is '%s'", cvar->name, static_cast<char*>(cvar->value));
        LOG_F(LOG_INFO, "%s: %s", cvar->name, cvar->desc);
        break;
    default:
        break;
    }
}

int osd_openRows() {
    if (osd_consoleRows == 0) return osd_rowsMax / 2;
    if (osd_consoleRows <= 1) return 1;
    return osd_consoleRows < osd_rowsMax ? osd_consoleRows : osd_rowsMax;
}

int osd_cvarChanged(const OsdCommandArgs* args) {
    osd_defaultCvarHandler(args);
    if (!strcasecmp(args->name, "osdrows")) {
        osd->rows = osd_openRows();
        if (osd_rowsShown != -1) osd_rowsShown = osd->rows;
    } else if (!strcasecmp(args->name, "osdtextmode")) {
        osd->textMode = osd->textMode != 0;
        osd->draw = osd->textMode ? &osd_defaultDrawCallbacks : &osd_installedDrawCallbacks;
        const int modeTag = videoCalls.modeTag ? videoCalls.modeTag() : 0;
        if (modeTag == 200) osd_resize(xdim, ydim);
    } else if (!strcasecmp(args->name, "osdhistorydepth")) {
        osd_clearHistory();
    }
    return 0;
}

int osd_getExecDepth() {
    return osd ? osd->execDepth : 0;
}

void osd_clearHistory() {
    if (!osd) return;
    for (char*& entry : osd->history) {
        memory_free(entry);
        entry = nullptr;
    }
    osd->historyInUse = 0;
    osd->historyBrowse = -1;
}
