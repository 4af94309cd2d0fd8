// Map-hack files: the per-sprite keywords, the lights and their removal, and the file name of a map's
// map-hack file.
#include "engine/video/videomode.h"
#include "engine/luster/lights.h"
#include "engine/luster/maphack.h"
#include "engine/map/mapdata.h"
#include "engine/map/spriteext.h"
#include "tests/support/bounds_testutil.h"
#include "tests/support/files_testutil.h"
#include "tests/support/logcapture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Writes map-hack text into the fixture's directory, loads it by its bare name, and then compares
// the global sprite and light records and the captured log.
class MapHackTest : public filestest::SearchDirTest {
protected:
    void SetUp() override {
        filestest::SearchDirTest::SetUp();
        log.attach();
        // Makes 0 and 1 the valid sectors for a light. Render mode 4 below is needed for lights to
        // be added at all.
        numsectors = 2;
        currentRendmode = 4;
    }
    // Each text goes to the same main.mhk, so a second load replaces the file, and messages start
    // with that name. A failed write is reported as an expectation; the value returned is
    // maphack_load's own.
    int load(const std::string& text) {
        EXPECT_EQ(writeFile(dir + "/main.mhk", text), 0);
        return maphack_load("main.mhk");
    }
    // Keeps the entries of negative level in the order they were logged, so a test can compare the
    // whole list and catch a surplus warning as well as a lacking one.
    std::vector<std::string> warnings() const {
        std::vector<std::string> lines;
        for (const auto& [level, text] : log.entries())
            if (level < 0) lines.push_back(text);
        return lines;
    }
    // Compares whole records with zero, including those past the map's own sprites, so a stray
    // write to any field shows. The record numbered except is skipped; -1 skips none.
    static bool allClear(int except = -1) {
        static const SpriteExtension zero = {};
        for (int i = 0; i < SPRITE_SIDE_RECORDS; i++)
            if (i != except && memcmp(&spriteExtension[i], &zero, sizeof zero) != 0) return false;
        return true;
    }
    LogCapture log;
};

// "light" followed by its 16 values: sector, x, y, z, range, r, g, b, radius, faderadius, angle, horiz,
// minshade, maxshade, priority, tilenum.
const char* const lightLine = "light 1 100 -200 300 4096 255 128 7 0 12 512 90 -5 20 3 0\n";

TEST_F(MapHackTest, SpriteAngoffNotmdSetsOnlyThoseFields) {
    ASSERT_EQ(load("sprite 5 angoff 512 notmd\n"), 0);
    EXPECT_EQ(spriteExtension[5].angoff, 512);
    EXPECT_EQ(spriteExtension[5].flags, 0x1);
    // A whole record with just these two fields set: the comparison fails if the load touched any
    // other field of sprite 5.
    SpriteExtension expected = {};
    expected.angoff = 512;
    expected.flags = 0x1;
    EXPECT_EQ(memcmp(&spriteExtension[5], &expected, sizeof expected), 0);
    EXPECT_TRUE(allClear(5));
    EXPECT_TRUE(warnings().empty());
}

// The field is read through a function because the fields differ in width, which a single member
// pointer could not cover; the value is widened to 32 bits for the comparison.
struct KeywordCase {
    const char* text;
    std::function<int32_t(const SpriteExtension&)> field;
    int32_t expected;
};

