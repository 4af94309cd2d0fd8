#pragma once
// The DEF statements that load MD2 and MD3 models and attach them to tiles (frames, animations, skins
// and their maps, HUD placement, scale, shade, offsets and flags), and that load KVX voxels into the
// voxel slots and map tiles to them.
//
// The models live in the model store, reached through modelCalls (engine/core/upcalls.h); while its
// entries are empty no model loads ("Failed loading MD2/MD3 model %s") and the statements that need a
// current model report an invalid model id. Main thread only.
#include "engine/console/scriptfile.h"

#include <cstdint>

// Parse state kept across statements, files, includes and loads.
struct DefModelState {
    int32_t currentModel = -1; // the model frames, animations, skins and HUD placements apply to
    int32_t lastSkin = 0;      // the highest skin number given out for the current model
    int32_t currentSkin = 0;   // the skin number new frames and skins use (selectmodelskin)
    bool frameSeen = false;    // frames were defined since the last skin
    int32_t lastVoxel = -1;    // the slot of the last `definevoxel` or `voxel`
};
extern DefModelState defModelState;

// Runs one of these statements (DEF_MODEL and the ids after it in defs_local.h); `keyword` is its
// keyword token, whose line the messages name.
void defs_modelStatement(int32_t statement, ScriptFile* script, const char* keyword);
