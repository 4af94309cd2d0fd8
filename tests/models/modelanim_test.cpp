// Model animation and frame smoothing on a test clock: frameTimeMs is set by hand before each call.
#include "engine/draw2d/rotatesprite.h"
#include "engine/gl/glcvars.h"
#include "engine/map/spriteext.h"
#include "engine/models/modelanim.h"
#include "tests/models/models_testutil.h"

namespace {

using modeltest::ModelTest;

// Frames "f0" .. "f15".
GenMd3 sixteenFrames() {
    std::vector<std::string> names;
    for (int f = 0; f < 16; f++)
        names.push_back("f" + std::to_string(f));
    return genmd3_cube(names);
}

class ModelAnimTest : public ModelTest {
protected:
    static constexpr int TILE = 500;
    void SetUp() override {
        ModelTest::SetUp();
        id = load("anim.md3", genmd3_write(sixteenFrames()));
        ASSERT_EQ(id, 0);
        model = model_findMd3(id);
        sprite = {};
        sprite.picnum = TILE;
        sprite.owner = 7;
        r_animsmoothing = 1;
    }
    // The tile shows frame `frame` with the given smoothing.
    void show(int frame, float smooth = 0.0f) {
        ASSERT_EQ(model_defineFrame(id, ("f" + std::to_string(frame)).c_str(), TILE, 0, 0, smooth), frame);
    }
    struct Seen {
        int current, next;
        float interpolation;
    };
    Seen at(int64_t ms, const tsprite& which) {
        frameTimeMs = ms;
        model_advanceAnimation(model, &which, 0);
        return {model->currentFrame, model->nextFrame, model->interpolation};
    }
    Seen at(int64_t ms) { return at(ms, sprite); }
    int32_t id = -1;
    md3model* model = nullptr;
    tsprite sprite{};
};

TEST_F(ModelAnimTest, AnAnimationAtTenFramesASecondPlaysTenToThirteen) {
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 0), 0);
    show(10);
    const int64_t start = 5000;
    // A frame every 100 ms; the position is (t x 655) modulo 4 x 65536 (until it passes two rounds,
    // where the start time moves up by a whole round of 400 ms).
    const Seen first = at(start);
    EXPECT_EQ(first.current, 10);
    EXPECT_EQ(first.next, 10);
    EXPECT_EQ(first.interpolation, 0.0f);
    for (int64_t ms = 25; ms < 800; ms += 25) {
        const Seen seen = at(start + ms);
        const int64_t position = ms * 655;
        const int64_t phase = position % (4 * 65536);
        SCOPED_TRACE(ms);
        EXPECT_EQ(seen.current, 10 + int(phase >> 16));
        EXPECT_EQ(seen.next, seen.current == 13 ? 10 : seen.current + 1);
        EXPECT_FLOAT_EQ(seen.interpolation, float(phase & 0xFFFF) / 65536.0f);
    }
    // A sprite of its own shows the landmarks: 100 ms a frame, 13 blending into 10.
    sprite.owner = 9;
    at(start);
    EXPECT_EQ(at(start + 99).current, 10);
    EXPECT_EQ(at(start + 101).current, 11);
    EXPECT_EQ(at(start + 350).current, 13);
    EXPECT_EQ(at(start + 350).next, 10);
}

TEST_F(ModelAnimTest, PlayOnceHoldsTheLastFrame) {
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 1), 0);
    show(10);
    at(1000);
    EXPECT_EQ(at(1150).current, 11);
    for (int64_t later : {1400, 2000, 60000}) {
        const Seen seen = at(later);
        EXPECT_EQ(seen.current, 13) << later;
        EXPECT_EQ(seen.interpolation, 0.0f) << later;
    }
}

TEST_F(ModelAnimTest, ASpriteUnseenForAnHourStillHoldsItsLastFrame) {
    // 55 minutes at 10 fps: 3,300,000 ms x 655 is past 2^31.
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 1), 0);
    show(10);
    at(1000);
    const Seen seen = at(1000 + 55 * 60 * 1000);
    EXPECT_EQ(seen.current, 13);
    EXPECT_EQ(seen.interpolation, 0.0f);
    // And at 60 fps (3932) after 10 minutes a looping one stays in step.
    ASSERT_EQ(model_defineAnimation(id, "f0", "f3", 3932, 0), 0);
    show(0);
    at(2000);
    const int64_t later = 10 * 60 * 1000 + 17;
    const Seen looping = at(2000 + later);
    const int64_t phase = later * 3932 % (4 * 65536);
    EXPECT_EQ(looping.current, int(phase >> 16));
    EXPECT_FLOAT_EQ(looping.interpolation, float(phase & 0xFFFF) / 65536.0f);
}

