// The view-through display on a generated two-level map: the toggle and its restore, the extra drawing
// leaving the map bit-identical (also with two markers in one sector, a heinum without the slope bit and
// more sectors than the change table holds), the sector search, the camera move and the save.

#include "game/viewthrough.h"

#include "editor/services/editstate.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "editor/files/mapio.h"
#include "engine/map/mapfile.h"
#include "game/gameext.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A snapshot of every record of the map, to compare byte for byte.
struct Records {
    std::vector<uint8_t> bytes;
    static Records take() {
        Records r;
        auto add = [&](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            r.bytes.insert(r.bytes.end(), b, b + n);
        };
        add(sectors, sizeof(sector) * MAXSECTORS);
        add(walls, sizeof(wall) * MAXWALLS);
        add(sprites, sizeof(sprite) * MAXSPRITES);
        return r;
    }
    bool operator==(const Records& o) const { return bytes == o.bytes; }
};

struct ViewDrawn {
    int32_t x, y, z;
    int16_t sector;
    int32_t floorz, ceilingz;
    int16_t floorpic, ceilingpic, floorheinum, ceilingheinum;
    int changed;           // sectors showing 2357 during the drawing
    ::sector lower, upper; // sectors 0 and 1 as drawn
};
std::vector<ViewDrawn> drawn;
int maskedDraws;
void recordDraw(int32_t x, int32_t y, int32_t z, int32_t, int32_t, int16_t sector) {
    int changed = 0;
    for (int s = 0; s < numsectors; s++)
        changed += sectors[s].floorpicnum == VIEWTHRU_SHOWN_CLOSED ||
                   sectors[s].ceilingpicnum == VIEWTHRU_SHOWN_CLOSED;
    drawn.push_back({x, y, z, sector, sectors[1].floorz, sectors[0].ceilingz, sectors[1].floorpicnum,
                     sectors[0].ceilingpicnum, sectors[1].floorheinum, sectors[0].ceilingheinum, changed,
                     sectors[0], sectors[1]});
}

TestLoop square(int32_t x, int32_t y, int32_t size) {
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

class ViewThroughTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        input_identityKeyRemap();
        viewThrough_services.drawRooms = recordDraw;
        viewThrough_services.drawMasked = [] { maskedDraws++; };
        drawn.clear();
        maskedDraws = 0;
        spriteListsReset();
        // The lower level: sector 0 at (0, 0), see-through ceiling. The upper level: sector 1 at
        // (10000, 0), see-through floor. A wall with each picture.
        testmap_addSector({square(0, 0, 1024)}, -16384, 0);
        testmap_addSector({square(10000, 0, 1024)}, -60000, -40000);
        sectors[0].ceilingpicnum = VIEWTHRU_SURFACE;
        sectors[1].floorpicnum = VIEWTHRU_SURFACE;
        sectors[1].ceilingpicnum = VIEWTHRU_SURFACE_CLOSED;
        walls[2].picnum = VIEWTHRU_SURFACE;
        walls[5].picnum = VIEWTHRU_SURFACE_CLOSED;
        marker(0, 512, 512, VIEWTHRU_HITAG_UP, 1);
        marker(0, 100, 100, VIEWTHRU_HITAG_LOWER_REF, 1);
        marker(1, 10512, 512, VIEWTHRU_HITAG_DOWN, 1);
        marker(1, 10100, 100, VIEWTHRU_HITAG_UPPER_REF, 1);
        other = insertsprite(0, 0); // not a marker
        sprites[other].picnum = 5;
        sprites[other].hitag = VIEWTHRU_HITAG_UP;
        editorPos = {600, 600, -8000};
        editorSector = 0;
        editorAngle = 512;
        videoModeTag = VIDEO_MODE_TAG_3D;
    }
    static int marker(int sector, int32_t x, int32_t y, int hitag, int lotag, int statnum = 0) {
        const int i = insertsprite(sector, statnum);
        sprites[i].picnum = GAMEEXT_MARKER_TILE;
        sprites[i].x = x;
        sprites[i].y = y;
        sprites[i].hitag = int16_t(hitag);
        sprites[i].lotag = int16_t(lotag);
        return i;
    }
    static void toggle() {
        input_keyState[0x04] = 1;
        gameext_viewThroughKeys(); // in 3D this frame draws already
        drawn.clear();
        maskedDraws = 0;
    }
    static int listCount(int status) {
        int n = 0;
        for (int i = headspritestat[status]; i >= 0; i = nextspritestat[i])
            n++;
        return n;
    }
    int other = -1;
};

