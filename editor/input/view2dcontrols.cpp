// The 2D view controls: zoom, panning, grid, side view, textures, locks, screenshots, start position.
#include "editor/input/view2dcontrols.h"

#include "editor/services/editkeys.h"
#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "editor/services/loopstate.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/views/view2d.h"
#include "editor/services/highlight.h"

#include "engine/art/palette.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/draw2d.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/video/screenshot.h"
#include "engine/video/videomode.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Indices into editorKeys, so these actions follow the key table instead of fixed key codes.
enum : int { SLOT_ZOOM_IN = 8, SLOT_ZOOM_OUT = 9, SLOT_RUN = 4 };

// Called after the camera has jumped to the map point under the pointer: that point is now in the
// middle of the view, so the aim point has to go there too. The middle is taken from ydim2d, the
// height of the map area.
void centrePointer() {
    aimPointX = xdim / 2;
    aimPointY = ydim2d / 2;
}

// The camera's place in the side view: a cross on every floor under the camera, at the centre column
// and that floor's height below the camera (the cross's depth arm foreshortened by the tilt), and a
// dotted line from the centre to the nearest cross.
void drawCameraPlace() {
    const int32_t cx = xdim / 2, cy = ydim2d / 2;
    // The arms shrink and grow with the zoom but keep at least 4 pixels; zoom 2048 gives 8.
    const int32_t half = std::max(zoom / 256, 4);
    const int32_t halfDepth = draw2d_sideScale(half);
    const int colour = editorColorIndex[14];
    bool found = false;
    int32_t nearest = cy;
    // The loop does not stop at the first hit, since sectors can lie over each other and each one
    // under the camera gets its own cross.
    for (int s = 0; s < numsectors; s++) {
        if (sectorContainsPoint(editorPos.x, editorPos.y, s) != 1) continue;
        // The difference is taken in 64 bits and clamped before narrowing, so far apart heights
        // cannot wrap round.
        const int64_t dz = int64_t(getflorzofslope(s, editorPos.x, editorPos.y)) - editorPos.z;
        const int32_t y =
            cy + draw2d_sideHeightToScreen(int32_t(std::clamp<int64_t>(dz, INT32_MIN, INT32_MAX)), zoom);
        drawline16(cx - half, y, cx + half, y, colour);
        drawline16(cx, y - halfDepth, cx, y + halfDepth, colour);
        // Without the found test the starting value cy, at distance 0, would beat every floor and
        // the dotted line would have no length.
        if (!found || std::abs(int64_t(y) - cy) < std::abs(int64_t(nearest) - cy)) nearest = y;
        found = true;
    }
    if (!found) return;
    // The line pattern is shared by all line drawing, so it is put back after the dotted line.
    const uint32_t saved = draw2d_linePattern;
    draw2d_linePattern = 0x11111111;
    drawline16(cx, cy, cx, nearest, colour);
    draw2d_linePattern = saved;
}

// SDL expects window coordinates, hence the scaling by upscalefactor, taken as at least 1. The
// warp itself queues a motion event, so events are pumped right after it.
void warpSystemMouse() {
    const int32_t scale = std::max(upscalefactor, 1);
    if (SDL_Window* window = sdlayer_window)
        SDL_WarpMouseInWindow(window, xdim / 2 * scale, ydim2d / 2 * scale);
    sdlayer_pumpEvents();
}

// Tries the current sector and its surroundings first and falls back to the outward search only
// when that gives a negative sector. Both searches write through a pointer, so they work on a
// local copy.
void findCameraSectorWithZ() {
    int16_t s = editorSector;
    updatesectorneighborz(editorPos.x, editorPos.y, editorPos.z, &s, 256, 1536); // -1 in s when not found
    if (s < 0) sectorFindOutwardZ(editorPos.x, editorPos.y, editorPos.z, &s);
    editorSector = s;
}

