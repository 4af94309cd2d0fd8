/*
 * Applies one-key attribute edits to whatever lies under the 2D pointer. A highlight, taken from
 * the command or picked afresh, is first turned into a valid sprite or wall index, while sectors
 * are found by testing the pointer against them in index order. The new value is toggled or asked
 * for by a prompt, then stored through helpers such as spriteSet and wallSet.
 */
#include "editor/input/attrib2d.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/mapops/spriteops.h"
#include "editor/views/view2d.h"
#include "editor/mapops/wallblocks.h"

#include "engine/core/tables.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/hitscan.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int SPRITE_BIT = VIEW2D_SPRITE_BIT;

// The statnum range is part of the test because a deleted sprite keeps its slot in the array but
// belongs to no status list.
bool spriteInUse(int i) {
    return i >= 0 && i < MAXSPRITES && sprites[i].statnum >= 0 && sprites[i].statnum < MAXSTATUS;
}

// The sprite a pick names, or -1.
int pickedSprite(int pick) {
    // The sign is tested first: -1 has all its bits set, so the sprite bit alone would let it
    // through.
    if (pick < 0 || !(pick & SPRITE_BIT)) return -1;
    const int i = pick & (SPRITE_BIT - 1);
    return spriteInUse(i) ? i : -1;
}
int pickedWall(int line) {
    return wallInMap(line) ? line : -1;
}

// Writes the globals and leaves the command untouched, so callers that pick again must read
// pointHighlight and lineHighlight, not the command's copies.
void pickAgain(const Command2D& command) {
    pointHighlight = int16_t(editor_pickPoint(command.mapX, command.mapY, command.pointHighlight));
    lineHighlight = int16_t(editor_pickLine(command.mapX, command.mapY, command.lineHighlight, 0));
}

int sectorUnderPointer(const Command2D& command) {
    for (int s = 0; s < numsectors; ++s) {
        if ((yaxGraySectors[s >> 3] >> (s & 7)) & 1) continue;
        if (editor_commandPointerInSector(command, s) == 1) return s;
    }
    return -1;
}

int32_t askNumber(const char* format, int index, int32_t start, int32_t maximum, int32_t flags) {
    char prompt[64];
    snprintf(prompt, sizeof prompt, format, index);
    return getnumber16(prompt, start, maximum, flags, nullptr);
}

void setWallCstat(int w, int cstat) {
    wallSet(w, &wall::cstat, int16_t(cstat));
}

} // namespace

int editor_toggleBlocking(const Command2D& command) {
    pickAgain(command);
    const int s = pickedSprite(pointHighlight);
    if (s >= 0) {
        int cstat = sprites[s].cstat ^ 1;
        // Bit 0 is copied to bit 8, so the two end up equal whatever they were: 0x100 becomes
        // 0x101, and 0x101 becomes 0.
        cstat = (cstat & ~0x100) | ((cstat & 1) << 8);
        spriteSet(s, &sprite::cstat, int16_t(cstat));
        mapChanged = 1;
        return 1;
    }
    const int w = pickedWall(lineHighlight);
    if (w < 0) return 0;
    const int cstat = (walls[w].cstat ^ 1) & ~0x40;
    setWallCstat(w, cstat);
    const int other = walls[w].nextwall;
    // The partner receives a copy of the new blocking bit instead of a toggle of its own, so two
    // sides that differed agree afterwards. A wall without a partner fails wallInMap.
    if (wallInMap(other) && !command.shift) setWallCstat(other, (walls[other].cstat & ~0x41) | (cstat & 1));
    mapChanged = 1;
    return 1;
}

int editor_toggleHitscan(const Command2D& command) {
    pickAgain(command);
    const int s = pickedSprite(pointHighlight);
    if (s >= 0) {
        spriteSet(s, &sprite::cstat, int16_t(sprites[s].cstat ^ 0x100));
        mapChanged = 1;
        return 1;
    }
    const int w = pickedWall(lineHighlight);
    if (w < 0) return 0;
    const int cstat = walls[w].cstat ^ 0x40;
    setWallCstat(w, cstat);
    const int other = walls[w].nextwall;
    if (wallInMap(other) && !command.shift)
        setWallCstat(other, (walls[other].cstat & ~0x40) | (cstat & 0x40));
    mapChanged = 1;
    return 1;
}

int editor_hitagKey(const Command2D& command) {
    if (command.alt) {
        const int s = pickedSprite(command.pointHighlight);
        const int w = pickedWall(command.lineHighlight); // the wall counts only without a sprite
        if (s < 0 && w < 0) return 0;
        int32_t kinds = 0;
        if (gameCalls.runScriptEvent)
            kinds = gameCalls.runScriptEvent(SCRIPT_EVENT_LINK_TAGS, s >= 0 ? s : w, 0);
        const int32_t flags = (kinds & LINKTAG_HITAG) ? PROMPT_TAG_LABELS : 0;
        if (s >= 0) {
            // Tags are stored as signed 16-bit values but shown unsigned: -1 is offered as 65535,
            // and an answer of 65535 is narrowed back to -1.
            const int32_t v = askNumber("Sprite (%d) Hi-tag: ", s, uint16_t(sprites[s].hitag), 65535, flags);
            spriteSet(s, &sprite::hitag, int16_t(v));
        } else {
            const int32_t v = askNumber("Wall (%d) Hi-tag: ", w, uint16_t(walls[w].hitag), 65535, flags);
            wallSet(w, &wall::hitag, int16_t(v));
        }
        return 1;
    }
    const int sec = sectorUnderPointer(command);
    if (sec < 0) return 0;
    const int32_t v = askNumber("Sector (%d) Hi-tag: ", sec, uint16_t(sectors[sec].hitag), 65535, 0);
    sectorSet(sec, &sector::hitag, int16_t(v));
    return 1;
}

