// Progress keys and unlock rules: claiming, rules that unlock in turn, rebuilding at level start,
// the claimed keys in key order, the map sets, and the unlocks file's lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/world.h"
#include "settlements/unlocks.h"
#include "support/test_world.h"

namespace {

// The tests act on the registry through its public calls and read the result back through its
// accessors and the log. The log is opened before each test body because several expectations
// search its text, and it is closed again afterwards.
class Unlocks : public testsupport::GameTest {
 protected:
  void SetUp() override { LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)); }
  void TearDown() override { LogClose(); }

  // Finds the text anywhere in the log written so far, so a line logged earlier in the same test
  // satisfies it too.
  bool logged(const std::string& text) { return world().logText().find(text) != std::string::npos; }
  static std::vector<uint32_t> claimed() {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < GetClaimedKeyCount(); ++i) keys.push_back(GetClaimedKeyAt(i));
    return keys;
  }
  // The count starts at 0, so a set whose index is refused reads as empty even if the call leaves
  // the count alone.
  static uint32_t rules(int32_t mapSet) {
    uint32_t count = 0;
    GetUnlockRules(mapSet, &count);
    return count;
  }
  // A line of an unlocks file as the registry hands it over, line end included.
  static void line(const char* text) { UnlocksLineHandler(0, text); }
};

TEST_F(Unlocks, AClaimUnlocksThroughEveryRuleItSatisfiesInTurn) {
  AddUnlockRuleByName("A", "B");
  AddUnlockRuleByName("C", "A");
  AddUnlockRuleByName("D", "E");
  // B satisfies the first rule and unlocks A. A then satisfies the second rule and unlocks C,
  // although A was not claimed itself. D waits for E, which nothing provides.
  ClaimKeyWithTime(HashStringId("B"), 1000);
  EXPECT_TRUE(IsUnlocked("A"));
  EXPECT_TRUE(IsUnlocked("C"));
  EXPECT_FALSE(IsUnlocked("D"));
  EXPECT_FALSE(IsUnlocked("B")) << "claimed, not unlocked";
  EXPECT_EQ(claimed(), std::vector<uint32_t>{HashStringId("B")});
  char claimLine[32];
  std::snprintf(claimLine, sizeof claimLine, "Claiming key : %x", HashStringId("B"));
  EXPECT_TRUE(logged(claimLine));

  // A second claim keeps the first time and fires nothing again.
  ClaimKeyWithTime(HashStringId("B"), 2000);
  EXPECT_EQ(GetClaimTime(HashStringId("B")), 1000);
  EXPECT_EQ(GetClaimTime(HashStringId("A")), 0);
}

// A chain far deeper than the application's stack could follow by recursion.
TEST_F(Unlocks, ALongChainOfRulesUnlocksToItsEnd) {
  constexpr uint32_t kChain = 5000;
  // Rule k unlocks key k + 1, so claiming key 1 has to run through all 5000 rules to reach key
  // 5001.
  for (uint32_t k = 1; k <= kChain; ++k) AddUnlockRule(k + 1, k);
  ClaimKey(1);
  EXPECT_TRUE(IsKeyUnlocked(kChain + 1));
  EXPECT_EQ(rules(0), kChain);
}

