/*
 * Declares the state shared by the view set-up and the pixel loops. The set-up runs in order:
 * pendingSetResolution allocates the buffers, then videoSetViewWindow fills the clip columns and
 * calls setaspect for the scales. The loops take position and length as arguments, but read
 * texture layout, pitch and most shading from globals that must be set beforehand.
 */
#pragma once
// TEMPORARY: the video and loop globals other modules own, declared here until their headers land.
#include <cstdint>

// View window and aspect (engine video).
extern int32_t viewWindowX1, viewWindowY1, viewWindowX2, viewWindowY2;
extern int32_t viewWidth, viewHeight, halfViewWidth;
extern int16_t* viewClipTop;
extern int16_t* viewClipBottom;
extern int32_t viewRange, viewRangeRecip, viewAspect, viewAspectRecip, viewXScale, viewXScaleInv;
// Per-resolution buffers.
extern int16_t *viewOpenTop, *viewOpenBottom, *ceilingRows, *floorRows, *clipTop, *clipBottom;
extern int32_t *colScale, *colTexU;
extern int16_t* spriteClipRows;
extern int32_t spriteClipRowCapacity;
extern int32_t* planeRowStart;
// rowDistance points into the block that rowInverse owns.
extern int32_t *rowInverse, *rowDistance;
extern int32_t rowTableCentre;
extern uint8_t* mirrorFrame;
extern int32_t currentRendmode;
extern int32_t viewVisibility;
extern uint8_t parallaxVisibilityBase;
void videoSetViewWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void setaspect(int32_t range, int32_t aspect);
void pendingSetResolution(int width, int height);

// Pixel loops.
extern intptr_t loopArgA, loopArgB, loopArgC;
// The spans read loopTexY as a bit count, the column loops as a right shift, so set it anew when
// changing between them.
extern int32_t loopTexXBits, loopTexY, loopPitch;
extern uint32_t loopTexHeight;
extern uint8_t* loopTexture;
extern uint8_t* loopSpanShadeBase;
extern const uint8_t* colShade[4];
extern const uint8_t* colTexture[4];
extern int32_t colStep[4];
extern uint32_t colPos[4];
void classicSpan(int32_t count, int32_t keepSteps, int32_t shadeOffset, uint32_t v, uint32_t u, uint8_t* dest);
uint32_t classicColumn(int32_t step, const uint8_t* shadeRow, int32_t count, uint32_t pos, const uint8_t* column,
                       uint8_t* dest);
void classicColumns4(int32_t rows, uint8_t* dest);
extern uint32_t drawOrientation;
void classicMaskedSpan(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest);
void classicTransSpan(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest);
extern uint8_t* loopShade;
