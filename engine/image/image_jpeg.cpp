// JPEG: baseline, extended and progressive Huffman-coded frames of 1 to 4 components with sampling
// factors 1, 2, 4 and 8, restart intervals, the JFIF colour conversion. A sequential image is
// decoded MCU by MCU straight into the caller's pixels; a progressive one collects the coefficients of
// the whole image first.
#include "engine/image/image_local.h"
#include "engine/core/cpuid.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/image/image_jpeg_kernels.h"

namespace {

// Coefficient buffers of progressive images beyond this many bytes are refused.
constexpr int64_t JPEG_MAXCOEFFICIENTBYTES = int64_t(1) << 29;
constexpr int QUANT_BITS = JPEG_QUANT_BITS;
constexpr int MULT_BITS = JPEG_MULT_BITS;
// Each table has 1,024 first-level entries indexed by the next 10 bits. Codes of 11 to 16 bits
// miss there and go through the length-by-length search in decode.
constexpr int FAST_BITS = 10;

// Natural position of the k-th coefficient in zigzag order; 16 extra entries catch runs past 63.
constexpr uint8_t zigzag[64 + 16] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                     12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                     35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                     58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
                                     63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Rebuilt as a whole by readHuffmanTables. The two lookup arrays must always describe the same
// code set as symbols, maxCode and valueOffset, since decode moves from one to the other within a
// single lookup.
struct HuffmanTable {
    uint16_t fast[1 << FAST_BITS]; // (code length << 8) | symbol; 0 when the code is longer
    // AC tables: an AC code and its magnitude bits both inside the first FAST_BITS bits, decoded in one
    // step: (coefficient << 8) | (zero run << 4) | bits taken; 0 when they do not fit.
    int32_t fastAc[1 << FAST_BITS];
    // Symbols in the order of their codes, shortest codes first, so a position is found by adding
    // valueOffset to the code.
    uint8_t symbols[256];
    int32_t maxCode[18];     // largest code of each length, -1 when none
    // Suppose there are two 2-bit codes, 00 and 01, and 3-bit codes starting at 100. The first
    // 3-bit symbol has index 2 and code 4, so the offset is -2, and code 101 (5) finds symbol 3.
    int32_t valueOffset[17]; // symbols index of a code of each length, minus that code
    bool defined;
};

struct Component {
    int id;
    int h, v;           // sampling factors
    // With a largest factor of 2 and a factor of 1 here the shift is 1, so pixel columns 4 and 5
    // of an MCU both read sample 2.
    int shiftX, shiftY; // log2 of the largest factor over this one's
    int quantTable;
    int dcTable, acTable;
    // DC values are coded as differences from the previous block of the same component. This
    // running sum goes back to zero at the start of a scan and at each restart.
    int dcPrediction;
    // For a width of 17 and factors of 2 for luma and 1 for chroma, there are two 16-pixel MCUs,
    // so luma has 4 blocks per row here but only 3 in scanBlocksX.
    int64_t blocksX, blocksY;         // blocks of the coefficient buffer (whole MCUs)
    int64_t scanBlocksX, scanBlocksY; // blocks that carry image samples
    // 64 values per block in natural order, blocks row by row. Owned by this component from
    // allocateCoefficients to freeCoefficients, and null for an image decoded straight to pixels.
    int16_t* coefficients;
};

// One static instance serves every decode, so only one image can be decoded at a time. The marker
// loop fills it segment by segment, and the scan and output code read it.
struct JpegState {
    HuffmanTable dc[4], ac[4];
    int32_t quant[4][64]; // natural order, scaled for the transform
    bool quantDefined[4];
    bool tablesBuilt;
    // Red and blue contributions are finished integers. The two green ones stay in 16-bit fixed
    // point, because they are added together before the single shift in ycc.
    int32_t crRed[256], cbBlue[256], crGreen[256], cbGreen[256];

    bool haveFrame;
    int64_t width, height;
    int componentCount;
    Component components[4];
    int hMax, vMax;
    int64_t mcusX, mcusY;
    int restartInterval;
    // Set by the first scan that cannot go straight to pixels. From then on every scan of the
    // image adds to the coefficient buffers, and the pixels are written after the last one.
    bool coefficientMode;
    bool scanDone;
    bool truncated; // a scan's data ended before its last block
    // The samples of one MCU per component, overwritten by the next MCU. The largest sampling
    // factors, 8 by 8, give 64 blocks of 64 samples, which is exactly this size.
    uint8_t samples[4][64 * 64];
};

JpegState jpeg;

// The kernels of the decode in progress (chosen when it starts).
const JpegKernels* kernels = nullptr;

// Scale factors of the AAN transform: 1 for index 0 and sqrt(2) * cos(k * pi / 16) for the others.
// Folding them into the quantisation tables leaves only five multiplications in each
// one-dimensional pass.
const double aanScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                            1.0, 0.785694958, 0.541196100, 0.275899379};

// Does its work once per process. The plain kernels call it too, because their colour conversion
// reads these tables even when no decode has started.
void buildTables() {
    if (jpeg.tablesBuilt) return;
    // The JFIF equations in 16-bit fixed point, rounded as the reference decoder rounds them.
    const int64_t half = int64_t(1) << 15;
    // Index 128 is neutral chroma and gives 0. For 255, x is 127 and crRed is (91881 * 127 +
    // 32768) >> 16 = 178.
    for (int i = 0; i < 256; i++) {
        int64_t x = i - 128;
        jpeg.crRed[i] = int32_t((int64_t(91881) * x + half) >> 16);
        jpeg.cbBlue[i] = int32_t((int64_t(116130) * x + half) >> 16);
        jpeg.crGreen[i] = int32_t(-int64_t(46802) * x);
        // The rounding half goes into only one of the two green tables, so their sum is rounded
        // once and not twice.
        jpeg.cbGreen[i] = int32_t(-int64_t(22554) * x + half);
    }
    jpeg.tablesBuilt = true;
}

// The unsigned comparison settles both bounds at once for values in range, as a negative number
// becomes a very large one. 300 gives 255 and -5 gives 0.
inline uint8_t clampByte(int32_t value) {
    return uint32_t(value) <= 255 ? uint8_t(value) : value < 0 ? 0 : 255;
}

