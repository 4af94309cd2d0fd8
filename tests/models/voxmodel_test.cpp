// Voxel models: reading KV6, KVX and VOX files, the merged faces, the packed texture, the texture cache
// and the GL buffers. The mesh oracle rasterises every quad back onto the voxel faces and the texture.
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/models/voxmodel.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/texcache.h"
#include "tests/models/models_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>
#include <xxhash.h>

namespace {

using modeltest::ModelTest;

class VoxelModelTest : public ModelTest {};

struct ModelDeleter {
    void operator()(VoxelModel* model) const { voxel_freeModel(model); }
};
using ModelPtr = std::unique_ptr<VoxelModel, ModelDeleter>;

ModelPtr mesh(const char* name, const std::vector<uint8_t>& bytes) {
    return ModelPtr(voxel_meshMemory(name, bytes.data(), int64_t(bytes.size())));
}

// The corner positions of quad q, rounded back onto the voxel lattice (each corner lies 1/256 off it).
struct Quad {
    int corner[4][3];
    float uv[4][2];
};
Quad quadOf(const VoxelModel& m, int q) {
    Quad quad;
    for (int k = 0; k < 4; k++) {
        const float* v = m.mesh.vertices + (q * 4 + k) * 5;
        for (int i = 0; i < 3; i++)
            quad.corner[k][i] = int(std::lround(v[i]));
        quad.uv[k][0] = v[3];
        quad.uv[k][1] = v[4];
    }
    return quad;
}

// The extents of a quad: sorted side lengths of its rectangle.
std::pair<int, int> sidesOf(const Quad& quad) {
    int lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
        lo[i] = hi[i] = quad.corner[0][i];
        for (int k = 1; k < 4; k++) {
            lo[i] = std::min(lo[i], quad.corner[k][i]);
            hi[i] = std::max(hi[i], quad.corner[k][i]);
        }
    }
    std::vector<int> sides;
    for (int i = 0; i < 3; i++)
        if (hi[i] > lo[i]) sides.push_back(hi[i] - lo[i]);
    if (sides.size() != 2) return {0, 0};
    return {std::max(sides[0], sides[1]), std::min(sides[0], sides[1])};
}

GenVox cube(int x, int y, int z, uint8_t index = 7) {
    GenVox vox = genvox_empty(x, y, z);
    std::fill(vox.cells.begin(), vox.cells.end(), index);
    return vox;
}

std::vector<uint8_t> kvxBytes(const GenVoxelLevel& level) {
    GenKvx kvx;
    kvx.levels.push_back(level);
    for (int i = 0; i < 768; i++)
        kvx.palette[i] = uint8_t(i % 64);
    return genkvx_write(kvx);
}

// ---- The shapes of small files ----

struct ShapeCase {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
    int quads;
    std::vector<std::pair<int, int>> sides; // sorted
    int width, height;
    int paletteIndexed;
};

