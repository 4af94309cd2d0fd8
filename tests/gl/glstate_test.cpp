// The GL state cache, with every GL entry point replaced by a fake that records the calls reaching it.

#include "engine/gl/glstate.h"

#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "tests/support/fixture.h"

#include <GL/glext.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Every fake that logs appends one line of text here through record(), so a test can compare this
// list with the exact calls it expects, in order, and a call the cache swallowed shows as a
// missing line. SetUp installs the fakes in the gl table and empties the log; each test then
// drives the glstate functions and reads the log, or the maps that the sampler fakes fill.
std::vector<std::string> glstateCalls;

// The attribute has the compiler check each caller's arguments against its printf format; it sits
// on a separate declaration because GCC does not take it on a function definition.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    // vsnprintf cuts longer text to 127 characters plus the terminator; the lines logged here are
    // far shorter.
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    glstateCalls.emplace_back(text);
}

void fakeEnable(GLenum c) {
    record("enable %#x", c);
}
void fakeDisable(GLenum c) {
    record("disable %#x", c);
}
void fakeBindTexture(GLenum t, GLuint n) {
    record("bindTexture %#x %u", t, n);
}
void fakeBindBuffer(GLenum t, GLuint n) {
    record("bindBuffer %#x %u", t, n);
}
void fakeActiveTexture(GLenum u) {
    record("activeTexture %#x", u);
}
void fakeViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    record("viewport %d %d %d %d", x, y, w, h);
}
void fakeDepthFunc(GLenum f) {
    record("depthFunc %#x", f);
}
void fakeAlphaFunc(GLenum f, GLclampf r) {
    uint32_t bits;
    // The bits are logged instead of the value because 0.0 and -0.0 compare equal as floats. Their
    // bits differ: 0.0 gives 0, which %#x prints as a plain "0" without a prefix, and -0.0 gives
    // 0x80000000.
    memcpy(&bits, &r, 4);
    record("alphaFunc %#x %#x", f, bits);
}
void fakeUseProgram(GLuint p) {
    record("useProgram %u", p);
}
void fakeBindSampler(GLuint u, GLuint s) {
    record("bindSampler %u %u", u, s);
}
// The sampler names the fake driver made: a name is a sampler only once it was generated.
std::set<GLuint> samplerNames;
GLboolean fakeIsSampler(GLuint name) {
    return samplerNames.count(name) ? GL_TRUE : GL_FALSE;
}
// A call for 11 names hands out 101 to 111, and a later call would start at 101 again. Tests rely
// on this fixed numbering: sampler index 10 is expected in the log as name 110.
void fakeGenSamplers(GLsizei n, GLuint* names) {
    record("genSamplers %d", n);
    for (int i = 0; i < n; i++) {
        names[i] = 100 + i + 1; // sampler i + 1 is named 100 + i + 1
        samplerNames.insert(names[i]);
    }
}
// The integer parameters each sampler name was given last.
std::map<std::pair<GLuint, GLenum>, GLint> samplerInts;
// Parameter calls go into maps and not into the log, so the set-up tests can expect "genSamplers
// 11" alone, or an empty log when the samplers are set up a second time.
void fakeSamplerParameteri(GLuint sampler, GLenum name, GLint value) {
    samplerInts[{sampler, name}] = value;
}
// The anisotropy each sampler name was given last.
std::map<GLuint, float> anisotropies;
void fakeSamplerParameterf(GLuint s, GLenum name, GLfloat v) {
    if (name == GL_TEXTURE_MAX_ANISOTROPY_EXT) anisotropies[s] = v;
}
std::string debugText;
GLenum debugSeverity;
// The length argument is ignored and the text is read up to its terminating zero, so it must be a
// zero-terminated string. It is copied, so it can be checked after the call has returned.
void fakeDebugMessageInsert(GLenum, GLenum, GLuint, GLenum severity, GLsizei, const GLchar* text) {
    debugSeverity = severity;
    debugText = text;
}

class GlStateTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        glstateCalls.clear();
        anisotropies.clear();
        // With this set empty, names generated in an earlier test no longer count as samplers for
        // fakeIsSampler.
        samplerNames.clear();
        gl.enable = fakeEnable;
        gl.disable = fakeDisable;
        gl.bindTexture = fakeBindTexture;
        gl.bindBuffer = fakeBindBuffer;
        gl.activeTexture = fakeActiveTexture;
        gl.viewport = fakeViewport;
        gl.depthFunc = fakeDepthFunc;
        gl.alphaFunc = fakeAlphaFunc;
        gl.useProgram = fakeUseProgram;
        gl.bindSampler = fakeBindSampler;
        gl.isSampler = fakeIsSampler;
        gl.genSamplers = fakeGenSamplers;
        gl.samplerParameteri = fakeSamplerParameteri;
        gl.samplerParameterf = fakeSamplerParameterf;
        gl.debugMessageInsert = fakeDebugMessageInsert;
        glInfo.features = 0;
        glInfo.maxAnisotropy = 16.0f;
        // The reset comes after the fakes are in place, so that a GL call made by it would land in
        // them. The log is emptied once more afterwards, leaving each test only its own calls.
        glstate_resetCache();
        glstateCalls.clear();
    }
};

// Each case runs its steps after a reset and lists the calls that must reach GL, in order.
struct CacheCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the global GL state alone.
    void (*steps)();
    std::vector<std::string> expected;
};

const CacheCase cacheCases[] = {
    {"a redundant enable reaches GL once",
     [] {
         glstate_enable(GL_BLEND);
         glstate_enable(GL_BLEND);
         glstate_disable(GL_BLEND);
         glstate_disable(GL_BLEND);
     },
     {"enable 0xbe2", "disable 0xbe2"}},
    {"the first disable after a reset reaches GL", [] { glstate_disable(GL_DEPTH_TEST); }, {"disable 0xb71"}},
    {"binding 0 forgets the target, so binding 0 again reaches GL",
     [] {
         glstate_bindTexture(GL_TEXTURE_2D, 5);
         glstate_bindTexture(GL_TEXTURE_2D, 5);
         glstate_bindTexture(GL_TEXTURE_2D, 0);
         // If 0 were remembered like any other name, this call would be dropped as redundant; the
         // expected list has "bindTexture 0xde1 0" twice.
         glstate_bindTexture(GL_TEXTURE_2D, 0);
         glstate_bindTexture(GL_TEXTURE_2D, 5);
     },
     {"bindTexture 0xde1 5", "bindTexture 0xde1 0", "bindTexture 0xde1 0", "bindTexture 0xde1 5"}},
    {"enabling 2D texturing is no texture binding",
     [] {
         // GL_TEXTURE_2D (0xde1) is both a capability and a binding target. If the two shared one
         // cache entry, enabling would store 1 and binding texture 1 would then look redundant.
         glstate_enable(GL_TEXTURE_2D);
         glstate_bindTexture(GL_TEXTURE_2D, 1);
         glstate_enable(GL_TEXTURE_2D);
     },
     {"enable 0xde1", "bindTexture 0xde1 1"}},
    {"binding texture 1 is no capability",
     [] {
         // The opposite order: in a shared entry the binding of texture 1 would make the enable
         // look already done. The last binding must be dropped, since enabling and disabling leave
         // the texture binding as it was.
         glstate_bindTexture(GL_TEXTURE_2D, 1);
         glstate_enable(GL_TEXTURE_2D);
         glstate_disable(GL_TEXTURE_2D);
         glstate_bindTexture(GL_TEXTURE_2D, 1);
     },
     {"bindTexture 0xde1 1", "enable 0xde1", "disable 0xde1"}},
    {"bindings are per unit",
     [] {
         glstate_bindTexture(GL_TEXTURE_2D, 7);
         glstate_setActiveTexture(GL_TEXTURE1);
         glstate_bindTexture(GL_TEXTURE_2D, 7);
         glstate_setActiveTexture(GL_TEXTURE1);
         glstate_setActiveTexture(GL_TEXTURE0);
         // Unit 0 still holds texture 7 from the first step, which counted for unit 0 although no
         // unit had been chosen since the reset. Nothing is sent, so the expected list ends with
         // the switch back to unit 0.
         glstate_bindTexture(GL_TEXTURE_2D, 7);
     },
     {"bindTexture 0xde1 7", "activeTexture 0x84c1", "bindTexture 0xde1 7", "activeTexture 0x84c0"}},
    {"buffers are cached like textures",
     [] {
         glstate_bindBuffer(GL_ARRAY_BUFFER, 3);
         glstate_bindBuffer(GL_ARRAY_BUFFER, 3);
         glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 3);
     },
     {"bindBuffer 0x8892 3", "bindBuffer 0x8893 3"}},
    {"alpha references 0.0 and -0.0 are two calls",
     [] {
         glstate_setAlphaFunc(GL_GREATER, 0.0f);
         // A float comparison would find this equal to the 0.0 before it and skip the call, so the
         // cache has to tell the references apart by their bits. The last step changes the
         // function alone, and that too must reach GL.
         glstate_setAlphaFunc(GL_GREATER, -0.0f);
         glstate_setAlphaFunc(GL_GREATER, -0.0f);
         glstate_setAlphaFunc(GL_LESS, -0.0f);
     },
     {"alphaFunc 0x204 0", "alphaFunc 0x204 0x80000000", "alphaFunc 0x201 0x80000000"}},
    {"depth function",
     [] {
         glstate_setDepthFunc(GL_LEQUAL);
         glstate_setDepthFunc(GL_LEQUAL);
         glstate_setDepthFunc(GL_LESS);
     },
     {"depthFunc 0x203", "depthFunc 0x201"}},
    {"viewport",
     [] {
         glstate_setViewport(0, 0, 640, 480);
         glstate_setViewport(0, 0, 640, 480);
         glstate_setViewport(0, 0, 640, 400);
     },
     {"viewport 0 0 640 480", "viewport 0 0 640 400"}},
    {"the program is never skipped",
     [] {
         glstate_useProgram(4);
         glstate_useProgram(4);
     },
     {"useProgram 4", "useProgram 4"}},
    {"after a reset everything reaches GL again",
     [] {
         glstate_enable(GL_BLEND);
         glstate_bindTexture(GL_TEXTURE_2D, 2);
         glstate_setActiveTexture(GL_TEXTURE0);
         glstate_resetCache();
         glstate_enable(GL_BLEND);
         glstate_bindTexture(GL_TEXTURE_2D, 2);
         glstate_setActiveTexture(GL_TEXTURE0);
     },
     {"enable 0xbe2", "bindTexture 0xde1 2", "activeTexture 0x84c0", "enable 0xbe2", "bindTexture 0xde1 2",
      "activeTexture 0x84c0"}},
};

