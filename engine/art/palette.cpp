/*
 * Owns the colour data for drawing: base palettes, shade tables, blend tables and values derived
 * from them. A load prepares colour matching, then parsePaletteFile fills the tables part by part
 * and marks each finished part in paletteLoadFlags. palette_postLoadSetup has to follow, since it
 * derives black, white, the fullbright bits, the shade factor and the editor colours from the
 * loaded tables. Palettes may share palette 0's shade table by pointer, so code that frees,
 * resizes or fills a table must first tell an owned table from a shared one.
 */
#include "engine/art/palette.h"

#include "engine/art/colormatch.h"
#include "engine/art/palette_local.h"

#include "engine/core/fatal.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstring>

uint8_t defaultPalette[PALETTE_BYTES];
// Entry 0 points at the static array and must not be freed; the other entries are allocated when
// set.
uint8_t* basePalettes[PALETTE_COUNT] = {defaultPalette};
int16_t shadeCount;
uint8_t* palookup[PALETTE_COUNT];
uint8_t* blendtable[BLEND_TABLE_COUNT];
uint8_t numalphatabs;
uint8_t paletteLoadFlags;
int currentBlendTableNumber;
uint8_t* currentBlendTable;
bool currentBlendTableReversed;
uint8_t fullbrightBits[32];
int shadeFactor;
float shadeFactorFloat;
uint8_t noFloorPal[PALETTE_COUNT];
uint8_t paletteFogColors[PALETTE_COUNT][4];
uint8_t blackColorIndex;
uint8_t whiteColorIndex;
uint8_t editorColorRgb[256][4];
uint8_t editorColorFixed[256];
uint8_t editorColorIndex[256];
GlBlendMode glBlendModes[BLEND_TABLE_COUNT][2];

