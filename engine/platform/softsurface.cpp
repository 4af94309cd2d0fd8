// The software frame surface: the 8-bit frame, its palette of packed output pixels and the scaled blit.
#include "engine/platform/softsurface.h"

#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/divide.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
constexpr bool startAllowWideBlit = true; // for the definition below and the reset
} // namespace

SoftSurface swsurface;
bool swsurface_allowWideBlit = startAllowWideBlit;

namespace {

void softsurface_reset() {
    swsurface_destroy();
    swsurface_allowWideBlit = startAllowWideBlit;
}
const TestResetHook resetHook(softsurface_reset);

// The three output pixel widths. Each writes one output row from one frame row.
struct Pixel16 {
    static constexpr int bytes = 2;
    static void store(uint8_t* out, uint32_t pixel) {
        uint16_t value = uint16_t(pixel);
        memcpy(out, &value, 2);
    }
};
struct Pixel24 {
    static constexpr int bytes = 3;
    static void store(uint8_t* out, uint32_t pixel) {
        out[0] = uint8_t(pixel);
        out[1] = uint8_t(pixel >> 8);
        out[2] = uint8_t(pixel >> 16);
    }
};
struct Pixel32 {
    static constexpr int bytes = 4;
    static void store(uint8_t* out, uint32_t pixel) { memcpy(out, &pixel, 4); }
};

// One output row through the column table, in runs of 64 pixels so the loop body is unrolled.
template <typename P>
void scaleRow(uint8_t* out, const uint8_t* row, const uint16_t* columns, const uint32_t* palette, int width) {
    int x = 0;
    for (; x + 64 <= width; x += 64, out += 64 * P::bytes)
        for (int i = 0; i < 64; i++)
            P::store(out + i * P::bytes, palette[row[columns[x + i]]]);
    for (; x < width; x++, out += P::bytes)
        P::store(out, palette[row[columns[x]]]);
}

// The same when every output column shows its own frame column: no table to read.
template <typename P> void copyRow(uint8_t* out, const uint8_t* row, const uint32_t* palette, int width) {
    int x = 0;
    for (; x + 64 <= width; x += 64, out += 64 * P::bytes)
        for (int i = 0; i < 64; i++)
            P::store(out + i * P::bytes, palette[row[x + i]]);
    for (; x < width; x++, out += P::bytes)
        P::store(out, palette[row[x]]);
}

// Writes the output rows: each frame row once through `writeRow`, and the output rows that repeat it
// as copies of the row just written.
template <typename WriteRow>
void blitRows(uint8_t* destination, int64_t pitch, size_t rowBytes, WriteRow writeRow) {
    const SoftSurface& s = swsurface;
    int64_t outputRows = (int64_t(s.frameHeight) * s.stepY) >> 16;
    // The step is rounded down, so this never exceeds the output; the limit keeps it so regardless.
    if (outputRows > s.outputHeight) outputRows = s.outputHeight;
    if (outputRows <= 0) return;
    uint8_t* out = destination;
    int64_t left = outputRows;
    uint32_t fraction = 0;
    for (int y = 0; y < s.frameHeight && left > 0; y++) {
        fraction += uint32_t(s.stepY);
        int64_t covered = fraction >> 16;
        fraction &= 0xFFFF;
        if (covered == 0) continue; // a frame taller than the output: this row is not shown
        if (covered > left) covered = left;
        writeRow(out, s.buffer + int64_t(y) * s.frameWidth);
        for (int64_t k = 1; k < covered; k++)
            memcpy(out + k * pitch, out, rowBytes);
        out += covered * pitch;
        left -= covered;
    }
}

template <typename P> void blit(uint8_t* destination, int64_t pitch) {
    const SoftSurface& s = swsurface;
    const bool identity = s.stepX == 0x10000 && s.outputWidth == s.frameWidth;
    blitRows(destination, pitch, size_t(s.outputWidth) * P::bytes,
             [&s, identity](uint8_t* out, const uint8_t* row) {
                 if (identity)
                     copyRow<P>(out, row, s.palette, s.outputWidth);
                 else
                     scaleRow<P>(out, row, s.columns, s.palette, s.outputWidth);
             });
}

#if defined(__x86_64__)
// The 32-bit blit with AVX-512 byte permutes, for processors that have them: the palette is split
// into four byte planes held in registers, 64 indices are looked up at once (two two-register
// permutes per plane, the index's top bit choosing between them) and the four planes are interleaved
// into 64 packed pixels. Scaled rows first pick their 64 frame bytes with one permute whose indices
// come from the column table; that needs the 64 columns to lie within 64 bytes, which holds whenever
// the frame is not wider than the output.
#define VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct PalettePlanes {
    __m512i plane[4][4]; // byte k of every packed pixel, entries 0-63, 64-127, 128-191, 192-255
};

