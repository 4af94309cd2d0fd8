// The lit renderer's frame in a real GL context (Xvfb, Mesa's software driver) against the software
// renderer: the same map and pose drawn by both, the GL frame read back and each pixel turned into the
// palette index of its colour, then compared index by index. The palette's shade tables are the
// identity, so shading cannot differ; textured tiles make every texel its own index.

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_2d.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_scene.h"
#include "engine/luster/luster_state.h"
#include "engine/map/geometry.h"
#include "engine/luster/luster_view.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_rotatesprite.h"
#include "engine/prism/prism_text.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/draw2d/text.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/luster_gl_fixture.h"
#include "tests/display/portal_map.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// 64 tiles of 16 x 16: texel (x, y) of tile k is index (k * 37 + x * 7 + y * 3) % 254 + 1, or with
// `flat` every texel of tile k is index k + 1 (each surface one colour: outlines only).
void lusterSceneWriteArt(const std::string& folder, bool flat) {
    GenArt art;
    for (int k = 0; k < 64; k++) {
        GenTile tile = texturedTile(k);
        if (flat) tile.pixels.assign(256, uint8_t(k + 1));
        art.tiles.push_back(tile);
    }
    genart_writeFile(folder + "/tiles000.art", art);
    writePalette(folder);
}

class LusterSceneGlTest : public LusterGlFixture {
protected:
    LusterSceneGlTest() : LusterGlFixture("luster scene test") {}
    void load(const GenMap& map, bool flat = true) {
        lusterSceneWriteArt(tempDir(), flat);
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        assignTestPictures();
    }
    // The share of pixels whose palette index agrees between the software renderer and Luster.
    double compare(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector, const char* name,
                   int32_t horizon = 100) {
        const std::vector<uint8_t> software = softwareFrame(x, y, z, angle, sector, horizon);
        const std::vector<uint8_t> rgba = lusterRgba(x, y, z, angle, sector, horizon);
        const std::vector<int> luster = paletteIndices(rgba);
        int same = 0;
        for (size_t i = 0; i < software.size(); i++)
            same += luster[i] == software[i];
        if (getenv("LUSTER_SCENE_DUMP")) {
            dumpGlFrame(std::string("/tmp/luster_scene_") + name + ".ppm", rgba);
            dumpIndexedFrame(std::string("/tmp/luster_scene_sw_") + name + ".ppm", software);
        }
        const double fraction = double(same) / (W * H);
        std::printf("%s: %.2f %% the same\n", name, 100 * fraction);
        return fraction;
    }