TEST_F(GlStateTest, CallsReachingGl) {
    for (const CacheCase& c : cacheCases) {
        // SetUp runs once for the whole test, not once per case, so each case needs its own reset;
        // otherwise state cached by the case before would swallow its first calls.
        glstate_resetCache();
        glstateCalls.clear();
        c.steps();
        EXPECT_EQ(glstateCalls, c.expected) << c.name;
    }
}

TEST_F(GlStateTest, SamplerObjectsOffUnbindOnEveryCall) {
    glInfo.features = GLFEATURE_SAMPLER_OBJECTS;
    r_usesamplerobjects = 0;
    glstate_bindSampler(3, 0x2);
    // The same unit and key again: with r_usesamplerobjects at 0 the key is not used and the
    // unbinding is sent each time, not cached.
    glstate_bindSampler(3, 0x2);
    EXPECT_EQ(glstateCalls, (std::vector<std::string>{"bindSampler 3 0", "bindSampler 3 0"}));
    EXPECT_EQ(glState.unitSampler[3], 0);
}

TEST_F(GlStateTest, SamplerKeysChooseSamplers) {
    struct KeyCase {
        uint32_t key;
        int renderMode;
        int32_t index;
    };
    // The render mode matters for some keys: 0x0001 gives sampler 5 in mode 3 but 1 in mode 4, and
    // 0x0200 gives 6 or 2. Index 0 stands for no sampler object.
    static constexpr KeyCase keyCases[] = {
        {0x0000, 3, 0}, {0x0001, 3, 5}, {0x0001, 4, 1}, {0x0002, 3, 10}, {0x0003, 3, 7},  {0x0042, 3, 4},
        {0x0043, 3, 3}, {0x0200, 3, 6}, {0x0200, 4, 2}, {0x0201, 3, 5},  {0x0201, 4, 1},  {0x4000, 3, 11},
        {0x8000, 3, 8}, {0x0040, 3, 2}, {0x0004, 3, 0}, {0x8001, 3, 2},  {0x1002, 3, 10},
    };
    // Static, so the lambda below can read it without a capture; it is read at each call, so the
    // loop changes the mode by assigning here.
    static int mode;
    videoCalls.renderMode = [] { return mode; };
    for (const KeyCase& c : keyCases) {
        mode = c.renderMode;
        EXPECT_EQ(glstate_samplerIndexForKey(c.key), c.index)
            << std::hex << c.key << " mode " << c.renderMode;
    }
}

