// The GL entry table's hold: work held until the next GL call runs before that call, exactly once.

#include "engine/gl/glapi.h"

#include "tests/support/fixture.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

class GlApiHoldTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        calls().clear();
        gl.enable = [](GLenum) { calls().push_back("enable"); };
        gl.getError = []() -> GLenum {
            calls().push_back("getError");
            return GL_INVALID_VALUE;
        };
        gl.drawArrays = [](GLenum, GLint, GLsizei count) {
            calls().push_back("draw " + std::to_string(count));
        };
    }
};

// The held work (here a draw through `gl` itself) runs before the call that ends the hold, which then
// reaches its own entry with its arguments and result; a later call runs nothing more.
TEST_F(GlApiHoldTest, TheNextCallRunsTheWorkFirst) {
    glapi_holdUntilNextCall([] { gl.drawArrays(GL_TRIANGLES, 0, 3); });
    EXPECT_TRUE(glapi_holding());
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE));
    EXPECT_FALSE(glapi_holding());
    gl.enable(GL_BLEND);
    EXPECT_EQ(calls(), (std::vector<std::string>{"draw 3", "getError", "enable"}));
}

// A second hold while one is open is ignored; a released hold runs nothing and leaves the entries as
// they were.
TEST_F(GlApiHoldTest, ASecondHoldIsIgnoredAndReleaseRunsNothing) {
    glapi_holdUntilNextCall([] { calls().push_back("first"); });
    glapi_holdUntilNextCall([] { calls().push_back("second"); });
    gl.enable(GL_BLEND);
    EXPECT_EQ(calls(), (std::vector<std::string>{"first", "enable"}));
    calls().clear();
    glapi_holdUntilNextCall([] { calls().push_back("held"); });
    glapi_releaseHold();
    EXPECT_FALSE(glapi_holding());
    gl.enable(GL_BLEND);
    EXPECT_EQ(calls(), std::vector<std::string>{"enable"});
    glapi_holdUntilNextCall(nullptr);
    EXPECT_FALSE(glapi_holding());
}

// A forwarder copied out of the table while a hold was open, called after it ended, only passes the
// call on to the entry of the moment.
TEST_F(GlApiHoldTest, AStaleForwarderPassesTheCallOn) {
    glapi_holdUntilNextCall([] { calls().push_back("held"); });
    void (*const copied)(GLenum) = gl.enable;
    glapi_releaseHold();
    copied(GL_BLEND);
    EXPECT_EQ(calls(), std::vector<std::string>{"enable"});
    EXPECT_NE(gl.enable, copied);
}

// Resolving the entries runs the held work first and leaves no hold open.
TEST_F(GlApiHoldTest, ResolvingRunsTheHeldWork) {
    glapi_holdUntilNextCall([] { calls().push_back("held"); });
    glapi_resolve([](const char*) -> void* { return nullptr; });
    EXPECT_FALSE(glapi_holding());
    EXPECT_EQ(calls(), std::vector<std::string>{"held"});
}

} // namespace
