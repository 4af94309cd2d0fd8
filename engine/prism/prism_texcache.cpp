/*
 * Finds or makes the OpenGL texture for a tile, palette, shade and draw method, keeping its
 * records in lists chosen by tile number. texcache_getTexture tries a hightile replacement first
 * and then the ART tile; either path searches the list, uploads again into a matching record that
 * is marked invalid, and otherwise fills a new record. Invalidating only sets a flag, so the
 * upload waits for the next lookup, whereas prism_resetTextures deletes textures and records
 * alike. The sprite and wall queries use the same lookups to tell how something must be sorted.
 */
#include "engine/prism/prism_texcache.h"

#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/spriteext.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_upload.h"
#include "engine/prism/texcache.h"
#include "engine/video/videomode.h"

#include <GL/glext.h>

#include <algorithm>
#include <strings.h>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

CachedTexture* texBuckets[TEXCACHE_BUCKETS];
// A value above 0 is the skybox face being drawn; texcache_getTexture then looks for skybox
// replacements, and the face becomes part of the match.
int32_t drawingSkybox;

namespace {

struct TexcacheState {
    bool initialised = false; // prism_resetTextures has run once
};
TexcacheState state;

// Frees CPU memory only. The record holds the GL texture names, so they must be deleted before
// this call; a fullbright record belongs to the record that points at it.
void freeRecordMemory(CachedTexture* record) {
    if (!record) return;
    memory_free(record->fullbright);
    memory_free(record);
}

// Drops the records without a GL call, unlike prism_resetTextures, so it works with no context.
void texcache_testReset() {
    for (CachedTexture*& head : texBuckets) {
        for (CachedTexture* record = head; record;) {
            CachedTexture* next = record->next;
            freeRecordMemory(record);
            record = next;
        }
        head = nullptr;
    }
    drawingSkybox = 0;
    state = {};
    prismSortHooks = {};
}
const TestResetHook resetHook(texcache_testReset);

CachedTexture*& bucketOf(int32_t tile) {
    // The mask keeps the low bits of the tile number, which reaches every bucket only while
    // TEXCACHE_BUCKETS is a power of two.
    return texBuckets[tile & (TEXCACHE_BUCKETS - 1)];
}

CachedTexture* newRecord() {
    // Zeroed memory means no flags, a null fullbright and texture name 0, so a record whose upload
    // fails early can still go through the normal clean-up.
    return static_cast<CachedTexture*>(memory_calloc(1, sizeof(CachedTexture)));
}

void pushRecord(CachedTexture* record) {
    // The tile must already be set, since it picks the list. New records go to the front and are
    // found first.
    CachedTexture*& head = bucketOf(record->tile);
    record->next = head;
    head = record;
}

void markInvalid(CachedTexture* record) {
    record->flags |= TEXFLAG_INVALID;
    if (record->fullbright) record->fullbright->flags |= TEXFLAG_INVALID;
}

uint16_t clampFlag(uint32_t method) {
    return (method & DRAWMETHOD_CLAMP) ? TEXFLAG_CLAMPED : 0;
}
uint16_t opaqueFlag(uint32_t method) {
    return (method & DRAWMETHOD_BLEND_MASK) == 0 ? TEXFLAG_OPAQUE : 0;
}

bool indexedColorDrawing() {
    return currentRendmode == 3 && r_useindexedcolortextures == 1 && r_texfilter == 0;
}

bool isPowerOfTwo(int32_t value) {
    // Subtracting 1 flips the lowest set bit and those below it: 64 & 63 is 0, while 96 & 95
    // leaves 64. Zero is excluded first, as it would pass the bit test.
    return value > 0 && (value & (value - 1)) == 0;
}

// Records of ART textures made for a wall whose height is not a power of two grow to one.
bool npotWallWanted(int32_t tile, uint32_t method) {
    const int32_t height = tileSize[tile].y;
    // The lower limit on height shuts out empty tiles, because isPowerOfTwo is false for 0 as
    // well.
    return r_npotwallmode == 1 && r_hightile == 0 && (glInfo.features & GLFEATURE_NPOT) &&
           currentRendmode != 4 && (method & DRAWMETHOD_WALL) && height >= 2 && !isPowerOfTwo(height);
}

} // namespace

