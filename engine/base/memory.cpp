// First cut of the allocation calls over the system allocator. The pool heap replaces this file.
#include "engine/base/memory.h"

#include <cstdlib>
#include <cstring>

void* memory_alloc(size_t size) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 becomes 35 & ~15 = 32.
    void* block = std::aligned_alloc(16, (size + 15) & ~size_t(15));
    // Null is let through for size 0 only.
    if (!block && size)
        memory_outOfMemory();
    return block;
}

void* memory_calloc(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (!block && count && size)
        memory_outOfMemory();
    return block;
}

void* memory_realloc(void* pointer, size_t size) {
    void* block = std::realloc(pointer, size);
    if (!block && size)
        memory_outOfMemory();
    return block;
}

void memory_free(void* pointer) { std::free(pointer); }

char* memory_strdup(const char* text) {
    size_t length = strlen(text) + 1;
    // No null check is needed: length is at least 1, and a failed allocation ends the process.
    char* copy = static_cast<char*>(memory_alloc(length));
    memcpy(copy, text, length);
    return copy;
}

void memory_outOfMemory() { _Exit(1); }
