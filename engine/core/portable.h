#pragma once
// Portability services: the home directory, path clean-up, absolute paths, token splitting, directory
// listings, in-place case conversion and the page and physical-memory sizes. No shared state except
// the remembered page size.

#include <cstddef>
#include <cstdint>
#include <dirent.h>

enum : int {
    PORTABLE_PATH_BYTES = 256, // the size of the program's path buffers
    PORTABLE_MAX_PIECES = 64,  // the most pieces a cleaned path keeps
    PORTABLE_MAX_PAGE_SIZE = 16384,
};

// One entry of a directory listing. `name` points into the directory stream and is valid until the
// next read; mode, size and time are 0 when the entry cannot be examined.
struct DirEntry {
    const char* name;
    uint32_t mode; // file type and permissions as stat gives them
    int32_t size;  // low 32 bits of the size in bytes
    int32_t mtime; // low 32 bits of the modification time in seconds
    uint16_t nameLength;
};

// An open directory listing: one heap block holding the record and the path.
struct DirListing {
    DIR* stream;
    DirEntry entry;
    int32_t count; // entries read so far; -1 once the end was reached
    char* path;    // the path as given, in the same block
};

// A heap copy (memory_strdup) of $HOME when set and not empty, else of the password database's home
// directory for the calling user; null when neither gives a non-empty one. The caller frees it.
char* portable_homeDir();

// Cleans a path in place: repeated slashes count as one, "." pieces go, ".." removes the last kept
// piece (never climbing above the start), a leading and a trailing slash are kept. With
// `dropFileName`, a last piece not followed by a slash is dropped as a file name and the result ends
// with a slash. A relative path with no pieces left becomes the empty text; an absolute one "/".
// The result is never longer than the input. Returns 0, or -1 (path unchanged) when more than
// PORTABLE_MAX_PIECES pieces would be kept.
int portable_correctFileName(char* path, int dropFileName);

// Makes `path` (a buffer of `pathSize` bytes) absolute: a relative path is prefixed with the current
// directory, then cleaned with the file name dropped, so the result always ends with a slash.
// Returns 0, or -1 (path unchanged) when the current directory cannot be read or is longer than 255
// characters, when the result does not fit the buffer, or when it has too many pieces.
int portable_canonicalFileName(char* path, size_t pathSize = PORTABLE_PATH_BYTES);

// The reentrant splitter. With a null cursor the result is null. With a null text it continues where
// the cursor points (null there gives null). Leading delimiters are skipped; at the end of the text
// the cursor becomes null and the result is null. Otherwise the token runs to the next delimiter: at
// the end of the text the cursor becomes null; else with `terminate` the delimiter is overwritten with
// NUL and the cursor points after it, and without it the cursor points at the delimiter.
char* portable_splitToken(char* text, const char* delimiters, char** cursor, int terminate);

// Opens a directory listing; null when the path is not an openable directory.
DirListing* portable_openDir(const char* path);
// The next entry ("." and ".." included), or null at the end (count becomes -1; later reads stay null).
DirEntry* portable_readDir(DirListing* listing);
// Closes the stream and frees the listing; returns 0. Null is accepted.
int portable_closeDir(DirListing* listing);

// In-place ASCII case conversion of a NUL-terminated text; returns the same pointer, null for null.
char* portable_toLower(char* text);
char* portable_toUpper(char* text);

// The system page size, asked once; at most 16384, and 16384 when the query fails.
int portable_pageSize();
// The physical memory in bytes; 4294967295 when the system cannot tell.
uint64_t portable_physicalMemory();
