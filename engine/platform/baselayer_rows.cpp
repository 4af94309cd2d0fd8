// The frame row offset table.
#include "engine/platform/baselayer_rows.h"

#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"

// Owned here and allocated with memory_alloc; a pointer kept by a caller goes stale when the table
// grows.
int64_t* frameRowOffsets;
int frameRowOffsetsCapacity;
int frameRowOffsetsPitch;

namespace {
void baselayer_rows_reset() {
    memory_free(frameRowOffsets);
    frameRowOffsets = nullptr;
    frameRowOffsetsCapacity = 0;
    frameRowOffsetsPitch = 0;
}
const TestResetHook resetHook(baselayer_rows_reset);
} // namespace

void baselayer_setRowOffsets(int bytesPerLine, int height) {
    if (height < 0) return;
    // Entry `height` is needed too, hence >= and the extra entry: height 480 allocates 481
    // entries, and 481 then reallocates. The old contents need no copying because the loop refills
    // them.
    if (height >= frameRowOffsetsCapacity) {
        memory_free(frameRowOffsets);
        frameRowOffsets = static_cast<int64_t*>(memory_alloc((size_t(height) + 1) * sizeof(int64_t)));
        frameRowOffsetsCapacity = height + 1;
    }
    // Widened before multiplying, so large products do not overflow int.
    for (int y = 0; y <= height; y++)
        frameRowOffsets[y] = int64_t(y) * bytesPerLine;
    frameRowOffsetsPitch = bytesPerLine;
    // The vertical pixel loops step by the same bytes per line.
    if (classicLoopCalls.setPitch) classicLoopCalls.setPitch(bytesPerLine);
}
