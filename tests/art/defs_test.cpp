// The DEF loader and the language: keywords, unknown words, includes and their depth, symbols, the
// ignored statements, modules, quit requests.
#include "tests/art/defs_testutil.h"

#include "app/install.h"
#include "engine/art/defs_local.h"
#include "engine/console/scriptfile.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "engine/platform/input.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using deftest::DefTest;
using Lines = std::vector<std::string>;

bool isDummy16(int tile, int width, int height) {
    return tileSize[tile].x == width && tileSize[tile].y == height && tiles_isDummy(tile);
}

struct LanguageCase {
    const char* name;
    const char* text;
    Lines problems;          // every error and warning of the load, in order
    std::vector<int> tiles;  // tiles that must be defined afterwards (as 2 x 3 dummy tiles)
    std::vector<int> absent; // tiles that must stay undefined
};

const LanguageCase languageCases[] = {
    {"empty file", "", {}, {}, {1}},
    {"keywords in any case", "DUMMYTILE 1 2 3\nDummyTile 2 2 3\ndummytile 3 2 3", {}, {1, 2, 3}, {}},
    {"lone closing brace", "}\ndummytile 4 2 3", {"main.def:1: unknown error."}, {4}, {}},
    {"unknown words one by one",
     "dummytile 5 2 3 junk\n\nmore",
     {"main.def:1: unknown error.", "main.def:3: unknown error."},
     {5},
     {}},
    {"string argument missing at the end", "dummytile 1 2 3\necho", {"main.def:2: Unexpected EOF!"}, {1}, {}},
    {"symbol argument missing at the end: silent", "dummytile 1 2 3\ndummytile", {}, {1}, {}},
    {"a failed argument is read again as a statement",
     "dummytile 6 two 3\ndummytile 7 2 3",
     {"main.def:1: Expected a symbol, got 'two'", "main.def:1: unknown error."},
     {7},
     {6}},
    {"define",
     "define TILEX 100\n#define tiley 0x65\ndummytile tilex 2 3\ndummytile TILEY 2 3",
     {},
     {100, 101},
     {}},
    {"define again replaces", "define T 10\ndefine t 11\ndummytile T 2 3", {}, {11}, {10}},
    {"backwards range applied reversed",
     "dummytilerange 20 10 2 3",
     {"main.def:1: dummytilerange: backwards tile range"},
     {10, 15, 20},
     {9, 21}},
    {"invalid range ignored",
     "dummytilerange 10 30464 2 3",
     {"main.def:1: dummytilerange: invalid tile range"},
     {},
     {10}},
    {"negative tile",
     "dummytile -1 2 3\ndummytile 4294967295 2 3",
     {"main.def:1: dummytile: invalid tile number", "main.def:2: dummytile: invalid tile number"},
     {},
     {}},
    {"negative range end",
     "undefinetilerange -5 3",
     {"main.def:1: undefinetilerange: invalid tile range"},
     {},
     {}},
    {"ignored statements",
     "cachesize 8192\nglobalgameflags 3\ndelplayercolor 2\naddplayercolor 4 \"name\"\nloadgrp \"x.grp\"\n"
     "music { id \"a\" file \"b\" }\nsound { id 1 }\nnewgamechoices { choice 0 { name \"x\" } }\n"
     "keyconfig { }\nanimsounds anim { 1 2 3 }\ncutscene intro { delay 1 }\ndummytile 8 2 3",
     {},
     {8},
     {}},
    {"texture, palette, model and voxel statements run with their blocks; without their files or a model "
     "store they report what is missing",
     "texture 5 { pal 0 { file \"a.png\" } glow { file \"g.png\" } }\ntile 6 { }\n"
     "definetexture 1 0 0 0 64 64 \"a.png\"\nskybox { tile 3 front \"f.png\" }\ndefineskybox 1 0 0 a b c d e "
     "f\n"
     "tint { pal 2 red 100 }\ndefinetint 3 1 2 3 4\nhighpalookup { basepal 0 pal 1 file \"h.png\" }\n"
     "multipsky 80 { horizfrac 32768 }\nglobalflags 1\nbasepalette 1 { copy 0 }\npalookup 2 { copy 0 }\n"
     "blendtable 1 { copy 0 }\nmakepalookup { pal 3 remappal 0 }\nfogpal 4 1 2 3\nnumalphatables 3\n"
     "shadefactor 30\nnofloorpalrange 1 5\nundefbasepaletterange 1 2\nundefpalookuprange 1 2\n"
     "undefblendtablerange 1 2\n2dcol 1 2 3 4\n2dcolidxrange 0 1 2\nundeftexture 5\nundeftexturerange 5 6\n"
     "model \"m.md3\" { scale 1.0 frame { name \"f\" tile 4 } anim { frame0 \"a\" frame1 \"b\" } }\n"
     "definemodel \"m.md2\" 1.0 0\ndefinemodelframe \"f\" 1 2\ndefinemodelanim \"a\" \"b\" 10.0 0\n"
     "definemodelskin 0 \"s.png\"\nselectmodelskin 1\nundefmodel 1\nundefmodelrange 1 2\nundefmodelof 1\n"
     "voxel \"v.kvx\" { tile 5 scale 2.0 }\ndefinevoxel \"v.kvx\"\ndefinevoxeltiles 1 2\ndummytile 9 2 3",
     // Without palette.dat there is nothing to copy from; the images, models and voxels are absent.
     {"File a.png not found",
      "File g.png not found",
      "File a.png not found",
      "File f.png not found",
      "main.def:4: skybox: filename missing for right face",
      "main.def:4: skybox: filename missing for back face",
      "main.def:4: skybox: filename missing for left face",
      "main.def:4: skybox: filename missing for top face",
      "main.def:4: skybox: filename missing for bottom face",
      "File a not found",
      "File b not found",
      "File c not found",
      "File d not found",
      "File e not found",
      "File f not found",
      "File h.png not found",
      "main.def:12: palookup: shade tables must be loaded before copying palettes",
      "main.def:13: blendtable: specified source table does not exist",
      "Failed loading MD2/MD3 model m.md3",
      "Failed loading MD2/MD3 model m.md2",
      "main.def:28: model: invalid model id for frame",
      "main.def:29: model: invalid model id for anim",
      "File s.png not found",
      "undefmodelof: not yet implemented.",
      "voxel: failed loading v.kvx",
      "definevoxel: failed loading v.kvx",
      "definevoxeltiles: invalid voxel id -1"},
     {9},
     {}},
    {"ignored block missing", "music\ndummytile 1 2 3", {"main.def:2: Expected '{'"}, {1}, {}},
};

