#pragma once
// Drawing one bunch of the classic renderer: the sector's ceiling and floor around the bunch's walls,
// the walls' parts, the narrowing of the open rows, the sprite clip records, the masked-wall queue,
// the editor's pick and the portals to the sectors behind.
//
// Sprite clip records: record r = {wall slot (scan entry), kind (0 the wall hides its columns, 1 its
// rows are an upper bound, 2 a lower bound), index of its first row in spriteClipRows}; a record's rows
// run over the entry's columns scanX1..scanX2.

#include <cstdint>

constexpr int SPRITE_CLIP_CAPACITY = 16384;
constexpr int MASKED_WALL_CAPACITY = 8192;

extern int16_t spriteClipCount;
extern int16_t spriteClipWallSlot[SPRITE_CLIP_CAPACITY];
extern uint8_t spriteClipKind[SPRITE_CLIP_CAPACITY];
extern int32_t spriteClipStart[SPRITE_CLIP_CAPACITY];
extern int32_t spriteClipRowCount;

extern int16_t maskedWallList[MASKED_WALL_CAPACITY];
extern int16_t maskedWallCount;

// The editor's pick (aimRequest, aimPointX/Y and aimKind in engine.h and videomode.h): the first
// surface drawn under the pick point answers with aimRequest 1, aimKind (0 wall, 1 ceiling, 2 floor,
// 4 masked or one-way wall), and the sector and index here (the wall, also for a ceiling or floor).
extern int16_t aimSector, aimIndex;

// Draws bunch `bunch` of the current frame (the bunch loop's nearest).
void classicRenderBunch(int bunch);
