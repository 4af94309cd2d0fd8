// Model skins with a real driver (Xvfb, Mesa's software driver): the texture a 100 x 50 skin is made into
// (128 x 64 on a driver without non-power-of-two textures, with the model's coordinates scaled to the
// picture; 100 x 50 otherwise, coordinates untouched), and a skin stored in the texture cache file in one
// context loading with the same texels into a new one.

#include "engine/art/hightile.h"
#include "engine/art/palette_display.h"
#include "engine/core/tables.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/models/model.h"
#include "engine/models/modelskin.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_upload.h"
#include "engine/prism/texcache.h"
#include "tests/models/models_testutil.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

struct GlWindows {
    SDL_Window* window[2] = {};
    SDL_GLContext context[2] = {};
    GlWindows() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        for (int i = 0; i < 2; i++) {
            window[i] = SDL_CreateWindow("skin test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (window[i]) context[i] = SDL_GL_CreateContext(window[i]);
        }
    }
};

GlWindows& glWindows() {
    static GlWindows instance;
    return instance;
}

// An uncompressed top-down 32-bit TGA whose texels vary with x and y.
std::vector<uint8_t> tga(int width, int height) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width);
    bytes[14] = uint8_t(height);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            bytes.insert(bytes.end(), {uint8_t(x * 2), uint8_t(y * 4), uint8_t((x + y) * 3), 255});
    return bytes;
}

class ModelSkinGlTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        for (int i = 0; i < 2; i++)
            ASSERT_NE(glWindows().context[i], nullptr) << SDL_GetError();
        use(0);
        initLookupTables();
        palette_setCurrent(0, 0, 0);
        hightile_reset();
        ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(gen_writeFile(dir + "/wide.tga", tga(100, 50)), 0);
    }
    void TearDown() override {
        texcache_closeAll();
        ASSERT_EQ(chdir(savedDir), 0);
        ModelTest::TearDown();
    }
    void use(int context) {
        SDL_GL_MakeCurrent(glWindows().window[context], glWindows().context[context]);
        glapi_resolve(nullptr);
        glstate_resetCache();
        baselayer_detectGlInfo();
    }
    // A cube model with the wide skin: its id.
    int32_t cube(const char* name) {
        const int32_t id = load(name, genmd3_write(modeltest::namedCube()));
        EXPECT_EQ(model_defineSkin(id, "wide.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
        return id;
    }
    static std::vector<uint8_t> texels(GLuint texture, GLint* width, GLint* height) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
        std::vector<uint8_t> out(size_t(*width) * size_t(*height) * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glstate_resetCache();
        return out;
    }
    char savedDir[4096];
};

// Run once as it is and once (a ctest entry of its own) with non-power-of-two textures hidden.
TEST_F(ModelSkinGlTest, TextureSizeAndCoordinateScale) {
    r_texcache = 0;
    const int32_t id = cube("cube.md3");
    md3model* model = model_findMd3(id);
    const Md3Surface& surface = model->surfaces[0];
    std::vector<Md3TexCoord> before(surface.texCoords, surface.texCoords + surface.header.vertexCount);
    const uint32_t texture = model_loadSkinTexture(model, 0, 0, 0);
    ASSERT_NE(texture, 0u);
    GLint w = 0, h = 0;
    texels(texture, &w, &h);
    const bool npot = glInfo.features & GLFEATURE_NPOT;
    EXPECT_EQ(w, npot ? 100 : 128);
    EXPECT_EQ(h, npot ? 50 : 64);
    for (int32_t v = 0; v < surface.header.vertexCount; v++) {
        EXPECT_FLOAT_EQ(surface.texCoords[v].u, before[v].u * (npot ? 1.0f : 100.0f / 128.0f)) << v;
        EXPECT_FLOAT_EQ(surface.texCoords[v].v, before[v].v * (npot ? 1.0f : 50.0f / 64.0f)) << v;
    }
}

TEST_F(ModelSkinGlTest, CachedSkinLoadsWithTheSameTexelsInANewContext) {
    ASSERT_TRUE(glInfo.features & GLFEATURE_TEXTURE_COMPRESSION);
    r_texcompr = 2;
    r_texcache = 1;
    texcache_setupFiles();
    ASSERT_TRUE(texcache_filesOpen());
    const int32_t first = cube("a.md3");
    const uint32_t made = model_loadSkinTexture(model_findMd3(first), 0, 0, 0);
    ASSERT_NE(made, 0u);
    GLint w0 = 0, h0 = 0;
    const std::vector<uint8_t> stored = texels(made, &w0, &h0);
    texcache_closeAll();

    use(1);
    model_freeAll();
    model_init();
    texcache_setupFiles();
    const int32_t second = cube("b.md3");
    prismUploadTimingFlag = false; // a decoded picture would raise it
    const uint32_t loaded = model_loadSkinTexture(model_findMd3(second), 0, 0, 0);
    ASSERT_NE(loaded, 0u);
    EXPECT_FALSE(prismUploadTimingFlag); // taken from the cache file, not decoded
    GLint w1 = 0, h1 = 0;
    const std::vector<uint8_t> again = texels(loaded, &w1, &h1);
    EXPECT_EQ(w1, w0);
    EXPECT_EQ(h1, h0);
    EXPECT_EQ(again, stored);
    // Loaded from the cache: the coordinates get the same scale as from the picture.
    EXPECT_EQ(model_findMd3(second)->texCoordFix, 1);
    use(0);
}

// Which decoded skins go into the texture cache file: with r_texcompr 1 all but those of art quality or
// without compression, with r_texcompr 2 art quality too, with r_texcompr 0 none.
TEST_F(ModelSkinGlTest, SkinsStoredInTheCacheByTexcomprAndFlags) {
    ASSERT_TRUE(glInfo.features & GLFEATURE_TEXTURE_COMPRESSION);
    const struct {
        int texcompr, flags;
        bool stored;
    } rows[] = {
        {1, 0, true}, {1, 0x20, false}, {2, 0x20, true}, {0, 0, false}, {1, 0x1, false}, {2, 0x1, false},
    };
    const auto dataSize = [] {
        struct stat info {};
        return stat("texturecache", &info) == 0 ? int64_t(info.st_size) : int64_t(-1);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "r_texcompr " << row.texcompr << " flags " << row.flags);
        texcache_closeAll();
        unlink("texturecache");
        unlink("texturecache.index");
        r_texcache = 1;
        r_texcompr = row.texcompr;
        texcache_setupFiles();
        const int64_t before = dataSize();
        model_freeAll();
        model_init();
        const int32_t id = load("cube.md3", genmd3_write(modeltest::namedCube()));
        ASSERT_EQ(model_defineSkin(id, "wide.tga", 0, 0, 0, row.flags, 1.0f, 0, 0), 0);
        ASSERT_NE(model_loadSkinTexture(model_findMd3(id), 0, 0, 0), 0u);
        texcache_closeAll();
        EXPECT_EQ(dataSize() > before, row.stored) << before << " -> " << dataSize();
    }
    r_texcompr = 0;
}