TEST_F(DefTest, LanguageCases) {
    for (const LanguageCase& c : languageCases) {
        SCOPED_TRACE(c.name);
        testreset_all();
        app_install();
        log.clear();
        log.attach();
        ASSERT_EQ(vfs_addSearchDir(dir.c_str(), 1), 0);
        EXPECT_EQ(load(c.text), 0);
        EXPECT_EQ(problems(), c.problems);
        for (int tile : c.tiles)
            EXPECT_TRUE(isDummy16(tile, 2, 3)) << "tile " << tile;
        for (int tile : c.absent)
            EXPECT_EQ(tileSize[tile].x, 0) << "tile " << tile;
    }
}

TEST_F(DefTest, DefineReachesIncludesAndIsForgottenOnReload) {
    write("inner.def", "dummytile TILEX 2 3");
    EXPECT_EQ(load("define TILEX 100\ninclude \"inner.def\""), 0);
    EXPECT_TRUE(isDummy16(100, 2, 3));
    EXPECT_TRUE(problems().empty());
    // A second load no longer knows the symbol.
    EXPECT_EQ(load("dummytile TILEX 4 4"), 0);
    EXPECT_EQ(problems(), (Lines{"main.def:1: Expected a symbol, got 'TILEX'", "main.def:1: unknown error.",
                                 "main.def:1: unknown error."}));
}

TEST_F(DefTest, IncludeSpellingsAndDefault) {
    write("a.def", "dummytile 1 2 3");
    write("b.def", "dummytile 2 2 3");
    write("kr.def", "dummytile 3 2 3");
    EXPECT_EQ(load("Include \"a.def\"\n#INCLUDE b.def\nincludedefault"), 0);
    EXPECT_TRUE(isDummy16(1, 2, 3));
    EXPECT_TRUE(isDummy16(2, 2, 3));
    EXPECT_TRUE(isDummy16(3, 2, 3));
    EXPECT_TRUE(problems().empty());
}

