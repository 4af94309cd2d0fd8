#include "engine/prism/prism_tilesheet.h"

#include "engine/art/tiles.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

TilesheetPlacement tilesheetPlacement[TILESHEET_PLACEMENTS];
int32_t tilesheetCount;
uint32_t tilesheetTextures[TILESHEET_MAX_SHEETS];
int32_t tilesheetSize;
float tilesheetInverseSize;
float tilesheetHalfTexel;

namespace {

struct PackerState {
    int32_t pendingCount = 0;
    int32_t top = TILESHEET_POOL_TOP;
    int32_t ringHead = 0;
    int32_t ringCount = 0;
};
PackerState state;
TilesheetNode pool[TILESHEET_POOL_NODES];
TilesheetNode ring[TILESHEET_RING];

void tilesheet_reset() {
    state = {}; // the pool's nodes mean nothing without the counts
    std::fill(std::begin(tilesheetPlacement), std::end(tilesheetPlacement), TilesheetPlacement{});
    tilesheetCount = 0;
    std::fill(std::begin(tilesheetTextures), std::end(tilesheetTextures), 0u);
    tilesheetSize = 0;
    tilesheetInverseSize = tilesheetHalfTexel = 0.0f;
}
const TestResetHook resetHook(tilesheet_reset);

TilesheetNode* root(int sheet) {
    return &pool[TILESHEET_POOL_NODES - 1 - sheet];
}

// A free tree node from the pool's top, or null when the pending rectangles reach it.
TilesheetNode* takeNode(uint32_t x, uint32_t y, uint32_t width, uint32_t height, TilesheetNode* parent) {
    if (state.top < state.pendingCount) return nullptr;
    TilesheetNode* node = &pool[state.top--];
    *node = {parent, nullptr, nullptr, x, y, width, height, std::max(width, height), -1};
    return node;
}

// Depth first: after `node`'s subtree, the next subtree to try, or null at the root.
TilesheetNode* nextCandidate(TilesheetNode* node) {
    for (TilesheetNode* parent = node->parent; parent; node = parent, parent = node->parent)
        if (node == parent->firstChild && parent->secondChild) return parent->secondChild;
    return nullptr;
}

void siftDown(int32_t index, int32_t count) {
    for (;;) {
        const int32_t left = 2 * index + 1;
        if (left >= count) return;
        int32_t larger = left;
        if (left + 1 < count && pool[left + 1].key > pool[left].key) larger = left + 1;
        if (pool[index].key >= pool[larger].key) return;
        std::swap(pool[index], pool[larger]);
        index = larger;
    }
}

void ringPush(const TilesheetNode& rect) {
    if (state.ringCount >= TILESHEET_RING) return;
    ring[(state.ringHead + state.ringCount) % TILESHEET_RING] = rect;
    state.ringCount++;
}

// The sizes that found no room in the sheet being packed, as a prefix-minimum tree over widths: for a
// width w, the least height that failed at a width of at most w. The sheet's free space only shrinks
// while it is packed, so a rectangle at least as wide and as high as one that failed fails too, and
// the search of the whole tree is spared (it is what makes a full sheet slow).
uint32_t failedHeights[TILESHEET_MAX_SIDE + 1];

void forgetFailures() {
    std::fill(std::begin(failedHeights), std::end(failedHeights), UINT32_MAX);
}
bool failedBefore(uint32_t width, uint32_t height) {
    uint32_t least = UINT32_MAX;
    for (uint32_t w = std::min<uint32_t>(width, TILESHEET_MAX_SIDE); w > 0; w -= w & (~w + 1))
        least = std::min(least, failedHeights[w]);
    return least <= height;
}
void rememberFailure(uint32_t width, uint32_t height) {
    if (width > TILESHEET_MAX_SIDE) return;
    for (uint32_t w = width; w <= TILESHEET_MAX_SIDE; w += w & (~w + 1))
        failedHeights[w] = std::min(failedHeights[w], height);
}

// Inserts the rectangle; one that does not fit waits in the ring unless no empty sheet could take it.
void placeOrKeep(int sheet, const TilesheetNode& rect) {
    if (!failedBefore(rect.width, rect.height)) {
        if (tilesheet_insertRect(sheet, rect)) return;
        rememberFailure(rect.width, rect.height);
    }
    const TilesheetNode* sheetRoot = root(sheet);
    if (rect.width > sheetRoot->width || rect.height > sheetRoot->height) return;
    ringPush(rect);
}

} // namespace

void tilesheet_init(int sheet, uint32_t width, uint32_t height) {
    if (sheet < 0 || sheet >= TILESHEET_MAX_SHEETS) return;
    *root(sheet) = {nullptr, nullptr, nullptr, 0, 0, width, height, std::max(width, height), -1};
}

int tilesheet_addRect(int32_t id, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || state.top + 1 == state.pendingCount) return state.pendingCount;
    pool[state.pendingCount++] = {nullptr, nullptr, nullptr, 0, 0, width, height, std::max(width, height),
                                  id};
    return state.pendingCount;
}

