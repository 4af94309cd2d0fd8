#pragma once
// The lit renderer's layer's hook into the layers below it.

// Fills lusterCalls' map-hack light removal (the render-mode switch calls it). The renderer's own
// entries stay empty until the renderer is built.
void luster_install();
