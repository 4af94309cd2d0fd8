// The DEF statements for models (against a fake model store filled into modelCalls, which records every
// call) and for voxels (KVX files from the tools/gen writer).
#include "engine/art/defs_models.h"
#include "engine/art/palette.h"
#include "engine/art/voxel.h"
#include "engine/core/upcalls.h"
#include "tests/art/defs_testutil.h"
#include "tools/gen/gen.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using ModelLines = std::vector<std::string>;

// The fake store: models are numbered from 0; frame names "bad" and end frames "noend" / start frames
// "nostart" are unknown; the skin file "reject.png" is a bad name; tiles above 30719 are refused.
struct FakeStore {
    // Doubles as the next model number: loadModel hands out the current value and then raises it,
    // and lowerCount gives the last number back.
    int count = 0;
    // What the fake videoCalls.renderMode reports. It is 0 after installFakeStore, so a test that
    // wants another mode must set it after installing.
    int renderMode = 0;
    // One line of text per call, in call order. Tests compare the whole list, so an extra, absent
    // or reordered call fails them.
    ModelLines calls;
};
// Lives at namespace scope so that the lambdas in installFakeStore can reach it without capturing
// anything.
FakeStore store;

// Declared apart from its definition to carry the attribute, with which the compiler checks the
// arguments against the format string as it does for printf.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf cuts longer text off at 511 characters plus the terminator, so an oversized call
    // line would be shortened rather than overrun the buffer.
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Starts from an empty store and points each call the statements make at it. Calling it again
// forgets earlier models and recorded calls, so numbering restarts at 0.
void installFakeStore() {
    store = {};
    modelCalls.loadModel = [](const char* file) {
        // Fails before recording, which is why the case for a model that cannot be loaded expects
        // an empty call list.
        if (std::string(file) == "absent.md3") return -1;
        store.calls.push_back(format("load %s", file));
        return store.count++;
    };
    // Expected once a model block has ended without errors, so its line comes after the frames and
    // skins. A block that fails shows "remove" and "lower" in its place.
    modelCalls.setModelFields = [](int model, float scale, int32_t shade, float zadd, float yoffset,
                                   int32_t flags) {
        store.calls.push_back(format("fields %d %g %d %g %g %d", model, scale, shade, zadd, yoffset, flags));
    };
    // The call is recorded before it is judged, so refused frames show up in the expected lists
    // too. A range makes one call per tile and ends at the first failure: name "bad" over tiles 3
    // to 5 leaves a line for tile 3 alone.
    modelCalls.defineFrame = [](int model, const char* name, int tile, int skin, int palette, float smooth) {
        // Passing a null pointer to %s is undefined behaviour, so a frame without a name is
        // written out as "(null)".
        store.calls.push_back(format("frame %d %s %d skin %d pal %d %g", model, name ? name : "(null)", tile,
                                     skin, palette, smooth));
        // The three refusals have different codes because the statements turn them into different
        // messages; -3, for instance, ends up as "invalid frame name".
        if (model >= store.count) return -1;
        if (tile > 30719) return -2;
        if (!name || std::string(name) == "bad") return -3;
        return 0;
    };
    // The rate arrives scaled by 65.536 with the fraction dropped: 10 becomes 655, 2.5 becomes
    // 163, and a block without fps gives 65, the same as a rate of 1.
    modelCalls.defineAnimation = [](int model, const char* start, const char* end, int32_t fps, int flags) {
        store.calls.push_back(format("anim %d %s %s %d %d", model, start, end, fps, flags));
        if (std::string(start) == "nostart") return -2;
        if (std::string(end) == "noend") return -3;
        return 0;
    };
    // Detail, glow, specular and normal maps come through here as well, as palettes 255, 254, 253
    // and 252. They are within the limit below, while an ordinary skin asking for palette 256 is
    // expected to be stopped before this call.
    modelCalls.defineSkin = [](int model, const char* file, int palette, int skin, int surface, int flags,
                               float parameter, float specpower, float specfactor) {
        store.calls.push_back(format("skin %d %s pal %d skin %d surf %d flags %d %g %g %g", model, file,
                                     palette, skin, surface, flags, parameter, specpower, specfactor));
        if (palette > 255) return -3;
        if (std::string(file) == "reject.png") return -2;
        return 0;
    };
    // A HUD range also makes one call per tile. The hide, nobob, flipped and nodepth words
    // together give flags 15, and a block that names no fov passes -1.
    modelCalls.defineHud = [](int model, int tile, float x, float y, float z, int16_t angle, int16_t flags,
                              int16_t fov) {
        store.calls.push_back(format("hud %d %d %g %g %g %d %d %d", model, tile, x, y, z, angle, flags, fov));
        return tile > 30719 ? -2 : 0;
    };
    // Leaves the count alone, since lowering it is a separate call. The expected lists therefore
    // show "remove" followed by "lower" for each dropped model.
    modelCalls.removeModel = [](int model) {
        store.calls.push_back(format("remove %d", model));
        return 0;
    };
    // Frees the number for the next load. In the animation cases n.md3 is loaded as 1 and dropped,
    // and then o.md3 and p.md3 are each loaded as 1 again.
    modelCalls.lowerCount = [] {
        store.calls.push_back("lower");
        store.count--;
    };
    modelCalls.prepareModelLighting = [](int model) {
        store.calls.push_back(format("lighting %d", model));
        return 1;
    };
    modelCalls.clearTileModel = [](int tile) { store.calls.push_back(format("clear %d", tile)); };
    modelCalls.setVoxelModelScale = [](int slot, float scale) {
        store.calls.push_back(format("voxelscale %d %g", slot, scale));
    };
    // Reads the store at each call, so changing store.renderMode after installation takes effect
    // at once.
    videoCalls.renderMode = [] { return store.renderMode; };
}

