/*
 * Keeps the loaded models in a growable list, with a table that maps each tile and palette to a
 * model frame. Loading appends a model and hands back its index; the define operations then check
 * that id and write either into the model record (parameters, animations, skins) or into the tile
 * table (frames, HUD placements). The table stores ids rather than pointers, so removing a model
 * means clearing the entries that name it before its record goes. Palette variants of a tile hang
 * off its own entry as a chain of 16-bit indices, which both defining and looking up walk through
 * findVariant.
 */
#include "engine/models/model.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/models/md3file.h"
#include "engine/models/modelbuffers.h"
#include "engine/models/modellight.h"
#include "engine/models/voxmodel.h"

#include <cmath>
#include <cstring>

TileModel tileModels[TILE_MODEL_ENTRIES];

namespace {

// The list grows by this many entries at a time.
constexpr int32_t LIST_STEP = 256;
// When the counter reaches the last extra entry, the extra entries are used up.
constexpr int32_t LAST_EXTRA = TILE_MODEL_ENTRIES - 1;

// The pointers are cleared after the release, so an entry can be passed here again, as
// model_remove followed by resetEntries does, without a second release.
void freeHuds(TileModel& entry) {
    memory_free(entry.hud);
    memory_free(entry.flippedHud);
    entry.hud = entry.flippedHud = nullptr;
}

void resetEntries() {
    for (TileModel& entry : tileModels) {
        freeHuds(entry);
        // Filling with 0xFF makes the signed fields read as -1: no model, end of chain. The
        // placements are released beforehand because the fill overwrites their pointers, and
        // nulled afterwards because 0xFF bytes are not a null pointer.
        memset(&entry, 0xFF, sizeof entry);
        entry.hud = entry.flippedHud = nullptr;
    }
}

void freeModel(Model* model) {
    if (!model) return;
    // Each free releases the record itself, so the kind is read once, before either.
    switch (model->kind) {
    case MODEL_KIND_MD3:
        model_freeMd3(reinterpret_cast<md3model*>(model));
        break;
    case MODEL_KIND_VOXEL:
        voxel_freeModel(reinterpret_cast<VoxelModel*>(model));
        break;
    default:
        break;
    }
}

// Runs during static initialisation, after tileModels because it is defined later in the same
// file. An entry of zeros would name model 0 and link to entry 0, so the table needs its -1 marks
// before the first lookup.
const bool entriesReady = (resetEntries(), true);

// model_freeAll leaves `initialised` and `drawingActive` as they are, so the whole state is put
// back to its defaults after it.
const TestResetHook resetHook([] {
    model_freeAll();
    modelStoreState = {};
});

bool badTile(int32_t tile) {
    return uint32_t(tile) >= uint32_t(MAXTILES);
}

// The entry with this palette in the tile's chain of extra entries, or -1.
int32_t findVariant(int32_t tile, uint8_t palette) {
    int32_t steps = 0;
    // The walk starts at the first link, so the tile's own entry is not tested. The step limit
    // ends the loop even if the links formed a circle.
    for (int32_t i = tileModels[tile].next; i != -1 && steps <= EXTRATILES; i = tileModels[i].next, steps++)
        if (tileModels[i].palette == palette) return i;
    return -1;
}

// The entry a definition for the tile and palette goes into, or -1 when it needs a new extra entry and
// none is left (after the warning).
int32_t chooseEntry(int32_t tile, uint8_t palette) {
    // An extra entry that already holds the palette comes first: the tile's own entry never answers a
    // palette that has a variant of its own, even when the variant's model was removed.
    const int32_t variant = findVariant(tile, palette);
    if (variant != -1) return variant;
    TileModel& own = tileModels[tile];
    // With an empty tile 10, palette 0 takes entry 10 itself; palette 5 then takes the extra entry
    // at nextExtraTileModel, MAXTILES after a reset, and links it behind 10. Defining palette 5
    // again finds that variant and uses no new entry.
    if (own.modelId == -1 || own.palette == palette) {
        own.palette = palette;
        return tile;
    }
    // Checked before any link is changed, so a refused definition leaves the chain as it was.
    if (nextExtraTileModel >= LAST_EXTRA) {
        LOG_F(LOG_WARNING, "max EXTRATILES reached");
        return -1;
    }
    int32_t last = tile;
    int32_t steps = 0;
    while (tileModels[last].next != -1 && steps++ <= EXTRATILES)
        last = tileModels[last].next;
    const int32_t entry = nextExtraTileModel++;
    tileModels[last].next = int16_t(entry);
    tileModels[entry].palette = palette;
    tileModels[entry].next = -1;
    return entry;
}

uint16_t smoothValue(float seconds) {
    // Written as a negated comparison so that NaN gives 0 along with zero and negative durations.
    if (!(seconds > 0.0f)) return 0;
    const double value = std::round(double(seconds) * 65535.0);
    // The limit is applied while the value is still a double, since converting one too large for
    // 16 bits is undefined. 0.5 seconds gives 32767.5, rounded to 32768; 1 second and longer give
    // 65535.
    return value >= 65535.0 ? 65535 : uint16_t(value);
}

} // namespace

