/*
 * Builds test palettes in memory and serialises them into either palette layout. The builders
 * return a GenPalette that a test can alter before passing it to a writer. The writers append
 * fields in file order through GenBytes, forcing tables to their fixed sizes so that later fields
 * keep their offsets. The file functions pass those bytes to gen_writeFile and return its result.
 */
#include "tools/gen/gen_palette.h"

#include "tools/gen/gen_bytes.h"

#include <algorithm>

// Ramp colours at full brightness, 6-bit.
static constexpr uint8_t rampColours[8][3] = {{63, 63, 63}, {63, 0, 0},  {0, 63, 0},  {0, 0, 63},
                                              {63, 63, 0},  {0, 63, 63}, {63, 0, 63}, {63, 32, 0}};

GenPalette genpal_default(int shadeCount) {
    GenPalette palette;
    // At least 2, because the darkening step below divides by shadeCount - 1.
    shadeCount = std::clamp(shadeCount, 2, 255);
    palette.shadeCount = shadeCount;
    for (int i = 0; i < 256; i++) {
        int ramp = i / 32, level = i % 32;
        for (int c = 0; c < 3; c++)
            palette.rgb[i * 3 + c] = static_cast<uint8_t>(rampColours[ramp][c] * level / 31);
    }
    palette.shades.resize(size_t(shadeCount) * 256);
    for (int s = 0; s < shadeCount; s++) {
        int darken = s * 31 / (shadeCount - 1);
        for (int i = 0; i < 256; i++) {
            // Stopping at 0 keeps a dark colour in its own ramp: with 32 shades, index 40 (ramp 1,
            // level 8) at shade 10 gives 32, not 30 in ramp 0.
            int level = std::max(0, i % 32 - darken);
            palette.shades[s * 256 + i] = static_cast<uint8_t>((i / 32) * 32 + level);
        }
    }
    palette.translucency.resize(65536);
    for (int a = 0; a < 256; a++) {
        for (int b = 0; b < 256; b++) {
            // For example, 40 and 45 share ramp 1 and blend to 32 + (8 + 13) / 2 = 42, while 40
            // and 70 give 40.
            int blended = a / 32 == b / 32 ? (a / 32) * 32 + (a % 32 + b % 32) / 2 : std::min(a, b);
            palette.translucency[a * 256 + b] = static_cast<uint8_t>(blended);
        }
    }
    return palette;
}

GenPalette genpal_identityShades(int shadeCount) {
    GenPalette palette = genpal_default(shadeCount);
    // Loops over the stored count, which genpal_default may have clamped, so the writes stay
    // inside shades.
    for (int s = 0; s < palette.shadeCount; s++)
        for (int c = 0; c < 256; c++)
            palette.shades[size_t(s) * 256 + c] = uint8_t(c);
    return palette;
}

// Appends exactly `size` bytes of `data`, cut or padded with zeros.
static void putSized(GenBytes& out, const std::vector<uint8_t>& data, size_t size) {
    size_t used = std::min(size, data.size());
    out.bytes(data.data(), used);
    out.fill(size - used);
}

std::vector<uint8_t> genpal_write(const GenPalette& palette) {
    std::vector<uint8_t> bytes;
    GenBytes out{bytes};
    out.bytes(palette.rgb, sizeof palette.rgb);
    out.i16(palette.shadeCount);
    // A negative count converted to size_t would ask for an enormous table, so counts of 0 or less
    // write no shade bytes.
    putSized(out, palette.shades, palette.shadeCount > 0 ? size_t(palette.shadeCount) * 256 : 0);
    putSized(out, palette.translucency, 65536);
    if (!palette.extraTables.empty() || palette.lognumalphatabs >= 0) {
        out.bytes("MoreBlendTab", 12);
        out.u8(static_cast<uint32_t>(palette.extraTables.size()));
        for (const GenBlendTable& table : palette.extraTables) {
            out.u8(table.number);
            putSized(out, table.table, 65536);
        }
        if (palette.lognumalphatabs >= 0) out.u8(static_cast<uint32_t>(palette.lognumalphatabs));
    }
    return bytes;
}

std::vector<uint8_t> genpal_writeOld(const GenPalette& palette) {
    std::vector<uint8_t> bytes;
    // 768 palette + 8192 shade + 32640 triangle bytes (255 + 254 + ... + 1).
    bytes.reserve(41600);
    GenBytes out{bytes};
    out.bytes(palette.rgb, sizeof palette.rgb);
    putSized(out, palette.shades, 32 * 256);
    for (int a = 0; a < 255; a++) {
        for (int b = a + 1; b < 256; b++) {
            size_t at = size_t(a) * 256 + b;
            // A short table is read as zeros past its end, so the file size stays the same.
            out.u8(at < palette.translucency.size() ? palette.translucency[at] : 0);
        }
    }
    return bytes;
}

int genpal_writeFile(const std::string& path, const GenPalette& palette) {
    return gen_writeFile(path, genpal_write(palette));
}

int genpal_writeOldFile(const std::string& path, const GenPalette& palette) {
    return gen_writeFile(path, genpal_writeOld(palette));
}
