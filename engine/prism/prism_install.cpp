#include "engine/prism/prism_install.h"

#include "engine/core/upcalls.h"
#include "engine/prism/prism_texcache.h"

void prism_install() {
    glCalls.invalidateTextures = [](int artOnly) { prism_invalidateTextureRecords(artOnly ? 1 : 0); };
    glCalls.invalidateNonIndexedTextures = [] { prism_invalidateTextureRecords(2); };
    glCalls.refreshTileTextures = prism_refreshTileTextures;
    prismCalls.refreshTextureFilters = prism_refreshTextureFilters;
    prismCalls.resetTextures = prism_resetTextures;
    prismCalls.spriteIsTranslucent = prism_spriteIsTranslucent;
    prismCalls.spriteDrawnAsModel = prism_spriteDrawnAsModel;
    prismCalls.maskedWallKeptForLater = prism_maskedWallKeptForLater;
}
