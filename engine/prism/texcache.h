#pragma once
// The texture cache files: compressed GL textures and voxel meshes kept on disk between runs.
//
// The data file "texturecache" holds entries appended one after another and never rewritten; the text
// index "texturecache.index" maps entry ids to their place in it, one line per stored entry ("id offset
// length"; a later line of the same id wins). Both are opened at every GL set-up; the index is read into
// memory (a list, an array grown by at least 512 entries at a time, and a string hash that starts with
// 1024 slots and doubles whenever it holds as many ids as slots, up to about a million), the data file
// is memory-mapped while r_memcache is on. Entries are read from the file itself even then: another
// program may cut the file at any moment, and a mapped page past its new end would end the process.
//
// The cache is active while the driver compresses textures (GLFEATURE_TEXTURE_COMPRESSION), r_texcompr
// is not 0 and r_texcache is not 0 (2: the planes of every level are LZ4-compressed; 1: stored plain).
//
// Texture entry: a 20-byte TexcacheEntryHeader, then per mip level, from level 0 down to the first level
// whose width and height are both below 2, a 24-byte TexcacheMipHeader followed by the level's DXT data
// split into planes (dxtfilter.h). Voxel mesh entry: a 16-byte header {quads, texture width, texture
// height, LZ4 block length} and one LZ4 block. All numbers little-endian.
//
// The files are outside input on later runs: every read stays inside its entry and the file, every size
// read from the file is checked against what its format implies and against the driver's limits before
// anything is allocated, and a bad entry is logged and refused (the texture is then made anew). Offsets
// are int32: nothing is appended that would end beyond 2^31 - 1.
// Main thread only; the GL operations need the context current.

#include <cstdint>
#include <string>

struct CachedTexture;

enum : int32_t {
    TEXCACHE_ENTRY_HEADER_BYTES = 20,
    TEXCACHE_MIP_HEADER_BYTES = 24,
    TEXCACHE_VOXEL_HEADER_BYTES = 16,
    TEXCACHE_ID_CHARS = 17,            // an id: up to 16 hex digits and a NUL
    TEXCACHE_INDEX_GROWTH = 512,       // entries the index array grows by at least
    TEXCACHE_HASH_SLOTS = 1024,        // slots asked of the id hash at first
    TEXCACHE_HASH_MAX_SLOTS = 1056048, // the most asked of it (the largest the hash's primes give)
    TEXCACHE_MAX_MIP_LEVELS = 16,      // levels of one entry at most
    TEXCACHE_LIMIT = 0x7fffffff,       // no entry may end beyond this offset
    TEXCACHE_ID_SEED = 49,             // XXH3 seed of every entry id
};

// Entry header flags.
enum : int32_t {
    TEXCACHE_NPOT = 0x1,           // a side is not a power of two
    TEXCACHE_HASALPHA = 0x2,       // has transparent texels
    TEXCACHE_COMPRESSED = 0x4,     // the planes are LZ4-compressed (written while r_texcache is 2)
    TEXCACHE_NODOWNSIZE = 0x8,     // made without r_downsize: any quality will do
    TEXCACHE_HASFULLBRIGHT = 0x10, // an ART tile with a fullbright layer
    TEXCACHE_NPOTWALL = 0x20,      // an ART tile made with wall emulation
};

// Flags of texcache_loadTexture / texcache_loadModelSkin.
enum : int32_t {
    TEXCACHE_LOAD_NEWTEXTURE = 0x1, // in: make a new GL texture name first
    TEXCACHE_LOAD_MADETEXTURE = 0x2 // out: a new GL texture name was made
};

// Reasons texcache_uploadMipLevels returns (0: loaded).
enum : int {
    TEXCACHE_LOAD_OK = 0,
    TEXCACHE_LOAD_NOMEMORY = 1,
    TEXCACHE_LOAD_SHORTREAD = 2,      // a mip header could not be read or does not describe a sound level
    TEXCACHE_LOAD_BADPLANES = 3,      // the level's planes could not be read or unpacked
    TEXCACHE_LOAD_UPLOADFAILED = 4,   // glCompressedTexImage2D raised a GL error
    TEXCACHE_LOAD_QUERYFAILED = 5,    // glGetTexLevelParameteriv raised a GL error
    TEXCACHE_LOAD_FORMATMISMATCH = 6, // the driver keeps the level in another format (already logged)
};

