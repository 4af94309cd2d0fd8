// Deletion in 2D: sectors, sprites and wall points.
#include "editor/mapops/delete2d.h"

#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/mapops/sectorops.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"

#include "engine/map/connectivity.h"
#include "engine/map/dragpoint.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"

#include <bitset>
#include <vector>

namespace {

// s is a sector of the map (the callers walk 0 .. numsectors-1).
bool graySector(int s) {
    return highlightBit(yaxGraySectors, s);
}

// Whether w's loop has fewer than four walls: three steps along point2 come back to w (or leave the
// map). A chain that never returns counts as long enough, as it has more than three walls.
bool loopShorterThanFour(int w) {
    int v = w;
    for (int step = 0; step < 3; ++step) {
        v = wallPoint2(v);
        if (v < 0 || v == w) return true;
    }
    return false;
}

void markBunches(int s, std::bitset<MAXYAXBUNCHES>& dissolve) {
    for (const int bunch : {yaxGetBunch(s, 0), yaxGetBunch(s, 1)})
        if (bunch >= 0) dissolve.set(size_t(bunch));
}

void finishSectorDeletion(const std::bitset<MAXYAXBUNCHES>& dissolve) {
    for (int s = 0; s < numsectors; ++s) {
        for (const int cf : {0, 1}) {
            const int bunch = yaxGetBunch(s, cf);
            if (bunch >= 0 && dissolve.test(size_t(bunch))) yaxSetBunch(s, cf, -1);
        }
    }
    // The sectors still highlighted were cut off from their neighbours: clearing the highlight re-joins
    // them (editor_deleteSector kept the highlight and the recorded partners in step with the deletions).
    editor_clearSectorHighlights();
    editor_clearHighlights();
    newnumwalls = -1;
    mapChanged = 1;
    yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
}

int deleteHighlighted(std::bitset<MAXYAXBUNCHES>& dissolve) {
    std::vector<int> list(selSectorList, selSectorList + selSectorCount);
    int deleted = 0;
    // The last entry first; the sectors behind it move down one number, so do the entries naming them.
    while (!list.empty()) {
        const int s = list.back();
        list.pop_back();
        if (!sectorInMap(s)) continue;
        markBunches(s, dissolve);
        editor_deleteSector(s);
        ++deleted;
        for (int& t : list)
            if (t >= s) --t;
    }
    printmessage16("Highlighted sectors deleted.");
    return deleted;
}

} // namespace

int editor_deleteSectorsAtPointer(const Command2D& command, SectorQuestion ask) {
    int underPointer = 0;
    for (int s = 0; s < numsectors; ++s)
        if (!graySector(s) && editor_commandPointerInSector(command, s)) ++underPointer;

    std::bitset<MAXYAXBUNCHES> dissolve;
    const bool highlighted = selSectorCount > 0;
    for (int s = 0; s < numsectors; ++s) {
        if (highlighted && command.leftShift) {
            const int deleted = deleteHighlighted(dissolve);
            finishSectorDeletion(dissolve);
            return deleted;
        }
        if (graySector(s) || !editor_commandPointerInSector(command, s)) continue;
        if (highlighted && highlightBit(selSectors, s)) {
            const int deleted = deleteHighlighted(dissolve);
            finishSectorDeletion(dissolve);
            return deleted;
        }
        if (underPointer >= 2 && ask && !ask(s, "Delete this sector? (Y/N)")) continue;
        markBunches(s, dissolve);
        editor_deleteSector(s);
        printmessage16("Sector deleted.");
        finishSectorDeletion(dissolve);
        return 1;
    }
    return 0;
}

int editor_deleteSpriteAt(int spritenum) {
    // deletesprite refuses a number that is no sprite slot or a free sprite.
    const bool deleted = deletesprite(spritenum) == 0;
    // Under the selection lock the pointer may still name a sprite deleted before: nothing to report.
    if (deleted) printmessage16("Sprite deleted.");
    updatehighlight();
    mapChanged = 1;
    return deleted ? 1 : 0;
}

int editor_deletePointAt(int w) {
    mapChanged = 1;
    if (!wallInMap(w)) return 0;
    const int s = sectorofwall(w);
    // A sector of three walls has a loop of three. An inner loop of three walls in a larger sector would
    // refuse its collapsed wall only after the drag, leaving a wall of no length: its points stay too.
    if (s < 0 || loopShorterThanFour(w)) return 0;
    const int other = walls[w].nextwall;
    if (wallInMap(other) && (sectorofwall(other) < 0 || loopShorterThanFour(other))) return 0;
    const int next = wallPoint2(w);
    if (next < 0) return 0;
    const int32_t x = walls[next].x, y = walls[next].y;
    const int before = numwalls;
    const int32_t oldX = walls[w].x, oldY = walls[w].y;
    // The drawn walls lie right behind the map's walls; removing walls would leave them stranded.
    editor_backupDrawnWalls(0);
    dragpoint(w, x, y, 0);
    editor_deletePoints(x, y);
    // A refusal (another wall of no length elsewhere, in a sector of three walls) changed no link, so
    // the same walk around the corner puts the point back instead of leaving it on its neighbour.
    if (numwalls == before) dragpoint(w, oldX, oldY, 0);
    // A collapsed two-sided wall may have been the last link between two sectors.
    computeSectorConnectivity();
    return numwalls < before ? 1 : 0;
}

int editor_deleteKey2D(const Command2D& command, bool deleteKey, SectorQuestion ask) {
    if (command.ctrl && numwalls > 0) return editor_deleteSectorsAtPointer(command, ask) > 0 ? 1 : 0;
    const int under = command.pointHighlight;
    if (under >= MAXWALLS) return editor_deleteSpriteAt(under - MAXWALLS);
    if (under >= 0 && (!deleteKey || command.shift)) return editor_deletePointAt(under);
    return 0;
}
