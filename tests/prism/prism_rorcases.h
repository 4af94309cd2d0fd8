#pragma once
// Room-over-room links shared by the scene and wall tests: in the first drawing of a storey pass, a
// portal whose next wall on the side the pass looks through is itself a portal waits for the second
// drawing. Each row links the portal on one side and says whether the first drawing still handles it.

#include <cstdint>

namespace prismror {

// `next` is the wall the link points at; kBackWall stands for the portal's own back wall, which the
// fixture only knows at run time.
inline constexpr int kBackWall = -2;

struct PortalLinkCase {
    const char* what;
    int16_t drawSide; // the pass's yaxDrawSide
    int linkSide;     // the side of the portal's link, as yaxSetNextWall takes it
    int next;         // the linked wall (kBackWall, wall 0 made a portal, or a one-sided wall)
    bool handled;     // the first drawing handles the portal and asks for no second drawing
};

inline constexpr PortalLinkCase kPortalLinkCases[] = {
    {"floor side, onto a portal into sector 0", 0, 1, kBackWall, false},
    {"ceiling side in a ceiling-side pass", 1, 0, kBackWall, false},
    {"ceiling side in a floor-side pass", 0, 0, kBackWall, true},
    {"floor side, onto wall 0 made a portal", 0, 1, 0, false},
    {"floor side, onto a one-sided wall", 0, 1, 3, true},
};

} // namespace prismror
