// The 3D view, the crosshair and the 3D input.
#include "editor/editor3d.h"

#include "editor/editstate.h"
#include "editor/mapio.h"
#include "editor/messages.h"
#include "editor/settings.h"
#include "editor/spriteops.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "engine/draw2d/draw2d.h"
#include "engine/video/engine.h"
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
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/timer.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

// Turns mouse and keyboard state into camera movement and an aim point, then draws the 3D view and
// the crosshair from them. editor_moveTimer only builds up and decays velocities; editor_input3D
// later turns them into distance through editor_applyKeyMovement, scaled by frameTicks3D. The
// camera, aim and velocity variables are globals shared by these steps, so their order within
// editor_input3D matters: mouse steps first, then navigation or pointer, keys, height and finally
// the sector. Handlers for single key presses clear the key's state after acting, so that holding
// the key does not repeat the action.
int32_t frameTicks3D;
int32_t lastFrameClock3D;
int32_t editorHorizon;
int32_t editorTurnVel, editorForwardVel, editorStrafeVel;
int32_t cameraZVel;
int16_t mouseButtonsNow, mouseButtonsPrev;
// The remainders carry the part of a mouse movement too small for a whole step into the next call,
// so slow motion adds up instead of being lost.
int32_t mouseStepX, mouseStepY, mouseStepRemX, mouseStepRemY;
int32_t aimPointPrevX, aimPointPrevY;
int32_t mouseLockedToWindow;
int32_t consoleShown;
// Sprite that was aimed at when the previous view had been drawn, or -1 for none.
int32_t lastAimedSprite;
char overlayLines[EDITOR_OVERLAY_LINES][EDITOR_OVERLAY_BYTES];
int32_t overlayLineCount;

namespace {

// Engine key numbers of the 3D keys.
enum : int {
    KEY_S = 0x1F,
    KEY_SPACE = 0x39,
    KEY_F5 = 0x3F,
    KEY_F6 = 0x40,
    KEY_F7 = 0x41,
    KEY_F8 = 0x42,
    KEY_F9 = 0x43,
    KEY_LALT = 0x38,
    KEY_RALT = 0xB8,
};
// Slots of editorKeys.
enum : int {
    SLOT_FORWARD = 0,
    SLOT_BACKWARD = 1,
    SLOT_LEFT = 2,
    SLOT_RIGHT = 3,
    SLOT_RUN = 4,
    SLOT_STRAFE = 5,
    SLOT_STAND_HIGH = 8,
    SLOT_STAND_LOW = 9,
    SLOT_2D_MODE = 14,
};

struct AspectSave {
    int32_t range = 0, aspect = 0;
};

// Horizon 100 is the level view (pitchOfHorizon gives 0 for it), and lastAimedSprite starts at -1
// because 0 is a valid sprite number.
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
    lastAimedSprite = -1;
    memset(overlayLines, 0, sizeof overlayLines);
    overlayLineCount = 0;
}
const TestResetHook resetHook(editor3d_reset);
// The comma expression runs the reset during static initialisation, so the start values that are
// not zero hold before the first frame.
const bool startState = (editor3d_reset(), true);

// Returns a reference so that callers can also clear a key after handling it. The key number
// passes through the remap table for reads and writes alike.
uint8_t& keyState(int key) {
    return input_keyState[input_keyRemap[key & 0xFF]];
}
bool keyDown(int key) {
    return keyState(key) != 0;
}
bool slotDown(int slot) {
    return keyDown(editorKeys[slot]);
}

// Angles count 2048 to a turn; the mask wraps negative angles and those beyond a turn, so callers
// need not normalise them.
int sine(int angle) {
    return sineTable[angle & 2047];
}
int cosine(int angle) {
    return sineTable[(angle + 512) & 2047];
}

void raise(int event, int spriteNumber = -1) {
    if (gameCalls.runScriptEvent) gameCalls.runScriptEvent(event, spriteNumber, 0);
}

