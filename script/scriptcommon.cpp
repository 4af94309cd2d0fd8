// What several keyword families share, kept out of every family so that no family calls another: the
// current sprite and its records, the machine's random generator, the turn between two angles and the
// 2D colour operand.
#include "script/script_local.h"

#include "editor/services/editstate.h"
#include "engine/art/palette.h"
#include "engine/map/mapdata.h"
#include "engine/video/engine.h"
#include "engine/view3d/classic_state.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* MODULE = "ctexec";

} // namespace

sprite* script_currentRecord() {
    if (!scriptVm.currentSpritePtr) {
        if (scriptVm.currentBlock == 0 && aimKind == 3 && static_cast<uint16_t>(aimIndex) < MAXSPRITES)
            script_makeCurrent(aimIndex);
        else {
            script_error(MODULE, "Current sprite invalid!");
            return nullptr;
        }
    }
    return scriptVm.currentSpritePtr;
}

int32_t script_currentIndex() {
    if (scriptVm.currentSprite < 0 || scriptVm.currentSprite >= MAXSPRITES) {
        if (scriptVm.currentBlock == 0 && aimKind == 3 && static_cast<uint16_t>(aimIndex) < MAXSPRITES)
            script_makeCurrent(aimIndex);
        else {
            script_error(MODULE, "Current sprite index invalid!");
            return -1;
        }
    }
    return scriptVm.currentSprite;
}

void script_recordChanged(const sprite* record) {
    // Only records of the sprite array count: a tsprite or a scratch copy has no counter.
    const auto at = reinterpret_cast<uintptr_t>(record), first = reinterpret_cast<uintptr_t>(sprites);
    if (at < first || at >= first + sizeof(sprite) * MAXSPRITES) return;
    ++spriteChangeCount[(at - first) / sizeof(sprite)];
    mapChanged = 1;
}

int32_t script_recordSector(const sprite* record) {
    const int32_t sector = record->sectnum;
    if (sectorInMap(sector)) return sector;
    script_error(MODULE, "Invalid sector index %d!", sector);
    return -1;
}

int32_t script_cameraDistance(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2) {
    const int64_t dx = std::llabs(int64_t(x1) - x2), dy = std::llabs(int64_t(y1) - y2);
    const int64_t dz = std::llabs((int64_t(z1) - z2) >> 4);
    const int64_t m = std::max(dx, dy), n = std::min(dx, dy);
    const int64_t t = n + std::min(m, dz), b = std::max(m, dz);
    return static_cast<int32_t>(t / 4 + t / 8 + b - b / 16);
}

uint32_t script_randomDraw() {
    scriptRandomSeed = scriptRandomSeed * 1664525u + 221297u;
    return scriptRandomSeed;
}

int32_t script_incAngle(int32_t v, int32_t w) {
    const int32_t a = v & 2047, b = w & 2047;
    int32_t d = b - a;
    if (std::abs(b - a) > 1023) {
        if (a < 1025) d -= 2048;
        if (b < 1025) d += 2048;
    }
    return d;
}

int32_t script_editorColour(int32_t colour) {
    if (colour >= 0) return editorColorIndex[colour & 255];
    // A negated palette index; one beyond the palette draws in index 0.
    return colour >= -255 ? -colour : 0;
}
