// The OpenGL capability record: detection after a mode set, and the "glinfo" report.

#include "engine/platform/baselayer_glinfo.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>

namespace {
// Start values, for the definitions below and the reset: what "glinfo" shows before detection.
constexpr const char* unknownText = "Unknown";
// Shown as the driver version by "glinfo" before detection, and also kept by
// baselayer_setGlStrings when the driver returns null for its version.
constexpr const char* noVersion = "0.0.0";
// Has to be a non-null pointer, because has() hands glInfoExtensions straight to strstr.
constexpr const char* noExtensions = "";
} // namespace

// Zeroed at start, so `filled` is 0 and the feature bits are clear until baselayer_setGlStrings
// and baselayer_detectGlInfo write them.
GLInfo glInfo;
// This pointer and the three after it are borrowed: they point at literals or at the caller's
// strings, and nothing here copies or frees them.
const char* glInfoVendor = unknownText;
const char* glInfoRenderer = unknownText;
const char* glInfoVersion = noVersion;
const char* glInfoExtensions = noExtensions;
int glAtiFboWorkaround;
int glAtiR520Workaround;

namespace {

// The version of the context last detected (0.0 when it does not say).
struct GlInfoState {
    // 0 means unknown and makes baselayer_glinfo leave out the context line.
    int contextMajor = 0;
    int contextMinor = 0;
};
GlInfoState state;

// Searches whatever glInfoExtensions points to at that moment, so baselayer_setGlStrings has to
// store the new text before its first feature test.
bool has(const char* text) {
    return strstr(glInfoExtensions, text) != nullptr;
}

// Clears as well as sets, so a bit from an earlier context goes away when the new one lacks the
// feature. With features 0x21, an absent 0x20 leaves 0x01.
void setFeature(uint32_t bit, bool present) {
    if (present)
        glInfo.features |= bit;
    else
        glInfo.features &= ~bit;
}

const char* supported(uint32_t bit) {
    return (glInfo.features & bit) ? "supported" : "not supported";
}

// Gives SDL's lookup the GlProcResolver signature; baselayer_setGlStrings takes the resolver as a
// parameter, so it can also run without SDL.
void* sdlResolve(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

// Points the four texts back at the start literals, so no pointer into a former context's strings
// remains, and clears `filled`, so the next detection logs its report again.
void baselayer_glinfo_reset() {
    glInfo = GLInfo{};
    glInfoVendor = glInfoRenderer = unknownText;
    glInfoVersion = noVersion;
    glInfoExtensions = noExtensions;
    glAtiFboWorkaround = glAtiR520Workaround = 0;
    state = {};
}
const TestResetHook resetHook(baselayer_glinfo_reset);

} // namespace

// Stores the texts first, since the workaround and feature tests below read the globals and not
// the parameters. Null texts are replaced, which keeps strcmp, strstr and the "%s" log lines
// valid.
void baselayer_setGlStrings(const char* vendor, const char* renderer, const char* version,
                            const char* extensions, GlProcResolver resolve) {
    glInfoVendor = vendor ? vendor : unknownText;
    glInfoRenderer = renderer ? renderer : unknownText;
    glInfoVersion = version ? version : noVersion;
    glInfoExtensions = extensions ? extensions : "";
    if (!strcmp(glInfoVendor, "ATI Technologies Inc.")) {
        glAtiFboWorkaround = 1;
        LOG_F(LOG_GFX, "Enabling ATI FBO color attachment workaround.");
        // Tested inside the vendor branch, so a matching renderer text alone does not turn this
        // workaround on.
        if (strstr(glInfoRenderer, "Radeon X1")) {
            glAtiR520Workaround = 1;
            LOG_F(LOG_GFX, "Enabling ATI R520 polygon offset workaround.");
        }
    }
    // A null resolver counts as every entry point missing.
    auto resolved = [resolve](const char* name) { return resolve && resolve(name) != nullptr; };
    setFeature(GLFEATURE_DEPTH_TEXTURES, has("GL_ARB_depth_texture"));
    setFeature(GLFEATURE_FBO, has("GL_EXT_framebuffer_object") || has("GL_OES_framebuffer_object"));
    setFeature(GLFEATURE_SHADOW_TEXTURES, has("GL_ARB_shadow"));
    setFeature(GLFEATURE_NPOT, has("GL_ARB_texture_non_power_of_two") || has("GL_OES_texture_npot"));
    setFeature(GLFEATURE_BGRA, has("GL_EXT_bgra"));
    setFeature(GLFEATURE_BUFFER_STORAGE, has("GL_ARB_buffer_storage"));
    setFeature(GLFEATURE_DEBUG_OUTPUT, has("GL_ARB_debug_output"));
    setFeature(GLFEATURE_DEPTH_CLAMP, has("GL_ARB_depth_clamp"));
    setFeature(GLFEATURE_GLSL, has("GL_ARB_shader_objects"));
    setFeature(GLFEATURE_MULTITEXTURE, has("GL_ARB_multitexture"));
    setFeature(GLFEATURE_OCCLUSION_QUERIES, has("GL_ARB_occlusion_query"));
    setFeature(GLFEATURE_RECT_TEXTURES, has("GL_NV_texture_rectangle") || has("GL_EXT_texture_rectangle"));
    // The ARB extension counts when its entry point resolves too; for KHR either the extension
    // name or the entry point is enough.
    setFeature(GLFEATURE_RESET_NOTIFICATION,
               (has("GL_ARB_robustness") && resolved("glGetGraphicsResetStatus")) ||
                   has("GL_KHR_robustness") || resolved("glGetGraphicsResetStatusKHR"));
    setFeature(GLFEATURE_SAMPLER_OBJECTS, has("GL_ARB_sampler_objects"));
    setFeature(GLFEATURE_SYNC, has("GL_ARB_sync"));
    setFeature(GLFEATURE_TEXTURE_COMPRESSION,
               has("GL_ARB_texture_compression") && strcmp(glInfoVendor, "ATI Technologies Inc") != 0);
    setFeature(GLFEATURE_SWAP_CONTROL, has("WGL_EXT_swap_control") || has("GLX_EXT_swap_control"));
    // A second check on the bit just set: the extension name is not enough, both the upload and
    // the read-back function must resolve. It has to follow the setFeature call for this bit,
    // which would otherwise set it again.
    if ((glInfo.features & GLFEATURE_TEXTURE_COMPRESSION) &&
        (!resolved("glCompressedTexImage2D") || !resolved("glGetCompressedTexImage"))) {
        LOG_F(LOG_WARNING, "OpenGL driver lacks the necessary functions to use caching.");
        glInfo.features &= ~GLFEATURE_TEXTURE_COMPRESSION;
    }
}

// Needs a current OpenGL context, because glGetString and the queries below ask that context.
void baselayer_detectGlInfo() {
    baselayer_setGlStrings(reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
                           reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                           reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                           reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), sdlResolve);
    // A failing glGet leaves its target unchanged, so the zero stays when the driver does not know
    // the query, and the report then says there is no anisotropic filtering.
    GLfloat anisotropy = 0;
    glGetFloatv(0x84FF /* GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT */, &anisotropy);
    glInfo.maxAnisotropy = anisotropy;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glInfo.maxTextureSize = maxSize;
    // Cleared first for the same reason: a context that rejects the two version queries must not
    // keep the numbers of the one before it.
    state = {};
    glGetIntegerv(0x821B /* GL_MAJOR_VERSION */, &state.contextMajor);
    glGetIntegerv(0x821C /* GL_MINOR_VERSION */, &state.contextMinor);
    // `filled` is set after the call, so this automatic report stops after the driver and context
    // lines. Later calls print the whole feature list.
    if (!glInfo.filled) {
        baselayer_glinfo(nullptr);
        glInfo.filled = 1;
    }
}

