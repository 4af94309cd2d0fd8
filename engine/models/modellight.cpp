/*
 * Builds the per-frame, per-vertex lighting records of an MD3 model, each with a position, a
 * normal and an inverted tangent matrix. Preparing a model runs surface by surface: positions and
 * decoded normals are written first, then each triangle adds its tangents to its three corners,
 * and a last pass averages and inverts. One shared state keeps the sine and cosine tables, made on
 * first use, and a triangle-count array reused from surface to surface. A surface that fails makes
 * the whole model's records be freed again.
 */
#include "engine/models/modellight.h"

#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/platform/sdlayer_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct LightState {
    int32_t* triangleCounts = nullptr; // per vertex of the surface being prepared
    int32_t capacity = 0;
    bool tablesMade = false;
    float cosines[256] = {};
    float sines[256] = {};
};
LightState state;

const TestResetHook resetHook([] {
    // The scratch array is freed first, since clearing the state would lose its pointer; the
    // tables are made again on the next decode.
    modellight_freeScratch();
    state = {};
});

void makeTables() {
    if (state.tablesMade) return;
    // 255ths of a turn, as the normal bytes count them.
    for (int i = 0; i < 256; i++) {
        // Dividing by 255 makes byte 255 a whole turn, so it names the same direction as byte 0.
        const double angle = double(i) * 2.0 * M_PI / 255.0;
        state.cosines[i] = float(std::cos(angle));
        state.sines[i] = float(std::sin(angle));
    }
    state.tablesMade = true;
}

void normalise(float v[3]) {
    const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A zero vector stays as it is; dividing by its length would give NaNs that spread into the
    // sums of the vertex.
    if (squared == 0.0f) return;
    const float length = std::sqrt(squared);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// Replaces the 3 x 3 matrix (rows at m[0..2], m[3..5], m[6..8]) by its inverse; a singular matrix
// (determinant exactly 0) by the identity.
void invert(float* m) {
    // The elements are copied out first because the result is written over the same nine floats.
    const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const float c0 = e * i - f * h, c1 = f * g - d * i, c2 = d * h - e * g;
    const float determinant = a * c0 + b * c1 + c * c2;
    if (determinant == 0.0f) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(m, identity, sizeof identity);
        return;
    }
    // The transposed cofactors, which become the inverse once divided by the determinant below.
    const float inverse[9] = {c0, c * h - b * i, b * f - c * e, c1, a * i - c * g, c * d - a * f,
                              c2, b * g - a * h, a * e - b * d};
    for (int k = 0; k < 9; k++)
        m[k] = inverse[k] / determinant;
}

void freeRecords(md3model* model) {
    for (int32_t s = 0; s < model->header.surfaceCount; s++) {
        memory_free(model->surfaces[s].lighting);
        // The null matters as well as the free: a first surface with a pointer makes the next
        // preparation answer -1.
        model->surfaces[s].lighting = nullptr;
    }
}

