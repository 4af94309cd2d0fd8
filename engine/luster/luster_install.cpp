#include "engine/luster/luster_install.h"

#include "engine/core/upcalls.h"
#include "engine/luster/maphack.h"

void luster_install() {
    lusterCalls.removeMapHackLights = maphack_removeLights;
}