    // Where the software renderer draws sky: the pixels that change when every parallaxed floor's and
    // ceiling's tile is filled with one index and then with another.
    std::vector<bool> softwareSky(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector,
                                  int32_t horizon) {
        std::vector<int> skyTiles;
        for (int s = 0; s < numsectors; s++) {
            if (sectors[s].ceilingstat & 1) skyTiles.push_back(sectors[s].ceilingpicnum);
            if (sectors[s].floorstat & 1) skyTiles.push_back(sectors[s].floorpicnum);
        }
        std::sort(skyTiles.begin(), skyTiles.end());
        skyTiles.erase(std::unique(skyTiles.begin(), skyTiles.end()), skyTiles.end());
        std::vector<std::vector<uint8_t>> saved;
        std::vector<uint8_t> frames[2];
        for (int pass = 0; pass < 2; pass++) {
            for (const int tile : skyTiles) {
                if (!tilePixels[tile]) tiles_loadTile(tile);
                const size_t bytes = size_t(tileSize[tile].x) * size_t(tileSize[tile].y);
                if (pass == 0) saved.emplace_back(tilePixels[tile], tilePixels[tile] + bytes);
                std::memset(tilePixels[tile], pass == 0 ? 1 : 2, bytes);
            }
            frames[pass] = softwareFrame(x, y, z, angle, sector, horizon);
        }
        for (size_t i = 0; i < skyTiles.size(); i++)
            std::memcpy(tilePixels[skyTiles[i]], saved[i].data(), saved[i].size());
        std::vector<bool> sky(size_t(W) * H);
        for (size_t i = 0; i < sky.size(); i++)
            sky[i] = frames[0][i] == 1 && frames[1][i] == 2;
        return sky;
    }
    struct SkyComparison {
        double overall;  // outside the sky alike pixel by pixel, inside it of a sky colour
        double outside;  // the share alike outside the sky
        int skyPixels;   // pixels of sky in the software frame
        double inSet;    // the share of Luster's sky pixels whose colour the software sky has
        double coverage; // the share of the software's sky pixels whose colour Luster's sky has
    };
    // The software renderer's frame against Luster's where the sky is compared as sets of colours:
    // Luster's sky is a cylinder around the camera, the software renderer's a band of texture columns,
    // so the same colours show in other places.
    SkyComparison compareWithSky(int32_t x, int32_t y, int32_t z, int16_t angle, int16_t sector,
                                 const char* name, int32_t horizon = 100) {
        const std::vector<bool> sky = softwareSky(x, y, z, angle, sector, horizon);
        const std::vector<uint8_t> software = softwareFrame(x, y, z, angle, sector, horizon);
        // A frame draws the sky the frame before it found, as the editor's frames follow each other.
        lusterFrame(x, y, z, angle, sector, horizon);
        const std::vector<int> luster = lusterFrame(x, y, z, angle, sector, horizon);
        bool softwareColours[256] = {}, lusterColours[257] = {};
        for (size_t i = 0; i < sky.size(); i++)
            if (sky[i]) {
                softwareColours[software[i]] = true;
                lusterColours[luster[i] + 1] = true;
            }
        SkyComparison c = {};
        int same = 0, outsideSame = 0, inSet = 0, covered = 0;
        for (size_t i = 0; i < sky.size(); i++) {
            if (sky[i]) {
                c.skyPixels++;
                const bool in = luster[i] >= 0 && softwareColours[luster[i]];
                inSet += in;
                same += in;
                covered += lusterColours[software[i] + 1];
            } else {
                const bool alike = luster[i] == software[i];
                outsideSame += alike;
                same += alike;
            }
        }
        c.overall = double(same) / (W * H);
        c.outside = double(outsideSame) / std::max(1, W * H - c.skyPixels);
        c.inSet = c.skyPixels ? double(inSet) / c.skyPixels : 1.0;
        c.coverage = c.skyPixels ? double(covered) / c.skyPixels : 1.0;
        std::printf("%s: %.2f %% alike (%.2f %% outside the sky; sky %d pixels, %.2f %% of a sky colour, "
                    "%.2f %% of the software sky's colours shown)\n",
                    name, 100 * c.overall, 100 * c.outside, c.skyPixels, 100 * c.inSet, 100 * c.coverage);
        if (getenv("LUSTER_SCENE_DUMP")) {
            FILE* f = std::fopen((std::string("/tmp/luster_scene_sky_") + name + ".pgm").c_str(), "wb");
            std::fprintf(f, "P5 %d %d 255\n", W, H);
            for (const bool b : sky)
                std::fputc(b ? 255 : 0, f);
            std::fclose(f);
            dumpIndexedFrame(std::string("/tmp/luster_scene_") + name + ".ppm", luster);
            dumpIndexedFrame(std::string("/tmp/luster_scene_sw_") + name + ".ppm", software);
        }
        return c;
    }
};

// Each surface in one colour of its own: the outlines of walls, floors and ceilings agree with the
// software renderer's but for edge pixels.
TEST_F(LusterSceneGlTest, TwoRoomsMatchTheSoftwareRenderer) {
    load(genmap_twoRooms());
    EXPECT_GE(compare(-1500, 300, -6000, 40, 0, "tworooms"), 0.98);
    EXPECT_FALSE(lusterScene.externalView);
}

TEST_F(LusterSceneGlTest, RoomsWithWindowsMatchTheSoftwareRenderer) {
    load(genmap_roomsWithWindows(3, 3));
    int32_t x = 0, y = 0;
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
        x += walls[w].x / sectors[0].wallnum, y += walls[w].y / sectors[0].wallnum;
    EXPECT_GE(compare(x, y, sectors[0].floorz - 6000, 200, 0, "windows"), 0.98);
}