TEST_F(ModelAnimTest, TheClockPastTwoToTheThirtyFirstMillisecondsPlaysAsBefore) {
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 0), 0);
    show(10);
    for (int64_t base :
         {int64_t(1) << 31, (int64_t(1) << 31) - 120, (int64_t(1) << 32) - 50, int64_t(1) << 33}) {
        SCOPED_TRACE(base);
        spriteext_clearExtensions(SPRITE_SIDE_RECORDS);
        spriteext_clearSmoothing();
        at(base);
        EXPECT_EQ(at(base + 150).current, 11);
        EXPECT_EQ(at(base + 260).current, 12);
        const Seen seen = at(base + 390);
        EXPECT_EQ(seen.current, 13);
        EXPECT_FLOAT_EQ(seen.interpolation, float((390 * 655) & 0xFFFF) / 65536.0f);
    }
}

TEST_F(ModelAnimTest, AClockThatWentBackRestartsTheAnimation) {
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 0), 0);
    show(10);
    at(10000);
    EXPECT_EQ(at(10250).current, 12);
    const Seen back = at(9000);
    EXPECT_EQ(back.current, 10);
    EXPECT_EQ(back.interpolation, 0.0f);
    EXPECT_EQ(spriteExtension[7].animStartTime, 9000);
    EXPECT_EQ(at(9150).current, 11);
}

TEST_F(ModelAnimTest, SmoothingBlendsFromTheFrameShownAndRestartsFromTheOldTarget) {
    show(3, 0.5f);
    at(1000);
    // Settle on 3 first (the records start at frame 0).
    EXPECT_EQ(at(1600).current, 3);
    Seen seen = at(1700);
    EXPECT_EQ(seen.current, 3);
    EXPECT_EQ(seen.interpolation, 0.0f);

    // 0.5 s: 32768 in the entry, a rate of round(66 x 65535 / 32768) = 132, about 496 ms.
    show(7, 0.5f);
    seen = at(2000);
    EXPECT_EQ(seen.current, 3);
    EXPECT_EQ(seen.next, 7);
    EXPECT_EQ(seen.interpolation, 0.0f);
    seen = at(2250);
    EXPECT_EQ(seen.current, 3);
    EXPECT_EQ(seen.next, 7);
    EXPECT_FLOAT_EQ(seen.interpolation, float(250 * 132) / 65536.0f);
    seen = at(2496);
    EXPECT_EQ(seen.current, 3);
    seen = at(2497);
    EXPECT_EQ(seen.current, 7);
    EXPECT_EQ(seen.interpolation, 0.0f);
    EXPECT_EQ(at(3000).current, 7);

    // Back to 3, then 7 again, and 9 during that blend: it restarts from 7, the old target.
    show(3, 0.5f);
    at(5000);
    EXPECT_EQ(at(5600).current, 3);
    show(7, 0.5f);
    at(6000);
    EXPECT_EQ(at(6200).next, 7);
    show(9, 0.5f);
    seen = at(6250);
    EXPECT_EQ(seen.current, 7);
    EXPECT_EQ(seen.next, 9);
    EXPECT_EQ(seen.interpolation, 0.0f);
    seen = at(6350);
    EXPECT_EQ(seen.current, 7);
    EXPECT_FLOAT_EQ(seen.interpolation, float(100 * 132) / 65536.0f);
    EXPECT_EQ(at(6250 + 497).current, 9);
}

TEST_F(ModelAnimTest, AfterAnAnimationABlendStartsFromTheFrameLastShown) {
    // The animation's tile has no smoothing, so it plays plainly and records each frame it shows.
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 0), 0);
    show(3, 0.5f);
    at(1000);
    at(1600); // settled on 3
    show(10);
    at(2000);
    EXPECT_EQ(at(2250).current, 12);
    show(7, 0.5f);
    const Seen seen = at(2300);
    EXPECT_EQ(seen.current, 12);
    EXPECT_EQ(seen.next, 7);
    EXPECT_EQ(at(2300 + 497).current, 7);
}

TEST_F(ModelAnimTest, WithoutSmoothingAFrameChangeJumps) {
    r_animsmoothing = 0;
    show(3, 0.5f);
    EXPECT_EQ(at(1000).current, 3);
    show(7, 0.5f);
    const Seen seen = at(1100);
    EXPECT_EQ(seen.current, 7);
    EXPECT_EQ(seen.next, 7);
    EXPECT_EQ(seen.interpolation, 0.0f);
}

