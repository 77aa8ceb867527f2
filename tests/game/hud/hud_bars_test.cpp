// The gems counter and the population bar with its tiny card, driven over the shipped HUD movie:
// their show and hide steps, the count text, the offset, the level-up card, the close button,
// the progress fraction, and the calls and updates they refuse.
#include <string>
#include <vector>

#include "bars_fixture.h"
#include "frame/boot_data.h"
#include "frame/hashes.h"
#include "frame/svc_online.h"
#include "frame/card_index.h"
#include "hud/hud_bars.h"
#include "hud/hud_tunables.h"
#include "multiplayer/match_state.h"
#include "settlements/wallet.h"

namespace {

using hudtest::BarsTest;

const std::string kGems = "root.mov_Gems";
const std::string kBar = "root.mov_Population";
const std::string kTiny = "root.mov_TinyCard";

// ---- gems counter ------------------------------------------------------------------------------------

TEST(GemsCountText, AbbreviatesFromTenThousandAndClampsPastNineHundredMillion) {
  struct Case {
    int64_t gems;
    const char* text;
  } const cases[] = {
      {0, "0"},           {9999, "9999"},          {10000, "10k"},          {10499, "10k"},
      {10500, "11k"},     {12345, "12k"},          {9989999, "9990k"},      {9990000, "10m"},
      {999999999, "1000m"}, {5000000000, "1000m"}, {-5, "-5"},              {-5000000000, "-999999999"},
  };
  HudTextField unbound;
  for (const Case& c : cases) EXPECT_STREQ(SetGemsCountText(unbound, c.gems), c.text) << c.gems;
}

class GemsCounterTest : public BarsTest {
 protected:
  GemsCounter& gems() { return hud.gemsCounter; }
  void step(float dt) { gems().Update(dt); }
};

TEST_F(GemsCounterTest, ShowingWritesTheCountAndAHideDuringTheStepWaitsForItsEnd) {
  ASSERT_TRUE(gems().registered);
  GainGems(12345, TRT_IAP_REWARD);
  gems().SetRequestedState(HUD_BAR_SHOW);
  size_t m = mark();
  step(0.1f);
  EXPECT_EQ(gems().state, 1);
  EXPECT_EQ(invokedSince(m, kGems), (std::vector<std::string>{"ANIM_Gems_Enter", "ANIM_PopBar_GemNudge"}));
  EXPECT_EQ(textOf(kGems + ".txt_GemsCount.content"), "\"12k\"");

  gems().SetRequestedState(HUD_BAR_HIDE);
  step(0.5f);
  step(0.3f);
  EXPECT_EQ(gems().state, 1) << "the enter step still runs";
  EXPECT_EQ(gems().requestedState, HUD_BAR_HIDE);
  step(0.3f);
  EXPECT_EQ(gems().state, 0);
  EXPECT_EQ(invokes("ANIM_Gems_Exit", kGems).size(), 1u);

  // A request that does not fit the state is dropped when taken.
  step(1.1f);
  gems().SetRequestedState(HUD_BAR_HIDE);
  step(0.1f);
  EXPECT_EQ(gems().requestedState, 0);
  EXPECT_EQ(invokes("ANIM_Gems_Exit", kGems).size(), 1u);
}

TEST_F(GemsCounterTest, AChangeOfGemsNudgesOnceAStepAndRewritesTheCount) {
  gems().SetRequestedState(HUD_BAR_SHOW);
  step(0.1f);
  step(0.1f);
  EXPECT_EQ(invokes("ANIM_PopBar_GemNudge", kGems).size(), 1u) << "an unchanged count sends nothing";
  GainGems(500, TRT_IAP_REWARD);
  step(0.1f);
  EXPECT_EQ(textOf(kGems + ".txt_GemsCount.content"), "\"500\"");
  EXPECT_EQ(invokes("ANIM_PopBar_GemNudge", kGems).size(), 1u) << "the first nudge still runs";
  step(1.0f);
  GainGems(20000, TRT_IAP_REWARD);
  step(0.1f);
  EXPECT_EQ(textOf(kGems + ".txt_GemsCount.content"), "\"21k\"");
  EXPECT_EQ(invokes("ANIM_PopBar_GemNudge", kGems).size(), 2u);
}

TEST_F(GemsCounterTest, TheOffsetTunableIsSentWhenItChanges) {
  const auto sentX = [this] {
    std::vector<std::string> out;
    for (const movie::MovieCall& c : movie()->GetCallLog())
      if (c.op == "SetMember" && c.name == "x" && kGems == c.target.c_str()) out.push_back(c.args.c_str());
    return out;
  };
  step(0.1f);
  EXPECT_TRUE(sentX().empty()) << "0 is where the counter starts";
  Scaleform_Hack_GemsOffset = -12.7f;
  step(0.1f);
  step(0.1f);
  Scaleform_Hack_GemsOffset = 1e30f;  // no integer holds it: back to 0
  step(0.1f);
  Scaleform_Hack_GemsOffset = 0.0f;
  step(0.1f);
  EXPECT_EQ(sentX(), (std::vector<std::string>{"-12", "0"}));
}

TEST_F(GemsCounterTest, AClickOpensTheStoreAndMalformedCallsChangeNothing) {
  call("OBJ_Gems", {movie::Value("ClickEvent")});
  EXPECT_TRUE(logged("MultiplayerController:: Recieved Flash Callback: ClickEvent"));
  EXPECT_TRUE(hud.store.openWanted);
  hud.store.openWanted = false;
  const movie::Value registered = gems().clip;
  call("OBJ_Gems", {movie::Value("ClickEvent"), movie::Value(1)});
  call("OBJ_Gems", {movie::Value("Register"), movie::Value("root.mov_Gems")});
  call("OBJ_Gems", {movie::Value(3.0)});
  hud.OnFlashCallback(movie(), "OBJ_Gems", nullptr, 2);
  EXPECT_FALSE(hud.store.openWanted);
  EXPECT_EQ(gems().clip.GetNode(), registered.GetNode());
  EXPECT_TRUE(gems().count.bound);
  EXPECT_TRUE(logged("Ignored OBJ_Gems call: 2 arguments where 1 are expected"));
}

using HudBarsUnregistered = hudtest::HudTest;

TEST_F(HudBarsUnregistered, AnUpdateBeforeRegistrationLogsAndDoesNothingElse) {
  GemsCounter gems;
  PopulationBarController bar;
  gems.SetRequestedState(HUD_BAR_SHOW);
  bar.SetRequestedState(HUD_BAR_SHOW);
  bar.registered = true;  // the bar alone is not enough: the tiny card is missing
  for (int i = 0; i < 3; ++i) {
    gems.Update(1.0f);
    bar.Update(1.0f);
  }
  EXPECT_EQ(gems.state, 0);
  EXPECT_EQ(gems.requestedState, HUD_BAR_SHOW);
  EXPECT_EQ(bar.state, 0);
  EXPECT_EQ(bar.closeButton, CLOSE_BUTTON_UNSENT);
  const std::string log = world().logText();
  size_t lines = 0;
  for (size_t at = log.find("PopulationBarController: Updating but not initialized!"); at != std::string::npos;
       at = log.find("PopulationBarController: Updating but not initialized!", at + 1))
    ++lines;
  EXPECT_EQ(lines, 6u) << "every update of each";
}

// ---- population bar ------------------------------------------------------------------------------

class PopulationBarTest : public BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    ASSERT_TRUE(bar().registered && bar().tinyCard.registered);
    // Ranks at 5, 10 and 20 followers, each giving a card; the second rank's card has number 7.
    rank(0, "Card_Rank1", 5);
    rank(1, "Card_Rank2", 10);
    rank(2, "Card_Rank3", 20);
    RewardRow& r = gBootTables.rewards[0];
    r.unlock = HashStringId("Card_Rank2");
    r.cardNum = 7;
    r.name = const_cast<char*>("Card_Rank2");
    gBootTables.rewardsLoaded = 1;
    RebuildCardIndex();
    G->gameMode = 0;
    followers(6);
    G->populationLevelAnnounced = G->populationLevelHighest;  // rank 1 already collected
  }
  static void rank(int row, const char* card, int32_t threshold) {
    gBootTables.populationLevels[row] = PopulationLevelRow{HashStringId(card), threshold};
  }
  // The count, and the rank update of two frames: the bar's range follows the ranks reached the
  // frame before.
  static void followers(int32_t n) {
    G->populationCount = n;
    UpdatePopulationRank();
    UpdatePopulationRank();
  }
  PopulationBarController& bar() { return hud.populationBar; }
  void step(float dt) { bar().Update(dt); }
  void show() {
    bar().SetRequestedState(HUD_BAR_SHOW);
    step(0.1f);
    step(1.0f);
    ASSERT_EQ(bar().state, POPULATION_BAR_SHOWN);
  }
};

