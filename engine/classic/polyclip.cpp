/*
 * Clipping returns 0 for any input and leaves both arrays unchanged.
 */
#include "engine/classic/polyclip.h"

int32_t rotPolyX[ROTPOLY_CAPACITY];
int32_t rotPolyY[ROTPOLY_CAPACITY];

int32_t rotatespriteClipPolygon(int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
