// The house chunks: a generated world saved and loaded back in its order with residents,
// invaders, names and burning, the length, every older version's layout with the residents listed
// life by life (and the seeded mix of kinds in versions 6 to 8), positions off the map, a full
// pool, and damaged records that are skipped with one line each.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "chunk_builder.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "game/settlements/abode_fixture.h"
#include "settlements/house_chunks.h"
#include "save/save_chunks.h"
#include "settlements/abode.h"

namespace {

using chunktest::Builder;
using chunktest::Bytes;

// Slot 0 is null so that a version number is its own index: kLoaders[12] is LoadHousesV12.
// kLayouts pads its slot 0 the same way, and the tests that take a loader and a layout from one
// number rely on the two tables staying in step.
constexpr LoadChunkFn kLoaders[] = {nullptr,      LoadHousesV1, LoadHousesV2, LoadHousesV3,  LoadHousesV4,
                                    LoadHousesV5, LoadHousesV6, LoadHousesV7, LoadHousesV8,  LoadHousesV9,
                                    LoadHousesV10, LoadHousesV11, LoadHousesV12};

// One abode as an old chunk holds it; the layouts below name these fields.
struct Fields {
  // Halves are exact in a float, so the position written is the position read. Both x and y lie on
  // the map, so a test can spoil one field and leave the rest of the record good.
  float x = 100.5f, y = 120.5f, z = testsupport::kGroundZ;
  // Versions 6 to 9 store this once for the record as "k". Version 9 repeats it with each
  // resident, and versions 10 to 12 use it only to choose the tally slot that gets the lives.
  // Versions 1 to 5 do not store it.
  int32_t residentKind = 3;
  int32_t groundLevel = 25, rank = 2;
  float heading = 0.5f, belief = 7.0f, build = 11.0f, collapse = 0.25f, birth = 3.0f, work = 2.0f, burning = 0;
  float health = 0.75f;
  int32_t uneven = 1, state = ABODE_COMPLETE, owner = 1, floors = 1;
  uint32_t mask = 5;
  int32_t type = 2;
  uint8_t ambient = 0;
  int32_t mudhut = 0;
  // Two lives that add up to 140, the count and sum the layout test expects from each version. A
  // record's counts are taken from the size of this list, so the two cannot drift apart.
  std::vector<float> lives = {80.0f, 60.0f};
  std::vector<float> invaderLives = {};
  std::vector<uint32_t> names = {0x1000007u, 0x3000009u};
};

// The index is the version, and the words give the fields in byte order. A word is four bytes
// except types (32), totals (8), tallies (80) and lives, members and names, whose length follows
// the lists in Fields. Version 12 comes to 204 bytes before its names and 208 with their count.
const char* const kLayouts[] = {
    nullptr,
    "x y z gl rank skip4 build collapse birth uneven state owner n lives",
    "x y z gl rank heading belief build collapse birth uneven state owner n lives",
    "x y z gl rank heading belief build collapse birth uneven state owner floors n lives",
    "x y z gl rank heading belief build collapse birth work uneven state owner floors mask n lives",
    "x y z gl rank heading belief build collapse birth work uneven state owner floors mask types n lives",
    "x y z k gl rank heading belief build collapse birth work uneven state owner floors mask types n lives",
    "x y z k gl rank heading belief build collapse birth work burning uneven state owner floors mask types n lives",
    "x y z k gl rank heading belief build collapse birth work burning uneven state owner floors mask types n mudhut "
    "lives",
    "x y z k gl rank heading belief build collapse birth work burning uneven state owner floors mask types n m ambient "
    "mudhut members",
    "x y z skip4 gl rank heading belief build collapse birth work burning uneven state owner floors mask types totals "
    "ambient mudhut tallies",
    "x y z skip4 gl rank heading belief build collapse birth work burning uneven state owner floors mask types totals "
    "ambient mudhut tallies names",
    "x y z skip4 gl rank heading belief build collapse birth work burning health uneven state owner floors mask types "
    "totals ambient mudhut tallies names",
};

// Writes one 40-byte tally: the count, 4 filler bytes, four counts by kind and four life sums by
// kind. All lives go to one kind, so the count equals the sum over the kinds. Lives 80 and 60 of
// kind 3 give 2, then 0 0 0 2, then 0 0 0 140; an empty list gives zero counts and sums.
void tally(Builder& b, const std::vector<float>& lives, int32_t kind) {
  float sum = 0;
  for (float l : lives) sum += l;
  b.u32(static_cast<uint32_t>(lives.size())).fill(4);
  for (int k = 0; k < 4; ++k) b.u32(k == kind ? static_cast<uint32_t>(lives.size()) : 0);
  for (int k = 0; k < 4; ++k) b.f32(k == kind ? sum : 0.0f);
}

// Splits the version's layout string at its spaces and appends one field a word, so the string
// alone sets the order and size. v has to be 1 to 12, as slot 0 holds no string. A word without a
// branch here fails the test by name instead of quietly shifting the fields after it.
void record(Builder& b, int v, const Fields& f) {
  std::istringstream words(kLayouts[v]);
  for (std::string w; words >> w;) {
    if (w == "x") b.f32(f.x);
    else if (w == "y") b.f32(f.y);
    else if (w == "z") b.f32(f.z);
    else if (w == "k") b.i32(f.residentKind);
    else if (w == "skip4") b.fill(4);
    else if (w == "gl") b.i32(f.groundLevel);
    else if (w == "rank") b.i32(f.rank);
    else if (w == "heading") b.f32(f.heading);
    else if (w == "belief") b.f32(f.belief);
    else if (w == "build") b.f32(f.build);
    else if (w == "collapse") b.f32(f.collapse);
    else if (w == "birth") b.f32(f.birth);
    else if (w == "work") b.f32(f.work);
    else if (w == "burning") b.f32(f.burning);
    else if (w == "health") b.f32(f.health);
    else if (w == "uneven") b.i32(f.uneven);
    else if (w == "state") b.i32(f.state);
    else if (w == "owner") b.i32(f.owner);
    else if (w == "floors") b.i32(f.floors);
    else if (w == "mask") b.u32(f.mask);
    else if (w == "types") for (int i = 0; i < 8; ++i) b.i32(f.type);
    else if (w == "n") b.u32(static_cast<uint32_t>(f.lives.size()));
    else if (w == "m") b.u32(static_cast<uint32_t>(f.invaderLives.size()));
    else if (w == "mudhut") b.i32(f.mudhut);
    else if (w == "ambient") b.u8(f.ambient).fill(3);
    else if (w == "lives") for (float l : f.lives) b.f32(l);
    else if (w == "members") {
      // A version 9 member is 16 bytes: life, kind and 8 of filler. Residents come before
      // invaders, in the order of their counts n and m.
      for (float l : f.lives) b.f32(l).i32(f.residentKind).fill(8);
      for (float l : f.invaderLives) b.f32(l).i32(1).fill(8);
    } else if (w == "totals") b.u32(static_cast<uint32_t>(f.lives.size())).u32(0);
    else if (w == "tallies") {
      // In a version 10 record this first tally starts at byte 120, which the test of damaged
      // counts relies on.
      tally(b, f.lives, f.residentKind);
      tally(b, f.invaderLives, 1);
    } else if (w == "names") {
      // The count is written even for an empty list, so a record without names still ends in four
      // bytes of zero.
      b.u32(static_cast<uint32_t>(f.names.size()));
      for (uint32_t n : f.names) b.u32(n);
    } else ADD_FAILURE() << "no field " << w;
  }
}

// Records follow one another with no header and no record count, so the chunk's length is all that
// tells a loader where they end. An empty list gives an empty chunk.
Bytes chunkOf(int v, const std::vector<Fields>& abodes) {
  Builder b;
  for (const Fields& f : abodes) record(b, v, f);
  return b.bytes;
}

// The log is opened in SetUp and not in the constructor because gtest's ASSERT macros do not work
// in a constructor. One log serves a whole test, so its lines add up over the cases of a loop.
class HouseChunks : public testsupport::GameTest {
 protected:
  HouseChunks() : abodes_(world()) {}
  void SetUp() override { ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000))); }
  void TearDown() override { LogClose(); }

  // Empties the pool between cases. Each abode is released before it is freed, and the loop goes
  // on from what Free returns instead of asking a freed abode for its successor. The card flag is
  // cleared as well, so a later check of it shows what the next load did.
  void clearAbodes() {
    for (Abode* a = G->abodes.First(); a;) {
      a->Release();
      a = G->abodes.Free(a);
    }
    G->firstHouseCardGiven = 0;
  }
  std::vector<Abode*> abodes() {
    std::vector<Abode*> out;
    for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) out.push_back(a);
    return out;
  }
  // EXPECT reports a wrong count and lets the test go on; ASSERT needs a void function, and this
  // one returns the abode.
  Abode& only() {
    EXPECT_EQ(G->abodes.activeCount, 1);
    return *G->abodes.First();
  }
  // Counts the matches in the whole log so far, so a loop over cases has to compare the count
  // before and after its load. The search resumes one character past the start of a match, so two
  // matches on one line count as two.
  int lines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  testsupport::AbodeWorld abodes_;
};

