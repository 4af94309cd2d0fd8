#pragma once
// The art layer's hook into the layers below it.

// Fills paletteCalls (the current palette, its shade entries and its fade, which the console and the
// window reach), artCalls (tile heights and y offsets for the map's sprite queries),
// mapFileCalls.mapinfoArt and mapFileCalls.loadMapArt (the map loader's map-info look-up and per-map
// ART), cacheOwnerCalls (the block listing's owners of tile pixels and voxel levels) and tileRecordCalls
// (the voxel slot and replacement textures an undefined tile loses).
void art_install();
