/*
 * Shows a frame of 8-bit palette indices through OpenGL, letting the fragment shader turn each
 * index into a colour. glframe_create sets up the pixel buffer, quad, textures and program; the
 * caller writes indices through glframe_getBuffer, and glframe_blit uploads them and draws the
 * quad. The state lives in glFrame, with the index texture on unit 0 and the palette on unit 1.
 * Blitting binds neither program nor texture, so it depends on what creation or
 * glframe_rebindTexture left bound.
 */
#include "engine/gl/glframe.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glstate.h"
#include "engine/platform/sdlayer_video.h"

#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

// A non-null buffer marks the surface as existing: destroying, setting the palette and blitting
// all return at once without it.
GLFrameSurface glFrame;

namespace {

// Position x, y, z and texture u, v per vertex, as a triangle strip; texture row 0 is the window's top.
constexpr float quadVertices[4 * 5] = {
    -1.0f, 1.0f,  0.0f, 0.0f, 0.0f, //
    -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, //
    1.0f,  1.0f,  0.0f, 1.0f, 0.0f, //
    1.0f,  -1.0f, 0.0f, 1.0f, 1.0f, //
};

constexpr const char* vertexText = R"(#version 110
attribute vec4 i_vertPos;
attribute vec2 i_texCoord;
varying vec2 v_texCoord;
void main()
{
    gl_Position = i_vertPos;
    v_texCoord = i_texCoord;
}
)";

// The index is a normalised byte: scaling by 255/256 and adding half a texel puts index i on the centre
// of palette texel i. The colour correction matches the main renderer's: saturation against Rec. 709
// luma, then contrast and brightness, both scaled by alpha.
constexpr const char* fragmentText = R"(#version 120
uniform sampler2D s_texture;
uniform sampler2D s_palette;
uniform vec4 u_colorCorrection;
varying vec2 v_texCoord;
const float c_paletteScale = 255.0/256.0;
const float c_paletteOffset = 0.5/256.0;
const vec3 c_luma709 = vec3(0.2126, 0.7152, 0.0722);
void main()
{
    vec4 color = texture2D(s_texture, v_texCoord);
    color.r = c_paletteOffset + c_paletteScale*color.r;
    color.rgb = texture2D(s_palette, color.rg).rgb;
    float gamma = u_colorCorrection.x;
    float contrast = u_colorCorrection.y;
    float saturation = u_colorCorrection.z;
    color.rgb = saturation*color.rgb + (1.0 - saturation)*dot(c_luma709, color.rgb);
    color.rgb = contrast*color.rgb + (1.0 - contrast)*0.5*color.a;
    color.rgb = color.rgb + (gamma - 1.0)*color.a;
    gl_FragColor = color;
}
)";

// Acts on whatever texture is bound to the active unit, so bind first. Nearest filtering is
// essential: blending indices 10 and 20 would look up entry 15, an unrelated colour.
void setTextureParameters() {
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void consolePrint(const char* text) {
    if (consoleCalls.print)
        consoleCalls.print(text);
    else
        LOG_F(LOG_INFO, "%s", text);
}

// Forgets the surface without GL calls (used by the module reset, when no context may exist).
void glframe_moduleReset() {
    memory_free(glFrame.buffer);
    glFrame = {};
}
const TestResetHook resetHook(glframe_moduleReset);

} // namespace

// Needs a current GL context. An existing surface is torn down first, so calling this again with a
// new size replaces it and invalidates pointers from glframe_getBuffer.
bool glframe_create(int32_t width, int32_t height) {
    glframe_destroy();
    // glframe_destroy returns before its own cache reset when there was no surface, so the first
    // creation needs this one.
    glstate_resetCache();
    // Rows are packed one byte per pixel. With GL's default alignment of 4, a 322-pixel row would
    // be read as 324 bytes and the picture would skew. The uploads in glframe_blit rely on this
    // setting too.
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);

    glFrame.width = width;
    glFrame.height = height;
    // Widening before multiplying keeps the product out of 32-bit arithmetic. A zero or negative
    // side gives 0 bytes, raised to 1 in the allocation.
    const size_t bytes = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
    glFrame.buffer = static_cast<uint8_t*>(memory_alloc(bytes ? bytes : 1));

    if (!gl.isBuffer(glFrame.quadBuffer)) gl.genBuffers(1, &glFrame.quadBuffer);
    glstate_bindBuffer(GL_ARRAY_BUFFER, glFrame.quadBuffer);
    gl.bufferData(GL_ARRAY_BUFFER, sizeof quadVertices, quadVertices, GL_STATIC_DRAW);
    // Each vertex takes 20 bytes, with the texture coordinates starting at byte 12. The pointers
    // refer to the buffer bound at this moment, so the bind must come first. The shader's fourth
    // position component defaults to 1.
    gl.vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    gl.vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                           reinterpret_cast<const void*>(3 * sizeof(float)));
    gl.enableVertexAttribArray(0);
    gl.enableVertexAttribArray(1);

    glstate_setActiveTexture(GL_TEXTURE0);
    if (!gl.isTexture(glFrame.indexTexture)) gl.genTextures(1, &glFrame.indexTexture);
    glstate_bindTexture(GL_TEXTURE_2D, glFrame.indexTexture);
    setTextureParameters();
    // Null data only reserves storage; glframe_blit fills it. A red-only texture samples green as
    // 0, which the shader uses as the row coordinate in the one-row palette.
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RED, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);

    // Must follow the buffer allocation, because glframe_setPalette ignores calls while the buffer
    // is null.
    if (paletteCalls.currentRgba) glframe_setPalette(paletteCalls.currentRgba());

    if (!gl.isProgram(glFrame.program)) {
        glFrame.program = gl.createProgram();
        const GLuint vertexShader = glframe_compileShader(GL_VERTEX_SHADER, vertexText);
        const GLuint fragmentShader = glframe_compileShader(GL_FRAGMENT_SHADER, fragmentText);
        gl.attachShader(glFrame.program, vertexShader);
        gl.attachShader(glFrame.program, fragmentShader);
        // Attribute locations take effect at link time, so they are bound before linking. They
        // match the two pointers set above.
        gl.bindAttribLocation(glFrame.program, 0, "i_vertPos");
        gl.bindAttribLocation(glFrame.program, 1, "i_texCoord");
        gl.linkProgram(glFrame.program);
        gl.detachShader(glFrame.program, vertexShader);
        gl.detachShader(glFrame.program, fragmentShader);
        gl.deleteShader(vertexShader);
        gl.deleteShader(fragmentShader);
    }

    glstate_useProgram(glFrame.program);
    glFrame.textureLocation = gl.getUniformLocation(glFrame.program, "s_texture");
    glFrame.paletteLocation = gl.getUniformLocation(glFrame.program, "s_palette");
    glFrame.colorCorrectionLocation = gl.getUniformLocation(glFrame.program, "u_colorCorrection");
    // Uniform calls affect the program in use, hence glstate_useProgram beforehand.
    gl.uniform1i(glFrame.textureLocation, 0);
    gl.uniform1i(glFrame.paletteLocation, 1);
    const float* correction = colorCorrection;
    gl.uniform4f(glFrame.colorCorrectionLocation, correction[0], correction[1], correction[2], correction[3]);
    // The palette upload leaves unit 1 active; drawing expects the index texture on unit 0.
    glframe_rebindTexture();
    return true;
}

