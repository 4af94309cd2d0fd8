// The texture cache's two files: opening and closing them, the in-memory index, the memory map and the
// raw reads and appends every entry goes through.

#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/safewrite.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/console/scriptfile.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/texcache_local.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TexcacheFileState texcacheFiles;

namespace {

TexcacheFileState& state = texcacheFiles;

void freeIndex() {
    for (TexcacheIndexEntry* entry = state.firstEntry; entry;) {
        TexcacheIndexEntry* next = entry->next;
        memory_free(entry->id);
        memory_free(entry);
        entry = next;
    }
    state.firstEntry = state.currentEntry = nullptr;
    memory_free(state.entries);
    state.entries = nullptr;
    state.entryCount = state.entryCapacity = 0;
    hash_free(&state.idHash);
}

void startEmptyIndex() {
    freeIndex();
    state.firstEntry = state.currentEntry =
        static_cast<TexcacheIndexEntry*>(memory_calloc(1, sizeof(TexcacheIndexEntry)));
    state.idHash.size = TEXCACHE_HASH_SLOTS;
    hash_init(&state.idHash);
}

void dropMap() {
    if (state.map) munmap(state.map, size_t(state.mapLength));
    state.map = nullptr;
    state.mapLength = 0;
}

void closeFiles() {
    if (state.indexFile) fclose(state.indexFile);
    state.indexFile = nullptr;
    if (state.dataFd >= 0) close(state.dataFd);
    state.dataFd = -1;
    state.dataLength = 0;
    state.readPos = state.readEnd = 0;
}

// Keeps the id hash at no more ids than buckets while the prime table allows (about a million), so a
// lookup walks a chain of about one entry however long the index is: once full, the table is made
// again with about twice the buckets and every id is added anew. Doubling keeps the total work of the
// rebuilds below twice the number of ids.
void growHashWhenFull() {
    if (uint32_t(state.entryCount) < state.idHash.size || state.idHash.size >= TEXCACHE_HASH_MAX_SLOTS)
        return;
    state.idHash.size = uint32_t(std::min<int64_t>(int64_t(state.idHash.size) * 2, TEXCACHE_HASH_MAX_SLOTS));
    hash_init(&state.idHash);
    for (int32_t i = 0; i < state.entryCount; i++)
        hash_add(&state.idHash, state.entries[i]->id, i, 1);
}

// Adds or updates the entry of an id. Entries of ids seen before keep their place and take the new
// offset and length, so the last line of an id wins.
void recordEntry(const char* id, int32_t offset, int32_t length) {
    if (!state.currentEntry) startEmptyIndex();
    const intptr_t known = hash_find(&state.idHash, id);
    if (known >= 0) {
        state.entries[known]->offset = offset;
        state.entries[known]->length = length;
        return;
    }
    if (state.entryCount == state.entryCapacity) {
        // Growing by half the array (at least TEXCACHE_INDEX_GROWTH) rather than by a fixed step keeps
        // the copies of a long index's array linear in its length.
        state.entryCapacity += std::max<int32_t>(TEXCACHE_INDEX_GROWTH, state.entryCapacity / 2);
        state.entries = static_cast<TexcacheIndexEntry**>(
            memory_realloc(state.entries, size_t(state.entryCapacity) * sizeof(TexcacheIndexEntry*)));
    }
    TexcacheIndexEntry* entry = state.currentEntry;
    entry->id = memory_strdup(id);
    entry->offset = offset;
    entry->length = length;
    entry->next = static_cast<TexcacheIndexEntry*>(memory_calloc(1, sizeof(TexcacheIndexEntry)));
    state.currentEntry = entry->next;
    state.entries[state.entryCount] = entry;
    hash_add(&state.idHash, id, state.entryCount, 1);
    state.entryCount++;
    growHashWhenFull();
}

void stopAppending() {
    if (state.appendsStopped) return;
    state.appendsStopped = true;
    LOG_F(LOG_ERROR, "Texture cache file \"%s\" is full: no more textures are cached this run.",
          TEXCACHE_DATA_NAME);
}

void texcache_reset() {
    dropMap();
    closeFiles();
    freeIndex();
    memory_free(state.levelBuffer);
    memory_free(state.workBuffer1);
    memory_free(state.workBuffer2);
    state = {};
}
const TestResetHook resetHook(texcache_reset);

} // namespace

bool texcache_isActive() {
    return (glInfo.features & GLFEATURE_TEXTURE_COMPRESSION) && r_texcompr != 0 && r_texcache != 0;
}

bool texcache_filesOpen() {
    return state.dataFd >= 0 && state.indexFile;
}

