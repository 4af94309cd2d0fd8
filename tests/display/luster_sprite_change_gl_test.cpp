// The lit renderer's wall sprites from one frame to the next, in a real GL context (Xvfb, Mesa's software
// driver) against the software renderer. The lit renderer keeps a wall sprite's quad between frames and
// builds it again only when the sprite's drawn fields changed; a wall sprite standing on a wall takes the
// wall's own facing. Each case runs the renderer on, edits the sprite between two frames as the editor's
// commands do, and compares the second frame with the software renderer's frame of the edited map where
// the software renderer draws the sprite.

#include "editor/input/attrib2d.h"
#include "editor/services/command2d.h"
#include "editor/views/view2d.h"
#include "engine/luster/luster.h"
#include "engine/map/mapdata.h"
#include "engine/prism/prism_shader.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/luster_gl_fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The sprite's tiles: 16 x 16 with every texel its own index, so a quad drawn mirrored or turned shows
// other indices where the software renderer draws the sprite.
constexpr int16_t kChangeSpriteTile = 12;
constexpr int16_t kChangeOtherTile = 30;

class LusterSpriteChangeGlTest : public LusterGlFixture {
protected:
    LusterSpriteChangeGlTest() : LusterGlFixture("luster sprite change test") {}

    // The camera: at the box room's half height, on its middle line, looking east (+x).
    int32_t camX = -700;
    static constexpr int32_t camY = 0, camZ = -8192;

