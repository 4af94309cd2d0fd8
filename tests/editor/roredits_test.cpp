// Editing operations on a map of three storeys, each followed by the same check of what room over room
// keeps beside the records: the bunch lists and count, the grey-out mask of the level being edited, the
// links between the storeys, and the map checker. The lists and the mask are worked out here from the
// records alone, so an operation that forgets to rebuild either (or rebuilds it before its last change)
// shows up whatever it did to the map.

#include "editor/input/ror2d.h"
#include "editor/mapops/delete2d.h"
#include "editor/mapops/clipboard.h"
#include "editor/mapops/drag2d.h"
#include "editor/mapops/drawsector.h"
#include "editor/mapops/joinsectors.h"
#include "editor/mapops/pointinsert.h"
#include "editor/mapops/spriteinsert2d.h"
#include "editor/mapops/transform2d.h"
#include "editor/mapops/wallcheck.h"
#include "editor/mapops/wallblocks.h"
#include "editor/services/corruptcheck.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/edit2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace roredits {

// Where a fixture lies: map point (x, y) of the layout below is (ox + k x, oy + k y). Heights are not
// scaled.
struct Frame {
    const char* name;
    int32_t ox, oy, k;
};
constexpr Frame kFrames[] = {
    {"small", 0, 0, 1},
    // Rooms 65536 units wide near the map's edge: products of two coordinate differences pass 2^32.
    {"map range", -400000, 300000, 16},
};

// Heights of the storeys (z grows downwards) and a height inside each.
constexpr int32_t kGround = 0, kPlane1 = -16384, kPlane2 = -32768, kRoof = -49152;
constexpr int32_t kStoreyZ[] = {-8192, -24576, -40960};

// The layout, in sector order:
//  0  a pentagon far to the right (12288 .. 16384), as tall as the three storeys, in no bunch;
//  1  A, storey 1: 0 .. 4096 square, ceiling in bunch 0;
//  2  B, storey 1: 4096 .. 8192 beside A, ceiling in bunch 0;
//  3  C, storey 2 over A, floor in bunch 0, with a square hole (2560 .. 3584, 512 .. 1536);
//  4  D, storey 2 over B, floor in bunch 0, ceiling in bunch 1;
//  5  E, storey 3 over D, floor in bunch 1.
// A and B, C and D are neighbours; every wall of A and B is linked to the wall over it, every wall of D
// to the one of E over it. A sprite stands in each sector.
GenMap threeStoreys(const Frame& f) {
    auto p = [&](int32_t x, int32_t y) { return GenPoint{f.ox + f.k * x, f.oy + f.k * y}; };
    GenMap map;
    auto square = [&](int32_t x0, int32_t x1) {
        return std::vector<GenPoint>{p(x0, 0), p(x1, 0), p(x1, 4096), p(x0, 4096)};
    };
    genmap_addSector(map, {p(12288, 0), p(16384, 0), p(16384, 4096), p(14336, 5120), p(12288, 4096)}, kGround,
                     kRoof);
    genmap_addSector(map, square(0, 4096), kGround, kPlane1);
    genmap_addSector(map, square(4096, 8192), kGround, kPlane1);
    genmap_addSector(map, square(0, 4096), kPlane1, kPlane2);
    genmap_addLoop(map, 3, {p(2560, 512), p(2560, 1536), p(3584, 1536), p(3584, 512)});
    genmap_addSector(map, square(4096, 8192), kPlane1, kPlane2);
    genmap_addSector(map, square(4096, 8192), kPlane2, kRoof);
    genmap_joinSectors(map, 1, 2);
    genmap_joinSectors(map, 3, 4);
    genmap_stackSectors(map, 1, 3, 0);
    genmap_stackSectors(map, 2, 4, 0);
    genmap_stackSectors(map, 4, 5, 1);
    const int32_t z[] = {kGround, kGround, kGround, kPlane1, kPlane1, kPlane2};
    const GenPoint at[] = {p(14336, 2048), p(1024, 3072), p(6144, 3072),
                           p(1024, 3072),  p(6144, 3072), p(6144, 1024)};
    for (int s = 0; s < 6; ++s)
        genmap_addSprite(map, s, at[s].x, at[s].y, z[s]);
    map.startX = at[3].x;
    map.startY = at[3].y;
    map.startZ = kStoreyZ[1];
    map.startSector = 3;
    return map;
}

