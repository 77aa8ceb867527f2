// The demo played as a new player plays it: the shipped loader and game module on a fresh copy of the
// demo data, in a window (Xvfb when DISPLAY is unset), driven by the test-script aid with nothing but
// a player's inputs (a click on the new card and its close button, a click on an abode, a drag at a
// land edge, a click on the chest beside the start, a tap on the power bar's slot, a click on an
// abode to cast the power the chest's card unlocked, key 9 and a click on a second abode to found a
// settlement; both temples are then built by the followers), the world's seed fixed and the clock stepped by the system layer (a quarter second a
// frame, so the first abodes fill with belief within a few hundred frames). The run then quits as a
// user's Ctrl-C does, and a second run on the same folder finds the progress saved.
//
// Each step is checked in the game's log (the collection's, the sculpt's and the power's ledger lines,
// the card's key claimed) and in its pictures: the region the step should change (the belief
// counter, the sculpted knoll, the bar's slot with its price) differs from
// the frame before it, and matches its stored reference (tests/fixtures/screens/play_*.png, made by
// the game itself with VARNOK_UPDATE_SCREENS=1 and looked at). A failed comparison leaves the
// captures and a difference image in build/screens_output.
//
// Time budget: two runs of about 1120 and 200 frames, 2 to 6 minutes on an idle two-core machine;
// the first run is killed after 700 s, the second after 280 s.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"

