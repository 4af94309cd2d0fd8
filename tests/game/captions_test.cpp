// The marker tag names and the 2D captions: the name table's figures, sector and wall captions, sprite
// captions as a table of sprites by detail level, the palettes keys and locks take (counted only when
// they change), and the clip box drawn around its sprite in a real 2D frame of two window sizes.

#include "game/captions.h"
#include "game/gameops.h"

#include "editor/services/editstate.h"
#include "editor/views/view2d.h"
#include "engine/art/palette.h"
#include "engine/draw2d/text.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "game/game_install.h"
#include "game/gameext.h"
#include "game/tagnames.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

// Checks the game's tag and picture names, the captions built from them and the drawing that goes
// with them. The tests fill global records (sectors, walls, sprites) and gameext_captionLevel,
// call a gameext function, then compare the returned text, the sprite's palette or the pixels of
// the frame. CaptionTest fills the tag name table after the base fixture's own setup, since the
// marker captions depend on it. TagBoxTest adds a started engine, so its tests can switch to a 2D
// mode and read pixels back; StatusLineTest adds whole-frame copies for comparing two drawings.
// The caption level keeps its value between calls, so a test sets it before asking for a caption.
class CaptionTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        gameext_fillTagNames();
    }
};

// Guards the table by its totals and by chosen entries at the edges of its runs, such as 203 named
// with 204 empty, and 500 and 501 named with 502 empty. An entry without a name must also have no
// flags, a rule the full listing in the next test leaves to this one.
TEST_F(CaptionTest, TagNameTableFigures) {
    int named = 0, flagged = 0;
    for (int t = 0; t < TAG_NAME_COUNT; t++) {
        named += TagNames[t].name[0] != 0;
        flagged += TagNames[t].flags == TAG_NAME_FLAGGED;
        if (!TagNames[t].name[0]) {
            EXPECT_EQ(TagNames[t].flags, 0u) << t;
        }
    }
    // The totals catch a name or flag gained or lost at a number the short table below does not
    // visit. They agree with the full list in EveryTagNameAsDocumented, so adding a tag means
    // changing both tests.
    EXPECT_EQ(named, 154);
    EXPECT_EQ(flagged, 34);
    struct Case {
        int tag;
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, "SECT_SINK", 0},
        {2, "", 0},
        {7, "SECT_DIVE_AREA", TAG_NAME_FLAGGED},
        {39, "SECT_SO_CLIP_DIST", 0},
        {78, "SO_CLIP_BOX", 0},
        {120, "VIEW_THRU_CEILING", 0},
        {146, "SECT_CHANGOR", TAG_NAME_FLAGGED},
        {203, "BOUND_FLOOR_OFFSET", 0},
        {204, "", 0},
        {499, "", 0},
        {500, "BOUND_SO_UPPER0", 0},
        {501, "BOUND_SO_LOWER0", 0},
        {502, "", 0},
        {505, "BOUND_SO_UPPER1", 0},
        {595, "BOUND_SO_UPPER19", 0},
        {596, "BOUND_SO_LOWER19", 0},
        {597, "", 0},
        {1000, "TV_CAMERA", 0},
        {1001, "", 0},
        {1006, "DRIP_GENERATOR", 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(TagNames[c.tag].name, c.name) << c.tag;
        EXPECT_EQ(TagNames[c.tag].flags, c.flags) << c.tag;
    }
    // Outside the table the lookup returns a null pointer, not an empty string, so a caller has to
    // test the result before using it as text. The sprite captions show "Invalid Tag" for such
    // numbers, as the marker cases with hitag 2000 and -1 expect.
    EXPECT_EQ(gameext_findTagName(-1), nullptr);
    EXPECT_EQ(gameext_findTagName(1007), nullptr);
    // The table's first and last entries are looked up like any other.
    EXPECT_STREQ(gameext_findTagName(0), "SECT_SINK");
    EXPECT_STREQ(gameext_findTagName(1006), "DRIP_GENERATOR");
}