TEST_F(PopulationBarTest, ShowingSendsTheNextRanksCardAndThreshold) {
  size_t m = mark();
  show();
  // Entering sends the count too, which may not change for a while after a start.
  EXPECT_EQ(invokedSince(m, kBar), (std::vector<std::string>{"ANIM_PopBar_Enter", "ANIM_PopBar_ManNudge",
                                                             "Set_PopulationPercent", "Set_PopulationMax"}));
  EXPECT_EQ(invokes("Set_PopulationMax", kBar), std::vector<std::string>{"10"});
  EXPECT_EQ(invokes("Set_PopulationPercent", kBar), std::vector<std::string>{"6, 0.2"});
  EXPECT_EQ(textOf(kBar + ".mov_BookIcon.txt_CardNumber.content"), "\"7\"");

  // A population change nudges the man and sends the count with the bar's fill.
  step(1.0f);  // past the first nudge
  bar().populationChanged = true;
  step(0.1f);
  EXPECT_EQ(invokes("ANIM_PopBar_ManNudge", kBar).size(), 2u);
  EXPECT_EQ(invokes("Set_PopulationPercent", kBar), (std::vector<std::string>{"6, 0.2", "6, 0.2"}));

  // The next rank's card missing from the card table: logged, and the threshold still goes.
  gBootTables.rewards[0].unlock = 0;
  RebuildCardIndex();
  bar().maximumChanged = true;
  step(0.1f);
  EXPECT_TRUE(logged("reward was NULL"));
  EXPECT_EQ(invokes("Set_PopulationMax", kBar).size(), 2u);
}

