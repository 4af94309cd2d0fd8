#pragma once
// MD2 model files for tests (all little-endian). Layout written here: the 68-byte header ("IDP2",
// int32 version 8, skin width, skin height, frame size, skin count, vertex count, texture-coordinate
// count, triangle count, GL command count, frame count, then the offsets of the skin names, texture
// coordinates, triangles, frames, GL commands and the end), then the skin names (64 bytes each), the
// texture coordinates (int16 s, t), the triangles (uint16 vertex x 3, uint16 texture coordinate x 3),
// the frames (float scale[3], translate[3], char name[16], then per vertex bytes x, y, z and a normal
// index) and the GL commands (int32 each, zeros).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct GenMd2Frame {
    float scale[3] = {1, 1, 1};
    float translate[3] = {0, 0, 0};
    std::string name;
    std::vector<std::array<uint8_t, 4>> vertices; // x, y, z, normal index
};

struct GenMd2Triangle {
    uint16_t vertex[3];
    uint16_t texCoord[3];
};

struct GenMd2 {
    int32_t skinWidth = 64, skinHeight = 32;
    std::vector<std::string> skins; // 64-byte fields
    std::vector<std::array<int16_t, 2>> texCoords;
    std::vector<GenMd2Triangle> triangles;
    std::vector<GenMd2Frame> frames; // each with the same number of vertices
    int32_t glCommandCount = 1;
};

// Header field offsets, for patching.
enum : size_t {
    GENMD2_SKIN_WIDTH = 8,
    GENMD2_FRAME_SIZE = 16,
    GENMD2_SKIN_COUNT = 20,
    GENMD2_VERTEX_COUNT = 24,
    GENMD2_TEXCOORD_COUNT = 28,
    GENMD2_TRIANGLE_COUNT = 32,
    GENMD2_FRAME_COUNT = 40,
    GENMD2_TRIANGLES_OFFSET = 52,
    GENMD2_FRAMES_OFFSET = 56,
};

// A square pyramid: vertices 0..3 the base corners (x, y from bits 0 and 1 of the index, z 0) and 4
// the apex (2, 2, 4) in bytes; 6 triangles (4 sides, 2 for the base); texture coordinates (8i, 4i)
// for vertex i. Frame f has scale (1, 1, 1) and translate (f, 0, -f) units, one frame per name.
GenMd2 genmd2_pyramid(const std::vector<std::string>& frameNames);

std::vector<uint8_t> genmd2_write(const GenMd2& model);
// Where the triangles and frames start in genmd2_write's output.
size_t genmd2_trianglesOffset(const GenMd2& model);
size_t genmd2_framesOffset(const GenMd2& model);
int genmd2_writeFile(const std::string& path, const GenMd2& model);
