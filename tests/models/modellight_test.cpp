// The lit renderer's vertex records: decoded normals, averaged tangents and their inverse matrices,
// on small hand-made surfaces whose answers are worked out by hand.
#include "engine/models/modellight.h"
#include "tests/models/models_testutil.h"

#include <cmath>
#include <memory>

namespace {

using modeltest::ModelTest;

struct LightFreed {
    void operator()(md3model* model) const { model_freeMd3(model); }
};
using LightHeld = std::unique_ptr<md3model, LightFreed>;

class ModelLightTest : public ModelTest {};

// One frame, one surface: vertices 0 (0, 0, 0), 1 (64, 0, 0), 2 (64, 64, 0), 3 (5, 6, 7), with texture
// coordinates (0, 0), (1, 0), (1, 1), (0.5, 0.5); triangle (0, 1, 2) maps u onto x and v onto y.
GenMd3 flatSquare() {
    GenMd3 md3;
    md3.frameNames = {"only"};
    GenMd3Surface s;
    s.frameCount = 1;
    s.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0.5f}};
    s.vertices.resize(4);
    s.vertices[1].x = 64;
    s.vertices[2].x = 64;
    s.vertices[2].y = 64;
    s.vertices[3].x = 5;
    s.vertices[3].y = 6;
    s.vertices[3].z = 7;
    s.triangles = {{0, 1, 2}};
    md3.surfaces.push_back(s);
    return md3;
}

const float* lightRecord(const md3model* model, int surface, int frame, int vertex) {
    const Md3Surface& s = model->surfaces[surface];
    return s.lighting + (int64_t(frame) * s.header.vertexCount + vertex) * LIGHTING_RECORD_FLOATS;
}

void expectMatrix(const float* m, const float (&want)[9], const char* what) {
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m[i], want[i], 1e-5) << what << " element " << i;
}

TEST_F(ModelLightTest, NormalBytesZeroGivePlusZ) {
    float n[3];
    modellight_decodeNormal(0, 0, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 0.0f);
    EXPECT_FLOAT_EQ(n[2], 1.0f);
    // A quarter turn of longitude is the equator: latitude 0 points along +x.
    modellight_decodeNormal(255 / 4, 0, n);
    EXPECT_NEAR(n[0], 1.0f, 1e-3);
    EXPECT_NEAR(n[2], 0.0f, 0.02);
    // Every decoded normal has length 1.
    for (int lo = 0; lo < 256; lo += 17)
        for (int la = 0; la < 256; la += 13) {
            modellight_decodeNormal(uint8_t(lo), uint8_t(la), n);
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5);
        }
}

TEST_F(ModelLightTest, AFlatTriangleGivesTheIdentityAndAnUnusedVertexToo) {
    LightHeld model(read(genmd3_write(flatSquare())));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model_prepareLightingVertices(model.get()), 1);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Tangent (1, 0, 0), bitangent (0, 1, 0), normal (0, 0, 1): the identity, whose inverse it is.
    for (int v = 0; v < 3; v++)
        expectMatrix(lightRecord(model.get(), 0, 0, v) + 6, identity, "used vertex");
    const float* unused = lightRecord(model.get(), 0, 0, 3);
    EXPECT_FLOAT_EQ(unused[0], 5);
    EXPECT_FLOAT_EQ(unused[1], 6);
    EXPECT_FLOAT_EQ(unused[2], 7);
    EXPECT_FLOAT_EQ(unused[5], 1);
    // Rows (0, 0, 0), (0, 0, 0), N are singular: the identity.
    expectMatrix(unused + 6, identity, "unused vertex");
}

