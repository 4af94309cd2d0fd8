/*
 * Turns a base palette into the colours the display shows. palette_setCurrent copies the palette
 * into currentPaletteRgba and, through the brightness row, into outputPaletteRgba.
 * palette_fadeToColor rebuilds the output from the unfaded copy, so repeated fades do not add up.
 * Both finish in uploadWhenChanged, which compares hashes kept in the shared `state`. Setting a
 * palette drops the remembered fade, so a caller that wants a fade applies it afterwards.
 */
#include "engine/art/palette_display.h"

#include "engine/art/palette.h"
#include "engine/art/palette_local.h"

#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_video.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

uint8_t currentPaletteRgba[256 * 4];
uint8_t outputPaletteRgba[256 * 4];

namespace {

// Set and fade keep a hash each, so that a fade in between does not make an unchanged palette look
// changed to palette_setCurrent; lastUploadHash follows what the display really holds.
struct DisplayState {
    uint8_t basePalette = 0;
    int brightness = 0;
    uint8_t fadeColour[3] = {};
    uint8_t fadeIntensity = 0;
    uint64_t lastSetHash = 0;
    uint64_t lastFadeHash = 0;
    uint64_t lastUploadHash = 0;
    uint8_t refreshForced = 0;
    bool filled = false; // palette_setCurrent has run
};
DisplayState state;

// The brightness row the output goes through: none while the display applies gamma itself.
const uint8_t* brightnessRow() {
    return brightnessTable[sdlayer_gammaWorks ? 0 : state.brightness];
}

// Uploads the output palette unless it is what the caller (`lastHash`) and the display last got.
// Returns whether the hash differs from the caller's last one.
bool uploadWhenChanged(uint64_t& lastHash) {
    const uint64_t hash = XXH3_64bits(outputPaletteRgba, sizeof outputPaletteRgba);
    const bool changed = hash != lastHash;
    // Set, fade, then set the same palette again: the hash equals lastSetHash but not
    // lastUploadHash, so the palette is uploaded while the result is still false and the textures
    // are left alone.
    if (changed || hash != state.lastUploadHash) sdlayer_uploadPalette(outputPaletteRgba);
    lastHash = hash;
    state.lastUploadHash = hash;
    return changed;
}

void display_reset() {
    state = {};
    memset(currentPaletteRgba, 0, sizeof currentPaletteRgba);
    memset(outputPaletteRgba, 0, sizeof outputPaletteRgba);
}
const TestResetHook resetHook(display_reset);

} // namespace

void palette_setCurrent(int brightness, int palette, int flags) {
    if (unsigned(palette) >= PALETTE_COUNT || !basePalettes[palette]) palette = 0;
    const bool paletteChanged = palette != state.basePalette;
    const bool forced = state.refreshForced != 0;
    state.refreshForced = 0;
    state.basePalette = static_cast<uint8_t>(palette);

    // The byte cast comes before the cap: 20 becomes 15, 300 wraps to 44 and becomes 15, and 256
    // wraps to 0.
    state.brightness = std::min<int>(static_cast<uint8_t>(brightness), 15);
    sdlayer_setGammaRamp();

    const uint8_t* colours = basePalettes[palette];
    const uint8_t* row = brightnessRow();
    for (int i = 0; i < 256; i++) {
        for (int c = 0; c < 3; c++) {
            currentPaletteRgba[i * 4 + c] = colours[i * 3 + c];
            outputPaletteRgba[i * 4 + c] = row[colours[i * 3 + c]];
        }
        currentPaletteRgba[i * 4 + 3] = 0;
        outputPaletteRgba[i * 4 + 3] = 0;
    }
    state.filled = true;
    const bool coloursChanged = uploadWhenChanged(state.lastSetHash);

    const int mode = palette_renderMode();
    // The output hash includes the brightness row, so a change of brightness alone can count here.
    // With display gamma the row is fixed at 0 and the hash cannot see brightness.
    if (mode >= 3 && (paletteChanged || forced || (!sdlayer_gammaWorks && coloursChanged))) {
        if (glCalls.invalidateNonIndexedTextures) glCalls.invalidateNonIndexedTextures();
        if (modelCalls.deleteSkinTextures) modelCalls.deleteSkinTextures(1);
        if (mode == 4 && lusterCalls.staleAllTextures) lusterCalls.staleAllTextures();
    }

    memset(state.fadeColour, 0, sizeof state.fadeColour);
    state.fadeIntensity = 0;
}

void palette_fadeToColor(int r, int g, int b, int intensity) {
    state.fadeColour[0] = static_cast<uint8_t>(r);
    state.fadeColour[1] = static_cast<uint8_t>(g);
    state.fadeColour[2] = static_cast<uint8_t>(b);
    state.fadeIntensity = static_cast<uint8_t>(intensity);
    const uint8_t* row = brightnessRow();
    for (int i = 0; i < 256; i++) {
        for (int c = 0; c < 3; c++) {
            // From 100 toward 200 at intensity 128 gives 100 + (12800 >> 8) = 150. At 255 the same
            // fade stops at 199, because the shift rounds down.
            const int from = row[currentPaletteRgba[i * 4 + c]];
            outputPaletteRgba[i * 4 + c] =
                static_cast<uint8_t>(from + (((state.fadeColour[c] - from) * state.fadeIntensity) >> 8));
        }
        outputPaletteRgba[i * 4 + 3] = 0;
    }
    uploadWhenChanged(state.lastFadeHash);
}

void palette_forgetFade() {
    // Only the fade's own hash is cleared; that is enough, since uploadWhenChanged uploads when
    // either hash differs.
    state.lastFadeHash = 0;
}

void palette_reapplyFade() {
    palette_fadeToColor(state.fadeColour[0], state.fadeColour[1], state.fadeColour[2], state.fadeIntensity);
}

int palette_fadeIntensity() {
    return state.fadeIntensity;
}

void palette_fadeColour(uint8_t rgb[3]) {
    for (int c = 0; c < 3; c++)
        rgb[c] = state.fadeColour[c];
}

uint32_t palette_getColor(int index) {
    const uint8_t* colour = &currentPaletteRgba[static_cast<uint8_t>(index) * 4];
    // Reads the unfaded palette, so a running fade does not alter the answer.
    const uint8_t* row = brightnessRow();
    return uint32_t(row[colour[0]]) | uint32_t(row[colour[1]]) << 8 | uint32_t(row[colour[2]]) << 16;
}

int palette_currentBasePalette() {
    return state.basePalette;
}

int palette_currentBrightness() {
    return state.brightness;
}

void palette_forceRefresh() {
    state.refreshForced = 1;
}

const uint8_t* palette_currentRgba() {
    return state.filled ? currentPaletteRgba : nullptr;
}

int palette_palookupEntry(int palette, int colour) {
    if (unsigned(colour) >= 256 || unsigned(palette) >= PALETTE_COUNT) return colour;
    // The first 256 bytes of a shade table are its shade 0 row, so the colour alone is the index.
    const uint8_t* table = palookup[palette] ? palookup[palette] : palookup[0];
    return table ? table[colour] : colour;
}
