// Reading MD3 and MD2 files: the tools/gen cube and pyramid, the conversion of MD2 files, the common
// finish, and hostile files that must give null without reading outside their bytes.
#include "engine/files/vfs.h"
#include "engine/video/videomode.h"
#include "tests/models/models_testutil.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using modeltest::ModelTest;
using modeltest::namedCube;

class Md3FileTest : public ModelTest {};

struct Freed {
    void operator()(md3model* model) const { model_freeMd3(model); }
};
using Held = std::unique_ptr<md3model, Freed>;

TEST_F(Md3FileTest, TheCubeLoadsWithItsFramesBoundsAndArrays) {
    const int32_t id = load("cube.md3", genmd3_write(namedCube()));
    ASSERT_EQ(id, 0);
    const md3model* model = model_findMd3(id);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->head.kind, MODEL_KIND_MD3);
    EXPECT_EQ(model->head.frameCount, 4);
    EXPECT_EQ(model->header.surfaceCount, 1);
    EXPECT_STREQ(model->header.name, "cube.md3");
    const Md3Surface& surface = model->surfaces[0];
    EXPECT_EQ(surface.header.vertexCount, 8);
    EXPECT_EQ(surface.header.triangleCount, 12);
    EXPECT_STREQ(surface.header.name, "cube");
    EXPECT_EQ(surface.triangles[11].index[2], 3u);
    EXPECT_EQ(surface.vertices[8 + 7].x, 128);
    EXPECT_EQ(surface.vertices[8 + 7].latitude, 14);
    EXPECT_FLOAT_EQ(surface.texCoords[6].v, 0.75f);
    for (int f = 0; f < 4; f++) {
        const float half = float((f + 1) * 64);
        const Md3Frame& frame = model->frames[f];
        for (int a = 0; a < 3; a++) {
            EXPECT_FLOAT_EQ(frame.min[a], -half);
            EXPECT_FLOAT_EQ(frame.max[a], half);
            EXPECT_FLOAT_EQ(frame.origin[a], 0.0f);
        }
        EXPECT_NEAR(frame.radius, half * std::sqrt(3.0f), 1e-3);
    }
    EXPECT_NE(model->triangleOrder, nullptr);
    EXPECT_EQ(model->md2Transforms, nullptr);
}

// Tags held in the file do not stop a model from loading; a tag table outside the file does.
TEST_F(Md3FileTest, TagsInsideTheFileAreAccepted) {
    GenMd3 md3 = namedCube();
    md3.tagCount = 2;
    std::vector<uint8_t> bytes = genmd3_write(md3);
    Held tagged(read(bytes));
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(tagged->head.frameCount, 4);
    const int32_t outside = int32_t(bytes.size());
    memcpy(bytes.data() + GENMD3_TAGS_OFFSET, &outside, 4);
    EXPECT_EQ(read(bytes), nullptr);
}

// The tags are kept as the file holds them.
TEST_F(Md3FileTest, TagsAreKeptAsRead) {
    GenMd3 md3 = namedCube();
    md3.tagCount = 2;
    std::vector<uint8_t> bytes = genmd3_write(md3);
    int32_t tagsAt = 0;
    memcpy(&tagsAt, bytes.data() + GENMD3_TAGS_OFFSET, 4);
    ASSERT_LE(size_t(tagsAt) + 2 * 112, bytes.size());
    for (int i = 0; i < 2 * 112; i++)
        bytes[size_t(tagsAt) + i] = uint8_t(i * 7 + 1);
    Held model(read(bytes));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->tags, nullptr);
    EXPECT_EQ(memcmp(model->tags, bytes.data() + tagsAt, 2 * 112), 0);
}

