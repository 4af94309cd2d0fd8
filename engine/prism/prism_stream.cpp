/*
 * Gathers polygon vertices and draws them from one OpenGL vertex buffer, filled either through a
 * mapping or from CPU arrays. A polygon passes through reserve, vertex and draw calls that share
 * streamBuffer; reserve comes first, because it clears the counters and may flush, orphan or
 * change segment to find room. While batching is on, fans wait as triangles until a held GL call,
 * a lack of room or the end of the batch flushes them. streamRun keeps what must outlast a rebuild
 * of the buffer.
 */
#include "engine/prism/prism_stream.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/video/videomode.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

StreamVertexBuffer streamBuffer;
StreamRunState streamRun;

namespace {
int restartMode() {
    return videomode_restart3d(0);
}
} // namespace
int (*prism_streamModeReset)() = restartMode;

namespace {

constexpr GLbitfield mapFlags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
// Half a millisecond for one wait, in nanoseconds. waitForSegment repeats the wait, so this sets
// how soon the warning appears, not how long the CPU may wait in all.
constexpr GLuint64 waitSliceNs = 500000;

GLsizeiptr bytesOf(int64_t vertices) {
    return GLsizeiptr(vertices * int64_t(sizeof(StreamVertex)));
}

// New storage of the same size lets the driver keep the old one for draws still in flight, so
// refilling from 0 need not wait for them. It acts on whatever is bound to GL_ARRAY_BUFFER, so the
// stream buffer must be bound.
void orphan() {
    gl.bufferData(GL_ARRAY_BUFFER, bytesOf(streamBuffer.segmentLength), nullptr, GL_STREAM_DRAW);
}

// A wait that failed: the persistent mode is given up for this run and the video mode is set again,
// which rebuilds the renderer and this buffer in the orphaning mode.
void abandonPersistentMode() {
    LOG_F(LOG_ERROR, "Error 0x%X waiting for OpenGL stream buffer.", unsigned(gl.getError()));
    // Set before the mode reset, because prism_initStreamBuffer reads it during the rebuild and
    // would otherwise choose the mapping again.
    streamRun.persistentRefused = true;
    if (prism_streamModeReset() != 0) {
        LOG_F(LOG_ERROR, "Unable to set video mode! Please ensure r_persistentStreamBuffer is disabled (= 0) "
                         "and try restarting the game.");
        log_flush();
        memory_releaseHeap();
        _exit(1);
    }
}

// Waits until the GPU has finished with the current segment; false when the wait failed.
bool waitForSegment() {
    GLsync fence = static_cast<GLsync>(streamBuffer.fences[streamBuffer.segment]);
    // A segment without a fence has not been left since the buffer was made, so no earlier round
    // of draws can be reading it.
    if (!fence) return true;
    for (;;) {
        // The flush bit sends the fence itself on to the GPU; a fence still queued on the client
        // side might never signal, and this loop has no other end than a signal or a failure.
        switch (gl.clientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, waitSliceNs)) {
        case GL_ALREADY_SIGNALED:
        case GL_CONDITION_SATISFIED:
            return true;
        case GL_TIMEOUT_EXPIRED:
            if (!streamRun.timeoutWarned) {
                streamRun.timeoutWarned = true;
                LOG_F(LOG_WARNING,
                      "Timed out waiting for OpenGL Stream buffer. For performance, try increasing "
                      "the buffer size with r_drawpolyVertsBufferLength.");
            }
            break;
        case GL_WAIT_FAILED:
            return false;
        default:
            break;
        }
    }
}

// Appends the fan in the staging array to the pending batch as triangles (0, k, k + 1), the triangles
// GL_TRIANGLE_FAN makes of it, so the pixels are the same.
void appendFan() {
    StreamVertexBuffer& sb = streamBuffer;
    const int32_t n = sb.count;
    sb.count = 0;
    sb.reserved = 0;
    if (n < 3) return;
    // Both places start at the first undrawn vertex: the mapping is written at its final position,
    // while the CPU array begins at 0 and is copied to start by the flush.
    StreamVertex* out = sb.persistent ? reinterpret_cast<StreamVertex*>(sb.data) + sb.start + sb.batchCount
                                      : sb.batch + sb.batchCount;
    // A fan of n vertices gives n - 2 triangles. For n = 5, k runs from 1 to 3 and writes 0 1 2, 0
    // 2 3 and 0 3 4, which is 9 vertices.
    for (int32_t k = 1; k + 1 < n; k++) {
        *out++ = sb.staging[0];
        *out++ = sb.staging[k];
        *out++ = sb.staging[k + 1];
    }
    sb.batchCount += 3 * (n - 2);
    glapi_holdUntilNextCall(prism_streamFlush);
}

