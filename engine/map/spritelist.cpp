/*
 * Threads sprites onto linked lists held in index arrays, one set by sector and one by status,
 * with the free sprites chained through the status arrays. Inserting takes a slot from the free
 * list, deleting gives it back, and the change operations move a sprite between lists. These
 * operations check their arguments before touching anything, and unlink while the record still
 * holds the old number, because that number selects the list head. spriteListsReset has to run
 * first, since zero-filled arrays would read as links to sprite 0.
 */
#include "engine/map/spritelist.h"

#include "engine/core/testreset.h"

int16_t headspritesect[MAXSECTORS + 1];
int16_t prevspritesect[MAXSPRITES];
int16_t nextspritesect[MAXSPRITES];
int16_t headspritestat[MAXSTATUS + 1];
int16_t prevspritestat[MAXSPRITES];
int16_t nextspritestat[MAXSPRITES];
int16_t spriteFreeTail = -1;

namespace {
// In a list 5, 3, 8, removing 3 sets next[5] to 8 and prev[8] to 5. The removed sprite's own links
// stay stale, so a caller that puts it on another list must rewrite them.
void unlink(int16_t& head, int16_t* prev, int16_t* next, int i) {
    if (head == i) head = next[i];
    if (prev[i] >= 0) next[prev[i]] = next[i];
    if (next[i] >= 0) prev[next[i]] = prev[i];
}

void linkAtHead(int16_t& head, int16_t* prev, int16_t* next, int i) {
    prev[i] = -1;
    next[i] = head;
    if (head >= 0) prev[head] = static_cast<int16_t>(i);
    head = static_cast<int16_t>(i);
}

bool spriteSlot(int i) {
    return i >= 0 && i < MAXSPRITES;
}

// In use with list numbers that name real lists; anything else is refused rather than followed.
bool spriteInUse(int i) {
    const sprite& s = sprites[i];
    // MAXSECTORS passes as a sector number because a sprite may be in use without a sector. A free
    // sprite is refused by its statnum, MAXSTATUS.
    return s.statnum >= 0 && s.statnum < MAXSTATUS && s.sectnum >= 0 && s.sectnum <= MAXSECTORS;
}
} // namespace

int insertsprite(int sectnum, int statnum) {
    if (statnum < 0 || statnum >= MAXSTATUS || sectnum < 0 || sectnum > MAXSECTORS) return -1;
    const int i = headspritestat[MAXSTATUS];
    if (i < 0) return -1;

    headspritestat[MAXSTATUS] = nextspritestat[i];
    // When the last free sprite is taken the tail must become -1 too, or the next delete would
    // append to a sprite that is in use.
    if (nextspritestat[i] >= 0)
        prevspritestat[nextspritestat[i]] = -1;
    else
        spriteFreeTail = -1;

    linkAtHead(headspritestat[statnum], prevspritestat, nextspritestat, i);
    spriteSet(i, &sprite::statnum, statnum);
    linkAtHead(headspritesect[sectnum], prevspritesect, nextspritesect, i);
    spriteSet(i, &sprite::sectnum, sectnum);
    ++Numsprites;
    return i;
}

int deletesprite(int spritenum) {
    if (!spriteSlot(spritenum) || !spriteInUse(spritenum)) return -1;
    const int i = spritenum;
    // Both unlinks read the old statnum and sectnum to find the heads, so they come before the
    // fields are overwritten.
    unlink(headspritestat[sprites[i].statnum], prevspritestat, nextspritestat, i);
    unlink(headspritesect[sprites[i].sectnum], prevspritesect, nextspritesect, i);
    spriteSet(i, &sprite::sectnum, MAXSECTORS);

    prevspritestat[i] = spriteFreeTail;
    nextspritestat[i] = -1;
    // With no free sprite left there is no tail to extend, and the freed sprite becomes the head
    // as well.
    if (spriteFreeTail >= 0)
        nextspritestat[spriteFreeTail] = static_cast<int16_t>(i);
    else
        headspritestat[MAXSTATUS] = static_cast<int16_t>(i);
    spriteFreeTail = static_cast<int16_t>(i);
    spriteSet(i, &sprite::statnum, MAXSTATUS);
    --Numsprites;
    return 0;
}

int changespritesect(int spritenum, int sectnum) {
    if (sectnum < 0 || sectnum > MAXSECTORS || !spriteSlot(spritenum) || !spriteInUse(spritenum) ||
        sprites[spritenum].sectnum == MAXSECTORS)
        return -1;
    // Returning here keeps the sprite's place in its list and leaves its change counter alone.
    if (sprites[spritenum].sectnum == sectnum) return 0;
    unlink(headspritesect[sprites[spritenum].sectnum], prevspritesect, nextspritesect, spritenum);
    linkAtHead(headspritesect[sectnum], prevspritesect, nextspritesect, spritenum);
    spriteSet(spritenum, &sprite::sectnum, sectnum);
    return 0;
}

int changespritestat(int spritenum, int statnum) {
    if (statnum < 0 || statnum >= MAXSTATUS || !spriteSlot(spritenum) || !spriteInUse(spritenum)) return -1;
    if (sprites[spritenum].statnum == statnum) return 0;
    unlink(headspritestat[sprites[spritenum].statnum], prevspritestat, nextspritestat, spritenum);
    linkAtHead(headspritestat[statnum], prevspritestat, nextspritestat, spritenum);
    spriteSet(spritenum, &sprite::statnum, statnum);
    return 0;
}

void spriteListsReset() {
    for (int s = 0; s < MAXSECTORS; ++s)
        headspritesect[s] = -1;
    headspritesect[MAXSECTORS] = -1;
    for (int i = 0; i < MAXSPRITES; ++i) {
        // These sector links chain the free sprites, but no head leads to them; insertsprite
        // rewrites both links before a sprite becomes reachable.
        prevspritesect[i] = static_cast<int16_t>(i - 1);
        nextspritesect[i] = static_cast<int16_t>(i + 1);
        spriteSet(i, &sprite::sectnum, MAXSECTORS);
    }
    prevspritesect[0] = -1;
    nextspritesect[MAXSPRITES - 1] = -1;

    for (int s = 0; s < MAXSTATUS; ++s)
        headspritestat[s] = -1;
    headspritestat[MAXSTATUS] = 0;
    for (int i = 0; i < MAXSPRITES; ++i) {
        prevspritestat[i] = static_cast<int16_t>(i - 1);
        nextspritestat[i] = static_cast<int16_t>(i + 1);
        spriteSet(i, &sprite::statnum, MAXSTATUS);
    }
    // The loop gave the first sprite prev -1 already, but the last one's next would be MAXSPRITES,
    // past the arrays, without the line after this.
    prevspritestat[0] = -1;
    nextspritestat[MAXSPRITES - 1] = -1;

    spriteFreeTail = MAXSPRITES - 1;
    Numsprites = 0;
}

namespace {
// The records and the sprite lists threaded through them return to their start together: the records
// cleared first, then every sprite freed into the lists (which writes statnum and sectnum), then the
// change counters those writes bumped.
void spritelist_resetMap() {
    mapdata_init();
    mapdata_clear();
    spriteListsReset();
    mapdata_clearChangeCounts();
}
const TestResetHook resetHook(spritelist_resetMap);
} // namespace