// Tilts the side view within 0 to 512. Keys add 2 per tick and a wheel notch 8, and both count
// together: 4 ticks plus a notch give 16. Raising is handled first and returns 1, so it wins over
// lowering in the same pass; the lowering path returns 0.
int32_t sideElevationKeys(int32_t ticks, int32_t buttons) {
    const bool in = editor_keyDown(editorKeys[SLOT_ZOOM_IN]), out = editor_keyDown(editorKeys[SLOT_ZOOM_OUT]);
    const bool up = buttons & INPUT_MOUSE_WHEEL_UP, down = buttons & INPUT_MOUSE_WHEEL_DOWN;
    bool changed = false;
    if (in && sideViewElevation <= 511) {
        sideViewElevation += 2 * ticks + (up ? 8 : 0);
        changed = true;
    } else if (up && sideViewElevation < 512) {
        sideViewElevation += 8;
        changed = true;
    }
    if (changed) {
        sideViewElevation = std::min(sideViewElevation, 512);
        editor_message("Sideview elevation: %d", sideViewElevation);
        return 1;
    }
    if (out && sideViewElevation > 0) {
        sideViewElevation -= 2 * ticks + (down ? 8 : 0);
        changed = true;
    } else if (down && sideViewElevation > 0) {
        sideViewElevation -= 8;
        changed = true;
    }
    if (changed) {
        if (sideViewElevation < 1) sideViewElevation = 0;
        editor_message("Sideview elevation: %d", sideViewElevation);
    }
    return 0;
}

} // namespace

// Counts the thresholds reached, each double the one before, so the level rises by one per
// doubling of the zoom. Zoom 768 passes 136, 272 and 544 and gives 3; below 136 gives 0, and 8 is
// the highest.
int32_t editor_autoGridLevel(int32_t zoomLevel) {
    static constexpr int32_t kThresholds[] = {136, 272, 544, 1088, 2176, 4352, 8704, 17408};
    int32_t level = 0;
    for (int32_t t : kThresholds)
        if (zoomLevel >= t) level++;
    return level;
}

// Steps are applied to zoomTarget, while the limits that allow a step are tested on zoom. Returns
// 1 when a step was applied; in side view with Shift or the wheel, the result is that of
// sideElevationKeys.
int editor_zoomKeys(int32_t ticks, int32_t buttons) {
    const bool shift = editor_shiftDown();
    const bool wheel = buttons & (INPUT_MOUSE_WHEEL_UP | INPUT_MOUSE_WHEEL_DOWN);
    if (sideView && (shift || wheel)) return sideElevationKeys(ticks, buttons);

    const int s = shift ? 2 : 0;
    const bool in = editor_keyDown(editorKeys[SLOT_ZOOM_IN]), out = editor_keyDown(editorKeys[SLOT_ZOOM_OUT]);
    bool applied = false, zoomingIn = false;
    if (in && zoom <= LOOP2D_ZOOM_MAX - 1) {
        // One sixteenth of the target per tick, or a quarter of that with Shift: from 768, 4 ticks
        // add 192, or 48 with Shift.
        zoomTarget += int32_t(((int64_t(zoomTarget >> 4) * ticks) >> s));
        // At low zoom the shifted step can round to nothing: target 48 and 1 tick give 3 >> 2 = 0.
        // Shift therefore adds the unshifted step here, reaching 51.
        if (zoom <= 63) zoomTarget += ticks * (shift ? 1 : 0) * (zoomTarget >> 4);
        applied = zoomingIn = true;
    }
    if ((buttons & INPUT_MOUSE_WHEEL_UP) && (in || zoom < LOOP2D_ZOOM_MAX)) {
        // A notch is a quarter of the target, rounded down to a multiple of 4: 100 becomes 124.
        zoomTarget += (zoomTarget >> 2) & ~3;
        applied = zoomingIn = true;
    }
    if (zoomingIn && zoom <= 23) zoom += 2;
    if (out && zoom >= 17) {
        zoomTarget -= int32_t(((int64_t(zoomTarget >> 4) * ticks) >> s));
        if (zoom <= 63) zoomTarget -= ticks * (shift ? 1 : 0) * (zoomTarget >> 4);
        applied = true;
    }
    if ((buttons & INPUT_MOUSE_WHEEL_DOWN) && (out || zoom >= 17)) {
        zoomTarget -= (zoomTarget >> 2) & ~3;
        applied = true;
    }
    if (!applied) return 0;
    // With Alt the camera moves to the map point under the pointer, and the aim point and system
    // pointer move to the centre, so the zoom closes in on that point.
    if (editor_altDown()) {
        editorPos.x = pointerMapX;
        editorPos.y = pointerMapY;
        aimPointX = xdim / 2;
        aimPointY = ydim2d / 2;
        warpSystemMouse();
        sdlayer_setMouseCapture(0);
    }
    // The steps above may overshoot, so the target is limited only once, after all of them.
    zoomTarget = std::clamp(zoomTarget, int32_t(LOOP2D_ZOOM_MIN), int32_t(LOOP2D_ZOOM_MAX));
    printmessage16("Zoom: %d", zoomTarget);
    return 1;
}

