#pragma once
// Keeps the sector and wall records of the lit renderer in step with the engine's map: floor and
// ceiling vertices with texture coordinates, the floor triangulation, the three quads of every wall,
// the plane equation and tangent space of every plane, and their copies in the map vertex buffer.
// Only what changed is rebuilt: the map records and the change counters are compared with copies saved
// in the records.
//
// Degenerate input is handled without NaNs: a plane of fewer than 3 vertices, or whose texture
// coordinates do not span the plane, gets the identity tangent space; tiles of width or height 0 give
// texture coordinates 0.

#include "engine/luster/luster_state.h"

#include <cstdint>
#include <vector>

// Rebuilds what changed of the sector's record. A sector without record is logged and left.
void luster_refreshSector(int16_t sectnum);
// Rebuilds what changed of the wall's record (after its sector's, whose vertices it reads).
void luster_refreshWall(int16_t wallnum);
// Plane equation and tangent space of the plane's vertices.
void luster_computePlaneBasis(LusterPlane* plane);

struct LusterTextureScale {
    float offset;
    float fraction;
};
// Vertical panning offset of a wall texture.
LusterTextureScale luster_wallTextureScale(int ypanning, int picnum, int adjust);

// Texture scale of a floor or ceiling: 8 when its stat has 0x8, else 16.
inline float luster_surfaceScale(uint16_t stat) {
    return (stat & 0x8) ? 8.0f : 16.0f;
}

// Triangulates loops of points (3 floats each: x, ignored, y of the plane; loop i is the next
// loopSizes[i] points) with the positive winding rule. Writes 3 x triangles point numbers into `out`
// and returns the number of triangles, or -1 when the tessellator fails. A point the tessellator had
// to make (crossing loops) comes out as -1. With `constrained`, the triangles are then flipped into the
// constrained Delaunay triangulation: no flip crosses a loop edge.
int luster_triangulate(const float* verts, const std::vector<int>& loopSizes, bool constrained,
                       std::vector<int32_t>& out);