TEST_F(DefTest, MissingIncludeIsReportedAndParsingGoesOn) {
    EXPECT_EQ(load("dummytile 1 2 3\n\ninclude \"nope.def\"\ndummytile 2 2 3"), 0);
    EXPECT_TRUE(log.has(LOG_WARNING, "main.def:3: Failed including nope.def"));
    EXPECT_TRUE(isDummy16(2, 2, 3));
}

TEST_F(DefTest, SelfIncludeEndsWithAMessage) {
    EXPECT_EQ(load("dummytile 3 2 3\ninclude \"MAIN.def\"\ndummytile 4 2 3"), 0);
    EXPECT_EQ(problems(),
              Lines{"main.def:2: Failed including MAIN.def: it is already being parsed (main.def)"});
    EXPECT_TRUE(isDummy16(4, 2, 3));
    EXPECT_EQ(defState.depth, 0);
}

TEST_F(DefTest, CircularIncludesEndWithAMessage) {
    write("a.def", "include b.def\ndummytile 1 2 3");
    write("b.def", "include a.def\ndummytile 2 2 3");
    EXPECT_EQ(load("include a.def"), 0);
    EXPECT_EQ(
        problems(),
        Lines{"b.def:1: Failed including a.def: it is already being parsed (main.def -> a.def -> b.def)"});
    EXPECT_TRUE(isDummy16(1, 2, 3));
    EXPECT_TRUE(isDummy16(2, 2, 3));
}

TEST_F(DefTest, IncludesThatFanOutStopAtTheFileBudget) {
    // Each level includes the next twice: 2^15 files without the budget.
    for (int i = 0; i < 14; ++i) {
        const std::string next = "l" + std::to_string(i + 1) + ".def";
        write("l" + std::to_string(i) + ".def", "include " + next + "\ninclude ./" + next);
    }
    write("l14.def", "dummytile 1 2 3");
    // A large file read first leaves the fan-out within the load's byte limit, so the file count stops it.
    write("pad.def", "// " + std::string(65536, 'x'));
    EXPECT_EQ(load("include pad.def\ninclude l0.def\ndummytile 2 2 3"), 0);
    EXPECT_GE(log.count("more than 4096 files included"), 1);
    EXPECT_TRUE(isDummy16(1, 2, 3));
    EXPECT_TRUE(isDummy16(2, 2, 3));
    EXPECT_EQ(defState.filesOpened, 0); // the next load starts a budget of its own
    const int refusals = log.count("more than 4096 files included");
    EXPECT_EQ(load("include l13.def"), 0);
    EXPECT_EQ(log.count("more than 4096 files included"), refusals);
}

// The spellings under which a.def (in the search folder) can include itself: every one opens a.def.
// (Two slashes in a row would start a comment.)
const char* const selfSpellings[] = {
    "./a.def", "././a.def", "a/../a.def", "./x/.././a.def",  "/a.def",   "/./a.def",
    "A.DEF",   "./A.Def",   "x/../a.def", "x/y/../../a.def", "link.def", nullptr /* the absolute path */};

TEST_F(DefTest, SelfIncludeUnderTwelveSpellingsIsRefused) {
    pathsearchmode = 1; // names are tried as written first, so an absolute path opens the file
    ASSERT_EQ(symlink((dir + "/a.def").c_str(), (dir + "/link.def").c_str()), 0);
    std::vector<std::string> spellings;
    for (const char* spelling : selfSpellings)
        spellings.push_back(spelling ? spelling : dir + "/a.def");
    std::string text = "echo parsing-a\n";
    for (const std::string& spelling : spellings)
        text += "include \"" + spelling + "\"\n";
    text += "dummytile 1 2 3\n";
    write("a.def", text);
    for (const std::string& spelling : spellings) {
        ScriptFile* opened = scriptfile_load(spelling.c_str());
        EXPECT_NE(opened, nullptr) << spelling << " does not open a.def";
        scriptfile_free(opened);
    }
    EXPECT_EQ(load("include a.def\ndummytile 2 2 3"), 0);
    Lines expected;
    for (size_t i = 0; i < spellings.size(); ++i)
        expected.push_back("a.def:" + std::to_string(i + 2) + ": Failed including " + spellings[i] +
                           ": it is already being parsed (main.def -> a.def)");
    EXPECT_EQ(problems(), expected);
    EXPECT_EQ(log.count("parsing-a"), 1);
    EXPECT_TRUE(isDummy16(1, 2, 3));
    EXPECT_TRUE(isDummy16(2, 2, 3));
}

