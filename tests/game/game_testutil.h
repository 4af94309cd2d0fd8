#pragma once
// The game extension's tests: a fixture that runs each test inside a fresh working folder under a
// temporary home, with the environment the search paths read saved and restored, and helpers for
// sparse files whose CRC-32 is forged to a chosen value.

#include "engine/core/crc32.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace gametest {

// Saves an environment variable and puts it back (or removes it) when destroyed.
class SavedEnv {
public:
    explicit SavedEnv(const char* name) : name_(name) {
        if (const char* value = getenv(name)) value_ = value;
    }
    ~SavedEnv() {
        if (value_)
            setenv(name_, value_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

class GameTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
        home = tempDir() + "/home";
        work = tempDir() + "/work";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DOCUMENTS_DIR");
        unsetenv("KRGRP");
        ASSERT_EQ(chdir(work.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(savedCwd.c_str()), 0);
        OstravelTest::TearDown();
    }
    std::string savedCwd, home, work;
    LogCapture log;

private:
    SavedEnv savedHome{"HOME"}, savedConfig{"XDG_CONFIG_HOME"}, savedDocuments{"XDG_DOCUMENTS_DIR"},
        savedGroup{"KRGRP"};
};

// The four bytes that, appended to data whose CRC-32 is `prefixCrc`, make the CRC-32 `target`: the
// CRC of the four bytes is affine in their 32 bits, so the bits solve a 32 x 32 system over GF(2).
inline std::vector<uint8_t> forgeTail(uint32_t prefixCrc, uint32_t target) {
    auto crcOf = [&](uint32_t x) {
        uint8_t bytes[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
        return crc32_update(bytes, 4, prefixCrc);
    };
    const uint32_t base = crcOf(0);
    const uint32_t want = target ^ base;
    // Row r: bits 0..31 the input bits that flip output bit r, bit 32 the wanted value of that bit.
    uint64_t rows[32] = {};
    for (int k = 0; k < 32; k++) {
        const uint32_t column = crcOf(1u << k) ^ base;
        for (int r = 0; r < 32; r++)
            if (column >> r & 1) rows[r] |= uint64_t(1) << k;
    }
    for (int r = 0; r < 32; r++)
        if (want >> r & 1) rows[r] |= uint64_t(1) << 32;
    // Gauss-Jordan elimination (the map is a bijection, so every column has a pivot).
    for (int k = 0; k < 32; k++) {
        int p = k;
        while (p < 32 && !(rows[p] >> k & 1))
            p++;
        if (p == 32) continue;
        std::swap(rows[p], rows[k]);
        for (int q = 0; q < 32; q++)
            if (q != k && (rows[q] >> k & 1)) rows[q] ^= rows[k];
    }
    uint32_t x = 0;
    for (int k = 0; k < 32; k++)
        if (rows[k] >> 32 & 1) x |= 1u << k;
    return {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
}

// The CRC-32 of `count` zero bytes.
inline uint32_t zeroCrc(int64_t count) {
    static const std::vector<uint8_t> zeros(1 << 20, 0);
    uint32_t crc = 0;
    for (int64_t left = count; left > 0; left -= int64_t(zeros.size())) {
        const int32_t piece = int32_t(std::min<int64_t>(left, int64_t(zeros.size())));
        crc = crc32_update(zeros.data(), piece, crc);
    }
    return crc;
}

// Makes `path` a sparse file of `size` zero bytes (it may already hold a head) and, with `crc` set, forges
// its last four bytes so that the whole file's CRC-32 is *crc (the rest must be zero for the forging).
inline void makeSparse(const std::string& path, int64_t size, std::optional<uint32_t> crc = std::nullopt) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    if (crc) {
        const std::vector<uint8_t> tail = forgeTail(zeroCrc(size - 4), *crc);
        ASSERT_EQ(pwrite(fd, tail.data(), 4, size - 4), 4);
    }
    close(fd);
}

// The file's modification time and size as the cache stores them.
inline int32_t mtimeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return int32_t(status.st_mtime);
}

} // namespace gametest
