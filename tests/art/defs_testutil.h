#pragma once
// Shared by the DEF parser's tests: a fixture whose temporary folder is a search folder, DEF texts written
// there and loaded, and the log of the load.
#include "engine/art/defs.h"
#include "engine/art/tiles.h"
#include "engine/console/common.h"
#include "tests/support/files_testutil.h"
#include "tests/support/logcapture.h"

#include <string>
#include <vector>

namespace deftest {

class DefTest : public filestest::SearchDirTest {
protected:
    void SetUp() override {
        filestest::SearchDirTest::SetUp();
        log.attach();
    }
    void write(const std::string& name, const std::string& text) {
        ASSERT_EQ(writeFile(dir + "/" + name, text), 0) << name;
    }
    // Writes the text as "main.def" and loads it; the loader's result.
    int load(const std::string& text) {
        write("main.def", text);
        return defs_loadFile("main.def");
    }
    // The log lines at error and warning level, oldest first.
    std::vector<std::string> problems() const {
        std::vector<std::string> lines;
        for (const auto& [level, text] : log.entries())
            if (level < 0) lines.push_back(text);
        return lines;
    }
    LogCapture log;
};

} // namespace deftest
