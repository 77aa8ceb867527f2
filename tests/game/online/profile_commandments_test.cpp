// The player profile and the commandments: the profile's defaults and names (cut to their fields),
// the message log; the play-style rules over small worlds of trees, rocks and abodes at heights,
// the choice of three by priority, and the history through the save file, whole or damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "app/world_update.h"
#include "frame/card_index.h"
#include "online/commandments.h"
#include "online/player_profile.h"
#include "save/save_file.h"
#include "support/test_world.h"
#include "terrain/voxel_map.h"

namespace {

using Pages = std::vector<std::vector<std::string>>;

// Copies every page into plain strings, so a test can compare the whole history in one check and
// keep a copy that a later evaluation or load does not change.
Pages history() {
  Pages out;
  for (const CommandmentPage& page : GetCommandmentHistory()) {
    // The page goes in before its texts, so a page without texts shows as {{}} and differs from a
    // history without pages.
    out.emplace_back();
    for (const ProfileText& text : page) out.back().emplace_back(text.c_str());
  }
  return out;
}

// Lists the rules that held in the last evaluation, before three are picked. With history() beside
// it, a test can tell a rule that failed from one that held but found no place.
std::vector<std::string> candidates() {
  std::vector<std::string> out;
  for (const ProfileText& text : GetCommandmentCandidates()) out.emplace_back(text.c_str());
  return out;
}

class Profile : public testsupport::GameTest {
 protected:
  void SetUp() override { ASSERT_TRUE(WorldCreate()); }
  void TearDown() override { WorldDestroy(); }
};

TEST_F(Profile, WithNothingLoadedTheDefaultsAnswer) {
  EXPECT_EQ(GetProfileName(), "Billy No-mates");
  EXPECT_EQ(GetClanCount(), 0);
  EXPECT_EQ(GetClanName(0), "");
  EXPECT_EQ(GetClanName(-1), "");
  EXPECT_EQ(LookupClanCost("Wolves"), 0);
  EXPECT_EQ(LookupClanText("Wolves"), "");
  EXPECT_EQ(LookupClanCost(nullptr), 0);
  EXPECT_EQ(GetPlayerDisplayName(), "");
}

TEST_F(Profile, TheChosenNameWinsOverThePersonaOnceSetAndNamesAreCutToTheirField) {
  SetPersonaName("Persona");
  EXPECT_EQ(GetPlayerDisplayName(), "Persona");
  SetChosenName("Chosen");
  EXPECT_EQ(GetPlayerDisplayName(), "Chosen");

  const std::string longName(300, 'n');
  SetChosenName(longName.c_str());
  EXPECT_EQ(std::string(G->ChosenName), std::string(255, 'n'));
  EXPECT_EQ(G->ChosenName[255], '\0');
  // The chosen name has to go first: it is also 255 letters long, so the size check below would
  // pass on it without the persona being read.
  SetChosenName("");
  SetPersonaName(longName.c_str());
  EXPECT_EQ(GetPlayerDisplayName().size(), 255u);

  // A cut never leaves half a character: 127 two-byte letters and one more straddle byte 255.
  std::string accented;
  for (int i = 0; i < 128; ++i) accented += "\xC3\xA9";
  SetFollowersName(accented.c_str());
  // The string is 256 bytes. Byte 254 starts the last letter and byte 255 belongs to the
  // terminator, so the cut falls back to 127 whole letters, 254 bytes.
  EXPECT_EQ(std::string(G->FollowersName), accented.substr(0, 254));
  // Null empties the field instead of leaving the former name in it.
  SetFollowersName(nullptr);
  EXPECT_EQ(G->FollowersName[0], '\0');
}

TEST_F(Profile, CommittedMessagesAreLoggedInOrderFromMe) {
  AddChatMessage("hello");
  AddChatMessage("again");
  const MessageLog& log = GetMessageLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].sender, "ME");
  EXPECT_EQ(log[0].text, "hello");
  EXPECT_EQ(log[1].sender, "ME");
  EXPECT_EQ(log[1].text, "again");
}

// ---- commandments ------------------------------------------------------------------------------

struct Rule {
  const char* type;
  // A type ranks by priority until it has been given on a page, and by usedPriority from then on.
  float threshold, priority, usedPriority;
};