std::vector<ShapeCase> shapeCases() {
    std::vector<ShapeCase> cases;
    cases.push_back({"one VOX voxel",
                     "one.vox",
                     genvox_write(cube(1, 1, 1)),
                     6,
                     {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
                     32,
                     32,
                     1});
    cases.push_back({"a 2 x 1 x 1 VOX block: the long sides merge",
                     "bar.VOX",
                     genvox_write(cube(2, 1, 1)),
                     6,
                     {{1, 1}, {1, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}},
                     32,
                     32,
                     1});
    cases.push_back({"one KVX voxel",
                     "one.kvx",
                     kvxBytes(genkvx_box(1, 1, 1, {3})),
                     6,
                     {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
                     32,
                     32,
                     1});
    GenKv6 kv6 = genkv6_empty(1, 1, 1);
    kv6.columns[0].push_back({0x102030, 0, 0x3F, 0});
    cases.push_back({"one KV6 voxel",
                     "one.Kv6",
                     genkv6_write(kv6),
                     6,
                     {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
                     32,
                     32,
                     0});
    // Bytes after the per-column counts are not read: the counts still add up to the voxel count.
    std::vector<uint8_t> trailing = genkv6_write(kv6);
    trailing.insert(trailing.end(), {0x01, 0x00, 0x7F, 0x00});
    cases.push_back({"one KV6 voxel and four bytes after the column counts",
                     "tail.kv6",
                     trailing,
                     6,
                     {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
                     32,
                     32,
                     0});
    // A column whose upper voxel lacks bit 4 is solid down to the voxel below: one 1 x 1 x 6 bar.
    GenKv6 filled = genkv6_empty(1, 1, 8);
    filled.columns[0].push_back({0x112233, 0, 0x3F, 0});
    filled.columns[0].push_back({0x445566, 5, 0x2F, 0});
    cases.push_back({"a KV6 column filled below a voxel without bit 4",
                     "fill.kv6",
                     genkv6_write(filled),
                     6,
                     {{1, 1}, {1, 1}, {6, 1}, {6, 1}, {6, 1}, {6, 1}},
                     32,
                     32,
                     0});
    GenKv6 apart = filled;
    apart.columns[0][1].visibility = 0x3F;
    cases.push_back({"the same column with bit 4: two voxels apart", "apart.kv6", genkv6_write(apart), 12,
                     std::vector<std::pair<int, int>>(12, {1, 1}), 32, 32, 0});
    // A 40-long bar needs a texture 64 wide.
    cases.push_back({"a 40 x 1 x 1 bar",
                     "long.vox",
                     genvox_write(cube(40, 1, 1)),
                     6,
                     {{1, 1}, {1, 1}, {40, 1}, {40, 1}, {40, 1}, {40, 1}},
                     64,
                     32,
                     1});
    // Six 16 x 16 places (the 14 x 14 sides and their borders) fill a 64 x 32 texture only with two of
    // them in its last row of places: 32 wide is too small for their area, and 64 x 64 is not needed.
    cases.push_back({"a 14 x 14 x 14 cube: two faces in the texture's last row", "block.vox",
                     genvox_write(cube(14, 14, 14)), 6, std::vector<std::pair<int, int>>(6, {14, 14}), 64, 32,
                     1});
    return cases;
}

TEST_F(VoxelModelTest, SmallShapes) {
    for (const ShapeCase& c : shapeCases()) {
        SCOPED_TRACE(c.what);
        ModelPtr m = mesh(c.name, c.bytes);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->head.kind, MODEL_KIND_VOXEL);
        EXPECT_EQ(m->head.baseScale, 1.0f);
        EXPECT_EQ(m->head.scale, 1.0f);
        EXPECT_EQ(m->paletteIndexed, c.paletteIndexed);
        ASSERT_EQ(m->mesh.quadCount, c.quads);
        EXPECT_EQ(m->mesh.textureWidth, c.width);
        EXPECT_EQ(m->mesh.textureHeight, c.height);
        std::vector<std::pair<int, int>> sides;
        for (int q = 0; q < c.quads; q++)
            sides.push_back(sidesOf(quadOf(*m, q)));
        std::vector<std::pair<int, int>> expected = c.sides;
        std::sort(sides.begin(), sides.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sides, expected);
        for (int i = 0; i < VOXEL_TEXTURES; i++)
            ASSERT_EQ(m->head.textures[i], 0u);
        // Indices: two triangles per quad.
        for (int q = 0; q < c.quads; q++) {
            const uint32_t* index = m->mesh.indices + q * 6;
            const uint32_t b = uint32_t(q) * 4;
            EXPECT_EQ(std::vector<uint32_t>(index, index + 6),
                      (std::vector<uint32_t>{b, b + 1, b + 2, b, b + 2, b + 3}));
        }
    }
}

TEST_F(VoxelModelTest, CornersMoveOutwardBy1Over256) {
    ModelPtr m = mesh("one.vox", genvox_write(cube(1, 1, 1)));
    ASSERT_NE(m, nullptr);
    for (int q = 0; q < 6; q++) {
        for (int k = 0; k < 4; k++) {
            const float* v = m->mesh.vertices + (q * 4 + k) * 5;
            int onLattice = 0;
            for (int i = 0; i < 3; i++) {
                const float d = std::fabs(v[i] - std::round(v[i]));
                onLattice += d == 0.0f;
                if (d != 0.0f) {
                    EXPECT_FLOAT_EQ(d, 1.0f / 256.0f);
                    // Outward: below 0 or above 1.
                    EXPECT_TRUE(v[i] < 0.0f || v[i] > 1.0f) << v[i];
                }
            }
            EXPECT_EQ(onLattice, 1) << "only the face's own axis stays on the lattice";
        }
    }
}

TEST_F(VoxelModelTest, VoxIndex255IsEmptyAndNeverAColour) {
    // Index 255 cells make holes; the others are index 254, so no texel may carry palette entry 255.
    GenVox vox = cube(3, 3, 3, 254);
    genvox_cell(vox, 1, 1, 2) = 255;
    genvox_cell(vox, 0, 0, 0) = 255;
    vox.palette[255 * 3] = 63;
    ModelPtr m = mesh("holes.vox", genvox_write(vox));
    ASSERT_NE(m, nullptr);
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(m->mesh.texels);
    bool any254 = false;
    for (int i = 0; i < m->mesh.textureWidth * m->mesh.textureHeight; i++) {
        EXPECT_NE(texels[i] >> 24, 255u);
        any254 |= texels[i] >> 24 == 254;
    }
    EXPECT_TRUE(any254);
    // Palette entry 254 is (254 & 63, (254 >> 2) & 63, 63) at 6 bits.
    const uint32_t expected =
        254u << 24 | uint32_t((254 & 63) * 4) << 16 | uint32_t(((254 >> 2) & 63) * 4) << 8 | 252u;
    bool found = false;
    for (int i = 0; i < m->mesh.textureWidth * m->mesh.textureHeight; i++)
        found |= texels[i] == expected;
    EXPECT_TRUE(found);
    // A grid of only 255 has no faces.
    ModelPtr empty = mesh("empty.vox", genvox_write(genvox_empty(2, 2, 2)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->mesh.quadCount, 0);
}

TEST_F(VoxelModelTest, PivotsByFormat) {
    ModelPtr vox = mesh("a.vox", genvox_write(cube(4, 6, 9)));
    ASSERT_NE(vox, nullptr);
    EXPECT_EQ(vox->pivot[0], 2.0f);
    EXPECT_EQ(vox->pivot[1], 3.0f);
    EXPECT_EQ(vox->pivot[2], 4.5f);
    GenVoxelLevel level = genkvx_box(2, 3, 4, {1});
    level.xpivot = 256 + 128, level.ypivot = -64, level.zpivot = 1024;
    ModelPtr kvx = mesh("a.kvx", kvxBytes(level));
    ASSERT_NE(kvx, nullptr);
    EXPECT_EQ(kvx->pivot[0], 1.5f);
    EXPECT_EQ(kvx->pivot[1], -0.25f);
    EXPECT_EQ(kvx->pivot[2], 4.0f);
    EXPECT_EQ(kvx->size[0], 2);
    EXPECT_EQ(kvx->size[1], 3);
    EXPECT_EQ(kvx->size[2], 4);
}

// ---- The mesh oracle ----

struct Oracle {
    int sx, sy, sz;
    std::vector<uint8_t> cells; // VOX index per voxel, 255 empty
    bool solid(int x, int y, int z) const {
        if (x < 0 || y < 0 || z < 0 || x >= sx || y >= sy || z >= sz) return false;
        return cells[(size_t(x) * sy + y) * sz + z] != 255;
    }
};

// Checks the model against the grid: every visible face covered exactly once by an outward quad, no
// hidden face covered, placements inside the texture and disjoint (with their borders), and the
// texel under every face cell the colour of the voxel behind it.
void checkMesh(const Oracle& grid, const VoxelModel& m, const uint8_t palette[768]) {
    const int w = m.mesh.textureWidth, h = m.mesh.textureHeight;
    ASSERT_TRUE(w >= 32 && h >= 32 && (w & (w - 1)) == 0 && (h & (h - 1)) == 0);
    std::vector<uint8_t> covered(size_t(grid.sx) * grid.sy * grid.sz * 6, 0);
    std::vector<uint8_t> texUsed(size_t(w) * h, 0);
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(m.mesh.texels);
    for (int q = 0; q < m.mesh.quadCount; q++) {
        SCOPED_TRACE("quad " + std::to_string(q));
        const Quad quad = quadOf(m, q);
        // The face's axis: the one all corners share.
        int axis = -1;
        for (int i = 0; i < 3; i++)
            if (quad.corner[0][i] == quad.corner[1][i] && quad.corner[0][i] == quad.corner[2][i] &&
                quad.corner[0][i] == quad.corner[3][i])
                axis = i;
        ASSERT_GE(axis, 0);
        // Fourth corner = corner 2 + corner 0 - corner 1.
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(quad.corner[3][i], quad.corner[2][i] + quad.corner[0][i] - quad.corner[1][i]);
        // The outward normal by the winding: clockwise seen from outside, so e1 x e2 points inward.
        int e1[3], e2[3];
        for (int i = 0; i < 3; i++) {
            e1[i] = quad.corner[1][i] - quad.corner[0][i];
            e2[i] = quad.corner[3][i] - quad.corner[0][i];
        }
        const int normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
        ASSERT_NE(normal[axis], 0);
        const int sign = normal[axis] > 0 ? -1 : 1;
        const int plane = quad.corner[0][axis];
        const int voxelLayer = sign > 0 ? plane - 1 : plane;
        const int direction = axis * 2 + (sign > 0 ? 1 : 0);
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        int lo[3], hi[3];
        for (int i = 0; i < 3; i++) {
            lo[i] = std::min({quad.corner[0][i], quad.corner[1][i], quad.corner[2][i], quad.corner[3][i]});
            hi[i] = std::max({quad.corner[0][i], quad.corner[1][i], quad.corner[2][i], quad.corner[3][i]});
        }
        // The texture rectangle: u and v of the corners are texel corners of the inner area.
        float umin = 1e9f, umax = -1, vmin = 1e9f, vmax = -1;
        for (int k = 0; k < 4; k++) {
            const float tx = quad.uv[k][0] * float(w), ty = quad.uv[k][1] * float(h);
            ASSERT_EQ(tx, std::round(tx));
            ASSERT_EQ(ty, std::round(ty));
            umin = std::min(umin, tx), umax = std::max(umax, tx), vmin = std::min(vmin, ty),
            vmax = std::max(vmax, ty);
        }
        const int du = hi[u] - lo[u], dv = hi[v] - lo[v];
        const int innerW = int(umax - umin), innerH = int(vmax - vmin);
        ASSERT_EQ(innerW, std::max(du, dv)) << "the longer side along the texture's x axis";
        ASSERT_EQ(innerH, std::min(du, dv));
        const int bx = int(umin) - 1, by = int(vmin) - 1;
        // Border texels repeat the nearest inner texel.
        for (int y = by; y < by + innerH + 2; y++)
            for (int x = bx; x < bx + innerW + 2; x++) {
                const int ix = std::clamp(x, bx + 1, bx + innerW), iy = std::clamp(y, by + 1, by + innerH);
                ASSERT_EQ(texels[size_t(y) * w + x], texels[size_t(iy) * w + ix])
                    << "border " << x << "," << y;
            }
        ASSERT_TRUE(bx >= 0 && by >= 0 && bx + innerW + 2 <= w && by + innerH + 2 <= h);
        for (int y = by; y < by + innerH + 2; y++)
            for (int x = bx; x < bx + innerW + 2; x++) {
                ASSERT_EQ(texUsed[size_t(y) * w + x], 0) << "placements overlap at " << x << "," << y;
                texUsed[size_t(y) * w + x] = 1;
            }
        // Faces and colours, cell by cell: the cell centre's texture coordinate, interpolated from the
        // corners, falls on the texel with the voxel's colour.
        for (int a = lo[u]; a < hi[u]; a++) {
            for (int b = lo[v]; b < hi[v]; b++) {
                int at[3];
                at[axis] = voxelLayer, at[u] = a, at[v] = b;
                ASSERT_TRUE(grid.solid(at[0], at[1], at[2])) << "a quad over an empty voxel";
                int beyond[3] = {at[0], at[1], at[2]};
                beyond[axis] += sign;
                ASSERT_FALSE(grid.solid(beyond[0], beyond[1], beyond[2])) << "a hidden face covered";
                uint8_t& count =
                    covered[((size_t(at[0]) * grid.sy + at[1]) * grid.sz + at[2]) * 6 + direction];
                ASSERT_EQ(count, 0) << "a face covered twice";
                count = 1;
                // Solve centre = c0 + s (c1 - c0) + t (c3 - c0) in the plane.
                const double pu = a + 0.5, pv = b + 0.5;
                const double e1u = e1[u], e1v = e1[v], e2u = e2[u], e2v = e2[v];
                const double det = e1u * e2v - e1v * e2u;
                const double ru = pu - quad.corner[0][u], rv = pv - quad.corner[0][v];
                const double s = (ru * e2v - rv * e2u) / det, t = (e1u * rv - e1v * ru) / det;
                const double tx = quad.uv[0][0] * w + s * (quad.uv[1][0] - quad.uv[0][0]) * w +
                                  t * (quad.uv[3][0] - quad.uv[0][0]) * w;
                const double ty = quad.uv[0][1] * h + s * (quad.uv[1][1] - quad.uv[0][1]) * h +
                                  t * (quad.uv[3][1] - quad.uv[0][1]) * h;
                const int index = grid.cells[(size_t(at[0]) * grid.sy + at[1]) * grid.sz + at[2]];
                const uint8_t* rgb = palette + 3 * index;
                const uint32_t colour = uint32_t(index) << 24 | uint32_t(rgb[0] * 4) << 16 |
                                        uint32_t(rgb[1] * 4) << 8 | uint32_t(rgb[2] * 4);
                ASSERT_EQ(texels[size_t(std::floor(ty)) * w + size_t(std::floor(tx))], colour);
            }
        }
    }
    // Every visible face is covered.
    for (int x = 0; x < grid.sx; x++)
        for (int y = 0; y < grid.sy; y++)
            for (int z = 0; z < grid.sz; z++) {
                if (!grid.solid(x, y, z)) continue;
                for (int d = 0; d < 6; d++) {
                    int n[3] = {x, y, z};
                    n[d / 2] += (d & 1) ? 1 : -1;
                    const bool visible = !grid.solid(n[0], n[1], n[2]);
                    EXPECT_EQ(covered[((size_t(x) * grid.sy + y) * grid.sz + z) * 6 + d], visible ? 1 : 0)
                        << x << "," << y << "," << z << " direction " << d;
                }
            }
}

struct OracleCase {
    const char* what;
    int sx, sy, sz;
    int shape; // 0 solid, 1 shell, 2 checkerboard, 3 random, 4 random colours in a solid
};

TEST_F(VoxelModelTest, MeshOracle) {
    const OracleCase cases[] = {
        {"solid 64^3", 64, 64, 64, 4},
        {"shell 40 x 33 x 17", 40, 33, 17, 1},
        {"checkerboard 12^3", 12, 12, 12, 2},
        {"random 24 x 17 x 31", 24, 17, 31, 3},
        {"random 22^3 (voxel indices past 10,035)", 22, 22, 22, 3},
        {"thin 1 x 64 x 3", 1, 64, 3, 3},
        {"solid 5 x 1 x 9", 5, 1, 9, 0},
    };
    std::mt19937 random(55);
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.what);
        GenVox vox = genvox_empty(c.sx, c.sy, c.sz);
        for (int x = 0; x < c.sx; x++)
            for (int y = 0; y < c.sy; y++)
                for (int z = 0; z < c.sz; z++) {
                    bool on = true;
                    if (c.shape == 1)
                        on = x == 0 || y == 0 || z == 0 || x == c.sx - 1 || y == c.sy - 1 || z == c.sz - 1;
                    if (c.shape == 2) on = (x + y + z) % 2 == 0;
                    if (c.shape == 3) on = random() % 3 != 0;
                    genvox_cell(vox, x, y, z) = on ? uint8_t(c.shape >= 3 ? random() % 255 : 9) : 255;
                }
        Oracle grid{c.sx, c.sy, c.sz, vox.cells};
        ModelPtr m = mesh("oracle.vox", genvox_write(vox));
        ASSERT_NE(m, nullptr);
        checkMesh(grid, *m, vox.palette);
    }
}

// ---- Hostile files ----

struct VoxHostileCase {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> patched32(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    gen_patch32(bytes, offset, value);
    return bytes;
}
std::vector<uint8_t> patched16(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    gen_patch16(bytes, offset, value);
    return bytes;
}
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(std::min(bytes.size(), length));
    return bytes;
}

std::vector<VoxHostileCase> hostileCases() {
    std::vector<VoxHostileCase> cases;
    const std::vector<uint8_t> vox = genvox_write(cube(2, 3, 4));
    for (int axis = 0; axis < 3; axis++)
        for (uint32_t size : {0u, 0xFFFFFFFFu, 1u << 20, 1025u}) {
            cases.push_back({"VOX size", "s.vox", patched32(vox, size_t(4 * axis), size)});
        }
    cases.push_back({"VOX one byte short", "s.vox", cut(vox, vox.size() - 1)});
    cases.push_back({"VOX of 767 bytes", "s.vox", std::vector<uint8_t>(767, 1)});
    cases.push_back({"VOX of 11 bytes", "s.vox", std::vector<uint8_t>(11, 1)});

    GenKvx kvx;
    kvx.levels.push_back(genkvx_box(3, 2, 5, {1, 2}));
    const std::vector<uint8_t> kvxFile = genkvx_write(kvx);
    for (int axis = 0; axis < 3; axis++)
        for (uint32_t size : {0u, 0xFFFFFFFFu, 1u << 20}) {
            cases.push_back({"KVX size", "s.kvx", patched32(kvxFile, size_t(4 + 4 * axis), size)});
        }
    cases.push_back(
        {"KVX level byte count past the end", "s.kvx", patched32(kvxFile, 0, uint32_t(kvxFile.size()))});
    cases.push_back({"KVX level byte count negative", "s.kvx", patched32(kvxFile, 0, 0xFFFFFFF0u)});
    cases.push_back({"KVX of 767 bytes", "s.kvx", std::vector<uint8_t>(767, 0)});
    cases.push_back({"KVX without its palette", "s.kvx", cut(kvxFile, kvxFile.size() - 768)});
    // The x offsets start at 4 + 24; the column offsets after 3 + 1 of them.
    cases.push_back({"KVX x offset past the end", "s.kvx", patched32(kvxFile, 28 + 4, 0x7FFFFFF0u)});
    cases.push_back({"KVX column offset past the end", "s.kvx", patched16(kvxFile, 28 + 16 + 2, 0x7FF0)});
    // The first slab's top z (z size 5): 3 + 5 voxels pass the grid.
    const size_t slabs = 4 + 24 + 4 * 4 + 2 * 3 * 3;
    std::vector<uint8_t> tall = kvxFile;
    tall[slabs] = 3;
    cases.push_back({"KVX slab past the grid's top", "s.kvx", tall});

    GenKv6 kv6 = genkv6_empty(2, 2, 4);
    kv6.columns[0].push_back({0x010203, 1, 0x3F, 0});
    kv6.columns[3].push_back({0x010203, 3, 0x2F, 0});
    const std::vector<uint8_t> kv6File = genkv6_write(kv6);
    for (int axis = 0; axis < 3; axis++)
        for (uint32_t size : {0u, 0xFFFFFFFFu, 1u << 20}) {
            cases.push_back({"KV6 size", "s.kv6", patched32(kv6File, size_t(4 + 4 * axis), size)});
        }
    cases.push_back({"KV6 bad magic", "s.kv6", patched32(kv6File, 0, 0x6C78764Cu)});
    cases.push_back({"KV6 voxel count larger", "s.kv6", patched32(kv6File, 28, 3)});
    cases.push_back({"KV6 voxel count huge", "s.kv6", patched32(kv6File, 28, 0x7FFFFFFFu)});
    cases.push_back({"KV6 voxel count negative", "s.kv6", patched32(kv6File, 28, 0xFFFFFFFFu)});
    // Column counts at 32 + 16 + 8: one column claims 3 voxels.
    cases.push_back({"KV6 column count lies", "s.kv6", patched16(kv6File, 32 + 16 + 8, 3)});
    cases.push_back({"KV6 z at the grid's top", "s.kv6", patched16(kv6File, 32 + 8 + 4, 4)});
    cases.push_back({"KV6 cut short", "s.kv6", cut(kv6File, kv6File.size() - 1)});
    cases.push_back({"KV6 of 20 bytes", "s.kv6", cut(kv6File, 20)});
    cases.push_back({"another extension", "s.md3", vox});
    cases.push_back({"a name under 4 characters", "vox", vox});
    return cases;
}

TEST_F(VoxelModelTest, HostileFilesGiveNull) {
    for (const VoxHostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mesh(c.name, c.bytes), nullptr);
    }
    // The unpatched files are good.
    EXPECT_NE(mesh("s.vox", genvox_write(cube(2, 3, 4))), nullptr);
    GenKv6 kv6 = genkv6_empty(2, 2, 4);
    kv6.columns[0].push_back({0x010203, 1, 0x3F, 0});
    kv6.columns[3].push_back({0x010203, 3, 0x2F, 0});
    EXPECT_NE(mesh("s.kv6", genkv6_write(kv6)), nullptr);
}

// The texel rectangle a quad's texture coordinates cover.
struct TexelRect {
    double u0, v0, u1, v1;
};
TexelRect texelRect(const VoxelModel& m, int q) {
    TexelRect r{1e9, 1e9, -1e9, -1e9};
    for (int c = 0; c < 4; c++) {
        const float* v = m.mesh.vertices + (size_t(q) * 4 + size_t(c)) * 5;
        const double u = double(v[3]) * m.mesh.textureWidth, t = double(v[4]) * m.mesh.textureHeight;
        r.u0 = std::min(r.u0, u), r.u1 = std::max(r.u1, u);
        r.v0 = std::min(r.v0, t), r.v1 = std::max(r.v1, t);
    }
    return r;
}

// Each face rectangle gets a place of its own in the texture, also when the texture is exactly as large
// as the largest side allows.
TEST_F(VoxelModelTest, FaceRectanglesDoNotShareTexels) {
    // A bar in a 64 x 32 texture, plates in 64 x 64 ones; the limit 64 is each one's largest side. The
    // 62 x 20 plate's two faces take 44 of the 64 rows, its edges 12 more: a third face would not fit.
    const struct {
        int x, y, z, width, height;
    } shapes[] = {{40, 3, 2, 64, 32}, {30, 30, 1, 64, 64}, {62, 20, 1, 64, 64}};
    for (const auto& shape : shapes)
        for (int32_t limit : {0, 64}) {
            SCOPED_TRACE(testing::Message()
                         << shape.x << " x " << shape.y << " x " << shape.z << ", limit " << limit);
            voxelMaxSideOverride = limit;
            ModelPtr bar = mesh("bar.vox", genvox_write(cube(shape.x, shape.y, shape.z)));
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->mesh.textureWidth, shape.width);
            EXPECT_EQ(bar->mesh.textureHeight, shape.height);
            const int quads = bar->mesh.quadCount;
            ASSERT_EQ(quads, 6);
            for (int a = 0; a < quads; a++) {
                const TexelRect ra = texelRect(*bar, a);
                EXPECT_GE(ra.u0, 0.0);
                EXPECT_GE(ra.v0, 0.0);
                EXPECT_LE(ra.u1, bar->mesh.textureWidth);
                EXPECT_LE(ra.v1, bar->mesh.textureHeight);
                for (int b = a + 1; b < quads; b++) {
                    const TexelRect rb = texelRect(*bar, b);
                    const bool apart = ra.u1 <= rb.u0 || rb.u1 <= ra.u0 || ra.v1 <= rb.v0 || rb.v1 <= ra.v0;
                    EXPECT_TRUE(apart) << "quads " << a << " and " << b;
                }
            }
        }
    voxelMaxSideOverride = 0;
}

