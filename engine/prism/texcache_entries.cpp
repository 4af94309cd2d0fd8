// Entries of the texture cache: ids, texture entries stored from and loaded into GL textures, and voxel
// meshes.

#define XXH_STATIC_LINKING_ONLY
#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/dxtfilter.h"
#include "engine/prism/prism_textypes.h"
#include "engine/files/vfs.h"
#include "engine/prism/texcache_local.h"

#include <GL/glext.h>
#include <lz4.h>
#include <xxhash.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// State shared with the code that opens, reads and appends the files. Used here are the level and
// work buffers, which hold one mip level at a time, and the flags that stop appending or keep a
// message from repeating.
TexcacheFileState& state = texcacheFiles;

// Without a reported maximum, no side is taken above this.
constexpr int32_t fallbackMaxTextureSize = 16384;
// LZ4 never unpacks a block to more than 255 times its length (plus a little).
constexpr int64_t lz4MaxRatio = 255;
// The slack lets very short blocks through. A block of 100 bytes may claim at most 100 * 255 + 16
// = 25516 unpacked bytes.
constexpr int64_t lz4MaxSlack = 16;

// Indexed by the local `reason` of texcache_readEntryHeader, 0 to 6, so the order here and the
// numbers assigned there have to change together.
const char* const headerReasons[] = {
    "failed reading texture cache header",
    "header magic string doesn't match",
    "r_downsize doesn't match",
    "compression doesn't match: cache contains compressed data",
    "compression doesn't match: cache contains uncompressed data",
    "texture in cache exceeds maximum supported size",
    "texture in cache has non-power-of-two size, unsupported",
};

// Indexed by the TEXCACHE_LOAD_ values 0 to 5. TEXCACHE_LOAD_FORMATMISMATCH (6) has no text here,
// so loadIntoTexture must not look it up.
const char* const loadReasons[] = {
    "no error",
    "out of memory",
    "read too few bytes from cache file",
    "dedxtfilter failed",
    "glCompressedTexImage2DARB failed",
    "glGetTexLevelParameteriv failed",
};

int32_t maxTextureSide() {
    return glInfo.maxTextureSize > 0 ? glInfo.maxTextureSize : fallbackMaxTextureSize;
}

const char* formatName(int32_t format) {
    switch (format) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        return "GL_COMPRESSED_RGB_S3TC_DXT1";
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        return "GL_COMPRESSED_RGBA_S3TC_DXT1";
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        return "GL_COMPRESSED_RGBA_S3TC_DXT3";
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        return "GL_COMPRESSED_RGBA_S3TC_DXT5";
    default:
        return "UNKNOWN/INVALID";
    }
}

// Drains the GL error flags; a lost context may report errors without end, so the drain is bounded.
void clearGlErrors() {
    for (int i = 0; i < 32 && gl.getError() != GL_NO_ERROR; i++) {
    }
}

