#pragma once
// ZIP archives: one process-wide index of the members of every archive added (a member added later
// hides one of the same name added earlier; names compare through vfs_caseFold), one current member
// open at a time (stored or deflated, read with random access), and an enumeration of names matching
// a wildcard pattern in a disk folder and among the indexed members.
//
// Reading an archive: the end-of-central-directory record is taken from exactly 22 bytes before the
// end of the file; when it is not there (an archive comment), the local headers are walked from the
// start to find the central directory; an archive whose walk meets a member written with a trailing data
// descriptor (flag bit 3: no sizes in its local header, so its data's end is unknown) is refused, with an
// error in the log. Only methods 0 (stored) and 8 (deflated) open. A member's sizes come from its local
// header, or, for one written with a trailing data descriptor, from the central directory, so such a
// member reads whole. Encrypted members are refused; ZIP64 and split archives are not supported.
//
// A deflated member reads forwards at no extra cost and may step back within the last 32768 decoded
// bytes; a read further back decodes again from the member's start.

#include <cstddef>
#include <cstdint>

// Indexes the members of the ZIP file at `path`. Returns 0 (also for an archive with no members), or
// -1 when the file cannot be opened or its central directory cannot be found (logged when the file is
// damaged, or when the walk over the local headers meets a member with a trailing data descriptor).
int archive_add(const char* path);

// Makes the member named by `name` ("|" followed by the member name) the current member, closing the
// one before. Returns a non-null token, or null when no such member is indexed, its archive cannot be
// opened, its local header is damaged or lies outside the file, its method is neither 0 nor 8, or it
// claims 2 GiB or more (logged, with the archive's and the member's names).
void* archive_open(const char* name);
// Why archive_open last refused the member named by `name` (as archive_open takes it): its reason as
// logged ("is encrypted, which cannot be read.", "is compressed with method 14, ..."), with the path of
// the member's archive in *archivePath (when not null). Null when that member is not indexed or was never
// refused. The texts stay valid until archive_reset.
const char* archive_refusal(const char* name, const char** archivePath);
// Closes the current member, if any.
void archive_close();
// 1 while a member is current, else 0.
int archive_isOpen();
// The current member's uncompressed length, or -1 with no current member.
int32_t archive_length();
// The current member's read position, or -1 with no current member.
int32_t archive_tell();
// Reads up to `count` bytes of the current member from its position into `buffer`. Returns the bytes
// delivered (0 with no current member, a count below 1 or at the end), or -1 when the member's data is
// corrupt or ends before its stated length (the position does not move then).
int32_t archive_read(void* buffer, int32_t count);
// Moves the position to offset (whence 0), position + offset (1) or length + offset (2), clamped to
// 0 .. length. Returns the new position, or -1 with no current member.
int32_t archive_seek(int32_t offset, int whence);

// Starts an enumeration of `pattern` (at most 259 characters are kept): first the entries of the disk
// folder named by the pattern's folder part, then every indexed member whose whole name matches.
void archive_findFilesStart(const char* pattern);
// Writes the next result into `out` (capacity bytes, NUL-terminated) and returns 1, or returns 0 when
// there are no more. A folder entry is the pattern's folder part plus the name ("/" appended for a
// directory; "." is skipped, ".." and names not starting with "." are taken); a member is "|" followed
// by its name. Results that do not fit `out` are skipped.
int archive_findFiles(char* out, size_t capacity);

// Matches `name` against `pattern` ('?' any one character, '*' any run), comparing through
// vfs_caseFold. A run of stars is resolved by one look-ahead without backtracking: the name is advanced
// to the first character equal to the one after the stars whose follower is the end of the name or
// equals the pattern's next character. Returns 1 on a match, else 0.
int archive_wildcardMatch(const char* name, const char* pattern);

// Test support: forgets every archive, closes the current member and the enumeration.
void archive_reset();
