// The script tokenizer over files written into a search folder, and the symbol table.
#include "engine/files/grp.h"
#include "engine/core/log.h"
#include "engine/console/scriptfile.h"
#include "engine/files/vfs.h"
#include "tests/support/bounds_testutil.h"
#include "tests/support/files_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace filestest;

namespace {

class ScriptFileTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_EQ(vfs_addSearchDir(tempDir().c_str(), 1), 0);
        log.attach();
    }
    ScriptFile* load(const std::string& text) {
        writeFile(tempDir() + "/test.def", text);
        return scriptfile_load("test.def");
    }
    LogCapture log{LOG_WARNING};
};

enum class Op { Token, Int, Double, Symbol, AtEnd, Braces };

struct Step {
    Op op;
    int result;
    const char* text = nullptr; // token expected (for Braces: the token after the block's closing
                                // brace, "" at the end); for errors, the message logged
    double number = 0;          // value expected from Int, Double and Symbol (also on failure)
    int line = 0;               // line of the token read (0: not checked)
};

struct TokenCase {
    const char* name;
    const char* text;
    std::vector<Step> steps;
};

const TokenCase tokenCases[] = {
    {"EmptyFile", "", {{Op::AtEnd, 1}, {Op::Token, -2, "test.def:1: Unexpected EOF!"}}},
    {"QuotesJoin", "a\"\"b", {{Op::Token, 0, "ab", 0, 1}, {Op::AtEnd, 1}}},
    {"EmptyQuotedToken",
     "x \"\" y",
     {{Op::Token, 0, "x"}, {Op::Token, 0, ""}, {Op::Token, 0, "y"}, {Op::AtEnd, 1}}},
    {"EscapedQuote",
     "a\\\"b \"c\\\"d e\"",
     {{Op::Token, 0, "a\"b"}, {Op::Token, 0, "c\"d e"}, {Op::AtEnd, 1}}},
    {"SlashesInQuotesStartComment", "\"a//b\" x\ny", {{Op::Token, 0, "a"}, {Op::Token, 0, "y", 0, 2}}},
    {"StarSlashClosesAtOnce", "x/*/y", {{Op::Token, 0, "x"}, {Op::Token, 0, "y"}, {Op::AtEnd, 1}}},
    {"Comments",
     "a // one\n/* two\nthree */ b",
     {{Op::Token, 0, "a", 0, 1}, {Op::Token, 0, "b", 0, 3}, {Op::AtEnd, 1}}},
    {"LineBreaks",
     "a\r\nb\n\rc\rd\ne",
     {{Op::Token, 0, "a", 0, 1},
      {Op::Token, 0, "b", 0, 2},
      {Op::Token, 0, "c", 0, 3},
      {Op::Token, 0, "d", 0, 4},
      {Op::Token, 0, "e", 0, 5}}},
    {"Integers",
     "010 0x10 -010 007 00x1F 0",
     {{Op::Int, 0, nullptr, 10},
      {Op::Int, 0, nullptr, 16},
      {Op::Int, 0, nullptr, -8},
      {Op::Int, 0, nullptr, 7},
      {Op::Int, 0, nullptr, 31},
      {Op::Int, 0, nullptr, 0},
      {Op::Int, -1, "test.def:1: Unexpected EOF!"}}},
    {"IntegerError",
     "1\n2\n 12ab 5",
     {{Op::Int, 0, nullptr, 1},
      {Op::Int, 0, nullptr, 2},
      {Op::Int, -2, "test.def:3: Expected an integer, got 'ab'", 12, 3},
      {Op::Int, 0, nullptr, 5}}},
    {"Doubles",
     "1.5e2 2e3 -0.25 +4 1e-2 - 1.2.3 7",
     {{Op::Double, 0, nullptr, 150},
      {Op::Double, 0, nullptr, 2000},
      {Op::Double, 0, nullptr, -0.25},
      {Op::Double, 0, nullptr, 4},
      {Op::Double, 0, nullptr, 0.01},
      {Op::Double, 0, nullptr, 0},
      {Op::Double, -2, "test.def:1: Expected a float, got '.3'", 1.2},
      {Op::Double, 0, nullptr, 7}}},
    {"Symbols",
     "0X1F Tile 12 -3 nothing\n",
     {{Op::Symbol, 0, nullptr, 31},
      {Op::Symbol, 0, nullptr, 4096},
      {Op::Symbol, 0, nullptr, 12},
      {Op::Symbol, 0, nullptr, -3},
      {Op::Symbol, -2, "test.def:1: Expected a symbol, got 'nothing'"},
      {Op::Symbol, -1}}},
    {"Braces",
     "{ a { b } c } d",
     {{Op::Braces, 0, "d"},
      {Op::Token, 0, "a"},
      {Op::Token, 0, "{"},
      {Op::Token, 0, "b"},
      {Op::Token, 0, "}"},
      {Op::Token, 0, "c"},
      {Op::Token, 0, "}"},
      {Op::Token, 0, "d"}}},
    {"BracesUnclosed", "{ a { b }", {{Op::Braces, 0, ""}, {Op::AtEnd, 1}}},
    {"BracesNested",
     "x { { } { { } } } y }",
     {{Op::Token, 0, "x"}, {Op::Braces, 0, "y"}, {Op::Token, 0, "{"}}},
    {"BracesExpected", "\n x", {{Op::Braces, -1, "test.def:2: Expected '{'"}}},
};

