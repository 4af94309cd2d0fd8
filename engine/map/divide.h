#pragma once
// Division by run-time divisors without a division instruction in the common case.
//
// The engine divides by values it only knows at run time in its innermost loops (perspective, slopes,
// texture steps). Each divisor below 16384 has a precomputed libdivide divider in a table; any other
// divisor goes through a one-entry cache, slot 0 of the same table, regenerated only when the divisor
// changes. Every quotient is exactly what C++ integer division gives (truncated toward zero); the tables
// only make it fast.
//
// Invariants, once initDivisionTables has run:
//   - divTableS64[d] and divTableS32[d] divide by d for 1 <= d < DIVISION_TABLE_SIZE.
//   - divTableS64[0] divides by divCachedS64 (by 1 while divCachedS64 is 0, i.e. no large divisor yet);
//     the same holds for the 32-bit table and divCachedS32.
// The cache slots are process-wide state: the routines are for the main thread only.

#include <libdivide.h>

#include <cstdint>

constexpr int DIVISION_TABLE_SIZE = 16384;

// Signed 64-bit dividers of 0..16383; entry 0 is the cache slot for larger (and negative) divisors.
extern libdivide::libdivide_s64_t divTableS64[DIVISION_TABLE_SIZE];
// Signed 32-bit dividers of 0..16383; entry 0 is the cache slot.
extern libdivide::libdivide_s32_t divTableS32[DIVISION_TABLE_SIZE];
// The divisor whose divider sits in slot 0 of each table; 0 before any large divisor.
extern int64_t divCachedS64;
extern int32_t divCachedS32;

// Fills entries 1..16383 of both tables. Called once by engine pre-initialisation before any division;
// calling it again is harmless. Leaves the cache slots as they are.
void initDivisionTables();

// n / d truncated toward zero, for any d except 0 (and except INT64_MIN / -1, which has no quotient).
// A divisor of 0 divides by the last large divisor instead (returns n before there was one).
inline int64_t divideS64Table(int64_t n, int64_t d) {
    if (static_cast<uint64_t>(d) >= DIVISION_TABLE_SIZE) {
        if (d != divCachedS64) {
            divTableS64[0] = libdivide::libdivide_s64_gen(d);
            divCachedS64 = d;
        }
        return libdivide::libdivide_s64_do(n, &divTableS64[0]);
    }
    return libdivide::libdivide_s64_do(n, &divTableS64[d]);
}

// n / d truncated toward zero, with the same rules as divideS64Table in 32 bits.
inline int32_t divideS32Table(int32_t n, int32_t d) {
    if (static_cast<uint32_t>(d) >= DIVISION_TABLE_SIZE) {
        if (d != divCachedS32) {
            divTableS32[0] = libdivide::libdivide_s32_gen(d);
            divCachedS32 = d;
        }
        return libdivide::libdivide_s32_do(n, &divTableS32[0]);
    }
    return libdivide::libdivide_s32_do(n, &divTableS32[d]);
}

// n / d for unsigned 32-bit values, remembering the divider of the last divisor. A divisor of 0 (a
// zero tile or sprite size in the caller's data) gives 0 and leaves the remembered divider as it was.
uint32_t divideU32Cached(uint32_t n, uint32_t d);

// Test support: empties the tables and the caches, as before initDivisionTables.
void divide_reset();
