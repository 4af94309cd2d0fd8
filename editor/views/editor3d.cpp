// The 3D view, the crosshair and the 3D input.
#include "editor/views/editor3d.h"
#include "editor/views/editor3d_local.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "engine/draw2d/draw2d.h"
#include "engine/video/engine.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/maphack.h"
#include "engine/map/clip.h"
#include "engine/map/hitscan.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spriteext.h"
#include "engine/map/zrange.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/timer.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

// Draws the 3D view with its crosshair and notes, and moves the camera from the held keys. Control
// is split in time: the tick handler only changes velocities, and a later call turns them into a
// turn and a clipped move scaled by the ticks of the frame. Each drawn view leaves the aimed
// sprite for the next one, and each drawn crosshair leaves its place so that the next pass can
// erase it. All of this lives in the globals below, which a reset puts back together.
int32_t frameTicks3D;
int32_t lastFrameClock3D;
int32_t editorHorizon;
int32_t editorTurnVel, editorForwardVel, editorStrafeVel;
int32_t cameraZVel;
int16_t mouseButtonsNow, mouseButtonsPrev;
int32_t mouseStepX, mouseStepY, mouseStepRemX, mouseStepRemY;
int32_t aimPointPrevX, aimPointPrevY;
int32_t mouseLockedToWindow;
int32_t consoleShown;
int32_t lastAimedSprite;
char overlayLines[EDITOR_OVERLAY_LINES][EDITOR_OVERLAY_BYTES];
int32_t overlayLineCount;

using namespace editor3d_local;

namespace {

// Where the crosshair was last drawn, on a screen of which size; drawn false once cleared.
struct DrawnCrosshair {
    bool drawn = false;
    int32_t x = 0, y = 0, tip = 0;
    int32_t width = 0, height = 0;
};
DrawnCrosshair drawnCrosshair;

void editor3d_reset() {
    frameTicks3D = 0;
    lastFrameClock3D = 0;
    editorHorizon = 100;
    editorTurnVel = editorForwardVel = editorStrafeVel = 0;
    cameraZVel = 0;
    mouseButtonsNow = mouseButtonsPrev = 0;
    mouseStepX = mouseStepY = mouseStepRemX = mouseStepRemY = 0;
    aimPointPrevX = aimPointPrevY = 0;
    mouseLockedToWindow = 0;
    consoleShown = 0;
    // Zero is a valid sprite number, so "none" has to be -1.
    lastAimedSprite = -1;
    memset(overlayLines, 0, sizeof overlayLines);
    overlayLineCount = 0;
    drawnCrosshair = {};
}
const TestResetHook resetHook(editor3d_reset);
// Runs the reset once during static initialisation, so that the values that do not start at zero,
// such as the level horizon of 100, hold without a reset hook having been called.
const bool startState = (editor3d_reset(), true);

} // namespace

// The new-aspect set-up the 3D view is drawn with, and its undoing.
AspectSave editor3d_local::beginViewAspect() {
    AspectSave saved{viewRange, viewAspect};
    if (r_usenewaspect) {
        videoNewAspectActive = 1;
        videoComputeAspect();
    }
    return saved;
}
// The counterpart of beginViewAspect, to be called with what that returned. With r_usenewaspect
// off nothing was changed, so nothing is put back.
void editor3d_local::endViewAspect(const AspectSave& saved) {
    if (!r_usenewaspect) return;
    videoNewAspectActive = 0;
    setaspect(saved.range, saved.aspect);
}

void editor3d_local::moveCamera(int32_t dx, int32_t dy) {
    clipmove(&editorPos, &editorSector, dx, dy, 128, 1024, 1024, 0x10001);
}

int32_t editor_rayZ(int32_t horizon, int32_t aimX, int32_t aimY, int32_t width, int32_t height, int32_t range,
                    int32_t aspect) {
    // Both terms are scaled by 2^27, and a zero divisor makes its term 0. At 640 x 480 with range
    // and aspect 65536, `across` is 131072: an aim point 100 rows below the centre adds 102400,
    // and a horizon of 200 adds -204800.
    const int64_t scale = int64_t(1) << 27;
    const int64_t across = (int64_t(aspect) * width) / 320;
    const int64_t first = range != 0 ? ((100 - horizon) * scale) / range : 0;
    const int64_t second = across != 0 ? ((aimY - height / 2) * scale) / across : 0;
    return int32_t(first + second);
}