TEST_F(GlStateTest, SamplerBindingIsCachedPerUnit) {
    glInfo.features = GLFEATURE_SAMPLER_OBJECTS;
    // Fills glSamplers, without which index 10 would have no name to bind. The log is then emptied
    // of the genSamplers line.
    glstate_setupSamplers();
    glstateCalls.clear();
    glstate_bindSampler(0, 0x2); // sampler 10
    glstate_bindSampler(0, 0x2);
    glstate_bindSampler(1, 0x2);
    glstate_bindSampler(0, 0x0); // no sampler object
    EXPECT_EQ(glstateCalls,
              (std::vector<std::string>{"bindSampler 0 110", "bindSampler 1 110", "bindSampler 0 0"}));
}

TEST_F(GlStateTest, SetupClampsTheFilterCvars) {
    struct SetupCase {
        int32_t anisotropy, texfilter;
        float driverMax;
        int32_t anisotropyAfter, texfilterAfter;
    };
    // The anisotropy is held between 1 and the driver's maximum, whose fraction is dropped: 16
    // with a maximum of 8.5 becomes 8, and 0 becomes 1. The texture filter is held to 0 to 5, so 9
    // becomes 5 and -3 becomes 0. Set-up writes the results back into the cvars.
    static constexpr SetupCase setupCases[] = {
        {16, 9, 8.0f, 8, 5}, {0, -3, 16.0f, 1, 0}, {1, 2, 16.0f, 1, 2},
        {4, 5, 16.0f, 4, 5}, {16, 0, 8.5f, 8, 0},
    };
    glInfo.features = GLFEATURE_SAMPLER_OBJECTS;
    for (const SetupCase& c : setupCases) {
        r_anisotropy = c.anisotropy;
        r_texfilter = c.texfilter;
        glInfo.maxAnisotropy = c.driverMax;
        glstate_setupSamplers();
        EXPECT_EQ(r_anisotropy, c.anisotropyAfter) << c.anisotropy << " max " << c.driverMax;
        EXPECT_EQ(r_texfilter, c.texfilterAfter) << c.texfilter;
    }
}

TEST_F(GlStateTest, SetupMakesElevenSamplersOnce) {
    glInfo.features = GLFEATURE_SAMPLER_OBJECTS;
    glstate_setupSamplers();
    EXPECT_EQ(glstateCalls, std::vector<std::string>{"genSamplers 11"});
    // Slot 0 stays 0, the name that unbinds, so sampler indices count from 1 and index 11 is the
    // last one made.
    EXPECT_EQ(glSamplers[0], 0u);
    EXPECT_EQ(glSamplers[11], 111u);
    // Set up again (a filter cvar changed): the samplers exist, so none is made anew.
    glstateCalls.clear();
    glstate_setupSamplers();
    EXPECT_TRUE(glstateCalls.empty());
    EXPECT_EQ(glSamplers[11], 111u);
}

TEST_F(GlStateTest, SetupGivesEachSamplerItsAnisotropy) {
    glInfo.features = GLFEATURE_SAMPLER_OBJECTS;
    glInfo.maxAnisotropy = 8.0f;
    // Samplers 1, 2, 5 and 6 have fixed unfiltered or nearest-mipmap filters and never use anisotropy;
    // 3 and 4 (linear, mipmapped) and the r_texfilter samplers 7..11 use r_anisotropy, clamped to the
    // driver's maximum.
    const auto expected = [](float filtered) {
        std::map<GLuint, float> want;
        for (GLuint sampler = 101; sampler <= 111; sampler++)
            want[sampler] = filtered;
        for (GLuint sampler : {101u, 102u, 105u, 106u})
            want[sampler] = 1.0f;
        return want;
    };
    r_anisotropy = 4;
    r_texfilter = 5;
    glstate_setupSamplers();
    EXPECT_EQ(anisotropies, expected(4.0f));
    r_anisotropy = 12;
    // The samplers already exist, yet their parameters must be set anew: 12 is cut to the driver's
    // 8, and a set-up that skipped existing samplers would leave 4 in the map.
    glstate_setupSamplers();
    EXPECT_EQ(anisotropies, expected(8.0f));
    // Drawing with indexed colours in Prism's render mode: no sampler filters anisotropically.
    static constexpr auto prismMode = [] { return 3; };
    videoCalls.renderMode = prismMode;
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    glstate_setupSamplers();
    EXPECT_EQ(anisotropies, expected(1.0f));
}

