/*
 * Checks the engine's precomputed lookup tables from three sides: CRC-32 values, either fixed or
 * computed by a Python script that rebuilds the tables, single entries with known values, and
 * properties measured against exact arithmetic or double-precision math. The tables are global
 * arrays that the fixture fills before each test, so tests may spoil or empty them without
 * affecting the next one. The checksums catch a single changed bit, while the property tests show
 * that the values also make mathematical sense. A log capture lets the tests read the warnings
 * about tables that do not match.
 */
#include "engine/core/log.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

class TablesTest : public OstravelTest {
protected:
    // The log is attached before the tables are filled, so that warnings logged during the filling
    // are there for the checksum test to search. A failed ASSERT here keeps the test body from
    // running on unfilled tables.
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        initDivisionTables();
        ASSERT_EQ(initLookupTables(), 0);
        initInverse24Table();
    }
    LogCapture log;
};

namespace {
// Starts from 0 as Python's zlib.crc32 does by default, so the two sides give the same number for
// the same bytes.
uint32_t tablesZlibCrc(const void* data, size_t size) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}
} // namespace

TEST_F(TablesTest, SineAndArctangentMatchTheirKnownChecksums) {
    // 4096 bytes are all 2048 sine entries; the 1280 bytes below are only the first 640 arctangent
    // entries, the half that verifyLookupTables checks.
    EXPECT_EQ(tablesZlibCrc(sineTable, 4096), 0xEE1E7ABAu);
    EXPECT_EQ(tablesZlibCrc(atanTable, 1280), 0xEE893D92u);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("differ"), std::string::npos) << line;
}

// Every table's formula computed again in Python (integers exactly, single precision by rounding each
// step to a float, atanf and powf taken from the C library), compared by CRC-32: the tables must match their
// formulas bit for bit, which the tolerance checks below cannot show.
constexpr const char* kTableFormulas = R"(
import ctypes, math, struct, zlib
def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
# The single-precision functions the formulas name, from the C library.
libm = ctypes.CDLL('libm.so.6')
libm.atanf.restype, libm.atanf.argtypes = ctypes.c_float, [ctypes.c_float]
libm.powf.restype, libm.powf.argtypes = ctypes.c_float, [ctypes.c_float, ctypes.c_float]
atanf, powf = libm.atanf, libm.powf
def crc(fmt, values): return zlib.crc32(struct.pack('<%d%s' % (len(values), fmt), *values))
out = {}
out['sqrtTable'] = crc('H', [2 * math.isqrt(i * 262144 + 131072) for i in range(4096)])
shift = []
ks = []
for i in range(4096):
    k, bound = 0, 1
    while i >= bound and i > 0:
        k += 1; bound *= 4
    ks.append(k)
    shift.append(2 * k + ((10 - k) << 8))
for i in range(256):
    k = ks[i]
    shift.append(2 * (k + 6) + ((4 - k) << 8))
out['sqrtShiftTable'] = crc('H', shift)
fine = []
for i in range(2048):
    n = i * 1048576; r = math.isqrt(n)
    if abs((r + 1) ** 2 - n) < abs(r * r - n): r += 1
    fine.append(r)
