// The map-hack reader.
#include "engine/luster/maphack.h"

#include "engine/video/videomode.h"
#include "engine/console/scriptfile.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/luster/lights.h"
#include "engine/map/spriteext.h"

#include <cstring>
#include <strings.h>

// Light-table indices of the lights inserted from the map-hack file. Only the first
// maphackLightCount entries count, whatever the rest hold.
int16_t maphackLights[MAPHACK_MAX_LIGHTS];
int16_t maphackLightCount;

namespace {

enum Keyword {
    MH_SPRITE,
    MH_ANGOFF,
    MH_NOMODEL,
    MH_NOANIM,
    MH_PITCH,
    MH_ROLL,
    MH_PIVOTX,
    MH_PIVOTY,
    MH_PIVOTZ,
    MH_POSX,
    MH_POSY,
    MH_POSZ,
    MH_AWAY1,
    MH_AWAY2,
    MH_RESET,
    MH_LIGHT,
};

struct KeywordRow {
    const char* text;
    Keyword id;
};

// Searched in this order without regard to case.
constexpr KeywordRow keywords[] = {
    {"sprite", MH_SPRITE},       {"angleoff", MH_ANGOFF},     {"angoff", MH_ANGOFF},
    {"notmd2", MH_NOMODEL},      {"notmd3", MH_NOMODEL},      {"notmd", MH_NOMODEL},
    {"nomd2anim", MH_NOANIM},    {"nomd3anim", MH_NOANIM},    {"nomdanim", MH_NOANIM},
    {"pitch", MH_PITCH},         {"roll", MH_ROLL},           {"mdxoff", MH_PIVOTX},
    {"mdpivxoff", MH_PIVOTX},    {"mdpivotxoff", MH_PIVOTX},  {"mdyoff", MH_PIVOTY},
    {"mdpivyoff", MH_PIVOTY},    {"mdpivotyoff", MH_PIVOTY},  {"mdzoff", MH_PIVOTZ},
    {"mdpivzoff", MH_PIVOTZ},    {"mdpivotzoff", MH_PIVOTZ},  {"mdposxoff", MH_POSX},
    {"mdpositionxoff", MH_POSX}, {"mdposyoff", MH_POSY},      {"mdpositionyoff", MH_POSY},
    {"mdposzoff", MH_POSZ},      {"mdpositionzoff", MH_POSZ}, {"away1", MH_AWAY1},
    {"away2", MH_AWAY2},         {"mhkreset", MH_RESET},      {"light", MH_LIGHT},
};
// Adding or removing a spelling means changing this count too.
static_assert(sizeof(keywords) / sizeof(keywords[0]) == 30);

constexpr int MAPHACK_SPRITES = MAXSPRITES; // records a map-hack file may address and a load clears
constexpr int MAPHACK_NAME_SIZE = 256;

// Name of the file loaded last, kept so that a load with a null name can reread it; empty when
// there is none.
struct MapHackState {
    char lastFile[MAPHACK_NAME_SIZE] = {};
};
MapHackState state;

// Compares whole tokens and returns the row's id, so "angleoff" and "angoff" both give MH_ANGOFF.
// Ids start at 0, which leaves -1 free for no match.
int maphack_findKeyword(const char* token) {
    for (const KeywordRow& row : keywords)
        if (strcasecmp(token, row.text) == 0) return row.id;
    return -1;
}

// The 16 values of a light line, read one after another; a value that cannot be read leaves what was
// read before it in place, as the file's author would expect from a partly written line.
light maphack_readLight(ScriptFile* script) {
    // Zeroed first, so a value the line never supplies does not start out as garbage.
    int32_t values[15] = {};
    for (int32_t& value : values)
        scriptfile_readInt(script, &value);
    // The last value goes through the symbol reader, not the integer reader, so it stays out of
    // the array.
    int32_t tile = 0;
    scriptfile_readSymbol(script, &tile);
    light record = {};
    record.sector = int16_t(values[0]);
    record.x = values[1];
    record.y = values[2];
    record.z = values[3];
    record.range = values[4];
    // The narrowing casts keep the low bits without clamping: a colour of 300 is stored as 44.
    record.r = uint8_t(values[5]);
    record.g = uint8_t(values[6]);
    record.b = uint8_t(values[7]);
    record.radius = int16_t(values[8]);
    record.faderadius = int16_t(values[9]);
    record.angle = int16_t(values[10]);
    record.horiz = values[11];
    record.minshade = int8_t(values[12]);
    record.maxshade = int8_t(values[13]);
    record.priority = uint8_t(values[14]);
    record.tilenum = int16_t(tile);
    record.reserved = -1;
    record.publicFlags = uint8_t((record.publicFlags | LIGHT_PUBLIC_SHADOW) & ~LIGHT_PUBLIC_NEGATIVE);
    return record;
}

// Walks the file token by token. A sprite keyword selects a record, and the keywords after it
// write to that record until the next sprite keyword. With lightsOnly, sprite records stay
// untouched.
void maphack_apply(ScriptFile* script, bool lightsOnly) {
    int current = -1;
    bool lightLimitHit = false;
    while (char* token = scriptfile_nextTokenQuiet(script)) {
        // Taken before any value is read, so that warnings name the keyword's own line.
        const int line = scriptfile_lineOf(script, script->tokenStart);
        const int id = maphack_findKeyword(token);
        // Unknown tokens are dropped one at a time. This also disposes of the numbers behind a
        // keyword skipped below, since a number matches no row.
        if (id < 0) continue;
        if (lightsOnly && id != MH_LIGHT) continue;
        if (id == MH_SPRITE) {
            int32_t number = 0;
            if (scriptfile_readInt(script, &number) != 0) {
                // Drops the selection, otherwise the keywords that follow would change the
                // previous sprite.
                current = -1;
                continue;
            }
            // Compared unsigned so that a negative number is out of range too.
            if (uint32_t(number) >= uint32_t(MAPHACK_SPRITES)) {
                LOG_F(LOG_WARNING, "%s:%d: Sprite number out of range (0 .. %d)", script->fileName, line,
                      MAPHACK_SPRITES - 1);
                current = -1;
                continue;
            }
            current = number;
            continue;
        }
        if (id == MH_LIGHT) {
            // Keeps the limit warning to one per load.
            if (lightLimitHit) continue;
            // Read before the render mode is tested, so the values are consumed even when the
            // light is not inserted.
            light record = maphack_readLight(script);
            if (currentRendmode != 4) continue;
            // Tested before the insertion: a light without an entry here could not be found again
            // by maphack_removeLights.
            if (maphackLightCount >= MAPHACK_MAX_LIGHTS) {
                LOG_F(LOG_WARNING, "%s:%d: warning: max light count %d exceeded, ignoring further light defs",
                      script->fileName, line, MAPHACK_MAX_LIGHTS);
                lightLimitHit = true;
                continue;
            }
            const int index = luster_insertLight(record);
            // A negative index takes no entry, which keeps the list packed.
            if (index >= 0) maphackLights[maphackLightCount++] = int16_t(index);
            continue;
        }
        if (current < 0) {
            LOG_F(LOG_WARNING, "%s:%d: Ignoring '%s': missing or invalid sprite number", script->fileName,
                  line, token);
            // A keyword's value still has to be passed over so that it is not taken for a keyword.
            if (id != MH_NOMODEL && id != MH_NOANIM && id != MH_AWAY1 && id != MH_AWAY2 && id != MH_RESET) {
                int32_t ignored;
                scriptfile_readInt(script, &ignored);
            }
            continue;
        }
        SpriteExtension& ext = spriteExtension[current];
        int32_t value = 0;
        // Keywords without a value finish here with continue; reading a number for them would eat
        // into the next keyword. The others fall out to the read below.
        switch (id) {
        case MH_NOMODEL:
            ext.flags |= SPREXT_NOMODEL;
            continue;
        case MH_NOANIM:
            ext.flags |= SPREXT_NOANIM;
            continue;
        case MH_AWAY1:
            ext.flags |= SPREXT_AWAY1;
            continue;
        case MH_AWAY2:
            ext.flags |= SPREXT_AWAY2;
            continue;
        case MH_RESET:
            ext.angoff = 0;
            // Clears just the map-hack bits; other flags of the record survive.
            ext.flags &= uint16_t(~SPREXT_MAPHACK_FLAGS);
            ext.pitch = ext.roll = 0;
            ext.pivotOffsetX = ext.pivotOffsetY = ext.pivotOffsetZ = 0;
            ext.positionOffsetX = ext.positionOffsetY = ext.positionOffsetZ = 0;
            continue;
        default:
            break;
        }
        // An unreadable value leaves the field as it was and the sprite selected.
        if (scriptfile_readInt(script, &value) != 0) continue;
        switch (id) {
        case MH_ANGOFF:
            ext.angoff = int16_t(value);
            break;
        case MH_PITCH:
            ext.pitch = int16_t(value);
            break;
        case MH_ROLL:
            ext.roll = int16_t(value);
            break;
        case MH_PIVOTX:
            ext.pivotOffsetX = value;
            break;
        case MH_PIVOTY:
            ext.pivotOffsetY = value;
            break;
        case MH_PIVOTZ:
            ext.pivotOffsetZ = value;
            break;
        case MH_POSX:
            ext.positionOffsetX = value;
            break;
        case MH_POSY:
            ext.positionOffsetY = value;
            break;
        case MH_POSZ:
            ext.positionOffsetZ = value;
            break;
        default:
            break;
        }
    }
}

// Forgets the indices without removing the lights from the light table.
void maphack_reset() {
    state = {};
    for (int16_t& entry : maphackLights)
        entry = -1;
    maphackLightCount = 0;
}
const TestResetHook resetHook(maphack_reset);

} // namespace

