/*
 * Gives one set of handles to data that may lie in a loose file on disk, a member of a ZIP archive
 * or an entry of a group file. vfs_open tries these sources in an order set by its mode and
 * records in a slot where the data was found; reads, seeks and length queries then branch on that
 * slot's kind. ZIP handles share one decoding stream, which moves from handle to handle as they
 * are used, while group entries are read straight from the descriptor of the outermost group file.
 * Groups must stay open while handles to their entries are in use. The whole-file helpers build on
 * these handles and share one reusable buffer.
 */
#include "engine/files/vfs.h"

#include "engine/core/fatal.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/portable.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs_local.h"
#include "engine/files/zip.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

int32_t pathsearchmode;
char vfs_modDir[256];
uint8_t* vfs_wholeFileBuffer;
// Counts the usable bytes only: vfs_readGrowing allocates one more for the zero it writes after
// the data.
int32_t vfs_wholeFileCapacity;
VfsGroup vfsGroups[VFS_MAX_GROUP_FILES];
int vfsGroupCount;

namespace {

// Longest ZIP member name kept for a handle. The buffers that pass a name to the archive layer are
// two bytes larger, for the leading '|' and the closing zero.
constexpr size_t MEMBER_NAME_MAX = 259;

// Needed because `{}` would fill the value arrays with 0, which is a usable descriptor and a
// usable entry number, so an unused slot would look taken.
template <typename T, size_t N> constexpr std::array<T, N> filled(T value) {
    std::array<T, N> values{};
    values.fill(value);
    return values;
}

// A node of the singly linked search list, newest first. The node and its path are separate
// allocations, and both must be freed when it is unlinked.
struct SearchDir {
    SearchDir* next;
    char* path; // ends in '/'
    // Matched against the mask given to vfs_removeSearchDirs.
    int32_t userFlags;
};

// The module's own state; a slot whose value is -1 is free. vfsHandleTable and vfsGroupTable point into
// it, and a reset assigns it in place, so they stay valid.
struct VfsState {
    // Decides what handleValue means: a file descriptor for VFS_KIND_OS, an archive token for
    // VFS_KIND_ZIP. Otherwise the kind is itself the number of the group and the value is the
    // entry's index in it.
    std::array<uint8_t, VFS_MAX_OPEN_FILES> handleKind{};
    std::array<int64_t, VFS_MAX_OPEN_FILES> handleValue = filled<int64_t, VFS_MAX_OPEN_FILES>(-1);
    // The live position for a group entry. For a ZIP handle it is only the place to resume from
    // after losing the stream, and for an OS file the descriptor keeps the position itself.
    std::array<int32_t, VFS_MAX_OPEN_FILES> handlePosition{};
    // Kept so that a ZIP member can be opened again after another handle has used the stream.
    char handleMemberName[VFS_MAX_OPEN_FILES][MEMBER_NAME_MAX + 1] = {};
    int32_t zipOwner = -1; // the handle that holds the archive layer's one member stream
    // Coded like handleKind: VFS_KIND_OS for a group file opened from disk, otherwise the number
    // of the enclosing group, with groupValue as the entry index there.
    std::array<uint8_t, VFS_MAX_GROUP_FILES> groupKind{};
    std::array<int64_t, VFS_MAX_GROUP_FILES> groupValue = filled<int64_t, VFS_MAX_GROUP_FILES>(-1);
    std::array<int32_t, VFS_MAX_GROUP_FILES> groupPosition{};
    SearchDir* searchDirs = nullptr;
};
VfsState state;

// The start values of the public settings, set at start-up and by every reset: no search-path mode,
// no mod folder, no whole-file buffer.
void setPublicStart() {
    pathsearchmode = 0;
    strcpy(vfs_modDir, "/");
    vfs_wholeFileBuffer = nullptr;
    vfs_wholeFileCapacity = 0;
}
// Runs setPublicStart during static initialisation. Without it vfs_modDir would start empty
// instead of "/", and vfs_openInModDir would take that for a mod folder.
const bool started = (setPublicStart(), true);

// The range tests come first because the handle is then used as an array index.
bool validHandle(VfsHandle handle) {
    return handle >= 0 && handle < VFS_MAX_OPEN_FILES && state.handleValue[handle] != -1;
}

// Gives the shared ZIP member stream to `handle`, saving the previous owner's position. False when
// the member cannot be opened again (the handle then owns no stream).
bool takeOverZipStream(VfsHandle handle) {
    if (state.zipOwner == handle) return archive_isOpen() != 0;
    if (state.zipOwner != -1 && archive_isOpen()) state.handlePosition[state.zipOwner] = archive_tell();
    archive_close();
    // The owner changes before the open is tried, so after a failure the same handle does not try
    // again until the stream has changed hands.
    state.zipOwner = handle;
    char name[MEMBER_NAME_MAX + 2];
    snprintf(name, sizeof name, "|%s", state.handleMemberName[handle]);
    void* token = archive_open(name);
    if (!token) return false;
    state.handleValue[handle] = reinterpret_cast<intptr_t>(token);
    // Continues where this handle stopped when the stream was last taken from it, or at 0 if it
    // has not read yet.
    archive_seek(state.handlePosition[handle], 0);
    return true;
}

// Reads a group entry: its data lies in the root group's file, at the entry's offset plus the offsets
// of the entries that hold each enclosing group.
int32_t readGroupEntry(int group, int64_t entry, int32_t& position, void* buffer, int32_t length) {
    // A closed group has had its offsets freed, so its entries must be turned away before the
    // table is touched. They read as empty, not as an error.
    if (group >= VFS_MAX_GROUP_FILES || state.groupValue[group] == -1 || length < 1 || position < 0) return 0;
    const VfsGroup& g = vfsGroups[group];
    // An entry ends where the next one starts, so the offsets table needs one more element than
    // there are entries.
    const int64_t entryLength = g.offsets[entry + 1] - g.offsets[entry];
    if (position >= entryLength) return 0;
    int64_t offset = g.offsets[entry] + position;
    int root = group;
    int depth = 0;
    // Climbs from the innermost group to the one that has a descriptor. For position 5 in an entry
    // at offset 100 of a group that is itself stored at offset 5000 of the root file, the sum is 5
    // + 100 + 5000 = 5105. The depth count ends the climb if the parent links form a loop.
    while (state.groupKind[root] != VFS_KIND_OS) {
        const int parent = state.groupKind[root];
        if (parent >= VFS_MAX_GROUP_FILES || state.groupValue[parent] == -1 || ++depth > VFS_MAX_GROUP_FILES)
            return 0;
        offset += vfsGroups[parent].offsets[state.groupValue[root]];
        root = parent;
    }
    // Stops at the entry's end: 200 bytes asked at position 900 of a 1000-byte entry become 100.
    // Without this the read would run on into the next entry.
    const size_t want = size_t(std::min<int64_t>(length, entryLength - position));
    size_t got = 0;
    while (got < want) {
        // pread leaves the descriptor's own position alone, so many entries can be read in turn
        // through one root file without disturbing each other.
        const ssize_t n = pread(int(state.groupValue[root]), static_cast<uint8_t*>(buffer) + got, want - got,
                                offset + int64_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return got ? int32_t(got) : -1;
        if (n == 0) break;
        got += size_t(n);
    }
    position += int32_t(got);
    return int32_t(got);
}

// Closing any ZIP handle shuts the shared stream, even when another handle owns it. That owner's
// position is saved first, and clearing zipOwner makes its next use open the member again.
void closeZipHandle(VfsHandle handle) {
    if (archive_isOpen()) {
        if (state.zipOwner != -1 && state.zipOwner != handle)
            state.handlePosition[state.zipOwner] = archive_tell();
        archive_close();
    }
    state.zipOwner = -1;
}

// Searches from the top, so the first file opened gets handle VFS_MAX_OPEN_FILES - 1 and low
// numbers are used last.
int freeSlot() {
    for (int slot = VFS_MAX_OPEN_FILES - 1; slot >= 0; --slot)
        if (state.handleValue[slot] == -1) return slot;
    return -1;
}

[[noreturn]] void tooManyFiles() {
    static const char message[] = "TOO MANY FILES OPEN IN FILE GROUPING SYSTEM!";
    LOG_F(LOG_ERROR, "%s", message);
    FATAL_EXIT(message);
}

// Directories and devices are refused, so a folder that happens to bear the wanted name does not
// end the search. stat follows symbolic links, so a link to a regular file counts.
bool isRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string lowerCased(std::string text) {
    for (char& c : text)
        c = char(tolower(uint8_t(c)));
    return text;
}

std::string upperCased(std::string text) {
    for (char& c : text)
        c = char(toupper(uint8_t(c)));
    return text;
}

} // namespace

// Both tables have the same layout, so vfs_tableRead, vfs_tableSeek and vfs_tableLength can serve
// open files and group slots alike.
VfsSlotTable vfsHandleTable{state.handleKind.data(), state.handleValue.data(), state.handlePosition.data(),
                            VFS_MAX_OPEN_FILES};
VfsSlotTable vfsGroupTable{state.groupKind.data(), state.groupValue.data(), state.groupPosition.data(),
                           VFS_MAX_GROUP_FILES};

// Only a group opened from disk has a descriptor to close; for a nested one the value is just an
// entry index in its parent. The last assignment also drops the name index, which must not outlive
// the entries it was built from.
void vfs_closeGroupSlot(int slot) {
    if (state.groupValue[slot] != -1 && state.groupKind[slot] == VFS_KIND_OS)
        close(int(state.groupValue[slot]));
    state.groupValue[slot] = -1;
    memory_free(vfsGroups[slot].entries);
    memory_free(vfsGroups[slot].offsets);
    vfsGroups[slot] = VfsGroup{};
}

// Returns a pointer into the same string, not a copy. The test is made after folding, so whatever
// the table maps to '/' is skipped as well.
const char* vfs_skipSlashes(const char* name) {
    while (vfs_caseFold[uint8_t(*name)] == '/')
        name++;
    return name;
}

void vfs_cleanPath(std::string& path) {
    // The cleaned text is never longer than the input, so it fits the copy in place. A path of more
    // pieces than the clean-up keeps stays as it was; opening it then simply finds nothing.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    if (portable_correctFileName(buffer.data(), 0) == 0) path = buffer.data();
}

namespace {

bool groupNamesEqual(const char* a, const char* b) {
    while (*a && *b && vfs_caseFold[uint8_t(*a)] == vfs_caseFold[uint8_t(*b)]) {
        a++;
        b++;
    }
    // Both names must end together; otherwise "ART" would match "ART1".
    return !*a && !*b;
}

// FNV-1a over the folded name, so names equal up to case share a bucket.
uint32_t groupNameHash(const char* name) {
    uint32_t h = 2166136261u;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(name); *c; ++c)
        h = (h ^ vfs_caseFold[*c]) * 16777619u;
    // Brings high bits down, because the bucket is chosen from the low bits alone.
    return h ^ (h >> 15);
}

void buildGroupIndex(VfsGroup& g) {
    size_t size = 16;
    // Keeps the bucket count a power of two, as the mask below needs, and at least twice the entry
    // count. With 20 entries the size goes 16, 32, 64, and the mask is 63.
    while (size < 2 * size_t(g.entryCount))
        size *= 2;
    g.indexBuckets.assign(size, -1);
    g.indexNext.assign(size_t(g.entryCount), -1);
    for (int entry = 0; entry < g.entryCount; ++entry) {
        const size_t bucket = groupNameHash(g.entries[entry].name) & (size - 1);
        // Each entry goes to the front of its chain, so when a name occurs twice the later entry
        // is the one found.
        g.indexNext[size_t(entry)] = g.indexBuckets[bucket];
        g.indexBuckets[bucket] = entry;
    }
    // What the index was built from; vfs_findGroupEntry compares these to notice that the entries
    // were replaced.
    g.indexedEntries = g.entries;
    g.indexedCount = g.entryCount;
}

} // namespace

