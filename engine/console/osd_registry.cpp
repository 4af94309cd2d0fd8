// The console record and the symbol registry: making and freeing the record, finding, adding and
// registering symbols, cvar entries and aliases. Everything here works on a console that exists; the
// public entry points that create it on first use are in osd_setup.cpp.

#include "engine/console/osd_local.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

OsdState* osd;

HashTable osd_symbolHash;
HashTable osd_cvarHash;

namespace {

// Copies the registry made itself (alias names and bodies), by symbol index, freed with the record.
struct RegistryState {
    char* ownedName[OSD_MAX_SYMBOLS] = {};
    char* ownedHelp[OSD_MAX_SYMBOLS] = {};
};
RegistryState state;

int symbolIndex(const OsdSymbol* symbol) {
    for (int i = 0; i < osd->symbolCount; i++)
        if (osd->symbolArray[i] == symbol) return i;
    return -1;
}

// The whole name lower-cased: a copy cut to a buffer's length would let a long name find (or be found
// under) another name that merely begins the same way.
std::string lowerCopy(const char* name) {
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

// The symbol's help and handler; a body the registry copied for it (an alias's) is freed.
void setSymbol(OsdSymbol* symbol, const char* help, OsdHandler handler) {
    const int index = symbolIndex(symbol);
    memory_free(state.ownedHelp[index]);
    state.ownedHelp[index] = nullptr;
    symbol->help = help;
    symbol->handler = handler;
}

} // namespace

void osd_createRecord() {
    osd = static_cast<OsdState*>(memory_calloc(1, sizeof(OsdState)));
    osd->ring = static_cast<OsdTextRing*>(memory_calloc(1, sizeof(OsdTextRing)));
    osd->ring->newest = osd->ring->oldest = -1;
    osd->lock = 0;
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
}

void osd_freeRecord() {
    if (!osd) return;
    for (int i = 0; i < osd->symbolCount; i++) {
        memory_free(state.ownedName[i]);
        memory_free(state.ownedHelp[i]);
        memory_free(osd->symbolArray[i]);
    }
    state = {};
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
}

OsdSymbol* osd_findSymbol(const char* name) {
    if (!osd || osd->symbolCount == 0 || !name) return nullptr;
    intptr_t index = hash_find(&osd_symbolHash, name);
    if (index < 0) index = hash_find(&osd_symbolHash, lowerCopy(name).c_str());
    if (index < 0 || index >= osd->symbolCount) return nullptr;
    return osd->symbolArray[index];
}

OsdSymbol* osd_linkSymbol(const char* name) {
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
    hash_add(&osd_symbolHash, name, osd->symbolCount, 1);
    hash_add(&osd_symbolHash, lowerCopy(name).c_str(), osd->symbolCount, 1);
    osd->symbolArray[osd->symbolCount++] = symbol;
    return symbol;
}

int osd_addCommand(const char* name, const char* help, OsdHandler handler) {
    OsdSymbol* symbol = osd_findSymbol(name);
    if (!symbol) symbol = osd_linkSymbol(name);
    if (!symbol) {
        LOG_F(LOG_WARNING, "osd: no room to register \"%s\".", name);
        return -1;
    }
    setSymbol(symbol, help, handler);
    return 0;
}

OsdSymbol* osd_setAlias(const char* name, const char* body) {
    OsdSymbol* symbol = osd_findSymbol(name);
    if (!symbol) {
        if (osd->symbolCount >= OSD_MAX_SYMBOLS) return nullptr;
        char* nameCopy = memory_strdup(name);
        symbol = osd_linkSymbol(nameCopy);
        state.ownedName[osd->symbolCount - 1] = nameCopy;
    }
    const int index = symbolIndex(symbol);
    char* bodyCopy = memory_strdup(body);
    memory_free(state.ownedHelp[index]);
    state.ownedHelp[index] = bodyCopy;
    symbol->help = bodyCopy;
    symbol->handler = OSD_ALIAS;
    return symbol;
}

OsdSymbol* osd_addCvar(OsdCvar* cvar, OsdHandler handler) {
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
    const uint32_t type = osd_cvarType(cvar);
    if (cvar->value) {
        if (type == CVAR_TYPE_DOUBLE)
            memcpy(&entry.defaultValue.dbl, cvar->value, sizeof(double));
        else if (type != CVAR_TYPE_STRING)
            memcpy(&entry.defaultValue.word, cvar->value, sizeof(uint32_t));
    }
    hash_add(&osd_cvarHash, cvar->name, osd->cvarCount, 1);
    osd->cvarCount++;
    if (!symbol) symbol = osd_linkSymbol(cvar->name);
    setSymbol(symbol, cvar->desc, handler);
    return symbol;
}

int osd_findCvar(const char* name) {
    if (!osd || osd->cvarCount == 0 || !name) return -1;
    intptr_t index = hash_find(&osd_cvarHash, name);
    if (index < 0) index = hash_findnocase(&osd_cvarHash, name);
    return index < 0 || index >= osd->cvarCount ? -1 : static_cast<int>(index);
}
