// The arithmetic keywords: assignment, integer operations, random numbers, trigonometry, float
// conversion, square roots, fixed-point scaling, distances and angles.
#include "script/script_local.h"

#include "engine/console/common.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "engine/map/geometry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Implements the machine's number keywords as small handlers that the instruction loop reaches
// through scriptHandlers. A handler is entered with scriptPc on its keyword, steps over it,
// fetches its operands in the order the script stores them, and tests script_failed() before any
// variable is written. The arithmetic itself sits in plain functions such as apply and
// scaledRandom, and templates wrap these so that keywords with the same operand layout share one
// body. Operands are either raw words from the code or values read through a variable code, while
// a target stays a variable code until the final write. Floats have no type of their own: their
// bits travel in ordinary integer variables.
constexpr const char* MODULE = "ctexec";

enum : int32_t {
    KW_RANDVAR = 26,
    KW_SETVAR = 28,
    KW_RANDVARVAR = 39,
    KW_SETVARVAR = 41,
    KW_SIN = 52,
};

// The binary operations of keywords 28-38 and 41-51, in keyword order.
enum Op { SET, ADD, SUB, MUL, DIV, MOD, AND, OR, XOR, SHL, SHR };

// A full turn is 2048 steps, so the mask folds any angle into the table: 2049 reads entry 1 and -1
// reads entry 2047.
int32_t sine(int32_t angle) {
    return sineTable[static_cast<uint32_t>(angle) & 2047];
}
// A quarter turn is 512 steps. The sum is done unsigned because adding 512 to an angle near the
// int32 limit would be signed overflow.
int32_t cosine(int32_t angle) {
    return sineTable[(static_cast<uint32_t>(angle) + 512) & 2047];
}

uint32_t randomDraw() {
    return script_randomDraw();
}

// ((seed >> 16) * (max + 1)) >> 16 in 64 bits, so that no maximum overflows.
int32_t scaledRandom(int32_t max) {
    // The result runs from 0 to max inclusive for max >= 0. With max 9, a draw whose upper half is
    // 32768 gives 327680 >> 16 = 5, and the largest half, 65535, gives 655350 >> 16 = 9.
    return static_cast<int32_t>((int64_t(randomDraw() >> 16) * (int64_t(max) + 1)) >> 16);
}
// Same scaling over the 15 bits kept from rand(), hence the shift by 15. It leaves
// scriptRandomSeed alone, so these draws do not disturb the sequence that scaledRandom takes its
// numbers from.
int32_t scaledDisplayRandom(int32_t max) {
    return static_cast<int32_t>((int64_t(rand() & 0x7FFF) * (int64_t(max) + 1)) >> 15);
}

// The integer square root of a 64-bit value: the engine's table root below `tableLimit` (at most 2^32),
// else the double precision root truncated (its low 32 bits).
uint32_t squareRoot64(uint64_t n, uint64_t tableLimit = uint64_t(1) << 31) {
    // The limit may not exceed 2^32, because the cast to 32 bits would then drop high bits of n
    // before the root is taken.
    if (n < tableLimit) return static_cast<uint32_t>(engineSqrt(static_cast<uint32_t>(n)));
    return static_cast<uint32_t>(std::sqrt(static_cast<double>(n)));
}