TEST_F(ViewThroughTest, ToggleOnAndOffRestoresPicturesAndLists) {
    videoModeTag = 0; // 2D: the toggle only
    const Records before = Records::take();
    toggle();
    EXPECT_EQ(viewThrough.on, 1);
    EXPECT_EQ(listCount(VIEWTHRU_STATUS), 4);
    EXPECT_EQ(listCount(0), 1);
    EXPECT_EQ(sectors[0].ceilingpicnum, VIEWTHRU_SHOWN);
    EXPECT_EQ(sectors[1].floorpicnum, VIEWTHRU_SHOWN);
    EXPECT_EQ(sectors[1].ceilingpicnum, VIEWTHRU_SHOWN_CLOSED);
    EXPECT_EQ(walls[2].picnum, VIEWTHRU_SHOWN);
    EXPECT_EQ(walls[5].picnum, VIEWTHRU_SHOWN_CLOSED);
    EXPECT_EQ(input_keyState[0x04], 0);
    gameext_viewThroughKeys(); // the extra drawing is the 3D view's only
    EXPECT_TRUE(drawn.empty());
    toggle();
    EXPECT_EQ(viewThrough.on, 0);
    EXPECT_EQ(listCount(0), 5);
    EXPECT_TRUE(Records::take() == before);
}

TEST_F(ViewThroughTest, ExtraDrawingLeavesTheMapBitIdentical) {
    toggle();
    const Records on = Records::take();
    const int32_t floor = sectors[1].floorz;
    gameext_viewThroughKeys();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(maskedDraws, 1);
    // Moved by the reference markers' offset (500, 500) into the upper sector, at the camera's z.
    EXPECT_EQ(drawn[0].x, 10600);
    EXPECT_EQ(drawn[0].y, 600);
    EXPECT_EQ(drawn[0].z, -8000);
    EXPECT_EQ(drawn[0].sector, 1);
    // The upper floor sits whole level steps above: |-40000 - -8000| = 32000 rounds to 0, so -40000 + 32768.
    EXPECT_EQ(drawn[0].floorz, floor + 32768);
    EXPECT_EQ(drawn[0].floorpic, VIEWTHRU_SHOWN_CLOSED);
    // Only the upper sector shows the closed picture (its ceiling is 342 already): the reference markers
    // and the hitag-110 marker of the tag open no floor.
    EXPECT_EQ(drawn[0].changed, 1);
    EXPECT_TRUE(Records::take() == on);
    EXPECT_EQ(aimRequest, 2);
}

TEST_F(ViewThroughTest, LowerLevelThroughTheFloor) {
    // Standing in the upper sector, its hitag-111 marker links the level below, whose see-through
    // ceiling is drawn flat at the level step whatever its slope, and gets its slope back after.
    struct Case {
        const char* name;
        uint16_t ceilingstat;
        int16_t ceilingheinum;
    } cases[] = {{"flat", 0, 0}, {"sloped", 2, 500}, {"a heinum without the slope bit", 0, -700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawn.clear();
        editorSector = 1;
        editorPos = {10600, 600, -50000};
        sectors[0].ceilingstat = c.ceilingstat;
        sectors[0].ceilingheinum = c.ceilingheinum;
        toggle();
        const Records on = Records::take();
        gameext_viewThroughKeys();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].x, 600);
        EXPECT_EQ(drawn[0].sector, 0);
        // K = -16384, |K - z| = 33616 -> 32768: -16384 - 32768 - 32768.
        EXPECT_EQ(drawn[0].ceilingz, -16384 - 65536);
        EXPECT_EQ(drawn[0].ceilingpic, VIEWTHRU_SHOWN_CLOSED);
        EXPECT_EQ(drawn[0].ceilingheinum, 0);
        EXPECT_TRUE(Records::take() == on);
        EXPECT_EQ(sectors[0].ceilingheinum, c.ceilingheinum);
        toggle(); // off again
    }
}

TEST_F(ViewThroughTest, AwkwardSectorsAreRestoredExactly) {
    // Two markers in one sector, and a heinum without the slope bit.
    marker(1, 10300, 300, VIEWTHRU_HITAG_DOWN, 1);
    sectors[1].floorheinum = 300;
    sectors[1].floorstat = 0x40;
    toggle();
    const Records on = Records::take();
    gameext_viewThroughKeys();
    gameext_viewThroughKeys();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].floorheinum, 0);
    EXPECT_EQ(viewThrough.changeCount, 0);
    EXPECT_TRUE(Records::take() == on);
}

TEST_F(ViewThroughTest, AFullChangeTableChangesNoFurtherSector) {
    // 401 more upper sectors, each with a hitag-111 marker of the tag (402 in all).
    sectors[1].ceilingpicnum = 0;
    for (int k = 0; k < 401; k++) {
        const int s =
            testmap_addSector({square(20000 + (k % 30) * 300, (k / 30) * 300, 200)}, -60000, -40000);
        marker(s, 20000 + (k % 30) * 300 + 100, (k / 30) * 300 + 100, VIEWTHRU_HITAG_DOWN, 1);
    }
    toggle();
    const Records on = Records::take();
    gameext_viewThroughKeys();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].changed, VIEWTHRU_TABLE_SIZE);
    EXPECT_TRUE(Records::take() == on);
}

