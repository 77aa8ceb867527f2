// The live chunks and the job step: the window around the focus makes and drops chunks (a chunk in
// a job slot one step late), marks merge into one job with the union of their requests, jobs are
// handed out four at a time in the order the chunks were marked and run one step later, a vertex
// tweak and a stale post effect take a full regeneration while a post effect alone leaves the
// geometry as it was, a key whose chunk is gone is dropped, and marks past the map or without a
// chunk change nothing.
#include "render/landscape_jobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "render/landscape_mesh.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

using Key = LandscapeChunkKey;

// What the counting generators saw.
struct Seen {
  std::vector<Key> fullRegens;  // the scratch chunk's key at each full regeneration
  std::vector<Key> skipVerts;
  std::vector<Key> outlines;
  int32_t postDone = 0;  // what a full regeneration answers
};
Seen gSeen;

int32_t countFull(LandscapeChunk* c) {
  gSeen.fullRegens.emplace_back(c->x, c->y);
  c->newVertCount = 3;  // one triangle, so the copy has something to take
  c->newSkirtVertCount = c->newSeaVertCount = c->contourVertCount = 0;
  return gSeen.postDone;
}
void countSkip(LandscapeChunk* c) { gSeen.skipVerts.emplace_back(c->x, c->y); }
void countOutline(int32_t x, int32_t y, float*, int32_t* count) {
  gSeen.outlines.emplace_back(x, y);
  *count = 0;
}
const LandscapeGenerators kCounting{&countFull, &countSkip, &countOutline};

class LandscapeJobs : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    gSeen = Seen{};
    InitLandscape();
    ASSERT_NE(GetLandscapeScratchChunk(), nullptr);
    SetLandscapeGenerators(&kCounting);
    PauseTerrainStreaming();
  }
  void TearDown() override { LogClose(); }

  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The window of a focus at (fx, fy), as the frame update sets it.
  static void focus(int32_t fx, int32_t fy) { SetLandscapeFocus(fx - 24, fy - 24); }
  // Steps until every job has run.
  static void drain() {
    for (int i = 0; i < 20 && (GetDirtyChunkQueueLength() > 0 || GetFreeLandscapeJobSlots() < 4); ++i)
      UpdateChunkJobs();
    ASSERT_EQ(GetDirtyChunkQueueLength(), 0);
    ASSERT_EQ(GetFreeLandscapeJobSlots(), 4);
    gSeen = Seen{};
  }
  static std::vector<Key> slotKeys() {
    std::vector<Key> keys;
    for (int32_t s = 0; s < LANDSCAPE_JOB_SLOTS; ++s)
      if (const LandscapeChunk* c = GetLandscapeJobSlot(s)) keys.emplace_back(c->x, c->y);
    return keys;
  }
  static std::vector<Key> queuedKeys() {
    std::vector<Key> keys;
    for (int32_t i = 0; i < GetDirtyChunkQueueLength(); ++i) keys.push_back(GetDirtyChunkQueueKey(i));
    return keys;
  }
  static std::set<Key> chunkKeys() {
    std::set<Key> keys;
    for (const auto& entry : GetLandscapeChunks()) keys.insert(entry.first);
    return keys;
  }
};

TEST_F(LandscapeJobs, TheBootFillsTheIndexTableAndMakesTheScratchChunkOnce) {
  const uint16_t* indices = GetLandscapeIndexTable();
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[12345], 12345);
  EXPECT_EQ(indices[65535], 65535);
  const LandscapeChunk* scratch = GetLandscapeScratchChunk();
  EXPECT_EQ(scratch->newVertCount, MAX_VERTICES);
  EXPECT_EQ(scratch->newSeaVertCount, MAX_VERTICES);
  EXPECT_EQ(scratch->newSkirtVertCount, MAX_VERTICES);
  EXPECT_EQ(scratch->contourVertCount, MAX_VERTICES);
  EXPECT_EQ(logLines("Generating newVertCount 32768 newSeaVertCount 32768 newSkirtVertCount 32768"), 1);
}

