// The editing state shared by the editor's operations.
#include "editor/services/editstate.h"

#include "engine/core/testreset.h"

int16_t mapChanged;
vec3_t editorPos;
int16_t editorAngle;
int16_t editorSector;
int32_t editorEyeHeight;
int32_t editorHeightMode;
int32_t gridLock;

namespace {
void editstate_reset() {
    mapChanged = 0;
    editorPos = {0, 0, 0};
    editorAngle = 0;
    // Zero would name a real sector, so -1 means none.
    editorSector = -1;
    editorEyeHeight = 32;
    editorHeightMode = 0;
    gridLock = 1;
}
const TestResetHook resetHook(editstate_reset);
// The comma expression runs the reset during static initialization, so start-up and the registered
// hook share the same defaults.
const bool startState = (editstate_reset(), true);
} // namespace
