#pragma once
// The one set of byte-order readers and writers every file format uses. The map, ART, group and
// archive formats are little-endian; PNG and JPEG are big-endian. Each reads or writes exactly the
// bytes named, at any alignment; bounds are the caller's (check the size before reading).

#include <cstdint>

inline uint32_t byteorder_le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t byteorder_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t byteorder_le64(const uint8_t* p) {
    return uint64_t(byteorder_le32(p)) | uint64_t(byteorder_le32(p + 4)) << 32;
}
inline uint32_t byteorder_be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | uint32_t(p[1]);
}
inline uint32_t byteorder_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void byteorder_putLe16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
inline void byteorder_putLe32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}
inline void byteorder_putLe64(uint8_t* p, uint64_t value) {
    byteorder_putLe32(p, uint32_t(value));
    byteorder_putLe32(p + 4, uint32_t(value >> 32));
}
inline void byteorder_putBe16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}
inline void byteorder_putBe32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}
