#pragma once
// The OpenGL entry points the GL layer calls, as one table of function pointers.
//
// Every GL call of the state cache, the 8-bit surface and Prism goes through `gl`, so that a test can put
// counting fakes in its entries and see exactly which calls reach the driver. At program start (and
// after every reset of the module state) each entry is the GL library's own function, linked in;
// glapi_resolve replaces them with the driver's entry points of the current context, which the video
// layer does after every OpenGL mode set. The entries are never null.
//
// Entry names are the GL function names without the "gl" prefix, in lower camel case.

#include <GL/gl.h>
#include <GL/glext.h>

struct GlApi {
    // Fixed-function and texture state.
    void (*enable)(GLenum capability);
    void (*disable)(GLenum capability);
    void (*viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
    void (*depthFunc)(GLenum function);
    void (*alphaFunc)(GLenum function, GLclampf reference);
    void (*fogi)(GLenum name, GLint value);
    void (*pixelStorei)(GLenum name, GLint value);
    void (*activeTexture)(GLenum unit);
    void (*genTextures)(GLsizei count, GLuint* names);
    void (*deleteTextures)(GLsizei count, const GLuint* names);
    GLboolean (*isTexture)(GLuint name);
    void (*bindTexture)(GLenum target, GLuint name);
    void (*texParameteri)(GLenum target, GLenum name, GLint value);
    void (*texParameterf)(GLenum target, GLenum name, GLfloat value);
    void (*texImage2D)(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                       GLint border, GLenum format, GLenum type, const void* pixels);
    void (*texSubImage2D)(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                          GLenum format, GLenum type, const void* pixels);
    void (*drawArrays)(GLenum mode, GLint first, GLsizei count);
    void (*fogf)(GLenum name, GLfloat value);
    void (*fogfv)(GLenum name, const GLfloat* values);
    void (*hint)(GLenum target, GLenum mode);
    void (*blendFunc)(GLenum source, GLenum destination);
    void (*color4f)(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
    void (*recti)(GLint x1, GLint y1, GLint x2, GLint y2);
    GLenum (*getError)();
    void (*clear)(GLbitfield mask);
    void (*clearColor)(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
    void (*polygonMode)(GLenum face, GLenum mode);
    void (*colorMask)(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
    void (*depthMask)(GLboolean on);
    void (*begin)(GLenum mode);
    void (*end)();
    void (*vertex2f)(GLfloat x, GLfloat y);
    void (*vertex2i)(GLint x, GLint y);
    void (*texCoord2f)(GLfloat s, GLfloat t);
    void (*getTexLevelParameteriv)(GLenum target, GLint level, GLenum name, GLint* value);
    void (*getCompressedTexImage)(GLenum target, GLint level, void* image);
    void (*compressedTexImage2D)(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                                 GLsizei height, GLint border, GLsizei size, const void* data);
    void (*stencilOp)(GLenum fail, GLenum depthFail, GLenum pass);
    void (*stencilFunc)(GLenum function, GLint reference, GLuint mask);
    void (*texEnvf)(GLenum target, GLenum name, GLfloat value);
    void (*vertex3f)(GLfloat x, GLfloat y, GLfloat z);
    void (*multiTexCoord2f)(GLenum unit, GLfloat s, GLfloat t);
    void (*drawElements)(GLenum mode, GLsizei count, GLenum type, const void* indices);
    // Matrices.
    void (*matrixMode)(GLenum mode);
    void (*loadIdentity)();
    void (*loadMatrixf)(const GLfloat* matrix);
    void (*pushMatrix)();
    void (*popMatrix)();
    // Buffers and vertex attributes.
    void (*genBuffers)(GLsizei count, GLuint* names);
    void (*deleteBuffers)(GLsizei count, const GLuint* names);
    GLboolean (*isBuffer)(GLuint name);
    void (*bindBuffer)(GLenum target, GLuint name);
    void (*bufferData)(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
    void (*vertexAttribPointer)(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                const void* offset);
    void (*enableVertexAttribArray)(GLuint index);
    void (*disableVertexAttribArray)(GLuint index);
    void (*bufferSubData)(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
    void (*bufferStorage)(GLenum target, GLsizeiptr size, const void* data, GLbitfield flags);
    void* (*mapBufferRange)(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access);
    GLboolean (*unmapBuffer)(GLenum target);
    void (*enableClientState)(GLenum array);
    void (*disableClientState)(GLenum array);
    void (*clientActiveTexture)(GLenum unit);
    void (*vertexPointer)(GLint size, GLenum type, GLsizei stride, const void* offset);
    void (*texCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* offset);
    void (*getIntegerv)(GLenum name, GLint* values);
    // Fences.
    GLsync (*fenceSync)(GLenum condition, GLbitfield flags);
    GLenum (*clientWaitSync)(GLsync sync, GLbitfield flags, GLuint64 timeout);
    void (*deleteSync)(GLsync sync);
    GLboolean (*isSync)(GLsync sync);
    // Shaders and programs.
    GLuint (*createShader)(GLenum type);
    void (*shaderSource)(GLuint shader, GLsizei count, const GLchar* const* texts, const GLint* lengths);
    void (*compileShader)(GLuint shader);
    void (*getShaderiv)(GLuint shader, GLenum name, GLint* value);
    void (*getShaderInfoLog)(GLuint shader, GLsizei size, GLsizei* length, GLchar* log);
    void (*deleteShader)(GLuint shader);
    GLuint (*createProgram)();
    GLboolean (*isProgram)(GLuint program);
    void (*attachShader)(GLuint program, GLuint shader);
    void (*detachShader)(GLuint program, GLuint shader);
    void (*bindAttribLocation)(GLuint program, GLuint index, const GLchar* name);
    void (*linkProgram)(GLuint program);
    void (*deleteProgram)(GLuint program);
    void (*useProgram)(GLuint program);
    GLint (*getUniformLocation)(GLuint program, const GLchar* name);
    void (*uniform1i)(GLint location, GLint value);
    void (*uniform4f)(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
    void (*getProgramiv)(GLuint program, GLenum name, GLint* value);
    void (*getProgramInfoLog)(GLuint program, GLsizei size, GLsizei* length, GLchar* log);
    void (*uniform1f)(GLint location, GLfloat x);
    void (*uniform2f)(GLint location, GLfloat x, GLfloat y);
    void (*uniformMatrix4fv)(GLint location, GLsizei count, GLboolean transpose, const GLfloat* values);
    // Sampler objects.
    void (*genSamplers)(GLsizei count, GLuint* names);
    void (*deleteSamplers)(GLsizei count, const GLuint* names);
    GLboolean (*isSampler)(GLuint name);
    void (*bindSampler)(GLuint unit, GLuint sampler);
    void (*samplerParameteri)(GLuint sampler, GLenum name, GLint value);
    void (*samplerParameterf)(GLuint sampler, GLenum name, GLfloat value);
    // Debug output (the ARB extension's entry point when the driver has it).
    void (*debugMessageInsert)(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* text);
    // Frame buffers, 3D textures, stencil clears and face culling.
    void (*texImage3D)(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                       GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels);
    void (*genFramebuffers)(GLsizei count, GLuint* names);
    void (*deleteFramebuffers)(GLsizei count, const GLuint* names);
    void (*bindFramebuffer)(GLenum target, GLuint name);
    void (*framebufferTexture2D)(GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture,
                                 GLint level);
    GLenum (*checkFramebufferStatus)(GLenum target);
    void (*drawBuffer)(GLenum buffer);
    void (*readBuffer)(GLenum buffer);
    void (*clearStencil)(GLint value);
    void (*cullFace)(GLenum face);
    void (*frontFace)(GLenum mode);
    // The lit renderer's draws, fixed-function lights and vertex attributes.
    GLint (*getAttribLocation)(GLuint program, const GLchar* name);
    void (*uniform3f)(GLint location, GLfloat x, GLfloat y, GLfloat z);
    void (*vertexAttrib3fv)(GLuint index, const GLfloat* values);
    void (*pushAttrib)(GLbitfield mask);
    void (*popAttrib)();
    void (*blendEquation)(GLenum mode);
    void (*lightfv)(GLenum light, GLenum name, const GLfloat* values);
    void (*lightf)(GLenum light, GLenum name, GLfloat value);
    void (*color4ub)(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha);
    void (*normal3f)(GLfloat x, GLfloat y, GLfloat z);
    // The lit renderer's room traversal: occlusion queries, the mirror clip plane, matrices read back.
    void (*genQueries)(GLsizei count, GLuint* names);
    void (*deleteQueries)(GLsizei count, const GLuint* names);
    void (*beginQuery)(GLenum target, GLuint name);
    void (*endQuery)(GLenum target);
    void (*getQueryObjectuiv)(GLuint name, GLenum which, GLuint* value);
    void (*clipPlane)(GLenum plane, const GLdouble* equation);
    void (*getFloatv)(GLenum name, GLfloat* values);
    void (*multMatrixf)(const GLfloat* matrix);
    void (*rotatef)(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
    void (*scalef)(GLfloat x, GLfloat y, GLfloat z);
    void (*translatef)(GLfloat x, GLfloat y, GLfloat z);
    // Shadow maps of the lit renderer.
    void (*polygonOffset)(GLfloat factor, GLfloat units);
    // The lit renderer's models and 3D pick.
    void (*normalPointer)(GLenum type, GLsizei stride, const void* offset);
    void (*readPixels)(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       void* data);
};

extern GlApi gl;

// Looks every entry up by its GL name through `getProcAddress` (SDL_GL_GetProcAddress when null), which
// needs a current context. An entry the driver does not offer keeps the linked function.
void glapi_resolve(void* (*getProcAddress)(const char* name));

// Work held back until the next GL call. glapi_holdUntilNextCall(flush) puts every entry of `gl` aside
// behind a forwarder; the first call through any entry puts the entries back, runs flush (which may
// itself call `gl`), then makes the call. So work that must reach the driver before anything else does
// (a batch of polygons drawn with the state of the moment) can wait for as long as no other GL call is
// made. While a hold is open a second one is ignored; a null flush holds nothing. glapi_releaseHold puts
// the entries back without running the work (its owner has done it). Entries assigned while a hold is
// open are lost when it ends.
void glapi_holdUntilNextCall(void (*flush)());
void glapi_releaseHold();
bool glapi_holding();
