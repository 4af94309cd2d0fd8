#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "tests/support/osd_testutil.h"

#include <cmath>
#include <cstring>

namespace {

class OsdCvarTest : public OsdTest {};

TEST_F(OsdCvarTest, SetClampsToTheRange) {
    struct Case {
        const char* line;
        const int* value;
        int expected;
    };
    const Case cases[] = {
        {"osdeditshade 9", &osd->editShade, 7},   {"osdeditshade -3", &osd->editShade, 0},
        {"osdclipboard 5", &osd->clipboard, 1},   {"osdclipboard 0", &osd->clipboard, 0},
        {"osdlogcutoff -7", &osd->logCutoff, -1}, {"osdpromptshade -100", &osd->promptShade, -100},
        {"osdeditpal junk", &osd->editPal, 0},
    };
    for (const Case& c : cases) {
        osd_dispatch(c.line, 0);
        EXPECT_EQ(*c.value, c.expected) << c.line;
    }
    EXPECT_TRUE(log.contains("osdeditshade 7"));
}

TEST_F(OsdCvarTest, NumberFormsByType) {
    static uint32_t u = 0;
    static int32_t i = 5;
    // The string's buffer with a guard behind it: a set writes no byte past the buffer's size.
    static struct {
        char text[4];
        char guard[4];
    } holder = {{'a', 'b', 'c', 'd'}, "xyz"};
    static char* const text = holder.text;
    static float f = 0;
    static OsdCvar rows[] = {
        {"c_unsigned", "u", &u, CVAR_TYPE_UINT, 0, 100},
        {"c_int", "i", &i, CVAR_TYPE_INT, -5, 100},
        {"c_text", "t", text, CVAR_TYPE_STRING, 0, 4},
        {"c_float", "f", &f, CVAR_TYPE_FLOAT, 0, 2},
    };
    for (OsdCvar& row : rows)
        osd_registerCvar(&row, osd_defaultCvarHandler);
    osd_dispatch("c_unsigned 0x10; c_int 0x10; c_text sixsix; c_float 2.5", 0);
    EXPECT_EQ(u, 16u);
    EXPECT_EQ(i, 0);
    EXPECT_STREQ(text, "six");
    EXPECT_STREQ(holder.guard, "xyz");
    EXPECT_EQ(f, 2.0f);
    osd_dispatch("c_float nonsense", 0);
    EXPECT_EQ(f, 2.0f);
    osd_dispatch("c_unsigned -1", 0);
    EXPECT_EQ(u, 100u);
}

// Each numeric type clamps to its range at both ends: below the minimum, just inside each end and above
// the maximum.
TEST_F(OsdCvarTest, EveryNumericTypeClampsAtBothEnds) {
    static float f = 3;
    static double d = 3;
    static int32_t i = 3;
    static uint32_t u = 3;
    static OsdCvar rows[] = {
        {"c_rangefloat", "f", &f, CVAR_TYPE_FLOAT, 1, 5},
        {"c_rangedouble", "d", &d, CVAR_TYPE_DOUBLE, 1, 5},
        {"c_rangeint", "i", &i, CVAR_TYPE_INT, -4, 5},
        {"c_rangeuint", "u", &u, CVAR_TYPE_UINT, 2, 5},
    };
    for (OsdCvar& row : rows)
        osd_registerCvar(&row, osd_defaultCvarHandler);
    struct Case {
        const char* text;
        double expected; // the float and the double
    };
    for (const Case& c : {Case{"-3.5", 1}, Case{"0.75", 1}, Case{"1", 1}, Case{"1.25", 1.25},
                          Case{"4.75", 4.75}, Case{"5", 5}, Case{"5.5", 5}, Case{"1e9", 5}}) {
        osd_dispatch((std::string("c_rangefloat ") + c.text + "; c_rangedouble " + c.text).c_str(), 0);
        EXPECT_EQ(f, float(c.expected)) << c.text;
        EXPECT_EQ(d, c.expected) << c.text;
    }
    struct IntCase {
        const char* text;
        int32_t expectedInt;
        uint32_t expectedUnsigned;
    };
    for (const IntCase& c :
         {IntCase{"-9", -4, 5}, IntCase{"-5", -4, 5}, IntCase{"-4", -4, 5}, IntCase{"-3", -3, 5},
          IntCase{"1", 1, 2}, IntCase{"3", 3, 3}, IntCase{"4", 4, 4}, IntCase{"6", 5, 5}}) {
        osd_dispatch((std::string("c_rangeint ") + c.text + "; c_rangeuint " + c.text).c_str(), 0);
        EXPECT_EQ(i, c.expectedInt) << c.text;
        EXPECT_EQ(u, c.expectedUnsigned) << c.text;
    }
}

TEST_F(OsdCvarTest, FloatAndDoubleRefuseNan) {
    static float f = 1.5f;
    static double d = 0.25;
    static OsdCvar rows[] = {
        {"c_nanfloat", "f", &f, CVAR_TYPE_FLOAT, 0, 2},
        {"c_nandouble", "d", &d, CVAR_TYPE_DOUBLE, -1, 1},
    };
    for (OsdCvar& row : rows)
        osd_registerCvar(&row, osd_defaultCvarHandler);
    for (const char* text : {"nan", "NAN", "-nan", "nan(123)"}) {
        osd_dispatch((std::string("c_nanfloat ") + text + "; c_nandouble " + text).c_str(), 0);
        EXPECT_EQ(f, 1.5f) << text;
        EXPECT_EQ(d, 0.25) << text;
    }
    EXPECT_TRUE(log.contains("c_nanfloat: \"nan\" is not a number."));
    EXPECT_TRUE(log.contains("c_nandouble: \"nan\" is not a number."));
    // Infinities are numbers and meet the range's ends.
    osd_dispatch("c_nanfloat inf; c_nandouble -inf", 0);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(d, -1.0);
}

TEST_F(OsdCvarTest, NameAlonePrintsValueAndRange) {
    osd_dispatch("osdclipboard", 0);
    EXPECT_TRUE(log.contains("'osdclipboard' is '1'"));
    EXPECT_TRUE(log.contains("osdclipboard [0/1]: paste text into console from system clipboard with RMB"));
    osd_dispatch("osdrows", 0);
    EXPECT_TRUE(log.contains("osdrows [0-540]: lines of text to display in console"));
}

TEST_F(OsdCvarTest, ReadOnlyRefuses) {
    static int32_t locked = 3;
    static OsdCvar row = {"c_locked", "l", &locked, CVAR_TYPE_INT | CVAR_READ_ONLY, 0, 9};
    osd_registerCvar(&row, osd_defaultCvarHandler);
    osd_dispatch("c_locked 5", 0);
    EXPECT_EQ(locked, 3);
    EXPECT_TRUE(log.contains("Cvar 'c_locked' is read-only."));
}

int restarts;
int currentMode;
int tag;
int invalidations[2];
int skinDeletes[2];
int stales;

TEST_F(OsdCvarTest, SideEffectsByFlags) {
    restarts = 0;
    currentMode = 3;
    tag = 200;
    invalidations[0] = invalidations[1] = skinDeletes[0] = skinDeletes[1] = stales = 0;
    videoCalls.restart3dMode = [](int) { return restarts++, 1; };
    videoCalls.renderMode = [] { return currentMode; };
    videoCalls.modeTag = [] { return tag; };
    glCalls.invalidateTextures = [](int art) { invalidations[art]++; };
    modelCalls.deleteSkinTextures = [](int voxel) { skinDeletes[voxel]++; };
    lusterCalls.staleAllTextures = [] { stales++; };
    static int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    static OsdCvar rows[] = {
        {"r_mode", "", &a, CVAR_TYPE_INT | CVAR_RESTART_VIDEO, 0, 9},
        {"r_pr_mode", "", &b, CVAR_TYPE_INT | CVAR_RESTART_VIDEO, 0, 9},
        {"r_art", "", &c, CVAR_TYPE_INT | CVAR_INVALIDATE_ART_TEXTURES, 0, 9},
        {"r_tex", "", &d, CVAR_TYPE_INT | CVAR_INVALIDATE_TEXTURES, 0, 9},
        {"r_both", "", &e, CVAR_TYPE_INT | CVAR_RESTART_VIDEO | CVAR_INVALIDATE_ART_TEXTURES, 0, 9},
    };
    for (OsdCvar& row : rows)
        osd_registerCvar(&row, osd_defaultCvarHandler);
    osd_dispatch("r_mode 1", 0);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(log.contains("restartvid: Reset failed..."));
    osd_dispatch("r_pr_mode 1", 0);
    EXPECT_EQ(restarts, 1);
    currentMode = 4;
    osd_dispatch("r_pr_mode 2", 0);
    EXPECT_EQ(restarts, 2);
    osd_dispatch("r_art 1", 0);
    EXPECT_EQ(invalidations[1], 1);
    EXPECT_EQ(skinDeletes[1], 1);
    EXPECT_EQ(stales, 1);
    osd_dispatch("r_tex 1", 0);
    EXPECT_EQ(invalidations[0], 1);
    EXPECT_EQ(skinDeletes[0], 1);
    EXPECT_EQ(invalidations[1], 2);
    EXPECT_EQ(stales, 2);
    osd_dispatch("r_both 1", 0);
    EXPECT_EQ(restarts, 3);
    EXPECT_EQ(invalidations[1], 2);
    // From a command file: silent, no side effects.
    osd->execDepth++;
    log.clear();
    osd_dispatch("r_mode 5; r_tex 5", 0);
    osd->execDepth--;
    EXPECT_EQ(a, 5);
    EXPECT_EQ(restarts, 3);
    EXPECT_EQ(invalidations[0], 1);
    EXPECT_TRUE(log.entries().empty());

    // Outside the 3D view's video mode nothing is re-set; a reset that works prints nothing; ART textures
    // leave Luster's records alone outside render mode 4; both texture flags at once do nothing.
    static int32_t f = 0;
    static OsdCvar both = {
        "r_alltex", "", &f, CVAR_TYPE_INT | CVAR_INVALIDATE_TEXTURES | CVAR_INVALIDATE_ART_TEXTURES, 0, 9};
    osd_registerCvar(&both, osd_defaultCvarHandler);
    tag = 0;
    osd_dispatch("r_mode 2; r_pr_mode 3", 0);
    EXPECT_EQ(restarts, 3);
    tag = 200;
    videoCalls.restart3dMode = [](int) { return restarts++, 0; };
    log.clear();
    osd_dispatch("r_mode 3", 0);
    EXPECT_EQ(restarts, 4);
    EXPECT_FALSE(log.contains("restartvid: Reset failed..."));
    currentMode = 3;
    osd_dispatch("r_art 2", 0);
    EXPECT_EQ(invalidations[1], 3);
    EXPECT_EQ(stales, 2);
    osd_dispatch("r_alltex 2", 0);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(invalidations[0], 1);
    EXPECT_EQ(invalidations[1], 3);
    EXPECT_EQ(skinDeletes[0] + skinDeletes[1], 4);
}

// A cvar's name alone prints its value and range in its type's form: floats and doubles with six
// decimals, a boolean's range with a slash, a string with its description only.
TEST_F(OsdCvarTest, NameAlonePrintsEachTypesForm) {
    static float f = 1.5f;
    static double d = 0.25;
    static uint32_t u = 7;
    static int32_t i = -3;
    static char text[8] = "abc";
    static OsdCvar rows[] = {
        {"c_pfloat", "pf", &f, CVAR_TYPE_FLOAT, 0, 2},     {"c_pdouble", "pd", &d, CVAR_TYPE_DOUBLE, -1, 1},
        {"c_puint", "pu", &u, CVAR_TYPE_UINT, 2, 9},       {"c_pint", "pi", &i, CVAR_TYPE_INT, -5, 100},
        {"c_pstring", "ps", text, CVAR_TYPE_STRING, 0, 8},
    };
    for (OsdCvar& row : rows)
        osd_registerCvar(&row, osd_defaultCvarHandler);
    osd_dispatch("c_pfloat; c_pdouble; c_puint; c_pint; c_pstring", 0);
    for (const char* line :
         {"'c_pfloat' is '1.500000'", "c_pfloat [0-2]: pf", "'c_pdouble' is '0.250000'",
          "c_pdouble [-1-1]: pd", "'c_puint' is '7'", "c_puint [2-9]: pu", "'c_pint' is '-3'",
          "c_pint [-5-100]: pi", "'c_pstring' is 'abc'", "c_pstring: ps"})
        EXPECT_TRUE(log.contains(line)) << line;
    // No cvar at an index outside the table: nothing is printed.
    log.clear();
    osd_printCvar(osd->cvarCount);
    osd_printCvar(-1);
    EXPECT_TRUE(log.entries().empty());
}

// A cvar counts as changed (and is saved) once a set marked it, or while its value differs from the one it
// had when registered, every byte of a double compared; a string always counts, whatever its flags, even
// an empty one never set (whose bytes read as a zero number).
TEST_F(OsdCvarTest, ChangedWhenSetOrOffItsDefault) {
    static int32_t i = 5;
    static double d = 0.5;
    static char text[8] = "abc";
    static char blank[8] = "";
    static OsdCvar rows[] = {
        {"c_mint", "", &i, CVAR_TYPE_INT, 0, 9},
        {"c_mdouble", "", &d, CVAR_TYPE_DOUBLE, 0, 1},
        {"c_mstring", "", text, CVAR_TYPE_STRING, 0, 8},
        {"c_mblank", "", blank, CVAR_TYPE_STRING | CVAR_READ_ONLY | CVAR_RESTART_VIDEO, 0, 8},
    };
    for (OsdCvar& row : rows)
        osd_registerCvar(&row, osd_defaultCvarHandler);
    const int ci = osd_findCvar("c_mint"), cd = osd_findCvar("c_mdouble"), cs = osd_findCvar("c_mstring");
    EXPECT_FALSE(osd_cvarIsModified(ci));
    EXPECT_FALSE(osd_cvarIsModified(cd));
    EXPECT_TRUE(osd_cvarIsModified(cs));
    EXPECT_TRUE(osd_cvarIsModified(osd_findCvar("c_mblank")));
    i = 6;
    d = std::nextafter(0.5, 1.0); // differs from 0.5 in the lowest bit only
    EXPECT_TRUE(osd_cvarIsModified(ci));
    EXPECT_TRUE(osd_cvarIsModified(cd));
    d = 0.75; // differs from 0.5 in the upper half only
    EXPECT_TRUE(osd_cvarIsModified(cd));
    i = 5;
    d = 0.5;
    EXPECT_FALSE(osd_cvarIsModified(ci));
    osd_dispatch("c_mint 5", 0); // the same value, but set
    EXPECT_TRUE(osd_cvarIsModified(ci));
    EXPECT_TRUE(rows[0].flags & CVAR_CHANGED);
    EXPECT_FALSE(osd_cvarIsModified(cd));
}

} // namespace
