// The demo's first story mission played as a player plays it: the shipped loader and game module on
// a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), driven by the test-script
// aid with nothing but a player's inputs, the world's seed fixed and the clock stepped a quarter
// second a frame. Each run starts from a home world saved where the story map opens
// (tests/fixtures/saves/home_world_story.bin: the demo's home world played for 480 quarter-second frames
// by the world simulator and written by the game's own save writer, "worldsim --frames 480 --dt
// 0.25 --save FILE"; its town has grown past the mission's most followers and its first card is
// won). A click on the story temple opens the story map, whose story messages run out and bring the
// first mission's invitation; "PROCEED" opens the challenge dialog, where a drag on its slider
// chooses how many followers to take; "GO" saves the home world and starts the mission (game mode
// 1). Its rule: the side with more followers when the time limit (40 s) runs out wins. The results
// panel's "Rewards" returns home (game mode 0), where the mission's cards are handed out: the first
// opens the card book, whose first opening the saved world has not had yet, and is put on its page.
//
// The winning run takes the most followers the dialog allows (14 against the rival's 6); the losing
// run leaves the slider at its least (4) and so loses by the time limit, with nothing won. Each run
// is checked in the game's log (the mission's start, its end and the progress entry's end values,
// the scrapbook's notice, the return home, the rewards' key claims in the ledger) and in pictures
// of the story map, the challenge dialog, the mission in progress, its result and the card book on
// the mission's card, each compared with its stored reference (tests/fixtures/screens/story_*.png,
// made by the game itself with VARNOK_UPDATE_SCREENS=1 and looked at).
//
// Time budget: two runs of about 670 and 560 frames, each 1 to 3 minutes on an idle two-core
// machine; each is killed after 400 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"

