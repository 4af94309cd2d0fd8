// Model skins: choosing the skin map, making its texture (from the cache file or the image), the
// texture-coordinate fix and the deletion of every skin texture.
#include "engine/models/modelskin.h"

#include "engine/art/hightile.h"
#include "engine/console/osd.h"
#include "engine/core/memory.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/models/model.h"
#include "engine/models/voxmodel.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/timer.h"
#include "engine/prism/prism_upload.h"
#include "engine/prism/texcache.h"
#include "engine/video/videomode.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Longest skin file name used, without its terminator; a longer one is cut here.
constexpr size_t SKIN_FILE_CHARS = 255;

// Skin-map flags.
enum : uint8_t {
    // Uploads without compression and also keeps the skin out of the texture cache.
    SKIN_NOCOMPRESS = 0x1,
    // Takes filter mode 5 whatever r_texfilter says.
    SKIN_FORCEFILTER = 0x2,
    // Exempts the skin from r_downsize, so its cache header has quality 0.
    SKIN_NODOWNSIZE = 0x10,
    // Marks the upload as art-sourced, gives the cache header quality 0, and lets the skin be
    // cached only when r_texcompr is 2.
    SKIN_ARTQUALITY = 0x20,
};

bool isSpecialPalette(int32_t palette) {
    return palette >= SKIN_PAL_NORMAL && palette <= SKIN_PAL_DETAIL;
}

