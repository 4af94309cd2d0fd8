// The 2D mode's loop: entry, the pass, the frame, the status line, the pointer and leaving.
#include "editor/input/loop2d.h"

#include "editor/services/corruptcheck.h"
#include "editor/services/editkeys.h"
#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/command2d.h"
#include "editor/input/keys2d.h"
#include "editor/mapops/pointinsert.h"
#include "editor/mapops/drawsector.h"
#include "editor/files/mapio.h"
#include "editor/services/messages.h"
#include "editor/input/mouse2d.h"
#include "editor/services/settings.h"
#include "editor/mapops/spriteops.h"
#include "editor/mapops/transform2d.h"
#include "editor/services/statusline.h"
#include "editor/views/view2d.h"
#include "editor/input/view2dcontrols.h"
#include "editor/mapops/wallblocks.h"

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/core/version.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/draw2d/text.h"
#include "engine/draw2d/textured2d.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"
#include "engine/map/geometry.h"
#include "engine/platform/framepacing.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/timer.h"
#include "engine/video/engine.h"
#include "engine/view3d/classic_state.h"
#include "engine/video/videomode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The zoom and the zoom it eases towards start equal, so a new 2D mode does not zoom on its own.
static_assert(int(LOOP2D_ZOOM_START) == int(VIEW2D_ZOOM_START));

namespace {

// The SLOT values index editorKeys, the table of bound keys. MAP_NAME_BYTES counts the terminating
// zero too, so the longest dropped name that fits has 255 characters.
enum : int {
    SLOT_ZOOM_IN = 8,
    SLOT_ZOOM_OUT = 9,
    SLOT_2D_MODE = 14,
    MAP_NAME_BYTES = 256,
};

// What must outlive one pass. active is 1 from the entry of editor_loop2D to its end, droppedMap
// means something while droppedPending is set, and caption is the buffer that editor_tagCaption
// hands out.
struct Loop2DState {
    int active = 0;
    char droppedMap[MAP_NAME_BYTES] = {};
    int droppedPending = 0;
    char caption[32] = {};
};
Loop2DState state;

void loop2d_reset() {
    state = {};
}
const TestResetHook resetHook(loop2d_reset);
const bool startState = (loop2d_reset(), true);

// The engine timer's monotonic milliseconds: the same clock as the tick count, so a test that sets the
// timer's clock sets the loop's idle and redraw timing with it.
int32_t nowMs() {
    return int32_t(timer_millis());
}

// Calls the script hook when one is installed and does nothing otherwise, so the loop also runs
// without a script. The loop's own events leave the sprite at -1, as they concern no sprite.
void raise(int event, int spriteNumber = -1) {
    if (gameCalls.runScriptEvent) gameCalls.runScriptEvent(event, spriteNumber, 0);
}

// The mask wraps the index into the table's first 256 entries, so no n can read outside them.
uint8_t colour2D(int n) {
    return editorColorIndex[n & 255];
}

// One bit per sector, eight to a byte: sector 19 is bit 3 of byte 2, as 19 >> 3 is 2 and 19 & 7 is
// 3.
bool sectorGrayed(int s) {
    return (yaxGraySectors[s >> 3] >> (s & 7)) & 1;
}
bool wallGrayed(int w) {
    return (yaxGrayWalls[w >> 3] >> (w & 7)) & 1;
}

// Tests the pointer against the rectangle that drawHybridView last placed, borders excluded, so
// before the next frame the answer follows the old place. Without a valid camera sector it is
// false and the pointer belongs to the map. The lower bound of 1 on the size keeps the divisions
// defined.
bool pointerOverHybridView() {
    if (videoModeTag == VIDEO_MODE_TAG_3D || !hybrid2d3dMode) return false;
    if (editorSector < 0 || editorSector >= numsectors) return false;
    const int32_t size = std::max(hybrid2d3dSize, 1);
    return aimPointX > hybrid2d3dX && aimPointX < hybrid2d3dX + xdim / size && aimPointY > hybrid2d3dY &&
           aimPointY < hybrid2d3dY + ydim / size;
}

bool movementKeysQuiet() {
    return editorTurnVel == 0 && editorForwardVel == 0 && editorStrafeVel == 0;
}

bool zoomKeysHeld() {
    return editor_keyDown(editorKeys[SLOT_ZOOM_IN]) || editor_keyDown(editorKeys[SLOT_ZOOM_OUT]);
}

// The screen point of a map point at the view's centre, with its height in the side view.
void projectToScreen(int32_t x, int32_t y, int32_t z, int32_t* sx, int32_t* sy) {
    int32_t dx = 0, dy = 0;
    // The offset from the camera is projected, not the map point itself, so the camera's own
    // position lands on the view's centre. In the side view the height difference then moves the
    // point along the screen's y axis.
    draw2d_projectPoint(&dx, &dy, x - editorPos.x, y - editorPos.y, zoom);
    *sx = view2dCenterX + dx;
    *sy = view2dCenterY + dy;
    if (sideView) *sy += draw2d_sideHeightToScreen(z - editorPos.z, zoom);
}

// An index outside the map gives height 0, so callers may pass the result of a failed
// wall-to-sector search without a test of their own.
int sectorFloorAt(int s, int32_t x, int32_t y) {
    return (s >= 0 && s < numsectors) ? getflorzofslope(s, x, y) : 0;
}

// The free end of the outline being drawn follows the pointer, snapped to a nearby wall point (not its
// own old place) or the grid.
void placeOutlineEnd() {
    // The same condition as drawing in pass. With 100 walls in the map an outline may end at wall
    // 100 up to 0x3FFF; the idle value -1 fails the test because it lies below numwalls.
    if (!(numwalls >= 0 && numwalls <= newnumwalls && newnumwalls < 0x4000)) return;
    int32_t x = pointerMapX, y = pointerMapY;
    editor_snapPoint(editor_commandContext2D(), newnumwalls, &x, &y);
    // The free end sits at index newnumwalls, at or past the map's own walls, so moving it changes
    // no wall that belongs to a sector.
    wallSet(newnumwalls, &wall::x, x);
    wallSet(newnumwalls, &wall::y, y);
}

void drawStartArrow() {
    int32_t x, y;
    projectToScreen(startPosition.x, startPosition.y, startPosition.z, &x, &y);
    // An arrow whose centre is off the screen, or within two pixels of its edge, is left out
    // whole.
    if (x < 2 || x > xdim - 3 || y < 2 || y > ydim2d - 3) return;
    int a = startPosition.angle;
    if (sideView) a += sideViewAngle;
    // A circle has 2048 angle units, so adding 512 turns the sine table into a cosine. The length
    // grows with the zoom: zoom 768 and a table value of 16384 give 12582912 >> 11 = 6144, and
    // 6144 / 768 = 8 pixels. The 64-bit product leaves room for large zooms.
    const int64_t c = ((int64_t(zoom) * sineTable[(a + 512) & 2047]) >> 11) / 768;
    int64_t s = ((int64_t(zoom) * sineTable[a & 2047]) >> 11) / 768;
    int64_t cy = c;
    if (sideView) {
        s = draw2d_sideScale(int32_t(s));
        cy = draw2d_sideScale(int32_t(c));
    }
    const int col = colour2D(6);
    // The shaft runs through the start point, then two lines go from its tip to the sides. With c
    // = 8 and s = 0 the shaft goes from x - 8 to x + 8, and the head's lines end 8 pixels above
    // and below the centre.
    drawline16(int32_t(x - c), int32_t(y - s), int32_t(x + c), int32_t(y + s), col);
    drawline16(int32_t(x + c), int32_t(y + s), int32_t(x + s), int32_t(y - cy), col);
    drawline16(int32_t(x + c), int32_t(y + s), int32_t(x - s), int32_t(y + cy), col);
}

// The field a link kind names: the two extra bits are the same field.
int32_t linkField(int32_t bit) {
    return bit == LINKTAG_EXTRA2 ? LINKTAG_EXTRA : bit;
}
} // namespace

