// The CPU side of uploads: halving mip levels, filling transparent edges, and the image probes.

#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/image/image.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/prism/prism_upload_pixels.h"

#include <algorithm>
#include <cstring>

// Turns picture files into four-byte texels in memory and works over such texels before a texture
// is made of them. prism_loadImageRGBA goes through prism_readImageSize first, which leaves the
// whole file in vfs_wholeFileBuffer, and then decodes from that same buffer, so no other file may
// be read between the two. The halving and the edge fill both treat alpha 0 as a texel without
// colour and share one rounding rule, which keeps the colour under transparent texels out of every
// average.
bool prismUploadTimingFlag;

namespace {

// The average of `count` (1..4) values summed to `sum`, rounded as the mip chain and the edge fill do.
uint8_t average(uint32_t sum, int count) {
    // A count of 0 would fall to the division by four, so both callers test for it first. Three
    // values are divided by multiplying with 85/256: a sum of 765 gives 65153 >> 8 = 254, one less
    // than the 255 that went in, while two or four values of 255 stay 255.
    switch (count) {
    case 1:
        return uint8_t(sum);
    case 2:
        return uint8_t((sum + 1) >> 1);
    case 3:
        return uint8_t((sum * 85 + 128) >> 8);
    default:
        return uint8_t((sum + 2) >> 2);
    }
}

int32_t roundUpPowerOfTwo(int32_t value) {
    int32_t result = 1;
    // The second test stops the shift at 2^30, before it would overflow a signed 32-bit value; 100
    // gives 128, and 1 or less gives 1.
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

int32_t driverMaximum() {
    return glInfo.maxTextureSize > 0 ? glInfo.maxTextureSize : 16384;
}

void textureSize(int32_t width, int32_t height, int32_t* texWidth, int32_t* texHeight) {
    const bool npot = glInfo.features & GLFEATURE_NPOT;
    *texWidth = npot ? width : roundUpPowerOfTwo(width);
    *texHeight = npot ? height : roundUpPowerOfTwo(height);
}

} // namespace

void prism_halveLevel(uint8_t* pixels, int32_t* width, int32_t* height) {
    const int32_t w = *width, h = *height;
    // An odd side above 1 loses its last column or row: width 5 gives 2 and column 4 is not read.
    // A side of 1 stays 1, and then the range test below skips the texels beyond it.
    const int32_t halfW = std::max(1, w / 2), halfH = std::max(1, h / 2);
    for (int32_t y = 0; y < halfH; y++)
        for (int32_t x = 0; x < halfW; x++) {
            uint32_t sum[4] = {};
            int count = 0;
            for (int32_t dy = 0; dy < 2; dy++)
                for (int32_t dx = 0; dx < 2; dx++) {
                    const int32_t sx = 2 * x + dx, sy = 2 * y + dy;
                    if (sx >= w || sy >= h) continue;
                    const uint8_t* texel = pixels + (int64_t(sy) * w + sx) * 4;
                    if (texel[3] == 0) continue;
                    // Alpha is averaged over the counted texels too, so one texel of alpha 255
                    // beside three transparent ones gives 255 and not 64; cut-outs do not fade
                    // away down the chain.
                    for (int c = 0; c < 4; c++)
                        sum[c] += texel[c];
                    count++;
                }
            // Every source texel lies at or after this one, so the level shrinks in place.
            uint8_t* out = pixels + (int64_t(y) * halfW + x) * 4;
            for (int c = 0; c < 4; c++)
                out[c] = count ? average(sum[c], count) : 0;
        }
    *width = halfW;
    *height = halfH;
}

void prism_fillTransparentEdges(uint8_t* pixels, int32_t contentWidth, int32_t contentHeight,
                                int32_t texWidth, int32_t texHeight, uint32_t flags) {
    if (!(flags & 3)) return;
    const bool clamped = flags & 4;
    // With clamping the fill goes one column and one row past the picture, where a filtered sample
    // at its edge can reach, and neighbours are taken from the picture alone. Without it the whole
    // texture counts as both.
    const int32_t areaW = clamped ? std::min(texWidth, contentWidth + 1) : texWidth;
    const int32_t areaH = clamped ? std::min(texHeight, contentHeight + 1) : texHeight;
    const int32_t limitW = clamped ? std::min(texWidth, contentWidth) : texWidth;
    const int32_t limitH = clamped ? std::min(texHeight, contentHeight) : texHeight;
    for (int32_t y = areaH - 1; y >= 0; y--)
        for (int32_t x = areaW - 1; x >= 0; x--) {
            uint8_t* texel = pixels + (int64_t(y) * texWidth + x) * 4;
            if (texel[3] != 0) continue;
            uint32_t sum[3] = {};
            int count = 0;
            const int32_t neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : neighbours) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= limitW || n[1] >= limitH) continue;
                const uint8_t* other = pixels + (int64_t(n[1]) * texWidth + n[0]) * 4;
                // Filled texels keep alpha 0 and are skipped here, so the fill spreads by one
                // texel only and the loop order has no effect on the result.
                if (other[3] == 0) continue;
                for (int c = 0; c < 3; c++)
                    sum[c] += other[c];
                count++;
            }
            if (!count) continue;
            for (int c = 0; c < 3; c++)
                texel[c] = average(sum[c], count);
        }
}

