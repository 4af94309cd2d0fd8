/*
 * Keeps a linked list of replacement records for each tile and one tint per palette number, and
 * recolours single pixels with those tints. Lookups go through find, which tries the asked palette
 * and then palette 0; the image and skybox setters go through findOrMake, so a tile has at most
 * one record per palette and ART file. While hightileInitCount is 0 lookups give null, and the
 * first image or skybox setter runs hightile_reset before storing anything. That reset turns the
 * tints white with flags 0, so tints have to be set after it to last.
 */
#include "engine/art/hightile.h"

#include "engine/art/tiles.h"

#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer_glinfo.h"

#include <algorithm>
#include <iterator>

HightileReplacement* hightileReplacements[MAXTILES];
HightileTint hightileTints[256];
int hightileInitCount;

namespace {

// The cast turns a negative number into a huge one, so a single comparison rejects both ends of
// the range.
bool tileInRange(int tile) {
    return unsigned(tile) < unsigned(MAXTILES);
}

bool paletteInRange(int palette) {
    return unsigned(palette) < 256u;
}

// Indexes the list directly, so callers must have checked the tile. A record made under another
// ART file stays in the list and is passed over.
HightileReplacement* findMatching(int tile, int palette, bool skyboxOnly) {
    for (HightileReplacement* record = hightileReplacements[tile]; record; record = record->next)
        if (record->palette == palette && record->artFile == tileArtFile[tile] &&
            (!skyboxOnly || record->skybox))
            return record;
    return nullptr;
}

// If the tile has just a palette 0 record, asking for palette 5 returns it, or null with exactOnly
// set. With skyboxOnly, a palette 5 record without a skybox is skipped in the same way, so palette
// 0's skybox can be returned.
HightileReplacement* find(int tile, int palette, int exactOnly, bool skyboxOnly) {
    if (!tileInRange(tile) || !paletteInRange(palette) || hightileInitCount == 0 ||
        !hightileReplacements[tile])
        return nullptr;
    if (HightileReplacement* record = findMatching(tile, palette, skyboxOnly)) return record;
    if (exactOnly || palette == 0) return nullptr;
    return findMatching(tile, 0, skyboxOnly);
}

// The tile's record for the palette and its current ART file, made zeroed at the front of the list
// when missing.
HightileReplacement* findOrMake(int tile, int palette) {
    if (HightileReplacement* record = findMatching(tile, palette, false)) return record;
    // The zeroed memory matters: the setters free or test fileName and skybox before writing them,
    // so both must start as null.
    auto* record = static_cast<HightileReplacement*>(memory_calloc(1, sizeof(HightileReplacement)));
    record->palette = static_cast<uint8_t>(palette);
    record->artFile = tileArtFile[tile];
    record->next = hightileReplacements[tile];
    hightileReplacements[tile] = record;
    return record;
}

void freeSkybox(HightileSkybox* skybox) {
    if (!skybox) return;
    for (char* face : skybox->faces)
        memory_free(face);
    memory_free(skybox);
}

void freeRecord(HightileReplacement* record) {
    memory_free(record->fileName);
    freeSkybox(record->skybox);
    memory_free(record);
}

void freeAllRecords() {
    for (int tile = MAXTILES - 1; tile >= 0; tile--) {
        for (HightileReplacement* record = hightileReplacements[tile]; record;) {
            // The link is read before the record that holds it is freed.
            HightileReplacement* next = record->next;
            freeRecord(record);
            record = next;
        }
        hightileReplacements[tile] = nullptr;
    }
}

void ensureInitialised() {
    if (hightileInitCount == 0) hightile_reset();
}

void hightile_testReset() {
    freeAllRecords();
    // Back at 0, the registry is uninitialised again. The tints become all zero here, unlike the
    // white that hightile_reset gives.
    hightileInitCount = 0;
    for (HightileTint& tint : hightileTints)
        tint = {};
}
const TestResetHook resetHook(hightile_testReset);

// Brightens p by t: 100 with 50 gives 255 - (155 * 205 >> 8) = 131. Two zeros give 1, because the
// shift divides by 256 and not 255.
uint8_t screen(int p, int t) {
    return static_cast<uint8_t>(255 - (((255 - p) * (255 - t)) >> 8));
}
// The caller sets dark when one chosen operand is below 128, which keeps the result in a byte: the
// largest dark product, 127 * 255, shifts down to 253. Dark 100 with 50 gives 39; bright 200 with
// 100 gives 189.
uint8_t overlayLike(int p, int t, bool dark) {
    return static_cast<uint8_t>(dark ? (p * t) >> 7 : 255 - (((255 - p) * (255 - t)) >> 7));
}

} // namespace

HightileReplacement* hightile_findReplacement(int tile, int palette, int exactOnly) {
    return find(tile, palette, exactOnly, false);
}

HightileReplacement* hightile_findSkybox(int tile, int palette, int exactOnly) {
    return find(tile, palette, exactOnly, true);
}

int hightile_setReplacement(int tile, int palette, const char* fileName, int flags, float alphacut,
                            float xscale, float yscale, float specpower, float specfactor) {
    if (!tileInRange(tile) || !paletteInRange(palette)) return -1;
    ensureInitialised();
    HightileReplacement* record = findOrMake(tile, palette);
    // The old name is freed before the new one is copied, so fileName must not point at the
    // record's own string.
    memory_free(record->fileName);
    record->fileName = fileName ? memory_strdup(fileName) : nullptr;
    record->alphacut = std::min(alphacut, 1.0f);
    record->xscale = xscale;
    record->yscale = yscale;
    record->specpower = specpower;
    record->specfactor = specfactor;
    record->flags = static_cast<uint8_t>(flags);
    return 0;
}