TEST_F(Md3FileTest, BoundsTakeInEverySurfaceAndStartAtTheFirstVertex) {
    GenMd3 md3 = genmd3_cube({"only"});
    // Every vertex of the first surface at x = 1000: min and max start there, not at 0.
    for (GenMd3Vertex& v : md3.surfaces[0].vertices)
        v.x = 1000, v.y = 10, v.z = 20;
    GenMd3Surface second = genmd3_cube({"only"}).surfaces[0];
    second.vertices.resize(8);
    second.vertices[3].x = 3000;
    md3.surfaces.push_back(second);
    Held model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    const Md3Frame& frame = model->frames[0];
    EXPECT_FLOAT_EQ(frame.min[0], -64);
    EXPECT_FLOAT_EQ(frame.max[0], 3000);
    EXPECT_FLOAT_EQ(frame.min[1], -64);
    EXPECT_FLOAT_EQ(frame.max[2], 64);
    EXPECT_FLOAT_EQ(frame.origin[0], 1468);
    // With the first surface alone, min and max start at its first vertex, not at 0.
    md3.surfaces.pop_back();
    Held alone(read(genmd3_write(md3)));
    ASSERT_NE(alone, nullptr);
    EXPECT_FLOAT_EQ(alone->frames[0].min[0], 1000);
    EXPECT_FLOAT_EQ(alone->frames[0].max[0], 1000);
    EXPECT_FLOAT_EQ(alone->frames[0].min[2], 20);
    EXPECT_FLOAT_EQ(alone->frames[0].radius, 0);

    // A first surface without vertices gives no starting vertex: the bounds start at 0 and take in the
    // next surface.
    GenMd3Surface hollow;
    hollow.frameCount = 1;
    md3.surfaces.insert(md3.surfaces.begin(), hollow);
    Held hollowFirst(read(genmd3_write(md3)));
    ASSERT_NE(hollowFirst, nullptr);
    EXPECT_FLOAT_EQ(hollowFirst->frames[0].min[0], 0);
    EXPECT_FLOAT_EQ(hollowFirst->frames[0].max[0], 1000);
    EXPECT_FLOAT_EQ(hollowFirst->frames[0].min[2], 0);
    EXPECT_FLOAT_EQ(hollowFirst->frames[0].max[2], 20);

    // Without surfaces every bound is 0.
    GenMd3 bare;
    bare.frameNames = {"a", "b"};
    Held empty(read(genmd3_write(bare)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->frames[1].max[2], 0.0f);
    EXPECT_EQ(empty->frames[1].radius, 0.0f);
    EXPECT_EQ(empty->triangleOrder, nullptr);
}

TEST_F(Md3FileTest, AFileShorterThanTheHeaderFails) {
    std::vector<uint8_t> bytes = genmd3_write(GenMd3{});
    ASSERT_EQ(bytes.size(), 112u);
    Held whole(read(bytes));
    EXPECT_NE(whole, nullptr);
    bytes.resize(111);
    EXPECT_EQ(read(bytes), nullptr);
    EXPECT_EQ(load("short.md3", bytes), -1);
}

// The header is read as 112 bytes: a file of 108 to 111 bytes fails even when every field of it (the
// offsets here all 0, the counts 0) would be satisfied within those bytes.
TEST_F(Md3FileTest, AFileOfTheHeaderFieldsAloneFails) {
    std::vector<uint8_t> bytes = genmd3_write(GenMd3{});
    ASSERT_EQ(bytes.size(), 112u);
    memset(bytes.data() + 92, 0, 16); // the frame, tag, surface and end offsets
    Held whole(read(bytes));
    EXPECT_NE(whole, nullptr);
    for (const size_t size : {108u, 111u}) {
        bytes.resize(size);
        EXPECT_EQ(read(bytes), nullptr) << size;
    }
}

TEST_F(Md3FileTest, ANameOfSeventyCharactersKeepsSixtyTwo) {
    const std::string name(70, 'n');
    Held model(read(genmd3_write(namedCube()), name.c_str()));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::string(model->header.name), name.substr(0, 62));
}

TEST_F(Md3FileTest, FrameNamesWithoutANulCompareOverSixteenBytes) {
    GenMd3 md3 = genmd3_cube({"ABCDEFGHIJKLMNOP", "second"});
    const int32_t id = load("names.md3", genmd3_write(md3));
    ASSERT_EQ(id, 0);
    EXPECT_EQ(model_defineFrame(id, "ABCDEFGHIJKLMNOP", 5, 0, 0, 0), 0);
    EXPECT_EQ(model_defineFrame(id, "ABCDEFGHIJKLMNOPsecond", 5, 0, 0, 0), -3);
    EXPECT_EQ(model_defineFrame(id, "ABCDEFGHIJKLMNO", 5, 0, 0, 0), -3);
    EXPECT_EQ(model_defineFrame(id, "second", 5, 0, 0, 0), 1);
}

// ---- MD2 ----

TEST_F(Md3FileTest, AnMd2PyramidBecomesOneSurfaceWithThreeVerticesATriangle) {
    std::filesystem::create_directories(dir + "/models");
    const int32_t loaded = load("models/pyramid.md2", genmd2_write(genmd2_pyramid({"stand", "crouch"})));
    ASSERT_EQ(loaded, 0);
    const md3model* model = model_findMd3(loaded);
    EXPECT_EQ(model->head.kind, MODEL_KIND_MD3);
    EXPECT_EQ(model->header.surfaceCount, 1);
    EXPECT_EQ(model->headerSkinCount, 0);
    EXPECT_EQ(model->head.frameCount, 2);
    EXPECT_EQ(model_findFrame(model, "crouch"), 1);
    const Md3Surface& surface = model->surfaces[0];
    EXPECT_STREQ(surface.header.name, "Dummy surface from MD2");
    EXPECT_EQ(surface.header.vertexCount, 18);
    EXPECT_EQ(surface.header.triangleCount, 6);
    EXPECT_EQ(surface.header.shaderCount, 0);
    EXPECT_EQ(modelMaxVertices, 18);
    EXPECT_EQ(modelMaxTriangles, 6);
    for (uint32_t t = 0; t < 6; t++)
        for (uint32_t k = 0; k < 3; k++)
            EXPECT_EQ(surface.triangles[t].index[k], 3 * t + k);
    // Triangle 1 is (1, 3, 4): its corner 2 is the apex, texture coordinate (32, 16) of a 64 x 32 skin.
    EXPECT_EQ(surface.texCoords[0].u, 0.0f);
    EXPECT_EQ(surface.texCoords[0].v, 0.0f);
    EXPECT_EQ(surface.texCoords[1].u, 0.125f);
    EXPECT_EQ(surface.texCoords[1].v, 0.125f);
    EXPECT_FLOAT_EQ(surface.texCoords[5].u, 0.5f);
    EXPECT_FLOAT_EQ(surface.texCoords[5].v, 0.5f);
    // Frame 1 is translated by (1, 0, -1) units: the apex (2, 2, 4) is at (3, 2, 3) x 64.
    const Md3Vertex& apex = surface.vertices[18 + 5];
    EXPECT_EQ(apex.x, 192);
    EXPECT_EQ(apex.y, 128);
    EXPECT_EQ(apex.z, 192);
    EXPECT_EQ(apex.longitude, 0);
    EXPECT_FLOAT_EQ(model->md2Transforms[6 + 3], 1.0f);
    EXPECT_FLOAT_EQ(model->md2Transforms[6 + 5], -1.0f);
    ASSERT_NE(model->skins, nullptr);
    EXPECT_STREQ(model->skins->file, "models/pyramid.png");
    EXPECT_EQ(model->skins->palette, 0);
    EXPECT_EQ(model->skins->next, nullptr);
}

