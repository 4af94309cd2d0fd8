// DEFLATE decoder: canonical Huffman tables with a first level of 10 (literal/length) or 8 (distance)
// bits and second-level tables for longer codes; a 64-bit bit buffer refilled 8 bytes at a time while
// at least 8 input bytes remain, byte by byte (pulling more input) near the end of a piece.
#include "engine/files/inflate.h"

#include "engine/core/byteorder.h"
#include "engine/core/memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Kept in the stream between calls, so decoding resumes in the middle of a block when the output
// limit interrupts it.
enum : int { STATE_HEADER, STATE_STORED, STATE_HUFFMAN, STATE_DONE, STATE_FAILED };

// A table entry: bits 0-7 how many bits the entry uses, bits 8-15 the operation, bits 16-31 a value.
enum : uint32_t {
    OP_LITERAL = 0x00, // value: the byte
    OP_BASE = 0x10,    // | extra-bit count; value: base length or distance
    OP_INVALID = 0x20, // a symbol that no valid stream uses, or a hole of an incomplete code
    OP_END = 0x40,     // end of block
    OP_LINK = 0x80,    // | second-level bits; value: offset of the second-level table
};

constexpr unsigned LIT_ROOT = 10;
constexpr unsigned DIST_ROOT = 8;
// Code length codes are sent as 3-bit lengths, at most 7, so this table never needs a second
// level.
constexpr unsigned CODELEN_ROOT = 7;

// Indexed by symbol - 257. Symbol 266 has base 13 and one extra bit, so it stands for length 13 or
// 14.
constexpr uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbol 10 has base 33 and 4 extra bits, covering 33 to 48.
constexpr uint16_t distBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the lengths arrive. A header may send fewer than 19, and the ones left out
// count as 0.
constexpr uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class CodeKind { CodeLengths, LitLen, Distance };

inline uint32_t entryBits(uint32_t e) {
    return e & 0xff;
}
inline uint32_t entryOp(uint32_t e) {
    return (e >> 8) & 0xff;
}
inline uint32_t entryValue(uint32_t e) {
    return e >> 16;
}
inline uint32_t makeEntry(uint32_t op, uint32_t value, uint32_t bits) {
    return bits | op << 8 | value << 16;
}

// The bit count is left 0 here; buildTable adds it, as it depends on which table level the entry
// lands in. Literal/length symbols 286 and 287 and distances 30 and 31 have places in the fixed
// codes but decode as invalid.
uint32_t symbolEntry(CodeKind kind, unsigned symbol) {
    switch (kind) {
    case CodeKind::CodeLengths:
        return makeEntry(OP_LITERAL, symbol, 0);
    case CodeKind::LitLen:
        if (symbol < 256) return makeEntry(OP_LITERAL, symbol, 0);
        if (symbol == 256) return makeEntry(OP_END, 0, 0);
        if (symbol < 286) return makeEntry(OP_BASE | lengthExtra[symbol - 257], lengthBase[symbol - 257], 0);
        return makeEntry(OP_INVALID, 0, 0);
    case CodeKind::Distance:
        if (symbol < 30) return makeEntry(OP_BASE | distExtra[symbol], distBase[symbol], 0);
        return makeEntry(OP_INVALID, 0, 0);
    }
    return makeEntry(OP_INVALID, 0, 0);
}

// Huffman codes arrive with their highest bit first, while the bit buffer is read from its low
// end. Reversed, a code can index the table directly: 110 of length 3 becomes 011.
unsigned reverseBits(unsigned code, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i, code >>= 1)
        reversed = reversed << 1 | (code & 1);
    return reversed;
}

