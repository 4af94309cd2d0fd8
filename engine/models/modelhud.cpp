// The HUD-model path of Prism's screen tiles.
#include "engine/models/modelhud.h"

#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/spriteext.h"
#include "engine/models/model.h"
#include "engine/models/modeldraw.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Draws a screen tile as a model by placing a made-up tsprite in front of the camera and handing
// it to prism_md3draw, or to the lit renderer in render mode 4. The result 0 means that no HUD
// model takes the tile, 1 that one does, even if nothing was drawn. Prism's view and draw globals
// are saved, replaced by simple HUD values and put back after the draw, so they must be set before
// the hand-over. The tsprite's slot in tspriteDrawOrder and its extension record carry what the
// tsprite itself cannot, and the saved frame number limits the depth clear to once per frame.
struct HudState {
    int32_t depthClearedFrame = -1; // the engine frame whose HUD depth clear was done
};
HudState state;
const TestResetHook resetHook([] { state = {}; });

struct SavedGlobals {
    float cosPitch, sinPitch, cosTilt, sinTilt, rangeCorrection;
    double xyAspect;
    int32_t shade, palette, cstat, range;
    int16_t picnum;
    float rangeFloat;
};

// The values fill SavedGlobals by position, so this list and the fields must keep the same order;
// two swapped floats would still compile. A further global changed by the HUD path needs a field,
// a place here and a line in restore.
SavedGlobals save() {
    return {prismCosPitch, prismSinPitch, prismCosTilt, prismSinTilt, prismRangeCorrection, prismXyAspect,
            drawShade,     drawPal,       drawCstat,    viewRange,    drawPicnum,           viewRangeFloat};
}

void restore(const SavedGlobals& s) {
    prismCosPitch = s.cosPitch;
    prismSinPitch = s.sinPitch;
    prismCosTilt = s.cosTilt;
    prismSinTilt = s.sinTilt;
    prismRangeCorrection = s.rangeCorrection;
    prismXyAspect = s.xyAspect;
    drawShade = s.shade;
    drawPal = s.palette;
    drawCstat = s.cstat;
    viewRange = s.range;
    drawPicnum = s.picnum;
    viewRangeFloat = s.rangeFloat;
}

} // namespace