TEST_F(Md3FileTest, TwoMd2TrianglesSharingACornerGetTwoEqualVertices) {
    Held model(read(genmd2_write(genmd2_pyramid({"stand"})), "p.md2"));
    ASSERT_NE(model, nullptr);
    // Triangles 0 (0, 1, 4) and 1 (1, 3, 4) share vertex 1 and the apex.
    const Md3Vertex* v = model->surfaces[0].vertices;
    EXPECT_EQ(memcmp(&v[1], &v[3], sizeof(Md3Vertex)), 0);
    EXPECT_EQ(memcmp(&v[2], &v[5], sizeof(Md3Vertex)), 0);
    EXPECT_EQ(v[2].z, 256);
}

TEST_F(Md3FileTest, Md2TextureCoordinatesAreCountedApartFromVertices) {
    // Eight texture coordinates for five vertices: index 7 is sound for a texture coordinate.
    GenMd2 md2 = genmd2_pyramid({"stand"});
    md2.texCoords.push_back({10, 20});
    md2.texCoords.push_back({30, 40});
    md2.texCoords.push_back({48, 8});
    md2.triangles.back().texCoord[0] = 7;
    Held model(read(genmd2_write(md2), "p.md2"));
    ASSERT_NE(model, nullptr);
    EXPECT_FLOAT_EQ(model->surfaces[0].texCoords[15].u, 0.75f);
    EXPECT_FLOAT_EQ(model->surfaces[0].texCoords[15].v, 0.25f);
}

// An MD2 model in which no corner's texture-coordinate index equals its vertex index, with more texture
// coordinates than vertices, s and t that differ from each other and from every other pair, a skin that
// is neither square nor a power of two wide, and frames whose scale and translate differ by axis and by
// frame. Every converted corner of every triangle of every frame is checked against values worked out by
// hand in whole 1/64 units: a reader that takes the texture coordinate by the vertex index (or the
// vertex by the texture-coordinate index), swaps s and t or width and height, or mixes up axes or frames
// cannot pass.
TEST_F(Md3FileTest, EveryMd2CornerTakesItsOwnTextureCoordinateAndVertex) {
    GenMd2 md2;
    md2.skinWidth = 96; // s = 3a gives u = a / 32 exactly, t = 5b gives v = b / 8
    md2.skinHeight = 40;
    md2.skins = {"hull.png"};
    const int16_t a[9] = {1, 4, 7, 10, 13, 16, 19, 22, 25};
    const int16_t b[9] = {6, 2, 7, 3, 1, 5, 4, 0, 8};
    for (int i = 0; i < 9; i++)
        md2.texCoords.push_back({int16_t(3 * a[i]), int16_t(5 * b[i])});
    // vertex, texture coordinate per corner; never equal, and each texture coordinate is used.
    const uint16_t corners[5][2][3] = {{{0, 1, 2}, {4, 8, 5}},
                                       {{2, 3, 4}, {0, 6, 7}},
                                       {{4, 5, 6}, {1, 3, 8}},
                                       {{6, 0, 3}, {2, 4, 0}},
                                       {{1, 5, 3}, {7, 2, 6}}};
    for (const auto& c : corners)
        md2.triangles.push_back({{c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]}});
    // Bytes of the seven vertices: x, y and z differ within every vertex.
    const uint8_t bytes[7][3] = {{1, 2, 3},   {9, 4, 6},  {5, 11, 0}, {7, 8, 12},
                                 {0, 13, 10}, {14, 3, 1}, {2, 15, 9}};
    // Per frame: scale and translate in 1/64 units, each axis its own.
    const int scale64[3][3] = {{64, 128, 32}, {96, 16, 192}, {48, 80, 112}};
    const int translate64[3][3] = {{-200, 300, 50}, {640, -64, -1000}, {7, -13, 2048}};
    for (int f = 0; f < 3; f++) {
        GenMd2Frame frame;
        frame.name = "frame" + std::to_string(f);
        for (int axis = 0; axis < 3; axis++) {
            frame.scale[axis] = float(scale64[f][axis]) / 64.0f;
            frame.translate[axis] = float(translate64[f][axis]) / 64.0f;
        }
        // Normal indices that are not 0: the converted vertices carry normal bytes of 0 all the same.
        for (size_t i = 0; i < 7; i++)
            frame.vertices.push_back({bytes[i][0], bytes[i][1], bytes[i][2], uint8_t(40 + 11 * i + f)});
        md2.frames.push_back(frame);
    }
    Held model(read(genmd2_write(md2), "m/hull.md2"));
    ASSERT_NE(model, nullptr);
    const Md3Surface& surface = model->surfaces[0];
    ASSERT_EQ(surface.header.triangleCount, 5);
    ASSERT_EQ(surface.header.vertexCount, 15);
    ASSERT_EQ(surface.header.frameCount, 3);
    ASSERT_EQ(model->head.frameCount, 3);
    for (uint32_t t = 0; t < 5; t++) {
        for (uint32_t k = 0; k < 3; k++) {
            SCOPED_TRACE("triangle " + std::to_string(t) + " corner " + std::to_string(k));
            const uint32_t corner = 3 * t + k;
            EXPECT_EQ(surface.triangles[t].index[k], corner);
            const int st = corners[t][1][k];
            EXPECT_EQ(surface.texCoords[corner].u, float(a[st]) / 32.0f);
            EXPECT_EQ(surface.texCoords[corner].v, float(b[st]) / 8.0f);
            const uint8_t* v = bytes[corners[t][0][k]];
            for (int f = 0; f < 3; f++) {
                const Md3Vertex& out = surface.vertices[15 * f + corner];
                EXPECT_EQ(out.x, v[0] * scale64[f][0] + translate64[f][0]) << "frame " << f;
                EXPECT_EQ(out.y, v[1] * scale64[f][1] + translate64[f][1]) << "frame " << f;
                EXPECT_EQ(out.z, v[2] * scale64[f][2] + translate64[f][2]) << "frame " << f;
                EXPECT_EQ(out.longitude, 0);
                EXPECT_EQ(out.latitude, 0);
            }
        }
    }
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(model_findFrame(model.get(), ("frame" + std::to_string(f)).c_str()), f);
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_EQ(model->md2Transforms[6 * f + axis], float(scale64[f][axis]) / 64.0f);
            EXPECT_EQ(model->md2Transforms[6 * f + 3 + axis], float(translate64[f][axis]) / 64.0f);
        }
    }
    // Frame 1's bounds by hand: x from vertex 4 (0 x 96 + 640) to vertex 5 (14 x 96 + 640), y from vertex 0
    // (2 x 16 - 64) to vertex 6 (15 x 16 - 64), z from vertex 2 (-1000) to vertex 3 (12 x 192 - 1000).
    const Md3Frame& frame1 = model->frames[1];
    EXPECT_EQ(frame1.min[0], 640.0f);
    EXPECT_EQ(frame1.max[0], 1984.0f);
    EXPECT_EQ(frame1.min[1], -32.0f);
    EXPECT_EQ(frame1.max[1], 176.0f);
    EXPECT_EQ(frame1.min[2], -1000.0f);
    EXPECT_EQ(frame1.max[2], 1304.0f);
    EXPECT_EQ(modelMaxVertices, 15);
    EXPECT_EQ(modelMaxTriangles, 5);
    EXPECT_STREQ(model->skins->file, "m/hull.png");
}

