// The test reset: every module back to its start state. Checked on every cvar the program's layers
// register (the console's own, the engine's, the GL layer's and sys_timer): after each one is changed,
// the reset and a fresh registration give back the same rows and values as the first registration.

#include "app/install.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/console/timer_cvar.h"
#include "engine/core/testreset.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/luster_pass.h"
#include "engine/luster/luster_programs.h"
#include "engine/luster/luster_view.h"
#include "engine/models/model.h"
#include "script/scriptvm.h"
#include "tests/support/fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Registers every cvar as the program does at start-up (the GL rows come through glCalls).
void registerEveryCvar() {
    osd_init();
    ASSERT_EQ(baselayer_registerCvars(), 0);
    timer_registerCvar();
    Script_RegisterCvars();
}

struct CvarState {
    std::string name;
    uint32_t flags;
    int32_t min, max;
    std::string value; // the value's bytes; a string's text
    bool operator==(const CvarState&) const = default;
    friend void PrintTo(const CvarState& state, std::ostream* out) {
        char flags[16];
        snprintf(flags, sizeof flags, "%#x", state.flags);
        *out << state.name << " flags " << flags << " [" << state.min << ", " << state.max << "] value bytes";
        for (unsigned char byte : state.value) {
            char hex[4];
            snprintf(hex, sizeof hex, " %02x", byte);
            *out << hex;
        }
    }
};

// The row's type: the lowest set type bit.
uint32_t typeOf(const OsdCvar& row) {
    const uint32_t type = row.flags & CVAR_TYPE_MASK;
    return type & (~type + 1);
}

std::vector<CvarState> registeredCvars() {
    std::vector<CvarState> states;
    for (int i = 0; i < osd->cvarCount; i++) {
        const OsdCvar& row = *osd->cvars[i].cvar;
        CvarState state{row.name, row.flags, row.min, row.max, ""};
        if (typeOf(row) == CVAR_TYPE_STRING)
            state.value = static_cast<const char*>(row.value);
        else
            state.value.assign(static_cast<const char*>(row.value),
                               typeOf(row) == CVAR_TYPE_DOUBLE ? sizeof(double) : sizeof(int32_t));
        states.push_back(state);
    }
    return states;
}

// A different value in every cvar, and every row marked changed.
void changeEveryCvar() {
    for (int i = 0; i < osd->cvarCount; i++) {
        OsdCvar& row = *osd->cvars[i].cvar;
        row.flags |= CVAR_CHANGED;
        if (typeOf(row) == CVAR_TYPE_STRING)
            snprintf(static_cast<char*>(row.value), size_t(row.max), "x");
        else
            static_cast<unsigned char*>(row.value)[0] ^= 0x5A;
    }
}

class ResetTest : public OstravelTest {};

TEST_F(ResetTest, EveryCvarStartsAgainAfterTheReset) {
    registerEveryCvar();
    const std::vector<CvarState> start = registeredCvars();
    ASSERT_GT(start.size(), 100u);
    changeEveryCvar();
    ASSERT_NE(registeredCvars(), start);

    testreset_all();
    app_install();
    registerEveryCvar();
    const std::vector<CvarState> again = registeredCvars();
    ASSERT_EQ(again.size(), start.size());
    for (size_t i = 0; i < start.size(); i++)
        EXPECT_EQ(again[i], start[i]) << start[i].name;
}

// The start values kept outside the cvar rows, as bytes: the light-pass limit beside its cvar, the
// cull face, the lit renderer's matrices, its shader snippets and the tile-to-model table.
std::string looseStartValues() {
    std::string bytes;
    const auto add = [&bytes](const void* value, size_t size) {
        bytes.append(static_cast<const char*>(value), size);
    };
    add(&lusterMaxLightPasses, sizeof lusterMaxLightPasses);
    add(&r_pr_maxlightpasses, sizeof r_pr_maxlightpasses);
    add(&lusterCullFace, sizeof lusterCullFace);
    add(lusterCurModelview, sizeof lusterCurModelview);
    add(lusterModelMatrix, sizeof lusterModelMatrix);
    add(lusterInverseModelMatrix, sizeof lusterInverseModelMatrix);
    add(lusterSnippets, sizeof lusterSnippets);
    add(tileModels, sizeof tileModels);
    return bytes;
}

// Every other test starts after the reset, which would hide a start value the program sets differently:
// this one runs in a process of its own (the death test re-runs the executable for it) and reads the
// values as the program's own start-up leaves them: the static start, the install and the registration
// of every cvar, with no reset before. They must be what the reset gives back, and the lit renderer's
// light-pass limit must be the one the console shows from the start, 5.
TEST(StartValuesTest, TheProgramStartsWithTheValuesTheResetGivesBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string wrong;
            if (lusterMaxLightPasses != 5 || r_pr_maxlightpasses != 5)
                wrong += "light passes " + std::to_string(lusterMaxLightPasses) + ", cvar " +
                         std::to_string(r_pr_maxlightpasses) + " before the install\n";
            app_install();
            registerEveryCvar();
            const std::vector<CvarState> start = registeredCvars();
            const std::string loose = looseStartValues();
            if (lusterMaxLightPasses != 5 || r_pr_maxlightpasses != 5)
                wrong += "light passes " + std::to_string(lusterMaxLightPasses) + ", cvar " +
                         std::to_string(r_pr_maxlightpasses) + " after the registration\n";

            testreset_all();
            app_install();
            registerEveryCvar();
            const std::vector<CvarState> again = registeredCvars();
            const std::string looseAgain = looseStartValues();
            if (again.size() != start.size() || start.size() < 100) wrong += "cvar count\n";
            for (size_t i = 0; i < std::min(start.size(), again.size()); i++)
                if (!(again[i] == start[i])) wrong += "cvar " + start[i].name + "\n";
            if (loose != looseAgain) wrong += "values outside the cvar rows\n";
            fputs(wrong.c_str(), stderr);
            exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
