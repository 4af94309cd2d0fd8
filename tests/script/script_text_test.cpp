// The text keywords: printing, the message lines, quote editing and qsprintf, and the log lines.
#include "tests/script/script_testutil.h"

#include "editor/services/messages.h"
#include "engine/platform/timer.h"
#include "engine/video/videomode.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives quotes 0 to 7 storage of their own, so a test can set a quote's text, run a handler and
// read back the bytes the handler left. Quotes, game variables and logged lines persist from one
// run() to the next within a test, which is why tests with several cases reset the ones they check
// before each run.
class ScriptTextTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The eight buffers start zeroed, so each is an empty string, and they lie one after
        // another in memory. The tests of overlong and unterminated text depend on this: a write
        // or read past quote 3 lands in quote 4. The vector must keep its size from here on,
        // because scriptQuotes points into it.
        buffers.assign(8, {});
        for (size_t q = 0; q < buffers.size(); q++)
            scriptQuotes[q] = buffers[q].data();
    }
    // Fills the buffer with '#' before copying, so that a keyword which writes characters but no
    // terminator leaves visible '#' behind its text. The text and its terminator must fit the
    // buffer, so at most SCRIPT_QUOTE_SIZE - 1 characters.
    void setQuote(int q, const std::string& text) {
        buffers[size_t(q)].fill('#');
        memcpy(buffers[size_t(q)].data(), text.c_str(), text.size() + 1);
    }
    // Reads the fixture's buffer, not the pointer in scriptQuotes, and stops at the first zero
    // byte, so the buffer must hold a terminator.
    std::string quote(int q) const { return std::string(buffers[size_t(q)].data()); }
    // Looks for a line that equals the text exactly, at any position, so a cut or extended line
    // does not count.
    bool infoLogged(const std::string& text) const {
        for (const std::string& line : infoLines)
            if (line == text) return true;
        return false;
    }
    std::vector<std::array<char, SCRIPT_QUOTE_SIZE>> buffers;
};

TEST_F(ScriptTextTest, PrintQuoteAndError) {
    ScriptAsm a;
    // The operand -1 means that the text follows inline in the code, while imm(2) below names a
    // quote. The setvar after each keyword is a marker that runs only if the keyword moved on to
    // the right word.
    a.label("e").ins(K_PRINT, {-1}).str("hello console").ins(K_SETVAR, {var(1), 1});
    a.ins(K_QUOTE, {imm(2)}).ins(K_SETVAR, {var(2), 1}).ins(K_ENDEVENT);
    setQuote(2, "a message");
    ASSERT_TRUE(run(a)) << allLines();
    // The inline string was stepped over: the next instruction ran.
    EXPECT_EQ(gv(1), 1);
    EXPECT_EQ(gv(2), 1);
    EXPECT_TRUE(infoLogged("hello console")) << infoLines.size();
    EXPECT_TRUE(infoLogged("a message"));

    ScriptAsm b;
    b.label("e").ins(K_ERROR, {-1}).str("it broke").ins(K_SETVAR, {var(3), 1}).ins(K_ENDEVENT);
    // The error keyword's own text arrives as an info line. The handler then stops with its event
    // disabled, so run() is false and the setvar behind it leaves variable 3 at 0.
    EXPECT_FALSE(run(b));
    EXPECT_EQ(gv(3), 0);
    EXPECT_TRUE(infoLogged("it broke"));
    EXPECT_TRUE(infoLogged("ERROR executing EVENT_0. Event disabled."));

    // A long inline text: print writes all of it on the console, quote the message line's 255
    // characters.
    const std::string longText(300, 'q');
    // Inline text is not bound by the size of a quote buffer: of the 300 characters print logs all
    // 300 and quote the first 255.
    for (const int32_t keyword : {K_PRINT, K_QUOTE}) {
        SCOPED_TRACE(scriptKeywordNames[keyword]);
        infoLines.clear();
        ScriptAsm c;
        c.label("e").ins(keyword, {-1}).str(longText).ins(K_ENDEVENT);
        ASSERT_TRUE(run(c)) << allLines();
        EXPECT_TRUE(infoLogged(keyword == K_PRINT ? longText : longText.substr(0, 255)));
    }
}