TEST_F(ViewThroughTest, MissingLinksDrawNothingAndSayWhy) {
    struct Case {
        const char* name;
        void (*change)();
        const char* messageStart;
        size_t draws;
    } cases[] = {
        {"no upper reference",
         [] {
             sprites[3].hitag = 0;
             editorPos.y = 610; // x and y told apart in the message
         },
         "COULD NOT FIND TAGGED LEVEL2 SECTOR FROM X 600, Y 610, SECTNUM 0.", 0},
        {"no lower reference, from the upper level",
         [] {
             sprites[1].hitag = 0;
             editorSector = 1;
             editorPos = {10600, 630, -50000};
         },
         "COULD NOT FIND TAGGED LEVEL1 SECTOR FROM X 10600, Y 630, SECTNUM 1.", 0},
        {"lotag -1 on 110: the 111 marker is tried (none here)", [] { sprites[0].lotag = -1; }, "", 0},
        {"angle 1536", [] { sprites[0].ang = 1536; }, "", 0},
        {"reference outside every sector", [] { sprites[3].x = 90000; }, "COULD NOT FIND TAGGED LEVEL2", 0},
        {"reference in the slot past the last sector", [] { sprites[3].sectnum = numsectors; },
         "COULD NOT FIND TAGGED LEVEL2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.change();
        gameext_messageText[0] = 0;
        toggle();
        const Records on = Records::take();
        gameext_viewThroughKeys();
        EXPECT_EQ(drawn.size(), c.draws);
        if (c.messageStart[0])
            EXPECT_EQ(std::string(gameext_messageText).rfind(c.messageStart, 0), 0u) << gameext_messageText;
        else
            EXPECT_STREQ(gameext_messageText, "") << "no link was tried, so nothing is reported";
        EXPECT_TRUE(Records::take() == on);
        toggle();
    }
}

// A hitag-110 marker whose lotag is -1 is passed over: the hitag-111 marker of the same sector links the
// level below and that level is drawn.
TEST_F(ViewThroughTest, UnusedUpMarkerLetsTheDownMarkerDraw) {
    editorSector = 1;
    editorPos = {10600, 600, -50000};
    marker(1, 10400, 400, VIEWTHRU_HITAG_UP, -1);
    toggle();
    gameext_messageText[0] = 0;
    const Records on = Records::take();
    gameext_viewThroughKeys();
    ASSERT_EQ(drawn.size(), 1u) << gameext_messageText;
    EXPECT_EQ(drawn[0].sector, 0);
    EXPECT_EQ(drawn[0].x, 600);
    EXPECT_EQ(drawn[0].y, 600);
    EXPECT_EQ(drawn[0].ceilingpic, VIEWTHRU_SHOWN_CLOSED);
    EXPECT_STREQ(gameext_messageText, "");
    EXPECT_TRUE(Records::take() == on);
}

TEST_F(ViewThroughTest, FindSectorCandidates) {
    toggle();
    int16_t up, down;
    // None: a point outside.
    gameext_viewThroughFindSector(1, -5000, 0, &up, &down);
    EXPECT_EQ(up, -1);
    EXPECT_EQ(down, -1);
    // One.
    gameext_viewThroughFindSector(1, 10600, 600, &up, &down);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(down, 1);
    // Two with equal floor z: the second found (the lower number) is the upper one.
    const int s2 = testmap_addSector({square(10000, 0, 1024)}, -60000, -40000);
    marker(s2, 10500, 500, VIEWTHRU_HITAG_UP, 1, VIEWTHRU_STATUS);
    gameext_viewThroughFindSector(1, 10600, 600, &up, &down);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(down, s2);
    // Two with different floors: the smaller floor z is the upper one.
    sectors[s2].floorz = -50000;
    gameext_viewThroughFindSector(1, 10600, 600, &up, &down);
    EXPECT_EQ(up, s2);
    EXPECT_EQ(down, 1);
    // Three: the search moves left until two remain.
    const int s3 = testmap_addSector({square(10598, 0, 400)}, -60000, -40000);
    marker(s3, 10700, 300, VIEWTHRU_HITAG_UP, 1, VIEWTHRU_STATUS);
    gameext_viewThroughFindSector(1, 10600, 600, &up, &down);
    EXPECT_EQ(up, s2);
    EXPECT_EQ(down, 1);
    // The slot past the last sector, holding a marked copy of a sector there, is no sector of the map.
    sectors[numsectors] = sectors[1];
    marker(numsectors, 10500, 500, VIEWTHRU_HITAG_UP, 1, VIEWTHRU_STATUS);
    gameext_viewThroughFindSector(1, 10600, 600, &up, &down);
    EXPECT_EQ(up, s2);
    EXPECT_EQ(down, 1);
    // Three everywhere: it gives up after its steps.
    sectors[s3].wallptr = sectors[1].wallptr;
    sectors[s3].wallnum = sectors[1].wallnum;
    gameext_viewThroughFindSector(1, 10600, 600, &up, &down);
    EXPECT_EQ(up, -1);
    EXPECT_EQ(down, -1);
}

// Only a sector holding a list-60 marker of hitag 110 to 115 and the tag is a candidate.
TEST_F(ViewThroughTest, FindSectorCountsOnlyMarkedSectors) {
    toggle();
    // Over the upper sector 1, sectors that are no candidates: a reference marker of the tag, a marker of
    // another tag, a marker outside list 60.
    const int reference = testmap_addSector({square(10000, 0, 1024)}, -70000, -40000);
    marker(reference, 10500, 500, VIEWTHRU_HITAG_LOWER_REF, 1, VIEWTHRU_STATUS);
    const int otherTag = testmap_addSector({square(10000, 0, 1024)}, -70000, -40000);
    marker(otherTag, 10500, 500, VIEWTHRU_HITAG_UP, 2, VIEWTHRU_STATUS);
    const int unlisted = testmap_addSector({square(10000, 0, 1024)}, -70000, -40000);
    marker(unlisted, 10500, 500, VIEWTHRU_HITAG_UP, 1, 0);
    int16_t up, down;
    gameext_viewThroughFindSector(1, 10600, 600, &up, &down);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(down, 1);
    // A marker of hitag 115, the last of the range, makes a candidate (the higher floor: the upper one).
    const int last = testmap_addSector({square(10000, 0, 1024)}, -70000, -50000);
    marker(last, 10500, 500, 115, 1, VIEWTHRU_STATUS);
    gameext_viewThroughFindSector(1, 10600, 600, &up, &down);
    EXPECT_EQ(up, last);
    EXPECT_EQ(down, 1);
}

// Lists damaged so that they lead past the last sprite end the walks there: a marker behind the last
// sprite neither places the other level nor makes a sector a candidate.
TEST_F(ViewThroughTest, ListsLeadingPastTheSpritesEndTheWalks) {
    toggle();
    std::vector<sprite> wider(sprites, sprites + MAXSPRITES);
    sprite beyond{};
    beyond.picnum = GAMEEXT_MARKER_TILE;
    beyond.statnum = VIEWTHRU_STATUS;
    beyond.sectnum = 1;
    beyond.x = 10100;
    beyond.y = 100;
    beyond.hitag = VIEWTHRU_HITAG_UPPER_REF;
    beyond.lotag = 1;
    wider.push_back(beyond);
    sprite* const saved = sprites;
    sprites = wider.data();
    const int16_t statusHead = headspritestat[VIEWTHRU_STATUS];
    headspritestat[VIEWTHRU_STATUS] = MAXSPRITES;
    int32_t x = 600, y = 600;
    int16_t sector = 0;
    const int linked = gameext_viewThroughLinkUp(1, &x, &y, -8000, &sector);
    headspritestat[VIEWTHRU_STATUS] = statusHead;

    const int candidate = testmap_addSector({square(30000, 0, 1024)}, -60000, -40000);
    wider[MAXSPRITES].hitag = VIEWTHRU_HITAG_UP;
    wider[MAXSPRITES].sectnum = int16_t(candidate);
    const int16_t sectorHead = headspritesect[candidate];
    headspritesect[candidate] = MAXSPRITES;
    int16_t up = 0, down = 0;
    gameext_viewThroughFindSector(1, 30500, 500, &up, &down);
    headspritesect[candidate] = sectorHead;
    sprites = saved;
    EXPECT_EQ(linked, -1);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(sector, 0);
    EXPECT_EQ(up, -1);
    EXPECT_EQ(down, -1);
}

// The search tries VIEWTHRU_SEARCH_STEPS points, the first included, before it gives up.
TEST_F(ViewThroughTest, FindSectorStepsAreBounded) {
    toggle();
    const int a = testmap_addSector({square(20000, 0, 4096)}, -70000, -40000);
    const int b = testmap_addSector({square(20000, 0, 4096)}, -70000, -50000);
    const int c = testmap_addSector({square(21000, 0, 3000)}, -70000, -60000);
    for (int s : {a, b, c})
        marker(s, 22000, 500, VIEWTHRU_HITAG_UP, 1, VIEWTHRU_STATUS);
    // The last x, going left, at which the third sector no longer holds the point.
    int32_t outside = 21010;
    while (sectorContainsPoint(outside, 500, c))
        outside--;
    ASSERT_GT(outside, 20000);
    int16_t up, down;
    gameext_viewThroughFindSector(1, outside + VIEWTHRU_SEARCH_STEPS - 1, 500, &up, &down);
    EXPECT_EQ(up, b);
    EXPECT_EQ(down, a);
    gameext_viewThroughFindSector(1, outside + VIEWTHRU_SEARCH_STEPS, 500, &up, &down);
    EXPECT_EQ(up, -1);
    EXPECT_EQ(down, -1);
}

// The mirror message names the first wall of the sector, or (0, 0) when its wall pointer is outside the
// map's walls.
TEST_F(ViewThroughTest, MirrorMessageWithAWallPointerOutsideTheMap) {
    videoModeTag = 0;
    sectors[0].floorz = sectors[0].ceilingz;
    for (const int beyond : {3, 0}) {
        SCOPED_TRACE(beyond);
        walls[numwalls + beyond].x = 77;
        walls[numwalls + beyond].y = 88;
        sectors[0].wallptr = int16_t(numwalls + beyond);
        gameext_messageText[0] = 0;
        toggle();
        EXPECT_STREQ(gameext_messageText,
                     "Mirror used for non-connect area. Use tile 342. Sect 0, x 0, y 0\n");
        toggle(); // off again
    }
}

// The first wall's position is named also when the wall pointer is 0 or another wall inside the map.
TEST_F(ViewThroughTest, MirrorMessageNamesTheFirstWallInsideTheMap) {
    videoModeTag = 0;
    sectors[0].floorz = sectors[0].ceilingz;
    walls[0].x = -300000;
    walls[0].y = 524288;
    struct {
        int16_t wallptr;
        const char* text;
    } const mirrorCases[] = {
        {0, "Mirror used for non-connect area. Use tile 342. Sect 0, x -300000, y 524288\n"},
        {4, "Mirror used for non-connect area. Use tile 342. Sect 0, x 10000, y 0\n"},
    };
    for (const auto& c : mirrorCases) {
        SCOPED_TRACE(c.wallptr);
        sectors[0].wallptr = c.wallptr;
        gameext_messageText[0] = 0;
        toggle();
        EXPECT_STREQ(gameext_messageText, c.text);
        toggle();
    }
}

// Only markers (picture 2307 with hitag 110 to 115, 120 or 121) move to list 60 while the display is on.
TEST_F(ViewThroughTest, OnlyViewThroughHitagsMoveToTheMarkerList) {
    struct {
        int hitag;
        int status;
    } const hitagCases[] = {{2, 0},   {109, 0},  {110, 60}, {113, 60}, {115, 60}, {116, 0},
                            {119, 0}, {120, 60}, {121, 60}, {122, 0},  {2000, 0}};
    std::vector<int> placed;
    for (const auto& c : hitagCases)
        placed.push_back(marker(0, 200, 300, c.hitag, 9));
    toggle();
    for (size_t k = 0; k < placed.size(); k++)
        EXPECT_EQ(sprites[placed[k]].statnum, hitagCases[k].status) << hitagCases[k].hitag;
    toggle();
    for (int i : placed)
        EXPECT_EQ(sprites[i].statnum, 0);
}

// Only the reference markers (120, 121) are checked for a twin: two hitag-110 or hitag-111 markers with
// one lotag give no message.
TEST_F(ViewThroughTest, TwinStartMarkersGiveNoDuplicateMessage) {
    videoModeTag = 0;
    marker(0, 700, 700, VIEWTHRU_HITAG_UP, 1);
    marker(1, 10700, 700, VIEWTHRU_HITAG_DOWN, 1);
    gameext_messageText[0] = 0;
    toggle();
    EXPECT_STREQ(gameext_messageText, "");
}

// A link up that lands in sector 0 draws there: sector 0 is a sector like any other.
TEST_F(ViewThroughTest, LinkUpLandingInSectorZeroDraws) {
    marker(1, 10512, 700, VIEWTHRU_HITAG_UP, 2);
    marker(1, 10100, 100, VIEWTHRU_HITAG_LOWER_REF, 2);
    marker(0, 100, 100, VIEWTHRU_HITAG_UPPER_REF, 2);
    marker(0, 300, 300, VIEWTHRU_HITAG_DOWN, 2);
    toggle();
    editorSector = 1;
    editorPos = {10600, 640, -50000};
    gameext_messageText[0] = 0;
    gameext_viewThroughKeys();
    EXPECT_STREQ(gameext_messageText, "");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].sector, 0);
    EXPECT_EQ(drawn[0].x, 600);
    EXPECT_EQ(drawn[0].y, 640);
}

