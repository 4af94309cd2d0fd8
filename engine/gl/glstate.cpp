/*
 * Filters GL state changes through one shared record, glState, so that a call reaches the driver
 * when it would alter what was last recorded. The bind and capability setters ask a record helper
 * first and call GL on true; the active unit chosen by glstate_setActiveTexture decides which
 * binding map those helpers use. A key absent from a map reads -1, which makes the first request
 * after glstate_resetCache go through. Sampler objects follow a separate path:
 * glstate_setupSamplers creates and configures them, and glstate_bindSampler then picks one by
 * index from a texture's key. Debug message insertion and window-to-world unprojection stand apart
 * and do not use the record.
 */
#include "engine/gl/glstate.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/gl_local.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"

#include <GL/glext.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_ALPHA_TEST_REF
#define GL_ALPHA_TEST_REF 0x0BC2
#endif
#ifndef GL_ALPHA_TEST_FUNC
#define GL_ALPHA_TEST_FUNC 0x0BC1
#endif

GLStateCache glState;
uint32_t glSamplers[GLSTATE_SAMPLERS];

namespace {

// Both callers assign glState = {} straight afterwards. That clears the table pointers, which
// ensureMaps tests to decide whether the maps must be made again.
void freeMaps() {
    for (IntHashTable& map : glState.unitBindings)
        inthash_free(&map);
    inthash_free(&glState.capabilities);
}

// Creates (or empties) every map of the record without touching GL.
void makeMaps() {
    for (IntHashTable& map : glState.unitBindings) {
        map.size = GLSTATE_MAP_SLOTS;
        inthash_init(&map);
    }
    glState.capabilities.size = GLSTATE_MAP_SLOTS;
    inthash_init(&glState.capabilities);
}

// The cache works before the first reset too: the maps are made on first use.
void ensureMaps() {
    // The capability map stands for the whole set: makeMaps creates it together with the unit
    // maps, so one null test is enough.
    if (!glState.capabilities.items) makeMaps();
}

// The binding map of the active unit, or null for a unit outside the cached range.
IntHashTable* activeUnitMap() {
    ensureMaps();
    // GL_TEXTURE3 gives index 3. GL_TEXTURE16 gives 16, which is outside the range and yields
    // null; an enum below GL_TEXTURE0 wraps to a huge unsigned value and yields null too.
    const uint32_t unit = glState.activeUnit == 0 ? 0 : glState.activeUnit - GL_TEXTURE0;
    return unit < GLSTATE_UNITS ? &glState.unitBindings[unit] : nullptr;
}

// Records `name` as bound to `target` on the active unit; returns false when it already was.
bool recordBinding(uint32_t target, uint32_t name) {
    IntHashTable* map = activeUnitMap();
    // True without recording makes the caller issue the GL call each time for a unit that has no
    // map.
    if (!map) return true;
    // Name 0 is never stored, so a lookup cannot return 0 here and unbinding reaches GL even when
    // repeated. With texture 7 recorded, binding 7 again returns false, while binding 0 removes
    // the key and returns true.
    if (inthash_find(map, target) == int64_t(name)) return false;
    if (name == 0)
        inthash_delete(map, target);
    else
        inthash_add(map, target, name, 1);
    return true;
}

// Records `value` under `key` in the capability map; returns false when it was already there.
bool recordCapability(uint32_t key, int64_t value) {
    // A first disable is not mistaken for a known state: the missing key reads -1, which differs
    // from the 0 being recorded.
    ensureMaps();
    if (inthash_find(&glState.capabilities, key) == value) return false;
    inthash_add(&glState.capabilities, key, value, 1);
    return true;
}

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000. The unsigned
// result widens to a non-negative int64_t, so no reference value can be confused with the -1 of a
// missing key.
uint32_t floatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Returns the module to its starting state without a GL call. The sampler names are zeroed, not
// deleted, so the next glstate_setupSamplers generates new ones.
void glstate_moduleReset() {
    freeMaps();
    glState = {};
    memset(glSamplers, 0, sizeof glSamplers);
}
const TestResetHook resetHook(glstate_moduleReset);

} // namespace

bool glstate_samplersUsable() {
    return (gl_features() & GLFEATURE_SAMPLER_OBJECTS) && r_usesamplerobjects == 1;
}

