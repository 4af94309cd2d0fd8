/*
 * Answers from the video layer's call table and the capability record, with 0 standing in for an
 * unfilled call.
 */
#include "engine/gl/gl_local.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"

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
