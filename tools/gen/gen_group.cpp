/*
 * Lays out GRP and .ssi files in memory: a header, one directory record per entry, then all the
 * data. Neither directory stores offsets, so a reader has to add up the lengths, and putData must
 * run over the same list in the same order. The two data-start functions repeat these layouts as
 * arithmetic and must change together with the writers.
 */
#include "tools/gen/gen_group.h"

#include "tools/gen/gen_bytes.h"

GenGroupEntry gengroup_textEntry(const std::string& name, const std::string& text) {
    return GenGroupEntry{name, std::vector<uint8_t>(text.begin(), text.end())};
}

static void putData(GenBytes& out, const std::vector<GenGroupEntry>& entries) {
    for (const GenGroupEntry& entry : entries)
        out.bytes(entry.data.data(), entry.data.size());
}

std::vector<uint8_t> gengroup_writeGrp(const std::vector<GenGroupEntry>& entries, const std::string& magic) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    out.text(magic, 12);
    out.i32(static_cast<int32_t>(entries.size()));
    for (const GenGroupEntry& entry : entries) {
        out.text(entry.name, 12);
        out.i32(static_cast<int32_t>(entry.data.size()));
    }
    putData(out, entries);
    return bytes;
}

int64_t gengroup_grpDataStart(size_t entryCount) {
    // 12 magic bytes and the 4-byte count make 16, and so do an entry's name and length; two
    // entries put the data at 48.
    return 16 + 16 * int64_t(entryCount);
}

int64_t gengroup_ssiDataStart(int version, size_t entryCount) {
    // 254 is 8 + 33 + 3 x 71: two integers, then the title and three texts with their length
    // bytes. Version 2 adds 13 for the second text. An entry takes 1 + 12 + 4 + 104 = 121.
    return (version == 2 ? 267 : 254) + 121 * int64_t(entryCount);
}

// A length byte and a zero-padded text field of `fieldSize` bytes.
static void putText(GenBytes& out, const std::string& text, int length, size_t fieldSize) {
    size_t own = text.size() < fieldSize ? text.size() : fieldSize;
    // Only the low byte is stored, so a given length of 300 goes out as 44.
    out.u8(length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(own));
    out.text(text, fieldSize);
}

std::vector<uint8_t> gengroup_writeSsi(const std::vector<GenGroupEntry>& entries,
                                       const GenSsiHeader& header) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    out.i32(header.version);
    out.i32(static_cast<int32_t>(entries.size()));
    putText(out, header.title, header.titleLength, 32);
    if (header.version == 2) putText(out, header.secondText, header.secondTextLength, 12);
    for (int i = 0; i < 3; i++)
        putText(out, header.texts[i], header.textLengths[i], 70);
    for (size_t i = 0; i < entries.size(); i++) {
        int length = i < header.nameLengths.size() ? header.nameLengths[i] : -1;
        putText(out, entries[i].name, length, 12);
        out.i32(static_cast<int32_t>(entries[i].data.size()));
        out.fill(104);
    }
    putData(out, entries);
    return bytes;
}