TEST_F(HouseChunks, AbodesComeBackInTheirOrderWithResidentsNamesAndState) {
  // Nearly every value depends on i, so an abode that came back in another's place would show: x
  // is 100.5, 150.5 and 200.5, and health 0.9, 0.8 and 0.7.
  for (int i = 0; i < 3; ++i) {
    Abode* a = abodes_.found(100.5f + 50 * i, 200.5f, 1 + i, 2 + i, i % 2, i % 3);
    ASSERT_NE(a, nullptr);
    a->building.AddInvader(40.0f, 2);
    // None, one and two names make the records 208, 212 and 216 bytes long, so the loader cannot
    // get by with a fixed step.
    a->building.m_names = std::vector<uint32_t>(i, 0x2000000u + i);
    a->m_buildProgress = 10.0f + i;
    a->m_collapseProgress = 0.5f * i;
    a->m_birthProgress = 3.0f + i;
    a->m_workTime = 7.0f * i;
    a->building.m_belief = 4.0f * i;
    a->building.m_health = 0.9f - 0.1f * i;
    a->building.m_stallMask = 3u << i;
    a->building.m_stallType[1] = i;
    a->building.m_ambientOn = 0;
  }
  const std::vector<Abode*> before = abodes();
  const Bytes chunk = chunktest::savedBy(SaveHousesChunk);
  ASSERT_EQ(chunk.size(), 208u * 3 + 4u * (0 + 1 + 2));
  struct Was {
    float x, heading, build, collapse, birth, work, belief, health;
    int32_t rank, owner, floors, state, baseHeight;
    uint32_t mask, residents, invaders;
    int32_t stallType1;
    std::vector<uint32_t> names;
  };
  // The values are copied out, names included, because clearAbodes frees the abodes that before
  // points to.
  std::vector<Was> was;
  for (const Abode* a : before) {
    const Building& b = a->building;
    was.push_back(Was{b.X(), b.m_heading, a->m_buildProgress, a->m_collapseProgress, a->m_birthProgress,
                      a->m_workTime, b.m_belief, b.m_health, a->m_rank, b.m_Allegiance, a->m_floors, b.m_state,
                      b.m_baseHeight, b.m_stallMask, b.m_residents.count, b.m_invaders.count, b.m_stallType[1],
                      b.m_names});
  }
  clearAbodes();
  chunktest::loadWith(LoadHousesV12, chunk);
  const std::vector<Abode*> after = abodes();
  ASSERT_EQ(after.size(), was.size());
  for (size_t i = 0; i < was.size(); ++i) {
    SCOPED_TRACE(i);
    const Was& w = was[i];  // written last to first: the order comes back
    const Abode& a = *after[i];
    const Building& b = a.building;
    EXPECT_FLOAT_EQ(b.X(), w.x);
    EXPECT_FLOAT_EQ(b.m_heading, w.heading);
    EXPECT_FLOAT_EQ(a.m_buildProgress, w.build);
    EXPECT_FLOAT_EQ(a.m_collapseProgress, w.collapse);
    EXPECT_FLOAT_EQ(a.m_birthProgress, w.birth);
    EXPECT_FLOAT_EQ(a.m_workTime, w.work);
    EXPECT_FLOAT_EQ(b.m_belief, w.belief);
    EXPECT_FLOAT_EQ(b.m_health, w.health);
    EXPECT_EQ(a.m_rank, w.rank);
    EXPECT_EQ(b.m_Allegiance, w.owner);
    EXPECT_EQ(a.m_floors, w.floors);
    EXPECT_EQ(b.m_state, w.state);
    EXPECT_EQ(b.m_baseHeight, w.baseHeight);
    EXPECT_EQ(b.m_stallMask, w.mask);
    EXPECT_EQ(b.m_stallType[1], w.stallType1);
    EXPECT_EQ(b.m_residents.count, w.residents);
    EXPECT_EQ(b.m_invaders.count, w.invaders);
    // The one invader was added with kind 2 and life 40. The count above would not show a life
    // filed under another kind.
    EXPECT_EQ(b.m_invaders.perKind[2], 1u);
    EXPECT_FLOAT_EQ(b.m_invaders.life[2], 40.0f);
    EXPECT_EQ(b.m_names, w.names);
  }
  // clearAbodes set this to 0, so the 1 comes from the load.
  EXPECT_EQ(G->firstHouseCardGiven, 1);
}

