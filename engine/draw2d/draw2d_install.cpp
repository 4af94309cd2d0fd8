#include "engine/draw2d/draw2d_install.h"

#include "engine/core/upcalls.h"
#include "engine/draw2d/overhead2d.h"
#include "engine/draw2d/text.h"

#include <cstring>

void draw2d_install() {
    rendererCalls.printext256 = [](int x, int y, int colour, int background, const char* text, int fontSize) {
        printext256(x, y, int16_t(colour), int16_t(background), text, uint8_t(fontSize != 0));
    };
    // A new map's sprites may show other tiles: their representative colours are worked out again.
    mapFileCalls.clearSpriteColourCache = [] {
        std::memset(draw2d_tileColorCache, 0, sizeof draw2d_tileColorCache);
    };
}
