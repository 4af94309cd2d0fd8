/*
 * Gives the layers below their way up into the game: each assignment stores one gameext_ function
 * in a slot of gameHooks, and none of them is called here. A hook runs only when a caller goes
 * through the table, so the table has to be filled before launch handling begins, since onLaunch
 * is itself one of the slots.
 */
#include "game/game_install.h"

#include "engine/core/upcalls.h"
#include "game/captions.h"
#include "game/framehooks.h"
#include "game/gameext.h"
#include "game/gamescreens.h"
#include "game/viewsprites.h"

void game_install() {
    gameHooks.onLaunch = gameext_onLaunch;
    gameHooks.prepareData = gameext_prepareData;
    gameHooks.startEngine = gameext_startEngine;
    gameHooks.defFile = gameext_defFile;
    gameHooks.afterEnginePostInit = gameext_afterEnginePostInit;
    gameHooks.beforeFrame = gameext_beforeFrame;
    gameHooks.prepareViewSprites = gameext_prepareViewSprites;
    gameHooks.frameKeys = gameext_frameKeys;
    gameHooks.beforeMapLoad = gameext_beforeMapLoad;
    gameHooks.afterMapLoad = gameext_afterMapLoad;
    gameHooks.beforeMapSave = gameext_beforeMapSave;
    gameHooks.afterMapSave = gameext_afterMapSave;
    gameHooks.fixupMap = gameext_fixupMap;
    gameHooks.sectorText2D = gameext_sectorText2D;
    gameHooks.wallText2D = gameext_wallText2D;
    gameHooks.spriteText2D = gameext_spriteText2D;
    gameHooks.sectorPanel = gameext_sectorPanel;
    gameHooks.wallPanel = gameext_wallPanel;
    gameHooks.spritePanel = gameext_spritePanel;
    gameHooks.sectorCommand = gameext_sectorCommand;
    gameHooks.spriteCommand = gameext_spriteCommand;
    gameHooks.onExit = gameext_onExit;
}
