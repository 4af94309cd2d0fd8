#pragma once
// Fake GL entries for Prism's 2D drawing tests: immediate-mode primitives (glBegin .. glEnd) are kept
// with their vertices, texture coordinates and the colour current at each vertex; the stream buffer's
// uploads are kept as vertices; matrix, depth-mask and polygon-mode calls are recorded as text. Built on
// the recording driver of prism_fakegl.h. No display is needed.

#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_stream.h"
#include "tests/prism/prism_fakegl.h"

#include <cmath>
#include <vector>

namespace fake2d {

struct Vertex {
    float x, y, u, v;
    float colour[4];
};
struct Primitive {
    GLenum mode;
    std::vector<Vertex> vertices;
};

struct State {
    std::vector<Primitive> primitives;
    std::vector<std::vector<StreamVertex>> streamed; // one entry per bufferSubData
    float colour[4] = {1, 1, 1, 1};
    float u = 0, v = 0;
    bool inside = false;
};
inline State& state() {
    static State s;
    return s;
}

inline void add(float x, float y) {
    State& s = state();
    if (!s.inside || s.primitives.empty()) return;
    Vertex vertex{x, y, s.u, s.v, {s.colour[0], s.colour[1], s.colour[2], s.colour[3]}};
    s.primitives.back().vertices.push_back(vertex);
}

// fakegl::install, then the 2D entries.
inline void install() {
    fakegl::install();
    state() = State{};
    gl.begin = [](GLenum mode) {
        state().primitives.push_back({mode, {}});
        state().inside = true;
    };
    gl.end = [] { state().inside = false; };
    gl.vertex2f = [](GLfloat x, GLfloat y) { add(x, y); };
    gl.vertex2i = [](GLint x, GLint y) { add(float(x), float(y)); };
    gl.texCoord2f = [](GLfloat u, GLfloat v) {
        state().u = u;
        state().v = v;
    };
    gl.color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        State& s = state();
        s.colour[0] = r, s.colour[1] = g, s.colour[2] = b, s.colour[3] = a;
        fakegl::record("color4f %g %g %g %g", double(r), double(g), double(b), double(a));
    };
    gl.depthMask = [](GLboolean on) { fakegl::record("depthMask %d", on); };
    gl.polygonMode = [](GLenum face, GLenum mode) { fakegl::record("polygonMode %#x %#x", face, mode); };
    gl.pushMatrix = [] { fakegl::record("pushMatrix"); };
    gl.popMatrix = [] { fakegl::record("popMatrix"); };
    gl.matrixMode = [](GLenum m) { fakegl::record("matrixMode %#x", m); };
    gl.loadMatrixf = [](const GLfloat* m) {
        fakegl::record("loadMatrixf %g %g %g %g %g", double(m[0]), double(m[5]), double(m[10]), double(m[11]),
                       double(m[14]));
    };
    gl.loadIdentity = [] { fakegl::record("loadIdentity"); };
    gl.viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
        fakegl::record("viewport %d %d %d %d", x, y, w, h);
    };
    gl.disable = [](GLenum c) { fakegl::record("disable %#x", c); };
    gl.alphaFunc = [](GLenum, GLclampf) {};
    gl.depthFunc = [](GLenum) {};
    gl.disableClientState = [](GLenum) {};
    gl.colorMask = [](GLboolean, GLboolean, GLboolean, GLboolean) {};
    gl.blendFunc = [](GLenum s, GLenum d) { fakegl::record("blendFunc %#x %#x", s, d); };
    gl.bufferSubData = [](GLenum, GLintptr, GLsizeiptr size, const void* data) {
        const auto* v = static_cast<const StreamVertex*>(data);
        state().streamed.emplace_back(v, v + size_t(size) / sizeof(StreamVertex));
    };
}

// Prism's GL set-up on the fakes, so that its program is current and its uniforms are sent (and
// recorded); the calls it made are forgotten.
inline void setUpPrism() {
    prism_setupGL();
    fakegl::clear();
    state().primitives.clear();
    state().streamed.clear();
}

// Pixel centres (x + 0.5, y + 0.5) of a width x height grid that the primitives' triangles cover (a
// triangle fan or a quad list; edges count as covered).
inline std::vector<uint8_t> coverage(int width, int height) {
    std::vector<uint8_t> out(size_t(width) * height, 0);
    auto triangle = [&](const Vertex& a, const Vertex& b, const Vertex& c) {
        const double minX = std::fmin(a.x, std::fmin(b.x, c.x)), maxX = std::fmax(a.x, std::fmax(b.x, c.x));
        const double minY = std::fmin(a.y, std::fmin(b.y, c.y)), maxY = std::fmax(a.y, std::fmax(b.y, c.y));
        for (int y = std::max(0, int(std::floor(minY))); y < height && y <= int(maxY); y++)
            for (int x = std::max(0, int(std::floor(minX))); x < width && x <= int(maxX); x++) {
                const double px = x + 0.5, py = y + 0.5;
                const double d1 = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
                const double d2 = (c.x - b.x) * (py - b.y) - (c.y - b.y) * (px - b.x);
                const double d3 = (a.x - c.x) * (py - c.y) - (a.y - c.y) * (px - c.x);
                const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
                if (!(neg && pos)) out[size_t(y) * width + x] = 1;
            }
    };
    for (const Primitive& p : state().primitives) {
        const std::vector<Vertex>& v = p.vertices;
        if (p.mode == GL_TRIANGLE_FAN)
            for (size_t k = 2; k < v.size(); k++)
                triangle(v[0], v[k - 1], v[k]);
        else if (p.mode == GL_QUADS)
            for (size_t k = 0; k + 3 < v.size(); k += 4) {
                triangle(v[k], v[k + 1], v[k + 2]);
                triangle(v[k], v[k + 2], v[k + 3]);
            }
    }
    return out;
}

} // namespace fake2d
