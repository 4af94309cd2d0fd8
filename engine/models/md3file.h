#pragma once
// Reading MD3 and MD2 model files into the md3model form (modeltypes.h). MD2 files are converted on
// loading: one surface "Dummy surface from MD2" in which every triangle has three vertices of its own.
//
// Every count, offset and index of a file is checked before it is used: counts are at least 0, sizes
// are computed in 64 bits, every array lies inside the file, the arrays of all surfaces together are
// no larger than the file, and an MD2 file grows by at most MD2_EXPANSION_LIMIT times when converted
// (its lighting records counted),
// so a hostile file can neither read outside its bytes nor make the process allocate out of
// proportion to its length. A refused file gives null; the DEF parser then reports it. Main thread
// only.

#include "engine/models/modeltypes.h"

#include <cstdint>

// An MD2 file's converted vertex data, with the lit renderer's records of those vertices (15 floats
// per vertex and frame, made when render mode 4 is used), may be at most this many times the file's
// length. A closed mesh uses each vertex in about six triangle corners and a 4-byte MD2 vertex becomes
// an 8-byte MD3 one and a 60-byte record, so real files stay near 102 times.
constexpr int64_t MD2_EXPANSION_LIMIT = 160;

// The largest vertex and triangle count of any surface loaded since the last model_freeAll.
extern int32_t modelMaxVertices;
extern int32_t modelMaxTriangles;

// Reads a model file (opened through the file system, search mode 0, and closed on every path).
// A voxel file name (".vox", ".kvx", ".kv6", any case) is meshed (voxel_loadModel); when that gives
// null the file is read as below. Otherwise the first four bytes choose MD3 ("IDP3", version 15) or
// MD2 ("IDP2", version 8). Null for a file that cannot be opened, starts with neither magic, or fails a
// check; the console shows "%s: Triangle index out of bounds!\n" for a triangle index at or above its vertex
// count (MD2: also a texture-coordinate index at or above its count) and a line naming the limit for a
// surface over MODEL_MAX_SURFACE_ITEMS vertices or triangles or with fewer frames than the model.
Model* model_readFile(const char* fileName);

// As model_readFile for bytes already in memory; `name` becomes the model's name (first 62
// characters) and the MD2 skin's folder.
md3model* model_readMemory(const char* name, const uint8_t* data, int64_t size);

// Frees an md3model and everything it owns (animations, skin maps, surfaces with their lighting
// records, tags, frames, MD2 transforms, scratch arrays, texture-coordinate buffers). Null is ignored.
void model_freeMd3(md3model* model);

// Deletes the model's texture-coordinate buffers (one GL buffer per surface) and forgets them.
void model_freeMd3Buffers(md3model* model);

// The index of the frame whose name is exactly `name` (case-sensitive, at most 16 characters compared
// against the 16-byte field), the first match; -1 when none or `name` is null.
int32_t model_findFrame(const md3model* model, const char* name);

// modelMaxVertices and modelMaxTriangles back to 0.
void md3file_resetLimits();