namespace {

using namespace drawn;

// The camera held on the home world's story temple, which then stands in the window's middle.
constexpr const char* kSettings =
    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 520,600,1.25\nTestScript = \"play.txt\"\n";

// Once the HUD has come up over the loaded world, the click on the story temple; the invitation's
// "PROCEED" (command 47) once the story's messages have run out.
constexpr const char* kToTheDialog =
    "shown root.mov_Population world 640 360\n"
    "gui 47\n";
// Once the dialog has faded in, its slider dragged up to the most followers it allows.
constexpr const char* kTakeTheMost = "after 8 drag 640 360 640 160\n";
// "GO" (command 53); the results panel's "Rewards" once the mission has ended and a player has read
// its result (the mission takes some 47 s from GO, its intro and its time limit); at home
// the first reward card taken: it opens the book on its first opening, the corner's first click
// hurries the preface and its second turns to the card's page, where the card is put in its slot
// and the book shuts for the second card, which is taken and closed. Key B then opens the book on
// the current era's chapter (the page of its commandments), and the close button shuts it.
constexpr const char* kGoAndReturn =
    "after 2 gui 53\n"
    "after 48 hud root.mov_MPResults.mov_Wrapper.btn_Rewards\n"
    "mode 0 hud root.mov_CardExaminer.obj_CardGet\n"
    "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"
    "after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"
    "after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"
    "after 4 hud root.mov_CardExaminer.obj_CardGet\n"
    "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"
    "after 4 key 24\n"
    "after 8 hud root.mov_Population.btn_Close\n";

// The losing run: "GO" once the dialog has faded in, the slider untouched; the results panel's "Back"
// once the mission is lost and its result read.
constexpr const char* kGoAndGoBack =
    "after 10 gui 53\n"
    "after 48 hud root.mov_MPResults.mov_Wrapper.btn_Back\n";

// Frames of the winning run: the story map with its messages running, the challenge dialog with the
// followers chosen, the mission under way, its result, the book on the mission's card, the book on
// its commandments page and the home world after the rewards. The losing run's frames lie where its own steps are.
struct Frames {
  int storyMap, dialog, mission, result, book, chapter, last;
};
constexpr Frames kWin{250, 360, 510, 552, 599, 648, 670};
constexpr Frames kLoss{250, 360, 510, 543, 550, 555, 560};

// Where they show on the 1280 x 720 window: the story map's steps and reward box, the dialog with
// its countdown (which stands over the dialog's top edge), the mission's objective panel with its
// countdown and the two sides' numbers, the results panel.
constexpr Box kMapBox{300, 150, 1070, 560};
constexpr Box kDialogBox{352, 104, 928, 552};
constexpr Box kObjectiveBox{400, 16, 880, 112};
constexpr Box kResultBox{320, 120, 960, 600};
constexpr Box kBookBox{160, 80, 1119, 639};

std::string frameList(const Frames& f) {
  return std::to_string(f.storyMap) + "," + std::to_string(f.dialog) + "," + std::to_string(f.mission) + "," +
         std::to_string(f.result) + "," + std::to_string(f.book) + "," + std::to_string(f.chapter) + "," +
         std::to_string(f.last);
}

struct Played {
  GameRun run;
  std::string log;
  std::map<int, Image> shot;
};

Played play(const std::string& script, const Frames& frames) {
  Instance instance;
  instance.settings(std::string(kSettings) + kMatchedRunSettings + "CaptureFrames = " + frameList(frames) + "\n");
  std::ofstream(instance.file("play.txt"), std::ios::binary) << script;
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  instance.prepare();
  parkPointer();
  RunOptions options;
  options.limitSeconds = 400;
  const std::string written = "capture: frame " + std::to_string(frames.last) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
  Played p;
  p.run = runGame(instance, options);
  p.log = gameLog(instance);
  for (int f : {frames.storyMap, frames.dialog, frames.mission, frames.result, frames.book, frames.chapter, frames.last})
    p.shot[f] = readPng(instance.file(captureName(f)));
  return p;
}

// The position of the mark in the log after the given position (npos when missing).
size_t after(const std::string& log, const std::string& mark, size_t from) {
  return from == std::string::npos ? std::string::npos : log.find(mark, from);
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

TEST(StoryMission, TheStoryMapsFirstMissionIsPlayedToAWinItsRewardsCollectedAndTheGameReturnsHome) {
  DRAWN_NEED_DISPLAY();
  const Played p = play(std::string(kToTheDialog) + kTakeTheMost + kGoAndReturn, kWin);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  const std::string& log = p.log;
  // In order: the mission starts with the 14 followers chosen, is won by its rule when the time runs
  // out, its progress entry gets its end values, the scrapbook is told, the rewards' click returns
  // home, the finished mission's result is reported, and both reward cards are handed out, their
  // keys claimed in the ledger.
  const size_t start = log.find("gamelogic:story:started 14 (mission 1)");
  ASSERT_NE(start, std::string::npos) << tail(log);
  const size_t won = after(log, "Mission 1 won: followers 14, enemy followers 6, seconds used 40", start);
  ASSERT_NE(won, std::string::npos) << tail(log);
  const size_t told = after(log, "Scrapbook: told of mission 1 (The First Gathering), won", won);
  EXPECT_NE(told, std::string::npos) << tail(log);
  const size_t home = after(log, "G.player allegience set back to 0", after(log, "Clicked rewards", won));
  ASSERT_NE(home, std::string::npos) << tail(log);
  EXPECT_NE(after(log, "gamelogic:story:won 14", won), std::string::npos) << tail(log);
  size_t card = home;
  for (int i = 0; i < 2; ++i) {
    card = after(log, "AwardPlayer:: Got card hash", card == home ? home : card + 1);
    ASSERT_NE(card, std::string::npos) << "reward card " << i << "\n" << tail(log);
    EXPECT_NE(after(log, "Transactions: Claiming key", card), std::string::npos) << tail(log);
  }
  EXPECT_EQ(log.find("Managed to hit the reward screen completion early"), std::string::npos);
  EXPECT_NE(log.find("TestScript: done"), std::string::npos) << "not every step ran\n" << tail(log);

  expectScreenReference("story_map", crop(p.shot.at(kWin.storyMap), kMapBox));
  expectScreenReference("story_challenge_dialog", crop(p.shot.at(kWin.dialog), kDialogBox));
  expectScreenReference("story_mission", crop(p.shot.at(kWin.mission), kObjectiveBox));
  expectScreenReference("story_mission_won", crop(p.shot.at(kWin.result), kResultBox));
  // At home the mission's card is put on its page of the book, beside the saved world's first card.
  EXPECT_EQ(log.find("has no place in the book"), std::string::npos) << "the mission's card was tossed";
  expectScreenReference("story_book_mission_card", crop(p.shot.at(kWin.book), kBookBox));
  // Key B's book: the era's chapter, where its commandments are written once the era is complete
  // (this one is not yet: the page holds the era's own lines and its one advance card, not found).
  expectScreenReference("story_book_chapter", crop(p.shot.at(kWin.chapter), kBookBox));
}

TEST(StoryMission, TakingTooFewFollowersLosesTheMissionByItsTimeLimitAndWinsNothing) {
  DRAWN_NEED_DISPLAY();
  const Played p = play(std::string(kToTheDialog) + kGoAndGoBack, kLoss);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  const std::string& log = p.log;
  const size_t start = log.find("gamelogic:story:started 4 (mission 1)");
  ASSERT_NE(start, std::string::npos) << tail(log);
  const size_t lost = after(log, "Mission 1 lost: followers 4, enemy followers 6, seconds used 40", start);
  ASSERT_NE(lost, std::string::npos) << tail(log);
  EXPECT_NE(after(log, "Scrapbook: told of mission 1 (The First Gathering), lost", lost), std::string::npos);
  const size_t home = after(log, "G.player allegience set back to 0", lost);
  ASSERT_NE(home, std::string::npos) << tail(log);
  EXPECT_NE(after(log, "gamelogic:story:lost 4", lost), std::string::npos) << tail(log);
  // No win was booked: no mission's cards were handed out.
  EXPECT_EQ(log.find("won:"), std::string::npos) << tail(log);
  EXPECT_EQ(after(log, "AwardPlayer::", lost), std::string::npos) << tail(log);
  expectScreenReference("story_mission_lost", crop(p.shot.at(kLoss.result), kResultBox));
}

// ---- the same mission with a person's mouse and keys ----------------------------------------------

// A person's run, sent through the X server as a mouse and a keyboard would send it, a step a frame
// (the loader holds every frame of the run until the test has sent that frame's input): no camera is
// held and no scripted aid takes part. From the saved world's view the arrow keys walk the camera
// to the story temple (Up for 290 frames, Right for the first 27); a click on it opens the story map,
// whose messages end in Elder Mara's invitation; "PROCEED", then "GO" with the slider untouched: the
// mission is lost 4 to 7, and "Back" brings the world home, the camera on the temple. A second click
// there tells the story again (the demo's StoryReset) and invites again; this time the slider is
// dragged up across the dialog's panel to the most followers (14), and "GO" wins the mission, whose
// "Rewards" hands out its cards at home. Positions are window pixels of the 1280 x 720 window.
constexpr int kTempleX = 612, kTempleY = 610;
constexpr int kProceedX = 448, kProceedY = 552;
constexpr int kGoX = 851, kGoY = 510;
constexpr int kBackX = 480, kRewardsX = 800, kResultButtonY = 544;
constexpr int kSliderX = 640, kSliderFromY = 450, kSliderToY = 150, kDragFrames = 15;

// The slider dragged up at a pointer's pace: 20 pixels a frame.
std::vector<PointerStep> dragSlider(int frame) {
  std::vector<PointerStep> steps{{frame, PointerStep::MOVE, kSliderX, kSliderFromY},
                                 {frame + 1, PointerStep::PRESS, kSliderX, kSliderFromY}};
  for (int i = 1; i <= kDragFrames; ++i)
    steps.push_back({frame + 1 + i, PointerStep::MOVE, kSliderX,
                     kSliderFromY + (kSliderToY - kSliderFromY) * i / kDragFrames});
  steps.push_back({frame + 2 + kDragFrames, PointerStep::RELEASE, kSliderX, kSliderToY});
  return steps;
}

struct PersonFrames {
  int storyMap = 700, invitation = 820, dialog = 1664, won = 1958, last = 2050;
};
constexpr PersonFrames kPerson;
constexpr int kHoldFirst = 238;

std::vector<PointerStep> personsRun() {
  std::vector<PointerStep> all = panToTheStoryTemple();
  auto add = [&all](const std::vector<PointerStep>& more) { all.insert(all.end(), more.begin(), more.end()); };
  add(click(545, kTempleX, kTempleY));        // the story map; the invitation from frame 747
  add(click(830, kProceedX, kProceedY));      // the challenge dialog
  add(click(880, kGoX, kGoY));                // the slider at its least: 4 followers
  add(click(1195, kBackX, kResultButtonY));   // lost; home, the camera on the temple
  add(click(1310, kTempleX, kTempleY));       // the story again; the invitation from frame 1512
  add(click(1594, kProceedX, kProceedY));
  add(dragSlider(1644));                      // up to the most: 14 followers
  add(click(1669, kGoX, kGoY));
  add(click(1960, kRewardsX, kResultButtonY));  // won; home with the mission's cards
  return all;
}

TEST(StoryMission, APersonWithAMouseLosesTheFirstMissionIsInvitedAgainAndWinsIt) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  const std::string frames = std::to_string(kPerson.storyMap) + "," + std::to_string(kPerson.invitation) + "," +
                             std::to_string(kPerson.dialog) + "," + std::to_string(kPerson.won) + "," +
                             std::to_string(kPerson.last);
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nReportTextBoxes = 1\n") +
                    kMatchedRunSettings + "CaptureFrames = " + frames + "\nCaptureHoldFrames = " +
                    std::to_string(kHoldFirst) + "-" + std::to_string(kPerson.last) + "\n");
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  instance.prepare();
  parkPointer();
  const std::vector<PointerStep> steps = personsRun();
  RunOptions options = sendThroughTheXServer(display, steps);
  const std::string written = "capture: frame " + std::to_string(kPerson.last) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
  const GameRun run = runGame(instance, options);
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);

  // Lost with the slider untouched, home again, invited again in the sender's name, won with 14.
  const size_t first = log.find("gamelogic:story:started 4 (mission 1)");
  ASSERT_NE(first, std::string::npos) << tail(log);
  const size_t lost = after(log, "Mission 1 lost: followers 4, enemy followers 7", first);
  ASSERT_NE(lost, std::string::npos) << tail(log);
  const size_t home = after(log, "G.player allegience set back to 0", lost);
  ASSERT_NE(home, std::string::npos) << tail(log);
  const size_t invitedAgain = after(log, "font: Elder Mara has invited you to battle!", home);
  ASSERT_NE(invitedAgain, std::string::npos) << "no second invitation\n" << tail(log);
  const size_t second = after(log, "gamelogic:story:started 14 (mission 1)", invitedAgain);
  ASSERT_NE(second, std::string::npos) << "the slider's drag did not take the most followers\n" << tail(log);
  const size_t won = after(log, "Mission 1 won: followers 14, enemy followers 6, seconds used 40", second);
  ASSERT_NE(won, std::string::npos) << tail(log);
  EXPECT_NE(after(log, "AwardPlayer:: Got card hash", after(log, "Clicked rewards", won)), std::string::npos)
      << tail(log);
  EXPECT_EQ(log.find("font:  has invited you"), std::string::npos) << "an invitation without a name";
  EXPECT_EQ(log.find("font: UNDEFINED"), std::string::npos) << "a label no panel filled";

  const std::map<int, Image> shot{{kPerson.storyMap, readPng(instance.file(captureName(kPerson.storyMap)))},
                                  {kPerson.invitation, readPng(instance.file(captureName(kPerson.invitation)))},
                                  {kPerson.dialog, readPng(instance.file(captureName(kPerson.dialog)))},
                                  {kPerson.won, readPng(instance.file(captureName(kPerson.won)))}};
  expectScreenReference("story_person_map", shot.at(kPerson.storyMap));
  expectScreenReference("story_person_invitation", shot.at(kPerson.invitation));
  expectScreenReference("story_person_dialog", crop(shot.at(kPerson.dialog), kDialogBox));
  expectScreenReference("story_person_won", crop(shot.at(kPerson.won), kResultBox));
}

}  // namespace
