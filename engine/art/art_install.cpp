#include "engine/art/art_install.h"

#include "engine/art/mapinfo.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"

namespace {
bool validTile(int tile) {
    return static_cast<unsigned>(tile) < static_cast<unsigned>(MAXTILES);
}
} // namespace

void art_install() {
    artCalls.tileHeight = [](int tile) { return validTile(tile) ? int(tileSize[tile].y) : 0; };
    artCalls.tileYOffset = [](int tile) { return validTile(tile) ? int(tileAnim[tile].yOffset) : 0; };
    mapFileCalls.mapinfoArt = mapinfo_artName;
    mapFileCalls.loadMapArt = tiles_loadMapArt;
    cacheOwnerCalls.tilePixels = [](int tile) { return validTile(tile) ? tilePixels[tile] : nullptr; };
}
