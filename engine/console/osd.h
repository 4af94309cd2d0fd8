#pragma once
// The on-screen console: one registry of commands, cvars and aliases (symbols known by name), the
// command-line dispatcher with its built-in commands and command files, and the text side (a ring of
// printed pieces laid out into a buffer of fixed-width coloured lines) with its drawing.
//
// Invariants:
// - At most OSD_MAX_SYMBOLS symbols exist; they are never freed. Each is reachable through the
//   alphabetical list (strcasecmp order, head in OsdState::symbols), the registration-order array and
//   the symbol hash (name as registered and lower-cased).
// - Every registered cvar has one OsdCvarEntry holding its row and the value it had at registration.
// - The text buffer holds lines of exactly `columns` characters, newest line first; the format buffer
//   beside it one byte (shade * 32 + palette) per character.
// - The ring keeps the last OSD_RING_PIECES printed pieces; a piece is never dropped from the ring before
//   it has been laid out into the text buffer (the ring drains itself when every slot is undrained).
// - osd_print may be called from any thread; everything else runs on the program's one thread.

#include <SDL_atomic.h>

#include <cstdint>
#include <cstdio>

enum : int {
    OSD_MAX_SYMBOLS = 512,
    OSD_MAX_ARGS = 256,
    OSD_RING_PIECES = 1024,
    OSD_TEXT_SIZE = 32768,
    OSD_EDIT_LENGTH = 512,
    OSD_HISTORY_SLOTS = 256,
    // Command files started from command files: deeper nesting is refused with a message.
    OSD_MAX_EXEC_NESTING = 16,
    // Command lines started from command lines (aliases running aliases): deeper nesting is refused.
    OSD_MAX_DISPATCH_NESTING = 64,
    // Commands one top-level line or command file may run, everything it starts included: an alias that
    // runs itself twice ("alias a \"a;a\"") or a file that executes itself twice would otherwise run
    // for 2^depth commands. Past it the rest is not run, with one message.
    OSD_MAX_DISPATCHED_COMMANDS = 100000,
    // The largest command file run (16 MiB, far more than the command budget can use): a longer one is
    // refused with a message before anything is allocated for it.
    OSD_MAX_EXEC_FILE_SIZE = 16 << 20,
};

// Cvar flag bits. The type is the lowest set bit of flags & 0x3F.
enum : uint32_t {
    CVAR_TYPE_FLOAT = 0x1,
    CVAR_TYPE_INT = 0x2,
    CVAR_TYPE_UINT = 0x4,
    CVAR_TYPE_BOOL = 0x8,
    CVAR_TYPE_STRING = 0x10,
    CVAR_TYPE_DOUBLE = 0x20,
    CVAR_TYPE_MASK = 0x3F,
    CVAR_READ_ONLY = 0x40,
    CVAR_NO_SAVE = 0x100,
    CVAR_OWN_HANDLER = 0x200,
    CVAR_RESTART_VIDEO = 0x400,
    CVAR_INVALIDATE_TEXTURES = 0x800,
    CVAR_INVALIDATE_ART_TEXTURES = 0x1000,
    CVAR_CHANGED = 0x2000,
};

// Console flag bits (OsdState::flags).
enum : int {
    OSD_SHOWN = 0x2,
    OSD_INPUT_ACTIVE = 0x4,
    OSD_OVERTYPE = 0x8,
    OSD_SHIFT_HELD = 0x10,
    OSD_CTRL_HELD = 0x20,
    OSD_CAPS_LOCK = 0x40,
    OSD_PROTECTED = 0x80,
};

// What every handler receives. `name` and `argv` point into a working copy of the line that lives only
// while osd_dispatch runs: handlers copy what they keep. Entries of argv past argc are null.
struct OsdCommandArgs {
    int argc;
    const char* name;
    const char* argv[OSD_MAX_ARGS];
    const char* raw; // the whole line as passed to osd_dispatch
};

// A handler returns 1 to ask the dispatcher to print the command's help; other results are ignored.
using OsdHandler = int (*)(const OsdCommandArgs* args);

// Marker handlers: an alias (body in `help`) and a removed alias (does nothing).
#define OSD_ALIAS (reinterpret_cast<OsdHandler>(static_cast<uintptr_t>(0x1337)))
#define OSD_UNALIASED (reinterpret_cast<OsdHandler>(static_cast<uintptr_t>(0xDEAD)))

struct OsdSymbol {
    const char* name; // commands and cvars: the caller's string (must live forever); aliases: a copy
    OsdSymbol* next;  // next in the alphabetical list
    const char* help; // help text; a cvar's description; an alias's body
    OsdHandler handler;
};

