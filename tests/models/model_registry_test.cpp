// The model store: the tile-to-model table with its palette-variant chains, the define operations and
// model removal, on cube models from the tools/gen writer.
#include "engine/core/upcalls.h"
#include "tests/models/models_testutil.h"

#include <cstring>

namespace {

using modeltest::ModelTest;
using modeltest::namedCube;

// Each test starts with one cube already loaded under id 0, so the next successful load gets id 1.
// The cube's frames are idle, walk1, walk2 and walk3, numbered 0 to 3; a successful frame
// definition returns that number.
class ModelRegistryTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        cube = load("cube.md3", genmd3_write(namedCube()));
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a bad
        // cube id.
        ASSERT_EQ(cube, 0);
    }
    int32_t cube = -1;
};

TEST_F(ModelRegistryTest, LoadedModelsGetIdsInOrder) {
    EXPECT_EQ(load("second.md3", genmd3_write(namedCube())), 1);
    // A load that fails uses up no id: the count below is 2, for the two cubes alone.
    EXPECT_EQ(load("absent.md3", {}), -1);
    EXPECT_EQ(modelCount, 2);
    EXPECT_EQ(modelList[0]->kind, MODEL_KIND_MD3);
    EXPECT_FLOAT_EQ(modelList[0]->baseScale, 0.01f);
    // The five settings differ from one another, so a value stored in the wrong field shows up.
    EXPECT_EQ(model_setParameters(1, 7, 1, 2.5f, 3.0f, 4.0f), 0);
    EXPECT_EQ(modelList[1]->shadeOffset, 7);
    EXPECT_EQ(modelList[1]->flags, 1);
    EXPECT_FLOAT_EQ(modelList[1]->scale, 2.5f);
    EXPECT_FLOAT_EQ(modelList[1]->zadd, 3.0f);
    EXPECT_FLOAT_EQ(modelList[1]->yoffset, 4.0f);
    // With two models loaded, id 2 equals the count and is the first bad id above the range.
    EXPECT_EQ(model_setParameters(2, 0, 0, 1, 0, 0), -1);
    EXPECT_EQ(model_setParameters(-1, 0, 0, 1, 0, 0), -1);
}

// Each row: one call and its result.
struct DefineCase {
    const char* what;
    // Lambdas without captures convert to this plain function pointer. The argument is the
    // fixture's cube id; rows that ignore it test a fixed id or need no model.
    int32_t (*call)(int32_t cube);
    int32_t result;
};

