// The console's text output: printing from any thread through a lock-free pending list into a ring of
// pieces, laying the pieces out into the coloured line buffer, colour codes, the error cutoff, clearing
// and re-laying the text for a new screen size.

#include "engine/platform/baselayer.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/console/osd_local.h"
#include "engine/core/testreset.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

namespace {
// The text globals' start values that are not 0, each written once: the definitions below and
// osd_resetText take them from here.
constexpr int rowsHidden = -1;        // osd_rowsShown while the console is hidden
constexpr int rowsMaxAtStart = 540;   // the osdrows maximum until a resize measures the screen
constexpr int cursorColourUnset = -1; // osd_cursorColour until the cursor picks one from the palette
} // namespace

int osd_consoleRows;
int osd_rowsShown = rowsHidden;
int osd_rowsMax = rowsMaxAtStart;
int osd_cursorColour = cursorColourUnset;
int osd_errorCount;
int osd_slideTime;
int osd_keyTime;

namespace {

const char cutoffMessage[] = "\nError count exceeded \"osdlogcutoff\"! Logging stopped.\n";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Starts a new line 0: the buffer moves one line toward its end and the oldest line falls off.
void newLine() {
    const int columns = osd->columns;
    memmove(osd->text + columns, osd->text, static_cast<size_t>(OSD_TEXT_SIZE - columns));
    memmove(osd->format + columns, osd->format, static_cast<size_t>(OSD_TEXT_SIZE - columns));
    memset(osd->text, ' ', static_cast<size_t>(columns));
    memset(osd->format, osd->textPal, static_cast<size_t>(columns));
    if (osd->linesInUse < osd->lineCapacity) osd->linesInUse++;
}

// Lays one printed piece out at the current column of line 0.
void layOut(const char* piece) {
    int shade = osd->textShade;
    int pal = osd->textPal;
    for (const char* p = piece; *p; p++) {
        const char c = *p;
        if (c == '\n') {
            osd->column = 0;
            newLine();
            continue;
        }
        if (c == '\r') {
            osd->column = 0;
            continue;
        }
        if (c == '^') {
            const char code = p[1];
            if (isDigit(code)) {
                pal = code - '0';
                p++;
                if (isDigit(p[1])) {
                    pal = pal * 10 + (p[1] - '0');
                    p++;
                }
                continue;
            }
            if (code == 'O' || code == 'o') {
                pal = osd->textPal;
                shade = osd->textShade;
                p++;
                continue;
            }
            if (code == 'S' || code == 's') {
                if (p[2] == 0) return;
                if (isDigit(p[2])) shade = p[2] - '0';
                p += 2;
                continue;
            }
        }
        osd->text[osd->column] = c;
        osd->format[osd->column] = static_cast<char>(shade * 32 + pal);
        if (++osd->column >= osd->columns) {
            osd->column = 0;
            newLine();
        }
    }
}

void fillEmpty() {
    memset(osd->text, ' ', OSD_TEXT_SIZE);
    memset(osd->format, osd->textShade * 32 + osd->textPal, OSD_TEXT_SIZE);
    osd->linesInUse = 1;
}

void emptyRing() {
    OsdTextRing* ring = osd->ring;
    for (char*& piece : ring->pieces) {
        memory_free(piece);
        piece = nullptr;
    }
    ring->newest = ring->oldest = -1;
    ring->count = 0;
    ring->stored = ring->drained = 0;
    osd->drainIndex = 0;
}

// Whether text begins with the error prefix: an error line.
bool beginsWithErrorPrefix(const char* text) {
    return osd->errorPrefix && osd->errorPrefixLength > 0 &&
           strncmp(text, osd->errorPrefix, static_cast<size_t>(osd->errorPrefixLength)) == 0;
}

// Files one claimed piece into the ring (takes the lock). Owns `text`. A notice is never an error line,
// even where the highlight prefix is the error prefix too.
void filePiece(char* text, bool notice) {
    osd_lockText();
    if (!notice && beginsWithErrorPrefix(text)) {
        osd_errorCount++;
        if (static_cast<unsigned>(osd_errorCount) > static_cast<unsigned>(osd->logCutoff)) {
            if (osd_errorCount == osd->logCutoff + 1) {
                memory_free(text);
                text = memory_strdup(cutoffMessage);
            } else {
                osd_errorCount = osd->logCutoff + 2;
                memory_free(text);
                osd_unlockText();
                return;
            }
        }
    }
    OsdTextRing* ring = osd->ring;
    // Every slot holds a piece not yet laid out: lay them out before one is overwritten.
    if (ring->stored - ring->drained >= OSD_RING_PIECES) osd_flushText(1);
    const bool wasEmpty = ring->count == 0;
    ring->newest = (ring->newest + 1) % OSD_RING_PIECES;
    if (ring->count < OSD_RING_PIECES) ring->count++;
    if (wasEmpty) {
        ring->oldest = 0;
    } else if (ring->newest == ring->oldest) {
        memory_free(ring->pieces[ring->oldest]);
        ring->pieces[ring->oldest] = nullptr;
        ring->oldest = (ring->oldest + 1) % OSD_RING_PIECES;
    }
    ring->pieces[ring->newest] = text;
    ring->stored++;
    osd_unlockText();
}

const TestResetHook resetHook(osd_resetText);

} // namespace