// Applies the operation; false (an error logged, nothing to store) for a zero divisor.
bool apply(Op op, int32_t t, int32_t c, int32_t* result) {
    // Add, subtract, multiply and left shift work on these unsigned copies so that overflow wraps:
    // 2147483647 + 1 gives -2147483648 instead of undefined behaviour.
    const uint32_t ut = static_cast<uint32_t>(t), uc = static_cast<uint32_t>(c);
    switch (op) {
    case SET:
        *result = c;
        return true;
    case ADD:
        *result = static_cast<int32_t>(ut + uc);
        return true;
    case SUB:
        *result = static_cast<int32_t>(ut - uc);
        return true;
    case MUL:
        *result = static_cast<int32_t>(ut * uc);
        return true;
    case DIV:
        if (c == 0) {
            script_error(MODULE, "Divide by zero.");
            return false;
        }
        // The most negative value divided by -1 wraps to itself instead of trapping.
        *result = c == -1 ? static_cast<int32_t>(0u - ut) : t / c;
        return true;
    case MOD:
        if (c == 0) {
            script_error(MODULE, "Mod by zero.");
            return false;
        }
        *result = c == -1 ? 0 : t % c;
        // A remainder by -1 is 0 for every t, and taking it directly avoids the trap on the most
        // negative value. Otherwise the sign follows t: -7 mod 2 is -1.
        return true;
    case AND:
        *result = t & c;
        return true;
    case OR:
        *result = t | c;
        return true;
    case XOR:
        *result = t ^ c;
        return true;
    case SHL:
        *result = static_cast<int32_t>(ut << (uc & 31));
        // Only the low five bits of the count are used, since shifting a 32-bit value by 32 or
        // more is undefined; a count of 33 shifts by 1.
        return true;
    default:
        *result = t >> (uc & 31);
        return true;
    }
}

// keyword t, c (raw) or t, v (value).
template <Op O, bool Value> void kwBinary() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t c = Value ? script_nextValue() : script_nextWord();
    if (script_failed()) return;
    // SET does not read its target, so a failing read of the old value cannot block an assignment.
    const int32_t t = O == SET ? 0 : script_read(target);
    int32_t result;
    // The order of the two tests matters: apply runs only after a good read, and when it returns
    // false, result is still unset and must not be stored.
    if (script_failed() || !apply(O, t, c, &result)) return;
    script_write(target, result);
}

template <bool Display, bool Value> void kwRandom() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t max = Value ? script_nextValue() : script_nextWord();
    if (script_failed()) return;
    Gv_SetVarX(target, Display ? scaledDisplayRandom(max) : scaledRandom(max));
}

// keyword t, v with a unary function of v.
template <int32_t (*F)(int32_t)> void kwUnaryOfValue() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t v = script_nextValue();
    if (script_failed()) return;
    Gv_SetVarX(target, F(v));
}

void kwDisplayrand() {
    scriptPc++;
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    Gv_SetVarX(target, rand() & 0x7FFF);
}

// Copies the bit pattern unchanged, so a float can sit in an integer variable; 1.5f becomes
// 0x3FC00000. bitsFloat is the exact reverse.
int32_t floatBits(float f) {
    int32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}
float bitsFloat(int32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void kwItof() {
    scriptPc++;
    const int32_t target = script_nextWord();
    // The divisor is the raw word from the code, not a variable's value. With 3 in the target and
    // a word of 2, the target ends up holding the bits of 1.5f.
    const int32_t c = script_nextWord();
    if (script_failed()) return;
    const int32_t t = Gv_GetVarX(target);
    if (script_failed()) return;
    Gv_SetVarX(target, floatBits(static_cast<float>(t) / static_cast<float>(c)));
}

void kwFtoi() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t c = script_nextWord();
    if (script_failed()) return;
    const int32_t t = Gv_GetVarX(target);
    if (script_failed()) return;
    // The raw word multiplies the float before rounding, which undoes a kwItof with the same word:
    // 1.5 times 2 gives 3. With a word of 1, both 1.5 and 2.5 become 2.
    const float product = static_cast<float>(c) * bitsFloat(t);
    // Rounded to nearest, ties to even; a NaN or a value no int32 holds gives the most negative int32.
    const double rounded = std::nearbyint(static_cast<double>(product));
    // The upper bound is exclusive because 2147483648 itself does not fit. A NaN fails both
    // comparisons and so takes the INT32_MIN branch; casting it directly would be undefined.
    const int32_t result =
        rounded >= -2147483648.0 && rounded < 2147483648.0 ? static_cast<int32_t>(rounded) : INT32_MIN;
    Gv_SetVarX(target, result);
}

void kwClamp() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t low = script_nextValue();
    const int32_t high = script_nextValue();
    if (script_failed()) return;
    const int32_t t = Gv_GetVarX(target);
    if (script_failed()) return;
    // A value already in range causes no write. The low bound is tested first, so with low 10 and
    // high 5 a target of 7 becomes 10, while 12 becomes 5.
    if (t < low)
        Gv_SetVarX(target, low);
    else if (t > high)
        Gv_SetVarX(target, high);
}