// Q wins when both keys are held, and sideview_reversehorizrot swaps the direction. Angles wrap
// within 0 to 2047.
void editor_sideViewTurnKeys(int32_t ticks) {
    const bool q = editor_keyDown(EKEY_Q), w = editor_keyDown(EKEY_W);
    if (!q && !w) return;
    const int d = q ? -1 : 1;
    const int r = sideview_reversehorizrot ? -1 : 1;
    if (editor_ctrlDown()) {
        const int a = sideViewAngle;
        // From a multiple of 64 the turn is a full 64. From elsewhere, half a step is applied and
        // the low six bits are cleared: 100 + 32 = 132 becomes 128.
        if ((a & 63) == 0)
            sideViewAngle = int16_t((a + 64 * d * r) & 2047);
        else
            sideViewAngle = int16_t(((a + 32 * d * r) & ~63) & 2047);
        // Clearing the key states makes a held key turn one step per press instead of one per
        // pass.
        editor_keyState(EKEY_Q) = editor_keyState(EKEY_W) = 0;
    } else {
        const int s = editor_shiftDown() ? 2 : 0;
        sideViewAngle = int16_t((sideViewAngle + ((d * ticks * r) << s)) & 2047);
    }
    editor_message("Sideview angle: %d", sideViewAngle);
}

void editor_toggleSideView(int editing) {
    // Only switching on is refused while editing; switching off always works.
    if (!sideView && editing) {
        editor_message("Must not be editing map while switching to side view mode.");
        return;
    }
    sideView = !sideView;
    editor_message("Side view %s", sideView ? "enabled" : "disabled");
}

void editor_gridKey(int shift, int ctrl) {
    if (ctrl) {
        mouseLockedToWindow = !mouseLockedToWindow;
        editor_message("Mouse locked to window: %s", mouseLockedToWindow ? "on" : "off");
        editor_updateMouseCapture(passMouseButtons);
        return;
    }
    // The plain key runs through 0 to 8, then automatic, then back to 0; Shift runs the same ring
    // backwards, from automatic to 8 and from 0 to automatic. The 9 in the message is never stored
    // in grid.
    if (autoGrid) {
        autoGrid = 0;
        grid = shift ? 8 : 0;
    } else if (!shift && grid >= 8) {
        autoGrid = 1;
        grid = 0;
        printmessage16("Grid size: 9 (autosize)");
        return;
    } else if (shift && grid <= 0) {
        autoGrid = 1;
        grid = 0;
        printmessage16("Grid size: 9 (autosize)");
        return;
    } else {
        grid += shift ? -1 : 1;
    }
    if (grid == 0)
        printmessage16("Grid off");
    else
        printmessage16("Grid size: %d (%d units)", grid, 2048 >> grid);
}