// An MD3 model whose counts all differ: 3 frames, 2 tags, 2 surfaces, 4 skins; the surfaces with their own
// frame, shader, vertex and triangle counts (the second with a frame more than the model, the first with
// the most triangles, the second with the most vertices), triangle indices that are not their positions,
// texture coordinates with u and v apart, and every vertex of every frame of its own. Every array of every
// surface is read back whole against what was written.
TEST_F(Md3FileTest, EveryArrayOfEverySurfaceIsReadFromItsOwnPlace) {
    GenMd3 md3;
    md3.name = "ship";
    md3.frameNames = {"a", "bb", "ccc"};
    md3.tagCount = 2;
    md3.skinCount = 4;
    const struct {
        const char* name;
        int frames, shaders, vertices, triangles;
    } shapes[2] = {{"hull", 3, 2, 5, 7}, {"fin", 4, 1, 6, 4}};
    for (int s = 0; s < 2; s++) {
        GenMd3Surface surface;
        surface.name = shapes[s].name;
        surface.frameCount = shapes[s].frames;
        surface.shaderCount = shapes[s].shaders;
        const uint32_t n = uint32_t(shapes[s].vertices);
        for (uint32_t t = 0; t < uint32_t(shapes[s].triangles); t++)
            surface.triangles.push_back({(t + 1 + s) % n, (2 * t + 3) % n, (3 * t + 2 + s) % n});
        for (uint32_t i = 0; i < n; i++)
            surface.texCoords.push_back(
                {0.125f * float(i + 1) + float(s), -0.0625f * float(3 * i + 1) - float(s)});
        for (int f = 0; f < shapes[s].frames; f++)
            for (uint32_t i = 0; i < n; i++)
                surface.vertices.push_back({int16_t(100 * s + 10 * f + int(i) + 1),
                                            int16_t(-(300 * s + 20 * f + 3 * int(i)) - 7),
                                            int16_t(500 * s + 40 * f - 5 * int(i) + 2),
                                            uint8_t(16 * f + i + s), uint8_t(200 - 16 * f - i - s)});
        md3.surfaces.push_back(surface);
    }
    std::vector<uint8_t> bytes = genmd3_write(md3);
    int32_t tagsAt = 0;
    memcpy(&tagsAt, bytes.data() + GENMD3_TAGS_OFFSET, 4);
    for (int i = 0; i < 2 * 112; i++)
        bytes[size_t(tagsAt) + i] = uint8_t(i * 5 + 3);
    Held model(read(bytes, "ship.md3"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->head.frameCount, 3);
    EXPECT_EQ(model->header.frameCount, 3);
    EXPECT_EQ(model->header.tagCount, 2);
    EXPECT_EQ(model->header.surfaceCount, 2);
    EXPECT_EQ(model->headerSkinCount, 4);
    EXPECT_EQ(memcmp(model->tags, bytes.data() + tagsAt, 2 * 112), 0);
    for (int f = 0; f < 3; f++)
        EXPECT_EQ(model_findFrame(model.get(), md3.frameNames[size_t(f)].c_str()), f);
    EXPECT_EQ(modelMaxVertices, 6);
    EXPECT_EQ(modelMaxTriangles, 7);
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(shapes[s].name);
        const GenMd3Surface& in = md3.surfaces[size_t(s)];
        const Md3Surface& out = model->surfaces[s];
        EXPECT_STREQ(out.header.name, shapes[s].name);
        EXPECT_EQ(out.header.frameCount, shapes[s].frames);
        EXPECT_EQ(out.header.shaderCount, shapes[s].shaders);
        EXPECT_EQ(out.header.vertexCount, shapes[s].vertices);
        EXPECT_EQ(out.header.triangleCount, shapes[s].triangles);
        for (int t = 0; t < shapes[s].triangles; t++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(out.triangles[t].index[k], in.triangles[size_t(t)][size_t(k)]) << t << " " << k;
        for (int i = 0; i < shapes[s].shaders; i++) {
            EXPECT_STREQ(out.shaders[i].name, "shader");
            EXPECT_EQ(out.shaders[i].index, i);
        }
        for (int i = 0; i < shapes[s].vertices; i++) {
            EXPECT_EQ(out.texCoords[i].u, in.texCoords[size_t(i)][0]) << i;
            EXPECT_EQ(out.texCoords[i].v, in.texCoords[size_t(i)][1]) << i;
        }
        for (size_t r = 0; r < in.vertices.size(); r++) {
            const GenMd3Vertex& want = in.vertices[r];
            const Md3Vertex& got = out.vertices[r];
            EXPECT_EQ(got.x, want.x) << r;
            EXPECT_EQ(got.y, want.y) << r;
            EXPECT_EQ(got.z, want.z) << r;
            EXPECT_EQ(got.longitude, want.longitude) << r;
            EXPECT_EQ(got.latitude, want.latitude) << r;
        }
    }
    // Frame 2's bounds take in both surfaces' vertices of frame 2, worked out by hand: x from 21 (hull,
    // vertex 0) to 126 (fin, vertex 5), y from -362 (fin, vertex 5) to -47 (hull, vertex 0), z from 62
    // (hull, vertex 4) to 582 (fin, vertex 0).
    const Md3Frame& frame2 = model->frames[2];
    EXPECT_EQ(frame2.min[0], 21.0f);
    EXPECT_EQ(frame2.max[0], 126.0f);
    EXPECT_EQ(frame2.min[1], -362.0f);
    EXPECT_EQ(frame2.max[1], -47.0f);
    EXPECT_EQ(frame2.min[2], 62.0f);
    EXPECT_EQ(frame2.max[2], 582.0f);
}

TEST_F(Md3FileTest, AnMd2WithoutSkinsHasOneSkinMapWithoutAFile) {
    GenMd2 md2 = genmd2_pyramid({"stand"});
    md2.skins.clear();
    Held model(read(genmd2_write(md2), "p.md2"));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->skins, nullptr);
    EXPECT_EQ(model->skins->file, nullptr);
}

