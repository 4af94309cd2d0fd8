// Plane drawing and material buckets of the lit renderer.
#include "engine/luster/luster_planes.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights_table.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_programs.h"

#include <cstring>
#include <utility>

namespace {

// Widens the plane's indices to 32 bits and adds mapOffset, so that they number vertices in the
// shared map vertex buffer. The offset is cast to unsigned, so the caller must have ruled out
// negative ones, as luster_renderPlane does.
void appendToBucket(LusterBucket* bucket, const LusterPlane* plane) {
    const int32_t n = plane->indicescount ? plane->indicescount : 6;
    // Capacity is kept strictly above the count. From empty, 6 indices double 1 up to 8; with 2 of
    // 8 in use, 6 more would fill it exactly, so it grows to 16.
    if (bucket->capacity <= bucket->count + n) {
        int64_t capacity = bucket->capacity > 0 ? bucket->capacity : 1;
        while (capacity <= int64_t(bucket->count) + n)
            capacity *= 2;
        bucket->indices =
            static_cast<uint32_t*>(memory_realloc(bucket->indices, size_t(capacity) * sizeof(uint32_t)));
        bucket->capacity = int32_t(capacity);
    }
    uint32_t* out = bucket->indices + bucket->count;
    const uint32_t base = uint32_t(plane->mapOffset);
    if (plane->indicescount) {
        for (int32_t k = 0; k < plane->indicescount; k++)
            out[k] = plane->indices[k] + base;
    } else {
        // Buckets are drawn as GL_TRIANGLES, so a plane without indices is split into two
        // triangles. With mapOffset 100 this writes 100, 101, 102, 100, 102, 103.
        static constexpr uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; k++)
            out[k] = quad[k] + base;
    }
    bucket->count += n;
}

// Maps the whole map index buffer again, its old contents dropped. False (buckets closed) when the
// driver refuses.
bool remapIndexBuffer() {
    // Both calls act on whatever is bound to GL_ELEMENT_ARRAY_BUFFER, so the map index buffer must
    // be bound first; luster_flushBuckets does that.
    gl.unmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    lusterState.mapIndexMapping = gl.mapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, LUSTER_MAP_INDEX_BYTES,
                                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT |
                                                        GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
    lusterIndexBufferUsed = 0;
    // The null mapping also makes luster_renderPlane draw its planes at once from now on.
    if (!lusterState.mapIndexMapping) {
        LOG_F(LOG_PR, "Luster: the map index buffer cannot be mapped again; material buckets are off.");
        return false;
    }
    return true;
}

// Only the counts are cleared; the index arrays and their capacity stay for the next planes.
void emptyBuckets() {
    for (LusterBucket* bucket = lusterBuckets; bucket; bucket = bucket->next)
        bucket->count = 0;
}

} // namespace

// Depth 0 is the main view; depth d reads entry d - 1. The bound is tested first, so a depth
// beyond the stack gives false without reading past it.
bool luster_viewPass() {
    return lusterDepth == 0 ||
           (lusterDepth <= LUSTER_MIRROR_STACK && lusterMirrorStack[lusterDepth - 1].plane != nullptr);
}

