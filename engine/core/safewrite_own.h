#pragma once
// The program's own files opened without following a symbolic link under their names (see safewrite.h
// for the rule these files follow). Apart from the rest of the safe save, and free of log calls, so that
// the log can open its own file with it.

#include <cstdint>

// Opens the program's own file `path` with `flags` (O_WRONLY or O_RDWR, and O_APPEND or O_TRUNC) and
// returns its descriptor; it is made with `newFileMode` when nothing is there. It is opened with
// O_NOFOLLOW; where a symbolic link (dangling, or one leading to any file or to another link) or a file
// with other hard links is under the name, a new empty file of the program's own is put in its place by a
// rename, which never touches what the link led to nor the file's other names, and is opened instead:
// *replaced (when given) is then set, so that a file appended to across runs (a cache) starts anew. No
// file is removed or renamed over but the link or that one name; a process killed in between leaves an
// empty hidden file beside the name (the name with a dot before it and ".ostravel-own-" and 16
// hexadecimal digits after it). Writes nothing to the log, so that the log itself may be opened with it.
// -1 with errno when the file cannot be opened (a folder under the name, a folder that may not be
// written).
int safewrite_openOwnFile(const char* path, int flags, unsigned newFileMode, bool* replaced);

// 64 random bits for the names of the program's own new files: from the system's random source, else
// from the clock, the process and a counter (such names are made exclusively, so a clash only means
// another draw).
uint64_t safewrite_randomBits();
