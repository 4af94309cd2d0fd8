#pragma once
// Records kept beside the sprite and wall arrays for what the map format has no room for: model and
// rendering settings (SpriteExtension) and model frame smoothing (SpriteSmoothing), one record per
// sprite number, MAXSPRITES + 256 of each so that the renderers' extra sprites have records too; and
// one blend-table number per wall (wallBlend), which the translucent wall drawing uses.
//
// Invariants: the three pointers name static storage for the whole run; a cleared record is all zeros.

#include "engine/map/mapdata.h"

#include <cstdint>

constexpr int SPRITE_SIDE_RECORDS = MAXSPRITES + 256;

// Bits of SpriteExtension::flags.
enum : uint16_t {
    SPREXT_NOMODEL = 0x1, // drawn as a sprite even when a model or voxel is defined
    SPREXT_NOANIM = 0x2,  // the model stays on its first frame
    SPREXT_AWAY1 = 0x4,   // map-hack "away" flags, read by the lit renderer
    SPREXT_AWAY2 = 0x8,
    SPREXT_MAPHACK_FLAGS = 0xF, // the four above: what a map-hack reset clears
};

struct SpriteExtension {
    float alpha;                // 0 opaque .. 1 invisible
    uint16_t flags;             // SPREXT_* bits
    int16_t animStartFrame;     // tile frame at which the running animation started
    int32_t animStartTime;      // model clock at the start of the animation or the smoothing
    int16_t angoff;             // added to the sprite's angle for models
    uint8_t xpanning, ypanning; // fractions of the tile in 1/256
    int16_t pitch, roll;
    int32_t pivotOffsetX, pivotOffsetY, pivotOffsetZ;
    int32_t positionOffsetX, positionOffsetY, positionOffsetZ;
};

struct SpriteSmoothing {
    uint8_t unused[4];   // kept for the record's size; the model animation does not use them
    int16_t targetFrame; // frame blended to
    int16_t sourceFrame; // frame blended from, which is also the frame last shown
    int16_t active;      // non-zero while a blend is running
};

extern SpriteExtension* spriteExtension; // SPRITE_SIDE_RECORDS records
extern SpriteSmoothing* spriteSmoothing; // SPRITE_SIDE_RECORDS records

// One blend-table number per wall slot, read by the software renderer's translucent masked walls
// (0 when none was set).
extern uint8_t wallBlend[WALL_SLOTS];

// Zeroes the first `count` extension records (capped at SPRITE_SIDE_RECORDS; below 0 does nothing).
void spriteext_clearExtensions(int count);
// Zeroes every smoothing record.
void spriteext_clearSmoothing();
// What a map load clears before the new map's sprites and walls are used: the extension records of
// sprites 0..MAXSPRITES-1, every wall's blend number and every smoothing record.
void spriteext_clearSideRecords();
