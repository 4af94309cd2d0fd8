#include "engine/console/osd.h"
#include "engine/files/vfs.h"
#include "tests/support/osd_testutil.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DispatchCase {
    const char* line;
    std::vector<std::string> calls;
    const char* output; // a log line that must appear, or null
};

class DispatchTable : public OsdTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTable, RunsTheCommandsOfTheLine) {
    const DispatchCase& c = GetParam();
    osd_dispatch(c.line, 0);
    EXPECT_EQ(recordedCalls(), c.calls) << c.line;
    if (c.output) {
        EXPECT_TRUE(log.contains(c.output)) << c.line;
    }
}

const DispatchCase dispatchCases[] = {
    {"rec a;rec b", {"rec|a", "rec|b"}, nullptr},
    {"rec a ; rec b c", {"rec|a", "rec|b|c"}, nullptr},
    {" ; ;; ;", {}, nullptr},
    {"rec a;//rec b;rec c", {"rec|a"}, nullptr},
    {"rec a; //x; rec c", {"rec|a"}, nullptr},
    {"// rec a", {}, nullptr},
    {"rec \"a b;c\" d\"e", {"rec|a b;c|d\"e"}, nullptr},
    {"rec \"x\\ny\\rz\"", {"rec|x\ny\rz"}, nullptr},
    {"rec \"a\\\\b\\\"c\"", {"rec|a\\b\"c"}, nullptr},
    {"rec \"unterminated", {"rec|unterminated"}, nullptr},
    {"rec \"ends in backslash\\", {"rec|ends in backslash"}, nullptr},
    {"\"rec\" quoted;rec", {"rec|quoted", "rec"}, nullptr},
    {"REC upper", {"REC|upper"}, nullptr},
    {"rec a;", {"rec|a"}, nullptr},
    {"rec\tx", {}, "rec\tx: unknown command or cvar"},
    {"nosuch;rec a", {}, "nosuch: unknown command or cvar"},
    {"gamefunc_jump;rec a", {}, nullptr},
    {"gamefunc_ ;rec a", {}, "gamefunc_: unknown command or cvar"},
};
INSTANTIATE_TEST_SUITE_P(Lines, DispatchTable, ::testing::ValuesIn(dispatchCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST_F(OsdTest, GamefuncNamesAreSilent) {
    osd_dispatch("gamefunc_jump", 0);
    EXPECT_FALSE(log.contains("unknown command"));
    osd_tryScript = 1;
    osd_dispatch("whatever", 0);
    EXPECT_FALSE(log.contains("unknown command"));
}

TEST_F(OsdTest, HandlerReceivesAtMost256Arguments) {
    std::string line = "rec";
    for (int i = 0; i < 300; i++)
        line += " a" + std::to_string(i);
    line += ";rec after";
    osd_dispatch(line.c_str(), 0);
    ASSERT_EQ(recordedCalls().size(), 2u);
    const std::string& call = recordedCalls()[0];
    EXPECT_EQ(std::count(call.begin(), call.end(), '|'), 256);
    EXPECT_NE(call.find("|a255"), std::string::npos);
    EXPECT_EQ(call.find("|a256"), std::string::npos);
    EXPECT_EQ(recordedCalls()[1], "rec|after");
}

TEST_F(OsdTest, ToggleStepsAndWraps) {
    static int32_t flag = 0, counter = 3;
    static float real = 1;
    static OsdCvar rows[] = {
        {"t_flag", "a flag", &flag, CVAR_TYPE_BOOL, 0, 1},
        {"t_counter", "a counter", &counter, CVAR_TYPE_INT, 0, 3},
        {"t_real", "a float", &real, CVAR_TYPE_FLOAT, 0, 3},
    };
    flag = 0;
    counter = 3;
    for (OsdCvar& row : rows)
        osd_registerCvar(&row, osd_defaultCvarHandler);
    osd_dispatch("toggle t_flag", 0);
    EXPECT_EQ(flag, 1);
    osd_dispatch("toggle T_FLAG", 0);
    EXPECT_EQ(flag, 0);
    osd_dispatch("toggle t_counter", 0);
    EXPECT_EQ(counter, 0);
    osd_dispatch("toggle t_counter", 0);
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(rows[1].flags & CVAR_CHANGED);
    osd_dispatch("toggle t_real", 0);
    EXPECT_TRUE(log.contains("toggle: bad cvar name 't_real' or wrong cvar type or complexity."));
}

TEST_F(OsdTest, UnaliasThenAliasAgainRunsTheNewBody) {
    osd_dispatch("alias foo \"rec one;rec two\"", 0);
    osd_dispatch("foo", 0);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|one", "rec|two"}));
    EXPECT_EQ(log.count("  >rec one;rec two"), 1);
    osd_dispatch("unalias foo", 0);
    EXPECT_TRUE(log.contains("Removed alias foo ('rec one;rec two')"));
    recordedCalls().clear();
    osd_dispatch("foo", 0);
    EXPECT_TRUE(recordedCalls().empty());
    osd_dispatch("alias foo \"rec three\"", 0);
    osd_dispatch("foo", 0);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|three"}));
    osd_dispatch("alias rec \"rec x\"", 0);
    EXPECT_TRUE(log.contains("Cannot override a function or cvar with an alias!"));
}

TEST_F(OsdTest, SelfRunningAliasIsStopped) {
    osd_dispatch("alias loop \"rec x;loop\"", 0);
    osd_dispatch("loop", 0);
    // The first level is the line naming the alias.
    EXPECT_EQ(recordedCalls().size(), static_cast<size_t>(OSD_MAX_DISPATCH_NESTING - 1));
    EXPECT_TRUE(log.contains("nested"));
}

// The whole line each command received, by the "rawrec" command.
std::vector<std::string>& rawLines() {
    static std::vector<std::string> lines;
    return lines;
}

TEST_F(OsdTest, AliasThatRedefinesItselfKeepsItsLine) {
    rawLines().clear();
    osd_registerCommand("rawrec", "rawrec: records its whole line", [](const OsdCommandArgs* args) {
        rawLines().push_back(args->raw);
        return 0;
    });
    // The common cycling idiom: running the alias replaces (and frees) the body being run. The alias
    // "other" then runs a line of the same length, which may take the freed memory.
    const std::string body = "alias cycle \"rec b\"; other; rawrec";
    osd_dispatch(("alias other \"rec " + std::string(body.size() - 4, 'q') + "\"").c_str(), 1);
    osd_dispatch("alias cycle \"alias cycle \\\"rec b\\\"; other; rawrec\"", 1);
    osd_dispatch("cycle", 0);
    EXPECT_EQ(rawLines(), std::vector<std::string>{body});
    EXPECT_TRUE(log.contains(body));
    recordedCalls().clear();
    osd_dispatch("cycle", 0);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|b"}));
}

TEST_F(OsdTest, AliasRunningItselfTwiceStopsAtTheBudgetWithOneMessage) {
    // Thirty commands a body keep the echoed bodies to a few thousand lines before the budget is spent
    // (a flood of output slows a test run on a busy machine); run twice at each of 64 levels the alias
    // would never end.
    std::string body;
    for (int command = 0; command < 30; command++)
        body += "rec x;";
    osd_dispatch(("alias a \"" + body + "a;a\"").c_str(), 0);
    osd_dispatch("a", 0);
    EXPECT_LE(recordedCalls().size(), size_t(OSD_MAX_DISPATCHED_COMMANDS));
    EXPECT_GT(recordedCalls().size(), size_t(OSD_MAX_DISPATCHED_COMMANDS) * 8 / 10);
    EXPECT_EQ(log.count("commands run from one line or command file"), 1);
    EXPECT_EQ(log.count("nested more than"), 1);
    // The next line has a budget of its own.
    recordedCalls().clear();
    osd_dispatch("rec y", 0);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|y"}));
}

TEST_F(OsdTest, HundredAliasesRunInFull) {
    // A line of 100 aliases, each running a chain of 50 nested aliases that ends in a command.
    std::string all;
    for (int i = 0; i < 100; i++) {
        osd_dispatch(("alias top" + std::to_string(i) + " \"rec " + std::to_string(i) + ";c0\"").c_str(), 1);
        all += (i ? ";top" : "top") + std::to_string(i);
    }
    for (int i = 0; i < 50; i++)
        osd_dispatch(
            ("alias c" + std::to_string(i) + (i < 49 ? " c" + std::to_string(i + 1) : " \"rec end\""))
                .c_str(),
            1);
    osd_dispatch(all.c_str(), 0);
    EXPECT_EQ(recordedCalls().size(), 200u);
    EXPECT_EQ(recordedCalls().front(), "rec|0");
    EXPECT_EQ(recordedCalls().back(), "rec|end");
    EXPECT_FALSE(log.contains("commands run from one line"));
}

TEST_F(OsdTest, EchoPrintsTheRestOfTheLine) {
    // The whole line, exactly: the console's own echo of the typed line also holds the text.
    osd_dispatch("echo hello  \"world\"", 0);
    EXPECT_TRUE(log.has(LOG_INFO, "hello  \"world\""));
    // Run quietly there is no echo of the typed line: the one line is echo's own, spacing kept.
    log.clear();
    osd_dispatch("echo   spaced  \"q\"", 1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"  spaced  \"q\""}));
    const size_t before = log.entries().size();
    // A bare echo: the separator after the word is missing, and nothing past the line may be read.
    char* bare = static_cast<char*>(malloc(5));
    memcpy(bare, "echo", 5);
    osd_dispatch(bare, 1);
    free(bare);
    ASSERT_EQ(log.entries().size(), before + 1);
    EXPECT_EQ(log.lines().back(), "");
}