int model_drawHudModel(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                       uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t uniqid) {
    if (!r_models || !model_isInitialised()) return 0;
    // The lookup answers -1 for a number outside the tile table; a tile has its own entry or a variant.
    const int32_t entryIndex = model_lookupForTile(picnum, dapalnum);
    if (entryIndex < 0) return 0;
    const bool flipped = dastat & 0x4;
    const TileModel& own = tileModels[picnum];
    // The tile's own entry decides whether there is a HUD model at all, while the placement below
    // comes from the entry found for the palette.
    if (!(flipped ? own.flippedHud : own.hud)) return 0;

    const TileModel& entry = tileModels[entryIndex];
    const HudPlacement* hud = flipped ? entry.flippedHud : entry.hud;
    // From here on the tile counts as handled, so a hidden or incomplete placement draws nothing
    // and still answers 1. The returns all come before the globals are saved, which is why none
    // has to restore them.
    if (entry.modelId < 0 || entry.frame < 0 || !hud || (hud->flags & 1)) return 1;
    // Render mode 4 hands the tsprite to the lit renderer's sprite drawing; other modes draw nothing.
    const bool lit = currentRendmode == 4;
    if (!lit && currentRendmode != 3) return 1;
    if (lit && (!lusterCalls.renderSprite || !lusterCalls.setProjection)) return 1;
    glstate_debugMessage(3,
                         "prism_dorotatespritemodel(sx:%d, sy:%d, z:%d, a:%hd, picnum:%hd, dashade:%hhd, "
                         "dapalnum:%hhu, dastat:%d, daalpha:%hhu, dablend:%hhu, uniqid:%d)",
                         sx, sy, z, a, picnum, dashade, dapalnum, dastat, daalpha, dablend, uniqid);

    // 1. The fake tsprite and the globals it is drawn with.
    tsprite t{};
    const SavedGlobals saved = save();
    // The divisor is 65536 * 16384, for the Q16 zoom and the sine table together. At z = 32768 and
    // a = 0 the tilt cosine is 0.5: the tilt pair both rolls the model and scales it across the
    // screen.
    const float zoom = float(z) * (1.0f / 1073741824.0f);
    prismCosPitch = 1;
    prismSinPitch = 0;
    prismCosTilt = zoom * float(sineTable[(a + 512) & 2047]);
    prismSinTilt = zoom * float(sineTable[a & 2047]);
    drawShade = dashade;
    drawPal = dapalnum;
    drawPicnum = picnum;
    prismXyAspect = 1.0;
    // With this range and an aspect of 1, prism_md3draw's horizontal and vertical scales keep a
    // ratio of 16, whatever the scene's own range was.
    viewRange = 65536;
    viewRangeFloat = 65536.0f;
    prismRangeCorrection = 1.0f;

    // 2. Offsets, moved by the screen position.
    float x = r_pr_overridehud ? r_pr_hudxadd : hud->xadd;
    float y = r_pr_overridehud ? r_pr_hudyadd : hud->yadd;
    const float zadd = r_pr_overridehud ? r_pr_hudzadd : hud->zadd;
    // Bit 2 pins the model to its placement; otherwise it follows the tile's screen position.
    if (!(hud->flags & 2)) {
        float px = float(sx) / 65536.0f, py = float(sy) / 65536.0f;
        // Takes the vector to the tile's middle, zoomed and turned by a, off the position. Only
        // the horizontal part is corrected for the aspect.
        if (dastat & 0x10) {
            const float c = float(sineTable[(a + 512) & 2047]) * float(z) / 1073741824.0f;
            const float s = float(sineTable[a & 2047]) * float(z) / 1073741824.0f;
            const bool plain = (dastat & 0xA) == 8;
            const float xyAspect = float(viewAspectRecip) / 65536.0f;
            const float cp = plain ? c : c * xyAspect, sp = plain ? s : s * xyAspect;
            const float cx = float(tileSize[picnum].x / 2 + tileAnim[picnum].xOffset);
            const float cy = float(tileSize[picnum].y / 2 + tileAnim[picnum].yOffset);
            px -= cx * cp - cy * sp;
            py -= cx * s + cy * c;
        }
        // Both branches map the screen to -1 to 1 around its centre. In the 320 by 200 space, 160
        // gives 0 and 320 gives 1.
        if (dastat & 0x2) {
            x += px / 160.0f - 1.0f;
            y += py / 100.0f - 1.0f;
        } else {
            x += px / (float(xdim) / 2.0f) - 1.0f;
            y += py / (float(ydim) / 2.0f) - 1.0f;
        }
    }
    if (flipped) {
        x = -x;
        y = -y;
    }

    // 3. and 4. The tsprite in front of the camera.
    const float rc = prismCosAng, rs = prismSinAng;
    if (lit) {
        // The lit renderer reads a HUD tsprite's position back as floats (bit patterns in the fields).
        const float position[3] = {(zadd * rc - x * rs) * 2560.0f + viewPosXF,
                                   (x * rc + zadd * rs) * 2560.0f + viewPosYF,
                                   y * 2560.0f * 0.8f + viewPosZF};
        memcpy(&t.x, &position[0], 4);
        memcpy(&t.y, &position[1], 4);
        memcpy(&t.z, &position[2], 4);
        t.xrepeat = t.yrepeat = 5;
    } else {
        // zadd runs along the view heading and x across it: with heading 0, zadd = 1 and x = 0,
        // the tsprite lies 16384 units ahead of the viewer. The fields are whole numbers, hence
        // the rounding.
        t.x = int32_t(std::lround((zadd * rc - x * rs) * 16384.0f + float(viewPosX)));
        t.y = int32_t(std::lround((x * rc + zadd * rs) * 16384.0f + float(viewPosY)));
        t.z = int32_t(std::lround(y * 13107.2f + float(viewPosZ)));
        t.xrepeat = t.yrepeat = 32;
    }
    t.picnum = picnum;
    t.shade = dashade;
    t.pal = dapalnum;
    // Ids 0 to 255 reach the records 16384 to 16639; larger ones share the last record.
    t.owner = int16_t(uniqid + 16384);
    t.ang = int16_t((r_pr_overridehud ? r_pr_hudangadd : hud->angleAdd) + viewAngle);
    // Bit 4 moves to bit 8, which prism_md3draw reads as the y flip. It takes the flips from
    // drawCstat, so the value is copied there as well.
    t.cstat = uint16_t((dastat & 1) | ((dastat & 0x20) << 4) | ((dastat & 4) << 1));
    drawCstat = t.cstat;
    t.blend = dablend;

    // 5. and 6. Viewport and projection.
    const bool inView = (dastat & 0xA) == 2;
    if (inView)
        glstate_setViewport(viewWindowX1, ydim - viewWindowY2 - 1, viewWidth, viewHeight);
    else
        glstate_setViewport(0, 0, xdim, ydim);
    float projection[16] = {};
    if (inView) {
        const int32_t fov = r_pr_overridehud ? r_pr_hudfov : hud->fov;
        // A fov of 400 gives 400 * 2.56 = 1024, an angle of 45 degrees and a factor of 1, the same
        // as -1.
        const float f = fov == -1 ? 1.0f : float(1.0 / std::tan(double(fov) * 2.56 * M_PI / 4096.0));
        projection[0] = f * viewHeightFloat;
        projection[2] = 1;
        projection[5] = f * viewWidthFloat;
        projection[6] = 1;
        projection[10] = 1;
        projection[11] = viewHeightFloat;
        projection[14] = -1;
    } else {
        projection[0] = 1;
        projection[5] = xdimFloat / ydimFloat;
        projection[10] = 1.0001f;
        projection[11] = 1;
        projection[14] = 1 - 1.0001f;
    }
    if (!lit) {
        gl.matrixMode(GL_PROJECTION);
        gl.loadMatrixf(projection);
        gl.matrixMode(GL_MODELVIEW);
        gl.loadIdentity();
    }

    // 7. Depth.
    if (hud->flags & 8) {
        glstate_disable(GL_DEPTH_TEST);
    } else {
        glstate_enable(GL_DEPTH_TEST);
        // Later HUD models of the same frame keep the depth of the earlier ones and are tested
        // against it.
        if (state.depthClearedFrame != videoFrameCount) {
            state.depthClearedFrame = videoFrameCount;
            gl.clear(GL_DEPTH_BUFFER_BIT);
        }
    }

    // 8. and 9. The owner's extension record (the last one for every owner beyond it) carries the alpha.
    const int extensionIndex = std::min<int>(uint16_t(t.owner), SPRITE_SIDE_RECORDS - 1);
    spriteExtension[extensionIndex].alpha = float(daalpha) / 255.0f;
    // The fog switch reaches the Prism program only while it is current (the setter checks).
    prism_setUniformFogEnabled(0);
    const int slot = std::clamp<int32_t>(r_maxspritesonscreen, 0, MAXSPRITESONSCREEN);
    // The slot marks the tsprite as the HUD's for model_computeSpriteMatrix. It points at a local
    // variable, so it must be emptied before this function returns.
    tspriteDrawOrder[slot] = &t;
    if (lit) {
        // The roll and the scale ride in the owner's extension record for the lit renderer's matrix.
        SpriteExtension& e = spriteExtension[extensionIndex];
        glstate_enable(GL_ALPHA_TEST);
        glstate_enable(GL_BLEND);
        e.roll = a;
        e.pivotOffsetZ = z;
        const int32_t fov = r_pr_overridehud ? r_pr_hudfov : hud->fov;
        lusterCalls.setProjection(fov == -1 ? 512 : fov);
        lusterCalls.renderSprite(slot);
        lusterCalls.setProjection(512);
        // A roll left in the record would make a later prism_md3draw with the same owner turn its
        // model.
        e.roll = 0;
        e.pivotOffsetZ = 0;
        glstate_disable(GL_ALPHA_TEST);
        glstate_disable(GL_BLEND);
    } else {
        prism_md3draw(&t);
    }

    // 10. Back as it was.
    tspriteDrawOrder[slot] = nullptr;
    if (!r_nofog) prism_setUniformFogEnabled(1);
    restore(saved);
    return 1;
}