// The new-aspect set-up the 3D view is drawn with, and its undoing.
AspectSave beginViewAspect() {
    // Saved before the new aspect is computed, because insertSpriteAtAim and editor_draw3DView
    // both hand these values back to endViewAspect.
    AspectSave saved{viewRange, viewAspect};
    if (r_usenewaspect) {
        videoNewAspectActive = 1;
        videoComputeAspect();
    }
    return saved;
}
// Relies on r_usenewaspect being the same as at the matching beginViewAspect; with the setting off
// neither call touches the aspect.
void endViewAspect(const AspectSave& saved) {
    if (!r_usenewaspect) return;
    videoNewAspectActive = 0;
    setaspect(saved.range, saved.aspect);
}

// dx and dy are distances still multiplied by a sine table value, not plain map units. clipmove
// updates editorPos and editorSector through the pointers, so the position may end short of the
// requested one.
void moveCamera(int32_t dx, int32_t dy) {
    clipmove(&editorPos, &editorSector, dx, dy, 128, 1024, 1024, 0x10001);
}

// The 2D mode is entered here once it exists; until then the key only says so.
void enter2DMode() {
    LOG_F(LOG_INFO, "The 2D mode is not available in this build; staying in 3D.");
}

// The pitch angle (2048 a turn) whose tangent is (horizon - 100) / 128.
int pitchOfHorizon(int32_t horizon) {
    const int32_t d = horizon - 100;
    if (horizon == -28) return 1792;
    if (d == 0) return 0;
    if (horizon == 228) return 256;
    // Below 45 degrees the tangent indexes the table directly, 640 being its centre: horizon 164
    // gives d = 64 and index 720. The double remainder brings negative angles into 0 to 2047, so
    // -100 becomes 1948.
    if (std::abs(d) < 128) return ((atanTable[640 + (d * 160) / 128] / 64) % 2048 + 2048) % 2048;
    // Steeper than 45 degrees the table is read with the inverse tangent and the result taken from
    // a quarter turn: horizon 300 gives d = 200 and index 640 - 102 = 538. Looking down adds
    // another half turn. d cannot be 0 here.
    int p = atanTable[640 - 20480 / d] / 64 + 512;
    if (d < 0) p += 1024;
    return p & 2047;
}

void mouseMotion(int navigation) {
    int32_t dx = 0, dy = 0;
    // While a grab is wanted but not in effect, the steps get no new movement and the pending
    // delta is left unread.
    const bool grabbedAndActive = input_mouseActive && input_mouseGrabbed && input_appActive;
    if (!input_grabWanted || grabbedAndActive) {
        dx = input_mouseDelta.x;
        dy = input_mouseDelta.y;
        input_mouseDelta = {0, 0};
    }
    const int64_t x = int64_t(dx) * 65536 + mouseStepRemX;
    const int64_t y = int64_t(dy) * 65536 + mouseStepRemY;
    int64_t divX, divY;
    if (navigation) {
        // Navigation halves the horizontal and quarters the vertical sensitivity. At sensitivity 1
        // divX is 131072, so a delta of 3 gives one step and a remainder of 65536; a further delta
        // of 1 completes the second step.
        divX = int64_t(65536 / (0.5 * mousesensitivity));
        divY = int64_t(65536 / (0.25 * mousesensitivity));
    } else {
        divX = divY = int64_t(65536 / mousesensitivity);
    }
    // The settings keep the sensitivity at most 65536, so a divisor is never 0; guard anyway.
    if (divX <= 0) divX = 1;
    if (divY <= 0) divY = 1;
    mouseStepX = int32_t(x / divX);
    mouseStepY = int32_t(y / divY);
    // Division truncates towards zero and the remainder keeps the sign of the movement, so the
    // carry works the same in both directions.
    mouseStepRemX = int32_t(x % divX);
    mouseStepRemY = int32_t(y % divY);
}

