/*
 * Ignores the palette and text it is given; both write functions return -1, leaving the FILE
 * untouched.
 */
#include "engine/classic/pngwriter.h"

void pngwriter_setPalette(const uint8_t*, int32_t) {}
int pngwriter_setText(const char*, const char*) {
    return -1;
}
int pngwriter_write(FILE*, int32_t, int32_t, int32_t, const uint8_t*) {
    return -1;
}
int pngwriter_writeChunk(int32_t, const char[4], const uint8_t*, int32_t) {
    return -1;
}
