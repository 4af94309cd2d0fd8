#include "engine/view3d/classic_masked.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/loops.h"
#include "engine/core/testreset.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

#include <cmath>

int32_t drawSpriteColumns;

namespace {

void classicMaskedReset() {
    drawSpriteColumns = 0;
}
const TestResetHook resetHook(classicMaskedReset);

// What every column of one scan shares: the tile's pixels and size, its index bits and the shade table.
struct ColumnSource {
    const uint8_t* pixels;
    const uint8_t* shadeTable;
    uint32_t width, height;
    int xbits, ybits;
    bool xPow2, yPow2;
};

// One column ready to draw: rows top .. bottom - 1 (empty when top >= bottom).
struct ColumnJob {
    int top, bottom;
    const uint8_t* shadeRow;
    const uint8_t* column;
    uint32_t step;
    uint32_t pos;
    uint8_t* dest; // the frame byte of the top row
};

int clampShade(int32_t shade) {
    return shade < 0 ? 0 : shade >= shadeCount ? shadeCount - 1 : shade;
}

void markTileDrawn(int tile) {
    if (tileLock[tile] < 199) tileLock[tile] = 199;
    tileDrawnBits[tile >> 3] |= uint8_t(1 << (tile & 7));
}

bool windowColumnEmpty(int x) {
    const int sx = x + viewWindowX1;
    return viewClipTop[sx] > viewClipBottom[sx];
}

// The tile's pixels (the replacement image's, or the tile's own loaded when absent), its scaled size and
// index bits, and the shade table of drawPal (palette 0's when drawPal has none). False when there is
// nothing to draw from.
bool prepareSource(ColumnSource& src) {
    if (!classicValidTile(drawPicnum)) return false;
    const int pic = drawPicnum;
    if (tileSize[pic].x <= 0 || tileSize[pic].y <= 0) return false;
    markTileDrawn(pic);
    drawReplacementImage = classicLoadHightileTile(pic);
    if (drawReplacementImage) {
        src.pixels = drawReplacementImage->pixels;
    } else {
        if (!tilePixels[pic]) tiles_loadTile(pic);
        src.pixels = tilePixels[pic];
    }
    planePixels = const_cast<uint8_t*>(src.pixels);
    const int xs = drawReplacementImage ? drawReplacementImage->xshift : 0;
    const int ys = drawReplacementImage ? drawReplacementImage->yshift : 0;
    src.width = uint32_t(tileSize[pic].x) << xs;
    src.height = uint32_t(tileSize[pic].y) << ys;
    src.xbits = tileSizeBits[pic] & 15;
    src.ybits = tileSizeBits[pic] >> 4;
    src.xPow2 = (1u << src.xbits) == src.width;
    src.yPow2 = (1u << src.ybits) == src.height;
    // A palette number outside the table, or one without a table, shades through palette 0.
    if (static_cast<unsigned>(drawPal) >= unsigned(PALETTE_COUNT) || !palookup[drawPal]) drawPal = 0;
    src.shadeTable = palookup[drawPal];
    return src.pixels && src.shadeTable && shadeCount > 0 && viewOrigin && frameRowOffsets;
}

// The column's rows within the surface and the view window, its shade row, texture column, step and
// start position.
ColumnJob makeJob(const ColumnSource& src, int x) {
    ColumnJob job{};
    const int sx = x + viewWindowX1;
    const int windowTop = viewClipTop[sx] - viewWindowY1, windowBottom = viewClipBottom[sx] - viewWindowY1;
    job.top = clipTop[x] > windowTop ? clipTop[x] : windowTop;
    job.bottom = clipBottom[x] < windowBottom ? clipBottom[x] : windowBottom;
    // The window bounds keep the rows inside the frame; the view's own rows bound them once more.
    if (job.top < 0) job.top = 0;
    if (job.bottom > viewHeight) job.bottom = viewHeight;
    if (job.top >= job.bottom) return job;

    const uint32_t u = uint32_t(drawPanU) + uint32_t(colTexU[x]);
    const uint32_t index = src.xPow2 ? (u & (src.width - 1)) : (u % src.width);
    const uint64_t offset = src.yPow2 ? uint64_t(index) << src.ybits : uint64_t(index) * src.height;
    job.column = src.pixels + offset;
    const int32_t light = int32_t((int64_t(drawVisibility) * colScale[x]) >> 16) >> 8;
    job.shadeRow = src.shadeTable + 256 * clampShade(light + drawShade);
    const int64_t rows = int64_t(job.top) - viewHorizonRow + 1;
    if (drawSpriteColumns) {
        job.step = uint32_t(int32_t(std::lrintf(colDepth[x])));
        const int64_t pos = rows * int32_t(job.step) + drawStartV;
        job.pos = pos < 0 ? 0u : pos > int64_t(0xFFFFFFFF) ? 0xFFFFFFFFu : uint32_t(pos);
    } else {
        job.step = uint32_t(drawStepV) * uint32_t(colScale[x]);
        job.pos = uint32_t(rows) * job.step + uint32_t(drawStartV);
    }
    job.dest = viewOrigin + frameRowOffsets[job.top] + x;
    return job;
}

// Rows [from, to) of the job's column (from >= job.top), each of its kind; returns the position after.
uint32_t maskedRows(const ColumnJob& job, int from, int to, uint32_t pos) {
    if (to <= from) return pos;
    return classicMaskedColumn(job.step, job.shadeRow, to - from - 1, pos, job.column,
                               job.dest + int64_t(from - job.top) * loopPitch);
}
uint32_t transRows(const ColumnJob& job, int from, int to, uint32_t pos) {
    if (to <= from) return pos;
    return classicTransColumn(job.step, job.shadeRow, to - from - 1, pos, job.column,
                              job.dest + int64_t(from - job.top) * loopPitch);
}

// The columns x1..x2 within the view, or false when none is.
bool limitColumns(int& x1, int& x2) {
    if (x1 < 0) x1 = 0;
    if (x2 > viewWidth - 1) x2 = viewWidth - 1;
    return x1 <= x2;
}

bool surfaceOutOfView(int x1, int x2) {
    return (clipTop[x1] > viewHeight && clipTop[x2] > viewHeight) ||
           (clipBottom[x1] < 0 && clipBottom[x2] < 0);
}

void transColumnWith(const ColumnSource& src, int x) {
    const ColumnJob job = makeJob(src, x);
    transRows(job, job.top, job.bottom, job.pos);
}

} // namespace

