// The 3D and 2D screens, the render mode, the per-resolution buffers, the view window and the aspect.
#include "engine/classic/videomode.h"

#include "engine/core/testreset.h"

float xdimFloat, ydimFloat;
// Starts at 3 while currentRendmode starts at 0, so the two differ until one is assigned.
int32_t rendmode = 3;
int32_t currentRendmode;
int32_t videoModeTag;
uint8_t videoResetRequested;

int32_t viewWindowX1, viewWindowY1, viewWindowX2, viewWindowY2;
int32_t viewWindowX1Q12, viewWindowY1Q12, viewWindowX2Q12, viewWindowY2Q12;
int32_t viewWidth, viewHeight;
int32_t halfViewWidth;
int64_t viewWidthRecip;
float viewWidthFloat, viewHeightFloat;

int32_t viewRange;
int32_t viewRangeRecip;
float viewRangeFloat;
int32_t viewAspect;
int32_t viewAspectRecip = -1;
int32_t viewXScale;
int32_t viewXScaleInv;

int32_t ydim2d;
int32_t view2dCenterX, view2dCenterY;

// These pointers have static storage and so start null. The two capacities below start at 0 to
// match: no rows may be used until a buffer has been assigned.
int16_t* viewOpenTop;
int16_t* viewOpenBottom;
int16_t* viewClipTop;
int16_t* viewClipBottom;
int16_t* ceilingRows;
int16_t* floorRows;
int16_t* clipTop;
int16_t* clipBottom;
int16_t* columnSpare16[2];
int32_t* skyColumnU;
int32_t* skyColumnScale;
int32_t* colScale;
float* colDepth;
int32_t* columnSpare32;
int32_t* colTexU;
int16_t* spriteClipRows;
int32_t spriteClipRowCapacity;
int32_t fillRowCapacity;
int64_t* rowSpare64[2];
int32_t* planeRowStart;
int32_t* rowInverse;
int32_t* rowDistance;
uint8_t* mirrorFrame;
// All three entries are spelled out because a shorter list would fill the rest with 0 instead of
// -1.
int32_t classicCachedView[3] = {-1, -1, -1};

int32_t aimPointX = -1, aimPointY = -1;
uint8_t videoNewAspectActive;
