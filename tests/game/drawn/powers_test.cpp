// Every god power the demo unlocks, cast once by a person: the shipped loader and game module on a
// fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), the world's seed fixed and
// the clock stepped a quarter second a frame, the camera held over the town. The loader holds every
// frame until the test has sent that frame's input through the X server, as a mouse and a keyboard
// send it, at a pointer's pace (a drag moves some tens of pixels a frame); no scripted aid takes
// part. Each step waits on what the game has said (its log and its console), never on a time.
//
// The run puts the first card away with its Close once the book's preface has typed itself in, places the totem on the land beside the town
// (key 3), makes a champion of the followers gathered at it (key 8), lowers and raises the totem
// (key 2 twice), beautifies a stroke of land (key 4), strikes a crowd with the finger of god and
// flings a follower (key 7), places a swamp (key 5), swipes a meteor down the screen (key 6), makes
// a settlement temple of an abode (key 9), opens the chest on the knoll and casts the statue its
// card unlocks on an abode (F3). The demo gives the wallet 40,000 belief at the start, enough for
// all of them.
//
// Checked in the game's log, in the state each power's owner reports: the totem placed, lowered and
// raised; a champion made of the followers at the totem; the beautify and the finger paid and
// running with their countdown (and the finger's strike and lift); a swamp started with its
// puddles; the meteor flying, then struck and sliding with the crater's ground dug, then settled;
// the settlement paid for; the statue's temple (kind 3) finished. Pictures: one window grab a power
// (kept in the build's screens output folder to be looked at), and the countdown's plate compared
// with its reference (tests/fixtures/screens/powers_countdown.png, written with
// VARNOK_UPDATE_SCREENS=1 and looked at).
//
// Time budget: one run of some 1,600 frames, 4 to 8 minutes on an idle two-core machine; it is
// killed after 1,100 s.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"