// A power of two has a single bit set: 64 & 63 is 0, while 96 & 95 is 64.
bool isPowerOfTwo(int32_t value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// The fallback rank of a map for a request, or -1 when it is no candidate.
int fallbackRank(const SkinMap& map, int32_t skinNumber, int32_t palette, int32_t surface) {
    // Only palette 0 or the requested palette can stand in. The tests below run from the highest
    // rank down, so the first that fits is the map's best. For skin 2, palette 5, surface 1, a map
    // of palette 0, skin 2 and another surface ranks 2, ahead of palette 5 with skin 0 there,
    // which ranks 1.
    if (map.palette != 0 && map.palette != palette) return -1;
    const bool sameSurface = map.surface == surface;
    if (map.palette == 0 && map.skinNumber == skinNumber && sameSurface) return 5;
    if (map.palette == palette && map.skinNumber == 0 && sameSurface) return 4;
    if (map.palette == 0 && map.skinNumber == 0 && sameSurface) return 3;
    if (map.palette == 0 && map.skinNumber == skinNumber) return 2;
    if (map.palette == palette && map.skinNumber == 0) return 1;
    if (map.palette == 0 && map.skinNumber == 0) return 0;
    return -1;
}

// The list also holds voxel models and null entries of removed ones, so the kind is checked before
// the cast; callers skip a null.
md3model* md3At(int32_t index) {
    Model* model = modelList[index];
    return model && model->kind == MODEL_KIND_MD3 ? reinterpret_cast<md3model*>(model) : nullptr;
}

// A texture another skin map naming the same file (ignoring case) holds in the slot, or 0.
uint32_t sharedSpecialTexture(const char* fileName, int slot) {
    // The asking map is scanned too, but its own slot is still 0 at this point, so it cannot match
    // itself.
    for (int32_t i = 0; i < modelCount; i++) {
        md3model* other = md3At(i);
        if (!other) continue;
        for (SkinMap* map = other->skins; map; map = map->next)
            if (map->file && map->textures[slot] && strcasecmp(map->file, fileName) == 0)
                return map->textures[slot];
    }
    return 0;
}

// The cache entry id of a skin: file length, palette << 8, effect byte, then the file name and the hash
// of its bytes (an image edited to the same length is a new entry).
void skinCacheId(char id[TEXCACHE_ID_CHARS], int32_t fileLength, int32_t palette, uint8_t effect,
                 const char* fileName, uint64_t contentsHash) {
    texcache_makeEntryId(id, uint32_t(fileLength), uint32_t(palette) << 8, effect,
                         texcache_fileIdText(fileName, contentsHash).c_str());
}

// The size of level 0 of the bound texture as the driver keeps it; the fallback where it says nothing.
void boundTextureSize(int32_t* width, int32_t* height) {
    GLint w = 0, h = 0;
    gl.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    gl.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // Both sizes are taken or neither, so the caller never mixes a driver value with its fallback.
    if (w > 0 && h > 0) {
        *width = w;
        *height = h;
    }
}

// Scales every texture coordinate of the model once, by the part of the texture the image fills.
void applyTexCoordFix(md3model* model, int32_t skinNumber, int32_t w, int32_t h, int32_t texW, int32_t texH) {
    // The scaling multiplies in place, so a second pass would shrink the coordinates again.
    if (model->texCoordFix != 0) return;
    if ((w != texW || h != texH) && texW > 0 && texH > 0) {
        // An image 100 wide in a texture 128 wide gives su = 0.78125, so u = 1 lands on the
        // image's edge instead of the padding's.
        const float su = float(w) / float(texW), sv = float(h) / float(texH);
        for (int32_t s = 0; s < model->header.surfaceCount; s++) {
            Md3Surface& surface = model->surfaces[s];
            for (int32_t v = 0; v < surface.header.vertexCount; v++) {
                surface.texCoords[v].u *= su;
                surface.texCoords[v].v *= sv;
            }
        }
        // Buffers made by an earlier draw hold the old coordinates.
        if (model->texCoordBuffers) model_fillTexCoordBuffers(model);
    }
    // One is added so that skin 0 also leaves a non-zero mark. It is set even when the sizes
    // agree, which rules out scaling by any later skin.
    model->texCoordFix = skinNumber + 1;
}

void applySkinSampler(const SkinMap& map) {
    // The clamped value is written back to the setting itself, which keeps the table index below
    // in range.
    r_texfilter = std::clamp(r_texfilter, 0, GL_TEXFILTER_MODE_COUNT - 1);
    const int32_t mode = (map.flags & SKIN_FORCEFILTER) ? 5 : r_texfilter;
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glTexFilterModes[mode].magFilter);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glTexFilterModes[mode].minFilter);
    if (glInfo.maxAnisotropy >= 1.0f) {
        // Unfiltered drawing with indexed colour textures gets anisotropy 1, which turns
        // anisotropic filtering off; other cases use r_anisotropy up to the driver's limit.
        const bool indexedDrawing = mode == 0 && currentRendmode == 3 && r_useindexedcolortextures != 0;
        const float anisotropy =
            indexedDrawing ? 1.0f
                           : std::clamp(float(r_anisotropy), 1.0f, std::max(1.0f, glInfo.maxAnisotropy));
        gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
    // Repeating lets coordinates outside 0..1 tile.
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// Decodes the image and uploads it into a new texture in the slot: false (logged) when undecodable.
bool decodeAndUpload(md3model* model, SkinMap* map, int slot, int32_t palette, uint8_t effect,
                     const char* fileName, int32_t* w, int32_t* h, int32_t* texW, int32_t* texH,
                     bool* hasAlpha) {
    int32_t length = 0;
    bool cutout = false, allOpaque = false;
    // The pixel buffer belongs to this function from here and is freed after the upload.
    uint8_t* pixels =
        prism_loadImageRGBA(fileName, &length, w, h, texW, texH, &cutout, effect, palette, &allOpaque);
    if (!pixels) {
        osd_printf("Failed loading skin file \"%s\".\n", fileName);
        map->file[0] = 0;
        return false;
    }
    *hasAlpha = !allOpaque;
    uint32_t format = GL_BGRA;
    // Without BGRA support, bytes 0 and 2 of each pixel change places, over the whole padded
    // texture and not just the image.
    if (!(glInfo.features & GLFEATURE_BGRA)) {
        for (int64_t i = 0; i < int64_t(*texW) * *texH; i++)
            std::swap(pixels[i * 4], pixels[i * 4 + 2]);
        format = GL_RGBA;
    }
    // The special maps leave usesAlpha alone, so a glow or normal map cannot change what the skin
    // itself has set.
    if (palette < SKIN_PAL_NORMAL) model->usesAlpha = *hasAlpha;
    // The caller holds a reference to this same slot, and so sees the new name without being
    // handed it.
    gl.genTextures(1, &map->textures[slot]);
    glstate_bindTexture(GL_TEXTURE_2D, map->textures[slot]);
    uint32_t flags = UPLOAD_DOWNSIZABLE | 1;
    if (*hasAlpha) flags |= UPLOAD_HASALPHA;
    if (cutout) flags |= UPLOAD_CUTOUTALPHA;
    if (map->flags & SKIN_NOCOMPRESS) flags |= UPLOAD_NOCOMPRESS;
    if (map->flags & SKIN_NODOWNSIZE) flags |= UPLOAD_NODOWNSIZE;
    if (map->flags & SKIN_ARTQUALITY) flags |= UPLOAD_ARTSOURCE;
    prism_uploadTextureMipmapped(true, *texW, *texH, format, pixels, *w, *h, flags);
    memory_free(pixels);
    return true;
}

void storeInCache(const SkinMap& map, const char* id, int32_t w, int32_t h, int32_t texW, int32_t texH,
                  bool hasAlpha) {
    // Either flag means the texture is kept at full size, so r_downsize must not shrink the sizes
    // in the header.
    const bool qualityFree = map.flags & (SKIN_NODOWNSIZE | SKIN_ARTQUALITY);
    TexcacheEntryHeader header{};
    memcpy(header.magic, "LZ41", 4);
    // Quality is the number of halvings: a 256 wide image at r_downsize 1 is recorded as 128. The
    // clamp keeps the shifts below within the width of the type.
    header.quality = qualityFree ? 0 : std::clamp(r_downsize, 0, 30);
    header.width = w >> header.quality;
    header.height = h >> header.quality;
    // Sides below 2 do not count as odd sizes.
    const bool npot = (texW >= 2 && !isPowerOfTwo(texW)) || (texH >= 2 && !isPowerOfTwo(texH));
    header.flags = (npot ? TEXCACHE_NPOT : 0) | (hasAlpha ? TEXCACHE_HASALPHA : 0) |
                   (qualityFree ? TEXCACHE_NODOWNSIZE : 0);
    // No texture name is passed along; the caller has the skin's texture bound at this point.
    texcache_storeTexture(id, &header);
}

} // namespace

