/*
 * Collects small helpers for log lines, DEF module names, keyword and switch matching, file tests
 * and listings, distance estimates and the console background. Most keep nothing between calls;
 * the exception is defModuleList, which owns its strings and is emptied by the test reset hook.
 * Two helpers change a global around the calls they make: the log line switches
 * baselayer_logToConsole, and the file check switches pathsearchmode. Code called in between sees
 * the changed value, so an added early return must set it back first.
 */
#include "engine/console/common.h"

#include "engine/console/scriptfile.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/files/zip.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/sdlayer_video.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

DefModuleList defModuleList;

namespace {
const TestResetHook resetHook(common_freeDefModules);

// The callers' lines are short: the compile-info line is the longest.
constexpr size_t CONCAT_BUFFER = 1024;

// Subtracts as unsigned because a signed difference could overflow, which is undefined. For 3 and
// 10 the difference wraps to a value that is negative as int32_t, and negating it gives 7. Gaps of
// more than 2^31 wrap to a smaller number.
uint32_t absDiff(int32_t a, int32_t b) {
    const uint32_t d = uint32_t(a) - uint32_t(b);
    return int32_t(d) < 0 ? 0u - d : d;
}
} // namespace

int common_printConcat(std::initializer_list<ConcatPiece> pieces) {
    char line[CONCAT_BUFFER];
    size_t used = 0;
    int total = 0;
    for (const ConcatPiece& piece : pieces) {
        // Holds any int64_t: the longest takes 20 characters with its sign, plus the NUL. The text
        // is copied into the line before this buffer goes out of scope.
        char number[24];
        const char* text = piece.text;
        if (piece.isNumber) {
            snprintf(number, sizeof number, "%" PRId64, piece.number);
            text = number;
        }
        const size_t length = strlen(text);
        total += int(length);
        // One byte is held back for the closing NUL. Once the line is full, room is 0 and later
        // pieces add only to total.
        const size_t room = sizeof line - 1 - used;
        const size_t take = std::min(length, room);
        memcpy(line + used, text, take);
        used += take;
    }
    line[used] = '\0';
    // The line belongs to the log and the start-up window only: the console shows its own banner.
    baselayer_logToConsole = 0;
    LOG_F(LOG_INFO, "%s", line);
    baselayer_logToConsole = 1;
    baselayer_startupPuts(line);
    return total;
}

void common_printCompileInfo() {
#if defined(__clang__)
    // Clang also defines __GNUC__, so it has to be tested before GCC.
    const char* compiler = "Clang";
    const int major = __clang_major__, minor = __clang_minor__, patch = __clang_patchlevel__;
#elif defined(__GNUC__)
    const char* compiler = "GCC";
    const int major = __GNUC__, minor = __GNUC_MINOR__, patch = __GNUC_PATCHLEVEL__;
#else
    const char* compiler = "unknown compiler";
    const int major = 0, minor = 0, patch = 0;
#endif
    common_printConcat(
        {"Built ", __DATE__, " ", __TIME__, ", ", compiler, " ", major, ".", minor, ".", patch, ", 64-bit"});
}

void common_addDefModule(const char* name) {
    if (!name) return;
    DefModuleList& list = defModuleList;
    // Grows by a single slot, so once the list is full each addition reallocates the array.
    // Pointers into names do not stay valid across an addition.
    if (list.count >= list.capacity) {
        list.capacity = list.count + 1;
        list.names = static_cast<char**>(memory_realloc(list.names, size_t(list.capacity) * sizeof(char*)));
    }
    list.names[list.count++] = memory_strdup(name);
}

void common_freeDefModules() {
    for (int64_t i = 0; i < defModuleList.count; ++i)
        memory_free(defModuleList.names[i]);
    memory_free(defModuleList.names);
    // Without this reset, the next addition would write through the freed array and a second call
    // would free the names twice.
    defModuleList = {};
}

int common_lookupToken(ScriptFile* script, const DefToken* table, int count) {
    if (!script) return -1;
    const char* token = scriptfile_nextTokenQuiet(script);
    if (!token) return -2;
    // Going backwards means that the later of two rows with the same keyword wins. The token is
    // consumed even when no row matches.
    for (int i = count - 1; i >= 0; --i)
        if (strcasecmp(token, table[i].text) == 0) return table[i].tokenId;
    return -1;
}

int common_hasSwitch(int count, const char* const* strings, const char* text) {
    if (!text) return 0;
    for (int i = 0; i < count; ++i)
        if (strings[i] && strcasecmp(strings[i], text) == 0) return 1;
    return 0;
}

int common_vfsFileExists(const char* name, int mode) {
    const VfsHandle handle = vfs_open(name, mode);
    if (handle < 0) return 0;
    vfs_close(handle);
    return 1;
}