TEST_F(ModelLightTest, ACollinearTriangleCountsButAddsNothing) {
    GenMd3 md3 = flatSquare();
    // Vertices 0, 3 and 1 get texture coordinates on one line: d = 0.
    md3.surfaces[0].texCoords[3] = {0.25f, 0.0f};
    md3.surfaces[0].triangles.push_back({0, 3, 1});
    LightHeld model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model_prepareLightingVertices(model.get()), 1);
    // Vertex 0 sits in two triangles but only the first adds (1, 0, 0) and (0, 1, 0): averaged over 2
    // they are halves, and the inverse of diag(0.5, 0.5, 1) is diag(2, 2, 1).
    const float halves[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    expectMatrix(lightRecord(model.get(), 0, 0, 0) + 6, halves, "vertex 0");
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expectMatrix(lightRecord(model.get(), 0, 0, 2) + 6, identity, "vertex 2");
    expectMatrix(lightRecord(model.get(), 0, 0, 3) + 6, identity, "vertex 3, collinear only");
}

// The normal row is not averaged: vertex 0 in two triangles (one collinear) has T and B halved and its
// tilted normal N as it is.
TEST_F(ModelLightTest, TheNormalRowIsNotAveraged) {
    GenMd3 md3 = flatSquare();
    md3.surfaces[0].texCoords[3] = {0.25f, 0.0f};
    md3.surfaces[0].triangles.push_back({0, 3, 1});
    md3.surfaces[0].vertices[0].longitude = 40;
    md3.surfaces[0].vertices[0].latitude = 20;
    LightHeld model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model_prepareLightingVertices(model.get()), 1);
    const float* r = lightRecord(model.get(), 0, 0, 0);
    const float nx = r[3], ny = r[4], nz = r[5];
    ASSERT_GT(std::fabs(nx), 0.1f);
    // The stored matrix is the inverse of rows T/2, B/2, N: their product is the identity.
    float product[9];
    const float m[9] = {0.5f, 0, 0, 0, 0.5f, 0, nx, ny, nz};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            product[3 * i + j] = 0;
            for (int k = 0; k < 3; k++)
                product[3 * i + j] += m[3 * i + k] * r[6 + 3 * k + j];
        }
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expectMatrix(product, identity, "rows times their inverse");
}

// A sheared mapping: texture coordinates (0, 0), (1, 1), (1, 2) on the same triangle. By hand: du1 = 1,
// dv1 = 1, du2 = 0, dv2 = 1, d = 1; T = e1 - e2 = (64, -64, 0), normalised (1, -1, 0) / sqrt 2;
// B = e2 = (0, 1, 0) normalised; N = (0, 0, 1). Rows T, B, N invert to (sqrt 2, 1, 0), (0, 1, 0),
// (0, 0, 1).
TEST_F(ModelLightTest, AShearedMappingTiltsTheTangent) {
    GenMd3 md3 = flatSquare();
    md3.surfaces[0].texCoords = {{0, 0}, {1, 1}, {1, 2}, {0.5f, 0.5f}};
    LightHeld model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model_prepareLightingVertices(model.get()), 1);
    const float want[9] = {std::sqrt(2.0f), 1, 0, 0, 1, 0, 0, 0, 1};
    for (int v = 0; v < 3; v++)
        expectMatrix(lightRecord(model.get(), 0, 0, v) + 6, want, "sheared");
}

