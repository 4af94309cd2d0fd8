// The lit renderer's program cache, materials and plane drawing on a stand-in driver that records the
// program, uniform and draw calls.
#include "engine/art/defs_palette.h"
#include "engine/art/defs_textures.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/divide.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_geometry.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_programs.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_inputs.h"
#include "engine/prism/prism_texcache.h"
#include "engine/video/engine.h"
#include "tests/luster/luster_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <array>
#include <algorithm>
#include <vector>
#include <utility>

namespace {

struct Draw {
    bool elements;
    GLenum mode;
    int count;
    GLenum type;
    intptr_t offset;
    GLuint program;
};
struct MapRange {
    GLintptr offset;
    GLsizeiptr length;
    GLbitfield access;
};

struct MaterialRecorder {
    std::map<GLuint, std::string> sources; // shader -> its source
    std::map<GLuint, std::vector<GLuint>> attached;
    std::vector<Draw> draws;
    std::vector<MapRange> maps;
    GLuint current = 0;
    int links = 0;
    std::map<std::string, int> uniformCalls;
};
MaterialRecorder& materialRec() {
    static MaterialRecorder r;
    return r;
}

bool compiles(GLuint shader) {
    return materialRec().sources[shader].find("BROKEN") == std::string::npos;
}

void installMaterialRecorder() {
    materialRec() = MaterialRecorder{};
    gl.createShader = [](GLenum) -> GLuint { return lustergl::state().nextName++; };
    gl.shaderSource = [](GLuint shader, GLsizei count, const GLchar* const* texts, const GLint*) {
        std::string all;
        for (int i = 0; i < count; i++)
            all += texts[i];
        materialRec().sources[shader] = all;
    };
    gl.compileShader = [](GLuint) {};
    gl.getShaderiv = [](GLuint shader, GLenum, GLint* value) { *value = compiles(shader) ? 1 : 0; };
    gl.getShaderInfoLog = [](GLuint, GLsizei, GLsizei*, GLchar* text) { text[0] = '\0'; };
    gl.deleteShader = [](GLuint) {};
    gl.createProgram = []() -> GLuint { return lustergl::state().nextName++; };
    gl.attachShader = [](GLuint program, GLuint shader) {
        materialRec().attached[program].push_back(shader);
    };
    gl.linkProgram = [](GLuint) { materialRec().links++; };
    gl.getProgramiv = [](GLuint program, GLenum, GLint* value) {
        *value = 1;
        for (GLuint shader : materialRec().attached[program])
            if (!compiles(shader)) *value = 0;
    };
    gl.getProgramInfoLog = [](GLuint, GLsizei, GLsizei*, GLchar* text) { text[0] = '\0'; };
    gl.deleteProgram = [](GLuint) {};
    gl.useProgram = [](GLuint program) { materialRec().current = program; };
    gl.getUniformLocation = [](GLuint, const GLchar*) -> GLint { return 1; };
    gl.getAttribLocation = [](GLuint, const GLchar*) -> GLint { return 2; };
    gl.uniform1i = [](GLint, GLint) { materialRec().uniformCalls["1i"]++; };
    gl.uniform1f = [](GLint, GLfloat) { materialRec().uniformCalls["1f"]++; };
    gl.uniform2f = [](GLint, GLfloat, GLfloat) { materialRec().uniformCalls["2f"]++; };
    gl.uniform3f = [](GLint, GLfloat, GLfloat, GLfloat) { materialRec().uniformCalls["3f"]++; };
    gl.uniform4f = [](GLint, GLfloat, GLfloat, GLfloat, GLfloat) { materialRec().uniformCalls["4f"]++; };
    gl.uniformMatrix4fv = [](GLint, GLsizei, GLboolean, const GLfloat*) {};
    gl.enableVertexAttribArray = [](GLuint) {};
    gl.disableVertexAttribArray = [](GLuint) {};
    gl.vertexAttribPointer = [](GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) {};
    gl.vertexAttrib3fv = [](GLuint, const GLfloat*) {};
    gl.pushAttrib = [](GLbitfield) {};
    gl.popAttrib = []() {};
    gl.blendFunc = [](GLenum, GLenum) {};
    gl.blendEquation = [](GLenum) {};
    gl.lightfv = [](GLenum, GLenum, const GLfloat*) {};
    gl.lightf = [](GLenum, GLenum, GLfloat) {};
    gl.color4ub = [](GLubyte, GLubyte, GLubyte, GLubyte) {};
    gl.normal3f = [](GLfloat, GLfloat, GLfloat) {};
    gl.vertexPointer = [](GLint, GLenum, GLsizei, const void*) {};
    gl.texCoordPointer = [](GLint, GLenum, GLsizei, const void*) {};
    gl.pixelStorei = [](GLenum, GLint) {};
    gl.drawArrays = [](GLenum mode, GLint, GLsizei count) {
        materialRec().draws.push_back({false, mode, count, 0, 0, materialRec().current});
    };
    gl.drawElements = [](GLenum mode, GLsizei count, GLenum type, const void* offset) {
        materialRec().draws.push_back({true, mode, count, type, intptr_t(offset), materialRec().current});
    };
    static auto baseMap = gl.mapBufferRange;
    baseMap = gl.mapBufferRange;
    gl.mapBufferRange = [](GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) -> void* {
        materialRec().maps.push_back({offset, length, access});
        return baseMap(target, offset, length, access);
    };
}

class LusterMaterialTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        lustergl::install();
        installMaterialRecorder();
        glstate_resetCache();
        r_pr_artmapping = 1;
        r_texfilter = 0;
        globalflags = 0;
        lusterState.overrideBits = ~0u;
    }
    void TearDown() override {
        for (int tile : {10, 11})
            tilePixels[tile] = nullptr;
        OstravelTest::TearDown();
    }

    // A tile of the given size with pixels (column order), palette 0's shade table and the base palette.
    void tileWithPixels(int tile, int width, int height) {
        pixels.assign(size_t(width * height), 7);
        tiles_setSize(tile, width, height);
        tilePixels[tile] = pixels.data();
    }
    void shadeTables() {
        shadeCount = 4;
        // The palette module owns and frees its tables.
        for (int palette : {0, 3}) {
            palookup[palette] = static_cast<uint8_t*>(memory_alloc(256 * 4));
            memset(palookup[palette], 1, 256 * 4);
        }
    }
    // The map index buffer with its persistent mapping, as map preparation makes it with buckets on.
    void mapIndexBuffer() {
        gl.genBuffers(1, &lusterState.mapIndexBuffer);
        gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, lusterState.mapIndexBuffer);
        gl.bufferStorage(GL_ELEMENT_ARRAY_BUFFER, LUSTER_MAP_INDEX_BYTES, nullptr, 0);
        lusterState.mapIndexMapping =
            gl.mapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, LUSTER_MAP_INDEX_BYTES, 0);
        gl.genBuffers(1, &lusterState.mapVertexBuffer);
        materialRec().maps.clear();
    }
    const uint32_t* mapping() const { return static_cast<const uint32_t*>(lusterState.mapIndexMapping); }
    // rep.art in a search folder: a one-texel ART file that serves as a replacement image.
    void replacementImage() {
        ASSERT_EQ(lustergl::writeOneTexelArt(tempDir() + "/rep.art"), 0);
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
    }

    LogCapture log;
    std::vector<uint8_t> pixels;
};

LusterMaterial plainMaterial() {
    LusterMaterial m = {};
    m.nextFrameData = LUSTER_NO_FRAME;
    m.diffuseScale[0] = m.diffuseScale[1] = m.detailScale[0] = m.detailScale[1] = 1.0f;
    m.specMaterial[0] = 15.0f;
    m.specMaterial[1] = 1.0f;
    memset(m.diffuseModulation, 255, 4);
    return m;
}

// ---------------------------------------------------------------------------------------------------
// Programs

TEST_F(LusterMaterialTest, DeclarationsPrecedeBodiesInBitOrder) {
    const uint32_t bits = PR_BIT_HEADER | PR_BIT_NORMAL_MAP | PR_BIT_DIFFUSE_MAP | PR_BIT_FOG | PR_BIT_FOOTER;
    for (bool fragment : {false, true}) {
        const char* texts[2 * PR_BIT_COUNT];
        ASSERT_EQ(luster_programTexts(bits, fragment, texts), 10);
        const int order[5] = {0, 3, 5, 13, 20};
        for (int i = 0; i < 5; i++) {
            const LusterSnippet& row = lusterSnippets[order[i]];
            EXPECT_EQ(texts[i], fragment ? row.fragmentDeclarations : row.vertexDeclarations);
            EXPECT_EQ(texts[5 + i], fragment ? row.fragmentBody : row.vertexBody);
        }
    }
    // The footer's vertex declarations open main, so every body lands inside it.
    EXPECT_NE(std::string(lusterSnippets[20].vertexDeclarations).find("void main"), std::string::npos);
    EXPECT_NE(std::string(lusterSnippets[20].fragmentDeclarations).find("void main"), std::string::npos);
}