out['sqrtFineTable'] = crc('H', fine)
recip = [(1 << 41) // (i + 2048) for i in range(2048)]
out['reciprocalTable'] = crc('i', recip)
signed = []
for i in range(32768):
    x = i - 16384
    b = struct.unpack('<I', struct.pack('<f', float(x)))[0]
    m = (b >> 12) & 0x7FF; s = ((b + 0x800000) >> 23) & 31
    v = recip[m] >> s
    if x < 0: v ^= -1
    signed.append(v)
out['signedReciprocalTable'] = crc('i', signed)
out['inverse24Table'] = crc('i', [0] + [0xFFFFFF // n for n in range(1, 1024)])
bright = []
for r in range(16):
    e = f32(8 / (r + 8))
    q = f32(255 / powf(255, e))
    for j in range(256):
        bright.append(int(f32(powf(j, e) * q)) & 255)
out['brightnessTable'] = crc('B', bright)
scale = f32(f32(1 / f32(math.pi / 1024)) * -64)
q16 = [0] * 10240
for k in range(5120):
    v = f32(scale * atanf(f32((5119.5 - k) / 1280)))
    e = math.trunc(v * 65536 + 0.5) if v >= 0 else math.trunc(v * 65536 - 0.5)
    q16[k] = e; q16[10239 - k] = -e
out['atanTableQ16'] = crc('i', q16)
for name, value in out.items(): print(name, '%08X' % value)
)";

// The script prints one "name checksum" pair per line. It packs its values little-endian and at
// the element width of each table, so the comparison holds for the raw memory of a little-endian
// machine.
TEST_F(TablesTest, EveryTableMatchesItsFormulaBitForBit) {
    const ToolResult python = runPython(tempDir(), kTableFormulas);
    ASSERT_EQ(python.status, 0);
    std::map<std::string, std::string> expected;
    std::istringstream lines(python.output);
    std::string name, crc;
    while (lines >> name >> crc)
        expected[name] = crc;
    // Looking up a missing name in the map would insert an empty string, so a short output is
    // stopped here.
    ASSERT_EQ(expected.size(), 8u);
    // Eight uppercase digits with leading zeros, the form of the script's %08X: 0x1A2B becomes
    // "00001A2B".
    const auto hex = [](uint32_t value) {
        char text[16];
        snprintf(text, sizeof text, "%08X", value);
        return std::string(text);
    };
    EXPECT_EQ(hex(tablesZlibCrc(sqrtTable, sizeof sqrtTable)), expected["sqrtTable"]);
    // 4352 entries: 4096 indexed by n >> 12, then 256 for values of n from 2^24 up.
    EXPECT_EQ(hex(tablesZlibCrc(sqrtShiftTable, sizeof sqrtShiftTable)), expected["sqrtShiftTable"]);
    EXPECT_EQ(hex(tablesZlibCrc(sqrtFineTable, sizeof sqrtFineTable)), expected["sqrtFineTable"]);
    EXPECT_EQ(hex(tablesZlibCrc(reciprocalTable, sizeof reciprocalTable)), expected["reciprocalTable"]);
    EXPECT_EQ(hex(tablesZlibCrc(signedReciprocalTable, sizeof signedReciprocalTable)),
              expected["signedReciprocalTable"]);
    EXPECT_EQ(hex(tablesZlibCrc(inverse24Table, sizeof inverse24Table)), expected["inverse24Table"]);
    EXPECT_EQ(hex(tablesZlibCrc(brightnessTable, sizeof brightnessTable)), expected["brightnessTable"]);
    EXPECT_EQ(hex(tablesZlibCrc(atanTableQ16, sizeof atanTableQ16)), expected["atanTableQ16"]);
}

TEST_F(TablesTest, DocumentedEntries) {
    struct Case {
        const char* what;
        long long value, expected;
    };
    // Sine 512 is a quarter of the 2048-step turn. Root entry 2 is twice the floor root of 2 *
    // 262144 + 131072 = 655360, so 2 * 809 = 1618. Arctangent 0 is about -27653.7 before it is cut
    // to -27653. Brightness 15,255 is 254 because the single-precision product falls just short of
    // 255 and is truncated.
    const Case cases[] = {
        {"sine 0", sineTable[0], 0},
        {"sine 512", sineTable[512], 16384},
        {"sine 1024", sineTable[1024], 0},
        {"sine 1536", sineTable[1536], -16384},
        {"atan 0", atanTable[0], -27653},
        {"atan 639", atanTable[639], -65},
        {"atan 640", atanTable[640], 65},
        {"atan 1279", atanTable[1279], 27653},
        {"sqrt 2", sqrtTable[2], 1618},
        {"sqrt 3", sqrtTable[3], 1914},
        {"bright 15,1", brightnessTable[15][1], 37},
        {"bright 15,255", brightnessTable[15][255], 254},
        {"inverse24 0", inverse24Table[0], 0},
        {"inverse24 1", inverse24Table[1], 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
}

// A table that no longer matches is named in a warning; the tables stay as they are.
TEST_F(TablesTest, MismatchIsNamedInAWarning) {
    struct Case {
        bool spoilSine, spoilAtan;
        const char* expected;
    };
    const Case cases[] = {
        {true, false, "Calculated sine table differs from original!"},
        {false, true, "Calculated arctangent table differs from original!"},
        {true, true, "Calculated sine and arctangent tables differ from original!"},
    };
    for (const Case& c : cases) {
        // Refilling removes the flips of the round before; otherwise the third round would flip
        // the same bits back and find matching tables.
        ASSERT_EQ(initLookupTables(), 0);
        log.clear();
        // Flipping the lowest bit is the smallest possible change. The value is kept to show
        // afterwards that verifying did not repair the entry.
        const int16_t spoiledSine = sineTable[100] ^ (c.spoilSine ? 1 : 0);
        sineTable[100] = spoiledSine;
        if (c.spoilAtan) atanTable[639] ^= 1;
        EXPECT_EQ(verifyLookupTables(), -1);
        // Two spoiled tables must still give one combined warning, not two.
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.lines()[0], c.expected);
        EXPECT_EQ(sineTable[100], spoiledSine);
    }
    // Only the first 640 arctangent entries are checked.
    ASSERT_EQ(initLookupTables(), 0);
    // Entry 640 is the first past the checked half, right after the 639 spoiled above, so the two
    // cases pin the boundary.
    atanTable[640] ^= 1;
    EXPECT_EQ(verifyLookupTables(), 0);
}

// Against double-precision math: the single-precision formulas stay within one unit of the exact value.
TEST_F(TablesTest, SineIsCloseToExactAndSymmetric) {
    for (int i = 0; i < 2048; i++) {
        EXPECT_NEAR(sineTable[i], 16384 * std::sin(i * M_PI / 1024), 1.0) << i;
        // Half a turn is 1024 steps, and the mask wraps the index: 1500 + 1024 becomes 476.
        EXPECT_EQ(sineTable[(i + 1024) & 2047], -sineTable[i]) << i;
    }
}

TEST_F(TablesTest, ArctangentsAreCloseToExactAndOdd) {
    const double unitsPerRadian = 1024 / M_PI;
    for (int k = 0; k < 1280; k++) {
        // The centre 639.5 lies between two entries, so none is zero and the halves mirror each
        // other exactly.
        const double exact = -64 * unitsPerRadian * std::atan((639.5 - k) / 160);
        EXPECT_NEAR(atanTable[k], exact, 1.0) << k;
        EXPECT_EQ(atanTable[1279 - k], -atanTable[k]) << k;
    }
    for (int k = 0; k < 10240; k++) {
        const double exact = -64 * unitsPerRadian * std::atan((5119.5 - k) / 1280) * 65536;
        // The error of single precision grows with the value: at the ends, near 1.8e9, about 1813
        // units are allowed.
        EXPECT_NEAR(atanTableQ16[k], exact, std::fabs(exact) * 1e-6 + 1) << k;
        EXPECT_EQ(atanTableQ16[10239 - k], -atanTableQ16[k]) << k;
        if (k > 0) {
            EXPECT_GT(atanTableQ16[k], atanTableQ16[k - 1]) << k;
        }
    }
}

TEST_F(TablesTest, SquareRootTablesBracketTheRoot) {
    for (uint64_t i = 0; i < 4096; i++) {
        // Each entry is twice the floor root of the middle of a range 2^18 wide, hence the halving
        // and the check for evenness.
        const uint64_t n = i * 262144 + 131072, half = sqrtTable[i] / 2;
        ASSERT_EQ(sqrtTable[i] % 2, 0) << i;
        EXPECT_TRUE(half * half <= n && n < (half + 1) * (half + 1)) << i;
    }
    // Nearest, not floor: 1024 * sqrt(2) = 1448.15, 1024 * sqrt(3) = 1773.6.
    EXPECT_EQ(sqrtFineTable[2], 1448);
    EXPECT_EQ(sqrtFineTable[3], 1774);
    for (int64_t i = 0; i < 2048; i++) {
        const int64_t n = i * 1048576, r = sqrtFineTable[i];
        // Neither neighbour's square may lie closer to n. For i = 2, 1448 misses by 448 and 1449
        // by 2449.
        EXPECT_LE(std::llabs(r * r - n), std::llabs((r + 1) * (r + 1) - n)) << i;
        EXPECT_LE(std::llabs(r * r - n), std::llabs((r - 1) * (r - 1) - n)) << i;
    }
}

// The fine roots reach 46330, above the int16 range: they are unsigned, not wrapped to negatives.
TEST_F(TablesTest, FineRootsAboveInt16StayPositive) {
    // A signed 16-bit element would hold 46330 as -19206.
    static_assert(std::is_same_v<std::remove_extent_t<decltype(sqrtFineTable)>, uint16_t>);
    EXPECT_EQ(sqrtFineTable[2047], 46330); // round(1024 * sqrt(2047)) = round(46329.98)
    EXPECT_GT(sqrtFineTable[2047], 32767);
}

// The shift table with the root table gives engine square roots within 1 of floor(sqrt(n)) below 2^20,
// and within the table's precision everywhere in 32 bits.
TEST_F(TablesTest, ShiftTableStepsTheRootTable) {
    // The low five bits of the shift entry scale n down to a root index, and the next byte scales
    // the root back. For n = 1000000 the entry at 244 gives shifts 8 and 6: sqrtTable[3906] is
    // 64002, and 64002 >> 6 is 1000.
    auto tableRoot = [](uint32_t n) {
        const uint32_t index = n >= 0x1000000 ? (n >> 24) | 0x1000 : n >> 12;
        const uint32_t s = sqrtShiftTable[index];
        return static_cast<uint32_t>(sqrtTable[n >> (s & 0x1F)] >> ((s >> 8) & 0x1F));
    };
    for (uint32_t n = 0; n < (1u << 20); n += 7) {
        const double exact = std::floor(std::sqrt(static_cast<double>(n)));
        ASSERT_NEAR(tableRoot(n), exact, 1.0) << n;
    }
    // The 64-bit counter can pass 0xFFFFFFFF and end the loop, which a 32-bit one could not.
    for (uint64_t n = 1u << 20; n <= 0xFFFFFFFFu; n = n * 1.0001 + 1) {
        const double exact = std::sqrt(static_cast<double>(n));
        ASSERT_NEAR(tableRoot(static_cast<uint32_t>(n)), exact, exact / 512 + 1) << n;
    }
}

TEST_F(TablesTest, ReciprocalsAreFloorQuotients) {
    for (int64_t i = 0; i < 2048; i++) {
        // Checked by multiplication in 64 bits, since 2^41 does not fit in 32.
        const int64_t r = reciprocalTable[i], d = i + 2048;
        EXPECT_TRUE(r * d <= (int64_t{1} << 41) && (int64_t{1} << 41) < (r + 1) * d) << i;
    }
    // About 2^30 / x from the top 11 mantissa bits; negative x gives the bitwise inverse.
    for (int x = 1; x < 16384; x++) {
        const double exact = 1073741824.0 / x;
        EXPECT_NEAR(signedReciprocalTable[16384 + x], exact, exact / 1024 + 1) << x;
        // The inverse is -v - 1, so x = -1 gives -1073741825. Index 16384 stands for x = 0, which
        // has no quotient and is left out.
        EXPECT_EQ(signedReciprocalTable[16384 - x], ~signedReciprocalTable[16384 + x]) << x;
    }
    // Powers of two have no mantissa bits to lose, so these are exact: 2^30, and 2^30 >> 12.
    EXPECT_EQ(signedReciprocalTable[16384 + 1], 1 << 30);
    EXPECT_EQ(signedReciprocalTable[16384 + 4096], 1 << 18);
}

TEST_F(TablesTest, BrightnessRowsAreGammaCurves) {
    for (int j = 0; j < 256; j++)
        EXPECT_EQ(brightnessTable[0][j], j);
    for (int r = 1; r < 16; r++) {
        // The exponent falls from 1 in row 0, which leaves values unchanged, to 8/23 in row 15,
        // which lifts dark values most.
        const double e = 8.0 / (r + 8);
        for (int j = 0; j < 256; j++) {
            EXPECT_NEAR(brightnessTable[r][j], 255 * std::pow(j / 255.0, e), 1.0) << r << "," << j;
            if (j > 0) {
                EXPECT_GE(brightnessTable[r][j], brightnessTable[r][j - 1]) << r << "," << j;
            }
        }
    }
}

TEST_F(TablesTest, Inverse24IsTheFloorQuotient) {
    // For n = 1000 the entry is 16777: 16777000 <= 16777215 < 16778000. Entry 0 has no quotient
    // and is fixed at 0.
    for (int64_t n = 1; n < 1024; n++)
        EXPECT_TRUE(n * inverse24Table[n] <= 0xFFFFFF && 0xFFFFFF < n * (inverse24Table[n] + 1)) << n;
}

TEST_F(TablesTest, ResetEmptiesTheTables) {
    tables_reset();
    // These three entries are non-zero in filled tables (16384, 255 and 0xFFFFFF), so a zero shows
    // that the reset cleared them.
    EXPECT_EQ(sineTable[512], 0);
    EXPECT_EQ(brightnessTable[0][255], 0);
    EXPECT_EQ(inverse24Table[1], 0);
}
