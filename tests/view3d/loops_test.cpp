// The pixel loops against plain per-pixel references written here (one texel, one shade-row lookup and
// at most one blend lookup per pixel), on random spans and columns in a frame whose bytes outside the
// pixels a loop may write must come out unchanged; then hand-worked cases: the pixels each loop writes,
// a non-power-of-two span over 48 columns, the masked column's clamp, texel 255, the blend's operand
// order, the two-column loop ending at or above its destination, a column of height 48 read at half
// height, and loops that stop at the frame's last pixel.

#include "engine/view3d/loops.h"
#include "engine/core/divide.h"
#include "engine/core/tables.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// With the guard of 4 taken off each side, loops may write x and y from 4 to 59, a 56 by 56 area.
// The ranges below are drawn so that a whole span or column fits there, which is why they subtract
// the run's length from one end.
constexpr int PITCH = 64, ROWS = 64, GUARD = 4;
constexpr int CASES = 10000;

// A frame of random bytes; the loops may write only inside the guard border (and the tests keep them
// there), so every byte of the border must stay as it was.
struct Frame {
    std::vector<uint8_t> bytes;
    // Row-major and without bounds checks, so the caller must keep x and y inside the frame. Going
    // one pixel down is a step of PITCH bytes.
    uint8_t* at(int x, int y) { return bytes.data() + y * PITCH + x; }
};

// The loops take much of their input from globals, so this fixture sets the ones shared by the
// tests and owns the buffers they point into. GoogleTest builds a fresh fixture for each test, so
// the generator restarts from its fixed seed and a test's cases don't depend on which tests ran
// before it.
class LoopsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        // Tiles: random texels with about one in eight being 255 (transparent in masked loops).
        // Tiles of up to 2^16 texels start anywhere in the first 1000 bytes.
        tileBytes = pseudoRandomBytes((1 << 16) + 1000, 11);
        for (size_t i = 0; i < tileBytes.size(); i += 1 + (tileBytes[i] & 15))
            tileBytes[i] = 255;
        // Eight shade rows of 256 entries each, one entry per texel value. Spans address them as a
        // base plus a multiple of 256, columns as a pointer to one row.
        shades = pseudoRandomBytes(256 * 8, 12);
        // One byte for each pair of frame colour and shaded colour, 256 x 256 entries. Which of
        // the two forms the high byte of the index depends on the blend direction.
        blendTable = pseudoRandomBytes(65536, 13);
        base.bytes = pseudoRandomBytes(PITCH * ROWS, 14);
        // Other tests leave another pitch and another blend table in these globals, and the
        // previous fixture's table is freed with it. Both must be set again here, before a loop
        // runs.
        loopPitch = PITCH;
        loopBlendTable = blendTable.data();
    }

    uint32_t next() { return rng(); }
    // Both ends are included and lo must not exceed hi. Each call advances the shared generator,
    // so adding, removing or moving a draw changes the cases that follow it.
    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    const uint8_t* shadeRow() { return shades.data() + 256 * range(0, 7); }

    // Runs `loop` on one copy of the frame and `reference` on another; both must agree byte for byte
    // (the reference writes only the pixels the loop is meant to write).
    void expectSame(const std::function<void(Frame&)>& loop, const std::function<void(Frame&)>& reference,
                    int caseNumber) {
        // Both copies start from the same bytes, and the whole frame is compared. A pixel missed,
        // a wrong colour and a write outside the run therefore all show up as a difference.
        Frame a = base, b = base;
        // The loop runs before the reference. Callers rely on this order when the reference
        // closure checks results that the loop closure has stored, as the two-column test does
        // with its final positions.
        loop(a);
        reference(b);
        ASSERT_EQ(a.bytes, b.bytes) << "case " << caseNumber;
    }

    std::mt19937 rng{2026};
    std::vector<uint8_t> tileBytes, shades, blendTable;
    Frame base;
};

// ---- references ----

// Column `c` and row `r` of a 0.32 coordinate pair over a 2^xbits x 2^ybits tile: the fraction scaled to
// the tile's size.
uint32_t refSpanTexel(uint32_t u, uint32_t v, int xbits, int ybits) {
    // Widening to 64 bits keeps the bits the shift pushes above bit 31, which are the answer. With
    // xbits 3 and ybits 4, u = 0x80000000 gives column 4 and v = 0x40000000 gives row 4. Tiles are
    // stored column after column, so the texel is 4 * 16 + 4 = 68.
    uint64_t column = (uint64_t(u) << xbits) >> 32, row = (uint64_t(v) << ybits) >> 32;
    return uint32_t(column * (uint64_t(1) << ybits) + row);
}
// Row of a column of `height` texels at fraction pos.
uint32_t refColumnRow(uint32_t pos, uint64_t height) {
    // Since pos is below 2^32 the result stays below height, so no wrap or clamp is needed here.
    // For a power-of-two height it equals a plain right shift: height 8 and pos 0xA0000000 give
    // row 5, the same as pos >> 29.
    return uint32_t((uint64_t(pos) * height) >> 32);
}
// The lowest bit of each coordinate is dropped before the multiply, and this can change the texel.
// At width 3, u = 0xAAAAAAAB gives column 1, while the full 32-bit product would give 2. Keep the
// halving, or the reference no longer matches the loops at such boundaries.
uint32_t refNpotTexel(uint32_t u, uint32_t v, uint64_t w, uint64_t h) {
    return uint32_t((((uint64_t(u / 2) * w) >> 31) * h) + ((uint64_t(v / 2) * h) >> 31));
}
// The shaded colour, not the raw texel, is blended. For frame colour 0xEE and shaded colour 1 the
// entry is 0xEE01 forward and 0x01EE reversed.
uint8_t refBlend(const uint8_t* table, bool reverse, uint8_t frame, uint8_t shaded) {
    return reverse ? table[shaded * 256 + frame] : table[frame * 256 + shaded];
}
// A column shift for height 2^k, and the height a shift stands for.
int shiftOf(int k) {
    // Shifting a 32-bit position by this leaves its top k bits: k = 3 gives 29 and rows 0 to 7.
    // The tests use k from 0 to 8, so the result lies between 24 and 32 and can't be mistaken for
    // 0, the value that selects the height held in loopTexHeight.
    return 32 - k;
}

