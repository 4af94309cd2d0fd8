// Group files (GRP and .ssi): adding, then every entry opened, sought and read; and the file nested
// as an entry of a group.
#include "engine/files/grp.h"
#include "engine/files/vfs.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Reads up to 64 entries of a group through vfs_open by name, so the lookup is exercised along
// with the reading.
void readEntries(int group) {
    static std::vector<uint8_t> buffer(1 << 16);
    const GroupFileEntry* entries = vfs_groupEntries(group);
    const int count = vfs_groupEntryCount(group);
    for (int i = 0; i < count && i < 64; ++i) {
        const VfsHandle handle = vfs_open(entries[i].name, 0);
        if (handle < 0) continue;
        int32_t total = 0, n;
        // The total stops an entry with a huge claimed size from taking over the run; it is tested
        // after each read, at 8 MiB.
        while ((n = vfs_read(handle, buffer.data(), int32_t(buffer.size()))) > 0 && total < (8 << 20))
            total += n;
        // Moves to 3 bytes before the end and asks for 10, so the read has to be cut short;
        // entries under 3 bytes make the target negative.
        vfs_seek(handle, -3, 2);
        vfs_read(handle, buffer.data(), 10);
        vfs_close(handle);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    // The process id keeps parallel fuzzer processes from overwriting each other's input.
    static const std::string folder = "/tmp/ostravel-grp-fuzz-" + std::to_string(getpid());
    static bool made = false;
    if (!made) {
        mkdir(folder.c_str(), 0700);
        made = true;
    }
    const std::string path = folder + "/FUZZ.GRP";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes, so it must come before the group is added.
    fclose(file);
    vfs_reset();
    vfs_addSearchDir(folder.c_str(), 1);
    const int group = vfs_addGroupFile("FUZZ.GRP");
    if (group >= 0 && group < VFS_MAX_GROUP_FILES) {
        readEntries(group);
        // Any entry that is itself a group.
        const int count = vfs_groupEntryCount(group);
        for (int i = 0; i < count && i < 4; ++i) {
            const int nested = vfs_addGroupFile(vfs_groupEntries(group)[i].name);
            if (nested >= 0 && nested < VFS_MAX_GROUP_FILES) readEntries(nested);
        }
    }
    vfs_reset();
    return 0;
}
