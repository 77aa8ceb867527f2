// The player data chunk: the bytes the newest version writes, the name pool's padding, every older
// version's layout read into the right variables, the pending purchase ids the old versions print,
// the end marker, and damaged chunks that must change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "level/names.h"
#include "online/player_data.h"
#include "qxcrt/qxcrt.h"
#include "save/save_chunks.h"
#include "settlements/cards.h"
#include "support/test_world.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the saver's block into a vector and releases it with the runtime's own free, so no test
// has to own the block. The length starts at -1, so a save that returns no block or leaves the
// length unset gives an empty vector, which the size checks in the tests then catch.
Bytes saved() {
  int32_t length = -1;
  uint8_t* block = SavePlayerDataChunk(&length);
  Bytes out;
  if (block && length >= 0) out.assign(block, block + length);
  qxcrt::free(block);
  return out;
}

// Puts the word together low byte first, so the offsets tested mean the same on any host. Nothing
// here checks the range: at + 3 must lie inside the chunk, which is why tests assert the size
// before they read fields.
uint32_t u32At(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Copies the bits rather than casting a pointer, since a field's place in the byte vector need not
// be aligned for a float.
float f32At(const Bytes& b, size_t at) {
  const uint32_t bits = u32At(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Builds old chunks field by field.
struct Builder {
  // Each step appends here and returns the builder, so a chain of calls reads in the order of the
  // chunk's layout and ends by taking this member.
  Bytes bytes;
  Builder& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Low half first. The spare word is stored the other way round, high half first, so the cases
  // write it as two u32 calls instead of using this.
  Builder& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
  Builder& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  Builder& f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return u64(bits);
  }
  // The default filler is not zero, so a loader that takes a skipped area for a field gets a value
  // no expectation matches.
  Builder& fill(size_t n, uint8_t value = 0xEE) {
    bytes.insert(bytes.end(), n, value);
    return *this;
  }
  // Skipped head, then the focus (x 11, y 22, z 33, w 44).
  Builder& head(bool withBirths) {
    // Comes to 48 bytes without the birth count and 52 with it (32 skipped, 4 for the count, 16
    // for the focus). The count's 7 is what the version table expects back.
    fill(32);
    if (withBirths) u32(7);
    return f32(11).f32(22).f32(33).u32(44);
  }
  // The five counts (1..5) and the spare bytes (0x5A).
  Builder& stats(bool withTail) {
    // Five counts and 16 spare bytes make 36 bytes; the tail adds the collected cards (6) and the
    // elastic stretches (8) for 44. Each value differs, so a count read from its neighbour's place
    // shows.
    for (uint32_t i = 1; i <= 5; ++i) u32(i);
    fill(16, 0x5A);
    if (withTail) u32(6).u32(8);
    return *this;
  }
  // A count, then 8 bytes an id. An empty list still writes the four-byte zero count, which the
  // versions with this field need.
  Builder& pending(std::vector<uint64_t> ids) {
    u32(static_cast<uint32_t>(ids.size()));
    for (uint64_t id : ids) u64(id);
    return *this;
  }
};

class PlayerData : public testsupport::GameTest {
 protected:
  // The world must exist before the sentinels are written, because they go into its globals. The
  // log opens on the world's clock, turned from milliseconds to seconds, and the tests of damaged
  // data search it afterwards.
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    sentinels();
  }
  void TearDown() override {
    LogClose();
    WorldDestroy();
  }
  // Values no chunk holds, so a field a version lacks shows it was left alone.
  void sentinels() {
    // Runs again before each case of a table, since the cases share one world and a value set by
    // one version would otherwise pass for a value set by the next.
    G->birthCount = -1;
    G->cameraFocusX = G->cameraFocusY = G->cameraFocusZ = -1;
    G->populationLevelAnnounced = G->populationLevelHighest = -1;
    G->playStats = PlayStats{-1, -1, -1, -1, -1, -1, -1};
    G->timeOfDay = -1;
    PlayerDataState& s = GetPlayerData();
    // The two halves differ because some versions hold only the high one: after such a load the
    // low half must still read 0xBBBBBBBB.
    s.spareWord64 = 0xAAAAAAAABBBBBBBBull;
    s.playerFlags = 0xFFFF;
    s.worldStage = -1;
    s.plotEventFlags = 0xFFFF;
    s.missionElapsedTime = -1;
    s.storyStep = -1;
    // Zero is the sentinel here, as the builder fills these bytes with 0x5A.
    std::memset(s.playStatsSpare, 0, sizeof s.playStatsSpare);
    SetPowerPriceStep(-1);
  }
  std::string log() { return world().logText(); }
};

TEST_F(PlayerData, TheNewestVersionWritesEveryFieldAtItsPlaceAndEndsWithTheMarker) {
  G->birthCount = 12;
  G->cameraFocusX = 1.5f;
  G->cameraFocusY = 2.5f;
  G->cameraFocusZ = 3.5f;
  PlayerDataState& s = GetPlayerData();
  s.cameraFocusW = 0x77;
  s.spareWord64 = 0x1122334455667788ull;
  G->populationLevelAnnounced = 3;
  G->populationLevelHighest = 4;
  s.playerFlags = 0x0102030405060708ull;
  // The seven values are not contiguous in the chunk: the first five go to 80 to 99, then come 16
  // spare bytes, and the last two land at 116 and 120.
  G->playStats = PlayStats{10, 11, 12, 13, 14, 15, 16};
  G->timeOfDay = 99.5f;
  s.worldStage = 2;
  s.plotEventFlags = 1;
  SetPowerPriceStep(3);
  s.missionElapsedTime = 12.25;
  s.storyStep = 5;
  SetNextNameId(9);

  const Bytes b = saved();
  ASSERT_EQ(b.size(), 168u) << "no names: the fixed fields and an empty pool";
  // The first 32 bytes are a head that no field tested here comes from, so the birth count is the
  // first value looked at.
  EXPECT_EQ(u32At(b, 32), 12u);
  EXPECT_EQ(f32At(b, 36), 1.5f);
  EXPECT_EQ(f32At(b, 44), 3.5f);
  EXPECT_EQ(u32At(b, 48), 0x77u);
  EXPECT_EQ(u32At(b, 52), 0x11223344u) << "the spare word's high half comes first";
  EXPECT_EQ(u32At(b, 56), 0x55667788u);
  EXPECT_EQ(u32At(b, 60), 3u);
  EXPECT_EQ(u32At(b, 64), 4u);
  // The highest level ends at byte 68 and the flags begin at 72, so four bytes between them are
  // passed over. Unlike the spare word, the flags have their low half first.
  EXPECT_EQ(u32At(b, 72), 0x05060708u);
  EXPECT_EQ(u32At(b, 80), 10u);
  EXPECT_EQ(u32At(b, 96), 14u);
  EXPECT_EQ(u32At(b, 116), 15u);
  EXPECT_EQ(u32At(b, 120), 16u);
  EXPECT_EQ(f32At(b, 124), 99.5f);
  EXPECT_EQ(u32At(b, 128), 2u);
  EXPECT_EQ(u32At(b, 132), 1u);
  EXPECT_EQ(u32At(b, 136), 0u) << "no pending purchase is written";
  EXPECT_EQ(u32At(b, 140), 3u);
  EXPECT_EQ(u32At(b, 152), 5u);
  // The next name id closes the 160 fixed bytes. With an empty pool only a zero count and the end
  // marker follow, hence 168.
  EXPECT_EQ(u32At(b, 156), 9u);
  EXPECT_EQ(u32At(b, 160), 0u);
  EXPECT_EQ(u32At(b, 164), PLAYER_DATA_END_MARKER);
}

TEST_F(PlayerData, NamesArePaddedToTheirLengthRoundedDownPlusFourAndComeBackWithThePool) {
  // Four letters round down to 4 and take 8 bytes, while three round down to 0 and take 4. Both
  // leave room for a closing NUL, and the two lengths together catch plain rounding up, which
  // would give 4 for each.
  ASSERT_TRUE(AddName(2, "Abcd", 1));
  ASSERT_TRUE(AddName(5, "Xyz", 0));
  SetNextNameId(6);
  G->timeOfDay = 2.5f;  // a time of the cycle: the sentinel -1 is mended as it loads
  const Bytes b = saved();
  // 160 fixed, next id and count, then {owned, id, length} and 8 text bytes, then the same and 4.
  ASSERT_EQ(b.size(), 168u + 12 + 8 + 12 + 4);
  EXPECT_EQ(u32At(b, 160), 2u);
  EXPECT_EQ(u32At(b, 164), 1u);
  EXPECT_EQ(u32At(b, 168), 2u);
  EXPECT_EQ(u32At(b, 172), 4u);
  // The string is built up to the first NUL, so this also requires the padding after the text to
  // hold one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[176])), "Abcd");
  EXPECT_EQ(u32At(b, 184), 0u);
  EXPECT_EQ(u32At(b, 188), 5u);
  EXPECT_EQ(u32At(b, 192), 3u);
  EXPECT_EQ(u32At(b, 200), PLAYER_DATA_END_MARKER);

  // The pool and the next id are moved away from what was saved, so a load that did nothing cannot
  // pass the checks below.
  ClearNamePool();
  SetNextNameId(1);
  ASSERT_TRUE(AddName(40, "Gone", 0));
  LoadPlayerDataV16(static_cast<int32_t>(b.size()), b.data());
  ASSERT_EQ(GetNamePool().size(), 2u) << "the pool is replaced, not added to";
  EXPECT_STREQ(NameText(2), "Abcd");
  EXPECT_EQ(GetNamePool().at(2).owned, 1);
  EXPECT_STREQ(NameText(5), "Xyz");
  EXPECT_EQ(GetNextNameId(), 6u);
  // Comparing whole chunks also covers what is not looked up by name, such as the second name's
  // owned mark and the padding bytes.
  EXPECT_EQ(saved(), b) << "what loads saves to the same bytes";
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_PLAYER_DATA], 1);
}