// ---- spans ----

TEST_F(LoopsTest, SpanEqualsReference) {
    for (int c = 0; c < CASES; c++) {
        // At most 8 + 8 bits, so a tile has no more than 65536 texels. With a start offset of up
        // to 1000, the last texel read is still inside tileBytes, which is 1000 bytes longer than
        // that.
        const int xbits = range(1, 8), ybits = range(1, 16 - xbits > 8 ? 8 : 16 - xbits);
        // The count is the index of the last pixel, not the number of pixels: 0 draws one pixel,
        // 55 draws 56 and -1 draws none.
        const int count = range(-1, PITCH - 2 * GUARD - 1);
        // The span starts at its rightmost pixel and runs left, so x needs room for count pixels
        // on its left. With count 55 the only start is x = 59, and the span ends at x = 4.
        const int x = range(GUARD + (count > 0 ? count : 0), PITCH - GUARD - 1),
                  y = range(GUARD, ROWS - GUARD - 1);
        const uint32_t u = next(), v = next();
        // With keep set, the loop goes on with the steps stored earlier by classicSetSpanSteps.
        // Otherwise it takes the low 32 bits of loopArgA and loopArgB. The two sources hold
        // unrelated random values, so using the wrong one shows in the pixels.
        const int keep = range(0, 1);
        const int32_t rememberedU = int32_t(next()), rememberedV = int32_t(next());
        const int64_t argA = int64_t(uint64_t(next()) << 32 | next()),
                      argB = int64_t(uint64_t(next()) << 32 | next());
        // A byte offset from the base given to classicSetSpanShade, so it is a multiple of 256 and
        // not a row number.
        const int shade = range(0, 7) * 256;
        const uint8_t* tex = tileBytes.data() + range(0, 1000);
        const uint32_t stepU = keep ? uint32_t(rememberedU) : uint32_t(argA),
                       stepV = keep ? uint32_t(rememberedV) : uint32_t(argB);
        expectSame(
            [&](Frame& f) {
                classicSetSpanTexture(xbits, ybits, tex);
                classicSetSpanShade(shades.data());
                classicSetSpanSteps(rememberedU, rememberedV);
                loopArgA = argA;
                loopArgB = argB;
                classicSpan(count, keep, shade, v, u, f.at(x, y));
                // Whichever source was used, the steps must be left in loopStepU and loopStepV,
                // because a following call with keep set reads them from there.
                EXPECT_EQ(uint32_t(loopStepU), stepU);
                EXPECT_EQ(uint32_t(loopStepV), stepV);
            },
            [&](Frame& f) {
                // The position is lowered by the step for each pixel, since the span is drawn
                // right to left. Unsigned arithmetic makes it wrap at 2^32, which is the same as
                // repeating the tile.
                uint32_t pu = u, pv = v;
                for (int i = 0; i <= count; i++, pu -= stepU, pv -= stepV)
                    *f.at(x - i, y) = shades[shade + tex[refSpanTexel(pu, pv, xbits, ybits)]];
            },
            c);
    }
}

TEST_F(LoopsTest, SlopeRunEqualsReference) {
    const uint8_t* rows[64];
    for (int c = 0; c < CASES; c++) {
        const int xbits = range(1, 8), ybits = range(1, 8);
        // Here the count is the number of pixels, unlike the flat span's, so 0 and -1 both draw
        // nothing. The run goes upward from y, which is why y needs count - 1 rows above it.
        const int count = range(-1, ROWS - 2 * GUARD);
        const int x = range(GUARD, PITCH - GUARD - 1),
                  y = range(GUARD + (count > 0 ? count - 1 : 0), ROWS - GUARD - 1);
        // depth >> 6 stays within the reciprocal table's -16384..16383 over the run.
        const int32_t depthStep = range(-2000, 2000);
        // The margin of 70 * 2000 = 140000 covers the drift over the run: at most 55 steps of at
        // most 2000 make 110000. Raising the frame's size or the step's range needs a wider
        // margin, or the table index leaves its bounds.
        const int32_t depth = range(-16384 * 64 + 70 * 2000, 16383 * 64 - 70 * 2000);
        // The depth step sits above three low bits that the loop must discard, rounding down. A
        // step of -3 with low bits 5 is passed as -19, and -19 >> 3 is -3 again.
        const int64_t argA = int64_t(depthStep) * 8 + range(0, 7);
        const uint32_t u = next(), v = next();
        const int32_t gradU = int32_t(next()), gradV = int32_t(next());
        for (auto& row : rows)
            row = shadeRow();
        const uint8_t* tex = tileBytes.data() + range(0, 1000);
        expectSame(
            [&](Frame& f) {
                classicSetSpanTexture(xbits, ybits, tex);
                loopSlopeDestStep = -PITCH;
                slopeGradU = gradU;
                slopeGradV = gradV;
                loopArgA = argA;
                // Only the low 32 bits carry the depth. The upper half is filled with a pattern so
                // that a loop using the whole 64-bit value gives a different picture.
                loopArgC = int64_t(0x7777777700000000) | uint32_t(depth);
                // The loop gets a pointer to the last shade row pointer and walks backward, one
                // entry per pixel. With 64 entries and at most 56 pixels, the lowest entry read is
                // rows[8].
                classicSlopeRun(f.at(x, y), rows + 63, count, u, v);
            },
            [&](Frame& f) {
                int32_t d = depth;
                for (int i = 0; i < count; i++, d += depthStep) {
                    // The reciprocal is looked up again for each pixel, since depth changes
                    // linearly but texture coordinates do not. Adding 16384 turns the signed depth
                    // into a table index from 0. The products are taken as unsigned so that they
                    // wrap instead of overflowing.
                    const int32_t r = signedReciprocalTable[(d >> 6) + 16384];
                    const uint32_t tu = u + uint32_t(gradU) * uint32_t(r),
                                   tv = v + uint32_t(gradV) * uint32_t(r);
                    *f.at(x, y - i) = rows[63 - i][tex[refSpanTexel(tu, tv, xbits, ybits)]];
                }
            },
            c);
    }
}

// Masked kinds skip texel 255 and copy the shaded colour; Trans kinds skip it too and blend. The
// Npot kinds take the tile's size from floorTexWidth and floorTexHeight instead of bit counts.
enum class SpanKind { Masked, Trans, MaskedNpot, TransNpot };