// Bits past the last snippet's (the footer's) have no snippet: they add no text to either stage.
TEST_F(LusterMaterialTest, BitsPastTheFooterAddNoText) {
    for (bool fragment : {false, true}) {
        const char* texts[2 * PR_BIT_COUNT];
        EXPECT_EQ(luster_programTexts(PR_BIT_HEADER | PR_BIT_FOOTER | 1u << PR_BIT_COUNT, fragment, texts),
                  4);
        EXPECT_EQ(texts[3], fragment ? lusterSnippets[20].fragmentBody : lusterSnippets[20].vertexBody);
    }
}

// A failed program's logs and source dumps are cut to the log buffer: a driver that fills the whole
// buffer without ending it gives PR_INFO_LOG_BYTES - 1 characters, and sources longer than that are
// dumped up to as many.
TEST_F(LusterMaterialTest, FailureLogsAndDumpsAreCutToTheLogBuffer) {
    gl.getShaderInfoLog = [](GLuint, GLsizei size, GLsizei*, GLchar* text) {
        memset(text, 'S', size_t(size));
    };
    gl.getProgramInfoLog = [](GLuint, GLsizei size, GLsizei*, GLchar* text) {
        memset(text, 'P', size_t(size));
    };
    const std::string vertexPadding(PR_INFO_LOG_BYTES, 'v'), fragmentPadding(PR_INFO_LOG_BYTES + 5, 'f');
    const std::string vertexBody = "// " + vertexPadding + "\n";
    const std::string fragmentBody = "BROKEN; // " + fragmentPadding + "\n";
    lusterSnippets[7].vertexBody = vertexBody.c_str();
    lusterSnippets[7].fragmentBody = fragmentBody.c_str();
    const uint32_t bits = PR_BIT_HEADER | PR_BIT_DIFFUSE_MODULATION | PR_BIT_FOOTER;
    ASSERT_TRUE(luster_getProgram(bits)->failed);
    const size_t cut = PR_INFO_LOG_BYTES - 1;
    EXPECT_TRUE(log.has(LOG_PR, "Linking log:\n" + std::string(cut, 'P')));
    EXPECT_TRUE(log.has(LOG_PR, "Vertex compile log:\n" + std::string(cut, 'S')));
    EXPECT_TRUE(log.has(LOG_PR, "Fragment compile log:\n" + std::string(cut, 'S')));
    for (const bool fragment : {false, true}) {
        const LusterSnippet& header = lusterSnippets[0];
        const LusterSnippet& colour = lusterSnippets[7];
        const LusterSnippet& footer = lusterSnippets[20];
        std::string source = fragment
                                 ? std::string(header.fragmentDeclarations) + colour.fragmentDeclarations +
                                       footer.fragmentDeclarations + header.fragmentBody + fragmentBody
                                 : std::string(header.vertexDeclarations) + colour.vertexDeclarations +
                                       footer.vertexDeclarations + header.vertexBody + vertexBody;
        ASSERT_GT(source.size(), cut);
        source.resize(cut);
        EXPECT_TRUE(
            log.has(LOG_PR, (fragment ? "Fragment source dump:\n" : "Vertex source dump:\n") + source))
            << fragment;
    }
}

// Each bit's program, alone between the header and the footer, reads the location of every uniform and
// attribute its snippets declare (the fake driver answers 1 for a uniform, 2 for an attribute) and of no
// other name.
TEST_F(LusterMaterialTest, EachBitReadsTheLocationsItsSnippetsDeclare) {
    const struct {
        const char* name;
        int32_t LusterProgram::*field;
    } names[] = {
        {"u_colorCorrection", &LusterProgram::uniform_colorCorrection},
        {"nextFrameData", &LusterProgram::attrib_nextFrameData},
        {"nextFrameNormal", &LusterProgram::attrib_nextFrameNormal},
        {"frameProgress", &LusterProgram::uniform_frameProgress},
        {"T", &LusterProgram::attrib_T},
        {"B", &LusterProgram::attrib_B},
        {"N", &LusterProgram::attrib_N},
        {"eyePosition", &LusterProgram::uniform_eyePosition},
        {"normalMap", &LusterProgram::uniform_normalMap},
        {"normalBias", &LusterProgram::uniform_normalBias},
        {"artMap", &LusterProgram::uniform_artMap},
        {"basePalMap", &LusterProgram::uniform_basePalMap},
        {"lookupMap", &LusterProgram::uniform_lookupMap},
        {"shadeOffset", &LusterProgram::uniform_shadeOffset},
        {"visibility", &LusterProgram::uniform_visibility},
        {"diffuseMap", &LusterProgram::uniform_diffuseMap},
        {"diffuseScale", &LusterProgram::uniform_diffuseScale},
        {"highPalookupMap", &LusterProgram::uniform_highPalookupMap},
        {"detailMap", &LusterProgram::uniform_detailMap},
        {"detailScale", &LusterProgram::uniform_detailScale},
        {"specMap", &LusterProgram::uniform_specMap},
        {"specMaterial", &LusterProgram::uniform_specMaterial},
        {"mirrorMap", &LusterProgram::uniform_mirrorMap},
        {"linearFog", &LusterProgram::uniform_linearFog},
        {"glowMap", &LusterProgram::uniform_glowMap},
        {"shadowProjMatrix", &LusterProgram::uniform_shadowProjMatrix},
        {"shadowMap", &LusterProgram::uniform_shadowMap},
        {"lightMap", &LusterProgram::uniform_lightMap},
        {"spotDir", &LusterProgram::uniform_spotDir},
        {"spotRadius", &LusterProgram::uniform_spotRadius},
    };
    for (int bit = 1; bit < PR_BIT_COUNT - 1; bit++) {
        const uint32_t bits = PR_BIT_HEADER | PR_BIT_FOOTER | 1u << bit;
        // The names declared by the program's texts: "uniform TYPE NAME;" and "attribute TYPE NAME;"
        // lines, 1 or 2 by kind.
        std::map<std::string, int32_t> declared;
        for (const bool fragment : {false, true}) {
            const char* texts[2 * PR_BIT_COUNT];
            const int count = luster_programTexts(bits, fragment, texts);
            for (int i = 0; i < count; i++) {
                std::istringstream lines(texts[i]);
                std::string line;
                while (std::getline(lines, line)) {
                    std::istringstream words(line);
                    std::string kind, type, name;
                    words >> kind >> type >> name;
                    if ((kind == "uniform" || kind == "attribute") && !name.empty() && name.back() == ';')
                        declared[name.substr(0, name.size() - 1)] = kind == "uniform" ? 1 : 2;
                }
            }
        }
        ASSERT_EQ(declared.count("u_colorCorrection"), 1u);
        const LusterProgram* program = luster_getProgram(bits);
        ASSERT_FALSE(program->failed);
        size_t read = 0;
        for (const auto& n : names) {
            const auto found = declared.find(n.name);
            EXPECT_EQ(program->*n.field, found == declared.end() ? -1 : found->second)
                << bit << " " << n.name;
            read += found != declared.end();
        }
        EXPECT_EQ(read, declared.size()) << "bit " << bit << " declares a name with no location";
    }
}

TEST_F(LusterMaterialTest, ProgramsAreMadeOncePerBitSetWithTheirLocations) {
    LusterProgram* first = luster_getProgram(PR_BIT_HEADER | PR_BIT_ART_MAP | PR_BIT_FOOTER);
    EXPECT_EQ(luster_getProgram(PR_BIT_HEADER | PR_BIT_ART_MAP | PR_BIT_FOOTER), first);
    EXPECT_EQ(materialRec().links, 1);
    EXPECT_EQ(first->uniform_artMap, 1);
    EXPECT_EQ(first->uniform_colorCorrection, 1);
    EXPECT_EQ(first->uniform_diffuseMap, -1); // bit 5 not set
    EXPECT_EQ(first->attrib_T, -1);
    LusterProgram* lit = luster_getProgram(PR_BIT_HEADER | PR_BIT_NORMAL_MAP | PR_BIT_FOOTER);
    EXPECT_EQ(lit->attrib_T, 2);
    EXPECT_EQ(lusterPrograms.count, 2);
    luster_freePrograms();
    EXPECT_EQ(luster_findProgram(PR_BIT_HEADER | PR_BIT_ART_MAP | PR_BIT_FOOTER), nullptr);
}