class DefModelsTest : public deftest::DefTest {
protected:
    // The skin statements report a file that does not exist before they reach the store, so the
    // skins named in the cases must be on disk. One byte is enough because the fake never opens
    // them. reject.png exists too, so that its refusal comes from the store and not from the file
    // check.
    void SetUp() override {
        DefTest::SetUp();
        for (const char* name : {"s.png", "t.png", "u.png", "d.png", "g.png", "reject.png"})
            write(name, "x");
    }
};

// Does not call installFakeStore. Tile 99999 in the hud block brings no message of its own,
// because the block of a model that failed to load is skipped.
TEST_F(DefModelsTest, WithoutAModelStore) {
    // As the program runs before the models layer exists: nothing loads, and the statements that need
    // a model say so.
    EXPECT_EQ(load("definemodelframe f 1 2\n"
                   "model \"m.md3\" { scale 2 frame { name f tile 4 } hud { tile 99999 } }\n"
                   "definemodel \"m.md2\" 1.0 0\ndefinemodelanim a b 10 0\ndefinemodelskin 0 s.png\n"
                   "undefmodel 4\nundefmodelrange 1 3\nundefmodelof 5\nundefmodelof -1"),
              0);
    // Valid tiles given to undefmodel and undefmodelrange pass silently here. For undefmodelof the
    // tile is checked first: 5 reaches the "not yet implemented" message, -1 is stopped as
    // invalid.
    EXPECT_EQ(
        problems(),
        (ModelLines{"main.def:1: model: invalid model id for frame", "Failed loading MD2/MD3 model m.md3",
                    "Failed loading MD2/MD3 model m.md2", "main.def:4: model: invalid model id for anim",
                    "main.def:5: model: invalid model id for skin", "undefmodelof: not yet implemented.",
                    "main.def:9: undefmodelof: invalid tile number"}));
    EXPECT_EQ(defModelState.currentModel, -1);
}

struct ModelCase {
    const char* name;
    const char* text;
    // The messages expected in order, and complete: an empty list means that the text must load
    // without complaint.
    ModelLines problems;
    // The expected store.calls. The voxel cases use the same struct, and there the list holds just
    // the voxelscale lines.
    ModelLines calls;
};

