// A versus match between two games on one machine, as two players take it: the host clicks its
// home world's versus temple and gets a store lobby, the guest is invited to it through the store
// service, joins, and both meet in the hub's room (named after the lobby) on the relay. There both
// say ready to the hub's choice (the demo's one versus level at the first speed), the host
// announces the load time, and both load the level in game mode 2 and start it together. From there
// each test goes its own way: the guest lost with SIGKILL mid-match or stopped with SIGSTOP, or the
// race played to its end. One makes the match only after the relay was restarted and stopped under
// both games at home.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collector.h"
#include "game/e2e/first_card.h"
#include "game/e2e/sockets_servers.h"
#include "game/drawn/text_boxes.h"
#include "game/e2e/window_shot.h"
#include "peer.h"
#include "support/game_instance.h"
#include "support/loopback_socket.h"
#include "support/relay_process.h"
#include "support/tcp_proxy.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

// Ceilings, not timings: each wait ends as soon as what it waits for is there, so they only bound
// how long a loaded machine may take before the test calls a step lost.
constexpr int kStartLimitMs = 180000;  // a game's start-up to its first card taken
constexpr int kLimitMs = 90000;        // any other one step
constexpr int kRaceLimitMs = 300000;   // the race's end, from its start: 105 s of level time
constexpr int kRunSeconds = 600;       // the run; the instances' watchdogs kill them past this

constexpr const char* kHostUser = "76561197960265731";
constexpr const char* kGuestUser = "76561197960265732";
// The store service's first lobby.
constexpr const char* kLobby = "0x0184000000000001";
constexpr const char* kRoom = "0184000000000001";

// Both take the first card, which covers the world until taken, put it in the card book it opens
// and shut the book. The host then clicks the versus temple (under pixel (640, 508) of the opening
// view), which asks for the lobby; the click waits for the book to leave the world, and a pause
// first keeps it apart from the close's.
const std::string kTempleClick = "world 640 508";
const std::string kHostStart = e2e::firstCardIntoTheBook() + "after 2 " + kTempleClick + "\n";
const std::string kGuestStart = e2e::firstCardIntoTheBook();

// In the hub, ready as a player says it: the button takes a press only once the other player is
// named, which a loaded machine may take a while to bring, so it is pressed every two seconds (a
// press while ready or counting down changes nothing), for longer than the test waits for any one
// step. Once the hub is gone the repeats left are passed over, so a line after them could act in
// the match.
constexpr int kReadyPresses = 60;
std::string pressReady() {
  std::string lines = "hub 2 gui 65\n";
  for (int i = 0; i < kReadyPresses; ++i) lines += "try after 2 gui 65\n";
  return lines;
}
// Once in the race, each raises the land twice with a double click at a corner of its view, and the
// guest then casts the swamp on its own land: its power's key chooses it (the race gives no belief
// and prices it at none), and a tap places it. The 1 key chooses sculpting (the host's, back from
// the beautify) and holds the lines back until the race. A raise rises on its own once begun and
// the next tap would end it, so each has seconds to itself. A raise moves a 2 x 2 block of columns
// one layer: four land changes go out, and the other machine hears four.
// The double click's two taps come a frame apart, and a frame slower than the game's double-click
// time makes them two single taps, which raise nothing: as a player would, the script clicks again
// until the raise's changes have gone out (each copy of the retry is passed over once they have),
// with seconds between tries so that a raise begun is not ended by the next. The lines that wait
// for the changes press the 1 key again, which changes nothing: a line must act.
// The two machines never change the land at once, else each would log a land the other never had
// (its own change before the other's, the other the other way round). So the guest raises first,
// from a level time, and the host's raises wait until it has heard both of the guest's, then leave
// the checkpoint lines a few seconds of the land as it was.
constexpr int kRaiseColumns = 4;
constexpr int kRaiseRetries = 8;
constexpr int kGuestRaisesHeard = 2 * kRaiseColumns;
std::string raiseAt(const std::string& firstWait, int x, int y, int sentOnceRaised) {
  const std::string at = " world " + std::to_string(x) + " " + std::to_string(y) + "\n";
  const std::string unless = "unless sent " + std::to_string(sentOnceRaised);
  std::string lines = firstWait + at + "after 0" + at;
  for (int i = 0; i < kRaiseRetries; ++i) lines += unless + " after 6" + at + unless + " after 0" + at;
  return lines + "sent " + std::to_string(sentOnceRaised) + " key 14\n";
}
// The race's land changes are the scripts' raises alone (the abodes' founding moves no column), so
// each game's count of changes sent is its raises'.
std::string raiseLand(const std::string& firstWait) {
  return raiseAt(firstWait, 90, 660, kRaiseColumns) + raiseAt("after 12", 1190, 110, 2 * kRaiseColumns);
}
// Before its first raise, the host paints its town beautiful: the 4 key chooses the power (priced at
// no belief in the race), and strokes across the whole view cover the land its abodes stand on.
// A stroke paints where the pointer moves, not where it is pressed or released, and the far rows of
// the view hold more land per pixel, so the rows lie close and each row's two strokes overlap. In
// the meadow beauty speeds births, so the host's town outgrows the guest's. The mode wait holds the
// level wait back until the race: the home world's level time passes 12 s too. The strokes, like
// every world line, wait until the level's opening camera flight has landed over the host's town:
// on a slow machine it is still flying at 12 s of level time, and the world drops touches meanwhile.
// The power lasts some seconds of stroking and a stroke some frames, so on slow frames it runs out
// within the strokes and the game takes the choice back: the host chooses it again before each
// stroke, as a player would (choosing it while it is chosen changes nothing).
std::string beautifyTown() {
  std::string lines = "mode 2 key 14\nlevel 12 key 17\n";
  for (int y = 20; y <= 700; y += 50) {
    for (int x : {0, 479}) {
      const std::string row = " " + std::to_string(y);
      if (y != 20 || x != 0) lines += "key 17\n";
      lines += "after 0 drag " + std::to_string(x) + row + " " + std::to_string(x + 800) + row + "\n";
    }
  }
  return lines;
}
const std::string kHostMatch =
    beautifyTown() + "mode 2 key 14\nheard " + std::to_string(kGuestRaisesHeard) + " key 14\n" + raiseLand("after 6");
const std::string kGuestMatch = "mode 2 key 14\n" + raiseLand("level 20") + "after 6 key 18\nafter 1 world 640 360\n";
// How often both games log their checkpoint lines in the race.
constexpr int kCheckpointSeconds = 2;
// Seconds after the match's start before which no checkpoint line is compared.
constexpr int kSettledSeconds = 4;
constexpr int kStartFollowers = 6;  // the meadow's "Minimum followers": each side's start
constexpr const char* kCollectId = "50000000000000000000000000000005";
// Where each game's window opens on the display (1280 x 1024): the guest's along the screen's foot.
struct WindowPlace {
  int x, y;
};
constexpr WindowPlace kHostWindow{0, 0};
constexpr WindowPlace kGuestWindow{0, 304};
std::string windowPlace(WindowPlace p) {
  return "WinPosX = " + std::to_string(p.x) + "\nWinPosY = " + std::to_string(p.y) + "\n";
}

