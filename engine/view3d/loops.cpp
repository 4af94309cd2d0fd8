// The pixel loops. Each keeps the fixed state in locals for the run and walks its destination with
// plain pointer steps; the opaque span and column loops draw four pixels per pass.
#include "engine/view3d/loops.h"

#include "engine/core/tables.h"
#include "engine/core/testreset.h"

#include <cstring>

// The one instance behind the short names used below. They are references to its members, so
// assigning the whole struct changes what each of them reads.
ClassicLoopState classicLoops;

namespace {
void loops_reset() {
    // Leaves all pointers null and all numbers 0, so the setters have to run again before a loop
    // can draw.
    classicLoops = {};
}
const TestResetHook resetHook(loops_reset);

// The span texel of (u, v) for x and y index bits held as shifts (32 - bits) and the y bits.
inline uint32_t spanTexel(uint32_t u, uint32_t v, int xshift, int ybits, int yshift) {
    // A 64 by 32 tile has 6 and 5 index bits, so the shifts are 26 and 27: u 0x80000000 gives
    // column 32, v 0x40000000 gives row 8, and the index is 32 * 32 + 8 = 1032. Fractions that
    // overflow 32 bits start the tile again. Both bit counts must be at least 1, since a 32-bit
    // value can't be shifted by 32.
    return ((u >> xshift) << ybits) | (v >> yshift);
}

// The row of a column at pos: a shift, or the multiply form when the shift is 0. A shift of 32 (a
// column one texel high) selects row 0, so the shift is taken in 64 bits.
inline uint32_t columnRow(uint32_t pos, int shift, uint32_t height) {
    // The shift is 32 minus the row bits: 26 for 64 rows, where pos 0x80000000 gives row 32. In
    // the multiply form a height of 100 and pos 0x40000000 give row 25.
    if (shift != 0) return uint32_t(uint64_t(pos) >> shift);
    return uint32_t((uint64_t(pos) * height) >> 32);
}

inline uint8_t blend(const uint8_t* table, int reverse, uint8_t frame, uint8_t shaded) {
    // The operand placed in the high byte picks the table's 256-byte row. Frame 2 and shaded 5
    // read entry 517 forward and 1282 reversed.
    return reverse ? table[(unsigned(shaded) << 8) | frame] : table[(unsigned(frame) << 8) | shaded];
}

// The non-power-of-two texel: column and row scaled from the 0.32 fractions, products of non-negative
// values in 64 bits.
inline uint32_t npotTexel(uint32_t u, uint32_t v, uint64_t width, uint64_t height) {
    // The result stays below the width even at the end of the range: for width 100, u 0x80000000
    // gives column 50 and 0xFFFFFFFF gives 99.
    uint64_t column = (uint64_t(u >> 1) * width) >> 31;
    uint64_t row = (uint64_t(v >> 1) * height) >> 31;
    return uint32_t(column * height + row);
}
} // namespace

// ---- setters ----