// The rows run in order against one store, so earlier definitions stay in place for later rows.
// The remove rows pass only bad ids, which keeps the cube alive throughout. Codes depend on the
// operation: -2 means a bad tile for frames and HUDs, an unknown start frame for animations and a
// missing file for skins, while -3 is a bad name, end frame or palette.
const DefineCase defineCases[] = {
    {"frame: the third frame by name", [](int32_t m) { return model_defineFrame(m, "walk2", 10, 0, 0, 0); },
     2},
    {"frame: model id past the list", [](int32_t m) { return model_defineFrame(m + 1, "idle", 10, 0, 0, 0); },
     -1},
    {"frame: negative model id", [](int32_t) { return model_defineFrame(-1, "idle", 10, 0, 0, 0); }, -1},
    {"frame: tile 30720", [](int32_t m) { return model_defineFrame(m, "idle", 30720, 0, 0, 0); }, -2},
    {"frame: tile -1", [](int32_t m) { return model_defineFrame(m, "idle", -1, 0, 0, 0); }, -2},
    {"frame: the model is checked before the tile",
     [](int32_t) { return model_defineFrame(9, "x", -1, 0, 0, 0); }, -1},
    {"frame: no name", [](int32_t m) { return model_defineFrame(m, nullptr, 10, 0, 0, 0); }, -3},
    {"frame: name differing in case", [](int32_t m) { return model_defineFrame(m, "IDLE", 10, 0, 0, 0); },
     -3},
    {"frame: name with a suffix", [](int32_t m) { return model_defineFrame(m, "idle2", 10, 0, 0, 0); }, -3},
    {"anim: forward", [](int32_t m) { return model_defineAnimation(m, "walk1", "walk3", 655, 0); }, 0},
    {"anim: one frame", [](int32_t m) { return model_defineAnimation(m, "walk1", "walk1", 655, 0); }, 0},
    {"anim: end before start", [](int32_t m) { return model_defineAnimation(m, "walk3", "walk1", 655, 0); },
     -3},
    {"anim: unknown start", [](int32_t m) { return model_defineAnimation(m, "run", "walk1", 655, 0); }, -2},
    {"anim: unknown end", [](int32_t m) { return model_defineAnimation(m, "walk1", "run", 655, 0); }, -3},
    {"anim: bad model", [](int32_t m) { return model_defineAnimation(m + 5, "walk1", "walk3", 655, 0); }, -1},
    {"skin: palette 255", [](int32_t m) { return model_defineSkin(m, "a.png", 255, 0, 0, 0, 1, 1, 1); }, 0},
    {"skin: palette 256", [](int32_t m) { return model_defineSkin(m, "a.png", 256, 0, 0, 0, 1, 1, 1); }, -3},
    {"skin: palette -1", [](int32_t m) { return model_defineSkin(m, "a.png", -1, 0, 0, 0, 1, 1, 1); }, -3},
    {"skin: no file", [](int32_t m) { return model_defineSkin(m, nullptr, 0, 0, 0, 0, 1, 1, 1); }, -2},
    {"skin: bad model", [](int32_t m) { return model_defineSkin(m + 1, "a.png", 0, 0, 0, 0, 1, 1, 1); }, -1},
    {"hud: tile 30719", [](int32_t m) { return model_defineHud(m, 30719, 0, 0, 0, 0, 0, 0); }, 0},
    {"hud: tile 30720", [](int32_t m) { return model_defineHud(m, 30720, 0, 0, 0, 0, 0, 0); }, -2},
    {"hud: bad model", [](int32_t m) { return model_defineHud(m + 1, 1, 0, 0, 0, 0, 0, 0); }, -1},
    {"remove: past the list", [](int32_t m) { return model_remove(m + 1); }, -1},
    {"remove: negative", [](int32_t) { return model_remove(-1); }, -1},
    {"clear: tile 30720", [](int32_t) { return model_clearTileModel(30720); }, -1},
    {"clear: tile 0", [](int32_t) { return model_clearTileModel(0); }, 0},
};

TEST_F(ModelRegistryTest, DefineOperationsAnswerAsTheirArgumentsSay) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's text
    // tells which one failed.
    for (const DefineCase& c : defineCases)
        EXPECT_EQ(c.call(cube), c.result) << c.what;
}

TEST_F(ModelRegistryTest, AnAnimationGoesAtTheHeadOfTheList) {
    ASSERT_EQ(model_defineAnimation(cube, "walk1", "walk3", 655, 1), 0);
    ASSERT_EQ(model_defineAnimation(cube, "idle", "walk1", 100, 0), 0);
    const ModelAnimation* first = model_findMd3(cube)->animations;
    ASSERT_NE(first, nullptr);
    // The head is the animation defined last: idle to walk1 became frames 0 to 1, and the earlier
    // walk1 to walk3, frames 1 to 3, moved behind it.
    EXPECT_EQ(first->startFrame, 0);
    EXPECT_EQ(first->endFrame, 1);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->startFrame, 1);
    EXPECT_EQ(first->next->endFrame, 3);
    EXPECT_EQ(first->next->fps, 655);
    EXPECT_EQ(first->next->flags, 1);
    EXPECT_EQ(first->next->next, nullptr);
}

TEST_F(ModelRegistryTest, APaletteFiveDefinitionAnswersEveryOtherPalette) {
    // The first definition on a tile without a model goes into the tile's own entry even when its
    // palette is not 0. Lookups that match no variant end at that entry, so palettes 0, 9 and 255
    // find it as well as 5.
    ASSERT_EQ(model_defineFrame(cube, "walk1", 100, 2, 5, 0), 1);
    for (int palette : {0, 5, 9, 255}) {
        const int32_t entry = model_lookupForTile(100, palette);
        ASSERT_EQ(entry, 100) << palette;
        EXPECT_EQ(tileModels[entry].modelId, cube);
        EXPECT_EQ(tileModels[entry].frame, 1);
        EXPECT_EQ(tileModels[entry].skin, 2);
        EXPECT_EQ(tileModels[entry].palette, 5);
    }
    // The extra entries for variants start at MAXTILES; an unmoved counter shows that none was
    // taken.
    EXPECT_EQ(nextExtraTileModel, MAXTILES);
}

