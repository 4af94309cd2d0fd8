// Cvar values: the default set/print handler with its clamping and flag side effects, printing a cvar and
// telling a changed value from its default.

#include "engine/console/osd_local.h"
#include "engine/core/log.h"
#include "engine/core/upcalls.h"

#include <cstdlib>
#include <cstring>

namespace {

// Flag side effects of a set made outside command files.
void applySideEffects(const OsdCvar* cvar) {
    // Just these three flag bits cause work after a set. A video restart takes precedence: its
    // branch returns before the texture branches, whether or not the restart was carried out.
    const uint32_t effects =
        cvar->flags & (CVAR_RESTART_VIDEO | CVAR_INVALIDATE_TEXTURES | CVAR_INVALIDATE_ART_TEXTURES);
    // The hooks belong to other layers and may not be installed. A missing render mode or mode tag
    // counts as 0, which satisfies neither the test for 4 nor the one for 200.
    const int renderMode = videoCalls.renderMode ? videoCalls.renderMode() : 0;
    if (effects & CVAR_RESTART_VIDEO) {
        // Cvars whose names begin with "r_pr" restart the video mode just when the render mode is
        // 4; any other cvar with the flag does so in every render mode.
        const bool applies = strncmp(cvar->name, "r_pr", 4) != 0 || renderMode == 4;
        const int modeTag = videoCalls.modeTag ? videoCalls.modeTag() : 0;
        if (applies && modeTag == 200 && videoCalls.restart3dMode && videoCalls.restart3dMode(0) != 0)
            osd_printf("restartvid: Reset failed...\n");
        return;
    }
    if (effects == CVAR_INVALIDATE_TEXTURES) {
        if (glCalls.invalidateTextures) glCalls.invalidateTextures(0);
        if (modelCalls.deleteSkinTextures) modelCalls.deleteSkinTextures(0);
    }
    // The argument 1 pass is shared by both texture flags, while the argument 0 pass above is for
    // CVAR_INVALIDATE_TEXTURES, which therefore gets 0 first and then 1.
    if (effects == CVAR_INVALIDATE_TEXTURES || effects == CVAR_INVALIDATE_ART_TEXTURES) {
        if (glCalls.invalidateTextures) glCalls.invalidateTextures(1);
        if (modelCalls.deleteSkinTextures) modelCalls.deleteSkinTextures(1);
        if (renderMode == 4 && lusterCalls.staleAllTextures) lusterCalls.staleAllTextures();
    }
}

} // namespace

bool osd_cvarIsModified(int index) {
    const OsdCvarEntry& entry = osd->cvars[index];
    const OsdCvar* cvar = entry.cvar;
    const uint32_t type = osd_cvarType(cvar);
    // CVAR_CHANGED counts even when the value has been set back to its default. The registry entry
    // keeps no default for strings, so there is nothing to compare them with.
    if ((cvar->flags & CVAR_CHANGED) || type == CVAR_TYPE_STRING) return true;
    if (!cvar->value) return false;
    if (type == CVAR_TYPE_DOUBLE) return memcmp(cvar->value, &entry.defaultValue.dbl, sizeof(double)) != 0;
    // The comparison is of raw bits, not of numbers: a float of -0.0 differs from a default of
    // 0.0, and a NaN equals a default with the same bits.
    return memcmp(cvar->value, &entry.defaultValue.word, sizeof(uint32_t)) != 0;
}

