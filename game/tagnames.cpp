// The game's marker tag names.
#include "game/tagnames.h"

#include "engine/core/testreset.h"

#include <cstdio>
#include <cstring>

// Copies a built-in list of tag numbers and names into TagNames, the shared table that is then
// read by tag number. gameext_fillTagNames writes the fixed rows through setName and after them
// generates the numbered bound names of the sector objects. gameext_findTagName only looks an
// entry up, so it yields empty text until a fill has run. A fill writes just the numbers it knows,
// so text stored under another number outlives it.
TagNameEntry TagNames[TAG_NAME_COUNT];

namespace {

// One source row. The tag is used as an index into TagNames without a range check, so it has to
// lie in 0 .. TAG_NAME_COUNT - 1.
struct NamedTag {
    int tag;
    const char* name;
    bool flagged;
};

// The order of the rows carries no meaning, but a number listed twice would keep its later name.
// The last row, 1006, is also the last entry of TagNames: a higher number needs a larger
// TAG_NAME_COUNT first.
const NamedTag namedTags[] = {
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
    // 500 .. 596: the sector objects' bounds, written by the loop below.
    {1000, "TV_CAMERA", false},
    {1002, "AMBIENT", false},
    {1005, "ECHOSPOT", false},
    {1006, "DRIP_GENERATOR", false},
};

// The sector objects' bounds: an upper and a lower one for each of the 20 objects, five numbers apart.
enum : int { BOUND_SO_FIRST = 500, BOUND_SO_STEP = 5, BOUND_SO_COUNT = 20 };

// Replaces the whole entry: flags is assigned, not combined, so a refill also drops other bits set
// there. snprintf cuts a name to 63 characters and ends it with a zero byte.
void setName(int tag, const char* name, bool flagged) {
    snprintf(TagNames[tag].name, sizeof TagNames[tag].name, "%s", name);
    TagNames[tag].flags = flagged ? TAG_NAME_FLAGGED : 0;
}

// Clears the entire table, including the entries a fill would leave alone.
void tagNames_reset() {
    memset(TagNames, 0, sizeof TagNames);
}
const TestResetHook resetHook(tagNames_reset);

} // namespace

void gameext_fillTagNames() {
    for (const NamedTag& t : namedTags)
        setName(t.tag, t.name, t.flagged);
    // Object n takes the numbers 500 + 5n and 501 + 5n: object 0 has 500 and 501, object 19 has
    // 595 and 596. The three numbers after each pair are not written.
    for (int n = 0; n < BOUND_SO_COUNT; n++) {
        // One buffer serves both names because setName copies the text into the table before the
        // next snprintf overwrites it.
        char name[TAG_NAME_BYTES];
        snprintf(name, sizeof name, "BOUND_SO_UPPER%d", n);
        setName(BOUND_SO_FIRST + BOUND_SO_STEP * n, name, false);
        snprintf(name, sizeof name, "BOUND_SO_LOWER%d", n);
        setName(BOUND_SO_FIRST + BOUND_SO_STEP * n + 1, name, false);
    }
}

// The pointer leads into the table itself, so a later fill or reset changes the text a caller
// still holds. After a reset and a fill, tag 2 gives an empty string, as it has no row, while 1007
// gives null.
const char* gameext_findTagName(int tag) {
    if (tag < 0 || tag >= TAG_NAME_COUNT) return nullptr;
    return TagNames[tag].name;
}
