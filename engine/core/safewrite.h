#pragma once
// Replacing a file whole. The new contents are written beside the target under a temporary name (the
// target's own name, cut to leave room in a folder entry, a dot and six random letters and digits of at
// least two of the kinds lower case, upper case and digits), flushed to disk and renamed over it, so
// that a full disk, a failing device or a folder the program may not write into never leaves a
// truncated or half-written file where the user's file was: after a failure the old file is exactly as
// it was and no temporary file is left behind. A replace that is killed leaves the old file whole (or
// the new one, once renamed) and its temporary file beside it.

#include <cstddef>
#include <string>
#include <vector>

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
// link is replaced like any other, so that no moment exists at which it is half old and half new: the
// name written becomes a new file and the other names keep the old contents (a warning says so).
// A successful replace removes the temporary files that earlier replaces of the same file left behind
// (see safewrite_leftovers), each named in an info line. Returns 0 on success; -1 when any step fails,
// with *failure filled in when it is given.
int safewrite_replaceFile(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure);

// The temporary files that replaces of `path` (after symbolic links) left beside it when they were killed
// or cut short, as the path to the file with its folder written as in `path`: regular files named with
// the file's own name (cut as for a temporary file), a dot and a suffix as above (one of a single kind,
// as in "e1l1.map.backup" or "e1l1.map.202612", is the user's name and never taken for one), and held by no
// replace that is still running (each running replace holds a lock on its temporary file). With `newerOnly`,
// only those modified after the file itself (none when the file does not exist). The newest first.
std::vector<std::string> safewrite_leftovers(const char* path, bool newerOnly);

// For tests: called with the temporary file's path once it holds the whole new contents on disk, just
// before it is renamed over the target, so that a test can end the process exactly there. Null (the
// start state) calls nothing.
extern void (*safewrite_beforeRenameHook)(const char* temporary);
