// Sprite keywords: creating, copying, deleting and moving sprites, the engine's sprite lists, wall and
// sector relations, the highlight sets, the current-sprite shortcuts and the sprite conditions.
#include "script/script_local.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/settings.h"
#include "editor/mapops/transform2d.h"
#include "engine/art/colormatch.h"
#include "engine/video/engine.h"
#include "engine/view3d/classic_state.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/map/cansee.h"
#include "engine/map/dragpoint.h"
#include "engine/map/geometry.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Script keywords run here as handlers found by number in scriptHandlers. A handler starts with
// scriptPc on its keyword, steps over it, reads its operands in script order, and gives up if
// script_failed reports a bad read; only then does it check ranges and touch the map. Results go
// to a game variable through Gv_SetVarX, to scriptReturnValue, or into the choice of a branch.
// Handlers that create a sprite leave it as the current one, which the shortcut and condition
// handlers then work on.
constexpr const char* MODULE = "ctexec";

// Slots in scriptHandlers. Some names stand for the first of a run whose other members are reached
// by adding an offset at registration: KW_HEADSPRITESTAT covers 166 to 171, KW_SETHIGHLIGHTSECTOR
// runs on to 182 and KW_SETI to 226. A new keyword must not take a number inside those runs.
enum : int32_t {
    KW_IFANGDIFFL = 112,
    KW_IFSPRITEPAL = 113,
    KW_IFHIGHLIGHTED = 114,
    KW_IFACTOR = 115,
    KW_IFPDISTL = 117,
    KW_IFPDISTG = 118,
    KW_IFINSIDE = 119,
    KW_IFAWAYFROMWALL = 123,
    KW_IFCANSEE = 124,
    KW_IFONWATER = 125,
    KW_IFINWATER = 126,
    KW_IFOUTSIDE = 127,
    KW_INSERTSPRITE = 137,
    KW_DUPSPRITE = 138,
    KW_TDUPSPRITE = 139,
    KW_DELETESPRITE = 140,
    KW_GETSPRITELINKTYPE = 141,
    KW_LASTWALL = 142,
    KW_BSETSPRITE = 162,
    KW_SETFIRSTWALL = 163,
    KW_CHANGESPRITESTAT = 164,
    KW_CHANGESPRITESECT = 165,
    KW_HEADSPRITESTAT = 166,
    KW_SECTOROFWALL = 172,
    KW_FIXREPEATS = 173,
    KW_GETCLOSESTCOL = 174,
    KW_UPDATEHIGHLIGHT = 175,
    KW_UPDATEHIGHLIGHTSECTOR = 176,
    KW_SETHIGHLIGHT = 177,
    KW_SETHIGHLIGHTSECTOR = 178,
    KW_SETI = 214,
};

// The event that answers the link-type question.
constexpr int32_t EVENT_LINKTAGS = 10;

// Tests the range only, so a true result means that the sprite arrays can be indexed, not that the
// sprite exists. Handlers that need an existing sprite call script_liveSprite instead.
bool spriteIndexValid(int32_t i) {
    if (i >= 0 && i < MAXSPRITES) return true;
    script_error(MODULE, "Invalid sprite index %d!", i);
    return false;
}
bool sectorIndexValid(int32_t s) {
    if (sectorInMap(s)) return true;
    script_error(MODULE, "Invalid sector index %d!", s);
    return false;
}

// ---- creating, copying and deleting ----

void kwInsertsprite() {
    scriptPc++;
    // The operand is consumed before any check, so scriptPc is already past it whichever way the
    // handler returns.
    const int32_t sector = script_nextValue();
    if (script_failed()) return;
    if (!sectorIndexValid(sector)) return;
    // A full sprite table is caught first to get its own message; a negative index from
    // insertsprite after this test is reported as an internal error.
    if (Numsprites >= MAXSPRITES) {
        script_error(MODULE, "Maximum number of sprites reached.");
        return;
    }
    const int i = insertsprite(sector, 0);
    if (i < 0) {
        script_error(MODULE, "Internal error.");
        return;
    }
    // The new sprite becomes current, so a script can go straight on with sizeat, cstat and the
    // other shortcuts without naming its index.
    script_makeCurrent(i);
}

