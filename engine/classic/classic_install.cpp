/*
 * Fills the setPitch and setBlendTable slots of classicLoopCalls; the blend table is kept by
 * pointer, so it must outlive its use.
 */
#include "engine/classic/classic_install.h"

#include "engine/classic/loops.h"
#include "engine/core/upcalls.h"

namespace {
void classic_setBlendTable(const uint8_t* table, int reverse) {
    loopBlendTable = table;
    loopBlendReverse = reverse != 0;
}
} // namespace

void classic_install() {
    classicLoopCalls.setPitch = classicSetPitch;
    classicLoopCalls.setBlendTable = classic_setBlendTable;
}