// Returns 0 for found and 1 for missing, the reverse of common_vfsFileExists.
int common_checkFileExists(const char* path) {
    const int32_t savedMode = pathsearchmode;
    pathsearchmode = 1;
    char* resolved = nullptr;
    if (vfs_findInSearchDirs(path, &resolved) == 0) {
        memory_free(resolved);
        pathsearchmode = savedMode;
        return 0;
    }
    // A null path skips the archive search and ends in the error message.
    if (path) {
        archive_findFilesStart(path);
        char found[4096];
        if (archive_findFiles(found, sizeof found)) {
            pathsearchmode = savedMode;
            return 0;
        }
    }
    LOG_F(LOG_ERROR, "File %s not found", path ? path : "(null)");
    pathsearchmode = savedMode;
    return 1;
}

void common_freeFileLists(FileList* list) {
    vfs_freeListing(list->directories);
    vfs_freeListing(list->files);
    *list = FileList{};
}

int common_fileLists(FileList* list, const char* folder, const char* mask, int directoryFlags,
                     int fileFlags) {
    // Frees what the record already holds, so it must be a valid FileList, never uninitialised
    // memory.
    common_freeFileLists(list);
    auto count = [](const FileListEntry* entry) {
        int32_t n = 0;
        for (; entry; entry = entry->next)
            n++;
        return n;
    };
    // -1 has every bit set, so it must be caught before it is combined with the listing flags.
    if (directoryFlags != -1) {
        list->directories = vfs_listDirectory(folder, "*", directoryFlags | VFS_LIST_DIRS);
        list->numDirectories = count(list->directories);
    }
    if (fileFlags != -1) {
        list->files = vfs_listDirectory(folder, mask, fileFlags | VFS_LIST_FILES);
        list->numFiles = count(list->files);
    }
    return 0;
}

int32_t common_approxDist2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const uint32_t dx = absDiff(x2, x1), dy = absDiff(y2, y1);
    // The formula below falls short on an axis: 1024 would come out as 1024 - 32 - 8 = 984. These
    // two returns keep such distances exact.
    if (dy == 0) return int32_t(dx);
    if (x1 == x2) return int32_t(dy);
    const uint32_t mx = std::max(dx, dy), mn = std::min(dx, dy);
    const uint32_t t = mn + (mn >> 1);
    // For offsets of 3000 and 4000, t is 4500 and the result 4000 - 125 - 31 + 1125 + 70 = 5039,
    // where the true distance is 5000.
    return int32_t(mx - (mx >> 5) - (mx >> 7) + (t >> 2) + (t >> 6));
}

int32_t common_approxDist3d(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2) {
    const uint32_t dx = absDiff(x1, x2), dy = absDiff(y1, y2);
    // z counts one sixteenth: the shift comes before the absolute value, as the engine's units want.
    const int32_t zq = int32_t(uint32_t(z1) - uint32_t(z2)) >> 4;
    // The shift rounds towards minus infinity, so the sign matters: a z difference of 17 counts as
    // 1, but -17 counts as 2.
    const uint32_t dz = zq < 0 ? 0u - uint32_t(zq) : uint32_t(zq);
    uint32_t large = dx, small = dy + dz;
    if (dy > large) large = dy, small = dx + dz;
    if (dz > large) large = dz, small = dx + dy;
    // There is no shortcut for an axis here: 1600 along x alone gives 1500. Offsets of 300, 400
    // and 0 give 400 - 25 + 75 + 37 = 487.
    return int32_t(large - (large >> 4) + (small >> 2) + (small >> 3));
}

void common_clearBackgroundGl(int /*columns*/, int rows) {
    const int height = 8 * rows + 8;
    const int renderMode = videoCalls.renderMode ? videoCalls.renderMode() : 0;
    const int modeTag = videoCalls.modeTag ? videoCalls.modeTag() : 0;
    // In this mode the function returns even if no drawing call is installed, so the 8-bit fill
    // below never runs on a GL screen.
    if (renderMode >= 3 && modeTag == 200) {
        if (prismCalls.drawConsoleBackground) prismCalls.drawConsoleBackground(height);
        return;
    }
    if (!frameBuffer || height <= 0) return;
    const int64_t lines = std::min(height, ydim);
    if (lines <= 0 || frameBytesPerLine <= 0) return;
    // The product is taken in 64 bits, then rounded down to a multiple of four: 3 lines of 333
    // bytes make 999, of which 996 are filled.
    const int64_t bytes = lines * frameBytesPerLine & ~int64_t(3);
    const int black = paletteCalls.blackIndex ? paletteCalls.blackIndex() : 0;
    memset(frameBuffer, black, size_t(bytes));
}
