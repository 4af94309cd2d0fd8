/*
 * Gives every function of the classic drawing loops a body that does nothing. The setters drop
 * their arguments, so no pitch, table, texture or step set through them is kept for a later draw
 * call. The drawing functions ignore their destination pointer and leave the pixels under it as
 * they were. Calls may therefore come in any order and with any pointers, null included.
 */
#include "engine/classic/loops.h"

// No function here reads or writes this object, so calling the setters does not change it.
ClassicLoopState classicLoops;
void classicSetPitch(int32_t) {}
void classicSetBlendTable(const uint8_t*) {}
void classicSetBlendForward() {}
void classicSetBlendReverse() {}
void classicSetSpanTexture(int32_t, int32_t, const uint8_t*) {}
void classicSetSpanShade(const uint8_t*) {}
void classicSetSpanSteps(int32_t, int32_t) {}
void classicSetColumnShift(int32_t) {}
void classicSetMaskedColumn(int32_t, int32_t) {}
void classicSetTransColumn(int32_t, int32_t) {}
void classicSetTransColumns2(int32_t, const uint8_t*, const uint8_t*) {}
void classicSetMaskedSpan(int32_t, int32_t) {}
void classicSetTransSpan(int32_t, int32_t) {}
void classicSetStretchRun(const uint8_t*, int32_t, int32_t, int32_t) {}
void classicSetVoxelSlab(int32_t, const uint8_t*) {}
void classicSpan(int32_t, int32_t, int32_t, uint32_t, uint32_t, uint8_t*) {}
void classicSlopeRun(uint8_t*, const uint8_t* const*, int32_t, uint32_t, uint32_t) {}
// The result is 0 whatever position or count comes in; a caller cannot use it to carry on a
// column. The masked and translucent single-column versions below do the same.
uint32_t classicColumn(uint32_t, const uint8_t*, int32_t, uint32_t, const uint8_t*, uint8_t*) {
    return 0;
}
void classicColumns4(int32_t, uint8_t*) {}
uint32_t classicMaskedColumn(uint32_t, const uint8_t*, int32_t, uint32_t, const uint8_t*, uint8_t*) {
    return 0;
}
void classicMaskedColumns4(int32_t, uint8_t*) {}
uint32_t classicTransColumn(uint32_t, const uint8_t*, int32_t, uint32_t, const uint8_t*, uint8_t*) {
    return 0;
}
void classicTransColumns2(uint32_t, uint32_t, const uint8_t*, const uint8_t*, uint32_t, uint8_t*) {}
void classicMaskedSpan(const uint8_t*, uint32_t, int32_t, uint32_t, uint8_t*) {}
void classicTransSpan(const uint8_t*, uint32_t, int32_t, uint32_t, uint8_t*) {}
void classicMaskedSpanNpot(const uint8_t*, uint32_t, int32_t, uint32_t, uint8_t*) {}
void classicTransSpanNpot(const uint8_t*, uint32_t, int32_t, uint32_t, uint8_t*) {}
void classicStretchRun(int32_t, int32_t, int32_t, const uint8_t*, uint8_t*) {}
void classicMaskedStretchRun(int32_t, int32_t, int32_t, const uint8_t*, uint8_t*) {}
void classicTransStretchRun(int32_t, int32_t, int32_t, const uint8_t*, uint8_t*) {}
void classicVoxelSlab(int32_t, int32_t, int32_t, int32_t, const uint8_t*, uint8_t*) {}
