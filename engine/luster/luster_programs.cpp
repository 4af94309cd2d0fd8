// The lit renderer's program snippets and program cache.
#include "engine/luster/luster_programs.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"

#include <string>

// The program cache. The table finds a program by its bits, while the list holds the same pointers
// so that they can be walked and freed; both must be filled and emptied together.
LusterPrograms lusterPrograms;

namespace {

// The snippet texts. Names shared between bodies (commonTexCoord, result, diffuseTexel, specTexel,
// shadowResult, specularMaterial, lightTexel, normalTexel, eyeVec) are declared by the footer's opening
// of main or by the normal-map body, which come first.
const LusterSnippet defaultSnippets[PR_BIT_COUNT] = {
    // 0: header
    {"#version 120\n#extension GL_ARB_texture_rectangle : enable\n", "",
     "#version 120\n#extension GL_ARB_texture_rectangle : enable\n", ""},
    // 1: model animation
    {"attribute vec4 nextFrameData;\nattribute vec4 nextFrameNormal;\nuniform float frameProgress;\n",
     "curVertex = curVertex * (1.0 - frameProgress) + nextFrameData * frameProgress;\n"
     "curNormal = curNormal * (1.0 - frameProgress) + nextFrameNormal.xyz * frameProgress;\n",
     "", ""},
    // 2: lighting pass
    {"", "", "#define PR_LIGHTING_PASS\n", "result = vec4(0.0, 0.0, 0.0, 1.0);\n"},
    // 3: normal map with parallax
    {"#define PR_NORMAL_MAP\nattribute vec3 T;\nattribute vec3 B;\nattribute vec3 N;\n"
     "uniform vec3 eyePosition;\nvarying vec3 tangentSpaceEyeVec;\n",
     "TBN = mat3(T, B, N);\ntangentSpaceEyeVec = (eyePosition - curVertex.xyz) * TBN;\n",
     "#define PR_NORMAL_MAP\nuniform sampler2D normalMap;\nuniform vec2 normalBias;\n"
     "varying vec3 tangentSpaceEyeVec;\n",
     "vec4 normalStep;\nfloat biasedHeight;\nvec3 eyeVec = normalize(tangentSpaceEyeVec);\n"
     "for (int i = 0; i < 4; i++) {\n"
     "    normalStep = texture2D(normalMap, commonTexCoord.st);\n"
     "    biasedHeight = normalStep.a * normalBias.x - normalBias.y;\n"
     "    commonTexCoord += (biasedHeight - commonTexCoord.z) * normalStep.z * eyeVec;\n"
     "}\n"
     "vec4 normalTexel = texture2D(normalMap, commonTexCoord.st);\n"},
    // 4: art map: palette indices looked up through the shade table and the base palette
    {"varying vec3 horizDistance;\n",
     "gl_TexCoord[0] = gl_MultiTexCoord0;\nhorizDistance = vec3(gl_ModelViewMatrix * curVertex);\n",
     "uniform sampler2D artMap;\nuniform sampler2D basePalMap;\nuniform sampler2DRect lookupMap;\n"
     "uniform float shadeOffset;\nuniform float visibility;\nvarying vec3 horizDistance;\n",
     "float shadeLookup = length(horizDistance) * (1.0 / 1.024) * visibility + shadeOffset;\n"
     "float colorIndex = texture2D(artMap, commonTexCoord.st).r * 256.0;\n"
     "float colorIndexNear = texture2DRect(lookupMap, vec2(colorIndex, floor(shadeLookup))).r;\n"
     "float colorIndexFar = texture2DRect(lookupMap, vec2(colorIndex, floor(shadeLookup + 1.0))).r;\n"
     "float colorIndexFullbright = texture2DRect(lookupMap, vec2(colorIndex, 0.0)).r;\n"
     "vec3 texelNear = texture2D(basePalMap, vec2(colorIndexNear, 0.5)).rgb;\n"
     "vec3 texelFar = texture2D(basePalMap, vec2(colorIndexFar, 0.5)).rgb;\n"
     "diffuseTexel.rgb = texture2D(basePalMap, vec2(colorIndexFullbright, 0.5)).rgb;\n"
     "#ifndef PR_LIGHTING_PASS\n"
     "result.rgb = mix(texelNear, texelFar, fract(shadeLookup));\n"
     "result.a = (colorIndex == 256.0) ? 0.0 : 1.0;\n"
     "#endif\n"},
    // 5: diffuse map
    {"uniform vec2 diffuseScale;\n", "gl_TexCoord[0] = vec4(diffuseScale, 1.0, 1.0) * gl_MultiTexCoord0;\n",
     "uniform sampler2D diffuseMap;\n", "diffuseTexel = texture2D(diffuseMap, commonTexCoord.st);\n"},
    // 6: detail map
    {"uniform vec2 detailScale;\nvarying vec2 fragDetailScale;\n",
     "fragDetailScale = detailScale;\n#ifndef PR_NORMAL_MAP\n"
     "gl_TexCoord[1] = vec4(detailScale, 1.0, 1.0) * gl_MultiTexCoord0;\n#endif\n",
     "uniform sampler2D detailMap;\nvarying vec2 fragDetailScale;\n",
     "#ifdef PR_NORMAL_MAP\ndiffuseTexel *= texture2D(detailMap, commonTexCoord.st * fragDetailScale);\n"
     "#else\ndiffuseTexel *= texture2D(detailMap, gl_TexCoord[1].st);\n#endif\n"
     "diffuseTexel.rgb *= 2.0;\n"},
    // 7: vertex colour
    {"", "gl_FrontColor = gl_Color;\n", "", "#ifndef PR_LIGHTING_PASS\nresult *= vec4(gl_Color);\n#endif\n"},
    // 8: diffuse texel applied
    {"", "", "", "#ifndef PR_LIGHTING_PASS\nresult *= diffuseTexel;\n#endif\n"},
    // 9: high palookup
    {"", "", "uniform sampler3D highPalookupMap;\n",
     "const float highPalScale = 0.9921875;\nconst float highPalBias = 0.00390625;\n"
     "#ifndef PR_LIGHTING_PASS\n"
     "result.rgb = texture3D(highPalookupMap, result.rgb * highPalScale + highPalBias).rgb;\n"
     "#endif\n"
     "diffuseTexel.rgb = texture3D(highPalookupMap, diffuseTexel.rgb * highPalScale + highPalBias).rgb;\n"},
    // 10: specular map
    {"", "", "#define PR_SPECULAR_MAP\nuniform sampler2D specMap;\n",
     "specTexel = texture2D(specMap, commonTexCoord.st);\n"},
    // 11: specular material
    {"", "", "uniform vec2 specMaterial;\n", "specularMaterial = specMaterial;\n"},
    // 12: mirror
    {"", "", "uniform sampler2DRect mirrorMap;\n",
     "vec2 mirrorCoords = gl_FragCoord.st;\n#ifdef PR_NORMAL_MAP\n"
     "mirrorCoords += 100.0 * (normalTexel.rg - 0.5);\n#endif\n"
     "vec4 mirrorTexel = texture2DRect(mirrorMap, mirrorCoords);\n"
     "result.rgb = result.rgb * (1.0 - specTexel.a) + mirrorTexel.rgb * specTexel.rgb * specTexel.a;\n"},
    // 13: fog, from the fixed-function fog parameters
    {"", "", "uniform bool linearFog;\n",
     "float fragDepth = gl_FragCoord.z / gl_FragCoord.w;\nfloat fogFactor;\n"
     "if (!linearFog) {\n"
     "    fogFactor = exp2(-gl_Fog.density * gl_Fog.density * fragDepth * fragDepth * 1.442695);\n"
     "} else {\n"
     "    fogFactor = clamp(gl_Fog.scale * (gl_Fog.end - fragDepth), 0.0, 1.0);\n"
     "}\n"
     "result.rgb = mix(gl_Fog.color.rgb, result.rgb, fogFactor);\n"},
    // 14: glow map
    {"", "", "uniform sampler2D glowMap;\n",
     "vec4 glowTexel = texture2D(glowMap, commonTexCoord.st);\n"
     "result.rgb = result.rgb * (1.0 - glowTexel.a) + glowTexel.rgb * glowTexel.a;\n"},
    // 15: shadow projection
    {"uniform mat4 shadowProjMatrix;\n", "gl_TexCoord[2] = shadowProjMatrix * curVertex;\n", "", ""},
    // 16: shadow map (depth compared into alpha)
    {"", "", "uniform sampler2DShadow shadowMap;\n",
     "shadowResult = shadow2DProj(shadowMap, gl_TexCoord[2]).a;\n"},
    // 17: light map
    {"", "", "uniform sampler2D lightMap;\n",
     "lightTexel = texture2D(lightMap, vec2(gl_TexCoord[2].s, -gl_TexCoord[2].t) / gl_TexCoord[2].q).rgb;\n"},
    // 18: spot light
    {"", "", "#define PR_SPOT_LIGHT\nuniform vec3 spotDir;\nuniform vec2 spotRadius;\n", ""},
    // 19: point light (light 0 of the fixed-function state: position in ambient, object-space position
    // in specular, colour in diffuse, reach in the linear attenuation)
    {"varying vec3 vertexNormal;\nvarying vec3 eyeVector;\nvarying vec3 lightVector;\n"
     "varying vec3 tangentSpaceLightVector;\n",
     "vec3 vertexPos = vec3(gl_ModelViewMatrix * curVertex);\neyeVector = -vertexPos;\n"
     "lightVector = gl_LightSource[0].ambient.rgb - vertexPos;\n"
     "#ifdef PR_NORMAL_MAP\n"
     "tangentSpaceLightVector = (gl_LightSource[0].specular.rgb - curVertex.xyz) * TBN;\n"
     "#else\nvertexNormal = normalize(gl_NormalMatrix * curNormal);\n#endif\n",
     "varying vec3 vertexNormal;\nvarying vec3 eyeVector;\nvarying vec3 lightVector;\n"
     "varying vec3 tangentSpaceLightVector;\n",
     "vec3 L = normalize(lightVector);\n"
     "float lightAttenuation = clamp(1.0 - gl_LightSource[0].linearAttenuation * "
     "dot(lightVector, lightVector), 0.0, 1.0);\n"
     "float spotAttenuation = 1.0;\n"
     "#ifdef PR_SPOT_LIGHT\n"
     "spotAttenuation = clamp((dot(-L, normalize(spotDir)) - spotRadius.x) * spotRadius.y, 0.0, 1.0);\n"
     "#endif\n"
     "vec3 E;\nvec3 N;\n"
     "#ifdef PR_NORMAL_MAP\n"
     "E = eyeVec;\nN = normalize(2.0 * (normalTexel.rgb - 0.5));\nL = normalize(tangentSpaceLightVector);\n"
     "#else\nE = normalize(eyeVector);\nN = normalize(vertexNormal);\n#endif\n"
     "float NdotL = max(dot(N, L), 0.0);\nvec3 R = reflect(-L, N);\n"
     "vec3 lightDiffuse = gl_Color.a * shadowResult * lightTexel * gl_LightSource[0].diffuse.rgb * "
     "lightAttenuation * spotAttenuation;\n"
     "result += vec4(lightDiffuse * diffuseTexel.a * diffuseTexel.rgb * NdotL, 0.0);\n"
     "#ifndef PR_SPECULAR_MAP\nspecTexel.rgb = diffuseTexel.rgb * diffuseTexel.a;\n#endif\n"
     "float specularFactor = pow(max(dot(R, E), 0.0), specularMaterial.x * specTexel.a) * "
     "specularMaterial.y;\n"
     "result += vec4(lightDiffuse * specTexel.rgb * specularFactor, 0.0);\n"},
    // 20: footer: opens main, closes it with the transform and the colour correction
    {"void main(void)\n{\nvec4 curVertex = gl_Vertex;\nvec3 curNormal = gl_Normal;\nmat3 TBN;\n"
     "gl_TexCoord[0] = gl_MultiTexCoord0;\n",
     "gl_Position = gl_ModelViewProjectionMatrix * curVertex;\n}\n",
     "uniform vec4 u_colorCorrection;\n"
     "const vec4 luma = vec4(0.2126, 0.7152, 0.0722, 0.0);\nconst vec2 zero_one = vec2(0.0, 1.0);\n"
     "void main(void)\n{\n"
     "vec3 commonTexCoord = vec3(gl_TexCoord[0].st, 0.0);\n"
     "vec4 result = vec4(1.0, 1.0, 1.0, 1.0);\n"
     "vec4 diffuseTexel = vec4(1.0, 1.0, 1.0, 1.0);\n"
     "vec4 specTexel = vec4(1.0, 1.0, 1.0, 1.0);\n"
     "float shadowResult = 1.0;\n"
     "vec2 specularMaterial = vec2(15.0, 1.0);\n"
     "vec3 lightTexel = vec3(1.0, 1.0, 1.0);\n",
     // Saturation, contrast (outside a lighting pass) and gamma as three matrices on the result.
     "vec4 c = u_colorCorrection;\n"
     "vec3 lumaS = (1.0 - c.z) * luma.rgb;\n"
     "mat4 saturationMatrix = mat4(vec4(lumaS.r + c.z, lumaS.r, lumaS.r, c.w),\n"
     "                             vec4(lumaS.g, lumaS.g + c.z, lumaS.g, c.w),\n"
     "                             vec4(lumaS.b, lumaS.b, lumaS.b + c.z, c.w), zero_one.xxxy);\n"
     "mat4 contrastMatrix = mat4(vec4(c.y, c.w, c.w, c.w), vec4(c.w, c.y, c.w, c.w),\n"
     "                           vec4(c.w, c.w, c.y, c.w), vec4(vec3(0.5 - 0.5 * c.y), 1.0));\n"
     "mat4 gammaMatrix = mat4(zero_one.yxxx, zero_one.xyxx, zero_one.xxyx, vec4(vec3(c.x - 1.0), 1.0));\n"
     "#ifdef PR_LIGHTING_PASS\n"
     "result = gammaMatrix * saturationMatrix * result;\n"
     "#else\n"
     "result = gammaMatrix * contrastMatrix * saturationMatrix * result;\n"
     "#endif\n"
     "gl_FragColor = result;\n}\n"},
};

// One row ties a GLSL name to the LusterProgram member that receives its location, so a single
// loop can reset or look up all of them.
struct LocationName {
    int bit;        // -1: always read
    bool attribute; // an attribute, not a uniform
    const char* name;
    // A pointer to member, used as program->*entry.field.
    int32_t LusterProgram::*field;
};
// The bit is the index of the snippet that declares the name, and the name must match that
// declaration letter for letter. A new uniform or attribute in a snippet needs a row here, or its
// location is not read. Row order does not matter. Vertex and fragment uniforms are listed alike,
// since a linked program has one set of uniform names for both stages.
const LocationName locationNames[] = {
    {-1, false, "u_colorCorrection", &LusterProgram::uniform_colorCorrection},
    {1, true, "nextFrameData", &LusterProgram::attrib_nextFrameData},
    {1, true, "nextFrameNormal", &LusterProgram::attrib_nextFrameNormal},
    {1, false, "frameProgress", &LusterProgram::uniform_frameProgress},
    {3, true, "T", &LusterProgram::attrib_T},
    {3, true, "B", &LusterProgram::attrib_B},
    {3, true, "N", &LusterProgram::attrib_N},
    {3, false, "eyePosition", &LusterProgram::uniform_eyePosition},
    {3, false, "normalMap", &LusterProgram::uniform_normalMap},
    {3, false, "normalBias", &LusterProgram::uniform_normalBias},
    {4, false, "artMap", &LusterProgram::uniform_artMap},
    {4, false, "basePalMap", &LusterProgram::uniform_basePalMap},
    {4, false, "lookupMap", &LusterProgram::uniform_lookupMap},
    {4, false, "shadeOffset", &LusterProgram::uniform_shadeOffset},
    {4, false, "visibility", &LusterProgram::uniform_visibility},
    {5, false, "diffuseMap", &LusterProgram::uniform_diffuseMap},
    {5, false, "diffuseScale", &LusterProgram::uniform_diffuseScale},
    {9, false, "highPalookupMap", &LusterProgram::uniform_highPalookupMap},
    {6, false, "detailMap", &LusterProgram::uniform_detailMap},
    {6, false, "detailScale", &LusterProgram::uniform_detailScale},
    {10, false, "specMap", &LusterProgram::uniform_specMap},
    {11, false, "specMaterial", &LusterProgram::uniform_specMaterial},
    {12, false, "mirrorMap", &LusterProgram::uniform_mirrorMap},
    {13, false, "linearFog", &LusterProgram::uniform_linearFog},
    {14, false, "glowMap", &LusterProgram::uniform_glowMap},
    {15, false, "shadowProjMatrix", &LusterProgram::uniform_shadowProjMatrix},
    {16, false, "shadowMap", &LusterProgram::uniform_shadowMap},
    {17, false, "lightMap", &LusterProgram::uniform_lightMap},
    {18, false, "spotDir", &LusterProgram::uniform_spotDir},
    {18, false, "spotRadius", &LusterProgram::uniform_spotRadius},
};

// Given to the table as its size before inthash_init runs.
constexpr uint32_t PROGRAM_TABLE_SIZE = 4096;

// Builds one string for the source dumps in the log; compiling hands GL the separate pieces
// instead.
std::string joined(const char* const* texts, int count) {
    std::string out;
    for (int i = 0; i < count; i++)
        out += texts[i];
    return out;
}

// Returns the shader name whether or not it compiled and reports the status through compiled. The
// caller can go on regardless, because a program with an uncompiled shader does not link.
uint32_t compileStage(GLenum type, uint32_t bits, bool fragment, GLint* compiled) {
    // Each bit gives at most one declaration text and one body text, hence two slots per bit.
    const char* texts[2 * PR_BIT_COUNT];
    const int count = luster_programTexts(bits, fragment, texts);
    const GLuint shader = gl.createShader(type);
    // A null length array tells GL that the strings end in a zero byte. GL copies the text during
    // the call, so the local array may go away afterwards.
    gl.shaderSource(shader, count, texts, nullptr);
    gl.compileShader(shader);
    *compiled = 0;
    // The status was set to 0 first, so a query that writes nothing reads as not compiled.
    gl.getShaderiv(shader, GL_COMPILE_STATUS, compiled);
    return shader;
}

// Fetches and logs one shader's compile log. The static buffer keeps it off the stack and is
// overwritten by the next call, which suits code that runs on one thread only.
void logShader(const char* title, uint32_t shader) {
    static char text[PR_INFO_LOG_BYTES];
    // Emptied first, so that a driver that writes nothing logs an empty text and not the previous
    // shader's.
    text[0] = '\0';
    gl.getShaderInfoLog(shader, PR_INFO_LOG_BYTES, nullptr, text);
    text[PR_INFO_LOG_BYTES - 1] = '\0';
    LOG_F(LOG_PR, "%s:\n%s", title, text);
}

// Returns the cache and the snippets to their starting state. Unlike luster_freePrograms it makes
// no GL call, so it can run without a current context.
void programs_reset() {
    inthash_free(&lusterPrograms.table);
    for (int i = 0; i < lusterPrograms.count; i++)
        memory_free(lusterPrograms.list[i]);
    memory_free(lusterPrograms.list);
    // Clearing the struct drops the freed pointers; a null table makes luster_findProgram miss and
    // the next assembly create a new one.
    lusterPrograms = {};
    // The live snippet table is writable, so its rows are copied back from the constant defaults.
    for (int i = 0; i < PR_BIT_COUNT; i++)
        lusterSnippets[i] = defaultSnippets[i];
}
const TestResetHook resetHook(programs_reset);

} // namespace