// Entropy-coded data: bytes are taken into a 64-bit buffer, stuffed zero bytes removed; at a marker
// or the end of the data zero bits are supplied, and `padding` counts them.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t position;
    // Left-aligned: the next bit of the stream is bit 63, and everything below the top `count`
    // bits is zero. fill relies on that when it ORs new bytes in.
    uint64_t bits;
    int count;
    // Supplied zeros always sit behind the real bits, so count - padding is the number of real
    // bits left. With padding 16 and count 20 there are 4; taking 5 bits leaves count 15, and
    // overrun becomes true.
    int padding;
    bool stopped; // a marker or the end of the data was reached

    void reset(size_t at) {
        position = at;
        bits = 0;
        count = 0;
        padding = 0;
        stopped = false;
    }

    // Leaves 57 to 64 bits in the buffer whatever the input, so callers never have to handle a
    // failed read. They find out about missing data through overrun.
    void fill() {
        while (count <= 56) {
            uint32_t byte = 0;
            if (!stopped) {
                if (position >= size) {
                    stopped = true;
                } else if (data[position] != 0xFF) {
                    byte = data[position++];
                } else if (position + 1 < size && data[position + 1] == 0) {
                    byte = 0xFF;
                    position += 2;
                } else {
                    // The position is left on the 0xFF byte, so that restart and the marker loop
                    // find the marker there.
                    stopped = true; // a marker: stay on it
                }
            }
            if (stopped) padding += 8;
            // At count 0 the byte lands in the top 8 bits, at count 56 in the lowest 8. This is
            // why the loop stops once count passes 56.
            bits |= uint64_t(byte) << (56 - count);
            count += 8;
        }
    }

    // True once bits beyond the real data have been used.
    bool overrun() const { return padding > count; }

    uint32_t getBits(int n) {
        // Without this return the shift below would be by 64, which is undefined for a 64-bit
        // value.
        if (n == 0) return 0;
        if (count < n) fill();
        uint32_t value = uint32_t(bits >> (64 - n));
        bits <<= n;
        count -= n;
        return value;
    }

    uint32_t getBit() { return getBits(1); }

    // An n-bit magnitude category value, sign-extended as the standard defines.
    int32_t extend(int n) {
        // Category 0 means the value zero and has no extra bits in the stream.
        if (n == 0) return 0;
        int32_t value = int32_t(getBits(n));
        // The lower half of the raw range stands for negative values. With n = 3, raw 4 to 7 stay
        // as they are and raw 2 becomes 2 - 8 + 1 = -5.
        if (value < (1 << (n - 1))) value += int32_t(uint32_t(-1) << n) + 1;
        return value;
    }

    // The next Huffman symbol, or -1 for a code the table does not hold.
    int decode(const HuffmanTable& table) {
        // No code is longer than 16 bits, so one check here covers the whole lookup.
        if (count < 16) fill();
        // The entry is found by the next 10 bits, whatever follows a shorter code in them. 0x0305
        // means a 3-bit code for symbol 5, so only 3 bits are consumed.
        uint32_t fast = table.fast[bits >> (64 - FAST_BITS)];
        if (fast) {
            int length = fast >> 8;
            bits <<= length;
            count -= length;
            return fast & 0xFF;
        }
        for (int length = FAST_BITS + 1; length <= 16; length++) {
            // Codes of one length are consecutive numbers, so comparing with the largest one is
            // enough, provided the lengths are tried in ascending order. A length without codes
            // holds -1, which no code can be below or equal to.
            int32_t code = int32_t(bits >> (64 - length));
            if (code <= table.maxCode[length]) {
                bits <<= length;
                count -= length;
                int index = table.valueOffset[length] + code;
                return index >= 0 && index < 256 ? table.symbols[index] : -1;
            }
        }
        // Nothing has been consumed at this point; callers abandon the scan.
        return -1;
    }
};

// Fills the table's one-step entries from its first-level codes.
void buildFastAc(HuffmanTable& table) {
    for (int i = 0; i < (1 << FAST_BITS); i++) {
        table.fastAc[i] = 0;
        const int fast = table.fast[i];
        // An entry left at 0 sends decodeBlock to the ordinary decode for this bit pattern.
        if (!fast) continue;
        const int length = fast >> 8, run = (fast >> 4) & 15, magnitude = fast & 15;
        // A magnitude of 0 is an end of block or a run of 16 zeros. Neither carries a coefficient,
        // so both are left to the ordinary path.
        if (magnitude == 0 || length + magnitude > FAST_BITS) continue;
        // Takes the magnitude bits that follow the code in the window. For a 4-bit code with 2
        // magnitude bits the shift is 4; raw bits 01 give 1, which the next line turns into 1 - 4
        // + 1 = -2.
        int32_t value = (i >> (FAST_BITS - length - magnitude)) & ((1 << magnitude) - 1);
        if (value < (1 << (magnitude - 1))) value += int32_t(uint32_t(-1) << magnitude) + 1;
        // The bit total is at most 10 and fits the low 4 bits. Value -2 with run 0 and 6 bits
        // packs to -506, from which an arithmetic shift by 8 gives -2 again and the low 4 bits
        // give 6. The coefficient is never 0 here, so a filled entry cannot look empty.
        table.fastAc[i] = value * 256 + run * 16 + length + magnitude;
    }
}

// DHT: one or more tables. Returns false on a bad table.
bool readHuffmanTables(const uint8_t* segment, size_t length) {
    size_t position = 0;
    while (position < length) {
        // A table starts with one byte for class and number, followed by 16 counts, one for each
        // code length.
        if (length - position < 17) return false;
        const int tableClass = segment[position] >> 4;
        const int number = segment[position] & 15;
        if (tableClass > 1 || number > 3) return false;
        const uint8_t* counts = segment + position + 1;
        int total = 0;
        for (int i = 0; i < 16; i++)
            total += counts[i];
        position += 17;
        if (total > 256 || length - position < size_t(total)) return false;
        HuffmanTable& table = tableClass == 0 ? jpeg.dc[number] : jpeg.ac[number];
        // The zeros matter: an untouched first-level entry must read as "code is longer", and
        // `defined` must stay false if the table is rejected further down.
        memset(&table, 0, sizeof table);
        memcpy(table.symbols, segment + position, size_t(total));
        position += size_t(total);
        // Codes are not stored in the file but follow from the counts: they count up within a
        // length and double when the length grows. Counts 0, 2, 1 give no 1-bit code, then 00 and
        // 01, then 100.
        int32_t code = 0;
        int k = 0;
        for (int length = 1; length <= 16; length++) {
            const int n = counts[length - 1];
            // Taken before the codes of this length are handed out, when k and code both still
            // belong to the first of them.
            table.valueOffset[length] = k - code;
            if (n) {
                for (int i = 0; i < n; i++, k++, code++) {
                    // More codes of this length than the code space holds.
                    if (code >= (1 << length)) return false;
                    if (length <= FAST_BITS) {
                        // A short code owns every window that begins with it. The 2-bit code 01
                        // starts at 1 << 8 = 256 and fills 256 entries, up to 511.
                        int first = code << (FAST_BITS - length);
                        int span = 1 << (FAST_BITS - length);
                        for (int j = 0; j < span; j++)
                            table.fast[first + j] = uint16_t((length << 8) | table.symbols[k]);
                    }
                }
                // `code` has already moved one past the last code of this length.
                table.maxCode[length] = code - 1;
            } else {
                table.maxCode[length] = -1;
            }
            code <<= 1;
        }
        table.maxCode[17] = INT32_MAX;
        // Must follow the loop above, as the one-step entries are derived from the finished
        // first-level ones.
        if (tableClass == 1) buildFastAc(table);
        table.defined = true;
    }
    return true;
}

