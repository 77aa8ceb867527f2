// The god-power bar scrolled as a person scrolls it, by drags up its pictures: the shipped loader
// and game module on the home world saved where the story map opens
// (tests/fixtures/saves/home_world_story.bin, see story_mission_test.cpp), in a window (Xvfb when
// DISPLAY is unset), every input sent through the X server on the frame the loader holds for it,
// the world's seed fixed and the clock stepped a quarter second a frame. The player opens the bar
// by its tab, then drags it one slot on (Statue of Fertility heads it), on to a few pixels short of
// two slots, and on past two (Totem heads it).
//
// At each rest every price stands in its own slot: it starts where its own power's title ends and
// lies in that slot's row (before, all five prices stood after the first slot's title, so with
// "Statue of Fertility" heading the bar the shorter titles' prices stood 100 px and more right of
// them, over the land). And a click where a price stood before reaches the world: a hut of the
// player placed on the land under each such place (the capture mode's "CaptureAbodes") gives up
// its belief to that click, with no press held by the GUI and no power's panel opened. (Past two
// slots Totem's title is as short as Sculpt's: there the old places lie under the titles, inside
// their slots, and only the prices' places are checked.) At 1280 x 720; at 800 x 600 the prices'
// places alone.
//
// Checked in the game's log: the text box report for the texts' places, each click's tap and its
// hut's "Collect" before the next click.
//
// Time budget: two runs of some 700 frames, 2 to 4 minutes each on a loaded two-core machine; each
// is killed after 600 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The camera as the story's tests hold it: from there a window pixel's ground point is known, and
// each hut below stands on the ground point of its click.
constexpr const char* kSettings = "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 520,600,1.25\n";
constexpr int kHoldFirst = 238;

// The bar's rests: the frame its texts are read at (the eased bar has come to rest by then) and the
// drag that takes it there from the rest before, up the last slot's picture at a pointer's pace
// (the pixels a drag moves scroll the bar a hundredth of a HUD unit each; a slot is 1.21 units).
struct Rest {
  const char* name;
  int dragFrame;
  int fromY, toY, moves;
  int readFrame;
};
constexpr Rest kRests[] = {{"one slot on", 260, 618, 491, 11, 345},
                           {"halfway to two slots", 420, 612, 557, 6, 505},
                           {"two slots on", 580, 556, 490, 6, 665}};
constexpr int kLast = 680;

// A click where a price stood before: its window pixel, the map point under it and the belief its
// hut holds.
struct Former {
  const char* price;
  int x, y;
  float mapX, mapY;
  int belief;
};
// One slot on, Totem, Place Totem, Champion and Settlement's prices stood after "Statue of
// Fertility"; halfway to two slots the same four, half a row higher. Each click is at the left end
// of where its price stood, which the slots' click areas held as theirs.
constexpr int kClickEvery = 16;
constexpr Former kOneSlotOn[] = {{"100", 333, 287, 509.2f, 603.6f, 61},
                                 {"150", 333, 403, 510.4f, 598.1f, 62},
                                 {"400", 333, 519, 511.3f, 593.7f, 63},
                                 {"50", 333, 635, 512.1f, 590.0f, 64}};
constexpr Former kHalfwayOn[] = {{"100", 333, 234, 508.5f, 606.6f, 71},
                                 {"150", 333, 350, 509.9f, 600.5f, 72},
                                 {"400", 333, 467, 510.9f, 595.6f, 73},
                                 {"50", 333, 583, 511.8f, 591.6f, 74}};

struct Played {
  GameRun run;
  std::string log;
};

