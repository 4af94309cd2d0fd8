#pragma once
// Group files for tests: GRP archives and .ssi packages (versions 1 and 2). Both store their entries
// uncompressed, back to back in directory order, after a directory of names and lengths.
//
// GRP: the 12-byte magic "Quendravilix", int32 entry count, 16 bytes per entry (12-byte name padded
// with NUL, int32 length), then the data.
// .ssi: int32 version, int32 entry count, text fields (a length byte and a fixed, zero-padded field:
// a 32-byte title; in version 2 a 12-byte second text; three 70-byte texts), then 121 bytes per entry
// (name length byte, 12-byte name, int32 length, 104 unused bytes written as zero), then the data.

#include <cstdint>
#include <string>
#include <vector>

struct GenGroupEntry {
    std::string name; // stored in a 12-byte field; longer names are cut to 12 characters
    std::vector<uint8_t> data;
};

// Convenience: an entry whose data is the bytes of `text`.
GenGroupEntry gengroup_textEntry(const std::string& name, const std::string& text);

// The bytes of a GRP file holding the entries in order. The magic may be replaced (for a file that
// must be refused); it is written as 12 bytes, cut or padded with NUL.
std::vector<uint8_t> gengroup_writeGrp(const std::vector<GenGroupEntry>& entries,
                                       const std::string& magic = "Quendravilix");

struct GenSsiHeader {
    int32_t version = 1; // 1 or 2 decide the layout; any other value is written as given
                         // with the version 1 layout
    std::string title = "Test package";
    std::string secondText = ""; // version 2 only
    std::string texts[3] = {"", "", ""};
    // Length bytes as written; -1 writes each text's own length (cut to the field). A value larger
    // than the field (for a header that must be refused) is written as given, the text still cut.
    int titleLength = -1;
    int secondTextLength = -1;
    int textLengths[3] = {-1, -1, -1};
    // Directory name length bytes as written, one per entry; missing or -1 entries write the name's
    // own length (at most 12).
    std::vector<int> nameLengths;
};

// The bytes of an .ssi package of the header's version holding the entries in order.
std::vector<uint8_t> gengroup_writeSsi(const std::vector<GenGroupEntry>& entries,
                                       const GenSsiHeader& header = GenSsiHeader());

// Offset of the first entry's data: 16 + 16 x N for GRP; 254 + 121 x N (.ssi version 1) or
// 267 + 121 x N (version 2).
int64_t gengroup_grpDataStart(size_t entryCount);
int64_t gengroup_ssiDataStart(int version, size_t entryCount);
