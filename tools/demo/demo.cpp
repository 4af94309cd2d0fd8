// ostravel-demo-data: writes the bundled demo data into a folder: palette.dat with shade tables,
// tiles000.art with a few procedurally drawn textures, and demo.map, a handful of rooms of different
// heights joined through two-sided walls, with a pillar, a grated doorway, a raised platform, a sloped
// floor, an open sky over the east room, and lanterns, a banner and a rug as sprites. KR.GRP is the
// game's main data file, which the editor opens at every start and reports missing otherwise: a group
// holding the same palette and textures, as the game's own group holds the game's (the loose copies
// come first where both are found, and the render tool reads the folder).
//
//   ostravel-demo-data FOLDER
//
// Everything is drawn here from arithmetic alone, so the data is the project's own. Colour 0 is never
// drawn and no shade turns a colour into it: a view that still holds colour 0 somewhere has a hole.
#include "tools/gen/gen.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Eight colour ramps of 32 levels (index = ramp * 32 + level), level 31 the brightest.
enum Ramp { Grey, Brick, Wood, Blue, Stone, Sand, Moss, Slate };
constexpr uint8_t kRampColour[8][3] = {
    {63, 63, 63}, {62, 24, 14}, {54, 36, 18}, {22, 38, 62},
    {46, 46, 40}, {63, 55, 32}, {26, 52, 22}, {36, 40, 54},
};
constexpr int kShades = 32;
// The game draws its 3D message line ("Floor Relative ON") and frame rate in palette index 1 over black:
// here a light colour of its own, which no surface uses and no shade reaches (the grey ramp, whose first
// levels it takes, starts at level 2).
constexpr int kMessageColour = 1;
constexpr uint8_t kMessageRgb[3] = {63, 59, 40};

uint8_t colour(int ramp, int level) {
    const int lowest = ramp == Grey ? 2 : 1;
    level = level < lowest ? lowest : (level > 31 ? 31 : level);
    return uint8_t(ramp * 32 + level);
}

GenPalette makePalette() {
    GenPalette palette;
    for (int c = 0; c < 256; c++)
        for (int k = 0; k < 3; k++)
            palette.rgb[c * 3 + k] =
                c == kMessageColour ? kMessageRgb[k] : uint8_t(kRampColour[c / 32][k] * (c % 32) / 31);
    // Shade s darkens a level towards a third of its brightness; level 0 is never reached, so colour
    // 0 stays out of every drawn pixel.
    palette.shadeCount = kShades;
    palette.shades.resize(size_t(kShades) * 256);
    for (int s = 0; s < kShades; s++)
        for (int c = 0; c < 256; c++) {
            const int level = c % 32;
            const int darker = level - level * s * 2 / (3 * (kShades - 1));
            palette.shades[size_t(s) * 256 + c] =
                level == 0 || c == kMessageColour ? uint8_t(c) : colour(c / 32, darker);
        }
    palette.translucency.resize(65536);
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            palette.translucency[size_t(a) * 256 + b] =
                uint8_t(a / 32 == b / 32 ? (a + b) / 2 : (a < b ? a : b));
    return palette;
}

// A small deterministic hash for texture noise.
int noise(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return int((h ^ (h >> 16)) & 255);
}

constexpr int kSize = 64;

GenTile tileFrom(const std::vector<uint8_t>& rowMajor) {
    GenTile tile;
    tile.width = kSize;
    tile.height = kSize;
    tile.pixels = genart_columnMajor(kSize, kSize, rowMajor);
    return tile;
}

// Red bricks in running bond with grey mortar.
GenTile bricks() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const int row = y / 16;
            const int bx = (x + (row % 2) * 16) % 32;
            const bool mortar = y % 16 >= 14 || bx >= 30;
            p[y * kSize + x] =
                mortar
                    ? colour(Grey, 17 + noise(x, y, 1) % 3)
                    : colour(Brick, 20 + noise(x / 4, y / 4, row * 7 + bx / 30) % 6 + (y % 16 == 0 ? 4 : 0));
        }
    return tileFrom(p);
}

// Vertical wooden planks with grain lines and dark seams.
GenTile planks() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const int plank = x / 16;
            const bool seam = x % 16 == 15 || (y + plank * 23) % 64 == 0;
            const int grain = ((x % 16) * 3 + (y + plank * 11) / 9) % 5 == 0 ? -4 : 0;
            p[y * kSize + x] =
                seam ? colour(Wood, 7) : colour(Wood, 22 + plank % 2 * 3 + grain + noise(x, y, 2) % 2);
        }
    return tileFrom(p);
}