TEST_F(MapHackTest, EveryKeywordWritesItsField) {
    // The angle offset is kept in 16 bits, so 70000 becomes 70000 - 65536 = 4464, while a pivot
    // offset holds 100000 whole. Case does not matter in keywords, 0x10 is read as 16, and flags
    // add up: away2 and away1 together give 0x8 | 0x4 = 0xC.
    const KeywordCase cases[] = {
        {"angleoff 7", [](const SpriteExtension& e) { return e.angoff; }, 7},
        {"ANGOFF -9", [](const SpriteExtension& e) { return e.angoff; }, -9},
        {"angoff 70000", [](const SpriteExtension& e) { return e.angoff; }, int16_t(70000)},
        {"notmd2", [](const SpriteExtension& e) { return e.flags; }, 0x1},
        {"notmd3", [](const SpriteExtension& e) { return e.flags; }, 0x1},
        {"nomd2anim", [](const SpriteExtension& e) { return e.flags; }, 0x2},
        {"nomd3anim", [](const SpriteExtension& e) { return e.flags; }, 0x2},
        {"NoMdAnim", [](const SpriteExtension& e) { return e.flags; }, 0x2},
        {"away1", [](const SpriteExtension& e) { return e.flags; }, 0x4},
        {"away2 away1", [](const SpriteExtension& e) { return e.flags; }, 0xC},
        {"pitch -100", [](const SpriteExtension& e) { return e.pitch; }, -100},
        {"roll 33", [](const SpriteExtension& e) { return e.roll; }, 33},
        {"mdxoff 1", [](const SpriteExtension& e) { return e.pivotOffsetX; }, 1},
        {"mdpivxoff 2", [](const SpriteExtension& e) { return e.pivotOffsetX; }, 2},
        {"mdpivotxoff 100000", [](const SpriteExtension& e) { return e.pivotOffsetX; }, 100000},
        {"mdyoff 4", [](const SpriteExtension& e) { return e.pivotOffsetY; }, 4},
        {"mdpivyoff 5", [](const SpriteExtension& e) { return e.pivotOffsetY; }, 5},
        {"mdpivotyoff -6", [](const SpriteExtension& e) { return e.pivotOffsetY; }, -6},
        {"mdzoff 7", [](const SpriteExtension& e) { return e.pivotOffsetZ; }, 7},
        {"mdpivzoff 8", [](const SpriteExtension& e) { return e.pivotOffsetZ; }, 8},
        {"mdpivotzoff 9", [](const SpriteExtension& e) { return e.pivotOffsetZ; }, 9},
        {"mdposxoff 10", [](const SpriteExtension& e) { return e.positionOffsetX; }, 10},
        {"mdpositionxoff 11", [](const SpriteExtension& e) { return e.positionOffsetX; }, 11},
        {"mdposyoff 12", [](const SpriteExtension& e) { return e.positionOffsetY; }, 12},
        {"mdpositionyoff 13", [](const SpriteExtension& e) { return e.positionOffsetY; }, 13},
        {"mdposzoff 14", [](const SpriteExtension& e) { return e.positionOffsetZ; }, 14},
        {"mdpositionzoff 0x10", [](const SpriteExtension& e) { return e.positionOffsetZ; }, 16},
        // A value that is not an integer changes nothing.
        {"pitch abc", [](const SpriteExtension& e) { return e.pitch; }, 0},
        // Unknown words are passed over.
        {"frobnicate roll 3", [](const SpriteExtension& e) { return e.roll; }, 3},
    };
    // Sprite 16383 is the highest number accepted. A named load clears the earlier records, so
    // each case starts from zeros and cannot pass on what the one before it left.
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(load(std::string("sprite 16383 ") + c.text + "\n"), 0);
        EXPECT_EQ(c.field(spriteExtension[16383]), c.expected);
        EXPECT_TRUE(allClear(16383));
    }
}

TEST_F(MapHackTest, KeywordWithoutSpriteIsIgnoredWithAWarning) {
    // The load still returns 0: a misplaced keyword costs a warning, not the file. Each warning
    // names its own line, and the value 10 brings none of its own.
    ASSERT_EQ(load("angoff 10\nnotmd\n"), 0);
    EXPECT_TRUE(allClear());
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "main.mhk:1: Ignoring 'angoff': missing or invalid sprite number",
                              "main.mhk:2: Ignoring 'notmd': missing or invalid sprite number",
                          }));
}