// Ids at or past the model count are bad even where the list still holds a pointer (the list keeps
// its slots when the count is lowered).
TEST_F(ModelRegistryTest, AnIdAtTheCountIsBad) {
    ASSERT_EQ(load("second.md3", genmd3_write(namedCube())), 1);
    // The count is lowered by hand while slot 1 keeps its pointer. Results are saved first and
    // compared only after the count is restored, so the second model is back within the count
    // before any check runs.
    modelCount = 1;
    const Model* found = model_find(1);
    const int32_t defined = model_defineFrame(1, "idle", 100, 0, 0, 0);
    modelCount = 2;
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(defined, -1);
    EXPECT_EQ(model_find(1), modelList[1]);
}

// Tile 0 keeps its definitions like any other tile, its own and a palette variant.
TEST_F(ModelRegistryTest, TileZeroTakesDefinitions) {
    ASSERT_EQ(model_defineFrame(cube, "walk2", 0, 1, 0, 0), 2);
    // Tile 0 already has its own entry, so palette 4 takes the first extra entry, MAXTILES.
    ASSERT_EQ(model_defineFrame(cube, "walk3", 0, 0, 4, 0), 3);
    EXPECT_EQ(tileModels[0].modelId, cube);
    EXPECT_EQ(tileModels[0].frame, 2);
    EXPECT_EQ(tileModels[0].skin, 1);
    const int32_t variant = model_lookupForTile(0, 4);
    EXPECT_EQ(variant, MAXTILES);
    EXPECT_EQ(tileModels[variant].frame, 3);
    // Here 0 is the index of a real entry, the tile's own, and not a sign that nothing was found.
    // Chains end with -1 for the same reason.
    EXPECT_EQ(model_lookupForTile(0, 7), 0);
}

TEST_F(ModelRegistryTest, TheSameTileAndPaletteTwiceIsReplacedInPlace) {
    ASSERT_EQ(model_defineFrame(cube, "idle", 100, 0, 0, 0), 0);
    ASSERT_EQ(model_defineFrame(cube, "idle", 100, 0, 3, 0), 0);
    // Palette 3 already has an entry, so its frame goes from 0 to 3 there and the extra counter
    // stays at MAXTILES + 1.
    ASSERT_EQ(model_defineFrame(cube, "walk3", 100, 0, 3, 0.5f), 3);
    EXPECT_EQ(nextExtraTileModel, MAXTILES + 1);
    EXPECT_EQ(model_lookupForTile(100, 3), MAXTILES);
    EXPECT_EQ(tileModels[MAXTILES].frame, 3);
    // 0.5 x 65535 = 32767.5 rounds up.
    EXPECT_EQ(tileModels[MAXTILES].smoothDuration, 32768);
    EXPECT_EQ(tileModels[MAXTILES].next, -1);
    EXPECT_EQ(tileModels[100].frame, 0);
    // Palette 0 matches the tile's own entry, which is overwritten without touching the variant or
    // taking a new entry.
    ASSERT_EQ(model_defineFrame(cube, "walk2", 100, 0, 0, 0), 2);
    EXPECT_EQ(tileModels[100].frame, 2);
    EXPECT_EQ(nextExtraTileModel, MAXTILES + 1);
}

TEST_F(ModelRegistryTest, ACaseDifferingNameKeepsTheEntry) {
    ASSERT_EQ(model_defineFrame(cube, "walk1", 100, 4, 0, 1.0f), 1);
    // The name must resolve before anything is written: frame 1, skin 4 and the full smoothing
    // value of 65535 all survive the failed call.
    EXPECT_EQ(model_defineFrame(cube, "Walk1", 100, 0, 0, 0), -3);
    EXPECT_EQ(tileModels[100].frame, 1);
    EXPECT_EQ(tileModels[100].skin, 4);
    EXPECT_EQ(tileModels[100].smoothDuration, 65535);
    // A failed name on a new palette takes no extra entry.
    EXPECT_EQ(model_defineFrame(cube, "nope", 100, 0, 6, 0), -3);
    EXPECT_EQ(nextExtraTileModel, MAXTILES);
    EXPECT_EQ(tileModels[100].next, -1);
}

