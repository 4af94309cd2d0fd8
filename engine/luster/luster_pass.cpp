/*
 * Holds the one definition of the pass state that the drawing code shares. The initialisers and
 * planes_reset, registered through the hook, give the same starting state: bucketing closed, light
 * pass 0, identity matrices and mirror depth 0.
 */
#include "engine/luster/luster_pass.h"

#include "engine/core/testreset.h"

#include <cstring>

uint8_t lusterCanBucket;
int64_t lusterIndexBufferUsed;
int32_t lusterCurLight;
float lusterCurModelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float lusterModelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float lusterInverseModelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int32_t lusterDepth;
LusterMirror lusterMirrorStack[LUSTER_MIRROR_STACK];

namespace {

constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void planes_reset() {
    lusterCanBucket = 0;
    lusterIndexBufferUsed = 0;
    lusterCurLight = 0;
    memcpy(lusterCurModelview, identity, sizeof identity);
    memcpy(lusterModelMatrix, identity, sizeof identity);
    memcpy(lusterInverseModelMatrix, identity, sizeof identity);
    lusterDepth = 0;
    // Zeroed entries have a null plane, the same mark a shadow-map pass uses.
    memset(lusterMirrorStack, 0, sizeof lusterMirrorStack);
}
const TestResetHook resetHook(planes_reset);

} // namespace