// Without abodes there are no records, and so not one byte. An empty chunk is valid input and adds
// nothing.
TEST_F(HouseChunks, AWorldWithoutAbodesWritesAnEmptyChunk) {
  EXPECT_TRUE(chunktest::savedBy(SaveHousesChunk).empty());
  chunktest::loadWith(LoadHousesV12, {});
  EXPECT_EQ(G->abodes.activeCount, 0);
}

// Puts the same record through each version's loader. A field its layout lacks has to come back as
// a fixed default: 1 for health, no names, and 0 for heading, belief, floors, work time, stall
// mask and stall types. The v >= conditions give the version in which each field first appears.
TEST_F(HouseChunks, EveryVersionReadsItsLayout) {
  for (int v = HOUSE_OLDEST_VERSION; v <= HOUSE_NEWEST_VERSION; ++v) {
    SCOPED_TRACE(v);
    clearAbodes();
    Fields f;
    f.residentKind = 3;
    chunktest::loadWith(kLoaders[v], chunkOf(v, {f}));
    const Abode& a = only();
    const Building& b = a.building;
    EXPECT_FLOAT_EQ(b.X(), 100.5f);
    EXPECT_EQ(a.m_rank, 2);
    EXPECT_EQ(b.m_baseHeight, 25);
    EXPECT_FLOAT_EQ(a.m_buildProgress, 11.0f);
    EXPECT_FLOAT_EQ(a.m_collapseProgress, 0.25f);
    EXPECT_FLOAT_EQ(a.m_birthProgress, 3.0f);
    EXPECT_EQ(b.m_unevenCells, 1);
    EXPECT_EQ(b.m_state, ABODE_COMPLETE);
    EXPECT_EQ(b.m_Allegiance, 1);
    EXPECT_FLOAT_EQ(b.m_heading, v >= 2 ? 0.5f : 0.0f);
    EXPECT_FLOAT_EQ(b.m_belief, v >= 2 ? 7.0f : 0.0f);
    EXPECT_EQ(a.m_floors, v >= 3 ? 1 : 0);
    EXPECT_FLOAT_EQ(a.m_workTime, v >= 4 ? 2.0f : 0.0f);
    EXPECT_EQ(b.m_stallMask, v >= 4 ? 5u : 0u);
    // The last of the eight types, so a run that was read short would show here.
    EXPECT_EQ(b.m_stallType[7], v >= 5 ? 2 : 0);
    EXPECT_FLOAT_EQ(b.m_health, v >= 12 ? 0.75f : 1.0f);
    EXPECT_EQ(b.m_residents.count, 2u);
    // Before version 6 every life was an ordinary follower's; from 6 on the stored kind holds.
    EXPECT_EQ(b.m_residents.perKind[v >= 6 ? 3 : 0], 2u);
    EXPECT_FLOAT_EQ(b.m_residents.life[v >= 6 ? 3 : 0], 140.0f);
    EXPECT_EQ(b.m_names.size(), v >= 11 ? 2u : 0u);
    EXPECT_EQ(G->firstHouseCardGiven, v >= 5 ? 1 : 0);
  }
  // One check after the loop is enough, since the log keeps the lines of all the loads.
  EXPECT_EQ(lines("SaveLoadCorruption : "), 0);
}

