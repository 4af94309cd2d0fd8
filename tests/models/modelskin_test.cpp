// Model skins with fake GL entries: the choice of the skin map (exact map and fallback ranks), the
// textures made once and shared, the special maps shared between models, the texture-coordinate fix
// (also reaching buffers made before it), the tint slots, missing files, the deletion of every skin and
// skins taken from the texture cache file.

#include "engine/models/modelskin.h"

#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/core/tables.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/models/model.h"
#include "engine/models/modelstore.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/texcache.h"
#include "engine/video/videomode.h"
#include "tests/models/models_testutil.h"
#include "tests/prism/prism_gltest.h"
#include "tests/prism/texcache_testutil.h"

#include <GL/glext.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using modeltest::ModelTest;
using prismgl::recorder;

// The texture-coordinate buffers' contents as the fake driver was last given them.
struct BufferFakes {
    std::map<GLuint, std::vector<float>> data;
    GLuint bound = 0;
    GLuint next = 500;
    int fills = 0;
};
BufferFakes buffers;

void installBufferFakes() {
    buffers = {};
    gl.genBuffers = [](GLsizei n, GLuint* names) {
        for (GLsizei i = 0; i < n; i++)
            names[i] = buffers.next++;
    };
    gl.deleteBuffers = [](GLsizei, const GLuint*) {};
    gl.bindBuffer = [](GLenum, GLuint name) { buffers.bound = name; };
    gl.bufferData = [](GLenum, GLsizeiptr size, const void* data, GLenum) {
        const auto* f = static_cast<const float*>(data);
        buffers.data[buffers.bound].assign(f, f + size / 4);
        buffers.fills++;
    };
    gl.getTexLevelParameteriv = [](GLenum, GLint, GLenum, GLint* value) { *value = 0; };
}

// An uncompressed top-down 32-bit TGA, every texel (10, 20, 30, alpha).
std::vector<uint8_t> skinTga(int width, int height, uint8_t alpha = 255) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width);
    bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height);
    bytes[15] = uint8_t(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int i = 0; i < width * height; i++)
        bytes.insert(bytes.end(), {10, 20, 30, alpha});
    return bytes;
}

class ModelSkinTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        prismgl::installFakes();
        installBufferFakes();
        glInfo.features = GLFEATURE_BGRA; // no non-power-of-two textures: a 100 x 50 picture fills 128 x 64
        glInfo.maxTextureSize = 16384;
        initLookupTables();
        palette_setCurrent(0, 0, 0);
        hightile_reset();
        model_init();
    }
    int32_t cube(const char* name) { return load(name, genmd3_write(modeltest::namedCube())); }
    void image(const std::string& name, int w, int h, uint8_t alpha = 255) {
        ASSERT_EQ(gen_writeFile(dir + "/" + name, skinTga(w, h, alpha)), 0);
    }
    size_t uploadsOfLevel0() const {
        size_t n = 0;
        for (const prismgl::Upload& u : recorder.uploads)
            n += !u.sub && u.level == 0;
        return n;
    }
};

// Which map serves a request: each row defines the maps (in this order) and asks for skin, palette and
// surface; the expected map is given by its index, -1 for none.
TEST_F(ModelSkinTest, SkinMapChoiceByRank) {
    struct Def {
        int palette, skin, surface;
    };
    struct Row {
        const char* what;
        std::vector<Def> maps;
        int skin, palette, surface;
        int expected;
    };
    const std::vector<Row> rows = {
        {"palette 0 skin 0 surface 1 serves palette 3 there (rank 3)", {{0, 0, 1}}, 0, 3, 1, 0},
        {"and on surface 2 (rank 0)", {{0, 0, 1}}, 0, 3, 2, 0},
        {"exact map wins over an earlier fallback", {{0, 2, 1}, {3, 2, 1}}, 2, 3, 1, 1},
        {"rank 5 over rank 4", {{3, 0, 1}, {0, 2, 1}}, 2, 3, 1, 1},
        {"rank 4 over rank 3", {{0, 0, 1}, {3, 0, 1}}, 2, 3, 1, 1},
        {"rank 3 over rank 2", {{0, 2, 7}, {0, 0, 1}}, 2, 3, 1, 1},
        {"rank 2 over rank 1", {{3, 0, 7}, {0, 2, 7}}, 2, 3, 1, 1},
        {"rank 1 over rank 0", {{0, 0, 7}, {3, 0, 8}}, 2, 3, 1, 1},
        {"first of equal rank", {{0, 0, 7}, {0, 0, 8}}, 2, 3, 1, 0},
        {"other palettes are never candidates", {{4, 0, 1}, {4, 2, 1}}, 2, 3, 1, -1},
        {"a skin number without a map and no skin 0", {{0, 5, 7}}, 2, 3, 1, -1},
        {"detail map without an exact map", {{0, 0, 1}, {255, 0, 2}}, 0, 255, 1, -1},
        {"detail map exact", {{0, 0, 1}, {255, 0, 1}}, 0, 255, 1, 1},
        {"normal map (the first special palette) without an exact map", {{0, 0, 1}}, 0, 252, 1, -1},
        {"normal map exact", {{0, 0, 1}, {252, 0, 1}}, 0, 252, 1, 1},
        {"the last ordinary palette falls back", {{0, 0, 1}}, 0, 251, 1, 0},
        {"palette above 255", {{0, 0, 1}}, 0, 256, 1, -1},
    };
    for (const Row& row : rows) {
        model_init();
        const int32_t id = cube("cube.md3");
        ASSERT_GE(id, 0);
        for (size_t i = 0; i < row.maps.size(); i++) {
            const std::string file = "map" + std::to_string(i) + ".tga";
            ASSERT_EQ(model_defineSkin(id, file.c_str(), row.maps[i].palette, row.maps[i].skin,
                                       row.maps[i].surface, 0, 1.0f, 0, 0),
                      0);
        }
        md3model* model = model_findMd3(id);
        const SkinMap* found = model_findSkinMap(model, row.skin, row.palette, row.surface);
        const std::string expected =
            row.expected < 0 ? "none" : "map" + std::to_string(row.expected) + ".tga";
        EXPECT_EQ(found ? std::string(found->file) : std::string("none"), expected) << row.what;
    }
}

