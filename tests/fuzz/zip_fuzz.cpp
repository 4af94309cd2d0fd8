// ZIP archives: the index, then every member opened and read whole, forwards and from the middle.
#include "engine/files/zip.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

// Writes the input to a temporary file named by process id, so fuzzers running side by side keep
// apart, then indexes it as an archive and reads its members. Names are collected before a member
// is opened, and the archive state is reset before and after so that no input meets the previous
// one's index.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    static const std::string path = "/tmp/ostravel-zip-fuzz-" + std::to_string(getpid()) + ".zip";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    archive_reset();
    if (archive_add(path.c_str()) == 0) {
        std::vector<std::string> names;
        archive_findFilesStart("/nonexistent-folder/*");
        char name[1024];
        while (archive_findFiles(name, sizeof name) && names.size() < 64)
            names.push_back(name);
        static std::vector<uint8_t> buffer(1 << 16);
        for (const std::string& member : names) {
            if (!archive_open(member.c_str())) continue;
            int32_t total = 0, n;
            // The 8 MiB cap bounds a member that unpacks hugely: at most 129 full 64 KiB reads.
            while ((n = archive_read(buffer.data(), int32_t(buffer.size()))) > 0 && total < (8 << 20))
                total += n;
            archive_seek(archive_length() / 2, 0);
            archive_read(buffer.data(), 100);
            archive_seek(0, 0);
            archive_read(buffer.data(), 100);
        }
    }
    archive_reset();
    unlink(path.c_str());
    return 0;
}