// These versions hold one kind for the whole record, with bare lives behind it, and a stored 2 is
// shared out between kinds 0 and 2. The exact split is not pinned: the two counts have to add up
// to 24 and neither may be 0. With only a few lives one kind might well get none.
TEST_F(HouseChunks, AStoredKindTwoBecomesASeededMixOfOrdinaryAndBeardyResidents) {
  for (int v : {6, 7, 8}) {
    SCOPED_TRACE(v);
    clearAbodes();
    Fields f;
    f.residentKind = 2;
    f.lives.assign(24, 50.0f);
    chunktest::loadWith(kLoaders[v], chunkOf(v, {f}));
    const ResidentTally& t = only().building.m_residents;
    EXPECT_EQ(t.count, 24u);
    EXPECT_EQ(t.perKind[0] + t.perKind[2], 24u);
    EXPECT_GT(t.perKind[0], 0u);
    EXPECT_GT(t.perKind[2], 0u);
  }
}

// The burning value is all the record says of the fire, so the loader itself has to call
// AddToFireGrid, once. The fake hands its arguments back as doubles, hence the cast before x is
// compared.
TEST_F(HouseChunks, ABurningHouseJoinsTheFireGridAgain) {
  Fields f;
  f.burning = 0.4f;
  chunktest::loadWith(LoadHousesV12, chunkOf(12, {f}));
  ASSERT_EQ(world().fakes().calls("AddToFireGrid"), 1);
  const std::vector<double> args = world().fakes().lastArgs("AddToFireGrid");
  EXPECT_EQ(args[0], 1) << "an abode's object kind";
  EXPECT_FLOAT_EQ(static_cast<float>(args[1]), 100.5f);
}