void classicMaskedWallScan(int x1, int x2, int noRepeat) {
    if (drawColumnShift < 0) return;
    if (!clipTop || !clipBottom || !viewClipTop || !viewClipBottom) return;
    if (!limitColumns(x1, x2)) return;
    if (surfaceOutOfView(x1, x2)) return;
    ColumnSource src;
    if (!prepareSource(src)) return;
    loopTexY = drawColumnShift;
    loopClampMask = noRepeat ? 0xFFFFFFFFu : 0u;
    loopPitch = frameBytesPerLine;

    int x = x1;
    while (x <= x2 && windowColumnEmpty(x))
        x++;
    auto single = [&](int c) {
        const ColumnJob job = makeJob(src, c);
        maskedRows(job, job.top, job.bottom, job.pos);
    };
    while (x <= x2 && (reinterpret_cast<uintptr_t>(viewOrigin + x) & 3) != 0)
        single(x++);
    for (; x + 3 <= x2; x += 4) {
        ColumnJob jobs[4];
        bool full = true;
        int commonTop = 0, commonBottom = viewHeight;
        for (int k = 0; k < 4; k++) {
            jobs[k] = makeJob(src, x + k);
            if (jobs[k].top >= jobs[k].bottom) full = false;
            if (jobs[k].top > commonTop) commonTop = jobs[k].top;
            if (jobs[k].bottom < commonBottom) commonBottom = jobs[k].bottom;
        }
        if (!full || commonTop >= commonBottom) {
            for (const ColumnJob& job : jobs)
                maskedRows(job, job.top, job.bottom, job.pos);
            continue;
        }
        // Each column alone down to the rows all four share, the shared rows four at a time, then each
        // column alone again: the carry rule sees the same additions as one run per column.
        for (int k = 0; k < 4; k++) {
            colPos[k] = maskedRows(jobs[k], jobs[k].top, commonTop, jobs[k].pos);
            colShade[k] = jobs[k].shadeRow;
            colTexture[k] = jobs[k].column;
            colStep[k] = int32_t(jobs[k].step);
        }
        classicMaskedColumns4(commonBottom - commonTop, viewOrigin + frameRowOffsets[commonTop] + x);
        for (int k = 0; k < 4; k++)
            maskedRows(jobs[k], commonBottom, jobs[k].bottom, colPos[k]);
    }
    for (; x <= x2; x++)
        single(x);
    timer_update();
}

