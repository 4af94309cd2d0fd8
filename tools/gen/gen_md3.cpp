/*
 * Builds a cube and a dense sheet as MD3 models and turns such models into file bytes. Each
 * surface is a self-contained block whose size follows from its lists, and both the writer and the
 * public offset functions add up those sizes. A surface keeps the vertices of its frames one frame
 * after another in a single list, while texture coordinates are stored once for all frames.
 */
#include "tools/gen/gen_md3.h"

#include "tools/gen/gen_bytes.h"

#include <cstring>

namespace {

// Record sizes in bytes; genmd3_write has to emit exactly these amounts or the stored offsets no
// longer point at their blocks.
constexpr size_t HEADER = 112, FRAME = 56, TAG = 112, SURFACE_HEADER = 108, SHADER = 68;

// Texture coordinates and vertices both take 8 bytes: two floats, or three int16 and two normal
// bytes.
size_t surfaceSize(const GenMd3Surface& s) {
    return SURFACE_HEADER + SHADER * size_t(s.shaderCount) + 12 * s.triangles.size() +
           8 * s.texCoords.size() + 8 * s.vertices.size();
}

void putFloat(GenBytes& out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    out.u32(bits);
}

} // namespace

// Makes one frame per name, each with its own 8 vertices, so two names give 16 vertices but still
// 8 texture coordinates and 12 triangles.
GenMd3 genmd3_cube(const std::vector<std::string>& frameNames) {
    GenMd3 model;
    model.frameNames = frameNames;
    GenMd3Surface surface;
    surface.name = "cube";
    surface.frameCount = int32_t(frameNames.size());
    // Corner i has x from bit 0, y from bit 1, z from bit 2.
    for (int i = 0; i < 8; i++)
        surface.texCoords.push_back({float(i & 1), float((i >> 1) & 1) * 0.5f + float((i >> 2) & 1) * 0.25f});
    // Corner numbers around each face, clockwise seen from outside. The loop below cuts each face
    // along the diagonal from its first to its third corner.
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& face : faces) {
        surface.triangles.push_back({face[0], face[1], face[2]});
        surface.triangles.push_back({face[0], face[2], face[3]});
    }
    for (size_t f = 0; f < frameNames.size(); f++) {
        // Half the edge length: 64 in frame 0, 128 in frame 1. It has to fit int16, which holds up
        // to frame 510 with 32704.
        const int16_t size = int16_t((f + 1) * 64);
        for (int i = 0; i < 8; i++) {
            GenMd3Vertex v;
            v.x = (i & 1) ? size : int16_t(-size);
            v.y = (i & 2) ? size : int16_t(-size);
            v.z = (i & 4) ? size : int16_t(-size);
            // The two bytes differ on every corner but 0, so writing them in the wrong order
            // changes the file.
            v.longitude = uint8_t(i);
            v.latitude = uint8_t(2 * i);
            surface.vertices.push_back(v);
        }
    }
    model.surfaces.push_back(surface);
    return model;
}

// Reuses the cube's single frame and surface settings and replaces its lists, so one vertex per
// texture coordinate is enough. The result has exactly the requested number of triangles, or none
// for zero and below.
GenMd3 genmd3_denseSheet(int triangles) {
    GenMd3 model = genmd3_cube({"idle"});
    GenMd3Surface& s = model.surfaces[0];
    // 182 * 182 = 33124 vertices, so indexes run past 32767 yet fit in 16 unsigned bits.
    const int side = 182;
    s.texCoords.clear();
    s.vertices.clear();
    s.triangles.clear();
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            s.texCoords.push_back({float(x) / side, float(y) / side});
            s.vertices.push_back({int16_t(x * 4 - 364), int16_t(y * 4 - 364), int16_t((x * y) % 64), 0, 0});
        }
    // The count is tested before each half of a cell, so an odd request stops mid-cell: 3 gives
    // both halves of cell 0 and one of cell 1. The full grid holds 181 * 181 * 2 = 65522.
    for (int y = 0; y + 1 < side && int(s.triangles.size()) < triangles; y++)
        for (int x = 0; x + 1 < side && int(s.triangles.size()) < triangles; x++) {
            const uint32_t a = uint32_t(y * side + x);
            s.triangles.push_back({a, a + 1, a + uint32_t(side)});
            if (int(s.triangles.size()) < triangles)
                s.triangles.push_back({a + 1, a + uint32_t(side) + 1, a + uint32_t(side)});
        }
    // Larger requests are filled up with further triangles from vertex 0 on. The highest index, k
    // + side, stays inside the sheet up to a total of 98464.
    for (int k = 0; int(s.triangles.size()) < triangles; k++)
        s.triangles.push_back({uint32_t(k), uint32_t(k + 1), uint32_t(k + side)});
    return model;
}

