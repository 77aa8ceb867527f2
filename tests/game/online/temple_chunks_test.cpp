// The temple chunks: a generated world saved and loaded back by kind name, the length, every older
// version's layout with the old kind numbering and the integer base height, and bad records: off
// the map, of a kind nothing names, a full pool and a record cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chunk_builder.h"
#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/temple_kinds.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "settlements/temple_chunks.h"
#include "save/save_chunks.h"
#include "settlements/game_names.h"
#include "settlements/temple.h"
#include "support/living_world.h"

namespace {

using chunktest::Builder;
using chunktest::Bytes;

// The index is the version number itself, so slot 0 is null because there is no version 0; cases
// pass their version straight in.
constexpr LoadChunkFn kLoaders[] = {nullptr,      LoadTempleV1, LoadTempleV2, LoadTempleV3, LoadTempleV4, LoadTempleV5,
                                    LoadTempleV6, LoadTempleV7, LoadTempleV8, LoadTempleV9, LoadTempleV10};
constexpr float kZ = testsupport::LivingWorld::kDryLevel * 0.3f;

// One temple as an old chunk holds it.
struct Fields {
  // The defaults make a record the loaders accept, so a bad-record case spoils one field and a
  // plain Fields{} beside it serves as the good record.
  float x = 300.5f, y = 310.5f, z = kZ;
  int32_t number = 12;
  int32_t baseHeight = 9;
  int32_t groundLevel = 25;
  int32_t size = 3;
  float heading = 0.25f;
  int32_t kind = 7;  // an index in the version's numbering, or (from version 6) a kind
  uint32_t kindId = 0;  // from version 6: this hash when non-zero, else the kind's
  float elapsed = 4.5f;
  int32_t state = TEMPLE_BUILDING;
  int32_t owner = 1;
  int32_t option = 1;
  float belief = 33.0f;
  int32_t flag = 1;
  float health = 0.75f;
};

// Appends one temple in version v's field order. The lengths come to 44 bytes for version 1, then
// 300, 304 and 308, 316 for versions 5 and 6, 320 for 7 to 9 and 324 for 10. A new version needs
// its branch here and a row in the version test.
void record(Builder& b, int v, const Fields& f) {
  b.f32(f.x).f32(f.y).f32(f.z);
  if (v >= 3) b.i32(f.number);
  // The half tells a float from an integer: 9 is stored as 9.5 from version 8 and as plain 9
  // before, and the version test expects exactly those in m_maxZ.
  if (v >= 8)
    b.f32(static_cast<float>(f.baseHeight) + 0.5f);
  else
    b.i32(f.baseHeight);
  // This value, not baseHeight above, is what ends up in the loaded building's m_baseHeight.
  if (v >= 10) b.i32(f.groundLevel);
  b.i32(f.size).f32(f.heading);
  if (v >= 6)
    b.u32(f.kindId ? f.kindId : GameNameHash(f.kind));
  else
    b.i32(f.kind);
  b.f32(f.elapsed).i32(f.state).i32(f.owner);
  if (v == 1) b.fill(4);
  if (v == 2 || v == 3) b.fill(260);  // version 2: the first 40 bytes of the oldest, then 260
  if (v == 4) b.fill(256).i32(f.option).fill(4);
  if (v >= 5) {
    b.fill(256).i32(f.option);
    // Belief takes the first four of the eight filler bytes, so version 9 records stay as long as
    // version 8 ones.
    if (v >= 9)
      b.f32(f.belief).fill(4);
    else
      b.fill(8);
    b.i32(f.flag);
    if (v >= 7) b.f32(f.health);
  }
}

// Tests build chunks with chunkOf or SaveTemplesChunk, load them into the world's temple pool,
// then read the pool and the log, where skipped records leave their lines.
class TempleChunks : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    // Static, because the rows in the global boot tables are built from these arrays and outlive
    // SetUp.
    static char name[] = "Shrine", description[] = "A place";
    for (int kind = 0; kind < 16; ++kind)
      gBootTables.templeTypes[kind] = TempleTypeRow{TEMPLE_KIND_HASHES[kind], 3, 3, name, description, 20, 8.0f, 1.5f};
    ApplyTempleTypes();
    G->playerAllegiance = 0;
  }
  void TearDown() override { LogClose(); }

  // Records stand back to back with no header or count, so the chunk's length alone tells how many
  // there are.
  Bytes chunkOf(int v, const std::vector<Fields>& temples) {
    Builder b;
    for (const Fields& f : temples) record(b, v, f);
    return b.bytes;
  }
  // Empties the pool between cases. Free returns the next temple, which is why the loop has no
  // step of its own. The loaded mark is zeroed too, or a later check for 1 could pass on an
  // earlier load's mark.
  void clearTemples() {
    for (Temple* t = G->temples.First(); t;) {
      t->Release();
      t = G->temples.Free(t);
    }
    G->loadedFromSave[SAVE_LOADED_TEMPLES] = 0;
  }
  std::vector<Temple*> temples() {
    std::vector<Temple*> out;
    for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) out.push_back(t);
    return out;
  }
  // Counts matches in the whole log so far. Clearing temples does not clear the log, so a caller
  // that repeats loads must compare counts from before and after.
  int lines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(TempleChunks, TemplesComeBackByTheNameOfTheirKind) {
  const int32_t kinds[] = {TEMPLE_STORY, TEMPLE_SETTLEMENT, TEMPLE_HEAD, TEMPLE_SHRINE_LAND_EXP};
  for (int i = 0; i < 4; ++i) {
    Temple* t = AllocTemple();
    ASSERT_NE(t, nullptr);
    t->Init(100.5f + 100 * i, 200.5f, kZ, 0.5f * i, kinds[i], i % 2, i % 2, 3, i == 2);
    t->m_id = 40 + i;
    // Set after Init so that its starting values cannot replace these, and different for each
    // temple so that swapped records show.
    t->m_buildElapsed = 1.5f * i;
    t->building.m_health = 0.5f + 0.1f * i;
    t->building.m_belief = 10.0f * i;
    t->building.m_state = i == 3 ? TEMPLE_COMPLETE : TEMPLE_BUILDING;
  }
  const Bytes chunk = chunktest::savedBy(SaveTemplesChunk);
  ASSERT_EQ(chunk.size(), 4u * 324);
  const std::vector<Temple*> before = temples();
  struct Was {
    float x, heading, maxZ, elapsed, health, belief;
    int32_t id, kind, owner, placed, pending, state, size, baseHeight, floater;
  };
  // The values are copied out because clearTemples frees the temples that the pointers in before
  // refer to.
  std::vector<Was> was;
  for (const Temple* t : before) {
    const Building& b = t->building;
    // A temple with a reward pending is expected back with its floater showing, whatever it had
    // when saved, hence the forced 1 in the last field.
    was.push_back(Was{b.X(), b.m_heading, t->m_maxZ, t->m_buildElapsed, b.m_health, b.m_belief, t->m_id, b.m_kind,
                      b.m_Allegiance, t->m_placed, t->m_rewardPending, b.m_state, b.m_size, b.m_baseHeight,
                      t->m_rewardPending ? 1 : b.m_showFloater});
  }
  clearTemples();
  chunktest::loadWith(LoadTempleV10, chunk);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TEMPLES], 1);
  const std::vector<Temple*> after = temples();
  ASSERT_EQ(after.size(), was.size());
  for (size_t i = 0; i < was.size(); ++i) {
    SCOPED_TRACE(i);
    // With four temples, after[0] is matched with was[3], the first one allocated.
    const Was& w = was[was.size() - 1 - i];  // saved head first, loaded each at the head
    const Temple& t = *after[i];
    const Building& b = t.building;
    EXPECT_FLOAT_EQ(b.X(), w.x);
    EXPECT_FLOAT_EQ(b.m_heading, w.heading);
    EXPECT_FLOAT_EQ(t.m_maxZ, w.maxZ);
    EXPECT_FLOAT_EQ(t.m_buildElapsed, w.elapsed);
    EXPECT_FLOAT_EQ(b.m_health, w.health);
    EXPECT_FLOAT_EQ(b.m_belief, w.belief);
    EXPECT_EQ(t.m_id, w.id);
    EXPECT_EQ(b.m_kind, w.kind);
    EXPECT_EQ(b.m_Allegiance, w.owner);
    EXPECT_EQ(t.m_placed, w.placed);
    EXPECT_EQ(t.m_rewardPending, w.pending);
    EXPECT_EQ(b.m_state, w.state);
    EXPECT_EQ(b.m_size, w.size);
    EXPECT_EQ(b.m_baseHeight, w.baseHeight);
    EXPECT_EQ(b.m_showFloater, w.floater);
  }
  // The kind travels as the hash of its name: the head's record names "head".
  const size_t headRecord = 1;  // the head is the second in save order
  // The kind sits 32 bytes into a version 10 record, after eight 4-byte fields, lowest byte first.
  // For record 1 that is bytes 356 to 359 of the chunk.
  const uint32_t id = uint32_t(chunk[headRecord * 324 + 32]) | uint32_t(chunk[headRecord * 324 + 33]) << 8 |
                      uint32_t(chunk[headRecord * 324 + 34]) << 16 | uint32_t(chunk[headRecord * 324 + 35]) << 24;
  EXPECT_EQ(id, GameNameHash(TEMPLE_HEAD));
  EXPECT_EQ(GameNameKind(id), TEMPLE_HEAD);
}

