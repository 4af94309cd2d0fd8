#pragma once
// The lit renderer's GLSL programs. Every surface is drawn with a GLSL 1.20 program put together from
// snippets: each of 21 program bits selects one snippet, and a set of bits names one program. A program
// is assembled, compiled and linked at the first draw that needs its bits and kept until shut-down; its
// record holds the locations of the uniforms and attributes its bits use.
//
// Each snippet has four texts: vertex declarations, vertex body, fragment declarations, fragment body.
// A stage's source is the declarations of every set bit in bit order, then the bodies in the same
// order; the footer's declarations open the main function, so every body lands inside it.
//
// A program that fails to compile or link is logged once and kept, marked failed: drawing with its bits
// draws nothing (the driver would refuse to make it current and leave another program drawing).
// Main thread only, with the GL context current; every GL call goes through `gl`.

#include "engine/core/hash.h"

#include <cstdint>

enum : uint32_t {
    PR_BIT_HEADER = 1u << 0,
    PR_BIT_ANIM_INTERPOLATION = 1u << 1,
    PR_BIT_LIGHTING_PASS = 1u << 2,
    PR_BIT_NORMAL_MAP = 1u << 3,
    PR_BIT_ART_MAP = 1u << 4,
    PR_BIT_DIFFUSE_MAP = 1u << 5,
    PR_BIT_DIFFUSE_DETAIL_MAP = 1u << 6,
    PR_BIT_DIFFUSE_MODULATION = 1u << 7,
    PR_BIT_DIFFUSE_MAP2 = 1u << 8,
    PR_BIT_HIGHPALOOKUP_MAP = 1u << 9,
    PR_BIT_SPECULAR_MAP = 1u << 10,
    PR_BIT_SPECULAR_MATERIAL = 1u << 11,
    PR_BIT_MIRROR_MAP = 1u << 12,
    PR_BIT_FOG = 1u << 13,
    PR_BIT_GLOW_MAP = 1u << 14,
    PR_BIT_PROJECTION_MAP = 1u << 15,
    PR_BIT_SHADOW_MAP = 1u << 16,
    PR_BIT_LIGHT_MAP = 1u << 17,
    PR_BIT_SPOT_LIGHT = 1u << 18,
    PR_BIT_POINT_LIGHT = 1u << 19,
    PR_BIT_FOOTER = 1u << 20,
};
enum : int {
    PR_BIT_COUNT = 21,
    PR_INFO_LOG_BYTES = 8192,
};

struct LusterProgram {
    uint32_t handle; // GL program
    // Locations, -1 when the program lacks the name.
    int32_t uniform_colorCorrection;
    int32_t attrib_nextFrameData, attrib_nextFrameNormal, uniform_frameProgress;
    int32_t attrib_T, attrib_B, attrib_N, uniform_eyePosition, uniform_normalMap, uniform_normalBias;
    int32_t uniform_artMap, uniform_basePalMap, uniform_lookupMap, uniform_shadeOffset, uniform_visibility;
    int32_t uniform_diffuseMap, uniform_diffuseScale;
    int32_t uniform_highPalookupMap;
    int32_t uniform_detailMap, uniform_detailScale;
    int32_t uniform_specMap;
    int32_t uniform_specMaterial;
    int32_t uniform_mirrorMap;
    int32_t uniform_linearFog;
    int32_t uniform_glowMap;
    int32_t uniform_shadowProjMatrix;
    int32_t uniform_shadowMap;
    int32_t uniform_lightMap;
    int32_t uniform_spotDir, uniform_spotRadius;
    // Set when compiling or linking failed: draws with this program's bits draw nothing.
    uint8_t failed;
};

struct LusterPrograms {
    IntHashTable table; // bits -> LusterProgram*
    LusterProgram** list;
    int32_t count, capacity;
};
extern LusterPrograms lusterPrograms;

// One snippet row: the four texts of a bit ("" adds nothing).
struct LusterSnippet {
    const char* vertexDeclarations;
    const char* vertexBody;
    const char* fragmentDeclarations;
    const char* fragmentBody;
};
// The 21 rows in bit order. Tests may replace a row to break a program on purpose.
extern LusterSnippet lusterSnippets[PR_BIT_COUNT];

// Assembles, compiles and links the program of `bits` (header and footer bits included by the caller),
// enters it into lusterPrograms and returns it. Logs "Compiling program with bits (octal) %o" with
// r_pr_verbosity >= 2; on failure "Failed to compile program with bits (octal) %o!" and, with
// r_pr_verbosity >= 1, the logs and sources.
LusterProgram* luster_assembleProgram(uint32_t bits);
// The program of `bits`, assembled when absent.
LusterProgram* luster_getProgram(uint32_t bits);
// The program of `bits` when it was assembled, else null.
LusterProgram* luster_findProgram(uint32_t bits);
// Deletes every program and empties the table and list (the hash is made again on next use).
void luster_freePrograms();
// The texts of one stage of `bits` in assembly order (fragment stage when `fragment`), for tests and
// the source dump.
int luster_programTexts(uint32_t bits, bool fragment, const char* texts[2 * PR_BIT_COUNT]);