// The texts the two games' screens lay over others on purpose.
const std::vector<drawn::Overlay> kOverlays = {
    {"ID\\[.*", ".*", "the session status line is drawn across the window's top, over whatever stands there"},
};

// How a game started the match: the whole second of session time at which it did (-1 when it did
// not), the start time it was given, and the longest frame it logged as slow (over a second) from
// the start time's announcement to its start.
struct MatchStart {
  int second = -1, startTime = -1;
  double longestFrameMs = 0;
};
MatchStart matchStart(const std::string& log) {
  static const std::regex kStart("Starting Game because time is (-?[0-9]+) compared to start time of (-?[0-9]+)");
  static const std::regex kSlowFrame("Framework update took more than 1000ms, ([0-9.]+)");
  MatchStart start;
  std::smatch m;
  if (!std::regex_search(log, m, kStart)) return start;
  start.second = std::stoi(m[1].str());
  start.startTime = std::stoi(m[2].str());
  const size_t at = static_cast<size_t>(m.position(0));
  const size_t announced = log.rfind("GameStartTime", at);
  const std::string waited = log.substr(announced == std::string::npos ? 0 : announced, at - std::min(at, announced));
  for (std::sregex_iterator f(waited.begin(), waited.end(), kSlowFrame), end; f != end; ++f)
    start.longestFrameMs = std::max(start.longestFrameMs, std::stod((*f)[1].str()));
  return start;
}
int startSecond(const std::string& log) { return matchStart(log).second; }


