// The chunks of trees and rocks, wolves, treasure and swamps: a generated world saved and loaded
// back, the lengths, the older tree versions with their type numbering and burn states, positions
// off the map, full pools, and damaged chunks that skip what is damaged with one line each.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "chunk_builder.h"
#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "settlements/tree_chunks.h"
#include "qxcrt/qxcrt.h"
#include "save/save_chunks.h"
#include "settlements/abode_bands.h"
#include "settlements/tree_rock.h"
#include "support/living_world.h"

namespace {

using chunktest::Bytes;

// Adds tree records to the shared chunk builder. tree() returns this derived type, so several
// records can be chained in one expression.
struct Builder : chunktest::Builder {
  // One tree record: the burn state only from version 3 on.
  Builder& tree(int version, float x, float y, float z, int32_t type, float burn = 0) {
    // Seven four-byte fields make 28 bytes, and the burn state brings a record to 32 from version
    // 3 on. The 0.5 is the value that must come back as animTimer.
    f32(x).f32(y).f32(z).i32(type).i32(3).f32(0.5f).f32(1.25f);
    if (version >= 3) f32(burn);
    return *this;
  }
};

Bytes saved(SaveChunkFn save) { return chunktest::savedBy(save); }
void load(LoadChunkFn loader, const Bytes& chunk) { chunktest::loadWith(loader, chunk); }

// Indexed by version number. Versions start at 1, so slot 0 is only a placeholder and must not be
// called.
constexpr LoadChunkFn kTreeLoaders[] = {nullptr, LoadTreeV1, LoadTreeV2, LoadTreeV3, LoadTreeV4};
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Gives the chunk tests a living world with an open log, object sizes for types 0 to 21, and
// helpers that count log text and empty the trees between loads.
class WorldObjectChunks : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override {
    // The log has to be open before a loader runs, because the tests judge skipped records by the
    // text found in it.
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    // Trees 0..14 and rocks 15..21 of one cell, type 4 of two.
    for (int type = 0; type < 22; ++type) {
      const int side = type == 4 ? 2 : 1;
      gBootTables.mapObjectValues[type] = MapObjectValueRow{type, side, side, 0.8f, 0.8f, 1.0f, 0};
    }
  }
  void TearDown() override { LogClose(); }

  // Counts occurrences of the text in the whole log so far, not since the last load. A test that
  // loads several chunks takes the count before and compares the difference.
  int lines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  int corruptionLines() { return lines("SaveLoadCorruption : "); }

  // Empties the pool and undoes what a tree load leaves in the world, so that the next load has to
  // set the marked tree and the loaded flag itself.
  void clearTrees() {
    for (TreeRock* t = G->treeRocks.First(); t;) {
      // Remove comes before Free, while the node is still in use; callers rely on the id grid
      // being empty afterwards. Free hands back the node to go on with, so the loop never steps
      // from a freed one.
      t->Remove();
      t = G->treeRocks.Free(t);
    }
    G->rememberedTreeNode = nullptr;
    G->rememberedTree = -1;
    G->loadedFromSave[SAVE_LOADED_TREES] = 0;
  }
  // Follows the pool's list, where a new node goes in at the head: the last tree created or loaded
  // is element 0.
  std::vector<TreeRock*> trees() {
    std::vector<TreeRock*> out;
    for (TreeRock* t = G->treeRocks.First(); t; t = G->treeRocks.Next(t)) out.push_back(t);
    return out;
  }
  // The grid is stored row by row. There is no range check, so x and y must both lie within 0 to
  // MAP_CELL_SIDE - 1.
  static uint16_t idAt(int x, int y) { return G->treeRockIdGrid[y * MAP_CELL_SIDE + x]; }
};

// ---- trees and rocks ---------------------------------------------------------------------------