void editor_drawSpriteLinks2D() {
    if (!editor_keyDown(EKEY_LSHIFT) || selWallSpriteCount > 0) return;
    // pointHighlight holds either a wall index or, with VIEW2D_SPRITE_BIT set, a sprite index in
    // the bits below it. The sign must be tested first: -1 has that bit set as well.
    if (pointHighlight < 0 || !(pointHighlight & VIEW2D_SPRITE_BIT)) return;
    const int from = pointHighlight & (VIEW2D_SPRITE_BIT - 1);
    if (from >= MAXSPRITES || sprites[from].statnum == MAXSTATUS) return;
    // The script says which field links this sprite to others (0 without a script: nothing is drawn).
    const int32_t kinds = editor_spriteLinkType(1, from) & 0x7F;
    if (!kinds) return;
    // kinds & -kinds keeps the lowest set bit, so a sprite with several link kinds is matched by
    // one field: kinds 6 gives 2. The other sprites are reduced in the same way before the
    // comparison below.
    const int32_t field = linkField(kinds & -kinds);
    const int32_t value = editor_spriteLinkField(sprites[from], field);
    const int32_t a[3] = {sprites[from].x, sprites[from].y, sprites[from].z};
    // Going through the sector lists visits the sprites that are placed in a sector. The step
    // count ends the walk even if a damaged list runs in a circle.
    for (int s = 0; s < numsectors; s++)
        for (int i = headspritesect[s], steps = 0; i >= 0 && steps < MAXSPRITES;
             i = nextspritesect[i], steps++) {
            if (i == from) continue;
            const int32_t other = editor_spriteLinkType(1, i) & 0x7F;
            if (!other || linkField(other & -other) != field) continue;
            if (editor_spriteLinkField(sprites[i], field) != value) continue;
            const int32_t b[3] = {sprites[i].x, sprites[i].y, sprites[i].z};
            // A line is drawn when both the field and its value agree, so two sprites that use
            // different fields for the same number stay unlinked.
            editor_drawLine2D(a, b, colour2D(12), 0x33333333);
        }
}