// Kind 0 takes every record, 1 those made from ART tiles, 2 those that are not indexed, and 3
// those that are both; another value selects nothing. A record without a replacement counts as
// ART.
void prism_invalidateTextureRecords(int kind) {
    for (CachedTexture* head : texBuckets)
        for (CachedTexture* record = head; record; record = record->next) {
            const bool art = !record->replacement;
            const bool notIndexed = !(record->flags & TEXFLAG_INDEXED);
            const bool selected = kind == 0 || (kind == 1 && art) || (kind == 2 && notIndexed) ||
                                  (kind == 3 && art && notIndexed);
            if (selected) markInvalid(record);
        }
}

PrismSortHooks prismSortHooks;

namespace {

// The model layer answers these (prismSortHooks) with the functions the sprite drawing asks, so a sprite
// sorts as what it is drawn as.
bool tileHasModel(int32_t tile, int32_t palette) {
    return prismSortHooks.tileHasModel && prismSortHooks.tileHasModel(tile, palette) != 0;
}
bool voxelSlotHasModel(int32_t slot) {
    float xSize = 0, zSize = 0, zOffset = 0, scale = 0;
    // The four measurements are asked for only because the hook takes them; the result alone
    // decides. An unset hook counts as no model.
    return prismSortHooks.voxelModel &&
           prismSortHooks.voxelModel(slot, &xSize, &zSize, &zOffset, &scale) != 0;
}

bool drawnAsVoxel(const sprite* tspr) {
    // With clipdist bit 0x10 the picnum is itself a voxel slot and r_voxels is not consulted.
    // Otherwise the picnum is a tile, and tileToVoxel gives the slot, negative when there is none.
    if ((tspr->clipdist & 0x10) && tspr->picnum >= 0 && tspr->picnum < MAXVOXELS)
        return voxelSlotHasModel(tspr->picnum);
    if (r_voxels == 1 && tspr->picnum >= 0 && tspr->picnum < MAXTILES) {
        const int32_t slot = tileToVoxel[tspr->picnum];
        return slot >= 0 && slot < MAXVOXELS && voxelSlotHasModel(slot);
    }
    return false;
}

const SpriteExtension* extensionOf(const sprite* tspr) {
    return tspr->owner >= 0 && tspr->owner < SPRITE_SIDE_RECORDS ? &spriteExtension[tspr->owner] : nullptr;
}

// Sets filters and anisotropy of the bound texture of a record.
void applyFilters(const CachedTexture* record, float anisotropy) {
    // A trilinear record uses mode 5 whatever the setting says. The setting is clamped because it
    // indexes glTexFilterModes.
    const int32_t mode = (record->flags & TEXFLAG_TRILINEAR) ? 5 : std::clamp(r_texfilter, 0, 5);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glTexFilterModes[mode].magFilter);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glTexFilterModes[mode].minFilter);
    if (glInfo.maxAnisotropy > 1.0f)
        gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
}

void deleteTexture(uint32_t name) {
    if (name) gl.deleteTextures(1, &name);
}

