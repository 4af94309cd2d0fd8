/*
 * Points the function tables consoleCalls and consoleInputCalls at the console layer's functions,
 * so that lower layers reach the console through pointers alone. It just stores addresses: the
 * console record is not made here but by the first registration.
 */
#include "engine/console/console_install.h"

#include "engine/console/osd.h"
#include "engine/console/osd_input.h"
#include "engine/console/timer_cvar.h"
#include "engine/core/upcalls.h"

void console_install() {
    consoleCalls.registerFunction = osd_registerCommand;
    consoleCalls.print = osd_print;
    consoleCalls.errorPrefix = osd_errorPrefix;
    consoleCalls.warningPrefix = osd_warningPrefix;

    consoleInputCalls.handleKey = osd_handleKey;
    consoleInputCalls.handleChar = osd_handleChar;
    consoleInputCalls.toggleKey = osd_getToggleKey;
    consoleInputCalls.takesInput = osd_takesInput;
    consoleInputCalls.scrollWheel = osd_scrollWheel;
    consoleInputCalls.pasteClipboard = osd_pasteClipboard;
    consoleInputCalls.registerTimerCvar = timer_registerCvar;
}
