#include "engine/files/grp.h"

#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/files/vfs_local.h"
#include "engine/files/zip.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace {

constexpr char GRP_MAGIC[12] = {'Q', 'u', 'e', 'n', 'd', 'r', 'a', 'v', 'i', 'l', 'i', 'x'};
constexpr int64_t SSI_ENTRY_SIZE = 121;

// Reads exactly `length` bytes of the group being added.
bool readExactly(int slot, void* buffer, int64_t length) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const int32_t chunk = int32_t(std::min<int64_t>(length, 1 << 30));
        const int32_t got = vfs_tableRead(vfsGroupTable, slot, out, chunk);
        if (got <= 0) return false;
        out += got;
        length -= got;
    }
    return true;
}

bool allZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i]) return false;
    return true;
}

// Fills in the offsets from the entry lengths; false when an entry is negative or runs past the file.
bool placeEntries(VfsGroup& group, const int32_t* lengths, size_t count, int64_t dataStart,
                  int64_t fileLength) {
    int64_t offset = dataStart;
    for (size_t i = 0; i < count; ++i) {
        group.offsets[i] = offset;
        if (lengths[i] < 0) return false;
        offset += lengths[i];
        if (offset > fileLength) return false;
    }
    group.offsets[count] = offset;
    return true;
}

// False when the memory cannot be had: the file is then refused, as its header alone asks for it.
bool allocateDirectory(VfsGroup& group, int32_t count) {
    group.entries = static_cast<GroupFileEntry*>(memory_tryCalloc(size_t(count) + 1, sizeof(GroupFileEntry)));
    group.offsets = static_cast<int64_t*>(memory_tryCalloc(size_t(count) + 1, sizeof(int64_t)));
    if (!group.entries || !group.offsets) return false;
    group.entryCount = count;
    return true;
}

// The raw directory and the entry lengths while a directory is read, released on every path.
struct DirectoryBuffers {
    uint8_t* directory = nullptr;
    int32_t* lengths = nullptr;
    ~DirectoryBuffers() {
        memory_free(directory);
        memory_free(lengths);
    }
    bool allocate(size_t directoryBytes, int32_t count) {
        directory = static_cast<uint8_t*>(memory_tryCalloc(directoryBytes, 1));
        lengths = static_cast<int32_t*>(memory_tryCalloc(size_t(count), sizeof(int32_t)));
        return directory && lengths;
    }
};

const char* readGrp(int slot, const uint8_t* header, int64_t fileLength) {
    const int32_t count = int32_t(byteorder_le32(header + 12));
    if (count < 0) return "negative entry count";
    const int64_t directoryEnd = 16 + 16 * int64_t(count);
    if (directoryEnd > fileLength) return "directory larger than the file";
    DirectoryBuffers buffers;
    VfsGroup& group = vfsGroups[slot];
    if (!buffers.allocate(size_t(directoryEnd - 16), count) || !allocateDirectory(group, count))
        return "directory too large for the memory available";
    const uint8_t* directory = buffers.directory;
    int32_t* lengths = buffers.lengths;
    if (!readExactly(slot, buffers.directory, directoryEnd - 16)) return "directory cannot be read";
    for (int32_t i = 0; i < count; ++i) {
        memcpy(group.entries[i].name, &directory[size_t(i) * 16], 12);
        group.entries[i].name[12] = 0;
        lengths[size_t(i)] = int32_t(byteorder_le32(&directory[size_t(i) * 16 + 12]));
    }
    if (!placeEntries(group, lengths, size_t(count), directoryEnd, fileLength))
        return "entry outside the file";
    return nullptr;
}

const char* readSsi(int slot, int64_t fileLength) {
    uint8_t header[267];
    if (vfs_tableSeek(vfsGroupTable, slot, 0, 0) != 0 || !readExactly(slot, header, 41))
        return "not a group file";
    const int32_t version = int32_t(byteorder_le32(header));
    if (version != 1 && version != 2) return "not a group file";
    const int32_t count = int32_t(byteorder_le32(header + 4));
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
    if (count < 0) return "negative entry count";
    const int64_t dataStart = int64_t(at) + SSI_ENTRY_SIZE * count;
    if (dataStart > fileLength) return "directory larger than the file";
    DirectoryBuffers buffers;
    VfsGroup& group = vfsGroups[slot];
    if (!buffers.allocate(size_t(dataStart - int64_t(at)), count) || !allocateDirectory(group, count))
        return "directory too large for the memory available";
    const uint8_t* directory = buffers.directory;
    int32_t* lengths = buffers.lengths;
    if (!readExactly(slot, buffers.directory, dataStart - int64_t(at))) return "directory cannot be read";
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = &directory[size_t(i) * SSI_ENTRY_SIZE];
        const size_t nameLength = std::min<size_t>(record[0], 12);
        memcpy(group.entries[i].name, record + 1, nameLength);
        group.entries[i].name[nameLength] = 0;
        lengths[size_t(i)] = int32_t(byteorder_le32(record + 13));
    }
    if (!placeEntries(group, lengths, size_t(count), dataStart, fileLength)) return "entry outside the file";
    return nullptr;
}

} // namespace

int vfs_addGroupFile(const char* name) {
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
        if (vfsGroupTable.value[slot] == -1) {
            memory_free(path);
            return -1;
        }
    }
    const bool isLooseFile = vfsGroupTable.kind[slot] == VFS_KIND_OS;
    uint8_t header[16];
    if (isLooseFile) {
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
    for (int group = VFS_MAX_GROUP_FILES - 1; group >= 0; --group)
        if (vfsGroupTable.value[group] != -1) vfs_closeGroupSlot(group);
    vfsGroupCount = 0;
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

const GroupFileEntry* vfs_groupEntries(int group) {
    if (group < 0 || group >= VFS_MAX_GROUP_FILES || vfsGroupTable.value[group] == -1) return nullptr;
    return vfsGroups[group].entries;
}