// Builds the decoding table of a canonical code from its code lengths. Returns 0, or -1 when the
// lengths are over-subscribed or incomplete (a distance code of one code or none is allowed) or the
// table would not fit.
int buildTable(const uint8_t* lengths, unsigned count, uint32_t* table, unsigned tableSize, unsigned root,
               CodeKind kind) {
    unsigned lengthCount[16] = {};
    for (unsigned i = 0; i < count; ++i)
        lengthCount[lengths[i]]++;
    // Length 0 means the symbol is unused. Left in, its count would shift the first code computed
    // below.
    lengthCount[0] = 0;
    unsigned maxLength = 0;
    for (unsigned length = 15; length >= 1; --length)
        if (lengthCount[length]) {
            maxLength = length;
            break;
        }
    // left counts the codes still free at each length. Lengths 1, 2, 2 give 1, then 0: complete.
    // Three codes of length 1 give -1.
    int left = 1;
    for (unsigned length = 1; length <= 15; ++length) {
        left = left * 2 - int(lengthCount[length]);
        if (left < 0) return -1; // over-subscribed
    }
    if (left > 0 && !(kind == CodeKind::Distance && maxLength <= 1)) return -1; // incomplete

    // An invalid entry claims one bit so that the byte-wise decoder reads at least that far first.
    const uint32_t invalid = makeEntry(OP_INVALID, 0, 1);
    const unsigned rootSize = 1u << root;
    for (unsigned i = 0; i < rootSize; ++i)
        table[i] = invalid;

    // A counting sort by length, then by symbol, which is the canonical order. No length exceeds
    // 15, so offsets[16] is not advanced by the sort and still holds the number of codes.
    unsigned offsets[17] = {};
    for (unsigned length = 1; length <= 15; ++length)
        offsets[length + 1] = offsets[length] + lengthCount[length];
    uint16_t sorted[320];
    for (unsigned symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol]) sorted[offsets[lengths[symbol]]++] = uint16_t(symbol);
    const unsigned codes = offsets[16];
    unsigned nextCode[16] = {};
    // The first code of each length follows the last one of the length before, with a zero
    // appended. Lengths 1, 2, 2 get the codes 0, 10 and 11.
    unsigned code = 0;
    for (unsigned length = 1; length <= 15; ++length) {
        code = (code + lengthCount[length - 1]) << 1;
        nextCode[length] = code;
    }

    // Codes of each length not yet placed; the second-level sizing below must not count those
    // already in the table.
    unsigned remaining[16];
    memcpy(remaining, lengthCount, sizeof remaining);
    unsigned used = rootSize;
    int currentPrefix = -1;
    unsigned subBase = 0, subBits = 0;
    for (unsigned i = 0; i < codes; ++i) {
        const unsigned symbol = sorted[i];
        const unsigned length = lengths[symbol];
        const unsigned reversed = reverseBits(nextCode[length]++, length);
        const uint32_t entry = symbolEntry(kind, symbol);
        if (length <= root) {
            // The bits above a short code belong to whatever follows, so the entry is repeated for
            // each of their values: a 3-bit code fills 128 of 1024 slots.
            for (unsigned k = reversed; k < rootSize; k += 1u << length)
                table[k] = entry | length;
        } else {
            // The low root bits are the first ones read. Canonical order keeps codes with the same
            // prefix together, so one open second-level table is enough.
            const unsigned prefix = reversed & (rootSize - 1);
            if (int(prefix) != currentPrefix) {
                // The second-level table must hold every code that shares this prefix: grow it
                // while the codes of the next lengths still fill the space left.
                subBits = length - root;
                // With root 10, one 11-bit and two 12-bit codes sharing a prefix: one bit gives
                // room 2, the 11-bit code leaves 1, and growing to two bits gives 4 slots, which
                // the three codes fill as 2 + 1 + 1.
                int room = 1 << subBits;
                while (subBits + root < maxLength) {
                    room -= int(remaining[subBits + root]);
                    if (room <= 0) break;
                    subBits++;
                    room <<= 1;
                }
                subBase = used;
                used += 1u << subBits;
                // Tested before the new table is written, so a code needing too much space fails
                // without running past the array.
                if (used > tableSize) return -1;
                for (unsigned k = 0; k < (1u << subBits); ++k)
                    table[subBase + k] = invalid;
                table[prefix] = makeEntry(OP_LINK | subBits, subBase, root);
                currentPrefix = int(prefix);
            }
            // The link entry has already used the root bits, so the final entry counts only the
            // rest.
            const unsigned subLength = length - root;
            for (unsigned k = reversed >> root; k < (1u << subBits); k += 1u << subLength)
                table[subBase + k] = entry | subLength;
        }
        remaining[length]--;
    }
    return 0;
}

