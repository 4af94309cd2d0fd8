// Screenshots. The image is taken first (the OpenGL read-back or a copy of the 8-bit frame), then the
// first free number is found and its file created exclusively, so a failed read leaves no file, two
// captures never share a file and no existing file is overwritten. Any failure after the file exists
// removes it again.
#include "engine/video/screenshot.h"

#include "engine/art/palette_display.h"
#include "engine/video/pngwriter.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/sdlayer_video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

uint16_t screenshotNumber;

namespace {

void screenshot_reset() {
    screenshotNumber = 0;
}
const TestResetHook resetHook(screenshot_reset);

constexpr int MAX_NUMBER = 9999;

// The image to write: width x height pixels, rows of width x bytesPerPixel bytes, top row first.
struct Image {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int32_t colourType = PNG_COLOUR_PALETTE;
};

// True while the 3D view is shown through OpenGL: the picture is then in the GL frame, not the 8-bit one.
bool glView() {
    const int rendmode = videoCalls.renderMode ? videoCalls.renderMode() : 0;
    const int modeTag = videoCalls.modeTag ? videoCalls.modeTag() : 0;
    return rendmode >= 3 && modeTag == 200;
}

int readGlImage(Image& image, int32_t flag) {
    if (xdim <= 0 || ydim <= 0 || !glSurfaceCalls.readPixelsRgb) return -1;
    const size_t rowBytes = size_t(xdim) * 3;
    image.pixels = static_cast<uint8_t*>(memory_alloc(rowBytes * size_t(ydim)));
    if (glSurfaceCalls.readPixelsRgb(xdim, ydim, image.pixels) != 0) return -1;
    if (flag) {
        for (size_t i = 0; i < rowBytes * size_t(ydim); i += 3)
            std::swap(image.pixels[i], image.pixels[i + 2]);
    }
    // GL reads the bottom row first; the file starts at the top.
    uint8_t* swap = static_cast<uint8_t*>(memory_alloc(rowBytes));
    for (int y = 0; y < ydim / 2; y++) {
        uint8_t* top = image.pixels + size_t(y) * rowBytes;
        uint8_t* bottom = image.pixels + size_t(ydim - 1 - y) * rowBytes;
        std::memcpy(swap, top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, swap, rowBytes);
    }
    memory_free(swap);
    image.width = xdim;
    image.height = ydim;
    image.colourType = PNG_COLOUR_RGB;
    return 0;
}

int readFrameImage(Image& image, int32_t flag) {
    uint8_t palette[256 * 3];
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) {
            const uint8_t value = outputPaletteRgba[i * 4 + c];
            palette[i * 3 + c] = flag ? uint8_t(255 - value) : value;
        }
    sdlayer_lockFrame();
    // The rows are read through the row offsets, which must cover the frame's height at a pitch that
    // holds a whole row; anything else is no frame to read.
    const bool usable = frameBuffer && xdim > 0 && ydim > 0 && frameRowOffsets &&
                        frameRowOffsetsCapacity > ydim && frameRowOffsetsPitch >= xdim;
    if (usable) {
        image.pixels = static_cast<uint8_t*>(memory_alloc(size_t(xdim) * size_t(ydim)));
        for (int y = 0; y < ydim; y++)
            std::memcpy(image.pixels + size_t(y) * size_t(xdim), frameBuffer + frameRowOffsets[y],
                        size_t(xdim));
        image.width = xdim;
        image.height = ydim;
        image.colourType = PNG_COLOUR_PALETTE;
    }
    sdlayer_unlockFrame();
    if (!usable) return -1;
    pngwriter_setPalette(palette, 256);
    return 0;
}

// The folder part of the path: "<screenshot_dir>/", or nothing when the folder is not set or cannot be
// made.
std::string folderPrefix() {
    char folder[sizeof screenshot_dir + 1];
    std::memcpy(folder, screenshot_dir, sizeof screenshot_dir);
    folder[sizeof screenshot_dir] = 0; // the cvar buffer need not hold a terminator at its very end
    if (!folder[0]) return {};
    struct stat info;
    if (stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) return std::string(folder) + "/";
    if (mkdir(folder, 0700) == 0) return std::string(folder) + "/";
    osd_printf("Failed to create directory \"%s\", using root.\n", folder);
    return {};
}

// Writes the image to the open file and closes it; 0 when every byte reached the file.
int writeAndClose(FILE* file, const Image& image) {
    // A file-size limit would otherwise end the program with SIGXFSZ; ignored, it makes the write fail
    // with EFBIG, which is reported like any other write error.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    int result = pngwriter_write(file, image.width, image.height, image.colourType, image.pixels);
    if (std::fflush(file) != 0) result = -1;
    if (std::fclose(file) != 0) result = -1;
    sigaction(SIGXFSZ, &previous, nullptr);
    return result;
}

} // namespace

int screenshot_capture(const char* nameTemplate, int32_t flag) {
    if (!nameTemplate) return -1;
    // The number takes the four characters before the template's last dot; a template without four
    // characters of its file name there has no place for it.
    const char* dot = std::strrchr(nameTemplate, '.');
    if (!dot || dot - nameTemplate < 4 || std::strchr(dot - 4, '/')) {
        osd_printf("Screenshot name \"%s\" has no place for a number.\n", nameTemplate);
        return -1;
    }
    if (screenshotNumber > MAX_NUMBER) return -1;

    Image image;
    const int read = glView() ? readGlImage(image, flag) : readFrameImage(image, flag);
    if (read != 0) {
        memory_free(image.pixels);
        pngwriter_setPalette(nullptr, 0);
        osd_printf("Failed to save screenshot: there is no image to read.\n");
        return -1;
    }

    const std::string stem = folderPrefix() + std::string(nameTemplate, size_t(dot - nameTemplate) - 4);
    std::string path;
    int fd = -1;
    while (screenshotNumber <= MAX_NUMBER) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", int(screenshotNumber));
        path = stem + number + ".png";
        struct stat info;
        if (lstat(path.c_str(), &info) == 0) {
            screenshotNumber++;
            continue;
        }
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) break;
        screenshotNumber++; // made by someone else since the look-up
    }
    if (fd < 0) {
        const bool ranOut = screenshotNumber > MAX_NUMBER;
        if (!ranOut)
            osd_printf("Failed to create screenshot \"%s\": %s\n", path.c_str(), std::strerror(errno));
        memory_free(image.pixels);
        pngwriter_setPalette(nullptr, 0);
        return -1;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        close(fd);
        unlink(path.c_str());
        osd_printf("Failed to create screenshot \"%s\": %s\n", path.c_str(), std::strerror(error));
        memory_free(image.pixels);
        pngwriter_setPalette(nullptr, 0);
        return -1;
    }

    const char* version = osd && osd->versionText ? osd->versionText : "";
    if (pngwriter_setText("Software", version) != 0)
        LOG_F(LOG_WARNING, "Screenshot without its version text: the text is too long for the file");

    errno = 0;
    const int written = writeAndClose(file, image);
    const int error = errno;
    memory_free(image.pixels);
    if (written != 0) {
        unlink(path.c_str());
        osd_printf("Failed to write screenshot \"%s\": %s\n", path.c_str(),
                   error ? std::strerror(error) : "write error");
        return -1;
    }
    osd_printf("Saved screenshot to %s\n", path.c_str());
    screenshotNumber++;
    return 0;
}
