// The script tokenizer and the process-wide symbol table.
#include "engine/console/scriptfile.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

ScriptSymbolTable scriptSymbols;

static const TestResetHook resetHook(scriptfile_clearSymbolTable);

namespace {

enum class Comment { None, Line, Block };

bool isLineBreakPair(char first, char second) {
    return (first == '\r' && second == '\n') || (first == '\n' && second == '\r');
}

int32_t countLines(const char* raw, int32_t length) {
    int32_t lines = 1;
    for (int32_t i = 0; i < length; i++) {
        if (raw[i] == '\r' || raw[i] == '\n') {
            if (i + 1 < length && isLineBreakPair(raw[i], raw[i + 1])) i++;
            lines++;
        }
    }
    return lines;
}

// Splits the raw text in place into NUL-separated tokens and fills the line table. Returns the
// write index w: the tokens occupy [0, w).
int32_t splitText(char* buffer, int32_t length, int32_t* lineOffsets) {
    int32_t w = 0, line = 0;
    bool inQuote = false, separator = false;
    Comment comment = Comment::None;
    for (int32_t i = 0; i < length; i++) {
        const char c = buffer[i];
        const char next = i + 1 < length ? buffer[i + 1] : '\0';
        if (c == '\r' || c == '\n') {
            if (isLineBreakPair(c, next)) i++;
            lineOffsets[line++] = w;
            if (comment == Comment::Line) comment = Comment::None;
            // A quote stays open over the line end: its string is cut into two tokens there.
            separator = true;
            continue;
        }
        if (!inQuote && (c == ' ' || c == '\t')) {
            separator = true;
            continue;
        }
        if (comment == Comment::None && c == '/' && next == '/') {
            comment = Comment::Line;
            continue;
        }
        if (comment == Comment::None && c == '/' && next == '*') {
            // The star is examined as the next byte, so "/*/" opens and closes a comment.
            comment = Comment::Block;
            separator = true;
            continue;
        }
        if (comment == Comment::Block && c == '*' && next == '/') {
            comment = Comment::None;
            i++;
            continue;
        }
        if (comment != Comment::None) continue;
        if (separator) buffer[w++] = '\0';
        separator = false;
        if (c == '"') {
            inQuote = !inQuote;
        } else if (c == '\\' && next == '"') {
            buffer[w++] = '"';
            i++;
        } else {
            buffer[w++] = c;
        }
    }
    return w;
}

// Moves to the next token; null at the end of the script.
char* takeToken(ScriptFile* script) {
    if (script->cursor < script->end && *script->cursor == '\0') script->cursor++;
    if (script->cursor >= script->end) return nullptr;
    script->tokenStart = script->cursor;
    while (script->cursor < script->end && *script->cursor != '\0')
        script->cursor++;
    return script->tokenStart;
}

bool endsNumber(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

void logEndOfScript(const ScriptFile* script) {
    LOG_F(LOG_ERROR, "%s:%d: Unexpected EOF!", script->fileName, scriptfile_lineOf(script, script->cursor));
}

// The cursor to the NUL that closes the token read last.
void skipToTokenEnd(ScriptFile* script, char* from) {
    while (from < script->end && *from != '\0')
        from++;
    script->cursor = from;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameName(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (asciiLower(*a) != asciiLower(*b)) return false;
    return *a == *b;
}

// The symbol table's index: open addressing over the record offsets, keyed by a hash of the name folded
// to lower case. It holds the first record of each name, so a lookup finds what a search from the first
// record to the last would, and N definitions cost O(N) instead of O(N^2). It follows the records lazily:
// records appended since the last lookup are indexed then; a table that shrank (cleared, or written
// by hand) is indexed again from its start.
struct SymbolIndex {
    std::vector<int32_t> slots; // record offsets, -1 for a free slot; a power of two long
    int32_t count = 0;          // slots in use
    int32_t indexedUsed = 0;    // records below this offset are indexed
};
SymbolIndex symbolIndex;

// Fixed per process, so a file cannot be written to make every name fall into one chain on every run.
const uint64_t symbolHashSeed =
    uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(uintptr_t(&symbolIndex));

uint32_t symbolHash(const char* name) {
    uint64_t h = 14695981039346656037ull ^ symbolHashSeed;
    for (; *name; name++)
        h = (h ^ uint8_t(asciiLower(*name))) * 1099511628211ull;
    return uint32_t(h ^ (h >> 32));
}

// The offset of the first record named `name` as the index knows it, or -1; *slotOut is the slot
// where it is or would go.
int32_t probe(const char* name, size_t* slotOut) {
    const size_t mask = symbolIndex.slots.size() - 1;
    size_t slot = symbolHash(name) & mask;
    for (; symbolIndex.slots[slot] >= 0; slot = (slot + 1) & mask) {
        if (sameName(scriptSymbols.records + symbolIndex.slots[slot], name)) {
            *slotOut = slot;
            return symbolIndex.slots[slot];
        }
    }
    *slotOut = slot;
    return -1;
}

void growIndex() {
    std::vector<int32_t> old;
    old.swap(symbolIndex.slots);
    symbolIndex.slots.assign(old.empty() ? 64 : old.size() * 2, -1);
    for (const int32_t record : old) {
        if (record < 0) continue;
        size_t slot;
        probe(scriptSymbols.records + record, &slot);
        symbolIndex.slots[slot] = record;
    }
}

void syncIndex() {
    if (!scriptSymbols.records || scriptSymbols.used < symbolIndex.indexedUsed) symbolIndex = {};
    while (scriptSymbols.records && symbolIndex.indexedUsed < scriptSymbols.used) {
        const int32_t record = symbolIndex.indexedUsed;
        const char* name = scriptSymbols.records + record;
        symbolIndex.indexedUsed += int32_t(strlen(name)) + 5;
        if (size_t(symbolIndex.count + 1) * 2 > symbolIndex.slots.size()) growIndex();
        size_t slot;
        if (probe(name, &slot) >= 0) continue; // a later record of a name never hides the first
        symbolIndex.slots[slot] = record;
        symbolIndex.count++;
    }
}

// Offset of the value of the first record named `name`, or -1.
int32_t findSymbol(const char* name) {
    syncIndex();
    if (symbolIndex.slots.empty()) return -1;
    size_t slot;
    const int32_t record = probe(name, &slot);
    return record < 0 ? -1 : record + int32_t(strlen(scriptSymbols.records + record)) + 1;
}

} // namespace

ScriptFile* scriptfile_load(const char* fileName) {
    const int handle = vfs_open(fileName, 0);
    if (handle < 0) return nullptr;
    // A script is read whole, so the whole-file limit applies; a file of 2 GiB or more has no 32-bit
    // length and would otherwise read as an empty script.
    const int64_t fullLength = vfs_length64(handle);
    if (fullLength > VFS_WHOLE_FILE_MAX) {
        LOG_F(LOG_ERROR, "%s: a file of %lld bytes is too large to read whole (the limit is %d bytes).",
              fileName, static_cast<long long>(fullLength), VFS_WHOLE_FILE_MAX);
        vfs_close(handle);
        return nullptr;
    }
    int32_t length = int32_t(std::max<int64_t>(fullLength, 0));
    char* buffer = static_cast<char*>(memory_alloc(size_t(length) + 2));
    int32_t got = length > 0 ? vfs_read(handle, buffer, length) : 0;
    vfs_close(handle);
    // A short read leaves the rest of the buffer as it was allocated: only what was read is text.
    if (got < 0) got = 0;
    if (got < length) length = got;
    buffer[length] = '\0';
    buffer[length + 1] = '\0';

    ScriptFile* script = static_cast<ScriptFile*>(memory_calloc(1, sizeof(ScriptFile)));
    script->lineCount = countLines(buffer, length);
    script->lineOffsets = static_cast<int32_t*>(memory_alloc(sizeof(int32_t) * size_t(script->lineCount)));
    const int32_t w = splitText(buffer, length, script->lineOffsets);
    buffer[w] = '\0';
    script->lineOffsets[script->lineCount - 1] = w + 1;
    buffer[w + 1] = '\0';
    script->text = buffer;
    script->cursor = buffer;
    script->tokenStart = buffer;
    script->textLength = w + 2;
    script->end = buffer + w + 1;
    script->fileName = memory_strdup(fileName);
    return script;
}

void scriptfile_free(ScriptFile* script) {
    if (!script) return;
    memory_free(script->lineOffsets);
    memory_free(script->text);
    memory_free(script->fileName);
    memory_free(script);
}

int scriptfile_nextToken(ScriptFile* script, char** token) {
    *token = takeToken(script);
    if (*token) return 0;
    logEndOfScript(script);
    return -2;
}

char* scriptfile_nextTokenQuiet(ScriptFile* script) {
    return takeToken(script);
}

int scriptfile_atEnd(ScriptFile* script) {
    if (script->cursor < script->end && *script->cursor == '\0') script->cursor++;
    return script->cursor >= script->end ? 1 : 0;
}

int scriptfile_lineOf(const ScriptFile* script, const char* position) {
    const int64_t offset = position - script->text;
    const int32_t count = script->lineCount;
    int32_t step = 1;
    while (2 * step < count)
        step *= 2;
    int32_t before = 0;
    for (; step >= 1; step >>= 1) {
        const int32_t probe = before + step - 1;
        if (probe < count && script->lineOffsets[probe] < offset) before += step;
    }
    return before + 1;
}

int scriptfile_readInt(ScriptFile* script, int32_t* value) {
    char* token = takeToken(script);
    if (!token) {
        logEndOfScript(script);
        return -1;
    }
    // "007" reads as 7 and "00x1F" as 0x1F; a lone "0" stays.
    while (token[0] == '0' && token[1] >= '0' && token[1] <= '9')
        token++;
    script->tokenStart = token;
    char* stop;
    const long number = strtol(token, &stop, 0);
    *value = int32_t(uint32_t(uint64_t(number)));
    if (endsNumber(*stop)) {
        script->cursor = stop;
        return 0;
    }
    skipToTokenEnd(script, stop);
    LOG_F(LOG_ERROR, "%s:%d: Expected an integer, got '%s'", script->fileName,
          scriptfile_lineOf(script, script->tokenStart), stop);
    return -2;
}

int scriptfile_readDouble(ScriptFile* script, double* value) {
    char* token = takeToken(script);
    if (!token) {
        logEndOfScript(script);
        return -1;
    }
    const char* p = token;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    double number = 0, fraction = 0.1;
    int exponent = 0;
    bool exponentSeen = false, exponentNegative = false, inFraction = false;
    for (;; p++) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            if (exponentSeen) {
                if (exponent < 100000) exponent = exponent * 10 + digit;
            } else if (inFraction) {
                number += digit * fraction;
                fraction /= 10;
            } else {
                number = number * 10 + digit;
            }
        } else if (c == '.' && !inFraction && !exponentSeen) {
            inFraction = true;
        } else if ((c == 'e' || c == 'E') && !exponentSeen) {
            exponentSeen = true;
            if (p[1] == '-') {
                exponentNegative = true;
                p++;
            } else if (p[1] == '+') {
                p++;
            }
        } else {
            break;
        }
    }
    if (exponentSeen) number *= pow(10.0, exponentNegative ? -exponent : exponent);
    if (negative) number = -number;
    *value = number;
    if (endsNumber(*p)) {
        script->cursor = const_cast<char*>(p);
        return 0;
    }
    skipToTokenEnd(script, const_cast<char*>(p));
    LOG_F(LOG_ERROR, "%s:%d: Expected a float, got '%s'", script->fileName,
          scriptfile_lineOf(script, script->tokenStart), p);
    return -2;
}