TEST_F(LusterMaterialTest, BrokenSnippetIsLoggedOnceAndItsPlanesAreNotDrawn) {
    lusterSnippets[14].fragmentBody = "BROKEN;\n";
    LusterPlane glowing = {}, plain = {};
    glowing.material = plainMaterial();
    glowing.material.diffuseMap = 5;
    glowing.material.glowMap = 6;
    glowing.mapOffset = -1;
    plain.material = plainMaterial();
    plain.material.diffuseMap = 5;
    plain.mapOffset = -1;
    r_glowmapping = 1;
    for (int frame = 0; frame < 3; frame++) {
        luster_renderPlane(&glowing);
        luster_renderPlane(&plain);
    }
    const uint32_t failedBits =
        PR_BIT_HEADER | 0x120 | PR_BIT_DIFFUSE_MODULATION | PR_BIT_FOG | PR_BIT_GLOW_MAP | PR_BIT_FOOTER;
    char line[80];
    snprintf(line, sizeof line, "Failed to compile program with bits (octal) %o!", failedBits);
    int failures = 0;
    for (const auto& entry : log.entries())
        failures += entry.second.rfind("Failed to compile program", 0) == 0;
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(log.has(LOG_PR, line));
    ASSERT_TRUE(luster_findProgram(failedBits)->failed);
    // Only the plain plane is drawn, every frame, with its own program.
    ASSERT_EQ(materialRec().draws.size(), 3u);
    for (const Draw& draw : materialRec().draws)
        EXPECT_EQ(draw.program, luster_findProgram(failedBits & ~PR_BIT_GLOW_MAP)->handle);
}

// ---------------------------------------------------------------------------------------------------
// Materials

TEST_F(LusterMaterialTest, TileWithoutPixelsGetsNoArtMapAndDrawsInItsColour) {
    shadeTables();
    tiles_setSize(10, 16, 16); // a size, but no pixels and no ART file to read them from
    tilePixels[10] = nullptr;
    LusterMaterial m;
    luster_makeTileMaterial(&m, 10, 0, 0, 0, 0);
    EXPECT_EQ(m.artMap, 0u);
    EXPECT_EQ(lusterState.artMapTextures[10], 0u);
    m.diffuseMap = 0; // and no replacement or cached texture
    EXPECT_EQ(luster_applyMaterial(&m, nullptr, 0), int(PR_BIT_DIFFUSE_MODULATION | PR_BIT_FOG));
    // A zero side makes no art map either.
    tileWithPixels(11, 0, 8);
    luster_makeTileMaterial(&m, 11, 0, 0, 0, 0);
    EXPECT_EQ(lusterState.artMapTextures[11], 0u);
}

TEST_F(LusterMaterialTest, ArtMapRowsAreTheTileColumnsTransposed) {
    tileWithPixels(10, 3, 2);
    // Column order: x 0 = {1, 2}, x 1 = {3, 4}, x 2 = {5, 6}.
    for (int i = 0; i < 6; i++)
        pixels[size_t(i)] = uint8_t(i + 1);
    uint8_t rows[6] = {};
    ASSERT_TRUE(luster_artMapPixels(10, rows, 6));
    const uint8_t expected[6] = {1, 3, 5, 2, 4, 6};
    EXPECT_EQ(memcmp(rows, expected, 6), 0);
    EXPECT_FALSE(luster_artMapPixels(10, rows, 5)); // too small a buffer
}

TEST_F(LusterMaterialTest, ShadeTableChoiceFollowsTheTintFlags) {
    shadeTables();
    tileWithPixels(10, 4, 4);
    struct Case {
        uint16_t flags;
        bool own;
    } cases[] = {{0x108, false}, {0x100, false}, {0x8, false}, {0x118, true}, {0x10, true}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        hightileTints[3].flags = c.flags;
        LusterMaterial m;
        luster_makeTileMaterial(&m, 10, 3, 2, 30, 0);
        const int table = c.own ? 3 : 0;
        ASSERT_NE(lusterState.shadeTableTextures[table], 0u);
        EXPECT_EQ(m.lookupMap, lusterState.shadeTableTextures[table]);
        EXPECT_EQ(m.artMap, lusterState.artMapTextures[10]);
        EXPECT_EQ(m.shadeOffset, 2);
        EXPECT_EQ(m.visibility, 46.0f);
        EXPECT_EQ(luster_applyMaterial(&m, nullptr, 0) & PR_BIT_ART_MAP, int(PR_BIT_ART_MAP));
    }
    // The visibility byte wraps: 250 + 16 is 10.
    LusterMaterial m;
    luster_makeTileMaterial(&m, 10, 0, 0, 250, 0);
    EXPECT_EQ(m.visibility, 10.0f);
}

// With the newest shading the per-pixel visibility is the view's visibility as the engine scales it for
// the render mode (viewVisibilityFactor) over 262144, times the material's (sector visibility + 16):
// 16384 (512 x 32) and sector visibility 0 give 1.0, one shade row per 1.024 GL units of eye distance.
// The map's own visibility is not it.
TEST_F(LusterMaterialTest, PixelVisibilityIsTheViewsScaledVisibility) {
    shadeTables();
    tileWithPixels(10, 4, 4);
    static std::vector<float> values;
    values.clear();
    gl.uniform1f = [](GLint, GLfloat value) { values.push_back(value); };
    r_usenewshading = 4;
    viewVisibility = 512;
    const struct {
        int32_t factor;
        uint8_t sectorVisibility;
        float expected;
    } cases[] = {{16384, 0, 1.0f}, {16384, 48, 4.0f}, {8192, 0, 0.5f}, {0, 0, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        viewVisibilityFactor = c.factor;
        LusterMaterial m;
        luster_makeTileMaterial(&m, 10, 0, 3, c.sectorVisibility, 0);
        values.clear();
        ASSERT_EQ(luster_applyMaterial(&m, nullptr, 0) & PR_BIT_ART_MAP, int(PR_BIT_ART_MAP));
        // shadeOffset, then visibility.
        ASSERT_GE(values.size(), 2u);
        EXPECT_FLOAT_EQ(values[0], 3.0f);
        EXPECT_FLOAT_EQ(values[1], c.expected);
    }
    viewVisibilityFactor = 0;
}

TEST_F(LusterMaterialTest, BitsOfMaterialsAndLights) {
    LusterMaterial m = plainMaterial();
    m.diffuseMap = 5;
    const int base = PR_BIT_DIFFUSE_MAP | PR_BIT_DIFFUSE_MAP2 | PR_BIT_DIFFUSE_MODULATION;
    EXPECT_EQ(luster_applyMaterial(&m, nullptr, 0), base | PR_BIT_FOG);
    // No highpalookup, no 0x200; with one, 0x200.
    m.highPalookupMap = 9;
    EXPECT_EQ(luster_applyMaterial(&m, nullptr, 0), base | PR_BIT_FOG | PR_BIT_HIGHPALOOKUP_MAP);
    m.highPalookupMap = 0;
    r_pr_overridespecular = 1;
    EXPECT_EQ(luster_applyMaterial(&m, nullptr, 0), base | PR_BIT_FOG | PR_BIT_SPECULAR_MATERIAL);
    r_pr_overridespecular = 0;
    // With fog switched off no fog: the GL fog parameters would be stale or GL's black defaults.
    r_nofog = 1;
    EXPECT_EQ(luster_applyMaterial(&m, nullptr, 0), base);
    r_nofog = 0;
    // An art-mapped material darkens with distance through its own shade rows, never through the fog:
    // no fog bit, whether its art map is drawn or (with texture filtering on) its diffuse map stands in.
    LusterMaterial art = m;
    art.artMap = 7;
    EXPECT_EQ(luster_applyMaterial(&art, nullptr, 0), PR_BIT_ART_MAP | PR_BIT_DIFFUSE_MODULATION);
    r_texfilter = 2;
    EXPECT_EQ(luster_applyMaterial(&art, nullptr, 0), base);
    r_texfilter = 0;

    // Lights: point, spot, spot with light map and no shadow map, spot with shadow map.
    light& L = lusterLights[4];
    numsectors = 1; // the light's sector 0 must be a sector of the map
    L = {};
    L.flags = LIGHT_ACTIVE;
    L.rtindex = -1;
    L.range = 1000;
    const int16_t lights[2] = {4, 4};
    EXPECT_EQ(luster_applyMaterial(&m, lights, 1), base | PR_BIT_FOG | PR_BIT_POINT_LIGHT);
    L.radius = 200;
    L.faderadius = 100;
    EXPECT_EQ(luster_applyMaterial(&m, lights, 1), base | PR_BIT_FOG | 0xC0000);
    L.lightmap = 77;
    EXPECT_EQ(luster_applyMaterial(&m, lights, 1), base | PR_BIT_FOG | 0xC0000 | 0x20000 | 0x8000);
    L.lightmap = 0;
    LusterFbo fbos[2] = {};
    fbos[1].depth = 33;
    lusterState.fbos = fbos;
    lusterState.fboCount = 2;
    L.rtindex = 1;
    EXPECT_EQ(luster_applyMaterial(&m, lights, 1), base | PR_BIT_FOG | 0xC0000 | 0x10000 | 0x8000);
    // A later pass is a lighting pass without fog or glow.
    lusterCurLight = 1;
    EXPECT_EQ(luster_applyMaterial(&m, lights, 2), base | PR_BIT_LIGHTING_PASS | 0xC0000 | 0x10000 | 0x8000);
    lusterCurLight = 0;
    lusterState.fbos = nullptr;
    lusterState.fboCount = 0;

    // Override masks.
    struct Mask {
        uint32_t mask;
        int bits;
    } masks[] = {{~0u, base | PR_BIT_FOG},
                 {0x180, PR_BIT_DIFFUSE_MODULATION | PR_BIT_DIFFUSE_MAP2},
                 {0x122, PR_BIT_DIFFUSE_MAP | PR_BIT_DIFFUSE_MAP2},
                 {0, 0}};
    for (const Mask& mask : masks) {
        lusterState.overrideBits = mask.mask;
        EXPECT_EQ(luster_applyMaterial(&m, nullptr, 0), mask.bits) << mask.mask;
    }
}

struct LightCalls {
    std::vector<GLenum> equations;
    std::vector<std::array<float, 3>> diffuse;
};
LightCalls& lightCalls() {
    static LightCalls c;
    return c;
}

// A negative light takes away what the same light would add: in the first pass (where the shader adds
// the light) with its colour negated, in a later lighting pass (added by blending) by a subtracting
// blend with its colour as it is. A positive light never subtracts.
TEST_F(LusterMaterialTest, NegativeLightsSubtract) {
    gl.blendEquation = [](GLenum e) { lightCalls().equations.push_back(e); };
    gl.lightfv = [](GLenum, GLenum name, const GLfloat* v) {
        if (name == GL_DIFFUSE) lightCalls().diffuse.push_back({v[0], v[1], v[2]});
    };
    LusterMaterial m = plainMaterial();
    light& L = lusterLights[4];
    numsectors = 1;
    L = {};
    L.flags = LIGHT_ACTIVE;
    L.rtindex = -1;
    L.range = 1000;
    L.r = 204, L.g = 102, L.b = 51;
    const int16_t lights[2] = {4, 4};
    // Gamma above 1 brightens the first pass; a later pass adds to it, so there it is held at 1 (the
    // frame would brighten once per light), while contrast and saturation pass as they are.
    static std::vector<std::array<float, 4>> corrections;
    corrections.clear();
    gl.uniform4f = [](GLint, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
        corrections.push_back({x, y, z, w});
    };
    const float savedCorrection[4] = {colorCorrection[0], colorCorrection[1], colorCorrection[2],
                                      colorCorrection[3]};
    colorCorrection[0] = 1.6f, colorCorrection[1] = 1.25f, colorCorrection[2] = 0.8f, colorCorrection[3] = 0;
    const struct {
        uint8_t publicFlags;
        int light, pass;
        bool subtractingBlend;
        float sign;
        float gamma;
    } cases[] = {{LIGHT_PUBLIC_NEGATIVE, 0, 1, false, -1, 1.6f},
                 {LIGHT_PUBLIC_NEGATIVE, 1, 2, true, 1, 1.0f},
                 {0, 0, 1, false, 1, 1.6f},
                 {0, 1, 2, false, 1, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.publicFlags) << " pass " << c.pass);
        L.publicFlags = c.publicFlags;
        lusterCurLight = c.light;
        lightCalls() = {};
        corrections.clear();
        const int bits = luster_applyMaterial(&m, lights, c.pass);
        ASSERT_EQ(corrections.size(), 1u);
        EXPECT_FLOAT_EQ(corrections[0][0], c.gamma);
        EXPECT_FLOAT_EQ(corrections[0][1], 1.25f);
        EXPECT_FLOAT_EQ(corrections[0][2], 0.8f);
        luster_releaseMaterial(bits);
        const bool subtracting = std::find(lightCalls().equations.begin(), lightCalls().equations.end(),
                                           GLenum(GL_FUNC_REVERSE_SUBTRACT)) != lightCalls().equations.end();
        EXPECT_EQ(subtracting, c.subtractingBlend);
        ASSERT_EQ(lightCalls().diffuse.size(), 1u);
        EXPECT_FLOAT_EQ(lightCalls().diffuse[0][0], c.sign * 0.8f);
        EXPECT_FLOAT_EQ(lightCalls().diffuse[0][1], c.sign * 0.4f);
        EXPECT_FLOAT_EQ(lightCalls().diffuse[0][2], c.sign * 0.2f);
    }
    lusterCurLight = 0;
    std::copy(std::begin(savedCorrection), std::end(savedCorrection), colorCorrection);
}