// Tables for the fixed codes that DEFLATE defines. All 288 and 32 symbols are needed to make the
// codes complete, though a few of them are invalid in a stream.
struct FixedTables {
    uint32_t lit[INFLATE_LIT_TABLE_SIZE];
    uint32_t dist[INFLATE_DIST_TABLE_SIZE];
    FixedTables() {
        uint8_t lengths[288];
        for (int i = 0; i < 144; ++i)
            lengths[i] = 8;
        for (int i = 144; i < 256; ++i)
            lengths[i] = 9;
        for (int i = 256; i < 280; ++i)
            lengths[i] = 7;
        for (int i = 280; i < 288; ++i)
            lengths[i] = 8;
        buildTable(lengths, 288, lit, INFLATE_LIT_TABLE_SIZE, LIT_ROOT, CodeKind::LitLen);
        uint8_t distLengths[32];
        memset(distLengths, 5, sizeof distLengths);
        buildTable(distLengths, 32, dist, INFLATE_DIST_TABLE_SIZE, DIST_ROOT, CodeKind::Distance);
    }
};

const FixedTables& fixedTables() {
    // Built on first use; C++ guarantees that a local static is initialised once even with several
    // threads.
    static const FixedTables tables;
    return tables;
}

// Copies a match of `length` bytes from `distance` bytes back. May write up to 7 bytes past the end
// (the caller guarantees the room) when the distance is 8 or more.
inline void copyMatch(uint8_t* dst, unsigned distance, unsigned length) {
    const uint8_t* src = dst - distance;
    // At this distance an 8-byte chunk never overlaps its source. A length of 9 writes 16 bytes,
    // which is the 7-byte overrun.
    if (distance >= 8) {
        for (;;) {
            memcpy(dst, src, 8);
            if (length <= 8) return;
            dst += 8;
            src += 8;
            length -= 8;
        }
    }
    if (distance == 1) {
        memset(dst, *src, length);
        return;
    }
    // For distances 2 to 7 the copy must go byte by byte, since it reads bytes it has just
    // written: distance 3 and length 7 after abc give abcabca.
    for (unsigned i = 0; i < length; ++i)
        dst[i] = src[i];
}

// The decoding loop, with the stream's hot fields held in locals.
class Decoder {
public:
    explicit Decoder(InflateStream* s)
        : s_(s), bits_(s->bitBuffer), bitCount_(s->bitCount), in_(s->in), inEnd_(s->inEnd), out_(s->out),
          total_(s->total), capacity_(s->outCapacity) {}
    // The stream's input position, bit buffer and total are out of date while a Decoder lives;
    // this writes them back. The output pointer and capacity do not change.
    ~Decoder() {
        s_->bitBuffer = bits_;
        s_->bitCount = bitCount_;
        s_->in = in_;
        s_->inEnd = inEnd_;
        s_->total = total_;
    }

    template <bool Ring> int run(uint64_t limit);

private:
    InflateStream* s_;
    // The next bit of input is bit 0. Above bitCount_ there may be bits left by refillFast; they
    // equal the input still at in_, so adding those bytes again changes nothing.
    uint64_t bits_;
    unsigned bitCount_;
    const uint8_t* in_;
    const uint8_t* inEnd_;
    uint8_t* out_;
    uint64_t total_;
    size_t capacity_;

