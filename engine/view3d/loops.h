#pragma once
// The software renderer's innermost pixel loops: spans, columns, masked and translucent runs, stretched
// runs of screen tiles and voxel slabs. Each loop writes palette indices into the 8-bit frame: a texel
// (a palette index of a tile's column-major pixels) goes through one 256-byte shade row; translucent
// loops then mix it with the frame byte through a 65536-byte blend table.
//
// What stays fixed over a run of calls lives in the state below, stored by the one-line setters (or by
// the caller directly); the arguments carry what changes per call. loopArgA, loopArgB and loopArgC are
// hand-over values some loops read or write (see each loop).
//
// Texture addressing:
//   span texel(u, v)   = ((u >> (32 - loopTexXBits)) << loopTexY) | (v >> (32 - loopTexY)), u and v
//                        0.32 fractions of the tile (index bits 1..14 per axis);
//   npot texel(u, v)   = (((u >> 1) * floorTexWidth) >> 31) * floorTexHeight + (((v >> 1) * floorTexHeight)
//   >> 31); column row(pos)    = pos >> loopTexY, or (pos * loopTexHeight) >> 32 when loopTexY is 0;
//   stretched texel    = (u >> 16) * loopTexY + (v >> 16), signed 16.16 coordinates, loopTexY the height.
// In every masked and translucent loop a texel of 255 leaves the frame byte unchanged; in the opaque
// loops it is an ordinary colour. Translucent writes read loopBlendTable[(d << 8) | s] (d the frame byte,
// s the shaded colour), or [(s << 8) | d] while loopBlendReverse is 1.
//
// The loops check nothing: callers keep counts, index bits, shade rows and destinations inside what
// they were given (no loop writes outside the rows and columns its arguments name). Single drawing
// thread only; nothing here allocates.

#include <cstdint>

// The loops' state. Reset with classicLoops = {}.
struct ClassicLoopState {
    int32_t loopPitch = 0;                   // bytes from one frame row to the next (vertical loops)
    const uint8_t* loopBlendTable = nullptr; // 65536-byte blend table
    uint8_t loopBlendReverse = 0;            // blend operand order, 0 or 1
    int32_t loopTexXBits = 0;                // x index bits of the span texture
    int32_t loopTexY = 0;                 // span: y index bits; column: shift (0: multiply); stretch: height
    const uint8_t* loopTexture = nullptr; // tile pixels of the span loops and stretched runs
    const uint8_t* loopSpanShadeBase = nullptr; // shade table of classicSpan (plus its shade offset)
    int32_t loopStepU = 0, loopStepV = 0;       // classicSpan's remembered steps; stretched-run steps
    uint32_t loopClampMask = 0;                 // 0, or 0xFFFFFFFF: masked columns stop at their last row
    const uint8_t* loopShade = nullptr; // shade row of masked spans, stretched runs, slabs, left trans column
    const uint8_t* loopShade2 = nullptr;    // shade row of the right column of classicTransColumns2
    int32_t loopSlopeDestStep = 0;          // destination step per pixel of classicSlopeRun
    int32_t slopeGradU = 0, slopeGradV = 0; // u and v change per unit of inverse depth (classicSlopeRun)
    uint32_t loopTexHeight = 0;             // column height of the columns' multiply path
    int32_t floorTexWidth = 0, floorTexHeight = 0; // tile size of the non-power-of-two spans
    uint32_t drawOrientation = 0;      // orientation bits of the surface; 0x200 reverses classicTransSpanNpot
    const uint8_t* colShade[4] = {};   // the four-column loops: shade row,
    const uint8_t* colTexture[4] = {}; //   column pixels,
    int32_t colStep[4] = {};           //   step,
    uint32_t colPos[4] = {};           //   and position (written back) of each column
    int64_t loopArgA = 0, loopArgB = 0, loopArgC = 0; // hand-over values
};
extern ClassicLoopState classicLoops;

