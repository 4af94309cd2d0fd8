// The stream vertex buffer over a recording stand-in for the GL driver: segments, fences, waits,
// the orphaning fallback and oversized polygons.

#include "engine/prism/prism_stream.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <string>
#include <vector>

namespace {

const char* const timeoutWarning =
    "Timed out waiting for OpenGL Stream buffer. For performance, try increasing "
    "the buffer size with r_drawpolyVertsBufferLength.";

class PrismStreamTest : public OstravelTest {
protected:
    LogCapture log{LOG_MAX};

    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        fakegl::install();
        glInfo.features = GLFEATURE_BUFFER_STORAGE | GLFEATURE_SYNC;
        r_persistentStreamBuffer = 1;
        r_drawpolyVertsBufferLength = 8;
    }

    void init() {
        prism_initStreamBuffer();
        fakegl::clear();
    }

    // One polygon of n vertices; vertex i is (base + i, 2, 3, 4, 5).
    static void polygon(int n, float base = 0.0f) {
        prism_streamReserve(n);
        for (int i = 0; i < n; i++)
            prism_streamVertex(base + float(i), 2, 3, 4, 5);
        prism_streamDraw(GL_TRIANGLE_FAN);
    }
};

TEST_F(PrismStreamTest, PersistentModeMapsThreeSegments) {
    init();
    EXPECT_TRUE(streamBuffer.persistent);
    prism_initStreamBuffer();
    EXPECT_EQ(fakegl::callsStarting("bufferStorage"), std::vector<std::string>{"bufferStorage 480"});
}

// A polygon of 8 vertices fills a fresh segment of 8 exactly: no fence, no wait, all 8 in the mapping.
TEST_F(PrismStreamTest, SegmentOfEightTakesExactlyEightVertices) {
    init();
    polygon(8, 10.0f);
    EXPECT_EQ(fakegl::state().calls, std::vector<std::string>{"drawArrays 6 0 8"});
    const std::vector<float>& mapping = fakegl::state().mapping;
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(mapping[size_t(i) * 5], 10.0f + float(i)) << i;
    EXPECT_EQ(mapping[8 * 5], -1.0f); // the next segment untouched
    // One vertex more moves to segment 1 behind a fence.
    polygon(1);
    EXPECT_EQ(fakegl::state().calls,
              (std::vector<std::string>{"drawArrays 6 0 8", "fenceSync 1", "drawArrays 6 8 1"}));
}

// Segment switches put fences 1, 2, 3 behind segments 0, 1, 2; the third switch re-enters segment 0 and
// waits on its fence (1), and only there.
TEST_F(PrismStreamTest, ThirdSwitchWaitsOnTheFirstSegmentsFence) {
    init();
    for (int i = 0; i < 4; i++)
        polygon(8);
    EXPECT_EQ(fakegl::callsStarting("fenceSync"),
              (std::vector<std::string>{"fenceSync 1", "fenceSync 2", "fenceSync 3"}));
    EXPECT_EQ(fakegl::callsStarting("wait"), std::vector<std::string>{"wait 1"});
    EXPECT_EQ(fakegl::callsStarting("drawArrays"),
              (std::vector<std::string>{"drawArrays 6 0 8", "drawArrays 6 8 8", "drawArrays 6 16 8",
                                        "drawArrays 6 0 8"}));
    // Leaving segment 0 again replaces its fence.
    polygon(8);
    EXPECT_EQ(fakegl::callsStarting("deleteSync"), std::vector<std::string>{"deleteSync 1"});
    EXPECT_EQ(fakegl::callsStarting("wait").back(), "wait 2");
}