// Another file under a name that shares a spelling with an open one, or a second file of the same name
// in another folder, is no self-include.
TEST_F(DefTest, DistinctFilesAreNotTakenForTheOneBeingParsed) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    write("sub/a.def", "dummytile 1 2 3\ninclude ../a.def");
    write("a.def", "dummytile 2 2 3");
    write("a.def.def", "dummytile 3 2 3");
    EXPECT_EQ(load("include sub/a.def\ninclude a.def.def"), 0);
    EXPECT_TRUE(problems().empty());
    EXPECT_TRUE(isDummy16(1, 2, 3));
    EXPECT_TRUE(isDummy16(2, 2, 3));
    EXPECT_TRUE(isDummy16(3, 2, 3));
}

// Five distinct files, each including the next twelve times: 12^4 parses of the last without a limit.
// The load parses at most 64 times the bytes of the files it has read, says so once with the include
// that passed the limit and once more at the end with the count of the others, and goes on.
TEST_F(DefTest, IncludesThatFanOutStopAtTheByteLimit) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int level = 0; level < 5; ++level) {
        std::string text = "echo level" + std::to_string(level) + "\n";
        // Every other include names the next file through a link: one file, counted once.
        for (int i = 0; level < 4 && i < 12; ++i)
            text += (i % 2 ? "include alias" : "include f") + std::to_string(level + 1) + ".def\n";
        if (level == 4) text += "// " + std::string(200, 'z') + "\n";
        files.emplace_back("f" + std::to_string(level) + ".def", text);
    }
    files.emplace_back("main.def", "include f0.def\ndummytile 2 2 3\n");
    for (const auto& [name, text] : files)
        write(name, text);
    for (int level = 1; level < 5; ++level)
        ASSERT_EQ(symlink((dir + "/f" + std::to_string(level) + ".def").c_str(),
                          (dir + "/alias" + std::to_string(level) + ".def").c_str()),
                  0);
    ASSERT_EQ(defs_loadFile("main.def"), 0);
    int64_t distinct = 0, parsed = 0;
    size_t largest = 0;
    for (int level = 0; level < 5; ++level) {
        distinct += int64_t(files[size_t(level)].second.size());
        parsed +=
            int64_t(log.count("level" + std::to_string(level))) * int64_t(files[size_t(level)].second.size());
        largest = std::max(largest, files[size_t(level)].second.size());
    }
    distinct += int64_t(files.back().second.size());
    parsed += int64_t(files.back().second.size());
    EXPECT_LE(parsed, 64 * distinct);
    EXPECT_GT(parsed, 64 * distinct - int64_t(largest)); // it stops at the limit, not before
    EXPECT_EQ(
        log.count("may parse 64 times the " + std::to_string(distinct) + " bytes of its distinct files"), 1);
    // Every include line of a file that was parsed ran: those that were not admitted were refused.
    int executed = 1, admitted = 0;
    for (int level = 0; level < 5; ++level) {
        const int times = log.count("level" + std::to_string(level));
        executed += level < 4 ? 12 * times : 0;
        admitted += times;
    }
    EXPECT_EQ(log.count(std::to_string(executed - admitted - 1) + " more DEF includes refused"), 1);
    EXPECT_EQ(log.count("Failed including"), 1);
    EXPECT_EQ(log.count("more than 4096 files included"), 0);
    EXPECT_TRUE(isDummy16(2, 2, 3));
    // The next load has a limit of its own.
    log.clear();
    EXPECT_EQ(defs_loadFile("f3.def"), 0);
    EXPECT_EQ(log.count("level4"), 12);
    EXPECT_TRUE(problems().empty());
}