void editor_lockKey(int shift) {
    if (shift)
        selectionLock = !selectionLock;
    else
        gridLock = !gridLock;
}

void editor_texturesKey(int backwards) {
    // Adding 2 modulo 3 steps back without going negative, so the result always fits kNames.
    graphicsmode = backwards ? (graphicsmode + 2) % 3 : (graphicsmode + 1) % 3;
    static constexpr const char* kNames[] = {"disabled", "enabled", "enabled w/ animation"};
    printmessage16("2D mode textures %s", kNames[graphicsmode]);
}

void editor_setStartPosition() {
    startPosition.x = editorPos.x;
    startPosition.y = editorPos.y;
    startPosition.z = editorPos.z;
    startPosition.angle = editorAngle;
    startPosition.sector = editorSector;
    mapChanged = 1;
    printmessage16("Set starting position");
}

void editor_screenshot2D(int shift) {
    screenshot_capture("captxxxx.tga", shift ? 1 : 0);
    videoShowFrame(1);
}

// Takes the buttons by pointer because a Ctrl click that hits a sector removes the right button
// from them. Without Ctrl, the camera is set to the map point under the pointer in each pass with
// the button held.
void editor_rightButtonPan(int16_t* buttons) {
    const int16_t b = *buttons;
    const bool right = b & INPUT_MOUSE_RIGHT;
    if (right) {
        // Right together with another button does nothing unless something is highlighted or
        // selected.
        const bool otherWithNothing = (b & (INPUT_MOUSE_LEFT | INPUT_MOUSE_MIDDLE)) && pointHighlight < 0 &&
                                      selSectorCount <= 0 && selWallSpriteCount <= 0;
        if (!otherWithNothing) {
            if (editor_ctrlDown()) {
                int first = -1;
                // Where sectors overlap, the lowest index wins. With no hit the click is left in
                // the buttons.
                for (int s = 0; s < numsectors && first < 0; s++)
                    if (editor_pointInSector2D(aimPointX, aimPointY, zoom, pointerMapX, pointerMapY, s) == 1)
                        first = s;
                if (first >= 0) {
                    if (pointHighlight >= VIEW2D_SPRITE_BIT) { // a sprite: its index with that bit
                        if (gameHooks.spriteCommand)
                            gameHooks.spriteCommand(pointHighlight & (VIEW2D_SPRITE_BIT - 1));
                    } else if (!(b & INPUT_MOUSE_LEFT)) {
                        // No line highlighted (-1) has no sector either.
                        const bool ownLine = sectorofwall(lineHighlight) == first;
                        if (!ownLine && gameHooks.sectorCommand) gameHooks.sectorCommand(first);
                    }
                    *buttons = int16_t(b & ~INPUT_MOUSE_RIGHT);
                }
            } else {
                if (sideView && (b & INPUT_MOUSE_MIDDLE)) {
                    // The pointer's distance from the middle row becomes height: 3 rows below it
                    // at zoom 768 add 1024. The lower bound of 1 prevents a division by zero.
                    editorPos.z += int32_t((int64_t(aimPointY - ydim2d / 2) << 18) / std::max(zoom, 1));
                    // The map point is taken again on the middle row, because the vertical offset
                    // has already been spent on the height and must not move the camera across the
                    // map as well.
                    editor_screenToMap(aimPointX, ydim2d / 2, &pointerMapX, &pointerMapY);
                    yaxUpdateEditorMask(editorPos.z);
                }
                editorPos.x = pointerMapX;
                editorPos.y = pointerMapY;
                centrePointer();
                if (sideView) drawCameraPlace();
            }
            findCameraSectorWithZ();
        }
    }
    // Runs once on release. The flag was read before the Ctrl branch could clear the bit, so a
    // click consumed in this pass does not count as a release here.
    if ((prevMouseButtons & INPUT_MOUSE_RIGHT) && !right) {
        warpSystemMouse();
        editor_updateMouseCapture(*buttons);
    }
}
