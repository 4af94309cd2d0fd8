// The arithmetic keywords: worked examples, the edges of the int32 range, zero divisors, shifts,
// rounding, and the geometry helpers' keywords.
#include "tests/script/script_testutil.h"

#include "engine/map/spritelist.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Runs one-event scripts through the script machine and compares what they leave in game
// variables, sprites and arrays. The table-driven tests feed a single keyword through binary or
// binaryVar, which turn a failed run into an empty optional; the others assemble a longer event
// and read its targets once it has run. Game variables carry operands in and results out, so they
// are set before the run. Tests of refused operations also check the logged message and that the
// target kept its old value.
class ScriptArithTest : public ScriptTest {
protected:
    // Runs `keyword t, operand` with t (variable 1) holding `t`; the stored value, or nothing on error.
    std::optional<int32_t> binary(int32_t keyword, int32_t t, int32_t operand) {
        // Variable 1 is both the left operand and the target. After a failed run the caller can
        // therefore still read it to see whether anything was stored.
        setGv(1, t);
        ScriptAsm a;
        a.label("e").ins(keyword, {var(1), operand}).ins(K_ENDEVENT);
        if (!run(a)) return std::nullopt;
        return gv(1);
    }
    // The operand goes into variable 2, and the script gets that variable's code in place of a
    // constant. Variables 1 and 2 are both overwritten.
    std::optional<int32_t> binaryVar(int32_t keyword, int32_t t, int32_t v) {
        setGv(2, v);
        return binary(keyword, t, var(2));
    }
    // Copies the bit pattern rather than the value, since floats live in int32 game variables:
    // 1.5f must arrive as its encoding, not as the integer 1.
    static int32_t bitsOf(float f) {
        int32_t b;
        memcpy(&b, &f, 4);
        return b;
    }
};

struct BinaryCase {
    int32_t keyword, t, c, expected;
};

// Results wrap to 32 bits, so 65536 * 65536 = 2^32 becomes 0. Division truncates toward zero and
// the remainder takes the sign of the dividend, so -7 / 2 is -3 and -7 mod 3 is -1. INT32_MIN by
// -1 must give INT32_MIN and 0 instead of trapping. Shift counts use their low five bits: 32 acts
// as 0, 33 as 1 and -1 as 31.
TEST_F(ScriptArithTest, IntegerOperationsWithAConstantAndWithAVariable) {
    const BinaryCase cases[] = {
        {K_SETVAR, 9, -4, -4},
        {K_ADDVAR, INT32_MAX, 1, INT32_MIN},
        {K_SUBVAR, INT32_MIN, 1, INT32_MAX},
        {K_MULVAR, 65536, 65536, 0},
        {K_MULVAR, -3, 7, -21},
        {K_DIVVAR, -7, 2, -3},
        {K_DIVVAR, 7, -2, -3},
        {K_DIVVAR, INT32_MIN, -1, INT32_MIN},
        {K_MODVAR, -7, 3, -1},
        {K_MODVAR, 7, -3, 1},
        {K_MODVAR, INT32_MIN, -1, 0},
        {K_ANDVAR, 0xF0F, 0xFF, 0xF},
        {K_ORVAR, 0xF00, 0xF, 0xF0F},
        {K_XORVAR, 5, 5, 0},
        {K_SHIFTVARL, 1, 31, INT32_MIN},
        {K_SHIFTVARL, 1, 32, 1},
        {K_SHIFTVARL, 1, 33, 2},
        {K_SHIFTVARL, 1, -1, INT32_MIN},
        {K_SHIFTVARR, -8, 1, -4},
        {K_SHIFTVARR, INT32_MIN, 31, -1},
        {K_SHIFTVARR, 64, 32, 64},
        {K_SHIFTVARR, 64, 33, 32},
        {K_SHIFTVARR, -1, -1, -1},
    };
    for (const BinaryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << scriptKeywordNames[c.keyword] << " " << c.t << ", " << c.c);
        EXPECT_EQ(binary(c.keyword, c.t, c.c), c.expected) << allLines();
        // The varvar form is 13 keywords later (setvar 28 -> setvarvar 41).
        EXPECT_EQ(binaryVar(c.keyword + 13, c.t, c.c), c.expected) << allLines();
    }
}

