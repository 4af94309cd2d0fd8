// The console's set-up: the entry points that create it on first use (and those that never do), and the
// console's own cvars with their handler.

#include "engine/console/osd.h"
#include "engine/console/osd_input.h"
#include "engine/core/memory.h"
#include "tests/support/osd_testutil.h"

#include <string>

namespace {

// After creation: the record, the console's own cvars and its built-in commands.
void expectCreated() {
    // A failed ASSERT returns from this helper only; the calling test goes on with its next entry.
    ASSERT_NE(osd, nullptr);
    for (const char* name : {"osdclipboard", "osdrows", "osdhistorydepth", "alias", "exec", "unalias"})
        EXPECT_NE(osd_findSymbol(name), nullptr) << name;
    // A lower bound, not an exact count, because the osd_registerCvar entry adds a row of its own
    // to the console's.
    EXPECT_EQ(osd->cvarCount >= 11, true);
    EXPECT_NE(osd->draw, nullptr);
}

// The lambdas in the tables capture nothing, so they convert to plain function pointers; the name
// labels a failure in the trace.
struct EntryPoint {
    const char* name;
    void (*use)();
};

// The value and its row have static storage, so the captureless lambda can reach them and they
// outlive each console the test creates.
int32_t firstUseValue;
OsdCvar firstUseRow = {"c_firstuse", "", &firstUseValue, CVAR_TYPE_INT, 0, 9};

// Every public operation that may be the console's first use: each creates it before doing its work.
const EntryPoint creatingEntryPoints[] = {
    {"osd_init", [] { osd_init(); }},
    {"osd_registerCommand", [] { osd_registerCommand("rec", "", recordCommand); }},
    {"osd_registerCvar", [] { osd_registerCvar(&firstUseRow, osd_defaultCvarHandler); }},
    {"osd_addSymbol", [] { osd_addSymbol("c_symbol"); }},
    {"osd_execFile", [] { osd_execFile("no such file.cfg"); }},
    {"osd_queueLine", [] { osd_queueLine("rec queued"); }},
    {"osd_resize", [] { osd_resize(640, 480); }},
    {"osd_setStyle", [] { osd_setStyle(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0); }},
    {"osd_setVersionText", [] { osd_setVersionText("version", 0, 0); }},
    {"osd_setDrawCallbacks", [] { osd_setDrawCallbacks(OsdDrawCallbacks{}); }},
    {"osd_setToggleKey", [] { osd_setToggleKey(0x2B); }},
};

// Operations that leave a missing console missing.
const EntryPoint quietEntryPoints[] = {
    {"osd_print", [] { osd_print("text\n"); }},
    {"osd_printf", [] { osd_printf("text %d\n", 1); }},
    {"osd_dispatch", [] { osd_dispatch("echo text", 0); }},
    {"osd_runQueued", [] { osd_runQueued(); }},
    {"osd_flushText", [] { osd_flushText(0); }},
    {"osd_clearText", [] { osd_clearText(); }},
    {"osd_draw", [] { osd_draw(); }},
    {"osd_findSymbol", [] { osd_findSymbol("osdrows"); }},
    {"osd_findCvar", [] { osd_findCvar("osdrows"); }},
    {"osd_handleKey", [] { osd_handleKey(OSD_DEFAULT_TOGGLE_KEY, 1); }},
    {"osd_handleChar", [] { osd_handleChar('a'); }},
    {"osd_getToggleKey", [] { osd_getToggleKey(); }},
    {"osd_shutdown", [] { osd_shutdown(); }},
};

// Not based on OsdTest, whose SetUp leaves a console in place: here the presence or absence of one
// is what is tested.
class OsdSetUpTest : public OstravelTest {};

TEST_F(OsdSetUpTest, FirstUseCreatesTheConsoleWithItsOwnSymbols) {
    for (const EntryPoint& entry : creatingEntryPoints) {
        SCOPED_TRACE(entry.name);
        // Each entry must meet a missing console, or the one created by the entry before it would
        // hide a failure to create.
        osd_shutdown();
        ASSERT_EQ(osd, nullptr);
        entry.use();
        expectCreated();
    }
}

TEST_F(OsdSetUpTest, OtherOperationsLeaveAMissingConsoleMissing) {
    for (const EntryPoint& entry : quietEntryPoints) {
        SCOPED_TRACE(entry.name);
        // Also runs before the osd_shutdown entry, which therefore shuts down a console that is
        // already gone.
        osd_shutdown();
        entry.use();
        EXPECT_EQ(osd, nullptr);
    }
}

TEST_F(OsdSetUpTest, ShutdownFreesEverythingAndTheNextUseStartsAfresh) {
    // Leaves one of each kind of state behind: a command, an alias, a queued line, printed text
    // and a row count.
    osd_registerCommand("rec", "", recordCommand);
    osd_dispatch("alias mine rec", 0);
    osd_queueLine("rec queued");
    osd_printf("kept text\n");
    osd_rowsShown = 5;
    osd_shutdown();
    EXPECT_EQ(osd, nullptr);
    // The row count lives outside the console record, so freeing the record alone would leave it
    // at 5.
    EXPECT_EQ(osd_rowsShown, -1);
    osd_init();
    expectCreated();
    EXPECT_EQ(osd_findSymbol("rec"), nullptr);
    EXPECT_EQ(osd_findSymbol("mine"), nullptr);
    EXPECT_EQ(osd->linesQueued, 0);
    EXPECT_EQ(osd->ring->count, 0);
}

class OsdOwnCvarTest : public OsdTest {};

TEST_F(OsdOwnCvarTest, HistoryDepthEmptiesTheHistory) {
    // Fills slot 0 by hand and keeps historyInUse in step, which avoids entering a line through
    // the input code.
    osd->history[0] = static_cast<char*>(memory_strdup("old"));
    osd->historyInUse = 1;
    osd_dispatch("osdhistorydepth 40", 0);
    EXPECT_EQ(osd->historyDepth, 40);
    EXPECT_EQ(osd->history[0], nullptr);
    EXPECT_EQ(osd->historyInUse, 0);
}

TEST_F(OsdOwnCvarTest, RowsAndTextMode) {
    osd_rowsMax = 58;
    // Zero asks for half of the maximum: 58 gives 29. A request above the maximum, such as 100, is
    // cut to 58.
    osd_dispatch("osdrows 0", 0);
    EXPECT_EQ(osd->rows, 29);
    osd_dispatch("osdrows 100", 0);
    EXPECT_EQ(osd->rows, 58);
    // More rows are shown than the next setting allows, so the change must also pull the shown
    // count down from 3 to 1.
    osd_rowsShown = 3;
    osd_dispatch("osdrows 1", 0);
    EXPECT_EQ(osd->rows, 1);
    EXPECT_EQ(osd_rowsShown, 1);
    osd_dispatch("osdtextmode 1", 0);
    // Text mode only switches which callback set the pointer names; the installed set is kept, so
    // mode 0 can return to it.
    EXPECT_EQ(osd->draw, &osd_defaultDrawCallbacks);
    osd_dispatch("osdtextmode 0", 0);
    EXPECT_EQ(osd->draw, &osd_installedDrawCallbacks);
}

} // namespace