// Both surfaces falling back to one map share its texture: one upload.
TEST_F(ModelSkinTest, FallbacksToOneMapShareItsTexture) {
    const int32_t id = cube("cube.md3");
    image("skin.tga", 4, 4);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 1, 0, 1.0f, 0, 0), 0);
    md3model* model = model_findMd3(id);
    const uint32_t first = model_loadSkinTexture(model, 0, 3, 1);
    const uint32_t second = model_loadSkinTexture(model, 0, 3, 2);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(model->skins->textures[0], first);
    EXPECT_EQ(uploadsOfLevel0(), 1u);
}

// Two models naming the same detail file (in another case) get one GL texture.
TEST_F(ModelSkinTest, ModelsShareOneDetailTexture) {
    const int32_t a = cube("a.md3"), b = cube("b.md3");
    image("detail.tga", 8, 8);
    ASSERT_EQ(model_defineSkin(a, "detail.tga", SKIN_PAL_DETAIL, 0, 0, 0, 2.0f, 0, 0), 0);
    ASSERT_EQ(model_defineSkin(b, "DETAIL.TGA", SKIN_PAL_DETAIL, 0, 0, 0, 2.0f, 0, 0), 0);
    const uint32_t ta = model_loadSkinTexture(model_findMd3(a), 0, SKIN_PAL_DETAIL, 0);
    const uint32_t tb = model_loadSkinTexture(model_findMd3(b), 0, SKIN_PAL_DETAIL, 0);
    EXPECT_NE(ta, 0u);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(uploadsOfLevel0(), 1u);
    // The special map of a model also serves no skin without an exact map.
    EXPECT_EQ(model_loadSkinTexture(model_findMd3(a), 0, SKIN_PAL_DETAIL, 1), 0u);

    // Deleting the skins deletes the shared name once and zeroes it in both models.
    model_deleteSkinTextures(0);
    EXPECT_EQ(std::count(recorder.deleted.begin(), recorder.deleted.end(), ta), 1);
    EXPECT_EQ(model_findMd3(a)->skins->textures[0], 0u);
    EXPECT_EQ(model_findMd3(b)->skins->textures[0], 0u);
}