void luster_renderPlane(LusterPlane* plane) {
    if (r_pr_nullrender > 0 || !plane) return;

    if (r_pr_buckets && lusterCanBucket == 1 && plane->bucket && plane->mapOffset >= 0 &&
        lusterState.mapIndexMapping) {
        appendToBucket(plane->bucket, plane);
        return;
    }

    gl.normal3f(plane->plane[0], plane->plane[1], plane->plane[2]);
    // An offset of -1 marks a plane outside the map buffer, which uses its own vbo. If the chosen
    // buffer name is 0, the vertices are read from client memory instead.
    const uint32_t buffer = plane->mapOffset == -1 ? plane->vbo : lusterState.mapVertexBuffer;
    if (!buffer) {
        const auto* base = reinterpret_cast<const uint8_t*>(plane->buffer);
        gl.vertexPointer(3, GL_FLOAT, sizeof(LusterVertex), base);
        gl.texCoordPointer(2, GL_FLOAT, sizeof(LusterVertex), base ? base + 12 : nullptr);
    } else {
        glstate_bindBuffer(GL_ARRAY_BUFFER, buffer);
        // With a buffer bound, GL takes the pointers as byte offsets: the vertex number times the
        // vertex size, and 12 more to step over the three position floats.
        const intptr_t offset =
            plane->mapOffset == -1 ? 0 : intptr_t(plane->mapOffset) * intptr_t(sizeof(LusterVertex));
        gl.vertexPointer(3, GL_FLOAT, sizeof(LusterVertex), reinterpret_cast<const void*>(offset));
        gl.texCoordPointer(2, GL_FLOAT, sizeof(LusterVertex), reinterpret_cast<const void*>(offset + 12));
        if (plane->indices) glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, plane->ivbo);
    }

    // The shared lusterCurLight is the loop counter, so code called from the loop sees which pass
    // is running. The do loop gives a plane without lights its one pass too.
    lusterCurLight = 0;
    do {
        // A later pass whose light cannot be drawn would add the plane's colour again: skipped.
        const int16_t passLight = plane->lights[lusterCurLight];
        // Pass 0 is exempt because it lays down the plane's own colour. With lights 3, -1, 7
        // passes 0 and 2 are drawn. The counter must be raised before continue, which goes
        // straight to the loop condition.
        if (lusterCurLight > 0 && (passLight < 0 || passLight >= LUSTER_MAX_LIGHTS ||
                                   !luster_lightUsable(lusterLights[passLight]))) {
            lusterCurLight++;
            continue;
        }
        const int bits = luster_applyMaterial(&plane->material, plane->lights, plane->lightcount);
        const LusterProgram* program = luster_getProgram(uint32_t(bits) | PR_BIT_HEADER | PR_BIT_FOOTER);
        // A failed program skips only the draw; the material is still released below, so each
        // apply keeps its matching release.
        if (!program->failed) {
            if (bits & PR_BIT_NORMAL_MAP) {
                // The plane's tangent frame, the same at every vertex.
                const std::pair<int32_t, const float*> attributes[] = {{program->attrib_T, plane->tbn[0]},
                                                                       {program->attrib_B, plane->tbn[1]},
                                                                       {program->attrib_N, plane->tbn[2]}};
                for (const auto& [location, value] : attributes)
                    if (location >= 0) gl.vertexAttrib3fv(GLuint(location), value);
            }
            // Null means the start of the bound index buffer, and is passed only if both the
            // vertex buffer and ivbo exist; otherwise the indices come from client memory.
            if (!plane->indices)
                gl.drawArrays(GL_QUADS, 0, 4);
            else
                gl.drawElements(GL_TRIANGLES, plane->indicescount, GL_UNSIGNED_SHORT,
                                (buffer && plane->ivbo) ? nullptr : plane->indices);
        }
        luster_releaseMaterial(bits);
        // Shadow-map passes leave the flag alone. The index is checked again because pass 0 comes
        // here unfiltered.
        if (plane->lightcount && luster_viewPass()) {
            const int16_t index = plane->lights[lusterCurLight];
            if (index >= 0 && index < LUSTER_MAX_LIGHTS) lusterLights[index].flags |= LIGHT_IN_VIEW;
        }
        lusterCurLight++;
    } while (lusterCurLight < plane->lightcount && lusterCurLight < lusterMaxLightPasses &&
             lusterCurLight < LUSTER_PLANE_LIGHTS && luster_viewPass());

    // A buffer left bound would turn the client-memory pointers of a later plane into offsets.
    if (buffer) {
        glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
        if (plane->indices) glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

void luster_flushBuckets() {
    if (!r_pr_buckets) return;
    // Without a mapping the queued indices cannot be uploaded: they are dropped, and closing
    // bucketing sends later planes to direct drawing.
    if (!lusterState.mapIndexMapping) {
        emptyBuckets();
        lusterCanBucket = 0;
        return;
    }
    // The arrays start at vertex 0 of the map buffer because appendToBucket has already added each
    // plane's offset to its indices.
    glstate_bindBuffer(GL_ARRAY_BUFFER, lusterState.mapVertexBuffer);
    gl.vertexPointer(3, GL_FLOAT, sizeof(LusterVertex), nullptr);
    gl.texCoordPointer(2, GL_FLOAT, sizeof(LusterVertex), reinterpret_cast<const void*>(12));
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, lusterState.mapIndexBuffer);

    int64_t total = 0;
    for (LusterBucket* bucket = lusterBuckets; bucket; bucket = bucket->next)
        total += bucket->count;
    bool mapped = true;
    // With 60,000 indices used and 6,000 waiting, 66,000 exceeds 65,534, so writing starts again
    // at 0.
    if (total + lusterIndexBufferUsed > LUSTER_MAP_INDEX_COUNT - 1) mapped = remapIndexBuffer();

    // Each bucket is copied and drawn in pieces that fit what is left of the mapping; a full mapping
    // is started again from 0 after the pieces written so far were drawn.
    for (LusterBucket* bucket = lusterBuckets; bucket && mapped; bucket = bucket->next) {
        int32_t done = 0;
        while (done < bucket->count) {
            // The assignment to mapped matters: break leaves only this bucket, and the outer
            // condition then stops the rest.
            if (lusterIndexBufferUsed >= LUSTER_MAP_INDEX_COUNT && !(mapped = remapIndexBuffer())) break;
            const int64_t room = LUSTER_MAP_INDEX_COUNT - lusterIndexBufferUsed;
            // A bucket of 150,000 indices starting at 0 goes out as 65,535, 65,535 and 18,930. As
            // 65,535 is a multiple of three, pieces end on whole triangles as long as the bucket
            // counts are multiples of three too.
            const int32_t n = int32_t(bucket->count - done < room ? bucket->count - done : room);
            auto* mapping = static_cast<uint32_t*>(lusterState.mapIndexMapping);
            memcpy(mapping + lusterIndexBufferUsed, bucket->indices + done, size_t(n) * sizeof(uint32_t));
            bucket->indexBufferOffset = lusterIndexBufferUsed * 4;
            lusterIndexBufferUsed += n;
            done += n;

            // A bucket is drawn once, as pass 0 without lights; the caller's pass number is put
            // back afterwards.
            const int saved = lusterCurLight;
            lusterCurLight = 0;
            const int bits = luster_applyMaterial(&bucket->material, nullptr, 0);
            if (luster_materialDrawable())
                gl.drawElements(GL_TRIANGLES, n, GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(intptr_t(bucket->indexBufferOffset)));
            luster_releaseMaterial(bits);
            lusterCurLight = saved;
        }
    }
    emptyBuckets();
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    lusterCanBucket = 0;
}
