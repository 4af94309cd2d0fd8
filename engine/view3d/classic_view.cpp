/*
 * Sets up and starts the drawing of one view. drawrooms turns the camera arguments into the shared
 * view state, latches the clock, refreshes tables that depend on the resolution, opens the screen
 * columns and prepares rotated tile copies, then hands over to the drawer for the render mode.
 * Mode 4 leaves early through the Luster calls, other nonzero modes finish after the Prism call,
 * and mode 0 locks the frame and draws the bunches itself. For a mirror, prepareMirror computes
 * the reflected camera and raises the flag that drawrooms returns.
 */
#include "engine/view3d/classic_view.h"

#include "engine/art/tiles.h"
#include "engine/video/engine.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_bunch.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_scan.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/core/divide.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

int32_t rotatedTileSearch = 30463;
int32_t* voxelDistanceRecip;
int32_t voxelNearDistance;
int32_t classicRowTableBuilds, classicVoxelTableBuilds;

namespace {

constexpr int VOXEL_TABLE_ENTRIES = 131072;

// The voxel tables are never freed (they outlive resets too), so their slots are not part of the
// resettable state; the cache keys are.
struct VoxelSlot {
    int32_t* table;
    int32_t width;
    // Set when the slot is filled and not renewed when it is found again, so the slot replaced is
    // the one built longest ago.
    int32_t stamp;
};
VoxelSlot voxelSlots[3];
int32_t voxelStampCounter;

// The cached keys live in classicCachedView (a mode switch sets them to -1): the aspect reciprocal the
// row tables were built for, the view width and the viewing range.
int32_t& cachedAspectRecip = classicCachedView[0];
int32_t& cachedWidth = classicCachedView[1];
int32_t& cachedRange = classicCachedView[2];

void classicViewReset() {
    rotatedTileSearch = 30463;
    voxelDistanceRecip = nullptr;
    voxelNearDistance = 0;
    classicRowTableBuilds = classicVoxelTableBuilds = 0;
    // The tables stay allocated, but a width of 0 matches no real view width, so each is refilled
    // before it is used again.
    for (VoxelSlot& slot : voxelSlots) {
        slot.width = 0;
        slot.stamp = 0;
    }
    voxelStampCounter = 0;
}
const TestResetHook resetHook(classicViewReset);

// Halves away from zero, then a whole-unit value.
int32_t roundQ16(int32_t value) {
    return (value >= 0 ? value + 0x8000 : value - 0x8000) >> 16;
}

void chooseVoxelTable() {
    for (int k = 2; k >= 0; k--)
        if (voxelSlots[k].table && voxelSlots[k].width == viewWidth) {
            voxelDistanceRecip = voxelSlots[k].table;
            return;
        }
    // Slots never filled have stamp 0 and are taken first; on equal stamps the lowest slot wins.
    int oldest = 0;
    for (int k = 1; k < 3; k++)
        if (voxelSlots[k].stamp < voxelSlots[oldest].stamp) oldest = k;
    VoxelSlot& slot = voxelSlots[oldest];
    if (!slot.table) {
        void* memory = nullptr;
        if (posix_memalign(&memory, 16, VOXEL_TABLE_ENTRIES * sizeof(int32_t)) != 0) memory_outOfMemory();
        slot.table = static_cast<int32_t*>(memory);
        // Written once at allocation, because the fill below starts at 1 to avoid dividing by
        // zero.
        slot.table[0] = 0;
    }
    slot.stamp = ++voxelStampCounter;
    slot.width = viewWidth;
    // Entry i holds the view width, scaled by 2 to the 20th, over i. A width of 2047 still fits 32
    // bits after the shift, but 2048 << 20 is 2 to the 31st, so wider views need the 64-bit
    // division.
    for (int i = 1; i < VOXEL_TABLE_ENTRIES; i++)
        slot.table[i] = viewWidth < 2048 ? divideS32Table(viewWidth << 20, i)
                                         : int32_t(divideS64Table(int64_t(viewWidth) << 20, i));
    voxelDistanceRecip = slot.table;
    classicVoxelTableBuilds++;
}

} // namespace