int editor_paletteKey(const Command2D& command) {
    const int sec = sectorUnderPointer(command);
    if (sec < 0) return 0;
    const int32_t c = askNumber("Sector (%d) Ceilingpal: ", sec, sectors[sec].ceilingpal, 251, 0);
    sectorSet(sec, &sector::ceilingpal, uint8_t(c));
    const int32_t f = askNumber("Sector (%d) Floorpal: ", sec, sectors[sec].floorpal, 251, 0);
    sectorSet(sec, &sector::floorpal, uint8_t(f));
    return 1;
}

int editor_statusListKey(const Command2D& command) {
    const int s = pickedSprite(command.pointHighlight);
    if (s < 0) return 0;
    const int32_t v = askNumber("Sprite (%d) Status list: ", s, sprites[s].statnum, 1023, 0);
    if (v == sprites[s].statnum) return 0;
    // The prompt runs the script machine: the sprite may have been freed meanwhile, and then the list
    // change refuses it.
    return changespritestat(s, v) == 0 ? 1 : 0;
}

int editor_firstWallKey(const Command2D& command) {
    pickAgain(command);
    const int w = pickedWall(lineHighlight);
    if (w < 0) return 0;
    const int s = sectorofwall(w);
    if (!sectorInMap(s)) return 0;
    if (sectors[s].wallptr == w) {
        editor_message("Wall %d already first wall of sector %d", w, s);
        return 0;
    }
    // The marks must start empty: they both choose the walls below and end the chain walk.
    std::memset(wallMarks, 0, sizeof wallMarks);
    for (int cf = 0; cf < 2; ++cf) {
        const int bunch = yaxGetBunch(s, cf);
        if (bunch < 0) continue;
        const int c = yaxBunchFirstSector[0][bunch], f = yaxBunchFirstSector[1][bunch];
        // A bunch is followed only when it has exactly one sector on each side: both first entries
        // exist and neither has a successor.
        if (c < 0 || f < 0 || yaxBunchNextSector[0][c] >= 0 || yaxBunchNextSector[1][f] >= 0) continue;
        // Stops at the end of the chain or at a wall already marked, so a chain that loops back
        // cannot run forever.
        for (int x = yaxGetNextWall(w, cf); x >= 0 && !highlightBit(wallMarks, x); x = yaxGetNextWall(x, cf))
            highlightSetBit(wallMarks, x, true);
    }
    int n = 0;
    for (int t = 0; t < numsectors; ++t) {
        const WallRange r = sectorWalls(t);
        for (int x = r.first; x < r.end; ++x)
            if (highlightBit(wallMarks, x) && x != w) {
                setfirstwall(t, x);
                ++n;
                break;
            }
    }
    // n counts the linked sectors only; the 1 added stands for sector s itself, which is set
    // below.
    if (n > 0)
        editor_message("Set first walls (sector[].wallptr) for %d sectors", n + 1);
    else
        editor_message("This wall now sector %d's first wall (sector[].wallptr)", s);
    setfirstwall(s, w);
    detachedNextWalls = nullptr;
    mapChanged = 1;
    return 1;
}

int editor_spriteAgainstWall(const Command2D& command) {
    const int i = pickedSprite(command.pointHighlight);
    if (i < 0) return 0;
    mapChanged = 1;
    const sprite& sp = sprites[i];
    const vec3_t pos = {sp.x, sp.y, sp.z};
    // Cosine and sine of the angle, negated to point behind the sprite: at angle 0 the ray runs
    // towards negative x.
    const int32_t vx = -sineTable[(sp.ang + 512) & 2047], vy = -sineTable[sp.ang & 2047];
    hitscanHit hit;
    hit.x = hit.y = HITSCAN_NOTHING;
    hit.z = sp.z;
    hit.sprite = hit.wall = hit.sector = -1;
    // The low half of the mask is matched against wall bits and the high half against sprite bits,
    // so 0x40 on a wall and 0x100 on a sprite stop the ray; these are the bits Ctrl+H toggles.
    hitscan(pos, sp.sectnum, vx, vy, 0, &hit, 0x1000040);
    if (hit.sector < 0) return 0;
    spriteSet(i, &sprite::x, hit.x);
    spriteSet(i, &sprite::y, hit.y);
    spriteSet(i, &sprite::z, hit.z);
    if (hit.sector != sprites[i].sectnum) changespritesect(i, hit.sector);
    editor_orientSpriteToWall(i, hit);
    return 1;
}
