#include "engine/view3d/classic_voxelsprite.h"

#include "engine/art/palette.h"
#include "engine/art/voxel.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/byteorder.h"
#include "engine/core/tables.h"
#include "engine/platform/sdlayer_video.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int LEVEL_HEADER_BYTES = 24;
// Column depths are kept in map units << 16 (range-scaled like every sprite depth): the near limit
// (voxelNearDistance) and the far limit compare against that.
constexpr double DEPTH_UNIT = 65536.0;
constexpr double FAR_LIMIT = double(0x7FEFFFFF);
// The near limit the view set-up keeps as voxelNearDistance: 2100 per column of the view's width.
constexpr int64_t NEAR_LIMIT_PER_COLUMN = 2100;

// The model being drawn, in view terms.
struct VoxelView {
    const uint8_t* level;
    int32_t xsiz, ysiz, zsiz;
    bool flipX, flipZ;
    double cosA, sinA;         // model x axis in the map
    double pivotX, pivotY;     // pivot in grid units (x mirrored with x-flip)
    double pivotZ;             // pivot's layer
    double hv;                 // map units per voxel across
    double zv;                 // z units per voxel down
    double baseX, baseY;       // model position relative to the camera
    double relZ;               // model z relative to the camera
    double vScale;             // screen rows per z unit at depth 1 (range-scaled map units)
    int cx, cy;                // the camera's column in display grid coordinates, clamped into the grid
    int faceX, faceY;          // the camera's true column, held to one column outside the grid
    uint8_t topBit, bottomBit; // face bits of the displayed top and bottom faces
    bool planeLimits;
    int32_t floorZ, ceilingZ;
    const int32_t* topRows;
    const int32_t* bottomRows;
    uint8_t* origin; // the view window's first pixel in the locked frame
    int32_t pitch;
};

// View position of display grid point (gx, gy): depth (range-scaled) and lateral, map units.
void gridToView(const VoxelView& m, double gx, double gy, double* depth, double* lateral) {
    const double ox = (gx - m.pivotX) * m.hv, oy = (gy - m.pivotY) * m.hv;
    const double wx = m.baseX + ox * m.cosA - oy * m.sinA;
    const double wy = m.baseY + ox * m.sinA + oy * m.cosA;
    *depth = (wx * viewCos + wy * viewSin) / 16384.0 * (viewRange / 65536.0);
    *lateral = (wy * viewCos - wx * viewSin) / 16384.0;
}

// The slab data of display column (dx, dy): [start, end), or start == end when empty.
void columnData(const VoxelView& m, int dx, int dy, const uint8_t** start, const uint8_t** end) {
    const int ix = m.flipX ? m.xsiz - 1 - dx : dx;
    const uint8_t* xoffsets = m.level + LEVEL_HEADER_BYTES;
    const uint8_t* plane = xoffsets + int32_t(byteorder_le32(xoffsets + 4 * int64_t(ix)));
    const uint8_t* row = xoffsets + 4 * (int64_t(m.xsiz) + 1) + 2 * int64_t(ix) * (m.ysiz + 1);
    *start = plane + int16_t(byteorder_le16(row + 2 * int64_t(dy)));
    *end = plane + int16_t(byteorder_le16(row + 2 * (int64_t(dy) + 1)));
}

