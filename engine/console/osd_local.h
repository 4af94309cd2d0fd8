#pragma once
// Private declarations shared by the console's source files. The files call one another one way only,
// lowest first: osd_registry (the record and the symbols), osd_text, osd_cvars, osd_exec, osd_draw,
// osd_input, and osd_setup on top. Creating the console registers commands and cvars of the files below,
// so every public entry point that may create it lives in osd_setup.cpp and hands the work down to the
// functions below, which expect the console to exist.

#include "engine/console/osd.h"
#include "engine/core/hash.h"

#include <cstdint>

// The cvar's type: the lowest set bit of its type bits.
inline uint32_t osd_cvarType(const OsdCvar* cvar) {
    const uint32_t type = cvar->flags & CVAR_TYPE_MASK;
    return type & (~type + 1);
}

// ---- the record and the registry (osd_registry.cpp) ----

extern HashTable osd_symbolHash; // name and lower-cased name -> index in osd->symbolArray
extern HashTable osd_cvarHash;   // cvar name as registered -> index in osd->cvars

// Allocates the zero-filled record (osd) with its ring, buffers and start values and initialises both
// hashes. Registers nothing and sets no draw callbacks.
void osd_createRecord();
// Frees the symbols with the registry's own copies of names and bodies, the cvar table, the buffers,
// the ring (whose pieces osd_freeText has freed) and the record, and empties both hashes; osd is null.
void osd_freeRecord();
// osd_addSymbol on the existing console.
OsdSymbol* osd_linkSymbol(const char* name);
// osd_registerCommand on the existing console: 0, or -1 when the registry is full.
int osd_addCommand(const char* name, const char* help, OsdHandler handler);
// osd_registerCvar on the existing console: the symbol, or null when the registry is full.
OsdSymbol* osd_addCvar(OsdCvar* cvar, OsdHandler handler);
// The alias command's registration: the symbol gets its own copies of name (when new) and body.
// Null when the registry is full.
OsdSymbol* osd_setAlias(const char* name, const char* body);

// ---- text (osd_text.cpp) ----

// The console's spin lock over the ring and the text buffer.
void osd_lockText();
void osd_unlockText();
// Frees the ring's pieces and the pending list (the console is being freed).
void osd_freeText();
// The text globals back to their start values.
void osd_resetText();
// osd_resize on the existing console.
void osd_layOut(int width, int height);

// ---- execution (osd_exec.cpp) ----

// Registers the ten built-in commands.
void osd_registerBuiltinCommands();
// Frees the queue of entered lines.
void osd_resetQueue();
// osd_execFile and osd_queueLine on the existing console. osd_runFile tells a file that could not be
// opened or read whole (nothing logged but a short read's error) from one refused for its size, its
// nesting or a spent budget (the reason already logged).
enum { OSD_RUN_OK = 0, OSD_RUN_UNREADABLE = 1, OSD_RUN_REFUSED = 2 };
int osd_runFile(const char* path);
void osd_enqueueLine(const char* line);

// ---- the input line (osd_input.cpp) ----

// Frees every history entry (the history is then empty).
void osd_clearHistory();