// Asks about the texture bound to GL_TEXTURE_2D. The value stays 0 when the query raises a GL
// error, so a caller that must tell a real 0 from a failure checks gl.getError afterwards.
int32_t levelParameter(int32_t level, GLenum name) {
    GLint value = 0;
    gl.getTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

// Written field by field so that the file is little-endian whatever the machine. The offsets must
// stay the same as in readMipHeader, or entries already on disk become unreadable.
void putMipHeader(uint8_t* bytes, const TexcacheMipHeader& mip) {
    byteorder_putLe32(bytes, uint32_t(mip.size));
    byteorder_putLe32(bytes + 4, uint32_t(mip.format));
    byteorder_putLe32(bytes + 8, uint32_t(mip.width));
    byteorder_putLe32(bytes + 12, uint32_t(mip.height));
    byteorder_putLe32(bytes + 16, uint32_t(mip.border));
    byteorder_putLe32(bytes + 20, uint32_t(mip.depth));
}

// Only decodes. The values are whatever the file holds, so soundLevel has to accept them before
// they size a buffer or reach GL.
TexcacheMipHeader readMipHeader(const uint8_t* bytes) {
    TexcacheMipHeader mip;
    mip.size = int32_t(byteorder_le32(bytes));
    mip.format = int32_t(byteorder_le32(bytes + 4));
    mip.width = int32_t(byteorder_le32(bytes + 8));
    mip.height = int32_t(byteorder_le32(bytes + 12));
    mip.border = int32_t(byteorder_le32(bytes + 16));
    mip.depth = int32_t(byteorder_le32(bytes + 20));
    return mip;
}

// A level the file may describe: an S3TC format, a size that its format and sides imply, sides within
// the driver's maximum, and no more bytes than what is left of the entry can hold.
bool soundLevel(const TexcacheMipHeader& mip, bool compressed) {
    const int32_t maxSide = maxTextureSide();
    if (mip.width > maxSide || mip.height > maxSide || mip.border != 0) return false;
    // The stored size must equal the computed one exactly. A DXT1 level of 8 by 8 is four blocks
    // of 8 bytes, so only a size of 32 passes; a negative result refuses the level.
    const int64_t bytes = dxt_levelBytes(mip.format, mip.width, mip.height);
    if (bytes < 0 || bytes != mip.size) return false;
    // The mip header has been read by now, so this counts the level's own data plus all later
    // levels. It is therefore a coarse upper limit, meant to stop absurd sizes before the buffers
    // grow.
    const int64_t remaining = texcache_readRemaining();
    const int64_t fits = compressed ? remaining * lz4MaxRatio + lz4MaxSlack : remaining;
    return bytes <= fits;
}

// Checks the cache is there to use: false, after the warning when the files are closed, when not.
bool cacheUsable() {
    // The order matters for the log: a cache that is switched off is refused silently, and only
    // one that should be working but has its files closed gives the warning.
    if (!texcache_isActive()) return false;
    if (!texcache_filesOpen()) {
        LOG_F(LOG_WARNING, "No active texcache!");
        return false;
    }
    return true;
}

// The steps both texture loads share, for a texture name and size the caller keeps.
int loadIntoTexture(const TexcacheEntryHeader* header, int32_t* flags, uint32_t* textureName, int32_t* width,
                    int32_t* height) {
    if (*flags & TEXCACHE_LOAD_NEWTEXTURE) {
        // The new name goes to the caller at once and is not deleted if the load fails later. The
        // MADETEXTURE flag tells the caller that it now owns a new name.
        GLuint name = 0;
        gl.genTextures(1, &name);
        *textureName = name;
        *flags |= TEXCACHE_LOAD_MADETEXTURE;
    }
    // The texture stays bound after the return, on failure too. The caller's size is set before
    // any level is uploaded, so after a failure it does not prove that the levels exist.
    glstate_bindTexture(GL_TEXTURE_2D, *textureName);
    *width = header->width;
    *height = header->height;
    // An error left over from earlier GL calls would otherwise be taken for a failure of the first
    // level's upload.
    clearGlErrors();
    int32_t glError = 0;
    const int reason = texcache_uploadMipLevels(header, &glError);
    if (reason == TEXCACHE_LOAD_OK) return 0;
    // A format mismatch is the one reason already logged by texcache_uploadMipLevels, and its
    // number lies one past the end of loadReasons.
    if (reason < TEXCACHE_LOAD_FORMATMISMATCH)
        LOG_F(LOG_ERROR, "Unable to load cached data: %s (error %x)", loadReasons[reason], unsigned(glError));
    return -1;
}

// Reads and checks a voxel mesh entry's header; the expected unpacked size, or -1 (logged).
int64_t readVoxelHeader(const TexcacheIndexEntry* entry, int32_t counts[4]) {
    uint8_t bytes[TEXCACHE_VOXEL_HEADER_BYTES];
    const int64_t end = int64_t(entry->offset) + entry->length;
    const char* problem = nullptr;
    // Limits reading to this entry. On success the read position is left at the start of the LZ4
    // block, where texcache_loadVoxelMesh goes on reading.
    if (texcache_beginRead(entry->offset, end) != 0 || texcache_readBytes(bytes, sizeof bytes) != 0) {
        problem = "entry lies outside the cache file";
    } else {
        for (int i = 0; i < 4; i++)
            counts[i] = int32_t(byteorder_le32(bytes + 4 * i));
        // Widened to 64 bits so that the products below cannot overflow, even with the largest
        // count an int32 can hold.
        const int64_t quads = counts[0], width = counts[1], height = counts[2], packed = counts[3];
        if (quads < 0 || width < 0 || height < 0 || width > maxTextureSide() || height > maxTextureSide())
            problem = "negative or oversized counts";
        else if (packed <= 0 || packed > texcache_readRemaining())
            problem = "block runs past its entry";
        else {
            // A quad takes 4 * 5 floats (80 bytes) and 6 indices (24 bytes), 104 in all. Ten quads
            // with a 16 by 16 texture give 1040 + 1024 = 2064 bytes.
            const int64_t unpacked = quads * 104 + width * height * 4;
            // For those 2064 bytes the block must be at least 9 bytes long, since 8 * 255 + 16 is
            // only 2056. The second limit keeps the result within the int that LZ4 takes as its
            // output size.
            if (unpacked > packed * lz4MaxRatio + lz4MaxSlack || unpacked > TEXCACHE_LIMIT)
                problem = "counts do not match the stored block";
            else
                return unpacked;
        }
    }
    LOG_F(LOG_ERROR, "Got bad voxel mesh data from cache: %s", problem);
    return -1;
}

} // namespace

