// Stand-in for the plane drawing and materials until they are merged: a plane is drawn at once as one
// fan of its vertices from client memory, with no material, lights or buckets.
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_rooms.h"

#include <cstring>
#include <map>

uint8_t lusterCanBucket;
int64_t lusterIndexBufferUsed;
int32_t lusterCurLight;
float lusterCurModelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float lusterModelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float lusterInverseModelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int32_t lusterDepth;
LusterMirror lusterMirrorStack[LUSTER_MIRROR_STACK];

namespace {
// The defaults are opaque white, so a plane whose colour was not set is drawn untinted.
struct StandinMaterial {
    uint8_t colour[4] = {255, 255, 255, 255};
    uint32_t mirrorMap = 0;
};
// The map is built on first call, which keeps it usable during static initialisation. Looking up
// an unknown plane through operator[] adds an entry with the defaults, keyed by the plane's
// address.
std::map<const LusterPlane*, StandinMaterial>& materials() {
    static std::map<const LusterPlane*, StandinMaterial> m;
    return m;
}
const TestResetHook resetHook([] {
    lusterCanBucket = 0;
    lusterIndexBufferUsed = 0;
    lusterCurLight = 0;
    lusterDepth = 0;
    memset(lusterMirrorStack, 0, sizeof lusterMirrorStack);
    materials().clear();
});
} // namespace

void luster_renderPlane(LusterPlane* plane) {
    if (r_pr_nullrender > 0 || !plane || !plane->buffer || plane->vertcount <= 0) return;
    // The bytes are scaled to 0..1 for GL, so 255 becomes 1.0.
    const uint8_t* c = materials()[plane].colour;
    gl.color4f(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
    gl.vertexPointer(3, GL_FLOAT, sizeof(LusterVertex), plane->buffer);
    // Points at the first vertex's u; the stride then steps from vertex to vertex.
    gl.texCoordPointer(2, GL_FLOAT, sizeof(LusterVertex), &plane->buffer->u);
    gl.drawArrays(GL_TRIANGLE_FAN, 0, plane->vertcount);
}

// No plane is queued here, so closing bucketing is all there is to do.
void luster_flushBuckets() {
    lusterCanBucket = 0;
}

// The caller may write through the result. Map nodes do not move when others are added, so the
// pointer holds until the reset clears the map.
uint8_t* luster_planeColour(LusterPlane* plane) {
    return materials()[plane].colour;
}

void luster_setMirrorMap(LusterPlane* plane, uint32_t texture) {
    materials()[plane].mirrorMap = texture;
}