void model_freeBuffers() {
    for (int32_t i = 0; i < modelCount; i++)
        if (modelList[i] && modelList[i]->kind == MODEL_KIND_MD3)
            model_freeMd3Buffers(reinterpret_cast<md3model*>(modelList[i]));
    // Deletes the streaming ring too but keeps the vertex scratch, which is ordinary memory and no
    // GL object.
    model_freeDrawBuffers(false);
}

void model_freeAll() {
    model_freeBuffers();
    // The ring is already gone and its count 0 after model_freeBuffers, so this call only has the
    // scratch left to release.
    model_freeDrawBuffers(true);
    for (int32_t i = 0; i < modelCount; i++)
        freeModel(modelList[i]);
    memory_free(modelList);
    modelList = nullptr;
    modelCount = 0;
    modelStoreState.capacity = 0;
    md3file_resetLimits();
    resetEntries();
    nextExtraTileModel = MAXTILES;
    modellight_freeScratch();
}

void model_init() {
    model_freeAll();
    modelStoreState.initialised = true;
}

void model_setupStore() {
    if (!modelStoreState.initialised) model_init();
}

bool model_isInitialised() {
    return modelStoreState.initialised;
}

Model* model_find(int32_t model) {
    if (uint32_t(model) >= uint32_t(modelCount)) return nullptr;
    return modelList[model];
}

md3model* model_findMd3(int32_t model) {
    Model* found = model_find(model);
    return found && found->kind == MODEL_KIND_MD3 ? reinterpret_cast<md3model*>(found) : nullptr;
}

int32_t model_load(const char* fileName) {
    model_setupStore();
    Model* model = model_readFile(fileName);
    if (!model) return -1;
    // Reached with the list full, at counts 0, 256, 512 and so on. Growing may move the list, so a
    // pointer into modelList must not be kept across a load; the Model records themselves stay in
    // place.
    if (modelCount >= modelStoreState.capacity) {
        modelStoreState.capacity += LIST_STEP;
        modelList = static_cast<Model**>(
            memory_realloc(modelList, size_t(modelStoreState.capacity) * sizeof(Model*)));
    }
    modelList[modelCount] = model;
    return modelCount++;
}

int32_t model_setParameters(int32_t model, int32_t shadeOffset, int32_t flags, float scale, float zadd,
                            float yoffset) {
    model_setupStore();
    Model* found = model_find(model);
    if (!found) return -1;
    found->shadeOffset = shadeOffset;
    found->flags = flags;
    found->scale = scale;
    found->zadd = zadd;
    found->yoffset = yoffset;
    return 0;
}

int32_t model_defineFrame(int32_t model, const char* frameName, int32_t tile, int32_t skin, int32_t palette,
                          float smoothDuration) {
    model_setupStore();
    Model* found = model_find(model);
    if (!found) return -1;
    if (badTile(tile)) return -2;
    if (!frameName) return -3;
    // The name is looked up before an entry is chosen, so a bad name takes no extra entry.
    int32_t frame = 0;
    // A voxel model has no frame names to search: the name must still be given, but any text is
    // accepted and the frame is 0.
    if (found->kind == MODEL_KIND_MD3) {
        frame = model_findFrame(reinterpret_cast<md3model*>(found), frameName);
        if (frame < 0) return -3;
    }
    const int32_t entry = chooseEntry(tile, uint8_t(palette));
    if (entry == -1) return frame;
    TileModel& target = tileModels[entry];
    target.modelId = int16_t(model);
    target.frame = int16_t(frame);
    if (found->kind == MODEL_KIND_MD3) {
        target.skin = uint8_t(skin);
        target.smoothDuration = smoothValue(smoothDuration);
    } else {
        target.skin = 0;
    }
    return frame;
}

int32_t model_defineAnimation(int32_t model, const char* startFrame, const char* endFrame, int32_t fps,
                              int32_t flags) {
    model_setupStore();
    Model* found = model_find(model);
    if (!found) return -1;
    if (found->kind != MODEL_KIND_MD3) return 0;
    md3model* md3 = reinterpret_cast<md3model*>(found);
    const int32_t start = model_findFrame(md3, startFrame);
    if (start < 0) return -2;
    const int32_t end = model_findFrame(md3, endFrame);
    // An end before the start would give the animation no length to play through.
    if (end < start) return -3;
    ModelAnimation* animation = static_cast<ModelAnimation*>(memory_calloc(1, sizeof(ModelAnimation)));
    animation->startFrame = start;
    animation->endFrame = end;
    animation->fps = fps;
    animation->flags = flags;
    // Since model_advanceAnimation takes the first animation whose start frame matches, the one
    // defined last wins when two share a start.
    animation->next = md3->animations;
    md3->animations = animation;
    return 0;
}