void classicSetPitch(int32_t pitch) {
    loopPitch = pitch;
}
void classicSetBlendTable(const uint8_t* table) {
    loopBlendTable = table;
}
void classicSetBlendForward() {
    loopBlendReverse = 0;
}
void classicSetBlendReverse() {
    loopBlendReverse = 1;
}
void classicSetSpanTexture(int32_t xbits, int32_t ybits, const uint8_t* pixels) {
    loopTexXBits = xbits;
    loopTexY = ybits;
    loopTexture = pixels;
}
void classicSetSpanShade(const uint8_t* shadeTable) {
    loopSpanShadeBase = shadeTable;
}
void classicSetSpanSteps(int32_t stepU, int32_t stepV) {
    loopStepU = stepU;
    loopStepV = stepV;
}
void classicSetColumnShift(int32_t shift) {
    // loopTexY is shared: the span loops read it as y index bits, the column loops as a shift and
    // the stretched runs as a height. Changing from one kind of loop to another needs that kind's
    // setter first.
    loopTexY = shift;
}
void classicSetMaskedColumn(int32_t shift, int32_t clamp) {
    loopTexY = shift;
    // Kept as a full mask so that the loops can OR it into a position instead of testing a flag
    // for each pixel.
    loopClampMask = clamp ? 0xFFFFFFFFu : 0;
}
void classicSetTransColumn(int32_t shift, int32_t clamp) {
    loopTexY = shift;
    loopClampMask = clamp ? 0xFFFFFFFFu : 0;
}
void classicSetTransColumns2(int32_t shift, const uint8_t* leftShade, const uint8_t* rightShade) {
    loopTexY = shift;
    loopShade = leftShade;
    loopShade2 = rightShade;
}
void classicSetMaskedSpan(int32_t xbits, int32_t ybits) {
    loopTexXBits = xbits;
    loopTexY = ybits;
}
void classicSetTransSpan(int32_t xbits, int32_t ybits) {
    loopTexXBits = xbits;
    loopTexY = ybits;
}
void classicSetStretchRun(const uint8_t* shade, int32_t stepU, int32_t stepV, int32_t height) {
    loopShade = shade;
    // These are the same two fields in which classicSpan remembers its steps, so a span that
    // follows a stretched run must pass keepSteps 0 or set its steps again.
    loopStepU = stepU;
    loopStepV = stepV;
    loopTexY = height;
}
void classicSetVoxelSlab(int32_t pitch, const uint8_t* shade) {
    // The pitch is the one the column loops and stretched runs use too, so it stays changed for
    // them.
    loopPitch = pitch;
    loopShade = shade;
}

// ---- spans ----

void classicSpan(int32_t count, int32_t keepSteps, int32_t shadeOffset, uint32_t v, uint32_t u,
                 uint8_t* dest) {
    // Done before the count test, so that an empty span still hands its steps to later calls that
    // keep them.
    if (!keepSteps) {
        loopStepU = int32_t(uint32_t(loopArgA));
        loopStepV = int32_t(uint32_t(loopArgB));
    }
    if (count < 0) return;
    // Unsigned steps let the subtraction wrap round the tile; a negative step works as its 32-bit
    // complement.
    const uint32_t stepU = uint32_t(loopStepU), stepV = uint32_t(loopStepV);
    const uint8_t* row = loopSpanShadeBase + shadeOffset;
    const uint8_t* tex = loopTexture;
    const int ybits = loopTexY, xshift = 32 - loopTexXBits, yshift = 32 - loopTexY;
    // Unsigned, so the largest count can't overflow when 1 is added. A count of 6 means 7 pixels:
    // one pass of four, one of two and the single one at the end.
    uint32_t left = uint32_t(count) + 1;
    while (left >= 4) {
        uint8_t a = row[tex[spanTexel(u, v, xshift, ybits, yshift)]];
        uint8_t b = row[tex[spanTexel(u - stepU, v - stepV, xshift, ybits, yshift)]];
        uint8_t c = row[tex[spanTexel(u - 2 * stepU, v - 2 * stepV, xshift, ybits, yshift)]];
        uint8_t d = row[tex[spanTexel(u - 3 * stepU, v - 3 * stepV, xshift, ybits, yshift)]];
        dest[0] = a;
        dest[-1] = b;
        dest[-2] = c;
        dest[-3] = d;
        dest -= 4;
        u -= 4 * stepU;
        v -= 4 * stepV;
        left -= 4;
    }
    while (left >= 2) {
        uint8_t a = row[tex[spanTexel(u, v, xshift, ybits, yshift)]];
        uint8_t b = row[tex[spanTexel(u - stepU, v - stepV, xshift, ybits, yshift)]];
        dest[0] = a;
        dest[-1] = b;
        dest -= 2;
        u -= 2 * stepU;
        v -= 2 * stepV;
        left -= 2;
    }
    if (left) *dest = row[tex[spanTexel(u, v, xshift, ybits, yshift)]];
}

