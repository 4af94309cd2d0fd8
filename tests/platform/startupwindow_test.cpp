/*
 * Checks that the GTK entry points load at run time and that the startup window's calls return
 * harmless results when no window can be opened.
 */
#include "engine/platform/gtkloader.h"
#include "engine/platform/startupwindow.h"
#include "engine/platform/startupwindow_dialog.h"
#include "tests/support/fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class StartupWindowTest : public OstravelTest {};

TEST_F(StartupWindowTest, EveryEntryPointResolves) {
    const int first = gtkloader_load();
    ASSERT_GE(first, 0) << "libgtk-x11-2.0.so.0 is installed by the project's setup";
    // Loading again is allowed and reports 1; the first call need only be non-negative.
    EXPECT_EQ(gtkloader_load(), 1);
    EXPECT_NE(gtkloader_handle, nullptr);
    EXPECT_STREQ(gtkloader_entryPointName(0), "g_free");
    EXPECT_STREQ(gtkloader_entryPointName(GTKLOADER_ENTRY_POINT_COUNT - 1), "g_utf8_collate");
    // An index equal to the count is one past the end and yields null.
    EXPECT_EQ(gtkloader_entryPointName(GTKLOADER_ENTRY_POINT_COUNT), nullptr);
    EXPECT_NE(gtkloader_gtk_main, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(gtkloader_g_utf8_collate), nullptr);
    EXPECT_NE(reinterpret_cast<void*>(gtkloader_gtk_fixed_put), nullptr);
}

TEST_F(StartupWindowTest, WithoutADisplayThereIsNoWindowAndTheDialogStarts) {
    ASSERT_EQ(getenv("DISPLAY"), nullptr) << "run with DISPLAY unset";
    ASSERT_GE(gtkloader_load(), 0);
    int argc = 0;
    char** argv = nullptr;
    // The window code is called after the failed display check has been stored in gtkloader_ready.
    gtkloader_ready = gtkloader_initCheck(&argc, &argv);
    EXPECT_EQ(gtkloader_ready, 0);
    EXPECT_EQ(startupwindow_open(), 0);
    EXPECT_EQ(startupwindow_isOpen(), 0);
    // Without a window, run returns 1, which lets the start go on, while the other calls return 0.
    EXPECT_EQ(startupwindow_run(), 1);
    EXPECT_EQ(startupwindow_appendText("abc"), 0);
    EXPECT_EQ(startupwindow_close(), 0);
    EXPECT_EQ(startupwindow_pumpEvents(), 0);
}

TEST_F(StartupWindowTest, WithoutGtkTextAndTitleAreDropped) {
    EXPECT_EQ(startupwindow_setTitle("x"), 1);
    EXPECT_EQ(startupwindow_appendText(nullptr), 0);
}

} // namespace
