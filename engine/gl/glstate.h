#pragma once
// The GL state cache. Every GL path changes GL state through these operations instead of calling GL:
// the cache remembers what it last set (program, active texture unit, viewport, the texture and buffer
// bound per unit and target, capabilities, depth and alpha function, sampler per unit) and skips a
// call that would set the same value again. It never reads state back from GL, so after anything else
// changed GL state behind its back (a new context, a mode change, a renderer start) the owner calls
// glstate_resetCache. It also owns the sampler objects, inserts GL debug messages and unprojects window
// points for the 3D pick.
//
// Invariants:
// - Capabilities (and the depth and alpha function) are kept apart from texture bindings: enabling
//   GL_TEXTURE_2D never counts as binding texture 1, and a bind never changes a capability.
// - A key missing from a map reads -1, which matches no name and no state, so the first enable,
//   disable or bind after a reset always reaches GL; binding name 0 removes the target's key.
// - Binding operations act on the unit of the active unit enum (index 0 while that is 0, just after a
//   reset). Units outside 0..15 are passed to GL without caching.
// Main thread only, with the GL context current. GL calls go through `gl` (glapi.h).

#include "engine/core/hash.h"

#include <cstdint>

enum : int {
    GLSTATE_UNITS = 16,
    GLSTATE_SAMPLERS = 12,  // glSamplers[0] is 0 (no sampler object); 1..11 are sampler objects
    GLSTATE_MAP_SLOTS = 64, // slots of each binding map and of the capability map
};

// The values below are those after a reset; the maps are made on first use.
struct GLStateCache {
    uint32_t currentProgram = 0; // last glstate_useProgram
    uint32_t activeUnit = 0;     // last GL_TEXTUREi enum; 0 matches no unit
    // glSamplers index bound per unit; -1 (unknown) after a reset.
    int32_t unitSampler[GLSTATE_UNITS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t viewport[4] = {};                      // x, y, width, height last set
    IntHashTable unitBindings[GLSTATE_UNITS] = {}; // per unit: binding target -> bound object name
    IntHashTable capabilities = {};                // capability enum -> 1 on / 0 off; GL_DEPTH_FUNC,
                                                   // GL_ALPHA_TEST_FUNC and GL_ALPHA_TEST_REF (bit pattern)
};
static_assert(GLSTATE_UNITS == 16, "GLStateCache::unitSampler starts with one -1 per unit");
extern GLStateCache glState;

// Sampler object names: entry 0 is always 0; 1..11 are made together by glstate_setupSamplers.
extern uint32_t glSamplers[GLSTATE_SAMPLERS];

// True when sampler objects are used: the driver has them and r_usesamplerobjects is 1.
bool glstate_samplersUsable();

// Forgets every cached value. Per unit, unbinds a bound sampler object first (see the header above
// about what reaches GL); then the maps are emptied, program, active unit and viewport read 0 and every
// unit's sampler reads -1.
void glstate_resetCache();
// Always calls glUseProgram (never skipped) and records the program.
void glstate_useProgram(uint32_t program);
// glActiveTexture only when `unit` (GL_TEXTURE0 + i) differs from the recorded one.
void glstate_setActiveTexture(uint32_t unit);
// glViewport only when any of the four values differs.
void glstate_setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Binds on the active unit unless the name is already recorded for the target; name 0 forgets it.
void glstate_bindTexture(uint32_t target, uint32_t name);
void glstate_bindBuffer(uint32_t target, uint32_t name);
// glEnable / glDisable unless the capability is recorded in that state; then records it.
void glstate_enable(uint32_t capability);
void glstate_disable(uint32_t capability);
// glDepthFunc unless the recorded depth function equals `function`.
void glstate_setDepthFunc(uint32_t function);
// glAlphaFunc unless both the function and the reference's bit pattern equal the recorded ones (so
// 0.0 and -0.0 are two different references).
void glstate_setAlphaFunc(uint32_t function, float reference);
// Binds on unit `unitIndex` (0..15) the sampler object chosen by the texture's sampler key (its wrap and
// filter bits). Without usable sampler objects it unbinds (glBindSampler(unit, 0), every time, when
// the driver has sampler objects at all) and records 0.
void glstate_bindSampler(int32_t unitIndex, uint32_t key);
// Unit `unitIndex` without a sampler object (glSamplers[0]), so the bound texture's own filters apply:
// glBindSampler(unit, 0) when the driver has sampler objects and the unit's recorded sampler is not 0.
void glstate_resetSampler(int32_t unitIndex);
// The glSamplers index a sampler key selects while sampler objects are usable.
int32_t glstate_samplerIndexForKey(uint32_t key);
// Clamps r_anisotropy (below 2 -> 1, else at most the driver's maximum) and r_texfilter (0..5), writing
// both back, then, when the driver has sampler objects, creates samplers 1..11 if needed and sets them
// up from those two values.
void glstate_setupSamplers();
// Inserts a GL debug message (application source, severity from `level`: 1 high, 2 medium, 3 low) when
// the driver has debug output and level <= r_prismDebug.
void glstate_debugMessage(uint8_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Maps a window point and depth back to world coordinates through the inverse of projection x
// modelview (column-major). Returns 1 and writes the point, or 0 (nothing written) when the matrix has
// no inverse or the point's w comes out 0.
int glstate_unproject(float winX, float winY, float winZ, const float modelview[16],
                      const float projection[16], const int32_t viewport[4], float* objX, float* objY,
                      float* objZ);