TEST_F(Md3FileTest, AnMd2SkinNameOfSixtyFourCharactersIsCutThere) {
    GenMd2 md2 = genmd2_pyramid({"stand"});
    md2.skins = {std::string(64, 's'), "second"};
    Held model(read(genmd2_write(md2), "a\\b/p.md2"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::string(model->skins->file), "a\\b/" + std::string(64, 's'));
    Held backslash(read(genmd2_write(md2), "dir\\p.md2"));
    EXPECT_EQ(std::string(backslash->skins->file), "dir\\" + std::string(64, 's'));
    // A separator in the first character is not a folder.
    Held rooted(read(genmd2_write(md2), "/p.md2"));
    EXPECT_EQ(std::string(rooted->skins->file), std::string(64, 's'));
}

// An MD2 file of no more than its 68-byte header (every count 0, every offset inside it) is an empty
// model; one byte less is no MD2 file.
TEST_F(Md3FileTest, AnMd2OfJustItsHeaderLoads) {
    std::vector<uint8_t> bytes(68, 0);
    memcpy(bytes.data(), "IDP2", 4);
    const int32_t fields[] = {8, 64, 32, 40}; // version, skin width and height, frame size
    memcpy(bytes.data() + 4, fields, sizeof fields);
    Held model(read(bytes, "empty.md2"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->head.frameCount, 0);
    EXPECT_EQ(model->header.surfaceCount, 1);
    EXPECT_EQ(model->surfaces[0].header.vertexCount, 0);
    bytes.resize(67);
    EXPECT_EQ(read(bytes, "empty.md2"), nullptr);
}

// Each row: the frame's scale and translate on x for byte 1, and the i16 stored.
struct CoordinateCase {
    float scale, translate;
    int16_t stored;
};

const CoordinateCase coordinateCases[] = {
    {0.0f, -0.9f / 64, 0},   // truncation toward zero
    {0.0f, 0.9f / 64, 0},    //
    {0.0f, -1.5f / 64, -1},  //
    {1.0f, 0.5f, 96},        // (1 + 0.5) x 64
    {2.0f, -10.0f, -512},    // (2 - 10) x 64
    {0.0f, 511.0f, 32704},   // inside the range
    {0.0f, 600.0f, 32767},   // past 512 units: held to the i16 range
    {0.0f, -600.0f, -32768}, //
    {100.0f, 1e30f, 32767},  //
};

TEST_F(Md3FileTest, Md2CoordinatesAreTruncatedAndHeldToSixteenBits) {
    for (const CoordinateCase& c : coordinateCases) {
        GenMd2 md2 = genmd2_pyramid({"stand"});
        md2.frames[0].scale[0] = c.scale;
        md2.frames[0].translate[0] = c.translate;
        md2.frames[0].vertices[0][0] = 1;
        Held model(read(genmd2_write(md2), "p.md2"));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->surfaces[0].vertices[0].x, c.stored) << c.scale << " " << c.translate;
    }
}

// ---- hostile files ----

struct HostileCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
};