// Walls past the map's last wall are not the map's: turning the display on or off leaves them alone.
TEST_F(ViewThroughTest, WallsPastTheMapKeepTheirPictures) {
    walls[numwalls].picnum = VIEWTHRU_SURFACE;
    walls[numwalls + 1].picnum = VIEWTHRU_SURFACE_CLOSED;
    toggle();
    EXPECT_EQ(walls[numwalls].picnum, VIEWTHRU_SURFACE);
    EXPECT_EQ(walls[numwalls + 1].picnum, VIEWTHRU_SURFACE_CLOSED);
    EXPECT_EQ(walls[2].picnum, VIEWTHRU_SHOWN);
    walls[numwalls].picnum = VIEWTHRU_SHOWN;
    walls[numwalls + 1].picnum = VIEWTHRU_SHOWN_CLOSED;
    toggle();
    EXPECT_EQ(walls[numwalls].picnum, VIEWTHRU_SHOWN);
    EXPECT_EQ(walls[numwalls + 1].picnum, VIEWTHRU_SHOWN_CLOSED);
    EXPECT_EQ(walls[2].picnum, VIEWTHRU_SURFACE);
}

TEST_F(ViewThroughTest, CameraMoveLandsOnTheOtherLevel) {
    toggle();
    const Records on = Records::take();
    input_keyState[0x05] = 1;
    gameext_viewThroughKeys();
    EXPECT_EQ(input_keyState[0x05], 0);
    EXPECT_EQ(editorSector, 1);
    EXPECT_EQ(editorPos.x, 10600);
    EXPECT_EQ(editorPos.y, 600);
    EXPECT_EQ(editorPos.z, -40000 - 5120);
    EXPECT_TRUE(Records::take() == on);
    // And back down through the upper floor.
    input_keyState[0x05] = 1;
    gameext_viewThroughKeys();
    EXPECT_EQ(editorSector, 0);
    EXPECT_EQ(editorPos.z, -16384 + 5120);
}

