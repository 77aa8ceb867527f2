// The block in docs/PLAYING.md for a match on one machine, run as a person runs it: its commands as written
// (only the build folder and the two game folders, which a person chooses, are this run's), both
// games drawing on one display, and a mouse through the X server doing what the block says each
// player does. Each step waits for what the screen or the game's log shows, never for a time. So
// the page cannot say one thing while the games need another. And what a person sees who clicks
// the versus temple without the services the block starts: the search, then the connection error,
// and one line on standard error that says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/e2e/sockets_servers.h"
#include "game/e2e/window_shot.h"
#include "support/game_instance.h"
#include "support/store_host.h"
#include "support/temp_folder.h"
#include "support/xvfb.h"

// After the peer's header, whose names the X headers' macros would take.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Ceilings, not timings: each wait ends as soon as what it waits for is there.
constexpr int kStartLimitMs = 240000;  // a game's start-up to its first card on show
constexpr int kLimitMs = 120000;       // any other one step
constexpr int kTryMs = 6000;           // how long a click is given to show its effect before the next

const std::string kBegin = "<!-- match-on-one-machine: begin -->";
const std::string kEnd = "<!-- match-on-one-machine: end -->";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The block's commands: its indented lines, one ending in a backslash continued by the next.
std::vector<std::string> blockCommands(const std::string& readme) {
  std::vector<std::string> commands;
  const size_t begin = readme.find(kBegin), end = readme.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return commands;
  std::istringstream block(readme.substr(begin, end - begin));
  std::string line, command;
  while (std::getline(block, line)) {
    if (command.empty() && line.rfind("    ", 0) != 0) continue;
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    command += line.substr(first);
    if (command.back() == '\\') {
      command.pop_back();
      continue;
    }
    commands.push_back(command);
    command.clear();
  }
  return commands;
}

// The block's paths made this run's: the build folder ("build/" at a word's start) is the one this
// test was built in, and the game folders (/tmp/varnok-<name>) lie in the test's temporary folder.
std::string thisRuns(std::string command, const std::string& gamesFolder) {
  command = std::regex_replace(command, std::regex("(^| )build/"), std::string("$1") + VARNOK_BUILD_DIR + "/");
  return std::regex_replace(command, std::regex("/tmp/(varnok-[A-Za-z0-9_-]+)"), gamesFolder + "/$1");
}

// A command of the block run by the shell in the source folder (where "data" is), its output kept in
// a file; in the background the shell becomes the program (through env, which takes the line's
// settings), so the pid is the program's.
class Command {
 public:
  Command(const std::string& line, const std::string& outputPath, bool background) : outputPath_(outputPath) {
    std::string text = line;
    if (background) text = "exec env " + text.substr(0, text.find_last_not_of(" &") + 1);
    std::string shell = "/bin/bash", dashC = "-c";
    char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, VARNOK_SOURCE_DIR);
    if (posix_spawn(&pid_, shell.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Whatever the outcome of the test, nothing it started outlives it.
  ~Command() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  bool started() const { return pid_ > 0; }
  std::string output() const { return readFile(outputPath_); }
  bool running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
  }
  // The exit status once the program ended within ms (-1 when it did not).
  int waitExit(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (running()) {
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

 private:
  std::string outputPath_;
  pid_t pid_ = -1;
  int status_ = 0;
};

bool waitUntil(const std::function<bool()>& holds, int ms, int pollMs = 200) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

// The game's log: the newest "verbose_*.log" of its folder.
std::string gameLog(const std::string& folder) {
  fs::path newest;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("verbose_", 0) == 0 && entry.path().extension() == ".log" &&
        (newest.empty() || fs::last_write_time(entry.path()) > fs::last_write_time(newest)))
      newest = entry.path();
  }
  return newest.empty() ? std::string() : readFile(newest.string());
}

// The viewable 1280 x 720 top-level windows of the display, the games' windows.
std::vector<Window> gameWindows(Display* d) {
  std::vector<Window> found;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == 1280 && a.height == 720)
      found.push_back(children[i]);
  }
  XFree(children);
  return found;
}

// A player at one of the two games on the display: the game's window brought to the front (both
// open at the same place), looked at and clicked with the mouse.
struct Player {
  Display* display = nullptr;
  Window window = 0;
  std::string folder;
  std::string name;

