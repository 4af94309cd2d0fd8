// Sprite tag help: the tag a sprite asks for, the section lookup over generated help texts (a table of
// files), and the pages on the status bar with their key waits driven through the real event queue.

#include "game/taghelp.h"

#include "engine/map/mapdata.h"
#include "engine/platform/input.h"
#include "engine/video/videomode.h"
#include "tests/game/screen_testutil.h"

#include <fstream>

using namespace screentest;

namespace {

TEST(TagHelpNumber, SharedAndMissingTags) {
    struct Case {
        int hitag, lotag, tag;
    };
    const Case cases[] = {
        {550, 0, 500},   {501, 3, 500}, {600, 0, 500},       {500, 0, 500},   {601, 0, 601},
        {0, 0, 999},     {0, 7, 0},     {1007, 0, 999},      {1007, 2, 1007}, {32767, 0, 999},
        {1006, 0, 1006}, {-5, 0, -5},   {-32768, 0, -32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gameext_tagHelpNumber(c.hitag, c.lotag), c.tag) << c.hitag << "/" << c.lotag;
}

std::vector<std::string> numbered(int count, const char* last = "#") {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; i++)
        lines.push_back("line " + std::to_string(i));
    if (!lines.empty()) lines.back() += last;
    return lines;
}

TEST(TagHelpLookup, GeneratedFiles) {
    const std::string longLine(200, 'x');
    struct Case {
        const char* what;
        std::string text;
        int tag;
        bool found;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"section 500",
         "@TAG499\nno\n#\n@TAG500\nfirst\nsecond#\n@TAG501\nno#",
         500,
         true,
         {"first", "second"}},
        {"lower-case key", "@tag500 words on the key line\nfound#", 500, true, {"found"}},
        {"mixed case", "@TaG12\nx#", 12, true, {"x"}},
        {"ends at #, rest ignored", "@TAG1\na\nb#c\nd\n", 1, true, {"a", "b"}},
        {"ends at @", "@TAG1\na\nb@TAG2\nc#", 1, true, {"a", "b"}},
        {"the section after it", "@TAG1\na\nb@TAG2\nc#", 2, true, {"c"}},
        {"ends at the file's end", "@TAG3\na\nb", 3, true, {"a", "b"}},
        {"ends at a final newline", "@TAG3\na\n", 3, true, {"a"}},
        {"key at the end of the file", "text\n@TAG7", 7, true, {}},
        {"key line at the end", "@TAG7 more", 7, true, {}},
        {"a longer key is another key", "@TAG50\nno#\n@TAG5\nyes#", 5, true, {"yes"}},
        {"a key stops at a blank", "@TAG5 X\nyes#", 5, true, {"yes"}},
        {"a key reads at most 8 characters", "@TAG123456\nyes#", 12345, true, {"yes"}},
        {"line cut at 128", "@TAG9\n" + longLine + "\nnext#", 9, true, {std::string(128, 'x'), "next"}},
        {"cut last line", "@TAG9\n" + longLine + "#", 9, true, {std::string(128, 'x')}},
        {"first key wins", "@TAG4\none#@TAG4\ntwo#", 4, true, {"one"}},
        {"no such key", "@TAG4\none#", 5, false, {}},
        {"negative tag", "@TAG-1\none#", -1, false, {}},
        {"empty file", "", 999, false, {}},
        {"lone at sign", "@", 999, false, {}},
        {"tag 999", "@TAG999\nnothing here#", 999, true, {"nothing here"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        EXPECT_EQ(gameext_findTagHelp(c.text.data(), int32_t(c.text.size()), c.tag, &lines), c.found)
            << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

// The lookup stays inside the size it is given: the text in an exact-size heap block, so a read past
// it is caught by the address sanitizer, and bytes after the size never count.
TEST(TagHelpLookup, ReadsOnlyTheGivenBytes) {
    const std::string text = "@TAG1\nab#";
    std::vector<char> exact(text.begin(), text.end() - 1); // "#" left out
    std::vector<std::string> lines;
    EXPECT_TRUE(gameext_findTagHelp(exact.data(), int32_t(exact.size()), 1, &lines));
    EXPECT_EQ(lines, std::vector<std::string>{"ab"});
    lines.clear();
    EXPECT_FALSE(gameext_findTagHelp(text.data(), 3, 1, &lines)); // "@TA"
    // The byte after the size would lengthen the key.
    const std::string longer = "@TAG1X";
    lines.clear();
    EXPECT_TRUE(gameext_findTagHelp(longer.data(), 5, 1, &lines));
    EXPECT_TRUE(lines.empty());
    // Sizes of 0 and below hold nothing.
    EXPECT_FALSE(gameext_findTagHelp(text.data(), 0, 1, &lines));
    EXPECT_FALSE(gameext_findTagHelp(text.data(), -5, 1, &lines));
}

class TagHelpTest : public ScreenTest {
protected:
    void writeHelp(const std::vector<std::string>& sections) {
        std::ofstream out("krbhelp.hlp", std::ios::binary);
        for (const std::string& s : sections)
            out << s;
    }
    static std::string section(int tag, const std::vector<std::string>& lines) {
        std::string s = "@TAG" + std::to_string(tag) + "\n";
        for (const std::string& l : lines)
            s += l + (l.back() == '#' ? "" : "\n");
        return s;
    }
    void sprite(int hitag, int lotag) {
        sprites[5].hitag = int16_t(hitag);
        sprites[5].lotag = int16_t(lotag);
    }
    static Drawn line(int row, const std::string& text) {
        return {0, kStatusTop + 6 * row + 2, colour2D(11), 1, text};
    }
    static Drawn prompt() {
        return {0, kStatusTop + 110, colour2D(11), 1, "Hit any key to continue or Q to quit...."};
    }
    static Drawn message(const char* text) { return {4, kStatusTop + 32, colour2D(12), 1, text}; }
    // The pages of `lines` (without "#") shown fully: 13 on the first page, 11 after, a prompt and a
    // clear after each full page.
    static std::vector<Drawn> pages(const std::vector<std::string>& lines, size_t stopAfterPrompts = 1000) {
        std::vector<Drawn> out = {clearMark()};
        int row = 4;
        size_t prompts = 0;
        for (std::string text : lines) {
            if (!text.empty() && text.back() == '#') text.pop_back();
            out.push_back(line(row, text));
            if (row++ < 16) continue;
            out.push_back(prompt());
            if (++prompts == stopAfterPrompts) return out;
            out.push_back(clearMark());
            row = 6;
        }
        return out;
    }
};

TEST_F(TagHelpTest, ShortSectionNeedsNoKey) {
    writeHelp({section(499, {"no#"}), section(500, numbered(3))});
    sprite(550, 0);
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, pages(numbered(3)));
    EXPECT_EQ(presents, 0);
    EXPECT_EQ(holds, 1); // the page stays until the user acts
}

TEST_F(TagHelpTest, ThirteenthLinePromptsAlsoWhenItIsTheLast) {
    writeHelp({section(999, numbered(13))});
    sprite(0, 0);
    play({press(SDL_SCANCODE_SPACE)});
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, pages(numbered(13)));
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(stepsTaken(), 1u);
    EXPECT_EQ(holds, 0); // the last page is the cleared one: nothing to keep
}

TEST_F(TagHelpTest, LaterPagesHoldElevenLines) {
    writeHelp({section(0, numbered(25))});
    sprite(0, 7);
    input_quitRequested = 1; // a close the editor has not acted on yet ends no wait: only a new one does
    play({press(SDL_SCANCODE_SPACE), press(SDL_SCANCODE_RETURN)});
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, pages(numbered(25)));
    EXPECT_EQ(presents, 2);
    EXPECT_EQ(stepsTaken(), 2u);
    EXPECT_EQ(holds, 1);
    // The keys that turned the pages do nothing else.
    EXPECT_EQ(std::count(std::begin(input_keyState), std::end(input_keyState), 0), INPUT_KEY_COUNT);
}

TEST_F(TagHelpTest, QEndsTheHelp) {
    writeHelp({section(7, numbered(30))});
    sprite(7, 0);
    play({press(SDL_SCANCODE_Q)});
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, pages(numbered(30), 1));
    EXPECT_EQ(stepsTaken(), 1u);
    // Q ends the help and nothing else (in the 2D side view it would turn the view).
    EXPECT_EQ(input_keyState[0x10], 0);
    EXPECT_EQ(holds, 0);
}

