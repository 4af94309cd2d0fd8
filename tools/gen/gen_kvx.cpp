/*
 * Builds box-shaped voxel levels and serialises KVX files. genkvx_writeLevel produces each level
 * separately, because the byte count in front of a level is known only once its bytes exist;
 * genkvx_write adds that count and ends with the palette. The column index x * ysiz + y ties the
 * steps together: the box, the offset tables and the slab data all rely on it.
 */
#include "tools/gen/gen_kvx.h"

#include "tools/gen/gen_bytes.h"

GenVoxelLevel genkvx_box(int xsiz, int ysiz, int zsiz, const std::vector<uint8_t>& colours) {
    GenVoxelLevel level;
    level.xsiz = xsiz, level.ysiz = ysiz, level.zsiz = zsiz;
    // Half the size in 8.8 fixed point: 8 voxels give 8 << 7 = 1024, which is 4.0.
    level.xpivot = xsiz << 7, level.ypivot = ysiz << 7, level.zpivot = zsiz << 7;
    level.columns.resize(size_t(xsiz) * size_t(ysiz));
    for (int x = 0; x < xsiz; x++) {
        for (int y = 0; y < ysiz; y++) {
            GenSlab slab;
            slab.cull = 0x3F;
            // The test for an empty list also keeps the modulo from dividing by zero.
            for (int z = 0; z < zsiz; z++)
                slab.colours.push_back(colours.empty() ? 0 : colours[size_t(x + y + z) % colours.size()]);
            level.columns[size_t(x) * ysiz + y].push_back(slab);
        }
    }
    return level;
}

std::vector<uint8_t> genkvx_writeLevel(const GenVoxelLevel& level) {
    // The slab bytes of each column, to know the offsets before writing them.
    std::vector<std::vector<uint8_t>> columnBytes(level.columns.size());
    for (size_t c = 0; c < level.columns.size(); c++) {
        for (const GenSlab& slab : level.columns[c]) {
            columnBytes[c].push_back(slab.ztop);
            columnBytes[c].push_back(static_cast<uint8_t>(slab.colours.size()));
            columnBytes[c].push_back(slab.cull);
            columnBytes[c].insert(columnBytes[c].end(), slab.colours.begin(), slab.colours.end());
        }
    }
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    out.i32(level.xsiz), out.i32(level.ysiz), out.i32(level.zsiz);
    out.i32(level.xpivot), out.i32(level.ypivot), out.i32(level.zpivot);
    // Size of both offset tables, and so the first slab's distance from the start of xoffset; the
    // 24 header bytes do not count. A 2 x 3 level has 4 x 3 + 2 x 2 x 4 = 28.
    const int64_t tables = 4 * int64_t(level.xsiz + 1) + 2 * int64_t(level.xsiz) * (level.ysiz + 1);
    int64_t at = tables;
    for (int x = 0; x <= level.xsiz; x++) {
        out.i32(static_cast<int32_t>(at));
        if (x == level.xsiz) break;
        for (int y = 0; y < level.ysiz; y++)
            at += int64_t(columnBytes[size_t(x) * level.ysiz + y].size());
    }
    for (int x = 0; x < level.xsiz; x++) {
        // Restarts for each x because these offsets count from xoffset[x]: two columns of 8 bytes
        // give 0, 8, 16.
        int32_t inColumn = 0;
        for (int y = 0; y <= level.ysiz; y++) {
            out.i16(inColumn);
            if (y < level.ysiz)
                inColumn += static_cast<int32_t>(columnBytes[size_t(x) * level.ysiz + y].size());
        }
    }
    for (const auto& column : columnBytes)
        out.bytes(column.data(), column.size());
    return bytes;
}

std::vector<uint8_t> genkvx_write(const GenKvx& kvx) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    for (const GenVoxelLevel& level : kvx.levels) {
        const std::vector<uint8_t> levelBytes = genkvx_writeLevel(level);
        out.i32(static_cast<int32_t>(levelBytes.size()));
        out.bytes(levelBytes.data(), levelBytes.size());
    }
    out.bytes(kvx.palette, sizeof kvx.palette);
    return bytes;
}

// Serialises the earlier levels again to learn their sizes. With a 1 x 1 x 1 box first (24 + 12 +
// 4 = 40 bytes), level 1 starts at 4 + 40 + 4 = 48.
size_t genkvx_levelOffset(const GenKvx& kvx, int index) {
    size_t offset = 0;
    for (int i = 0; i < index && i < int(kvx.levels.size()); i++)
        offset += 4 + genkvx_writeLevel(kvx.levels[size_t(i)]).size();
    return offset + 4;
}

int genkvx_writeFile(const std::string& path, const GenKvx& kvx) {
    return gen_writeFile(path, genkvx_write(kvx));
}