// The 20 bytes at the start of a texture entry, as held in memory.
struct TexcacheEntryHeader {
    char magic[4]; // "LZ41"
    int32_t width;
    int32_t height;
    int32_t flags;   // TEXCACHE_NPOT ...
    int32_t quality; // the r_downsize the texture was made with
};

// The 24 bytes in front of each mip level.
struct TexcacheMipHeader {
    int32_t size;   // bytes of the level's compressed image
    int32_t format; // GL internal format: one of the four S3TC formats
    int32_t width;
    int32_t height;
    int32_t border;
    int32_t depth;
};

// One entry of the in-memory index.
struct TexcacheIndexEntry {
    char* id; // owned copy
    int32_t offset;
    int32_t length;
    TexcacheIndexEntry* next; // the list ends in an empty entry, the place of the next one
};

// A voxel model's mesh as the cache stores it: quads of four vertices (x, y, z, u, v each), six vertex
// numbers per quad (two triangles) and the RGBA texels of its texture. Owned arrays.
struct TexcacheVoxelMesh {
    int32_t quadCount;
    int32_t textureWidth;
    int32_t textureHeight;
    float* vertices;   // quadCount * 4 * 5
    uint32_t* indices; // quadCount * 6
    uint8_t* texels;   // textureWidth * textureHeight * 4
};

// True while the cache is on (see the header above); says nothing of whether the files are open.
bool texcache_isActive();
// True while both files are open.
bool texcache_filesOpen();

// Opens the index (appending; a new one gets the header line) and the data file for reading and
// appending, when the cache is active; logs "Opened %s as cache file.". Neither is opened through a
// symbolic link: where one (or a file with other hard links) is under either name, a new empty file of
// the cache's own takes its place (safewrite_openOwnFile), the other file is emptied and the index gets
// its header line, so that the cache starts anew (a warning says so). When either fails: the error
// "Unable to open cache file %s or %s: %s.", both closed, the index freed and r_texcache set to 0.
void texcache_openDataAndIndex();
// Closes both files, frees the index and the memory map, and starts an empty index.
void texcache_closeAll();
// Reads the index file into memory. A line that does not read as an id and two numbers makes the
// whole cache invalid: "Corrupted texcache index detected, invalidating texcache files." and both
// files are recreated.
void texcache_loadIndex();
// Remembers r_downsize as the quality the files are made for, drops every GL texture, closes, deletes
// and reopens both files.
void texcache_recreateFiles();
// When active: logs "Cache contains %d bytes of garbage data" when the index's lengths do not add up to
// the data file's length.
void texcache_reportGarbage();
// When active, r_memcache on and the data file not empty: maps it for reading ("Mapped %d byte
// texcache"; a failure logs "Failed mapping texcache! Error %d: %s" and leaves it unmapped).
void texcache_mapDataFile();
// When the data file is open, not empty and mapped: synchronous msync of the map; a failure logs
// "Failed syncing mmap texcache: %s (%d)." and drops the map.
void texcache_flushMapping();
// Syncs and drops the map (process exit).
void texcache_unmapDataFile();
// The GL set-up's step: close all, open both files, load the index, map the data file, report garbage.
void texcache_setupFiles();

// The index entry of an id, or null.
const TexcacheIndexEntry* texcache_findEntry(const char* id);
// Records that the entry `id` starts at `offset` and runs to the data file's end, and appends its index
// line ("fatal error in texcache: no indexFilePtr" when the index file is not open).
void texcache_appendIndexEntry(const char* id, int32_t offset);

