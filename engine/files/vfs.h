#pragma once
// The virtual file system: one way to open a file by name, whether it lies loose in the working
// directory or a search folder, is a member of a ZIP archive, or is an entry of a group file.
//
// Handles (VfsHandle) are 0..63, handed out from 63 downwards; -1 is failure. Kinds of handle: an OS
// file, a ZIP member (all ZIP handles share the archive layer's one member stream, taken over on
// demand with each handle's position saved), or an entry of one of the eight group files.
// Search order of vfs_open: mode 0 loose files, then ZIP members, then group entries newest group
// first; mode 1 group 0 only; mode 2 ZIP members then group entries. Archive and group names compare
// without case through vfs_caseFold, and leading slashes are ignored there.
// All state is process-wide; one thread uses it.

#include "engine/files/vfs_casefold.h"

#include <cstddef>
#include <cstdint>

using VfsHandle = int32_t;

constexpr int VFS_MAX_OPEN_FILES = 64;
constexpr int VFS_MAX_GROUP_FILES = 8;

// One directory entry of a group file (grp.h): a name of at most 12 characters, NUL-terminated in
// `name[12]`.
struct GroupFileEntry {
    char name[13];
    uint8_t unused[3];
};

// Listing flags and sources.
constexpr int VFS_LIST_FILES = 1;
constexpr int VFS_LIST_DIRS = 2;
constexpr int VFS_LIST_SEARCHDIRS_ONLY = 8;
constexpr int VFS_LIST_ARCHIVES_ONLY = 0x100;
constexpr int VFS_SOURCE_ZIP = 0x7ffffffe;
constexpr int VFS_SOURCE_GROUP = 0x7fffffff;

// One node of a sorted directory listing, allocated in one piece with its name.
struct FileListEntry {
    char* name;
    int32_t kind;   // 1 file, 2 directory
    int32_t source; // 1 the folder itself, 2.. search folders in list order, VFS_SOURCE_ZIP/_GROUP
    FileListEntry* next;
    FileListEntry* prev;
    void* userData[2]; // zeroed at creation, for the caller
};

// 0: names resolve relative to the search path and listings merge folders, archives and groups;
// otherwise names are tried unchanged first and listings read only the folder given.
extern int32_t pathsearchmode;
// The mod folder ("/" for none).
extern char vfs_modDir[256];
// The buffer of the last whole-file read (NUL-terminated), valid until the next one; null before the
// first.
extern uint8_t* vfs_wholeFileBuffer;
extern int32_t vfs_wholeFileCapacity;

// Opens `name` in search mode 0, 1 or 2 (only the low byte counts). Returns a handle, or -1 when the
// name is null or nothing holds it. With all 64 handles in use the process ends (status 1) after
// "TOO MANY FILES OPEN IN FILE GROUPING SYSTEM!".
VfsHandle vfs_open(const char* name, int mode);
// As vfs_open, trying "<mod folder>/<name>" first while a mod folder is set.
VfsHandle vfs_openInModDir(const char* name, int mode);
// Closes a handle; a negative, out-of-range or free handle does nothing.
void vfs_close(VfsHandle handle);
// Reads up to `length` bytes. Returns the bytes read (0 at the end, for a closed group, or a ZIP
// member whose stream cannot be reopened), or -1 on an OS error, corrupt member data or a bad handle.
int32_t vfs_read(VfsHandle handle, void* buffer, int32_t length);
// Moves the position: offset from the start (whence 0), the position (1) or the end (2). A ZIP member
// clamps to 0 .. length; a group entry may move past its end but never before its start. Returns the
// new position, or -1 (a negative target in a group entry, a closed group, a lost member stream).
int32_t vfs_seek(VfsHandle handle, int32_t offset, int whence);
// The file's length in bytes; -1 when it cannot be taken or does not fit 32 bits (0 for a lost ZIP
// member stream).
int32_t vfs_length(VfsHandle handle);
// The file's length in bytes, however large; -1 when it cannot be taken (0 for a lost ZIP member
// stream). For callers that must tell a file too large for them from one whose length is unknown.
int64_t vfs_length64(VfsHandle handle);
// The position, or -1.
int32_t vfs_tell(VfsHandle handle);
// 1 when the handle is a ZIP member, else 0.
int vfs_isZipHandle(VfsHandle handle);

// Whole-file reads refuse files longer than VFS_WHOLE_FILE_MAX bytes (256 MiB), so a hostile archive
// member cannot make the program hold gigabytes. A whole-file buffer larger than VFS_WHOLE_FILE_KEEP
// bytes (1 MiB) is given back by the next smaller read or by vfs_trimWholeFileBuffer, so one big file
// does not stay resident for the life of the process.
enum : int32_t { VFS_WHOLE_FILE_MAX = 256 << 20, VFS_WHOLE_FILE_KEEP = 1 << 20 };

