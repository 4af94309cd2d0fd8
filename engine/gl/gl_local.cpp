#include "engine/gl/gl_local.h"

#include "engine/gl/glcvars.h"

// Stand-ins until the video layer's state and the capability record are reachable from here: no render
// mode, no video mode, a driver without features.
int gl_renderMode() {
    return 0;
}
int gl_videoModeTag() {
    return 0;
}
uint32_t gl_features() {
    return 0;
}
float gl_maxAnisotropy() {
    return 1.0f;
}

bool gl_indexedColorDrawing() {
    return gl_renderMode() == 3 && r_useindexedcolortextures == 1 && r_texfilter == 0;
}
