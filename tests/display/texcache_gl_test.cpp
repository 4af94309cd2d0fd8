// The texture cache with a real driver (Xvfb, Mesa's software driver, which compresses
// GL_COMPRESSED_RGBA_ARB as DXT5): a texture stored from one context loads into a new one with the same
// compressed bytes in every level.

#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_upload.h"
#include "engine/prism/texcache.h"
#include "engine/prism/texcache_local.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Two hidden windows with a context each, made once: the second stands for the next run's context.
struct TexcacheGlWindows {
    SDL_Window* window[2] = {};
    SDL_GLContext context[2] = {};
    TexcacheGlWindows() {
        setenv("TALMOR_NO_MESA_THREADED_OPTIMIZATIONS", "1", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        for (int i = 0; i < 2; i++) {
            window[i] =
                SDL_CreateWindow("texcache test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (window[i]) context[i] = SDL_GL_CreateContext(window[i]);
        }
    }
};

TexcacheGlWindows& texcacheGlWindows() {
    static TexcacheGlWindows instance;
    return instance;
}

// Every level of the bound texture as the driver keeps it compressed.
std::vector<std::vector<uint8_t>> compressedLevels() {
    std::vector<std::vector<uint8_t>> levels;
    for (int level = 0;; level++) {
        GLint compressed = 0, size = 0, width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &compressed);
        if (!compressed) break;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        glGetCompressedTexImage(GL_TEXTURE_2D, level, bytes.data());
        levels.push_back(bytes);
        if (width < 2 && height < 2) break;
    }
    return levels;
}

class TexcacheGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        for (int i = 0; i < 2; i++)
            ASSERT_NE(texcacheGlWindows().context[i], nullptr) << SDL_GetError();
        use(0);
        ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
        ASSERT_EQ(chdir(tempDir().c_str()), 0);
    }
    void TearDown() override {
        texcache_closeAll();
        ASSERT_EQ(chdir(savedDir), 0);
        OstravelTest::TearDown();
    }
    void use(int context) {
        SDL_GL_MakeCurrent(texcacheGlWindows().window[context], texcacheGlWindows().context[context]);
        glapi_resolve(nullptr);
        glstate_resetCache();
        baselayer_detectGlInfo();
    }
    // A 64 x 32 picture of random colours and alpha, uploaded as the texture upload does with r_texcompr 2.
    GLuint makeCompressedTexture() {
        std::mt19937 random(5);
        std::vector<uint8_t> pixels(64 * 32 * 4);
        for (uint8_t& byte : pixels)
            byte = uint8_t(random() % 4 * 85);
        GLuint name = 0;
        glGenTextures(1, &name);
        glstate_bindTexture(GL_TEXTURE_2D, name);
        r_texcompr = 2;
        prism_uploadTextureMipmapped(true, 64, 32, GL_BGRA, pixels.data(), 64, 32, UPLOAD_ARTSOURCE | 1);
        return name;
    }

    LogCapture log;
    char savedDir[4096];
};

TEST_F(TexcacheGlTest, StoredLevelsLoadByteEqualInANewContext) {
    ASSERT_TRUE(glInfo.features & GLFEATURE_TEXTURE_COMPRESSION);
    for (int texcache = 1; texcache <= 2; texcache++) {
        use(0);
        r_texcache = texcache;
        texcache_setupFiles();
        makeCompressedTexture();
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
        const auto stored = compressedLevels();
        ASSERT_EQ(stored.size(), 7u); // 64 x 32 down to 1 x 1
        const TexcacheEntryHeader header = {
            {'L', 'Z', '4', '1'}, 64, 32, TEXCACHE_HASALPHA | TEXCACHE_NODOWNSIZE, 0};
        texcache_storeTexture("5eed", &header);
        ASSERT_NE(texcache_findEntry("5eed"), nullptr);

        use(1);
        texcache_setupFiles();
        TexcacheEntryHeader read;
        ASSERT_EQ(texcache_readEntryHeader("5eed", &read, 0), 1);
        EXPECT_EQ(read.width, 64);
        EXPECT_EQ(read.flags & TEXCACHE_COMPRESSED, texcache == 2 ? TEXCACHE_COMPRESSED : 0);
        int32_t flags = TEXCACHE_LOAD_NEWTEXTURE, width = 0, height = 0;
        uint32_t name = 0;
        ASSERT_EQ(texcache_loadModelSkin(&read, &flags, &name, &width, &height), 0);
        EXPECT_TRUE(flags & TEXCACHE_LOAD_MADETEXTURE);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 32);
        EXPECT_EQ(compressedLevels(), stored) << "r_texcache " << texcache;
        glDeleteTextures(1, &name);
        texcache_closeAll();
    }
    EXPECT_EQ(log.count(LOG_ERROR), 0);
}