namespace {

using namespace drawn;

// ---- a person's inputs ----------------------------------------------------------------------------

struct Act {
  enum Kind { MOVE, PRESS, RELEASE, FLICK, KEY, SHOT, IDLE } kind;
  int x = 0, y = 0;  // MOVE
  KeySym key = 0;    // KEY: pressed in one frame, released in the next
  const char* shot = nullptr;
};

// A step waits until the game has said its mark (since the step before found its own), then for its
// pause in frames, then does its acts, one a frame. A step with a retry mark runs again, after its
// pause, until that mark has been said (a player pressing once more), at most its tries.
struct Step {
  const char* mark;
  int pause;
  std::vector<Act> acts;
  const char* until = nullptr;
  int tries = 1;
};

Act move(int x, int y) { return {Act::MOVE, x, y}; }
Act press() { return {Act::PRESS}; }
Act release() { return {Act::RELEASE}; }
// The pointer moved on and let go within one frame: the end of a quick flick.
Act flick(int x, int y) { return {Act::FLICK, x, y}; }
Act key(KeySym k) { return {Act::KEY, 0, 0, k}; }
Act shot(const char* name) { return {Act::SHOT, 0, 0, 0, name}; }
Act idle() { return {Act::IDLE}; }

std::vector<Act> click(int x, int y) { return {move(x, y), press(), release()}; }

// The button pressed at the first point and moved to the second in steps of at most 'pace' pixels a
// frame, then released; the shot, when named, is taken with the button still down.
std::vector<Act> drag(int x0, int y0, int x1, int y1, int pace, const char* during = nullptr) {
  std::vector<Act> acts{move(x0, y0), press()};
  const int dx = x1 - x0, dy = y1 - y0;
  const int length = std::max(std::abs(dx), std::abs(dy));
  const int n = std::max(1, (length + pace - 1) / pace);
  for (int i = 1; i <= n; ++i) acts.push_back(move(x0 + dx * i / n, y0 + dy * i / n));
  if (during) acts.push_back(shot(during));
  acts.push_back(release());
  return acts;
}

std::vector<Act> join(std::initializer_list<std::vector<Act>> parts) {
  std::vector<Act> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Window pixels of the 1280 x 720 window with the camera held at kFocus: the town's middle abode,
// the abode east of it, the chest on the knoll, the land beside the town where the totem goes and
// its crowd, open land for the beautify stroke, the swamp and the meteor.
constexpr const char* kFocus = "CaptureFocus = 452,552,1.25\n";
constexpr int kAbodeX = 1098, kAbodeY = 340;
constexpr int kEastAbodeX = 860, kEastAbodeY = 370;
constexpr int kChestX = 605, kChestY = 443;
constexpr int kTotemX = 980, kTotemY = 430;
constexpr int kCardX = 640, kCardY = 368;
constexpr int kCloseX = 703, kCloseY = 557;
constexpr int kBookCloseX = 262, kBookCloseY = 36;
constexpr int kSwampX = 560, kSwampY = 620;
constexpr int kMeteorX = 420, kMeteorY = 640;
// The countdown's plate at the top of the window, left of its middle.
constexpr Box kPlate{540, 12, 572, 52};

std::vector<Step> personsRun() {
  return {
      // The first card: a click on it opens the book on its preface, which types itself in; its
      // Close, once the corner blinks, turns to the card's page; the book's button shuts the book
      // once the card is in its place.
      {"HUD TARGETSTATE NEW CARD", 16, join({click(kCardX, kCardY)})},
      {"", 88, join({click(kCloseX, kCloseY)})},
      {"", 60, join({click(kBookCloseX, kBookCloseY)})},
      // The totem placed on the land beside the town: paid, and it stands raised.
      {"Click_Close", 8, join({{shot("powers_start"), move(kTotemX, kTotemY), key(XK_3), idle()}, click(kTotemX, kTotemY)})},
      // The finger of god: chosen and paid; held down on the crowd at the totem it strikes, let go it
      // lifts; a quick flick from a follower there throws it.
      {"GodPower use event sending : Totem", 60,
       join({{move(kTotemX, kTotemY + 20), key(XK_7), idle(), idle(), shot("powers_finger")},
             {press(), idle(), idle(), idle(), idle(), idle(), idle(), idle(), idle(), idle(), release(), idle(), idle()}})},
      // The flick, tried again while the follower it starts on has walked off.
      {"Finger of God: lifted", 2,
       {move(kTotemX - 20, kTotemY + 40), press(), move(kTotemX, kTotemY + 20), flick(kTotemX + 60, kTotemY - 30)},
       "Finger of God: flung", 10},
      // Once followers have gathered there, key 8 makes them one champion (pressed again while none
      // stands near enough yet).
      {"", 60, {move(kTotemX, kTotemY + 60), key(XK_8), shot("powers_champion")}, "Champion:", 12},
      // Key 2 lowers the placed totem, and again raises it.
      {"Champion:", 4, {key(XK_2), idle(), idle(), idle(), shot("powers_totem_lowered")}},
      {"Totem: lowered", 4, {key(XK_2), idle(), idle(), idle(), shot("powers_totem_raised")}},
      // Beautify: chosen and paid with its key, a stroke over the land; its countdown shows.
      {"Totem: raised", 4, join({{move(760, 560), key(XK_4), idle()}, drag(760, 560, 900, 600, 20, "powers_beautify")})},
      // A settlement temple of the abode east of the town's middle.
      {"God Power 1000", 8, join({{move(kEastAbodeX, kEastAbodeY), key(XK_9), idle()},
                                           click(kEastAbodeX, kEastAbodeY)})},
      // The chest on the knoll: its card (the statue of fertility) is shown, taken with its Close into
      // the book, which is shut; then F3 and a click on the town's middle abode raise the statue.
      {"This house", 8, join({click(kChestX, kChestY)})},
      {"HUD TARGETSTATE NEW CARD", 16, join({click(kCloseX, kCloseY)})},
      {"Recieved Flash Callback: Cancel", 24, join({click(kBookCloseX, kBookCloseY)})},
      {"Click_Close", 8, join({{move(kAbodeX, kAbodeY), key(XK_F3), idle()}, click(kAbodeX, kAbodeY)})},
      // The swamp placed on open land south-west of the knoll.
      {"Temple complete: kind 3", 4, join({{shot("powers_statue"), move(kSwampX, kSwampY), key(XK_5), idle()},
                                          click(kSwampX, kSwampY)})},
      // Last, as it sets fire to what stands near it: the meteor, a swipe down the screen.
      {"Swamp Init:", 8, join({{shot("powers_swamp"), move(kMeteorX, kMeteorY - 120), key(XK_6), idle()},
                               drag(kMeteorX, kMeteorY - 120, kMeteorX, kMeteorY, 40)})},
      {"Meteor: struck", 2, {shot("powers_meteor")}},
  };
}

// The game's log, read as it grows.
class LogFollower {
 public:
  explicit LogFollower(const Instance& instance) : folder_(instance.path()) {}
  const std::string& text() {
    if (!in_.is_open()) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("verbose_", 0) == 0 && entry.path().extension() == ".log") in_.open(entry.path());
      }
      if (!in_.is_open()) return text_;
    }
    in_.clear();
    std::string more((std::istreambuf_iterator<char>(in_)), std::istreambuf_iterator<char>());
    text_ += more;
    return text_;
  }

 private:
  std::string folder_;
  std::ifstream in_;
  std::string text_;
};

