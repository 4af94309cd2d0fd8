#pragma once
// Sloped ceilings and floors. A sloped plane has no screen rows of constant depth, so it is drawn
// column by column, bottom row first, each screen row taking its shade row from slopalookup. Two
// drawers exist, chosen by the cvar r_fpgrouscan: a floating-point one that divides once every 16 rows
// and interpolates in between, and a fixed-point one that looks up an inverse depth for every pixel
// (classicSlopeRun). The slope texture state is shared with the floor-sprite drawer, which sets it
// through classicSetupSlopeTexture.

#include <cstdint>

constexpr int SLOPALOOKUP_SIZE = 16384;

// The slope texture state, a copy beside the pixel loops' own that the inline masked and translucent
// slope runs read. Reset with classicSlope = {}.
struct ClassicSlopeState {
    const uint8_t* slopeTexture = nullptr;  // the tile's (or replacement image's) pixels
    int32_t slopeTexXBits = 0;              // x index bits of the texture
    int32_t slopeTexY = 0;                  // y index bits of the texture
    int32_t slopeDestStep = 0;              // destination step per pixel: minus the frame's bytes per line
    const uint8_t* slopeShadeRow = nullptr; // palookup[drawPal] + 256 * clamped drawShade
    // Shade row per screen row of the column being drawn: entry y + (offset >> 15). Entries are filled
    // on demand while a plane is drawn and keep their value until the plane ends.
    const uint8_t* slopalookup[SLOPALOOKUP_SIZE] = {};
};
extern ClassicSlopeState classicSlope;

inline const uint8_t*& slopeTexture = classicSlope.slopeTexture;
inline int32_t& slopeTexXBits = classicSlope.slopeTexXBits;
inline int32_t& slopeTexY = classicSlope.slopeTexY;
inline int32_t& slopeDestStep = classicSlope.slopeDestStep;
inline const uint8_t*& slopeShadeRow = classicSlope.slopeShadeRow;
inline const uint8_t* (&slopalookup)[SLOPALOOKUP_SIZE] = classicSlope.slopalookup;

// loopTexXBits = bits & 255, loopTexY = bits >> 8, loopTexture = pixels, loopSlopeDestStep = destStep,
// the same four into the slope texture state, and slopeShadeRow from drawPal and drawShade.
void classicSetupSlopeTexture(int32_t bits, const uint8_t* pixels, int32_t destStep);

// Draws the sloped ceiling (isFloor 0) or floor of `sector` in columns x1..x2 of the bunch being drawn,
// between the open rows and the sector's edge rows (ceilingRows / floorRows).
void grouscan(int x1, int x2, int sector, int isFloor);
