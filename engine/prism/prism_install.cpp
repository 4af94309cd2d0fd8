#include "engine/prism/prism_install.h"

#include "engine/core/upcalls.h"
#include "engine/prism/prism_shader.h"

void prism_install() {
    prismCalls.setupGL = prism_setupGL;
    prismCalls.resetState = prism_resetState;
    prismCalls.setColorCorrection = prism_setUniformColorCorrection;
    prismCalls.makeBasePaletteTexture = [](int palette) { prism_makeBasePaletteTexture(palette); };
    prismCalls.invalidatePaletteTexture = prism_invalidatePaletteTexture;
    prismCalls.setUniformColorOnly = [](int on) { prism_setUniformColorOnly(uint8_t(on != 0)); };
    prismCalls.setUniformClamp = [](int mode) { prism_setUniformClamp(mode); };
    prismCalls.drawConsoleBackground = prism_drawConsoleBackground;
}
