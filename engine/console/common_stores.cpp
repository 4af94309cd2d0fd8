// The readers of store clients' files that tell where installed game data lies: a library-folder file in
// the KeyValues text format, and desktop entries with a "Path=" line.
//
// KeyValues strings are read in place: a quoted string's quotes become NUL bytes and its escapes are
// undone, so a block read once can be searched again from its start; a string already read is then
// recognised by the NUL in front of it. Every scan stops at the end of the text, whatever the text holds.
#include "engine/console/common.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool isBlank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Blanks and "//" comments (a comment needs at least one byte after its two slashes).
char* skipBlanks(char* p, char* end) {
    for (;;) {
        while (p < end && isBlank(*p))
            p++;
        if (end - p > 2 && p[0] == '/' && p[1] == '/') {
            while (p < end && *p != '\r' && *p != '\n')
                p++;
            continue;
        }
        return p;
    }
}

// Steps over one string value (read or not yet read); the cursor ends after it.
char* skipScalar(char* p, char* end) {
    if (p >= end) return end;
    if (*p == '\0') {
        p++;
        while (p < end && *p != '\0')
            p++;
        while (p < end && *p == '\0')
            p++;
        return p;
    }
    if (*p == '"') {
        p++;
        while (p < end && *p != '"') {
            if (*p == '\\' && end - p > 1) p++;
            p++;
        }
        return p < end ? p + 1 : end;
    }
    while (p < end && *p != '\0' && !isBlank(*p))
        p++;
    // A NUL right after a bare word is the one a reading wrote over the blank that ended it.
    if (p < end && *p == '\0') p++;
    return p;
}

// The file whole, NUL-terminated; null (nothing said) when it is missing, unreadable or empty.
char* readHostFile(const char* path, int64_t* length) {
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file) return nullptr;
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || status.st_size <= 0 || status.st_size >= INT32_MAX) {
        fclose(file);
        return nullptr;
    }
    const int64_t size = status.st_size;
    char* text = static_cast<char*>(memory_alloc(size_t(size) + 1));
    const size_t got = fread(text, 1, size_t(size), file);
    fclose(file);
    if (int64_t(got) < size)
        LOG_F(LOG_WARNING, "Read %d bytes from %s, expected %d", int(got), path, int(size));
    text[got] = '\0';
    *length = int64_t(got);
    return text;
}

} // namespace

char* common_vdfReadString(char** cursor, char* end) {
    char* p = *cursor;
    if (p >= end) {
        *cursor = end;
        return end;
    }
    if (*p == '\0') {
        // Read before: the text follows the NUL that replaced its opening quote.
        char* result = p + 1;
        *cursor = skipScalar(p, end);
        return result;
    }
    if (*p == '"') {
        *p = '\0';
        char* start = p + 1;
        char* out = start;
        char* in = start;
        while (in < end && *in != '"') {
            if (*in == '\\' && end - in > 1) in++;
            *out++ = *in++;
        }
        // Everything from the end of the unescaped text up to the closing quote becomes NUL.
        char* close = in < end ? in : end - 1;
        if (out <= close) memset(out, 0, size_t(close - out + 1));
        *cursor = in < end ? in + 1 : end;
        return start;
    }
    char* start = p;
    while (p < end && *p != '\0' && !isBlank(*p))
        p++;
    if (p < end) {
        *p = '\0';
        *cursor = p + 1;
    } else {
        *cursor = end;
    }
    return start;
}

void common_vdfSkipValue(char** cursor, char* end) {
    char* p = skipBlanks(*cursor, end);
    if (p < end && *p == '{') {
        int depth = 1;
        p++;
        while (depth > 0) {
            p = skipBlanks(p, end);
            if (p >= end) break;
            if (*p == '{') {
                depth++;
                p++;
            } else if (*p == '}') {
                depth--;
                p++;
            } else {
                p = skipScalar(p, end);
            }
        }
    } else if (p < end && *p != '}') {
        p = skipScalar(p, end);
    }
    *cursor = skipBlanks(p, end);
}

void common_vdfFindKey(char** cursor, char* end, const char* key) {
    char* p = skipBlanks(*cursor, end);
    while (p < end && *p != '}') {
        const char* name = common_vdfReadString(&p, end);
        p = skipBlanks(p, end);
        if (strcasecmp(name, key) == 0) break;
        common_vdfSkipValue(&p, end);
    }
    *cursor = p;
}

void common_scanSteamLibraries(const char* path, CommonFolderCallback callback) {
    int64_t length = 0;
    char* text = readHostFile(path, &length);
    if (!text) return;
    char* const end = text + length;
    char* p = text;
    common_vdfFindKey(&p, end, "LibraryFolders");
    if (p < end && *p == '{') {
        char* const block = p + 1;
        for (int n = 1;; n++) {
            char key[16];
            snprintf(key, sizeof key, "%d", n);
            char* q = block;
            common_vdfFindKey(&q, end, key);
            if (q >= end) break;
            if (*q == '{') {
                q++;
                common_vdfFindKey(&q, end, "path");
                if (q >= end || *q == '{') break;
            }
            if (*q == '}') break;
            q = skipBlanks(q, end);
            const char* folder = common_vdfReadString(&q, end);
            if (callback) callback(folder);
        }
    }
    memory_free(text);
}

void common_readDesktopEntryPath(const char* path, CommonFolderCallback callback) {
    int64_t length = 0;
    char* text = readHostFile(path, &length);
    if (!text) return;
    for (int64_t at = 0; at < length;) {
        if (length - at >= 5 && memcmp(text + at, "Path=", 5) == 0) {
            char* value = text + at + 5;
            char* stop = static_cast<char*>(memchr(value, '\n', size_t(length - at - 5)));
            if (stop) *stop = '\0'; // else the buffer's own closing NUL ends it
            if (callback) callback(value);
            break;
        }
        const char* next = static_cast<const char*>(memchr(text + at, '\n', size_t(length - at)));
        if (!next) break;
        at = next - text + 1;
    }
    memory_free(text);
}

void common_scanDesktopEntries(const char* base, const char* id, CommonFolderCallback callback) {
    static const char* const folders[] = {".local/share/applications", "Desktop"};
    for (const char* folder : folders) {
        char path[COMMON_DESKTOP_PATH_BUFFER];
        const int length = snprintf(path, sizeof path, "%s/%s/%s-%s_1.desktop", base ? base : "", folder,
                                    COMMON_DESKTOP_ENTRY_PREFIX, id ? id : "");
        if (length < 0 || size_t(length) >= sizeof path) {
            LOG_F(LOG_ERROR, "Desktop entry path under %s is too long", base ? base : "");
            continue;
        }
        common_readDesktopEntryPath(path, callback);
    }
}
