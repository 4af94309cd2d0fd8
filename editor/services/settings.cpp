// Reading the settings file: the key table with its conversions and clamps, the key remap, the script
// history, and the report of every line that cannot be used.
#include "editor/services/settings.h"
#include "editor/services/settings_local.h"

#include "engine/console/osd.h"
#include "engine/console/osd_input.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"
#include "engine/map/ror.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

const uint8_t settingsKeyDefaults[SETTINGS_KEY_SLOTS] = {0xC8, 0xD0, 0xCB, 0xCD, 0x2A, 0x9D, 0x1D,
                                                         0x39, 0x1E, 0x2C, 0xD1, 0xC9, 0x33, 0x34,
                                                         0x9C, 0x1C, 0x0D, 0x0C, 0x0F, 0x29};
uint8_t settingsKeys[SETTINGS_KEY_SLOTS];
uint8_t editorKeys[SETTINGS_KEY_SLOTS];

int32_t forcesetup, usecwd, bpp3d;
int32_t editorgridextent, gridStartup, grid, autoGrid, showheightindicators, showambiencesounds;
int16_t pointhighlightdist, linehighlightdist;
int32_t graphicsmode, sideview_reversehorizrot, hybrid2d3dMode, hybrid2d3dSize, hybrid2d3dX, hybrid2d3dY;
int32_t keeptexturestretch, quickmapcycling;
float mousesensitivity;
int32_t mousenavigation, mousenavigationaccel, turnaccel, turndecel, undo3d;
int32_t autosavesec, autocorruptchecksec, corruptcheck_noalreadyrefd, corruptcheck_game_brannock;
int32_t corruptcheck_heinum, fixmaponsave_sprites;
int32_t lazytileselector, revertCTRL, scrollamount, samplerate, ambiencetoggle, parlock;
char gameExecutable[SETTINGS_GAME_EXECUTABLE_BUFFER];
char scriptHistory[SETTINGS_HISTORY_LINES][SETTINGS_VALUE_BUFFER];
int32_t scriptHistoryPos;

void settings_resetOwned() {
    memcpy(settingsKeys, settingsKeyDefaults, sizeof settingsKeys);
    memcpy(editorKeys, settingsKeyDefaults, sizeof editorKeys);
    forcesetup = 1;
    usecwd = 0;
    bpp3d = 8;
    rendmode = 3;
    editorgridextent = 131072;
    gridStartup = 9;
    grid = 8;
    autoGrid = 1;
    showheightindicators = 1;
    showambiencesounds = 2;
    pointhighlightdist = 256;
    linehighlightdist = 1024;
    graphicsmode = 0;
    sideview_reversehorizrot = 0;
    hybrid2d3dMode = 0;
    hybrid2d3dSize = 4;
    hybrid2d3dX = 65535;
    hybrid2d3dY = 4;
    keeptexturestretch = 1;
    quickmapcycling = 1;
    mousesensitivity = 1.0f;
    mousenavigation = 1;
    mousenavigationaccel = 3;
    turnaccel = 16;
    turndecel = 12;
    undo3d = 1;
    autosavesec = 180;
    autocorruptchecksec = 0;
    corruptcheck_noalreadyrefd = 0;
    corruptcheck_game_brannock = 1;
    corruptcheck_heinum = 1;
    fixmaponsave_sprites = 1;
    lazytileselector = revertCTRL = 0;
    scrollamount = 3;
    samplerate = ambiencetoggle = parlock = 0;
    snprintf(gameExecutable, sizeof gameExecutable, "%s", "./nimbrae");
    memset(scriptHistory, 0, sizeof scriptHistory);
    scriptHistoryPos = 0;
}