TEST_F(LandscapeJobs, TheWindowAroundTheFocusMakesSixteenChunksAndQueuesThemInRowOrder) {
  focus(512, 512);
  const LandscapeFocusWindow w = GetLandscapeFocusWindow();
  EXPECT_EQ(w.x0, 480);
  EXPECT_EQ(w.y0, 480);
  EXPECT_EQ(w.x1, 528);
  EXPECT_EQ(w.y1, 528);
  ASSERT_EQ(GetLandscapeChunks().size(), 16u);
  for (const auto& [key, chunk] : GetLandscapeChunks()) {
    EXPECT_TRUE(chunk.queued && chunk.top) << key.first << "," << key.second;
    EXPECT_FALSE(chunk.inJob);
  }
  EXPECT_EQ(logLines("Making chunk"), 16);
  EXPECT_EQ(logLines("Making chunk 528,496 { 480,480 -> 528,528 }"), 1);
  const std::vector<Key> queue = queuedKeys();
  ASSERT_EQ(queue.size(), 16u);
  EXPECT_EQ(queue[0], Key(480, 480));
  EXPECT_EQ(queue[1], Key(496, 480));
  EXPECT_EQ(queue[4], Key(480, 496));

  // The same focus again makes nothing.
  focus(512, 512);
  EXPECT_EQ(logLines("Making chunk"), 16);
  EXPECT_EQ(GetDirtyChunkQueueLength(), 16);
}