bool prism_readImageSize(const char* fileName, int32_t* length, int32_t* width, int32_t* height,
                         int32_t* texWidth, int32_t* texHeight, bool* isArt) {
    *length = *width = *height = *texWidth = *texHeight = 0;
    *isArt = false;
    const VfsHandle handle = vfs_open(fileName, 0);
    if (handle < 0) return false;
    const int32_t size = vfs_readWholeFile(handle);
    vfs_close(handle);
    if (size <= 0 || !vfs_wholeFileBuffer) return false;
    *length = size;
    const uint8_t* data = vfs_wholeFileBuffer;
    int32_t w = 0, h = 0;
    image_getDimensions(data, size, &w, &h);
    // ART is tried only when no image size was found. The tile data begins at byte 24, so a file
    // of 24 bytes or less has no texel to give.
    if ((w <= 0 || h <= 0) && size > 24) {
        int32_t version, first, last;
        int16_t artW, artH;
        memcpy(&version, data, 4);
        memcpy(&first, data + 8, 4);
        memcpy(&last, data + 12, 4);
        if (version != 1) {
            LOG_F(LOG_ERROR, "Unable to load art: bad version.");
            return false;
        }
        if (first > last || first > MAXARTTILES - 1 || last >= MAXARTTILES) {
            LOG_F(LOG_ERROR,
                  "Unable to load art: tile range is reversed, negative, or exceeds MAXTILES: data "
                  "likely corrupt.");
            return false;
        }
        if (first != last) return false;
        // The test below wants 24 header bytes and one byte per texel: a 64 by 64 tile needs at
        // least 4120 bytes. The product is taken in 64 bits.
        memcpy(&artW, data + 16, 2);
        memcpy(&artH, data + 18, 2);
        // Negative sides would pass the length test below.
        if (artW <= 0 || artH <= 0 || int64_t(artW) * artH + 24 > size) return false;
        w = artW;
        h = artH;
        *isArt = true;
    }
    // Sides beyond what the driver can hold would only allocate for nothing.
    if (w <= 0 || h <= 0 || w > driverMaximum() || h > driverMaximum()) return false;
    *width = w;
    *height = h;
    textureSize(w, h, texWidth, texHeight);
    return true;
}

uint8_t* prism_loadImageRGBA(const char* fileName, int32_t* length, int32_t* width, int32_t* height,
                             int32_t* texWidth, int32_t* texHeight, bool* cutoutAlpha, uint16_t tintEffect,
                             int32_t tintPalette, bool* allOpaque) {
    *cutoutAlpha = false;
    *allOpaque = false;
    bool isArt = false;
    if (!prism_readImageSize(fileName, length, width, height, texWidth, texHeight, &isArt)) return nullptr;
    const int32_t w = *width, h = *height, tw = *texWidth;
    // The zeroing matters: ART texels of index 255 and everything outside the picture are left as
    // they are, at alpha 0. On success the buffer goes to the caller.
    uint8_t* pixels = static_cast<uint8_t*>(memory_calloc(size_t(tw) * size_t(*texHeight), 4));
    const uint8_t* data = vfs_wholeFileBuffer;
    if (isArt) {
        for (int32_t x = 0; x < w; x++)
            for (int32_t y = 0; y < h; y++) {
                // ART stores columns, not rows: in a tile 3 high, the top texel of column 1 is at
                // 24 + 1 * 3 + 0 = 27.
                const uint8_t index = data[24 + int64_t(x) * h + y];
                uint8_t* texel = pixels + (int64_t(y) * tw + x) * 4;
                if (index == 255) continue;
                texel[0] = defaultPalette[index * 3 + 2];
                texel[1] = defaultPalette[index * 3 + 1];
                texel[2] = defaultPalette[index * 3];
                texel[3] = 255;
            }
    } else if (image_decode(data, *length, pixels, tw * 4, w, h) != 0) {
        memory_free(pixels);
        *width = *height = *texWidth = *texHeight = 0;
        return nullptr;
    }
    const uint8_t* brightness = brightnessTable[sdlayer_gammaWorks ? 0 : palette_currentBrightness() & 15];
    bool opaque = true, cutout = true;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            uint8_t* texel = pixels + (int64_t(y) * tw + x) * 4;
            for (int c = 0; c < 3; c++)
                texel[c] = brightness[texel[c]];
            // Both tests see the alpha before the tint and leave the padding out; a picture
            // without transparency sets both.
            opaque = opaque && texel[3] == 255;
            cutout = cutout && (texel[3] == 0 || texel[3] == 255);
            if (tintEffect) {
                // The texels are B, G, R, A here whatever the driver takes (the caller swaps them for a
                // driver without BGRA afterwards), so the tint is given them in R, G, B order.
                std::swap(texel[0], texel[2]);
                hightile_applyTint(texel, tintPalette, 1);
                std::swap(texel[0], texel[2]);
            }
        }
    *allOpaque = opaque;
    *cutoutAlpha = cutout;
    prismUploadTimingFlag = true;
    return pixels;
}
