#include "script/script_install.h"

#include "editor/services/settings.h"
#include "engine/core/upcalls.h"
#include "engine/video/videomode.h"
#include "script/scriptview.h"
#include "script/scriptvm.h"

#include <algorithm>

void script_install() {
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