// The peers, the relay and the collector on loopback, and the two games with their scripts: every
// test of the match plays from launch to both games in game mode 2, then goes its own way.
class VersusMatch : public ::testing::Test {
 protected:
  VersusMatch()
      : relay(std::make_unique<testsupport::RelayProcess>(VARNOK_RELAY_PROGRAM, kRunSeconds,
                                                          std::vector<std::string>{"--store-lobby-seed", "1"})) {}

  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // Two sanitized games start and run several times slower, and there the HUD still covers the
    // world when the script's temple click is due, past the test's limits. The release run plays
    // these matches.
    GTEST_SKIP() << "not under the sanitizers: the scripted match's timing cannot hold there";
#endif
  }

  // Starts everything and plays until both games started the match in the same second. more is
  // added to both games' settings. On a failure the test has a fatal failure and both games are
  // ended by their destructors.
  void playToTheMatchStart(const std::string& more = "", const std::string& hostMatch = "",
                           const std::string& guestMatch = "") {
    ASSERT_NO_FATAL_FAILURE(startBoth(more, hostStart + pressReady() + hostMatch, kGuestStart + pressReady() + guestMatch));
    ASSERT_NO_FATAL_FAILURE(meetInTheLobby());
    ASSERT_NO_FATAL_FAILURE(playFromTheHub());
  }

  // The peers, the collector and both games started with their scripts, until each took its first
  // card (and what a test does at home is done).
  void startBoth(const std::string& more, const std::string& hostScript, const std::string& guestScript) {
    ASSERT_TRUE(relay->ok());
    // The peer serves one client at a time: each game has its own. Games and peers use the relay's
    // store service, whose lobbies name the rooms it admits their members to.
    const gsp::KeyValues login = {{"off", "true"}, {"shop", "true"}, {"sta", "false"}};
    ASSERT_TRUE(hostPeer.Start(e2e::PeerOptions(relay->storeAddress(), login)));
    ASSERT_TRUE(guestPeer.Start(e2e::PeerOptions(relay->storeAddress(), login)));
    collector::Options collect;
    collect.salt = "Sk93ta";
    collect.collectIds = {kCollectId};
    collect.maxSeconds = kRunSeconds;
    ASSERT_TRUE(analytics.Start(collect));

    // A game reaches each service straight or through the proxy the test put before it.
    const auto roomOf = [&](const std::unique_ptr<testsupport::TcpProxy>& link) {
      return link ? link->address() : relay->roomAddress();
    };
    const auto storeOf = [&](const std::unique_ptr<testsupport::TcpProxy>& link) {
      return link ? link->address() : relay->storeAddress();
    };
    const auto settings = [&](const std::string& room) {
      return "TestScript = \"script.txt\"\nRoomRelay = \"" + room + "\"\nAnalyticsCollectUrl = \"http://127.0.0.1:" +
             std::to_string(analytics.Port()) + "\"\nAnalyticsCollectSalt = Sk93ta\nAnalyticsCollectIdLive = " +
             kCollectId + "\n" + more + "[connection]\nusehttpproxy = 0\n";
    };
    // On one display each window opens at a place of its own, where the pictures find it.
    host.append("app.qcf", e2e::GameServerSettings(hostPeer.Port()) + windowPlace(kHostWindow) + settings(roomOf(hostRoomLink)));
    host.write("script.txt", hostScript);
    guest.append("app.qcf",
                 e2e::GameServerSettings(guestPeer.Port()) + windowPlace(kGuestWindow) + settings(roomOf(guestRoomLink)));
    guest.write("script.txt", guestScript);
    hostEnv = e2e::StoreEnvironment(storeOf(hostStoreLink), kHostUser, "Ann");
    guestEnv = e2e::StoreEnvironment(storeOf(guestStoreLink), kGuestUser, "Bo");
    if (!display.empty()) {
      hostEnv.push_back("DISPLAY=" + display);
      guestEnv.push_back("DISPLAY=" + display);
    }
    ASSERT_TRUE(host.start(hostEnv, kRunSeconds));
    ASSERT_TRUE(guest.start(guestEnv, kRunSeconds));

    // However slow the start-up, each game's script takes its first card once it is on show; the
    // steps after it are waited for one at a time.
    ASSERT_TRUE(host.waitFor("TestScript: line 1 ran", kStartLimitMs)) << both();
    ASSERT_TRUE(guest.waitFor("TestScript: line 1 ran", kStartLimitMs)) << both();
    if (atHome) {
      ASSERT_NO_FATAL_FAILURE(atHome());
    }
  }

  // The host's temple click makes the lobby, the guest is invited and joins it, and both start the
  // hub: the host's room and the guest's join both named after the lobby.
  void meetInTheLobby() {
    // The host's panel asks for a lobby; the host is its one member.
    ASSERT_TRUE(host.waitFor("ran " + kTempleClick, kStartLimitMs)) << both();
    std::string membersOfTheLobby = "members ";
    membersOfTheLobby += kLobby;
    ASSERT_TRUE(
        testsupport::eventually([&] { return storeControl(membersOfTheLobby) == "ok 1"; }, kLimitMs))
        << both();

    // The driver invites the guest; the guest takes the request and joins once its own start is done.
    EXPECT_EQ(storeControl(std::string("invite ") + kGuestUser + " " + kHostUser + " " + kLobby),
              std::string("ok invited ") + kGuestUser);
    ASSERT_TRUE(guest.waitFor("Have a friend request waiting... lobbyID 0184000000000001", kLimitMs)) << both();
    if (guestJoining) {
      ASSERT_TRUE(guest.waitFor("Have a join lobby request waiting... joining", kLimitMs)) << both();
      guestJoining();
    }
    // Each game prints the lobby's member count as it changes. The store's own count cannot be read
    // after the fact: once both are in the hub's room they leave the lobby.
    ASSERT_TRUE(host.waitFor("LOBBYCOUNT: 2", kLimitMs)) << both();
    ASSERT_TRUE(guest.waitFor("LOBBYCOUNT: 2", kLimitMs)) << both();

    // Both start the hub, the host's room and the guest's join both named after the lobby.
    ASSERT_TRUE(host.waitFor(std::string("Starting Session ") + kRoom, kLimitMs)) << both();
    ASSERT_TRUE(guest.waitFor(std::string("Joining Session ") + kRoom, kLimitMs)) << both();
  }

  // From the hub to the match's start: both say ready, count down and load the level.
  void playFromTheHub() {
    // Both say ready to the host's choice, which the guest took over the room; the countdown runs on
    // the host's announced load time, and each concludes the hub into the level.
    ASSERT_TRUE(host.waitFor("HOST Has pressed their ready button", kLimitMs)) << both();
    ASSERT_TRUE(guest.waitFor("CLIENT Has pressed their ready button", kLimitMs)) << both();
    if (inHub) inHub();
    EXPECT_TRUE(host.waitFor("WhiteBoard Float Send : GameLoadTime", kLimitMs)) << both();
    EXPECT_TRUE(guest.waitFor("WhiteBoard event recieved : float -> GameLoadTime", kLimitMs)) << both();
    EXPECT_EQ(guest.log().find("WhiteBoard Float Send : GameLoadTime"), std::string::npos) << "only the host announces it";
    ASSERT_TRUE(host.waitFor("HUB CONCLUDED - Starting to load the game... Initialized Level", kLimitMs)) << both();
    ASSERT_TRUE(guest.waitFor("HUB CONCLUDED - Starting to load the game... Initialized Level", kLimitMs)) << both();

    // In game mode 2 each starts the match at the host's start time: the same whole second. A game
    // can only start on a frame, so one held up past that second by a frame of more than a second
    // (a loaded machine; the game logs such a frame) starts on the frame after it, within as many
    // seconds as the frame lasted, and never before the start time.
    ASSERT_TRUE(host.waitFor("Starting Game because time is", kLimitMs)) << both();
    ASSERT_TRUE(guest.waitFor("Starting Game because time is", kLimitMs)) << both();
    const MatchStart hostStart = matchStart(host.log()), guestStart = matchStart(guest.log());
    ASSERT_GE(hostStart.second, 0) << both();
    ASSERT_EQ(hostStart.startTime, guestStart.startTime) << "the host's start time\n" << both();
    for (const MatchStart& start : {hostStart, guestStart}) {
      const int late = static_cast<int>(std::ceil(start.longestFrameMs / 1000.0));
      EXPECT_GE(start.second, start.startTime) << both();
      EXPECT_LE(start.second, start.startTime + late) << "late by more than its slow frame\n" << both();
    }
  }

  // The collector's events with any of these names, once at least count of them came (or the wait
  // ran out).
  std::vector<std::string> eventsNamed(const std::vector<std::string>& names, size_t count, int limitMs = kLimitMs) {
    std::vector<std::string> found;
    testsupport::eventually(
        [&] {
          found.clear();
          for (const std::string& e : analytics.Events())
            for (const std::string& name : names)
              if (e.find("\"eventName\":\"" + name + "\"") != std::string::npos) found.push_back(e);
          return found.size() >= count;
        },
        limitMs);
    return found;
  }

  // Both games asked to quit as a player's window close does: each ends by itself, cleanly.
  void quitBoth() {
    host.signal(SIGTERM);
    guest.signal(SIGTERM);
    EXPECT_EQ(host.waitExit(kLimitMs), 0) << "a clean quit\n" << both();
    EXPECT_EQ(guest.waitExit(kLimitMs), 0) << "a clean quit\n" << both();
    EXPECT_FALSE(host.timedOut()) << both();
    EXPECT_FALSE(guest.timedOut()) << both();
  }

  // Pictures of one game's window, taken as a player looks at the screen until it shows what shows
  // asks (however slow the machine); the last is kept with the run's pictures (the build's screens
  // output) and compared with its reference within the regions (written anew when the references
  // are being made: VARNOK_UPDATE_SCREENS=1).
  void picture(const std::string& name, WindowPlace window, const drawn::Regions& regions,
               const std::function<bool(const drawn::Image&)>& shows = [](const drawn::Image&) { return true; }) {
    // A window read before it has drawn again after its raise still holds the other window's
    // pixels where they overlapped: such a picture is taken again, until it matches its reference
    // (or the wait runs out and the comparison below says how far it is).
    const drawn::Image reference =
        drawn::updatingScreens() ? drawn::Image{} : drawn::readPng(std::string(VARNOK_SCREENS_DIR) + "/" + name + ".png");
    drawn::Image shot;
    const bool shown = testsupport::eventually(
        [&] {
          shot = e2e::shotOfWindow(window.x, window.y);
          if (shot.empty() || !shows(shot)) return false;
          return reference.empty() || drawn::compare(shot, reference, regions).withinTolerance();
        },
        kLimitMs);
    ASSERT_FALSE(shot.empty()) << name << ": no window at " << window.x << ", " << window.y;
    const std::string kept = drawn::keepScreen(name, shot);
    EXPECT_TRUE(shown) << name << ": the screen never showed it; the last picture is in " << kept;
    drawn::expectScreenReference(name, shot, regions);
    // The texts as the game laid them out when the picture was taken.
    testsupport::GameInstance& game = window.y == kHostWindow.y ? host : guest;
    drawn::expectTextsApart(name, game.log(), -1, kOverlays);
  }

  std::string allEvents() {
    std::string text = "---- the collector's events\n";
    for (const std::string& e : analytics.Events()) text += e + "\n";
    return text;
  }

  std::string both() {
    return "---- host output\n" + host.output() + "---- host log\n" + host.log() + "---- guest output\n" +
           guest.output() + "---- guest log\n" + guest.log();
  }

  gsp::Peer hostPeer, guestPeer;
  // A pointer, so that a test can start the relay again on the same ports.
  std::unique_ptr<testsupport::RelayProcess> relay;
  collector::Collector analytics;
  testsupport::GameInstance host, guest;
  // A control line of the store the games use: the relay's, seeded so that its first lobby is
  // kLobby (a test that stops or restarts the relay takes the store link with it).
  std::string storeControl(const std::string& line) { return relay->control("store " + line); }
  // Proxies of the test's own between a game and the relay's room or store port (null: the game
  // reaches the port itself), made by a test before the start.
  std::unique_ptr<testsupport::TcpProxy> hostRoomLink, guestRoomLink, hostStoreLink, guestStoreLink;
  std::unique_ptr<testsupport::TcpProxy> proxyTo(uint16_t port) {
    auto proxy = std::make_unique<testsupport::TcpProxy>(port);
    EXPECT_TRUE(proxy->ok());
    return proxy;
  }
  // Each game's environment as its start had it.
  std::vector<std::string> hostEnv, guestEnv;
  std::string hostStart = kHostStart;
  // Run once both games' scripts have begun, before the host's temple click.
  std::function<void()> atHome;
  // Empty: both games run headless, as every match test but two does.
  std::string display;
  // Run once both players said ready, while the hub still counts down to the load.
  std::function<void()> inHub;
  // Run once the guest, its room link made, asks to join the lobby, before that join has come back.
  std::function<void()> guestJoining;
};

