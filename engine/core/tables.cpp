/*
 * Fills fixed arrays with precomputed integer results, so that readers pay only for an index.
 * initLookupTables runs the builders in sequence; the signed reciprocals are derived from the
 * unsigned ones, and the CRC check needs the sine and arctangent arrays finished. inverse24Table
 * has its own initialiser, so a reset calls for both before the tables are read again.
 */
#include "engine/core/tables.h"

#include "engine/core/crc32.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/divide.h"

#include <bit>
#include <cmath>
#include <cstring>

uint16_t sqrtTable[4096];
uint16_t sqrtShiftTable[4096 + 256];
uint16_t sqrtFineTable[2048];
int32_t reciprocalTable[2048];
int32_t signedReciprocalTable[32768];
int16_t sineTable[2048];
int16_t atanTable[1280];
int32_t atanTableQ16[10240];
uint8_t brightnessTable[16][256];
int32_t inverse24Table[1024];

namespace {

constexpr uint32_t SINE_TABLE_CRC = 0xEE1E7ABA;
constexpr uint32_t ATAN_TABLE_CRC = 0xEE893D92; // of the first 640 entries, the negative half

// floor(sqrt(n)), exactly, for any 64-bit n.
uint64_t floorSqrt(uint64_t n) {
    // Both callers pass n below 2^31, so the squares in the correction loops stay far from 64-bit
    // overflow.
    uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    // The double estimate can be off by one either way near large squares; settle it exactly.
    while (root * root > n)
        root--;
    while ((root + 1) * (root + 1) <= n)
        root++;
    return root;
}

void buildSqrtTables() {
    for (uint32_t i = 0; i < 4096; i++) {
        sqrtTable[i] = static_cast<uint16_t>(2 * floorSqrt(uint64_t{i} * 262144 + 131072));

        // k: how often a bound starting at 1 is multiplied by 4 while i reaches it.
        uint32_t k = 0;
        // i = 5 passes the bounds 1 and 4 and stops at 16, so k = 2: input shift 4, output shift
        // 8. In the upper part the same i gives 16 and 2.
        for (uint64_t bound = 1; i >= bound; bound *= 4)
            k++;
        sqrtShiftTable[i] = static_cast<uint16_t>(2 * k + ((10 - k) << 8));
        if (i < 256) sqrtShiftTable[4096 + i] = static_cast<uint16_t>(2 * (k + 6) + ((4 - k) << 8));
    }
}

void buildSqrtFineTable() {
    for (uint64_t i = 0; i < 2048; i++) {
        const uint64_t n = i * 1048576;
        // For i = 3, n = 3145728 and low = 1773: n is 2199 above 1773^2 but 1348 below 1774^2, so
        // 1774 is stored.
        const uint64_t low = floorSqrt(n);
        // n lies between low^2 and (low+1)^2; the two can never be equally far, since their sum is odd.
        sqrtFineTable[i] = static_cast<uint16_t>(n - low * low <= (low + 1) * (low + 1) - n ? low : low + 1);
    }
}

void buildReciprocalTables() {
    for (int i = 0; i < 2048; i++)
        reciprocalTable[i] = static_cast<int32_t>(divideS64Table(int64_t{1} << 41, i + 2048));

    for (int i = 0; i < 32768; i++) {
        const int32_t x = i - 16384;
        // The float's exponent supplies the shift and its top 11 mantissa bits the index. x = 3
        // gives index 1024 and shift 1: 715827882 >> 1 = 357913941, which is 2^30 / 3. From 4096
        // up low bits drop out, so 4096 and 4097 share a value. x = 0 reads entry 0 with shift 1
        // and stores 2^29, with no division by zero.
        const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(x));
        const uint32_t mantissa = (bits >> 12) & 0x7FF;
        const uint32_t shift = ((bits + 0x800000) >> 23) & 31;
        int32_t value = reciprocalTable[mantissa] >> shift;
        // Inversion gives -value - 1, not -value: x = -3 stores -357913942.
        if (x < 0) value ^= -1;
        signedReciprocalTable[i] = value;
    }
}

void buildSineTable() {
    // Single precision throughout: the stored table was made that way and its CRC depends on it.
    for (int i = 0; i <= 512; i++)
        sineTable[i] = static_cast<int16_t>(
            std::sin(static_cast<float>(i) * static_cast<float>(M_PI / 1024)) * 16384.0f + 0.0001f);
    // Only the first quarter and its peak at 512 are computed; the second quarter mirrors it and
    // the second half negates the first, so the symmetry is exact.
    for (int j = 1; j < 512; j++)
        sineTable[512 + j] = sineTable[512 - j];
    for (int j = 0; j < 1024; j++)
        sineTable[1024 + j] = static_cast<int16_t>(-sineTable[j]);
}

