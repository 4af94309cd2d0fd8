#pragma once
// The stream vertex buffer every Prism polygon is drawn through (Luster draws its sky quads through it
// too). For each polygon: prism_streamReserve(n), n x prism_streamVertex, prism_streamDraw(mode).
//
// Two modes, fixed when the buffer is made:
// - persistent: one buffer of three segments of `segment length` vertices, mapped once (persistent,
//   coherent); vertices are written straight into the mapping. Leaving a segment puts a fence behind
//   it; entering one waits for its fence, so the CPU never overwrites what the GPU may still read.
// - orphaning: vertices are staged in an 8-vertex CPU array and copied with glBufferSubData; when the
//   buffer is full its storage is orphaned with glBufferData and filling starts again at 0.
// The persistent mode is used when r_persistentStreamBuffer is 1, the driver has buffer storage and
// sync objects, and no wait has failed in this run. A failed wait is kept in a run-time flag (the
// setting keeps the user's value) and the video mode is set again, which rebuilds the buffer in the
// orphaning mode; when that mode set fails the process ends with status 1.
//
// Invariants:
// - start + count never passes the end of the current segment (orphaning: of the buffer).
// - A polygon has at most 8 vertices: a reserve of more (or more than a segment holds) is refused with
//   one error line per run, and the polygon's vertices and draw are dropped.
//
// Batches: between prism_streamBeginBatch and prism_streamEndBatch, triangle fans are not drawn one by
// one. Each is appended as its triangles (0, k, k + 1) to the pending batch, right after the vertices
// already drawn, and the batch is drawn with one glDrawArrays(GL_TRIANGLES) just before the next GL
// call of any kind (glapi_holdUntilNextCall), at a segment switch, and at prism_streamEndBatch. A polygon
// that changes no GL state therefore joins the batch, and one that changes anything (texture, uniform,
// colour, blending, alpha test) has the batch drawn first with the state it was appended under, so
// every pixel and the drawing order stay those of one draw per polygon. Batching needs a segment (or
// buffer) of at least STREAM_BATCH_MIN_SEGMENT vertices; with a smaller one polygons are drawn one by
// one. Other primitive modes draw at once (after the pending batch).
// Main thread only, GL context current; every GL call goes through `gl` (glapi.h).

#include <cstdint>

enum : int {
    STREAM_SEGMENTS = 3,
    STREAM_STAGING_VERTICES = 8,
    // The triangles of the largest polygon: the room one batched polygon takes.
    STREAM_BATCH_MIN_SEGMENT = 3 * (STREAM_STAGING_VERTICES - 2),
    // The orphaning mode's CPU array for a batch (copied with one glBufferSubData when drawn).
    STREAM_BATCH_VERTICES = 3072,
};

struct StreamVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(StreamVertex) == 20, "the GL vertex layout is five tightly packed floats");

struct StreamVertexBuffer {
    uint32_t buffer = 0;
    int32_t segmentLength = 0; // vertices per segment (r_drawpolyVertsBufferLength at creation)
    bool persistent = false;
    float* data = nullptr; // the mapping (persistent) or the staging array (orphaning)
    StreamVertex staging[STREAM_STAGING_VERTICES] = {};
    int32_t start = 0;    // buffer vertex index of the pending vertices
    int32_t count = 0;    // vertices appended since the last draw
    int32_t reserved = 0; // vertices the last reserve made room for
    bool refused = false; // the last reserve was refused: its vertices and draw are dropped
    int32_t segment = 0;
    void* fences[STREAM_SEGMENTS] = {}; // GLsync per segment, null for none
    bool batching = false;              // fans are collected into a batch (prism_streamBeginBatch)
    int32_t batchCount = 0;             // vertices of the pending batch, from `start` on
    StreamVertex batch[STREAM_BATCH_VERTICES] = {}; // orphaning mode: the pending batch
    int64_t fansTaken = 0; // triangle fans drawn or batched in this run (read by the benchmarks)
};
extern StreamVertexBuffer streamBuffer;

// Run-time state of the stream buffer's modes (kept for the whole run, not saved).
struct StreamRunState {
    bool persistentRefused = false; // a fence wait failed: the orphaning mode from now on
    bool timeoutWarned = false;     // the slow-wait warning was logged
    bool oversizeLogged = false;    // the oversized-polygon error was logged
};
extern StreamRunState streamRun;

// Sets the current 3D video mode again with a full reset after a failed wait: 0 on success. It is
// videomode_restart3d(0); tests put a stand-in here.
extern int (*prism_streamModeReset)();

// (Re)creates the buffer in the mode the settings, the driver and this run allow.
void prism_initStreamBuffer();
// Binds the buffer and points the fixed-function vertex and texture-coordinate arrays at it (also for
// client units 3 and 4 while detail and glow mapping are on); client unit 0 is left active.
void prism_bindStreamVertexLayout();
// Makes room for n vertices. Returns 1, or 0 when n is refused (the vertices and draw that follow are
// dropped).
int prism_streamReserve(int32_t n);
// Appends one vertex (beyond the reserved count it is dropped).
void prism_streamVertex(float x, float y, float z, float u, float v);
// Draws the appended vertices with the GL primitive mode and moves past them.
void prism_streamDraw(uint32_t mode);

// Collects triangle fans into batches from now on (when the buffer is large enough for one).
void prism_streamBeginBatch();
// Draws the pending batch and goes back to one draw per polygon.
void prism_streamEndBatch();
// Draws the pending batch now (nothing when none is pending).
void prism_streamFlush();
// True while a batch is pending: no GL call has been made since its last polygon was appended.
bool prism_streamBatchPending();