// A module's static description of one cvar. For a string cvar, max is the size of its buffer.
struct OsdCvar {
    const char* name;
    const char* desc;
    void* value;
    uint32_t flags;
    int32_t min;
    int32_t max;
};

struct OsdCvarEntry {
    OsdCvar* cvar;
    union {
        uint32_t word; // float, int, unsigned and boolean types: the 32-bit word at registration
        double dbl;    // double type
    } defaultValue;
};

// Drawing hooks, in text cells (row 0 is the top of the console).
struct OsdDrawCallbacks {
    void (*drawChar)(int x, int y, char c, int shade, int pal);
    void (*drawText)(int x, int y, const char* text, int length, int shade, int pal);
    void (*drawCursor)(int x, int y, int overtype, int lastKeypress);
    int (*columns)(int widthPixels);
    int (*rows)(int heightPixels);
    void (*clearBackground)(int columns, int rows);
    int (*timeStamp)();
    void (*shownChanged)(int shown);
};

// The last OSD_RING_PIECES printed pieces. `stored` and `drained` count pieces ever filed and ever laid
// out; their difference (never above OSD_RING_PIECES) is how many pieces still wait for the buffer.
struct OsdTextRing {
    char* pieces[OSD_RING_PIECES];
    int newest; // -1 when empty
    int oldest; // -1 when empty
    int count;
    uint64_t stored;
    uint64_t drained;
};

struct OsdPendingText {
    OsdPendingText* next;
    char* text;
    int claim;  // atomic
    int notice; // 1: the console's own notice, never an error line
};

struct HashTable;

struct OsdState {
    // text output
    OsdTextRing* ring;
    OsdPendingText* pending; // atomic head of the pending list
    SDL_SpinLock lock;
    int drainIndex;
    int logCutoff; // osdlogcutoff
    char* text;
    char* format;
    int column;
    int linesInUse;
    int lineCapacity;
    int clipboard; // osdclipboard
    // input line
    char* editBuffer;
    char* completionWord;
    int16_t lineLength;
    int16_t cursor;
    int16_t viewStart;
    int16_t viewEnd;
    char* history[OSD_HISTORY_SLOTS];
    int historyDepth; // osdhistorydepth
    int historyBrowse;
    int historyInUse;
    int linesEntered;
    int linesQueued;
    // style
    const char* errorPrefix;
    const char* secondPrefix;
    const char* highlightPrefix;
    int promptShade, promptPal, editShade, editPal, textShade, textPal;
    int textMode; // osdtextmode
    int rows;
    int columns;
    uint16_t scrollOffset;
    int8_t slideDirection;
    int errorPrefixLength;
    int secondPrefixLength;
    char* versionText;
    uint8_t versionLength, versionShade, versionPal;
    int flags;
    // registry
    int cvarCount;
    OsdCvarEntry* cvars;
    OsdSymbol* symbols; // alphabetical list head
    OsdSymbol* symbolArray[OSD_MAX_SYMBOLS];
    int symbolCount;
    int execDepth;
    int toggleKey;
    const OsdDrawCallbacks* draw;
};

extern OsdState* osd;         // the console record; null until osd_init
extern int osd_consoleRows;   // osdrows
extern uint8_t osd_tryScript; // set: unknown commands are not reported
extern int osd_rowsShown;     // rows on screen; -1 hidden
extern int osd_rowsMax;
extern int osd_cursorColour;
extern int osd_errorCount;
extern int osd_slideTime;
extern int osd_keyTime;

// ---- the console's set-up (osd_setup.cpp) ----
// Every operation in this part creates the console first (osd_init) when it does not exist yet.

