// The progress and economy chunks: the save time with the server flags and store locale, the
// wallet's old and new chunks, unlock keys, the card list, the world gems, mission completion and
// the names with the save counter; each whole, from its older version, and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "level/progress_chunks.h"
#include "online/server_link.h"
#include "online/store_pump.h"
#include "online/transactions.h"
#include "population/world_gems.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "support/test_world.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SaveFn = uint8_t* (*)(int32_t*);

// Runs a saver, copies its block and frees it. The length starts at -1, so a saver that does not
// set it gives empty Bytes and not a copy of unknown size.
Bytes saved(SaveFn save) {
  int32_t length = -1;
  uint8_t* block = save(&length);
  Bytes out;
  if (block && length >= 0) out.assign(block, block + length);
  qxcrt::free(block);
  return out;
}

// An empty chunk is passed as null, because data() of an empty vector need not be null.
void load(LoadChunkFn loader, const Bytes& bytes) {
  loader(static_cast<int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
}

// Spells each value as four bytes, lowest first, whatever the host's own order: 300 becomes 2C 01
// 00 00.
Bytes words(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}
// The left side is taken by value and extended, so header, texts and trailer can be chained in the
// order they have in the chunk.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Progress : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
  }
  void TearDown() override {
    LogClose();
    WorldDestroy();
  }
  // Counts every occurrence, so a test can show that each refused chunk was reported and that
  // nothing was reported twice.
  size_t timesLogged(const std::string& line) {
    const std::string log = world().logText();
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
};

// ---- names and the save counter -----------------------------------------------------------------

TEST_F(Progress, NamesTakeTheirLengthPlusFourRoundedDownAndTheCounterAdvancesAfterItIsWritten) {
  SetSaveCounter(41);
  // The words are format 2, the two name lengths, two names of four zero bytes each, and the
  // counter. An empty name takes (0 + 4) rounded down to 4.
  EXPECT_EQ(saved(SaveNamesChunk), words({2, 4, 4, 0, 0, 41})) << "two empty names: 24 bytes";
  EXPECT_EQ(GetSaveCounter(), 42u);

  std::strcpy(G->ChosenName, "Abc");
  std::strcpy(G->FollowersName, "Wxyz");
  const Bytes b = saved(SaveNamesChunk);
  // "Abc" takes 3 + 4 = 7, rounded down to 4, and "Wxyz" takes 4 + 4 = 8. Rounding drops at most 3
  // of the 4 extra bytes, so at least one zero always ends the name.
  EXPECT_EQ(b, words({2, 4, 8}) + text(std::string("Abc\0", 4)) + text(std::string("Wxyz\0\0\0\0", 8)) + words({42}));

  // Both names are emptied first, so only the load can bring them back.
  G->ChosenName[0] = G->FollowersName[0] = 0;
  load(LoadNamesChunk, b);
  EXPECT_STREQ(G->ChosenName, "Abc");
  EXPECT_STREQ(G->FollowersName, "Wxyz");
  // Saving had moved the counter on to 43; the load sets it back to the 42 that was written.
  EXPECT_EQ(GetSaveCounter(), 42u) << "the counter as the chunk holds it";
  SetSaveCounter(7);
  load(LoadNamesChunk, words({1, 4, 4}) + text(std::string("Old\0New\0", 8)));
  EXPECT_EQ(GetSaveCounter(), 7u) << "the first format has no counter";
  EXPECT_STREQ(G->ChosenName, "Old");
}

