#pragma once
// Sprite lists: one doubly linked list of sprite indices per sector and per status number, and a free
// list of the sprites not in use. -1 ends a list.
//
// Invariants, kept by every operation here:
// 1. Every sprite slot 0 .. MAXSPRITES-1 is on exactly one status list: list statnum while in use
//    (0 .. MAXSTATUS-1), the free list while free (statnum MAXSTATUS).
// 2. A sprite in use is on exactly one sector list, that of its sectnum; a free sprite has sectnum
//    MAXSECTORS and is on no sector list.
// 3. The first sprite of a list has prev -1 and the last has next -1; headspritestat[MAXSTATUS] and
//    spriteFreeTail are the two ends of the free list.
// 4. Numsprites is the number of sprites in use.
// 5. New sprites go to the head of their sector and status lists (newest first). The free list is first
//    in, first out: sprites are taken from its head and freed ones appended at its tail, so a freed index
//    comes back only after every other free index.
// Every sectnum / statnum write bumps that sprite's change counter. The lists are consistent after the
// first spriteListsReset (the map loader and the editor's new map run it).

#include "engine/map/mapdata.h"

#include <cstdint>

extern int16_t headspritesect[MAXSECTORS + 1];
extern int16_t prevspritesect[MAXSPRITES];
extern int16_t nextspritesect[MAXSPRITES];
extern int16_t headspritestat[MAXSTATUS + 1]; // entry MAXSTATUS heads the free list
extern int16_t prevspritestat[MAXSPRITES];
extern int16_t nextspritestat[MAXSPRITES];
extern int16_t spriteFreeTail; // last free sprite, -1 when none is free

// Takes the free list's head sprite, puts it at the head of status list statnum and sector list sectnum
// and returns its index; the record's other fields keep what they held. -1 (nothing changed) when
// statnum is not 0 .. MAXSTATUS-1, sectnum is not 0 .. MAXSECTORS, or no sprite is free.
int insertsprite(int sectnum, int statnum);
// Unlinks the sprite from its lists, sets sectnum MAXSECTORS and statnum MAXSTATUS and appends it at the
// free list's tail. 0, or -1 (nothing changed) when the index is not a sprite slot or the sprite is free.
int deletesprite(int spritenum);
// Moves a sprite in use to the head of sector list sectnum (0 .. MAXSECTORS; MAXSECTORS leaves it in use
// without a sector, and later moves refuse it). 0, also when it already is there (no link changes);
// -1 (nothing changed) for another sector number, a free sprite or one without a sector.
int changespritesect(int spritenum, int sectnum);
// Moves a sprite in use to the head of status list statnum (0 .. MAXSTATUS-1). 0, also when unchanged;
// -1 (nothing changed) for another status number (MAXSTATUS too: freeing is deletesprite's job) or a free
// sprite.
int changespritestat(int spritenum, int statnum);
// Every sprite free (free list 0, 1, ... MAXSPRITES-1 in order), every other list empty, Numsprites 0.
void spriteListsReset();
