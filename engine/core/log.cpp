// Levelled logging to stderr, log files and named callbacks.
#include "engine/core/log.h"

#include "engine/core/safewrite_own.h"
#include "engine/core/testreset.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// One registered callback. The name is a copy, so the caller's string may go away after
// log_addCallback; `userData` is kept as a bare pointer and handed back as it came. Names are
// unique in the list because log_addCallback removes an equal one first.
struct Callback {
    std::string name;
    LogCallback function;
    void* userData;
    int verbosity;
};

// File sinks live in a fixed table of atomics so that log_flush can reach them on a fatal path
// without taking the sink lock (which the crashing thread may hold).
struct FileSink {
    // Null marks a free slot. log_addFile stores the stream last and closeFile takes it out first,
    // so `path` and `verbosity` have a meaning only while this is non-null.
    std::atomic<FILE*> file{nullptr};
    std::string path;
    int verbosity = 0;
};

constexpr int reportedSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM};
// Parallel to reportedSignals: log_signalName uses one index for both, so a signal added there
// needs its name at the same position here.
constexpr const char* reportedSignalNames[] = {"SIGABRT", "SIGBUS",  "SIGFPE", "SIGILL",
                                               "SIGINT",  "SIGSEGV", "SIGTERM"};
constexpr int reportedSignalCount = int(sizeof reportedSignals / sizeof reportedSignals[0]);

// Recursive because functions that hold it call others that take it: log_addFile logs its own line
// through log_writev, and log_addCallback calls log_removeCallback.
std::recursive_mutex sinkLock;
// Open files: a reset closes each one (closeFile) instead of assigning over the atomics.
FileSink files[LOG_MAX_FILES];
// The origin of the uptime column: set at start-up and by log_init, kept by a reset.
auto startTime = std::chrono::steady_clock::now();

// Everything a reset returns to its start value. The reset uninstalls the signal handlers and closes the
// files first, so that nothing the state held is lost by the assignment.
struct LogState {
    std::vector<Callback> callbacks;
    int stderrVerbosity = 0;
    int internalVerbosity = 0;
    bool columnDate = true, columnTimeOfDay = true, columnThread = true, columnFile = true;
    LogVerbosityNamer verbosityNamer = nullptr;
    LogFatalHandler fatalHandler = nullptr;
    std::string mainThreadLogName;
    // Compared in threadName only while `mainThreadNamed` is set; the zero value names no
    // particular thread.
    pthread_t mainThread{};
    bool mainThreadNamed = false;
    bool signalHandlersInstalled = false;
    // Entry i is the action that reportedSignals[i] had before the install, valid only while
    // `signalHandlersInstalled` is set.
    struct sigaction previousActions[reportedSignalCount] = {};
};
LogState state;

// Async-signal-safe: only write(2), sigaction and raise.
void writeStderr(const char* text) {
    size_t length = strlen(text);
    // write may accept only part of the text, so the loop goes on from the first unwritten byte:
    // of 15 bytes with 10 accepted, 5 remain. Zero or an error ends it, so an unusable stderr
    // cannot keep the handler looping.
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

void crashSignalHandler(int signal) {
    const char* name = log_signalName(signal);
    writeStderr("\nFatal signal: ");
    writeStderr(name ? name : "unknown signal");
    writeStderr("\n");
    struct sigaction defaultAction;
    memset(&defaultAction, 0, sizeof defaultAction);
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // This has to come before raise, or the raised signal would enter this handler again instead
    // of ending the process.
    sigaction(signal, &defaultAction, nullptr);
    // The default action runs as soon as the handler returns and the signal is unblocked; a fault
    // that re-executes the faulting instruction ends the process the same way.
    raise(signal);
}

void uninstallSignalHandlers() {
    // Without an install `previousActions` holds only zeros, and writing those back would replace
    // actions that were never saved.
    if (!state.signalHandlersInstalled) return;
    for (int i = 0; i < reportedSignalCount; i++)
        sigaction(reportedSignals[i], &state.previousActions[i], nullptr);
    state.signalHandlersInstalled = false;
}

void closeFile(FileSink& sink) {
    // The slot is emptied before the stream is closed, so a log_flush that reads it from here on,
    // without the lock, finds null.
    FILE* file = sink.file.exchange(nullptr);
    if (file) fclose(file);
    sink.path.clear();
    sink.verbosity = 0;
}

void log_resetState() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    for (FileSink& sink : files)
        closeFile(sink);
    uninstallSignalHandlers();
    state = {};
}
const TestResetHook resetHook(log_resetState);

