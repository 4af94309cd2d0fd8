// The keyword table: every keyword has a handler except the declarations, which only a compiler reads
// and which take the unknown-keyword path when they reach the machine.
#include "tests/script/script_testutil.h"

#include "script/script_local.h"

#include <set>

namespace {

TEST(ScriptKeywordsTest, OnlyTheDeclarationsLackAHandler) {
    const std::set<int> declarations = {K_DEFINE,  K_INCLUDE, K_INCLUDEOPTIONAL, K_DEFSTATE,  K_ONEVENT,
                                        K_GAMEVAR, K_CASE,    K_DEFAULT,         K_GAMEARRAY, K_DEFINEQUOTE};
    EXPECT_EQ(declarations, (std::set<int>{1, 2, 3, 4, 7, 9, 14, 15, 21, 186}));
    for (int k = 0; k < SCRIPT_KEYWORD_COUNT; k++)
        EXPECT_EQ(scriptHandlers[k] != nullptr, declarations.count(k) == 0)
            << k << " " << scriptKeywordNames[k];
}

} // namespace
