/*
 * Registers archive files as numbered groups and loads their directories into memory. A name is
 * looked for on disk first, then inside the groups already open; the file's first bytes then
 * choose between ZIP, GRP and SSI handling. Both group readers end in one shared routine that
 * turns entry lengths into checked offsets. The new group is built in the slot at vfsGroupCount,
 * and the count rises only after everything succeeded, so a refused file leaves the slot free for
 * the next call.
 */
#include "engine/files/grp.h"

#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/files/vfs_local.h"
#include "engine/files/zip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace {

constexpr char GRP_MAGIC[12] = {'Q', 'u', 'e', 'n', 'd', 'r', 'a', 'v', 'i', 'l', 'i', 'x'};
// Byte 0 is the name's length, bytes 1 to 12 the name, bytes 13 to 16 the entry's size; the
// remainder of the record is not used.
constexpr int64_t SSI_ENTRY_SIZE = 121;
// Directory records read at a time: 64 KiB of a GRP directory.
constexpr int32_t DIRECTORY_PIECE_RECORDS = 4096;

// Reads exactly `length` bytes of the group being added.
bool readExactly(int slot, void* buffer, int64_t length) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        // One table read takes a 32-bit length, so larger requests are split. A short read
        // continues where it stopped; zero or an error fails the whole request.
        const int32_t chunk = int32_t(std::min<int64_t>(length, 1 << 30));
        const int32_t got = vfs_tableRead(vfsGroupTable, slot, out, chunk);
        if (got <= 0) return false;
        out += got;
        length -= got;
    }
    return true;
}

bool allZero(const uint8_t* bytes, size_t count) {
    // A count of 0 passes, which is the case of a text that fills its field completely.
    for (size_t i = 0; i < count; ++i)
        if (bytes[i]) return false;
    return true;
}

// False when the memory cannot be had: the file is then refused, as its header alone asks for it.
bool allocateDirectory(VfsGroup& group, int32_t count) {
    // The extra offset holds the end of the last entry, and it keeps the request above zero for an
    // empty group. If one array fails, the other stays in the group and the caller closes the
    // slot.
    group.entries = static_cast<GroupFileEntry*>(memory_tryCalloc(size_t(count) + 1, sizeof(GroupFileEntry)));
    group.offsets = static_cast<int64_t*>(memory_tryCalloc(size_t(count) + 1, sizeof(int64_t)));
    if (!group.entries || !group.offsets) return false;
    group.entryCount = count;
    return true;
}

// Reads the directory of `count` records of `recordSize` bytes a piece at a time, so the raw directory
// is never held whole: `take` copies one record's name into its entry and returns its length. Then
// turns the lengths into offsets from `dataStart`. A problem, or null.
template <typename Take>
const char* readDirectory(int slot, int32_t count, size_t recordSize, int64_t dataStart, int64_t fileLength,
                          Take take) {
    VfsGroup& group = vfsGroups[slot];
    if (!allocateDirectory(group, count)) return "directory too large for the memory available";
    std::vector<uint8_t> piece(DIRECTORY_PIECE_RECORDS * recordSize);
    for (int32_t first = 0; first < count; first += DIRECTORY_PIECE_RECORDS) {
        const int32_t records = std::min<int32_t>(DIRECTORY_PIECE_RECORDS, count - first);
        if (!readExactly(slot, piece.data(), int64_t(records) * int64_t(recordSize)))
            return "directory cannot be read";
        // The offsets array holds plain lengths until the loop below replaces them.
        for (int32_t i = 0; i < records; ++i)
            group.offsets[first + i] = take(group.entries[first + i], &piece[size_t(i) * recordSize]);
    }
    // Each entry starts where the one before it ends; none may be negative or run past the file.
    int64_t offset = dataStart;
    // Two GRP entries of 10 and 20 bytes start after 16 + 2 * 16 = 48 bytes, so the offsets become
    // 48, 58 and 78. The length must be read before its place is overwritten. Empty entries are
    // accepted.
    for (int32_t i = 0; i < count; ++i) {
        const int64_t length = group.offsets[i];
        group.offsets[i] = offset;
        if (length < 0) return "entry outside the file";
        offset += length;
        if (offset > fileLength) return "entry outside the file";
    }
    group.offsets[count] = offset;
    return nullptr;
}