void texcache_makeEntryId(char* out, uint32_t a, uint32_t b, uint8_t c, const char* text) {
    // The numbers are laid out byte by byte, without padding and in a fixed byte order, so equal
    // arguments give equal ids on every machine and in every run.
    uint8_t key[9];
    byteorder_putLe32(key, a);
    byteorder_putLe32(key + 4, b);
    key[8] = c;
    XXH3_state_t hashState;
    // A state on the stack starts with garbage that the seeded reset may look at, so it is
    // initialised first.
    XXH3_INITSTATE(&hashState);
    XXH3_64bits_reset_withSeed(&hashState, TEXCACHE_ID_SEED);
    XXH3_64bits_update(&hashState, key, sizeof key);
    // The terminating NUL is not hashed, and a null text gives the same id as an empty one.
    if (text) XXH3_64bits_update(&hashState, text, strlen(text));
    // The width of 8 is a minimum: the text has 8 to 16 digits, without further leading zeros.
    // That fits TEXCACHE_ID_CHARS with the NUL.
    snprintf(out, TEXCACHE_ID_CHARS, "%08" PRIx64, uint64_t(XXH3_64bits_digest(&hashState)));
}

void texcache_artEntryId(char* out, int32_t tile, int32_t width, int32_t height, int32_t uploadPalette,
                         int32_t shade, uint32_t method, int32_t tintPalette, const uint8_t* pixels) {
    // Every pixel takes part, so a tile whose pixels change under the same number and size (a map's own
    // ART file, an edited file) gets a new id instead of the old texture.
    char pixelText[TEXCACHE_ID_CHARS] = "";
    const int64_t pixelBytes = int64_t(width) * height;
    // Without pixels the text stays empty, and the id then depends on the numbers alone.
    if (pixels && pixelBytes > 0)
        snprintf(pixelText, sizeof pixelText, "%016" PRIx64,
                 uint64_t(XXH3_64bits(pixels, size_t(pixelBytes))));
    // The pixel count sits in the low bits and the palette from bit 24 up: a 64 by 64 tile with
    // palette 2 gives 0x02001000.
    const uint32_t a = uint32_t(width * height) | uint32_t(uploadPalette) << 24;
    // Bit 1 of the method is folded into bit 0 and bit 0x200 is dropped, so methods 1, 2 and 3
    // share an id. Tile 5 with shade 3 and method 4 gives 0x03000504.
    const uint32_t b =
        uint32_t(tile) << 8 | uint32_t(shade) << 24 | (method & ~0x202u) | (method & 2 ? 1 : 0);
    // The cast stores the tint palette as one byte, so -1 for none becomes 255.
    texcache_makeEntryId(out, a, b, uint8_t(tintPalette), pixelText);
}

