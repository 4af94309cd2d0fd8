// libFuzzer entry point for the texture cache files as a later run finds them. The input is one byte of
// settings (bit 0: r_texcache 2 rather than 1; bit 1: r_memcache on), a little-endian u32 length n, n
// bytes of "texturecache.index" and the rest as "texturecache". Both are written to a fresh folder, the
// cache is set up as at a GL set-up and every indexed id is read as a texture entry (its levels uploaded
// to a driver stand-in that accepts everything) and as a voxel mesh. Nothing may crash, read outside the
// file or allocate beyond what the file can hold. Seeds: real caches of DXT1 and DXT5 chains and a voxel
// mesh (see fuzz_seeds).

#include "engine/console/scriptfile.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/texcache.h"
#include "engine/prism/texcache_local.h"
#include "tests/fuzz/fuzz_common.h"

#include <GL/glext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

GLint lastFormat;

GLenum noError() {
    return GL_NO_ERROR;
}
void acceptLevel(GLenum, GLint, GLenum format, GLsizei, GLsizei, GLint, GLsizei, const void*) {
    lastFormat = GLint(format);
}
void reportLevel(GLenum, GLint, GLenum name, GLint* value) {
    *value = name == GL_TEXTURE_INTERNAL_FORMAT ? lastFormat : 0;
}
void makeNames(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; i++)
        names[i] = 1;
}
void bindNothing(GLenum, GLuint) {}

void writeFile(const char* name, const uint8_t* data, size_t size) {
    FILE* file = fopen(name, "wb");
    if (!file) abort();
    if (size) fwrite(data, 1, size, file);
    fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    static const bool once = [] {
        char folder[] = "/tmp/texcache-fuzz-XXXXXX";
        if (!mkdtemp(folder) || chdir(folder) != 0) abort();
        return true;
    }();
    (void)once;
    if (size < 5) return 0;
    const uint8_t settings = data[0];
    uint32_t indexLength;
    memcpy(&indexLength, data + 1, 4);
    if (indexLength > size - 5) indexLength = uint32_t(size - 5);
    writeFile(TEXCACHE_INDEX_NAME, data + 5, indexLength);
    writeFile(TEXCACHE_DATA_NAME, data + 5 + indexLength, size - 5 - indexLength);

    glInfo.features = GLFEATURE_TEXTURE_COMPRESSION | GLFEATURE_NPOT;
    glInfo.maxTextureSize = 2048;
    r_texcompr = 1;
    r_texcache = (settings & 1) ? 2 : 1;
    r_memcache = (settings & 2) ? 1 : 0;
    r_downsize = 0;
    gl.getError = noError;
    gl.compressedTexImage2D = acceptLevel;
    gl.getTexLevelParameteriv = reportLevel;
    gl.genTextures = makeNames;
    gl.bindTexture = bindNothing;

    texcache_setupFiles();
    for (int32_t i = 0; i < texcacheFiles.entryCount; i++) {
        const char* id = texcacheFiles.entries[i]->id;
        TexcacheEntryHeader header;
        if (texcache_readEntryHeader(id, &header, 0)) {
            int32_t flags = TEXCACHE_LOAD_NEWTEXTURE, width, height;
            uint32_t name = 0;
            texcache_loadModelSkin(&header, &flags, &name, &width, &height);
        }
        texcache_freeVoxelMesh(texcache_loadVoxelMesh(id));
        // No read may have moved outside the data file.
        if (texcacheFiles.readPos < 0 || texcacheFiles.readPos > texcacheFiles.dataLength) abort();
    }
    texcache_closeAll();
    return 0;
}