TEST_F(Unlocks, TheClaimedKeysAreListedInKeyOrderWithTheirTimes) {
  // Claimed out of order on purpose: 30, 10, 20 must be listed as 10, 20, 30, each with its own
  // time, so index 1 gives key 20 and time 2.
  ClaimKeyWithTime(30, 3);
  ClaimKeyWithTime(10, 1);
  ClaimKeyWithTime(20, 2);
  EXPECT_EQ(claimed(), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(GetClaimTimeAt(1), 2);
  // Index 3 is one past the last of three keys. An index out of range gives 0 for both key and
  // time.
  EXPECT_EQ(GetClaimedKeyAt(3), 0u);
  EXPECT_EQ(GetClaimTimeAt(3), 0);
  EXPECT_EQ(GetClaimedKeyAt(0xFFFFFFFFu), 0u);
  // A key claimed now takes the runtime's time of day.
  ClaimKeyByName("later");
  EXPECT_EQ(GetClaimTime(HashStringId("later")), world().utcMs() / 1000);
  // A null name claims nothing, so the count stays at the three numbered keys plus "later".
  ClaimKeyByName(nullptr);
  EXPECT_EQ(GetClaimedKeyCount(), 4u);
}

TEST_F(Unlocks, ARebuildKeepsWhatTheClaimedKeysUnlockAndClearingForgetsIt) {
  AddUnlockRuleByName("A", "B");
  AddUnlockRuleByName("C", "A");
  ClaimKeyByName("B");
  RebuildUnlocks();
  EXPECT_TRUE(IsUnlocked("A"));
  EXPECT_TRUE(IsUnlocked("C"));
  // The level start's claim of the saved keys after its rebuild changes nothing.
  ClaimKeyByName("B");
  EXPECT_TRUE(IsUnlocked("C"));

  // Claims and unlocks are held apart: clearing empties the claims, and the unlocks follow when
  // the rebuild works them out again from the claims that are left.
  ClearClaimedKeys();
  EXPECT_TRUE(IsUnlocked("A")) << "clearing the keys leaves the unlocks until the rebuild";
  RebuildUnlocks();
  EXPECT_FALSE(IsUnlocked("A"));
  EXPECT_FALSE(IsUnlocked("C"));
  ClaimKeyByName("B");
  EXPECT_TRUE(IsUnlocked("C")) << "the rules were re-armed";
}

TEST_F(Unlocks, NothingIsEverPending) {
  AddUnlockRuleByName("TownLife", "B");
  EXPECT_FALSE(IsUnlockPendingByName("TownLife"));
  ClaimKeyByName("B");
  EXPECT_FALSE(IsUnlockPending(HashStringId("TownLife")));
  EXPECT_FALSE(IsUnlockPendingByName(nullptr));
  EXPECT_FALSE(IsUnlocked(nullptr));
}

TEST_F(Unlocks, EachMapSetHasItsOwnRulesAndAnIndexOutsideTheSetsIsRefused) {
  ASSERT_TRUE(WorldCreate());
  G->currentTablesMap = 5;
  AddUnlockRuleByName("A", "B");
  EXPECT_EQ(rules(5), 1u);
  EXPECT_EQ(rules(0), 0u);
  G->currentTablesMap = 0;
  // The claim is made while set 0 is current, so set 5's rule does not fire. The claim is not tied
  // to a set, so the rebuild with set 5 current finds B and unlocks A.
  ClaimKeyByName("B");
  EXPECT_FALSE(IsUnlocked("A")) << "map set 5's rule";
  G->currentTablesMap = 5;
  RebuildUnlocks();
  EXPECT_TRUE(IsUnlocked("A"));

  // The two indices just outside the valid range, 0 to UNLOCK_MAP_SETS - 1.
  for (int32_t outside : {-1, UNLOCK_MAP_SETS}) {
    G->currentTablesMap = outside;
    AddUnlockRuleByName("X", "Y");
    ClaimKeyByName("Y");
    RebuildUnlocks();
    EXPECT_FALSE(IsUnlocked("X"));
    EXPECT_TRUE(logged("Unlock rules of map set " + std::to_string(outside) + " refused"));
    EXPECT_EQ(rules(outside), 0u);
  }
  EXPECT_NE(GetClaimTime(HashStringId("Y")), 0) << "the key itself is still claimed";
  WorldDestroy();
}

// ---- the file's lines ----

struct LineCase {
  // The title also becomes the test's name, so it must be unique and made of characters GoogleTest
  // accepts there.
  const char* title;
  const char* text;
  std::vector<std::pair<std::string, std::string>> rules;  // names of the rules added
  std::vector<std::string> claims;
  const char* logLine;  // null: none expected
};
// GoogleTest finds this by argument-dependent lookup and prints the title instead of the struct's
// raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.title; }

class Lines : public Unlocks, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, AddRulesClaimKeysOrLogWhyNot) {
  line(GetParam().text);
  std::vector<std::pair<uint32_t, uint32_t>> expectedRules;
  for (const auto& [unlock, with] : GetParam().rules)
    expectedRules.emplace_back(HashStringId(unlock.c_str()), HashStringId(with.c_str()));
  std::vector<std::pair<uint32_t, uint32_t>> read;
  uint32_t count = 0;
  // The current set is 0 here, so that is where the line's rules land. They are compared in the
  // order they were added.
  const UnlockRule* all = GetUnlockRules(0, &count);
  for (uint32_t i = 0; i < count; ++i) {
    read.emplace_back(all[i].unlockKey, all[i].withKey);
    EXPECT_EQ(all[i].state, UNLOCK_RULE_WAITING);
  }
  EXPECT_EQ(read, expectedRules);
  std::vector<uint32_t> expectedClaims;
  // claimed() lists by key, not by line order, so a case with several claims would need its names
  // in the order of their hashes. The cases have one at most.
  for (const std::string& name : GetParam().claims) expectedClaims.push_back(HashStringId(name.c_str()));
  EXPECT_EQ(claimed(), expectedClaims);
  // With a null logLine the log is not looked at.
  if (GetParam().logLine) {
    EXPECT_TRUE(logged(GetParam().logLine)) << world().logText();
  }
}