void kwDupsprite() {
    scriptPc++;
    const int32_t source = script_nextValue();
    if (script_failed()) return;
    if (Numsprites >= MAXSPRITES) {
        script_error(MODULE, "Maximum number of sprites reached.");
        return;
    }
    if (!script_liveSprite(source)) {
        script_error(MODULE, "Tried to duplicate nonexistent sprite %d", source);
        return;
    }
    // The new sprite is inserted with the sector and status of the source because the whole record
    // is copied over it below. With other values here, the copied sectnum and statnum would
    // disagree with the lists the sprite was linked into.
    const int i = insertsprite(sprites[source].sectnum, sprites[source].statnum);
    if (i < 0) {
        script_error(MODULE, "Internal error.");
        return;
    }
    sprites[i] = sprites[source];
    // The assignment above writes the record directly, so the change has to be counted by hand.
    ++spriteChangeCount[i];
    script_makeCurrent(i);
}

void kwTdupsprite() {
    scriptPc++;
    const int32_t source = script_nextValue();
    if (script_failed()) return;
    // Two limits apply: the r_maxspritesonscreen setting, which may be the lower one, and the
    // fixed MAXSPRITESONSCREEN. Reaching either refuses the copy.
    if (tspriteCount >= r_maxspritesonscreen || tspriteCount >= MAXSPRITESONSCREEN) {
        script_error(MODULE, "Maximum number of sprites reached.");
        return;
    }
    if (!script_liveSprite(source)) {
        script_error(MODULE, "Tried to duplicate nonexistent sprite %d", source);
        return;
    }
    const int t = tspriteAppend(source);
    if (t < 0) {
        script_error(MODULE, "Maximum number of sprites reached.");
        return;
    }
    // The copy lives in tsprites and has no index among the map's sprites, hence -1. Later
    // shortcuts must reach it through the pointer, so the two fields have to be set together.
    scriptVm.currentSprite = -1;
    scriptVm.currentSpritePtr = &tsprites[t];
}

void kwDeletesprite() {
    scriptPc++;
    const int32_t i = script_nextValue();
    if (script_failed() || !spriteIndexValid(i)) return;
    // The result of deletesprite is handed to the script in scriptReturnValue; no operand names a
    // target for it.
    scriptReturnValue = deletesprite(i);
}

void kwGetspritelinktype() {
    scriptPc++;
    const int32_t i = script_nextValue();
    // Read as a raw word because it names the variable to write; script_nextValue would give the
    // variable's contents instead.
    const int32_t target = script_nextWord();
    if (script_failed() || !spriteIndexValid(i)) return;
    // Cleared before the event so that an event which leaves the return value alone yields 0 and
    // not the result of some earlier keyword.
    scriptReturnValue = 0;
    Script_RunEvent(EVENT_LINKTAGS, i);
    Gv_SetVarX(target, scriptReturnValue);
}

void kwBsetsprite() {
    scriptPc++;
    const int32_t i = script_nextValue();
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    const int32_t z = script_nextValue();
    if (script_failed() || !spriteIndexValid(i)) return;
    bsetsprite(i, vec3_t{x, y, z});
}

void kwChangespritestat() {
    scriptPc++;
    const int32_t i = script_nextValue();
    const int32_t status = script_nextValue();
    if (script_failed() || !spriteIndexValid(i)) return;
    // MAXSTATUS itself is refused here, although kwList accepts it for reading: it heads the free
    // list, and a sprite must not be moved there by a change of status.
    if (status < 0 || status >= MAXSTATUS) {
        script_error(MODULE, "Invalid %s: %d", "statnum", status);
        return;
    }
    // A sprite that already has the status is left alone, which also keeps its place in the list.
    if (sprites[i].statnum != status) changespritestat(i, status);
}

void kwChangespritesect() {
    scriptPc++;
    const int32_t i = script_nextValue();
    const int32_t sector = script_nextValue();
    if (script_failed() || !spriteIndexValid(i)) return;
    if (!sectorInMap(sector)) {
        script_error(MODULE, "Invalid %s: %d", "sector", sector);
        return;
    }
    // As with the status, nothing is relinked when the sprite is already in that sector.
    if (sprites[i].sectnum != sector) changespritesect(i, sector);
}

// ---- sprite lists: target, then the index ----