int osd_defaultCvarHandler(const OsdCommandArgs* args) {
    const int index = osd_findCvar(args->name);
    if (index < 0) return 0;
    OsdCvar* cvar = osd->cvars[index].cvar;
    if (cvar->flags & CVAR_READ_ONLY) {
        LOG_F(LOG_INFO, "Cvar '%s' is read-only.", cvar->name);
        return 0;
    }
    if (args->argc <= 0 || !cvar->value) {
        osd_printCvar(index);
        return 0;
    }
    const char* argument = args->argv[0];
    // Lines of a command file run with a raised execDepth: they store values and mark them
    // changed, but print no message and trigger no video restart or texture invalidation.
    const bool loud = osd->execDepth == 0;
    switch (osd_cvarType(cvar)) {
    case CVAR_TYPE_FLOAT: {
        float* value = static_cast<float*>(cvar->value);
        // Text that is not a number leaves the old value in place; it still goes through the clamp
        // below and the cvar is still marked changed.
        sscanf(argument, "%f", value);
        if (*value <= static_cast<float>(cvar->min))
            *value = static_cast<float>(cvar->min);
        else if (*value >= static_cast<float>(cvar->max))
            *value = static_cast<float>(cvar->max);
        if (loud) LOG_F(LOG_INFO, "%s %f", cvar->name, static_cast<double>(*value));
        break;
    }
    case CVAR_TYPE_DOUBLE: {
        double* value = static_cast<double*>(cvar->value);
        sscanf(argument, "%lf", value);
        if (*value <= cvar->min)
            *value = cvar->min;
        else if (*value >= cvar->max)
            *value = cvar->max;
        if (loud) LOG_F(LOG_INFO, "%s %f", cvar->name, *value);
        break;
    }
    case CVAR_TYPE_INT:
    case CVAR_TYPE_BOOL: {
        // Parsing stops at the first character that is not a decimal digit, so "12x" gives 12 and
        // "abc" gives 0. The clamp comes before the narrowing to 32 bits, so an oversized number
        // ends at max instead of wrapping.
        long parsed = strtol(argument, nullptr, 10);
        if (parsed <= cvar->min)
            parsed = cvar->min;
        else if (parsed >= cvar->max)
            parsed = cvar->max;
        int32_t value = static_cast<int32_t>(parsed);
        // Done after the clamp: with a range of 0 to 1, "5" is first cut to 1, and what is stored
        // is 0 or 1.
        if (osd_cvarType(cvar) == CVAR_TYPE_BOOL) value = value != 0;
        *static_cast<int32_t*>(cvar->value) = value;
        if (loud) LOG_F(LOG_INFO, "%s %d", cvar->name, value);
        break;
    }
    case CVAR_TYPE_UINT: {
        // Base 0 accepts prefixes, unlike the signed case: "0x10" sets 16 here, where an int cvar
        // would read 0.
        uint64_t parsed = strtoul(argument, nullptr, 0);
        const uint64_t min = static_cast<uint64_t>(static_cast<int64_t>(cvar->min));
        const uint64_t max = static_cast<uint64_t>(static_cast<int64_t>(cvar->max));
        if (parsed <= min)
            parsed = min;
        else if (parsed >= max)
            parsed = max;
        *static_cast<uint32_t*>(cvar->value) = static_cast<uint32_t>(parsed);
        if (loud) LOG_F(LOG_INFO, "%s %d", cvar->name, static_cast<int>(parsed));
        break;
    }
    case CVAR_TYPE_STRING: {
        char* value = static_cast<char*>(cvar->value);
        // With max 8, "abcdefghij" is stored as "abcdefg" and a terminator. A max below 1 means
        // there is no room even for the terminator, so the buffer is left alone.
        if (cvar->max >= 1) {
            strncpy(value, argument, static_cast<size_t>(cvar->max - 1));
            value[cvar->max - 1] = 0;
        }
        if (loud) LOG_F(LOG_INFO, "%s %s", cvar->name, value);
        break;
    }
    default:
        return 0;
    }
    // Set even if the new value equals the default, which makes osd_writeCvars save it. A cvar
    // without a known type bit has already returned and stays unmarked.
    cvar->flags |= CVAR_CHANGED;
    if (loud) applySideEffects(cvar);
    return 0;
}

void osd_printCvar(int index) {
    // Reached from the set handler without an argument, from the help command and from runSymbol
    // when a handler returns 1. An index out of range prints nothing.
    if (!osd || index < 0 || index >= osd->cvarCount) return;
    const OsdCvar* cvar = osd->cvars[index].cvar;
    if (!cvar->value) return;
    switch (osd_cvarType(cvar)) {
    case CVAR_TYPE_FLOAT:
        LOG_F(LOG_INFO, "'%s' is '%f'", cvar->name, static_cast<double>(*static_cast<float*>(cvar->value)));
        LOG_F(LOG_INFO, "%s [%d-%d]: %s", cvar->name, cvar->min, cvar->max, cvar->desc);
        break;
    case CVAR_TYPE_DOUBLE:
        LOG_F(LOG_INFO, "'%s' is '%f'", cvar->name, *static_cast<double*>(cvar->value));
        LOG_F(LOG_INFO, "%s [%d-%d]: %s", cvar->name, cvar->min, cvar->max, cvar->desc);
        break;
    case CVAR_TYPE_INT:
    case CVAR_TYPE_BOOL:
        LOG_F(LOG_INFO, "'%s' is '%d'", cvar->name, *static_cast<int32_t*>(cvar->value));
        // The separator tells the two types apart: a boolean shows its range as [0/1], an integer
        // as [0-100].
        LOG_F(LOG_INFO, "%s [%d%c%d]: %s", cvar->name, cvar->min,
              osd_cvarType(cvar) == CVAR_TYPE_BOOL ? '/' : '-', cvar->max, cvar->desc);
        break;
    case CVAR_TYPE_UINT:
        LOG_F(LOG_INFO, "'%s' is '%d'", cvar->name, *static_cast<int32_t*>(cvar->value));
        LOG_F(LOG_INFO, "%s [%d-%d]: %s", cvar->name, cvar->min, cvar->max, cvar->desc);
        break;
    case CVAR_TYPE_STRING:
        LOG_F(LOG_INFO, "'%s' is '%s'", cvar->name, static_cast<char*>(cvar->value));
        LOG_F(LOG_INFO, "%s: %s", cvar->name, cvar->desc);
        break;
    default:
        break;
    }
}
