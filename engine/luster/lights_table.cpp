#include "engine/luster/lights_table.h"

#include "engine/map/mapdata.h"

light lusterLights[LUSTER_MAX_LIGHTS];
int32_t lusterLightCount;

namespace {

constexpr int maxSpotRadius = 511; // 512 would open the cone to half a turn

} // namespace

int luster_lightUsable(const light& record) {
    if (record.range <= 0) return 0;
    if (record.radius < 0 || record.radius > maxSpotRadius) return 0;
    return sectorInMap(record.sector) ? 1 : 0;
}
