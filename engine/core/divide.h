#pragma once
// Division by run-time divisors, fast in the engine's inner loops.
//
// The engine divides by values it only knows at run time in its innermost loops (perspective, slopes,
// texture steps). Each divisor below 16384 has a precomputed libdivide divider in a table, which turns
// the division into a multiplication and a shift. Any other divisor (also every negative one) goes
// through a one-entry cache in slot 0 of the same table. Making a divider costs about as much as a
// division, so the cache takes a divisor only when it comes twice in a row: a new divisor is divided by
// the processor's instruction and remembered, and its divider is made when the next call brings it
// again. A loop over one large divisor pays for one divider; a stream of different large divisors
// costs no more than plain division. Every quotient is exactly that of C++ integer division (truncated
// toward zero); the tables only make it fast.
//
// Invariants, once initDivisionTables has run:
//   - divTableS64[d] and divTableS32[d] divide by d for 1 <= d < DIVISION_TABLE_SIZE.
//   - divTableS64[0] divides by divCachedS64 (by 1 while divCachedS64 is 0: no divider made yet), and
//     divLastLargeS64 is the last large divisor passed (0 before any); the same for the 32-bit table.
// The caches are process-wide state: the routines are for the main thread only.

#include <libdivide.h>

#include <cstdint>

constexpr int DIVISION_TABLE_SIZE = 16384;

// Signed 64-bit dividers of 0..16383; entry 0 is the cache slot for larger (and negative) divisors.
extern libdivide::libdivide_s64_t divTableS64[DIVISION_TABLE_SIZE];
// Signed 32-bit dividers of 0..16383; entry 0 is the cache slot.
extern libdivide::libdivide_s32_t divTableS32[DIVISION_TABLE_SIZE];
// The divisor whose divider sits in slot 0 of each table; 0 before any.
extern int64_t divCachedS64;
extern int32_t divCachedS32;
// The last divisor of 16384 or more, or negative, that each routine was given; 0 before any.
extern int64_t divLastLargeS64;
extern int32_t divLastLargeS32;

// Fills entries 1..16383 of both tables. Called once by engine pre-initialisation before any division;
// calling it again is harmless. Leaves the caches as they are.
void initDivisionTables();

// The path of divideS64Table for divisors outside 1..16383 (in divide.cpp, to keep the inline part small).
int64_t divideS64Large(int64_t n, int64_t d);
int32_t divideS32Large(int32_t n, int32_t d);

// n / d truncated toward zero. INT64_MIN / -1 wraps to INT64_MIN instead of trapping. Callers never pass
// 0; a divisor of 0 divides by the last large divisor instead, and returns n before there was one.
inline int64_t divideS64Table(int64_t n, int64_t d) {
    // One unsigned compare sends 0, negative and large divisors to the cache.
    if (static_cast<uint64_t>(d) - 1 < DIVISION_TABLE_SIZE - 1)
        return libdivide::libdivide_s64_do(n, &divTableS64[d]);
    if (d == divCachedS64 && d != 0) return libdivide::libdivide_s64_do(n, &divTableS64[0]);
    return divideS64Large(n, d);
}

// n / d truncated toward zero, with the same rules as divideS64Table in 32 bits.
inline int32_t divideS32Table(int32_t n, int32_t d) {
    if (static_cast<uint32_t>(d) - 1 < DIVISION_TABLE_SIZE - 1)
        return libdivide::libdivide_s32_do(n, &divTableS32[d]);
    if (d == divCachedS32 && d != 0) return libdivide::libdivide_s32_do(n, &divTableS32[0]);
    return divideS32Large(n, d);
}

// The unsigned routine's own divider and the divisor it divides by (0: none yet).
extern libdivide::libdivide_u32_t divU32Divider;
extern uint32_t divU32Cached;
// The path of divideU32Cached for any other divisor.
uint32_t divideU32Large(uint32_t n, uint32_t d);

// n / d for unsigned 32-bit values, with one cached divider filled the same way as the signed routines'
// (a divisor that comes twice in a row). A divisor of 0 (a zero tile or sprite size in the caller's
// data) gives 0.
inline uint32_t divideU32Cached(uint32_t n, uint32_t d) {
    if (d == divU32Cached && d != 0) return libdivide::libdivide_u32_do(n, &divU32Divider);
    return divideU32Large(n, d);
}

// Test support: empties the tables and the caches, as before initDivisionTables.
void divide_reset();