    bool fetch() {
        // Entered only with the current piece used up. A callback error, a size of 0 and a null
        // pointer all count as the end of the input.
        while (in_ == inEnd_) {
            const uint8_t* data = nullptr;
            size_t size = 0;
            if (!s_->refill || s_->refill(s_->user, &data, &size) != 0 || size == 0 || !data) return false;
            in_ = data;
            inEnd_ = data + size;
        }
        return true;
    }
    bool pullByte() {
        if (in_ == inEnd_ && !fetch()) return false;
        bits_ |= uint64_t(*in_++) << bitCount_;
        bitCount_ += 8;
        return true;
    }
    bool need(unsigned count) {
        while (bitCount_ < count)
            if (!pullByte()) return false;
        return true;
    }
    void drop(unsigned count) {
        bits_ >>= count;
        bitCount_ -= count;
        if (bitCount_ == 0) bits_ = 0;
    }
    uint32_t take(unsigned count) {
        uint32_t value = uint32_t(bits_ & ((uint64_t(1) << count) - 1));
        drop(count);
        return value;
    }
    // Refills to at least 56 bits; needs 8 readable input bytes.
    void refillFast() {
        // With 13 bits held, 6 whole bytes are taken and the count becomes 61, which is 13 | 56.
        // The 8 bytes loaded may overlap the next refill.
        bits_ |= byteorder_le64(in_) << bitCount_;
        in_ += (63 - bitCount_) >> 3;
        bitCount_ |= 56;
    }
    // Decodes one symbol reading input byte by byte; false when the input runs out.
    bool decodeSlow(const uint32_t* table, unsigned root, uint32_t& entry) {
        // Bits not yet read may be missing from the index, so an entry is accepted only when its
        // own length is covered by bits really held; otherwise one more byte is pulled and the
        // lookup repeated.
        for (;;) {
            entry = table[bits_ & ((1u << root) - 1)];
            if (entryBits(entry) <= bitCount_) break;
            if (!pullByte()) return false;
        }
        if (entryOp(entry) & OP_LINK) {
            const unsigned sub = entryOp(entry) & 15;
            const uint32_t base = entryValue(entry);
            drop(root);
            for (;;) {
                entry = table[base + (bits_ & ((1u << sub) - 1))];
                if (entryBits(entry) <= bitCount_) break;
                if (!pullByte()) return false;
            }
        }
        drop(entryBits(entry));
        return true;
    }
    int readHeader();
    int readDynamicTables();
};