int32_t model_defineSkin(int32_t model, const char* fileName, int32_t palette, int32_t skin, int32_t surface,
                         int32_t flags, float parameter, float specularPower, float specularFactor) {
    model_setupStore();
    Model* found = model_find(model);
    if (!found) return -1;
    if (!fileName) return -2;
    // Tested before the value is cut to 8 bits, otherwise palette 256 would replace the skin of
    // palette 0.
    if (uint32_t(palette) > 255u) return -3;
    if (found->kind != MODEL_KIND_MD3) return 0;
    md3model* md3 = reinterpret_cast<md3model*>(found);
    SkinMap* map = nullptr;
    // Points at the link a new map would be stored in: the list head when empty, else the last
    // map's `next`. New maps therefore go to the end without a special case for the first.
    SkinMap** tail = &md3->skins;
    for (SkinMap* s = md3->skins; s; s = s->next) {
        if (s->palette == palette && s->skinNumber == skin && s->surface == surface) {
            map = s;
            break;
        }
        tail = &s->next;
    }
    if (map) {
        // The old name is released before the new one is copied, so `fileName` must not point at
        // the name this map holds.
        memory_free(map->file);
    } else {
        map = static_cast<SkinMap*>(memory_calloc(1, sizeof(SkinMap)));
        *tail = map;
    }
    map->palette = uint8_t(palette);
    map->flags = uint8_t(flags);
    map->skinNumber = skin;
    map->surface = surface;
    map->file = memory_strdup(fileName);
    map->parameter = parameter;
    map->specularPower = specularPower;
    map->specularFactor = specularFactor;
    return 0;
}

int32_t model_defineHud(int32_t model, int32_t tile, int16_t angleAdd, int16_t flags, int16_t fov, float xadd,
                        float yadd, float zadd) {
    model_setupStore();
    // The model id is only checked, not stored: the placement belongs to the tile, whichever model
    // its entry names.
    if (!model_find(model)) return -1;
    if (badTile(tile)) return -2;
    HudPlacement* placement = static_cast<HudPlacement*>(memory_calloc(1, sizeof(HudPlacement)));
    placement->xadd = xadd;
    placement->yadd = yadd;
    placement->zadd = zadd;
    // An angle of 0 is stored as 2048 and 512 as 2560; an angle that already has the bit is
    // unchanged.
    placement->angleAdd = int16_t(angleAdd | 0x800);
    placement->flags = flags;
    placement->fov = fov;
    HudPlacement*& slot = (flags & 4) ? tileModels[tile].flippedHud : tileModels[tile].hud;
    memory_free(slot);
    slot = placement;
    return 0;
}

int32_t model_remove(int32_t model) {
    if (!modelStoreState.initialised) return 0;
    Model* found = model_find(model);
    if (!found) return -1;
    for (int32_t i = TILE_MODEL_ENTRIES - 1; i >= 0; i--) {
        if (tileModels[i].modelId != model) continue;
        // Palette and `next` stay, so the variants further along the chain remain reachable and a
        // later definition for this palette uses the same entry again.
        tileModels[i].modelId = -1;
        freeHuds(tileModels[i]);
    }
    if (found->kind == MODEL_KIND_MD3) model_freeMd3Buffers(reinterpret_cast<md3model*>(found));
    freeModel(found);
    modelList[model] = nullptr;
    return 0;
}

void model_lowerCount() {
    // Nothing is freed here, so the last model must have been removed first. The next model_load
    // then hands out the same id again.
    if (modelCount > 0) modelCount--;
}

int32_t model_clearTileModel(int32_t tile) {
    if (!modelStoreState.initialised) return 0;
    if (badTile(tile)) return -1;
    tileModels[tile].modelId = -1;
    // Cuts off the whole chain, so the tile's own entry answers for every palette until new
    // variants are defined.
    tileModels[tile].next = -1;
    freeHuds(tileModels[tile]);
    return 0;
}

int32_t model_lookupForTile(int32_t tile, int32_t palette) {
    if (badTile(tile)) return -1;
    const int32_t variant = findVariant(tile, uint8_t(palette));
    // The full palette is compared again because the search used only its low 8 bits: palette 256
    // would find the variant of palette 0, and is given the tile's own entry instead.
    return variant >= 0 && tileModels[variant].palette == palette ? variant : tile;
}

int model_drawingActive() {
    return modelStoreState.drawingActive;
}

int model_lightingPending() {
    int pending = 0;
    for (int32_t i = 0; i < modelCount; i++) {
        const md3model* model = model_findMd3(i);
        // The first surface stands for the whole model, and a model without surfaces is not
        // counted.
        if (model && model->header.surfaceCount > 0 && !model->surfaces[0].lighting) pending++;
    }
    return pending;
}

void model_prepareAllLighting() {
    for (int32_t i = 0; i < modelCount; i++) {
        md3model* model = model_findMd3(i);
        if (!model || model->header.surfaceCount <= 0 || model->surfaces[0].lighting) continue;
        if (model_prepareLightingVertices(model) == 0)
            LOG_F(LOG_ERROR, "Failed processing md3model '%s'!", model->header.name);
        // Tested apart from the result above, so a single model can log both messages.
        if (!model->surfaces[0].lighting)
            LOG_F(LOG_ERROR, "Null geometry for md3model '%s'!", model->header.name);
    }
}

int model_prepareLightingFor(int32_t model) {
    md3model* found = model_findMd3(model);
    return found ? model_prepareLightingVertices(found) : 0;
}