void maphack_removeLights() {
    for (int i = 0; i < maphackLightCount; i++) {
        // A light may have gone inactive since it was inserted, so its state is checked before
        // removal.
        if (luster_lightActive(maphackLights[i])) luster_removeLight(maphackLights[i]);
        maphackLights[i] = -1;
    }
    maphackLightCount = 0;
}

// A name clears the sprite records and applies the whole file; null rereads the last file for its
// lights alone. Returns 0, or -1 on failure, by which time the earlier lights are already gone.
int maphack_load(const char* fileName) {
    maphack_removeLights();
    const bool lightsOnly = fileName == nullptr;
    if (fileName) {
        spriteext_clearExtensions(MAPHACK_SPRITES);
        spriteext_clearSmoothing();
        const size_t length = strlen(fileName);
        // The terminating zero needs room too: 255 characters fit, 256 do not.
        if (length >= sizeof state.lastFile) {
            LOG_F(LOG_WARNING, "Map hack file name too long: %s", fileName);
            state.lastFile[0] = 0;
            return -1;
        }
        memcpy(state.lastFile, fileName, length + 1);
    } else if (!state.lastFile[0]) {
        return -1;
    }
    ScriptFile* script = scriptfile_load(state.lastFile);
    if (!script) {
        // Forgetting the name makes later null loads return -1 at once.
        state.lastFile[0] = 0;
        return -1;
    }
    maphack_apply(script, lightsOnly);
    scriptfile_free(script);
    return 0;
}

// Swaps the map name's extension: "maps/a.map" gives "maps/a.mhk". The dot is searched after the
// last slash, so "my.maps/a" becomes "my.maps/a.mhk".
int maphack_fileName(const char* mapName, char* out, int size) {
    const char* base = mapName;
    for (const char* p = mapName; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char* dot = strrchr(base, '.');
    const size_t stem = dot ? size_t(dot - mapName) : strlen(mapName);
    // The 5 covers ".mhk" and its zero: a stem of 6 needs a size of 11. Testing size <= 0 first
    // matters, as a negative size would turn huge in the cast.
    if (size <= 0 || stem + 5 > size_t(size)) {
        LOG_F(LOG_WARNING, "Map hack file name for map %s does not fit", mapName);
        if (size > 0) out[0] = 0;
        return -1;
    }
    memcpy(out, mapName, stem);
    memcpy(out + stem, ".mhk", 5);
    return 0;
}