// One case an old version: its bytes and what it must set (the sentinels say what it must not).
struct OldVersion {
  // Cases are filled in by position, so the order of the members matters: a version that lacks a
  // field but holds later ones must write an explicit false, as v11 does for the statistics tail.
  const char* title;
  LoadChunkFn load;
  Bytes bytes;
  // A version sets the fields up to the last it names; the rest stay false.
  bool births = false, spareLow = false, flags = false, stats = false, statsTail = false, timeOfDay = false,
       worldStage = false, plotFlags = false, priceStep = false, story = false;
};

TEST_F(PlayerData, EveryOlderVersionSetsTheFieldsItHoldsAndLeavesTheRest) {
  // The bytes follow each version's own layout, so the same value moves from case to case. The v10
  // chunk, for example, is 180 bytes long with its one id; 180 modulo 8 is 4, and those are the
  // four filler bytes before the time of day.
  const std::vector<OldVersion> cases = {
      {"v1", LoadPlayerDataV1, Builder{}.head(false).bytes},
      {"v2", LoadPlayerDataV2, Builder{}.head(false).u32(0x12345678).u32(9).u64(0xF1).bytes, false, false, true},
      {"v3: four bytes skipped before the flags", LoadPlayerDataV3,
       Builder{}.head(false).u32(0x12345678).u32(9).fill(4).u64(0xF1).bytes, false, false, true},
      {"v4", LoadPlayerDataV4, Builder{}.head(false).u32(0x12345678).u32(0x9ABC).u32(9).fill(4).u64(0xF1).bytes,
       false, true, true},
      {"v5", LoadPlayerDataV5, Builder{}.head(true).u32(0x12345678).u32(0x9ABC).u32(9).fill(4).u64(0xF1).bytes, true,
       true, true},
      {"v6: the old statistics area follows the counts", LoadPlayerDataV6,
       Builder{}.head(true).u32(0x12345678).u32(0x9ABC).u32(9).fill(4).u64(0xF1).stats(true).fill(32).bytes, true,
       true, true, true, true},
      {"v9", LoadPlayerDataV9,
       Builder{}.head(true).u32(0x12345678).u32(0x9ABC).u32(9).fill(4).u64(0xF1).stats(true).fill(32).f32(50).u32(2).u32(1).bytes,
       true, true, true, true, true, true, true, true},
      // 152 bytes, then 152 + 12 + 4 = 168 leaves 0 to skip; with an odd id count the length
      // modulo 8 is 4.
      {"v10: aligned on the chunk's length", LoadPlayerDataV10,
       Builder{}.head(true).u32(0x12345678).u32(0x9ABC).u32(9).fill(4).u64(0xF1).stats(true).fill(32).fill(4)
           .f32(50).u32(2).u32(1).pending({77}).bytes,
       true, true, true, true, true, true, true, true},
      {"v11: the counts and spare bytes only", LoadPlayerDataV11,
       Builder{}.head(true).u32(0x12345678).u32(0x9ABC).u32(9).fill(4).u64(0xF1).stats(false).f32(50).u32(2).u32(1).pending({}).bytes,
       true, true, true, true, false, true, true, true},
      {"v12", LoadPlayerDataV12,
       Builder{}.head(true).u32(0x12345678).u32(0x9ABC).u32(9).fill(4).u64(0xF1).stats(false).f32(50).u32(2).u32(1).pending({}).u32(2).bytes,
       true, true, true, true, false, true, true, true, true},
      {"v14", LoadPlayerDataV14,
       Builder{}.head(true).u32(0x12345678).u32(0x9ABC).u32(9).fill(4).u64(0xF1).stats(true).f32(50).u32(2).u32(1).pending({}).u32(2)
           .f64(8.5).u32(3).bytes,
       true, true, true, true, true, true, true, true, true, true},
  };
  for (const OldVersion& c : cases) {
    SCOPED_TRACE(c.title);
    sentinels();
    // Cleared for each case, so the mark checked after the load comes from this version and not
    // from the one before.
    G->loadedFromSave[SAVE_LOADED_PLAYER_DATA] = 0;
    c.load(static_cast<int32_t>(c.bytes.size()), c.bytes.data());
    const PlayerDataState& s = GetPlayerData();
    EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_PLAYER_DATA], 1);
    EXPECT_EQ(G->cameraFocusX, 11);
    EXPECT_EQ(G->cameraFocusZ, 33);
    EXPECT_EQ(s.cameraFocusW, 44u);
    EXPECT_EQ(G->birthCount, c.births ? 7 : -1);
    EXPECT_EQ(G->populationLevelAnnounced, -1) << "only the newest version holds the ranks announced";
    if (c.flags) {
      EXPECT_EQ(G->populationLevelHighest, 9);
      EXPECT_EQ(s.playerFlags, 0xF1u);
      // Every version that holds the flags also holds the high half of the spare word, so one
      // condition covers both; the low half has a condition of its own below.
      EXPECT_EQ(s.spareWord64 >> 32, 0x12345678u);
    } else {
      EXPECT_EQ(G->populationLevelHighest, -1);
      EXPECT_EQ(s.playerFlags, 0xFFFFu);
    }
    EXPECT_EQ(s.spareWord64 & 0xFFFFFFFF, c.spareLow ? 0x9ABCu : 0xBBBBBBBBu);
    // The first and last of the five counts are enough to show the block was read from its right
    // start and in step.
    EXPECT_EQ(G->playStats.treesAtSnapshot, c.stats ? 1 : -1);
    EXPECT_EQ(G->playStats.highAbodesAtSnapshot, c.stats ? 5 : -1);
    // The last spare byte, so a copy that stopped short would leave the sentinel 0.
    EXPECT_EQ(s.playStatsSpare[15], c.stats ? 0x5A : 0);
    EXPECT_EQ(G->playStats.collectedCardsAtSnapshot, c.statsTail ? 6 : -1);
    EXPECT_EQ(G->playStats.elasticStretches, c.statsTail ? 8 : -1);
    // 50 s into the default cycle of 7 s is 1 s into it.
    EXPECT_EQ(G->timeOfDay, c.timeOfDay ? 1 : -1);
    EXPECT_EQ(s.worldStage, c.worldStage ? 2 : -1);
    EXPECT_EQ(s.plotEventFlags, c.plotFlags ? 1u : 0xFFFFu);
    EXPECT_EQ(GetPowerPriceStep(), c.priceStep ? 2 : -1);
    EXPECT_EQ(s.missionElapsedTime, c.story ? 8.5 : -1);
    EXPECT_EQ(s.storyStep, c.story ? 3 : -1);
  }
}