using e2e::kBattleBar;
using e2e::kBattleBarEnd;
using e2e::kBattleScores;
using e2e::kStatusLine;
using e2e::kThroughPanels;
using e2e::kTimeLeft;
using e2e::redOverGreen;
// The results banner's place right of its words (green when won, red when lost).
constexpr drawn::Box kResultsBanner{720, 324, 920, 364};
constexpr drawn::Box kBeliefCounter{16, 64, 223, 103};
constexpr drawn::Box kPopulationBar{16, 14, 335, 56};
const drawn::Regions kHubRegions{{{323, 110, 956, 637}, kBeliefCounter}, {kStatusLine, {330, 150, 950, 200}}, kThroughPanels};
const drawn::Regions kMatchRegions{{kBattleBar, kPopulationBar, kBeliefCounter},
                                   {kStatusLine, kBattleScores[0], kBattleScores[1], kTimeLeft},
                                   kThroughPanels};
const drawn::Regions kResultsRegions{{{320, 120, 959, 599}, kBattleBar, kPopulationBar, kBeliefCounter},
                                     {kStatusLine, kBattleScores[0], kBattleScores[1], kTimeLeft, {360, 250, 760, 295}},
                                     kThroughPanels};

// The checkpoint lines of a game's log by their session second.
std::map<int, std::string> checkpoints(const std::string& log) {
  static const std::regex kLine("Network: Checkpoint ([0-9]+) ([^\n]*)");
  std::map<int, std::string> lines;
  for (std::sregex_iterator m(log.begin(), log.end(), kLine), end; m != end; ++m)
    lines[std::stoi((*m)[1].str())] = (*m)[2].str();
  return lines;
}

// A checkpoint line ("land <hex> abodes <count> <hex> followers <side 0> <side 1> swamps <count>
// <hex>") in the parts that move on their own: the land, the abodes, each side's followers and the
// swamp's pools.
constexpr int kLineParts = 5;
std::vector<std::string> lineParts(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w(std::istream_iterator<std::string>{in}, std::istream_iterator<std::string>{});
  w.resize(11);
  return {w[0] + " " + w[1], w[2] + " " + w[3] + " " + w[4], w[6], w[7], w[8] + " " + w[9] + " " + w[10]};
}

// The abodes a checkpoint line counts ("land <hex> abodes <count> ...").
int abodeCount(const std::string& line) {
  std::istringstream in(line);
  std::string land, hex, abodes;
  int count = -1;
  in >> land >> hex >> abodes >> count;
  return abodes == "abodes" ? count : -1;
}

bool fromUser(const std::string& event, const char* user) {
  return event.find(std::string("\"userID\":\"") + user + "\"") != std::string::npos;
}

TEST_F(VersusMatch, TheInvitedGuestJoinsTheHostsLobbyAndBothStartTheSameVersusLevelInTheSameSecond) {
  ASSERT_NO_FATAL_FAILURE(playToTheMatchStart());

  // Each reported the level it started: the same versus level, the meadow race at its first speed.
  const std::vector<std::string> started = eventsNamed({"missionStarted"}, 2);
  ASSERT_EQ(started.size(), 2u) << both();
  for (const std::string& e : started) {
    EXPECT_NE(e.find("\"missionID\":\"3\",\"missionName\":\"Meadow\""), std::string::npos) << e;
    EXPECT_NE(e.find("\"timeLimit\":105,\"missionType\":\"MULTIPLAYER\""), std::string::npos) << e;
  }
  EXPECT_TRUE(fromUser(started[0], kHostUser) || fromUser(started[1], kHostUser)) << started[0] << started[1];
  EXPECT_TRUE(fromUser(started[0], kGuestUser) || fromUser(started[1], kGuestUser)) << started[0] << started[1];

  quitBoth();
}

// The same match with both games drawing in windows of their own on one display, as two players on
// one desktop would see it: the drawing changes nothing of the way to the match's start.
TEST_F(VersusMatch, BothGamesDrawingInWindowsOnOneDisplayMeetAndStartTheMatchInTheSameSecond) {
  ASSERT_TRUE(testsupport::XvfbServer::instance().ready()) << "no display could be started";
  display = std::getenv("DISPLAY");
  ASSERT_NO_FATAL_FAILURE(playToTheMatchStart());
  EXPECT_NE(host.output().find("First frame presented at "), std::string::npos) << host.output();
  EXPECT_NE(guest.output().find("First frame presented at "), std::string::npos) << guest.output();
  // Closing the windows' games as the window manager asks: each quits cleanly.
  quitBoth();
}

TEST_F(VersusMatch, TheGuestKilledMidMatchMakesTheHostWinOnceTheLevelIsThirtySecondsOld) {
  ASSERT_NO_FATAL_FAILURE(playToTheMatchStart());
  EXPECT_EQ(guest.kill(), 128 + SIGKILL);

  // The host notices it is alone and, once the level is old enough (its 30 s are counted to the frame
  // in the in-process tests), wins: the one end event, long before the race's time runs out, whatever
  // the other side's abodes still hold.
  ASSERT_TRUE(host.waitFor("Not enough players in game.... 1/", kLimitMs)) << host.log();
  const std::vector<std::string> completed = eventsNamed({"missionCompleted"}, 1);
  ASSERT_EQ(completed.size(), 1u) << host.log();
  EXPECT_TRUE(fromUser(completed[0], kHostUser)) << completed[0];
  EXPECT_EQ(completed[0].find("\"remainingTime\":0,"), std::string::npos) << "won by the leave: " << completed[0];
  EXPECT_EQ(eventsNamed({"missionFailed"}, 0).size(), 0u);

  host.signal(SIGTERM);
  EXPECT_EQ(host.waitExit(kLimitMs), 0) << "a clean quit";
  EXPECT_FALSE(host.timedOut());
}

