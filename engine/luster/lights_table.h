#pragma once
// The table of dynamic light records (see lights.h for what the records mean and who writes them) and
// the test of whether the renderer can draw a light. It sits below the plane drawing, the materials and
// the geometry, which read the table, and below lights.h, which inserts, removes and culls lights.

#include <cstdint>

constexpr int LUSTER_MAX_LIGHTS = 1024;
constexpr int LUSTER_MAX_PLANE_LIGHTS = 31; // lights one plane's list holds

struct LusterPlane;

// One node of a light's list of the planes it reaches. Freed nodes go to a free list all lights share.
struct PlanelistNode {
    LusterPlane* plane;
    PlanelistNode* next;
};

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

// 1 when the renderer can draw the light: a range above 0, a radius of 0 (point light) or 1..511 (a spot
// cone narrower than half a turn), and a sector of the map. Map hacks and scripts write these fields
// unchecked; culling and drawing skip a light that fails.
int luster_lightUsable(const light& record);