void glstate_resetCache() {
    const bool usable = glstate_samplersUsable();
    const bool driverHasSamplers = gl_features() & GLFEATURE_SAMPLER_OBJECTS;
    for (int unit = 0; unit < GLSTATE_UNITS; unit++) {
        // With samplers in use the record decides: a unit at 0 is skipped, while an index or the
        // unknown -1 is unbound. With them switched off the record is not consulted, and all 16
        // units are unbound if the driver has sampler objects.
        if (usable) {
            if (glState.unitSampler[unit] != 0) {
                glState.unitSampler[unit] = 0;
                gl.bindSampler(unit, 0);
            }
        } else {
            glState.unitSampler[unit] = 0;
            if (driverHasSamplers) gl.bindSampler(unit, 0);
        }
    }
    // The maps are freed before the assignment, because overwriting glState first would lose the
    // pointers to their storage. The assignment also sets the unit samplers to -1, replacing the
    // zeros written in the loop.
    freeMaps();
    glState = {};
    makeMaps();
}

void glstate_useProgram(uint32_t program) {
    gl.useProgram(program);
    glState.currentProgram = program;
}

// The recorded unit also selects the map used by later binds. Changing the unit directly in GL
// would file those binds under the wrong unit and could skip ones that are needed.
void glstate_setActiveTexture(uint32_t unit) {
    if (glState.activeUnit == unit) return;
    gl.activeTexture(unit);
    glState.activeUnit = unit;
}

void glstate_setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    int32_t* v = glState.viewport;
    // After a reset the record holds four zeros, so a first viewport with any non-zero value
    // reaches GL.
    if (v[0] == x && v[1] == y && v[2] == width && v[3] == height) return;
    gl.viewport(x, y, width, height);
    v[0] = x, v[1] = y, v[2] = width, v[3] = height;
}

void glstate_bindTexture(uint32_t target, uint32_t name) {
    if (recordBinding(target, name)) gl.bindTexture(target, name);
}

void glstate_bindBuffer(uint32_t target, uint32_t name) {
    if (recordBinding(target, name)) gl.bindBuffer(target, name);
}

void glstate_enable(uint32_t capability) {
    if (recordCapability(capability, 1)) gl.enable(capability);
}

void glstate_disable(uint32_t capability) {
    if (recordCapability(capability, 0)) gl.disable(capability);
}

// The depth function shares the capability map under its own enum, with the function enum as the
// value in place of 0 or 1.
void glstate_setDepthFunc(uint32_t function) {
    if (recordCapability(GL_DEPTH_FUNC, function)) gl.depthFunc(function);
}

void glstate_setAlphaFunc(uint32_t function, float reference) {
    ensureMaps();
    const int64_t bits = floatBits(reference);
    // One GL call sets both values, so a change in either one sends both and records both.
    if (inthash_find(&glState.capabilities, GL_ALPHA_TEST_FUNC) == int64_t(function) &&
        inthash_find(&glState.capabilities, GL_ALPHA_TEST_REF) == bits)
        return;
    gl.alphaFunc(function, reference);
    inthash_add(&glState.capabilities, GL_ALPHA_TEST_FUNC, function, 1);
    inthash_add(&glState.capabilities, GL_ALPHA_TEST_REF, bits, 1);
}

int32_t glstate_samplerIndexForKey(uint32_t key) {
    const bool luster = gl_renderMode() == 4;
    // Only the bits in 0xC243 matter. Key 0x1001 is reduced to 0x0001 and selects 5, or 1 in
    // render mode 4; 0x0240 keeps both its bits, matches no case and falls to 2. In mode 4 the
    // choice moves from the nearest-mipmap pair 5 and 6 to the unmipmapped pair 1 and 2.
    switch (key & 0xC243) {
    case 0x0000:
        return 0;
    case 0x0001:
        return luster ? 1 : 5;
    case 0x0002:
        return 10;
    case 0x0003:
        return 7;
    case 0x0042:
        return 4;
    case 0x0043:
        return 3;
    case 0x0200:
        return luster ? 2 : 6;
    case 0x0201:
        return luster ? 1 : 5;
    case 0x4000:
        return 11;
    case 0x8000:
        return 8;
    default:
        return 2;
    }
}