// In the first case a skin that follows a frame starts a new skin number, while skins in a row
// share one: s.png gets 1, then after frame b both t.png and u.png get 2. Frames use the number
// current at that point, and the palette 3 given to b carries over to c. A detail scale of 4 is
// passed on as its inverse, 0.25. Among the single-line cases, skin 300 reaches a frame as 300 -
// 256 = 44 but a skin as 300, and the backwards range 9 7 is reported and still clears 7 to 9.
const ModelCase modelCases[] = {
    {"frames and skins are numbered",
     "model m.md3 {\n frame { name a tile 4 }\n skin { file s.png }\n frame { frame b tile0 5 tile1 6 pal 3 "
     "}\n"
     " skin { file t.png pal 2 surf 1 }\n skin { file u.png }\n detail { file d.png scale 4 nocompress }\n"
     " glow { file g.png forcefilter nodownsize artquality specpower 2 specfactor 3 }\n"
     " frame { name c tile 7 }\n}",
     {},
     {"load m.md3", "frame 0 a 4 skin 0 pal 0 0.1", "skin 0 s.png pal 0 skin 1 surf 0 flags 0 1 1 1",
      "frame 0 b 5 skin 1 pal 3 0.1", "frame 0 b 6 skin 1 pal 3 0.1",
      "skin 0 t.png pal 2 skin 2 surf 1 flags 0 1 1 1", "skin 0 u.png pal 0 skin 2 surf 0 flags 0 1 1 1",
      "skin 0 d.png pal 255 skin 2 surf 0 flags 1 0.25 1 1",
      "skin 0 g.png pal 254 skin 2 surf 0 flags 50 1 2 3", "frame 0 c 7 skin 2 pal 3 0.1",
      "fields 0 1 0 0 0 0"}},
    {"model settings",
     "model m.md3 { scale 2.5 shade -3 zadd 1.5 yoffset -2 flags 7 specular { file s.png } normal { file "
     "t.png } }",
     {},
     {"load m.md3", "skin 0 s.png pal 253 skin 0 surf 0 flags 0 1 1 1",
      "skin 0 t.png pal 252 skin 0 surf 0 flags 0 1 1 1", "fields 0 2.5 -3 1.5 -2 7"}},
    {"a frame naming tile 40000 removes the model",
     "model m.md3 {\n frame { name a tile 40000 }\n}",
     {"main.def:2: model: frame: invalid tile range", "Model m.md3 (0) removed due to errors in definition."},
     {"load m.md3", "remove 0", "lower"}},
    {"an unknown frame name stops the frames and removes the model",
     "model m.md3 { frame { name bad tile0 3 tile1 5 } }",
     {"main.def:1: model: invalid frame name", "Model m.md3 (0) removed due to errors in definition."},
     {"load m.md3", "frame 0 bad 3 skin 0 pal 0 0.1", "remove 0", "lower"}},
    {"a negative frame palette is refused",
     "model m.md3 { frame { name a tile 3 pal -1 } }",
     {"main.def:1: model: invalid palette index for frame",
      "Model m.md3 (0) removed due to errors in definition."},
     {"load m.md3", "remove 0", "lower"}},
    {"smoothduration above 1 is kept to 1",
     "model m.md3 { frame { name a tile 3 smoothduration 2.5 } frame { name b tile 4 smoothduration 0.5 } }",
     {"main.def:1: model: smoothduration value 2.500 out of range"},
     {"load m.md3", "frame 0 a 3 skin 0 pal 0 1", "frame 0 b 4 skin 0 pal 0 0.5", "fields 0 1 0 0 0 0"}},
    {"a skin whose file is absent keeps the model",
     "model m.md3 { frame { name a tile 3 } skin { file absent.png } frame { name b tile 4 } }",
     {"File absent.png not found"},
     {"load m.md3", "frame 0 a 3 skin 0 pal 0 0.1", "frame 0 b 4 skin 1 pal 0 0.1", "fields 0 1 0 0 0 0"}},
    {"a skin without a file removes the model",
     "model m.md3 {\n skin { pal 3 }\n}",
     {"main.def:2 model: skin filename missing", "Model m.md3 (0) removed due to errors in definition."},
     {"load m.md3", "remove 0", "lower"}},
    {"skin palettes are checked unsigned",
     "model m.md3 { skin { file s.png pal -1 } }\nmodel n.md3 { skin { file s.png pal 256 } }\n"
     "model o.md3 { skin { file reject.png } }",
     {"main.def:1: model: invalid palette index for skin",
      "Model m.md3 (0) removed due to errors in definition.",
      "main.def:2: model: invalid palette index for skin",
      "Model n.md3 (0) removed due to errors in definition.", "main.def:3: model: invalid skin filename",
      "Model o.md3 (0) removed due to errors in definition."},
     {"load m.md3", "remove 0", "lower", "load n.md3", "remove 0", "lower", "load o.md3",
      "skin 0 reject.png pal 0 skin 0 surf 0 flags 0 1 1 1", "remove 0", "lower"}},
    {"animations",
     "model m.md3 { anim { frame0 a frame1 b fps 10 flags 1 } }\nmodel n.md3 { anim { fps 5 } }\n"
     "model o.md3 { anim { frame0 nostart frame1 b } }\nmodel p.md3 { anim { frame0 a frame1 noend } }",
     {"main.def:2: model: missing start frame", "main.def:2: model: missing end frame",
      "Model n.md3 (1) removed due to errors in definition.", "main.def:3: model: invalid start frame name",
      "Model o.md3 (1) removed due to errors in definition.", "main.def:4: model: invalid end frame name",
      "Model p.md3 (1) removed due to errors in definition."},
     {"load m.md3", "anim 0 a b 655 1", "fields 0 1 0 0 0 0", "load n.md3", "remove 1", "lower", "load o.md3",
      "anim 1 nostart b 65 0", "remove 1", "lower", "load p.md3", "anim 1 a noend 65 0", "remove 1",
      "lower"}},
    {"HUD placement",
     "model m.md3 { hud { tile0 8 tile1 9 xadd 1.5 yadd -2 zadd 3 angadd 512 fov 90 hide nobob flipped "
     "nodepth } "
     "hud { tile 10 } }\nmodel n.md3 { hud { tile1 5 } }",
     {"main.def:2: hud: invalid tile range", "Model n.md3 (1) removed due to errors in definition."},
     {"load m.md3", "hud 0 8 1.5 -2 3 512 15 90", "hud 0 9 1.5 -2 3 512 15 90", "hud 0 10 0 0 0 0 0 -1",
      "fields 0 1 0 0 0 0", "load n.md3", "remove 1", "lower"}},
    {"a model that cannot be loaded skips its block",
     "model absent.md3 { frame { name a tile 40000 } }\ndefinemodelframe a 1 1",
     {"Failed loading MD2/MD3 model absent.md3", "main.def:2: model: invalid model id for frame"},
     {}},
    {"single-line statements",
     "definemodel m.md2 2 -4\ndefinemodelframe a 3 4\ndefinemodelskin 1 s.png\ndefinemodelframe b 5 5\n"
     "definemodelanim a b 2.5 3\nselectmodelskin 7\ndefinemodelskin 2 t.png\ndefinemodelframe c 6 6",
     {},
     {"load m.md2", "fields 0 2 -4 0 0 0", "frame 0 a 3 skin 0 pal 0 0", "frame 0 a 4 skin 0 pal 0 0",
      "skin 0 s.png pal 1 skin 1 surf 0 flags 0 0 1 1", "frame 0 b 5 skin 1 pal 0 0", "anim 0 a b 163 3",
      "skin 0 t.png pal 2 skin 2 surf 0 flags 0 0 1 1", "frame 0 c 6 skin 2 pal 0 0"}},
    {"selected skin numbers: negative counts as 0, frames keep 8 bits",
     "definemodel m.md2 1 0\nselectmodelskin -3\ndefinemodelframe a 3 3\nselectmodelskin 300\n"
     "definemodelframe b 4 4\nselectmodelskin -3\ndefinemodelskin 0 s.png\nselectmodelskin 300\n"
     "definemodelskin 0 t.png",
     {},
     {"load m.md2", "fields 0 1 0 0 0 0", "frame 0 a 3 skin 0 pal 0 0", "frame 0 b 4 skin 44 pal 0 0",
      "skin 0 s.png pal 0 skin 1 surf 0 flags 0 0 1 1", "skin 0 t.png pal 0 skin 300 surf 0 flags 0 0 1 1"}},
    {"single-line statement results",
     "definemodel m.md2 1 0\ndefinemodelframe bad 3 4\ndefinemodelframe a 30000 30001\ndefinemodelanim "
     "nostart b 1 0\n"
     "definemodelanim a noend 1 0\ndefinemodelskin -1 s.png\ndefinemodelskin 0 reject.png\n"
     "definemodelframe a -1 2",
     {"main.def:2: definemodelframe: invalid frame name",
      "main.def:4: definemodelanim: invalid start frame name",
      "main.def:5: definemodelanim: invalid end frame name",
      "main.def:6: definemodelskin: invalid palette index -1",
      "main.def:7: definemodelskin: invalid filename reject.png",
      "main.def:8: definemodelframe: invalid tile range"},
     {"load m.md2", "fields 0 1 0 0 0 0", "frame 0 bad 3 skin 0 pal 0 0", "frame 0 a 30000 skin 0 pal 0 0",
      "frame 0 a 30001 skin 0 pal 0 0", "anim 0 nostart b 65 0", "anim 0 a noend 65 0",
      "skin 0 reject.png pal 0 skin 1 surf 0 flags 0 0 1 1"}},
    {"frame rates beyond 32 bits saturate",
     "definemodel m.md2 1 0\ndefinemodelanim a b 1e300 0\ndefinemodelanim a b -1e300 0",
     {},
     {"load m.md2", "fields 0 1 0 0 0 0", "anim 0 a b 2147483647 0", "anim 0 a b -2147483648 0"}},
    {"undefinitions",
     "undefmodel 4\nundefmodelrange 9 7\nundefmodel 30464\nundefmodelof 3",
     {"main.def:2: undefmodelrange: backwards tile range", "main.def:3: undefmodel: invalid tile number",
      "undefmodelof: not yet implemented."},
     {"clear 4", "clear 7", "clear 8", "clear 9"}},
};

