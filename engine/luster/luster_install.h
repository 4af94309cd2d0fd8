#pragma once
// The lit renderer's layer's hook into the layers below it.

// Fills lusterCalls: the map-hack light removal, start-up, shut-down, map preparation, the stale
// textures, the light re-culling, the frame set-up, the high palookup store, the HUD tile material, the
// scene, the masked pass and the 2D drawing. The sprite entry stays empty until sprites are built.
void luster_install();
