#pragma once
// The lit renderer's per-vertex records of an MD3 model: for every frame and vertex of every surface,
// LIGHTING_RECORD_FLOATS floats: the position (the file's 1/64 units as floats), the normal decoded
// from its two bytes, and the inverse of the matrix whose rows are the averaged tangent, bitangent and
// normal. Main thread only.
//
// A model is prepared whole or not at all: a failure leaves no surface with records, so that the lit
// renderer never meets half a model.

#include "engine/models/modeltypes.h"

// Makes the records of every surface. 1 when made (also for a model without surfaces, which has
// nothing to prepare), 0 when a triangle index is at or above its vertex count (every record made so
// far is freed again), -1 when the model already has records (its first surface has them). The event
// queue is pumped once per surface so that the window stays alive during a long preparation.
int model_prepareLightingVertices(md3model* model);

// The normal of a vertex's longitude and latitude bytes (each 255ths of a turn).
void modellight_decodeNormal(uint8_t longitude, uint8_t latitude, float normal[3]);

// Releases the per-vertex triangle counts kept between calls.
void modellight_freeScratch();
