// Member access of sprites, sectors, walls, tsprites and lights through member operand codes.
#include "script/script_local.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "engine/luster/lights.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"

#include <cstddef>
#include <cstring>

namespace {

// Gives scripts access to record fields by member id. A field table holds the offset and storage
// type of each id, and a label table holds its name, flags and limits. The access functions check
// index and member, then return the loaded value for a read, or apply the limits and special rules
// and store for a write. Writes return 0, refusals -1, which a read can also return as a genuine
// value. Writes to map sprites, sectors and walls set mapChanged; writes to tsprites and lights do
// not.
constexpr const char* MODULE = "ctstructures";
// Flag in a label row. The sector and wall writers test it; no sprite or light row carries it, and
// their writers do not look at it.
constexpr uint16_t READONLY = 1;

// Signedness matters to load alone: a byte 0xFF reads as -1 through I8 and as 255 through U8,
// while store writes the same bits for both.
enum FieldType : uint8_t { I8, U8, I16, U16, I32 };

struct Field {
    uint16_t offset;
    FieldType type;
};

// The offset follows the struct by itself, but the type is given by hand and is not checked
// against the member: a wrong width would read or overwrite neighbouring fields.
#define FIELD(record, name, type)                                                                            \
    { uint16_t(offsetof(record, name)), type }

// Fields by member id.
const Field sectorFields[] = {
    FIELD(sector, wallptr, I16),       FIELD(sector, wallnum, I16),        FIELD(sector, ceilingz, I32),
    FIELD(sector, floorz, I32),        FIELD(sector, ceilingstat, U16),    FIELD(sector, floorstat, U16),
    FIELD(sector, ceilingpicnum, I16), FIELD(sector, ceilingheinum, I16),  FIELD(sector, ceilingshade, I8),
    FIELD(sector, ceilingpal, U8),     FIELD(sector, ceilingxpanning, U8), FIELD(sector, ceilingypanning, U8),
    FIELD(sector, floorpicnum, I16),   FIELD(sector, floorheinum, I16),    FIELD(sector, floorshade, I8),
    FIELD(sector, floorpal, U8),       FIELD(sector, floorxpanning, U8),   FIELD(sector, floorypanning, U8),
    FIELD(sector, visibility, U8),     FIELD(sector, fogpal, U8),          FIELD(sector, lotag, I16),
    FIELD(sector, hitag, I16),         FIELD(sector, extra, I16),
};
// An entry's position is its member id, so the order must match the ids in scriptWallLabels and in
// WallId: cstat is the sixth entry and has id 5. Inserting an entry shifts every id behind it.
const Field wallFields[] = {
    FIELD(wall, x, I32),        FIELD(wall, y, I32),          FIELD(wall, point2, I16),
    FIELD(wall, nextwall, I16), FIELD(wall, nextsector, I16), FIELD(wall, cstat, U16),
    FIELD(wall, picnum, I16),   FIELD(wall, overpicnum, I16), FIELD(wall, shade, I8),
    FIELD(wall, pal, U8),       FIELD(wall, xrepeat, U8),     FIELD(wall, yrepeat, U8),
    FIELD(wall, xpanning, U8),  FIELD(wall, ypanning, U8),    FIELD(wall, lotag, I16),
    FIELD(wall, hitag, I16),    FIELD(wall, extra, I16),
};
// Also used by Script_TspriteLightMember for tsprites, so a tsprite must have these fields at the
// same offsets as a sprite.
const Field spriteFields[] = {
    FIELD(sprite, x, I32),      FIELD(sprite, y, I32),       FIELD(sprite, z, I32),
    FIELD(sprite, cstat, U16),  FIELD(sprite, picnum, I16),  FIELD(sprite, shade, I8),
    FIELD(sprite, pal, U8),     FIELD(sprite, clipdist, U8), FIELD(sprite, blend, U8),
    FIELD(sprite, xrepeat, U8), FIELD(sprite, yrepeat, U8),  FIELD(sprite, xoffset, I8),
    FIELD(sprite, yoffset, I8), FIELD(sprite, sectnum, I16), FIELD(sprite, statnum, I16),
    FIELD(sprite, ang, I16),    FIELD(sprite, owner, I16),   FIELD(sprite, xvel, I16),
    FIELD(sprite, yvel, I16),   FIELD(sprite, zvel, I16),    FIELD(sprite, lotag, I16),
    FIELD(sprite, hitag, I16),  FIELD(sprite, extra, I16),
};
// Light ids 23 .. 38 (39, active, is the flags bit).
const Field lightFields[] = {
    FIELD(light, x, I32),          FIELD(light, y, I32),       FIELD(light, z, I32),
    FIELD(light, horiz, I32),      FIELD(light, range, I32),   FIELD(light, angle, I16),
    FIELD(light, faderadius, I16), FIELD(light, radius, I16),  FIELD(light, sector, I16),
    FIELD(light, r, U8),           FIELD(light, g, U8),        FIELD(light, b, U8),
    FIELD(light, priority, U8),    FIELD(light, tilenum, I16), FIELD(light, minshade, I8),
    FIELD(light, maxshade, I8),
};
#undef FIELD

// The counts come from the tables and bound the member ids, so an accepted id has a field entry.
// It needs a label row too, because the writers dereference what rowOf finds.
constexpr int SECTOR_MEMBERS = int(sizeof sectorFields / sizeof *sectorFields);
constexpr int WALL_MEMBERS = int(sizeof wallFields / sizeof *wallFields);
constexpr int SPRITE_MEMBERS = int(sizeof spriteFields / sizeof *spriteFields);
// Tsprites and lights share one id range: 0 to 22 are sprite fields, and lights start right behind
// them at 23.
constexpr int LIGHT_FIRST = 23;
// Has no entry in lightFields because it is one bit of the flags, so it must be handled before
// that table is indexed.
constexpr int LIGHT_ACTIVE_ID = 39;

// Widens the field to 32 bits by its type. Copying with memcpy avoids reading the record through a
// pointer of an unrelated type.
int32_t load(const void* record, Field field) {
    const uint8_t* at = static_cast<const uint8_t*>(record) + field.offset;
    switch (field.type) {
    case I8: {
        int8_t v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    case U8:
        return *at;
    case I16: {
        int16_t v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    case U16: {
        uint16_t v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    default: {
        int32_t v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    }
}

// Stores the low bits of the value that the field holds.
void store(void* record, Field field, int32_t value) {
    // Bits that do not fit are dropped without an error: 300 in a byte field becomes 44, and 70000
    // in a 16-bit field becomes 4464. Limits have to be applied before this call.
    uint8_t* at = static_cast<uint8_t*>(record) + field.offset;
    switch (field.type) {
    case I8:
    case U8:
        *at = static_cast<uint8_t>(value);
        return;
    case I16:
    case U16: {
        const uint16_t v = static_cast<uint16_t>(value);
        memcpy(at, &v, sizeof v);
        return;
    }
    default:
        memcpy(at, &value, sizeof value);
        return;
    }
}

// The first row of the table with this id, or null.
const ScriptMemberLabel* rowOf(const ScriptMemberLabel* table, int32_t id) {
    // Runs until the row with id -1, so every label table must end with one. When names share an
    // id the first row counts: sector id 7 yields ceilingslope, not ceilingheinum, for messages
    // and limits alike.
    for (; table->id != -1; table++)
        if (table->id == id) return table;
    return nullptr;
}

// Usable with an id that has not been checked yet, as in Script_SpriteMember, which reports a bad
// index before it looks at the member.
const char* labelOf(const ScriptMemberLabel* table, int32_t id) {
    const ScriptMemberLabel* row = rowOf(table, id);
    return row ? row->label : "???";
}

// Limits of 0 and 0 mean that there are none. With 0 to MAXTILES - 1 a picnum of -5 becomes 0, and
// an x of 600000 becomes 524288; both ends are allowed values.
int32_t clampByRow(const ScriptMemberLabel& row, int32_t value) {
    if (row.min == 0 && row.max == 0) return value;
    if (value < row.min) return row.min;
    if (value > row.max) return row.max;
    return value;
}

// The sprite ids that need more than a plain store. They repeat positions in spriteFields and must
// move with them.
enum SpriteId { SPRITE_SECTNUM = 13, SPRITE_STATNUM = 14, SPRITE_ANG = 15 };
// The sector ids with rules of their own in Script_SectorMember; these too are positions in the
// field table.
enum SectorId {
    SECTOR_CEILINGSTAT = 4,
    SECTOR_FLOORSTAT = 5,
    SECTOR_CEILINGSLOPE = 7,
    SECTOR_CEILINGXPANNING = 10,
    SECTOR_FLOORSLOPE = 13,
    SECTOR_FLOORXPANNING = 16,
};
enum WallId { WALL_CSTAT = 5, WALL_LOTAG = 14, WALL_EXTRA = 16 };

} // namespace

// Rows are name, id, flags, lowest and highest value. Several names may share an id, as fogpal and
// alignto do with 19; keep the name that messages should show first.
const ScriptMemberLabel scriptSectorLabels[] = {
    {"wallptr", 0, READONLY, 0, 0},
    {"wallnum", 1, READONLY, 0, 0},
    {"ceilingz", 2, 0, 0, 0},
    {"floorz", 3, 0, 0, 0},
    {"ceilingstat", 4, 0, 0, 0},
    {"floorstat", 5, 0, 0, 0},
    {"ceilingpicnum", 6, 0, 0, MAXTILES - 1},
    {"ceilingslope", 7, 0, 0, 0},
    {"ceilingshade", 8, 0, 0, 0},
    {"ceilingpal", 9, 0, 0, 0},
    {"ceilingxpanning", 10, 0, 0, 0},
    {"ceilingypanning", 11, 0, 0, 0},
    {"floorpicnum", 12, 0, 0, MAXTILES - 1},
    {"floorslope", 13, 0, 0, 0},
    {"floorshade", 14, 0, 0, 0},
    {"floorpal", 15, 0, 0, 0},
    {"floorxpanning", 16, 0, 0, 0},
    {"floorypanning", 17, 0, 0, 0},
    {"visibility", 18, 0, 0, 0},
    {"fogpal", 19, 0, 0, 0},
    {"lotag", 20, 0, 0, 0},
    {"hitag", 21, 0, 0, 0},
    {"extra", 22, 0, 0, 0},
    {"alignto", 19, 0, 0, 0},
    {"ceilingheinum", 7, 0, 0, 0},
    {"floorheinum", 13, 0, 0, 0},
    {"", -1, 0, 0, 0},
};

// The links point2, nextwall and nextsector, which tie walls together, can be read but not written
// by scripts.
const ScriptMemberLabel scriptWallLabels[] = {
    {"x", 0, 0, -524288, 524288},
    {"y", 1, 0, -524288, 524288},
    {"point2", 2, READONLY, 0, 0},
    {"nextwall", 3, READONLY, 0, 0},
    {"nextsector", 4, READONLY, 0, 0},
    {"cstat", 5, 0, 0, 0},
    {"picnum", 6, 0, 0, MAXTILES - 1},
    {"overpicnum", 7, 0, 0, MAXTILES - 1},
    {"shade", 8, 0, 0, 0},
    {"pal", 9, 0, 0, 0},
    {"xrepeat", 10, 0, 0, 0},
    {"yrepeat", 11, 0, 0, 0},
    {"xpanning", 12, 0, 0, 0},
    {"ypanning", 13, 0, 0, 0},
    {"lotag", 14, 0, 0, 0},
    {"hitag", 15, 0, 0, 0},
    {"extra", 16, 0, 0, 0},
    {"", -1, 0, 0, 0},
};

// Serves map sprites and tsprites alike. sectnum has no limits here because both writers refuse a
// bad sector; clamping would silently put the sprite in another one.
const ScriptMemberLabel scriptSpriteLabels[] = {
    {"x", 0, 0, -524288, 524288},
    {"y", 1, 0, -524288, 524288},
    {"z", 2, 0, 0, 0},
    {"cstat", 3, 0, 0, 0},
    {"picnum", 4, 0, 0, MAXTILES - 1},
    {"shade", 5, 0, 0, 0},
    {"pal", 6, 0, 0, 0},
    {"clipdist", 7, 0, 0, 0},
    {"blend", 8, 0, 0, 0},
    {"xrepeat", 9, 0, 0, 0},
    {"yrepeat", 10, 0, 0, 0},
    {"xoffset", 11, 0, 0, 0},
    {"yoffset", 12, 0, 0, 0},
    {"sectnum", 13, 0, 0, 0},
    {"statnum", 14, 0, 0, 0},
    {"ang", 15, 0, 0, 0},
    {"owner", 16, 0, 0, 0},
    {"xvel", 17, 0, 0, 0},
    {"yvel", 18, 0, 0, 0},
    {"zvel", 19, 0, 0, 0},
    {"lotag", 20, 0, 0, 0},
    {"hitag", 21, 0, 0, 0},
    {"extra", 22, 0, 0, 0},
    {"", -1, 0, 0, 0},
};

// The limits keep a value from wrapping in its byte: 300 for r is stored as 255, where the bare
// low bits would be 44.
const ScriptMemberLabel scriptLightLabels[] = {
    {"x", 23, 0, -524288, 524288},
    {"y", 24, 0, -524288, 524288},
    {"z", 25, 0, 0, 0},
    {"horiz", 26, 0, 0, 0},
    {"range", 27, 0, 0, 0},
    {"angle", 28, 0, 0, 0},
    {"faderadius", 29, 0, 0, 0},
    {"radius", 30, 0, 0, 0},
    {"sector", 31, 0, 0, 0},
    {"r", 32, 0, 0, 255},
    {"g", 33, 0, 0, 255},
    {"b", 34, 0, 0, 255},
    {"priority", 35, 0, 0, 5},
    {"tilenum", 36, 0, 0, MAXTILES - 1},
    {"minshade", 37, 0, -128, 127},
    {"maxshade", 38, 0, -128, 127},
    {"active", 39, 0, 0, 1},
    {"", -1, 0, 0, 0},
};

// With write 0 it returns the field, and free sprites can be read too. Otherwise it stores value
// and returns 0, or -1 when the write is refused.
int32_t Script_SpriteMember(int write, int32_t index, int32_t member, int32_t value) {
    // As an unsigned number a negative index is huge, so one comparison covers both ends.
    if (static_cast<uint32_t>(index) >= uint32_t(MAXSPRITES)) {
        script_error(MODULE, "tried to set %s on invalid target sprite (%d)",
                     labelOf(scriptSpriteLabels, member), index);
        return -1;
    }
    // An unknown member gives -1 without a message. Past this point the id has both a field entry
    // and a label row, which makes the dereference of rowOf below valid.
    if (member < 0 || member >= SPRITE_MEMBERS) return -1;
    sprite& s = sprites[index];
    if (!write) return load(&s, spriteFields[member]);

    const ScriptMemberLabel& row = *rowOf(scriptSpriteLabels, member);
    value = clampByRow(row, value);
    if (member == SPRITE_SECTNUM || member == SPRITE_STATNUM) {
        // The sprite lists are kept by the list operations, which move the sprite; a free sprite is on
        // no sector list and must stay on the free list.
        if (s.statnum >= MAXSTATUS) {
            script_error(MODULE, "tried to set %s on free sprite (%d)", row.label, index);
            return -1;
        }
        if (member == SPRITE_SECTNUM) {
            if (!sectorInMap(value)) {
                script_error(MODULE, "Invalid %s: %d", "sector", value);
                return -1;
            }
            mapChanged = 1;
            // Moving a sprite to the list it is already on is skipped, though mapChanged is set
            // either way.
            if (s.sectnum != value) changespritesect(index, value);
        } else {
            // MAXSTATUS itself marks a free sprite, so a script cannot free one by writing
            // statnum.
            if (value < 0 || value >= MAXSTATUS) {
                script_error(MODULE, "Invalid %s: %d", "statnum", value);
                return -1;
            }
            mapChanged = 1;
            if (s.statnum != value) changespritestat(index, value);
        }
        // Leaves before the plain store: the field must change together with its list, and a
        // direct write would leave the sprite linked under its old sector or status.
        return 0;
    }
    mapChanged = 1;
    // Angles wrap into one turn of 2048: 2048 becomes 0 and -1 becomes 2047.
    if (member == SPRITE_ANG) value &= 0x7FF;
    store(&s, spriteFields[member], value);
    ++spriteChangeCount[index];
    return 0;
}

int32_t Script_SectorMember(int write, int32_t index, int32_t member, int32_t value) {
    if (!sectorInMap(index)) {
        script_error(MODULE, "Invalid sector %d", index);
        return -1;
    }
    // The index was checked first, so a bad sector is reported even when the member is unknown
    // too; an unknown member alone gives -1 without a message.
    if (member < 0 || member >= SECTOR_MEMBERS) return -1;
    if (!write) return load(&sectors[index], sectorFields[member]);

    const ScriptMemberLabel& row = *rowOf(scriptSectorLabels, member);
    if (row.flags & READONLY) {
        script_error(MODULE, "Sector structure member `%s' is read-only.", row.label);
        return -1;
    }
    // A side in a bunch keeps its bunch number in its x-panning byte.
    if ((member == SECTOR_CEILINGXPANNING && yaxGetBunch(index, 0) >= 0) ||
        (member == SECTOR_FLOORXPANNING && yaxGetBunch(index, 1) >= 0)) {
        script_error(MODULE, "Sector structure member `%s' is read-only because it is used for ROR",
                     row.label);
        return -1;
    }
    // Set only after the read-only checks, so a refused write does not mark the map as changed.
    mapChanged = 1;
    value = clampByRow(row, value);
    switch (member) {
    case SECTOR_CEILINGSTAT:
        // Bit 0x400 keeps its present state whatever the script writes: 0x0401 written over 0
        // gives 0x0001. The floor case does the same.
        sectorSet(index, &sector::ceilingstat, (sectors[index].ceilingstat & 0x400) | (value & 0xFBFF));
        break;
    case SECTOR_FLOORSTAT:
        sectorSet(index, &sector::floorstat, (sectors[index].floorstat & 0x400) | (value & 0xFBFF));
        break;
    case SECTOR_CEILINGSLOPE:
    case SECTOR_FLOORSLOPE:
        // The value is cut to 16 bits first, so 40000 arrives as -25536. Slopes must not fall
        // through to the default case, which would count the change a second time.
        sectorSetSlope(index, member == SECTOR_FLOORSLOPE, static_cast<int16_t>(value)); // counts itself
        break;
    default:
        store(&sectors[index], sectorFields[member], value);
        // store writes raw bytes and knows nothing of the counter, so it is advanced here by hand.
        ++sectorChangeCount[index];
        break;
    }
    return 0;
}

int32_t Script_WallMember(int write, int32_t index, int32_t member, int32_t value) {
    if (!wallInMap(index)) {
        script_error(MODULE, "Invalid wall %d", index);
        return -1;
    }
    if (member < 0 || member >= WALL_MEMBERS) return -1;
    // Reads return before the read-only rules, so links and members in use for ROR stay readable.
    if (!write) return load(&walls[index], wallFields[member]);

    const ScriptMemberLabel& row = *rowOf(scriptWallLabels, member);
    if (row.flags & READONLY) {
        script_error(MODULE, "Wall structure member `%s' is read-only.", row.label);
        return -1;
    }
    // lotag and extra hold the wall's room-over-room next walls while it has them.
    if ((member == WALL_LOTAG && yaxBunchCount != 0 && yaxGetNextWall(index, 0) >= 0) ||
        (member == WALL_EXTRA && yaxBunchCount != 0 && yaxGetNextWall(index, 1) >= 0)) {
        script_error(MODULE, "Wall structure member `%s' is read-only because it is used for ROR", row.label);
        return -1;
    }
    mapChanged = 1;
    value = clampByRow(row, value);
    // Bits 0x400 and 0x800 are kept from the wall and the rest comes from the script: writing
    // 0x0001 over 0x0C00 gives 0x0C01.
    if (member == WALL_CSTAT) value = (walls[index].cstat & 0xC00) | (value & 0xF3FF);
    store(&walls[index], wallFields[member], value);
    ++wallChangeCount[index];
    return 0;
}

// The member id picks the kind of record and with it the meaning of index: a place in tsprites for
// ids 0 to 22, a light slot for 23 to 39.
int32_t Script_TspriteLightMember(int write, int32_t index, int32_t member, int32_t value) {
    if (member >= 0 && member < SPRITE_MEMBERS) {
        // Bounds the index by the array as well as by the count, in case tspriteCount is above
        // MAXSPRITESONSCREEN.
        const int32_t count = tspriteCount < MAXSPRITESONSCREEN ? tspriteCount : MAXSPRITESONSCREEN;
        if (index < 0 || index >= count) {
            script_error(MODULE, "invalid target sprite (%d)", index);
            return -1;
        }
        tsprite& t = tsprites[index];
        if (!write) return load(&t, spriteFields[member]);
        const ScriptMemberLabel& row = *rowOf(scriptSpriteLabels, member);
        value = clampByRow(row, value);
        if (member == SPRITE_SECTNUM && !sectorInMap(value)) {
            script_error(MODULE, "Invalid %s: %d", "sector", value);
            return -1;
        }
        if (member == SPRITE_ANG) value &= 0x7FF;
        // Here sectnum and statnum are stored in place, with no list operation, unlike those of a
        // map sprite. Neither mapChanged nor a change counter is touched.
        store(&t, spriteFields[member], value);
        return 0;
    }
    if (member < LIGHT_FIRST || member > LIGHT_ACTIVE_ID) return -1;
    if (static_cast<uint32_t>(index) >= uint32_t(LUSTER_MAX_LIGHTS)) {
        script_error(MODULE, "invalid light index (%d)", index);
        return -1;
    }
    light& l = lusterLights[index];
    // Handled before the inactive check so that a script can ask about any slot without an error.
    // The answer is the masked flag bit, zero when the light is off. Writing it is refused without
    // a message.
    if (member == LIGHT_ACTIVE_ID) return write ? -1 : (l.flags & LIGHT_ACTIVE);
    if (!(l.flags & LIGHT_ACTIVE)) {
        script_error(MODULE, "light with index %d is inactive!", index);
        return -1;
    }
    // Ids 23 to 38 map to entries 0 to 15; 39 has already returned above.
    const Field field = lightFields[member - LIGHT_FIRST];
    if (!write) return load(&l, field);
    // The limits are applied before the store narrows the value; a member without limits, such as
    // angle, just keeps its low bits.
    store(&l, field, clampByRow(*rowOf(scriptLightLabels, member), value));
    return 0;
}