// The name given to log_init applies only to the thread that called it; the others show their
// system name, or "thread" when that cannot be read.
void threadName(char* buffer, size_t size) {
    if (state.mainThreadNamed && pthread_equal(pthread_self(), state.mainThread)) {
        snprintf(buffer, size, "%s", state.mainThreadLogName.c_str());
        return;
    }
    if (pthread_getname_np(pthread_self(), buffer, size) != 0) snprintf(buffer, size, "thread");
}

// The result points into `path` or at a literal, so nothing is allocated: "engine/core/log.cpp"
// gives "log.cpp", a path without a slash comes back whole, and null gives an empty text.
const char* baseName(const char* path) {
    if (!path) return "";
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void writeLine(FILE* stream, const char* preamble, const char* prefix, const char* message) {
    fprintf(stream, "%s%s%s\n", preamble, prefix, message);
}

} // namespace

// Reads only constant arrays and takes no lock, which lets crashSignalHandler call it.
const char* log_signalName(int signal) {
    for (int i = 0; i < reportedSignalCount; i++)
        if (reportedSignals[i] == signal) return reportedSignalNames[i];
    return nullptr;
}

void log_installSignalHandlers() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    // A second pass would save crashSignalHandler itself as the previous action, and uninstalling
    // would then put it back.
    if (state.signalHandlersInstalled) return;
    for (int i = 0; i < reportedSignalCount; i++) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = crashSignalHandler;
        sigemptyset(&action.sa_mask);
        sigaction(reportedSignals[i], &action, &state.previousActions[i]);
    }
    state.signalHandlersInstalled = true;
}

void log_init(const char* mainThreadName, bool installSignalHandlers) {
    {
        std::lock_guard<std::recursive_mutex> guard(sinkLock);
        // Each call, not just the first, restarts the uptime column from zero.
        startTime = std::chrono::steady_clock::now();
        state.mainThread = pthread_self();
        state.mainThreadNamed = mainThreadName != nullptr;
        state.mainThreadLogName = mainThreadName ? mainThreadName : "";
    }
    if (installSignalHandlers) log_installSignalHandlers();
}

// Only callbacks and files go. The stderr verbosity, columns, namer, fatal handler and signal
// handlers stay as they are, unlike after log_reset.
void log_shutdown() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    log_flush();
    state.callbacks.clear();
    for (FileSink& sink : files)
        closeFile(sink);
}

void log_reset() {
    log_resetState();
}

const char* log_verbosityName(int verbosity, char* scratch, int scratchSize) {
    // The namer is asked first, so it can rename even the three built-in levels.
    if (state.verbosityNamer)
        if (const char* name = state.verbosityNamer(verbosity)) return name;
    if (verbosity == LOG_ERROR) return "ERR";
    if (verbosity == LOG_WARNING) return "WARN";
    if (verbosity == LOG_INFO) return "INFO";
    snprintf(scratch, size_t(scratchSize), "%d", verbosity);
    return scratch;
}

