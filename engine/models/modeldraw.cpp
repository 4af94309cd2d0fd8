// MD3 models in Prism: the streaming ring, the model-to-eye matrix, the render state and the surfaces.
#include "engine/models/modeldraw.h"

#include "engine/art/defs_tiles.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/spriteext.h"
#include "engine/models/md3file.h"
#include "engine/models/model.h"
#include "engine/models/modelanim.h"
#include "engine/models/modelskin.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_sprite.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_upload.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Draws a tsprite as an MD3 model: vertices are blended between two frames on the processor, and
// one matrix then carries them into eye space. prism_md3draw drives the work: it picks the model,
// readies the shared buffers, advances the animation, loads the skins, derives the vertex factors
// and the matrix, sets the render state and goes through the surfaces. For a surface, eyePoint
// fills the scratch, orderTriangles may read it back to sort, and the draw takes its vertices from
// the ring or the scratch. The next surface overwrites the scratch and model->triangleOrder, so
// their contents serve one surface at a time.
ModelVoxelDrawHook modelVoxelDrawHook;

namespace {

constexpr int EXTENSION_LAST = SPRITE_SIDE_RECORDS - 1; // 16639: every higher owner shares this record

// The uniform changes in prism_md3draw hang on this answer, taken once before the surfaces so that
// setting and restoring agree.
bool prismProgramCurrent() {
    return currentRendmode == 3 && prismProgram.currentProgram != 0;
}

// The unsigned cast also covers negative owners: -1 becomes 65535 and lands on the last record
// instead of indexing before the array.
int extensionIndex(int16_t owner) {
    return std::min<int>(uint16_t(owner), EXTENSION_LAST);
}

// The ring: remade whenever r_vbocount asks for more pairs or a larger model was loaded since.
void prepareRing() {
    ModelDrawState& s = modelDrawState;
    const int32_t wanted = std::clamp(r_vbocount, 1, 256);
    const bool grown = modelMaxTriangles > s.ringTriangles || modelMaxVertices > s.ringVertices;
    // Lowering r_vbocount keeps the larger ring; the surface loop then simply cycles through fewer
    // of its pairs.
    if (s.ringCount >= wanted && !grown) return;
    model_freeDrawBuffers(false);
    s.ringIndex = static_cast<uint32_t*>(memory_calloc(size_t(wanted), sizeof(uint32_t)));
    s.ringVertex = static_cast<uint32_t*>(memory_calloc(size_t(wanted), sizeof(uint32_t)));
    s.ringCount = wanted;
    s.ringTriangles = modelMaxTriangles;
    s.ringVertices = modelMaxVertices;
    gl.genBuffers(wanted, s.ringIndex);
    gl.genBuffers(wanted, s.ringVertex);
    for (int32_t i = 0; i < wanted; i++) {
        glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.ringIndex[i]);
        // Six bytes are the three 16-bit indices of a triangle, so 2000 triangles reserve 12000
        // bytes. The null pointer reserves storage without filling it; the contents arrive by
        // mapping at draw time.
        gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(modelMaxTriangles) * 6, nullptr, GL_STREAM_DRAW);
        glstate_bindBuffer(GL_ARRAY_BUFFER, s.ringVertex[i]);
        gl.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(modelMaxVertices) * 12, nullptr, GL_STREAM_DRAW);
    }
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    // model_freeDrawBuffers has put the ring position back to 0.
}

void prepareScratch() {
    ModelDrawState& s = modelDrawState;
    if (s.scratch && s.scratchVertices >= modelMaxVertices) return;
    memory_free(s.scratch);
    // At least one vertex is reserved, so a maximum of 0 still asks for a real block of three
    // floats.
    s.scratchVertices = std::max(modelMaxVertices, 1);
    s.scratch = static_cast<float*>(memory_calloc(size_t(s.scratchVertices) * 3, sizeof(float)));
}

// Column-major, so the panning sits in the fourth column and is added after scaling: u = 0.25 with
// scale 2 and u0 = 0.5 gives 1.0. The given unit stays active afterwards, and the matrix mode goes
// back to modelview, which the callers rely on.
void loadTextureMatrix(uint32_t unit, float u0, float v0, float scale) {
    glstate_setActiveTexture(unit);
    const float m[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1, 0, u0, v0, 1, 1};
    gl.matrixMode(GL_TEXTURE);
    gl.loadMatrixf(m);
    gl.matrixMode(GL_MODELVIEW);
}

