#include "engine/models/voxmodel.h"

#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glstate.h"
#include "engine/models/modelstore.h"
#include "engine/platform/baselayer_glinfo.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

VoxelModel* voxelModels[MAXVOXELS];
int32_t voxelMaxSideOverride;
int64_t voxelMeshCount;
int64_t voxelMeshSteps;

namespace {

constexpr int KVX_LEVEL_HEADER_BYTES = 24;
constexpr int PALETTE_BYTES = 768;
constexpr uint32_t MISSING_COLOUR = 0x808080;
constexpr int32_t SURFACE_LIST_START = 4096;

enum class Format { None, Kv6, Kvx, Vox };

Format formatOf(const char* name) {
    const size_t length = name ? strlen(name) : 0;
    if (length < 4) return Format::None;
    const char* extension = name + length - 4;
    if (!strcasecmp(extension, ".kv6")) return Format::Kv6;
    if (!strcasecmp(extension, ".kvx")) return Format::Kvx;
    if (!strcasecmp(extension, ".vox")) return Format::Vox;
    return Format::None;
}

bool axisGood(int64_t size) {
    return size >= 1 && size <= VOXEL_MAX_AXIS;
}

int64_t powerOfTwoAtLeast(int64_t value, int64_t start) {
    int64_t p = start;
    while (p < value)
        p <<= 1;
    return p;
}

// A run of solid voxels along z in one column, first and last z inclusive.
struct Span {
    int32_t z0, z1;
};

// A voxel file's solid voxels and the colours of those that may show, while it is meshed. The solid
// voxels are kept as each column's maximal runs along z, so that what meshing costs follows the runs
// the file describes, not the grid's volume.
struct Grid {
    int32_t size[3] = {};
    float pivot[3] = {};
    int32_t paletteIndexed = 0;
    std::vector<int32_t> columnFirst; // column c = x · sy + y holds the spans from columnFirst[c] up to the
                                      // next column's first
    std::vector<Span> spans;          // per column in z order, neither touching nor overlapping
    std::vector<Span> pending;        // the column being read
    struct Surface {
        int32_t index;
        uint32_t colour;
        int32_t next;
    };
    std::vector<Surface> surfaces;
    std::vector<int32_t> heads; // -1 empty
    uint32_t mask = 0;

    bool setUp(int64_t sx, int64_t sy, int64_t sz, int64_t hashAtLeast) {
        if (!axisGood(sx) || !axisGood(sy) || !axisGood(sz)) return false;
        size[0] = int32_t(sx), size[1] = int32_t(sy), size[2] = int32_t(sz);
        columnFirst.clear();
        columnFirst.reserve(size_t(sx * sy + 1));
        columnFirst.push_back(0);
        spans.clear();
        const int64_t hashSize = powerOfTwoAtLeast(hashAtLeast, SURFACE_LIST_START);
        heads.assign(size_t(hashSize), -1);
        mask = uint32_t(hashSize - 1);
        surfaces.reserve(SURFACE_LIST_START);
        return true;
    }
    int64_t indexOf(int64_t x, int64_t y, int64_t z) const {
        return x * (int64_t(size[1]) * size[2]) + y * size[2] + z;
    }
    // Marks z0 .. z1 of the column being read solid (columns are read x-major, each once).
    void addSolid(int64_t z0, int64_t z1) {
        if (z0 <= z1) pending.push_back({int32_t(z0), int32_t(z1)});
    }
    // Ends the column being read: its runs sorted and joined where they touch or overlap.
    void endColumn() {
        std::sort(pending.begin(), pending.end(), [](Span a, Span b) { return a.z0 < b.z0; });
        const size_t first = spans.size();
        for (const Span& run : pending) {
            if (spans.size() > first && run.z0 <= spans.back().z1 + 1)
                spans.back().z1 = std::max(spans.back().z1, run.z1);
            else
                spans.push_back(run);
        }
        pending.clear();
        columnFirst.push_back(int32_t(spans.size()));
    }
    // Column (x, y)'s runs; empty outside the grid.
    std::pair<const Span*, const Span*> column(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= size[0] || y >= size[1]) return {nullptr, nullptr};
        const size_t c = size_t(x * size[1] + y);
        return {spans.data() + columnFirst[c], spans.data() + columnFirst[c + 1]};
    }
    // Unsigned, so that large grids' indices wrap instead of overflowing.
    uint32_t slotOf(int64_t index) const { return (uint32_t(index) * 214013u) & mask; }
    void addSurface(int64_t x, int64_t y, int64_t z, uint32_t colour) {
        const int32_t index = int32_t(indexOf(x, y, z));
        const uint32_t slot = slotOf(index);
        surfaces.push_back({index, colour, heads[slot]});
        heads[slot] = int32_t(surfaces.size() - 1);
    }
    uint32_t colourAt(int64_t x, int64_t y, int64_t z) const {
        const int32_t index = int32_t(indexOf(x, y, z));
        for (int32_t i = heads[slotOf(index)]; i >= 0; i = surfaces[size_t(i)].next)
            if (surfaces[size_t(i)].index == index) return surfaces[size_t(i)].colour;
        return MISSING_COLOUR;
    }
};