// The guest's whole process stopped for 20 s mid-race (SIGSTOP, as a closed lid or a debugger holds
// it): the host, hearing nothing for the silence limit, wins once the level is old enough; the
// guest, resumed, finds the gap in its own frames and ends the match lost at once, never racing
// on alone to the time limit. Each reports its one end.
TEST_F(VersusMatch, TheGuestStoppedForTwentySecondsMidRaceLosesOnResumingWhileTheHostWins) {
  ASSERT_NO_FATAL_FAILURE(playToTheMatchStart());
  // Well into the race, so that the level is old enough for the host's win within the stop.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  guest.signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const std::vector<std::string> won = eventsNamed({"missionCompleted"}, 1);
  ASSERT_EQ(won.size(), 1u) << "the host won while the guest was stopped\n" << allEvents() << both();
  EXPECT_TRUE(fromUser(won[0], kHostUser)) << won[0];
  const auto resumed = std::chrono::steady_clock::now();
  guest.signal(SIGCONT);
  ASSERT_TRUE(guest.waitFor("The match is lost: the other side has won while this game was silent for", kLimitMs))
      << both();
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - resumed).count(),
            1000)
      << "the loss came later than a second after resuming";
  const std::vector<std::string> ends = eventsNamed({"missionCompleted", "missionFailed"}, 2);
  ASSERT_EQ(ends.size(), 2u) << allEvents() << both();
  for (const std::string& e : ends) {
    const bool guestsEnd = fromUser(e, kGuestUser);
    EXPECT_NE(e.find(guestsEnd ? "\"eventName\":\"missionFailed\"" : "\"eventName\":\"missionCompleted\""),
              std::string::npos)
        << e;
    // Neither end is the time limit's: the race's 105 s are far from run out.
    EXPECT_EQ(e.find("\"remainingTime\":0,"), std::string::npos) << e;
  }
  quitBoth();
}

