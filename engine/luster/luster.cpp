// The lit renderer's start-up, shut-down and per-map records.
#include "engine/luster/luster.h"
#include "engine/luster/luster_sprites.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster_geometry.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_programs.h"
#include "engine/luster/maphack.h"
#include "engine/models/model.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_stream.h"

#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Everything the renderer cannot start without: depth textures, frame buffers, GLSL, multi-texturing,
// occlusion queries, rectangle textures, shadow textures and non-power-of-two textures.
constexpr uint32_t requiredFeatures = GLFEATURE_DEPTH_TEXTURES | GLFEATURE_FBO | GLFEATURE_GLSL |
                                      GLFEATURE_MULTITEXTURE | GLFEATURE_OCCLUSION_QUERIES |
                                      GLFEATURE_RECT_TEXTURES | GLFEATURE_SHADOW_TEXTURES | GLFEATURE_NPOT;
// Pins the list to the mask the header documents, so that a renumbered GLFEATURE bit or an edited
// list stops the build instead of quietly changing the start-up test.
static_assert(requiredFeatures == 0x93f0);

constexpr int32_t WALL_PLANE_VBO_BYTES = 4 * 20;
// Four corners of five floats: luster_refreshWall writes corner i from outline[5 * i] on, so 4 * 5
// * 4 bytes = 80.
constexpr int32_t OUTLINE_BYTES = 80;
constexpr int32_t OUTLINE_VBO_BYTES = 160;

// Only reserves storage: with null data the contents are undefined until an upload. The target is
// left bound to 0 through the state cache, whatever was bound before, and the caller owns the
// returned name.
uint32_t makeBuffer(GLenum target, long size) {
    GLuint name = 0;
    gl.genBuffers(1, &name);
    glstate_bindBuffer(target, name);
    gl.bufferData(target, size, nullptr, GL_STREAM_DRAW);
    glstate_bindBuffer(target, 0);
    return name;
}

// Zeroing the caller's name is what lets release paths run twice: a name already deleted, or never
// made, is 0 and costs no GL call.
void deleteBuffer(uint32_t& name) {
    if (!name) return;
    gl.deleteBuffers(1, &name);
    name = 0;
}

void deleteTexture(uint32_t& name) {
    if (!name) return;
    gl.deleteTextures(1, &name);
    name = 0;
}

// Sector records give their planes only an index buffer and wall records only a vertex buffer;
// deleteBuffer skips the name left at 0. Pointers are cleared so that the plane never refers to
// freed memory.
void freePlane(LusterPlane& plane) {
    memory_free(plane.buffer);
    memory_free(plane.indices);
    plane.buffer = nullptr;
    plane.indices = nullptr;
    deleteBuffer(plane.vbo);
    deleteBuffer(plane.ivbo);
}

// A plane starts with the identity tangent space, which a plane too small to measure keeps.
void initPlane(LusterPlane& plane) {
    // Writes the diagonal alone, so it relies on the record coming zeroed from memory_calloc.
    plane.tbn[0][0] = plane.tbn[1][1] = plane.tbn[2][2] = 1.0f;
}

// Slots hold light indices and 0 is a valid one, so zeroed memory does not mark a slot as unused;
// -1 does.
void emptyLightList(LusterPlane& plane) {
    for (int16_t& entry : plane.lights)
        entry = -1;
    plane.lightcount = 0;
}

