#pragma once
// Levelled logging: stderr, log files and named callbacks, each with its own verbosity.
//
// A message of verbosity v is written to a sink when the sink's verbosity is >= v. Verbosity -2 is an
// error, -1 a warning, 0 information, 1..9 debug detail by area (see baselayer_verbosityName) and 127
// the logger's own chatter. Every line carries a preamble: the seconds since log_init and the
// verbosity's name, e.g. "  0.123s [  ENG] ". Text written to sinks is never longer than the message.
// Sinks are guarded by one recursive mutex, so any thread may log, and a callback may log again.

#include <cstdarg>
#include <cstdint>

enum : int {
    LOG_ERROR = -2,
    LOG_WARNING = -1,
    LOG_INFO = 0,
    LOG_ENG = 1,
    LOG_GFX = 2,
    LOG_GL = 3,
    LOG_ASS = 4,
    LOG_INPT = 5,
    LOG_NET = 6,
    LOG_PR = 7,
    LOG_MEM = 8,
    LOG_MAX = 9,
    LOG_DBG = 127,
};

// One log line as a callback sees it. All texts are NUL-terminated and live only during the call.
struct LogMessage {
    int verbosity;
    const char* file;     // source file of the call
    int line;             // source line of the call
    const char* preamble; // time since start and verbosity name, with a trailing space
    const char* prefix;   // the library's prefix for the line (empty, or "Error: "/"Warning: ")
    const char* message;  // the formatted text, without a trailing line feed
};

using LogCallback = void (*)(void* userData, const LogMessage& message);
using LogVerbosityNamer = const char* (*)(int verbosity); // null result: use the built-in name
using LogFatalHandler = void (*)();

// Starts logging: remembers the start time, names the calling thread for the log (the thread column;
// null keeps the system's thread name) and, when
// installSignalHandlers is set, installs the crash-signal reports (SIGABRT, SIGBUS, SIGFPE, SIGILL,
// SIGINT, SIGSEGV, SIGTERM): the handler writes the signal's name to stderr with write(2), restores the
// default action and re-raises the signal. Safe to call again (later calls only update the options).
void log_init(const char* mainThreadName, bool installSignalHandlers);
// Flushes and closes every file sink and forgets every callback and file.
void log_shutdown();
// Installs the crash-signal reports alone (log_init does this when asked); safe to call again.
void log_installSignalHandlers();
// The signal's name as the crash report writes it ("SIGSEGV"), or null for a signal not reported.
const char* log_signalName(int signal);
// Writes one message to every sink whose verbosity admits it.
void log_write(int verbosity, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_writev(int verbosity, const char* file, int line, const char* format, va_list args);

// The verbosity stderr is written at (default 0).
void log_setStderrVerbosity(int verbosity);
int log_stderrVerbosity();
// The verbosity the logger's own messages use (default 0; the program sets 127). They are the line
// "Logging to '%s', mode: '%s', verbosity: %d" when a file is added.
void log_setInternalVerbosity(int verbosity);
// Preamble columns (all on by default): the program switches off date, time-of-day, thread and
// source file, keeping the time since start and the verbosity name.
void log_setPreambleColumns(bool date, bool timeOfDay, bool thread, bool sourceFile);
// Formats the preamble of a line of this verbosity from this source position into `buffer` (always
// NUL-terminated); returns its length.
int log_formatPreamble(char* buffer, int size, int verbosity, const char* file, int line);
// The name of a verbosity: the namer's, else "ERR" (-2), "WARN" (-1), "INFO" (0), or the number.
// `scratch` (at least 16 bytes) holds a number; the result lives as long as it and the namer's text.
const char* log_verbosityName(int verbosity, char* scratch, int scratchSize);
void log_setVerbosityNamer(LogVerbosityNamer namer);
void log_setFatalHandler(LogFatalHandler handler);
// Logs the message at error level, flushes every sink and runs the fatal handler; when there is none
// (or it returns), ends the process with status 1 without running destructors. Never returns.
[[noreturn]] void log_fatal(const char* message);

// Adds a named callback; a second callback of the same name replaces the first. Returns 0.
int log_addCallback(const char* name, LogCallback callback, void* userData, int verbosity);
// Removes a named callback; returns 0, or -1 when there was none of that name.
int log_removeCallback(const char* name);
// Opens a log file (truncated when `truncate`, else appended) written at `verbosity`; each line is
// flushed as it is written. The file is the program's own (safewrite_openOwnFile): a symbolic link under
// its name, or a file with other hard links, is replaced by a new file rather than written through or
// emptied, and a warning line says so. Adding a path that is already open only changes its verbosity. At most
// LOG_MAX_FILES files are open at once. Returns 0, or -1 (with a message to stderr) when the file
// cannot be opened or too many are open.
enum : int { LOG_MAX_FILES = 8 };
int log_addFile(const char* path, bool truncate, int verbosity);
// Closes one log file; returns 0, or -1 when it was not open.
int log_removeFile(const char* path);
// Flushes every file sink and stderr. Safe on a fatal path: takes no lock that may be held and
// allocates nothing.
void log_flush();
// Returns the largest verbosity any sink will write (for skipping expensive formatting).
int log_maxVerbosity();

// Test support: back to the state before log_init.
void log_reset();

#define LOG_F(verbosity, ...) log_write((verbosity), __FILE__, __LINE__, __VA_ARGS__)