// Blue and white square tiles with grout.
GenTile tiles() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const bool grout = x % 16 == 0 || y % 16 == 0;
            const bool dark = (x / 16 + y / 16) % 2 == 1;
            p[y * kSize + x] = grout ? colour(Grey, 12) : dark ? colour(Blue, 24) : colour(Grey, 29);
        }
    return tileFrom(p);
}

// Rough stone blocks of uneven width, each with its own tone and speckles.
GenTile stone() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const int row = y / 21 < 3 ? y / 21 : 2;
            const int shift = row * 13;
            const int bx = (x + shift) % 64;
            const int block = bx < 24 ? 0 : (bx < 44 ? 1 : 2);
            const bool joint = y % 21 == 20 || bx == 0 || bx == 24 || bx == 44;
            const int tone = 16 + noise(block, row, 3) % 6 + noise(x, y, 4) % 4;
            p[y * kSize + x] = joint ? colour(Stone, 6) : colour(Stone, tone);
        }
    return tileFrom(p);
}

// Grey ceiling panels in a frame.
GenTile panels() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const int px = x % 32, py = y % 32;
            const bool frame = px < 2 || py < 2;
            const bool bevel = px == 2 || py == 2;
            p[y * kSize + x] = frame ? colour(Slate, 10) : bevel ? colour(Slate, 28) : colour(Slate, 20);
        }
    return tileFrom(p);
}

// Mossy green stone in irregular diamond cells.
GenTile moss() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const int u = (x + y) % 32, v = (x - y + 64) % 32;
            const bool line = u < 2 || v < 2;
            p[y * kSize + x] = line ? colour(Moss, 6) : colour(Moss, 15 + noise(x / 2, y / 2, 5) % 10);
        }
    return tileFrom(p);
}

// Sand-coloured floor flagstones.
GenTile flagstones() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const bool edge = x % 32 == 31 || (y + (x / 32) * 16) % 32 == 31;
            p[y * kSize + x] = edge ? colour(Sand, 9) : colour(Sand, 20 + noise(x, y, 6) % 5);
        }
    return tileFrom(p);
}

// Colour 255 is the see-through colour of masked walls and sprites.
constexpr uint8_t kClear = 255;

// Iron bars with a cross bar, clear between them: a masked wall.
GenTile grate() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const bool bar = x % 16 >= 6 && x % 16 < 10;
            const bool cross = y % 32 >= 14 && y % 32 < 18;
            p[y * kSize + x] = bar || cross ? colour(Slate, 8 + (x % 16 == 7 ? 10 : 4)) : kClear;
        }
    return tileFrom(p);
}

// A lantern on a post: a face sprite, clear around its outline.
GenTile lantern() {
    std::vector<uint8_t> p(kSize * kSize, kClear);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const int dx = x - 32;
            if (y >= 8 && y < 28 && dx >= -10 && dx < 10) { // the glass, brightest in the middle
                const bool frame = dx == -10 || dx == 9 || y == 8 || y == 27;
                p[y * kSize + x] =
                    frame ? colour(Grey, 6) : colour(Sand, 31 - (dx * dx + (y - 18) * (y - 18)) / 12);
            } else if ((y >= 4 && y < 8 && dx >= -6 && dx < 6) || (y >= 28 && y < 31 && dx >= -7 && dx < 7)) {
                p[y * kSize + x] = colour(Grey, 8);
            } else if (y >= 31 && dx >= -2 && dx < 2) { // the post
                p[y * kSize + x] = colour(Wood, 10 + (dx == -1 ? 6 : 0));
            }
        }
    return tileFrom(p);
}

// A blue banner with a gold diamond: a wall sprite.
GenTile banner() {
    std::vector<uint8_t> p(kSize * kSize, kClear);
    for (int y = 0; y < kSize; y++)
        for (int x = 8; x < 56; x++) {
            const int dx = x < 32 ? 31 - x : x - 32;
            if (y > 56 - (dx * 8) / 24) continue; // the swallow-tailed bottom edge
            const bool diamond = dx + (y > 28 ? y - 28 : 28 - y) < 14;
            p[y * kSize + x] = y < 3     ? colour(Wood, 12)
                               : diamond ? colour(Blue, 26)
                                         : colour(Brick, 18 + noise(x, y, 8) % 3);
        }
    return tileFrom(p);
}

