/*
 * Holds the out-of-line part of GenBytes, the in-place patch helpers and whole-file reading and
 * writing through C stdio.
 */
#include "tools/gen/gen_bytes.h"

#include <cstdio>

void GenBytes::bytes(const void* data, size_t count) {
    const uint8_t* first = static_cast<const uint8_t*>(data);
    out.insert(out.end(), first, first + count);
}

void GenBytes::text(std::string_view text, size_t fieldSize) {
    size_t used = text.size() < fieldSize ? text.size() : fieldSize;
    bytes(text.data(), used);
    fill(fieldSize - used);
}

// Grows the vector only when the field reaches past its end: a 4-byte patch at offset 10 of an
// empty vector leaves 14 bytes.
static void patch(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int width) {
    if (bytes.size() < offset + width) bytes.resize(offset + width, 0);
    for (int i = 0; i < width; i++)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void gen_patch16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    patch(bytes, offset, value, 2);
}
void gen_patch32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    patch(bytes, offset, value, 4);
}

int gen_writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return -1;
    size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes buffered data, so a write error may show up only here; its result counts as
    // well.
    int closed = fclose(file);
    return (written == bytes.size() && closed == 0) ? 0 : -1;
}

int gen_readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return -1;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 both at the end of the file and on an error, and the stream can be asked
    // which only before it is closed.
    bool failed = ferror(file) != 0;
    fclose(file);
    return failed ? -1 : 0;
}