// A palette entry of a KVX or VOX file (6-bit channels) with its index in the top byte.
uint32_t paletteColour(const uint8_t* palette, int index) {
    const uint8_t* rgb = palette + 3 * index;
    return uint32_t(index) << 24 | uint32_t(uint8_t(rgb[0] * 4)) << 16 | uint32_t(uint8_t(rgb[1] * 4)) << 8 |
           uint32_t(uint8_t(rgb[2] * 4));
}

bool readKv6(const uint8_t* data, int64_t length, Grid& grid) {
    if (length < 32 || memcmp(data, "Kvxl", 4) != 0) return false;
    const int64_t sx = int32_t(byteorder_le32(data + 4)), sy = int32_t(byteorder_le32(data + 8)),
                  sz = int32_t(byteorder_le32(data + 12));
    const int64_t n = int32_t(byteorder_le32(data + 28));
    if (!axisGood(sx) || !axisGood(sy) || !axisGood(sz) || n < 0) return false;
    const int64_t voxels = 32, columns = voxels + 8 * n + 4 * sx;
    if (columns + 2 * sx * sy > length) return false;
    int64_t total = 0;
    for (int64_t c = 0; c < sx * sy; c++)
        total += byteorder_le16(data + columns + 2 * c);
    if (total != n) return false;
    if (!grid.setUp(sx, sy, sz, n)) return false;
    for (int i = 0; i < 3; i++) {
        uint32_t bits = byteorder_le32(data + 16 + 4 * i);
        memcpy(&grid.pivot[i], &bits, 4);
    }
    const uint8_t* voxel = data + voxels;
    for (int64_t x = 0; x < sx; x++) {
        for (int64_t y = 0; y < sy; y++) {
            const int64_t count = byteorder_le16(data + columns + 2 * (x * sy + y));
            int64_t fillFrom = 0;
            for (int64_t k = 0; k < count; k++, voxel += 8) {
                const int64_t z = byteorder_le16(voxel + 4);
                if (z >= sz) return false;
                // A voxel without its "seen from below" mark hides filled voxels beneath it.
                if (!(voxel[6] & 0x10)) grid.addSolid(fillFrom, z - 1);
                grid.addSolid(z, z);
                grid.addSurface(x, y, z, uint32_t(voxel[2]) << 16 | uint32_t(voxel[1]) << 8 | voxel[0]);
                fillFrom = z + 1;
            }
            grid.endColumn();
        }
    }
    grid.paletteIndexed = 0;
    return true;
}

bool readKvx(const uint8_t* data, int64_t length, Grid& grid) {
    if (length < 4 + PALETTE_BYTES) return false;
    const int64_t n = int32_t(byteorder_le32(data));
    if (n < KVX_LEVEL_HEADER_BYTES || n > length - 4 - PALETTE_BYTES) return false;
    const uint8_t* level = data + 4;
    if (!voxel_checkLevel(level, n)) return false;
    const int64_t sx = int32_t(byteorder_le32(level)), sy = int32_t(byteorder_le32(level + 4)),
                  sz = int32_t(byteorder_le32(level + 8));
    if (!grid.setUp(sx, sy, sz, n / 2)) return false;
    for (int i = 0; i < 3; i++)
        grid.pivot[i] = float(int32_t(byteorder_le32(level + 12 + 4 * i))) / 256.0f;
    const uint8_t* palette = data + length - PALETTE_BYTES;
    // Columns are found through both offset tables, exactly as voxel_checkLevel walked them.
    const uint8_t* xoffsets = level + KVX_LEVEL_HEADER_BYTES;
    const uint8_t* xyoffsets = xoffsets + 4 * (sx + 1);
    for (int64_t x = 0; x < sx; x++) {
        const int64_t column = KVX_LEVEL_HEADER_BYTES + int64_t(int32_t(byteorder_le32(xoffsets + 4 * x)));
        const uint8_t* row = xyoffsets + 2 * x * (sy + 1);
        for (int64_t y = 0; y < sy; y++) {
            int64_t at = column + int16_t(byteorder_le16(row + 2 * y));
            const int64_t end = column + int16_t(byteorder_le16(row + 2 * (y + 1)));
            int64_t fillFrom = 0;
            while (at < end) {
                const int64_t top = level[at], count = level[at + 1];
                if (top + count > sz) return false;
                if (!(level[at + 2] & 0x10)) grid.addSolid(fillFrom, top - 1);
                grid.addSolid(top, top + count - 1);
                for (int64_t k = 0; k < count; k++)
                    grid.addSurface(x, y, top + k, paletteColour(palette, level[at + 3 + k]));
                fillFrom = top + count;
                at += 3 + count;
            }
            grid.endColumn();
        }
    }
    grid.paletteIndexed = 1;
    return true;
}