// The buttons must match exactly; button value 2 alone is handled by editor_input3D.
// mousenavigationaccel acts as a shift, so raising it by one doubles the distance moved per step.
void mouseNavigation(int buttons) {
    const int k = mousenavigationaccel;
    switch (buttons) {
    case 1:
        editorAngle = int16_t((editorAngle + mouseStepX) & 2047);
        moveCamera(int32_t(-(int64_t(cosine(editorAngle)) * mouseStepY) << (k + 3)),
                   int32_t(-(int64_t(sine(editorAngle)) * mouseStepY) << (k + 3)));
        break;
    case 3:
        // Height mode 2 keeps heightStep from pulling the camera back to standing height after it
        // has been moved freely.
        editorHeightMode = 2;
        editorPos.z += mouseStepY << (k + 4);
        // The sine three quarters of a turn on equals minus the cosine, so this moves at right
        // angles to the view, to the right for a positive step.
        moveCamera(int32_t(-(int64_t(sine(editorAngle)) * mouseStepX) << k),
                   int32_t(-(int64_t(sine(editorAngle + 1536)) * mouseStepX) << k));
        break;
    case 4: {
        editorHeightMode = 2;
        // Flies along the line of sight: the cosine of the pitch shortens the horizontal part and
        // its sine drives z. z units are sixteen times finer than x and y, hence a shift of 10 for
        // z against 14 in total for the others.
        const int p = pitchOfHorizon(editorHorizon);
        const int64_t c = int64_t(cosine(p)) * mouseStepY;
        editorPos.z += int32_t((sine(p) >> (10 - k)) * mouseStepY);
        const int64_t wx = (((cosine(editorAngle) >> 6) * c) >> 6) << k;
        const int64_t wy = (((sine(editorAngle) >> 6) * c) >> 6) << k;
        moveCamera(int32_t((-wx) >> 2), int32_t((-wy) >> 2));
        break;
    }
    default:
        break;
    }
}

void pointer(int navigation, int buttons) {
    if (!navigation || buttons == 0) {
        aimPointPrevX = aimPointX;
        aimPointPrevY = aimPointY;
        aimPointX += mouseStepX;
        aimPointY += mouseStepY;
    }
    if (input_grabWanted) return;
    const int factor = upscalefactor > 0 ? upscalefactor : 1;
    // With no button down in the previous frame the aim point follows the system cursor, converted
    // from window to view pixels. After a held button the cursor is moved to the aim point
    // instead, so it does not jump on release; with an upscale factor of 2, aim 100 means window
    // position 200.
    if ((mouseButtonsPrev & 7) == 0) {
        aimPointX = input_mousePos.x / factor;
        aimPointY = input_mousePos.y / factor;
    } else {
        SDL_Window* focused = SDL_GetKeyboardFocus();
        if (focused) SDL_WarpMouseInWindow(focused, aimPointX * factor, aimPointY * factor);
        sdlayer_pumpEvents();
        sdlayer_setMouseCapture(0);
    }
}

void mapHackKey() {
    if (!keyDown(KEY_F9)) return;
    // Switching off removes the extensions, smoothing and lights together, so nothing of the
    // maphack remains in the view.
    if (mapHackState != 0) {
        spriteext_clearExtensions(MAXSPRITES);
        spriteext_clearSmoothing();
        maphack_removeLights();
        mapHackState = 0;
        editor_message("Maphacks disabled");
    } else {
        mapHackState = 1;
        editor_loadMapHack(1);
    }
    keyState(KEY_F9) = 0;
}

