// TEMPORARY stand-ins for the video set-up and the pixel loops, until their modules land.
#include "engine/classic/classic_pending.h"

#include "engine/core/memory.h"
#include "engine/platform/sdlayer_video.h"

#include <cstring>

int32_t viewWindowX1, viewWindowY1, viewWindowX2, viewWindowY2;
int32_t viewWidth, viewHeight, halfViewWidth;
int16_t* viewClipTop;
int16_t* viewClipBottom;
int32_t viewRange = 65536, viewRangeRecip, viewAspect = 65536, viewAspectRecip, viewXScale, viewXScaleInv;
int16_t *viewOpenTop, *viewOpenBottom, *ceilingRows, *floorRows, *clipTop, *clipBottom;
int32_t *colScale, *colTexU;
int16_t* spriteClipRows;
int32_t spriteClipRowCapacity;
int32_t* planeRowStart;
int32_t *rowInverse, *rowDistance;
int32_t rowTableCentre;
uint8_t* mirrorFrame;
int32_t currentRendmode;
int32_t viewVisibility;
uint8_t parallaxVisibilityBase = 1;

// Must run before videoSetViewWindow, which writes viewClipTop and viewClipBottom for each of the
// xdim columns. Column buffers get eight entries more than the width.
void pendingSetResolution(int w, int h) {
    xdim = w;
    ydim = h;
    auto a16 = [&](int n) { return static_cast<int16_t*>(memory_calloc(n + 8, 2)); };
    viewClipTop = a16(w);
    viewClipBottom = a16(w);
    viewOpenTop = a16(w);
    viewOpenBottom = a16(w);
    ceilingRows = a16(w);
    floorRows = a16(w);
    clipTop = a16(w);
    clipBottom = a16(w);
    colScale = static_cast<int32_t*>(memory_calloc(w + 8, 4));
    colTexU = static_cast<int32_t*>(memory_calloc(w + 8, 4));
    // Counted in int16 entries, not bytes: a width of 640 gives 81920.
    spriteClipRowCapacity = 128 * w;
    spriteClipRows = static_cast<int16_t*>(memory_calloc(size_t(spriteClipRowCapacity), 2));
    planeRowStart = static_cast<int32_t*>(memory_calloc(h < 320 ? 320 : h, 4));
    // One block serves both row tables, 4 * h entries each, so rowDistance is no allocation of its
    // own. With h = 480 it starts at entry 1920 and the centre is row 960, leaving 2 * h rows
    // above the horizon.
    rowInverse = static_cast<int32_t*>(memory_calloc(8 * h, 4));
    rowDistance = rowInverse + 4 * h;
    rowTableCentre = 2 * h;
    mirrorFrame = static_cast<uint8_t*>(memory_calloc(size_t(w) * h, 1));
}

// Needs a nonzero range, aspect and viewWidth, since it divides by all three. The reciprocals are
// 2^32 over the value, so 65536 gives 65536. With that aspect and a width of 640, viewXScale is
// 131072 and viewXScaleInv 32768.
void setaspect(int32_t range, int32_t aspect) {
    viewRange = range;
    viewRangeRecip = int32_t((int64_t(1) << 32) / range);
    viewAspect = aspect;
    viewAspectRecip = int32_t((int64_t(1) << 32) / aspect);
    viewXScale = int32_t(int64_t(aspect) * viewWidth / 320);
    viewXScaleInv = int32_t(int64_t(viewAspectRecip) * 320 / viewWidth);
}

void videoSetViewWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    viewWindowX1 = x1;
    viewWindowY1 = y1;
    viewWindowX2 = x2;
    viewWindowY2 = y2;
    // Both edges belong to the window: 0 to 639 is 640 columns.
    viewWidth = x2 - x1 + 1;
    viewHeight = y2 - y1 + 1;
    halfViewWidth = viewWidth >> 1;
    for (int i = 0; i < xdim; i++) {
        // Inside the window the bottom is one past the last row; outside, top 1 over bottom 0
        // marks a column with nothing open.
        const bool in = i >= x1 && i <= x2;
        viewClipTop[i] = int16_t(in ? y1 : 1);
        viewClipBottom[i] = int16_t(in ? y2 + 1 : 0);
    }
    // The scales depend on viewWidth, so they are worked out again once the new width is set.
    setaspect(viewRange, viewAspect);
}