namespace {
void drawSectorCaptions() {
    // Below zoom 768 sector captions are left out; the wall and sprite captions use the same
    // limit, except for the outline being drawn.
    if (zoom < 768 || !gameHooks.sectorText2D) return;
    for (int s = 0; s < numsectors; s++) {
        if (sectorGrayed(s)) continue;
        if (sectors[s].lotag == 0 && sectors[s].hitag == 0) continue;
        const char* text = gameHooks.sectorText2D(s);
        if (!text || !text[0]) continue;
        const int start = sectors[s].wallptr, count = sectors[s].wallnum;
        if (count <= 0 || start < 0 || start + count > numwalls) continue;
        // The caption goes to the mean of the sector's wall points, which can lie outside a sector
        // with a hollow shape. The sums are 64-bit because many large coordinates can exceed 32
        // bits.
        int64_t sx = 0, sy = 0;
        for (int w = start; w < start + count; w++) {
            sx += walls[w].x;
            sy += walls[w].y;
        }
        const int32_t x = int32_t(sx / count), y = int32_t(sy / count);
        drawlabel(text, colour2D(0), colour2D(7), colour2D(7) - 3, x, y, getflorzofslope(s, x, y));
    }
}

void drawWallCaptions() {
    if (!gameHooks.wallText2D) return;
    // Far zoomed out, just the outline's walls keep their captions. With numwalls 100 and no
    // outline, last is 99 and first is 100, so the loop does not run; with an outline drawFrame
    // runs with numwalls equal to newnumwalls, and the one index left is the free end.
    const int last = newnumwalls >= numwalls ? newnumwalls : numwalls - 1;
    const int first = zoom >= 768 ? 0 : numwalls;
    for (int w = last; w >= first; w--) {
        if (w < numwalls && wallGrayed(w)) continue;
        if (walls[w].lotag == 0 && walls[w].hitag == 0) continue;
        const char* text = gameHooks.wallText2D(w);
        if (!text || !text[0]) continue;
        const int p2 = walls[w].point2;
        if (p2 < 0 || p2 >= MAXWALLS) continue;
        const int32_t x = int32_t((int64_t(walls[w].x) + walls[p2].x) / 2);
        const int32_t y = int32_t((int64_t(walls[w].y) + walls[p2].y) / 2);
        int32_t z = 0;
        // Outline walls belong to no sector yet, so they are not looked up and their caption stays
        // at height 0.
        if (w < numwalls) z = sectorFloorAt(sectorofwall(w), x, y);
        drawlabel(text, colour2D(0), colour2D(31), colour2D(31) - 3, x, y, z);
    }
}

void drawSpriteCaptions() {
    if (zoom < 768) return;
    for (int i = 0; i < MAXSPRITES; i++) {
        if (sprites[i].statnum == MAXSTATUS) continue;
        const int s = sprites[i].sectnum;
        if (s < 0 || s >= numsectors || sectorGrayed(s)) continue;
        editor_drawSpriteCaption(i);
    }
    // The sprite under the pointer is drawn a second time so that its caption lies over its
    // neighbours'. This call has no gray test, so the caption also shows for a sprite in a grayed
    // sector.
    if (pointHighlight >= 0 && (pointHighlight & VIEW2D_SPRITE_BIT))
        editor_drawSpriteCaption(pointHighlight & (VIEW2D_SPRITE_BIT - 1));
}

void drawPointerGuides() {
    if (!editor_keyDown(EKEY_LSHIFT) || pointerOverHybridView()) return;
    if (!sideView && selWallSpriteCount > 0) return;
    // The pattern is shared by the 2D lines, so it is put back after the two guides; otherwise
    // whatever is drawn next, such as the pointer, would be dashed too.
    const uint32_t saved = draw2d_linePattern;
    draw2d_linePattern = 0x0F0F0F0F;
    drawline16(0, aimPointY, xdim - 1, aimPointY, colour2D(15));
    drawline16(aimPointX, 0, aimPointX, ydim2d - 1, colour2D(15));
    draw2d_linePattern = saved;
    // Shift is still down from the key it went with (Shift + G, Shift + Backspace): the message of that
    // key keeps the line for its time, and a notice until the user acts; the map point shows once the
    // line holds nothing newer.
    editor_showStatusInfo("(%d,%d)", pointerMapX, pointerMapY);
}

void drawHybridView() {
    if (!hybrid2d3dMode || videoModeTag == VIDEO_MODE_TAG_3D) return;
    const int32_t size = std::max(hybrid2d3dSize, 1);
    // The view sits in the lower right corner. With a 1024 by 768 screen and size 4 it is 256 by
    // 192 pixels, and its corner is at 1024 - 256 - 4 = 764 and 768 - 192 - 30 = 546.
    // pointerOverHybridView reads these two values.
    hybrid2d3dX = xdim - xdim / size - 4;
    hybrid2d3dY = ydim - ydim / size - 30;
    editor_findCameraSector(true);
    if (editorSector < 0) editor_findCameraSector(false);
    if (editorSector < 0) return;
    int32_t ceilZ, floorZ;
    sectorGetCeilFlorZ(editorSector, editorPos.x, editorPos.y, &ceilZ, &floorZ);
    // Keeps the camera 1024 units off the ceiling and the floor; z grows downwards. The inner max
    // stops the upper bound from falling below the lower one, which std::clamp does not allow:
    // with ceiling 0 and floor 1000 both bounds are 1024. The new height stays in editorPos after
    // the drawing.
    editorPos.z = std::clamp(editorPos.z, ceilZ + 1024, std::max(ceilZ + 1024, floorZ - 1024));
    const int savedMode = currentRendmode;
    const int32_t savedX = aimPointX, savedY = aimPointY;
    currentRendmode = 0;
    const int32_t x1 = hybrid2d3dX, y1 = hybrid2d3dY, x2 = x1 + xdim / size, y2 = y1 + ydim / size;
    videoSetViewWindow(x1, y1, x2, y2);
    videoClearViewWindow(-1);
    // The 3D drawing expects a pointer in full-screen coordinates, so the offset within the small
    // view is multiplied by its size divisor: an x of 864 in a view that starts at 764 with size 4
    // becomes 400. The real position is restored afterwards, as the rest of the pass needs it.
    aimPointX = std::clamp((aimPointX - x1) * size, 12, xdim - 13);
    aimPointY = std::clamp((aimPointY - y1) * size, 12, ydim - 13);
    editor_draw3DView();
    currentRendmode = savedMode;
    aimPointX = savedX;
    aimPointY = savedY;
    videoSetViewWindow(0, 0, xdim, ydim);
    const int col = colour2D(15);
    drawline16(x1, y1, x2, y1, col);
    drawline16(x2, y1, x2, y2, col);
    drawline16(x2, y2, x1, y2, col);
    drawline16(x1, y2, x1, y1, col);
}

// A Ctrl box whose corners meet picks the loop under the pointer, not what lies in a box: its end in the
// key tests compares the corners so (as map points, or as screen points in the side view), and so does
// the hint.
bool boxCornersDiffer() {
    int32_t ax = mouse2d.boxStartX, ay = mouse2d.boxStartY, bx = aimPointX, by = aimPointY;
    if (!sideView) {
        editor_screenToMap(mouse2d.boxStartX, mouse2d.boxStartY, &ax, &ay);
        editor_screenToMap(aimPointX, aimPointY, &bx, &by);
    }
    return ax != bx || ay != by;
}

// A triangle wave from 0 up to amplitude and back over period ticks. pulse(64, 2) gives 0 at phase
// 0, 1 at 16, 2 at 32 and 1 again at 48. The period must be at least 2, or half would be zero.
int pulse(int32_t period, int32_t amplitude) {
    const int32_t phase = timer_tickCount % period;
    const int32_t half = period / 2;
    return (phase < half ? phase : period - phase) * amplitude / half;
}

void drawPointer() {
    int col;
    if (selectionLock)
        col = colour2D(13);
    else if (gridLock)
        col = 255;
    else
        col = pulse(128, 1) ? whiteColorIndex : colour2D(0);
    // Later tests outrank earlier ones: a pending sector join replaces the lock and grid colours,
    // and a corrupt wall under the pointer replaces the join's colour in turn.
    if (loop2dCall.joinPendingSector >= 0) col = colour2D(11);

    if (corruptLevel > 0 && corruptErrorCount > 0) {
        if (pointHighlight >= 0 && !(pointHighlight & VIEW2D_SPRITE_BIT)) {
            // Each error carries its subject bits together with the index, so a wall is found by
            // comparing the combined value; a sector with the same number does not match.
            for (int i = 0; i < corruptErrorCount; i++)
                if (corruptErrors[i] == (CORRUPT_SUBJECT_WALL | pointHighlight)) {
                    printext16(aimPointX + 6, aimPointY - 14, colour2D(13), colour2D(0), "corrupt wall", 0);
                    col = colour2D(13);
                    break;
                }
        }
        char text[64];
        // A count that has reached the limit of the error list is printed as a lower bound, with
        // ">=" before it.
        snprintf(text, sizeof text, "Map corrupt (level %d): %s%d errors", corruptLevel,
                 corruptErrorCount >= CORRUPT_MAX_ERRORS ? ">=" : "", corruptErrorCount);
        printext16(8, 8, colour2D(13) + pulse(64, 2), colour2D(0), text, 0);
    }

    if (selSectorCount == 0 || selWallSpriteCount == 0) {
        const int hint = colour2D(14);
        // A semicolon alone draws a minus beside the pointer; the apostrophe adds the upright
        // stroke, which makes it a plus.
        if (editor_keyDown(EKEY_APOSTROPHE) || editor_keyDown(EKEY_SEMICOLON)) {
            drawline16(aimPointX + 12, aimPointY - 16, aimPointX + 20, aimPointY - 16, hint);
            if (editor_keyDown(EKEY_APOSTROPHE))
                drawline16(aimPointX + 16, aimPointY - 20, aimPointX + 16, aimPointY - 12, hint);
        }
        if (selSectorCount == 0 && editor_keyDown(EKEY_RSHIFT))
            printext16(aimPointX + 6, aimPointY + 6, colour2D(12), -1, "ALL", 0);
        if (selWallSpriteCount == 0) {
            if (editor_ctrlDown() && boxCornersDiffer())
                printext16(aimPointX + 6, aimPointY - 14, colour2D(12), -1, "SPR ONLY", 0);
            if (editor_keyDown(EKEY_END))
                printext16(aimPointX + 6, aimPointY + 6, colour2D(12), -1, "ALL", 0);
        }
    }

    const int32_t x = aimPointX, y = aimPointY;
    // Four separate strokes leave the pixel at the pointer itself uncovered, so the exact spot
    // stays visible.
    drawline16(x, y - 8, x, y - 1, col);
    drawline16(x, y + 1, x, y + 8, col);
    drawline16(x - 8, y, x - 1, y, col);
    drawline16(x + 1, y, x + 8, y, col);

    if (lineHighlight >= 0 && lineHighlight < numwalls) {
        const wall& a = walls[lineHighlight];
        const wall& b = walls[a.point2];
        // The point of the line nearest to the pointer, in doubles: the marker only needs a pixel.
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double len2 = dx * dx + dy * dy;
        // t is the pointer's projection on the wall, 0 at its first point and 1 at its second. For
        // a wall from (0,0) to (1000,0) and a pointer at (250,300), t is 250000 / 1000000 = 0.25
        // and the marker sits at (250,0). A wall of no length takes t = 0 instead of dividing by
        // zero, and the clamp keeps the marker on the wall.
        double t =
            len2 > 0 ? ((double(pointerMapX) - a.x) * dx + (double(pointerMapY) - a.y) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        int32_t sx, sy;
        const int32_t px = int32_t(a.x + t * dx), py = int32_t(a.y + t * dy);
        projectToScreen(px, py, sectorFloorAt(sectorofwall(lineHighlight), px, py), &sx, &sy);
        const int mark = std::max(0, colour2D(14) - pulse(64, 2));
        drawline16(sx - 2, sy - 2, sx + 2, sy - 2, mark);
        drawline16(sx + 2, sy - 2, sx + 2, sy + 2, mark);
        drawline16(sx + 2, sy + 2, sx - 2, sy + 2, mark);
        drawline16(sx - 2, sy + 2, sx - 2, sy - 2, mark);
        drawline16(sx + 3, sy - 3, sx + 6, sy - 6, mark);
    }
}

// The order is the stacking: textures, grid, map, captions, status line, selection fills, and the
// pointer on top. The side view must be set up first, since the projections that follow depend on
// it.
void drawFrame() {
    draw2d_clear();
    if (sideView) draw2d_setupSideView();
    raise(SCRIPT_EVENT_BEFORE_DRAW_2D);

    if (graphicsmode != 0 && (!sideView || sideViewElevation == 512)) {
        // The set of sectors to texture is rebuilt for each textured frame from those not grayed
        // out, so a change of the gray mask shows at once.
        memset(shownSectors, 0, sizeof shownSectors);
        for (int s = 0; s < numsectors; s++)
            if (!sectorGrayed(s)) shownSectors[s >> 3] |= uint8_t(1 << (s & 7));
        videoSetViewWindow(0, 0, xdim - 1, ydim2d - 1);
        if (graphicsmode == 2) frameClock = timer_tickCount;
        // 1536 is the angle of the plain map view. The side view turns it the other way and wraps
        // it: a side angle of 1600 gives -64, which the mask makes 1984.
        const int16_t angle = int16_t(sideView ? (1536 - sideViewAngle) & 2047 : 1536);
        drawTextured2dMap(editorPos.x, editorPos.y, zoom, angle);
    }
    if (autoGrid) grid = editor_autoGridLevel(zoom);
    draw2d_grid(editorPos.x, editorPos.y, editorPos.z, editorSector, zoom, int16_t(grid));
    if (gameHooks.beforeFrame) gameHooks.beforeFrame();
    draw2d_map(editorPos.x, editorPos.y, editorPos.z, editorAngle, zoom);
    drawStartArrow();
    editor_drawSpriteLinks2D();
    drawSectorCaptions();
    drawWallCaptions();
    drawSpriteCaptions();
    raise(SCRIPT_EVENT_AFTER_DRAW_2D);

    char position[64], counts[200];
    int32_t countsColour = whiteColorIndex;
    editor_statusTexts2D(position, sizeof position, counts, sizeof counts, &countsColour);
    // The test for a negative age lets a message expire if the tick clock has been set back;
    // otherwise it would stay until the clock caught up.
    const int32_t lineAge = timer_tickCount - statusLineTime;
    if (statusLineText[0] && ((lineAge >= 0 && lineAge < LOOP2D_MESSAGE_TICKS) || editor_noticeHeld())) {
        // A message stays readable for a while before the position and counts take the line back; a
        // notice until the user acts.
        editor_drawStatusLine(statusLineText);
    } else {
        editor_clearStatusLine();
        printext16(8, ydim - STATUS_TEXT_OFFSET, whiteColorIndex, -1, position, 0);
        printext16(LOOP2D_COUNTS_X, ydim - STATUS_TEXT_OFFSET, countsColour, -1, counts, 0);
    }

    if (selSectorCount >= 0)
        for (int s = 0; s < numsectors; s++)
            if ((selSectors[s >> 3] >> (s & 7)) & 1) editor_fillSector2D(s, -1, 0);

    editor_drawTransformPreview2D();
    // A screen in the band stays over the map until the user acts on it; the pointer still moves over it.
    editor_drawHeldStatusBar();
    drawPointerGuides();
    drawline16(aimPointX, 0, aimPointX, 8, colour2D(15));
    drawline16(0, aimPointY, 8, aimPointY, colour2D(15));
    // Comes before the pointer test below because it sets the view's place for this frame. Over
    // the small view no map pointer is drawn.
    drawHybridView();
    if (!pointerOverHybridView()) drawPointer();
}

// Mouse motion of this pass. It runs whether or not the pointer is over the 2D/3D view: the pointer is
// judged over the view from the position this step leaves, so a pointer that skipped this step while
// over the view would be held there and no 2D key would act again.
void pointerMotion() {
    const int32_t buttons = passMouseButtons;
    // A grabbed mouse reports movement, which is added to the pointer; a free one reports its
    // window position, which replaces it.
    if (input_grabWanted && input_mouseGrabbed) {
        if (input_mouseActive && input_appActive) {
            aimPointX += input_mouseDelta.x;
            aimPointY += input_mouseDelta.y;
        }
        // Cleared even when the movement was not used, so motion gathered while the window was
        // inactive cannot make the pointer jump later.
        input_mouseDelta = {0, 0};
    } else {
        // Window pixels are divided by the upscale factor to get frame pixels: with factor 2,
        // window x 600 is pointer x 300.
        const int32_t scale = std::max(upscalefactor, 1);
        aimPointX = input_mousePos.x / scale;
        aimPointY = input_mousePos.y / scale;
    }
    aimPointX =
        std::clamp<int32_t>(aimPointX, LOOP2D_POINTER_TOP, std::max<int32_t>(LOOP2D_POINTER_TOP, xdim - 9));
    aimPointY =
        std::clamp<int32_t>(aimPointY, LOOP2D_POINTER_TOP, std::max<int32_t>(LOOP2D_POINTER_TOP, ydim - 9));
    // A button in ignoredButtons stays hidden until it is released. With ignored 1 and buttons 3
    // the pass sees 2; once button 1 is up, the mask drops its bit and the next press counts
    // again.
    loop2dCall.ignoredButtons &= buttons;
    passMouseButtons = int16_t(buttons & ~loop2dCall.ignoredButtons);
}

// The camera's keyboard movement and the picks under the pointer, while the pointer is off the 2D/3D view.
void pointerStep() {
    frameTicks3D = frameTicks;
    editor_applyKeyMovement();

    // Taken after the keyboard movement, so the map point and the picks below belong to the
    // camera's new position.
    editor_screenToMap(aimPointX, aimPointY, &pointerMapX, &pointerMapY);
    pointHighlight = int16_t(editor_pickPoint(pointerMapX, pointerMapY, pointHighlight));
    lineHighlight = int16_t(editor_pickLine(pointerMapX, pointerMapY, lineHighlight, 0));
    insertLineHighlight = int16_t(editor_pickLine(pointerMapX, pointerMapY, insertLineHighlight, 1));
    // The side view gives the pointer no sector, so users of pointerSector must accept -1. In the
    // plan view the last sector is the starting point of the search.
    if (sideView) {
        pointerSector = -1;
    } else {
        int16_t s = pointerSector;
        updatesectorneighbor(pointerMapX, pointerMapY, &s, 256, 1536); // -1 in s when not found
        if (s < 0) sectorFindOutward(pointerMapX, pointerMapY, &s);
        pointerSector = s;
    }
}

// Decides whether this pass redraws. Even with nothing moving a frame is due after
// LOOP2D_REDRAW_MS, which keeps pulsing colours and expiring messages going; an outline in
// progress forces a redraw because its end follows the pointer.
bool mustDraw(bool mouseMoved) {
    if (nowMs() - loop2dCall.lastDrawMs > LOOP2D_REDRAW_MS) return true;
    if (!movementKeysQuiet() || zoomKeysHeld() || mouseMoved || passMouseButtons != 0) return true;
    if (editor_keyDown(EKEY_Q) || editor_keyDown(EKEY_W) || newnumwalls >= 0) return true;
    return false;
}

// True when nothing is held or moving that needs steady passes. An unfinished zoom counts as
// movement, since it advances by one step per pass.
bool mayIdle() {
    if (!movementKeysQuiet() || pointerOverHybridView() || zoom != zoomTarget) return false;
    static constexpr int heldKeys[] = {EKEY_Q, EKEY_W, EKEY_KP8, EKEY_KP4, EKEY_KP6, EKEY_KP2};
    if (zoomKeysHeld()) return false;
    for (int k : heldKeys)
        if (editor_keyDown(k)) return false;
    return prevMouseButtons == 0;
}

void easeZoom() {
    const int32_t d = zoomTarget - zoom;
    if (d == 0) return;
    const int32_t magnitude = std::abs(d);
    // Moves an eighth of the distance per tick, capped so that it cannot pass the target: from 768
    // to 1024 with 2 ticks the step is 256 / 8 * 2 = 64, giving 832. Below a distance of 8 the
    // division would yield 0, so the last part goes one unit per pass.
    int32_t step =
        magnitude >= 8 ? int32_t(std::min<int64_t>(int64_t(magnitude / 8) * frameTicks, magnitude)) : 1;
    zoom += d > 0 ? step : -step;
}

void leaveAndSwitchTo3D(bool* stay);

void openDroppedMap() {
    if (!state.droppedPending) return;
    // Cleared before the outcome is known, so a refused or failed drop is reported once and not
    // again on the following passes.
    state.droppedPending = 0;
    if (mapChanged) {
        editor_reportFailure("You have unsaved changes.");
        return;
    }
    // Detached sectors are joined again before the map is replaced. If the open fails they are
    // detached once more, which puts the selection back in its 2D state.
    editor_rejoinDetachedSectors();
    const int result = editor_openMap(state.droppedMap, 0);
    if (result != 0) {
        editor_detachHighlightedSectors(0);
        editor_reportOpenFailure(result);
        return;
    }
    editor_resetLoop2DState(editorPos.z);
}

// One pass of the loop: the loop itself tests the 2D-mode key for its end.
void pass() {
    framepacing_wait(framepacing_rateOf(r_maxfps, sdlayer_refreshRate));
    easeZoom();

    bool waited = false;
    // Sleeping starts after a quiet stretch: each busy pass pushes the deadline ahead. The wait is
    // what remains of LOOP2D_IDLE_WAIT_MS since the last event pump, or zero if that time has gone
    // by, and an event ends it early.
    if (mayIdle() && timer_tickCount >= loop2dCall.idleDeadline) {
        const int32_t wait = std::max(0, LOOP2D_IDLE_WAIT_MS - (nowMs() - loop2dCall.lastPumpMs));
        sdlayer_waitForEvent(wait);
        waited = true;
    } else if (!mayIdle()) {
        loop2dCall.idleDeadline = timer_tickCount + LOOP2D_IDLE_AFTER_TICKS;
    }

    loop2dCall.lastPumpMs = nowMs();
    // Must be read before the pump, which updates the position; the comparison afterwards tells
    // mustDraw whether the mouse moved.
    const InputPoint before = input_mousePos;
    // A request to close the window is turned into a press of Escape, so the key tests handle it
    // like the key.
    if (sdlayer_pumpEvents() == -1 && input_quitRequested) {
        editor_keyState(EKEY_ESC) = 1;
        input_quitRequested = 0;
    }
    const bool mouseMoved = before.x != input_mousePos.x || before.y != input_mousePos.y ||
                            input_mouseDelta.x != 0 || input_mouseDelta.y != 0;
    // Time spent asleep must not count as elapsed play time, or the first key after a pause would
    // move the camera by the whole wait. The clock restarts and this pass gets 0 ticks.
    if (waited) {
        lastPassClock = timer_tickCount;
        frameTicks = 0;
    }
    osd_runQueued();

    // The greeting of the first seconds shows only while the line holds nothing newer: it covers no
    // message (a save's outcome, a key's answer) and no notice the user has yet to act on (the first
    // map's, shown as the 2D mode starts).
    if (timer_tickCount < 360) {
        editor_showStatusInfo("%s %s", PROGRAM_NAME, PROGRAM_REVISION);
    } else if (timer_tickCount < 720) {
        // No key opens a help screen, so the greeting sends the user to none.
        editor_showStatusInfo("This is a test release; always keep backups of your maps.");
    }

    // Saved before the new read, so a press or release can be told by comparing the two. With the
    // console open, the window inactive or the pointer outside it, the buttons read as released.
    prevMouseButtons = passMouseButtons;
    const bool takeMouse = input_appActive && input_mouseInWindow && !consoleShown;
    passMouseButtons = int16_t(takeMouse ? input_readMouseButtons() : 0);
    editor_updateMouseCapture(passMouseButtons);
    editor_updateStatusBarHold(passMouseButtons);

    if (!consoleShown) pointerMotion();
    if (!consoleShown && !pointerOverHybridView()) pointerStep();

    const int16_t savedNumwalls = int16_t(numwalls);
    const bool drawing = numwalls >= 0 && numwalls <= newnumwalls && newnumwalls < 0x4000;
    if (drawing) placeOutlineEnd();

    if (mustDraw(mouseMoved)) {
        // The outline's walls lie past the map's count, so it is raised while the frame is drawn.
        // With 100 map walls and newnumwalls 103, walls 100 to 102 are drawn as well. It goes back
        // before the key tests, which must see the map's own count.
        if (drawing) numwalls = newnumwalls;
        drawFrame();
        numwalls = savedNumwalls;
        osd_draw();
        loop2dCall.lastDrawMs = nowMs();
    }
    // With the console open the pass ends here: no key reaches the editor, and a dropped map stays
    // pending until the console is closed.
    if (consoleShown) {
        videoShowFrame(0);
        return;
    }
    input_consumeWheel = 1;
    raise(SCRIPT_EVENT_KEYS_2D);
    if (gameHooks.frameKeys) gameHooks.frameKeys();
    if (!pointerOverHybridView()) editor_keyTests2D();

    videoShowFrame(1);
    // The ticks measured here drive the zoom and the camera movement of the next pass.
    frameTicks = timer_tickCount - lastPassClock;
    lastPassClock = timer_tickCount;

    if (editor_keyDown(editorKeys[SLOT_2D_MODE])) editor_request3DMode();
    // Done after drawing and key tests, so the map is not replaced while a step of this pass still
    // uses its walls and highlights.
    openDroppedMap();
    raise(SCRIPT_EVENT_PASS_END_2D);
}

// Switches back to the 3D video mode; on failure the 2D mode is kept (set again when the engine lost
// it) and *stay is set; when neither mode can be had, the map is saved as the crash copy and the
// process ends.
void leaveAndSwitchTo3D(bool* stay) {
    *stay = false;
    // The map is made whole and repaired before the switch, because the 3D mode works on the
    // joined map. If the switch fails, the sectors are detached again below.
    editor_rejoinDetachedSectors();
    editor_repairLoadedMap();
    if (videoSwitchTo3d(fullscreen, videoModeWidth, videoModeHeight, bpp3d, upscalefactor) < 0) {
        LOG_F(LOG_ERROR, "%d * %d not supported in this graphics mode", xdim, ydim);
        editor_message("%d * %d not supported in this graphics mode", xdim, ydim);
        // The failed switch may have left the engine in 3D mode or in none, so the 2D mode is set
        // again. If that fails too, the map is saved before the shutdown, while it is still in
        // memory.
        if (videoModeTag == VIDEO_MODE_TAG_3D || videoModeTag == 0) {
            if (videoSwitchTo2d(fullscreen, videoModeWidth, videoModeHeight, upscalefactor) < 0) {
                editor_crashSave();
                if (gameHooks.onExit) gameHooks.onExit();
                engineShutdown();
                exit(1);
            }
        }
        ydim2d = ydim - STATUS_BAR_ROWS;
        editorStatusTop = ydim - VIDEO_2D_PANEL_TOP;
        updatehighlightsector();
        editor_detachHighlightedSectors(0);
        // Without this the loop would see the same key press on its next turn and try the failing
        // switch again.
        editor_keyState(editorKeys[SLOT_2D_MODE]) = 0;
        *stay = true;
        return;
    }
    // Turns the gamma value into a brightness step from 0 to 15: gamma 1 gives 0, 1.5 gives 5, and
    // 2.5 or more gives 15.
    const float value = (vid_gamma - 1.f) * 10.f;
    palette_setCurrent(int(std::max(0.f, std::min(value, 15.f))), 0, 0);
    // The 2D view may have changed the camera's height, so the one from the entry, or from a map
    // opened since, is put back.
    editorPos.z = loop2dCall.entryZ;
    aimPointX = std::clamp(aimPointX, 8, std::max(8, xdim - 9));
    // Stretches the pointer's y from the shorter map area to the full screen: with ydim 600, y 228
    // becomes 228 * 600 / 456 = 300. A screen of 144 rows or fewer is not scaled, and the clamp
    // then bounds the result.
    const int32_t denominator = ydim - 144;
    if (denominator > 0) aimPointY = int32_t(int64_t(aimPointY) * ydim / denominator);
    aimPointY = std::clamp(aimPointY, 8, std::max(8, ydim - 9));
    raise(SCRIPT_EVENT_TO_3D);
}

} // namespace

// Drops the outline, pending join, circle and drag, whose wall and sector numbers would mean
// nothing in another map. INT32_MIN leaves the stored camera height alone, as the loop's entry
// needs; another value becomes the height used on return to 3D.
void editor_resetLoop2DState(int32_t newMapZ) {
    newnumwalls = -1;
    loop2dCall.joinPendingSector = -1;
    circleWall = -1;
    circlePointCount = LOOP2D_CIRCLE_POINTS_START;
    mouse2d.sectorGrabbed = false; // no highlighted sector is being dragged in the new map
    if (newMapZ != INT32_MIN) loop2dCall.entryZ = newMapZ;
}

int editor_loop2DActive() {
    return state.active;
}

// Stores the name for the end of a pass instead of opening the map at once. A name that does not
// fit is refused, since a shortened one could point to another file. A second drop before then
// replaces the first.
void editor_deferDroppedMap(const char* name) {
    if (strlen(name) >= sizeof state.droppedMap) {
        editor_reportFailure("^13The dropped file's name is too long.");
        return;
    }
    snprintf(state.droppedMap, sizeof state.droppedMap, "%s", name);
    state.droppedPending = 1;
}

// The text lives in one shared buffer that the next call overwrites, so a caller that needs two
// captions must copy the first. Two of the longest numbers with the comma take 23 characters,
// which fits.
const char* editor_tagCaption(int32_t hitag, int32_t lotag) {
    if (hitag == 0 && lotag == 0)
        state.caption[0] = 0;
    else
        snprintf(state.caption, sizeof state.caption, "%d,%d", hitag, lotag);
    return state.caption;
}

void editor_statusTexts2D(char* position, int positionSize, char* counts, int countsSize,
                          int32_t* countsColour) {
    char text[256];
    // Any count over the smaller limits switches the printed limits and the colour to the large
    // format. Bunches do so by themselves, so a map with them shows 4096 sectors as its limit.
    bool large = numsectors > 1024 || numwalls > 8192 || Numsprites > 4096 || yaxBunchCount > 0;
    snprintf(text, sizeof text, "x:%d y:%d ang:%d r%d", editorPos.x, editorPos.y, editorAngle,
             undoRevision - 1);
    // Width and precision are equal, so the text is both padded and cut to a fixed number of
    // columns and covers what was drawn there before.
    snprintf(position, size_t(positionSize), "%-*.*s", LOOP2D_POSITION_COLUMNS, LOOP2D_POSITION_COLUMNS,
             text);

    // A selection of walls and sprites takes precedence over one of sectors, and the map's totals
    // show when there is neither. One list holds both walls and sprites, so the walls are what is
    // left after counting entries with the sprite bit.
    if (selWallSpriteCount > 0) {
        int sprites = 0;
        for (int i = 0; i < selWallSpriteCount; i++)
            if (selWallSpriteList[i] & VIEW2D_SPRITE_BIT) sprites++;
        snprintf(text, sizeof text, "%d sprites, %d walls selected", sprites, selWallSpriteCount - sprites);
        large = true;
    } else if (selSectorCount > 0) {
        snprintf(text, sizeof text, "%d sectors with a total of %d walls selected", selSectorCount,
                 selSectorWallTotal);
        if (sectorRotationTotal != 0)
            snprintf(text + strlen(text), sizeof text - strlen(text), " (ang=%d)", sectorRotationTotal);
        large = true;
    } else {
        const bool bunches = yaxBunchCount > 0;
        // n is where the second half of the text starts. A small map on a wide screen reads like
        // "120/1024 sec. 900/8192 wal. 50/4096 spr."; below 800 pixels the limits are shortened to
        // "8k" and "4k".
        int n = snprintf(text, sizeof text, "%d/%d %s. %d", numsectors, large ? 4096 : 1024,
                         bunches ? "SEC" : "sec", numwalls);
        const size_t rest = sizeof text - size_t(n);
        if (!bunches && xdim < 800)
            snprintf(text + n, rest, "/%dk wal. %d/%dk spr.", large ? 16 : 8, Numsprites, large ? 16 : 4);
        else if (!bunches)
            snprintf(text + n, rest, "/%d wal. %d/%d spr.", large ? 16384 : 8192, Numsprites,
                     large ? 16384 : 4096);
        else if (xdim < 800)
            snprintf(text + n, rest, " wal. %d spr. %d/256 bn.", Numsprites, yaxBunchCount);
        else
            snprintf(text + n, rest, "/%d wal. %d/16k spr. %d/256 bn.", 16384, Numsprites, yaxBunchCount);
    }
    // Counts eight pixels to a character, between 34 and 160 in all, less the columns of the
    // position text: a screen 640 wide has 80 to share.
    const int width = std::clamp(xdim / 8, 34, 160) - LOOP2D_POSITION_COLUMNS;
    snprintf(counts, size_t(countsSize), "%-*.*s", width, width, text);
    *countsColour = large ? colour2D(10) : whiteColorIndex;
}

void editor_loop2D() {
    state.active = 1;
    drawSplitPending = 0;
    drawSplitStartWall = -1;
    drawSplitSector = -1;
    drawTemplateWall = -1;
    videoSwitchTo2d(fullscreen, videoModeWidth, videoModeHeight, upscalefactor);
    aimPointX = std::clamp(aimPointX, 8, std::max(8, xdim - 9));
    aimPointY = std::clamp(aimPointY, 8, std::max(8, ydim - LOOP2D_ENTRY_BOTTOM_MARGIN));
    // Clears what the last stay in 2D left behind, so the entry height and the clocks have to be
    // set after it.
    loop2dCall = {};
    loop2dCall.entryZ = editorPos.z;
    loop2dCall.lastPumpMs = nowMs();
    // The first pass draws, whatever the clock's origin (the last frame is older than the redraw time).
    loop2dCall.lastDrawMs = loop2dCall.lastPumpMs - LOOP2D_REDRAW_MS - 1;
    yaxUpdateEditorMask(editorPos.z);
    sdlayer_lockFrame();
    // Cleared row by row because a row in memory can be longer than the visible width. Without a
    // frame buffer there is nothing to clear.
    if (frameBuffer)
        for (int y = 0; y < ydim; y++)
            memset(frameBuffer + size_t(y) * frameBytesPerLine, 0, size_t(xdim));
    sdlayer_unlockFrame();
    ydim2d = ydim - STATUS_BAR_ROWS;
    editorStatusTop = ydim - VIDEO_2D_PANEL_TOP;
    updatehighlightsector();
    editor_detachHighlightedSectors(0);
    selWallSpriteCount = -1;
    memset(selWalls, 0, sizeof selWalls);
    memset(selSprites, 0, sizeof selSprites);
    newnumwalls = -1;
    editor_resetLoop2DState(INT32_MIN);
    editor_releaseStatusBar();
    // Restarts the tick measure, so the time spent in 3D or in the mode switch does not reach the
    // first pass as movement.
    lastPassClock = timer_tickCount;

    for (;;) {
        // The key is tested between passes, so the switch happens when no drawing or key test is
        // running. If the switch fails, stay is set and the loop goes on in 2D with another pass.
        if (editor_keyState(editorKeys[SLOT_2D_MODE]) >= 2) {
            bool stay = false;
            leaveAndSwitchTo3D(&stay);
            if (!stay) break;
        }
        pass();
    }
    // The press that ended this mode is used up here, so the 3D mode does not read it as a request
    // to return.
    editor_keyState(editorKeys[SLOT_2D_MODE]) = 0;
    editor_releaseStatusBar(); // the 3D mode draws over the band; a later 2D mode starts without a screen
    state.active = 0;
}
