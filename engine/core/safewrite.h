#pragma once
// Replacing a file whole. The new contents are written beside the target under a temporary name,
// flushed to disk and renamed over it, so that a full disk, a failing device or a folder the program
// may not write into never leaves a truncated or half-written file where the user's file was: after a
// failure the old file is exactly as it was and no temporary file is left behind.

#include <cstddef>
#include <string>

// What went wrong in a failed replace.
struct SafeWriteFailure {
    // The step that failed: "open" (the target is a folder, or the temporary file cannot be created),
    // "write", "flush", "close" or "rename".
    const char* step = nullptr;
    int error = 0;    // the errno of that step
    std::string path; // the file that was to be replaced (the file a symbolic link points to)
};

// Writes `size` bytes of `data` as the new contents of `path`. Writing through a symbolic link replaces
// the file it points to and keeps the link. A replaced file keeps its permission bits; a new one gets
// `newFileMode`. Returns 0 on success; -1 when any step fails, with *failure filled in when it is given.
int safewrite_replaceFile(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure);
