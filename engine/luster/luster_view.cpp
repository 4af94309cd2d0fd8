// View set-up of the lit renderer.
#include "engine/luster/luster_view.h"
#include "engine/video/engine.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/video/videomode.h"

#include <cmath>
#include <cstring>

float lusterProjection[16];
uint32_t lusterCullFace = GL_BACK;

namespace {
constexpr double nearPlane = 0.01;
constexpr double farPlane = 100.0;

void luster_view_reset() {
    memset(lusterProjection, 0, sizeof lusterProjection);
    lusterCullFace = GL_BACK;
}
const TestResetHook resetHook(luster_view_reset);
} // namespace

void luster_setProjection(int fov) {
    const double t = std::tan(std::atan(double(viewRangeFloat) / 65536.0) * fov / 512.0);
    const double width = viewWindowX2 - viewWindowX1 + 1;
    const double height = viewWindowY2 - viewWindowY1 + 1;
    const double fovRadians = std::atan(t * height / width * double(xdim) / double(ydim) * 0.75);
    const double fovDegrees = fovRadians * 2048.0 / M_PI * 360.0 / 2048.0;
    const double aspect = r_pr_customaspect != 0 ? r_pr_customaspect : width / height;

    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double half = fovDegrees / 2.0 * M_PI / 180.0;
    const double sine = std::sin(half);
    if (sine != 0 && aspect != 0 && std::isfinite(aspect)) {
        const double cot = std::cos(half) / sine;
        memset(m, 0, sizeof m);
        m[0] = float(cot / aspect);
        m[5] = float(cot);
        m[10] = float(-(farPlane + nearPlane) / (farPlane - nearPlane));
        m[11] = -1.0f;
        m[14] = float(-2.0 * nearPlane * farPlane / (farPlane - nearPlane));
        // GL samples each pixel at its centre, the software renderer casts the ray of column x and row y
        // through the pixel's corner. Moving the image half a pixel right and up puts the lit renderer on
        // the same rays, so switching render modes does not shift every texel edge by half a pixel (as
        // Prism does). Clip x and y gain half a pixel times w, and w is -eye z.
        m[8] = float(-1.0 / width);
        m[9] = float(-1.0 / height);
    }
    memcpy(lusterProjection, m, sizeof m);
    gl.matrixMode(GL_PROJECTION);
    gl.loadIdentity();
    gl.loadMatrixf(lusterProjection);
}

void luster_beginFrame() {
    // A pick frame's background must not read as a surface code (0 0 0 is wall 0's upper part): red 255
    // lies above every kind.
    gl.clearColor(aimRequest == 2 ? 1.0f : 0.0f, 0, 0, 1);
    gl.clearStencil(0);
    gl.clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const int32_t width = viewWindowX2 - viewWindowX1 + 1;
    const int32_t height = viewWindowY2 - viewWindowY1 + 1;
    glstate_setViewport(viewWindowX1, ydim - viewWindowY2 - 1, width, height);
    glstate_enable(GL_DEPTH_TEST);
    glstate_setDepthFunc(GL_LEQUAL);
    glstate_disable(GL_BLEND);
    glstate_disable(GL_ALPHA_TEST);
    gl.polygonMode(GL_FRONT_AND_BACK, r_pr_wireframe ? GL_LINE : GL_FILL);
    luster_setProjection(512);
    gl.matrixMode(GL_MODELVIEW);
    gl.loadIdentity();
    gl.enableClientState(GL_VERTEX_ARRAY);
    gl.enableClientState(GL_TEXTURE_COORD_ARRAY);
    glstate_disable(GL_FOG);
    lusterCullFace = GL_BACK;
    gl.cullFace(GL_BACK);
    gl.frontFace(GL_CCW);
    glstate_enable(GL_CULL_FACE);
}

void luster_computeFrustum(const float modelview[16], const float projection[16], float out[5][4]) {
    // M = projection x modelview, column-major: M[c][r] is element (r, c).
    float M[4][4];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += double(projection[k * 4 + r]) * modelview[c * 4 + k];
            M[c][r] = float(sum);
        }
    for (int i = 0; i < 4; i++) {
        out[0][i] = M[i][3] + M[i][0]; // left
        out[1][i] = M[i][3] - M[i][0]; // right
        out[2][i] = M[i][3] - M[i][1]; // top
        out[3][i] = M[i][3] + M[i][1]; // bottom
        out[4][i] = M[i][3] - M[i][2]; // far
    }
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Frustum extracted.");
}

int luster_planeVisible(const LusterPlane* plane, const float frustum[5][4]) {
    // Far first: the plane most likely to reject a plane of the map.
    for (int p = 4; p >= 0; p--) {
        const float* f = frustum[p];
        int outside = 0;
        for (int i = 0; i < plane->vertcount; i++) {
            const LusterVertex& v = plane->buffer[i];
            if (f[0] * v.x + f[1] * v.y + f[2] * v.z + f[3] < 0) outside++;
        }
        if (plane->vertcount > 0 && outside == plane->vertcount) return 0;
    }
    return 1;
}