// Needs the GL context, unlike the module reset. A second call does nothing.
void glframe_destroy() {
    if (!glFrame.buffer) return;
    memory_free(glFrame.buffer);
    glFrame.buffer = nullptr;
    gl.deleteBuffers(1, &glFrame.quadBuffer);
    glFrame.quadBuffer = 0;
    gl.disableVertexAttribArray(0);
    gl.disableVertexAttribArray(1);
    gl.deleteTextures(1, &glFrame.indexTexture);
    gl.deleteTextures(1, &glFrame.paletteTexture);
    glFrame.indexTexture = glFrame.paletteTexture = 0;
    // GL defers deleting a program that is still in use, so it is released first.
    glstate_useProgram(0);
    gl.deleteProgram(glFrame.program);
    glFrame.program = 0;
    glFrame.textureLocation = glFrame.paletteLocation = glFrame.colorCorrectionLocation = -1;
    // The deleted names may come back for other objects: the cache must not think they are bound.
    glstate_resetCache();
}

// Null without a surface. Otherwise width * height bytes, top row first, with no padding: pixel
// (x, y) is at y * width + x.
uint8_t* glframe_getBuffer() {
    return glFrame.buffer;
}

// Expects 256 RGBA entries, 1024 bytes, which GL copies during the call. Leaves unit 1 active.
void glframe_setPalette(const uint8_t* rgba) {
    if (!rgba || !glFrame.buffer) return;
    glstate_setActiveTexture(GL_TEXTURE1);
    if (!gl.isTexture(glFrame.paletteTexture)) gl.genTextures(1, &glFrame.paletteTexture);
    glstate_bindTexture(GL_TEXTURE_2D, glFrame.paletteTexture);
    setTextureParameters();
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// Returns 0 only when no shader object could be created. After a failed compile the messages are
// printed and the name is still returned, so the caller has to delete it either way.
uint32_t glframe_compileShader(uint32_t type, const char* text) {
    const GLuint shader = gl.createShader(type);
    if (!shader) return 0;
    gl.shaderSource(shader, 1, &text, nullptr);
    gl.compileShader(shader);
    GLint status = 0;
    gl.getShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;
    char line[64];
    snprintf(line, sizeof line, "Compile Status: %u\n", unsigned(status));
    consolePrint(line);
    GLint logLength = 0;
    gl.getShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    // The reported length includes the terminator, so 1 means an empty log.
    if (logLength > 1) {
        // "Log:\n", the log, "\n" and the terminator.
        char* log = static_cast<char*>(memory_alloc(size_t(logLength) + 8));
        memcpy(log, "Log:\n", 5);
        GLsizei written = 0;
        gl.getShaderInfoLog(shader, logLength, &written, log + 5);
        // The written count excludes the terminator, so the newline replaces it. For a
        // 19-character log the length is 20, 28 bytes are allocated, and the newline and
        // terminator land at 24 and 25.
        const size_t end = 5 + size_t(written > 0 ? written : 0);
        log[end] = '\n';
        log[end + 1] = '\0';
        consolePrint(log);
        memory_free(log);
    }
    return shader;
}

void glframe_blit() {
    if (!glFrame.buffer) return;
    if (glFrame.colorCorrectionLocation >= 0) {
        // Sent again on each blit so that changed correction values show without recreating the
        // surface.
        const float* correction = colorCorrection;
        gl.uniform4f(glFrame.colorCorrectionLocation, correction[0], correction[1], correction[2],
                     correction[3]);
    }
    glstate_setActiveTexture(GL_TEXTURE0);
    gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, glFrame.width, glFrame.height, GL_RED, GL_UNSIGNED_BYTE,
                     glFrame.buffer);
    gl.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Call this before blitting if other code has bound another texture on unit 0; otherwise the frame
// would be uploaded into that texture.
void glframe_rebindTexture() {
    glstate_setActiveTexture(GL_TEXTURE0);
    glstate_bindTexture(GL_TEXTURE_2D, glFrame.indexTexture);
}