TEST_F(VoxelModelTest, TextureBeyondTheLargestSideIsRefused) {
    // A 9 x 9 x 9 checkerboard: 365 voxels of six 3 x 3 placements each need more than 64 x 64 texels.
    GenVox vox = genvox_empty(9, 9, 9);
    for (int x = 0; x < 9; x++)
        for (int y = 0; y < 9; y++)
            for (int z = 0; z < 9; z++)
                genvox_cell(vox, x, y, z) = (x + y + z) % 2 ? 255 : 4;
    voxelMaxSideOverride = 64;
    EXPECT_EQ(mesh("board.vox", genvox_write(vox)), nullptr);
    EXPECT_TRUE(
        log.has(LOG_WARNING, "Voxel model board.vox needs a texture larger than 64 x 64; it is drawn flat."));
    voxelMaxSideOverride = 0;
    EXPECT_NE(mesh("board.vox", genvox_write(vox)), nullptr);
    // A texture exactly as wide as the limit is taken: a 40-long bar needs 64 x 32.
    voxelMaxSideOverride = 64;
    ModelPtr bar = mesh("bar.vox", genvox_write(cube(40, 1, 1)));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->mesh.textureWidth, 64);
    voxelMaxSideOverride = 32;
    EXPECT_EQ(mesh("bar.vox", genvox_write(cube(40, 1, 1))), nullptr);
    voxelMaxSideOverride = 0;
    // Without a driver's value the largest side is 4096.
    glInfo.maxTextureSize = 0;
    EXPECT_EQ(voxel_maxTextureSide(), 4096);
    glInfo.maxTextureSize = 2048;
    EXPECT_EQ(voxel_maxTextureSide(), 2048);
}