bool readVox(const uint8_t* data, int64_t length, Grid& grid) {
    if (length < 12) return false;
    const int64_t sx = int32_t(byteorder_le32(data)), sy = int32_t(byteorder_le32(data + 4)),
                  sz = int32_t(byteorder_le32(data + 8));
    if (!axisGood(sx) || !axisGood(sy) || !axisGood(sz)) return false;
    if (12 + sx * sy * sz + PALETTE_BYTES > length) return false;
    if (!grid.setUp(sx, sy, sz, 8192)) return false;
    for (int i = 0; i < 3; i++)
        grid.pivot[i] = float(grid.size[i]) / 2.0f;
    const uint8_t* cells = data + 12;
    const uint8_t* palette = data + length - PALETTE_BYTES;
    auto solid = [&](int64_t x, int64_t y, int64_t z) {
        return x >= 0 && y >= 0 && z >= 0 && x < sx && y < sy && z < sz &&
               cells[grid.indexOf(x, y, z)] != 255;
    };
    for (int64_t x = 0; x < sx; x++) {
        for (int64_t y = 0; y < sy; y++) {
            for (int64_t z = 0; z < sz;) {
                if (!solid(x, y, z)) {
                    z++;
                    continue;
                }
                const int64_t first = z;
                while (z < sz && solid(x, y, z))
                    z++;
                grid.addSolid(first, z - 1);
            }
            grid.endColumn();
        }
    }
    for (int64_t x = 0; x < sx; x++) {
        for (int64_t y = 0; y < sy; y++) {
            for (int64_t z = 0; z < sz; z++) {
                if (!solid(x, y, z)) continue;
                const bool shows = !solid(x - 1, y, z) || !solid(x + 1, y, z) || !solid(x, y - 1, z) ||
                                   !solid(x, y + 1, z) || !solid(x, y, z - 1) || !solid(x, y, z + 1);
                if (shows) grid.addSurface(x, y, z, paletteColour(palette, cells[grid.indexOf(x, y, z)]));
            }
        }
    }
    grid.paletteIndexed = 1;
    return true;
}

// The axes of a face direction's sweep: faces toward -y and +y first, then -z and +z, then -x and +x.
struct SweepAxes {
    int slice, row, column;
};
constexpr SweepAxes SWEEP_AXES[3] = {{1, 0, 2}, {2, 0, 1}, {0, 1, 2}};

// One merged rectangle of visible faces: its face direction (0..5), slice, and its first and last row
// and column.
struct FaceRect {
    int direction;
    int32_t slice, row0, row1, column0, column1;
};

// A run of visible faces in one row: its first and last column.
struct FaceRun {
    int32_t first, last;
};

// Merges the rows of one face direction, given in slice and row order and only where they hold runs,
// into rectangles: a run with the same first and last column as a pending rectangle of the row before
// extends it; otherwise the pending rectangle starting at that column (if any) is finished and the run
// starts a new one. After each row the pending rectangles it did not continue are finished in column
// order, as are all of them after a row without runs and at a slice's end.
struct FaceMerger {
    struct Pending {
        int32_t last, firstRow, touched;
    };
    int direction = 0;
    int32_t slice = -1, lastRow = -1;
    std::map<int32_t, Pending> pending; // by first column
    std::vector<FaceRect>* out = nullptr;

    void finishAll() {
        for (const auto& [first, p] : pending)
            out->push_back(FaceRect{direction, slice, p.firstRow, lastRow, first, p.last});
        pending.clear();
    }
    void row(int32_t s, int32_t r, const std::vector<FaceRun>& runs) {
        if (s != slice || r != lastRow + 1) finishAll();
        slice = s;
        for (const FaceRun& run : runs) {
            auto found = pending.find(run.first);
            if (found != pending.end() && found->second.last == run.last) {
                found->second.touched = r;
                continue;
            }
            if (found != pending.end())
                out->push_back(
                    FaceRect{direction, s, found->second.firstRow, r - 1, run.first, found->second.last});
            pending[run.first] = {run.last, r, r};
        }
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second.touched == r) {
                ++it;
                continue;
            }
            out->push_back(FaceRect{direction, s, it->second.firstRow, r - 1, it->first, it->second.last});
            it = pending.erase(it);
        }
        lastRow = r;
    }
};

