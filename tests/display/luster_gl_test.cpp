// The lit renderer's start-up on a real driver (Xvfb, Mesa's software driver): it starts, every frame
// buffer is complete, and the map buffers hold the records. Drivers without rectangle textures or
// without buffer storage are made by switching the extension off for a child run of this executable.

#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_state.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tools/gen/gen_map.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Starts the lit renderer on a small generated map in a hidden window and checks what it left
// behind: the GL objects, the bytes and texels read back from them, and the log. The window and
// its context are shared by the tests of one process, so set-up makes the context current and
// resets the cached GL state, and teardown shuts the renderer down. The cases of a missing
// extension come in pairs: a parent test runs this executable again with a changed environment,
// and its child test does the checks there.
struct LusterWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    LusterWindow() {
        setenv("TALMOR_NO_MESA_THREADED_OPTIMIZATIONS", "1", 1);
        // A failed step leaves the context null, which SetUp reports with SDL's error text.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow("luster test", 0, 0, 320, 200, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
};

LusterWindow& lusterWindow() {
    // Made on the first call and kept until the process ends, so GL objects that a test leaves
    // behind are still there for the next one.
    static LusterWindow instance;
    return instance;
}

// Replaces the global map by a bytewise copy, so the generated records must have the engine's own
// layout. The tests call it before luster_startup, which builds its records from these arrays.
void loadMap(const GenMap& map) {
    mapdata_clear();
    mapdata_clearChangeCounts();
    numsectors = int16_t(map.sectors.size());
    numwalls = int16_t(map.walls.size());
    memcpy(sectors, map.sectors.data(), map.sectors.size() * sizeof(sector));
    memcpy(walls, map.walls.data(), map.walls.size() * sizeof(wall));
}

class LusterGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        ASSERT_NE(lusterWindow().context, nullptr) << SDL_GetError();
        // The context has to be current before the entry points are resolved and the driver's
        // features are read.
        SDL_GL_MakeCurrent(lusterWindow().window, lusterWindow().context);
        glapi_resolve(nullptr);
        glstate_resetCache();
        baselayer_detectGlInfo();
        xdim = 320;
        ydim = 200;
    }
    void TearDown() override {
        luster_shutdown();
        OstravelTest::TearDown();
    }
    // Runs one test of this executable in a child with the extension switched off; its exit status.
    static int runChild(const char* test, const char* extension) {
        // The shell gets this process's number already written out, since /proc/self there would
        // name another program. The minus sign before the extension's name switches it off. Output
        // is discarded, so the exit status alone carries the result, and because a skipped test
        // also exits with 0, LUSTER_CHILD must be set for the result to mean anything.
        const std::string command = std::string("LUSTER_CHILD=1 MESA_EXTENSION_OVERRIDE=-") + extension +
                                    " /proc/" + std::to_string(getpid()) +
                                    "/exe --gtest_filter=LusterGlTest." + test + " >/dev/null 2>&1";
        return waitCommand(startCommand(command));
    }
    static bool child() { return getenv("LUSTER_CHILD") != nullptr; }
    LogCapture log;
};