TEST_F(LusterSceneGlTest, SlopedRoomsMatchTheSoftwareRenderer) {
    load(genmap_slopedRooms(2, 2));
    int32_t x = 0, y = 0;
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
        x += walls[w].x / sectors[0].wallnum, y += walls[w].y / sectors[0].wallnum;
    EXPECT_GE(compare(x, y, sectors[0].floorz - 6000, 300, 0, "sloped"), 0.95);
}

// A one-way wall of over-picture 560 is a mirror: the wall behind the camera, of a colour found nowhere
// else, shows only inside the mirror's screen area, which is found by drawing the same wall as a plain
// one-way wall of a colour of its own first.
// With the map moved along x the mirror's plane lies off the origin, and the reflection must carry the
// plane's offset as well as turn the view.
class LusterMirrorGlTest : public LusterSceneGlTest {
protected:
    void mirrorCase(int32_t shift) {
        GenMap map = genmap_twoRooms();
        for (GenWall& w : map.walls)
            w.x += shift;
        load(map);
        const int mirror = 1, behind = 3;
        ASSERT_EQ(walls[behind].x, -2048 + shift);
        for (int w = 0; w < numwalls; w++)
            if (w != behind) walls[w].picnum = walls[w].overpicnum = 5;
        for (int s = 0; s < numsectors; s++)
            sectors[s].floorpicnum = 6, sectors[s].ceilingpicnum = 7;
        walls[behind].picnum = 40;
        // The camera mirrored in the wall's plane (x = shift), looking through the opening.
        const std::vector<uint8_t> reflected = softwareFrame(shift + 1000, 200, -6000, 1024, 1, 100);
        walls[mirror].cstat = 0x20;
        walls[mirror].overpicnum = 41;
        const std::vector<int> plain = lusterFrame(shift - 1000, 200, -6000, 0, 0);
        walls[mirror].overpicnum = LUSTER_MIRROR_PICTURE;
        const std::vector<int> mirrored = lusterFrame(shift - 1000, 200, -6000, 0, 0);
        int area = 0, seen = 0, outside = 0;
        for (size_t i = 0; i < plain.size(); i++) {
            area += plain[i] == 42;
            EXPECT_NE(plain[i], 41) << "the wall behind the camera seen directly";
            if (mirrored[i] == 41) {
                seen++;
                outside += plain[i] != 42;
            }
        }
        EXPECT_GT(area, 1000);
        EXPECT_GT(seen, area / 10);
        EXPECT_EQ(outside, 0);

        // What the mirror shows is what the mirrored camera sees through the opening, left and right
        // swapped: the software renderer's frame of that pose, flipped, agrees with the mirror's pixels (a
        // shifted or scaled image would not).
        int agree = 0, behindAgree = 0, behindSeen = 0;
        for (int y = 0; y < H; y++)
            for (int x = 1; x < W; x++) {
                const size_t i = size_t(y) * W + size_t(x);
                if (plain[i] != 42) continue;
                const int software = reflected[size_t(y) * W + size_t(W - x)];
                agree += mirrored[i] == software;
                behindSeen += software == 41;
                behindAgree += software == 41 && mirrored[i] == 41;
            }
        // The software renderer's column x is the mirrored column W - x; only edge pixels may differ, and a
        // shift by one column leaves a whole column of the wall behind unmatched.
        EXPECT_GE(agree * 100, area * 99) << agree << " of " << area;
        EXPECT_GT(behindSeen, area / 10);
        EXPECT_LE((behindSeen - behindAgree) * 200, behindSeen) << behindAgree << " of " << behindSeen;
    }
};

TEST_F(LusterMirrorGlTest, TheWallBehindShowsOnlyInTheMirror) {
    mirrorCase(0);
}

TEST_F(LusterMirrorGlTest, AMirrorOffTheOriginShowsTheWallBehindInPlace) {
    mirrorCase(3000);
}

