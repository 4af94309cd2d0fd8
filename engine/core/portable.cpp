// Portability services for paths, directories and system sizes.
#include "engine/core/portable.h"

#include "engine/core/memory.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

char* portable_homeDir() {
    const char* home = getenv("HOME");
    if (home && home[0]) return memory_strdup(home);
    // The password record lives in storage that a later lookup may overwrite, so the directory is
    // copied out instead of returned directly.
    const struct passwd* user = getpwuid(getuid());
    if (!user || !user->pw_dir || !user->pw_dir[0]) return nullptr;
    return memory_strdup(user->pw_dir);
}

// With terminate set and "/" as delimiter, "a//b" first yields "a", a NUL replaces the first slash
// and the cursor points at the second. The next call skips that slash and yields "b" with a null
// cursor, and the call after that returns null.
char* portable_splitToken(char* text, const char* delimiters, char** cursor, int terminate) {
    if (!cursor) return nullptr;
    char* position = text ? text : *cursor;
    if (!position) return nullptr;
    position += strspn(position, delimiters);
    if (!*position) {
        *cursor = nullptr;
        return nullptr;
    }
    char* token = position;
    char* end = position + strcspn(position, delimiters);
    if (!*end) {
        *cursor = nullptr;
    } else if (terminate) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = end;
    }
    return token;
}

int portable_correctFileName(char* path, int dropFileName) {
    size_t length = strlen(path);
    bool absolute = length > 0 && path[0] == '/';
    bool trailingSlash = length > 0 && path[length - 1] == '/';
    // Splitting writes NULs into its text, so it works on a copy. This keeps the path intact for
    // the -1 return, and the pieces point into the copy until it is freed.
    char* copy = memory_strdup(path);
    const char* pieces[PORTABLE_MAX_PIECES];
    int kept = 0;
    char* cursor = copy;
    for (char* piece = portable_splitToken(copy, "/", &cursor, 1); piece;
         piece = portable_splitToken(nullptr, "/", &cursor, 1)) {
        if (!strcmp(piece, ".")) continue;
        if (!strcmp(piece, "..")) {
            // With nothing kept, ".." is ignored, even in a relative path: "../x" becomes "x".
            if (kept > 0) kept--;
            continue;
        }
        if (kept == PORTABLE_MAX_PIECES) {
            memory_free(copy);
            return -1;
        }
        pieces[kept++] = piece;
    }
    // For "/a/./b/../c.txt" the kept pieces are "a" and "c.txt"; dropping the last and forcing the
    // slash gives "/a/". A lone "c.txt" leaves no pieces, so the result is empty, without a slash.
    if (dropFileName && !trailingSlash) {
        if (kept > 0) kept--;
        trailingSlash = true;
    }
    // Written back over the original: each piece came from it, so the result is never longer.
    char* out = path;
    if (absolute) *out++ = '/';
    for (int i = 0; i < kept; i++) {
        size_t pieceLength = strlen(pieces[i]);
        memcpy(out, pieces[i], pieceLength);
        out += pieceLength;
        if (i + 1 < kept || trailingSlash) *out++ = '/';
    }
    *out = '\0';
    memory_free(copy);
    return 0;
}

int portable_canonicalFileName(char* path, size_t pathSize) {
    char directory[PORTABLE_PATH_BYTES];
    if (!getcwd(directory, sizeof directory)) return -1;
    size_t directoryLength = strlen(directory);
    size_t pathLength = strlen(path);
    // Only the root directory ends in a slash of its own. For "/home/u" and "maps/a.txt", needed
    // is 7 + 1 + 10 = 18, and the cleaned result is "/home/u/maps/".
    bool addSlash = directoryLength == 0 || directory[directoryLength - 1] != '/';
    size_t needed = path[0] == '/' ? pathLength : directoryLength + (addSlash ? 1 : 0) + pathLength;
    // The cleaned result may gain one trailing slash.
    char* joined = static_cast<char*>(memory_alloc(needed + 2));
    if (path[0] == '/')
        memcpy(joined, path, pathLength + 1);
    else
        snprintf(joined, needed + 2, "%s%s%s", directory, addSlash ? "/" : "", path);
    int result = -1;
    // The strict comparison leaves room for the NUL, and the caller's buffer is written only after
    // both checks pass.
    if (portable_correctFileName(joined, 1) == 0 && strlen(joined) < pathSize) {
        memcpy(path, joined, strlen(joined) + 1);
        result = 0;
    }
    memory_free(joined);
    return result;
}

