#pragma once
// Base layer services: the heap and its statistics, start-up text, log verbosity names, the log sink
// that carries log lines into the console and the start-up window, the unrecoverable-error exit and the
// optional redirection of standard output.

#include "engine/core/log.h"
#include "engine/core/memory.h"

#include <cstdint>

struct OsdCommandArgs;

// While set (the start state), the "engine" log sink copies log lines into the console. The console
// clears it while it writes its own text to the log, so that text does not come back a second time.
extern uint8_t baselayer_logToConsole;

// Creates the heap (memory_createHeap: eight classes of 16..128 bytes, 2 MiB each, warm cache for the
// calling thread) and registers the console command "bucketlist" when the console is there.
void baselayer_createAllocator();

// The "bucketlist" command: logs the heap statistics at info level (see baselayer_formatBucketList).
// Returns 0.
int baselayer_bucketlist(const OsdCommandArgs* args);
// Writes the bucket list for these statistics line by line through `emit` (each line without a line
// feed): the title, per class its block count and non-zero counters and the blocks in use, then the
// total. `errorPrefix` (may be null) goes in front of the miss count.
void baselayer_formatBucketList(const MemoryClassStats stats[MEMORY_CLASS_COUNT], const char* errorPrefix,
                                void (*emit)(void* userData, const char* line), void* userData);

// Formats printf-style text and hands it to baselayer_startupPuts. Returns the formatted length, or -1
// (and shows nothing) when the format cannot be formatted.
int baselayer_startupPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends a text to the start-up window's messages, with a line feed added when it has none; does
// nothing unless GTK is ready and the start-up window is open.
void baselayer_startupPuts(const char* text);

// The name of a debug verbosity: 1 "ENG", 2 "GFX", 3 "GL", 4 "ASS", 5 "INPT", 6 "NET", 7 "PR", 8 "MEM",
// 127 "DBG"; null for every other value (the logger then uses its own name).
const char* baselayer_verbosityName(int verbosity);

// The log callback named "engine": copies the bare message to the start-up window and the line, with
// the console's error or warning prefix, into the console. Does nothing while baselayer_logToConsole
// is 0.
void baselayer_logSink(void* userData, const LogMessage& message);

// (Re)starts logging into a file: sets stderr's verbosity, adds the "engine" callback again at that
// verbosity, and opens the file (truncated or appended) at that verbosity. Returns 0, or -1 when the
// file cannot be opened (the other two steps are done either way).
int baselayer_setupLogFile(const char* path, bool truncate, int verbosity);

// The logging library's fatal handler: saves the crash copy of the map, releases the heap, flushes
// the log and ends the process with status 1.
[[noreturn]] void baselayer_fatalHandler();

// When TALMOR_LOGSTDOUT is "TRUE" in any letter case, sends standard output and standard error,
// unbuffered, into "stdout.txt" in the current directory; otherwise leaves both alone. The file is the
// program's own (safewrite_openOwnFile): a symbolic link there is replaced, not followed (a line in the
// file says so). Where it cannot be opened, both stay where they were, and standard error says why.
void baselayer_redirectStdout();
