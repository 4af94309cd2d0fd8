#include "engine/classic/classic_install.h"

#include "engine/core/upcalls.h"

void classic_install() {}
