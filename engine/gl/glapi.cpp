// Keeps the table of GL functions the layer calls through, and can put forwarders in it so that
// waiting work runs just before the next GL call. One macro list names the entries, and its
// different expansions yield the linked table, the forwarders, the entry count and the driver
// lookup. The table and the single hold are shared state: opening a hold saves the table, and a
// call, a release or a new resolve puts it back. This define has to precede the GL headers, or
// they declare no prototypes for the newer functions whose addresses the list takes.
#define GL_GLEXT_PROTOTYPES 1
#include "engine/gl/glapi.h"

#include "engine/core/testreset.h"

#include <GL/glext.h>
#include <SDL.h>

// Every entry with its GL name and the linked function it starts as.
#define GLAPI_ENTRIES(X)                                                                                     \
    X(enable, glEnable)                                                                                      \
    X(disable, glDisable)                                                                                    \
    X(viewport, glViewport)                                                                                  \
    X(depthFunc, glDepthFunc)                                                                                \
    X(alphaFunc, glAlphaFunc)                                                                                \
    X(fogi, glFogi)                                                                                          \
    X(pixelStorei, glPixelStorei)                                                                            \
    X(activeTexture, glActiveTexture)                                                                        \
    X(genTextures, glGenTextures)                                                                            \
    X(deleteTextures, glDeleteTextures)                                                                      \
    X(isTexture, glIsTexture)                                                                                \
    X(bindTexture, glBindTexture)                                                                            \
    X(texParameteri, glTexParameteri)                                                                        \
    X(texParameterf, glTexParameterf)                                                                        \
    X(texImage2D, glTexImage2D)                                                                              \
    X(texSubImage2D, glTexSubImage2D)                                                                        \
    X(drawArrays, glDrawArrays)                                                                              \
    X(fogf, glFogf)                                                                                          \
    X(fogfv, glFogfv)                                                                                        \
    X(hint, glHint)                                                                                          \
    X(blendFunc, glBlendFunc)                                                                                \
    X(color4f, glColor4f)                                                                                    \
    X(recti, glRecti)                                                                                        \
    X(getError, glGetError)                                                                                  \
    X(clear, glClear)                                                                                        \
    X(clearColor, glClearColor)                                                                              \
    X(polygonMode, glPolygonMode)                                                                            \
    X(colorMask, glColorMask)                                                                                \
    X(depthMask, glDepthMask)                                                                                \
    X(begin, glBegin)                                                                                        \
    X(end, glEnd)                                                                                            \
    X(vertex2f, glVertex2f)                                                                                  \
    X(vertex2i, glVertex2i)                                                                                  \
    X(texCoord2f, glTexCoord2f)                                                                              \
    X(getTexLevelParameteriv, glGetTexLevelParameteriv)                                                      \
    X(getCompressedTexImage, glGetCompressedTexImage)                                                        \
    X(compressedTexImage2D, glCompressedTexImage2D)                                                          \
    X(stencilOp, glStencilOp)                                                                                \
    X(stencilFunc, glStencilFunc)                                                                            \
    X(texEnvf, glTexEnvf)                                                                                    \
    X(vertex3f, glVertex3f)                                                                                  \
    X(multiTexCoord2f, glMultiTexCoord2f)                                                                    \
    X(drawElements, glDrawElements)                                                                          \
    X(matrixMode, glMatrixMode)                                                                              \
    X(loadIdentity, glLoadIdentity)                                                                          \
    X(loadMatrixf, glLoadMatrixf)                                                                            \
    X(pushMatrix, glPushMatrix)                                                                              \
    X(popMatrix, glPopMatrix)                                                                                \
    X(genBuffers, glGenBuffers)                                                                              \
    X(deleteBuffers, glDeleteBuffers)                                                                        \
    X(isBuffer, glIsBuffer)                                                                                  \
    X(bindBuffer, glBindBuffer)                                                                              \
    X(bufferData, glBufferData)                                                                              \
    X(vertexAttribPointer, glVertexAttribPointer)                                                            \
    X(enableVertexAttribArray, glEnableVertexAttribArray)                                                    \
    X(disableVertexAttribArray, glDisableVertexAttribArray)                                                  \
    X(bufferSubData, glBufferSubData)                                                                        \
    X(bufferStorage, glBufferStorage)                                                                        \
    X(mapBufferRange, glMapBufferRange)                                                                      \
    X(unmapBuffer, glUnmapBuffer)                                                                            \
    X(enableClientState, glEnableClientState)                                                                \
    X(disableClientState, glDisableClientState)                                                              \
    X(clientActiveTexture, glClientActiveTexture)                                                            \
    X(vertexPointer, glVertexPointer)                                                                        \
    X(texCoordPointer, glTexCoordPointer)                                                                    \
    X(getIntegerv, glGetIntegerv)                                                                            \
    X(fenceSync, glFenceSync)                                                                                \
    X(clientWaitSync, glClientWaitSync)                                                                      \
    X(deleteSync, glDeleteSync)                                                                              \
    X(isSync, glIsSync)                                                                                      \
    X(createShader, glCreateShader)                                                                          \
    X(shaderSource, glShaderSource)                                                                          \
    X(compileShader, glCompileShader)                                                                        \
    X(getShaderiv, glGetShaderiv)                                                                            \
    X(getShaderInfoLog, glGetShaderInfoLog)                                                                  \
    X(deleteShader, glDeleteShader)                                                                          \
    X(createProgram, glCreateProgram)                                                                        \
    X(isProgram, glIsProgram)                                                                                \
    X(attachShader, glAttachShader)                                                                          \
    X(detachShader, glDetachShader)                                                                          \
    X(bindAttribLocation, glBindAttribLocation)                                                              \
    X(linkProgram, glLinkProgram)                                                                            \
    X(deleteProgram, glDeleteProgram)                                                                        \
    X(useProgram, glUseProgram)                                                                              \
    X(getUniformLocation, glGetUniformLocation)                                                              \
    X(uniform1i, glUniform1i)                                                                                \
    X(uniform4f, glUniform4f)                                                                                \
    X(getProgramiv, glGetProgramiv)                                                                          \
    X(getProgramInfoLog, glGetProgramInfoLog)                                                                \
    X(uniform1f, glUniform1f)                                                                                \
    X(uniform2f, glUniform2f)                                                                                \
    X(uniformMatrix4fv, glUniformMatrix4fv)                                                                  \
    X(genSamplers, glGenSamplers)                                                                            \
    X(deleteSamplers, glDeleteSamplers)                                                                      \
    X(isSampler, glIsSampler)                                                                                \
    X(bindSampler, glBindSampler)                                                                            \
    X(samplerParameteri, glSamplerParameteri)                                                                \
    X(samplerParameterf, glSamplerParameterf)                                                                \
    X(debugMessageInsert, glDebugMessageInsert)                                                              \
    X(texImage3D, glTexImage3D)                                                                              \
    X(genFramebuffers, glGenFramebuffers)                                                                    \
    X(deleteFramebuffers, glDeleteFramebuffers)                                                              \
    X(bindFramebuffer, glBindFramebuffer)                                                                    \
    X(framebufferTexture2D, glFramebufferTexture2D)                                                          \
    X(checkFramebufferStatus, glCheckFramebufferStatus)                                                      \
    X(drawBuffer, glDrawBuffer)                                                                              \
    X(readBuffer, glReadBuffer)                                                                              \
    X(clearStencil, glClearStencil)                                                                          \
    X(cullFace, glCullFace)                                                                                  \
    X(frontFace, glFrontFace)                                                                                \
    X(getAttribLocation, glGetAttribLocation)                                                                \
    X(uniform3f, glUniform3f)                                                                                \
    X(vertexAttrib3fv, glVertexAttrib3fv)                                                                    \
    X(pushAttrib, glPushAttrib)                                                                              \
    X(popAttrib, glPopAttrib)                                                                                \
    X(blendEquation, glBlendEquation)                                                                        \
    X(lightfv, glLightfv)                                                                                    \
    X(lightf, glLightf)                                                                                      \
    X(color4ub, glColor4ub)                                                                                  \
    X(normal3f, glNormal3f)                                                                                  \
    X(genQueries, glGenQueries)                                                                              \
    X(deleteQueries, glDeleteQueries)                                                                        \
    X(beginQuery, glBeginQuery)                                                                              \
    X(endQuery, glEndQuery)                                                                                  \
    X(getQueryObjectuiv, glGetQueryObjectuiv)                                                                \
    X(clipPlane, glClipPlane)                                                                                \
    X(getFloatv, glGetFloatv)                                                                                \
    X(multMatrixf, glMultMatrixf)                                                                            \
    X(rotatef, glRotatef)                                                                                    \
    X(scalef, glScalef)                                                                                      \
    X(translatef, glTranslatef)                                                                              \
    X(polygonOffset, glPolygonOffset)                                                                        \
    X(normalPointer, glNormalPointer)                                                                        \
    X(readPixels, glReadPixels)