TEST_F(PrismStreamTest, TimeoutsWarnOncePerRun) {
    init();
    auto& results = fakegl::state().waitResults;
    results = {GL_TIMEOUT_EXPIRED, GL_TIMEOUT_EXPIRED, GL_CONDITION_SATISFIED};
    for (int i = 0; i < 4; i++)
        polygon(8);
    EXPECT_EQ(fakegl::callsStarting("wait").size(), 3u);
    results = {GL_TIMEOUT_EXPIRED, 0x1234, GL_ALREADY_SIGNALED}; // another value waits again too
    for (int i = 0; i < 3; i++)
        polygon(8);
    // Segments 1 (three answers), 2 and 0 (one each).
    EXPECT_EQ(fakegl::callsStarting("wait").size(), 3u + 3u + 1u + 1u);
    EXPECT_EQ(log.count(timeoutWarning), 1);
    EXPECT_TRUE(log.has(LOG_WARNING, timeoutWarning));
}

// A failed wait: the error with glGetError's value, the mode set again (here a stand-in that builds the
// buffer again, as the renderer's set-up does), the orphaning mode from then on, the setting untouched.
TEST_F(PrismStreamTest, FailedWaitRebuildsInTheOrphaningMode) {
    init();
    static int modeSets;
    modeSets = 0;
    prism_streamModeReset = [] {
        modeSets++;
        prism_initStreamBuffer();
        return 0;
    };
    fakegl::state().waitResults = {GL_WAIT_FAILED};
    for (int i = 0; i < 4; i++)
        polygon(8);
    EXPECT_TRUE(log.has(LOG_ERROR, "Error 0x505 waiting for OpenGL stream buffer."));
    EXPECT_EQ(modeSets, 1);
    EXPECT_FALSE(streamBuffer.persistent);
    EXPECT_EQ(r_persistentStreamBuffer, 1);
    // The polygon went into the new buffer, copied from the staging array.
    const auto& calls = fakegl::state().calls;
    EXPECT_EQ(calls[calls.size() - 2], "bufferSubData 0 160");
    EXPECT_EQ(calls.back(), "drawArrays 6 0 8");
    // A later set-up keeps the orphaning mode.
    prism_initStreamBuffer();
    EXPECT_FALSE(streamBuffer.persistent);
}

TEST_F(PrismStreamTest, FailingModeSetEndsTheProcessWithStatusOne) {
    init();
    prism_streamModeReset = [] { return -1; };
    fakegl::state().waitResults = {GL_WAIT_FAILED};
    EXPECT_EXIT(
        {
            for (int i = 0; i < 4; i++)
                polygon(8);
        },
        ::testing::ExitedWithCode(1), "Unable to set video mode! Please ensure r_persistentStreamBuffer");
}

// Without buffer storage or sync the orphaning mode is used, said at detail level 3; the setting keeps
// the user's value.
TEST_F(PrismStreamTest, MissingExtensionsGiveTheOrphaningMode) {
    for (uint32_t features : {uint32_t(GLFEATURE_SYNC), uint32_t(GLFEATURE_BUFFER_STORAGE), 0u}) {
        glInfo.features = features;
        log.clear();
        init();
        EXPECT_FALSE(streamBuffer.persistent);
        EXPECT_TRUE(log.has(LOG_GL, "Unable to use persistent stream buffers: required extensions missing."));
        EXPECT_EQ(r_persistentStreamBuffer, 1);
    }
}

// In the orphaning mode start advances across draws and goes back to 0 (with the storage orphaned) only
// when the next polygon would pass the end.
TEST_F(PrismStreamTest, OrphaningModeAdvancesThenOrphans) {
    r_persistentStreamBuffer = 0;
    init();
    EXPECT_FALSE(log.contains("Unable to use persistent"));
    polygon(3);
    polygon(3);
    polygon(2); // 6 + 2 = 8 fits
    polygon(3); // would pass 8
    EXPECT_EQ(fakegl::state().calls,
              (std::vector<std::string>{"bufferSubData 0 60", "drawArrays 6 0 3", "bufferSubData 60 60",
                                        "drawArrays 6 3 3", "bufferSubData 120 40", "drawArrays 6 6 2",
                                        "bufferData 160", "bufferSubData 0 60", "drawArrays 6 0 3"}));
    EXPECT_EQ(streamBuffer.staging[2].x, 2.0f);
}