TEST_F(LusterMaterialTest, BucketsTakeTheNewTexturesAfterTheOldOnesAreDeleted) {
    shadeTables();
    tileWithPixels(10, 4, 4);
    LusterMaterial m;
    LusterBucket* bucket = luster_makeTileMaterial(&m, 10, 0, 0, 0, 0);
    ASSERT_NE(m.artMap, 0u);
    EXPECT_EQ(bucket->material.artMap, m.artMap);
    EXPECT_EQ(luster_makeTileMaterial(&m, 10, 0, 0, 0, 0), bucket); // one bucket per picture and palette
    EXPECT_NE(luster_makeTileMaterial(&m, 10, 1, 0, 0, 0), bucket);

    // A second map: the textures die with the records and are made again.
    for (void (*drop)() : {luster_releaseMap, luster_staleAllTextures, luster_shutdown}) {
        const uint32_t old = bucket->material.artMap;
        luster_releaseMap(); // the textures are deleted in every case
        if (drop != luster_releaseMap) drop();
        luster_makeTileMaterial(&m, 10, 0, 0, 0, 0);
        EXPECT_NE(m.artMap, old);
        EXPECT_EQ(bucket->material.artMap, m.artMap);
        EXPECT_TRUE(lustergl::state().textures.count(bucket->material.artMap));
        EXPECT_TRUE(lustergl::state().textures.count(bucket->material.lookupMap));
        EXPECT_TRUE(lustergl::state().textures.count(bucket->material.basePalMap));
    }
}

// Without the art-map path (r_texfilter set), the colour comes from the shade: (n - s) / n of 255 with
// s = shade x r_shadescale kept in 0 .. n - 1 (n when the shade itself is n or more), or, with
// r_usenewshading 4, 1 - shade x r_shadescale / fogShadeCount kept in 0..1; then the palette's tint for
// ART textures whose tint has 0x108.
TEST_F(LusterMaterialTest, ColourFromShadeAndTintWithoutArtMapping) {
    shadeTables(); // n = 4
    tileWithPixels(10, 4, 4);
    r_texfilter = 2;
    r_shadescale = 1.0f;
    struct Case {
        int newShading;
        int shade;
        int expected;
        float scale = 1.0f;
        int unbounded = 0;
    } cases[] = {{0, 0, 255},
                 {0, 2, 127},
                 {0, 3, 63},
                 {0, 10, 0},
                 {0, -3, 255},
                 {4, 2, 191},
                 {4, 20, 0},
                 {4, -4, 255},
                 // Twice the shade scale: shade 1 counts as 2; shade 3 as 6, kept at 3 unless unbounded.
                 {0, 1, 127, 2.0f},
                 {4, 2, 127, 2.0f},
                 {0, 3, 63, 2.0f},
                 {0, 3, 0, 2.0f, 1}};
    fogShadeCount = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shade);
        SCOPED_TRACE(c.newShading);
        SCOPED_TRACE(c.scale);
        r_usenewshading = c.newShading;
        r_shadescale = c.scale;
        r_shadescale_unbounded = c.unbounded;
        LusterMaterial m;
        luster_makeTileMaterial(&m, 10, 0, int8_t(c.shade), 0, 0);
        ASSERT_NE(m.diffuseMap, 0u);
        EXPECT_EQ(m.artMap, 0u);
        EXPECT_EQ(m.diffuseModulation[0], c.expected);
        EXPECT_EQ(m.diffuseModulation[2], c.expected);
        EXPECT_EQ(m.diffuseModulation[3], 255);
    }
    r_shadescale = 1.0f;
    r_shadescale_unbounded = 0;
    r_usenewshading = 0;
    hightileTints[3] = {0x108, 128, 255, 64, 0, 0, 0};
    LusterMaterial m;
    luster_makeTileMaterial(&m, 10, 3, 2, 0, 0);
    EXPECT_EQ(m.diffuseModulation[0], 127 * 128 / 255);
    EXPECT_EQ(m.diffuseModulation[1], 127);
    EXPECT_EQ(m.diffuseModulation[2], 127 * 64 / 255);
    // Grey and colourise tints (0xc4) are the texture's own business.
    hightileTints[3].flags = 0x108 | 0x4;
    luster_makeTileMaterial(&m, 10, 3, 2, 0, 0);
    EXPECT_EQ(m.diffuseModulation[0], 127);
    EXPECT_FALSE(luster_artMapPixels(-1, nullptr, 0));
    EXPECT_FALSE(luster_artMapPixels(MAXTILES, nullptr, 0));
}

