// The tag-label table and its file beside the map.
#include "editor/services/taglabels.h"

#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/safewrite.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

int32_t tagLabelCount;

namespace {
struct TagLabelState {
    char* labels[TAGLABEL_TAGS] = {};
    // Per tag, the label its current one replaced: it stays findable in the hash, under this tag, until
    // the tag's label is replaced again. Keeping only this one bounds the hash to two labels a tag, so
    // a file that relabels one tag a million times costs what its last two labels cost.
    char* formerLabels[TAGLABEL_TAGS] = {};
    HashTable hash = {};
};
TagLabelState state;

// What tells the file under a name from any other, and from itself rewritten: a file replaced has a new
// inode, one rewritten in place another size or time.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
};
FileIdentity identityOf(const char* path) {
    struct stat status;
    FileIdentity identity;
    if (lstat(path, &status) != 0 || !S_ISREG(status.st_mode)) return identity;
    identity = {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    return identity;
}
bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}
// The tag file that holds the labels of the map open now: the one its open read labels from, then the
// one each save wrote them to. Not forgotten when the labels are (editor_tagLabelsInit): a board that lost
// its labels empties that file at its next save, so that they do not come back.
FileIdentity boardFile;

void freeLabels() {
    for (char*& label : state.labels) {
        memory_free(label);
        label = nullptr;
    }
    for (char*& label : state.formerLabels) {
        memory_free(label);
        label = nullptr;
    }
    hash_free(&state.hash);
}

// The tag's label `replaced` (owned, normalised) becomes its former label; the former label before it
// leaves the hash unless it has come to name another tag since.
void keepAsFormer(int16_t tag, char* replaced) {
    char*& former = state.formerLabels[tag];
    if (former) {
        if (strcmp(former, replaced) != 0 && hash_find(&state.hash, former) == tag)
            hash_delete(&state.hash, former);
        memory_free(former);
    }
    former = replaced;
}

void taglabels_reset() {
    freeLabels();
    state = {};
    tagLabelCount = 0;
    boardFile = {};
}
const TestResetHook resetHook(taglabels_reset);

// The label as stored: at most TAGLABEL_LENGTH characters, upper case.
void normalise(const char* label, char (&out)[TAGLABEL_LENGTH + 1]) {
    size_t n = 0;
    for (; n < size_t(TAGLABEL_LENGTH) && label[n]; ++n)
        out[n] = char(toupper(static_cast<unsigned char>(label[n])));
    out[n] = '\0';
}

void ensureHash() {
    if (state.hash.items) return;
    state.hash.size = TAGLABEL_HASH_BUCKETS;
    hash_init(&state.hash);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// A hidden map's name that the label file's former rule (which took the leading dot for the extension's)
// gave the label file ".maptags": a dot, then one or more characters with no dot among them.
constexpr char kFormerHiddenTags[] = ".maptags";
bool isFormerHiddenName(const char* name) {
    return name[0] == '.' && name[1] != '\0' && !strchr(name + 1, '.');
}

// Whether the file (followed through links) is a regular one that begins as a map of a version the
// editor reads (5 to 9).
bool looksLikeMap(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status;
    uint8_t version[4];
    const bool map = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                     read(fd, version, sizeof version) == ssize_t(sizeof version) && version[1] == 0 &&
                     version[2] == 0 && version[3] == 0 && version[0] >= 5 && version[0] <= 9;
    close(fd);
    return map;
}

// One line of the label file: "%d %40s" with the tag 0 .. 32767 and a non-empty label, which go into
// *tag and `label` (cut to TAGLABEL_LENGTH characters). False for a line that gives no label.
bool parseLine(const char* line, const char* end, int16_t* tagOut, char (&label)[41]) {
    const char* p = line;
    while (p < end && isBlank(*p))
        ++p;
    const char* digits = p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* firstDigit = p;
    long tag = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (tag <= TAGLABEL_TAGS) tag = tag * 10 + (*p - '0');
        ++p;
    }
    if (p == firstDigit) return false;
    if (*digits == '-' && tag != 0) return false;
    if (tag >= TAGLABEL_TAGS) return false;
    while (p < end && isBlank(*p))
        ++p;
    size_t n = 0;
    while (p < end && !isBlank(*p) && n < 40)
        label[n++] = *p++;
    label[n] = '\0';
    if (n == 0) return false;
    label[TAGLABEL_LENGTH] = '\0';
    *tagOut = int16_t(tag);
    return true;
}

