#pragma once
// Prism's room-over-room hole spans. A map with bunches (ceilings and floors that look into other
// sectors) is drawn in several passes a frame: gathering passes (yaxNoDraw set) that draw nothing, then
// one pass per bunch that draws the rooms seen through it. While gathering, every floor and ceiling of
// a bunch records, wall by wall, the screen polygons it would have drawn (yaxHoles, prism_span.h); after
// each wall those records move two boundary lines of the bunch: the upper line of the area where the
// bunch shows (buffer 2b) rises to the topmost top edge, the lower line (buffer 2b + 1) sinks to the
// bottommost bottom edge. The pass through bunch b starts its span list closed above the upper line and
// below the lower one (prism_yaxSeedSpans), so it fills exactly the hole.
//
// Buffer invariants (each buffer is YAX_SPAN_NODES nodes, one boundary line):
// - Node 0 is the head; following `next` from it gives the nodes in increasing x; the last node (next 0)
//   only ends the piece before it. Node i's piece runs from (x, y) to (x of next, yNext).
// - Node YAX_SPAN_FREE_HEAD heads a ring of free nodes; the buffer's free count says how many.
// - A reset line runs from spanBoundLeft to spanBoundRight at spanBoundBottom (upper line) or
//   spanBoundTop (lower line): an empty hole.
// - A bunch's two buffers are reset the first time it records in a frame (yaxBunchInitialised); a bunch
//   never seen keeps a reset (empty) pair, and its pass draws nothing.
// When a buffer's nodes run out, further splits are skipped (the line keeps its coarser shape), counted
// in yaxSplitsRefused (from 0 at each frame's camera-level gathering pass) and reported in one log line a
// frame.
// Main thread only.

#include "engine/map/ror.h"

#include <cstdint>

constexpr int YAX_SPAN_NODES = 2048;
constexpr int YAX_SPAN_FREE_HEAD = YAX_SPAN_NODES - 1;

struct YaxSpanNode {
    float x;
    float y;          // the line at x
    float yNext;      // the line at the next node's x
    int32_t splitTag; // during one clip: -1 an end of the edge, 0 the edge crosses the line there
    int16_t next, prev;
    int32_t tag; // spanTag of the clip that last moved this piece (as wide as spanTag); node 0's tag is 0
};

struct PrismYaxState {
    YaxSpanNode** buffers = nullptr; // 2 * yaxBunchCount + 1 of them between passes
    int32_t* freeCounts = nullptr;   // free nodes per buffer
    int32_t bufferCount = 0;
    uint8_t bunchInitialised[MAXYAXBUNCHES / 8] = {};
    int32_t splitsRefused = 0; // splits skipped for want of nodes since the frame's first gathering pass
    int32_t refusedFrame = -1; // the frame (videoFrameCount) whose refusal was logged
};
extern PrismYaxState prismYaxState;

inline YaxSpanNode**& yaxSpanBuffers = prismYaxState.buffers;
inline uint8_t (&yaxBunchInitialised)[MAXYAXBUNCHES / 8] = prismYaxState.bunchInitialised;
inline int32_t& yaxSplitsRefused = prismYaxState.splitsRefused;

// Keeps 2 * yaxBunchCount + 1 buffers (frees the extra ones, adds zero-filled ones).
void prism_yaxResizeBuffers();

// Makes buffer 2b (upper line, at spanBoundBottom) and 2b + 1 (lower line, at spanBoundTop) empty.
void prism_yaxResetBunch(int32_t bunch);

// Moves the boundary line of one buffer to the edge (x0, y0)-(x1, y1) where the edge lies beyond it:
// x0 < x1 lifts the line to the edge where the edge is higher, x0 > x1 lowers it where the edge is lower,
// x0 == x1 does nothing. An edge outside the span bounds counts in prismRejectCount.
void prism_yaxClipSpanBuffer(int32_t buffer, float x0, float y0, float x1, float y1);

// The side mask of the current wall's sector: bit 0 the ceiling (bunch cb), bit 1 the floor (fb); 0
// outside a gathering pass, both sides in the camera-level pass, else the side yaxDrawSide gives.
int32_t prism_yaxSideMask(int32_t ceilingBunch, int32_t floorBunch);

// After a wall's floor and ceiling in a gathering pass: each masked side's records move its bunch's
// lines (its buffers reset first when the bunch records for the first time this frame).
void prism_yaxProcessWall(int32_t sector);

// The start of every prism_drawrooms after the span list is made: a camera-level gathering pass starts a
// new frame of records; the buffers follow the bunch count; a pass through a bunch closes its span list
// above the bunch's upper line and below its lower line, then merges the span pieces that seeding split
// needlessly.
void prism_yaxSeedSpans();

// y of the buffer's line at x (the piece containing x), for tests; NaN outside the line.
float prism_yaxLineAt(int32_t buffer, float x);