namespace {
const TestResetHook resetHook(settings_resetOwned);
const bool startState = (settings_resetOwned(), true);

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The file read once: for each key the reader asks for, the value of the first line that gives it (as
// editor_settingsValue would find it: an empty value still wins over later lines) and that line.
struct SettingsFile {
    struct Entry {
        std::string value;
        int line = 0;
    };
    std::unordered_map<std::string, Entry> first; // by the key in lower case
    // The value of `key` (any case), "" when the file does not give it.
    const char* value(const char* key) const {
        std::string lower(key);
        for (char& c : lower)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const auto found = first.find(lower);
        return found == first.end() ? "" : found->second.value.c_str();
    }
};

// How a value is turned into a setting.
enum class Convert : uint8_t {
    Flag,        // 1 when the number is not 0, else 0
    Positive,    // 1 when the number is above 0, else 0
    Integer,     // the number as read
    Clamp,       // the number within min .. max
    NotNegative, // a negative number becomes 0
    Low16,       // the low 16 bits of the number
    Real,        // a floating-point number within min .. max (one that is no number at all gives min)
    KeySlot,     // hexadecimal, low 8 bits, into settingsKeys[min]
    Special,     // the row's own handler
};
enum class Store : uint8_t { I32, I16, U8, F32 };

struct SettingRow {
    const char* key;
    Convert convert;
    Store store = Store::I32;
    void* value = nullptr;
    double min = 0, max = 0;
    void (*special)(const SettingsFile& file, const char* value) = nullptr;
};

// The name of the file being read, for messages.
const char* readingName = "";

void reportNotANumber(const char* key, const char* text) {
    LOG_F(LOG_WARNING, "%s: \"%.80s\" is not a number for %s; read as far as it is one.", readingName, text,
          key);
}

void reportChanged(const char* key, const char* text, const char* why, double used) {
    LOG_F(LOG_WARNING, "%s: %s = %.80s %s; using %g.", readingName, key, text, why, used);
}

// Decimal integer as far as it parses (0 when nothing does), saturated to 32 bits; a text that is not
// wholly a number is reported.
int32_t readInteger(const char* key, const char* text) {
    char* end;
    errno = 0;
    const long long number = strtoll(text, &end, 10);
    if (end == text || *end != '\0') reportNotANumber(key, text);
    return int32_t(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

int32_t readHex(const char* key, const char* text) {
    char* end;
    const unsigned long long number = strtoull(text, &end, 16);
    if (end == text || *end != '\0') reportNotANumber(key, text);
    return int32_t(number & 0xFF);
}

double readReal(const char* key, const char* text) {
    char* end;
    const double number = strtod(text, &end);
    if (end == text || *end != '\0' || std::isnan(number)) reportNotANumber(key, text);
    return number;
}

int32_t clampInteger(const char* key, const char* text, int32_t number, int32_t low, int32_t high) {
    if (number >= low && number <= high) return number;
    const int32_t used = std::clamp(number, low, high);
    char why[64];
    snprintf(why, sizeof why, "is outside %d .. %d", low, high);
    reportChanged(key, text, why, used);
    return used;
}

void store(const SettingRow& row, double number) {
    switch (row.store) {
    case Store::I32:
        *static_cast<int32_t*>(row.value) = int32_t(number);
        break;
    case Store::I16:
        *static_cast<int16_t*>(row.value) = int16_t(number);
        break;
    case Store::U8:
        *static_cast<uint8_t*>(row.value) = uint8_t(number);
        break;
    case Store::F32:
        *static_cast<float*>(row.value) = float(number);
        break;
    }
}

void apply(const SettingRow& row, const SettingsFile& file, const char* text) {
    if (row.convert == Convert::Special) {
        row.special(file, text);
        return;
    }
    if (row.convert == Convert::KeySlot) {
        settingsKeys[int(row.min)] = uint8_t(readHex(row.key, text));
        return;
    }
    if (row.convert == Convert::Real) {
        double number = readReal(row.key, text);
        if (std::isnan(number)) number = row.min;
        if (number < row.min || number > row.max) {
            char why[64];
            snprintf(why, sizeof why, "is outside %g .. %g", row.min, row.max);
            number = std::clamp(number, row.min, row.max);
            reportChanged(row.key, text, why, float(number));
        }
        store(row, number);
        return;
    }
    const int32_t number = readInteger(row.key, text);
    switch (row.convert) {
    case Convert::Flag:
        store(row, number != 0);
        break;
    case Convert::Positive:
        store(row, number > 0);
        break;
    case Convert::Clamp:
        store(row, clampInteger(row.key, text, number, int32_t(row.min), int32_t(row.max)));
        break;
    case Convert::NotNegative:
        store(row, number < 0 ? 0 : number);
        break;
    case Convert::Low16:
        store(row, int16_t(number));
        break;
    default:
        store(row, number);
        break;
    }
}

// ---- the rows with their own rules ----

// Only 8-bit and 32-bit modes can be set.
void readBpp(const SettingsFile&, const char* text) {
    const int32_t number = readInteger("bpp", text);
    bpp3d = number <= 8 ? 8 : 32;
    if (bpp3d != number) reportChanged("bpp", text, "is no colour depth of a video mode", bpp3d);
}

// 9 asks for the automatic grid; the level itself stays within 0 .. 8.
void readGrid(const SettingsFile&, const char* text) {
    const int32_t number = readInteger("grid", text);
    if (number < 0 || number > 9) reportChanged("grid", text, "is outside 0 .. 9", std::clamp(number, 0, 8));
    gridStartup = number;
    autoGrid = number == 9;
    grid = std::clamp(number, 0, 8);
}

// Render modes 0 (classic), 3 and 4 exist.
void readRendmode(const SettingsFile&, const char* text) {
    const int32_t number = readInteger("rendmode", text);
    if (number == 0 || number == 3 || number == 4) {
        rendmode = number;
        return;
    }
    rendmode = 3;
    reportChanged("rendmode", text, "is no render mode (0, 3 or 4)", rendmode);
}

void readGameExecutable(const SettingsFile&, const char* text) {
    const size_t length = strlen(text);
    if (length >= sizeof gameExecutable) {
        // A cut path would name another program: keep the one there is.
        LOG_F(LOG_WARNING, "%s: gameexecutable is longer than %d characters; keeping \"%s\".", readingName,
              int(sizeof gameExecutable) - 1, gameExecutable);
        return;
    }
    memcpy(gameExecutable, text, length + 1);
}

void readWindowPosition(const SettingsFile& file, const char* text) {
    const char* y = file.value("windowposy");
    if (!*y) return;
    windowPosX = readInteger("windowposx", text);
    windowPosY = readInteger("windowposy", y);
    windowPosValid = 1;
}

void readConsoleKey(const SettingsFile&, const char* text) {
    settingsKeys[19] = uint8_t(readHex("keyconsole", text));
    osd_setToggleKey(settingsKeys[19]);
}

// 0 means no rate was chosen; a chosen rate lies within 8000 .. 48000.
void readSampleRate(const SettingsFile&, const char* text) {
    const int32_t number = readInteger("samplerate", text);
    samplerate = number == 0 ? 0 : clampInteger("samplerate", text, number, 8000, 48000);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One hexadecimal number at *p (at least one digit); false when there is none.
bool parseHex(const char*& p, uint32_t* number) {
    if (hexDigit(*p) < 0) return false;
    uint64_t value = 0;
    for (; hexDigit(*p) >= 0; ++p)
        value = std::min<uint64_t>(value * 16 + uint64_t(hexDigit(*p)), UINT32_MAX);
    *number = uint32_t(value);
    return true;
}

// "SOURCE-TARGET" pairs in hexadecimal separated by commas; reading stops at the first pair that does
// not parse, when no ',' follows, or when the ',' is the last character.
void readRemap(const SettingsFile&, const char* text) {
    input_identityKeyRemap();
    const char* p = text;
    for (;;) {
        uint32_t source, target;
        if (!parseHex(p, &source) || *p != '-') break;
        ++p;
        if (!parseHex(p, &target)) break;
        if (source < INPUT_KEY_COUNT) {
            input_keyRemap[source] = uint8_t(target);
            LOG_F(LOG_INFO, "Remap %X key to %X", source, target);
        } else {
            LOG_F(LOG_WARNING, "%s: remap source %X is no key number; pair ignored.", readingName, source);
        }
        if (*p != ',' || p[1] == '\0') break;
        ++p;
    }
    if (*p != '\0') LOG_F(LOG_WARNING, "%s: remap stops reading at \"%s\".", readingName, p);
}

// The lookup order of the file's keys.
const SettingRow settingRows[] = {
    {"usecwd", Convert::Flag, Store::I32, &usecwd},
    {"forcesetup", Convert::Flag, Store::I32, &forcesetup},
    {"fullscreen", Convert::Flag, Store::I32, &fullscreen},
    {"xdim", Convert::Clamp, Store::I32, &xdim, SETTINGS_MIN_WIDTH, SETTINGS_MAX_WIDTH},
    {"ydim", Convert::Clamp, Store::I32, &ydim, SETTINGS_MIN_HEIGHT, SETTINGS_MAX_HEIGHT},
    {"bpp", Convert::Special, Store::I32, nullptr, 0, 0, readBpp},
    {"editorgridextent", Convert::Clamp, Store::I32, &editorgridextent, 65536, 524288},
    {"grid", Convert::Special, Store::I32, nullptr, 0, 0, readGrid},
    {"rendmode", Convert::Special, Store::I32, nullptr, 0, 0, readRendmode},
    {"vid_gamma", Convert::Real, Store::F32, &vid_gamma, 0.75, 1.25},
    {"vid_contrast", Convert::Real, Store::F32, &vid_contrast, 0.5, 1.5},
    {"lazytileselector", Convert::Flag, Store::I32, &lazytileselector},
    {"gameexecutable", Convert::Special, Store::I32, nullptr, 0, 0, readGameExecutable},
    {"keyforward", Convert::KeySlot, Store::U8, nullptr, 0},
    {"keybackward", Convert::KeySlot, Store::U8, nullptr, 1},
    {"keyturnleft", Convert::KeySlot, Store::U8, nullptr, 2},
    {"keyturnright", Convert::KeySlot, Store::U8, nullptr, 3},
    {"keyrun", Convert::KeySlot, Store::U8, nullptr, 4},
    {"keystrafe", Convert::KeySlot, Store::U8, nullptr, 5},
    {"keystandhigh", Convert::KeySlot, Store::U8, nullptr, 8},
    {"keystandlow", Convert::KeySlot, Store::U8, nullptr, 9},
    {"key2dmode", Convert::KeySlot, Store::U8, nullptr, 14},
    {"windowposx", Convert::Special, Store::I32, nullptr, 0, 0, readWindowPosition},
    {"keyconsole", Convert::Special, Store::I32, nullptr, 0, 0, readConsoleKey},
    {"mousesensitivity", Convert::Real, Store::F32, &mousesensitivity, SETTINGS_MOUSE_MIN,
     SETTINGS_MOUSE_MAX},
    {"mousenavigation", Convert::Flag, Store::I32, &mousenavigation},
    {"mousenavigationaccel", Convert::Clamp, Store::I32, &mousenavigationaccel, 0, SETTINGS_NAV_ACCEL_MAX},
    {"quickmapcycling", Convert::Flag, Store::I32, &quickmapcycling},
    {"sideview_reversehorizrot", Convert::Flag, Store::I32, &sideview_reversehorizrot},
    {"revertCTRL", Convert::Flag, Store::I32, &revertCTRL},
    {"scrollamount", Convert::Integer, Store::I32, &scrollamount},
    {"turnaccel", Convert::Integer, Store::I32, &turnaccel},
    {"turndecel", Convert::Integer, Store::I32, &turndecel},
    {"autosavesec", Convert::NotNegative, Store::I32, &autosavesec},
    {"autocorruptchecksec", Convert::NotNegative, Store::I32, &autocorruptchecksec},
    {"corruptcheck_noalreadyrefd", Convert::Flag, Store::I32, &corruptcheck_noalreadyrefd},
    {"corruptcheck_game_brannock", Convert::Flag, Store::I32, &corruptcheck_game_brannock},
    {"corruptcheck_heinum", Convert::Clamp, Store::I32, &corruptcheck_heinum, 0, 2},
    {"fixmaponsave_sprites", Convert::Flag, Store::I32, &fixmaponsave_sprites},
    {"keeptexturestretch", Convert::Flag, Store::I32, &keeptexturestretch},
    {"showheightindicators", Convert::Clamp, Store::I32, &showheightindicators, 0, 2},
    {"showambiencesounds", Convert::Clamp, Store::I32, &showambiencesounds, 0, 2},
    {"pathsearchmode", Convert::Positive, Store::I32, &pathsearchmode},
    {"pointhighlightdist", Convert::Low16, Store::I16, &pointhighlightdist},
    {"linehighlightdist", Convert::Low16, Store::I16, &linehighlightdist},
    {"2d3dmode", Convert::Positive, Store::I32, &hybrid2d3dMode},
    {"2d3dsize", Convert::Clamp, Store::I32, &hybrid2d3dSize, 3, 5},
    {"2d3d_x", Convert::Clamp, Store::I32, &hybrid2d3dX, 0, 65535},
    {"2d3d_y", Convert::Clamp, Store::I32, &hybrid2d3dY, 0, 65535},
    {"3dundo", Convert::Flag, Store::I32, &undo3d},
    {"autogray", Convert::Flag, Store::I32, &autogray},
    {"graphicsmode", Convert::Clamp, Store::I32, &graphicsmode, 0, 2},
    {"upscalefactor", Convert::Clamp, Store::I32, &upscalefactor, 1, 3},
    {"samplerate", Convert::Special, Store::I32, nullptr, 0, 0, readSampleRate},
    {"ambiencetoggle", Convert::Flag, Store::I32, &ambiencetoggle},
    {"parlock", Convert::Flag, Store::I32, &parlock},
    {"osdtryscript", Convert::Flag, Store::U8, &osd_tryScript},
    {"remap", Convert::Special, Store::I32, nullptr, 0, 0, readRemap},
};

// Keys the file holds that the reader takes from elsewhere: the console's settings (written with a
// trailing ";;", read from the console's own file), and the second half of the window position.
constexpr const char* otherKeys[] = {
    "windowposy",      "vsync",           "usemodels",      "usehightile", "glusetexcache", "glusememcache",
    "gltexfiltermode", "glanisotropy",    "r_downsize",     "r_texcompr",  "r_shadescale",  "r_usenewshading",
    "r_usetileshades", "r_pr_artmapping", "r_usenewaspect", "r_screenxy",
};

// The keys the reader asks for or passes over knowingly, in lower case.
const std::unordered_set<std::string>& knownKeys() {
    static const std::unordered_set<std::string> keys = [] {
        std::unordered_set<std::string> set;
        for (const SettingRow& row : settingRows) {
            std::string key(row.key);
            for (char& c : key)
                c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            set.insert(key);
        }
        for (const char* other : otherKeys)
            set.insert(other);
        for (int slot = 0; slot < SETTINGS_HISTORY_LINES; ++slot)
            set.insert("hist" + std::to_string(slot));
        return set;
    }();
    return keys;
}

// Counts a line the reader passes over; true while such lines are still reported one by one. A file of
// millions of junk lines would otherwise write as many log lines at every start.
int ignoredLines = 0;
bool reportIgnoredLine() {
    return ++ignoredLines <= SETTINGS_REPORTED_LINES;
}

// Reads the file once into `into`, passing over and counting the lines it cannot use: one without '=',
// one with an unknown key, a key given again (the first counts). The first SETTINGS_REPORTED_LINES of
// them are reported each, the rest by their number.
void readFile(FILE* file, SettingsFile& into) {
    rewind(file);
    ignoredLines = 0;
    char piece[SETTINGS_LINE_PIECE + 1];
    int line = 1;
    while (fgets(piece, sizeof piece, file)) {
        const size_t length = strlen(piece);
        const int thisLine = line;
        if (length > 0 && piece[length - 1] == '\n') ++line;
        if (piece[0] == ';') continue;
        if (strspn(piece, " \t\r\n") == length) continue;
        const char* equals = strchr(piece, '=');
        if (!equals) {
            if (reportIgnoredLine())
                LOG_F(LOG_WARNING, "%s:%d: not a \"key = value\" line; ignored.", readingName, thisLine);
            continue;
        }
        const char* keyStart = piece;
        while (isBlank(*keyStart))
            ++keyStart;
        const char* keyEnd = equals;
        while (keyEnd > keyStart && isBlank(keyEnd[-1]))
            --keyEnd;
        std::string key(keyStart, keyEnd);
        for (char& c : key)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (!knownKeys().count(key)) {
            if (reportIgnoredLine())
                LOG_F(LOG_WARNING, "%s:%d: unknown setting \"%.40s\"; ignored.", readingName, thisLine,
                      key.c_str());
            continue;
        }
        const auto [first, added] = into.first.try_emplace(key);
        if (!added) {
            if (reportIgnoredLine())
                LOG_F(LOG_WARNING, "%s:%d: %s is set again; the value of line %d counts.", readingName,
                      thisLine, key.c_str(), first->second.line);
            continue;
        }
        const char* value = equals + 1;
        while (isBlank(*value))
            ++value;
        size_t valueLength = strlen(value);
        while (valueLength > 0 && strchr(" \t\r\n", value[valueLength - 1]))
            --valueLength;
        first->second.value.assign(value, std::min(valueLength, size_t(SETTINGS_VALUE_BUFFER - 1)));
        first->second.line = thisLine;
    }
    if (ignoredLines > SETTINGS_REPORTED_LINES)
        LOG_F(LOG_WARNING, "%s: %d more lines ignored (%d in all).", readingName,
              ignoredLines - SETTINGS_REPORTED_LINES, ignoredLines);
}

// Opens the settings file for reading, or null. Only a regular file is read: a device such as /dev/zero
// never ends, and opening a FIFO would wait for a writer (hence the non-blocking open, undone after the
// check).
FILE* openSettingsFile(const char* name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        LOG_F(LOG_WARNING, "%s is not a regular file; its settings are not read.", name);
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

// The history lines go into the console's command history too: the last line read becomes its newest
// entry.
void fillConsoleHistory(int count) {
    if (count <= 0) return;
    if (!osd) osd_init();
    const int depth = std::clamp(osd->historyDepth, 1, int(OSD_HISTORY_SLOTS));
    for (int j = 0; j < std::min(count, depth); ++j) {
        char line[OSD_EDIT_LENGTH];
        snprintf(line, sizeof line, "%s", scriptHistory[count - 1 - j]);
        memory_free(osd->history[j]);
        osd->history[j] = memory_strdup(line);
        osd->historyInUse = std::min(osd->historyInUse + 1, depth);
        osd->linesEntered++;
    }
}
} // namespace

int editor_settingsValue(FILE* file, const char* key, char* out) {
    out[0] = '\0';
    rewind(file);
    const size_t keyLength = strlen(key);
    char piece[SETTINGS_LINE_PIECE + 1];
    while (fgets(piece, sizeof piece, file)) {
        if (piece[0] == ';') continue;
        char* equals = strchr(piece, '=');
        if (!equals) continue;
        const char* keyStart = piece;
        while (isBlank(*keyStart))
            ++keyStart;
        const char* keyEnd = equals;
        while (keyEnd > keyStart && isBlank(keyEnd[-1]))
            --keyEnd;
        if (size_t(keyEnd - keyStart) != keyLength || strncasecmp(keyStart, key, keyLength) != 0) continue;
        const char* value = equals + 1;
        while (isBlank(*value))
            ++value;
        size_t length = strlen(value);
        while (length > 0 && strchr(" \t\r\n", value[length - 1]))
            --length;
        length = std::min(length, size_t(SETTINGS_VALUE_BUFFER - 1));
        memcpy(out, value, length);
        out[length] = '\0';
        return int(length);
    }
    return 0;
}

int editor_readSettings(const char* name) {
    editorgridextent = 131072;
    FILE* file = openSettingsFile(name);
    if (!file) return -1;
    readingName = name;
    SettingsFile settings;
    readFile(file, settings);
    fclose(file);

    for (const SettingRow& row : settingRows) {
        const char* value = settings.value(row.key);
        if (*value) apply(row, settings, value);
    }

    int count = 0;
    for (; count < SETTINGS_HISTORY_LINES; ++count) {
        char key[16];
        snprintf(key, sizeof key, "hist%d", count);
        const char* value = settings.value(key);
        if (!*value) break;
        snprintf(scriptHistory[count], sizeof scriptHistory[count], "%s", value);
    }
    for (int later = count + 1; later < SETTINGS_HISTORY_LINES; ++later) {
        char key[16];
        snprintf(key, sizeof key, "hist%d", later);
        const auto found = settings.first.find(key);
        if (found != settings.first.end())
            LOG_F(LOG_WARNING, "%s:%d: hist%d ignored: the history ends at hist%d.", name, found->second.line,
                  later, count);
    }
    fillConsoleHistory(count);
    scriptHistoryPos = count % SETTINGS_HISTORY_LINES;

    readingName = "";
    return 0;
}