TEST_F(ViewThroughTest, CameraMoveWithoutASectorStays) {
    sprites[3].x = 90000; // the upper reference points outside every sector
    toggle();
    input_keyState[0x05] = 1;
    gameext_viewThroughKeys();
    EXPECT_EQ(editorSector, 0);
    EXPECT_EQ(editorPos.x, 600);
    EXPECT_EQ(editorPos.z, -8000);
    EXPECT_EQ(std::string(gameext_messageText).rfind("COULD NOT FIND TAGGED LEVEL2", 0), 0u);
}

TEST_F(ViewThroughTest, MessagesOnTurningOn) {
    marker(0, 7, 8, VIEWTHRU_HITAG_LOWER_REF, 1);
    videoModeTag = 0;
    toggle();
    EXPECT_EQ(
        std::string(gameext_messageText)
                    .rfind(
                        "Two VIEW_THRU_ tags with same match found on level\n1: x 7, y 8 \n2: x 100, y 100",
                        0) == 0 ||
            std::string(gameext_messageText)
                    .rfind(
                        "Two VIEW_THRU_ tags with same match found on level\n1: x 100, y 100 \n2: x 7, y 8",
                        0) == 0,
        true)
        << gameext_messageText;
    toggle();
    sectors[0].floorz = sectors[0].ceilingz;
    toggle();
    EXPECT_STREQ(gameext_messageText, "Mirror used for non-connect area. Use tile 342. Sect 0, x 0, y 0\n");
}

