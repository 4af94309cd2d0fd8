#pragma once
// The closest-colour search: the palette index whose colour is nearest to an RGB colour.
//
// Distance is 30 dr^2 + 59 dg^2 + 11 db^2 (the weights colormatch_initWeights was given). The search
// works on its own copy of the palette, sorted into a 32 x 32 x 32 grid of colour cells (components
// >> 3), and only looks at the colour's own cell and its 26 neighbours while the best candidate is no
// farther than the colour's distance to the nearest edge of its own cell: anything outside those cells
// is provably farther. Otherwise it scans the whole palette. Ties go to the lowest index either way,
// so the answer always equals a brute-force scan of indices 0..lastokcol.
//
// Recent answers are kept in a ring of 4096 entries. The ring holds answers for one bound and one
// exclusion set; a query with another bound or set empties it first, so a cached answer is always the
// answer the search would give.

#include <cstdint>

enum : int {
    COLORMATCH_CACHE_SIZE = 4096,
};

// The index 0..lastokcol nearest to (r, g, b), skipping the indices in `exclude` (null, or 32 bytes:
// index i in byte i >> 3 under bit 1 << (i & 7)). Components outside 0..255 are clamped; a lastokcol
// above 255 counts as 255. Returns -1 when no index qualifies (lastokcol below 0, or every index up to
// it excluded). Before any palette was given every colour is black (index 0 matches black exactly).
int getclosestcol(int r, int g, int b, int lastokcol, const uint8_t* exclude);

// Sorts a 768-byte palette (256 x {r, g, b}, 8-bit components) into the grid and empties the answer
// cache. The palette is copied.
void colormatch_setPalette(const uint8_t* palette);
// Sets the weights of the red, green and blue distance terms (the program uses 30, 59, 11) and empties
// the answer cache. Each weight times 256^2 must fit in 31 bits (weights 0..32767).
void colormatch_initWeights(int red, int green, int blue);
// Sets up the 27 neighbour-cell offsets of the grid search.
void colormatch_initOffsets();
// Empties the answer cache (the answers the cache held stay right; this only forgets them).
void colormatch_flushCache();

// The number of answers stored since the cache was last emptied (slot of the next one: count & 4095).
int colormatch_cacheCount();
