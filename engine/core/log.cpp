// Levelled logging to stderr, log files and named callbacks.
#include "engine/core/log.h"

#include "engine/core/testreset.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Callback {
    std::string name;
    LogCallback function;
    void* userData;
    int verbosity;
};

// File sinks live in a fixed table of atomics so that log_flush can reach them on a fatal path
// without taking the sink lock (which the crashing thread may hold).
struct FileSink {
    std::atomic<FILE*> file{nullptr};
    std::string path;
    int verbosity = 0;
};

constexpr int reportedSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM};
constexpr const char* reportedSignalNames[] = {"SIGABRT", "SIGBUS",  "SIGFPE", "SIGILL",
                                               "SIGINT",  "SIGSEGV", "SIGTERM"};
constexpr int reportedSignalCount = int(sizeof reportedSignals / sizeof reportedSignals[0]);

std::recursive_mutex sinkLock;
std::vector<Callback> callbacks;
FileSink files[LOG_MAX_FILES];
int stderrVerbosity = 0;
int internalVerbosity = 0;
bool columnDate = true, columnTimeOfDay = true, columnThread = true, columnFile = true;
LogVerbosityNamer verbosityNamer = nullptr;
LogFatalHandler fatalHandler = nullptr;
auto startTime = std::chrono::steady_clock::now();
std::string mainThreadLogName;
pthread_t mainThread;
bool mainThreadNamed = false;
bool signalHandlersInstalled = false;
struct sigaction previousActions[reportedSignalCount];

// Async-signal-safe: only write(2), sigaction and raise.
void writeStderr(const char* text) {
    size_t length = strlen(text);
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
    sigaction(signal, &defaultAction, nullptr);
    // The default action runs as soon as the handler returns and the signal is unblocked; a fault
    // that re-executes the faulting instruction ends the process the same way.
    raise(signal);
}

void uninstallSignalHandlers() {
    if (!signalHandlersInstalled) return;
    for (int i = 0; i < reportedSignalCount; i++)
        sigaction(reportedSignals[i], &previousActions[i], nullptr);
    signalHandlersInstalled = false;
}

void closeFile(FileSink& sink) {
    FILE* file = sink.file.exchange(nullptr);
    if (file) fclose(file);
    sink.path.clear();
    sink.verbosity = 0;
}

void log_resetState() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    callbacks.clear();
    for (FileSink& sink : files)
        closeFile(sink);
    stderrVerbosity = 0;
    internalVerbosity = 0;
    columnDate = columnTimeOfDay = columnThread = columnFile = true;
    verbosityNamer = nullptr;
    fatalHandler = nullptr;
    mainThreadLogName.clear();
    mainThreadNamed = false;
    uninstallSignalHandlers();
}
const TestResetHook resetHook(log_resetState);

void threadName(char* buffer, size_t size) {
    if (mainThreadNamed && pthread_equal(pthread_self(), mainThread)) {
        snprintf(buffer, size, "%s", mainThreadLogName.c_str());
        return;
    }
    if (pthread_getname_np(pthread_self(), buffer, size) != 0) snprintf(buffer, size, "thread");
}

const char* baseName(const char* path) {
    if (!path) return "";
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void writeLine(FILE* stream, const char* preamble, const char* prefix, const char* message) {
    fprintf(stream, "%s%s%s\n", preamble, prefix, message);
}

} // namespace

const char* log_signalName(int signal) {
    for (int i = 0; i < reportedSignalCount; i++)
        if (reportedSignals[i] == signal) return reportedSignalNames[i];
    return nullptr;
}

void log_installSignalHandlers() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    if (signalHandlersInstalled) return;
    for (int i = 0; i < reportedSignalCount; i++) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = crashSignalHandler;
        sigemptyset(&action.sa_mask);
        sigaction(reportedSignals[i], &action, &previousActions[i]);
    }
    signalHandlersInstalled = true;
}

void log_init(const char* mainThreadName, bool installSignalHandlers) {
    {
        std::lock_guard<std::recursive_mutex> guard(sinkLock);
        startTime = std::chrono::steady_clock::now();
        mainThread = pthread_self();
        mainThreadNamed = mainThreadName != nullptr;
        mainThreadLogName = mainThreadName ? mainThreadName : "";
    }
    if (installSignalHandlers) log_installSignalHandlers();
}

void log_shutdown() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    log_flush();
    callbacks.clear();
    for (FileSink& sink : files)
        closeFile(sink);
}

void log_reset() {
    log_resetState();
}

