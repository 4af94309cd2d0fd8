#include "engine/files/zip.h"

#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/inflate.h"
#include "engine/files/vfs_casefold.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t SIG_LOCAL = 0x04034b50;
constexpr uint32_t SIG_CENTRAL = 0x02014b50;
constexpr uint32_t SIG_END = 0x06054b50;
constexpr int32_t STEP = 16384;
constexpr int32_t INPUT_BLOCK = 131072;
constexpr size_t PATTERN_MAX = 259;

// What the central directory says of a member: a writer that streams (flag bit 3) leaves the local
// header's sizes 0 and puts them in a descriptor after the data, so they are taken from here instead.
struct CentralRecord {
    uint32_t flags = 0;
    uint32_t method = 0;
    int64_t compressed = 0;
    int64_t uncompressed = 0;
};

struct Member {
    int32_t nextInBucket; // index of the next member of the same bucket, -1 at the end
    int32_t archive;      // index into archiveNames
    int64_t headerOffset; // of the local file header
    uint32_t nameOffset;  // into namePool
    bool refusalReported; // why it cannot be read is in the log already
    CentralRecord central;
};

struct CurrentMember {
    int fd = -1;
    int32_t archive = -1;
    int method = 0;
    int64_t dataStart = 0;
    int32_t length = 0;
    int64_t compressedLength = 0;
    int32_t position = 0;
    // Deflated members: the decoder, its window and input.
    InflateStream* stream = nullptr;
    uint8_t* window = nullptr;
    uint8_t* input = nullptr;
    int64_t compressedRead = 0;
    bool needRestart = true;
};

struct Enumeration {
    char pattern[PATTERN_MAX + 1] = {};
    int phase = 2; // 0 folder scan, 1 member walk, 2 done
    DIR* folder = nullptr;
    std::string folderPart;
    std::string filePart;
    int64_t cursor = -1;
};

// The module's state. A reset closes the member's file and the folder and frees the decoder's buffers
// first, then assigns the start values.
struct ZipState {
    // The index. Members are numbered in the order they were added; the member added last is found
    // first, both in its bucket and in the all-members walk (which runs from the highest number down).
    std::vector<std::string> archiveNames;
    std::vector<Member> members;
    std::vector<char> namePool;
    // Bucket heads (a power of two, at least twice the member count, so chains stay short as the index
    // grows); empty until the first member is added.
    std::vector<int32_t> buckets;
    CurrentMember current;
    bool memberOpen = false;
    Enumeration enumeration;
    // Why archive_open refused a member, by member number: for archive_refusal.
    std::unordered_map<int32_t, std::string> refusals;
};
ZipState state;

// FNV-1a over the folded name, so names equal up to case share a bucket.
size_t bucketOf(const char* name) {
    uint32_t h = 2166136261u;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(name); *c; ++c)
        h = (h ^ vfs_caseFold[*c]) * 16777619u;
    return size_t(h ^ (h >> 15)) & (state.buckets.size() - 1);
}

bool namesEqual(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (vfs_caseFold[uint8_t(*a)] != vfs_caseFold[uint8_t(*b)]) return false;
    return *a == *b;
}

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool readAt(int fd, void* buffer, size_t size, int64_t offset) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, out, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= size_t(got);
        offset += got;
    }
    return true;
}

void addMember(int32_t archive, int64_t headerOffset, const char* name, size_t nameLength,
               const CentralRecord& central) {
    const uint32_t nameOffset = uint32_t(state.namePool.size());
    state.namePool.insert(state.namePool.end(), name, name + nameLength);
    state.namePool.push_back('\0');
    state.members.push_back({-1, archive, headerOffset, nameOffset, false, central});
    if (state.buckets.size() < 2 * state.members.size()) {
        // Doubling: relink every member, lowest number first, so each bucket again lists the member
        // added last first.
        state.buckets.assign(std::max<size_t>(256, state.buckets.size() * 2), -1);
        for (size_t index = 0; index < state.members.size(); ++index) {
            const size_t bucket = bucketOf(state.namePool.data() + state.members[index].nameOffset);
            state.members[index].nextInBucket = state.buckets[bucket];
            state.buckets[bucket] = int32_t(index);
        }
        return;
    }
    const size_t bucket = bucketOf(state.namePool.data() + nameOffset);
    state.members.back().nextInBucket = state.buckets[bucket];
    state.buckets[bucket] = int32_t(state.members.size() - 1);
}

