#include "engine/files/zip.h"

#include "engine/files/inflate.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t SIG_LOCAL = 0x04034b50;
constexpr uint32_t SIG_CENTRAL = 0x02014b50;
constexpr uint32_t SIG_END = 0x06054b50;
constexpr int32_t STEP = 16384;
constexpr int32_t INPUT_BLOCK = 131072;
constexpr size_t PATTERN_MAX = 259;

struct Member {
    int32_t nextInBucket;  // index of the next member of the same bucket, -1 at the end
    int32_t archive;       // index into archiveNames
    int64_t headerOffset;  // of the local file header
    uint32_t nameOffset;   // into namePool
};

// The index. Members are numbered in the order they were added; the member added last is found
// first, both in its bucket and in the all-members walk (which runs from the highest number down).
std::vector<std::string> archiveNames;
std::vector<Member> members;
std::vector<char> namePool;
int32_t buckets[256];
bool bucketsReady = false;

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
CurrentMember current;
bool memberOpen = false;

struct Enumeration {
    char pattern[PATTERN_MAX + 1] = {};
    int phase = 2;  // 0 folder scan, 1 member walk, 2 done
    DIR* folder = nullptr;
    std::string folderPart;
    std::string filePart;
    int64_t cursor = -1;
};
Enumeration enumeration;

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

unsigned bucketOf(const char* name) {
    unsigned h = 0;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(name); *c; ++c)
        h = (vfs_caseFold[*c] - 3 * h) & 255;
    return h;
}

bool namesEqual(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (vfs_caseFold[uint8_t(*a)] != vfs_caseFold[uint8_t(*b)])
            return false;
    return *a == *b;
}

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool readAt(int fd, void* buffer, size_t size, int64_t offset) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, out, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        size -= size_t(got);
        offset += got;
    }
    return true;
}

void addMember(int32_t archive, int64_t headerOffset, const char* name, size_t nameLength) {
    if (!bucketsReady) {
        std::fill(std::begin(buckets), std::end(buckets), -1);
        bucketsReady = true;
    }
    const uint32_t nameOffset = uint32_t(namePool.size());
    namePool.insert(namePool.end(), name, name + nameLength);
    namePool.push_back('\0');
    const unsigned bucket = bucketOf(namePool.data() + nameOffset);
    members.push_back({buckets[bucket], archive, headerOffset, nameOffset});
    buckets[bucket] = int32_t(members.size() - 1);
}

const char* memberName(int32_t index) { return namePool.data() + members[size_t(index)].nameOffset; }

int refillFromArchive(void* user, const uint8_t** data, size_t* size) {
    CurrentMember* member = static_cast<CurrentMember*>(user);
    const int64_t left = member->compressedLength - member->compressedRead;
    const size_t want = size_t(std::min<int64_t>(left, INPUT_BLOCK));
    *data = member->input;
    *size = 0;
    if (want == 0)
        return 0;
    if (!readAt(member->fd, member->input, want, member->dataStart + member->compressedRead))
        return -1;
    member->compressedRead += int64_t(want);
    *size = want;
    return 0;
}

void restartDecoder() {
    if (!current.stream) {
        current.stream = static_cast<InflateStream*>(memory_alloc(sizeof(InflateStream)));
        current.window = static_cast<uint8_t*>(memory_alloc(INFLATE_RING_SIZE));
        current.input = static_cast<uint8_t*>(memory_alloc(INPUT_BLOCK));
    }
    current.compressedRead = 0;
    inflate_startRing(current.stream, current.window, refillFromArchive, &current);
    current.needRestart = false;
}

// Copies decoded bytes [from, to) out of the window.
void copyFromWindow(uint8_t* out, uint64_t from, uint64_t to) {
    while (from < to) {
        const size_t at = size_t(from % INFLATE_RING_SIZE);
        const size_t count = size_t(std::min<uint64_t>(to - from, INFLATE_RING_SIZE - at));
        memcpy(out, current.window + at, count);
        out += count;
        from += count;
    }
}