intptr_t loopArgA, loopArgB, loopArgC;
int32_t loopTexXBits, loopTexY, loopPitch;
uint32_t loopTexHeight;
uint8_t* loopTexture;
uint8_t* loopSpanShadeBase;
const uint8_t* colShade[4];
const uint8_t* colTexture[4];
int32_t colStep[4];
uint32_t colPos[4];

static int32_t stepU, stepV;
// Draws count + 1 pixels from right to left, stepping u and v backwards. With keepSteps set, the
// steps latched by an earlier call are used and loopArgA and loopArgB are ignored.
void classicSpan(int32_t count, int32_t keepSteps, int32_t shadeOffset, uint32_t v, uint32_t u, uint8_t* dest) {
    if (!keepSteps) {
        stepU = int32_t(loopArgA);
        stepV = int32_t(loopArgB);
    }
    const uint8_t* row = loopSpanShadeBase + shadeOffset;
    for (int32_t i = 0; i <= count; i++) {
        // The top bits of u pick the column and those of v the texel in it. With 6 bits each, u =
        // 0x80000000 and v = 0x40000000 give 32 * 64 + 16 = 2064. Both bit counts must be at least
        // 1, as a shift by 32 is undefined.
        const uint32_t index = ((u >> (32 - loopTexXBits)) << loopTexY) | (v >> (32 - loopTexY));
        *dest-- = row[loopTexture[index]];
        u -= stepU;
        v -= stepV;
    }
}
// Draws count + 1 pixels downwards and returns the position after the last one, from which a
// caller can go on.
uint32_t classicColumn(int32_t step, const uint8_t* shadeRow, int32_t count, uint32_t pos, const uint8_t* column,
                       uint8_t* dest) {
    for (int32_t i = 0; i <= count; i++) {
        // Here loopTexY is a right shift, not a bit count as in the spans. Zero selects scaling by
        // height instead: pos 0x80000000 in a tile 100 high gives row 50.
        const uint32_t r = loopTexY ? pos >> loopTexY : uint32_t((uint64_t(pos) * loopTexHeight) >> 32);
        *dest = shadeRow[column[r]];
        dest += loopPitch;
        pos += step;
    }
    return pos;
}
// Draws exactly `rows` rows, unlike the count + 1 of classicColumn, and leaves the advanced
// positions in colPos.
void classicColumns4(int32_t rows, uint8_t* dest) {
    for (int32_t i = 0; i < rows; i++) {
        for (int k = 0; k < 4; k++) {
            const uint32_t p = colPos[k];
            const uint32_t r = loopTexY ? p >> loopTexY : uint32_t((uint64_t(p) * loopTexHeight) >> 32);
            dest[k] = colShade[k][colTexture[k][r]];
            colPos[k] += colStep[k];
        }
        dest += loopPitch;
    }
}
uint32_t drawOrientation;
uint8_t* loopShade;
// Runs left to right, the opposite of classicSpan. loopArgC must hold the address of the shade
// table.
void classicMaskedSpan(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest) {
    loopTexture = const_cast<uint8_t*>(pixels);
    loopShade = reinterpret_cast<uint8_t*>(loopArgC);
    // The count sits in the upper 16 bits and is inclusive: 0x30000 draws four pixels.
    for (int32_t i = 0; i <= (count16 >> 16); i++) {
        const uint32_t index = ((u >> (32 - loopTexXBits)) << loopTexY) | (v >> (32 - loopTexY));
        // Index 255 leaves the destination as it was, but u and v still advance.
        if (pixels[index] != 255) dest[i] = loopShade[pixels[index]];
        u += uint32_t(loopArgA);
        v += uint32_t(loopArgB);
    }
}
void classicTransSpan(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest) {
    classicMaskedSpan(pixels, u, count16, v, dest);
}