// More than 8 vertices would overflow the staging array: refused with one error line per run, and the
// polygon's vertices and draw are dropped.
TEST_F(PrismStreamTest, OversizedPolygonIsRefused) {
    for (int persistent : {0, 1}) {
        SCOPED_TRACE(persistent);
        testreset_all();
        log.clear();
        log.attach();
        fakegl::install();
        glInfo.features = GLFEATURE_BUFFER_STORAGE | GLFEATURE_SYNC;
        r_persistentStreamBuffer = persistent;
        r_drawpolyVertsBufferLength = 30000;
        init();
        const StreamVertex before = streamBuffer.staging[7];
        EXPECT_EQ(prism_streamReserve(9), 0);
        for (int i = 0; i < 9; i++)
            prism_streamVertex(1, 1, 1, 1, 1);
        prism_streamDraw(GL_TRIANGLE_FAN);
        polygon(12);
        EXPECT_TRUE(fakegl::state().calls.empty());
        EXPECT_EQ(streamBuffer.start, 0);
        EXPECT_EQ(streamBuffer.staging[7].x, before.x);
        int errors = 0;
        for (const auto& [level, text] : log.entries())
            if (level == LOG_ERROR) errors++;
        EXPECT_EQ(errors, 1);
        // A polygon that fits is drawn as usual afterwards.
        polygon(8);
        EXPECT_EQ(fakegl::callsStarting("drawArrays"), std::vector<std::string>{"drawArrays 6 0 8"});
    }
}

// Vertices beyond the reserved count are dropped rather than written past the polygon.
TEST_F(PrismStreamTest, VerticesBeyondTheReserveAreDropped) {
    r_persistentStreamBuffer = 0;
    init();
    prism_streamReserve(2);
    for (int i = 0; i < 5; i++)
        prism_streamVertex(float(i), 0, 0, 0, 0);
    prism_streamDraw(GL_LINES);
    EXPECT_EQ(fakegl::state().calls, (std::vector<std::string>{"bufferSubData 0 40", "drawArrays 1 0 2"}));
}

// Fans inside a batch are held as their triangles (0, k, k + 1) and drawn with one call just before
// the next GL call of any kind; the next fan goes on after them, and the end of the batch draws what is
// held. Out of a batch a fan is drawn at once again.
TEST_F(PrismStreamTest, BatchedFansAreDrawnTogetherBeforeTheNextCall) {
    r_drawpolyVertsBufferLength = 64;
    init();
    prism_streamBeginBatch();
    polygon(3, 10.0f);
    polygon(5, 20.0f);
    EXPECT_TRUE(fakegl::state().calls.empty());
    EXPECT_TRUE(prism_streamBatchPending());
    gl.enable(GL_BLEND);
    EXPECT_EQ(fakegl::state().calls, (std::vector<std::string>{"drawArrays 4 0 12", "enable 0xbe2"}));
    EXPECT_FALSE(prism_streamBatchPending());
    const float want[12] = {10, 11, 12, 20, 21, 22, 20, 22, 23, 20, 23, 24};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(fakegl::state().mapping[size_t(i) * 5], want[i]) << i;
    polygon(4, 30.0f);
    prism_streamEndBatch();
    polygon(3);
    EXPECT_EQ(fakegl::callsStarting("drawArrays"),
              (std::vector<std::string>{"drawArrays 4 0 12", "drawArrays 4 12 6", "drawArrays 6 18 3"}));
    EXPECT_EQ(fakegl::state().mapping[size_t(12 + 5) * 5], 33.0f);
}