// The z runs of `own` not covered by `other` (the faces of own's voxels that a neighbour column does not
// hide), each a maximal run.
void uncovered(std::pair<const Span*, const Span*> own, std::pair<const Span*, const Span*> other,
               std::vector<FaceRun>& runs) {
    runs.clear();
    const Span* o = other.first;
    for (const Span* a = own.first; a != own.second; a++) {
        int32_t from = a->z0;
        while (o != other.second && o->z1 < from)
            o++;
        for (const Span* b = o; b != other.second && b->z0 <= a->z1 && from <= a->z1; b++) {
            if (b->z0 > from) runs.push_back({from, b->z0 - 1});
            from = std::max(from, b->z1 + 1);
        }
        if (from <= a->z1) runs.push_back({from, a->z1});
    }
    voxelMeshSteps += int64_t(own.second - own.first) + int64_t(other.second - other.first) + 1;
}

// Every merged rectangle of visible faces, in sweep order: directions 0..5, and in each, slices, rows
// and columns in order (the face of a solid voxel is visible when its neighbour that way is outside the
// grid or not solid).
std::vector<FaceRect> collectFaces(const Grid& grid) {
    std::vector<FaceRect> rects;
    std::vector<FaceRun> runs;
    const int32_t sx = grid.size[0], sy = grid.size[1];
    for (int direction = 0; direction < 6; direction++) {
        FaceMerger merger;
        merger.direction = direction;
        merger.out = &rects;
        const int step = (direction & 1) ? 1 : -1;
        if (direction / 2 != 1) {
            // Across y (slice y, rows x) or across x (slice x, rows y): a row is a column of the file,
            // its faces the runs the neighbouring column does not cover.
            const bool acrossY = direction / 2 == 0;
            const int32_t slices = acrossY ? sy : sx, rows = acrossY ? sx : sy;
            for (int32_t s = 0; s < slices; s++)
                for (int32_t r = 0; r < rows; r++) {
                    const int64_t x = acrossY ? r : s, y = acrossY ? s : r;
                    const auto own = grid.column(x, y);
                    voxelMeshSteps++;
                    if (own.first == own.second) continue;
                    uncovered(own, acrossY ? grid.column(x, y + step) : grid.column(x + step, y), runs);
                    if (!runs.empty()) merger.row(s, r, runs);
                }
        } else {
            // Across z (slice z, rows x, columns y): a run's first voxel shows its face toward -z, its
            // last toward +z; the faces sorted by slice, row and column.
            std::vector<int64_t> faces;
            faces.reserve(grid.spans.size());
            for (int64_t x = 0; x < sx; x++)
                for (int64_t y = 0; y < sy; y++) {
                    const auto own = grid.column(x, y);
                    for (const Span* a = own.first; a != own.second; a++)
                        faces.push_back(int64_t(direction == 2 ? a->z0 : a->z1) << 20 | x << 10 | y);
                }
            voxelMeshSteps += int64_t(faces.size()) + int64_t(sx) * sy;
            std::sort(faces.begin(), faces.end());
            for (size_t i = 0; i < faces.size();) {
                const int64_t rowKey = faces[i] >> 10;
                runs.clear();
                for (; i < faces.size() && faces[i] >> 10 == rowKey; i++) {
                    const int32_t y = int32_t(faces[i] & 1023);
                    if (!runs.empty() && runs.back().last == y - 1)
                        runs.back().last = y;
                    else
                        runs.push_back({y, y});
                }
                merger.row(int32_t(rowKey >> 10), int32_t(rowKey & 1023), runs);
            }
        }
        merger.finishAll();
    }
    return rects;
}

// A rectangle's texture extent: the longer side along the texture's x axis.
struct RectSize {
    int32_t a, b; // a is at least b
};
RectSize sizeOf(const FaceRect& rect) {
    const int32_t rows = rect.row1 - rect.row0 + 1, columns = rect.column1 - rect.column0 + 1;
    return {std::max(rows, columns), std::min(rows, columns)};
}

// Rectangles of one size and where they were placed, in placement order.
struct SizeClass {
    RectSize size;
    int64_t count = 0;
    std::vector<int32_t> positions; // x, y pairs
    size_t next = 0;
};