TEST_F(ViewThroughTest, SavingWhileOnRestoresThePictures) {
    videoModeTag = 0;
    const Records before = Records::take();
    toggle();
    gameext_beforeMapSave();
    EXPECT_TRUE(Records::take() == before);
    EXPECT_EQ(listCount(VIEWTHRU_STATUS), 0);
    EXPECT_EQ(viewThrough.on, 1); // the next toggle press turns it off
}

TEST_F(ViewThroughTest, AimBehindTheSurface) {
    toggle();
    aimKind = 3;
    aimIndex = 4;
    aimSector = 1;
    gameext_viewThroughKeys(); // saves the aim
    aimKind = 1;
    aimSector = 0; // the shown ceiling
    aimIndex = 0;
    gameext_viewThroughAim();
    EXPECT_EQ(aimKind, 3);
    EXPECT_EQ(aimIndex, 4);
    EXPECT_EQ(aimSector, 1);
    aimKind = 2; // its floor is not see-through
    aimSector = 0;
    gameext_viewThroughAim();
    EXPECT_EQ(aimKind, 2);
    EXPECT_EQ(aimSector, 0);
    // The upper sector's see-through floor gives the saved aim back as well; its ceiling (the closed
    // picture) does not.
    aimKind = 2;
    aimSector = 1;
    aimIndex = 0;
    gameext_viewThroughAim();
    EXPECT_EQ(aimKind, 3);
    EXPECT_EQ(aimIndex, 4);
    EXPECT_EQ(aimSector, 1);
    aimKind = 1;
    aimSector = 1;
    aimIndex = 0;
    gameext_viewThroughAim();
    EXPECT_EQ(aimKind, 1);
    EXPECT_EQ(aimIndex, 0);
}