    // The box room (walls, floor and ceiling of flat tiles) with one wall sprite of the textured tile.
    void load(const GenSprite& sprite) {
        GenArt art;
        for (int k = 0; k < 64; k++) {
            GenTile tile = texturedTile(k);
            if (k != kChangeSpriteTile && k != kChangeOtherTile) tile.pixels.assign(256, uint8_t(k + 1));
            art.tiles.push_back(tile);
        }
        ASSERT_EQ(genart_writeFile(tempDir() + "/tiles000.art", art), 0);
        writePalette(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        GenMap map = genmap_boxRoom();
        map.sprites.push_back(sprite);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        assignTestPictures();
    }

    void beginFrames() {
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        currentRendmode = 4;
        bpp = 32;
        prism_setupGL();
        ASSERT_EQ(luster_startup(), 1);
    }
    void endFrames() {
        luster_shutdown();
        bpp = 8;
        currentRendmode = 0;
    }
    // One frame of the running lit renderer from the camera, as palette indices.
    std::vector<int> frame() {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(camX, camY, camZ, 0, 100 << 16, 0);
        drawmasked();
        return paletteIndices(readGlFrame());
    }
    std::vector<uint8_t> software() { return softwareFrame(camX, camY, camZ, 0, 0, 100); }

    // How the lit renderer's frame of sprite 0 agrees with the software renderer's, as the map stands
    // (frameAgreement of the sprite alone).
    using Agreement = FrameAgreement;
    Agreement compare(const std::vector<int>& lit, const std::vector<int>& litBare, const char* name) {
        const uint16_t cstat = sprites[0].cstat;
        sprites[0].cstat = uint16_t(cstat | 0x8000);
        const std::vector<uint8_t> bare = software();
        sprites[0].cstat = cstat;
        const std::vector<uint8_t> drawn = software();
        const Agreement a = frameAgreement(drawn, bare, lit, litBare);
        std::printf("%s: %d sprite pixels, %d alike, %d drawn elsewhere\n", name, a.area, a.same, a.stray);
        if (getenv("LUSTER_SCENE_DUMP")) {
            dumpIndexedFrame(std::string("/tmp/luster_sprite_") + name + ".ppm", lit);
            dumpIndexedFrame(std::string("/tmp/luster_sprite_sw_") + name + ".ppm", drawn);
        }
        return a;
    }
    // The lit renderer's frame with sprite 0 hidden, from a renderer of its own.
    std::vector<int> bareFrame() {
        const uint16_t cstat = sprites[0].cstat;
        sprites[0].cstat = uint16_t(cstat | 0x8000);
        beginFrames();
        const std::vector<int> bare = frame();
        endFrames();
        sprites[0].cstat = cstat;
        return bare;
    }
};

// At least `least` sprite pixels, 90 % of them alike, and (with `strays`) at most 5 % as many drawn
// elsewhere.
void expectSpriteAlike(const char* what, int area, int same, int stray, int least = 1000,
                       bool strays = true) {
    EXPECT_GT(area, least) << what;
    EXPECT_GE(same * 100, area * 90) << what << ": " << same << " of " << area;
    if (strays) {
        EXPECT_LE(stray * 100, area * 5) << what << ": " << stray << " sprite pixels elsewhere";
    }
}

// A wall sprite across the room, seen at an angle, edited between two frames of a running renderer in
// every field that moves, turns, sizes or repaints its quad. The second frame shows the sprite as edited:
// its quad was built again for it, not kept from the first frame.
TEST_F(LusterSpriteChangeGlTest, AnEditedWallSpriteIsDrawnAsEditedInTheNextFrame) {
    GenSprite base;
    base.x = 0;
    base.y = 0;
    base.z = -5000;
    base.picnum = kChangeSpriteTile;
    base.xrepeat = base.yrepeat = 64;
    base.cstat = 0x10;
    base.ang = 1024 + 160;
    base.sectnum = 0;
    const struct {
        const char* name;
        std::function<void()> edit;
    } edits[] = {
        {"turned", [] { spriteSet(0, &sprite::ang, int16_t(1024 - 220)); }},
        {"moved",
         [] {
             spriteSet(0, &sprite::x, 300);
             spriteSet(0, &sprite::y, 400);
         }},
        {"raised", [] { spriteSet(0, &sprite::z, -7500); }},
        {"x-flipped", [] { spriteSet(0, &sprite::cstat, uint16_t(0x10 | 0x4)); }},
        {"repainted", [] { spriteSet(0, &sprite::picnum, kChangeOtherTile); }},
        {"narrowed", [] { spriteSet(0, &sprite::xrepeat, uint8_t(40)); }},
        {"lengthened", [] { spriteSet(0, &sprite::yrepeat, uint8_t(100)); }},
        {"offset", [] { spriteSet(0, &sprite::xoffset, int8_t(-12)); }},
        {"offset up", [] { spriteSet(0, &sprite::yoffset, int8_t(20)); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        load(base);
        const std::vector<int> litBare = bareFrame();
        const std::vector<uint8_t> before = software();
        beginFrames();
        frame();
        e.edit();
        const std::vector<int> after = frame();
        endFrames();
        // The edit shows in the software renderer's picture.
        const std::vector<uint8_t> edited = software();
        int changed = 0;
        for (size_t i = 0; i < edited.size(); i++)
            changed += edited[i] != before[i];
        EXPECT_GT(changed, 300);
        const Agreement a = compare(after, litBare, e.name);
        expectSpriteAlike(e.name, a.area, a.same, a.stray);
    }
}

// A wall sprite across the room is put against the wall behind it with the editor's command (it moves
// onto the wall and turns to face away from it): the next frame shows it on the wall facing the camera,
// as the software renderer draws it; so it does when then turned by 3 angle units, within the turn in
// which it takes the wall's own facing. Both with its back drawn (turned away, it would show its texels
// mirrored) and one-sided (turned away, it would not show). The software renderer leaves out a part of
// a sprite this close to a wall, so only the pixels it draws count.
TEST_F(LusterSpriteChangeGlTest, AWallSpritePutAgainstAWallFacesAwayFromIt) {
    for (const uint16_t cstat : {uint16_t(0x10), uint16_t(0x10 | 0x40)}) {
        SCOPED_TRACE(cstat);
        GenSprite s;
        s.x = 0;
        s.y = 100;
        s.z = -5000;
        s.picnum = kChangeSpriteTile;
        s.xrepeat = 128;
        s.yrepeat = 96;
        s.cstat = cstat;
        s.ang = 1024 + 40; // facing the camera, a little turned; its back towards the east wall
        s.sectnum = 0;
        load(s);
        camX = 100;
        const std::vector<int> litBare = bareFrame();
        beginFrames();
        frame();
        Command2D command;
        command.pointHighlight = int16_t(0 | VIEW2D_SPRITE_BIT);
        ASSERT_EQ(editor_spriteAgainstWall(command), 1);
        // On the east wall (x = 1024), its facing straight into the room.
        ASSERT_GE(sprites[0].x, 1023);
        ASSERT_EQ(sprites[0].ang, 1024);
        const std::vector<int> against = frame();
        spriteSet(0, &sprite::ang, int16_t(1024 + 3));
        const std::vector<int> turned = frame();
        endFrames();
        const Agreement a = compare(against, litBare, cstat & 0x40 ? "against one-sided" : "against");
        expectSpriteAlike("put against the wall", a.area, a.same, a.stray, 1000, false);
        const Agreement t = compare(turned, litBare, cstat & 0x40 ? "turned one-sided" : "turned");
        expectSpriteAlike("then turned by 3", t.area, t.same, t.stray, 1000, false);
    }
}

} // namespace