int vfs_findGroupEntry(int group, const char* name) {
    if (strlen(name) > 12) return -1;
    VfsGroup& g = vfsGroups[group];
    if (g.entryCount <= 0) return -1;
    // The index is built on the first lookup, and again when the entry array or its count has
    // changed.
    if (g.indexedEntries != g.entries || g.indexedCount != g.entryCount || g.indexBuckets.empty())
        buildGroupIndex(g);
    const size_t bucket = groupNameHash(name) & (g.indexBuckets.size() - 1);
    for (int entry = g.indexBuckets[bucket]; entry >= 0; entry = g.indexNext[size_t(entry)])
        if (groupNamesEqual(name, g.entries[entry].name)) return entry;
    return -1;
}

// Must be called when entries are changed in place: the array's address and count then stay the
// same, and the check in vfs_findGroupEntry would keep using old chains.
void vfs_dropGroupIndex(int group) {
    vfsGroups[group].indexBuckets.clear();
    vfsGroups[group].indexedEntries = nullptr;
}

int32_t vfs_tableRead(const VfsSlotTable& table, int slot, void* buffer, int32_t length) {
    const uint8_t kind = table.kind[slot];
    if (kind == VFS_KIND_OS) {
        // A negative length would turn into a huge unsigned count in the cast below.
        if (length < 0) return -1;
        ssize_t got;
        // Repeats a read that a signal interrupted before any data came. A short read is returned
        // as it is, so callers that need every byte must loop.
        do
            got = read(int(table.value[slot]), buffer, size_t(length));
        while (got < 0 && errno == EINTR);
        return int32_t(got);
    }
    if (kind == VFS_KIND_ZIP) {
        // A member that cannot be opened again looks like the end of the file to the caller.
        if (!takeOverZipStream(slot)) return 0;
        return archive_read(buffer, length);
    }
    return readGroupEntry(kind, table.value[slot], table.position[slot], buffer, length);
}

