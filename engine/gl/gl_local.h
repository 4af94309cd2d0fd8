#pragma once
// Private helpers shared by the GL layer's files: what they read of the video and base layers.

#include <cstdint>

// The render mode in effect (0 software, 3 Prism, 4 Luster); 0 while the video layer is not there.
int gl_renderMode();
// The video mode tag (200 while the 3D view's mode is set); 0 while the video layer is not there.
int gl_videoModeTag();
// The driver's feature word (GLFEATURE_* bits) and maximum anisotropy, from the capability record.
uint32_t gl_features();
float gl_maxAnisotropy();
// True in indexed-colour drawing: Prism in effect, r_useindexedcolortextures 1 and r_texfilter 0
// (glcvars.cpp, beside those settings).
bool gl_indexedColorDrawing();