TEST_F(PlayerData, PendingPurchaseIdsArePrintedOnlyByVersionsTenToThirteenAndNeverKept) {
  const Builder v13 = Builder{}.head(true).u32(1).u32(2).u32(9).fill(4).u64(0).stats(true).f32(50).u32(2).u32(1)
                          .pending({1001, 1002}).u32(2);
  world().clearDebugLines();
  LoadPlayerDataV13(static_cast<int32_t>(v13.bytes.size()), v13.bytes.data());
  EXPECT_TRUE(world().saw("num pending purchases 2"));
  EXPECT_TRUE(world().saw("loading pending purchase 1001"));
  EXPECT_TRUE(world().saw("loading pending purchase 1002"));
  EXPECT_EQ(GetPowerPriceStep(), 2) << "the fields after the ids are read in their place";

  // The newest version with two ids: read past in silence, and a save writes none.
  Bytes v16 = saved();
  // Patches the low byte of the count, which was zero, then puts the 16 id bytes right behind it.
  // Everything after moves up by 16, so the price step goes from 140 to 156 and the marker from
  // 164 to 180.
  v16[136] = 2;
  Bytes ids = Builder{}.u64(1001).u64(1002).bytes;
  v16.insert(v16.begin() + 140, ids.begin(), ids.end());
  world().clearDebugLines();
  LoadPlayerDataV16(static_cast<int32_t>(v16.size()), v16.data());
  EXPECT_FALSE(world().saw("pending purchase"));
  // The marker is found only if exactly 16 bytes were passed over, so the absence of this line
  // shows the ids were measured rightly.
  EXPECT_FALSE(world().saw("ended badly"));
  // With the two ids kept it would have been 184.
  EXPECT_EQ(saved().size(), 168u);
}