std::string texcache_fileIdText(const char* fileName, uint64_t contentsHash) {
    char hex[17];
    // Padded to a fixed 16 digits, so the end of the name can always be told from the start of the
    // hash.
    snprintf(hex, sizeof hex, "%016" PRIx64, contentsHash);
    return std::string(fileName ? fileName : "") + hex;
}

int32_t texcache_readFileForId(const char* fileName, uint64_t* contentsHash) {
    *contentsHash = 0;
    const VfsHandle handle = vfs_open(fileName, 0);
    if (handle < 0) return -1;
    const int32_t fileLength = vfs_length(handle);
    const int32_t got = vfs_readWholeFile(handle);
    vfs_close(handle);
    // An empty file, or one whose contents could not be read, keeps the hash 0 while its length is
    // still returned; only a failed open gives -1.
    if (got > 0 && vfs_wholeFileBuffer) *contentsHash = XXH3_64bits(vfs_wholeFileBuffer, size_t(got));
    return fileLength;
}

void texcache_hightileEntryId(char* out, int32_t fileLength, int32_t palette, uint32_t method, int32_t effect,
                              const char* fileName, uint64_t contentsHash) {
    // The two numbers are added, not kept in separate bits: length 1000 with palette 2 gives 1512,
    // as does length 1512 with palette 0. The contents hash in the text tells such files apart.
    const uint32_t a = uint32_t(fileLength) + uint32_t(palette) * 256;
    // Folds bit 1 into bit 0 as texcache_artEntryId does, but keeps bit 0x200: method 0x202
    // becomes 0x201 here.
    const uint32_t b = (method & ~2u) | ((method >> 1) & 1);
    // The mask 0xC7 drops bits 3 to 5 of the effect, so effects that differ only in those bits
    // share one cached texture.
    texcache_makeEntryId(out, a, b, uint8_t(effect & 0xC7),
                         texcache_fileIdText(fileName, contentsHash).c_str());
}

int texcache_readEntryHeader(const char* id, TexcacheEntryHeader* header, int skin) {
    if (!cacheUsable()) return 0;
    const TexcacheIndexEntry* entry = texcache_findEntry(id);
    if (!entry) return 0;
    uint8_t bytes[TEXCACHE_ENTRY_HEADER_BYTES];
    // Stays -1 while nothing is wrong; otherwise it is an index into headerReasons.
    int reason = -1;
    const int64_t end = int64_t(entry->offset) + entry->length;
    // The limit set here stays in force after the return: texcache_uploadMipLevels reads on from
    // this position, so no other cache read may come between the two calls.
    if (texcache_beginRead(entry->offset, end) != 0 || texcache_readBytes(bytes, sizeof bytes) != 0) {
        reason = 0;
    } else {
        memcpy(header->magic, bytes, 4);
        header->width = int32_t(byteorder_le32(bytes + 4));
        header->height = int32_t(byteorder_le32(bytes + 8));
        header->flags = int32_t(byteorder_le32(bytes + 12));
        header->quality = int32_t(byteorder_le32(bytes + 16));
        const bool compressed = header->flags & TEXCACHE_COMPRESSED;
        int32_t maxSide = maxTextureSide();
        // r_texturemaxsize is an exponent: 11 means 2048 texels. It can only lower the driver's
        // limit, 0 leaves that limit alone, and values of 31 or more are ignored because the shift
        // would not fit an int32.
        if (r_texturemaxsize > 0 && r_texturemaxsize < 31 && (int32_t(1) << r_texturemaxsize) < maxSide)
            maxSide = int32_t(1) << r_texturemaxsize;
        // The magic is tested first because the other fields mean nothing without it. Skins need
        // the exact r_downsize here, whatever their TEXCACHE_NODOWNSIZE flag says; other textures
        // get their quality test after the log step.
        if (memcmp(header->magic, "LZ41", 4) != 0)
            reason = 1;
        else if (skin && header->quality != r_downsize)
            reason = 2;
        else if (compressed && r_texcache != 2)
            reason = 3;
        else if (!compressed && r_texcache == 2)
            reason = 4;
        else if (header->width < 1 || header->height < 1 || header->width > maxSide ||
                 header->height > maxSide)
            reason = 5;
        else if ((header->flags & TEXCACHE_NPOT) && !(glInfo.features & GLFEATURE_NPOT))
            reason = 6;
    }
    if (reason >= 0) {
        LOG_F(LOG_ERROR, "Got bad %s data from cache: %s", skin ? "skin" : "texture", headerReasons[reason]);
        return 0;
    }
    // The header is already filled in at this point, so callers must go by the return value and
    // not by its contents.
    if (!skin && header->quality != r_downsize && !(header->flags & TEXCACHE_NODOWNSIZE)) return 0;
    return 1;
}

