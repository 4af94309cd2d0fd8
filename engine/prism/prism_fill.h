#pragma once
// Prism's 2D polygon fill: prism_fillpolygon fills a polygon of one or several closed loops with a
// repeating tile in the OpenGL modes (the textured overhead map of the editor). The engine's fillpolygon
// (engine/draw2d/polyfill.h) hands it the polygon in its point lists and the mapping in its fill state.
//
// Input (polyfill.h's list A): n points, x scanViewX1 and y scanViewY1 in 1/4096 pixel, the next point
// of each point's loop in scanX1 (entries 0..n-1, each loop a closed cycle). The mapping: per-row steps
// planeStepU / planeStepV (aspect-corrected here and written back, as the software fill does), per-column
// steps loopArgA / loopArgB and the origin viewPosXF / viewPosYF, all in 2^-32 of the tile. The tile,
// shade and palette are drawPicnum, drawShade and drawPal; drawOrientation bits 7-8 give the translucency
// (2 and 3 the two levels of blend table 0).
//
// The outline is cleaned first: a point collinear with its neighbours (a repeated point included) is
// dropped, and a loop left with fewer than 3 points drops out whole. A single loop that turns one way
// only and runs down and up once is drawn as one triangle fan; anything else is cut by an even-odd sweep
// into horizontal trapezoids between pairs of edges (crossing edges split the sweep where they cross), so
// a hole, a notch or a loop inside another is left unfilled where the even-odd rule says so. No texture
// for the tile, or next entries that do not form closed loops: nothing is drawn. Main thread only, with the
// GL context current.

#include <cstdint>

// The work arrays, kept between calls (grown to the point count + 16, never shrunk).
struct PrismFillState {
    int32_t capacity = 0;
    float* x = nullptr; // point positions in pixels
    float* y = nullptr;
    int32_t* next = nullptr;  // the next live point of each point's loop; -1 for a dropped point
    int32_t* order = nullptr; // the live points
    float yMin = 0, yMax = 0; // the live points' y range: every trapezoid is clamped to it
    int32_t trapezoids = 0;   // trapezoids emitted by the last call (for tests)
    int32_t fans = 0;         // triangle fans of the convex path by the last call (for tests)
};
extern PrismFillState prismFillState;

// Fills the polygon of n points (see the header comment). Nothing for n < 3.
void prism_fillpolygon(int32_t npoints);

// One trapezoid between two rows as a triangle fan, its corners' y clamped to the polygon's y range and
// their texture coordinates from the fill's mapping. Nothing when the two rows are equal.
void prism_fillTrapezoid(float xTopLeft, float xTopRight, float yTop, float xBottomLeft, float xBottomRight,
                         float yBottom);