TEST_F(Progress, ANameWithoutItsEndIsCutToTheBufferAndADamagedNamesChunkChangesNothing) {
  const std::string longName(300, 'n');
  // The first name fills its 300 bytes without a terminator. Only PROFILE_NAME_BYTES - 1 letters
  // are kept, yet the reader must step over all 300 to find the counter 5 behind them.
  load(LoadNamesChunk, words({2, 300, 0}) + text(longName) + words({5}));
  EXPECT_EQ(std::string(G->ChosenName), std::string(PROFILE_NAME_BYTES - 1, 'n'));
  EXPECT_EQ(GetSaveCounter(), 5u);

  std::strcpy(G->ChosenName, "Kept");
  SetSaveCounter(9);
  // In turn: a length far past the chunk, a chunk that ends inside the first name, one without the
  // second length, and an empty one.
  for (const Bytes& bytes : {words({2, 0x7FFFFFF0u, 4}) + text("abc") + words({5}), words({2, 4, 4}) + text("Abc"),
                             words({2, 4}), Bytes{}}) {
    load(LoadNamesChunk, bytes);
    EXPECT_STREQ(G->ChosenName, "Kept");
    EXPECT_EQ(GetSaveCounter(), 9u);
  }
  EXPECT_EQ(timesLogged("NamesV1 chunk of"), 4u);
}

// ---- unlocks --------------------------------------------------------------------------------------

TEST_F(Progress, UnlockKeysComeBackWithTheirClaimTimesAndTheOldChunkClaimsThemNow) {
  // Each entry is a key and its claim time, given here out of order so that the sorted save below
  // shows something.
  load(LoadUnlocksV2, words({0x30, 100, 0x10, 200, 0x20, 300}));
  EXPECT_EQ(GetClaimedKeyCount(), 3u) << "24 bytes, three keys";
  EXPECT_EQ(GetClaimTime(0x10), 200);
  EXPECT_EQ(GetClaimTime(0x30), 100);
  EXPECT_EQ(timesLogged("Loading 3 unlock(s) (24 bytes)"), 1u);
  // The key is logged in hexadecimal; in decimal 0x30 would read 48.
  EXPECT_EQ(timesLogged("Loading unlock : 30"), 1u);
  EXPECT_EQ(saved(SaveUnlocksChunk), words({0x10, 200, 0x20, 300, 0x30, 100})) << "in key order";

  ClearClaimedKeys();
  // The old chunk holds keys alone, so the claim time has to be set during the load.
  load(LoadUnlocksV1, words({0x40, 0x50}));
  EXPECT_EQ(GetClaimedKeyCount(), 2u);
  EXPECT_NE(GetClaimTime(0x50), 0);
  // A trailing part of an entry is no entry.
  load(LoadUnlocksV2, words({0x60, 1}) + Bytes{1, 2, 3});
  // 0x60 joins the two keys of the old chunk: loading adds to the claimed keys and does not clear
  // them.
  EXPECT_EQ(GetClaimedKeyCount(), 3u);
}

// ---- the wallet --------------------------------------------------------------------------------------

TEST_F(Progress, TheOldGemChunkPostsTheServerTotalsAboveTheWalletsOwn) {
  ResetWallet();
  ChangeGems(5);
  const Wallet before = GetWallet();
  // The first word is the server's total of gems in and the third its total out. The word between
  // them must have no effect.
  load(LoadGemDataV2, words({9, 0xDEAD, 3}));
  EXPECT_EQ(GetWallet().gemsIn, 9);
  EXPECT_EQ(GetWallet().gemsOut, 3);
  // Only the part of the 9 above the wallet's own total is added, so gems already counted are not
  // given twice. The 3 is taken off in full.
  EXPECT_EQ(GetGems(), before.gems + (9 - before.gemsIn) - 3);
  int updates = 0;
  for (const Transaction& t : GetTransactionChain()) updates += t.type == TRT_SERVER_GEM_UPDATE ? t.count : 0;
  // One update for the gems in and one for the gems out. The counts are summed, so the check holds
  // whether or not the two share an entry.
  EXPECT_EQ(updates, 2);

  // Totals not above the wallet's, and a short chunk, change nothing.
  const Wallet after = GetWallet();
  load(LoadGemDataV2, words({9, 0, 3}));
  // The 100 would show as a gain if the first total were applied before the length is checked.
  load(LoadGemDataV2, words({100, 0}));
  EXPECT_EQ(GetWallet(), after);
  EXPECT_EQ(timesLogged("gemdatav2 chunk of 8 bytes"), 1u);
}