void texcache_storeTexture(const char* id, const TexcacheEntryHeader* header) {
    if (!cacheUsable() || state.appendsStopped) return;
    if (!levelParameter(0, GL_TEXTURE_COMPRESSED)) {
        if (!state.reportedUncompressed) LOG_F(LOG_ERROR, "glGetTexLevelParameteriv returned GL_FALSE!");
        state.reportedUncompressed = true;
        return;
    }
    // The caller's compression bit is replaced by the present r_texcache setting, because the flag
    // must describe how the planes are packed when the entry is read back.
    const int32_t flags =
        (header->flags & ~TEXCACHE_COMPRESSED) | (r_texcache == 2 ? TEXCACHE_COMPRESSED : 0);
    uint8_t bytes[TEXCACHE_ENTRY_HEADER_BYTES];
    memcpy(bytes, "LZ41", 4);
    byteorder_putLe32(bytes + 4, uint32_t(header->width));
    byteorder_putLe32(bytes + 8, uint32_t(header->height));
    byteorder_putLe32(bytes + 12, uint32_t(flags));
    byteorder_putLe32(bytes + 16, uint32_t(header->quality));
    // A negative offset means that no entry can be started; `stored` is then false, the loop is
    // skipped and the error below is logged.
    const int64_t offset = texcache_beginEntry();
    bool stored = offset >= 0 && texcache_appendBytes(bytes, sizeof bytes) == 0;
    clearGlErrors();
    // `stored` is cleared at the top of each round and set again only once a level is complete, so
    // every break leads to the error below. Success leaves through the return inside the loop.
    for (int32_t level = 0; stored; level++) {
        stored = false;
        // Sixteen levels, 0 to 15, are enough for a side of 32768 texels, which is 1 at level 15.
        if (level == TEXCACHE_MAX_MIP_LEVELS) break;
        TexcacheMipHeader mip;
        const bool compressed = levelParameter(level, GL_TEXTURE_COMPRESSED) != 0;
        mip.format = levelParameter(level, GL_TEXTURE_INTERNAL_FORMAT);
        mip.width = levelParameter(level, GL_TEXTURE_WIDTH);
        mip.height = levelParameter(level, GL_TEXTURE_HEIGHT);
        mip.border = levelParameter(level, GL_TEXTURE_BORDER);
        mip.depth = levelParameter(level, GL_TEXTURE_DEPTH);
        mip.size = levelParameter(level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE);
        // Only the four S3TC formats split into planes; a level of another size would not read back.
        if (gl.getError() != GL_NO_ERROR || !compressed ||
            dxt_levelBytes(mip.format, mip.width, mip.height) != mip.size)
            break;
        // The buffers must hold mip.size bytes before GL copies the level, as
        // glGetCompressedTexImage takes no buffer size.
        if (!texcache_growBuffers(mip.size)) break;
        gl.getCompressedTexImage(GL_TEXTURE_2D, level, state.levelBuffer);
        if (gl.getError() != GL_NO_ERROR) break;
        uint8_t mipBytes[TEXCACHE_MIP_HEADER_BYTES];
        putMipHeader(mipBytes, mip);
        // The header goes out before its planes, the order in which texcache_uploadMipLevels reads
        // them.
        if (texcache_appendBytes(mipBytes, sizeof mipBytes) != 0 ||
            dxt_packPlanes(&mip, state.levelBuffer, state.workBuffer1, state.workBuffer2, mip.size) != 0)
            break;
        // Both sides must have shrunk to 1. An 8 by 2 texture is stored as 8x2, 4x1, 2x1 and 1x1.
        if (mip.width < 2 && mip.height < 2) {
            // The index line comes last: an entry that broke off halfway has no line and can never
            // be found by its id.
            texcache_appendIndexEntry(id, int32_t(offset));
            return;
        }
        stored = true;
    }
    // The bytes written stay in the file unindexed, reported as garbage at the next start. A full file
    // has said so already.
    if (!state.appendsStopped) LOG_F(LOG_ERROR, "texcache mystery error");
}

