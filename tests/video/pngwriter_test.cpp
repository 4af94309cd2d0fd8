// The PNG writer and screenshots, read back with zlib (chunk layout, CRCs, image data) and with Pillow
// (validation, pixels through the palette, the tEXt chunk).

#include "engine/art/palette_display.h"
#include "engine/video/pngwriter.h"
#include "engine/video/screenshot.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/core/byteorder.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer_video.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testtools.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
    bool crcGood;
};

// The chunks of a PNG file, read with zlib's CRC; empty when the signature is wrong or a chunk runs past
// the end.
std::vector<Chunk> readChunks(const std::vector<uint8_t>& file) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return {};
    std::vector<Chunk> chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = byteorder_be32(&file[at]);
        if (at + 12 + uint64_t(length) > file.size()) return {};
        Chunk chunk{std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                    std::vector<uint8_t>(file.begin() + long(at + 8), file.begin() + long(at + 8 + length)),
                    false};
        const uLong crc = crc32(0, &file[at + 4], uInt(4 + length));
        chunk.crcGood = crc == byteorder_be32(&file[at + 8 + length]);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return at == file.size() ? chunks : std::vector<Chunk>{};
}

std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& data, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, data.data(), uLong(data.size())) != Z_OK) return {};
    out.resize(size);
    return out;
}

// Pillow's view of a PNG: "format mode width height", the Software text, and whether its RGB pixels
// equal the raw file.
const char* const pillowScript = R"(
import sys
from PIL import Image
path, raw = sys.argv[1], sys.argv[2]
Image.open(path).verify()
im = Image.open(path)
im.load()
print(im.format, im.mode, im.size[0], im.size[1])
print(im.info.get('Software'))
print('same' if im.convert('RGB').tobytes() == open(raw, 'rb').read() else 'different')
)";

class PngTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
    }

    // Pillow's three lines for the PNG at `path` against the RGB bytes `rgb`.
    std::string pillow(const std::string& path, const std::vector<uint8_t>& rgb) {
        const std::string raw = tempDir() + "/expected.rgb";
        EXPECT_EQ(writeFile(raw, rgb), 0);
        const ToolResult result =
            runPython(tempDir(), pillowScript, shellQuote(path) + " " + shellQuote(raw));
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }

    LogCapture log;
};

TEST_F(PngTest, PalettedImageLayoutAndPillowReadBack) {
    const int w = 640, h = 480;
    const std::vector<uint8_t> pixels = pseudoRandomBytes(w * h, 1);
    const std::vector<uint8_t> palette = pseudoRandomBytes(768, 2);
    const std::string path = tempDir() + "/p.png";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    pngwriter_setPalette(palette.data(), 256);
    ASSERT_EQ(pngwriter_setText("Software", "Ostravel test 1.0"), 0);
    EXPECT_EQ(pngwriter_write(file, w, h, PNG_COLOUR_PALETTE, pixels.data()), 0);
    fclose(file);

    const std::vector<Chunk> chunks = readChunks(readFile(path));
    ASSERT_EQ(chunks.size(), 5u);
    const char* order[] = {"IHDR", "tEXt", "PLTE", "IDAT", "IEND"};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(chunks[i].type, order[i]);
        EXPECT_TRUE(chunks[i].crcGood) << order[i];
    }
    const std::vector<uint8_t> ihdr = {0, 0, 2, 0x80, 0, 0, 1, 0xE0, 8, 3, 0, 0, 0};
    EXPECT_EQ(chunks[0].data, ihdr);
    EXPECT_EQ(std::string(chunks[1].data.begin(), chunks[1].data.end()),
              std::string("Software\0Ostravel test 1.0", 26));
    EXPECT_EQ(chunks[2].data, palette);
    EXPECT_TRUE(chunks[4].data.empty());
    const std::vector<uint8_t> raw = inflateAll(chunks[3].data, size_t(h) * (w + 1));
    ASSERT_EQ(raw.size(), size_t(h) * (w + 1));
    for (int y = 0; y < h; y++) {
        ASSERT_EQ(raw[size_t(y) * (w + 1)], 0) << "filter byte of row " << y;
        ASSERT_EQ(std::memcmp(&raw[size_t(y) * (w + 1) + 1], &pixels[size_t(y) * w], w), 0) << "row " << y;
    }

    std::vector<uint8_t> rgb;
    for (uint8_t p : pixels)
        rgb.insert(rgb.end(), palette.begin() + p * 3, palette.begin() + p * 3 + 3);
    EXPECT_EQ(pillow(path, rgb), "PNG P 640 480\nOstravel test 1.0\nsame\n");

    // The palette and text went with the image: the next one has neither.
    file = fopen(path.c_str(), "wb");
    EXPECT_EQ(pngwriter_write(file, 3, 2, PNG_COLOUR_RGB, pixels.data()), 0);
    fclose(file);
    const std::vector<Chunk> second = readChunks(readFile(path));
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1].type, "IDAT");
    EXPECT_EQ(pillow(path, std::vector<uint8_t>(pixels.begin(), pixels.begin() + 18)),
              "PNG RGB 3 2\nNone\nsame\n");
}

