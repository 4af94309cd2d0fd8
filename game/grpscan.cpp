// The group-file scan and the known editions.
#include "game/grpscan.h"

#include "engine/core/crc32.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/safewrite.h"
#include "engine/core/testreset.h"
#include "engine/files/grp.h"
#include "engine/files/vfs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

const GameEdition GameEditions[GAMEEDITION_COUNT] = {
    {"Kestrun", 0x7545319F, 47536148, 0, 0, 0, nullptr},
    {"Kestrun (Europe)", 0xD4A1E153, 47536148, 0, 0, 0, nullptr},
    {"Kestrun (UK)", 0x3EE68767, 47536148, 0, 0, 0, nullptr},
    {"Kestrun (Censored)", 0x1A8776D2, 47537951, 0, 0, 0, nullptr},
    {"Kestrun Shareware 1.0", 0xDAA6BECE, 25702245, 1, 0, 0, nullptr},
    {"Kestrun Shareware 1.1", 0xF21A6B35, 25833456, 1, 0, 0, nullptr},
    {"Kestrun Shareware 1.2", 0x08A7FA1F, 26056769, 1, 0, 0, nullptr},
    {"Kestrun Mac Demo", 0x4227F535, 26056769, 1, 0, 0, nullptr},
    {"Grimmerwake", 0xA9AAA7B7, 48698128, 2, GAMEEDITION_NEEDS_BASE, 0x7545319F, nullptr},
    {"Ashentide", 0xA1A65BE8, 12499012, 4, GAMEEDITION_NEEDS_BASE, 0x7545319F, gameext_setAddOnCustomText},
    {"Ashentide", 0xACC8DCDE, 6235578, 4, GAMEEDITION_NEEDS_BASE, 0x7545319F, nullptr},
    {"Ashentide", 0xB5B71277, 6236287, 4, GAMEEDITION_NEEDS_BASE, 0x7545319F, nullptr},
};

DetectedGameData* gameext_detectedData;

namespace {

void grpscan_reset() {
    gameext_freeDetectedData();
}
const TestResetHook resetHook(grpscan_reset);

void addDetected(const char* name, const GameEdition* edition) {
    auto* entry = static_cast<DetectedGameData*>(memory_alloc(sizeof(DetectedGameData)));
    entry->name = memory_strdup(name);
    entry->edition = edition;
    entry->next = gameext_detectedData;
    gameext_detectedData = entry;
}

// Prepends a cache line to `list`. False (nothing added) for a name the cache cannot hold whole: such a
// line could never match its file again.
bool addCached(CachedGroupFile** list, const char* name, int32_t size, int32_t mtime, uint32_t crc) {
    if (strlen(name) > size_t(GAMEEXT_CACHE_NAME_MAX)) return false;
    auto* line = static_cast<CachedGroupFile*>(memory_alloc(sizeof(CachedGroupFile)));
    strcpy(line->name, name);
    line->size = size;
    line->mtime = mtime;
    line->crc = crc;
    line->next = *list;
    *list = line;
    return true;
}

const CachedGroupFile* findCached(const CachedGroupFile* list, const char* name) {
    for (; list; list = list->next)
        if (strcmp(list->name, name) == 0) return list;
    return nullptr;
}

int32_t largestEditionSize() {
    int32_t largest = 0;
    for (const GameEdition& edition : GameEditions)
        if (edition.size > largest) largest = edition.size;
    return largest;
}

// The CRC-32 of a whole open file in 64 KB reads. False on a read error.
bool fileCrc(int fd, uint32_t* crc) {
    static uint8_t buffer[GAMEEXT_SCAN_READ_BYTES];
    uint32_t value = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) break;
        value = crc32_update(buffer, int32_t(got), value);
    }
    *crc = value;
    return true;
}

