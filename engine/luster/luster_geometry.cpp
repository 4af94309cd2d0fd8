// Sector and wall geometry of the lit renderer.
#include "engine/luster/luster_geometry.h"

#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights_table.h"
#include "engine/luster/luster_material.h"
#include "engine/map/geometry.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_tiles.h"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_map>

namespace {

// --- Triangulation ---------------------------------------------------------------------------------

// Vertex data handed to the tessellator: input point i is i + 1 (never null); a point the tessellator
// makes itself is madePoint.
void* const madePoint = reinterpret_cast<void*>(~uintptr_t(0));

// Context of one luster_triangulate call, handed to the callbacks as polygon data. `out` collects
// the indices, `coords` lets tessCombine recognise input points, and `failed` carries an error
// past the C library to the check after the polygon ends.
struct TessRun {
    std::vector<int32_t>* out;
    const double* coords; // 3 per input point
    bool failed;
};

void GLAPIENTRY tessBegin(GLenum, void*) {}
// Does nothing, but its registration matters: with an edge-flag callback set, GLU emits separate
// triangles only, never fans or strips, so tessVertex can collect plain triples.
void GLAPIENTRY tessEdgeFlag(GLboolean, void*) {}
// Undoes the offset of one: pointer value 1 is input point 0. A made point becomes -1, which
// flipToDelaunay and luster_refreshSector look for.
void GLAPIENTRY tessVertex(void* data, void* run) {
    auto* r = static_cast<TessRun*>(run);
    r->out->push_back(data == madePoint ? -1 : int32_t(reinterpret_cast<uintptr_t>(data) - 1));
}
void GLAPIENTRY tessCombine(GLdouble coords[3], void* data[4], GLfloat[4], void** out, void* run) {
    // Coincident input points are merged through here too: such a point is still an input point.
    const auto* r = static_cast<TessRun*>(run);
    *out = madePoint;
    // Up to four source points may be given, with null for the unused ones. If one lies exactly at
    // the combined position its index is reused; otherwise the result stays madePoint and its
    // coordinates are not kept.
    for (int i = 0; i < 4; i++) {
        if (!data[i] || data[i] == madePoint) continue;
        const double* p = r->coords + 3 * (reinterpret_cast<uintptr_t>(data[i]) - 1);
        if (p[0] == coords[0] && p[1] == coords[1] && p[2] == coords[2]) {
            *out = data[i];
            return;
        }
    }
}
// Only records the failure: GLU goes on to the end of the polygon, and luster_triangulate then
// throws the output away.
void GLAPIENTRY tessError(GLenum, void* run) {
    static_cast<TessRun*>(run)->failed = true;
}

// Made on demand, so triangulating also works before start-up has made one. It may return null,
// and lusterState keeps ownership.
GLUtesselator* tessellator() {
    if (!lusterState.tessellator) lusterState.tessellator = gluNewTess();
    return lusterState.tessellator;
}

using Point = std::array<int64_t, 2>;

// Twice the signed area of (a, b, c).
int64_t orient(const Point& a, const Point& b, const Point& c) {
    // Positive for counter-clockwise points: (0, 0), (4, 0), (0, 3) give 4 * 3 - 0 * 0 = 12, twice
    // the area of 6.
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Positive when d lies inside the circle through a, b, c taken counter-clockwise (exact).
__int128 inCircle(const Point& a, const Point& b, const Point& c, const Point& d) {
    // The determinant is of degree four in the differences: points 100000 units apart reach about
    // 10^20, beyond 64 bits. For (1, 0), (0, 1), (-1, 0) and d at the origin it is 2, so d is
    // inside.
    const __int128 ax = a[0] - d[0], ay = a[1] - d[1];
    const __int128 bx = b[0] - d[0], by = b[1] - d[1];
    const __int128 cx = c[0] - d[0], cy = c[1] - d[1];
    const __int128 al = ax * ax + ay * ay, bl = bx * bx + by * by, cl = cx * cx + cy * cy;
    return ax * (by * cl - bl * cy) - ay * (bx * cl - bl * cx) + al * (bx * cy - by * cx);
}

// Sorting makes both directions of an edge share a key: (5, 2) and (2, 5) both put 2 in the high
// half and 5 in the low half, where the flip loop reads them back.
uint64_t edgeKey(int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

// Lawson's flips over a triangulation until every edge that is not a loop edge is locally Delaunay,
// which makes it the constrained Delaunay triangulation of the loops.
void flipToDelaunay(const std::vector<Point>& points, const std::vector<int>& loopSizes,
                    std::vector<int32_t>& tris) {
    const int count = int(tris.size() / 3);
    if (count < 2) return;
    for (int32_t index : tris)
        if (index < 0) return; // made points: leave the tessellator's triangles as they are
    // Orientation of the triangles as they came (all alike); the in-circle test is taken in it.
    int sign = 0;
    // The first triangle with any area decides. If all are flat there is no orientation to test
    // against, and the triangles are left alone.
    for (int t = 0; t < count && !sign; t++) {
        const int64_t o = orient(points[size_t(tris[3 * t])], points[size_t(tris[3 * t + 1])],
                                 points[size_t(tris[3 * t + 2])]);
        sign = o > 0 ? 1 : o < 0 ? -1 : 0;
    }
    if (!sign) return;

    // Loop edges are walls and must survive. The modulo closes each loop on itself: four points
    // starting at 10 give 10-11, 11-12, 12-13 and 13-10.
    std::unordered_map<uint64_t, int> fixedEdges;
    for (int loop = 0, first = 0; loop < int(loopSizes.size()); first += loopSizes[size_t(loop)], loop++)
        for (int i = 0; i < loopSizes[size_t(loop)]; i++)
            fixedEdges[edgeKey(first + i, first + (i + 1) % loopSizes[size_t(loop)])] = 1;

    // Edge -> the (up to) two triangles holding it.
    std::unordered_map<uint64_t, std::array<int, 2>> edges;
    edges.reserve(size_t(count) * 3);
    // The first triangle on an edge takes slot 0 and the second slot 1; -1 in slot 1 marks an edge
    // with a triangle on one side only.
    auto attach = [&](int32_t a, int32_t b, int t) {
        auto [it, added] = edges.try_emplace(edgeKey(a, b), std::array<int, 2>{t, -1});
        if (!added) it->second[1] = t;
    };
    // Renames the triangle on one outer edge after a flip. The -1 of a one-sided edge is
    // untouched, since `from` is a real triangle number.
    auto retarget = [&](int32_t a, int32_t b, int from, int to) {
        auto it = edges.find(edgeKey(a, b));
        if (it == edges.end()) return;
        for (int& t : it->second)
            if (t == from) t = to;
    };
    // A stack of edges still to test. Inner edges enter twice, once from each triangle, which is
    // harmless because an edge is looked up afresh when popped.
    std::vector<uint64_t> pending;
    for (int t = 0; t < count; t++)
        for (int e = 0; e < 3; e++) {
            attach(tris[size_t(3 * t + e)], tris[size_t(3 * t + (e + 1) % 3)], t);
            pending.push_back(edgeKey(tris[size_t(3 * t + e)], tris[size_t(3 * t + (e + 1) % 3)]));
        }

    // Exact predicates make the flips terminate; the cap only guards against a damaged input.
    int64_t budget = int64_t(count) * count + 1000;
    while (!pending.empty() && budget-- > 0) {
        const uint64_t key = pending.back();
        pending.pop_back();
        // Flipping a loop edge would let a triangle reach across a wall.
        if (fixedEdges.count(key)) continue;
        auto it = edges.find(key);
        // The edge was flipped away since it was pushed, or has no second triangle to flip with.
        if (it == edges.end() || it->second[1] < 0) continue;
        const int t1 = it->second[0], t2 = it->second[1];
        const int32_t a = int32_t(key >> 32), b = int32_t(key & 0xffffffffu);
        // Rotate t1 so that its edge a -> b (in either direction) leads.
        int32_t* T1 = &tris[size_t(3 * t1)];
        int32_t* T2 = &tris[size_t(3 * t2)];
        int32_t c = -1, d = -1, p = -1, q = -1;
        // p and q take the order the edge has in T1, whatever order the key stored; c is the
        // corner opposite. This order keeps the winding right when the triangles are rewritten.
        for (int e = 0; e < 3; e++) {
            const int32_t u = T1[e], v = T1[(e + 1) % 3];
            if ((u == a && v == b) || (u == b && v == a)) p = u, q = v, c = T1[(e + 2) % 3];
        }
        for (int e = 0; e < 3; e++)
            if (T2[e] != a && T2[e] != b) d = T2[e];
        // A triangle that repeats a corner may have no opposite point, and then there is nothing
        // to flip.
        if (c < 0 || d < 0) continue;
        // T1 = (p, q, c) in the triangles' orientation, T2 = (q, p, d).
        const Point &P = points[size_t(p)], &Q = points[size_t(q)], &C = points[size_t(c)],
                    &D = points[size_t(d)];
        // inCircle expects counter-clockwise points, so clockwise triangles reverse its sign. Zero
        // means four points on one circle, as in a rectangle; leaving those alone stops the same
        // diagonal from flipping back and forth.
        __int128 inside = inCircle(P, Q, C, D);
        if (sign < 0) inside = -inside;
        if (inside <= 0) continue;
        // The new triangles (c, p, d) and (d, q, c) must keep the orientation (the quad is convex).
        if (orient(C, P, D) * sign <= 0 || orient(D, Q, C) * sign <= 0) continue;
        // The two triangles keep their slots but now share c-d instead of p-q, so the triangle
        // count does not change.
        T1[0] = c, T1[1] = p, T1[2] = d;
        T2[0] = d, T2[1] = q, T2[2] = c;
        // Erased before the new edge goes in: that insertion may rehash the map and make the
        // iterator invalid.
        edges.erase(it);
        // Only two outer edges change hands: p-d moves from T2 to T1 and q-c from T1 to T2, while
        // c-p and d-q stay where they were.
        retarget(p, d, t2, t1);
        retarget(q, c, t1, t2);
        edges[edgeKey(c, d)] = {t1, t2};
        // The flip changed the opposite corner of all four outer edges, so any of them may have
        // lost the Delaunay property and is tested again.
        pending.push_back(edgeKey(c, p));
        pending.push_back(edgeKey(p, d));
        pending.push_back(edgeKey(d, q));
        pending.push_back(edgeKey(q, c));
    }
}

// --- Sector helpers --------------------------------------------------------------------------------

float tileWidth(int tile) {
    // 0 stands for an invalid tile; the texture coordinate code tests for it before dividing.
    return classicValidTile(tile) ? float(tileSize[tile].x) : 0.0f;
}
float tileHeight(int tile) {
    return classicValidTile(tile) ? float(tileSize[tile].y) : 0.0f;
}
float powerWidth(int tile) {
    // The low four bits of tileSizeBits are the exponent for the width, the bits above them the
    // one for the height: 0x56 means 64 wide and 32 high. An invalid tile gives a harmless factor
    // of 1.
    return classicValidTile(tile) ? float(1 << (tileSizeBits[tile] & 15)) : 1.0f;
}
float powerHeight(int tile) {
    return classicValidTile(tile) ? float(1 << (tileSizeBits[tile] >> 4)) : 1.0f;
}

// The sector record bytes ceilingstat .. visibility.
const uint8_t* sectorBytes(int s) {
    return reinterpret_cast<const uint8_t*>(&sectors[s]) + LUSTER_SECTOR_BYTES_OFFSET;
}
// Where the sector field at `offset` lies in the record's saved bytes. Taken as an index into the saved
// bytes, never as a pointer moved back by the offset: that pointer would lie before the array.
constexpr int savedByte(size_t offset) {
    return int(offset) - LUSTER_SECTOR_BYTES_OFFSET;
}
constexpr int VISIBILITY_BYTE = savedByte(offsetof(sector, visibility));
static_assert(savedByte(offsetof(sector, ceilingstat)) == 0, "the saved bytes begin at ceilingstat");
static_assert(VISIBILITY_BYTE == LUSTER_SECTOR_BYTES - 1, "the saved bytes end at visibility");

// Marks the active lights touching the plane to be culled again after its shape changed. The count
// is capped at the array size, and slots whose light is no longer active are passed over.
void invalidatePlaneLights(const LusterPlane& plane) {
    for (const int16_t slot :
         std::span(plane.lights, std::min<size_t>(plane.lightcount, LUSTER_PLANE_LIGHTS)))
        if (luster_lightActive(slot)) lusterLights[slot].flags |= LIGHT_INVALIDATE;
}

// The frame of a sector's first wall, to which planes with stat bit 0x40 align their texture: its
// start point, its length, and the sine and cosine of its direction plus a quarter turn.
struct RelativeAlignment {
    int32_t x0, y0;
    double sa, ca;
    double len;
    // The same length from vectorLength as an integer; it is a divisor below, hence the tests for
    // root > 0.
    int32_t root;
};

// Texture coordinates of a floor (isFloor) or ceiling.
void planeTextureCoordinates(int s, LusterPlane& plane, int count, bool isFloor,
                             const RelativeAlignment& rel) {
    const sector& sec = sectors[s];
    const uint16_t stat = isFloor ? sec.floorstat : sec.ceilingstat;
    const int pic = classicAnimatedTile(isFloor ? sec.floorpicnum : sec.ceilingpicnum);
    const int xpan = isFloor ? sec.floorxpanning : sec.ceilingxpanning;
    const int ypan = isFloor ? sec.floorypanning : sec.ceilingypanning;
    // The tile is loaded before its size is read for the scale.
    if (!tilePixels[pic]) tiles_loadTile(pic);
    const double width = tileWidth(pic), height = tileHeight(pic);
    const double k = luster_surfaceScale(stat);
    // Stays close to 1 but carries integer rounding. Without a slope, a first wall of 1000 units
    // gives 1048576 / 1000 = 1048, and 1000 * 1048 / 1048576 is about 0.9995.
    double scale = 0;
    if (stat & 0x40) {
        if (stat & 0x2)
            scale = rel.root > 0 ? rel.len * double(classicInverse(rel.root)) / double(1 << 30) : 0.0;
        else
            scale = rel.len * double(rel.root > 0 ? (1 << 20) / rel.root : 1024) / double(1 << 20);
    }
    const int first = sec.wallptr;
    for (int i = 0; i < count; i++) {
        const wall& w = walls[first + i];
        double p, q;
        // Relative alignment measures from the first wall's start and rotates into its direction.
        // Otherwise the map position is used directly with y negated, so textures line up across
        // neighbouring sectors.
        if (stat & 0x40) {
            const double X = double(int64_t(w.x) - rel.x0) * scale;
            const double Y = double(int64_t(rel.y0) - w.y) * scale;
            p = X * rel.sa + Y * rel.ca;
            q = X * rel.ca - Y * rel.sa;
        } else {
            p = w.x;
            q = -double(w.y);
        }
        // On a sloped, relatively aligned plane the distance is measured along the slope, not on
        // the map: 30 units out and 40 up from point 0 give 50. copysign restores the side that
        // squaring lost.
        if ((stat & 0x42) == 0x42) {
            const double d = std::trunc(double(plane.buffer[i].y) - double(plane.buffer[0].y));
            q = std::copysign(std::sqrt(q * q + d * d), q);
        }
        // Bit 0x4 swaps the axes, and the flips come after it, so they act on the final s and t.
        double sCoord = (stat & 0x4) ? q : p;
        double tCoord = (stat & 0x4) ? p : q;
        if (stat & 0x10) sCoord = -sCoord;
        if (stat & 0x20) tCoord = -tCoord;
        // A tile without width or height has nothing to map: its coordinates stay 0.
        plane.buffer[i].u =
            width > 0 ? float(sCoord / (width * k) + xpan * powerWidth(pic) / (width * 256.0)) : 0.0f;
        // Panning counts 256ths of the power-of-two size: 128 on a tile 48 high, padded to 64,
        // adds 128 * 64 / (48 * 256), about 0.67.
        plane.buffer[i].v =
            height > 0 ? float(tCoord / (height * k) + ypan * powerHeight(pic) / (height * 256.0)) : 0.0f;
    }
}

// Clears first, unlike initPlane, because the plane may hold the basis of an earlier refresh.
void setIdentityBasis(LusterPlane* plane) {
    memset(plane->tbn, 0, sizeof plane->tbn);
    plane->tbn[0][0] = plane->tbn[1][1] = plane->tbn[2][2] = 1.0f;
}

// --- Wall helpers ----------------------------------------------------------------------------------

// The picture a wall shows for a picture number: animated, and turned when the wall asks for it and a
// turned copy exists.
int wallPicture(int picnum, uint16_t cstat) {
    int pic = classicAnimatedTile(picnum);
    if ((cstat & 0x1000) && tileRotatedCopy[pic].copy >= 0) pic = tileRotatedCopy[pic].copy;
    return pic;
}

// Allocated on the first use and kept for later refreshes; freePlane releases it with the record.
LusterVertex* quadBuffer(LusterPlane& plane) {
    if (!plane.buffer) plane.buffer = static_cast<LusterVertex*>(memory_calloc(4, sizeof(LusterVertex)));
    plane.vertcount = 4;
    return plane.buffer;
}

// Filled by wallTexture, adjusted by luster_refreshWall for the part being built, and read by
// quadTextureCoordinates.
struct QuadTexture {
    int picture;
    int xrepeat, yrepeat;
    int xpanning;
    bool xflip, yflip;
    double zref; // engine height the texture starts at
    double v0;   // panning offset
};

// A part of wall `wl` showing `picture`: the wall's repeats, panning and flips; the caller sets where
// the texture starts.
QuadTexture wallTexture(const wall& wl, int picture) {
    QuadTexture t = {};
    t.picture = picture;
    t.xrepeat = wl.xrepeat;
    t.yrepeat = wl.yrepeat;
    t.xpanning = wl.xpanning;
    t.xflip = wl.cstat & 0x8;
    t.yflip = wl.cstat & 0x100;
    return t;
}

void quadTextureCoordinates(LusterVertex* quad, const QuadTexture& t) {
    const double width = tileWidth(t.picture), height = tileHeight(t.picture);
    for (int i = 0; i < 4; i++) {
        // Corners run bottom A, bottom B, top B, top A, so 1 and 2 are the B end. A horizontal
        // flip exchanges the ends before panning is added.
        int e = (i == 1 || i == 2) ? 1 : 0;
        if (t.xflip) e = 1 - e;
        // Eight texels per unit of xrepeat: a repeat of 8 on a tile 64 wide spans 64 texels, one
        // copy of the tile.
        quad[i].u = width > 0 ? float((t.xrepeat * 8.0 * e + t.xpanning) / width) : 0.0f;
        // Undoes the -1/16 scale of the vertex heights, to match zref. With yrepeat 8, a tile 64
        // high then repeats every 64 * 2048 / 8 = 16384 height units.
        const double z = -16.0 * double(quad[i].y);
        double v = height > 0 ? (z - t.zref) * t.yrepeat / (height * 2048.0) + t.v0 : 0.0;
        // The flip negates the panning offset along with the rest.
        if (t.yflip) v = -v;
        quad[i].v = float(v);
    }
}

// Leaves u and v alone: quads share corners but each has texture coordinates of its own.
void copyPosition(LusterVertex& to, const LusterVertex& from) {
    to.x = from.x, to.y = from.y, to.z = from.z;
}

} // namespace

// `verts` holds three floats per point, loop after loop. Returns the triangle count with three
// indices per triangle in `out`, or -1 with `out` empty. An index of -1 stands for a point the
// tessellator had to make.
int luster_triangulate(const float* verts, const std::vector<int>& loopSizes, bool constrained,
                       std::vector<int32_t>& out) {
    out.clear();
    GLUtesselator* tess = tessellator();
    if (!tess) return -1;
    int total = 0;
    for (int size : loopSizes)
        total += std::max(size, 0);
    // gluTessVertex wants doubles and keeps pointers to them until the polygon ends, so the array
    // gets its full size now and must not grow. The extra triple keeps it from being empty.
    std::vector<double> coords(size_t(total) * 3 + 3);
    for (int i = 0; i < total; i++) {
        coords[size_t(3 * i)] = verts[3 * i];
        coords[size_t(3 * i + 1)] = verts[3 * i + 1];
        coords[size_t(3 * i + 2)] = verts[3 * i + 2];
    }
    TessRun run = {&out, coords.data(), false};
    // The _DATA forms pass the polygon's &run to every callback, so no global is needed to find
    // the output.
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(tessBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(tessEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(tessVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(tessCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(tessError));
    // Loops wound one way add 1 and those wound the other way take 1 off, so a hole inside an
    // outer loop sums to 0 and stays open.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
    // A zero normal makes GLU work out the projection plane from the points themselves.
    gluTessNormal(tess, 0, 0, 0);
    gluTessBeginPolygon(tess, &run);
    int index = 0;
    for (int size : loopSizes) {
        if (size <= 0) continue;
        gluTessBeginContour(tess);
        // The index plus one travels as the vertex pointer, since point 0 would otherwise look
        // like null in tessCombine.
        for (int i = 0; i < size; i++, index++)
            gluTessVertex(tess, &coords[size_t(3 * index)], reinterpret_cast<void*>(uintptr_t(index) + 1));
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    // A failed run, or one that left part of a triangle, yields nothing rather than a partial
    // floor.
    if (run.failed || out.size() % 3) {
        out.clear();
        return -1;
    }
    if (constrained) {
        // The flips work on the horizontal plane, x and z, rounded to integers so that the
        // predicates are exact.
        std::vector<Point> points(static_cast<size_t>(total));
        for (int i = 0; i < total; i++)
            points[size_t(i)] = {int64_t(std::llround(verts[3 * i])),
                                 int64_t(std::llround(verts[3 * i + 2]))};
        flipToDelaunay(points, loopSizes, out);
    }
    return int(out.size() / 3);
}

// Compares the sector with what the record saved and redoes only what differs, in order: points,
// heights, texture coordinates, upload, materials, triangles, bases. luster_refreshWall reads the
// results, so sectors must be current before their walls.
void luster_refreshSector(int16_t sectnum) {
    if (r_pr_nullrender == 3) return;
    LusterSector* record = sectorInMap(sectnum) ? lusterState.sectors[sectnum] : nullptr;
    if (!record) {
        if (r_pr_verbosity >= 1) LOG_F(LOG_PR, "Can't update uninitialized sector %i.", sectnum);
        return;
    }
    const int s = sectnum;
    const sector& sec = sectors[s];
    const WallRange range = sectorWalls(s);
    // Capped at the size the arrays were made with, in case the map changed since the record was
    // prepared.
    const int count = std::min(record->floor.vertcount, range.end - range.first);
    const bool invalidated = record->flags & LUSTER_INVALIDATE;

    bool pointsMoved = false;
    for (int i = 0; i < count; i++) {
        const wall& w = walls[range.first + i];
        float* v = record->verts + 3 * i;
        // Engine (x, y) becomes GL (y, height, -x), so x is compared with the negated z. Floor and
        // ceiling share these positions, and a moved point is what later calls for a new
        // triangulation.
        if (w.x != std::lround(-v[2])) {
            v[2] = -float(w.x);
            record->floor.buffer[i].z = record->ceil.buffer[i].z = v[2];
            pointsMoved = true;
        }
        if (w.y != std::lround(v[0])) {
            v[0] = float(w.y);
            record->floor.buffer[i].x = record->ceil.buffer[i].x = v[0];
            pointsMoved = true;
        }
    }

    bool geometryChanged = false;
    if (pointsMoved || invalidated || sec.floorz != record->floorz || sec.ceilingz != record->ceilingz ||
        sec.floorheinum != record->floorheinum || sec.ceilingheinum != record->ceilingheinum) {
        // Heights are taken per point because slopes vary them. Engine z grows downwards in
        // sixteenths: 8192 becomes -512.
        for (int i = 0; i < count; i++) {
            const wall& w = walls[range.first + i];
            int32_t cz = 0, fz = 0;
            sectorGetCeilFlorZ(s, w.x, w.y, &cz, &fz);
            record->floor.buffer[i].y = -float(fz) / 16.0f;
            record->ceil.buffer[i].y = -float(cz) / 16.0f;
        }
        record->floorz = sec.floorz;
        record->ceilingz = sec.ceilingz;
        record->floorheinum = sec.floorheinum;
        record->ceilingheinum = sec.ceilingheinum;
        geometryChanged = true;
    } else {
        // The saved bytes still hold the old visibility here; they are replaced further down.
        geometryChanged = sec.visibility != record->bytes[VISIBILITY_BYTE];
    }

    // The current frame of an animation is compared, so a step to another frame renews coordinates
    // and material though the sector itself is unchanged.
    const int16_t floorPic = int16_t(classicAnimatedTile(sec.floorpicnum));
    const int16_t ceilingPic = int16_t(classicAnimatedTile(sec.ceilingpicnum));
    const bool picturesChanged = floorPic != record->floorPicnum || ceilingPic != record->ceilingPicnum;

    if (invalidated || pointsMoved || picturesChanged || sectorChangeCount[s] != record->changeCount) {
        RelativeAlignment rel = {};
        if ((sec.floorstat | sec.ceilingstat) & 0x40) {
            const wall& w0 = walls[range.first];
            const int p2 = count > 0 ? wallPoint2(range.first) : -1;
            const wall& w1 = p2 >= 0 ? walls[p2] : w0;
            // In 64 bits: the square of a wall of 46341 units or more does not fit 32.
            const int64_t dx = int64_t(w1.x) - w0.x, dy = int64_t(w1.y) - w0.y;
            const int64_t l2 = dx * dx + dy * dy;
            rel.x0 = w0.x;
            rel.y0 = w0.y;
            rel.len = std::sqrt(double(l2));
            rel.root = vectorLength(dx, dy);
            // The quarter turn makes rel.sa and rel.ca match the axes that planeTextureCoordinates
            // rotates into.
            const double angle = std::atan2(double(dy), double(dx)) + M_PI / 2;
            rel.ca = std::cos(angle);
            rel.sa = std::sin(angle);
        }
        if (count > 0) {
            planeTextureCoordinates(s, record->floor, count, true, rel);
            planeTextureCoordinates(s, record->ceil, count, false, rel);
        }
        // Saved ahead of the comparison below, so that panning handled here does not also force
        // new materials.
        record->bytes[savedByte(offsetof(sector, floorxpanning))] = sec.floorxpanning;
        record->bytes[savedByte(offsetof(sector, floorypanning))] = sec.floorypanning;
        record->bytes[savedByte(offsetof(sector, ceilingxpanning))] = sec.ceilingxpanning;
        record->bytes[savedByte(offsetof(sector, ceilingypanning))] = sec.ceilingypanning;
        record->changeCount = sectorChangeCount[s];
        geometryChanged = true;
    }

    if (geometryChanged && r_pr_nullrender <= 1) {
        // Two vertices per wall, the floor's points and then the ceiling's: a sector with first
        // wall 10 and 4 walls has its floor at 20 to 23 and its ceiling at 24 to 27.
        record->floor.mapOffset = 2 * sec.wallptr;
        record->ceil.mapOffset = 2 * sec.wallptr + count;
        luster_writeMapVertices(record->floor.mapOffset, record->floor.buffer, count);
        luster_writeMapVertices(record->ceil.mapOffset, record->ceil.buffer, count);
    }

    // Materials come from the material module; the saved copies tell it when to make new ones.
    if ((record->flags & (LUSTER_INVALIDATE | LUSTER_TEXTURES_STALE)) || picturesChanged ||
        memcmp(record->bytes, sectorBytes(s), LUSTER_SECTOR_BYTES) != 0) {
        // Either bit of 0x180 sets the last argument. The alpha for bit 0x100 is written below,
        // once the material exists.
        record->floor.bucket =
            luster_makeTileMaterial(&record->floor.material, floorPic, sec.floorpal, sec.floorshade,
                                    sec.visibility, (sec.floorstat & 0x180) ? 1 : 0);
        record->ceil.bucket =
            luster_makeTileMaterial(&record->ceil.material, ceilingPic, sec.ceilingpal, sec.ceilingshade,
                                    sec.visibility, (sec.ceilingstat & 0x180) ? 1 : 0);
        // Bit 0x100 alone gives alpha 170, two thirds of 255; with 0x80 it is 85, one third.
        for (auto [plane, stat] :
             {std::pair{&record->floor, sec.floorstat}, {&record->ceil, sec.ceilingstat}})
            if (stat & 0x100) plane->material.diffuseModulation[3] = (stat & 0x80) ? 85 : 170;
        record->flags &= uint8_t(~LUSTER_TEXTURES_STALE);
        memcpy(record->bytes, sectorBytes(s), LUSTER_SECTOR_BYTES);
        record->floorPicnum = floorPic;
        record->ceilingPicnum = ceilingPic;
    }

    // Starts true because an existing triangulation stays valid when only heights or textures
    // change.
    bool triangulated = true;
    if (pointsMoved || invalidated) {
        if (r_pr_verbosity >= 2) LOG_F(LOG_PR, "Tessellating floor of sector %i", s);
        std::vector<int> loopSizes;
        // A loop ends where point2 leads back to an earlier wall, and the last wall ends one in
        // any case. Walls 0 to 3 closing on 0 and 4 to 6 closing on 4 give sizes 4 and 3.
        for (int i = 0, start = 0; i < count; i++)
            if (walls[range.first + i].point2 < range.first + i || i == count - 1) {
                loopSizes.push_back(i + 1 - start);
                start = i + 1;
            }
        std::vector<int32_t> out;
        const int triangles =
            count >= 3 ? luster_triangulate(record->verts, loopSizes, r_pr_constrained, out) : 0;
        if (triangles <= 0) {
            triangulated = false;
        } else {
            const int indices = 3 * triangles;
            // The arrays only grow; a smaller triangulation reuses them, and indicescount says how
            // much is in use.
            if (indices > record->indicesCapacity) {
                for (LusterPlane* plane : {&record->floor, &record->ceil})
                    plane->indices = static_cast<uint16_t*>(
                        memory_realloc(plane->indices, size_t(indices) * sizeof(uint16_t)));
                record->indicesCapacity = indices;
            }
            bool sad = false;
            for (int m = 0; m < indices; m++) {
                int32_t index = out[size_t(m)];
                // A point made by the tessellator has no vertex in the map, so its index falls
                // back to 0 and the sector is reported once.
                if (index < 0 || index >= count) {
                    sad = true;
                    index = 0;
                }
                // The floor gets the list backwards, which turns the winding so that floor and
                // ceiling face opposite ways: 0, 1, 2 in the ceiling is 2, 1, 0 in the floor.
                record->ceil.indices[m] = uint16_t(index);
                record->floor.indices[indices - 1 - m] = uint16_t(index);
            }
            if (sad) LOG_F(LOG_WARNING, "sector %d is a very sad sector", s);
            // The new triangulation replaces the old one even when it has fewer indices.
            record->floor.indicescount = record->ceil.indicescount = indices;
            if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Tessellated floor of sector %i.", s);

            if (r_pr_nullrender <= 1) {
                // GL storage is specified again only after the CPU arrays grew; otherwise the
                // indices overwrite the front of the existing buffer.
                if (record->indexBufferCapacity < record->indicesCapacity) {
                    for (LusterPlane* plane : {&record->floor, &record->ceil}) {
                        glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, plane->ivbo);
                        gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, long(record->indicesCapacity) * 2, nullptr,
                                      GL_STREAM_DRAW);
                    }
                    record->indexBufferCapacity = record->indicesCapacity;
                }
                for (LusterPlane* plane : {&record->floor, &record->ceil}) {
                    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, plane->ivbo);
                    gl.bufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, long(indices) * 2, plane->indices);
                }
                glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            }
        }
    }

    // Fewer than 3 points span no plane: the bases say so (normal 0, identity tangent space).
    if (count < 3 && geometryChanged) {
        luster_computePlaneBasis(&record->floor);
        luster_computePlaneBasis(&record->ceil);
    }
    if (triangulated && geometryChanged) {
        // luster_refreshWall compares the sum of both sides' revisions, so raising it makes the
        // walls on either side rebuild from the new points.
        record->revision++;
        invalidatePlaneLights(record->floor);
        invalidatePlaneLights(record->ceil);
        // The walls take their corners from these planes, so their lights need culling again too.
        for (int i = 0; i < count; i++)
            if (const LusterWall* w = lusterState.walls[range.first + i]) {
                invalidatePlaneLights(w->wall);
                invalidatePlaneLights(w->over);
                invalidatePlaneLights(w->mask);
            }
        // After the new indices are in place, since luster_computePlaneBasis measures the indexed
        // triangles.
        luster_computePlaneBasis(&record->floor);
        luster_computePlaneBasis(&record->ceil);
    }

    record->flags = uint8_t((record->flags & ~(LUSTER_INVALIDATE | LUSTER_UP_TO_DATE)) | LUSTER_UP_TO_DATE);
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Updated sector %i.", s);
}

LusterTextureScale luster_wallTextureScale(int ypanning, int picnum, int adjust) {
    const float h = tileHeight(picnum);
    float p = powerHeight(picnum);
    // A size above the stored power of two is doubled to the next one: a tile 96 high with power
    // 64 counts as 128.
    if (h > p) p *= 2;
    if (adjust) {
        // Skips the padding between tile and power-of-two height. For 96 in 128, d is 255 / 128 *
        // 32, rounded to 64, so a panning above 192 drops by 64: 200 becomes 136.
        const int d = int(std::lround(255.0f / p * (p - h)));
        if (ypanning > 256 - d) ypanning -= d;
    }
    // A tile of height 0 has nothing to pan.
    const float fraction = h > 0 ? float(ypanning % 256) / (h * 256.0f) : 0.0f;
    return {p * fraction, fraction};
}

// Builds up to three quads from the sector points: `wall` is the step below the opening or the
// whole one-sided wall, `over` the step above, `mask` the opening. Both sectors' records must be
// current, as the corners are copied from them.
void luster_refreshWall(int16_t wallnum) {
    if (r_pr_nullrender == 3) return;
    if (!wallInMap(wallnum)) return;
    const int w = wallnum;
    const int s = wallSectorBinarySearch(w);
    if (!sectorInMap(s)) return;
    const WallRange range = sectorWalls(s);
    if (w < range.first || w >= range.end) return;
    LusterWall* record = lusterState.walls[w];
    LusterSector* own = lusterState.sectors[s];
    if (!record || !own) return;
    const sector& sec = sectors[s];
    // Returns before the flags are cleared, so an invalidated wall is still rebuilt once floor and
    // ceiling part.
    if (sec.floorz == sec.ceilingz) {
        if (r_pr_verbosity >= 2) LOG_F(LOG_PR, "Skipped wall %i.", w);
        return;
    }
    const wall& wl = walls[w];
    const int ia = w - range.first;
    const int nextPoint = wallPoint2(w);
    // A next point outside the sector's walls folds the wall onto its start instead of reading
    // another sector's vertices.
    const int ib = nextPoint >= range.first && nextPoint < range.end ? nextPoint - range.first : ia;
    if (ia >= own->floor.vertcount || ib >= own->floor.vertcount) return;

    // Two-sided only when the other side's wall is one of the other side's walls and its sector has a
    // record: the neighbour's points are read through both.
    const int n = wl.nextsector;
    const int nw = wl.nextwall;
    const bool hasNeighbour = sectorInMap(n) && wallInMap(nw);
    LusterSector* other = hasNeighbour ? lusterState.sectors[n] : nullptr;
    int na = -1, nb = -1;
    if (other) {
        const WallRange nrange = sectorWalls(n);
        const int nwNext = wallPoint2(nw);
        if (nw >= nrange.first && nw < nrange.end && nwNext >= nrange.first && nwNext < nrange.end &&
            nw - nrange.first < other->floor.vertcount && nwNext - nrange.first < other->floor.vertcount) {
            na = nwNext - nrange.first; // the neighbour's point at A
            nb = nw - nrange.first;     // and at B
        } else {
            other = nullptr;
        }
    }
    const bool twoSided = other != nullptr;

    const int picture = wallPicture(wl.picnum, wl.cstat);
    const int overPicture = wl.overpicnum >= 0 ? wallPicture(wl.overpicnum, wl.cstat) : wl.overpicnum;
    const int neighbourPicture = twoSided ? wallPicture(walls[nw].picnum, walls[nw].cstat) : 0;

    // A change on either side alters the sum, so one saved number covers both sectors.
    const int32_t revisions = own->revision + (twoSided ? other->revision : 0);
    if (!(record->flags & (LUSTER_INVALIDATE | LUSTER_TEXTURES_STALE)) && revisions == record->revision &&
        picture == record->picnum && overPicture == record->overpicnum &&
        wallChangeCount[w] == record->changeCount) {
        // A one-sided wall binds the reference to itself just to have something valid; the test of
        // twoSided keeps it from being compared.
        const wall& nwl = walls[twoSided ? nw : w];
        if (!twoSided ||
            (neighbourPicture == record->neighbourPicnum && nwl.xpanning == record->neighbourXpanning &&
             nwl.ypanning == record->neighbourYpanning && nwl.cstat == record->neighbourCstat &&
             nwl.shade == record->neighbourShade)) {
            record->flags |= LUSTER_UP_TO_DATE;
            return;
        }
    }

    record->revision = revisions;
    memcpy(record->statBytes, reinterpret_cast<const uint8_t*>(&wl) + offsetof(wall, cstat), 8);
    memcpy(record->repeatBytes, reinterpret_cast<const uint8_t*>(&wl) + offsetof(wall, xrepeat), 4);
    record->picnum = int16_t(picture);
    record->overpicnum = int16_t(overPicture);
    record->changeCount = wallChangeCount[w];
    if (twoSided) {
        const wall& nwl = walls[nw];
        record->neighbourPicnum = int16_t(neighbourPicture);
        record->neighbourXpanning = nwl.xpanning;
        record->neighbourYpanning = nwl.ypanning;
        record->neighbourCstat = nwl.cstat;
        record->neighbourShade = nwl.shade;
    }
    // Rebuilt from nothing: bit 0x1 marks `wall` and bit 0x2 `over` as having something to draw.
    record->parts = 0;

    const LusterVertex& ownFloorA = own->floor.buffer[ia];
    const LusterVertex& ownFloorB = own->floor.buffer[ib];
    const LusterVertex& ownCeilA = own->ceil.buffer[ia];
    const LusterVertex& ownCeilB = own->ceil.buffer[ib];
    LusterVertex* mask = record->mask.buffer;

    if (twoSided) {
        const sector& nsec = sectors[n];
        const LusterVertex& nFloorA = other->floor.buffer[na];
        const LusterVertex& nFloorB = other->floor.buffer[nb];
        const LusterVertex& nCeilA = other->ceil.buffer[na];
        const LusterVertex& nCeilB = other->ceil.buffer[nb];
        const bool masked = wl.cstat & 0x30;

        // Lower part: GL y grows upwards, so "higher" is the larger y.
        const LusterVertex* lowerStart = nullptr;
        // Where only the B end has a step, the quad starts on the neighbour's floor at A and
        // narrows to a triangle there, instead of crossing itself. A masked wall builds it even
        // without a step.
        if (nFloorA.y > ownFloorA.y)
            lowerStart = &ownFloorA;
        else if (nFloorB.y > ownFloorB.y || masked)
            lowerStart = &nFloorA;
        if (lowerStart) {
            LusterVertex* quad = quadBuffer(record->wall);
            copyPosition(quad[0], *lowerStart);
            copyPosition(quad[1], ownFloorB);
            copyPosition(quad[2], nFloorB);
            copyPosition(quad[3], nFloorA);
            // A quad made only for the mask's sake has no step to show, so its bit stays off.
            if (nFloorA.y > ownFloorA.y || nFloorB.y > ownFloorB.y) record->parts |= 0x1;
            // Bit 0x2 swaps the lower picture: picture, palette, shade and panning then come from
            // the neighbour's wall, while the repeats stay this wall's.
            const wall& chosen = (wl.cstat & 0x2) ? walls[nw] : wl;
            const int lowerPicture = (wl.cstat & 0x2) ? neighbourPicture : picture;
            record->wall.bucket = luster_makeTileMaterial(&record->wall.material, int16_t(lowerPicture),
                                                          chosen.pal, chosen.shade, sec.visibility, 0);
            // With the bottom swapped in, the neighbour's wall gives the panning and the vertical flip.
            QuadTexture t = wallTexture(wl, lowerPicture);
            t.xpanning = chosen.xpanning;
            t.yflip = chosen.cstat & 0x100;
            t.zref = (chosen.cstat & 0x4) ? sec.ceilingz : nsec.floorz;
            t.v0 = chosen.ypanning
                       ? luster_wallTextureScale(chosen.ypanning, lowerPicture, !(chosen.cstat & 0x4)).offset
                       : 0.0;
            quadTextureCoordinates(quad, t);
            // The top edge of the lower quad is the bottom edge of the opening.
            copyPosition(mask[0], quad[3]);
            copyPosition(mask[1], quad[2]);
        } else {
            copyPosition(mask[0], ownFloorA);
            copyPosition(mask[1], ownFloorB);
        }

        // True when the own ceiling is above the neighbour's at one end or both, since y grows
        // upwards.
        const bool upper = ownCeilA.y > nCeilA.y || ownCeilB.y > nCeilB.y;
        if (upper || masked) {
            if (upper) record->parts |= 0x2;
            LusterVertex* quad = quadBuffer(record->over);
            copyPosition(quad[0], nCeilA);
            copyPosition(quad[1], nCeilB);
            // At B the top never drops below the neighbour's ceiling, so an end without a step
            // closes to a point.
            copyPosition(quad[2], ownCeilB.y > nCeilB.y ? ownCeilB : nCeilB);
            copyPosition(quad[3], ownCeilA);
            record->over.bucket = luster_makeTileMaterial(&record->over.material, int16_t(picture), wl.pal,
                                                          wl.shade, sec.visibility, 0);
            QuadTexture t = wallTexture(wl, picture);
            t.zref = (wl.cstat & 0x4) ? sec.ceilingz : nsec.ceilingz;
            t.v0 = luster_wallTextureScale(wl.ypanning, picture, wl.cstat & 0x4).offset;
            quadTextureCoordinates(quad, t);
            // The bottom edge of the upper quad is the top edge of the opening, in the mask's
            // corner order.
            copyPosition(mask[2], quad[1]);
            copyPosition(mask[3], quad[0]);
        } else {
            copyPosition(mask[2], ownCeilB);
            copyPosition(mask[3], ownCeilA);
        }

        if (masked) {
            const int maskPicture = overPicture >= 0 ? overPicture : 0;
            // Exactly one of the bits 0x10 and 0x20 sets the last argument; with both or neither
            // it is 0.
            const bool oneOfThem = ((wl.cstat & 0x10) != 0) != ((wl.cstat & 0x20) != 0);
            record->mask.bucket =
                luster_makeTileMaterial(&record->mask.material, int16_t(maskPicture), wl.pal, wl.shade,
                                        sec.visibility, oneOfThem ? 1 : 0);
            if (wl.cstat & 0x80) record->mask.material.diffuseModulation[3] = (wl.cstat & 0x200) ? 85 : 170;
            QuadTexture t = wallTexture(wl, maskPicture);
            // Engine z grows downwards, so the smaller floor z is the higher floor and the larger
            // ceiling z the lower ceiling. Without bit 0x20 the texture thus hangs from an edge of
            // the actual opening.
            if (wl.cstat & 0x20)
                t.zref = (wl.cstat & 0x4) ? sec.ceilingz : nsec.ceilingz;
            else if (wl.cstat & 0x4)
                t.zref = std::min(sec.floorz, nsec.floorz);
            else
                t.zref = std::max(sec.ceilingz, nsec.ceilingz);
            const float h = tileHeight(maskPicture);
            float ph = powerHeight(maskPicture);
            if (h > ph) ph *= 2;
            t.v0 = h > 0 ? wl.ypanning / (h * 256.0) * ph : 0.0;
            quadTextureCoordinates(mask, t);
        }
    } else {
        LusterVertex* quad = quadBuffer(record->wall);
        copyPosition(quad[0], ownFloorA);
        copyPosition(quad[1], ownFloorB);
        copyPosition(quad[2], ownCeilB);
        copyPosition(quad[3], ownCeilA);
        // A wall that leads to a sector without record shows its over-picture.
        const int onePicture = (sectorInMap(n) && overPicture >= 0) ? overPicture : picture;
        record->wall.bucket = luster_makeTileMaterial(&record->wall.material, int16_t(onePicture), wl.pal,
                                                      wl.shade, sec.visibility, 0);
        QuadTexture t = wallTexture(wl, onePicture);
        t.zref = (wl.cstat & 0x4) ? sec.floorz : sec.ceilingz;
        t.v0 = luster_wallTextureScale(wl.ypanning, onePicture, !(wl.cstat & 0x4)).offset;
        quadTextureCoordinates(quad, t);
        record->parts |= 0x1;
        // A one-sided wall's mask is a copy of the whole quad, texture coordinates included, so
        // the basis and upload below have valid corners.
        memcpy(mask, quad, 4 * sizeof(LusterVertex));
    }

    // Five floats per corner, of which the last two stay 0 from the allocation. It outlines the
    // own sector's full wall, whatever the parts are.
    float* outline = record->outline;
    for (int i = 0; i < 4; i++) {
        const LusterVertex& v = i == 0 ? ownFloorA : i == 1 ? ownFloorB : i == 2 ? ownCeilB : ownCeilA;
        outline[5 * i] = v.x;
        outline[5 * i + 1] = v.y;
        outline[5 * i + 2] = v.z;
    }

    // Only parts in use are measured; the mask has its corners set on both branches above.
    if (record->parts & 0x1) luster_computePlaneBasis(&record->wall);
    if (record->parts & 0x2) luster_computePlaneBasis(&record->over);
    luster_computePlaneBasis(&record->mask);

    if (r_pr_nullrender <= 1) {
        // The byte position of this wall's block, turned into a vertex number. The block holds the
        // three quads in a row, four vertices each.
        const int32_t base = lusterState.wallPartStart + w * LUSTER_WALL_PART_BYTES;
        const int32_t first = base / int32_t(sizeof(LusterVertex));
        record->wall.mapOffset = first;
        record->over.mapOffset = first + 4;
        record->mask.mapOffset = first + 8;
        // A quad never needed so far has no buffer and is not uploaded.
        if (record->wall.buffer) luster_writeMapVertices(first, record->wall.buffer, 4);
        if (record->over.buffer) luster_writeMapVertices(first + 4, record->over.buffer, 4);
        luster_writeMapVertices(first + 8, record->mask.buffer, 4);
        if (record->outlineVbo) {
            glstate_bindBuffer(GL_ARRAY_BUFFER, record->outlineVbo);
            gl.bufferSubData(GL_ARRAY_BUFFER, 0, 80, record->outline);
            glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
        }
    }

    record->flags =
        uint8_t((record->flags & ~(LUSTER_INVALIDATE | LUSTER_UP_TO_DATE | LUSTER_TEXTURES_STALE)) |
                LUSTER_UP_TO_DATE);
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Updated wall %i.", w);
}

// Finds a triangle large enough to measure, takes the normal and plane equation from it, then
// solves its texture coordinates for the tangent space. The texture coordinates must therefore be
// current before the call.
void luster_computePlaneBasis(LusterPlane* plane) {
    const bool indexed = plane->indices != nullptr;
    const int n = indexed ? plane->indicescount : plane->vertcount;
    const int step = indexed ? 3 : 1;
    // Too few vertices to span a plane: no normal, identity tangent space.
    if (n < 3 || !plane->buffer) {
        plane->plane[0] = plane->plane[1] = plane->plane[2] = plane->plane[3] = 0;
        setIdentityBasis(plane);
        return;
    }
    int i0 = 0, i1 = 0, i2 = 0;
    double P0[3], P1[3], P2[3];
    bool found = false;
    // Indexed planes move on by whole triangles, wall quads by one corner. The loop stops before
    // i0 to i2 change again, so they still name the chosen triangle further down.
    for (int k = 0; k < n && !found; k += step) {
        // Taken modulo n, so that a plane of exactly one triangle measures that triangle.
        i0 = indexed ? plane->indices[k % n] : k % n;
        i1 = indexed ? plane->indices[(k + 1) % n] : (k + 1) % n;
        i2 = indexed ? plane->indices[(k + 2) % n] : (k + 2) % n;
        if (i0 >= plane->vertcount || i1 >= plane->vertcount || i2 >= plane->vertcount) return;
        const LusterVertex* b = plane->buffer;
        const double q0[3] = {b[i0].x, b[i0].y, b[i0].z}, q1[3] = {b[i1].x, b[i1].y, b[i1].z},
                     q2[3] = {b[i2].x, b[i2].y, b[i2].z};
        const double a[3] = {q2[0] - q1[0], q2[1] - q1[1], q2[2] - q1[2]};
        const double c[3] = {q1[0] - q0[0], q1[1] - q0[1], q1[2] - q0[2]};
        const double nx = a[1] * c[2] - a[2] * c[1], ny = a[2] * c[0] - a[0] * c[2],
                     nz = a[0] * c[1] - a[1] * c[0];
        plane->plane[0] = float(nx), plane->plane[1] = float(ny), plane->plane[2] = float(nz);
        // The length of the cross product is twice the area, so the limit asks for sqrt(15000) /
        // 2, about 61 square units, which passes over slivers with unreliable normals.
        if (nx * nx + ny * ny + nz * nz >= 15000) {
            found = true;
            memcpy(P0, q0, sizeof P0), memcpy(P1, q1, sizeof P1), memcpy(P2, q2, sizeof P2);
        }
    }
    // Without a measurable triangle the tangent space keeps what it held, from initPlane or an
    // earlier refresh.
    if (!found) return;
    const double e1[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double e2[3] = {P2[0] - P1[0], P2[1] - P1[1], P2[2] - P1[2]};
    double N[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    // Cannot be 0, because the chosen triangle passed the size test.
    const double nlen = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (double& c : N)
        c /= nlen;
    if (!indexed) {
        // A wall whose floor rises above its ceiling at one end is a crossed quad: its first triangle
        // can wind against the rest, and a normal from it alone would face away from the room, so
        // that no light reaches the wall. The polygon's own area vector (summed over its edges) says
        // which way the larger part faces.
        double area[3] = {0, 0, 0};
        for (int k = 0; k < plane->vertcount; k++) {
            const LusterVertex& p = plane->buffer[k];
            const LusterVertex& q = plane->buffer[(k + 1) % plane->vertcount];
            area[0] += (double(p.y) - q.y) * (double(p.z) + q.z);
            area[1] += (double(p.z) - q.z) * (double(p.x) + q.x);
            area[2] += (double(p.x) - q.x) * (double(p.y) + q.y);
        }
        // A negative dot product means the triangle winds against the larger part, so the normal
        // is turned round.
        if (N[0] * area[0] + N[1] * area[1] + N[2] * area[2] < 0)
            for (double& c : N)
                c = -c;
    }
    plane->plane[0] = float(N[0]), plane->plane[1] = float(N[1]), plane->plane[2] = float(N[2]);
    const LusterVertex& first = plane->buffer[0];
    // Chosen so that normal * point + plane[3] is 0 on the plane: normal (0, 1, 0) through height
    // -512 gives 512.
    plane->plane[3] = float(-(N[0] * first.x + N[1] * first.y + N[2] * first.z));

    const LusterVertex* b = plane->buffer;
    // Texture steps along the same two edges e1 and e2 that gave the normal. The determinant is 0
    // when they are parallel, as on a tile without width, whose u stays 0.
    const double du1 = double(b[i1].u) - b[i0].u, du2 = double(b[i2].u) - b[i1].u;
    const double dv1 = double(b[i1].v) - b[i0].v, dv2 = double(b[i2].v) - b[i1].v;
    const double det = du1 * dv2 - du2 * dv1;
    // Texture coordinates that do not span the plane have no tangent space.
    if (det == 0 || !std::isfinite(det)) {
        setIdentityBasis(plane);
        return;
    }
    const double r = 1.0 / det;
    double B[3], T[3];
    // Solves e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B for the directions in which u and v
    // grow.
    for (int i = 0; i < 3; i++) {
        B[i] = (du1 * e2[i] - du2 * e1[i]) * r;
        T[i] = (dv2 * e1[i] - dv1 * e2[i]) * r;
    }
    const double bl = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]);
    const double tl = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    // A zero or infinite length cannot be normalised, so the plane falls back to the identity.
    if (bl == 0 || tl == 0 || !std::isfinite(bl) || !std::isfinite(tl)) {
        setIdentityBasis(plane);
        return;
    }
    for (int i = 0; i < 3; i++)
        B[i] /= bl, T[i] /= tl;
    // Inverse of the matrix with rows T, B, N: its columns are the cross products of the rows, over the
    // determinant.
    const double* rows[3] = {T, B, N};
    double cross[3][3];
    for (int i = 0; i < 3; i++) {
        const double* u = rows[(i + 1) % 3];
        const double* v = rows[(i + 2) % 3];
        cross[i][0] = u[1] * v[2] - u[2] * v[1];
        cross[i][1] = u[2] * v[0] - u[0] * v[2];
        cross[i][2] = u[0] * v[1] - u[1] * v[0];
    }
    // T dotted with B x N; it is 0 when T and B lie on one line and the matrix has no inverse.
    const double mdet = T[0] * cross[0][0] + T[1] * cross[0][1] + T[2] * cross[0][2];
    if (mdet == 0 || !std::isfinite(mdet)) {
        setIdentityBasis(plane);
        return;
    }
    // cross[c] is column c of the inverse before the division, hence the swapped subscripts.
    for (int r0 = 0; r0 < 3; r0++)
        for (int c = 0; c < 3; c++)
            plane->tbn[r0][c] = float(cross[c][r0] / mdet);
}