const char* memberName(int32_t index) {
    return state.namePool.data() + state.members[size_t(index)].nameOffset;
}

int refillFromArchive(void* user, const uint8_t** data, size_t* size) {
    CurrentMember* member = static_cast<CurrentMember*>(user);
    const int64_t left = member->compressedLength - member->compressedRead;
    const size_t want = size_t(std::min<int64_t>(left, INPUT_BLOCK));
    *data = member->input;
    *size = 0;
    if (want == 0) return 0;
    if (!readAt(member->fd, member->input, want, member->dataStart + member->compressedRead)) return -1;
    member->compressedRead += int64_t(want);
    *size = want;
    return 0;
}

void restartDecoder() {
    if (!state.current.stream) {
        state.current.stream = static_cast<InflateStream*>(memory_alloc(sizeof(InflateStream)));
        state.current.window = static_cast<uint8_t*>(memory_alloc(INFLATE_RING_SIZE));
        state.current.input = static_cast<uint8_t*>(memory_alloc(INPUT_BLOCK));
    }
    state.current.compressedRead = 0;
    inflate_startRing(state.current.stream, state.current.window, refillFromArchive, &state.current);
    state.current.needRestart = false;
}

// Copies decoded bytes [from, to) out of the window.
void copyFromWindow(uint8_t* out, uint64_t from, uint64_t to) {
    while (from < to) {
        const size_t at = size_t(from % INFLATE_RING_SIZE);
        const size_t count = size_t(std::min<uint64_t>(to - from, INFLATE_RING_SIZE - at));
        memcpy(out, state.current.window + at, count);
        out += count;
        from += count;
    }
}

int32_t readDeflated(uint8_t* out, int32_t start, int32_t end) {
    if (state.current.needRestart || state.current.stream->total >= uint64_t(start) + INFLATE_WINDOW)
        restartDecoder();
    InflateStream* s = state.current.stream;
    const uint64_t held = std::min<uint64_t>(s->total, uint64_t(end));
    if (held > uint64_t(start)) copyFromWindow(out, uint64_t(start), held);
    while (s->total < uint64_t(end)) {
        const uint64_t before = s->total;
        const int result = inflate_decode(s, std::min<uint64_t>(uint64_t(end), before + STEP));
        const uint64_t from = std::max<uint64_t>(before, uint64_t(start));
        const uint64_t to = std::min<uint64_t>(s->total, uint64_t(end));
        if (to > from) copyFromWindow(out + (from - uint64_t(start)), from, to);
        if (result < 0 || (result == 1 && s->total < uint64_t(end))) {
            LOG_F(LOG_WARNING, "%s: corrupt compressed data in a member",
                  state.archiveNames[size_t(state.current.archive)].c_str());
            state.current.needRestart = true;
            return -1;
        }
    }
    return end - start;
}

bool nextFolderResult(char* out, size_t capacity) {
    while (struct dirent* entry = readdir(state.enumeration.folder)) {
        const char* name = entry->d_name;
        const std::string path =
            state.enumeration.folderPart.empty() ? std::string(name) : state.enumeration.folderPart + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) continue;
        bool isDirectory = S_ISDIR(status.st_mode);
        if (isDirectory) {
            if (strcmp(name, ".") == 0) continue;
        } else if (!(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) || name[0] == '.') {
            continue;
        }
        if (!archive_wildcardMatch(name, state.enumeration.filePart.c_str())) continue;
        const std::string result = path + (isDirectory ? "/" : "");
        if (result.size() + 1 > capacity) continue;
        memcpy(out, result.c_str(), result.size() + 1);
        return true;
    }
    return false;
}