// Either reference marker the camera moves by (the lower level's, which gives the offset, or the upper
// level's, which gives the place) may be sprite 0 like any other.
TEST_F(ViewThroughTest, CameraMovesByAReferenceMarkerThatIsSpriteZero) {
    for (const int reference : {1, 3}) {
        SCOPED_TRACE(reference);
        SetUp();
        ASSERT_EQ(sprites[0].hitag, VIEWTHRU_HITAG_UP);
        ASSERT_EQ(sprites[reference].hitag,
                  reference == 1 ? VIEWTHRU_HITAG_LOWER_REF : VIEWTHRU_HITAG_UPPER_REF);
        // Sprite 0 takes the reference marker's role and place, the other sprite the hitag-110 marker's.
        const int16_t referenceSector = sprites[reference].sectnum;
        std::swap(sprites[0].hitag, sprites[reference].hitag);
        std::swap(sprites[0].x, sprites[reference].x);
        std::swap(sprites[0].y, sprites[reference].y);
        changespritesect(reference, 0);
        changespritesect(0, referenceSector);
        toggle();
        input_keyState[0x05] = 1;
        gameext_viewThroughKeys();
        EXPECT_EQ(editorSector, 1);
        EXPECT_EQ(editorPos.x, 10600);
        EXPECT_EQ(editorPos.y, 600);
        toggle();
    }
}

// Putting the planes back after a drawing touches the planes it changed and no other.
TEST_F(ViewThroughTest, RestoringTouchesOnlyTheChangedPlanes) {
    sectors[0].floorz = 512;
    sectors[0].floorpicnum = 77;
    sectors[0].floorheinum = 300;
    sectors[0].floorstat = 2;
    toggle();
    const Records on = Records::take();
    gameext_viewThroughKeys();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(Records::take() == on);
    EXPECT_EQ(sectors[0].floorpicnum, 77);
}

// Both planes of an opened sector come back with their own stat bits and slopes, which differ from each
// other in every row: what the extra drawing leaves and what a save while the display is on keeps.
TEST_F(ViewThroughTest, OpenedSectorsKeepEachPlanesOwnStatBits) {
    struct Case {
        const char* name;
        bool up; // the upper level's floor opened, else the lower level's ceiling
        uint16_t ceilingstat, floorstat;
        int16_t ceilingheinum, floorheinum;
    } cases[] = {
        {"up: sloped floor under a sky", true, 0x1, 0x2 | 0x40, 0, 450},
        {"up: flat floor under a sloped ceiling", true, 0x2 | 0x4, 0x10, -380, 0},
        {"down: sloped ceiling over a flat floor", false, 0x2 | 0x8, 0x20, 610, 0},
        {"down: sky ceiling over a sloped floor", false, 0x1 | 0x80, 0x2, 0, -290},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int opened = c.up ? 1 : 0;
        sector& s = sectors[opened];
        s.ceilingstat = c.ceilingstat, s.floorstat = c.floorstat;
        s.ceilingheinum = c.ceilingheinum, s.floorheinum = c.floorheinum;
        if (!c.up) {
            editorSector = 1;
            editorPos = {10600, 600, -50000};
        }
        const Records before = Records::take();
        toggle();
        gameext_viewThroughKeys();
        ASSERT_EQ(drawn.size(), 1u);
        // The plane left closed is drawn as it is.
        if (c.up) {
            EXPECT_EQ(drawn[0].floorheinum, 0);
            EXPECT_EQ(drawn[0].upper.ceilingstat, c.ceilingstat);
            EXPECT_EQ(drawn[0].upper.ceilingheinum, c.ceilingheinum);
        } else {
            EXPECT_EQ(drawn[0].ceilingheinum, 0);
            EXPECT_EQ(drawn[0].lower.floorstat, c.floorstat);
            EXPECT_EQ(drawn[0].lower.floorheinum, c.floorheinum);
        }
        // After the drawing, and in what a save writes, each plane has its own bits back.
        EXPECT_EQ(s.ceilingstat, c.ceilingstat);
        EXPECT_EQ(s.floorstat, c.floorstat);
        EXPECT_EQ(s.ceilingheinum, c.ceilingheinum);
        EXPECT_EQ(s.floorheinum, c.floorheinum);
        gameext_beforeMapSave();
        EXPECT_EQ(s.ceilingstat, c.ceilingstat);
        EXPECT_EQ(s.floorstat, c.floorstat);
        EXPECT_TRUE(Records::take() == before);
    }
}

// A marker whose sector number is the first slot past the map's sectors names no sector of the map:
// turning the display on or off leaves that slot's pictures alone.
TEST_F(ViewThroughTest, MarkerPastTheLastSectorChangesNoSlot) {
    videoModeTag = 0;
    const int stray = marker(0, 300, 300, VIEWTHRU_HITAG_UP, 1);
    sprites[stray].sectnum = numsectors;
    sector& slot = sectors[numsectors];
    slot.ceilingpicnum = VIEWTHRU_SURFACE;
    slot.floorpicnum = VIEWTHRU_SURFACE_CLOSED;
    toggle();
    ASSERT_EQ(sprites[stray].statnum, VIEWTHRU_STATUS);
    EXPECT_EQ(slot.ceilingpicnum, VIEWTHRU_SURFACE);
    EXPECT_EQ(slot.floorpicnum, VIEWTHRU_SURFACE_CLOSED);
    EXPECT_EQ(sectors[0].ceilingpicnum, VIEWTHRU_SHOWN);
    slot.ceilingpicnum = VIEWTHRU_SHOWN;
    slot.floorpicnum = VIEWTHRU_SHOWN_CLOSED;
    toggle();
    EXPECT_EQ(slot.ceilingpicnum, VIEWTHRU_SHOWN);
    EXPECT_EQ(slot.floorpicnum, VIEWTHRU_SHOWN_CLOSED);
    EXPECT_EQ(sectors[0].ceilingpicnum, VIEWTHRU_SURFACE);
}