DirListing* portable_openDir(const char* path) {
    size_t pathLength = strlen(path);
    // The path's bytes follow the record in the same block, so one memory_free releases both.
    DirListing* listing = static_cast<DirListing*>(memory_alloc(sizeof(DirListing) + pathLength + 1));
    listing->stream = opendir(path);
    if (!listing->stream) {
        memory_free(listing);
        return nullptr;
    }
    listing->entry = DirEntry{};
    listing->count = 0;
    listing->path = reinterpret_cast<char*>(listing + 1);
    memcpy(listing->path, path, pathLength + 1);
    return listing;
}

// Each call overwrites the same entry inside the listing, so a caller must copy what it wants to
// keep before reading on or closing.
DirEntry* portable_readDir(DirListing* listing) {
    const struct dirent* systemEntry = readdir(listing->stream);
    if (!systemEntry) {
        listing->count = -1;
        return nullptr;
    }
    listing->count++;
    DirEntry& entry = listing->entry;
    entry.name = systemEntry->d_name;
    entry.nameLength = uint16_t(strlen(systemEntry->d_name));
    entry.mode = 0;
    entry.size = 0;
    entry.mtime = 0;
    size_t size = strlen(listing->path) + 1 + entry.nameLength + 1;
    char* full = static_cast<char*>(memory_alloc(size));
    snprintf(full, size, "%s/%s", listing->path, entry.name);
    struct stat info;
    // stat follows symbolic links, so a link reports its target's values and a dangling one keeps
    // the zeros set above.
    if (stat(full, &info) == 0) {
        entry.mode = uint32_t(info.st_mode);
        // Sizes from 2 GiB can turn negative: 3221225472 is stored as -1073741824.
        entry.size = int32_t(uint32_t(uint64_t(info.st_size)));
        entry.mtime = int32_t(uint32_t(uint64_t(info.st_mtime)));
    }
    memory_free(full);
    return &entry;
}

int portable_closeDir(DirListing* listing) {
    if (!listing) return 0;
    closedir(listing->stream);
    memory_free(listing);
    return 0;
}

// The bytes are read as unsigned because tolower is undefined for negative values other than EOF.
char* portable_toLower(char* text) {
    if (text)
        for (unsigned char* c = reinterpret_cast<unsigned char*>(text); *c; c++)
            *c = static_cast<unsigned char>(tolower(*c));
    return text;
}

char* portable_toUpper(char* text) {
    if (text)
        for (unsigned char* c = reinterpret_cast<unsigned char*>(text); *c; c++)
            *c = static_cast<unsigned char>(toupper(*c));
    return text;
}

int portable_pageSize() {
    static int remembered = 0;
    // Zero means not asked yet; the fallback is remembered too, so a failed query is not repeated.
    if (!remembered) {
        long size = sysconf(_SC_PAGESIZE);
        remembered = size <= 0 || size > PORTABLE_MAX_PAGE_SIZE ? PORTABLE_MAX_PAGE_SIZE : int(size);
    }
    return remembered;
}

uint64_t portable_physicalMemory() {
    long pageSize = sysconf(_SC_PAGESIZE);
    long pages = sysconf(_SC_PHYS_PAGES);
    if (pageSize <= 0 || pages <= 0) return 4294967295u;
    // Both factors are widened first so that the product does not overflow where long has 32 bits.
    return uint64_t(pageSize) * uint64_t(pages);
}
