#pragma once
// Room over room in the 2D view: extending the highlighted sectors into a new sector above or below them
// (Ctrl+E), which makes a new bunch of the shared plane, or, when their floors already form a bunch with
// a level below, putting the new sector between the two levels ("sandwiching").
//
// The new sector's walls are traced into the slots from numwalls upwards and adopted only when every
// check has passed, so a refusal leaves every record of the map as it was (walls written behind
// numwalls are scratch) and the highlights as they were. Every refusal is one editor_message line.

#include <cstdint>

// Asks the question until one of the first `count` characters of `keys` is typed: its index, -1 for
// cancel. editor_promptText in the editor; tests give their own answers.
using PromptTextFunction = int32_t (*)(const char* question, const char* keys, int32_t count);

// The height of a plain extension, of a sandwiched sector, and the headroom a sandwich needs.
enum : int32_t {
    ROR_EXTEND_HEIGHT = 0x8000,
    ROR_SANDWICH_HEIGHT = 0x2000,
    ROR_SANDWICH_HEADROOM = 0x4000,
};

// The questions of the punch and the join and what they show first; null members: editor_promptText,
// editor_fadeFrame2D, editor_askYesNo, editor_fillSector2D (opaque) and printext16 at the bottom left of
// the map area.
struct RorPrompts {
    PromptTextFunction ask = nullptr;
    void (*fade)(int32_t keep) = nullptr;
    int32_t (*askYesNo)(const char* question, int32_t flags) = nullptr;
    void (*fill)(int32_t sector, int32_t colour) = nullptr;
    void (*showLine)(const char* text) = nullptr;
};

// Ctrl+E with highlighted sectors (selSectorList, all in one connected group): asks "Extend above (a) or
// below (z)?" through `ask` (null: editor_promptText) and makes sector numsectors over the group's outer
// outline, each of its walls linked to the wall it lies over or under; the shared plane becomes bunch
// yaxBunchCount. The bunch and sector limits are tested before the question. On success the sector
// highlights are cleared, mapChanged is set and 1 is returned; 0 when refused or cancelled.
int editor_extendSectors(PromptTextFunction ask);
// Ctrl+E with highlighted walls and no highlighted sector: punches the one highlighted counter-clockwise
// loop (all of its points highlighted, every wall red, none linked across the plane already) through the
// extended ceiling or floor of its sector s. The loop is copied into the sector dst across the plane as
// an inner loop (AddLoopToSector, which fills it with a new sector n); the sectors enclosed by the loop
// and n share a new bunch, and the loop walls of s and dst, and those just inside the loop, are linked
// across. leftButtonDown: the left mouse button is held in this pass (no punching while editing). On a
// refusal before the copy nothing changes; when AddLoopToSector refuses, the copy is dropped and the
// highlights are gone, the map's records as they were. 1 when punched, else 0.
int editor_punchLoop(const RorPrompts& prompts, int leftButtonDown);
// Ctrl+J with highlighted sectors in two connected groups ("yellow" and "blue") of the same outer outline:
// moves one group onto the other (asking which when both or neither may move, and whether sectors that
// were joined to it by a wall move too) and makes the ceiling of one group and the floor of the other a
// new bunch, their outer walls linked pairwise. Refusals leave the map as it was (a mismatch of the
// outlines moves the camera to it). 1 when joined, else 0.
int editor_joinHighlightedToBunch(const RorPrompts& prompts);