// The whole tag-name table: every named tag with its flag word, and every other entry empty.
TEST_F(CaptionTest, EveryTagNameAsDocumented) {
    // The flagged member stands for the whole flag word: true expects exactly TAG_NAME_FLAGGED and
    // false expects 0, so a stray extra bit fails either way.
    struct Named {
        int tag;
        const char* name;
        bool flagged;
    };
    // The BOUND_SO pairs follow a step of five: UPPERn is at 500 + 5n and LOWERn right after it,
    // so n = 19 gives 595 and 596. The three numbers between one pair and the next must stay
    // empty.
    const Named named[] = {
        {0, "SECT_SINK", false},
        {1, "SECT_OPERATIONAL", false},
        {3, "SECT_CURRENT", false},
        {5, "SECT_NO_RIDE", false},
        {7, "SECT_DIVE_AREA", true},
        {8, "SECT_UNDERWATER", true},
        {9, "SECT_UNDERWATER2", true},
        {16, "SO_ANGLE", false},
        {19, "SECT_FLOOR_PAN", false},
        {21, "SECT_CEILING_PAN", false},
        {23, "SECT_WALL_PAN_SPEED", false},
        {24, "SECT_WALL_PAN_ANG", false},
        {25, "SECT_DEBRIS_SEWER", false},
        {27, "SECT_SO_CENTER", false},
        {28, "SECT_MATCH", true},
        {29, "SECT_LOCK_DOOR", false},
        {30, "SPRI_CLIMB_MARKER", false},
        {31, "SECT_SO_SPRITE_OBJ", false},
        {32, "SECT_SO_DONT_BOB", false},
        {33, "SECT_SO_SINK_DEST", false},
        {34, "SECT_SO_DONT_SINK", false},
        {37, "SECT_SO_FORM_WHIRLPOOL", false},
        {38, "SECT_ACTOR_BLOCK", false},
        {39, "SECT_SO_CLIP_DIST", false},
        {42, "MULTI_PLAYER_START", false},
        {43, "FIREBALL_TRAP", true},
        {44, "BOLT_TRAP", true},
        {45, "SECT_SO_DONT_ROTATE", false},
        {46, "PARALLAX_LEVEL", false},
        {47, "SECT_DONT_COPY_PALETTE", false},
        {48, "MULTI_COOPERATIVE_START", false},
        {49, "SO_SET_SPEED", false},
        {50, "SO_SPIN", false},
        {51, "SO_SPIN_REVERSE", false},
        {52, "SO_BOB_START", false},
        {53, "SO_BOB_SPEED", false},
        {55, "SO_TURN_SPEED", false},
        {56, "LAVA_ERUPT", false},
        {57, "SECT_EXPLODING_CEIL_FLOOR", true},
        {58, "SECT_COPY_DEST", true},
        {59, "SECT_COPY_SOURCE", true},
        {62, "SO_SHOOT_POINT", false},
        {63, "SPEAR_TRAP", true},
        {64, "SO_SYNC1", false},
        {65, "SO_SYNC2", false},
        {66, "DEMO_CAMERA", false},
        {68, "SO_LIMIT_TURN", false},
        {69, "SPAWN_SPOT", true},
        {70, "SO_MATCH_EVENT", true},
        {71, "SO_SLOPE_FLOOR_TO_POINT", false},
        {72, "SO_SLOPE_CEILING_TO_POINT", false},
        {73, "SO_TORNADO", false},
        {74, "SO_FLOOR_MORPH", false},
        {75, "SO_AMOEBA", false},
        {76, "SO_MAX_DAMAGE", false},
        {77, "SO_RAM_DAMAGE", false},
        {78, "SO_CLIP_BOX", false},
        {79, "SO_SLIDE", false},
        {80, "SO_KILLABLE", false},
        {81, "SO_AUTO_TURRET", false},
        {82, "SECT_DAMAGE", false},
        {84, "WARP_TELEPORTER", true},
        {85, "WARP_CEILING_PLANE", true},
        {86, "WARP_FLOOR_PLANE", true},
        {87, "WARP_COPY_SPRITE1", true},
        {88, "WARP_COPY_SPRITE2", true},
        {90, "PLAX_GLOB_Z_ADJUST", false},
        {91, "PLAX_Z_ADJUST", false},
        {92, "SECT_VATOR", true},
        {94, "SECT_VATOR_DEST", false},
        {97, "CEILING_Z_ADJUST", false},
        {98, "FLOOR_Z_ADJUST", false},
        {99, "FLOOR_SLOPE_DONT_DRAW", false},
        {100, "SO_SCALE_INFO", false},
        {101, "SO_SCALE_POINT_INFO", false},
        {102, "SO_SCALE_XY_MULT", false},
        {103, "SECT_WALL_MOVE", true},
        {104, "SECT_WALL_MOVE_CANSEE", true},
        {106, "SECT_SPIKE", true},
        {108, "LIGHTING", true},
        {109, "LIGHTING_DIFFUSE", true},
        {110, "VIEW_LEVEL1", false},
        {111, "VIEW_LEVEL2", false},
        {112, "VIEW_LEVEL3", false},
        {113, "VIEW_LEVEL4", false},
        {114, "VIEW_LEVEL5", false},
        {115, "VIEW_LEVEL6", false},
        {120, "VIEW_THRU_CEILING", false},
        {121, "VIEW_THRU_FLOOR", false},
        {130, "SO_WALL_DONT_MOVE_UPPER", true},
        {131, "SO_WALL_DONT_MOVE_LOWER", true},
        {132, "BREAKABLE", true},
        {133, "QUAKE_SPOT", true},
        {134, "SOUND_SPOT", true},
        {135, "SLIDE_SECTOR", false},
        {136, "CEILING_FLOOR_PIC_OVERRIDE", false},
        {140, "TRIGGER_SECTOR", true},
        {141, "DELETE_SPRITE", true},
        {143, "SECT_ROTATOR", true},
        {144, "SECT_ROTATOR_PIVOT", true},
        {145, "SECT_SLIDOR", true},
        {146, "SECT_CHANGOR", true},
        {147, "SO_DRIVABLE_ATTRIB", false},
        {148, "WALL_DONT_STICK", false},
        {149, "SPAWN_ITEMS", false},
        {150, "STOP_SOUND_SPOT", false},
        {200, "BOUND_FLOOR_UPPER", false},
        {201, "BOUND_FLOOR_LOWER", false},
        {202, "BOUND_FLOOR_BASE_OFFSET", false},
        {203, "BOUND_FLOOR_OFFSET", false},
        {500, "BOUND_SO_UPPER0", false},
        {501, "BOUND_SO_LOWER0", false},
        {505, "BOUND_SO_UPPER1", false},
        {506, "BOUND_SO_LOWER1", false},
        {510, "BOUND_SO_UPPER2", false},
        {511, "BOUND_SO_LOWER2", false},
        {515, "BOUND_SO_UPPER3", false},
        {516, "BOUND_SO_LOWER3", false},
        {520, "BOUND_SO_UPPER4", false},
        {521, "BOUND_SO_LOWER4", false},
        {525, "BOUND_SO_UPPER5", false},
        {526, "BOUND_SO_LOWER5", false},
        {530, "BOUND_SO_UPPER6", false},
        {531, "BOUND_SO_LOWER6", false},
        {535, "BOUND_SO_UPPER7", false},
        {536, "BOUND_SO_LOWER7", false},
        {540, "BOUND_SO_UPPER8", false},
        {541, "BOUND_SO_LOWER8", false},
        {545, "BOUND_SO_UPPER9", false},
        {546, "BOUND_SO_LOWER9", false},
        {550, "BOUND_SO_UPPER10", false},
        {551, "BOUND_SO_LOWER10", false},
        {555, "BOUND_SO_UPPER11", false},
        {556, "BOUND_SO_LOWER11", false},
        {560, "BOUND_SO_UPPER12", false},
        {561, "BOUND_SO_LOWER12", false},
        {565, "BOUND_SO_UPPER13", false},
        {566, "BOUND_SO_LOWER13", false},
        {570, "BOUND_SO_UPPER14", false},
        {571, "BOUND_SO_LOWER14", false},
        {575, "BOUND_SO_UPPER15", false},
        {576, "BOUND_SO_LOWER15", false},
        {580, "BOUND_SO_UPPER16", false},
        {581, "BOUND_SO_LOWER16", false},
        {585, "BOUND_SO_UPPER17", false},
        {586, "BOUND_SO_LOWER17", false},
        {590, "BOUND_SO_UPPER18", false},
        {591, "BOUND_SO_LOWER18", false},
        {595, "BOUND_SO_UPPER19", false},
        {596, "BOUND_SO_LOWER19", false},
        {1000, "TV_CAMERA", false},
        {1002, "AMBIENT", false},
        {1005, "ECHOSPOT", false},
        {1006, "DRIP_GENERATOR", false},
    };
    // Marks each number the list covers, so the loop after it can demand an empty name everywhere
    // else. Together the two loops visit the whole table, and a name added to the game without a
    // line here fails. The tag numbers index this vector unchecked, so they must stay below
    // TAG_NAME_COUNT.
    std::vector<bool> listed(TAG_NAME_COUNT, false);
    for (const Named& n : named) {
        listed[n.tag] = true;
        EXPECT_STREQ(TagNames[n.tag].name, n.name) << n.tag;
        EXPECT_EQ(TagNames[n.tag].flags, n.flagged ? TAG_NAME_FLAGGED : 0u) << n.tag;
        // The lookup has to agree with the table read directly; the other checks would pass even
        // if gameext_findTagName returned a neighbouring entry.
        EXPECT_STREQ(gameext_findTagName(n.tag), n.name) << n.tag;
    }
    for (int t = 0; t < TAG_NAME_COUNT; t++) {
        if (!listed[t]) {
            EXPECT_STREQ(TagNames[t].name, "") << t;
        }
    }
}

