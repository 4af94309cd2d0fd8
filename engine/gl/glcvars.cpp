#include "engine/gl/glcvars.h"

#include "engine/base/testreset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
int32_t r_finishbeforeswap = 0;
int32_t r_fullbrights = 1;
int32_t r_glfinish = 0;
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
int32_t r_useindexedcolortextures = 1;
int32_t r_usenewshading = 4;
int32_t r_usesamplerobjects = 1;
int32_t r_usetileshades = 1;
int32_t r_vsync = 0;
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
double r_pr_customaspect = 0.0;
int32_t r_pr_gpusmoothing = 1;
int32_t r_pr_highpalookups = 1;
int32_t r_pr_hudangadd = 0;
int32_t r_pr_hudfov = 512;
float r_pr_hudxadd = 0.0f;
float r_pr_hudyadd = 0.0f;
float r_pr_hudzadd = 0.0f;
int32_t r_pr_lighting = 1;
int32_t r_pr_maxlightpasses = 5;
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

namespace {
// Every variable with its start value, for the test reset.
struct StartValue {
    void* value;
    size_t size;
    unsigned char bytes[8];
};
StartValue startValues[GL_CVAR_COUNT] = {
    {&r_texfilter, sizeof r_texfilter, {}},
    {&r_prismDebug, sizeof r_prismDebug, {}},
    {&r_detailmapping, sizeof r_detailmapping, {}},
    {&r_glowmapping, sizeof r_glowmapping, {}},
    {&r_memcache, sizeof r_memcache, {}},
    {&r_polygonmode, sizeof r_polygonmode, {}},
    {&r_texcache, sizeof r_texcache, {}},
    {&r_animsmoothing, sizeof r_animsmoothing, {}},
    {&r_anisotropy, sizeof r_anisotropy, {}},
    {&r_downsize, sizeof r_downsize, {}},
    {&r_finishbeforeswap, sizeof r_finishbeforeswap, {}},
    {&r_fullbrights, sizeof r_fullbrights, {}},
    {&r_glfinish, sizeof r_glfinish, {}},
    {&r_models, sizeof r_models, {}},
    {&r_nofog, sizeof r_nofog, {}},
    {&r_npotwallmode, sizeof r_npotwallmode, {}},
    {&r_parallaxskyclamping, sizeof r_parallaxskyclamping, {}},
    {&r_parallaxskypanning, sizeof r_parallaxskypanning, {}},
    {&r_projectionhack, sizeof r_projectionhack, {}},
    {&r_shadeinterpolate, sizeof r_shadeinterpolate, {}},
    {&r_shadescale, sizeof r_shadescale, {}},
    {&r_shadescale_unbounded, sizeof r_shadescale_unbounded, {}},
    {&r_spritedepth, sizeof r_spritedepth, {}},
    {&r_spritedepthmul, sizeof r_spritedepthmul, {}},
    {&r_texcompr, sizeof r_texcompr, {}},
    {&r_texturemaxsize, sizeof r_texturemaxsize, {}},
    {&r_texturemiplevel, sizeof r_texturemiplevel, {}},
    {&r_useindexedcolortextures, sizeof r_useindexedcolortextures, {}},
    {&r_usenewshading, sizeof r_usenewshading, {}},
    {&r_usesamplerobjects, sizeof r_usesamplerobjects, {}},
    {&r_usetileshades, sizeof r_usetileshades, {}},
    {&r_vsync, sizeof r_vsync, {}},
    {&r_vertexarrays, sizeof r_vertexarrays, {}},
    {&r_yshearing, sizeof r_yshearing, {}},
    {&r_flatsky, sizeof r_flatsky, {}},
    {&r_skyzbufferhack, sizeof r_skyzbufferhack, {}},
    {&r_vbocount, sizeof r_vbocount, {}},
    {&r_persistentStreamBuffer, sizeof r_persistentStreamBuffer, {}},
    {&r_drawpolyVertsBufferLength, sizeof r_drawpolyVertsBufferLength, {}},
    {&r_pr_artmapping, sizeof r_pr_artmapping, {}},
    {&r_pr_ati_fboworkaround, sizeof r_pr_ati_fboworkaround, {}},
    {&r_pr_ati_nodepthoffset, sizeof r_pr_ati_nodepthoffset, {}},
    {&r_pr_billboardingmode, sizeof r_pr_billboardingmode, {}},
    {&r_pr_buckets, sizeof r_pr_buckets, {}},
    {&r_pr_constrained, sizeof r_pr_constrained, {}},
    {&r_pr_customaspect, sizeof r_pr_customaspect, {}},
    {&r_pr_gpusmoothing, sizeof r_pr_gpusmoothing, {}},
    {&r_pr_highpalookups, sizeof r_pr_highpalookups, {}},
    {&r_pr_hudangadd, sizeof r_pr_hudangadd, {}},
    {&r_pr_hudfov, sizeof r_pr_hudfov, {}},
    {&r_pr_hudxadd, sizeof r_pr_hudxadd, {}},
    {&r_pr_hudyadd, sizeof r_pr_hudyadd, {}},
    {&r_pr_hudzadd, sizeof r_pr_hudzadd, {}},
    {&r_pr_lighting, sizeof r_pr_lighting, {}},
    {&r_pr_maxlightpasses, sizeof r_pr_maxlightpasses, {}},
    {&r_pr_maxlightpriority, sizeof r_pr_maxlightpriority, {}},
    {&r_pr_normalmapping, sizeof r_pr_normalmapping, {}},
    {&r_pr_nullrender, sizeof r_pr_nullrender, {}},
    {&r_pr_overridehud, sizeof r_pr_overridehud, {}},
    {&r_pr_overridemodelscale, sizeof r_pr_overridemodelscale, {}},
    {&r_pr_overrideparallax, sizeof r_pr_overrideparallax, {}},
    {&r_pr_overridespecular, sizeof r_pr_overridespecular, {}},
    {&r_pr_parallaxbias, sizeof r_pr_parallaxbias, {}},
    {&r_pr_parallaxscale, sizeof r_pr_parallaxscale, {}},
    {&r_pr_shadowcount, sizeof r_pr_shadowcount, {}},
    {&r_pr_shadowdetail, sizeof r_pr_shadowdetail, {}},
    {&r_pr_shadowfiltering, sizeof r_pr_shadowfiltering, {}},
    {&r_pr_shadows, sizeof r_pr_shadows, {}},
    {&r_pr_specularfactor, sizeof r_pr_specularfactor, {}},
    {&r_pr_specularmapping, sizeof r_pr_specularmapping, {}},
    {&r_pr_specularpower, sizeof r_pr_specularpower, {}},
    {&r_pr_verbosity, sizeof r_pr_verbosity, {}},
    {&r_pr_wireframe, sizeof r_pr_wireframe, {}},
};
const bool startValuesTaken = [] {
    for (StartValue& start : startValues)
        memcpy(start.bytes, start.value, start.size);
    return true;
}();

void glcvars_reset() {
    for (const StartValue& start : startValues)
        memcpy(start.value, start.bytes, start.size);
}
const TestResetHook resetHook(glcvars_reset);
} // namespace