int32_t vfs_tableSeek(const VfsSlotTable& table, int slot, int32_t offset, int whence) {
    const uint8_t kind = table.kind[slot];
    if (kind == VFS_KIND_OS) {
        const off_t result = lseek(int(table.value[slot]), offset,
                                   whence == 1   ? SEEK_CUR
                                   : whence == 2 ? SEEK_END
                                                 : SEEK_SET);
        // The interface is 32-bit, so a position above INT32_MAX cannot be returned and gives -1.
        return result < 0 || result > INT32_MAX ? -1 : int32_t(result);
    }
    if (kind == VFS_KIND_ZIP) {
        if (!takeOverZipStream(slot)) return -1;
        return archive_seek(offset, whence);
    }
    if (kind >= VFS_MAX_GROUP_FILES || state.groupValue[kind] == -1) return -1;
    // Summed in 64 bits so that a large position plus a large offset cannot wrap before the range
    // test. From the end, offset -10 in a 1000-byte entry gives 990. A target past the end is
    // accepted, and reads there return 0.
    int64_t target;
    if (whence == 0)
        target = offset;
    else if (whence == 1)
        target = int64_t(table.position[slot]) + offset;
    else if (whence == 2)
        target = vfs_tableLength(table, slot) + offset;
    else
        return table.position[slot];
    // A position before the entry would read before it, in the group's directory or another entry.
    if (target < 0 || target > INT32_MAX) return -1;
    table.position[slot] = int32_t(target);
    return table.position[slot];
}