// A text keyword that is the last word of the code has no quote operand to read: the machine reports
// the missing word and prints nothing.
TEST_F(ScriptTextTest, ATextKeywordAtTheEndOfTheCodePrintsNothing) {
    scriptGameVars[0].value = 2; // what a quote operand of 0 would name
    setQuote(2, "quote two");
    for (const int32_t keyword : {K_PRINT, K_QUOTE, K_ERROR}) {
        SCOPED_TRACE(scriptKeywordNames[keyword]);
        lines.clear();
        infoLines.clear();
        ScriptAsm a;
        // No endevent follows, so the keyword really is the last word. Were a 0 read behind it as
        // the operand, variable 0 would lead to quote 2, and its text would turn up among the info
        // lines.
        a.label("e").op(keyword);
        EXPECT_FALSE(run(a));
        EXPECT_EQ(errorCount(), 1) << allLines();
        // The single info line is the notice that the event was disabled; a second one would mean
        // that the keyword printed something.
        EXPECT_EQ(infoLines.size(), size_t(1)) << (infoLines.empty() ? "" : infoLines[0]);
        EXPECT_FALSE(infoLogged("quote two"));
        EXPECT_FALSE(infoLogged("(null)"));
    }
}

TEST_F(ScriptTextTest, PrintmessageSixteenOnlyOutsideTheThreeDView) {
    ScriptAsm a;
    a.label("e").ins(K_PRINTMESSAGE16, {-1}).str("status text").ins(K_ENDEVENT);
    // With tag 200 the keyword leaves the status line alone but still counts as a success, so the
    // handler runs to its end.
    videoModeTag = 200;
    statusLineText[0] = 0;
    ASSERT_TRUE(run(a));
    EXPECT_STREQ(statusLineText, "");
    videoModeTag = 0;
    // A start value that differs from the tick count, so the check below shows that the message
    // was stamped with the current tick.
    editorMessageTime = -5;
    timer_tickCount = 4321;
    ASSERT_TRUE(run(a));
    EXPECT_STREQ(statusLineText, "status text");
    EXPECT_EQ(editorMessageTime, 4321);
}

TEST_F(ScriptTextTest, QuoteNumbersAreChecked) {
    // Only the pointer is cleared, which makes 5 a number within range that has no buffer, as
    // opposed to 16384 and -1, which are out of range.
    scriptQuotes[5] = nullptr;
    struct Case {
        std::vector<int32_t> words;
        const char* text;
    };
    const Case cases[] = {
        {{K_QSTRCPY, imm(16384), imm(1)}, "Line 1, qstrcpy: Invalid quote number 16384!"},
        {{K_QSTRCPY, imm(-1), imm(1)}, "Line 1, qstrcpy: Invalid quote number -1!"},
        {{K_QSTRCPY, imm(5), imm(1)}, "Line 1, qstrcpy: Null quote 5!"},
        {{K_QSTRCAT, imm(1), imm(5)}, "Line 1, qstrcat: Null quote 5!"},
        {{K_REDEFINEQUOTE, 1, 5}, "Line 1, redefinequote: Null quote 5!"},
        {{K_REDEFINEQUOTE, 16384, 1}, "Line 1, redefinequote: Invalid quote number 16384!"},
        {{K_REDEFINEQUOTE, -3, 1}, "Line 1, redefinequote: Invalid quote number -3!"},
    };
    setQuote(1, "one");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        lines.clear();
        ScriptAsm a;
        a.label("e").op(c.words[0]);
        for (size_t k = 1; k < c.words.size(); k++)
            a.w(c.words[k]);
        a.ins(K_ENDEVENT);
        EXPECT_FALSE(run(a));
        EXPECT_TRUE(logged("ctexec", c.text)) << allLines();
        // In the qstrcat row and the first redefinequote row quote 1 is the target, so here the
        // check shows that a bad source is found before anything is written.
        EXPECT_EQ(quote(1), "one");
    }
}

