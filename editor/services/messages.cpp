// The editor's message calls, the next-free-tag search and the (empty) undo history.
#include "editor/services/messages.h"

#include "engine/core/log.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/timer.h"

#include "editor/services/statusline.h"

#include "engine/console/osd.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/mapdata.h"
#include "engine/video/videomode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int32_t undoRevision;
char statusLineText[STATUS_LINE_MAX + 1];
int32_t editorMessageTime;
int32_t statusLineTime;

namespace {
// The last report made while no video mode was set, for the first mode to show.
char heldReport[EDITOR_MESSAGE_MAX + 1];
// The held report is a notice, to be held on the screen once shown.
bool heldReportIsNotice;
// The status line's text is passing information (editor_showStatusInfo), not a message.
bool statusLineIsInfo;

void messages_reset() {
    undoRevision = 1;
    statusLineText[0] = 0;
    editorMessageTime = 0;
    statusLineTime = 0;
    heldReport[0] = 0;
    heldReportIsNotice = false;
    statusLineIsInfo = false;
}
const TestResetHook resetHook(messages_reset);
const bool startState = (messages_reset(), true);

void formatMessage(char (&text)[EDITOR_MESSAGE_MAX + 1], const char* format, va_list args) {
    vsnprintf(text, sizeof text, format, args);
}

// The same text without colour codes on the line of the mode in effect; before the first video mode it is
// held for editor_showHeldReport.
void showOnModeLine(char (&text)[EDITOR_MESSAGE_MAX + 1]) {
    osd_stripColourCodes(text);
    if (videoModeTag == VIDEO_MODE_TAG_3D)
        editor_show3DMessage(text);
    else if (videoModeTag != 0)
        printmessage16("%s", text);
    else {
        snprintf(heldReport, sizeof heldReport, "%s", text);
        heldReportIsNotice = false;
    }
}

// The console line, then the line of the mode in effect.
void reportToUser(char (&text)[EDITOR_MESSAGE_MAX + 1]) {
    osd_printf("%s\n", text);
    showOnModeLine(text);
}

// What was just put on the line of the mode stays there until the user acts; before the first video
// mode, from the moment it is shown.
void holdShownReport() {
    if (videoModeTag != 0)
        editor_holdNotice();
    else
        heldReportIsNotice = true;
}

// The status line takes the text as printmessage16 gives it.
void putOnStatusLine(const char* format, va_list args) {
    char text[160];
    vsnprintf(text, sizeof text, format, args);
    const size_t length = strnlen(text, STATUS_LINE_MAX);
    memcpy(statusLineText, text, length);
    statusLineText[length] = 0;
    statusLineTime = timer_tickCount;
    editor_drawStatusLine(statusLineText);
}

} // namespace

int32_t editor_spriteLinkField(const sprite& s, int32_t bit) {
    switch (bit) {
    case LINKTAG_LOTAG:
        return s.lotag;
    case LINKTAG_HITAG:
        return s.hitag;
    case LINKTAG_XVEL:
        return s.xvel;
    case LINKTAG_YVEL:
        return s.yvel;
    case LINKTAG_ZVEL:
        return s.zvel;
    default: // LINKTAG_EXTRA and LINKTAG_EXTRA2
        return s.extra;
    }
}

