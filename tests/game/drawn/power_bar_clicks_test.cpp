// Clicks and drags beside the god-power bar as a person makes them: the shipped loader and game
// module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), every input a
// pointer's press, move or release sent through the X server on the frame the loader holds for it,
// the world's seed fixed and the clock stepped a quarter second a frame. The run starts from the home
// world saved where the story map opens (tests/fixtures/saves/home_world_story.bin, see
// story_mission_test.cpp), in its saved view: the bar's five slots down the window's left edge
// (Sculpt, Statue of Fertility, Totem, Place Totem, Champion), the land beside them.
//
// A click 20 px right of each slot's drawn name and price finds no element and opens no panel; a
// drag from the land beside the first slot's name leaves the bar where it was; a click on a slot's
// name opens the information panel on that slot's power (the panel's title is the slot's name),
// also while the panel still slides in on another power and within 10 frames of the panel's close;
// a drag from a slot's picture still scrolls the bar. Checked in the game's log: its text box report (where each text was drawn,
// and how opaque) and the pointer's captures. The bar's last page is the GUI test's
// (GuiTouch.ASlotsInfoAreaEndsWithItsOwnTexts): its names' ends are known only once it is drawn.
//
// Time budget: one run of 480 frames, about a minute and a half on an idle two-core machine; it is
// killed after 600 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kSettings = "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nReportTextBoxes = 1\n";
constexpr int kHoldFirst = 238;
constexpr int kLast = 480;

// The five slots as the saved view draws them (window pixels): each name's middle height, and the
// right end of its name and price, whichever is further (from the text box report).
struct Slot {
  const char* name;
  int y;
  int textsRight;
};
constexpr Slot kSlots[] = {{"Sculpt", 139, 196},
                           {"Statue of Fertility", 255, 365},
                           {"Totem", 371, 237},
                           {"Place Totem", 487, 299},
                           {"Champion", 603, 271}};
constexpr int kNameX = 150;        // on every slot's name
constexpr int kPictureX = 88;      // on every slot's picture
constexpr int kPanelCloseX = 880;  // the information panel's "x"
constexpr int kPanelCloseY = 213;

constexpr int kBesideFrom = 270;  // a click beside a slot's texts every 8 frames
constexpr int kDragBeside = 320;
// The Totem's name, the Champion's while the Totem's panel still slides in, the panel's "x" once it
// takes touches, the Place Totem's name within 10 frames of that, the "x" again.
constexpr int kOpenTotem = 345, kOpenChampion = 351, kClose = 390, kOpenPlaceTotem = 396, kCloseAgain = 430;
constexpr int kDragPicture = 440;

std::vector<PointerStep> drag(int frame, int x, int fromY, int toY, int moves) {
  std::vector<PointerStep> steps{{frame, PointerStep::MOVE, x, fromY}, {frame + 1, PointerStep::PRESS, x, fromY}};
  for (int i = 1; i <= moves; ++i) steps.push_back({frame + 1 + i, PointerStep::MOVE, x, fromY + (toY - fromY) * i / moves});
  steps.push_back({frame + 2 + moves, PointerStep::RELEASE, x, toY});
  return steps;
}

std::vector<PointerStep> personsInput() {
  std::vector<PointerStep> all{{kHoldFirst + 1, PointerStep::MOVE, 640, 360}};
  auto add = [&all](const std::vector<PointerStep>& more) { all.insert(all.end(), more.begin(), more.end()); };
  for (int i = 0; i < 5; ++i) add(click(kBesideFrom + 8 * i, kSlots[i].textsRight + 20, kSlots[i].y));
  add(drag(kDragBeside, kSlots[0].textsRight + 20, kSlots[0].y, kSlots[0].y + 150, 8));
  add(click(kOpenTotem, kNameX, kSlots[2].y));
  add(click(kOpenChampion, kNameX, kSlots[4].y));
  add(click(kClose, kPanelCloseX, kPanelCloseY));
  add(click(kOpenPlaceTotem, kNameX, kSlots[3].y));
  add(click(kCloseAgain, kPanelCloseX, kPanelCloseY));
  add(drag(kDragPicture, kPictureX, kSlots[4].y + 15, kSlots[4].y - 285, 15));
  return all;
}

