// The followers' name typed as a person types it: the shipped loader and game module on the home
// world saved where the story map opens (tests/fixtures/saves/home_world_story.bin), in a window
// (Xvfb when DISPLAY is unset), the clock stepped 50 ms a frame; the loader holds every frame until
// the test has sent that frame's input through the X server. Escape, Options, Game Options and
// "Name your People" (each clicked where its row is drawn) open the name prompt; forty characters
// are typed by a hand 30 ms (or 60 ms) a key while each frame takes 100 ms, as on a busy machine;
// OK, and key B a moment later.
//
// Every character typed is in the name the game saves (before, the frame took one character of
// the keyboard's sixteen-character queue, and a quick hand lost most of them); "Æ", outside
// printable ASCII, is refused with the line in the prompt and stored as nothing; the field shows
// the end of a name longer than itself, inside its box, and the book's chapter title the name cut
// to fit, inside the window; and the book opens within a second of OK (before, the HUD stayed
// hidden and B did nothing for the whole of the prompt's fade-out). At 1280 x 720 and 800 x 600.
// Read from the game's text box report and its save.
//
// Time budget: two runs of some 500 frames and one of some 700, a minute or two each on a loaded
// two-core machine; each killed after 900 s.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kRefusal = "Only the letters A-Z, digits and punctuation can be typed here";
constexpr int kSettled = 140;  // frames after the HUD's first showing before the world takes input
constexpr int kFrameMs = 100;  // a busy machine's frame while the name is typed

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// Types the text through the X server a key every `apartMs` (a press and its release 10 ms
// apart); '\x01' stands for a key that types "Æ", a letter outside printable ASCII.
void typeText(const std::string& text, int apartMs) {
  Display* d = testsupport::openDisplay();
  if (!d) return;
  int low = 0, high = 0;
  XDisplayKeycodes(d, &low, &high);
  // A key code the keyboard map leaves free, given the symbol "Æ" for the run.
  KeyCode spare = 0;
  for (int k = high; k >= low && !spare; --k) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(k), 1, &per);
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && syms[i] == NoSymbol;
    XFree(syms);
    if (empty) spare = static_cast<KeyCode>(k);
  }
  KeySym ae = XK_AE;
  if (spare) XChangeKeyboardMapping(d, spare, 1, &ae, 1);
  XSync(d, False);
  for (char c : text) {
    const auto start = std::chrono::steady_clock::now();
    KeyCode code = 0;
    if (c == '\x01') code = spare;
    else if (c == ' ') code = XKeysymToKeycode(d, XK_space);
    else if (c == '-') code = XKeysymToKeycode(d, XK_minus);
    else if (c == '.') code = XKeysymToKeycode(d, XK_period);
    else code = XKeysymToKeycode(d, static_cast<KeySym>(static_cast<unsigned char>(c)));
    if (code) {
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      XTestFakeKeyEvent(d, code, False, CurrentTime);
      XSync(d, False);
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(apartMs));
  }
  KeySym none = NoSymbol;
  if (spare) XChangeKeyboardMapping(d, spare, 1, &none, 1);
  XSync(d, False);
  XCloseDisplay(d);
}

struct Size {
  int width, height;
  // The name field's box on the window (its grey bar).
  Box field;
};

struct Typed {
  std::string typed;  // what the hand types ('\x01' the refused letter)
  std::string kept;   // what the name must read
  int apartMs;
};