void editor_message(const char* format, ...) {
    char text[EDITOR_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
    osd_printf("%s\n", text);
}

void editor_reportFailure(const char* format, ...) {
    char text[EDITOR_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
    reportToUser(text);
}

void editor_reportNotice(const char* format, ...) {
    char text[EDITOR_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
    editor_reportNoticeAs(text, text);
}

void editor_reportNoticeAs(const char* logged, const char* shown) {
    // The console's own print would log a line in the error colour as an error.
    char line[EDITOR_MESSAGE_MAX + 2];
    snprintf(line, sizeof line, "%.*s\n", EDITOR_MESSAGE_MAX, logged);
    osd_print(line);
    char text[EDITOR_MESSAGE_MAX + 1];
    snprintf(text, sizeof text, "%s", logged);
    osd_stripColourCodes(text);
    const uint8_t toConsole = baselayer_logToConsole;
    baselayer_logToConsole = 0;
    LOG_F(LOG_WARNING, "%s", text);
    baselayer_logToConsole = toConsole;
    // During start-up the start-up window's messages are where the user looks.
    baselayer_startupPuts(text);
    snprintf(text, sizeof text, "%s", shown);
    showOnModeLine(text);
    // It stays until the user acts; before the first video mode, once it is shown.
    holdShownReport();
}

void editor_reportLastingFailure(const char* format, ...) {
    char text[EDITOR_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
    reportToUser(text);
    holdShownReport();
}

void editor_showHeldReport(bool twoD) {
    if (!heldReport[0]) return;
    if (twoD)
        printmessage16("%s", heldReport);
    else
        editor_show3DMessage(heldReport);
    if (heldReportIsNotice) editor_holdNotice();
    heldReport[0] = 0;
    heldReportIsNotice = false;
}

void editor_reportResult(const char* format, ...) {
    char text[EDITOR_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
    reportToUser(text);
}

void editor_reportResultAs(const char* logged, const char* shown) {
    osd_printf("%s\n", logged);
    char text[EDITOR_MESSAGE_MAX + 1];
    snprintf(text, sizeof text, "%s", shown);
    showOnModeLine(text);
}

void printmessage16(const char* format, ...) {
    editor_releaseNotice(); // a new text takes the line
    statusLineIsInfo = false;
    va_list args;
    va_start(args, format);
    putOnStatusLine(format, args);
    va_end(args);
}

int editor_showStatusInfo(const char* format, ...) {
    if (editor_statusLineHoldsMessage()) return 0;
    statusLineIsInfo = true;
    va_list args;
    va_start(args, format);
    putOnStatusLine(format, args);
    va_end(args);
    return 1;
}

bool editor_statusLineHoldsMessage() {
    if (editor_noticeHeld()) return true;
    if (statusLineIsInfo || !statusLineText[0]) return false;
    // A clock set back (the start-up resets it) ends the message, as it ends the 3D line's.
    const int32_t age = timer_tickCount - statusLineTime;
    return age >= 0 && age < STATUS_MESSAGE_TICKS;
}

void editor_messageSilent(const char* format, ...) {
    char text[EDITOR_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
}

int32_t editor_spriteLinkType(int32_t flag, int spriteNumber) {
    if (!gameCalls.runScriptEvent) return 0;
    return gameCalls.runScriptEvent(SCRIPT_EVENT_LINK_TAGS, flag ? spriteNumber : -1, 0);
}

int32_t editor_nextFreeTag(int32_t* holder) {
    int32_t next = 1, found = -1;
    for (int i = 0; i < MAXSPRITES; ++i) {
        if (sprites[i].statnum == MAXSTATUS) continue;
        // Only the bits of the table name fields; the lowest of them picks the field.
        const int32_t kinds = editor_spriteLinkType(1, i) & 0x7F;
        if (!kinds) continue;
        const int32_t value = editor_spriteLinkField(sprites[i], kinds & -kinds);
        if (value >= next) {
            next = value + 1;
            found = i + 0x8000;
        }
    }
    for (int w = 0; w < numwalls; ++w) {
        const int32_t kinds = editor_spriteLinkType(0, -1);
        if ((kinds & LINKTAG_LOTAG) && walls[w].lotag >= next) {
            next = walls[w].lotag + 1;
            found = w;
        }
        if ((kinds & LINKTAG_HITAG) && walls[w].hitag >= next) {
            next = walls[w].hitag + 1;
            found = w;
        }
    }
    if (holder) *holder = found;
    return next >= 32768 ? 0 : next;
}

int editor_undoStep(int) {
    return 1;
}

void editor_undoReset() {
    undoRevision = 1;
}