// ---- What a mesh costs ----

// Empty grids as large as the formats allow: reading and meshing look at each column and run a few
// times, not at every voxel of the grid.
TEST_F(VoxelModelTest, EmptyGridsCostTheirColumnsNotTheirVolume) {
    GenVoxelLevel level;
    level.xsiz = 512, level.ysiz = 512, level.zsiz = 1024;
    level.columns.resize(size_t(512) * 512);
    GenKvx kvx;
    kvx.levels.push_back(level);
    const std::vector<uint8_t> kvxFile = genkvx_write(kvx);
    const std::vector<uint8_t> kv6File = genkv6_write(genkv6_empty(1024, 1024, 1024));
    // One voxel in the far corner of the largest grid.
    GenKv6 single = genkv6_empty(1024, 1024, 1024);
    single.columns.back().push_back({0x102030, 1023, 0x3F, 0});
    const std::vector<uint8_t> singleFile = genkv6_write(single);
    const struct {
        const char* name;
        const std::vector<uint8_t>& bytes;
        int quads;
    } cases[] = {{"empty.kvx", kvxFile, 0}, {"empty.kv6", kv6File, 0}, {"single.kv6", singleFile, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = voxelMeshSteps;
        ModelPtr m = mesh(c.name, c.bytes);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mesh.quadCount, c.quads);
        EXPECT_EQ(m->size[2], 1024);
        EXPECT_LE(voxelMeshSteps - before, 4 * int64_t(c.bytes.size())) << c.bytes.size() << " bytes";
    }
}

