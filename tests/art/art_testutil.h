#pragma once
// Shared by the tile store's tests: a fixture whose temporary folder is a search folder, ART files
// written there by tools/gen, the whole tile tables as a comparable snapshot, and the CRC-32 of every
// tile of ART files as Python's zlib computes it from its own reading of the files.

#include "engine/art/tiles.h"
#include "tests/support/files_testutil.h"
#include "tests/support/logcapture.h"
#include "tools/gen/gen.h"

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace arttest {

// Everything a refused file must leave as it was.
struct TileTables {
    std::vector<uint8_t> bytes;
    std::vector<const uint8_t*> stored;

    static TileTables take() {
        TileTables t;
        auto add = [&](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            t.bytes.insert(t.bytes.end(), b, b + n);
        };
        add(tileSize, sizeof tileSize);
        add(tileAnim, sizeof tileAnim);
        add(tileLock, sizeof tileLock);
        add(tileSizeBits, sizeof tileSizeBits);
        add(tileArtFile, sizeof tileArtFile);
        add(tileFileOffset, sizeof tileFileOffset);
        add(tileRotatedCopy, sizeof tileRotatedCopy);
        add(tileDummyBits, sizeof tileDummyBits);
        add(tileStoredSize, sizeof tileStoredSize);
        t.stored.assign(std::begin(tileStoredPixels), std::end(tileStoredPixels));
        for (const uint8_t* p : tilePixels)
            t.stored.push_back(p);
        return t;
    }
    bool operator==(const TileTables&) const = default;
};

// Reads each ART file named on the command line from the format alone and prints, for every present
// tile, "<file name>.<tile number> <zlib.crc32 of its column-major bytes>".
inline const char* pythonArtCrcs = R"PY(
import os, struct, sys, zlib
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    pos = 8 if data[:8] == b'QUARNART' else 0
    version, count, first, last = struct.unpack_from('<iiii', data, pos)
    pos += 16
    n = last - first + 1
    widths = struct.unpack_from('<%dh' % n, data, pos)
    heights = struct.unpack_from('<%dh' % n, data, pos + 2 * n)
    pos += 8 * n
    for i in range(n):
        w, h = widths[i], heights[i]
        if w != 0 and h != 0:
            print('%s.%d %d' % (os.path.basename(path), first + i, zlib.crc32(data[pos:pos + w * h])))
            pos += w * h
)PY";

// "<file>.<tile>" -> CRC, from Python.
inline std::map<std::string, uint32_t> pythonCrcs(const std::string& folder, const std::vector<std::string>& files) {
    std::string args;
    for (const std::string& f : files)
        args += " " + shellQuote(folder + "/" + f);
    const ToolResult run = runPython(folder, pythonArtCrcs, args);
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, uint32_t> crcs;
    std::istringstream lines(run.output);
    std::string key;
    unsigned long value;
    while (lines >> key >> value)
        crcs[key] = uint32_t(value);
    return crcs;
}

class ArtTest : public filestest::SearchDirTest {
protected:
    void SetUp() override {
        filestest::SearchDirTest::SetUp();
        log.attach();
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void writeArt(const std::string& name, const GenArt& art) {
        ASSERT_EQ(genart_writeFile(path(name), art), 0) << name;
    }
    // A file of tiles first.. with the given sizes, pattern pixels seeded by tile number + seed.
    static GenArt artOf(int first, const std::vector<std::pair<int, int>>& sizes, uint8_t seed = 0,
                        bool magic = false) {
        GenArt art;
        art.magic = magic;
        art.firstTile = first;
        for (size_t i = 0; i < sizes.size(); ++i)
            art.tiles.push_back(genart_patternTile(int16_t(sizes[i].first), int16_t(sizes[i].second),
                                                   uint8_t(first + int(i) + seed),
                                                   genart_animWord(int(i) + 1, int(i) & 3, -int(i), int(i) * 2, 7)));
        return art;
    }
    LogCapture log;
};

} // namespace arttest