void texcache_openDataAndIndex() {
    if (!texcache_isActive()) return;
    // Opening again replaces what is open, so no handle is lost.
    dropMap();
    closeFiles();
    // Both names are the cache's own: a symbolic link under either (or a file with other names) is
    // replaced by a new empty file, never appended to through. The index and the data go together, so
    // that the other is then emptied as well: the cache starts anew.
    struct stat indexStat;
    bool newIndex = lstat(TEXCACHE_INDEX_NAME, &indexStat) != 0;
    bool indexReplaced = false, dataReplaced = false;
    const int indexFd = safewrite_openOwnFile(TEXCACHE_INDEX_NAME, O_WRONLY | O_APPEND, 0666, &indexReplaced);
    if (indexFd >= 0) {
        state.indexFile = fdopen(indexFd, "a");
        if (!state.indexFile) close(indexFd);
    }
    if (state.indexFile)
        state.dataFd = safewrite_openOwnFile(TEXCACHE_DATA_NAME, O_RDWR | O_APPEND, 0644, &dataReplaced);
    bool opened = state.indexFile && state.dataFd >= 0;
    if (opened && (indexReplaced || dataReplaced)) {
        LOG_F(LOG_WARNING,
              "%s was a symbolic link or a file with other names: the texture cache starts anew, and what "
              "was there is left as it was.",
              indexReplaced ? TEXCACHE_INDEX_NAME : TEXCACHE_DATA_NAME);
        opened = ftruncate(indexReplaced ? state.dataFd : fileno(state.indexFile), 0) == 0;
        newIndex = true;
    }
    if (!opened) {
        const int error = errno;
        LOG_F(LOG_ERROR, "Unable to open cache file %s or %s: %s.", TEXCACHE_DATA_NAME, TEXCACHE_INDEX_NAME,
              strerror(error));
        dropMap();
        closeFiles();
        freeIndex();
        r_texcache = 0;
        return;
    }
    if (newIndex) {
        fputs(TEXCACHE_INDEX_HEADER, state.indexFile);
        fflush(state.indexFile);
    }
    const off_t end = lseek(state.dataFd, 0, SEEK_END);
    state.dataLength = end > 0 ? int64_t(end) : 0;
    LOG_F(LOG_INFO, "Opened %s as cache file.", TEXCACHE_DATA_NAME);
}

void texcache_closeAll() {
    dropMap();
    closeFiles();
    startEmptyIndex();
}

void texcache_loadIndex() {
    if (!texcache_isActive()) return;
    if (!texcache_filesOpen()) {
        LOG_F(LOG_WARNING, "No active texcache!");
        return;
    }
    fflush(state.indexFile);
    ScriptFile* script = scriptfile_load(TEXCACHE_INDEX_NAME);
    if (!script) return;
    bool corrupt = false;
    for (;;) {
        const char* id = scriptfile_nextTokenQuiet(script);
        if (!id) break;
        int32_t offset, length;
        if (strlen(id) >= TEXCACHE_ID_CHARS || scriptfile_readInt(script, &offset) != 0 ||
            scriptfile_readInt(script, &length) != 0) {
            corrupt = true;
            break;
        }
        recordEntry(id, offset, length);
    }
    scriptfile_free(script);
    if (corrupt) {
        LOG_F(LOG_ERROR, "Corrupted texcache index detected, invalidating texcache files.");
        texcache_recreateFiles();
    }
}

void texcache_recreateFiles() {
    state.filesQuality = r_downsize;
    if (prismCalls.resetTextures) prismCalls.resetTextures();
    texcache_closeAll();
    remove(TEXCACHE_DATA_NAME);
    remove(TEXCACHE_INDEX_NAME);
    texcache_openDataAndIndex();
}

void texcache_reportGarbage() {
    if (!texcache_isActive()) return;
    if (!texcache_filesOpen()) {
        LOG_F(LOG_WARNING, "No active texcache!");
        return;
    }
    int64_t used = 0;
    for (int32_t i = 0; i < state.entryCount; i++)
        used += state.entries[i]->length;
    if (used != state.dataLength)
        LOG_F(LOG_INFO, "Cache contains %d bytes of garbage data", int32_t(state.dataLength - used));
}

void texcache_mapDataFile() {
    if (!texcache_isActive() || !r_memcache) return;
    if (!texcache_filesOpen()) {
        LOG_F(LOG_WARNING, "No active texcache!");
        return;
    }
    if (state.dataLength <= 0) return;
    dropMap();
    void* map = mmap(nullptr, size_t(state.dataLength), PROT_READ, MAP_SHARED, state.dataFd, 0);
    if (map == MAP_FAILED) {
        const int error = errno;
        LOG_F(LOG_ERROR, "Failed mapping texcache! Error %d: %s", error, strerror(error));
        return;
    }
    static bool unmapAtExit = false;
    if (!unmapAtExit) {
        unmapAtExit = true;
        atexit(texcache_unmapDataFile);
    }
    state.map = static_cast<uint8_t*>(map);
    state.mapLength = state.dataLength;
    LOG_F(LOG_INFO, "Mapped %d byte texcache", int32_t(state.mapLength));
}