// A hitag-111 marker that is sprite 0 starts the drawing of the level below like any other.
TEST_F(ViewThroughTest, DownMarkerThatIsSpriteZeroDraws) {
    ASSERT_EQ(sprites[0].hitag, VIEWTHRU_HITAG_UP);
    ASSERT_EQ(sprites[2].hitag, VIEWTHRU_HITAG_DOWN);
    // Sprite 0 becomes the upper sector's hitag-111 marker, sprite 2 the lower sector's hitag-110 one.
    sprites[0].hitag = VIEWTHRU_HITAG_DOWN;
    sprites[2].hitag = VIEWTHRU_HITAG_UP;
    std::swap(sprites[0].x, sprites[2].x);
    std::swap(sprites[0].y, sprites[2].y);
    changespritesect(0, 1);
    changespritesect(2, 0);
    editorSector = 1;
    editorPos = {10600, 600, -50000};
    toggle();
    gameext_messageText[0] = 0;
    gameext_viewThroughKeys();
    ASSERT_EQ(drawn.size(), 1u) << gameext_messageText;
    EXPECT_EQ(drawn[0].sector, 0);
    EXPECT_EQ(drawn[0].x, 600);
    EXPECT_EQ(drawn[0].y, 600);
    EXPECT_EQ(drawn[0].ceilingz, -16384 - 65536);
}

} // namespace

// Every plane and picture the display swaps, told apart: each of a sector's two planes holds the
// see-through picture or its closed twin (and the other plane another of the four pictures or a plain
// one); turning the display on shows each, and both ways of turning it off (the toggle, and a save while
// it is on, read back from the saved file) put each plane's own picture back.
TEST_F(ViewThroughTest, EveryPlanesPictureComesBackFromTheToggleAndFromASave) {
    struct Case {
        const char* name;
        int16_t ceiling, floor;
    } cases[] = {
        {"open ceiling, closed floor", VIEWTHRU_SURFACE, VIEWTHRU_SURFACE_CLOSED},
        {"closed ceiling, open floor", VIEWTHRU_SURFACE_CLOSED, VIEWTHRU_SURFACE},
        {"closed ceiling, plain floor", VIEWTHRU_SURFACE_CLOSED, 77},
        {"plain ceiling, closed floor", 78, VIEWTHRU_SURFACE_CLOSED},
        {"both closed", VIEWTHRU_SURFACE_CLOSED, VIEWTHRU_SURFACE_CLOSED},
        {"both open", VIEWTHRU_SURFACE, VIEWTHRU_SURFACE},
    };
    const auto shown = [](int16_t picture) -> int16_t {
        if (picture == VIEWTHRU_SURFACE) return VIEWTHRU_SHOWN;
        if (picture == VIEWTHRU_SURFACE_CLOSED) return VIEWTHRU_SHOWN_CLOSED;
        return picture;
    };
    // A save writes backup.map into the working folder: the test's own.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tempDir().c_str()), 0);
    const std::string saved = "viewthrough.map";
    for (const Case& c : cases) {
        for (const bool bySave : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bySave ? ", off by a save" : ", off by the toggle"));
            SetUp();
            videoModeTag = 0;
            // Sector 1 holds the markers' lower sector's twin: both planes here are the case's.
            sectors[1].ceilingpicnum = c.ceiling;
            sectors[1].floorpicnum = c.floor;
            toggle();
            EXPECT_EQ(sectors[1].ceilingpicnum, shown(c.ceiling));
            EXPECT_EQ(sectors[1].floorpicnum, shown(c.floor));
            if (bySave) {
                ASSERT_NE(editor_writeMap(saved.c_str()), nullptr);
                int32_t position[3];
                int16_t angle, sector;
                ASSERT_GE(engineReadMap(saved.c_str(), MAPREAD_SKIP_EXTRAS | MAPREAD_SKIP_LUSTER, position,
                                        &angle, &sector),
                          0);
            } else {
                toggle();
            }
            EXPECT_EQ(sectors[1].ceilingpicnum, c.ceiling);
            EXPECT_EQ(sectors[1].floorpicnum, c.floor);
            EXPECT_EQ(sectors[0].ceilingpicnum, VIEWTHRU_SURFACE);
        }
    }
    EXPECT_EQ(chdir(cwd), 0);
}