TEST_F(ScriptTextTest, QuoteEditing) {
    setQuote(1, "abcdef");
    setQuote(2, "xyz");
    struct Case {
        const char* name;
        std::vector<int32_t> operands; // after the keyword: quote 3 is written
        int32_t keyword;
        std::string expected;
    };
    // qsubstr takes target, source, start and length, and replaces the target: from "abcdef",
    // start 2 and length 3 give "cde", and start 4 with length 30 stops at the end with "ef". The
    // cat keywords extend "start" instead. A negative count for qstrncat appends nothing and is no
    // error, unlike a negative length for qsubstr.
    const Case cases[] = {
        {"substr 2 3", {imm(3), imm(1), imm(2), imm(3)}, K_QSUBSTR, "cde"},
        {"substr from 10", {imm(3), imm(1), imm(10), imm(3)}, K_QSUBSTR, ""},
        {"substr past the end", {imm(3), imm(1), imm(4), imm(30)}, K_QSUBSTR, "ef"},
        {"substr of length 0", {imm(3), imm(1), imm(0), imm(0)}, K_QSUBSTR, ""},
        {"cpy", {imm(3), imm(2)}, K_QSTRCPY, "xyz"},
        {"cat", {imm(3), imm(1)}, K_QSTRCAT, "startabcdef"},
        {"ncat 2", {imm(3), imm(1), imm(2)}, K_QSTRNCAT, "startab"},
        {"ncat -4", {imm(3), imm(1), imm(-4)}, K_QSTRNCAT, "start"},
        {"ncat 100", {imm(3), imm(2), imm(100)}, K_QSTRNCAT, "startxyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since the cat rows append to whatever quote 3 holds.
        setQuote(3, "start");
        ScriptAsm a;
        a.label("e").op(c.keyword).words(c.operands);
        a.ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(quote(3), c.expected);
    }
    // A negative start or length is an error and writes nothing.
    for (const auto& [start, length] : {std::pair{-1, 3}, std::pair{2, -1}}) {
        setQuote(3, "kept");
        lines.clear();
        ScriptAsm a;
        a.label("e").ins(K_QSUBSTR, {imm(3), imm(1), imm(start), imm(length)}).ins(K_ENDEVENT);
        EXPECT_FALSE(run(a));
        EXPECT_EQ(errorCount(), 1);
        EXPECT_EQ(quote(3), "kept");
    }
    // redefinequote and qstrlen.
    ScriptAsm a;
    // redefinequote names the target first, then the source. As quote(4) reads the fixture's own
    // buffer, the check below shows that the text was copied there and not merely that the pointer
    // was moved.
    a.label("e").ins(K_REDEFINEQUOTE, {4, 1}).ins(K_QSTRLEN, {var(1), imm(4)});
    a.ins(K_QSTRLEN, {var(2), -1}).str("twelve chars").ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(quote(4), "abcdef");
    EXPECT_EQ(gv(1), 6);
    EXPECT_EQ(gv(2), 12);
    // Quote 0 is a quote like the others.
    ScriptAsm b;
    // The second copy reads what the first one wrote, so quote 5 ends as "xyz" only if quote 0
    // works both as target and as source.
    b.label("e").ins(K_QSTRCPY, {imm(0), imm(2)}).ins(K_QSTRCPY, {imm(5), imm(0)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(b)) << allLines();
    EXPECT_EQ(quote(0), "xyz");
    EXPECT_EQ(quote(5), "xyz");
}

// An operand naming an array that does not exist cannot be read: the keyword reports that one error,
// prints nothing and writes no quote or target.
TEST_F(ScriptTextTest, AnOperandThatCannotBeReadStopsTheKeywordBeforeItActs) {
    setQuote(1, "abcdef");
    setQuote(2, "%d!");
    // Outside the 3D view printmessage16 would write the status line, so finding that line empty
    // below is evidence that the keyword stopped early.
    videoModeTag = 0;
    statusLineText[0] = 0;
    const int32_t bad = elem(200, 0);
    // A quote operand that cannot be read is also no quote number: two messages.
    struct Case {
        int32_t keyword;
        std::vector<int32_t> operands;
        int errors;
    };
    // The count depends on the operand's role. An unreadable source quote gives two messages, as
    // in the second qstrcat row; an unreadable target quote, or a plain number such as a length or
    // a value for %d, gives one.
    const Case cases[] = {
        {K_PRINT, {bad}, 2},
        {K_ERROR, {bad}, 2},
        {K_PRINTMESSAGE16, {bad}, 2},
        {K_QSPRINTF, {bad, imm(2), imm(5), -1}, 1},
        {K_QSPRINTF, {imm(3), bad, imm(5), -1}, 2},
        {K_QSPRINTF, {imm(3), imm(2), bad, -1}, 1},
        {K_QSTRCAT, {bad, imm(1)}, 1},
        {K_QSTRCAT, {imm(3), bad}, 2},
        {K_QSTRCPY, {imm(3), bad}, 2},
        {K_QSTRNCAT, {imm(3), imm(1), bad}, 1},
        {K_QSUBSTR, {imm(3), imm(1), bad, imm(2)}, 1},
        {K_QSUBSTR, {imm(3), imm(1), imm(1), bad}, 1},
        {K_QSTRLEN, {var(1), bad}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(scriptKeywordNames[c.keyword]);
        setQuote(3, "kept");
        // A value that no keyword here would produce; only the qstrlen row has variable 1 as its
        // target.
        setGv(1, 12345);
        lines.clear();
        infoLines.clear();
        ScriptAsm a;
        a.label("e").op(c.keyword).words(c.operands);
        a.ins(K_ENDEVENT);
        EXPECT_FALSE(run(a));
        EXPECT_EQ(errorCount(), c.errors) << allLines();
        EXPECT_EQ(quote(3), "kept");
        EXPECT_EQ(gv(1), 12345);
        EXPECT_STREQ(statusLineText, "");
        // The one console line is the notice that the event was disabled.
        EXPECT_EQ(infoLines.size(), size_t(1)) << (infoLines.empty() ? "" : infoLines[0]);
    }
}

TEST_F(ScriptTextTest, QuotesHoldAtMost127Characters) {
    const std::string longText(200, 'k');
    ScriptAsm a;
    a.label("e").ins(K_QSTRCPY, {imm(3), -1}).str(longText).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(quote(3), std::string(127, 'k'));

    setQuote(1, std::string(100, 'a'));
    setQuote(2, std::string(100, 'b'));
    ScriptAsm b;
    b.label("e").ins(K_QSTRCAT, {imm(1), imm(2)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(b));
    // The buffer has room for 127 characters and a terminator, so after 100 of 'a' only 27 of 'b'
    // fit.
    EXPECT_EQ(quote(1), std::string(100, 'a') + std::string(27, 'b'));
    setQuote(1, std::string(100, 'a'));
    ScriptAsm c;
    // The count of 50 is below the source's length but above the 27 places left, so the room in
    // the target decides, not the count.
    c.label("e").ins(K_QSTRNCAT, {imm(1), imm(2), imm(50)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(c));
    EXPECT_EQ(quote(1).size(), size_t(127));
    // A quote copied onto itself.
    setQuote(1, "same");
    ScriptAsm d;
    // Source and target are the same buffer, and the first appended character overwrites the
    // terminator that ends the source. A copy that looked for that terminator as it went would run
    // on, so the expected text is exactly two copies.
    d.label("e").ins(K_QSTRCAT, {imm(1), imm(1)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(d));
    EXPECT_EQ(quote(1), "samesame");
}

// A quote buffer whose 128 bytes hold no terminator is 127 characters long for every keyword that
// reads it: the bytes after the buffer (here the next quote's text) are never part of it.
TEST_F(ScriptTextTest, AnUnterminatedQuoteIsReadToItsSizeOnly) {
    // Fills the last byte too, leaving no terminator. Reading quote(2) from the test itself would
    // therefore run on into the next buffer.
    buffers[2].fill('x');
    setQuote(3, "TAIL");
    const std::string expected(127, 'x');
    struct Case {
        const char* name;
        int32_t keyword;
    };
    const Case cases[] = {{"print", K_PRINT}, {"quote", K_QUOTE}, {"error", K_ERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        infoLines.clear();
        ScriptAsm a;
        a.label("e").ins(c.keyword, {imm(2)}).ins(K_ENDEVENT);
        // The result is not checked because it differs by keyword: error disables its event even
        // when it prints correctly.
        run(a);
        EXPECT_TRUE(infoLogged(expected)) << (infoLines.empty() ? "" : infoLines[0]);
    }
    videoModeTag = 0;
    ScriptAsm b;
    b.label("e").ins(K_PRINTMESSAGE16, {imm(2)}).ins(K_QSTRLEN, {var(1), imm(2)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(b)) << allLines();
    EXPECT_EQ(std::string(statusLineText), expected);
    EXPECT_EQ(gv(1), 127);
    // Copied into another quote, it is terminated there.
    ScriptAsm c;
    c.label("e").ins(K_QSTRCPY, {imm(4), imm(2)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(c)) << allLines();
    EXPECT_EQ(quote(4), expected);
}

// One format with its arguments; the test itself appends the -1 that ends the argument list.
struct SprintfCase {
    const char* name;
    std::string format;
    std::vector<int32_t> args; // operand codes
    std::string expected;
};

TEST_F(ScriptTextTest, QsprintfDirectives) {
    setQuote(2, "QUOTE");
    float f = 2.5f;
    int32_t fbits;
    // A game variable holds an integer, so the float is stored as its bit pattern, which %f turns
    // back into 2.500000.
    memcpy(&fbits, &f, sizeof fbits);
    setGv(10, fbits);
    setGv(11, -123456789);
    // Whatever is not a directive with an argument left for it is copied as it stands. In "%lx%d"
    // the "%lx" uses up no argument, so %d gets the 4; "%%" stays two characters and the d behind
    // it is plain text. %s takes a quote number and yields nothing for a number out of range or a
    // null quote.
    const SprintfCase cases[] = {
        {"two directives, one argument", "%d apples %d", {imm(7)}, "7 apples %d"},
        {"ld", "n=%ld.", {var(11)}, "n=-123456789."},
        {"l without d", "%lx%d", {imm(4)}, "%lx4"},
        {"x", "%x", {imm(7)}, "%x"},
        {"per cent per cent", "%%d", {imm(7)}, "%%d"},
        {"float", "%f", {var(10)}, "2.500000"},
        {"quote", "[%s]", {imm(2)}, "[QUOTE]"},
        {"quote 0", "[%s]", {imm(0)}, "[zero]"},
        {"negative quote", "[%s]", {imm(-1)}, "[]"},
        {"quote too high", "[%s]", {var(12)}, "[]"},
        {"null quote", "[%s]", {imm(6)}, "[]"},
        {"trailing per cent", "50%", {}, "50%"},
        {"no arguments", "%d", {}, "%d"},
    };
    setGv(12, 16384);
    setQuote(0, "zero");
    scriptQuotes[6] = nullptr;
    for (const SprintfCase& c : cases) {
        SCOPED_TRACE(c.name);
        setQuote(1, c.format);
        setQuote(3, "old");
        ScriptAsm a;
        a.label("e").ins(K_QSPRINTF, {imm(3), imm(1)});
        for (const int32_t arg : c.args)
            a.w(arg);
        a.w(-1).ins(K_SETVAR, {var(1), 1}).ins(K_ENDEVENT);
        // Cleared for each case, or the 1 left by the case before would satisfy the check at the
        // end.
        setGv(1, 0);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(quote(3), c.expected);
        EXPECT_EQ(gv(1), 1); // the -1 was consumed
    }
}

TEST_F(ScriptTextTest, QsprintfOutputAndArgumentLimits) {
    // 20 arguments of ten characters each: cut to 127.
    setQuote(1, std::string(40, 'x') + "%d%d%d%d%d%d%d%d%d%d%d%d");
    setQuote(4, "next"); // the buffer after quote 3's
    ScriptAsm a;
    a.label("e").ins(K_QSPRINTF, {imm(3), imm(1)});
    setGv(1, 1000000000);
    for (int k = 0; k < 12; k++)
        a.w(var(1));
    a.w(-1).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    std::string expected = std::string(40, 'x');
    for (int k = 0; k < 12; k++)
        expected += "1000000000";
    // The full text would be 40 + 12 * 10 = 160 characters. The cut at 127 keeps the 40 of 'x',
    // eight whole numbers and seven digits of the ninth.
    EXPECT_EQ(quote(3), expected.substr(0, 127));
    EXPECT_EQ(quote(4), "next");

    // 32 arguments and the -1 are fine; a 33rd argument where the -1 belongs is an error.
    for (const int count : {32, 33}) {
        SCOPED_TRACE(count);
        lines.clear();
        setQuote(1, "%d");
        setQuote(3, "old");
        ScriptAsm b;
        b.label("e").ins(K_QSPRINTF, {imm(3), imm(1)});
        // The values count up from 0 while the format has a single %d, so "0" shows that the first
        // argument was used and the other 31 were read without effect. With 33 the target keeps
        // "old".
        for (int k = 0; k < count; k++)
            b.w(imm(k));
        b.w(-1).ins(K_ENDEVENT);
        EXPECT_EQ(run(b), count == 32) << allLines();
        EXPECT_EQ(quote(3), count == 32 ? "0" : "old");
    }
}

TEST_F(ScriptTextTest, AddlogvarNamesItsOperand) {
    int32_t perBlock[40] = {};
    perBlock[1] = 71;
    // Element 2 is the only one that is not zero, so -9 proves the index, whether it is given as a
    // constant or through the variable "idx", which holds 2.
    int16_t arrayData[4] = {0, 0, -9, 0};
    scriptGameVars[1].name = "plain";
    scriptGameVars[1].value = 42;
    // A per-block variable's value is the address of its storage. Entry 1 is the only one that is
    // not zero, so 71 in the log shows that this entry was read.
    scriptGameVars[2] = {reinterpret_cast<intptr_t>(perBlock), 0, "blocky", SCRIPT_VAR_PER_BLOCK};
    scriptGameVars[3].name = nullptr;
    scriptGameVars[4].name = "idx";
    scriptGameVars[4].value = 2;
    scriptGameArrays[1] = {"arr", arrayData, SCRIPT_ARRAY_INT16, 4, 4};
    scriptGameArrayCount = 2;
    struct Case {
        int32_t code;
        std::string expected;
    };
    // A negated operand has the minus before its name and its value negated, as in -plain=-42. The
    // variable without a name is logged as three question marks; they are escaped here because two
    // of them followed by '=' form a trigraph.
    const Case cases[] = {
        {var(1), "L12: plain=42"},
        {neg(var(1)), "L12: -plain=-42"},
        {var(2), "L12: (event 0) blocky=71"},
        {var(3), "L12: ?\?\?=0"},
        {neg(local(3)), "L12: -.local[3]=-5"},
        {elem(1, 2), "L12: arr[2]=-9"},
        {elemVar(1, var(4)), "L12: arr[idx]=-9"},
        {imm(-4), "L12: (immediate constant)=-4"},
        {member(S_WALL, WAL_X, 1), "L12: wall[1].x=0"},
        {member(S_WALL, WAL_PICNUM, 1), "L12: wall[1].picnum=0"},
        {member(S_SECTOR, SEC_FLOORZ, 0), "L12: sector[0].floorz=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        infoLines.clear();
        ScriptAsm a;
        a.line(12).label("e").ins(K_SETVAR, {local(3), 5}).ins(K_ADDLOGVAR, {c.code}).ins(K_ENDEVENT);
        load(a).event(0, "e", 4);
        // The counts make sector 0 and wall 1 existing records, so the member operands above can
        // be read.
        numsectors = 1;
        numwalls = 2;
        Script_RunEvent(0, -1);
        EXPECT_TRUE(infoLogged(c.expected)) << (infoLines.empty() ? "" : infoLines[0]);
    }
    // Structure 3 names a tsprite below member 23 and a light from 23 on; a plain sprite has no member
    // 23. Reading some of these fails; the line names the operand all the same.
    const Case prefixes[] = {
        {member(S_TSPRITE_LIGHT, 0, 1), "L12: tsprite[1].x="},
        {member(S_TSPRITE_LIGHT, 23, 1), "L12: light[1].x="},
        {member(S_TSPRITE_LIGHT, 39, 1), "L12: light[1].active="},
        {member(S_SPRITE, 23, 1), "L12: sprite[1].???"
                                  "="},
    };
    for (const Case& c : prefixes) {
        SCOPED_TRACE(c.expected);
        infoLines.clear();
        ScriptAsm a;
        a.line(12).label("e").ins(K_ADDLOGVAR, {c.code}).ins(K_ENDEVENT);
        load(a).event(0, "e", 4);
        Script_RunEvent(0, -1);
        bool found = false;
        // rfind with position 0 tests whether the line begins with the text. The value behind the
        // '=' is left open, since the read may have failed.
        for (const std::string& line : infoLines)
            found = found || line.rfind(c.expected, 0) == 0;
        EXPECT_TRUE(found) << (infoLines.empty() ? "" : infoLines[0]);
    }
    infoLines.clear();
    ScriptAsm b;
    // addlog takes no operand and logs the current line number, set to 12 here; debug logs the
    // plain number that follows it in the code.
    b.line(12).label("e").ins(K_ADDLOG).ins(K_DEBUG, {-77}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(b));
    EXPECT_TRUE(infoLogged("L=12"));
    EXPECT_TRUE(infoLogged("-77"));
}

} // namespace