enum ListKind { HEAD_STAT, PREV_STAT, NEXT_STAT, HEAD_SECT, PREV_SECT, NEXT_SECT };

// One body for six keywords, with the list picked at compile time. The three that start from a
// head take a status or sector number as index, the others a sprite index, so each kind has its
// own range check before its array is read. The script gives the target before the index, the
// reverse of kwLastwall.
template <ListKind Kind> void kwList() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t index = script_nextValue();
    if (script_failed()) return;
    int32_t value = -1;
    switch (Kind) {
    case HEAD_STAT:
        // MAXSTATUS itself heads the free list.
        if (index < 0 || index > MAXSTATUS) {
            script_error(MODULE, "invalid status list %d", index);
            return;
        }
        value = headspritestat[index];
        break;
    case HEAD_SECT:
        if (!sectorIndexValid(index)) return;
        value = headspritesect[index];
        break;
    default:
        if (!spriteIndexValid(index)) return;
        // A neighbour is looked up by index range alone, so the value stored is whatever link the
        // array holds for that sprite.
        value = Kind == PREV_STAT   ? prevspritestat[index]
                : Kind == NEXT_STAT ? nextspritestat[index]
                : Kind == PREV_SECT ? prevspritesect[index]
                                    : nextspritesect[index];
        break;
    }
    Gv_SetVarX(target, value);
}

// ---- walls and sectors ----

void kwLastwall() {
    scriptPc++;
    const int32_t w = script_nextValue();
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    if (!wallInMap(w)) {
        script_error(MODULE, "Invalid wall %d", w);
        return;
    }
    Gv_SetVarX(target, lastwall(w));
}

void kwSetfirstwall() {
    scriptPc++;
    const int32_t sector = script_nextValue();
    const int32_t w = script_nextValue();
    if (script_failed() || !sectorIndexValid(sector)) return;
    setfirstwall(sector, w);
}

void kwSectorofwall() {
    scriptPc++;
    const int32_t target = script_nextWord();
    const int32_t w = script_nextValue();
    if (script_failed()) return;
    Gv_SetVarX(target, sectorofwall(w));
}

// Sets a wall's xrepeat from its length and its yrepeat, so that the horizontal repeat follows the
// vertical one. A wall from (0,0) to (3072,4096) is 5120 long; with yrepeat 8 that gives (8 *
// 5120) >> 10 = 40.
void kwFixrepeats() {
    scriptPc++;
    const int32_t w = script_nextValue();
    if (script_failed()) return;
    // The index is checked before wallPoint2 is asked for the far end; a bad index and a wall
    // without a next point both come out as -1 and share one error.
    const int next = wallInMap(w) ? wallPoint2(w) : -1;
    if (next < 0) {
        script_error(MODULE, "Invalid wall %d", w);
        return;
    }
    // Widened to 64 bits before subtracting, since the difference of two int32 coordinates may not
    // fit in 32 bits.
    const int64_t dx = int64_t(walls[next].x) - walls[w].x, dy = int64_t(walls[next].y) - walls[w].y;
    const uint64_t squared = uint64_t(dx * dx) + uint64_t(dy * dy);
    // engineSqrt is given a 32-bit number, so it serves only while the squared length is below
    // 2^32, that is for lengths under 65536. Longer walls take the floating-point root.
    const int64_t length = squared < (uint64_t(1) << 32) ? engineSqrt(static_cast<uint32_t>(squared))
                                                         : static_cast<int64_t>(std::sqrt(double(squared)));
    // Kept within 1 to 255: a zero-length wall gets 1 rather than 0, and a length of 65536 with
    // yrepeat 8 works out at 512 and is stored as 255.
    const int64_t repeat = std::clamp<int64_t>((walls[w].yrepeat * length) >> 10, 1, 255);
    wallSet(w, &wall::xrepeat, repeat);
    mapChanged = 1;
}

void kwGetclosestcol() {
    scriptPc++;
    const int32_t r = script_nextValue();
    const int32_t g = script_nextValue();
    const int32_t b = script_nextValue();
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    Gv_SetVarX(target, getclosestcol(r, g, b, 255, nullptr));
}

// ---- highlights ----