// A tile with a replacement image (a one-texel ART file) for the base palette: the global tint of
// palette 255 colours a material made from the image unless a high palookup table recolours it; a
// palette without a replacement of its own takes the base palette's image through its high palookup
// table, a palette with one does not, nor does the base palette itself.
TEST_F(LusterMaterialTest, ReplacementsTakeTheGlobalTintAndHighPalookupsWhereTheyShould) {
    tileWithPixels(10, 4, 4);
    ASSERT_NO_FATAL_FAILURE(replacementImage());
    std::vector<HighPalookupSlot> slots(LUSTER_PALETTES, HighPalookupSlot{nullptr, 0});
    slots[0].texture = 70;
    slots[3].texture = 73;
    slots[4].texture = 74;
    const struct {
        const char* name;
        bool replaced;       // tile 10 has the base palette's replacement (else the ART tile is drawn)
        bool ownReplacement; // palette 3 has a replacement of its own too
        int highPalookups;   // r_pr_highpalookups
        uint8_t palette;
        uint8_t global[3];                 // palette 255's tint
        uint32_t wantTable;                // the high palookup texture taken
        uint8_t want[3];                   // the modulation
        uint8_t tint[3] = {255, 255, 255}; // the palette's own tint
    } cases[] = {
        {"image", true, false, 0, 0, {128, 255, 255}, 0, {128, 255, 255}},
        {"image green", true, false, 0, 0, {255, 128, 255}, 0, {255, 128, 255}},
        {"image blue", true, false, 0, 0, {255, 255, 128}, 0, {255, 255, 128}},
        {"art", false, false, 0, 0, {128, 255, 255}, 0, {255, 255, 255}},
        {"base palette", true, false, 1, 0, {128, 255, 255}, 0, {128, 255, 255}},
        {"fallback", true, false, 1, 3, {128, 255, 255}, 73, {255, 255, 255}},
        // The high palookup table recolours the base palette's image for the palette: its tint must not
        // colour it a second time.
        {"fallback tinted", true, false, 1, 3, {128, 255, 255}, 73, {255, 255, 255}, {200, 100, 50}},
        {"own image", true, true, 1, 3, {128, 255, 255}, 0, {128, 255, 255}},
        {"tables off", true, false, 0, 4, {128, 255, 255}, 0, {128, 255, 255}},
    };
    r_pr_artmapping = 0;
    r_hightile = 1;
    highPalookups[0] = slots.data();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Textures made from a replacement point at its record: drop them before the records go, as the
        // engine's shutdown does.
        prism_resetTextures();
        hightile_reset();
        if (c.replaced) {
            ASSERT_EQ(hightile_setReplacement(10, 0, "rep.art", 0, 0.5f, 1, 1, 0, 0), 0);
        }
        if (c.ownReplacement) {
            ASSERT_EQ(hightile_setReplacement(10, 3, "rep.art", 0, 0.5f, 1, 1, 0, 0), 0);
        }
        hightile_setTint(255, c.global[0], c.global[1], c.global[2], 0, 0, 0, 0);
        // 0x20: the tint applies to images drawn for the palette as they are.
        if (c.tint[0] != 255 || c.tint[1] != 255 || c.tint[2] != 255)
            hightile_setTint(c.palette, c.tint[0], c.tint[1], c.tint[2], 0, 0, 0, 0x20);
        r_pr_highpalookups = c.highPalookups;
        LusterMaterial m;
        luster_makeTileMaterial(&m, 10, c.palette, 0, 0, 0);
        ASSERT_NE(m.diffuseMap, 0u);
        EXPECT_EQ(m.highPalookupMap, c.wantTable);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(m.diffuseModulation[k], c.want[k]) << k;
    }
    // Under another base palette its own tables are taken, for palette 0 too.
    std::vector<HighPalookupSlot> other(LUSTER_PALETTES, HighPalookupSlot{nullptr, 0});
    other[0].texture = 90;
    other[3].texture = 93;
    struct Restore { // the tables and the base palette are the test's own: never left behind
        ~Restore() {
            palette_setCurrent(0, 0, 0);
            basePalettes[2] = nullptr;
            highPalookups[2] = highPalookups[0] = nullptr;
        }
    } restore;
    highPalookups[2] = other.data();
    basePalettes[2] = defaultPalette;
    palette_setCurrent(0, 2, 0);
    ASSERT_EQ(palette_currentBasePalette(), 2);
    r_pr_highpalookups = 1;
    for (const auto& [palette, want] : {std::pair{0, 90u}, std::pair{3, 93u}}) {
        SCOPED_TRACE(palette);
        prism_resetTextures();
        hightile_reset();
        ASSERT_EQ(hightile_setReplacement(10, 0, "rep.art", 0, 0.5f, 1, 1, 0, 0), 0);
        LusterMaterial m;
        luster_makeTileMaterial(&m, 10, uint8_t(palette), 0, 0, 0);
        EXPECT_EQ(m.highPalookupMap, want);
    }
    r_pr_highpalookups = 0;
    prism_resetTextures();
    hightile_reset();
}

// A tile's replacement image whose DEF gives a specular factor without a power (the power stays at the
// DEF's 1.0, which means "none given": the material keeps its power of 15), with a detail map of
// unequal x and y scales and a normal map whose parallax pair (the normal map's specular power and
// factor) differ; the diffuse image has unequal scales too. The material and the uniforms of its draw
// carry each value in its own place.
TEST_F(LusterMaterialTest, SpecialReplacementsCarryTheirOwnSettings) {
    // One location per uniform name, so that each pair is seen under its own name.
    static std::map<std::string, GLint> locations;
    static std::map<GLint, std::pair<float, float>> pairs;
    locations.clear();
    pairs.clear();
    gl.getUniformLocation = [](GLuint, const GLchar* name) -> GLint {
        return locations.emplace(name, GLint(locations.size()) + 1).first->second;
    };
    gl.uniform2f = [](GLint location, GLfloat x, GLfloat y) { pairs[location] = {x, y}; };
    const auto pair = [](const char* name) {
        const auto found = locations.find(name);
        return found == locations.end() || !pairs.count(found->second) ? std::pair(-1.0f, -1.0f)
                                                                       : pairs[found->second];
    };
    tileWithPixels(10, 4, 4);
    ASSERT_NO_FATAL_FAILURE(replacementImage());
    r_hightile = 1;
    ASSERT_EQ(hightile_setReplacement(10, 0, "rep.art", 0, 0.5f, 0.8f, 0.6f, 1.0f, 0.35f), 0);
    ASSERT_EQ(hightile_setReplacement(10, HIGHTILE_DETAIL_MAP, "rep.art", 0, -1.0f, 3.0f, 5.0f, 1, 1), 0);
    ASSERT_EQ(hightile_setReplacement(10, HIGHTILE_NORMAL_MAP, "rep.art", 0, -1.0f, 1, 1, 0.04f, 0.02f), 0);
    LusterMaterial m;
    luster_makeTileMaterial(&m, 10, 0, 0, 0, 0);
    ASSERT_NE(m.diffuseMap, 0u);
    ASSERT_NE(m.detailMap, 0u);
    ASSERT_NE(m.normalMap, 0u);
    EXPECT_EQ(m.specMaterial[0], 15.0f);
    EXPECT_EQ(m.specMaterial[1], 0.35f);
    EXPECT_EQ(m.detailScale[0], 3.0f);
    EXPECT_EQ(m.detailScale[1], 5.0f);
    EXPECT_EQ(m.normalBias[0], 0.04f);
    EXPECT_EQ(m.normalBias[1], 0.02f);

    // Without normal mapping the detail map is scaled with the diffuse image's coordinates.
    r_detailmapping = 1;
    r_pr_normalmapping = 0;
    int bits = luster_applyMaterial(&m, nullptr, 0);
    EXPECT_EQ(bits & (PR_BIT_DIFFUSE_DETAIL_MAP | PR_BIT_SPECULAR_MATERIAL | PR_BIT_NORMAL_MAP),
              int(PR_BIT_DIFFUSE_DETAIL_MAP | PR_BIT_SPECULAR_MATERIAL));
    EXPECT_EQ(pair("specMaterial"), std::pair(15.0f, 0.35f));
    EXPECT_EQ(pair("diffuseScale"), std::pair(0.8f, 0.6f));
    EXPECT_FLOAT_EQ(pair("detailScale").first, 2.4f);
    EXPECT_FLOAT_EQ(pair("detailScale").second, 3.0f);
    // With it the detail map follows the parallax coordinate, which the shader scales itself.
    r_pr_normalmapping = 1;
    pairs.clear();
    bits = luster_applyMaterial(&m, nullptr, 0);
    EXPECT_EQ(bits & PR_BIT_NORMAL_MAP, int(PR_BIT_NORMAL_MAP));
    EXPECT_EQ(pair("normalBias"), std::pair(0.04f, 0.02f));
    EXPECT_EQ(pair("detailScale"), std::pair(3.0f, 5.0f));
    prism_resetTextures();
    hightile_reset();
}