// Writes the id of three numbers and a text: "%08lx" of the XXH3 64-bit hash (seed 49) of u32 a,
// u32 b, byte c and the text's bytes. `out` holds TEXCACHE_ID_CHARS.
void texcache_makeEntryId(char* out, uint32_t a, uint32_t b, uint8_t c, const char* text);
// The id of an ART tile's RGBA texture: size and upload palette; tile, shade and method; tint palette
// (-1 none); and the hash of every pixel byte of the tile (width x height bytes, null for none), so a
// tile whose pixels changed gets a new id.
void texcache_artEntryId(char* out, int32_t tile, int32_t width, int32_t height, int32_t uploadPalette,
                         int32_t shade, uint32_t method, int32_t tintPalette, const uint8_t* pixels);
// The id of a replacement image's texture: file length and palette; method; tint effect; file name and
// the hash of the file's bytes (texcache_readFileForId), so an image edited to the same length gets a
// new id instead of the old texture.
void texcache_hightileEntryId(char* out, int32_t fileLength, int32_t palette, uint32_t method, int32_t effect,
                              const char* fileName, uint64_t contentsHash);
// Opens `fileName` (search mode 0), reads it whole into vfs_wholeFileBuffer and puts the XXH3 64-bit
// hash of its bytes in *contentsHash. Returns the file's length, or -1 when it cannot be opened.
int32_t texcache_readFileForId(const char* fileName, uint64_t* contentsHash);
// The text an entry id takes for a file: its name, then its contents hash in 16 hex digits.
std::string texcache_fileIdText(const char* fileName, uint64_t contentsHash);

// 1 when the cache holds a sound entry header for `id` (read into *header; the read position is then
// at the first mip header), else 0. A damaged header logs "Got bad %s data from cache: %s" ("skin" when
// `skin`, else "texture") with the reason; a texture of another quality without TEXCACHE_NODOWNSIZE is
// refused silently.
int texcache_readEntryHeader(const char* id, TexcacheEntryHeader* header, int skin);
// With the texture to store bound to GL_TEXTURE_2D: appends its compressed levels under `id`.
// Nothing when level 0 is not compressed ("glGetTexLevelParameteriv returned GL_FALSE!", once per
// process); "texcache mystery error" when reading a level back or writing failed.
void texcache_storeTexture(const char* id, const TexcacheEntryHeader* header);
// Uploads the levels that follow a header just read into the bound texture; 0 or a TEXCACHE_LOAD_ reason;
// *glError gets the GL error of reasons 4 and 5.
int texcache_uploadMipLevels(const TexcacheEntryHeader* header, int32_t* glError);
// After texcache_readEntryHeader: loads the entry into the record's texture (a new name first when
// *flags has TEXCACHE_LOAD_NEWTEXTURE, then TEXCACHE_LOAD_MADETEXTURE is set) and gives it the header's
// size. 0, or -1 after "Unable to load cached data: %s (error %x)".
int texcache_loadTexture(const TexcacheEntryHeader* header, int32_t* flags, CachedTexture* texture);
// The texture upload's cache steps: when the cache holds a sound entry for `id`, loads it into the
// record's texture (a new name first when `newTexture`) and gives the entry's flags, true; else false
// (after a failed load the record's size is 0, so the upload that follows allocates every level anew).
bool texcache_uploadLoadStep(const char* id, CachedTexture* record, bool newTexture, int32_t* headerFlags);
// Stores the bound texture under `id` with an entry header of these values.
void texcache_uploadStoreStep(const char* id, int32_t width, int32_t height, int32_t quality, int32_t flags);
// The same for a texture name and size the caller keeps (model skins).
int texcache_loadModelSkin(const TexcacheEntryHeader* header, int32_t* flags, uint32_t* textureName,
                           int32_t* width, int32_t* height);

// Appends a voxel mesh entry under `id` ("voxcache mystery error" when it cannot be written).
void texcache_storeVoxelMesh(const char* id, const TexcacheVoxelMesh* mesh);
// A new mesh from the entry of `id` (free it with texcache_freeVoxelMesh), or null when there is none or
// it is damaged (logged).
TexcacheVoxelMesh* texcache_loadVoxelMesh(const char* id);
void texcache_freeVoxelMesh(TexcacheVoxelMesh* mesh);
