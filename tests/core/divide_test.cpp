#include "engine/core/divide.h"
#include "tests/support/fixture.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

class DivideTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
    }
};

namespace {

// A divisor drawn the way callers produce them: small table divisors, large ones that go through the
// cache, either sign, and now and then the extremes. Never 0.
template <typename Int> Int randomDivisor(std::mt19937_64& random) {
    Int d = 0;
    switch (random() % 6) {
    case 0:
        d = static_cast<Int>(1 + random() % (DIVISION_TABLE_SIZE - 1));
        break; // table entry
    case 1:
        d = static_cast<Int>(-static_cast<Int>(1 + random() % 20000));
        break; // negative: cache
    case 2:
        d = static_cast<Int>(DIVISION_TABLE_SIZE + random() % 100000);
        break; // just above the table
    case 3:
        d = static_cast<Int>(random());
        break; // anything
    case 4:
        d = static_cast<Int>(static_cast<Int>(1) << (random() % (8 * sizeof(Int) - 1)));
        break; // powers
    default:
        d = random() % 2 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
        break;
    }
    return d == 0 ? 1 : d;
}

template <typename Int> Int randomNumerator(std::mt19937_64& random) {
    switch (random() % 4) {
    case 0:
        return static_cast<Int>(static_cast<int32_t>(random() % 200001) - 100000);
    case 1:
        return random() % 2 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
    default:
        return static_cast<Int>(random());
    }
}

} // namespace

// The routines give exactly what the language's truncating division gives, for divisors on both sides
// of the table bound and of both signs: some used once, some repeated in runs (so the cache fills and
// is hit), and stretches where two large divisors take turns on every call.
TEST_F(DivideTest, SignedRoutinesEqualTruncatingDivision) {
    std::mt19937_64 random(20240611);
    int64_t d64 = 1;
    int32_t d32 = 1;
    for (int i = 0; i < 1000000; i++) {
        if ((i / 1000) % 5 == 0) {
            d64 = d32 = i % 2 ? 20000 : -30000;
        } else if (random() % 3 == 0) { // else keep the divisor of the previous call
            d64 = randomDivisor<int64_t>(random);
            d32 = randomDivisor<int32_t>(random);
        }
        int64_t n64 = randomNumerator<int64_t>(random);
        if (n64 == INT64_MIN && d64 == -1)
            n64++; // the one quotient that does not exist (checked on its own below)
        ASSERT_EQ(divideS64Table(n64, d64), n64 / d64) << n64 << " / " << d64;

        int32_t n32 = randomNumerator<int32_t>(random);
        if (n32 == INT32_MIN && d32 == -1) n32++;
        ASSERT_EQ(divideS32Table(n32, d32), n32 / d32) << n32 << " / " << d32;
    }
}

TEST_F(DivideTest, UnsignedCachedRoutineEqualsDivision) {
    std::mt19937_64 random(7);
    uint32_t d = 1;
    for (int i = 0; i < 1000000; i++) {
        if ((i / 1000) % 5 == 0)
            d = i % 2 ? 3u : 65543u;
        else if (random() % 3 == 0)
            d = std::max<uint32_t>(1, static_cast<uint32_t>(random() >> (random() % 64)));
        const uint32_t n = static_cast<uint32_t>(random());
        ASSERT_EQ(divideU32Cached(n, d), n / d) << n << " / " << d;
    }
}

TEST_F(DivideTest, TruncatesTowardZeroThroughTableAndCache) {
    EXPECT_EQ(divideS64Table(-7, 2), -3);
    EXPECT_EQ(divLastLargeS64, 0); // 2 is a table divisor: the cache is untouched
    for (int i = 0; i < 2; i++)    // a first call divides directly, the second through the cache
        EXPECT_EQ(divideS64Table(7, -2), -3);
    EXPECT_EQ(divCachedS64, -2); // a negative divisor is large as an unsigned number
    EXPECT_EQ(divideS32Table(-7, 2), -3);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(divideS32Table(7, -2), -3);
    EXPECT_EQ(divCachedS32, -2);
}

