/*
 * Owns the settings of the GL renderers and acts on the console commands that change them. Each
 * setting is a plain variable, and a table row gives the console its name, help, type, flags and
 * range. A command goes through the generic handler, which stores the value, and then, if a video
 * mode is set, through whatever the change entails, such as refreshing filters or remaking
 * textures. The downsize factor and the light pass limit are also remembered as last applied, so
 * that a change can be told from a repeat. Entries of the other layers' call tables are checked
 * for null before use.
 */
#include "engine/gl/glcvars.h"

#include "engine/core/log.h"
#include "engine/console/osd.h"
#include "engine/console/osd_snapshot.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/gl/gl_local.h"
#include "engine/gl/glapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// An index into glTexFilterModes, so it has to stay within 0 to 5. A value other than 0 also turns
// indexed-colour drawing off.
int32_t r_texfilter = 0;
int32_t r_prismDebug = 0;
int32_t r_detailmapping = 1;
int32_t r_glowmapping = 1;
int32_t r_memcache = 1;
int32_t r_polygonmode = 0;
int32_t r_texcache = 2;
int32_t r_animsmoothing = 1;
int32_t r_anisotropy = 16;
int32_t r_downsize = 0;
int32_t r_fullbrights = 1;
int32_t r_models = 1;
int32_t r_nofog = 0;
int32_t r_npotwallmode = 2;
int32_t r_parallaxskyclamping = 1;
int32_t r_parallaxskypanning = 1;
int32_t r_projectionhack = 2;
int32_t r_shadeinterpolate = 1;
float r_shadescale = 1.0f;
int32_t r_shadescale_unbounded = 0;
float r_spritedepth = 1.0001f;
float r_spritedepthmul = 0.125f;
int32_t r_texcompr = 1;
int32_t r_texturemaxsize = 0;
int32_t r_texturemiplevel = 0;
// Does not decide the drawing path alone: gl_indexedColorDrawing also asks for Prism and for
// r_texfilter 0. With both settings at their start values, Prism draws in indexed colour.
int32_t r_useindexedcolortextures = 1;
int32_t r_usenewshading = 4;
int32_t r_usesamplerobjects = 1;
int32_t r_usetileshades = 1;
int32_t r_vertexarrays = 1;
int32_t r_yshearing = 0;
int32_t r_flatsky = 1;
int32_t r_skyzbufferhack = 0;
int32_t r_vbocount = 64;
int32_t r_persistentStreamBuffer = 1;
int32_t r_drawpolyVertsBufferLength = 30000;
int32_t r_pr_artmapping = 1;
int32_t r_pr_ati_fboworkaround = 0;
int32_t r_pr_ati_nodepthoffset = 0;
int32_t r_pr_billboardingmode = 1;
int32_t r_pr_buckets = 0;
int32_t r_pr_constrained = 1;
// A double, where the other fractional settings here are floats, so its row carries
// CVAR_TYPE_DOUBLE.
double r_pr_customaspect = 0.0;
int32_t r_pr_gpusmoothing = 1;
int32_t r_pr_highpalookups = 1;
int32_t r_pr_hudangadd = 0;
int32_t r_pr_hudfov = 512;
float r_pr_hudxadd = 0.0f;
float r_pr_hudyadd = 0.0f;
float r_pr_hudzadd = 0.0f;
int32_t r_pr_lighting = 1;
// The lit renderer draws as many light passes as the console shows from the start, before anything sets
// the cvar: both start from this one value.
namespace {
constexpr int32_t START_MAX_LIGHT_PASSES = 5;
}
// The limit asked for on the console; the one in effect is lusterMaxLightPasses.
int32_t r_pr_maxlightpasses = START_MAX_LIGHT_PASSES;
int32_t r_pr_maxlightpriority = 6;
int32_t r_pr_normalmapping = 1;
int32_t r_pr_nullrender = 0;
int32_t r_pr_overridehud = 0;
float r_pr_overridemodelscale = 0.0f;
int32_t r_pr_overrideparallax = 0;
int32_t r_pr_overridespecular = 0;
float r_pr_parallaxbias = 0.0f;
float r_pr_parallaxscale = 0.1f;
int32_t r_pr_shadowcount = 5;
int32_t r_pr_shadowdetail = 4;
int32_t r_pr_shadowfiltering = 1;
int32_t r_pr_shadows = 1;
float r_pr_specularfactor = 1.0f;
int32_t r_pr_specularmapping = 1;
float r_pr_specularpower = 15.0f;
int32_t r_pr_verbosity = 1;
int32_t r_pr_wireframe = 0;