TEST_F(LusterGlTest, StartsWithEveryFrameBufferComplete) {
    r_pr_shadowcount = 3;
    r_pr_shadowdetail = 2;
    r_pr_buckets = 1;
    loadMap(genmap_roomsWithWindows(2, 2));
    // Every bit of the mask must be present, so a driver that lacks one fails here, before the
    // start-up is tried.
    ASSERT_EQ(glInfo.features & 0x93f0, 0x93f0u);
    ASSERT_EQ(luster_startup(), 1);
    ASSERT_EQ(lusterState.fboCount, 4);
    for (int i = 0; i < lusterState.fboCount; i++) {
        gl.bindFramebuffer(GL_FRAMEBUFFER, lusterState.fbos[i].framebuffer);
        EXPECT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE)) << i;
    }
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_FALSE(log.contains("initialization failed"));
    EXPECT_TRUE(log.has(LOG_PR, "Board loaded."));
    if (glInfo.features & GLFEATURE_BUFFER_STORAGE) {
        EXPECT_NE(lusterState.mapIndexMapping, nullptr);
    }

    // The driver's copy of the map vertex buffer equals the records.
    std::vector<uint8_t> bytes(size_t(numwalls) * 336);
    // A wall takes 336 bytes: 48 for one floor and one ceiling vertex of 24 bytes each, and 288
    // for twelve vertices of its own.
    gl.bindBuffer(GL_ARRAY_BUFFER, lusterState.mapVertexBuffer);
    auto getBufferSubData =
        reinterpret_cast<PFNGLGETBUFFERSUBDATAPROC>(SDL_GL_GetProcAddress("glGetBufferSubData"));
    ASSERT_NE(getBufferSubData, nullptr);
    getBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
    gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    const auto* vertices = reinterpret_cast<const LusterVertex*>(bytes.data());
    // A sector's block starts at vertex 2 * wallptr, its floor vertices first and its ceiling
    // vertices after them. With wallptr 4 and wallnum 4, the floor is at 8 to 11 and the ceiling
    // at 12 to 15. The last 4 bytes of these vertices are not compared.
    for (int s = 0; s < numsectors; s++)
        for (int i = 0; i < sectors[s].wallnum; i++) {
            EXPECT_EQ(memcmp(&vertices[2 * sectors[s].wallptr + i], &lusterSectors[s]->floor.buffer[i], 20),
                      0);
            EXPECT_EQ(memcmp(&vertices[2 * sectors[s].wallptr + sectors[s].wallnum + i],
                             &lusterSectors[s]->ceil.buffer[i], 20),
                      0);
        }
    // The walls' vertices follow those of all sectors, and the mask is at 8 to 11 of a wall's
    // twelve. With 16 walls, wall 1 starts at (768 + 288) / 24 = 44 and its mask at 52.
    for (int w = 0; w < numwalls; w++)
        EXPECT_EQ(memcmp(&vertices[(numwalls * 48 + 288 * w) / 24 + 8], lusterWalls[w]->mask.buffer, 4 * 24),
                  0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A restart on the same context makes everything again.
    ASSERT_EQ(luster_startup(), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A stored high palookup becomes a 3D texture at start-up whose texels read back as the table's colours:
// the table's bytes are blue, green, red, alpha, red growing along s, green along t, blue along r.
TEST_F(LusterGlTest, HighPalookupTablesBecomeTexturesOfTheirColours) {
    std::vector<uint8_t> table(size_t(64) * 64 * 64 * 4);
    for (int b = 0; b < 64; b++)
        for (int g = 0; g < 64; g++)
            for (int r = 0; r < 64; r++) {
                uint8_t* texel = &table[size_t(((b * 64 + g) * 64 + r) * 4)];
                // Each channel has its own formula and follows one axis, so swapped channels or
                // axes show up. The values stay within a byte: at index 63 they are 137, 252 and
                // 189.
                texel[0] = uint8_t(200 - b); // blue
                texel[1] = uint8_t(4 * g);   // green
                texel[2] = uint8_t(3 * r);   // red
                texel[3] = 255;
            }
    luster_storeHighPalookup(0, 5, table.data());
    loadMap(genmap_boxRoom());
    ASSERT_EQ(luster_startup(), 1);
    ASSERT_NE(highPalookups[0], nullptr);
    const GLuint texture = highPalookups[0][5].texture;
    ASSERT_NE(texture, 0u);
    std::vector<uint8_t> rgba(table.size());
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Read back as RGBA, so red comes first here although the table stores blue first. The point
    // {10, 20, 30} must give 30, 80, 170, 255.
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    const struct {
        int r, g, b;
    } points[] = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {10, 20, 30}, {50, 7, 33}};
    for (const auto& p : points) {
        const uint8_t* texel = &rgba[size_t(((p.b * 64 + p.g) * 64 + p.r) * 4)];
        EXPECT_EQ(texel[0], 3 * p.r) << p.r << " " << p.g << " " << p.b;
        EXPECT_EQ(texel[1], 4 * p.g) << p.r << " " << p.g << " " << p.b;
        EXPECT_EQ(texel[2], 200 - p.b) << p.r << " " << p.g << " " << p.b;
        EXPECT_EQ(texel[3], 255);
    }
}

TEST_F(LusterGlTest, NoRectangleTexturesChild) {
    if (!child()) GTEST_SKIP() << "run by NoRectangleTextures";
    ASSERT_FALSE(glInfo.features & GLFEATURE_RECT_TEXTURES);
    loadMap(genmap_boxRoom());
    GLuint before = 0;
    // The names generated before and after the start-up are compared, which relies on the driver
    // handing out unused buffer names in rising order.
    gl.genBuffers(1, &before);
    ASSERT_EQ(luster_startup(), 0);
    EXPECT_TRUE(log.has(LOG_PR, "Your video card driver/combo doesn't support the necessary features!"));
    EXPECT_TRUE(log.has(LOG_PR, "Disabling Luster..."));
    GLuint after = 0;
    gl.genBuffers(1, &after);
    EXPECT_EQ(after, before + 1); // no GL object was made in between
    EXPECT_EQ(lusterSectors[0], nullptr);
}

TEST_F(LusterGlTest, NoRectangleTextures) {
    if (child()) GTEST_SKIP();
    // Zero means that the child's checks passed.
    EXPECT_EQ(runChild("NoRectangleTexturesChild", "GL_ARB_texture_rectangle"), 0);
}

TEST_F(LusterGlTest, NoBufferStorageChild) {
    if (!child()) GTEST_SKIP() << "run by NoBufferStorage";
    ASSERT_FALSE(glInfo.features & GLFEATURE_BUFFER_STORAGE);
    // Buckets are asked for although the driver cannot map the buffer: the start-up must still
    // succeed, without a mapping.
    r_pr_buckets = 1;
    loadMap(genmap_boxRoom());
    ASSERT_EQ(luster_startup(), 1);
    EXPECT_EQ(lusterState.mapIndexMapping, nullptr);
    int lines = 0;
    for (const std::string& line : log.lines())
        lines += line.find("buckets are off") != std::string::npos ? 1 : 0;
    // Exactly one line, so a missing notice fails as well as a repeated one.
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LusterGlTest, NoBufferStorage) {
    if (child()) GTEST_SKIP();
    EXPECT_EQ(runChild("NoBufferStorageChild", "GL_ARB_buffer_storage"), 0);
}

} // namespace
