#include "engine/core/divide.h"

#include "engine/core/testreset.h"

#include <cstring>
#include <type_traits>

libdivide::libdivide_s64_t divTableS64[DIVISION_TABLE_SIZE];
libdivide::libdivide_s32_t divTableS32[DIVISION_TABLE_SIZE];
int64_t divCachedS64;
int32_t divCachedS32;
int64_t divLastLargeS64;
int32_t divLastLargeS32;

void initDivisionTables() {
    for (int d = 1; d < DIVISION_TABLE_SIZE; d++) {
        divTableS64[d] = libdivide::libdivide_s64_gen(d);
        divTableS32[d] = libdivide::libdivide_s32_gen(d);
    }
}

namespace {

// One cache, for either width. Slot 0 of a zeroed table is libdivide's shift path with a shift of 0,
// the divider by 1, which is what a divisor of 0 gets before any large divisor was seen.
template <typename Int, typename Divider, Divider (*generate)(Int), Int (*divide)(Int, const Divider*)>
Int divideLarge(Int n, Int d, Divider& slot, Int& cached, Int& lastLarge) {
    if (d == 0) d = lastLarge;
    if (d == cached) return divide(n, &slot);
    if (d == lastLarge) {
        slot = generate(d);
        cached = d;
        return divide(n, &slot);
    }
    lastLarge = d;
    if (d == -1) // the most negative number has no positive counterpart: wrap instead of trapping
        return static_cast<Int>(Int{0} - static_cast<std::make_unsigned_t<Int>>(n));
    return n / d;
}

} // namespace

int64_t divideS64Large(int64_t n, int64_t d) {
    return divideLarge<int64_t, libdivide::libdivide_s64_t, libdivide::libdivide_s64_gen,
                       libdivide::libdivide_s64_do>(n, d, divTableS64[0], divCachedS64, divLastLargeS64);
}

int32_t divideS32Large(int32_t n, int32_t d) {
    return divideLarge<int32_t, libdivide::libdivide_s32_t, libdivide::libdivide_s32_gen,
                       libdivide::libdivide_s32_do>(n, d, divTableS32[0], divCachedS32, divLastLargeS32);
}

libdivide::libdivide_u32_t divU32Divider;
uint32_t divU32Cached;

namespace {
// The module's own state: the last large divisor seen, so that a divisor met twice in a row gets a
// divider of its own.
struct DivideState {
    uint32_t u32Last = 0;
};
DivideState state;
} // namespace

uint32_t divideU32Large(uint32_t n, uint32_t d) {
    if (d == 0) return 0; // no quotient exists; 0 keeps a caller's step small
    if (d == state.u32Last) {
        divU32Divider = libdivide::libdivide_u32_gen(d);
        divU32Cached = d;
        return libdivide::libdivide_u32_do(n, &divU32Divider);
    }
    state.u32Last = d;
    return n / d;
}

void divide_reset() {
    std::memset(divTableS64, 0, sizeof(divTableS64));
    std::memset(divTableS32, 0, sizeof(divTableS32));
    divCachedS64 = 0;
    divCachedS32 = 0;
    divLastLargeS64 = 0;
    divLastLargeS32 = 0;
    divU32Divider = {};
    divU32Cached = 0;
    state = {};
}

static const TestResetHook resetHook(divide_reset);