// Kept apart from r_pr_maxlightpasses because the generic handler overwrites that one before the
// setter can look. Comparing the two tells the setter whether the lights must be culled again.
int32_t lusterMaxLightPasses = START_MAX_LIGHT_PASSES;

// Indexed by r_texfilter, so the order of the rows fixes what each number means. A row holds the
// name, the minifying filter and the magnifying filter. OpenGL takes only GL_NEAREST or GL_LINEAR
// for magnifying, as mipmaps serve shrunken textures, so a mipmap mode magnifies with the plain
// filter its name begins with: mode 3, GL_LINEAR_MIPMAP_NEAREST, uses GL_LINEAR.
const GlTexFilterMode glTexFilterModes[GL_TEXFILTER_MODE_COUNT] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

namespace {
constexpr const char* vsyncHelp =
    "VSync mode:\n  -1: adaptive (video driver)\n   0: disabled\n   1: enabled (video driver)\n";
} // namespace

// A row gives name, help, variable, type with flags, and the lowest and highest value. The type
// must match the variable pointed to. The rows marked CVAR_OWN_HANDLER are the ones
// prism_cvarSetter has a branch for, so a setting that needs work after a change needs both the
// flag and a branch. GL_CVAR_COUNT fixes the size: too many rows do not compile, while too few
// would leave blank rows at the end.
OsdCvar glCvarTable[GL_CVAR_COUNT] = {
    {"r_texfilter", "changes the texture filtering settings (overrides r_useindexedcolortextures)",
     &r_texfilter, CVAR_TYPE_INT | CVAR_OWN_HANDLER | CVAR_RESTART_VIDEO | CVAR_INVALIDATE_ART_TEXTURES, 0,
     5},
    {"r_prismDebug", "Set the verbosity of Prism GL debug messages", &r_prismDebug, CVAR_TYPE_INT, 0, 3},
    {"r_detailmapping", "enable/disable detail mapping", &r_detailmapping, CVAR_TYPE_BOOL, 0, 1},
    {"r_glowmapping", "enable/disable glow mapping", &r_glowmapping, CVAR_TYPE_BOOL, 0, 1},
    {"r_memcache", "enable/disable texture cache memory cache", &r_memcache, CVAR_TYPE_BOOL, 0, 1},
    {"r_polygonmode", "debugging feature", &r_polygonmode, CVAR_TYPE_INT | CVAR_NO_SAVE, 0, 3},
    {"r_texcache", "enable/disable OpenGL compressed texture cache", &r_texcache, CVAR_TYPE_INT, 0, 2},
    {"r_animsmoothing", "enable/disable model animation smoothing", &r_animsmoothing, CVAR_TYPE_BOOL, 0, 1},
    {"r_anisotropy",
     "changes the OpenGL texture anisotropy setting (requires r_useindexedcolortextures to be off)",
     &r_anisotropy, CVAR_TYPE_INT | CVAR_OWN_HANDLER | CVAR_RESTART_VIDEO, 1, 16},
    {"r_downsize", "controls downsizing factor (quality) for hires textures", &r_downsize,
     CVAR_TYPE_INT | CVAR_OWN_HANDLER, 0, 5},
    {"r_finishbeforeswap",
     "run glFinish() before swapping when 'r_glfinish' is 1 and when not using KMT vsync",
     &r_finishbeforeswap, CVAR_TYPE_BOOL, 0, 1},
    {"r_fullbrights", "enable/disable fullbright textures", &r_fullbrights, CVAR_TYPE_BOOL, 0, 1},
    {"r_glfinish", "run glFinish() after swapping buffers when not using KMT vsync", &r_glfinish,
     CVAR_TYPE_BOOL, 0, 1},
    {"r_models", "enable/disable model rendering", &r_models, CVAR_TYPE_BOOL, 0, 1},
    {"r_nofog", "enable/disable GL fog", &r_nofog, CVAR_TYPE_BOOL, 0, 1},
    {"r_npotwallmode",
     "enable/disable emulation of walls with non-power-of-two height textures (Prism, r_hightile 0)",
     &r_npotwallmode, CVAR_TYPE_INT | CVAR_NO_SAVE, 0, 2},
    {"r_parallaxskyclamping", "enable/disable parallaxed floor/ceiling sky texture clamping",
     &r_parallaxskyclamping, CVAR_TYPE_BOOL, 0, 1},
    {"r_parallaxskypanning", "enable/disable parallaxed floor/ceiling panning when drawing a parallaxing sky",
     &r_parallaxskypanning, CVAR_TYPE_BOOL, 0, 1},
    {"r_projectionhack", "enable/disable projection hack", &r_projectionhack, CVAR_TYPE_INT, 0, 2},
    {"r_shadeinterpolate", "enable/disable shade interpolation", &r_shadeinterpolate, CVAR_TYPE_BOOL, 0, 1},
    {"r_shadescale", "multiplier for shading", &r_shadescale, CVAR_TYPE_FLOAT, 0, 10},
    {"r_shadescale_unbounded", "enable/disable allowance of complete blackness", &r_shadescale_unbounded,
     CVAR_TYPE_BOOL, 0, 1},
    {"r_spritedepth", "depth offset for sprites", &r_spritedepth, CVAR_TYPE_FLOAT | CVAR_NO_SAVE, 1, 10},
    {"r_spritedepthmul", "depth offset multiplier for sprites", &r_spritedepthmul,
     CVAR_TYPE_FLOAT | CVAR_NO_SAVE, 0, 1},
    {"r_texcompr", "enable/disable OpenGL texture compression: 0: off  1: hightile only  2: ART and hightile",
     &r_texcompr, CVAR_TYPE_INT, 0, 2},
    {"r_texturemaxsize", "changes the maximum OpenGL texture size limit", &r_texturemaxsize,
     CVAR_TYPE_INT | CVAR_NO_SAVE, 0, 4096},
    {"r_texturemiplevel", "changes the highest OpenGL mipmap level used", &r_texturemiplevel, CVAR_TYPE_INT,
     0, 6},
    {"r_useindexedcolortextures",
     "enable/disable indexed color texture rendering (disabled by r_texfilter, disables r_anisotropy)",
     &r_useindexedcolortextures, CVAR_TYPE_BOOL | CVAR_RESTART_VIDEO | CVAR_INVALIDATE_ART_TEXTURES, 0, 1},
    {"r_usenewshading",
     "visibility/fog code: 0: orig. Prism   1: 07/2011   2: linear 12/2012   3: no neg. start 03/2014   4: "
     "base constant on shade table 11/2017",
     &r_usenewshading, CVAR_TYPE_INT | CVAR_OWN_HANDLER, 0, 4},
    {"r_usesamplerobjects", "enable/disable OpenGL sampler objects", &r_usesamplerobjects,
     CVAR_TYPE_BOOL | CVAR_OWN_HANDLER | CVAR_RESTART_VIDEO | CVAR_INVALIDATE_ART_TEXTURES, 0, 1},
    {"r_usetileshades", "enable/disable apply shade tables to art tiles", &r_usetileshades, CVAR_TYPE_BOOL, 0,
     1},
    {"r_vsync", vsyncHelp, &r_vsync, CVAR_TYPE_INT | CVAR_OWN_HANDLER, -1, 2},
    {"r_vertexarrays", "enable/disable using vertex arrays when drawing models", &r_vertexarrays,
     CVAR_TYPE_BOOL, 0, 1},
    {"r_yshearing", "enable/disable y-shearing", &r_yshearing, CVAR_TYPE_BOOL, 0, 1},
    {"r_flatsky", "enable/disable flat skies", &r_flatsky, CVAR_TYPE_BOOL, 0, 1},
    {"r_skyzbufferhack", "enable/disable prism sky z-buffer hack", &r_skyzbufferhack, CVAR_TYPE_BOOL, 0, 1},
    {"r_vbocount", "sets the number of Vertex Buffer Objects to use when drawing models", &r_vbocount,
     CVAR_TYPE_INT, 1, 256},
    {"r_persistentStreamBuffer", "enable/disable persistent stream buffering (requires renderer restart)",
     &r_persistentStreamBuffer, CVAR_TYPE_BOOL | CVAR_RESTART_VIDEO, 0, 1},
    {"r_drawpolyVertsBufferLength",
     "sets the size of the vertex buffer for prism's streaming VBO rendering (requires renderer restart)",
     &r_drawpolyVertsBufferLength, CVAR_TYPE_INT, 8, 1000000},
    // Luster
    {"r_pr_artmapping", "enable/disable art mapping", &r_pr_artmapping,
     CVAR_TYPE_BOOL | CVAR_INVALIDATE_ART_TEXTURES, 0, 1},
    {"r_pr_ati_fboworkaround",
     "enable this to workaround an ATI driver bug that causes sprite shadows to be square - you need to "
     "restart the renderer for it to take effect",
     &r_pr_ati_fboworkaround, CVAR_TYPE_BOOL | CVAR_NO_SAVE, 0, 1},
    {"r_pr_ati_nodepthoffset",
     "enable this to workaround an ATI driver bug that causes sprite drawing to freeze the game on Radeon "
     "X1x00 hardware - you need to restart the renderer for it to take effect",
     &r_pr_ati_nodepthoffset, CVAR_TYPE_BOOL | CVAR_NO_SAVE, 0, 1},
    {"r_pr_billboardingmode", "face sprite display method. 0: classic mode; 1: prism mode",
     &r_pr_billboardingmode, CVAR_TYPE_BOOL, 0, 1},
    {"r_pr_buckets", "controls batching of primitives. 0: no batching. 1: buckets of materials.",
     &r_pr_buckets, CVAR_TYPE_BOOL | CVAR_NO_SAVE | CVAR_RESTART_VIDEO, 0, 1},
    {"r_pr_constrained", "tessellation mode. 0: normal. 1: constrained Delaunay triangulation.",
     &r_pr_constrained, CVAR_TYPE_BOOL | CVAR_RESTART_VIDEO, 0, 1},
    {"r_pr_customaspect", "if non-zero, forces the 3D view aspect ratio", &r_pr_customaspect,
     CVAR_TYPE_DOUBLE, 0, 3},
    {"r_pr_gpusmoothing", "toggles model animation interpolation", &r_pr_gpusmoothing, CVAR_TYPE_BOOL, 0, 1},
    {"r_pr_highpalookups", "enable/disable highpalookups", &r_pr_highpalookups, CVAR_TYPE_BOOL, 0, 1},
    {"r_pr_hudangadd", "overriden HUD angadd; see r_pr_overridehud", &r_pr_hudangadd,
     CVAR_TYPE_INT | CVAR_NO_SAVE, -1024, 1024},
    {"r_pr_hudfov", "overriden HUD fov; see r_pr_overridehud", &r_pr_hudfov, CVAR_TYPE_INT | CVAR_NO_SAVE, 0,
     1023},
    {"r_pr_hudxadd", "overriden HUD xadd; see r_pr_overridehud", &r_pr_hudxadd,
     CVAR_TYPE_FLOAT | CVAR_NO_SAVE, -100, 100},
    {"r_pr_hudyadd", "overriden HUD yadd; see r_pr_overridehud", &r_pr_hudyadd,
     CVAR_TYPE_FLOAT | CVAR_NO_SAVE, -100, 100},
    {"r_pr_hudzadd", "overriden HUD zadd; see r_pr_overridehud", &r_pr_hudzadd,
     CVAR_TYPE_FLOAT | CVAR_NO_SAVE, -100, 100},
    {"r_pr_lighting", "enable/disable dynamic lights - restarts renderer", &r_pr_lighting,
     CVAR_TYPE_INT | CVAR_RESTART_VIDEO, 0, 2},
    {"r_pr_maxlightpasses", "the maximal amount of lights a single object can by affected by",
     &r_pr_maxlightpasses, CVAR_TYPE_INT | CVAR_OWN_HANDLER, 0, 32},
    {"r_pr_maxlightpriority", "lowering that value removes less meaningful lights from the scene",
     &r_pr_maxlightpriority, CVAR_TYPE_INT, 0, 6},
    {"r_pr_normalmapping", "enable/disable virtual displacement mapping", &r_pr_normalmapping, CVAR_TYPE_BOOL,
     0, 1},
    {"r_pr_nullrender", "disable all draws when enabled, 2: disables updates too", &r_pr_nullrender,
     CVAR_TYPE_INT | CVAR_NO_SAVE, 0, 3},
    {"r_pr_overridehud",
     "overrides hud model parameters with values from the pr_hud* cvars; use it to fine-tune DEF tokens",
     &r_pr_overridehud, CVAR_TYPE_BOOL | CVAR_NO_SAVE, 0, 1},
    {"r_pr_overridemodelscale", "overrides model scale if non-zero; use it to fine-tune DEF tokens",
     &r_pr_overridemodelscale, CVAR_TYPE_FLOAT | CVAR_NO_SAVE, 0, 500},
    {"r_pr_overrideparallax",
     "overrides parallax mapping scale and bias values with values from the pr_parallaxscale and "
     "pr_parallaxbias cvars; use it to fine-tune DEF tokens",
     &r_pr_overrideparallax, CVAR_TYPE_BOOL | CVAR_NO_SAVE, 0, 1},
    {"r_pr_overridespecular",
     "overrides specular material power and factor values with values from the pr_specularpower and "
     "pr_specularfactor cvars; use it to fine-tune DEF tokens",
     &r_pr_overridespecular, CVAR_TYPE_BOOL | CVAR_NO_SAVE, 0, 1},
    {"r_pr_parallaxbias", "overriden parallax mapping offset bias", &r_pr_parallaxbias,
     CVAR_TYPE_FLOAT | CVAR_NO_SAVE, -10, 10},
    {"r_pr_parallaxscale", "overriden parallax mapping offset scale", &r_pr_parallaxscale,
     CVAR_TYPE_FLOAT | CVAR_NO_SAVE, -10, 10},
    {"r_pr_shadowcount",
     "maximal amount of shadow emitting lights on screen - you need to restart the renderer for it to take "
     "effect",
     &r_pr_shadowcount, CVAR_TYPE_INT | CVAR_RESTART_VIDEO, 0, 64},
    {"r_pr_shadowdetail",
     "sets the shadow map resolution - you need to restart the renderer for it to take effect",
     &r_pr_shadowdetail, CVAR_TYPE_INT | CVAR_RESTART_VIDEO, 0, 5},
    {"r_pr_shadowfiltering",
     "enable/disable shadow edges filtering - you need to restart the renderer for it to take effect",
     &r_pr_shadowfiltering, CVAR_TYPE_BOOL | CVAR_RESTART_VIDEO, 0, 1},
    {"r_pr_shadows", "enable/disable dynamic shadows", &r_pr_shadows, CVAR_TYPE_BOOL, 0, 1},
    {"r_pr_specularfactor", "overriden specular material factor", &r_pr_specularfactor,
     CVAR_TYPE_FLOAT | CVAR_NO_SAVE, -10, 1000},
    {"r_pr_specularmapping", "enable/disable specular mapping", &r_pr_specularmapping, CVAR_TYPE_BOOL, 0, 1},
    {"r_pr_specularpower", "overriden specular material power", &r_pr_specularpower,
     CVAR_TYPE_FLOAT | CVAR_NO_SAVE, -10, 1000},
    {"r_pr_verbosity", "verbosity level of the luster renderer", &r_pr_verbosity, CVAR_TYPE_INT, 0, 3},
    {"r_pr_wireframe", "toggles wireframe mode", &r_pr_wireframe, CVAR_TYPE_BOOL | CVAR_NO_SAVE, 0, 1},
};

