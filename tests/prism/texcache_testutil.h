#pragma once
// Texture cache tests: a fixture that works in a fresh folder with the cache active, and a fake driver
// holding one texture's compressed levels, which the cache reads back when storing and fills when loading.

#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/dxtfilter.h"
#include "engine/prism/texcache.h"
#include "engine/prism/texcache_local.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <GL/glext.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace texcachetest {

struct FakeLevel {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;
};

// The one texture of the fake driver, by level.
struct FakeDriver {
    std::map<int, FakeLevel> levels;
    bool compressed = true;     // what GL_TEXTURE_COMPRESSED answers
    int32_t reportedFormat = 0; // when not 0, the internal format reported for every level
    std::deque<GLenum> errors;  // errors glGetError hands out, first to last
    int uploads = 0;            // glCompressedTexImage2D calls
    GLuint nextName = 500;
};
inline FakeDriver driver;

inline GLenum fakeGetError() {
    if (driver.errors.empty()) return GL_NO_ERROR;
    const GLenum error = driver.errors.front();
    driver.errors.pop_front();
    return error;
}
inline void fakeGetTexLevelParameteriv(GLenum, GLint level, GLenum name, GLint* value) {
    const auto found = driver.levels.find(level);
    if (found == driver.levels.end()) {
        *value = 0;
        return;
    }
    const FakeLevel& l = found->second;
    switch (name) {
    case GL_TEXTURE_COMPRESSED:
        *value = driver.compressed;
        break;
    case GL_TEXTURE_INTERNAL_FORMAT:
        *value = driver.reportedFormat ? driver.reportedFormat : l.format;
        break;
    case GL_TEXTURE_WIDTH:
        *value = l.width;
        break;
    case GL_TEXTURE_HEIGHT:
        *value = l.height;
        break;
    case GL_TEXTURE_BORDER:
        *value = 0;
        break;
    case GL_TEXTURE_DEPTH:
        *value = 1;
        break;
    case GL_TEXTURE_COMPRESSED_IMAGE_SIZE:
        *value = GLint(l.bytes.size());
        break;
    default:
        *value = 0;
    }
}
inline void fakeGetCompressedTexImage(GLenum, GLint level, void* image) {
    const FakeLevel& l = driver.levels.at(level);
    memcpy(image, l.bytes.data(), l.bytes.size());
}
inline void fakeCompressedTexImage2D(GLenum, GLint level, GLenum format, GLsizei width, GLsizei height, GLint,
                                     GLsizei size, const void* data) {
    driver.uploads++;
    FakeLevel& l = driver.levels[level];
    l.format = int32_t(format);
    l.width = width;
    l.height = height;
    l.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}
inline void fakeGenTextures(GLsizei count, GLuint* names) {
    for (int i = 0; i < count; i++)
        names[i] = driver.nextName++;
}
inline void fakeBindTexture(GLenum, GLuint) {}

// A full chain of random DXT levels of a format, from width x height down to 1 x 1.
inline std::map<int, FakeLevel> randomChain(int32_t format, int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::map<int, FakeLevel> levels;
    for (int level = 0;; level++) {
        FakeLevel& l = levels[level];
        l.format = format;
        l.width = width;
        l.height = height;
        l.bytes.resize(size_t(dxt_levelBytes(format, width, height)));
        for (uint8_t& byte : l.bytes)
            byte = uint8_t(random());
        if (width < 2 && height < 2) break;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return levels;
}

inline std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
inline void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs in a fresh folder (the cache files are made in the working directory) with the cache active and
// the fake driver in place.
class TexcacheBaseTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
        glInfo.features = GLFEATURE_TEXTURE_COMPRESSION | GLFEATURE_NPOT;
        glInfo.maxTextureSize = 16384;
        driver = FakeDriver{};
        gl.getError = fakeGetError;
        gl.getTexLevelParameteriv = fakeGetTexLevelParameteriv;
        gl.getCompressedTexImage = fakeGetCompressedTexImage;
        gl.compressedTexImage2D = fakeCompressedTexImage2D;
        gl.genTextures = fakeGenTextures;
        gl.bindTexture = fakeBindTexture;
    }
    void TearDown() override {
        texcache_closeAll();
        ASSERT_EQ(chdir(savedDir), 0);
        OstravelTest::TearDown();
    }
    // As at a GL set-up: close, open, load the index, map, report garbage.
    void restart() { texcache_setupFiles(); }

    // Stores the fake driver's texture under `id`.
    void store(const char* id, int32_t flags = 0, int32_t quality = 0, int32_t width = 16,
               int32_t height = 16) {
        TexcacheEntryHeader header = {{'L', 'Z', '4', '1'}, width, height, flags, quality};
        texcache_storeTexture(id, &header);
    }
    // Reads the header of `id` and loads its levels into the fake driver (emptied first). The load
    // function's result, or -2 when the header was refused.
    int load(const char* id, TexcacheEntryHeader* header = nullptr) {
        TexcacheEntryHeader local;
        if (!header) header = &local;
        if (!texcache_readEntryHeader(id, header, 0)) return -2;
        driver.levels.clear();
        int32_t flags = TEXCACHE_LOAD_NEWTEXTURE;
        uint32_t name = 0;
        int32_t width = 0, height = 0;
        return texcache_loadModelSkin(header, &flags, &name, &width, &height);
    }

    LogCapture log;
    char savedDir[4096];
};

} // namespace texcachetest
