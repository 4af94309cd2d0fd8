// The 3D mode's input: the camera moved by keys and mouse, the pick asked of the next view, and the 3D
// keys (S, F5-F9, map hacks, the 2D-mode key).
#include "editor/views/editor3d.h"
#include "editor/views/editor3d_local.h"
#include "editor/input/loop2d.h"

#include "editor/services/editstate.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/mapops/spriteops.h"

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

using namespace editor3d_local;

namespace {

void enter2DMode() {
    editor_loop2D();
}

// The pitch angle (2048 a turn) whose tangent is (horizon - 100) / 128.
int pitchOfHorizon(int32_t horizon) {
    const int32_t d = horizon - 100;
    if (horizon == -28) return 1792;
    if (d == 0) return 0;
    if (horizon == 228) return 256;
    // The table is centred on entry 640 and holds 64 times the angle. Below 45 degrees it is read
    // directly, d 64 giving entry 720; the double remainder moves negative angles into 0 to 2047.
    if (std::abs(d) < 128) return ((atanTable[640 + (d * 160) / 128] / 64) % 2048 + 2048) % 2048;
    // Steeper than 45 degrees the ratio would leave the table, so the reciprocal is looked up and
    // taken from a quarter turn, 512. For negative d the extra half turn gives the angle below the
    // horizontal: d -200 yields a value between 1536 and 1792.
    int p = atanTable[640 - 20480 / d] / 64 + 512;
    if (d < 0) p += 1024;
    return p & 2047;
}

void mouseMotion(int navigation) {
    int32_t dx = 0, dy = 0;
    const bool grabbedAndActive = input_mouseActive && input_mouseGrabbed && input_appActive;
    if (!input_grabWanted || grabbedAndActive) {
        dx = input_mouseDelta.x;
        dy = input_mouseDelta.y;
        input_mouseDelta = {0, 0};
    }
    // Fixed point with 16 fraction bits; what the division leaves over is carried to the next
    // pass, so slow movement is not lost. At sensitivity 0.5 without navigation the divisor is
    // 131072: a delta of 3 gives 1 step and leaves 65536, and a following delta of 1 completes
    // another step.
    const int64_t x = int64_t(dx) * 65536 + mouseStepRemX;
    const int64_t y = int64_t(dy) * 65536 + mouseStepRemY;
    int64_t divX, divY;
    if (navigation) {
        // Navigation halves the horizontal rate and quarters the vertical one: at sensitivity 1 it
        // takes 2 counts for an x step and 4 for a y step.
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
    mouseStepRemX = int32_t(x % divX);
    mouseStepRemY = int32_t(y % divY);
}

void mouseNavigation(int buttons) {
    const int k = mousenavigationaccel;
    switch (buttons) {
    case 1:
        editorAngle = int16_t((editorAngle + mouseStepX) & 2047);
        moveCamera(int32_t(-(int64_t(cosine(editorAngle)) * mouseStepY) << (k + 3)),
                   int32_t(-(int64_t(sine(editorAngle)) * mouseStepY) << (k + 3)));
        break;
    case 3:
        // Mode 2 keeps heightStep from pulling the camera back to eye height above the floor, and
        // lets editor_input3D keep a height outside the sectors.
        editorHeightMode = 2;
        editorPos.z += mouseStepY << (k + 4);
        moveCamera(int32_t(-(int64_t(sine(editorAngle)) * mouseStepX) << k),
                   int32_t(-(int64_t(sine(editorAngle + 1536)) * mouseStepX) << k));
        break;
    case 4: {
        editorHeightMode = 2;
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
    // The buttons of the previous pass decide. With none held the aim follows the system cursor;
    // otherwise the cursor is put back at the aim, also in the pass of the release, so the aim
    // does not jump when it follows the cursor again.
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

// Heights grow downwards, so a smaller z is higher. Mode 0 walks at eye height above the floor;
// the other modes keep the height unless the height keys or the limits change it.
void heightStep() {
    const int32_t z0 = editorPos.z;
    int32_t c, ch, f, fh;
    getzrange(editorPos, editorSector, &c, &ch, &f, &fh, 128, 0x10001);
    const bool run = slotDown(SLOT_RUN);
    const bool high = slotDown(SLOT_STAND_HIGH), low = slotDown(SLOT_STAND_LOW);
    if (editorHeightMode == 0) {
        int32_t goal = f - editorEyeHeight * 256;
        // In a low space the eye goes halfway between ceiling and floor: with c 0, f 6000 and a
        // goal of 1904 it becomes 3000.
        if (goal < c + 4096) goal = int32_t((int64_t(c) + f) >> 1);
        if (high) goal -= run ? 10240 : 4096;
        if (low) goal += run ? 6144 : 3072;
        if (goal == z0) return;
        // Falling gains 64 a pass, while rising replaces the speed with an eighth of the gap. The
        // shift rounds downwards, so a gap of 1 still lifts the camera by 1.
        if (goal > z0) cameraZVel += 64;
        if (goal < z0) cameraZVel = (goal - z0) >> 3;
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
        return;
    }
    int32_t aim = z0;
    if (keyDown(KEY_LALT) || keyDown(KEY_RALT)) {
        const int32_t step = (run ? 4 : 2) * frameTicks3D;
        if (high) editorHorizon = std::max(editorHorizon - step, -100);
        if (low) editorHorizon = std::min(editorHorizon + step, 300);
    } else if (high != low) {
        // Only the direction of aim matters: the step comes from speed below, such as 1536 for 4
        // ticks while running. At a limit the clamp makes aim equal z0, which stops the camera.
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

void insertSpriteAtAim() {
    const AspectSave saved = beginViewAspect();
    const int32_t halfWidth = xdim / 2;
    // u runs from -16384 at the left edge to about 16384 at the right; x 480 in a view 640 wide
    // gives 8192. v is the forward part, and the two are then turned by the camera angle.
    const int64_t u = halfWidth > 0 ? (int64_t(aimPointX - halfWidth) * 16384) / halfWidth : 0;
    const int64_t v = viewRange > 0 ? 1073741824 / viewRange : 0;
    const int32_t vx = int32_t((v * cosine(editorAngle) - u * sine(editorAngle)) >> 14);
    const int32_t vy = int32_t((v * sine(editorAngle) + u * cosine(editorAngle)) >> 14);
    const int32_t vz = editor_rayZ(editorHorizon, aimPointX, aimPointY, xdim, ydim, viewRange, viewAspect);
    endViewAspect(saved);

    hitscanHit hit{};
    hitscan(editorPos, editorSector, vx, vy, vz, &hit, 0x1000040);
    // A ray that meets no sector still asks for the sprite, so the refusal is reported.
    if (hit.sector >= 0) editor_snapToGrid(&hit.x, &hit.y, &hit.z, aimKind);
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
    const bool againstWall =
        aimKind == 0 || aimKind == 4 || (hit.sprite >= 0 && (sprites[hit.sprite].cstat & 0x30) == 0x10);
    if (againstWall) {
        // Bits 0x30 hold the alignment. 0x50 sets wall alignment and the one-sided bit 0x40.
        spriteSet(i, &sprite::cstat, uint16_t((sprites[i].cstat & ~0x30) | 0x50));
        editor_orientSpriteToWall(i, hit);
    } else if (tileSize[sprites[i].picnum].y > 31) {
        spriteSet(i, &sprite::cstat, uint16_t(sprites[i].cstat | 1));
    }
    // Floor-aligned sprites are left out. When the tile's own offset is at least its height, the
    // sprite gets the opposite offset to cancel it: -40 on a tile 32 high gives 40. Negated, -128
    // would be 128, which int8_t cannot hold, hence 127.
    if (!(sprites[i].cstat & 0x20)) {
        const int picnum = sprites[i].picnum;
        const int yOffset = tileAnim[picnum].yOffset;
        if (std::abs(yOffset) < tileSize[picnum].y)
            spriteSet(i, &sprite::yoffset, int8_t(0));
        else
            spriteSet(i, &sprite::yoffset, int8_t(yOffset == -128 ? 127 : -yOffset));
    }
    mapChanged = 1;
    raise(SCRIPT_EVENT_SPRITE_ADDED_3D, i);
}

// The pick chooses the panel or command; F5 and F6 act alike, as do F7 and F8. Keys are cleared
// even when nothing answers them, so one press acts once.
void functionKeys() {
    if (keyDown(KEY_F5) || keyDown(KEY_F6)) {
        if ((aimKind == 0 || aimKind == 4) && gameHooks.wallPanel)
            gameHooks.wallPanel(aimIndex);
        else if ((aimKind == 1 || aimKind == 2) && gameHooks.sectorPanel)
            gameHooks.sectorPanel(aimSector);
        else if (aimKind == 3 && gameHooks.spritePanel)
            gameHooks.spritePanel(aimIndex);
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

void editor_input3D() {
    mouseButtonsPrev = mouseButtonsNow;
    mouseButtonsNow = int16_t(input_readMouseButtons());
    editor_updateMouseCapture(mouseButtonsNow);
    if (consoleShown) return;

    const int buttons = mouseButtonsNow & 7;
    const int navigation = (mousenavigation && (buttons == 1 || buttons == 2)) ? 1 : 0;
    mouseMotion(navigation);
    if (mousenavigation) mouseNavigation(buttons);
    // Looking around leaves the aim where it is; the previous aim is set back by the mouse steps,
    // so their difference still reports the movement.
    if (mousenavigation && buttons == 2) {
        editorHorizon -= mouseStepY;
        editorAngle = int16_t((editorAngle + mouseStepX) & 2047);
        editorHorizon = std::max(-99, std::min(editorHorizon, 299));
        aimPointPrevX = aimPointX - mouseStepX;
        aimPointPrevY = aimPointY - mouseStepY;
    } else {
        pointer(mousenavigation, buttons);
    }
    aimPointX = std::max(12, std::min(aimPointX, xdim - 13));
    aimPointY = std::max(12, std::min(aimPointY, ydim - 13));

    mapHackKey();
    const int32_t z0 = editorPos.z;
    editor_applyKeyMovement();
    heightStep();

    // A copy goes into the search, so a failed search keeps the last sector. Outside the sectors,
    // modes other than 2 get the earlier height back, while x and y stay as moved.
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
            const int32_t savedX = aimPointX, savedY = aimPointY;
            insertSpriteAtAim();
            keyState(KEY_S) = 0;
            aimPointX = savedX;
            aimPointY = savedY;
        }
        functionKeys();
    }
    if (slotDown(SLOT_2D_MODE)) {
        // Cleared before the 2D loop, whose own test of this key would ask for the 3D mode at
        // once, and again after it, so the press that left the 2D mode does not lead straight
        // back.
        keyState(editorKeys[SLOT_2D_MODE]) = 0;
        enter2DMode();
        keyState(editorKeys[SLOT_2D_MODE]) = 0;
    }
}