// Every item, actor, key and lock picture's name; the pictures between them have none.
TEST_F(CaptionTest, EveryPictureNameAsDocumented) {
    // Names are compared to the letter, with their trailing comma. A caption appends its next part
    // straight after the name, as in "UZI," followed by "MULTI," or by the tags "3,9", so a name
    // without the comma would run into what follows.
    struct Named {
        int picnum;
        const char* name;
    };
    const Named items[] = {
        {800, "HORNET,"},
        {820, "SKULL,"},
        {1300, "SERP,"},
        {1367, "SKEL,"},
        {1400, "COOLIE,"},
        {1469, "GAURD,"},
        {1580, "RIPPER,"},
        {1768, "BLUE STAT,"},
        {1772, "RED STAT,"},
        {1776, "GREEN STAT,"},
        {1780, "YEL STAT,"},
        {1782, "FLY,"},
        {1793, "STAR,"},
        {1794, "RIOT_GUN,"},
        {1796, "LG_ROCKET,"},
        {1797, "UZI,"},
        {1799, "LG_UZI_AMMO,"},
        {1800, "MICRO_BATTERY,"},
        {1801, "CRATE,"},
        {1802, "FIRST_AID,"},
        {1803, "MEDKIT,"},
        {1804, "SMOKE_BOMB,"},
        {1805, "FLASH_BOMB,"},
        {1807, "UZI_FLOOR,"},
        {1808, "CHEM_BOMB,"},
        {1809, "NUKE_BOMB,"},
        {1810, "BOT_HEALTH,"},
        {1811, "RAIL_GUN,"},
        {1812, "RAIL_AMMO,"},
        {1813, "REPAIR_KIT,"},
        {1814, "FIRE,"},
        {1817, "GRENADE_LAUNCHER,"},
        {1818, "MICRO_GUN,"},
        {1819, "HEAT_SEEKERS,"},
        {1820, "HEART_LG_AMMO,"},
        {1823, "LG_SHOTSHELL,"},
        {1824, "HEART,"},
        {1829, "CALTROPS,"},
        {1831, "LG_GRENADE,"},
        {1842, "LG_MINE,"},
        {1843, "ROCKET,"},
        {1880, "SPELL,"},
        {2309, "QJ,"},
        {2310, "QJD,"},
        {2311, "QSJ,"},
        {2312, "QSCAN,"},
        {2313, "QEXIT,"},
        {2314, "QOPERATE,"},
        {2315, "QDUCK,"},
        {2316, "QDEFEND,"},
        {3030, "ARMOR,"},
        {3031, "NIGHT_VISION,"},
        {3035, "GAURDAMMO,"},
        {3054, "RINGAMMO,"},
        {3058, "NAPALMAMMO,"},
        {3059, "GRENADE,"},
        {4096, "NINJA,"},
        {4277, "GHOST,"},
    };
    // The key pictures here are the ones whose palette follows from the picture, and the three
    // locks take theirs from the hitag; KeysAndLocksTakeTheirPaletteOnce covers both. Here only
    // their names matter.
    const Named keysAndLocks[] = {
        {1765, "GOLD SKELKEY,"},      {1766, "BLUE KEY,"},      {1767, "BLUE CARD,"},
        {1769, "SILVER SKELKEY,"},    {1770, "RED KEY,"},       {1771, "RED CARD,"},
        {1773, "BRONZE SKELKEY,"},    {1774, "GREEN KEY,"},     {1775, "GREEN CARD,"},
        {1777, "RED SKELKEY,"},       {1778, "YEL KEY,"},       {1779, "YEL CARD,"},
        {1846, "SKELETON KEY LOCK,"}, {1850, "RAM CARD LOCK,"}, {1852, "CARD KEY LOCK,"},
    };
    std::vector<bool> listed(MAXTILES, false);
    for (const std::span<const Named> table :
         {std::span<const Named>(items), std::span<const Named>(keysAndLocks)})
        for (const Named& n : table) {
            listed[n.picnum] = true;
            EXPECT_STREQ(gameext_pictureName(n.picnum), n.name) << n.picnum;
        }
    // Unlisted pictures must give an empty string, never null. That includes 1900 to 1999: sprites
    // with those pictures are captioned "T0," to "T99,", but that text does not come from
    // gameext_pictureName.
    for (int picnum = 0; picnum < MAXTILES; picnum++) {
        if (!listed[picnum]) {
            EXPECT_STREQ(gameext_pictureName(picnum), "") << picnum;
        }
    }
}