// Calls `found`(tag, label) for each line of `text` that gives a label, until it returns false. Line ends
// are LF, CR LF or runs of them.
template <typename Found> void forEachLabel(const char* text, const char* end, Found&& found) {
    while (text < end) {
        const char* lineEnd = text;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        int16_t tag = 0;
        char label[41];
        if (parseLine(text, lineEnd, &tag, label) && !found(tag, label)) return;
        text = lineEnd;
        while (text < end && (*text == '\n' || *text == '\r'))
            ++text;
    }
}

bool isSymbolicLink(const char* path) {
    struct stat status;
    return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

void editor_tagLabelsInit() {
    freeLabels();
    tagLabelCount = 0;
    ensureHash();
}

int editor_tagLabelSet(const char* label, int16_t tag) {
    if (tag < 0) return -1;
    ensureHash();
    char normalised[TAGLABEL_LENGTH + 1];
    normalise(label, normalised);

    int result = 0;
    char*& slot = state.labels[tag];
    if (slot) {
        if (strcasecmp(slot, normalised) == 0) return 0;
        keepAsFormer(tag, slot);
        slot = nullptr;
        result = 1;
    } else {
        // The hash still names tags whose label was replaced since; only a tag that holds the label now
        // gives it up, so that setting a label never takes another, unrelated label away.
        const intptr_t owner = hash_findnocase(&state.hash, normalised);
        if (owner >= 0 && owner < TAGLABEL_TAGS && state.labels[owner] &&
            strcasecmp(state.labels[owner], normalised) == 0) {
            memory_free(state.labels[owner]);
            state.labels[owner] = nullptr;
            result = 2;
        } else {
            ++tagLabelCount;
        }
    }
    slot = memory_strdup(normalised);
    hash_add(&state.hash, normalised, tag, 1);
    return result;
}

const char* editor_tagLabelOf(int16_t tag) {
    return tag < 0 ? nullptr : state.labels[tag];
}

int editor_tagOfLabel(const char* label) {
    if (!state.hash.items) return -1;
    char normalised[TAGLABEL_LENGTH + 1];
    normalise(label, normalised);
    return int(hash_findnocase(&state.hash, normalised));
}

int editor_tagLabelFileName(const char* mapName, char* out) {
    out[0] = '\0';
    const size_t length = strlen(mapName);
    if (length > 254) {
        LOG_F(LOG_ERROR, "Map name too long for its tag label file: %.40s...", mapName);
        return -1;
    }
    // Only a '.' in the last path component starts an extension: "maps.d/box" has none. A leading one
    // starts a hidden name, not its extension: the hidden maps ".a" and ".b" of one folder have labels of
    // their own, ".a.maptags" and ".b.maptags".
    const char* slash = strrchr(mapName, '/');
    const char* component = slash ? slash + 1 : mapName;
    const char* dot = strrchr(component, '.');
    if (dot == component) dot = nullptr;
    const size_t stem = dot ? size_t(dot - mapName) : length;
    static constexpr char extension[] = ".maptags";
    if (stem + sizeof extension > size_t(TAGLABEL_NAME_BUFFER)) {
        LOG_F(LOG_ERROR, "Map name too long for its tag label file: %.40s...", mapName);
        return -1;
    }
    memcpy(out, mapName, stem);
    memcpy(out + stem, extension, sizeof extension);
    return 0;
}

int editor_tagLabelFormerFileName(const char* mapName, char* out) {
    out[0] = '\0';
    const char* slash = strrchr(mapName, '/');
    const char* component = slash ? slash + 1 : mapName;
    if (!isFormerHiddenName(component) || strcmp(component, kFormerHiddenTags) == 0) return -1;
    const std::string folder(mapName, size_t(component - mapName));
    const std::string former = folder + kFormerHiddenTags;
    if (former.size() + 1 > size_t(TAGLABEL_NAME_BUFFER)) return -1;
    // Whose it is: the one map of the folder the former rule gave that name. Another one there (or this
    // one not there) leaves it unknown, and so unread.
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return -1;
    int maps = 0;
    bool mine = false;
    while (const dirent* entry = readdir(listing)) {
        if (!isFormerHiddenName(entry->d_name) || strcmp(entry->d_name, kFormerHiddenTags) == 0) continue;
        if (!looksLikeMap(folder + entry->d_name)) continue;
        ++maps;
        mine = mine || strcmp(entry->d_name, component) == 0;
    }
    closedir(listing);
    if (maps != 1 || !mine) return -1;
    memcpy(out, former.c_str(), former.size() + 1);
    return 0;
}

namespace {
// Where the reader would find the file `name` among the loose files (mode 0), or empty: the name itself,
// or the same in a search folder.
std::string looseFile(const char* name, int searchMode) {
    char* found = nullptr;
    if (searchMode != 0 || vfs_findInSearchDirs(name, &found) != 0) return std::string();
    std::string path = found;
    memory_free(found);
    return path;
}

// Whether the label file `name` is a symbolic link (under its name, or where the reader would find it),
// which is neither read nor written through: the user never chose to have the editor write into what it
// leads to, and what is read is what a save writes back.
bool refusedLink(const char* mapName, const char* name, const std::string& loose) {
    if (!isSymbolicLink(name) && (loose.empty() || !isSymbolicLink(loose.c_str()))) return false;
    LOG_F(LOG_WARNING,
          "Tag labels of %s not read: %s is a symbolic link (a save with labels puts a file of their own in "
          "its place; what it leads to is never written).",
          mapName, loose.empty() ? name : loose.c_str());
    return true;
}
} // namespace

int editor_tagLabelsLoad(const char* mapName, int searchMode) {
    editor_tagLabelsInit();
    boardFile = {};
    char name[TAGLABEL_NAME_BUFFER];
    if (editor_tagLabelFileName(mapName, name) != 0) return -1;
    std::string loose = looseFile(name, searchMode);
    if (refusedLink(mapName, name, loose)) return -1;
    VfsHandle handle = vfs_open(name, searchMode);
    if (handle < 0) {
        // A hidden map's labels saved under the name all hidden maps of a folder once shared.
        char former[TAGLABEL_NAME_BUFFER];
        if (searchMode == 2 || editor_tagLabelFormerFileName(mapName, former) != 0) return -1;
        loose = looseFile(former, searchMode);
        if (refusedLink(mapName, former, loose)) return -1;
        handle = vfs_open(former, searchMode);
        if (handle < 0) return -1;
        LOG_F(LOG_INFO, "Tag labels of %s read from %s, their former name; saves write them to %s.", mapName,
              former, name);
        snprintf(name, sizeof name, "%s", former);
    }
    const FileIdentity read = loose.empty() ? FileIdentity() : identityOf(loose.c_str());
    const int32_t size = vfs_readWholeFile(handle);
    vfs_close(handle);
    if (size < 0) {
        // Too large or unreadable: the map opens without labels, and says why.
        LOG_F(LOG_ERROR, "Couldn't read tag labels from \"%s\"; none are loaded.", name);
        return -1;
    }
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(vfs_wholeFileBuffer);
    forEachLabel(text, text + size, [](int16_t tag, const char* label) {
        editor_tagLabelSet(label, tag);
        return true;
    });
    vfs_trimWholeFileBuffer();
    // The file whose labels the board holds now, unless it changed while it was read.
    if (editor_tagLabelsAny() && sameIdentity(read, identityOf(loose.c_str()))) boardFile = read;
    return 0;
}

bool editor_tagLabelsAny() {
    for (const char* label : state.labels)
        if (label) return true;
    return false;
}

void editor_tagLabelsForgetFile() {
    boardFile = {};
}

int editor_tagLabelsSave(const char* mapName) {
    if (tagLabelCount == 0) return 1;
    char name[TAGLABEL_NAME_BUFFER];
    if (editor_tagLabelFileName(mapName, name) != 0) return -1;
    std::string text;
    for (int tag = 0; tag < TAGLABEL_TAGS; ++tag) {
        if (!state.labels[tag]) continue;
        text += std::to_string(tag);
        text += ' ';
        text += state.labels[tag];
        text += "\r\n";
    }
    SafeWriteFailure failure;
    if (safewrite_replaceWork(name, text.data(), text.size(), 0600, &failure, SafeWriteLinks::replace) == 0) {
        boardFile = identityOf(name);
        return 0;
    }
    if (strcmp(failure.step, "open") == 0) {
        LOG_F(LOG_ERROR, "Couldn't open \"%s\" for writing: %s", name, strerror(failure.error));
        return -1;
    }
    LOG_F(LOG_ERROR, "Couldn't write \"%s\" (%s failed): %s", name, failure.step, strerror(failure.error));
    return 1;
}

namespace {
// The file the reader takes a map's labels from, as a save finds it (no search folder, no group file):
// the label file under the map's name when anything is there, else a hidden map's former one when it is
// there and clearly this map's. Empty when there is none.
std::string readerFile(const char* mapName, const char* name) {
    struct stat status;
    if (lstat(name, &status) == 0) return name;
    char former[TAGLABEL_NAME_BUFFER];
    if (editor_tagLabelFormerFileName(mapName, former) == 0 && lstat(former, &status) == 0) return former;
    return std::string();
}

// Whether the reader takes a label from the file: a regular file (not a symbolic link) of at most
// VFS_WHOLE_FILE_MAX bytes with a line that gives one.
bool givesLabels(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status;
    std::string text;
    bool whole = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= VFS_WHOLE_FILE_MAX;
    if (whole) text.resize(size_t(status.st_size));
    for (size_t done = 0; whole && done < text.size();) {
        const ssize_t got = read(fd, &text[done], text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        whole = got > 0;
        if (whole) done += size_t(got);
    }
    close(fd);
    bool any = false;
    if (whole)
        forEachLabel(text.data(), text.data() + text.size(), [&](int16_t, const char*) {
            any = true;
            return false;
        });
    return any;
}
} // namespace

int editor_tagLabelsSaveWithMap(const char* mapName, bool mapWritten, bool replacedAnother) {
    // A save whose map was not written leaves the map there as it was, and its labels with it.
    if (!mapWritten) return TAGFILE_LEFT;
    if (editor_tagLabelsAny()) {
        const int written = editor_tagLabelsSave(mapName);
        return written == 0 ? TAGFILE_WRITTEN : written == 1 ? TAGFILE_LEFT : TAGFILE_FAILED;
    }
    // Without labels the board must not take over those of the file under its name: its own, read at its
    // open and lost since, or those of the map this save replaced. Any other file is someone else's, and
    // stays as it was: labels no reader takes, or a file beside a name that had no map.
    char name[TAGLABEL_NAME_BUFFER];
    if (editor_tagLabelFileName(mapName, name) != 0) return TAGFILE_FAILED;
    const std::string read = readerFile(mapName, name);
    if (read.empty()) return TAGFILE_LEFT;
    const bool boardsOwn = sameIdentity(boardFile, identityOf(read.c_str()));
    if (!boardsOwn && !(replacedAnother && givesLabels(read))) return TAGFILE_LEFT;
    // An empty file under the map's own name, which the reader takes as no labels (a hidden map's former
    // one, which it no longer reads then, stays as it was).
    SafeWriteFailure failure;
    if (safewrite_replaceWork(name, "", 0, 0600, &failure, SafeWriteLinks::replace) == 0) {
        boardFile = {};
        return TAGFILE_EMPTIED;
    }
    LOG_F(LOG_ERROR, "Couldn't empty the tag labels \"%s\" (%s failed): %s; its old labels stay.", name,
          failure.step, strerror(failure.error));
    return TAGFILE_FAILED;
}