// The key wait answers the lowest key down; key 0 stands for no key.
TEST_F(TagHelpTest, KeyWaitAnswersTheLowestKeyDown) {
    memset(input_keyState, 0, sizeof input_keyState);
    input_keyState[0] = 1;
    input_keyState[INPUT_KEY_COUNT - 1] = 1;
    input_keyState[0x30] = 1;
    EXPECT_EQ(gameext_waitForKey(), 0x30);
    input_keyState[0x30] = 0;
    EXPECT_EQ(gameext_waitForKey(), INPUT_KEY_COUNT - 1);
    input_keyState[INPUT_KEY_COUNT - 1] = 0;
    play({press(SDL_SCANCODE_A)});
    EXPECT_EQ(gameext_waitForKey(), 0x1E);
    EXPECT_EQ(stepsTaken(), 1u);
    memset(input_keyState, 0, sizeof input_keyState);
}

// The release wait looks at the keys it is given only: a key past the count, or numbers outside the keys,
// keep it waiting for nothing. A close the editor has not acted on yet ends no wait; a new one does.
TEST_F(TagHelpTest, ReleaseWaitLooksAtTheGivenKeysOnly) {
    memset(input_keyState, 0, sizeof input_keyState);
    const int keys[] = {0x42, 0x1E};
    input_keyState[0x1E] = 1;
    const int outside[] = {-1, INPUT_KEY_COUNT, -100000};
    play({});
    EXPECT_EQ(gameext_waitForRelease(keys, 1), 0);
    EXPECT_EQ(gameext_waitForRelease(outside, 3), 0);
    EXPECT_EQ(stepsTaken(), 0u);
    stop();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    input_keyState[0x1E] = 0;

    input_keyState[0x42] = 1;
    input_quitRequested = 1;
    play({release(SDL_SCANCODE_F8)});
    EXPECT_EQ(gameext_waitForRelease(keys, 1), 0);
    EXPECT_EQ(stepsTaken(), 1u);
    stop();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    input_quitRequested = 0;
    input_keyState[0x42] = 1;
    play({windowClose()});
    EXPECT_EQ(gameext_waitForRelease(keys, 1), GAME_KEY_WAIT_QUIT);
    EXPECT_EQ(stepsTaken(), 1u);
    input_quitRequested = 0;
    memset(input_keyState, 0, sizeof input_keyState);
}

