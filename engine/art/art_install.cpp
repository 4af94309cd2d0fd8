/*
 * Connects the art code to lower layers by filling their tables of function pointers, so that
 * those layers can ask for tile, palette and voxel data without including the art headers.
 * art_install only stores pointers, and the work happens when a lower layer calls through them.
 * The tile queries written here check the tile number first and answer 0 or null for a bad one.
 */
#include "engine/art/art_install.h"

#include "engine/art/hightile.h"
#include "engine/art/mapinfo.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/core/upcalls.h"
#include "engine/map/spriteext.h"

namespace {
// As unsigned, a negative number becomes very large, so one comparison rejects both ends.
bool validTile(int tile) {
    return static_cast<unsigned>(tile) < static_cast<unsigned>(MAXTILES);
}
} // namespace

void art_install() {
    artCalls.tileHeight = [](int tile) { return validTile(tile) ? int(tileSize[tile].y) : 0; };
    artCalls.tileYOffset = [](int tile) { return validTile(tile) ? int(tileAnim[tile].yOffset) : 0; };
    artCalls.tileWidth = [](int tile) { return validTile(tile) ? int(tileSize[tile].x) : 0; };
    artCalls.tileXOffset = [](int tile) { return validTile(tile) ? int(tileAnim[tile].xOffset) : 0; };
    artCalls.tileAnim = [](int tile) -> uint32_t {
        if (!validTile(tile)) return 0;
        const TileAnim& anim = tileAnim[tile];
        // Packs four bytes from the lowest up: frames, x offset, y offset, type and speed. The
        // uint8_t casts stop a negative offset from spilling its sign into higher bytes: -2
        // becomes 0xFE in bits 8 to 15.
        return uint32_t(anim.frames) | uint32_t(uint8_t(anim.xOffset)) << 8 |
               uint32_t(uint8_t(anim.yOffset)) << 16 | uint32_t(anim.typeSpeed) << 24;
    };
    artCalls.tilePixels = [](int tile) -> const uint8_t* {
        return validTile(tile) && tiles_loadTile(tile) ? tilePixels[tile] : nullptr;
    };
    mapFileCalls.mapinfoArt = mapinfo_artName;
    mapFileCalls.loadMapArt = tiles_loadMapArt;
    mapFileCalls.clearSpriteSideRecords = spriteext_clearSideRecords;
    // Unlike artCalls.tilePixels this does not call tiles_loadTile, so asking who owns a block
    // does not request a load.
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
    paletteCalls.blackIndex = [] { return int(blackColorIndex); };
    // drawGlFade is Prism's (prism_install): the fade over a GL frame is drawn through its program.
}