SkinEffect model_skinEffect(int32_t palette) {
    // The range test also guards the tint table's index; a palette outside it gets the untinted
    // slot.
    if (model_drawingActive() || palette < 0 || palette > 255) return {0, 0};
    const uint16_t effect = hightileTints[palette].flags;
    // Bits 6 and 7 move down to bits 3 and 4, packing five scattered bits into 0..31: effect 0x41
    // gives slot 9, and 0xC7 gives 31.
    return {int((effect & 7) | ((effect & 0xC0) >> 3)), uint8_t(effect & 0xC7)};
}

SkinMap* model_findSkinMap(md3model* model, int32_t skinNumber, int32_t palette, int32_t surface,
                           int lowestRank) {
    if (!model || palette < 0 || palette > 255) return nullptr;
    SkinMap* best = nullptr;
    int bestRank = -1;
    for (SkinMap* map = model->skins; map; map = map->next) {
        // An exact map wins at once, whatever lowestRank is and for special palettes too.
        if (map->palette == palette && map->skinNumber == skinNumber && map->surface == surface) return map;
        const int rank = fallbackRank(*map, skinNumber, palette, surface);
        // Strictly greater, so the earliest map of equal rank stays; starting from -1 also shuts
        // out maps that are no candidates.
        if (rank > bestRank) {
            best = map;
            bestRank = rank;
        }
    }
    if (isSpecialPalette(palette) || bestRank < lowestRank) return nullptr;
    return best;
}