// What the movie then shows, read from its own fields: the follower count against the next rank's
// threshold, the fill's width following their fraction; past the last rank the count alone, with no
// next card looked up.
TEST_F(PopulationBarTest, TheBarShowsTheCountAgainstTheNextThresholdAndAloneAfterTheLastRank) {
  const auto field = [this](const std::string& path) {
    movie::Value node, text;
    if (!movie()->GetVariable(&node, (kBar + "." + path).c_str()) || !node.GetText(&text)) return std::string("?");
    return std::string(text.GetString());
  };
  const auto fillWidth = [this] {
    movie::Value node, width;
    EXPECT_TRUE(movie()->GetVariable(&node, (kBar + ".mov_Fill").c_str()) && node.GetMember("width", &width));
    return width.GetNumber();
  };
  show();
  bar().populationChanged = true;
  step(0.1f);
  EXPECT_EQ(field("txt_Followers"), "6");
  EXPECT_EQ(field("txt_Next"), "10");
  EXPECT_TRUE(shown(kBar + ".txt_Of") && shown(kBar + ".txt_Next"));
  EXPECT_NEAR(fillWidth(), 220 * 0.2, 0.01) << "(6 - 5) / (10 - 5)";
  followers(8);
  bar().populationChanged = true;
  step(0.1f);
  EXPECT_EQ(field("txt_Followers"), "8");
  EXPECT_NEAR(fillWidth(), 220 * 0.6, 0.01) << "(8 - 5) / (10 - 5)";

  // Every rank reached and collected: the count stands alone and no next card is asked for. The
  // bar sends the change of rank itself (here without its tiny card: the ranks were collected).
  followers(25);
  G->populationLevelAnnounced = G->populationLevelHighest;
  followers(25);
  bar().populationChanged = true;
  step(0.1f);
  EXPECT_EQ(field("txt_Followers"), "25");
  EXPECT_FALSE(shown(kBar + ".txt_Of") || shown(kBar + ".txt_Next"));
  EXPECT_FALSE(logged("reward was NULL"));
  EXPECT_EQ(textOf(kBar + ".mov_BookIcon.txt_CardNumber.content"), "\"\"");
  EXPECT_NEAR(fillWidth(), 220, 0.01);
}