// ---------------------------------------------------------------------------------------------------
// Planes and buckets

LusterPlane quadPlane(int mapOffset) {
    LusterPlane plane = {};
    plane.material = plainMaterial();
    plane.material.diffuseMap = 5;
    plane.mapOffset = mapOffset;
    for (int16_t& entry : plane.lights)
        entry = -1;
    return plane;
}

// A quad at map offset `mapOffset` in the bucket of tile 10 with palette 0, whose material lands in `m`.
LusterPlane quadInBucket(LusterMaterial& m, int mapOffset) {
    LusterPlane quad = quadPlane(mapOffset);
    quad.bucket = luster_makeTileMaterial(&m, 10, 0, 0, 0, 0);
    return quad;
}

// A quad lit by the first `count` lights, each active with a reach of 2,000. The lights stand in sector
// 0, so the map gets one sector.
LusterPlane litQuadPlane(int count) {
    numsectors = 1;
    LusterPlane plane = quadPlane(-1);
    for (int i = 0; i < count; i++) {
        lusterLights[i] = {};
        lusterLights[i].flags = LIGHT_ACTIVE;
        lusterLights[i].range = 2000;
        plane.lights[i] = int16_t(i);
    }
    plane.lightcount = uint16_t(count);
    return plane;
}

TEST_F(LusterMaterialTest, NullRenderDrawsNothing) {
    LusterPlane plane = quadPlane(-1);
    r_pr_nullrender = 1;
    luster_renderPlane(&plane);
    EXPECT_TRUE(materialRec().draws.empty());
    EXPECT_EQ(materialRec().links, 0);
    r_pr_nullrender = 0;
    luster_renderPlane(&plane);
    ASSERT_EQ(materialRec().draws.size(), 1u);
    EXPECT_EQ(materialRec().draws[0].mode, GLenum(GL_QUADS));
    EXPECT_EQ(materialRec().draws[0].count, 4);
}

// The pass limit is the one the console shows, before anything sets it too: the cvar's default of 5.
TEST_F(LusterMaterialTest, OnePassPerLightUpToTheLimitAndInViewOnlyOutsideShadowPasses) {
    ASSERT_EQ(r_pr_maxlightpasses, 5);
    LusterPlane plane = litQuadPlane(12);
    luster_renderPlane(&plane);
    EXPECT_EQ(materialRec().draws.size(), 5u);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ((lusterLights[i].flags & LIGHT_IN_VIEW) != 0, i < 5) << i;

    // A shadow-map pass: depth 1 with a stack entry without plane.
    for (int i = 0; i < 12; i++)
        lusterLights[i].flags = LIGHT_ACTIVE;
    materialRec().draws.clear();
    lusterDepth = 1;
    lusterMirrorStack[0].plane = nullptr;
    luster_renderPlane(&plane);
    EXPECT_EQ(materialRec().draws.size(), 1u);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(lusterLights[i].flags & LIGHT_IN_VIEW, 0) << i;
    // In a mirror, every pass again.
    materialRec().draws.clear();
    lusterMirrorStack[0].plane = &plane;
    luster_renderPlane(&plane);
    EXPECT_EQ(materialRec().draws.size(), 5u);

    // No lights: one draw. Other limits cut the passes there, or at the light count.
    lusterDepth = 0;
    materialRec().draws.clear();
    plane.lightcount = 0;
    luster_renderPlane(&plane);
    EXPECT_EQ(materialRec().draws.size(), 1u);
    plane.lightcount = 12;
    for (const auto& [limit, passes] : {std::pair{3, 3u}, std::pair{11, 11u}, std::pair{32, 12u}}) {
        materialRec().draws.clear();
        lusterMaxLightPasses = limit;
        luster_renderPlane(&plane);
        EXPECT_EQ(materialRec().draws.size(), passes) << limit;
    }
}

std::vector<std::pair<GLuint, std::array<float, 3>>>& tangentAttributes() {
    static std::vector<std::pair<GLuint, std::array<float, 3>>> values;
    return values;
}

// The attribute locations the fake driver gives T, B and N (-1: the program does not use it).
GLint tangentLocations[3];