// Finds the texture position afresh for each pixel: a reciprocal of the depth, looked up in a
// table, scales the two gradients, and the result is added to the fixed u and v. Depth changes
// linearly along the run, u and v do not.
void classicSlopeRun(uint8_t* dest, const uint8_t* const* shadeRows, int32_t count, uint32_t u, uint32_t v) {
    if (count <= 0) return;
    const uint8_t* tex = loopTexture;
    const int ybits = loopTexY, xshift = 32 - loopTexXBits, yshift = 32 - loopTexY;
    const int32_t destStep = loopSlopeDestStep;
    const uint32_t gradU = uint32_t(slopeGradU), gradV = uint32_t(slopeGradV);
    uint32_t depth = uint32_t(loopArgC);
    // The shift is made on the signed 64-bit value before it is cut to 32 bits, so a negative step
    // survives: -80 becomes -10, and adding its 32-bit form lowers the depth by 10.
    const uint32_t depthStep = uint32_t(loopArgA >> 3);
    for (; count > 0; count--) {
        // The table covers depth >> 6 from -16384 to 16383; the mask keeps a depth outside that range
        // inside the table instead of reading beyond it.
        int32_t r = signedReciprocalTable[((int32_t(depth) >> 6) + 16384) & 32767];
        // The products may overflow freely. Only the fraction of a tile matters, and whole tiles
        // fall out of the 32 bits.
        uint32_t tu = u + gradU * uint32_t(r), tv = v + gradV * uint32_t(r);
        *dest = (*shadeRows)[tex[spanTexel(tu, tv, xshift, ybits, yshift)]];
        // The caller passes the entry for the first pixel; the count - 1 entries before it must be
        // valid as well.
        shadeRows--;
        depth += depthStep;
        dest += destStep;
    }
}

void classicMaskedSpan(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest) {
    // Texture and shade row are stored even when the run turns out to be empty, so the state
    // changes either way. The shade row travels as an integer in loopArgC and must be set there
    // before the call.
    loopTexture = pixels;
    loopShade = reinterpret_cast<const uint8_t*>(intptr_t(loopArgC));
    if (count16 < 0) return;
    const uint8_t* row = loopShade;
    const uint32_t stepU = uint32_t(loopArgA), stepV = uint32_t(loopArgB);
    const int ybits = loopTexY, xshift = 32 - loopTexXBits, yshift = 32 - loopTexY;
    // count16 is a 16.16 value whose fraction is dropped: 0x00058000 gives 5 + 1 = 6 pixels.
    for (int32_t n = (count16 >> 16) + 1; n > 0; n--, dest++) {
        uint8_t texel = pixels[spanTexel(u, v, xshift, ybits, yshift)];
        if (texel != 255) *dest = row[texel];
        u += stepU;
        v += stepV;
    }
}

void classicTransSpan(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest) {
    loopTexture = pixels;
    loopShade = reinterpret_cast<const uint8_t*>(intptr_t(loopArgC));
    if (count16 < 0) return;
    const uint8_t* row = loopShade;
    const uint8_t* table = loopBlendTable;
    const int reverse = loopBlendReverse;
    const uint32_t stepU = uint32_t(loopArgA), stepV = uint32_t(loopArgB);
    const int ybits = loopTexY, xshift = 32 - loopTexXBits, yshift = 32 - loopTexY;
    for (int32_t n = (count16 >> 16) + 1; n > 0; n--, dest++) {
        uint8_t texel = pixels[spanTexel(u, v, xshift, ybits, yshift)];
        // The frame byte is read back as one operand, so whatever lies behind must already be
        // drawn, and drawing a pixel twice blends it twice.
        if (texel != 255) *dest = blend(table, reverse, *dest, row[texel]);
        u += stepU;
        v += stepV;
    }
}

void classicMaskedSpanNpot(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest) {
    loopTexture = pixels;
    loopShade = reinterpret_cast<const uint8_t*>(intptr_t(loopArgC));
    const uint8_t* row = loopShade;
    const uint32_t stepU = uint32_t(loopArgA), stepV = uint32_t(loopArgB);
    const uint64_t width = uint32_t(floorTexWidth), height = uint32_t(floorTexHeight);
    // No separate test for a negative count16 is needed: its shifted value is at most -1, so n is
    // at most 0 and the loop doesn't run.
    for (int32_t n = (count16 >> 16) + 1; n > 0; n--, dest++) {
        uint8_t texel = pixels[npotTexel(u, v, width, height)];
        if (texel != 255) *dest = row[texel];
        u += stepU;
        v += stepV;
    }
}