const char* log_verbosityName(int verbosity, char* scratch, int scratchSize) {
    if (verbosityNamer)
        if (const char* name = verbosityNamer(verbosity)) return name;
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
    auto append = [&](const char* format, auto... values) {
        if (length >= size - 1) return;
        int written = snprintf(buffer + length, size_t(size - length), format, values...);
        if (written > 0) length += written < size - length ? written : size - 1 - length;
    };
    if (columnDate || columnTimeOfDay) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        struct tm local;
        time_t seconds = now.tv_sec;
        localtime_r(&seconds, &local);
        if (columnDate) append("%04d-%02d-%02d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        if (columnTimeOfDay)
            append("%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                   int(now.tv_usec / 1000));
    }
    double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    append("%8.3fs ", uptime);
    if (columnThread) {
        char name[32];
        threadName(name, sizeof name);
        append("[%-16.16s] ", name);
    }
    if (columnFile) append("%20.20s:%-5d ", baseName(file), line);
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
    if (verbosity > log_maxVerbosity()) return;
    std::string message;
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) return;
    message.resize(size_t(length) + 1);
    vsnprintf(message.data(), message.size(), format, args);
    message.resize(size_t(length));
    while (!message.empty() && message.back() == '\n')
        message.pop_back();

    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    char preamble[160];
    log_formatPreamble(preamble, sizeof preamble, verbosity, file, line);
    const char* prefix = verbosity == LOG_ERROR ? "Error: " : verbosity == LOG_WARNING ? "Warning: " : "";
    if (verbosity <= stderrVerbosity) writeLine(stderr, preamble, prefix, message.c_str());
    for (FileSink& sink : files) {
        FILE* stream = sink.file.load();
        if (stream && verbosity <= sink.verbosity) {
            writeLine(stream, preamble, prefix, message.c_str());
            fflush(stream);
        }
    }
    LogMessage record{verbosity, file, line, preamble, prefix, message.c_str()};
    // A callback may add or remove callbacks: walk a copy of the list.
    std::vector<Callback> current = callbacks;
    for (const Callback& callback : current)
        if (verbosity <= callback.verbosity) callback.function(callback.userData, record);
}

void log_setStderrVerbosity(int verbosity) {
    stderrVerbosity = verbosity;
}
int log_stderrVerbosity() {
    return stderrVerbosity;
}
void log_setInternalVerbosity(int verbosity) {
    internalVerbosity = verbosity;
}

void log_setPreambleColumns(bool date, bool timeOfDay, bool thread, bool sourceFile) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    columnDate = date;
    columnTimeOfDay = timeOfDay;
    columnThread = thread;
    columnFile = sourceFile;
}

void log_setVerbosityNamer(LogVerbosityNamer namer) {
    verbosityNamer = namer;
}
void log_setFatalHandler(LogFatalHandler handler) {
    fatalHandler = handler;
}

void log_fatal(const char* message) {
    log_write(LOG_ERROR, __FILE__, __LINE__, "%s", message);
    log_flush();
    if (fatalHandler) fatalHandler();
    log_flush();
    _exit(1);
}

int log_addCallback(const char* name, LogCallback callback, void* userData, int verbosity) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    log_removeCallback(name);
    callbacks.push_back({name, callback, userData, verbosity});
    return 0;
}

int log_removeCallback(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    for (size_t i = 0; i < callbacks.size(); i++)
        if (callbacks[i].name == name) {
            callbacks.erase(callbacks.begin() + long(i));
            return 0;
        }
    return -1;
}

int log_addFile(const char* path, bool truncate, int verbosity) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    for (FileSink& sink : files)
        if (sink.file.load() && sink.path == path) {
            sink.verbosity = verbosity;
            return 0;
        }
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
    FILE* file = fopen(path, truncate ? "w" : "a");
    if (!file) {
        fprintf(stderr, "Cannot open log file '%s': %s\n", path, strerror(errno));
        return -1;
    }
    slot->path = path;
    slot->verbosity = verbosity;
    slot->file.store(file);
    log_write(internalVerbosity, __FILE__, __LINE__, "Logging to '%s', mode: '%s', verbosity: %d", path,
              truncate ? "w" : "a", verbosity);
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
    fflush(stdout);
    fflush(stderr);
    for (FileSink& sink : files)
        if (FILE* file = sink.file.load()) fflush(file);
}

int log_maxVerbosity() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    int maximum = stderrVerbosity;
    for (const FileSink& sink : files)
        if (sink.file.load() && sink.verbosity > maximum) maximum = sink.verbosity;
    for (const Callback& callback : callbacks)
        if (callback.verbosity > maximum) maximum = callback.verbosity;
    return maximum;
}