// Each case puts a good record behind the bad one. The good one loads only if the loader steps
// over exactly the bad record's bytes, so a refusal must not leave the reading position inside it.
TEST_F(HouseChunks, BadHousesAreSkippedWithALineEach) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int version;
    Fields bad;
    const char* line;
  };
  std::vector<Case> cases;
  Fields f;
  // Positions run from 0 up to but not including 1024, so this is the first x off the far edge.
  f.x = 1024.0f;
  cases.push_back({"x = 1024", 12, f, " LoadHousesV12: skipping badhouse x y z 1024.000000 120.500000 "});
  // Starting afresh keeps each case to one fault. With x still at 1024 the record would be skipped
  // whatever y held.
  f = Fields{};
  f.y = -1;
  cases.push_back({"negative y", 11, f, " LoadHousesV11: skipping badhouse x y z 100.500000 -1.000000 "});
  f = Fields{};
  // Comparisons such as x < 0 and x >= 1024 are both false for NaN, so a range check built from
  // those alone would let it through.
  f.x = nan;
  cases.push_back({"x not a number", 12, f, " LoadHousesV12: skipping badhouse x y z nan "});
  f = Fields{};
  f.x = 1024.0f;
  cases.push_back({"an old version off the map", 4, f, " LoadHousesV4: skipping badhouse refused "});
  f = Fields{};
  f.owner = 5;
  cases.push_back({"an owner no abode has", 10, f, " LoadHousesV10: skipping badhouse refused "});
  f = Fields{};
  f.rank = 9;
  cases.push_back({"rank 9", 7, f, " LoadHousesV7: skipping badhouse rank "});
  // Finite, but no level number holds it (it once reached the abode's conversion to int).
  f = Fields{};
  // A 32-bit int ends at 2,147,483,647, and converting a float beyond its range is undefined in
  // C++, so the record has to be refused before that step.
  f.z = 3e30f;
  cases.push_back({"height past any level", 12, f, " LoadHousesV12: skipping badhouse refused "});
  f = Fields{};
  f.z = -1e12f;
  cases.push_back({"height far below the world", 3, f, " LoadHousesV3: skipping badhouse refused "});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAbodes();
    const int before = lines(c.line);
    chunktest::loadWith(kLoaders[c.version], chunkOf(c.version, {c.bad, Fields{}}));
    EXPECT_EQ(G->abodes.activeCount, 1) << "the good record still loads";
    EXPECT_EQ(lines(c.line) - before, 1);
  }
}

