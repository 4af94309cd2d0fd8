#pragma once
// The unrecoverable-error exit, reachable from every layer. The platform layer adds what it can show
// (the start-up window's text and a message box) through fatalCalls; without it the message still
// reaches stderr and the log.

// Shows "fatal_exit(%s) at %s:%d in %s()" on stderr and, through fatalCalls, in the start-up window;
// releases the heap, shows the message in a "Fatal Error" box, flushes the log and ends the process
// with status 1 without running destructors. The texts may live in the heap.
[[noreturn]] void fatal_exit(const char* message, const char* file, int line, const char* function);
#define FATAL_EXIT(message) fatal_exit((message), __FILE__, __LINE__, __func__)