TEST_F(DefModelsTest, ModelStatements) {
    for (const ModelCase& c : modelCases) {
        SCOPED_TRACE(c.name);
        // The current model and selected skin outlive a load, so without this reset a case could
        // act on the model left by the one before it.
        defModelState = {};
        installFakeStore();
        log.clear();
        // Expected to be 0 even for cases full of errors: a bad statement is reported and loading
        // goes on with the next one.
        EXPECT_EQ(load(c.text), 0);
        EXPECT_EQ(problems(), c.problems);
        EXPECT_EQ(store.calls, c.calls);
    }
}

TEST_F(DefModelsTest, LitRenderModePreparesLighting) {
    installFakeStore();
    // Must follow installFakeStore, which sets the mode back to 0. The cases above run in mode 0
    // and expect no lighting lines.
    store.renderMode = 4;
    // Covers both ways to define a model, plus one that is dropped. Lighting is prepared after the
    // fields are set, even for an empty block, and not at all for o.md3, whose frame is refused.
    load("definemodel m.md2 1 0\nmodel n.md3 { }\nmodel o.md3 { frame { tile 40000 } }");
    EXPECT_EQ(store.calls,
              (ModelLines{"load m.md2", "fields 0 1 0 0 0 0", "lighting 0", "load n.md3",
                          "fields 1 1 0 0 0 0", "lighting 1", "load o.md3", "remove 2", "lower"}));
}