namespace {

using namespace drawn;

// The camera held west of the players' start, so that the knoll beside the start lies in the
// middle of the window, clear of the god-power bar down the left edge.
constexpr const char* kFocus = "CaptureFocus = 452,552,1.25\n";
constexpr const char* kStep = "CaptureStepMs = 250\n";

// The first card is taken and put in the book (below); while the book is open the town's homes
// fill no faster, so the world steps come 15 s later than they would without it. At 100 s of the
// level the abode in the town's middle holds more than its least collectable belief and is
// clicked; at 105 s a drag pulls the knoll's east edge out by one layer; at 110 s the chest on the
// knoll is clicked, and its card (the statue of fertility) is taken, opens the book at its page,
// and the book is shut. At 214 s the bar's tab opens the bar (the card's dialog closed it); at
// 220 s, when the wallet holds more than the statue's price, the bar's second slot (the statue: the demo sorts it after sculpting) is tapped and the abode of the first
// click is clicked with it. At 230 s key 9 chooses the settlement power (the demo prices the first
// settlement at 50) and a click on the abode east of the town's middle founds it.
// The first card opens the book on its first opening: a click on the right page's corner hurries
// the preface, a second turns to the card's page, where the card is put in its slot; the book's
// close button then shuts it. Each later card opens the book at its own page and is shut likewise.
#define FIRST_CARD_INTO_THE_BOOK                                                     \
  "shown root.mov_CardExaminer.obj_CardGet hud root.mov_CardExaminer.obj_CardGet\n" \
  "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"                              \
  "after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"                     \
  "after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"
constexpr const char* kCloseBook = "after 10 hud root.mov_Population.btn_Close\n";

constexpr const char* kScriptHead = FIRST_CARD_INTO_THE_BOOK;
constexpr const char* kScriptTail =
    "level 100 world 1098 340\n"
    "level 105 drag 765 505 845 505\n"
    "level 110 world 605 443\n"
    "shown root.mov_CardExaminer.obj_CardGet hud root.mov_CardExaminer.obj_CardGet\n"
    "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"
    "after 10 hud root.mov_Population.btn_Close\n"
    "level 214 " DRAWN_OPEN_THE_BAR
    "level 220 gui 4\n"
    "after 1 world 1098 340\n"
    "level 230 key 22\n"
    "after 1 world 860 370\n";

// Frames of the first run (the level's clock reaches 100 s at frame 476 and 105 s at frame 496): just
// before the click, once the counter has settled after it (and before the drag), and once the land
// has risen after the drag's release; just before the slot's tap (220 s is frame 956), and once the
// counter has settled after the cast; at 260 s both temples are finished.
constexpr int kBeforeTap = 474;
constexpr int kAfterTap = 494;
constexpr int kAfterDrag = 520;
constexpr int kBeforeSlot = 954;
constexpr int kAfterCast = 972;
constexpr int kTemples = 1116;
constexpr int kLastFrame = 1120;
// The second run's frame, once the saved world is loaded and drawn.
constexpr int kReloaded = 200;

// Where the steps show on the 1280 x 720 window: the belief counter and the knoll's east edge.
constexpr Box kCounter{16, 64, 223, 103};
constexpr Box kKnoll{700, 440, 900, 560};
// The bar's second slot: the power's name and, under it, its price.
constexpr Box kSlot{100, 235, 399, 310};
// The two temples the play raised: the statue on the first abode clicked, the settlement temple east
// of the town's middle.
constexpr Box kTemplesBox{760, 160, 1200, 480};

// The region changed between two frames: more than a few of its pixels differ.
void expectChanged(const std::string& what, const Image& before, const Image& after, const Box& box) {
  const Difference d = compare(crop(after, box), crop(before, box));
  ASSERT_TRUE(d.sameSize) << what;
  EXPECT_GT(d.differing, 50) << what << ": the region did not change; pictures kept in "
                             << keepScreen("play_" + what + "_before", before) << " and "
                             << keepScreen("play_" + what + "_after", after);
}

// The region matches its stored reference (written instead when updating).
void expectReference(const std::string& name, const Image& capture, const Box& box) {
  expectScreenReference("play_" + name, crop(capture, box));
}

std::string frameList(const std::vector<int>& frames) {
  std::string list;
  for (int f : frames) list += (list.empty() ? "" : ",") + std::to_string(f);
  return list;
}

// Runs the game on the folder until the given frame has been written, then asks it to quit.
GameRun playUntil(Instance& instance, int lastFrame, int limitSeconds = 280) {
  parkPointer();
  RunOptions options;
  options.limitSeconds = limitSeconds;
  const std::string written = "capture: frame " + std::to_string(lastFrame) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
  return runGame(instance, options);
}

// The text between two marks of the log (empty when either is missing).
std::string between(const std::string& log, const std::string& from, const std::string& to) {
  const size_t a = log.find(from);
  if (a == std::string::npos) return "";
  const size_t b = log.find(to, a);
  return b == std::string::npos ? "" : log.substr(a, b - a);
}

// The first line of the text that starts with the mark (empty when none does).
std::string lineWith(const std::string& text, const std::string& mark) {
  const size_t a = text.find(mark);
  if (a == std::string::npos) return "";
  return text.substr(a, text.find('\n', a) - a);
}

TEST(PlayThrough, ATapCollectsADragSculptsAChestsCardUnlocksAPowerCastFromTheBarAndARestartKeepsAll) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  const std::vector<int> frames = {kBeforeTap, kAfterTap, kAfterDrag, kBeforeSlot, kAfterCast, kTemples, kLastFrame};
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\n") + kMatchedRunSettings + kStep + kFocus +
                    "CaptureFrames = " + frameList(frames) + "\nTestScript = \"play.txt\"\n");
  std::ofstream(instance.file("play.txt"), std::ios::binary) << kScriptHead << kCloseBook << kScriptTail;
  instance.prepare();
  const GameRun first = playUntil(instance, kLastFrame, 700);
  EXPECT_TRUE(first.exitedWithZero()) << "status " << first.status << "\n" << first.output;
  const std::string log = gameLog(instance);
  std::map<int, Image> shot;
  for (int f : frames) shot[f] = readPng(instance.file(captureName(f)));

  // The click on the abode collected its belief into the wallet: the ledger's collection record.
  const std::string tap = between(log, "TestScript: line 6 ran world", "TestScript: line 7 ran");
  ASSERT_FALSE(tap.empty()) << "the click and the drag did not both run\n"
                            << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  const size_t house = tap.find("This house");
  ASSERT_NE(house, std::string::npos) << "the click found no abode";
  EXPECT_NE(tap.find("Transactions: Collect ", house), std::string::npos) << "the click collected nothing\n" << tap;
  // The drag began a sculpt at the knoll's edge and paid for it.
  EXPECT_NE(tap.find("Sculpting: Sculpt begin"), std::string::npos) << "the drag found no edge\n" << tap;
  EXPECT_NE(tap.find("Transactions: Scult Cost "), std::string::npos) << "the sculpt cost nothing\n" << tap;

  // The chest's card claimed its key, which unlocks the statue.
  const std::string chest = between(log, "TestScript: line 8 ran world", "TestScript: line 10 ran");
  ASSERT_NE(chest.find("TestScript: line 9 ran hud"), std::string::npos) << "the chest gave no card\n" << chest;
  const std::string claimed = lineWith(chest, "Transactions: Claiming key : ");
  ASSERT_FALSE(claimed.empty()) << "the chest's card claimed no key\n" << chest;
  // The slot's tap chose the statue and the click on the abode cast it: the price left the wallet.
  const size_t cast = log.find("TestScript: line 14 ran world");
  ASSERT_NE(cast, std::string::npos) << "the slot's tap or the cast did not run\n"
                                     << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_NE(log.find("Transactions: God Power 150", cast), std::string::npos)
      << "the cast spent nothing\n" << log.substr(cast, 3000);

  // Key 9 chose the settlement power and the click on a second abode made it a settlement temple for
  // the demo's first settlement price; both temples were built by the followers, each logging its kind.
  const size_t settle = log.find("TestScript: line 16 ran world");
  ASSERT_NE(settle, std::string::npos) << "the settlement's key or click did not run\n"
                                       << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_NE(log.find("Transactions: God Power 50", settle), std::string::npos)
      << "the settlement cost nothing\n" << log.substr(settle, 3000);
  EXPECT_NE(log.find("Temple complete: kind 3 ", cast), std::string::npos) << "the statue was never finished";
  EXPECT_NE(log.find("Temple complete: kind 5 ", settle), std::string::npos) << "the settlement temple was never finished";

  // The pictures: the counter rose after the click, the knoll changed after the drag.
  expectChanged("counter", shot[kBeforeTap], shot[kAfterTap], kCounter);
  expectChanged("knoll", shot[kAfterTap], shot[kAfterDrag], kKnoll);
  expectReference("counter_after_tap", shot[kAfterTap], kCounter);
  expectReference("knoll_after_drag", shot[kAfterDrag], kKnoll);
  // The bar shows the statue with its price before the tap; the counter falls by it after the cast.
  expectReference("slot_with_price", shot[kBeforeSlot], kSlot);
  expectChanged("counter_cast", shot[kBeforeSlot], shot[kAfterCast], kCounter);
  // Both temples stand, each drawn with its kind's models.
  expectChanged("temples", shot[kBeforeSlot], shot[kTemples], kTemplesBox);
  expectReference("temples", shot[kTemples], kTemplesBox);
  ASSERT_TRUE(fs::exists(instance.file("state.bin"))) << "the quit saved nothing\n" << first.output;

  // The next start carries on: the sculpted knoll is back as it was left.
  for (const auto& entry : fs::directory_iterator(instance.path())) {
    const std::string name = entry.path().filename().string();
    if ((name.rfind("capture_", 0) == 0 || name.rfind("verbose_", 0) == 0) && !fs::is_symlink(entry.path()))
      fs::remove(entry.path());
  }
  instance.clearSettings();
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\n") + kMatchedRunSettings + kStep + kFocus +
                    "CaptureFrames = " + std::to_string(kReloaded) + "\n");
  instance.prepare();
  const GameRun second = playUntil(instance, kReloaded);
  EXPECT_TRUE(second.exitedWithZero()) << "status " << second.status << "\n" << second.output;
  // The card's key is claimed again from the save, so the statue stays unlocked.
  EXPECT_NE(gameLog(instance).find(claimed), std::string::npos) << "the restart lost the card's key " << claimed;
  const Image reloaded = readPng(instance.file(captureName(kReloaded)));
  // The light of the day has moved on meanwhile, so the reloaded knoll is judged by which of the two
  // it is nearer to: as it was left, or as it was before the drag.
  const Difference asLeft = compare(crop(reloaded, kKnoll), crop(shot[kLastFrame], kKnoll));
  const Difference asBefore = compare(crop(reloaded, kKnoll), crop(shot[kAfterTap], kKnoll));
  ASSERT_TRUE(asLeft.sameSize && asBefore.sameSize) << "no capture of the reloaded world";
  EXPECT_LT(asLeft.differing, asBefore.differing)
      << "the reloaded knoll looks more as it did before the drag; kept in " << keepScreen("play_knoll_reloaded", reloaded);
}

}  // namespace

