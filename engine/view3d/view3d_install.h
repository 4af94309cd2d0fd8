#pragma once
// The software 3D view's hook into the layers below it.

// Fills the call tables through which the layers below reach the pixel loops' state, the renderer's
// 8-bit copies of replacement images and its surface palette.
void view3d_install();
