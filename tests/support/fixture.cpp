#include "tests/support/fixture.h"

#include "engine/base/testreset.h"

#include <cstdlib>
#include <filesystem>

void OstravelTest::SetUp() { testreset_all(); }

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