int scriptfile_readSymbol(ScriptFile* script, int32_t* value) {
    char* token = takeToken(script);
    if (!token) return -1;
    char* stop;
    const long number = strtol(token, &stop, 10);
    if (*stop == '\0') {
        *value = int32_t(uint32_t(uint64_t(number)));
        return 0;
    }
    if (scriptfile_lookupSymbol(token, value)) return 0;
    LOG_F(LOG_ERROR, "%s:%d: Expected a symbol, got '%s'", script->fileName,
          scriptfile_lineOf(script, script->tokenStart), token);
    return -2;
}

int scriptfile_lookupSymbol(const char* name, int32_t* value) {
    if (strlen(name) > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        uint64_t number = 0;
        bool saturated = false;
        for (const char* p = name + 2;; p++) {
            int digit;
            if (*p >= '0' && *p <= '9')
                digit = *p - '0';
            else if (*p >= 'a' && *p <= 'f')
                digit = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F')
                digit = *p - 'A' + 10;
            else
                break;
            if (number >> 60) saturated = true;
            number = saturated ? UINT64_MAX : (number << 4) | uint64_t(digit);
        }
        if (number > 0xFFFFFFFFu)
            LOG_F(LOG_WARNING, "value 0x%016lx truncated to 32 bits.", static_cast<unsigned long>(number));
        *value = int32_t(uint32_t(number));
        return 1;
    }
    const int32_t at = findSymbol(name);
    if (at < 0) return 0;
    uint8_t bytes[4];
    memcpy(bytes, scriptSymbols.records + at, 4);
    *value = int32_t(bytes[0] | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                     (uint32_t(bytes[3]) << 24));
    return 1;
}