namespace {
// The table at program start. C++ wants designated initialisers in the order of the members, so a
// row of the list that stands in the wrong place does not compile. A row left out would leave a
// null entry, which the assertion on the count catches.
constexpr GlApi linkedEntries = {
#define GLAPI_LINKED(member, function) .member = function,
    GLAPI_ENTRIES(GLAPI_LINKED)
#undef GLAPI_LINKED
};

// Adapts SDL's lookup to the plain pointer type glapi_resolve takes. SDL declares its function
// with a calling convention of its own, so a wrapper is passed instead of its address.
void* sdlProcAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

// The hold of glapi_holdUntilNextCall: the entries put aside and the work to run before the next call.
struct HoldState {
    // The real entries while a hold is open. Otherwise its pointers are null, so it must not be
    // copied into gl then.
    GlApi held = {};
    // Non-null means that a hold is open; there is no separate flag.
    void (*flush)() = nullptr;
};
// One hold serves the whole program, so two owners cannot wait at once: the first to ask keeps it
// until it ends.
HoldState hold;

// Puts the held entries back and runs the held work; the call that fired it then goes to the real entry.
// A forwarder copied out of `gl` and called when no hold is open only passes the call on.
void fireHold() {
    // Keeps a forwarder called after the hold has ended from copying the blank table, which would
    // fill gl with null pointers.
    if (!hold.flush) return;
    // The entries return before the work runs, because flush may call gl itself, and with the
    // forwarders still in place such a call would land in one of them instead of the driver.
    gl = hold.held;
    // Copied to a local because clearing the hold wipes the field.
    void (*flush)() = hold.flush;
    // Cleared before the work runs, so that flush may open a hold of its own. The work cannot run
    // twice either, as a GL call made inside it finds no hold open.
    hold = {};
    flush();
}

// Declared without a body: only the specialisation below has one, so a member that is not a plain
// function pointer fails to compile.
template <auto Member, typename Entry> struct HoldForwarder;
// Splits an entry's pointer type into result and parameters, which gives call the very signature
// of the entry, so that its address fits the same member. The member is itself a template
// argument, so enable and disable, which share a type, still get separate functions, and each
// knows its entry without a lookup at run time.
template <auto Member, typename R, typename... Args> struct HoldForwarder<Member, R (*)(Args...)> {
    static R call(Args... args) {
        // The waiting work reaches the driver ahead of this call, with the GL state as it was.
        // When a batch is held and bindTexture is called, the batch is drawn with the old texture
        // bound, and only then is the new one bound.
        fireHold();
        // The entry is read from gl only now, when the real ones are back; read earlier, it would
        // be this forwarder again. If flush opened a new hold, this reaches a forwarder once more,
        // which runs that work too before the call goes through. Entries without a result need no
        // second form, as a void function may return a void expression.
        return (gl.*Member)(args...);
    }
};

// The table that stands in gl during a hold. It is built at compile time, so opening a hold costs
// no more than copying two tables.
constexpr GlApi holdEntries = {
#define GLAPI_HOLD(member, function) .member = &HoldForwarder<&GlApi::member, decltype(GlApi::member)>::call,
    GLAPI_ENTRIES(GLAPI_HOLD)
#undef GLAPI_HOLD
};

// Counts the rows of the list at compile time. Each row expands to one n++, so the result follows
// the list with no number to maintain.
constexpr int entryCount() {
    int n = 0;
#define GLAPI_COUNT(member, function) n++;
    GLAPI_ENTRIES(GLAPI_COUNT)
#undef GLAPI_COUNT
    return n;
}
// GlApi holds nothing but function pointers, so its size gives its number of members. With 8-byte
// pointers, a member added to the struct without a row in the list makes the struct 8 bytes larger
// than the count allows, and the build stops instead of leaving that entry null in both tables.
static_assert(entryCount() * sizeof(void (*)()) == sizeof(GlApi), "every entry has a forwarder");

// Drops an open hold without running its work, so that a flush left waiting by one test cannot
// fire in the next.
void glapi_reset() {
    gl = linkedEntries;
    hold = {};
}
const TestResetHook resetHook(glapi_reset);
} // namespace