VBMI_TARGET inline void storeExpanded(uint32_t* out, __m512i indices, const PalettePlanes& p) {
    __mmask64 high = _mm512_movepi8_mask(indices);
    __m512i b[4];
    for (int k = 0; k < 4; k++) {
        __m512i low = _mm512_permutex2var_epi8(p.plane[k][0], indices, p.plane[k][1]);
        __m512i upper = _mm512_permutex2var_epi8(p.plane[k][2], indices, p.plane[k][3]);
        b[k] = _mm512_mask_blend_epi8(high, low, upper);
    }
    __m512i t0 = _mm512_unpacklo_epi8(b[0], b[1]), t1 = _mm512_unpackhi_epi8(b[0], b[1]);
    __m512i t2 = _mm512_unpacklo_epi8(b[2], b[3]), t3 = _mm512_unpackhi_epi8(b[2], b[3]);
    __m512i d0 = _mm512_unpacklo_epi16(t0, t2), d1 = _mm512_unpackhi_epi16(t0, t2);
    __m512i d2 = _mm512_unpacklo_epi16(t1, t3), d3 = _mm512_unpackhi_epi16(t1, t3);
    // d_q holds, in 128-bit lane L, pixels 16L + 4q .. 16L + 4q + 3: transpose the lanes, in 64-bit
    // units (lane L of the first source is units 2L and 2L + 1, of the second 8 + 2L and 9 + 2L).
    const __m512i pairLow = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i pairHigh = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    const __m512i halvesLow = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i halvesHigh = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    __m512i e0 = _mm512_permutex2var_epi64(d0, pairLow, d1);  // d0.L0 d1.L0 d0.L1 d1.L1
    __m512i e1 = _mm512_permutex2var_epi64(d0, pairHigh, d1); // d0.L2 d1.L2 d0.L3 d1.L3
    __m512i e2 = _mm512_permutex2var_epi64(d2, pairLow, d3);
    __m512i e3 = _mm512_permutex2var_epi64(d2, pairHigh, d3);
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(e0, halvesLow, e2));
    _mm512_storeu_si512(out + 16, _mm512_permutex2var_epi64(e0, halvesHigh, e2));
    _mm512_storeu_si512(out + 32, _mm512_permutex2var_epi64(e1, halvesLow, e3));
    _mm512_storeu_si512(out + 48, _mm512_permutex2var_epi64(e1, halvesHigh, e3));
}

VBMI_TARGET void writeRowVbmi(uint32_t* out, const uint8_t* row, const PalettePlanes& planes, bool identity) {
    const SoftSurface& s = swsurface;
    const int width = s.outputWidth, frameWidth = s.frameWidth;
    int x = 0;
    if (identity) {
        for (; x + 64 <= width; x += 64)
            storeExpanded(out + x, _mm512_loadu_si512(row + x), planes);
    } else {
        alignas(64) uint8_t evenBytes[64];
        for (int i = 0; i < 64; i++)
            evenBytes[i] = uint8_t(2 * i);
        const __m512i lowBytes = _mm512_load_si512(evenBytes);
        for (; x + 64 <= width; x += 64) {
            int base = s.columns[x];
            __m512i baseWords = _mm512_set1_epi16(int16_t(base));
            __m512i first = _mm512_sub_epi16(_mm512_loadu_si512(s.columns + x), baseWords);
            __m512i second = _mm512_sub_epi16(_mm512_loadu_si512(s.columns + x + 32), baseWords);
            // The low byte of each of the 64 column offsets (all below 64): bytes 0, 2, ..., 126 of
            // the two registers.
            __m512i picks = _mm512_permutex2var_epi8(first, lowBytes, second);
            // Only the bytes of this row are read.
            int available = frameWidth - base;
            __mmask64 inRow = available >= 64 ? ~__mmask64(0) : (__mmask64(1) << available) - 1;
            __m512i source = _mm512_maskz_loadu_epi8(inRow, row + base);
            storeExpanded(out + x, _mm512_maskz_permutexvar_epi8(~__mmask64(0), picks, source), planes);
        }
    }
    for (; x < width; x++)
        out[x] = s.palette[row[identity ? x : s.columns[x]]];
}