// The depth texture (and colour texture) of a frame buffer record, attached to a new frame buffer.
void makeFbo(int index, LusterFbo& fbo) {
    // A nonzero colour name is the request for a colour attachment: makeFbos generates it before
    // the call, and here it receives its storage.
    if (fbo.colour) {
        gl.bindTexture(fbo.target, fbo.colour);
        gl.texImage2D(fbo.target, 0, GL_RGB, fbo.width, fbo.height, 0, GL_RGB, GL_SHORT, nullptr);
        gl.texParameteri(fbo.target, GL_TEXTURE_BASE_LEVEL, 0);
        gl.texParameteri(fbo.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.texParameteri(fbo.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.texParameteri(fbo.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.texParameteri(fbo.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl.genTextures(1, &fbo.depth);
    gl.bindTexture(fbo.target, fbo.depth);
    gl.texImage2D(fbo.target, 0, GL_DEPTH_COMPONENT, fbo.width, fbo.height, 0, GL_DEPTH_COMPONENT, GL_SHORT,
                  nullptr);
    // On a comparing depth texture, linear filtering lets the GL blend several comparison results,
    // which softens shadow edges, while nearest gives a single hard result. The setting is read
    // when the texture is made.
    const GLint filter = r_pr_shadowfiltering ? GL_LINEAR : GL_NEAREST;
    gl.texParameteri(fbo.target, GL_TEXTURE_BASE_LEVEL, 0);
    gl.texParameteri(fbo.target, GL_TEXTURE_MIN_FILTER, filter);
    gl.texParameteri(fbo.target, GL_TEXTURE_MAG_FILTER, filter);
    gl.texParameteri(fbo.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.texParameteri(fbo.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Sampling now yields the result of the test r <= stored depth instead of the depth, and the
    // depth mode below delivers that result in the alpha channel.
    gl.texParameteri(fbo.target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    gl.texParameteri(fbo.target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    gl.texParameteri(fbo.target, GL_DEPTH_TEXTURE_MODE, GL_ALPHA);

    gl.genFramebuffers(1, &fbo.framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer);
    if (fbo.colour) {
        gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, fbo.target, fbo.colour, 0);
    } else {
        // A new frame buffer object draws to colour attachment 0 by default. With no image there,
        // older GL rules call it incomplete, so both buffers are switched off; the setting belongs
        // to this object, not to the screen.
        gl.drawBuffer(GL_NONE);
        gl.readBuffer(GL_NONE);
    }
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, fbo.target, fbo.depth, 0);
    // An incomplete frame buffer is reported but keeps its record and names: start-up goes on, and
    // luster_shutdown still deletes them.
    if (gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        LOG_F(LOG_PR, "FBO #%d initialization failed.", index);
    gl.bindTexture(fbo.target, 0);
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Record 0 is a rectangle texture of xdim by ydim, the others are square shadow maps. With
// r_pr_shadowcount 5 there are 6 records, and r_pr_shadowdetail 2 makes the maps 128 << 2 = 512
// texels wide.
void makeFbos() {
    lusterState.fboCount = r_pr_shadowcount + 1;
    lusterState.fbos =
        static_cast<LusterFbo*>(memory_calloc(size_t(lusterState.fboCount), sizeof(LusterFbo)));
    for (int i = 0; i < lusterState.fboCount; i++) {
        LusterFbo& fbo = lusterState.fbos[i];
        if (i == 0) {
            fbo.target = GL_TEXTURE_RECTANGLE;
            fbo.width = xdim;
            fbo.height = ydim;
        } else {
            fbo.target = GL_TEXTURE_2D;
            fbo.width = fbo.height = 128 << r_pr_shadowdetail;
        }
        // The colour name must exist before makeFbo, which tests it. A shadow map gets one only
        // under the workaround setting; otherwise the zeroed record leaves it depth-only.
        if (i == 0 || r_pr_ati_fboworkaround) gl.genTextures(1, &fbo.colour);
        makeFbo(i, fbo);
    }
    // The texture binding changed behind the state cache's back.
    glstate_resetCache();
}

// Can run at each start-up because the tables' CPU copies outlive luster_shutdown, which deletes
// the textures alone. Base palettes without a table and slots without data are passed over.
void makeHighPalookupTextures() {
    for (HighPalookupSlot* table : highPalookups) {
        if (!table) continue;
        for (int palette = 0; palette < LUSTER_PALETTES; palette++) {
            HighPalookupSlot& slot = table[palette];
            if (!slot.data) continue;
            // Generating over a live name would leak its texture, so the old one goes first.
            deleteTexture(slot.texture);
            gl.genTextures(1, &slot.texture);
            gl.bindTexture(GL_TEXTURE_3D, slot.texture);
            // 64 * 64 * 64 texels of 4 bytes are 1048576 bytes, exactly one stored table.
            gl.texImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 64, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, slot.data);
            gl.texParameteri(GL_TEXTURE_3D, GL_TEXTURE_BASE_LEVEL, 0);
            gl.texParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.texParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.texParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.texParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.texParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
            gl.bindTexture(GL_TEXTURE_3D, 0);
        }
    }
}

// The persistent mapping of the map index buffer for the material buckets. Without buffer storage the
// buckets are off: the mapping stays null and the plane drawing takes the unbatched path.
void mapIndexBufferForBuckets() {
    // Works on whatever is bound to GL_ELEMENT_ARRAY_BUFFER, so luster_prepareMap binds the new
    // map index buffer before the call. Returning here or below leaves that buffer with a name but
    // no storage.
    if (!r_pr_buckets) return;
    if (!(glInfo.features & GLFEATURE_BUFFER_STORAGE)) {
        // Maps can be prepared many times in a run; the flag keeps the message to one and is
        // shared with the mapping failure below.
        if (!lusterState.bucketRefusalLogged)
            LOG_F(LOG_PR, "Luster: the driver has no buffer storage; material buckets are off.");
        lusterState.bucketRefusalLogged = true;
        return;
    }
    // This store is immutable and cannot be specified again, so a new map needs a new buffer name.
    // The persistent and coherent bits must be granted here for the mapping below to ask for them.
    gl.bufferStorage(GL_ELEMENT_ARRAY_BUFFER, LUSTER_MAP_INDEX_BYTES, nullptr,
                     GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT);
    // Persistent keeps the pointer valid while the GL draws from the buffer; coherent makes CPU
    // writes visible without an explicit flush. deleteMapBuffers ends the mapping.
    lusterState.mapIndexMapping =
        gl.mapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, LUSTER_MAP_INDEX_BYTES,
                          GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
    if (!lusterState.mapIndexMapping && !lusterState.bucketRefusalLogged) {
        LOG_F(LOG_PR, "Luster: the map index buffer cannot be mapped; material buckets are off.");
        lusterState.bucketRefusalLogged = true;
    }
}

void deleteMapBuffers() {
    // Both cached bindings go to 0 first, so that the cache does not hold on to a deleted name,
    // which the GL may hand out again.
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (lusterState.mapIndexMapping) {
        // These binds bypass the cache, which stays right because the binding returns to 0. The
        // buffer is unmapped while its name still exists, and the pointer is cleared with it.
        gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, lusterState.mapIndexBuffer);
        gl.unmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
        gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        lusterState.mapIndexMapping = nullptr;
    }
    deleteBuffer(lusterState.mapVertexBuffer);
    deleteBuffer(lusterState.mapIndexBuffer);
}

// The record must be sized, flagged and stored in lusterState.sectors before luster_refreshSector,
// which finds it there. The invalidate flag makes that first refresh compute everything, even for
// points that happen to equal the zeroed arrays.
void makeSectorRecord(int s) {
    const int wallnum = sectors[s].wallnum > 0 ? sectors[s].wallnum : 0;
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Initializing sector %i", s);
    auto* record = static_cast<LusterSector*>(memory_calloc(1, sizeof(LusterSector)));
    // The extra element keeps the request above zero bytes for a sector without walls.
    record->verts = static_cast<float*>(memory_calloc(size_t(wallnum) * 3 + 1, sizeof(float)));
    for (LusterPlane* plane : {&record->floor, &record->ceil}) {
        initPlane(*plane);
        plane->buffer = static_cast<LusterVertex*>(memory_calloc(size_t(wallnum) + 1, sizeof(LusterVertex)));
        // Fixed for the record's life: luster_refreshSector does not go past it, and
        // luster_followMapLayout compares it with the map to notice a sector that gained or lost
        // walls.
        plane->vertcount = wallnum;
        // The plane's vertices live in the map's vertex buffer (its mapOffset); its triangles in a buffer of
        // its own.
        gl.genBuffers(1, &plane->ivbo);
    }
    record->flags = LUSTER_INVALIDATE;
    lusterState.sectors[s] = record;
    if (r_pr_verbosity >= 2) LOG_F(LOG_PR, "Initialized sector %i.", s);
    luster_refreshSector(int16_t(s));
}

void makeWallRecord(int w) {
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Initializing wall %i", w);
    auto* record = static_cast<LusterWall*>(memory_calloc(1, sizeof(LusterWall)));
    // The mask quad is allocated now because luster_refreshWall writes it without a check; the
    // wall and over quads stay null until quadBuffer is asked for them.
    record->mask.buffer = static_cast<LusterVertex*>(memory_calloc(4, sizeof(LusterVertex)));
    record->mask.vertcount = 4;
    record->wall.vertcount = 4;
    record->over.vertcount = 4;
    record->outline = static_cast<float*>(memory_calloc(1, OUTLINE_BYTES));
    for (LusterPlane* plane : {&record->wall, &record->over, &record->mask}) {
        initPlane(*plane);
        plane->vbo = makeBuffer(GL_ARRAY_BUFFER, WALL_PLANE_VBO_BYTES);
    }
    record->outlineVbo = makeBuffer(GL_ARRAY_BUFFER, OUTLINE_VBO_BYTES);
    record->flags = LUSTER_INVALIDATE;
    lusterState.walls[w] = record;
    if (r_pr_verbosity >= 2) LOG_F(LOG_PR, "Initialized wall %i.", w);
    luster_refreshWall(int16_t(w));
}

// Drops the CPU tables without touching their textures, so it needs no context.
void freeHighPalookupTables() {
    for (HighPalookupSlot*& table : highPalookups) {
        if (!table) continue;
        for (int palette = 0; palette < LUSTER_PALETTES; palette++)
            memory_free(table[palette].data);
        memory_free(table);
        table = nullptr;
    }
}

// Frees the CPU side of every record without GL calls (a test's reset has no context).
void freeRecordMemory() {
    for (LusterSector*& record : lusterState.sectors) {
        if (!record) continue;
        memory_free(record->verts);
        for (LusterPlane* plane : {&record->floor, &record->ceil}) {
            memory_free(plane->buffer);
            memory_free(plane->indices);
        }
        memory_free(record);
        record = nullptr;
    }
    for (LusterWall*& record : lusterState.walls) {
        if (!record) continue;
        for (LusterPlane* plane : {&record->wall, &record->over, &record->mask})
            memory_free(plane->buffer);
        memory_free(record->outline);
        memory_free(record);
        record = nullptr;
    }
    for (LusterSprite*& record : lusterState.sprites) {
        if (!record) continue;
        memory_free(record->plane.buffer);
        memory_free(record->plane.indices);
        memory_free(record);
        record = nullptr;
    }
}

// Memory is freed before the assignment wipes the pointers to it. GL names are simply forgotten,
// while the tessellator can be deleted because GLU keeps it in plain memory.
void luster_reset() {
    freeRecordMemory();
    memory_free(lusterState.fbos);
    if (lusterState.tessellator) gluDeleteTess(lusterState.tessellator);
    lusterState = {};
    freeHighPalookupTables();
}
const TestResetHook resetHook(luster_reset);

} // namespace

void luster_storeHighPalookup(int basePalette, int palette, const uint8_t* data) {
    if (basePalette < 0 || basePalette >= LUSTER_PALETTES || palette < 0 || palette >= LUSTER_PALETTES ||
        !data)
        return;
    HighPalookupSlot*& table = highPalookups[basePalette];
    // A base palette's row of slots is made on its first store; zeroed slots have neither data nor
    // texture.
    if (!table)
        table = static_cast<HighPalookupSlot*>(memory_calloc(LUSTER_PALETTES, sizeof(HighPalookupSlot)));
    HighPalookupSlot& slot = table[palette];
    // The copy is complete before the old table is freed, so `data` may even point at the slot's
    // present table. A texture made from the old table stays in the slot until
    // makeHighPalookupTextures replaces it.
    uint8_t* copy = static_cast<uint8_t*>(memory_alloc(HIGHPALOOKUP_BYTES_PER_TABLE));
    memcpy(copy, data, HIGHPALOOKUP_BYTES_PER_TABLE);
    memory_free(slot.data);
    slot.data = copy;
}

// Order: the feature test comes first so that a refusal changes nothing, then leftovers of an
// earlier start are released, and the tessellator precedes the map because preparing sectors
// triangulates their floors.
int luster_startup() {
    const auto started = std::chrono::steady_clock::now();
    if (r_pr_verbosity >= 1) LOG_F(LOG_PR, "Initializing Luster subsystem...");
    // Compared with the whole mask, since a merely nonzero result would accept a driver that has
    // just one of the features.
    if ((glInfo.features & requiredFeatures) != requiredFeatures) {
        LOG_F(LOG_PR, "Your video card driver/combo doesn't support the necessary features!");
        LOG_F(LOG_PR, "Disabling Luster...");
        return 0;
    }
    // The cached state may describe another context, so it is dropped before the calls below bind
    // through it.
    glstate_resetCache();
    luster_shutdown();

    lusterState.tessellator = gluNewTess();
    if (!lusterState.tessellator) {
        LOG_F(LOG_PR, "Tessellation object initialization failed!");
        return 0;
    }
    luster_prepareMap();

    // Sixteen directions, 22.5 degrees apart: entry 0 is (-1, 0), entry 4 is (0, 1) and entry 8 is
    // (1, 0), up to rounding.
    for (int i = 0; i < 16; i++) {
        lusterState.skyDirections[i][0] = float(-std::cos(i * M_PI / 8));
        lusterState.skyDirections[i][1] = float(std::sin(i * M_PI / 8));
    }
    // The models' buffers of this renderer are remade on their next draw; shut-down deleted any left.
    lusterState.overrideBits = ~0u;
    lusterState.picking = false;

    makeFbos();
    makeHighPalookupTextures();
    glstate_setupSamplers();
    prism_initStreamBuffer();

    if (r_pr_verbosity >= 1) {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        LOG_F(LOG_PR, "Initialization complete in %d ms.",
              int(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
    return 1;
}

void luster_shutdown() {
    if (lusterState.tessellator) {
        gluDeleteTess(lusterState.tessellator);
        lusterState.tessellator = nullptr;
    }
    // Comes before luster_freePlanelists, since it first detaches the lights from their
    // planelists.
    luster_releaseMap();
    if (lusterState.fbos) {
        for (int i = 0; i < lusterState.fboCount; i++) {
            LusterFbo& fbo = lusterState.fbos[i];
            deleteTexture(fbo.colour);
            deleteTexture(fbo.depth);
            if (fbo.framebuffer) gl.deleteFramebuffers(1, &fbo.framebuffer);
        }
        memory_free(lusterState.fbos);
        lusterState.fbos = nullptr;
        lusterState.fboCount = 0;
    }
    deleteBuffer(lusterState.skyVertexBuffer);
    deleteMapBuffers();
    const int planelists = luster_freePlanelists();
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "freed %d planelists", planelists);
    // Only the textures go; the tables' data stay for the next start-up.
    for (HighPalookupSlot* table : highPalookups)
        if (table)
            for (int palette = 0; palette < LUSTER_PALETTES; palette++)
                deleteTexture(table[palette].texture);
    // The models' buffers belong to this context: deleted now, while it is still current, and not
    // merely forgotten at the next start-up.
    luster_deleteModelBuffers();
    luster_freePrograms();
    luster_dirtyAllBuckets();
}

// Leaves null entries behind, by which luster_followMapLayout recognises the end of the prepared
// records. The map-wide vertex and index buffers stay; deleteMapBuffers releases them.
void luster_releaseMap() {
    // The lights' planelists point into the records freed below.
    luster_forgetLightPlanes();
    for (LusterSector*& record : lusterState.sectors) {
        if (!record) continue;
        memory_free(record->verts);
        freePlane(record->floor);
        freePlane(record->ceil);
        memory_free(record);
        record = nullptr;
    }
    for (LusterWall*& record : lusterState.walls) {
        if (!record) continue;
        freePlane(record->wall);
        freePlane(record->over);
        freePlane(record->mask);
        memory_free(record->outline);
        deleteBuffer(record->outlineVbo);
        memory_free(record);
        record = nullptr;
    }
    for (LusterSprite*& record : lusterState.sprites) {
        if (!record) continue;
        freePlane(record->plane);
        memory_free(record);
        record = nullptr;
    }
    for (uint32_t& texture : lusterState.artMapTextures)
        deleteTexture(texture);
    for (uint32_t& texture : lusterState.basePaletteTextures)
        deleteTexture(texture);
    for (uint32_t& texture : lusterState.shadeTableTextures)
        deleteTexture(texture);
    // The buckets' copied materials name the textures just deleted.
    luster_dirtyAllBuckets();
}

void luster_prepareMap() {
    luster_releaseMap();
    // The buffers of the map before go too: a new map gets new buffers of its own size.
    deleteMapBuffers();

    const int32_t wallCount = numwalls > 0 ? numwalls : 0;
    gl.genBuffers(1, &lusterState.mapVertexBuffer);
    glstate_bindBuffer(GL_ARRAY_BUFFER, lusterState.mapVertexBuffer);
    // Floor and ceiling points come first, 48 bytes per wall, followed by LUSTER_WALL_PART_BYTES
    // per wall for its quads. With 100 walls the wall part starts at byte 4800.
    gl.bufferData(GL_ARRAY_BUFFER, long(wallCount) * (LUSTER_WALL_PART_BYTES + 48), nullptr, GL_STREAM_DRAW);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    lusterState.wallPartStart = wallCount * 48;

    gl.genBuffers(1, &lusterState.mapIndexBuffer);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, lusterState.mapIndexBuffer);
    mapIndexBufferForBuckets();
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    // All sectors precede the walls: a wall may border a sector with a higher number, and its
    // refresh reads that sector's points.
    for (int s = 0; s < numsectors; s++)
        makeSectorRecord(s);
    for (int w = 0; w < numwalls; w++)
        makeWallRecord(w);

    for (int s = 0; s < numsectors; s++) {
        emptyLightList(lusterState.sectors[s]->floor);
        emptyLightList(lusterState.sectors[s]->ceil);
    }
    for (int w = 0; w < numwalls; w++)
        for (LusterPlane* plane :
             {&lusterState.walls[w]->wall, &lusterState.walls[w]->over, &lusterState.walls[w]->mask})
            emptyLightList(*plane);
    // Lights of the map before lose their active bit but keep their other flags; with the count at
    // 0, the new map starts unlit by them.
    for (light& entry : lusterLights)
        entry.flags &= uint8_t(~LIGHT_ACTIVE);
    lusterLightCount = 0;

    if (maphack_load(nullptr) == 0) LOG_F(LOG_PR, "Refreshed maphack data");
    if (r_pr_verbosity >= 1 && numsectors > 0) LOG_F(LOG_PR, "Board loaded.");
}

void luster_followMapLayout() {
    if (!lusterState.mapVertexBuffer) return;
    const int sectorCount = std::max<int>(numsectors, 0), wallCount = std::max<int>(numwalls, 0);
    // wallPartStart remembers the prepared wall count in bytes. A record one past the end means
    // the map shrank: prepared for 10 sectors and now 9, sectors[9] is still set. At the array
    // limit there is no such entry to look at.
    bool fits = lusterState.wallPartStart == wallCount * 48 &&
                (sectorCount >= MAXSECTORS || !lusterState.sectors[sectorCount]) &&
                (wallCount >= MAXWALLS || !lusterState.walls[wallCount]);
    // A missing record catches a map that grew. The loop ends at the first mismatch, since one is
    // enough to prepare the whole map again.
    for (int s = 0; s < sectorCount && s < MAXSECTORS && fits; s++) {
        const LusterSector* record = lusterState.sectors[s];
        fits = record && record->floor.vertcount == std::max<int>(sectors[s].wallnum, 0);
    }
    for (int w = 0; w < wallCount && w < MAXWALLS && fits; w++)
        fits = lusterState.walls[w] != nullptr;
    if (fits) return;
    if (r_pr_verbosity >= 2) LOG_F(LOG_PR, "The map's layout changed: preparing it again.");
    luster_prepareMap();
}

// Makes no material itself: the sector and wall refreshes test LUSTER_TEXTURES_STALE, rebuild even
// when nothing else changed, and clear it.
void luster_staleAllTextures() {
    for (LusterSprite* record : lusterState.sprites)
        if (record) record->hash = 0xdeadbeef;
    for (LusterSector* record : lusterState.sectors)
        if (record) record->flags |= LUSTER_TEXTURES_STALE;
    for (LusterWall* record : lusterState.walls)
        if (record) record->flags |= LUSTER_TEXTURES_STALE;
    luster_dirtyAllBuckets();
}

void luster_recullActiveLights() {
    for (light& entry : lusterLights)
        if (entry.flags & LIGHT_ACTIVE) entry.flags |= LIGHT_INVALIDATE;
}

void luster_deleteModelBuffers() {
    luster_forgetModelTexCoords();
    for (int i = 0; i < modelCount; i++) {
        // The cast below holds only for MD3 models, so other kinds and empty slots are passed
        // over.
        if (!modelList || !modelList[i] || modelList[i]->kind != MODEL_KIND_MD3) continue;
        auto* model = reinterpret_cast<md3model*>(modelList[i]);
        // Addresses of the model's pointers, so that the loop nulls the fields themselves. Each
        // array holds one GL name per surface and is itself freed once its buffers are deleted.
        for (uint32_t** buffers :
             {&model->lusterIndexBuffers, &model->lusterTexCoordBuffers, &model->lusterFrameBuffers}) {
            if (!*buffers) continue;
            gl.deleteBuffers(model->header.surfaceCount, *buffers);
            memory_free(*buffers);
            *buffers = nullptr;
        }
    }
}