Played play(const std::vector<PointerStep>& steps, WindowSize size, const std::string& more) {
  Played p;
  Instance instance;
  std::string settings = kSettings;
  settings += kReportTextBoxes;
  settings += kMatchedRunSettings;
  settings += more;
  if (size.width != 1280)
    settings += "WinWidth = " + std::to_string(size.width) + "\nWinHeight = " + std::to_string(size.height) + "\n";
  settings += "CaptureFrames = " + std::to_string(kLast) + "\nCaptureHoldFrames = " + std::to_string(kHoldFirst) + "-" +
              std::to_string(kLast) + "\n";
  instance.settings(settings);
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();
  p.run = runWithPersonsInput(instance, steps, kLast, 600, size);
  p.log = gameLog(instance);
  return p;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The bar's layout at a window size: the last slot's picture at rest, and the pixels of a HUD unit.
struct BarLayout {
  int pictureX, pictureY;
  float unit;
};
BarLayout layoutOf(WindowSize size) { return size.height == 720 ? BarLayout{88, 618, 96.0f} : BarLayout{54, 462, 60.0f}; }

// The drags of the rests and the clicks at one rest (none when its index is -1).
std::vector<PointerStep> personsInput(WindowSize size, int clickedRest, const Former* clicks) {
  std::vector<PointerStep> steps{{kHoldFirst + 1, PointerStep::MOVE, size.width / 2, size.height / 2}};
  // The pictures stand where the window's size puts them (the rows below are given at 1280 x
  // 720); a drag's length is the bar's scroll at any size.
  const BarLayout bar = layoutOf(size);
  for (const Rest& r : kRests) {
    const int from = bar.pictureY - static_cast<int>(static_cast<float>(618 - r.fromY) * bar.unit / 96.0f);
    const std::vector<PointerStep> drag = verticalDrag(r.dragFrame, bar.pictureX, from, from - (r.fromY - r.toY), r.moves);
    steps.insert(steps.end(), drag.begin(), drag.end());
    steps.push_back({r.dragFrame + r.moves + 3, PointerStep::MOVE, size.width / 2, size.height / 2});
  }
  if (clickedRest < 0) return steps;
  for (int i = 0; i < 4; ++i) addTap(steps, kRests[clickedRest].readFrame + 1 + kClickEvery * i, clicks[i].x, clicks[i].y);
  return steps;
}

// The bar's slots as their texts were drawn: each slot's "i", the title beside it and the price
// below the title in the slot's row, if any.
struct SlotTexts {
  TextBox title;
  const TextBox* price = nullptr;
};

std::vector<SlotTexts> slotsOf(const std::vector<TextBox>& texts, WindowSize size) {
  const int near = 24 * size.height / 720, row = 58 * size.height / 720;
  std::vector<SlotTexts> slots;
  for (const TextBox& i : texts) {
    if (i.text != "i" || i.movie || i.alpha < 64) continue;
    for (const TextBox& t : texts)
      if (&t != &i && !t.movie && t.box.left > i.box.right && t.box.left - i.box.right < near &&
          std::abs(t.box.top - i.box.top) < near)
        slots.push_back({t, nullptr});
  }
  for (SlotTexts& s : slots)
    for (const TextBox& t : texts) {
      const bool digits = !t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0]));
      if (digits && !t.movie && t.box.top > s.title.box.bottom && t.box.top < s.title.box.top + row) s.price = &t;
    }
  return slots;
}

// Every price of the rest starts where its own title ends (the label gap of 0.08 HUD units, some
// 8 px at 720 rows) and stands in that title's row.
void expectPricesInTheirSlots(const std::vector<TextBox>& texts, WindowSize size, const char* rest,
                              const std::string& log) {
  SCOPED_TRACE(rest);
  const int gap = static_cast<int>(0.08f * layoutOf(size).unit + 0.5f);
  const std::vector<SlotTexts> slots = slotsOf(texts, size);
  ASSERT_GE(slots.size(), 4u) << "the bar's titles were not drawn\n" << tail(log);
  int priced = 0;
  for (const SlotTexts& s : slots) {
    if (!s.price) continue;
    ++priced;
    EXPECT_NEAR(s.price->box.left, s.title.box.right + 1 + gap, 3)
        << "the price " << s.price->text << " (" << s.price->box.left << ".." << s.price->box.right
        << ") does not start where \"" << s.title.text << "\" ends (" << s.title.box.right << ")";
  }
  EXPECT_GE(priced, 4) << "the bar's prices were not drawn\n" << tail(log);
}

std::string tapAt(int x, int y) { return "Tap Begun at position " + std::to_string(x) + " " + std::to_string(y) + " "; }

// Where the log reaches the frame: its first text box report at or after it (the dragged bar's texts
// change every frame, so each drag's frames have one).
size_t logAtFrame(const std::string& log, int frame) {
  static const std::string kHead = "Text boxes at frame ";
  for (size_t at = log.find(kHead); at != std::string::npos; at = log.find(kHead, at + 1))
    if (std::atoi(log.c_str() + at + kHead.size()) >= frame) return at;
  return std::string::npos;
}

