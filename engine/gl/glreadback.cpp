#include "engine/gl/glreadback.h"

#include "engine/gl/glapi.h"

int glreadback_rgb(int width, int height, uint8_t* rgb) {
    if (width <= 0 || height <= 0 || !rgb) return -1;
    // Rows packed without padding: the buffer holds exactly width x 3 bytes per row.
    gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
    // Errors left by earlier calls are cleared first, so that the check below is about this read; the
    // bound keeps a driver that keeps reporting one (a lost context) from holding us here.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; i++) {
    }
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return glGetError() == GL_NO_ERROR ? 0 : -1;
}