TEST_F(WorldObjectChunks, TreesAndRocksComeBackWithTheMarkedOneAndTheirBurnStates) {
  // Saving walks the list newest first and loading puts each record at the head, so one round trip
  // reverses the list. That is why the loaded trees can be compared with this array index by
  // index.
  struct Made {
    int32_t type;
    float x, y, z;
  };
  const std::vector<Made> made = {{2, 100.4f, 100.5f, 7.5f}, {4, 200.5f, 210.5f, 7.5f}, {17, 300.5f, 600.5f, 8.1f},
                                  {9, 900.5f, 20.5f, 7.5f}};
  for (const Made& m : made) ASSERT_NE(CreateTreeRock(m.type, m.x, m.y, m.z, 0.3f * m.type, 2), nullptr);
  std::vector<TreeRock*> before = trees();  // newest first
  // With the newest first, before[1] is made[2], the type 17 rock, and before[2] is made[1], the
  // two-cell type 4 tree. After loading they are after[2] and after[1].
  before[1]->animTimer = 0.75f;
  before[2]->SetBurnLevel(0.0f);  // burnt out
  before[2]->CommitBurnLevel();
  G->rememberedTreeNode = before[1];

  const Bytes chunk = saved(SaveTreesChunk);
  // The marked index takes 4 bytes and each of the four records 32, which makes 132.
  ASSERT_EQ(chunk.size(), 4u + 32 * made.size());
  EXPECT_EQ(chunk[0], 1) << "the marked tree is the second in save order";

  clearTrees();
  // This cell lay under the type 4 tree. Finding it empty shows that the ids checked after the
  // load were written by the load.
  ASSERT_EQ(idAt(200, 210), TREE_ROCK_NONE);
  load(LoadTreeV4, chunk);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TREES], 1);
  const std::vector<TreeRock*> after = trees();
  ASSERT_EQ(after.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    const Made& m = made[i];  // loaded in save order, each at the head: the oldest comes first
    const TreeRock& t = *after[i];
    EXPECT_EQ(t.type, m.type);
    EXPECT_FLOAT_EQ(t.x, m.x);
    EXPECT_FLOAT_EQ(t.y, m.y);
    EXPECT_FLOAT_EQ(t.z, m.z);
    EXPECT_FLOAT_EQ(t.angle, 0.3f * m.type);
    // The transform is not among the record's fields, so it has to be rebuilt from the loaded
    // angle at the 0.003 model scale.
    EXPECT_FLOAT_EQ(t.transform[0], std::cos(t.angle) * 0.003f);
    EXPECT_FLOAT_EQ(t.transform[1], -std::sin(t.angle) * 0.003f);
    EXPECT_EQ(t.tapsLeft, 2);
    EXPECT_EQ(idAt(static_cast<int>(m.x), static_cast<int>(m.y)), G->treeRocks.IndexOf(&t)) << "the grid names it";
  }
  EXPECT_FLOAT_EQ(after[2]->animTimer, 0.75f);
  EXPECT_TRUE(after[1]->IsBurntOut());
  EXPECT_FALSE(after[0]->IsBurntOut());
  // This must stop the test when no tree is marked, since -1 would index before the start of the
  // node array below.
  ASSERT_GE(G->rememberedTree, 0);
  EXPECT_EQ(&G->treeRocks.nodes[G->rememberedTree], after[2]) << "the marked tree follows its record";
  EXPECT_EQ(world().fakes().calls("AddToFireGrid"), 0) << "burnt out is not burning";
  EXPECT_EQ(corruptionLines(), 0);
}

// With no marked tree the index is -1, four 0xFF bytes. Loading a chunk without records still
// raises the loaded flag, so an empty map counts as loaded.
TEST_F(WorldObjectChunks, AWorldWithoutTreesWritesTheMarkedIndexAlone) {
  const Bytes chunk = saved(SaveTreesChunk);
  EXPECT_EQ(chunk, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  load(LoadTreeV4, chunk);
  EXPECT_EQ(G->treeRocks.activeCount, 0);
  EXPECT_EQ(G->rememberedTree, -1);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TREES], 1);
}

