// Texts that keep inside the boxes drawn for them, as a person meets them: the shipped loader and
// game module in a window (Xvfb when DISPLAY is unset), the world's seed fixed and the clock
// stepped a quarter second a frame; the loader holds every frame until the test has sent that
// frame's clicks and keys through the X server as a mouse and a keyboard send them. No scripted aid
// takes part. The texts and where they lie come from the game's text box report
// ("ReportTextBoxes = 1"), the boxes from the game's layout or from its picture.
//
// - The name prompts' hint (the pause menu's Options, Game Options, then "Thy Name Is..." or "Name
//   your People"): the line stands inside its box and the band behind it. The followers' hint, the
//   longer of the two, ran past both sides of the dialog.
// - The card book's small cards (the first card taken, which opens the book, is put on its page):
//   no text of a card runs out of its field. Their hints had one line's room and their titles one
//   line's, so a hint's second line and a long title's second word were cut away.
// - The story temple's label (the home world saved where the story map opens, the camera held on
//   the temple): its two lines, the mission's title and "1 / 2", lie inside the label's white
//   bubble, clear of its edges, and apart. The lines stood closer than the font's glyphs reach, so
//   the title's descenders met the numbers, and the "/" ran down to the bubble's last row.
//
// Time budget: four runs of 250 to 330 frames, each under a minute on an idle two-core machine;
// each is killed after 400 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kClock = "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\n";
// The camera held where the first card's run of the play-through holds it: the intro flight is
// skipped and the first card comes up within the first hundred frames.
constexpr const char* kStartFocus = "CaptureFocus = 452,552,1.25\n";

struct Played {
  GameRun run;
  std::string log;
  Image shot;
};

