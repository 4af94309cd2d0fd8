#pragma once
// Modules with process-wide state register a function that returns that state to how it was at
// start-up. The test fixture calls testreset_all() before each test, so test order never matters.
//
//   static const TestResetHook resetHook(vfs_reset);

using TestResetFunction = void (*)();

struct TestResetHook {
    explicit TestResetHook(TestResetFunction function);
};

// Runs every registered reset function, in registration order.
void testreset_all();