// The table that programs are actually built from. A changed row affects only programs assembled
// afterwards; cached ones keep their old text until luster_freePrograms drops them.
// defaultSnippets stands above it in the same file and so is initialised first.
LusterSnippet lusterSnippets[PR_BIT_COUNT] = {
    defaultSnippets[0],  defaultSnippets[1],  defaultSnippets[2],  defaultSnippets[3],  defaultSnippets[4],
    defaultSnippets[5],  defaultSnippets[6],  defaultSnippets[7],  defaultSnippets[8],  defaultSnippets[9],
    defaultSnippets[10], defaultSnippets[11], defaultSnippets[12], defaultSnippets[13], defaultSnippets[14],
    defaultSnippets[15], defaultSnippets[16], defaultSnippets[17], defaultSnippets[18], defaultSnippets[19],
    defaultSnippets[20],
};

// Collects the source pieces of one stage in the order GL will join them, and returns how many
// were written. The array must have two slots for each snippet bit. The bits need the header and
// the footer, since the footer alone opens and closes main.
int luster_programTexts(uint32_t bits, bool fragment, const char* texts[2 * PR_BIT_COUNT]) {
    int count = 0;
    // All declarations come first, then all bodies, each in rising bit order. Bits 0, 5 and 20
    // (octal 4000041) give six texts: the declarations of header, diffuse map and footer, then
    // their bodies. The footer, as the highest bit, thus opens main after the other declarations
    // and closes it after the other bodies. The header, as the lowest, puts #version at the top,
    // where GLSL wants it.
    for (int pass = 0; pass < 2; pass++)
        for (int bit = 0; bit < PR_BIT_COUNT; bit++) {
            // Rising order also decides what the shader computes: the diffuse map (5) sets
            // diffuseTexel before bit 8 multiplies it into result. Macros are defined in the
            // declarations, so bodies of any bit can test them, as the point light (19) does with
            // the spot light's (18).
            if (!(bits & (1u << bit))) continue;
            const LusterSnippet& row = lusterSnippets[bit];
            const char* text = fragment ? (pass == 0 ? row.fragmentDeclarations : row.fragmentBody)
                                        : (pass == 0 ? row.vertexDeclarations : row.vertexBody);
            // A missing text becomes an empty one, because neither glShaderSource nor the string
            // building in joined may be given a null pointer.
            texts[count++] = text ? text : "";
        }
    return count;
}

