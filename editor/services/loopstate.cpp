// The 2D loop's shared state and the camera-sector search the loop and the 2D-mode key share.
#include "editor/services/loopstate.h"

#include "editor/services/editkeys.h"
#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"

#include "engine/core/testreset.h"
#include "engine/map/sectorsearch.h"

// Holds the values one pass of the 2D loop leaves for the next, gives them their start values
// before main runs, and settles editorSector before a switch to 3D mode is granted or refused.
int32_t zoomTarget;
int32_t frameTicks;
int32_t lastPassClock;
int16_t prevMouseButtons;
int16_t passMouseButtons;
int16_t pointerSector;
int32_t pointerMapX, pointerMapY;
int16_t insertLineHighlight;
Loop2DCallState loop2dCall;

namespace {

// Index into editorKeys, equal to the slot the settings table gives key2dmode; the default there
// is 0x9C.
enum : int { SLOT_2D_MODE = 14 };

void loopstate_reset() {
    loop2dCall = {};
    zoomTarget = LOOP2D_ZOOM_START;
    frameTicks = 0;
    lastPassClock = 0;
    prevMouseButtons = passMouseButtons = 0;
    pointerSector = -1;
    pointerMapX = pointerMapY = 0;
    insertLineHighlight = -1;
}
const TestResetHook resetHook(loopstate_reset);
// Zeroed globals would make pointerSector 0, a valid sector number, so the reset also runs during
// static initialization.
const bool startState = (loopstate_reset(), true);

} // namespace

void editor_findCameraSector(bool withZ) {
    int16_t s = editorSector;
    if (withZ) {
        if (updatesectorneighborz(editorPos.x, editorPos.y, editorPos.z, &s, 256, 1536) < 0 || s < 0)
            sectorFindOutwardZ(editorPos.x, editorPos.y, editorPos.z, &s);
    } else {
        // A negative return or a negative sector each lead to the outward search.
        if (updatesectorneighbor(editorPos.x, editorPos.y, &s, 256, 1536) < 0 || s < 0)
            sectorFindOutward(editorPos.x, editorPos.y, &s);
    }
    editorSector = s;
}

int editor_request3DMode() {
    // Height is ignored, so only the camera's x and y can refuse the switch.
    editor_findCameraSector(false);
    if (editorSector < 0) {
        printmessage16("Arrow must be inside a sector before entering 3D mode.");
        return 0;
    }
    editor_keyState(editorKeys[SLOT_2D_MODE]) = 2;
    return 1;
}