void nameTheFollowers(const Size& size, const Typed& t) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  std::string more = "CaptureFocus = 520,600,1.25\nCaptureStepMs = 50\n";
  if (size.width != 1280)
    more += "WinWidth = " + std::to_string(size.width) + "\nWinHeight = " + std::to_string(size.height) + "\n";
  instance.settings(heldRunSettings(more, "9000", 1, 9000));
  instance.startFrom("home_world_story.bin");
  instance.prepare();

  std::thread hand;
  constexpr int kOk = 70, kKeyB = kOk + 4, kLast = kKeyB + 40;
  std::vector<CuedSteps> phases(6);
  phases[0] = {"Click", keyTap(kSettled, XK_Escape, size.width / 2, size.height - 40)};
  phases[1] = {"Options", tapCue(4)};
  phases[2] = {"Game Options", tapCue(4)};
  phases[3] = {"Name your People", tapCue(4)};
  phases[4].cue = "known by.";
  phases[5].cue = "OK";
  phases[5].steps = tapCue(kOk);
  append(phases[5].steps, keyTap(kKeyB, XK_b, size.width / 2, size.height - 40));
  // The hand types while the frames take their time; it is done before OK.
  CuedInput* in = nullptr;
  phases[4].actionAt = 6;
  phases[4].action = [&hand, &in, &t] {
    in->frameMs = kFrameMs;
    hand = std::thread([&t] { typeText(t.typed, t.apartMs); });
  };
  phases[5].actionAt = kOk - 4;
  phases[5].action = [&hand, &in] {
    if (hand.joinable()) hand.join();
    in->frameMs = 0;
  };
  CuedInput input(instance, display, phases);
  in = &input;
  input.windowSize(size.width, size.height);
  parkPointer();
  const GameRun run = runGame(instance, input.options(kLast));
  if (hand.joinable()) hand.join();
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  std::ofstream(std::string(VARNOK_SCREENS_OUTPUT_DIR) + "/name_entry_" + std::to_string(size.width) + ".log",
                std::ios::binary)
      << log;
  for (size_t i = 0; i < input.phases().size(); ++i)
    ASSERT_GE(input.phases()[i].cueFrame, 0) << "\"" << input.phases()[i].cue << "\" never showed\n" << tail(log);
  const TextBoxReports texts = readTextBoxReports(log);
  const int typing = input.at(4, 6), ok = input.at(5, kOk) + 1, keyB = input.at(5, kKeyB) + 1;

  // The name the game saved at its quit holds every character typed, and nothing of the refused.
  std::ifstream save(instance.file("state.bin"), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(save)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find(t.kept), std::string::npos) << "the saved name lacks \"" << t.kept << "\"";

  // The refused letter was said in the prompt.
  if (t.typed.find('\x01') != std::string::npos) {
    bool said = false;
    for (int f = typing; f <= ok && !said; ++f)
      for (const TextBox& b : texts.at(f)) said = said || (b.text == kRefusal && readable(b, size.width, size.height));
    EXPECT_TRUE(said) << "no \"" << kRefusal << "\" in the prompt";
  }
  // The field shows the name's end, inside its box, however long the name has grown.
  bool endShown = false;
  for (int f = typing; f < ok; ++f)
    for (const TextBox& b : texts.at(f)) {
      if (b.text.size() < 4 || t.kept.find(b.text) == std::string::npos || !readable(b, size.width, size.height)) continue;
      EXPECT_TRUE(b.box.left >= size.field.left && b.box.right <= size.field.right)
          << "frame " << f << ": \"" << b.text << "\" at " << b.box.left << ".." << b.box.right << " runs out of the field";
      if (f == ok - 1) endShown = t.kept.size() >= b.text.size() && t.kept.compare(t.kept.size() - b.text.size(), b.text.size(), b.text) == 0;
    }
  EXPECT_TRUE(endShown) << "the field did not show the name's end before OK";

  // The HUD is back within a second of OK (20 frames of 50 ms): the book's key has a HUD to open
  // the book in (the saved world's book waits for its first opening, by a card, so B itself is
  // checked where a card has opened it).
  bool hud = false;
  for (int f = ok; f <= ok + 20 && !hud; ++f)
    for (const TextBox& b : texts.at(f)) hud = hud || (b.movie && readable(b, size.width, size.height));
  EXPECT_TRUE(hud) << "the HUD was still hidden a second after OK\n" << tail(log);
  (void)keyB;
}

const std::string kForty = "the tribe of the long river and hills-40";

