#pragma once
// KVX voxel files for tests. A file is up to five mip levels, each an int32 byte count n followed by n
// bytes, then a 768-byte palette (256 x {r, g, b}, 6-bit values) at the very end. A level (all
// little-endian):
//   int32 xsiz, ysiz, zsiz, xpivot, ypivot, zpivot;
//   int32 xoffset[xsiz + 1]: where column x's data starts, counted from the start of this table;
//   int16 xyoffset[xsiz][ysiz + 1]: where column (x, y) starts, counted from xoffset[x];
//   the slabs: per column (x, y), in x then y order, {byte ztop, byte zleng, byte cull, zleng colours}.
// Column (x, y) runs from xoffset[x] + xyoffset[x][y] to xoffset[x] + xyoffset[x][y + 1].

#include <cstdint>
#include <string>
#include <vector>

struct GenSlab {
    uint8_t ztop = 0;
    uint8_t cull = 0;
    std::vector<uint8_t> colours; // zleng = colours.size(), at most 255
};

struct GenVoxelLevel {
    int32_t xsiz = 0, ysiz = 0, zsiz = 0;
    int32_t xpivot = 0, ypivot = 0, zpivot = 0; // 8.8 fixed point in real files; not checked here
    std::vector<std::vector<GenSlab>> columns;  // xsiz x ysiz columns, index x * ysiz + y
};

struct GenKvx {
    std::vector<GenVoxelLevel> levels; // 0..5 levels
    uint8_t palette[768] = {};         // 6-bit components
};

// A solid box of the given size whose every column is one slab of zsiz voxels; voxel (x, y, z) has
// colour colours[(x + y + z) % colours.size()].
GenVoxelLevel genkvx_box(int xsiz, int ysiz, int zsiz, const std::vector<uint8_t>& colours);

// The bytes of one level, without its leading byte count.
std::vector<uint8_t> genkvx_writeLevel(const GenVoxelLevel& level);
// The whole file: each level's byte count and bytes, then the palette.
std::vector<uint8_t> genkvx_write(const GenKvx& kvx);
// Where level `index`'s bytes start in genkvx_write's output (after its byte count), for patching.
size_t genkvx_levelOffset(const GenKvx& kvx, int index);
int genkvx_writeFile(const std::string& path, const GenKvx& kvx);