void classicTransSpanNpot(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest) {
    loopTexture = pixels;
    loopShade = reinterpret_cast<const uint8_t*>(intptr_t(loopArgC));
    const uint8_t* row = loopShade;
    const uint8_t* table = loopBlendTable;
    // Unlike classicTransSpan, this loop ignores loopBlendReverse, so classicSetBlendForward and
    // classicSetBlendReverse have no effect on it.
    const int reverse = (drawOrientation & 0x200) != 0;
    const uint32_t stepU = uint32_t(loopArgA), stepV = uint32_t(loopArgB);
    const uint64_t width = uint32_t(floorTexWidth), height = uint32_t(floorTexHeight);
    for (int32_t n = (count16 >> 16) + 1; n > 0; n--, dest++) {
        uint8_t texel = pixels[npotTexel(u, v, width, height)];
        if (texel != 255) *dest = blend(table, reverse, *dest, row[texel]);
        u += stepU;
        v += stepV;
    }
}

// ---- columns ----

namespace {
// Shift fixes the way of finding the row when the template is instantiated, so the choice is made
// once per column instead of at each pixel. Positions wrap at 32 bits, which repeats the tile down
// the column.
template <bool Shift>
uint32_t opaqueColumn(uint32_t step, const uint8_t* shade, int32_t count, uint32_t pos, const uint8_t* column,
                      uint8_t* dest, int shift, uint32_t height, intptr_t pitch) {
    uint32_t left = uint32_t(count) + 1;
    auto rowOf = [&](uint32_t p) { return Shift ? uint32_t(uint64_t(p) >> shift) : columnRow(p, 0, height); };
    while (left >= 4) {
        uint8_t a = shade[column[rowOf(pos)]];
        uint8_t b = shade[column[rowOf(pos + step)]];
        uint8_t c = shade[column[rowOf(pos + 2 * step)]];
        uint8_t d = shade[column[rowOf(pos + 3 * step)]];
        dest[0] = a;
        dest[pitch] = b;
        dest[2 * pitch] = c;
        dest[3 * pitch] = d;
        dest += 4 * pitch;
        pos += 4 * step;
        left -= 4;
    }
    for (; left; left--, dest += pitch, pos += step)
        *dest = shade[column[rowOf(pos)]];
    // Already advanced past the last pixel, so passing it to another call continues the column on
    // the next row.
    return pos;
}
} // namespace

uint32_t classicColumn(uint32_t step, const uint8_t* shadeRow, int32_t count, uint32_t pos,
                       const uint8_t* column, uint8_t* dest) {
    if (count < 0) return pos;
    // A shift of 0 selects the multiply path, which needs loopTexHeight set beforehand. Each path
    // gets 0 for the value it doesn't use.
    if (loopTexY != 0)
        return opaqueColumn<true>(step, shadeRow, count, pos, column, dest, loopTexY, 0, loopPitch);
    return opaqueColumn<false>(step, shadeRow, count, pos, column, dest, 0, loopTexHeight, loopPitch);
}

void classicColumns4(int32_t rows, uint8_t* dest) {
    const int shift = loopTexY;
    const uint32_t height = loopTexHeight;
    const intptr_t pitch = loopPitch;
    const uint8_t *s0 = colShade[0], *s1 = colShade[1], *s2 = colShade[2], *s3 = colShade[3];
    const uint8_t *t0 = colTexture[0], *t1 = colTexture[1], *t2 = colTexture[2], *t3 = colTexture[3];
    const uint32_t d0 = colStep[0], d1 = colStep[1], d2 = colStep[2], d3 = colStep[3];
    uint32_t p0 = colPos[0], p1 = colPos[1], p2 = colPos[2], p3 = colPos[3];
    // Here rows is the exact number of rows, while classicColumn draws count + 1. Code that moves
    // between the two must adjust by one.
    for (; rows > 0; rows--, dest += pitch) {
        dest[0] = s0[t0[columnRow(p0, shift, height)]];
        dest[1] = s1[t1[columnRow(p1, shift, height)]];
        dest[2] = s2[t2[columnRow(p2, shift, height)]];
        dest[3] = s3[t3[columnRow(p3, shift, height)]];
        p0 += d0;
        p1 += d1;
        p2 += d2;
        p3 += d3;
    }
    // Written back so that a later call, for four columns or for one, can go on where this one
    // stopped.
    colPos[0] = p0;
    colPos[1] = p1;
    colPos[2] = p2;
    colPos[3] = p3;
}

