// Sprite placement and the repair pass.
#include "editor/mapops/spriteops.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/sectorops.h"
#include "editor/services/settings.h"
#include "editor/mapops/wallblocks.h"

#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"

#include <algorithm>
#include <vector>

namespace {

// Fits sprites between floors and ceilings, gives new ones their starting fields and angle, and
// mends maps whose sectors carry damaged wall ranges. One z range calculation serves both the
// public query and the search for a stray sprite's new sector. The repair keeps a fixed order: bad
// sectors go first, then walls without an owner, then walls are joined again, and sprites come
// last, because each stage looks things up by numbers that the earlier stages may have shifted.
int tileHeight(int tile) {
    return artCalls.tileHeight ? artCalls.tileHeight(tile) : 0;
}
// While the art upcalls are unset both tile queries give 0, so a sprite counts as having no height
// and its z range is the full gap between ceiling and floor.
int tileYOffset(int tile) {
    return artCalls.tileYOffset ? artCalls.tileYOffset(tile) : 0;
}

int sign(int64_t v) {
    return (v > 0) - (v < 0);
}

// The z range of the sprite as if it stood in sector s (a sector of the map).
void zRangeIn(const sprite& sp, int s, int32_t* top, int32_t* bottom) {
    int32_t ceilingZ, floorZ;
    sectorGetCeilFlorZ(s, sp.x, sp.y, &ceilingZ, &floorZ);
    int64_t t = ceilingZ, b = floorZ;
    // Bits 0x30 hold the alignment: 0x30 is a sloped floor sprite, 0x20 a flat one that needs no
    // allowance, and the other two stand upright.
    const int align = sp.cstat & 0x30;
    const int64_t height = tileHeight(sp.picnum);
    if (align == 0x30) {
        // A sloped sprite keeps its slope in the two offset bytes, xoffset as the low byte and
        // yoffset as the high one, with 4096 meaning 45 degrees.
        const int16_t h = int16_t(uint8_t(sp.xoffset) | (uint8_t(sp.yoffset) << 8));
        // This is the sine of the slope angle scaled by 4096: a slope of 4096 gives about 2896,
        // and 0 gives 0.
        const int64_t k = divideS64Table(int64_t(h) * 4096, engineSqrt(uint32_t(int32_t(h) * h + (1 << 24))));
        int64_t o = tileYOffset(sp.picnum);
        if (sp.cstat & 8) o = -o;
        const int64_t c = height / 2 + o;
        const int64_t w = k * sp.yrepeat;
        // p and n are the z offsets of the picture's two edges from the sprite's z. With height
        // 64, yrepeat 64, no tile offset and k 2896, they are 5792 and -5792, so the range shrinks
        // by 5792 at each end.
        const int32_t p = int32_t((c * w) >> 10), n = int32_t(-(((height - c) * w) >> 10));
        int a = -1;
        const int first = sectors[s].wallptr;
        const int second = wallInMap(first) ? wallPoint2(first) : -1;
        if (second >= 0)
            a = (getangle(walls[second].x - walls[first].x, walls[second].y - walls[first].y) + 1536) & 2047;
        // A sprite with the same slope as the ceiling or floor, turned square to the sector's
        // first wall, lies parallel to that surface, so a gap of 2 units is enough instead of its
        // full rise.
        const bool alongSide = a == (sp.ang & 2047);
        t += (h == sectors[s].ceilingheinum && alongSide) ? 2 : std::max(p, n);
        b += (h == sectors[s].floorheinum && alongSide) ? -2 : std::min(p, n);
    } else if (align != 0x20) {
        const int64_t c = height * sp.yrepeat;
        // Bit 0x80 puts z at the middle of the picture instead of its foot. For height 64 and
        // yrepeat 64, c is 4096: without the bit the top moves down 16384 and the bottom stays,
        // with it both ends move in by 8192. A picture taller than the sector leaves top below
        // bottom, and then no z fits.
        const int64_t d = (sp.cstat & 0x80) ? 2 * c : 0;
        t += 4 * c - d;
        b -= d;
    }
    *top = int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
    *bottom = int32_t(std::clamp<int64_t>(b, INT32_MIN, INT32_MAX));
}

bool spriteInUse(int i) {
    return sprites[i].statnum >= 0 && sprites[i].statnum < MAXSTATUS;
}

// Removes the walls that no sector's range covers (left behind by deleted sectors whose ranges were
// damaged), unlinking everything that named them first.
void removeUnownedWalls() {
    std::vector<bool> owned(numwalls, false);
    for (int s = 0; s < numsectors; ++s) {
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w)
            owned[w] = true;
    }
    // Runs are taken from the highest wall down, so removing one shifts only walls already dealt
    // with and the lower entries of owned stay valid.
    for (int end = numwalls; end > 0;) {
        if (owned[end - 1]) {
            --end;
            continue;
        }
        int first = end - 1;
        while (first > 0 && !owned[first - 1])
            --first;
        // Links into the run are cut before the walls move; afterwards those numbers would belong
        // to other walls.
        for (int w = 0; w < numwalls; ++w) {
            if (walls[w].nextwall >= first && walls[w].nextwall < end) {
                wallSet(w, &wall::nextwall, -1);
                wallSet(w, &wall::nextsector, -1);
            }
            for (int cf = 0; cf < 2; ++cf) {
                const int next = yaxGetNextWall(w, cf);
                if (next >= first && next < end) yaxSetNextWall(w, cf, -1);
            }
        }
        // The negative distance closes the gap: for unowned walls 10 to 12, first is 10 and end is
        // 13, so the walls from 13 on move down by 3, and so must each wallptr of 13 or more.
        editor_moveWalls(first, first - end);
        for (int s = 0; s < numsectors; ++s)
            if (sectors[s].wallptr >= end) sectorSet(s, &sector::wallptr, sectors[s].wallptr - (end - first));
        end = first;
    }
}

} // namespace