TEST_F(WorldObjectChunks, OlderTreeVersionsReadTheirLayoutsAndTheOldTypeNumbering) {
  // These heights are 6.0 and 9.0, in bands 0 and 2. The 24.5 step used below gives 7.35, which
  // falls between them in band 1.
  const float low = 20 * 0.3f, high = 30 * 0.3f;  // below loc2Start, above loc3Start
  ASSERT_EQ(GetAltitudeBand(high), 2);
  ASSERT_EQ(GetAltitudeBand(low), 0);
  struct Case {
    int version;
    int32_t storedType;
    float z;
    int32_t wantType;
    int wantFlag;
  };
  // Only version 3 renumbers here. A tree gains five per band: type 2 in band 2 becomes 12, and
  // type 4 in band 1 becomes 9. Rock 6 becomes 16. Version 1 leaves the loaded flag at 0.
  const Case cases[] = {
      {1, 2, high, 2, 0},   {2, 2, high, 2, 1},  {4, 12, high, 12, 1},
      {3, 2, high, 12, 1},  // a tree takes the band of its height
      {3, 2, low, 2, 1},    {3, 4, 24.5f * 0.3f, 9, 1},  // the middle band
      {3, 6, low, 16, 1},   // an old rock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " type " << c.storedType);
    clearTrees();
    Builder b;
    // Version 1 has no marked index, so its records start at byte 0. From version 2 on, index 0
    // marks the single record that follows.
    if (c.version >= 2) b.i32(0);
    b.tree(c.version, 50.5f, 60.5f, c.z, c.storedType);
    load(kTreeLoaders[c.version], b.bytes);
    ASSERT_EQ(G->treeRocks.activeCount, 1);
    EXPECT_EQ(G->treeRocks.First()->type, c.wantType);
    EXPECT_FLOAT_EQ(G->treeRocks.First()->animTimer, 0.5f);
    EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TREES], c.wantFlag);
    EXPECT_EQ(G->rememberedTree, c.version >= 2 ? G->treeRocks.IndexOf(G->treeRocks.First()) : -1);
  }
  EXPECT_EQ(corruptionLines(), 0);
}

TEST_F(WorldObjectChunks, ATreeSavedBurningBurnsOnAndOneBurntOutStaysOut) {
  Builder b;
  b.i32(-1);
  // Passing 3 for the second record changes nothing in the bytes, as versions 3 and 4 both write
  // the burn state. In the record 0 is untouched and 1.0 is burnt out, the reverse of
  // SetBurnLevel, which takes the foliage left.
  b.tree(4, 40.5f, 41.5f, 7.5f, 3, 0.25f).tree(3, 42.5f, 43.5f, 7.5f, 3, 1.0f);
  load(LoadTreeV4, b.bytes);
  const std::vector<TreeRock*> loaded = trees();
  ASSERT_EQ(loaded.size(), 2u);
  // The second record was put at the head last, so it comes first here.
  const TreeRock& burnt = *loaded[0];
  const TreeRock& burning = *loaded[1];
  EXPECT_TRUE(burnt.IsBurntOut());
  EXPECT_FALSE(burning.IsBurntOut());
  // The burn level is set with the 0.75 of foliage left: 0.25 of it is gone.
  EXPECT_FLOAT_EQ(burning.burnShown, 0.25f);
  ASSERT_EQ(world().fakes().calls("AddToFireGrid"), 1) << "only the burning one joins the fire grid";
  const std::vector<double> args = world().fakes().lastArgs("AddToFireGrid");
  EXPECT_EQ(args[0], 2) << "a tree's object kind";
  EXPECT_FLOAT_EQ(static_cast<float>(args[1]), 40.5f);
}

