// libFuzzer entry point for console command lines: each line of the input is dispatched as typed, with
// the console's own commands (alias, exec, toggle ...) and one cvar of every type registered. Aliases,
// quoting, ';' separators, nesting and the command budget are all reached; every run starts from a
// fresh console. Seeds: command lines written by fuzz_seeds.

#include "engine/console/osd.h"
#include "engine/files/vfs.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {
int32_t intValue, boolValue;
uint32_t uintValue;
float floatValue;
double doubleValue;
char stringValue[64];
OsdCvar cvars[] = {
    {"f_int", "an int", &intValue, CVAR_TYPE_INT, -100, 100},
    {"f_uint", "an unsigned int", &uintValue, CVAR_TYPE_UINT, 0, 1000},
    {"f_bool", "a boolean", &boolValue, CVAR_TYPE_BOOL, 0, 1},
    {"f_float", "a float", &floatValue, CVAR_TYPE_FLOAT, -10, 10},
    {"f_double", "a double", &doubleValue, CVAR_TYPE_DOUBLE, -10, 10},
    {"f_string", "a string", stringValue, CVAR_TYPE_STRING, 0, sizeof stringValue},
};
int countCalls(const OsdCommandArgs*) {
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (64 << 10)) return 0;
    osd_shutdown(); // a fresh console (the whole reset costs far more than the run)
    fuzz_quietLog();
    pathsearchmode = 1;
    intValue = boolValue = 0, uintValue = 0, floatValue = 0, doubleValue = 0, stringValue[0] = 0;
    for (OsdCvar& cvar : cvars)
        osd_registerCvar(&cvar, osd_defaultCvarHandler);
    osd_registerCommand("f_command", "f_command: counts", countCalls);
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        osd_dispatch(line.c_str(), 0);
        start = end + 1;
    }
    osd_shutdown();
    return 0;
}
