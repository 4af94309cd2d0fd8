#pragma once
// MD3 models drawn in render mode 3 (Prism): one tsprite as its tile's model, its vertices interpolated
// between two frames on the processor and handed to GL through a ring of streaming buffers (or in
// immediate mode while r_vertexarrays is 0), with the skin, detail and glow maps of modelskin.h.
//
// The shared buffers: the ring of r_vbocount index and vertex buffer pairs, sized for the largest
// surface loaded when they were made and made again when a later model is larger; and the vertex
// scratch. Each model keeps one static buffer of texture coordinates per surface, made at its first draw.
// Main thread only; the GL context must be current.

#include "engine/map/mapdata.h"
#include "engine/models/modelbuffers.h"

#include <cstdint>

struct Model;
struct md3model;

// The voxel models' drawing in Prism (prism_voxdraw of a voxel model of the list). Empty until voxel
// models are drawn: a tile whose entry names a voxel model draws nothing here (0).
struct ModelVoxelDrawHook {
    int (*draw)(Model* model, tsprite* tspr);
};
extern ModelVoxelDrawHook modelVoxelDrawHook;

// Draws the tsprite as its tile's model: 1 when an MD3 model was drawn, the voxel drawer's answer for a
// voxel model, 0 when the tile's entry names no usable model. Reads the drawing state the sprite drawer
// set (drawShade, drawPal, drawCstat, drawPicnum) and Prism's view values.
int prism_md3draw(tsprite* tspr);

// The model-to-eye matrix of a tsprite, column-major: fills M[0..2], M[4..6], M[8..10], M[12..14] from
// the sprite's position and yaw (Q16 precision for the HUD model's tsprite), the origin vector (x, y, z)
// and the scale k; the caller sets the fourth row.
void model_computeSpriteMatrix(const tsprite* tspr, const float origin[3], float matrix[16], float k);

// Whether the tile, through its palette variants, has a model with a frame while r_models is on.
int model_tileHasModel(int tile, int palette);