namespace {

// The card book with the first card: the new player's first card has its place in the book, so
// taking it opens the book on its first opening, the preface with its blurb on the left page and
// the index on the right, the new card held up over them (the card pages' slots and the chapter's
// commandments are not shown on those frames). The corner's clicks turn to the card's page, where
// the card is put in its slot among the era's other cards; the close button shuts the book and key
// B opens it again (on the current era's chapter). About 220 frames, under a minute on a loaded machine.
constexpr int kBeforeBook = 100;
constexpr int kPreface = 120;
constexpr int kCardPlaced = 160;
constexpr int kClosed = 180;
constexpr int kReopened = 200;
constexpr int kBookDone = 220;
constexpr Box kBook{160, 80, 1119, 639};

TEST(PlayThrough, TheFirstCardOpensTheBookOnItsPrefaceAndIsPutOnItsPageAndKeyBOpensTheBookAgain) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  const std::vector<int> frames = {kBeforeBook, kPreface, kCardPlaced, kClosed, kReopened, kBookDone};
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\n") + kStep + kFocus +
                    "CaptureFrames = " + frameList(frames) + "\nTestScript = \"play.txt\"\n");
  std::ofstream(instance.file("play.txt"), std::ios::binary)
      << FIRST_CARD_INTO_THE_BOOK << kCloseBook << "after 4 key 24\n" << "after 4 hud root.mov_Population.btn_Close\n";
  instance.prepare();
  const GameRun run = playUntil(instance, kBookDone);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  ASSERT_NE(log.find("TestScript: line 7 ran hud"), std::string::npos)
      << "the book's steps did not all run\n" << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_EQ(log.find("has no place in the book"), std::string::npos) << "the first card was tossed";
  EXPECT_NE(between(log, "TestScript: line 4 ran", "TestScript: line 5 ran").find("AnimEvent_Faded"),
            std::string::npos)
      << "the corner did not turn the page";
  std::map<int, Image> shot;
  for (int f : frames) shot[f] = readPng(instance.file(captureName(f)));
  expectChanged("book", shot[kBeforeBook], shot[kPreface], kBook);
  expectReference("book_first_opening", shot[kPreface], kBook);
  expectReference("book_card_placed", shot[kCardPlaced], kBook);
  // Shut, the world shows again; key B brings the book back; shut again.
  expectChanged("book_closed", shot[kCardPlaced], shot[kClosed], kBook);
  expectChanged("book_reopened", shot[kClosed], shot[kReopened], kBook);
  expectChanged("book_closed_again", shot[kReopened], shot[kBookDone], kBook);
}

}  // namespace

