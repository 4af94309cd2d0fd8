#pragma once
// Prism, the first OpenGL renderer (render mode 3): its hook into the layers below it.

// Fills prismCalls (and the GL layer's texture slots Prism answers) with Prism's functions.
void prism_install();