struct Tally {
    std::unordered_map<int64_t, size_t> classOf; // a · 4096 + b -> index in classes
    std::vector<SizeClass> classes;
    int32_t largestA = 0, largestB = 0;
    int64_t area = 0;
    int64_t quads = 0;
};

int64_t classKey(RectSize size) {
    return int64_t(size.a) * 4096 + size.b;
}

// Pass 1: counts each rectangle by its size.
void voxel_tallyFaceSize(Tally& tally, const FaceRect& rect) {
    const RectSize size = sizeOf(rect);
    auto found = tally.classOf.find(classKey(size));
    if (found == tally.classOf.end()) {
        found = tally.classOf.emplace(classKey(size), tally.classes.size()).first;
        SizeClass added;
        added.size = size;
        tally.classes.push_back(added);
    }
    tally.classes[found->second].count++;
    tally.largestA = std::max(tally.largestA, size.a);
    tally.largestB = std::max(tally.largestB, size.b);
    tally.area += int64_t(size.a + 2) * (size.b + 2);
    tally.quads++;
}

// The texture grows by doubling its smaller side: the height when it is below the width, else the width.
void growTexture(int64_t& width, int64_t& height) {
    if (height < width)
        height <<= 1;
    else
        width <<= 1;
}

// Places every rectangle at random positions in a width × height texture; false when one finds no
// free position in width · height tries.
bool placeAll(Tally& tally, const std::vector<size_t>& order, int64_t width, int64_t height) {
    std::vector<uint8_t> used(size_t(width * height), 0);
    auto free = [&](int64_t x, int64_t y, int64_t w, int64_t h) {
        for (int64_t j = y; j < y + h; j++) {
            const uint8_t* row = &used[size_t(j * width)];
            for (int64_t i = x; i < x + w; i++)
                if (row[i]) return false;
        }
        return true;
    };
    const int64_t tries = width * height;
    for (size_t index : order) {
        SizeClass& sizeClass = tally.classes[index];
        sizeClass.positions.clear();
        sizeClass.next = 0;
        const int64_t w = sizeClass.size.a + 2, h = sizeClass.size.b + 2;
        for (int64_t k = 0; k < sizeClass.count; k++) {
            bool placed = false;
            for (int64_t t = 0; t < tries && !placed; t++) {
                int64_t x = (int64_t(rand() & 0x7FFF) * (width - w + 1)) >> 15;
                int64_t y = (int64_t(rand() & 0x7FFF) * (height - h + 1)) >> 15;
                if (!free(x, y, w, h)) continue;
                while (y > 0 && free(x, y - 1, w, 1))
                    y--;
                while (x > 0 && free(x - 1, y, 1, h))
                    x--;
                for (int64_t j = y; j < y + h; j++)
                    memset(&used[size_t(j * width + x)], 1, size_t(w));
                sizeClass.positions.push_back(int32_t(x));
                sizeClass.positions.push_back(int32_t(y));
                placed = true;
            }
            if (!placed) return false;
        }
    }
    return true;
}

// The mesh being written in pass 2.
struct MeshOut {
    TexcacheVoxelMesh* mesh;
    uint32_t* pixels;
    int64_t quad = 0;
};

