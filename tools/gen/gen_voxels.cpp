/*
 * Builds voxel models in memory and serialises them as VOX or KV6 bytes. The empty builders set
 * the dimensions and size the storage, the caller fills in cells or columns, and the writers emit
 * them in stored order. The writers don't compare the dimensions with the storage, so the two must
 * be kept in step.
 */
#include "tools/gen/gen_voxels.h"

#include "tools/gen/gen_bytes.h"

#include <cstring>

GenVox genvox_empty(int32_t xsiz, int32_t ysiz, int32_t zsiz) {
    GenVox vox;
    vox.xsiz = xsiz, vox.ysiz = ysiz, vox.zsiz = zsiz;
    // Widened before multiplying, so the product isn't computed in 32-bit int; the dimensions must
    // not be negative.
    vox.cells.assign(size_t(xsiz) * size_t(ysiz) * size_t(zsiz), 255);
    for (int i = 0; i < 256; i++) {
        vox.palette[3 * i] = static_cast<uint8_t>(i & 63);
        vox.palette[3 * i + 1] = static_cast<uint8_t>((i >> 2) & 63);
        vox.palette[3 * i + 2] = 63;
    }
    return vox;
}

uint8_t& genvox_cell(GenVox& vox, int32_t x, int32_t y, int32_t z) {
    // No bounds check. In a 4 x 3 x 5 grid, cell (1, 2, 3) is (1 * 3 + 2) * 5 + 3 = 28.
    return vox.cells[(size_t(x) * size_t(vox.ysiz) + size_t(y)) * size_t(vox.zsiz) + size_t(z)];
}

std::vector<uint8_t> genvox_write(const GenVox& vox) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    out.i32(vox.xsiz), out.i32(vox.ysiz), out.i32(vox.zsiz);
    out.bytes(vox.cells.data(), vox.cells.size());
    out.bytes(vox.palette, sizeof vox.palette);
    return bytes;
}

GenKv6 genkv6_empty(int32_t xsiz, int32_t ysiz, int32_t zsiz) {
    GenKv6 kv6;
    kv6.xsiz = xsiz, kv6.ysiz = ysiz, kv6.zsiz = zsiz;
    kv6.xpivot = float(xsiz) / 2, kv6.ypivot = float(ysiz) / 2, kv6.zpivot = float(zsiz) / 2;
    kv6.columns.resize(size_t(xsiz) * size_t(ysiz));
    return kv6;
}

std::vector<uint8_t> genkv6_write(const GenKv6& kv6) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    out.bytes("Kvxl", 4);
    out.i32(kv6.xsiz), out.i32(kv6.ysiz), out.i32(kv6.zsiz);
    for (float pivot : {kv6.xpivot, kv6.ypivot, kv6.zpivot}) {
        uint32_t bits;
        // Copies the float's bit pattern, since a cast would round the pivot to an integer.
        memcpy(&bits, &pivot, 4);
        out.u32(bits);
    }
    // The total precedes the records in the file, so the columns are counted first.
    int32_t n = 0;
    for (const auto& column : kv6.columns)
        n += int32_t(column.size());
    out.i32(n);
    for (const auto& column : kv6.columns) {
        for (const GenKv6Voxel& voxel : column) {
            out.u8(voxel.colour), out.u8(voxel.colour >> 8), out.u8(voxel.colour >> 16), out.u8(0);
            out.u16(voxel.z);
            out.u8(voxel.visibility), out.u8(voxel.direction);
        }
    }
    for (int32_t x = 0; x < kv6.xsiz; x++) {
        uint32_t count = 0;
        // Needs xsiz x ysiz columns, empty ones included.
        for (int32_t y = 0; y < kv6.ysiz; y++)
            count += uint32_t(kv6.columns[size_t(x) * size_t(kv6.ysiz) + size_t(y)].size());
        out.u32(count);
    }
    for (const auto& column : kv6.columns)
        out.u16(uint32_t(column.size()));
    return bytes;
}