// A batch never runs past its segment: it is drawn before the switch's fence.
TEST_F(PrismStreamTest, ABatchIsDrawnBeforeTheSegmentSwitch) {
    r_drawpolyVertsBufferLength = STREAM_BATCH_MIN_SEGMENT;
    init();
    prism_streamBeginBatch();
    polygon(8); // 18 vertices fill the segment
    polygon(3);
    EXPECT_EQ(fakegl::state().calls, (std::vector<std::string>{"drawArrays 4 0 18", "fenceSync 1"}));
    prism_streamEndBatch();
    EXPECT_EQ(fakegl::state().calls.back(), "drawArrays 4 18 3");
}

// A segment too small for the triangles of the largest polygon draws each fan at once.
TEST_F(PrismStreamTest, ASmallSegmentDrawsEachFanAtOnce) {
    r_drawpolyVertsBufferLength = STREAM_BATCH_MIN_SEGMENT - 1;
    init();
    prism_streamBeginBatch();
    polygon(3);
    polygon(3);
    EXPECT_EQ(fakegl::state().calls, (std::vector<std::string>{"drawArrays 6 0 3", "drawArrays 6 3 3"}));
    EXPECT_FALSE(prism_streamBatchPending());
    prism_streamEndBatch();
}

// The orphaning mode copies a batch with one glBufferSubData when it is drawn, and orphans the buffer
// when the next fan's triangles would pass its end.
TEST_F(PrismStreamTest, OrphaningModeCopiesABatchAtOnce) {
    r_persistentStreamBuffer = 0;
    r_drawpolyVertsBufferLength = 20;
    init();
    prism_streamBeginBatch();
    polygon(3);
    polygon(4); // 3 + 6 vertices held
    polygon(6); // 12 more would pass 20
    EXPECT_EQ(fakegl::state().calls,
              (std::vector<std::string>{"bufferSubData 0 180", "drawArrays 4 0 9", "bufferData 400"}));
    prism_streamEndBatch();
    EXPECT_EQ(fakegl::callsStarting("drawArrays").back(), "drawArrays 4 0 12");
    EXPECT_EQ(fakegl::callsStarting("bufferSubData").back(), "bufferSubData 0 240");
}

// The orphaning mode's batch array is filled to its last vertex before the batch is drawn.
TEST_F(PrismStreamTest, OrphaningBatchFillsItsWholeArray) {
    r_persistentStreamBuffer = 0;
    r_drawpolyVertsBufferLength = 2 * STREAM_BATCH_VERTICES;
    init();
    prism_streamBeginBatch();
    for (int i = 0; i < STREAM_BATCH_VERTICES / 3; i++)
        polygon(3);
    EXPECT_TRUE(fakegl::state().calls.empty());
    polygon(3);
    EXPECT_EQ(fakegl::callsStarting("drawArrays"),
              std::vector<std::string>{"drawArrays 4 0 " + std::to_string(int(STREAM_BATCH_VERTICES))});
    prism_streamEndBatch();
}

// Another primitive inside a batch is drawn at once, after the batch held before it.
TEST_F(PrismStreamTest, OtherPrimitivesInABatchAreDrawnAfterIt) {
    r_drawpolyVertsBufferLength = 64;
    init();
    prism_streamBeginBatch();
    polygon(3, 10.0f);
    prism_streamReserve(4);
    for (int i = 0; i < 4; i++)
        prism_streamVertex(40.0f + float(i), 0, 0, 0, 0);
    prism_streamDraw(GL_QUADS);
    EXPECT_EQ(fakegl::state().calls, (std::vector<std::string>{"drawArrays 4 0 3", "drawArrays 7 3 4"}));
    EXPECT_EQ(fakegl::state().mapping[size_t(3) * 5], 40.0f);
    EXPECT_EQ(fakegl::state().mapping[size_t(6) * 5], 43.0f);
    prism_streamEndBatch();
    EXPECT_EQ(fakegl::callsStarting("drawArrays").size(), 2u);
}

} // namespace
