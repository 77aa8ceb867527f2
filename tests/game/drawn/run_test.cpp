// The demo run as a user runs it, in capture mode: what its start shows in the logs, the same world
// without a display, and the window closed by the user.
#include <gtest/gtest.h>

#include "game/drawn/drawn_run.h"
#include "support/xvfb.h"

namespace {

using namespace drawn;

// 3 s of game time at the capture mode's step of 33 ms a frame.
constexpr int kThreeSecondsOfFrames = 3000 / 33;

std::string ranUntil(int frame) { return "capture: the run ended after frame " + std::to_string(frame) + "\n"; }

// The HUD's movie has registered and laid itself out (the handshake's end) when the manager enters
// its first visibility mode; the level's start is heard through the sound stand-in on the mixer.
TEST(DrawnRun, TheHudHandshakeEndsWithinThreeSecondsAndTheLevelStartIsHeard) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  instance.settings("CaptureMode = 1\nCaptureQuitFrame = " + std::to_string(kThreeSecondsOfFrames) +
                    "\nSoundLogChannels = 1\n");
  instance.prepare();
  const GameRun run = runGame(instance);
  const std::string log = gameLog(instance);
  ASSERT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find(ranUntil(kThreeSecondsOfFrames)), std::string::npos) << run.output;
  EXPECT_NE(log.find("SCALEFORM:: Entereing Game State "), std::string::npos) << log;
  // The store extension starts only beside a store service, which these runs do not have.
  EXPECT_EQ(run.output.find("error loading extension: QxWwise"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Sound channel "), std::string::npos) << "no sound was started\n" << run.output;
  EXPECT_NE(run.output.find("First frame presented at "), std::string::npos) << run.output;
}

// Decision 2: with no display the same world runs the same frames, drawing nothing, and ends well.
TEST(DrawnRun, WithoutADisplayTheSameWorldRunsTheSameFramesAndExitsWithZero) {
  constexpr int kFrames = 60;
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "without a display" : "on a display");
    if (!headless && !testsupport::ensureDisplay()) {
      if (std::getenv("VARNOK_REQUIRE_DISPLAY")) ADD_FAILURE() << "no display and no Xvfb";
      continue;
    }
    Instance instance;
    instance.settings("CaptureMode = 1\nCaptureQuitFrame = " + std::to_string(kFrames) + "\n");
    instance.prepare();
    RunOptions options;
    options.headless = headless;
    const GameRun run = runGame(instance, options);
    ASSERT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
    EXPECT_NE(run.output.find(ranUntil(kFrames)), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("An Error Has Occurred"), std::string::npos) << run.output;
    // Only a run on a display presents anything.
    EXPECT_EQ(run.output.find("First frame presented at ") != std::string::npos, !headless) << run.output;
  }
}

// The user closes the window (as a window manager asks it to close): the run ends at once, cleanly.
TEST(DrawnRun, ClosingTheWindowEndsTheRunCleanly) {
  DRAWN_NEED_DISPLAY();
  constexpr int kCloseAt = 30;
  Instance instance;
  instance.settings("CaptureMode = 1\nCaptureQuitFrame = 600\nCaptureHoldFrames = " + std::to_string(kCloseAt) + "\n");
  instance.prepare();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  bool closed = false;
  RunOptions options;
  options.onHold = [&](int) {
    const GameWindow window = findGameWindow(display);
    if (!window.id) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    closed = XSendEvent(display, window.id, False, NoEventMask, &event) != 0;
    XSync(display, False);
  };
  const GameRun run = runGame(instance, options);
  XCloseDisplay(display);
  ASSERT_TRUE(closed) << "the game's window was not found\n" << run.output;
  ASSERT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  // The close arrives during the held frame: that frame or the next is the last.
  const bool endedThere = run.output.find(ranUntil(kCloseAt)) != std::string::npos ||
                          run.output.find(ranUntil(kCloseAt + 1)) != std::string::npos;
  EXPECT_TRUE(endedThere) << run.output;
  EXPECT_EQ(run.output.find("An Error Has Occurred"), std::string::npos) << run.output;
}

}  // namespace
