/*
 * Capturing returns -1, writes no file and leaves screenshotNumber unchanged.
 */
#include "engine/classic/screenshot.h"

uint16_t screenshotNumber;

int screenshot_capture(const char*, int32_t) {
    return -1;
}