// A normal-mapped plane hands the program its tangent, bitangent and normal rows, each to the
// attribute of its name (location 0 is a location like any other; an attribute the program does not
// use gets nothing); without a normal map none is sent.
TEST_F(LusterMaterialTest, ANormalMappedPlaneGivesItsTangentFrame) {
    r_pr_normalmapping = 1;
    gl.getAttribLocation = [](GLuint, const GLchar* name) -> GLint {
        const std::string n = name;
        return n == "T"   ? tangentLocations[0]
               : n == "B" ? tangentLocations[1]
               : n == "N" ? tangentLocations[2]
                          : -1;
    };
    gl.vertexAttrib3fv = [](GLuint location, const GLfloat* v) {
        tangentAttributes().push_back({location, {v[0], v[1], v[2]}});
    };
    const struct {
        GLint locations[3];
        std::vector<std::pair<GLuint, std::array<float, 3>>> expected;
    } rows[] = {
        {{4, 5, 6}, {{4, {0, 1, 2}}, {5, {10, 11, 12}}, {6, {20, 21, 22}}}},
        {{0, -1, 6}, {{0, {0, 1, 2}}, {6, {20, 21, 22}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "T at " << row.locations[0]);
        std::copy(std::begin(row.locations), std::end(row.locations), tangentLocations);
        luster_freePrograms();
        tangentAttributes().clear();
        LusterPlane plane = quadPlane(-1);
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++)
                plane.tbn[r][k] = float(10 * r + k);
        luster_renderPlane(&plane);
        EXPECT_TRUE(tangentAttributes().empty());
        plane.material.normalMap = 9;
        luster_renderPlane(&plane);
        EXPECT_EQ(tangentAttributes(), row.expected);
    }
}

// Slot 0 is a light like any other: in a later pass it gets its draw and is marked in view.
TEST_F(LusterMaterialTest, LightSlotZeroInALaterPassIsDrawn) {
    LusterPlane plane = litQuadPlane(3);
    plane.lights[0] = 2, plane.lights[1] = 0, plane.lights[2] = 1;
    luster_renderPlane(&plane);
    EXPECT_EQ(materialRec().draws.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(lusterLights[i].flags & LIGHT_IN_VIEW) << i;
}

// A light number outside the table in a plane's list names no light: its pass is left out (or, as
// the first pass, drawn unlit), and no light record, in the table or past either end, is read for it or
// marked in view.
TEST_F(LusterMaterialTest, LightNumbersOutsideTheTableAreNoLights) {
    const struct {
        std::vector<int16_t> lights;
        size_t draws;
        std::vector<int> inView; // slots marked in view
    } rows[] = {
        {{-1}, 1, {}},
        {{LUSTER_MAX_LIGHTS}, 1, {}},
        {{-1, 2}, 2, {2}},
        {{0, -1, 1}, 2, {0, 1}},
        {{0, LUSTER_MAX_LIGHTS, 1}, 2, {0, 1}},
        {{0, INT16_MAX, INT16_MIN, 1}, 2, {0, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "second entry " << (row.lights.size() > 1 ? row.lights[1] : 0));
        LusterPlane plane = litQuadPlane(3);
        std::copy(row.lights.begin(), row.lights.end(), plane.lights);
        plane.lightcount = uint16_t(row.lights.size());
        materialRec().draws.clear();
        luster_renderPlane(&plane);
        EXPECT_EQ(materialRec().draws.size(), row.draws);
        for (int i = 0; i < 3; i++) {
            const bool wanted = std::find(row.inView.begin(), row.inView.end(), i) != row.inView.end();
            EXPECT_EQ((lusterLights[i].flags & LIGHT_IN_VIEW) != 0, wanted) << i;
        }
    }
}

// The deepest mirror the stack holds is still a view: every light of its planes gets its pass and is
// marked in view.
TEST_F(LusterMaterialTest, TheDeepestMirrorIsLitLikeTheView) {
    LusterPlane plane = litQuadPlane(3);
    LusterPlane mirror = quadPlane(-1);
    for (LusterMirror& entry : lusterMirrorStack)
        entry.plane = &mirror;
    lusterDepth = LUSTER_MIRROR_STACK;
    luster_renderPlane(&plane);
    lusterDepth = 0;
    for (LusterMirror& entry : lusterMirrorStack)
        entry.plane = nullptr;
    EXPECT_EQ(materialRec().draws.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(lusterLights[i].flags & LIGHT_IN_VIEW) << i;
}

// Where a plane drawn directly reads its vertices: a plane of the map from the map vertex buffer at its
// first vertex (24 bytes a vertex), a plane with a buffer of its own from that buffer's start, and one
// with neither from its vertices in client memory.
TEST_F(LusterMaterialTest, ADirectDrawReadsTheVerticesWhereThePlaneKeepsThem) {
    mapIndexBuffer();
    static const void* pointer;
    static GLuint arrayBuffer;
    gl.vertexPointer = [](GLint, GLenum, GLsizei, const void* p) {
        pointer = p;
        arrayBuffer = lustergl::state().bound[GL_ARRAY_BUFFER];
    };
    LusterVertex vertices[4] = {};
    struct Row {
        const char* what;
        int mapOffset;
        GLuint vbo;
        GLuint wantBuffer; // 0: client memory
        intptr_t wantPointer;
    };
    const Row rows[] = {
        {"a plane of the map", 10, 0, lusterState.mapVertexBuffer, 240},
        {"a plane of the map that also has a buffer", 10, 4242, lusterState.mapVertexBuffer, 240},
        {"a plane in its own buffer", -1, 4242, 4242, 0},
        {"a plane in client memory", -1, 0, 0, reinterpret_cast<intptr_t>(vertices)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LusterPlane plane = quadPlane(row.mapOffset);
        plane.buffer = vertices;
        plane.vertcount = 4;
        plane.vbo = row.vbo;
        pointer = nullptr;
        arrayBuffer = 99999;
        materialRec().draws.clear();
        luster_renderPlane(&plane);
        ASSERT_EQ(materialRec().draws.size(), 1u);
        EXPECT_EQ(arrayBuffer, row.wantBuffer);
        EXPECT_EQ(reinterpret_cast<intptr_t>(pointer), row.wantPointer);
    }
}

// Where a plane drawn directly with indices reads them: from the start of its index buffer when both a
// vertex buffer and an index buffer are bound, else (no element buffer bound) from its own array.
TEST_F(LusterMaterialTest, ADirectDrawReadsTheIndicesWhereThePlaneKeepsThem) {
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    LusterVertex vertices[4] = {};
    const struct {
        const char* what;
        GLuint vbo, ivbo;
        bool fromBuffer;
    } rows[] = {
        {"vertex and index buffers", 4242, 77, true},
        {"vertices in client memory, an index buffer unbound", 0, 77, false},
        {"a vertex buffer without an index buffer", 4242, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LusterPlane plane = quadPlane(-1);
        plane.buffer = vertices;
        plane.vertcount = 4;
        plane.vbo = row.vbo;
        plane.ivbo = row.ivbo;
        plane.indices = indices;
        plane.indicescount = 6;
        materialRec().draws.clear();
        luster_renderPlane(&plane);
        ASSERT_EQ(materialRec().draws.size(), 1u);
        EXPECT_TRUE(materialRec().draws[0].elements);
        EXPECT_EQ(materialRec().draws[0].count, 6);
        EXPECT_EQ(materialRec().draws[0].offset, row.fromBuffer ? 0 : reinterpret_cast<intptr_t>(indices));
    }
}

TEST_F(LusterMaterialTest, PlanesAppendTheirMapIndicesToTheirBucket) {
    r_pr_buckets = 1;
    mapIndexBuffer();
    lusterCanBucket = 1;
    LusterMaterial m;
    LusterPlane quad = quadInBucket(m, 100);
    LusterBucket* bucket = quad.bucket;
    luster_renderPlane(&quad);
    LusterPlane floor = quadPlane(524);
    floor.bucket = bucket;
    uint16_t indices[9] = {0, 1, 2, 2, 3, 4, 4, 5, 0};
    floor.indices = indices;
    floor.indicescount = 9;
    luster_renderPlane(&floor);
    EXPECT_TRUE(materialRec().draws.empty());
    const uint32_t expected[15] = {100, 101, 102, 100, 102, 103, 524, 525, 526, 526, 527, 528, 528, 529, 524};
    ASSERT_EQ(bucket->count, 15);
    EXPECT_EQ(memcmp(bucket->indices, expected, sizeof expected), 0);
    // A plane in its own buffer never goes into a bucket.
    LusterPlane own = quadPlane(-1);
    own.bucket = bucket;
    luster_renderPlane(&own);
    EXPECT_EQ(bucket->count, 15);
    EXPECT_EQ(materialRec().draws.size(), 1u);

    // Growth by doubling keeps what was appended.
    materialRec().draws.clear();
    for (int i = 0; i < 300; i++)
        luster_renderPlane(&quad);
    EXPECT_EQ(bucket->count, 15 + 1800);
    EXPECT_GE(bucket->capacity, bucket->count + 1);
    EXPECT_EQ(bucket->indices[1814], 103u);

    luster_flushBuckets();
    EXPECT_EQ(lusterCanBucket, 0);
    ASSERT_EQ(materialRec().draws.size(), 1u);
    EXPECT_EQ(materialRec().draws[0].count, 1815);
    EXPECT_EQ(materialRec().draws[0].type, GLenum(GL_UNSIGNED_INT));
    EXPECT_EQ(materialRec().draws[0].offset, 0);
    EXPECT_EQ(memcmp(mapping(), expected, sizeof expected), 0);
    EXPECT_EQ(lusterIndexBufferUsed, 1815);
    EXPECT_EQ(bucket->count, 0);
    // Closed: the next plane is drawn directly.
    luster_renderPlane(&quad);
    EXPECT_EQ(materialRec().draws.size(), 2u);
}

// A bucket's index array doubles while it would be full or overfull after the plane: appending never
// leaves it without room for one more index. Buckets start with room for 1,024.
TEST_F(LusterMaterialTest, ABucketFilledToItsCapacityDoublesFirst) {
    r_pr_buckets = 1;
    mapIndexBuffer();
    static uint16_t indices[4096];
    for (int k = 0; k < 4096; k++)
        indices[k] = uint16_t(k % 7);
    const struct {
        int counts[2]; // indices of the first and second plane (0: a quad's 6)
        int32_t capacityAfterFirst, capacityAfterSecond;
    } rows[] = {
        {{1023, 1}, 1024, 2048},    {{1024, 1}, 2048, 2048},    {{1018, 0}, 1024, 2048},
        {{1017, 0}, 1024, 1024},    {{2048, 2048}, 4096, 8192}, {{2047, 2049}, 2048, 8192},
        {{2047, 2048}, 2048, 4096},
    };
    int16_t picture = 20;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.counts[0] << " then " << row.counts[1]);
        LusterMaterial m;
        LusterPlane plane = quadPlane(40000);
        // A new bucket for each row: one per picture.
        LusterBucket* bucket = plane.bucket = luster_makeTileMaterial(&m, picture++, 0, 0, 0, 0);
        ASSERT_EQ(bucket->capacity, 1024);
        const int32_t capacities[2] = {row.capacityAfterFirst, row.capacityAfterSecond};
        int32_t total = 0;
        for (int p = 0; p < 2; p++) {
            plane.indices = row.counts[p] ? indices : nullptr;
            plane.indicescount = row.counts[p];
            lusterCanBucket = 1;
            luster_renderPlane(&plane);
            total += row.counts[p] ? row.counts[p] : 6;
            EXPECT_EQ(bucket->count, total) << p;
            EXPECT_EQ(bucket->capacity, capacities[p]) << p;
        }
        EXPECT_TRUE(materialRec().draws.empty());
        // What the first plane put in is still there after the growth.
        const uint32_t firstLast = row.counts[0] ? 40000u + uint32_t((row.counts[0] - 1) % 7) : 40003u;
        const int32_t firstCount = row.counts[0] ? row.counts[0] : 6;
        EXPECT_EQ(bucket->indices[firstCount - 1], firstLast);
        EXPECT_EQ(bucket->indices[0], 40000u);
    }
}

TEST_F(LusterMaterialTest, FlushFollowsTheLastOneOrStartsAgainAtZero) {
    r_pr_buckets = 1;
    mapIndexBuffer();
    LusterMaterial m;
    LusterPlane quad = quadInBucket(m, 8);
    struct Case {
        int64_t used;
        int quads;
        bool remap;
    } cases[] = {
        {100, 10, false}, {65000, 89, false}, {65000, 90, true}, {65529, 1, true}, {0, 10922, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        SCOPED_TRACE(c.quads);
        lusterIndexBufferUsed = c.used;
        lusterCanBucket = 1;
        for (int i = 0; i < c.quads; i++)
            luster_renderPlane(&quad);
        materialRec().draws.clear();
        materialRec().maps.clear();
        luster_flushBuckets();
        ASSERT_EQ(materialRec().draws.size(), 1u);
        if (c.remap) {
            ASSERT_EQ(materialRec().maps.size(), 1u);
            EXPECT_EQ(materialRec().maps[0].offset, 0);
            EXPECT_EQ(materialRec().maps[0].length, LUSTER_MAP_INDEX_BYTES);
            EXPECT_TRUE(materialRec().maps[0].access & GL_MAP_INVALIDATE_BUFFER_BIT);
            EXPECT_TRUE(materialRec().maps[0].access & GL_MAP_PERSISTENT_BIT);
            EXPECT_EQ(materialRec().draws[0].offset, 0);
            EXPECT_EQ(lusterIndexBufferUsed, c.quads * 6);
        } else {
            EXPECT_TRUE(materialRec().maps.empty());
            EXPECT_EQ(materialRec().draws[0].offset, c.used * 4);
            EXPECT_EQ(lusterIndexBufferUsed, c.used + c.quads * 6);
        }
        EXPECT_EQ(materialRec().draws[0].count, c.quads * 6);
        EXPECT_EQ(mapping()[materialRec().draws[0].offset / 4 + 5], 11u);
    }
}

// A flush that needs the index buffer mapped again, when the driver refuses, draws nothing, says so,
// empties the buckets and closes them: the next planes are drawn one by one.
TEST_F(LusterMaterialTest, AFlushWhoseBufferCannotBeMappedAgainDrawsNothing) {
    r_pr_buckets = 1;
    mapIndexBuffer();
    LusterMaterial m;
    LusterPlane quad = quadInBucket(m, 8);
    LusterBucket* bucket = quad.bucket;
    lusterIndexBufferUsed = 65529;
    lusterCanBucket = 1;
    for (int i = 0; i < 10; i++)
        luster_renderPlane(&quad);
    materialRec().draws.clear();
    lustergl::state().mapFails = true;
    luster_flushBuckets();
    lustergl::state().mapFails = false;
    EXPECT_TRUE(materialRec().draws.empty());
    EXPECT_EQ(bucket->count, 0);
    EXPECT_EQ(lusterCanBucket, 0);
    EXPECT_TRUE(log.contains("cannot be mapped again"));
    luster_renderPlane(&quad);
    EXPECT_EQ(materialRec().draws.size(), 1u);
}

TEST_F(LusterMaterialTest, FlushLargerThanTheIndexBufferIsDrawnInPieces) {
    // 200 sectors of 64 walls give 74,400 indices; here 70,002 in two buckets.
    r_pr_buckets = 1;
    mapIndexBuffer();
    LusterMaterial m;
    LusterBucket* first = luster_makeTileMaterial(&m, 10, 0, 0, 0, 0);
    LusterBucket* second = luster_makeTileMaterial(&m, 10, 2, 0, 0, 0);
    lusterCanBucket = 1;
    for (int i = 0; i < 11667; i++) {
        LusterPlane quad = quadPlane(4 * i);
        quad.bucket = i < 10000 ? first : second;
        luster_renderPlane(&quad);
    }
    lusterIndexBufferUsed = 500;
    luster_flushBuckets();
    int64_t drawn = 0;
    for (const Draw& draw : materialRec().draws) {
        EXPECT_LE(draw.count, LUSTER_MAP_INDEX_COUNT);
        EXPECT_LE(draw.offset / 4 + draw.count, LUSTER_MAP_INDEX_COUNT);
        drawn += draw.count;
    }
    EXPECT_EQ(drawn, 70002);
    EXPECT_EQ(materialRec().maps.size(), 2u);
    // The last piece's indices are where its draw reads them: the last quad of the first bucket
    // (newest first in the list, so drawn after the second) ends with vertex 4 x 9999 + 3.
    const Draw& last = materialRec().draws.back();
    EXPECT_EQ(mapping()[last.offset / 4 + last.count - 1], uint32_t(4 * 9999 + 3));
    EXPECT_EQ(lustergl::state().outOfRangeWrites, 0);
}

TEST_F(LusterMaterialTest, LightsBrokenAfterCullingAreLeftOutOfTheirPasses) {
    LusterPlane plane = litQuadPlane(3);
    struct Break {
        const char* what;
        void (*apply)(light&);
    };
    const Break breaks[] = {
        {"range 0", [](light& l) { l.range = 0; }},
        {"sector past the map", [](light& l) { l.sector = 7; }},
        {"radius of half a turn", [](light& l) { l.radius = 512; }},
    };
    for (const Break& b : breaks) {
        SCOPED_TRACE(b.what);
        for (int i = 0; i < 3; i++)
            lusterLights[i].flags = LIGHT_ACTIVE;
        const light saved = lusterLights[1];
        b.apply(lusterLights[1]);
        materialRec().draws.clear();
        luster_renderPlane(&plane);
        // Passes 0 and 2: the broken light's pass would add the plane's colour once more.
        EXPECT_EQ(materialRec().draws.size(), 2u);
        EXPECT_FALSE(lusterLights[1].flags & LIGHT_IN_VIEW);
        EXPECT_TRUE(lusterLights[2].flags & LIGHT_IN_VIEW);
        // As the first light it gives no light bits.
        const int16_t first[1] = {1};
        lusterCurLight = 0;
        EXPECT_EQ(luster_applyMaterial(&plane.material, first, 1) & (PR_BIT_POINT_LIGHT | PR_BIT_SPOT_LIGHT),
                  0);
        lusterLights[1] = saved;
    }
}

std::vector<std::pair<float, float>>& spotRadii() {
    static std::vector<std::pair<float, float>> values;
    return values;
}

TEST_F(LusterMaterialTest, EqualSpotRadiiGiveAHardEdgeNotADivisionByZero) {
    initLookupTables();
    numsectors = 1;
    gl.uniform2f = [](GLint, GLfloat x, GLfloat y) { spotRadii().push_back({x, y}); };
    LusterMaterial m = plainMaterial();
    light& L = lusterLights[0];
    const int16_t lights[1] = {0};
    struct Case {
        int16_t radius, faderadius;
        bool hard;
    };
    const Case cases[] = {
        {200, 100, false}, {200, 200, true}, {200, 300, true}, {1, 1, true}, {511, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius * 1000 + c.faderadius);
        L = {};
        L.flags = LIGHT_ACTIVE;
        L.rtindex = -1;
        L.range = 1000;
        L.radius = c.radius;
        L.faderadius = c.faderadius;
        spotRadii().clear();
        lusterCurLight = 0;
        const int bits = luster_applyMaterial(&m, lights, 1);
        ASSERT_TRUE(bits & PR_BIT_SPOT_LIGHT);
        luster_releaseMaterial(bits);
        // The spot radius is the pair whose first value is cos(radius).
        const float outer = float(std::cos(c.radius * M_PI / 1024.0));
        bool found = false;
        for (const auto& [x, y] : spotRadii()) {
            if (std::fabs(x - outer) > 2e-3f) continue;
            found = true;
            EXPECT_TRUE(std::isfinite(y));
            EXPECT_GT(y, 0.0f);
            if (c.hard)
                EXPECT_GE(y, 1e5f);
            else
                EXPECT_NEAR(y, 1.0 / (std::cos(c.faderadius * M_PI / 1024.0) - outer), 0.01 * y);
        }
        EXPECT_TRUE(found);
    }
    spotRadii().clear();
}

// Map preparation gives every floor, ceiling and wall part its material and bucket; translucent
// floors and masks carry their alpha byte; a picture change makes a new material.
TEST_F(LusterMaterialTest, MapRecordsGetTheirMaterials) {
    initDivisionTables();
    initLookupTables();
    xdim = 640;
    ydim = 480;
    tiles_setSize(0, 64, 64);
    GenMap map = genmap_roomsWithWindows(2, 2);
    map.sectors[0].floorstat |= 0x180;
    map.sectors[0].floorpicnum = 0;
    map.sectors[0].floorpal = 0;
    lustergl::loadMap(map);
    ASSERT_EQ(luster_startup(), 1);
    for (int s = 0; s < numsectors; s++) {
        const LusterSector* record = lusterSectors[s];
        ASSERT_NE(record->floor.bucket, nullptr) << s;
        ASSERT_NE(record->ceil.bucket, nullptr) << s;
        EXPECT_EQ(record->floor.bucket->picture, sectors[s].floorpicnum);
        EXPECT_EQ(record->ceil.bucket->palette, sectors[s].ceilingpal);
        EXPECT_EQ(record->floor.material.diffuseModulation[3], s == 0 ? 85 : 255) << s;
    }
    for (int w = 0; w < numwalls; w++)
        if (lusterWalls[w]->parts & 0x1) {
            EXPECT_NE(lusterWalls[w]->wall.bucket, nullptr) << w;
        }
    // A new floor picture: a new bucket at the next refresh.
    LusterBucket* before = lusterSectors[1]->floor.bucket;
    sectors[1].floorpicnum = 0;
    sectors[1].floorpal = 7;
    luster_refreshSector(1);
    EXPECT_NE(lusterSectors[1]->floor.bucket, before);
    EXPECT_EQ(lusterSectors[1]->floor.bucket->palette, 7);
    luster_shutdown();
}

} // namespace
