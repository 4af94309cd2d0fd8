// The lit renderer's scene drawing.
#include "engine/luster/luster_scene.h"

#include "engine/core/log.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster_state.h"
#include "engine/luster/luster_geometry.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_shadows.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_inputs.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_texcache.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"

#include <cmath>
#include <cstring>

namespace {

void loadViewMatrix(float tilt, float pitch, float yaw, const float pos[3], float out[16]) {
    gl.matrixMode(GL_MODELVIEW);
    gl.loadIdentity();
    gl.rotatef(tilt, 0, 0, -1);
    gl.rotatef(pitch, 1, 0, 0);
    gl.rotatef(yaw, 0, 1, 0);
    gl.scalef(1.0f / 1000, 1.0f / 1000, 1.0f / 1000);
    gl.translatef(-pos[0], -pos[1], -pos[2]);
    gl.getFloatv(GL_MODELVIEW_MATRIX, out);
}

// The external view: every sector and wall from the last to the first, with every sector's sprites.
void drawEverything() {
    lusterCanBucket = 1;
    memcpy(lusterCurModelview, lusterScene.rootModelview, sizeof lusterScene.rootModelview);
    tspriteCount = 0;
    for (int s = numsectors - 1; s >= 0; s--) {
        luster_refreshSector(int16_t(s));
        luster_drawSectorPlanes(int16_t(s), 0);
        for (int i = headspritesect[s]; i >= 0 && i < MAXSPRITES; i = nextspritesect[i]) {
            const sprite& spr = sprites[i];
            if ((spr.cstat & 0x8000) || spr.xrepeat == 0 || spr.yrepeat == 0) continue;
            if (tspriteAppend(i) < 0) break; // the frame's list is full
        }
    }
    for (int w = numwalls - 1; w >= 0; w--) {
        luster_refreshWall(int16_t(w));
        const int s = sectorofwall(w);
        if (s >= 0) luster_drawWallPlanes(int16_t(s), int16_t(w));
    }
    luster_flushBuckets();
}

} // namespace

float luster_horizonAngle(int32_t horizonQ16) {
    return float(-std::atan2(double(horizonQ16) / 65536.0 - 100.0, 128.0) * (1.0 / M_PI) * 180.0);
}

void luster_drawScene(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector) {
    if (currentRendmode == 0) return;
    sdlayer_lockFrame();
    lusterRooms.frame++;
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Drawing rooms...");
    // The view's visibility as the engine scaled it for this render mode, which the fog, the materials'
    // shading and the screen drawing read (Prism's scene driver sets it the same way in its mode).
    viewVisibilityFactor = viewGlobalVisibility;
    prismVisibility = float(viewVisibilityFactor) * 0.0000768f;

    const float yaw = float(angleQ16) / 65536.0f * 0.17578125f;
    const float horizon = luster_horizonAngle(horizonQ16);
    lusterRooms.viewHorizonAngle = horizon;
    const float tilt = prismTilt * 90.0f;

    luster_updateLights();
    lusterDepth = 0;
    luster_drawShadowMaps(luster_traverseRooms);

    // Sky pitch: an ART sky turns less than the view (or not at all); a skybox turns with it.
    float skyPitch = horizon;
    drawingSkybox = 1;
    const CachedTexture* skyTexture = texcache_getTexture(lusterRooms.skyTile, 0, 0, 0);
    drawingSkybox = 0;
    if (!skyTexture || !(skyTexture->flags & TEXFLAG_SKYBOX)) skyPitch *= lusterRooms.artSkyAngleFactor;

    const float pos[3] = {float(y), -float(z) * 0.0625f, -float(x)};
    loadViewMatrix(tilt, skyPitch, yaw, pos, lusterScene.rootSkyModelview);
    memcpy(lusterRooms.curSkyModelview, lusterScene.rootSkyModelview, sizeof lusterScene.rootSkyModelview);
    loadViewMatrix(tilt, horizon, yaw, pos, lusterScene.rootModelview);

    // Each search answers a sector of the map or -1.
    int16_t camera = sector;
    if (updatesectorneighbor(x, y, &camera, 256, 1536) < 0) {
        camera = sector;
        sectorFindOutward(x, y, &camera);
    }
    if (camera < 0) {
        if (r_pr_verbosity >= 2) LOG_F(LOG_PR, "got sector %d after update!", camera);
        camera = sector;
    }

    // Records exist only for the map's own sectors and walls: every one is looked at again this frame.
    for (LusterSector* record : lusterState.sectors)
        if (record) record->flags &= uint8_t(~LUSTER_UP_TO_DATE);
    for (LusterWall* record : lusterState.walls)
        if (record) record->flags &= uint8_t(~LUSTER_UP_TO_DATE);

    if (!lusterState.picking && aimRequest == 2) {
        lusterScene.savedOverrideBits = lusterState.overrideBits;
        lusterState.picking = true;
        lusterState.overrideBits = 0x180;
    } else if (aimRequest == 0 && lusterState.picking) {
        lusterState.overrideBits = lusterScene.savedOverrideBits;
        lusterState.picking = false;
    }

    const bool valid = sectorInMap(camera); // the sector passed may be none or past the map
    int32_t cz = 0, fz = 0;
    if (valid) sectorGetCeilFlorZ(camera, x, y, &cz, &fz);

    lusterScene.externalView = !valid || z > fz || z < cz;
    if (lusterScene.externalView) {
        drawEverything();
        lusterRooms.viewAngle = angleQ16;
        sdlayer_unlockFrame();
        return;
    }

    luster_traverseRooms(camera);
    memcpy(lusterCurModelview, lusterScene.rootModelview, sizeof lusterScene.rootModelview);
    lusterRooms.viewAngle = angleQ16;
    luster_setViewAngle(angleQ16);
    prismCosAng = viewCosF / 262144.0f;
    prismSinAng = viewSinF / 262144.0f;
    prismCosAngRange = prismCosAng * viewRangeFloat / 65536.0f;
    prismSinAngRange = prismSinAng * viewRangeFloat / 65536.0f;
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Rooms drawn.");
    sdlayer_unlockFrame();
}
