#pragma once
// The console layer's hook into the layers below it.

// Fills consoleCalls and consoleInputCalls: the layers below register commands, print and hand keys to
// the console through them. Registering a command creates the console; printing before it exists is
// dropped.
void console_install();