TEST_F(PngTest, TextLongerThanOneByteOfLengthIsRefused) {
    // keyword + 0 + text: 255 bytes fit the length byte, 256 do not.
    const struct {
        std::string keyword, text;
        int result;
    } cases[] = {
        {"Software", std::string(246, 'a'), 0},   {"Software", std::string(247, 'a'), -1},
        {"Software", std::string(1000, 'a'), -1}, {"", "text", -1},
        {std::string(80, 'k'), "", -1},           {std::string(79, 'k'), "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pngwriter_setText(c.keyword.c_str(), c.text.c_str()), c.result)
            << c.keyword.size() << " " << c.text.size();
        const std::string path = tempDir() + "/t.png";
        FILE* file = fopen(path.c_str(), "wb");
        const uint8_t pixel = 7;
        ASSERT_EQ(pngwriter_write(file, 1, 1, 0, &pixel), 0);
        fclose(file);
        const std::vector<Chunk> chunks = readChunks(readFile(path));
        ASSERT_FALSE(chunks.empty());
        const bool hasText = chunks[1].type == "tEXt";
        EXPECT_EQ(hasText, c.result == 0);
        if (hasText) {
            EXPECT_EQ(chunks[1].data.size(), c.keyword.size() + 1 + c.text.size());
        }
    }
}

TEST_F(PngTest, FailuresAreReported) {
    const uint8_t pixels[16] = {};
    // A device that takes no bytes.
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(pngwriter_write(full, 4, 4, PNG_COLOUR_PALETTE, pixels), -1);
    fclose(full);
    // Sizes and types the writer does not take.
    const std::string path = tempDir() + "/bad.png";
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_EQ(pngwriter_write(file, 0, 4, PNG_COLOUR_PALETTE, pixels), -1);
    EXPECT_EQ(pngwriter_write(file, 4, -1, PNG_COLOUR_PALETTE, pixels), -1);
    EXPECT_EQ(pngwriter_write(file, 4, 4, 6, pixels), -1);
    EXPECT_EQ(pngwriter_write(file, 65536, 65536, PNG_COLOUR_RGB, pixels), -1);
    EXPECT_EQ(pngwriter_write(nullptr, 4, 4, PNG_COLOUR_PALETTE, pixels), -1);
    fclose(file);
    // Without a write in progress a chunk has no file.
    EXPECT_EQ(pngwriter_writeChunk(0, "IEND", nullptr, 0), -1);
}

// ---- screenshots ----

std::vector<uint8_t> testFrame;
uint8_t* testFrameBuffer() {
    return testFrame.data();
}
std::vector<uint8_t> glImage; // bottom row first, as GL reads
int fakeReadPixels(int width, int height, uint8_t* rgb) {
    if (size_t(width) * height * 3 != glImage.size()) return -1;
    std::memcpy(rgb, glImage.data(), glImage.size());
    return 0;
}

class ScreenshotTest : public PngTest {
protected:
    void SetUp() override {
        PngTest::SetUp();
        // The frame lock hands out the test's frame (through the mirror-frame entry), exactly xdim x ydim
        // bytes, so a read past it is caught under AddressSanitizer.
        useFrame(320, 200, 5);
        const std::vector<uint8_t> palette = pseudoRandomBytes(1024, 6);
        std::memcpy(outputPaletteRgba, palette.data(), 1024);
        osd_setVersionText("Ostravel 0.1 test", 0, 0);
        shots = tempDir() + "/shots";
        std::snprintf(screenshot_dir, sizeof screenshot_dir, "%s", shots.c_str());
    }

    void useFrame(int w, int h, uint32_t seed) {
        testFrame = pseudoRandomBytes(size_t(w) * h, seed);
        bpp = 8;
        xdim = w;
        ydim = h;
        sdlayer_rowOffsetsDirty = 1;
        rendererCalls.mirrorBuffer = testFrameBuffer;
    }

    // The frame through the output palette, components inverted when asked.
    std::vector<uint8_t> frameRgb(bool inverted) {
        std::vector<uint8_t> rgb;
        for (uint8_t p : testFrame)
            for (int c = 0; c < 3; c++)
                rgb.push_back(inverted ? uint8_t(255 - outputPaletteRgba[p * 4 + c])
                                       : outputPaletteRgba[p * 4 + c]);
        return rgb;
    }

    bool exists(const std::string& path) { return std::filesystem::exists(path); }

    std::string shots;
};

TEST_F(ScreenshotTest, PalettedFrameReadsBackThroughThePalette) {
    ASSERT_EQ(screenshot_capture("captxxxx.tga", 0), 0);
    const std::string path = shots + "/capt0000.png";
    ASSERT_TRUE(exists(path));
    EXPECT_TRUE(log.logged("Saved screenshot to " + path));
    EXPECT_EQ(pillow(path, frameRgb(false)), "PNG P 320 200\nOstravel 0.1 test\nsame\n");
    // The folder was made for the user alone.
    struct stat info;
    ASSERT_EQ(stat(shots.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // With the flag every palette component is inverted; the number goes on.
    ASSERT_EQ(screenshot_capture("captxxxx.tga", 1), 0);
    EXPECT_EQ(pillow(shots + "/capt0001.png", frameRgb(true)), "PNG P 320 200\nOstravel 0.1 test\nsame\n");
    // The frame lock is balanced.
    EXPECT_EQ(frameLockDepth, 0);
    EXPECT_EQ(frameBuffer, nullptr);
}

TEST_F(ScreenshotTest, NumberingSkipsTakenNumbers) {
    ASSERT_EQ(mkdir(shots.c_str(), 0755), 0);
    for (int i = 0; i < 5; i++)
        writeFile(shots + "/capt000" + std::to_string(i) + ".png", "taken");
    ASSERT_EQ(screenshot_capture("captxxxx.tga", 0), 0);
    EXPECT_TRUE(exists(shots + "/capt0005.png"));
    // The existing files are untouched.
    EXPECT_EQ(readTextFile(shots + "/capt0004.png"), "taken");
    // A later capture of the other template starts at the current number.
    ASSERT_EQ(screenshot_capture("mcapxxxx.tga", 0), 0);
    EXPECT_TRUE(exists(shots + "/mcap0006.png"));
    EXPECT_FALSE(exists(shots + "/mcap0000.png"));
    EXPECT_EQ(screenshotNumber, 7);
}

TEST_F(ScreenshotTest, NumbersRunOut) {
    screenshotNumber = 9999;
    ASSERT_EQ(mkdir(shots.c_str(), 0755), 0);
    writeFile(shots + "/capt9999.png", "taken");
    log.clear();
    EXPECT_EQ(screenshot_capture("captxxxx.tga", 0), -1);
    EXPECT_EQ(readTextFile(shots + "/capt9999.png"), "taken");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shots), {}), 1);
    EXPECT_FALSE(log.contains("screenshot")); // silently
}

