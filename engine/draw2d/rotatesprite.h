#pragma once
// Screen tiles: rotatesprite draws a tile at a sub-pixel screen position with a zoom, an angle, a shade,
// a palette, translucency and a clip rectangle. On page-flipped OpenGL modes a permanent screen tile must
// show on both pages, so such tiles are also kept in a 512-slot ring that videoFinishFrame replays and
// expires. videoFinishFrame ends every frame: the ring, the console, presentation and the per-frame
// housekeeping.
//
// Screen-tile coordinates: sx and sy are 16.16 screen positions, z the zoom in 16.16 (65536 = the tile's
// own size), a the angle in 2048 units per turn (512 turns the tile a quarter clockwise on the screen).
// The clip rectangle is inclusive, in screen pixels.
//
// Ring invariants: the live slots lie from permanentHead up to (not including) permanentTail, modulo
// 512; a slot is live while its page bits (0..6) are non-zero; the ring is empty when head == tail. It
// never holds more than 511 slots: a full ring makes room only by dropping expired slots, never live
// ones.
// Main thread only.

#include <cstdint>

// dastat bits.
enum : int32_t {
    RS_TRANSLUCENT = 0x1, // blended through the blending table dablend
    RS_SCALE320 = 0x2,    // sx, sy, z refer to a 320x200 frame scaled to the screen
    RS_YFLIP = 0x4,       // flipped vertically (about the origin)
    RS_FULLSCREEN = 0x8,  // with 0x2: the 320x200 frame centred on the screen; without: no y aspect
    RS_TOPLEFT = 0x10,    // sx, sy name the tile's top-left corner
    RS_TRANS_REVERSE = 0x20,
    RS_OPAQUE = 0x40, // colour 255 drawn; a permanent one hides older equal or smaller ones
    RS_PERMANENT = 0x80,
    RS_ALIGN_LEFT = 0x100,
    RS_ALIGN_RIGHT = 0x200,
    RS_NO_WIDESCREEN = 0x400,
    // Interpolation of calls with a non-zero uniqid (see dorotatesprite).
    RS_NO_LERP = 0x1000,        // drawn where given, and the start of the next interpolation
    RS_LERP_OVER_GAPS = 0x2000, // interpolated even when the id's last call is more than a tick old
    RS_NO_POS_LERP = 0x4000,    // the position is not interpolated
    RS_NO_ZOOM_LERP = 0x8000,   // the zoom is not interpolated
    RS_NO_ANGLE_LERP = 0x10000, // the angle is not interpolated
};

constexpr int PERMANENT_SPRITE_SLOTS = 512;

// One ring slot.
struct PermanentSprite {
    int32_t sx = 0, sy = 0, z = 0;
    int16_t a = 0, picnum = 0;
    int8_t dashade = 0;
    uint8_t dapalnum = 0, dastat = 0, daalpha = 0, dablend = 0;
    // Bit 7: drawn after presenting; bits 0-6: the pages still to draw.
    uint8_t pages = 0;
    int32_t cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    int32_t uniqid = 0;
};

constexpr int ROTATESPRITE_LERP_SLOTS = 256;

// What one uniqid's screen tile showed: its position, zoom and angle at the last tick before the
// latest one it was drawn in (from) and in that latest tick (to).
struct RotateSpriteLerp {
    int32_t uniqid = 0; // 0: a free slot
    int32_t tick = 0;   // the tick of `to`
    int32_t fromX = 0, fromY = 0, fromZ = 0, fromA = 0;
    int32_t toX = 0, toY = 0, toZ = 0, toA = 0;
};

struct RotateSpriteState {
    PermanentSprite permanentSprites[PERMANENT_SPRITE_SLOTS] = {};
    int32_t permanentHead = 0; // oldest live slot
    int32_t permanentTail = 0; // next free slot
    // The monotonic clock in milliseconds at the last two frame ends. 64 bits: a 32-bit millisecond
    // count runs out after 24.8 days of uptime.
    int64_t frameTimeMs = 0, framePrevTimeMs = 0;
    int32_t videoFrameCount = 0; // frames finished
    // Set once the full ring has been reported, so a script that floods it logs one line, not one a
    // frame; cleared when a permanent tile is kept again.
    uint8_t ringFullLogged = 0;
    // Interpolation records of the tiles drawn with a uniqid; when all are taken, the one drawn longest
    // ago makes room.
    RotateSpriteLerp lerp[ROTATESPRITE_LERP_SLOTS] = {};
};
extern RotateSpriteState rotateSpriteState;

inline PermanentSprite (&permanentSprites)[PERMANENT_SPRITE_SLOTS] = rotateSpriteState.permanentSprites;
inline int32_t& permanentHead = rotateSpriteState.permanentHead;
inline int32_t& permanentTail = rotateSpriteState.permanentTail;
inline int64_t& frameTimeMs = rotateSpriteState.frameTimeMs;
inline int64_t& framePrevTimeMs = rotateSpriteState.framePrevTimeMs;
inline int32_t& videoFrameCount = rotateSpriteState.videoFrameCount;

// The pages a frame alternates between: 2 in video modes above 8 bits per pixel, 1 otherwise (the
// platform sets it with the display mode). With 1 the ring is never used.
int32_t framePageCount();

// Draws a screen tile (see the header comment). Nothing for a tile number outside 0..30719, z <= 16,
// an empty clip rectangle or a tile without size. A permanent tile (0x80) on two pages after the 3D
// view of the frame is only queued; videoFinishFrame draws it.
void rotatesprite(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                  uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t cx1,
                  int32_t cy1, int32_t cx2, int32_t cy2);
// One draw of a screen tile, without the ring: through Prism in an OpenGL render mode in the 3D mode,
// else into the 8-bit frame. daalpha 255 draws nothing; in the 8-bit frame 85..168 turns translucency
// on and 169..254 turns it on with reversed operands.
// Interpolation: while r_rotatespriteinterp is on, a call with a non-zero uniqid is drawn between the
// position, zoom and angle that id had in the previous tick and the ones it has now, by the fraction
// of the current tick that has passed (the angle the short way round). The values of an id count for
// the tick they are given in; an id last drawn more than one tick ago starts afresh (unless 0x2000),
// and 0x1000 starts afresh always. 0x4000, 0x8000 and 0x10000 leave the position, the zoom or the
// angle as given.
void dorotatesprite(int32_t sx, int32_t sy, int32_t z, int16_t a, int16_t picnum, int8_t dashade,
                    uint8_t dapalnum, int32_t dastat, uint8_t daalpha, uint8_t dablend, int32_t cx1,
                    int32_t cy1, int32_t cx2, int32_t cy2, int32_t uniqid);
// Turns sx, sy and z into screen units (with 0x2) and gives the x and y scale of the tile's size.
// clipXSum and clipYSum are x1 + x2 and y1 + y2 of the clip rectangle in screen pixels; without 0x8 a
// 320x200 frame is centred on the clip rectangle. The vertical size is the horizontal one times
// 65536 / yScale (1.2 for 320x200 art on a 4:3 screen).
void rotatespriteScaleCoords(int32_t* sx, int32_t* sy, int32_t* z, int32_t dastat, int32_t clipXSum,
                             int32_t clipYSum, int32_t* xScale, int32_t* yScale);

// Ends a frame: in the 3D video mode draws the queued permanent tiles, the console, presents, then
// draws the tiles that belong to the other page and ages the ring; in every mode runs the timer, ages
// the block cache, takes the frame time, holds non-animated models on their first frame and counts
// the frame.
void videoFinishFrame();