// The frame factors of one draw (see the eye-space point below).
struct Factors {
    // Index 0 weighs the current frame and index 1 the next one. Scale, flips and view factors are
    // already multiplied in, so blending and scaling happen in one step.
    float fx[2], fy[2], fz[2];
};

// Eye-space point of vertex v of the two frames, turned by pitch and roll about the pivot when asked.
struct Turn {
    bool on;
    // The pivot is in the raw units of Md3Vertex, because eyePoint adds it before any scaling. cp
    // and sp are the cosine and sine of the pitch, cr and sr those of the roll.
    float px, py, pz, cp, sp, cr, sr;
};

// The output order is model y, z, x, which is the column order the matrix expects. Without a turn
// it is a plain weighted sum; with one, both frames' vertices are turned first and blended
// afterwards.
void eyePoint(const Factors& f, const Turn& turn, const Md3Vertex& a, const Md3Vertex& b, float* out) {
    if (!turn.on) {
        out[0] = f.fy[0] * a.y + f.fy[1] * b.y;
        out[1] = f.fz[0] * a.z + f.fz[1] * b.z;
        out[2] = f.fx[0] * a.x + f.fx[1] * b.x;
        return;
    }
    float o[2][3];
    const Md3Vertex* v[2] = {&a, &b};
    for (int i = 0; i < 2; i++) {
        const float X = v[i]->x + turn.px, Y = v[i]->y + turn.py, Z = v[i]->z + turn.pz;
        // The roll mixes Y and Z, then the pitch mixes X with the rolled height; swapping the two
        // would give another pose. Taking the pivot off again means that zero angles return the
        // vertex unchanged.
        const float rolled = Z * turn.cr - Y * turn.sr;
        o[i][0] = Y * turn.cr + Z * turn.sr - turn.py;
        o[i][1] = -X * turn.sp + turn.cp * rolled - turn.pz;
        o[i][2] = X * turn.cp + turn.sp * rolled - turn.px;
    }
    out[0] = f.fy[0] * o[0][0] + f.fy[1] * o[1][0];
    out[1] = f.fz[0] * o[0][1] + f.fz[1] * o[1][1];
    out[2] = f.fx[0] * o[0][2] + f.fx[1] * o[1][2];
}

// Triangles of the surface in drawing order into model->triangleOrder: far to near by the nearest
// corner when the model uses alpha, else last to first.
void orderTriangles(md3model* model, const Md3Surface& surface, const float* m, const float* points) {
    const int32_t n = surface.header.triangleCount;
    uint16_t* order = model->triangleOrder;
    // Without alpha the depth buffer settles visibility, so no distances are needed: three
    // triangles come out as 2, 1, 0.
    if (!model->usesAlpha) {
        for (int32_t i = 0; i < n; i++)
            order[i] = uint16_t(n - 1 - i);
        return;
    }
    float* depth = model->triangleDepths;
    for (int32_t t = 0; t < n; t++) {
        // Squared distances to the eye sort the same as real ones and save the root. The points
        // must be those of this surface, already written to the scratch, and the matrix must be
        // the one it is drawn with.
        float nearest = INFINITY;
        for (int c = 0; c < 3; c++) {
            const float* p = points + surface.triangles[t].index[c] * 3;
            const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
            const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
            const float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
            nearest = std::min(nearest, x * x + y * y + z * z);
        }
        depth[t] = nearest;
        order[t] = uint16_t(t);
    }
    // Deepest first; equal depths keep file order.
    std::stable_sort(order, order + n, [depth](uint16_t a, uint16_t b) { return depth[a] > depth[b]; });
}

void bindSkin(uint32_t unit, uint32_t texture, const SkinMap* map) {
    // A missing map is allowed and gives the plain key 2.
    const uint32_t key = (map && (map->flags & 2)) ? 66 : 2;
    prism_bindTextureUnit(unit, texture, key);
}

} // namespace