int Decoder::readDynamicTables() {
    // 5 + 5 + 4 bits for the three counts.
    if (!need(14)) return -1;
    const unsigned litCount = take(5) + 257;
    const unsigned distCount = take(5) + 1;
    const unsigned codeLengthCount = take(4) + 4;
    if (litCount > 286 || distCount > 30) return -1;
    uint8_t codeLengths[19] = {};
    for (unsigned i = 0; i < codeLengthCount; ++i) {
        if (!need(3)) return -1;
        codeLengths[codeLengthOrder[i]] = uint8_t(take(3));
    }
    // The literal table serves as scratch space for the code length code; it is rebuilt once the
    // lengths are read.
    if (buildTable(codeLengths, 19, s_->litTable, INFLATE_LIT_TABLE_SIZE, CODELEN_ROOT,
                   CodeKind::CodeLengths) != 0)
        return -1;
    // Literal and distance lengths form one sequence because a repeat may run across the boundary
    // between them.
    uint8_t lengths[286 + 30];
    const unsigned total = litCount + distCount;
    unsigned n = 0;
    while (n < total) {
        uint32_t entry;
        if (!decodeSlow(s_->litTable, CODELEN_ROOT, entry) || entryOp(entry) != OP_LITERAL) return -1;
        const unsigned symbol = entryValue(entry);
        if (symbol < 16) {
            lengths[n++] = uint8_t(symbol);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 write 3 to 10 and 11 to
        // 138 zeros.
        if (symbol == 16) {
            if (n == 0) return -1; // nothing to repeat
            if (!need(2)) return -1;
            repeat = 3 + take(2);
            value = lengths[n - 1];
        } else if (symbol == 17) {
            if (!need(3)) return -1;
            repeat = 3 + take(3);
        } else {
            if (!need(7)) return -1;
            repeat = 11 + take(7);
        }
        // A repeat must end within the announced number of lengths; this also keeps the memset
        // inside the array.
        if (n + repeat > total) return -1;
        memset(lengths + n, value, repeat);
        n += repeat;
    }
    if (lengths[256] == 0) return -1; // a block that cannot end
    if (buildTable(lengths, litCount, s_->litTable, INFLATE_LIT_TABLE_SIZE, LIT_ROOT, CodeKind::LitLen) != 0)
        return -1;
    if (buildTable(lengths + litCount, distCount, s_->distTable, INFLATE_DIST_TABLE_SIZE, DIST_ROOT,
                   CodeKind::Distance) != 0)
        return -1;
    s_->lit = s_->litTable;
    s_->dist = s_->distTable;
    return 0;
}

int Decoder::readHeader() {
    if (!need(3)) return -1;
    s_->finalBlock = take(1) != 0;
    switch (take(2)) {
    case 0: {
        // A stored block starts on a byte boundary. With 29 bits held, 5 are dropped, and the 24
        // left are whole bytes that belong to the block.
        drop(bitCount_ & 7);
        if (!need(32)) return -1;
        const uint32_t length = take(16);
        const uint32_t complement = take(16);
        // The length is followed by its complement, so a damaged header is noticed before any data
        // is copied. A length of 0 is valid and copies nothing.
        if (length != (~complement & 0xffff)) return -1;
        s_->storedLeft = length;
        s_->state = STATE_STORED;
        return 0;
    }
    case 1:
        s_->lit = fixedTables().lit;
        s_->dist = fixedTables().dist;
        s_->state = STATE_HUFFMAN;
        return 0;
    case 2:
        if (readDynamicTables() != 0) return -1;
        s_->state = STATE_HUFFMAN;
        return 0;
    default:
        return -1; // reserved block type
    }
}

template <bool Ring> int Decoder::run(uint64_t limit) {
    // Works as a mask only for a ring whose size is a power of two; the linear output does not use
    // it.
    const size_t mask = capacity_ - 1;
    // Where output byte number n goes.
    auto at = [&](uint64_t n) -> uint8_t* { return out_ + (Ring ? (n & mask) : n); };
    // Room for one longest match plus the 7 bytes a chunked copy may run over.
    constexpr size_t slack = INFLATE_MAX_OVERSHOOT + 8;

    for (;;) {
        switch (s_->state) {
        case STATE_DONE:
            return 1;
        case STATE_FAILED:
            return -1;
        case STATE_HEADER:
            // limit counts output bytes since the stream was started, not since this call. It is
            // tested before anything is read, so a stream stopped exactly at its last byte returns
            // 0 until a higher limit lets the end be read.
            if (total_ >= limit) return 0;
            if (readHeader() != 0) return -1;
            continue;
        case STATE_STORED:
            while (s_->storedLeft > 0) {
                if (total_ >= limit) return 0;
                if (!Ring && total_ >= capacity_) return -1;
                // Whole bytes already in the bit buffer come before those at in_ and must go out
                // first.
                if (bitCount_ >= 8) {
                    *at(total_++) = uint8_t(take(8));
                    s_->storedLeft--;
                    continue;
                }
                // The block copy moves in_ forward without the bit buffer, so bits read ahead by
                // refillFast would no longer match and are cleared.
                bits_ = 0;
                bitCount_ = 0;
                if (in_ == inEnd_ && !fetch()) return -1;
                size_t count = std::min<size_t>(s_->storedLeft, size_t(inEnd_ - in_));
                count = std::min<uint64_t>(count, limit - total_);
                // A ring copy stops at the end of the buffer and the next round continues at its
                // start. A linear copy stops at the capacity; if data remains then, the test above
                // fails the stream.
                if (Ring)
                    count = std::min<size_t>(count, capacity_ - (total_ & mask));
                else
                    count = std::min<uint64_t>(count, capacity_ - total_);
                memcpy(at(total_), in_, count);
                in_ += count;
                total_ += count;
                s_->storedLeft -= uint32_t(count);
            }
            s_->state = s_->finalBlock ? STATE_DONE : STATE_HEADER;
            continue;
        case STATE_HUFFMAN: {
            const uint32_t* lit = s_->lit;
            const uint32_t* dist = s_->dist;
            for (;;) {
                if (total_ >= limit) return 0;
                // In a ring the room is measured to the end of the buffer, so the last stretch of
                // each lap takes the slow path, which wraps every byte.
                const bool roomy = Ring ? (total_ & mask) + slack <= capacity_ : total_ + slack <= capacity_;
                if (inEnd_ - in_ >= 8 && roomy) {
                    // Fast path: one refill covers a length and a distance with their extra bits.
                    refillFast();
                    // The most one round can use is 15 + 5 bits for the length and 15 + 13 for the
                    // distance, 48 of the 56 held.
                    uint32_t entry = lit[bits_ & ((1u << LIT_ROOT) - 1)];
                    if (entryOp(entry) & OP_LINK) {
                        bits_ >>= LIT_ROOT;
                        bitCount_ -= LIT_ROOT;
                        entry = lit[entryValue(entry) + (bits_ & ((1u << (entryOp(entry) & 15)) - 1))];
                    }
                    bits_ >>= entryBits(entry);
                    bitCount_ -= entryBits(entry);
                    const uint32_t op = entryOp(entry);
                    if (op == OP_LITERAL) {
                        *at(total_++) = uint8_t(entryValue(entry));
                        continue;
                    }
                    // Links are resolved by now, so what is neither a literal nor a base is the
                    // end of the block or an invalid code. The break leaves the symbol loop only.
                    if (!(op & OP_BASE)) {
                        if (op == OP_END) break;
                        return -1;
                    }
                    unsigned extra = op & 15;
                    const unsigned length = entryValue(entry) + unsigned(bits_ & ((1u << extra) - 1));
                    bits_ >>= extra;
                    bitCount_ -= extra;
                    entry = dist[bits_ & ((1u << DIST_ROOT) - 1)];
                    if (entryOp(entry) & OP_LINK) {
                        bits_ >>= DIST_ROOT;
                        bitCount_ -= DIST_ROOT;
                        entry = dist[entryValue(entry) + (bits_ & ((1u << (entryOp(entry) & 15)) - 1))];
                    }
                    bits_ >>= entryBits(entry);
                    bitCount_ -= entryBits(entry);
                    if (!(entryOp(entry) & OP_BASE)) return -1;
                    extra = entryOp(entry) & 15;
                    const unsigned distance = entryValue(entry) + unsigned(bits_ & ((1u << extra) - 1));
                    bits_ >>= extra;
                    bitCount_ -= extra;
                    // A match may not reach back before the first byte of output.
                    if (distance > total_) return -1;
                    uint8_t* dst = at(total_);
                    if (!Ring) {
                        copyMatch(dst, distance, length);
                    } else {
                        // At ring position 10 a distance of 100 starts 90 bytes before the end of
                        // the buffer. A length of 50 needs 58 bytes there and is copied in chunks;
                        // a length of 100 crosses the end and goes byte by byte.
                        const size_t source = (total_ - distance) & mask;
                        if (source < (total_ & mask)) {
                            copyMatch(dst, distance, length); // same lap of the ring: plain history
                        } else if (source + length + 8 <= capacity_) {
                            // The previous lap, at least half the ring away: no overlap.
                            const uint8_t* src = out_ + source;
                            for (unsigned i = 0; i < length; i += 8)
                                memcpy(dst + i, src + i, 8);
                        } else {
                            for (unsigned i = 0; i < length; ++i)
                                out_[(total_ + i) & mask] = out_[(total_ - distance + i) & mask];
                        }
                    }
                    total_ += length;
                    continue;
                }
                // Slow path: near the end of the input piece or of the output room.
                uint32_t entry;
                if (!decodeSlow(lit, LIT_ROOT, entry)) return -1;
                const uint32_t op = entryOp(entry);
                if (op == OP_LITERAL) {
                    if (!Ring && total_ >= capacity_) return -1;
                    *at(total_++) = uint8_t(entryValue(entry));
                    continue;
                }
                if (!(op & OP_BASE)) {
                    if (op == OP_END) break;
                    return -1;
                }
                if (!need(op & 15)) return -1;
                const unsigned length = entryValue(entry) + take(op & 15);
                if (!decodeSlow(dist, DIST_ROOT, entry) || !(entryOp(entry) & OP_BASE)) return -1;
                if (!need(entryOp(entry) & 15)) return -1;
                const unsigned distance = entryValue(entry) + take(entryOp(entry) & 15);
                if (distance > total_) return -1;
                // A match that does not fit whole fails the stream before any of it is written.
                if (!Ring && total_ + length > capacity_) return -1;
                // One byte at a time through at(), which handles both overlap with the source and
                // wrapping.
                for (unsigned i = 0; i < length; ++i)
                    *at(total_ + i) = *at(total_ - distance + i);
                total_ += length;
            }
            s_->state = s_->finalBlock ? STATE_DONE : STATE_HEADER;
            continue;
        }
        default:
            return -1;
        }
    }
}

void start(InflateStream* stream, uint8_t* out, size_t capacity, bool ring, InflateRefill refill,
           void* user) {
    stream->refill = refill;
    stream->user = user;
    // Two equal pointers mean no input, so the first read calls refill.
    stream->in = nullptr;
    stream->inEnd = nullptr;
    stream->bitBuffer = 0;
    stream->bitCount = 0;
    stream->out = out;
    stream->outCapacity = capacity;
    stream->ring = ring;
    stream->total = 0;
    stream->state = STATE_HEADER;
    stream->finalBlock = false;
    stream->storedLeft = 0;
    stream->lit = nullptr;
    stream->dist = nullptr;
}

struct MemorySource {
    const uint8_t* data;
    size_t size;
};

// Hands over the whole buffer once. The second call reports size 0, which fetch takes as the end
// of the input, so a truncated stream fails.
int memoryRefill(void* user, const uint8_t** data, size_t* size) {
    MemorySource* source = static_cast<MemorySource*>(user);
    *data = source->data;
    *size = source->size;
    source->size = 0;
    return 0;
}

} // namespace

