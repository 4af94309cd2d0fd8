#pragma once
// The lit renderer's records and map-wide state, with the one write into the map vertex buffer. They
// sit below every module of the renderer that reads them (start-up, geometry, lights, materials), so
// that reading them calls nothing above; start-up and shut-down are in luster.h.
//
// World space: the renderer works in a GL space made from engine units: GL x = engine y,
// GL y = -(engine z) / 16, GL z = -(engine x). Every vertex it keeps for the map is a LusterVertex of
// 24 bytes; vertex arrays are set up with a stride of 24.
//
// Map vertex buffer layout, in 24-byte vertices: each sector's floor vertices at 2 x wallptr and its
// ceiling vertices right after them (2 x wallptr + wallnum), so the sector part holds 2 x numwalls
// vertices; then, from byte numwalls x 48, 12 vertices per wall (wall part, over part, mask part, 4
// each: 288 bytes per wall).
//
// Invariants:
// - lusterSectors[s] / lusterWalls[w] exist for every sector and wall of the map prepared last, and for
//   nothing else; a record's `verts` and `floor.buffer` / `ceil.buffer` hold the sector's wallnum points.
// - Every GL object named in the state is live in the current context, or 0.
// Main thread only, with the GL context current; every GL call goes through `gl` (glapi.h).

#include "engine/map/mapdata.h"

#include <cstdint>

struct LusterBucket; // a material bucket of the plane drawing
struct GLUtesselator;

// How a surface is textured and coloured (luster_material.h fills and applies it).
struct LusterMaterial {
    float frameProgress;
    const void* nextFrameData; // 60-byte vertex records (position at 0, normal at 12); LUSTER_NO_FRAME none
    uint32_t normalMap;
    float normalBias[2];
    const void* tbnData; // 60-byte records: T at 0, B at 12, N at 24; null for planes
    uint32_t artMap, basePalMap, lookupMap;
    int32_t shadeOffset;
    float visibility;
    uint32_t diffuseMap;
    float diffuseScale[2];
    uint32_t highPalookupMap;
    uint32_t detailMap;
    float detailScale[2];
    uint8_t diffuseModulation[4]; // r, g, b, a
    uint32_t specMap;
    float specMaterial[2]; // power, factor
    uint32_t mirrorMap, glowMap;
    uint8_t useModelTransform;
};

// nextFrameData of a material without a next frame.
inline const void* const LUSTER_NO_FRAME = reinterpret_cast<const void*>(~uintptr_t(0));

struct LusterVertex {
    float x, y, z, u, v;
    float unused; // pads the vertex to 24 bytes; never read
};
static_assert(sizeof(LusterVertex) == 24, "the map buffer's vertices are 24 bytes");

enum : int {
    LUSTER_PLANE_LIGHTS = 32,
    LUSTER_SECTOR_BYTES = 21, // sector record bytes ceilingstat .. visibility
    LUSTER_SECTOR_BYTES_OFFSET = 12,
    LUSTER_WALL_PART_BYTES = 288, // three quads of 4 vertices
    LUSTER_MAP_INDEX_BYTES = 262140,
};

// Bits of LusterSector::flags and LusterWall::flags.
enum : uint8_t {
    LUSTER_INVALIDATE = 0x1,     // rebuild everything at the next refresh
    LUSTER_UP_TO_DATE = 0x2,     // refreshed this frame
    LUSTER_TEXTURES_STALE = 0x4, // make new materials
};

struct LusterPlane {
    LusterVertex* buffer; // vertcount vertices
    int32_t vertcount;
    uint32_t vbo;         // the plane's own GL buffer (vertcount x 20 bytes); drawing uses the map buffer
    int32_t mapOffset;    // index of the first vertex in the map vertex buffer
    LusterBucket* bucket; // material bucket; null until materials are made
    float tbn[3][3];      // inverse of the rows {tangent, bitangent, normal}, row-major
    float plane[4];       // a x + b y + c z + d = 0 on the plane
    LusterMaterial material;
    uint16_t* indices; // null: drawn as a fan of vertcount vertices
    int32_t indicescount;
    uint32_t ivbo;
    int16_t lights[LUSTER_PLANE_LIGHTS]; // light-table indices by ascending priority, -1 unused
    uint16_t lightcount;
};