TEST_F(PopulationBarTest, ALevelUpBringsOutTheTinyCardWhoseClickCollectsItAndBringsTheBarBack) {
  show();
  followers(12);  // rank 2 reached
  ASSERT_TRUE(HasPendingRankUps());
  step(0.1f);
  EXPECT_EQ(bar().requestedState, HUD_BAR_CARD_OUT);
  size_t m = mark();
  step(0.1f);
  EXPECT_EQ(bar().state, POPULATION_BAR_CARD_OUT);
  EXPECT_EQ(bar().cardOut, 1);
  EXPECT_TRUE(IsTinyCardPanelUp());
  EXPECT_EQ(invokedSince(m, kBar), std::vector<std::string>{"ANIM_PopBar_StartExplode"});
  EXPECT_EQ(invokedSince(m, kTiny), std::vector<std::string>{"ANIM_TinyCardEnter"});
  EXPECT_TRUE(shown(kTiny)) << "the movie declares it hidden";

  // The click on the tiny card collects the level and asks for the bar back.
  call("OBJ_TinyCard", {movie::Value("ClickEvent")});
  EXPECT_FALSE(HasPendingRankUps());
  EXPECT_EQ(G->populationLevelAnnounced, 2);
  EXPECT_EQ(bar().requestedState, HUD_BAR_SHOW);
  m = mark();
  step(1.0f);
  EXPECT_EQ(bar().state, POPULATION_BAR_SHOWN);
  EXPECT_EQ(bar().cardOut, 0);
  EXPECT_FALSE(IsTinyCardPanelUp());
  EXPECT_EQ(invokedSince(m, kBar),
            (std::vector<std::string>{"ANIM_PopBar_CardNudge", "ANIM_PopBar_FinishExplode", "ANIM_PopBar_ManNudge",
                                      "Set_PopulationPercent", "Set_PopulationMax"}));
  EXPECT_EQ(invokedSince(m, kTiny), std::vector<std::string>{"ANIM_TinyCardExit"});
  EXPECT_FALSE(shown(kTiny));
  // The rank's card now waits in the deck: the bar keeps its threshold until the book draws it.
  EXPECT_EQ(invokes("Set_PopulationMax", kBar).back(), "10");
  ASSERT_EQ(hud.scrapbook.newCards.NextCard(), HashStringId("Card_Rank2"));
  step(0.1f);
  EXPECT_EQ(invokes("Set_PopulationMax", kBar).back(), "20");
}