TEST_F(ModelAnimTest, OwnersAnimateIndependentlyAndHighOwnersShareOneRecord) {
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 0), 0);
    show(10);
    tsprite other = sprite;
    other.owner = 8;
    at(1000, sprite);
    at(1200, other);
    EXPECT_EQ(at(1250, sprite).current, 12);
    EXPECT_EQ(at(1250, other).current, 10);

    tsprite high = sprite, higher = sprite, negative = sprite;
    high.owner = 16639;
    higher.owner = 20000;
    negative.owner = -1; // 65535 as an unsigned number
    at(3000, high);
    EXPECT_EQ(at(3150, higher).current, 11);
    EXPECT_EQ(at(3250, negative).current, 12);
    EXPECT_EQ(spriteExtension[SPRITE_SIDE_RECORDS - 1].animStartTime, 3000);
    EXPECT_EQ(spriteExtension[16638].animStartTime, 0);
}

TEST_F(ModelAnimTest, FramesPastTheModelBecomeZeroAndOneFrameModelsStayStill) {
    // A blend from a frame the model does not have (records left by a bigger model) starts at 0.
    show(3, 0.5f);
    spriteSmoothing[7].sourceFrame = 20;
    spriteSmoothing[7].targetFrame = 3;
    spriteSmoothing[7].active = 1;
    const Seen seen = at(100);
    EXPECT_EQ(seen.current, 0);
    EXPECT_EQ(seen.next, 3);

    const int32_t single = load("single.md3", genmd3_write(genmd3_cube({"only"})));
    md3model* still = model_findMd3(single);
    still->interpolation = 0.7f;
    still->currentFrame = 5;
    model_advanceAnimation(still, &sprite, 0);
    EXPECT_EQ(still->interpolation, 0.0f);
    EXPECT_EQ(still->currentFrame, 5);
}

// Past two rounds of the loop the start time moves up by whole rounds (L / rate): at 1 frame a
// millisecond a 4-frame loop moves by 4 ms once the position reaches exactly 2 x L.
TEST_F(ModelAnimTest, TheStartTimeMovesUpByWholeRoundsFromTwoRounds) {
    ASSERT_EQ(model_defineAnimation(id, "f1", "f4", 65536, 0), 0);
    show(1);
    at(1000);
    EXPECT_EQ(at(1007).current, 4);
    EXPECT_EQ(spriteExtension[7].animStartTime, 1000);
    const Seen seen = at(1008);
    EXPECT_EQ(seen.current, 1);
    EXPECT_EQ(spriteExtension[7].animStartTime, 1004);
    EXPECT_EQ(at(1009).current, 2);
    // An animation of rate 0 stands on its first frame and keeps its start time.
    ASSERT_EQ(model_defineAnimation(id, "f5", "f8", 0, 0), 0);
    show(5);
    at(3000);
    const Seen still = at(3500);
    EXPECT_EQ(still.current, 5);
    EXPECT_EQ(still.next, 6);
    EXPECT_EQ(spriteExtension[7].animStartTime, 3000);
}

// A blend ends when its position reaches exactly one frame: a rate of 128 (duration 33792/65535 s)
// gets there at 512 ms.
TEST_F(ModelAnimTest, ABlendEndsAtExactlyOneFrame) {
    const float duration = 33792.0f / 65535.0f;
    show(3, duration);
    at(1000);
    at(1600); // settled on 3
    show(7, duration);
    at(2000);
    Seen seen = at(2511);
    EXPECT_EQ(seen.current, 3);
    EXPECT_FLOAT_EQ(seen.interpolation, float(511 * 128) / 65536.0f);
    seen = at(2512);
    EXPECT_EQ(seen.current, 7);
    EXPECT_EQ(seen.next, 7);
    EXPECT_EQ(seen.interpolation, 0.0f);
}

// A blend into a play-once animation holds at the loop's last position (one frame long while
// blending, so position 0): the frame shown stays until the blend ends, then the animation plays.
TEST_F(ModelAnimTest, ABlendIntoAPlayOnceAnimationHoldsItsSource) {
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 1), 0);
    show(3, 0.5f);
    at(1000);
    at(1600); // settled on 3
    show(10, 0.5f);
    at(2000); // the animation begins, blending from 3
    const Seen seen = at(2250);
    EXPECT_EQ(seen.current, 3);
    EXPECT_EQ(seen.next, 10);
    EXPECT_EQ(seen.interpolation, 0.0f);
}