void editor_spriteZRange(int spritenum, int32_t* top, int32_t* bottom) {
    if (spritenum < 0 || spritenum >= MAXSPRITES) {
        *top = *bottom = 0;
        return;
    }
    const sprite& sp = sprites[spritenum];
    if (!sectorInMap(sp.sectnum)) {
        *top = *bottom = sp.z;
        return;
    }
    zRangeIn(sp, sp.sectnum, top, bottom);
}

int editor_insertSprite(int16_t sectnum, int32_t x, int32_t y) {
    if (!sectorInMap(sectnum)) return -1;
    const int i = insertsprite(sectnum, 0);
    if (i < 0) return -1;
    // The slot may have held another sprite before, so the fields are written out even where the
    // value is 0.
    spriteSet(i, &sprite::x, x);
    spriteSet(i, &sprite::y, y);
    spriteSet(i, &sprite::cstat, 0);
    spriteSet(i, &sprite::shade, 0);
    spriteSet(i, &sprite::pal, 0);
    spriteSet(i, &sprite::blend, 0);
    spriteSet(i, &sprite::clipdist, 32);
    spriteSet(i, &sprite::xrepeat, 64);
    spriteSet(i, &sprite::yrepeat, 64);
    spriteSet(i, &sprite::xoffset, 0);
    spriteSet(i, &sprite::yoffset, 0);
    spriteSet(i, &sprite::ang, 1536);
    spriteSet(i, &sprite::owner, -1);
    spriteSet(i, &sprite::xvel, 0);
    spriteSet(i, &sprite::yvel, 0);
    spriteSet(i, &sprite::zvel, 0);
    spriteSet(i, &sprite::lotag, 0);
    spriteSet(i, &sprite::hitag, 0);
    spriteSet(i, &sprite::extra, -1);

    std::vector<int32_t> uses(MAXTILES, 0);
    for (int k = 0; k < MAXSPRITES; ++k) {
        if (k == i || !spriteInUse(k)) continue;
        const int tile = sprites[k].picnum;
        if (tile >= 0 && tile < MAXTILES) ++uses[tile];
    }
    int best = 0;
    // The strict comparison keeps the lowest tile on a tie: tiles 5 and 9 used three times each
    // give 5. The last 256 tiles are counted but cannot be chosen.
    for (int tile = 1; tile < MAXTILES - 256; ++tile)
        if (uses[tile] > uses[best]) best = tile;
    spriteSet(i, &sprite::picnum, best);
    return i;
}

void editor_orientSpriteToWall(int spritenum, const hitscanHit& hit) {
    if (spritenum < 0 || spritenum >= MAXSPRITES) return;
    sprite& sp = sprites[spritenum];
    if (hit.sprite >= 0 && hit.sprite < MAXSPRITES) {
        const int16_t other = sprites[hit.sprite].ang;
        const uint16_t d = uint16_t(std::max(editorAngle, other) - std::min(editorAngle, other));
        // Toggling 1024 is a half turn, so an angle of 512 becomes 1536. A hit sprite takes
        // precedence over a hit wall.
        spriteSet(spritenum, &sprite::ang, d > 1023 ? other : (other & 2047) ^ 1024);
        return;
    }
    if (!wallInMap(hit.wall)) return;
    const wall& w = walls[hit.wall];
    const int n = wallPoint2(hit.wall);
    if (n < 0) return;
    const wall& next = walls[n];
    // A quarter turn from the wall's direction. For a wall running towards +x the angle is 512,
    // and the nudge below is then one unit towards +y, the same way the sprite faces.
    spriteSet(spritenum, &sprite::ang, (getangle(next.x - w.x, next.y - w.y) + 512) & 2047);
    if (sectorContainsPoint(sp.x, sp.y, sp.sectnum) != 1) {
        spriteSet(spritenum, &sprite::x, sp.x + sign(int64_t(w.y) - next.y));
        spriteSet(spritenum, &sprite::y, sp.y + sign(int64_t(next.x) - w.x));
    }
}

