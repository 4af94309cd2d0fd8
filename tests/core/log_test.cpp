#include "engine/core/log.h"
#include "tests/support/fixture.h"
#include "tests/support/userlinks_testutil.h"
#include "tests/support/testtools.h"

#include <csignal>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

struct Captured {
    std::vector<std::string> messages;
    std::vector<std::string> preambles;
    std::vector<std::string> prefixes;
};

void capture(void* userData, const LogMessage& message) {
    Captured* captured = static_cast<Captured*>(userData);
    captured->messages.push_back(message.message);
    captured->preambles.push_back(message.preamble);
    captured->prefixes.push_back(message.prefix);
}

const char* testNamer(int verbosity) {
    return verbosity == 1 ? "ENG" : nullptr;
}

class LogTest : public OstravelTest {};

// Each sink writes exactly the verbosities at or below its own setting.
TEST_F(LogTest, SinksFilterByTheirOwnVerbosity) {
    Captured low, high;
    log_addCallback("low", capture, &low, LOG_INFO);
    log_addCallback("high", capture, &high, LOG_MAX);
    const int levels[] = {LOG_ERROR, LOG_WARNING, LOG_INFO, LOG_ENG, LOG_MAX, LOG_DBG};
    for (int level : levels)
        LOG_F(level, "level %d", level);
    EXPECT_EQ(low.messages, (std::vector<std::string>{"level -2", "level -1", "level 0"}));
    EXPECT_EQ(high.messages,
              (std::vector<std::string>{"level -2", "level -1", "level 0", "level 1", "level 9"}));
    EXPECT_EQ(low.prefixes[0], "Error: ");
    EXPECT_EQ(low.prefixes[1], "Warning: ");
    EXPECT_EQ(low.prefixes[2], "");
    log_setStderrVerbosity(LOG_DBG);
    EXPECT_EQ(log_maxVerbosity(), LOG_DBG);
}

TEST_F(LogTest, NamedCallbackIsReplacedAndRemoved) {
    Captured first, second;
    EXPECT_EQ(log_addCallback("sink", capture, &first, LOG_INFO), 0);
    EXPECT_EQ(log_addCallback("sink", capture, &second, LOG_INFO), 0);
    LOG_F(LOG_INFO, "one");
    EXPECT_TRUE(first.messages.empty());
    EXPECT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(log_removeCallback("sink"), 0);
    EXPECT_EQ(log_removeCallback("sink"), -1);
    LOG_F(LOG_INFO, "two");
    EXPECT_EQ(second.messages.size(), 1u);
}

// The program's preamble: only the time since start and the verbosity name; all columns by default.
TEST_F(LogTest, PreambleColumns) {
    char preamble[200];
    log_init("main thread", false);
    log_setVerbosityNamer(testNamer);
    log_setPreambleColumns(false, false, false, false);
    log_formatPreamble(preamble, sizeof preamble, 1, "dir/file.cpp", 12);
    EXPECT_TRUE(::testing::internal::RE::FullMatch(preamble, " *[0-9]+\\.[0-9]{3}s \\[  ENG\\] "))
        << preamble;
    log_formatPreamble(preamble, sizeof preamble, LOG_WARNING, "dir/file.cpp", 12);
    EXPECT_TRUE(::testing::internal::RE::FullMatch(preamble, " *[0-9]+\\.[0-9]{3}s \\[ WARN\\] "))
        << preamble;
    log_formatPreamble(preamble, sizeof preamble, 4, "dir/file.cpp", 12);
    EXPECT_TRUE(::testing::internal::RE::FullMatch(preamble, ".*\\[    4\\] ")) << preamble;

    log_setPreambleColumns(true, true, true, true);
    log_formatPreamble(preamble, sizeof preamble, LOG_INFO, "dir/file.cpp", 12);
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        preamble, "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} +[0-9.]+s "
                  "\\[main thread *\\] +file\\.cpp:12 +\\[ INFO\\] "))
        << preamble;
    // A small buffer is cut, never overrun.
    char tiny[8];
    EXPECT_LT(log_formatPreamble(tiny, sizeof tiny, LOG_INFO, "file.cpp", 1), 8);
    EXPECT_LT(strlen(tiny), 8u);
}