Image grabWindow(Display* display, const GameWindow& window) {
  Image image;
  XImage* x = XGetImage(display, window.id, 0, 0, 1280, 720, AllPlanes, ZPixmap);
  if (!x) return image;
  image.width = 1280;
  image.height = 720;
  image.rgb.resize(static_cast<size_t>(1280) * 720 * 3);
  for (int y = 0; y < 720; ++y)
    for (int px = 0; px < 1280; ++px) {
      const unsigned long p = XGetPixel(x, px, y);
      uint8_t* out = image.at(px, y);
      out[0] = static_cast<uint8_t>((p >> 16) & 0xFF);
      out[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
      out[2] = static_cast<uint8_t>(p & 0xFF);
    }
  XDestroyImage(x);
  return image;
}

// Plays the steps through the X server while the loader holds each frame; the run ends once the last
// step is done (or the game ends). Shots are grabbed from the window as the person sees it.
struct Played {
  GameRun run;
  std::string log;
  std::map<std::string, Image> shots;
  size_t stepsDone = 0;
};

constexpr int kHoldFrames = 4000;

Played play() {
  Played p;
  Display* display = testsupport::openDisplay();
  if (!display) return p;
  Instance instance;
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\n") + kMatchedRunSettings +
                    kFocus + "CaptureHoldFrames = 1-" + std::to_string(kHoldFrames) + "\n");
  instance.tunable("InitialBelief,40000");
  instance.prepare();
  parkPointer();
  const std::vector<Step> steps = personsRun();
  LogFollower log(instance);
  std::string output;
  size_t step = 0, act = 0, seenLog = 0, seenOut = 0;
  int waitUntil = -1, tries = 0;
  KeySym heldKey = 0;
  bool done = false;
  RunOptions options;
  options.limitSeconds = 1100;
  options.onOutput = [&](const std::string& out) {
    output = out;
    return false;
  };
  options.quitAfterHold = [&done] { return done; };
  auto said = [&](const char* mark) {
    const std::string& text = log.text();
    return text.find(mark, seenLog) != std::string::npos || output.find(mark, seenOut) != std::string::npos;
  };
  options.onHold = [&](int frame) {
    if (done) return;
    const GameWindow window = findGameWindow(display);
    if (!window.id) return;
    // A key goes down in one frame and up in the next, as a person's press does.
    if (heldKey) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, heldKey), False, CurrentTime);
      XSync(display, False);
      heldKey = 0;
    }
    if (step >= steps.size()) {
      done = true;
      return;
    }
    const Step& s = steps[step];
    if (act == 0 && waitUntil < 0) {
      if (!said(s.mark)) return;
      waitUntil = frame + s.pause;
      // What the game says from here on answers this step's retry and the next step's wait.
      seenLog = log.text().size();
      seenOut = output.size();
    }
    if (frame < waitUntil) return;
    if (act < s.acts.size()) {
      const Act& a = s.acts[act++];
      switch (a.kind) {
        case Act::MOVE: XTestFakeMotionEvent(display, -1, window.x + a.x, window.y + a.y, CurrentTime); break;
        case Act::PRESS: XTestFakeButtonEvent(display, 1, True, CurrentTime); break;
        case Act::RELEASE: XTestFakeButtonEvent(display, 1, False, CurrentTime); break;
        case Act::FLICK:
          XTestFakeMotionEvent(display, -1, window.x + a.x, window.y + a.y, CurrentTime);
          XTestFakeButtonEvent(display, 1, False, CurrentTime);
          break;
        case Act::KEY:
          XTestFakeKeyEvent(display, XKeysymToKeycode(display, a.key), True, CurrentTime);
          heldKey = a.key;
          break;
        case Act::SHOT:
          p.shots[a.shot] = grabWindow(display, window);
          keepScreen(a.shot, p.shots[a.shot]);
          break;
        case Act::IDLE: break;
      }
      XSync(display, False);
      return;
    }
    // The step's acts are done: a retried step looks for its own mark before it counts as done.
    if (s.until && !said(s.until) && ++tries < s.tries) {
      act = 0;
      waitUntil = frame + s.pause;
      return;
    }
    ++step;
    p.stepsDone = step;
    act = 0;
    tries = 0;
    waitUntil = -1;
  };
  p.run = runGame(instance, options);
  XCloseDisplay(display);
  p.log = gameLog(instance) + p.run.output;
  return p;
}