void prism_streamReset() {
    glapi_releaseHold();
    streamBuffer = {};
    streamRun = {};
    prism_streamModeReset = restartMode;
}
const TestResetHook resetHook(prism_streamReset);

} // namespace

void prism_initStreamBuffer() {
    bool persistent = r_persistentStreamBuffer == 1 && !streamRun.persistentRefused;
    if (persistent && !((glInfo.features & GLFEATURE_BUFFER_STORAGE) && (glInfo.features & GLFEATURE_SYNC))) {
        LOG_F(LOG_GL, "Unable to use persistent stream buffers: required extensions missing.");
        persistent = false;
    }
    StreamVertexBuffer& sb = streamBuffer;
    sb.segmentLength = r_drawpolyVertsBufferLength;
    sb.persistent = persistent;
    // A batch still pending was drawn by the first GL call below, from the old buffer.
    sb.start = sb.count = sb.reserved = sb.segment = 0;
    sb.refused = false;

    // glIsBuffer is false for 0 and for a name the current context does not know, so the first
    // call, or one after a context change, skips the delete.
    if (gl.isBuffer(sb.buffer)) gl.deleteBuffers(1, &sb.buffer);
    // The deleted name may come back: the state cache must not think it is still bound.
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    sb.buffer = 0;
    gl.genBuffers(1, &sb.buffer);
    for (void*& fence : sb.fences) {
        if (fence && gl.isSync(static_cast<GLsync>(fence))) gl.deleteSync(static_cast<GLsync>(fence));
        fence = nullptr;
    }

    glstate_bindBuffer(GL_ARRAY_BUFFER, sb.buffer);
    if (persistent) {
        const GLsizeiptr bytes = bytesOf(int64_t(STREAM_SEGMENTS) * sb.segmentLength);
        // Storage made this way is immutable and glBufferData would fail on it, which is why every
        // init starts from a newly generated buffer name.
        gl.bufferStorage(GL_ARRAY_BUFFER, bytes, nullptr, mapFlags);
        sb.data = static_cast<float*>(gl.mapBufferRange(GL_ARRAY_BUFFER, 0, bytes, mapFlags));
    } else {
        // Pointing data at the staging array gives prism_streamVertex one write path for both
        // modes, and prism_streamBeginBatch takes non-null data as a sign that the buffer is
        // usable.
        sb.data = &sb.staging[0].x;
        orphan();
    }
    if (sb.buffer) glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    sb.batchCount = 0;
    // Batching is decided again, since the new segment length or a failed mapping may rule it out.
    if (sb.batching) prism_streamBeginBatch();
}

void prism_bindStreamVertexLayout() {
    glstate_bindBuffer(GL_ARRAY_BUFFER, streamBuffer.buffer);
    // With a buffer bound, pointer arguments are byte offsets into it: the position at 0, the
    // texture coordinates at byte 12 of each 20-byte vertex.
    const auto* texOffset = reinterpret_cast<const void*>(3 * sizeof(float));
    gl.vertexPointer(3, GL_FLOAT, sizeof(StreamVertex), nullptr);
    gl.texCoordPointer(2, GL_FLOAT, sizeof(StreamVertex), texOffset);
    if (r_detailmapping) {
        gl.clientActiveTexture(GL_TEXTURE3);
        gl.texCoordPointer(2, GL_FLOAT, sizeof(StreamVertex), texOffset);
    }
    if (r_glowmapping) {
        gl.clientActiveTexture(GL_TEXTURE4);
        gl.texCoordPointer(2, GL_FLOAT, sizeof(StreamVertex), texOffset);
    }
    gl.clientActiveTexture(GL_TEXTURE0);
}

