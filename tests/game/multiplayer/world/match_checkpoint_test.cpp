// Match checkpoints on a small living world: the line depends on every column height, on the
// abodes' network ids and owners (not their pool order), on the follower counts by side and on the
// swamp's pools by their squares; lines come at the multiples of the setting's seconds of session
// time in game mode 2 only, and the aid stays off without the setting or with one that is not a
// whole number of seconds.
#include "multiplayer/match_checkpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "settlements/abode.h"
#include "support/living_world.h"

namespace {

class MatchCheckpointTest : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    SetSessionClockBase(GetClockSeconds());
  }
  void TearDown() override {
    harness::g_settings.erase("ZYR/CheckpointSeconds");
    SessionReset();
    LogClose();
  }
  static std::string line(int32_t second = 10) {
    char text[MATCH_CHECKPOINT_LINE_MAX];
    FormatMatchCheckpoint(second, text, sizeof text);
    return text;
  }
  // The checkpoint lines of the game log, from "Checkpoint" on.
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    const std::string log = world().logText();
    for (size_t at = log.find("Network: Checkpoint "); at != std::string::npos;
         at = log.find("Network: Checkpoint ", at + 1)) {
      const size_t from = at + 9;
      out.push_back(log.substr(from, log.find('\n', from) - from));
    }
    return out;
  }
  // The session clock moves to the second; the session's frame step runs.
  void at(double second) {
    world().advance(second * 1000.0 - GetSessionTime() * 1000.0);
    UpdateSession();
  }
  static Abode* abode(uint64_t id, int32_t owner) {
    Abode* a = G->abodes.Allocate();
    a->building.m_networkId = id;
    a->building.m_Allegiance = owner;
    return a;
  }
};

TEST_F(MatchCheckpointTest, TheLineFollowsEveryHeightTheAbodesByIdTheSidesCountsAndTheSwampPools) {
  const std::string before = line();
  EXPECT_EQ(line(), before) << "the same world gives the same line";
  EXPECT_EQ(before.rfind("Checkpoint 10 land ", 0), 0u) << before;

  const int height = living().level(1023, 1023);
  living().setLevel(1023, 1023, height + 1);
  EXPECT_NE(line(), before) << "one column, the map's last";
  living().setLevel(1023, 1023, height);
  EXPECT_EQ(line(), before);

  // Two abodes allocated in either order give one checksum; another owner or id another.
  abode(0x100000001ull, 0);
  abode(0x200000001ull, 1);
  const std::string two = line();
  EXPECT_NE(two, before);
  EXPECT_NE(two.find(" abodes 2 "), std::string::npos) << two;
  for (Abode* a = G->abodes.First(); a;) {
    Abode* next = G->abodes.Next(a);
    G->abodes.Free(a);
    a = next;
  }
  Abode* second = abode(0x200000001ull, 1);
  abode(0x100000001ull, 0);
  EXPECT_EQ(line(), two) << "pool order does not count";
  second->building.m_Allegiance = 0;
  EXPECT_NE(line(), two) << "the owner counts";

  // Counts by side, whichever side this machine plays.
  G->populationCount = 7;
  G->enemyPopulationCount = 3;
  G->playerAllegiance = 0;
  const std::string host = line();
  EXPECT_NE(host.find(" followers 7 3"), std::string::npos) << host;
  G->populationCount = 3;
  G->enemyPopulationCount = 7;
  G->playerAllegiance = 1;
  EXPECT_EQ(line(), host) << "the guest sees the same sides";

  // The swamp's pools by their squares, in any order.
  EXPECT_NE(host.find(" swamps 0 "), std::string::npos) << host;
  const auto pool = [](float x, float y, int16_t size) {
    SwampPuddle* p = G->swampPuddles.Allocate();
    p->x = x;
    p->y = y;
    p->size = size;
    return p;
  };
  SwampPuddle* first = pool(120, 121, 2);
  pool(122, 121, 1);
  const std::string pools = line();
  EXPECT_NE(pools.find(" swamps 2 "), std::string::npos) << pools;
  G->swampPuddles.Free(first);
  pool(120, 121, 2);
  EXPECT_EQ(line(), pools) << "pool order does not count";
  G->swampPuddles.First()->size = 1;
  EXPECT_NE(line(), pools) << "the size counts";
}

TEST_F(MatchCheckpointTest, LinesComeAtTheMultiplesOfSessionTimeInGameModeTwoOnly) {
  harness::g_settings["ZYR/CheckpointSeconds"] = "5";
  G->gameMode = 2;
  at(3);  // arrives mid-stretch: nothing before the next multiple
  at(4.9);
  EXPECT_TRUE(logged().empty());
  at(5.0);
  at(5.5);
  at(12);  // a long frame: the multiple it reached, once
  at(14.9);
  ASSERT_EQ(logged().size(), 2u);
  EXPECT_EQ(logged()[0].rfind("Checkpoint 5 land ", 0), 0u) << logged()[0];
  EXPECT_EQ(logged()[1].rfind("Checkpoint 10 land ", 0), 0u) << logged()[1];
  EXPECT_EQ(logged()[0].substr(12), logged()[1].substr(13)) << "the world did not change";

  G->gameMode = 0;
  at(15);
  at(20);
  G->gameMode = 2;
  at(21);
  EXPECT_EQ(logged().size(), 2u) << "the home world logs nothing, and a new stretch starts quietly";
  at(25);
  EXPECT_EQ(logged().size(), 3u);
}

TEST_F(MatchCheckpointTest, WithoutAWholeNumberOfSecondsTheAidStaysOff) {
  struct Case {
    const char* setting;  // null: absent
    bool explained;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", true}, {"-5", true}, {"5s", true}, {"1e9", true}};
  for (const Case& c : cases) {
    G->gameMode = 0;
    at(0);  // the setting is read when game mode 2 begins
    if (c.setting) harness::g_settings["ZYR/CheckpointSeconds"] = c.setting;
    else harness::g_settings.erase("ZYR/CheckpointSeconds");
    G->gameMode = 2;
    for (int s = 0; s <= 20; s += 5) at(s);
    EXPECT_TRUE(logged().empty()) << (c.setting ? c.setting : "(absent)");
    const std::string explained = std::string("CheckpointSeconds \"") + (c.setting ? c.setting : "") + "\"";
    EXPECT_EQ(world().logText().find(explained) != std::string::npos, c.explained) << explained;
  }
}

}  // namespace