class ScriptFileTokenTest : public ScriptFileTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ScriptFileTokenTest, Steps) {
    const TokenCase& c = GetParam();
    scriptfile_defineSymbol("TILE", 4096);
    ScriptFile* script = load(c.text);
    ASSERT_NE(script, nullptr);
    for (size_t i = 0; i < c.steps.size(); i++) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        log.clear();
        int result = 0;
        switch (step.op) {
        case Op::Token: {
            char* token;
            result = scriptfile_nextToken(script, &token);
            if (result == 0) {
                EXPECT_STREQ(token, step.text);
            }
            break;
        }
        case Op::Int: {
            int32_t value = -12345;
            result = scriptfile_readInt(script, &value);
            if (result != -1) {
                EXPECT_EQ(value, int32_t(step.number));
            }
            break;
        }
        case Op::Double: {
            double value = -12345;
            result = scriptfile_readDouble(script, &value);
            if (result != -1) {
                EXPECT_DOUBLE_EQ(value, step.number);
            }
            break;
        }
        case Op::Symbol: {
            int32_t value = -12345;
            result = scriptfile_readSymbol(script, &value);
            if (result == 0) {
                EXPECT_EQ(value, int32_t(step.number));
            }
            break;
        }
        case Op::AtEnd:
            result = scriptfile_atEnd(script);
            break;
        case Op::Braces: {
            char* blockEnd = nullptr;
            result = scriptfile_findBraces(script, &blockEnd);
            if (result == 0) {
                // The matching brace is a token of its own; the inner braces would be followed by
                // another token.
                std::string after;
                if (blockEnd < script->end) {
                    EXPECT_STREQ(blockEnd, "}");
                    const char* next = blockEnd + 2;
                    if (next < script->end) after = next;
                }
                EXPECT_EQ(after, step.text);
                EXPECT_TRUE(blockEnd == script->end || script->cursor[-1] == '{');
            }
            break;
        }
        }
        EXPECT_EQ(result, step.result);
        if (result < 0 && step.text) {
            ASSERT_EQ(log.entries().size(), 1u);
            EXPECT_EQ(log.lines()[0], step.text);
        } else if (step.result >= 0 || step.op == Op::Symbol) {
            EXPECT_TRUE(log.entries().empty()) << log.lines()[0];
        }
        if (step.line) {
            EXPECT_EQ(scriptfile_lineOf(script, script->tokenStart), step.line);
        }
    }
    scriptfile_free(script);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ScriptFileTokenTest, ::testing::ValuesIn(tokenCases),
                         [](const ::testing::TestParamInfo<TokenCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ScriptFileTest, EmptyFileRecord) {
    ScriptFile* script = load("");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->lineCount, 1);
    EXPECT_EQ(script->textLength, 2);
    EXPECT_EQ(scriptfile_nextTokenQuiet(script), nullptr);
    EXPECT_TRUE(log.entries().empty());
    scriptfile_free(script);
    EXPECT_EQ(scriptfile_load("missing.def"), nullptr);
    EXPECT_TRUE(log.entries().empty());
    scriptfile_free(nullptr);
}

