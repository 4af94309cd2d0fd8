/*
 * Holds the one shared scene state and restores its defaults on reset.
 */
#include "engine/prism/prism_scenestate.h"

#include "engine/core/testreset.h"

PrismSceneState prismSceneState;

namespace {

void sceneReset() {
    prismSceneState = {};
}
const TestResetHook resetHook(sceneReset);

} // namespace