// Reads the file from its position into vfs_wholeFileBuffer, NUL-terminated after the bytes read.
// The buffer grows with the bytes that actually arrive, never past the length the file claims, so a
// member that claims more than it holds costs only what it holds.
// Returns the number of bytes read (which may be less than the length when the file is shorter than
// it claimed), 0 for an empty file or a failed length, or -1 when a read failed or the length is over
// VFS_WHOLE_FILE_MAX, 2 GiB and more included (logged; the buffer, when present, then holds a NUL at
// index 0).
int32_t vfs_readWholeFile(VfsHandle handle);
// Reads up to `length` bytes from the handle's position into *buffer, which holds *capacity bytes plus
// one for the NUL (null with capacity 0 for none; grown with memory_realloc as the data arrives, at most
// to length + 1 bytes; the caller owns it and frees it with memory_free). The bytes read are followed by
// a NUL. Returns the number read (less than `length` at an early end), or -1 on a read error (NUL at
// index 0).
int32_t vfs_readGrowing(VfsHandle handle, int32_t length, uint8_t** buffer, int32_t* capacity);
// Frees vfs_wholeFileBuffer when it is larger than VFS_WHOLE_FILE_KEEP bytes (for callers done with a
// large file); a smaller buffer is kept for the next read.
void vfs_trimWholeFileBuffer();
// Opens `name` in mode 0, reads it whole and closes it. Returns as vfs_readWholeFile; 0 when the name
// cannot be opened.
int32_t vfs_readWholeFileByName(const char* name);

// What a name opens, so that two spellings of one file can be told from two files.
enum : int32_t {
    VFS_IDENTITY_NONE = 0,  // nothing holds the name
    VFS_IDENTITY_OS = 1,    // a loose file: `first` is its device, `second` its inode
    VFS_IDENTITY_GROUP = 2, // a group entry: `first` is the group, `second` the entry number
    VFS_IDENTITY_ZIP = 3,   // a ZIP member: known by its name alone
};
struct VfsFileIdentity {
    int32_t kind = VFS_IDENTITY_NONE;
    uint64_t first = 0, second = 0;
    int64_t length = 0; // bytes, as vfs_length gives them (0 when unknown)
};
// Opens `name` as vfs_open(name, 0) does, takes what it opened and its length, and closes it again.
// 0, or -1 (kind VFS_IDENTITY_NONE) when nothing holds the name.
int vfs_identify(const char* name, VfsFileIdentity* identity);
// True when both identities are known (loose files or group entries) and name the same file.
bool vfs_sameIdentity(const VfsFileIdentity& a, const VfsFileIdentity& b);
// The spelling of a name every spelling of it shares, for comparing names: leading slashes dropped,
// "." and ".." pieces and repeated slashes collapsed, letters folded through vfs_caseFold. "./A.DEF",
// "a/../a.def" and "//a.def" all give the key of "a.def". Written into `out` (`capacity` bytes, cut to
// fit, NUL-terminated).
void vfs_nameKey(const char* name, char* out, size_t capacity);

// Finds a loose regular file: with pathsearchmode set, the name unchanged, lower-cased, upper-cased;
// then (leading slashes dropped, path cleaned) "./name" and, per search folder newest first, the
// folder plus the name unchanged, lower-cased, upper-cased. Returns 0 with a new path in *path (free
// with memory_free), or -1 (null or empty name, not found).
int vfs_findInSearchDirs(const char* name, char** path);
// Opens the file vfs_findInSearchDirs finds with open(2) flags and mode. Returns the descriptor, or -1.
int vfs_openInSearchDirs(const char* name, int flags, int mode);
// Adds a search folder at the head of the list (logging "Using directory %s"). Returns 0, -2 when the
// path does not exist, -1 when it is not a folder or its status cannot be read.
int vfs_addSearchDir(const char* path, int32_t userFlags);
// Removes every search folder whose user flags share a bit with `mask`.
void vfs_removeSearchDirs(int32_t mask);

// Lists the names under `path` that match `mask` (wildcards as archive_wildcardMatch) from the folder,
// the search folders, the ZIP archives and (for files of the top folder) the group files: each name
// once with the first source in that order, sorted. Returns the head, or null when nothing matched.
FileListEntry* vfs_listDirectory(const char* path, const char* mask, int flags);
// Inserts `name` in order; an equal name adds nothing but takes the new kind and source when the new
// source is lower. Names compare case-sensitively only when the editor-status flag is set and neither
// side comes from an archive or a group.
void vfs_addListEntry(FileListEntry** head, const char* name, int kind, int source);
// One name offered to vfs_buildListing.
struct VfsListItem {
    const char* name;
    int32_t kind;
    int32_t source;
};
// Builds the listing that inserting items[0..count) one by one with vfs_addListEntry would build, in
// O(n log n) when every folder name comes before every archive and group name (the listing's own
// order); other orders fall back to one-by-one insertion. Returns the head (null when count is 0);
// the caller frees it with vfs_freeListing. The names are copied.
FileListEntry* vfs_buildListing(const VfsListItem* items, size_t count);
// Frees every node of a listing.
void vfs_freeListing(FileListEntry* head);

// Test support: closes every handle and group, empties the search list, frees the whole-file buffer.
void vfs_reset();