namespace {
// pos + step, turned into pos | mask when the addition carries out of 32 bits.
inline uint32_t clampedAdvance(uint32_t pos, uint32_t step, uint32_t mask) {
    // A sum smaller than pos means a carry. From 0xF0000000 a step of 0x20000000 gives 0x10000000:
    // with mask 0 the column starts again near its top, with the full mask pos becomes 0xFFFFFFFF,
    // the last row. Any further nonzero step carries again and so stays there. A negative step
    // also carries while moving up, so the full mask suits downward steps only.
    uint32_t next = pos + step;
    return next < pos ? next | mask : next;
}
} // namespace

uint32_t classicMaskedColumn(uint32_t step, const uint8_t* shadeRow, int32_t count, uint32_t pos,
                             const uint8_t* column, uint8_t* dest) {
    const int shift = loopTexY;
    const uint32_t height = loopTexHeight, mask = loopClampMask;
    const intptr_t pitch = loopPitch;
    for (int32_t n = count; n >= 0; n--, dest += pitch) {
        uint8_t texel = column[columnRow(pos, shift, height)];
        if (texel != 255) *dest = shadeRow[texel];
        // The position moves on for skipped texels too, otherwise the rows below a hole would
        // shift.
        pos = clampedAdvance(pos, step, mask);
    }
    return pos;
}

void classicMaskedColumns4(int32_t rows, uint8_t* dest) {
    const int shift = loopTexY;
    const uint32_t height = loopTexHeight, mask = loopClampMask;
    const intptr_t pitch = loopPitch;
    uint32_t pos[4] = {colPos[0], colPos[1], colPos[2], colPos[3]};
    const uint32_t step[4] = {uint32_t(colStep[0]), uint32_t(colStep[1]), uint32_t(colStep[2]),
                              uint32_t(colStep[3])};
    for (; rows > 0; rows--, dest += pitch) {
        for (int k = 0; k < 4; k++) {
            uint8_t texel = colTexture[k][columnRow(pos[k], shift, height)];
            if (texel != 255) dest[k] = colShade[k][texel];
            // Each column carries on its own, so one can be held at its last row while its
            // neighbours still advance.
            pos[k] = clampedAdvance(pos[k], step[k], mask);
        }
    }
    for (int k = 0; k < 4; k++)
        colPos[k] = pos[k];
}

uint32_t classicTransColumn(uint32_t step, const uint8_t* shadeRow, int32_t count, uint32_t pos,
                            const uint8_t* column, uint8_t* dest) {
    const int shift = loopTexY;
    const uint32_t height = loopTexHeight;
    const intptr_t pitch = loopPitch;
    const uint8_t* table = loopBlendTable;
    const int reverse = loopBlendReverse;
    // The position simply wraps here, so a column that runs past its end repeats from the top.
    for (int32_t n = count; n >= 0; n--, dest += pitch, pos += step) {
        uint8_t texel = column[columnRow(pos, shift, height)];
        if (texel != 255) *dest = blend(table, reverse, *dest, shadeRow[texel]);
    }
    return pos;
}