namespace {

// The card book's own flows, as a player meets them in the home world. After the first card is put
// in the book and the book shut, the town grows to ten followers: the population bar's tiny card
// comes out, and its click gives the rank's card, the first era's one advance card. Its tap opens
// the book on the first chapter, where it is put in its slot; the era is complete, so the chapter's
// commandments are written and the book turns to the next era's chapter. The left corner then turns
// back page by page to the first chapter with its commandments; a click on the advance card examines
// it, a tap on the examined card puts it back, the right corner turns to the first card page (the
// first house won, the cards not yet found under their covers); the close button shuts the book and
// the book icon opens it again.
constexpr const char* kBookScript =
    FIRST_CARD_INTO_THE_BOOK
    "after 10 hud root.mov_Population.btn_Close\n"
    "shown root.mov_TinyCard hud root.mov_TinyCard\n"
    "shown root.mov_CardExaminer.obj_CardGet hud root.mov_CardExaminer.obj_CardGet\n"
    "after 12 hud root.mov_Scrapbook.gfx_PageL.mov_LittleCorner\n"
    "after 3 hud root.mov_Scrapbook.gfx_PageL.mov_LittleCorner\n"
    "after 3 hud root.mov_Scrapbook.gfx_PageL.mov_LittleCorner\n"
    "after 4 hud root.mov_Scrapbook.mov_Content_R.mov_EmptySlot_TL.obj_Card\n"
    "after 4 hud root.mov_CardExaminer.obj_CardGet\n"
    "after 4 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"
    "after 4 hud root.mov_Population.btn_Close\n"
    "after 4 hud root.mov_Population.mov_BookIcon\n"
    "after 4 hud root.mov_Population.btn_Close\n";

// Frames of the run (a quarter second each): the first chapter with its commandments after the
// corner's three turns back, the examined card, the first card page, the book shut, opened again by
// its icon, and shut again.
constexpr int kCommandmentsPage = 258;
constexpr int kExamined = 275;
constexpr int kCardPage = 305;
constexpr int kBookShut = 320;
constexpr int kIconOpened = 337;
constexpr int kShutAgain = 355;

TEST(PlayThrough, TheBookTurnsItsPagesShowsTheCommandmentsOfACompletedEraAndExaminesACard) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  const std::vector<int> frames = {kCommandmentsPage, kExamined, kCardPage, kBookShut, kIconOpened, kShutAgain};
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\n") + kMatchedRunSettings + kStep + kFocus +
                    "CaptureFrames = " + frameList(frames) + "\nTestScript = \"play.txt\"\n");
  std::ofstream(instance.file("play.txt"), std::ios::binary) << kBookScript;
  instance.prepare();
  const GameRun run = playUntil(instance, kShutAgain);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  EXPECT_EQ(run.output.find(kClockRanOn), std::string::npos) << run.output;
  const std::string log = gameLog(instance);
  ASSERT_NE(log.find("TestScript: line 16 ran hud"), std::string::npos)
      << "the book's steps did not all run\n" << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_EQ(log.find("has no place in the book"), std::string::npos) << "a card was tossed";
  EXPECT_EQ(log.find("Bad card"), std::string::npos) << "the rank's card is not a card of the table";
  // The tiny card's card completed the era: its chapter's commandments were fetched before the book
  // turned on, and again when the corner turned back to it.
  EXPECT_NE(between(log, "TestScript: line 7 ran", "TestScript: line 8 ran").find("Fetching A Commandment"),
            std::string::npos)
      << "the era was not completed";
  EXPECT_NE(between(log, "TestScript: line 10 ran", "TestScript: line 11 ran").find("Fetching A Commandment"),
            std::string::npos)
      << "the corner did not turn back to the first chapter";
  for (int line = 8; line <= 10; ++line)
    EXPECT_NE(between(log, "TestScript: line " + std::to_string(line) + " ran",
                      "TestScript: line " + std::to_string(line + 1) + " ran")
                  .find("AnimEvent_Faded"),
              std::string::npos)
        << "line " << line << " turned no page";
  EXPECT_NE(between(log, "TestScript: line 10 ran", "TestScript: line 11 ran").find("Callback: Click_Examine"),
            std::string::npos)
      << "the click on the card asked for no examination";

  std::map<int, Image> shot;
  for (int f : frames) shot[f] = readPng(instance.file(captureName(f)));
  expectReference("book_commandments", shot[kCommandmentsPage], kBook);
  expectReference("book_examined_card", shot[kExamined], kBook);
  expectReference("book_card_page", shot[kCardPage], kBook);
  // Shut, the world shows again; the book icon brings the book back; shut again.
  expectChanged("book_shut", shot[kCardPage], shot[kBookShut], kBook);
  expectChanged("book_icon_opened", shot[kBookShut], shot[kIconOpened], kBook);
  expectChanged("book_shut_again", shot[kIconOpened], shot[kShutAgain], kBook);
}

}  // namespace