void editor_snapToGrid(int32_t* x, int32_t* y, int32_t* z, int kind) {
    if (!gridLock || grid <= 0) return;
    // Only z is snapped here: moving x or y to the grid could take the sprite off the wall that
    // was hit.
    if (kind == 0 || kind == 4) {
        *z &= ~1023;
        return;
    }
    // Adding half a step before masking rounds to the nearest point, for negative values too. With
    // grid 3 the step is 256 and the half 128: 300 becomes 256, 384 becomes 512 and -300 becomes
    // -256.
    const int32_t mask = -(1 << (11 - grid)); // the low 11 - grid bits clear
    *x = (*x + (1024 >> grid)) & mask;
    *y = (*y + (1024 >> grid)) & mask;
}

void editor_drawOverlayNotes() {
    if (overlayLineCount <= 0) return;
    sdlayer_lockFrame();
    if (ydim >= 17) {
        for (int k = 0; k < overlayLineCount; k++) {
            const int y = 8 * (k + 1);
            // The first note is exempt, so a low view still shows one. At 200 rows the last note
            // drawn is at y 184, the 23rd.
            if (k > 0 && y >= ydim - 8) break;
            printext256(4, y, whiteColorIndex, 0, overlayLines[k], xdim <= 640 ? 1 : 0);
        }
    }
    sdlayer_unlockFrame();
}

void editor_addOverlayNote(const char* text) {
    if (overlayLineCount >= EDITOR_OVERLAY_LINES) return;
    // The text goes through "%s", so a percent sign in a note is printed as it is, and a long note
    // is cut to 127 characters.
    snprintf(overlayLines[overlayLineCount++], EDITOR_OVERLAY_BYTES, "%s", text);
}

int editor_moveTimer() {
    if (slotDown(SLOT_STRAFE)) {
        // Limiting before adding keeps the result at 255 or less. The decay below also applies
        // while a key is held, so a tick gains 16 - 6 = 10, and a key held long settles at 249
        // after each tick.
        if (slotDown(SLOT_LEFT)) editorStrafeVel = std::min(editorStrafeVel, 239) + 16;
        if (slotDown(SLOT_RIGHT)) editorStrafeVel = std::max(editorStrafeVel, -239) - 16;
    } else {
        if (slotDown(SLOT_LEFT)) editorTurnVel = std::max(editorTurnVel - turnaccel, -127);
        if (slotDown(SLOT_RIGHT)) editorTurnVel = std::min(editorTurnVel + turnaccel, 127);
    }
    if (slotDown(SLOT_FORWARD)) editorForwardVel = std::min(editorForwardVel, 239) + 16;
    if (slotDown(SLOT_BACKWARD)) editorForwardVel = std::max(editorForwardVel, -239) - 16;
    // Stops at zero instead of passing it: 4 lowered by 6 gives 0, so a released key cannot leave
    // the camera drifting backward.
    auto decay = [](int32_t& v, int32_t amount) {
        if (v > 0)
            v = std::max(v - amount, 0);
        else if (v < 0)
            v = std::min(v + amount, 0);
    };
    decay(editorTurnVel, turndecel);
    decay(editorStrafeVel, 6);
    decay(editorForwardVel, 6);
    return 0;
}