// Each click's tap, then its own hut's collection before the next click's (the last one's before
// the next drag), with no press held by the GUI and no power's panel opened (its title would stand
// right of the bar).
void expectEachClickCollects(const Played& p, const Former (&clicks)[4], int until) {
  size_t at = p.log.find(tapAt(clicks[0].x, clicks[0].y));
  ASSERT_NE(at, std::string::npos) << "the first click was no tap of the world\n" << tail(p.log);
  const size_t end = logAtFrame(p.log, until);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(clicks[i].price);
    const size_t tapped = p.log.find(tapAt(clicks[i].x, clicks[i].y), at);
    ASSERT_NE(tapped, std::string::npos) << "no tap at " << clicks[i].x << "," << clicks[i].y << "\n" << tail(p.log);
    const size_t next = i + 1 < 4 ? p.log.find(tapAt(clicks[i + 1].x, clicks[i + 1].y), tapped) : end;
    const size_t collected = p.log.find("Transactions: Collect " + std::to_string(clicks[i].belief) + "\n", tapped);
    EXPECT_LT(collected, next) << "the hut under the price's old place was not collected by its click\n"
                               << p.log.substr(tapped, std::min<size_t>(3000, p.log.size() - tapped));
    const size_t held = p.log.find("MouseHud HUD_PTR_STATE_UP", tapped);
    EXPECT_FALSE(held < next) << "the GUI held the click";
    at = tapped;
  }
  const TextBoxReports texts = readTextBoxReports(p.log.substr(0, end));
  for (const auto& [frame, boxes] : texts.byFrame)
    for (const TextBox& t : boxes)
      if (t.box.left >= 420 && t.alpha >= 64 && !t.movie &&
          (t.text == "Totem" || t.text == "Place Totem" || t.text == "Champion" || t.text == "Settlement")) {
        ADD_FAILURE() << "a panel on " << t.text << " at frame " << frame;
        return;
      }
}

TEST(ScrolledBar, EachPriceStandsInItsOwnSlotAndTheLandWhereTheyStoodTakesItsClicks) {
  DRAWN_NEED_DISPLAY();
  const WindowSize size{1280, 720};
  // Each rest's huts in a run of its own: a hut's roof stands some 60 px up the window, over the
  // land a row higher.
  for (int k = 0; k < 2; ++k) {
    const Former(&clicks)[4] = k == 0 ? kOneSlotOn : kHalfwayOn;
    SCOPED_TRACE(std::string("clicked ") + kRests[k].name);
    const Played p = play(personsInput(size, k, clicks), size, capturedAbodesSetting(clicks));
    EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
    EXPECT_EQ(p.log.find("CaptureAbodes"), std::string::npos) << "a hut was not placed\n" << tail(p.log);
    const TextBoxReports texts = readTextBoxReports(p.log);
    for (const Rest& r : kRests) expectPricesInTheirSlots(texts.at(r.readFrame), size, r.name, p.log);

    // The clicks' pixels are where the prices stood: after the first slot's title, in the rows
    // the prices stand in now.
    const std::vector<SlotTexts> slots = slotsOf(texts.at(kRests[k].readFrame), size);
    ASSERT_FALSE(slots.empty());
    ASSERT_EQ(slots[0].title.text, "Statue of Fertility");
    for (const Former& c : clicks) {
      bool inRow = false;
      for (const SlotTexts& s : slots)
        inRow = inRow || (s.price && s.price->text == c.price && std::abs((s.price->box.top + s.price->box.bottom) / 2 - c.y) <= 3);
      EXPECT_TRUE(inRow) << "no price " << c.price << " in the row of y " << c.y;
      EXPECT_GT(c.x, slots[0].title.box.right + 4) << "the old place lies after the first title";
    }
    expectEachClickCollects(p, clicks, kRests[k + 1].dragFrame);
  }
}

TEST(ScrolledBar, EachPriceStandsInItsOwnSlotAt800x600) {
  DRAWN_NEED_DISPLAY();
  const WindowSize size{800, 600};
  const Played p = play(personsInput(size, -1, nullptr), size, "");
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  const TextBoxReports texts = readTextBoxReports(p.log);
  for (const Rest& r : kRests) expectPricesInTheirSlots(texts.at(r.readFrame), size, r.name, p.log);
}

}  // namespace