namespace {

// The r_downsize value the setter last applied (-1 until one is applied). The r_pr_maxlightpasses one is
// lusterMaxLightPasses.
struct SetterState {
    // -1 lies outside the row's range of 0 to 5, so it cannot be mistaken for a value that was
    // applied.
    int32_t appliedDownsize = -1;
};
SetterState state;

// Every row and variable as it starts, taken before anything can change one, for the test reset.
const OsdCvarSnapshot startRows(glCvarTable, GL_CVAR_COUNT);

// The two remembered values are not console variables, so the snapshot does not cover them and
// they are set back by hand. Otherwise a later test would compare its first change with what an
// earlier one applied.
void glcvars_reset() {
    startRows.restore();
    state = {};
    lusterMaxLightPasses = START_MAX_LIGHT_PASSES;
}
// Declared after startRows, since static objects of one file are built in order and the reset
// needs the snapshot.
const TestResetHook resetHook(glcvars_reset);

// The filter mode an r_texfilter argument names: a decimal number (clamped to 0..5) or one of the mode
// names exactly as written; `current` when it is neither.
int32_t texFilterModeOf(const char* argument, int32_t current) {
    char* end = nullptr;
    // An overflowing number comes back as the limit of long and is clamped like the others.
    const long number = strtol(argument, &end, 10);
    // Both tests are needed: end equals argument when no digit was read, as with a name, and a
    // character left over means mixed text such as 2x. The clamp works on the long, before
    // narrowing, so -3 gives 0, and 9 gives 5 as does a number too large for 32 bits.
    if (end != argument && *end == '\0')
        return number < 0                             ? 0
               : number > GL_TEXFILTER_MODE_COUNT - 1 ? GL_TEXFILTER_MODE_COUNT - 1
                                                      : int32_t(number);
    // The comparison minds case: GL_LINEAR gives 1, while gl_linear finds nothing and keeps the
    // current mode.
    for (int mode = 0; mode < GL_TEXFILTER_MODE_COUNT; mode++)
        if (strcmp(argument, glTexFilterModes[mode].name) == 0) return mode;
    return current;
}

// Does nothing while Prism's call is not filled in; the setting itself is stored all the same.
void refreshTextureFilters() {
    if (prismCalls.refreshTextureFilters) prismCalls.refreshTextureFilters();
}

// A new r_downsize in 3D mode: every texture is made again at the new size, so the texture cache files
// made at the old size are thrown away and the mode is set again.
void applyDownsize() {
    // The first value seen is only recorded, as there is no earlier one to differ from. From the
    // start, setting 2 finds -1 and just records 2; setting 3 in 3D mode then differs from 2 and
    // rebuilds; setting 3 again does nothing.
    if (state.appliedDownsize != -1 && gl_videoModeTag() == 200 && r_downsize != state.appliedDownsize) {
        if (prismCalls.resetTextures) prismCalls.resetTextures();
        // The cache is closed before its files are removed, since some systems refuse to delete an
        // open file.
        if (texcacheCalls.closeAll) texcacheCalls.closeAll();
        // Both names are relative to the working directory. For a file that does not exist remove
        // fails, which is ignored because the outcome is the same.
        remove("texturecache");
        remove("texturecache.index");
        // Opened again before the mode is set, so that the cache is ready for textures made at the
        // new size.
        if (texcacheCalls.openDataAndIndex) texcacheCalls.openDataAndIndex();
        if (videoCalls.switchTo3dAgain && videoCalls.switchTo3dAgain() < 0)
            LOG_F(LOG_ERROR, "Unable to set video mode!");
    }
    // Recorded outside the condition, so a value set in a mode other than 3D counts as applied
    // too, and so does one whose mode set failed.
    state.appliedDownsize = r_downsize;
}

} // namespace