// Shows that loading a map fills the names again over whatever the table held. The wiped entry
// 1006 comes back and the changed entry 120 is overwritten, while entry 2 keeps its flags, so the
// refill writes the named entries and does not clear the table first.
TEST_F(CaptionTest, EveryMapLoadFillsTheNamesAgain) {
    memset(TagNames, 0, sizeof TagNames);
    strcpy(TagNames[120].name, "RENAMED");
    TagNames[2].flags = 7; // an entry the game does not name keeps what it holds
    gameext_afterMapLoad();
    EXPECT_STREQ(TagNames[120].name, "VIEW_THRU_CEILING");
    EXPECT_STREQ(TagNames[1006].name, "DRIP_GENERATOR");
    EXPECT_EQ(TagNames[2].flags, 7u);
}

// The caption is "hitag,lotag" and is empty only when both are 0. One tag that is set brings the
// other along, so hitag 3 with lotag 0 reads "3,0" and the reader can tell which of the two is
// set. The last case holds both ends of the int16 range.
TEST_F(CaptionTest, SectorAndWallCaptionsAreTheirTags) {
    struct Case {
        int16_t hitag, lotag;
        const char* text;
    };
    const Case cases[] = {{0, 0, ""}, {3, 0, "3,0"}, {0, 5, "0,5"}, {-32768, 32767, "-32768,32767"}};
    for (const Case& c : cases) {
        sectors[9].hitag = c.hitag;
        sectors[9].lotag = c.lotag;
        walls[77].hitag = c.hitag;
        walls[77].lotag = c.lotag;
        EXPECT_STREQ(gameext_sectorText2D(9), c.text);
        EXPECT_STREQ(gameext_wallText2D(77), c.text);
    }
    // Sector and wall 0 are captioned like any other.
    sectors[0].hitag = 7;
    sectors[0].lotag = 8;
    walls[0].hitag = 9;
    walls[0].lotag = 10;
    EXPECT_STREQ(gameext_sectorText2D(0), "7,8");
    EXPECT_STREQ(gameext_wallText2D(0), "9,10");
    // The record slots past the last sector and wall number are no sector or wall: their tags are not shown.
    sectors[MAXSECTORS].hitag = 11;
    sectors[MAXSECTORS].lotag = 12;
    walls[MAXWALLS].hitag = 13;
    walls[MAXWALLS].lotag = 14;
    EXPECT_STREQ(gameext_sectorText2D(-1), "");
    EXPECT_STREQ(gameext_sectorText2D(MAXSECTORS), "");
    EXPECT_STREQ(gameext_wallText2D(MAXWALLS), "");
    EXPECT_STREQ(gameext_wallText2D(-1), "");
}

// One sprite and the caption expected at each detail level, with levels[n] belonging to
// gameext_captionLevel n. Level 1 gives the skill, then the tags if either is set. Level 2 gives
// the name, with the skill in front only when there are no tags. For tagged sprites level 3
// appends clipdist, angle, xvel and yvel, and level 4 appends zvel and owner as two bytes each,
// high byte first: 0x1234 reads "18,52". Untagged sprites show just their name at levels 3 and 4.
struct SpriteSpec {
    const char* what;
    int16_t picnum, hitag, lotag, extra;
    const char* levels[5];
};

// Fields behind level 3 and 4: clipdist 9, angle 512, xvel -3, yvel 4, zvel 0x1234, owner 0x0102 (owner
// is kept for markers only; other sprites' owner is whatever the map says, the caption shows it).
const SpriteSpec spriteCases[] = {
    {"marker 120",
     GAMEEXT_MARKER_TILE,
     120,
     6,
     0,
     {"", "S:0,120,6", "*VIEW_THRU_CEILING,120,6", "*VIEW_THRU_CEILING,120,6,9,512,-3,4",
      "*VIEW_THRU_CEILING,120,6,9,512,-3,4,18,52,1,2"}},
    {"marker hitag 2000",
     GAMEEXT_MARKER_TILE,
     2000,
     0,
     0,
     {"", "S:0,2000,0", "Invalid Tag2000,0", "Invalid Tag2000,0,9,512,-3,4",
      "Invalid Tag2000,0,9,512,-3,4,18,52,1,2"}},
    {"marker hitag -1",
     GAMEEXT_MARKER_TILE,
     -1,
     0,
     0,
     {"", "S:0,-1,0", "Invalid Tag-1,0", "Invalid Tag-1,0,9,512,-3,4",
      "Invalid Tag-1,0,9,512,-3,4,18,52,1,2"}},
    {"marker hitag 1006, multi flag ignored",
     GAMEEXT_MARKER_TILE,
     1006,
     257,
     0x200,
     {"", "S:0,1006,257", "*DRIP_GENERATOR,1006,257", "*DRIP_GENERATOR,1006,257,9,512,-3,4",
      "*DRIP_GENERATOR,1006,257,9,512,-3,4,18,52,1,2"}},
    {"named by tag",
     100,
     42,
     0,
     0x40 | 2,
     {"", "S:2,42,0", "MULTI_PLAYER_START,42,0", "MULTI_PLAYER_START,42,0,9,512,-3,4",
      "MULTI_PLAYER_START,42,0,9,512,-3,4,18,52,1,2"}},
    {"blue key", 1766, 0, 0, 3, {"", "S:3", "S:3,BLUE KEY,", "BLUE KEY,", "BLUE KEY,"}},
    {"picture 1900", 1900, 0, 0, 0, {"", "S:0", "S:0,T0,", "T0,", "T0,"}},
    {"picture 1950", 1950, 0, 0, 0, {"", "S:0", "S:0,T50,", "T50,", "T50,"}},
    {"picture 1999 with tags",
     1999,
     1,
     2,
     0,
     {"", "S:0,1,2", "T99,1,2", "T99,1,2,9,512,-3,4", "T99,1,2,9,512,-3,4,18,52,1,2"}},
    {"picture 2000", 2000, 0, 0, 0, {"", "S:0", "S:0,", "", ""}},
    {"lotag 257",
     1797,
     0,
     257,
     1,
     {"", "S:1,0,257", "TAG_SPRITE_HIT_MATCH0,257", "TAG_SPRITE_HIT_MATCH0,257,9,512,-3,4",
      "TAG_SPRITE_HIT_MATCH0,257,9,512,-3,4,18,52,1,2"}},
    {"multi uzi", 1797, 0, 0, 0x200, {"", "S:0", "S:0,UZI,MULTI,", "UZI,MULTI,", "UZI,MULTI,"}},
    {"no tags, no name", 5, 0, 0, 0, {"", "S:0", "S:0,", "", ""}},
    {"lock",
     1850,
     0,
     4,
     0,
     {"", "S:0,0,4", "RAM CARD LOCK,0,4", "RAM CARD LOCK,0,4,9,512,-3,4",
      "RAM CARD LOCK,0,4,9,512,-3,4,18,52,1,2"}},
};