// The count's own checks: not negative, within the limit, and its directory inside the file.
const char* checkCount(int32_t count, int64_t dataStart, int64_t fileLength) {
    // Static because the text is returned to the caller; the next refused count overwrites it.
    static char message[96];
    // This test comes first because dataStart was computed from the count and means nothing when
    // it is negative.
    if (count < 0) return "negative entry count";
    if (count > VFS_GROUP_MAX_ENTRIES) {
        snprintf(message, sizeof message, "%d entries are more than a group may hold (%d)", count,
                 VFS_GROUP_MAX_ENTRIES);
        return message;
    }
    if (dataStart > fileLength) return "directory larger than the file";
    return nullptr;
}

const char* readGrp(int slot, const uint8_t* header, int64_t fileLength) {
    const int32_t count = int32_t(byteorder_le32(header + 12));
    // The caller has already read the 16 header bytes, so the read position stands at the first
    // record. The 64-bit product cannot overflow for a 32-bit count.
    const int64_t dataStart = 16 + 16 * int64_t(count);
    if (const char* problem = checkCount(count, dataStart, fileLength)) return problem;
    return readDirectory(slot, count, 16, dataStart, fileLength,
                         [](GroupFileEntry& entry, const uint8_t* record) -> int64_t {
                             // A name of 12 characters has no terminator in the record. The size
                             // below is read as signed, so one of 2^31 or more turns negative and
                             // is refused.
                             memcpy(entry.name, record, 12);
                             entry.name[12] = 0;
                             return int32_t(byteorder_le32(record + 12));
                         });
}

const char* readSsi(int slot, int64_t fileLength) {
    uint8_t header[267];
    // The caller has consumed bytes while probing for GRP, hence the seek to the start. The 41
    // bytes are version, count, a length byte and 32 bytes of text.
    if (vfs_tableSeek(vfsGroupTable, slot, 0, 0) != 0 || !readExactly(slot, header, 41))
        return "not a group file";
    const int32_t version = int32_t(byteorder_le32(header));
    if (version != 1 && version != 2) return "not a group file";
    const int32_t count = int32_t(byteorder_le32(header + 4));
    // With no magic to test, the zero padding after each text identifies the format. A text of 5
    // must be followed by 27 zero bytes, at 14 to 40.
    if (header[8] > 31 || !allZero(header + 9 + header[8], 32 - header[8])) return "not a group file";
    size_t at = 41;
    if (version == 2) {
        if (!readExactly(slot, header + at, 13)) return "not a group file";
        if (header[at] > 11 || !allZero(header + at + 1 + header[at], 12 - header[at]))
            return "not a group file";
        at += 13;
    }
    const size_t textStart = at;
    for (int field = 0; field < 3; ++field) {
        if (!readExactly(slot, header + at, 71) || header[at] > 70) return "not a group file";
        at += 71;
    }
    for (int field = 0; field < 3; ++field) {
        const uint8_t* text = header + textStart + size_t(field) * 71;
        if (!allZero(text + 1 + text[0], 70 - text[0])) return "not a group file";
    }
    // The records start at 41 + 3 * 71 = 254 in version 1 and 13 bytes later, at 267, in version
    // 2.
    const int64_t dataStart = int64_t(at) + SSI_ENTRY_SIZE * count;
    if (const char* problem = checkCount(count, dataStart, fileLength)) return problem;
    return readDirectory(slot, count, SSI_ENTRY_SIZE, dataStart, fileLength,
                         [](GroupFileEntry& entry, const uint8_t* record) -> int64_t {
                             const size_t nameLength = std::min<size_t>(record[0], 12);
                             memcpy(entry.name, record + 1, nameLength);
                             entry.name[nameLength] = 0;
                             return int32_t(byteorder_le32(record + 13));
                         });
}

} // namespace