// z grows downwards, so a smaller value is higher up. Mode 0 stands on the floor with gravity; the
// other modes hover, and move only on a key or when too close to floor or ceiling.
void heightStep() {
    const int32_t z0 = editorPos.z;
    int32_t c, ch, f, fh;
    getzrange(editorPos, editorSector, &c, &ch, &f, &fh, 128, 0x10001);
    const bool run = slotDown(SLOT_RUN);
    const bool high = slotDown(SLOT_STAND_HIGH), low = slotDown(SLOT_STAND_LOW);
    if (editorHeightMode == 0) {
        int32_t goal = f - editorEyeHeight * 256;
        // Rooms too low to stand in put the eye halfway. With floor 8192, ceiling -4096 and eye
        // height 40 the goal is -2048, above the limit of 0, so it becomes 2048.
        if (goal < c + 4096) goal = int32_t((int64_t(c) + f) >> 1);
        if (high) goal -= run ? 10240 : 4096;
        if (low) goal += run ? 6144 : 3072;
        if (goal == z0) return;
        // Falling gathers speed by 64 a call, while rising covers an eighth of the remaining
        // distance. The shift rounds down, so a last distance of 1 still gives a step of -1 and
        // the goal is reached.
        if (goal > z0) cameraZVel += 64;
        if (goal < z0) cameraZVel = (goal - z0) >> 3;
        int32_t z = z0 + cameraZVel;
        if (z > f - 1024) {
            z = f - 1024;
            cameraZVel = 0;
        }
        // Tested after the floor, so in a room less than 2048 high the distance to the ceiling
        // wins.
        if (z < c + 1024) {
            z = c + 1024;
            cameraZVel = 0;
        }
        editorPos.z = z;
        return;
    }
    int32_t aim = z0;
    // With Alt held the two height keys tilt the view instead of moving the camera.
    if (keyDown(KEY_LALT) || keyDown(KEY_RALT)) {
        const int32_t step = (run ? 4 : 2) * frameTicks3D;
        if (high) editorHorizon = std::max(editorHorizon - step, -100);
        if (low) editorHorizon = std::min(editorHorizon + step, 300);
    } else if (high != low) {
        // The 2048 only sets a direction; the distance comes from speed below. Clamping aim first
        // makes a key pressed against the ceiling or floor leave aim equal to z0, which stops the
        // movement.
        aim = high ? z0 - 2048 : z0 + 2048;
    }
    aim = std::max(aim, c + 1024);
    aim = std::min(aim, f - 1024);
    if (aim == z0) {
        cameraZVel = 0;
        return;
    }
    const int32_t speed = 192 * frameTicks3D * (run ? 2 : 1);
    cameraZVel = aim > z0 ? speed : -speed;
    int32_t z = z0 + cameraZVel;
    if (z > f - 1024) {
        z = f - 1024;
        cameraZVel = 0;
    }
    if (z < c + 1024) {
        z = c + 1024;
        cameraZVel = 0;
    }
    editorPos.z = z;
}

// Sends a ray through the aim point and puts a sprite where it hits. The aspect must match the one
// used for drawing, otherwise the ray would miss what the crosshair covers.
void insertSpriteAtAim() {
    const AspectSave saved = beginViewAspect();
    const int32_t halfWidth = xdim / 2;
    // u is the sideways offset, from -16384 at the left edge to about 16384 at the right: at width
    // 640, aim 480 gives 8192. v is the forward part, 16384 for a viewRange of 65536. Both are
    // then rotated by the camera angle.
    const int64_t u = halfWidth > 0 ? (int64_t(aimPointX - halfWidth) * 16384) / halfWidth : 0;
    const int64_t v = viewRange > 0 ? int64_t(1073741824) / viewRange : 0;
    const int32_t vx = int32_t((v * cosine(editorAngle) - u * sine(editorAngle)) >> 14);
    const int32_t vy = int32_t((v * sine(editorAngle) + u * cosine(editorAngle)) >> 14);
    const int32_t vz = editor_rayZ(editorHorizon, aimPointX, aimPointY, xdim, ydim, viewRange, viewAspect);
    endViewAspect(saved);

    hitscanHit hit{};
    hitscan(editorPos, editorSector, vx, vy, vz, &hit, 0x1000040);
    if (hit.sector < 0) return;
    if (gridLock && grid > 0) {
        // On walls only the height snaps, to a multiple of 1024, because snapping x and y would
        // move the point off the wall.
        if (aimKind == 0 || aimKind == 4) {
            hit.z &= ~1023;
        } else {
            // The grid step is 2048 >> grid, and adding half a step first rounds to the nearest
            // line. Grid 3 has steps of 256, so 300 becomes 256 and 400 becomes 512.
            const int32_t mask = int32_t(uint32_t(-1) << (11 - grid));
            hit.x = (hit.x + (1024 >> grid)) & mask;
            hit.y = (hit.y + (1024 >> grid)) & mask;
        }
    }
    const int i = editor_insertSprite(hit.sector, hit.x, hit.y);
    if (i < 0) {
        editor_message("Couldn't insert sprite.");
        return;
    }
    int32_t top, bottom;
    editor_spriteZRange(i, &top, &bottom);
    int32_t z = hit.z;
    if (z > bottom) z = bottom;
    if (z < top) z = top;
    if (top > bottom) z = bottom; // the lower end wins when the ends cross
    spriteSet(i, &sprite::z, z);
    // A sprite whose bits 0x30 equal 0x10 counts as a wall here, so a new sprite placed on it
    // takes the same alignment.
    const bool againstWall =
        aimKind == 0 || aimKind == 4 || (hit.sprite >= 0 && (sprites[hit.sprite].cstat & 0x30) == 0x10);
    if (againstWall) {
        spriteSet(i, &sprite::cstat, uint16_t((sprites[i].cstat & ~0x30) | 0x50));
        editor_orientSpriteToWall(i, hit);
    } else if (tileSize[sprites[i].picnum].y > 31) {
        spriteSet(i, &sprite::cstat, uint16_t(sprites[i].cstat | 1));
    }
    if (!(sprites[i].cstat & 0x20)) {
        const int picnum = sprites[i].picnum;
        // An offset smaller than the tile's height gives 0, otherwise the sprite gets the opposite
        // offset to cancel it. -128 has no positive counterpart in 8 bits, so 127 stands in.
        const int yOffset = tileAnim[picnum].yOffset;
        if (std::abs(yOffset) < tileSize[picnum].y)
            spriteSet(i, &sprite::yoffset, int8_t(0));
        else
            spriteSet(i, &sprite::yoffset, int8_t(yOffset == -128 ? 127 : -yOffset));
    }
    mapChanged = 1;
    raise(SCRIPT_EVENT_SPRITE_ADDED_3D, i);
}