int texcache_uploadMipLevels(const TexcacheEntryHeader* header, int32_t* glError) {
    const bool compressed = header->flags & TEXCACHE_COMPRESSED;
    for (int32_t level = 0; level < TEXCACHE_MAX_MIP_LEVELS; level++) {
        uint8_t mipBytes[TEXCACHE_MIP_HEADER_BYTES];
        // Levels carry no number in the file; their order alone decides which GL level they
        // become.
        if (texcache_readBytes(mipBytes, sizeof mipBytes) != 0) return TEXCACHE_LOAD_SHORTREAD;
        const TexcacheMipHeader mip = readMipHeader(mipBytes);
        // This has to come before texcache_growBuffers and the upload, which both rely on the
        // size, format and sides being checked.
        if (!soundLevel(mip, compressed)) return TEXCACHE_LOAD_SHORTREAD;
        if (!texcache_growBuffers(mip.size)) return TEXCACHE_LOAD_NOMEMORY;
        if (dedxtfilter(&mip, state.levelBuffer, state.workBuffer1, state.workBuffer2, compressed) != 0)
            return TEXCACHE_LOAD_BADPLANES;
        // Levels go into the texture one by one, so a failure further down leaves the earlier ones
        // in place. The caller has to treat the whole texture as undefined.
        gl.compressedTexImage2D(GL_TEXTURE_2D, level, GLenum(mip.format), mip.width, mip.height, mip.border,
                                mip.size, state.levelBuffer);
        if (const GLenum error = gl.getError(); error != GL_NO_ERROR) {
            *glError = int32_t(error);
            return TEXCACHE_LOAD_UPLOADFAILED;
        }
        // A driver may accept the data yet keep the level in another internal format. That raises
        // no GL error, so the format is read back and compared.
        const int32_t kept = levelParameter(level, GL_TEXTURE_INTERNAL_FORMAT);
        if (const GLenum error = gl.getError(); error != GL_NO_ERROR) {
            *glError = int32_t(error);
            return TEXCACHE_LOAD_QUERYFAILED;
        }
        if (kept != mip.format) {
            LOG_F(LOG_ERROR, "Invalid texcache format, have format %s but need format %s.",
                  formatName(mip.format), formatName(kept));
            return TEXCACHE_LOAD_FORMATMISMATCH;
        }
        // The same end condition as in texcache_storeTexture. If the two differed, loading would
        // stop early or run past the last level into the end of the entry.
        if (mip.width <= 1 && mip.height <= 1) return TEXCACHE_LOAD_OK;
    }
    // A chain longer than any texture the driver can hold.
    return TEXCACHE_LOAD_SHORTREAD;
}

int texcache_loadTexture(const TexcacheEntryHeader* header, int32_t* flags, CachedTexture* texture) {
    return loadIntoTexture(header, flags, &texture->texture, &texture->width, &texture->height);
}

