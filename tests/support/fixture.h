#pragma once
// The base of every test fixture: returns every module's globals to their start state before each test.

#include <gtest/gtest.h>

#include <string>

class OstravelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh empty folder for this test's files, removed after the test.
    const std::string& tempDir();

private:
    std::string tempDir_;
};