TEST_F(TagHelpTest, WindowCloseEndsTheWaitLikeQ) {
    writeHelp({section(7, numbered(30))});
    sprite(7, 0);
    play({windowClose()});
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, pages(numbered(30), 1));
    EXPECT_EQ(stepsTaken(), 1u);
    EXPECT_EQ(input_quitRequested, 1); // left for the editor's loop to act on
}

TEST_F(TagHelpTest, MissingFileShortReadAndMissingSection) {
    sprite(7, 0);
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, (std::vector<Drawn>{clearMark(), message("ERROR: Help file not found.")}));
    EXPECT_EQ(holds, 1);

    writeHelp({section(7, numbered(3))});
    drawn.clear();
    gamescreen_services.read = [](VfsHandle handle, void* buffer, int32_t length) {
        return vfs_read(handle, buffer, length - 4);
    };
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn,
              (std::vector<Drawn>{clearMark(), message("Unexpected end of file while reading krbhelp.hlp")}));

    gamescreen_services.read = vfs_read;
    drawn.clear();
    sprite(8, 0);
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, (std::vector<Drawn>{clearMark(), clearMark(), message("No help available.")}));

    // An empty file is read whole: it just holds no section.
    writeHelp({});
    drawn.clear();
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, (std::vector<Drawn>{clearMark(), clearMark(), message("No help available.")}));
}

