// Voxel models in Prism: the model-to-eye matrix, colour and blending, the two texture ways and the
// draw from the model's static buffers.
#include "engine/models/voxdraw.h"

#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/spriteext.h"
#include "engine/models/model.h"
#include "engine/models/modeldraw.h"
#include "engine/models/voxmodel.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_stream.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace {

VoxelModel* const EMPTY_SLOT = reinterpret_cast<VoxelModel*>(~uintptr_t(0));

// The record model_computeSpriteMatrix reads for the same tsprite: the owner as an unsigned number,
// every owner past the records (and so an owner of -1) sharing the last one. Reading sprite 0's record
// for an ownerless tsprite mixed two records' offsets into one placement.
const SpriteExtension& extensionOf(const tsprite* tspr) {
    static const SpriteExtension none{};
    if (!spriteExtension) return none;
    return spriteExtension[std::min<int32_t>(uint16_t(tspr->owner), SPRITE_SIDE_RECORDS - 1)];
}

const sprite* ownerOf(const tsprite* tspr) {
    return sprites && tspr->owner >= 0 && tspr->owner < MAXSPRITES ? &sprites[tspr->owner] : nullptr;
}

void setTextureParameters() {
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The slot texture: each texel's palette index, stored transposed as Prism stores ART tiles.
uint32_t makeSlotTexture(const VoxelModel* m) {
    const int32_t w = m->mesh.textureWidth, h = m->mesh.textureHeight;
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    const auto* texels = reinterpret_cast<const uint32_t*>(m->mesh.texels);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            indices[size_t(x) * size_t(h) + size_t(y)] =
                uint8_t(texels[size_t(y) * size_t(w) + size_t(x)] >> 24);
    GLuint name = 0;
    gl.genTextures(1, &name);
    glstate_bindTexture(GL_TEXTURE_2D, name);
    setTextureParameters();
    if (glInfo.maxAnisotropy >= 1.0f) gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RED, h, w, 0, GL_RED, GL_UNSIGNED_BYTE, indices.data());
    return name;
}

// The true-colour texture of a palette: palette-indexed models through the palette's shade-0 table and
// the current base palette, true-colour models through the palette's tint; both through the brightness
// table (level 0 while the display applies brightness itself).
uint32_t makePaletteTexture(const VoxelModel* m, int palette) {
    const int32_t w = m->mesh.textureWidth, h = m->mesh.textureHeight;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    const auto* texels = reinterpret_cast<const uint32_t*>(m->mesh.texels);
    const uint8_t* bright =
        brightnessTable[sdlayer_gammaWorks ? 0 : std::clamp(palette_currentBrightness(), 0, 15)];
    const uint8_t* colours = basePalettes[palette_currentBasePalette()];
    if (!colours) colours = defaultPalette;
    const uint8_t* lookup = palookup[palette & 255] ? palookup[palette & 255] : palookup[0];
    uint8_t* out = rgba.data();
    for (const uint32_t texel : std::span(texels, size_t(w) * size_t(h))) {
        if (m->paletteIndexed) {
            const int index = lookup ? lookup[texel >> 24] : int(texel >> 24);
            for (int c = 0; c < 3; c++)
                out[c] = bright[colours[index * 3 + c]];
            out[3] = 255;
        } else {
            out[0] = bright[(texel >> 16) & 255];
            out[1] = bright[(texel >> 8) & 255];
            out[2] = bright[texel & 255];
            out[3] = 255;
            hightile_applyTint(out, palette, 1);
        }
        out += 4;
    }
    GLuint name = 0;
    gl.genTextures(1, &name);
    glstate_bindTexture(GL_TEXTURE_2D, name);
    setTextureParameters();
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return name;
}

// Unit 0's sampler object by its glSamplers index (with sampler objects), else none.
void bindUnit0Sampler(int32_t index) {
    if (!(glInfo.features & GLFEATURE_SAMPLER_OBJECTS)) return;
    const int32_t chosen = glstate_samplersUsable() ? index : 0;
    gl.bindSampler(0, glSamplers[chosen]);
    glState.unitSampler[0] = chosen;
}

GLenum blendFactor(uint8_t code) {
    static const GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                         GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    return code < GLBLEND_FACTOR_COUNT ? factors[code] : GL_ONE;
}

} // namespace