TEST_F(Progress, TheFirstCurrencyFormatLeavesTheBeliefAlone) {
  ResetWallet();
  // Some belief is put in first, since a load that cleared it would go unnoticed on an empty
  // wallet.
  GainBeliefWhole(30, 0);
  const Wallet before = GetWallet();
  Bytes format0(24, 0);
  // Setting the lowest byte of a field sets its value, as the fields are stored lowest byte first
  // and the rest is zero.
  format0[8] = 7;   // gems in
  format0[16] = 2;  // gems out
  load(LoadCurrencyData, format0);
  EXPECT_EQ(GetWallet().gemsIn, 7);
  EXPECT_EQ(GetWallet().gemsOut, 2);
  EXPECT_EQ(GetWallet().belief, before.belief);
  EXPECT_EQ(GetWallet().beliefIn, before.beliefIn);
  EXPECT_EQ(GetWallet().beliefOut, before.beliefOut);
}

// ---- time, server flags and store locale ----------------------------------------------------------

TEST_F(Progress, TheTimeChunkRestoresTheSaveTimeWorldTimeFlagsAndTheStoreLocaleTerminated) {
  G->worldPlayTime = 1234.75f;
  SetStoreLocale("GB", "GBP");
  const Bytes b = saved(SaveTimeChunk);
  // 8 bytes of save time, 4 of world time, 8 of flags and two texts of 16 make 52.
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(b[8], 1234 & 0xFF) << "whole seconds";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20])), "GB");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[36])), "GBP");

  // 16 letters each, no terminator in the file.
  Bytes full = b;
  std::memset(&full[20], 'C', 16);
  std::memset(&full[36], 'Y', 16);
  const Bytes flags = words({0x20 | 0x800 | 0x4000, 0});  // "sta", "off" and "ass"
  std::copy(flags.begin(), flags.end(), full.begin() + 12);
  G->saveTimeStamp = 0;
  G->worldPlayTime = 0;
  load(LoadTimeV4, full);
  EXPECT_NE(G->saveTimeStamp, 0u);
  EXPECT_EQ(G->worldPlayTime, 1234.0f);
  // The sixteenth letter gives way to the terminator, so 15 remain.
  EXPECT_EQ(std::string(GetStoreCountry()), std::string(15, 'C'));
  EXPECT_EQ(std::string(GetStoreCurrency()), std::string(15, 'Y'));
  EXPECT_TRUE(HasStoreLocale());
  EXPECT_TRUE(GameServerOfflineAllowed());
  EXPECT_TRUE(GameServerStayOffline());
}

TEST_F(Progress, OlderTimeChunksRestoreTheirPrefixAndAShortOneNothing) {
  // A mark that the first version must leave alone, as it holds only the save time.
  G->worldPlayTime = 5;
  load(LoadTimeV1, words({1000, 0}));
  EXPECT_EQ(G->saveTimeStamp, 1000u);
  EXPECT_EQ(G->worldPlayTime, 5.0f);
  load(LoadTimeV2, words({2000, 0, 77}));
  EXPECT_EQ(G->saveTimeStamp, 2000u);
  EXPECT_EQ(G->worldPlayTime, 77.0f);
  load(LoadTimeV3, words({3000, 0, 78, 0x800, 0}));
  EXPECT_TRUE(GameServerOfflineAllowed());
  EXPECT_FALSE(HasStoreLocale()) << "only the fourth version holds the store texts";
  load(LoadTimeV4, words({4000, 0, 79}));
  // Twelve bytes would do for the second version but not for the fourth. The chunk is refused
  // before any field is taken, so the 3000 stays.
  EXPECT_EQ(G->saveTimeStamp, 3000u);
  EXPECT_EQ(timesLogged("timev4 chunk of 12 bytes"), 1u);
}

