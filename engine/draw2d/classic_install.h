#pragma once
// The software renderer's hook into the layers below it.

// Fills the call tables through which the layers below reach the software renderer, the view window
// and the 8-bit frame's drawing services.
void classic_install();
