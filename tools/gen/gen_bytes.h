#pragma once
// Little-endian byte building for the test-data writers, and the two file helpers every writer shares.
//
// The writers build whole files in memory as std::vector<uint8_t> so that a test can inspect, patch,
// truncate or extend the bytes before it writes them out with gen_writeFile.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends little-endian values to a byte vector it does not own. Every put appends at the end.
struct GenBytes {
    std::vector<uint8_t>& out;

    void u8(uint32_t value) { out.push_back(static_cast<uint8_t>(value)); }
    void u16(uint32_t value) {
        u8(value);
        u8(value >> 8);
    }
    void u32(uint32_t value) {
        u16(value);
        u16(value >> 16);
    }
    void i16(int32_t value) { u16(static_cast<uint32_t>(value)); }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void bytes(const void* data, size_t count);
    // Appends `count` copies of `value`.
    void fill(size_t count, uint8_t value = 0) { out.insert(out.end(), count, value); }
    // Appends the text's bytes and then NUL bytes up to `fieldSize` bytes in all; a longer text is cut
    // to `fieldSize` bytes (no terminator then).
    void text(std::string_view text, size_t fieldSize);
};

// Overwrites 2 or 4 bytes at `offset` with a little-endian value (for patching a header in a test).
// The bytes must already exist; the vector is grown with zeros when they do not.
void gen_patch16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void gen_patch32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// Writes the bytes to `path`, creating or truncating the file. Returns 0, or -1 when the file cannot be
// opened or fully written.
int gen_writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Reads a whole file into `bytes` (replacing its content). Returns 0, or -1 when it cannot be read.
int gen_readFile(const std::string& path, std::vector<uint8_t>& bytes);
