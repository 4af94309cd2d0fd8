#pragma once
// Group-file scan and edition detection: every "*.grp", "*.ssi", "*.dat" and "*.zip" file in the search
// path's top folder is identified by size and CRC-32 against the known editions. A CRC-32 over a 47 MB
// file is slow, so results are kept in "grpfiles.cache" in the working directory and reused while a
// file's size and modification time stay the same; files larger than the largest edition are never read.
//
// "grpfiles.cache": one line per file, "\"%s\" %d %d %d\n" (name, size, modification time, CRC-32 as
// signed decimals), replaced whole through a temporary file (engine/core/safewrite.h), never written
// through a symbolic link under its name (one there is replaced by the cache). Read line by line
// until the first line that is not whole: a quoted name and three decimals that fit 32 bits, separated by
// blanks, and the line's end (a last line without one was cut short, its checksum perhaps with it).

#include <cstdint>

struct GameEdition {
    const char* name;
    uint32_t crc;
    int32_t size;
    uint16_t gameFlags;             // 0 full game, 1 shareware, 2 second add-on, 4 first add-on
    uint16_t flags;                 // GAMEEDITION_NEEDS_BASE
    uint32_t dependencyCrc;         // the edition this one needs
    void (*postProcess)(int group); // run after the file was opened as a group, or null
};

enum : uint16_t { GAMEEDITION_NEEDS_BASE = 1 };
enum : int {
    GAMEEDITION_COUNT = 12,
    GAMEEXT_CACHE_NAME_MAX = 255,
    GAMEEXT_CUSTOM_TEXT_ENTRY = 53, // the add-on entry renamed "ATCUSTOM.TXT"
    GAMEEXT_SCAN_READ_BYTES = 65536,
};
constexpr const char* GAMEEXT_GROUP_CACHE = "grpfiles.cache";

extern const GameEdition GameEditions[GAMEEDITION_COUNT];

// One detected group file (newest first).
struct DetectedGameData {
    char* name;
    const GameEdition* edition;
    DetectedGameData* next;
};
extern DetectedGameData* gameext_detectedData;

// The first edition with that CRC-32 and size, or null.
const GameEdition* gameext_findEdition(uint32_t crc, int32_t size);
// The scan (see above): fills gameext_detectedData (emptied first) and rewrites the cache. Returns 0.
int gameext_scanGroupFiles();
// Frees the detected list.
void gameext_freeDetectedData();

// The first add-on's post-process: renames entry 53 of the group to "ATCUSTOM.TXT", but only in an open
// group of at least 54 entries (an edition claimed by an edited cache line may be any file); otherwise
// the rename is logged and skipped.
void gameext_setAddOnCustomText(int group);

// One line of the cache.
struct CachedGroupFile {
    char name[GAMEEXT_CACHE_NAME_MAX + 1];
    int32_t size;
    int32_t mtime;
    uint32_t crc;
    CachedGroupFile* next;
};
// Reads a cache file through the file system: its lines in file order, up to the first line that is not
// whole (a missing or empty file gives null). The caller frees the list with gameext_freeCachedGroupFiles.
CachedGroupFile* gameext_readGroupCache(const char* fileName);
void gameext_freeCachedGroupFiles(CachedGroupFile* list);