// Filtering blends neighbouring texels, and a blend of two palette indices is the index of some
// unrelated colour, so this needs r_texfilter 0. Nothing is cached: setting r_texfilter to 1 makes
// the next call return false.
bool gl_indexedColorDrawing() {
    return gl_renderMode() == 3 && r_useindexedcolortextures == 1 && r_texfilter == 0;
}

// Works in two steps: the generic handler stores the value, then the branch for the name carries
// out what the change entails. A name without a branch needs no more than the stored value. The
// handler's result is returned if it is not 0.
int prism_cvarSetter(const OsdCommandArgs* given) {
    const int32_t previousTexFilter = r_texfilter;
    // The generic handler would read a mode name as the number 0 and restart the video mode with it;
    // r_texfilter takes names as well, so a name is turned into its number before the handler runs.
    OsdCommandArgs resolved;
    // Declared at function level because args may point to it until the last branch. The longest
    // 32-bit number, -2147483648, takes 12 characters with its end mark.
    char modeNumber[16];
    const OsdCommandArgs* args = given;
    // Only a command with exactly one argument sets the mode; others pass through as given.
    if (given->argc == 1 && strcmp(given->name, "r_texfilter") == 0) {
        resolved = *given;
        // GL_LINEAR becomes 1, 9 becomes 5, and an unknown word becomes the mode already in
        // effect, so the handler is given a number in each case.
        snprintf(modeNumber, sizeof modeNumber, "%d", texFilterModeOf(given->argv[0], previousTexFilter));
        resolved.argv[0] = modeNumber;
        args = &resolved;
    }
    const int result = osd_defaultCvarHandler(args);
    const char* name = args->name;
    const bool texFilterSet = result == 0 && args->argc == 1 && strcmp(name, "r_texfilter") == 0;

    // Without a video mode the value is only stored. The branches below call the driver or remake
    // textures, which makes sense only for a mode that is set.
    if (gl_videoModeTag() == 0) {
        // The limit in effect follows at once here, without a recull, so that the first change
        // after a mode set is compared with the right number.
        if (result == 0 && strcmp(name, "r_pr_maxlightpasses") == 0)
            lusterMaxLightPasses = r_pr_maxlightpasses;
        return result;
    }
    if (result != 0) return result;

    if (strcmp(name, "r_vsync") == 0) {
        // The result replaces the requested value, so the setting shows what the call reports and
        // not merely what was asked for.
        r_vsync = sdlayer_applySwapInterval(r_vsync);
    } else if (strcmp(name, "r_downsize") == 0) {
        applyDownsize();
    } else if (strcmp(name, "r_anisotropy") == 0 || strcmp(name, "r_usesamplerobjects") == 0) {
        refreshTextureFilters();
    } else if (strcmp(name, "r_texfilter") == 0) {
        // The old mode goes back, and prism_texFilterCommand then makes the change itself, along
        // with the refresh and the log line.
        if (texFilterSet) r_texfilter = previousTexFilter;
        prism_texFilterCommand(args);
    } else if (strcmp(name, "r_usenewshading") == 0) {
        // Modes 0 and 1 use squared exponential fog, 2 to 4 linear fog. The call goes through gl,
        // so work waiting in an open hold runs first and is still drawn with the old fog mode.
        gl.fogi(GL_FOG_MODE, r_usenewshading < 2 ? GL_EXP2 : GL_LINEAR);
    } else if (strcmp(name, "r_pr_maxlightpasses") == 0) {
        // With 5 in effect, setting 8 culls the lights again and then makes 8 the limit; setting 8
        // once more finds both equal and does nothing.
        if (r_pr_maxlightpasses != lusterMaxLightPasses) {
            if (lusterCalls.recullActiveLights) lusterCalls.recullActiveLights();
            // Updated last, so the recull runs while this still holds the old limit and
            // r_pr_maxlightpasses already holds the new one.
            lusterMaxLightPasses = r_pr_maxlightpasses;
        }
    }
    return 0;
}

// One argument, a number or a name, sets the mode; any other count prints the present mode and the
// list. The result is 0 either way.
int prism_texFilterCommand(const OsdCommandArgs* args) {
    if (args->argc == 1) {
        // The present mode is the fallback, so an unknown word leaves it unchanged, though the
        // filters are still refreshed and the line is still logged.
        r_texfilter = texFilterModeOf(args->argv[0], r_texfilter);
        refreshTextureFilters();
        LOG_F(LOG_INFO, "Texture filtering mode changed to %s", glTexFilterModes[r_texfilter].name);
        return 0;
    }
    // Keeps the table lookup in bounds: a mode outside 0 to 5 is shown as mode 0, while
    // r_texfilter itself stays as it is.
    const int32_t current = r_texfilter < 0 || r_texfilter >= GL_TEXFILTER_MODE_COUNT ? 0 : r_texfilter;
    LOG_F(LOG_INFO, "Current texturing mode is %s", glTexFilterModes[current].name);
    LOG_F(LOG_INFO, "  Vaild modes are:");
    for (int mode = 0; mode < GL_TEXFILTER_MODE_COUNT; mode++)
        LOG_F(LOG_INFO, "     %d - %s", mode, glTexFilterModes[mode].name);
    return 0;
}