void drawColumn(const VoxelView& m, int dx, int dy) {
    const uint8_t *data, *end;
    columnData(m, dx, dy, &data, &end);
    if (data >= end) return;

    double depth[4], lateral[4];
    for (int k = 0; k < 4; k++)
        gridToView(m, dx + (k & 1), dy + (k >> 1), &depth[k], &lateral[k]);
    double centreDepth, centreLateral;
    gridToView(m, dx + 0.5, dy + 0.5, &centreDepth, &centreLateral);
    const double d = centreDepth * DEPTH_UNIT;
    if (!(d > double(NEAR_LIMIT_PER_COLUMN * viewWidth)) || d > FAR_LIMIT) return;
    double nearD = depth[0], farD = depth[0], minX = 1e300, maxX = -1e300;
    for (int k = 0; k < 4; k++) {
        if (depth[k] <= 0) return;
        nearD = std::min(nearD, depth[k]);
        farD = std::max(farD, depth[k]);
        const double sx = halfViewWidth + halfViewWidth * lateral[k] / depth[k];
        minX = std::min(minX, sx);
        maxX = std::max(maxX, sx);
    }
    const int left = int(std::max(std::ceil(minX), 0.0));
    const int right = int(std::min(std::ceil(maxX), double(viewWidth)));
    if (left >= right) return;
    const double nearScale = m.vScale / nearD, farScale = m.vScale / farD;

    // Plane limits, projected where they limit least.
    double ceilRow = -1e300, floorRow = 1e300;
    if (m.planeLimits) {
        if (m.ceilingZ != VOXEL_NO_CEILING_LIMIT) {
            const double rel = double(m.ceilingZ) - viewPosZ;
            ceilRow = viewHorizonRow + rel * (rel < 0 ? nearScale : farScale);
        }
        if (m.floorZ != VOXEL_NO_FLOOR_LIMIT) {
            const double rel = double(m.floorZ) - viewPosZ;
            floorRow = viewHorizonRow + rel * (rel > 0 ? nearScale : farScale);
        }
    }

    const bool flip = m.flipX;
    uint8_t side = dx >= m.faceX ? (flip ? 2 : 1) : (flip ? 1 : 2);
    side |= dy >= m.faceY ? 4 : 8;

    while (end - data >= 3) {
        const int ztop = data[0], n = data[1];
        const uint8_t faces = data[2];
        const uint8_t* colours = data + 3;
        if (end - colours < n) break;
        data = colours + n;
        if (n == 0) continue;
        const int layer = m.flipZ ? m.zsiz - ztop - n : ztop;
        const double zTop = m.relZ + (layer - m.pivotZ) * m.zv, zBottom = zTop + n * m.zv;
        double yTop, yBottom;
        if (zTop >= 0) { // below the eye
            if (!(faces & (m.topBit | side))) continue;
            yTop = zTop * farScale;
            yBottom = zBottom * nearScale;
        } else if (zBottom <= 0) { // above the eye
            if (!(faces & (m.bottomBit | side))) continue;
            yTop = zTop * nearScale;
            yBottom = zBottom * farScale;
        } else {
            if (!(faces & side)) continue;
            yTop = zTop * nearScale;
            yBottom = zBottom * nearScale;
        }
        const double topF = std::max(viewHorizonRow + yTop, ceilRow);
        const double bottomF = std::min(viewHorizonRow + yBottom, floorRow);
        // A row is drawn when its lower edge lies inside the slab (the face sprites' rounding: a sprite
        // starts on the row that holds its top edge), so a voxel and a face sprite of the same height at
        // the same depth cover the same rows.
        const double fullTop = std::floor(viewHorizonRow + yTop),
                     fullBottom = std::floor(viewHorizonRow + yBottom);
        if (fullBottom - fullTop < 1 || fullTop > 1e8 || fullBottom < -1e8) continue;
        const int top = int(std::max(fullTop, -1e8)), bottom = int(std::min(fullBottom, 1e8));
        const int cutTop = int(std::clamp(std::floor(topF), -1e8, 1e8)),
                  cutBottom = int(std::clamp(std::floor(bottomF), -1e8, 1e8));
        if (cutTop >= cutBottom) continue;
        // The colours run over the slab's whole rows, from its first visible row on; runs of columns with
        // equal limits are filled together, so no colour lands in a column a drawn wall hides.
        const int span = bottom - top;
        const int32_t step = n == 1         ? 0
                             : span >= 1024 ? (n << 16) / span
                                            : int32_t((int64_t(n) * (0xFFFFFF / span)) >> 8);
        for (int c = left; c < right;) {
            const int32_t t = m.topRows[c], b = m.bottomRows[c];
            int e = c + 1;
            while (e < right && m.topRows[e] == t && m.bottomRows[e] == b)
                e++;
            const int first = std::max({cutTop, int(std::clamp(t, 0, viewHeight))});
            const int last = std::min({cutBottom, int(std::clamp(b, 0, viewHeight))});
            if (first < last) {
                int32_t v = int32_t(int64_t(first - top) * step), vStep = step;
                if (m.flipZ && n > 1) {
                    v = (n << 16) - 1 - v;
                    vStep = -step;
                }
                classicVoxelSlab(e - c, v, last - first, vStep, colours,
                                 m.origin + int64_t(first) * m.pitch + c);
            }
            c = e;
        }
    }
}

} // namespace

