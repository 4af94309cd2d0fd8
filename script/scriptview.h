#pragma once
// What the script machine reads of the editor's 2D screen through a call of its own: the rectangle of
// the 3D window embedded in it (script_install fills the entry from the editor's hybrid-view settings;
// tests put their own in). The rest of the 2D view state the machine reads comes from
// where it lives: the zoom and the point under the pointer from the 2D view (view2d.h), the view
// position editorPos, the screen centre view2dCenterX / view2dCenterY, the side view sideView,
// sideViewAngle, sideViewSin (its tilt) and sideViewCos (its height scale), and the pointer
// input_mousePos.

#include <cstdint>

struct ScriptViewCalls {
    // 1 and the rectangle (window pixels, x1 < x2, y1 < y2) while the 2D screen shows its embedded 3D
    // window, else 0. Empty: 0.
    int (*hybridWindow)(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
};
extern ScriptViewCalls scriptViewCalls;