// A bad number must also end the hold of the sprite before it: pitch 9 may not reach sprite 3,
// which keeps 1, nor wait for sprite 2. The numbers are one past the last sprite, one below the
// first, and 2147483648, which does not fit a signed 32-bit integer; all three have to give the
// same message.
TEST_F(MapHackTest, OutOfRangeSpriteLeavesNoCurrentSprite) {
    const char* const numbers[] = {"16384", "-1", "0x80000000"};
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        // Each round logs two warnings, so without this the second round would find four.
        log.clear();
        ASSERT_EQ(load(std::string("sprite 3 pitch 1\nsprite ") + number + "\npitch 9\nsprite 2 roll 7\n"),
                  0);
        EXPECT_EQ(spriteExtension[3].pitch, 1);
        EXPECT_EQ(spriteExtension[2].roll, 7);
        EXPECT_EQ(spriteExtension[2].pitch, 0);
        EXPECT_EQ(warnings(), (std::vector<std::string>{
                                  "main.mhk:2: Sprite number out of range (0 .. 16383)",
                                  "main.mhk:3: Ignoring 'pitch': missing or invalid sprite number",
                              }));
    }
}

TEST_F(MapHackTest, MhkresetClearsTheMapHackFieldsOnly) {
    // Sprite 9 has every field that a keyword writes set and then reset. For sprite 10 the reset
    // stands between two keywords: pitch 3 is wiped, but roll 4 after it stays, so the sprite is
    // still the current one after mhkreset.
    ASSERT_EQ(load("sprite 9 angoff 5 notmd nomdanim away1 away2 pitch 1 roll 2 mdxoff 3 mdyoff 4 mdzoff 5\n"
                   "mdposxoff 6 mdposyoff 7 mdposzoff 8 mhkreset\n"
                   "sprite 10 pitch 3 mhkreset roll 4\n"),
              0);
    EXPECT_TRUE(allClear(10));
    EXPECT_EQ(spriteExtension[10].roll, 4);
    EXPECT_EQ(spriteExtension[10].pitch, 0);
}

TEST_F(MapHackTest, LoadWithANameClearsEarlierRecords) {
    ASSERT_EQ(load("sprite 5 angoff 512\n"), 0);
    // Index 16639 lies past the last map sprite, 16383, and its smoothing record is cleared all
    // the same, unlike the extension record at 16500.
    spriteSmoothing[16639].active = 1;
    spriteExtension[16500].alpha = 0.5f; // beyond the map's sprites: not a map hack's to clear
    ASSERT_EQ(load("sprite 6 roll 1\n"), 0);
    EXPECT_EQ(spriteExtension[5].angoff, 0);
    EXPECT_EQ(spriteExtension[6].roll, 1);
    EXPECT_EQ(spriteSmoothing[16639].active, 0);
    EXPECT_EQ(spriteExtension[16500].alpha, 0.5f);
}