TEST_F(Progress, TheEarlyTimeReadBeforeTheWorldExistsStillRestoresTheLinkAndTheStore) {
  Bytes b = words({4000, 0, 79, 0x800, 0}) + text(std::string("DE\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)) +
            text(std::string("EUR\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  // With the world gone there is no world state to restore into; the flags and the store texts
  // live outside it and must still arrive.
  WorldDestroy();
  load(LoadTimeV4, b);
  EXPECT_TRUE(GameServerOfflineAllowed());
  EXPECT_STREQ(GetStoreCurrency(), "EUR");
  // TearDown destroys a world, so one is made again for it.
  ASSERT_TRUE(WorldCreate());
}

// ---- cards, world gems, missions -------------------------------------------------------------------

TEST_F(Progress, TheCardListIsAppendedToAndACountPastTheChunkIsRefused) {
  std::vector<uint32_t>& cards = GetHudCardData();
  cards = {1};
  EXPECT_EQ(saved(SaveCardDataChunk), words({1, 1}));
  load(LoadCardDataChunk, words({2, 7, 8}));
  // The entry already there stays in front of the loaded ones.
  EXPECT_EQ(cards, (std::vector<uint32_t>{1, 7, 8}));
  load(LoadCardDataChunk, words({3, 7, 8}));
  // In 32 bits 0x40000001 * 4 wraps to 4, just the number of bytes that follow, so a check that
  // multiplied that way would accept this count.
  load(LoadCardDataChunk, words({0x40000001u, 7}));
  load(LoadCardDataChunk, Bytes{1, 0});
  EXPECT_EQ(cards.size(), 3u);
  EXPECT_EQ(timesLogged("cardData_V1 chunk of"), 3u);
  cards.clear();
  EXPECT_EQ(saved(SaveCardDataChunk), words({0})) << "an empty list";
}

TEST_F(Progress, TheWorldGemTableIsCopiedWholeAndOnlyAWholeTableIsTaken) {
  WorldGem* gems = GetWorldGems();
  gems[0] = WorldGem{1, 2, 3, 40, WORLD_GEM_PLACED, {}};
  // The 600 bytes are 30 gems of 20 bytes, so 0 and 29 are the ends of the table.
  gems[29] = WorldGem{4, 5, 6, 70, WORLD_GEM_PLACED, {}};
  const Bytes b = saved(SaveWorldGemsChunk);
  ASSERT_EQ(b.size(), 600u);
  gems[0] = gems[29] = WorldGem{};
  load(LoadWorldGemsChunk, b);
  EXPECT_EQ(gems[29].timer, 70u);
  EXPECT_EQ(gems[0].state, WORLD_GEM_PLACED);

  Bytes longer = b;
  longer.resize(700, 0xFF);
  load(LoadWorldGemsChunk, longer);
  // One gem short. The size still divides evenly by 20, but 29 gems are not the table.
  load(LoadWorldGemsChunk, Bytes(b.begin(), b.end() - 20));
  EXPECT_EQ(saved(SaveWorldGemsChunk), b);
  EXPECT_EQ(timesLogged("WorldGemsv1 chunk of"), 2u);
}

TEST_F(Progress, MissionCompletionIsAByteAMissionAndTheOldChunkClearsIt) {
  GetMissionCompletedFlags()[3] = 1;
  Bytes b = saved(SaveMissionProgressChunk);
  ASSERT_EQ(b.size(), 64u);
  EXPECT_EQ(b[3], 1);
  b[63] = 0x80;  // any non-zero byte is a completed mission
  GetMissionCompletedFlags()[3] = 0;
  load(LoadMissionProgressV2, b);
  EXPECT_EQ(GetMissionCompletedFlags()[3], 1);
  // The 0x80 comes back as 1: the loader stores a plain flag and not the byte it read.
  EXPECT_EQ(GetMissionCompletedFlags()[63], 1);
  // These bytes are all zero, so copying even a part of them would clear mission 3.
  load(LoadMissionProgressV2, Bytes(63, 0));
  EXPECT_EQ(GetMissionCompletedFlags()[3], 1) << "a short chunk changes nothing";
  EXPECT_EQ(timesLogged("MissionProgressV2 chunk of 63 bytes"), 1u);
  // The old chunk restores no completion; loading it clears both flags, even when it is empty.
  load(LoadMissionProgressV1, Bytes{});
  EXPECT_EQ(GetMissionCompletedFlags()[3] + GetMissionCompletedFlags()[63], 0);
}

}  // namespace
