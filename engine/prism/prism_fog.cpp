/*
 * Turns a surface's shade, visibility byte and palette number into GL's fog colour, density, start
 * and end. Below mode 4 both apply functions go through prism_computeFogParams, which leaves its
 * result in currentFogColor and fogParams, and then choose what to send; for mode 4 each has its
 * own formula. Colours come from fogColorTable, which is all zero until prism_fillFogColorTable
 * has run.
 */
#include "engine/prism/prism_fog.h"

#include "engine/art/palette.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/prism/prism_inputs.h"

#include <cmath>
#include <cstring>

float fogColorTable[256][4];
float currentFogColor[4];
float fogParams[2];
float prismVisibility;

namespace {

// The linear range modes 0 and 1 give GL: its factor stays 1 at every depth the view can reach.
constexpr float neutralEnd = 1e30f;

void prism_fogReset() {
    memset(fogColorTable, 0, sizeof fogColorTable);
    memset(currentFogColor, 0, sizeof currentFogColor);
    memset(fogParams, 0, sizeof fogParams);
    prismVisibility = 0.0f;
}
const TestResetHook resetHook(prism_fogReset);

float fogShades() {
    return fogShadeCount > 0.0f ? fogShadeCount : float(shadeCount);
}

// (vis + 16) as the byte it is stored in.
int visPlus16(int32_t vis) {
    // 240 wraps to 0 and 250 to 10, which is why 240 needs its own case wherever this value ends
    // up in a divisor.
    return (vis + 16) & 255;
}

void takeColor(int32_t palette) {
    memcpy(currentFogColor, fogColorTable[palette & 255], sizeof currentFogColor);
}

float limitDensity(float density) {
    if (!(density > 0.001f)) return 0.001f;
    return density < 100.0f ? density : 100.0f;
}

void sendLinear(float start, float end) {
    gl.fogf(GL_FOG_DENSITY, 0.0f);
    gl.fogf(GL_FOG_START, start);
    gl.fogf(GL_FOG_END, end);
}

void sendExp2(float density) {
    gl.fogf(GL_FOG_DENSITY, density);
    gl.fogf(GL_FOG_START, 0.0f);
    gl.fogf(GL_FOG_END, neutralEnd);
}

} // namespace

void prism_fillFogColorTable() {
    for (int p = 0; p < 256; p++) {
        for (int c = 0; c < 3; c++)
            fogColorTable[p][c] = float(paletteFogColors[p][c]) / 255.0f;
        fogColorTable[p][3] = 0.0f;
    }
}

void prism_computeFogParams(int32_t shade, int32_t vis, int32_t palette) {
    takeColor(palette);
    const int mode = r_usenewshading;
    const float v16 = float(visPlus16(vis));
    if (mode == 0 || mode == 1) {
        float x;
        if (mode == 0) {
            const float d = shade < 0 ? float(shade) * 3.5f : float(shade) * 0.66f;
            // From 240 on the divisor shrinks as vis grows: with shade 0, 248 gives 8 / 8 = 1 and
            // 255 gives 15 / 1 = 15.
            x = vis < 240 ? v16 + d : (float(vis - 240) + d) / float(std::abs(vis - 256));
        } else {
            const float d = 0.9f * float(shade);
            x = vis < 240 ? v16 + d : float(vis - 240) + d;
        }
        fogParams[0] = limitDensity(prismVisibility * x);
        return;
    }
    const float shades = float(shadeCount);
    const float e = v16 * float(viewVisibilityFactor);
    if (e != 0.0f) {
        // At the last shade start and end would both be 0, a range of no length; -1 and 0 give
        // full fog from depth 0 on.
        if (mode == 3 && float(shade) >= shades - 1.0f) {
            fogParams[0] = -1.0f;
            fogParams[1] = 0.0f;
            return;
        }
        // In mode 2 the fog at depth 0 is shade / (shades - 1): 32 shades, shade 8 and e 600 give
        // -8 and 23, so 8 / 31.
        fogParams[0] = (mode == 3 && shade > 0) ? 0.0f : -600.0f * float(shade) / e;
        fogParams[1] = 600.0f * (shades - 1.0f - float(shade)) / e;
    } else if (mode == 2 && shade > 0) {
        // The range is so long that depth no longer counts, and the same shade / (shades - 1) of
        // fog remains.
        fogParams[0] = -2.9e30f;
        fogParams[1] = 2.9e30f * (shades - 1.0f - float(shade)) / float(shade);
    } else {
        fogParams[0] = 2.9e30f;
        fogParams[1] = 3e30f;
    }
}

void prism_applyFog(int32_t shade, int32_t vis, int32_t palette) {
    if (r_nofog == 1) return;
    if (r_usenewshading < 4) {
        prism_computeFogParams(shade, vis, palette);
        gl.fogfv(GL_FOG_COLOR, currentFogColor);
        if (r_usenewshading < 2)
            sendExp2(fogParams[0]);
        else
            sendLinear(fogParams[0], fogParams[1]);
        return;
    }
    takeColor(palette);
    if ((vis & 255) == 240 || viewVisibilityFactor <= 0) {
        // This pair keeps GL's factor (end - z) / (end - start) at 1, so there is no fog, and the
        // division by v below never meets 0.
        fogParams[0] = 0.0f;
        fogParams[1] = -1e37f;
    } else {
        const float shades = fogShades();
        const float v = float(visPlus16(vis)) * float(viewVisibilityFactor);
        const float k = 262144.0f * shades / v;
        fogParams[0] = k * (0.5f - float(shade < 0 ? shade : 0)) / shades;
        // Positive shades only pull the end nearer, negative ones push both out: with 32 shades
        // and k 32, shade 16 gives 0.5 and 16.5, shade -4 gives 4.5 and 36.5.
        fogParams[1] = k + k * (0.5f - float(shade)) / shades;
    }
    sendLinear(fogParams[0], fogParams[1]);
    gl.fogfv(GL_FOG_COLOR, currentFogColor);
}

void prism_applyFogFactored(int32_t shade, int32_t vis, int32_t palette) {
    if (r_nofog == 1) return;
    if (r_usenewshading < 4) {
        prism_computeFogParams(shade, vis, palette);
        gl.fogfv(GL_FOG_COLOR, currentFogColor);
        if (r_usenewshading < 2)
            sendExp2(fogParams[0] * 0.005f);
        else
            sendLinear(2.9e30f, 3e30f);
        return;
    }
    takeColor(palette);
    const float v16 = float(visPlus16(vis));
    if ((vis & 255) == 240 || float(shade) + v16 / 8.0f <= 0.0f) {
        fogParams[0] = 0.0f;
        fogParams[1] = -1e37f;
    } else {
        const float shades = fogShades();
        const float a = (float(shade) - 0.5f) / shades;
        float b = v16 / (8.0f * shades) + a;
        if (a > 0.0f && a < 1.0f) b = (b - a) / (1.0f - a);
        // Over a range of 1e37 the depth vanishes and the fog share is b itself: 32 shades, shade
        // 16 and vis 0 give a = 0.484 and b = 0.547, rescaled to 0.121.
        fogParams[0] = -1e37f * b;
        fogParams[1] = 1e37f * (1.0f - b);
    }
    sendLinear(fogParams[0], fogParams[1]);
    gl.fogfv(GL_FOG_COLOR, currentFogColor);
}
