#include "engine/platform/baselayer.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/userlinks_testutil.h"

#include <fcntl.h>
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

// Runs the redirection of standard output in a child working in `here` (with TALMOR_LOGSTDOUT "TRUE"),
// whose standard output and error were first the files `out` and `err`: it writes a line to each stream,
// after a line to standard output still in its buffer at the redirection, which goes where it was sent.
// Whether the child ended well.
bool redirectInAChild(const std::string& here, const std::string& out, const std::string& err) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0 ||
            chdir(here.c_str()) != 0 || setenv("TALMOR_LOGSTDOUT", "true", 1) != 0)
            _exit(2);
        printf("before the redirection\n");
        baselayer_redirectStdout();
        printf("a line to standard output\n");
        fprintf(stderr, "a line to standard error\n");
        _exit(fflush(stdout) == 0 ? 0 : 3);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "stdout.txt" is a name the program makes for itself: a symbolic link under it (to a user's file out of
// the folder or in it, dangling, or to another link), or a file with another hard link, is replaced by a
// new file that takes both streams, never written through or emptied; a line in it says so, and the
// user's file keeps its bytes (nothing is made where a dangling link led). (Before, the file was opened
// through the link: the user's file was emptied and took the output, a dangling link's file was made out
// of the folder, and a hard-linked file was emptied under both names.)
TEST_F(BaselayerTest, ALinkUnderStdoutTxtIsReplacedNeverFollowed) {
    const std::string users = "a user's file, byte for byte\n";
    const std::string says =
        "stdout.txt was a symbolic link or a file with other names: this is a new file in its "
        "place, and what was there is left as it was.\n";
    const std::string streams = tempDir() + "/streams";
    ASSERT_EQ(mkdir(streams.c_str(), 0700), 0);
    for (int kind = 0; kind <= int(std::size(userlinks::kRows)); ++kind) {
        const bool hardLink = kind == int(std::size(userlinks::kRows));
        SCOPED_TRACE(hardLink ? "another hard link" : userlinks::kRows[kind].what);
        const std::string here = tempDir() + "/here" + std::to_string(kind);
        const std::string outside = tempDir() + "/outside" + std::to_string(kind);
        userlinks::Planted planted;
        if (hardLink) {
            ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
            ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
            ASSERT_TRUE(userlinks::put(here + "/stdout.txt", users));
            ASSERT_EQ(link((here + "/stdout.txt").c_str(), (outside + "/user-file").c_str()), 0);
            planted = {here, outside, "stdout.txt", {}, {}};
        } else {
            planted = userlinks::plant(here, outside, "stdout.txt", userlinks::kRows[kind].kind, users);
        }
        const std::string out = streams + "/out" + std::to_string(kind),
                          err = streams + "/err" + std::to_string(kind);
        ASSERT_TRUE(redirectInAChild(here, out, err));
        if (hardLink) {
            EXPECT_EQ(userlinks::bytesOf(outside + "/user-file"), users);
            struct stat status {};
            ASSERT_EQ(lstat((here + "/stdout.txt").c_str(), &status), 0);
            EXPECT_EQ(status.st_nlink, 1u);
        } else {
            userlinks::expectReplaced(planted);
        }
        EXPECT_EQ(userlinks::bytesOf(here + "/stdout.txt"),
                  says + "a line to standard output\na line to standard error\n");
        EXPECT_EQ(userlinks::bytesOf(out), "before the redirection\n");
        EXPECT_EQ(userlinks::bytesOf(err), "");
    }
    // The program's own file of one name is emptied and takes both, without a word of its own. Where no
    // file can be made (a folder under the name), both streams stay where they were, and standard error
    // says why. (Before, standard output was closed for good there: its line was lost.)
    const std::string own = tempDir() + "/own", refused = tempDir() + "/refused";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    // Longer than this run's output, so that a file written over from its start, not emptied, would show it.
    ASSERT_TRUE(userlinks::put(own + "/stdout.txt", std::string(200, 'x') + "\n"));
    ASSERT_TRUE(redirectInAChild(own, streams + "/own-out", streams + "/own-err"));
    EXPECT_EQ(userlinks::bytesOf(own + "/stdout.txt"),
              "a line to standard output\na line to standard error\n");
    ASSERT_EQ(mkdir(refused.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((refused + "/stdout.txt").c_str(), 0700), 0);
    ASSERT_TRUE(redirectInAChild(refused, streams + "/refused-out", streams + "/refused-err"));
    EXPECT_EQ(userlinks::bytesOf(streams + "/refused-out"),
              "before the redirection\na line to standard output\n");
    EXPECT_EQ(userlinks::bytesOf(streams + "/refused-err"),
              "Standard output and standard error are not sent to stdout.txt: Is a directory.\n"
              "a line to standard error\n");
}

} // namespace