// The one quotient outside the range wraps like the rest of the engine's arithmetic instead of trapping,
// whether it is divided directly or through the cache.
TEST_F(DivideTest, MostNegativeByMinusOneWraps) {
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(divideS64Table(INT64_MIN, -1), INT64_MIN);
        EXPECT_EQ(divideS32Table(INT32_MIN, -1), INT32_MIN);
    }
    EXPECT_EQ(divCachedS64, -1);
}

TEST_F(DivideTest, TableBoundIsAt16384) {
    EXPECT_EQ(divideS32Table(1000000, 16383), 61);
    EXPECT_EQ(divLastLargeS32, 0);
    EXPECT_EQ(divideS32Table(1000000, 16384), 61);
    EXPECT_EQ(divLastLargeS32, 16384);
    EXPECT_EQ(divideS64Table(1000000, 16384), 61);
    EXPECT_EQ(divLastLargeS64, 16384);
}

// A divisor that comes once is divided directly; one that comes again gets a divider, which later calls
// with it use; other divisors in between do not disturb the results.
TEST_F(DivideTest, RepeatedLargeDivisorFillsTheCache) {
    EXPECT_EQ(divideS64Table(123456789, 20000), 6172);
    EXPECT_EQ(divCachedS64, 0);
    EXPECT_EQ(divideS64Table(123456789, 20000), 6172);
    EXPECT_EQ(divCachedS64, 20000);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(divideS64Table(-123456789, 30000), -4115);
        EXPECT_EQ(divideS64Table(123456789, 20000), 6172);
        EXPECT_EQ(divideS64Table(123456789, 100), 1234567);
    }
    EXPECT_EQ(divCachedS64, 20000);
    EXPECT_EQ(divideS64Table(-123456789, 30000), -4115);
    EXPECT_EQ(divideS64Table(-123456789, 30000), -4115);
    EXPECT_EQ(divCachedS64, 30000);
}

// Entry 320 is used directly by the view set-up as the divider by 320.
TEST_F(DivideTest, TableEntriesDivideByTheirIndex) {
    EXPECT_EQ(libdivide::libdivide_s64_do(-64001, &divTableS64[320]), -200);
    EXPECT_EQ(libdivide::libdivide_s32_do(64320, &divTableS32[320]), 201);
}

// Callers never divide by 0; if one does, it gets the last large divisor's quotient, or n before there
// was any, and never a trap.
TEST_F(DivideTest, ZeroDivisorUsesTheLastLargeDivisor) {
    EXPECT_EQ(divideS64Table(12345, 0), 12345);
    EXPECT_EQ(divideS32Table(12345, 0), 12345);
    divideS64Table(1, 50000);
    divideS32Table(1, -50000);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(divideS64Table(1000000, 0), 20);
        EXPECT_EQ(divideS32Table(1000000, 0), -20);
    }
    divideS64Table(1, 70000); // seen once: not cached, but it is now the last large divisor
    EXPECT_EQ(divideS64Table(1400000, 0), 20);
}

TEST_F(DivideTest, UnsignedZeroDivisorGivesZeroAndKeepsTheCache) {
    EXPECT_EQ(divideU32Cached(1000, 0), 0u); // before any divider, too
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(divideU32Cached(1000, 7), 142u);
    EXPECT_EQ(divideU32Cached(1000, 0), 0u);
    EXPECT_EQ(divideU32Cached(1000, 0), 0u);
    EXPECT_EQ(divideU32Cached(1000, 7), 142u);
    EXPECT_EQ(divideU32Cached(0xFFFFFFFFu, 0xFFFFFFFFu), 1u);
}

// The fixture empties the tables: a test that fills the cache leaves nothing behind for the next.
TEST_F(DivideTest, ResetEmptiesTablesAndCaches) {
    divideS64Table(1, 99999);
    divideS64Table(1, 99999);
    divide_reset();
    EXPECT_EQ(divCachedS64, 0);
    EXPECT_EQ(divLastLargeS64, 0);
    const int64_t magic = divTableS64[5].magic; // the dividers are packed: copy before comparing
    const uint8_t more = divTableS64[5].more;
    EXPECT_EQ(magic, 0);
    EXPECT_EQ(more, 0);
}
