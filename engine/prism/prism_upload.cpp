/*
 * Turns ART tiles into GL textures and holds the upload steps that replacement images share.
 * prism_uploadArtTile sends a tile down one of two paths: palette indices into a tilesheet
 * rectangle or a texture of its own, or RGBA texels that may come from the cache files or be
 * converted and sent through the mip chain. Both paths end by rewriting the CachedTexture record,
 * whose size helps decide at the next upload whether storage can be reused. GL calls act on the
 * bound texture, so binding must come before uploading and sampler set-up.
 */
#include "engine/prism/prism_upload.h"

#include "engine/art/colormatch.h"
#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/image/image.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/timer.h"
#include "engine/prism/prism_textypes.h"
#include "engine/prism/texcache.h"
#include "engine/prism/prism_tilesheet.h"
#include "engine/video/videomode.h"

#include <GL/glext.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

PrismUploadCacheHooks prismUploadCacheHooks;

namespace {

void upload_testReset() {
    prismUploadCacheHooks = {};
    prismUploadTimingFlag = false;
}
const TestResetHook resetHook(upload_testReset);

bool isPowerOfTwo(int32_t value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// Gives 1 for 0 and negative values and stops at 2^30, the largest power of two an int32_t holds,
// so the shift cannot overflow. 48 becomes 64, and 64 stays 64.
int32_t roundUpPowerOfTwo(int32_t value) {
    int32_t result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

// Never asked about texture 0: both callers test the record's texture first.
bool isSheetTexture(uint32_t texture) {
    for (int sheet = 0; sheet < tilesheetCount; sheet++)
        if (tilesheetTextures[sheet] == texture) return true;
    return false;
}

// Deletes a texture the record owns (not a sheet) and forgets it.
void dropOwnTexture(CachedTexture* record) {
    // Sheets are shared between records, so deleting one here would take away the pixels of the
    // other tiles on it.
    if (record->texture && !isSheetTexture(record->texture)) gl.deleteTextures(1, &record->texture);
    record->texture = 0;
}

float anisotropyFor(uint32_t method) {
    const bool indexedDrawing = currentRendmode == 3 && r_useindexedcolortextures == 1 && r_texfilter == 0;
    if ((method & DRAWMETHOD_INDEXED) && indexedDrawing) return 1.0f;
    // std::clamp needs an upper bound no less than the lower one, hence the inner max for a driver
    // that reports 0.
    return std::clamp(float(r_anisotropy), 1.0f, std::max(1.0f, glInfo.maxAnisotropy));
}

void setNearestSingleLevel() {
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // A mipmap minification filter makes a texture incomplete unless its whole level range exists;
    // limiting the range to level 0 makes the single uploaded level enough.
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    if (glInfo.maxAnisotropy >= 1.0f) gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
}

// Indexed ART: the tile's indices into its sheet rectangle, or into a one-channel texture of its own.
void uploadIndexedArt(int32_t tile, uint32_t method, CachedTexture* record, int force) {
    // Tile pixels are stored column by column, h bytes per column, so GL takes each column as a
    // texture row. The GL sizes below are therefore h wide and w high, while the record keeps w
    // and h untransposed.
    const int32_t w = tileSize[tile].x, h = tileSize[tile].y;
    const uint8_t* pixels = tilePixels[tile];
    TilesheetPlacement place{};
    const bool resident = pixels && w > 0 && h > 0;
    // Placements are looked up under tile + 1, because 0 is the block used for tiles without
    // pixels. The rectangle is compared transposed: a 64 x 128 tile needs one at least 128 wide
    // and 64 high.
    if (resident && tilesheet_getPlacement(tile + 1, &place) && place.width >= h && place.height >= w &&
        place.sheet < tilesheetCount && tilesheetTextures[place.sheet]) {
        if (record->texture != tilesheetTextures[place.sheet]) dropOwnTexture(record);
        record->texture = tilesheetTextures[place.sheet];
        glstate_bindTexture(GL_TEXTURE_2D, record->texture);
        gl.texSubImage2D(GL_TEXTURE_2D, 0, place.x, place.y, h, w, GL_RED, GL_UNSIGNED_BYTE, pixels);
    } else if (resident) {
        // A texture of exactly the transposed size, made again whenever that size changed.
        const bool remake = force || !record->texture || isSheetTexture(record->texture) ||
                            record->width != w || record->height != h;
        if (remake) {
            dropOwnTexture(record);
            gl.genTextures(1, &record->texture);
            glstate_bindTexture(GL_TEXTURE_2D, record->texture);
            gl.texImage2D(GL_TEXTURE_2D, 0, GL_RED, h, w, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
            // The order matters: the sampler set-up gives the wrap mode but also filters from
            // r_texfilter, and the call after it puts nearest filtering back. Blending
            // neighbouring palette indices would give unrelated colours.
            prism_applySamplerSettings(method, -1);
            setNearestSingleLevel();
        } else {
            glstate_bindTexture(GL_TEXTURE_2D, record->texture);
            gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h, w, GL_RED, GL_UNSIGNED_BYTE, pixels);
        }
    } else {
        TilesheetPlacement block{};
        const uint32_t sheetTexture = tilesheet_getPlacement(0, &block) && block.sheet < tilesheetCount
                                          ? tilesheetTextures[block.sheet]
                                          : 0;
        if (record->texture != sheetTexture) dropOwnTexture(record);
        record->texture = sheetTexture;
    }
    record->tile = int16_t(tile);
    record->palette = 0;
    record->shade = 0;
    record->effect = 0;
    record->flags = ((method & DRAWMETHOD_CLAMP) ? TEXFLAG_CLAMPED : 0) |
                    ((method & DRAWMETHOD_BLEND_MASK) == 0 ? TEXFLAG_OPAQUE : 0) | TEXFLAG_INDEXED |
                    TEXFLAG_CUTOUTALPHA | TEXFLAG_HASALPHA;
    record->replacement = nullptr;
    record->width = w;
    record->height = h;
}

// Result of artTexels. The caller owns pixels and must release it with memory_free; the sizes
// leave out any extra rows added for wall emulation.
struct ArtTexels {
    uint8_t* pixels;
    int32_t texWidth, texHeight;
    bool hasAlpha, hasFullbright;
};

// The RGBA texels of an ART tile through the upload palette's shade table (B G R A, or R G B A without
// BGRA textures). `rows` is the height of the buffer (room for wall emulation).
ArtTexels artTexels(int32_t tile, int32_t uploadPalette, int32_t tintPalette, int32_t shade, uint32_t method,
                    bool companion, int32_t rows) {
    const int32_t w = tileSize[tile].x, h = tileSize[tile].y;
    ArtTexels out{};
    const bool npot = glInfo.features & GLFEATURE_NPOT;
    if (w <= 0 || h <= 0) {
        out.texWidth = out.texHeight = 1;
    } else {
        out.texWidth = npot ? w : roundUpPowerOfTwo(w);
        out.texHeight = npot ? h : roundUpPowerOfTwo(h);
    }
    const int32_t bufferRows = std::max(rows, out.texHeight);
    // Zeroed memory is relied on: the loop skips transparent texels and clamped margins without
    // writing them, and extra rows stay empty until the caller fills them.
    out.pixels = static_cast<uint8_t*>(memory_calloc(size_t(out.texWidth) * size_t(bufferRows), 4));
    const uint8_t* source = tilePixels[tile];
    if (!source || w <= 0 || h <= 0) {
        // The rest stays transparent (zeroed).
        out.pixels[3] = 1;
        out.hasAlpha = int64_t(out.texWidth) * out.texHeight > 1;
        return out;
    }
    const bool bgra = glInfo.features & GLFEATURE_BGRA;
    const bool clamped = method & DRAWMETHOD_CLAMP;
    const int32_t shades = std::max<int32_t>(1, shadeCount);
    const uint8_t* lookup = (uploadPalette >= 0 && uploadPalette < 256) ? palookup[uploadPalette] : nullptr;
    // Shades outside the table use its nearest row: with 32 shades, shade 40 reads row 31, which
    // starts at byte 7936.
    const int32_t row = std::clamp(shade, 0, shades - 1) * 256;
    const bool fullbrightsAllowed = !(tileAnim[tile].typeSpeed & 0x10) && !(globalflags & 2);
    for (int32_t y = 0; y < out.texHeight; y++)
        for (int32_t x = 0; x < out.texWidth; x++) {
            uint8_t* texel = out.pixels + (int64_t(y) * out.texWidth + x) * 4;
            if (clamped && (x >= w || y >= h)) continue;
            // Columns lie one after another, so with h = 64 the texel at x 3, y 5 is byte 3 * 64 +
            // 5 = 197. The modulo repeats the tile into a power-of-two margin; clamped tiles have
            // skipped that margin above.
            const uint8_t index = source[int64_t(x % w) * h + (y % h)];
            const bool fullbright = (fullbrightBits[index >> 3] >> (index & 7)) & 1;
            if (fullbright && fullbrightsAllowed) out.hasFullbright = true;
            // Index 255 is transparent. A companion keeps only the fullbright texels, so every
            // other index turns transparent in it too.
            if (index == 255 || (companion && !fullbright)) {
                out.hasAlpha = true;
                continue;
            }
            const uint8_t colour = lookup ? lookup[row + index] : index;
            const uint32_t rgb = palette_getColor(colour);
            const uint8_t r = uint8_t(rgb), g = uint8_t(rgb >> 8), b = uint8_t(rgb >> 16);
            texel[0] = bgra ? b : r;
            texel[1] = g;
            texel[2] = bgra ? r : b;
            texel[3] = 255;
            if (tintPalette >= 0) hightile_applyTint(texel, tintPalette, 0);
        }
    return out;
}

// Fills the record through the cache hook when that has the entry, else by converting,
// edge-filling and uploading the texels. A tile with fullbright texels leads to one nested call
// with companion set, which neither uses the cache hooks nor reports fullbrights, so the recursion
// ends there.
void uploadRgbaArt(int32_t tile, int32_t uploadPalette, int32_t tintPalette, int32_t shade, uint32_t method,
                   CachedTexture* record, int force, bool companion) {
    const int32_t w = tileSize[tile].x, h = tileSize[tile].y;
    const uint32_t ownMethod = method & 0xFFF;
    // The texture cache's step: an entry made from the same pixels is taken as it is.
    char id[TEXCACHE_ID_CHARS];
    texcache_artEntryId(id, tile, w, h, uploadPalette, shade, ownMethod, tintPalette, tilePixels[tile]);
    int32_t headerFlags = 0;
    bool fromCache = false;
    const bool wantFresh = force || !record->texture;
    if (!companion && prismUploadCacheHooks.load && tile < MAXARTTILES) {
        // The cache's load makes the fresh texture itself: the record's old one goes first.
        if (wantFresh) dropOwnTexture(record);
        fromCache = prismUploadCacheHooks.load(id, record, wantFresh, &headerFlags);
    }

    bool hasAlpha, hasFullbright, npotWall = false;
    if (fromCache) {
        hasAlpha = headerFlags & 0x2;
        hasFullbright = headerFlags & 0x10;
        npotWall = headerFlags & 0x20;
        // This sets parameters on the bound texture, so the load hook has to leave the record's
        // texture bound.
        prism_applySamplerSettings(method, -1);
    } else {
        const bool npot = glInfo.features & GLFEATURE_NPOT;
        const int32_t texW = npot ? std::max(1, w) : roundUpPowerOfTwo(std::max(1, w));
        const int32_t texH = npot ? std::max(1, h) : roundUpPowerOfTwo(std::max(1, h));
        // Wall emulation applies only to a height that is not a power of two and has not been
        // rounded up already, hence the test for NPOT support and unchanged sizes.
        const bool emulate = !(tileAnim[tile].extraFlags & 0x2) && currentRendmode != 4 &&
                             (method & DRAWMETHOD_WALL) && npot && r_hightile == 0 && r_npotwallmode == 1 &&
                             texH > 1 && !isPowerOfTwo(texH) && texW == w && texH == h;
        // The upper four bits pick the next power of two: a tile 96 high with the value 6 there
        // gives 1 << 7 = 128.
        const int32_t grownH = emulate ? 1 << (((tileSizeBits[tile] >> 4) & 15) + 1) : texH;
        ArtTexels texels = artTexels(tile, uploadPalette, tintPalette, shade, method, companion, grownH);
        hasAlpha = texels.hasAlpha;
        hasFullbright = texels.hasFullbright && !companion;
        // Bind, making a new texture when forced (or when there is none yet).
        if (wantFresh) {
            dropOwnTexture(record);
            gl.genTextures(1, &record->texture);
        }
        glstate_bindTexture(GL_TEXTURE_2D, record->texture);
        prism_fillTransparentEdges(texels.pixels, w, h, texels.texWidth, texels.texHeight, method);
        int32_t uploadH = texels.texHeight;
        if (emulate && grownH > h) {
            // The tile is repeated downwards to the grown height. From 96 to 128, row 96 copies
            // row 0 and row 127 copies row 31. The edge fill ran before, so the copies include it.
            for (int32_t y = h; y < grownH; y++)
                memcpy(texels.pixels + int64_t(y) * texW * 4, texels.pixels + int64_t(y - h) * texW * 4,
                       size_t(texW) * 4);
            uploadH = grownH;
            npotWall = true;
        }
        // The old texture's size: the record's size rounded as the new one is.
        const int32_t oldW = npot ? record->width : roundUpPowerOfTwo(std::max(1, record->width));
        const int32_t oldH = npot ? record->height : roundUpPowerOfTwo(std::max(1, record->height));
        // Storage is reused only when the size is unchanged. After wall emulation the record holds
        // the grown height, so a second upload of the same tile compares 128 with 128 and replaces
        // the texels in place.
        const bool allocate = wantFresh || oldW != texels.texWidth || oldH != uploadH;
        const uint32_t format = (glInfo.features & GLFEATURE_BGRA) ? GL_BGRA : GL_RGBA;
        uint32_t flags = UPLOAD_ARTSOURCE | method;
        if (hasFullbright) flags |= UPLOAD_FULLBRIGHT;
        if (tile >= MAXARTTILES) flags |= UPLOAD_NOCOMPRESS | UPLOAD_NODOWNSIZE;
        if (hasAlpha) flags |= UPLOAD_HASALPHA | UPLOAD_CUTOUTALPHA;
        if (npotWall) flags |= UPLOAD_NPOTWALL;
        prism_uploadTextureMipmapped(allocate, texels.texWidth, uploadH, format, texels.pixels, w, h, flags);
        memory_free(texels.pixels);
        prism_applySamplerSettings(method, -1);
    }
    record->tile = int16_t(tile);
    record->palette = uint8_t(uploadPalette);
    record->shade = uint8_t(shade);
    record->effect = 0;
    record->flags = (hasAlpha ? TEXFLAG_HASALPHA | TEXFLAG_CUTOUTALPHA : 0) |
                    (npotWall ? TEXFLAG_NPOTWALL : 0) |
                    ((method & DRAWMETHOD_BLEND_MASK) == 0 ? TEXFLAG_OPAQUE : 0) |
                    ((method & DRAWMETHOD_CLAMP) ? TEXFLAG_CLAMPED : 0);
    record->replacement = nullptr;
    record->width = w;
    record->height = npotWall ? 1 << (((tileSizeBits[tile] >> 4) & 15) + 1) : h;

    if (!fromCache && !companion && prismUploadCacheHooks.store && tile < MAXARTTILES &&
        (glInfo.features & GLFEATURE_TEXTURE_COMPRESSION) && r_texcache && r_texcompr == 2) {
        const int32_t npotSize = (!isPowerOfTwo(record->width) || !isPowerOfTwo(record->height)) ? 1 : 0;
        // The bits match those read back after a load: alpha 0x2, fullbright 0x10 and wall
        // emulation 0x20. A 64 x 128 record with alpha and emulation gives 2 + 32 + 8 = 42.
        prismUploadCacheHooks.store(id, record->width, record->height, 0,
                                    int32_t(hasAlpha) << 1 | npotSize | int32_t(hasFullbright) << 4 |
                                        int32_t(npotWall) << 5 | 8);
    }

    if (hasFullbright && !companion) {
        if (!record->fullbright)
            record->fullbright = static_cast<CachedTexture*>(memory_calloc(1, sizeof(CachedTexture)));
        record->flags |= TEXFLAG_HASFULLBRIGHT;
        // The companion is made at shade 0 without tint, and with the 0x200 indexed bit cleared
        // from the method. Passing force = 1 gives it a new texture each time, its old one being
        // deleted first.
        uploadRgbaArt(tile, uploadPalette, -1, 0, (method & ~0x203u) | 1, record->fullbright, 1, true);
    }
}

} // namespace

int32_t prism_textureMaxSizeLog2() {
    int32_t driverLog = 6;
    if (glInfo.maxTextureSize > 0) {
        driverLog = 0;
        // Finds the largest power of two that fits: a maximum of 16384 gives 14, and 10000 gives
        // 13.
        while (driverLog < 30 && (int64_t(1) << (driverLog + 1)) <= glInfo.maxTextureSize)
            driverLog++;
    }
    if (r_texturemaxsize <= 0 || r_texturemaxsize > driverLog) r_texturemaxsize = driverLog;
    r_texturemiplevel = std::clamp(r_texturemiplevel, 0, std::max(0, r_texturemaxsize - 1));
    return r_texturemaxsize;
}

void prism_uploadTextureMipmapped(bool allocate, int32_t texWidth, int32_t texHeight, uint32_t format,
                                  uint8_t* pixels, int32_t contentWidth, int32_t contentHeight,
                                  uint32_t flags) {
    const bool compress = !(flags & UPLOAD_NOCOMPRESS) && (glInfo.features & GLFEATURE_TEXTURE_COMPRESSION) &&
                          (r_texcompr == 2 || (r_texcompr == 1 && !(flags & UPLOAD_ARTSOURCE)));
    const GLint internalFormat = compress ? GL_COMPRESSED_RGBA_ARB : GL_RGBA8;
    // Must come before r_texturemiplevel is read, because it clamps that setting as well.
    const int32_t maxLog = prism_textureMaxSizeLog2();
    const int64_t limit = int64_t(1) << maxLog;
    int32_t first = r_texturemiplevel;
    // Ends by level 30 at the latest: no int32 side shifted that far is above a limit of at least 1.
    while ((texWidth >> first) > limit || (texHeight >> first) > limit)
        first++;
    int32_t skipped = first;
    // r_downsize counts only when UPLOAD_DOWNSIZABLE stands alone among these three flags; either
    // of the others cancels it. It can raise the number of skipped levels but not go below what
    // the size limit demands.
    if ((flags & (UPLOAD_ARTSOURCE | UPLOAD_DOWNSIZABLE | UPLOAD_NODOWNSIZE)) == UPLOAD_DOWNSIZABLE)
        skipped = std::max(first, r_downsize);
    const int32_t minFilter = glTexFilterModes[std::clamp(r_texfilter, 0, 5)].minFilter;
    const bool mipmaps = !(r_texcache == 0 && (minFilter == GL_NEAREST || minFilter == GL_LINEAR));
    if (!mipmaps) {
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    auto upload = [&](int32_t level, int32_t w, int32_t h) {
        if (allocate)
            gl.texImage2D(GL_TEXTURE_2D, level, internalFormat, w, h, 0, format, GL_UNSIGNED_INT_8_8_8_8_REV,
                          pixels);
        else
            gl.texSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    };
    if (skipped == 0) {
        upload(0, texWidth, texHeight);
        if (!mipmaps) return;
    }
    int32_t w = texWidth, h = texHeight;
    // Level counts from the full-size picture, while GL numbering starts at the first level kept.
    // With 256 x 64 and skipped = 1, the 128 x 32 picture of level 1 goes to GL level 0. Without
    // mipmaps, halving goes on only as far as the first kept level.
    for (int32_t level = 1; (w >= 2 || h >= 2) && (mipmaps || level <= skipped); level++) {
        prism_halveLevel(pixels, &w, &h);
        if (!(flags & UPLOAD_NOEDGEFILL)) {
            // Rounded up, so that a partly covered texel still counts as content: 100 wide at
            // level 3 gives (100 + 7) >> 3 = 13. The 64-bit sum cannot overflow.
            const int32_t cw = int32_t((int64_t(contentWidth) + (int64_t(1) << level) - 1) >> level);
            const int32_t ch = int32_t((int64_t(contentHeight) + (int64_t(1) << level) - 1) >> level);
            prism_fillTransparentEdges(pixels, cw, ch, w, h, flags);
        }
        if (level >= skipped) {
            upload(level - skipped, w, h);
            if (!mipmaps) return;
        }
    }
}

void prism_applySamplerSettings(uint32_t method, int32_t filterMode) {
    r_texfilter = std::clamp(r_texfilter, 0, 5);
    const int32_t mode = filterMode < 0 ? r_texfilter : std::clamp(filterMode, 0, 5);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glTexFilterModes[mode].magFilter);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glTexFilterModes[mode].minFilter);
    if (glInfo.maxAnisotropy >= 1.0f)
        gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropyFor(method));
    const GLint wrap = (method & DRAWMETHOD_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void prism_bindTextureUnit(uint32_t unit, uint32_t texture, uint32_t samplerKey) {
    glstate_setActiveTexture(unit);
    glstate_bindTexture(GL_TEXTURE_2D, texture);
    // A bound sampler object overrides the texture's own parameters, so the repeat wrap is written
    // into the texture only where samplers cannot be used.
    if (glstate_samplersUsable()) {
        glstate_bindSampler(int32_t(unit - GL_TEXTURE0), samplerKey);
    } else {
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    // GL keeps the client-side unit apart from the active texture unit, so it is selected too
    // before its coordinate array is enabled.
    gl.clientActiveTexture(unit);
    gl.enableClientState(GL_TEXTURE_COORD_ARRAY);
}

void prism_uploadArtTile(int32_t tile, int32_t uploadPalette, int32_t tintPalette, int32_t shade,
                         uint32_t method, CachedTexture* record, int force) {
    // Bad arguments leave everything untouched; from here on the tile number indexes the tile
    // arrays without further checks.
    if (tile < 0 || tile >= MAXTILES || !record) return;
    if (method & DRAWMETHOD_INDEXED)
        uploadIndexedArt(tile, method, record, force);
    else
        uploadRgbaArt(tile, uploadPalette, tintPalette, shade, method, record, force, false);
}