TEST_F(ScreenshotTest, FolderThatCannotBeMadeFallsBackToTheWorkingFolder) {
    // The folder's name is taken by a file.
    writeFile(shots, "not a folder");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(tempDir());
    const int result = screenshot_capture("captxxxx.tga", 0);
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log.logged("Failed to create directory \"" + shots + "\", using root."));
    EXPECT_TRUE(exists(tempDir() + "/capt0000.png"));
    EXPECT_TRUE(log.logged("Saved screenshot to capt0000.png"));
}

TEST_F(ScreenshotTest, EmptyFolderSettingWritesToTheWorkingFolderSilently) {
    screenshot_dir[0] = 0;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(tempDir());
    const int result = screenshot_capture("captxxxx.tga", 0);
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(log.contains("Failed"));
    EXPECT_TRUE(exists(tempDir() + "/capt0000.png"));
}

TEST_F(ScreenshotTest, TemplateWithoutRoomForTheNumberIsRefused) {
    for (const char* name : {"cap.tga", "captxxxx", "xyz.d/abc", "a/bc.tga", ".tga"}) {
        EXPECT_EQ(screenshot_capture(name, 0), -1) << name;
    }
    EXPECT_FALSE(exists(shots) && std::distance(std::filesystem::directory_iterator(shots), {}) > 0);
}

