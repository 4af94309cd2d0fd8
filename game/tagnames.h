#pragma once
// The names of the game's marker tags, by tag number, as the 2D captions show them. The table is filled
// again at every map load, so a script that renamed an entry gets the game's names back with the next
// map. Main thread only.

#include <cstdint>

enum : int {
    TAG_NAME_COUNT = 1007, // tag numbers 0 .. 1006
    TAG_NAME_BYTES = 64,
};
constexpr uint32_t TAG_NAME_FLAGGED = 0x80000000u; // the tag's marker acts on a matching sector

struct TagNameEntry {
    char name[TAG_NAME_BYTES]; // "" for a number the game does not use
    uint32_t flags;            // TAG_NAME_FLAGGED or 0
};
extern TagNameEntry TagNames[TAG_NAME_COUNT];

// Writes the game's names and flag words into TagNames; entries the game does not name are not touched.
void gameext_fillTagNames();
// The name of tag `tag`, or null for a number outside 0 .. TAG_NAME_COUNT - 1.
const char* gameext_findTagName(int tag);