// Special maps of other files are not shared: each file its own texture.
TEST_F(ModelSkinTest, ModelsWithDifferentGlowFilesKeepTheirOwn) {
    const int32_t a = cube("a.md3"), b = cube("b.md3");
    image("glowa.tga", 8, 8);
    image("glowb.tga", 8, 8);
    ASSERT_EQ(model_defineSkin(a, "glowa.tga", SKIN_PAL_GLOW, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_defineSkin(b, "glowb.tga", SKIN_PAL_GLOW, 0, 0, 0, 1.0f, 0, 0), 0);
    const uint32_t ta = model_loadSkinTexture(model_findMd3(a), 0, SKIN_PAL_GLOW, 0);
    const uint32_t tb = model_loadSkinTexture(model_findMd3(b), 0, SKIN_PAL_GLOW, 0);
    EXPECT_NE(ta, 0u);
    EXPECT_NE(tb, 0u);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(uploadsOfLevel0(), 2u);
}

// Voxel-only deletion leaves the skins alone.
TEST_F(ModelSkinTest, VoxelOnlyDeletionKeepsSkins) {
    const int32_t id = cube("cube.md3");
    image("skin.tga", 4, 4);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    const uint32_t t = model_loadSkinTexture(model_findMd3(id), 0, 0, 0);
    model_deleteSkinTextures(1);
    EXPECT_TRUE(recorder.deleted.empty());
    EXPECT_EQ(model_findMd3(id)->skins->textures[0], t);
}

// 100 x 50 in a 128 x 64 texture scales every coordinate by 100/128 and 50/64 once; a second skin of
// another size changes nothing.
TEST_F(ModelSkinTest, TexCoordFixOncePerModel) {
    const int32_t id = cube("cube.md3");
    image("wide.tga", 100, 50);
    image("odd.tga", 30, 20);
    ASSERT_EQ(model_defineSkin(id, "wide.tga", 0, 2, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_defineSkin(id, "odd.tga", 0, 3, 0, 0, 1.0f, 0, 0), 0);
    md3model* model = model_findMd3(id);
    const Md3Surface& surface = model->surfaces[0];
    std::vector<Md3TexCoord> before(surface.texCoords, surface.texCoords + surface.header.vertexCount);
    ASSERT_NE(model_loadSkinTexture(model, 2, 0, 0), 0u);
    ASSERT_EQ(recorder.uploads.at(0).width, 128);
    EXPECT_EQ(model->texCoordFix, 3);
    for (int32_t v = 0; v < surface.header.vertexCount; v++) {
        EXPECT_FLOAT_EQ(surface.texCoords[v].u, before[v].u * 0.78125f) << v;
        EXPECT_FLOAT_EQ(surface.texCoords[v].v, before[v].v * 0.78125f) << v;
    }
    std::vector<Md3TexCoord> fixed(surface.texCoords, surface.texCoords + surface.header.vertexCount);
    ASSERT_NE(model_loadSkinTexture(model, 3, 0, 0), 0u);
    EXPECT_EQ(model->texCoordFix, 3);
    EXPECT_EQ(0, memcmp(fixed.data(), surface.texCoords, fixed.size() * sizeof(Md3TexCoord)));
}

// An image that fills its texture in one direction only scales the coordinates in the other.
TEST_F(ModelSkinTest, TexCoordFixInOneDirection) {
    struct Case {
        const char* file;
        int width, height;
        float su, sv;
    };
    const Case cases[] = {{"narrow.tga", 100, 64, 0.78125f, 1.0f}, {"short.tga", 64, 50, 1.0f, 0.78125f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int32_t id = cube((std::string(c.file) + ".md3").c_str());
        image(c.file, c.width, c.height);
        ASSERT_EQ(model_defineSkin(id, c.file, 0, 0, 0, 0, 1.0f, 0, 0), 0);
        md3model* model = model_findMd3(id);
        const Md3Surface& surface = model->surfaces[0];
        std::vector<Md3TexCoord> before(surface.texCoords, surface.texCoords + surface.header.vertexCount);
        ASSERT_NE(model_loadSkinTexture(model, 0, 0, 0), 0u);
        EXPECT_EQ(model->texCoordFix, 1);
        for (int32_t v = 0; v < surface.header.vertexCount; v++) {
            EXPECT_FLOAT_EQ(surface.texCoords[v].u, before[v].u * c.su) << v;
            EXPECT_FLOAT_EQ(surface.texCoords[v].v, before[v].v * c.sv) << v;
        }
    }
}

// A request without a model or with a palette outside 0..255 finds no map and no effect.
TEST_F(ModelSkinTest, RequestsOutsideTheRangesFindNothing) {
    EXPECT_EQ(model_findSkinMap(nullptr, 0, 0, 0), nullptr);
    const int32_t id = cube("cube.md3");
    image("skin.tga", 4, 4);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    for (const int32_t palette : {-1, 256}) {
        SCOPED_TRACE(palette);
        EXPECT_EQ(model_findSkinMap(model_findMd3(id), 0, palette, 0), nullptr);
        EXPECT_EQ(model_loadSkinTexture(model_findMd3(id), 0, palette, 0), 0u);
        const SkinEffect effect = model_skinEffect(palette);
        EXPECT_EQ(effect.slot, 0);
        EXPECT_EQ(effect.effect, 0);
    }
}

// The coordinate buffers made by a draw before the first skin get the scaled coordinates.
TEST_F(ModelSkinTest, BuffersMadeBeforeTheFixAreFilledAgain) {
    const int32_t id = cube("cube.md3");
    image("wide.tga", 100, 50);
    ASSERT_EQ(model_defineSkin(id, "wide.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    md3model* model = model_findMd3(id);
    model_fillTexCoordBuffers(model);
    ASSERT_NE(model->texCoordBuffers, nullptr);
    ASSERT_NE(model_loadSkinTexture(model, 0, 0, 0), 0u);
    const Md3Surface& surface = model->surfaces[0];
    const std::vector<float>& held = buffers.data[model->texCoordBuffers[0]];
    ASSERT_EQ(held.size(), size_t(surface.header.vertexCount) * 2);
    for (int32_t v = 0; v < surface.header.vertexCount; v++) {
        EXPECT_FLOAT_EQ(held[v * 2], surface.texCoords[v].u);
        EXPECT_FLOAT_EQ(held[v * 2 + 1], surface.texCoords[v].v);
    }
}

// A skin that fills its texture leaves the coordinates as they are: buffers made before it are not filled
// again.
TEST_F(ModelSkinTest, BuffersAreNotFilledAgainForASkinThatFillsItsTexture) {
    const int32_t id = cube("cube.md3");
    image("square.tga", 64, 32);
    ASSERT_EQ(model_defineSkin(id, "square.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    md3model* model = model_findMd3(id);
    model_fillTexCoordBuffers(model);
    ASSERT_NE(model->texCoordBuffers, nullptr);
    const int fills = buffers.fills;
    const float u = model->surfaces[0].texCoords[6].u, v = model->surfaces[0].texCoords[6].v;
    ASSERT_NE(model_loadSkinTexture(model, 0, 0, 0), 0u);
    EXPECT_EQ(model->texCoordFix, 1);
    EXPECT_EQ(buffers.fills, fills);
    EXPECT_EQ(model->surfaces[0].texCoords[6].u, u);
    EXPECT_EQ(model->surfaces[0].texCoords[6].v, v);
}

// A model without surfaces has no coordinates to keep: no buffer table is made and nothing is filled.
TEST_F(ModelSkinTest, AModelWithoutSurfacesGetsNoCoordinateBuffers) {
    GenMd3 md3;
    md3.frameNames = {"a"};
    const int32_t id = load("bare.md3", genmd3_write(md3));
    ASSERT_GE(id, 0);
    md3model* model = model_findMd3(id);
    ASSERT_EQ(model->header.surfaceCount, 0);
    model_fillTexCoordBuffers(model);
    EXPECT_EQ(model->texCoordBuffers, nullptr);
    EXPECT_EQ(buffers.fills, 0);
}

// The tint's effect picks the slot: effect bits 0..2 and the blend bits 6..7 as bits 3..4.
TEST_F(ModelSkinTest, TintEffectsPickTheSlot) {
    const struct {
        uint16_t flags;
        int slot;
        uint8_t effect;
    } rows[] = {{0, 0, 0},        {1, 1, 1},        {4, 4, 4},    {0x40, 8, 0x40},   {0x80, 16, 0x80},
                {0xC0, 24, 0xC0}, {0xC7, 31, 0xC7}, {0x38, 0, 0}, {0x100 | 2, 2, 2}, {0x41 | 0x8, 9, 0x41}};
    for (const auto& row : rows) {
        hightile_setTint(5, 255, 255, 255, 0, 0, 0, row.flags);
        const SkinEffect e = model_skinEffect(5);
        EXPECT_EQ(e.slot, row.slot) << row.flags;
        EXPECT_EQ(e.effect, row.effect) << row.flags;
    }
    const int32_t id = cube("cube.md3");
    image("skin.tga", 4, 4);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    hightile_setTint(5, 255, 255, 255, 0, 0, 0, 0xC1);
    md3model* model = model_findMd3(id);
    const uint32_t tinted = model_loadSkinTexture(model, 0, 5, 0);
    EXPECT_EQ(model->skins->textures[25], tinted);
    const uint32_t plain = model_loadSkinTexture(model, 0, 0, 0);
    EXPECT_NE(plain, tinted);
    EXPECT_EQ(model->skins->textures[0], plain);
    // The special palettes take their own tint's slot too, the last one (the detail map's) included.
    hightile_setTint(255, 255, 255, 255, 0, 0, 0, 0x41);
    EXPECT_EQ(model_skinEffect(255).slot, 9);
    EXPECT_EQ(model_skinEffect(255).effect, 0x41);
    // While a model is drawn without effects the tinted palette takes slot 0 and no effect.
    modelStoreState.drawingActive = 1;
    const SkinEffect none = model_skinEffect(5);
    modelStoreState.drawingActive = 0;
    EXPECT_EQ(none.slot, 0);
    EXPECT_EQ(none.effect, 0);
}

// Anisotropy: r_anisotropy within the driver's range, but 1 for filter mode 0 in render mode 3 with
// indexed colour textures.
TEST_F(ModelSkinTest, AnisotropyOfTheSkinSampler) {
    glInfo.maxAnisotropy = 16.0f;
    r_anisotropy = 8;
    r_texfilter = 0;
    r_useindexedcolortextures = 1;
    image("skin.tga", 4, 4);
    const struct {
        int rendmode, filter, indexed;
        long anisotropy; // thousandths
    } rows[] = {{3, 0, 1, 1000}, {4, 0, 1, 8000}, {3, 2, 1, 8000}, {3, 0, 0, 8000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rendmode << " " << row.filter << " " << row.indexed);
        model_init();
        const int32_t id = cube("cube.md3");
        ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
        currentRendmode = row.rendmode;
        r_texfilter = row.filter;
        r_useindexedcolortextures = row.indexed;
        recorder.calls.clear();
        ASSERT_NE(model_loadSkinTexture(model_findMd3(id), 0, 0, 0), 0u);
        char wanted[64];
        snprintf(wanted, sizeof wanted, "texParameterf %#x %ld", GL_TEXTURE_MAX_ANISOTROPY_EXT,
                 row.anisotropy);
        EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), wanted), recorder.calls.end());
    }
}

// A missing file is opened once: the message once, the map's file emptied, 0 every time.
TEST_F(ModelSkinTest, MissingFileTriedOnce) {
    const int32_t id = cube("cube.md3");
    ASSERT_EQ(model_defineSkin(id, "gone.png", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    md3model* model = model_findMd3(id);
    EXPECT_EQ(model_loadSkinTexture(model, 0, 0, 0), 0u);
    image("gone.png", 4, 4); // appears later: the map still does not look again
    EXPECT_EQ(model_loadSkinTexture(model, 0, 0, 0), 0u);
    int messages = 0;
    for (const std::string& line : log.lines())
        messages += line.find("Skin \"gone.png\" not found.") != std::string::npos;
    EXPECT_EQ(messages, 1);
    EXPECT_STREQ(model->skins->file, "");
    EXPECT_TRUE(recorder.uploads.empty());
}

// An undecodable file: its own message, nothing kept.
TEST_F(ModelSkinTest, UndecodableFile) {
    const int32_t id = cube("cube.md3");
    ASSERT_EQ(gen_writeFile(dir + "/bad.tga", {1, 2, 3, 4, 5}), 0);
    ASSERT_EQ(model_defineSkin(id, "bad.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    md3model* model = model_findMd3(id);
    EXPECT_EQ(model_loadSkinTexture(model, 0, 0, 0), 0u);
    EXPECT_TRUE(log.contains("Failed loading skin file \"bad.tga\"."));
    EXPECT_STREQ(model->skins->file, "");
    EXPECT_EQ(model->skins->textures[0], 0u);
    // Nor does it fix the model's coordinates: that waits for the first skin that loads.
    EXPECT_EQ(model->texCoordFix, 0);
}

// An empty file is there: it is a skin that fails to decode, not a missing one.
TEST_F(ModelSkinTest, EmptyFileIsUndecodableNotMissing) {
    const int32_t id = cube("cube.md3");
    ASSERT_EQ(gen_writeFile(dir + "/empty.tga", {}), 0);
    ASSERT_EQ(model_defineSkin(id, "empty.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    EXPECT_EQ(model_loadSkinTexture(model_findMd3(id), 0, 0, 0), 0u);
    EXPECT_TRUE(log.contains("Failed loading skin file \"empty.tga\"."));
    EXPECT_FALSE(log.contains("not found"));
}

// A translucent skin marks the model as using alpha; a special map does not change it.
TEST_F(ModelSkinTest, AlphaOfOrdinarySkinsOnly) {
    const int32_t id = cube("cube.md3");
    image("glass.tga", 4, 4, 128);
    image("glow.tga", 4, 4, 255);
    ASSERT_EQ(model_defineSkin(id, "glass.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_defineSkin(id, "glow.tga", SKIN_PAL_GLOW, 0, 0, 0, 1.0f, 0, 0), 0);
    md3model* model = model_findMd3(id);
    ASSERT_NE(model_loadSkinTexture(model, 0, 0, 0), 0u);
    EXPECT_EQ(model->usesAlpha, 1);
    ASSERT_NE(model_loadSkinTexture(model, 0, SKIN_PAL_GLOW, 0), 0u);
    EXPECT_EQ(model->usesAlpha, 1);
    // Nor does a translucent normal map (the first special palette) on an opaque model.
    const int32_t opaque = cube("solid.md3");
    image("solid.tga", 4, 4, 255);
    ASSERT_EQ(model_defineSkin(opaque, "solid.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    ASSERT_EQ(model_defineSkin(opaque, "glass.tga", SKIN_PAL_NORMAL, 0, 0, 0, 1.0f, 0, 0), 0);
    md3model* solid = model_findMd3(opaque);
    ASSERT_NE(model_loadSkinTexture(solid, 0, 0, 0), 0u);
    ASSERT_NE(model_loadSkinTexture(solid, 0, SKIN_PAL_NORMAL, 0), 0u);
    EXPECT_EQ(solid->usesAlpha, 0);
}

// A driver without BGRA textures gets the skin in R, G, B, A: every texel of the picture swapped, the
// first and the last alike (the file holds B 10, G 20, R 30).
TEST_F(ModelSkinTest, ADriverWithoutBgraGetsRedAndBlueSwapped) {
    const int32_t id = cube("cube.md3");
    image("odd.tga", 6, 3);
    ASSERT_EQ(model_defineSkin(id, "odd.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
    for (const bool bgra : {true, false}) {
        SCOPED_TRACE(bgra);
        glInfo.features = bgra ? uint32_t(GLFEATURE_BGRA) : 0u;
        model_deleteSkinTextures(0);
        recorder.uploads.clear();
        ASSERT_NE(model_loadSkinTexture(model_findMd3(id), 0, 0, 0), 0u);
        ASSERT_FALSE(recorder.uploads.empty());
        const prismgl::Upload& level0 = recorder.uploads[0];
        EXPECT_EQ(level0.format, uint32_t(bgra ? GL_BGRA : GL_RGBA));
        ASSERT_EQ(level0.width, 8);
        ASSERT_EQ(level0.height, 4);
        const std::vector<uint8_t> texel = {10, 20, 30, 255};
        for (const int at : {0, 5, 2 * 8, 2 * 8 + 5}) {
            const std::vector<uint8_t> got(level0.pixels.begin() + at * 4,
                                           level0.pixels.begin() + at * 4 + 4);
            EXPECT_EQ(got, bgra ? texel : std::vector<uint8_t>({30, 20, 10, 255})) << at;
        }
    }
}

// Sampler: forced filtering takes mode 5 whatever r_texfilter; wrap repeats.
TEST_F(ModelSkinTest, ForcedFilteringSampler) {
    const int32_t id = cube("cube.md3");
    image("skin.tga", 4, 4);
    ASSERT_EQ(model_defineSkin(id, "skin.tga", 0, 0, 0, 2, 1.0f, 0, 0), 0);
    r_texfilter = 0;
    ASSERT_NE(model_loadSkinTexture(model_findMd3(id), 0, 0, 0), 0u);
    const auto has = [&](unsigned name, long value) {
        char text[96];
        snprintf(text, sizeof text, "texParameteri %#x %ld", name, value);
        return std::find(recorder.calls.begin(), recorder.calls.end(), text) != recorder.calls.end();
    };
    EXPECT_TRUE(has(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
    EXPECT_TRUE(has(GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    EXPECT_TRUE(has(GL_TEXTURE_WRAP_S, GL_REPEAT));
    EXPECT_TRUE(has(GL_TEXTURE_WRAP_T, GL_REPEAT));
}

} // namespace

namespace {

// The skin map's flags reach the upload: no downsizing and art quality keep the full size under
// r_downsize; no compression and (with r_texcompr 1) art quality keep the texture uncompressed.
TEST_F(ModelSkinTest, SkinFlagsReachTheUpload) {
    const struct {
        int flags, downsize, texcompr;
        int width;
        bool compressed;
    } rows[] = {
        {0, 1, 2, 4, true},     {0x10, 1, 2, 8, true}, {0x20, 1, 2, 8, true}, {0x1, 0, 2, 8, false},
        {0x20, 0, 1, 8, false}, {0, 0, 1, 8, true},    {0, 2, 0, 2, false},
    };
    glInfo.features |= GLFEATURE_TEXTURE_COMPRESSION;
    image("eight.tga", 8, 8);
    for (const auto& row : rows) {
        model_init();
        recorder.uploads.clear();
        const int32_t id = cube("cube.md3");
        ASSERT_EQ(model_defineSkin(id, "eight.tga", 0, 0, 0, row.flags, 1.0f, 0, 0), 0);
        r_downsize = row.downsize;
        r_texcompr = row.texcompr;
        r_texcache = 0;
        ASSERT_NE(model_loadSkinTexture(model_findMd3(id), 0, 0, 0), 0u);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_EQ(recorder.uploads[0].width, row.width) << row.flags << " " << row.downsize;
        EXPECT_EQ(recorder.uploads[0].internalFormat == GL_COMPRESSED_RGBA_ARB, row.compressed)
            << row.flags << " " << row.texcompr;
    }
    r_downsize = 0;
    r_texcompr = 0;
}

} // namespace

namespace {

// Skins taken from the texture cache file: entries are put into a cache in the test's folder with the
// compressed-texture driver of the cache's own tests, under the id a skin file gets.
class ModelSkinCacheTest : public ModelSkinTest {
protected:
    void SetUp() override {
        ModelSkinTest::SetUp();
        ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        glInfo.features |= GLFEATURE_TEXTURE_COMPRESSION;
        texcachetest::driver = {};
        skinCacheAnswer = SkinCacheAnswer::BOTH;
        gl.getError = texcachetest::fakeGetError;
        gl.getCompressedTexImage = texcachetest::fakeGetCompressedTexImage;
        gl.compressedTexImage2D = texcachetest::fakeCompressedTexImage2D;
        gl.getTexLevelParameteriv = [](GLenum target, GLint level, GLenum name, GLint* value) {
            texcachetest::fakeGetTexLevelParameteriv(target, level, name, value);
            if (skinCacheAnswer == SkinCacheAnswer::NONE &&
                (name == GL_TEXTURE_WIDTH || name == GL_TEXTURE_HEIGHT))
                *value = 0;
        };
        r_texcache = 1;
        r_texcompr = 1;
        texcache_setupFiles();
        ASSERT_TRUE(texcache_filesOpen());
    }
    void TearDown() override {
        texcache_closeAll();
        r_texcache = 0;
        r_texcompr = 0;
        ASSERT_EQ(chdir(savedDir), 0);
        ModelSkinTest::TearDown();
    }
    // Stores a DXT1 chain of chainW x chainH (level 0) under the id of `file` for the palette, with a
    // header giving the picture's size and flags. The driver is emptied afterwards.
    static void storeSkinEntry(const char* file, int32_t palette, int32_t width, int32_t height,
                               int32_t flags, int32_t chainW, int32_t chainH) {
        uint64_t contentsHash = 0;
        const int32_t length = texcache_readFileForId(file, &contentsHash);
        ASSERT_GT(length, 0) << file;
        char id[TEXCACHE_ID_CHARS];
        texcache_makeEntryId(id, uint32_t(length), uint32_t(palette) << 8, 0,
                             texcache_fileIdText(file, contentsHash).c_str());
        texcachetest::driver.levels =
            texcachetest::randomChain(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, chainW, chainH, uint32_t(palette + 7));
        const TexcacheEntryHeader header = {{'L', 'Z', '4', '1'}, width, height, flags, 0};
        texcache_storeTexture(id, &header);
        TexcacheEntryHeader readBack{};
        ASSERT_TRUE(texcache_readEntryHeader(id, &readBack, 0)) << file;
        texcachetest::driver.levels.clear();
        texcachetest::driver.uploads = 0;
    }
    enum class SkinCacheAnswer { BOTH, NONE };
    static inline SkinCacheAnswer skinCacheAnswer = SkinCacheAnswer::BOTH;
    char savedDir[4096];
};

// A 100 x 50 picture stored as a 128 x 64 texture: loaded from the cache (no picture decoded, the cache's
// own texture name), the coordinates scaled by the part the picture fills; a driver that reports no
// size leaves the texture as large as the picture, so nothing is scaled.
TEST_F(ModelSkinCacheTest, SkinLoadedFromTheCacheFile) {
    const struct {
        const char* what;
        SkinCacheAnswer answer;
        float su, sv;
    } rows[] = {
        {"the driver reports the texture's size", SkinCacheAnswer::BOTH, 0.78125f, 0.78125f},
        {"the driver reports no size", SkinCacheAnswer::NONE, 1.0f, 1.0f},
    };
    image("wide.tga", 100, 50);
    storeSkinEntry("wide.tga", 0, 100, 50, 0, 128, 64);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        skinCacheAnswer = row.answer;
        model_init();
        recorder.uploads.clear();
        recorder.deleted.clear();
        const int32_t id = cube("cube.md3");
        ASSERT_EQ(model_defineSkin(id, "wide.tga", 0, 0, 0, 0, 1.0f, 0, 0), 0);
        md3model* model = model_findMd3(id);
        const Md3Surface& surface = model->surfaces[0];
        std::vector<Md3TexCoord> before(surface.texCoords, surface.texCoords + surface.header.vertexCount);
        const uint32_t made = recorder.nextName;
        EXPECT_EQ(model_loadSkinTexture(model, 0, 0, 0), made);
        EXPECT_EQ(uploadsOfLevel0(), 0u) << "the picture was decoded";
        EXPECT_EQ(texcachetest::driver.levels.at(0).width, 128);
        EXPECT_GT(texcachetest::driver.uploads, 0);
        EXPECT_TRUE(recorder.deleted.empty());
        EXPECT_EQ(model->texCoordFix, 1);
        for (int32_t v = 0; v < surface.header.vertexCount; v++) {
            EXPECT_FLOAT_EQ(surface.texCoords[v].u, before[v].u * row.su) << v;
            EXPECT_FLOAT_EQ(surface.texCoords[v].v, before[v].v * row.sv) << v;
        }
    }
}

// Without an entry, or with one the driver will not take (it keeps another format), the picture is
// decoded; the name made for the failed entry is given back.
TEST_F(ModelSkinCacheTest, SkinDecodedWhenTheCacheCannotServeIt) {
    image("wide.tga", 100, 50);
    image("other.tga", 100, 50, 200);
    storeSkinEntry("wide.tga", 0, 100, 50, 0, 128, 64);
    const struct {
        const char* what;
        const char* file;
        int32_t reportedFormat;
        bool nameGivenBack;
    } rows[] = {
        {"no entry", "other.tga", 0, false},
        {"an entry of a format the driver changes", "wide.tga", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        texcachetest::driver.reportedFormat = row.reportedFormat;
        model_init();
        recorder.uploads.clear();
        recorder.deleted.clear();
        const int32_t id = cube("cube.md3");
        ASSERT_EQ(model_defineSkin(id, row.file, 0, 0, 0, 0, 1.0f, 0, 0), 0);
        md3model* model = model_findMd3(id);
        const uint32_t first = recorder.nextName;
        const uint32_t texture = model_loadSkinTexture(model, 0, 0, 0);
        ASSERT_NE(texture, 0u);
        EXPECT_EQ(uploadsOfLevel0(), 1u);
        ASSERT_FALSE(recorder.uploads.empty());
        EXPECT_EQ(recorder.uploads[0].texture, texture);
        EXPECT_EQ(recorder.uploads[0].width, 128);
        if (row.nameGivenBack) {
            EXPECT_EQ(recorder.deleted, std::vector<uint32_t>{first});
            EXPECT_NE(texture, first);
        } else {
            EXPECT_TRUE(recorder.deleted.empty());
            EXPECT_EQ(texture, first);
        }
        // The coordinates follow the decoded 128 x 64 texture.
        EXPECT_EQ(model->texCoordFix, 1);
    }
}

// The alpha flag of a cached entry marks an ordinary skin's model as using alpha; a cached normal map
// (the first special palette) leaves it as it was.
TEST_F(ModelSkinCacheTest, AlphaFlagOfCachedSkins) {
    image("glass.tga", 16, 16);
    image("bump.tga", 16, 16);
    storeSkinEntry("glass.tga", 0, 16, 16, TEXCACHE_HASALPHA, 16, 16);
    storeSkinEntry("bump.tga", SKIN_PAL_NORMAL, 16, 16, TEXCACHE_HASALPHA, 16, 16);
    const struct {
        const char* what;
        const char* file;
        int32_t palette;
        int usesAlpha;
    } rows[] = {
        {"ordinary skin with alpha", "glass.tga", 0, 1},
        {"normal map with alpha", "bump.tga", SKIN_PAL_NORMAL, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        model_init();
        recorder.uploads.clear();
        const int32_t id = cube("cube.md3");
        ASSERT_EQ(model_defineSkin(id, row.file, row.palette, 0, 0, 0, 1.0f, 0, 0), 0);
        md3model* model = model_findMd3(id);
        ASSERT_EQ(model->usesAlpha, 0);
        ASSERT_NE(model_loadSkinTexture(model, 0, row.palette, 0), 0u);
        EXPECT_EQ(uploadsOfLevel0(), 0u) << "the picture was decoded";
        EXPECT_EQ(model->usesAlpha, row.usesAlpha);
    }
}

} // namespace

namespace {

// Whether a decoded skin is written to the cache file: a driver with compression, r_texcache and
// r_texcompr on and the map's no-compression flag clear; an art-quality map only with r_texcompr 2.
// The header a decoded skin is stored with: the picture's size shifted by the quality (r_downsize, or 0
// with the no-downsizing flag, which also sets bit 0x8), bit 0x1 for a texture side that is not a power of
// two (here only the height) and bit 0x2 for alpha; non-square pictures, so width and height are told apart.
TEST_F(ModelSkinCacheTest, StoredSkinHeadersCarrySizeQualityAndFlags) {
    glInfo.features |= GLFEATURE_NPOT;
    r_texcompr = 2;
    r_downsize = 1;
    const struct {
        const char* file;
        int w, h;
        uint8_t alpha, skinFlags;
        TexcacheEntryHeader want; // magic left out
    } rows[] = {
        {"tall.tga", 8, 5, 128, 0, {{}, 4, 2, 0x3, 1}},
        {"wide.tga", 12, 8, 255, 0x10, {{}, 12, 8, 0x9, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        image(row.file, row.w, row.h, row.alpha);
        texcachetest::driver.levels = texcachetest::randomChain(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 7);
        model_init();
        const int32_t id = cube("cube.md3");
        ASSERT_EQ(model_defineSkin(id, row.file, 0, 0, 0, row.skinFlags, 1.0f, 0, 0), 0);
        ASSERT_NE(model_loadSkinTexture(model_findMd3(id), 0, 0, 0), 0u);
        uint64_t contentsHash = 0;
        const int32_t length = texcache_readFileForId(row.file, &contentsHash);
        char entry[TEXCACHE_ID_CHARS];
        texcache_makeEntryId(entry, uint32_t(length), 0, 0,
                             texcache_fileIdText(row.file, contentsHash).c_str());
        TexcacheEntryHeader header{};
        ASSERT_TRUE(texcache_readEntryHeader(entry, &header, 0));
        EXPECT_EQ(header.width, row.want.width);
        EXPECT_EQ(header.height, row.want.height);
        EXPECT_EQ(header.flags & ~TEXCACHE_COMPRESSED, row.want.flags);
        EXPECT_EQ(header.quality, row.want.quality);
        texcachetest::driver.levels.clear();
    }
    r_downsize = 0;
}

TEST_F(ModelSkinCacheTest, DecodedSkinsAreStoredOnlyWhereCompressionApplies) {
    const struct {
        const char* what;
        bool compression;
        int32_t texcache, texcompr;
        uint8_t flags;
        bool stored;
    } rows[] = {
        {"r_texcompr 1", true, 1, 1, 0, true},
        {"r_texcompr 2", true, 1, 2, 0, true},
        {"r_texcompr 0", true, 1, 0, 0, false},
        {"art quality with r_texcompr 1", true, 1, 1, 0x20, false},
        {"art quality with r_texcompr 2", true, 1, 2, 0x20, true},
        {"the no-compression flag", true, 1, 2, 0x1, false},
        {"r_texcache 0", true, 0, 2, 0, false},
        {"a driver without compression", false, 1, 2, 0, false},
    };
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = "skin" + std::to_string(row++) + ".tga";
        image(file, 8, 8);
        if (r.compression)
            glInfo.features |= GLFEATURE_TEXTURE_COMPRESSION;
        else
            glInfo.features &= ~GLFEATURE_TEXTURE_COMPRESSION;
        r_texcache = r.texcache;
        r_texcompr = r.texcompr;
        texcachetest::driver.levels =
            texcachetest::randomChain(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, uint32_t(row));
        model_init();
        const int32_t id = cube("cube.md3");
        ASSERT_EQ(model_defineSkin(id, file.c_str(), 0, 0, 0, r.flags, 1.0f, 0, 0), 0);
        ASSERT_NE(model_loadSkinTexture(model_findMd3(id), 0, 0, 0), 0u);
        uint64_t contentsHash = 0;
        const int32_t length = texcache_readFileForId(file.c_str(), &contentsHash);
        char id8[TEXCACHE_ID_CHARS];
        texcache_makeEntryId(id8, uint32_t(length), 0, 0,
                             texcache_fileIdText(file.c_str(), contentsHash).c_str());
        TexcacheEntryHeader header{};
        EXPECT_EQ(texcache_readEntryHeader(id8, &header, 0), r.stored);
        texcachetest::driver.levels.clear();
    }
    glInfo.features |= GLFEATURE_TEXTURE_COMPRESSION;
}

} // namespace
