#pragma once
// The nearest ceiling above and floor below a point with a clearance radius.
//
// getzrange uses the working state of clipstate.h (the sector list of MAXCLIPSECTORS entries and its bit
// set) and is not re-entrant. The cliptype word is that of clipmove: low 16 bits the wall mask, high 16
// bits the sprite mask, bits 0x1 and 0x40 the bunch mask.

#include "engine/map/mapdata.h"

#include <cstdint>

// Hit values of getzrange.
constexpr int32_t ZRANGE_HIT_SECTOR = 16384;
constexpr int32_t ZRANGE_HIT_SPRITE = 49152;

// The nearest ceiling above and floor below a point with a clearance radius walldist: among the sector's
// own heights (at the point, or at the nearest point of its walls when the point is outside), the
// sectors behind openings within walldist + 1 of the point, sprites under and over the point, and, in a
// room-over-room map, the sectors stacked above and below through bunches. Hits are 16384 + sector or
// 49152 + sprite. A sector not in the map gives ceilz INT32_MIN, florz INT32_MAX and both hits -1.
void getzrange(const vec3_t& pos, int16_t sectnum, int32_t* ceilz, int32_t* ceilhit, int32_t* florz,
               int32_t* florhit, int32_t walldist, uint32_t cliptype);
