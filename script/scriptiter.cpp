// The for keyword: one body instruction run for each object of a kind (sprites, sectors, walls, lights,
// the highlighted ones, the tsprites being drawn, the sprites or walls of a sector, a wall loop) or for
// a range of numbers.
#include "script/script_local.h"

#include "editor/services/highlight.h"
#include "engine/console/osd.h"
#include "engine/luster/lights.h"
#include "engine/map/spritelist.h"

namespace {

constexpr const char* MODULE = "ctexec";
constexpr int32_t KW_FOR = 72;

enum Iterator : int32_t {
    ALLSPRITES,
    ALLSECTORS,
    ALLWALLS,
    ACTIVELIGHTS,
    SELSPRITES,
    SELSECTORS,
    SELWALLS,
    DRAWNSPRITES,
    SPRITESOFSECTOR,
    WALLSOFSECTOR,
    LOOPOFWALL,
    RANGE,
    ITERATOR_COUNT
};
// By iterator number; the first iterator that needs an index is SPRITESOFSECTOR.
constexpr const char* iteratorNames[ITERATOR_COUNT] = {
    "allsprites", "allsectors",   "allwalls",        "activelights",  "selsprites", "selsectors",
    "selwalls",   "drawnsprites", "spritesofsector", "wallsofsector", "loopofwall", "range"};

// The walk's shared state: the loop variable, the body's position and, for sprite walks, whether the
// visited sprite becomes the current sprite.
struct Walk {
    int32_t target;
    int32_t body;
    int32_t iterator;
};

void outOfRange(const Walk& walk, int32_t index) {
    const char* prefix = osd_errorPrefix();
    osd_printf("%sLine %d, %s %s: index %d out of range!\n", prefix ? prefix : "", g_errorLineNum,
               script_keywordName(KW_FOR), iteratorNames[walk.iterator], index);
    scriptVm.flags |= SCRIPT_VMFLAG_ERROR;
}

// Runs the body once for object `index`; true when the walk goes on (no flag was set).
bool visit(const Walk& walk, int32_t index, bool makeCurrent) {
    Gv_SetVarX(walk.target, index);
    if (makeCurrent) {
        scriptVm.currentSprite = index;
        scriptVm.currentSpritePtr = &sprites[index];
    }
    scriptPc = walk.body;
    Script_Execute(1);
    return scriptVm.flags == 0;
}

void walkSprites(const Walk& walk) {
    for (int32_t i = 0; i < MAXSPRITES; i++)
        if (sprites[i].statnum != MAXSTATUS && !visit(walk, i, true)) return;
}

void walkLights(const Walk& walk) {
    // Every active light, whatever the body did: a break or an error does not end this walk.
    for (int32_t i = 0; i < LUSTER_MAX_LIGHTS; i++)
        if (luster_lightActive(i)) visit(walk, i, false);
}

static_assert(MAXWALLS + MAXSPRITES > INT16_MAX && MAXWALLS == 0x4000 && MAXSPRITES == 0x4000);

void walkHighlights(const Walk& walk, bool wantSprites) {
    // The list holds MAXWALLS + MAXSPRITES entries, more than an int16 count can name, and the low 14
    // bits of an entry always name a wall or sprite slot.
    for (int32_t k = 0; k < selWallSpriteCount; k++) {
        const int32_t entry = selWallSpriteList[k];
        const bool isSprite = entry & 0x4000;
        if (isSprite != wantSprites) continue;
        if (!visit(walk, entry & 0x3FFF, wantSprites)) return;
    }
}

// Each tsprite in turn is lent to the body as the current sprite record, through a copy of its own, so
// that no sprite of the map is touched.
void walkDrawnSprites(const Walk& walk) {
    for (int32_t i = 0; i < tspriteCount && i < MAXSPRITESONSCREEN; i++) {
        sprite scratch = tsprites[i];
        Gv_SetVarX(walk.target, i);
        scriptVm.currentSpritePtr = &scratch;
        scriptPc = walk.body;
        Script_Execute(1);
        tsprites[i] = scratch;
        if (scriptVm.flags) return;
    }
}

void walkSpritesOfSector(const Walk& walk, int32_t sector) {
    // The links of the sprite just visited lead on; a body that changes the list changes the rest of the
    // walk. A list that does not end within MAXSPRITES steps is not followed further.
    int32_t i = headspritesect[sector];
    for (int32_t steps = 0; steps < MAXSPRITES && i >= 0 && i < MAXSPRITES; steps++) {
        if (!visit(walk, i, true)) return;
        i = nextspritesect[i];
    }
}

void walkWallsOfSector(const Walk& walk, int32_t sector) {
    for (int32_t k = 0; sectorInMap(sector) && k < sectors[sector].wallnum; k++) {
        const int32_t w = sectors[sector].wallptr + k;
        if (!wallInMap(w)) return;
        if (!visit(walk, w, false)) return;
    }
}

void walkLoop(const Walk& walk, int32_t start) {
    int32_t w = start;
    for (int32_t steps = 1;; steps++) {
        if (!visit(walk, w, false)) return;
        const int32_t next = walls[w].point2;
        if (next == start) return;
        // A loop that leaves the map or does not close within numwalls steps is broken.
        if (!wallInMap(next) || steps >= numwalls) {
            outOfRange(walk, next);
            return;
        }
        w = next;
    }
}

void kwFor() {
    scriptPc++;
    Walk walk{};
    walk.target = script_nextWord();
    walk.iterator = script_nextWord();
    const int32_t index = walk.iterator >= SPRITESOFSECTOR ? script_nextValue() : 0;
    const int64_t offsetWord = scriptPc;
    const int32_t offset = script_nextWord();
    walk.body = scriptPc;
    if (script_failed()) return;
    if (walk.iterator < 0 || walk.iterator >= ITERATOR_COUNT) {
        script_error(MODULE, "Unknown iteration type %d!", walk.iterator);
        return;
    }
    const bool sectorWalk = walk.iterator == SPRITESOFSECTOR || walk.iterator == WALLSOFSECTOR;
    if ((sectorWalk && !sectorInMap(index)) || (walk.iterator == LOOPOFWALL && !wallInMap(index))) {
        outOfRange(walk, index);
        return;
    }

    const int32_t savedSprite = scriptVm.currentSprite;
    sprite* const savedRecord = scriptVm.currentSpritePtr;
    switch (walk.iterator) {
    case ALLSPRITES:
        walkSprites(walk);
        break;
    case ALLSECTORS:
        for (int32_t s = 0; s < numsectors && visit(walk, s, false); s++) {
        }
        break;
    case ALLWALLS:
        for (int32_t w = 0; w < numwalls && visit(walk, w, false); w++) {
        }
        break;
    case ACTIVELIGHTS:
        walkLights(walk);
        break;
    case SELSPRITES:
    case SELWALLS:
        walkHighlights(walk, walk.iterator == SELSPRITES);
        break;
    case SELSECTORS:
        for (int32_t k = 0; k < selSectorCount && k < MAXSECTORS; k++)
            if (!visit(walk, selSectorList[k], false)) break;
        break;
    case DRAWNSPRITES:
        walkDrawnSprites(walk);
        break;
    case SPRITESOFSECTOR:
        walkSpritesOfSector(walk, index);
        break;
    case WALLSOFSECTOR:
        walkWallsOfSector(walk, index);
        break;
    case LOOPOFWALL:
        walkLoop(walk, index);
        break;
    case RANGE:
        for (int32_t k = 0; k < index && visit(walk, k, false); k++) {
        }
        break;
    }
    scriptVm.currentSprite = savedSprite;
    scriptVm.currentSpritePtr = savedRecord;
    scriptVm.flags &= ~SCRIPT_VMFLAG_BREAK;
    if (script_failed()) return;
    script_jumpTo(offsetWord + offset);
}

} // namespace

void script_registerIteration() {
    scriptHandlers[KW_FOR] = kwFor;
}