  drawn::Image look() const { return e2e::shotOfWindow(display, window, 500); }
  void click(int x, int y) const {
    XRaiseWindow(display, window);
    int screenX = 0, screenY = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screenX, &screenY, &child);
    XTestFakeMotionEvent(display, -1, screenX, screenY, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }
  bool shows(const std::function<bool(const drawn::Image&)>& what, int ms) const {
    return waitUntil([&] { return what(look()); }, ms, 0);
  }
  // Clicks until the game shows its effect: a click the game was not ready for is lost, not kept,
  // so it is given again, as a person clicks again when nothing happened.
  bool clickUntil(int x, int y, const std::function<bool()>& done, int ms = kLimitMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      click(x, y);
      if (waitUntil(done, kTryMs)) return true;
    }
    return done();
  }
  bool logs(const std::string& line) const { return gameLog(folder).find(line) != std::string::npos; }
};

// What the screen shows, from places of the 1280 x 720 window that a panel fills with its own
// colour: the first card's Info button (blue), and the card book's frame left of its pages (brown).
constexpr drawn::Box kCardInfoButton{522, 546, 630, 572};
constexpr drawn::Box kBookFrame{162, 100, 172, 620};
bool cardOnShow(const drawn::Image& shot) {
  const e2e::MeanColour m = e2e::meanColour(shot, kCardInfoButton);
  return m.b - m.r > 70;
}
bool bookOpen(const drawn::Image& shot) {
  const e2e::MeanColour m = e2e::meanColour(shot, kBookFrame);
  return m.r - m.b > 45 && m.r - m.g > 20;
}
// The battle bar's share of the followers: blue from its left end for the first side, the bar's red
// for the rest. Both ends differ once both sides' followers are counted (a side's count reaches the
// other machine over the relay, so the first frames of the race show one side alone).
constexpr drawn::Box kShareStart{460, 27, 519, 36};
constexpr drawn::Box kShareEnd{760, 27, 819, 36};
constexpr drawn::Box kShareTrack{452, 20, 830, 42};
bool bothSidesOnTheBar(const drawn::Image& shot) {
  const e2e::MeanColour start = e2e::meanColour(shot, kShareStart), end = e2e::meanColour(shot, kShareEnd);
  return e2e::redOverGreen(shot, e2e::kBattleBarEnd) > 40 && start.b - start.r > 40 && end.r - end.b > 40;
}

// Where the README's words point, in the opening view of the 1280 x 720 window: the card's Close,
// the book's right page corner, the red button beside the population bar, the versus temple (the
// white tower with the golden top just below the middle) and the hub's left READY?.
constexpr int kCardCloseX = 703, kCardCloseY = 558;
constexpr int kPageCornerX = 1083, kPageCornerY = 603;
constexpr int kBarCloseX = 262, kBarCloseY = 36;
constexpr int kTempleX = 640, kTempleY = 508;
constexpr int kReadyX = 457, kReadyY = 588;

// The first cards put away as the block says: Close, the page corners until the card lies on its
// page, and the red button until the book has gone.
void putTheFirstCardsAway(const Player& p) {
  ASSERT_TRUE(p.shows([](const drawn::Image& s) { return cardOnShow(s) && !bookOpen(s); }, kStartLimitMs))
      << p.name << ": the first card never showed\n" << gameLog(p.folder);
  const auto seen = [&p](bool (*what)(const drawn::Image&), bool is) {
    return [&p, what, is] { return what(p.look()) == is; };
  };
  ASSERT_TRUE(p.clickUntil(kCardCloseX, kCardCloseY, seen(bookOpen, true))) << p.name << ": the book never opened";
  ASSERT_TRUE(p.clickUntil(kPageCornerX, kPageCornerY, seen(cardOnShow, false))) << p.name << ": the card stayed out";
  ASSERT_TRUE(p.clickUntil(kBarCloseX, kBarCloseY, seen(bookOpen, false))) << p.name << ": the book stayed open";
}