// While a rank's card waits the bar stands full and reads the count, however far it runs, against
// the threshold of the lowest rank whose card waits (on the tiny card or in the deck); once no card
// waits, against the next rank's, the fill following the count again; past the last rank the count alone. So it reads also when the bar
// comes in with a card already waiting, as at a start: it read the next rank's threshold there,
// under a full fill. Read from the movie's own fields.
TEST_F(PopulationBarTest, WhileARanksCardWaitsTheBarStandsFullAgainstThatRanksThreshold) {
  const auto field = [this](const std::string& path) {
    movie::Value node, text;
    if (!movie()->GetVariable(&node, (kBar + "." + path).c_str()) || !node.GetText(&text)) return std::string("?");
    return std::string(text.GetString());
  };
  const auto fill = [this] {
    movie::Value node, width;
    EXPECT_TRUE(movie()->GetVariable(&node, (kBar + ".mov_Fill").c_str()) && node.GetMember("width", &width));
    return width.GetNumber() / 220.0;
  };
  const auto reads = [&](const std::string& count, const std::string& threshold, double fraction) {
    EXPECT_EQ(field("txt_Followers"), count);
    if (threshold.empty()) {
      EXPECT_FALSE(shown(kBar + ".txt_Of") || shown(kBar + ".txt_Next"));
    } else {
      EXPECT_TRUE(shown(kBar + ".txt_Of") && shown(kBar + ".txt_Next"));
      EXPECT_EQ(field("txt_Next"), threshold);
    }
    EXPECT_NEAR(fill(), fraction, 0.001);
  };
  // The tiny card's click gives the waiting ranks' cards, which then wait in the deck until the
  // book draws them, one by one, to show.
  const auto click = [&] {
    call("OBJ_TinyCard", {movie::Value("ClickEvent")});
    step(1.0f);
    ASSERT_EQ(bar().state, POPULATION_BAR_SHOWN);
  };
  NewCardController& deck = hud.scrapbook.newCards;
  const auto showNext = [&] {
    deck.mainView.cardHash = deck.NextCard();
    step(0.1f);
  };
  const auto collect = [&] {
    click();
    showNext();
  };
  // The second rank (10) reached before the bar comes in: its card waits.
  followers(12);
  ASSERT_TRUE(HasPendingRankUps());
  bar().SetRequestedState(HUD_BAR_SHOW);
  step(0.1f);
  step(1.0f);
  step(0.1f);
  ASSERT_EQ(bar().state, POPULATION_BAR_CARD_OUT);
  {
    SCOPED_TRACE("came in with the card waiting");
    reads("12", "10", 1.0);
  }
  followers(16);
  bar().populationChanged = true;
  step(0.1f);
  {
    SCOPED_TRACE("the count runs on while it waits");
    reads("16", "10", 1.0);
  }
  collect();
  {
    SCOPED_TRACE("collected");
    reads("16", "20", 0.6);  // (16 - 10) / (20 - 10)
  }
  // The last rank (20) reached with the bar shown: it waits against 20, then the count alone.
  followers(27);
  step(0.1f);
  step(1.0f);
  ASSERT_EQ(bar().state, POPULATION_BAR_CARD_OUT);
  bar().populationChanged = true;
  step(0.1f);
  {
    SCOPED_TRACE("the last rank's card waits");
    reads("27", "20", 1.0);
  }
  collect();
  {
    SCOPED_TRACE("the last rank collected");
    reads("27", "", 1.0);
  }

  // Two ranks passed at once (40 and 80, as after a restart), with one more (160) beyond: the bar
  // stands against the lower one's threshold while its card waits, moves to the higher one's as
  // the lower one's card comes out of the deck, and to the next rank's only once neither waits.
  rank(3, "Card_Rank4", 40);
  rank(4, "Card_Rank5", 80);
  rank(5, "Card_Rank6", 160);
  for (int k : {1, 2}) {
    RewardRow& r = gBootTables.rewards[k];
    r.unlock = HashStringId(k == 1 ? "Card_Rank4" : "Card_Rank5");
    r.cardNum = 7 + k;
    r.name = const_cast<char*>(k == 1 ? "Card_Rank4" : "Card_Rank5");
  }
  RebuildCardIndex();
  followers(85);
  step(0.1f);
  step(1.0f);
  ASSERT_EQ(bar().state, POPULATION_BAR_CARD_OUT);
  bar().populationChanged = true;
  step(0.1f);
  {
    SCOPED_TRACE("two ranks' cards wait on the tiny card");
    reads("85", "40", 1.0);
  }
  click();
  {
    SCOPED_TRACE("both cards in the deck");
    reads("85", "40", 1.0);
  }
  showNext();
  EXPECT_EQ(deck.mainView.cardHash, HashStringId("Card_Rank4")) << "the lower rank's card comes first";
  {
    SCOPED_TRACE("the lower rank's card on show, the higher one's in the deck");
    reads("85", "80", 1.0);
  }
  showNext();
  {
    SCOPED_TRACE("the higher rank's card on show: no card waits");
    reads("85", "160", 0.0625);  // (85 - 80) / (160 - 80)
  }
}

TEST_F(PopulationBarTest, ALevelUpDuringTheStepReplacesAPendingHide) {
  bar().SetRequestedState(HUD_BAR_SHOW);
  step(0.1f);  // the enter step runs for a second
  bar().SetRequestedState(HUD_BAR_HIDE);
  step(0.2f);
  EXPECT_EQ(bar().requestedState, HUD_BAR_HIDE) << "nothing pending yet";
  followers(12);
  step(0.2f);
  EXPECT_EQ(bar().requestedState, HUD_BAR_CARD_OUT);
  step(1.0f);
  EXPECT_EQ(bar().state, POPULATION_BAR_CARD_OUT);
  EXPECT_TRUE(invokes("ANIM_PopBar_Exit", kBar).empty());

  // Hidden with the card out: the card goes too while its level still waits.
  bar().SetRequestedState(HUD_BAR_HIDE);
  step(1.0f);
  EXPECT_EQ(bar().state, POPULATION_BAR_HIDDEN);
  EXPECT_EQ(invokes("ANIM_TinyCardExit", kTiny).size(), 1u);
}