// --- The invariant check ------------------------------------------------------------------------------

// The bunch of a side as the record holds it, -1 for none.
int recordBunch(int s, int cf) {
    const uint16_t stat = cf == 0 ? sectors[s].ceilingstat : sectors[s].floorstat;
    if (!(stat & 0x400)) return -1;
    return cf == 0 ? sectors[s].ceilingxpanning : sectors[s].floorxpanning;
}

bool bitSet(const uint8_t* bits, int i) {
    return (bits[i >> 3] >> (i & 7)) & 1;
}

// The bunch lists and count against the records: numbers 0 .. k-1 with no gap, each with both a ceiling
// and a floor side, each list the ascending sectors of that side.
std::string bunchFaults() {
    std::map<int, std::vector<int>> lists[2];
    for (int s = 0; s < numsectors; ++s)
        for (int cf = 0; cf < 2; ++cf)
            if (recordBunch(s, cf) >= 0) lists[cf][recordBunch(s, cf)].push_back(s);
    std::set<int> used;
    for (int cf = 0; cf < 2; ++cf)
        for (auto& [b, list] : lists[cf])
            used.insert(b);
    if (!used.empty() && *used.rbegin() != int(used.size()) - 1) return "bunch numbers have gaps";
    for (int b : used)
        if (!lists[0].count(b) || !lists[1].count(b))
            return "bunch " + std::to_string(b) + " has only its " +
                   (lists[0].count(b) ? "ceiling" : "floor") + " side";
    if (yaxBunchCount != int(lists[0].size()))
        return "yaxBunchCount " + std::to_string(yaxBunchCount) + ", ceilings use " +
               std::to_string(lists[0].size());
    if (yaxMapHasBunches() != (used.empty() ? 0 : 1)) return "the map's bunch flag is stale";
    for (int cf = 0; cf < 2; ++cf)
        for (int b = 0; b < MAXYAXBUNCHES; ++b) {
            std::vector<int> kept;
            for (int s = yaxBunchFirstSector[cf][b]; s >= 0 && kept.size() <= size_t(numsectors);
                 s = yaxBunchNextSector[cf][s])
                kept.push_back(s);
            const auto it = lists[cf].find(b);
            if (kept != (it == lists[cf].end() ? std::vector<int>{} : it->second))
                return "bunch " + std::to_string(b) + (cf ? " floor" : " ceiling") + " list is stale";
        }
    for (int s = 0; s < numsectors; ++s)
        for (int cf = 0; cf < 2; ++cf)
            if (yaxGetBunch(s, cf) != recordBunch(s, cf)) return "yaxGetBunch disagrees with the records";
    return "";
}

// The grey-out mask against the level at z worked out from the records.
std::string greyFaults(int32_t z) {
    std::vector<bool> grey(numsectors, false);
    int32_t lowestCeiling = INT32_MAX, highestFloor = INT32_MIN;
    bool noted = false;
    for (int s = 0; s < numsectors; ++s) {
        const bool ce = recordBunch(s, 0) >= 0, fe = recordBunch(s, 1) >= 0;
        grey[s] = (ce && sectors[s].ceilingz >= z) || (fe && z > sectors[s].floorz);
        if (autogray && (ce || fe) && sectors[s].ceilingz <= z && z <= sectors[s].floorz) {
            noted = true;
            lowestCeiling = std::min(lowestCeiling, sectors[s].ceilingz);
            highestFloor = std::max(highestFloor, sectors[s].floorz);
        }
    }
    if (autogray && noted)
        for (int s = 0; s < numsectors; ++s)
            if (sectors[s].ceilingz < lowestCeiling || sectors[s].floorz > highestFloor) grey[s] = true;
    int count = 0;
    for (int s = 0; s < MAXSECTORS; ++s) {
        const bool want = s < numsectors && grey[s];
        if (bitSet(yaxGraySectors, s) != want) return "sector " + std::to_string(s) + " grey mark is stale";
        count += want;
        if (s >= numsectors) continue;
        for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
            if (bitSet(yaxGrayWalls, w) != want) return "wall " + std::to_string(w) + " grey mark is stale";
    }
    for (int w = numwalls; w < MAXWALLS; ++w)
        if (bitSet(yaxGrayWalls, w)) return "wall slot " + std::to_string(w) + " behind the map is grey";
    if (yaxGrayCount != count) return "yaxGrayCount is stale";
    return "";
}