void glstate_bindSampler(int32_t unitIndex, uint32_t key) {
    const bool cached = unitIndex >= 0 && unitIndex < GLSTATE_UNITS;
    if (!glstate_samplersUsable()) {
        // Recording 0 keeps the cache in step with the unbind below, so a later bind with samplers
        // usable again is not skipped on an old index.
        if (cached) glState.unitSampler[unitIndex] = 0;
        if (gl_features() & GLFEATURE_SAMPLER_OBJECTS) gl.bindSampler(unitIndex, 0);
        return;
    }
    const int32_t index = glstate_samplerIndexForKey(key);
    if (cached) {
        // The comparison is by index, not by object name. Parameter changes made by
        // glstate_setupSamplers still take effect on units already bound, since they alter the
        // sampler object itself.
        if (glState.unitSampler[unitIndex] == index) return;
        glState.unitSampler[unitIndex] = index;
    }
    gl.bindSampler(unitIndex, glSamplers[index]);
}

void glstate_resetSampler(int32_t unitIndex) {
    const bool cached = unitIndex >= 0 && unitIndex < GLSTATE_UNITS;
    if (cached) {
        // The unknown value -1 is not 0, so the first call after a cache reset does reach GL.
        if (glState.unitSampler[unitIndex] == 0) return;
        glState.unitSampler[unitIndex] = 0;
    }
    if (gl_features() & GLFEATURE_SAMPLER_OBJECTS) gl.bindSampler(unitIndex, 0);
}

