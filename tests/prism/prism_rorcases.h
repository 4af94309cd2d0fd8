#pragma once
// Room-over-room links shared by the scene and wall tests: in the first drawing of a storey pass, a
// portal whose next wall on the side the pass looks through is itself a portal waits for the second
// drawing. Each row links the portal on one side and says whether the first drawing still handles it.

#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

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

// Sets a case's link on the portal, with wall 0 made a portal into sector 1 where the case links onto
// it, for as long as it lives; `back` is the portal's back wall.
class PortalLink {
public:
    PortalLink(const PortalLinkCase& c, int portal, int back)
        : portal_(portal), side_(c.linkSide), next_(c.next == kBackWall ? back : c.next),
          savedNext_(walls[0].nextsector) {
        yaxSetNextWall(portal_, side_, next_);
        if (c.next == 0) walls[0].nextsector = 1;
    }
    ~PortalLink() {
        walls[0].nextsector = savedNext_;
        yaxSetNextWall(portal_, side_, -1);
    }
    PortalLink(const PortalLink&) = delete;
    PortalLink& operator=(const PortalLink&) = delete;
    int next() const { return next_; }

private:
    int portal_, side_, next_;
    int16_t savedNext_;
};

} // namespace prismror