int hightile_setSkybox(int tile, int palette, const char* const faces[6], int flags) {
    if (!tileInRange(tile) || !paletteInRange(palette) || !faces) return -1;
    // All six names are checked before anything changes, so a failed call leaves an existing
    // skybox whole.
    for (int i = 0; i < 6; i++)
        if (!faces[i]) return -1;
    ensureInitialised();
    HightileReplacement* record = findOrMake(tile, palette);
    if (record->skybox) {
        for (char*& face : record->skybox->faces) {
            memory_free(face);
            face = nullptr;
        }
    } else {
        record->skybox = static_cast<HightileSkybox*>(memory_calloc(1, sizeof(HightileSkybox)));
    }
    for (int i = 0; i < 6; i++)
        record->skybox->faces[i] = memory_strdup(faces[i]);
    // The flags and scales are shared with the record's replacement image, so this overwrites what
    // hightile_setReplacement stored in them.
    record->flags = static_cast<uint8_t>(flags);
    record->xscale = record->yscale = 1.0f;
    return 0;
}

int hightile_clearReplacement(int tile, int palette) {
    if (!tileInRange(tile) || !paletteInRange(palette)) return -1;
    if (hightileInitCount == 0) return 0;
    // link points at whichever pointer leads to the record, the list head or a next field, so the
    // first record needs no case of its own.
    for (HightileReplacement** link = &hightileReplacements[tile]; *link; link = &(*link)->next) {
        HightileReplacement* record = *link;
        if (record->palette == palette && record->artFile == tileArtFile[tile]) {
            *link = record->next;
            freeRecord(record);
            break;
        }
    }
    return 0;
}

void hightile_reset() {
    for (HightileTint& tint : hightileTints) {
        tint.flags = 0;
        tint.r = tint.g = tint.b = 255;
    }
    if (hightileInitCount != 0) freeAllRecords();
    hightileInitCount++;
    std::fill(std::begin(hightileReplacements), std::end(hightileReplacements), nullptr);
}

void hightile_setTint(int palette, int r, int g, int b, int shadeR, int shadeG, int shadeB, int flags) {
    if (!paletteInRange(palette)) return;
    hightileTints[palette] = {static_cast<uint16_t>(flags), static_cast<uint8_t>(r),
                              static_cast<uint8_t>(g),      static_cast<uint8_t>(b),
                              static_cast<uint8_t>(shadeR), static_cast<uint8_t>(shadeG),
                              static_cast<uint8_t>(shadeB)};
}

void hightile_applyTint(uint8_t* pixel, int palette, int rgbaOrder) {
    if (!pixel || !paletteInRange(palette)) return;
    const HightileTint& tint = hightileTints[palette];
    // The hook is optional; without it no model counts as being drawn.
    const bool drawingModel = modelCalls.drawingActive && modelCalls.drawingActive() != 0;
    // 0xC7 joins grey (1), invert (2), colourise (4) and the two blend bits (0xC0).
    const int effects = drawingModel ? 0 : tint.flags & 0xC7;
    if (effects == 0) return;
    const bool rgb = rgbaOrder != 0 || !(glInfo.features & GLFEATURE_BGRA);
    uint8_t* red = rgb ? &pixel[0] : &pixel[2];
    uint8_t* blue = rgb ? &pixel[2] : &pixel[0];
    // Lists the bytes as red, green, blue whatever the pixel's order, so that index i fits
    // tintColour as well.
    uint8_t* const channel[3] = {red, &pixel[1], blue};
    const uint8_t tintColour[3] = {tint.r, tint.g, tint.b};

    if (effects & HIGHTILE_TINT_GREY) {
        // The result is cut to a whole number: 200, 100, 50 gives 60 + 59 + 5.5, stored as 124.
        const uint8_t grey = static_cast<uint8_t>(int(0.3 * *red + 0.59 * pixel[1] + 0.11 * *blue));
        *red = pixel[1] = *blue = grey;
    }
    if (effects & HIGHTILE_TINT_INVERT)
        for (uint8_t* c : channel)
            *c = static_cast<uint8_t>(255 - *c);
    // A tint value of 64 leaves a channel unchanged and 255 nearly quadruples it, hence the limit:
    // 100 * 255 >> 6 is 398, stored as 255.
    if (effects & HIGHTILE_TINT_COLORIZE)
        for (int i = 0; i < 3; i++)
            *channel[i] = static_cast<uint8_t>(std::min(255, (*channel[i] * tintColour[i]) >> 6));
    const int blend = (effects & HIGHTILE_TINT_BLEND_MASK) >> 6;
    for (int i = 0; blend != 0 && i < 3; i++) {
        const int p = *channel[i], t = tintColour[i];
        switch (blend) {
        case 1:
            *channel[i] = screen(p, t);
            break;
        // Overlay chooses its formula by the pixel and hard light, below, by the tint; the
        // arithmetic is the same.
        case 2:
            *channel[i] = overlayLike(p, t, p < 128);
            break;
        default:
            *channel[i] = overlayLike(p, t, t < 128);
            break;
        }
    }
}
