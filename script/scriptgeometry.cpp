// Geometry keywords: each reads its operands, checks the sector or sprite it names and hands the query
// or edit to the engine, then stores the engine's answers; and the search for a nearby sprite of a tile.
#include "script/script_local.h"

#include "editor/services/editstate.h"
#include "engine/core/tables.h"
#include "engine/map/cansee.h"
#include "engine/map/clip.h"
#include "engine/map/dragpoint.h"
#include "engine/map/geometry.h"
#include "engine/map/hitscan.h"
#include "engine/map/intersect.h"
#include "engine/map/mapfile.h"
#include "engine/map/neartag.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"
#include "engine/map/zrange.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace {

// Implements the script keywords that query or edit map geometry. script_registerGeometry puts
// each handler in scriptHandlers under its keyword number. A handler steps scriptPc past the
// keyword and reads its operands in script order, and all of them are consumed before the first
// early return. It then checks the indices, calls the engine and writes the answers through
// Gv_SetVarX. An early return leaves the script's result variables as they were.
constexpr const char* MODULE = "ctexec";

// These numbers are indices into scriptHandlers. KW_FINDNEARSPRITE is the first of six consecutive
// numbers, 205 to 210; the other five are reached by adding to it at registration.
enum : int32_t {
    KW_UPDATECURSECTNUM = 143,
    KW_UPDATESECTOR = 144,
    KW_UPDATESECTORZ = 145,
    KW_UPDATESECTORNEIGHBOR = 146,
    KW_UPDATESECTORNEIGHBORZ = 147,
    KW_GETZRANGE = 148,
    KW_CLIPMOVE = 149,
    KW_LINEINTERSECT = 150,
    KW_RAYINTERSECT = 151,
    KW_HITSCAN = 152,
    KW_CANSEE = 153,
    KW_CANSEESPR = 154,
    KW_NEARTAG = 155,
    KW_ROTATEPOINT = 156,
    KW_DRAGPOINT = 157,
    KW_GETCEILZOFSLOPE = 158,
    KW_GETFLORZOFSLOPE = 159,
    KW_ALIGNCEILSLOPE = 160,
    KW_ALIGNFLORSLOPE = 161,
    KW_FINDNEARSPRITE = 205,
};

// The neighbour searches of updatesectorneighbor(z) look at neighbours within 1536 of the point.
constexpr int32_t NEIGHBOR_BOUND = 1536;
// Wall cstat bits that block a line of sight.
constexpr uint16_t CANSEE_MASK = 32;

// Takes the full 32-bit value, so callers must check before they narrow a sector to int16_t: 65536
// would otherwise turn into sector 0.
bool sectorValid(int32_t s) {
    if (sectorInMap(s)) return true;
    script_error(MODULE, "Invalid sector index %d!", s);
    return false;
}

// The current sprite's sector for the sector searches; -1 after an error.
int32_t currentSector() {
    const int32_t i = script_currentIndex();
    if (i < 0) return -1;
    return script_recordSector(&sprites[i]);
}

// Has no operands: editorSector is both the start of the search and the place of its answer. The
// local copy gives updatesectorz an int16_t to write through.
void kwUpdatecursectnum() {
    scriptPc++;
    // The neighbour search from the camera's sector, then the outward scan.
    int16_t found = editorSector;
    updatesectorz(editorPos.x, editorPos.y, editorPos.z, &found);
    editorSector = found;
}

// updatesector (144) and updatesectorz (145): the neighbour search from the current sprite's sector,
// then the outward scan.
template <bool WithZ> void kwUpdatesector() {
    scriptPc++;
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    // Only updatesectorz has a z operand. Reading one for updatesector would swallow the target
    // word and shift everything after it, so the read itself depends on WithZ.
    const int32_t z = WithZ ? script_nextValue() : 0;
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    const int32_t start = currentSector();
    if (start < 0) return;
    // Works in both directions: it carries the start sector in and the search's answer out.
    int16_t found = static_cast<int16_t>(start);
    if (WithZ)
        updatesectorz(x, y, z, &found);
    else
        updatesector(x, y, &found);
    // Whatever the search left in found is stored, without a further check, so the script has to
    // test the answer itself.
    Gv_SetVarX(target, found);
}

