// First cut of the logging module: stderr and callbacks only. The complete module replaces this file.
#include "engine/base/log.h"

#include "engine/base/testreset.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
struct Callback {
    std::string name;
    LogCallback function;
    void* userData;
    int verbosity;
};
// Recursive because log_addCallback calls log_removeCallback with the lock held, and because a
// callback run by log_writev may itself log on the same thread.
std::recursive_mutex sinkLock;
std::vector<Callback> callbacks;
int stderrVerbosity = 0;
LogVerbosityNamer verbosityNamer = nullptr;
LogFatalHandler fatalHandler = nullptr;
auto startTime = std::chrono::steady_clock::now();

// The result may point into scratch, so scratch has to live as long as the name is used. A null
// from the namer falls back to the built-in names.
const char* verbosityName(int verbosity, char* scratch, size_t size) {
    if (verbosityNamer)
        if (const char* name = verbosityNamer(verbosity))
            return name;
    if (verbosity == LOG_ERROR) return "ERR";
    if (verbosity == LOG_WARNING) return "WARN";
    if (verbosity == LOG_INFO) return "INFO";
    snprintf(scratch, size, "%d", verbosity);
    return scratch;
}

void log_resetState() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    callbacks.clear();
    stderrVerbosity = 0;
    verbosityNamer = nullptr;
    fatalHandler = nullptr;
}
const TestResetHook resetHook(log_resetState);
} // namespace

void log_init(const char*, bool) { startTime = std::chrono::steady_clock::now(); }
void log_shutdown() { log_resetState(); }
void log_reset() { log_resetState(); }

void log_write(int verbosity, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_writev(verbosity, file, line, format, args);
    va_end(args);
}

void log_writev(int verbosity, const char* file, int line, const char* format, va_list args) {
    if (verbosity > log_maxVerbosity())
        return;
    std::string message;
    // The arguments are walked twice, once to measure and once to format; a va_list cannot be
    // reused after the first pass.
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    // vsnprintf needs room for the terminator. "hi\n" measures 3, is formatted into 4 bytes, is
    // cut back to 3 and ends as "hi" once the newline goes.
    message.resize(size_t(length) + 1);
    vsnprintf(message.data(), message.size(), format, args);
    message.resize(size_t(length));
    while (!message.empty() && message.back() == '\n')
        message.pop_back();

    char scratch[16];
    char preamble[64];
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    snprintf(preamble, sizeof preamble, "%8.3fs [%5s] ", seconds, verbosityName(verbosity, scratch, sizeof scratch));
    const char* prefix = verbosity == LOG_ERROR ? "Error: " : verbosity == LOG_WARNING ? "Warning: " : "";

    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    if (verbosity <= stderrVerbosity)
        fprintf(stderr, "%s%s%s\n", preamble, prefix, message.c_str());
    // The record points into this call's own buffers, so a callback must copy any text it wants to
    // keep after it returns.
    LogMessage record{verbosity, file, line, preamble, prefix, message.c_str()};
    for (size_t i = 0; i < callbacks.size(); i++)
        if (verbosity <= callbacks[i].verbosity)
            callbacks[i].function(callbacks[i].userData, record);
}

void log_setStderrVerbosity(int verbosity) { stderrVerbosity = verbosity; }
int log_stderrVerbosity() { return stderrVerbosity; }
void log_setInternalVerbosity(int) {}
void log_setPreambleColumns(bool, bool, bool, bool) {}
void log_setVerbosityNamer(LogVerbosityNamer namer) { verbosityNamer = namer; }
void log_setFatalHandler(LogFatalHandler handler) { fatalHandler = handler; }

// The handler runs before the exit and may end the process itself. If it returns, _Exit leaves
// with status 1 without running atexit handlers or static destructors.
void log_fatal(const char* message) {
    fprintf(stderr, "%s\n", message);
    if (fatalHandler)
        fatalHandler();
    _Exit(1);
}

int log_addCallback(const char* name, LogCallback callback, void* userData, int verbosity) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    // Removing first keeps names unique: adding a name again replaces its entry and moves it to
    // the end of the calling order.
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
    // No entry had this name.
    return -1;
}

int log_addFile(const char*, bool, int) { return -1; }
void log_flush() { fflush(stderr); }

// log_writev uses this to drop a message before formatting it. With stderr at 0 and one callback
// at 4, a message of verbosity 3 is formatted but reaches the callback alone.
int log_maxVerbosity() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock);
    int maximum = stderrVerbosity;
    for (const Callback& callback : callbacks)
        if (callback.verbosity > maximum)
            maximum = callback.verbosity;
    return maximum;
}