// Whether a readable text was drawn right of the bar (the information panel's; nothing else of this
// screen stands there but the wallet at the top right) in any report of the frames.
bool panelTextWithin(const TextBoxReports& log, int from, int to, const std::string& text = "") {
  for (int f = from; f <= to; ++f)
    for (const TextBox& t : log.at(f))
      if (t.alpha >= 64 && t.box.left >= 340 && t.box.left < 1000 && t.box.bottom < 660 &&  // above the version line
          (text.empty() || t.text == text))
        return true;
  return false;
}

// The top of the bar's text at the frame (-1 when it is not drawn).
int topOf(const TextBoxReports& log, int frame, const std::string& text) {
  for (const TextBox& t : log.at(frame))
    if (t.text == text && t.box.left < 340) return t.box.top;
  return -1;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

TEST(PowerBarClicks, TheLandBesideASlotsTextsIsTheWorldsAndItsNameOpensItsOwnPanel) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  instance.settings(std::string(kSettings) + kMatchedRunSettings + "CaptureFrames = " + std::to_string(kLast) +
                    "\nCaptureHoldFrames = " + std::to_string(kHoldFirst) + "-" + std::to_string(kLast) + "\n");
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();
  parkPointer();
  const std::vector<PointerStep> steps = personsInput();
  RunOptions options = sendThroughTheXServer(display, steps, 600);
  const std::string written = "capture: frame " + std::to_string(kLast) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
  const GameRun run = runGame(instance, options);
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  const TextBoxReports texts = readTextBoxReports(log);

  // The bar as the slots' table has it, before any click.
  for (const Slot& s : kSlots) ASSERT_NE(topOf(texts, kBesideFrom - 1, s.name), -1) << s.name << "\n" << tail(log);
  // Beside the texts: no panel, and the presses were not the GUI's (no capture was released).
  EXPECT_FALSE(panelTextWithin(texts, kBesideFrom, kOpenTotem)) << "a click beside a slot opened a panel";
  const size_t firstPress = log.find("MouseHud HUD_PTR_STATE_DOWN");
  const size_t firstCapture = log.find("MouseHud HUD_PTR_STATE_UP");
  ASSERT_NE(firstPress, std::string::npos) << tail(log);
  // Six presses (five clicks and the drag) before the first one the GUI held: the Totem's name.
  size_t press = firstPress;
  for (int i = 0; i < 6; ++i) press = log.find("MouseHud HUD_PTR_STATE_DOWN", press + 1);
  EXPECT_LT(press, firstCapture) << "the GUI captured a press beside the texts";
  // The drag beside the first name left the bar where it was.
  EXPECT_EQ(topOf(texts, kDragBeside + 12, "Sculpt"), topOf(texts, kDragBeside - 1, "Sculpt"));
  // The Totem's name opens a panel; the Champion's, clicked while it still slides in, turns it to the
  // Champion (the panel draws its title and its next power's, not the Totem's); closed, the Place
  // Totem's name opens it on the Place Totem within 10 frames of the close.
  EXPECT_FALSE(panelTextWithin(texts, kOpenChampion + 20, kClose, "Totem")) << "the panel kept its old power";
  EXPECT_TRUE(panelTextWithin(texts, kOpenChampion + 20, kClose, "Champion")) << tail(log);
  EXPECT_TRUE(panelTextWithin(texts, kOpenPlaceTotem + 10, kCloseAgain, "Place Totem")) << tail(log);
  // A drag from a picture still scrolls the bar: its first slot moves on.
  EXPECT_NE(topOf(texts, kDragPicture + 30, "Sculpt"), topOf(texts, kDragPicture - 1, "Sculpt"));
}

}  // namespace
