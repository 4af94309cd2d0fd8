#pragma once
// Prism's visible-span list: the occlusion of the wall phase.
//
// Prism draws the bunches nearest first and draws a pixel once in that phase, but for the overlap
// below. A list of spans records, for each horizontal range of the view, the ceiling line above which
// and the floor line below which everything is already covered. prism_domost is its only writer while
// drawing: it takes one edge (the top of a floor area or the bottom of a ceiling area), cuts the spans
// it crosses, emits the polygons of the still-open area the edge covers and moves the span's line to
// the edge. Each polygon is drawn SPAN_OVERLAP past the edge into the area left open: polygons drawn
// there later cover that overlap again, and where they meet the edge only in a T (the rasteriser rounds
// every vertex to its sub-pixel grid) the overlap leaves no pinhole of the background between them.
//
// Invariants of the list (between two prism_domost calls):
// - Node 0 is the head of the visible list; following `next` from it gives the nodes in increasing x;
//   the last node (whose next is 0) only ends the span before it.
// - Node SPAN_FREE_HEAD is the head of the free list (a ring through it); spanFreeCount nodes are on it.
// - A span whose ctag is <= 0 is closed: nothing of it may be drawn any more.
// - Nodes below spanViewportCount (the view trapezoid's own) are never freed.
// The points are in the rotated screen space of the scene driver (pixels, y downwards).

#include <cstdint>

constexpr int SPAN_NODE_COUNT = 2048;
constexpr int SPAN_FREE_HEAD = SPAN_NODE_COUNT - 1;
constexpr int YAX_HOLE_CAPACITY = 2048;
constexpr float SPAN_EPSILON = 0.01f;
// How far past its edge prism_domost draws each polygon (pixels): no less than a rasteriser's rounding
// of a vertex to its sub-pixel grid (half of 1/256 pixel on Mesa's software driver, of 1/16 on the
// coarsest hardware).
constexpr float SPAN_OVERLAP = 1.0f / 32.0f;

struct SpanNode {
    float x;     // left end of the span; it ends at the next node's x
    float cy[2]; // ceiling line at the left and the right end: everything above is covered
    float fy[2]; // floor line at the left and the right end: everything below is covered
    int32_t tag; // during one prism_domost call: -1 an edge end, 0 a ceiling crossing, 1 a floor crossing
    int16_t next, prev;
    // spanTag of the call that last moved that line; ctag <= 0: closed. As wide as spanTag: a view of a
    // large map makes more calls in one pass than 16 bits count, and a wrapped tag would close the span.
    int32_t ctag, ftag;
};

// One polygon a gathering pass would have drawn, as the band between two lines over [x0, x1].
struct YaxHole {
    float x0, x1;
    float top0, top1;       // upper boundary at x0 and x1
    float bottom0, bottom1; // lower boundary at x0 and x1
};

struct PrismPoint;

struct PrismSpanState {
    SpanNode nodes[SPAN_NODE_COUNT] = {};
    int32_t viewportCount = 0;
    int32_t tag = 0;
    int32_t freeCount = 0;
    float boundLeft = 0, boundRight = 0, boundTop = 0, boundBottom = 0;
    int32_t rejectCount = 0;
    int32_t domostMethod = 0;
    YaxHole holes[2][YAX_HOLE_CAPACITY] = {};
    int32_t holeCount[2] = {};
    int32_t holeSide = -1;
    // The frame (videoFrameCount) whose pool or hole overflow was last reported: one line a frame.
    int32_t poolFullFrame = -1;
    int32_t holesFullFrame = -1;
};
extern PrismSpanState prismSpanState;

inline SpanNode (&spanNodes)[SPAN_NODE_COUNT] = prismSpanState.nodes;
inline int32_t& spanViewportCount = prismSpanState.viewportCount; // nodes the trapezoid made, head included
inline int32_t& spanTag = prismSpanState.tag;                     // advanced once per prism_domost call
inline int32_t& spanFreeCount = prismSpanState.freeCount;
inline float& spanBoundLeft = prismSpanState.boundLeft; // the trapezoid's bounding box
inline float& spanBoundRight = prismSpanState.boundRight;
inline float& spanBoundTop = prismSpanState.boundTop;
inline float& spanBoundBottom = prismSpanState.boundBottom;
inline int32_t& prismRejectCount = prismSpanState.rejectCount;   // edges refused as outside the box
inline int32_t& prismDomostMethod = prismSpanState.domostMethod; // draw method of the polygons emitted
inline YaxHole (&yaxHoles)[2][YAX_HOLE_CAPACITY] = prismSpanState.holes; // 0 ceiling side, 1 floor side
inline int32_t (&yaxHoleCount)[2] = prismSpanState.holeCount;
inline int32_t& yaxHoleSide = prismSpanState.holeSide; // the array being filled, -1 none

// Unlinks node n from the span list and puts it at the front of the free list.
void prism_releaseSpanNode(int n);

// Where prism_domost sends each polygon it emits while drawing: prism_drawpoly. A test may put a
// recorder here; the reset puts prism_drawpoly back.
extern void (*prismSpanDraw)(const PrismPoint* points, int n, int method);

// The edge from (x0, y0) to (x1, y1), x0 < x1, as prism_domost takes it: SPAN_EPSILON longer at both
// ends along its own line (ends closer than float precision keep their heights). Writes the two ends
// and returns the slope dy/dx of the line through them.
float prism_extendEdge(float x0, float y0, float x1, float y1, PrismPoint* m0, PrismPoint* m1);

// Makes the list from the view trapezoid: the n >= 3 screen points (x, y) of a convex polygon in
// clockwise order (y down). Sets the bounding box and resets prismRejectCount.
void prism_initSpans(const float* sx, const float* sy, int n);

// Covers the open area on one side of the edge (x0, y0)-(x1, y1): x0 < x1 a floor edge (the area below
// it), x0 > x1 a ceiling edge (the area above it), x0 == x1 nothing. The polygons emitted are cut to
// the band below (x0, y0top)-(x1, y1top) and above (x0, y0bot)-(x1, y1bot); (0, -1, 0, -1) cuts
// nothing. The polygons drawn reach SPAN_OVERLAP past the edge, and past the band's line on the
// edge's side (callers give a band whose line on that side is the edge). While yaxNoDraw is set nothing
// is drawn but the list changes the same way, and each polygon (without the overlap) leaves a YaxHole
// in yaxHoles[yaxHoleSide] (when that is not -1). When the node pool runs out the remaining spans of
// the call are covered unsplit (one error line a frame).
void prism_domost(float x0, float y0, float x1, float y1, float y0top, float y0bot, float y1top, float y1bot);

// Cuts the convex polygon points[0 .. *count-1] in place to lie below the line (x0, y0top)-(x1, y1top)
// and above (x0, y0bot)-(x1, y1bot). Nothing changes when either end has top > bottom. *count becomes 0
// when 2 points or fewer remain. `points` must have room for *count + 2 points.
void prism_clipPolygonToSpan(PrismPoint* points, int* count, float x0, float x1, float y0top, float y0bot,
                             float y1top, float y1bot);

// The visible (open) interval [top, bottom] of the list at screen column x: 1 when x lies in an open
// span, 0 when in a closed one or outside the list.
int prism_spanOpenAt(float x, float* top, float* bottom);