int prism_streamReserve(int32_t n) {
    StreamVertexBuffer& sb = streamBuffer;
    if (n < 0 || n > STREAM_STAGING_VERTICES || n > sb.segmentLength) {
        if (!streamRun.oversizeLogged) {
            streamRun.oversizeLogged = true;
            LOG_F(LOG_ERROR, "A polygon of %d vertices cannot be streamed (at most %d); it is not drawn.", n,
                  sb.segmentLength < STREAM_STAGING_VERTICES ? sb.segmentLength
                                                             : int(STREAM_STAGING_VERTICES));
        }
        sb.refused = true;
        sb.count = 0;
        sb.reserved = 0;
        return 0;
    }
    sb.refused = false;
    sb.count = 0;
    sb.reserved = n;
    // A batched fan takes the room of its triangles, after the pending batch.
    const int32_t room = sb.batching ? std::max(n, 3 * (n - 2)) : n;
    const int64_t end = int64_t(sb.segment + 1) * sb.segmentLength;
    if (int64_t(sb.start) + sb.batchCount + room <= end &&
        (sb.persistent || sb.batchCount + room <= STREAM_BATCH_VERTICES))
        return 1;
    prism_streamFlush();
    // The flush has moved start past the batch, so this succeeds when only the CPU batch array was
    // full and the buffer itself still has room.
    if (int64_t(sb.start) + room <= end) return 1;
    if (!sb.persistent) {
        orphan();
        sb.start = 0;
        return 1;
    }
    GLsync& leaving = reinterpret_cast<GLsync&>(sb.fences[sb.segment]);
    if (leaving) gl.deleteSync(leaving);
    // Made after the flush, so the fence stands behind the last draw that reads the segment being
    // left.
    leaving = gl.fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // With segments of 1000 vertices, leaving segment 0 gives start 1000, and leaving segment 2
    // wraps to segment 0 and start 0.
    sb.segment = (sb.segment + 1) % STREAM_SEGMENTS;
    sb.start = sb.segment * sb.segmentLength;
    if (!waitForSegment()) {
        abandonPersistentMode();
        // The buffer was made again: this polygon goes into the new one.
        sb.refused = false;
        sb.count = 0;
        sb.reserved = n;
    }
    return 1;
}

void prism_streamVertex(float x, float y, float z, float u, float v) {
    StreamVertexBuffer& sb = streamBuffer;
    // Null data, left by a failed mapping, drops the vertex too, so count stays 0 and the draw
    // covers nothing.
    if (sb.refused || sb.count >= sb.reserved || !sb.data) return;
    float* out;
    if (sb.batching) {
        out = &sb.staging[sb.count].x; // placed by prism_streamDraw
    } else {
        const int64_t index = sb.persistent ? int64_t(sb.start) + sb.count : sb.count;
        out = sb.data + index * 5;
    }
    out[0] = x, out[1] = y, out[2] = z, out[3] = u, out[4] = v;
    sb.count++;
}

void prism_streamDraw(uint32_t mode) {
    StreamVertexBuffer& sb = streamBuffer;
    if (sb.refused) {
        sb.refused = false;
        sb.count = 0;
        return;
    }
    if (mode == GL_TRIANGLE_FAN) sb.fansTaken++;
    if (sb.batching) {
        if (mode == GL_TRIANGLE_FAN) return appendFan();
        // Drawn at once, after the batch before it.
        prism_streamFlush();
        // Only after the flush is start final, so the staged vertices go into the mapping here;
        // the orphaning mode copies them just below.
        if (sb.persistent && sb.count > 0)
            memcpy(sb.data + int64_t(sb.start) * 5, sb.staging, size_t(sb.count) * sizeof(StreamVertex));
    }
    if (!sb.persistent)
        gl.bufferSubData(GL_ARRAY_BUFFER, GLintptr(bytesOf(sb.start)), bytesOf(sb.count), sb.staging);
    gl.drawArrays(mode, sb.start, sb.count);
    sb.start += sb.count;
    sb.count = 0;
    sb.reserved = 0;
}

void prism_streamFlush() {
    StreamVertexBuffer& sb = streamBuffer;
    glapi_releaseHold();
    if (sb.batchCount <= 0) return;
    const int32_t count = sb.batchCount;
    // Cleared before the GL calls, so a flush entered again from one of them would find nothing to
    // draw.
    sb.batchCount = 0;
    if (!sb.persistent)
        gl.bufferSubData(GL_ARRAY_BUFFER, GLintptr(bytesOf(sb.start)), bytesOf(count), sb.batch);
    gl.drawArrays(GL_TRIANGLES, sb.start, count);
    sb.start += count;
}

void prism_streamBeginBatch() {
    StreamVertexBuffer& sb = streamBuffer;
    // The minimum is 3 * (8 - 2) = 18 vertices; a smaller segment could not hold the triangles of
    // the largest fan even when empty.
    sb.batching = sb.data != nullptr && sb.segmentLength >= STREAM_BATCH_MIN_SEGMENT;
}

void prism_streamEndBatch() {
    prism_streamFlush();
    streamBuffer.batching = false;
}

bool prism_streamBatchPending() {
    return streamBuffer.batchCount > 0;
}