// The varvar forms must name themselves in the message, so a handler shared between the two forms
// still has to report the keyword that was run.
TEST_F(ScriptArithTest, ZeroDivisorsAreErrorsAndStoreNothing) {
    const struct {
        int32_t keyword;
        const char* message;
    } cases[] = {
        {K_DIVVAR, "Line 1, divvar: Divide by zero."},
        {K_MODVAR, "Line 1, modvar: Mod by zero."},
        {K_DIVVARVAR, "Line 1, divvarvar: Divide by zero."},
        {K_MODVARVAR, "Line 1, modvarvar: Mod by zero."},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so a message from an earlier keyword cannot satisfy the check
        // below.
        lines.clear();
        if (c.keyword == K_DIVVAR || c.keyword == K_MODVAR)
            EXPECT_EQ(binary(c.keyword, 5, 0), std::nullopt);
        else
            EXPECT_EQ(binaryVar(c.keyword, 5, 0), std::nullopt);
        EXPECT_EQ(gv(1), 5);
        EXPECT_TRUE(logged("ctexec", c.message)) << allLines();
    }
}

// Two generators are in play: the rand keywords advance scriptRandomSeed, while the display
// keywords draw from rand(). Both ranges include the maximum, which is why the scale factors are
// 101 and 10 for maxima of 100 and 9.
TEST_F(ScriptArithTest, RandomNumbers) {
    ScriptAsm a;
    a.label("e")
        .ins(K_RANDVAR, {var(1), 100})
        .ins(K_RANDVAR, {var(2), 100})
        .ins(K_RANDVARVAR, {var(3), var(9)})
        .ins(K_RANDVAR, {var(4), 0})
        .ins(K_RANDVAR, {var(5), INT32_MAX})
        .ins(K_DISPLAYRANDVAR, {var(6), 9})
        .ins(K_DISPLAYRAND, {var(7)})
        .ins(K_DISPLAYRANDVARVAR, {var(8), var(9)})
        .ins(K_ENDEVENT);
    setGv(9, 100);
    // The display keywords draw from the C library's generator: the same seed gives the same three draws.
    srand(4242);
    // The declarators are evaluated left to right, so draw1 to draw3 hold the draws in the order
    // in which the script will make them.
    const int32_t draw1 = rand() & 0x7FFF, draw2 = rand() & 0x7FFF, draw3 = rand() & 0x7FFF;
    srand(4242);
    ASSERT_TRUE(run(a)) << allLines();
    // The machine's seeds from 0 are 221297, 3282390062, 1010864839, 523574924, 3146626445 (worked out
    // by hand modulo 2^32); each value is ((seed >> 16) * (max + 1)) >> 16.
    EXPECT_EQ(gv(1), 0);
    // 3282390062 >> 16 is 50085, and 50085 * 101 >> 16 is 77. The first seed gives only 3 in its
    // high half, and 3 * 101 >> 16 is 0.
    EXPECT_EQ(gv(2), 77);
    EXPECT_EQ(gv(3), 23);
    // A maximum of 0 can only give 0, yet it still takes a draw: the next result comes from the
    // fifth seed, not the fourth.
    EXPECT_EQ(gv(4), 0);
    EXPECT_EQ(gv(5), 1573289984); // 48013 * 2^31 >> 16: the maximum plus one needs 64 bits
    // The multiplication binds tighter than the shift, so this is (draw1 * 10) >> 15, a value from
    // 0 to 9.
    EXPECT_EQ(gv(6), draw1 * 10 >> 15);
    EXPECT_EQ(gv(7), draw2);
    EXPECT_EQ(gv(8), draw3 * 101 >> 15);
    // The targets are overwritten with -7 before the event is started again, so results left from
    // the first run cannot pass for new ones.
    scriptRandomSeed = 0;
    for (int v : {1, 2, 3, 4, 5})
        setGv(v, -7);
    Script_RunEvent(0, -1);
    EXPECT_EQ(gv(1), 0); // the same sequence again from seed 0
    EXPECT_EQ(gv(2), 77);
    EXPECT_EQ(gv(3), 23);
    EXPECT_EQ(gv(4), 0);
    EXPECT_EQ(gv(5), 1573289984);
    // Five draws from seed 0 end here. The three display keywords ran after them and left this
    // seed alone.
    EXPECT_EQ(scriptRandomSeed, 3146626445u);
}

