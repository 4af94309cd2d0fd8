#pragma once
// The dynamic light records: a fixed table of LUSTER_MAX_LIGHTS records that map hacks fill, the script
// machine reads and writes member by member, and the lit renderer culls and draws. This module holds
// only the records themselves; what the renderer derives from them (projection, frustum, plane lists,
// shadow maps) lives in the internal fields, which only the renderer's own code writes.
//
// Invariants:
// - A slot is in use exactly while bit LIGHT_ACTIVE of its `flags` is set; lusterLightCount is the
//   number of such slots (kept by whoever inserts and removes lights).
// - An inactive slot's fields mean nothing; the script machine refuses every member but `active` on it.

#include <cstdint>

constexpr int LUSTER_MAX_LIGHTS = 1024;

// One node of a light's list of the planes it reaches (the renderer's).
struct PlanelistNode;

// Bits of light::publicFlags.
enum : uint8_t {
    LIGHT_PUBLIC_SHADOW = 0x1,   // casts a shadow
    LIGHT_PUBLIC_NEGATIVE = 0x2, // its light is subtracted
};
// Bits of light::flags.
enum : uint8_t {
    LIGHT_ACTIVE = 0x1,     // the slot holds a light
    LIGHT_INVALIDATE = 0x2, // cull again before the next draw
    LIGHT_IN_VIEW = 0x4,    // seen in the frame just drawn
};

struct light {
    // The public part, as map hacks and scripts know it.
    int32_t x, y, z; // engine units
    int32_t horiz;   // pitch as a horizon value, 100 looking level
    int32_t range;   // reach in engine units
    int16_t angle;   // direction, 2048 units per turn
    int16_t faderadius;
    int16_t radius; // outer cone angle; 0 makes a point light
    int16_t sector;
    uint8_t r, g, b;
    uint8_t priority; // 0..5
    int8_t minshade, maxshade;
    int16_t tilenum;  // a light-map tile when above 0
    int16_t reserved; // set to -1 by the map-hack reader, read by nobody
    uint8_t publicFlags;
    // The renderer's part.
    float proj[16];      // spot light projection, column-major
    float transform[16]; // spot light modelview
    float frustum[5][4]; // left, right, top, bottom, far planes
    int32_t rtindex;     // shadow-map record of this frame, -1 for none
    uint8_t flags;
    uint32_t lightmap; // GL texture of the light-map tile, 0 for none
    PlanelistNode* planelist;
};

extern light lusterLights[LUSTER_MAX_LIGHTS];
extern int32_t lusterLightCount; // active slots

// 1 when `index` names a slot (0 .. LUSTER_MAX_LIGHTS-1) whose light is active, else 0.
inline bool luster_lightActive(int index) {
    return index >= 0 && index < LUSTER_MAX_LIGHTS && (lusterLights[index].flags & LIGHT_ACTIVE);
}

// Puts a copy of the record into the lowest-numbered inactive slot, marks it active (and nothing else)
// with an empty plane list, and counts it. Returns the slot, or -1 (nothing changed) when every slot is
// in use, when its priority exceeds r_pr_maxlightpriority, when r_pr_lighting is 0, or when its sector
// is not a sector of the map. The renderer's derived data (spot projection, light-map texture, the
// planes the light reaches) is built by the lit renderer when it culls lights marked for it.
int luster_insertLight(const light& record);
// Takes an active light out of the table: unlinks it from its planes, clears its active bit and
// uncounts it. An index that names no active light does nothing.
void luster_removeLight(int index);