void glstate_setupSamplers() {
    // A driver that reports no anisotropy (0) still filters with 1.
    const float driverMax = std::fmax(gl_maxAnisotropy(), 1.0f);
    if (r_anisotropy < 2)
        r_anisotropy = 1;
    else if (r_anisotropy > int32_t(driverMax))
        r_anisotropy = int32_t(driverMax);
    if (r_texfilter < 0)
        r_texfilter = 0;
    else if (r_texfilter > 5)
        r_texfilter = 5;

    // The settings are clamped before this exit, so they are in range, and r_texfilter is a valid
    // table index, even on a driver without sampler objects.
    if (!(gl_features() & GLFEATURE_SAMPLER_OBJECTS)) return;
    // All 11 names come from one call, so testing the first answers for the group. Name 0 is never
    // a sampler, which makes the first run generate them.
    if (!gl.isSampler(glSamplers[1])) gl.genSamplers(GLSTATE_SAMPLERS - 1, &glSamplers[1]);

    const GlTexFilterMode& mode = glTexFilterModes[r_texfilter];
    float anisotropy = 1.0f;
    // Indexed colour drawing keeps anisotropy at 1, whatever r_anisotropy says.
    if (!gl_indexedColorDrawing()) {
        anisotropy = float(r_anisotropy);
        if (anisotropy <= 1.0f)
            anisotropy = 1.0f;
        else if (anisotropy >= driverMax)
            anisotropy = driverMax;
    }
    // Gives all the samplers a common base: the r_texfilter filters, the chosen anisotropy and
    // repeat wrapping. The overrides below must come after it; sampler 10 keeps the base
    // unchanged.
    for (int i = 1; i < GLSTATE_SAMPLERS; i++) {
        gl.samplerParameteri(glSamplers[i], GL_TEXTURE_MAG_FILTER, mode.magFilter);
        gl.samplerParameteri(glSamplers[i], GL_TEXTURE_MIN_FILTER, mode.minFilter);
        gl.samplerParameterf(glSamplers[i], GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        gl.samplerParameteri(glSamplers[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.samplerParameteri(glSamplers[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    // The r_texfilter samplers that clamp.
    gl.samplerParameteri(glSamplers[7], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.samplerParameteri(glSamplers[7], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Sampler 8 clamps S only and sampler 9 clamps T only; the other axis keeps the repeat set in
    // the loop.
    gl.samplerParameteri(glSamplers[8], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.samplerParameteri(glSamplers[9], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Samplers 1..6 have fixed filters: pairs of (clamped, repeating).
    struct Fixed {
        int32_t mag, min;
        bool anisotropic;
    };
    static constexpr Fixed fixedPairs[3] = {
        {GL_NEAREST, GL_NEAREST, false},
        {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, true},
        {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, false},
    };
    for (int i = 1; i <= 6; i++) {
        // Integer division maps 1 and 2 to pair 0, 3 and 4 to pair 1, and 5 and 6 to pair 2. The
        // odd index of each pair clamps and the even one repeats, so sampler 3 is trilinear and
        // clamped.
        const Fixed& fixed = fixedPairs[(i - 1) / 2];
        const GLint wrap = (i % 2) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        gl.samplerParameteri(glSamplers[i], GL_TEXTURE_MAG_FILTER, fixed.mag);
        gl.samplerParameteri(glSamplers[i], GL_TEXTURE_MIN_FILTER, fixed.min);
        gl.samplerParameteri(glSamplers[i], GL_TEXTURE_WRAP_S, wrap);
        gl.samplerParameteri(glSamplers[i], GL_TEXTURE_WRAP_T, wrap);
        // The trilinear pair keeps the anisotropy from the base loop; the nearest pairs are put
        // back to 1.
        if (!fixed.anisotropic) gl.samplerParameterf(glSamplers[i], GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    }
    // Sampler 11 compares a reference against a depth texture, passing when the reference is less
    // than or equal to the stored depth, instead of returning the depth.
    gl.samplerParameteri(glSamplers[11], GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl.samplerParameteri(glSamplers[11], GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
}

void glstate_debugMessage(uint8_t level, const char* format, ...) {
    // Tested before any formatting, so a filtered message costs no allocation.
    if (!(gl_features() & GLFEATURE_DEBUG_OUTPUT) || level > r_prismDebug) return;
    size_t power = 16;
    const size_t formatLength = strlen(format);
    // Starts from a guess based on the format alone: a length of 20 raises power to 32 and gives a
    // first buffer of 64 bytes.
    while (power < formatLength)
        power *= 2;
    size_t size = power * 2;
    char* text = nullptr;
    for (;;) {
        text = static_cast<char*>(memory_alloc(size));
        va_list args;
        // The argument list is restarted on each pass, because vsnprintf consumes it and a retry
        // must read from the beginning.
        va_start(args, format);
        const int written = vsnprintf(text, size, format, args);
        va_end(args);
        if (written < 0) {
            text[0] = '\0';
            break;
        }
        // vsnprintf returns the full length without the terminator, so a 64-character result does
        // not fit in 64 bytes and is formatted again in 128.
        if (size_t(written) < size) break;
        memory_free(text);
        size *= 2;
    }
    // The length -1 tells GL that the text is null-terminated. Level 1 gives 0x9146, the high
    // severity.
    gl.debugMessageInsert(GL_DEBUG_SOURCE_APPLICATION_ARB, GL_DEBUG_TYPE_OTHER_ARB, 0, 0x9145 + level, -1,
                          text);
    memory_free(text);
}

int glstate_unproject(float winX, float winY, float winZ, const float modelview[16],
                      const float projection[16], const int32_t viewport[4], float* objX, float* objY,
                      float* objZ) {
    // m = projection x modelview, column-major: m[c*4 + r].
    float m[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++)
                sum += projection[k * 4 + r] * modelview[c * 4 + k];
            m[c * 4 + r] = sum;
        }
    // Inverse by cofactors (the adjugate divided by the determinant).
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Multiplies the first column of m by the first row of the adjugate, which gives the
    // determinant. It has to be taken while inv still holds undivided cofactors.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return 0;
    for (float& value : inv)
        value /= det;

    // Maps window coordinates to the -1..1 range of normalised device coordinates. With viewport
    // 0, 0, 800, 600, the point (400, 300) at depth 0 becomes (0, 0, -1); depth 1 becomes 1.
    const float in[4] = {
        (winX - float(viewport[0])) / float(viewport[2]) * 2.0f - 1.0f,
        (winY - float(viewport[1])) / float(viewport[3]) * 2.0f - 1.0f,
        winZ * 2.0f - 1.0f,
        1.0f,
    };
    float out[4];
    for (int r = 0; r < 4; r++)
        out[r] = inv[r] * in[0] + inv[4 + r] * in[1] + inv[8 + r] * in[2] + inv[12 + r] * in[3];
    // The inverse leaves a homogeneous point, so x, y and z must be divided by w. The outputs are
    // written only after this test, which leaves the caller's values untouched on failure.
    if (out[3] == 0.0f) return 0;
    *objX = out[0] / out[3];
    *objY = out[1] / out[3];
    *objZ = out[2] / out[3];
    return 1;
}