// The state under its own names (references into classicLoops).
inline int32_t& loopPitch = classicLoops.loopPitch;
inline const uint8_t*& loopBlendTable = classicLoops.loopBlendTable;
inline uint8_t& loopBlendReverse = classicLoops.loopBlendReverse;
inline int32_t& loopTexXBits = classicLoops.loopTexXBits;
inline int32_t& loopTexY = classicLoops.loopTexY;
inline const uint8_t*& loopTexture = classicLoops.loopTexture;
inline const uint8_t*& loopSpanShadeBase = classicLoops.loopSpanShadeBase;
inline int32_t& loopStepU = classicLoops.loopStepU;
inline int32_t& loopStepV = classicLoops.loopStepV;
inline uint32_t& loopClampMask = classicLoops.loopClampMask;
inline const uint8_t*& loopShade = classicLoops.loopShade;
inline const uint8_t*& loopShade2 = classicLoops.loopShade2;
inline int32_t& loopSlopeDestStep = classicLoops.loopSlopeDestStep;
inline int32_t& slopeGradU = classicLoops.slopeGradU;
inline int32_t& slopeGradV = classicLoops.slopeGradV;
inline uint32_t& loopTexHeight = classicLoops.loopTexHeight;
inline int32_t& floorTexWidth = classicLoops.floorTexWidth;
inline int32_t& floorTexHeight = classicLoops.floorTexHeight;
inline uint32_t& drawOrientation = classicLoops.drawOrientation;
inline const uint8_t* (&colShade)[4] = classicLoops.colShade;
inline const uint8_t* (&colTexture)[4] = classicLoops.colTexture;
inline int32_t (&colStep)[4] = classicLoops.colStep;
inline uint32_t (&colPos)[4] = classicLoops.colPos;
inline int64_t& loopArgA = classicLoops.loopArgA;
inline int64_t& loopArgB = classicLoops.loopArgB;
inline int64_t& loopArgC = classicLoops.loopArgC;

// ---- setters (each only stores its arguments) ----
void classicSetPitch(int32_t pitch);             // loopPitch
void classicSetBlendTable(const uint8_t* table); // loopBlendTable
void classicSetBlendForward();                   // loopBlendReverse = 0
void classicSetBlendReverse();                   // loopBlendReverse = 1
void classicSetSpanTexture(int32_t xbits, int32_t ybits,
                           const uint8_t* pixels);      // loopTexXBits, loopTexY, loopTexture
void classicSetSpanShade(const uint8_t* shadeTable);    // loopSpanShadeBase
void classicSetSpanSteps(int32_t stepU, int32_t stepV); // loopStepU, loopStepV
void classicSetColumnShift(int32_t shift);              // loopTexY
// loopTexY = shift; loopClampMask = 0xFFFFFFFF when clamp is not 0, else 0.
void classicSetMaskedColumn(int32_t shift, int32_t clamp);
void classicSetTransColumn(int32_t shift, int32_t clamp);
void classicSetTransColumns2(int32_t shift, const uint8_t* leftShade, const uint8_t* rightShade);
void classicSetMaskedSpan(int32_t xbits, int32_t ybits); // loopTexXBits, loopTexY
void classicSetTransSpan(int32_t xbits, int32_t ybits);  // loopTexXBits, loopTexY
// loopShade, loopStepU, loopStepV, loopTexY (the tile's height).
void classicSetStretchRun(const uint8_t* shade, int32_t stepU, int32_t stepV, int32_t height);
void classicSetVoxelSlab(int32_t pitch, const uint8_t* shade); // loopPitch, loopShade

// ---- loops ----

// count + 1 pixels at dest, dest - 1, ..., dest - count (right to left); nothing when count < 0. With
// keepSteps 0 the steps are the low 32 bits of loopArgA (u) and loopArgB (v), remembered in
// loopStepU/loopStepV; otherwise the remembered steps. Shade row loopSpanShadeBase + shadeOffset. Per
// pixel: row[span texel(u, v)], then u -= stepU, v -= stepV.
void classicSpan(int32_t count, int32_t keepSteps, int32_t shadeOffset, uint32_t v, uint32_t u,
                 uint8_t* dest);