int model_tileHasModel(int tile, int palette) {
    if (!r_models || !model_isInitialised()) return 0;
    const int32_t entry = model_lookupForTile(tile, palette);
    // A negative entry has to be ruled out before it can index tileModels. An entry may name a
    // model and still lack a frame, which counts as no model here.
    return entry >= 0 && tileModels[entry].modelId >= 0 && tileModels[entry].frame >= 0 ? 1 : 0;
}

// Builds the view rotation as two row vectors for the map's x and y directions, turns them by the
// sprite's yaw into columns 0 and 2, and puts the up axis in column 1. prismRangeCorrection must
// not be 0, since the pitch terms are divided by it.
void model_computeSpriteMatrix(const tsprite* tspr, const float origin[3], float m[16], float k) {
    const SpriteExtension& ext = spriteExtension[extensionIndex(tspr->owner)];
    const float dx = float(ext.positionOffsetX + tspr->x - viewPosX) * k / 1024.0f;
    const float dy = float(ext.positionOffsetY + tspr->y - viewPosY) * k / 1024.0f;
    float c, n;
    // model_drawHudModel parks its tsprite in this slot for the length of the draw, so comparing
    // the pointer is how a HUD model is recognised. The range test comes first to keep the index
    // inside the array.
    const bool hud = r_maxspritesonscreen >= 0 && r_maxspritesonscreen <= MAXSPRITESONSCREEN &&
                     tspriteDrawOrder[r_maxspritesonscreen] == tspr;
    if (hud) {
        // The whole-number view angle is taken out here and viewAngleQ16 added below, so a HUD
        // model follows the fractional heading and does not jitter against the view.
        const int64_t a = (int64_t(tspr->ang) - viewAngle + ext.angoff) * 65536;
        const auto angle = [](int64_t q16) {
            // 1 << 27 is a full circle of 2048 units in Q16. The second remainder makes negative
            // angles positive: -1 unit, or -65536, becomes 134152192, which is 2047 units.
            const int64_t wrapped = ((q16 % (int64_t(1) << 27)) + (int64_t(1) << 27)) % (int64_t(1) << 27);
            return std::sin(float(wrapped) / 65536.0f * float(2.0 * M_PI / 2048.0));
        };
        n = angle(a + 1024 * 65536 + viewAngleQ16);
        c = angle(a + 512 * 65536 + viewAngleQ16);
    } else {
        const int a = tspr->ang + ext.angoff;
        // c is the cosine of the yaw and n its negated sine: flipping bit 1024 is a half turn. The
        // HUD branch adds 1024 units for the same result.
        c = float(sineTable[(a + 512) & 2047]) / 16384.0f;
        n = float(sineTable[(a & 2047) ^ 1024]) / 16384.0f;
    }
    // These two terms cancel the yaw in the translation. With origin[1] = dx and origin[0] = dy,
    // the sum below reduces to rowP * dx + rowQ * dy, so the yaw turns the model about its own
    // origin and does not swing it around the viewer.
    const float P = dx * (1 - n) + dy * c, Q = dy * (1 - n) - dx * c;
    const float cR = prismCosAngRange * prismSinPitch / prismRangeCorrection;
    const float sR = prismSinAngRange * prismSinPitch / prismRangeCorrection;
    const float ct = prismCosTilt, st = prismSinTilt;
    const float U1 = cR * st - prismSinAng * ct, U2 = sR * st + prismCosAng * ct;
    const float W1 = cR * ct + prismSinAng * st, W2 = sR * ct - prismCosAng * st;
    const float X1 = prismCosAngRange * prismCosPitch, X2 = prismSinAngRange * prismCosPitch;
    m[0] = c * U2 + n * U1;
    m[1] = c * W2 + n * W1;
    m[2] = c * X2 + n * X1;
    m[4] = prismCosPitch * st;
    m[5] = prismCosPitch * ct;
    m[6] = -prismSinPitch * prismRangeCorrection;
    m[8] = n * U2 - c * U1;
    m[9] = n * W2 - c * W1;
    m[10] = n * X2 - c * X1;
    const float rowP[3] = {U1, W1, X1}, rowQ[3] = {U2, W2, X2};
    for (int r = 0; r < 3; r++)
        m[12 + r] =
            rowQ[r] * Q + rowP[r] * P + m[r] * origin[1] + m[8 + r] * origin[0] + m[4 + r] * origin[2];
}

