#pragma once
// The DXT plane filter: a compressed mip level is written to the texture cache as planes of like data
// (all alpha blocks, all colour endpoints, all colour index bits), which LZ4 packs far better than the
// interleaved blocks, and rebuilt from them when read.
//
// A level of `size` bytes holds n blocks of 16 bytes (DXT3, DXT5: 8 alpha bytes, then 8 colour bytes) or
// 8 bytes (DXT1: the colour bytes alone). Colour bytes: u16 colour0, u16 colour1, four row bytes of
// 2-bit indices. Planes in file order:
//   alpha (DXT3 and DXT5 only)  n x 8  the alpha bytes of every block
//   endpoints                    n x 4  every colour0, then every colour1, each decorrelated
//   indices                      n x 4  per block the 4 x 4 grid of indices transposed
// Each plane is a u32 stored length L and L bytes: an LZ4 block of the plane when the entry's planes are
// compressed and L is below the plane's length, else the plane itself. L above the plane's length, a
// plain plane of another length and an LZ4 block that does not unpack to exactly the plane are refused.
// The reads and writes go through the texture cache's data file (texcache_local.h).

#include <cstdint>

struct TexcacheMipHeader;

// Bytes per block of an S3TC internal format (8 for the two DXT1 formats, 16 for DXT3 and DXT5), or 0
// for any other format.
int32_t dxt_blockBytes(int32_t format);
// Bytes of a level of that format and size: blocks of 4 x 4 texels, partial blocks counted whole; -1
// for another format or a side below 1.
int64_t dxt_levelBytes(int32_t format, int32_t width, int32_t height);

// An RGB565 endpoint with its red and blue stored relative to half its green (mod 32), and back.
uint16_t dxt_decorrelate(uint16_t colour);
uint16_t dxt_restoreColour(uint16_t stored);
// Byte k of the result holds column k of the four index rows (bits 2r..2r+1 of byte k = bits 2k..2k+1 of
// row byte r); its own inverse.
void dxt_transposeIndices(const uint8_t rows[4], uint8_t columns[4]);

// Splits a level into its planes, one after another in `planes` (the level's size), and back.
void dxt_splitPlanes(int32_t format, const uint8_t* level, int32_t size, uint8_t* planes);
void dxt_joinPlanes(int32_t format, const uint8_t* planes, int32_t size, uint8_t* level);

// Appends the level's planes at the data file's end, each LZ4-compressed when r_texcache is 2 and that
// is shorter. `work1` and `work2` hold the level's size each. 0, or -1 when a write failed.
int dxt_packPlanes(const TexcacheMipHeader* mip, const uint8_t* level, uint8_t* work1, uint8_t* work2,
                   int32_t size);
// Reads the planes at the cache's read position and rebuilds the level in `out` (the mip header's size);
// `work1` and `work2` hold that size each. 0, or -1 when a plane cannot be read or unpacked.
int dedxtfilter(const TexcacheMipHeader* mip, uint8_t* out, uint8_t* work1, uint8_t* work2, int compressed);
// Reads one plane record of `plainLength` bytes at the read position into `out` (capacity bytes), through
// `work` (capacity bytes) for a compressed one, and moves past it. 0 or -1.
int dxt_readRecord(int32_t plainLength, uint8_t* out, int32_t capacity, uint8_t* work, int compressed);
