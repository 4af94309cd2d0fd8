// Drawing keywords: 2D lines and circles in screen coordinates or projected from the map (with heights
// in the side view), lines in the 3D view, screen tiles, and the game palette keyword.
#include "script/script_local.h"

#include "editor/services/editstate.h"
#include "editor/views/view2d.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/video/videomode.h"

namespace {

enum : int32_t {
    KW_DRAWLINE16 = 233,
    KW_DRAWLINE16B = 234,
    KW_DRAWLINE16Z = 235,
    KW_DRAWLINE256 = 236,
    KW_DRAWCIRCLE16 = 237,
    KW_DRAWCIRCLE16B = 238,
    KW_DRAWCIRCLE16Z = 239,
    KW_ROTATESPRITEA = 240,
    KW_ROTATESPRITE16 = 241,
    KW_ROTATESPRITE = 242,
    KW_SETGAMEPALETTE = 243,
};

// The orientation bits a script may pass to rotatesprite; bit 1 (scaling to the 320x200 screen) is
// always on.
constexpr int32_t ROTATESPRITE_FLAG_MASK = 0x1FFFD;
constexpr int32_t ROTATESPRITE_SCALED = 2;
constexpr int32_t ROTATESPRITE_NO_SHIFT = 0x800;
constexpr int32_t FLAT = 16384;

enum Projection { SCREEN, MAP, HEIGHT };

// a - b modulo 2^32: the offsets of far points wrap as 32-bit differences do.
int32_t offset(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The screen point of a map point (x, y, z) seen from the editor's position: the view's centre plus
// the map offset at the zoom, rotated and tilted in the side view, where a height shifts it too.
void project(int32_t zoom, int32_t x, int32_t y, int32_t z, bool withHeight, int32_t* sx, int32_t* sy) {
    int32_t ox, oy;
    draw2d_projectPoint(&ox, &oy, offset(x, editorPos.x), offset(y, editorPos.y), zoom);
    if (sideView && withHeight) oy += draw2d_sideHeightToScreen(offset(z, editorPos.z), zoom);
    *sx = view2dCenterX + ox;
    *sy = view2dCenterY + oy;
}

template <Projection P> void kwDrawline16() {
    scriptPc++;
    int32_t v[7];
    const int count = P == HEIGHT ? 7 : 5;
    for (int k = 0; k < count; k++)
        v[k] = script_nextValue();
    if (script_failed()) return;
    int32_t x1, y1, x2, y2;
    const int32_t colour = script_editorColour(v[count - 1]);
    if (P == SCREEN) {
        x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
    } else {
        if (P == MAP) {
            project(zoom, v[0], v[1], 0, false, &x1, &y1);
            project(zoom, v[2], v[3], 0, false, &x2, &y2);
        } else {
            project(zoom, v[0], v[1], v[2], true, &x1, &y1);
            project(zoom, v[3], v[4], v[5], true, &x2, &y2);
        }
    }
    const uint32_t pattern = draw2d_linePattern;
    draw2d_linePattern = 0xFFFFFFFFu;
    drawline16(x1, y1, x2, y2, colour);
    draw2d_linePattern = pattern;
}

template <Projection P> void kwDrawcircle16() {
    scriptPc++;
    int32_t v[5];
    const int count = P == HEIGHT ? 5 : 4;
    for (int k = 0; k < count; k++)
        v[k] = script_nextValue();
    if (script_failed()) return;
    const int32_t colour = script_editorColour(v[count - 1]);
    int32_t x = v[0], y = v[1], radius = v[count - 2], aspect = FLAT;
    if (P != SCREEN) {
        project(zoom, v[0], v[1], P == HEIGHT ? v[2] : 0, P == HEIGHT, &x, &y);
        radius = static_cast<int32_t>((int64_t(radius) * zoom) >> 14);
        if (sideView) aspect = sideViewSin;
    }
    const uint32_t pattern = draw2d_linePattern;
    draw2d_linePattern = 0xFFFFFFFFu;
    drawcircle16(x, y, radius, aspect, colour);
    draw2d_linePattern = pattern;
}

void kwDrawline256() {
    scriptPc++;
    int32_t v[5];
    for (int32_t& value : v)
        value = script_nextValue();
    if (script_failed()) return;
    drawline256(v[0], v[1], v[2], v[3], static_cast<uint32_t>(v[4]));
}

enum Form { WITH_ALPHA, FIXED_POINT, WHOLE_PIXELS };

template <Form F> void kwRotatesprite() {
    scriptPc++;
    // x, y, zoom, angle, tile, shade, palette, flags, [alpha,] clip x1, y1, x2, y2
    int32_t v[13];
    const int count = F == WITH_ALPHA ? 13 : 12;
    for (int k = 0; k < count; k++)
        v[k] = script_nextValue();
    if (script_failed()) return;
    const int32_t* clip = v + (F == WITH_ALPHA ? 9 : 8);
    const int32_t flags = v[7];
    const int32_t alpha = F == WITH_ALPHA ? v[8] : 0;
    int32_t x = v[0], y = v[1];
    if (F == WHOLE_PIXELS && !(flags & ROTATESPRITE_NO_SHIFT)) {
        x = static_cast<int32_t>(static_cast<uint32_t>(x) << 16);
        y = static_cast<int32_t>(static_cast<uint32_t>(y) << 16);
    }
    rotatesprite(x, y, v[2], static_cast<int16_t>(v[3]), static_cast<int16_t>(v[4]),
                 static_cast<int8_t>(v[5]), static_cast<uint8_t>(v[6]),
                 (flags & ROTATESPRITE_FLAG_MASK) | ROTATESPRITE_SCALED, static_cast<uint8_t>(alpha), 0,
                 clip[0], clip[1], clip[2], clip[3]);
}

void kwSetgamepalette() {
    scriptPc++;
    script_nextValue();
}

} // namespace

void script_registerDrawing() {
    scriptHandlers[KW_DRAWLINE16] = kwDrawline16<SCREEN>;
    scriptHandlers[KW_DRAWLINE16B] = kwDrawline16<MAP>;
    scriptHandlers[KW_DRAWLINE16Z] = kwDrawline16<HEIGHT>;
    scriptHandlers[KW_DRAWLINE256] = kwDrawline256;
    scriptHandlers[KW_DRAWCIRCLE16] = kwDrawcircle16<SCREEN>;
    scriptHandlers[KW_DRAWCIRCLE16B] = kwDrawcircle16<MAP>;
    scriptHandlers[KW_DRAWCIRCLE16Z] = kwDrawcircle16<HEIGHT>;
    scriptHandlers[KW_ROTATESPRITEA] = kwRotatesprite<WITH_ALPHA>;
    scriptHandlers[KW_ROTATESPRITE16] = kwRotatesprite<FIXED_POINT>;
    scriptHandlers[KW_ROTATESPRITE] = kwRotatesprite<WHOLE_PIXELS>;
    scriptHandlers[KW_SETGAMEPALETTE] = kwSetgamepalette;
}
