#pragma once
// The records of the model store: the common model head, the MD3 form every MD2 and MD3 file is kept
// in, the tile-to-model entries and the lists a DEF model block attaches to a model (animations, skin
// maps, HUD placements). Plain records only; the operations are in model.h (the registry),
// md3file.h (reading files), modelanim.h (frame choice) and modellight.h (lit-renderer records).
//
// Invariants of a loaded md3model (md3file.cpp checks them before a model is handed out):
// - every surface has at least the model's frame count of frames and at most MODEL_MAX_SURFACE_ITEMS
//   vertices and triangles;
// - every triangle index is below its surface's vertex count;
// - frame names are 16 bytes that need not end in NUL: compare and copy them bounded.

#include "engine/map/mapdata.h"

#include <cstdint>

enum : int32_t {
    MODEL_KIND_VOXEL = 1,
    MODEL_KIND_MD2 = 2, // only while an MD2 file is being read; it is kept as MODEL_KIND_MD3
    MODEL_KIND_MD3 = 3,
};

// Tile-to-model entries: one per tile, then the extra entries that hold palette variants.
constexpr int EXTRATILES = 1792;
constexpr int TILE_MODEL_ENTRIES = MAXTILES + EXTRATILES;

// Skin-map palettes above the 252 ordinary ones name the special maps.
enum : int {
    SKIN_PAL_NORMAL = 252,
    SKIN_PAL_SPECULAR = 253,
    SKIN_PAL_GLOW = 254,
    SKIN_PAL_DETAIL = 255,
};

// Drawing keeps vertex and triangle numbers of a surface in 16 bits.
constexpr int32_t MODEL_MAX_SURFACE_ITEMS = 65536;

constexpr int MD3_NAME_LENGTH = 64;
constexpr int MD3_FRAME_NAME_LENGTH = 16;
constexpr int MD3_HEADER_BYTES = 112;
constexpr int MD3_SURFACE_HEADER_BYTES = 108;
constexpr int MD3_FRAME_BYTES = 56;
constexpr int MD3_TAG_BYTES = 112;
constexpr int MD2_HEADER_BYTES = 68;
constexpr int MD2_FRAME_HEADER_BYTES = 40; // scale, translate, name; the vertices follow

// The head every model record starts with.
struct Model {
    int32_t kind;
    int32_t shadeOffset; // added to the sprite's shade
    float baseScale;     // 0.01 for MD3 models, 1.0 for voxel models
    float scale;
    float zadd;
    float yoffset;
    uint32_t* textures; // voxel models: one GL texture per palette; MD3 models: null
    int32_t flags;      // bit 0: drawn without the palette's tint
    int32_t frameCount;
};

struct HudPlacement {
    float xadd, yadd, zadd;
    int16_t angleAdd; // stored with bit 11 set
    int16_t flags;    // 1 hide, 2 no bobbing, 4 flipped, 8 no depth test
    int16_t fov;
};

struct TileModel {
    int16_t modelId;         // index into modelList; -1: no model
    int16_t frame;           // frame index in the model (0 for voxel models)
    int16_t next;            // next entry of the tile's palette-variant chain; -1 ends it
    uint16_t smoothDuration; // frame-change blend time, seconds x 65535
    HudPlacement* hud;
    HudPlacement* flippedHud;
    uint8_t skin;
    uint8_t palette;
};

struct SkinMap {
    uint8_t palette; // 0..255; 252..255 the special maps
    uint8_t flags;   // 1 no compression, 2 forced filtering, 0x10 no downsizing, 0x20 art quality
    int32_t skinNumber;
    int32_t surface;
    char* file; // owned; emptied when the file failed to load
    uint32_t textures[32];
    SkinMap* next;
    float parameter;
    float specularPower;
    float specularFactor;
};

struct ModelAnimation {
    int32_t startFrame;
    int32_t endFrame; // included
    int32_t fps;      // frames per millisecond, 16.16
    int32_t flags;    // bit 0: play once and hold the last frame
    ModelAnimation* next;
};

struct Md3Header {
    char magic[4];
    int32_t version;
    char name[MD3_NAME_LENGTH]; // the model's file name once loaded, NUL-terminated
    int32_t flags;
    int32_t frameCount;
    int32_t tagCount;
    int32_t surfaceCount;
    int32_t skinCount;
    int32_t framesOffset;
    int32_t tagsOffset;
    int32_t surfacesOffset;
    int32_t endOffset;
};

struct Md3Frame {
    float min[3];
    float max[3];
    float origin[3];
    float radius;
    char name[MD3_FRAME_NAME_LENGTH]; // need not end in NUL
};

struct Md3Triangle {
    uint32_t index[3];
};
struct Md3Shader {
    char name[MD3_NAME_LENGTH];
    int32_t index;
};
struct Md3TexCoord {
    float u, v;
};
// One vertex of one frame: coordinates in 1/64 units, the normal as longitude and latitude bytes.
struct Md3Vertex {
    int16_t x, y, z;
    uint8_t longitude, latitude;
};
static_assert(sizeof(Md3Triangle) == 12 && sizeof(Md3Shader) == 68 && sizeof(Md3TexCoord) == 8 &&
              sizeof(Md3Vertex) == 8);

struct Md3SurfaceHeader {
    char magic[4];
    char name[MD3_NAME_LENGTH];
    int32_t flags;
    int32_t frameCount;
    int32_t shaderCount;
    int32_t vertexCount;
    int32_t triangleCount;
    int32_t trianglesOffset;
    int32_t shadersOffset;
    int32_t texCoordsOffset;
    int32_t verticesOffset;
    int32_t endOffset;
};

// Floats per lit-renderer record: position, normal, and the inverse tangent-space matrix.
constexpr int LIGHTING_RECORD_FLOATS = 15;

struct Md3Surface {
    Md3SurfaceHeader header;
    // One allocation, in this order; vertices hold frameCount x vertexCount records, frame by frame.
    Md3Triangle* triangles;
    Md3Shader* shaders;
    Md3TexCoord* texCoords;
    Md3Vertex* vertices;
    // The model's frame count x vertexCount records of LIGHTING_RECORD_FLOATS, or null (modellight.h).
    float* lighting;
};

struct md3model {
    Model head;
    int32_t currentFrame;
    int32_t nextFrame;
    int32_t usesAlpha;
    float interpolation;
    ModelAnimation* animations; // newest first
    SkinMap* skins;             // in definition order
    int32_t headerSkinCount;
    int32_t texCoordFix;
    Md3Header header;
    Md3Frame* frames;
    uint8_t* tags; // tagCount x 112 bytes as read; not used
    Md3Surface* surfaces;
    float* md2Transforms; // converted MD2 files: per frame scale x, y, z, translate x, y, z
    uint16_t* triangleOrder;
    uint16_t* triangleIndices;
    float* triangleDepths;
    uint32_t* texCoordBuffers; // one GL buffer per surface once drawn; null until then
    // The lit renderer's buffers, one GL buffer per surface each, null until it draws the model: the
    // triangle indices, the texture coordinates and every frame's lighting records.
    uint32_t* lusterIndexBuffers;
    uint32_t* lusterTexCoordBuffers;
    uint32_t* lusterFrameBuffers;
};