// How each sampler wraps: 1, 3, 5 and 7 clamp to the edge both ways, 8 across only, 9 down only; the rest
// repeat.
TEST_F(GlStateTest, SetupGivesEachSamplerItsWrapping) {
    glInfo.features = GLFEATURE_SAMPLER_OBJECTS;
    // SetUp does not empty this map, so values recorded by earlier tests are dropped here.
    samplerInts.clear();
    glstate_setupSamplers();
    const struct {
        GLuint sampler;
        GLint s, t;
    } cases[] = {{101, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                 {102, GL_REPEAT, GL_REPEAT},
                 {103, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                 {104, GL_REPEAT, GL_REPEAT},
                 {105, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                 {106, GL_REPEAT, GL_REPEAT},
                 {107, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                 {108, GL_CLAMP_TO_EDGE, GL_REPEAT},
                 {109, GL_REPEAT, GL_CLAMP_TO_EDGE},
                 {110, GL_REPEAT, GL_REPEAT},
                 {111, GL_REPEAT, GL_REPEAT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampler);
        // Looking up a pair that was never set yields 0, which is neither GL_REPEAT nor
        // GL_CLAMP_TO_EDGE, so a missing parameter call fails the check too.
        EXPECT_EQ((samplerInts[{c.sampler, GL_TEXTURE_WRAP_S}]), c.s);
        EXPECT_EQ((samplerInts[{c.sampler, GL_TEXTURE_WRAP_T}]), c.t);
    }
}

TEST_F(GlStateTest, DebugMessagesFollowPrismDebug) {
    glInfo.features = GLFEATURE_DEBUG_OUTPUT;
    r_prismDebug = 2;
    debugText.clear();
    // Level 3 is above r_prismDebug's 2, so nothing is sent and the text emptied just before stays
    // empty; level 2 below passes.
    glstate_debugMessage(3, "prism_drawrooms()");
    EXPECT_EQ(debugText, "");
    // Makes a message of 326 characters, which must arrive whole and not cut to a fixed buffer
    // such as 256 bytes.
    std::string longName(300, 'x');
    glstate_debugMessage(2, "prism_drawpoly(dpxy:%s, n:%d)", longName.c_str(), 4);
    EXPECT_EQ(debugText, "prism_drawpoly(dpxy:" + longName + ", n:4)");
    EXPECT_EQ(debugSeverity, 0x9147u); // GL_DEBUG_SEVERITY_MEDIUM
}

TEST_F(GlStateTest, UnprojectInvertsTheTransform) {
    // modelview: translate by (1, 2, -5); projection: scale x by 2 (column-major).
    const float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, -5, 1};
    const float projection[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int32_t viewport[4] = {0, 0, 100, 100};
    // World (0, 0, 5) -> eye (1, 2, 0) -> clip (2, 2, 0, 1) -> window (150, 150, 0.5).
    float x, y, z;
    // Backwards: window 150 in a viewport of 100 is 2 * 150 / 100 - 1 = 2, and depth 0.5 is 0.
    // Undoing the scale gives eye (1, 2, 0), and undoing the translation gives (0, 0, 5). A
    // failure stops the test here, as x, y and z have no initial values.
    ASSERT_EQ(glstate_unproject(150, 150, 0.5f, modelview, projection, viewport, &x, &y, &z), 1);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_NEAR(z, 5.0f, 1e-5);
    // An all-zero projection has no inverse, so the function must report 0.
    const float singular[16] = {};
    EXPECT_EQ(glstate_unproject(0, 0, 0, modelview, singular, viewport, &x, &y, &z), 0);
}

} // namespace