// Returns -1 when the length is unknown, but 0 for a ZIP member that cannot be opened again. A
// group entry whose neighbouring offsets are 5000 and 6200 is 1200 bytes long.
int64_t vfs_tableLength(const VfsSlotTable& table, int slot) {
    const uint8_t kind = table.kind[slot];
    if (kind == VFS_KIND_OS) {
        struct stat status;
        if (fstat(int(table.value[slot]), &status) != 0) return -1;
        return status.st_size;
    }
    if (kind == VFS_KIND_ZIP) return takeOverZipStream(slot) ? archive_length() : 0;
    if (kind >= VFS_MAX_GROUP_FILES || state.groupValue[kind] == -1) return -1;
    const VfsGroup& g = vfsGroups[kind];
    return g.offsets[table.value[slot] + 1] - g.offsets[table.value[slot]];
}

// Lists the possible paths in order of preference and takes the first that is a regular file. On
// success *path is a new string the caller must release with memory_free; on failure it is left
// alone. `path` may be null when only existence matters.
int vfs_findInSearchDirs(const char* name, char** path) {
    if (!name || !*name) return -1;
    std::vector<std::string> candidates;
    // In this mode the name is first tried as given, before slashes are stripped, so an absolute
    // path can be found.
    if (pathsearchmode) {
        candidates.push_back(name);
        candidates.push_back(lowerCased(name));
        candidates.push_back(upperCased(name));
    }
    std::string relative = vfs_skipSlashes(name);
    vfs_cleanPath(relative);
    candidates.push_back("./" + relative);
    for (SearchDir* dir = state.searchDirs; dir; dir = dir->next) {
        // Only the relative part changes case, since the directory's own spelling is known to be
        // right. This helps on file systems that tell upper from lower case.
        candidates.push_back(dir->path + relative);
        candidates.push_back(dir->path + lowerCased(relative));
        candidates.push_back(dir->path + upperCased(relative));
    }
    for (const std::string& candidate : candidates) {
        if (isRegularFile(candidate)) {
            if (path) *path = memory_strdup(candidate.c_str());
            return 0;
        }
    }
    return -1;
}