// One surface's records; false for a triangle index outside the surface.
bool prepareSurface(int32_t frames, Md3Surface& surface) {
    const int32_t vertexCount = surface.header.vertexCount;
    // Widened to 64 bits before multiplying, as frames times vertices may pass the 32-bit range.
    const int64_t records = int64_t(frames) * vertexCount;
    surface.lighting =
        static_cast<float*>(memory_calloc(size_t(records) * LIGHTING_RECORD_FLOATS, sizeof(float)));
    // The count array grows to the largest surface met and is then kept, so smaller surfaces
    // allocate nothing.
    if (vertexCount > state.capacity) {
        memory_free(state.triangleCounts);
        state.triangleCounts = static_cast<int32_t*>(memory_calloc(size_t(vertexCount), sizeof(int32_t)));
        state.capacity = vertexCount;
    }
    // Counts of the previous surface are still in the array and would spoil the averages.
    std::fill_n(state.triangleCounts, state.capacity, 0);

    for (int64_t r = 0; r < records; r++) {
        // Vertices lie frame after frame: with 100 vertices, r = 250 is vertex 50 of frame 2.
        const Md3Vertex& vertex = surface.vertices[r];
        float* record = surface.lighting + r * LIGHTING_RECORD_FLOATS;
        record[0] = vertex.x;
        record[1] = vertex.y;
        record[2] = vertex.z;
        modellight_decodeNormal(vertex.longitude, vertex.latitude, record + 3);
    }

    for (int32_t t = 0; t < surface.header.triangleCount; t++) {
        const uint32_t* index = surface.triangles[t].index;
        // All three corners are checked before one is used as an index. On false the records stay
        // allocated, and the caller frees them.
        for (const uint32_t corner : surface.triangles[t].index)
            if (int64_t(corner) >= vertexCount) return false;
        // Counted once per triangle, not per frame, and before the test for a zero d, so a
        // triangle without tangents still weighs in the average.
        for (const uint32_t corner : surface.triangles[t].index)
            state.triangleCounts[corner]++;
        const Md3TexCoord &t0 = surface.texCoords[index[0]], &t1 = surface.texCoords[index[1]],
                          &t2 = surface.texCoords[index[2]];
        // Texture steps along the edges 0 to 1 and 1 to 2. Each position edge equals du * tangent
        // + dv * bitangent, and d is the determinant of that pair of equations. With steps (1, 0)
        // and (0, 1), d is 1, the tangent is the first edge and the bitangent the second.
        const float du1 = t1.u - t0.u, dv1 = t1.v - t0.v, du2 = t2.u - t1.u, dv2 = t2.v - t1.v;
        const float d = du1 * dv2 - du2 * dv1;
        if (d == 0.0f) continue; // the tangents would be (0, 0, 0): nothing to add
        // The texture coordinates are common to all frames, so d is found once, while the
        // positions need a solution per frame.
        for (int32_t f = 0; f < frames; f++) {
            float* frameRecords = surface.lighting + int64_t(f) * vertexCount * LIGHTING_RECORD_FLOATS;
            // Offsets within a frame: the loader caps a surface at 65536 vertices.
            const float* p0 = frameRecords + index[0] * LIGHTING_RECORD_FLOATS;
            const float* p1 = frameRecords + index[1] * LIGHTING_RECORD_FLOATS;
            const float* p2 = frameRecords + index[2] * LIGHTING_RECORD_FLOATS;
            float tangent[3], bitangent[3];
            for (const int a : {0, 1, 2}) {
                const float e1 = p1[a] - p0[a], e2 = p2[a] - p1[a];
                tangent[a] = (dv2 * e1 - dv1 * e2) / d;
                bitangent[a] = (du1 * e2 - du2 * e1) / d;
            }
            // Unit length before summing, so that a large triangle pulls no harder on a shared
            // vertex than a small one.
            normalise(tangent);
            normalise(bitangent);
            for (const uint32_t corner : surface.triangles[t].index) {
                float* record = frameRecords + corner * LIGHTING_RECORD_FLOATS;
                for (const int a : {0, 1, 2}) {
                    record[6 + a] += tangent[a];
                    record[9 + a] += bitangent[a];
                }
            }
        }
    }

    for (int64_t r = 0; r < records; r++) {
        float* record = surface.lighting + r * LIGHTING_RECORD_FLOATS;
        // The remainder drops the frame, as the counts hold for every frame. A surface without
        // vertices has no records and does not reach the division.
        const int32_t count = state.triangleCounts[r % vertexCount];
        // Rows T, B, N: the normal joins the two averaged sums, which alone are divided by the count.
        record[12] = record[3];
        record[13] = record[4];
        record[14] = record[5];
        // A vertex in no triangle keeps zero tangent rows; its matrix is then singular and becomes
        // the identity.
        if (count > 0)
            for (int a = 6; a < 12; a++)
                record[a] /= float(count);
        invert(record + 6);
    }
    return true;
}

} // namespace

void modellight_decodeNormal(uint8_t longitude, uint8_t latitude, float normal[3]) {
    makeTables();
    // Longitude is the angle away from the z axis and latitude the turn around it: longitude 0
    // gives (0, 0, 1) for every latitude.
    normal[0] = state.cosines[latitude] * state.sines[longitude];
    normal[1] = state.sines[longitude] * state.sines[latitude];
    normal[2] = state.cosines[longitude];
}

void modellight_freeScratch() {
    memory_free(state.triangleCounts);
    state.triangleCounts = nullptr;
    // Capacity must fall with the pointer, or the next surface would take the freed array as large
    // enough.
    state.capacity = 0;
}

int model_prepareLightingVertices(md3model* model) {
    if (!model) return 1;
    // A model without surfaces has nothing to prepare (and no first surface to ask).
    if (model->header.surfaceCount > 0 && model->surfaces[0].lighting) return -1;
    for (int32_t s = 0; s < model->header.surfaceCount; s++) {
        sdlayer_pumpEvents();
        if (!prepareSurface(model->head.frameCount, model->surfaces[s])) {
            // This includes the surface that failed, whose records were allocated before its
            // indices were checked.
            freeRecords(model);
            return 0;
        }
    }
    return 1;
}