class Commandments : public testsupport::GameTest {
 protected:
  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    ASSERT_TRUE(WorldCreate());
    // Every abode answers the height the test gave its pool index.
    world().fakes().answerWith("AbodeBuildingZ", [this](const std::vector<double>& args) {
      // The fake is asked by pool index. An index without a height answers 0, and the others turn
      // terrain steps into world height.
      const size_t index = static_cast<size_t>(args.at(0));
      return index < abodeSteps_.size() ? abodeSteps_[index] * double(TERRAIN_LEVEL_HEIGHT) : 0.0;
    });
  }
  void TearDown() override {
    WorldDestroy();
    LogClose();
  }
  bool logged(const std::string& text) { return world().logText().find(text) != std::string::npos; }

  // Writes the rules over the first rows of the boot table, in order; rows past the last rule keep
  // what they held. The order matters, because candidates are collected in it and equal priorities
  // keep it.
  void table(const std::vector<Rule>& rules) {
    texts_.clear();
    // The rows point into these strings. Without the reserve a growing vector would move them, and
    // short strings carry their characters along, so the earlier rows would be left dangling.
    texts_.reserve(rules.size());
    for (size_t i = 0; i < rules.size(); ++i) {
      texts_.emplace_back(rules[i].type);
      CommandmentInfoRow& row = gBootTables.commandments[i];
      row.type = texts_.back().data();
      row.threshold = rules[i].threshold;
      row.priority = rules[i].priority;
      row.usedPriority = rules[i].usedPriority;
      // The text is the type's own name, so the pages a test reads back can be compared with type
      // names.
      row.text = texts_.back().data();
    }
    // Comes last, so that the index is built from the new rows.
    RebuildCommandmentIndex();
  }
  // Type 0 stands for a tree and 15 for a rock; these worlds split the two at 15. A failed ASSERT
  // in a helper leaves only the helper, so the calling test goes on.
  void trees(int count, int type = 0) {
    for (int i = 0; i < count; ++i) {
      TreeRock* node = G->treeRocks.Allocate();
      ASSERT_NE(node, nullptr);
      node->type = type;
    }
  }
  void rocks(int count) { trees(count, 15); }
  void removeTrees(int count) {
    for (TreeRock* node = G->treeRocks.First(); node && count > 0;) {
      // The next node is taken before the free, since a freed node can no longer be asked for its
      // neighbour.
      TreeRock* next = G->treeRocks.Next(node);
      if (node->type < 15) {
        G->treeRocks.Free(node);
        --count;
      }
      node = next;
    }
  }
  // An abode founded at a height in terrain steps.
  void abode(double steps) {
    Abode* a = G->abodes.Allocate();
    ASSERT_NE(a, nullptr);
    // The height is filed under the index the pool gave, because that is what the fake looks up.
    // The vector grows to index + 1, with 0 in any gap.
    const size_t index = static_cast<size_t>(G->abodes.IndexOf(a));
    if (abodeSteps_.size() <= index) abodeSteps_.resize(index + 1);
    abodeSteps_[index] = steps;
  }

  std::vector<std::string> texts_;
  std::vector<double> abodeSteps_;
};

TEST_F(Commandments, AbodesAreCountedByBandWithTheLimitsInNone) {
  // The bands meet at 23 and 26 steps: 10 and 22.9 lie below, 24 and 25.9 between, 30 above. The
  // two limits themselves fall in no band, so five of the seven are counted.
  for (double steps : {10.0, 22.9, 23.0, 24.0, 25.9, 26.0, 30.0}) abode(steps);
  EXPECT_EQ(CountAbodesAtHeight(0), 2);
  EXPECT_EQ(CountAbodesAtHeight(1), 2);
  EXPECT_EQ(CountAbodesAtHeight(2), 1);
  EXPECT_EQ(CountAbodesAtHeight(3), 0);
  EXPECT_EQ(CountAbodesAtHeight(-1), 0);
  trees(3);
  rocks(2);
  EXPECT_EQ(CountTrees(), 3);
  EXPECT_EQ(CountRocks(), 2);
  gBootTables.rewards[0].ageAvailable = 1;
  gBootTables.rewards[1].ageAvailable = 3;
  gBootTables.rewards[2].ageAvailable = 4;
  // At age 3 the cards of ages 1 and 3 are available and the one of age 4 is not.
  EXPECT_EQ(CountAvailableCards(3), 2);
  EXPECT_EQ(CountAvailableCards(0), 0);
}