// Creates the console record, its buffers and hashes, the default draw callbacks, the eleven console
// cvars and the ten console commands. Runs once; every registration calls it when needed.
void osd_init();
// Frees everything osd_init made (test support and shut-down); the next registration starts afresh.
void osd_shutdown();
// Finds or adds the symbol and sets its help and handler. Returns 0, or -1 when the registry is full
// (the name then stays unknown).
int osd_registerCommand(const char* name, const char* help, OsdHandler handler);
// Registers a cvar row with the given handler (the value it holds now becomes its default). Returns
// the symbol, or null when the registry is full (the name then stays unknown, nothing else changes).
OsdSymbol* osd_registerCvar(OsdCvar* cvar, OsdHandler handler);
// A new zero-filled symbol linked into the list, the array and the hash under `name`, or null when
// OSD_MAX_SYMBOLS exist. The caller keeps `name` alive and sets the symbol's fields.
OsdSymbol* osd_addSymbol(const char* name);
// Runs a command file through the virtual file system. 0 after running it; 1 when it cannot be opened,
// is empty, cannot be read whole, is longer than OSD_MAX_EXEC_FILE_SIZE, or is nested deeper than
// OSD_MAX_EXEC_NESTING. A file run from outside
// any line or command file starts a new budget of OSD_MAX_DISPATCHED_COMMANDS.
int osd_execFile(const char* path);
// Queues an entered line for osd_runQueued (at most osdhistorydepth lines; the oldest is dropped with a
// message when full).
void osd_queueLine(const char* line);
// Lays the console out for a screen of that size, re-laying the ring's text at the new width.
void osd_resize(int width, int height);
void osd_setStyle(int promptShade, int promptPal, int editShade, int editPal, int textShade, int textPal,
                  const char* errorPrefix, const char* secondPrefix, const char* highlightPrefix, int flags);
// Keeps a copy of the text (length cut to 255).
void osd_setVersionText(const char* text, int shade, int pal);
// Fills the installable table (a null entry takes the default) and makes it current.
void osd_setDrawCallbacks(const OsdDrawCallbacks& callbacks);
// Own handler of osdrows, osdtextmode and osdhistorydepth. Returns 0.
int osd_cvarChanged(const OsdCommandArgs* args);

// ---- the registry (osd_registry.cpp) ----

// The symbol of that name (as given, else lower-cased), or null.
OsdSymbol* osd_findSymbol(const char* name);
// The index of the cvar (exact name, then ignoring case) in osd->cvars, or -1.
int osd_findCvar(const char* name);

// ---- cvar values (osd_cvars.cpp) ----

// Prints the cvar named by args->name, or sets it from argv[0] (parse, clamp, store, CVAR_CHANGED and,
// outside command files, the message and the flag side effects). Returns 0.
int osd_defaultCvarHandler(const OsdCommandArgs* args);
// Prints the cvar's value and its range and description (two info lines).
void osd_printCvar(int index);
// True when the cvar's value differs from its default or it carries CVAR_CHANGED (strings: always).
bool osd_cvarIsModified(int index);

// ---- execution (osd_exec.cpp) ----

// Runs every command of the line. With quiet 0 and execution depth 0 the line is first logged ("  >%s").
// A line run from outside any line or command file starts a new budget of OSD_MAX_DISPATCHED_COMMANDS.
void osd_dispatch(const char* line, int quiet);
// Runs the queued lines oldest first and empties the queue.
void osd_runQueued();
// Above zero while a command file or a paste runs.
int osd_getExecDepth();
// Writers for the console settings file. Every line, run again, restores the alias or cvar exactly:
// backslash, double quote, line feed and carriage return are written escaped. A null file writes nothing.
void osd_writeAliases(FILE* file);
void osd_writeCvars(FILE* file);

// ---- text (osd_text.cpp) ----

// Prints into the console and writes the line (colour codes removed) to the log. Returns the length.
// Text that begins with the error prefix is an error line: logged at error level and counted against
// osdlogcutoff.
int osd_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// osd_printf for the console's own notices, which begin with the highlight prefix (completion lists,
// the history heading, an unknown command): logged at info level and never counted as errors, also
// where the highlight prefix is the same colour code as the error prefix.
int osd_printNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Files already formatted text for the console (any thread). Nothing before osd_init or for "".
void osd_print(const char* text);
// Lays the undrained ring pieces into the text buffer. lockHeld: the caller holds osd->lock.
void osd_flushText(int lockHeld);
// Empties the text buffer and the ring.
void osd_clearText();
// Removes the console's colour codes from text, in place (as the log receives it).
void osd_stripColourCodes(char* text);
// The rows of the open console for an osdrows value (0: half of osd_rowsMax; 1 or less: 1; else capped).
int osd_openRows();
// The console's error and warning (second) prefixes: colour codes, or null when none is set or there is
// no console.
const char* osd_errorPrefix();
const char* osd_warningPrefix();

// ---- drawing (osd_draw.cpp) ----

// Draws the console through the current callbacks, sliding it open or closed.
void osd_draw();
// The built-in 8x8 callbacks.
extern const OsdDrawCallbacks osd_defaultDrawCallbacks;
// The installable table of osd_setDrawCallbacks.
extern OsdDrawCallbacks osd_installedDrawCallbacks;