void classicTransWallScan(int x1, int x2, int noRepeat) {
    if (!clipTop || !clipBottom || !viewClipTop || !viewClipBottom || !loopBlendTable) return;
    if (drawColumnShift < 0) return;
    if (!limitColumns(x1, x2)) return;
    ColumnSource src;
    if (!prepareSource(src)) return;
    loopTexY = drawColumnShift;
    // Set as for masked walls, but no translucent loop reads it: translucent columns always repeat.
    loopClampMask = noRepeat ? 0xFFFFFFFFu : 0u;
    loopPitch = frameBytesPerLine;

    int x = x1;
    while (x <= x2 && windowColumnEmpty(x))
        x++;
    if (x <= x2 && (x & 1)) transColumnWith(src, x++);
    for (; x < x2; x += 2) {
        const ColumnJob left = makeJob(src, x), right = makeJob(src, x + 1);
        const bool leftEmpty = left.top >= left.bottom, rightEmpty = right.top >= right.bottom;
        if (leftEmpty || rightEmpty) {
            if (!leftEmpty) transRows(left, left.top, left.bottom, left.pos);
            if (!rightEmpty) transRows(right, right.top, right.bottom, right.pos);
            continue;
        }
        const int sharedTop = left.top > right.top ? left.top : right.top;
        const int sharedBottom = left.bottom < right.bottom ? left.bottom : right.bottom;
        if (sharedTop >= sharedBottom) {
            transRows(left, left.top, left.bottom, left.pos);
            transRows(right, right.top, right.bottom, right.pos);
            continue;
        }
        const uint32_t leftPos = transRows(left, left.top, sharedTop, left.pos);
        const uint32_t rightPos = transRows(right, right.top, sharedTop, right.pos);
        loopShade = left.shadeRow;
        loopShade2 = right.shadeRow;
        uint8_t* dest = viewOrigin + frameRowOffsets[sharedTop] + x;
        loopArgA = int64_t(right.step);
        loopArgB = reinterpret_cast<intptr_t>(viewOrigin + frameRowOffsets[sharedBottom - 1] + x) + loopPitch;
        classicTransColumns2(rightPos, left.step, left.column, right.column, leftPos, dest);
        const uint32_t leftAfter = uint32_t(loopArgA), rightAfter = uint32_t(loopArgB);
        transRows(left, sharedBottom, left.bottom, leftAfter);
        transRows(right, sharedBottom, right.bottom, rightAfter);
    }
    if (x == x2) transColumnWith(src, x);
    timer_update();
}

void classicTransWallColumn(int x) {
    if (x < 0 || x >= viewWidth) return;
    if (!clipTop || !clipBottom || !viewClipTop || !viewClipBottom || !loopBlendTable) return;
    if (drawColumnShift < 0) return;
    ColumnSource src;
    if (!prepareSource(src)) return;
    loopTexY = drawColumnShift;
    loopPitch = frameBytesPerLine;
    transColumnWith(src, x);
}