// The cheap test first: the cache's line for the file still describes it (same size and time). Returns
// 1 when the file is done (identified from the cache, or skipped because it cannot be found), 0 when it
// must be read.
int useCachedLine(const char* name, const CachedGroupFile* cached, CachedGroupFile** toWrite) {
    char* path = nullptr;
    if (vfs_findInSearchDirs(name, &path) != 0) return 1;
    struct stat status;
    const bool statted = stat(path, &status) == 0;
    memory_free(path);
    if (!statted) return 1;
    if (status.st_size == 0 || status.st_size != cached->size || int32_t(status.st_mtime) != cached->mtime)
        return 0;
    if (const GameEdition* edition = gameext_findEdition(cached->crc, cached->size))
        addDetected(name, edition);
    addCached(toWrite, cached->name, cached->size, cached->mtime, cached->crc);
    return 1;
}

// Otherwise the file is read whole (when it may be an edition at all) and its CRC-32 cached.
void readAndIdentify(const char* name, int32_t largest, CachedGroupFile** toWrite) {
    char* path = nullptr;
    if (vfs_findInSearchDirs(name, &path) != 0) return;
    const int fd = open(path, O_RDONLY);
    memory_free(path);
    if (fd < 0) return;
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_size == 0 || status.st_size > largest) {
        close(fd);
        return;
    }
    uint32_t crc = 0;
    const bool read = fileCrc(fd, &crc);
    close(fd);
    if (!read) {
        LOG_F(LOG_ERROR, "%s could not be read", name);
        return;
    }
    const int32_t size = int32_t(status.st_size);
    LOG_F(LOG_INFO, " %s has checksum 0x%08x", name, crc);
    if (const GameEdition* edition = gameext_findEdition(crc, size)) addDetected(name, edition);
    addCached(toWrite, name, size, int32_t(status.st_mtime), crc);
}

bool hasEditionCrc(uint32_t crc) {
    for (const DetectedGameData* d = gameext_detectedData; d; d = d->next)
        if (d->edition->crc == crc) return true;
    return false;
}

// Drops every add-on whose base edition was not found, starting over after each removal.
void dropAddOnsWithoutBase() {
    for (bool removed = true; removed;) {
        removed = false;
        for (DetectedGameData** link = &gameext_detectedData; *link; link = &(*link)->next) {
            DetectedGameData* d = *link;
            if ((d->edition->flags & GAMEEDITION_NEEDS_BASE) && !hasEditionCrc(d->edition->dependencyCrc)) {
                *link = d->next;
                memory_free(d->name);
                memory_free(d);
                removed = true;
                break;
            }
        }
    }
}

// Replaced whole through a temporary file, so that a full disk or a kill never leaves a line cut short
// (a cut checksum would be read back and written again at every start). A failure keeps the old cache
// and is silent: the next start only reads the files again. A symbolic link under the cache's name is
// replaced by the cache, never written through: the name is the editor's own.
void writeCache(CachedGroupFile* list) {
    std::string text;
    for (const CachedGroupFile* line = list; line; line = line->next) {
        char numbers[48];
        snprintf(numbers, sizeof numbers, "\" %d %d %d\n", line->size, line->mtime, int32_t(line->crc));
        text += '"';
        text += line->name;
        text += numbers;
    }
    safewrite_replaceFile(GAMEEXT_GROUP_CACHE, text.data(), text.size(), 0644, nullptr,
                          SafeWriteLinks::replace);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Blanks and a signed decimal that fits 32 bits; false when either is missing or the number does not fit.
bool parseInt(const char*& at, const char* end, int32_t* value) {
    if (at >= end || !isBlank(*at)) return false;
    while (at < end && isBlank(*at))
        ++at;
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const char* digits = at;
    int64_t magnitude = 0;
    while (at < end && *at >= '0' && *at <= '9') {
        magnitude = magnitude * 10 + (*at++ - '0');
        if (magnitude > int64_t(INT32_MAX) + 1) return false;
    }
    if (at == digits) return false;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) return false;
    *value = int32_t(signedValue);
    return true;
}