TEST_F(Commandments, AnEmptyTableAnswersItsDefaultsAndWritesAnEmptyPage) {
  // Without a row for the type the threshold answers 100 and the priority -1, whether the type
  // counts as used or not.
  EXPECT_FLOAT_EQ(GetCommandmentThreshold("treesTapped"), 100.0f);
  EXPECT_FLOAT_EQ(GetCommandmentPriority("treesTapped", false), -1.0f);
  EXPECT_FLOAT_EQ(GetCommandmentPriority("treesTapped", true), -1.0f);
  trees(4);
  SnapshotPlayerStats();
  EvaluateCommandments();
  // A ratio of 0 is below the default 100, so the tree rule collects, yet nothing can be picked; with
  // no rock and no card the other ratios are 0 / 0 and pass nothing.
  EXPECT_EQ(candidates(), (std::vector<std::string>{"treesSaved"}));
  // An evaluation that picks nothing still adds its page, here one without texts.
  EXPECT_EQ(history(), (Pages{{}}));
}

// Small worlds, each evaluated once against the same table: which rules hold.
TEST_F(Commandments, TheRulesHoldForTheWorldsTheyDescribe) {
  // All priorities are equal because this test reads the candidates and not the pick. The shares
  // are tested against these limits, so 6 of 10 trees taken gives 0.6, over the 0.5 of treesTapped
  // and not under the 0.1 of treesSaved.
  const std::vector<Rule> rules = {
      {"treesTapped", 0.5f, 1, 1},      {"treesSaved", 0.1f, 1, 1},      {"rocksTapped", 0.5f, 1, 1},
      {"rocksSaved", 0.1f, 1, 1},       {"abodesOnLoc1", 0.6f, 1, 1},    {"abodesOnLoc2", 0.6f, 1, 1},
      {"abodesOnLoc3", 0.6f, 1, 1},     {"abodesOnVariedLoc", 0.5f, 1, 1}, {"cardsCollected", 0.5f, 1, 1},
      {"cardsNotCollected", -0.5f, 1, 1}, {"elasticBandStretched", 2.0f, 1, 1},
  };
  struct World {
    const char* name;
    int treesBefore, treesTaken, rocksBefore;
    // These are founded after the snapshot, so they count as built since then.
    std::vector<double> newAbodes;  // heights in steps
    int stretches;
    std::vector<std::string> expected;
  };
  // In "low and high" two of four abodes stand in each outer band. Each share is 0.5, short of the
  // 0.6 a single band needs, and with the middle empty the varied rule fails too.
  const std::vector<World> worlds = {
      // Nothing tapped, nothing built: trees and rocks saved; the abode shares are 0/0 = NaN.
      {"untouched", 10, 0, 4, {}, 0, {"treesSaved", "rocksSaved"}},
      // No rock at the snapshot: 0/0 again, so neither rock rule.
      {"most trees taken", 10, 6, 0, {}, 0, {"treesTapped"}},
      {"all abodes in the middle", 10, 0, 0, {24, 24.5, 25}, 0, {"treesSaved", "abodesOnLoc2"}},
      {"built on every height", 10, 0, 0, {5, 24, 30}, 0, {"treesSaved", "abodesOnVariedLoc"}},
      {"low and high", 10, 0, 0, {5, 5, 30, 30}, 0, {"treesSaved"}},
      {"stretched the land", 10, 0, 0, {}, 3, {"treesSaved", "elasticBandStretched"}},
  };
  table(rules);
  for (const World& w : worlds) {
    SCOPED_TRACE(w.name);
    // Every row gets a new world, so no trees, abodes or statistics carry over. The rule table is
    // filled once before the loop and has to outlast these worlds.
    WorldDestroy();
    ASSERT_TRUE(WorldCreate());
    abodeSteps_.clear();
    trees(w.treesBefore);
    rocks(w.rocksBefore);
    // The snapshot must lie between the two halves of the setup. Taken after the removal, it would
    // count only the trees that are left and none would seem taken.
    SnapshotPlayerStats();
    removeTrees(w.treesTaken);
    for (double steps : w.newAbodes) abode(steps);
    // Set after the snapshot, which clears this counter.
    G->playStats.elasticStretches = w.stretches;
    EvaluateCommandments();
    EXPECT_EQ(candidates(), w.expected);
  }
}