int vfs_openInSearchDirs(const char* name, int flags, int mode) {
    char* path = nullptr;
    if (vfs_findInSearchDirs(name, &path) != 0) return -1;
    // The path has just been found as an existing file, so creation flags do not make a missing
    // one appear: such a name fails earlier. O_CLOEXEC keeps the descriptor from programs started
    // later.
    const int fd = open(path, flags | O_CLOEXEC, mode);
    memory_free(path);
    return fd;
}

// Mode 0 looks in the search directories, then the ZIP archives, then the groups from newest to
// oldest. Mode 1 looks only in group 0, and other modes skip the directories. Returns -1 when
// nothing matches.
VfsHandle vfs_open(const char* name, int mode) {
    if (!name) return -1;
    mode &= 0xff;
    const int slot = freeSlot();
    // The slot is sought before the name, so a full table ends the program even for a name that
    // does not exist.
    if (slot < 0) tooManyFiles();
    if (mode == 0) {
        char* path = nullptr;
        if (vfs_findInSearchDirs(name, &path) == 0) {
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            memory_free(path);
            if (fd >= 0) {
                state.handleKind[slot] = VFS_KIND_OS;
                state.handleValue[slot] = fd;
                state.handlePosition[slot] = 0;
                return slot;
            }
        }
    }
    name = vfs_skipSlashes(name);
    if (mode != 1) {
        // Trying a member takes the stream from its owner whether or not the name is found, so the
        // owner's position is saved first. After a miss no handle owns the stream, and the old
        // owner reopens its member at its next use.
        if (state.zipOwner != -1 && archive_isOpen()) state.handlePosition[state.zipOwner] = archive_tell();
        archive_close();
        state.zipOwner = -1;
        char member[MEMBER_NAME_MAX + 2];
        snprintf(member, sizeof member, "|%s", name);
        if (void* token = archive_open(member)) {
            state.handleKind[slot] = VFS_KIND_ZIP;
            state.handleValue[slot] = reinterpret_cast<intptr_t>(token);
            state.handlePosition[slot] = 0;
            snprintf(state.handleMemberName[slot], sizeof state.handleMemberName[slot], "%s", member + 1);
            state.zipOwner = slot;
            return slot;
        }
    }
    const int lowest = 0;
    // With no groups loaded this is -1 in either case, and the loop does not run.
    const int highest = mode == 1 ? std::min(0, vfsGroupCount - 1) : vfsGroupCount - 1;
    // Going downwards lets a group added later override entries of the same name in earlier ones.
    for (int group = highest; group >= lowest; --group) {
        if (state.groupValue[group] == -1) continue;
        const int entry = vfs_findGroupEntry(group, name);
        if (entry >= 0) {
            state.handleKind[slot] = uint8_t(group);
            state.handleValue[slot] = entry;
            state.handlePosition[slot] = 0;
            return slot;
        }
    }
    return -1;
}