// The view size, scale, range and aspect values must already be set for this window, since the
// horizon, clip and visibility values are derived from them here.
void classicSetCamera(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16) {
    viewDrawnThisFrame = 1;
    viewPosX = x;
    viewPosY = y;
    viewPosZ = z;
    viewPosXF = float(x);
    viewPosYF = float(y);
    viewPosZF = float(z);

    // Rounds to whole angle units in 64 bits, so adding the half cannot overflow, and the mask
    // wraps negative angles: -65536 becomes -1 and then 2047.
    viewAngle =
        int16_t(((angleQ16 >= 0 ? int64_t(angleQ16) + 0x8000 : int64_t(angleQ16) - 0x8000) / 65536) & 2047);
    viewAngleQ16 = angleQ16 & 0x7FFFFFF;
    // A turn of 2048 units is 2 pi, hence pi / 1024 per unit. Angle 512 gives viewSin 16384 and
    // viewCos 0, as the integer forms have 14 fraction bits.
    const float r = float(double(float(angleQ16) * float(1.0 / 65536)) * std::numbers::pi * (1.0 / 1024));
    viewCosF = cosf(r) * 16384.0f;
    viewSinF = sinf(r) * 16384.0f;
    viewCos = int32_t(viewCosF);
    viewSin = int32_t(viewSinF);
    viewCosRange = int32_t((int64_t(viewCos) * viewRange) >> 16);
    viewSinRange = int32_t((int64_t(viewSin) * viewRange) >> 16);

    viewHorizon = horizonQ16;
    // The horizon's offset from level is scaled to window rows and added to the middle row. With
    // viewHeight 200 and k = 65536, a horizon of 110 << 16 gives row 110.
    const int64_t k = divideS64Table(int64_t(viewXScale) << 16, viewRange);
    viewHorizonQ16 =
        int32_t((int64_t(viewHeight >> 1) << 16) + (((int64_t(horizonQ16) - 100 * 65536) * k) >> 16));
    viewHorizonRow = roundQ16(viewHorizonQ16);
    // Scaled distances from the horizon row to the window's top and bottom edges: for row 110 of
    // 200 they are -110 and 90 times viewXScaleInv.
    viewUpperClip = -(viewXScaleInv * viewHorizonRow);
    viewLowerClip = (viewHeight - viewHorizonRow) * viewXScaleInv;

    const int64_t i = (int64_t(viewRangeRecip) * viewXScale) >> 16;
    parallaxVisibility = int32_t((int64_t(parallaxVisibilityBase << 9) * i) >> 16);
    // Widened to 64 bits because the products with the view width and the scales below can exceed
    // 32.
    const int64_t v = viewVisibility;
    const int mode = currentRendmode;
    const int shading = glCalls.newShading ? glCalls.newShading() : 0;
    if (mode == 3) {
        viewGlobalVisibility = shading == 4   ? int32_t(v * viewWidth)
                               : shading >= 2 ? int32_t((4 * v * viewWidth) / 1680)
                                              : int32_t((4 * v * viewWidth) / 1100);
        viewGlobalVisibility2 = int32_t((i * v) >> 16);
    } else if (mode == 4) {
        viewGlobalVisibility = shading == 4   ? int32_t(v * 32)
                               : shading >= 2 ? int32_t((v * 600) / 8050)
                                              : int32_t((4 * v) / 35);
    } else {
        viewGlobalVisibility = int32_t((v * i) >> 16);
    }
    viewPlaneVisibility = int32_t((int64_t(viewGlobalVisibility) * viewAspectRecip) >> 16);
    // 320 / 256 is a factor of 1.25, so a viewPlaneVisibility of 1000 gives 1250.
    planeVisibility = int32_t((int64_t(viewPlaneVisibility) * 320) >> 8);
    viewPlaneVisibility2 = int32_t((int64_t(viewGlobalVisibility2) * viewAspectRecip) >> 16);
    planeVisibility2 = int32_t((int64_t(viewPlaneVisibility2) * 320) >> 8);
}