// The match whose windows are kept as pictures: a screenshot test as well (the suite carries the
// label).
// The frames a game logged as held (longer than a player sees as a stutter) in a stretch of its log:
// their lengths in milliseconds.
std::vector<long> heldFrames(const std::string& log) {
  static const std::regex kHeld("Framework update took (?:more than 1000ms, )?([0-9]+)");
  std::vector<long> frames;
  for (std::sregex_iterator m(log.begin(), log.end(), kHeld), end; m != end; ++m) frames.push_back(std::stol((*m)[1].str()));
  return frames;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Both games at home on the relay's store while the relay is killed and started again on its ports,
// then stopped (SIGSTOP) for 4 s and resumed: each game's store link comes back by itself, no frame
// of either is held past 200 ms meanwhile, and afterwards the host's temple click makes the match
// with the invited guest, neither game restarted.
TEST_F(VersusMatch, TheRelayRestartedAndStoppedUnderBothGamesAtHomeHoldsNoFrameAndTheMatchIsMadeAfterwards) {
  // The temple click waits until the outages are over: the card's lines take under a minute.
  hostStart = e2e::firstCardIntoTheBook() + "after 75 " + kTempleClick + "\n";
  atHome = [this] {
    const std::vector<std::string> ports = {"--room-port", std::to_string(relay->roomPort()), "--store-port",
                                            std::to_string(relay->storePort()), "--store-lobby-seed", "1"};
    const size_t hostFrom = host.log().size(), guestFrom = guest.log().size();
    const auto backTimes = [&](size_t n) {
      return testsupport::eventually(
          [&] {
            return occurrences(host.output(), "store client: reconnected to the service") >= n &&
                   occurrences(guest.output(), "store client: reconnected to the service") >= n;
          },
          kLimitMs);
    };
    // Killed as a crash would end it, and started again on the same ports.
    ::kill(relay->pid(), SIGKILL);
    relay->waitExit(5000);
    relay = std::make_unique<testsupport::RelayProcess>(VARNOK_RELAY_PROGRAM, kRunSeconds, ports);
    ASSERT_TRUE(relay->ok());
    ASSERT_TRUE(backTimes(1)) << both();
    // Stopped as a debugger or a suspended machine holds it: the kernel still takes connections.
    ::kill(relay->pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ::kill(relay->pid(), SIGCONT);
    ASSERT_TRUE(backTimes(2)) << both();
    EXPECT_EQ(relay->control("store users"), "ok 2") << "each game's one session, as its own user";
    for (const long ms : heldFrames(host.log().substr(hostFrom))) EXPECT_LE(ms, 200) << "a host frame\n" << both();
    for (const long ms : heldFrames(guest.log().substr(guestFrom))) EXPECT_LE(ms, 200) << "a guest frame\n" << both();
    EXPECT_EQ(host.log().find("ran " + kTempleClick), std::string::npos) << "the click came before the outages ended";
  };
  ASSERT_NO_FATAL_FAILURE(playToTheMatchStart());
  EXPECT_EQ(occurrences(host.output(), "store client: reconnecting to the service"), 2u) << host.output();
  quitBoth();
}

class VersusScreens : public VersusMatch {};

TEST_F(VersusScreens, TheRelayDroppingTheHostMidMatchEndsInTheHostsReportedLossAndBothQuitCleanly) {
  ASSERT_TRUE(testsupport::XvfbServer::instance().ready()) << "no display could be started";
  display = std::getenv("DISPLAY");
  // Both games draw in windows of their own, and the pictures of the hub, the match and each
  // side's results are kept as the players saw them.
  inHub = [&] { picture("versus_hub_lobby", kHostWindow, kHubRegions); };
  ASSERT_NO_FATAL_FAILURE(playToTheMatchStart(drawn::kReportTextBoxes));
  picture("versus_match", kHostWindow, kMatchRegions, [](const drawn::Image& shot) { return redOverGreen(shot, kBattleBarEnd) > 40; });
  // The host is the room's first player. Its link goes as a network failure would take it; the
  // game's own link comes back to the relay, but to no room.
  EXPECT_EQ(relay->control(std::string("room drop ") + kRoom + " 1"), std::string("ok dropped player 1 of room ") + kRoom);

  // Once the level is old enough the host, out of the room, reports the match lost: no victory
  // for being cut off.
  ASSERT_TRUE(host.waitFor("The session is lost: the match is lost", kLimitMs)) << both();
  const std::vector<std::string> failed = eventsNamed({"missionFailed"}, 1);
  ASSERT_EQ(failed.size(), 1u) << allEvents() << both();
  EXPECT_TRUE(fromUser(failed[0], kHostUser)) << failed[0];
  EXPECT_NE(failed[0].find("\"terminationReason\":\"Connection lost.\""), std::string::npos) << failed[0];
  // The guest, still in the room, sees the host gone and wins; the host's world lost the guest's
  // followers with its link, which is no victory for it.
  const std::vector<std::string> completed = eventsNamed({"missionCompleted"}, 1);
  ASSERT_EQ(completed.size(), 1u) << allEvents() << both();
  EXPECT_TRUE(fromUser(completed[0], kGuestUser)) << completed[0];
  // Each results panel says so: the loser's banner is red, the winner's green.
  picture("versus_results_lost", kHostWindow, kResultsRegions,
          [](const drawn::Image& shot) { return redOverGreen(shot, kResultsBanner) > 20; });
  picture("versus_results_won", kGuestWindow, kResultsRegions,
          [](const drawn::Image& shot) { return redOverGreen(shot, kResultsBanner) < -20; });

  quitBoth();
}

TEST_F(VersusMatch, BothGamesAgreeAtEveryCheckpointThroughABeautifiedTownLandRaisesAndASwampAndEndTheRaceByItsRule) {
  ASSERT_NO_FATAL_FAILURE(
      playToTheMatchStart("CheckpointSeconds = " + std::to_string(kCheckpointSeconds) + "\n", kHostMatch, kGuestMatch));

  // The race runs its 105 s and each side reports its end once, by the level's rule from the counts
  // both saw: more followers win, fewer or as many lose. Who wins is play (the host's beautified
  // town grows faster, but a side whose followers found small abodes early may catch it); the rule
  // itself is checked in-process on the fake clock.
  const std::vector<std::string> ends = eventsNamed({"missionCompleted", "missionFailed"}, 2, kRaceLimitMs);
  ASSERT_EQ(ends.size(), 2u) << both();
  const bool hostFirst = fromUser(ends[0], kHostUser);
  const std::string& hostEnd = hostFirst ? ends[0] : ends[1];
  const std::string& guestEnd = hostFirst ? ends[1] : ends[0];
  EXPECT_TRUE(fromUser(hostEnd, kHostUser)) << hostEnd << "\n" << both();
  EXPECT_TRUE(fromUser(guestEnd, kGuestUser)) << guestEnd;
  for (const std::string& e : ends) EXPECT_NE(e.find("\"remainingTime\":0,"), std::string::npos) << "to its end: " << e;
  // Every second both logged gives the same land, abodes, followers per side and swamp pools on both, and the
  // world moved on meanwhile: abodes were built, so equal lines are not merely an unchanged map. Each
  // game writes a second's line on its own first frame past it, and a change the other side made
  // reaches it over the relay, so a change within a frame or a trip of the second may show on one
  // side first: a part of a line may then match the other side's of the checkpoint before or after
  // (or the nearest the other side logged) instead. The parts are judged each on its own (the land,
  // the abodes, each side's followers, the pools): each side's own followers are counted first on its own
  // machine, so near a checkpoint where both sides grew, each machine's line can be ahead in its own
  // count and behind in the other's. A world that went apart differs at every checkpoint from then
  // on, which this still catches. The lines of the start's first seconds are left out:
  // each game logs the start's second on its first frame past it, which on one is before its world
  // ran at all, until then the counts are those of the last count before the games held for the
  // start. So are the lines until both machines count the first abodes: each of the start's
  // followers founds one of its own in the race's first seconds, each machine its own side's, faster
  // than lines a checkpoint apart can follow (one machine founds two between lines, the other shows
  // them one at a time), and on a loaded machine that takes a checkpoint or more longer on one side.
  // The lines of the founding still stand as the other side's line before the first one compared,
  // which may show a change (a raise) that side made just before it, as at any later second.
  const int earliest = startSecond(host.log()) + kSettledSeconds;
  const auto firstAbodesFounded = [earliest](const std::string& log) {
    for (const auto& [second, line] : checkpoints(log))
      if (second >= earliest && abodeCount(line) >= 2 * kStartFollowers) return second;
    return std::numeric_limits<int>::max();
  };
  const int from = std::max(firstAbodesFounded(host.log()), firstAbodesFounded(guest.log()));
  EXPECT_LT(from, std::numeric_limits<int>::max()) << "each start follower founded its abode\n" << both();
  std::map<int, std::string> hostLines, guestLines;
  std::map<int, std::string> hostParts[kLineParts], guestParts[kLineParts];
  for (const auto& [second, line] : checkpoints(host.log())) {
    if (second < earliest) continue;
    if (second >= from) hostLines[second] = line;
    const std::vector<std::string> p = lineParts(line);
    for (int i = 0; i < kLineParts; ++i) hostParts[i][second] = p[i];
  }
  for (const auto& [second, line] : checkpoints(guest.log())) {
    if (second < earliest) continue;
    if (second >= from) guestLines[second] = line;
    const std::vector<std::string> p = lineParts(line);
    for (int i = 0; i < kLineParts; ++i) guestParts[i][second] = p[i];
  }
  // The other side's line of that second, or its last before and first after it: a game held up
  // for a while (a loaded machine) logs no line for the seconds it missed.
  const auto near = [](const std::map<int, std::string>& lines, int second, const std::string& line) {
    const auto after = lines.upper_bound(second);
    if (after != lines.end() && after->second == line) return true;
    if (after == lines.begin()) return false;
    auto before = std::prev(after);
    if (before->second == line) return true;
    return before->first == second && before != lines.begin() && std::prev(before)->second == line;
  };
  // The abodes are one count and one hash for both sides, so when each side founds one within the
  // same checkpoint interval, each machine shows its own first: one logs a count between the other
  // side's line before and after that second (12, 13, 14 against 12, 14, 14) that the other never
  // had. Such a part agrees when the other side went past its count within those two lines; a
  // world that went apart still differs once both settle.
  const auto crossing = [](const std::map<int, std::string>& abodes, int second, const std::string& part) {
    const auto after = abodes.upper_bound(second);
    auto before = abodes.lower_bound(second);
    if (after == abodes.end() || before == abodes.begin()) return false;
    --before;
    const int count = abodeCount("land - " + part), low = abodeCount("land - " + before->second),
              high = abodeCount("land - " + after->second);
    return count >= 0 && std::min(low, high) < count && count < std::max(low, high);
  };
  const auto agrees = [&](const std::map<int, std::string>& lines, int part, int second, const std::string& line) {
    return near(lines, second, line) || (part == 1 && crossing(lines, second, line));
  };
  std::set<std::string> distinct;
  std::string apart;
  int compared = 0;
  for (const auto& [second, line] : hostLines) {
    const auto other = guestLines.find(second);
    if (other == guestLines.end()) continue;
    ++compared;
    const std::vector<std::string> mine = lineParts(line), theirs = lineParts(other->second);
    bool agree = true;
    for (int i = 0; i < kLineParts; ++i)
      agree = agree && agrees(guestParts[i], i, second, mine[i]) && agrees(hostParts[i], i, second, theirs[i]);
    if (!agree) apart += "second " + std::to_string(second) + "\nhost:  " + line + "\nguest: " + other->second + "\n";
    distinct.insert(line);
  }
  EXPECT_EQ(apart, "") << both();
  // The scripts' raises changed the land on both machines, each machine hearing of the other's, and
  // the guest's swamp reached the host.
  for (const std::map<int, std::string>* land : {&hostParts[0], &guestParts[0]}) {
    std::set<std::string> lands;
    for (const auto& [second, part] : *land) lands.insert(part);
    EXPECT_GE(lands.size(), 3u) << "the start's land and at least two raises\n" << both();
  }
  EXPECT_NE(host.log().find("Landscape change event recieved"), std::string::npos) << "the guest's raise\n" << both();
  EXPECT_NE(guest.log().find("Landscape change event recieved"), std::string::npos) << "the host's raise\n" << both();
  EXPECT_NE(host.log().find("GodPower use event sending : BEAUTIFY"), std::string::npos) << both();
  EXPECT_NE(guest.log().find("GodPower use event recieved : BEAUTIFY"), std::string::npos) << both();
  EXPECT_NE(guest.log().find("GodPower use event sending : SWAMP"), std::string::npos) << both();
  EXPECT_NE(host.log().find("GodPower use event recieved : SWAMP"), std::string::npos) << both();
  bool pools = false;
  for (const auto& [second, part] : hostParts[4]) pools = pools || part.rfind("swamps 0 ", 0) != 0;
  EXPECT_TRUE(pools) << "the swamp laid the same pools on both\n" << both();
  EXPECT_GE(compared, 60 / kCheckpointSeconds) << "the lines run through the race\n" << both();
  EXPECT_GE(distinct.size(), 3u) << both();
  // Where the race ended, both saw the same follower counts: each side's are the other's the other
  // way round, and each report follows the rule from them. Both sides grew during the race.
  const auto count = [](const std::string& event, const std::string& key) {
    const size_t at = event.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoi(event.c_str() + at + key.size() + 3);
  };
  EXPECT_EQ(count(hostEnd, "playerFollowers"), count(guestEnd, "opponentFollowers")) << hostEnd << "\n" << guestEnd;
  EXPECT_EQ(count(hostEnd, "opponentFollowers"), count(guestEnd, "playerFollowers")) << hostEnd << "\n" << guestEnd;
  for (const std::string* e : {&hostEnd, &guestEnd}) {
    const bool more = count(*e, "playerFollowers") > count(*e, "opponentFollowers");
    EXPECT_NE(e->find(more ? "\"eventName\":\"missionCompleted\"" : "\"eventName\":\"missionFailed\""), std::string::npos)
        << *e;
    if (!more) {
      EXPECT_NE(e->find("\"terminationReason\":\"Less followers than opponent when time limit reached.\""),
                std::string::npos)
          << *e;
    }
    EXPECT_GT(count(*e, "playerFollowers"), kStartFollowers) << *e;
  }

  quitBoth();
}

// ---- a match both games record alike ----------------------------------------------------------------

using Way = testsupport::TcpProxy::Way;

// The session second of the last checkpoint line a game logged (-1 before the first).
int lastCheckpoint(const std::string& log) {
  const std::map<int, std::string> lines = checkpoints(log);
  return lines.empty() ? -1 : lines.rbegin()->first;
}

// How a game's own record of the match reads: the level's end as the game logged it.
std::string recordOf(const std::string& log) {
  const bool won = log.find("Varnok: Mission 3 won") != std::string::npos;
  const bool lost = log.find("Varnok: Mission 3 lost") != std::string::npos;
  return won && !lost ? "won" : lost && !won ? "lost" : won ? "both" : "none";
}

// The match played to its start with a checkpoint line every session second, then until both
// games are this many seconds into it (the level old enough for a side to win by the other's
// going: the stalls below all start after that).
constexpr int kOldEnough = 31;
class VersusLink : public VersusMatch {
 protected:
  void playIntoTheRace() {
    ASSERT_NO_FATAL_FAILURE(playToTheMatchStart("CheckpointSeconds = 1\n"));
    start_ = startSecond(host.log());
    ASSERT_TRUE(testsupport::eventually(
        [&] { return lastCheckpoint(host.log()) >= start_ + kOldEnough && lastCheckpoint(guest.log()) >= start_ + kOldEnough; },
        kLimitMs))
        << both();
    EXPECT_TRUE(noEnds()) << allEvents();
  }
  bool noEnds() { return eventsNamed({"missionCompleted", "missionFailed"}, 1, 0).empty(); }
  // Both ends, each from its game: the guest's and the host's, within ms of now.
  void bothEnd(const char* guestEvent, const char* hostEvent, int ms) {
    const auto from = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::eventually([&] { return recordOf(guest.log()) != "none" && recordOf(host.log()) != "none"; }, ms))
        << "no end within " << ms << " ms\n" << both();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    const std::vector<std::string> ends = eventsNamed({"missionCompleted", "missionFailed"}, 2);
    ASSERT_EQ(ends.size(), 2u) << allEvents() << both();
    for (const std::string& e : ends) {
      const bool guestsEnd = fromUser(e, kGuestUser);
      EXPECT_NE(e.find(std::string("\"eventName\":\"") + (guestsEnd ? guestEvent : hostEvent) + "\""), std::string::npos)
          << e;
      if (e.find("missionFailed") != std::string::npos) {
        EXPECT_NE(e.find("\"terminationReason\":\"Connection lost.\""), std::string::npos) << e;
      }
      EXPECT_EQ(e.find("\"remainingTime\":0,"), std::string::npos) << "not the time limit's end: " << e;
    }
    // Each game's own record says what its end event says.
    EXPECT_EQ(recordOf(guest.log()), std::string(guestEvent) == "missionCompleted" ? "won" : "lost") << both();
    EXPECT_EQ(recordOf(host.log()), std::string(hostEvent) == "missionCompleted" ? "won" : "lost") << both();
    lastEndMs_ = took.count();
  }

  int start_ = -1;
  int64_t lastEndMs_ = 0;
};

// Through proxies of the test's own: the store links delayed 300 ms each way for the whole search
// and match (a reply held 2 s at home besides), and the guest's room link. Stalls of 3 and 5 s of
// the guest's room link, and a stop of both games and the relay together for 20 s (a whole
// machine's), end nothing; the guest's room link then held silent both ways ends the match within
// 12 s, lost for the guest ("Connection lost.") and won for the host, and both records agree.
TEST_F(VersusLink, StallsAndAWholeMachinesStopEndNothingThenTheGuestsSilentLinkLosesItTheMatch) {
  guestRoomLink = proxyTo(relay->roomPort());
  hostStoreLink = proxyTo(relay->storePort());
  guestStoreLink = proxyTo(relay->storePort());
  hostStoreLink->delay(300);
  guestStoreLink->delay(300);
  atHome = [this] {
    const size_t from = guest.log().size();
    guestStoreLink->hold(Way::kToClient, true);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    guestStoreLink->hold(Way::kToClient, false);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const long ms : heldFrames(guest.log().substr(from))) EXPECT_LE(ms, 200) << "a guest frame\n" << both();
  };
  ASSERT_NO_FATAL_FAILURE(playIntoTheRace());
  for (int seconds : {3, 5}) {
    guestRoomLink->holdBoth(true);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    guestRoomLink->holdBoth(false);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(noEnds()) << "a " << seconds << " s stall ended the match\n" << allEvents() << both();
  }
  ::kill(relay->pid(), SIGSTOP);
  host.signal(SIGSTOP);
  guest.signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  ::kill(relay->pid(), SIGCONT);
  host.signal(SIGCONT);
  guest.signal(SIGCONT);
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_TRUE(noEnds()) << "the whole machine's stop ended the match\n" << allEvents() << both();

  EXPECT_EQ(guestRoomLink->accepted(), 1) << "the guest's one room link carried the stalls and the stop";
  guestRoomLink->holdBoth(true);
  ASSERT_NO_FATAL_FAILURE(bothEnd("missionFailed", "missionCompleted", 12000));
  for (const std::string& out : {host.output(), guest.output()}) {
    EXPECT_EQ(out.find("store client: the service: no reply"), std::string::npos) << out;
    EXPECT_EQ(out.find("store client: reconnecting to the service"), std::string::npos) << out;
  }
  quitBoth();
}