void closeFolder() {
    if (state.enumeration.folder) closedir(state.enumeration.folder);
    state.enumeration.folder = nullptr;
}

// The member indexed under `name`, its leading "|" (the mark of a member's name) skipped; -1 where none is.
int32_t findMember(const char* name) {
    if (!name || state.buckets.empty()) return -1;
    if (*name == '|') name++;
    int32_t found = state.buckets[bucketOf(name)];
    while (found >= 0 && !namesEqual(memberName(found), name))
        found = state.members[size_t(found)].nextInBucket;
    return found;
}

} // namespace

int archive_add(const char* path) {
    if (!path) return -1;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    const int64_t fileSize = status.st_size;
    int64_t directoryStart = -1;
    int64_t expected = 0;
    uint8_t record[46];
    if (fileSize >= 22 && readAt(fd, record, 22, fileSize - 22) && byteorder_le32(record) == SIG_END) {
        expected = byteorder_le16(record + 10);
        directoryStart = byteorder_le32(record + 16);
    } else {
        // No end record where it should be (an archive comment): walk the local headers.
        int64_t offset = 0;
        for (;;) {
            if (offset + 4 > fileSize || !readAt(fd, record, 4, offset)) break;
            const uint32_t signature = byteorder_le32(record);
            if (signature == SIG_CENTRAL) {
                directoryStart = offset;
                break;
            }
            if (signature != SIG_LOCAL || offset + 30 > fileSize || !readAt(fd, record, 30, offset)) break;
            // A member written with a trailing data descriptor (flag bit 3) has no sizes here: the walk
            // cannot tell where its data ends, and stepping by the header's sizes would land inside the
            // data, where a member's bytes may look like headers of their own. Refused, and said.
            if (byteorder_le16(record + 6) & 0x8) {
                LOG_F(LOG_ERROR,
                      "%s: the ZIP archive cannot be read: it has a comment and its member at byte %lld "
                      "was written with a trailing data descriptor (by a streaming writer), so its "
                      "members cannot be found.",
                      path, static_cast<long long>(offset));
                close(fd);
                return -1;
            }
            expected++;
            offset += 30 + int64_t(byteorder_le32(record + 18)) + byteorder_le16(record + 26) +
                      byteorder_le16(record + 28);
        }
    }
    if (directoryStart < 0 || directoryStart > fileSize) {
        LOG_F(LOG_WARNING, "%s: no ZIP central directory found", path);
        close(fd);
        return -1;
    }
    // The central directory is read in one piece (it runs at most to the end of the file).
    std::vector<uint8_t> directory(size_t(fileSize - directoryStart));
    if (!directory.empty() && !readAt(fd, directory.data(), directory.size(), directoryStart)) {
        close(fd);
        return -1;
    }
    close(fd);
    state.archiveNames.emplace_back(path);
    const int32_t archive = int32_t(state.archiveNames.size() - 1);
    size_t at = 0;
    for (int64_t i = 0; i < expected; ++i) {
        if (at + 46 > directory.size() || byteorder_le32(&directory[at]) != SIG_CENTRAL) break;
        const uint8_t* header = &directory[at];
        const size_t nameLength = byteorder_le16(header + 28);
        if (at + 46 + nameLength > directory.size()) break;
        const char* name = reinterpret_cast<const char*>(header + 46);
        const CentralRecord central{byteorder_le16(header + 8), byteorder_le16(header + 10),
                                    byteorder_le32(header + 20), byteorder_le32(header + 24)};
        addMember(archive, byteorder_le32(header + 42), name, strnlen(name, nameLength), central);
        at += 46 + nameLength + byteorder_le16(header + 30) + byteorder_le16(header + 32);
    }
    return 0;
}