// Pass 2: the rectangle's colours into its place in the texture and its quad into the arrays.
void voxel_emitFace(const Grid& grid, Tally& tally, MeshOut& out, const FaceRect& rect) {
    const RectSize size = sizeOf(rect);
    SizeClass& sizeClass = tally.classes[tally.classOf[classKey(size)]];
    const int32_t px = sizeClass.positions[sizeClass.next * 2],
                  py = sizeClass.positions[sizeClass.next * 2 + 1];
    sizeClass.next++;
    const SweepAxes axes = SWEEP_AXES[rect.direction / 2];
    const int32_t rows = rect.row1 - rect.row0 + 1;
    const bool rowsAlongX = rows == size.a; // rows run along the texture's x axis
    const int64_t width = out.mesh->textureWidth;
    for (int32_t ty = 0; ty < size.b + 2; ty++) {
        for (int32_t tx = 0; tx < size.a + 2; tx++) {
            const int32_t ix = std::clamp(tx - 1, 0, size.a - 1), iy = std::clamp(ty - 1, 0, size.b - 1);
            int64_t at[3];
            at[axes.slice] = rect.slice;
            at[axes.row] = rect.row0 + (rowsAlongX ? ix : iy);
            at[axes.column] = rect.column0 + (rowsAlongX ? iy : ix);
            out.pixels[(py + ty) * width + px + tx] = grid.colourAt(at[0], at[1], at[2]);
        }
    }
    // Corners in (row, column) order around the rectangle, reversed where that order would be
    // counter-clockwise seen from outside. Every quad is clockwise seen from outside: Prism's voxel matrix
    // takes the voxel axes into a model's axes mirrored (x and y trade places, z points down) and draws
    // with the models' front-face rule, under which only this winding keeps the outer faces and culls the
    // inner ones.
    const int32_t r0 = rect.row0, r1 = rect.row1 + 1, c0 = rect.column0, c1 = rect.column1 + 1;
    int32_t corners[4][2] = {{r0, c0}, {r1, c0}, {r1, c1}, {r0, c1}};
    const bool positive = rect.direction & 1;
    // The order above is counter-clockwise seen from where row × column points: along -slice for the y
    // sweep (x × z = -y), along +slice for the others.
    const bool rowColumnOutward = (rect.direction / 2 == 0) ? !positive : positive;
    if (rowColumnOutward) std::swap(corners[1], corners[3]);
    const float plane = float(rect.slice + (positive ? 1 : 0));
    float xyz[4][3], uv[4][2];
    float centre[3] = {};
    for (int k = 0; k < 4; k++) {
        xyz[k][axes.slice] = plane;
        xyz[k][axes.row] = float(corners[k][0]);
        xyz[k][axes.column] = float(corners[k][1]);
        const int32_t dr = corners[k][0] - r0, dc = corners[k][1] - c0;
        uv[k][0] = float(px + 1 + (rowsAlongX ? dr : dc)) / float(width);
        uv[k][1] = float(py + 1 + (rowsAlongX ? dc : dr)) / float(out.mesh->textureHeight);
        for (int i = 0; i < 3; i++)
            centre[i] += xyz[k][i] / 4.0f;
    }
    float* vertex = out.mesh->vertices + out.quad * 20;
    for (int k = 0; k < 4; k++, vertex += 5) {
        // Each corner moves 1/256 outward in the quad's plane, closing hairline cracks between quads.
        for (int i = 0; i < 3; i++) {
            float v = xyz[k][i];
            if (v < centre[i]) v -= 1.0f / 256.0f;
            if (v > centre[i]) v += 1.0f / 256.0f;
            vertex[i] = v;
        }
        vertex[3] = uv[k][0];
        vertex[4] = uv[k][1];
    }
    uint32_t* index = out.mesh->indices + out.quad * 6;
    const uint32_t base = uint32_t(out.quad * 4);
    const uint32_t pattern[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++)
        index[i] = base + pattern[i];
    out.quad++;
}

// The mesh of a read grid, or null (logged) when its texture would pass the largest side or the mesh
// would be out of proportion to the file of `fileBytes` bytes.
TexcacheVoxelMesh* meshGrid(const Grid& grid, const char* name, int64_t fileBytes) {
    const std::vector<FaceRect> rects = collectFaces(grid);
    Tally tally;
    for (const FaceRect& rect : rects)
        voxel_tallyFaceSize(tally, rect);
    const int64_t maxSide = voxel_maxTextureSide();
    int64_t width = powerOfTwoAtLeast(tally.largestA + 2, 32),
            height = powerOfTwoAtLeast(tally.largestB + 2, 32);
    while (width * height * 8 < tally.area * 9 && width <= maxSide && height <= maxSide)
        growTexture(width, height);
    // Faces that the file's runs expose without describing them (long filled columns standing apart)
    // would take texels and time far beyond what the file holds.
    const int64_t meshBytes = tally.quads * 104 + tally.area * 4;
    if (meshBytes > VOXEL_MESH_BASE_BYTES + VOXEL_MESH_BYTES_PER_FILE_BYTE * fileBytes) {
        LOG_F(LOG_WARNING, "Voxel model %s needs %lld bytes of mesh for its %lld bytes; it is drawn flat.",
              name, static_cast<long long>(meshBytes), static_cast<long long>(fileBytes));
        return nullptr;
    }
    std::vector<size_t> order(tally.classes.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t l, size_t r) {
        const RectSize a = tally.classes[l].size, b = tally.classes[r].size;
        return a.b != b.b ? a.b > b.b : a.a > b.a;
    });
    while (width <= maxSide && height <= maxSide && !placeAll(tally, order, width, height))
        growTexture(width, height);
    if (width > maxSide || height > maxSide) {
        LOG_F(LOG_WARNING, "Voxel model %s needs a texture larger than %d x %d; it is drawn flat.", name,
              int(maxSide), int(maxSide));
        return nullptr;
    }
    auto* mesh = static_cast<TexcacheVoxelMesh*>(memory_calloc(1, sizeof(TexcacheVoxelMesh)));
    mesh->quadCount = int32_t(tally.quads);
    mesh->textureWidth = int32_t(width);
    mesh->textureHeight = int32_t(height);
    mesh->vertices = static_cast<float*>(memory_alloc(size_t(std::max<int64_t>(tally.quads * 80, 1))));
    mesh->indices = static_cast<uint32_t*>(memory_alloc(size_t(std::max<int64_t>(tally.quads * 24, 1))));
    mesh->texels = static_cast<uint8_t*>(memory_calloc(size_t(width * height), 4));
    MeshOut out{mesh, reinterpret_cast<uint32_t*>(mesh->texels)};
    for (const FaceRect& rect : rects)
        voxel_emitFace(grid, tally, out, rect);
    voxelMeshCount++;
    return mesh;
}