// DQT: one or more tables of 8- or 16-bit entries, stored scaled for the transform.
bool readQuantTables(const uint8_t* segment, size_t length) {
    size_t position = 0;
    while (position < length) {
        const int precision = segment[position] >> 4;
        const int number = segment[position] & 15;
        if (precision > 1 || number > 3) return false;
        position++;
        // The 64 entries take one byte each at precision 0 and two bytes, high byte first, at
        // precision 1.
        const size_t bytes = precision ? 128 : 64;
        if (length - position < bytes) return false;
        for (int k = 0; k < 64; k++) {
            uint32_t value = precision ? byteorder_be16(segment + position + 2 * k) : segment[position + k];
            int natural = zigzag[k];
            // The natural index splits into row (high 3 bits) and column (low 3 bits). An entry of
            // 10 at index 9, row 1 and column 1, becomes 10 * 1.387 * 1.387, about 19.24, before
            // the fixed-point scale.
            double scaled = value * aanScale[natural >> 3] * aanScale[natural & 7] * (1 << QUANT_BITS);
            jpeg.quant[number][natural] = int32_t(scaled + 0.5);
        }
        jpeg.quantDefined[number] = true;
        position += bytes;
    }
    return true;
}

// The product is formed in 64 bits, as value and constant together can exceed 32. The right shift
// rounds towards minus infinity.
inline int32_t mul(int32_t value, int32_t constant) {
    return int32_t((int64_t(value) * constant) >> MULT_BITS);
}

constexpr int32_t FIX_1_414 = JPEG_FIX_1_414;
constexpr int32_t FIX_1_847 = JPEG_FIX_1_847;
constexpr int32_t FIX_1_082 = JPEG_FIX_1_082;
constexpr int32_t FIX_2_613 = JPEG_FIX_2_613;

// The scaled 8 x 8 inverse transform of dequantised coefficients into 8 x 8 samples at `out`.
void inverseTransform(const int32_t* block, uint8_t* out, int stride) {
    // Columns are transformed into this buffer first, then its rows into samples. The intermediate
    // values keep the full fixed-point scale, so rounding to samples happens only once, in the row
    // pass.
    int32_t work[64];
    for (int column = 0; column < 8; column++) {
        const int32_t* in = block + column;
        int32_t* w = work + column;
        // With only the first entry set, the full calculation would give that same value in all
        // eight rows, so it is copied. Such columns are common in smooth areas.
        if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
            for (int r = 0; r < 8; r++)
                w[8 * r] = in[0];
            continue;
        }
        // The even half, from rows 0, 2, 4 and 6. It gives four values that are each used for two
        // mirrored outputs.
        int32_t tmp0 = in[0], tmp1 = in[16], tmp2 = in[32], tmp3 = in[48];
        int32_t tmp10 = tmp0 + tmp2, tmp11 = tmp0 - tmp2;
        int32_t tmp13 = tmp1 + tmp3;
        int32_t tmp12 = mul(tmp1 - tmp3, FIX_1_414) - tmp13;
        tmp0 = tmp10 + tmp13;
        tmp3 = tmp10 - tmp13;
        tmp1 = tmp11 + tmp12;
        tmp2 = tmp11 - tmp12;
        // The odd half, from rows 1, 3, 5 and 7.
        int32_t tmp4 = in[8], tmp5 = in[24], tmp6 = in[40], tmp7 = in[56];
        int32_t z13 = tmp6 + tmp5, z10 = tmp6 - tmp5, z11 = tmp4 + tmp7, z12 = tmp4 - tmp7;
        tmp7 = z11 + z13;
        tmp11 = mul(z11 - z13, FIX_1_414);
        int32_t z5 = mul(z10 + z12, FIX_1_847);
        tmp10 = mul(z12, FIX_1_082) - z5;
        tmp12 = z5 - mul(z10, FIX_2_613);
        // These three steps build on each other: tmp6 needs tmp7, tmp5 needs tmp6, and tmp4 needs
        // tmp5, so their order is fixed.
        tmp6 = tmp12 - tmp7;
        tmp5 = tmp11 - tmp6;
        tmp4 = tmp10 + tmp5;
        // Rows r and 7 - r are the sum and the difference of one even and one odd value. In the
        // last pair row 4 takes the sum and row 3 the difference, which follows from the sign tmp4
        // has here.
        w[0] = tmp0 + tmp7;
        w[56] = tmp0 - tmp7;
        w[8] = tmp1 + tmp6;
        w[48] = tmp1 - tmp6;
        w[16] = tmp2 + tmp5;
        w[40] = tmp2 - tmp5;
        w[32] = tmp3 + tmp4;
        w[24] = tmp3 - tmp4;
    }
    // Level shift by 128 and the transform's gain of 8, rounded.
    const int shift = QUANT_BITS + 3;
    const int32_t bias = (128 << shift) + (1 << (shift - 1));
    for (int row = 0; row < 8; row++) {
        const int32_t* w = work + 8 * row;
        uint8_t* o = out + row * stride;
        // The bias is added to the first input only, since that one reaches all eight outputs with
        // weight 1. An all-zero block therefore comes out as 128 everywhere.
        int32_t tmp0 = w[0] + bias, tmp1 = w[2], tmp2 = w[4], tmp3 = w[6];
        int32_t tmp10 = tmp0 + tmp2, tmp11 = tmp0 - tmp2;
        int32_t tmp13 = tmp1 + tmp3;
        int32_t tmp12 = mul(tmp1 - tmp3, FIX_1_414) - tmp13;
        tmp0 = tmp10 + tmp13;
        tmp3 = tmp10 - tmp13;
        tmp1 = tmp11 + tmp12;
        tmp2 = tmp11 - tmp12;
        int32_t tmp4 = w[1], tmp5 = w[3], tmp6 = w[5], tmp7 = w[7];
        int32_t z13 = tmp6 + tmp5, z10 = tmp6 - tmp5, z11 = tmp4 + tmp7, z12 = tmp4 - tmp7;
        tmp7 = z11 + z13;
        tmp11 = mul(z11 - z13, FIX_1_414);
        int32_t z5 = mul(z10 + z12, FIX_1_847);
        tmp10 = mul(z12, FIX_1_082) - z5;
        tmp12 = z5 - mul(z10, FIX_2_613);
        tmp6 = tmp12 - tmp7;
        tmp5 = tmp11 - tmp6;
        tmp4 = tmp10 + tmp5;
        o[0] = clampByte((tmp0 + tmp7) >> shift);
        o[7] = clampByte((tmp0 - tmp7) >> shift);
        o[1] = clampByte((tmp1 + tmp6) >> shift);
        o[6] = clampByte((tmp1 - tmp6) >> shift);
        o[2] = clampByte((tmp2 + tmp5) >> shift);
        o[5] = clampByte((tmp2 - tmp5) >> shift);
        o[4] = clampByte((tmp3 + tmp4) >> shift);
        o[3] = clampByte((tmp3 - tmp4) >> shift);
    }
}

