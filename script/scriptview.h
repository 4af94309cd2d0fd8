#pragma once
// What the script machine reads of the editor's 2D screen that the editor does not keep yet: the zoom
// of the 2D view and the rectangle of the 3D window embedded in it. The editor fills the table once its
// 2D view owns that state; until then the entries stay empty. The rest of the 2D view state the machine
// reads comes from where it lives today: the view position is editorPos, the screen centre
// view2dCenterX / view2dCenterY, the side view sideView, sideViewAngle, sideViewSin (its tilt) and
// sideViewCos (its height scale), the pointer input_mousePos and the object under the 2D pointer
// editorViewCalls.pointHighlight.

#include <cstdint>

struct ScriptViewCalls {
    // The 2D view's zoom: map distances x zoom / 16384 give screen pixels. Empty: the map-projected
    // drawing keywords draw nothing.
    int32_t (*zoom)();
    // 1 and the rectangle (window pixels, x1 < x2, y1 < y2) while the 2D screen shows its embedded 3D
    // window, else 0. Empty: 0.
    int (*hybridWindow)(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
};
extern ScriptViewCalls scriptViewCalls;