bool tilesheet_insertRect(int sheet, const TilesheetNode& rect) {
    if (sheet < 0 || sheet >= TILESHEET_MAX_SHEETS) return false;
    TilesheetNode* node = root(sheet);
    while (node) {
        if (node->width < rect.width || node->height < rect.height) {
            node = nextCandidate(node);
        } else if (node->id != -1) {
            // A child the full pool could not give counts as too small.
            if (node->firstChild)
                node = node->firstChild;
            else if (node->secondChild)
                node = node->secondChild;
            else
                node = nextCandidate(node);
        } else {
            node->id = rect.id;
            if (rect.id >= 0 && rect.id < TILESHEET_PLACEMENTS)
                tilesheetPlacement[rect.id] = {sheet, int32_t(node->x), int32_t(node->y), int32_t(rect.width),
                                               int32_t(rect.height)};
            const uint32_t dw = node->width - rect.width;
            const uint32_t dh = node->height - rect.height;
            if (dw >= dh) {
                node->firstChild = takeNode(node->x + rect.width, node->y, dw, node->height, node);
                node->secondChild = takeNode(node->x, node->y + rect.height, rect.width, dh, node);
            } else {
                node->firstChild = takeNode(node->x, node->y + rect.height, node->width, dh, node);
                node->secondChild = takeNode(node->x + rect.width, node->y, dw, rect.height, node);
            }
            return true;
        }
    }
    return false;
}

bool tilesheet_pack(int sheet) {
    if (sheet < 0 || sheet >= TILESHEET_MAX_SHEETS) return false;
    forgetFailures();
    for (int32_t tries = state.ringCount; tries > 0; tries--) {
        const TilesheetNode rect = ring[state.ringHead];
        state.ringHead = (state.ringHead + 1) % TILESHEET_RING;
        state.ringCount--;
        placeOrKeep(sheet, rect);
    }
    for (int32_t parent = state.pendingCount / 2 - 1; parent >= 0; parent--)
        siftDown(parent, state.pendingCount);
    while (state.pendingCount > 0) {
        const int32_t last = --state.pendingCount;
        std::swap(pool[0], pool[last]);
        siftDown(0, last);
        // A copy: the tree may take the slot the rectangle was in.
        const TilesheetNode rect = pool[last];
        placeOrKeep(sheet, rect);
    }
    return state.ringCount == 0;
}

bool tilesheet_getPlacement(int index, TilesheetPlacement* out) {
    if (index < 0 || index >= TILESHEET_PLACEMENTS || tilesheetPlacement[index].width == 0) return false;
    if (out) *out = tilesheetPlacement[index];
    return true;
}

int tilesheet_rejectCount() {
    return state.ringCount;
}

int32_t tilesheet_sheetSize() {
    const int32_t driverMax = glInfo.maxTextureSize;
    return driverMax > 0 ? std::min<int32_t>(driverMax, TILESHEET_MAX_SIDE) : TILESHEET_MAX_SIDE;
}

void tilesheet_packAllTiles(int32_t size) {
    tilesheet_addRect(0, 2, 2);
    for (int tile = 0; tile < MAXTILES; tile++)
        if (tileSize[tile].x > 0 && tileSize[tile].y > 0)
            tilesheet_addRect(tile + 1, uint32_t(tileSize[tile].y), uint32_t(tileSize[tile].x));
    for (int sheet = 0; sheet < TILESHEET_MAX_SHEETS; sheet++) {
        tilesheet_init(sheet, uint32_t(size), uint32_t(size));
        const bool done = tilesheet_pack(sheet);
        tilesheetCount++;
        if (done) break;
    }
}

void prism_setupTileSheets() {
    // Sheets keep the size they were packed at for the whole run.
    if (tilesheetCount == 0) tilesheetSize = tilesheet_sheetSize();
    const int32_t size = tilesheetSize;
    tilesheetInverseSize = 1.0f / float(size);
    tilesheetHalfTexel = 0.5f / float(size);
    if (tilesheetCount == 0) tilesheet_packAllTiles(size);
    for (int sheet = 0; sheet < tilesheetCount; sheet++) {
        if (tilesheetTextures[sheet] && gl.isTexture(tilesheetTextures[sheet])) continue;
        gl.genTextures(1, &tilesheetTextures[sheet]);
        glstate_bindTexture(GL_TEXTURE_2D, tilesheetTextures[sheet]);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
        gl.texImage2D(GL_TEXTURE_2D, 0, GL_RED, size, size, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    }
    TilesheetPlacement block;
    if (!tilesheet_getPlacement(0, &block) || block.sheet >= tilesheetCount) return;
    static const uint8_t transparent[4] = {255, 255, 255, 255};
    glstate_bindTexture(GL_TEXTURE_2D, tilesheetTextures[block.sheet]);
    gl.texSubImage2D(GL_TEXTURE_2D, 0, block.x, block.y, 2, 2, GL_RED, GL_UNSIGNED_BYTE, transparent);
}
