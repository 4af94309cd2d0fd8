// Replacement images and skybox faces made into GL textures.

#include "engine/art/colormatch.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/image/image.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/timer.h"
#include "engine/prism/prism_textypes.h"
#include "engine/prism/prism_upload.h"
#include "engine/prism/texcache.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool isPowerOfTwo(int32_t value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// Sets the replacement's "not larger than its tile" flag from a picture size.
void markArtSized(HightileReplacement* r, int32_t tile, int32_t w, int32_t h) {
    // One side is enough: with r_downsize 1, a 128 x 256 picture over a 64 x 64 tile counts, since
    // 128 >> 1 is 64. The clamp keeps the shift defined for an int32_t.
    const int32_t shift = std::clamp(r_downsize, 0, 30);
    if (tileSize[tile].x >= (w >> shift) || tileSize[tile].y >= (h >> shift))
        r->flags |= HICR_ARTSIZED;
    else
        r->flags &= uint8_t(~HICR_ARTSIZED);
}

// The indexed path: the picture as palette indices in a one-channel texture, stored transposed as an
// ART tile is. False when the picture cannot be read.
bool uploadIndexed(const char* fileName, HightileReplacement* r, CachedTexture* record, bool newRecord,
                   int32_t* width, int32_t* height) {
    int32_t length, w, h, texW, texH;
    bool isArt;
    // Both ways of failing, here and in the decoder, return before the GL texture is touched, so
    // the record keeps what it had.
    if (!prism_readImageSize(fileName, &length, &w, &h, &texW, &texH, &isArt)) return false;
    uint8_t* indices = static_cast<uint8_t*>(memory_alloc(size_t(w) * size_t(h)));
    if (isArt) {
        // ART pixels are already palette indices stored by column, so they are copied as they are,
        // from behind the first 24 bytes of the buffer.
        memcpy(indices, vfs_wholeFileBuffer + 24, size_t(w) * size_t(h));
    } else {
        uint8_t* picture = static_cast<uint8_t*>(memory_calloc(size_t(w) * size_t(h), 4));
        if (image_decode(vfs_wholeFileBuffer, length, picture, w * 4, w, h) != 0) {
            memory_free(picture);
            memory_free(indices);
            return false;
        }
        // A higher alphacut makes fewer texels transparent: 0.25 gives 191, so alpha 190 becomes
        // index 255 and alpha 191 gets a colour. At 1 nothing is cut.
        const int cut = std::clamp(int(255.0f - 255.0f * r->alphacut), 0, 255);
        colormatch_flushCache();
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                const uint8_t* texel = picture + (int64_t(y) * w + x) * 4;
                // The picture comes in rows and is written in columns, which turns it into the h
                // wide, w high layout given to GL below.
                indices[int64_t(x) * h + y] =
                    texel[3] < cut ? 255 : uint8_t(getclosestcol(texel[2], texel[1], texel[0], 254, nullptr));
            }
        memory_free(picture);
    }
    if (newRecord || !record->texture || record->width != w || record->height != h) {
        if (record->texture) gl.deleteTextures(1, &record->texture);
        gl.genTextures(1, &record->texture);
        glstate_bindTexture(GL_TEXTURE_2D, record->texture);
        gl.texImage2D(GL_TEXTURE_2D, 0, GL_RED, h, w, 0, GL_RED, GL_UNSIGNED_BYTE, indices);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    } else {
        glstate_bindTexture(GL_TEXTURE_2D, record->texture);
        gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h, w, GL_RED, GL_UNSIGNED_BYTE, indices);
    }
    memory_free(indices);
    prismUploadTimingFlag = true;
    *width = w;
    *height = h;
    return true;
}

} // namespace