// The replacement step of texcache_getTexture. Sets *fallBack when the ART tile is to be used with
// *method.
CachedTexture* replacementTexture(int32_t tile, int32_t palette, HightileReplacement* r,
                                  bool indexedReplacement, uint32_t* method, bool* fallBack) {
    const uint16_t tint = hightileTints[palette].flags;
    const bool tinted = r->palette == 0 || (tint & 0x20);
    // Certain tint bits key the record by the requested palette; without them it is kept under the
    // replacement's own, so several palettes share one upload. If palette 7 finds the palette 0
    // picture, tint flags 0 give key 0 and tint flags 1 give key 7.
    const int32_t keyPalette = ((tint & 0xC7) || ((tint & 0x20) && r->palette != 0)) ? palette : r->palette;
    const uint16_t effect = tinted ? tint : 0;
    // A replacement that is not indexed loses the indexed bit, and the change is written back
    // through the pointer, so a fallback to the ART tile is made with the same method.
    const uint32_t methodUsed = indexedReplacement ? *method : (*method & ~DRAWMETHOD_INDEXED);
    *method = methodUsed;
    const int32_t face = drawingSkybox > 0 ? drawingSkybox : 0;
    const uint16_t wanted = (indexedReplacement ? TEXFLAG_INDEXED : 0) | clampFlag(methodUsed) |
                            opaqueFlag(methodUsed) | TEXFLAG_HIGHTILE | (face ? TEXFLAG_SKYBOX : 0);
    // Only these bits tell records apart. TEXFLAG_INVALID and TEXFLAG_HASALPHA describe the state
    // or content of a record, and comparing them would make a usable record miss.
    const uint16_t keyMask =
        TEXFLAG_INDEXED | TEXFLAG_OPAQUE | TEXFLAG_SKYBOX | TEXFLAG_HIGHTILE | TEXFLAG_CLAMPED;

    for (CachedTexture* record = bucketOf(tile); record; record = record->next) {
        if (record->tile != tile || record->palette != keyPalette || (record->flags & keyMask) != wanted)
            continue;
        if (tinted && record->effect != effect) continue;
        if (face && record->skyboxFace != face) continue;
        if (!(record->flags & TEXFLAG_INVALID)) return record;
        record->flags &= ~TEXFLAG_INVALID;
        const int result = prism_uploadHightile(tile, palette, face, r, methodUsed, record, {false, effect});
        if (result == 0) return record;
        // The replacement is cleared under its own palette, not the requested one, since it may
        // have been found through the palette 0 lookup.
        if (result == -2) hightile_clearReplacement(tile, r->palette);
        // A failed skybox face gives null without setting fallBack, so the caller does not get the
        // plain ART tile in its place.
        if (face) return nullptr;
        *fallBack = true;
        return nullptr;
    }

    // Detail maps (palette 255) of many tiles often name one file: such a copy shares the texture of the
    // first record made from it, and is kept under palette 255 so that the next lookup finds it.
    if (palette == 255 && r->fileName) {
        // The source may belong to another tile, so every bucket is walked. Copies are passed over
        // as sources, which keeps each copy one step from the record that owns the texture.
        for (CachedTexture* head : texBuckets)
            for (CachedTexture* source = head; source; source = source->next) {
                if (!source->replacement || !source->replacement->fileName ||
                    (source->flags & (TEXFLAG_SHAREDCOPY | TEXFLAG_INVALID)) ||
                    strcasecmp(source->replacement->fileName, r->fileName) != 0)
                    continue;
                CachedTexture* copy = newRecord();
                *copy = *source;
                copy->next = nullptr;
                // The fullbright record stays with the source; a second pointer to it would have
                // it freed twice at the next reset.
                copy->fullbright = nullptr;
                copy->tile = int16_t(tile);
                // The alpha bit comes from the source because the picture is the same.
                // TEXFLAG_SHAREDCOPY tells prism_resetTextures not to delete the texture through
                // this record.
                copy->flags = wanted | (source->flags & TEXFLAG_HASALPHA) | TEXFLAG_SHAREDCOPY;
                copy->replacement = r;
                copy->palette = uint8_t(keyPalette);
                copy->effect = effect;
                copy->skyboxFace = uint8_t(face);
                pushRecord(copy);
                return copy;
            }
    }

    // The record joins its bucket only after a successful upload, so no lookup can find a
    // half-made one.
    CachedTexture* record = newRecord();
    const int result = prism_uploadHightile(tile, palette, face, r, methodUsed, record, {true, effect});
    if (result == 0) {
        record->palette = uint8_t(keyPalette);
        record->tile = int16_t(tile);
        pushRecord(record);
        return record;
    }
    if (result == -2) hightile_clearReplacement(tile, r->palette);
    // The upload may have made a texture name before it failed, so the name is deleted while the
    // record still holds it.
    deleteTexture(record->texture);
    freeRecordMemory(record);
    if (face) return nullptr;
    *fallBack = true;
    return nullptr;
}

} // namespace

// Returns null for a tile or palette out of range, for a skybox face whose replacement is missing
// or fails to load, and for palettes 252 to 255 when no replacement serves them, so callers must
// test the result.
CachedTexture* texcache_getTexture(int32_t tile, int32_t palette, int32_t shade, uint32_t method) {
    if (tile < 0 || tile >= MAXTILES || palette < 0 || palette >= 256) return nullptr;
    HightileReplacement* r = nullptr;
    bool indexedReplacement = false;
    if (r_hightile == 1 && hightileReplacements[tile] && hightileInitCount > 0) {
        const uint16_t tint = hightileTints[palette].flags;
        if (drawingSkybox > 0) {
            r = hightile_findSkybox(tile, palette, 1);
            if (!r) r = hightile_findSkybox(tile, 0, 1);
            if (!r) return nullptr;
        } else {
            r = hightile_findReplacement(tile, palette, 1);
            // A palette without its own picture borrows the one of palette 0, unless tint bit
            // 0x100 forbids it.
            if (!r && palette != 0 && !(tint & 0x100)) r = hightile_findReplacement(tile, 0, 1);
            if ((method & DRAWMETHOD_INDEXED) && !(tint & 0x100)) {
                // An indexed draw takes an indexable palette 0 picture even when the requested
                // palette has a picture of its own.
                HightileReplacement* base = hightile_findReplacement(tile, 0, 1);
                if (base && (base->flags & HICR_INDEXABLE)) {
                    r = base;
                    indexedReplacement = true;
                }
            }
        }
    }
    const bool shadeKeyed =
        currentRendmode == 3 && !indexedColorDrawing() && r_usetileshades == 1 && !(globalflags & 1);
    // When shades are not uploaded as separate textures, shade 0 stands for all of them: requests
    // for shades 3 and 12 then find the same record instead of uploading twice.
    if (!shadeKeyed) shade = 0;

    if (r) {
        bool fallBack = false;
        CachedTexture* record = replacementTexture(tile, palette, r, indexedReplacement, &method, &fallBack);
        if (!fallBack) return record;
    }
    if (palette > 251) return nullptr;
    return texcache_getArtTexture(tile, palette, shade, method);
}

