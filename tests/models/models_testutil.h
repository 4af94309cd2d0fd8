#pragma once
// Shared by the model store's tests: a fixture whose temporary folder is a search folder, with model
// files written there by the tools/gen writers and loaded into the store.
#include "engine/models/md3file.h"
#include "engine/models/model.h"
#include "tests/support/files_testutil.h"
#include "tests/support/logcapture.h"
#include "tools/gen/gen.h"

#include <string>
#include <vector>

namespace modeltest {

class ModelTest : public filestest::SearchDirTest {
protected:
    void SetUp() override {
        filestest::SearchDirTest::SetUp();
        log.attach();
    }
    // Writes the bytes as `name` in the search folder and loads them: the model id, or -1.
    int32_t load(const std::string& name, const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(gen_writeFile(dir + "/" + name, bytes), 0) << name;
        return model_load(name.c_str());
    }
    // Reads the bytes as a file of that name: the model (freed by the caller), or null.
    static md3model* read(const std::vector<uint8_t>& bytes, const char* name = "test.md3") {
        return model_readMemory(name, bytes.data(), int64_t(bytes.size()));
    }
    LogCapture log;
};

// The cube with the frames named here: "idle", "walk1", "walk2", "walk3".
inline GenMd3 namedCube() {
    return genmd3_cube({"idle", "walk1", "walk2", "walk3"});
}

} // namespace modeltest