// The processed text is written over the raw text: a leading separator gives a leading NUL, runs of
// separators give one NUL, and the line table records where each break fell.
TEST_F(ScriptFileTest, ProcessedTextAndLineTable) {
    ScriptFile* script = load("  ab\t\"c d\"\n\n/* x */e");
    ASSERT_NE(script, nullptr);
    const char expected[] = "\0ab\0c d\0e\0";
    ASSERT_EQ(script->textLength, int32_t(sizeof expected));
    EXPECT_EQ(std::string(script->text, size_t(script->textLength)), std::string(expected, sizeof expected));
    EXPECT_EQ(script->end, script->text + script->textLength - 1);
    ASSERT_EQ(script->lineCount, 3);
    EXPECT_EQ(script->lineOffsets[0], 7);
    EXPECT_EQ(script->lineOffsets[1], 7);
    EXPECT_EQ(script->lineOffsets[2], 10);
    scriptfile_free(script);
}

TEST_F(ScriptFileTest, SymbolTable) {
    int32_t value = 0;
    EXPECT_EQ(scriptfile_lookupSymbol("red", &value), 0);
    EXPECT_EQ(scriptfile_defineSymbol("Red", 5), 1);
    EXPECT_EQ(scriptfile_defineSymbol("green", -7), 1);
    EXPECT_EQ(scriptfile_lookupSymbol("RED", &value), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(scriptfile_defineSymbol("rED", 6), 1);           // overwritten in place
    EXPECT_EQ(scriptSymbols.used, int32_t((3 + 5) + (5 + 5))); // name, NUL and 4 value bytes each
    EXPECT_EQ(scriptfile_lookupSymbol("red", &value), 1);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(scriptfile_lookupSymbol("Green", &value), 1);
    EXPECT_EQ(value, -7);
    // Many symbols grow the buffer past its first 256 bytes.
    for (int i = 0; i < 100; i++)
        scriptfile_defineSymbol(("symbol" + std::to_string(i)).c_str(), i);
    EXPECT_GE(scriptSymbols.capacity, scriptSymbols.used);
    EXPECT_EQ(scriptfile_lookupSymbol("SYMBOL99", &value), 1);
    EXPECT_EQ(value, 99);
    // Hexadecimal literals: truncated to 32 bits with a warning; no digits gives 0.
    EXPECT_EQ(scriptfile_lookupSymbol("0x123456789", &value), 1);
    EXPECT_EQ(value, 0x23456789);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.lines()[0], "value 0x0000000123456789 truncated to 32 bits.");
    EXPECT_EQ(scriptfile_lookupSymbol("0xg", &value), 1);
    EXPECT_EQ(value, 0);
    scriptfile_clearSymbolTable();
    EXPECT_EQ(scriptSymbols.used, 0);
    EXPECT_EQ(scriptSymbols.capacity, 0);
    EXPECT_EQ(scriptfile_lookupSymbol("red", &value), 0);
}

// 100,000 distinct names (as a large NAMES.H gives): every one is found in any case with its own value,
// redefining one changes it in place, and names never defined stay unknown.
TEST_F(ScriptFileTest, ManySymbolsKeepTheirValues) {
    constexpr int kNames = 100000;
    for (int i = 0; i < kNames; i++)
        ASSERT_EQ(scriptfile_defineSymbol(("Tile_" + std::to_string(i)).c_str(), i * 7 - 3), 1);
    const int32_t used = scriptSymbols.used;
    scriptfile_defineSymbol("TILE_77777", 12345);
    EXPECT_EQ(scriptSymbols.used, used);
    for (int i = 0; i < kNames; i++) {
        int32_t value = 0;
        const std::string name = (i % 2 ? "tile_" : "TILE_") + std::to_string(i);
        ASSERT_EQ(scriptfile_lookupSymbol(name.c_str(), &value), 1) << name;
        ASSERT_EQ(value, i == 77777 ? 12345 : i * 7 - 3) << name;
    }
    int32_t value = 0;
    EXPECT_EQ(scriptfile_lookupSymbol("tile_100000", &value), 0);
    EXPECT_EQ(scriptfile_lookupSymbol("tile_", &value), 0);
    EXPECT_EQ(scriptfile_lookupSymbol("tile_1000000", &value), 0);
    // Cleared, the table forgets them all, and fills again from nothing.
    scriptfile_clearSymbolTable();
    EXPECT_EQ(scriptfile_lookupSymbol("tile_5", &value), 0);
    scriptfile_defineSymbol("tile_5", 1);
    EXPECT_EQ(scriptfile_lookupSymbol("TILE_5", &value), 1);
    EXPECT_EQ(value, 1);
}