// A portal whose opening closes at one end only (the neighbour's sloped floor rises above the ceiling,
// or its sloped ceiling falls below the floor, part of the way along the wall) still leads on: the room
// beyond shows through the rest of the opening as in the software renderer. Each surface in a colour of
// its own; at either end of the wall, the neighbour's slope hinged on the wall opposite.
TEST_F(LusterSceneGlTest, APortalClosedAtOneEndShowsTheRoomBeyond) {
    for (const PortalRow& row : portalRows()) {
        SCOPED_TRACE(row.name);
        GenMap map = portalMap(row);
        ASSERT_EQ(map.sectors.size(), 2u);
        load(map);
        // Closed at exactly one end of the shared wall.
        int closedEnds = 0;
        for (const int32_t y : {-1024, 1024}) {
            int32_t c[2], f[2];
            for (int s = 0; s < 2; s++)
                sectorGetCeilFlorZ(s, 0, y, &c[s], &f[s]);
            closedEnds += std::min(f[0], f[1]) <= std::max(c[0], c[1]);
        }
        ASSERT_EQ(closedEnds, 1);
        bool beyond[256] = {};
        beyond[sectors[1].ceilingpicnum + 1] = beyond[sectors[1].floorpicnum + 1] = true;
        for (int w = sectors[1].wallptr; w < sectors[1].wallptr + sectors[1].wallnum; w++)
            beyond[walls[w].picnum + 1] = true;
        const int32_t x = -1700, y = -150, z = -6000;
        const int16_t angle = 30;
        const std::vector<uint8_t> software = softwareFrame(x, y, z, angle, 0, 100);
        const std::vector<int> lit = lusterFrame(x, y, z, angle, 0);
        int through = 0, same = 0, alike = 0;
        for (size_t i = 0; i < software.size(); i++) {
            alike += lit[i] == software[i];
            if (!beyond[software[i]]) continue;
            through++;
            same += lit[i] == software[i];
        }
        std::printf("%s: %d pixels of the room beyond, %d alike; %.2f %% of the frame alike\n", row.name,
                    through, same, 100.0 * alike / (W * H));
        EXPECT_GE(through, 1500);
        EXPECT_GE(same, through * 0.95);
        EXPECT_GE(alike, W * H * 0.95);
    }
}

// Face, wall and floor sprites (flipped or not) in an otherwise plain room, compared only where the
// software renderer draws sprites: the lit renderer shows the same texels there, and draws no sprite
// pixels elsewhere (a sprite of the wrong size or place fails both).
TEST_F(LusterSceneGlTest, SpritesMatchTheSoftwareRenderer) {
    const uint16_t kinds[] = {0, 0x4, 0x10, 0x10 | 0x8, 0x20, 0x20 | 0x8, 0x20 | 0x4};
    GenMap map = genmap_boxRoom();
    int k = 0;
    for (const uint16_t cstat : kinds) {
        GenSprite s;
        s.x = 0;
        s.y = -720 + 240 * k;
        s.z = (cstat & 0x20) ? 0 : -200; // floor sprites lie on the floor
        s.picnum = 12;
        s.xrepeat = 64;
        s.yrepeat = 64;
        s.cstat = cstat;
        s.xoffset = int8_t(k % 2 ? 3 : -2);
        s.yoffset = int8_t(k % 3 ? -2 : 3);
        s.ang = int16_t((cstat & 0x20) ? 512 : 1024);
        s.sectnum = 0;
        map.sprites.push_back(s);
        k++;
    }
    load(map, false);
    for (int i = 0; i < k; i++)
        sprites[i].cstat |= 0x8000;
    const std::vector<uint8_t> bare = softwareFrame(-1000, 0, -8000, 0, 0, 100);
    const std::vector<int> lusterBare = lusterFrame(-1000, 0, -8000, 0, 0);
    for (int i = 0; i < k; i++)
        sprites[i].cstat &= uint16_t(~0x8000);
    const std::vector<uint8_t> software = softwareFrame(-1000, 0, -8000, 0, 0, 100);
    const std::vector<int> lit = lusterFrame(-1000, 0, -8000, 0, 0);
    const auto [area, same, stray] = frameAgreement(software, bare, lit, lusterBare);
    std::printf("sprites: %d pixels, %d alike, %d drawn elsewhere\n", area, same, stray);
    EXPECT_GT(area, 3000);
    EXPECT_GE(same * 100, area * 90) << same << " of " << area;
    EXPECT_LE(stray * 100, area * 5) << stray << " sprite pixels where the software renderer shows none";
}

