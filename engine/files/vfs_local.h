#pragma once
// Private to the file-system modules (vfs, vfs_list, grp): the handle and group tables and the
// operations written once over a table of slots. All of it is the vfs's (vfs.cpp); the group layer above
// fills the group table and directories, the listing reads them.

#include "engine/files/vfs.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t VFS_KIND_OS = 255;
constexpr uint8_t VFS_KIND_ZIP = 254;

// A table of slots: kind (VFS_KIND_OS, VFS_KIND_ZIP, or the group number 0..7 whose entry the slot
// reads), value (descriptor, token, or entry index; -1 free) and position (inside a group entry).
struct VfsSlotTable {
    uint8_t* kind;
    int64_t* value;
    int32_t* position;
    int count;
};
extern VfsSlotTable vfsHandleTable;
extern VfsSlotTable vfsGroupTable;

// The group table's directories.
struct VfsGroup {
    int32_t entryCount;
    GroupFileEntry* entries;
    int64_t* offsets; // entryCount + 1: entry i lies at offsets[i] .. offsets[i + 1] in the group
    // The name index, built on the first lookup for these entries and this count (empty until then,
    // emptied when an entry is renamed): bucket heads (a power of two, at least twice the count) and
    // for each entry the next lower-numbered entry of its bucket, so the last entry of a name is met
    // first.
    std::vector<int32_t> indexBuckets;
    std::vector<int32_t> indexNext;
    const GroupFileEntry* indexedEntries = nullptr;
    int32_t indexedCount = -1;
};
extern VfsGroup vfsGroups[VFS_MAX_GROUP_FILES];
extern int vfsGroupCount;

// Closes slot `slot` of the group table: its file (when a loose file) and its directory. The slot is
// free afterwards; vfsGroupCount is the caller's.
void vfs_closeGroupSlot(int slot);

// Read, seek, length and tell on slot `slot` of `table` (OS files and group entries; ZIP members only
// in the handle table).
int32_t vfs_tableRead(const VfsSlotTable& table, int slot, void* buffer, int32_t length);
int32_t vfs_tableSeek(const VfsSlotTable& table, int slot, int32_t offset, int whence);
int64_t vfs_tableLength(const VfsSlotTable& table, int slot);

// Finds `name` (leading slashes already skipped) among the entries of group `group`, last entry first.
// Returns the entry index, or -1.
int vfs_findGroupEntry(int group, const char* name);
// Forgets group `group`'s name index (after an entry's name changed); the next lookup rebuilds it.
void vfs_dropGroupIndex(int group);
// The search folders in list order (newest first), for the listing; null past the last.
const char* vfs_searchDirPath(int index);
// Skips leading characters that fold to '/'.
const char* vfs_skipSlashes(const char* name);
// Cleans a path in place: "." and ".." pieces and repeated slashes collapsed, never climbing above
// its start; a leading and a trailing slash are kept.
void vfs_cleanPath(std::string& path);