// A KVX whose columns each hold one voxel at the top of a 255-voxel grid, every other column empty:
// without the "seen from below" mark each voxel fills its column, and the filled columns, standing
// apart, show four 255-voxel sides each: about 100 MB of mesh from a 67 KB file, which is refused. With
// the mark the same file is 8192 single voxels.
TEST_F(VoxelModelTest, FilledColumnsStandingApartAreRefused) {
    for (const uint8_t cull : {uint8_t(0x3F), uint8_t(0x2F)}) {
        SCOPED_TRACE(int(cull));
        GenVoxelLevel level;
        level.xsiz = 128, level.ysiz = 128, level.zsiz = 255;
        level.columns.resize(size_t(128) * 128);
        for (int x = 0; x < 128; x++)
            for (int y = 0; y < 128; y++)
                if ((x + y) % 2 == 0) {
                    GenSlab slab;
                    slab.ztop = 254;
                    slab.cull = cull;
                    slab.colours = {7};
                    level.columns[size_t(x) * 128 + y].push_back(slab);
                }
        GenKvx kvx;
        kvx.levels.push_back(level);
        const std::vector<uint8_t> bytes = genkvx_write(kvx);
        ASSERT_LT(bytes.size(), 70000u);
        ModelPtr m = mesh("posts.kvx", bytes);
        if (cull & 0x10) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->mesh.quadCount, 8192 * 6);
        } else {
            EXPECT_EQ(m, nullptr);
            EXPECT_TRUE(log.hasPrefix(LOG_WARNING, "Voxel model posts.kvx needs "));
        }
    }
}