int prism_voxdraw(VoxelModel* m, tsprite* tspr) {
    if (!m || m == EMPTY_SLOT || !tspr || (tspr->cstat & 0x20)) return 0;
    glstate_debugMessage(3, "prism_voxdraw(m:%p, tspr:%p)", static_cast<void*>(m), static_cast<void*>(tspr));
    // A context made since the buffers were last uploaded (a mode set in another render mode) has none.
    if (!m->vertexBuffer) voxel_uploadBuffers(m);

    const SpriteExtension& ext = extensionOf(tspr);
    const sprite* owner = ownerOf(tspr);
    const bool xflip = drawCstat & 4, yflip = drawCstat & 8;
    const float w = m->head.baseScale, s = m->head.scale;

    // Transform.
    float mx = 0.8f * float(tspr->xrepeat) * s / 64.0f;
    if (owner && (owner->cstat & 0x30) == 0x10) mx *= 1.25f;
    const float zs = float(tspr->yrepeat) * s / 64.0f;
    const float k = float(33554432.0 / (double(viewRangeFloat) * double(viewWidthFloat)));
    const float kz = float(32.0 / (double(viewWidthFloat) * prismXyAspect));
    const int o = tspr->xoffset;
    const int g = ext.angoff;
    float ox = float(o) * float(sineTable[g & 2047]) / 1048576.0f;
    float oy = -float(o) * float(sineTable[(g + 512) & 2047]) / 1048576.0f;
    if (xflip) ox = -ox, oy = -oy;
    float origin[3];
    origin[1] = (float(ext.positionOffsetX + tspr->x - viewPosX) / 1024.0f - oy * mx) * k;
    origin[0] = (float(ext.positionOffsetY + tspr->y - viewPosY) / 1024.0f - ox * mx) * k;
    const float a = !yflip ? 4.0f : (owner && (owner->cstat & 0x30)) ? -4.0f : 4.0f;
    float zTerm = zs * m->head.zadd * w;
    if (yflip) zTerm = -zTerm;
    const double z = double(ext.positionOffsetZ) + tspr->z - double(a) * tspr->yrepeat * tspr->yoffset * s -
                     viewPosZ - ((tspr->clipdist & 0x01) ? 1 : 0);
    origin[2] = (float(z * (-1.0 / 16384.0)) + zTerm) * kz;

    // The layer that lands on the sprite's z: the pivot's, where the software renderer draws the voxel
    // and both renderers' pick boxes place it. A tsprite with cstat bit 15 and render flag 0x10 keeps
    // the model's middle there.
    float h = m->pivot[2];
    if ((tspr->cstat & 0x8000) && (tspr->clipdist & 0x10)) h = float(m->size[2]) / 2.0f;
    if (yflip) h = float(m->size[2]) - h;

    float mat[16] = {};
    model_computeSpriteMatrix(tspr, origin, mat, k);
    float c0 = -w * mx * k / 64.0f;
    if (xflip) c0 = -c0;
    const float c1 = -w * mx * k / 64.0f;
    float c2 = -w * zs * kz / 64.0f;
    if (yflip) c2 = -c2;
    for (int r = 0; r < 3; r++) {
        const float column1 = mat[4 + r], column2 = mat[8 + r];
        mat[r] *= c0;
        mat[4 + r] = column2 * c1;
        mat[8 + r] = column1 * c2;
        mat[12 + r] -= mat[r] * m->pivot[0] + mat[4 + r] * m->pivot[1] + mat[8 + r] * h;
    }
    mat[3] = mat[7] = mat[11] = 0;
    mat[15] = 1;
    if (prismRecipHalfXSigned < 0) { // a mirror pass: row 0 negated
        mat[0] = -mat[0];
        mat[4] = -mat[4];
        mat[8] = -mat[8];
        mat[12] = -mat[12];
    }
    gl.matrixMode(GL_MODELVIEW);
    gl.loadMatrixf(mat);
    const bool notMirrored = prismRecipHalfXSigned >= 0;
    gl.frontFace((yflip != notMirrored) == xflip ? GL_CCW : GL_CW);
    glstate_enable(GL_CULL_FACE);
    gl.cullFace(GL_BACK);

    // Colour.
    const int32_t shades = std::max<int32_t>(shadeCount, 1);
    const int32_t shade = std::max(0, int32_t(float(drawShade) * r_shadescale) + m->head.shadeOffset);
    const float v = float(shades - std::min(shades, shade)) / float(shades);
    const HightileTint& tint = hightileTints[drawPal & 255];
    float colour[3] = {v, v, v};
    if (tint.flags & 0xC4) {
    } else if (m->head.flags & 1) {
        modelStoreState.drawingActive = 1;
    } else {
        colour[0] = v * float(tint.r) / 255.0f;
        colour[1] = v * float(tint.g) / 255.0f;
        colour[2] = v * float(tint.b) / 255.0f;
    }
    const HightileTint& global = hightileTints[255];
    if (!(global.r == 255 && global.g == 255 && global.b == 255))
        for (int c = 0; c < 3; c++)
            colour[c] *= float((&global.r)[c]) / 255.0f;

    // Blending.
    const bool translucent = tspr->cstat & 0x2;
    int slot = -1;
    if (tspr->clipdist & 0x10)
        slot = tspr->picnum;
    else if (tspr->picnum >= 0 && tspr->picnum < MAXTILES)
        slot = tileToVoxel[tspr->picnum];
    float alpha = 1.0f;
    if (tspr->clipdist & 0x01) {
        gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else if (slot >= 0 && slot < MAXVOXELS && (voxelFlags[slot] & 1)) {
        alpha = 1.0f;
    } else {
        const GlBlendMode& blend = glBlendModes[tspr->blend][(tspr->cstat >> 9) & 1];
        alpha = (1.0f - ext.alpha) * (translucent ? blend.alpha : 1.0f);
        if (translucent)
            gl.blendFunc(blendFactor(blend.sourceFactor), blendFactor(blend.destinationFactor));
        else
            gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (translucent || ext.alpha > 0.0f || alpha < 1.0f)
        glstate_enable(GL_BLEND);
    else
        glstate_disable(GL_BLEND);

    // Shade by distance, then the texture.
    const bool indexed =
        m->paletteIndexed && currentRendmode == 3 && r_useindexedcolortextures && r_texfilter == 0;
    if (indexed || (r_usetileshades && !(globalflags & 1))) {
        colour[0] = colour[1] = colour[2] = 1.0f;
        const double along =
            (double(tspr->x) - viewPosX) * prismCosAngRange + (double(tspr->y) - viewPosY) * prismSinAngRange;
        const double d = std::fabs(along * double(drawVisibility) * double(viewXScaleInv) / 2147483648.0);
        const int64_t add = int64_t(std::min(1e9, d)); // 1e9 too for a distance that is not a number
        drawShade = int32_t(std::clamp<int64_t>(int64_t(drawShade) + add, 0, std::max(shadeCount - 1, 0)));
    }
    const int32_t savedClamp = prism_getClampMode();
    prism_setUniformClamp(0);
    glstate_setActiveTexture(GL_TEXTURE0);
    if (indexed) {
        if (!m->slotTexture) m->slotTexture = makeSlotTexture(m);
        glstate_bindTexture(GL_TEXTURE_2D, m->slotTexture);
        prism_setUniformUsePalette(1);
        prism_applyPaletteUniforms();
        bindUnit0Sampler(currentRendmode != 4 ? 6 : 2);
        const float whole[4] = {0, 0, 1, 1};
        prism_setUniformTexturePosSize(whole);
        prism_setUniformVisFactor(0);
    } else {
        uint32_t& texture = m->head.textures[drawPal & 255];
        if (!texture) texture = makePaletteTexture(m, drawPal & 255);
        glstate_bindTexture(GL_TEXTURE_2D, texture);
        prism_setUniformUsePalette(0);
        bindUnit0Sampler(currentRendmode != 4 ? 5 : 1);
    }
    prism_setUniformFogEnabled(0);

    // Draw.
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->indexBuffer);
    glstate_bindBuffer(GL_ARRAY_BUFFER, m->vertexBuffer);
    gl.vertexPointer(3, GL_FLOAT, 20, nullptr);
    gl.clientActiveTexture(GL_TEXTURE0);
    gl.texCoordPointer(2, GL_FLOAT, 20, reinterpret_cast<const void*>(12));
    gl.color4f(colour[0], colour[1], colour[2], alpha);
    gl.drawElements(GL_TRIANGLES, GLsizei(int64_t(m->mesh.quadCount) * 6), GL_UNSIGNED_INT, nullptr);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);

    // End.
    prism_setUniformClamp(savedClamp);
    prism_setUniformUsePalette(1);
    prism_setUniformFogEnabled(r_nofog ? 0 : 1);
    prism_bindStreamVertexLayout();
    glstate_disable(GL_CULL_FACE);
    // The draws after this one (sprites, masked walls, HUD models) find blending on with the plain
    // alpha blend and counter-clockwise front faces, as every caller had them before the voxel.
    gl.frontFace(GL_CCW);
    if (translucent) gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glstate_enable(GL_BLEND);
    gl.matrixMode(GL_MODELVIEW);
    gl.loadIdentity();
    modelStoreState.drawingActive = 0;
    return 1;
}

namespace {
// The model of a voxel slot; null for a number outside the slots.
VoxelModel* slotModel(int slot) {
    return slot >= 0 && slot < MAXVOXELS ? voxelModels[slot] : nullptr;
}
} // namespace

int voxel_drawSlot(int slot, tsprite* tspr) {
    return prism_voxdraw(slotModel(slot), tspr);
}

int voxel_slotExtent(int slot, float* xSize, float* zSize, float* zOffset, float* scale) {
    const VoxelModel* m = slotModel(slot);
    if (!m) return 0;
    *xSize = float(m->size[0]);
    *zSize = float(m->size[2]);
    *zOffset = m->pivot[2];
    *scale = m->head.baseScale * m->head.scale;
    return 1;
}

int voxel_drawListModel(Model* model, tsprite* tspr) {
    if (!model || model->kind != MODEL_KIND_VOXEL) return 0;
    return prism_voxdraw(reinterpret_cast<VoxelModel*>(model), tspr);
}