// The argument is ignored, which is why baselayer_detectGlInfo can pass null.
int baselayer_glinfo(const OsdCommandArgs*) {
    LOG_F(LOG_GFX, "OpenGL driver: %s %s", glInfoRenderer, glInfoVersion);
    if (state.contextMajor != 0)
        LOG_F(LOG_GFX, "OpenGL context: version %d.%d", state.contextMajor, state.contextMinor);
    if (!glInfo.filled) return 0;
    LOG_F(LOG_INFO, " BGRA textures:           %s", supported(GLFEATURE_BGRA));
    LOG_F(LOG_INFO, " Buffer storage:          %s", supported(GLFEATURE_BUFFER_STORAGE));
    LOG_F(LOG_INFO, " Debug output:            %s", supported(GLFEATURE_DEBUG_OUTPUT));
    LOG_F(LOG_INFO, " Depth textures:          %s", supported(GLFEATURE_DEPTH_TEXTURES));
    LOG_F(LOG_INFO, " Frame buffer objects:    %s", supported(GLFEATURE_FBO));
    LOG_F(LOG_INFO, " GLSL:                    %s", supported(GLFEATURE_GLSL));
    LOG_F(LOG_INFO, " Maximum anisotropy:      %.1f%s", static_cast<double>(glInfo.maxAnisotropy),
          glInfo.maxAnisotropy > 1.0f ? "" : " (no anisotropic filtering)");
    LOG_F(LOG_INFO, " Maximum texture size:    %dpx", glInfo.maxTextureSize);
    LOG_F(LOG_INFO, " Multi-texturing:         %s", supported(GLFEATURE_MULTITEXTURE));
    LOG_F(LOG_INFO, " Non-power-of-2 textures: %s", supported(GLFEATURE_NPOT));
    LOG_F(LOG_INFO, " Occlusion queries:       %s", supported(GLFEATURE_OCCLUSION_QUERIES));
    LOG_F(LOG_INFO, " Rectangle textures:      %s", supported(GLFEATURE_RECT_TEXTURES));
    LOG_F(LOG_INFO, " Reset notifications:     %s", supported(GLFEATURE_RESET_NOTIFICATION));
    LOG_F(LOG_INFO, " Sampler objects:         %s", supported(GLFEATURE_SAMPLER_OBJECTS));
    LOG_F(LOG_INFO, " Shadow textures:         %s", supported(GLFEATURE_SHADOW_TEXTURES));
    LOG_F(LOG_INFO, " Sync:                    %s", supported(GLFEATURE_SYNC));
    LOG_F(LOG_INFO, " Texture compression:     %s", supported(GLFEATURE_TEXTURE_COMPRESSION));
    LOG_F(LOG_INFO, " Extensions:\n%s", glInfoExtensions);
    return 0;
}