void osd_resetText() {
    osd_consoleRows = 0;
    osd_rowsShown = rowsHidden;
    osd_rowsMax = rowsMaxAtStart;
    osd_cursorColour = cursorColourUnset;
    osd_errorCount = 0;
    osd_slideTime = 0;
    osd_keyTime = 0;
}

const char* osd_errorPrefix() {
    return osd ? osd->errorPrefix : nullptr;
}
const char* osd_warningPrefix() {
    return osd ? osd->secondPrefix : nullptr;
}

int osd_openRows() {
    if (osd_consoleRows == 0) return osd_rowsMax / 2;
    if (osd_consoleRows <= 1) return 1;
    return osd_consoleRows < osd_rowsMax ? osd_consoleRows : osd_rowsMax;
}

void osd_lockText() {
    // The SDL spin-lock word, taken with acquire and released with release ordering (as SDL does), in
    // code the thread checkers can see.
    while (__atomic_exchange_n(&osd->lock, 1, __ATOMIC_ACQUIRE) != 0)
        while (__atomic_load_n(&osd->lock, __ATOMIC_RELAXED) != 0)
            __builtin_ia32_pause();
}

void osd_unlockText() {
    __atomic_store_n(&osd->lock, 0, __ATOMIC_RELEASE);
}

void osd_stripColourCodes(char* text) {
    char* out = text;
    for (const char* p = text; *p; p++) {
        if (p[0] == '^') {
            if (isDigit(p[1])) {
                p += isDigit(p[2]) ? 2 : 1;
                continue;
            }
            if (p[1] == 'O' || p[1] == 'o') {
                p++;
                continue;
            }
            if ((p[1] == 'S' || p[1] == 's') && isDigit(p[2])) {
                p += 2;
                continue;
            }
        }
        *out++ = *p;
    }
    *out = 0;
}

namespace {

void printPiece(const char* text, bool notice);

// Formats, prints into the console and logs: at error level when the text begins with the error prefix
// and is no notice, else at info level.
int printFormatted(bool notice, const char* format, va_list args) {
    size_t formatLength = strlen(format);
    size_t size = 16;
    while (size < formatLength)
        size <<= 1;
    size *= 2;
    char* text = static_cast<char*>(memory_alloc(size));
    int length;
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        length = vsnprintf(text, size, format, copy);
        va_end(copy);
        if (length < 0) {
            memory_free(text);
            return -1;
        }
        if (static_cast<size_t>(length) < size) break;
        while (size <= static_cast<size_t>(length))
            size *= 2;
        text = static_cast<char*>(memory_realloc(text, size));
    }
    printPiece(text, notice);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = 0;
    int level = LOG_INFO;
    if (osd && !notice && beginsWithErrorPrefix(text)) level = LOG_ERROR;
    baselayer_logToConsole = 0;
    if (log_maxVerbosity() >= level) {
        osd_stripColourCodes(text);
        LOG_F(level, "%s", text);
    }
    baselayer_logToConsole = 1;
    memory_free(text);
    return length;
}

} // namespace