// Without smoothing an animation plays by its own rate even when a blend was left active.
TEST_F(ModelAnimTest, ALeftOverBlendDoesNotSlowAnAnimationWithoutSmoothing) {
    ASSERT_EQ(model_defineAnimation(id, "f10", "f13", 655, 0), 0);
    show(10);
    spriteSmoothing[7].active = 1;
    spriteSmoothing[7].sourceFrame = 2;
    at(1000);
    const Seen seen = at(1250);
    EXPECT_EQ(seen.current, 12);
    EXPECT_EQ(seen.next, 13);
}

// Going back to the source frame during a blend blends back from the old target; a negative frame
// left in the records is outside the model and shows as 0.
TEST_F(ModelAnimTest, BackToTheSourceDuringABlendBlendsBackFromTheTarget) {
    show(3, 0.5f);
    at(1000);
    at(1600); // settled on 3
    show(7, 0.5f);
    at(2000);
    EXPECT_EQ(at(2200).next, 7);
    show(3, 0.5f);
    Seen seen = at(2250);
    EXPECT_EQ(seen.current, 7);
    EXPECT_EQ(seen.next, 3);
    EXPECT_EQ(seen.interpolation, 0.0f);
    EXPECT_EQ(at(2250 + 497).current, 3);

    spriteSmoothing[7].sourceFrame = -1;
    spriteSmoothing[7].targetFrame = 3;
    spriteSmoothing[7].active = 1;
    seen = at(2800); // within a blend's length of the last start
    EXPECT_EQ(seen.current, 0);
    EXPECT_EQ(seen.next, 3);
}

// Frame numbers at the model's frame count are past its end and become 0.
TEST_F(ModelAnimTest, AFrameAtTheFrameCountBecomesZero) {
    show(3, 0.5f);
    spriteSmoothing[7].sourceFrame = 16;
    spriteSmoothing[7].targetFrame = 3;
    spriteSmoothing[7].active = 1;
    EXPECT_EQ(at(100).current, 0);
    // A two-frame model drawn for a tile whose entry names frame 2 (of another model) shows frame 0.
    const int32_t two = load("two.md3", genmd3_write(genmd3_cube({"a", "b"})));
    md3model* pair = model_findMd3(two);
    show(2);
    frameTimeMs = 300;
    model_advanceAnimation(pair, &sprite, 0);
    EXPECT_EQ(pair->currentFrame, 0);
    EXPECT_EQ(pair->nextFrame, 0);
}

// A two-frame model animates; tile 0 is a tile like any other; a missing model or sprite, or a
// picture outside the tile table, changes nothing.
TEST_F(ModelAnimTest, TwoFramesTileZeroAndBadArguments) {
    const int32_t two = load("two.md3", genmd3_write(genmd3_cube({"a", "b"})));
    md3model* pair = model_findMd3(two);
    ASSERT_EQ(model_defineFrame(two, "a", 0, 0, 0, 0.0f), 0);
    ASSERT_EQ(model_defineAnimation(two, "a", "b", 655, 0), 0);
    tsprite zero = sprite;
    zero.picnum = 0;
    spriteExtension[7].animStartFrame = -1; // no animation running yet
    frameTimeMs = 1000;
    model_advanceAnimation(pair, &zero, 0);
    frameTimeMs = 1150;
    model_advanceAnimation(pair, &zero, 0);
    EXPECT_EQ(pair->currentFrame, 1);
    EXPECT_EQ(pair->nextFrame, 0);
    EXPECT_FLOAT_EQ(pair->interpolation, float((150 * 655) & 0xFFFF) / 65536.0f);

    model_advanceAnimation(nullptr, &sprite, 0);
    model->interpolation = 0.5f;
    model->currentFrame = 2;
    model_advanceAnimation(model, nullptr, 0);
    EXPECT_EQ(model->interpolation, 0.5f);
    EXPECT_EQ(model->currentFrame, 2);
    tsprite outside = sprite;
    outside.picnum = -1;
    model_advanceAnimation(model, &outside, 0);
    EXPECT_EQ(model->interpolation, 0.0f);
    EXPECT_EQ(model->currentFrame, 2);
}

TEST(ModelSmoothingRate, RatesFromDurations) {
    EXPECT_EQ(model_smoothingRate(0), 0);
    EXPECT_EQ(model_smoothingRate(65535), 66);
    EXPECT_EQ(model_smoothingRate(32768), 132);
    EXPECT_EQ(model_smoothingRate(1), 66 * 65535);
}

} // namespace
