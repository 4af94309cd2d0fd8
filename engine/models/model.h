#pragma once
// The model store: the list of loaded models, the tile-to-model table and the operations through which
// the DEF parser defines frames, animations, skins, HUD placements and model parameters. One store per
// process; main thread only.
//
// Model ids are indices into modelList, handed out in load order; a removed model leaves a null entry,
// so ids stay stable. A tile's palette variants form a chain from the tile's own entry through `next`
// into the extra entries (MAXTILES .. TILE_MODEL_ENTRIES - 1); the tile's own entry answers every
// palette that has no entry of its own. Every definition the store keeps is reachable through
// model_lookupForTile: when the extra entries run out, a definition that needs a new one is refused
// with the warning "max EXTRATILES reached" and nothing is stored.
//
// Operations that take a model id or tile compare them unsigned, so negative numbers are refused with
// the large ones. Every define operation, model_load and model_setParameters set the store up first
// (model_init) when it is not set up yet.

#include "engine/models/modelstore.h"
#include "engine/models/modeltypes.h"

#include <cstdint>

// The tile-to-model table. Reset: model id, frame and next -1, all other bytes 0xFF, no HUD placements.
extern TileModel tileModels[TILE_MODEL_ENTRIES];

// model_freeAll, then the store counts as set up.
void model_init();
// model_init unless the store is set up already.
void model_setupStore();
bool model_isInitialised();

// Reads a model file (model_readFile) and appends it: its id, or -1 when the file could not be read.
int32_t model_load(const char* fileName);
// The model of the id, or null for an id outside the list or a removed model.
Model* model_find(int32_t model);
// The MD3 model of the id, or null (also for a voxel model).
md3model* model_findMd3(int32_t model);

// Stores the DEF block's values in the model's head: 0, or -1 for a bad model id.
int32_t model_setParameters(int32_t model, int32_t shadeOffset, int32_t flags, float scale, float zadd,
                            float yoffset);

// Maps a tile (and palette) to a frame of the model. The frame index (0 for a voxel model), or -1 for
// a bad model id, -2 for a tile above 30719, -3 for no name or no frame of exactly that name (the
// entry then keeps what it held). The entry used: an existing entry of the tile's chain with this
// palette, else the tile's own entry when it has no model, else a new extra entry linked to the end of
// the chain; when none is left the warning is logged, nothing is stored and the frame index is still
// returned, so that the rest of the DEF block stands. The smooth duration (seconds) is stored as
// round(duration x 65535), held to 0..65535.
int32_t model_defineFrame(int32_t model, const char* frameName, int32_t tile, int32_t skin, int32_t palette,
                          float smoothDuration);
// Puts an animation at the head of the model's list: 0, or -1 bad model id, -2 start frame not found,
// -3 end frame not found or before the start frame. A voxel model accepts and ignores it (0).
int32_t model_defineAnimation(int32_t model, const char* startFrame, const char* endFrame, int32_t fps,
                              int32_t flags);
// Adds a skin map, or refreshes the one with the same palette, skin number and surface (its old file
// name released): 0, or -1 bad model id, -2 no file name, -3 palette above 255. A voxel model accepts
// and ignores it.
int32_t model_defineSkin(int32_t model, const char* fileName, int32_t palette, int32_t skin, int32_t surface,
                         int32_t flags, float parameter, float specularPower, float specularFactor);
// Stores a HUD placement in the tile's own entry: in the flipped slot when flags has 4, else in the
// normal slot, replacing what was there. The angle is stored with bit 11 set. 0, or -1 bad model id,
// -2 tile above 30719.
int32_t model_defineHud(int32_t model, int32_t tile, int16_t angleAdd, int16_t flags, int16_t fov, float xadd,
                        float yadd, float zadd);

// Frees the model: every entry naming it gets model id -1 and loses its HUD placements, its list
// entry becomes null; modelCount is left alone. 0 (also before the store was set up), or -1 for an id
// not below modelCount or already removed.
int32_t model_remove(int32_t model);
// Lowers modelCount by one (the DEF parser, after removing the last model loaded).
void model_lowerCount();
// The tile's own entry gets model id -1 and next -1 and loses its HUD placements. 0 (also before the
// store was set up), or -1 for a tile above 30719.
int32_t model_clearTileModel(int32_t tile);
// The entry for the tile and palette: the first extra entry of the tile's chain with that palette,
// else the tile's own entry (whatever its palette); -1 for a tile above 30719.
int32_t model_lookupForTile(int32_t tile, int32_t palette);

// Every model freed, the list released, the counts and limits 0, every entry reset, the extra entries
// handed out afresh, the scratch buffers released.
void model_freeAll();
// Deletes the GL buffers the models hold (each MD3 model's texture-coordinate buffers).
void model_freeBuffers();

// modelDrawingActive: non-zero while a model is drawn without its palette's tint.
int model_drawingActive();

// The MD3 models whose first surface has no lit-renderer records yet.
int model_lightingPending();
// model_prepareLightingVertices for each of them, logging "Failed processing md3model '%s'!" for a
// failure and "Null geometry for md3model '%s'!" for a model still without records.
void model_prepareAllLighting();
// model_prepareLightingVertices for one model id: its result, 0 for a bad id or a voxel model.
int model_prepareLightingFor(int32_t model);