std::vector<uint8_t> cubeBytes() {
    return genmd3_write(namedCube());
}
size_t surfaceAt() {
    return genmd3_surfaceOffset(namedCube(), 0);
}

const HostileCase md3Cases[] = {
    {"frame count -1", [](auto& b) { gen_patch32(b, GENMD3_FRAME_COUNT, uint32_t(-1)); }},
    {"frame count 2^30", [](auto& b) { gen_patch32(b, GENMD3_FRAME_COUNT, 1u << 30); }},
    {"tag count -1", [](auto& b) { gen_patch32(b, GENMD3_TAG_COUNT, uint32_t(-1)); }},
    {"tag count 2^30", [](auto& b) { gen_patch32(b, GENMD3_TAG_COUNT, 1u << 30); }},
    {"surface count -1", [](auto& b) { gen_patch32(b, GENMD3_SURFACE_COUNT, uint32_t(-1)); }},
    {"surface count 2^30", [](auto& b) { gen_patch32(b, GENMD3_SURFACE_COUNT, 1u << 30); }},
    {"frames past the end", [](auto& b) { gen_patch32(b, GENMD3_FRAMES_OFFSET, uint32_t(b.size() - 100)); }},
    {"frames at a negative offset", [](auto& b) { gen_patch32(b, GENMD3_FRAMES_OFFSET, uint32_t(-56)); }},
    {"surface past the end", [](auto& b) { gen_patch32(b, GENMD3_SURFACES_OFFSET, uint32_t(b.size())); }},
    {"vertex count -1", [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_VERTICES, uint32_t(-1)); }},
    {"vertex count 2^30", [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_VERTICES, 1u << 30); }},
    {"65,537 vertices", [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_VERTICES, 65537); }},
    {"65,537 triangles", [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_TRIANGLES, 65537); }},
    {"triangle count -1",
     [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_TRIANGLES, uint32_t(-1)); }},
    {"surface frame count 2^30",
     [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_FRAMES, 1u << 30); }},
    {"surface with fewer frames than the model",
     [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_FRAMES, 3); }},
    {"shaders past the end",
     [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_SHADERS_OFFSET, uint32_t(b.size())); }},
    {"vertices past the end",
     [](auto& b) { gen_patch32(b, surfaceAt() + GENMD3_SURFACE_VERTICES_OFFSET, uint32_t(b.size())); }},
    {"triangles before the file",
     [](auto& b) {
         gen_patch32(b, surfaceAt() + GENMD3_SURFACE_TRIANGLES_OFFSET, uint32_t(-int32_t(surfaceAt()) - 4));
     }},
    {"index = vertex count",
     [](auto& b) { gen_patch32(b, genmd3_trianglesOffset(namedCube(), 0) + 12 * 5 + 4, 8); }},
    {"index 0xFFFFFFFF",
     [](auto& b) { gen_patch32(b, genmd3_trianglesOffset(namedCube(), 0), 0xFFFFFFFFu); }},
    {"three surfaces on the same bytes",
     [](auto& b) {
         gen_patch32(b, GENMD3_SURFACE_COUNT, 3);
         gen_patch32(b, surfaceAt() + GENMD3_SURFACE_END, 0);
     }},
    {"cut inside the vertices", [](auto& b) { b.resize(b.size() - 1); }},
    {"version 16", [](auto& b) { gen_patch32(b, 4, 16); }},
};

TEST_F(Md3FileTest, HostileMd3FilesGiveNull) {
    {
        Held sound(read(cubeBytes()));
        ASSERT_NE(sound, nullptr);
    }
    for (const HostileCase& c : md3Cases) {
        std::vector<uint8_t> bytes = cubeBytes();
        c.spoil(bytes);
        EXPECT_EQ(read(bytes), nullptr) << c.what;
    }
}

// The surface count may reach, but not pass, one 108-byte surface header per 108 bytes of the file.
TEST_F(Md3FileTest, ASurfaceCountAtTheFileBoundLoads) {
    GenMd3 md3;
    md3.surfaces.resize(2);
    std::vector<uint8_t> bytes = genmd3_write(md3);
    ASSERT_EQ(bytes.size(), 112u + 2 * 108); // 328 bytes: room for three surface headers
    // A third surface that reads the second one's header again (the second's size is 0).
    gen_patch32(bytes, GENMD3_SURFACE_COUNT, 3);
    gen_patch32(bytes, genmd3_surfaceOffset(md3, 1) + GENMD3_SURFACE_END, 0);
    Held three(read(bytes));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->header.surfaceCount, 3);
    gen_patch32(bytes, GENMD3_SURFACE_COUNT, 4);
    EXPECT_EQ(read(bytes), nullptr);
}

TEST_F(Md3FileTest, ABadTriangleIndexIsReportedAndTheModelFreed) {
    // Also while the lit renderer is in use: every drawer indexes vertices by these.
    currentRendmode = rendmode = 4;
    std::vector<uint8_t> bytes = cubeBytes();
    gen_patch32(bytes, genmd3_trianglesOffset(namedCube(), 0) + 12 * 5 + 4, 8);
    EXPECT_EQ(load("bad.md3", bytes), -1);
    EXPECT_TRUE(log.contains("bad.md3: Triangle index out of bounds!"));
    EXPECT_EQ(modelCount, 0);
}

TEST_F(Md3FileTest, OversizedSurfacesAreRefusedWithAMessage) {
    std::vector<uint8_t> bytes = cubeBytes();
    gen_patch32(bytes, surfaceAt() + GENMD3_SURFACE_TRIANGLES, 65537);
    EXPECT_EQ(read(bytes, "big.md3"), nullptr);
    EXPECT_TRUE(log.contains("big.md3: surface 0 has 8 vertices and 65537 triangles"));
}