TEST_F(LandscapeJobs, AFocusWhoseWindowWouldStartOffTheMapLeavesTheWindowAsItWas) {
  focus(512, 512);
  struct Case {
    int32_t x, y;  // as SetLandscapeFocus takes them
  };
  for (const Case& c : {Case{1024, 0}, Case{0, 1024}, Case{-16, 100}, Case{100, -20}, Case{INT32_MIN, 0}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    SetLandscapeFocus(c.x, c.y);
    EXPECT_EQ(GetLandscapeFocusWindow().x0, 480);
    EXPECT_EQ(GetLandscapeFocusWindow().y1, 528);
    EXPECT_EQ(GetLandscapeChunks().size(), 16u);
  }
  // Truncation toward zero: a focus just past the map's lower edge still opens at chunk 0, and one
  // near the far edge reaches keys past the map.
  SetLandscapeFocus(-15, 1008);
  EXPECT_EQ(GetLandscapeFocusWindow().x0, 0);
  EXPECT_EQ(GetLandscapeFocusWindow().y1, 1056);
}

TEST_F(LandscapeJobs, MovingTheFocusOneChunkRightMakesFourAndDumpsFourOneOfThemAStepLate) {
  focus(512, 512);
  UpdateChunkJobs();  // the first row of four takes the slots
  EXPECT_EQ(slotKeys(), (std::vector<Key>{{480, 480}, {496, 480}, {512, 480}, {528, 480}}));

  focus(528, 512);
  EXPECT_EQ(logLines("Making chunk"), 20);
  EXPECT_NE(FindLandscapeChunk(544, 528), nullptr);
  UpdateChunkJobs();
  // The first row ran; the second row took the slots, (480, 496) among them, so it stays a step.
  EXPECT_EQ(gSeen.fullRegens.size(), 4u);
  EXPECT_EQ(slotKeys(), (std::vector<Key>{{480, 496}, {496, 496}, {512, 496}, {528, 496}}));
  EXPECT_EQ(logLines("Dumping chunk"), 4);
  EXPECT_EQ(logLines("Dumping chunk 480,496 { 496,480 -> 544,528 }"), 1);
  EXPECT_EQ(FindLandscapeChunk(480, 480), nullptr);
  ASSERT_NE(FindLandscapeChunk(480, 496), nullptr);
  EXPECT_TRUE(FindLandscapeChunk(480, 496)->inJob);
  EXPECT_EQ(GetLandscapeChunks().size(), 17u);

  UpdateChunkJobs();
  EXPECT_EQ(FindLandscapeChunk(480, 496), nullptr);
  EXPECT_EQ(GetLandscapeChunks().size(), 16u);
  for (const auto& [key, chunk] : GetLandscapeChunks()) EXPECT_GE(key.first, 496);
}

TEST_F(LandscapeJobs, MarksBeforeTheJobMergeIntoOneJobWithEveryRequest) {
  focus(512, 512);
  drain();
  DirtyChunk(500, 500);
  EffectDirtyChunk(501, 502);
  DirtyChunkVerts(510, 511);
  DirtyChunk(499, 496);
  EffectDirtyChunk(496, 511);
  EXPECT_EQ(queuedKeys(), (std::vector<Key>{{496, 496}}));
  const LandscapeChunk* c = FindLandscapeChunk(496, 496);
  EXPECT_TRUE(c->top && c->post && c->tweak && c->outline && c->queued);

  UpdateChunkJobs();
  EXPECT_TRUE(gSeen.fullRegens.empty()) << "a job runs a step after it is handed out";
  EXPECT_TRUE(c->inJob);
  UpdateChunkJobs();
  EXPECT_EQ(gSeen.fullRegens, (std::vector<Key>{{496, 496}}));
  EXPECT_TRUE(gSeen.skipVerts.empty());
  EXPECT_EQ(gSeen.outlines, (std::vector<Key>{{496, 496}}));
  EXPECT_EQ(logLines("Update : top[1] post[1] tweak[1]"), 1);
  EXPECT_FALSE(c->top || c->post || c->tweak || c->outline || c->queued || c->inJob);
  EXPECT_EQ(c->newVertCount, 3) << "the chunk took the scratch chunk's lists";
}

TEST_F(LandscapeJobs, EachRequestTakesItsPath) {
  struct Case {
    const char* title;
    void (*mark)(int32_t, int32_t);
    int32_t postDone;  // of the chunk's last full regeneration
    bool full, outline;
  };
  const Case cases[] = {
      {"a vertex tweak is served by a full regeneration", &DirtyChunkVerts, 1, true, true},
      {"a full regeneration", &DirtyChunk, 1, true, true},
      {"a post effect after a regeneration that did not write it", &EffectDirtyChunk, 0, true, false},
      {"a post effect alone", &EffectDirtyChunk, 1, false, false},
  };
  focus(512, 512);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    gSeen.postDone = k.postDone;
    drain();  // every chunk regenerated once more, answering postDone
    gSeen.postDone = 1;
    k.mark(520, 520);
    UpdateChunkJobs();
    UpdateChunkJobs();
    EXPECT_EQ(gSeen.fullRegens.size(), k.full ? 1u : 0u);
    EXPECT_EQ(gSeen.skipVerts.size(), k.full ? 0u : 1u);
    EXPECT_EQ(gSeen.outlines.size(), k.outline ? 1u : 0u);
    DirtyChunk(520, 520);  // the next case starts from a regeneration answering its postDone
  }
}

TEST_F(LandscapeJobs, ThePostEffectAloneRewritesTheShadingAndLeavesTheGeometryAsItWas) {
  SetLandscapeGenerators(nullptr);
  testsupport::FlatLand(25);
  testsupport::Plateau(500, 500, 12, 12, 28);
  DataChunkFillRect(LAYER_BLIGHT, 490, 490, 40, 40, 0.5f);  // the edge distances are written
  focus(512, 512);
  drain();
  const LandscapeChunk* c = FindLandscapeChunk(496, 496);
  ASSERT_EQ(c->postDone, 1);
  ASSERT_GT(c->newVertCount, 0);
  const std::vector<float> positions(c->landPositions, c->landPositions + 3 * c->newVertCount);
  const std::vector<float> normals(c->landNormals, c->landNormals + 3 * c->newVertCount);
  const std::vector<float> shading(c->landShadingA, c->landShadingA + 3 * c->newVertCount);
  const int32_t count = c->newVertCount;
  const int fullBefore = logLines("Generate : FULL_REGEN");

  DataChunkFillRect(LAYER_BLIGHT, 490, 490, 40, 40, 1.0f);
  EffectDirtyChunk(500, 500);
  UpdateChunkJobs();
  UpdateChunkJobs();
  EXPECT_EQ(logLines("Generate : FULL_REGEN"), fullBefore);
  EXPECT_EQ(logLines("Generate : SKIP_VERTS"), 1);
  ASSERT_EQ(c->newVertCount, count);
  EXPECT_EQ(std::memcmp(positions.data(), c->landPositions, 12u * count), 0);
  EXPECT_EQ(std::memcmp(normals.data(), c->landNormals, 12u * count), 0);
  EXPECT_NE(std::memcmp(shading.data(), c->landShadingA, 12u * count), 0) << "the blight shade moved";
}