CachedTexture* texcache_getArtTexture(int32_t tile, int32_t palette, int32_t shade, uint32_t method) {
    const uint16_t tint = hightileTints[palette & 255].flags;
    int32_t uploadPalette = palette, tintPalette = -1;
    // Either bit of 0x108 turns indexed drawing off and passes the requested palette as a tint.
    // For palette 7, flags 0x100 upload with palette 0 and tint 7, while flags 0x110 use 7 for
    // both.
    if (tint & 0x108) {
        method &= ~DRAWMETHOD_INDEXED;
        uploadPalette = (tint & 0x10) ? palette : 0;
        tintPalette = palette;
    }
    const bool indexed = method & DRAWMETHOD_INDEXED;
    const uint16_t wanted = opaqueFlag(method) | clampFlag(method);
    // The enlarged wall form of a tile is a record of its own, so a wall and a sprite showing the
    // same tile do not take each other's texture. Indexed textures have no such form.
    const bool npotWall = !indexed && npotWallWanted(tile, method);
    for (CachedTexture* record = bucketOf(tile); record; record = record->next) {
        if (record->tile != tile || (record->flags & TEXFLAG_HIGHTILE)) continue;
        bool match;
        // An indexed record matches whatever palette and shade are asked for, so one upload serves
        // them all; only the clamping must agree.
        if (indexed)
            match =
                (record->flags & TEXFLAG_INDEXED) && (record->flags & TEXFLAG_CLAMPED) == clampFlag(method);
        else
            match = record->palette == palette && record->shade == shade &&
                    !(record->flags & TEXFLAG_INDEXED) &&
                    (record->flags & (TEXFLAG_OPAQUE | TEXFLAG_CLAMPED)) == wanted &&
                    bool(record->flags & TEXFLAG_NPOTWALL) == npotWall;
        if (!match) continue;
        if (record->flags & TEXFLAG_INVALID) {
            record->flags &= ~TEXFLAG_INVALID;
            prism_uploadArtTile(tile, uploadPalette, tintPalette, shade, method, record,
                                tileArtFile[tile] >= ART_MAP_FIRST);
            record->palette = uint8_t(palette);
        }
        return record;
    }
    CachedTexture* record = newRecord();
    prism_uploadArtTile(tile, uploadPalette, tintPalette, shade, method, record, 1);
    // Stored under the requested palette, not uploadPalette, because the search above compares
    // with the requested one; otherwise a tinted tile would be uploaded again at each lookup.
    record->palette = uint8_t(palette);
    record->tile = int16_t(tile);
    pushRecord(record);
    return record;
}

// Of the method only the clamp bit is looked at, so opaque and blended records of the palette are
// marked together, while those with the other clamping are left alone.
void prism_invalidateTexture(int32_t tile, int32_t palette, uint32_t method) {
    if (tile < 0 || tile >= MAXTILES) return;
    for (CachedTexture* record = bucketOf(tile); record; record = record->next)
        if (record->tile == tile && record->palette == palette &&
            (record->flags & TEXFLAG_CLAMPED) == clampFlag(method))
            markInvalid(record);
}

void prism_invalidateTexturesByKind(int kind) {
    prism_invalidateTextureRecords(kind);
    // Skins follow: all of them for kind 0; for the others only the voxels' (made from ART palettes).
    if (modelCalls.deleteSkinTextures) modelCalls.deleteSkinTextures(kind == 0 ? 0 : 1);
}

// Marks the unclamped palette 0 records and looks the indexed texture up at once, so an upload it
// needs happens here; the clamped records are only marked and wait for their next use.
void prism_refreshTileTextures(int32_t tile) {
    prism_invalidateTexture(tile, 0, 0);
    texcache_getTexture(tile, 0, 0, DRAWMETHOD_INDEXED | 1);
    prism_invalidateTexture(tile, 0, DRAWMETHOD_CLAMP);
}

