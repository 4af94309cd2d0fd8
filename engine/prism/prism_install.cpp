#include "engine/prism/prism_install.h"

#include "engine/core/upcalls.h"
#include "engine/prism/texcache.h"

void prism_install() {
    texcacheCalls.closeAll = texcache_closeAll;
    texcacheCalls.openDataAndIndex = texcache_openDataAndIndex;
}