// The table also fixes which name wins. A marker uses its hitag's table name behind a star. On
// other pictures hitag 42 supplies a name without the star, but hitag 1 on picture 1999 leaves
// "T99," in place although tag 1 has a name. Lotag 257 replaces the picture's own name "UZI," with
// TAG_SPRITE_HIT_MATCH, which has no comma before the tags.
TEST_F(CaptionTest, SpriteCaptionsBySpriteAndLevel) {
    for (const SpriteSpec& c : spriteCases) {
        sprite& s = sprites[40];
        // Every case reuses sprite 40, so the record is cleared first. The palette a key or lock
        // caption writes would otherwise carry over into the next case.
        s = {};
        s.picnum = c.picnum;
        s.hitag = c.hitag;
        s.lotag = c.lotag;
        s.extra = c.extra;
        s.clipdist = 9;
        s.ang = 512;
        s.xvel = -3;
        s.yvel = 4;
        s.zvel = 0x1234;
        s.owner = 0x0102;
        for (int level = 0; level <= 4; level++) {
            gameext_captionLevel = int16_t(level);
            EXPECT_EQ(std::string(gameext_spriteText2D(40)), c.levels[level])
                << c.what << " at level " << level;
        }
    }
    // At level 2 even a sprite with no tags and no name has a caption, "S:0,". An empty string
    // here therefore comes from the index being out of range and not from a sprite with nothing to
    // say.
    gameext_captionLevel = 2;
    EXPECT_STREQ(gameext_spriteText2D(-1), "");
    EXPECT_STREQ(gameext_spriteText2D(MAXSPRITES), "");
}

// Every skill bits 0-2 can hold, 4 to 7 included, under other extra bits that differ (bit 9 the
// multi-player suffix, the rest no part of the caption; one set negative as an int16), with and without
// tags: the captions that show the skill show exactly bits 0-2, the others show none, and the caption
// changes no bit.
TEST_F(CaptionTest, EverySkillShowsAsItsThreeBits) {
    // The surrounding bits leave bits 0 to 2 clear, so OR-ing in the skill sets it exactly. 0xA418
    // sets bits 3, 4, 10, 13 and 15, and 0x8208 sets bits 3, 9 and 15; of these only bit 9 shows.
    // Bit 15 makes extra negative, which tells a mask from a signed remainder: 0xA418 with skill 5
    // is -23523, whose remainder by 8 is -3, while its low three bits are 5.
    const struct {
        int16_t bits;
        const char* suffix;
    } arounds[] = {{0, ""}, {int16_t(0xA418), ""}, {int16_t(0x8208), "MULTI,"}};
    for (const auto& around : arounds) {
        for (int skill = 0; skill < 8; skill++) {
            for (const bool tagged : {false, true}) {
                sprite& s = sprites[12];
                s = {};
                s.picnum = 1797;
                s.extra = int16_t(around.bits | skill);
                s.hitag = tagged ? 3 : 0;
                s.lotag = tagged ? 9 : 0;
                const std::string k = std::to_string(skill), suffix = around.suffix;
                // Indexed by level. Level 1 shows the skill with or without tags; level 2 shows it
                // only for the untagged sprite. With 0x8208 and skill 5 the tagged sprite reads
                // "S:5,3,9" and then "UZI,MULTI,3,9", and the untagged one "S:5" and then
                // "S:5,UZI,MULTI,".
                const std::string expected[3] = {"", tagged ? "S:" + k + ",3,9" : "S:" + k,
                                                 tagged ? "UZI," + suffix + "3,9"
                                                        : "S:" + k + ",UZI," + suffix};
                for (int level = 0; level <= 2; level++) {
                    gameext_captionLevel = int16_t(level);
                    EXPECT_EQ(std::string(gameext_spriteText2D(12)), expected[level])
                        << around.bits << " skill " << skill << " level " << level << " tagged " << tagged;
                }
                EXPECT_EQ(s.extra, int16_t(around.bits | skill));
            }
        }
    }
}

