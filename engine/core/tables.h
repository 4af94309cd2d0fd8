#pragma once
// The engine's lookup tables: square roots, reciprocals, sines, arctangents and brightness curves.
//
// Inner loops read these tables instead of computing the functions. Their formulas fix every entry, and
// geometry, collision and every renderer depend on the exact values, so the tables are built the same
// way, bit for bit, on every run: the sine and arctangent tables are checked against their known
// CRC-32s after they are built. All tables hold zeros until built.
//
// Angles are in 2048 units per turn; sines are scaled so that 16384 is 1.0 (the cosine of a is
// sineTable[(a + 512) & 2047]); arctangent entries are in 64ths of the result unit.

#include <cstdint>

// 2 * floor(sqrt(i * 262144 + 131072)): the root table behind engineSqrt.
extern uint16_t sqrtTable[4096];
// Input shift (low byte) and output shift (high byte) for engineSqrt: entries 0..4095 for inputs below
// 2^24 (indexed by n >> 12), entries 4096..4351 for larger inputs (indexed by (n >> 24) | 4096).
extern uint16_t sqrtShiftTable[4096 + 256];
// The integer nearest to sqrt(i * 1048576), about 1024 * sqrt(i); values reach 46330, so unsigned.
extern uint16_t sqrtFineTable[2048];
// 2^41 / (i + 2048).
extern int32_t reciprocalTable[2048];
// Reciprocal of x = i - 16384 taken from reciprocalTable through x's single-precision exponent and
// mantissa, inverted bitwise for negative x.
extern int32_t signedReciprocalTable[32768];
// 16384 * sin(i * pi / 1024).
extern int16_t sineTable[2048];
// 64 * the angle (2048 units per turn) of the slope (639.5 - k) / 160, negated; atanTable[640 + q] for
// q = 160 * dy / dx gives getangle's result times 64.
extern int16_t atanTable[1280];
// The same at 8 times the resolution, in Q16 (65536 times larger), rounded to nearest.
extern int32_t atanTableQ16[10240];
// Row r (0..15) maps a colour intensity j to 255 * (j / 255)^(8 / (r + 8)); row 0 is the identity.
extern uint8_t brightnessTable[16][256];
// 0xFFFFFF / n; entry 0 is 0.
extern int32_t inverse24Table[1024];

// Builds every table except inverse24Table, in dependency order, and checks the sine and arctangent
// tables by their CRC-32. The division tables must be built first (initDivisionTables). A table that
// does not match is still used as built, but the warning "Calculated ... differ... from original!" is
// logged. Returns 0 when both checks pass, -1 when either failed.
int initLookupTables();

// Checks the sine table and the first 640 arctangent entries against their known CRC-32s and logs
// "Calculated %s differ%s from original!" naming the table(s) that do not match. Returns 0 when both
// match, -1 otherwise. The tables are left as they are either way.
int verifyLookupTables();

// Fills inverse24Table. Cheap; engine initialisation runs it on every call.
void initInverse24Table();

// Test support: every table back to zeros.
void tables_reset();