int prism_md3draw(tsprite* tspr) {
    if (!tspr || !model_isInitialised()) return 0;
    // The model entry and the animation go by the palette of the sprite itself, while the skins
    // below are loaded for drawPal. An owner outside the sprite array falls back to the tsprite's
    // palette.
    const int32_t lookupPalette =
        (tspr->owner >= 0 && tspr->owner < MAXSPRITES && sprites) ? sprites[tspr->owner].pal : tspr->pal;
    const int32_t entryIndex = model_lookupForTile(tspr->picnum, lookupPalette);
    if (entryIndex < 0) return 0;
    const TileModel& entry = tileModels[entryIndex];
    Model* head = model_find(entry.modelId);
    if (!head) return 0;
    glstate_debugMessage(3, "prism_md3draw(m:%p, tspr:%p)", static_cast<void*>(head),
                         static_cast<void*>(tspr));
    if (head->kind == MODEL_KIND_VOXEL)
        return modelVoxelDrawHook.draw ? modelVoxelDrawHook.draw(head, tspr) : 0;
    if (head->kind != MODEL_KIND_MD3) return 0;
    // head and model are the same object from here on, and the cast holds only because the kind
    // was checked just above.
    md3model* model = reinterpret_cast<md3model*>(head);
    if (model->header.surfaceCount <= 0 || head->frameCount <= 0) return 0;

    // The scale 0 of a DEF block draws nothing (and would divide by zero at the pivot).
    if (!(head->scale != 0.0f) || !(head->baseScale != 0.0f)) return 0;

    prepareRing();
    // The scratch is needed with and without vertex arrays: immediate mode draws from it, and so
    // does the depth sort.
    prepareScratch();
    if (!model->texCoordBuffers) model_fillTexCoordBuffers(model);

    model_advanceAnimation(model, tspr, lookupPalette);
    // The animation leaves a model of one frame as it was: whatever is out of range is brought back.
    model->interpolation =
        std::isnan(model->interpolation) ? 0.0f : std::clamp(model->interpolation, 0.0f, 1.0f);
    // The frame numbers are multiplied by the vertex count to index surface.vertices, so one out
    // of range would read outside the array.
    model->currentFrame = std::clamp(model->currentFrame, 0, head->frameCount - 1);
    model->nextFrame = std::clamp(model->nextFrame, 0, head->frameCount - 1);
    const SpriteExtension& ext = spriteExtension[extensionIndex(tspr->owner)];

    // The skins are made before the render state, so that a first draw already knows whether the model
    // uses alpha. The no-effect state holds from here to the end of the draw.
    const HightileTint& tint = hightileTints[drawPal & 255];
    const bool noEffect = !(tint.flags & 0xC4) && (head->flags & 1);
    // There is no return between here and the reset on the last lines. An early return added in
    // between would leave the flag set for whatever loads skins next.
    if (noEffect) modelStoreState.drawingActive = 1;
    for (int32_t si = 0; si < model->header.surfaceCount; si++)
        model_loadSkinTexture(model, int8_t(entry.skin), drawPal, si);

    const bool xflip = drawCstat & 0x4, yflip = drawCstat & 0x8, floorAligned = drawCstat & 0x20;
    const float t = model->interpolation, b = head->baseScale, s = head->scale;
    // The two weights add up to b / 64: with t = 0.25 and b = 1 they are 0.75 / 64 and 0.25 / 64.
    // MD3 stores positions in 64ths, hence the divisor.
    const float a[2] = {(1.0f - t) * b / 64.0f, t * b / 64.0f};
    const float xs = float(tspr->xrepeat) / 64.0f * s, ys = float(tspr->yrepeat) / 64.0f * s;
    // k scales the horizontal axes and kz the vertical one. With a view range of 65536, a width of
    // 1024 and an aspect of 1 they are 0.5 and 0.03125, a ratio of 16, matching map z being 16
    // times finer than x and y.
    const float k = float(33554432.0 / (double(viewRangeFloat) * double(viewWidthFloat)));
    const float kz = float(32.0 / (double(viewWidthFloat) * prismXyAspect));
    // A model's axes are forward (x), left (y) and up (z); eye x grows to the right, so y goes in negated.
    // With it positive every model came out mirrored, which also turned its triangles' winding over: the
    // culling then kept the inner faces and the model was drawn inside out.
    Factors f{};
    for (int i = 0; i < 2; i++) {
        f.fx[i] = -a[i] * xs * k;
        f.fy[i] = -a[i] * xs * k * (xflip ? -1.0f : 1.0f);
        // The signs multiply, so a flip in y and floor alignment together cancel out.
        f.fz[i] = a[i] * ys * kz * (yflip ? -1.0f : 1.0f) * (floorAligned ? -1.0f : 1.0f);
    }

    // The model's origin.
    const float h = float(tileSize[tspr->picnum].y) * float(tspr->yrepeat);
    float az = 4.0f;
    if (yflip) {
        const bool ownerAligned =
            tspr->owner >= 0 && tspr->owner < MAXSPRITES && sprites && (sprites[tspr->owner].cstat & 0x30);
        az = ownerAligned ? -4.0f : 4.0f;
    }
    float z = float(tspr->z) + float(ext.positionOffsetZ) - az * float(tspr->yoffset) * float(tspr->yrepeat);
    // Map z grows downwards and 4 * h is the full height of the tile: 64 pixels at yrepeat 64 make
    // h = 4096 and a height of 16384. A centred sprite that is not floor aligned moves down by
    // half of that, 8192; a flipped one moves up by all of it.
    if ((drawCstat & 0xA0) == 0x80) z += 2.0f * h;
    if (yflip) z -= 4.0f * h;
    const float mOffset = b * head->yoffset + (yflip ? -1.0f : 1.0f) * b * head->zadd;
    int32_t y = tspr->y + ext.positionOffsetY;
    // Half the tile's height in map x/y units: h = 4096 gives 512.
    if (floorAligned) y += int32_t(h) >> 3;
    float origin[3];
    // The slots are crossed on purpose: origin[0] holds y and origin[1] holds x, because
    // model_computeSpriteMatrix multiplies them with columns 2 and 0.
    origin[0] = (float(y) - viewPosYF) / 1024.0f * k;
    origin[1] = float(tspr->x + ext.positionOffsetX - viewPosX) / 1024.0f * k;
    // 16384 is 1024 times the 16 z steps in a map unit; the minus turns downward z into upward eye
    // height.
    const float zTerm = (z - viewPosZF) * (-1.0f / 16384.0f);
    if (floorAligned) {
        // Lying flat, the model's height runs along the map's y axis, so its vertical offset goes
        // there.
        origin[0] += ys * mOffset * k;
        origin[2] = zTerm * kz;
    } else {
        origin[2] = (zTerm + ys * mOffset) * kz;
    }

    float m[16] = {};
    model_computeSpriteMatrix(tspr, origin, m, k);
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
    if (floorAligned)
        for (int r = 0; r < 3; r++) {
            // Columns 1 and 2 trade places, one negated, which tips the model by a quarter turn.
            // The 16 and 1/16 make up for the differing scales k and kz. The old column 1 is kept
            // aside because the next line overwrites it.
            const float column1 = m[4 + r];
            m[4 + r] = m[8 + r] * 16.0f;
            m[8 + r] = column1 * (-1.0f / 16.0f);
        }
    if (prismRecipHalfXSigned < 0) { // a mirror pass: row 0 negated
        m[0] = -m[0];
        m[4] = -m[4];
        m[8] = -m[8];
        m[12] = -m[12];
    }

    // Render state.
    const bool depthOnly = tspr->clipdist & 0x01;
    if (depthOnly) glstate_setDepthFunc(GL_LEQUAL);
    // Each mirroring reverses the winding, and two cancel. A plain sprite gives g = true and
    // GL_CW, an x flip GL_CCW, both flips GL_CW again, and a mirror pass swaps the result once
    // more.
    const bool g = yflip != (prismRecipHalfXSigned >= 0);
    gl.frontFace(g == xflip ? GL_CCW : GL_CW);
    glstate_enable(GL_CULL_FACE);
    gl.cullFace(GL_BACK);

    const int32_t shades = std::max<int32_t>(shadeCount, 1);
    // Shades brighter than 0 count as 0, and those past the last one give black: of 32 shades,
    // shade 8 gives v = 24 / 32 = 0.75.
    const int32_t shade = std::max(0, int32_t(float(drawShade) * r_shadescale) + head->shadeOffset);
    const float v = float(shades - std::min(shades, shade)) / float(shades);
    float colour[3] = {v, v, v};
    if (tint.flags & 0xC4 || noEffect) {
        // The tint comes from the skin texture, or the model is drawn without it.
    } else {
        colour[0] = v * tint.r / 255.0f;
        colour[1] = v * tint.g / 255.0f;
        colour[2] = v * tint.b / 255.0f;
    }
    const HightileTint& global = hightileTints[255];
    if (!(global.r == 255 && global.g == 255 && global.b == 255)) {
        colour[0] *= global.r / 255.0f;
        colour[1] *= global.g / 255.0f;
        colour[2] *= global.b / 255.0f;
    }
    const bool translucent = tspr->cstat & 0x2;
    const GlBlendMode& blend = glBlendModes[tspr->blend % BLEND_TABLE_COUNT][(tspr->cstat >> 9) & 1];
    // ext.alpha counts transparency, so 0 is opaque: 0.25 there with a blend alpha of 0.5 gives
    // 0.375.
    const float alpha = (1.0f - ext.alpha) * (translucent ? blend.alpha : 1.0f);
    if (translucent) {
        static const GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                             GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                             GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                             GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                             GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
        const auto factor = [](uint8_t code) { return code < GLBLEND_FACTOR_COUNT ? factors[code] : GL_ONE; };
        gl.blendFunc(factor(blend.sourceFactor), factor(blend.destinationFactor));
    } else {
        gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (model->usesAlpha) {
        glstate_enable(GL_BLEND);
        const int tile = drawPicnum >= 0 && drawPicnum < MAXTILES ? drawPicnum : 0;
        glstate_setAlphaFunc(GL_GREATER, float(tileAlphaCut[tile]) / 255.0f);
    } else if (translucent || ext.alpha > 0.0f || alpha < 1.0f) {
        glstate_enable(GL_BLEND);
    }
    gl.color4f(colour[0], colour[1], colour[2], alpha);

    Turn turn{};
    if (ext.pitch != 0 || ext.roll != 0) {
        turn.on = true;
        // View width, view range and interpolation cancel out here, leaving -1 / (16 * b * xs): a
        // raw vertex step is 16 map units, so at scale 1 a pivot offset of 32 becomes -2. The
        // height works the same way with 256 z units to a step.
        const double kp = 1.0 / ((double(f.fx[0]) + f.fx[1]) * viewWidthFloat * viewRangeFloat / 32768.0);
        turn.px = float(ext.pivotOffsetX * kp);
        turn.py = float(ext.pivotOffsetY * kp);
        if (!depthOnly) {
            const double pivotZ = floorAligned ? -double(ext.pivotOffsetZ) : double(ext.pivotOffsetZ);
            turn.pz = float(pivotZ / ((double(f.fz[0]) + f.fz[1]) * viewWidthFloat * prismXyAspect * 512.0));
        }
        turn.cp = float(sineTable[(ext.pitch + 512) & 2047]) / 16384.0f;
        turn.sp = float(sineTable[ext.pitch & 2047]) / 16384.0f;
        turn.cr = float(sineTable[(ext.roll + 512) & 2047]) / 16384.0f;
        turn.sr = float(sineTable[ext.roll & 2047]) / 16384.0f;
        // A repeat of 0 makes the factor sums 0 and the quotients infinite or NaN. The turn then
        // goes about the model's origin.
        if (!std::isfinite(turn.px) || !std::isfinite(turn.py) || !std::isfinite(turn.pz))
            turn.px = turn.py = turn.pz = 0;
    }
    const float u0 = float(ext.xpanning) / 256.0f, v0 = float(ext.ypanning) / 256.0f;

    const bool programCurrent = prismProgramCurrent();
    int32_t savedClamp = 0;
    if (programCurrent) {
        // The clamp mode is read before it is changed, so that the end of the draw can put it
        // back.
        savedClamp = prism_getClampMode();
        prism_setUniformClamp(0);
        prism_setUniformUsePalette(0);
        const float whole[4] = {0, 0, 1, 1};
        prism_setUniformTexturePosSize(whole);
    }

    const int8_t skinNumber = int8_t(entry.skin);
    const bool arrays = r_vertexarrays != 0;
    for (int32_t si = 0; si < model->header.surfaceCount; si++) {
        const Md3Surface& surface = model->surfaces[si];
        const int32_t vertexCount = surface.header.vertexCount;
        // A surface stores its frames one after another: frame 3 of a surface with 100 vertices
        // starts at vertex 300.
        const Md3Vertex* frame0 = surface.vertices + int64_t(model->currentFrame) * vertexCount;
        const Md3Vertex* frame1 = surface.vertices + int64_t(model->nextFrame) * vertexCount;
        float* mapped = nullptr;
        ModelDrawState& ring = modelDrawState;
        if (arrays) {
            // Moving on for each surface keeps the processor from writing into a buffer GL may
            // still be drawing from. The limit follows the present r_vbocount but cannot pass the
            // number of pairs that exist.
            ring.ringPosition = ring.ringPosition + 1 >= std::clamp(r_vbocount, 1, ring.ringCount)
                                    ? 0
                                    : ring.ringPosition + 1;
            glstate_bindBuffer(GL_ARRAY_BUFFER, ring.ringVertex[ring.ringPosition]);
            mapped = static_cast<float*>(gl.mapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertexCount) * 12,
                                                           GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
        }
        for (int32_t vi = vertexCount - 1; vi >= 0; vi--) {
            // The point goes to the scratch first because the mapping is for writing only and must
            // not be read back by the sort.
            float* out = modelDrawState.scratch + int64_t(vi) * 3;
            eyePoint(f, turn, frame0[vi], frame1[vi], out);
            if (mapped) memcpy(mapped + int64_t(vi) * 3, out, 12);
        }
        if (arrays) gl.unmapBuffer(GL_ARRAY_BUFFER);
        gl.matrixMode(GL_MODELVIEW);
        gl.loadMatrixf(m);

        const uint32_t texture = model_loadSkinTexture(model, skinNumber, drawPal, si);
        // A surface without a texture is skipped and the others still draw. Nothing on units 1 to
        // 4 has been set for it yet, so the cleanup below is not missed.
        if (!texture) continue;
        const SkinMap* served = model_findSkinMap(model, skinNumber, drawPal, si, drawPal <= 251 ? 1 : 0);
        bindSkin(GL_TEXTURE0, texture, served);
        loadTextureMatrix(GL_TEXTURE0, u0, v0, 1.0f);

        int lastUnit = 0;
        bool detailSet = false, glowSet = false;
        const int32_t n = surface.header.triangleCount;
        uint16_t* order = model->triangleOrder;
        if (depthOnly) {
            for (int32_t i = 0; i < n; i++)
                order[i] = uint16_t(n - 1 - i);
        } else {
            // Detail uses unit 3 and glow unit 4, so coordinates are supplied up to unit 4 even
            // when a map is absent.
            lastUnit = 4;
            uint32_t detail = 0, glow = 0;
            if (r_detailmapping && (detail = model_loadSkinTexture(model, skinNumber, SKIN_PAL_DETAIL, si))) {
                const SkinMap* map = model_findSkinMap(model, skinNumber, SKIN_PAL_DETAIL, si);
                // detailSet records that this surface switched the uniform on; one that was
                // already on is left alone afterwards.
                if (programCurrent && prismProgram.values[PRISM_U_USE_DETAIL][0] != 1.0f) {
                    prism_setUniformDetailMapping(1);
                    detailSet = true;
                }
                bindSkin(GL_TEXTURE3, detail, map);
                loadTextureMatrix(GL_TEXTURE3, u0, v0, map ? map->parameter : 1.0f);
            }
            if (!(tspr->clipdist & 0x20) && r_glowmapping &&
                (glow = model_loadSkinTexture(model, skinNumber, SKIN_PAL_GLOW, si))) {
                const SkinMap* map = model_findSkinMap(model, skinNumber, SKIN_PAL_GLOW, si);
                if (programCurrent && prismProgram.values[PRISM_U_USE_GLOW][0] != 1.0f) {
                    prism_setUniformGlowMapping(1);
                    glowSet = true;
                }
                bindSkin(GL_TEXTURE4, glow, map);
                loadTextureMatrix(GL_TEXTURE4, u0, v0, 1.0f);
            }
            glstate_setActiveTexture(GL_TEXTURE0);
            // Runs after the vertex loop, as it measures the points just written to the scratch.
            orderTriangles(model, surface, m, modelDrawState.scratch);
        }

        if (arrays) {
            glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, ring.ringIndex[ring.ringPosition]);
            auto* indices =
                static_cast<uint16_t*>(gl.mapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(n) * 6,
                                                         GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
            if (indices) {
                for (int32_t i = 0; i < n; i++)
                    for (int c = 0; c < 3; c++)
                        indices[i * 3 + c] = uint16_t(surface.triangles[order[i]].index[c]);
            }
            gl.unmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
            // The pointer calls capture whichever buffer is bound at that moment, so the
            // coordinate buffer is bound before texCoordPointer and the ring's buffer before
            // vertexPointer. All units share the same coordinates; their texture matrices make the
            // difference.
            glstate_bindBuffer(GL_ARRAY_BUFFER, model->texCoordBuffers[si]);
            for (int unit = 0; unit <= lastUnit; unit++) {
                gl.clientActiveTexture(GL_TEXTURE0 + unit);
                gl.enableClientState(GL_TEXTURE_COORD_ARRAY);
                gl.texCoordPointer(2, GL_FLOAT, 0, nullptr);
            }
            glstate_bindBuffer(GL_ARRAY_BUFFER, ring.ringVertex[ring.ringPosition]);
            gl.vertexPointer(3, GL_FLOAT, 0, nullptr);
            gl.drawElements(GL_TRIANGLES, 3 * n, GL_UNSIGNED_SHORT, nullptr);
        } else {
            gl.begin(GL_TRIANGLES);
            for (int32_t i = 0; i < n; i++)
                for (int c = 0; c < 3; c++) {
                    const uint32_t index = surface.triangles[order[i]].index[c];
                    const Md3TexCoord& uv = surface.texCoords[index];
                    // Coordinates must precede the vertex, because glVertex emits it with the
                    // current attributes.
                    for (int unit = 0; unit <= lastUnit; unit++)
                        gl.multiTexCoord2f(GL_TEXTURE0 + unit, uv.u, uv.v);
                    const float* p = modelDrawState.scratch + int64_t(index) * 3;
                    gl.vertex3f(p[0], p[1], p[2]);
                }
            gl.end();
        }

        // Units are cleared from the top down to 1. Unit 0 keeps its panning matrix until the end
        // of the draw, where it is reset.
        for (int unit = lastUnit; unit >= 1; unit--) {
            glstate_setActiveTexture(GL_TEXTURE0 + unit);
            gl.matrixMode(GL_TEXTURE);
            gl.loadIdentity();
            gl.matrixMode(GL_MODELVIEW);
            gl.texEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
            gl.disable(GL_TEXTURE_2D);
            if (arrays) {
                gl.clientActiveTexture(GL_TEXTURE0 + unit);
                gl.disableClientState(GL_TEXTURE_COORD_ARRAY);
            }
        }
        glstate_setActiveTexture(GL_TEXTURE0);
        gl.clientActiveTexture(GL_TEXTURE0);
        if (programCurrent) {
            if (detailSet) prism_setUniformDetailMapping(0);
            if (glowSet) prism_setUniformGlowMapping(0);
        }
    }

    glstate_disable(GL_CULL_FACE);
    gl.matrixMode(GL_TEXTURE);
    gl.loadIdentity();
    gl.matrixMode(GL_MODELVIEW);
    gl.loadIdentity();
    if (programCurrent) {
        prism_setUniformClamp(savedClamp);
        prism_setUniformUsePalette(1);
    }
    // Prism's own drawing takes its vertices from the stream buffer, without an index buffer.
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    prism_bindStreamVertexLayout();
    modelStoreState.drawingActive = 0;
    return 1;
}
