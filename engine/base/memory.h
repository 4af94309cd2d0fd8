#pragma once
// The program's allocation calls. They never return null for a non-zero size: running out of memory
// ends the process with status 1. Blocks are aligned to 16 bytes. Sizes up to 128 bytes come from the
// pool heap's eight size classes; larger ones from the system allocator through the heap.

#include <cstddef>

void* memory_alloc(size_t size);
void* memory_calloc(size_t count, size_t size);
void* memory_realloc(void* pointer, size_t size);
void memory_free(void* pointer);
char* memory_strdup(const char* text);
[[noreturn]] void memory_outOfMemory();