TEST_F(ModelRegistryTest, HudFlagsFourFillOnlyTheFlippedSlot) {
    // Flag 4 selects the flipped slot and stays in the stored flags, so 4 | 2 reads back as 6. The
    // stored angle gains bit 0x800: 100 becomes 2148.
    ASSERT_EQ(model_defineHud(cube, 50, 100, 4 | 2, 90, 1.0f, 2.0f, 3.0f), 0);
    EXPECT_EQ(tileModels[50].hud, nullptr);
    ASSERT_NE(tileModels[50].flippedHud, nullptr);
    EXPECT_EQ(tileModels[50].flippedHud->angleAdd, 100 | 0x800);
    EXPECT_EQ(tileModels[50].flippedHud->flags, 6);
    EXPECT_EQ(tileModels[50].flippedHud->fov, 90);
    EXPECT_FLOAT_EQ(tileModels[50].flippedHud->yadd, 2.0f);
    // Without flag 4 the placement goes to the normal slot, and the flipped one keeps its flags of
    // 6. Neither call needs a frame defined on tile 50.
    ASSERT_EQ(model_defineHud(cube, 50, 0, 1, -1, 0, 0, 9.0f), 0);
    ASSERT_NE(tileModels[50].hud, nullptr);
    EXPECT_FLOAT_EQ(tileModels[50].hud->zadd, 9.0f);
    EXPECT_EQ(tileModels[50].flippedHud->flags, 6);
    // A second placement replaces the first.
    ASSERT_EQ(model_defineHud(cube, 50, 0, 8, -1, 0, 0, 5.0f), 0);
    EXPECT_FLOAT_EQ(tileModels[50].hud->zadd, 5.0f);
}

