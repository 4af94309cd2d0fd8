/*
 * Hands the lit renderer's entry points to the layers below by storing their addresses in the
 * shared table lusterCalls, so that lower code can start it, prepare maps, draw and pick through
 * the table without including its headers.
 */
#include "engine/luster/luster_install.h"

#include "engine/core/upcalls.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_2d.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_scene.h"
#include "engine/luster/luster_sprites.h"
#include "engine/luster/luster_view.h"
#include "engine/luster/maphack.h"

// Only stores addresses and starts nothing, so it has to run before the first call through one of
// these entries. A second run writes the same values again and changes nothing.
void luster_install() {
    lusterCalls.removeMapHackLights = maphack_removeLights;
    lusterCalls.startup = luster_startup;
    lusterCalls.shutdown = luster_shutdown;
    lusterCalls.prepareMap = luster_prepareMap;
    lusterCalls.staleAllTextures = luster_staleAllTextures;
    lusterCalls.recullActiveLights = luster_recullActiveLights;
    lusterCalls.followMapLayout = luster_followMapLayout;
    lusterCalls.beginFrame = luster_beginFrame;
    lusterCalls.storeHighPalookup = luster_storeHighPalookup;
    lusterCalls.beginHudTile = luster_beginHudTile;
    lusterCalls.endHudTile = luster_endHudTile;
    lusterCalls.fillPolygon = luster_fillPolygon;
    lusterCalls.printText = luster_printText;
    lusterCalls.drawScene = luster_drawScene;
    lusterCalls.drawMaskedSectors = luster_drawMaskedSectors;
    lusterCalls.drawMaskedWall = luster_drawMaskedWall;
    lusterCalls.renderSprite = luster_renderSprite;
    lusterCalls.pickObject = luster_pickObject;
    lusterCalls.setProjection = luster_setProjection;
}