TEST(MatchFromReadme, TheBlocksCommandsStartTwoGamesThatMeetAndStartTheRaceWhenBothPlayersPressReady) {
#if defined(__SANITIZE_ADDRESS__)
  // The block starts this build's programs as a person does; the sanitizer tree stages no data
  // folder for them, and its games are too slow for a person's clicks. The release run plays it.
  GTEST_SKIP() << "not under the sanitizers: the block runs the release build on the data folder";
#endif
  const std::string data = std::string(VARNOK_SOURCE_DIR) + "/data";
  // Any file the save's reader starts from makes the copies a played world, the one before the
  // current save as much as the current one (a folder whose "state.bin" was taken away restores it).
  for (const char* save : {"state.bin", "state.back", "temporarysavefileready.bin"})
    if (fs::exists(data + "/" + save))
      GTEST_SKIP() << "data/ holds a played world (" << save << "), which the block's copies would carry: the "
                   << "block is run on a checkout whose data folder has not been played on";
  ASSERT_TRUE(testsupport::XvfbServer::instance().ready()) << "no display could be started";

  const std::vector<std::string> commands = blockCommands(readFile(std::string(VARNOK_SOURCE_DIR) + "/docs/PLAYING.md"));
  ASSERT_FALSE(commands.empty()) << "docs/PLAYING.md has no block between " << kBegin << " and " << kEnd;
  testsupport::TempFolder folder;
  const std::string relayProgram = VARNOK_RELAY_PROGRAM, loaderProgram = VARNOK_LOADER_PROGRAM;
  const std::string relayTarget = fs::path(relayProgram).filename().string();

  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  int run = 0;
  std::unique_ptr<Command> relay;
  std::vector<std::pair<std::unique_ptr<Command>, Player>> games;
  bool builds = false;
  for (const std::string& written : commands) {
    const std::string line = thisRuns(written, folder.path());
    // The test's own build made the relay (a test does not build); the block must name it.
    if (written.rfind("cmake --build build", 0) == 0) {
      builds = builds || written.find("--target " + relayTarget) != std::string::npos;
      continue;
    }
    const bool background = line.size() > 1 && line.substr(line.find_last_not_of(' ')) == "&";
    const std::string output = folder.path() + "/command" + std::to_string(++run) + ".txt";
    auto command = std::make_unique<Command>(line, output, background);
    ASSERT_TRUE(command->started()) << written;
    if (!background) {
      ASSERT_EQ(command->waitExit(kLimitMs), 0) << written << "\n" << command->output();
      continue;
    }
    if (line.find(relayProgram) != std::string::npos) {
      // The block's ports are fixed and lie in the kernel's range for ports it picks itself, so a
      // connection of a test running beside this one can hold one of them for a while: the relay
      // then ends at once saying so, and the same command is run again until the port is free. A
      // relay of another run that keeps the ports makes the test fail at the ceiling.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
      for (;;) {
        ASSERT_TRUE(waitUntil(
            [&] { return command->output().find("ready\n") != std::string::npos || !command->running(); }, kLimitMs));
        if (command->running() || command->output().find("Address already in use") == std::string::npos ||
            std::chrono::steady_clock::now() >= deadline)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        command = std::make_unique<Command>(line, output, background);
        ASSERT_TRUE(command->started()) << written;
      }
      ASSERT_TRUE(command->running()) << written << "\n" << command->output();
      relay = std::move(command);
      continue;
    }
    ASSERT_NE(line.find(loaderProgram + " "), std::string::npos) << "a command the test does not know: " << written;
    // The game's folder is the loader's argument; its window is the one that opens now. The next
    // game starts once it has, so that the two windows can be told apart.
    Player player;
    player.display = display;
    player.folder = line.substr(line.find(loaderProgram + " ") + loaderProgram.size() + 1);
    player.folder = player.folder.substr(0, player.folder.find(' '));
    player.name = fs::path(player.folder).filename().string();
    const size_t before = gameWindows(display).size();
    ASSERT_TRUE(waitUntil([&] { return gameWindows(display).size() > before || !command->running(); }, kStartLimitMs))
        << written;
    ASSERT_TRUE(command->running()) << written << "\n" << command->output();
    for (Window w : gameWindows(display)) {
      bool known = false;
      for (const auto& g : games) known = known || g.second.window == w;
      if (!known) player.window = w;
    }
    games.emplace_back(std::move(command), player);
  }
  EXPECT_TRUE(builds) << "the block builds the relay (cmake --build build --target " << relayTarget << ")";
  ASSERT_NE(relay, nullptr) << "the block starts the relay";
  ASSERT_EQ(games.size(), 2u) << "the block starts two games";
  const Player& host = games[0].second;
  const Player& guest = games[1].second;
  const auto both = [&] {
    return "---- relay\n" + relay->output() + "---- host output\n" + games[0].first->output() + "---- host log\n" +
           gameLog(host.folder) + "---- guest output\n" + games[1].first->output() + "---- guest log\n" +
           gameLog(guest.folder);
  };

  ASSERT_NO_FATAL_FAILURE(putTheFirstCardsAway(host)) << both();
  ASSERT_NO_FATAL_FAILURE(putTheFirstCardsAway(guest)) << both();

  // The host clicks the versus temple; the store makes the lobby and invites the one other game.
  ASSERT_TRUE(host.clickUntil(kTempleX, kTempleY, [&] { return host.logs("MultiplayerController: Requested new State of 2"); }))
      << both();
  ASSERT_TRUE(waitUntil([&] { return guest.logs("Have a friend request waiting... lobbyID "); }, kLimitMs)) << both();
  ASSERT_TRUE(waitUntil([&] { return host.logs("Starting Session "); }, kLimitMs)) << both();
  ASSERT_TRUE(waitUntil([&] { return guest.logs("Found Host, send my ClientName of "); }, kLimitMs)) << both();

  // Each presses the READY? on the left, which takes a press once the hub names the other player.
  ASSERT_TRUE(host.clickUntil(kReadyX, kReadyY, [&] { return host.logs("WhiteBoard Int Send : IsHostReady -> 1"); }))
      << both();
  ASSERT_TRUE(guest.clickUntil(kReadyX, kReadyY, [&] { return guest.logs("WhiteBoard Int Send : IsClientReady -> 1"); }))
      << both();

  // The race begins on both, and each battle bar shows both sides.
  ASSERT_TRUE(waitUntil([&] { return host.logs("Starting Game because time is"); }, kLimitMs)) << both();
  ASSERT_TRUE(waitUntil([&] { return guest.logs("Starting Game because time is"); }, kLimitMs)) << both();
  const drawn::Image reference = drawn::readPng(std::string(VARNOK_SCREENS_DIR) + "/versus_match.png");
  ASSERT_FALSE(reference.empty());
  // The reference's race had just begun, as this one has; the share is looked at above, as the
  // counts may have moved on by the time both are shown.
  const drawn::Regions battleBar{
      {e2e::kBattleBar},
      {e2e::kStatusLine, e2e::kBattleScores[0], e2e::kBattleScores[1], e2e::kTimeLeft, kShareTrack},
      e2e::kThroughPanels};
  for (const Player* p : {&host, &guest}) {
    drawn::Image shot;
    const bool shown = waitUntil(
        [&] {
          shot = p->look();
          return bothSidesOnTheBar(shot) && drawn::compare(shot, reference, battleBar).withinTolerance();
        },
        kLimitMs, 0);
    const std::string kept = drawn::keepScreen("readme_match_" + p->name, shot);
    EXPECT_TRUE(shown) << p->name << ": no battle bar with both sides; the last picture is in " << kept << "\n" << both();
  }

  // Both quit as a window's close asks, cleanly; the relay ends as a person's Ctrl-C ends it.
  for (auto& game : games) game.first->signal(SIGTERM);
  for (auto& game : games) EXPECT_EQ(game.first->waitExit(kLimitMs), 0) << both();
  relay->signal(SIGINT);
  EXPECT_GE(relay->waitExit(kLimitMs), 0) << relay->output();
  XCloseDisplay(display);
}

