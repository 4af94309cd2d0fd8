#pragma once
// Which two frames an MD3 model sprite is drawn between, and how far. A tile shows the frame its
// tile-model entry names; an animation of the model that starts at that frame plays on the sprite's
// own clock; with r_animsmoothing on and a smooth duration in the entry, a change of frame (or the
// start of an animation) blends from the frame last shown over that duration.
//
// The clock is frameTimeMs (engine/draw2d/rotatesprite.h), the same for every sprite of a frame. The
// per-sprite state lives in spriteExtension and spriteSmoothing (engine/map/spriteext.h), indexed by
// the tsprite's owner as an unsigned 16-bit number held to SPRITE_SIDE_RECORDS - 1, so that every
// owner at or above that shares the last record. Start times are kept in 32 bits and compared with the
// clock modulo 2^32, and positions are 64-bit products, so neither a long uptime nor a sprite unseen
// for hours makes an animation jump or replay. Main thread only.

#include "engine/map/mapdata.h"
#include "engine/models/modeltypes.h"

// Sets the model's current frame, next frame and interpolation for the tsprite, looking its tile up
// with the palette, and updates the sprite's animation and smoothing records. The three results are
// overwritten by the next call for the same model, so a drawer draws right after calling.
void model_advanceAnimation(md3model* model, const tsprite* sprite, int32_t palette);

// The smoothing rate of a smooth duration (seconds x 65535): 66 / (duration / 65535) frames per
// millisecond in 16.16, rounded to nearest; 0 for duration 0.
int32_t model_smoothingRate(uint16_t smoothDuration);