TEST_F(TempleChunks, AWorldWithoutTemplesWritesAnEmptyChunk) {
  EXPECT_TRUE(chunktest::savedBy(SaveTemplesChunk).empty());
  chunktest::loadWith(LoadTempleV10, {});
  EXPECT_EQ(G->temples.activeCount, 0);
  // The mark says that the chunk was read, not that it held a temple.
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TEMPLES], 1);
}

TEST_F(TempleChunks, EveryVersionReadsItsLayoutAndTheOldKindNumbering) {
  struct Case {
    int version;
    int32_t storedKind;
    int32_t wantKind;
  };
  // Up to version 5 the stored index is translated: 2 stays 2, but 7 becomes 8, 9 becomes 10 and
  // 14 becomes 15. From version 6 the name's hash is stored, so 8 comes back as 8.
  const Case cases[] = {{1, 2, 2},   {2, 7, 8},   {3, 7, TEMPLE_HEAD}, {3, 6, TEMPLE_HEALING}, {4, 9, 10},
                        {5, 14, 15}, {6, 8, 8},   {7, 3, 3},           {8, 15, 15},            {9, 5, 5},
                        {10, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " kind " << c.storedKind);
    clearTemples();
    Fields f;
    f.kind = c.storedKind;
    const Bytes chunk = chunkOf(c.version, {f});
    // Ties the layout written by record() to the length the game uses for that version.
    EXPECT_EQ(static_cast<int32_t>(chunk.size()), TempleRecordBytes(c.version));
    chunktest::loadWith(kLoaders[c.version], chunk);
    ASSERT_EQ(G->temples.activeCount, 1);
    const Temple& t = *G->temples.First();
    const Building& b = t.building;
    const int v = c.version;
    EXPECT_EQ(b.m_kind, c.wantKind);
    EXPECT_FLOAT_EQ(b.X(), 300.5f);
    EXPECT_FLOAT_EQ(b.m_heading, 0.25f);
    EXPECT_FLOAT_EQ(t.m_buildElapsed, 4.5f);
    EXPECT_EQ(b.m_state, TEMPLE_BUILDING);
    EXPECT_EQ(b.m_Allegiance, 1);
    EXPECT_EQ(b.m_size, 3);
    // An integer base height comes back as its float; from version 8 it is stored as one.
    EXPECT_FLOAT_EQ(t.m_maxZ, v >= 8 ? 9.5f : 9.0f);
    if (v >= 3) {
      EXPECT_EQ(t.m_id, 12);
    }
    // Fields a version does not store must load as 0: version 3 has neither, version 4 only the
    // first.
    EXPECT_EQ(t.m_placed, v >= 4 ? 1 : 0);
    EXPECT_EQ(t.m_rewardPending, v >= 5 ? 1 : 0);
    // A stored flag shows the floater; without one the kind decides, as a fresh temple's does.
    if (v >= 5) {
      EXPECT_EQ(b.m_showFloater, 1);
    }
    if (v >= 7) {
      EXPECT_FLOAT_EQ(b.m_health, 0.75f);
    }
    if (v >= 9) {
      EXPECT_FLOAT_EQ(b.m_belief, 33.0f);
    }
    if (v >= 10) {
      EXPECT_EQ(b.m_baseHeight, 25);
    }
    EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TEMPLES], 1);
  }
}

