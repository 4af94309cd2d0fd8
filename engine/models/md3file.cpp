// MD3 and MD2 files into the md3model form. The whole file is read into memory first and every array
// is taken from it only after its place has been checked, so a short or lying file is refused before
// anything of its size is allocated.
#include "engine/models/md3file.h"

#include "engine/console/osd.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/models/voxmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns the bytes of a model file into one heap-built md3model that keeps no pointer into those
// bytes. model_readFile tries the voxel loader for voxel extensions, otherwise loads the file into
// the shared whole-file buffer and passes it to model_readMemory, which picks readMd3 or readMd2
// by the first four bytes. Both readers fill the same structure, and finish then computes the
// frame bounds and checks the triangle indices; a model that fails there is released.
// model_freeMd3 undoes any stage of this, so it depends on unset pointers being null. The two
// maxima below are shared by all loads.
int32_t modelMaxVertices = 0;
int32_t modelMaxTriangles = 0;

namespace {

// Ties md3file_resetLimits to the test reset, since the two maxima are global and would otherwise
// carry over from one test to the next.
const TestResetHook resetHook(md3file_resetLimits);

// The model's name keeps 62 characters of the file name.
constexpr size_t MODEL_NAME_CHARS = 62;
constexpr size_t SKIN_NAME_LENGTH = 64;
// Bounds the search for the folder part of a model's name in readMd2; a slash beyond this many
// characters is not seen.
constexpr size_t MD2_DIRECTORY_CHARS = 255;

// Builds the value from single bytes, so p needs no alignment. The casts to unsigned keep a top
// byte of 0x80 or more from being shifted into a sign bit. Bytes 0F 00 00 00 give 15.
int32_t readI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
uint16_t readU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
// The cast brings back the sign: bytes FF FF are 65535 in readU16 and -1 here.
int16_t readI16(const uint8_t* p) {
    return int16_t(readU16(p));
}
// Copies the bit pattern rather than converting the number. NaN and infinity pass through
// unchanged, so callers must cope with them, as md2Coordinate does.
float readF32(const uint8_t* p) {
    const uint32_t bits = uint32_t(readI32(p));
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// A file's bytes with the checks every array of it passes.
struct Bytes {
    // Borrowed from the caller of model_readMemory and needed only while the readers run.
    const uint8_t* data;
    int64_t size;

    // `count` items of `itemSize` bytes at `offset` lie inside the file (a negative count or offset
    // does not).
    bool holds(int64_t offset, int64_t count, int64_t itemSize) const {
        // An offset equal to size passes, which lets an empty array sit at the very end of the
        // file.
        if (offset < 0 || count < 0 || offset > size) return false;
        // Dividing the remaining bytes avoids the overflow that count * itemSize could have. With
        // size 100, offset 40 and 12-byte items, 60 / 12 = 5, so five items fit and six do not.
        // itemSize must be above zero.
        return count <= (size - offset) / itemSize;
    }
};

// The maxima only grow here; freeing a model does not lower them. A file refused at a later
// surface has already raised them for its earlier ones.
void raiseLimits(int32_t vertices, int32_t triangles) {
    modelMaxVertices = std::max(modelMaxVertices, vertices);
    modelMaxTriangles = std::max(modelMaxTriangles, triangles);
}

// Allocates one set of work arrays for the whole model, so the count passed must be that of its
// largest surface. A model without triangles keeps the three pointers null. The 16-bit elements
// suffice because surfaceTooLarge has bounded the counts.
void allocateScratch(md3model* model, int32_t triangles) {
    if (triangles <= 0) return;
    model->triangleOrder = static_cast<uint16_t*>(memory_calloc(size_t(triangles), sizeof(uint16_t)));
    model->triangleIndices = static_cast<uint16_t*>(memory_calloc(size_t(triangles) * 3, sizeof(uint16_t)));
    model->triangleDepths = static_cast<float*>(memory_calloc(size_t(triangles), sizeof(float)));
}

// The zeroed memory matters beyond the defaults set here: model_freeMd3 may be called on a
// half-filled model and tells by null pointers and empty lists what was never made.
md3model* newModel() {
    md3model* model = static_cast<md3model*>(memory_calloc(1, sizeof(md3model)));
    model->head.kind = MODEL_KIND_MD3;
    model->head.baseScale = 0.01f;
    model->head.scale = 1.0f;
    return model;
}

// A surface too large for drawing's 16-bit numbers: refused with a console line.
bool surfaceTooLarge(const char* name, int surface, int64_t vertices, int64_t triangles) {
    // A count equal to the limit is still accepted. The counts come in as 64-bit values because
    // readMd2 passes three times a count from the file.
    if (vertices <= MODEL_MAX_SURFACE_ITEMS && triangles <= MODEL_MAX_SURFACE_ITEMS) return false;
    osd_printf("%s: surface %d has %lld vertices and %lld triangles; at most %d of each can be drawn.\n",
               name, surface, static_cast<long long>(vertices), static_cast<long long>(triangles),
               MODEL_MAX_SURFACE_ITEMS);
    return true;
}

// Reads an MD3 file of version 15, or returns null. The size is tested before the magic and the
// fixed header fields are touched. Once the model exists, each refusal must go through
// model_freeMd3, which releases whatever has been built so far.
md3model* readMd3(const char* name, const Bytes& file) {
    const uint8_t* h = file.data;
    if (file.size < MD3_HEADER_BYTES || memcmp(h, "IDP3", 4) != 0 || readI32(h + 4) != 15) return nullptr;
    md3model* model = newModel();
    Md3Header& header = model->header;
    memcpy(header.magic, h, 4);
    header.version = 15;
    memcpy(header.name, h + 8, MD3_NAME_LENGTH);
    header.flags = readI32(h + 72);
    header.frameCount = readI32(h + 76);
    header.tagCount = readI32(h + 80);
    header.surfaceCount = readI32(h + 84);
    header.skinCount = readI32(h + 88);
    header.framesOffset = readI32(h + 92);
    header.tagsOffset = readI32(h + 96);
    header.surfacesOffset = readI32(h + 100);
    header.endOffset = readI32(h + 104);
    model->headerSkinCount = header.skinCount;
    model->head.frameCount = header.frameCount;

    // Every surface needs a header of its own in the file, so the count cannot outgrow the file.
    if (!file.holds(header.framesOffset, header.frameCount, MD3_FRAME_BYTES) ||
        (header.tagCount != 0 && !file.holds(header.tagsOffset, header.tagCount, MD3_TAG_BYTES)) ||
        header.surfaceCount < 0 || header.surfaceCount > file.size / MD3_SURFACE_HEADER_BYTES) {
        model_freeMd3(model);
        return nullptr;
    }
    model->frames = static_cast<Md3Frame*>(memory_calloc(size_t(header.frameCount), sizeof(Md3Frame)));
    for (int32_t f = 0; f < header.frameCount; f++) {
        const uint8_t* p = file.data + header.framesOffset + int64_t(f) * MD3_FRAME_BYTES;
        Md3Frame& frame = model->frames[f];
        // finish replaces min, max, origin and radius with values computed from the vertices, so
        // of the frame record just the name lasts.
        for (int i = 0; i < 3; i++) {
            frame.min[i] = readF32(p + 4 * i);
            frame.max[i] = readF32(p + 12 + 4 * i);
            frame.origin[i] = readF32(p + 24 + 4 * i);
        }
        frame.radius = readF32(p + 36);
        memcpy(frame.name, p + 40, MD3_FRAME_NAME_LENGTH);
    }
    // With no tags the offset is never looked at and tags stays null. A negative count has already
    // been refused by holds.
    if (header.tagCount != 0) {
        const size_t tagBytes = size_t(header.tagCount) * MD3_TAG_BYTES;
        model->tags = static_cast<uint8_t*>(memory_alloc(tagBytes));
        memcpy(model->tags, file.data + header.tagsOffset, tagBytes);
    }

    // Zeroed so that, when a later surface is refused, model_freeMd3 can walk all surfaceCount
    // entries and find null pointers in those not yet filled.
    model->surfaces =
        static_cast<Md3Surface*>(memory_calloc(size_t(header.surfaceCount), sizeof(Md3Surface)));
    // Kept in 64 bits because surface offsets from the file are added to it, and such a sum could
    // overflow 32 bits.
    int64_t offset = header.surfacesOffset;
    int64_t arrayBytes = 0; // all surfaces' arrays so far
    int32_t largestTriangles = 0;
    for (int32_t s = 0; s < header.surfaceCount; s++) {
        if (!file.holds(offset, 1, MD3_SURFACE_HEADER_BYTES)) {
            model_freeMd3(model);
            return nullptr;
        }
        const uint8_t* p = file.data + offset;
        Md3Surface& surface = model->surfaces[s];
        Md3SurfaceHeader& sh = surface.header;
        memcpy(sh.magic, p, 4);
        memcpy(sh.name, p + 4, MD3_NAME_LENGTH);
        sh.flags = readI32(p + 68);
        sh.frameCount = readI32(p + 72);
        sh.shaderCount = readI32(p + 76);
        sh.vertexCount = readI32(p + 80);
        sh.triangleCount = readI32(p + 84);
        sh.trianglesOffset = readI32(p + 88);
        sh.shadersOffset = readI32(p + 92);
        sh.texCoordsOffset = readI32(p + 96);
        sh.verticesOffset = readI32(p + 100);
        sh.endOffset = readI32(p + 104);
        // The signs are tested first, so surfaceTooLarge reports only counts that are not
        // negative, and the products below cannot be negative either.
        if (sh.frameCount < 0 || sh.shaderCount < 0 || sh.vertexCount < 0 || sh.triangleCount < 0 ||
            surfaceTooLarge(name, s, sh.vertexCount, sh.triangleCount)) {
            model_freeMd3(model);
            return nullptr;
        }
        // Every frame of the model is read from every surface.
        if (sh.frameCount < header.frameCount) {
            osd_printf("%s: surface %d has %d frames, fewer than the model's %d.\n", name, s, sh.frameCount,
                       header.frameCount);
            model_freeMd3(model);
            return nullptr;
        }
        // Vertices are stored frame after frame, so vertex i of frame f is record f * vertexCount
        // + i. A surface may have more frames than the model; they are copied, but finish does not
        // visit them.
        const int64_t vertexRecords = int64_t(sh.frameCount) * sh.vertexCount;
        const int64_t triangleBytes = int64_t(sh.triangleCount) * sizeof(Md3Triangle);
        const int64_t shaderBytes = int64_t(sh.shaderCount) * sizeof(Md3Shader);
        const int64_t texCoordBytes = int64_t(sh.vertexCount) * sizeof(Md3TexCoord);
        // The array offsets count from the surface's own header, not from the start of the file: a
        // surface at 1000 with trianglesOffset 108 has its triangles at 1108.
        if (!file.holds(offset + sh.trianglesOffset, sh.triangleCount, sizeof(Md3Triangle)) ||
            !file.holds(offset + sh.shadersOffset, sh.shaderCount, sizeof(Md3Shader)) ||
            !file.holds(offset + sh.texCoordsOffset, sh.vertexCount, sizeof(Md3TexCoord)) ||
            !file.holds(offset + sh.verticesOffset, vertexRecords, sizeof(Md3Vertex))) {
            model_freeMd3(model);
            return nullptr;
        }
        // Multiplied only after holds has accepted vertexRecords, so the product is no larger than
        // the file.
        const int64_t vertexBytes = vertexRecords * int64_t(sizeof(Md3Vertex));
        const int64_t surfaceBytes = triangleBytes + shaderBytes + texCoordBytes + vertexBytes;
        // Arrays that share bytes of the file could otherwise make a short file fill the memory.
        arrayBytes += surfaceBytes;
        if (arrayBytes > file.size) {
            model_freeMd3(model);
            return nullptr;
        }
        // One allocation holds all four arrays, and its start is the triangles pointer, which is
        // the one model_freeMd3 frees. With 2 triangles of 12 bytes and 1 shader of 68, the
        // texture coordinates begin at byte 92.
        uint8_t* block = static_cast<uint8_t*>(memory_alloc(size_t(surfaceBytes)));
        surface.triangles = reinterpret_cast<Md3Triangle*>(block);
        surface.shaders = reinterpret_cast<Md3Shader*>(block + triangleBytes);
        surface.texCoords = reinterpret_cast<Md3TexCoord*>(block + triangleBytes + shaderBytes);
        surface.vertices = reinterpret_cast<Md3Vertex*>(block + triangleBytes + shaderBytes + texCoordBytes);
        // x86-64 is little-endian like the file: the records are copied as they stand.
        memcpy(surface.triangles, file.data + offset + sh.trianglesOffset, size_t(triangleBytes));
        memcpy(surface.shaders, file.data + offset + sh.shadersOffset, size_t(shaderBytes));
        memcpy(surface.texCoords, file.data + offset + sh.texCoordsOffset, size_t(texCoordBytes));
        memcpy(surface.vertices, file.data + offset + sh.verticesOffset, size_t(vertexBytes));
        raiseLimits(sh.vertexCount, sh.triangleCount);
        largestTriangles = std::max(largestTriangles, sh.triangleCount);
        // The next header lies endOffset bytes past this one. The value needs no test here because
        // the top of the loop checks the new offset before reading from it.
        offset += sh.endOffset;
    }
    allocateScratch(model, largestTriangles);
    return model;
}

// MD2 coordinates in 1/64 units, truncated toward zero and held to the i16 range.
int16_t md2Coordinate(uint8_t byte, float scale, float translate) {
    // Byte 100 with scale 0.5 and translate -20 gives 30 * 64 = 1920.
    const float value = (float(byte) * scale + translate) * 64.0f;
    // The range tests below are both false for NaN, and converting NaN to an integer is undefined,
    // so it is caught first.
    if (std::isnan(value)) return 0;
    if (value >= 32767.0f) return 32767;
    if (value <= -32768.0f) return -32768;
    return int16_t(value);
}

// Converts an MD2 file of version 8 into a one-surface MD3 model, or returns null. Everything that
// can refuse the file comes before newModel, so there is nothing to release on those paths. In the
// big condition the order counts: frameSize is shown to be at least a frame head before holds
// divides by it.
md3model* readMd2(const char* name, const Bytes& file) {
    const uint8_t* h = file.data;
    if (file.size < MD2_HEADER_BYTES || memcmp(h, "IDP2", 4) != 0 || readI32(h + 4) != 8) return nullptr;
    const int32_t skinWidth = readI32(h + 8), skinHeight = readI32(h + 12);
    const int32_t frameSize = readI32(h + 16), skinCount = readI32(h + 20);
    const int32_t vertexCount = readI32(h + 24), texCoordCount = readI32(h + 28);
    const int32_t triangleCount = readI32(h + 32), glCommandCount = readI32(h + 36);
    const int32_t frameCount = readI32(h + 40);
    const int32_t skinsOffset = readI32(h + 44), texCoordsOffset = readI32(h + 48);
    const int32_t trianglesOffset = readI32(h + 52), framesOffset = readI32(h + 56);
    const int32_t glCommandsOffset = readI32(h + 60);

    // A frame holds its 40-byte head and 4 bytes per vertex; the skin size divides texture coordinates.
    if (skinWidth <= 0 || skinHeight <= 0 || vertexCount < 0 || skinCount < 0 || glCommandCount < 0 ||
        int64_t(frameSize) < MD2_FRAME_HEADER_BYTES + 4 * int64_t(vertexCount) ||
        !file.holds(framesOffset, frameCount, frameSize) ||
        !file.holds(glCommandsOffset, std::max(glCommandCount, 1), 4) ||
        !file.holds(trianglesOffset, triangleCount, 12) || !file.holds(texCoordsOffset, texCoordCount, 4) ||
        (skinCount >= 1 && !file.holds(skinsOffset, skinCount, int64_t(SKIN_NAME_LENGTH))))
        return nullptr;
    // MD2 triangles index positions and texture coordinates separately, while an MD3 vertex has
    // one index for both. Each corner therefore becomes a vertex of its own: 10 triangles make 30
    // vertices, whatever the file's vertex count.
    const int64_t vertices = 3 * int64_t(triangleCount);
    if (surfaceTooLarge(name, 0, vertices, triangleCount)) return nullptr;
    // Texture coordinates are stored once but positions once per frame. 10 triangles in 5 frames
    // need 150 vertex records, 30 texture coordinates and 10 triangles.
    const int64_t convertedBytes =
        vertices * (int64_t(frameCount) * int64_t(sizeof(Md3Vertex)) + int64_t(sizeof(Md3TexCoord))) +
        triangleCount * int64_t(sizeof(Md3Triangle));
    // Lighting memory is not allocated here, but its size follows from the same counts, so it is
    // included in the limit.
    const int64_t lightingBytes =
        vertices * int64_t(frameCount) * LIGHTING_RECORD_FLOATS * int64_t(sizeof(float));
    // Expanding corners makes the model larger than its file, so the size is bounded by a multiple
    // of the file size instead of the plain file size used for MD3.
    if (convertedBytes + lightingBytes > MD2_EXPANSION_LIMIT * file.size) return nullptr;

    const uint8_t* triangles = file.data + trianglesOffset;
    // A 12-byte triangle holds three 16-bit position indices and then, from byte 6, three texture
    // coordinate indices. Both sets are checked here because the conversion loops below use them
    // as offsets into the file without a further test.
    for (int32_t t = 0; t < triangleCount; t++) {
        for (int k = 0; k < 3; k++) {
            if (readU16(triangles + 12 * t + 2 * k) >= uint32_t(vertexCount) ||
                readU16(triangles + 12 * t + 6 + 2 * k) >= uint32_t(texCoordCount)) {
                osd_printf("%s: Triangle index out of bounds!\n", name);
                return nullptr;
            }
        }
    }

    // The file's own vertex count can exceed the expanded one when vertices go unused: 10 vertices
    // with 2 triangles become 6. Both counts are passed to raiseLimits, and the larger stays.
    raiseLimits(vertexCount, triangleCount);
    md3model* model = newModel();
    Md3Header& header = model->header;
    memcpy(header.magic, "IDP3", 4);
    header.version = 15;
    header.surfaceCount = 1;
    header.frameCount = frameCount;
    model->head.frameCount = frameCount;

    model->frames = static_cast<Md3Frame*>(memory_calloc(size_t(frameCount), sizeof(Md3Frame)));
    // Six floats per frame: the scale for x, y and z, then the translation. They stay with the
    // model after loading, and the vertex loop below reads them from here.
    model->md2Transforms = static_cast<float*>(memory_calloc(size_t(frameCount) * 6, sizeof(float)));
    for (int32_t f = 0; f < frameCount; f++) {
        const uint8_t* p = file.data + framesOffset + int64_t(f) * frameSize;
        for (int i = 0; i < 6; i++)
            model->md2Transforms[6 * f + i] = readF32(p + 4 * i);
        memcpy(model->frames[f].name, p + 24, MD3_FRAME_NAME_LENGTH);
    }

    model->surfaces = static_cast<Md3Surface*>(memory_calloc(1, sizeof(Md3Surface)));
    Md3Surface& surface = model->surfaces[0];
    Md3SurfaceHeader& sh = surface.header;
    memcpy(sh.magic, "IDP3", 4);
    strcpy(sh.name, "Dummy surface from MD2");
    sh.frameCount = frameCount;
    sh.triangleCount = triangleCount;
    sh.vertexCount = int32_t(vertices);
    raiseLimits(sh.vertexCount, triangleCount);
    const size_t triangleBytes = size_t(triangleCount) * sizeof(Md3Triangle);
    const size_t texCoordBytes = size_t(vertices) * sizeof(Md3TexCoord);
    const size_t vertexBytes = size_t(vertices) * size_t(frameCount) * sizeof(Md3Vertex);
    // The same single-block layout as in readMd3, without shaders. The shaders pointer coincides
    // with texCoords, and shaderCount stays zero from the calloc, so no shader is to be read
    // there.
    uint8_t* block = static_cast<uint8_t*>(memory_alloc(triangleBytes + texCoordBytes + vertexBytes));
    surface.triangles = reinterpret_cast<Md3Triangle*>(block);
    surface.shaders = reinterpret_cast<Md3Shader*>(block + triangleBytes);
    surface.texCoords = reinterpret_cast<Md3TexCoord*>(block + triangleBytes);
    surface.vertices = reinterpret_cast<Md3Vertex*>(block + triangleBytes + texCoordBytes);

    const uint8_t* texCoords = file.data + texCoordsOffset;
    for (int32_t t = 0; t < triangleCount; t++) {
        for (int k = 0; k < 3; k++) {
            const uint32_t corner = uint32_t(3 * t + k);
            // Corners are numbered in file order, so triangle 2 uses vertices 6, 7 and 8. This
            // keeps each index below vertexCount, as finish requires.
            surface.triangles[t].index[k] = corner;
            const uint8_t* st = texCoords + 4 * readU16(triangles + 12 * t + 6 + 2 * k);
            // MD2 stores signed pixel positions on the skin; dividing by its size gives fractions.
            // Position 64 on a skin 256 wide becomes 0.25.
            surface.texCoords[corner].u = float(readI16(st)) / float(skinWidth);
            surface.texCoords[corner].v = float(readI16(st + 2)) / float(skinHeight);
        }
    }
    for (int32_t f = 0; f < frameCount; f++) {
        const uint8_t* frame = file.data + framesOffset + int64_t(f) * frameSize;
        const float* transform = model->md2Transforms + 6 * f;
        // Advances by the expanded vertex count, the same stride by which finish finds a frame's
        // vertices.
        Md3Vertex* out = surface.vertices + int64_t(f) * vertices;
        for (int32_t t = 0; t < triangleCount; t++) {
            for (int k = 0; k < 3; k++) {
                const uint8_t* v = frame + MD2_FRAME_HEADER_BYTES + 4 * readU16(triangles + 12 * t + 2 * k);
                Md3Vertex& vertex = out[3 * t + k];
                vertex.x = md2Coordinate(v[0], transform[0], transform[3]);
                vertex.y = md2Coordinate(v[1], transform[1], transform[4]);
                vertex.z = md2Coordinate(v[2], transform[2], transform[5]);
                // The fourth byte of an MD2 vertex, its normal number, is not read, so the
                // vertices carry no normal of their own.
                vertex.longitude = vertex.latitude = 0;
            }
        }
    }

    // The model gets one skin entry even when the file names none; its file pointer is then null.
    // Of several skins, the first is taken.
    SkinMap* skin = static_cast<SkinMap*>(memory_calloc(1, sizeof(SkinMap)));
    model->skins = skin;
    if (skinCount >= 1) {
        // The skin is named relative to the model's folder.
        const size_t nameLength = strnlen(name, MD2_DIRECTORY_CHARS);
        size_t folderLength = 0;
        // Searches backward for the last slash of either kind. For "models/imp/a.md2" it is at
        // index 10, so folderLength is 11 and the prefix "models/imp/" keeps its slash. Without a
        // slash the skin name is used alone.
        for (size_t i = nameLength; i-- > 1;) {
            if (name[i] == '/' || name[i] == '\\') {
                folderLength = i + 1;
                break;
            }
        }
        const char* skinName = reinterpret_cast<const char*>(file.data + skinsOffset);
        // The name field may be filled to its last byte with no terminator, so the length is
        // bounded and the zero is added to the copy.
        const size_t skinLength = strnlen(skinName, SKIN_NAME_LENGTH);
        skin->file = static_cast<char*>(memory_alloc(folderLength + skinLength + 1));
        memcpy(skin->file, name, folderLength);
        memcpy(skin->file + folderLength, skinName, skinLength);
        skin->file[folderLength + skinLength] = 0;
    }
    allocateScratch(model, triangleCount);
    return model;
}

// The steps both formats share: the name, every frame's bounds, and the triangle check.
bool finish(md3model* model, const char* name) {
    // Clearing first leaves zeros after the copied characters. It also removes the name an MD3
    // file carried, so both formats end up with the caller's name.
    memset(model->header.name, 0, sizeof model->header.name);
    memcpy(model->header.name, name, strnlen(name, MODEL_NAME_CHARS));

    // Surfaces outside, frames inside, and surfaces without vertices skipped: the work follows the
    // vertex data, never frames x surfaces (a file may hold many of both with no vertex at all).
    const int32_t surfaceCount = model->header.surfaceCount;
    const int32_t frameCount = model->head.frameCount;
    // The boxes start from a real vertex because starting from zero would stretch them to the
    // model's origin. If the first surface is empty they do start at zero, and the origin is then
    // part of the box.
    const bool firstHasVertices = surfaceCount > 0 && model->surfaces[0].header.vertexCount > 0;
    for (int32_t f = 0; f < frameCount; f++) {
        Md3Frame& frame = model->frames[f];
        for (int a = 0; a < 3; a++)
            frame.min[a] = frame.max[a] = 0.0f;
        frame.radius = 0.0f; // the largest squared distance until the end
        if (firstHasVertices) {
            const Md3Vertex& first =
                model->surfaces[0].vertices[int64_t(f) * model->surfaces[0].header.vertexCount];
            frame.min[0] = frame.max[0] = first.x;
            frame.min[1] = frame.max[1] = first.y;
            frame.min[2] = frame.max[2] = first.z;
        }
    }
    for (int32_t s = 0; s < surfaceCount; s++) {
        const Md3Surface& surface = model->surfaces[s];
        const int32_t count = surface.header.vertexCount;
        if (count == 0) continue;
        for (int32_t f = 0; f < frameCount; f++) {
            Md3Frame& frame = model->frames[f];
            const Md3Vertex* v = surface.vertices + int64_t(f) * count;
            for (int32_t i = 0; i < count; i++) {
                const float c[3] = {float(v[i].x), float(v[i].y), float(v[i].z)};
                for (int a = 0; a < 3; a++) {
                    frame.min[a] = std::min(frame.min[a], c[a]);
                    frame.max[a] = std::max(frame.max[a], c[a]);
                }
            }
        }
    }
    // Has to wait until all surfaces have widened the boxes, and the radius loop needs the result.
    // A box from -10 to 30 on one axis has its origin at 10.
    for (int32_t f = 0; f < frameCount; f++)
        for (int a = 0; a < 3; a++)
            model->frames[f].origin[a] = (model->frames[f].min[a] + model->frames[f].max[a]) * 0.5f;
    for (int32_t s = 0; s < surfaceCount; s++) {
        const Md3Surface& surface = model->surfaces[s];
        const int32_t count = surface.header.vertexCount;
        if (count == 0) continue;
        for (int32_t f = 0; f < frameCount; f++) {
            Md3Frame& frame = model->frames[f];
            const Md3Vertex* v = surface.vertices + int64_t(f) * count;
            for (int32_t i = 0; i < count; i++) {
                const float dx = float(v[i].x) - frame.origin[0], dy = float(v[i].y) - frame.origin[1],
                            dz = float(v[i].z) - frame.origin[2];
                // The radius reaches to the farthest vertex, not to the corner of the box.
                // Comparing squares leaves a single square root per frame for the end.
                frame.radius = std::max(frame.radius, dx * dx + dy * dy + dz * dz);
            }
        }
    }
    for (int32_t f = 0; f < frameCount; f++)
        model->frames[f].radius = std::sqrt(model->frames[f].radius);

    // Every drawer and the lit renderer index vertices by these without looking again.
    for (int32_t s = 0; s < surfaceCount; s++) {
        const Md3Surface& surface = model->surfaces[s];
        for (int32_t t = 0; t < surface.header.triangleCount; t++) {
            for (const uint32_t index : surface.triangles[t].index) {
                if (index >= uint32_t(surface.header.vertexCount)) {
                    osd_printf("%s: Triangle index out of bounds!\n", model->header.name);
                    return false;
                }
            }
        }
    }
    return true;
}

// Ignores case. The length test comes first so that name + length - suffixLength cannot point
// before the name.
bool endsWith(const char* name, const char* suffix) {
    const size_t length = strlen(name), suffixLength = strlen(suffix);
    return length >= suffixLength && strcasecmp(name + length - suffixLength, suffix) == 0;
}

} // namespace

void md3file_resetLimits() {
    modelMaxVertices = 0;
    modelMaxTriangles = 0;
}

// Needs at least four bytes to tell the formats apart; any other magic gives null. The caller owns
// the returned model and may discard data at once, because the arrays have been copied.
md3model* model_readMemory(const char* name, const uint8_t* data, int64_t size) {
    if (!name || !data || size < 4) return nullptr;
    const Bytes file{data, size};
    md3model* model = nullptr;
    if (memcmp(data, "IDP3", 4) == 0)
        model = readMd3(name, file);
    else if (memcmp(data, "IDP2", 4) == 0)
        model = readMd2(name, file);
    if (model && !finish(model, name)) {
        model_freeMd3(model);
        return nullptr;
    }
    return model;
}

// Returns the head inside a VoxelModel or an md3model, so the caller must go by the kind of the
// head before treating it as either.
Model* model_readFile(const char* fileName) {
    if (!fileName) return nullptr;
    // Voxel files (by extension, any case) become meshes; one that cannot be read falls through to the
    // MD3 and MD2 readers.
    if (endsWith(fileName, ".vox") || endsWith(fileName, ".kvx") || endsWith(fileName, ".kv6"))
        if (VoxelModel* voxel = voxel_loadModel(fileName)) return &voxel->head;
    // The handle can be closed as soon as the bytes are in vfs_wholeFileBuffer, but the buffer
    // must stay untouched until model_readMemory returns. It is trimmed whether or not the model
    // was accepted.
    const VfsHandle handle = vfs_open(fileName, 0);
    if (handle < 0) return nullptr;
    const int32_t length = vfs_readWholeFile(handle);
    vfs_close(handle);
    md3model* model = length > 0 ? model_readMemory(fileName, vfs_wholeFileBuffer, length) : nullptr;
    vfs_trimWholeFileBuffer();
    return model ? &model->head : nullptr;
}

// Deletes one buffer per surface and clears the pointer, so a second call, or the later one from
// model_freeMd3, returns at once.
void model_freeMd3Buffers(md3model* model) {
    if (!model || !model->texCoordBuffers) return;
    gl.deleteBuffers(model->header.surfaceCount, model->texCoordBuffers);
    memory_free(model->texCoordBuffers);
    model->texCoordBuffers = nullptr;
}

// Releases a complete model or one that a reader gave up on. In both lists the next pointer is
// taken before its entry is freed.
void model_freeMd3(md3model* model) {
    if (!model) return;
    for (ModelAnimation* animation = model->animations; animation;) {
        ModelAnimation* next = animation->next;
        memory_free(animation);
        animation = next;
    }
    for (SkinMap* skin = model->skins; skin;) {
        SkinMap* next = skin->next;
        memory_free(skin->file);
        memory_free(skin);
        skin = next;
    }
    // surfaceCount is set from the file before it is checked, so it can be nonzero while surfaces
    // is still null. Freeing triangles releases the surface's whole block; the lighting is a
    // separate allocation.
    if (model->surfaces) {
        for (int32_t s = 0; s < model->header.surfaceCount; s++) {
            memory_free(model->surfaces[s].triangles);
            memory_free(model->surfaces[s].lighting);
        }
    }
    // The buffer counts come from the header inside the model, so the deletions must precede the
    // release of the model itself.
    model_freeMd3Buffers(model);
    for (uint32_t* buffers :
         {model->lusterIndexBuffers, model->lusterTexCoordBuffers, model->lusterFrameBuffers}) {
        if (buffers) gl.deleteBuffers(model->header.surfaceCount, buffers);
        memory_free(buffers);
    }
    memory_free(model->surfaces);
    memory_free(model->tags);
    memory_free(model->frames);
    memory_free(model->md2Transforms);
    memory_free(model->triangleOrder);
    memory_free(model->triangleIndices);
    memory_free(model->triangleDepths);
    memory_free(model);
}

// Returns the first frame with exactly this name, case included, or -1. Frames with equal names
// after the first cannot be found this way.
int32_t model_findFrame(const md3model* model, const char* name) {
    if (!model || !name) return -1;
    const size_t length = strlen(name);
    if (length > MD3_FRAME_NAME_LENGTH) return -1;
    for (int32_t f = 0; f < model->head.frameCount; f++) {
        const char* frameName = model->frames[f].name;
        // A stored name that fills its field has no terminator, hence the bounded length.
        // Comparing lengths as well keeps "run" from matching "run1".
        if (strnlen(frameName, MD3_FRAME_NAME_LENGTH) == length && memcmp(frameName, name, length) == 0)
            return f;
    }
    return -1;
}