// Starts from a compile-time constant, so it is filled before the constructors of static objects
// run, and code called that early finds no null entry.
GlApi gl = linkedEntries;

// Overwrites the entries one by one with what the lookup finds, and may be called again for a
// later context. A lookup that gives null leaves the entry as it stands, so none turns null here.
void glapi_resolve(void* (*getProcAddress)(const char* name)) {
    if (!getProcAddress) getProcAddress = sdlProcAddress;
    // Held work belongs to the entries being replaced.
    fireHold();
// The # operator turns the row's GL name into the string to look up: the row for enable asks for
// glEnable and stores the answer in gl.enable. The answer is an untyped pointer, so the cast takes
// its type from the member and proves nothing about the function found. That a name and a member
// belong together by type is checked only where the linked table is built from the same rows.
#define GLAPI_RESOLVE(member, function)                                                                      \
    if (void* found = getProcAddress(#function)) gl.member = reinterpret_cast<decltype(gl.member)>(found);
    GLAPI_ENTRIES(GLAPI_RESOLVE)
#undef GLAPI_RESOLVE
    // The debug extension's entry point, where the driver has it, takes the same arguments.
    if (void* found = getProcAddress("glDebugMessageInsertARB"))
        gl.debugMessageInsert = reinterpret_cast<decltype(gl.debugMessageInsert)>(found);
}

// Saves the entries, records the work and puts the forwarders in. Flush takes no argument, so the
// work has to find its data in state that its owner keeps until then.
void glapi_holdUntilNextCall(void (*flush)()) {
    // A second hold would save the forwarders as if they were the real entries, which would then
    // be lost. A null flush would leave forwarders that see no open hold and so call themselves
    // without end.
    if (hold.flush || !flush) return;
    // This copy has to come before the forwarders are written. It takes whatever the table holds
    // at this moment, a test's fakes included, and that is what returns when the hold ends.
    hold.held = gl;
    hold.flush = flush;
    gl = holdEntries;
}

// Ends the hold as fireHold does, but leaves flush uncalled. Calls the owner makes afterwards
// reach the real entries directly.
void glapi_releaseHold() {
    // Without an open hold the saved table is blank, and copying it would empty gl.
    if (!hold.flush) return;
    gl = hold.held;
    hold = {};
}

// Already false while flush runs, because fireHold clears the hold first.
bool glapi_holding() {
    return hold.flush != nullptr;
}