// The same text is loaded in both modes. In mode 3 the load succeeds and both light counts stay 0;
// in mode 4 the 16 values go to their fields. Most of those values differ, so two swapped fields
// would show.
TEST_F(MapHackTest, LightIsAddedOnlyInRenderMode4) {
    currentRendmode = 3;
    ASSERT_EQ(load(std::string(lightLine) + "sprite 1 angoff 5\n"), 0);
    EXPECT_EQ(maphackLightCount, 0);
    EXPECT_EQ(lusterLightCount, 0);
    EXPECT_EQ(spriteExtension[1].angoff, 5); // the light's values were consumed, not taken as keywords

    currentRendmode = 4;
    ASSERT_EQ(load(std::string(lightLine) + "sprite 1 angoff 5\n"), 0);
    // Asserted, not just expected, since the checks below read the light at index 0.
    ASSERT_EQ(maphackLightCount, 1);
    ASSERT_EQ(maphackLights[0], 0);
    EXPECT_EQ(lusterLightCount, 1);
    const light& l = lusterLights[0];
    EXPECT_EQ(l.sector, 1);
    EXPECT_EQ(l.x, 100);
    EXPECT_EQ(l.y, -200);
    EXPECT_EQ(l.z, 300);
    EXPECT_EQ(l.range, 4096);
    EXPECT_EQ(l.r, 255);
    EXPECT_EQ(l.g, 128);
    EXPECT_EQ(l.b, 7);
    EXPECT_EQ(l.radius, 0);
    EXPECT_EQ(l.faderadius, 12);
    EXPECT_EQ(l.angle, 512);
    EXPECT_EQ(l.horiz, 90);
    EXPECT_EQ(l.minshade, -5);
    EXPECT_EQ(l.maxshade, 20);
    EXPECT_EQ(l.priority, 3);
    EXPECT_EQ(l.tilenum, 0);
    // This mark, the shadow flag and the active flag are not among the 16 values of the line; they
    // are set on the way into the light list.
    EXPECT_EQ(l.reserved, -1);
    EXPECT_EQ(l.publicFlags, LIGHT_PUBLIC_SHADOW);
    EXPECT_TRUE(l.flags & LIGHT_ACTIVE);
    EXPECT_EQ(spriteExtension[1].angoff, 5);
}

// Only the fourth light, in sector 0 with priority 6, is accepted. A refused light causes no
// warning, does not fail the load and takes no place in either count.
TEST_F(MapHackTest, RefusedLightsAreNotListed) {
    // Sector 2 is not below numsectors; priority 7 exceeds the allowed maximum.
    ASSERT_EQ(load("light 2 0 0 0 10 1 1 1 0 0 0 100 0 0 0 0\n"
                   "light -1 0 0 0 10 1 1 1 0 0 0 100 0 0 0 0\n"
                   "light 0 0 0 0 10 1 1 1 0 0 0 100 0 0 7 0\n"
                   "light 0 0 0 0 10 1 1 1 0 0 0 100 0 0 6 0\n"),
              0);
    EXPECT_EQ(maphackLightCount, 1);
    EXPECT_EQ(lusterLightCount, 1);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(MapHackTest, LightLimitWarnsOnceAndSkipsLaterLights) {
    std::string text;
    for (int i = 0; i < MAPHACK_MAX_LIGHTS + 2; i++)
        text += lightLine;
    text += "sprite 4 roll 2\n";
    ASSERT_EQ(load(text), 0);
    EXPECT_EQ(maphackLightCount, MAPHACK_MAX_LIGHTS);
    EXPECT_EQ(lusterLightCount, LUSTER_MAX_LIGHTS);
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "main.mhk:1025: warning: max light count 1024 exceeded, ignoring further light defs",
              }));
    EXPECT_EQ(spriteExtension[4].roll, 2);
}

TEST_F(MapHackTest, RemovalTakesOutOnlyTheMapHackLights) {
    // A light that does not come from a map hack. It is inserted first and takes index 0, so the
    // two map-hack lights have to be told from it by the list, not by their place.
    light other = {};
    other.sector = 0;
    other.range = 100;
    const int foreign = luster_insertLight(other);
    ASSERT_EQ(foreign, 0);
    ASSERT_EQ(load(std::string(lightLine) + lightLine), 0);
    ASSERT_EQ(maphackLightCount, 2);
    EXPECT_EQ(lusterLightCount, 3);
    luster_removeLight(maphackLights[0]); // already gone when the list is walked
    maphack_removeLights();
    EXPECT_EQ(maphackLightCount, 0);
    // Used entries of the list go back to -1, also the one whose light was already gone.
    EXPECT_EQ(maphackLights[0], -1);
    EXPECT_EQ(maphackLights[1], -1);
    EXPECT_EQ(lusterLightCount, 1);
    EXPECT_TRUE(luster_lightActive(foreign));
}