uint32_t model_loadSkinTexture(md3model* model, int32_t skinNumber, int32_t palette, int32_t surface) {
    SkinMap* map = model_findSkinMap(model, skinNumber, palette, surface);
    if (!map || !map->file) return 0;
    char fileName[SKIN_FILE_CHARS + 1];
    strncpy(fileName, map->file, SKIN_FILE_CHARS);
    // strncpy writes no terminator when the name fills the whole count.
    fileName[SKIN_FILE_CHARS] = 0;
    // An empty name marks a skin that failed before, and ends the request without touching the
    // disk.
    if (!fileName[0]) return 0;
    const SkinEffect effect = model_skinEffect(palette);
    // A reference, so whichever path below fills it stores the name in the skin map as well.
    uint32_t& texture = map->textures[effect.slot];
    if (texture) return texture;
    if (isSpecialPalette(palette)) {
        texture = sharedSpecialTexture(fileName, effect.slot);
        if (texture) return texture;
    }

    uint64_t contentsHash = 0;
    // The length and hash are needed before the cache is asked, as both are part of the entry's
    // id.
    const int32_t fileLength = texcache_readFileForId(fileName, &contentsHash);
    if (fileLength < 0) {
        osd_printf("Skin \"%s\" not found.\n", fileName);
        map->file[0] = 0;
        return 0;
    }
    const uint32_t started = timer_millis();
    char id[TEXCACHE_ID_CHARS];
    skinCacheId(id, fileLength, palette, effect.effect, fileName, contentsHash);

    int32_t w = 0, h = 0, texW = 0, texH = 0;
    bool hasAlpha = false, decoded = false;
    TexcacheEntryHeader header{};
    // Works both ways: it asks for a new texture here, and is read after a failed load to see
    // whether one was made.
    int32_t loadFlags = TEXCACHE_LOAD_NEWTEXTURE;
    if (texcache_isActive() && texcache_readEntryHeader(id, &header, 1) &&
        texcache_loadModelSkin(&header, &loadFlags, &texture, &texW, &texH) == 0) {
        w = header.width;
        h = header.height;
        // The header's sizes were stored already shifted by its quality, so they must be compared
        // with the texture as the driver keeps it, not with the full image.
        boundTextureSize(&texW, &texH);
        hasAlpha = header.flags & TEXCACHE_HASALPHA;
        if (palette < SKIN_PAL_NORMAL) model->usesAlpha = hasAlpha;
    } else {
        // A name made for a cache entry that then failed to load is not kept.
        if (loadFlags & TEXCACHE_LOAD_MADETEXTURE) gl.deleteTextures(1, &texture);
        // Cleared so that a failed decode leaves the slot at 0 rather than holding a deleted name.
        texture = 0;
        if (!decodeAndUpload(model, map, effect.slot, palette, effect.effect, fileName, &w, &h, &texW, &texH,
                             &hasAlpha))
            return 0;
        decoded = true;
    }
    applyTexCoordFix(model, skinNumber, w, h, texW, texH);
    // Sampler settings apply to the texture currently bound, so the skin is bound again first.
    glstate_bindTexture(GL_TEXTURE_2D, texture);
    applySkinSampler(*map);

    // Only a freshly decoded image is stored, since one from the cache is there already.
    // Compression must be supported, switched on and not refused by the map.
    const bool store = decoded && (glInfo.features & GLFEATURE_TEXTURE_COMPRESSION) && r_texcache &&
                       !(map->flags & SKIN_NOCOMPRESS) && r_texcompr != 0 &&
                       (r_texcompr == 2 || !(map->flags & SKIN_ARTQUALITY));
    // Taken before the cache is written, so the time printed covers loading and not storing.
    const int elapsed = int(timer_millis() - started);
    if (store) {
        storeInCache(*map, id, w, h, texW, texH, hasAlpha);
        if (prismUploadTimingFlag) {
            if (elapsed >= 10)
                osd_printf("Load skin: p%d-e%d \"%s\"... cached... %d ms\n", int(palette), int(effect.effect),
                           fileName, elapsed);
            // Cleared after one cached skin; the ones after it print the shorter line until the
            // flag is set again.
            prismUploadTimingFlag = false;
        } else {
            osd_printf("Cached skin \"%s\"\n", fileName);
        }
    } else if (prismUploadTimingFlag && elapsed >= 10) {
        osd_printf("Load skin: p%d-e%d \"%s\"... %d ms\n", int(palette), int(effect.effect), fileName,
                   elapsed);
    }
    return texture;
}

void model_deleteSkinTextures(int voxelOnly) {
    // The voxel models of the list and of the voxel slots: palette textures and slot textures.
    voxel_deleteAllTextures();
    if (voxelOnly) return;
    for (int32_t i = 0; i < modelCount; i++) {
        md3model* model = md3At(i);
        if (!model) continue;
        for (SkinMap* map = model->skins; map; map = map->next)
            for (uint32_t& slot : map->textures) {
                // Slots zeroed by the sweep below are passed over here, which is how a shared name
                // is deleted just once.
                if (!slot) continue;
                // A copy is needed because the sweep also reaches this slot and zeroes it while
                // the name is still being compared.
                const uint32_t name = slot;
                gl.deleteTextures(1, &name);
                // Shared special maps hold the same name in other models' maps too.
                for (int32_t j = 0; j < modelCount; j++) {
                    md3model* other = md3At(j);
                    if (!other) continue;
                    for (SkinMap* m = other->skins; m; m = m->next)
                        for (uint32_t& held : m->textures)
                            if (held == name) held = 0;
                }
            }
    }
}

void model_fillTexCoordBuffers(md3model* model) {
    const int32_t count = model->header.surfaceCount;
    if (count <= 0) return;
    if (!model->texCoordBuffers) {
        // The names are made once and kept; later calls refill the same buffers.
        model->texCoordBuffers = static_cast<uint32_t*>(memory_calloc(size_t(count), sizeof(uint32_t)));
        gl.genBuffers(count, model->texCoordBuffers);
    }
    for (int32_t s = 0; s < count; s++) {
        const Md3Surface& surface = model->surfaces[s];
        glstate_bindBuffer(GL_ARRAY_BUFFER, model->texCoordBuffers[s]);
        // Eight bytes per vertex: the two floats u and v.
        gl.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(surface.header.vertexCount) * 8, surface.texCoords,
                      GL_STATIC_DRAW);
    }
    // With a buffer left bound, a later client-memory vertex pointer would be read as an offset
    // into it.
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
}
