#pragma once
// Shared by the voxel mesh fuzz entry points: the input is read and meshed as a voxel file of the
// format its name gives (voxel_meshMemory, no texture cache), and a model that comes out is checked
// (indices inside its vertices, texture coordinates inside the texture) and freed. The texture side is
// held to 512 so that one input cannot take minutes. Seeds: tools/gen voxels (fuzz_seeds).

#include "engine/models/voxmodel.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdlib>

inline int voxmeshfuzz_run(const char* name, const uint8_t* data, size_t size) {
    fuzz_quietLog();
    voxelMaxSideOverride = 512;
    VoxelModel* model = voxel_meshMemory(name, data, int64_t(size));
    if (!model) return 0;
    for (int64_t i = 0; i < int64_t(model->mesh.quadCount) * 6; i++)
        if (model->mesh.indices[i] >= uint32_t(model->mesh.quadCount) * 4u) abort();
    for (int64_t i = 0; i < int64_t(model->mesh.quadCount) * 4; i++) {
        const float u = model->mesh.vertices[i * 5 + 3], v = model->mesh.vertices[i * 5 + 4];
        if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) abort();
    }
    voxel_freeModel(model);
    return 0;
}