void editor_applyKeyMovement() {
    const bool ctrl = keyDown(0x1D) || keyDown(0x9D);
    if (videoModeTag != VIDEO_MODE_TAG_3D && hybrid2d3dMode && ctrl) return;
    const int64_t t = frameTicks3D; // the products below are formed in 64 bits
    const int32_t r = slotDown(SLOT_RUN) ? 1 : 0;
    if (editorTurnVel != 0) {
        // Running turns one and a half times as fast: 4 ticks count as 6. A negative turn wraps in
        // 16 bits and still comes out right, because 65536 >> 4 is a multiple of 2048: velocity
        // -16 over 4 ticks gives 65472, then 4092, which takes angle 0 to 2044.
        const uint16_t turn = uint16_t((t + (t >> 1) * r) * editorTurnVel);
        editorAngle = int16_t((editorAngle + (turn >> 4)) & 2047);
    }
    if (editorForwardVel != 0 || editorStrafeVel != 0) {
        // Running doubles the distance. A forward velocity of 240 over 4 ticks gives f = 120, or
        // 240 when running.
        const int64_t m = (r + 1) * t;
        const int64_t f = (editorForwardVel * m) >> 3;
        const int64_t s = (editorStrafeVel * m) >> 3;
        const int64_t c = cosine(editorAngle), n = sine(editorAngle);
        // Uses the angle already turned above. Forward runs along (c, n) and positive strafe, the
        // left key, along (n, -c), so at angle 0 it lowers y.
        moveCamera(int32_t(c * f + n * s), int32_t(n * f - c * s));
    }
}

void editor_updateMouseCapture(int32_t buttons) {
    const bool capture = (mouseLockedToWindow || (buttons & ~0x30) != 0) && !consoleShown;
    sdlayer_setMouseCapture(capture ? 1 : 0);
}

void editor_viewSpritesCallback(int32_t, int32_t, int32_t, int, int) {
    if (gameHooks.prepareViewSprites) gameHooks.prepareViewSprites();
    raise(SCRIPT_EVENT_VIEW_SPRITES);
}

namespace {
void drawRoomsFromCamera() {
    // The angle and horizon are passed with 16 fraction bits: a level horizon of 100 becomes
    // 6553600.
    drawrooms(editorPos.x, editorPos.y, editorPos.z, int32_t(editorAngle) << 16, editorHorizon << 16,
              editorSector);
}
void viewSpritesPass() {
    if (gameHooks.prepareViewSprites) gameHooks.prepareViewSprites();
    raise(SCRIPT_EVENT_VIEW_SPRITES);
}
} // namespace

void editor_draw3DView() {
    const AspectSave saved = beginViewAspect();
    raise(SCRIPT_EVENT_BEFORE_DRAW_3D);
    yaxPrepareDraw();
    drawRoomsFromCamera();
    yaxDrawRooms(editor_viewSpritesCallback, editorSector, 0, 0);
    // The game's sprite pass sees the sprite aimed at in the previous frame as the aim.
    const int32_t savedKind = aimKind;
    // The aim is swapped only around the sprite pass. It must be restored before drawmasked, or
    // the old sprite would pass for the current aim.
    const int16_t savedIndex = aimIndex;
    if (lastAimedSprite >= 0) {
        aimKind = 3;
        aimIndex = int16_t(lastAimedSprite);
    }
    viewSpritesPass();
    aimKind = savedKind;
    aimIndex = savedIndex;
    drawmasked();
    lastAimedSprite = aimKind == 3 ? aimIndex : -1;
    // Render mode 4 answers a pick from a frame of flat code colours: decode it, then draw the rooms,
    // the sprite pass and the masked pass again for the frame that is shown. The room-over-room
    // preparation of this frame still holds, and the pick's answer is the aim the sprite pass sees.
    if (currentRendmode == 4 && aimRequest == 2 && lusterCalls.pickObject) {
        lusterCalls.pickObject();
        drawRoomsFromCamera();
        viewSpritesPass();
        drawmasked();
    }
    raise(SCRIPT_EVENT_AFTER_DRAW_3D);
    endViewAspect(saved);
}

void editor_crosshairColours(int32_t tick, uint8_t background, uint8_t white, uint8_t* arms, uint8_t* tips) {
    // 128 ticks go once round the sine table, and the absolute value makes two pulses of that,
    // strongest at ticks 32 and 96.
    const int i = (tick & 127) * 16;
    const int s = std::abs(sineTable[i & 2047] >> 10);
    // The closer the two colours, the weaker the pulse, so that arms and tips stay distinct. With
    // background 0 and white 31, d is -31 and the shift 0; for s = 5 the arms become 31 - 6 = 25
    // and the tips 0 + 4 = 4. From a difference of 32 on, the masked shift is so large that the
    // pulse is 0 and the colours stay steady.
    const int d = int8_t(uint8_t(background - white));
    const int shift = (3 - (std::abs(d) >> 3)) & 31;
    const int pulse = s >> shift;
    const int sign = (d > 0) - (d < 0);
    *arms = uint8_t(white + (sign ^ pulse));
    *tips = uint8_t(background + ((-sign) ^ pulse));
}

