// Shadow maps of the lit renderer.
#include "engine/luster/luster_shadows.h"

#include "engine/core/log.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster_state.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_rooms.h"
#include "engine/view3d/classic_state.h"

#include <algorithm>

namespace {
// Program bits of a shadow-map pass: model animation, diffuse map and diffuse apply only, so that
// cut-out textures and animated models cast their true shapes and nothing else is computed.
constexpr uint32_t shadowOverrideBits = 0x122;
} // namespace

int luster_drawShadowMaps(void (*traverse)(int16_t sector)) {
    if (!r_pr_shadows || lusterLightCount == 0 || r_pr_shadowcount <= 0) return 0;
    // Frame buffers 1 .. fboCount - 1 exist; the cvar may have grown since start-up.
    const int maps = std::min(r_pr_shadowcount, lusterState.fbos ? lusterState.fboCount - 1 : 0);
    if (maps <= 0) return 0;

    const int32_t savedX = viewPosX, savedY = viewPosY, savedZ = viewPosZ;
    const int32_t savedViewAngle = lusterRooms.viewAngle;
    const int32_t savedAngleQ16 = viewAngleQ16;

    int visited = 0, drawn = 0;
    for (int slot = 0; slot < LUSTER_MAX_LIGHTS && visited < lusterLightCount && drawn < maps; slot++) {
        light& l = lusterLights[slot];
        if (!(l.flags & LIGHT_ACTIVE)) continue;
        visited++;
        if (l.radius == 0 || !(l.flags & LIGHT_IN_VIEW) || !(l.publicFlags & LIGHT_PUBLIC_SHADOW)) continue;
        // A script may have broken the light since it was culled: no map, and no traversal from a
        // sector outside the map.
        if (!luster_lightUsable(l)) continue;
        l.flags &= uint8_t(~LIGHT_IN_VIEW);
        drawn++;
        l.rtindex = drawn;
        if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Drawing shadow %i", slot);

        const LusterFbo& fbo = lusterState.fbos[drawn];
        gl.bindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer);
        gl.pushAttrib(GL_VIEWPORT_BIT);
        gl.viewport(0, 0, fbo.width, fbo.height);
        gl.clear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
        gl.matrixMode(GL_PROJECTION);
        gl.pushMatrix();
        gl.loadMatrixf(l.proj);
        gl.matrixMode(GL_MODELVIEW);
        gl.pushMatrix();
        gl.loadMatrixf(l.transform);

        // The main view's face sprites keep the depth bias last set (a wall or floor sprite's): the
        // shadow map's own bias must not reach them.
        float offset[2] = {0, 0};
        gl.getFloatv(GL_POLYGON_OFFSET_FACTOR, &offset[0]);
        gl.getFloatv(GL_POLYGON_OFFSET_UNITS, &offset[1]);
        glstate_enable(GL_POLYGON_OFFSET_FILL);
        gl.polygonOffset(5.0f, 30.0f);

        viewPosX = l.x, viewPosY = l.y, viewPosZ = l.z;
        viewPosXF = float(l.x), viewPosYF = float(l.y), viewPosZF = float(l.z);
        lusterRooms.viewAngle = int32_t(l.angle) * 65536;
        luster_setViewAngle(lusterRooms.viewAngle);

        const uint32_t savedOverride = lusterState.overrideBits;
        lusterState.overrideBits = shadowOverrideBits;
        lusterMirrorStack[lusterDepth].plane = nullptr;
        lusterDepth++;
        traverse(l.sector);
        lusterDepth--;
        lusterState.overrideBits = savedOverride;

        glstate_disable(GL_POLYGON_OFFSET_FILL);
        gl.polygonOffset(offset[0], offset[1]);
        gl.matrixMode(GL_PROJECTION);
        gl.popMatrix();
        gl.matrixMode(GL_MODELVIEW);
        gl.popMatrix();
        gl.popAttrib();
        gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    viewPosX = savedX, viewPosY = savedY, viewPosZ = savedZ;
    viewPosXF = float(savedX), viewPosYF = float(savedY), viewPosZF = float(savedZ);
    lusterRooms.viewAngle = savedViewAngle;
    luster_setViewAngle(savedAngleQ16);
    return drawn;
}
