#include "engine/prism/prism_install.h"

#include "engine/core/upcalls.h"

void prism_install() {}