// Opens the name as a mode 0 read would, so the identity is that of the file such a read gets.
// Device and inode numbers make two spellings or hard links of one disk file compare equal.
int vfs_identify(const char* name, VfsFileIdentity* identity) {
    *identity = VfsFileIdentity{};
    const VfsHandle handle = vfs_open(name, 0);
    if (handle < 0) return -1;
    const uint8_t kind = state.handleKind[handle];
    if (kind == VFS_KIND_OS) {
        struct stat status;
        if (fstat(int(state.handleValue[handle]), &status) == 0) {
            identity->kind = VFS_IDENTITY_OS;
            identity->first = uint64_t(status.st_dev);
            identity->second = uint64_t(status.st_ino);
        } else {
            identity->kind = VFS_IDENTITY_ZIP; // open, but with nothing to tell it by but its name
        }
    } else if (kind == VFS_KIND_ZIP) {
        identity->kind = VFS_IDENTITY_ZIP;
    } else {
        identity->kind = VFS_IDENTITY_GROUP;
        identity->first = kind;
        identity->second = uint64_t(state.handleValue[handle]);
    }
    // Must precede the close, which frees the slot. A length reported as -1 is stored as 0.
    identity->length = std::max<int64_t>(vfs_length(handle), 0);
    vfs_close(handle);
    return 0;
}

// False can also mean that it cannot be told: ZIP members carry no identity here, so even one
// compared with itself gives false.
bool vfs_sameIdentity(const VfsFileIdentity& a, const VfsFileIdentity& b) {
    const bool known = a.kind == VFS_IDENTITY_OS || a.kind == VFS_IDENTITY_GROUP;
    return known && a.kind == b.kind && a.first == b.first && a.second == b.second;
}

void vfs_nameKey(const char* name, char* out, size_t capacity) {
    if (capacity == 0) return;
    std::string key = vfs_skipSlashes(name ? name : "");
    // Folding comes before the clean-up, so that characters folded to '/' already count as
    // separators there.
    for (char& c : key)
        c = char(vfs_caseFold[uint8_t(c)]);
    vfs_cleanPath(key);
    snprintf(out, capacity, "%s", key.c_str());
}

VfsHandle vfs_openInModDir(const char* name, int mode) {
    // "/" stands for no mod folder. With "/mod" and "a.map", "/mod/a.map" is tried first and then
    // plain "a.map".
    if (name && strcmp(vfs_modDir, "/") != 0) {
        char path[256];
        // A path that does not fit is not tried, because its cut-off form would name a different
        // file.
        if (snprintf(path, sizeof path, "%s/%s", vfs_modDir, name) < int(sizeof path)) {
            const VfsHandle handle = vfs_open(path, mode);
            if (handle != -1) return handle;
        }
    }
    return vfs_open(name, mode);
}

void vfs_close(VfsHandle handle) {
    if (!validHandle(handle)) return;
    if (state.handleKind[handle] == VFS_KIND_OS)
        close(int(state.handleValue[handle]));
    else if (state.handleKind[handle] == VFS_KIND_ZIP)
        closeZipHandle(handle);
    // Frees the slot, which is all a group entry needs, as the descriptor belongs to its group.
    // Closing the same handle again does nothing until the slot is reused.
    state.handleValue[handle] = -1;
}

int32_t vfs_read(VfsHandle handle, void* buffer, int32_t length) {
    if (!validHandle(handle)) return -1;
    return vfs_tableRead(vfsHandleTable, handle, buffer, length);
}