// The first bound of updatesectorneighbor(z): 0 when the start sector holds the point, else its
// distance (the nearest of its walls), so that the start sector is always tried.
int32_t startDistance(int32_t x, int32_t y, int32_t start) {
    // The caller has already refused a negative start, so only the upper end is tested before the
    // containment query.
    if (start < MAXSECTORS && sectorContainsPoint(x, y, start) == 1) return 0;
    // Stays INT32_MAX for a sector without walls. With wall distances of 900, 400 and 700 the loop
    // ends on 400.
    int32_t best = INT32_MAX;
    const WallRange range = sectorWalls(start);
    for (int w = range.first; w < range.end; w++) {
        const int32_t d = wallDistanceToPoint(x, y, w, nullptr, nullptr);
        if (d < best) best = d;
    }
    return best;
}

template <bool WithZ> void kwUpdatesectorneighbor() {
    scriptPc++;
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    const int32_t z = WithZ ? script_nextValue() : 0;
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    const int32_t start = currentSector();
    if (start < 0) return;
    int16_t found = static_cast<int16_t>(start);
    // The two bounds are separate: a point 5000 away from the nearest wall of the start sector
    // passes 5000 as the first and still 1536 as the second.
    const int32_t bound = startDistance(x, y, start);
    if (WithZ)
        updatesectorneighborz(x, y, z, &found, bound, NEIGHBOR_BOUND);
    else
        updatesectorneighbor(x, y, &found, bound, NEIGHBOR_BOUND);
    Gv_SetVarX(target, found);
}

// The operands are x, y, z and sector as values, then four target words, then walldist and
// cliptype. The last two sit behind the targets, so the sector can be checked only once the whole
// row is read.
void kwGetzrange() {
    scriptPc++;
    int32_t v[4];
    for (int32_t& value : v)
        value = script_nextValue();
    int32_t targets[4];
    for (int32_t& t : targets)
        t = script_nextWord();
    const int32_t walldist = script_nextValue();
    const int32_t cliptype = script_nextValue();
    if (script_failed() || !sectorValid(v[3])) return;
    int32_t ceilz, ceilhit, florz, florhit;
    getzrange(vec3_t{v[0], v[1], v[2]}, static_cast<int16_t>(v[3]), &ceilz, &ceilhit, &florz, &florhit,
              walldist, static_cast<uint32_t>(cliptype));
    Gv_SetVarX(targets[0], ceilz);
    Gv_SetVarX(targets[1], ceilhit);
    Gv_SetVarX(targets[2], florz);
    Gv_SetVarX(targets[3], florhit);
}

// The x, y and sector operands are variables used for both input and output, so they are read as
// words and fetched later with Gv_GetVarX. z is a plain value: the moved position's z is not
// handed back.
void kwClipmove() {
    scriptPc++;
    const int32_t retTarget = script_nextWord();
    const int32_t xTarget = script_nextWord();
    const int32_t yTarget = script_nextWord();
    const int32_t z = script_nextValue();
    const int32_t sectorTarget = script_nextWord();
    int32_t v[6];
    for (int32_t& value : v)
        value = script_nextValue();
    if (script_failed()) return;
    vec3_t pos{Gv_GetVarX(xTarget), Gv_GetVarX(yTarget), z};
    const int32_t sector = Gv_GetVarX(sectorTarget);
    // Fetching the three variables can fail as well, so failure is tested a second time before
    // their contents are used.
    if (script_failed()) return;
    // A sector with bit 15 set (negative) or past the map is no start.
    if (!sectorValid(sector)) return;
    int16_t sect = static_cast<int16_t>(sector);
    const uint32_t ret = clipmove(&pos, &sect, v[0], v[1], v[2], v[3], v[4], static_cast<uint32_t>(v[5]));
    // If a script names one variable for several results, the later store wins: a variable given
    // for both the return value and x ends up holding x.
    Gv_SetVarX(retTarget, static_cast<int32_t>(ret));
    Gv_SetVarX(sectorTarget, sect);
    Gv_SetVarX(xTarget, pos.x);
    Gv_SetVarX(yTarget, pos.y);
}

