#include "script/script_install.h"

#include "editor/services/settings.h"
#include "engine/core/upcalls.h"
#include "engine/video/videomode.h"
#include "script/script_local.h"
#include "script/scriptview.h"

#include <algorithm>

namespace {

// The keyword families fill the handler table; the instruction loop only reads it. A keyword left
// without a handler (a declaration) takes the unknown-keyword path.
void registerKeywordFamilies() {
    script_registerControl();
    script_registerArithmetic();
    script_registerArrays();
    script_registerIteration();
    script_registerSprites();
    script_registerGeometry();
    script_registerText();
    script_registerInput();
    script_registerDrawing();
}

// The table is full before main as well, so the machine runs whether or not the program's set-up ran.
const bool registered = (registerKeywordFamilies(), true);

} // namespace

void script_install() {
    registerKeywordFamilies();
    gameCalls.runScriptEvent = [](int event, int sprite, int32_t value) {
        scriptReturnValue = value;
        Script_RunEvent(event, sprite);
        return scriptReturnValue;
    };
    // The 2D screen's embedded 3D window, where the 2D loop puts it each drawn frame.
    scriptViewCalls.hybridWindow = [](int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
        if (!hybrid2d3dMode || videoModeTag == VIDEO_MODE_TAG_3D) return 0;
        const int32_t size = std::max(hybrid2d3dSize, 1);
        *x1 = hybrid2d3dX;
        *y1 = hybrid2d3dY;
        *x2 = hybrid2d3dX + xdim / size;
        *y2 = hybrid2d3dY + ydim / size;
        return 1;
    };
}