TEST_F(TempleChunks, BadTemplesAreSkippedWithALineEachAndAFullPoolDropsTheRest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int version;
    Fields bad;
    const char* line;
  };
  std::vector<Case> cases;
  Fields f;
  f.x = 1024.0f;
  cases.push_back({"x = 1024", 7, f, " LoadTempleV7: skipping badtemple x y z 1024.000000 310.500000 "});
  f = Fields{};
  // Ordered comparisons with NaN are false, so a test for y below 0 or past the edge would let it
  // through; the loader must still refuse it.
  f.y = nan;
  cases.push_back({"y not a number", 8, f, " LoadTempleV8: skipping badtemple x y z 300.500000 nan "});
  f = Fields{};
  f.x = -2;
  cases.push_back({"negative x in an old version", 3, f, " LoadTempleV3: skipping badtemple x y z -2.000000"});
  f = Fields{};
  f.kindId = 0x12345678u;
  cases.push_back({"a kind id no name has", 10, f, " LoadTempleV10: skipping badtemple kind "});
  f = Fields{};
  // Needs a version before 6, where record() writes the index as it is instead of hashing a kind's
  // name.
  f.kind = 16;
  cases.push_back({"an old kind index past the table", 5, f, " LoadTempleV5: skipping badtemple kind "});
  f = Fields{};
  f.owner = 9;
  cases.push_back({"an owner no player has", 9, f, " LoadTempleV9: skipping badtemple owner "});
  f = Fields{};
  f.size = 1 << 30;
  cases.push_back({"a footprint no temple has", 6, f, " LoadTempleV6: skipping badtemple size "});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearTemples();
    const int before = lines(c.line);
    // The bad record goes first, so the good one loads only if the loader steps over exactly one
    // record and carries on.
    chunktest::loadWith(kLoaders[c.version], chunkOf(c.version, {c.bad, Fields{}}));
    EXPECT_EQ(G->temples.activeCount, 1) << "the good record still loads";
    EXPECT_EQ(lines(c.line) - before, 1);
  }

  clearTemples();
  Bytes cut = chunkOf(10, {Fields{}, Fields{}});
  // Two records are 648 bytes; one byte less leaves 323 after the first, which is the number in
  // the log line.
  cut.resize(cut.size() - 1);
  chunktest::loadWith(LoadTempleV10, cut);
  EXPECT_EQ(G->temples.activeCount, 1);
  EXPECT_EQ(lines(" LoadTempleV10: skipping a record cut short (323 bytes left) "), 1);

  clearTemples();
  // All these records share one number, 12, and still fill the pool, so repeated ids are not
  // refused. The two left over are reported in a single line, not one each.
  chunktest::loadWith(LoadTempleV10, chunkOf(10, std::vector<Fields>(TEMPLE_POOL_SIZE + 2)));
  EXPECT_EQ(G->temples.activeCount, TEMPLE_POOL_SIZE);
  EXPECT_EQ(lines(" LoadTempleV10: the temple pool is full, 2 temples dropped "), 1);
}

}  // namespace