TEST_F(ModelRegistryTest, RemovalLeavesVariantsWithoutAModel) {
    const int32_t other = load("other.md3", genmd3_write(namedCube()));
    ASSERT_EQ(other, 1);
    // The tile's own entry belongs to the second model and both variants to the cube, so removing
    // the cube must affect only part of the chain.
    ASSERT_EQ(model_defineFrame(other, "idle", 100, 0, 0, 0), 0);
    ASSERT_EQ(model_defineFrame(cube, "walk1", 100, 0, 3, 0), 1);
    ASSERT_EQ(model_defineFrame(cube, "walk2", 100, 0, 4, 0), 2);
    ASSERT_EQ(model_defineHud(cube, 100, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(model_remove(cube), 0);
    EXPECT_EQ(modelList[cube], nullptr);
    // Removal empties the slot but keeps the count, so the other model's id stays valid.
    EXPECT_EQ(modelCount, 2);
    EXPECT_EQ(tileModels[100].modelId, other);
    EXPECT_EQ(tileModels[100].next, MAXTILES);
    for (int palette : {3, 4}) {
        // The emptied variants stay in the chain, so palettes 3 and 4 still find their own extra
        // entries, now without a model, and do not fall back to the tile's entry.
        const int32_t entry = model_lookupForTile(100, palette);
        EXPECT_GE(entry, MAXTILES) << palette;
        EXPECT_EQ(tileModels[entry].modelId, -1) << palette;
    }
    // The HUD placement of the tile's own entry stays: it belonged to the entry of another model.
    EXPECT_NE(tileModels[100].hud, nullptr);
    EXPECT_EQ(model_remove(cube), -1);
    // Three calls on a count of 2 show that it stops at 0 and does not go negative.
    model_lowerCount();
    model_lowerCount();
    model_lowerCount();
    EXPECT_EQ(modelCount, 0);
    // Ids at or past the count are refused, so the count must be restored before the other model
    // can be used again.
    modelCount = 2;
    // A later definition for a removed variant's palette lands where lookups find it.
    ASSERT_EQ(model_defineFrame(other, "walk3", 100, 0, 3, 0), 3);
    EXPECT_EQ(tileModels[model_lookupForTile(100, 3)].modelId, other);
    // The new definition reused palette 3's old entry; only the two original variants have ever
    // taken extra entries.
    EXPECT_EQ(nextExtraTileModel, MAXTILES + 2);
}

TEST_F(ModelRegistryTest, ExtraEntriesAreHandedOutInOrderAndTheLastNeededOneIsRefused) {
    // 1791 variants: tiles 10.. with palettes 1..255 each.
    constexpr int VARIANTS = TILE_MODEL_ENTRIES - 1 - MAXTILES;
    // MAXTILES is 30720 and the table has 32512 entries, so variants can use 30720 to 32510. The
    // last entry, 32511, is never handed out.
    ASSERT_EQ(VARIANTS, 1791);
    for (int i = 0; i < VARIANTS; i++) {
        // Each tile takes 255 variants: i = 254 is tile 10 with palette 255, and i = 255 is tile
        // 11 with palette 1.
        const int tile = 10 + i / 255, palette = 1 + i % 255;
        // The tile's own entry must be filled first. Otherwise palette 1 would land there and take
        // no extra entry, and the count would be off by one for each tile.
        if (palette == 1) {
            ASSERT_EQ(model_defineFrame(cube, "idle", tile, 0, 0, 0), 0);
        }
        ASSERT_EQ(model_defineFrame(cube, "walk1", tile, 0, palette, 0), 1) << i;
        ASSERT_EQ(model_lookupForTile(tile, palette), MAXTILES + i) << i;
    }
    // For the last variant, 1790 / 255 is 7 with remainder 5: tile 17, palette 6, entry 30720 +
    // 1790 = 32510.
    EXPECT_EQ(model_lookupForTile(10 + 1790 / 255, 1 + 1790 % 255), 32510);
    EXPECT_FALSE(log.contains("max EXTRATILES reached"));

    // Used up: a new variant is refused with the warning, and nothing is stored anywhere.
    const int tile = 10 + VARIANTS / 255, palette = 1 + VARIANTS % 255;
    // This is tile 17 with palette 7. The call still returns the frame number, 2, so only the
    // warning tells the caller that the variant was not stored.
    EXPECT_EQ(model_defineFrame(cube, "walk2", tile, 0, palette, 0), 2);
    EXPECT_TRUE(log.has(LOG_WARNING, "max EXTRATILES reached"));
    // The lookup falls back to tile 17's own entry, which still shows frame 0 from its first
    // definition.
    EXPECT_EQ(model_lookupForTile(tile, palette), tile);
    EXPECT_EQ(tileModels[tile].frame, 0);
    EXPECT_EQ(tileModels[TILE_MODEL_ENTRIES - 1].modelId, -1);
    // What needs no new entry still lands where lookups find it.
    log.clear();
    // Three kinds of definition need no extra entry: an existing variant, the first definition on
    // an unused tile whatever its palette, and a repeat for the tile's own palette.
    EXPECT_EQ(model_defineFrame(cube, "walk3", 10, 0, 1, 0), 3);
    EXPECT_EQ(tileModels[MAXTILES].frame, 3);
    EXPECT_EQ(model_defineFrame(cube, "walk3", 20000, 0, 9, 0), 3);
    EXPECT_EQ(model_lookupForTile(20000, 0), 20000);
    EXPECT_EQ(tileModels[20000].frame, 3);
    EXPECT_EQ(model_defineFrame(cube, "walk2", 10, 0, 0, 0), 2);
    EXPECT_EQ(tileModels[10].frame, 2);
    EXPECT_FALSE(log.contains("max EXTRATILES reached"));
    EXPECT_EQ(tileModels[TILE_MODEL_ENTRIES - 1].modelId, -1);
}

TEST_F(ModelRegistryTest, ASkinMapWithTheSamePaletteSkinAndSurfaceIsReused) {
    ASSERT_EQ(model_defineSkin(cube, "a.png", 0, 0, 0, 0x21, 1.5f, 2, 3), 0);
    ASSERT_EQ(model_defineSkin(cube, "glow.png", SKIN_PAL_GLOW, 0, 0, 0, 1, 1, 1), 0);
    // This matches a.png in palette, skin and surface, so it overwrites that record in place.
    // Flags are not part of the match: 0x21 becomes 2.
    ASSERT_EQ(model_defineSkin(cube, "b.png", 0, 0, 0, 2, 4, 5, 6), 0);
    ASSERT_EQ(model_defineSkin(cube, "c.png", 0, 0, 1, 0, 1, 1, 1), 0);
    const SkinMap* first = model_findMd3(cube)->skins;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->file, "b.png");
    EXPECT_EQ(first->flags, 2);
    EXPECT_FLOAT_EQ(first->parameter, 4);
    EXPECT_FLOAT_EQ(first->specularPower, 5);
    EXPECT_FLOAT_EQ(first->specularFactor, 6);
    // New skin maps go to the end of the list, unlike animations. The order is b.png, glow.png,
    // c.png: three records from four calls.
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->palette, SKIN_PAL_GLOW);
    ASSERT_NE(first->next->next, nullptr);
    EXPECT_EQ(first->next->next->surface, 1);
    EXPECT_EQ(first->next->next->next, nullptr);
}

