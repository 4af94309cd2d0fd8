#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"

class TestResetTest : public OstravelTest {};

static int fakeMain(int, char**) {
    return 7;
}

// The fixture empties the call tables and fills them again as the program does, so a test that puts its
// own entry in one cannot leak into the next.
TEST_F(TestResetTest, FixtureEmptiesCallTables) {
    EXPECT_NE(editorCalls.main, fakeMain);
    editorCalls.main = fakeMain;
}
TEST_F(TestResetTest, TablesStartEmptyAgain) {
    EXPECT_NE(editorCalls.main, fakeMain);
}
