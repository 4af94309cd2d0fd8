#include "engine/art/art_install.h"

#include "engine/art/hightile.h"
#include "engine/art/mapinfo.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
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
    cacheOwnerCalls.voxelMipLevels = voxel_tileMipLevels;
    tileRecordCalls.freeVoxelSlot = engineFreeTileVoxel;
    tileRecordCalls.clearReplacements = [](int tile) {
        for (int palette = 255; palette >= 0; palette--)
            hightile_clearReplacement(tile, palette);
    };

    paletteCalls.setCurrent = palette_setCurrent;
    paletteCalls.palookupEntry = palette_palookupEntry;
    paletteCalls.currentRgba = palette_currentRgba;
    paletteCalls.reapplyFade = palette_reapplyFade;
    paletteCalls.fadeIntensity = palette_fadeIntensity;
    // drawGlFade stays empty: the fade over a GL frame is drawn through Prism's program.
}