int scriptfile_findBraces(ScriptFile* script, char** blockEnd) {
    if (script->cursor < script->end && *script->cursor == '\0') script->cursor++;
    if (script->cursor >= script->end) {
        logEndOfScript(script);
        return -1;
    }
    if (*script->cursor != '{') {
        LOG_F(LOG_ERROR, "%s:%d: Expected '{'", script->fileName, scriptfile_lineOf(script, script->cursor));
        return -1;
    }
    script->cursor++;
    int depth = 1;
    for (char* p = script->cursor; p < script->end; p++) {
        if (*p == '{') {
            depth++;
        } else if (*p == '}' && --depth == 0) {
            *blockEnd = p;
            return 0;
        }
    }
    script->cursor = script->end;
    *blockEnd = script->end;
    return 0;
}

int scriptfile_defineSymbol(const char* name, int32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(uint32_t(value) >> 8), uint8_t(uint32_t(value) >> 16),
                              uint8_t(uint32_t(value) >> 24)};
    int32_t at = findSymbol(name);
    if (at >= 0) {
        memcpy(scriptSymbols.records + at, bytes, 4);
        return 1;
    }
    const int64_t nameLength = int64_t(strlen(name));
    const int64_t needed = int64_t(scriptSymbols.used) + nameLength + 5;
    if (needed > INT32_MAX) memory_outOfMemory();
    if (needed > scriptSymbols.capacity) {
        int64_t capacity = scriptSymbols.capacity > 256 ? scriptSymbols.capacity : 256;
        while (capacity < needed)
            capacity *= 2;
        if (capacity > INT32_MAX) capacity = INT32_MAX;
        scriptSymbols.records = static_cast<char*>(memory_realloc(scriptSymbols.records, size_t(capacity)));
        scriptSymbols.capacity = int32_t(capacity);
    }
    char* record = scriptSymbols.records + scriptSymbols.used;
    memcpy(record, name, size_t(nameLength) + 1);
    memcpy(record + nameLength + 1, bytes, 4);
    scriptSymbols.used = int32_t(needed);
    return 1;
}

void scriptfile_clearSymbolTable() {
    memory_free(scriptSymbols.records);
    scriptSymbols = {};
    symbolIndex = {};
}

ScriptFileKey scriptfile_fileKey(const char* name) {
    ScriptFileKey key;
    char text[4096]; // longer names are cut: no file system opens a path that long
    vfs_nameKey(name, text, sizeof text);
    key.name = text;
    vfs_identify(name, &key.identity);
    return key;
}

bool scriptfile_sameFile(const ScriptFileKey& a, const ScriptFileKey& b) {
    return a.name == b.name || vfs_sameIdentity(a.identity, b.identity);
}
