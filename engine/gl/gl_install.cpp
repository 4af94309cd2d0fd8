#include "engine/gl/gl_install.h"

#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glframe.h"
#include "engine/gl/glreadback.h"
#include "engine/gl/glstate.h"

void gl_install() {
    glCalls.cvarTable = glCvarTable;
    glCalls.cvarCount = GL_CVAR_COUNT;
    glCalls.cvarSetter = prism_cvarSetter;
    glCalls.newShading = [] { return r_usenewshading; };
    glSurfaceCalls.resolve = glapi_resolve;
    glSurfaceCalls.destroy = glframe_destroy;
    glSurfaceCalls.buffer = glframe_getBuffer;
    glSurfaceCalls.setPalette = glframe_setPalette;
    glSurfaceCalls.blit = glframe_blit;
    glSurfaceCalls.rebindTexture = glframe_rebindTexture;
    glSurfaceCalls.create = glframe_create;
    glCalls.resetStateCache = glstate_resetCache;
    glCalls.disableCapability = glstate_disable;
    glCalls.enableCapability = glstate_enable;
    glCalls.setViewport = glstate_setViewport;
    glSurfaceCalls.readPixelsRgb = glreadback_rgb;
}