TEST_F(WorldObjectChunks, TreesOffTheMapOrOfNoTypeAreSkippedInEveryVersion) {
  for (int version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    clearTrees();
    // clearTrees does not touch the log, so lines from earlier versions are still in it.
    const int before = corruptionLines();
    Builder b;
    if (version >= 2) b.i32(3);  // the marked one is the fourth record, skipped
    // Five records each break one rule: x too large, y negative, x not a number, a type past the
    // table, z not a number. The last one stands in the corner cell 1023, 1023 and must load,
    // which shows that a bad record does not end the chunk.
    b.tree(version, 5000, 10.5f, 7.5f, 1)
        .tree(version, 10.5f, -1, 7.5f, 1)
        .tree(version, kNan, 10.5f, 7.5f, 1)
        .tree(version, 10.5f, 10.5f, 7.5f, 40)
        .tree(version, 12.5f, 10.5f, kNan, 1)
        .tree(version, 1023.5f, 1023.5f, 7.5f, 1);
    load(kTreeLoaders[version], b.bytes);
    EXPECT_EQ(G->treeRocks.activeCount, 1);
    EXPECT_EQ(idAt(1023, 1023), G->treeRocks.IndexOf(G->treeRocks.First()));
    EXPECT_EQ(corruptionLines() - before, 5);
    EXPECT_EQ(G->rememberedTree, -1) << "the marked record was skipped";
  }
  EXPECT_EQ(lines(" LoadTreeV2: skipping badtree x y z 5000.000000 10.500000 7.500000 "), 1);
  EXPECT_EQ(lines(" LoadTreeV4: skipping badtree type 40 "), 1);
}

TEST_F(WorldObjectChunks, DamagedTreeChunksStopAtTheDamage) {
  // Two bytes cannot hold even the marked index, so the chunk is refused as a whole.
  load(LoadTreeV3, Bytes{1, 2});
  EXPECT_EQ(lines("LoadTreeV3: skipping damaged chunk of 2 bytes"), 1);
  Builder b;
  b.i32(-1);
  b.tree(4, 10.5f, 10.5f, 7.5f, 1).tree(4, 20.5f, 20.5f, 7.5f, 1);
  // The chunk shrinks from 68 to 63 bytes. The index and first record use 36 of them, leaving 27
  // of the second record's 32, so only the first tree loads.
  b.bytes.resize(b.bytes.size() - 5);
  load(LoadTreeV4, b.bytes);
  EXPECT_EQ(G->treeRocks.activeCount, 1);
  EXPECT_EQ(lines("LoadTreeV4: skipping a record cut short (27 bytes left)"), 1);
}

// ---- wolves --------------------------------------------------------------------------------------

TEST_F(WorldObjectChunks, WolvesComeBackAndAFullPoolDropsTheRest) {
  for (int i = 0; i < 3; ++i) {
    Wolf* w = G->wolves.Allocate();
    w->Init(100.0f + i, 200.0f + i, 0.0f, 0.5f * i);
  }
  const Bytes chunk = saved(SaveWolvesChunk);
  // A wolf record is 12 bytes: x, y and heading.
  ASSERT_EQ(chunk.size(), 36u);
  G->wolves.Reset();
  load(LoadWolfsV1, chunk);
  ASSERT_EQ(G->wolves.activeCount, 3);
  const Wolf* w = G->wolves.First();  // saved head first, loaded at the head: the first made
  EXPECT_FLOAT_EQ(w->position[0], 100);
  EXPECT_FLOAT_EQ(w->position[1], 200);
  EXPECT_FLOAT_EQ(w->heading, 0);

  Builder more;
  // Three wolves are already in the pool, and loading adds to them rather than replacing them.
  // Nine more overfill it by two.
  for (int i = 0; i < 9; ++i) more.f32(300).f32(300).f32(1);
  // This wolf is off the map and comes when the pool is already full, yet it must still get its
  // own line.
  more.f32(-3).f32(300).f32(1);
  load(LoadWolfsV1, more.bytes);
  EXPECT_EQ(G->wolves.activeCount, WOLF_POOL_SIZE);
  EXPECT_EQ(lines("LoadWolfsV1: the wolf pool is full, 2 dropped"), 1);
  EXPECT_EQ(lines(" LoadWolfsV1: skipping badwolf x y -3.000000 300.000000 "), 1);
}