TEST_F(Md3FileTest, ASurfaceOfExactly65536VerticesLoads) {
    GenMd3 md3;
    md3.frameNames = {"one"};
    GenMd3Surface surface;
    surface.frameCount = 1;
    surface.texCoords.resize(65536);
    surface.vertices.resize(65536);
    surface.vertices[65535].x = 5;
    surface.triangles.push_back({0, 65535, 1});
    md3.surfaces.push_back(surface);
    Held model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(modelMaxVertices, 65536);
    EXPECT_FLOAT_EQ(model->frames[0].max[0], 5);
}

std::vector<uint8_t> pyramidBytes() {
    return genmd2_write(genmd2_pyramid({"stand", "crouch"}));
}
size_t md2Triangles() {
    return genmd2_trianglesOffset(genmd2_pyramid({"stand", "crouch"}));
}

const HostileCase md2Cases[] = {
    {"frame count -1", [](auto& b) { gen_patch32(b, GENMD2_FRAME_COUNT, uint32_t(-1)); }},
    {"frame count 2^30", [](auto& b) { gen_patch32(b, GENMD2_FRAME_COUNT, 1u << 30); }},
    {"triangle count -1", [](auto& b) { gen_patch32(b, GENMD2_TRIANGLE_COUNT, uint32_t(-1)); }},
    {"triangle count 2^30", [](auto& b) { gen_patch32(b, GENMD2_TRIANGLE_COUNT, 1u << 30); }},
    {"vertex count -1", [](auto& b) { gen_patch32(b, GENMD2_VERTEX_COUNT, uint32_t(-1)); }},
    {"vertex count 2^30", [](auto& b) { gen_patch32(b, GENMD2_VERTEX_COUNT, 1u << 30); }},
    {"texture coordinate count -1", [](auto& b) { gen_patch32(b, GENMD2_TEXCOORD_COUNT, uint32_t(-1)); }},
    {"skin count -1", [](auto& b) { gen_patch32(b, GENMD2_SKIN_COUNT, uint32_t(-1)); }},
    {"skin count 2^30", [](auto& b) { gen_patch32(b, GENMD2_SKIN_COUNT, 1u << 30); }},
    {"GL command count -1", [](auto& b) { gen_patch32(b, 36, uint32_t(-1)); }},
    {"frames past the end", [](auto& b) { gen_patch32(b, GENMD2_FRAMES_OFFSET, uint32_t(b.size())); }},
    {"triangles past the end",
     [](auto& b) { gen_patch32(b, GENMD2_TRIANGLES_OFFSET, uint32_t(b.size() - 8)); }},
    {"vertex index = vertex count", [](auto& b) { gen_patch16(b, md2Triangles() + 12 * 3 + 2, 5); }},
    {"texture coordinate index = count", [](auto& b) { gen_patch16(b, md2Triangles() + 12 * 2 + 6, 5); }},
    {"frame size 39",
     [](auto& b) {
         gen_patch32(b, GENMD2_VERTEX_COUNT, 0);
         gen_patch32(b, GENMD2_TRIANGLE_COUNT, 0);
         gen_patch32(b, GENMD2_FRAME_SIZE, 39);
     }},
    {"frame size under 40 + 4 x vertices", [](auto& b) { gen_patch32(b, GENMD2_FRAME_SIZE, 59); }},
    {"frame size -1", [](auto& b) { gen_patch32(b, GENMD2_FRAME_SIZE, uint32_t(-1)); }},
    {"skin width 0", [](auto& b) { gen_patch32(b, GENMD2_SKIN_WIDTH, 0); }},
    {"skin height 0", [](auto& b) { gen_patch32(b, GENMD2_SKIN_WIDTH + 4, 0); }},
    {"skin width -64", [](auto& b) { gen_patch32(b, GENMD2_SKIN_WIDTH, uint32_t(-64)); }},
    {"cut in the GL commands", [](auto& b) { b.resize(b.size() - 1); }},
    {"version 7", [](auto& b) { gen_patch32(b, 4, 7); }},
    {"67 bytes", [](auto& b) { b.resize(67); }},
};

TEST_F(Md3FileTest, HostileMd2FilesGiveNull) {
    {
        Held sound(read(pyramidBytes(), "p.md2"));
        ASSERT_NE(sound, nullptr);
    }
    for (const HostileCase& c : md2Cases) {
        std::vector<uint8_t> bytes = pyramidBytes();
        c.spoil(bytes);
        EXPECT_EQ(read(bytes, "p.md2"), nullptr) << c.what;
    }
}

// An MD2 triangle list of `triangles` copies of the pyramid's first side.
GenMd2 manyTriangles(int triangles, int frames) {
    std::vector<std::string> names;
    for (int f = 0; f < frames; f++)
        names.push_back("f" + std::to_string(f));
    GenMd2 md2 = genmd2_pyramid(names);
    md2.triangles.assign(size_t(triangles), md2.triangles[0]);
    return md2;
}

TEST_F(Md3FileTest, AnMd2Over21845TrianglesIsRefusedWithAMessage) {
    Held limit(read(genmd2_write(manyTriangles(21845, 1)), "big.md2"));
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->surfaces[0].header.vertexCount, 65535);
    EXPECT_EQ(read(genmd2_write(manyTriangles(21846, 1)), "big.md2"), nullptr);
    EXPECT_TRUE(log.contains("big.md2: surface 0 has 65538 vertices and 21846 triangles"));
}

