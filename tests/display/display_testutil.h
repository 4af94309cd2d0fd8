#pragma once
// Helpers of the tests that drive real windows under an X server: a shell command run beside the test
// (xdotool, ImageMagick) and waiting for it; the pixels of a frame the render tool wrote; the screen box
// and the convex hull that frame comparisons measure silhouettes with.

#include "tests/support/testtools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Starts `command` through /bin/sh without waiting for it; returns its process id.
inline pid_t startCommand(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for a command started by startCommand; its exit status, or -1.
inline int waitCommand(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool haveDisplay() {
    const char* display = getenv("DISPLAY");
    return display && display[0];
}

// The pixels of a PNG (as the render tool writes them), read with the system's Python: one palette index
// per pixel for a paletted image, or with `rgb` three bytes per pixel; rows top first. Empty when the
// file cannot be read.
inline std::vector<uint8_t> readPngPixels(const std::string& path, bool rgb = false) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string raw = path + (rgb ? ".rgb" : ".raw");
    const ToolResult result = runPython(folder, R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
if sys.argv[3] == "1":
    image = image.convert("RGB")
open(sys.argv[2], "wb").write(image.tobytes())
)",
                                        shellQuote(path) + " " + shellQuote(raw) + (rgb ? " 1" : " 0"));
    if (result.status != 0) return {};
    return readFile(raw);
}

// An inclusive rectangle of frame pixels.
struct ScreenBox {
    int x1, y1, x2, y2;
    bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// The convex hull of the points (Andrew's monotone chain), counter-clockwise in screen coordinates.
inline std::vector<std::pair<double, double>> convexHull(std::vector<std::pair<double, double>> p) {
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3) return p;
    const auto cross = [](const auto& o, const auto& a, const auto& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); i++) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            k--;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; i--) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
            k--;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// 0 inside the hull, else the distance to its nearest edge.
inline double distanceToHull(const std::vector<std::pair<double, double>>& h, double x, double y) {
    bool inside = true;
    double best = 1e30;
    for (size_t i = 0; i < h.size(); i++) {
        const auto& a = h[i];
        const auto& b = h[(i + 1) % h.size()];
        const double ex = b.first - a.first, ey = b.second - a.second;
        if (ex * (y - a.second) - ey * (x - a.first) < 0) inside = false;
        const double len = ex * ex + ey * ey;
        const double t =
            len > 0 ? std::clamp(((x - a.first) * ex + (y - a.second) * ey) / len, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - a.first - t * ex, y - a.second - t * ey));
    }
    return inside ? 0.0 : best;
}