int32_t vfs_seek(VfsHandle handle, int32_t offset, int whence) {
    if (!validHandle(handle)) return -1;
    return vfs_tableSeek(vfsHandleTable, handle, offset, whence);
}

// A length above INT32_MAX gives -1, the same as an unknown one; vfs_length64 tells them apart.
int32_t vfs_length(VfsHandle handle) {
    const int64_t length = vfs_length64(handle);
    return length > INT32_MAX ? -1 : int32_t(length);
}

int64_t vfs_length64(VfsHandle handle) {
    if (!validHandle(handle)) return -1;
    return vfs_tableLength(vfsHandleTable, handle);
}

int32_t vfs_tell(VfsHandle handle) {
    if (!validHandle(handle)) return -1;
    const uint8_t kind = state.handleKind[handle];
    if (kind == VFS_KIND_OS) {
        const off_t position = lseek(int(state.handleValue[handle]), 0, SEEK_CUR);
        return position < 0 || position > INT32_MAX ? -1 : int32_t(position);
    }
    if (kind == VFS_KIND_ZIP) return takeOverZipStream(handle) ? archive_tell() : -1;
    if (state.groupValue[kind] == -1) return -1;
    return state.handlePosition[handle];
}

int vfs_isZipHandle(VfsHandle handle) {
    return handle >= 0 && handle < VFS_MAX_OPEN_FILES && state.handleKind[handle] == VFS_KIND_ZIP ? 1 : 0;
}

// Returns the bytes read, which may be fewer than `length` if the data ends early, or -1 on a read
// error. The data is followed by a zero byte. *buffer may move, so pointers into it from before
// the call must not be used.
int32_t vfs_readGrowing(VfsHandle handle, int32_t length, uint8_t** buffer, int32_t* capacity) {
    // Start from what an honest small file needs and double as bytes arrive: a length field that lies
    // (a 160-byte archive claiming 2 GiB) then costs no more than twice the data it really holds.
    constexpr int32_t firstStep = 64 << 10;
    const auto reserve = [&](int32_t wanted) {
        // A missing buffer is allocated even for length 0, so the closing zero has a place to go.
        if (*buffer && wanted <= *capacity) return;
        *buffer = static_cast<uint8_t*>(memory_realloc(*buffer, size_t(wanted) + 1));
        *capacity = wanted;
    };
    // For 200000 bytes and no buffer yet, the capacity goes 65536, 131072, 200000. A larger buffer
    // from an earlier call is used as it stands.
    reserve(std::min(length, std::max(*capacity, firstStep)));
    int32_t got = 0;
    while (got < length) {
        // Doubled in 64 bits, since twice a capacity above 1 GiB does not fit an int32_t.
        if (got == *capacity) reserve(int32_t(std::min<int64_t>(length, int64_t(*capacity) * 2)));
        const int32_t n = vfs_read(handle, *buffer + got, std::min(length, *capacity) - got);
        if (n < 0) {
            (*buffer)[0] = 0;
            return -1;
        }
        if (n == 0) break;
        got += n;
    }
    (*buffer)[got] = 0;
    return got;
}

void vfs_trimWholeFileBuffer() {
    if (vfs_wholeFileCapacity <= VFS_WHOLE_FILE_KEEP) return;
    memory_free(vfs_wholeFileBuffer);
    vfs_wholeFileBuffer = nullptr;
    vfs_wholeFileCapacity = 0;
}

