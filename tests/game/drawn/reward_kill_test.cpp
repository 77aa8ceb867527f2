// A won story mission survives the game dying while its reward card is on show: the shipped loader
// and game module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), the
// world's seed fixed and the clock stepped a quarter second a frame, started from the home world
// saved where the story map opens (tests/fixtures/saves/home_world_story.bin), the camera held on
// the story temple. A person's mouse, sent through the X server as each screen shows (the cues of
// cued_run.h), clicks the temple, PROCEED on the invitation, drags the challenge's slider up to the
// most followers (14 against the rival's 6) and clicks GO; the mission is won when its time runs
// out, and Rewards brings the game home, where the mission's two gifts (each A Gift of Belief, a
// thousand belief) come on show one by one. While a card is on show the HUD holds the autosave
// back; the game is killed with SIGKILL once the first gift shows, or 18 s after it, and started
// again on the folder the kill left. In the mission, the population bar is away: the battle bar at
// the top holds the two sides' counts.
//
// The restart's log says the save opened whole ("checksum has succeeded"); the story temple's
// label offers the second mission ("The Ridge Crossing", "2 / 2") where it offered the first; the
// save it opened holds both gifts (their card held twice); and the wallet it read back holds
// within one autosave's income of what it held at the kill (capture mode logs the wallet's belief
// each time it changes). Before the home world was saved at the click, the
// restart came back on the save made at GO: the mission unwon, its gifts and their belief gone.
// A kill on the results panel, before Rewards is clicked, still comes back on that save: the
// temple offers the first mission again ("The First Gathering", "1 / 2"), as docs/PLAYING.md says.
//
// Time budget: three pairs of runs, some 700 frames and 150 frames each, 1 to 3 minutes a pair on a
// loaded machine; each run is killed after 900 s.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/paced_input.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kSettings =
    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 520,600,1.25\nReportTextBoxes = 1\n";
constexpr int kStepMs = 250;  // the clock's step
// The slider of the challenge dialog, dragged up across its panel at a pointer's pace.
constexpr int kSliderX = 640, kSliderFromY = 450, kSliderToY = 150, kSliderFrames = 15;
// The loaded world's income: an autosave's five seconds of it at most, the gifts' 2,000 far beyond.
constexpr long kOneAutosavesIncome = 250;

std::vector<PointerStep> dragSlider(int frame) {
  std::vector<PointerStep> steps{{frame, PointerStep::MOVE, kSliderX, kSliderFromY},
                                 {frame + 1, PointerStep::PRESS, kSliderX, kSliderFromY}};
  for (int i = 1; i <= kSliderFrames; ++i)
    steps.push_back({frame + 1 + i, PointerStep::MOVE, kSliderX,
                     kSliderFromY + (kSliderToY - kSliderFromY) * i / kSliderFrames});
  steps.push_back({frame + 2 + kSliderFrames, PointerStep::RELEASE, kSliderX, kSliderToY});
  return steps;
}

// The loader running on the instance's folder (its data folder is its argument), 0 when none is.
pid_t loaderOn(const Instance& instance) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find("zyr_release") != std::string::npos && cmdline.find(instance.path()) != std::string::npos)
      return static_cast<pid_t>(std::atoi(name.c_str()));
  }
  return 0;
}

// The held count of an item in a save's "AcquisitionsV1" chunk: u32 acquired, u32 consumed, then
// {u32 item, u32 count} entries, acquired first; -1 when the file holds no such chunk.
long heldInSave(const std::string& path, uint32_t item) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  for (size_t at = 8; at + 64 <= bytes.size();) {
    const std::string name(bytes.data() + at, strnlen(bytes.data() + at, 60));
    const uint32_t length = u32(at + 60);
    at += 64;
    if (name.empty() || at + length > bytes.size()) return -1;
    if (name == "AcquisitionsV1") {
      const uint32_t acquired = u32(at), consumed = u32(at + 4);
      long held = 0;
      for (uint32_t i = 0; i < acquired && 8 + 8ull * i + 8 <= length; ++i)
        if (u32(at + 8 + 8 * i) == item) held += u32(at + 12 + 8 * i);
      for (uint32_t i = 0; i < consumed && 8 + 8ull * (acquired + i) + 8 <= length; ++i)
        if (u32(at + 8 + 8 * (acquired + i)) == item) held -= u32(at + 12 + 8 * (acquired + i));
      return held;
    }
    at += length;
  }
  return -1;
}