Played play(const std::string& settings, const std::vector<PointerStep>& steps, int holdFirst, int last,
            const char* save = nullptr) {
  Played p;
  Instance instance;
  instance.settings(std::string(kClock) + kReportTextBoxes + kMatchedRunSettings + settings +
                    "CaptureFrames = " + std::to_string(last) + "\nCaptureHoldFrames = " +
                    std::to_string(holdFirst) + "-" + std::to_string(last) + "\n");
  if (save) std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/" + save, instance.file("state.bin"));
  instance.prepare();
  parkPointer();
  p.run = runWithPersonsInput(instance, steps, last, 400);
  p.log = gameLog(instance);
  p.shot = readPng(instance.file(captureName(last)));
  return p;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The first card of a fresh demo taken as a person takes it: a click on the card opens the book on
// its first opening, the right page's corner hurries the preface and turns to the card's page,
// where the card is put in its slot (window pixels of the 1280 x 720 window, the HUD movie's stage).
constexpr int kCardX = 640, kCardY = 368, kCornerX = 1084, kCornerY = 604;
std::vector<PointerStep> firstCardIntoTheBook() {
  std::vector<PointerStep> all{{100, PointerStep::MOVE, kCardX, kCardY}};
  for (const auto& c : {click(130, kCardX, kCardY), click(145, kCornerX, kCornerY), click(155, kCornerX, kCornerY)})
    all.insert(all.end(), c.begin(), c.end());
  return all;
}

bool contains(const Box& outer, const Box& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

std::string describe(const Box& b) {
  return std::to_string(b.left) + "," + std::to_string(b.top) + ".." + std::to_string(b.right) + "," +
         std::to_string(b.bottom);
}

// ---- the name prompts --------------------------------------------------------------------------

// The book's close button, then Escape for the pause menu, its Options, Game Options and the row
// that asks for the name (positions of the menus' rows as the game draws them).
constexpr int kCloseX = 262, kCloseY = 36;
constexpr int kOptionsY = 380, kGameOptionsY = 436, kMenuX = 640;
constexpr int kPromptShown = 300;
// The hint's box at 1280 x 720 (its shape's 6 units at 96 pixels a unit about the window's middle,
// from the hint's offset down past the window's bottom) and the band behind it (its shape, moved
// by the same offset).
constexpr Box kHintBox{352, 302, 928, 719};
constexpr Box kBand{343, 269, 937, 355};

struct NamePrompt {
  const char* row;
  int rowY;
  const char* hint;
};
const NamePrompt kNamePrompts[] = {
    {"Thy Name Is...", 338, "Enter the name you wish to be known by."},
    {"Name your People", 366, "Enter the name your Followers will be known by."},
};

TEST(BoxedTexts, EachNamePromptsHintStandsInsideItsBoxAndTheBandBehindIt) {
  DRAWN_NEED_DISPLAY();
  for (const NamePrompt& prompt : kNamePrompts) {
    std::vector<PointerStep> steps = firstCardIntoTheBook();
    for (const auto& c : {click(185, kCloseX, kCloseY), click(215, kMenuX, kOptionsY),
                          click(230, kMenuX, kGameOptionsY), click(245, kMenuX, prompt.rowY)})
      steps.insert(steps.end(), c.begin(), c.end());
    steps.push_back({198, PointerStep::MOVE, kMenuX, 500});
    steps.push_back({200, PointerStep::KEY_DOWN, 0, 0, XK_Escape});
    steps.push_back({201, PointerStep::KEY_UP, 0, 0, XK_Escape});
    const Played p = play(kStartFocus, steps, 90, kPromptShown);
    EXPECT_TRUE(p.run.exitedWithZero()) << prompt.row << ": status " << p.run.status << "\n" << p.run.output;
    const TextBox* hint = nullptr;
    const std::vector<TextBox> boxes = textBoxesAt(p.log, kPromptShown);
    for (const TextBox& b : boxes)
      if (b.text == prompt.hint && readable(b, 1280, 720)) hint = &b;
    ASSERT_TRUE(hint) << prompt.row << ": the prompt did not show\n" << tail(p.log);
    EXPECT_TRUE(contains(kHintBox, hint->box)) << prompt.row << ": the hint at " << describe(hint->box)
                                               << " leaves its box " << describe(kHintBox);
    EXPECT_TRUE(contains(kBand, hint->box)) << prompt.row << ": the hint at " << describe(hint->box)
                                            << " leaves the band " << describe(kBand);
    expectTextsApart(prompt.row, p.log, kPromptShown, kScreenOverlays);
  }
}

// ---- the book's small cards ---------------------------------------------------------------------

constexpr int kCardPage = 250;

TEST(BoxedTexts, TheBooksSmallCardsKeepEachTextInItsField) {
  DRAWN_NEED_DISPLAY();
  const Played p = play(kStartFocus, firstCardIntoTheBook(), 90, kCardPage);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  // The card page: the won card with its title, hint and description, the slots not yet won under
  // their covers (their cards hold their texts too).
  const std::vector<TextBox> boxes = textBoxesAt(p.log, kCardPage);
  bool titled = false, hinted = false;
  for (const TextBox& b : boxes) {
    titled = titled || b.text == "First House";
    hinted = hinted || b.text == "Let your followers settle on flat land.";
  }
  ASSERT_TRUE(titled && hinted) << "the first card is not on its page\n" << tail(p.log);
  // Every report while the book was open: no card's text is cut.
  const TextBoxReports reports = readTextBoxReports(p.log);
  for (const auto& [frame, texts] : reports.byFrame)
    for (const TextBox& t : texts)
      if (t.cut && readable(t, 1280, 720)) ADD_FAILURE() << "frame " << frame << ": \"" << t.text << "\" is cut";
}

// ---- the story temple's label -------------------------------------------------------------------

constexpr int kLabelShown = 260;

bool white(const Image& image, int x, int y) {
  const uint8_t* px = image.at(x, y);
  return px[0] >= 250 && px[1] >= 250 && px[2] >= 250;
}

// The white bubble around a text: its left and right edges on the row between the text's two lines,
// found from just outside the text's ends, and its top and bottom on the column just left of it.
Box bubbleAround(const Image& image, const Box& text, int row) {
  const int left = text.left - 3, right = text.right + 3;
  Box b{left, row, right, row};
  while (b.left > 0 && white(image, b.left - 1, row)) --b.left;
  while (b.right < image.width - 1 && white(image, b.right + 1, row)) ++b.right;
  while (b.top > 0 && white(image, left, b.top - 1)) --b.top;
  while (b.bottom < image.height - 1 && white(image, left, b.bottom + 1)) ++b.bottom;
  return b;
}

TEST(BoxedTexts, TheStoryTemplesLabelKeepsItsTwoLinesApartInsideItsBubble) {
  DRAWN_NEED_DISPLAY();
  // The saved world's temple in the window's middle; no input is needed to see its label.
  const Played p = play("CaptureFocus = 520,600,1.25\n", {}, 238, kLabelShown, "home_world_story.bin");
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  ASSERT_EQ(p.shot.width, 1280);
  const TextBox* title = nullptr;
  const TextBox* numbers = nullptr;
  const std::vector<TextBox> boxes = textBoxesAt(p.log, kLabelShown);
  for (const TextBox& b : boxes) {
    if (b.movie) continue;
    if (b.text == "1 / 2") numbers = &b;
    if (b.text == "The First Gathering") title = &b;
  }
  ASSERT_TRUE(title && numbers) << "no mission label\n" << tail(p.log);
  // Inside the bubble by at least two pixels every way.
  constexpr int kClear = 2;
  const Box bubble = bubbleAround(p.shot, title->box, (title->box.bottom + numbers->box.top) / 2);
  for (const TextBox* line : {title, numbers}) {
    const Box inner{bubble.left + kClear, bubble.top + kClear, bubble.right - kClear, bubble.bottom - kClear};
    EXPECT_TRUE(contains(inner, line->box)) << "\"" << line->text << "\" at " << describe(line->box)
                                            << " reaches the edge of its bubble " << describe(bubble) << "; kept in "
                                            << keepScreen("story_temple_label", p.shot);
  }
  // The lines apart: no row of the one is a row of the other.
  EXPECT_LT(title->box.bottom, numbers->box.top) << describe(title->box) << " and " << describe(numbers->box);
}

}  // namespace