TEST_F(Commandments, TheSnapshotMovesForwardAndClearsTheStretches) {
  trees(5);
  rocks(1);
  abode(5);
  abode(24);
  abode(30);
  // Both counters start away from 0, so the zeros checked below can only come from the snapshot.
  G->playStats.collectedCardsAtSnapshot = 9;
  G->playStats.elasticStretches = 4;
  SnapshotPlayerStats();
  const PlayStats& s = G->playStats;
  EXPECT_EQ(s.treesAtSnapshot, 5);
  EXPECT_EQ(s.rocksAtSnapshot, 1);
  // One sum checks three counts: one abode in each band gives 1 + 10 + 100 = 111, while two low
  // ones and no middle one would give 102.
  EXPECT_EQ(s.lowAbodesAtSnapshot + s.midAbodesAtSnapshot * 10 + s.highAbodesAtSnapshot * 100, 111);
  EXPECT_EQ(s.collectedCardsAtSnapshot, 0);
  EXPECT_EQ(s.elasticStretches, 0);
}

TEST_F(Commandments, ThreeEqualPrioritiesKeepCandidateOrderAndAUsedTypeRanksByItsSecondPriority) {
  // Four rules that hold on an untouched world with stretches, all of priority 5.
  table({{"treesSaved", 0.1f, 5, 1},
         {"rocksSaved", 0.1f, 5, 1},
         {"cardsNotCollected", -0.5f, 5, 1},
         {"elasticBandStretched", 0.0f, 5, 9}});
  trees(3);
  rocks(3);
  SnapshotPlayerStats();
  G->playStats.elasticStretches = 1;
  EvaluateCommandments();
  EXPECT_EQ(candidates(), (std::vector<std::string>{"treesSaved", "rocksSaved", "elasticBandStretched"}))
      << "no card is available: the card ratio is NaN";
  // All three have priority 5, so the page keeps the order of the table.
  EXPECT_EQ(history(), (Pages{{"treesSaved", "rocksSaved", "elasticBandStretched"}}));

  // Page two: all three were given, so they rank by UsedPriority; the stretch rule's 9 leads.
  G->playStats.elasticStretches = 1;
  EvaluateCommandments();
  // The two saved rules both have the second priority 1 and keep their order behind the 9.
  EXPECT_EQ(history().back(), (std::vector<std::string>{"elasticBandStretched", "treesSaved", "rocksSaved"}));
  EXPECT_TRUE(IsCommandmentUsed("rocksSaved"));
  // A type must match in full; the beginning of a used one does not count.
  EXPECT_FALSE(IsCommandmentUsed("rocksSave"));
}

TEST_F(Commandments, AFourthCandidateOfEqualPriorityIsDropped) {
  table({{"treesSaved", 0.1f, 5, 5},
         {"rocksSaved", 0.1f, 5, 5},
         {"abodesOnVariedLoc", 0.5f, 5, 5},
         {"elasticBandStretched", 0.0f, 5, 5}});
  trees(2);
  rocks(2);
  SnapshotPlayerStats();
  // One abode in each band after the snapshot makes the varied rule hold, which brings the
  // candidates to four.
  for (double steps : {5.0, 24.0, 30.0}) abode(steps);
  G->playStats.elasticStretches = 2;
  EvaluateCommandments();
  ASSERT_EQ(candidates().size(), 4u);
  // The stretch rule comes last in the table, and an equal priority does not push out one already
  // picked.
  EXPECT_EQ(history(), (Pages{{"treesSaved", "rocksSaved", "abodesOnVariedLoc"}}));
}

TEST_F(Commandments, FetchingReadsTheHistoryWithNoDataPastItsEnd) {
  table({{"treesSaved", 0.1f, 5, 5}});
  trees(1);
  SnapshotPlayerStats();
  EvaluateCommandments();
  const CommandmentInfoRow* row = FetchCommandment(0, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->type, "treesSaved");
  // On a page that exists, an index outside it gives null. A page outside the history gives a row
  // instead, as checked below.
  EXPECT_EQ(FetchCommandment(0, 1), nullptr) << "past the page's end";
  EXPECT_EQ(FetchCommandment(0, -1), nullptr);
  const CommandmentInfoRow* none = FetchCommandment(5, 0);
  ASSERT_NE(none, nullptr) << "past the history: the no-data row";
  // The addresses are compared, so the answer has to be the table's own row and not a copy.
  EXPECT_EQ(none, &gBootTables.commandments[FindCommandmentRow("noData")]);
  EXPECT_TRUE(logged("Fetching A Commandment"));
}