TEST_F(PopulationBarTest, TheCloseButtonIsSentFirstAndThenOnlyOnChange) {
  EXPECT_EQ(invokes("ANIM_PopBarCloseButton_Hide", kBar).size(), 1u) << "the first update after registration";
  step(0.1f);
  step(0.1f);
  EXPECT_EQ(invokes("ANIM_PopBarCloseButton_Hide", kBar).size(), 1u) << "sent while hidden too";
  hud.focusPanel = HUD_FOCUS_SCRAPBOOK;
  hud.scrapbook.state = SCRAPBOOK_BOOK_OPEN;
  step(0.1f);
  step(0.1f);
  EXPECT_EQ(invokes("ANIM_PopBarCloseButton_Show", kBar).size(), 1u);
  hud.scrapbook.state = SCRAPBOOK_CLOSED;
  step(0.1f);
  EXPECT_EQ(invokes("ANIM_PopBarCloseButton_Hide", kBar).size(), 2u);
  hud.focusPanel = HUD_FOCUS_NONE;
  // The close button asks the book to close; the book icon opens it while the bar is shown.
  scrapbook_UseDemoCommandments = 1.0f;
  call("OBJ_Population", {movie::Value("ClickEvent")});
  EXPECT_FALSE(hud.scrapbook.openRequested) << "the bar is hidden";
  show();
  call("OBJ_Population", {movie::Value("ClickEvent")});
  EXPECT_TRUE(hud.scrapbook.openRequested);
  scrapbook_UseDemoCommandments = 0.0f;
  hud.scrapbook.state = SCRAPBOOK_BOOK_OPEN;
  call("OBJ_Population", {movie::Value("Click_Close")});
  EXPECT_EQ(hud.scrapbook.requestedState, SCRAPBOOK_DISMISS);
  hud.scrapbook.state = SCRAPBOOK_CLOSED;
  hud.scrapbook.requestedState = 0;
}

TEST_F(PopulationBarTest, ACardReachingTheBookIconPlaysWhileTheBarIsShown) {
  bar().receiveCardPending = true;
  step(0.1f);
  EXPECT_TRUE(bar().receiveCardPending) << "hidden: it waits";
  show();
  EXPECT_FALSE(bar().receiveCardPending);
  EXPECT_EQ(invokes("ANIM_PopBar_ReceiveCard", kBar).size(), 1u);
}

TEST_F(PopulationBarTest, MalformedCallsRegisterNothingAndClickNothing) {
  PopulationBarController fresh;
  const movie::Value text[] = {movie::Value("Register"), movie::Value("root.mov_TinyCard")};
  const movie::Value extra[] = {movie::Value("ClickEvent"), movie::Value(true)};
  fresh.OnCommand(movie(), "OBJ_TinyCard", text, 2);
  fresh.OnCommand(movie(), "OBJ_Population", text, 2);
  fresh.OnCommand(movie(), "OBJ_Population", nullptr, 1);
  fresh.state = POPULATION_BAR_CARD_OUT;
  followers(12);
  fresh.OnCommand(movie(), "OBJ_TinyCard", extra, 2);
  EXPECT_FALSE(fresh.registered);
  EXPECT_FALSE(fresh.tinyCard.registered);
  EXPECT_TRUE(HasPendingRankUps()) << "no click reached the bar";
  EXPECT_EQ(fresh.requestedState, 0);
  EXPECT_TRUE(logged("Ignored OBJ_TinyCard call: argument 2 is \"root.mov_TinyCard\""));
}

TEST(PopulationProgressFraction, FollowsTheLevelAndStaysWithinZeroAndOne) {
  struct Case {
    const char* what;
    PlayerLevelView level;
    bool pending;
    float fraction;
  } const cases[] = {
      {"a level-up waits", {3, 5, 10, 5, 0, 0}, true, 1.0f},
      {"part of the level", {7, 5, 10, 5, 0, 0}, false, 0.4f},
      {"below the start", {3, 5, 10, 5, 0, 0}, false, 0.0f},
      {"past the next threshold", {14, 5, 10, 5, 0, 0}, false, 1.0f},
      {"a start above the threshold", {9, 5, 10, 7, 0, 0}, false, 0.4f},
      {"a level without width", {5, 10, 10, 10, 0, 0}, false, 0.5f},
      {"no levels at all", {5, 0, 0, 0, 0, 0}, false, 0.0f},
      {"no followers", {-3, 0, 0, 0, 0, 0}, false, 0.0f},
      {"a next threshold below the last", {30, 10, 20, 10, 0, 0}, false, 1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(PopulationProgress(c.level, c.pending), c.fraction) << c.what;
}

}  // namespace