int osd_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = printFormatted(false, format, args);
    va_end(args);
    return length;
}

int osd_printNotice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = printFormatted(true, format, args);
    va_end(args);
    return length;
}

void osd_print(const char* text) {
    printPiece(text, false);
}

namespace {

void printPiece(const char* text, bool notice) {
    if (!osd || !text || !text[0]) return;
    OsdPendingText* node = static_cast<OsdPendingText*>(memory_alloc(sizeof(OsdPendingText)));
    node->text = memory_strdup(text);
    node->claim = 0;
    node->notice = notice ? 1 : 0;
    OsdPendingText* head = __atomic_load_n(&osd->pending, __ATOMIC_RELAXED);
    do {
        node->next = head;
    } while (
        !__atomic_compare_exchange_n(&osd->pending, &head, node, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED));
    // Take the whole list at once: a pop of single nodes would read the link of a node that another
    // thread may already have taken and freed.
    for (;;) {
        OsdPendingText* list = __atomic_exchange_n(&osd->pending, nullptr, __ATOMIC_ACQ_REL);
        if (!list) break;
        // The list is newest first; file the pieces in the order they were pushed.
        OsdPendingText* ordered = nullptr;
        while (list) {
            OsdPendingText* next = list->next;
            list->next = ordered;
            ordered = list;
            list = next;
        }
        while (ordered) {
            OsdPendingText* next = ordered->next;
            if (__atomic_fetch_add(&ordered->claim, 1, __ATOMIC_ACQ_REL) == 0) {
                filePiece(ordered->text, ordered->notice != 0);
                memory_free(ordered);
            }
            ordered = next;
        }
    }
}

} // namespace

void osd_flushText(int lockHeld) {
    if (!osd) return;
    if (!lockHeld) osd_lockText();
    OsdTextRing* ring = osd->ring;
    while (ring->drained < ring->stored) {
        layOut(ring->pieces[osd->drainIndex]);
        osd->drainIndex = (osd->drainIndex + 1) % OSD_RING_PIECES;
        ring->drained++;
    }
    if (!lockHeld) osd_unlockText();
}

void osd_clearText() {
    if (!osd) return;
    osd_lockText();
    fillEmpty();
    emptyRing();
    osd_unlockText();
}

void osd_freeText() {
    if (!osd) return;
    osd_lockText();
    for (char*& piece : osd->ring->pieces) {
        memory_free(piece);
        piece = nullptr;
    }
    osd_unlockText();
    for (OsdPendingText* node = osd->pending; node;) {
        OsdPendingText* next = node->next;
        memory_free(node->text);
        memory_free(node);
        node = next;
    }
    osd->pending = nullptr;
}

void osd_layOut(int width, int height) {
    int columns = osd->draw->columns(width);
    if (columns < 1) columns = 1;
    if (columns > OSD_TEXT_SIZE) columns = OSD_TEXT_SIZE;
    osd_lockText();
    osd->columns = columns;
    osd->lineCapacity = OSD_TEXT_SIZE / columns;
    osd_rowsMax = osd->draw->rows(height) - 2;
    osd->rows = osd_openRows();
    if (osd_rowsShown != -1) osd_rowsShown = osd->rows;
    osd->column = 0;
    osd->scrollOffset = 0;
    osd->viewStart = 0;
    osd->viewEnd = static_cast<int16_t>(columns - 4);
    osd_cursorColour = -1;
    fillEmpty();
    // Lay out every piece the ring still holds, oldest first.
    OsdTextRing* ring = osd->ring;
    osd->drainIndex = ring->count ? ring->oldest : 0;
    ring->drained = ring->stored - static_cast<uint64_t>(ring->count);
    osd_flushText(1);
    osd_unlockText();
}