void kwUpdatehighlight() {
    scriptPc++;
    // Takes effect at once, unlike kwSethighlight, which changes a bit and only raises an update
    // flag.
    updatehighlight();
}

void kwUpdatehighlightsector() {
    scriptPc++;
    updatehighlightsector();
}

// Adds a sprite or wall to the highlight, or removes it when the last operand is 0. The change is
// made in the bit set alone; the matching bit in updateFlags records that the highlight needs
// updating.
void kwSethighlight() {
    scriptPc++;
    const int32_t kind = script_nextValue();
    const int32_t index = script_nextValue();
    const int32_t on = script_nextValue();
    if (script_failed()) return;
    // Sector highlights and sprite/wall highlights exclude each other. The count is negative when
    // there is no sector highlight, so even a count of 0 blocks this keyword.
    if (selSectorCount >= 0) {
        script_error(MODULE, "sector highlight active or pending, cannot highlight sprites/walls");
        return;
    }
    // Bit 0x4000 of the first operand selects sprites; without it the index is a wall.
    // kwIfhighlighted uses another convention, where 0 means sprite.
    if (kind & 0x4000) {
        // The index may carry the same 0x4000 mark and is stripped of it, so 0x4005 and 5 both
        // mean sprite 5.
        const int32_t i = index & ~0x4000;
        if (!script_liveSprite(i)) {
            script_error(MODULE, "Invalid sprite index %d", i);
            return;
        }
        highlightSetBit(selSprites, i, on != 0);
    } else {
        if (!wallInMap(index)) {
            script_error(MODULE, "Invalid wall index %d", index);
            return;
        }
        highlightSetBit(selWalls, index, on != 0);
    }
    scriptVm.updateFlags |= SCRIPT_UPDATE_HIGHLIGHT;
}

void kwSethighlightsector() {
    scriptPc++;
    const int32_t sector = script_nextValue();
    const int32_t on = script_nextValue();
    if (script_failed()) return;
    // The mirror of the test in kwSethighlight; both are needed, or the two kinds of highlight
    // could be set together.
    if (selWallSpriteCount >= 0) {
        script_error(MODULE, "sprite/wall highlight active or pending, cannot highlight sectors");
        return;
    }
    if (!sectorIndexValid(sector)) return;
    highlightSetBit(selSectors, sector, on != 0);
    scriptVm.updateFlags |= SCRIPT_UPDATE_HIGHLIGHTSECTOR;
}

// xflip (179), yflip (180), xmirror (181) and ymirror (182) of the highlighted sectors, about a centre
// on the editor's grid as the 2D view's own flips.
template <int InX, int Mirror> void kwFlip() {
    scriptPc++;
    editor_flipHighlightedSectors(InX, Mirror, grid);
}

// ---- current-sprite shortcuts ----

void kwSeti() {
    scriptPc++;
    const int32_t i = script_nextValue();
    if (script_failed() || !spriteIndexValid(i)) return;
    script_makeCurrent(i);
}

// Both repeats are read before the current sprite is looked up, so the operands are consumed even
// if there is none. Each is cut to its low eight bits: 300 is stored as 44.
void kwSizeat() {
    scriptPc++;
    const int32_t xr = script_nextValue();
    const int32_t yr = script_nextValue();
    if (script_failed()) return;
    sprite* s = script_currentRecord();
    if (!s) return;
    s->xrepeat = static_cast<uint8_t>(xr);
    s->yrepeat = static_cast<uint8_t>(yr);
    script_recordChanged(s);
}

enum Field { CSTAT, CSTATOR, CLIPDIST, PAL, PICNUM };

// One field of the current sprite from one operand (cstat's a raw word, the others values).
template <Field F> void kwSetField() {
    scriptPc++;
    // F is a template constant, so only one of the two readers runs for a given keyword.
    const int32_t v = F == CSTAT ? script_nextWord() : script_nextValue();
    if (script_failed()) return;
    sprite* s = script_currentRecord();
    if (!s) return;
    switch (F) {
    case CSTAT:
        s->cstat = static_cast<uint16_t>(v);
        break;
    case CSTATOR:
        // Adds bits and clears none: cstat 1 with operand 256 becomes 257.
        s->cstat = static_cast<uint16_t>(s->cstat | v);
        break;
    case CLIPDIST:
        s->clipdist = static_cast<uint8_t>(v);
        break;
    case PAL:
        s->pal = static_cast<uint8_t>(v);
        break;
    case PICNUM:
        // The same bound as the picnum member.
        s->picnum = static_cast<int16_t>(v < 0 ? 0 : v > MAXTILES - 1 ? MAXTILES - 1 : v);
        break;
    }
    // Called after the field is written, as in kwSizeat; a new field added to the switch gets this
    // without further work.
    script_recordChanged(s);
}