int32_t readDeflated(uint8_t* out, int32_t start, int32_t end) {
    if (current.needRestart || current.stream->total >= uint64_t(start) + INFLATE_WINDOW)
        restartDecoder();
    InflateStream* s = current.stream;
    const uint64_t held = std::min<uint64_t>(s->total, uint64_t(end));
    if (held > uint64_t(start))
        copyFromWindow(out, uint64_t(start), held);
    while (s->total < uint64_t(end)) {
        const uint64_t before = s->total;
        const int result = inflate_decode(s, std::min<uint64_t>(uint64_t(end), before + STEP));
        const uint64_t from = std::max<uint64_t>(before, uint64_t(start));
        const uint64_t to = std::min<uint64_t>(s->total, uint64_t(end));
        if (to > from)
            copyFromWindow(out + (from - uint64_t(start)), from, to);
        if (result < 0 || (result == 1 && s->total < uint64_t(end))) {
            LOG_F(LOG_WARNING, "%s: corrupt compressed data in a member",
                  archiveNames[size_t(current.archive)].c_str());
            current.needRestart = true;
            return -1;
        }
    }
    return end - start;
}

bool nextFolderResult(char* out, size_t capacity) {
    while (struct dirent* entry = readdir(enumeration.folder)) {
        const char* name = entry->d_name;
        const std::string path = enumeration.folderPart.empty() ? std::string(name)
                                                                : enumeration.folderPart + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            continue;
        bool isDirectory = S_ISDIR(status.st_mode);
        if (isDirectory) {
            if (strcmp(name, ".") == 0)
                continue;
        } else if (!(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) || name[0] == '.') {
            continue;
        }
        if (!archive_wildcardMatch(name, enumeration.filePart.c_str()))
            continue;
        const std::string result = path + (isDirectory ? "/" : "");
        if (result.size() + 1 > capacity)
            continue;
        memcpy(out, result.c_str(), result.size() + 1);
        return true;
    }
    return false;
}

void closeFolder() {
    if (enumeration.folder)
        closedir(enumeration.folder);
    enumeration.folder = nullptr;
}

} // namespace