namespace {

// The 16 EGA colours as r, g, b, in EGA order.
constexpr uint8_t egaColours[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                       {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                       {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                       {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

constexpr char moreBlendTablesMarker[12] = {'M', 'o', 'r', 'e', 'B', 'l', 'e', 'n', 'd', 'T', 'a', 'b'};
// The entries above the diagonal of a 256 by 256 table: 255 + 254 + ... + 1 = 32640.
constexpr int OLD_TRIANGLE_BYTES = 255 * 256 / 2;
// The most a palette.dat file can usefully hold: the palette, the largest shade count's tables, the
// translucency table, the marker, 255 numbered tables and the alpha byte. Bytes beyond it are never read.
constexpr int64_t PALETTE_FILE_CAP = PALETTE_BYTES + 2 + int64_t(32767) * 256 + BLEND_TABLE_BYTES + 12 + 1 +
                                     255 * int64_t(1 + BLEND_TABLE_BYTES) + 1;

// A bounded reader over the file's bytes: take() hands out the next n bytes, or fails when fewer remain.
struct FileBytes {
    const uint8_t* data;
    int64_t size;
    int64_t position = 0;
    const uint8_t* take(int64_t count) {
        // Comparing with what remains avoids adding a large count to position. A refused request
        // leaves position where it was.
        if (count < 0 || count > size - position) return nullptr;
        const uint8_t* at = data + position;
        position += count;
        return at;
    }
};

// Palette 0 owns whatever table it has; another palette owns its table when the pointer differs
// from palette 0's. A false result covers both no table and a shared one.
bool ownsTable(int palette) {
    return palookup[palette] && (palette == 0 || palookup[palette] != palookup[0]);
}

// Every table a palette owns gets `count` + 1 rows, keeping the rows it had and zeroing new ones, so that
// no table is shorter than the shade count says once the count changes.
void resizeShadeTables(int count) {
    if (count == shadeCount) return;
    // Tables have one row more than the shade count, so 32 shades take 33 * 256 = 8448 bytes.
    const size_t newBytes = size_t(count + 1) * 256;
    const size_t oldBytes = size_t(shadeCount + 1) * 256;
    uint8_t* const oldShared = palookup[0];
    // Ownership is decided against palette 0's table as it was: once that table has moved, a palette
    // still sharing it would look like the owner of a block already given back.
    for (int p = 0; p < PALETTE_COUNT; p++) {
        if (!palookup[p] || (p != 0 && palookup[p] == oldShared)) continue;
        palookup[p] = static_cast<uint8_t*>(memory_realloc(palookup[p], newBytes));
        if (newBytes > oldBytes) memset(palookup[p] + oldBytes, 0, newBytes - oldBytes);
    }
    // The reallocation may have moved palette 0's table, so the palettes that shared the old block
    // are pointed at the new one.
    if (oldShared)
        for (int p = 1; p < PALETTE_COUNT; p++)
            if (palookup[p] == oldShared) palookup[p] = palookup[0];
    shadeCount = static_cast<int16_t>(count);
}

// Completes the old layout's upper triangle into a whole table: T[a][b] = T[b][a], T[a][a] = a.
void expandTriangle(const uint8_t* triangle, uint8_t* table) {
    // The diagonal is not stored in the triangle, so it is filled in here: a colour blended with
    // itself stays the same.
    for (int a = 0; a < 256; a++)
        table[a * 256 + a] = static_cast<uint8_t>(a);
    // The values come row by row: the first 255 are for pairs (0,1) to (0,255), the next starts at
    // (1,2). Each is written on both sides of the diagonal.
    for (int a = 0; a < 255; a++) {
        for (int b = a + 1; b < 256; b++) {
            const uint8_t value = *triangle++;
            table[a * 256 + b] = value;
            table[b * 256 + a] = value;
        }
    }
}

// Reads the additional blending tables and the alpha-level byte after the marker.
void readMoreBlendTables(FileBytes& file) {
    const uint8_t* count = file.take(1);
    if (!count) {
        LOG_F(LOG_WARNING, "failed reading additional blending table count");
        return;
    }
    for (int i = 0; i < *count; i++) {
        const uint8_t* number = file.take(1);
        if (!number) {
            LOG_F(LOG_WARNING, "failed reading additional blending table index");
            return;
        }
        // A repeated number is only warned about; the later table replaces the earlier one. Number
        // 0 also lands here, as the main part of the file has already set table 0.
        if (blendtable[*number])
            LOG_F(LOG_WARNING, "duplicate blending table index %3d encountered", *number);
        const uint8_t* table = file.take(BLEND_TABLE_BYTES);
        if (!table) {
            LOG_F(LOG_WARNING, "failed reading additional blending table");
            return;
        }
        // A table is stored once all its bytes are there, so a file that ends early keeps the
        // tables read before that point.
        palette_setBlendTable(*number, table);
    }
    const uint8_t* lognumalphatabs = file.take(1);
    if (!lognumalphatabs) return;
    // The byte is a power of two: 5 gives 32. The limit of 7 gives 128, the largest power that
    // fits numalphatabs.
    if (*lognumalphatabs >= 1 && *lognumalphatabs <= 7)
        numalphatabs = static_cast<uint8_t>(1 << *lognumalphatabs);
    else
        LOG_F(LOG_ERROR, "invalid lognumalphatabs value, must be in [1 .. 7]");
}

// Each part is taken whole from the file before any table changes, so a part that is short or invalid
// leaves the tables it would have replaced as they were; loading ends there.
void parsePaletteFile(const uint8_t* data, int64_t length) {
    FileBytes file{data, length};
    const uint8_t* colours = file.take(PALETTE_BYTES);
    if (!colours) return;
    // Scales the file's 0 to 63 range up to 0 to 252, so 63 becomes 252 and not 255.
    for (int i = 0; i < PALETTE_BYTES; i++)
        defaultPalette[i] = static_cast<uint8_t>(colours[i] << 2);
    colormatch_setPalette(defaultPalette);
    paletteLoadFlags |= PALETTE_HAS_PALETTE;

    // The old layout has no shade count field and is taken to have 32 shades.
    const bool oldLayout = length == OLD_PALETTE_FILE_SIZE;
    int count = 32;
    if (!oldLayout) {
        const uint8_t* countBytes = file.take(2);
        if (!countBytes) return;
        // The count is a signed 16-bit number, low byte first, so bytes 00 80 give -32768 and are
        // refused below. Requiring at least 2 also keeps the division by shadeCount - 1 in
        // palette_makePalookup from dividing by zero.
        count = static_cast<int16_t>(countBytes[0] | countBytes[1] << 8);
        if (count <= 1) {
            LOG_F(LOG_WARNING, "invalid number of shades in \"palette.dat\"!");
            return;
        }
    }
    const uint8_t* shades = file.take(int64_t(count) * 256);
    if (!shades) return;
    // The resize comes first because maybe_alloc_palookup takes its size from shadeCount. The copy
    // then fills count rows and leaves the extra last row as it was.
    resizeShadeTables(count);
    maybe_alloc_palookup(0);
    memcpy(palookup[0], shades, size_t(count) * 256);
    paletteLoadFlags |= PALETTE_HAS_SHADES;

    if (oldLayout) {
        const uint8_t* triangle = file.take(OLD_TRIANGLE_BYTES);
        if (!triangle) return;
        // A scratch table is enough, because palette_setBlendTable keeps its own copy.
        uint8_t* table = static_cast<uint8_t*>(memory_calloc(BLEND_TABLE_BYTES, 1));
        expandTriangle(triangle, table);
        palette_setBlendTable(0, table);
        memory_free(table);
    } else {
        const uint8_t* table = file.take(BLEND_TABLE_BYTES);
        if (!table) return;
        palette_setBlendTable(0, table);
    }
    paletteLoadFlags |= PALETTE_HAS_TRANSLUCENCY;

    // A file that ends here or continues with something else has simply no numbered tables; what
    // was loaded so far stays.
    const uint8_t* marker = file.take(sizeof moreBlendTablesMarker);
    if (!marker || memcmp(marker, moreBlendTablesMarker, sizeof moreBlendTablesMarker) != 0) return;
    readMoreBlendTables(file);
}

// The steps of loading that do not depend on the file.
void prepareLoad() {
    colormatch_initWeights(30, 59, 11);
    colormatch_initOffsets();
    colormatch_flushCache();
    palette_resetGlBlendModes();
}

bool isFullbright(int index) {
    // One bit per colour index: index 10 is bit 2 of byte 1.
    return fullbrightBits[index >> 3] >> (index & 7) & 1;
}

void resetEditorColours() {
    memset(editorColorRgb, 0, sizeof editorColorRgb);
    // The colours are stored as blue, green, red, so EGA red (170, 0, 0) becomes 0, 0, 170.
    // palette_postLoadSetup reads them back in that order.
    for (int k = 0; k < 16; k++) {
        editorColorRgb[k][0] = egaColours[k][2];
        editorColorRgb[k][1] = egaColours[k][1];
        editorColorRgb[k][2] = egaColours[k][0];
    }
    memset(editorColorFixed, 0, sizeof editorColorFixed);
    memset(editorColorIndex, 0, sizeof editorColorIndex);
}

void setFogColor(int palette, int r, int g, int b) {
    paletteFogColors[palette][0] = static_cast<uint8_t>(r);
    paletteFogColors[palette][1] = static_cast<uint8_t>(g);
    paletteFogColors[palette][2] = static_cast<uint8_t>(b);
    paletteFogColors[palette][3] = 0;
}

void palette_reset() {
    palette_freeTables();
    memset(defaultPalette, 0, sizeof defaultPalette);
    shadeCount = 0;
    numalphatabs = 0;
    currentBlendTableNumber = 0;
    currentBlendTable = nullptr;
    currentBlendTableReversed = false;
    memset(fullbrightBits, 0, sizeof fullbrightBits);
    // Zero makes the next palette_postLoadSetup work the factor out again.
    shadeFactor = 0;
    shadeFactorFloat = 0;
    memset(noFloorPal, 0, sizeof noFloorPal);
    blackColorIndex = 0;
    whiteColorIndex = 0;
    resetEditorColours();
    palette_resetGlBlendModes();
}
const TestResetHook resetHook(palette_reset);

// Static start values the reset would give, for the program's first use without a reset.
const struct PaletteStartValues {
    PaletteStartValues() {
        resetEditorColours();
        palette_resetGlBlendModes();
    }
} startValues;

} // namespace

int palette_renderMode() {
    return videoCalls.renderMode ? videoCalls.renderMode() : 0;
}

void palette_load() {
    // Done before the file is opened, so matching and the GL blend modes are set up even when
    // palette.dat is missing.
    prepareLoad();
    const VfsHandle handle = vfs_open("palette.dat", 0);
    if (handle < 0) return;
    // The whole file up to the most a valid file can use; the reader refuses whatever runs short.
    const int32_t length = vfs_length(handle);
    // When the length is unknown (negative), reading goes on to the cap or until the file ends.
    const int64_t wanted = length >= 0 ? std::min<int64_t>(length, PALETTE_FILE_CAP) : PALETTE_FILE_CAP;
    uint8_t* bytes = static_cast<uint8_t*>(memory_alloc(size_t(wanted)));
    int64_t got = 0;
    while (got < wanted) {
        // Each read asks for at most 1 MiB, and a read may return less; the loop goes on until
        // everything wanted has arrived or a read gives nothing.
        const int32_t step = static_cast<int32_t>(std::min<int64_t>(wanted - got, 1 << 20));
        const int32_t read = vfs_read(handle, bytes + got, step);
        if (read <= 0) break;
        got += read;
    }
    vfs_close(handle);
    // The old layout is told by the file's length; a file that reads shorter than its length is short.
    parsePaletteFile(bytes, length == OLD_PALETTE_FILE_SIZE && got == length ? length : got);
    memory_free(bytes);
}

void palette_loadFromMemory(const uint8_t* data, int64_t length) {
    prepareLoad();
    if (!data || length < 0) return;
    parsePaletteFile(data, length);
}

void maybe_alloc_palookup(int palette) {
    // A palette that shares palette 0's table does not own it, so it gets a zeroed table of its
    // own here. Writing to that table then leaves palette 0 and the other sharers alone.
    if (unsigned(palette) >= PALETTE_COUNT || ownsTable(palette)) return;
    palookup[palette] = static_cast<uint8_t*>(memory_calloc(size_t(shadeCount + 1) * 256, 1));
    if (!palookup[palette]) FATAL_EXIT("NULL palette!");
}

int palette_setPalookup(int palette, const uint8_t* data) {
    if (!data || unsigned(palette) >= PALETTE_COUNT) return 0;
    maybe_alloc_palookup(palette);
    // data must hold shadeCount rows of 256 bytes; the table's extra last row is not written.
    memcpy(palookup[palette], data, size_t(shadeCount) * 256);
    return 0;
}

void palette_makePalookup(int palette, const uint8_t* remap, int r, int g, int b, uint8_t noFloors) {
    if (unsigned(palette) >= PALETTE_COUNT || paletteLoadFlags == 0) return;
    noFloorPal[palette] = noFloors;
    setFogColor(palette, r, g, b);
    // Black (0, 0, 0) stands for no fog, so a fade to pure black cannot be asked for this way.
    const bool fog = (r | g | b) != 0;
    uint8_t identity[256];
    if (!remap) {
        if (!fog) {
            // With neither remap nor fog the palette would equal palette 0, so it shares that
            // table. Its own table must be freed first, or the pointer to it would be lost. For
            // palette 0 itself the shade table stays as it is.
            if (palette != 0 && ownsTable(palette)) palette_removePalookup(palette);
            if (palette != 0) palookup[palette] = palookup[0];
            return;
        }
        for (int j = 0; j < 256; j++)
            identity[j] = static_cast<uint8_t>(j);
        remap = identity;
    }
    // The remap may be a row of a table this call replaces.
    uint8_t remapCopy[256];
    memcpy(remapCopy, remap, sizeof remapCopy);
    maybe_alloc_palookup(palette);
    uint8_t* table = palookup[palette];
    if (fog) {
        const int fogColour[3] = {r, g, b};
        for (int s = 0; s < shadeCount; s++) {
            // The fog share is a 16.16 fraction, 0 at shade 0 and 65536 at the last shade. With 32
            // shades, shade 16 gives 33825, which takes a channel of 100 with fog 200 to 100 + 51
            // = 151. The colours come from defaultPalette, so palette 0's own shading plays no
            // part.
            const int f = (s * 65536) / (shadeCount - 1);
            for (int j = 0; j < 256; j++) {
                const uint8_t* colour = &defaultPalette[remapCopy[j] * 3];
                int mixed[3];
                for (int c = 0; c < 3; c++)
                    mixed[c] = colour[c] + ((f * (fogColour[c] - colour[c])) >> 16);
                table[s * 256 + j] =
                    static_cast<uint8_t>(getclosestcol(mixed[0], mixed[1], mixed[2], 255, nullptr));
            }
        }
    } else {
        // Without palette 0's table there is nothing to shade through: every shade is the remap.
        const uint8_t* base = palookup[0];
        for (int s = 0; s < shadeCount; s++)
            for (int j = 0; j < 256; j++)
                table[s * 256 + j] = base ? base[s * 256 + remapCopy[j]] : remapCopy[j];
    }
}

void palette_sharePalookups() {
    for (int p = 1; p < PALETTE_COUNT; p++) {
        // Compares shadeCount rows and frees a table that merely repeats palette 0's. The emptied
        // entry then meets the next condition and becomes a shared one, if a palette has been
        // loaded.
        if (ownsTable(p) && palookup[0] && memcmp(palookup[p], palookup[0], size_t(shadeCount) * 256) == 0) {
            memory_free(palookup[p]);
            palookup[p] = nullptr;
            setFogColor(p, 0, 0, 0);
        }
        // Palettes that never had a table are also filled in here, with noFloorPal set to 1; a
        // palette already sharing the table keeps its noFloorPal value.
        if (!palookup[p] && paletteLoadFlags != 0) {
            palookup[p] = palookup[0];
            noFloorPal[p] = 1;
        }
    }
}

void palette_removePalookup(int palette) {
    if (unsigned(palette) >= PALETTE_COUNT) return;
    setFogColor(palette, 0, 0, 0);
    // A shared pointer is just dropped, since the block belongs to palette 0.
    if (palette != 0 || !palookup[0]) {
        if (ownsTable(palette)) memory_free(palookup[palette]);
        palookup[palette] = nullptr;
        return;
    }
    // Palettes sharing the table are cleared before it is freed, or they would point at freed
    // memory. Palettes with their own tables keep them.
    for (int p = 1; p < PALETTE_COUNT; p++)
        if (palookup[p] == palookup[0]) {
            palookup[p] = nullptr;
            setFogColor(p, 0, 0, 0);
        }
    memory_free(palookup[0]);
    palookup[0] = nullptr;
}

void palette_setBlendTable(int table, const uint8_t* data) {
    if (!data || unsigned(table) >= BLEND_TABLE_COUNT) return;
    if (!blendtable[table]) blendtable[table] = static_cast<uint8_t*>(memory_alloc(BLEND_TABLE_BYTES));
    // memmove, unlike memcpy, allows data to be the stored table itself.
    memmove(blendtable[table], data, BLEND_TABLE_BYTES);
    // The first store for a number allocates its table, so the current pointer is refreshed in
    // case that number was already selected.
    if (table == currentBlendTableNumber) currentBlendTable = blendtable[table];
}

void palette_removeBlendTable(int table) {
    if (unsigned(table) >= BLEND_TABLE_COUNT) return;
    memory_free(blendtable[table]);
    blendtable[table] = nullptr;
    // The drawing must not keep a freed table: the current choice falls back to table 0.
    if (table == currentBlendTableNumber) {
        // If table 0 is the one removed, the current table becomes null.
        currentBlendTableNumber = 0;
        currentBlendTable = blendtable[0];
    }
}

void palette_setBasePalette(int palette, const uint8_t* data) {
    if (!data || unsigned(palette) >= PALETTE_COUNT) return;
    if (!basePalettes[palette]) basePalettes[palette] = static_cast<uint8_t*>(memory_alloc(PALETTE_BYTES));
    memmove(basePalettes[palette], data, PALETTE_BYTES);
    // The hook runs after the copy, so the new colours are in place when the texture is made, and
    // only in render modes from 3 up.
    if (palette_renderMode() >= 3 && prismCalls.makeBasePaletteTexture)
        prismCalls.makeBasePaletteTexture(palette);
}

void palette_removeBasePalette(int palette) {
    if (unsigned(palette) >= PALETTE_COUNT) return;
    // Palette 0 lives in the static defaultPalette, so it is blanked and its pointer kept.
    if (palette == 0) {
        memset(defaultPalette, 0, sizeof defaultPalette);
        return;
    }
    memory_free(basePalettes[palette]);
    basePalettes[palette] = nullptr;
}

void palette_selectBlendTable(int table, int reverse) {
    // A number out of range or without a table selects table 0; if that is missing too, the
    // current table is null.
    if (unsigned(table) >= BLEND_TABLE_COUNT || !blendtable[table]) table = 0;
    currentBlendTableNumber = table;
    currentBlendTable = blendtable[table];
    currentBlendTableReversed = reverse != 0;
    if (classicLoopCalls.setBlendTable) classicLoopCalls.setBlendTable(currentBlendTable, reverse != 0);
}

void palette_resetGlBlendModes() {
    for (auto& modes : glBlendModes) {
        modes[0] = {2.0f / 3.0f, GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
        modes[1] = {1.0f / 3.0f, GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
    }
}

void palette_glBlendFactors(int selector, int table, int level, int* sourceFactor, int* destinationFactor) {
    int source = GLBLEND_SRC_ALPHA, destination = GLBLEND_ONE_MINUS_SRC_ALPHA;
    // Selector 0 gives plain alpha blending whatever the table and level; otherwise a bad table or
    // level falls back to 0.
    if (selector != 0) {
        if (unsigned(table) >= BLEND_TABLE_COUNT) table = 0;
        if (unsigned(level) >= 2) level = 0;
        source = glBlendModes[table][level].sourceFactor;
        destination = glBlendModes[table][level].destinationFactor;
    }
    if (sourceFactor) *sourceFactor = source;
    if (destinationFactor) *destinationFactor = destination;
}

void palette_setGlBlend(int selector, int table, int level) {
    // The factor numbers index this array, so its order must match the GLBLEND constants.
    static constexpr GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                             GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                             GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                             GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                             GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    int source, destination;
    palette_glBlendFactors(selector, table, level, &source, &destination);
    // Stored factors may be out of range; the ordinary alpha factors take their place so that the
    // array is not read past its end.
    if (source >= GLBLEND_FACTOR_COUNT) source = GLBLEND_SRC_ALPHA;
    if (destination >= GLBLEND_FACTOR_COUNT) destination = GLBLEND_ONE_MINUS_SRC_ALPHA;
    glBlendFunc(factors[source], factors[destination]);
}

void palette_postLoadSetup() {
    if (rendererCalls.resetPaletteState) rendererCalls.resetPaletteState();
    currentBlendTableNumber = 0;
    currentBlendTable = blendtable[0];

    blackColorIndex = static_cast<uint8_t>(getclosestcol(0, 0, 0, 255, nullptr));
    whiteColorIndex = static_cast<uint8_t>(getclosestcol(255, 255, 255, 255, nullptr));

    memset(fullbrightBits, 0, sizeof fullbrightBits);
    const uint8_t* shades = palookup[0];
    if (shades) {
        // Index 255 is left out, so its bit stays 0.
        for (int i = 0; i < 255; i++) {
            const uint8_t* colour = &defaultPalette[shades[i] * 3];
            // A black colour also stays the same through every shade, but that does not make it
            // fullbright.
            if ((colour[0] | colour[1] | colour[2]) == 0) continue;
            bool same = true;
            // An index is fullbright when every shade row maps it to the same colour as row 0. One
            // differing row ends the test.
            for (int s = 1; s < shadeCount && same; s++)
                same = shades[s * 256 + i] == shades[i];
            if (same) fullbrightBits[i >> 3] |= static_cast<uint8_t>(1 << (i & 7));
        }
    }

    // A value that is already set is kept, so a second call does not recompute it.
    if (shadeFactor == 0) {
        shadeFactor = 1;
        const uint8_t* black = &defaultPalette[blackColorIndex * 3];
        // Searches upwards from the second darkest row for one with a colour that is neither
        // fullbright nor black, and takes its number plus 1. With 32 shades, if rows 30 to 28 have
        // none and row 27 does, the factor is 28. Without such a row it stays 1.
        for (int s = shadeCount - 2; s >= 1 && shades && shadeFactor == 1; s--) {
            for (int j = 0; j < 255; j++) {
                const int entry = shades[s * 256 + j];
                const uint8_t* colour = &defaultPalette[entry * 3];
                if (!isFullbright(entry) && memcmp(colour, black, 3) != 0) {
                    shadeFactor = s + 1;
                    break;
                }
            }
        }
    }
    shadeFactorFloat = float(shadeFactor);

    for (int k = 0; k < 256; k++) {
        if (editorColorFixed[k]) continue;
        // Runs after the fullbright bits are computed, because they are passed to the match.
        // Entries marked in editorColorFixed keep the index they have.
        const int index = getclosestcol(editorColorRgb[k][2], editorColorRgb[k][1], editorColorRgb[k][0], 254,
                                        fullbrightBits);
        editorColorIndex[k] = static_cast<uint8_t>(std::max(index, 0));
    }
}

void palette_freeTables() {
    // With the flags at 0, palette_makePalookup does nothing and palette_sharePalookups shares no
    // table until a palette is loaded again.
    paletteLoadFlags = 0;
    memset(paletteFogColors, 0, sizeof paletteFogColors);
    if (palookup[0]) {
        uint8_t* const shared = palookup[0];
        // Sharers are cleared first so that the loop below does not free the same block again.
        for (int p = 1; p < PALETTE_COUNT; p++)
            if (palookup[p] == shared) palookup[p] = nullptr;
        memory_free(shared);
        palookup[0] = nullptr;
    }
    for (auto& table : palookup) {
        memory_free(table);
        table = nullptr;
    }
    for (auto& table : blendtable) {
        memory_free(table);
        table = nullptr;
    }
    // The table it pointed at is gone. currentBlendTableNumber stays, so storing a table under
    // that number later makes it current again.
    currentBlendTable = nullptr;
    for (int p = 1; p < PALETTE_COUNT; p++) {
        memory_free(basePalettes[p]);
        basePalettes[p] = nullptr;
    }
    basePalettes[0] = defaultPalette;
}