enum Getter { SP_LOTAG, SP_HITAG, SECT_LOTAG, SECT_HITAG, SECT_FLOORPIC, SECT_CEILINGPIC };

// Game variables 7 (lotags), 8 (hitags) and 9 (pictures) from the current sprite or its sector.
template <Getter G> void kwGet() {
    scriptPc++;
    sprite* s = script_currentRecord();
    if (!s) return;
    int32_t value;
    // The variable depends on the kind of value and not on where it comes from: a sprite's lotag
    // and its sector's lotag both land in variable 7, so the later call overwrites the earlier.
    int32_t variable = G == SP_LOTAG || G == SECT_LOTAG ? 7 : G == SP_HITAG || G == SECT_HITAG ? 8 : 9;
    // The sprite's own tags need no sector and are read without looking one up. The other getters
    // leave the variable unchanged if the sprite has no valid sector.
    if (G == SP_LOTAG || G == SP_HITAG) {
        value = G == SP_LOTAG ? s->lotag : s->hitag;
    } else {
        const int32_t sector = script_recordSector(s);
        if (sector < 0) return;
        // The leading :: is needed because the local integer named sector hides the struct of the
        // same name.
        const ::sector& sec = sectors[sector];
        value = G == SECT_LOTAG      ? sec.lotag
                : G == SECT_HITAG    ? sec.hitag
                : G == SECT_FLOORPIC ? sec.floorpicnum
                                     : sec.ceilingpicnum;
    }
    Gv_SetVarX(variable, value);
}

// ---- conditions ----

// The condition's step: with scriptPc on the last operand word (or the keyword without operands).
void branch(bool condition) {
    // Reading operands leaves scriptPc one past the last. With the keyword at 100 and two
    // operands, it stands at 103 and goes back to 102. Handlers that have read operands must
    // branch through here; those without call Script_Branch directly.
    scriptPc--;
    Script_Branch(condition);
}

enum Compare { ANGDIFF, PAL_IS, PICNUM_IS, DIST_LESS, DIST_GREATER };

// Compares one operand with the current sprite, or with its relation to the editor's camera. If
// there is no current sprite, the handler returns without choosing either branch.
template <Compare C> void kwSpriteCondition() {
    scriptPc++;
    const int32_t v = script_nextValue();
    if (script_failed()) return;
    sprite* s = script_currentRecord();
    if (!s) return;
    bool result = false;
    switch (C) {
    case ANGDIFF:
        // The difference is signed, so its magnitude is taken and the sprite may be turned to
        // either side. The limit is inclusive, and a negative operand can never match.
        result = std::abs(script_incAngle(editorAngle, s->ang)) <= v;
        break;
    case PAL_IS:
        result = s->pal == v;
        break;
    case PICNUM_IS:
        result = s->picnum == v;
        break;
    case DIST_LESS:
    case DIST_GREATER: {
        const int32_t d = script_cameraDistance(editorPos.x, editorPos.y, editorPos.z, s->x, s->y, s->z);
        // Both comparisons are strict: at a distance of exactly v neither ifpdistl nor ifpdistg
        // holds.
        result = C == DIST_LESS ? d < v : d > v;
        break;
    }
    }
    return branch(result);
}

void kwIfhighlighted() {
    scriptPc++;
    const int32_t kind = script_nextWord();
    const int32_t index = script_nextValue();
    if (script_failed()) return;
    // The kind is a raw word here: 0 asks about a sprite and anything else about a wall. For
    // sprites the range is enough, since only a bit is looked up.
    if (kind == 0) {
        if (index < 0 || index >= MAXSPRITES) {
            script_error(MODULE, "%s index %d out of range!", "Sprite", index);
            return;
        }
        return branch(highlightBit(selSprites, index));
    }
    if (!wallInMap(index)) {
        script_error(MODULE, "%s index %d out of range!", "Wall", index);
        return;
    }
    return branch(highlightBit(selWalls, index));
}