// A triangle in general position (no coordinate zero, no edge along an axis), a sheared and turned
// mapping and a tilted normal: every entry of the T, B, N rows is non-zero, so each cofactor and each
// term of the determinant counts. The stored matrix times the rows, worked out here from the vertices
// and texture coordinates, is the identity.
TEST_F(ModelLightTest, AGeneralTriangleStoresTheInverseOfItsFullRows) {
    GenMd3 md3 = flatSquare();
    GenMd3Surface& s = md3.surfaces[0];
    const double p[3][3] = {{3, -5, 7}, {70, 11, -20}, {25, 90, 40}};
    // du1 dv2 is small beside du2 dv1: d is negative, and a sum in its place would turn T and B round.
    const double t[3][2] = {{0.1, 0.2}, {0.3, 0.9}, {0.9, 1.0}};
    for (int v = 0; v < 3; v++) {
        s.vertices[size_t(v)].x = int16_t(p[v][0]);
        s.vertices[size_t(v)].y = int16_t(p[v][1]);
        s.vertices[size_t(v)].z = int16_t(p[v][2]);
        s.vertices[size_t(v)].longitude = uint8_t(50 + 30 * v);
        s.vertices[size_t(v)].latitude = uint8_t(170 - 40 * v);
        s.texCoords[size_t(v)] = {float(t[v][0]), float(t[v][1])};
    }
    LightHeld model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model_prepareLightingVertices(model.get()), 1);

    const double du1 = t[1][0] - t[0][0], dv1 = t[1][1] - t[0][1], du2 = t[2][0] - t[1][0],
                 dv2 = t[2][1] - t[1][1], d = du1 * dv2 - du2 * dv1;
    double tangent[3], bitangent[3];
    for (int a = 0; a < 3; a++) {
        const double e1 = p[1][a] - p[0][a], e2 = p[2][a] - p[1][a];
        tangent[a] = (dv2 * e1 - dv1 * e2) / d;
        bitangent[a] = (du1 * e2 - du2 * e1) / d;
    }
    for (double* v : {tangent, bitangent}) {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int a = 0; a < 3; a++)
            v[a] /= length;
    }
    for (int v = 0; v < 3; v++) {
        const float* r = lightRecord(model.get(), 0, 0, v);
        const double rows[3][3] = {{tangent[0], tangent[1], tangent[2]},
                                   {bitangent[0], bitangent[1], bitangent[2]},
                                   {r[3], r[4], r[5]}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                ASSERT_GT(std::fabs(rows[i][j]), 0.01) << "row " << i << " column " << j;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double sum = 0;
                for (int k = 0; k < 3; k++)
                    sum += rows[i][k] * r[6 + 3 * k + j];
                EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-4) << "vertex " << v << " entry " << i << j;
            }
    }
}

TEST_F(ModelLightTest, TangentsFollowEveryFrame) {
    GenMd3 md3 = flatSquare();
    md3.frameNames.push_back("tall");
    GenMd3Surface& s = md3.surfaces[0];
    s.frameCount = 2;
    // Frame 1: the triangle stands up in the xz plane (y becomes z), the normal bytes stay 0.
    std::vector<GenMd3Vertex> second = s.vertices;
    for (GenMd3Vertex& v : second)
        std::swap(v.y, v.z);
    s.vertices.insert(s.vertices.end(), second.begin(), second.end());
    LightHeld model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model_prepareLightingVertices(model.get()), 1);
    // Rows T (1, 0, 0), B (0, 0, 1), N (0, 0, 1) are singular: the identity.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expectMatrix(lightRecord(model.get(), 0, 1, 1) + 6, identity, "frame 1");
    EXPECT_FLOAT_EQ(lightRecord(model.get(), 0, 1, 2)[2], 64);
}

TEST_F(ModelLightTest, ASecondCallAnswersMinusOneAndChangesNothing) {
    LightHeld model(read(genmd3_write(genmd3_cube({"a", "b"}))));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model_prepareLightingVertices(model.get()), 1);
    const float* records = model->surfaces[0].lighting;
    const std::vector<float> before(records, records + 2 * 8 * LIGHTING_RECORD_FLOATS);
    EXPECT_EQ(model_prepareLightingVertices(model.get()), -1);
    EXPECT_EQ(model->surfaces[0].lighting, records);
    EXPECT_EQ(std::vector<float>(records, records + before.size()), before);
}

