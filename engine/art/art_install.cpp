#include "engine/art/art_install.h"

#include "engine/art/palette_display.h"

#include "engine/core/upcalls.h"

void art_install() {
    paletteCalls.setCurrent = palette_setCurrent;
    paletteCalls.palookupEntry = palette_palookupEntry;
    paletteCalls.currentRgba = palette_currentRgba;
    paletteCalls.reapplyFade = palette_reapplyFade;
    paletteCalls.fadeIntensity = palette_fadeIntensity;
    // drawGlFade stays empty: the fade over a GL frame is drawn through Prism's program.
}
