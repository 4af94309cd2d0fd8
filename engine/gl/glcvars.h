#pragma once
// The settings of both OpenGL renderers: 73 console variables described by one static table,
// glCvarTable, in a fixed order (the first 39 rows are Prism's and the settings every GL path shares,
// the last 34 are Luster's, named r_pr_...). The table is registered with the console in that order
// during engine pre-initialisation; rows flagged CVAR_OWN_HANDLER get prism_cvarSetter, which turns a
// change into the GL work it needs.
//
// Each variable below starts at its default; the console remembers that value when the row is
// registered, so that only changed values are saved. Boolean settings are int32 kept at 0 or 1.

#include "engine/platform/sdlayer_video.h"
#include <cstdint>

struct OsdCvar;
struct OsdCommandArgs;

enum : int {
    GL_CVAR_COUNT = 73,
    GL_TEXFILTER_MODE_COUNT = 6,
};

// Prism and the shared GL settings (table rows 0..38, in row order).
extern int32_t r_texfilter;  // 0..5: index into glTexFilterModes
extern int32_t r_prismDebug; // 0..3: GL debug message verbosity
extern int32_t r_detailmapping;
extern int32_t r_glowmapping;
extern int32_t r_memcache;
extern int32_t r_polygonmode; // 0..3
extern int32_t r_texcache;    // 0..2
extern int32_t r_animsmoothing;
extern int32_t r_anisotropy; // 1..16, kept within the driver's maximum by glstate_setupSamplers
extern int32_t r_downsize;   // 0..5
extern int32_t r_fullbrights;
extern int32_t r_models;
extern int32_t r_nofog;
extern int32_t r_npotwallmode; // 0..2
extern int32_t r_parallaxskyclamping;
extern int32_t r_parallaxskypanning;
extern int32_t r_projectionhack; // 0..2
extern int32_t r_shadeinterpolate;
extern float r_shadescale; // 0..10
extern int32_t r_shadescale_unbounded;
extern float r_spritedepth;       // 1..10
extern float r_spritedepthmul;    // 0..1
extern int32_t r_texcompr;        // 0..2
extern int32_t r_texturemaxsize;  // 0..4096
extern int32_t r_texturemiplevel; // 0..6
extern int32_t r_useindexedcolortextures;
extern int32_t r_usenewshading; // 0..4
extern int32_t r_usesamplerobjects;
extern int32_t r_usetileshades;
extern int32_t r_vertexarrays;
extern int32_t r_yshearing;
extern int32_t r_flatsky;
extern int32_t r_skyzbufferhack;
extern int32_t r_vbocount; // 1..256
extern int32_t r_persistentStreamBuffer;
extern int32_t r_drawpolyVertsBufferLength; // 8..1000000

// Luster (table rows 39..72, in row order).
extern int32_t r_pr_artmapping;
extern int32_t r_pr_ati_fboworkaround;
extern int32_t r_pr_ati_nodepthoffset;
extern int32_t r_pr_billboardingmode;
extern int32_t r_pr_buckets;
extern int32_t r_pr_constrained;
extern double r_pr_customaspect; // 0..3
extern int32_t r_pr_gpusmoothing;
extern int32_t r_pr_highpalookups;
extern int32_t r_pr_hudangadd; // -1024..1024
extern int32_t r_pr_hudfov;    // 0..1023
extern float r_pr_hudxadd;     // -100..100
extern float r_pr_hudyadd;
extern float r_pr_hudzadd;
extern int32_t r_pr_lighting;         // 0..2
extern int32_t r_pr_maxlightpasses;   // 0..32
extern int32_t r_pr_maxlightpriority; // 0..6
extern int32_t r_pr_normalmapping;
extern int32_t r_pr_nullrender; // 0..3
extern int32_t r_pr_overridehud;
extern float r_pr_overridemodelscale; // 0..500
extern int32_t r_pr_overrideparallax;
extern int32_t r_pr_overridespecular;
extern float r_pr_parallaxbias;   // -10..10
extern float r_pr_parallaxscale;  // -10..10
extern int32_t r_pr_shadowcount;  // 0..64
extern int32_t r_pr_shadowdetail; // 0..5
extern int32_t r_pr_shadowfiltering;
extern int32_t r_pr_shadows;
extern float r_pr_specularfactor; // -10..1000
extern int32_t r_pr_specularmapping;
extern float r_pr_specularpower; // -10..1000
extern int32_t r_pr_verbosity;   // 0..3
extern int32_t r_pr_wireframe;

// The most light passes the lit renderer draws for one plane or model surface: the r_pr_maxlightpasses
// value the cvar's handler last applied, and the cvar's own start value (5) until it applies one, so
// that what the console shows is what is drawn.
extern int32_t lusterMaxLightPasses;

// The texture filter modes r_texfilter selects; the names are what its console handler accepts.
struct GlTexFilterMode {
    const char* name; // "GL_NEAREST" ... "GL_LINEAR_MIPMAP_LINEAR"
    int32_t minFilter;
    int32_t magFilter;
};
extern const GlTexFilterMode glTexFilterModes[GL_TEXFILTER_MODE_COUNT];

// The 73 rows, in registration order. Row i's value points at the variable above.
extern OsdCvar glCvarTable[GL_CVAR_COUNT];

// The change handler of the rows flagged CVAR_OWN_HANDLER: runs the console's default handler (parse,
// clamp, store) and returns its result when that is non-zero or while no video mode is set; otherwise
// does the GL work the cvar needs and returns 0:
//   r_vsync: applies the swap interval and stores the mode actually set back into r_vsync;
//   r_downsize: after the first change, in 3D mode, when the value changed: textures reset, the texture
//     cache files "texturecache" and "texturecache.index" deleted and reopened, the 3D mode set again
//     ("Unable to set video mode!" logged at error level when that fails);
//   r_anisotropy, r_usesamplerobjects: the texture filters are refreshed;
//   r_texfilter: as prism_texFilterCommand (a mode name is accepted even while no mode is set);
//   r_usenewshading: GL fog mode GL_EXP2 for 0 and 1, GL_LINEAR for 2..4;
//   r_pr_maxlightpasses: when the value differs from lusterMaxLightPasses, every active Luster light is
//     culled again and lusterMaxLightPasses takes the value (while no video mode is set it only takes
//     the value).
int prism_cvarSetter(const OsdCommandArgs* args);
// With one argument: the mode it names (a number clamped to 0..5, or a mode name matched exactly; a
// text that is neither keeps the current mode) goes into r_texfilter, the texture filters are refreshed
// and "Texture filtering mode changed to %s" is logged at info level. Otherwise logs the current mode
// and the list of modes. Returns 0.
int prism_texFilterCommand(const OsdCommandArgs* args);