TEST_F(MapHackTest, RerunAppliesLightsOnly) {
    ASSERT_EQ(load(std::string("sprite 5 angoff 512\n") + lightLine), 0);
    spriteExtension[5].angoff = 1;
    // A null name runs the last loaded file again. The angle changed by hand stays 1, so sprite
    // keywords are not applied a second time, and the light count stays 1, so the old light is
    // replaced, not doubled.
    ASSERT_EQ(maphack_load(nullptr), 0);
    EXPECT_EQ(spriteExtension[5].angoff, 1);
    EXPECT_EQ(maphackLightCount, 1);
    EXPECT_EQ(lusterLightCount, 1);
}

// The first call expects that no name is remembered yet. The failed load then forgets main.mhk, so
// the last null call fails too, although that file is still on disk.
TEST_F(MapHackTest, MissingFileForgetsTheName) {
    EXPECT_EQ(maphack_load(nullptr), -1);
    ASSERT_EQ(load("sprite 5 angoff 512\n"), 0);
    EXPECT_EQ(maphack_load("absent.mhk"), -1);
    EXPECT_EQ(maphack_load(nullptr), -1);
    EXPECT_EQ(spriteExtension[5].angoff, 0); // the named load cleared the records before failing
}

// A map-hack file of 2 GiB or more (sparse: no disk is used) is refused as too large, not taken for an
// empty file that loaded.
TEST_F(MapHackTest, AFileTooLargeToReadIsRefusedWithAMessage) {
    // The text "sprite 5 notmd" would set a flag if any of the file were parsed, so the zero flags
    // below show that nothing was.
    const std::vector<uint8_t> head = {'s', 'p', 'r', 'i', 't', 'e', ' ', '5',
                                       ' ', 'n', 'o', 't', 'm', 'd', '\n'};
    // The shift gives 2147483648, one more than a signed 32-bit integer holds; the cast makes it a
    // 64-bit shift that does not overflow.
    ASSERT_EQ(boundstest::writeSparseFile(dir + "/huge.mhk", head, int64_t(1) << 31), 0);
    EXPECT_EQ(maphack_load("huge.mhk"), -1);
    EXPECT_TRUE(log.contains("huge.mhk: a file of 2147483648 bytes is too large to read whole"));
    EXPECT_EQ(spriteExtension[5].flags, 0);
    EXPECT_EQ(maphack_load(nullptr), -1) << "the refused name is not remembered";
}

// The size is that of the output buffer, terminator included. The expected text is empty where the
// name does not fit.
struct NameCase {
    const char* map;
    int size;
    int result;
    const char* expected;
};

TEST_F(MapHackTest, FileNameReplacesTheExtensionOfTheFilePart) {
    // Only a dot after the last slash or backslash starts an extension, so maps.v2/level keeps its
    // folder and gets .mhk added, and a.b.map loses just its last part. The name e1l1.mhk needs 8
    // characters and a terminator: size 9 fits and size 8 does not. For level.mhk the need is 10,
    // so 9 is refused.
    const NameCase cases[] = {
        {"e1l1.map", 64, 0, "e1l1.mhk"},
        {"maps/e1l1.map", 64, 0, "maps/e1l1.mhk"},
        {"a.b.map", 64, 0, "a.b.mhk"},
        {"level", 64, 0, "level.mhk"},
        {"maps.v2/level", 64, 0, "maps.v2/level.mhk"},
        {"maps.v2\\level", 64, 0, "maps.v2\\level.mhk"},
        {"e1l1.map", 9, 0, "e1l1.mhk"},
        {"e1l1.map", 8, -1, ""},
        {"level", 9, -1, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.map) + " " + std::to_string(c.size));
        log.clear();
        char out[64];
        // Filled with a character other than zero, so the comparison proves that the function
        // wrote its own terminator, and an empty string when it refuses.
        memset(out, 'x', sizeof out);
        EXPECT_EQ(maphack_fileName(c.map, out, c.size), c.result);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(warnings().size(), c.result ? 1u : 0u);
    }
}

} // namespace