// Screen tiles and text in render mode 4 (drawn through Prism's 2D routines with the lit renderer's
// materials) against the software renderer: turned and unturned tiles cover the same pixels, and an
// unturned one at its own size shows the same texels away from its edges (there every pixel centre is
// a texel centre, so the lit renderer's sampler cannot blend); both font sizes glyph for glyph (the small
// font's GL glyphs a row higher, as in Prism).
TEST_F(LusterSceneGlTest, ScreenTilesAndTextInModeFourMatchTheSoftwareRenderer) {
    load(genmap_boxRoom(), false);
    const struct {
        int16_t a;
        int32_t z;
    } tiles[] = {{0, 65536}, {0, 2 * 65536}, {300, 2 * 65536}, {-300, 3 * 65536}, {1400, 3 * 65536}};
    const char* text = "Mode 4 ^77text 0123";
    for (const auto& c : tiles) {
        SCOPED_TRACE(c.a);
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        std::memset(renderview_frame(), 0, size_t(W) * H);
        rotatesprite(160 << 16, 150 << 16, c.z, c.a, 3, 0, 0, 0x48, 0, 0, 0, 0, W - 1, H - 1);
        printext256(6, 20, 31, 2, text, 0);
        printext256(6, 40, 31, 2, text, 1);
        const std::vector<uint8_t> software(renderview_frame(), renderview_frame() + size_t(W) * H);

        currentRendmode = 4;
        videoModeTag = VIDEO_MODE_TAG_3D;
        bpp = 32;
        xdimFloat = float(W);
        ydimFloat = float(H);
        prism_setupGL();
        ASSERT_EQ(luster_startup(), 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        prism_dorotatesprite(160 << 16, 150 << 16, c.z, c.a, 3, 0, 0, 0x48, 0, 0, 0, 0, W - 1, H - 1, 0);
        EXPECT_EQ(luster_printText(6, 20, 31, 2, text, 0), 0);
        EXPECT_EQ(luster_printText(6, 40, 31, 2, text, 1), 0);
        const std::vector<uint8_t> rgba = readGlFrame();
        const std::vector<int> gl = paletteIndices(rgba);
        luster_shutdown();
        videoModeTag = 0;
        bpp = 8;
        currentRendmode = 0;

        const auto sw = [&software](int x, int y) { return int(software[size_t(y) * W + x]); };
        const auto at = [&gl](int x, int y) { return gl[size_t(y) * W + x]; };
        const auto covered = [&rgba](int x, int y) {
            const uint8_t* p = &rgba[(size_t(H - 1 - y) * W + x) * 4];
            return p[0] != 0 || p[1] != 0 || p[2] != 0;
        };
        int area = 0, coverDiffers = 0, inner = 0, same = 0;
        for (int y = 61; y < H - 1; y++)
            for (int x = 1; x < W - 1; x++) {
                area += sw(x, y) != 0;
                coverDiffers += (sw(x, y) != 0) != covered(x, y);
                bool in = true;
                for (int dy = -1; dy <= 1 && in; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if (sw(x + dx, y + dy) == 0 || !covered(x + dx, y + dy)) in = false;
                if (!in) continue;
                inner++;
                same += at(x, y) == sw(x, y);
            }
        ASSERT_GT(area, 200);
        // Only edge pixels may be covered by one renderer alone.
        EXPECT_LE(coverDiffers * 100, area * 8) << coverDiffers << " of " << area;
        if (c.a == 0 && c.z == 65536) {
            EXPECT_GE(same * 100, inner * 97) << same << " of " << inner;
        }

        const auto glyph = [](int v) { return v == 31 || v == 77; };
        int differ = 0, lit = 0;
        for (int y = 20; y < 28; y++)
            for (int x = 6; x < W - 1; x++) {
                differ += glyph(at(x, y)) != glyph(sw(x, y));
                lit += glyph(sw(x, y));
            }
        for (int y = 41; y < 47; y++)
            for (int x = 6; x < W - 1; x++) {
                differ += glyph(at(x, y - 1)) != glyph(sw(x, y));
                lit += glyph(sw(x, y));
            }
        EXPECT_GT(lit, 150);
        EXPECT_EQ(differ, 0);
    }
}

// Textured, every texel its own index: with both renderers' rays through the same screen points the
// texels of walls, floors and ceilings agree. A fifth of a texel's shift in u or v of either the planes
// or the walls brings this under 92 %; without the half-pixel alignment it is about 45 %.
TEST_F(LusterSceneGlTest, TexturedTwoRoomsMatchTheSoftwareRenderer) {
    load(genmap_twoRooms(), false);
    EXPECT_GE(compare(-1500, 300, -6000, 40, 0, "tworooms_textured"), 0.95);
}

// Walls panned vertically and across on tiles whose height is a power of two (16), in two rooms and
// around windows (upper and lower parts).
TEST_F(LusterSceneGlTest, PannedWallsMatchTheSoftwareRenderer) {
    const struct {
        const char* name;
        uint8_t ypanning, xpanning;
    } cases[] = {{"ypanned", 37, 0}, {"xpanned", 0, 5}, {"bothpanned", 101, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(genmap_roomsWithWindows(3, 3), false);
        for (int w = 0; w < numwalls; w++) {
            walls[w].ypanning = uint8_t(c.ypanning * (w % 5 + 1));
            walls[w].xpanning = uint8_t(c.xpanning * (w % 3 + 1));
        }
        int32_t x = 0, y = 0;
        for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
            x += walls[w].x / sectors[0].wallnum, y += walls[w].y / sectors[0].wallnum;
        // About 98.9 % agree; a panning off by a 256th of the tile leaves 97 %.
        EXPECT_GE(compare(x, y, sectors[0].floorz - 6000, 200, 0, c.name), 0.98);
    }
}

// Upper and lower wall parts around the windows, and sloped floors and ceilings.
TEST_F(LusterSceneGlTest, TexturedWindowsAndSlopesMatchTheSoftwareRenderer) {
    const struct {
        GenMap map;
        int16_t angle;
        const char* name;
    } cases[] = {{genmap_roomsWithWindows(3, 3), 200, "windows_textured"},
                 {genmap_slopedRooms(2, 2), 300, "sloped_textured"}};
    for (const auto& c : cases) {
        load(c.map, false);
        int32_t x = 0, y = 0;
        for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
            x += walls[w].x / sectors[0].wallnum, y += walls[w].y / sectors[0].wallnum;
        EXPECT_GE(compare(x, y, sectors[0].floorz - 6000, c.angle, 0, c.name), 0.95) << c.name;
    }
}

// The bundled demo's map and textures, seen from each of its demo views, with an identity-shade palette
// in place of the demo's own so that only geometry and texels can differ. Both frames have the
// doorway's grate (a masked wall).
TEST_F(LusterSceneGlTest, DemoViewsMatchTheSoftwareRenderer) {
    const int16_t startSector = loadDemo();
    ASSERT_GE(startSector, 0);
    // The share of pixels alike, per view, the sky's pixels by colour alone. Level views differ at
    // edges. A raised or lowered view (horizon other than 100) differs over nearly every surface by
    // design: Luster turns the camera by atan((horizon - 100) / 128) where the software renderer shifts
    // the rows, so there only the gross picture is held. The start view stands on round numbers: many
    // of its pixel-corner rays meet a texel edge exactly (the eye 70 texels below the ceiling, walls
    // 1536 and 3072 ahead at 1.2 texels a pixel, the centre column on a texel edge), and there the
    // software renderer's truncating fixed-point steps fall a hair short of the edge in places where
    // Luster's floats land on it: one-texel differences along every fifth row or column. One unit off
    // that position the two agree on 99 % (held below).
    const std::map<std::string, double> least = {
        {"start", 0.94},      {"hall-corner", 0.96},  {"east-room", 0.99}, {"platform", 0.985},
        {"south-room", 0.40}, {"looking-down", 0.22}, {"north-wall", 0.97}};
    std::FILE* views = std::fopen(OSTRAVEL_SOURCE_DIR "/tools/demo/views.txt", "r");
    ASSERT_NE(views, nullptr);
    char line[256];
    int count = 0;
    while (std::fgets(line, sizeof line, views)) {
        char name[64];
        int x, y, z, angle, horizon;
        if (line[0] == '#' ||
            std::sscanf(line, "%63s %d %d %d %d %d", name, &x, &y, &z, &angle, &horizon) != 6)
            continue;
        int16_t sector = startSector;
        updatesector(x, y, &sector);
        ASSERT_GE(sector, 0) << name;
        count++;
        ASSERT_EQ(least.count(name), 1u) << name;
        const SkyComparison c = compareWithSky(x, y, z, int16_t(angle), sector, name, horizon);
        EXPECT_GE(c.overall, least.at(name)) << name;
        // Luster's sky shows the software sky's colours and nearly all of them.
        EXPECT_GE(c.inSet, 0.99) << name;
        EXPECT_GE(c.coverage, 0.97) << name;
    }
    std::fclose(views);
    EXPECT_EQ(count, 7);
    int16_t sector = startSector;
    updatesector(1025, 2049, &sector);
    EXPECT_GE(compare(1025, 2049, -14847, 0, sector, "start-off-edges"), 0.985);
}

// The demo's views under the open sky against Prism: alike pixel by pixel outside the software
// renderer's sky, and in it Luster's cylinder shows the colours of Prism's sky and nearly all of them.
TEST_F(LusterSceneGlTest, SkyViewsMatchPrism) {
    const int16_t start = loadDemo();
    ASSERT_GE(start, 0);
    const int32_t indexed = r_useindexedcolortextures, interpolate = r_shadeinterpolate;
    r_useindexedcolortextures = 1;
    r_shadeinterpolate = 0;
    const struct {
        const char* name;
        int32_t x, y, z;
        int16_t angle;
    } views[] = {{"east-room", 5100, 3600, -8192, 1792}, {"platform", 7400, 1200, -12288, 1024}};
    for (const auto& v : views) {
        int16_t sector = start;
        updatesector(v.x, v.y, &sector);
        ASSERT_GE(sector, 0) << v.name;
        const std::vector<bool> sky = softwareSky(v.x, v.y, v.z, v.angle, sector, 100);
        const std::vector<int> prism = prismFrame(v.x, v.y, v.z, v.angle, sector, 100);
        lusterFrame(v.x, v.y, v.z, v.angle, sector); // finds the sky the next frame draws
        const std::vector<int> luster = lusterFrame(v.x, v.y, v.z, v.angle, sector);
        bool prismColours[257] = {}, lusterColours[257] = {};
        int skyPixels = 0, outside = 0, outsideSame = 0;
        for (size_t i = 0; i < sky.size(); i++) {
            if (sky[i]) {
                skyPixels++;
                prismColours[prism[i] + 1] = lusterColours[luster[i] + 1] = true;
            } else {
                outside++;
                outsideSame += luster[i] >= 0 && luster[i] == prism[i];
            }
        }
        int inSet = 0, covered = 0;
        for (size_t i = 0; i < sky.size(); i++)
            if (sky[i]) {
                inSet += luster[i] >= 0 && prismColours[luster[i] + 1];
                covered += prism[i] >= 0 && lusterColours[prism[i] + 1];
            }
        std::printf("%s against Prism: %.2f %% alike outside the sky; sky %d pixels, %.2f %% of a Prism sky "
                    "colour, %.2f %% of Prism's sky colours shown\n",
                    v.name, 100.0 * outsideSame / outside, skyPixels, 100.0 * inSet / skyPixels,
                    100.0 * covered / skyPixels);
        ASSERT_GT(skyPixels, W * H / 5) << v.name;
        EXPECT_GE(double(outsideSame) / outside, 0.97) << v.name;
        EXPECT_GE(double(inSet) / skyPixels, 0.99) << v.name;
        EXPECT_GE(double(covered) / skyPixels, 0.97) << v.name;
    }
    r_useindexedcolortextures = indexed;
    r_shadeinterpolate = interpolate;
}

// Material buckets change how the planes reach GL, not the picture: the demo's views drawn with buckets
// on show what they show with buckets off (which the tests above hold against the software renderer),
// but for a few pixels where the batched and the direct copy of a plane round a depth differently. A
// level view, a lowered one and one under the open sky (whose depth-only planes are drawn before the
// buckets).
TEST_F(LusterSceneGlTest, BucketedDemoFramesMatchTheDirectOnes) {
    const int16_t start = loadDemo();
    ASSERT_GE(start, 0);
    // One start with buckets on (their index buffer is mapped at the start); a frame with them off then
    // draws every plane directly.
    ASSERT_EQ(renderview_openFrame(W, H), 0);
    setaspect(65536, 81920);
    currentRendmode = 4;
    bpp = 32;
    prism_setupGL();
    r_pr_buckets = 1;
    ASSERT_EQ(luster_startup(), 1);
    if (!lusterState.mapIndexMapping) GTEST_SKIP() << "buckets need buffer storage";
    const struct {
        const char* name;
        int32_t x, y, z;
        int16_t angle;
        int32_t horizon;
    } views[] = {{"hall-corner", 3800, 500, -8192, 720, 100},
                 {"looking-down", 1800, 1500, -8192, 256, 60},
                 {"platform", 7400, 1200, -12288, 1024, 100}};
    for (const auto& v : views) {
        int16_t sector = start;
        updatesector(v.x, v.y, &sector);
        ASSERT_GE(sector, 0) << v.name;
        const auto frame = [&](int buckets) {
            r_pr_buckets = buckets;
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            drawrooms(v.x, v.y, v.z, v.angle << 16, v.horizon << 16, sector);
            drawmasked();
            return readGlFrame();
        };
        frame(1); // finds the sky the next frames draw
        const std::vector<uint8_t> direct = frame(0), bucketed = frame(1);
        int differ = 0, drawn = 0;
        for (size_t i = 0; i < direct.size(); i += 4) {
            differ += std::memcmp(&direct[i], &bucketed[i], 3) != 0;
            drawn += direct[i] || direct[i + 1] || direct[i + 2];
        }
        std::printf("%s: %d pixels differ with buckets, %d drawn\n", v.name, differ, drawn);
        EXPECT_GE(drawn, W * H * 9 / 10) << v.name;
        // Mesa's rounding leaves up to 6 pixels to the batched copies; a frame left to the buckets alone
        // (their one shade per picture) differs in over a hundred.
        EXPECT_LE(differ, 40) << v.name;
    }
    r_pr_buckets = 0;
    luster_shutdown();
    bpp = 8;
    currentRendmode = 0;
}

} // namespace

// A screen tile in the lit renderer's mode goes through Luster's material for the tile, with the ART
// mapping (the tile's indices looked up in Luster's own program) and without it: a tile of one colour
// at twice its size covers its 32 x 32 square and nothing else.
TEST_F(LusterSceneGlTest, AScreenTileShowsInRenderMode4) {
    load(genmap_twoRooms());
    uint8_t tileColour[3];
    paletteColour(21, tileColour); // tile 20 is index 21 throughout
    for (int artMapping = 1; artMapping >= 0; artMapping--) {
        SCOPED_TRACE(testing::Message() << "r_pr_artmapping " << artMapping);
        r_pr_artmapping = artMapping;
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        currentRendmode = 4;
        videoModeTag = VIDEO_MODE_TAG_3D;
        bpp = 32;
        xdimFloat = float(W);
        ydimFloat = float(H);
        prism_setupGL();
        ASSERT_EQ(luster_startup(), 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Top-left placed, square texels, opaque.
        prism_dorotatesprite(100 << 16, 60 << 16, 2 * 65536, 0, 20, 0, 0, 0x10 | 0x8 | 0x40, 0, 0, 0, 0,
                             W - 1, H - 1, 0);
        const std::vector<uint8_t> rgba = readGlFrame();
        luster_shutdown();
        bpp = 8;
        currentRendmode = 0;
        videoModeTag = 0;
        int inside = 0, outside = 0;
        for (int row = 0; row < H; row++)
            for (int col = 0; col < W; col++) {
                const uint8_t* p = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                const bool tile =
                    p[0] == tileColour[0] * 4 && p[1] == tileColour[1] * 4 && p[2] == tileColour[2] * 4;
                const bool square = col >= 100 && col < 132 && row >= 60 && row < 92;
                (square ? inside : outside) += tile;
            }
        EXPECT_EQ(inside, 32 * 32);
        EXPECT_EQ(outside, 0);
    }
}
