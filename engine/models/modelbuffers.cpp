// The buffers model drawing shares between models.
#include "engine/models/modelbuffers.h"

#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"

ModelDrawState modelDrawState;

namespace {

void resetState() {
    // The GL names belong to a context the reset does not keep; only the memory is released.
    memory_free(modelDrawState.ringIndex);
    memory_free(modelDrawState.ringVertex);
    memory_free(modelDrawState.scratch);
    modelDrawState = {};
}
const TestResetHook resetHook(resetState);

} // namespace

void model_freeDrawBuffers(bool scratchToo) {
    ModelDrawState& s = modelDrawState;
    if (s.ringCount > 0) {
        gl.deleteBuffers(s.ringCount, s.ringIndex);
        gl.deleteBuffers(s.ringCount, s.ringVertex);
    }
    memory_free(s.ringIndex);
    memory_free(s.ringVertex);
    s.ringIndex = s.ringVertex = nullptr;
    s.ringCount = 0;
    s.ringTriangles = s.ringVertices = 0;
    s.ringPosition = 0;
    if (scratchToo) {
        memory_free(s.scratch);
        s.scratch = nullptr;
        s.scratchVertices = 0;
    }
}