// Every link between storeys is answered by the wall it names, both walls run between the same points,
// and the two sectors' sides are in one bunch.
std::string storeyLinkFaults() {
    for (int w = 0; w < numwalls; ++w)
        for (int cf = 0; cf < 2; ++cf) {
            if (!(walls[w].cstat & (0x400 << cf))) continue;
            const int o = cf == 0 ? walls[w].lotag : walls[w].extra;
            const std::string name = "wall " + std::to_string(w) + (cf ? " down" : " up");
            if (o < 0 || o >= numwalls) return name + " names no wall";
            if (!(walls[o].cstat & (0x400 << (1 - cf))) || (cf == 0 ? walls[o].extra : walls[o].lotag) != w)
                return name + " is not answered";
            const wall &a = walls[w], &b = walls[o];
            if (a.x != b.x || a.y != b.y || walls[a.point2].x != walls[b.point2].x ||
                walls[a.point2].y != walls[b.point2].y)
                return name + " runs elsewhere than its partner";
            const int b0 = recordBunch(sectorofwall(w), cf);
            if (b0 < 0 || b0 != recordBunch(sectorofwall(o), 1 - cf))
                return name + " crosses no shared bunch";
        }
    return "";
}

// The whole check, empty when the map and its derived state agree.
std::string rorEditFaults() {
    std::string fault = editops_structureFaults();
    if (fault.empty()) fault = bunchFaults();
    if (fault.empty()) fault = greyFaults(editorPos.z);
    if (fault.empty()) fault = storeyLinkFaults();
    if (fault.empty() && !editops_spritesOutside().empty())
        fault = "sprite " + std::to_string(editops_spritesOutside()[0]) + " lies outside its sector";
    if (fault.empty() && (editor_checkCorruption(6, 0) != 0 || corruptErrorCount != 0))
        fault = "the map checker found " + std::to_string(corruptErrorCount) + " errors";
    return fault;
}

// --- Driving the operations ---------------------------------------------------------------------------

struct Edit {
    const Frame& f;
    Command2D at(int32_t x, int32_t y) const { return edit2d_pointer(f.ox + f.k * x, f.oy + f.k * y); }
    int32_t X(int32_t x) const { return f.ox + f.k * x; }
    int32_t Y(int32_t y) const { return f.oy + f.k * y; }
    // Space at each point in turn.
    void draw(std::initializer_list<std::pair<int32_t, int32_t>> points) const {
        for (auto [x, y] : points)
            editor_drawStep(at(x, y));
    }
    int wallFrom(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int sector) const {
        for (int w = sectors[sector].wallptr; w < sectors[sector].wallptr + sectors[sector].wallnum; ++w)
            if (walls[w].x == X(x0) && walls[w].y == Y(y0) && walls[walls[w].point2].x == X(x1) &&
                walls[walls[w].point2].y == Y(y1))
                return w;
        return -1;
    }
};

int32_t answerAbove(const char*, const char*, int32_t) {
    return 0;
}
int32_t answerBelow(const char*, const char*, int32_t) {
    return 1;
}

void highlightGroup(std::initializer_list<int> list) {
    edit2dtest_highlight(list);
    editor_detachHighlightedSectors(0);
}

struct Row {
    const char* name;
    int storey; // 0 .. 2: the level being edited
    int sectorsAdded;
    // Runs the operation; returns what is wrong with its own effect (empty: it did what it should).
    std::function<std::string(const Edit&)> run;
};

std::string expectNoGreyPartner(int s) {
    for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; ++w)
        if (walls[w].nextsector >= 0 && bitSet(yaxGraySectors, walls[w].nextsector))
            return "wall " + std::to_string(w) + " was joined to greyed sector " +
                   std::to_string(walls[w].nextsector);
    return "";
}