bool readGrid(Format format, const uint8_t* data, int64_t size, Grid& grid) {
    switch (format) {
    case Format::Kv6:
        return readKv6(data, size, grid);
    case Format::Kvx:
        return readKvx(data, size, grid);
    case Format::Vox:
        return readVox(data, size, grid);
    default:
        return false;
    }
}

// The model record around a mesh (taken over).
VoxelModel* finishModel(TexcacheVoxelMesh* mesh, const Grid& grid) {
    auto* model = static_cast<VoxelModel*>(memory_calloc(1, sizeof(VoxelModel)));
    model->head.kind = MODEL_KIND_VOXEL;
    model->head.baseScale = 1.0f;
    model->head.scale = 1.0f;
    model->head.textures = static_cast<uint32_t*>(memory_calloc(VOXEL_TEXTURES, sizeof(uint32_t)));
    model->mesh = *mesh;
    memory_free(mesh);
    for (int i = 0; i < 3; i++) {
        model->size[i] = grid.size[i];
        model->pivot[i] = grid.pivot[i];
    }
    model->paletteIndexed = grid.paletteIndexed;
    return model;
}

// A cached mesh is taken only when it is one this loader could have made.
bool cachedMeshSound(const TexcacheVoxelMesh* mesh) {
    auto side = [](int32_t s) { return s >= 32 && s <= (1 << 16) && (s & (s - 1)) == 0; };
    if (!side(mesh->textureWidth) || !side(mesh->textureHeight) || mesh->quadCount < 0) return false;
    for (int64_t i = 0; i < int64_t(mesh->quadCount) * 6; i++)
        if (mesh->indices[i] >= uint32_t(mesh->quadCount) * 4u) return false;
    return true;
}

// The cache id of a voxel file: its length, -1, 255 and its name, with the hash of its bytes joined to
// the name so that an edited file of the same length is meshed again.
// Raised whenever the mesh layout changes (the corner order of a quad, the texture packing), so a cache
// file written by an earlier build never hands back a mesh this one would draw differently. 2: quads wound
// clockwise seen from outside, so the outer faces survive the culling of the mirrored voxel matrix.
constexpr uint8_t kMeshLayoutVersion = 2;

void cacheId(char id[17], int32_t length, const char* name, const uint8_t* data, int64_t size) {
    uint8_t key[9 + 259 + 8 + 1] = {};
    const int32_t minusOne = -1;
    memcpy(key, &length, 4);
    memcpy(key + 4, &minusOne, 4);
    key[8] = 255;
    const size_t nameLength = std::min<size_t>(strlen(name), 259);
    memcpy(key + 9, name, nameLength);
    const uint64_t content = XXH3_64bits(data, size_t(size));
    memcpy(key + 9 + nameLength, &content, 8);
    key[9 + nameLength + 8] = kMeshLayoutVersion;
    snprintf(id, 17, "%08lx",
             static_cast<unsigned long>(XXH3_64bits_withSeed(key, 9 + nameLength + 8 + 1, 49)));
}

const TestResetHook resetHook([] {
    for (VoxelModel*& model : voxelModels) {
        voxel_freeModel(model);
        model = nullptr;
    }
    voxelMaxSideOverride = 0;
});

} // namespace

int32_t voxel_maxTextureSide() {
    if (voxelMaxSideOverride > 0) return voxelMaxSideOverride;
    return glInfo.maxTextureSize > 0 ? glInfo.maxTextureSize : VOXEL_DEFAULT_MAX_SIDE;
}

VoxelModel* voxel_meshMemory(const char* name, const uint8_t* data, int64_t size) {
    Grid grid;
    if (!data || size <= 0 || !readGrid(formatOf(name), data, size, grid)) return nullptr;
    TexcacheVoxelMesh* mesh = meshGrid(grid, name, size);
    return mesh ? finishModel(mesh, grid) : nullptr;
}