void kwIfinside() {
    scriptPc++;
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    const int32_t sector = script_nextValue();
    if (script_failed()) return;
    // Three outcomes: negative for a bad sector, which is an error and not a false condition, 1
    // for inside, and otherwise outside.
    const int inside = sectorContainsPoint(x, y, sector);
    if (inside < 0) {
        script_error(MODULE, "Sector index %d out of range!", sector);
        return;
    }
    return branch(inside == 1);
}

// Probes four points diagonally around the sprite and holds only if each of them lies in the
// sprite's own sector. For a sprite at (1000,1000) the points are (1108,1108), (892,892),
// (1108,892) and (892,1108). The first one found elsewhere ends the search.
bool awayFromWall(const sprite& s, int16_t own) {
    static constexpr int8_t offsets[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (int k = 0; k < 4; k++) {
        const int32_t x = s.x + 108 * offsets[k][0], y = s.y + 108 * offsets[k][1];
        // The neighbour search from the sprite's own sector, then the outward scan.
        int16_t found = own;
        // updatesector overwrites its argument, so found is set back to the own sector for each
        // point.
        updatesector(x, y, &found);
        if (found != own) return false;
    }
    return true;
}

enum SectorTest { AWAY, CANSEE, ONWATER, INWATER, OUTSIDE };

// Conditions without operands. scriptPc is left untouched, because Script_Branch expects it on the
// keyword. All of them need the sprite's sector, and none branches if there is no current sprite
// or no valid sector.
template <SectorTest T> void kwSectorCondition() {
    sprite* s = script_currentRecord();
    if (!s) return;
    const int32_t sector = script_recordSector(s);
    if (sector < 0) return;
    const ::sector& sec = sectors[sector];
    bool result = false;
    switch (T) {
    case AWAY:
        result = awayFromWall(*s, static_cast<int16_t>(sector));
        break;
    case CANSEE:
        result = cansee(s->x, s->y, s->z, static_cast<int16_t>(sector), editorPos.x, editorPos.y, editorPos.z,
                        editorSector, 32) != 0;
        break;
    case ONWATER:
        // Needs sector lotag 1 and a height less than 8192 from the floor on either side: with the
        // floor at 0, z -8191 passes and -8192 does not. The 64-bit difference cannot overflow.
        result = sec.lotag == 1 && std::abs(int64_t(s->z) - sec.floorz) < 8192;
        break;
    case INWATER:
        result = sec.lotag == 2;
        break;
    case OUTSIDE:
        // Tests the lowest bit of ceilingstat alone; the other bits have no say.
        result = sec.ceilingstat & 1;
        break;
    }
    // No operands: the step starts on the keyword itself.
    Script_Branch(result);
}

} // namespace