int32_t vfs_readWholeFile(VfsHandle handle) {
    // Measured in 64 bits: a file of 2 GiB or more has no 32-bit length, and must be refused as too
    // large rather than taken for one whose length is unknown.
    const int64_t length = vfs_length64(handle);
    // An unknown length returns 0 and leaves the buffer with its previous contents.
    if (length < 0) return 0;
    if (length > VFS_WHOLE_FILE_MAX) {
        LOG_F(LOG_ERROR, "A file of %lld bytes is too large to read whole (the limit is %d bytes).",
              static_cast<long long>(length), VFS_WHOLE_FILE_MAX);
        if (vfs_wholeFileBuffer) vfs_wholeFileBuffer[0] = 0;
        return -1;
    }
    // Lets go of an oversized buffer once a small file is read, while a run of large files goes on
    // reusing it. The data in the buffer lasts only until the next whole-file read.
    if (length <= VFS_WHOLE_FILE_KEEP) vfs_trimWholeFileBuffer();
    return vfs_readGrowing(handle, int32_t(length), &vfs_wholeFileBuffer, &vfs_wholeFileCapacity);
}

// Returns 0 for a missing file as well as for an empty one, and -1 when the file is too large or
// reading fails.
int32_t vfs_readWholeFileByName(const char* name) {
    const VfsHandle handle = vfs_open(name, 0);
    if (handle < 0) return 0;
    const int32_t length = vfs_readWholeFile(handle);
    vfs_close(handle);
    return length;
}

// Returns 0 when added, -2 when the path does not exist and -1 for other failures, including a
// path that is not a directory.
int vfs_addSearchDir(const char* path, int32_t userFlags) {
    if (!path) return -1;
    std::string copy = path;
    // On POSIX systems a backslash is an ordinary character in a name, so a trailing one would
    // make stat look for a different directory.
    if (!copy.empty() && copy.back() == '\\') copy.pop_back();
    struct stat status;
    if (stat(copy.c_str(), &status) != 0) return errno == ENOENT ? -2 : -1;
    if (!S_ISDIR(status.st_mode)) return -1;
    // Lookups join this path and the file name with nothing between them, so the final '/' is
    // required.
    if (copy.empty() || copy.back() != '/') copy += '/';
    vfs_cleanPath(copy);
    SearchDir* dir = static_cast<SearchDir*>(memory_alloc(sizeof(SearchDir)));
    dir->path = memory_strdup(copy.c_str());
    dir->userFlags = userFlags;
    // Added at the front, so the newest directory is searched first.
    dir->next = state.searchDirs;
    state.searchDirs = dir;
    LOG_F(LOG_INFO, "Using directory %s", dir->path);
    return 0;
}

void vfs_removeSearchDirs(int32_t mask) {
    // Points at the link that leads to the current node, so the head is removed like any other. It
    // moves on only past nodes that are kept.
    SearchDir** link = &state.searchDirs;
    while (*link) {
        SearchDir* dir = *link;
        // One shared bit is enough. A directory added with flags 0 matches no mask and stays until
        // vfs_reset.
        if (dir->userFlags & mask) {
            *link = dir->next;
            memory_free(dir->path);
            memory_free(dir);
        } else {
            link = &dir->next;
        }
    }
}

// Index 0 is the directory added last. The string belongs to the list and is valid until that
// directory is removed; an index past the end gives null.
const char* vfs_searchDirPath(int index) {
    SearchDir* dir = state.searchDirs;
    while (dir && index-- > 0)
        dir = dir->next;
    return dir ? dir->path : nullptr;
}

// Everything the state refers to is released before it is overwritten, since the descriptors and
// the list head would otherwise be lost. Handles from before the reset are no longer valid.
void vfs_reset() {
    for (int slot = 0; slot < VFS_MAX_OPEN_FILES; ++slot)
        if (state.handleValue[slot] != -1 && state.handleKind[slot] == VFS_KIND_OS)
            close(int(state.handleValue[slot]));
    for (int group = VFS_MAX_GROUP_FILES - 1; group >= 0; --group)
        if (state.groupValue[group] != -1) vfs_closeGroupSlot(group);
    vfsGroupCount = 0;
    while (state.searchDirs) {
        SearchDir* next = state.searchDirs->next;
        memory_free(state.searchDirs->path);
        memory_free(state.searchDirs);
        state.searchDirs = next;
    }
    memory_free(vfs_wholeFileBuffer);
    state = {};
    setPublicStart();
    vfs_resetCaseFold();
}

namespace {
const TestResetHook resetHook(vfs_reset);
}