int32_t editor_spriteLinkTag(int spritenum) {
    if (spritenum < 0 || spritenum >= MAXSPRITES) return int32_t(0x80000000u);
    const int32_t kinds = editor_spriteLinkType(1, spritenum) & 0x7F;
    if (!kinds) return int32_t(0x80000000u);
    // kinds & -kinds isolates the lowest set bit, so kinds 6 asks for the field of kind 2.
    return editor_spriteLinkField(sprites[spritenum], kinds & -kinds);
}

void fixrepeats(int wallnum) {
    if (wallnum < 0 || wallnum >= WALL_SLOTS) return;
    // The product is taken in 64 bits before the shift. A yrepeat of 8 on a length of 1024 gives
    // 8; on a length of 100 it gives 0, which is raised to 1.
    const int64_t value = (int64_t(walls[wallnum].yrepeat) * editor_wallLength(wallnum)) >> 10;
    wallSet(wallnum, &wall::xrepeat, std::clamp<int64_t>(value, 1, 255));
    mapChanged = 1;
}

void editor_repairLoadedMap() {
    // The loops below index the map arrays up to these counts, so nothing is touched when the
    // counts themselves are out of range.
    if (numsectors < 0 || numsectors > MAXSECTORS || numwalls < 0 || numwalls > MAXWALLS) {
        LOG_F(LOG_WARNING, "Map counts out of range (%d sectors, %d walls): not repaired", numsectors,
              numwalls);
        return;
    }
    int deleted = 0;
    // Going down from the last sector means a deletion renumbers only sectors that were already
    // checked.
    for (int s = numsectors - 1; s >= 0; --s) {
        const sector& sec = sectors[s];
        const bool badFirst = sec.wallptr < 0 || sec.wallptr >= numwalls;
        // A wallnum below 3, or one that runs past the walls from a good wallptr.
        const bool badCount = sec.wallnum < 3 || (!badFirst && sec.wallptr + sec.wallnum > numwalls);
        if (!badCount && !badFirst) continue;
        LOG_F(LOG_WARNING, "Deleting sector %d with corrupt %s", s, badCount ? ".wallnum" : ".wallptr");
        editor_deleteSector(s);
        // The recorded partners are kept by wall number, which the removal of walls can shift.
        detachedNextWalls = nullptr;
        ++deleted;
    }
    if (deleted) {
        removeUnownedWalls();
        // The grey-out of the room-over-room levels names sectors by number, and the sectors after each
        // deleted one moved down: made again for the map as it is now, before the walls below look for
        // partners in the sectors it leaves in sight (and before the 2D view draws with it).
        yaxUpdateEditorMask(editorPos.z);
        for (int s = 0; s < numsectors; ++s) {
            const WallRange r = sectorWalls(s);
            for (int w = r.first; w < r.end; ++w)
                wallFindNextWall(w, s);
        }
        if (yaxMapHasBunches()) yaxRecompute(0);
    }

    for (int i = 0; i < MAXSPRITES; ++i) {
        const sprite& sp = sprites[i];
        if (!spriteInUse(i) || sectorContainsPoint(sp.x, sp.y, sp.sectnum) == 1) continue;
        const bool ownSector = sectorInMap(sp.sectnum);
        int32_t top = 0, bottom = 0;
        // A sprite that names a sector of the map is held to that sector's z range for every
        // candidate, so the range is worked out once.
        if (ownSector) zRangeIn(sp, sp.sectnum, &top, &bottom);
        int found = -1;
        for (int j = 0; j < numsectors && found < 0; ++j) {
            // A sprite without a sector of the map has no range of its own: it must fit sector j itself.
            if (!ownSector) zRangeIn(sp, j, &top, &bottom);
            if (top <= sp.z && sp.z <= bottom && sectorContainsPoint(sp.x, sp.y, j) == 1) found = j;
        }
        if (found < 0) continue;
        // The unsigned cast makes a negative sectnum large: -1 becomes 65535 and counts as outside
        // the map.
        if (fixmaponsave_sprites || uint16_t(sp.sectnum) >= uint16_t(numsectors)) {
            // sp refers to the live sprite, so the old number is saved before the move for the log
            // line.
            const int old = sp.sectnum;
            if (changespritesect(i, found) == 0)
                LOG_F(LOG_INFO, "Changed sectnum of sprite #%d from %d to %d", i, old, found);
        }
    }
}
