#include "editor/services/messages.h"

#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmap.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class MessagesTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        osd_init();
        log.attach();
    }
    LogCapture log{LOG_INFO};
};

TEST_F(MessagesTest, AMessageIsCutTo255CharactersAndGoesToTheConsoleAndTheLog) {
    const std::string longText(300, 'm');
    editor_message("%s!", longText.c_str());
    EXPECT_TRUE(log.has(LOG_INFO, std::string(255, 'm')));
    osd_flushText(0);
    std::string console(osd->text, size_t(osd->columns) * 8);
    EXPECT_NE(console.find(std::string(40, 'm')), std::string::npos);
    EXPECT_EQ(console.find('!'), std::string::npos);
    log.clear();
    editor_messageSilent("nothing %d", 5);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(MessagesTest, TheNextFreeTagIsOneWhileNoScriptAnswers) {
    testmap_grid(2, 1, 1024);
    walls[2].lotag = 40;
    const int s = insertsprite(0, 0);
    sprites[s].lotag = 500;
    int32_t holder = 123;
    EXPECT_EQ(editor_nextFreeTag(&holder), 1);
    EXPECT_EQ(holder, -1);
    EXPECT_EQ(editor_spriteLinkType(1, s), 0);
}

// A script that names the link fields: sprites link by hitag and xvel (the lower bit, hitag, counts),
// walls by lotag and hitag.
int32_t linkingScript(int event, int sprite, int32_t value) {
    if (event != SCRIPT_EVENT_LINK_TAGS || value != 0) return -99;
    return sprite >= 0 ? (LINKTAG_XVEL | LINKTAG_HITAG) : (LINKTAG_LOTAG | LINKTAG_HITAG);
}

TEST_F(MessagesTest, TheNextFreeTagFollowsTheLinkFieldsTheScriptNames) {
    testmap_grid(2, 1, 1024);
    gameCalls.runScriptEvent = linkingScript;
    const int a = insertsprite(0, 0), b = insertsprite(1, 0);
    sprites[a].hitag = 30;
    sprites[a].xvel = 900; // not the chosen field
    sprites[b].hitag = 12;
    walls[3].lotag = 20;
    int32_t holder;
    EXPECT_EQ(editor_nextFreeTag(&holder), 31);
    EXPECT_EQ(holder, a + 0x8000);
    walls[5].hitag = 31;
    EXPECT_EQ(editor_nextFreeTag(&holder), 32);
    EXPECT_EQ(holder, 5);
    walls[6].lotag = 32767;
    EXPECT_EQ(editor_nextFreeTag(nullptr), 0);
    EXPECT_EQ(editor_spriteLinkType(0, a), LINKTAG_LOTAG | LINKTAG_HITAG);
}

// The sprites the link-field question was asked about (the walls' question names no sprite).
std::vector<int> linkAsked;
int32_t recordingLinkScript(int event, int sprite, int32_t value) {
    if (sprite >= 0) linkAsked.push_back(sprite);
    return linkingScript(event, sprite, value);
}

// A tag equal to the next free one so far moves it on; the script is asked about the sprites in use
// only, and a wall slot past the map's walls does not count.
TEST_F(MessagesTest, ATagEqualToTheNextFreeOneMovesItOn) {
    struct Case {
        const char* name;
        int16_t spriteHitag, wallLotag, wallHitag; // sprite b, wall 3
        int16_t beyondLotag;                       // the wall slot just past the map's walls
        int32_t next, holder;                      // holder: 0x8000 + b for sprite b
    };
    const Case cases[] = {
        {"nothing linked", 0, 0, 0, 0, 1, -1},     {"a sprite's hitag of 1", 1, 0, 0, 0, 2, -2},
        {"a wall's lotag of 1", 0, 1, 0, 0, 2, 3}, {"a wall's hitag of 1", 0, 0, 1, 0, 2, 3},
        {"a chain 1, 2, 3", 1, 2, 3, 0, 4, 3},     {"a slot past the walls", 0, 0, 0, 500, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapdata_clear();
        spriteListsReset();
        testmap_grid(2, 1, 1024);
        gameCalls.runScriptEvent = recordingLinkScript;
        const int a = insertsprite(0, 0), b = insertsprite(1, 0), freed = insertsprite(1, 0);
        sprites[freed].hitag = 900;
        ASSERT_EQ(deletesprite(freed), 0);
        sprites[freed].hitag = 900; // a free slot's fields do not count
        sprites[b].hitag = c.spriteHitag;
        walls[3].lotag = c.wallLotag;
        walls[3].hitag = c.wallHitag;
        walls[numwalls].lotag = c.beyondLotag;
        linkAsked.clear();
        int32_t holder = 123;
        EXPECT_EQ(editor_nextFreeTag(&holder), c.next);
        EXPECT_EQ(holder, c.holder == -2 ? b + 0x8000 : c.holder);
        std::sort(linkAsked.begin(), linkAsked.end());
        EXPECT_EQ(linkAsked, (std::vector<int>{std::min(a, b), std::max(a, b)}));
        walls[numwalls].lotag = 0;
        gameCalls.runScriptEvent = nullptr;
    }
}

TEST_F(MessagesTest, UndoAndRedoFindNothingAndTheRevisionStaysOne) {
    EXPECT_EQ(undoRevision, 1);
    EXPECT_EQ(editor_undoStep(0), 1);
    EXPECT_EQ(editor_undoStep(1), 1);
    EXPECT_EQ(undoRevision, 1);
    undoRevision = 9;
    editor_undoReset();
    EXPECT_EQ(undoRevision, 1);
}

} // namespace