// A block whose only coefficient is DC: one flat value.
void flatBlock(int32_t dc, uint8_t* out, int stride) {
    // Gives exactly what inverseTransform would: its column pass copies the DC value down the
    // first column, and its row pass then adds the same bias and shift. The two must be changed
    // together.
    const int shift = QUANT_BITS + 3;
    uint8_t value = clampByte((dc + (128 << shift) + (1 << (shift - 1))) >> shift);
    // The multiplication repeats the byte eight times, so 0x80 becomes 0x8080808080808080 and a
    // row is written with one copy.
    const uint64_t eight = value * 0x0101010101010101ull;
    for (int row = 0; row < 8; row++)
        memcpy(out + row * stride, &eight, 8);
}

// With y 100, cb 128 and cr 228, red is 100 + 140 = 240, green is 100 - 71 = 29 and blue stays
// 100. The result is always opaque, with red in bits 16 to 23 and blue in the lowest byte.
inline uint32_t ycc(int32_t y, int cb, int cr) {
    uint32_t r = clampByte(y + jpeg.crRed[cr]);
    uint32_t g = clampByte(y + ((jpeg.cbGreen[cb] + jpeg.crGreen[cr]) >> 16));
    uint32_t b = clampByte(y + jpeg.cbBlue[cb]);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Chroma is enlarged by repeating the nearest sample, without interpolation. The shifts are
// template arguments so that each layout gets its own loop.
template <int LUMA_SHIFT, int CHROMA_SHIFT>
void convertRow(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out, int columns) {
    for (int px = 0; px < columns; px++)
        out[px] = ycc(luma[px >> LUMA_SHIFT], blue[px >> CHROMA_SHIFT], red[px >> CHROMA_SHIFT]);
}

void convertRowAny(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint32_t* out, int columns,
                   int sy, int sb, int sr) {
    for (int px = 0; px < columns; px++)
        out[px] = ycc(luma[px >> sy], blue[px >> sb], red[px >> sr]);
}

// Colour-converts the samples of MCU (mx, my) into the caller's pixels. A scan of a single component
// has 8 x 8 MCUs whatever the sampling factors (`single`).
void writeMcu(const ImageTarget& target, int64_t mx, int64_t my, bool single = false) {
    // The MCU's size in pixels. `single` must match what decodeScan used when it filled the
    // samples, because the row stride depends on it.
    const int64_t mcuWidth = single ? 8 : 8 * jpeg.hMax, mcuHeight = single ? 8 : 8 * jpeg.vMax;
    const int64_t x0 = mx * mcuWidth, y0 = my * mcuHeight;
    const int64_t right = jpeg.width < target.width ? jpeg.width : target.width;
    const int64_t bottom = jpeg.height < target.height ? jpeg.height : target.height;
    // Cut to the smaller of image and target. An MCU lying wholly outside gives zero or a negative
    // number and is dropped by the test below.
    const int columns = int(x0 + mcuWidth <= right ? mcuWidth : right - x0);
    const int rows = int(y0 + mcuHeight <= bottom ? mcuHeight : bottom - y0);
    if (columns <= 0 || rows <= 0) return;
    const Component* c = jpeg.components;
    // One or two components are shown as grey from the first one alone.
    if (jpeg.componentCount < 3) {
        const int stride = single ? 8 : 8 * c[0].h;
        const int shiftX = single ? 0 : c[0].shiftX, shiftY = single ? 0 : c[0].shiftY;
        for (int py = 0; py < rows; py++) {
            const uint8_t* luma = jpeg.samples[0] + (py >> shiftY) * stride;
            uint32_t* out = target.row(y0 + py) + x0;
            for (int px = 0; px < columns; px++) {
                uint32_t y = luma[px >> shiftX];
                out[px] = 0xFF000000u | (y * 0x010101u);
            }
        }
        return;
    }
    // With four components only the first three reach the pixels, read as luma, blue and red
    // difference.
    const int strideY = 8 * c[0].h, strideCb = 8 * c[1].h, strideCr = 8 * c[2].h;
    for (int py = 0; py < rows; py++) {
        const uint8_t* luma = jpeg.samples[0] + (py >> c[0].shiftY) * strideY;
        const uint8_t* blue = jpeg.samples[1] + (py >> c[1].shiftY) * strideCb;
        const uint8_t* red = jpeg.samples[2] + (py >> c[2].shiftY) * strideCr;
        uint32_t* out = target.row(y0 + py) + x0;
        const int sy = c[0].shiftX, sb = c[1].shiftX, sr = c[2].shiftX;
        // The usual layouts (full-size luma, chroma at full or half width) get loops with constant
        // shifts that the compiler can unroll.
        if (sy == 0 && sb == 1 && sr == 1)
            kernels->convertHalf(luma, blue, red, out, columns);
        else if (sy == 0 && sb == 0 && sr == 0)
            kernels->convertFull(luma, blue, red, out, columns);
        else
            convertRowAny(luma, blue, red, out, columns, sy, sb, sr);
    }
}

// The spectral limits are positions in zigzag order. `high` is 0 for the first pass over a band
// and non-zero for a refinement; `low` is the bit position the pass's values are scaled to.
struct Scan {
    int count;
    Component* components[4];
    int spectralStart, spectralEnd, high, low;
    // Blocks still to come in which the current band has no new coefficients. It carries over from
    // block to block, and restart clears it.
    int eobRun;
};

// A whole sequential block, dequantised into `block` (natural order), which must be all zero but for
// the positions listed by the previous call in `written`/`writtenCount`; those are cleared first.
// Returns -1 on a bad code, else 1 when AC coefficients were found and 0 for a DC-only block.
int decodeBlock(BitReader& reader, Component& component, int32_t* block, uint8_t* written,
                int& writtenCount) {
    // Clearing only the listed positions is cheaper than clearing 64 values per block. Position 0
    // is never listed, as every successful call overwrites it.
    for (int i = 0; i < writtenCount; i++)
        block[written[i]] = 0;
    writtenCount = 0;
    const int32_t* quant = jpeg.quant[component.quantTable];
    int t = reader.decode(jpeg.dc[component.dcTable]);
    if (t < 0 || t > 15) return -1;
    component.dcPrediction += reader.extend(t);
    block[0] = component.dcPrediction * quant[0];
    const HuffmanTable& ac = jpeg.ac[component.acTable];
    int any = 0;
    for (int k = 1; k < 64;) {
        // 16 bits cover both the 10-bit window read next and the longest code the ordinary decode
        // may need.
        if (reader.count < 16) reader.fill();
        const int32_t fast = ac.fastAc[reader.bits >> (64 - FAST_BITS)];
        if (fast) {
            reader.bits <<= fast & 15;
            reader.count -= fast & 15;
            k += (fast >> 4) & 15;
            // The run comes from the data and may lead past the last coefficient, so k is checked
            // before it is used as an index.
            if (k > 63) return -1;
            const int natural = zigzag[k++];
            // The arithmetic shift recovers the signed coefficient from the packed entry.
            block[natural] = (fast >> 8) * quant[natural];
            written[writtenCount++] = uint8_t(natural);
            any = 1;
            continue;
        }
        int symbol = reader.decode(ac);
        if (symbol < 0) return -1;
        int run = symbol >> 4, bits = symbol & 15;
        if (bits == 0) {
            // Run 15 without a value means 16 zeros; other runs without a value end the block. The
            // rest needs no writing, as it is already zero.
            if (run != 15) break;
            k += 16;
            continue;
        }
        k += run;
        if (k > 63) return -1;
        int natural = zigzag[k++];
        block[natural] = reader.extend(bits) * quant[natural];
        written[writtenCount++] = uint8_t(natural);
        any = 1;
    }
    return any;
}

// One block's share of a scan into the coefficient buffer. Returns false on a bad code.
bool decodeCoefficients(BitReader& reader, Scan& scan, Component& component, int16_t* coefficients) {
    const int spectralStart = scan.spectralStart, spectralEnd = scan.spectralEnd;
    if (spectralStart == 0) {
        if (scan.high == 0) {
            int t = reader.decode(jpeg.dc[component.dcTable]);
            if (t < 0 || t > 15) return false;
            component.dcPrediction += reader.extend(t);
            // A multiplication instead of a left shift, as the prediction may be negative.
            coefficients[0] = int16_t(component.dcPrediction * (1 << scan.low));
        } else if (reader.getBit()) {
            // ORing the bit in also works for negative values. A DC of -5 first arrives as -3 with
            // low 1 and is stored as -6; the refinement bit 1 at low 0 makes it -5.
            coefficients[0] = int16_t(coefficients[0] | (1 << scan.low));
        }
        // A DC-only scan is done here. A sequential scan that goes through the coefficient buffer
        // continues with its AC values.
        if (spectralEnd == 0) return true;
    }
    const HuffmanTable& ac = jpeg.ac[component.acTable];
    const int first = spectralStart == 0 ? 1 : spectralStart;
    if (scan.high == 0) {
        if (scan.eobRun > 0) {
            // The block lies in an end-of-band run, so the stream holds no bits for it in this
            // pass.
            scan.eobRun--;
            return true;
        }
        for (int k = first; k <= spectralEnd;) {
            int symbol = reader.decode(ac);
            if (symbol < 0) return false;
            int run = symbol >> 4, bits = symbol & 15;
            if (bits == 0) {
                if (run < 15) {
                    // The run is 2^run plus `run` extra bits and includes the present block, hence
                    // the minus 1. Run 3 with extra bits 101 gives 8 - 1 + 5 = 12 further blocks.
                    scan.eobRun = (1 << run) - 1;
                    if (run) scan.eobRun += int(reader.getBits(run));
                    break;
                }
                k += 16;
                continue;
            }
            k += run;
            if (k > 63) return false;
            coefficients[zigzag[k++]] = int16_t(reader.extend(bits) * (1 << scan.low));
        }
        return true;
    }

    // Refinement: one more bit of every coefficient already non-zero, and new ones of magnitude 1.
    const int bit = 1 << scan.low;
    auto refine = [&](int16_t* p) {
        // The correction bit is read first, so it is consumed even when the coefficient already
        // has this bit. The change goes away from zero: -8 with bit 2 becomes -10.
        if (reader.getBit() && (*p & bit) == 0) *p = int16_t(*p >= 0 ? *p + bit : *p - bit);
    };
    int k = first;
    if (scan.eobRun > 0) {
        scan.eobRun--;
        // Even inside an end-of-band run, every non-zero coefficient of the band has its
        // correction bit in the stream. Skipping them would put the reader out of step.
        for (; k <= spectralEnd; k++) {
            int16_t* p = coefficients + zigzag[k];
            if (*p) refine(p);
        }
        return true;
    }
    while (k <= spectralEnd) {
        int symbol = reader.decode(ac);
        if (symbol < 0) return false;
        int run = symbol >> 4, bits = symbol & 15;
        int value = 0;
        if (bits == 0) {
            if (run < 15) {
                scan.eobRun = (1 << run) - 1;
                if (run) scan.eobRun += int(reader.getBits(run));
                // A block has at most 63 AC positions, so a run of 64 can never count down to 0,
                // and the loop below goes on to the end of the band.
                run = 64; // refine the rest of this block, then stop
            }
        } else {
            if (bits != 1) return false;
            // The sign comes in the stream before the correction bits of the coefficients passed
            // on the way, so it must be read before the loop below.
            value = reader.getBit() ? bit : -bit;
        }
        // Only zero coefficients count towards the run; non-zero ones in between are refined. For
        // a run of 15 without a value, the loop passes 15 zeros and stops after the sixteenth,
        // leaving it zero.
        while (k <= spectralEnd) {
            int16_t* p = coefficients + zigzag[k++];
            if (*p) {
                refine(p);
            } else {
                if (run == 0) {
                    if (value) *p = int16_t(value);
                    break;
                }
                run--;
            }
        }
    }
    return true;
}

// Dequantises and transforms every block of MCU (mx, my) from the coefficient buffer.
void transformMcu(int64_t mx, int64_t my) {
    // A fourth component is left out, since writeMcu does not read it.
    for (int i = 0; i < jpeg.componentCount && i < 3; i++) {
        Component& c = jpeg.components[i];
        const int32_t* quant = jpeg.quant[c.quantTable];
        const int stride = 8 * c.h;
        for (int by = 0; by < c.v; by++) {
            for (int bx = 0; bx < c.h; bx++) {
                // Blocks are addressed across the whole component, not per MCU: with h = 2, MCU 3
                // and bx = 1 give block column 7.
                const int16_t* coefficients =
                    c.coefficients + ((my * c.v + by) * c.blocksX + mx * c.h + bx) * 64;
                int32_t block[64];
                bool ac = false;
                for (int k = 0; k < 64; k++) {
                    block[k] = coefficients[k] * quant[k];
                    ac |= k > 0 && coefficients[k] != 0;
                }
                uint8_t* out = jpeg.samples[i] + by * 8 * stride + bx * 8;
                if (ac)
                    kernels->transform(block, out, stride);
                else
                    flatBlock(block[0], out, stride);
            }
        }
    }
}

// Moves the reader over the next restart marker and resets the predictions.
void restart(BitReader& reader, Scan& scan) {
    const uint8_t* data = reader.data;
    // The reader never moves past a marker, so a search from its position cannot miss the one
    // wanted. Stuffed 0xFF 0x00 pairs and repeated 0xFF bytes are skipped by the loop.
    size_t position = reader.position;
    // Bits left in the reader belong to the interval that ended; find the next marker.
    while (position + 1 < reader.size &&
           !(data[position] == 0xFF && data[position + 1] != 0 && data[position + 1] != 0xFF))
        position++;
    // A restart marker is taken; any other marker ends the scan's data (the reader stops on it).
    if (position + 1 < reader.size && data[position + 1] >= 0xD0 && data[position + 1] <= 0xD7) position += 2;
    // Also sets the padding count to zero, so zeros supplied at the end of the previous interval
    // do not count as an overrun in the next.
    reader.reset(position);
    for (int i = 0; i < scan.count; i++)
        scan.components[i]->dcPrediction = 0;
    scan.eobRun = 0;
}

bool allocateCoefficients() {
    // All components are added up before any memory is taken, so a refused image leaves nothing
    // allocated. At 128 bytes per block the limit is 2^22 blocks.
    int64_t total = 0;
    for (int i = 0; i < jpeg.componentCount; i++) {
        const Component& c = jpeg.components[i];
        total += c.blocksX * c.blocksY * 64 * int64_t(sizeof(int16_t));
        if (total > JPEG_MAXCOEFFICIENTBYTES) return false;
    }
    for (int i = 0; i < jpeg.componentCount; i++) {
        Component& c = jpeg.components[i];
        // The memory must start as zeros: scans store only what they carry, and refinement takes a
        // zero to mean "not yet seen".
        c.coefficients = static_cast<int16_t*>(memory_calloc(size_t(c.blocksX * c.blocksY * 64), 2));
    }
    return true;
}

void freeCoefficients() {
    // Goes over all four slots whatever the component count, and clears each pointer so that a
    // later image cannot pick up an old buffer.
    for (Component& c : jpeg.components) {
        memory_free(c.coefficients);
        c.coefficients = nullptr;
    }
}

// SOF0 to SOF2. Returns false for a frame this decoder does not take.
bool readFrame(const uint8_t* segment, size_t length) {
    // A second frame header in the same image is refused, because component sizes and buffers
    // depend on the first.
    if (jpeg.haveFrame || length < 6) return false;
    jpeg.height = byteorder_be16(segment + 1);
    jpeg.width = byteorder_be16(segment + 3);
    jpeg.componentCount = segment[5];
    if (jpeg.width == 0 || jpeg.height == 0 || jpeg.componentCount < 1 || jpeg.componentCount > 4 ||
        length < 6 + 3 * size_t(jpeg.componentCount))
        return false;
    jpeg.hMax = jpeg.vMax = 1;
    for (int i = 0; i < jpeg.componentCount; i++) {
        Component& c = jpeg.components[i];
        const uint8_t* p = segment + 6 + 3 * i;
        c.id = p[0];
        c.h = p[1] >> 4;
        c.v = p[1] & 15;
        c.quantTable = p[2];
        auto powerOfTwo = [](int f) { return f == 1 || f == 2 || f == 4 || f == 8; };
        // Factors that are powers of two let every sample lookup be a shift. The limit of 3 keeps
        // later indexing inside the four quantisation tables.
        if (!powerOfTwo(c.h) || !powerOfTwo(c.v) || c.quantTable > 3) return false;
        if (c.h > jpeg.hMax) jpeg.hMax = c.h;
        if (c.v > jpeg.vMax) jpeg.vMax = c.v;
    }
    jpeg.mcusX = (jpeg.width + 8 * jpeg.hMax - 1) / (8 * jpeg.hMax);
    jpeg.mcusY = (jpeg.height + 8 * jpeg.vMax - 1) / (8 * jpeg.vMax);
    // A second loop, because the largest factors are known only after all components have been
    // read.
    for (int i = 0; i < jpeg.componentCount; i++) {
        Component& c = jpeg.components[i];
        c.shiftX = __builtin_ctz(unsigned(jpeg.hMax / c.h));
        c.shiftY = __builtin_ctz(unsigned(jpeg.vMax / c.v));
        c.blocksX = jpeg.mcusX * c.h;
        c.blocksY = jpeg.mcusY * c.v;
        // Rounds up twice, first to samples and then to blocks. For width 17, largest factor 2 and
        // factor 1 that is 9 samples and 2 blocks.
        c.scanBlocksX = ((jpeg.width * c.h + jpeg.hMax - 1) / jpeg.hMax + 7) / 8;
        c.scanBlocksY = ((jpeg.height * c.v + jpeg.vMax - 1) / jpeg.vMax + 7) / 8;
    }
    // Set last, so a rejected header does not open the way for readScan.
    jpeg.haveFrame = true;
    return true;
}

// Decodes one scan from `position` (just past its header). Returns where the scan's data ended, or
// -1 on an error.
int64_t decodeScan(const uint8_t* data, size_t size, size_t position, Scan& scan, const ImageTarget& target) {
    BitReader reader{data, size, 0, 0, 0, 0, false};
    reader.reset(position);
    for (int i = 0; i < scan.count; i++)
        scan.components[i]->dcPrediction = 0;
    scan.eobRun = 0;
    const bool sequential =
        scan.spectralStart == 0 && scan.spectralEnd == 63 && scan.high == 0 && scan.low == 0;
    const int64_t rowsShown = jpeg.height < target.height ? jpeg.height : target.height;

    // Straight output needs every component's complete coefficients in one scan, as an MCU is
    // coloured as soon as it is decoded. A scan lacking either goes through the buffers below.
    if (!jpeg.coefficientMode && !jpeg.scanDone && sequential && scan.count == jpeg.componentCount) {
        // The whole image in one scan: each block goes straight to the caller's pixels.
        const bool single = scan.count == 1;
        const int64_t mcusX = single ? scan.components[0]->scanBlocksX : jpeg.mcusX;
        const int64_t mcusY = single ? scan.components[0]->scanBlocksY : jpeg.mcusY;
        const int64_t mcuHeight = single ? 8 : 8 * jpeg.vMax;
        int todo = jpeg.restartInterval;
        int32_t block[64];
        uint8_t written[64];
        int writtenCount = 0;
        // Sets up the all-zero block that decodeBlock expects on its first call, together with the
        // empty list.
        memset(block, 0, sizeof block);
        for (int64_t my = 0; my < mcusY; my++) {
            // Rows below the target are not needed. Columns to its right still have to be decoded,
            // since the bits of later blocks can only be found by reading the earlier ones.
            if (my * mcuHeight >= rowsShown) break;
            for (int64_t mx = 0; mx < mcusX; mx++) {
                // With an interval of 4, MCUs 0 to 3 see 4, 3, 2 and 1; MCU 4 sees 0 and restarts.
                // The counter is then set to 3, because that MCU already belongs to the new
                // interval.
                if (jpeg.restartInterval && todo-- == 0) {
                    restart(reader, scan);
                    todo = jpeg.restartInterval - 1;
                }
                for (int i = 0; i < scan.count; i++) {
                    Component& c = *scan.components[i];
                    const int blocksH = single ? 1 : c.h, blocksV = single ? 1 : c.v;
                    const int stride = single ? 8 : 8 * c.h;
                    for (int by = 0; by < blocksV; by++) {
                        for (int bx = 0; bx < blocksH; bx++) {
                            int kind = decodeBlock(reader, c, block, written, writtenCount);
                            if (kind < 0) return -1;
                            // Samples are stored by the component's place in the frame, as
                            // writeMcu expects, and the scan may list the components in another
                            // order.
                            uint8_t* out = jpeg.samples[int(&c - jpeg.components)] + by * 8 * stride + bx * 8;
                            if (kind)
                                kernels->transform(block, out, stride);
                            else
                                flatBlock(block[0], out, stride);
                        }
                    }
                }
                writeMcu(target, mx, my, single);
                // Checked after the MCU is written, so the one in which the data ran out is still
                // shown, completed from zero bits.
                if (reader.overrun()) {
                    jpeg.scanDone = true; // the data ended: keep what was written, and report it
                    jpeg.truncated = true;
                    return int64_t(reader.position);
                }
            }
        }
        jpeg.scanDone = true;
        return int64_t(reader.position);
    }

    if (!jpeg.coefficientMode) {
        // Happens at most once per image; later scans add to the same buffers.
        if (!allocateCoefficients()) return -1;
        jpeg.coefficientMode = true;
    }
    const bool single = scan.count == 1;
    const int64_t mcusX = single ? scan.components[0]->scanBlocksX : jpeg.mcusX;
    const int64_t mcusY = single ? scan.components[0]->scanBlocksY : jpeg.mcusY;
    int todo = jpeg.restartInterval;
    for (int64_t my = 0; my < mcusY; my++) {
        for (int64_t mx = 0; mx < mcusX; mx++) {
            if (jpeg.restartInterval && todo-- == 0) {
                restart(reader, scan);
                todo = jpeg.restartInterval - 1;
            }
            for (int i = 0; i < scan.count; i++) {
                Component& c = *scan.components[i];
                const int blocksH = single ? 1 : c.h, blocksV = single ? 1 : c.v;
                for (int by = 0; by < blocksV; by++) {
                    for (int bx = 0; bx < blocksH; bx++) {
                        // A scan of one component counts its own blocks directly. An interleaved
                        // scan visits h by v blocks per MCU, so the MCU position has to be
                        // multiplied out.
                        int64_t blockX = single ? mx : mx * c.h + bx;
                        int64_t blockY = single ? my : my * c.v + by;
                        int16_t* coefficients = c.coefficients + (blockY * c.blocksX + blockX) * 64;
                        // A bad code fails the whole image: the caller then skips the output step,
                        // and none of the collected coefficients are drawn.
                        if (!decodeCoefficients(reader, scan, c, coefficients)) return -1;
                    }
                }
            }
            if (reader.overrun()) {
                jpeg.truncated = true; // the coefficients decoded so far are still written
                return int64_t(reader.position);
            }
        }
    }
    return int64_t(reader.position);
}

// SOS: the scan header. Returns the offset where the scan's data ended, or -1.
int64_t readScan(const uint8_t* data, size_t size, const uint8_t* segment, size_t length, size_t dataStart,
                 const ImageTarget& target) {
    if (!jpeg.haveFrame || length < 1) return -1;
    Scan scan{};
    scan.count = segment[0];
    // The header holds the count, two bytes per component and three closing bytes.
    if (scan.count < 1 || scan.count > 4 || length < 4 + 2 * size_t(scan.count)) return -1;
    for (int i = 0; i < scan.count; i++) {
        const int id = segment[1 + 2 * i];
        Component* found = nullptr;
        for (int j = 0; j < jpeg.componentCount; j++)
            if (jpeg.components[j].id == id) found = &jpeg.components[j];
        if (!found) return -1;
        // A component listed twice would be decoded twice per MCU with one shared prediction, so
        // it is refused.
        for (int j = 0; j < i; j++)
            if (scan.components[j] == found) return -1;
        found->dcTable = segment[2 + 2 * i] >> 4;
        found->acTable = segment[2 + 2 * i] & 15;
        if (found->dcTable > 3 || found->acTable > 3) return -1;
        scan.components[i] = found;
    }
    const uint8_t* tail = segment + 1 + 2 * scan.count;
    scan.spectralStart = tail[0];
    scan.spectralEnd = tail[1];
    scan.high = tail[2] >> 4;
    scan.low = tail[2] & 15;
    // The limit of 63 keeps zigzag positions inside a block, and 13 keeps the scaling bit inside a
    // 16-bit coefficient.
    if (scan.spectralStart > scan.spectralEnd || scan.spectralEnd > 63 || scan.high > 13 || scan.low > 13)
        return -1;
    const bool sequential =
        scan.spectralStart == 0 && scan.spectralEnd == 63 && scan.high == 0 && scan.low == 0;
    if (!sequential) {
        // Outside a full sequential scan, DC and AC must come in separate scans, and an AC scan
        // may cover only one component.
        if (scan.spectralStart == 0 && scan.spectralEnd != 0) return -1;
        if (scan.spectralStart > 0 && scan.count != 1) return -1;
    }
    // Every table the scan will use must have been defined.
    for (int i = 0; i < scan.count; i++) {
        const Component& c = *scan.components[i];
        // A DC refinement reads plain bits without Huffman codes, so it needs no DC table.
        if (scan.spectralStart == 0 && scan.high == 0 && !jpeg.dc[c.dcTable].defined) return -1;
        if (scan.spectralEnd > 0 && !jpeg.ac[c.acTable].defined) return -1;
    }
    // Covers all components of the frame, not just those of this scan.
    for (int i = 0; i < jpeg.componentCount; i++)
        if (!jpeg.quantDefined[jpeg.components[i].quantTable]) return -1;
    return decodeScan(data, size, dataStart, scan, target);
}

// Must set the same value as the variable's definition below.
void resetSimdLimit() {
    image_jpegSimdLimit = CPUID_SIMD_AVX2;
}
const TestResetHook resetHook(resetSimdLimit);

} // namespace

