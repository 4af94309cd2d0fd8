#include "engine/map/divide.h"
#include "tests/support/fixture.h"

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
// of the table bound, both signs, and in runs where the cached divisor changes on every call.
TEST_F(DivideTest, SignedRoutinesEqualTruncatingDivision) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 1000000; i++) {
        const bool alternate = i % 4 == 0; // runs of two large divisors taking turns in the cache
        const int64_t d64 = alternate ? (i % 8 ? 20000 : -30000) : randomDivisor<int64_t>(random);
        int64_t n64 = randomNumerator<int64_t>(random);
        if (n64 == INT64_MIN && d64 == -1) n64++; // the one quotient that does not exist
        ASSERT_EQ(divideS64Table(n64, d64), n64 / d64) << n64 << " / " << d64;

        const int32_t d32 = alternate ? (i % 8 ? 20000 : -30000) : randomDivisor<int32_t>(random);
        int32_t n32 = randomNumerator<int32_t>(random);
        if (n32 == INT32_MIN && d32 == -1) n32++;
        ASSERT_EQ(divideS32Table(n32, d32), n32 / d32) << n32 << " / " << d32;
    }
}

TEST_F(DivideTest, UnsignedCachedRoutineEqualsDivision) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000000; i++) {
        uint32_t d =
            i % 3 == 0 ? (i % 2 ? 3u : 65536u + 7u) : static_cast<uint32_t>(random() >> (random() % 32));
        if (d == 0) d = 1;
        const uint32_t n = static_cast<uint32_t>(random());
        ASSERT_EQ(divideU32Cached(n, d), n / d) << n << " / " << d;
    }
}

TEST_F(DivideTest, TruncatesTowardZeroThroughTableAndCache) {
    EXPECT_EQ(divideS64Table(-7, 2), -3);
    EXPECT_EQ(divCachedS64, 0); // 2 is a table divisor: the cache is untouched
    EXPECT_EQ(divideS64Table(7, -2), -3);
    EXPECT_EQ(divCachedS64, -2); // a negative divisor is large as an unsigned number
    EXPECT_EQ(divideS32Table(-7, 2), -3);
    EXPECT_EQ(divideS32Table(7, -2), -3);
    EXPECT_EQ(divCachedS32, -2);
}

TEST_F(DivideTest, TableBoundIsAt16384) {
    EXPECT_EQ(divideS32Table(1000000, 16383), 61);
    EXPECT_EQ(divCachedS32, 0);
    EXPECT_EQ(divideS32Table(1000000, 16384), 61);
    EXPECT_EQ(divCachedS32, 16384);
    EXPECT_EQ(divideS64Table(1000000, 16384), 61);
    EXPECT_EQ(divCachedS64, 16384);
}

TEST_F(DivideTest, AlternatingLargeDivisorsRegenerateTheCache) {
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(divideS64Table(123456789, 20000), 6172);
        EXPECT_EQ(divCachedS64, 20000);
        EXPECT_EQ(divideS64Table(-123456789, 30000), -4115);
        EXPECT_EQ(divCachedS64, 30000);
    }
}

// Entry 320 is used directly by the view set-up as the divider by 320.
TEST_F(DivideTest, TableEntriesDivideByTheirIndex) {
    EXPECT_EQ(libdivide::libdivide_s64_do(-64001, &divTableS64[320]), -200);
    EXPECT_EQ(libdivide::libdivide_s32_do(64320, &divTableS32[320]), 201);
}

// Callers never divide by 0; if one does, it gets the last large divisor's quotient, or n before there
// was any, and never a trap.
TEST_F(DivideTest, ZeroDivisorUsesTheCacheSlot) {
    EXPECT_EQ(divideS64Table(12345, 0), 12345);
    EXPECT_EQ(divideS32Table(12345, 0), 12345);
    divideS64Table(1, 50000);
    divideS32Table(1, -50000);
    EXPECT_EQ(divideS64Table(1000000, 0), 20);
    EXPECT_EQ(divideS32Table(1000000, 0), -20);
}

TEST_F(DivideTest, UnsignedZeroDivisorGivesZeroAndKeepsTheCache) {
    EXPECT_EQ(divideU32Cached(1000, 7), 142u);
    EXPECT_EQ(divideU32Cached(1000, 0), 0u);
    EXPECT_EQ(divideU32Cached(1000, 7), 142u);
    EXPECT_EQ(divideU32Cached(0xFFFFFFFFu, 0xFFFFFFFFu), 1u);
}

// The fixture empties the tables: a test that fills the cache leaves nothing behind for the next.
TEST_F(DivideTest, ResetEmptiesTablesAndCaches) {
    divideS64Table(1, 99999);
    divide_reset();
    EXPECT_EQ(divCachedS64, 0);
    EXPECT_EQ(divTableS64[5].magic, 0);
    EXPECT_EQ(divTableS64[5].more, 0);
}