// Serves both intersection keywords, which share one operand row: ten values, then targets for x,
// y, z and the hit flag.
template <bool Ray> void kwIntersect() {
    scriptPc++;
    int32_t v[10];
    for (int32_t& value : v)
        value = script_nextValue();
    int32_t targets[4];
    for (int32_t& t : targets)
        t = script_nextWord();
    if (script_failed()) return;
    int32_t ix = 0, iy = 0, iz = 0;
    // The two engine calls report a miss differently: rayintersect with -1, lineintersect with 0.
    // A ray result of 0 is therefore a hit, and the tests must not be merged.
    const bool hit =
        Ray ? rayintersect(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], &ix, &iy, &iz) != -1
            : lineintersect(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], &ix, &iy, &iz) != 0;
    // On a miss the three coordinate variables keep their old contents; only the flag in the
    // fourth target tells the script whether they are new.
    if (hit) {
        Gv_SetVarX(targets[0], ix);
        Gv_SetVarX(targets[1], iy);
        Gv_SetVarX(targets[2], iz);
    }
    Gv_SetVarX(targets[3], hit ? 1 : 0);
}

void kwHitscan() {
    scriptPc++;
    int32_t v[7];
    for (int32_t& value : v)
        value = script_nextValue();
    int32_t targets[6];
    for (int32_t& t : targets)
        t = script_nextWord();
    const int32_t cliptype = script_nextValue();
    if (script_failed() || !sectorValid(v[3])) return;
    hitscanHit hit{};
    // The record starts zeroed except for z, which starts at the ray's own height, so a z that
    // hitscan does not set reads back as the start height.
    hit.z = v[2];
    hitscan(vec3_t{v[0], v[1], v[2]}, static_cast<int16_t>(v[3]), v[4], v[5], v[6], &hit,
            static_cast<uint32_t>(cliptype));
    // The order must match the order of the target words in the script: sector, wall, sprite, x,
    // y, z.
    const int32_t results[6] = {hit.sector, hit.wall, hit.sprite, hit.x, hit.y, hit.z};
    for (int k = 0; k < 6; k++)
        Gv_SetVarX(targets[k], results[k]);
}

void kwCansee() {
    scriptPc++;
    int32_t v[8];
    for (int32_t& value : v)
        value = script_nextValue();
    const int32_t target = script_nextWord();
    // The checks stop at the first bad sector, so two bad ones give one message, and the target is
    // not written.
    if (script_failed() || !sectorValid(v[3]) || !sectorValid(v[7])) return;
    Gv_SetVarX(target, cansee(v[0], v[1], v[2], static_cast<int16_t>(v[3]), v[4], v[5], v[6],
                              static_cast<int16_t>(v[7]), CANSEE_MASK));
}

void kwCanseespr() {
    scriptPc++;
    const int32_t a = script_nextValue();
    const int32_t b = script_nextValue();
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    bool live = true;
    // Both sprites are tested before the handler decides, so each bad index gets its own message.
    for (const int32_t i : {a, b}) {
        if (!script_liveSprite(i)) {
            script_error(MODULE, "Invalid sprite %d", i);
            live = false;
        }
    }
    // Unlike kwCansee, this handler still writes its target after a bad index, and the answer is
    // then 0.
    int32_t result = 0;
    if (live) {
        const sprite &s = sprites[a], &t = sprites[b];
        result = cansee(s.x, s.y, s.z, s.sectnum, t.x, t.y, t.z, t.sectnum, CANSEE_MASK);
    }
    Gv_SetVarX(target, result);
}

void kwNeartag() {
    scriptPc++;
    int32_t v[5];
    for (int32_t& value : v)
        value = script_nextValue();
    int32_t targets[4];
    for (int32_t& t : targets)
        t = script_nextWord();
    const int32_t range = script_nextValue();
    const int32_t tagsearch = script_nextValue();
    if (script_failed() || !sectorValid(v[3])) return;
    // These are the answers for a search that finds nothing and leaves its outputs alone: -1 for
    // each object and a distance of 0.
    int16_t nearSector = -1, nearWall = -1, nearSprite = -1;
    int32_t distance = 0;
    // Only the low 8 bits of tagsearch reach the engine: 257 acts as 1.
    neartag(v[0], v[1], v[2], static_cast<int16_t>(v[3]), static_cast<int16_t>(v[4]), &nearSector, &nearWall,
            &nearSprite, &distance, range, static_cast<uint8_t>(tagsearch & 255), nullptr);
    Gv_SetVarX(targets[0], nearSector);
    Gv_SetVarX(targets[1], nearWall);
    Gv_SetVarX(targets[2], nearSprite);
    Gv_SetVarX(targets[3], distance);
}