class MaskedSpanTest : public LoopsTest, public ::testing::WithParamInterface<SpanKind> {};

TEST_P(MaskedSpanTest, EqualsReference) {
    const SpanKind kind = GetParam();
    const bool npot = kind == SpanKind::MaskedNpot || kind == SpanKind::TransNpot;
    const bool trans = kind == SpanKind::Trans || kind == SpanKind::TransNpot;
    for (int c = 0; c < CASES; c++) {
        const int xbits = range(1, 8), ybits = range(1, 8);
        const int width = range(1, 200), height = range(1, 200);
        // Empty spans are drawn only for the Npot kinds. The power-of-two kinds are called with at
        // least one pixel.
        const int pixels = range(npot ? 0 : 1, PITCH - 2 * GUARD);
        // The upper 16 bits hold the number of pixels less one, and the random lower 16 must not
        // affect it: 10 pixels become 9 << 16 plus anything up to 0xFFFF. Zero pixels give a
        // negative value from -65536 to -1. The shift is done unsigned because pixels - 1 can be
        // negative.
        const int32_t count16 = int32_t(uint32_t(pixels - 1) << 16) | range(0, 65535);
        const int x = range(GUARD, PITCH - GUARD - (pixels > 0 ? pixels : 1)),
                  y = range(GUARD, ROWS - GUARD - 1);
        const uint32_t u = next(), v = next();
        const int64_t argA = int64_t(uint64_t(next()) << 32 | next()),
                      argB = int64_t(uint64_t(next()) << 32 | next());
        const uint8_t* shade = shadeRow();
        const uint8_t* tex = tileBytes.data() + range(0, 1000);
        const bool reverse = range(0, 1);
        // The orientation is drawn independently of loopBlendReverse. The power-of-two loop must
        // follow the flag and the Npot loop bit 0x200, so a loop that looks at the other source
        // fails in the cases where the two differ.
        const uint32_t orientation = next();
        const bool npotReverse = (orientation & 0x200) != 0;
        expectSame(
            [&](Frame& f) {
                classicSetMaskedSpan(xbits, ybits);
                floorTexWidth = width;
                floorTexHeight = height;
                drawOrientation = orientation;
                loopBlendReverse = reverse;
                loopArgA = argA;
                loopArgB = argB;
                // These loops have no parameter for the shade row and receive its address in
                // loopArgC. The check after the call expects it to end up in loopShade, with the
                // texture pointer in loopTexture.
                loopArgC = int64_t(reinterpret_cast<intptr_t>(shade));
                switch (kind) {
                case SpanKind::Masked:
                    classicMaskedSpan(tex, u, count16, v, f.at(x, y));
                    break;
                case SpanKind::Trans:
                    classicTransSpan(tex, u, count16, v, f.at(x, y));
                    break;
                case SpanKind::MaskedNpot:
                    classicMaskedSpanNpot(tex, u, count16, v, f.at(x, y));
                    break;
                case SpanKind::TransNpot:
                    classicTransSpanNpot(tex, u, count16, v, f.at(x, y));
                    break;
                }
                EXPECT_EQ(loopTexture, tex);
                EXPECT_EQ(loopShade, shade);
            },
            [&](Frame& f) {
                uint32_t pu = u, pv = v;
                for (int i = 0; i < pixels; i++, pu += uint32_t(argA), pv += uint32_t(argB)) {
                    const uint8_t texel =
                        tex[npot ? refNpotTexel(pu, pv, width, height) : refSpanTexel(pu, pv, xbits, ybits)];
                    // Skipping leaves the frame byte alone, but the position still moves on,
                    // because continue runs the loop's increment. Unlike the opaque span, this one
                    // goes left to right and adds its steps.
                    if (texel == 255) continue;
                    uint8_t* d = f.at(x + i, y);
                    *d = trans ? refBlend(blendTable.data(), npot ? npotReverse : reverse, *d, shade[texel])
                               : shade[texel];
                }
            },
            c);
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MaskedSpanTest,
                         ::testing::Values(SpanKind::Masked, SpanKind::Trans, SpanKind::MaskedNpot,
                                           SpanKind::TransNpot));

// ---- columns ----

enum class ColumnKind { Opaque, Masked, Trans };

class ColumnTest : public LoopsTest, public ::testing::WithParamInterface<ColumnKind> {};

TEST_P(ColumnTest, EqualsReference) {
    const ColumnKind kind = GetParam();
    for (int c = 0; c < CASES; c++) {
        // A power-of-two column (shift path, 1 to 256 texels) or any height (multiply path).
        const bool pow2 = range(0, 1);
        const int k = range(0, 8);
        const uint64_t height = pow2 ? uint64_t(1) << k : uint64_t(range(1, 300));
        const int shift = pow2 ? shiftOf(k) : 0;
        const int count = range(-1, ROWS - 2 * GUARD - 1);
        const int x = range(GUARD, PITCH - GUARD - 1),
                  y = range(GUARD, ROWS - GUARD - 1 - (count > 0 ? count : 0));
        // One case in four takes a full 32-bit step, which carries past 2^32 often and so
        // exercises wrap and clamp. The others are below 2^28 and move through the column more
        // slowly.
        const uint32_t step = range(0, 3) == 0 ? next() : next() >> range(4, 12);
        const uint32_t pos = next();
        const bool clamp = range(0, 1), reverse = range(0, 1);
        const uint8_t* shade = shadeRow();
        const uint8_t* column = tileBytes.data() + range(0, 1000);
        uint32_t returned = 0, expected = pos;
        expectSame(
            [&](Frame& f) {
                // The one setter serves all three kinds. Shift 0 tells the loop to multiply by
                // loopTexHeight instead of shifting. The clamp flag is passed to opaque and
                // translucent columns too, and they must wrap regardless of it.
                classicSetMaskedColumn(shift, clamp);
                loopTexHeight = uint32_t(height);
                loopBlendReverse = reverse;
                switch (kind) {
                case ColumnKind::Opaque:
                    returned = classicColumn(step, shade, count, pos, column, f.at(x, y));
                    break;
                case ColumnKind::Masked:
                    returned = classicMaskedColumn(step, shade, count, pos, column, f.at(x, y));
                    break;
                case ColumnKind::Trans:
                    returned = classicTransColumn(step, shade, count, pos, column, f.at(x, y));
                    break;
                }
            },
            [&](Frame& f) {
                uint32_t p = pos;
                for (int i = 0; i <= count; i++) {
                    const uint8_t texel = column[refColumnRow(p, height)];
                    uint8_t* d = f.at(x, y + i);
                    if (kind == ColumnKind::Opaque)
                        *d = shade[texel];
                    else if (texel != 255)
                        *d = kind == ColumnKind::Masked
                                 ? shade[texel]
                                 : refBlend(blendTable.data(), reverse, *d, shade[texel]);
                    // The sum is kept in 64 bits so that its upper half shows the carry. Once
                    // clamped to 0xFFFFFFFF the position stays there: another nonzero step carries
                    // again and a zero step changes nothing, so the remaining pixels show the last
                    // row.
                    const uint64_t sum = uint64_t(p) + step;
                    p = uint32_t(sum);
                    if (kind == ColumnKind::Masked && sum >> 32 && clamp) p = 0xFFFFFFFFu;
                }
                expected = p;
            },
            c);
        // The returned value is the position after the last pixel, clamp included. With count -1
        // nothing is drawn and the start position must come back unchanged.
        ASSERT_EQ(returned, expected) << "case " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ColumnTest,
                         ::testing::Values(ColumnKind::Opaque, ColumnKind::Masked, ColumnKind::Trans));

// The parameter is true for the masked loop. Four neighbouring columns share the shift, height and
// clamp setting, but each has its own shade row, texture, step and position in the col arrays.
class Columns4Test : public LoopsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Columns4Test, EqualsReference) {
    const bool masked = GetParam();
    for (int c = 0; c < CASES; c++) {
        const bool pow2 = range(0, 1);
        const int k = range(0, 8);
        const uint64_t height = pow2 ? uint64_t(1) << k : uint64_t(range(1, 300));
        // This is a row count of at least 1, not a last index as in the single-column loops, so
        // the same number draws one row fewer here.
        const int rows = range(1, ROWS - 2 * GUARD);
        const int x = range(GUARD, PITCH - GUARD - 4), y = range(GUARD, ROWS - GUARD - rows);
        const bool clamp = range(0, 1);
        const uint8_t* shade[4];
        const uint8_t* tex[4];
        int32_t step[4];
        uint32_t pos[4], finalPos[4];
        for (int j = 0; j < 4; j++) {
            shade[j] = shadeRow();
            tex[j] = tileBytes.data() + range(0, 1000);
            step[j] = int32_t(range(0, 3) == 0 ? next() : next() >> range(4, 12));
            pos[j] = next();
        }
        expectSame(
            [&](Frame& f) {
                classicSetMaskedColumn(pow2 ? shiftOf(k) : 0, clamp);
                loopTexHeight = uint32_t(height);
                for (int j = 0; j < 4; j++) {
                    colShade[j] = shade[j];
                    colTexture[j] = tex[j];
                    colStep[j] = step[j];
                    colPos[j] = pos[j];
                }
                if (masked)
                    classicMaskedColumns4(rows, f.at(x, y));
                else
                    classicColumns4(rows, f.at(x, y));
            },
            [&](Frame& f) {
                // The reference finishes one column before starting the next. That gives the same
                // picture whatever order the loop uses, since the columns don't overlap.
                for (int j = 0; j < 4; j++) {
                    uint32_t p = pos[j];
                    for (int i = 0; i < rows; i++) {
                        const uint8_t texel = tex[j][refColumnRow(p, height)];
                        if (!masked || texel != 255) *f.at(x + j, y + i) = shade[j][texel];
                        // The step is stored signed, so it goes through uint32_t first.
                        // Sign-extending it to 64 bits would spoil the carry test for steps of
                        // 0x80000000 and above.
                        const uint64_t sum = uint64_t(p) + uint32_t(step[j]);
                        p = masked && clamp && sum >> 32 ? 0xFFFFFFFFu : uint32_t(sum);
                    }
                    finalPos[j] = p;
                }
            },
            c);
        // The loop must write each column's next position back to colPos, where a following call
        // would pick it up.
        for (int j = 0; j < 4; j++)
            ASSERT_EQ(colPos[j], finalPos[j]) << "case " << c << " column " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(OpaqueAndMasked, Columns4Test, ::testing::Bool());

TEST_F(LoopsTest, TransColumns2EqualsReference) {
    for (int c = 0; c < CASES; c++) {
        const bool pow2 = range(0, 1);
        const int k = range(0, 8);
        const uint64_t height = pow2 ? uint64_t(1) << k : uint64_t(range(1, 300));
        const int rows = range(1, ROWS - 2 * GUARD);
        const int x = range(GUARD, PITCH - GUARD - 2), y = range(GUARD, ROWS - GUARD - rows);
        const uint8_t *leftShade = shadeRow(), *rightShade = shadeRow();
        const uint8_t *left = tileBytes.data() + range(0, 1000), *right = tileBytes.data() + range(0, 1000);
        const uint32_t leftStep = next() >> range(0, 12), rightStep = next() >> range(0, 12);
        const uint32_t leftPos = next(), rightPos = next();
        const bool reverse = range(0, 1);
        // Any end address within the row below the last one gives the same row count.
        const int endOffset = rows * PITCH - range(0, PITCH - 1);
        uint64_t finalLeft = 0, finalRight = 0;
        expectSame(
            [&](Frame& f) {
                classicSetTransColumns2(pow2 ? shiftOf(k) : 0, leftShade, rightShade);
                loopTexHeight = uint32_t(height);
                loopBlendReverse = reverse;
                // On entry loopArgA holds the right column's step in its low half, under a filler
                // pattern, and loopArgB the end address. On return the same globals hold the final
                // left and right positions, so both must be filled again before another call.
                loopArgA = int64_t(0x5555555500000000) | rightStep;
                loopArgB = int64_t(reinterpret_cast<intptr_t>(f.at(x, y) + endOffset));
                classicTransColumns2(rightPos, leftStep, left, right, leftPos, f.at(x, y));
                finalLeft = uint64_t(loopArgA);
                finalRight = uint64_t(loopArgB);
            },
            [&](Frame& f) {
                uint32_t lp = leftPos, rp = rightPos;
                for (int i = 0; i < rows; i++, lp += leftStep, rp += rightStep) {
                    uint8_t texel = left[refColumnRow(lp, height)];
                    uint8_t* d = f.at(x, y + i);
                    if (texel != 255) d[0] = refBlend(blendTable.data(), reverse, d[0], leftShade[texel]);
                    texel = right[refColumnRow(rp, height)];
                    if (texel != 255) d[1] = refBlend(blendTable.data(), reverse, d[1], rightShade[texel]);
                }
                // Compared as 64-bit values, so the upper halves must have been cleared as well.
                // The positions wrap at 2^32 and are not clamped.
                ASSERT_EQ(finalLeft, uint64_t(lp)) << "case " << c;
                ASSERT_EQ(finalRight, uint64_t(rp)) << "case " << c;
            },
            c);
    }
}

// ---- stretched runs and voxel slabs ----

enum class StretchKind { Opaque, Masked, Trans };

class StretchTest : public LoopsTest, public ::testing::WithParamInterface<StretchKind> {};

TEST_P(StretchTest, EqualsReference) {
    const StretchKind kind = GetParam();
    for (int c = 0; c < CASES; c++) {
        const int width = range(1, 100), height = range(1, 100);
        const int count = range(-1, ROWS - 2 * GUARD + 1);
        // The stretched runs draw one pixel fewer than their count: count 2 draws one pixel, and
        // counts 1, 0 and -1 draw none.
        const int n = count - 1 > 0 ? count - 1 : 0;
        const int x = range(GUARD, PITCH - GUARD - 1), y = range(GUARD, ROWS - GUARD - (n > 0 ? n : 1));
        // Start and last position inside the tile; the steps go evenly from one to the other.
        const int32_t u0 = range(0, (width << 16) - 1), u1 = range(0, (width << 16) - 1);
        const int32_t v0 = range(0, (height << 16) - 1), v1 = range(0, (height << 16) - 1);
        // Positions are 16.16 fixed point. Division truncates toward zero, so the n - 1 steps can
        // fall short of the end position but not pass it: a distance of -10 over 3 steps gives -3
        // and stops at -9. With fewer than two pixels the step affects no pixel, so it can be any
        // value.
        const int32_t stepU = n > 1 ? (u1 - u0) / (n - 1) : int32_t(next()),
                      stepV = n > 1 ? (v1 - v0) / (n - 1) : int32_t(next());
        const uint8_t* shade = shadeRow();
        const uint8_t* tex = tileBytes.data() + range(0, 1000);
        const bool reverse = range(0, 1);
        expectSame(
            [&](Frame& f) {
                classicSetStretchRun(shade, stepU, stepV, height);
                loopBlendReverse = reverse;
                switch (kind) {
                case StretchKind::Opaque:
                    classicStretchRun(u0, v0, count, tex, f.at(x, y));
                    break;
                case StretchKind::Masked:
                    classicMaskedStretchRun(u0, v0, count, tex, f.at(x, y));
                    break;
                case StretchKind::Trans:
                    classicTransStretchRun(u0, v0, count, tex, f.at(x, y));
                    break;
                }
                EXPECT_EQ(loopTexture, tex);
            },
            [&](Frame& f) {
                for (int i = 0; i < n; i++) {
                    const int32_t u = u0 + i * stepU, v = v0 + i * stepV;
                    // Positions are not negative at any drawn pixel, so dividing by 65536 gives
                    // the whole part. Unlike the wrapping fractions of the other loops, they are
                    // not reduced to the tile's size and must start and stay inside it.
                    const uint8_t texel = tex[(u / 65536) * height + v / 65536];
                    uint8_t* d = f.at(x, y + i);
                    if (kind == StretchKind::Opaque)
                        *d = shade[texel];
                    else if (texel != 255)
                        *d = kind == StretchKind::Masked
                                 ? shade[texel]
                                 : refBlend(blendTable.data(), reverse, *d, shade[texel]);
                }
            },
            c);
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, StretchTest,
                         ::testing::Values(StretchKind::Opaque, StretchKind::Masked, StretchKind::Trans));

TEST_F(LoopsTest, VoxelSlabEqualsReference) {
    for (int c = 0; c < CASES; c++) {
        // Widths of zero and below are included and must draw nothing, while the row count is at
        // least 1.
        const int width = range(-2, 12), rows = range(1, ROWS - 2 * GUARD);
        const int x = range(GUARD, PITCH - GUARD - (width > 0 ? width : 1)),
                  y = range(GUARD, ROWS - GUARD - rows);
        const int colours = range(1, 200);
        const int32_t v0 = range(0, (colours << 16) - 1), v1 = range(0, (colours << 16) - 1);
        const int32_t vStep = rows > 1 ? (v1 - v0) / (rows - 1) : int32_t(next());
        const uint8_t* shade = shadeRow();
        const uint8_t* colour = tileBytes.data() + range(0, 1000);
        expectSame(
            [&](Frame& f) {
                classicSetVoxelSlab(PITCH, shade);
                classicVoxelSlab(width, v0, rows, vStep, colour, f.at(x, y));
            },
            [&](Frame& f) {
                // Colour varies only down the slab: one texel is looked up for each row and
                // repeated across the width. Texel 255 gets no special treatment here.
                for (int i = 0; i < rows; i++)
                    for (int j = 0; j < width; j++)
                        *f.at(x + j, y + i) = shade[colour[(v0 + i * vStep) / 65536]];
            },
            c);
    }
}

// ---- edge cases ----

// Bytes of a fresh frame of 0xEE bytes that a loop changed; every texel is 7 and shade row 7 maps it to 1.
class LoopEdgeTest : public LoopsTest {
protected:
    // The order matters at the end: the stretch setter leaves 16 in loopTexY, and the span setter
    // then replaces it with 4 bits. A case that runs a stretched loop or a column at other
    // positions must first call its own setter.
    void SetUp() override {
        LoopsTest::SetUp();
        std::memset(tile, 7, sizeof tile);
        std::memset(row, 0, sizeof row);
        row[7] = 1;
        std::memset(frame, 0xEE, sizeof frame);
        loopArgC = int64_t(reinterpret_cast<intptr_t>(row));
        loopArgA = loopArgB = 1 << 20;
        // loopTexY is shared: the stretched runs' tile height, the spans' y bits. The cases that need the
        // height set it themselves.
        classicSetStretchRun(row, 0, 0, 16);
        classicSetSpanTexture(4, 4, tile);
        classicSetSpanShade(row);
        floorTexWidth = floorTexHeight = 16;
    }
    // Counting works because the drawn colour, 1, differs from the fill byte 0xEE. A loop that
    // wrote 0xEE would go unnoticed.
    int changed() const {
        int n = 0;
        for (uint8_t b : frame)
            n += b != 0xEE;
        return n;
    }
    uint8_t tile[256];
    uint8_t row[256];
    uint8_t frame[PITCH * ROWS];
};

struct WrittenCase {
    const char* name;
    std::function<void(uint8_t* middle)> run;
    int written;
};

TEST_F(LoopEdgeTest, PixelsWritten) {
    // The tile height is set again for each run, because the span setup before each case has put 4
    // into the same global.
    auto stretch = [&](int count, uint8_t* d) {
        classicSetStretchRun(row, 0, 0, 16);
        classicStretchRun(0, 0, count, tile, d);
    };
    const WrittenCase cases[] = {
        {"span count 0", [](uint8_t* d) { classicSpan(0, 0, 0, 0, 0, d); }, 1},
        {"span count -1", [](uint8_t* d) { classicSpan(-1, 0, 0, 0, 0, d); }, 0},
        {"span count 5", [](uint8_t* d) { classicSpan(5, 0, 0, 0, 0, d); }, 6},
        {"stretch count 2", [&](uint8_t* d) { stretch(2, d); }, 1},
        {"stretch count 1", [&](uint8_t* d) { stretch(1, d); }, 0},
        {"stretch count 0", [&](uint8_t* d) { stretch(0, d); }, 0},
        {"masked span count16 0", [&](uint8_t* d) { classicMaskedSpan(tile, 0, 0, 0, d); }, 1},
        {"npot span count16 0", [&](uint8_t* d) { classicMaskedSpanNpot(tile, 0, 0, 0, d); }, 1},
        {"masked span 9 << 16", [&](uint8_t* d) { classicMaskedSpan(tile, 0, 9 << 16, 0, d); }, 10},
        {"npot span 9 << 16", [&](uint8_t* d) { classicMaskedSpanNpot(tile, 0, 9 << 16, 0, d); }, 10},
        {"npot span 9 << 16 | 0xFFFF",
         [&](uint8_t* d) { classicMaskedSpanNpot(tile, 0, 9 << 16 | 0xFFFF, 0, d); }, 10},
        {"npot span negative", [&](uint8_t* d) { classicMaskedSpanNpot(tile, 0, -65536, 0, d); }, 0},
        {"column count 0", [&](uint8_t* d) { classicColumn(0, row, 0, 0, tile, d); }, 1},
        {"column count 3", [&](uint8_t* d) { classicColumn(0, row, 3, 0, tile, d); }, 4},
        {"voxel slab 2 x 3", [&](uint8_t* d) { classicVoxelSlab(3, 0, 2, 0, tile, d); }, 6},
        {"voxel slab width 0", [&](uint8_t* d) { classicVoxelSlab(0, 0, 5, 0, tile, d); }, 0},
    };
    for (const WrittenCase& c : cases) {
        std::memset(frame, 0xEE, sizeof frame);
        // Puts the y bits back after a stretched case has left its height of 16 there. The column
        // cases then run with a shift of 4, which does no harm to their row, as position and step
        // are both 0.
        classicSetSpanTexture(4, 4, tile);
        c.run(frame + 32 * PITCH + 32);
        EXPECT_EQ(changed(), c.written) << c.name;
    }
}

TEST_F(LoopEdgeTest, NpotSpanOver48Columns) {
    // Tile 48 x 1: texel c holds c.
    uint8_t wide[48];
    for (int i = 0; i < 48; i++)
        wide[i] = uint8_t(i);
    uint8_t identity[256];
    for (int i = 0; i < 256; i++)
        identity[i] = uint8_t(i);
    loopArgC = int64_t(reinterpret_cast<intptr_t>(identity));
    floorTexWidth = 48;
    floorTexHeight = 1;
    const struct {
        uint32_t u;
        uint8_t column;
    } cases[] = {{0, 0}, {0x80000000u, 24}, {0xFFFFFFFFu, 47}, {0x7FFFFFFFu, 23}};
    // The shade row maps each value to itself, so the pixel shows the column number. For
    // 0x7FFFFFFF the halved value 0x3FFFFFFF times 48 falls just short of 24 * 2^31 and gives 23.
    // For 0xFFFFFFFF the same rounding gives 47, so the read stays inside the tile.
    for (const auto& c : cases) {
        frame[0] = 0xEE;
        classicMaskedSpanNpot(wide, c.u, 0, 0, frame);
        EXPECT_EQ(frame[0], c.column) << std::hex << c.u;
    }
}

TEST_F(LoopEdgeTest, MaskedColumnClamp) {
    // Column of 8 rows holding 10..17; shift 29 (8 rows); the position passes 2^32 at the third pixel.
    uint8_t column[8];
    for (int i = 0; i < 8; i++)
        column[i] = uint8_t(10 + i);
    uint8_t identity[256];
    for (int i = 0; i < 256; i++)
        identity[i] = uint8_t(i);
    const uint32_t step = 0x60000000u, start = 0xA0000000u; // rows 5, 0 (after carry), ...
    const struct {
        int clamp;
        uint8_t expected[5];
    } cases[] = {
        {1, {15, 17, 17, 17, 17}}, // clamped: the last row from the carry on
        {0, {15, 10, 13, 16, 11}}, // unclamped: the position wraps and the column repeats
    };
    // The first pixel is row 5, and adding the step gives exactly 2^32. Clamped, the position
    // becomes 0xFFFFFFFF, row 7, for the rest. Wrapped, it runs 0, 0x60000000, 0xC0000000 and
    // 0x20000000, which are rows 0, 3, 6 and 1.
    for (const auto& c : cases) {
        std::memset(frame, 0xEE, sizeof frame);
        classicSetMaskedColumn(29, c.clamp);
        classicMaskedColumn(step, identity, 4, start, column, frame);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(frame[i * PITCH], c.expected[i]) << "clamp " << c.clamp << " row " << i;
    }
}

TEST_F(LoopEdgeTest, Texel255) {
    std::memset(tile, 255, sizeof tile);
    // Opaque loops treat 255 as an ordinary texel and shade it, so this entry has to differ from
    // the fill byte.
    row[255] = 42;
    uint8_t* d = frame + 32 * PITCH + 32;
    classicColumn(0, row, 0, 0, tile, d);
    EXPECT_EQ(*d, 42) << "opaque column";
    *d = 0xEE;
    classicSpan(0, 0, 0, 0, 0, d);
    EXPECT_EQ(*d, 42) << "opaque span";
    *d = 0xEE;
    // Each of these loops must leave the frame alone for texel 255, with or without blending.
    auto column = [] { classicSetMaskedColumn(28, 0); };
    auto span = [] { classicSetMaskedSpan(4, 4); };
    auto stretch = [&] { classicSetStretchRun(row, 0, 0, 16); };
    const std::function<void()> skipping[] = {
        [&] { column(), classicMaskedColumn(0, row, 3, 0, tile, d); },
        [&] { column(), classicTransColumn(0, row, 3, 0, tile, d); },
        [&] { span(), classicMaskedSpan(tile, 0, 3 << 16, 0, d); },
        [&] { span(), classicTransSpan(tile, 0, 3 << 16, 0, d); },
        [&] { classicMaskedSpanNpot(tile, 0, 3 << 16, 0, d); },
        [&] { classicTransSpanNpot(tile, 0, 3 << 16, 0, d); },
        [&] { stretch(), classicMaskedStretchRun(0, 0, 4, tile, d); },
        [&] { stretch(), classicTransStretchRun(0, 0, 4, tile, d); },
        [&] {
            column();
            // The end address three rows down makes the loop visit three rows, so the skip is
            // tested on more than the first.
            loopArgB = int64_t(reinterpret_cast<intptr_t>(d + 3 * PITCH));
            classicTransColumns2(0, 0, tile, tile, 0, d);
        },
        [&] {
            column();
            for (int k = 0; k < 4; k++) {
                colTexture[k] = tile;
                colShade[k] = row;
            }
            classicMaskedColumns4(3, d);
        },
    };
    for (size_t i = 0; i < std::size(skipping); i++) {
        // The loops share the argument globals, so the shade row's address is set again before
        // each one. The frame is not refilled between them, so the count must stay 0 over the
        // whole list.
        loopArgC = int64_t(reinterpret_cast<intptr_t>(row));
        skipping[i]();
        EXPECT_EQ(changed(), 0) << "loop " << i;
    }
}

TEST_F(LoopEdgeTest, BlendOperandOrder) {
    // Shaded colour 1 over frame colour 0xEE: the table is read at 0xEE01 forward, 0x01EE reversed.
    std::vector<uint8_t> table(65536, 0);
    // All other entries are 0, so a lookup with any other index is told apart from both expected
    // results.
    table[0xEE01] = 0x11;
    table[0x01EE] = 0x22;
    loopBlendTable = table.data();
    classicSetTransColumn(28, 0);
    for (int reverse = 0; reverse < 2; reverse++) {
        frame[0] = 0xEE;
        loopBlendReverse = uint8_t(reverse);
        classicTransColumn(0, row, 0, 0, tile, frame);
        EXPECT_EQ(frame[0], reverse ? 0x22 : 0x11);
        // The non-power-of-two translucent span takes its order from the orientation bit 0x200 instead.
        frame[0] = 0xEE;
        // The flag is set opposite to the orientation on purpose: if the loop followed the flag,
        // it would read the other entry and the check would fail.
        loopBlendReverse = uint8_t(1 - reverse);
        drawOrientation = reverse ? 0x200 : 0;
        classicTransSpanNpot(tile, 0, 0, 0, frame);
        EXPECT_EQ(frame[0], reverse ? 0x22 : 0x11);
    }
}

TEST_F(LoopEdgeTest, TransColumns2EndAtOrAboveDestDrawsOneRow) {
    uint8_t* d = frame + 32 * PITCH + 32;
    classicSetTransColumns2(28, row, row);
    // An end at, before or one byte after the destination must still draw one row of two pixels.
    // An empty run can't be asked for this way, so a caller has to leave the call out.
    for (intptr_t offset : {intptr_t(0), intptr_t(-1), intptr_t(-5 * PITCH), intptr_t(1)}) {
        std::memset(frame, 0xEE, sizeof frame);
        // Set again for each offset, since the loop overwrites loopArgB with the right column's
        // final position.
        loopArgB = int64_t(reinterpret_cast<intptr_t>(d) + offset);
        classicTransColumns2(0, 0, tile, tile, 0, d);
        EXPECT_EQ(changed(), 2) << offset;
    }
}

TEST_F(LoopEdgeTest, ColumnOfHeight48AtHalfReadsRow24) {
    uint8_t column[48];
    for (int i = 0; i < 48; i++)
        column[i] = uint8_t(i);
    uint8_t identity[256];
    for (int i = 0; i < 256; i++)
        identity[i] = uint8_t(i);
    // Shift 0 selects the multiply by loopTexHeight: 0x80000000 * 48 >> 32 is 24. A power-of-two
    // shift could not address 48 rows.
    classicSetColumnShift(0);
    loopTexHeight = 48;
    classicColumn(0, identity, 0, 0x80000000u, column, frame);
    EXPECT_EQ(frame[0], 24);
}

// Frames that end exactly at their last pixel: under AddressSanitizer a write one byte past the frame
// fails the test. Each loop draws up to the frame's last byte.
TEST_F(LoopEdgeTest, LoopsStopAtTheFramesLastPixel) {
    // A width of 17 differs from the other tests' pitch, so a loop that ignored loopPitch would
    // land on the wrong bytes. The allocation is exactly 221 bytes, with no guard rows after it.
    constexpr int W = 17, H = 13;
    auto exact = std::make_unique<uint8_t[]>(W * H);
    uint8_t* const last = exact.get() + W * H - 1;
    uint8_t* const lastRow = exact.get() + W * (H - 1);
    classicSetPitch(W);
    classicSetMaskedColumn(28, 1);
    loopBlendTable = blendTable.data();
    for (int k = 0; k < 4; k++) {
        colTexture[k] = tile;
        colShade[k] = row;
        colStep[k] = 1 << 24;
    }
    auto column = [] { classicSetMaskedColumn(28, 1); };
    auto span = [&] { classicSetSpanTexture(4, 4, tile); };
    auto stretch = [&] { classicSetStretchRun(row, 0, 0, 16); };
    // Each start and count is chosen to make the last pixel the frame's last byte, following the
    // loop's own counting: H - 1 for single columns, H for four columns, slabs and slopes, H + 1
    // for stretched runs. Mixing these up would draw a row too few or write past the end.
    const std::function<void()> loops[] = {
        [&] { span(), classicSpan(W - 1, 0, 0, 0, 0, last); },
        [&] { column(), classicColumn(1 << 24, row, H - 1, 0, tile, last - (H - 1) * W); },
        [&] { column(), classicMaskedColumn(1 << 24, row, H - 1, 0, tile, last - (H - 1) * W); },
        [&] { column(), classicTransColumn(1 << 24, row, H - 1, 0, tile, last - (H - 1) * W); },
        [&] { column(), classicColumns4(H, last - 3 - (H - 1) * W); },
        [&] { column(), classicMaskedColumns4(H, last - 3 - (H - 1) * W); },
        [&] {
            classicSetTransColumns2(28, row, row);
            loopArgB = int64_t(reinterpret_cast<intptr_t>(last - 1 + W)); // below the last left pixel
            classicTransColumns2(0, 1 << 24, tile, tile, 0, last - 1 - (H - 1) * W);
        },
        [&] { span(), classicMaskedSpan(tile, 0, (W - 1) << 16, 0, lastRow); },
        [&] { span(), classicTransSpan(tile, 0, (W - 1) << 16, 0, lastRow); },
        [&] { classicMaskedSpanNpot(tile, 0, (W - 1) << 16 | 0xFFFF, 0, lastRow); },
        [&] { classicTransSpanNpot(tile, 0, (W - 1) << 16 | 0xFFFF, 0, lastRow); },
        [&] { stretch(), classicStretchRun(0, 0, H + 1, tile, last - (H - 1) * W); },
        [&] { stretch(), classicMaskedStretchRun(0, 0, H + 1, tile, last - (H - 1) * W); },
        [&] { stretch(), classicTransStretchRun(0, 0, H + 1, tile, last - (H - 1) * W); },
        [&] { classicVoxelSlab(5, 0, H, 0, tile, last - 4 - (H - 1) * W); },
        [&] {
            // One shade pointer for each row. The slope loop starts at the last pointer and at the
            // frame's last pixel, then steps backward through both.
            const uint8_t* rows[H];
            for (auto& r : rows)
                r = row;
            span();
            loopSlopeDestStep = -W;
            classicSlopeRun(last, rows + H - 1, H, 0, 0);
        },
    };
    for (size_t i = 0; i < std::size(loops); i++) {
        // Frame and argument globals are restored before each loop, because the two-column loop
        // leaves positions in loopArgA and loopArgB and the spans take their steps from them.
        std::memset(exact.get(), 0xEE, W * H);
        loopArgA = loopArgB = 1 << 20;
        loopArgC = int64_t(reinterpret_cast<intptr_t>(row));
        loops[i]();
        EXPECT_NE(*last, 0xEE) << "loop " << i << " did not reach the last pixel";
    }
}

TEST_F(LoopsTest, SettersStoreTheirArguments) {
    const uint8_t* a = shades.data();
    const uint8_t* b = shades.data() + 256;
    // A negative pitch is stored as it is, sign included.
    classicSetPitch(-320);
    EXPECT_EQ(loopPitch, -320);
    classicSetBlendTable(a);
    EXPECT_EQ(loopBlendTable, a);
    classicSetBlendReverse();
    EXPECT_EQ(loopBlendReverse, 1);
    classicSetBlendForward();
    EXPECT_EQ(loopBlendReverse, 0);
    classicSetSpanTexture(5, 6, b);
    EXPECT_EQ(loopTexXBits, 5);
    EXPECT_EQ(loopTexY, 6);
    EXPECT_EQ(loopTexture, b);
    classicSetSpanShade(b);
    EXPECT_EQ(loopSpanShadeBase, b);
    classicSetSpanSteps(-3, 4);
    EXPECT_EQ(loopStepU, -3);
    EXPECT_EQ(loopStepV, 4);
    classicSetColumnShift(25);
    EXPECT_EQ(loopTexY, 25);
    // The clamp argument acts as a flag: any nonzero value, here 7, becomes a mask of all ones,
    // and 0 becomes an empty mask.
    classicSetMaskedColumn(24, 7);
    EXPECT_EQ(loopTexY, 24);
    EXPECT_EQ(loopClampMask, 0xFFFFFFFFu);
    classicSetTransColumn(23, 0);
    EXPECT_EQ(loopTexY, 23);
    EXPECT_EQ(loopClampMask, 0u);
    // The same global takes a column shift, a span's y bits and a stretched run's height in turn.
    // A setter for one kind of loop therefore undoes the setup of another, and each loop needs its
    // own setter called after the others.
    classicSetTransColumns2(22, a, b);
    EXPECT_EQ(loopTexY, 22);
    EXPECT_EQ(loopShade, a);
    EXPECT_EQ(loopShade2, b);
    classicSetMaskedSpan(7, 8);
    EXPECT_EQ(loopTexXBits, 7);
    EXPECT_EQ(loopTexY, 8);
    classicSetTransSpan(9, 10);
    EXPECT_EQ(loopTexXBits, 9);
    EXPECT_EQ(loopTexY, 10);
    classicSetStretchRun(b, 11, 12, 13);
    EXPECT_EQ(loopShade, b);
    EXPECT_EQ(loopStepU, 11);
    EXPECT_EQ(loopStepV, 12);
    EXPECT_EQ(loopTexY, 13);
    // The slab setter replaces the frame pitch as well as the shade row, so loops drawn afterwards
    // use this pitch until it is set again.
    classicSetVoxelSlab(640, a);
    EXPECT_EQ(loopPitch, 640);
    EXPECT_EQ(loopShade, a);
}

} // namespace