// The bytes are shown unsigned, so zvel -2 reads "255,254" and not "-1,-2". The lotag is set
// because a sprite without tags does not show these fields at all, and the zeros between are
// hitag, clipdist, angle and the two other velocities.
TEST_F(CaptionTest, NegativeZvelAndOwnerShowTheirBytes) {
    sprites[1].lotag = 1;
    sprites[1].zvel = -2;  // 0xFFFE
    sprites[1].owner = -1; // 0xFFFF
    gameext_captionLevel = 4;
    EXPECT_STREQ(gameext_spriteText2D(1), "0,1,0,0,0,0,255,254,255,255");
}

// Asking for a caption also recolours keys and locks. A key's palette follows from its picture, a
// lock's from its hitag whatever the lock's picture: 1846 with hitag 1 takes 25, as the red key
// 1770 does, and with hitag 4 takes 20, as the yellow key 1778 does. Captions are asked for again
// at every redraw, so a write that repeats the same palette must not count as a change to the
// sprite.
TEST_F(CaptionTest, KeysAndLocksTakeTheirPaletteOnce) {
    struct Case {
        int16_t picnum, hitag;
        uint8_t palette;
    };
    const Case cases[] = {
        {1765, 0, 20}, {1766, 0, 23}, {1767, 0, 23}, {1769, 0, 17}, {1770, 0, 25},
        {1771, 0, 25}, {1773, 0, 24}, {1774, 0, 22}, {1775, 0, 22}, {1777, 0, 25},
        {1778, 0, 20}, {1779, 0, 20}, {1846, 1, 25}, {1850, 2, 23}, {1852, 3, 22},
        {1846, 4, 20}, {1846, 5, 20}, {1846, 6, 17}, {1846, 7, 24}, {1852, 8, 25},
    };
    for (int level = 0; level <= 4; level++) {
        for (const Case& c : cases) {
            // Clearing the sprite puts its palette back to 0, which none of the cases expects, so
            // the first caption has a real change to make.
            sprites[3] = {};
            sprites[3].picnum = c.picnum;
            sprites[3].hitag = c.hitag;
            gameext_captionLevel = int16_t(level);
            // Read after the sprite is set up, so nothing done above can enter the count. Two
            // captions must then raise it by exactly one: the first changes the palette, the
            // second finds it already right.
            const uint32_t before = spriteChangeCount[3];
            gameext_spriteText2D(3);
            gameext_spriteText2D(3);
            // Every level makes the name, level 0 included: the palette is set once, the redraw writes
            // nothing.
            EXPECT_EQ(sprites[3].pal, c.palette) << c.picnum << " hitag " << c.hitag << " level " << level;
            EXPECT_EQ(spriteChangeCount[3], before + 1) << c.picnum << " level " << level;
        }
    }
    // A lock with a hitag outside 1 .. 8 keeps its palette.
    for (int16_t hitag : {0, 9, -1}) {
        sprites[3] = {};
        sprites[3].picnum = 1846;
        sprites[3].hitag = hitag;
        // Palette 5 is not one that keys or locks take, so any write by the caption would show,
        // including a fall back to 0.
        sprites[3].pal = 5;
        gameext_captionLevel = 2;
        gameext_spriteText2D(3);
        EXPECT_EQ(sprites[3].pal, 5) << hitag;
    }
}

// The clip boxes in a real 8-bit 2D frame.
class TagBoxTest : public CaptionTest {
protected:
    // The base setup runs first because the engine is started in the test's temporary folder. A
    // failed assertion here makes googletest skip the test body, so no test draws without an
    // engine; TearDown still runs.
    void SetUp() override {
        CaptionTest::SetUp();
        ASSERT_EQ(testmap_startEngine(tempDir()), 0);
    }
    // Undoes SetUp in reverse: the engine goes down while the fixture's folder still exists. The
    // video driver variable belongs to the whole process, so it is removed to keep it from
    // reaching later tests.
    void TearDown() override {
        engineShutdown();
        unsetenv("SDL_VIDEODRIVER");
        CaptionTest::TearDown();
    }
    // Reads one byte, a palette index, from the frame while it is locked. Rows are
    // frameBytesPerLine apart, which need not equal the window's width. The coordinates are not
    // checked, so they must lie inside the frame.
    static uint8_t pixel(int x, int y) {
        sdlayer_lockFrame();
        const uint8_t p = frameBuffer[size_t(y) * size_t(frameBytesPerLine) + size_t(x)];
        sdlayer_unlockFrame();
        return p;
    }
    static void clearFrame() {
        sdlayer_lockFrame();
        memset(frameBuffer, 0, size_t(ydim) * size_t(frameBytesPerLine));
        sdlayer_unlockFrame();
    }
    // Expects a square outline of colour 3 from (left, top) to (right, bottom), nothing inside or just
    // outside it.
    static void expectBox(int left, int top, int right, int bottom, const char* what) {
        const int midX = (left + right) / 2, midY = (top + bottom) / 2;
        for (int x : {left, midX, right}) {
            EXPECT_EQ(pixel(x, top), CAPTION_TAG_BOX_COLOUR) << what << " top at x " << x;
            EXPECT_EQ(pixel(x, bottom), CAPTION_TAG_BOX_COLOUR) << what << " bottom at x " << x;
            EXPECT_EQ(pixel(x, top - 1), 0) << what;
            EXPECT_EQ(pixel(x, bottom + 1), 0) << what;
        }
        for (int y : {top, midY, bottom}) {
            EXPECT_EQ(pixel(left, y), CAPTION_TAG_BOX_COLOUR) << what << " left at y " << y;
            EXPECT_EQ(pixel(right, y), CAPTION_TAG_BOX_COLOUR) << what << " right at y " << y;
            EXPECT_EQ(pixel(left - 1, y), 0) << what;
            EXPECT_EQ(pixel(right + 1, y), 0) << what;
        }
        // The middle must be blank, so this check fits only boxes drawn without a label over them.
        EXPECT_EQ(pixel(midX, midY), 0) << what;
    }
};