void texcache_flushMapping() {
    if (state.dataFd < 0 || state.dataLength <= 0 || !state.map) return;
    if (msync(state.map, size_t(state.mapLength), MS_SYNC) != 0) {
        const int error = errno;
        LOG_F(LOG_ERROR, "Failed syncing mmap texcache: %s (%d).", strerror(error), error);
        dropMap();
    }
}

void texcache_unmapDataFile() {
    texcache_flushMapping();
    dropMap();
}

void texcache_setupFiles() {
    texcache_closeAll();
    texcache_openDataAndIndex();
    texcache_loadIndex();
    texcache_mapDataFile();
    texcache_reportGarbage();
}

const TexcacheIndexEntry* texcache_findEntry(const char* id) {
    if (!state.idHash.items) return nullptr;
    const intptr_t found = hash_find(&state.idHash, id);
    return found >= 0 ? state.entries[found] : nullptr;
}

void texcache_appendIndexEntry(const char* id, int32_t offset) {
    const int32_t length = int32_t(state.dataLength - offset);
    recordEntry(id, offset, length);
    if (!state.indexFile) {
        LOG_F(LOG_ERROR, "fatal error in texcache: no indexFilePtr");
        return;
    }
    fprintf(state.indexFile, "%s %d %d\n", id, offset, length);
    fflush(state.indexFile);
}

int texcache_beginRead(int64_t offset, int64_t end) {
    if (offset < 0 || end < offset || end > state.dataLength) return -1;
    state.readPos = offset;
    state.readEnd = end;
    return 0;
}

int64_t texcache_readRemaining() {
    return state.readEnd - state.readPos;
}

// The data file's size now, -1 when it cannot be read.
int64_t realFileSize() {
    struct stat info;
    if (state.dataFd < 0 || fstat(state.dataFd, &info) != 0) return -1;
    return int64_t(info.st_size);
}

void (*texcache_beforeRead)() = nullptr;

int texcache_readBytes(void* out, int64_t count) {
    if (count < 0 || count > state.readEnd - state.readPos || state.dataFd < 0) return -1;
    if (texcache_beforeRead) texcache_beforeRead();
    // Read from the file, also while it is mapped: another program may cut the file at any moment, even
    // right after its size was checked, and touching a mapped page past the file's new end ends the
    // process with SIGBUS. A read of the file only comes back short, and costs one call, as the size
    // check did.
    uint8_t* at = static_cast<uint8_t*>(out);
    int64_t done = 0;
    while (done < count) {
        const ssize_t got = pread(state.dataFd, at + done, size_t(count - done), off_t(state.readPos + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) {
            // The range lay inside the data length this program knew, so the file has shrunk since.
            if (!state.reportedShrunk)
                LOG_F(LOG_ERROR, "Texture cache file \"%s\" was cut short to %lld bytes by another program.",
                      TEXCACHE_DATA_NAME, static_cast<long long>(realFileSize()));
            state.reportedShrunk = true;
            return -1;
        }
        done += got;
    }
    state.readPos += count;
    return 0;
}

int64_t texcache_beginEntry() {
    const int64_t size = realFileSize();
    if (size < 0) return -1;
    state.dataLength = size;
    return size;
}

int texcache_appendBytes(const void* data, int64_t count) {
    if (state.dataFd < 0 || state.appendsStopped) return -1;
    if (count > TEXCACHE_LIMIT - state.dataLength) {
        stopAppending();
        return -1;
    }
    const uint8_t* at = static_cast<const uint8_t*>(data);
    int64_t done = 0;
    while (done < count) {
        const ssize_t put = write(state.dataFd, at + done, size_t(count - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // What reached the file stays there as garbage; later entries start after it.
            const off_t end = lseek(state.dataFd, 0, SEEK_END);
            state.dataLength = end > 0 ? int64_t(end) : state.dataLength + done;
            return -1;
        }
        // The file is opened for appending, so each write lands at the file's end of that moment and
        // leaves the file position after it: anywhere but right after the data length, another
        // process has written or cut the file in between.
        const off_t after = lseek(state.dataFd, 0, SEEK_CUR);
        if (after != off_t(state.dataLength + done + put)) {
            const int64_t size = realFileSize();
            state.dataLength = size >= 0 ? size : int64_t(after);
            return -1;
        }
        done += put;
    }
    state.dataLength += count;
    return 0;
}

bool texcache_growBuffers(int64_t bytes) {
    if (bytes <= state.bufferBytes) return true;
    uint8_t* buffers[3];
    for (int i = 0; i < 3; i++) {
        buffers[i] = static_cast<uint8_t*>(memory_tryCalloc(1, size_t(bytes)));
        if (!buffers[i]) {
            for (int j = 0; j < i; j++)
                memory_free(buffers[j]);
            return false;
        }
    }
    memory_free(state.levelBuffer);
    memory_free(state.workBuffer1);
    memory_free(state.workBuffer2);
    state.levelBuffer = buffers[0];
    state.workBuffer1 = buffers[1];
    state.workBuffer2 = buffers[2];
    state.bufferBytes = bytes;
    return true;
}
