/*
 * Holds the lit renderer's shared state objects and writes vertex ranges into the map vertex
 * buffer; the test reset hook here clears only the scene state.
 */
#include "engine/luster/luster_state.h"

#include "engine/gl/glapi.h"
#include "engine/gl/glstate.h"
#include "engine/core/testreset.h"

LusterState lusterState;
HighPalookupSlot* highPalookups[LUSTER_PALETTES];
LusterSceneState lusterScene;

namespace {
const TestResetHook resetHook([] { lusterScene = {}; });
} // namespace

void luster_writeMapVertices(int32_t first, const LusterVertex* vertices, int32_t count) {
    if (!lusterState.mapVertexBuffer || count <= 0) return;
    glstate_bindBuffer(GL_ARRAY_BUFFER, lusterState.mapVertexBuffer);
    // Offsets are in bytes: first 10 starts at byte 240.
    gl.bufferSubData(GL_ARRAY_BUFFER, long(first) * long(sizeof(LusterVertex)),
                     long(count) * long(sizeof(LusterVertex)), vertices);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
}
