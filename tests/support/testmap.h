#pragma once
// Small maps built straight into the map arrays, for the map model's tests and benchmarks.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using TestPoint = std::pair<int32_t, int32_t>;
using TestLoop = std::vector<TestPoint>;

// Appends a sector with the given loops (the first is the outer one; walls in the given point order),
// ceiling and floor heights, walls one-sided. Returns the new sector's number.
int testmap_addSector(const std::vector<TestLoop>& loops, int32_t ceilingZ = -8192, int32_t floorZ = 8192);
// Links every pair of walls that run between the same two points in opposite directions (nextwall and
// nextsector both ways). Brute force: for small maps.
void testmap_linkWalls();
// A grid of columns x rows square sectors of the given size, the lower-left corner at (x0, y0), sector
// number row * columns + column, every inner wall two-sided (linked by neighbour arithmetic).
void testmap_grid(int columns, int rows, int32_t size, int32_t x0 = 0, int32_t y0 = 0);

// The engine started as the editor's loop, prompt and screen tests need it: SDL's dummy video driver,
// `folder` in the file search with the default palette written into it, then engineInit. Returns 0, or
// -1 when a step failed.
int testmap_startEngine(const std::string& folder);

struct GenMap;
// Writes a generated map into `folder` and loads it with the engine's map reader (no command file,
// map ART or Luster records), so that the sprite lists, the bunch bookkeeping and the sector
// connectivity are those of a loaded map. Returns engineReadMap's result (0 or more on success).
int testmap_load(const GenMap& map, const std::string& folder);

// A small tile store behind the art call table: testtiles_set describes a tile (pixels, when given, are
// width x height bytes stored column by column), testtiles_install fills artCalls with it. Tiles not set
// have no size. The table is emptied by testtiles_clear (the fixture's reset empties artCalls).
void testtiles_set(int tile, int width, int height, int xOffset = 0, int yOffset = 0, uint32_t animFlags = 0,
                   const std::vector<uint8_t>& pixels = {});
void testtiles_install();
void testtiles_clear();
