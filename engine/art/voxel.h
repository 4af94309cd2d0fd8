#pragma once
// The software renderer's voxels: 2048 slots, each holding up to five mip levels of a KVX file in the
// block cache, and the map from tiles to slots.
//
// A loaded level is the level's bytes exactly as in the file (header, offset tables, slabs), checked
// whole before it is kept: every column's slabs lie inside the level. Lower levels use only colours
// the first level uses, so that all levels of an object share one set of palette indices.
// Loaded levels keep lock 255 (never evicted); emptying a slot sets its locks to 1 so the cache may
// reuse the blocks.

#include "engine/map/mapdata.h"

#include <cstdint>

constexpr int MAXVOXELS = 2048;
constexpr int MAXVOXMIPS = 5;
constexpr int KVX_PALETTE_BYTES = 768;

// Per slot: the mip levels' block-cache data (null when absent) and their lock bytes.
extern uint8_t* voxelMips[MAXVOXELS][MAXVOXMIPS];
extern uint8_t voxelMipLocks[MAXVOXELS][MAXVOXMIPS];
// Per slot: 16.16 scale (65536 by default) and flags (bit 0: drawn without translucency).
extern int32_t voxelScale[MAXVOXELS];
extern uint8_t voxelFlags[MAXVOXELS];
// Per slot: the file it was loaded from (owned), null when none.
extern char* voxelFileNames[MAXVOXELS];
// 1 after any load, 2 once the GL renderers have meshed the voxels, 0 before.
extern uint8_t voxelMeshState;
// Per tile: its voxel slot, -1 for none.
extern int16_t tileToVoxel[MAXTILES];
// One past the highest voxel slot in use (0 at start-up, at most MAXVOXELS): the game's voxel list
// raises it so that slots handed out later come after the listed ones.
extern int32_t voxelSlotCount;

// Loads a KVX file (opened through the file system, mode 0) into a voxel slot. Returns 0, or -1 for a
// slot outside 0..2047, before any palette was loaded, for a file that cannot be opened, and for a
// file whose levels are truncated ("qloadkvx: file %s is truncated", also for a file under 768 bytes)
// or inconsistent ("qloadkvx: file %s is corrupt": offsets or slabs outside their level, sizes that do
// not fit) or whose levels cannot be placed in the block cache; on -1 the slot is left as it was. A
// file of exactly 768 bytes loads no level and succeeds. On success the slot's GL model is freed
// (modelCalls), its file name replaced and voxelMeshState set to 1.
int qloadkvx(int slot, const char* fileName);

// Whether one KVX level (its n bytes from the x size on, without the leading byte count) is sound:
// sizes not negative, the offset tables inside the level, every column starting after the tables,
// ending inside the level and filled exactly by whole slabs. The level's other readers rely on it.
bool voxel_checkLevel(const uint8_t* level, int64_t n);

// Empties the voxel slot of a tile (when it has one): its GL model freed, file name freed, levels
// unlocked (lock 1) and forgotten, scale 65536 and flags 0; then the tile has no slot. Tiles outside
// 0..30719 are ignored.
void engineFreeTileVoxel(int tile);

// The engine's start-up state of the tables: no level, every tile without a slot, every scale 65536,
// every flag 0.
void voxel_resetTables();

// The block-cache data pointers of the tile's slot's five levels (for the cache's listing): 1 with
// `levels` filled, or 0 (nothing written) when the tile has no slot.
int voxel_tileMipLevels(int tile, uint8_t* levels[MAXVOXMIPS]);