int vfs_addGroupFile(const char* name) {
    // Makes a backslash in a name match a slash in lookups.
    vfs_caseFold[uint8_t('\\')] = '/';
    if (!name || vfsGroupCount >= VFS_MAX_GROUP_FILES) return -1;
    const int slot = vfsGroupCount;
    bool loose = false;
    char* path = nullptr;
    if (vfs_findInSearchDirs(name, &path) == 0) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            vfsGroupTable.kind[slot] = VFS_KIND_OS;
            vfsGroupTable.value[slot] = fd;
            vfsGroupTable.position[slot] = 0;
            loose = true;
        }
    }
    if (!loose) {
        const char* entryName = vfs_skipSlashes(name);
        // Newest first, so a later group overrides an earlier one. A nested group stores its
        // parent's number as the kind and the entry's index as the value.
        for (int group = vfsGroupCount - 1; group >= 0 && !loose; --group) {
            if (vfsGroupTable.value[group] == -1) continue;
            const int entry = vfs_findGroupEntry(group, entryName);
            if (entry >= 0) {
                vfsGroupTable.kind[slot] = uint8_t(group);
                vfsGroupTable.value[slot] = entry;
                vfsGroupTable.position[slot] = 0;
                loose = false;
                break;
            }
        }
        // Relies on a free slot holding -1: if it still does, neither search found the file.
        if (vfsGroupTable.value[slot] == -1) {
            memory_free(path);
            return -1;
        }
    }
    const bool isLooseFile = vfsGroupTable.kind[slot] == VFS_KIND_OS;
    uint8_t header[16];
    if (isLooseFile) {
        // Only a loose file can be a ZIP, since archive_add needs a path. The slot is given back
        // first, because the archive does not become a group.
        if (readExactly(slot, header, 4) && memcmp(header, "PK\x03\x04", 4) == 0) {
            vfs_closeGroupSlot(slot);
            const int result = archive_add(path);
            memory_free(path);
            return result == 0 ? 8 : -1;
        }
        vfs_tableSeek(vfsGroupTable, slot, 0, 0);
    }
    const int64_t fileLength = vfs_tableLength(vfsGroupTable, slot);
    const char* problem;
    // A file shorter than 16 bytes falls through to readSsi, which rejects it.
    if (readExactly(slot, header, 16) && memcmp(header, GRP_MAGIC, 12) == 0)
        problem = readGrp(slot, header, fileLength);
    else
        problem = readSsi(slot, fileLength);
    if (problem) {
        LOG_F(LOG_WARNING, "%s: %s", name, problem);
        vfs_closeGroupSlot(slot);
        memory_free(path);
        return -1;
    }
    memory_free(path);
    vfsGroupCount++;
    return slot;
}

void vfs_closeGroupFiles() {
    // Downwards, because a nested group reads through a parent with a lower number.
    for (int group = VFS_MAX_GROUP_FILES - 1; group >= 0; --group)
        if (vfsGroupTable.value[group] != -1) vfs_closeGroupSlot(group);
    vfsGroupCount = 0;
    // Kinds below VFS_KIND_ZIP are group numbers, so only handles on group entries are freed.
    for (int handle = 0; handle < VFS_MAX_OPEN_FILES; ++handle)
        if (vfsHandleTable.kind[handle] < VFS_KIND_ZIP) vfsHandleTable.value[handle] = -1;
}

int vfs_renameGroupEntry(int group, int entry, const char* name) {
    if (group < 0 || group >= VFS_MAX_GROUP_FILES || vfsGroupTable.value[group] == -1 || entry < 0 ||
        entry >= vfsGroups[group].entryCount || !name)
        return -1;
    char* target = vfsGroups[group].entries[entry].name;
    strncpy(target, name, 12);
    target[12] = 0;
    // The lookup index was built from the old name and must be rebuilt.
    vfs_dropGroupIndex(group);
    return 0;
}

int vfs_groupCount() {
    return vfsGroupCount;
}

int vfs_groupEntryCount(int group) {
    if (group < 0 || group >= VFS_MAX_GROUP_FILES || vfsGroupTable.value[group] == -1) return 0;
    return vfsGroups[group].entryCount;
}

// The pointer leads into the group's own directory, not to a copy.
const GroupFileEntry* vfs_groupEntries(int group) {
    if (group < 0 || group >= VFS_MAX_GROUP_FILES || vfsGroupTable.value[group] == -1) return nullptr;
    return vfsGroups[group].entries;
}