class DefVoxelsTest : public DefModelsTest {
protected:
    // The base set-up has to run first, since the voxel file is written into the test's directory.
    void SetUp() override {
        DefModelsTest::SetUp();
        const std::vector<uint8_t> bytes = genpal_write(genpal_default(32));
        palette_loadFromMemory(bytes.data(), int64_t(bytes.size()));
        // A KVX file of its palette alone: it loads no level and needs no block cache.
        ASSERT_EQ(writeFile(dir + "/v.kvx", std::vector<uint8_t>(KVX_PALETTE_BYTES, 1)), 0);
        installFakeStore();
    }
};

TEST_F(DefVoxelsTest, TheSlotsRunOutAt2048) {
    std::string text;
    // The same file each time is enough to fill the table: repeated names are not merged, and each
    // definevoxel takes a slot of its own.
    for (int i = 0; i < MAXVOXELS; i++)
        text += "definevoxel v.kvx\n";
    // Both kinds of statement are tried against the full table. The definevoxeltiles at the end
    // shows that a refused definevoxel leaves the last good voxel selected.
    text += "definevoxel v.kvx\nvoxel v.kvx { tile 5 }\ndefinevoxeltiles 1 2\n";
    EXPECT_EQ(load(text), 0);
    EXPECT_EQ(problems(), (ModelLines{"definevoxel: maximum number of voxels (2048) already defined.",
                                      "voxel: maximum number of voxels (2048) already defined."}));
    EXPECT_EQ(voxelSlotCount, MAXVOXELS);
    // The refused voxel statement must not apply its block, so tile 5 stays without a voxel.
    EXPECT_EQ(tileToVoxel[5], -1);
    EXPECT_EQ(tileToVoxel[1], MAXVOXELS - 1) << "the last definevoxel's slot";
    EXPECT_STREQ(voxelFileNames[MAXVOXELS - 1], "v.kvx");
}

TEST_F(DefVoxelsTest, DefinedVoxelsFollowTheSlotsAlreadyInUse) {
    // The game's voxel list raises the count past its highest slot before any definition runs.
    voxelSlotCount = 41;
    load("definevoxel v.kvx\ndefinevoxeltiles 3 3\n");
    // The new voxel takes the count as its slot and then raises it, so slots 0 to 40 are left to
    // their owners.
    EXPECT_EQ(tileToVoxel[3], 41);
    EXPECT_EQ(voxelSlotCount, 42);
}