// The guest's room link held silent one way, each way in turn: the silent side loses, the other
// wins, both within 12 s, and both records agree.
class VersusOneWay : public VersusLink {
 protected:
  void guestLinkSilent(Way way) {
    guestRoomLink = proxyTo(relay->roomPort());
    ASSERT_NO_FATAL_FAILURE(playIntoTheRace());
    guestRoomLink->hold(way, true);
    ASSERT_NO_FATAL_FAILURE(bothEnd("missionFailed", "missionCompleted", 20000));
    EXPECT_LE(lastEndMs_, 12000) << "a link silent one way is as lost as one silent both ways";
    quitBoth();
  }
};

TEST_F(VersusOneWay, TheGuestsLinkSilentTowardsTheRelayLosesTheGuestTheMatch) { guestLinkSilent(Way::kToService); }

TEST_F(VersusOneWay, TheGuestsLinkSilentTowardsTheGuestLosesTheGuestTheMatch) { guestLinkSilent(Way::kToClient); }

// Both games' room links held silent: each has lost its own link, so both lose.
TEST_F(VersusLink, BothLinksHeldSilentLoseBoth) {
  hostRoomLink = proxyTo(relay->roomPort());
  guestRoomLink = proxyTo(relay->roomPort());
  ASSERT_NO_FATAL_FAILURE(playIntoTheRace());
  hostRoomLink->holdBoth(true);
  guestRoomLink->holdBoth(true);
  ASSERT_NO_FATAL_FAILURE(bothEnd("missionFailed", "missionFailed", 20000));
  EXPECT_LE(lastEndMs_, 12000);
  quitBoth();
}

