#pragma once
// Private declarations shared by the console's source files.

#include "engine/core/hash.h"
#include "engine/console/osd.h"

extern HashTable osd_symbolHash; // name and lower-cased name -> index in osd->symbolArray
extern HashTable osd_cvarHash;   // cvar name as registered -> index in osd->cvars

// Registers the ten built-in commands (osd_exec.cpp).
void osd_registerBuiltinCommands();
// Frees the queue of entered lines (osd_exec.cpp).
void osd_resetQueue();
// Frees every history entry (the history is then empty).
void osd_clearHistory();
// The console's spin lock over the ring and the text buffer.
void osd_lockText();
void osd_unlockText();
// Text state kept outside the record (osd_text.cpp): back to start.
void osd_resetText();
// The alias command's registration: the symbol gets its own copies of name (when new) and body.
// Null when the registry is full.
OsdSymbol* osd_setAlias(const char* name, const char* body);