void classicTransColumns2(uint32_t rightPos, uint32_t leftStep, const uint8_t* leftColumn,
                          const uint8_t* rightColumn, uint32_t leftPos, uint8_t* dest) {
    const int shift = loopTexY;
    const uint32_t height = loopTexHeight;
    const intptr_t pitch = loopPitch;
    const uint8_t* table = loopBlendTable;
    const int reverse = loopBlendReverse;
    const uint8_t *leftShade = loopShade, *rightShade = loopShade2;
    // Must be read before the loop ends, because loopArgA is reused for a result. The caller has
    // to fill loopArgA and loopArgB again before each call.
    const uint32_t rightStep = uint32_t(loopArgA);
    // The row count comes from the end address once, truncated toward zero; a pitch of 0 would make it
    // meaningless, so one row is drawn then.
    int64_t span = loopArgB - int64_t(reinterpret_cast<intptr_t>(dest)) - 1;
    // With pitch 320, dest at 1000 and three rows, the end address is 1960: 959 / 320 is 2, plus 1
    // gives 3.
    int64_t rows = pitch != 0 ? span / pitch + 1 : 1;
    if (rows < 1) rows = 1;
    for (; rows > 0; rows--, dest += pitch) {
        uint8_t texel = leftColumn[columnRow(leftPos, shift, height)];
        if (texel != 255) dest[0] = blend(table, reverse, dest[0], leftShade[texel]);
        texel = rightColumn[columnRow(rightPos, shift, height)];
        if (texel != 255) dest[1] = blend(table, reverse, dest[1], rightShade[texel]);
        leftPos += leftStep;
        rightPos += rightStep;
    }
    // Both positions are unsigned 32-bit values, so widening them leaves the high half zero.
    loopArgA = int64_t(leftPos);
    loopArgB = int64_t(rightPos);
}

// ---- stretched runs and voxel slabs ----

void classicStretchRun(int32_t u, int32_t v, int32_t count, const uint8_t* pixels, uint8_t* dest) {
    loopTexture = pixels;
    const uint8_t* shade = loopShade;
    const int32_t height = loopTexY, stepU = loopStepU, stepV = loopStepV;
    const intptr_t pitch = loopPitch;
    // Pixels are stored column by column, so u picks the column: u 0x00038000, v 0x00020000 and
    // height 64 read texel 3 * 64 + 2 = 194. Nothing wraps or clamps here, so u and v must stay
    // inside the tile for the whole run.
    for (int32_t n = count - 1; n > 0; n--, dest += pitch, u += stepU, v += stepV)
        *dest = shade[pixels[(u >> 16) * height + (v >> 16)]];
}

void classicMaskedStretchRun(int32_t u, int32_t v, int32_t count, const uint8_t* pixels, uint8_t* dest) {
    loopTexture = pixels;
    const uint8_t* shade = loopShade;
    const int32_t height = loopTexY, stepU = loopStepU, stepV = loopStepV;
    const intptr_t pitch = loopPitch;
    for (int32_t n = count - 1; n > 0; n--, dest += pitch, u += stepU, v += stepV) {
        uint8_t texel = pixels[(u >> 16) * height + (v >> 16)];
        if (texel != 255) *dest = shade[texel];
    }
}

void classicTransStretchRun(int32_t u, int32_t v, int32_t count, const uint8_t* pixels, uint8_t* dest) {
    loopTexture = pixels;
    const uint8_t* shade = loopShade;
    const uint8_t* table = loopBlendTable;
    const int reverse = loopBlendReverse;
    const int32_t height = loopTexY, stepU = loopStepU, stepV = loopStepV;
    const intptr_t pitch = loopPitch;
    // Counts like the other stretched runs: a count of 5 draws 4 pixels, and 1 or less draws none.
    for (int32_t n = count - 1; n > 0; n--, dest += pitch, u += stepU, v += stepV) {
        uint8_t texel = pixels[(u >> 16) * height + (v >> 16)];
        if (texel != 255) *dest = blend(table, reverse, *dest, shade[texel]);
    }
}

void classicVoxelSlab(int32_t width, int32_t v, int32_t rows, int32_t vStep, const uint8_t* colours,
                      uint8_t* dest) {
    const uint8_t* shade = loopShade;
    const intptr_t pitch = loopPitch;
    // One colour fills a whole row. v is 16.16, so a vStep of 0x8000 shows each colour on two
    // rows. The width test matters because a negative width would turn into a huge size for
    // memset.
    for (; rows > 0; rows--, dest += pitch, v += vStep)
        if (width > 0) std::memset(dest, shade[colours[v >> 16]], size_t(width));
}