VoxelModel* voxel_loadModel(const char* fileName) {
    const Format format = formatOf(fileName);
    if (format == Format::None) return nullptr;
    const VfsHandle handle = vfs_open(fileName, 0);
    if (handle < 0) return nullptr;
    const int32_t length = vfs_length(handle);
    const int32_t got = vfs_readWholeFile(handle);
    vfs_close(handle);
    VoxelModel* model = nullptr;
    Grid grid;
    if (got > 0 && readGrid(format, vfs_wholeFileBuffer, got, grid)) {
        char id[17];
        cacheId(id, length, fileName, vfs_wholeFileBuffer, got);
        TexcacheVoxelMesh* mesh = texcache_loadVoxelMesh(id);
        if (mesh && !cachedMeshSound(mesh)) {
            texcache_freeVoxelMesh(mesh);
            mesh = nullptr;
        }
        if (!mesh) {
            mesh = meshGrid(grid, fileName, got);
            if (mesh) texcache_storeVoxelMesh(id, mesh);
        }
        if (mesh) model = finishModel(mesh, grid);
    }
    vfs_trimWholeFileBuffer();
    return model;
}

void voxel_deleteTextures(VoxelModel* model) {
    if (!model) return;
    if (model->head.textures)
        for (int i = 0; i < VOXEL_TEXTURES; i++)
            if (model->head.textures[i]) {
                gl.deleteTextures(1, &model->head.textures[i]);
                model->head.textures[i] = 0;
            }
    if (model->slotTexture) {
        gl.deleteTextures(1, &model->slotTexture);
        model->slotTexture = 0;
    }
}

void voxel_freeModel(VoxelModel* model) {
    if (!model) return;
    voxel_freeBuffers(model);
    voxel_deleteTextures(model);
    memory_free(model->mesh.vertices);
    memory_free(model->mesh.indices);
    memory_free(model->mesh.texels);
    memory_free(model->head.textures);
    memory_free(model);
}

void voxel_uploadBuffers(VoxelModel* model) {
    if (!model || model->mesh.quadCount <= 0) return;
    GLint elementBound = 0, arrayBound = 0;
    gl.getIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBound);
    gl.getIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBound);
    GLuint names[2] = {};
    gl.genBuffers(2, names);
    model->vertexBuffer = names[0];
    model->indexBuffer = names[1];
    const int64_t quads = model->mesh.quadCount;
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, model->indexBuffer);
    gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(quads * 24), model->mesh.indices, GL_STATIC_DRAW);
    glstate_bindBuffer(GL_ARRAY_BUFFER, model->vertexBuffer);
    gl.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads * 80), model->mesh.vertices, GL_STATIC_DRAW);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, uint32_t(elementBound));
    glstate_bindBuffer(GL_ARRAY_BUFFER, uint32_t(arrayBound));
}

void voxel_freeBuffers(VoxelModel* model) {
    if (!model || !model->vertexBuffer) return;
    const GLuint names[2] = {model->vertexBuffer, model->indexBuffer};
    gl.deleteBuffers(2, names);
    model->vertexBuffer = 0;
    model->indexBuffer = 0;
}

namespace {

template <typename Visit> void forEachVoxelModel(Visit visit) {
    for (VoxelModel* model : voxelModels)
        if (model) visit(model);
    for (int32_t i = 0; i < modelCount; i++)
        if (modelList[i] && modelList[i]->kind == MODEL_KIND_VOXEL)
            visit(reinterpret_cast<VoxelModel*>(modelList[i]));
}

} // namespace

void voxel_freeSlotModel(int slot) {
    if (slot < 0 || slot >= MAXVOXELS) return;
    voxel_freeModel(voxelModels[slot]);
    voxelModels[slot] = nullptr;
}

int voxel_meshSlot(int slot, const char* fileName, float scale) {
    if (slot < 0 || slot >= MAXVOXELS) return 0;
    VoxelModel* model = voxel_loadModel(fileName);
    if (!model) return 0;
    voxel_freeSlotModel(slot);
    model->head.baseScale = scale;
    voxelModels[slot] = model;
    voxel_uploadBuffers(model);
    return 1;
}

void voxel_setSlotScale(int slot, float scale) {
    if (slot >= 0 && slot < MAXVOXELS && voxelModels[slot]) voxelModels[slot]->head.baseScale = scale;
}

void voxel_deleteAllBuffers() {
    forEachVoxelModel(voxel_freeBuffers);
}

void voxel_uploadAllBuffers() {
    forEachVoxelModel([](VoxelModel* model) {
        if (!model->vertexBuffer) voxel_uploadBuffers(model);
    });
}

void voxel_deleteAllTextures() {
    forEachVoxelModel(voxel_deleteTextures);
}
