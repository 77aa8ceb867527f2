// The cards as a player meets them: the shipped loader and game module on a fresh copy of the demo
// data, in a window (Xvfb when DISPLAY is unset), driven by the test-script aid with a player's
// inputs only (the first card left on show a while, then taken into the book; the chest beside the
// start clicked, its card shown, then its information asked for), the world's seed fixed and the
// clock stepped a quarter second a frame. Each script line waits for the state it acts on.
//
// Each screen is compared with its stored reference (tests/fixtures/screens/card_*.png, made by the
// game itself with VARNOK_UPDATE_SCREENS=1, three runs that must agree, and looked at); a failed
// comparison leaves the capture and a difference image in build/screens_output.
//
// Time budget: one run of 580 frames, about 40 s on an idle two-core machine (three when updating);
// the run is killed after 280 s.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The first card is taken 45 s after the start (it is on show from about 27 s); the book it opens
// is closed as in the menu test. At 110 s of the level the chest on the knoll west of the start
// (the camera held there) is clicked; its card comes up, and a few seconds later its Info button
// is pressed.
constexpr const char* kScript =
    "time 45 hud root.mov_CardExaminer.obj_CardGet\n"
    "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"
    "after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"
    "after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"
    "after 10 hud root.mov_Population.btn_Close\n"
    "level 110 world 605 443\n"
    "after 6 hud root.mov_CardExaminer.btn_Info\n";

constexpr int kFirstCard = 160;
constexpr int kChestCard = 540;
constexpr int kCardInfo = 570;
constexpr int kLastFrame = 575;

// Where the card on show lies on the 1280 x 720 window (the stage is the window): its picture
// inside the frame, and the place beside it where the element card shows only while it is spent.
constexpr Box kPicture{539, 241, 740, 362};
constexpr Box kBeside{780, 200, 1019, 535};

struct CardRun {
  GameRun run;
  std::string log;
  Image firstCard, chestCard, cardInfo;
};

CardRun runCards() {
  CardRun r;
  Instance instance;
  instance.settings(std::string(kMatchedRunSettings) + kReportTextBoxes +
                    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 452,552,1.25\n"
                    "CaptureFrames = " + std::to_string(kFirstCard) + "," + std::to_string(kChestCard) + "," +
                    std::to_string(kCardInfo) + "\nCaptureQuitFrame = " + std::to_string(kLastFrame) +
                    "\nTestScript = \"cards.txt\"\n");
  std::ofstream(instance.file("cards.txt"), std::ios::binary) << kScript;
  instance.prepare();
  parkPointer();
  r.run = runGame(instance);
  r.log = gameLog(instance);
  r.firstCard = readPng(instance.file(captureName(kFirstCard)));
  r.chestCard = readPng(instance.file(captureName(kChestCard)));
  r.cardInfo = readPng(instance.file(captureName(kCardInfo)));
  return r;
}

// Pixels of the box close to a colour.
long near(const Image& image, const Box& box, int r, int g, int b) {
  long n = 0;
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x) {
      const uint8_t* p = image.at(x, y);
      n += std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12;
    }
  return n;
}

// A card's picture: sky over ground, not the flat placeholder the frame shows without one.
void expectPicture(const std::string& name, const Image& image) {
  const long area = static_cast<long>(kPicture.right - kPicture.left + 1) * (kPicture.bottom - kPicture.top + 1);
  EXPECT_LT(near(image, kPicture, 0x8a, 0x9a, 0x6a), area / 10) << name << ": the picture's placeholder shows; kept in "
                                                                << keepScreen("card_no_picture", image);
  const uint8_t* sky = image.at((kPicture.left + kPicture.right) / 2 - 80, kPicture.top + 6);
  EXPECT_GT(sky[2], sky[0] + 30) << name << ": no sky at the picture's top";
  const uint8_t* ground = image.at(kPicture.left + 6, kPicture.bottom - 6);
  EXPECT_GT(ground[1], ground[2] + 30) << name << ": no ground at the picture's foot";
}

TEST(CardScreens, TheCardsShowTheirPicturesAndNoBlankCardBesideThem) {
  DRAWN_NEED_DISPLAY();
  const CardRun first = runCards();
  EXPECT_TRUE(first.run.exitedWithZero()) << "status " << first.run.status << "\n" << first.run.output;
  ASSERT_NE(first.log.find("TestScript: line 7 ran hud root.mov_CardExaminer.btn_Info"), std::string::npos)
      << "the second card's Info button was never pressed\n"
      << first.log.substr(first.log.size() > 4000 ? first.log.size() - 4000 : 0);
  for (const auto& [name, image] : {std::pair{"first card", &first.firstCard}, {"chest card", &first.chestCard}}) {
    ASSERT_EQ(image->width, 1280) << name;
    ASSERT_EQ(image->height, 720) << name;
    expectPicture(name, *image);
    EXPECT_LT(near(*image, kBeside, 0xe8, 0xdc, 0xb8), 2000) << name << ": a blank card beside the card on show; kept in "
                                                             << keepScreen("card_blank_beside", *image);
  }
  EXPECT_GT(compare(first.firstCard, first.chestCard).differing, 2000) << "the two cards look alike";
  EXPECT_GT(compare(first.chestCard, first.cardInfo).differing, 20000) << "no information panel";

  if (updatingScreens()) {
    for (int i = 0; i < 2; ++i) {
      const CardRun again = runCards();
      EXPECT_EQ(compare(again.firstCard, first.firstCard).differing, 0) << "run " << i + 2;
      EXPECT_EQ(compare(again.chestCard, first.chestCard).differing, 0) << "run " << i + 2;
      EXPECT_EQ(compare(again.cardInfo, first.cardInfo).differing, 0) << "run " << i + 2;
    }
    if (::testing::Test::HasFailure()) return;
  }
  expectScreenReference("card_first", first.firstCard);
  expectScreenReference("card_chest", first.chestCard);
  expectScreenReference("card_info", first.cardInfo);
  expectTextsApart("card_first", first.log, kFirstCard, kScreenOverlays);
  expectTextsApart("card_chest", first.log, kChestCard, kScreenOverlays);
  expectTextsApart("card_info", first.log, kCardInfo, kScreenOverlays);
}

}  // namespace
