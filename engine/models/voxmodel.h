#pragma once
// Voxel models for the GL renderers: a voxel file (KV6, KVX or VOX) turned into textured quads. The
// visible faces of the solid voxels are merged into rectangles per slice, the rectangles' colours are
// packed into one texture (each with a one-texel border), and every rectangle becomes one quad whose
// texture coordinates cover its own rectangle's inner texels. Meshes are kept in the texture cache
// file under a key made from the file's length, name and content hash, so a later run (or an edited
// file of the same length) never reads a stale mesh.
//
// Every size, count, z value and offset a file gives is checked against the grid and the file before
// anything is read or set: a bad file gives null and touches nothing. Each axis is 1..1024 voxels. The
// solid voxels are kept as runs along z per column, and the faces are found from those runs, so reading
// and meshing cost follows the file's columns and runs (its column tables bound x · y), not the grid's
// volume; a mesh larger than VOXEL_MESH_BASE_BYTES plus VOXEL_MESH_BYTES_PER_FILE_BYTE per file byte
// (filled columns can expose far more faces than the file describes) is refused.
//
// Also the 2048 voxel slots' meshes (voxelModels) and the GL buffers of every voxel model. Main thread
// only; GL calls go through `gl` and the GL state cache.

#include "engine/art/voxel.h"
#include "engine/models/modeltypes.h"
#include "engine/prism/texcache.h"

#include <cstdint>

// A voxel model: the model head (kind 1), the mesh in the texture cache's record (texels are 32-bit
// 0xIIRRGGBB values, II the palette index of palette-indexed models), and what drawing needs.
struct VoxelModel {
    Model head;
    TexcacheVoxelMesh mesh;
    int32_t size[3];        // grid size x, y, z
    float pivot[3];         // rotation centre in voxel units
    int32_t paletteIndexed; // 1 for KVX and VOX files, 0 for KV6
    uint32_t slotTexture;   // GL texture of palette indices for the indexed way; 0 until made
    uint32_t vertexBuffer;  // GL buffers; 0 until uploaded
    uint32_t indexBuffer;
};

constexpr int VOXEL_MAX_AXIS = 1024;
// The largest mesh (vertices and indices of its quads, and its texels with their borders) a voxel
// file may make: this many bytes, plus the next constant's count per byte of the file.
constexpr int64_t VOXEL_MESH_BASE_BYTES = int64_t(16) << 20;
constexpr int64_t VOXEL_MESH_BYTES_PER_FILE_BYTE = 256;
constexpr int VOXEL_TEXTURES = 256; // per-palette textures of a voxel model
// The largest texture side assumed while the driver's own is not known.
constexpr int VOXEL_DEFAULT_MAX_SIDE = 4096;

// The voxel slots' meshes, null for none.
extern VoxelModel* voxelModels[MAXVOXELS];

// Reads a voxel file by its extension (".kv6", ".kvx", ".vox", any case), meshes it or takes its mesh
// from the texture cache, and returns a new model; null for a name under 4 characters, another
// extension, a file that does not open, a bad file or a mesh whose texture would pass the largest
// texture side (logged).
VoxelModel* voxel_loadModel(const char* fileName);
// As voxel_loadModel for bytes already in memory, without the texture cache; the name picks the format.
VoxelModel* voxel_meshMemory(const char* name, const uint8_t* data, int64_t size);
// Deletes the GL buffers and textures (when made), frees the mesh, the palette texture table and the
// record. Null is ignored.
void voxel_freeModel(VoxelModel* model);

// Makes and fills the model's vertex and index buffers (static), binding back whatever buffers were
// bound before. Nothing for null or a model without quads.
void voxel_uploadBuffers(VoxelModel* model);
// Deletes both buffers when the vertex buffer is not 0 and zeroes the names.
void voxel_freeBuffers(VoxelModel* model);
// Deletes the model's 256 palette textures and its slot texture (made again on next use).
void voxel_deleteTextures(VoxelModel* model);

// The slot hooks the video layer and the voxel tables call (through modelCalls).
void voxel_freeSlotModel(int slot);
int voxel_meshSlot(int slot, const char* fileName, float scale);
void voxel_setSlotScale(int slot, float scale);
void voxel_deleteAllBuffers();
void voxel_uploadAllBuffers();
// voxel_deleteTextures for every slot model and every voxel model of the model list.
void voxel_deleteAllTextures();

// The largest texture side a mesh may use: the driver's, or VOXEL_DEFAULT_MAX_SIDE before it is known.
int32_t voxel_maxTextureSide();

// How many meshes were made (not taken from the cache) since start-up.
extern int64_t voxelMeshCount;
// The columns, runs and faces the meshing has looked at since start-up: what a mesh costs.
extern int64_t voxelMeshSteps;
// When above 0, the largest texture side instead of the driver's (tests).
extern int32_t voxelMaxSideOverride;
