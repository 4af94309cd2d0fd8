#pragma once
// The model store's state record: the list of loaded models and its counters. It sits below every
// module of the layer that reads the list (model, voxmodel, the drawers), so that reading it calls
// nothing above; the operations on the store are in model.h.

#include "engine/models/modeltypes.h"

#include <cstdint>

struct ModelStoreState {
    Model** list = nullptr; // `capacity` entries, `count` in use; null entries are removed models
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t nextExtra = MAXTILES; // the next extra entry handed out for a palette variant
    bool initialised = false;
    int32_t drawingActive = 0; // non-zero while a model is being drawn without the palette's tint
};
extern ModelStoreState modelStoreState;

inline Model**& modelList = modelStoreState.list;
inline int32_t& modelCount = modelStoreState.count;
inline int32_t& nextExtraTileModel = modelStoreState.nextExtra;
