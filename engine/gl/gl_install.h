#pragma once
// The OpenGL layer's hook into the layers below it.

// Fills glCalls (the GL cvar rows and texture invalidation the console reaches) and glSurfaceCalls
// (the 8-bit frame surface the window presents through).
void gl_install();