void editor_drawCrosshair3D() {
    // In the GL modes the plus is plain colour, never fogged, whatever the view left set.
    const bool gl = currentRendmode >= 3;
    if (gl && prismCalls.setUniformFogEnabled) prismCalls.setUniformFogEnabled(0);
    if (gl && prismCalls.setUniformColorOnly) prismCalls.setUniformColorOnly(1);
    uint8_t arms, tips;
    editor_crosshairColours(timer_tickCount, editorColorIndex[0], whiteColorIndex, &arms, &tips);
    const int32_t x = aimPointX, y = aimPointY;
    const int a = xdim <= 640 ? 3 : 7;
    const int tip = xdim <= 640 ? 4 : 8;
    for (int k = 1; k <= a; k++) {
        draw2d_plotPixel(x + k, y, arms);
        draw2d_plotPixel(x - k, y, arms);
        draw2d_plotPixel(x, y - k, arms);
        draw2d_plotPixel(x, y + k, arms);
    }
    draw2d_plotPixel(x + tip, y, tips);
    draw2d_plotPixel(x - tip, y, tips);
    draw2d_plotPixel(x, y - tip, tips);
    draw2d_plotPixel(x, y + tip, tips);
    draw2d_plotPixel(x, y, tips);
    // The screen size is kept with the place because the coordinates mean nothing on a screen of
    // another size.
    drawnCrosshair = {true, x, y, tip, xdim, ydim};
    // Fog comes back only if the user has not turned it off, while the colour-only state is always
    // lifted in the GL modes.
    if (gl && !r_nofog && prismCalls.setUniformFogEnabled) prismCalls.setUniformFogEnabled(1);
    if (gl && prismCalls.setUniformColorOnly) prismCalls.setUniformColorOnly(0);
}

void editor_clearCrosshair3D() {
    // The record is emptied before the checks, so a crosshair that cannot be erased now is
    // forgotten and never erased later at a stale place.
    const DrawnCrosshair was = drawnCrosshair;
    drawnCrosshair = {};
    if (!was.drawn || was.width != xdim || was.height != ydim) return;
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8) {
        // The arms and tips: a plus reaching `tip` pixels each way, cut at the screen's edges.
        const auto clear = [](int32_t px, int32_t py) {
            if (px >= 0 && px < xdim && py >= 0 && py < ydim)
                frameBuffer[int64_t(py) * frameBytesPerLine + px] = 0;
        };
        // The range includes both tips: a tip distance of 4 clears 17 pixels, the centre being
        // written twice.
        for (int32_t k = -was.tip; k <= was.tip; k++) {
            clear(was.x + k, was.y);
            clear(was.x, was.y + k);
        }
    }
    sdlayer_unlockFrame();
}

bool editor_viewHasNoArt() {
    // Stops at the first tile with a size, so the whole table is searched only when there is no
    // art. The editor's own tile is left out because it would otherwise hide that every art file
    // is missing.
    for (int tile = 0; tile < MAXTILES; tile++)
        if (tile != EDITOR_ROR_TILE && tileSize[tile].x > 0 && tileSize[tile].y > 0) return false;
    return true;
}

void editor_clear3DViewWithoutArt() {
    if (!editor_viewHasNoArt()) return;
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8) {
        // The window's bounds are inclusive and are cut to the screen so that no write leaves the
        // frame.
        const int32_t x1 = std::max(viewWindowX1, 0), x2 = std::min(viewWindowX2, xdim - 1);
        const int32_t y1 = std::max(viewWindowY1, 0), y2 = std::min(viewWindowY2, ydim - 1);
        // An empty span must not reach memset, where a negative width would turn into a huge size.
        // An empty range of rows simply ends the loop.
        if (x1 <= x2)
            for (int32_t y = y1; y <= y2; y++)
                memset(frameBuffer + int64_t(y) * frameBytesPerLine + x1, 0, size_t(x2 - x1 + 1));
    }
    sdlayer_unlockFrame();
}
