#pragma once
// Numbered PNG screenshots in the screenshots folder (the cvar screenshot_dir): the OpenGL 3D view read
// back as RGB, otherwise the 8-bit frame with the output palette.

#include <cstdint>

// The next number to try; 0 at start, only grows.
extern uint16_t screenshotNumber;

// Saves the screen as "<screenshot_dir>/<name>.png", where the four characters before the template's
// last dot become the first free four-digit number from screenshotNumber on (e.g. "captxxxx.tga" ->
// capt0000.png). flag not 0: a paletted image gets every palette component inverted, an RGB one red and
// blue exchanged. The folder is created (mode 0700) when missing; when it cannot be, a message says so
// and the working folder is used. The file is created exclusively, so an existing one is never
// overwritten. Returns 0 when a file was written ("Saved screenshot to %s" on the console); -1 when the
// numbers ran out (silently), there is no image to read, or the file could not be created or written
// (a message, and no partial file is left).
int screenshot_capture(const char* nameTemplate, int32_t flag);
