#pragma once
// The art layer's hook into the layers below it.

// Fills paletteCalls (the current palette, its shade entries and its fade, which the console and the
// window reach).
void art_install();