// One whole cache line from `at`: the quoted name, three numbers and the line's end. A line without its
// line end was cut short (its last number may be missing digits), so it does not count.
bool parseLine(const char*& at, const char* end, std::string* name, int32_t* size, int32_t* mtime,
               int32_t* crc) {
    if (at >= end || *at != '"') return false;
    const char* nameEnd = static_cast<const char*>(memchr(at + 1, '"', size_t(end - at - 1)));
    if (!nameEnd || memchr(at + 1, '\n', size_t(nameEnd - at - 1))) return false;
    name->assign(at + 1, nameEnd);
    at = nameEnd + 1;
    if (!parseInt(at, end, size) || !parseInt(at, end, mtime) || !parseInt(at, end, crc)) return false;
    while (at < end && (isBlank(*at) || *at == '\r'))
        ++at;
    if (at >= end || *at != '\n') return false;
    ++at;
    return true;
}

} // namespace

const GameEdition* gameext_findEdition(uint32_t crc, int32_t size) {
    for (const GameEdition& edition : GameEditions)
        if (edition.crc == crc && edition.size == size) return &edition;
    return nullptr;
}

void gameext_freeDetectedData() {
    while (DetectedGameData* d = gameext_detectedData) {
        gameext_detectedData = d->next;
        memory_free(d->name);
        memory_free(d);
    }
}

void gameext_freeCachedGroupFiles(CachedGroupFile* list) {
    while (list) {
        CachedGroupFile* next = list->next;
        memory_free(list);
        list = next;
    }
}

CachedGroupFile* gameext_readGroupCache(const char* fileName) {
    const int32_t length = vfs_readWholeFileByName(fileName);
    if (length <= 0) return nullptr;
    const char* at = reinterpret_cast<const char*>(vfs_wholeFileBuffer);
    const char* end = at + length;
    CachedGroupFile* reversed = nullptr;
    std::string name;
    int32_t size, mtime, crc;
    while (parseLine(at, end, &name, &size, &mtime, &crc))
        addCached(&reversed, name.c_str(), size, mtime, uint32_t(crc));
    vfs_trimWholeFileBuffer();
    // Back into file order.
    CachedGroupFile* list = nullptr;
    while (reversed) {
        CachedGroupFile* next = reversed->next;
        reversed->next = list;
        list = reversed;
        reversed = next;
    }
    return list;
}

int gameext_scanGroupFiles() {
    LOG_F(LOG_INFO, "Searching for game data...");
    gameext_freeDetectedData();
    CachedGroupFile* cached = gameext_readGroupCache(GAMEEXT_GROUP_CACHE);
    CachedGroupFile* toWrite = nullptr;
    const int32_t largest = largestEditionSize();
    static const char* const patterns[] = {"*.grp", "*.ssi", "*.dat", "*.zip"};
    for (const char* pattern : patterns) {
        FileListEntry* files = vfs_listDirectory("/", pattern, VFS_LIST_FILES);
        for (const FileListEntry* file = files; file; file = file->next) {
            const CachedGroupFile* line = findCached(cached, file->name);
            if (line && useCachedLine(file->name, line, &toWrite)) continue;
            readAndIdentify(file->name, largest, &toWrite);
        }
        vfs_freeListing(files);
    }
    gameext_freeCachedGroupFiles(cached);
    dropAddOnsWithoutBase();
    if (toWrite) {
        writeCache(toWrite);
        gameext_freeCachedGroupFiles(toWrite);
    }
    return 0;
}

void gameext_setAddOnCustomText(int group) {
    if (group < 0 || group >= VFS_MAX_GROUP_FILES || !vfs_groupEntries(group) ||
        vfs_groupEntryCount(group) <= GAMEEXT_CUSTOM_TEXT_ENTRY) {
        LOG_F(LOG_WARNING, "Group %d has no entry %d; the add-on's custom text is left unnamed", group,
              GAMEEXT_CUSTOM_TEXT_ENTRY);
        return;
    }
    vfs_renameGroupEntry(group, GAMEEXT_CUSTOM_TEXT_ENTRY, "ATCUSTOM.TXT");
}
