/*
 * Connects the model layer to code below it by storing function pointers in shared call and hook
 * tables, so the lower layers can reach models without including these headers. Most entries point
 * straight at the store, skin, voxel and drawing functions; three go through small adapters
 * defined here. It does nothing but assign, so running it again leaves the same tables.
 */
#include "engine/models/models_install.h"

#include "engine/core/upcalls.h"
#include "engine/models/model.h"
#include "engine/models/modeldraw.h"
#include "engine/models/modelhud.h"
#include "engine/models/modelskin.h"
#include "engine/models/voxdraw.h"
#include "engine/models/voxmodel.h"
#include "engine/prism/prism_rotatesprite.h"
#include "engine/prism/prism_sprite.h"
#include "engine/prism/prism_texcache.h"

namespace {

// The definitions' calls take their arguments in the DEF block's order.
void setModelFields(int model, float scale, int32_t shade, float zadd, float yoffset, int32_t flags) {
    // Shade and flags move ahead of the three floats. Integers and floats convert into each other
    // silently, so a swapped pair here would still compile.
    model_setParameters(model, shade, flags, scale, zadd, yoffset);
}

int defineHud(int model, int tile, float xadd, float yadd, float zadd, int16_t angleAdd, int16_t flags,
              int16_t fov) {
    // The angle, flags and field of view go before the three offsets, the reverse of the order in
    // which they arrive.
    return model_defineHud(model, tile, angleAdd, flags, fov, xadd, yadd, zadd);
}

void clearTileModel(int tile) {
    model_clearTileModel(tile);
}

} // namespace

void models_install() {
    modelCalls.setupStore = model_setupStore;
    modelCalls.freeAll = model_freeAll;
    modelCalls.clearTileModel = clearTileModel;
    modelCalls.loadModel = model_load;
    modelCalls.setModelFields = setModelFields;
    modelCalls.defineFrame = model_defineFrame;
    modelCalls.defineAnimation = model_defineAnimation;
    modelCalls.defineSkin = model_defineSkin;
    modelCalls.defineHud = defineHud;
    modelCalls.removeModel = model_remove;
    modelCalls.lowerCount = model_lowerCount;
    modelCalls.lightingPending = model_lightingPending;
    modelCalls.prepareLighting = model_prepareAllLighting;
    modelCalls.prepareModelLighting = model_prepareLightingFor;
    modelCalls.drawingActive = model_drawingActive;
    modelCalls.freeVoxelModel = voxel_freeSlotModel;
    modelCalls.deleteVoxelBuffers = voxel_deleteAllBuffers;
    modelCalls.uploadVoxelBuffers = voxel_uploadAllBuffers;
    modelCalls.meshVoxelSlot = voxel_meshSlot;
    modelCalls.setVoxelModelScale = voxel_setSlotScale;
    // The model and sort hooks are separate tables, so both get this function; setting one alone
    // would leave the other without it. The same holds for the tileHasModel pair below.
    prismModelHooks.voxelModel = voxel_slotExtent;
    prismSortHooks.voxelModel = voxel_slotExtent;
    prismModelHooks.voxdraw = voxel_drawSlot;
    modelVoxelDrawHook.draw = voxel_drawListModel;
    modelCalls.deleteSkinTextures = model_deleteSkinTextures;
    modelCalls.freeBuffers = model_freeBuffers;
    prismModelHooks.tileHasModel = model_tileHasModel;
    prismSortHooks.tileHasModel = model_tileHasModel;
    prismModelHooks.md3draw = prism_md3draw;
    prismHudModelHook.draw = model_drawHudModel;
}
