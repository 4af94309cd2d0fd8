#include "engine/gl/gl_local.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glcvars.h"

int gl_renderMode() {
    return videoCalls.renderMode ? videoCalls.renderMode() : 0;
}
int gl_videoModeTag() {
    return videoCalls.modeTag ? videoCalls.modeTag() : 0;
}
uint32_t gl_features() {
    return glInfo.features;
}
float gl_maxAnisotropy() {
    return glInfo.maxAnisotropy;
}

bool gl_indexedColorDrawing() {
    return gl_renderMode() == 3 && r_useindexedcolortextures == 1 && r_texfilter == 0;
}