bool texcache_uploadLoadStep(const char* id, CachedTexture* record, bool newTexture, int32_t* headerFlags) {
    TexcacheEntryHeader header;
    // With `skin` 0, an entry made with another r_downsize is passed over without a log line
    // unless it has TEXCACHE_NODOWNSIZE.
    if (!texcache_readEntryHeader(id, &header, 0)) return false;
    int32_t flags = newTexture ? TEXCACHE_LOAD_NEWTEXTURE : 0;
    if (texcache_loadTexture(&header, &flags, record) == 0) {
        *headerFlags = header.flags;
        return true;
    }
    // The texture's levels are in an unknown state now: a size of 0 makes the upload that follows
    // allocate every level again.
    record->width = record->height = 0;
    return false;
}

void texcache_uploadStoreStep(const char* id, int32_t width, int32_t height, int32_t quality, int32_t flags) {
    // The magic only fills the struct: texcache_storeTexture writes its own and also sets the
    // compression flag itself.
    const TexcacheEntryHeader header = {{'L', 'Z', '4', '1'}, width, height, flags, quality};
    texcache_storeTexture(id, &header);
}

int texcache_loadModelSkin(const TexcacheEntryHeader* header, int32_t* flags, uint32_t* textureName,
                           int32_t* width, int32_t* height) {
    return loadIntoTexture(header, flags, textureName, width, height);
}

void texcache_storeVoxelMesh(const char* id, const TexcacheVoxelMesh* mesh) {
    if (!cacheUsable() || state.appendsStopped) return;
    // 80 bytes are four vertices of five floats, 24 are six 32-bit indices. The same numbers stand
    // in readVoxelHeader and texcache_loadVoxelMesh and must change together.
    const int64_t vertexBytes = int64_t(mesh->quadCount) * 80;
    const int64_t indexBytes = int64_t(mesh->quadCount) * 24;
    const int64_t texelBytes = int64_t(mesh->textureWidth) * mesh->textureHeight * 4;
    const int64_t plain = vertexBytes + indexBytes + texelBytes;
    bool stored = false;
    // An array may be null only when its part of the mesh is empty; the copies below skip the
    // empty parts.
    const bool arraysThere =
        (!vertexBytes || (mesh->vertices && mesh->indices)) && (!texelBytes || mesh->texels);
    // The signs are tested one by one because two negative sides would multiply to a positive
    // size. A mesh with no bytes at all is not stored and ends in the error message. The LZ4 limit
    // makes the casts to int below fit.
    if (mesh->quadCount >= 0 && mesh->textureWidth >= 0 && mesh->textureHeight >= 0 && plain > 0 &&
        plain <= LZ4_MAX_INPUT_SIZE && arraysThere) {
        // The most LZ4 can need for data that does not compress: 2064 bytes take up to 2064 + 8 +
        // 16 = 2088. With this much room the compression cannot fail for lack of space.
        const int64_t capacity = plain + plain / 255 + 16;
        uint8_t* packedInput = static_cast<uint8_t*>(memory_tryCalloc(1, size_t(plain)));
        uint8_t* packed = static_cast<uint8_t*>(memory_tryCalloc(1, size_t(capacity)));
        if (packedInput && packed) {
            if (vertexBytes) memcpy(packedInput, mesh->vertices, size_t(vertexBytes));
            if (indexBytes) memcpy(packedInput + vertexBytes, mesh->indices, size_t(indexBytes));
            if (texelBytes) memcpy(packedInput + vertexBytes + indexBytes, mesh->texels, size_t(texelBytes));
            // All three arrays are packed as one block, in the order vertices, indices, texels.
            // The last argument is the acceleration; 1 is LZ4's default.
            const int packedLength =
                LZ4_compress_fast(reinterpret_cast<const char*>(packedInput), reinterpret_cast<char*>(packed),
                                  int(plain), int(capacity), 1);
            if (packedLength > 0) {
                uint8_t header[TEXCACHE_VOXEL_HEADER_BYTES];
                byteorder_putLe32(header, uint32_t(mesh->quadCount));
                byteorder_putLe32(header + 4, uint32_t(mesh->textureWidth));
                byteorder_putLe32(header + 8, uint32_t(mesh->textureHeight));
                byteorder_putLe32(header + 12, uint32_t(packedLength));
                // The entry is begun only after the compression has worked, so a failure up to
                // here leaves no garbage in the file.
                const int64_t offset = texcache_beginEntry();
                if (offset >= 0 && texcache_appendBytes(header, sizeof header) == 0 &&
                    texcache_appendBytes(packed, packedLength) == 0) {
                    // Indexed only after header and block are both written, as with textures.
                    texcache_appendIndexEntry(id, int32_t(offset));
                    stored = true;
                }
            }
        }
        memory_free(packedInput);
        memory_free(packed);
    }
    if (!stored && !state.appendsStopped) LOG_F(LOG_ERROR, "voxcache mystery error");
}

