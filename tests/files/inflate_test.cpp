/*
 * Checks a raw DEFLATE decoder through its two entries: inflate_buffer, which decodes into one
 * block of memory, and the InflateStream calls, which pull input through a callback and write into
 * a ring. Good streams come from Python's zlib or are built bit by bit with BitWriter and
 * DynamicBlock; corruptCases builds the bad ones. decodeAll and decodeRing wrap the two entries,
 * so one stream can be put through both. The tests expect the byte count from the first entry, 1
 * from the second once the stream has ended, and -1 from either for a refused stream.
 */
#include "engine/files/inflate.h"
#include "tests/support/files_testutil.h"
#include "tests/support/fixture.h"

#include <algorithm>
#include <cstring>

using namespace filestest;

namespace {

class InflateTest : public OstravelTest {};

// Writes a DEFLATE bit stream: fields go in lowest bit first, Huffman codes highest bit first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // Counts bits over the whole stream, so a new byte is started whenever it is a multiple of 8.
    // It must stay in step with bytes; assigning {} to a writer clears both.
    unsigned bitPos = 0;
    // The count may be up to 32. Writing 1 in one bit and then 2 in two bits sets bits 0 and 2,
    // which gives the byte 0x05.
    void bits(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++bitPos) {
            if (bitPos % 8 == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= uint8_t(1u << (bitPos % 8));
        }
    }
    // Sends the code one bit at a time from its top bit down: code 1 of length 7 becomes six zero
    // bits and a one. A length of 0 writes nothing.
    void code(uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;)
            bits(code >> i & 1, 1);
    }
};

