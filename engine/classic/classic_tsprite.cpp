#include "engine/classic/classic_tsprite.h"

#include "engine/classic/classic_ror.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

int addTsprite(int16_t sprite, int sector) {
    // The no-draw pass files sprites under their room-over-room levels; that filing belongs with the
    // masked pass and is not here yet, so nothing is filed.
    if (yaxNoDraw) return 0;
    if (yaxBunchCount != 0) return 0;
    if (tspriteCount >= MAXSPRITESONSCREEN) return 1;
    return tspriteAppend(sprite) < 0 ? 1 : 0;
}