TEST_F(Md3FileTest, AnMd2ThatWouldGrowOutOfProportionIsRefused) {
    // 21,845 triangles on five vertices: 262 KB of triangles, but every frame adds 524 KB of vertices
    // and 3.9 MB of lighting records for its 60 bytes.
    const std::vector<uint8_t> few = genmd2_write(manyTriangles(21845, 8));
    Held fits(read(few, "grow.md2"));
    EXPECT_NE(fits, nullptr);
    // 20 frames: 10.5 MB of vertices, within the limit alone, and 78.6 MB of lighting records.
    const std::vector<uint8_t> many = genmd2_write(manyTriangles(21845, 20));
    EXPECT_LT(int64_t(65535) * 20 * 8, MD2_EXPANSION_LIMIT * int64_t(many.size()));
    EXPECT_GT(int64_t(65535) * 20 * (8 + 60), MD2_EXPANSION_LIMIT * int64_t(many.size()));
    EXPECT_EQ(read(many, "grow.md2"), nullptr);
    // 600 frames of 1000 vertices each (2.7 MB): 315 MB of vertices, within the limit alone, and 2.4 GB
    // of lighting records, a count past 31 bits.
    GenMd2 large = manyTriangles(21845, 600);
    for (GenMd2Frame& frame : large.frames)
        frame.vertices.resize(1000, frame.vertices[0]);
    const std::vector<uint8_t> largeFile = genmd2_write(large);
    EXPECT_LT(int64_t(65535) * 600 * 8, MD2_EXPANSION_LIMIT * int64_t(largeFile.size()));
    EXPECT_EQ(read(largeFile, "grow.md2"), nullptr);
}

TEST_F(Md3FileTest, VoxelNamesFallBackToMd3AndUnknownMagicsGiveNull) {
    // A voxel name whose bytes are no voxel file is read as an MD3 or MD2 file.
    for (const char* name : {"box.kvx", "box.KV6", "box.vox"})
        EXPECT_NE(model_findMd3(load(name, cubeBytes())), nullptr) << name;
    EXPECT_EQ(load("junk.vox", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), -1);
    std::vector<uint8_t> bytes = cubeBytes();
    bytes[3] = '4';
    EXPECT_EQ(load("odd.md3", bytes), -1);
    EXPECT_EQ(load("empty.md3", {}), -1);
    EXPECT_EQ(load("tiny.md3", {'I', 'D'}), -1);
    EXPECT_EQ(log.count(LOG_ERROR), 0);
}

// A file whose name ends in a voxel extension and whose bytes are that voxel format becomes a voxel
// model, whichever of the three extensions it has.
TEST_F(Md3FileTest, VoxelNamesWithVoxelBytesBecomeVoxelModels) {
    GenVox vox = genvox_empty(1, 1, 1);
    genvox_cell(vox, 0, 0, 0) = 3;
    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(1, 1, 1, {3}));
    GenKv6 kv6 = genkv6_empty(1, 1, 1);
    kv6.columns[0].push_back({0x102030, 0, 0x3F, 0});
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"one.vox", genvox_write(vox)}, {"one.kvx", genkvx_write(kvx)}, {"one.kv6", genkv6_write(kv6)}};
    for (const auto& [name, bytes] : files) {
        const int32_t id = load(name, bytes);
        ASSERT_GE(id, 0) << name;
        ASSERT_NE(model_find(id), nullptr) << name;
        EXPECT_EQ(model_find(id)->kind, MODEL_KIND_VOXEL) << name;
    }
}

// A frame is looked up only by a name in a model: no model or no name finds none, not frame 0.
TEST_F(Md3FileTest, FindingAFrameWithoutAModelOrANameGivesMinusOne) {
    Held model(read(cubeBytes()));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model_findFrame(model.get(), "walk2"), 2);
    EXPECT_EQ(model_findFrame(model.get(), "idle"), 0);
    EXPECT_EQ(model_findFrame(model.get(), nullptr), -1);
    EXPECT_EQ(model_findFrame(nullptr, "idle"), -1);
}

// Without a name, without bytes or with fewer than the four bytes of a magic nothing is read.
TEST_F(Md3FileTest, MissingArgumentsOrAMagicCutShortGiveNull) {
    const std::vector<uint8_t> bytes = cubeBytes();
    Held sound(model_readMemory("whole.md3", bytes.data(), int64_t(bytes.size())));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(model_readMemory(nullptr, bytes.data(), int64_t(bytes.size())), nullptr);
    EXPECT_EQ(model_readMemory("none.md3", nullptr, int64_t(bytes.size())), nullptr);
    EXPECT_EQ(model_readMemory("three.md3", bytes.data(), 3), nullptr);
    EXPECT_EQ(model_readFile(nullptr), nullptr);
}

} // namespace

namespace {

// File handles are numbered down from the last; the first one, 0, is as good as any other.
TEST_F(Md3FileTest, AModelInTheLastFreeFileHandleLoads) {
    ASSERT_EQ(gen_writeFile(dir + "/cube.md3", genmd3_write(namedCube())), 0);
    std::vector<VfsHandle> held;
    for (int i = 0; i < VFS_MAX_OPEN_FILES - 1; i++) {
        held.push_back(vfs_open("cube.md3", 0));
        ASSERT_GE(held.back(), 1);
    }
    Model* model = model_readFile("cube.md3");
    for (const VfsHandle handle : held)
        vfs_close(handle);
    ASSERT_NE(model, nullptr);
    model_freeMd3(reinterpret_cast<md3model*>(model));
}

} // namespace
