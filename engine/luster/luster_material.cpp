// The lit renderer's materials and material buckets.
#include "engine/luster/luster_material.h"

#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights_table.h"
#include "engine/luster/luster_state.h"
#include "engine/luster/luster_pass.h"
#include "engine/luster/luster_programs.h"
#include "engine/map/geometry.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_inputs.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_texcache.h"
#include "engine/video/engine.h"
#include "engine/view3d/classic_state.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// The hash table finds a bucket by its key, the linked list visits them all; both point to the
// same allocations, so a bucket has to be in both or in neither.
LusterMaterialState lusterMaterialState;

namespace {

// Counted in indices, not bytes: a new bucket's array takes 1024 x 4 = 4096 bytes.
constexpr int32_t BUCKET_START_CAPACITY = 1024;
// Added in luster_applyMaterial and again in luster_releaseMaterial, so that both ask for the same
// program. The bits handed to callers leave them out.
constexpr uint32_t PROGRAM_FRAME_BITS = PR_BIT_HEADER | PR_BIT_FOOTER;
// Pictures above this number take the replacement path even when art mapping is on.
constexpr int LAST_ART_MAPPED_TILE = 30463;

// Rewritten by every luster_applyMaterial, so it speaks only for the latest one.
bool currentProgramDrawable = true;

// Zeroes the material, which leaves every map unset, then sets the fields whose neutral value is
// not 0. The specular pair 15 and 1 must match the values luster_applyMaterial compares with, or
// plain materials would ask for the specular-material program.
void materialDefaults(LusterMaterial* m) {
    *m = {};
    // A null pointer would mean frame 0 here, since the field is a buffer offset, and would switch
    // on frame interpolation.
    m->nextFrameData = LUSTER_NO_FRAME;
    m->diffuseScale[0] = m->diffuseScale[1] = 1.0f;
    m->detailScale[0] = m->detailScale[1] = 1.0f;
    memset(m->diffuseModulation, 255, 4);
    m->specMaterial[0] = 15.0f;
    m->specMaterial[1] = 1.0f;
}

// Looks up the pair by a text key, picture 12 in palette 3 being "12_3", and makes the bucket on a
// miss. It never returns a bucket of another pair.
LusterBucket* findOrMakeBucket(int16_t picture, uint8_t palette) {
    char key[32];
    snprintf(key, sizeof key, "%d_%d", int(picture), int(palette));
    HashTable& table = lusterMaterialState.bucketTable;
    if (table.items) {
        // The table stores the bucket's address as an integer, and -1 means the key is absent.
        const intptr_t found = hash_find(&table, key);
        if (found != -1) return reinterpret_cast<LusterBucket*>(found);
    } else {
        // The table is set up on first use, which also covers the first lookup after
        // material_reset has emptied the state.
        table.size = 2048;
        hash_init(&table);
    }
    auto* bucket = static_cast<LusterBucket*>(memory_calloc(1, sizeof(LusterBucket)));
    bucket->picture = picture;
    bucket->palette = palette;
    // Starts dirty so that the first material made for the pair is copied in; until then the
    // bucket's material is all zeros.
    bucket->dirty = 1;
    bucket->capacity = BUCKET_START_CAPACITY;
    bucket->indices = static_cast<uint32_t*>(memory_calloc(size_t(bucket->capacity), sizeof(uint32_t)));
    bucket->next = lusterMaterialState.buckets;
    lusterMaterialState.buckets = bucket;
    hash_add(&table, key, reinterpret_cast<intptr_t>(bucket), 0);
    return bucket;
}

// Nearest filtering matters because texels can be palette indices: blending indices 10 and 20
// would give 15, an unrelated colour. Only level 0 is ever uploaded, hence the level range of 0 to
// 0.
void setTextureParameters(GLenum target, GLint wrap) {
    gl.texParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    gl.texParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    gl.texParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.texParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.texParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    gl.texParameteri(target, GL_TEXTURE_WRAP_T, wrap);
}

// One-channel or RGB texture of the given bytes, made and left unbound (the state cache is told).
uint32_t makeTableTexture(GLenum target, int32_t width, int32_t height, GLint internalFormat, GLenum format,
                          const uint8_t* data, GLint wrap) {
    GLuint name = 0;
    gl.genTextures(1, &name);
    glstate_setActiveTexture(GL_TEXTURE0);
    glstate_bindTexture(target, name);
    // The rows are tightly packed bytes. With the usual alignment of 4, a tile 30 wide would be
    // read with a stride of 32 and come out skewed; the value is put back after the upload.
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.texImage2D(target, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, data);
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    setTextureParameters(target, wrap);
    glstate_bindTexture(target, 0);
    return name;
}

// Collects three textures, each made on first need and kept in lusterState: the tile's indices by
// picture, the base palette by its number and the shade table by palette. The shade is not baked
// in but travels as a number, so all shades of a tile share the same textures.
void artMapPath(LusterMaterial* m, int16_t picture, uint8_t palette, int8_t shade, uint8_t visibility,
                uint32_t method) {
    const uint16_t tint = hightileTints[palette].flags;
    // The palette's own shade table is used when its tint has flag 0x10, or has neither 0x100 nor
    // 0x8; otherwise table 0 is. Flags 0x8 give table 0, flags 0x18 give the palette's own.
    const int shadePalette = ((tint & 0x10) || !(tint & 0x108)) ? palette : 0;

    // A reference into the cache, so assigning it below also keeps the texture for later calls. It
    // stays 0 when the tile has no pixels, and the next call tries again.
    uint32_t& artMap = lusterState.artMapTextures[picture];
    if (!artMap) {
        const int32_t bytes = int32_t(tileSize[picture].x) * tileSize[picture].y;
        if (bytes > 0) {
            std::vector<uint8_t> rows(static_cast<size_t>(bytes));
            if (luster_artMapPixels(picture, rows.data(), bytes))
                artMap =
                    makeTableTexture(GL_TEXTURE_2D, tileSize[picture].x, tileSize[picture].y, GL_R8, GL_RED,
                                     rows.data(), (method & DRAWMETHOD_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        }
    }
    const int basePalette = palette_currentBasePalette();
    uint32_t& basePalMap = lusterState.basePaletteTextures[basePalette & 255];
    if (!basePalMap && basePalettes[basePalette & 255])
        basePalMap = makeTableTexture(GL_TEXTURE_2D, 256, 1, GL_RGB, GL_RGB, basePalettes[basePalette & 255],
                                      GL_CLAMP_TO_EDGE);
    uint32_t& lookupMap = lusterState.shadeTableTextures[shadePalette];
    // One row per shade and 256 columns, one per palette index. A rectangle texture is addressed
    // in whole texels, so index and shade need no scaling to the texture's size.
    if (!lookupMap && palookup[shadePalette] && shadeCount > 0)
        lookupMap = makeTableTexture(GL_TEXTURE_RECTANGLE, 256, shadeCount, GL_R8, GL_RED,
                                     palookup[shadePalette], GL_CLAMP_TO_EDGE);

    m->artMap = artMap;
    m->basePalMap = basePalMap;
    m->lookupMap = lookupMap;
    // Indices mean nothing without both tables. With artMap 0, luster_applyMaterial falls back to
    // the diffuse map.
    if (!basePalMap || !lookupMap) m->artMap = 0;
    m->shadeOffset = shade;
    // The sum wraps within a byte: visibility 0 gives 16, 239 gives 255 and 240 gives 0.
    m->visibility = float(uint8_t(visibility + 16));
}

// The tile's replacement for exactly this palette from its own ART file.
bool hasReplacement(int picture, int palette) {
    return hightile_findReplacement(picture, palette, 1) != nullptr;
}

// Builds the colour in steps that depend on their order: the high palookup may first replace the
// palette by 0, then the shade sets a grey level, the palette's tint and the global tint scale it,
// and the extra maps come last.
void replacementPath(LusterMaterial* m, const CachedTexture* tex, int16_t picture, int palette, int8_t shade,
                     uint32_t method) {
    const int basePalette = palette_currentBasePalette() & 255;
    bool usesHighPalookup = false;
    // With a base palette other than 0, a palette 0 replacement is enough. With base palette 0,
    // the palette must also be nonzero and have no replacement of its own, since that one would
    // already carry the right colours.
    if (r_pr_highpalookups && highPalookups[basePalette] && highPalookups[basePalette][palette].texture &&
        ((basePalette != 0 && hasReplacement(picture, 0)) ||
         (basePalette == 0 && palette != 0 && !hasReplacement(picture, palette) &&
          hasReplacement(picture, 0)))) {
        m->highPalookupMap = highPalookups[basePalette][palette].texture;
        usesHighPalookup = true;
        // The lookup texture does the recolouring, so the tint chosen below must be palette 0's
        // and not this palette's on top of it.
        palette = 0;
    }
    if (tex && tex->replacement) {
        // A specpower of exactly 1 keeps the default 15, while specfactor is always taken over.
        if (tex->replacement->specpower != 1.0f) m->specMaterial[0] = tex->replacement->specpower;
        m->specMaterial[1] = tex->replacement->specfactor;
    }
    if (tex) {
        float f;
        // Shading mode 4 fades linearly over the fog's shade count and clamps to 0..1. Shade 8 of
        // 32 at scale 1 gives 1 - 8/32 = 0.75, which becomes level 191.
        if (r_usenewshading == 4) {
            const float shades = fogShadeCount > 0 ? fogShadeCount : float(shadeCount > 0 ? shadeCount : 1);
            f = 1.0f - float(shade) * r_shadescale / shades;
            f = f < 0 ? 0 : (f > 1 ? 1 : f);
        } else {
            const float n = float(shadeCount > 0 ? shadeCount : 1);
            float s = float(shade) * r_shadescale;
            if (s < 0) s = 0;
            // A shade inside the table stops at the last row, so scaling alone cannot make it
            // black: of 32 shades, shade 31 at scale 1.1 gives 34.1, is cut to 31 and leaves 1/32,
            // level 7. Shades of 32 and more, or the unbounded setting, may reach 0.
            const float limit = (float(shade) < n && !r_shadescale_unbounded) ? n - 1 : n;
            if (s > limit) s = limit;
            f = (n - s) / n;
        }
        const uint8_t level = uint8_t(255.0f * f);
        m->diffuseModulation[0] = m->diffuseModulation[1] = m->diffuseModulation[2] = level;

        const HightileTint& tint = hightileTints[palette];
        const bool fromImage = tex->flags & TEXFLAG_HIGHTILE;
        // Tint flags in 0xc4 rule the tint out. A replacement image is tinted when it was made for
        // another palette, or when flag 0x20 or its own effect bits ask for it; a texture from ART
        // data only with 0x100 or 0x8.
        if (!(tint.flags & 0xc4) &&
            (fromImage ? (tex->palette != palette || (tint.flags & 0x20) || (tex->effect & 0xc7))
                       : (tint.flags & 0x108) != 0)) {
            // Integer scaling that rounds down: level 191 with a tint of 128 gives 191 x 128 / 255
            // = 95.
            m->diffuseModulation[0] = uint8_t(m->diffuseModulation[0] * tint.r / 255);
            m->diffuseModulation[1] = uint8_t(m->diffuseModulation[1] * tint.g / 255);
            m->diffuseModulation[2] = uint8_t(m->diffuseModulation[2] * tint.b / 255);
        }
        // Entry 255 tints all replacement images on top of their palette's tint; 255 in all three
        // channels means no change. Surfaces using a high palookup are left out.
        const HightileTint& global = hightileTints[255];
        if (fromImage && !usesHighPalookup && (global.r != 255 || global.g != 255 || global.b != 255)) {
            m->diffuseModulation[0] = uint8_t(m->diffuseModulation[0] * global.r / 255);
            m->diffuseModulation[1] = uint8_t(m->diffuseModulation[1] * global.g / 255);
            m->diffuseModulation[2] = uint8_t(m->diffuseModulation[2] * global.b / 255);
        }
        if (r_fullbrights && (tex->flags & TEXFLAG_HASFULLBRIGHT) && tex->fullbright)
            m->glowMap = tex->fullbright->texture;
    }
    // Special replacements: 255 detail, 254 glow, 253 specular, 252 normal map.
    if (hasReplacement(picture, 255)) {
        // The scale comes from the replacement's definition when there is one, else from the
        // cached texture itself.
        if (const CachedTexture* detail = texcache_getTexture(picture, 255, 0, method)) {
            m->detailMap = detail->texture;
            m->detailScale[0] = detail->replacement ? detail->replacement->xscale : detail->scaleX;
            m->detailScale[1] = detail->replacement ? detail->replacement->yscale : detail->scaleY;
        }
    }
    // Comes after the fullbright layer, so a glow replacement wins over it.
    if (hasReplacement(picture, 254))
        if (const CachedTexture* glow = texcache_getTexture(picture, 254, 0, 1)) m->glowMap = glow->texture;
    if (hasReplacement(picture, 253))
        if (const CachedTexture* spec = texcache_getTexture(picture, 253, 0, method))
            m->specMap = spec->texture;
    if (hasReplacement(picture, 252)) {
        if (const CachedTexture* normal = texcache_getTexture(picture, 252, 0, method)) {
            m->normalMap = normal->texture;
            if (normal->replacement) {
                // For a normal map the replacement's two specular fields hold the parallax scale
                // and bias, which end up in the normalBias uniform.
                m->normalBias[0] = normal->replacement->specpower;
                m->normalBias[1] = normal->replacement->specfactor;
            }
        }
    }
}

// Binds a texture on the next unit and points the sampler uniform at it.
struct UnitCounter {
    // Starts at 0 for every luster_applyMaterial, so a map's unit depends on what was bound before
    // it: the diffuse map has unit 0 alone, but unit 1 after a normal map.
    int next = 0;
    void bind(GLenum target, uint32_t texture, int32_t location) {
        glstate_setActiveTexture(GL_TEXTURE0 + uint32_t(next));
        glstate_bindTexture(target, texture);
        gl.uniform1i(location, next);
        next++;
    }
};

// v transformed by the column-major 4 x 4 matrix (w = 1).
void transformPoint(const float m[16], const float in[3], float out[3]) {
    for (int r = 0; r < 3; r++)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
}

// Gives a x b in column-major order. The product is built in a local array, so out may be a or b,
// which the shadow matrix code relies on.
void multiply(const float a[16], const float b[16], float out[16]) {
    float t[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a[k * 4 + r] * b[c * 4 + k];
            t[c * 4 + r] = sum;
        }
    memcpy(out, t, sizeof t);
}

// A full circle has 2048 steps and the mask wraps any angle into it, so -1 reads entry 2047.
// Callers add 512, a quarter circle, to get the cosine.
float tableSin(int angle) {
    return float(sineTable[angle & 2047]) / 16383.0f;
}

// Frees each index array before its bucket and reads the next link before the bucket goes. The
// table is freed before the state is cleared, because clearing drops its pointers.
void material_reset() {
    for (LusterBucket* bucket = lusterMaterialState.buckets; bucket;) {
        LusterBucket* next = bucket->next;
        memory_free(bucket->indices);
        memory_free(bucket);
        bucket = next;
    }
    hash_free(&lusterMaterialState.bucketTable);
    lusterMaterialState = {};
    currentProgramDrawable = true;
}
const TestResetHook resetHook(material_reset);

} // namespace

bool luster_artMapPixels(int tile, uint8_t* out, int32_t outBytes) {
    if (tile < 0 || tile >= MAXTILES) return false;
    const int32_t width = tileSize[tile].x, height = tileSize[tile].y;
    // The size is multiplied in 64 bits so that it cannot overflow before the comparison. A buffer
    // that is too small is refused before anything is written.
    if (width <= 0 || height <= 0 || int64_t(width) * height > outBytes) return false;
    const uint8_t* columns = tilePixels[tile];
    if (!columns) return false;
    // Tile pixels are stored column by column. In a tile 4 wide and 8 high, the pixel at x 2, y 3
    // is read from 2 x 8 + 3 = 19 and written to 3 x 4 + 2 = 14.
    for (int32_t x = 0; x < width; x++)
        for (int32_t y = 0; y < height; y++)
            out[size_t(y) * size_t(width) + size_t(x)] = columns[size_t(x) * size_t(height) + size_t(y)];
    return true;
}

// Only marks the buckets: their stored materials keep the old texture names until
// luster_makeTileMaterial runs for the pair, so that has to happen before a bucket is drawn from.
void luster_dirtyAllBuckets() {
    for (LusterBucket* bucket = lusterMaterialState.buckets; bucket; bucket = bucket->next)
        bucket->dirty = 1;
}

bool luster_materialDrawable() {
    return currentProgramDrawable;
}

// Fetches the bucket first, so even a picture out of range returns one, with a default material
// and the bucket's dirty mark untouched. Valid pictures get a diffuse map on both paths, as a
// fallback for when the art map is not used.
LusterBucket* luster_makeTileMaterial(LusterMaterial* material, int16_t picture, uint8_t palette,
                                      int8_t shade, uint8_t visibility, uint32_t method) {
    LusterBucket* bucket = findOrMakeBucket(picture, palette);
    materialDefaults(material);
    if (picture < 0 || picture >= MAXTILES) return bucket;

    // The pixels must be loaded first, because luster_artMapPixels fails for a tile that has none
    // in memory.
    if (!tilePixels[picture]) tiles_loadTile(picture);
    const CachedTexture* tex = texcache_getTexture(picture, palette, 0, method);
    if (tex) {
        material->diffuseMap = tex->texture;
        if (tex->replacement) {
            material->diffuseScale[0] = tex->replacement->xscale;
            material->diffuseScale[1] = tex->replacement->yscale;
        }
    }
    if (r_pr_artmapping && r_texfilter == 0 && !(globalflags & 1) && picture <= LAST_ART_MAPPED_TILE &&
        (!tex || !tex->replacement))
        artMapPath(material, picture, palette, shade, visibility, method);
    else
        replacementPath(material, tex, picture, palette, shade, method);

    // The bucket takes only the first material after it became dirty. Later calls with another
    // shade or visibility fill the caller's material and leave the bucket's alone.
    if (bucket->dirty) {
        bucket->material = *material;
        bucket->dirty = 0;
    }
    return bucket;
}

// Works in three stages: pick the light of this pass, derive the program bits from material,
// settings and light, then bind and upload what the bits ask for. Each call needs a
// luster_releaseMaterial with the returned bits.
int luster_applyMaterial(const LusterMaterial* m, const int16_t* lights, int lightcount) {
    const int pass = lusterCurLight;
    const light* L = nullptr;
    // The pass number indexes the plane's light list. With 2 lights, passes 0 and 1 find one and
    // pass 2 has none, which leaves out the light bits.
    if (lightcount > 0 && lights && pass >= 0 && pass < lightcount && lights[pass] >= 0 &&
        lights[pass] < LUSTER_MAX_LIGHTS)
        L = &lusterLights[lights[pass]];
    // A light a script broke after it was culled (range, radius or sector) is left out of the pass.
    if (L && !luster_lightUsable(*L)) L = nullptr;

    uint32_t bits = 0;
    // Frame 0 lies at offset 0 of the frame buffer: only the marker means "no next frame".
    if (m->nextFrameData != LUSTER_NO_FRAME) bits |= PR_BIT_ANIM_INTERPOLATION;
    if (pass != 0 && lightcount != 0) bits |= PR_BIT_LIGHTING_PASS;
    if (r_pr_normalmapping && m->normalMap) bits |= PR_BIT_NORMAL_MAP;
    // The override mask is tested here as well as below, so that masking out the art map selects
    // the diffuse map rather than leaving the surface without either.
    if (r_pr_artmapping && r_texfilter == 0 && m->artMap && !(globalflags & 1) &&
        (lusterState.overrideBits & PR_BIT_ART_MAP))
        bits |= PR_BIT_ART_MAP;
    else if (m->diffuseMap)
        bits |= PR_BIT_DIFFUSE_MAP | PR_BIT_DIFFUSE_MAP2;
    if (m->highPalookupMap) bits |= PR_BIT_HIGHPALOOKUP_MAP;
    if (r_detailmapping && m->detailMap) bits |= PR_BIT_DIFFUSE_DETAIL_MAP;
    bits |= PR_BIT_DIFFUSE_MODULATION;
    if (r_pr_specularmapping && m->specMap) bits |= PR_BIT_SPECULAR_MAP;
    if (m->specMaterial[0] != 15.0f || m->specMaterial[1] != 1.0f || r_pr_overridespecular)
        bits |= PR_BIT_SPECULAR_MATERIAL;
    // Fog, mirror and glow belong to the surface, not to a light; adding them again in every
    // lighting pass would brighten the result with each light.
    if (pass == 0) {
        // With fog switched off the GL fog parameters are whatever was set last, at first GL's own
        // (exponential, density 1, black), which would turn every material without an art map black.
        if (m->mirrorMap)
            bits |= PR_BIT_MIRROR_MAP;
        else if (!m->artMap && !r_nofog)
            bits |= PR_BIT_FOG;
        if (r_glowmapping && m->glowMap) bits |= PR_BIT_GLOW_MAP;
    }
    if (L) {
        // A radius of 0 is a plain point light, any other a spot. Shadow map and light map both
        // need the projection matrix, so each brings that bit along.
        if (L->radius) {
            bits |= PR_BIT_SPOT_LIGHT | PR_BIT_POINT_LIGHT;
            if (L->rtindex >= 0 && lusterState.fbos && L->rtindex < lusterState.fboCount &&
                lusterState.fbos[L->rtindex].depth)
                bits |= PR_BIT_SHADOW_MAP | PR_BIT_PROJECTION_MAP;
            if (L->lightmap) bits |= PR_BIT_LIGHT_MAP | PR_BIT_PROJECTION_MAP;
        } else {
            bits |= PR_BIT_POINT_LIGHT;
        }
    }
    // Masked before the program is chosen, and every block below tests these bits, so only
    // uniforms of features in the program are set.
    bits &= lusterState.overrideBits;

    LusterProgram* program = luster_getProgram(bits | PROGRAM_FRAME_BITS);
    currentProgramDrawable = !program->failed;
    // A program that failed to link cannot be made current; none is, and the draw is skipped.
    glstate_useProgram(program->failed ? 0 : program->handle);
    // Nothing that needs undoing has been set yet. luster_releaseMaterial skips its undo for a
    // failed program too, which keeps the attribute stack balanced.
    if (program->failed) return int(bits);

    glstate_bindSampler(0, (bits & PR_BIT_ART_MAP) ? 0x200 : 2);
    UnitCounter units;

    if (bits & PR_BIT_ANIM_INTERPOLATION) {
        const auto* frame = static_cast<const uint8_t*>(m->nextFrameData);
        // A location of -1 means the linked program does not use the attribute; cast to unsigned
        // it would be an invalid index.
        if (program->attrib_nextFrameData >= 0) {
            gl.enableVertexAttribArray(GLuint(program->attrib_nextFrameData));
            gl.vertexAttribPointer(GLuint(program->attrib_nextFrameData), 3, GL_FLOAT, GL_FALSE, 60, frame);
        }
        if (program->attrib_nextFrameNormal >= 0) {
            gl.enableVertexAttribArray(GLuint(program->attrib_nextFrameNormal));
            gl.vertexAttribPointer(GLuint(program->attrib_nextFrameNormal), 3, GL_FLOAT, GL_FALSE, 60,
                                   frame + 12);
        }
        gl.uniform1f(program->uniform_frameProgress, m->frameProgress);
    }
    float correction[4] = {colorCorrection[0], colorCorrection[1], colorCorrection[2], colorCorrection[3]};
    if (lusterState.picking) {
        // Pick colours are codes, not colours: no gamma, contrast or saturation may change them.
        const float neutral[4] = {1.0f, 1.0f, 1.0f, 0.0f};
        memcpy(correction, neutral, sizeof correction);
    }
    if (bits & PR_BIT_LIGHTING_PASS) {
        // Straight to GL, past the state cache: the matching popAttrib turns blending off again
        // behind the cache's back, and a cached enable would skip every later pass's.
        gl.pushAttrib(GL_COLOR_BUFFER_BIT);
        gl.enable(GL_BLEND);
        // Adds the light to what earlier passes drew. A negative light reverses this to
        // destination minus source, so 0.5 on screen and 0.2 of light leave 0.3.
        gl.blendFunc(GL_ONE, GL_ONE);
        if (L && (L->publicFlags & LIGHT_PUBLIC_NEGATIVE)) gl.blendEquation(GL_FUNC_REVERSE_SUBTRACT);
        if (correction[0] > 1.0f) correction[0] = 1.0f;
    }
    gl.uniform4f(program->uniform_colorCorrection, correction[0], correction[1], correction[2],
                 correction[3]);

    if (bits & PR_BIT_NORMAL_MAP) {
        // Engine coordinates (x, y, z) become (y, -z/16, -x), as for the lights below: (100, 200,
        // 1600) gives (200, -100, -100). The division is there because engine z is 16 times finer
        // than x and y.
        float eye[3] = {viewPosYF, -viewPosZF / 16.0f, -viewPosXF};
        if (m->useModelTransform) transformPoint(lusterInverseModelMatrix, eye, eye);
        gl.uniform3f(program->uniform_eyePosition, eye[0], eye[1], eye[2]);
        units.bind(GL_TEXTURE_2D, m->normalMap, program->uniform_normalMap);
        if (r_pr_overrideparallax)
            gl.uniform2f(program->uniform_normalBias, r_pr_parallaxscale, r_pr_parallaxbias);
        else
            gl.uniform2f(program->uniform_normalBias, m->normalBias[0], m->normalBias[1]);
        if (m->tbnData) {
            const auto* tbn = static_cast<const uint8_t*>(m->tbnData);
            const int32_t locations[3] = {program->attrib_T, program->attrib_B, program->attrib_N};
            for (int i = 0; i < 3; i++) {
                if (locations[i] < 0) continue;
                gl.enableVertexAttribArray(GLuint(locations[i]));
                gl.vertexAttribPointer(GLuint(locations[i]), 3, GL_FLOAT, GL_FALSE, 60, tbn + 12 * i);
            }
        }
    }
    if (bits & PR_BIT_ART_MAP) {
        units.bind(GL_TEXTURE_2D, m->artMap, program->uniform_artMap);
        units.bind(GL_TEXTURE_2D, m->basePalMap, program->uniform_basePalMap);
        units.bind(GL_TEXTURE_RECTANGLE, m->lookupMap, program->uniform_lookupMap);
        gl.uniform1f(program->uniform_shadeOffset, float(m->shadeOffset));
        // The shade grows with the eye distance times the view's visibility as the engine scales it for
        // this render mode (32 times the map's visibility with the newest shading), which keeps it within
        // a row of the software renderer's shade by depth straight ahead; the map's visibility itself
        // would shade some 25 times too lightly.
        float visibility;
        // Example for mode 4: a factor of 1024 and a material visibility of 16 give 1024 / 262144
        // x 16 = 0.0625. The other modes choose between two fixed rates, and mode 0 always gets
        // the smaller one, its product being 0.
        if (r_usenewshading == 4)
            visibility = float(viewVisibilityFactor) / 262144.0f * m->visibility;
        else if (float(r_usenewshading) * float(viewVisibility) * m->visibility > 1.0f)
            visibility = 0.0015673676f;
        else
            visibility = 0.0010221963f;
        gl.uniform1f(program->uniform_visibility, visibility);
    }
    if (bits & PR_BIT_DIFFUSE_MAP) {
        units.bind(GL_TEXTURE_2D, m->diffuseMap, program->uniform_diffuseMap);
        gl.uniform2f(program->uniform_diffuseScale, m->diffuseScale[0], m->diffuseScale[1]);
    }
    if (bits & PR_BIT_HIGHPALOOKUP_MAP)
        units.bind(GL_TEXTURE_3D, m->highPalookupMap, program->uniform_highPalookupMap);
    if (bits & PR_BIT_DIFFUSE_DETAIL_MAP) {
        units.bind(GL_TEXTURE_2D, m->detailMap, program->uniform_detailMap);
        // Without a normal map the detail scale is multiplied by the diffuse scale, so 4 and 2
        // give 8; with one it is passed alone.
        if (bits & PR_BIT_NORMAL_MAP)
            gl.uniform2f(program->uniform_detailScale, m->detailScale[0], m->detailScale[1]);
        else
            gl.uniform2f(program->uniform_detailScale, m->detailScale[0] * m->diffuseScale[0],
                         m->detailScale[1] * m->diffuseScale[1]);
    }
    // The modulation travels as the current GL colour, not as a uniform, so a colour set between
    // this call and the draw would replace it.
    if (bits & PR_BIT_DIFFUSE_MODULATION)
        gl.color4ub(m->diffuseModulation[0], m->diffuseModulation[1], m->diffuseModulation[2],
                    m->diffuseModulation[3]);
    if (bits & PR_BIT_SPECULAR_MAP) units.bind(GL_TEXTURE_2D, m->specMap, program->uniform_specMap);
    if (bits & PR_BIT_SPECULAR_MATERIAL) {
        if (r_pr_overridespecular)
            gl.uniform2f(program->uniform_specMaterial, r_pr_specularpower, r_pr_specularfactor);
        else
            gl.uniform2f(program->uniform_specMaterial, m->specMaterial[0], m->specMaterial[1]);
    }
    if (bits & PR_BIT_MIRROR_MAP) units.bind(GL_TEXTURE_RECTANGLE, m->mirrorMap, program->uniform_mirrorMap);
    if (bits & PR_BIT_FOG) gl.uniform1i(program->uniform_linearFog, r_usenewshading >= 2);
    if (bits & PR_BIT_GLOW_MAP) units.bind(GL_TEXTURE_2D, m->glowMap, program->uniform_glowMap);

    if ((bits & PR_BIT_POINT_LIGHT) && L) {
        const float world[3] = {float(L->y), -float(L->z) / 16.0f, -float(L->x)};
        float inView[3];
        transformPoint(lusterCurModelview, world, inView);
        float inObject[3] = {world[0], world[1], world[2]};
        if (m->useModelTransform) transformPoint(lusterInverseModelMatrix, world, inObject);
        if (bits & PR_BIT_SPOT_LIGHT) {
            // The spot's direction from its angle and its pitch, one unit from the light.
            const int pitch = getangle(128, L->horiz - 100);
            const float cosPitch = tableSin(pitch + 512), sinPitch = tableSin(pitch);
            const float dir[3] = {world[0] + tableSin(L->angle) * cosPitch, world[1] - sinPitch,
                                  world[2] - tableSin(L->angle + 512) * cosPitch};
            float dirView[3];
            transformPoint(lusterCurModelview, dir, dirView);
            // Both ends are transformed and then subtracted, so the matrix's translation cancels
            // out and only the direction is left.
            gl.uniform3f(program->uniform_spotDir, dirView[0] - inView[0], dirView[1] - inView[1],
                         dirView[2] - inView[2]);
            // Both radii are angles, compared by cosine, and the smaller angle has the larger one.
            // Radius 512 and fade radius 256 give about 0 and 0.707, so the fade scale is about
            // 1.414.
            const float outer = tableSin(L->radius + 512), inner = tableSin(L->faderadius + 512);
            // Equal radii (or a fade radius outside the cone) make a hard edge instead of a division by
            // zero or a cone lit outside and dark inside.
            const float span = inner - outer;
            gl.uniform2f(program->uniform_spotRadius, outer, span > 1e-6f ? 1.0f / span : 1e6f);
        }
        if (bits & PR_BIT_PROJECTION_MAP) {
            // Maps clip coordinates from -1..1 to texture coordinates 0..1. The combined matrix
            // applies from right to left: model (if used), light transform, light projection, then
            // this bias.
            static const float bias[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
            float matrix[16];
            multiply(bias, L->proj, matrix);
            multiply(matrix, L->transform, matrix);
            if (m->useModelTransform) multiply(matrix, lusterModelMatrix, matrix);
            gl.uniformMatrix4fv(program->uniform_shadowProjMatrix, 1, GL_FALSE, matrix);
        }
        if (bits & PR_BIT_SHADOW_MAP)
            units.bind(GL_TEXTURE_2D, lusterState.fbos[L->rtindex].depth, program->uniform_shadowMap);
        if (bits & PR_BIT_LIGHT_MAP) units.bind(GL_TEXTURE_2D, L->lightmap, program->uniform_lightMap);

        // The light travels in the fixed-function light 0: ambient holds its position in view
        // space, specular its position in object space. Unlike GL_POSITION, these parameters are
        // not transformed by the current modelview matrix.
        const float ambient[4] = {inView[0], inView[1], inView[2], 1.0f};
        const float specular[4] = {inObject[0], inObject[1], inObject[2], 1.0f};
        float diffuse[4] = {L->r / 255.0f, L->g / 255.0f, L->b / 255.0f, 1.0f};
        // Pass 0 does not blend, so a negative light has to subtract through its colour: red 255
        // becomes -1. Later passes keep the colour positive and subtract by the blend equation.
        if (pass == 0 && (L->publicFlags & LIGHT_PUBLIC_NEGATIVE))
            for (int i = 0; i < 3; i++)
                diffuse[i] = -diffuse[i];
        // The range is scaled down before squaring: 2000 becomes 2 and gives 0.25. A range of 0
        // gives 0 instead of a division by zero.
        const float reach = float(L->range) / 1000.0f;
        gl.lightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        gl.lightfv(GL_LIGHT0, GL_SPECULAR, specular);
        gl.lightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        gl.lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, reach != 0 ? 1.0f / (reach * reach) : 0.0f);
    }
    glstate_setActiveTexture(GL_TEXTURE0);
    return int(bits);
}

// Fetches the program again from the bits to learn which vertex arrays were enabled; left on, they
// would make later draws read from old pointers. The textures stay bound to their units.
void luster_releaseMaterial(int bits) {
    const LusterProgram* program = luster_getProgram(uint32_t(bits) | PROGRAM_FRAME_BITS);
    if (!program->failed) {
        if (bits & PR_BIT_ANIM_INTERPOLATION) {
            if (program->attrib_nextFrameNormal >= 0)
                gl.disableVertexAttribArray(GLuint(program->attrib_nextFrameNormal));
            if (program->attrib_nextFrameData >= 0)
                gl.disableVertexAttribArray(GLuint(program->attrib_nextFrameData));
        }
        // Matches the pushAttrib of luster_applyMaterial, so the bits must be exactly those it
        // returned, or the attribute stack goes out of balance.
        if (bits & PR_BIT_LIGHTING_PASS) gl.popAttrib();
        if (bits & PR_BIT_NORMAL_MAP)
            for (int32_t location : {program->attrib_T, program->attrib_B, program->attrib_N})
                if (location >= 0) gl.disableVertexAttribArray(GLuint(location));
    }
    glstate_useProgram(0);
}

// Sets up material and vertex layout for one tile, whose vertices come from the stream buffer. The
// bits are held until luster_endHudTile, so these pairs cannot be nested.
void luster_beginHudTile(int16_t picture, uint8_t palette, int8_t shade, uint32_t method) {
    LusterMaterial material;
    luster_makeTileMaterial(&material, picture, palette, shade, 0, method);
    const int saved = lusterCurLight;
    // Forces pass 0, since a number left from a lighting pass would drop fog and glow; the old one
    // is restored afterwards.
    lusterCurLight = 0;
    lusterMaterialState.heldBits = uint32_t(luster_applyMaterial(&material, nullptr, 0));
    lusterCurLight = saved;
    glstate_bindSampler(0, (lusterMaterialState.heldBits & PR_BIT_ART_MAP) ? 513 : 3);
    glstate_bindBuffer(GL_ARRAY_BUFFER, streamBuffer.buffer);
    // A vertex takes 20 bytes: three position floats at 0 and two texture coordinates at 12. The
    // pointers are offsets into the buffer bound just above, so that binding must come first.
    gl.vertexPointer(3, GL_FLOAT, 20, nullptr);
    gl.texCoordPointer(2, GL_FLOAT, 20, reinterpret_cast<const void*>(12));
}

void luster_endHudTile() {
    luster_releaseMaterial(int(lusterMaterialState.heldBits));
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
}
