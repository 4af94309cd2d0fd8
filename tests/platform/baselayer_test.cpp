#include "engine/platform/baselayer.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> consoleLines;
std::vector<std::string> registered;

void fakePrint(const char* text) {
    consoleLines.push_back(text);
}
const char* errorPrefix() {
    return "^21";
}
const char* warningPrefix() {
    return "^14";
}
int fakeRegister(const char* name, const char* help, OsdCommandHandler) {
    registered.push_back(std::string(name) + "|" + help);
    return 0;
}

class BaselayerTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        consoleLines.clear();
        registered.clear();
    }
};

void collect(void* userData, const char* line) {
    static_cast<std::vector<std::string>*>(userData)->push_back(line);
}

TEST_F(BaselayerTest, BucketListFormat) {
    MemoryClassStats stats[MEMORY_CLASS_COUNT] = {};
    for (int i = 0; i < MEMORY_CLASS_COUNT; i++) {
        stats[i].elementSize = 16 * (i + 1);
        stats[i].poolBytes = 0x200000;
    }
    stats[0].cacheHits = 5;
    stats[0].misses = 2;
    stats[0].freed = 3;
    stats[2].hits = 10;
    stats[7].cacheHits = 1;
    stats[7].freed = 1;
    std::vector<std::string> lines;
    baselayer_formatBucketList(stats, "^21", collect, &lines);
    const std::vector<std::string> expected = {
        "         --- BUCKET LIST ---",
        "bucket #0 (131072 blocks of 16 bytes):",
        "   cache hit: 5",
        "        miss: ^212",
        "       freed: 3",
        "      in use: 4 (64 bytes)",
        "bucket #1 (65536 blocks of 32 bytes):",
        "      in use: 0 (0 bytes)",
        "bucket #2 (43690 blocks of 48 bytes):",
        "         hit: 10",
        "      in use: 10 (480 bytes)",
        "bucket #3 (32768 blocks of 64 bytes):",
        "      in use: 0 (0 bytes)",
        "bucket #4 (26214 blocks of 80 bytes):",
        "      in use: 0 (0 bytes)",
        "bucket #5 (21845 blocks of 96 bytes):",
        "      in use: 0 (0 bytes)",
        "bucket #6 (18724 blocks of 112 bytes):",
        "      in use: 0 (0 bytes)",
        "bucket #7 (16384 blocks of 128 bytes):",
        "   cache hit: 1",
        "       freed: 1",
        "      in use: 0 (0 bytes)",
        "544 total bytes in use across 8 buckets.",
    };
    EXPECT_EQ(lines, expected);
}

// The command logs the live heap's statistics at info level, and registers with the console.
TEST_F(BaselayerTest, BucketlistCommandLogsAndRegisters) {
    consoleCalls.registerFunction = fakeRegister;
    baselayer_createAllocator();
    EXPECT_TRUE(memory_heapActive());
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0], "bucketlist|bucketlist: list bucket statistics");
    LogCapture log(LOG_INFO);
    EXPECT_EQ(baselayer_bucketlist(nullptr), 0);
    const std::vector<std::string> logged = log.lines();
    int headers = 0, inUse = 0;
    for (const std::string& line : logged) {
        headers += line.rfind("bucket #", 0) == 0;
        inUse += line.rfind("      in use: ", 0) == 0;
    }
    EXPECT_EQ(headers, 8);
    EXPECT_EQ(inUse, 8);
    EXPECT_EQ(logged.front(), "         --- BUCKET LIST ---");
    EXPECT_NE(logged.back().find("total bytes in use across 8 buckets."), std::string::npos);
}

TEST_F(BaselayerTest, VerbosityNames) {
    const struct {
        int verbosity;
        const char* name;
    } names[] = {{1, "ENG"}, {2, "GFX"},   {3, "GL"},    {4, "ASS"},    {5, "INPT"},   {6, "NET"},  {7, "PR"},
                 {8, "MEM"}, {127, "DBG"}, {0, nullptr}, {-1, nullptr}, {-2, nullptr}, {9, nullptr}};
    for (const auto& entry : names) {
        const char* name = baselayer_verbosityName(entry.verbosity);
        if (entry.name)
            EXPECT_STREQ(name, entry.name) << entry.verbosity;
        else
            EXPECT_EQ(name, nullptr) << entry.verbosity;
    }
}

// Without a start-up window the text goes nowhere, but its length is still reported. (The display
// tests show the text in the window.)
TEST_F(BaselayerTest, StartupTextWithoutWindowReportsTheLength) {
    baselayer_startupPuts("no window yet");
    std::string longText(1000, 'x');
    EXPECT_EQ(baselayer_startupPrintf("%s-%d", longText.c_str(), 42), 1003);
    EXPECT_EQ(baselayer_startupPrintf("%s", ""), 0);
}

TEST_F(BaselayerTest, LogSinkCarriesPrefixes) {
    consoleCalls.print = fakePrint;
    consoleCalls.errorPrefix = errorPrefix;
    consoleCalls.warningPrefix = warningPrefix;
    log_addCallback("engine", baselayer_logSink, nullptr, LOG_MAX);
    LOG_F(LOG_ERROR, "bad");
    LOG_F(LOG_WARNING, "careful");
    LOG_F(LOG_GFX, "mode set");
    LOG_F(LOG_DBG, "not at verbosity 9");
    EXPECT_EQ(consoleLines,
              (std::vector<std::string>{"^21Error: bad\n", "^14Warning: careful\n", "mode set\n"}));
    baselayer_logToConsole = 0;
    LOG_F(LOG_INFO, "console text");
    EXPECT_EQ(consoleLines.size(), 3u);
}

// Without console prefixes the line has only the logger's prefix.
TEST_F(BaselayerTest, LogSinkWithoutConsolePrefixes) {
    consoleCalls.print = fakePrint;
    log_addCallback("engine", baselayer_logSink, nullptr, LOG_MAX);
    LOG_F(LOG_ERROR, "bad");
    LOG_F(LOG_WARNING, "careful");
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"Error: bad\n", "Warning: careful\n"}));
}

TEST_F(BaselayerTest, SetupLogFile) {
    consoleCalls.print = fakePrint;
    std::string path = tempDir() + "/ostravel.log";
    log_setInternalVerbosity(LOG_DBG);
    ASSERT_EQ(baselayer_setupLogFile(path.c_str(), true, LOG_GFX), 0);
    EXPECT_EQ(log_stderrVerbosity(), LOG_GFX);
    LOG_F(LOG_GFX, "video line");
    LOG_F(LOG_GL, "too detailed");
    log_shutdown();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("video line"), std::string::npos);
    EXPECT_EQ(text.str().find("too detailed"), std::string::npos);
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"video line\n"}));
    EXPECT_EQ(baselayer_setupLogFile((tempDir() + "/no/such/dir.log").c_str(), true, 0), -1);
}

} // namespace
