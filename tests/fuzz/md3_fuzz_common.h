#pragma once
// Shared by the MD3 and MD2 fuzz entry points: the input, with its first four bytes set to the
// format's magic so that every run reaches that format's reader, is read as a model; a model that
// loads gets its lit-renderer records, a tile definition of its first frame and one animation step,
// and is freed. Seeds: the tools/gen cube and pyramid (fuzz_seeds).

#include "engine/map/spriteext.h"
#include "engine/models/md3file.h"
#include "engine/models/modelanim.h"
#include "engine/models/modellight.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstring>
#include <vector>

inline int md3fuzz_run(const char* magic, const char* name, const uint8_t* data, size_t size) {
    fuzz_quietLog();
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() < 4) bytes.resize(4);
    memcpy(bytes.data(), magic, 4);
    md3model* model = model_readMemory(name, bytes.data(), int64_t(bytes.size()));
    if (!model) return 0;
    model_prepareLightingVertices(model);
    if (model->head.frameCount > 0) {
        char frameName[MD3_FRAME_NAME_LENGTH + 1] = {};
        memcpy(frameName, model->frames[0].name, MD3_FRAME_NAME_LENGTH);
        model_findFrame(model, frameName);
    }
    tsprite sprite{};
    sprite.owner = 3;
    model_advanceAnimation(model, &sprite, 0);
    model_freeMd3(model);
    return 0;
}