void classicUpdateResolutionTables() {
    // The key is stored only once both row tables exist, so a call made before their allocation
    // does not mark them as built.
    if (viewAspectRecip != cachedAspectRecip && rowInverse && rowDistance) {
        cachedAspectRecip = viewAspectRecip;
        const int64_t j = int64_t(viewAspectRecip) * 320;
        rowTableCentre = 2 * ydim;
        const int32_t c = rowTableCentre;
        if (j != 0) {
            // The horizon entry has divisor 0 in the loop's formula and is set apart, at twice the
            // distance of the rows beside it. With ydim 200 it is entry 399, and the loop covers 0
            // to 798, divisors -399 to 399.
            rowDistance[c - 1] = int32_t(divideS64Table(int64_t(1) << 49, j));
            for (int n = 0; n <= 4 * ydim - 2; n++) {
                if (n == c - 1) continue;
                rowInverse[n] = int32_t(divideS64Table(int64_t(1) << 28, n - (c - 1)));
                rowDistance[n] = int32_t(divideS64Table(int64_t(std::abs(rowInverse[n])) << 20, j));
            }
        }
        classicRowTableBuilds++;
    }
    if (viewWidth != cachedWidth || viewRange != cachedRange) {
        const bool widthChanged = viewWidth != cachedWidth;
        cachedWidth = viewWidth;
        cachedRange = viewRange;
        // The voxel table depends on the width alone, so a change of viewing range only updates
        // its key.
        if (widthChanged && viewWidth > 0) chooseVoxelTable();
    }
    voxelNearDistance = viewWidth * 2100;
}

void classicPrepareRotatedTiles() {
    for (int w = 0; w < numwalls; w++) {
        if (!(walls[w].cstat & 0x1000)) continue;
        const int picnum = walls[w].picnum;
        if (!classicValidTile(picnum)) continue;
        // Works on the frame shown now, so frameClock must be latched first. Each frame of an
        // animated tile gets its own copy when it first comes up.
        const int t = picnum + tileAnimationOffset(picnum);
        if (!classicValidTile(t)) continue;
        if (tileRotatedCopy[t].copy == -1) {
            int found = -1;
            // Searches downward for a slot with no size and no pixels. The position is kept
            // between calls, so slots already passed are not examined again; once it reaches -1,
            // further searches find nothing until the reset.
            int s = rotatedTileSearch < MAXTILES ? rotatedTileSearch : MAXTILES - 1;
            for (; s >= 0; s--)
                if (tileSize[s].x == 0 && tileSize[s].y == 0 && !tilePixels[s]) {
                    found = s;
                    break;
                }
            rotatedTileSearch = s;
            if (found >= 0) {
                // The two tiles are linked in both directions and the slot takes the swapped size,
                // 64 x 128 becoming 128 x 64. The size bits derive from the size and must be
                // updated after it.
                tileRotatedCopy[t].copy = int16_t(found);
                tileRotatedCopy[found].source = int16_t(t);
                tileSize[found].x = tileSize[t].y;
                tileSize[found].y = tileSize[t].x;
                tiles_updateSizeBits(found);
            }
        }
        const int copy = tileRotatedCopy[t].copy;
        // Also covers a copy that is still -1, which the unsigned range test rejects, and a copy
        // whose pixels are no longer resident.
        if (classicValidTile(copy) && !tilePixels[copy]) tiles_loadTile(copy);
    }
}

