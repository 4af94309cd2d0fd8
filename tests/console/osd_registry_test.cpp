// The console record and the symbol registry: lookup, the alphabetical list, a full registry.

#include "engine/console/osd.h"
#include "engine/console/osd_local.h"
#include "tests/support/osd_testutil.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

namespace {

class OsdRegistryTest : public OsdTest {};

TEST_F(OsdRegistryTest, LookupIgnoresCase) {
    OsdSymbol* symbol = osd_findSymbol("osdrows");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(osd_findSymbol("OSDROWS"), symbol);
    EXPECT_EQ(osd_findSymbol("OsdRows"), symbol);
    EXPECT_EQ(osd_findSymbol("osdrowsx"), nullptr);
}

TEST_F(OsdRegistryTest, AlphabeticalList) {
    osd_shutdown();
    osd_init();
    const int before = osd->symbolCount;
    osd_registerCommand("b", "b", recordCommand);
    osd_registerCommand("A", "A", recordCommand);
    osd_registerCommand("c", "c", recordCommand);
    EXPECT_EQ(osd->symbolCount, before + 3);
    std::vector<std::string> names;
    for (const OsdSymbol* s = osd->symbols; s; s = s->next)
        if (strlen(s->name) == 1) names.push_back(s->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
    for (const OsdSymbol* s = osd->symbols; s && s->next; s = s->next)
        EXPECT_LE(strcasecmp(s->name, s->next->name), 0);
}

// A name equal to a listed one but for case goes before it at the head, and after it inside the list.
TEST_F(OsdRegistryTest, AnEqualNameGoesBeforeTheHeadAndAfterItsTwinInside) {
    osd_registerCommand("Mid_Twin", "m", recordCommand);
    const OsdSymbol* head = osd->symbols;
    ASSERT_NE(head, nullptr);
    static std::string headUpper;
    headUpper = head->name;
    for (char& c : headUpper)
        c = char(toupper(uint8_t(c)));
    ASSERT_NE(headUpper, head->name);
    OsdSymbol* first = osd_addSymbol(headUpper.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(osd->symbols, first);
    EXPECT_EQ(first->next, head);
    const OsdSymbol* mid = osd_findSymbol("Mid_Twin");
    ASSERT_NE(mid, nullptr);
    OsdSymbol* twin = osd_addSymbol("MID_TWIN");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(mid->next, twin);
}

// Lower-casing takes the whole name: a long name neither finds nor is found under a name that merely
// begins like it.
TEST_F(OsdRegistryTest, LongNamesAreComparedWhole) {
    static const std::string shortName(255, 'q'), longName = std::string(255, 'q') + std::string(45, 'r');
    static const std::string longUpper = std::string(255, 'Q') + std::string(45, 'R');
    ASSERT_EQ(osd_registerCommand(shortName.c_str(), "short", recordCommand), 0);
    EXPECT_EQ(osd_findSymbol(longUpper.c_str()), nullptr);
    ASSERT_EQ(osd_registerCommand(longName.c_str(), "long", recordCommand), 0);
    ASSERT_NE(osd_findSymbol(longUpper.c_str()), nullptr);
    EXPECT_STREQ(osd_findSymbol(longUpper.c_str())->help, "long");
    EXPECT_STREQ(osd_findSymbol(std::string(255, 'Q').c_str())->help, "short");
}

// No cvar is found without a name, or without a console.
TEST_F(OsdRegistryTest, NoCvarWithoutANameOrAConsole) {
    ASSERT_GE(osd_findCvar("osdrows"), 0);
    EXPECT_EQ(osd_findCvar(nullptr), -1);
    osd_shutdown();
    EXPECT_EQ(osd_findCvar("osdrows"), -1);
    EXPECT_EQ(osd_findSymbol("osdrows"), nullptr);
    osd_init();
}

// A console filled to its symbol limit still finds every symbol, by its own name and in other cases.
// The table has a bucket for each name and lower-cased name of a full console, so no chain grows long.
TEST_F(OsdRegistryTest, FullSymbolTableFindsEverySymbol) {
    static std::vector<std::string> names;
    names.clear();
    for (int i = osd->symbolCount; i < OSD_MAX_SYMBOLS; i++)
        names.push_back("Fill_" + std::to_string(i) + "_Cmd");
    for (const std::string& name : names)
        ASSERT_EQ(osd_registerCommand(name.c_str(), "filler", recordCommand), 0) << name;
    ASSERT_EQ(osd->symbolCount, OSD_MAX_SYMBOLS);
    for (int i = 0; i < osd->symbolCount; i++) {
        OsdSymbol* symbol = osd->symbolArray[i];
        std::string lower = symbol->name, upper = symbol->name;
        for (char& c : lower)
            c = char(tolower(uint8_t(c)));
        for (char& c : upper)
            c = char(toupper(uint8_t(c)));
        EXPECT_EQ(osd_findSymbol(symbol->name), symbol) << symbol->name;
        EXPECT_EQ(osd_findSymbol(lower.c_str()), symbol) << lower;
        EXPECT_EQ(osd_findSymbol(upper.c_str()), symbol) << upper;
    }
    EXPECT_EQ(osd_findSymbol("Fill_Cmd"), nullptr);
    EXPECT_GE(osd_symbolHash.size, 2u * OSD_MAX_SYMBOLS);
    uint32_t longest = 0;
    for (uint32_t b = 0; b < osd_symbolHash.size; b++) {
        uint32_t length = 0;
        for (const HashEntry* e = osd_symbolHash.items[b]; e; e = e->next)
            length++;
        longest = std::max(longest, length);
    }
    EXPECT_LE(longest, 8u);
}

TEST_F(OsdRegistryTest, FullRegistryLeavesNewNamesUnknown) {
    static char names[OSD_MAX_SYMBOLS][16];
    for (int i = 0; osd->symbolCount < OSD_MAX_SYMBOLS; i++) {
        snprintf(names[i], sizeof(names[i]), "fill%d", i);
        ASSERT_EQ(osd_registerCommand(names[i], "", recordCommand), 0);
    }
    EXPECT_EQ(osd_registerCommand("oneTooMany", "", recordCommand), -1);
    EXPECT_EQ(osd_findSymbol("oneTooMany"), nullptr);
    static int32_t late = 0;
    static OsdCvar row = {"c_late", "", &late, CVAR_TYPE_INT, 0, 9};
    const int cvars = osd->cvarCount;
    EXPECT_EQ(osd_registerCvar(&row, osd_defaultCvarHandler), nullptr);
    EXPECT_EQ(osd->cvarCount, cvars);
    EXPECT_EQ(osd_findCvar("c_late"), -1);
    osd_dispatch("alias newalias rec", 0);
    EXPECT_EQ(osd_findSymbol("newalias"), nullptr);
    osd_dispatch("rec still", 0);
    EXPECT_EQ(recordedCalls().back(), "rec|still");
}

// A cvar name registered again means the newer row: it is the one set, and its description is the help.
TEST_F(OsdRegistryTest, ACvarNameRegisteredAgainMeansTheNewerRow) {
    static int32_t older = 1, newer = 2;
    static OsdCvar rows[] = {{"c_twice", "old", &older, CVAR_TYPE_INT, 0, 9},
                             {"c_twice", "new", &newer, CVAR_TYPE_INT, 0, 9}};
    osd_registerCvar(&rows[0], osd_defaultCvarHandler);
    osd_registerCvar(&rows[1], osd_defaultCvarHandler);
    osd_dispatch("c_twice 7", 0);
    EXPECT_EQ(older, 1);
    EXPECT_EQ(newer, 7);
    ASSERT_NE(osd_findSymbol("c_twice"), nullptr);
    EXPECT_STREQ(osd_findSymbol("c_twice")->help, "new");
}

} // namespace
