#pragma once
// MD3 model files for tests (all little-endian). Layout written here:
//   header, 112 bytes: "IDP3", int32 version 15, char name[64], int32 flags, frame count, tag count,
//     surface count, skin count, offsets of the frames, the tags, the first surface and the end, and 4
//     unused bytes;
//   frames, 56 bytes each: float min[3], max[3], origin[3], radius, char name[16];
//   tags, 112 bytes each (zeros);
//   surfaces, each: a 108-byte header ("IDP3", char name[64], int32 flags, frame count, shader count,
//     vertex count, triangle count, offsets from the surface start of the triangles, shaders, texture
//     coordinates and vertices, and the surface's size), then the shaders (68 bytes each), the
//     triangles (3 x uint32), the texture coordinates (2 x float) and the vertices (int16 x, y, z in
//     1/64 units, byte longitude, byte latitude), frame by frame.
// The frame bounds are written as zeros: the reader computes them from the vertices.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct GenMd3Vertex {
    int16_t x = 0, y = 0, z = 0;
    uint8_t longitude = 0, latitude = 0;
};

struct GenMd3Surface {
    std::string name = "surface";
    int32_t frameCount = 0; // frames of vertices written
    int32_t shaderCount = 0;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<std::array<float, 2>> texCoords; // one per vertex of a frame
    std::vector<GenMd3Vertex> vertices;          // frameCount x texCoords.size(), frame by frame
};

struct GenMd3 {
    std::string name = "model";
    std::vector<std::string> frameNames; // written into 16-byte fields (cut, no NUL when 16 long)
    int32_t tagCount = 0;
    int32_t skinCount = 0;
    std::vector<GenMd3Surface> surfaces;
};

// Header field offsets, for patching.
enum : size_t {
    GENMD3_FRAME_COUNT = 76,
    GENMD3_TAG_COUNT = 80,
    GENMD3_SURFACE_COUNT = 84,
    GENMD3_FRAMES_OFFSET = 92,
    GENMD3_TAGS_OFFSET = 96,
    GENMD3_SURFACES_OFFSET = 100,
    // Fields of a surface header, from the surface's start.
    GENMD3_SURFACE_FRAMES = 72,
    GENMD3_SURFACE_VERTICES = 80,
    GENMD3_SURFACE_TRIANGLES = 84,
    GENMD3_SURFACE_TRIANGLES_OFFSET = 88,
    GENMD3_SURFACE_SHADERS_OFFSET = 92,
    GENMD3_SURFACE_VERTICES_OFFSET = 100,
    GENMD3_SURFACE_END = 104,
};

// A cube of 8 shared vertices and 12 triangles, one surface, one frame per name: in frame f every
// coordinate is +-(f + 1) x 64 (f + 1 units), and vertex i's normal bytes are (i, 2i).
GenMd3 genmd3_cube(const std::vector<std::string>& frameNames);
// One frame ("idle") of one surface of exactly `triangles` triangles over a 182 x 182 grid of vertices (a
// wavy sheet 728 file units across; 2 x 181 x 181 = 65,522 triangles, then a few more over the first
// vertices): a dense model for measuring.
GenMd3 genmd3_denseSheet(int triangles);

std::vector<uint8_t> genmd3_write(const GenMd3& model);
// Where surface `index` starts in genmd3_write's output.
size_t genmd3_surfaceOffset(const GenMd3& model, size_t index);
// Where surface `index`'s triangles and vertices start.
size_t genmd3_trianglesOffset(const GenMd3& model, size_t index);
size_t genmd3_verticesOffset(const GenMd3& model, size_t index);
int genmd3_writeFile(const std::string& path, const GenMd3& model);