uint8_t drawrooms(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector) {
    classicSetCamera(x, y, z, angleQ16, horizonQ16);
    viewSector = sector;
    // The tick clock keeps whole ticks in its upper 32 bits; frameClock64 also retains the upper
    // 16 bits of the fraction.
    frameClock = int32_t(timer_tickClock >> 32);
    frameClock64 = int64_t(timer_tickClock & ~uint64_t(0xFFFF));
    classicUpdateResolutionTables();

    classicClearSectorSeen();
    // Converts the clip rows from screen to window coordinates. In mode 0 this is done only when
    // yaxDrawLevel is 8; at other levels the open rows already in the arrays are kept.
    if (currentRendmode != 0 || yaxDrawLevel == 8)
        for (int i = 0; i < viewWidth; i++) {
            viewOpenTop[i] = int16_t(viewClipTop[viewWindowX1 + i] - viewWindowY1);
            viewOpenBottom[i] = int16_t(viewClipBottom[viewWindowX1 + i] - viewWindowY1);
        }
    classicPrepareRotatedTiles();

    if (currentRendmode == 4) {
        // Editing may have reshaped the map since Luster made its records.
        if (lusterCalls.followMapLayout) lusterCalls.followMapLayout();
        if (lusterCalls.beginFrame) lusterCalls.beginFrame();
        if (lusterCalls.drawScene) lusterCalls.drawScene(x, y, z, angleQ16, horizonQ16, sector);
        // GL_CULL_FACE (0x0B44) goes off through the GL state cache, which skips it when already off.
        if (glCalls.disableCapability) glCalls.disableCapability(0x0B44);
        // The scene changed the projection: the next 2D drawing must set its own again.
        glProjection2dSet = 0;
        return 0;
    }

    // Adding MAXSECTORS to the sector number makes the camera use that sector as given: MAXSECTORS
    // + 5 selects sector 5 with no search. Otherwise the sector is looked up from the position,
    // and the caller's number returns if the search yields -1.
    if (viewSector >= MAXSECTORS) {
        viewSector = int16_t(viewSector - MAXSECTORS);
    } else {
        updatesector(viewPosX, viewPosY, &viewSector);
        if (viewSector == -1) viewSector = sector;
    }
    // A sector number the map does not have (a stale camera) draws nothing, like no sector at all.
    if (viewSector < 0 || viewSector >= numsectors) return 0;

    if (prismCalls.drawrooms) prismCalls.drawrooms();
    if (currentRendmode != 0) return mirrorPass;

    sdlayer_lockFrame();
    if (!frameBuffer) {
        sdlayer_unlockFrame();
        return 0;
    }
    // Computed after the lock, since it depends on the frame's address and pitch.
    viewOrigin = frameBuffer + int64_t(viewWindowY1) * frameBytesPerLine + viewWindowX1;
    // These counts must start fresh before the bunches are drawn, or entries of the previous view
    // would be taken for this one's.
    openColumnCount = int16_t(viewWidth);
    scanCount = 0;
    bunchCount = 0;
    maskedWallCount = 0;
    spriteClipCount = 0;
    spriteClipRowCount = 0;
    tspriteCount = 0;
    classicDrawBunches();
    sdlayer_unlockFrame();
    return mirrorPass;
}

// Reflects the camera across the line through the wall. For a wall from (0, 0) to (100, 0) and a
// camera at (30, -40), n is 10000 and i is 6000, giving (30, 40). The new angle is twice the
// wall's angle minus the camera's, so 512 becomes 1536 here. An invalid wall or one of zero length
// leaves the outputs and mirrorPass unchanged.
void prepareMirror(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t wall,
                   int32_t* outX, int32_t* outY, int32_t* outAngleQ16) {
    if (!wallInMap(wall)) return;
    const int p2 = wallPoint2(wall);
    if (p2 < 0) return;
    const int64_t x1 = walls[wall].x, y1 = walls[wall].y;
    const int64_t dx = walls[p2].x - x1, dy = walls[p2].y - y1;
    // 64-bit throughout: on a large map the squared length and the projection overflow 32 bits.
    const int64_t n = dx * dx + dy * dy;
    if (n == 0) return;
    const int64_t i = ((x - x1) * dx + (y - y1) * dy) * 2;
    *outX = int32_t(divideS64Table(dx * i, n) + 2 * x1 - x);
    *outY = int32_t(divideS64Table(dy * i, n) + 2 * y1 - y);
    *outAngleQ16 = ((getangle(int32_t(dx), int32_t(dy)) << 17) - angleQ16) & 0x7FFFFFF;
    mirrorPass = 1;
    // The Prism call receives the original camera, not the reflected one.
    if (currentRendmode == 3 && prismCalls.prepareMirror)
        prismCalls.prepareMirror(x, y, z, angleQ16, horizonQ16, wall);
}