TEST_F(TagBoxTest, ClipBoxSitsOnItsSpriteAtTwoWindowSizes) {
    struct Size {
        int width, height, centreX, centreY;
    };
    // The 2D view's centre: half the width, half the rows above the 26-row status bar.
    const Size sizes[] = {{640, 480, 320, 227}, {1024, 768, 512, 371}};
    for (const Size& size : sizes) {
        // The switch is asserted, as is the view centre after it, since each expected pixel below
        // is counted from that centre. A wrong centre would otherwise look like a misplaced box.
        ASSERT_EQ(videoSwitchTo2d(0, size.width, size.height, 1), 0);
        ASSERT_EQ(view2dCenterX, size.centreX);
        ASSERT_EQ(view2dCenterY, size.centreY);
        clearFrame();
        // Map-range coordinates: the view at (500000, -500000), the sprite 800 right and 400 below.
        editorPos = {500000, -500000, 0};
        zoom = 2048; // 8 map units a pixel
        sprites[7] = {};
        sprites[7].picnum = GAMEEXT_MARKER_TILE;
        sprites[7].x = 500800;
        sprites[7].y = -499600;
        sprites[7].hitag = CAPTION_TAG_BOX_HITAG;
        sprites[7].lotag = 320; // 40 pixels
        gameext_captionLevel = 2;
        EXPECT_STREQ(gameext_spriteText2D(7), "*SO_CLIP_BOX,78,320");
        // 800 map units at 8 a pixel are 100 pixels to the right, and 400 are 50 pixels down, as
        // map y grows downwards on screen. At 640 by 480 the sprite lands on (420, 277) and its
        // box runs from (380, 237) to (460, 317).
        const int x = size.centreX + 100, y = size.centreY + 50;
        expectBox(x - 40, y - 40, x + 40, y + 40, "hitag 78");

        // The same box through the 2D view's own caption drawing and the installed hook (the label it
        // draws over the sprite lies inside the box).
        game_install();
        clearFrame();
        editor_drawSpriteCaption(7);
        for (int cx : {x - 40, x, x + 40}) {
            EXPECT_EQ(pixel(cx, y - 40), CAPTION_TAG_BOX_COLOUR) << cx;
            EXPECT_EQ(pixel(cx, y + 40), CAPTION_TAG_BOX_COLOUR) << cx;
        }
        EXPECT_EQ(pixel(x - 40, y - 20), CAPTION_TAG_BOX_COLOUR);
        EXPECT_EQ(pixel(x + 40, y + 20), CAPTION_TAG_BOX_COLOUR);

        // Other levels draw no box.
        clearFrame();
        // The frame is cleared once for the four levels together. A box drawn at any of them would
        // still be there when the two sides are read.
        for (int level : {0, 1, 3, 4}) {
            gameext_captionLevel = int16_t(level);
            gameext_spriteText2D(7);
        }
        EXPECT_EQ(pixel(x - 40, y), 0);
        EXPECT_EQ(pixel(x + 40, y), 0);
    }
}

TEST_F(TagBoxTest, SectorClipBoxSitsOnTheAverageOfItsWalls) {
    ASSERT_EQ(videoSwitchTo2d(0, 800, 600, 1), 0);
    clearFrame();
    // A quadrilateral whose wall average (-299800, 300400) is not its bounding box's centre.
    const int s =
        testmap_addSector({{{-300000, 300000}, {-299200, 300000}, {-299200, 300800}, {-300800, 300800}}});
    // A sector after it: the wall after the sector's last is a real one, which the average must leave out.
    testmap_addSector({{{100000, 100000}, {100800, 100000}, {100800, 100800}}});
    const int i = insertsprite(int16_t(s), 0);
    // At 4 map units a pixel this position is 2500 pixels right of the view and 2500 above it,
    // well outside the window. A box centred on the sprite would leave the expected place blank.
    sprites[i].x = -290000; // the sprite itself is far off: the box follows the walls
    sprites[i].y = 290000;
    sprites[i].hitag = CAPTION_SECTOR_BOX_HITAG;
    sprites[i].lotag = 160;
    editorPos = {-300000, 300000, 0};
    zoom = 4096; // 4 map units a pixel
    gameext_captionLevel = 2;
    gameext_spriteText2D(i);
    // From the view at (-300000, 300000) the wall average is 200 units right and 400 down, which
    // is 50 and 100 pixels. Lotag 160 gives the half side of 40 pixels.
    const int x = view2dCenterX + 50, y = view2dCenterY + 100;
    expectBox(x - 40, y - 40, x + 40, y + 40, "hitag 39");
}

// A sprite whose sector lies past the map's end has no walls to centre a box on.
TEST_F(TagBoxTest, SectorClipBoxNeedsASectorOfTheMap) {
    ASSERT_EQ(videoSwitchTo2d(0, 800, 600, 1), 0);
    clearFrame();
    // This first sector stays in the map when the count is cut below, so the map is not empty and
    // the sprite's sector is exactly one past the last.
    testmap_addSector({{{0, 0}, {800, 0}, {800, 800}, {0, 800}}});
    const int s =
        testmap_addSector({{{-300000, 300000}, {-299200, 300000}, {-299200, 300800}, {-300800, 300800}}});
    const int i = insertsprite(int16_t(s), 0);
    sprites[i].hitag = CAPTION_SECTOR_BOX_HITAG;
    sprites[i].lotag = 160;
    // The cut comes after insertsprite, so the sprite is placed while its sector is still valid.
    // The sector and wall records keep their contents, and code that skipped the range check would
    // still find four good walls and draw.
    numsectors = int16_t(s); // the sprite's sector is no longer part of the map
    editorPos = {-300000, 300000, 0};
    zoom = 4096;
    gameext_captionLevel = 2;
    gameext_spriteText2D(i);
    // The same shape, view and zoom as in the test before, so these are the left and top edges of
    // the box that would appear there.
    const int x = view2dCenterX + 50, y = view2dCenterY + 100;
    EXPECT_EQ(pixel(x - 40, y), 0);
    EXPECT_EQ(pixel(x, y - 40), 0);
}