// 64 * (-2048 / (2 pi)) * atan(t) in single precision, with pi / 1024 as a float constant.
float scaledArctangent(float slope) {
    const float unitsPerRadian = 1.0f / static_cast<float>(M_PI / 1024);
    return unitsPerRadian * -64.0f * std::atan(slope);
}

void buildAtanTables() {
    // The slopes sit on half steps, so no entry stands for slope 0: entries 639 and 640 are the
    // pair for +0.5 / 160 and -0.5 / 160. The angle stays under a quarter turn, so 64 times it is
    // below 32768 and fits int16.
    for (int k = 0; k < 640; k++) {
        atanTable[k] =
            static_cast<int16_t>(scaledArctangent((639.5f - static_cast<float>(k)) / 160.0f) + 0.0001f);
        atanTable[1279 - k] = static_cast<int16_t>(-atanTable[k]);
    }
    for (int k = 0; k < 5120; k++) {
        const float v = scaledArctangent((5119.5f - static_cast<float>(k)) / 1280.0f);
        // Rounded to nearest, halves away from zero; in double the scaling and rounding are exact.
        const double scaled = static_cast<double>(v) * 65536.0;
        atanTableQ16[k] = static_cast<int32_t>(v >= 0 ? scaled + 0.5 : scaled - 0.5);
        atanTableQ16[10239 - k] = -atanTableQ16[k];
    }
}

void buildBrightnessTable() {
    for (int r = 0; r < 16; r++) {
        const float exponent = 8.0f / static_cast<float>(r + 8);
        // The scale brings the curve's top end back to 255. For r = 8 the exponent is 0.5 and the
        // scale about 15.97, so j = 64 gives 8 * 15.97, cut to 127.
        const float scale = 255.0f / std::pow(255.0f, exponent);
        for (int j = 0; j < 256; j++)
            brightnessTable[r][j] = static_cast<uint8_t>(std::pow(static_cast<float>(j), exponent) * scale);
    }
}

uint32_t tableCrc(const void* data, size_t size) {
    return crc32_update(data, static_cast<int32_t>(size), 0);
}

} // namespace

int initLookupTables() {
    buildSqrtTables();
    buildSqrtFineTable();
    buildReciprocalTables();
    buildSineTable();
    buildAtanTables();
    const int verified = verifyLookupTables();
    // Built even after a failed check, whose result is kept for the caller.
    buildBrightnessTable();
    return verified;
}

int verifyLookupTables() {
    const bool sineBad = tableCrc(sineTable, sizeof(sineTable)) != SINE_TABLE_CRC;
    // Only the computed half is summed; the other half is its negated mirror. The CRC covers the
    // raw int16 bytes, so element type and byte order matter as well as the values.
    const bool atanBad = tableCrc(atanTable, 640 * sizeof(atanTable[0])) != ATAN_TABLE_CRC;
    if (!sineBad && !atanBad) return 0;
    const char* which = sineBad && atanBad ? "sine and arctangent tables"
                        : sineBad          ? "sine table"
                                           : "arctangent table";
    LOG_F(LOG_WARNING, "Calculated %s differ%s from original!\n", which, sineBad && atanBad ? "" : "s");
    return -1;
}

void initInverse24Table() {
    // Set apart because the loop's division cannot take n = 0.
    inverse24Table[0] = 0;
    for (int n = 1; n < 1024; n++)
        inverse24Table[n] = 0xFFFFFF / n;
}

void tables_reset() {
    std::memset(sqrtTable, 0, sizeof(sqrtTable));
    std::memset(sqrtShiftTable, 0, sizeof(sqrtShiftTable));
    std::memset(sqrtFineTable, 0, sizeof(sqrtFineTable));
    std::memset(reciprocalTable, 0, sizeof(reciprocalTable));
    std::memset(signedReciprocalTable, 0, sizeof(signedReciprocalTable));
    std::memset(sineTable, 0, sizeof(sineTable));
    std::memset(atanTable, 0, sizeof(atanTable));
    std::memset(atanTableQ16, 0, sizeof(atanTableQ16));
    std::memset(brightnessTable, 0, sizeof(brightnessTable));
    std::memset(inverse24Table, 0, sizeof(inverse24Table));
}

static const TestResetHook resetHook(tables_reset);