// The canonical codes of a set of code lengths, as the DEFLATE format defines them.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
    // Indexed by code length, so no length may be above 15.
    unsigned count[16] = {}, next[16] = {};
    for (uint8_t l : lengths)
        count[l]++;
    // Length 0 means that a symbol has no code. Left in, those symbols would push up the first
    // code of every length.
    count[0] = 0;
    unsigned code = 0;
    for (int l = 1; l < 16; ++l) {
        // The first code of a length follows the last one of the length before, with a zero bit
        // appended. For one code of 1 bit and two of 2 bits, the first codes are 0 and (0 + 1) <<
        // 1 = 2, so the three codes are 0, 10 and 11 in binary.
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    // Walking the symbols in rising order hands out the codes of one length in symbol order, as
    // the decoder rebuilds them. Symbols without a code keep 0.
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// The order in which a dynamic block header lists the lengths of the code-length codes.
constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block header whose code-length code gives symbols 0..15 four bits each (a complete code),
// followed by the given literal/length and distance code lengths written one by one.
struct DynamicBlock {
    // Both must be filled before header() runs, which derives the code tables below from them;
    // litSym and distSym need those tables.
    std::vector<uint8_t> lit, dist;
    std::vector<uint32_t> litCodes, distCodes;
    // The two count fields are passed as they go into the stream and are not checked against the
    // vectors, so a caller can write counts the format forbids.
    void header(BitWriter& w, bool final, unsigned hlitField, unsigned hdistField) {
        w.bits(final, 1);
        w.bits(2, 2);
        w.bits(hlitField, 5);
        w.bits(hdistField, 5);
        w.bits(15, 4); // all 19 code-length lengths
        // Sixteen codes of four bits fill the code space exactly. Symbols 16 to 18, the repeats,
        // get no code, so every length has to be written out.
        for (uint8_t sym : kOrder)
            w.bits(sym < 16 ? 4 : 0, 3);
        // With sixteen codes of equal length the canonical code of symbol n is n itself, so a
        // length is its own code.
        for (uint8_t l : lit)
            w.code(l, 4);
        for (uint8_t l : dist)
            w.code(l, 4);
        litCodes = canonicalCodes(lit);
        distCodes = canonicalCodes(dist);
    }
    // The fields hold the counts less 257 and 1: 258 literal/length lengths and one distance
    // length give 1 and 0. Fewer than 257 or 1 would wrap round.
    void write(BitWriter& w) { header(w, true, unsigned(lit.size() - 257), unsigned(dist.size() - 1)); }
    void litSym(BitWriter& w, unsigned s) { w.code(litCodes[s], lit[s]); }
    void distSym(BitWriter& w, unsigned s) { w.code(distCodes[s], dist[s]); }
};

std::vector<uint8_t> decodeAll(const std::vector<uint8_t>& stream, size_t capacity, int64_t* result) {
    // The spare byte keeps the vector from being empty, and so its data pointer valid, when the
    // capacity is 0. The decoder is told the capacity without it.
    std::vector<uint8_t> out(capacity + 1);
    *result = inflate_buffer(stream.data(), stream.size(), out.data(), capacity);
    // A refused stream and an empty one both give an empty vector; the result tells them apart.
    out.resize(*result > 0 ? size_t(*result) : 0);
    return out;
}

// Feeds the stream in pieces of `piece` bytes and decodes into the ring in 16384-byte steps, as the
// archive reader does.
struct PieceSource {
    const std::vector<uint8_t>* data;
    // The offset stays at or below the data size, because each refill takes no more than what is
    // left.
    size_t offset, piece;
};
int pieceRefill(void* user, const uint8_t** data, size_t* size) {
    PieceSource* source = static_cast<PieceSource*>(user);
    *size = std::min(source->piece, source->data->size() - source->offset);
    *data = source->data->data() + source->offset;
    // Once the input is used up, further calls hand over 0 bytes and still return 0, which is how
    // the end of the input is shown.
    source->offset += *size;
    return 0;
}
// Returns the decoder's last result: 0 keeps the loop going, 1 and -1 end it. The ring and the
// source live in this function, so they outlast the stream that points to them.
int decodeRing(const std::vector<uint8_t>& stream, size_t piece, std::vector<uint8_t>& out) {
    std::vector<uint8_t> ring(INFLATE_RING_SIZE);
    auto* s = new InflateStream;
    PieceSource source{&stream, 0, piece};
    inflate_startRing(s, ring.data(), pieceRefill, &source);
    out.clear();
    int result = 0;
    while (result == 0) {
        const uint64_t before = out.size();
        // The limit is a running total, not a step size: each round asks for 16384 bytes beyond
        // those already copied out.
        result = inflate_decode(s, before + 16384);
        // Copies what this round produced before the next one can overwrite it in the ring. It
        // also runs on the last round, so the tail of the output is kept.
        for (uint64_t n = before; n < s->total; ++n)
            out.push_back(ring[n % INFLATE_RING_SIZE]);
    }
    delete s;
    return result;
}

TEST_F(InflateTest, DecodesPythonZlibStreamsExactly) {
    const std::string dir = tempDir();
    // The window setting of -15 makes zlib write bare DEFLATE without header or checksum. Level 0
    // gives stored blocks and Z_FIXED gives fixed codes; with five inputs and five variants there
    // are 25 streams. The runs input is 226800 bytes long and rich in overlapping matches.
    ASSERT_EQ(runPython(dir, R"(
import zlib, random
random.seed(7)
rnd = bytes(random.getrandbits(8) for _ in range(200000))
words = [b'sector', b'wall', b'sprite', b'ceiling', b'floor', b'tag', b' ', b'\n', b'0123']
text = b''.join(random.choice(words) for _ in range(120000))
runs = b'a' * 70000 + b'ab' * 40000 + bytes(range(256)) * 300
cases = {'random': rnd, 'text': text, 'runs': runs, 'empty': b'', 'one': b'x'}
for name, data in cases.items():
    for level in (0, 1, 6, 9):
        c = zlib.compressobj(level, zlib.DEFLATED, -15)
        open('%s_%d.raw' % (name, level), 'wb').write(c.compress(data) + c.flush())
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_FIXED)
    open('%s_fixed.raw' % name, 'wb').write(c.compress(data) + c.flush())
    open('%s.bin' % name, 'wb').write(data)
)")
                  .status,
              0);
    for (const char* name : {"random", "text", "runs", "empty", "one"}) {
        const std::vector<uint8_t> expected = readFile(dir + "/" + name + ".bin");
        for (const char* variant : {"0", "1", "6", "9", "fixed"}) {
            SCOPED_TRACE(std::string(name) + "_" + variant);
            const std::vector<uint8_t> stream = readFile(dir + "/" + name + "_" + variant + ".raw");
            int64_t result = 0;
            // The capacity is exactly the output size, so the decoder must still take in the end
            // of the stream when its output is already full.
            std::vector<uint8_t> out = decodeAll(stream, expected.size(), &result);
            ASSERT_EQ(result, int64_t(expected.size()));
            EXPECT_TRUE(out == expected);
            // One byte too little room is refused, not overrun.
            if (!expected.empty()) {
                // The empty input is left out because its size less one would wrap to a huge
                // capacity.
                decodeAll(stream, expected.size() - 1, &result);
                EXPECT_EQ(result, -1);
            }
            // Pieces of one byte put a refill inside codes and extra bits. The largest piece holds
            // any of these streams whole, since the longest input is at most 840000 bytes.
            for (size_t piece : {size_t(1), size_t(13), size_t(4096), size_t(1) << 20}) {
                ASSERT_EQ(decodeRing(stream, piece, out), 1) << "piece " << piece;
                EXPECT_TRUE(out == expected) << "piece " << piece;
            }
        }
    }
}