// Rotates the point v[2], v[3] about the pivot v[0], v[1] by the angle v[4], where 2048 units make
// a full turn.
void kwRotatepoint() {
    scriptPc++;
    int32_t v[5];
    for (int32_t& value : v)
        value = script_nextValue();
    const int32_t xTarget = script_nextWord();
    const int32_t yTarget = script_nextWord();
    if (script_failed()) return;
    // 64-bit arithmetic keeps the coordinate differences, and their products with the sine values,
    // from overflowing.
    const int64_t px = v[0], py = v[1], dx = v[2] - px, dy = v[3] - py;
    // The cosine is the sine a quarter turn, 512 units, further on. Going through unsigned and
    // masking with 2047 wraps any angle into the table: -512 becomes 1536.
    const int64_t c = sineTable[(static_cast<uint32_t>(v[4]) + 512) & 2047];
    const int64_t s = sineTable[static_cast<uint32_t>(v[4]) & 2047];
    // The sine values are scaled by 16384, which the shift by 14 removes. With c = 0 and s = 16384
    // an offset of (100, 0) turns into (0, 100). The shift rounds down, so a sum of -1 gives -1,
    // not 0.
    Gv_SetVarX(xTarget, static_cast<int32_t>(px + ((c * dx - s * dy) >> 14)));
    Gv_SetVarX(yTarget, static_cast<int32_t>(py + ((c * dy + s * dx) >> 14)));
}

void kwDragpoint() {
    scriptPc++;
    const int32_t w = script_nextValue();
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    if (script_failed()) return;
    // A bad wall is refused, whereas coordinates that are too large are pulled back to the limit
    // and still used.
    if (!wallInMap(w)) {
        script_error(MODULE, "Invalid wall %d", w);
        return;
    }
    // The point lands inside the map's coordinate range, as a direct write of a wall's x or y does.
    dragpoint(w, std::clamp(x, -MAP_EDITABLE_EXTENT, MAP_EDITABLE_EXTENT),
              std::clamp(y, -MAP_EDITABLE_EXTENT, MAP_EDITABLE_EXTENT), 0);
}

template <bool Floor> void kwGetzofslope() {
    scriptPc++;
    const int32_t sector = script_nextValue();
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    const int32_t target = script_nextWord();
    if (script_failed() || !sectorValid(sector)) return;
    Gv_SetVarX(target, Floor ? getflorzofslope(sector, x, y) : getceilzofslope(sector, x, y));
}

// Takes the same sector, x and y as kwGetzofslope, but its fourth operand is a z value to align
// to, not a target word, and nothing is stored for the script.
template <bool Floor> void kwAlignslope() {
    scriptPc++;
    const int32_t sector = script_nextValue();
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    const int32_t z = script_nextValue();
    if (script_failed() || !sectorValid(sector)) return;
    if (Floor)
        alignflorslope(sector, x, y, z);
    else
        alignceilslope(sector, x, y, z);
}

// ---- the nearest sprite of a tile ----

int32_t distance2D(const sprite& s, const sprite& e) {
    // Widened before subtracting, since the difference of two 32-bit coordinates may not fit in 32
    // bits.
    const int64_t dx = std::llabs(int64_t(s.x) - e.x), dy = std::llabs(int64_t(s.y) - e.y);
    // Points that share a coordinate get the exact distance. The estimate below would turn a
    // straight 400 into 400 - 12 - 3 = 385.
    if (s.y == e.y) return static_cast<int32_t>(dx);
    if (s.x == e.x) return static_cast<int32_t>(dy);
    // Estimates the length without a square root. For dx = 400 and dy = 300: m = 400, n = 300 +
    // 150 = 450, and the result is 400 + 112 + 7 - 12 - 3 = 504, where the true length is 500.
    const int64_t m = std::max(dx, dy), small = std::min(dx, dy);
    const int64_t n = small + small / 2;
    return static_cast<int32_t>(m + n / 4 + n / 64 - m / 32 - m / 128);
}

// PLANE measures in x and y only, SPACE uses script_cameraDistance over all three axes, and HEIGHT
// is PLANE with a separate limit on the z difference.
enum Search { PLANE, SPACE, HEIGHT };