// The relay stopped (SIGSTOP) for 8 s: neither game hears it for longer than a link may be silent,
// both links are lost, and both lose.
TEST_F(VersusLink, TheRelayStoppedForEightSecondsLosesBoth) {
  ASSERT_NO_FATAL_FAILURE(playIntoTheRace());
  ::kill(relay->pid(), SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  ::kill(relay->pid(), SIGCONT);
  ASSERT_NO_FATAL_FAILURE(bothEnd("missionFailed", "missionFailed", 20000));
  quitBoth();
}

// The guest's answer to the message panel, then a new search: the home world is usable.
std::string okThenSearchAgain() {
  return std::string("shown root.mov_MPSmallPanels.mov_Wrapper.btn_Ok hud root.mov_MPSmallPanels.mov_Wrapper.btn_Ok\n") +
         "after 2 " + kTempleClick + "\n";
}

// The host leaves the hub (Escape) after the hand-over: the guest's hub ends with its message
// panel within 15 s of that, the host, which left, is told nothing, and the guest's next search
// makes a lobby (its home world usable).
class VersusHubLeft : public VersusLink {
 protected:
  // held: the guest's room link is held at the proxy from the guest's join of the lobby until the
  // host has left, so the guest is in the store lobby, not yet in the room. The host leaves soon enough
  // that the held link is not yet silent for as long as a link may be.
  void hostLeaves(bool held, const std::string& guestSaw) {
    guestRoomLink = proxyTo(relay->roomPort());
    // The guest's store replies come late enough that its room link is held before its join of
    // the lobby comes back, and so before it could join the room (a guest joins the lobby only once
    // its room link is made).
    guestStoreLink = proxyTo(relay->storePort());
    guestStoreLink->delay(500);
    guestJoining = [this, held] {
      if (held) guestRoomLink->holdBoth(true);
    };
    // The host presses Escape once the guest had the time to come into the hub (and, with its link
    // free, into the room).
    const std::string leave = std::string("hub 2 key 14\nafter ") + (held ? "1" : "10") + " key 1\n";
    ASSERT_NO_FATAL_FAILURE(startBoth("", hostStart + leave, kGuestStart + okThenSearchAgain()));
    ASSERT_NO_FATAL_FAILURE(meetInTheLobby());
    ASSERT_TRUE(host.waitFor("ran key 1\n", kLimitMs)) << both();
    const auto left = std::chrono::steady_clock::now();
    if (held) {
      EXPECT_EQ(guest.output().find("the link is lost"), std::string::npos) << "the guest's held link was lost\n" << both();
      EXPECT_EQ(guest.log().find("regularly sending dummy events now"), std::string::npos)
          << "the guest was in the room\n" << both();
    }
    guestRoomLink->holdBoth(false);
    ASSERT_TRUE(guest.waitFor(guestSaw, 15000)) << both();
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - left).count(),
              15000);
    EXPECT_TRUE(guest.waitFor("Printing button message OKAY", kLimitMs)) << "the message panel\n" << both();
    // The host left: it leaves its lobby at once and is never told that the other player left.
    EXPECT_NE(host.log().find("Steam: the player cancelled; leaving the lobby."), std::string::npos) << both();
    EXPECT_EQ(host.log().find("The other player left"), std::string::npos) << "the host is told it was left\n" << both();
    // The guest's own search: the store's second lobby, the guest its one member.
    ASSERT_TRUE(guest.waitFor("ran " + kTempleClick, kLimitMs)) << both();
    EXPECT_TRUE(testsupport::eventually([&] { return storeControl("members 0x0184000000000002") == "ok 1"; }, kLimitMs))
        << both();
    quitBoth();
  }
};

TEST_F(VersusHubLeft, TheHostLeavingBeforeTheGuestIsInTheRoomEndsTheGuestsHubWithAMessage) {
  hostLeaves(true, "Steam: The other player left before the match began. Leaving the lobby.");
}

TEST_F(VersusHubLeft, TheHostLeavingTheRoomOfTheHubEndsTheGuestsHubWithAMessage) {
  hostLeaves(false, "The other player left the session before the match began");
}

// A guest killed (SIGKILL) at home and started again at once: its store session waits for the
// client that had it, so the new game's hello is refused (as is one a script says as the guest),
// and the new game reaches the store by its back-off once the grace has passed; it is invited to
// the next match and seated in it.
TEST_F(VersusLink, AGuestKilledAndStartedAgainAtOnceReachesTheStoreAfterTheGraceAndPlaysTheMatch) {
  atHome = [this] {
    EXPECT_EQ(guest.kill(), 128 + SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    const int fd = testsupport::ConnectLoopback(relay->storePort());
    ASSERT_GE(fd, 0);
    std::string answer;
    EXPECT_TRUE(testsupport::eventually([&] {
      const std::string line = std::string("{\"op\":\"hello\",\"user\":") + kGuestUser + ",\"persona\":\"Bo\"}\n";
      if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
      answer.clear();
      char c = 0;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
      return answer.find("the user's last session is kept for its game for") != std::string::npos;
    })) << "a hello as the guest while its session waits: " << answer;
    ::close(fd);
    // The new game's save holds the first card: no card is shown to take, and its script begins at
    // the hub.
    guest.write("script.txt", pressReady());
    ASSERT_TRUE(guest.start(guestEnv, kRunSeconds));
    ASSERT_TRUE(testsupport::eventually(
        [&] { return guest.output().find("store client: reconnected to the service in a new session") != std::string::npos; },
        kStartLimitMs))
        << guest.output();
    ASSERT_TRUE(guest.waitFor("TestScript: script.txt:", kStartLimitMs)) << both();
    EXPECT_NE(guest.output().find("store client: the store keeps this user's last session for its game"), std::string::npos)
        << guest.output();
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count(),
              kStartLimitMs);
  };
  ASSERT_NO_FATAL_FAILURE(playToTheMatchStart());
  quitBoth();
}

}  // namespace