// A saved time of day that is not a number or is negative would stop the day-night cycle for good
// (and be saved again): it is brought into the cycle as it is loaded, with a log line.
TEST_F(PlayerData, ASavedTimeOfDayOutsideTheCycleIsBroughtIntoIt) {
  struct Case {
    float saved, loaded;
    bool logged;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // With a cycle of 7 s, -2.5 becomes 4.5 and 21.5 becomes 0.5 after three cycles are taken off;
  // values that are not finite have no place in the cycle and become 0. A time at or past the end
  // is ordinary wrapping and is not logged, so 7.0 becomes 0 in silence.
  for (const Case& c : {Case{std::nanf(""), 0, true}, Case{-inf, 0, true}, Case{inf, 0, true}, Case{-2.5f, 4.5f, true},
                        Case{3.25f, 3.25f, false}, Case{7.0f, 0, false}, Case{21.5f, 0.5f, false}}) {
    SCOPED_TRACE(c.saved);
    G->timeOfDay = 0;
    Bytes b = saved();
    std::memcpy(&b[124], &c.saved, 4);
    // The log grows from case to case, so the search starts at its present end; otherwise a line
    // from an earlier case would count for this one.
    const size_t logBefore = log().size();
    LoadPlayerDataV16(static_cast<int32_t>(b.size()), b.data());
    EXPECT_FLOAT_EQ(G->timeOfDay, c.loaded);
    EXPECT_EQ(log().find("is no time of the cycle", logBefore) != std::string::npos, c.logged);
    EXPECT_FLOAT_EQ(f32At(saved(), 124), c.loaded) << "the next save holds the mended time";
  }
}

TEST_F(PlayerData, AWrongEndMarkerIsReportedButTheChunkStands) {
  G->birthCount = 31;
  Bytes b = saved();
  // The pool is empty, so the marker sits at 164. It is the last thing in the chunk, and a
  // mismatch is reported without undoing the fields already read.
  b[164] ^= 0xFF;
  // Moved off 31, so the value found after the load must have come from the chunk.
  G->birthCount = 0;
  world().clearDebugLines();
  LoadPlayerDataV16(static_cast<int32_t>(b.size()), b.data());
  EXPECT_TRUE(world().saw("PlayerData ended badly"));
  EXPECT_EQ(G->birthCount, 31);
}

// Counts and lengths from the file are checked against the chunk before anything is read or set.
TEST_F(PlayerData, ADamagedChunkIsSkippedWithALogLineAndChangesNothing) {
  ASSERT_TRUE(AddName(2, "Abcd", 1));
  // One name of four letters makes 188 bytes: its header at 164, its length at 172 and its text
  // from 176 to 183. The offsets damaged below rest on this.
  const Bytes whole = saved();
  auto withWord = [&](size_t at, uint32_t value) {
    Bytes b = whole;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  struct Damaged {
    const char* title;
    LoadChunkFn load;
    Bytes bytes;
  };
  // The large values are ones whose sizes wrap in 32 bits: 0x20000000 ids of 8 bytes and
  // 0x40000000 name headers of 12 bytes both come to 0. The short chunks sit just under a limit:
  // version one needs 48 bytes and version nine 164, while a cut at 180 falls in the middle of the
  // name's text.
  const std::vector<Damaged> cases = {
      {"a name longer than the chunk", LoadPlayerDataV16, withWord(172, 0xFFFFFFF0u)},
      {"a name count the chunk cannot hold", LoadPlayerDataV16, withWord(160, 0x40000000u)},
      {"a pending count the chunk cannot hold", LoadPlayerDataV16, withWord(136, 0x20000000u)},
      {"cut inside the names", LoadPlayerDataV16, Bytes(whole.begin(), whole.begin() + 180)},
      {"cut before the pool", LoadPlayerDataV15, Bytes(whole.begin(), whole.begin() + 100)},
      {"a first version of 47 bytes", LoadPlayerDataV1, Bytes(47, 1)},
      {"a ninth version one byte short", LoadPlayerDataV9, Bytes(163, 1)},
      {"nothing", LoadPlayerDataV16, Bytes{}},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.title);
    sentinels();
    G->loadedFromSave[SAVE_LOADED_PLAYER_DATA] = 0;
    // Taken after the sentinels are set, so comparing whole saves reveals even a single field
    // written before the damage was noticed.
    const Bytes before = saved();
    c.load(static_cast<int32_t>(c.bytes.size()), c.bytes.empty() ? nullptr : c.bytes.data());
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_PLAYER_DATA], 0);
    EXPECT_STREQ(NameText(2), "Abcd");
  }
  size_t lines = 0;
  // Counts over the whole log after all the cases, stepping one character past each match. A
  // damaged chunk that went unreported, or one reported twice, would upset the total.
  for (size_t at = log().find("is damaged"); at != std::string::npos; at = log().find("is damaged", at + 1)) ++lines;
  EXPECT_EQ(lines, cases.size());
}

TEST_F(PlayerData, TheOneTimeFlagsAreThePlotEventFlagsTheChunkKeeps) {
  GetPlayerData().plotEventFlags = 0;
  EXPECT_EQ(GetPlayerOneTimeFlags(), 0u);
  SetPlayerOneTimeFlag(PLAYER_FLAG_PLOT_EFFECT);
  EXPECT_EQ(GetPlayerOneTimeFlags(), PLAYER_FLAG_PLOT_EFFECT);
  // Looks at the saved bytes as well, at the place of the plot event flags, so the accessors and
  // the chunk are shown to use the same word.
  const Bytes b = saved();
  EXPECT_EQ(u32At(b, 132), PLAYER_FLAG_PLOT_EFFECT);
}

}  // namespace