// A round woven rug with rings: a floor sprite.
GenTile rug() {
    std::vector<uint8_t> p(kSize * kSize, kClear);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const int r2 = (x - 32) * (x - 32) + (y - 32) * (y - 32);
            if (r2 >= 31 * 31) continue;
            const int ring = r2 / 90;
            p[y * kSize + x] = ring % 3 == 0   ? colour(Sand, 26)
                               : ring % 3 == 1 ? colour(Brick, 16)
                                               : colour(Moss, 18);
        }
    return tileFrom(p);
}

// A sky of blue with pale clouds, lighter towards the horizon.
GenTile sky() {
    std::vector<uint8_t> p(kSize * kSize);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const int cloud = noise(x / 8, y / 6, 9) + noise((x + 4) / 8 % 8, (y + 3) / 6, 10);
            p[y * kSize + x] = cloud > 380 ? colour(Grey, 28 + (cloud - 380) / 40) : colour(Blue, 14 + y / 5);
        }
    return tileFrom(p);
}

// Tile numbers in tiles000.art.
enum Tile {
    TBricks,
    TPlanks,
    TTiles,
    TStone,
    TPanels,
    TMoss,
    TFlagstones,
    TGrate,
    TLantern,
    TSky,
    TRug,
    // The game keeps tiles 1 to 9 for face sprites (the editor's checker reports any other there), so
    // the wall-aligned banner takes a later number.
    TBanner,
    TileCount
};

GenSprite sprite(int sector, int32_t x, int32_t y, int32_t z, int16_t picnum, uint16_t cstat, int16_t ang,
                 uint8_t repeat) {
    GenSprite s;
    s.x = x;
    s.y = y;
    s.z = z;
    s.picnum = picnum;
    s.cstat = cstat;
    s.ang = ang;
    s.xrepeat = s.yrepeat = repeat;
    s.sectnum = int16_t(sector);
    return s;
}

void paintWalls(GenMap& map, int sector, int16_t picnum) {
    const GenSector& s = map.sectors[size_t(sector)];
    for (int w = s.wallptr; w < s.wallptr + s.wallnum; w++)
        map.walls[size_t(w)].picnum = picnum;
}

void paintPlanes(GenMap& map, int sector, int16_t ceiling, int16_t floor) {
    map.sectors[size_t(sector)].ceilingpicnum = ceiling;
    map.sectors[size_t(sector)].floorpicnum = floor;
}