// ART tiles through the texture upload: the first upload stores the texture, an upload of the same
// pixels loads it, and a tile whose pixels changed anywhere (not only in its first bytes) is made anew
// under a new id.
TEST_F(TexcacheGlTest, ArtUploadLoadsStoredTexturesAndMakesChangedTilesAnew) {
    r_texcompr = 2;
    r_texcache = 2;
    texcache_setupFiles();
    constexpr int tile = 5;
    std::vector<uint8_t> pixels(16 * 16);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint8_t(i % 200);
    tileSize[tile] = {16, 16};
    tilePixels[tile] = pixels.data();

    CachedTexture first = {};
    prism_uploadArtTile(tile, 0, -1, 0, 0, &first, 1);
    ASSERT_EQ(texcacheFiles.entryCount, 1);
    const auto made = compressedLevels();
    ASSERT_FALSE(made.empty());

    CachedTexture second = {};
    prism_uploadArtTile(tile, 0, -1, 0, 0, &second, 1);
    EXPECT_EQ(texcacheFiles.entryCount, 1);
    EXPECT_NE(second.texture, first.texture);
    EXPECT_EQ(second.width, 16);
    EXPECT_EQ(compressedLevels(), made);

    pixels.back() = 255; // transparent: the new texture differs even where the palette is all black
    CachedTexture third = {};
    prism_uploadArtTile(tile, 0, -1, 0, 0, &third, 1);
    EXPECT_EQ(texcacheFiles.entryCount, 2);
    EXPECT_NE(compressedLevels(), made);

    tilePixels[tile] = nullptr;
    tileSize[tile] = {0, 0};
    const GLuint names[3] = {first.texture, second.texture, third.texture};
    glDeleteTextures(3, names);
    EXPECT_EQ(log.count(LOG_ERROR), 0);
}

TEST_F(TexcacheGlTest, UncompressedTextureIsNotStored) {
    texcache_setupFiles();
    GLuint name = 0;
    glGenTextures(1, &name);
    glstate_bindTexture(GL_TEXTURE_2D, name);
    std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const TexcacheEntryHeader header = {{'L', 'Z', '4', '1'}, 16, 16, 0, 0};
    texcache_storeTexture("aaaa", &header);
    texcache_storeTexture("bbbb", &header);
    EXPECT_EQ(log.count("glGetTexLevelParameteriv returned GL_FALSE!"), 1);
    EXPECT_EQ(texcache_findEntry("aaaa"), nullptr);
    glDeleteTextures(1, &name);
}

TEST_F(TexcacheGlTest, NoFilesWithoutTextureCompression) {
    glInfo.features &= ~GLFEATURE_TEXTURE_COMPRESSION; // Mesa will not turn it off itself
    texcache_setupFiles();
    const GLuint name = makeCompressedTexture();
    const TexcacheEntryHeader header = {{'L', 'Z', '4', '1'}, 64, 32, 0, 0};
    texcache_storeTexture("aaaa", &header);
    struct stat info;
    EXPECT_NE(stat("texturecache", &info), 0);
    EXPECT_NE(stat("texturecache.index", &info), 0);
    glDeleteTextures(1, &name);
}

} // namespace