int log_formatPreamble(char* buffer, int size, int verbosity, const char* file, int line) {
    if (size <= 0) return 0;
    buffer[0] = '\0';
    int length = 0;
    // Adds one column at the end of the text and keeps `length` at most size - 1. snprintf returns
    // the length it wanted, not what fitted, hence the clamp: with size 160 and length 150, a
    // 20-character column writes 9 characters, `length` becomes 159, and later columns are
    // skipped.
    auto append = [&](const char* format, auto... values) {
        if (length >= size - 1) return;
        int written = snprintf(buffer + length, size_t(size - length), format, values...);
        if (written > 0) length += written < size - length ? written : size - 1 - length;
    };
    // One clock reading serves both columns, so the date and the time cannot fall on different
    // sides of midnight.
    if (state.columnDate || state.columnTimeOfDay) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        struct tm local;
        time_t seconds = now.tv_sec;
        localtime_r(&seconds, &local);
        if (state.columnDate)
            append("%04d-%02d-%02d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        if (state.columnTimeOfDay)
            append("%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                   int(now.tv_usec / 1000));
    }
    // The steady clock keeps the uptime from jumping when the system's wall clock is set.
    double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    append("%8.3fs ", uptime);
    if (state.columnThread) {
        char name[32];
        threadName(name, sizeof name);
        append("[%-16.16s] ", name);
    }
    // Width and precision are both 20, so the columns after it line up: "log.cpp" gets 13 spaces
    // in front, and a longer name keeps its first 20 characters.
    if (state.columnFile) append("%20.20s:%-5d ", baseName(file), line);
    char scratch[16];
    append("[%5s] ", log_verbosityName(verbosity, scratch, sizeof scratch));
    return length;
}

void log_write(int verbosity, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_writev(verbosity, file, line, format, args);
    va_end(args);
}

void log_writev(int verbosity, const char* file, int line, const char* format, va_list args) {
    // Skips the formatting when no sink would take the message: with stderr at 0 and one file at
    // 2, a message of 3 ends here and one of 2 goes on.
    if (verbosity > log_maxVerbosity()) return;
    std::string message;
    // The measuring pass uses up its argument list, so it works on a copy and leaves `args` for
    // the pass that writes the text.
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) return;
    // The extra byte is for the NUL that vsnprintf writes; the resize after it drops that byte
    // again.
    message.resize(size_t(length) + 1);
    vsnprintf(message.data(), message.size(), format, args);
    message.resize(size_t(length));
    // writeLine adds the one line feed each line needs, so a caller's own would leave blank lines.
    while (!message.empty() && message.back() == '\n')
        message.pop_back();

    // Taken after the message is formatted and held until the last callback returns, so one
    // message reaches all its sinks before another thread's does.
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    // With all columns on and values that fit their widths the preamble takes 88 characters: 11
    // date, 13 time, 10 uptime, 19 thread, 27 source position, 8 verbosity.
    char preamble[160];
    log_formatPreamble(preamble, sizeof preamble, verbosity, file, line);
    const char* prefix = verbosity == LOG_ERROR ? "Error: " : verbosity == LOG_WARNING ? "Warning: " : "";
    if (verbosity <= state.stderrVerbosity) writeLine(stderr, preamble, prefix, message.c_str());
    for (FileSink& sink : files) {
        FILE* stream = sink.file.load();
        if (stream && verbosity <= sink.verbosity) {
            writeLine(stream, preamble, prefix, message.c_str());
            fflush(stream);
        }
    }
    LogMessage record{verbosity, file, line, preamble, prefix, message.c_str()};
    // A callback may add or remove callbacks: walk a copy of the list.
    std::vector<Callback> current = state.callbacks;
    // A callback removed during this walk still gets the current message; one added during it
    // starts with the next.
    for (const Callback& callback : current)
        if (verbosity <= callback.verbosity) callback.function(callback.userData, record);
}

void log_setStderrVerbosity(int verbosity) {
    state.stderrVerbosity = verbosity;
}
int log_stderrVerbosity() {
    return state.stderrVerbosity;
}
void log_setInternalVerbosity(int verbosity) {
    state.internalVerbosity = verbosity;
}

void log_setPreambleColumns(bool date, bool timeOfDay, bool thread, bool sourceFile) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    state.columnDate = date;
    state.columnTimeOfDay = timeOfDay;
    state.columnThread = thread;
    state.columnFile = sourceFile;
}

void log_setVerbosityNamer(LogVerbosityNamer namer) {
    state.verbosityNamer = namer;
}
void log_setFatalHandler(LogFatalHandler handler) {
    state.fatalHandler = handler;
}

