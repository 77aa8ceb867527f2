// A person's input counted from a moment of the game rather than from its first frame: the loader
// holds every frame, the test reads the game's log as it grows, and once the log first shows the
// moment (the HUD up over a loaded world, a test script done) the steps are sent through the X
// server frame by frame from there. Start-up takes another count of frames at each clock step and
// screen size; counted from the moment, one list of steps serves them all.
#pragma once

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"

namespace drawn {

// The settings line that holds every frame for the test.
constexpr const char* kHoldEveryFrame = "CaptureHoldFrames = 1-10000000\n";

// The game's log read as it grows, from where the last read stopped.
class LogFollower {
 public:
  explicit LogFollower(const Instance& instance) : instance_(instance) {}
  const std::string& text() {
    if (path_.empty()) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(instance_.path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("verbose_", 0) == 0 && entry.path().extension() == ".log") path_ = entry.path().string();
      }
      if (path_.empty()) return text_;
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(text_.size()));
    text_.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return text_;
  }

 private:
  const Instance& instance_;
  std::string path_;
  std::string text_;
};

// One connection to the display held for the rest of the test program. A server whose last client
// leaves resets itself, and a connection opened as it did so has been left unanswered for good
// (XOpenDisplay waiting while the server sat idle); with one client always there it never resets.
inline Display* heldDisplay() {
  static Display* const display = testsupport::openDisplay();
  return display;
}

// True once the HUD has entered a home world's state (the root shown).
inline bool hudIsUp(const std::string& log) {
  return log.find("SCALEFORM:: Entereing Game State 2") != std::string::npos ||
         log.find("SCALEFORM:: Entereing Game State 5") != std::string::npos;
}

struct PacedRun {
  GameRun run;
  std::string log;
  int start = -1;             // the frame whose hold first saw the moment; -1 when it never came
  std::vector<size_t> notes;  // the log's length at each noted frame, in the order noted
};

// Runs the game on the prepared instance (its settings hold every frame: kHoldEveryFrame): once
// `moment` holds of the log, each step is sent at its frame counted from there, the log's length is
// noted at each frame of `noteAt`, and the game is asked to quit after the frame `last`.
inline PacedRun runPaced(const Instance& instance, WindowSize size,
                         const std::function<bool(const std::string&)>& moment, const std::vector<PointerStep>& steps,
                         const std::vector<int>& noteAt, int last, int limitSeconds = 600) {
  PacedRun paced;
  Display* display = heldDisplay();
  if (!display) {
    paced.run.output = "no display";
    return paced;
  }
  LogFollower follower(instance);
  bool done = false;
  RunOptions options;
  options.limitSeconds = limitSeconds;
  options.onHold = [&](int frame) {
    if (paced.start < 0) {
      if (!moment(follower.text())) return;
      paced.start = frame;
    }
    const int at = frame - paced.start;
    if (std::find(noteAt.begin(), noteAt.end(), at) != noteAt.end()) paced.notes.push_back(follower.text().size());
    const GameWindow window = findGameWindow(display, size.width, size.height);
    if (window.id) {
      for (const PointerStep& s : steps)
        if (s.frame == at) sendStep(display, window, s);
      XSync(display, False);
    }
    if (at >= last) done = true;
  };
  options.quitAfterHold = [&done] { return done; };
  parkPointer();
  paced.run = runGame(instance, options);
  paced.log = gameLog(instance);
  return paced;
}

}  // namespace drawn
