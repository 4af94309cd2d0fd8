#include "tests/support/fixture.h"

#include "app/install.h"
#include "engine/core/testreset.h"

#include <cstdlib>
#include <filesystem>

// Every module back to its start state, then every layer's call tables filled as the program fills
// them, so no test depends on what an earlier one left behind.
void OstravelTest::SetUp() {
    testreset_all();
    app_install();
}

void OstravelTest::TearDown() {
    testreset_all();
    if (!tempDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(tempDir_, ignored);
    }
}

const std::string& OstravelTest::tempDir() {
    if (tempDir_.empty()) {
        char pattern[] = "/tmp/ostravel-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        tempDir_ = made ? made : "/tmp";
    }
    return tempDir_;
}
