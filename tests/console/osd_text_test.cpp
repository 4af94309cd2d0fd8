#include "engine/console/osd.h"
#include "tests/support/osd_testutil.h"

#include <cstring>
#include <thread>

namespace {

class OsdTextTest : public OsdTest {
protected:
    // Format bytes lie in one flat array, columns to a line, with the same line numbers as
    // consoleLine. The cast keeps a byte of 128 or more from turning negative where char is
    // signed.
    int formatAt(int line, int column) {
        return static_cast<uint8_t>(osd->format[line * osd->columns + column]);
    }
};

TEST_F(OsdTextTest, ColourCodesSetPaletteAndAreStrippedForTheLog) {
    osd_printf("^12red^Onormal\n");
    osd_flushText(0);
    EXPECT_EQ(consoleLine(1), "rednormal");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(formatAt(1, i), 12);
    for (int i = 3; i < 9; i++)
        EXPECT_EQ(formatAt(1, i), 0);
    EXPECT_EQ(log.lines().back(), "rednormal");
}

struct CodeCase {
    const char* text;
    const char* shown;
    // A multiple of 32 from the S code plus the palette number: "^s2^5z" gives 2 * 32 + 5 = 69.
    int format; // format byte of the first shown character
    const char* logged;
};

TEST_F(OsdTextTest, ColourCodeTable) {
    // A palette code takes at most two digits, so "^217" is palette 21 followed by a visible 7. An
    // S code without a digit swallows the next character on the console, yet stays whole in the
    // log. An unknown code or a lone ^ at the end is ordinary text in both.
    const CodeCase cases[] = {
        {"^217", "7", 21, "7"},   {"^S3x", "x", 3 * 32, "x"},  {"^Sxy", "y", 0, "^Sxy"},
        {"^qa", "^qa", 0, "^qa"}, {"end^", "end^", 0, "end^"}, {"^s2^5z", "z", 2 * 32 + 5, "z"},
        {"^o^OX", "X", 0, "X"},   {"a^S", "a", 0, "a^S"},
    };
    for (const CodeCase& c : cases) {
        osd_clearText();
        // Each case has to start at the left edge, because formatAt(0, 0) reads column 0.
        osd->column = 0;
        log.clear();
        osd_printf("%s", c.text);
        osd_flushText(0);
        EXPECT_EQ(consoleLine(0), c.shown) << c.text;
        EXPECT_EQ(formatAt(0, 0), c.format) << c.text;
        ASSERT_FALSE(log.entries().empty());
        EXPECT_EQ(log.lines().back(), c.logged) << c.text;
    }
}

// A carriage return moves to column 0 without erasing, so X replaces just the a. A line filled to
// its last column wraps at once, and the newline after it then opens another line: the full line
// and two empty ones make three.
TEST_F(OsdTextTest, CarriageReturnAndWrapping) {
    osd_print("abc\rX");
    osd_flushText(0);
    EXPECT_EQ(consoleLine(0), "Xbc");
    osd_clearText();
    osd->column = 0;
    const std::string full(static_cast<size_t>(osd->columns), 'w');
    osd_print((full + "\n").c_str());
    osd_flushText(0);
    EXPECT_EQ(osd->linesInUse, 3);
    EXPECT_EQ(consoleLine(2), full);
    EXPECT_EQ(consoleLine(1), "");
    EXPECT_EQ(consoleLine(0), "");
    osd_print(std::string(static_cast<size_t>(osd->columns) + 1, 'v').c_str());
    osd_flushText(0);
    EXPECT_EQ(consoleLine(0), "v");
}

// With a cutoff of 2, errors 0 and 1 are shown, the third is replaced by the notice and the fourth
// adds nothing. The counter still goes up for the suppressed ones and ends at 4.
TEST_F(OsdTextTest, ErrorLinesStopAtTheCutoff) {
    osd_setStyle(0, 0, 0, 0, 0, 0, "^14", "^13", "^15", 0);
    osd_dispatch("osdlogcutoff 2", 0);
    for (int i = 0; i < 4; i++)
        osd_printf("^14error %d\n", i);
    osd_flushText(0);
    std::vector<std::string> shown;
    for (int k = osd->linesInUse - 1; k >= 0; k--)
        if (!consoleLine(k).empty()) shown.push_back(consoleLine(k));
    const std::vector<std::string> expected = {"error 0", "error 1",
                                               "Error count exceeded \"osdlogcutoff\"! Logging stopped."};
    EXPECT_EQ(std::vector<std::string>(shown.end() - 3, shown.end()), expected);
    EXPECT_EQ(osd_errorCount, 4);
    EXPECT_EQ(log.entries().back().first, LOG_ERROR);
}

// An empty error prefix marks no line as an error: every text begins with the empty text.
TEST_F(OsdTextTest, AnEmptyErrorPrefixMarksNoLine) {
    osd_setStyle(0, 0, 0, 0, 0, 0, "", nullptr, nullptr, 0);
    osd_dispatch("osdlogcutoff 0", 0);
    // Drops whatever the setup logged, so that the counts below concern the plain line alone.
    log.clear();
    osd_printf("plain\n");
    osd_flushText(0);
    EXPECT_TRUE(log.has(LOG_INFO, "plain"));
    EXPECT_EQ(log.count(LOG_ERROR), 0);
    EXPECT_EQ(osd_errorCount, 0);
    EXPECT_EQ(consoleLine(1), "plain");
}

TEST_F(OsdTextTest, NegativeCutoffNeverCuts) {
    osd_setStyle(0, 0, 0, 0, 0, 0, "^14", nullptr, nullptr, 0);
    osd_dispatch("osdlogcutoff -7", 0);
    EXPECT_EQ(osd->logCutoff, -1);
    for (int i = 0; i < 10; i++)
        osd_print("^14e\n");
    osd_flushText(0);
    EXPECT_EQ(consoleLine(1), "e");
    EXPECT_EQ(consoleLine(10), "e");
}

TEST_F(OsdTextTest, LongFormattedTextIsPrintedWhole) {
    const std::string word(1000, 'k');
    EXPECT_EQ(osd_printf("%s", word.c_str()), 1000);
    osd_flushText(0);
    std::string all;
    for (int k = osd->linesInUse - 1; k >= 0; k--)
        all += consoleLine(k);
    EXPECT_EQ(all, word);
}

// The buffer receives all 1500 pieces, although the ring ends up holding no more than
// OSD_RING_PIECES of them. The two letters repeat after 26 * 26 = 676 pieces, so neighbouring
// pieces differ and a lost or swapped one shows.
TEST_F(OsdTextTest, PiecesPrintedBeforeTheFirstDrainAllReachTheBuffer) {
    std::string expected;
    for (int i = 0; i < 1500; i++) {
        const char piece[3] = {static_cast<char>('A' + i % 26), static_cast<char>('a' + (i / 26) % 26), 0};
        osd_print(piece);
        expected += piece;
    }
    osd_flushText(0);
    std::string all;
    for (int k = osd->linesInUse - 1; k >= 0; k--)
        all += consoleLine(k);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(osd->ring->count, OSD_RING_PIECES);
}

TEST_F(OsdTextTest, ResizeLaysTheKeptTextOutAgain) {
    osd_print("0123456789abcdefghij\n");
    osd_print("second\n");
    osd_flushText(0);
    // At 11 columns the 20-character line splits into 11 and 9 characters, and the line capacity
    // becomes 32768 / 11 = 2978.
    osd_resize(96, 200); // 11 columns, 23 rows
    EXPECT_EQ(osd->columns, 11);
    EXPECT_EQ(osd_rowsMax, 23);
    EXPECT_EQ(consoleLine(3), "0123456789a");
    EXPECT_EQ(consoleLine(2), "bcdefghij");
    EXPECT_EQ(consoleLine(1), "second");
    EXPECT_EQ(osd->lineCapacity, 32768 / 11);
}

TEST_F(OsdTextTest, ResizeAfterTheRingWrappedKeepsTheNewestPiecesInOrder) {
    std::string kept;
    for (int i = 0; i < 1100; i++) {
        const std::string piece = std::to_string(i) + ",";
        osd_print(piece.c_str());
        // A resize rebuilds the buffer from the ring, so only the last OSD_RING_PIECES of the 1100
        // pieces can survive it.
        if (i >= 1100 - OSD_RING_PIECES) kept += piece;
    }
    osd_flushText(0);
    osd_resize(640, 480);
    std::string all;
    for (int k = osd->linesInUse - 1; k >= 0; k--)
        all += consoleLine(k);
    EXPECT_EQ(all, kept);
}

// The text is cleared while it may still be queued, so the later flush must not bring it back.
TEST_F(OsdTextTest, ClearEmptiesBufferAndRing) {
    osd_print("text\n");
    osd_clearText();
    osd_flushText(0);
    EXPECT_EQ(osd->linesInUse, 1);
    EXPECT_EQ(consoleLine(0), "");
    EXPECT_EQ(osd->ring->count, 0);
    osd_dispatch("clear", 0);
}

TEST_F(OsdTextTest, FourThreadsPrinting) {
    enum { THREADS = 4, LINES = 10000 };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([t] {
            char line[32];
            for (int i = 0; i < LINES; i++) {
                snprintf(line, sizeof(line), "t%d %d\n", t, i);
                osd_print(line);
            }
        });
    // Joining before the flush means that no thread is still adding pieces when the counters are
    // read. Each print counts as one piece, 4 * 10000 = 40000 in all.
    for (std::thread& thread : threads)
        thread.join();
    osd_flushText(0);
    EXPECT_EQ(osd->ring->stored, static_cast<uint64_t>(THREADS * LINES));
    EXPECT_EQ(osd->ring->drained, static_cast<uint64_t>(THREADS * LINES));
    EXPECT_EQ(osd->pending, nullptr);
}

} // namespace
