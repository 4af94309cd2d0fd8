#pragma once
// The screen-space primitives of the editor's 2D view, its labels and boxes and the console: a pixel, a
// polyline, a line clipped to the 2D drawing area (rows 0..ydim2d - 1) with a dash pattern and optional
// translucency, a circle, clearing the 2D screen, and the side-view projection that turns map offsets
// into screen offsets while the overhead view is tilted.
//
// Every drawing call locks and unlocks the 8-bit frame itself (callers may hold it locked around a
// batch). Without an 8-bit frame (more than 8 bits per pixel) the software paths draw nothing; the
// OpenGL paths come with the GL layer. Main thread only.

#include <cstdint>

// The dash pattern of drawline16 and of the raster circle: bit k says whether pixels whose running index
// i along the line has i mod 32 = k are drawn. 0xFFFFFFFF (solid) at start; callers set, draw, restore.
extern uint32_t draw2d_linePattern;

// The tilted overhead view: on/off, the map's rotation about the view centre, the tilt, and the values
// draw2d_setupSideView derives from them (sine and cosine of the tilt, x 16384; the depth weights of a
// map point along the view).
extern int32_t sideView;
extern int16_t sideViewAngle;
extern int32_t sideViewElevation;
extern int32_t sideViewSin, sideViewCos;
extern int32_t sideViewDepth[3];

// glProjection2dSet (videomode.h) is 1 while the OpenGL projection is the screen-space one
// draw2d_setGlView set; a GL 2D drawing that finds it 0 calls draw2d_setGlView first.

// In an OpenGL render mode (3 or more): a viewport over the whole screen with an orthographic projection
// of pixels (y downwards), in render mode 4 also an identity model-view; sets glProjection2dSet and turns
// depth testing and blending off through the GL layer's state cache. Otherwise nothing.
void draw2d_setGlView();

// Writes `colour` at (x, y) when the pixel lies inside the frame; rows outside 0..ydim - 1 are not drawn.
// In an OpenGL render mode in the 3D mode the pixel is cleared to the colour's RGB through a 1x1 scissor.
void draw2d_plotPixel(int32_t x, int32_t y, uint8_t colour);

// drawline16 from point i to i + 1 for i = 0..count - 2, solid (the pattern is saved and restored), in
// `colour` as passed (negative: translucent). Pass the first point again last for a closed outline. In an
// OpenGL render mode in the 3D mode: one GL line strip through the points in the colour's RGB.
void draw2d_polyline(const int32_t* xs, const int32_t* ys, int32_t count, int32_t colour);

// A line clipped to columns 0..xdim - 1 and rows 0..ydim2d - 1, drawn with draw2d_linePattern. colour
// 0..255 is written as is; -1..-255 blends colour c = -colour over each pixel p through blendtable[0]
// (p * 256 + c); other colours are bounded to those ranges (below -255 acts as -255, above 255 as its
// low byte). Returns 0 when the line lies wholly outside the 2D drawing area (nothing written), else 1
// (also when the pattern left every pixel out).
int32_t drawline16(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour);

// A line in 1/4096 pixel clipped to the 3D view window (viewWindow*Q12) and to each column's
// viewClipTop..viewClipBottom rows. The colour (its low byte) is looked up in palette 0's shade 0 first.
// In the OpenGL render modes the line goes to draw2d_line3dGl in the index's colour.
void drawline256(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// The OpenGL half of drawline256: the line clipped the same way, drawn as one GL line over the screen's
// orthographic view in colour (red bits 0-7, green 8-15, blue 16-23) with the colour-only switch of the
// GL renderer set around it. Needs a current GL context.
void draw2d_line3dGl(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// The software half of drawline256: the clipped line in palette index `colour`. A line whose ends share
// one x (x-major) draws nothing.
void draw2d_line3dClassic(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour);

// A circle of `radius` around (x, y) in colour & 255: a raster circle of |radius| (with the dash
// pattern) when eccentricity is 16384, else a closed 32-gon squeezed vertically by eccentricity / 16384.
// Only rows 0..ydim2d - 1 and columns 0..xdim - 1 are drawn.
// The raster circle visits only the steps that can reach the drawing area, so its cost is bounded by the
// area's size whatever the radius.
void drawcircle16(int32_t x, int32_t y, int32_t radius, int32_t eccentricity, int32_t colour);
// The steps the last raster circle walked (0 when it was wholly outside); what a caller may count
// instead of timing the drawing.
extern uint64_t draw2d_circleSteps;

// Fills the 2D drawing area with colour 0: all ydim rows when ydim2d > ydim - 26, else ydim - 26 rows,
// leaving the status area as it was.
void draw2d_clear();

// Derives sideViewSin, sideViewCos and sideViewDepth from the angle and tilt; only while sideView is on.
void draw2d_setupSideView();
// (v * sideViewSin) >> 14 while sideView is on, else v.
int32_t draw2d_sideScale(int32_t v);
// The pixel offset (sx, sy) from the view centre's screen point of a map offset (dx, dy) at `zoom`;
// rotated by sideViewAngle and tilted while sideView is on.
void draw2d_projectPoint(int32_t* sx, int32_t* sy, int32_t dx, int32_t dy, int32_t zoom);
// The screen rows by which a height difference dz shifts a point: (dz * zoom * sideViewCos) >> 32.
int32_t draw2d_sideHeightToScreen(int32_t dz, int32_t zoom);
// The map offset a screen height h stands for in the tilted view. Returns 1 and writes nothing when the
// tilt's sine is 0 (no conversion possible), else 0.
int32_t draw2d_sideScreenToMap(int32_t* dx, int32_t* dy, int32_t h);