TEST_F(OsdTest, QueuedLinesRunOnceInOrder) {
    // The same line twice runs twice: the queue keeps repeated lines.
    osd_queueLine("rec 1");
    osd_queueLine("rec 1");
    osd_queueLine("rec 2");
    osd_runQueued();
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|1", "rec|1", "rec|2"}));
    osd_runQueued();
    EXPECT_EQ(recordedCalls().size(), 3u);
}

TEST_F(OsdTest, QueueDropsTheOldestLineWhenFull) {
    for (int i = 0; i < 33; i++)
        osd_queueLine(("rec " + std::to_string(i)).c_str());
    EXPECT_TRUE(
        log.contains("Buffer full! Consider increasing 'osdhistorydepth' beyond current value of 32."));
    osd_runQueued();
    ASSERT_EQ(recordedCalls().size(), 32u);
    EXPECT_EQ(recordedCalls().front(), "rec|1");
}

class OsdFileTest : public OsdTest {
protected:
    void SetUp() override {
        OsdTest::SetUp();
        pathsearchmode = 1; // names as given, as the editor runs
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = tempDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(OsdFileTest, CommandFileRunsEachLineOnceSilently) {
    static int32_t value = 0;
    static OsdCvar row = {"f_value", "a value", &value, CVAR_TYPE_INT, 0, 100};
    value = 0;
    osd_registerCvar(&row, osd_defaultCvarHandler);
    const std::string path = write("a.cfg", "rec a\r\n\r\nrec b\r\rf_value 7\n");
    EXPECT_EQ(osd_execFile(path.c_str()), 0);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|a", "rec|b"}));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(log.contains("f_value 7"));
    EXPECT_FALSE(log.contains("  >rec a"));
    EXPECT_EQ(osd_getExecDepth(), 0);
    EXPECT_EQ(osd_execFile((tempDir() + "/missing.cfg").c_str()), 1);
    EXPECT_EQ(osd_execFile(write("empty.cfg", "").c_str()), 1);
    osd_dispatch(("exec " + tempDir() + "/missing.cfg").c_str(), 0);
    EXPECT_TRUE(log.contains("exec: file '" + tempDir() + "/missing.cfg' not found."));
}

TEST_F(OsdFileTest, CommandFileOverTheSizeLimitIsRefused) {
    // Sparse files (no data written, so no disk used and no time spent): just over the limit, and at
    // 2 GiB and beyond, where the length no longer fits 32 bits (cut to 32 bits, 4 GiB + 1 is 1). The
    // first line is a command that must not run.
    const struct {
        int64_t length;
        const char* bytes; // as the refusal gives them
    } cases[] = {{int64_t(OSD_MAX_EXEC_FILE_SIZE) + 1, "16777217"},
                 {int64_t(1) << 31, "2147483648"},
                 {(int64_t(1) << 31) + 4096, "2147487744"},
                 {(int64_t(1) << 32) + 1, "4294967297"}};
    const std::string path = write("huge.cfg", "rec huge\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_EQ(truncate(path.c_str(), off_t(c.length)), 0);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        ASSERT_LT(int64_t(status.st_blocks) * 512, int64_t(1) << 20) << "the file is sparse";
        const std::string refusal = "exec: '" + path + "' refused: " + c.bytes +
                                    " bytes is more than the 16777216-byte limit for a command file.";
        log.clear();
        EXPECT_EQ(osd_execFile(path.c_str()), 1);
        EXPECT_EQ(log.count(refusal), 1);
        // Through the exec command the refusal is not also reported as a missing file.
        osd_dispatch(("exec " + path).c_str(), 0);
        EXPECT_EQ(log.count(refusal), 2);
        EXPECT_FALSE(log.contains("not found"));
        EXPECT_FALSE(log.contains("Executing"));
        EXPECT_TRUE(recordedCalls().empty());
    }
    // At the limit it runs.
    ASSERT_EQ(truncate(path.c_str(), OSD_MAX_EXEC_FILE_SIZE), 0);
    EXPECT_EQ(osd_execFile(path.c_str()), 0);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|huge"}));
}

TEST_F(OsdFileTest, SelfRunningCommandFileIsRefusedPastTheNestingLimit) {
    const std::string path = tempDir() + "/self.cfg";
    write("self.cfg", "rec x\nexec " + path + "\n");
    EXPECT_EQ(osd_execFile(path.c_str()), 0);
    EXPECT_EQ(recordedCalls().size(), static_cast<size_t>(OSD_MAX_EXEC_NESTING));
    EXPECT_EQ(log.count("nested more than"), 1);
    EXPECT_EQ(osd_getExecDepth(), 0);
}

TEST_F(OsdFileTest, CommandFileRunningItselfThriceStopsAtTheBudget) {
    // Thirty-two commands a file keep the files read to a few thousand before the budget is spent
    // (each read costs system calls, slow on a busy machine); run thrice at each of sixteen levels the
    // file would run billions of commands.
    const std::string path = tempDir() + "/three.cfg";
    std::string text;
    for (int line = 0; line < 29; line++)
        text += "rec x\n";
    write("three.cfg", text + "exec " + path + "\nexec " + path + "\nexec " + path + "\n");
    EXPECT_EQ(osd_execFile(path.c_str()), 0);
    EXPECT_LE(recordedCalls().size(), size_t(OSD_MAX_DISPATCHED_COMMANDS));
    EXPECT_GT(recordedCalls().size(), size_t(OSD_MAX_DISPATCHED_COMMANDS) * 8 / 10);
    EXPECT_EQ(log.count("commands run from one line or command file"), 1);
    // Each refusal is said once, and a refused file is not reported as missing.
    EXPECT_EQ(log.count("nested more than"), 1);
    EXPECT_EQ(log.count("not found"), 0);
    EXPECT_EQ(osd_getExecDepth(), 0);
    recordedCalls().clear();
    EXPECT_EQ(osd_execFile(write("one.cfg", "rec y\n").c_str()), 0);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|y"}));
}

TEST_F(OsdFileTest, WrittenAliasesAndCvarsReadBackTheSame) {
    static int32_t number = 0;
    static uint32_t unsignedNumber = 0;
    static float single = 0;
    static double dbl = 0;
    static int32_t flag = 0;
    static char text[64] = "";
    static char emptied[16] = "start";
    static int32_t unsaved = 0;
    static OsdCvar rows[] = {
        {"w_number", "", &number, CVAR_TYPE_INT, -1000, 1000},
        {"w_unsigned", "", &unsignedNumber, CVAR_TYPE_UINT, 0, -1},
        {"w_single", "", &single, CVAR_TYPE_FLOAT, -10, 10},
        {"w_double", "", &dbl, CVAR_TYPE_DOUBLE, -10, 10},
        {"w_flag", "", &flag, CVAR_TYPE_BOOL, 0, 1},
        {"w_text", "", text, CVAR_TYPE_STRING, 0, 64},
        {"w_emptied", "", emptied, CVAR_TYPE_STRING, 0, 16},
        {"w_unsaved", "", &unsaved, CVAR_TYPE_INT | CVAR_NO_SAVE, 0, 10},
    };
    for (OsdCvar& row : rows) {
        row.flags &= ~CVAR_CHANGED;
        osd_registerCvar(&row, osd_defaultCvarHandler);
    }
    osd_dispatch("w_number -42; w_unsigned 3000000000; w_single 0.1234567; w_double 1.000000000001; w_flag 1",
                 0);
    osd_dispatch("w_text \"say \\\"hi\\\" \\\\ there\\nnext\\rline\"; w_emptied \"\"; w_unsaved 5", 0);
    osd_dispatch(
        "alias \"q\\\"name\" \"rec \\\"a;b\\\" \\\\x\\ny\"; alias plain \"rec p\"; alias gone \"rec g\"", 0);
    osd_dispatch("unalias gone", 0);
    const int32_t wantNumber = number;
    const uint32_t wantUnsigned = unsignedNumber;
    const float wantSingle = single;
    const double wantDouble = dbl;
    const std::string wantText = text;
    EXPECT_EQ(wantText, "say \"hi\" \\ there\nnext\rline");
    EXPECT_EQ(wantUnsigned, 3000000000u);

    const std::string path = tempDir() + "/settings.cfg";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    osd_writeAliases(file);
    osd_writeCvars(file);
    fclose(file);
    osd_writeAliases(nullptr);
    osd_writeCvars(nullptr);

    number = 0;
    unsignedNumber = 0;
    single = 0;
    dbl = 0;
    flag = 0;
    strcpy(text, "other");
    strcpy(emptied, "again");
    osd_dispatch("unalias \"q\\\"name\"; unalias plain", 0);
    recordedCalls().clear();

    EXPECT_EQ(osd_execFile(path.c_str()), 0);
    EXPECT_EQ(number, wantNumber);
    EXPECT_EQ(unsignedNumber, wantUnsigned);
    EXPECT_EQ(single, wantSingle);
    EXPECT_EQ(dbl, wantDouble);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(std::string(text), wantText);
    EXPECT_EQ(std::string(emptied), "");
    osd_dispatch("\"q\\\"name\"; plain; gone", 0);
    EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"rec|a;b|\\x\ny", "rec|p"}));

    std::ifstream in(path);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("w_unsaved"), std::string::npos);
    EXPECT_EQ(written.find("gone"), std::string::npos);
    EXPECT_NE(written.find("w_flag \"1\"\n"), std::string::npos);
    EXPECT_NE(written.find("w_number \"-42\"\n"), std::string::npos);
}