void functionKeys() {
    if (keyDown(KEY_F5) || keyDown(KEY_F6)) {
        if ((aimKind == 0 || aimKind == 4) && gameHooks.wallPanel)
            gameHooks.wallPanel(aimIndex);
        else if ((aimKind == 1 || aimKind == 2) && gameHooks.sectorPanel)
            gameHooks.sectorPanel(aimSector);
        else if (aimKind == 3 && gameHooks.spritePanel)
            gameHooks.spritePanel(aimIndex);
        // Cleared even when no hook took the press, so it cannot fire later when the aim moves to
        // something else.
        keyState(KEY_F5) = keyState(KEY_F6) = 0;
    }
    if (keyDown(KEY_F7) || keyDown(KEY_F8)) {
        if ((aimKind == 1 || aimKind == 2) && gameHooks.sectorCommand)
            gameHooks.sectorCommand(aimSector);
        else if (aimKind == 3 && gameHooks.spriteCommand)
            gameHooks.spriteCommand(aimIndex);
        keyState(KEY_F7) = keyState(KEY_F8) = 0;
    }
}

} // namespace

// Adds the slope of the horizon to that of the screen row. Horizon 228 with range 65536 gives
// -262144, upwards at 45 degrees against a forward part of 16384; a row 100 below the middle at
// width 640 and aspect 65536 adds 102400. A zero divisor drops its term.
int32_t editor_rayZ(int32_t horizon, int32_t aimX, int32_t aimY, int32_t width, int32_t height, int32_t range,
                    int32_t aspect) {
    const int64_t scale = int64_t(1) << 27;
    const int64_t across = (int64_t(aspect) * width) / 320;
    const int64_t first = range != 0 ? (int64_t(100 - horizon) * scale) / range : 0;
    const int64_t second = across != 0 ? (int64_t(aimY - height / 2) * scale) / across : 0;
    return int32_t(first + second);
}

void editor_addOverlayNote(const char* text) {
    // Notes beyond the last line are dropped, and longer texts are cut to fit.
    if (overlayLineCount >= EDITOR_OVERLAY_LINES) return;
    snprintf(overlayLines[overlayLineCount++], EDITOR_OVERLAY_BYTES, "%s", text);
}