// 384 posts of 1 x 1 x 1024 voxels standing apart on a 48 x 16 checkerboard (each one voxel at the top
// without the "seen from below" mark): each post is six quads, four sides of 1026 x 3 texels and two ends
// of 3 x 3, so 6 x 104 + 4 x (4 x 3078 + 2 x 9) = 49,944 bytes of mesh; 19,178,496 in all. That is the
// 16 MiB allowance plus 256 bytes for each of 9,380 file bytes exactly: a file of 9,380 bytes may have
// the mesh (it then fails only for the texture side, held at 32 here), one byte less may not.
TEST_F(VoxelModelTest, AMeshExactlyAtItsAllowanceIsNotRefusedForItsSize) {
    GenKv6 posts = genkv6_empty(48, 16, 1024);
    for (int x = 0; x < 48; x++)
        for (int y = 0; y < 16; y++)
            if ((x + y) % 2 == 0) posts.columns[size_t(x) * 16 + y].push_back({0x203040, 1023, 0x2F, 0});
    std::vector<uint8_t> bytes = genkv6_write(posts);
    ASSERT_EQ(bytes.size(), 32u + 8 * 384 + 4 * 48 + 2 * 768);
    voxelMaxSideOverride = 32;
    // Bytes after the per-column counts are not read: they only make the file longer.
    bytes.resize(9380, 0);
    EXPECT_EQ(mesh("posts.kv6", bytes), nullptr);
    EXPECT_TRUE(
        log.has(LOG_WARNING, "Voxel model posts.kv6 needs a texture larger than 32 x 32; it is drawn flat."));
    EXPECT_FALSE(log.contains("needs 19178496 bytes of mesh"));
    bytes.resize(9379);
    EXPECT_EQ(mesh("posts.kv6", bytes), nullptr);
    EXPECT_TRUE(
        log.has(LOG_WARNING,
                "Voxel model posts.kv6 needs 19178496 bytes of mesh for its 9379 bytes; it is drawn flat."));
    voxelMaxSideOverride = 0;
}

// ---- Files, the model store and the cache ----

TEST_F(VoxelModelTest, LoadThroughTheModelStore) {
    const int32_t id = load("crate.KVX", kvxBytes(genkvx_box(2, 2, 2, {5})));
    ASSERT_GE(id, 0);
    Model* model = model_find(id);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->kind, MODEL_KIND_VOXEL);
    EXPECT_EQ(model_findMd3(id), nullptr);
    EXPECT_EQ(reinterpret_cast<VoxelModel*>(model)->mesh.quadCount, 6);
    EXPECT_EQ(model_remove(id), 0);
    EXPECT_EQ(load("missing.vox", {}), -1);
    EXPECT_EQ(voxel_loadModel("nothere.kv6"), nullptr);
    EXPECT_EQ(voxel_loadModel(nullptr), nullptr);
}

class VoxelCacheTest : public VoxelModelTest {
protected:
    void SetUp() override {
        VoxelModelTest::SetUp();
        ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        glInfo.features |= GLFEATURE_TEXTURE_COMPRESSION;
        texcache_setupFiles();
        ASSERT_TRUE(texcache_filesOpen());
    }
    void TearDown() override {
        texcache_closeAll();
        ASSERT_EQ(chdir(savedDir), 0);
        VoxelModelTest::TearDown();
    }
    char savedDir[4096];
};