size_t after(const std::string& text, const std::string& mark, size_t from) {
  return from == std::string::npos ? std::string::npos : text.find(mark, from);
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

TEST(Powers, APersonCastsEveryPowerTheDemoUnlocksAndEachActs) {
  DRAWN_NEED_DISPLAY();
  const Played p = play();
  const std::string& log = p.log;
  ASSERT_EQ(p.stepsDone, personsRun().size()) << "the run stopped at step " << p.stepsDone << "\n" << tail(log);
  EXPECT_FALSE(p.run.killed) << p.run.output;

  // The totem: placed (paid 150) and raised, lowered and raised again by key 2 (100, then 50).
  const size_t placed = log.find("Transactions: God Power 150");
  ASSERT_NE(placed, std::string::npos);
  const size_t champion = after(log, "Champion: ", placed);
  ASSERT_NE(champion, std::string::npos) << "no champion was made";
  EXPECT_NE(after(log, "Transactions: God Power 400", placed), std::string::npos);
  const size_t lowered = after(log, "Totem: lowered", champion);
  ASSERT_NE(lowered, std::string::npos);
  EXPECT_NE(after(log, "Totem: raised", lowered), std::string::npos);

  // Beautify and the finger, paid when chosen; the finger struck the crowd, lifted and flung.
  EXPECT_NE(log.find("Transactions: God Power 1000"), std::string::npos);
  const size_t finger = log.find("Transactions: God Power 3500");
  ASSERT_NE(finger, std::string::npos);
  EXPECT_NE(after(log, "Finger of God: struck", finger), std::string::npos);
  EXPECT_NE(after(log, "Finger of God: lifted", finger), std::string::npos);
  EXPECT_NE(after(log, "Finger of God: flung a follower", finger), std::string::npos)
      << log.substr(finger, std::min<size_t>(20000, log.size() - finger));

  // The swamp: paid when placed, started, its puddles appearing.
  const size_t swamp = log.find("Transactions: God Power 6000");
  ASSERT_NE(swamp, std::string::npos);
  EXPECT_NE(after(log, "Swamp Init: ", swamp), std::string::npos);
  EXPECT_NE(after(log, "new swamp puddle pos", swamp), std::string::npos);

  // The meteor: paid when thrown, flying, struck with the ground under it dug (fewer steps than
  // before), sliding, settled.
  const size_t meteor = log.find("Transactions: God Power 10000");
  ASSERT_NE(meteor, std::string::npos);
  const size_t flying = after(log, "Meteor: flying", meteor);
  ASSERT_NE(flying, std::string::npos);
  const size_t struck = after(log, "Meteor: struck", flying);
  ASSERT_NE(struck, std::string::npos);
  float before = 0.0f, now = 0.0f;
  const std::string line = log.substr(struck, log.find('\n', struck) - struck);
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("from "), "from %f to %f", &before, &now), 2) << line;
  EXPECT_LT(now, before) << line;
  EXPECT_NE(after(log, "Meteor: settled", struck), std::string::npos);

  // The settlement temple and the statue of fertility (a temple of kind 3), finished.
  EXPECT_NE(log.find("Transactions: God Power 50\n"), std::string::npos);
  EXPECT_NE(log.find("Temple complete: kind 3 "), std::string::npos);
  EXPECT_EQ(log.find("Bad card"), std::string::npos);

  // One grab a power, kept to be looked at; the countdown's plate at the top of the screen while the
  // beautify stroke runs, against its reference.
  for (const auto& [name, image] : p.shots) {
    ASSERT_EQ(image.width, 1280) << name;
    keepScreen(name, image);
  }
  ASSERT_EQ(p.shots.count("powers_beautify"), 1u);
  ASSERT_EQ(p.shots.count("powers_finger"), 1u);
  for (const char* name : {"powers_beautify", "powers_finger"}) {
    const Image& image = p.shots.at(name);
    const uint8_t* plate = image.at(kPlate.left + 4, (kPlate.top + kPlate.bottom) / 2);
    EXPECT_GT(plate[0], 150) << name << ": no countdown plate";
    EXPECT_GT(plate[1], 150) << name << ": no countdown plate";
  }
  expectScreenReference("powers_countdown", crop(p.shots.at("powers_finger"), kPlate));
}

}  // namespace