// Velocities gain 16 a call up to 255 and then lose 6, so a held movement key settles at 249.
// Positive strafe is to the left.
int editor_moveTimer() {
    if (slotDown(SLOT_STRAFE)) {
        if (slotDown(SLOT_LEFT)) editorStrafeVel = std::min(editorStrafeVel, 239) + 16;
        if (slotDown(SLOT_RIGHT)) editorStrafeVel = std::max(editorStrafeVel, -239) - 16;
    } else {
        if (slotDown(SLOT_LEFT)) editorTurnVel = std::max(editorTurnVel - turnaccel, -127);
        if (slotDown(SLOT_RIGHT)) editorTurnVel = std::min(editorTurnVel + turnaccel, 127);
    }
    if (slotDown(SLOT_FORWARD)) editorForwardVel = std::min(editorForwardVel, 239) + 16;
    if (slotDown(SLOT_BACKWARD)) editorForwardVel = std::max(editorForwardVel, -239) - 16;
    // Stops at 0 rather than crossing it, so a released key cannot start movement the other way.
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
    const int32_t t = frameTicks3D;
    const int32_t r = slotDown(SLOT_RUN) ? 1 : 0;
    if (editorTurnVel != 0) {
        // The unsigned wrap handles left turns: velocity -127 over 4 ticks is -508, stored as
        // 65028, and shifted gives 4064, which the mask turns into 32 angle units back. Running
        // turns half as fast again.
        const uint16_t turn = uint16_t((t + (t >> 1) * r) * editorTurnVel);
        editorAngle = int16_t((editorAngle + (turn >> 4)) & 2047);
    }
    if (editorForwardVel != 0 || editorStrafeVel != 0) {
        const int32_t m = (r + 1) * t;
        const int64_t f = (int64_t(editorForwardVel) * m) >> 3;
        const int64_t s = (int64_t(editorStrafeVel) * m) >> 3;
        // Read after the turn, so movement follows the new direction. Forward runs along (c, n)
        // and strafe along (n, -c).
        const int64_t c = cosine(editorAngle), n = sine(editorAngle);
        moveCamera(int32_t(c * f + n * s), int32_t(n * f - c * s));
    }
}

void editor_updateMouseCapture(int32_t buttons) {
    // Button bits 0x10 and 0x20 do not start a capture, and an open console releases the mouse
    // whatever is held.
    const bool capture = (mouseLockedToWindow || (buttons & ~0x30) != 0) && !consoleShown;
    sdlayer_setMouseCapture(capture ? 1 : 0);
}

void editor_input3D() {
    mouseButtonsPrev = mouseButtonsNow;
    mouseButtonsNow = int16_t(input_readMouseButtons());
    editor_updateMouseCapture(mouseButtonsNow);
    if (consoleShown) return;

    const int buttons = mouseButtonsNow & 7;
    // Only buttons 1 and 2 use the reduced sensitivity; the other navigation combinations move at
    // full steps.
    const int navigation = (mousenavigation && (buttons == 1 || buttons == 2)) ? 1 : 0;
    mouseMotion(navigation);
    if (mousenavigation) mouseNavigation(buttons);
    if (mousenavigation && buttons == 2) {
        editorHorizon -= mouseStepY;
        editorAngle = int16_t((editorAngle + mouseStepX) & 2047);
        editorHorizon = std::max(-99, std::min(editorHorizon, 299));
        // The aim point stays put while looking around, so the previous point is shifted instead
        // and the difference between the two still tells the mouse movement.
        aimPointPrevX = aimPointX - mouseStepX;
        aimPointPrevY = aimPointY - mouseStepY;
    } else {
        pointer(mousenavigation, buttons);
    }
    // The margin of 12 leaves room for the crosshair, which reaches at most 8 pixels from its
    // centre.
    aimPointX = std::max(12, std::min(aimPointX, xdim - 13));
    aimPointY = std::max(12, std::min(aimPointY, ydim - 13));

    mapHackKey();
    const int32_t z0 = editorPos.z;
    editor_applyKeyMovement();
    heightStep();

    // The search works on a copy, so a failed lookup leaves editorSector at the last known sector.
    // Outside mode 2 the height from before the key movement is then restored as well.
    int16_t found = editorSector;
    if (updatesectorz(editorPos.x, editorPos.y, editorPos.z, &found) >= 0) {
        editorSector = found;
    } else if (editorHeightMode != 2) {
        editorPos.z = z0;
    }

    aimRequest = 2;
    if (aimKind >= 0) {
        if ((mouseButtonsNow & 7) || keyDown(KEY_SPACE)) aimRequest = 0;
        if (keyDown(KEY_S)) {
            // Inserting raises a script event, so the aim point is put back in case it was moved
            // meanwhile.
            const int32_t savedX = aimPointX, savedY = aimPointY;
            insertSpriteAtAim();
            keyState(KEY_S) = 0;
            aimPointX = savedX;
            aimPointY = savedY;
        }
        functionKeys();
    }
    if (slotDown(SLOT_2D_MODE)) {
        keyState(editorKeys[SLOT_2D_MODE]) = 0;
        enter2DMode();
        keyState(editorKeys[SLOT_2D_MODE]) = 0;
    }
}

