#pragma once
// The classic renderer's per-frame state, shared by its passes: the camera and frame values drawrooms
// sets, the scan entries and bunches, the open rows' bookkeeping, the sprite clip records, the masked-wall
// queue, the pick's answer and the surface being drawn. The passes call each other only downward
// (view set-up, then the scan with its bunch drawing, then walls and planes, then tiles); their common
// data lives here so that no pass has to reach up for it.

#include <cstdint>

// ---- camera and frame (drawrooms) ----
extern int32_t viewPosX, viewPosY, viewPosZ;
extern float viewPosXF, viewPosYF, viewPosZF;
extern int16_t viewAngle;    // 2048 units per turn
extern int32_t viewAngleQ16; // the angle argument masked to 27 bits
extern float viewCosF, viewSinF;
extern int32_t viewCos, viewSin;
extern int32_t viewCosRange, viewSinRange;
extern int32_t viewHorizon;    // 16.16, 100 << 16 is level
extern int32_t viewHorizonQ16; // the horizon's row in the window, 16.16
extern int32_t viewHorizonRow; // the same rounded
extern int32_t viewUpperClip, viewLowerClip;
extern int16_t viewSector;
extern int32_t frameClock; // whole timer ticks latched for tile animation
extern int64_t frameClock64;
extern uint8_t viewDrawnThisFrame;
extern int32_t viewGlobalVisibility, viewGlobalVisibility2, viewPlaneVisibility, planeVisibility,
    viewPlaneVisibility2, planeVisibility2, parallaxVisibility;
extern uint8_t* viewOrigin; // the window's top-left pixel in the locked frame
// The row of rowInverse / rowDistance that stands for the horizon's row: 2 x ydim.
extern int32_t rowTableCentre;
// The sky's visibility base (engine start: 1).
extern uint8_t parallaxVisibilityBase;

// Length of (dx, dy) as the renderer takes wall lengths: engineSqrt while the square fits its 32 bits,
// beyond that (walls of 65536 units and longer) the exact square root, as the square would wrap.
int32_t classicWallLength(int64_t dx, int64_t dy);

// ---- scan entries and bunches ----
constexpr int SCAN_CAPACITY = 8192;
constexpr int SECTOR_STACK_CAPACITY = 256;

extern int16_t scanCount;
extern int16_t scanSector[SCAN_CAPACITY];
extern int16_t scanWall[SCAN_CAPACITY];
extern int16_t scanNext[SCAN_CAPACITY];
extern int32_t scanX1[SCAN_CAPACITY], scanX2[SCAN_CAPACITY];
extern int32_t scanY1[SCAN_CAPACITY], scanY2[SCAN_CAPACITY];
extern int32_t scanViewX1[SCAN_CAPACITY], scanViewY1[SCAN_CAPACITY];
extern int32_t scanViewX2[SCAN_CAPACITY], scanViewY2[SCAN_CAPACITY];
extern int16_t bunchCount;
extern int16_t bunchStart[SCAN_CAPACITY], bunchEnd[SCAN_CAPACITY];
extern int16_t openColumnCount;
extern uint8_t sectorSeen[4096 / 8];

// ---- bunch drawing ----
constexpr int SPRITE_CLIP_CAPACITY = 16384;
constexpr int MASKED_WALL_CAPACITY = 8192;

extern int16_t spriteClipCount;
extern int16_t spriteClipWallSlot[SPRITE_CLIP_CAPACITY];
extern uint8_t spriteClipKind[SPRITE_CLIP_CAPACITY];
extern int32_t spriteClipStart[SPRITE_CLIP_CAPACITY];
extern int32_t spriteClipRowCount;

extern int16_t maskedWallList[MASKED_WALL_CAPACITY];
extern int16_t maskedWallCount;

// The editor's pick (aimRequest, aimPointX/Y and aimKind in engine.h and videomode.h): the first
// surface drawn under the pick point answers with aimRequest 1, aimKind (0 wall, 1 ceiling, 2 floor,
// 4 masked or one-way wall), and the sector and index here (the wall, also for a ceiling or floor).
extern int16_t aimSector, aimIndex;

// ---- the surface being drawn ----
extern int16_t drawPicnum; // tile drawn, after animation and rotated-copy substitution
extern int32_t drawShade;
extern int32_t drawPal; // 0 when palookup has no table for the surface's palette
extern int32_t drawPanU, drawPanV;
extern int16_t drawColumnShift; // 32 - y bits, 0 the multiply path, -1 nothing to draw
extern int32_t drawStepV;
extern int64_t drawStartV;
extern int32_t drawVisibility;
// Flat-plane gradients at unit distance.
extern int32_t planeStepU, planeStepV, planeBaseU, planeBaseV;
extern uint8_t* planePixels;
