// A person's input that waits for what the game shows: each cue is a text the game draws (from its
// text box report, "ReportTextBoxes = 1"), and the steps after a cue are sent the given number of
// frames after the first frame that drew it readably, as a person waits for a dialog before
// answering it. The steps of a cue start only once the cue before it has come, so a story whose
// messages take longer on one run than another is still answered when its invitation shows. The
// game's log is read as it grows, while the loader holds each frame.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"

namespace drawn {

// A pointer step whose x is AT_CUE goes to the middle of the cue's text as the game drew it: a
// click on a menu row or a button by its label.
constexpr int AT_CUE = -1;

struct CuedSteps {
  CuedSteps() = default;
  CuedSteps(std::string c, std::vector<PointerStep> s) : cue(std::move(c)), steps(std::move(s)) {}
  std::string cue;  // empty: from the first held frame
  std::vector<PointerStep> steps;  // frames counted from the cue's first frame
  // Called once, at the frame this many frames after the cue (-1: never), on the test's thread
  // while the loader holds that frame: what a person does that is not one key or click.
  std::function<void()> action;
  int actionAt = -1;
  int cueFrame = -1;  // the frame the cue first showed; -1 while it has not
  int cueX = 0, cueY = 0;  // the middle of the cue's text there
};

class CuedInput {
 public:
  CuedInput(const Instance& instance, Display* display, std::vector<CuedSteps> phases)
      : instance_(instance), display_(display), phases_(std::move(phases)) {}

  // The options of a run that sends the phases' steps and quits once `last` frames have passed
  // since the last phase's cue (or at the limit when a cue never showed).
  // A cue that has not shown within `wait` frames of the one before it ends the run as well: the
  // screen it waits for is not coming.
  RunOptions options(int last, int wait = 700, int limitSeconds = 900) {
    RunOptions o;
    o.limitSeconds = limitSeconds;
    o.onHold = [this](int frame) { hold(frame); };
    o.quitAfterHold = [this, last, wait] {
      if (phases_.empty()) return true;
      if (phases_.back().cueFrame >= 0) return frame_ >= phases_.back().cueFrame + last;
      int since = -1;
      for (const CuedSteps& p : phases_)
        if (p.cueFrame >= 0) since = p.cueFrame;
      return since >= 0 && frame_ >= since + wait;
    };
    return o;
  }
  const std::vector<CuedSteps>& phases() const { return phases_; }
  // The frame at which phase i's step at `offset` was sent (-1 when its cue never showed).
  int at(size_t phase, int offset) const {
    return phases_[phase].cueFrame < 0 ? -1 : phases_[phase].cueFrame + offset;
  }

 private:
  void readLog() {
    const std::string path = logPath();
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(read_));
    std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_ += more.size();
    pending_ += more;
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      line(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }
  std::string logPath() {
    if (!log_.empty()) return log_;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(instance_.path(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("verbose_", 0) == 0 && e.path().extension() == ".log") log_ = e.path().string();
    }
    return log_;
  }
  void line(const std::string& text) {
    static const std::string kHead = "Text boxes at frame ";
    if (const size_t at = text.find(kHead); at != std::string::npos) {
      reportFrame_ = std::atoi(text.c_str() + at + kHead.size());
      return;
    }
    const size_t alpha = text.find(" alpha ");
    if (text.find("Text box ") == std::string::npos || alpha == std::string::npos) return;
    if (std::atoi(text.c_str() + alpha + 7) < 64) return;
    CuedSteps* next = waiting();
    if (!next || next->cue.empty() || text.find(next->cue, alpha) == std::string::npos) return;
    next->cueFrame = reportFrame_;
    int l = 0, t = 0, r = 0, b = 0;
    if (std::sscanf(text.c_str() + text.find("Text box ") + 9, "%d,%d,%d,%d", &l, &t, &r, &b) == 4) {
      next->cueX = (l + r) / 2;
      next->cueY = (t + b) / 2;
    }
  }
  CuedSteps* waiting() {
    for (CuedSteps& p : phases_)
      if (p.cueFrame < 0) return &p;
    return nullptr;
  }
  void hold(int frame) {
    frame_ = frame;
    if (CuedSteps* next = waiting(); next && next->cue.empty()) next->cueFrame = frame;
    readLog();
    // The actions first: one may tell where the game's window has gone (to another size).
    for (const CuedSteps& p : phases_) {
      if (p.cueFrame < 0) break;
      if (p.action && p.actionAt >= 0 && p.cueFrame + p.actionAt == frame) p.action();
    }
    const GameWindow window = findGameWindow(display_, width_, height_);
    if (!window.id) return;
    for (const CuedSteps& p : phases_) {
      if (p.cueFrame < 0) break;
      for (const PointerStep& s : p.steps) {
        if (p.cueFrame + s.frame != frame) continue;
        switch (s.kind) {
          case PointerStep::MOVE: {
            // A hand's rest at the corner (1200, 700 of 1280 x 720) is the smaller window's corner.
            const int x = std::min(s.x == AT_CUE ? p.cueX : s.x, width_ - 8);
            const int y = std::min(s.x == AT_CUE ? p.cueY : s.y, height_ - 8);
            XTestFakeMotionEvent(display_, -1, window.x + x, window.y + y, CurrentTime);
            break;
          }
          // The presses, keys and wheel notches are sent as every drawn run sends them.
          case PointerStep::PRESS:
          case PointerStep::RELEASE:
          case PointerStep::KEY_DOWN:
          case PointerStep::KEY_UP:
          case PointerStep::WHEEL_UP:
          case PointerStep::WHEEL_DOWN: sendStep(display_, window, s); break;
        }
      }
    }
    XSync(display_, False);
    if (const int ms = frameMs.load(); ms > 0) ::usleep(static_cast<useconds_t>(ms) * 1000);
  }

 public:
  // While above 0, every held frame lasts at least this many milliseconds more: a busy machine's
  // frame, longer than a key typed by a quick hand.
  std::atomic<int> frameMs{0};
  // The window's size, for a run in a window other than 1280 x 720.
  void windowSize(int width, int height) {
    width_ = width;
    height_ = height;
  }

 private:
  const Instance& instance_;
  Display* display_;
  std::vector<CuedSteps> phases_;
  std::string log_;
  size_t read_ = 0;
  std::string pending_;
  int reportFrame_ = -1;
  int frame_ = -1;
  int width_ = 1280, height_ = 720;
};

// A key pressed and let go a frame later, the pointer resting on the window so the key reaches it.
inline std::vector<PointerStep> keyTap(int frame, KeySym key, int x = 640, int y = 640) {
  return {{frame, PointerStep::MOVE, x, y}, {frame, PointerStep::KEY_DOWN, 0, 0, key},
          {frame + 1, PointerStep::KEY_UP, 0, 0, key}};
}

// A click, the pointer then taken off to the window's corner, as a hand does.
inline std::vector<PointerStep> tapAt(int frame, int x, int y) {
  std::vector<PointerStep> s = click(frame, x, y);
  s.push_back({frame + 2, PointerStep::MOVE, 1200, 700});
  return s;
}

// A click on the cue's text (a menu row, a button by its label).
inline std::vector<PointerStep> tapCue(int frame) { return tapAt(frame, AT_CUE, 0); }

inline void append(std::vector<PointerStep>& to, const std::vector<PointerStep>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace drawn
