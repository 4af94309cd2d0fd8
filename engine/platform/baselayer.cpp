// Base layer services: heap creation and statistics, start-up text, verbosity names, the engine log sink.
#include "engine/platform/baselayer.h"

#include "engine/platform/startupwindow.h"
#include "engine/core/safewrite.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace {
constexpr uint8_t startLogToConsole = 1; // for the definition below and the reset
} // namespace

// Checked first in the log sink: 0 silences both the start-up window and the console there, while
// the log file, added separately through log_addFile, is unaffected.
uint8_t baselayer_logToConsole = startLogToConsole;

namespace {
void baselayer_reset() {
    baselayer_logToConsole = startLogToConsole;
}
const TestResetHook resetHook(baselayer_reset);

// Gives null when no console hook is installed, so callers have to handle a missing prefix.
const char* consoleErrorPrefix() {
    return consoleCalls.errorPrefix ? consoleCalls.errorPrefix() : nullptr;
}
const char* consoleWarningPrefix() {
    return consoleCalls.warningPrefix ? consoleCalls.warningPrefix() : nullptr;
}

// The line goes through "%s" so that a percent sign in it is not taken as a format.
void logBucketLine(void*, const char* line) {
    LOG_F(LOG_INFO, "%s", line);
}
} // namespace

// The heap comes first; the command is registered only when a console hook is set.
void baselayer_createAllocator() {
    memory_createHeap();
    if (consoleCalls.registerFunction)
        consoleCalls.registerFunction("bucketlist", "bucketlist: list bucket statistics",
                                      baselayer_bucketlist);
}

// Each line is built in one shared buffer and handed to emit, which must use or copy it before
// returning because the next line overwrites it. Counters that are zero get no line, but "in use"
// is printed for every class.
void baselayer_formatBucketList(const MemoryClassStats stats[MEMORY_CLASS_COUNT], const char* errorPrefix,
                                void (*emit)(void* userData, const char* line), void* userData) {
    char line[160];
    emit(userData, "         --- BUCKET LIST ---");
    int totalBytes = 0;
    for (int i = 0; i < MEMORY_CLASS_COUNT; i++) {
        const MemoryClassStats& bucket = stats[i];
        // The element size divides poolBytes below, so every class must report a non-zero one.
        int size = bucket.elementSize;
        snprintf(line, sizeof line, "bucket #%u (%d blocks of %d bytes):", unsigned(i),
                 bucket.poolBytes / size, size);
        emit(userData, line);
        if (bucket.cacheHits) {
            snprintf(line, sizeof line, "%12s: %u", "cache hit", bucket.cacheHits);
            emit(userData, line);
        }
        if (bucket.hits) {
            snprintf(line, sizeof line, "%12s: %u", "hit", bucket.hits);
            emit(userData, line);
        }
        if (bucket.misses) {
            snprintf(line, sizeof line, "%12s: %s%u", "miss", errorPrefix ? errorPrefix : "", bucket.misses);
            emit(userData, line);
        }
        if (bucket.freed) {
            snprintf(line, sizeof line, "%12s: %u", "freed", bucket.freed);
            emit(userData, line);
        }
        // Cache hits, hits and misses all count as blocks handed out: 5 + 3 + 2 with 4 freed
        // leaves 6 in use, or 192 bytes at 32 bytes each. Unsigned arithmetic keeps the difference
        // right even if the sum wraps.
        uint32_t inUse = bucket.cacheHits + bucket.hits + bucket.misses - bucket.freed;
        int bytes = int(uint32_t(size) * inUse);
        snprintf(line, sizeof line, "%12s: %u (%d bytes)", "in use", inUse, bytes);
        emit(userData, line);
        totalBytes += bytes;
    }
    snprintf(line, sizeof line, "%d total bytes in use across %d buckets.", totalBytes,
             int(MEMORY_CLASS_COUNT));
    emit(userData, line);
}

int baselayer_bucketlist(const OsdCommandArgs*) {
    MemoryClassStats stats[MEMORY_CLASS_COUNT];
    for (int i = 0; i < MEMORY_CLASS_COUNT; i++)
        memory_classStats(i, &stats[i]);
    baselayer_formatBucketList(stats, consoleErrorPrefix(), logBucketLine, nullptr);
    return 0;
}

int baselayer_startupPrintf(const char* format, ...) {
    size_t formatLength = strlen(format);
    // The first guess is a power of two, at least 16, that holds the format, then doubled for
    // expanded arguments: a 20-character format gives 32, then 64.
    size_t size = 16;
    while (size < formatLength)
        size *= 2;
    size *= 2;
    char* buffer = static_cast<char*>(memory_alloc(size));
    int length;
    // vsnprintf uses up the argument list, so each pass starts it again. It returns the length
    // without the terminator, so a result equal to the size was cut short: 64 characters need 65
    // bytes, and the buffer grows to 128.
    for (;;) {
        va_list args;
        va_start(args, format);
        length = vsnprintf(buffer, size, format, args);
        va_end(args);
        // A format that cannot be formatted would otherwise double the buffer without end.
        if (length < 0 || size_t(length) < size) break;
        size *= 2;
        buffer = static_cast<char*>(memory_realloc(buffer, size));
    }
    if (length >= 0) baselayer_startupPuts(buffer);
    memory_free(buffer);
    return length < 0 ? -1 : length;
}