void classicRenderVoxelSprite(int32_t x, int32_t y, int32_t z, int32_t ang, int32_t xscale, int32_t yscale,
                              int32_t slot, uint8_t pal, const int32_t* topRows, const int32_t* bottomRows,
                              int32_t cstat, uint8_t renderFlags, int32_t floorZ, int32_t ceilingZ,
                              int32_t depth) {
    if (unsigned(slot) >= unsigned(MAXVOXELS) || !topRows || !bottomRows || viewWidth <= 0) return;

    // Shade: one row for the whole model.
    const uint8_t* table = palookup[pal] ? palookup[pal] : palookup[0];
    if (!table) return;
    int32_t shade = int32_t(int64_t(uint64_t((int64_t(viewXScaleInv) * depth) >> 19) *
                                    uint64_t(int64_t(drawVisibility))) >>
                            24) +
                    drawShade;
    shade = std::clamp<int32_t>(shade, 0, std::max<int32_t>(shadeCount - 1, 0));

    // Mip by distance; a missing level falls back to the next lower one present.
    const int64_t dist =
        std::llabs(((int64_t(x) - viewPosX) * viewCos + (int64_t(y) - viewPosY) * viewSin) >> 6);
    const uint64_t m = std::max(uint32_t(xscale), uint32_t(yscale));
    int mip = 4;
    for (int k = 0; k < 4; k++)
        if (uint64_t(dist) < (m << (16 + k))) {
            mip = k;
            break;
        }
    if (r_novoxmips) mip = 0;
    while (mip >= 0 && !voxelMips[slot][mip])
        mip--;
    if (mip < 0) return;

    const int64_t v = voxelScale[slot];
    const int64_t xs = v == 65536 ? int64_t(xscale) << (mip + 8) : ((int64_t(xscale) << mip) * v) >> 8;
    const int64_t ys = v == 65536 ? int64_t(yscale) << (mip + 8) : ((int64_t(yscale) << mip) * v) >> 8;
    if ((std::llabs(int64_t(viewPosZ) - z) >> 10) >= std::llabs(ys)) return;

    VoxelView view{};
    view.level = voxelMips[slot][mip];
    view.xsiz = int32_t(byteorder_le32(view.level));
    view.ysiz = int32_t(byteorder_le32(view.level + 4));
    view.zsiz = int32_t(byteorder_le32(view.level + 8));
    if (view.xsiz <= 0 || view.ysiz <= 0 || view.zsiz <= 0) return;
    const double xpivot = int32_t(byteorder_le32(view.level + 12)) / 256.0;
    const double ypivot = int32_t(byteorder_le32(view.level + 16)) / 256.0;
    view.pivotZ = int32_t(byteorder_le32(view.level + 20)) / 256.0;
    view.flipX = (cstat & 0x4) != 0;
    view.flipZ = (cstat & 0x8) != 0;
    view.pivotX = view.flipX ? view.xsiz - xpivot : xpivot;
    view.pivotY = ypivot;
    view.cosA = sineTable[(ang + 512) & 2047] / 16384.0;
    view.sinA = sineTable[ang & 2047] / 16384.0;
    // Across, a voxel is as wide as a face sprite's texel at the same repeat (xscale / 5 map units at
    // scale 1.0); down, as tall as a texel row (yscale * 4 z units).
    view.hv = double(xs) / 1280.0;
    view.zv = double(ys) / 64.0;
    if (view.hv <= 0 || view.zv <= 0) return;
    view.baseX = double(x) - viewPosX;
    view.baseY = double(y) - viewPosY;
    view.relZ = double(z) - viewPosZ;
    view.vScale = double(viewXScale) / 8192.0;
    view.topBit = view.flipZ ? 32 : 16;
    view.bottomBit = view.flipZ ? 16 : 32;
    view.planeLimits = !(renderFlags & 0x10);
    view.floorZ = floorZ;
    view.ceilingZ = ceilingZ;
    view.topRows = topRows;
    view.bottomRows = bottomRows;

    // The camera in display grid units. The drawing order walks toward its column clamped into the grid;
    // the side faces are chosen from its true column, held one column outside the grid: from beyond the
    // far x or y side a clamped column would sit on the last column and turn its visible faces away.
    const double rx = -view.baseX, ry = -view.baseY;
    const double camX = (rx * view.cosA + ry * view.sinA) / view.hv + view.pivotX;
    const double camY = (-rx * view.sinA + ry * view.cosA) / view.hv + view.pivotY;
    view.cx = int(std::clamp(std::floor(camX), 0.0, double(view.xsiz - 1)));
    view.cy = int(std::clamp(std::floor(camY), 0.0, double(view.ysiz - 1)));
    view.faceX = int(std::clamp(std::floor(camX), -1.0, double(view.xsiz)));
    view.faceY = int(std::clamp(std::floor(camY), -1.0, double(view.ysiz)));

    sdlayer_lockFrame();
    if (!frameBuffer) {
        sdlayer_unlockFrame();
        return;
    }
    view.pitch = frameBytesPerLine;
    view.origin = frameBuffer + int64_t(viewWindowY1) * frameBytesPerLine + viewWindowX1;
    classicSetVoxelSlab(frameBytesPerLine, table + 256 * int64_t(shade));

    // Far to near: the four quadrants around the camera's column, then its column and row lines, then
    // the column itself; within each, from the far edge toward the camera.
    const int X = view.xsiz, Y = view.ysiz, cx = view.cx, cy = view.cy;
    for (int dx = 0; dx < cx; dx++)
        for (int dy = 0; dy < cy; dy++)
            drawColumn(view, dx, dy);
    for (int dx = X - 1; dx > cx; dx--)
        for (int dy = 0; dy < cy; dy++)
            drawColumn(view, dx, dy);
    for (int dx = 0; dx < cx; dx++)
        for (int dy = Y - 1; dy > cy; dy--)
            drawColumn(view, dx, dy);
    for (int dx = X - 1; dx > cx; dx--)
        for (int dy = Y - 1; dy > cy; dy--)
            drawColumn(view, dx, dy);
    for (int dy = 0; dy < cy; dy++)
        drawColumn(view, cx, dy);
    for (int dy = Y - 1; dy > cy; dy--)
        drawColumn(view, cx, dy);
    for (int dx = 0; dx < cx; dx++)
        drawColumn(view, dx, cy);
    for (int dx = X - 1; dx > cx; dx--)
        drawColumn(view, dx, cy);
    drawColumn(view, cx, cy);

    sdlayer_unlockFrame();
}