TEST_F(InflateTest, SingleDistanceCodeAndStoredBlocksDecode) {
    // A distance code with one code of one bit is valid: "a" then a match of 3 at distance 1.
    DynamicBlock block;
    // Lengths 1, 2 and 2 fill the code space: 1/2 + 1/4 + 1/4 = 1. Symbol 256 ends the block and
    // 257 is a match of length 3 without extra bits.
    block.lit.assign(258, 0);
    block.lit['a'] = 1;
    block.lit[256] = 2;
    block.lit[257] = 2;
    block.dist = {1};
    BitWriter w;
    block.write(w);
    block.litSym(w, 'a');
    block.litSym(w, 257);
    // Distance symbol 0 is distance 1, so the match copies bytes it has just written itself: one
    // "a" grows to four.
    block.distSym(w, 0);
    block.litSym(w, 256);
    int64_t result = 0;
    std::vector<uint8_t> out = decodeAll(w.bytes, 100, &result);
    ASSERT_EQ(result, 4);
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaaa");

    // Two stored blocks, the first empty and not final.
    BitWriter s;
    s.bits(0, 1);
    s.bits(0, 2);
    // A stored block's length starts on a byte boundary: 3 header bits and 5 bits of padding. The
    // whole empty block takes 40 bits, so the next one needs the same padding.
    s.bits(0, 5);
    s.bits(0, 16);
    s.bits(0xffff, 16);
    s.bits(1, 1);
    s.bits(0, 2);
    s.bits(0, 5);
    s.bits(3, 16);
    // The length is followed by its complement: 3 goes with 0xfffc.
    s.bits(0xfffc, 16);
    for (char c : std::string("xyz"))
        s.bits(uint8_t(c), 8);
    out = decodeAll(s.bytes, 100, &result);
    ASSERT_EQ(result, 3);
    EXPECT_EQ(std::string(out.begin(), out.end()), "xyz");
}

struct CorruptCase {
    // Not owned, so it must point to text that outlives the case; the cases here use string
    // literals.
    const char* name;
    std::vector<uint8_t> stream;
};