// A full circle is 2048 units. These rows agree with folding both angles into (-1024, 1024] and
// subtracting: for 476 to 1500, 1500 folds to -548 and -548 - 476 is -1024. In the opposite
// direction it is 476 + 548 = 1024. Angles outside the circle are wrapped first, so -1024 and 3072
// both behave as 1024.
TEST_F(ScriptArithTest, GetIncAngleAtHalfATurn) {
    // Half a turn either way: the answer stays within [-1024, 1024], its sign set by which angle lies
    // in the lower half of the circle.
    const struct {
        int32_t from, to, turn;
    } cases[] = {
        {0, 1024, 1024},   {1024, 0, -1024},   {476, 1500, -1024},  {1500, 476, 1024}, {1025, 1, 1024},
        {1, 1025, -1024},  {2047, 1023, 1024}, {1023, 2047, -1024}, {0, 1023, 1023},   {1023, 0, -1023},
        {-1024, 0, -1024}, {3072, 0, -1024},   {0, 1025, -1023},    {1025, 0, 1023},   {2000, 10, 58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        setGv(20, c.from);
        setGv(21, c.to);
        ScriptAsm a;
        a.label("e").ins(K_GETINCANGLE, {var(1), var(20), var(21)}).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(gv(1), c.turn);
    }
}

// Several keywords share one event, each with its own target variable, so one run covers them all.
// Angle 512 is a quarter turn, and sine and cosine are scaled so that 1.0 is 16384.
TEST_F(ScriptArithTest, TrigonometryClampInvAndAngles) {
    setGv(20, 2000);
    setGv(21, 10);
    ScriptAsm a;
    a.label("e")
        .ins(K_SIN, {var(1), imm(512)})
        .ins(K_COS, {var(2), imm(512)})
        .ins(K_SIN, {var(3), imm(-512)})
        .ins(K_A2XY, {imm(512), var(4), var(5)})
        .ins(K_SETVAR, {var(6), 5})
        .ins(K_CLAMP, {var(6), imm(7), imm(3)})
        .ins(K_SETVAR, {var(7), INT32_MIN})
        .ins(K_INV, {var(7)})
        .ins(K_GETINCANGLE, {var(8), var(20), var(21)})
        .ins(K_GETINCANGLE, {var(9), var(21), var(20)})
        .ins(K_GETANGLE, {var(10), imm(0), imm(100)})
        .ins(K_GETANGLE, {var(11), imm(-100), imm(0)})
        .ins(K_SETVAR, {var(12), 5})
        .ins(K_CLAMP, {var(12), imm(0), imm(9)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 16384);
    EXPECT_EQ(gv(2), 0);
    EXPECT_EQ(gv(3), -16384);
    EXPECT_EQ(gv(4), 0);
    EXPECT_EQ(gv(5), 16384);
    // The bounds are crossed, minimum 7 and maximum 3. The value 5 is below the minimum and
    // becomes 7, and the maximum is not applied to that result.
    EXPECT_EQ(gv(6), 7);
    // Negating INT32_MIN overflows and must wrap back to itself.
    EXPECT_EQ(gv(7), INT32_MIN);
    // From 2000 to 10 the short way crosses zero: 2058 - 2000 = 58. Swapping the angles flips the
    // sign.
    EXPECT_EQ(gv(8), 58);
    EXPECT_EQ(gv(9), -58);
    EXPECT_EQ(gv(10), 512);
    EXPECT_EQ(gv(11), 1024);
    EXPECT_EQ(gv(12), 5);
}

// itof divides the integer by its operand and stores float bits, so 3 over 2 is 1.5. ftoi
// multiplies the float by its operand and rounds, so 1.5 times 4 is 6.
TEST_F(ScriptArithTest, FloatConversions) {
    EXPECT_EQ(binary(K_ITOF, 3, 2), bitsOf(1.5f));
    EXPECT_EQ(binary(K_FTOI, bitsOf(1.5f), 4), 6);
    // NaN, infinity and values beyond the int32 range all give INT32_MIN. The value -2^31 gives
    // the same number legitimately, since it fits exactly, and 2147483520 is the largest float
    // below 2^31.
    const struct {
        float f;
        int32_t c, expected;
    } cases[] = {
        {0.5f, 5, 2},   // 2.5: ties to even
        {0.5f, 7, 4},   // 3.5
        {-0.5f, 5, -2}, // -2.5
        {1.25f, 1, 1},
        {NAN, 1, INT32_MIN},
        {1e10f, 1, INT32_MIN},
        {-1e10f, 1, INT32_MIN},
        {INFINITY, 1, INT32_MIN},
        {-2147483648.0f, 1, INT32_MIN},
        {2147483520.0f, 1, 2147483520},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(binary(K_FTOI, bitsOf(c.f), c.c), c.expected);
    }
}

// Products and shifted numerators need 64 bits, and the stored result is the low 32 bits of the
// outcome. The extreme operands are loaded into variables 20 to 23 inside the script.
TEST_F(ScriptArithTest, SquareRootsAndScaling) {
    ScriptAsm a;
    a.label("e")
        .ins(K_SQRT, {imm(10000), var(1)})
        .ins(K_SETVAR, {var(20), INT32_MIN})
        .ins(K_SETVAR, {var(21), -1})
        .ins(K_SETVAR, {var(22), 65536})
        .ins(K_CALCHYPOTENUSE, {var(2), imm(3), imm(4)})
        .ins(K_CALCHYPOTENUSE, {var(3), var(20), var(20)})
        .ins(K_CALCHYPOTENUSE, {var(4), var(22), var(22)})
        .ins(K_MULSCALE, {var(5), var(22), var(22), imm(16)})
        .ins(K_MULSCALE, {var(6), var(22), var(22), imm(64 + 16)})
        .ins(K_MULSCALE, {var(7), var(21), imm(1), imm(1)})
        .ins(K_DIVSCALE, {var(8), imm(3), imm(2), imm(16)})
        .ins(K_DIVSCALE, {var(9), var(20), var(21), imm(32)})
        .ins(K_DIVSCALE, {var(10), var(20), var(21), imm(0)})
        .ins(K_SCALEVAR, {var(11), imm(1000), imm(3), imm(7)})
        .ins(K_SCALEVAR, {var(12), var(20), var(21), var(21)})
        // Negative numerators: shifted as 64-bit numbers with their sign, quotients truncated toward zero.
        .ins(K_DIVSCALE, {var(13), imm(-3), imm(2), imm(16)})
        .ins(K_DIVSCALE, {var(14), imm(-7), imm(2), imm(0)})
        .ins(K_DIVSCALE, {var(15), imm(-5), imm(-3), imm(1)})
        .ins(K_DIVSCALE, {var(16), imm(-1), imm(3), imm(33)})
        .ins(K_SETVAR, {var(23), -100000})
        .ins(K_DIVSCALE, {var(17), var(23), imm(20000), imm(4)})
        .ins(K_MULSCALE, {var(18), imm(-3), imm(5), imm(1)})
        .ins(K_MULSCALE, {var(24), imm(-3), imm(5), imm(40)})
        .ins(K_SCALEVAR, {var(19), imm(-7), imm(3), imm(2)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 100);
    EXPECT_EQ(gv(2), 5);
    EXPECT_EQ(gv(3), -1257966797); // sqrt(2^63) = 3037000499, its 32 bits
    EXPECT_EQ(gv(4), 92681);       // sqrt(2^33), past the table's range
    EXPECT_EQ(gv(5), 65536);
    // A shift of 80 acts as 80 - 64 = 16, so the result matches the line above.
    EXPECT_EQ(gv(6), 65536);
    EXPECT_EQ(gv(7), -1);
    // (3 << 16) / 2 = 98304: the second operand is the divisor and the third the shift.
    EXPECT_EQ(gv(8), 98304);
    EXPECT_EQ(gv(9), 0);          // INT64_MIN / -1 wraps, low 32 bits
    EXPECT_EQ(gv(10), INT32_MIN); // -INT32_MIN as 64 bits, low 32 bits
    // 1000 * 3 / 7 is 428.57, truncated.
    EXPECT_EQ(gv(11), 428);
    // The product INT32_MIN * -1 is 2^31, which needs 64 bits. Dividing it by -1 brings it back
    // into range.
    EXPECT_EQ(gv(12), INT32_MIN);
    EXPECT_EQ(gv(13), -98304);
    EXPECT_EQ(gv(14), -3);
    // (-5 << 1) / -3 is -10 / -3, truncated to 3.
    EXPECT_EQ(gv(15), 3);
    EXPECT_EQ(gv(16), 1431655766); // -2^33 / 3 = -2863311530, its low 32 bits
    EXPECT_EQ(gv(17), -80);        // a divisor past the table's range
    EXPECT_EQ(gv(18), -8);         // -15 >> 1 rounds down
    EXPECT_EQ(gv(24), -1);         // the sign reaches the low 32 bits of a shift past them
    // -21 / 2 truncates to -10, whereas the mulscale shift above rounds down.
    EXPECT_EQ(gv(19), -10);
    // The divisor sits in a different place in each keyword: second operand for divscale, last for
    // scalevar. The zero is placed accordingly, and the target must keep its 77.
    for (const int32_t keyword : {K_DIVSCALE, K_SCALEVAR}) {
        lines.clear();
        setGv(1, 77);
        ScriptAsm b;
        b.label("e")
            .ins(keyword, {var(1), imm(5), keyword == K_DIVSCALE ? imm(0) : imm(2), imm(0)})
            .ins(K_ENDEVENT);
        EXPECT_FALSE(run(b));
        EXPECT_EQ(gv(1), 77);
        EXPECT_NE(allLines().find("Divide by zero."), std::string::npos);
    }
}

// Horizon 100 looks level, and larger values give a negative z. For 200 the slope is 100 over 200,
// so z is -100 * 16384 / sqrt(50000), about -7327. The ranges leave room for the engine's
// approximate square root, and the int32 extremes check that horizon - 100 does not overflow into
// the wrong direction.
TEST_F(ScriptArithTest, AngleAndHorizonToAVector) {
    const struct {
        int32_t horizon;
        int32_t zLow, zHigh; // tz range
        bool level;
    } cases[] = {
        {100, 0, 0, true},      {200, -7348, -7314, false}, // 1638400 / engineSqrt(50000)
        {0, 7314, 7348, false}, {INT32_MAX, -16384, -16382, false}, {INT32_MIN, 16382, 16384, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.horizon);
        setGv(9, c.horizon);
        ScriptAsm a;
        a.label("e").ins(K_AH2XYZ, {imm(512), var(9), var(1), var(2), var(3)}).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_GE(gv(3), c.zLow);
        EXPECT_LE(gv(3), c.zHigh);
        EXPECT_EQ(gv(1), 0); // cos(512)
        if (c.level) {
            EXPECT_EQ(gv(2), 16384);
        }
        // The vector's length stays about 16384.
        const double length = std::hypot(double(gv(2)), double(gv(3)));
        // The level view must be exact; tilted views inherit the square root's error, so they are
        // allowed 200 units.
        EXPECT_NEAR(length, 16384, c.horizon == 100 ? 0 : 200);
    }
}

// Both distances are integer approximations built from shifts, so the 3-4-5 triangle gives 5 from
// ldist but 4 from dist.
TEST_F(ScriptArithTest, DistancesBetweenLiveSprites) {
    spriteListsReset();
    const int s0 = insertsprite(0, 0), s1 = insertsprite(0, 0);
    sprites[s0].x = 0, sprites[s0].y = 0, sprites[s0].z = 0;
    sprites[s1].x = 3, sprites[s1].y = 4, sprites[s1].z = 0;
    ScriptAsm a;
    a.label("e")
        .ins(K_LDIST, {var(1), imm(s0), imm(s1)})
        .ins(K_DIST, {var(2), imm(s0), imm(s1)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(gv(1), 5); // 4 - 0 - 0 + (4 >> 2) + (4 >> 6)
    EXPECT_EQ(gv(2), 4); // 4 - (4 >> 4) + (3 >> 2) + (3 >> 3)
    // With only z differing, dist counts it at a sixteenth, 160 >> 4 = 10, and ldist ignores it.
    sprites[s1].x = 0, sprites[s1].y = 0, sprites[s1].z = 160;
    Script_RunEvent(0, -1);
    EXPECT_EQ(gv(2), 10);
    EXPECT_EQ(gv(1), 0);
    setGv(1, 99);
    ScriptAsm b;
    // Neither operand names a live sprite: only two were inserted after the reset. Both are
    // reported rather than just the first, and the target keeps its 99.
    b.label("e").ins(K_LDIST, {var(1), imm(5), imm(-1)}).ins(K_ENDEVENT);
    EXPECT_FALSE(run(b));
    EXPECT_TRUE(logged("ctexec", "Line 1, ldist: invalid sprite 5"));
    EXPECT_TRUE(logged("ctexec", "Line 1, ldist: invalid sprite -1"));
    EXPECT_EQ(gv(1), 99);
}

// Array elements serve as targets as well as operands. The second instruction reads the element
// the first has just stored, so 5 * 3 = 15 lands in both.
TEST_F(ScriptArithTest, ElementAndMemberTargets) {
    int32_t data[2] = {5, 0};
    scriptGameArrays[1] = {"a", data, 0, 2, 2};
    scriptGameArrayCount = 2;
    ScriptAsm a;
    a.label("e").ins(K_MULVAR, {elem(1, 0), 3}).ins(K_ADDVARVAR, {elem(1, 1), elem(1, 0)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(data[0], 15);
    EXPECT_EQ(data[1], 15);
}

// clamp writes only a value outside the bounds: a member already at a bound is not written, so its
// change counter stays as it is.
TEST_F(ScriptArithTest, ClampWritesOnlyAValueOutsideTheBounds) {
    spriteListsReset();
    const int s = insertsprite(0, 0);
    struct Case {
        int16_t picnum, expected;
        uint32_t writes;
    };
    // Rows 10 and 20 sit on the bounds and 15 between them, so none is written. 9 and 21 are just
    // outside, and each takes exactly one write.
    const Case cases[] = {{10, 10, 0}, {20, 20, 0}, {15, 15, 0}, {9, 10, 1}, {21, 20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picnum);
        sprites[s].picnum = c.picnum;
        // The counter carries on from earlier rows, so only the difference over this run is
        // compared.
        const uint32_t before = spriteChangeCount[s];
        ScriptAsm a;
        a.label("e").ins(K_CLAMP, {member(S_SPRITE, SPR_PICNUM, s), imm(10), imm(20)}).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(sprites[s].picnum, c.expected);
        EXPECT_EQ(spriteChangeCount[s] - before, c.writes);
    }
}

} // namespace