// A record cut short ends the chunk, since its end is unknown and no next record can be found.
// Records before it stay loaded, which is why the first two cases expect 1: their damage is in the
// second record.
TEST_F(HouseChunks, DamagedCountsStopTheChunkBeforeAnythingIsReadPastIt) {
  struct Case {
    const char* what;
    int version;
    Bytes chunk;
    int32_t loaded;
    const char* line;
  };
  std::vector<Case> cases;
  {
    Bytes chunk = chunkOf(12, {Fields{}, Fields{}});
    // The last 12 bytes are the name count and two names. Its low byte goes from 2 to 255, which
    // asks for 1,020 bytes where 8 remain.
    chunk[chunk.size() - 12] = 0xFF;  // the second record's name count: far beyond the chunk
    cases.push_back({"names beyond the end", 12, chunk, 1, " LoadHousesV12: skipping a record cut short "});
  }
  {
    Fields many;
    many.lives.assign(3, 10.0f);
    Bytes chunk = chunkOf(9, {Fields{}, many});
    // The count still says three members, but only two of 16 bytes each are left.
    chunk.resize(chunk.size() - 16);  // the last member is missing
    cases.push_back({"members beyond the end", 9, chunk, 1, " LoadHousesV9: skipping a record cut short "});
  }
  {
    Bytes chunk = chunkOf(10, {Fields{}});
    // Byte 120 is the low byte of the count, which now says 7 while the four kinds add up to 2.
    chunk[120] = 7;  // the residents' count no longer adds up from its kinds
    cases.push_back({"a tally that does not add up", 10, chunk, 0, " LoadHousesV10: skipping badhouse tally "});
  }
  {
    Bytes chunk = chunkOf(3, {Fields{}});
    // The whole record is 68 bytes; 30 ends it inside the build value, which takes bytes 28 to 31.
    chunk.resize(30);
    cases.push_back({"a record cut short", 3, chunk, 0, " LoadHousesV3: skipping a record cut short ("});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearAbodes();
    const int before = lines(c.line);
    chunktest::loadWith(kLoaders[c.version], c.chunk);
    EXPECT_EQ(G->abodes.activeCount, c.loaded);
    EXPECT_EQ(lines(c.line) - before, 1);
  }
}

// Records beyond the pool are not damaged, so they are counted and reported together instead of
// getting a line each.
TEST_F(HouseChunks, AFullPoolDropsTheRestWithOneLine) {
  chunktest::loadWith(LoadHousesV12, chunkOf(12, std::vector<Fields>(ABODE_POOL_SIZE + 3)));
  EXPECT_EQ(G->abodes.activeCount, ABODE_POOL_SIZE);
  EXPECT_EQ(lines(" LoadHousesV12: the abode pool is full, 3 abodes dropped "), 1);
}

}  // namespace