std::vector<CorruptCase> corruptCases() {
    std::vector<CorruptCase> cases;
    // Copies the bytes, so the same writer can be cleared and used for the next case.
    auto add = [&](const char* name, const BitWriter& w) { cases.push_back({name, w.bytes}); };
    BitWriter w;
    w.bits(1, 1);
    w.bits(3, 2);
    add("reserved block type, final", w);
    w = {};
    w.bits(0, 1);
    w.bits(3, 2);
    // A sound, empty final block follows, so the refusal has to come from the reserved type and
    // not from running out of input.
    w.bits(1, 1);
    w.bits(1, 2);
    w.code(0, 7);
    add("reserved block type, not final", w);
    for (unsigned symbol : {286u, 287u}) {
        w = {};
        w.bits(1, 1);
        w.bits(1, 2);
        // Symbols 280 to 287 have the 8-bit codes from 0xc0 up, so 286 is 0xc6. The fixed code has
        // room for 286 and 287, but they stand for nothing.
        w.code(0xc0 + symbol - 280, 8);
        add("fixed literal/length symbol 286 or 287", w);
    }
    for (unsigned symbol : {30u, 31u}) {
        w = {};
        w.bits(1, 1);
        w.bits(1, 2);
        // Literals 0 to 143 have the 8-bit codes from 0x30 up, which makes "a" 0x91.
        w.code(0x30 + 'a', 8); // literal a
        w.code(1, 7);          // length 3
        w.code(symbol, 5);
        // Seven zero bits are the end-of-block code, so the distance is the one thing wrong with
        // the stream.
        w.code(0, 7);
        add("fixed distance symbol 30 or 31", w);
    }
    w = {};
    w.bits(1, 1);
    w.bits(1, 2);
    w.code(1, 7); // length 3 before any output
    w.code(0, 5);
    w.code(0, 7);
    add("distance before the start", w);
    w = {};
    w.bits(1, 1);
    w.bits(1, 2);
    w.code(0x30 + 'a', 8);
    w.code(1, 7);
    w.code(2, 5); // distance 3 with one byte out
    w.code(0, 7);
    add("distance beyond the output", w);
    w = {};
    w.bits(1, 1);
    w.bits(0, 2);
    w.bits(0, 5);
    w.bits(5, 16);
    // The complement of 5 would be 0xfffa.
    w.bits(0x1234, 16);
    add("stored length complement wrong", w);
    w = {};
    w.bits(1, 1);
    w.bits(0, 2);
    w.bits(0, 5);
    w.bits(5, 16);
    w.bits(0xfffa, 16);
    // One byte of the promised five.
    w.bits('a', 8);
    add("stored block cut short", w);
    w = {};
    w.bits(0, 1);
    w.bits(1, 2);
    w.code(0x30 + 'a', 8);
    w.code(0, 7);
    add("input ends after a block that is not final", w);
    cases.push_back({"empty input", {}});

    auto dynamicCase = [&](const char* name, std::vector<uint8_t> lit, std::vector<uint8_t> dist,
                           unsigned hlit, unsigned hdist) {
        DynamicBlock block;
        block.lit = std::move(lit);
        block.dist = std::move(dist);
        BitWriter d;
        block.header(d, true, hlit, hdist);
        // Eight zero bytes after the header give the decoder more bits to read, so the input does
        // not end right where the header does.
        for (int i = 0; i < 8; ++i)
            d.bits(0, 8);
        cases.push_back({name, d.bytes});
    };
    // Two codes of one bit each, a complete code with an end of block, for the cases where the
    // fault lies elsewhere.
    std::vector<uint8_t> goodLit(257, 0);
    goodLit['a'] = 1;
    goodLit[256] = 1;
    // A field of 30 means 257 + 30 = 287 lengths, which matches the vector.
    dynamicCase("HLIT above 286", std::vector<uint8_t>(287, 0), {1}, 30, 0);
    dynamicCase("HLIT of 288", std::vector<uint8_t>(288, 0), {1}, 31, 0);
    dynamicCase("HDIST above 30", goodLit, std::vector<uint8_t>(31, 0), 0, 30);
    {
        std::vector<uint8_t> lit(257, 0);
        lit['a'] = 1;
        lit['b'] = 1;
        lit[256] = 1;
        // Three codes of one bit claim 3/2 of the code space.
        dynamicCase("over-subscribed literal/length code", lit, {1}, 0, 0);
        lit['b'] = 0;
        lit[256] = 2;
        // Lengths 1 and 2 leave a quarter of the code space unused.
        dynamicCase("incomplete literal/length code", lit, {1}, 0, 0);
        lit.assign(257, 0);
        lit['a'] = 1;
        lit['b'] = 1;
        dynamicCase("no end-of-block code", lit, {1}, 0, 0);
        dynamicCase("over-subscribed distance code", goodLit, {1, 1, 1}, 0, 2);
        // Here too a quarter is unused. The one incomplete distance code the decoder accepts is a
        // single code of one bit, which is why the next case uses two bits.
        dynamicCase("incomplete distance code of two lengths", goodLit, {1, 2}, 0, 1);
        dynamicCase("single distance code of two bits", goodLit, {2}, 0, 0);
    }
    {
        // Code-length codes: over-subscribed (every symbol one bit) and incomplete (one symbol).
        BitWriter d;
        d.bits(1, 1);
        d.bits(2, 2);
        d.bits(0, 5);
        d.bits(0, 5);
        d.bits(15, 4);
        for (int i = 0; i < 19; ++i)
            d.bits(1, 3);
        d.bits(0, 32);
        cases.push_back({"over-subscribed code-length code", d.bytes});
        BitWriter e;
        e.bits(1, 1);
        e.bits(2, 2);
        e.bits(0, 5);
        e.bits(0, 5);
        // A field of 0 sends four lengths, those of symbols 16, 17, 18 and 0 in that order.
        e.bits(0, 4);
        e.bits(0, 3);
        e.bits(0, 3);
        e.bits(0, 3);
        e.bits(1, 3); // only symbol 0 has a code
        e.bits(0, 32);
        cases.push_back({"incomplete code-length code", e.bytes});
    }
    {
        // Code-length code with 0..14 and 16 at four bits: a repeat as the very first length, and a
        // run of zeros (18) running past the end of the lengths.
        std::vector<uint8_t> cl(19, 0);
        for (int i = 0; i < 15; ++i)
            cl[i] = 4;
        cl[16] = 4;
        std::vector<uint32_t> codes = canonicalCodes(cl);
        BitWriter d;
        d.bits(1, 1);
        d.bits(2, 2);
        d.bits(0, 5);
        d.bits(0, 5);
        d.bits(15, 4);
        for (uint8_t sym : kOrder)
            d.bits(cl[sym], 3);
        // Symbol 16 repeats the length before it, and here there is none. The two bits after it
        // are its repeat count.
        d.code(codes[16], 4);
        d.bits(0, 2);
        d.bits(0, 32);
        cases.push_back({"repeat with nothing before it", d.bytes});
        cl.assign(19, 0);
        for (int i = 0; i < 15; ++i)
            cl[i] = 4;
        cl[18] = 4;
        codes = canonicalCodes(cl);
        BitWriter r;
        r.bits(1, 1);
        r.bits(2, 2);
        r.bits(0, 5);
        r.bits(0, 5);
        r.bits(15, 4);
        for (uint8_t sym : kOrder)
            r.bits(cl[sym], 3);
        // One real length comes first, so the runs of zeros start at position 1 of the 257 + 1
        // lengths expected.
        r.code(codes[1], 4);
        for (int i = 0; i < 3; ++i) {
            r.code(codes[18], 4);
            r.bits(127, 7); // 138 zeros each: 1 + 414 > 258
        }
        r.bits(0, 32);
        cases.push_back({"repeat past the end of the lengths", r.bytes});
    }
    return cases;
}