TEST_F(VoxelCacheTest, SecondLoadIsACacheReadAndAnEditedFileIsMeshedAgain) {
    GenVox vox = genvox_empty(6, 5, 4);
    std::mt19937 random(3);
    for (uint8_t& cell : vox.cells)
        cell = random() % 4 ? uint8_t(random() % 200) : 255;
    gen_writeFile(dir + "/thing.vox", genvox_write(vox));
    const int64_t before = voxelMeshCount;
    ModelPtr first(voxel_loadModel("thing.vox"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(voxelMeshCount, before + 1);
    texcache_setupFiles();
    srand(12345); // a fresh meshing would pack differently
    ModelPtr second(voxel_loadModel("thing.vox"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(voxelMeshCount, before + 1) << "the second load meshes nothing";
    ASSERT_EQ(second->mesh.quadCount, first->mesh.quadCount);
    ASSERT_EQ(second->mesh.textureWidth, first->mesh.textureWidth);
    ASSERT_EQ(second->mesh.textureHeight, first->mesh.textureHeight);
    EXPECT_EQ(memcmp(second->mesh.vertices, first->mesh.vertices, size_t(first->mesh.quadCount) * 80), 0);
    EXPECT_EQ(memcmp(second->mesh.indices, first->mesh.indices, size_t(first->mesh.quadCount) * 24), 0);
    EXPECT_EQ(memcmp(second->mesh.texels, first->mesh.texels,
                     size_t(first->mesh.textureWidth) * first->mesh.textureHeight * 4),
              0);
    EXPECT_EQ(second->paletteIndexed, 1);
    EXPECT_EQ(second->pivot[0], 3.0f);
    // The same length, one colour changed: meshed again, with the new colour.
    for (uint8_t& cell : vox.cells)
        if (cell != 255) cell = 201;
    gen_writeFile(dir + "/thing.vox", genvox_write(vox));
    ModelPtr edited(voxel_loadModel("thing.vox"));
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(voxelMeshCount, before + 2);
    bool newColour = false;
    for (int i = 0; i < edited->mesh.textureWidth * edited->mesh.textureHeight; i++)
        newColour |= reinterpret_cast<const uint32_t*>(edited->mesh.texels)[i] >> 24 == 201;
    EXPECT_TRUE(newColour);
}

// A model without a face is cached like any other: the second load reads it.
TEST_F(VoxelCacheTest, AModelWithoutFacesIsACacheReadToo) {
    gen_writeFile(dir + "/empty.vox", genvox_write(genvox_empty(3, 3, 3)));
    const int64_t before = voxelMeshCount;
    ModelPtr first(voxel_loadModel("empty.vox"));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->mesh.quadCount, 0);
    EXPECT_EQ(voxelMeshCount, before + 1);
    texcache_setupFiles();
    ModelPtr second(voxel_loadModel("empty.vox"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(voxelMeshCount, before + 1) << "the second load meshes nothing";
    EXPECT_EQ(second->mesh.quadCount, 0);
}

// A cache entry this loader could not have made (a texture side that is no power of two or below 32) is
// not taken: the file is meshed again.
TEST_F(VoxelCacheTest, UnsoundCachedMeshIsMeshedAgain) {
    gen_writeFile(dir + "/thing.vox", genvox_write(cube(3, 2, 2)));
    ModelPtr first(voxel_loadModel("thing.vox"));
    ASSERT_NE(first, nullptr);
    // The entry's id is the first word of the index file's last line.
    std::ifstream index(dir + "/texturecache.index");
    std::string line, id;
    while (std::getline(index, line))
        if (!line.empty()) id = line.substr(0, line.find(' '));
    ASSERT_FALSE(id.empty());
    const struct { int32_t width, height; } bad[] = {{48, 32}, {32, 16}};
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::Message() << b.width << " x " << b.height);
        std::vector<uint8_t> texels(size_t(b.width) * size_t(b.height) * 4, 0);
        TexcacheVoxelMesh unsound{0, b.width, b.height, nullptr, nullptr, texels.data()};
        texcache_storeVoxelMesh(id.c_str(), &unsound);
        const int64_t before = voxelMeshCount;
        ModelPtr again(voxel_loadModel("thing.vox"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(voxelMeshCount, before + 1);
        EXPECT_EQ(again->mesh.textureWidth, first->mesh.textureWidth);
        EXPECT_EQ(again->mesh.textureHeight, first->mesh.textureHeight);
        EXPECT_EQ(again->mesh.quadCount, first->mesh.quadCount);
    }
}

// A cache file written before the quads' corner order changed holds meshes under the id of that layout:
// they are never taken (they would be drawn inside out), the file is meshed again.
TEST_F(VoxelCacheTest, AMeshOfTheEarlierLayoutIsNotTaken) {
    const std::vector<uint8_t> file = genvox_write(cube(3, 2, 2));
    gen_writeFile(dir + "/thing.vox", file);
    // The earlier layout's id: file length, -1, 255, the name, the contents' hash, seeded with 49.
    std::vector<uint8_t> key(9, 0);
    const int32_t length = int32_t(file.size()), minusOne = -1;
    memcpy(key.data(), &length, 4);
    memcpy(key.data() + 4, &minusOne, 4);
    key[8] = 255;
    for (char c : std::string("thing.vox"))
        key.push_back(uint8_t(c));
    const uint64_t content = XXH3_64bits(file.data(), file.size());
    for (int i = 0; i < 8; i++)
        key.push_back(uint8_t(content >> (8 * i)));
    char oldId[17];
    snprintf(oldId, sizeof oldId, "%08lx",
             static_cast<unsigned long>(XXH3_64bits_withSeed(key.data(), key.size(), 49)));
    // A sound mesh of one quad under that id.
    std::vector<float> vertices(4 * 5, 0.0f);
    std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
    std::vector<uint8_t> texels(32 * 32 * 4, 0);
    TexcacheVoxelMesh earlier{1, 32, 32, vertices.data(), indices.data(), texels.data()};
    texcache_storeVoxelMesh(oldId, &earlier);
    const int64_t before = voxelMeshCount;
    ModelPtr model(voxel_loadModel("thing.vox"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(voxelMeshCount, before + 1) << "meshed again, not read from the earlier entry";
    EXPECT_EQ(model->mesh.quadCount, 6);
}

// ---- GL buffers and the voxel slots ----

struct BufferLog {
    std::vector<std::string> calls;
    GLuint next = 40;
    GLint boundElement = 7, boundArray = 9;
};
BufferLog& voxBuffers() {
    static BufferLog b;
    return b;
}

void voxInstallBufferFakes() {
    voxBuffers() = BufferLog{};
    gl.getIntegerv = [](GLenum name, GLint* value) {
        *value =
            name == GL_ELEMENT_ARRAY_BUFFER_BINDING ? voxBuffers().boundElement : voxBuffers().boundArray;
    };
    gl.genBuffers = [](GLsizei count, GLuint* names) {
        for (GLsizei i = 0; i < count; i++)
            names[i] = voxBuffers().next++;
    };
    gl.bindBuffer = [](GLenum target, GLuint name) {
        voxBuffers().calls.push_back((target == GL_ARRAY_BUFFER ? "bind array " : "bind element ") +
                                     std::to_string(name));
    };
    gl.bufferData = [](GLenum target, GLsizeiptr size, const void*, GLenum usage) {
        voxBuffers().calls.push_back((target == GL_ARRAY_BUFFER ? "data array " : "data element ") +
                                     std::to_string(size) + (usage == GL_STATIC_DRAW ? " static" : " other"));
    };
    gl.deleteBuffers = [](GLsizei count, const GLuint* names) {
        for (GLsizei i = 0; i < count; i++)
            voxBuffers().calls.push_back("delete " + std::to_string(names[i]));
    };
    gl.deleteTextures = [](GLsizei count, const GLuint* names) {
        for (GLsizei i = 0; i < count; i++)
            voxBuffers().calls.push_back("delete texture " + std::to_string(names[i]));
    };
}

TEST_F(VoxelModelTest, BuffersUploadAndFree) {
    voxInstallBufferFakes();
    ModelPtr m = mesh("bar.vox", genvox_write(cube(2, 1, 1)));
    ASSERT_NE(m, nullptr);
    voxel_uploadBuffers(m.get());
    EXPECT_EQ(m->vertexBuffer, 40u);
    EXPECT_EQ(m->indexBuffer, 41u);
    EXPECT_EQ(voxBuffers().calls,
              (std::vector<std::string>{"bind element 41", "data element 144 static", "bind array 40",
                                        "data array 480 static", "bind element 7", "bind array 9"}));
    voxBuffers().calls.clear();
    voxel_freeBuffers(m.get());
    EXPECT_EQ(voxBuffers().calls, (std::vector<std::string>{"delete 40", "delete 41"}));
    EXPECT_EQ(m->vertexBuffer, 0u);
    voxBuffers().calls.clear();
    voxel_freeBuffers(m.get());
    EXPECT_TRUE(voxBuffers().calls.empty());
    // Freeing the model deletes its buffers and textures.
    voxel_uploadBuffers(m.get());
    m->head.textures[5] = 77;
    m->slotTexture = 78;
    voxBuffers().calls.clear();
    voxel_freeModel(m.release());
    EXPECT_EQ(voxBuffers().calls,
              (std::vector<std::string>{"delete 42", "delete 43", "delete texture 77", "delete texture 78"}));
}

// A model without faces has nothing to upload: no buffer is made for it (and no model at all is no call).
TEST_F(VoxelModelTest, NoBuffersWithoutFacesOrAModel) {
    voxInstallBufferFakes();
    ModelPtr empty = mesh("empty.vox", genvox_write(genvox_empty(3, 3, 3)));
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->mesh.quadCount, 0);
    voxel_uploadBuffers(empty.get());
    voxel_uploadBuffers(nullptr);
    EXPECT_EQ(empty->vertexBuffer, 0u);
    EXPECT_EQ(empty->indexBuffer, 0u);
    EXPECT_TRUE(voxBuffers().calls.empty());
    EXPECT_EQ(voxBuffers().next, 40u) << "no buffer name taken";
}

TEST_F(VoxelModelTest, SlotHooks) {
    voxInstallBufferFakes();
    ASSERT_NE(modelCalls.meshVoxelSlot, nullptr);
    gen_writeFile(dir + "/slot.kvx", kvxBytes(genkvx_box(1, 2, 3, {1})));
    EXPECT_EQ(modelCalls.meshVoxelSlot(12, "slot.kvx", 0.5f), 1);
    ASSERT_NE(voxelModels[12], nullptr);
    EXPECT_EQ(voxelModels[12]->head.baseScale, 0.5f);
    EXPECT_NE(voxelModels[12]->vertexBuffer, 0u);
    EXPECT_EQ(modelCalls.meshVoxelSlot(13, "none.kvx", 1.0f), 0);
    EXPECT_EQ(voxelModels[13], nullptr);
    EXPECT_EQ(modelCalls.meshVoxelSlot(2048, "slot.kvx", 1.0f), 0);
    modelCalls.setVoxelModelScale(12, 2.0f);
    EXPECT_EQ(voxelModels[12]->head.baseScale, 2.0f);
    modelCalls.setVoxelModelScale(13, 2.0f); // no model: nothing

    // A voxel of the model list has its buffers deleted and uploaded with the slots'.
    const int32_t id = load("listed.vox", genvox_write(cube(1, 1, 1)));
    ASSERT_GE(id, 0);
    auto* listed = reinterpret_cast<VoxelModel*>(model_find(id));
    modelCalls.uploadVoxelBuffers();
    EXPECT_NE(listed->vertexBuffer, 0u);
    const GLuint slotBuffer = voxelModels[12]->vertexBuffer;
    modelCalls.uploadVoxelBuffers();
    EXPECT_EQ(voxelModels[12]->vertexBuffer, slotBuffer) << "uploaded buffers are kept";
    modelCalls.deleteVoxelBuffers();
    EXPECT_EQ(voxelModels[12]->vertexBuffer, 0u);
    EXPECT_EQ(listed->vertexBuffer, 0u);
    modelCalls.uploadVoxelBuffers();
    EXPECT_NE(voxelModels[12]->vertexBuffer, 0u);
    EXPECT_NE(listed->vertexBuffer, 0u);

    modelCalls.freeVoxelModel(12);
    EXPECT_EQ(voxelModels[12], nullptr);
    modelCalls.freeVoxelModel(-1);
    modelCalls.freeVoxelModel(4000);

    // The first and the last slot take a mesh, a scale and are freed; the numbers beside them nothing.
    for (const int slot : {0, MAXVOXELS - 1}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(modelCalls.meshVoxelSlot(slot, "slot.kvx", 0.5f), 1);
        ASSERT_NE(voxelModels[slot], nullptr);
        modelCalls.setVoxelModelScale(slot, 3.0f);
        EXPECT_EQ(voxelModels[slot]->head.baseScale, 3.0f);
    }
    for (const int slot : {-1, MAXVOXELS}) {
        EXPECT_EQ(modelCalls.meshVoxelSlot(slot, "slot.kvx", 0.5f), 0);
        modelCalls.setVoxelModelScale(slot, 4.0f);
        modelCalls.freeVoxelModel(slot);
    }
    EXPECT_EQ(voxelModels[0]->head.baseScale, 3.0f);
    EXPECT_EQ(voxelModels[MAXVOXELS - 1]->head.baseScale, 3.0f);
    for (const int slot : {0, MAXVOXELS - 1}) {
        modelCalls.freeVoxelModel(slot);
        EXPECT_EQ(voxelModels[slot], nullptr);
    }
}

TEST_F(VoxelModelTest, AllTexturesDeleted) {
    voxInstallBufferFakes();
    gen_writeFile(dir + "/t.vox", genvox_write(cube(1, 1, 1)));
    ASSERT_EQ(voxel_meshSlot(3, "t.vox", 1.0f), 1);
    // A slot outside the table takes no mesh, whatever the file.
    EXPECT_EQ(voxel_meshSlot(-1, "t.vox", 1.0f), 0);
    EXPECT_EQ(voxel_meshSlot(MAXVOXELS, "t.vox", 1.0f), 0);
    const int32_t id = load("u.vox", genvox_write(cube(1, 1, 1)));
    auto* listed = reinterpret_cast<VoxelModel*>(model_find(id));
    voxelModels[3]->head.textures[0] = 5;
    voxelModels[3]->slotTexture = 6;
    listed->head.textures[255] = 8;
    voxBuffers().calls.clear();
    voxel_deleteAllTextures();
    EXPECT_EQ(voxBuffers().calls,
              (std::vector<std::string>{"delete texture 5", "delete texture 6", "delete texture 8"}));
    EXPECT_EQ(voxelModels[3]->head.textures[0], 0u);
    EXPECT_EQ(voxelModels[3]->slotTexture, 0u);
    EXPECT_EQ(listed->head.textures[255], 0u);
}

} // namespace
