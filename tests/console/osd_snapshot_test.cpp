// Cvar row snapshots: every row and value comes back as it was when the snapshot was taken.

#include "engine/console/osd_snapshot.h"

#include "engine/console/osd.h"
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each value would show a lossy copy: 0xFFFFFFF0 does not fit a signed 32-bit integer, and 1e300
// does not fit a float.
int32_t intValue = -7;
uint32_t uintValue = 0xFFFFFFF0u;
int32_t boolValue = 1;
float floatValue = 0.1f;
double doubleValue = 1e300;
char text[8] = "start";
char longer[4] = "abc"; // a second string: only its own max bytes are kept

// The rows cover each value type, some with extra flag bits beside the type. For a string row max
// is the buffer size with the NUL, 8 for text. c_none has no value at all, so taking and restoring
// the snapshot must cope with a null pointer.
OsdCvar rows[] = {
    {"c_int", "", &intValue, CVAR_TYPE_INT | CVAR_OWN_HANDLER, -10, 10},
    {"c_uint", "", &uintValue, CVAR_TYPE_UINT, 0, -1},
    {"c_bool", "", &boolValue, CVAR_TYPE_BOOL | CVAR_RESTART_VIDEO, 0, 1},
    {"c_float", "", &floatValue, CVAR_TYPE_FLOAT, 0, 2},
    {"c_double", "", &doubleValue, CVAR_TYPE_DOUBLE | CVAR_NO_SAVE, 0, 3},
    {"c_text", "", text, CVAR_TYPE_STRING, 0, sizeof text},
    {"c_short", "", longer, CVAR_TYPE_STRING, 0, sizeof longer},
    {"c_none", "", nullptr, CVAR_TYPE_INT, 0, 1},
};
constexpr int rowCount = sizeof rows / sizeof rows[0];

TEST(OsdCvarSnapshotTest, RestorePutsBackEveryRowAndValue) {
    const OsdCvarSnapshot snapshot(rows, rowCount);
    OsdCvar before[rowCount];
    // Copied as raw bytes so that padding matches too, since the memcmp after the restore compares
    // whole rows.
    memcpy(before, rows, sizeof rows);
    for (OsdCvar& row : rows)
        row.flags |= CVAR_CHANGED | CVAR_READ_ONLY;
    rows[0].max = 99;
    intValue = 3;
    uintValue = 1;
    boolValue = 0;
    floatValue = -1.5f;
    doubleValue = 2.0;
    // With its NUL, "changed" fills all 8 bytes of the buffer.
    strcpy(text, "changed");
    strcpy(longer, "xyz");

    snapshot.restore();
    EXPECT_EQ(memcmp(rows, before, sizeof rows), 0);
    EXPECT_EQ(rows[0].flags & CVAR_CHANGED, 0u);
    EXPECT_EQ(intValue, -7);
    EXPECT_EQ(uintValue, 0xFFFFFFF0u);
    EXPECT_EQ(boolValue, 1);
    EXPECT_EQ(floatValue, 0.1f);
    EXPECT_EQ(doubleValue, 1e300);
    EXPECT_EQ(std::string(text), "start");
    EXPECT_EQ(std::string(longer), "abc");
}

} // namespace