TEST_F(LandscapeJobs, TheFirstFourQueuedKeysTakeTheSlotsAndTheRestWaitInOrder) {
  gSeen.postDone = 1;  // the post effects below then need no full regeneration
  focus(512, 512);
  drain();
  gSeen.postDone = 1;
  const std::vector<Key> order = {{528, 528}, {480, 496}, {512, 480}, {496, 528}, {480, 480}, {528, 496}};
  for (const Key& k : order) EffectDirtyChunk(k.first + 3, k.second + 5);
  UpdateChunkJobs();
  EXPECT_EQ(slotKeys(), std::vector<Key>(order.begin(), order.begin() + 4));
  EXPECT_EQ(queuedKeys(), std::vector<Key>(order.begin() + 4, order.end()));
  UpdateChunkJobs();
  EXPECT_EQ(gSeen.skipVerts, std::vector<Key>(order.begin(), order.begin() + 4));
  EXPECT_EQ(slotKeys(), std::vector<Key>(order.begin() + 4, order.end()));
}

TEST_F(LandscapeJobs, AKeyWhoseChunkWasDumpedIsDroppedWhenPopped) {
  focus(512, 512);
  drain();
  for (const Key& k : std::vector<Key>{{512, 480}, {512, 496}, {512, 512}, {512, 528}, {480, 480}})
    DirtyChunk(k.first, k.second);
  focus(528, 512);  // (480, 480) leaves the window; the four new chunks queue behind it
  UpdateChunkJobs();
  EXPECT_EQ(FindLandscapeChunk(480, 480), nullptr) << "dumped before its key came up";
  EXPECT_EQ(GetDirtyChunkQueueKey(0), Key(480, 480));
  UpdateChunkJobs();
  EXPECT_EQ(gSeen.fullRegens.size(), 4u);
  EXPECT_EQ(slotKeys(), (std::vector<Key>{{544, 480}, {544, 496}, {544, 512}, {544, 528}}));
  EXPECT_EQ(GetDirtyChunkQueueLength(), 0);
  EXPECT_EQ(FindLandscapeChunk(480, 480), nullptr) << "popping a key never makes a chunk";
}

TEST_F(LandscapeJobs, AChunkMarkedWhileInAJobIsGeneratedAgainByALaterOne) {
  focus(512, 512);
  drain();
  DirtyChunk(500, 500);
  UpdateChunkJobs();
  DirtyChunk(500, 500);
  UpdateChunkJobs();
  UpdateChunkJobs();
  EXPECT_EQ(gSeen.fullRegens.size(), 1u);
  EXPECT_EQ(gSeen.skipVerts.size(), 1u) << "the flags went with the first job; the second finds none";
}