// One counted field claims a key, and two add a rule, the unlock first and its condition second.
// In ", A,,\t B,C,\n" the empty fields and those that begin with white space drop out, which
// leaves C as a claim. In "A,B" without a line end, B is not finished, so A alone counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    ::testing::Values(
        LineCase{"ARule", "Mining,Card_Mining\n", {{"Mining", "Card_Mining"}}, {},
                 "Unlock \"Mining\" with \"Card_Mining\""},
        LineCase{"AClaim", "always\r\n", {}, {"always"}, "Unlock has 1 argument so claiming key: \"always\""},
        LineCase{"AComment", "#Mining,Card_Mining\n", {}, {}, nullptr},
        LineCase{"NoContent", "\n", {}, {}, "Unlock has no content"},
        LineCase{"EmptyAndSpacedFieldsDoNotCount", ", A,,\t B,C,\n", {}, {"C"}, nullptr},
        LineCase{"QuotedCommasStayInTheField", "\"A,1\",\"B\"\n", {{"A,1", "B"}}, {}, nullptr},
        LineCase{"BackslashNIsACarriageReturn", "\"Line\\none\",B\n", {{"Line\rone", "B"}}, {}, nullptr},
        LineCase{"ThreeFieldsAreSkippedQuietly", "A,B,C\n", {}, {}, nullptr},
        LineCase{"FiveFieldsAreCounted", "A,B,C,D,E\n", {}, {}, "Unlock has odd argument count 5"},
        LineCase{"TheLastFieldNeedsItsLineEnd", "A,B", {}, {"A"}, nullptr}),
    [](const auto& info) { return std::string(info.param.title); });

// A rule is identified by its pair of keys: the second "A,B" adds nothing, while "A,C" shares the
// unlock key but is a rule of its own.
TEST_F(Unlocks, ALineReadTwiceIsOneRule) {
  line("A,B\n");
  line("A,B\n");
  line("A,C\n");
  EXPECT_EQ(rules(0), 2u);
}

TEST_F(Unlocks, AnOverlongLineIsCutNotOverrun) {
  std::string text(UNLOCK_LINE_MAX * 3, 'k');
  text += ",B\n";
  line(text.c_str());
  // The cut took the separators away with the tail: nothing counts.
  EXPECT_EQ(rules(0), 0u);
  EXPECT_TRUE(logged("Unlock has no content"));
}

}  // namespace