// ---- treasure ------------------------------------------------------------------------------------

TEST_F(WorldObjectChunks, TreasureComesBackWithoutItsKindAndOffTheMapIsSkipped) {
  // The assignment below hands the node its own links back. They tie it into the pool's list, and
  // overwriting them would lose the chest from the walk over active nodes.
  Treasure* chest = G->treasure.Allocate();
  *chest = Treasure{chest->links, 0xC0FFEEu, 321.5f, 654.5f, 6.0f, 5.5f, 1, 90.0f, 3, nullptr, nullptr, nullptr, nullptr, {}, {}, 0.0f, 0.0f, {}};
  const Bytes chunk = saved(SaveTreasuresChunk);
  // Seven four-byte fields: x, y, z, buried height, state, card hash and heading. The kind, 3 in
  // this chest, has no place among them.
  ASSERT_EQ(chunk.size(), 28u);
  G->treasure.Reset();

  Builder b;
  // The bad records are appended to a chunk that was really saved, so the good chest has to
  // survive what follows it.
  b.bytes = chunk;
  b.f32(5000).f32(10).f32(1).f32(1).i32(0).u32(0).f32(0);    // off the map
  b.f32(10).f32(10).f32(1).f32(1).i32(9).u32(0).f32(0);      // no such state
  load(LoadTreasuresV1, b.bytes);
  ASSERT_EQ(G->treasure.activeCount, 1);
  const Treasure& t = *G->treasure.First();
  EXPECT_FLOAT_EQ(t.x, 321.5f);
  EXPECT_FLOAT_EQ(t.y, 654.5f);
  EXPECT_FLOAT_EQ(t.z, 6.0f);
  EXPECT_FLOAT_EQ(t.buriedZ, 5.5f);
  EXPECT_EQ(t.state, 1);
  EXPECT_EQ(t.cardHash, 0xC0FFEEu);
  EXPECT_FLOAT_EQ(t.heading, 90.0f);
  EXPECT_EQ(t.kind, 0) << "the kind is not kept";
  // Init is given depth 1 and kind 0, while the buried height checked above must still be the 5.5
  // of the record.
  const std::vector<double> init = world().fakes().lastArgs("Treasure::Init");
  ASSERT_EQ(init.size(), 7u);
  EXPECT_EQ(init[4], 1.0) << "depth";
  EXPECT_EQ(init[6], 0.0) << "kind";
  // The treasure load raises the trees' flag, although no tree chunk is loaded in this test.
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_TREES], 1);
  EXPECT_EQ(lines(" LoadTreasuresV1: skipping badtreasure x y z 5000.000000 10.000000 1.000000 "), 1);
  EXPECT_EQ(lines(" LoadTreasuresV1: skipping badtreasure state 9 "), 1);
}

// ---- swamps --------------------------------------------------------------------------------------