void inflate_startRing(InflateStream* stream, uint8_t* ring, InflateRefill refill, void* user) {
    // The caller's buffer must hold INFLATE_RING_SIZE bytes and stay in place between calls, since
    // matches read earlier output from it.
    start(stream, ring, INFLATE_RING_SIZE, true, refill, user);
}

void inflate_startLinear(InflateStream* stream, uint8_t* out, size_t capacity, InflateRefill refill,
                         void* user) {
    start(stream, out, capacity, false, refill, user);
}

int inflate_decode(InflateStream* stream, uint64_t limit) {
    int result;
    {
        // The decoder's destructor stores the position at the end of this block, which lets the
        // next call continue there.
        Decoder decoder(stream);
        result = stream->ring ? decoder.run<true>(limit) : decoder.run<false>(limit);
    }
    // Makes every failure permanent: later calls return -1 at once.
    if (result < 0) stream->state = STATE_FAILED;
    return result;
}

int64_t inflate_buffer(const void* src, size_t srcLength, void* dst, size_t capacity) {
    MemorySource source{static_cast<const uint8_t*>(src), srcLength};
    InflateStream* stream = static_cast<InflateStream*>(memory_alloc(sizeof(InflateStream)));
    inflate_startLinear(stream, static_cast<uint8_t*>(dst), capacity, memoryRefill, &source);
    // Without a limit the call runs to the end of the stream or to an error, so 1 is the only
    // success.
    const int result = inflate_decode(stream, UINT64_MAX);
    const int64_t produced = int64_t(stream->total);
    memory_free(stream);
    // After a failure the bytes decoded so far remain in dst. Input beyond the final block is
    // ignored.
    return result == 1 ? produced : -1;
}