// Takes the texels from one of three sources: the indexed path, an entry of the cache hook, or the
// decoded image file. A failed read or decode returns before the shared code at the end rewrites
// the record's scales, flags and size. The file is read first in each case, since the cache id is
// built from its length and contents hash.
int prism_uploadHightile(int32_t tile, int32_t palette, int32_t skyboxFace, HightileReplacement* replacement,
                         uint32_t method, CachedTexture* record, HightileUploadInfo info) {
    if (!replacement || !record || tile < 0 || tile >= MAXTILES) return -1;
    const char* fileName = nullptr;
    if (skyboxFace == 0)
        fileName = replacement->fileName;
    else if (skyboxFace >= 1 && skyboxFace <= 6 && replacement->skybox)
        fileName = replacement->skybox->faces[skyboxFace - 1];
    if (!fileName) return -1;
    uint64_t contentsHash = 0;
    const int32_t fileLength = texcache_readFileForId(fileName, &contentsHash);
    if (fileLength < 0) {
        LOG_F(LOG_ERROR, "File %s not found.", fileName);
        return -2;
    }
    const uint32_t started = timer_millis();
    char id[TEXCACHE_ID_CHARS];
    texcache_hightileEntryId(id, fileLength, palette, method, info.effect, fileName, contentsHash);

    const bool clamped = method & DRAWMETHOD_CLAMP;
    bool hasAlpha = false, cutout = false, madeFromFile = false;
    const bool indexed = (replacement->flags & HICR_INDEXABLE) && (method & DRAWMETHOD_INDEXED);
    int32_t w = 0, h = 0;
    int32_t headerFlags = 0;
    if (indexed) {
        if (!uploadIndexed(fileName, replacement, record, info.newRecord, &w, &h)) return -1;
        hasAlpha = cutout = true;
        madeFromFile = true;
    } else if (prismUploadCacheHooks.load &&
               prismUploadCacheHooks.load(id, record, info.newRecord || !record->texture, &headerFlags)) {
        hasAlpha = headerFlags & 0x2;
        // The header flags carry no cutout bit, so a picture from the cache is always marked as
        // cutout.
        cutout = true;
        w = record->width;
        h = record->height;
    } else {
        int32_t length, texW, texH;
        bool allOpaque;
        uint8_t* pixels = prism_loadImageRGBA(fileName, &length, &w, &h, &texW, &texH, &cutout, info.effect,
                                              palette, &allOpaque);
        if (!pixels) return -1;
        hasAlpha = !allOpaque;
        // Repeat the picture into the power-of-two margin, so that wrapped drawing shows no seam.
        if (!clamped && !skyboxFace) {
            // Each margin texel copies one from inside the picture: at 48 x 64 in a 64 x 64
            // texture, x 50 takes x 2. Rows inside the picture start at w, so the source texels
            // are not overwritten while they are read.
            for (int32_t y = 0; y < texH; y++)
                for (int32_t x = (y < h ? w : 0); x < texW; x++)
                    memcpy(pixels + (int64_t(y) * texW + x) * 4, pixels + (int64_t(y % h) * texW + x % w) * 4,
                           4);
        }
        uint32_t format = GL_BGRA;
        if (!(glInfo.features & GLFEATURE_BGRA)) {
            // Without BGRA textures the upload format has red first, so the first and third bytes
            // of each texel change places.
            for (int64_t i = 0; i < int64_t(texW) * texH; i++)
                std::swap(pixels[i * 4], pixels[i * 4 + 2]);
            format = GL_RGBA;
        }
        // The flag must be current before the upload, where it becomes UPLOAD_ARTSOURCE and so
        // affects downsizing and compression.
        markArtSized(replacement, tile, w, h);
        const bool grown = info.newRecord || !record->texture || record->width != w || record->height != h;
        if (info.newRecord || !record->texture) {
            if (record->texture && !info.newRecord) gl.deleteTextures(1, &record->texture);
            gl.genTextures(1, &record->texture);
        }
        glstate_bindTexture(GL_TEXTURE_2D, record->texture);
        // The full-size picture is filled here once; UPLOAD_NOEDGEFILL then keeps the mip chain
        // from filling each smaller level again.
        prism_fillTransparentEdges(pixels, w, h, texW, texH, method);
        uint32_t flags = UPLOAD_DOWNSIZABLE | UPLOAD_NOEDGEFILL | method;
        if (hasAlpha) flags |= UPLOAD_HASALPHA;
        if (cutout) flags |= UPLOAD_CUTOUTALPHA;
        if (replacement->flags & HICR_NOCOMPRESS) flags |= UPLOAD_NOCOMPRESS;
        if (replacement->flags & HICR_NODOWNSIZE) flags |= UPLOAD_NODOWNSIZE;
        if (replacement->flags & HICR_ARTSIZED) flags |= UPLOAD_ARTSOURCE;
        prism_uploadTextureMipmapped(grown, texW, texH, format, pixels, w, h, flags);
        memory_free(pixels);
        madeFromFile = true;
    }
    // Needed here for the indexed and cached paths, which have not set the flag yet; the store
    // test below reads it.
    markArtSized(replacement, tile, w, h);

    const int32_t tileW = std::max<int32_t>(1, tileSize[tile].x),
                  tileH = std::max<int32_t>(1, tileSize[tile].y);
    // Picture texels per tile texel: a picture 256 wide over a tile 64 wide gives 4. Skybox faces
    // are measured against 64 whatever the tile, and the max above avoids dividing by 0 for an
    // empty tile.
    record->scaleX = skyboxFace ? float(w) / 64.0f : float(w) / float(tileW);
    record->scaleY = skyboxFace ? float(h) / 64.0f : float(h) / float(tileH);
    if (!indexed) {
        // Indexed textures are left out because uploadIndexed has set nearest filtering, which the
        // r_texfilter modes would replace. Binding again makes sure the settings reach this
        // texture, whatever the earlier steps left bound.
        glstate_bindTexture(GL_TEXTURE_2D, record->texture);
        prism_applySamplerSettings(method, (replacement->flags & HICR_TRILINEAR) ? 5 : -1);
    }
    record->tile = int16_t(tile);
    record->effect = info.effect;
    record->flags = ((method & DRAWMETHOD_CLAMP) ? TEXFLAG_CLAMPED : 0) | (skyboxFace ? TEXFLAG_SKYBOX : 0) |
                    ((method & DRAWMETHOD_BLEND_MASK) == 0 ? TEXFLAG_OPAQUE : 0) |
                    (indexed ? TEXFLAG_INDEXED : 0) | (cutout ? TEXFLAG_CUTOUTALPHA : 0) |
                    (hasAlpha ? TEXFLAG_HASALPHA : 0) |
                    ((replacement->flags & HICR_TRILINEAR) ? TEXFLAG_TRILINEAR : 0) | TEXFLAG_HIGHTILE;
    record->skyboxFace = uint8_t(skyboxFace);
    // Only the pointer is kept, so the replacement must stay alive while the record refers to it.
    record->replacement = replacement;
    record->width = w;
    record->height = h;

    // Follows the compression choice of prism_uploadTextureMipmapped, because the store hook takes
    // compressed levels. A picture just taken from the cache is not stored again.
    const bool storeWanted = madeFromFile && (glInfo.features & GLFEATURE_TEXTURE_COMPRESSION) &&
                             r_texcache && !(replacement->flags & HICR_NOCOMPRESS) &&
                             (r_texcompr == 2 || (r_texcompr == 1 && !(replacement->flags & HICR_ARTSIZED)));
    const uint32_t elapsed = timer_millis() - started;
    if (storeWanted) {
        // An indexed texture has no compressed level to store: the cache refuses it.
        if (prismUploadCacheHooks.store && !indexed) {
            const bool qualityFree = replacement->flags & (HICR_NODOWNSIZE | HICR_ARTSIZED);
            const int32_t quality = qualityFree ? 0 : r_downsize;
            const int32_t npotSize = ((w > 1 && !isPowerOfTwo(w)) || (h > 1 && !isPowerOfTwo(h))) ? 1 : 0;
            // A 256 x 96 picture at quality 1 is stored as 128 x 48; with alpha the flags are 1 +
            // 2 = 3, as 96 is not a power of two.
            prismUploadCacheHooks.store(id, w >> quality, h >> quality, quality,
                                        npotSize | int32_t(hasAlpha) << 1 | (qualityFree ? 0x8 : 0));
        }
        if (prismUploadTimingFlag) {
            if (elapsed > 9)
                LOG_F(LOG_INFO, "Load tile %4d: p%d-m%d-e%d %s... cached... %d ms", tile, palette,
                      int(method), int(info.effect), fileName, int(elapsed));
            prismUploadTimingFlag = false;
        }
    } else if (prismUploadTimingFlag && elapsed > 9) {
        LOG_F(LOG_INFO, "Load tile %4d: p%d-m%d-e%d %s... %d ms", tile, palette, int(method),
              int(info.effect), fileName, int(elapsed));
    }
    return 0;
}