// The wallet's belief as capture mode logs it on each change: the last value logged after the
// position (-1 when none), or the first when `first` is set.
long walletBelief(const std::string& log, size_t from, bool first) {
  static const std::regex kLine("Capture frame -?[0-9]+: belief (-?[0-9]+)");
  long belief = -1;
  const std::string rest = log.substr(std::min(from, log.size()));
  for (std::sregex_iterator m(rest.begin(), rest.end(), kLine), end; m != end; ++m) {
    belief = std::stol((*m)[1].str());
    if (first) break;
  }
  return belief;
}

// The population bar's place on the 1280 x 720 window (its count, "/", threshold and card number).
constexpr Box kPopulationBar{16, 16, 336, 56};

// The movie's texts drawn inside the box in the last report at or before the frame.
std::vector<std::string> movieTextsIn(const std::string& log, int frame, const Box& box) {
  std::vector<std::string> texts;
  for (const TextBox& b : textBoxesAt(log, frame))
    if (b.movie && b.alpha > 0 && box.contains(b.box.left, b.box.top)) texts.push_back(b.text);
  return texts;
}

bool drawnAnywhere(const std::string& log, const std::string& text) {
  for (const TextBox& b : textBoxesAt(log))
    if (b.text == text && b.alpha >= 64) return true;
  return false;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The first run: the temple, PROCEED, the slider and GO, then (when `rewards`) Rewards once the
// results have counted up; the kill comes `killAfterFrames` after `killCue` first shows.
struct KilledRun {
  GameRun run;
  std::string log;
  std::vector<CuedSteps> phases;
  bool killed = false;
  std::string cues() const {
    std::string out;
    for (const CuedSteps& p : phases) out += "\"" + p.cue + "\" at " + std::to_string(p.cueFrame) + "; ";
    return out;
  }
};

KilledRun runUntilKilled(Instance& instance, Display* display, bool rewards, const std::string& killCue,
                         int killAfterFrames) {
  instance.settings(std::string(kSettings) + kMatchedRunSettings + kHoldEveryFrame);
  instance.startFrom("home_world_story.bin");
  instance.prepare();
  KilledRun result;
  std::vector<PointerStep> slider = dragSlider(8);
  append(slider, tapCue(30));
  CuedSteps kill(killCue, {});
  kill.actionAt = killAfterFrames;
  kill.action = [&instance, &result] {
    if (const pid_t pid = loaderOn(instance)) result.killed = ::kill(pid, SIGKILL) == 0;
  };
  std::vector<CuedSteps> phases{{"Click", tapAt(140, 640, 360)}, {"PROCEED", tapCue(20)}, {"GO", slider}};
  if (rewards) phases.push_back({"Rewards", tapCue(30)});
  phases.push_back(kill);
  CuedInput input(instance, display, phases);
  parkPointer();
  result.run = runGame(instance, input.options(killAfterFrames + 40, 1200));
  result.log = gameLog(instance);
  result.phases = input.phases();
  return result;
}

// Started again on the folder a kill left, the camera on the story temple: what that run logged.
std::string restartOn(Instance& instance, size_t firstRunEnds) {
  instance.clearSettings();
  instance.settings(std::string(kSettings) + kMatchedRunSettings + "CaptureFrames = 150\n");
  instance.prepare();
  RunOptions again;
  quitOnceWritten(again, 150);
  again.limitSeconds = 900;
  parkPointer();
  const GameRun second = runGame(instance, again);
  EXPECT_TRUE(second.exitedWithZero()) << "status " << second.status << "\n" << second.output;
  const std::string log = gameLog(instance);
  const std::string restart = log.size() > firstRunEnds ? log.substr(firstRunEnds) : "";
  EXPECT_NE(restart.find("checksum has succeeded"), std::string::npos) << tail(restart);
  EXPECT_EQ(restart.find("checksum has failed"), std::string::npos) << tail(restart);
  return restart;
}

class RewardKill : public ::testing::TestWithParam<int> {};

TEST_P(RewardKill, AKillWhileTheGiftCardIsOnShowKeepsTheWonMissionAndItsGifts) {
  DRAWN_NEED_DISPLAY();
  // The cue is read from the log the frame after the game drew it: the kill comes two frames after
  // the gift first showed at the earliest.
  const int killAfterFrames = std::max(2, GetParam() * 1000 / kStepMs);
  Display* display = heldDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  // The temple once the HUD is up over the loaded world (the saved world's tiny card says "Click")
  // and its first frames have settled; PROCEED; the slider and GO; Rewards once the results have
  // counted up; the kill while the first gift is on show.
  const KilledRun first = runUntilKilled(instance, display, true, "A Gift of Belief", killAfterFrames);
  const std::string& log = first.log;
  const std::vector<CuedSteps>& phases = first.phases;
  ASSERT_GE(phases.back().cueFrame, 0) << "no gift card came on show: " << first.cues() << "\n" << tail(log);
  ASSERT_TRUE(first.killed) << "the loader on " << instance.path() << " was not found";
  ASSERT_TRUE(WIFSIGNALED(first.run.status) && WTERMSIG(first.run.status) == SIGKILL) << "status " << first.run.status;
  ASSERT_NE(log.find("Mission 1 won: followers 14"), std::string::npos) << tail(log);
  // In the mission the battle bar shows the two sides' counts; the home world's population bar is
  // away, as the HUD's mission state has it, until the game is home again.
  const int inMission = phases[2].cueFrame + 80;
  EXPECT_EQ(movieTextsIn(log, inMission, kPopulationBar), std::vector<std::string>{})
      << "the home world's population bar in the mission";
  const long beliefAtKill = walletBelief(log, 0, false);
  // The gifts' card, as the award named it.
  static const std::regex kAward("AwardPlayer:: Got card hash (-?[0-9]+)");
  std::smatch award;
  ASSERT_TRUE(std::regex_search(log, award, kAward)) << tail(log);
  const uint32_t gift = static_cast<uint32_t>(std::stol(award[1].str()));
  const size_t firstRunEnds = log.size();

  // The folder the kill left: the save the next start opens holds both gifts.
  std::string loaded = instance.file("temporarysavefileready.bin");
  if (!fs::exists(loaded)) loaded = instance.file("state.bin");
  EXPECT_EQ(heldInSave(loaded, gift), 2) << "the save does not hold the two gifts";

  // Started again on that folder, the camera on the story temple.
  const std::string restart = restartOn(instance, firstRunEnds);
  EXPECT_TRUE(drawnAnywhere(restart, "The Ridge Crossing")) << "the temple does not offer the second mission\n"
                                                          << tail(restart);
  EXPECT_TRUE(drawnAnywhere(restart, "2 / 2")) << tail(restart);
  // The wallet the level start read back from the save.
  const size_t read = restart.rfind("Loading key: currencyDatav1");
  long beliefAfter = walletBelief(restart, read, true);
  // Logged only when it changed: unchanged, it is what the wallet held before the read.
  if (beliefAfter < 0 && read != std::string::npos) beliefAfter = walletBelief(restart.substr(0, read), 0, false);
  std::printf("belief at the kill %ld, after the restart %ld\n", beliefAtKill, beliefAfter);
  ASSERT_GE(beliefAtKill, 0) << "no belief counter before the kill";
  EXPECT_LE(std::labs(beliefAfter - beliefAtKill), kOneAutosavesIncome) << tail(restart);
}

// The win reaches the home world with the click on Rewards: a kill on the results panel before it
// comes back to the save made at GO, the mission still on offer, and that save opens whole.
TEST(ResultsPanelKill, AKillBeforeRewardsBringsTheMissionBackStillToWin) {
  DRAWN_NEED_DISPLAY();
  Display* display = heldDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  const KilledRun first = runUntilKilled(instance, display, false, "Rewards", 8);
  ASSERT_GE(first.phases.back().cueFrame, 0) << "the results never showed: " << first.cues() << "\n"
                                             << tail(first.log);
  ASSERT_TRUE(first.killed) << "the loader on " << instance.path() << " was not found";
  ASSERT_NE(first.log.find("Mission 1 won: followers 14"), std::string::npos) << tail(first.log);
  EXPECT_EQ(first.log.find("AwardPlayer:: Got card hash"), std::string::npos) << "gifts before Rewards";
  const std::string restart = restartOn(instance, first.log.size());
  EXPECT_TRUE(drawnAnywhere(restart, "The First Gathering")) << "the temple does not offer the first mission\n"
                                                           << tail(restart);
  EXPECT_TRUE(drawnAnywhere(restart, "1 / 2")) << tail(restart);
  EXPECT_FALSE(drawnAnywhere(restart, "2 / 2")) << tail(restart);
}

INSTANTIATE_TEST_SUITE_P(KillAfter, RewardKill, ::testing::Values(0, 18),
                         [](const auto& info) {
                           return std::string(info.param == 0 ? "AtOnce" : "EighteenSecondsLater");
                         });

}  // namespace