void prism_refreshTextureFilters() {
    if (currentRendmode == 0) return;
    glstate_setupSamplers();
    const float anisotropy =
        indexedColorDrawing() ? 1.0f
                              : std::clamp(float(r_anisotropy), 1.0f, std::max(1.0f, glInfo.maxAnisotropy));
    for (CachedTexture* head : texBuckets)
        for (CachedTexture* record = head; record; record = record->next) {
            // The texels of an indexed record are palette indices. A filter that mixed 10 and 20
            // into 15 would name an unrelated colour, so these records are left alone.
            if (record->flags & TEXFLAG_INDEXED) continue;
            glstate_bindTexture(GL_TEXTURE_2D, record->texture);
            applyFilters(record, anisotropy);
            if (record->fullbright) {
                glstate_bindTexture(GL_TEXTURE_2D, record->fullbright->texture);
                applyFilters(record->fullbright, anisotropy);
            }
        }
    // The model skins and the 2D font are refreshed by their own modules.
}

void prism_resetTextures() {
    glstate_resetCache();
    if (glInfo.filled) glstate_setActiveTexture(GL_TEXTURE0);
    prism_fillFogColorTable();
    // The cache file's map is synced at every reset, so what was stored reaches the disk.
    texcache_flushMapping();
    // The first call returns before any deletion and only makes the stream buffer, if GL
    // information has been filled in.
    if (!state.initialised) {
        state.initialised = true;
        if (glInfo.filled) prism_initStreamBuffer();
        return;
    }
    for (CachedTexture*& head : texBuckets) {
        for (CachedTexture* record = head; record;) {
            // Read before the record is freed, as the link lives inside it.
            CachedTexture* next = record->next;
            if (record->fullbright) deleteTexture(record->fullbright->texture);
            // A palette-255 copy shares its source's texture, which the source deletes.
            if (!(record->flags & TEXFLAG_SHAREDCOPY)) deleteTexture(record->texture);
            freeRecordMemory(record);
            record = next;
        }
        head = nullptr;
    }
    if (modelCalls.deleteSkinTextures) modelCalls.deleteSkinTextures(0);
    if (modelCalls.freeBuffers) modelCalls.freeBuffers();
    // Making the stream buffer again at each later reset lets it take up a changed length or mode,
    // and a persistent mode given up after a failed wait.
    if (glInfo.filled) prism_initStreamBuffer();
}

int prism_spriteIsTranslucent(const sprite* tspr) {
    if (drawnAsVoxel(tspr)) {
        const int32_t slot = (tspr->clipdist & 0x10) ? tspr->picnum : tileToVoxel[tspr->picnum];
        // A voxel with this flag bit counts as opaque before the sprite's own translucency bits
        // are looked at.
        if (slot >= 0 && slot < MAXVOXELS && (voxelFlags[slot] & 1)) return 0;
    }
    const SpriteExtension* extension = extensionOf(tspr);
    if ((tspr->clipdist & 0x2) || (tspr->cstat & 0x2) || (extension && extension->alpha != 0.0f)) return 1;
    if (r_hightile == 0) return 0;
    const int32_t palette = palookup[tspr->pal] ? tspr->pal : 0;
    // This is a full lookup and may upload the texture, so asking about a sprite can make GL
    // calls.
    const CachedTexture* record = texcache_getTexture(tspr->picnum, palette, 0, 5);
    // Alpha marked as cut out does not count as translucent, and neither does a missing texture.
    return record && (record->flags & TEXFLAG_HASALPHA) && !(record->flags & TEXFLAG_CUTOUTALPHA);
}

int prism_spriteDrawnAsModel(const sprite* tspr) {
    const SpriteExtension* extension = extensionOf(tspr);
    // Tested first, so the flag rules out both the model and the voxel form.
    if (extension && (extension->flags & SPREXT_NOMODEL)) return 0;
    if (r_models == 1 && tileHasModel(tspr->picnum, tspr->pal)) return 1;
    return drawnAsVoxel(tspr) ? 1 : 0;
}

int prism_maskedWallKeptForLater(int tile, int palette) {
    const CachedTexture* record = texcache_getTexture(tile, palette, 0, DRAWMETHOD_WALL | 1);
    // Comparing both bits at once is true only for alpha without the cut-out mark; a wall with no
    // alpha, with cut-out alpha or with no texture gives 0.
    return record && (record->flags & (TEXFLAG_HASALPHA | TEXFLAG_CUTOUTALPHA)) == TEXFLAG_HASALPHA;
}