// count pixels from dest, dest += loopSlopeDestStep each; nothing when count <= 0. depth starts at the
// low 32 bits of loopArgC and steps by loopArgA >> 3; r = the signed reciprocal table's entry for
// depth >> 6 (-16384..16383; callers keep depth in range); colour (*shadeRows)[span texel(u +
// slopeGradU * r, v + slopeGradV * r)]; shadeRows then moves back one element.
void classicSlopeRun(uint8_t* dest, const uint8_t* const* shadeRows, int32_t count, uint32_t u, uint32_t v);

// count + 1 pixels down from dest (dest += loopPitch); nothing when count < 0. colour
// shadeRow[column[row(pos)]]; pos += step. Returns the position after the last advance.
uint32_t classicColumn(uint32_t step, const uint8_t* shadeRow, int32_t count, uint32_t pos,
                       const uint8_t* column, uint8_t* dest);
// rows >= 1 rows of dest[0..3], dest += loopPitch: column k through colShade[k], colTexture[k], with
// colPos[k] += colStep[k] per row; the positions are written back.
void classicColumns4(int32_t rows, uint8_t* dest);
// classicColumn with texel 255 skipped and the carry rule: when pos + step carries out of 32 bits, pos
// becomes pos | loopClampMask.
uint32_t classicMaskedColumn(uint32_t step, const uint8_t* shadeRow, int32_t count, uint32_t pos,
                             const uint8_t* column, uint8_t* dest);
// classicColumns4 with texel 255 skipped and the carry rule per column.
void classicMaskedColumns4(int32_t rows, uint8_t* dest);
// classicColumn with texel 255 skipped and blended writes (no carry rule).
uint32_t classicTransColumn(uint32_t step, const uint8_t* shadeRow, int32_t count, uint32_t pos,
                            const uint8_t* column, uint8_t* dest);
// Two adjacent translucent columns, dest (left, loopShade) and dest + 1 (right, loopShade2). On entry
// loopArgB holds the address one row below the last left pixel and loopArgA (low 32 bits) the right
// column's step; rows = (loopArgB - dest - 1) / loopPitch (truncated) + 1, at least 1. On return loopArgA
// is the final left position and loopArgB the final right position (zero-extended).
void classicTransColumns2(uint32_t rightPos, uint32_t leftStep, const uint8_t* leftColumn,
                          const uint8_t* rightColumn, uint32_t leftPos, uint8_t* dest);

// (count16 >> 16) + 1 pixels from dest rightwards; count16 >= 0. Stores pixels in loopTexture and the
// pointer in loopArgC in loopShade; colour loopShade[span texel(u, v)], texel 255 skipped; u += low 32
// bits of loopArgA, v += low 32 bits of loopArgB.
void classicMaskedSpan(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest);
// classicMaskedSpan with blended writes.
void classicTransSpan(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest);
// The non-power-of-two texel (floorTexWidth, floorTexHeight); nothing when count16 >> 16 < 0; shade row
// from loopArgC; texel 255 skipped.
void classicMaskedSpanNpot(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest);
// classicMaskedSpanNpot with blended writes; operand order from drawOrientation bit 0x200.
void classicTransSpanNpot(const uint8_t* pixels, uint32_t u, int32_t count16, uint32_t v, uint8_t* dest);

// count - 1 pixels down from dest (dest += loopPitch); nothing when count < 2. Stores pixels in
// loopTexture; colour loopShade[stretched texel(u, v)]; u += loopStepU, v += loopStepV.
void classicStretchRun(int32_t u, int32_t v, int32_t count, const uint8_t* pixels, uint8_t* dest);
void classicMaskedStretchRun(int32_t u, int32_t v, int32_t count, const uint8_t* pixels,
                             uint8_t* dest); // 255 skipped
void classicTransStretchRun(int32_t u, int32_t v, int32_t count, const uint8_t* pixels,
                            uint8_t* dest); // and blended

// rows >= 1 rows of width pixels from dest, dest += loopPitch per row: each row is
// loopShade[colours[v >> 16]] (nothing written when width <= 0, the row still advances); v += vStep.
void classicVoxelSlab(int32_t width, int32_t v, int32_t rows, int32_t vStep, const uint8_t* colours,
                      uint8_t* dest);