// A sprite index outside the sprites clears the bar and shows nothing.
TEST_F(TagHelpTest, ASpriteOutsideTheSpritesShowsNothing) {
    writeHelp({section(999, numbered(3))});
    for (const int spritenum : {-1, int(MAXSPRITES)}) {
        SCOPED_TRACE(spritenum);
        drawn.clear();
        gameext_showTagHelp(spritenum);
        EXPECT_EQ(drawn, std::vector<Drawn>{clearMark()});
    }
}

// The help opens as the last handle the file system has free (handle 0) like any other.
TEST_F(TagHelpTest, HelpOpenedAsTheLastFreeHandleIsShown) {
    writeHelp({section(500, numbered(2))});
    sprite(500, 0);
    std::vector<VfsHandle> held;
    for (int k = 0; k < VFS_MAX_OPEN_FILES - 1; k++) {
        held.push_back(vfs_open("krbhelp.hlp", 0));
        ASSERT_GT(held.back(), 0);
    }
    gameext_showTagHelp(5);
    for (VfsHandle h : held)
        vfs_close(h);
    EXPECT_EQ(drawn, pages(numbered(2)));
}

// The release wait watches every key number it is given, key 0 included.
TEST_F(TagHelpTest, ReleaseWaitWatchesKeyZeroToo) {
    memset(input_keyState, 0, sizeof input_keyState);
    input_quitRequested = 0;
    input_keyState[0] = 1;
    const int keys[] = {0};
    play({windowClose()});
    EXPECT_EQ(gameext_waitForRelease(keys, 1), GAME_KEY_WAIT_QUIT);
    EXPECT_EQ(stepsTaken(), 1u);
    input_quitRequested = 0;
    memset(input_keyState, 0, sizeof input_keyState);
}

// Sprite 0's help is shown like any other sprite's.
TEST_F(TagHelpTest, SpriteZeroShowsItsHelp) {
    writeHelp({section(500, numbered(2))});
    sprites[0].hitag = 500;
    sprites[0].lotag = 0;
    gameext_showTagHelp(0);
    EXPECT_EQ(drawn, pages(numbered(2)));
}

// A help file longer than a whole-file read may be is not read: the short-read message, nothing else.
TEST_F(TagHelpTest, AHelpFileBeyondTheWholeFileLimitIsNotRead) {
    writeHelp({section(7, {"x#"})});
    ASSERT_EQ(truncate("krbhelp.hlp", off_t(VFS_WHOLE_FILE_MAX) + 1), 0); // sparse: no disk used
    sprite(7, 0);
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn,
              (std::vector<Drawn>{clearMark(), message("Unexpected end of file while reading krbhelp.hlp")}));
}

// A help file exactly as long as the whole-file limit is still read whole and shown. Only its start is
// text; the read service copies that start and answers for the (sparse, zero) rest, so the test does not
// copy the limit's bytes.
TEST_F(TagHelpTest, AHelpFileAtTheWholeFileLimitIsRead) {
    writeHelp({section(7, {"x#"})});
    ASSERT_EQ(truncate("krbhelp.hlp", off_t(VFS_WHOLE_FILE_MAX)), 0); // sparse: no disk used
    gamescreen_services.read = [](VfsHandle handle, void* buffer, int32_t length) -> int32_t {
        const int32_t head = std::min<int32_t>(length, 16);
        return vfs_read(handle, buffer, head) == head ? length : -1;
    };
    sprite(7, 0);
    gameext_showTagHelp(5);
    EXPECT_EQ(drawn, (std::vector<Drawn>{clearMark(), line(4, "x")}));
}

} // namespace