// ---- the history in the save file -------------------------------------------------------------

TEST_F(Commandments, TheHistorySurvivesASaveAndALoadInOrder) {
  table({{"treesSaved", 0.1f, 5, 1}, {"rocksSaved", 0.1f, 4, 1}, {"elasticBandStretched", 0.0f, 3, 1}});
  trees(2);
  rocks(2);
  SnapshotPlayerStats();
  EvaluateCommandments();
  SnapshotPlayerStats();
  EvaluateCommandments();
  // With a stretch counted, the stretch rule holds for the third page.
  G->playStats.elasticStretches = 1;
  EvaluateCommandments();
  const Pages saved = history();
  ASSERT_EQ(saved.size(), 3u);

  // Both must be registered before the file is written and read, or the chunk would have no saver
  // or loader.
  ASSERT_TRUE(RegisterChunkSaver(COMMANDMENTS_CHUNK, SaveCommandmentsChunk));
  ASSERT_TRUE(RegisterChunkLoader(COMMANDMENTS_CHUNK, LoadCommandmentsChunk));
  WriteSaveFile();
  EvaluateCommandments();  // a page more that the save does not hold
  ASSERT_EQ(history().size(), 4u);
  ReadSaveFile();
  // The history went from four pages back to three, so a load replaces what is in memory and does
  // not add to it.
  EXPECT_EQ(history(), saved);
}

TEST_F(Commandments, AChunkThatDoesNotReadWholeKeepsTheHistory) {
  table({{"treesSaved", 0.1f, 5, 1}});
  trees(1);
  SnapshotPlayerStats();
  EvaluateCommandments();
  int32_t length = 0;
  uint8_t* bytes = SaveCommandmentsChunk(&length);
  ASSERT_NE(bytes, nullptr);
  // u32 1 page, u32 1 text, u32 10 bytes, "treesSaved".
  ASSERT_EQ(length, 22);
  const std::string good(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
  // The saver hands its block to the caller, who frees it with the matching free once the bytes
  // are copied.
  qxcrt::free(bytes);
  const Pages before = history();

  // The page count becomes 0x7FFFFFFF while the chunk stays 22 bytes long, so the count cannot be
  // trusted for an allocation or a loop.
  const std::string hugeCount = std::string("\xFF\xFF\xFF\x7F", 4) + good.substr(4);
  // Bytes 8 to 11 hold the text's length. With 0xFFFFFFFF there, an end computed in 32 bits would
  // wrap: 12 + 0xFFFFFFFF gives 11, which looks as if it fitted.
  const std::string hugeText = good.substr(0, 8) + std::string("\xFF\xFF\xFF\xFF", 4) + good.substr(12);
  // The first two are cut, one inside the text and one inside the page count. The third has a byte
  // too many, as a chunk must end exactly where its last text does.
  for (const std::string& damaged : {good.substr(0, 21), good.substr(0, 3), good + "x", hugeCount, hugeText}) {
    LoadCommandmentsChunk(static_cast<int32_t>(damaged.size()), reinterpret_cast<const uint8_t*>(damaged.data()));
    EXPECT_EQ(history(), before);
  }
  LoadCommandmentsChunk(0, nullptr);
  EXPECT_EQ(history(), before);
  EXPECT_TRUE(logged("SaveLoad: CommandmentsV2 chunk of 21 bytes does not read whole"));

  LoadCommandmentsChunk(static_cast<int32_t>(good.size()), reinterpret_cast<const uint8_t*>(good.data()));
  // The undamaged bytes do load, and the single page is still single, since loading replaces.
  EXPECT_EQ(history(), before);
  // Four zero bytes are a page count of 0, a complete chunk, unlike the empty one above that was
  // refused.
  const std::string empty(4, '\0');
  LoadCommandmentsChunk(4, reinterpret_cast<const uint8_t*>(empty.data()));
  EXPECT_TRUE(history().empty()) << "a whole chunk of no pages replaces the history";
}

}  // namespace