// A box sprite's sector must have walls, all of them inside the map; a sprite index outside the sprites
// draws nothing.
TEST_F(TagBoxTest, SectorClipBoxNeedsWallsInsideTheMap) {
    ASSERT_EQ(videoSwitchTo2d(0, 800, 600, 1), 0);
    const int s = testmap_addSector({{{-400, -400}, {400, -400}, {400, 400}, {-400, 400}}});
    const int i = insertsprite(int16_t(s), 0);
    sprites[i].hitag = CAPTION_SECTOR_BOX_HITAG;
    sprites[i].lotag = 160;
    editorPos = {0, 0, 0};
    zoom = 4096;
    // Counts coloured pixels over the whole visible window, so a box drawn at a wrong place counts
    // as well. Only xdim bytes of each row are looked at, which leaves out any padding at its end.
    const auto drawnPixels = [] {
        int n = 0;
        sdlayer_lockFrame();
        for (int y = 0; y < ydim; y++)
            for (int x = 0; x < xdim; x++)
                n += frameBuffer[size_t(y) * size_t(frameBytesPerLine) + size_t(x)] != 0;
        sdlayer_unlockFrame();
        return n;
    };
    clearFrame();
    gameext_drawSpriteTagBox(i);
    // Without this the zero counts below would prove nothing, because they would also hold if the
    // sprite could never draw a box.
    ASSERT_GT(drawnPixels(), 0); // the whole sector draws its box
    struct Case {
        const char* what;
        int16_t wallnum;
        int32_t numwalls;
    };
    // With wall count 0 there is nothing to average, and dividing by it would fail. In the second
    // case the sector's walls are 0 to 3 but the map holds only 0 to 2, so a single wall past the
    // end is enough to refuse the box.
    const Case cases[] = {{"no walls", 0, 4}, {"walls past the map's last", 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sectors[s].wallnum = c.wallnum;
        numwalls = c.numwalls;
        clearFrame();
        gameext_drawSpriteTagBox(i);
        EXPECT_EQ(drawnPixels(), 0);
    }
    // The sector is made whole again, so the blank frame after the next two calls is down to the
    // sprite index alone.
    sectors[s].wallnum = 4;
    numwalls = 4;
    clearFrame();
    gameext_drawSpriteTagBox(-1);
    gameext_drawSpriteTagBox(MAXSPRITES);
    EXPECT_EQ(drawnPixels(), 0);
}

// The 3D status line: the text cut at 62 columns (or padded to them), drawn with a shadow in colour 0 at
// (2, 2) and in white at (0, 0), small font and no background: the same pixels as the printer given the
// cut text directly.
class StatusLineTest : public TagBoxTest {
protected:
    // Copies the frame while it is locked, so the bytes stay usable after later drawing. The copy
    // includes any padding at the row ends; fillFrame writes that too, so two copies from the same
    // video mode can be compared whole.
    static std::vector<uint8_t> frame() {
        sdlayer_lockFrame();
        std::vector<uint8_t> bytes(frameBuffer, frameBuffer + size_t(ydim) * size_t(frameBytesPerLine));
        sdlayer_unlockFrame();
        return bytes;
    }
    // Unlike clearFrame it takes a colour. On a frame of zeros the shadow, drawn in colour 0,
    // would not show.
    static void fillFrame(uint8_t colour) {
        sdlayer_lockFrame();
        memset(frameBuffer, colour, size_t(ydim) * size_t(frameBytesPerLine));
        sdlayer_unlockFrame();
    }
};

TEST_F(StatusLineTest, ThreeDStatusLineIsCutAtSixtyTwoColumns) {
    ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
    // The test palette's white: any index but the shadow's 0 and the background tells them apart.
    const uint8_t savedWhite = whiteColorIndex;
    whiteColorIndex = 31;
    std::string text;
    for (int i = 0; i < 70; i++)
        text += char('A' + i % 26);
    // The letters run from A to Z and start over, so neighbouring columns differ and a cut one
    // column off changes the picture: the 62nd character is J and the 63rd is K.
    const std::string cut = text.substr(0, 62);
    const uint8_t background = 7; // neither the shadow's colour nor white
    ASSERT_NE(whiteColorIndex, background);
    // The three texts are longer than the limit, exactly at it, and well below it. The short one
    // has 16 characters, so if the status line pads it with blanks, those blanks must leave the
    // background as it is.
    for (const std::string& shown : {text, cut, std::string("Sprite hitag: 12")}) {
        SCOPED_TRACE(shown);
        // For a text shorter than 62 characters substr returns the whole of it, so one line serves
        // all three texts.
        const std::string expectedText = shown.substr(0, 62);
        fillFrame(background);
        // The shadow goes down first and the white text over it, two pixels up and left. The order
        // shows in the result: the other way round the shadow would cover white pixels wherever
        // the two overlap.
        printext256(2, 2, 0, -1, expectedText.c_str(), 1);
        printext256(0, 0, int16_t(whiteColorIndex), -1, expectedText.c_str(), 1);
        const std::vector<uint8_t> expected = frame();
        // The frame is filled again so the status line starts from the same background as the
        // printer did. Otherwise the expected text would still be there, and a status line that
        // drew nothing would pass.
        fillFrame(background);
        gameext_status3D(shown.c_str());
        EXPECT_TRUE(frame() == expected);
    }
    // Nothing shown past the 62nd column: a longer text draws no more than its first 62 characters.
    fillFrame(background);
    // Compares two results of gameext_status3D with each other, with no printer call between, so
    // it holds the cut to 62 columns even if the expected drawing above were wrong.
    gameext_status3D(text.c_str());
    const std::vector<uint8_t> longer = frame();
    fillFrame(background);
    gameext_status3D(cut.c_str());
    EXPECT_TRUE(frame() == longer);
    whiteColorIndex = savedWhite;
}

} // namespace