TEST_F(OsdTest, HelpAndListsymbols) {
    osd_dispatch("help exec", 0);
    EXPECT_TRUE(log.contains("exec <scriptfile>: executes a script"));
    osd_dispatch("help osdrows", 0);
    EXPECT_TRUE(log.contains("'osdrows' is '0'"));
    osd_dispatch("help nothing", 0);
    EXPECT_TRUE(log.contains("nothing: unknown command or cvar"));
    osd_dispatch("exec", 0);
    EXPECT_TRUE(log.contains("exec <scriptfile>: executes a script"));
    osd_dispatch("listsymbols osd", 0);
    EXPECT_TRUE(log.contains("Symbol listing for osd:"));
    EXPECT_TRUE(log.contains("Found 11 symbols"));
}

// The console's own notices (an unknown name, the history's heading, a listing line that begins with a
// changed cvar's mark) begin with the highlight prefix; with the game's style that is also the error
// prefix, and still they are logged at info level and not counted as errors.
TEST_F(OsdTest, NoticesInTheErrorColourAreNoErrors) {
    osd_setStyle(0, 0, 0, 4, 2, 4, "^14", "^14", "^14", 0);
    osd_dispatch("osdrows 7", 0); // a changed cvar: listed first with the highlight's mark
    log.clear();
    osd_dispatch("help nothing", 0);
    osd_dispatch("nosuch", 0);
    osd_dispatch("history", 0);
    osd_dispatch("listsymbols osdrows", 0);
    EXPECT_EQ(log.count(LOG_ERROR), 0);
    EXPECT_TRUE(log.has(LOG_INFO, "nothing: unknown command or cvar"));
    EXPECT_TRUE(log.has(LOG_INFO, "nosuch: unknown command or cvar"));
    EXPECT_TRUE(log.has(LOG_INFO, "Command history:"));
    EXPECT_TRUE(log.hasPrefix(LOG_INFO, "*osdrows"));
    EXPECT_EQ(osd_errorCount, 0);
}

} // namespace