TEST_F(ModelLightTest, ABadIndexLeavesNoSurfaceWithRecords) {
    GenMd3 md3 = genmd3_cube({"a"});
    md3.surfaces.push_back(md3.surfaces[0]);
    md3.surfaces.push_back(md3.surfaces[0]);
    LightHeld model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    // Loading refuses such files; a model spoilt in memory must still not be half prepared.
    model->surfaces[1].triangles[4].index[1] = 8;
    EXPECT_EQ(model_prepareLightingVertices(model.get()), 0);
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(model->surfaces[s].lighting, nullptr) << s;
    // Indices past 2^31 are as bad.
    for (const uint32_t huge : {0x80000000u, 0xFFFFFFFFu}) {
        model->surfaces[1].triangles[4].index[1] = huge;
        EXPECT_EQ(model_prepareLightingVertices(model.get()), 0) << huge;
    }
    model->surfaces[1].triangles[4].index[1] = 8;
    // So the next call tries again instead of answering "already prepared".
    EXPECT_EQ(model_prepareLightingVertices(model.get()), 0);
    model->surfaces[1].triangles[4].index[1] = 7;
    EXPECT_EQ(model_prepareLightingVertices(model.get()), 1);
}

TEST_F(ModelLightTest, AModelWithoutSurfacesHasNothingToPrepare) {
    GenMd3 md3;
    md3.frameNames = {"a"};
    const int32_t id = load("bare.md3", genmd3_write(md3));
    ASSERT_EQ(id, 0);
    EXPECT_EQ(model_prepareLightingVertices(model_findMd3(id)), 1);
    EXPECT_EQ(model_prepareLightingVertices(model_findMd3(id)), 1);
    EXPECT_EQ(model_lightingPending(), 0);
    // Preparing every model passes over it without asking for a first surface it does not have.
    model_prepareAllLighting();
    EXPECT_EQ(log.count(LOG_ERROR), 0);
}

// No model, or a model whose surface table is empty, has nothing to prepare.
TEST_F(ModelLightTest, NoModelOrNoSurfaceTableIsDone) {
    EXPECT_EQ(model_prepareLightingVertices(nullptr), 1);
    GenMd3 md3;
    md3.frameNames = {"a"};
    LightHeld model(read(genmd3_write(md3)));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->header.surfaceCount, 0);
    Md3Surface* table = model->surfaces;
    model->surfaces = nullptr;
    EXPECT_EQ(model_prepareLightingVertices(model.get()), 1);
    model->surfaces = table;
}

// A removed model leaves a null entry in the list, which preparing all models passes over.
TEST_F(ModelLightTest, PreparingAllPassesOverARemovedModel) {
    ASSERT_EQ(load("a.md3", genmd3_write(genmd3_cube({"a"}))), 0);
    ASSERT_EQ(load("b.md3", genmd3_write(genmd3_cube({"a"}))), 1);
    ASSERT_EQ(model_remove(0), 0);
    model_prepareAllLighting();
    EXPECT_EQ(model_lightingPending(), 0);
    EXPECT_EQ(log.count(LOG_ERROR), 0);
}

TEST_F(ModelLightTest, PendingModelsArePreparedTogether) {
    ASSERT_EQ(load("a.md3", genmd3_write(genmd3_cube({"a"}))), 0);
    ASSERT_EQ(load("b.md2", genmd2_write(genmd2_pyramid({"a", "b"}))), 1);
    EXPECT_EQ(model_lightingPending(), 2);
    EXPECT_EQ(model_prepareLightingFor(1), 1);
    EXPECT_EQ(model_lightingPending(), 1);
    model_prepareAllLighting();
    EXPECT_EQ(model_lightingPending(), 0);
    EXPECT_EQ(log.count(LOG_ERROR), 0);
    EXPECT_EQ(model_prepareLightingFor(5), 0);

    // A model whose preparation fails is named twice.
    ASSERT_EQ(load("c.md3", genmd3_write(genmd3_cube({"a"}))), 2);
    model_findMd3(2)->surfaces[0].triangles[0].index[0] = 99;
    model_prepareAllLighting();
    EXPECT_TRUE(log.has(LOG_ERROR, "Failed processing md3model 'c.md3'!"));
    EXPECT_TRUE(log.has(LOG_ERROR, "Null geometry for md3model 'c.md3'!"));
}

} // namespace