TEST_F(WorldObjectChunks, SwampsAndTheirVisiblePuddlesComeBack) {
  SwampPuddle* shown = G->swampPuddles.Allocate();
  shown->Init(100.5f, 120.5f, 7.5f, 3, 2, nullptr);
  shown->fade = 0.5f;
  SwampPuddle* hidden = G->swampPuddles.Allocate();
  hidden->Init(140, 150, 7.5f, 2, 0, nullptr);  // amount 0: not saved
  Swamp* swamp = G->swamps.Allocate();
  ASSERT_TRUE(swamp->Init(130, 140, 0.5f));

  const Bytes chunk = saved(SaveSwampsChunk);
  // A count of 4 bytes, one puddle of 16 (three floats and two 16-bit numbers) and one swamp of
  // 12. The swamps have no count of their own: they fill the rest of the chunk.
  ASSERT_EQ(chunk.size(), 4u + 16 + 12);
  EXPECT_EQ(chunk[0], 1);
  for (SwampPuddle* p = G->swampPuddles.First(); p;) {
    p->Release();
    p = G->swampPuddles.Free(p);
  }
  swamp->Remove();
  G->swamps.Free(swamp);

  load(LoadSwampPuddlesV2, chunk);
  ASSERT_EQ(G->swampPuddles.activeCount, 1);
  const SwampPuddle& p = *G->swampPuddles.First();
  // The puddle was made at 100.5, 120.5 and comes back on whole cells, so the fraction does not
  // survive the round trip.
  EXPECT_FLOAT_EQ(p.x, 100);
  EXPECT_FLOAT_EQ(p.y, 120);
  EXPECT_FLOAT_EQ(p.z, 7.5f);
  EXPECT_EQ(p.size, 3);
  EXPECT_EQ(p.killCount, 2);
  EXPECT_EQ(p.owner, nullptr);
  ASSERT_EQ(G->swamps.activeCount, 1);
  EXPECT_FLOAT_EQ(G->swamps.First()->x, 130);
  EXPECT_FLOAT_EQ(G->swamps.First()->progress, 0.5f);
  EXPECT_EQ(corruptionLines(), 0);
}

TEST_F(WorldObjectChunks, BadPuddlesAndSwampsAreSkippedWithALineEach) {
  struct Case {
    const char* what;
    Bytes chunk;
    int puddles, swamps;
    const char* line;
  };
  // Appends one 16-byte puddle with amount 0. The saver leaves such puddles out, but the loader
  // accepts them, as the first case shows.
  auto puddle = [](Builder& b, float x, float y, int16_t size) { b.f32(x).f32(y).f32(1).i16(size).i16(0); };
  std::vector<Case> cases;
  {
    Builder b;
    b.u32(2);
    // 1024 is the first coordinate off the map, the last cell being 1023.
    puddle(b, 1024, 5, 2);
    puddle(b, 5, 5, 2);
    cases.push_back({"puddle off the map", b.bytes, 1, 0, " LoadSwampPuddlesV2: skipping badswamppuddle x y z 1024"});
  }
  {
    Builder b;
    b.u32(2);
    // The position itself is on the map, but a size of 4 makes its squares run over the edge.
    puddle(b, 1022, 5, 4);
    puddle(b, 5, 5, 0);
    cases.push_back({"puddle squares off the map or empty", b.bytes, 0, 0, "skipping badswamppuddle size"});
  }
  {
    Builder b;
    // A count of zero puddles means the swamps start at once. The first is skipped for its NaN and
    // the second still loads.
    b.u32(0).f32(kNan).f32(3).f32(0.5f).f32(30).f32(30).f32(0.5f);
    cases.push_back({"swamp at NaN", b.bytes, 0, 1, " LoadSwampPuddlesV2: skipping badswamp x y "});
  }
  {
    Builder b;
    // 70000 puddles would need 1120000 bytes, and only 4 follow the count. Nothing is loaded from
    // such a chunk.
    b.u32(70000).f32(1);
    cases.push_back({"puddle count beyond the chunk", b.bytes, 0, 0, "its puddles do not fit"});
  }
  {
    Builder b;
    b.u32(0).f32(30).f32(30).f32(0.5f).f32(40);
    cases.push_back({"swamp cut short", b.bytes, 0, 1, "skipping a record cut short (4 bytes left)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (SwampPuddle* p = G->swampPuddles.First(); p;) {
      p->Release();
      p = G->swampPuddles.Free(p);
    }
    for (Swamp* s = G->swamps.First(); s;) {
      s->Remove();
      s = G->swamps.Free(s);
    }
    const int before = lines(c.line);
    load(LoadSwampPuddlesV2, c.chunk);
    EXPECT_EQ(G->swampPuddles.activeCount, c.puddles);
    EXPECT_EQ(G->swamps.activeCount, c.swamps);
    // At least one rather than exactly one, since the text is only part of a line and both puddles
    // of the size case can match it.
    EXPECT_GE(lines(c.line) - before, 1);
  }
}

}  // namespace