// The sector drawn below C and D: closed, joined to both and to nothing hidden, in no bunch.
std::string drawnAgainstCAndD() {
    const int ns = numsectors - 1;
    if (newnumwalls != -1) return "the outline is still open";
    int partners = 0;
    for (int w = sectors[ns].wallptr; w < sectors[ns].wallptr + sectors[ns].wallnum; ++w)
        partners += walls[w].nextsector == 3 || walls[w].nextsector == 4;
    if (partners != 2) return "joined to " + std::to_string(partners) + " walls of C and D";
    if (yaxGetBunch(ns, 0) >= 0 || yaxGetBunch(ns, 1) >= 0) return "the new sector took a bunch";
    return expectNoGreyPartner(ns);
}

const Row kRows[] = {
    // Its walls along y = 4096 meet C and D, and the walls of A and B under them, hidden at this level.
    // Drawn from either end, the first template and the last partner are different rooms.
    {"a sector drawn against both rooms of storey 2", 1, 1,
     [](const Edit& e) {
         e.draw({{0, 4096}, {4096, 4096}, {8192, 4096}, {8192, 6144}, {0, 6144}, {0, 4096}});
         return drawnAgainstCAndD();
     }},
    {"the same sector drawn from its other end", 1, 1,
     [](const Edit& e) {
         e.draw({{8192, 4096}, {4096, 4096}, {0, 4096}, {0, 6144}, {8192, 6144}, {8192, 4096}});
         return drawnAgainstCAndD();
     }},
    {"a room drawn beside E on storey 3 along the hidden red wall of A and B", 2, 1,
     [](const Edit& e) {
         e.draw({{4096, 0}, {4096, 4096}, {2048, 2048}, {4096, 0}});
         if (newnumwalls != -1) return std::string("the outline is still open");
         const int ns = numsectors - 1;
         for (int w = sectors[ns].wallptr; w < sectors[ns].wallptr + sectors[ns].wallnum; ++w)
             if (walls[w].nextsector == 5) return expectNoGreyPartner(ns);
         return std::string("not joined to E");
     }},
    {"an inner loop drawn in A through a point of C's hidden hole", 0, 1,
     [](const Edit& e) {
         // (3072, 1536) lies on the hole's wall, which the level below does not show.
         e.draw({{2048, 1536}, {3072, 1536}, {3072, 2560}, {2048, 2560}, {2048, 1536}});
         if (newnumwalls != -1) return std::string("the outline is still open");
         if (sectors[1].wallnum != 8) return std::string("the outline is no loop of A");
         return yaxGetBunch(numsectors - 1, 0) == yaxGetBunch(1, 0)
                    ? std::string()
                    : std::string("the inner sector is not in A's bunch");
     }},
    {"an inner loop drawn in A from a corner of C's hidden hole", 0, 1,
     [](const Edit& e) {
         // A hidden point is no template: the outline touches nothing this level shows.
         e.draw({{3584, 1536}, {3584, 2560}, {2048, 2560}, {2048, 2048}, {3584, 1536}});
         if (newnumwalls != -1) return std::string("the outline is still open");
         return sectors[1].wallnum == 8 ? std::string() : std::string("the outline is no loop of A");
     }},
    {"an inner loop drawn in D fills with a sector of D's bunches", 1, 1,
     [](const Edit& e) {
         e.draw({{5120, 1024}, {7168, 1024}, {7168, 3072}, {5120, 3072}, {5120, 1024}});
         const int ns = numsectors - 1;
         if (yaxGetBunch(ns, 0) != yaxGetBunch(4, 0) || yaxGetBunch(ns, 1) != yaxGetBunch(4, 1))
             return std::string("the inner sector is not in D's bunches");
         return std::string();
     }},
    {"C split along its diagonal", 1, 1,
     [](const Edit& e) {
         e.draw({{0, 0}, {4096, 4096}});
         if (newnumwalls != -1) return std::string("no split");
         return std::string();
     }},
    {"Alt+S in C's hole (floor extended)", 1, 1,
     [](const Edit& e) {
         Command2D c = e.at(3072, 512);
         c.lineHighlight = int16_t(e.wallFrom(2560, 512, 2560, 1536, 3));
         if (c.lineHighlight < 0) c.lineHighlight = int16_t(e.wallFrom(3584, 512, 2560, 512, 3));
         if (editor_innerLoopToSector(c) != 1) return std::string("no sector made");
         // The hole's sector takes C's record but none of its bunches.
         const int ns = numsectors - 1;
         return yaxGetBunch(ns, 0) < 0 && yaxGetBunch(ns, 1) < 0 ? std::string()
                                                                 : std::string("the new sector kept a bunch");
     }},
    {"C's hole filled, then punched through to storey 1", 1, 2,
     [](const Edit& e) {
         Command2D c = e.at(3072, 512);
         c.lineHighlight = int16_t(e.wallFrom(2560, 512, 2560, 1536, 3));
         if (editor_innerLoopToSector(c) != 1) return std::string("no sector made");
         for (int w = sectors[3].wallptr + 4; w < sectors[3].wallptr + 8; ++w)
             highlightSetBit(selWalls, w, true);
         updatehighlight();
         RorPrompts prompts;
         prompts.ask = answerAbove; // the only answer offered: below
         prompts.fade = [](int32_t) {};
         if (editor_punchLoop(prompts, 0) != 1) return std::string("not punched");
         return yaxGetBunch(numsectors - 2, 1) >= 0 ? std::string()
                                                    : std::string("the hole's floor is in no bunch");
     }},
    {"A and B joined on storey 1", 0, -1,
     [](const Edit& e) {
         if (editor_joinSectorsKey(e.at(1024, 1024), nullptr) != JOIN_MARKED)
             return std::string("A not marked");
         if (editor_joinSectorsKey(e.at(6144, 1024), nullptr) != JOIN_JOINED)
             return std::string("not joined");
         return std::string();
     }},
    {"Ctrl+D on C", 1, -1,
     [](const Edit& e) {
         if (editor_deleteSectorsAtPointer(e.at(1024, 3072), nullptr) != 1) return std::string("not deleted");
         return std::string();
     }},
    {"Ctrl+D on C with autogray on", 1, -1,
     [](const Edit& e) {
         autogray = 1;
         yaxUpdateEditorMask(editorPos.z);
         return editor_deleteSectorsAtPointer(e.at(1024, 3072), nullptr) == 1 ? std::string()
                                                                              : std::string("not deleted");
     }},
    {"Ctrl+D on highlighted C and D", 1, -2,
     [](const Edit& e) {
         highlightGroup({3, 4});
         if (editor_deleteSectorsAtPointer(e.at(1024, 3072), nullptr) != 2) return std::string("not deleted");
         return std::string();
     }},
    {"Ctrl+left Shift+D on highlighted E from storey 3", 2, -1,
     [](const Edit& e) {
         highlightGroup({5});
         Command2D c = e.at(14336, 2048);
         c.ctrl = c.leftCtrl = c.shift = c.leftShift = true;
         if (editor_deleteSectorsAtPointer(c, nullptr) != 1) return std::string("not deleted");
         return std::string();
     }},
    {"E extended above", 2, 1,
     [](const Edit&) {
         highlightGroup({5});
         return editor_extendSectors(answerAbove) == 1 ? std::string() : std::string("not extended");
     }},
    {"the pentagon extended below", 1, 1,
     [](const Edit&) {
         highlightGroup({0});
         return editor_extendSectors(answerBelow) == 1 ? std::string() : std::string("not extended");
     }},
    {"a sector sandwiched under E", 2, 1,
     [](const Edit&) {
         highlightGroup({5});
         return editor_extendSectors(answerBelow) == 1 ? std::string() : std::string("not sandwiched");
     }},
    {"a point of the pentagon deleted", 1, 0,
     [](const Edit& e) {
         return editor_deletePointAt(e.wallFrom(14336, 5120, 12288, 4096, 0)) == 1
                    ? std::string()
                    : std::string("not deleted");
     }},
    {"a point inserted into D's far wall", 1, 0,
     [](const Edit& e) {
         const int before = numwalls;
         const int w = e.wallFrom(8192, 0, 8192, 4096, 4);
         editor_insertPointAtPointer(e.at(8192, 2048), w);
         return numwalls > before ? std::string() : std::string("no point inserted");
     }},
    {"a point inserted into D's far wall and deleted again", 1, 0,
     [](const Edit& e) {
         const int before = numwalls;
         editor_insertPointAtPointer(e.at(8192, 2048), e.wallFrom(8192, 0, 8192, 4096, 4));
         const int w = e.wallFrom(8192, 2048, 8192, 4096, 4);
         if (w < 0) return std::string("no point inserted");
         // The point goes on every storey it was inserted on.
         if (editor_deletePointAt(w) != 1 || numwalls != before) return std::string("not deleted everywhere");
         return std::string();
     }},
    {"a path across C and D batch-inserted", 1, 0,
     [](const Edit& e) {
         e.draw({{-1024, 2560}});
         // Enter with the pointer at the path's far end: each wall of C and D the path crosses, and the
         // walls under and over it, get a point.
         return editor_batchInsertPoints(e.at(9216, 2560)) >= 4 ? std::string()
                                                                : std::string("too few points");
     }},
    {"D and E duplicated with their bunch", 1, 2,
     [](const Edit&) {
         highlightGroup({4, 5});
         editor_duplicateHighlightedSectors(0);
         return std::string();
     }},
    {"the pentagon duplicated and stacked on itself with Ctrl+J", 1, 1,
     [](const Edit&) {
         highlightGroup({0});
         editor_duplicateHighlightedSectors(0);
         highlightGroup({0, numsectors - 1});
         RorPrompts prompts;
         // The yellow ceiling joins the blue floor, and the blue copy moves.
         prompts.ask = [](const char* question, const char*, int32_t) { return question[0] == 'M' ? 1 : 0; };
         prompts.fade = [](int32_t) {};
         prompts.askYesNo = [](const char*, int32_t) { return 0; };
         prompts.fill = [](int32_t, int32_t) {};
         prompts.showLine = [](const char*) {};
         if (editor_joinHighlightedToBunch(prompts) != 1) return std::string("not joined");
         return yaxGetBunch(0, 0) >= 0 && yaxGetBunch(0, 0) == yaxGetBunch(numsectors - 1, 1)
                    ? std::string()
                    : std::string("the pentagon's ceiling is not the copy's floor");
     }},
    {"the three storeys flipped in x", 1, 0,
     [](const Edit&) {
         highlightGroup({1, 2, 3, 4, 5});
         editor_flipHighlightedSectors(1, 1, 0);
         editor_clearSectorHighlights();
         return std::string();
     }},
    {"the three storeys turned a quarter", 2, 0,
     [](const Edit&) {
         highlightGroup({1, 2, 3, 4, 5});
         const int turned = editor_rotateHighlightedSectors(512, 0);
         editor_clearSectorHighlights();
         return turned == 0 ? std::string() : std::string("not turned");
     }},
    {"E extended above with autogray on", 1, 1,
     [](const Edit&) {
         autogray = 1;
         yaxUpdateEditorMask(editorPos.z);
         highlightGroup({5});
         return editor_extendSectors(answerAbove) == 1 ? std::string() : std::string("not extended");
     }},
    {"D's far corner dragged out, and B's and E's with it", 1, 0,
     [](const Edit& e) {
         const int w = e.wallFrom(8192, 0, 8192, 4096, 4);
         editor_pointDragBegin(w);
         if (editor_pointDragMove(w, e.X(9216), e.Y(-1024), 0) != 0) return std::string("not moved");
         editor_pointDragDrop(w);
         const int below = e.wallFrom(9216, -1024, 8192, 4096, 2),
                   above = e.wallFrom(9216, -1024, 8192, 4096, 5);
         return below >= 0 && above >= 0 ? std::string() : std::string("the storeys' corners stayed");
     }},
    {"the whole stack dragged", 1, 0,
     [](const Edit& e) {
         highlightGroup({1, 2, 3, 4, 5});
         if (editor_sectorDragBegin(e.X(1024), e.Y(1024), 0) < 0) return std::string("nothing grabbed");
         if (editor_sectorDragMove(e.X(1024), e.Y(-2048), 0) != 0) return std::string("not moved");
         editor_clearSectorHighlights();
         return std::string();
     }},
    {"A and B extended below one by one, then their floors merged", 0, 2,
     [](const Edit& e) {
         for (int s : {1, 2}) {
             highlightGroup({s});
             if (editor_extendSectors(answerBelow) != 1)
                 return "sector " + std::to_string(s) + " not extended";
         }
         // The new rooms are joined from their own level (Enter on the wall between them), then the
         // edit goes back up.
         editorPos.z = -kStoreyZ[0];
         yaxUpdateEditorMask(editorPos.z);
         Command2D enter = e.at(4096, 2048);
         enter.lineHighlight = int16_t(e.wallFrom(4096, 0, 4096, 4096, numsectors - 2));
         if (editor_checkLinePointers(enter) != 1 || walls[enter.lineHighlight].nextsector != numsectors - 1)
             return std::string("the rooms below were not joined");
         editorPos.z = kStoreyZ[0];
         yaxUpdateEditorMask(editorPos.z);
         if (editor_joinSectorsKey(e.at(1024, 1024), nullptr) != JOIN_MARKED)
             return std::string("A not marked");
         const JoinResult r = editor_joinSectorsKey(e.at(6144, 1024), nullptr);
         if (r != JOIN_FLOORS_MERGED) return "J gave " + std::to_string(r) + ": " + statusLineText;
         return yaxGetBunch(1, 1) == yaxGetBunch(2, 1) ? std::string() : std::string("the floors differ");
     }},
    {"a sprite placed on storey 3", 2, 0,
     [](const Edit& e) {
         const int i = editor_insertSpriteAtPointer(e.at(6144, 2048));
         if (i < 0) return std::string("no sprite");
         return sprites[i].sectnum == 5 ? std::string()
                                        : "the sprite went into sector " + std::to_string(sprites[i].sectnum);
     }},
};