// One-byte pieces make the ring decoder refuse bad input across refills as well, including cases
// where it has already produced some output.
TEST_F(InflateTest, CorruptStreamsAreRefused) {
    for (const CorruptCase& c : corruptCases()) {
        SCOPED_TRACE(c.name);
        int64_t result = 0;
        decodeAll(c.stream, 1000, &result);
        EXPECT_EQ(result, -1);
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeRing(c.stream, 1, out), -1);
    }
}

TEST_F(InflateTest, TruncatedStreamIsRefusedAtEveryLength) {
    const std::string dir = tempDir();
    ASSERT_EQ(runPython(dir, R"(
import zlib
data = b''.join(b'line %d of the map file\n' % i for i in range(3000))
c = zlib.compressobj(9, zlib.DEFLATED, -15)
open('t.raw', 'wb').write(c.compress(data) + c.flush())
open('t.bin', 'wb').write(data)
)")
                  .status,
              0);
    const std::vector<uint8_t> stream = readFile(dir + "/t.raw");
    const std::vector<uint8_t> expected = readFile(dir + "/t.bin");
    // The last byte may hold only padding after the end-of-block code; every shorter cut must fail.
    for (size_t cut = 0; cut + 1 < stream.size(); cut += 1 + cut / 16) {
        std::vector<uint8_t> part(stream.begin(), stream.begin() + cut);
        int64_t result = 0;
        decodeAll(part, expected.size(), &result);
        EXPECT_EQ(result, -1) << "cut at " << cut;
    }
}

} // namespace
