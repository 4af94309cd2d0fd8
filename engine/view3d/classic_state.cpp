/*
 * Holds the storage behind the classic renderer's shared state, so that one pass can leave results
 * for the next without passing them as arguments. The data are plain globals with no locking or
 * ownership. A reset function returns the camera, counters, drawing values and pointers to their
 * starting state through a test hook. One helper measures wall lengths, choosing between two
 * square roots by the size of the input.
 */
#include "engine/view3d/classic_state.h"

#include "engine/core/testreset.h"
#include "engine/map/geometry.h"

#include <cmath>
#include <cstring>

int32_t viewPosX, viewPosY, viewPosZ;
float viewPosXF, viewPosYF, viewPosZF;
int16_t viewAngle;
int32_t viewAngleQ16;
float viewCosF, viewSinF;
int32_t viewCos, viewSin;
int32_t viewCosRange, viewSinRange;
int32_t viewHorizon, viewHorizonQ16, viewHorizonRow;
int32_t viewUpperClip, viewLowerClip;
int16_t viewSector;
int32_t frameClock;
int64_t frameClock64;
uint8_t viewDrawnThisFrame;
int32_t viewGlobalVisibility, viewGlobalVisibility2, viewPlaneVisibility, planeVisibility,
    viewPlaneVisibility2, planeVisibility2, parallaxVisibility;
uint8_t* viewOrigin;
// The sky visibility in classicSetCamera is a product with this base, so a base of 0 would make it
// 0. The reset restores 1 as well.
uint8_t parallaxVisibilityBase = 1;
int32_t rowTableCentre;
int16_t scanCount;
int16_t scanSector[SCAN_CAPACITY];
int16_t scanWall[SCAN_CAPACITY];
int16_t scanNext[SCAN_CAPACITY];
int32_t scanX1[SCAN_CAPACITY], scanX2[SCAN_CAPACITY];
int32_t scanY1[SCAN_CAPACITY], scanY2[SCAN_CAPACITY];
int32_t scanViewX1[SCAN_CAPACITY], scanViewY1[SCAN_CAPACITY];
int32_t scanViewX2[SCAN_CAPACITY], scanViewY2[SCAN_CAPACITY];
int16_t bunchCount;
int16_t bunchStart[SCAN_CAPACITY], bunchEnd[SCAN_CAPACITY];
int16_t openColumnCount;
uint8_t sectorSeen[4096 / 8];

int16_t spriteClipCount;
int16_t spriteClipWallSlot[SPRITE_CLIP_CAPACITY];
uint8_t spriteClipKind[SPRITE_CLIP_CAPACITY];
int32_t spriteClipStart[SPRITE_CLIP_CAPACITY];
int32_t spriteClipRowCount;
int16_t maskedWallList[MASKED_WALL_CAPACITY];
int16_t maskedWallCount;
int16_t aimSector, aimIndex;

int16_t drawPicnum;
int32_t drawShade;
int32_t drawPal;
int32_t drawPanU, drawPanV;
int16_t drawColumnShift;
int32_t drawStepV;
int64_t drawStartV;
int32_t drawVisibility;
int32_t planeStepU, planeStepV, planeBaseU, planeBaseV;
uint8_t* planePixels;

namespace {
void classicStateReset() {
    viewPosX = viewPosY = viewPosZ = 0;
    viewPosXF = viewPosYF = viewPosZF = 0;
    viewAngle = 0;
    viewAngleQ16 = 0;
    viewCosF = viewSinF = 0;
    viewCos = viewSin = viewCosRange = viewSinRange = 0;
    viewHorizon = viewHorizonQ16 = viewHorizonRow = viewUpperClip = viewLowerClip = 0;
    viewSector = 0;
    frameClock = 0;
    frameClock64 = 0;
    viewDrawnThisFrame = 0;
    viewGlobalVisibility = viewGlobalVisibility2 = viewPlaneVisibility = planeVisibility = 0;
    viewPlaneVisibility2 = planeVisibility2 = parallaxVisibility = 0;
    viewOrigin = nullptr;
    parallaxVisibilityBase = 1;
    rowTableCentre = 0;
    // Zeroing the counts is enough to empty the scan, bunch, clip and masked-wall arrays, whose
    // old contents stay in place. sectorSeen has no count of its own, so its bits are cleared
    // outright.
    scanCount = 0;
    bunchCount = 0;
    openColumnCount = 0;
    std::memset(sectorSeen, 0, sizeof(sectorSeen));
    spriteClipCount = 0;
    spriteClipRowCount = 0;
    maskedWallCount = 0;
    aimSector = aimIndex = 0;
    drawPicnum = 0;
    drawShade = drawPal = drawPanU = drawPanV = 0;
    drawColumnShift = 0;
    drawStepV = 0;
    drawStartV = 0;
    drawVisibility = 0;
    planeStepU = planeStepV = planeBaseU = planeBaseV = 0;
    planePixels = nullptr;
}
const TestResetHook resetHook(classicStateReset);
} // namespace

// The length (65535, 0) squares to 4294836225 and still goes to engineSqrt; (65536, 0) squares to
// 4294967296, one past the limit, and takes the double path, which truncates. Each square on its
// own must fit a signed 64-bit value.
int32_t classicWallLength(int64_t dx, int64_t dy) {
    const uint64_t squared = uint64_t(dx * dx) + uint64_t(dy * dy);
    if (squared > 0xFFFFFFFFu) return int32_t(std::sqrt(double(squared)));
    return engineSqrt(uint32_t(squared));
}
