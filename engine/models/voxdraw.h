#pragma once
// Voxel models drawn in render mode 3 (Prism): the model's static buffers under a model-to-eye matrix
// built from the tsprite, with one of two textures: the slot texture of palette indices (the indexed
// way, shaded by Prism's palette program) or a true-colour texture per palette. Textures are made on
// first use and kept until voxel_deleteTextures; buffers missing at draw time (a new GL context that
// no upload reached) are uploaded then.
// Main thread only; the GL context must be current. Reads the drawing state the sprite drawer set
// (drawShade, drawPal, drawCstat) and Prism's view values.

#include "engine/map/mapdata.h"

#include <cstdint>

struct Model;
struct VoxelModel;

// Draws the tsprite as the voxel model: 1 when drawn, 0 for a null model, the empty-slot value (all
// bits set) or a floor-aligned tsprite (cstat 0x20).
int prism_voxdraw(VoxelModel* model, tsprite* tspr);

// The sprite drawer's hooks: the slot's model drawn; the slot's model's x and z extent, z offset
// (its pivot's z) and scale (0 when the slot has no model).
int voxel_drawSlot(int slot, tsprite* tspr);
int voxel_slotExtent(int slot, float* xSize, float* zSize, float* zOffset, float* scale);
// The model drawer's hook for a voxel model of the model list: prism_voxdraw of it (0 for another kind).
int voxel_drawListModel(Model* model, tsprite* tspr);