TEST_F(ModelRegistryTest, ClearingATileForgetsItsModelAndChain) {
    ASSERT_EQ(model_defineFrame(cube, "idle", 100, 0, 0, 0), 0);
    ASSERT_EQ(model_defineFrame(cube, "walk1", 100, 0, 2, 0), 1);
    ASSERT_EQ(model_defineHud(cube, 100, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(model_clearTileModel(100), 0);
    EXPECT_EQ(tileModels[100].modelId, -1);
    EXPECT_EQ(tileModels[100].next, -1);
    EXPECT_EQ(tileModels[100].hud, nullptr);
    // With the chain cut, palette 2 no longer reaches its extra entry and gets the tile's own, now
    // empty, entry.
    EXPECT_EQ(model_lookupForTile(100, 2), 100);
    // The tile module clears through the call table.
    ASSERT_EQ(model_defineFrame(cube, "idle", 101, 0, 0, 0), 0);
    modelCalls.clearTileModel(101);
    EXPECT_EQ(tileModels[101].modelId, -1);
}

TEST_F(ModelRegistryTest, FreeingEverythingResetsTheTable) {
    ASSERT_EQ(model_defineFrame(cube, "idle", 100, 0, 0, 0), 0);
    ASSERT_EQ(model_defineFrame(cube, "walk1", 100, 0, 2, 0), 1);
    ASSERT_EQ(model_defineHud(cube, 100, 0, 4, 0, 0, 0, 0), 0);
    // These are the cube's 8 corners and its 12 triangles, two for each face; freeing everything
    // must bring both maxima back to 0.
    EXPECT_EQ(modelMaxVertices, 8);
    EXPECT_EQ(modelMaxTriangles, 12);
    model_freeAll();
    EXPECT_EQ(modelCount, 0);
    EXPECT_EQ(modelList, nullptr);
    EXPECT_EQ(modelMaxVertices, 0);
    EXPECT_EQ(modelMaxTriangles, 0);
    EXPECT_EQ(nextExtraTileModel, MAXTILES);
    // One own entry and the first extra entry stand for the two parts of the table, as both were
    // filled above.
    for (int entry : {100, MAXTILES}) {
        EXPECT_EQ(tileModels[entry].modelId, -1);
        EXPECT_EQ(tileModels[entry].frame, -1);
        EXPECT_EQ(tileModels[entry].next, -1);
        EXPECT_EQ(tileModels[entry].flippedHud, nullptr);
    }
    // Freeing everything empties the store but does not undo its initialisation.
    EXPECT_TRUE(model_isInitialised());
}

// Every kind of model the store holds is released whole, by removal and by freeing everything, and the
// store reads nothing of a record it released (the sanitizer builds see any such read).
TEST_F(ModelRegistryTest, RemovedAndFreedModelsOfEveryFileKindAreReleasedOnce) {
    const int32_t md2 = load("pyramid.md2", genmd2_write(genmd2_pyramid({"stand", "crouch"})));
    const int32_t second = load("second.md3", genmd3_write(namedCube()));
    const int32_t otherMd2 = load("other.md2", genmd2_write(genmd2_pyramid({"stand"})));
    ASSERT_EQ(md2, 1);
    ASSERT_EQ(second, 2);
    ASSERT_EQ(otherMd2, 3);
    // One model of each kind is removed by hand and one of each is left, so the final freeing
    // meets both empty and filled slots.
    EXPECT_EQ(model_remove(cube), 0);
    EXPECT_EQ(model_remove(md2), 0);
    EXPECT_EQ(modelList[cube], nullptr);
    EXPECT_EQ(modelList[md2], nullptr);
    EXPECT_EQ(model_remove(md2), -1);
    model_freeAll();
    EXPECT_EQ(modelCount, 0);
    EXPECT_EQ(modelList, nullptr);
}

// This uses the base fixture, which loads no cube, because the store must still be uninitialised
// here.
TEST_F(ModelTest, BeforeSetUpRemovalAndClearingAnswerZero) {
    EXPECT_FALSE(model_isInitialised());
    // Before initialisation both calls return 0 without judging their arguments. Once the store is
    // set up, tile 40000 would give -1, so these calls must come first.
    EXPECT_EQ(model_remove(5), 0);
    EXPECT_EQ(model_clearTileModel(40000), 0);
    EXPECT_EQ(tileModels[7].modelId, -1);
    EXPECT_EQ(model_lookupForTile(7, 0), 7);
    EXPECT_EQ(model_defineFrame(0, "idle", 7, 0, 0, 0), -1);
    // The store has set itself up by now, even though the definition above was refused for lack of
    // a model.
    EXPECT_TRUE(model_isInitialised());
}

} // namespace