// Read at the start of each decode; a lower value makes image_jpegKernels choose a simpler set.
int image_jpegSimdLimit = CPUID_SIMD_AVX2;

const JpegKernels& image_jpegPlainKernels() {
    buildTables(); // the colour conversion's tables
    static const JpegKernels plain = {inverseTransform, convertRow<0, 0>, convertRow<0, 1>};
    return plain;
}

// Starts at the lower of the processor's level and the limit and goes down until a level has
// kernels. Level 0 or below always gives the plain set.
const JpegKernels& image_jpegKernels(int limit) {
    const int level = int(cpuid_simdLevel()) < limit ? int(cpuid_simdLevel()) : limit;
    for (int l = level; l > 0; l--)
        if (const JpegKernels* kernels = image_jpegVectorKernels(l)) return *kernels;
    return image_jpegPlainKernels();
}

int image_jpegDimensions(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    size_t position = 2;
    // The size test comes first because size - 8 is unsigned and would wrap for a shorter input.
    // The second test keeps every byte read below, up to position + 8, inside the data.
    while (size >= 8 && position < size - 8) {
        if (data[position] != 0xFF) {
            position++;
            continue;
        }
        const uint8_t marker = data[position + 1];
        if (marker == 0xFF) {
            position++;
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            *height = int32_t(byteorder_be16(data + position + 5));
            *width = int32_t(byteorder_be16(data + position + 7));
            return 1;
        } else if (marker == 0 || marker == 1 || (marker >= 0xD0 && marker <= 0xD9)) {
            // These markers stand alone without a length field.
            position += 2;
        } else {
            // The length counts its own two bytes but not the marker's, hence the 2 added.
            position += 2 + byteorder_be16(data + position + 2);
        }
    }
    return 0;
}