struct LusterSector {
    float* verts; // wallnum x 3 floats: last positions seen of the wall points (y, 0, -x)
    LusterPlane floor, ceil;
    int32_t indicesCapacity;     // entries the floor and ceiling index arrays hold
    int32_t indexBufferCapacity; // entries the two element buffers hold
    int32_t ceilingz, floorz;
    int16_t ceilingheinum, floorheinum;
    uint8_t bytes[LUSTER_SECTOR_BYTES]; // ceilingstat .. visibility as last seen
    int16_t floorPicnum, ceilingPicnum; // after tile animation
    uint8_t flags;
    int32_t revision; // raised at every geometry change
    uint32_t changeCount;
};

struct LusterWall {
    LusterPlane wall, over, mask;
    uint8_t statBytes[8];   // wall record bytes cstat .. pal as last seen
    uint8_t repeatBytes[4]; // xrepeat .. ypanning
    int16_t neighbourPicnum;
    uint16_t neighbourCstat;
    uint8_t neighbourXpanning, neighbourYpanning;
    int8_t neighbourShade;
    int16_t picnum, overpicnum; // after tile animation
    uint8_t parts;              // 0x1 the lower part exists, 0x2 the upper part exists
    int32_t revision;           // own + neighbour sector revision at the last rebuild
    uint8_t flags;
    float* outline; // 4 positions at a stride of 20 bytes (80 bytes)
    uint32_t outlineVbo;
    uint32_t changeCount;
};

struct LusterSprite {
    LusterPlane plane;
    uint64_t hash; // of the drawn fields; 0xdeadbeef forces a rebuild
};

struct LusterFbo {
    uint32_t target;
    uint32_t colour; // 0 when none
    uint32_t depth;
    uint32_t framebuffer;
    int32_t width, height;
};

struct HighPalookupSlot {
    uint8_t* data;    // 64 x 64 x 64 texels of 4 bytes (BGRA), or null
    uint32_t texture; // the 3D texture, 0 until start-up makes it
};
enum : int {
    HIGHPALOOKUP_BYTES_PER_TABLE = 64 * 64 * 64 * 4,
    LUSTER_PALETTES = 256,
};

// Start-up and map state.
struct LusterState {
    LusterSector* sectors[MAXSECTORS] = {};
    LusterWall* walls[MAXWALLS] = {};
    LusterSprite* sprites[MAXSPRITES] = {};
    uint32_t mapVertexBuffer = 0;
    int32_t wallPartStart = 0; // byte offset of the wall part: numwalls x 48
    uint32_t mapIndexBuffer = 0;
    void* mapIndexMapping = nullptr; // persistent mapping of the map index buffer, null without buckets
    bool bucketRefusalLogged = false;
    GLUtesselator* tessellator = nullptr;
    uint32_t artMapTextures[MAXTILES] = {};
    uint32_t basePaletteTextures[LUSTER_PALETTES] = {};
    uint32_t shadeTableTextures[LUSTER_PALETTES] = {};
    LusterFbo* fbos = nullptr;
    int32_t fboCount = 0;
    float skyDirections[16][2] = {};
    uint32_t skyVertexBuffer = 0;
    uint32_t overrideBits = 0;
    bool picking = false;
};
extern LusterState lusterState;

inline LusterSector** const lusterSectors = lusterState.sectors;
inline LusterWall** const lusterWalls = lusterState.walls;
inline LusterSprite** const lusterSprites = lusterState.sprites;

// One slot table (256 slots) per base palette, or null; the tables and their data live for the run.
extern HighPalookupSlot* highPalookups[LUSTER_PALETTES];

// Writes `count` vertices at vertex index `first` of the map vertex buffer.
void luster_writeMapVertices(int32_t first, const LusterVertex* vertices, int32_t count);

// The scene drawing's per-frame state (luster_scene.h draws the frame); here, below the room traversal
// and the shadow maps that read it, so reading it calls nothing above them.
// The model-view matrices of the frame (column-major, as read back from GL): the world's and the sky's.
struct LusterSceneState {
    float rootModelview[16] = {};
    float rootSkyModelview[16] = {};
    bool externalView = false;      // the latest frame was drawn as the external view
    uint32_t savedOverrideBits = 0; // the program bits in force before the pick colours went on
};
extern LusterSceneState lusterScene;
