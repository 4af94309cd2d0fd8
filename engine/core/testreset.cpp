/*
 * Gathers reset functions as hooks are constructed, then calls them in that order.
 */
#include "engine/core/testreset.h"

#include <vector>

namespace {
std::vector<TestResetFunction>& resetFunctions() {
    // Created on first use, so hooks constructed during static initialisation in other files find
    // a live list.
    static std::vector<TestResetFunction> functions;
    return functions;
}
} // namespace

TestResetHook::TestResetHook(TestResetFunction function) {
    resetFunctions().push_back(function);
}

void testreset_all() {
    for (TestResetFunction function : resetFunctions())
        function();
}