// Compiles, links and caches the program for these bits. It does not look for an existing entry;
// luster_getProgram does that first. A program that fails to link is cached as well, with failed
// set, so the same bits are not compiled again on each draw, and callers must test failed before
// drawing with it.
LusterProgram* luster_assembleProgram(uint32_t bits) {
    GLint vertexCompiled = 0, fragmentCompiled = 0;
    const uint32_t vertexShader = compileStage(GL_VERTEX_SHADER, bits, false, &vertexCompiled);
    const uint32_t fragmentShader = compileStage(GL_FRAGMENT_SHADER, bits, true, &fragmentCompiled);
    const uint32_t handle = gl.createProgram();
    gl.attachShader(handle, vertexShader);
    gl.attachShader(handle, fragmentShader);
    gl.linkProgram(handle);
    GLint linked = 0;
    // Only the link status decides success, as it covers compile errors in both stages.
    gl.getProgramiv(handle, GL_LINK_STATUS, &linked);

    auto* program = static_cast<LusterProgram*>(memory_calloc(1, sizeof(LusterProgram)));
    // -1 is GL's own value for a name that was not found. The zeros from memory_calloc would not
    // do, since 0 is a valid location. glUniform calls ignore -1, but attribute calls do not,
    // which is why luster_renderPlane checks its tangent attributes first.
    for (const LocationName& entry : locationNames)
        program->*entry.field = -1;
    program->handle = handle;
    if (r_pr_verbosity >= 2) LOG_F(LOG_PR, "Compiling program with bits (octal) %o", unsigned(bits));

    if (!linked) {
        program->failed = 1;
        LOG_F(LOG_PR, "Failed to compile program with bits (octal) %o!", unsigned(bits));
        // The logs and the full sources are written only at verbosity 1 or higher; the short
        // failure line above appears at any level.
        if (r_pr_verbosity >= 1) {
            static char text[PR_INFO_LOG_BYTES];
            text[0] = '\0';
            gl.getProgramInfoLog(handle, PR_INFO_LOG_BYTES, nullptr, text);
            // Ends the text even if the driver filled the whole buffer.
            text[PR_INFO_LOG_BYTES - 1] = '\0';
            LOG_F(LOG_PR, "Linking log:\n%s", text);
            logShader("Vertex compile log", vertexShader);
            logShader("Fragment compile log", fragmentShader);
            const char* texts[2 * PR_BIT_COUNT];
            // The sources are collected again from lusterSnippets, which has not changed since the
            // compile, so the dump shows what GL was given. Each dump is cut to one byte less than
            // the log buffer size.
            int count = luster_programTexts(bits, false, texts);
            LOG_F(LOG_PR, "Vertex source dump:\n%s",
                  joined(texts, count).substr(0, PR_INFO_LOG_BYTES - 1).c_str());
            count = luster_programTexts(bits, true, texts);
            LOG_F(LOG_PR, "Fragment source dump:\n%s",
                  joined(texts, count).substr(0, PR_INFO_LOG_BYTES - 1).c_str());
        }
    } else {
        // Runs only after a successful link, because locations do not exist before it.
        for (const LocationName& entry : locationNames) {
            // Names of absent snippets keep their -1. The test for a negative bit comes first, so
            // -1 is not used as a shift count. With only bits 0, 5 and 20 set, just
            // u_colorCorrection, diffuseMap and diffuseScale are looked up.
            if (entry.bit >= 0 && !(bits & (1u << entry.bit))) continue;
            // A name the GLSL compiler removed as unused also gives -1, even though its snippet is
            // present.
            program->*entry.field = entry.attribute ? gl.getAttribLocation(handle, entry.name)
                                                    : gl.getUniformLocation(handle, entry.name);
        }
    }
    // The shaders live on in the program while it is attached; deleting them now frees them with it.
    gl.deleteShader(vertexShader);
    gl.deleteShader(fragmentShader);

    // The table is created by the first assembly, at start and again after a reset or
    // luster_freePrograms. Its size has to be set before inthash_init.
    if (!lusterPrograms.table.items) {
        lusterPrograms.table.size = PROGRAM_TABLE_SIZE;
        inthash_init(&lusterPrograms.table);
    }
    // The pointer is stored as a 64-bit integer; luster_findProgram casts it back.
    inthash_add(&lusterPrograms.table, bits, int64_t(intptr_t(program)), 0);
    // The list grows by one slot for each program, which costs little beside a compile. Only the
    // array of pointers may move: the programs are separate allocations, so pointers handed out
    // earlier stay valid.
    if (lusterPrograms.count == lusterPrograms.capacity) {
        lusterPrograms.capacity++;
        lusterPrograms.list = static_cast<LusterProgram**>(
            memory_realloc(lusterPrograms.list, size_t(lusterPrograms.capacity) * sizeof(LusterProgram*)));
    }
    lusterPrograms.list[lusterPrograms.count++] = program;
    return program;
}

