// libFuzzer entry point for the script tokenizer: the input is loaded as a script from an in-memory
// file and read to its end, each token choosing the next read (token, integer, number, symbol, braced
// block, symbol definition) from its first byte. Every position handed out must lie inside the
// processed text and map to one of its lines. Seeds: definition-file texts written by fuzz_seeds.

#include "engine/console/scriptfile.h"
#include "engine/files/vfs.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace {
void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkPosition(const ScriptFile* script, const char* position) {
    check(position >= script->text && position <= script->text + script->textLength);
    const int line = scriptfile_lineOf(script, position);
    check(line >= 1 && line <= script->lineCount);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    pathsearchmode = 1; // names are paths
    static int fd = memfd_create("tokenizer_fuzz", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);

    ScriptFile* script = scriptfile_load(name);
    if (!script) return 0;
    check(script->end >= script->text && script->end <= script->text + script->textLength);
    char* blockEnd = script->end;
    for (int steps = 0; steps < 100000 && script->cursor < script->end; ++steps) {
        char* token = nullptr;
        int32_t integer;
        double number;
        if (scriptfile_nextToken(script, &token) != 0) break;
        checkPosition(script, token);
        switch (static_cast<unsigned char>(token[0]) % 6) {
        case 0:
            scriptfile_readInt(script, &integer);
            break;
        case 1:
            scriptfile_readDouble(script, &number);
            break;
        case 2:
            scriptfile_readSymbol(script, &integer);
            break;
        case 3:
            if (scriptfile_findBraces(script, &blockEnd) == 0) {
                check(blockEnd >= script->cursor && blockEnd <= script->end);
            }
            break;
        case 4:
            if (char* symbol = scriptfile_nextTokenQuiet(script)) scriptfile_defineSymbol(symbol, steps);
            break;
        default:
            scriptfile_lookupSymbol(token, &integer);
            break;
        }
        checkPosition(script, script->cursor);
        scriptfile_atEnd(script);
    }
    scriptfile_free(script);
    scriptfile_clearSymbolTable();
    return 0;
}