TEST_F(ScreenshotTest, NoFrameToReadLeavesNoFile) {
    bpp = 32; // an OpenGL mode outside the GL 3D view: there is no 8-bit frame
    EXPECT_EQ(screenshot_capture("captxxxx.tga", 0), -1);
    EXPECT_TRUE(log.contains("no image"));
    EXPECT_FALSE(exists(shots + "/capt0000.png"));
}

int glRenderMode() {
    return 3;
}
int glModeTag() {
    return 200;
}

TEST_F(ScreenshotTest, GlViewIsReadBackAsRgbTopRowFirst) {
    const int w = 64, h = 48;
    xdim = w;
    ydim = h;
    // The image as the file should show it, top row first.
    const std::vector<uint8_t> top = pseudoRandomBytes(size_t(w) * h * 3, 9);
    glImage.clear();
    for (int y = h - 1; y >= 0; y--)
        glImage.insert(glImage.end(), top.begin() + long(y) * w * 3, top.begin() + long(y + 1) * w * 3);
    videoCalls.renderMode = glRenderMode;
    videoCalls.modeTag = glModeTag;
    glSurfaceCalls.readPixelsRgb = fakeReadPixels;
    ASSERT_EQ(screenshot_capture("mcapxxxx.tga", 0), 0);
    EXPECT_EQ(pillow(shots + "/mcap0000.png", top), "PNG RGB 64 48\nOstravel 0.1 test\nsame\n");
    // The flag exchanges red and blue.
    std::vector<uint8_t> swapped = top;
    for (size_t i = 0; i < swapped.size(); i += 3)
        std::swap(swapped[i], swapped[i + 2]);
    ASSERT_EQ(screenshot_capture("mcapxxxx.tga", 1), 0);
    EXPECT_EQ(pillow(shots + "/mcap0001.png", swapped), "PNG RGB 64 48\nOstravel 0.1 test\nsame\n");
    // Without a GL frame to read there is no screenshot.
    glSurfaceCalls.readPixelsRgb = nullptr;
    EXPECT_EQ(screenshot_capture("mcapxxxx.tga", 0), -1);
    EXPECT_FALSE(exists(shots + "/mcap0002.png"));
}

// Runs `body` in a child process and returns its exit status (-1 when it did not exit normally).
int inChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(ScreenshotTest, ReadOnlyFolderGivesAMessageAndNoFile) {
    ASSERT_EQ(mkdir(shots.c_str(), 0555), 0);
    ASSERT_EQ(chmod(tempDir().c_str(), 0755), 0);
    const int status = inChild([&] {
        // The superuser writes anywhere: the capture runs as an ordinary user then.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
        if (screenshot_capture("captxxxx.tga", 0) != -1) return 11;
        if (!log.contains("Failed to create screenshot")) return 12;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shots), {}), 0);
}

TEST_F(ScreenshotTest, FullFileGivesAMessageAndNoPartialFile) {
    useFrame(256, 256, 8); // random pixels: about 66 KB of PNG
    const int status = inChild([&] {
        const rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        if (screenshot_capture("captxxxx.tga", 0) != -1) return 11;
        if (!log.contains("Failed to write screenshot")) return 12;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists(shots + "/capt0000.png"));
    EXPECT_TRUE(exists(shots));
}

} // namespace