TEST_F(LogTest, ResetReturnsEverySettingToItsStart) {
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    Captured captured;
    log_init("named main", true);
    log_addCallback("sink", capture, &captured, LOG_MAX);
    ASSERT_EQ(log_addFile((tempDir() + "/reset.log").c_str(), true, LOG_DBG), 0);
    log_setStderrVerbosity(LOG_ENG);
    log_setVerbosityNamer(testNamer);
    log_setPreambleColumns(false, false, false, false);
    const size_t capturedBefore = captured.messages.size();

    log_reset();
    EXPECT_EQ(log_stderrVerbosity(), 0);
    EXPECT_EQ(log_maxVerbosity(), 0) << "no file and no callback is left";
    char scratch[16];
    EXPECT_STREQ(log_verbosityName(1, scratch, sizeof scratch), "1");
    char preamble[200];
    log_formatPreamble(preamble, sizeof preamble, LOG_INFO, "dir/file.cpp", 3);
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        preamble, "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ +[0-9.]+s \\[.*\\] +file\\.cpp:3 +\\[ INFO\\] "))
        << preamble;
    EXPECT_EQ(std::string(preamble).find("named main"), std::string::npos) << preamble;
    struct sigaction after;
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the crash handlers are uninstalled";
    LOG_F(LOG_INFO, "after the reset");
    EXPECT_EQ(captured.messages.size(), capturedBefore);
}

