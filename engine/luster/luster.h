#pragma once
// The lit renderer's life and its per-map records: start-up and shut-down on a GL context, one record
// per sector, wall and drawn sprite, the map-wide vertex and index buffers, the frame buffers of the
// screen copy and the shadow maps, the high palookup textures and the floor tessellator.
//
// Main thread only, with the GL context current; every GL call goes through `gl` (glapi.h).

#include "engine/luster/luster_state.h"

#include <cstdint>

// Copies the 1 MiB table into the slot of (base palette, palette), replacing a table stored before.
// Numbers outside 0..255 store nothing. No texture is made here: start-up makes them.
void luster_storeHighPalookup(int basePalette, int palette, const uint8_t* data);

// 1 when the renderer is ready; 0, with its messages, when the driver lacks a feature it needs
// (GLFEATURE mask 0x93f0) or the tessellator cannot be made (nothing is then left made).
int luster_startup();
// Releases everything start-up and map preparation made, the models' buffers of this renderer
// included; safe when nothing was made.
void luster_shutdown();
// Makes the records and buffers of the map loaded now, releasing those of the map before.
void luster_prepareMap();
// Editing adds, removes and renumbers sectors and walls while Luster runs, but its records and its map
// buffer are laid out for the map it prepared: when the map no longer fits them (another sector or wall
// count, a sector whose wall count changed), the map is prepared again. Nothing before a map was
// prepared. drawrooms runs it before every scene in render mode 4.
void luster_followMapLayout();
// Frees every sector, wall and sprite record with its GL buffers, and deletes the art-map, base-palette
// and shade-table textures.
void luster_releaseMap();
// Every record's materials marked stale: sprite hashes 0xdeadbeef, sectors and walls flag 0x4.
void luster_staleAllTextures();
// Copies every light's active bit into its invalidate bit, so that each active light is culled again.
void luster_recullActiveLights();

// Deletes every loaded model's buffers of this renderer (the context must be current) and forgets them.
void luster_deleteModelBuffers();
