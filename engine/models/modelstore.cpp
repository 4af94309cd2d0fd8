/*
 * Defines the single store record that the header's references alias.
 */
#include "engine/models/modelstore.h"

ModelStoreState modelStoreState;