// The entry header of a stored skin: the picture's size, and the flag for a texture side that is not a
// power of two (one side is enough).
TEST_F(ModelSkinGlTest, StoredSkinHeaderSizeAndPowerOfTwoFlag) {
    ASSERT_TRUE(glInfo.features & GLFEATURE_TEXTURE_COMPRESSION);
    r_texcompr = 2;
    r_texcache = 1;
    texcache_setupFiles();
    const struct {
        const char* name;
        int width, height;
        bool powersOfTwo; // on any driver
    } pictures[] = {{"half", 100, 64, false}, {"even", 64, 32, true}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string file = std::string(p.name) + ".tga";
        const std::vector<uint8_t> bytes = tga(p.width, p.height);
        ASSERT_EQ(gen_writeFile(dir + "/" + file, bytes), 0);
        const int32_t id = load(std::string(p.name) + ".md3", genmd3_write(modeltest::namedCube()));
        ASSERT_EQ(model_defineSkin(id, file.c_str(), 0, 0, 0, 0, 1.0f, 0, 0), 0);
        const uint32_t texture = model_loadSkinTexture(model_findMd3(id), 0, 0, 0);
        ASSERT_NE(texture, 0u);
        GLint w = 0, h = 0;
        texels(texture, &w, &h);
        char entry[TEXCACHE_ID_CHARS];
        uint64_t contentsHash = 0;
        ASSERT_EQ(texcache_readFileForId(file.c_str(), &contentsHash), int32_t(bytes.size()));
        texcache_makeEntryId(entry, uint32_t(bytes.size()), 0, 0,
                             texcache_fileIdText(file.c_str(), contentsHash).c_str());
        TexcacheEntryHeader header{};
        ASSERT_TRUE(texcache_readEntryHeader(entry, &header, 1));
        EXPECT_EQ(header.width, p.width);
        EXPECT_EQ(header.height, p.height);
        EXPECT_EQ(header.flags & TEXCACHE_HASALPHA, 0);
        const bool npot = (w & (w - 1)) != 0 || (h & (h - 1)) != 0;
        EXPECT_EQ(npot, !p.powersOfTwo && (glInfo.features & GLFEATURE_NPOT) != 0) << w << " x " << h;
        EXPECT_EQ((header.flags & TEXCACHE_NPOT) != 0, npot) << w << " x " << h;
    }
    r_texcompr = 0;
}

} // namespace
