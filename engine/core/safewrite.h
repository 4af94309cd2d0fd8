#pragma once
// Replacing a file whole. The new contents are written beside the target under a temporary name (the
// target's own name, cut to leave room in a folder entry, and a random suffix), flushed to disk and
// renamed over it, so that a full disk, a failing device or a folder the program
// may not write into never leaves a truncated or half-written file where the user's file was: after a
// failure the old file is exactly as it was and no temporary file is left behind.

#include <cstddef>
#include <string>

// What went wrong in a failed replace.
struct SafeWriteFailure {
    // The step that failed: "open" (the target is a folder (EISDIR) or another file that is not a
    // regular one, such as a device or a FIFO (EINVAL), or the temporary file cannot be created),
    // "write", "flush", "close" or "rename".
    const char* step = nullptr;
    int error = 0;    // the errno of that step
    std::string path; // the file that was to be replaced (the file a symbolic link points to)
};

// Writes `size` bytes of `data` as the new contents of `path`. Writing through a symbolic link replaces
// the file it points to and keeps the link; a dangling link gets the file it names created. A replaced
// file keeps its permission bits, and its owner and group where the system allows (else a warning is
// logged); a new one gets `newFileMode`. An existing file that may not be written (for the superuser: one
// without any write bit) is refused at "open" with EACCES and left alone. A file with more than one hard
// link is rewritten in place after its new contents were saved beside it, so every name sees them; when
// that rewrite fails, the copy is kept and named in an error line (the one case where the old contents
// may be lost). Returns 0 on success; -1 when any step fails, with *failure filled in when it is given.
int safewrite_replaceFile(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure);