// The byte limit met exactly: a main file of 128 includes (1792 bytes) of one file of 1764 bytes parses
// 1792 + 128 x 1764 = 64 x (1792 + 1764) bytes, every include admitted. One include line more (1806 bytes)
// has its last include refused, and a single refusal is reported once, with no count of further ones.
TEST_F(DefTest, ByteLimitReachedExactlyAdmitsTheLastInclude) {
    const std::string echo = "echo parsedonce\n// ";
    write("a.def", echo + std::string(1764 - echo.size() - 1, 'z') + "\n");
    std::string includes;
    for (int i = 0; i < 128; ++i)
        includes += "include a.def\n";
    ASSERT_EQ(includes.size(), 1792u);
    EXPECT_EQ(load(includes), 0);
    EXPECT_EQ(log.count("parsedonce"), 128);
    EXPECT_TRUE(problems().empty());
    log.clear();
    EXPECT_EQ(load(includes + "include a.def\n"), 0);
    EXPECT_EQ(log.count("parsedonce"), 128);
    EXPECT_EQ(log.count("Failed including a.def"), 1);
    EXPECT_EQ(log.count("more DEF includes refused"), 0);
    EXPECT_EQ(problems().size(), 1u);
}

TEST_F(DefTest, HundredDeepIncludeChain) {
    for (int i = 0; i < 100; ++i)
        write("c" + std::to_string(i) + ".def",
              "include c" + std::to_string(i + 1) + ".def\ndummytile " + std::to_string(i + 1) + " 2 3");
    write("c100.def", "dummytile 200 2 3");
    EXPECT_EQ(load("include c0.def"), 0);
    // main.def and c0 .. c62 are parsed; c63 is refused and everything above it finishes.
    EXPECT_EQ(log.count("Failed including"), 1);
    EXPECT_EQ(log.count("Failed including c63.def: includes nested deeper than 64 (main.def -> c0.def"), 1);
    EXPECT_TRUE(log.hasPrefix(LOG_WARNING, "c62.def:1: Failed including c63.def"));
    EXPECT_TRUE(isDummy16(1, 2, 3));
    EXPECT_TRUE(isDummy16(63, 2, 3));
    EXPECT_EQ(tileSize[64].x, 0);
    EXPECT_EQ(tileSize[200].x, 0);
}

TEST_F(DefTest, ModulesLoadAfterTheMainFileEvenWhenItIsMissing) {
    write("mod.def", "dummytile 5 2 3\ndefine M 6");
    write("mod2.def", "dummytile M 2 3");
    common_addDefModule("mod.def");
    common_addDefModule("absent.def");
    common_addDefModule("mod2.def");
    EXPECT_EQ(defs_loadFile("missing.def"), -1);
    EXPECT_TRUE(isDummy16(5, 2, 3));
    EXPECT_TRUE(isDummy16(6, 2, 3)); // symbols are shared by the modules of one load
    EXPECT_TRUE(log.has(LOG_INFO, "Loading module mod.def"));
    EXPECT_TRUE(log.has(LOG_WARNING, "Failed including absent.def as module"));
    EXPECT_FALSE(log.contains("missing.def"));
    // With the main file: it comes first.
    log.clear();
    write("main.def", "dummytile 7 2 3");
    EXPECT_EQ(defs_loadFile("main.def"), 0);
    EXPECT_TRUE(isDummy16(7, 2, 3));
    const Lines lines = log.lines();
    const auto main = std::find(lines.begin(), lines.end(), "Loading main.def");
    const auto module = std::find(lines.begin(), lines.end(), "Loading module mod.def");
    EXPECT_TRUE(main < module && module != lines.end());
}

TEST_F(DefTest, QuitRequestStopsEveryFile) {
    write("mod.def", "dummytile 5 2 3");
    common_addDefModule("mod.def");
    input_quitRequested = 1;
    EXPECT_EQ(load("dummytile 1 2 3"), 0);
    EXPECT_EQ(tileSize[1].x, 0);
    EXPECT_EQ(tileSize[5].x, 0);
    input_quitRequested = 0;
}

TEST_F(DefTest, EchoAndProgress) {
    std::string text = "echo \"hello there\"\n";
    for (int i = 0; i < 120; ++i)
        text += "dummytile 1 2 3\n";
    const int32_t before = defState.progress;
    EXPECT_EQ(load(text), 0);
    EXPECT_TRUE(log.has(LOG_INFO, "hello there"));
    // 121 statements and the pass that finds the end: 122 passes, two dots, 22 left over.
    EXPECT_EQ(defState.progress, (before + 122) % 50);
}

} // namespace