void kwInv() {
    scriptPc++;
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    const int32_t t = Gv_GetVarX(target);
    if (script_failed()) return;
    // Negating in unsigned arithmetic keeps the most negative value as it is, where a signed
    // negation would overflow.
    Gv_SetVarX(target, static_cast<int32_t>(0u - static_cast<uint32_t>(t)));
}

void kwSqrt() {
    scriptPc++;
    // The operands come in the opposite order to most handlers here: value first, then target.
    const int32_t v = script_nextValue();
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    Gv_SetVarX(target, engineSqrt(static_cast<uint32_t>(v)));
}

// mulscale, divscale, scalevar: t, v, w, s.
template <int Kind> void kwScale() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t v = script_nextValue();
    const int32_t w = script_nextValue();
    const int32_t s = script_nextValue();
    if (script_failed()) return;
    int64_t result;
    if (Kind == 0) {
        // The product is formed in 64 bits and only the final result is cut to 32. The shift
        // rounds toward minus infinity: 3 * 5 >> 1 is 7, and -3 * 5 >> 1 is -8.
        result = (int64_t(v) * w) >> (s & 63);
    } else if (Kind == 1) {
        if (w == 0) {
            script_error(MODULE, "Divide by zero.");
            return;
        }
        // The shift is done unsigned because v may be negative or lose bits at the top. With v 3,
        // w 2 and s 16, 196608 is what gets divided by 2.
        const int64_t n = static_cast<int64_t>(static_cast<uint64_t>(int64_t(v)) << (s & 63));
        result = divideS64Table(n, w);
    } else {
        if (s == 0) {
            script_error(MODULE, "Divide by zero.");
            return;
        }
        result = divideS64Table(int64_t(v) * w, s);
    }
    Gv_SetVarX(target, static_cast<int32_t>(result));
}

bool liveSprite(int32_t index) {
    // The unsigned comparison also rejects negative indices, and it has to come first because it
    // guards the array access after it.
    return static_cast<uint32_t>(index) < uint32_t(MAXSPRITES) && sprites[index].statnum != MAXSTATUS;
}

template <bool ThreeD> void kwDist() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t a = script_nextValue();
    const int32_t b = script_nextValue();
    if (script_failed()) return;
    bool bad = false;
    // Both sprites are checked before giving up, so two bad indices produce two log entries. The
    // records are referenced only once both have passed.
    for (const int32_t s : {a, b}) {
        if (!liveSprite(s)) {
            script_error(MODULE, "invalid sprite %d", s);
            bad = true;
        }
    }
    if (bad) return;
    const sprite &sa = sprites[a], &sb = sprites[b];
    Gv_SetVarX(target, ThreeD ? common_approxDist3d(sa.x, sa.y, sa.z, sb.x, sb.y, sb.z)
                              : common_approxDist2d(sa.x, sa.y, sb.x, sb.y));
}

int32_t hypotenuse(int32_t v, int32_t w) {
    // Each square can reach 2^62, so the sum can reach 2^63, which fits uint64_t but not int64_t.
    const uint64_t sum = static_cast<uint64_t>(int64_t(v) * v) + static_cast<uint64_t>(int64_t(w) * w);
    return static_cast<int32_t>(squareRoot64(sum));
}

// t, v, w with a function of v and w.
template <int32_t (*F)(int32_t, int32_t)> void kwBinaryFunction() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t v = script_nextValue();
    const int32_t w = script_nextValue();
    if (script_failed()) return;
    Gv_SetVarX(target, F(v, w));
}

int32_t angleOf(int32_t v, int32_t w) {
    return getangle(v, w);
}

void kwA2xy() {
    scriptPc++;
    const int32_t angle = script_nextValue();
    const int32_t targetX = script_nextWord();
    const int32_t targetY = script_nextWord();
    if (script_failed()) return;
    Gv_SetVarX(targetX, cosine(angle));
    Gv_SetVarX(targetY, sine(angle));
}