int image_decodeJpeg(const uint8_t* data, size_t size, const ImageTarget& target) {
    buildTables();
    // Must be set before any scan, as decodeScan and writeMcu call through it.
    kernels = &image_jpegKernels(image_jpegSimdLimit);
    jpeg.haveFrame = false;
    jpeg.restartInterval = 0;
    jpeg.coefficientMode = false;
    jpeg.scanDone = false;
    jpeg.truncated = false;
    bool anyScan = false;
    int result = 0;
    size_t position = 2;
    while (position + 1 < size && result == 0) {
        if (data[position] != 0xFF) {
            position++;
            continue;
        }
        const uint8_t marker = data[position + 1];
        if (marker == 0xFF) {
            position++;
            continue;
        }
        if (marker == 0xD9) break;
        if (marker == 0 || marker == 1 || (marker >= 0xD0 && marker <= 0xD8)) {
            position += 2;
            continue;
        }
        if (size - position < 4) {
            break;
        }
        const size_t length = byteorder_be16(data + position + 2);
        if (length < 2) {
            result = -1;
            break;
        }
        if (size - position - 2 < length) {
            jpeg.truncated = true; // a segment cut off by the end of the data: write what the scans gave
            break;
        }
        const uint8_t* segment = data + position + 4;
        const size_t segmentLength = length - 2;
        // Moved on before the segment is handled, so that for a scan header it already points at
        // the entropy-coded data.
        position += 2 + length;
        switch (marker) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
            if (!readFrame(segment, segmentLength)) result = -1;
            break;
        case 0xC4:
            if (!readHuffmanTables(segment, segmentLength)) result = -1;
            break;
        case 0xDB:
            if (!readQuantTables(segment, segmentLength)) result = -1;
            break;
        case 0xDD:
            if (segmentLength < 2)
                result = -1;
            else
                jpeg.restartInterval = int(byteorder_be16(segment));
            break;
        case 0xDA: {
            int64_t end = readScan(data, size, segment, segmentLength, position, target);
            if (end < 0) {
                result = -1;
            } else {
                anyScan = true;
                // Continues where the bit reader stopped, normally on the next marker.
                position = size_t(end);
            }
            break;
        }
        default:
            break; // other frames (lossless, arithmetic) and application data are passed over
        }
        if (jpeg.scanDone) break;
    }
    // Headers alone do not make an image.
    if (result == 0 && !anyScan) result = -1;
    // A truncated image also comes through here, as `result` is still 0, so what was collected is
    // drawn before the failure is returned.
    if (result == 0 && jpeg.coefficientMode) {
        const int64_t right = jpeg.width < target.width ? jpeg.width : target.width;
        const int64_t bottom = jpeg.height < target.height ? jpeg.height : target.height;
        // MCUs wholly outside the target are not transformed.
        for (int64_t my = 0; my < jpeg.mcusY && my * 8 * jpeg.vMax < bottom; my++) {
            for (int64_t mx = 0; mx < jpeg.mcusX && mx * 8 * jpeg.hMax < right; mx++) {
                transformMcu(mx, my);
                writeMcu(target, mx, my);
            }
        }
    }
    // Reached on every path, because errors in the loop set `result` and leave it without
    // returning.
    freeCoefficients();
    return jpeg.truncated ? -1 : result;
}