VBMI_TARGET void loadPlanes(PalettePlanes* planes) {
    alignas(64) uint8_t bytes[4][256];
    for (int i = 0; i < 256; i++)
        for (int k = 0; k < 4; k++)
            bytes[k][i] = uint8_t(swsurface.palette[i] >> (8 * k));
    for (int k = 0; k < 4; k++)
        for (int q = 0; q < 4; q++)
            planes->plane[k][q] = _mm512_load_si512(bytes[k] + 64 * q);
}

void blit32Vbmi(uint8_t* destination, int64_t pitch) {
    const SoftSurface& s = swsurface;
    PalettePlanes planes;
    loadPlanes(&planes);
    const bool identity = s.stepX == 0x10000 && s.outputWidth == s.frameWidth;
    blitRows(destination, pitch, size_t(s.outputWidth) * 4,
             [&planes, identity](uint8_t* out, const uint8_t* row) {
                 writeRowVbmi(reinterpret_cast<uint32_t*>(out), row, planes, identity);
             });
}

bool haveVbmi() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return have;
}
#endif

} // namespace

int64_t divideS64Scaled16(int64_t a, int64_t b) {
    return divideS64Table(a * 65536, b);
}

void swsurface_destroy() {
    memory_free(swsurface.buffer);
    memset(&swsurface, 0, sizeof swsurface);
}

int swsurface_create(int frameWidth, int frameHeight, int outputWidth, int outputHeight) {
    memory_free(swsurface.buffer);
    swsurface.buffer = nullptr;
    swsurface.columns = nullptr;
    swsurface.stepX = swsurface.stepY = 0;
    if (frameWidth <= 0 || frameHeight <= 0 || outputWidth <= 0 || outputHeight <= 0 || frameWidth > 65535) {
        swsurface_destroy();
        return -1;
    }
    swsurface.frameWidth = frameWidth;
    swsurface.frameHeight = frameHeight;
    swsurface.outputWidth = outputWidth;
    swsurface.outputHeight = outputHeight;
    swsurface.stepY = int32_t(divideS64Scaled16(outputHeight, frameHeight));
    swsurface.stepX = int32_t(divideS64Scaled16(frameWidth, outputWidth));
    size_t frameBytes = (size_t(frameWidth) * size_t(frameHeight) + 15) & ~size_t(15);
    swsurface.buffer = static_cast<uint8_t*>(memory_alloc(frameBytes + size_t(outputWidth) * 2));
    memset(swsurface.buffer, 0, frameBytes);
    swsurface.columns = reinterpret_cast<uint16_t*>(swsurface.buffer + frameBytes);
    for (int x = 0; x < outputWidth; x++)
        swsurface.columns[x] = uint16_t((int64_t(x) * swsurface.stepX) >> 16);
    return 0;
}

uint32_t swsurface_packComponent(uint8_t component, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = __builtin_ctz(mask);
    int bits = __builtin_popcount(mask);
    uint32_t value = bits >= 8 ? uint32_t(component) << (bits - 8) : uint32_t(component) >> (8 - bits);
    return (value << shift) & mask;
}

void swsurface_setPalette(const uint8_t* rgba, uint32_t redMask, uint32_t greenMask, uint32_t blueMask) {
    if (!rgba || !swsurface.buffer) return;
    for (int i = 0; i < 256; i++) {
        const uint8_t* entry = rgba + i * 4;
        swsurface.palette[i] = swsurface_packComponent(entry[0], redMask) |
                               swsurface_packComponent(entry[1], greenMask) |
                               swsurface_packComponent(entry[2], blueMask);
    }
}

uint8_t* swsurface_getBuffer() {
    return swsurface.buffer;
}

void swsurface_blit(void* destination, int pitch, int bitsPerPixel) {
    if (!destination || !swsurface.buffer) return;
    auto out = static_cast<uint8_t*>(destination);
    int64_t width = swsurface.outputWidth;
    switch (bitsPerPixel) {
    case 15:
    case 16:
        if (pitch >= width * 2) blit<Pixel16>(out, pitch);
        break;
    case 24:
        if (pitch >= width * 3) blit<Pixel24>(out, pitch);
        break;
    case 32:
        if (pitch < width * 4) break;
#if defined(__x86_64__)
        if (swsurface_allowWideBlit && swsurface.stepX <= 0x10000 && haveVbmi()) {
            blit32Vbmi(out, pitch);
            break;
        }
#endif
        blit<Pixel32>(out, pitch);
        break;
    default:
        break;
    }
}