void* archive_open(const char* name) {
    archive_close();
    const int32_t found = findMember(name);
    if (found < 0) return nullptr;
    const Member& member = state.members[size_t(found)];
    const int fd = open(state.archiveNames[size_t(member.archive)].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status;
    uint8_t header[30];
    if (fstat(fd, &status) != 0 || !readAt(fd, header, 30, member.headerOffset) ||
        byteorder_le32(header) != SIG_LOCAL) {
        close(fd);
        return nullptr;
    }
    // With flag bit 3 the local header's sizes (and CRC) are 0, written before the data was; the
    // central directory, written after it, has them.
    const uint32_t localFlags = byteorder_le16(header + 6);
    const bool described = (localFlags & 0x8) != 0;
    const int method = described ? int(member.central.method) : int(byteorder_le16(header + 8));
    const int64_t compressed = described ? member.central.compressed : int64_t(byteorder_le32(header + 18));
    const int64_t uncompressed =
        described ? member.central.uncompressed : int64_t(byteorder_le32(header + 22));
    const bool encrypted = ((localFlags | member.central.flags) & 0x1) != 0;
    const int64_t dataStart =
        member.headerOffset + 30 + byteorder_le16(header + 26) + byteorder_le16(header + 28);
    // Positions and lengths of members are 32-bit: a member of 2 GiB or more cannot be read, and is
    // refused aloud, as a loose file of that size is, rather than taken for one that is not there.
    if (uncompressed > INT32_MAX) {
        LOG_F(LOG_ERROR, "%s: the ZIP member \"%s\" claims %lld bytes, too large to read (2 GiB or more).",
              state.archiveNames[size_t(member.archive)].c_str(), memberName(found),
              static_cast<long long>(uncompressed));
        close(fd);
        return nullptr;
    }
    // A member that cannot be read is refused with the reason, said once per member (loaders may ask for
    // the same name again and again), so the file is not simply taken for missing: a method other than
    // stored and deflated, encrypted data (read as it stands it would be noise), data that runs past the
    // file's end, a stored member whose two lengths differ.
    char reason[160] = "";
    if (encrypted)
        snprintf(reason, sizeof reason, "is encrypted, which cannot be read.");
    else if (method != 0 && method != 8)
        snprintf(reason, sizeof reason,
                 "is compressed with method %d, which cannot be read (only 0, stored, and 8, deflated, can).",
                 method);
    else if (dataStart + compressed > status.st_size)
        snprintf(reason, sizeof reason, "is cut short: its data runs past the end of the archive.");
    else if (method == 0 && compressed != uncompressed)
        snprintf(reason, sizeof reason,
                 "is damaged: it is stored, but its two lengths differ (%lld and %lld).",
                 static_cast<long long>(compressed), static_cast<long long>(uncompressed));
    if (reason[0]) {
        if (!member.refusalReported)
            LOG_F(LOG_ERROR, "%s: the ZIP member \"%s\" %s",
                  state.archiveNames[size_t(member.archive)].c_str(), memberName(found), reason);
        state.members[size_t(found)].refusalReported = true;
        state.refusals[found] = reason;
        close(fd);
        return nullptr;
    }
    state.current.fd = fd;
    state.current.archive = member.archive;
    state.current.method = method;
    state.current.dataStart = dataStart;
    state.current.length = int32_t(uncompressed);
    state.current.compressedLength = compressed;
    state.current.position = 0;
    state.current.needRestart = true;
    state.memberOpen = true;
    return &state.current;
}

const char* archive_refusal(const char* name, const char** archivePath) {
    const int32_t found = findMember(name);
    if (found < 0) return nullptr;
    const auto refusal = state.refusals.find(found);
    if (refusal == state.refusals.end()) return nullptr;
    if (archivePath) *archivePath = state.archiveNames[size_t(state.members[size_t(found)].archive)].c_str();
    return refusal->second.c_str();
}

void archive_close() {
    if (!state.memberOpen) return;
    close(state.current.fd);
    state.current.fd = -1;
    state.current.needRestart = true;
    state.memberOpen = false;
}

int archive_isOpen() {
    return state.memberOpen ? 1 : 0;
}
int32_t archive_length() {
    return state.memberOpen ? state.current.length : -1;
}
int32_t archive_tell() {
    return state.memberOpen ? state.current.position : -1;
}

int32_t archive_read(void* buffer, int32_t count) {
    if (!state.memberOpen || count < 1) return 0;
    const int32_t start = state.current.position;
    const int32_t end = int32_t(std::min<int64_t>(int64_t(start) + count, state.current.length));
    if (end <= start) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (state.current.method == 0) {
        if (!readAt(state.current.fd, out, size_t(end - start), state.current.dataStart + start)) return -1;
    } else if (readDeflated(out, start, end) < 0) {
        return -1;
    }
    state.current.position = end;
    return end - start;
}

int32_t archive_seek(int32_t offset, int whence) {
    if (!state.memberOpen) return -1;
    int64_t target = offset;
    if (whence == 2)
        target += state.current.length;
    else if (whence == 1)
        target += state.current.position;
    state.current.position = int32_t(std::clamp<int64_t>(target, 0, state.current.length));
    return state.current.position;
}

void archive_findFilesStart(const char* pattern) {
    closeFolder();
    snprintf(state.enumeration.pattern, sizeof state.enumeration.pattern, "%s", pattern ? pattern : "");
    const char* slash = nullptr;
    for (const char* c = state.enumeration.pattern; *c; ++c)
        if (*c == '/' || *c == '\\') slash = c;
    state.enumeration.folderPart =
        slash ? std::string(state.enumeration.pattern, size_t(slash - state.enumeration.pattern + 1)) : "";
    state.enumeration.filePart = slash ? slash + 1 : state.enumeration.pattern;
    state.enumeration.phase = 0;
    state.enumeration.cursor = int64_t(state.members.size()) - 1;
}

int archive_findFiles(char* out, size_t capacity) {
    if (state.enumeration.phase == 0) {
        if (!state.enumeration.folder) {
            const std::string folder =
                state.enumeration.folderPart.empty() ? "." : state.enumeration.folderPart;
            state.enumeration.folder = opendir(folder.c_str());
        }
        if (state.enumeration.folder && nextFolderResult(out, capacity)) return 1;
        closeFolder();
        state.enumeration.phase = 1;
    }
    if (state.enumeration.phase == 1) {
        while (state.enumeration.cursor >= 0) {
            const char* name = memberName(int32_t(state.enumeration.cursor--));
            if (!archive_wildcardMatch(name, state.enumeration.pattern)) continue;
            const size_t length = strlen(name);
            if (length + 2 > capacity) continue;
            out[0] = '|';
            memcpy(out + 1, name, length + 1);
            return 1;
        }
        state.enumeration.phase = 2;
    }
    return 0;
}

int archive_wildcardMatch(const char* name, const char* pattern) {
    auto fold = [](char c) { return vfs_caseFold[uint8_t(c)]; };
    for (;;) {
        while (*name && (*pattern == '?' || fold(*pattern) == fold(*name))) {
            name++;
            pattern++;
        }
        if (!*name && !*pattern) return 1;
        if (*pattern != '*') return 0;
        while (*pattern == '*')
            pattern++;
        if (!*pattern) return 1;
        const uint8_t q = fold(pattern[0]);
        const uint8_t r = fold(pattern[1]);
        while (*name && !(fold(*name) == q && (!name[1] || fold(name[1]) == r)))
            name++;
        if (!*name) return 0;
    }
}

void archive_reset() {
    archive_close();
    closeFolder();
    if (state.current.stream) {
        memory_free(state.current.stream);
        memory_free(state.current.window);
        memory_free(state.current.input);
    }
    state = {};
}

namespace {
const TestResetHook resetHook(archive_reset);
}