class RorEditsTest : public EditOpsTest, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
    }
    LogCapture log;
};

class RorEditsCheckTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        log.attach();
    }
    LogCapture log;
};

TEST_P(RorEditsTest, TheEditLeavesTheBunchesGreyMarksAndLinksAsTheMapHasThem) {
    const Frame& f = kFrames[std::get<0>(GetParam())];
    const Row& row = kRows[std::get<1>(GetParam())];
    SCOPED_TRACE(std::string(f.name) + ": " + row.name);
    ASSERT_GE(testmap_load(threeStoreys(f), tempDir()), 0);
    editor_resetSectorDrawing();
    editorPos.z = kStoreyZ[row.storey];
    yaxUpdateEditorMask(editorPos.z);
    ASSERT_EQ(rorEditFaults(), "") << "before the edit";
    const int sectorsBefore = numsectors;
    EXPECT_EQ(row.run(Edit{f}), "");
    EXPECT_EQ(numsectors - sectorsBefore, row.sectorsAdded);
    EXPECT_EQ(rorEditFaults(), "");
}

// The check itself: each kind of stale state, made by hand on the loaded map, is reported.
TEST_F(RorEditsCheckTest, EachKindOfStaleStateIsReported) {
    struct Case {
        const char* name;
        void (*spoil)();
        const char* fault;
    };
    const Case cases[] = {
        {"a bunch set without a rebuild", [] { yaxSetBunch(0, 1, 0); }, "bunch 0 floor list is stale"},
        {"a side cleared with a rebuild", [] { yaxSetBunch(5, 1, -1), yaxRecompute(0); },
         "bunch 1 has only its ceiling side"},
        {"a storey moved without a new mask", [] { sectors[5].floorz = kStoreyZ[1] + 1; },
         "sector 5 grey mark is stale"},
        {"a count left from before", [] { yaxBunchCount = 3; }, "yaxBunchCount 3"},
        {"a sprite with a status past the lists", [] { sprites[headspritesect[2]].statnum = MAXSTATUS + 1; },
         "the map checker found"},
        {"a link answered by another wall",
         [] { walls[sectors[4].wallptr].extra = int16_t(sectors[5].wallptr + 1); }, "is not answered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(testmap_load(threeStoreys(kFrames[0]), tempDir()), 0);
        editorPos.z = kStoreyZ[1];
        yaxUpdateEditorMask(editorPos.z);
        ASSERT_EQ(rorEditFaults(), "");
        c.spoil();
        const std::string fault = rorEditFaults();
        if (*c.fault)
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        else
            EXPECT_EQ(fault, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RorEditsTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kFrames))),
                                            ::testing::Range(0, int(std::size(kRows)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(std::get<0>(info.param) ? "MapRange" : "Small") + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace roredits
