#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"

class TestResetTest : public OstravelTest {};

static int fakeMain(int, char**) {
    return 7;
}

// The fixture empties the call tables, so a test that fills one cannot leak into the next.
TEST_F(TestResetTest, FixtureEmptiesCallTables) {
    EXPECT_EQ(editorCalls.main, nullptr);
    editorCalls.main = fakeMain;
}
TEST_F(TestResetTest, TablesStartEmptyAgain) {
    EXPECT_EQ(editorCalls.main, nullptr);
}