void editor_viewSpritesCallback(int32_t, int32_t, int32_t, int, int) {
    if (gameHooks.prepareViewSprites) gameHooks.prepareViewSprites();
    raise(SCRIPT_EVENT_VIEW_SPRITES);
}

void editor_draw3DView() {
    const AspectSave saved = beginViewAspect();
    raise(SCRIPT_EVENT_BEFORE_DRAW_3D);
    yaxPrepareDraw();
    drawrooms(editorPos.x, editorPos.y, editorPos.z, int32_t(editorAngle) << 16, editorHorizon << 16,
              editorSector);
    yaxDrawRooms(editor_viewSpritesCallback, editorSector, 0, 0);
    const int32_t savedKind = aimKind;
    const int16_t savedIndex = aimIndex;
    // The view sprite hooks see the sprite aimed at in the last frame, then the current aim is
    // restored before drawing goes on.
    if (lastAimedSprite >= 0) {
        aimKind = 3;
        aimIndex = int16_t(lastAimedSprite);
    }
    if (gameHooks.prepareViewSprites) gameHooks.prepareViewSprites();
    raise(SCRIPT_EVENT_VIEW_SPRITES);
    aimKind = savedKind;
    aimIndex = savedIndex;
    drawmasked();
    // Taken after drawmasked, for the hooks of the next frame.
    lastAimedSprite = aimKind == 3 ? aimIndex : -1;
    raise(SCRIPT_EVENT_AFTER_DRAW_3D);
    endViewAspect(saved);
}

void editor_crosshairColours(int32_t tick, uint8_t background, uint8_t white, uint8_t* arms, uint8_t* tips) {
    // 128 ticks span one sine period, and the absolute value makes two pulses of it.
    const int i = (tick & 127) * 16;
    const int s = std::abs(sineTable[i & 2047] >> 10);
    const int d = int8_t(uint8_t(background - white));
    // The closer the two colours, the weaker the pulse. With white 31 and background 0 the shift
    // is 0; at a pulse of 5 the arms become 25 and the tips 4, each moving towards the other. From
    // a difference of 32 on the shift wraps to 31 and the colours stand still.
    const int shift = (3 - (std::abs(d) >> 3)) & 31;
    const int pulse = s >> shift;
    const int sign = (d > 0) - (d < 0);
    *arms = uint8_t(white + (sign ^ pulse));
    *tips = uint8_t(background + ((-sign) ^ pulse));
}

void editor_drawCrosshair3D() {
    // The uniform colour mode is switched on for the crosshair's pixels alone and must be switched
    // off again at the end.
    if (currentRendmode >= 3 && prismCalls.setUniformColorOnly) prismCalls.setUniformColorOnly(1);
    uint8_t arms, tips;
    editor_crosshairColours(timer_tickCount, editorColorIndex[0], whiteColorIndex, &arms, &tips);
    const int32_t x = aimPointX, y = aimPointY;
    const int a = xdim <= 640 ? 3 : 7;
    // One pixel beyond the arms, so the tips close each arm without a gap.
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
    if (currentRendmode >= 3 && prismCalls.setUniformColorOnly) prismCalls.setUniformColorOnly(0);
}