void log_fatal(const char* message) {
    // The message goes through "%s" so that percent signs in it stay plain text.
    log_write(LOG_ERROR, __FILE__, __LINE__, "%s", message);
    log_flush();
    if (state.fatalHandler) state.fatalHandler();
    // _exit does not flush stdio, so whatever the fatal handler printed has to be pushed out here.
    log_flush();
    _exit(1);
}

int log_addCallback(const char* name, LogCallback callback, void* userData, int verbosity) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    // Makes the new callback a replacement; it joins the end of the list and so runs after the
    // others, whatever place the old one had.
    log_removeCallback(name);
    state.callbacks.push_back({name, callback, userData, verbosity});
    return 0;
}

int log_removeCallback(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    for (size_t i = 0; i < state.callbacks.size(); i++)
        if (state.callbacks[i].name == name) {
            state.callbacks.erase(state.callbacks.begin() + long(i));
            return 0;
        }
    return -1;
}

int log_addFile(const char* path, bool truncate, int verbosity) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    // Paths are compared as text, so two spellings of one file count as two. For a path already
    // open, `truncate` has no effect.
    for (FileSink& sink : files)
        if (sink.file.load() && sink.path == path) {
            sink.verbosity = verbosity;
            return 0;
        }
    // The slot is found before the file is opened, so a full table leaves the file on disk
    // untouched.
    FileSink* slot = nullptr;
    for (FileSink& sink : files)
        if (!sink.file.load()) {
            slot = &sink;
            break;
        }
    if (!slot) {
        fprintf(stderr, "Cannot log to '%s': too many log files are open.\n", path);
        return -1;
    }
    // The log's name is the program's own: a symbolic link under it (to a map about to be opened, say)
    // is replaced by the log rather than followed, and a file with other names gets a new file under this
    // one, rather than being emptied or written into for all of them.
    bool replaced = false;
    const int fd = safewrite_openOwnFile(path, O_WRONLY | (truncate ? O_TRUNC : O_APPEND), 0666, &replaced);
    // fdopen's "w" does not truncate; O_TRUNC in the open flags has done that already.
    FILE* file = fd >= 0 ? fdopen(fd, truncate ? "w" : "a") : nullptr;
    if (!file) {
        // Saved at once because close and fprintf may change errno before strerror reads it.
        const int error = errno;
        // A stream would own the descriptor and close it in fclose; without one it has to be
        // closed here.
        if (fd >= 0) close(fd);
        fprintf(stderr, "Cannot open log file '%s': %s\n", path, strerror(error));
        return -1;
    }
    slot->path = path;
    slot->verbosity = verbosity;
    // Publishes the slot once its other fields are set. The line logged next can therefore land in
    // the new file too, if `verbosity` admits it.
    slot->file.store(file);
    log_write(state.internalVerbosity, __FILE__, __LINE__, "Logging to '%s', mode: '%s', verbosity: %d", path,
              truncate ? "w" : "a", verbosity);
    if (replaced)
        log_write(LOG_WARNING, __FILE__, __LINE__,
                  "'%s' was a symbolic link or a file with other names: the log is a new file in its place, "
                  "and what was there is left as it was.",
                  path);
    return 0;
}

int log_removeFile(const char* path) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    for (FileSink& sink : files)
        if (sink.file.load() && sink.path == path) {
            closeFile(sink);
            return 0;
        }
    return -1;
}

void log_flush() {
    // stdout is no sink of the logger, but log_fatal ends with _exit, which would lose the
    // program's buffered output.
    fflush(stdout);
    fflush(stderr);
    for (FileSink& sink : files)
        if (FILE* file = sink.file.load()) fflush(file);
}

int log_maxVerbosity() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    // stderr is always a sink, so its verbosity is the floor: stderr at 0, a file at 3 and a
    // callback at -1 give 3.
    int maximum = state.stderrVerbosity;
    for (const FileSink& sink : files)
        if (sink.file.load() && sink.verbosity > maximum) maximum = sink.verbosity;
    for (const Callback& callback : state.callbacks)
        if (callback.verbosity > maximum) maximum = callback.verbosity;
    return maximum;
}
