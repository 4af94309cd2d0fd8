#pragma once
// Group files: up to eight open data archives of named, uncompressed entries (GRP, or the .ssi package
// of version 1 or 2), numbered 0..7 in the order they were added; a group may itself be an entry of an
// earlier group. Their entries are opened through vfs_open; the newest group is searched first.
//
// A group file is validated when it is added: its directory must fit in the file and every entry must
// lie inside it, so later reads of an entry never leave the entry.
//
// A group holds at most VFS_GROUP_MAX_ENTRIES entries. The largest group a game ships has a few thousand;
// the limit keeps what a header's count can ask for small (24 bytes of directory per entry in memory, at
// most 6 MiB), however large a file backs the claim. The file's directory is read a piece at a time.

// VFS_MAX_GROUP_FILES and the directory entry GroupFileEntry come from the vfs, which keeps the open
// groups' directories.
#include "engine/files/vfs.h"

#include <cstdint>

enum : int32_t { VFS_GROUP_MAX_ENTRIES = 1 << 18 };

// Adds the group file `name` (a loose file, or an entry of an open group). Returns the new group's
// number 0..7; 8 when the file is a ZIP archive and was indexed by archive_add; -1 when eight groups
// are open, the name is null or not found, or the file is neither a valid GRP nor a valid .ssi (or a
// ZIP that cannot be indexed, or one of more than VFS_GROUP_MAX_ENTRIES entries); a damaged file is
// logged ("<name>: <problem>", a warning).
int vfs_addGroupFile(const char* name);
// Closes every group and frees every handle on a group entry. Handles on loose files and ZIP members
// stay open. Adding afterwards starts again at group 0.
void vfs_closeGroupFiles();
// Overwrites entry `entry` of group `group` with the first 12 characters of `name` (NUL-padded).
// Returns 0, or -1 when the group is not open or the entry does not exist.
int vfs_renameGroupEntry(int group, int entry, const char* name);

// The number of groups added, and a group's entries (null when the slot is closed).
int vfs_groupCount();
int vfs_groupEntryCount(int group);
const GroupFileEntry* vfs_groupEntries(int group);
