// The 3D view, the crosshair and the 3D input.
#include "editor/editor3d.h"

void editor_draw3DView() {}
void editor_input3D() {}
void editor_drawCrosshair3D() {}