void kwAh2xyz() {
    scriptPc++;
    const int32_t angle = script_nextValue();
    const int32_t horizon = script_nextValue();
    const int32_t targetX = script_nextWord();
    const int32_t targetY = script_nextWord();
    const int32_t targetZ = script_nextWord();
    if (script_failed()) return;
    // Horizon 100 is the level view, so k is the slope of the view against a fixed forward length
    // of 200, whose square is the 40000 below.
    const int64_t k = int64_t(horizon) - 100;
    int32_t x, y, z;
    if (k == 0) {
        z = 0;
        x = cosine(angle);
        y = sine(angle);
    } else {
        // In 64 bits throughout: k * k reaches 2^62 at the ends of the int32 range.
        const int64_t n = squareRoot64(static_cast<uint64_t>(k * k + 40000), uint64_t(1) << 32);
        // Scales the vector (200, k) to length 16384, where n is its unscaled length and at least
        // 200, so never a zero divisor. For horizon 300, k is 200 and n about 282, giving z near
        // -11600 and f near 11600. z is negative above the level horizon because z grows downward.
        z = static_cast<int32_t>(divideS64Table(-k * 16384, n));
        const int64_t f = divideS64Table(3276800, n);
        x = static_cast<int32_t>((f * cosine(angle)) >> 14);
        y = static_cast<int32_t>((f * sine(angle)) >> 14);
    }
    // The targets are written last and in the order z, x, y; if two name the same variable, the
    // later write stands.
    Gv_SetVarX(targetZ, z);
    Gv_SetVarX(targetX, x);
    Gv_SetVarX(targetY, y);
}

} // namespace

void script_registerArithmetic() {
    scriptHandlers[KW_RANDVAR] = kwRandom<false, false>;
    scriptHandlers[KW_RANDVAR + 1] = kwRandom<true, false>;
    scriptHandlers[KW_RANDVARVAR] = kwRandom<false, true>;
    scriptHandlers[KW_RANDVARVAR + 1] = kwRandom<true, true>;

    // Both tables must follow keyword order, because the loop below maps position to keyword
    // number: entry 4, DIV, lands on keyword 32 in the raw form and 45 in the value form.
    const ScriptHandler raw[] = {kwBinary<SET, false>, kwBinary<ADD, false>, kwBinary<SUB, false>,
                                 kwBinary<MUL, false>, kwBinary<DIV, false>, kwBinary<MOD, false>,
                                 kwBinary<AND, false>, kwBinary<OR, false>,  kwBinary<XOR, false>,
                                 kwBinary<SHL, false>, kwBinary<SHR, false>};
    const ScriptHandler value[] = {kwBinary<SET, true>, kwBinary<ADD, true>, kwBinary<SUB, true>,
                                   kwBinary<MUL, true>, kwBinary<DIV, true>, kwBinary<MOD, true>,
                                   kwBinary<AND, true>, kwBinary<OR, true>,  kwBinary<XOR, true>,
                                   kwBinary<SHL, true>, kwBinary<SHR, true>};
    for (int i = 0; i < 11; i++) {
        scriptHandlers[KW_SETVAR + i] = raw[i];
        scriptHandlers[KW_SETVARVAR + i] = value[i];
    }

    scriptHandlers[KW_SIN] = kwUnaryOfValue<sine>;
    scriptHandlers[53] = kwUnaryOfValue<cosine>;
    scriptHandlers[54] = kwDisplayrand;
    scriptHandlers[55] = kwItof;
    scriptHandlers[56] = kwFtoi;
    scriptHandlers[57] = kwClamp;
    scriptHandlers[58] = kwInv;
    scriptHandlers[59] = kwSqrt;
    scriptHandlers[60] = kwScale<0>;
    scriptHandlers[61] = kwScale<1>;
    scriptHandlers[62] = kwScale<2>;
    scriptHandlers[63] = kwDist<true>;
    scriptHandlers[64] = kwDist<false>;
    scriptHandlers[65] = kwBinaryFunction<hypotenuse>;
    scriptHandlers[66] = kwBinaryFunction<angleOf>;
    scriptHandlers[67] = kwBinaryFunction<script_incAngle>;
    scriptHandlers[68] = kwA2xy;
    scriptHandlers[69] = kwAh2xyz;
}