TEST_F(DefVoxelsTest, VoxelStatements) {
    // These sizes serve the ifmatch test at the end: tile 20 fits its size of 8 by 8, tile 21 does
    // not.
    tiles_setSize(20, 8, 8);
    tiles_setSize(21, 4, 4);
    const ModelCase cases[] = {
        {"definevoxeltiles without a voxel",
         "definevoxeltiles 1 2",
         {"definevoxeltiles: invalid voxel id -1"},
         {}},
        {"definevoxel of a missing file",
         "definevoxel absent.kvx",
         {"definevoxel: failed loading absent.kvx"},
         {}},
        {"voxel of a missing file skips its block",
         "voxel absent.kvx { tile 40000 }",
         {"voxel: failed loading absent.kvx"},
         {}},
        {"voxel tiles are checked unsigned",
         "voxel v.kvx {\n tile -1\n tile 30464 }",
         {"main.def:1: voxel: invalid tile number", "main.def:1: voxel: invalid tile number"},
         {}},
        {"tile1 without tile0",
         "voxel v.kvx { tile1 5 }",
         {"main.def:1: voxel: backwards tile range", "main.def:1: voxel: invalid tile range"},
         {}},
        {"after a voxel block there is no last voxel",
         "voxel v.kvx { tile 5 }\ndefinevoxeltiles 1 2",
         {"definevoxeltiles: invalid voxel id -1"},
         {}},
        {"scale", "voxel v.kvx { scale 2.5 notrans }", {}, {"voxelscale 0 2.5"}},
        {"a scale beyond 32 bits saturates", "voxel v.kvx { scale -1e300 }", {}, {"voxelscale 0 -inf"}},
        {"a scale that cannot be read is 1",
         "voxel v.kvx { scale x }",
         {"main.def:1: Expected a float, got 'x'"},
         {"voxelscale 0 1"}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        defModelState = {};
        // Clears what earlier cases assigned to tiles and slots. Together with the zero count
        // below, it makes each case's first voxel slot 0, the number the voxelscale lines expect.
        voxel_resetTables();
        voxelSlotCount = 0;
        store.calls.clear();
        log.clear();
        load(c.text);
        EXPECT_EQ(problems(), c.problems);
        EXPECT_EQ(store.calls, c.calls);
    }
    // Looks at what the last case of the loop left behind: its unreadable scale counts as 1,
    // stored as 65536. Adding a case after it would change what this line checks.
    EXPECT_EQ(voxelScale[0], 65536);
    // Nothing is reset after the loop, so this voxel goes into slot 1, next to the one from the
    // last case.
    load("voxel v.kvx { scale 1e300 }");
    EXPECT_EQ(voxelScale[1], INT32_MAX);
    // Puts the count back by one so that the next voxel reuses slot 1 and its saturated scale has
    // to be overwritten.
    voxelSlotCount = 1;
    load("voxel v.kvx { scale 2.5 notrans }");
    // 2.5 * 65536 = 163840.
    EXPECT_EQ(voxelScale[1], 163840);
    EXPECT_EQ(voxelFlags[1], 1);

    defModelState = {};
    voxel_resetTables();
    voxelSlotCount = 0;
    log.clear();
    // definevoxel takes slot 0, and the backwards range 3 1 is reported but still covers tiles 1
    // to 3. The block takes slot 1 for tile 7 and tiles 10 to 12. After ifmatch a tile must also
    // measure 8 by 8, so 20 is taken, while 21 and the rest of the range 19 to 22 are passed over.
    load("definevoxel v.kvx\ndefinevoxeltiles 3 1\n"
         "voxel v.kvx { tile 7 tile0 10 tile1 12 ifmatch { size 8 8 } tile 20 tile 21 tile0 19 tile1 22 }");
    EXPECT_EQ(problems(), ModelLines{"main.def:2: definevoxeltiles: backwards tile range"});
    // Pairs of tile and expected slot, with -1 for none. Tiles 4 and 13 lie just past the ends of
    // their ranges and catch a loop that runs one too far.
    const int16_t expected[][2] = {{1, 0},  {2, 0},   {3, 0},   {4, -1}, {7, 1},   {10, 1},
                                   {12, 1}, {13, -1}, {19, -1}, {20, 1}, {21, -1}, {22, -1}};
    for (const auto& [tile, slot] : expected)
        EXPECT_EQ(tileToVoxel[tile], slot) << "tile " << tile;
    EXPECT_EQ(voxelSlotCount, 2);
    // definevoxel had made slot 0 the last voxel; the voxel block that follows clears it, so a
    // later definevoxeltiles has no voxel to use.
    EXPECT_EQ(defModelState.lastVoxel, -1);
}

} // namespace
