#pragma once
// KV6 and VOX voxel files for tests (KVX files are in gen_kvx.h). All numbers little-endian.
//
// VOX: int32 xsiz, ysiz, zsiz; then xsiz · ysiz · zsiz palette indices, z fastest, then y, then x
// (255 = empty); then a 768-byte palette (256 x {r, g, b}, 6-bit values) at the very end.
// KV6: "Kvxl"; int32 xsiz, ysiz, zsiz; float xpivot, ypivot, zpivot; int32 n; n voxel records of 8
// bytes {blue, green, red, unused, uint16 z, visibility flags, direction}; uint32 per-x voxel counts
// (xsiz); uint16 per-column voxel counts (xsiz x ysiz, x major).

#include <cstdint>
#include <string>
#include <vector>

struct GenVox {
    int32_t xsiz = 0, ysiz = 0, zsiz = 0;
    std::vector<uint8_t> cells; // xsiz · ysiz · zsiz, index (x · ysiz + y) · zsiz + z
    uint8_t palette[768] = {};  // 6-bit components
};

// An empty grid of the size (every cell 255) with a palette whose entry i is (i & 63, (i >> 2) & 63, 63).
GenVox genvox_empty(int32_t xsiz, int32_t ysiz, int32_t zsiz);
uint8_t& genvox_cell(GenVox& vox, int32_t x, int32_t y, int32_t z);
std::vector<uint8_t> genvox_write(const GenVox& vox);

struct GenKv6Voxel {
    uint32_t colour = 0; // 0xRRGGBB
    uint16_t z = 0;
    uint8_t visibility = 0x3F;
    uint8_t direction = 0;
};

struct GenKv6 {
    int32_t xsiz = 0, ysiz = 0, zsiz = 0;
    float xpivot = 0, ypivot = 0, zpivot = 0;
    std::vector<std::vector<GenKv6Voxel>> columns; // xsiz x ysiz, index x · ysiz + y, in file order
};

GenKv6 genkv6_empty(int32_t xsiz, int32_t ysiz, int32_t zsiz);
std::vector<uint8_t> genkv6_write(const GenKv6& kv6);