// ---- a game without the match's services -------------------------------------------------------

// The small panel the search and the connection error share, at the foot of the window, and in it
// the loading clip's squares, which move while the panel searches.
constexpr drawn::Box kSmallPanel{400, 500, 879, 699};
constexpr drawn::Box kLoadingClip{414, 584, 548, 632};
const drawn::Regions kSmallPanelRegions{{kSmallPanel}, {kLoadingClip}, e2e::kThroughPanels};
// The panel's OKAY (the right of its two buttons, Cancel and OKAY), which puts the connection error
// away.
constexpr int kOkayX = 792, kOkayY = 665;
const std::string kRefused = "multiplayer: the match cannot start: ";

// One game on the display, started with env, that has put its first cards away: the player to
// click its versus temple.
class MatchWithoutItsServices : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not under the sanitizers: a person's clicks need the release game's pace";
#endif
    ASSERT_TRUE(testsupport::XvfbServer::instance().ready()) << "no display could be started";
    display = testsupport::openDisplay();
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  void startAndPutTheCardsAway(std::vector<std::string> env, const std::string& settings = "") {
    if (!settings.empty()) game.append("app.qcf", "\n[ZYR]\n" + settings);
    env.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    const size_t before = gameWindows(display).size();
    ASSERT_TRUE(game.start(env, 600));
    ASSERT_TRUE(waitUntil([&] { return gameWindows(display).size() > before; }, kStartLimitMs)) << game.output();
    player.display = display;
    player.window = gameWindows(display).back();
    player.folder = game.folder();
    player.name = "game";
    ASSERT_NO_FATAL_FAILURE(putTheFirstCardsAway(player)) << game.output();
  }

  // The panel as the player sees it once it shows what shows asks; kept with the run's pictures and
  // compared with its reference.
  void expectPanel(const std::string& name, const std::function<bool(const drawn::Image&)>& shows, int ms) {
    const drawn::Image reference =
        drawn::updatingScreens() ? drawn::Image{} : drawn::readPng(std::string(VARNOK_SCREENS_DIR) + "/" + name + ".png");
    drawn::Image shot;
    const bool shown = waitUntil(
        [&] {
          shot = player.look();
          return shows(shot) && (reference.empty() || drawn::compare(shot, reference, kSmallPanelRegions).withinTolerance());
        },
        ms, 0);
    const std::string kept = drawn::keepScreen(name, shot);
    EXPECT_TRUE(shown) << name << ": the screen never showed it; the last picture is in " << kept << "\n" << game.log();
    drawn::expectScreenReference(name, shot, kSmallPanelRegions);
  }

  // The error put away with its OKAY, as the player does, and the game quit cleanly.
  void okayAndQuit() {
    EXPECT_TRUE(player.clickUntil(kOkayX, kOkayY, [&] { return !panelShown(player.look()); })) << game.log();
    game.signal(SIGTERM);
    EXPECT_EQ(game.waitExit(kLimitMs), 0) << game.output();
  }

  static bool panelShown(const drawn::Image& shot) {
    // The panel's dark slate, where the world shows green or grey.
    const e2e::MeanColour m = e2e::meanColour(shot, {420, 520, 860, 560});
    return m.b > m.g && m.g > m.r && m.r < 80;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  Display* display = nullptr;
  testsupport::GameInstance game;
  Player player;
};