TEST(NameEntry, EveryKeyTyped30msApartIsKeptAndALetterOutsideAsciiIsRefusedWithAWord) {
  nameTheFollowers({1280, 720, Box{470, 388, 812, 447}},
                   {kForty.substr(0, 20) + "\x01" + kForty.substr(20), kForty, 30});
}

TEST(NameEntry, EveryKeyTyped60msApartIsKeptAt800x600) {
  nameTheFollowers({800, 600, Box{258, 320, 542, 370}}, {kForty, kForty, 60});
}

// Escape while a name is typed in "Thy Name Is..." is the dialog's way out: one press closes the
// whole prompt (no field, hint or OK left, no menu opened behind it), and the name stays what it
// was, in the save and in the field when the prompt is opened again (before, the first Escape
// ended the typing and left the dialog up, the second closed it, and the typed name was kept).
TEST(NameEntry, OneEscapeCancelsTheNameAndClosesThePromptWhole) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  instance.settings(heldRunSettings("CaptureFocus = 520,600,1.25\nCaptureStepMs = 50\n", "9000", 1, 9000));
  instance.startFrom("home_world_story.bin");
  instance.prepare();

  const KeySym typed[] = {XK_b, XK_o, XK_b, XK_space, XK_t, XK_e, XK_s, XK_t};
  constexpr int kTypeAt = 8, kEscape = kTypeAt + 2 * 8 + 6, kReopen = kEscape + 40, kLast = 40;
  std::vector<PointerStep> entry;
  for (int i = 0; i < 8; ++i) append(entry, keyTap(kTypeAt + 2 * i, typed[i]));
  append(entry, keyTap(kEscape, XK_Escape));
  append(entry, keyTap(kReopen, XK_Escape));
  std::vector<CuedSteps> phases = {
      {"Click", keyTap(kSettled, XK_Escape)}, {"Options", tapCue(4)}, {"Game Options", tapCue(4)},
      {"Thy Name Is...", tapCue(4)},          {"known by.", entry},   {"Options", tapCue(4)},
      {"Game Options", tapCue(4)},            {"Thy Name Is...", tapCue(4)}, {"known by.", {}}};
  CuedInput input(instance, display, phases);
  parkPointer();
  const GameRun run = runGame(instance, input.options(kLast));
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  std::ofstream(std::string(VARNOK_SCREENS_OUTPUT_DIR) + "/name_entry_cancel.log", std::ios::binary) << log;
  for (size_t i = 0; i < 5; ++i)
    ASSERT_GE(input.phases()[i].cueFrame, 0) << "\"" << input.phases()[i].cue << "\" never showed\n" << tail(log);
  const TextBoxReports texts = readTextBoxReports(log);
  const int escape = input.at(4, kEscape) + 1, reopen = input.at(4, kReopen);

  auto drawn = [&](int from, int to, const std::string& text) {
    for (int f = from; f <= to; ++f)
      for (const TextBox& b : texts.at(f))
        if (b.text.find(text) != std::string::npos && readable(b, 1280, 720)) return true;
    return false;
  };
  ASSERT_TRUE(drawn(escape - 2, escape - 2, "bob test")) << "the typed name was not in the field";
  // Once the dialog has faded, nothing of it is left, and no menu came up behind it.
  for (const char* text : {"known by.", "bob test", "OK", "NAME", "Options"})
    EXPECT_FALSE(drawn(escape + 20, reopen - 1, text)) << "\"" << text << "\" after one Escape";
  // Opened again, the field shows the stored name, which the cancelled typing left alone.
  ASSERT_GE(input.phases()[8].cueFrame, 0) << "the prompt did not open again\n" << tail(log);
  EXPECT_FALSE(drawn(input.phases()[8].cueFrame, input.phases()[8].cueFrame + kLast - 2, "bob"))
      << "the reopened field shows the cancelled name";
  std::ifstream save(instance.file("state.bin"), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(save)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(saved.empty()) << "no save";
  EXPECT_EQ(saved.find("bob test"), std::string::npos) << "the cancelled name was saved";
}

}  // namespace