// The rooms, in sector order:
//   0 hall (tall) with a square pillar, 1 doorway (low lintel), 2 east room, 3 raised platform in the
//   east room, 4 south room one step down, reached through an opening in the hall's south wall.
GenMap makeMap() {
    GenMap map;
    const int hall = genmap_addSector(
        map,
        {{0, 0}, {4096, 0}, {4096, 1792}, {4096, 2304}, {4096, 4096}, {2048, 4096}, {1024, 4096}, {0, 4096}},
        0, -32768);
    genmap_addLoop(map, hall, {{2560, 1280}, {3072, 1280}, {3072, 1792}, {2560, 1792}}); // the pillar
    const int door =
        genmap_addSector(map, {{4096, 1792}, {4608, 1792}, {4608, 2304}, {4096, 2304}}, 0, -12288);
    const int east = genmap_addSector(
        map, {{4608, 0}, {8192, 0}, {8192, 4096}, {4608, 4096}, {4608, 2304}, {4608, 1792}}, 0, -24576);
    genmap_addLoop(map, east, {{6144, 512}, {7680, 512}, {7680, 1536}, {6144, 1536}});
    const int platform =
        genmap_addSector(map, {{6144, 512}, {7680, 512}, {7680, 1536}, {6144, 1536}}, -4096, -24576);
    const int south = genmap_addSector(map,
                                       {{1024, 4096},
                                        {2048, 4096},
                                        {2048, 5120},
                                        {3584, 5120},
                                        {3584, 7168},
                                        {512, 7168},
                                        {512, 5120},
                                        {1024, 5120}},
                                       1024, -14336);
    genmap_joinSectors(map, hall, door);
    genmap_joinSectors(map, door, east);
    genmap_joinSectors(map, east, platform);
    genmap_joinSectors(map, hall, south);

    paintWalls(map, hall, TBricks);
    paintPlanes(map, hall, TPanels, TPlanks);
    // The pillar's walls follow the hall's outer loop in the hall's wall range.
    for (int w = map.sectors[size_t(hall)].wallptr + 8; w < map.sectors[size_t(hall)].wallptr + 12; w++)
        map.walls[size_t(w)].picnum = TStone;
    paintWalls(map, door, TStone);
    paintPlanes(map, door, TStone, TFlagstones);
    paintWalls(map, east, TStone);
    paintPlanes(map, east, TPlanks, TTiles);
    // The platform's edge as seen from the east room: the inner loop's walls.
    for (int w = map.sectors[size_t(east)].wallptr + 6; w < map.sectors[size_t(east)].wallptr + 10; w++)
        map.walls[size_t(w)].picnum = TTiles;
    paintWalls(map, platform, TTiles);
    paintPlanes(map, platform, TPlanks, TFlagstones);
    paintWalls(map, south, TMoss);
    paintPlanes(map, south, TStone, TFlagstones);

    // The east room and its platform are open to the sky.
    for (const int open : {east, platform}) {
        map.sectors[size_t(open)].ceilingstat |= 1;
        map.sectors[size_t(open)].ceilingpicnum = TSky;
    }
    // The south room's floor slopes down away from the hall (hinged on its first wall, the opening).
    map.sectors[size_t(south)].floorstat |= 2;
    map.sectors[size_t(south)].floorheinum = 512;
    // Iron bars across the doorway's hall side: the wall's masked picture.
    const int doorway = genmap_findWall(map, 4096, 1792, 4096, 2304);
    if (doorway >= 0) {
        map.walls[size_t(doorway)].cstat |= 0x10;
        map.walls[size_t(doorway)].overpicnum = TGrate;
        const int back = map.walls[size_t(doorway)].nextwall;
        if (back >= 0) {
            map.walls[size_t(back)].cstat |= 0x10;
            map.walls[size_t(back)].overpicnum = TGrate;
        }
    }
    // Lanterns either side of the way to the doorway, a banner on the hall's north wall, a rug on the
    // hall's floor, and a see-through lantern on the platform.
    map.sprites.push_back(sprite(hall, 2300, 1100, 0, TLantern, 0, 0, 40));
    map.sprites.push_back(sprite(hall, 2300, 2900, 0, TLantern, 0, 0, 40));
    map.sprites.push_back(sprite(hall, 1600, 24, -12288, TBanner, 0x10, 512, 48));
    map.sprites.push_back(sprite(hall, 1500, 2800, -16, TRug, 0x20, 0, 48));
    map.sprites.push_back(sprite(platform, 6900, 1024, -4096, TLantern, 0x2, 0, 40));

    // The game keeps the view's visibility in sector 0's extra: the engine's usual 512, so the rooms
    // darken with distance as the editor opens the map.
    map.sectors[size_t(hall)].extra = 512;

    // Start in the hall, west of the pillar, facing the doorway, with the eyes at the editor's walking
    // height (58 * 256 above the floor), so the view holds still when the editor opens the map.
    map.startX = 1024;
    map.startY = 2048;
    map.startZ = -58 * 256;
    map.startAngle = 0;
    map.startSector = int16_t(hall);
    return map;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ostravel-demo-data FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    GenArt art;
    art.magic = false;
    art.tiles = {bricks(),     planks(), tiles(),   stone(), panels(), moss(),
                 flagstones(), grate(),  lantern(), sky(),   rug(),    banner()};
    const GenMap map = makeMap();
    std::vector<GenGroupEntry> mainData(2);
    mainData[0].name = "PALETTE.DAT";
    mainData[0].data = genpal_write(makePalette());
    mainData[1].name = "TILES000.ART";
    mainData[1].data = genart_write(art);
    if (gen_writeFile(folder + "/palette.dat", mainData[0].data) != 0 ||
        gen_writeFile(folder + "/tiles000.art", mainData[1].data) != 0 ||
        gen_writeFile(folder + "/KR.GRP", gengroup_writeGrp(mainData)) != 0 ||
        genmap_writeFile(folder + "/demo.map", map) != 0) {
        std::fprintf(stderr, "ostravel-demo-data: cannot write into \"%s\"\n", folder.c_str());
        return 1;
    }
    return 0;
}
