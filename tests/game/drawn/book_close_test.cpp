// The card book's close button pressed while a page turns, as a person presses it: the shipped
// loader and game module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset),
// the world's seed fixed and the clock stepped a quarter second a frame. The first card is put into
// the book by the test-script aid, which closes the book; from then on the loader holds every frame
// until the test has sent that frame's keys and clicks through the X server: B opens the book, a
// click on the left page's corner turns a page back, and the red button beside the population bar
// is clicked while the page turns.
//
// The book closes once the turn is over (before, the close was dropped during the turn and the book
// stayed open). Read from the game's text box report: the book's page titles.
//
// Time budget: one run of some 380 frames, about a minute on a loaded two-core machine; killed
// after 600 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr int kHoldFirst = 290, kBookKey = 300, kCorner = 325, kClose = 327, kLast = 360;
constexpr int kCornerX = 196, kCornerY = 604;  // the left page's corner
constexpr int kCloseX = 262, kCloseY = 36;     // the red button beside the population bar

// The book's texts (its page titles and lines, drawn by the HUD movie inside its frame) readable at
// the frame; the version line at the window's foot lies below it, and the population bar's tiny
// card ("New card! Click"), which stands over the book's corner, is not the book's.
int bookTexts(const TextBoxReports& texts, int frame, std::string* seen = nullptr) {
  int n = 0;
  for (const TextBox& t : texts.at(frame))
    if (t.movie && t.alpha >= 64 && t.box.left >= 176 && t.box.right <= 1104 && t.box.top >= 96 && t.box.bottom <= 624 &&
        t.text.rfind("New card", 0) != 0) {
      ++n;
      if (seen) *seen += "\"" + t.text + "\" ";
    }
  return n;
}

TEST(BookClose, TheBooksCloseDuringAPageTurnClosesItOnceTheTurnEnds) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  std::string settings = heldRunSettings("", std::to_string(kLast), kHoldFirst, kLast);
  settings += "TestScript = \"book.txt\"\n";
  instance.settings(settings);
  std::ofstream(instance.file("book.txt"), std::ios::binary) << DRAWN_FIRST_CARD_INTO_THE_BOOK;
  instance.prepare();
  std::vector<PointerStep> steps{{kHoldFirst + 1, PointerStep::MOVE, 640, 360}};
  append(steps, keyTap(kBookKey, XK_b, 640, 360));
  append(steps, click(kCorner, kCornerX, kCornerY));
  append(steps, click(kClose, kCloseX, kCloseY));
  parkPointer();
  RunOptions options = sendThroughTheXServer(display, steps, 600);
  quitOnceWritten(options, kLast);
  const GameRun run = runGame(instance, options);
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  const std::string tail = log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  const TextBoxReports texts = readTextBoxReports(log);
  std::string before;
  ASSERT_EQ(bookTexts(texts, kBookKey - 1, &before), 0) << "the book was open before B: " << before;
  ASSERT_GT(bookTexts(texts, kCorner - 1), 0) << "B did not open the book\n" << tail;
  EXPECT_EQ(bookTexts(texts, kLast), 0) << "the book stayed open after its close was pressed during the turn\n"
                                        << tail;
}

}  // namespace
