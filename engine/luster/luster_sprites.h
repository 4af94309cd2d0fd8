#pragma once
// Sprites, models and the editor's 3D pick in the lit renderer.
//
// A sprite of the masked pass becomes a 3D model when its tile has one, otherwise a textured quad (face,
// wall or floor sprite) kept in the owner's LusterSprite record. Wall and floor sprites keep their quad
// in a GL buffer and rebuild it, its material and its light links only when the first 30 bytes of the
// tsprite change (their XXH3 hash); face sprites rebuild every draw. Owners of 16384 and more (the HUD
// model's tsprite) have no record: they are drawn from one plane rebuilt at every draw.
//
// The pick: with aimRequest 2 every surface is drawn in a flat colour (red the kind, green and blue the
// object number) on a background cleared to red 255; luster_pickObject reads the pixel under the
// pointer and decodes it into aimKind, aimSector and aimIndex.
// Main thread only, with the GL context current.

#include "engine/map/mapdata.h"

#include <cstdint>

struct LusterPlane;

enum : uint8_t {
    LUSTER_PICK_SPRITE = 3,
};

// Draws entry `index` of the engine's sorted tsprite list (tspriteDrawOrder); index one past the last
// sorted entry is the HUD model. The tsprite's picture, cstat, angle and position may change in place.
void luster_renderSprite(int index);
// Draws the tsprite as its tile's model with per-pixel lighting (the caller enables face culling and
// swaps the cull face around the call).
void luster_renderModel(tsprite* t);
// Decodes the pixel under the pick point of the frame just drawn with aimRequest 2 into aimKind,
// aimSector and aimIndex, then sets aimRequest to 0.
void luster_pickObject();

// Forgets which model texture-coordinate buffers were filled (their names are about to be deleted).
void luster_forgetModelTexCoords();

// The engine's integer distance estimates: E of three absolute differences, E2 of two.
uint32_t luster_distance3(uint32_t a, uint32_t b, uint32_t c);
uint32_t luster_distance2(uint32_t a, uint32_t b);

// The plane HUD tsprites (owners of 16384 and more) are drawn from; rebuilt at every draw.
LusterPlane* luster_hudSpritePlane();
// General 4 x 4 inverse (column-major) by cofactors; false (nothing written) for a singular matrix.
bool luster_invertMatrix(const float m[16], float out[16]);