TEST_F(LogTest, FileSinkWritesLinesAndAppends) {
    std::string path = tempDir() + "/test.log";
    log_setPreambleColumns(false, false, false, false);
    ASSERT_EQ(log_addFile(path.c_str(), true, LOG_INFO), 0);
    LOG_F(LOG_INFO, "first line\n");
    LOG_F(LOG_ENG, "too detailed");
    LOG_F(LOG_ERROR, "broken");
    ASSERT_EQ(log_removeFile(path.c_str()), 0);
    EXPECT_EQ(log_removeFile(path.c_str()), -1);
    std::string text = readTextFile(path);
    EXPECT_NE(text.find("] first line\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("too detailed"), std::string::npos);
    EXPECT_NE(text.find("] Error: broken\n"), std::string::npos);

    ASSERT_EQ(log_addFile(path.c_str(), false, LOG_INFO), 0);
    LOG_F(LOG_INFO, "appended");
    log_shutdown();
    text = readTextFile(path);
    EXPECT_NE(text.find("first line"), std::string::npos);
    EXPECT_NE(text.find("appended"), std::string::npos);

    EXPECT_EQ(log_addFile((tempDir() + "/missing/dir.log").c_str(), true, 0), -1);
}

// The log's name is the program's own: a symbolic link under it (to a map about to be opened, in the folder
// or out of it; dangling; or to another link) is replaced by the log, whether it is started anew or
// appended to, and the user's file it led to keeps its bytes (nothing is made where a dangling one led);
// the log says so. A file with another hard link is neither emptied nor appended to: the log is a new file
// under its name, and the other name keeps the bytes. The program's own log of one name is emptied or
// appended to as asked. (Before, the log was opened through the link: the user's file was emptied or
// appended to, and a dangling link's file made out of the folder; a hard-linked file was emptied.)
TEST_F(LogTest, ALinkUnderTheLogsNameIsReplacedNeverFollowed) {
    log_setPreambleColumns(false, false, false, false);
    const std::string demo = std::string("\x07\0\0\0", 4) + "the demo map's bytes";
    int row = 0;
    for (const bool truncate : {true, false}) {
        for (const userlinks::Row& link : userlinks::kRows) {
            SCOPED_TRACE(std::string(link.what) + (truncate ? ", started anew" : ", appended to"));
            const std::string here = tempDir() + "/here" + std::to_string(row);
            const std::string outside = tempDir() + "/outside" + std::to_string(row++);
            const userlinks::Planted planted =
                userlinks::plant(here, outside, "ostravel.log", link.kind, demo);
            Captured captured;
            log_addCallback("capture", capture, &captured, LOG_WARNING);
            const std::string path = here + "/ostravel.log";
            ASSERT_EQ(log_addFile(path.c_str(), truncate, LOG_INFO), 0);
            LOG_F(LOG_INFO, "a line of this run");
            ASSERT_EQ(log_removeFile(path.c_str()), 0);
            log_removeCallback("capture");
            userlinks::expectReplaced(planted);
            const std::string text = readTextFile(path);
            EXPECT_EQ(text.find("the demo map's bytes"), std::string::npos) << text;
            EXPECT_NE(text.find("] a line of this run\n"), std::string::npos) << text;
            EXPECT_NE(text.find("] Warning: '" + path + "' was a symbolic link or a file with other names"),
                      std::string::npos)
                << text;
            EXPECT_EQ(captured.messages.size(), 1u);
            if (!captured.messages.empty()) {
                EXPECT_NE(captured.messages[0].find("the log is a new file in its place"), std::string::npos);
            }
        }
        SCOPED_TRACE(truncate ? "started anew" : "appended to");
        const std::string here = tempDir() + "/here" + std::to_string(row++);
        ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
        const std::string path = here + "/ostravel.log", other = here + "/demo.map";
        // Another name of the file, and the program's own log of one name.
        ASSERT_EQ(writeFile(other, demo), 0);
        ASSERT_EQ(link(other.c_str(), path.c_str()), 0);
        const std::string own = here + "/own.log";
        // Longer than what this run writes, so that a log written over from its start, not emptied,
        // still shows the last run's end.
        std::string lastRun;
        for (int line = 0; line < 40; ++line)
            lastRun += "the last run's line " + std::to_string(line) + "\n";
        ASSERT_EQ(writeFile(own, lastRun), 0);
        for (const std::string& name : {path, own}) {
            ASSERT_EQ(log_addFile(name.c_str(), truncate, LOG_INFO), 0);
            LOG_F(LOG_INFO, "a line of this run");
            ASSERT_EQ(log_removeFile(name.c_str()), 0);
            EXPECT_NE(readTextFile(name).find("] a line of this run\n"), std::string::npos);
        }
        EXPECT_EQ(readTextFile(other), demo);
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(readTextFile(path).find("the demo map's bytes"), std::string::npos);
        EXPECT_NE(readTextFile(path).find("' was a symbolic link or a file with other names"),
                  std::string::npos);
        EXPECT_EQ(readTextFile(own).find("the last run's line 39\n") != std::string::npos, !truncate);
        EXPECT_EQ(readTextFile(own).rfind(lastRun, 0) == 0, !truncate);
        EXPECT_EQ(readTextFile(own).find("Warning"), std::string::npos);
    }
}

// The logger's own line on adding a file is written at the internal verbosity only.
TEST_F(LogTest, InternalMessagesUseTheirVerbosity) {
    Captured captured;
    log_addCallback("capture", capture, &captured, LOG_MAX);
    log_setInternalVerbosity(LOG_DBG);
    ASSERT_EQ(log_addFile((tempDir() + "/a.log").c_str(), true, LOG_INFO), 0);
    EXPECT_TRUE(captured.messages.empty());
    log_setInternalVerbosity(LOG_INFO);
    ASSERT_EQ(log_addFile((tempDir() + "/b.log").c_str(), true, LOG_INFO), 0);
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_NE(captured.messages[0].find("Logging to '"), std::string::npos);
    EXPECT_NE(captured.messages[0].find("b.log', mode: 'w', verbosity: 0"), std::string::npos);
}

TEST_F(LogTest, TooManyFilesIsRefused) {
    for (int i = 0; i < LOG_MAX_FILES; i++)
        ASSERT_EQ(log_addFile((tempDir() + "/f" + std::to_string(i)).c_str(), true, 0), 0);
    EXPECT_EQ(log_addFile((tempDir() + "/one-more").c_str(), true, 0), -1);
}

// A callback that logs again must not deadlock or recurse without end.
void reentrant(void* userData, const LogMessage& message) {
    int* calls = static_cast<int*>(userData);
    if ((*calls)++ == 0) LOG_F(LOG_INFO, "from inside %s", message.message);
}

TEST_F(LogTest, CallbackMayLogAgain) {
    int calls = 0;
    log_addCallback("again", reentrant, &calls, LOG_INFO);
    LOG_F(LOG_INFO, "outer");
    EXPECT_EQ(calls, 2);
}

TEST_F(LogTest, SignalNames) {
    EXPECT_STREQ(log_signalName(SIGSEGV), "SIGSEGV");
    EXPECT_STREQ(log_signalName(SIGTERM), "SIGTERM");
    EXPECT_EQ(log_signalName(SIGUSR1), nullptr);
}

void returningHandler() {}

using LogDeathTest = LogTest;

void writeReadOnlyPage() {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// A crash ends the process by its own signal, after the signal's name reached stderr.
TEST_F(LogDeathTest, CrashSignalIsReportedAndReRaised) {
    EXPECT_EXIT(
        {
            log_init("main thread", true);
            writeReadOnlyPage();
        },
        ::testing::KilledBySignal(SIGSEGV), "SIGSEGV");
    EXPECT_EXIT(
        {
            log_init("main thread", true);
            raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), "SIGFPE");
}

TEST_F(LogDeathTest, FatalWithoutHandlerExitsWithStatusOne) {
    EXPECT_EXIT(log_fatal("gave up"), ::testing::ExitedWithCode(1), "Error: gave up");
}

[[noreturn]] void exitSeven() {
    _exit(7);
}

TEST_F(LogDeathTest, FatalRunsTheHandler) {
    EXPECT_EXIT(
        {
            log_setFatalHandler(exitSeven);
            log_fatal("gave up");
        },
        ::testing::ExitedWithCode(7), "gave up");
    EXPECT_EXIT(
        {
            log_setFatalHandler(returningHandler);
            log_fatal("handler returned");
        },
        ::testing::ExitedWithCode(1), "handler returned");
}

} // namespace