// A table holding one name twice (written by hand: definitions never add a second record) gives the
// value of the first record, however the names are spelled, and a definition overwrites that first one.
TEST_F(ScriptFileTest, FirstRecordOfANameWins) {
    int32_t value = 0;
    scriptfile_defineSymbol("pad", 0); // the table exists and has been looked at once
    EXPECT_EQ(scriptfile_lookupSymbol("pad", &value), 1);
    const std::string records = std::string("Alpha\0\x01\0\0\0", 10) + std::string("beta\0\x02\0\0\0", 9) +
                                std::string("ALPHA\0\x03\0\0\0", 10) + std::string("BETA\0\x04\0\0\0", 9);
    const int32_t start = scriptSymbols.used;
    for (size_t i = 0; i < records.size(); i++)
        scriptfile_defineSymbol(("filler" + std::to_string(i)).c_str(), 0); // room for the records
    scriptSymbols.used = start;
    memcpy(scriptSymbols.records + start, records.data(), records.size());
    scriptSymbols.used = start + int32_t(records.size());
    EXPECT_EQ(scriptfile_lookupSymbol("alpha", &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(scriptfile_lookupSymbol("Beta", &value), 1);
    EXPECT_EQ(value, 2);
    scriptfile_defineSymbol("ALPHA", 9);
    EXPECT_EQ(scriptSymbols.used, start + int32_t(records.size()));
    EXPECT_EQ(uint8_t(scriptSymbols.records[start + 6]), 9u);  // the first record changed
    EXPECT_EQ(uint8_t(scriptSymbols.records[start + 25]), 3u); // the third kept its value
    EXPECT_EQ(scriptfile_lookupSymbol("alpha", &value), 1);
    EXPECT_EQ(value, 9);
    // A table shortened by hand is indexed again: the names past its end are gone.
    scriptSymbols.used = start + 10;
    EXPECT_EQ(scriptfile_lookupSymbol("alpha", &value), 1);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(scriptfile_lookupSymbol("beta", &value), 0);
}

// A file that yields fewer bytes than its length claims is tokenized only as far as it was read. The
// kernel's attribute files report 4096 bytes and hold a few.
TEST_F(ScriptFileTest, ShortReadParsesOnlyWhatWasRead) {
    const char* attribute = "/sys/devices/system/cpu/online";
    if (access(attribute, R_OK) != 0) GTEST_SKIP() << "no " << attribute;
    ASSERT_EQ(symlink(attribute, (tempDir() + "/short.def").c_str()), 0);
    ScriptFile* script = scriptfile_load("short.def");
    ASSERT_NE(script, nullptr);
    const char* token = scriptfile_nextTokenQuiet(script);
    ASSERT_NE(token, nullptr);
    EXPECT_GE(token[0], '0');
    EXPECT_LE(token[0], '9');
    EXPECT_EQ(scriptfile_nextTokenQuiet(script), nullptr);
    EXPECT_LT(script->textLength, 64);
    EXPECT_EQ(script->lineCount, 2);
    scriptfile_free(script);
}

// A script larger than a whole-file read may be (sparse files, so no disk is used), up to and past the
// 2 GiB that a 32-bit length cannot count, is refused with a message naming it, not read as empty.
TEST_F(ScriptFileTest, AScriptTooLargeToReadWholeIsRefusedWithAMessage) {
    const std::vector<uint8_t> head = {'d', 'e', 'f', 'i', 'n', 'e', ' ', 'A', ' ', '1', '\n'};
    for (const int64_t length : {int64_t(VFS_WHOLE_FILE_MAX) + 1, int64_t(1) << 31, (int64_t(1) << 32) + 1}) {
        SCOPED_TRACE(length);
        log.clear();
        ASSERT_EQ(boundstest::writeSparseFile(tempDir() + "/huge.mhk", head, length), 0);
        EXPECT_EQ(scriptfile_load("huge.mhk"), nullptr);
        EXPECT_TRUE(log.has(LOG_ERROR, "huge.mhk: a file of " + std::to_string(length) +
                                           " bytes is too large to read whole (the limit is " +
                                           std::to_string(VFS_WHOLE_FILE_MAX) + " bytes)."));
    }
}

} // namespace