TexcacheVoxelMesh* texcache_loadVoxelMesh(const char* id) {
    if (!cacheUsable()) return nullptr;
    const TexcacheIndexEntry* entry = texcache_findEntry(id);
    if (!entry) return nullptr;
    int32_t counts[4];
    const int64_t unpacked = readVoxelHeader(entry, counts);
    if (unpacked < 0) return nullptr;
    uint8_t* packed = static_cast<uint8_t*>(memory_tryCalloc(1, size_t(counts[3])));
    // At least one byte is asked for, so that a null result means no memory and not a mesh of size
    // 0.
    uint8_t* plain = static_cast<uint8_t*>(memory_tryCalloc(1, size_t(unpacked > 0 ? unpacked : 1)));
    bool good = packed && plain && texcache_readBytes(packed, counts[3]) == 0;
    // LZ4_decompress_safe writes no more than the given capacity and returns a negative number for
    // malformed input. A block that unpacks to fewer bytes than the counts promise is refused too.
    if (good)
        good = LZ4_decompress_safe(reinterpret_cast<const char*>(packed), reinterpret_cast<char*>(plain),
                                   counts[3], int(unpacked)) == unpacked;
    memory_free(packed);
    if (!good) {
        memory_free(plain);
        LOG_F(LOG_ERROR, "Got bad voxel mesh data from cache: %s", "the block does not unpack to its counts");
        return nullptr;
    }
    auto* mesh = static_cast<TexcacheVoxelMesh*>(memory_calloc(1, sizeof(TexcacheVoxelMesh)));
    mesh->quadCount = counts[0];
    mesh->textureWidth = counts[1];
    mesh->textureHeight = counts[2];
    // The block is cut where texcache_storeVoxelMesh joined it. Ten quads with a 16 by 16 texture
    // have vertices at 0, indices at 800 and texels from 1040 to the end at 2064.
    const int64_t vertexBytes = int64_t(counts[0]) * 80, indexBytes = int64_t(counts[0]) * 24;
    mesh->vertices = static_cast<float*>(memory_alloc(size_t(vertexBytes)));
    mesh->indices = static_cast<uint32_t*>(memory_alloc(size_t(indexBytes)));
    // What is left after vertices and indices is exactly width * height * 4, because
    // readVoxelHeader computed `unpacked` from the same counts.
    mesh->texels = static_cast<uint8_t*>(memory_alloc(size_t(unpacked - vertexBytes - indexBytes)));
    memcpy(mesh->vertices, plain, size_t(vertexBytes));
    memcpy(mesh->indices, plain + vertexBytes, size_t(indexBytes));
    memcpy(mesh->texels, plain + vertexBytes + indexBytes, size_t(unpacked - vertexBytes - indexBytes));
    memory_free(plain);
    return mesh;
}

// Frees the three arrays and the struct itself, so the mesh must own them all, as one from
// texcache_loadVoxelMesh does. Null is accepted, which lets callers pass on a failed load.
void texcache_freeVoxelMesh(TexcacheVoxelMesh* mesh) {
    if (!mesh) return;
    memory_free(mesh->vertices);
    memory_free(mesh->indices);
    memory_free(mesh->texels);
    memory_free(mesh);
}
