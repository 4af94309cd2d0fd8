/*
 * Brackets Prism's text and polygon routines with a cached enable and disable, leaving 2D
 * texturing off whatever it was before; the text result waits in a local meanwhile.
 */
#include "engine/luster/luster_2d.h"

#include "engine/gl/glstate.h"
#include "engine/prism/prism_fill.h"
#include "engine/prism/prism_text.h"

#include <GL/gl.h>

int luster_printText(int32_t xpos, int32_t ypos, int16_t col, int16_t backcol, const char* text,
                     uint8_t fontsize) {
    glstate_enable(GL_TEXTURE_2D);
    const int result = prism_printtext256(xpos, ypos, col, backcol, text, fontsize);
    glstate_disable(GL_TEXTURE_2D);
    return result;
}

void luster_fillPolygon(int32_t npoints) {
    glstate_enable(GL_TEXTURE_2D);
    prism_fillpolygon(npoints);
    glstate_disable(GL_TEXTURE_2D);
}