TEST_F(LandscapeJobs, ABorderMarkReachesTheChunksOnBothSides) {
  focus(512, 512);
  drain();
  DirtyChunksAround(496, 496);
  EXPECT_EQ(queuedKeys(), (std::vector<Key>{{496, 496}, {480, 496}, {496, 480}, {480, 480}}));
  for (const Key& k : queuedKeys()) EXPECT_TRUE(FindLandscapeChunk(k.first, k.second)->top);
  drain();
  DirtyChunkVertsAround(505, 505);  // all four cells in one chunk: one key
  EXPECT_EQ(queuedKeys(), (std::vector<Key>{{496, 496}}));
  EXPECT_TRUE(FindLandscapeChunk(496, 496)->tweak);
  drain();
  EffectDirtyChunksAround(512, 528);
  EXPECT_EQ(queuedKeys(), (std::vector<Key>{{512, 528}, {496, 528}, {512, 512}, {496, 512}}));
  EXPECT_TRUE(FindLandscapeChunk(496, 512)->post);
  EXPECT_FALSE(FindLandscapeChunk(496, 512)->top);
}

TEST_F(LandscapeJobs, ARadiusMarksTheLatticeOfChunksAroundTheCell) {
  focus(512, 512);
  drain();
  DirtyChunksInRadius(504.7f, 504.2f, 0.0f);
  std::set<Key> marked;
  for (const Key& k : queuedKeys()) marked.insert(k);
  std::set<Key> expected;
  for (int32_t y : {480, 496, 512})
    for (int32_t x : {480, 496, 512}) expected.insert({x, y});
  EXPECT_EQ(marked, expected);
  for (const Key& k : expected) {
    const LandscapeChunk* c = FindLandscapeChunk(k.first, k.second);
    EXPECT_TRUE(c->tweak && c->outline && !c->top);
  }
  drain();
  DirtyChunksInRadius(500.0f, 500.0f, 40.0f);  // h = 48: every chunk of the window
  EXPECT_EQ(GetDirtyChunkQueueLength(), 16);
  drain();
  DirtyChunksInRadius(500.0f, 500.0f, 1e30f);  // the whole map, walked once
  EXPECT_EQ(GetDirtyChunkQueueLength(), 16);
}

TEST_F(LandscapeJobs, MarksPastTheMapLimitOrWithoutAChunkChangeNothing) {
  focus(512, 512);
  drain();
  const std::set<Key> before = chunkKeys();
  DirtyChunk(16384 + 496, 496);
  DirtyChunk(496, 16384 + 496);
  DirtyChunk(-16, 496);
  DirtyChunkVerts(0, 0);
  EffectDirtyChunk(1000, 1000);
  DirtyChunksAround(100, 100);
  DirtyChunksInRadius(-1e12f, 500.0f, 10.0f);
  DirtyChunksInRadius(500.0f, std::nanf(""), 10.0f);
  EXPECT_EQ(GetDirtyChunkQueueLength(), 0);
  EXPECT_EQ(chunkKeys(), before);
  UpdateChunkJobs();
  EXPECT_EQ(GetFreeLandscapeJobSlots(), 4);
}

TEST_F(LandscapeJobs, BeforeTheBootNoJobIsHandedOut) {
  GameResetAll();  // the scratch chunk is gone again
  SetLandscapeGenerators(&kCounting);
  focus(512, 512);
  UpdateChunkJobs();
  UpdateChunkJobs();
  EXPECT_EQ(GetFreeLandscapeJobSlots(), 4);
  EXPECT_EQ(GetDirtyChunkQueueLength(), 16);
  EXPECT_TRUE(gSeen.fullRegens.empty());
  InitLandscape();
  SetLandscapeGenerators(&kCounting);
  UpdateChunkJobs();
  UpdateChunkJobs();
  EXPECT_EQ(gSeen.fullRegens.size(), 4u);
}

TEST_F(LandscapeJobs, ASecondStartUpKeepsMeshing) {
  InitLandscape();
  SetLandscapeGenerators(&kCounting);
  ASSERT_NE(GetLandscapeScratchChunk(), nullptr);
  EXPECT_EQ(logLines("could not be built"), 0);
  focus(512, 512);
  UpdateChunkJobs();
  UpdateChunkJobs();
  EXPECT_EQ(gSeen.fullRegens.size(), 4u);
}

}  // namespace