void baselayer_startupPuts(const char* text) {
    // With the window closed the text is dropped, though baselayer_startupPrintf still returns its
    // length.
    if (!startupwindow_isOpen()) return;
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\n') {
        startupwindow_appendText(text);
        return;
    }
    // Two extra bytes hold the newline and the terminator, so "abc" takes 5. Empty text becomes a
    // lone newline.
    char* copy = static_cast<char*>(memory_alloc(length + 2));
    memcpy(copy, text, length);
    copy[length] = '\n';
    copy[length + 1] = '\0';
    startupwindow_appendText(copy);
    memory_free(copy);
}

const char* baselayer_verbosityName(int verbosity) {
    switch (verbosity) {
    case LOG_ENG:
        return "ENG";
    case LOG_GFX:
        return "GFX";
    case LOG_GL:
        return "GL";
    case LOG_ASS:
        return "ASS";
    case LOG_INPT:
        return "INPT";
    case LOG_NET:
        return "NET";
    case LOG_PR:
        return "PR";
    case LOG_MEM:
        return "MEM";
    case LOG_DBG:
        return "DBG";
    default:
        return nullptr;
    }
}

// The window gets the bare message; the console line also carries the log prefix and, for warnings
// and worse, a console prefix. Lower verbosity numbers are more severe, so anything below
// LOG_WARNING takes the error prefix.
void baselayer_logSink(void*, const LogMessage& message) {
    if (!baselayer_logToConsole) return;
    baselayer_startupPuts(message.message);
    if (!consoleCalls.print) return;
    const char* errorPrefix = consoleErrorPrefix();
    const char* consolePrefix = nullptr;
    if (message.verbosity == LOG_WARNING)
        consolePrefix = consoleWarningPrefix();
    else if (message.verbosity < LOG_WARNING)
        consolePrefix = errorPrefix;
    size_t size = (errorPrefix ? strlen(errorPrefix) : 0) + strlen(message.preamble) +
                  strlen(message.prefix) + strlen(message.message) + 4;
    char* line = static_cast<char*>(memory_alloc(size));
    if (consolePrefix)
        snprintf(line, size, "%s%s%s\n", consolePrefix, message.prefix, message.message);
    else
        snprintf(line, size, "%s%s\n", message.prefix, message.message);
    // The line is freed as soon as print returns, so the hook must copy whatever it keeps.
    consoleCalls.print(line);
    memory_free(line);
}

int baselayer_setupLogFile(const char* path, bool truncate, int verbosity) {
    log_setStderrVerbosity(verbosity);
    // Removing the callback first keeps a repeated call from registering the sink twice and
    // printing each message twice.
    log_removeCallback("engine");
    log_addCallback("engine", baselayer_logSink, nullptr, verbosity);
    return log_addFile(path, truncate, verbosity);
}

// The crash save runs while the heap still exists. _exit skips exit handlers and stdio flushing,
// so the log is flushed explicitly beforehand.
void baselayer_fatalHandler() {
    if (editorCalls.crashSave) editorCalls.crashSave();
    memory_releaseHeap();
    log_flush();
    _exit(1);
}

void baselayer_redirectStdout() {
    const char* value = getenv("TALMOR_LOGSTDOUT");
    if (!value || strcasecmp(value, "TRUE") != 0) return;
    // The name is the program's own: a symbolic link there (or a file with other names) is replaced by a
    // new file, never written through or emptied. The descriptor is put under both streams, which keep
    // their own: a failed freopen would have closed standard output for good.
    bool replaced = false;
    const int fd = safewrite_openOwnFile("stdout.txt", O_WRONLY | O_TRUNC, 0666, &replaced);
    if (fd < 0) {
        // A start never fails for it: the output stays where it was, which says why.
        fprintf(stderr, "Standard output and standard error are not sent to stdout.txt: %s.\n",
                strerror(errno));
        return;
    }
    // Text still buffered belongs to the old destination; unflushed, it would land in the file
    // after dup2.
    fflush(stdout);
    fflush(stderr);
    // Both descriptors share one file offset, so the two streams' output follows on instead of
    // overwriting each other.
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    // If a standard stream was closed at start, fd may itself be 1 or 2, and closing it would undo
    // the redirection.
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO) close(fd);
    // Without buffering, the two streams keep their relative order in the file, and nothing is
    // lost when baselayer_fatalHandler leaves through _exit.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (replaced)
        fprintf(stderr,
                "stdout.txt was a symbolic link or a file with other names: this is a new file in its "
                "place, and what was there is left as it was.\n");
}
