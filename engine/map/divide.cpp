#include "engine/map/divide.h"

#include "engine/base/testreset.h"

#include <cstring>

libdivide::libdivide_s64_t divTableS64[DIVISION_TABLE_SIZE];
libdivide::libdivide_s32_t divTableS32[DIVISION_TABLE_SIZE];
int64_t divCachedS64;
int32_t divCachedS32;

namespace {
// An all-zero divider is libdivide's shift path with a shift of 0: it returns the numerator unchanged.
libdivide::libdivide_u32_t cachedU32Divider;
uint32_t cachedU32Divisor;
} // namespace

void initDivisionTables() {
    for (int d = 1; d < DIVISION_TABLE_SIZE; d++) {
        divTableS64[d] = libdivide::libdivide_s64_gen(d);
        divTableS32[d] = libdivide::libdivide_s32_gen(d);
    }
}

uint32_t divideU32Cached(uint32_t n, uint32_t d) {
    if (d == 0) return 0; // libdivide has no divider for 0, and a quotient of 0 keeps callers' steps small
    if (d != cachedU32Divisor) {
        cachedU32Divider = libdivide::libdivide_u32_gen(d);
        cachedU32Divisor = d;
    }
    return libdivide::libdivide_u32_do(n, &cachedU32Divider);
}

void divide_reset() {
    std::memset(divTableS64, 0, sizeof(divTableS64));
    std::memset(divTableS32, 0, sizeof(divTableS32));
    divCachedS64 = 0;
    divCachedS32 = 0;
    cachedU32Divider = {};
    cachedU32Divisor = 0;
}

static const TestResetHook resetHook(divide_reset);
