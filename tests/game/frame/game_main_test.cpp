// GameMain bound to a test table in-process: it writes its arguments, takes the lobby id, yields
// until the system layer reports a quit request and returns 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/game_main.h"
#include "qxcrt/bind.h"
#include "qxcrt/qxcrt.h"
#include "support/test_table.h"

namespace {

std::vector<std::string> g_lines;
std::vector<int32_t> g_yields;
int g_quitAfterYields;

void outputString(const char* text) { g_lines.emplace_back(text); }
int64_t deviceYield(int32_t ms) {
  g_yields.push_back(ms);
  return static_cast<int64_t>(g_yields.size()) * ms;
}
bool checkQuitRequest() { return static_cast<int>(g_yields.size()) >= g_quitAfterYields; }

class GameMainRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    g_yields.clear();
    g_quitAfterYields = 3;
    for (QxAppBindEntry& entry : QxAppBindList.entries) entry.bound = nullptr;
    QxCrtConsoleReset();
    testsupport::TestTable table;
    table.set("zyrDebugOutputString", &outputString)
        .set("zyrDeviceYield", &deviceYield)
        .set("zyrDeviceCheckQuitRequest", &checkQuitRequest);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  }

  int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return GameMain(static_cast<int>(arguments.size()), argv.data());
  }
};

TEST_F(GameMainRun, WritesEachArgumentYieldsUntilTheQuitRequestAndReturnsZero) {
  EXPECT_EQ(run({"Varnok", "-windowed", "two words"}), 0);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"Argument 0 : \"Varnok\"", "Argument 1 : \"-windowed\"",
                                               "Argument 2 : \"two words\""}));
  EXPECT_EQ(g_yields.size(), 3u);
  for (int32_t ms : g_yields) EXPECT_GT(ms, 0);
}

TEST_F(GameMainRun, AQuitRequestBeforeTheFirstLookMeansNoYield) {
  g_quitAfterYields = 0;
  EXPECT_EQ(run({"ZYR"}), 0);
  EXPECT_TRUE(g_yields.empty());
}

struct LobbyCase {
  const char* title;
  std::vector<std::string> arguments;
  int64_t lobby;
};

void PrintTo(const LobbyCase& c, std::ostream* out) { *out << c.title; }

class Lobby : public GameMainRun, public ::testing::WithParamInterface<LobbyCase> {};

TEST_P(Lobby, TheArgumentAfterConnectLobbyIsTheLobbyId) {
  EXPECT_EQ(run(GetParam().arguments), 0);
  EXPECT_EQ(GameConnectLobbyId(), GetParam().lobby);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lobby,
    ::testing::Values(LobbyCase{"Decimal", {"ZYR", "+connect_lobby", "109775241032410000"}, 109775241032410000},
                      LobbyCase{"Hexadecimal", {"ZYR", "+connect_lobby", "0x1F"}, 31},
                      LobbyCase{"Octal", {"ZYR", "+connect_lobby", "010"}, 8},
                      LobbyCase{"AfterOthers", {"ZYR", "-x", "+connect_lobby", "42", "-y"}, 42},
                      LobbyCase{"NotANumber", {"ZYR", "+connect_lobby", "lobby"}, 0},
                      LobbyCase{"NothingAfterIt", {"ZYR", "+connect_lobby"}, 0},
                      LobbyCase{"NoLobby", {"ZYR"}, 0}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
