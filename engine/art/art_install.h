#pragma once
// The art layer's hook into the layers below it.

// Fills artCalls (tile heights and y offsets for the map's sprite queries), mapFileCalls.mapinfoArt and
// mapFileCalls.loadMapArt (the map loader's map-info look-up and per-map ART) and the tile store's
// entry of cacheOwnerCalls (the block listing's owner of tile pixels).
void art_install();
