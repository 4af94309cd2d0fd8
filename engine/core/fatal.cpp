#include "engine/core/fatal.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/upcalls.h"

#include <cstdio>
#include <unistd.h>

void fatal_exit(const char* message, const char* file, int line, const char* function) {
    // The texts may live in the heap, which is released below: keep copies on the stack.
    char messageCopy[1536];
    snprintf(messageCopy, sizeof messageCopy, "%s", message ? message : "");
    char where[1536 + 512];
    snprintf(where, sizeof where, "fatal_exit(%s) at %s:%d in %s()\n", messageCopy, file ? file : "", line,
             function ? function : "");
    fputs(where, stderr);
    if (fatalCalls.startupText) fatalCalls.startupText(where);
    memory_releaseHeap();
    if (fatalCalls.messageBox) fatalCalls.messageBox("Fatal Error", messageCopy);
    // Nothing that allocates or runs destructors from here on: the heap is gone.
    log_flush();
    _exit(1);
}
