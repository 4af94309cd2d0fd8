/*
 * Connects the layers below to Prism by storing its functions in their call tables and in Prism's
 * own setup and upload hooks. It only assigns pointers and makes no GL call, so running it again
 * writes the same values. Some slots hold lambdas that convert or fix an argument on the way.
 */
#include "engine/prism/prism_install.h"

#include "engine/core/upcalls.h"
#include "engine/prism/prism_fill.h"
#include "engine/prism/prism_masked.h"
#include "engine/prism/prism_rotatesprite.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_sprite.h"
#include "engine/prism/prism_text.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_upload.h"
#include "engine/prism/texcache.h"
#include "engine/prism/prism_tilesheet.h"
#include "engine/prism/prism_wallsprite.h"

void prism_install() {
    prismCalls.setupGL = prism_setupGL;
    // Goes through the wrapper in prism_masked.cpp, so that a mirror's stencil test is ended
    // before the state is reset.
    prismCalls.resetState = prism_resetFrameState;
    prismCalls.setColorCorrection = prism_setUniformColorCorrection;
    prismCalls.makeBasePaletteTexture = [](int palette) { prism_makeBasePaletteTexture(palette); };
    prismCalls.invalidatePaletteTexture = prism_invalidatePaletteTexture;
    // Compared with 0 before narrowing, because a plain cast to uint8_t would turn 256 into off.
    prismCalls.setUniformColorOnly = [](int on) { prism_setUniformColorOnly(uint8_t(on != 0)); };
    prismCalls.setUniformFogEnabled = [](int on) { prism_setUniformFogEnabled(uint8_t(on != 0)); };
    prismCalls.setUniformClamp = [](int mode) { prism_setUniformClamp(mode); };
    prismCalls.drawConsoleBackground = prism_drawConsoleBackground;
    paletteCalls.drawGlFade = prism_drawGlFade;
    // The record function takes a mode, not a flag: 1 for art only, 0 otherwise, and 2 from the
    // non-indexed slot below.
    glCalls.invalidateTextures = [](int artOnly) { prism_invalidateTextureRecords(artOnly ? 1 : 0); };
    glCalls.invalidateNonIndexedTextures = [] { prism_invalidateTextureRecords(2); };
    glCalls.refreshTileTextures = prism_refreshTileTextures;
    prismCalls.refreshTextureFilters = prism_refreshTextureFilters;
    prismCalls.resetTextures = prism_resetTextures;
    prismCalls.spriteIsTranslucent = prism_spriteIsTranslucent;
    prismCalls.spriteDrawnAsModel = prism_spriteDrawnAsModel;
    prismCalls.maskedWallKeptForLater = prism_maskedWallKeptForLater;
    texcacheCalls.closeAll = texcache_closeAll;
    texcacheCalls.openDataAndIndex = texcache_openDataAndIndex;
    prismSetupHooks.openTextureCache = texcache_setupFiles;
    prismUploadCacheHooks.load = texcache_uploadLoadStep;
    prismUploadCacheHooks.store = texcache_uploadStoreStep;
    prismSetupHooks.setupTileSheets = prism_setupTileSheets;
    // Not prism_drawrooms itself: the wrapper first ends a stencil test left over from a mirror,
    // unless this view is the mirror pass.
    prismCalls.drawrooms = prism_drawView;
    prismCalls.clearDepthBuffer = prism_clearDepthBuffer;
    mapFileCalls.clearRendererSpriteCache = prism_clearWallSpriteCache;
    prismSetupHooks.clearWallSpriteCache = prism_clearWallSpriteCache;
    prismCalls.drawSprite = prism_drawsprite;
    // Takes a wall number; prism_drawMaskWallByIndex would read it as a position in
    // maskedWallList.
    prismCalls.drawMaskWall = [](int16_t wall) { prism_drawmaskwallinternal(wall); };
    prismCalls.prepareMirror = [](int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16,
                                  int16_t wall) { prism_prepareMirror(x, y, z, angleQ16, horizonQ16, wall); };
    prismCalls.printtext256 = prism_printtext256;
    prismCalls.fillPolygon = prism_fillpolygon;
    prismCalls.dorotatesprite = prism_dorotatesprite;
}
