/*
 * Builds a small pyramid model and turns MD2 models into file bytes. The writer works out the
 * offset of each block from the list sizes first, puts them in the header, and then appends the
 * blocks in that same order, so the size arithmetic and the write loops have to agree. The public
 * offset functions share that arithmetic, which lets a caller find triangles and frames in the
 * finished bytes.
 */
#include "tools/gen/gen_md2.h"

#include "tools/gen/gen_bytes.h"

#include <cstring>

namespace {

constexpr size_t HEADER = 68, SKIN = 64;

// Taken from the first frame alone, so the other frames must have as many vertices; a model
// without frames counts 0.
int32_t vertexCount(const GenMd2& model) {
    return model.frames.empty() ? 0 : int32_t(model.frames[0].vertices.size());
}

// Six floats and a 16-byte name make 40, plus 4 bytes per vertex; the pyramid's 5 vertices give
// 60.
size_t frameSize(const GenMd2& model) {
    return 40 + 4 * size_t(vertexCount(model));
}

// Copies the bit pattern through memcpy, as reading a float through an integer pointer is
// undefined behaviour.
void putFloat(GenBytes& out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    out.u32(bits);
}

} // namespace

GenMd2 genmd2_pyramid(const std::vector<std::string>& frameNames) {
    GenMd2 model;
    model.skins.push_back("pyramid.png");
    for (int i = 0; i < 5; i++)
        model.texCoords.push_back({int16_t(8 * i), int16_t(4 * i)});
    // Four sides that meet at vertex 4, then the base as two triangles. All six run
    // counter-clockwise seen from outside, so a new triangle should keep that winding.
    const uint16_t corners[6][3] = {{0, 1, 4}, {1, 3, 4}, {3, 2, 4}, {2, 0, 4}, {0, 2, 3}, {0, 3, 1}};
    for (const auto& c : corners)
        model.triangles.push_back({{c[0], c[1], c[2]}, {c[0], c[1], c[2]}});
    for (size_t f = 0; f < frameNames.size(); f++) {
        GenMd2Frame frame;
        frame.name = frameNames[f];
        frame.translate[0] = float(f);
        frame.translate[2] = -float(f);
        for (int i = 0; i < 4; i++)
            frame.vertices.push_back({uint8_t((i & 1) * 4), uint8_t(((i >> 1) & 1) * 4), 0, 0});
        frame.vertices.push_back({2, 2, 4, 0});
        model.frames.push_back(frame);
    }
    return model;
}

// For the pyramid this is 68 + 64 + 5 * 4 = 152, and its 6 triangles of 12 bytes put the frames at
// 224.
size_t genmd2_trianglesOffset(const GenMd2& model) {
    return HEADER + SKIN * model.skins.size() + 4 * model.texCoords.size();
}

size_t genmd2_framesOffset(const GenMd2& model) {
    return genmd2_trianglesOffset(model) + 12 * model.triangles.size();
}

std::vector<uint8_t> genmd2_write(const GenMd2& model) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    const size_t skinsAt = HEADER;
    const size_t texCoordsAt = skinsAt + SKIN * model.skins.size();
    const size_t trianglesAt = genmd2_trianglesOffset(model);
    const size_t framesAt = genmd2_framesOffset(model);
    // Continuing the pyramid with two frames, the commands start at 224 + 2 * 60 = 344 and the
    // file ends at 348 with one command.
    const size_t commandsAt = framesAt + frameSize(model) * model.frames.size();
    const size_t end = commandsAt + 4 * size_t(model.glCommandCount);
    out.text("IDP2", 4);
    out.i32(8);
    out.i32(model.skinWidth);
    out.i32(model.skinHeight);
    out.i32(int32_t(frameSize(model)));
    out.i32(int32_t(model.skins.size()));
    out.i32(vertexCount(model));
    out.i32(int32_t(model.texCoords.size()));
    out.i32(int32_t(model.triangles.size()));
    out.i32(model.glCommandCount);
    out.i32(int32_t(model.frames.size()));
    out.i32(int32_t(skinsAt));
    out.i32(int32_t(texCoordsAt));
    out.i32(int32_t(trianglesAt));
    out.i32(int32_t(framesAt));
    out.i32(int32_t(commandsAt));
    out.i32(int32_t(end));
    for (const std::string& skin : model.skins)
        out.text(skin, SKIN);
    for (const auto& st : model.texCoords) {
        out.i16(st[0]);
        out.i16(st[1]);
    }
    for (const GenMd2Triangle& t : model.triangles) {
        for (uint16_t v : t.vertex)
            out.u16(v);
        for (uint16_t c : t.texCoord)
            out.u16(c);
    }
    for (const GenMd2Frame& frame : model.frames) {
        for (float s : frame.scale)
            putFloat(out, s);
        for (float t : frame.translate)
            putFloat(out, t);
        out.text(frame.name, 16);
        for (const auto& v : frame.vertices)
            out.bytes(v.data(), 4);
    }
    // Must match the 4 bytes per command counted in the end offset, so glCommandCount may not be
    // negative.
    out.fill(4 * size_t(model.glCommandCount));
    return bytes;
}

int genmd2_writeFile(const std::string& path, const GenMd2& model) {
    return gen_writeFile(path, genmd2_write(model));
}