// findnearsprite (205, 206), findnearsprite3d (207, 208), findnearspritez (209, 210); the var forms read
// the distances as values.
template <Search S, bool Values> void kwFindnearsprite() {
    scriptPc++;
    // The tile number is a raw word in both forms; only the distances become values in the var
    // forms.
    const int32_t picnum = script_nextWord();
    const int32_t maxdist = Values ? script_nextValue() : script_nextWord();
    // Just the HEIGHT forms carry a second distance, so the others must not read one, or they
    // would take the target word for it.
    const int32_t maxzdist = S == HEIGHT ? (Values ? script_nextValue() : script_nextWord()) : 0;
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    const int32_t self = script_currentIndex();
    if (self < 0) return;
    const sprite& s = sprites[self];
    int32_t found = -1;
    // Walks the status lists from the highest number down and takes the first sprite that passes;
    // distances are not compared with each other. With a limit of 1000, a sprite 900 away on list
    // 5 is chosen before one 100 away on list 2. Starting below MAXSTATUS leaves free sprites out.
    for (int32_t status = MAXSTATUS - 1; status >= 0 && found < 0; status--) {
        int32_t e = headspritestat[status];
        // The unsigned comparison ends the list on a negative link as well as on one past the
        // array, and the step count ends a list whose links form a circle.
        for (int32_t steps = 0; steps < MAXSPRITES && static_cast<uint32_t>(e) < uint32_t(MAXSPRITES);
             steps++, e = nextspritestat[e]) {
            const sprite& other = sprites[e];
            if (other.picnum != picnum || e == self) continue;
            const int32_t d = S == SPACE ? script_cameraDistance(s.x, s.y, s.z, other.x, other.y, other.z)
                                         : distance2D(s, other);
            // The limit is exclusive: a sprite exactly maxdist away is passed over. The z limit
            // below works the same way.
            if (d >= maxdist) continue;
            if (S == HEIGHT && std::llabs(int64_t(s.z) - other.z) >= maxzdist) continue;
            found = e;
            break;
        }
    }
    // Also reached when nothing matched, in which case the target receives -1.
    Gv_SetVarX(target, found);
}

} // namespace

// Fills the handler table. The template arguments must agree with the operand row of each keyword,
// since they decide how many operands are read and which engine call is made.
void script_registerGeometry() {
    scriptHandlers[KW_UPDATECURSECTNUM] = kwUpdatecursectnum;
    scriptHandlers[KW_UPDATESECTOR] = kwUpdatesector<false>;
    scriptHandlers[KW_UPDATESECTORZ] = kwUpdatesector<true>;
    scriptHandlers[KW_UPDATESECTORNEIGHBOR] = kwUpdatesectorneighbor<false>;
    scriptHandlers[KW_UPDATESECTORNEIGHBORZ] = kwUpdatesectorneighbor<true>;
    scriptHandlers[KW_GETZRANGE] = kwGetzrange;
    scriptHandlers[KW_CLIPMOVE] = kwClipmove;
    scriptHandlers[KW_LINEINTERSECT] = kwIntersect<false>;
    scriptHandlers[KW_RAYINTERSECT] = kwIntersect<true>;
    scriptHandlers[KW_HITSCAN] = kwHitscan;
    scriptHandlers[KW_CANSEE] = kwCansee;
    scriptHandlers[KW_CANSEESPR] = kwCanseespr;
    scriptHandlers[KW_NEARTAG] = kwNeartag;
    scriptHandlers[KW_ROTATEPOINT] = kwRotatepoint;
    scriptHandlers[KW_DRAGPOINT] = kwDragpoint;
    scriptHandlers[KW_GETCEILZOFSLOPE] = kwGetzofslope<false>;
    scriptHandlers[KW_GETFLORZOFSLOPE] = kwGetzofslope<true>;
    scriptHandlers[KW_ALIGNCEILSLOPE] = kwAlignslope<false>;
    scriptHandlers[KW_ALIGNFLORSLOPE] = kwAlignslope<true>;
    // The six forms are laid out as 205 + 2 * search + values, so HEIGHT (2) with values (1) is
    // 205 + 4 + 1 = 210.
    scriptHandlers[KW_FINDNEARSPRITE] = kwFindnearsprite<PLANE, false>;
    scriptHandlers[KW_FINDNEARSPRITE + 1] = kwFindnearsprite<PLANE, true>;
    scriptHandlers[KW_FINDNEARSPRITE + 2] = kwFindnearsprite<SPACE, false>;
    scriptHandlers[KW_FINDNEARSPRITE + 3] = kwFindnearsprite<SPACE, true>;
    scriptHandlers[KW_FINDNEARSPRITE + 4] = kwFindnearsprite<HEIGHT, false>;
    scriptHandlers[KW_FINDNEARSPRITE + 5] = kwFindnearsprite<HEIGHT, true>;
}