// A plain start: no store. The click shows the connection error at once (nothing is there to
// search), and standard error says so once, with the store's own line of how to turn it on.
TEST_F(MatchWithoutItsServices, WithoutTheStoreTheTemplesClickEndsInTheConnectionErrorAndOneLineSaysTheStoreIsOff) {
  ASSERT_NO_FATAL_FAILURE(startAndPutTheCardsAway({}));
  ASSERT_TRUE(player.clickUntil(kTempleX, kTempleY, [&] { return player.logs("MultiplayerController: Requested new State of 2"); }))
      << game.log();
  ASSERT_TRUE(game.waitFor("Printing button message OKAY", kLimitMs)) << game.output();
  expectPanel("match_connection_error", panelShown, kLimitMs);
  const std::string output = game.output();
  EXPECT_EQ(count(output, kRefused), 1u) << output;
  EXPECT_NE(output.find(kRefused + "the store is off"), std::string::npos) << output;
  EXPECT_NE(output.find("store client: the store is off (VARNOK_STORE_SERVICE is not set); to turn it on"),
            std::string::npos)
      << output;
  okayAndQuit();
}

// The store runs but no room relay answers where the game looks for it (a relay on another port):
// the panel searches while the game waits for its session, then gives up with the connection error
// and one line on standard error that names the setting.
TEST_F(MatchWithoutItsServices, WithTheStoreButNoRoomRelayTheSearchShowsUntilTheConnectionError) {
  testsupport::StoreHost store;
  ASSERT_TRUE(store.ok());
  // Port 1 of loopback, where nothing listens.
  ASSERT_NO_FATAL_FAILURE(startAndPutTheCardsAway(e2e::StoreEnvironment(store.address()), "RoomRelay = \"127.0.0.1:1\"\n"));
  ASSERT_TRUE(player.clickUntil(kTempleX, kTempleY, [&] { return player.logs("MultiplayerController: Requested new State of 2"); }))
      << game.log();
  const auto searching = [&](const drawn::Image& shot) {
    return panelShown(shot) && game.output().find("Printing button message OKAY") == std::string::npos;
  };
  expectPanel("match_searching", searching, kLimitMs);
  EXPECT_EQ(game.output().find(kRefused), std::string::npos) << "still searching\n" << game.output();
  ASSERT_TRUE(game.waitFor("Printing button message OKAY", kLimitMs)) << game.output();
  expectPanel("match_connection_error", panelShown, kLimitMs);
  const std::string output = game.output();
  EXPECT_EQ(count(output, kRefused), 1u) << output;
  EXPECT_NE(output.find(kRefused + "no room relay answered"), std::string::npos) << output;
  okayAndQuit();
}

}  // namespace