// Surfaces differ in size, so the earlier ones are summed. An index equal to the surface count is
// allowed and gives the end of the file, as genmd3_write uses it.
size_t genmd3_surfaceOffset(const GenMd3& model, size_t index) {
    size_t at = HEADER + FRAME * model.frameNames.size() + TAG * size_t(model.tagCount);
    for (size_t s = 0; s < index; s++)
        at += surfaceSize(model.surfaces[s]);
    return at;
}

size_t genmd3_trianglesOffset(const GenMd3& model, size_t index) {
    return genmd3_surfaceOffset(model, index) + SURFACE_HEADER +
           SHADER * size_t(model.surfaces[index].shaderCount);
}

// Start of frame 0's vertices. For a cube with one frame, no tags and one shader, the surface is
// at 168, the triangles at 344 and the vertices at 344 + 144 + 64 = 552.
size_t genmd3_verticesOffset(const GenMd3& model, size_t index) {
    const GenMd3Surface& s = model.surfaces[index];
    return genmd3_trianglesOffset(model, index) + 12 * s.triangles.size() + 8 * s.texCoords.size();
}

std::vector<uint8_t> genmd3_write(const GenMd3& model) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    const size_t framesAt = HEADER;
    const size_t tagsAt = framesAt + FRAME * model.frameNames.size();
    const size_t surfacesAt = tagsAt + TAG * size_t(model.tagCount);
    const size_t end = genmd3_surfaceOffset(model, model.surfaces.size());
    out.text("IDP3", 4);
    out.i32(15);
    out.text(model.name, 64);
    out.i32(0);
    out.i32(int32_t(model.frameNames.size()));
    out.i32(model.tagCount);
    out.i32(int32_t(model.surfaces.size()));
    out.i32(model.skinCount);
    out.i32(int32_t(framesAt));
    out.i32(int32_t(tagsAt));
    out.i32(int32_t(surfacesAt));
    out.i32(int32_t(end));
    // This last int brings the header to the 112 bytes that HEADER counts.
    out.i32(0);
    for (const std::string& name : model.frameNames) {
        // Stands for the frame's bounds, origin and radius, left at zero.
        out.fill(40);
        out.text(name, 16);
    }
    out.fill(TAG * size_t(model.tagCount));
    for (const GenMd3Surface& s : model.surfaces) {
        // Offsets inside a surface count from the start of that surface, unlike those in the file
        // header.
        const size_t shadersAt = SURFACE_HEADER;
        const size_t trianglesAt = shadersAt + SHADER * size_t(s.shaderCount);
        const size_t texCoordsAt = trianglesAt + 12 * s.triangles.size();
        const size_t verticesAt = texCoordsAt + 8 * s.texCoords.size();
        out.text("IDP3", 4);
        out.text(s.name, 64);
        out.i32(0);
        out.i32(s.frameCount);
        out.i32(s.shaderCount);
        // The vertex count per frame, which is why the number of texture coordinates is written.
        // The vertex list must hold frameCount times as many entries.
        out.i32(int32_t(s.texCoords.size()));
        out.i32(int32_t(s.triangles.size()));
        out.i32(int32_t(trianglesAt));
        out.i32(int32_t(shadersAt));
        out.i32(int32_t(texCoordsAt));
        out.i32(int32_t(verticesAt));
        out.i32(int32_t(surfaceSize(s)));
        for (int i = 0; i < s.shaderCount; i++) {
            out.text("shader", 64);
            out.i32(i);
        }
        for (const auto& t : s.triangles)
            for (uint32_t index : t)
                out.u32(index);
        for (const auto& st : s.texCoords) {
            putFloat(out, st[0]);
            putFloat(out, st[1]);
        }
        for (const GenMd3Vertex& v : s.vertices) {
            out.i16(v.x);
            out.i16(v.y);
            out.i16(v.z);
            out.u8(v.longitude);
            out.u8(v.latitude);
        }
    }
    return bytes;
}

int genmd3_writeFile(const std::string& path, const GenMd3& model) {
    return gen_writeFile(path, genmd3_write(model));
}