int archive_add(const char* path) {
    if (!path)
        return -1;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    const int64_t fileSize = status.st_size;
    int64_t directoryStart = -1;
    int64_t expected = 0;
    uint8_t record[46];
    if (fileSize >= 22 && readAt(fd, record, 22, fileSize - 22) && le32(record) == SIG_END) {
        expected = le16(record + 10);
        directoryStart = le32(record + 16);
    } else {
        // No end record where it should be (an archive comment): walk the local headers.
        int64_t offset = 0;
        for (;;) {
            if (offset + 4 > fileSize || !readAt(fd, record, 4, offset))
                break;
            const uint32_t signature = le32(record);
            if (signature == SIG_CENTRAL) {
                directoryStart = offset;
                break;
            }
            if (signature != SIG_LOCAL || offset + 30 > fileSize || !readAt(fd, record, 30, offset))
                break;
            expected++;
            offset += 30 + int64_t(le32(record + 18)) + le16(record + 26) + le16(record + 28);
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
    archiveNames.emplace_back(path);
    const int32_t archive = int32_t(archiveNames.size() - 1);
    size_t at = 0;
    for (int64_t i = 0; i < expected; ++i) {
        if (at + 46 > directory.size() || le32(&directory[at]) != SIG_CENTRAL)
            break;
        const uint8_t* header = &directory[at];
        const size_t nameLength = le16(header + 28);
        if (at + 46 + nameLength > directory.size())
            break;
        const char* name = reinterpret_cast<const char*>(header + 46);
        addMember(archive, le32(header + 42), name, strnlen(name, nameLength));
        at += 46 + nameLength + le16(header + 30) + le16(header + 32);
    }
    return 0;
}

void* archive_open(const char* name) {
    archive_close();
    if (!name || !bucketsReady)
        return nullptr;
    if (*name == '|')
        name++;
    int32_t found = buckets[bucketOf(name)];
    while (found >= 0 && !namesEqual(memberName(found), name))
        found = members[size_t(found)].nextInBucket;
    if (found < 0)
        return nullptr;
    const Member& member = members[size_t(found)];
    const int fd = open(archiveNames[size_t(member.archive)].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    uint8_t header[30];
    if (fstat(fd, &status) != 0 || !readAt(fd, header, 30, member.headerOffset) ||
        le32(header) != SIG_LOCAL) {
        close(fd);
        return nullptr;
    }
    const int method = int(le16(header + 8));
    const int64_t compressed = le32(header + 18);
    const int64_t uncompressed = le32(header + 22);
    const int64_t dataStart = member.headerOffset + 30 + le16(header + 26) + le16(header + 28);
    // The data must lie in the file, and a stored member holds exactly its length.
    if ((method != 0 && method != 8) || dataStart + compressed > status.st_size || uncompressed > INT32_MAX ||
        (method == 0 && compressed != uncompressed)) {
        close(fd);
        return nullptr;
    }
    current.fd = fd;
    current.archive = member.archive;
    current.method = method;
    current.dataStart = dataStart;
    current.length = int32_t(uncompressed);
    current.compressedLength = compressed;
    current.position = 0;
    current.needRestart = true;
    memberOpen = true;
    return &current;
}

void archive_close() {
    if (!memberOpen)
        return;
    close(current.fd);
    current.fd = -1;
    current.needRestart = true;
    memberOpen = false;
}

int archive_isOpen() { return memberOpen ? 1 : 0; }
int32_t archive_length() { return memberOpen ? current.length : -1; }
int32_t archive_tell() { return memberOpen ? current.position : -1; }

int32_t archive_read(void* buffer, int32_t count) {
    if (!memberOpen || count < 1)
        return 0;
    const int32_t start = current.position;
    const int32_t end = int32_t(std::min<int64_t>(int64_t(start) + count, current.length));
    if (end <= start)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (current.method == 0) {
        if (!readAt(current.fd, out, size_t(end - start), current.dataStart + start))
            return -1;
    } else if (readDeflated(out, start, end) < 0) {
        return -1;
    }
    current.position = end;
    return end - start;
}

int32_t archive_seek(int32_t offset, int whence) {
    if (!memberOpen)
        return -1;
    int64_t target = offset;
    if (whence == 2)
        target += current.length;
    else if (whence == 1)
        target += current.position;
    current.position = int32_t(std::clamp<int64_t>(target, 0, current.length));
    return current.position;
}

void archive_findFilesStart(const char* pattern) {
    closeFolder();
    snprintf(enumeration.pattern, sizeof enumeration.pattern, "%s", pattern ? pattern : "");
    const char* slash = nullptr;
    for (const char* c = enumeration.pattern; *c; ++c)
        if (*c == '/' || *c == '\\')
            slash = c;
    enumeration.folderPart = slash ? std::string(enumeration.pattern, size_t(slash - enumeration.pattern + 1)) : "";
    enumeration.filePart = slash ? slash + 1 : enumeration.pattern;
    enumeration.phase = 0;
    enumeration.cursor = int64_t(members.size()) - 1;
}

int archive_findFiles(char* out, size_t capacity) {
    if (enumeration.phase == 0) {
        if (!enumeration.folder) {
            const std::string folder = enumeration.folderPart.empty() ? "." : enumeration.folderPart;
            enumeration.folder = opendir(folder.c_str());
        }
        if (enumeration.folder && nextFolderResult(out, capacity))
            return 1;
        closeFolder();
        enumeration.phase = 1;
    }
    if (enumeration.phase == 1) {
        while (enumeration.cursor >= 0) {
            const char* name = memberName(int32_t(enumeration.cursor--));
            if (!archive_wildcardMatch(name, enumeration.pattern))
                continue;
            const size_t length = strlen(name);
            if (length + 2 > capacity)
                continue;
            out[0] = '|';
            memcpy(out + 1, name, length + 1);
            return 1;
        }
        enumeration.phase = 2;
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
        if (!*name && !*pattern)
            return 1;
        if (*pattern != '*')
            return 0;
        while (*pattern == '*')
            pattern++;
        if (!*pattern)
            return 1;
        const uint8_t q = fold(pattern[0]);
        const uint8_t r = fold(pattern[1]);
        while (*name && !(fold(*name) == q && (!name[1] || fold(name[1]) == r)))
            name++;
        if (!*name)
            return 0;
    }
}

void archive_reset() {
    archive_close();
    closeFolder();
    enumeration = Enumeration{};
    archiveNames.clear();
    members.clear();
    namePool.clear();
    bucketsReady = false;
    if (current.stream) {
        memory_free(current.stream);
        memory_free(current.window);
        memory_free(current.input);
    }
    current = CurrentMember{};
}

namespace {
const TestResetHook resetHook(archive_reset);
}
