#include "game/game_install.h"

#include "engine/core/upcalls.h"
#include "game/gameext.h"

void game_install() {
    gameHooks.onLaunch = gameext_onLaunch;
    gameHooks.prepareData = gameext_prepareData;
    gameHooks.startEngine = gameext_startEngine;
    gameHooks.defFile = gameext_defFile;
    gameHooks.afterEnginePostInit = gameext_afterEnginePostInit;
    gameHooks.beforeMapLoad = gameext_beforeMapLoad;
    gameHooks.afterMapLoad = gameext_afterMapLoad;
    gameHooks.beforeMapSave = gameext_beforeMapSave;
    gameHooks.afterMapSave = gameext_afterMapSave;
    gameHooks.fixupMap = gameext_fixupMap;
    gameHooks.onExit = gameext_onExit;
}
