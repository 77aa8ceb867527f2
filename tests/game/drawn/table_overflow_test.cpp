// A balance table with more rows than it has room for, as a person meets it: the shipped loader and
// game module on a copy of the demo data whose housevalues.csv has one row past the table's room,
// in a window (Xvfb when DISPLAY is unset). Each error report of the run is a modal dialog on the X
// server that holds the game until it is answered; the test watches the server for every dialog
// window mapped, clicks its Continue button through XTest as a person would, and counts them. The
// one extra row is one dialog that names the file, not one for each of its 39 fields.
//
// Time budget: one run of 30 frames after the start, a few seconds even in the sanitizer build.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/drawn/drawn_run.h"

namespace {

using namespace drawn;

constexpr char kHouseValues[] = "balancefiles_b1.4/desktop/balance/housevalues.csv";
constexpr char kOverflow[] = "HouseValues.csv has 33 rows; the table takes 32; the rest are left out";

std::string wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shipped rows repeated until the file has this many.
std::string rowsUpTo(const std::string& shipped, size_t rows) {
  std::istringstream in(shipped);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  std::string out = lines[0];
  for (size_t i = 0; i < rows; ++i) out += lines[1 + i % (lines.size() - 1)];
  return out;
}

// A dialog's window may be gone by the time its properties are read: that error is no fault.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Watches the server for the error dialogs the game maps, on a connection and thread of its own,
// and answers each with a click on its Continue button (set 0 shows that button alone, at the
// window's middle less 35 pixels, 35 above its foot, 75 x 23). Each dialog is counted once, when it
// is mapped; one that is still open after a while is clicked again.
class DialogAnswerer {
 public:
  DialogAnswerer() : display_(testsupport::openDisplay()) {
    if (!display_) return;
    previous_ = XSetErrorHandler(ignoreXError);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~DialogAnswerer() { stop(); }
  bool ready() const { return display_ != nullptr; }
  // Ends the watch; the texts of the dialogs seen, in order.
  std::vector<std::string> stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) {
      XCloseDisplay(display_);
      XSetErrorHandler(previous_);
      display_ = nullptr;
    }
    return texts_;
  }

 private:
  std::string dialogText(Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_ZYR_DIALOG_TEXT", False), 0, 1 << 16, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
      text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  }

  void clickContinue(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), a.width / 2 - 35 + 37, a.height - 35 + 11, &x,
                          &y, &child);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  void run() {
    using Clock = std::chrono::steady_clock;
    Window open = 0;  // the dialog answered last, until it goes
    auto clicked = Clock::now();
    while (!stopping_) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MapNotify) {
          const std::string text = dialogText(e.xmap.window);
          if (text.empty()) continue;
          texts_.push_back(text);
          open = e.xmap.window;
          // The dialog draws and takes the focus as it is mapped: the click follows a moment later.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          clickContinue(open);
          clicked = Clock::now();
        } else if ((e.type == UnmapNotify && e.xunmap.window == open) ||
                   (e.type == DestroyNotify && e.xdestroywindow.window == open)) {
          open = 0;
        }
      }
      if (open && Clock::now() - clicked > std::chrono::seconds(2)) {
        clickContinue(open);
        clicked = Clock::now();
      }
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      poll(&p, 1, 20);
    }
  }

  Display* display_;
  XErrorHandler previous_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::vector<std::string> texts_;
  std::thread thread_;
};

TEST(TableOverflow, OneRowPastTheRoomOfHouseValuesIsOneDialogThatNamesTheFile) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  instance.replaceData(kHouseValues, rowsUpTo(wholeFile(instance.file(kHouseValues)), 33));
  instance.settings("CaptureMode = 1\nCaptureQuitFrame = 30\n");
  instance.prepare();
  DialogAnswerer answerer;
  ASSERT_TRUE(answerer.ready()) << "no connection to the display";
  const GameRun run = runGame(instance);
  const std::vector<std::string> dialogs = answerer.stop();
  ASSERT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output.substr(0, 4000);
  EXPECT_NE(run.output.find("capture: the run ended after frame 30"), std::string::npos) << run.output.substr(0, 4000);
  EXPECT_EQ(run.output.find("no dialog shown"), std::string::npos) << "the reports are shown on the screen";
  ASSERT_EQ(dialogs.size(), 1u) << (dialogs.empty() ? "" : dialogs[0]);
  EXPECT_NE(dialogs[0].find(kOverflow), std::string::npos) << dialogs[0];
}

}  // namespace