// A lookup only: it compiles nothing and returns null for bits not assembled yet. The table check
// covers the time before the first assembly, when there is nothing to search.
LusterProgram* luster_findProgram(uint32_t bits) {
    if (!lusterPrograms.table.items) return nullptr;
    // -1 is taken as not found, which no stored program pointer can equal.
    const int64_t value = inthash_find(&lusterPrograms.table, bits);
    return value == -1 ? nullptr : reinterpret_cast<LusterProgram*>(intptr_t(value));
}

// The usual way to a program. The first request for a set of bits compiles and links on the spot;
// later ones are a table lookup. The result may be a failed program, and it stays valid until the
// cache is freed or reset.
LusterProgram* luster_getProgram(uint32_t bits) {
    LusterProgram* program = luster_findProgram(bits);
    return program ? program : luster_assembleProgram(bits);
}

// Deletes the GL programs and empties the cache, so the GL context must be current. Every
// LusterProgram pointer handed out before is invalid afterwards. lusterSnippets is left alone, so
// the next requests are built from its present texts.
void luster_freePrograms() {
    // The table holds the programs only as integers; the objects themselves are freed through the
    // list.
    inthash_free(&lusterPrograms.table);
    for (int i = 0; i < lusterPrograms.count; i++) {
        // A handle of 0 means GL created no program, so there is nothing to delete.
        if (lusterPrograms.list[i]->handle) gl.deleteProgram(lusterPrograms.list[i]->handle);
        memory_free(lusterPrograms.list[i]);
    }
    // Logged before the struct is cleared, while count still holds the number freed.
    if (r_pr_verbosity >= 2) LOG_F(LOG_PR, "freed %li programs", long(lusterPrograms.count));
    memory_free(lusterPrograms.list);
    // Puts count and capacity back to 0 along with the pointers, so the next luster_getProgram
    // starts a new table and list.
    lusterPrograms = {};
}
