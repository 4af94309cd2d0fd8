#pragma once
// Helpers shared by the tests of the file system, the group files, the ZIP archives and inflate. Reference
// data comes from the system's Python through runPython, files are read and written with readFile and
// writeFile (all in tests/support/testtools.h).

#include "engine/files/vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <cstdint>
#include <string>
#include <vector>

namespace filestest {

// Little-endian byte builder for hand-made archives.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u8(unsigned v) {
        data.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(unsigned v) { return u8(v & 0xff).u8(v >> 8 & 0xff); }
    Bytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    Bytes& text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; ++i)
            u8(i < s.size() ? uint8_t(s[i]) : 0);
        return *this;
    }
    Bytes& raw(const std::string& s) { return text(s, s.size()); }
    Bytes& raw(const std::vector<uint8_t>& v) {
        data.insert(data.end(), v.begin(), v.end());
        return *this;
    }
};

// A fixture whose fresh temporary folder `dir` is a search folder: files written there open by name.
class SearchDirTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        dir = tempDir();
        ASSERT_EQ(vfs_addSearchDir(dir.c_str(), 1), 0);
    }
    std::string dir;
};

} // namespace filestest
