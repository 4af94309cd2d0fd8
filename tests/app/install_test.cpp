// The program's set-up: every call table of engine/core/upcalls.h, with the installer that fills it. Each
// table is read as an array of pointer-sized slots, and each row states how many slots its table has, so a
// table that gains an entry no longer compiles here until its row says who fills the new entry.

#include "app/install.h"
#include "engine/console/console_install.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/gl/gl_install.h"
#include "engine/platform/platform_install.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <cstddef>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Who fills a table: one of the installers app_install runs, or nobody yet.
enum class Filler {
    PlatformInstall,
    ConsoleInstall,
    GlInstall,
    NotBuilt, // the layer or module that fills it is not built yet: every entry stays empty
};

struct TableRow {
    const char* name;     // as declared in upcalls.h
    const char* filledBy; // the layer (and module) that fills it
    const unsigned char* bytes;
    size_t slots;
    Filler filler;
    std::set<size_t> laterSlots; // slots filled by a module of the filling layer that is not built yet
    std::set<size_t> intSlots;   // slots that hold an int rather than a pointer
};

// `Slots` is the table's entry count: a table that grows or shrinks stops compiling here.
template <size_t Slots, typename Table>
TableRow row(const char* name, const Table& table, const char* filledBy, Filler filler,
             std::set<size_t> laterSlots = {}, std::set<size_t> intSlots = {}) {
    static_assert(sizeof(Table) == Slots * sizeof(void*), "the table's entries changed: update its row");
    return {name,       filledBy, reinterpret_cast<const unsigned char*>(&table), Slots, filler,
            laterSlots, intSlots};
}

constexpr size_t slotOf(size_t offset) {
    return offset / sizeof(void*);
}

std::vector<TableRow> tableRows() {
    return {
        row<2>("fatalCalls", fatalCalls, "engine/platform (platform_install)", Filler::PlatformInstall),
        row<4>("consoleCalls", consoleCalls, "engine/console (console_install)", Filler::ConsoleInstall),
        row<7>("consoleInputCalls", consoleInputCalls, "engine/console (console_install)",
               Filler::ConsoleInstall),
        row<6>("glSurfaceCalls", glSurfaceCalls, "engine/gl (gl_install)", Filler::GlInstall),
        // The texture invalidation belongs to the GL texture cache, which is not built yet.
        row<4>("glCalls", glCalls, "engine/gl (gl_install; the texture cache later)", Filler::GlInstall,
               {slotOf(offsetof(GlCalls, invalidateTextures))}, {slotOf(offsetof(GlCalls, cvarCount))}),
        row<5>("editorCalls", editorCalls, "editor", Filler::NotBuilt),
        row<1>("mapCalls", mapCalls, "editor", Filler::NotBuilt),
        row<1>("editorVidmodeCalls", editorVidmodeCalls, "editor", Filler::NotBuilt),
        row<6>("artCalls", artCalls, "engine/art (tiles)", Filler::NotBuilt),
        row<6>("paletteCalls", paletteCalls, "engine/art (palettes)", Filler::NotBuilt),
        row<2>("platformCalls", platformCalls, "the engine's video modes", Filler::NotBuilt),
        row<5>("videoCalls", videoCalls, "the engine's video modes", Filler::NotBuilt),
        row<2>("rendererCalls", rendererCalls, "engine/classic", Filler::NotBuilt),
        row<6>("mapFileCalls", mapFileCalls, "editor, engine/art, engine/classic, engine/gl (Prism)",
               Filler::NotBuilt),
        row<4>("prismCalls", prismCalls, "engine/gl (Prism)", Filler::NotBuilt),
        row<2>("texcacheCalls", texcacheCalls, "engine/gl (texture cache)", Filler::NotBuilt),
        row<1>("modelCalls", modelCalls, "engine/models", Filler::NotBuilt),
        row<3>("lusterCalls", lusterCalls, "engine/luster", Filler::NotBuilt),
    };
}

bool slotFilled(const TableRow& table, size_t slot) {
    const unsigned char* at = table.bytes + slot * sizeof(void*);
    if (table.intSlots.count(slot)) {
        int value;
        memcpy(&value, at, sizeof value);
        return value != 0;
    }
    const void* value;
    memcpy(&value, at, sizeof value);
    return value != nullptr;
}

// Every slot of every table: filled where `filled(table)` says the table is filled (apart from its
// later slots), empty everywhere else.
template <typename Predicate> void expectTables(Predicate filled) {
    for (const TableRow& table : tableRows()) {
        const bool expectFilled = filled(table);
        for (size_t slot = 0; slot < table.slots; slot++) {
            const bool want = expectFilled && !table.laterSlots.count(slot);
            EXPECT_EQ(slotFilled(table, slot), want)
                << table.name << " entry " << slot << ", filled by " << table.filledBy;
        }
    }
}

class InstallTest : public OstravelTest {};

TEST_F(InstallTest, EveryTableOfUpcallsHasARow) {
    const std::string header = readTextFile(OSTRAVEL_SOURCE_DIR "/engine/core/upcalls.h");
    ASSERT_FALSE(header.empty());
    std::set<std::string> declared;
    const std::regex declaration(R"(extern\s+\w+\s+(\w+)\s*;)");
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
        declared.insert((*it)[1]);
    std::set<std::string> listed;
    for (const TableRow& table : tableRows())
        EXPECT_TRUE(listed.insert(table.name).second) << table.name << " listed twice";
    EXPECT_EQ(declared, listed);
}

TEST_F(InstallTest, ResetLeavesEveryTableEmpty) {
    testreset_all();
    expectTables([](const TableRow&) { return false; });
}

TEST_F(InstallTest, SetUpFillsEveryEntryOfTheBuiltLayersTables) {
    testreset_all();
    app_install();
    expectTables([](const TableRow& table) { return table.filler != Filler::NotBuilt; });
}

// Each installer alone fills exactly the tables its row names.
struct InstallerCase {
    const char* name;
    void (*install)();
    Filler fills;
};

const InstallerCase installerCases[] = {
    {"platform_install", platform_install, Filler::PlatformInstall},
    {"console_install", console_install, Filler::ConsoleInstall},
    {"gl_install", gl_install, Filler::GlInstall},
};

TEST_F(InstallTest, EachInstallerFillsItsOwnTables) {
    for (const InstallerCase& installer : installerCases) {
        SCOPED_TRACE(installer.name);
        testreset_all();
        installer.install();
        expectTables([&](const TableRow& table) { return table.filler == installer.fills; });
    }
}

} // namespace