// Fills the table slots for this group of keywords. It must run before a script that uses them,
// since the handlers are reached through scriptHandlers.
void script_registerSprites() {
    scriptHandlers[KW_INSERTSPRITE] = kwInsertsprite;
    scriptHandlers[KW_DUPSPRITE] = kwDupsprite;
    scriptHandlers[KW_TDUPSPRITE] = kwTdupsprite;
    scriptHandlers[KW_DELETESPRITE] = kwDeletesprite;
    scriptHandlers[KW_GETSPRITELINKTYPE] = kwGetspritelinktype;
    scriptHandlers[KW_LASTWALL] = kwLastwall;
    scriptHandlers[KW_BSETSPRITE] = kwBsetsprite;
    scriptHandlers[KW_SETFIRSTWALL] = kwSetfirstwall;
    scriptHandlers[KW_CHANGESPRITESTAT] = kwChangespritestat;
    scriptHandlers[KW_CHANGESPRITESECT] = kwChangespritesect;
    // The offsets follow the order of ListKind: status head, previous and next, then the same
    // three for sectors.
    scriptHandlers[KW_HEADSPRITESTAT] = kwList<HEAD_STAT>;
    scriptHandlers[KW_HEADSPRITESTAT + 1] = kwList<PREV_STAT>;
    scriptHandlers[KW_HEADSPRITESTAT + 2] = kwList<NEXT_STAT>;
    scriptHandlers[KW_HEADSPRITESTAT + 3] = kwList<HEAD_SECT>;
    scriptHandlers[KW_HEADSPRITESTAT + 4] = kwList<PREV_SECT>;
    scriptHandlers[KW_HEADSPRITESTAT + 5] = kwList<NEXT_SECT>;
    scriptHandlers[KW_SECTOROFWALL] = kwSectorofwall;
    scriptHandlers[KW_FIXREPEATS] = kwFixrepeats;
    scriptHandlers[KW_GETCLOSESTCOL] = kwGetclosestcol;
    scriptHandlers[KW_UPDATEHIGHLIGHT] = kwUpdatehighlight;
    scriptHandlers[KW_UPDATEHIGHLIGHTSECTOR] = kwUpdatehighlightsector;
    scriptHandlers[KW_SETHIGHLIGHT] = kwSethighlight;
    scriptHandlers[KW_SETHIGHLIGHTSECTOR] = kwSethighlightsector;
    // Slots 179 to 182. The first template argument is 1 for the x variants and 0 for the y ones;
    // the second is 1 for mirror and 0 for flip.
    scriptHandlers[KW_SETHIGHLIGHTSECTOR + 1] = kwFlip<1, 0>;
    scriptHandlers[KW_SETHIGHLIGHTSECTOR + 2] = kwFlip<0, 0>;
    scriptHandlers[KW_SETHIGHLIGHTSECTOR + 3] = kwFlip<1, 1>;
    scriptHandlers[KW_SETHIGHLIGHTSECTOR + 4] = kwFlip<0, 1>;
    scriptHandlers[KW_SETI] = kwSeti;
    // Slots 215 to 226 in a fixed order: sizeat, the five field setters, then the six getters.
    // Moving a line without its offset is harmless; changing an offset gives the keyword another
    // meaning.
    scriptHandlers[KW_SETI + 1] = kwSizeat;
    scriptHandlers[KW_SETI + 2] = kwSetField<CSTAT>;
    scriptHandlers[KW_SETI + 3] = kwSetField<CSTATOR>;
    scriptHandlers[KW_SETI + 4] = kwSetField<CLIPDIST>;
    scriptHandlers[KW_SETI + 5] = kwSetField<PAL>;
    scriptHandlers[KW_SETI + 6] = kwSetField<PICNUM>;
    scriptHandlers[KW_SETI + 7] = kwGet<SP_LOTAG>;
    scriptHandlers[KW_SETI + 8] = kwGet<SP_HITAG>;
    scriptHandlers[KW_SETI + 9] = kwGet<SECT_LOTAG>;
    scriptHandlers[KW_SETI + 10] = kwGet<SECT_HITAG>;
    scriptHandlers[KW_SETI + 11] = kwGet<SECT_FLOORPIC>;
    scriptHandlers[KW_SETI + 12] = kwGet<SECT_CEILINGPIC>;
    scriptHandlers[KW_IFANGDIFFL] = kwSpriteCondition<ANGDIFF>;
    scriptHandlers[KW_IFSPRITEPAL] = kwSpriteCondition<PAL_IS>;
    scriptHandlers[KW_IFHIGHLIGHTED] = kwIfhighlighted;
    // ifactor compares the sprite's picnum, by the same body as the palette and distance tests.
    scriptHandlers[KW_IFACTOR] = kwSpriteCondition<PICNUM_IS>;
    scriptHandlers[KW_IFPDISTL] = kwSpriteCondition<DIST_LESS>;
    scriptHandlers[KW_IFPDISTG] = kwSpriteCondition<DIST_GREATER>;
    scriptHandlers[KW_IFINSIDE] = kwIfinside;
    scriptHandlers[KW_IFAWAYFROMWALL] = kwSectorCondition<AWAY>;
    scriptHandlers[KW_IFCANSEE] = kwSectorCondition<CANSEE>;
    scriptHandlers[KW_IFONWATER] = kwSectorCondition<ONWATER>;
    scriptHandlers[KW_IFINWATER] = kwSectorCondition<INWATER>;
    scriptHandlers[KW_IFOUTSIDE] = kwSectorCondition<OUTSIDE>;
}
