// What the game draws, as a user sees it: the loader program runs the demo data in capture mode
// (stepped clock, fixed seed, held camera) on Xvfb, the loader reads the window back from the X
// server, and each picture is compared with its reference in tests/fixtures/screens. A failed
// comparison leaves the capture and a difference image (the reference in grey, differing pixels in
// red) in build/screens_output.
//
// With VARNOK_UPDATE_SCREENS=1 the tests write the references instead: each run is made three
// times, and a reference is written only when the three captures agree pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "support/xvfb.h"

namespace {

using namespace drawn;

// The settlement scenes start from a saved home world, as a returning player's game does: a fresh
// one flies its intro and keeps the HUD in its first-run mode (4). The save is made by a run
// without a display.
constexpr int kSaveAfterFrames = 100;
// The demo's settlement seen from close by: the camera held between the players' start and the small
// hill east of it, where the drags sculpt.
constexpr const char* kCloseFocus = "CaptureFocus = 505,560,2.2\n";
// The players' start itself, so that the followers and their first abodes stand within the range at
// which objects are drawn.
constexpr const char* kSettlementFocus = "CaptureFocus = 468,560,2.2\n";
// The splash pages take the first 90 frames or so.
constexpr int kOverviewFrame = 150;
constexpr int kCloseFrame = 105;
constexpr int kHudFrame = 120;
// The drag: held frame by frame from kDragStart, pressed there and released kDragFrames later.
constexpr int kDragStart = 125;
constexpr int kDragFrames = 10;
constexpr int kAfterDragFrame = 160;
constexpr int kLastFrame = 160;
// The drag on the window, in its own coordinates: from the outer edge of that hill, outwards, about
// twice as far as raising one step of land takes at this zoom. A drag that overshoots further
// stretches the sculpt and pans the camera with the rest, which moves the whole picture.
constexpr int kDragFromX = 1000, kDragFromY = 380;
constexpr int kDragToX = 970, kDragToY = 380;
// The HUD's population bar and the belief counter below it, and the gems counter (window
// coordinates), whose counts a sculpt changes.
const Box kHudCounters[] = {{0, 0, 360, 110}, {1020, 0, 1279, 90}};

// Compares a capture with its scene's reference, or writes the reference when updating.
void expectMatchesReference(const std::string& scene, const Image& capture) {
  ASSERT_FALSE(capture.empty()) << scene << ": no capture";
  EXPECT_EQ(capture.width, 1280) << scene;
  EXPECT_EQ(capture.height, 720) << scene;
  expectScreenReference(scene, capture);
}

// One configuration of the game, run and its captures read back.
struct Captured {
  GameRun run;
  std::map<int, Image> frames;
  std::string log;
};

Captured runAndRead(Instance& instance, const std::vector<int>& frames, const RunOptions& options = {}) {
  Captured result;
  std::string list;
  for (int frame : frames) list += (list.empty() ? "" : ",") + std::to_string(frame);
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\nCaptureFrames = ") + list + "\n" +
                    kMatchedRunSettings);
  instance.prepare();
  parkPointer();
  result.run = runGame(instance, options);
  for (int frame : frames) result.frames[frame] = readPng(instance.file(captureName(frame)));
  result.log = gameLog(instance);
  // Nothing of a run stays behind for the next one.
  for (const auto& entry : fs::directory_iterator(instance.path()))
    if (testsupport::IsRunOutput(entry.path().filename().string()) && !fs::is_symlink(entry.path())) fs::remove(entry.path());
  return result;
}

// A configuration made by `make`, run once, or three times when the references are being written,
// in which case the three must agree pixel for pixel before anything is trusted.
Captured runScene(const std::function<void(Instance&)>& make, const std::vector<int>& frames,
                  const std::function<RunOptions(Instance&)>& options = nullptr) {
  const int runs = updatingScreens() ? 3 : 1;
  Captured first;
  for (int i = 0; i < runs; ++i) {
    Instance instance;
    make(instance);
    Captured c = runAndRead(instance, frames, options ? options(instance) : RunOptions{});
    if (i == 0) {
      first = std::move(c);
      continue;
    }
    for (int frame : frames) {
      const Difference d = compare(c.frames[frame], first.frames[frame]);
      EXPECT_TRUE(d.sameSize && d.differing == 0)
          << "frame " << frame << " of run " << i + 1 << " differs from the first run: " << describe(d);
    }
  }
  return first;
}

void expectCleanRun(const Captured& c, int lastFrame) {
  EXPECT_TRUE(c.run.exitedWithZero()) << "status " << c.run.status << "\n" << c.run.output;
  EXPECT_EQ(c.run.output.find(kClockRanOn), std::string::npos) << c.run.output;
  EXPECT_NE(c.run.output.find("capture: the run ended after frame " + std::to_string(lastFrame) + "\n"),
            std::string::npos)
      << c.run.output;
  // The store extension starts only beside a store service, which these runs do not have.
  EXPECT_EQ(c.run.output.find("error loading extension: QxWwise"), std::string::npos) << c.run.output;
  EXPECT_EQ(c.run.output.find("An Error Has Occurred"), std::string::npos) << c.run.output;
}

// Runs the world without a display until it has saved, and leaves the save in the folder.
void saveHomeWorld(Instance& instance) {
  instance.settings("CaptureMode = 1\nCaptureSeed = 1\nCaptureQuitFrame = " + std::to_string(kSaveAfterFrames) + "\n");
  instance.prepare();
  RunOptions options;
  options.headless = true;
  const GameRun run = runGame(instance, options);
  EXPECT_TRUE(run.exitedWithZero()) << run.output;
  EXPECT_TRUE(fs::exists(instance.file("state.bin"))) << "the world was not saved\n" << run.output;
  instance.clearSettings();
  for (const auto& entry : fs::directory_iterator(instance.path())) {
    const std::string name = entry.path().filename().string();
    if (testsupport::IsRunOutput(name) && name != "state.bin" && !fs::is_symlink(entry.path())) fs::remove(entry.path());
  }
}

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    DRAWN_NEED_DISPLAY();
  }
};

TEST_F(Screens, TheLandscapeOverviewAtStartMatchesItsReference) {
  const Captured c = runScene(
      [](Instance& i) { i.settings("CaptureQuitFrame = " + std::to_string(kOverviewFrame) + "\n"); },
      {kOverviewFrame});
  expectCleanRun(c, kOverviewFrame);
  expectMatchesReference("overview", c.frames.at(kOverviewFrame));
}

// Where the HUD's movie file places a top-level clip ("clip root.<name> x=.. y=.. w=.. h=.."), as a
// box of window pixels (the movie's stage is the window's size).
Box moviePlacement(const std::string& clip) {
  std::ifstream movie(std::string(VARNOK_SOURCE_DIR) + "/data/scaleform/hud.swf");
  std::string line;
  const std::string wanted = "clip root." + clip + " ";
  while (std::getline(movie, line)) {
    if (line.rfind(wanted, 0) != 0) continue;
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(line.c_str() + wanted.size(), "x=%d y=%d w=%d h=%d", &x, &y, &w, &h) == 4)
      return Box{x, y, x + w - 1, y + h - 1};
  }
  return Box{};
}

// The box of the pixels within `area` that `match` picks.
template <typename Match>
Box boxOf(const Image& image, const Box& area, Match match) {
  Box found;
  for (int y = std::max(area.top, 0); y <= std::min(area.bottom, image.height - 1); ++y)
    for (int x = std::max(area.left, 0); x <= std::min(area.right, image.width - 1); ++x)
      if (match(image.at(x, y))) found.add(x, y);
  return found;
}

// A home world saved by a run without a display, then seen from close by with the camera held.
void makeSettlement(Instance& i, int lastFrame, const char* focus = kCloseFocus) {
  saveHomeWorld(i);
  i.settings(std::string(focus) + "CaptureQuitFrame = " + std::to_string(lastFrame) + "\n");
}

// The settlement from close by, and the HUD once its handshake is done and the loaded world shows
// it in its full mode (2, gem spending held from the start): the population bar and the gems counter.
TEST_F(Screens, TheSettlementAndTheHudInItsFullModeMatchTheirReferences) {
  const Captured still = runScene([](Instance& i) { makeSettlement(i, kHudFrame, kSettlementFocus); }, {kCloseFrame, kHudFrame});
  expectCleanRun(still, kHudFrame);
  expectMatchesReference("settlement", still.frames.at(kCloseFrame));
  expectMatchesReference("hud", still.frames.at(kHudFrame));
  EXPECT_NE(still.log.find("SCALEFORM:: Entereing Game State 2"), std::string::npos) << still.log;

  // The gems counter (blue) and the population bar (green) stand where the movie file puts them.
  const Image& hud = still.frames.at(kHudFrame);
  ASSERT_FALSE(hud.empty());
  struct Panel {
    const char* clip;
    bool (*colour)(const uint8_t*);
  };
  const Panel panels[] = {
      {"mov_Gems", [](const uint8_t* p) { return p[2] > p[0] + 60 && p[2] > 120; }},
      {"mov_Population", [](const uint8_t* p) { return p[1] > p[0] + 40 && p[1] > p[2] + 40; }},
  };
  for (const Panel& panel : panels) {
    const Box placed = moviePlacement(panel.clip);
    ASSERT_FALSE(placed.empty()) << panel.clip << " is not in the movie file";
    const Box around{placed.left - 40, placed.top - 16, placed.right + 40, placed.bottom + 40};
    const Box seen = boxOf(hud, around, panel.colour);
    EXPECT_NEAR(seen.left, placed.left, 2) << panel.clip;
    EXPECT_NEAR(seen.top, placed.top, 2) << panel.clip;
    EXPECT_NEAR(seen.right, placed.right, 2) << panel.clip;
    EXPECT_NEAR(seen.bottom, placed.bottom, 2) << panel.clip;
  }
}

// The land's pixels are its layers' colours from the colour picture, lit and fogged. The settlement
// is drawn three times: with the demo's picture, and with the picture made a uniform dark and a
// uniform light grey. Light, detail and shade scale a layer's colour and the fog adds to it, so the
// two greys give each land pixel's gain and offset, and undoing them on the demo's picture must
// give back a colour of that picture. The gain must also be about the same in the three channels:
// the demo's light is white and its ambient nearly grey.
TEST_F(Screens, TheLandShowsTheColoursOfTheColourPictureUnderItsLight) {
  if (updatingScreens()) GTEST_SKIP() << "writing references";
  const std::string pictureName = "sprites/colours_dna.png";
  const Image picture = readPng(std::string(VARNOK_GENERATED_DATA_DIR) + "/" + pictureName);
  ASSERT_FALSE(picture.empty());
  constexpr int kDark = 90, kLight = 170;
  auto settlementWith = [&](int grey) {
    return runScene(
               [&](Instance& i) {
                 if (grey >= 0) {
                   Image uniform = picture;
                   std::fill(uniform.rgb.begin(), uniform.rgb.end(), static_cast<uint8_t>(grey));
                   std::error_code ec;
                   fs::remove(i.file(pictureName), ec);
                   ASSERT_TRUE(writePng(i.file(pictureName), uniform));
                 }
                 makeSettlement(i, kCloseFrame);
               },
               {kCloseFrame})
        .frames.at(kCloseFrame);
  };
  const Image shown = settlementWith(-1), dark = settlementWith(kDark), light = settlementWith(kLight);
  ASSERT_FALSE(shown.empty() || dark.empty() || light.empty());

  // Per land pixel: the gain of each channel and the layer colour it shows.
  std::vector<float> recovered[3], balance[2];
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      float gain[3];
      bool land = true;
      for (int c = 0; c < 3; ++c) {
        gain[c] = static_cast<float>(light.at(x, y)[c] - dark.at(x, y)[c]) / (kLight - kDark);
        land = land && gain[c] > 0.2f;  // what the picture does not colour keeps its pixels
      }
      if (!land) continue;
      for (int c = 0; c < 3; ++c)
        recovered[c].push_back(kDark + static_cast<float>(shown.at(x, y)[c] - dark.at(x, y)[c]) / gain[c]);
      balance[0].push_back(gain[0] / gain[1]);
      balance[1].push_back(gain[2] / gain[1]);
    }
  const size_t landPixels = recovered[0].size();
  ASSERT_GT(landPixels, static_cast<size_t>(shown.width * shown.height / 4)) << "the land fills most of the view";
  auto median = [](std::vector<float>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  EXPECT_NEAR(median(balance[0]), 1.0f, 0.25f) << "red against green gain";
  EXPECT_NEAR(median(balance[1]), 1.0f, 0.25f) << "blue against green gain";

  const float colour[3] = {median(recovered[0]), median(recovered[1]), median(recovered[2])};
  int nearest = 1 << 30;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      int distance = 0;
      for (int c = 0; c < 3; ++c)
        distance = std::max(distance, static_cast<int>(std::fabs(colour[c] - picture.at(x, y)[c])));
      nearest = std::min(nearest, distance);
    }
  EXPECT_LE(nearest, 6) << "the land's colour with its light undone, (" << colour[0] << ", " << colour[1] << ", "
                         << colour[2] << "), is none of the picture's";
}

// The drag: the loader holds each frame from kDragStart while the test moves the pointer through the
// X server, presses at the start and releases kDragFrames frames later.
RunOptions dragThroughTheXServer(Display* display) {
  RunOptions options;
  options.onHold = [display](int frame) {
    const GameWindow window = findGameWindow(display);
    if (!window.id) return;
    const int step = frame - kDragStart;
    const int x = kDragFromX + (kDragToX - kDragFromX) * std::min(step, kDragFrames) / kDragFrames;
    const int y = kDragFromY + (kDragToY - kDragFromY) * std::min(step, kDragFrames) / kDragFrames;
    XTestFakeMotionEvent(display, -1, window.x + x, window.y + y, CurrentTime);
    if (step == 0) XTestFakeButtonEvent(display, 1, True, CurrentTime);
    if (step == kDragFrames + 1) XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  };
  return options;
}

void holdTheDrag(Instance& i) {
  i.settings("CaptureHoldFrames = " + std::to_string(kDragStart) + "-" + std::to_string(kDragStart + kDragFrames + 1) +
             "\n");
}

// The drag reaches the game's input as a user's would, on the frames it was sent in, so its picture
// afterwards is the same every run.
TEST_F(Screens, ADragSentThroughTheXServerReachesTheGameFrameByFrame) {
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  const Captured after = runScene(
      [](Instance& i) {
        makeSettlement(i, kLastFrame);
        holdTheDrag(i);
      },
      {kAfterDragFrame}, [display](Instance&) { return dragThroughTheXServer(display); });
  XCloseDisplay(display);
  expectCleanRun(after, kLastFrame);
  for (const char* line : {"Input:  mousebutton 0, Pressed", "Input:  Drag HAS BEGUN , pointer ID 0",
                           "Input:  mousebutton 0, Not Pressed", "Input:  Drag ENDED , pointer ID 0"})
    EXPECT_NE(after.log.find(line), std::string::npos) << line << " is not in the log";
  expectMatchesReference("after_drag", after.frames.at(kAfterDragFrame));
}

// The settlement where a drag sculpts. The demo's nearest layer edge (the hill's west side) lies a
// few units outside the player's first influence ring, where nothing may be sculpted, and a world a
// few seconds old holds no belief to pay for land, so these runs widen that ring to take the hill in
// and make sculpting free.
void makeSculptable(Instance& i, int lastFrame) {
  i.replaceData("balancefiles_b1.4/desktop/initialworldsetup/influence_areas.csv",
                "Unlock,x,y,radius,forceOn\n,470,560,90,1\nTownLife,620,430,70,0\n");
  i.tunable("BELIEF_FREE_SCULPTING,1");
  makeSettlement(i, lastFrame);
}

// Where the land the drag went over may show a change, in window pixels.
const Box kSculpted{std::min(kDragFromX, kDragToX) - 200, std::min(kDragFromY, kDragToY) - 200,
                    std::max(kDragFromX, kDragToX) + 200, std::max(kDragFromY, kDragToY) + 200};

// Against the same frame of the run without the drag: the land changed, only where the drag went,
// and the HUD's counters.
TEST_F(Screens, ADragSculptsTheLandItWentOverAndNothingElse) {
  auto settlement = [](Instance& i) { makeSculptable(i, kLastFrame); };
  // The land is rising a few frames after the release, and has risen by the last frame.
  const int rising = kDragStart + kDragFrames + 5;
  const std::vector<int> frames = {rising, kAfterDragFrame};
  const Captured still = runScene(settlement, frames);
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  const Captured after = runScene(
      [&](Instance& i) {
        settlement(i);
        holdTheDrag(i);
      },
      frames, [display](Instance&) { return dragThroughTheXServer(display); });
  XCloseDisplay(display);
  expectCleanRun(after, kLastFrame);
  for (int frame : frames) {
    SCOPED_TRACE(frame);
    const Difference d = compare(after.frames.at(frame), still.frames.at(frame));
    ASSERT_TRUE(d.sameSize);
    EXPECT_GT(d.differing, frame == rising ? 100 : 500) << "the drag sculpted nothing visible";
    long outside = 0;
    for (int y = 0; y < d.picture.height; ++y)
      for (int x = 0; x < d.picture.width; ++x) {
        const uint8_t* p = d.picture.at(x, y);
        if (!(p[0] == 255 && p[1] == 0 && p[2] == 0)) continue;
        bool allowed = kSculpted.contains(x, y);
        for (const Box& b : kHudCounters) allowed = allowed || b.contains(x, y);
        if (!allowed) ++outside;
      }
    if (outside > 0)
      ADD_FAILURE() << outside << " pixels changed outside the sculpted area and the HUD's counters; pictures in "
                    << keepOutput("drag_against_still_" + std::to_string(frame), after.frames.at(frame), d);
  }
}

// Sculpting throws up dust where the land moves. Against the same drag with the dust held back (no
// land moves fast enough to throw any), a frame just after the release shows a puff a player notices,
// at the drag and paler than the grass it rises from; a few seconds later it has thinned out there.
// Either run alone could not tell a puff from the land's own change.
TEST_F(Screens, SculptingRaisesDustWhereTheLandMovesThatThinsOutAfterwards) {
  const int puff = kDragStart + kDragFrames + 5;
  const int settled = 240;
  const std::vector<int> frames = {puff, settled};
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  auto drag = [&](bool dust) {
    return runScene(
        [&](Instance& i) {
          if (!dust) i.tunable("SCULPT_VFX_MIN_VELOCITY_FRAC,1000000");
          makeSculptable(i, settled);
          holdTheDrag(i);
        },
        frames, [display](Instance&) { return dragThroughTheXServer(display); });
  };
  const Captured dusty = drag(true);
  const Captured clear = drag(false);
  XCloseDisplay(display);
  expectCleanRun(dusty, settled);
  expectCleanRun(clear, settled);

  const Difference d = compare(dusty.frames.at(puff), clear.frames.at(puff));
  ASSERT_TRUE(d.sameSize);
  // Evaluated on a failure only: the pictures a person needs to see why.
  auto kept = [&] { return keepOutput("dust_" + std::to_string(puff), dusty.frames.at(puff), d); };
  // About 30 pixels across at this zoom: a puff wider than the drag is long.
  EXPECT_GT(d.differing, 700) << "no dust puff to be seen; pictures in " << kept();
  EXPECT_TRUE(kSculpted.contains(d.box.left, d.box.top) && kSculpted.contains(d.box.right, d.box.bottom))
      << "changes outside the sculpted land, within x " << d.box.left << ".." << d.box.right << ", y " << d.box.top
      << ".." << d.box.bottom << "; pictures in " << kept();
  long paler = 0;
  for (int y = 0; y < d.picture.height; ++y)
    for (int x = 0; x < d.picture.width; ++x) {
      const uint8_t* p = d.picture.at(x, y);
      if (!(p[0] == 255 && p[1] == 0 && p[2] == 0)) continue;
      const uint8_t* a = dusty.frames.at(puff).at(x, y);
      const uint8_t* b = clear.frames.at(puff).at(x, y);
      if (a[0] + a[1] + a[2] > b[0] + b[1] + b[2] && a[0] - a[1] > b[0] - b[1]) ++paler;
    }
  EXPECT_GT(paler, d.differing * 9 / 10) << "the puff is not a pale earthy dust over the grass; pictures in " << kept();

  const Difference later = compare(dusty.frames.at(settled), clear.frames.at(settled));
  ASSERT_TRUE(later.sameSize);
  long lingering = 0;
  for (int y = kSculpted.top; y <= kSculpted.bottom; ++y)
    for (int x = kSculpted.left; x <= kSculpted.right; ++x) {
      const uint8_t* p = later.picture.at(x, y);
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++lingering;
    }
  EXPECT_EQ(lingering, 0) << "the dust still hangs over the land; pictures in "
                          << keepOutput("dust_" + std::to_string(settled), dusty.frames.at(settled), later);
}

// The camera that drew a frame and where the followers, abodes and temples stood, from the game's
// log (the capture mode's "CaptureReportFrame").
struct SceneReport {
  float eye[3] = {}, right[3] = {}, up[3] = {}, forward[3] = {};
  float perspective = 0;
  int width = 0, height = 0;
  std::vector<std::array<float, 3>> followers;
  struct Abode {
    std::array<float, 3> at;
    float side;
  };
  std::vector<Abode> abodes;
  std::vector<std::array<float, 3>> temples;  // the ground under each temple's middle
  std::vector<std::array<float, 3>> wolves;

  // Window pixels of a map point, as the frame's view and perspective place it; false behind the eye.
  bool project(const std::array<float, 3>& p, float* x, float* y) const {
    float d[3], across = 0, down = 0, depth = 0;
    for (int i = 0; i < 3; ++i) d[i] = p[static_cast<size_t>(i)] - eye[i];
    for (int i = 0; i < 3; ++i) {
      across += d[i] * right[i];
      down += d[i] * up[i];
      depth += d[i] * forward[i];
    }
    if (depth <= 0) return false;
    *x = static_cast<float>(width) / 2 + perspective * across / depth;
    *y = static_cast<float>(height) / 2 + perspective * down / depth;
    return true;
  }
};

SceneReport readSceneReport(const std::string& log, int frame) {
  SceneReport r;
  const std::string prefix = "Capture frame " + std::to_string(frame) + ": ";
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    const char* text = line.c_str() + at + prefix.size();
    std::array<float, 3> p{};
    float side = 0;
    int state = 0;
    if (std::sscanf(text, "eye %f,%f,%f right %f,%f,%f up %f,%f,%f forward %f,%f,%f perspective %f screen %d,%d",
                    &r.eye[0], &r.eye[1], &r.eye[2], &r.right[0], &r.right[1], &r.right[2], &r.up[0], &r.up[1],
                    &r.up[2], &r.forward[0], &r.forward[1], &r.forward[2], &r.perspective, &r.width,
                    &r.height) == 15)
      continue;
    if (std::sscanf(text, "follower at %f,%f,%f", &p[0], &p[1], &p[2]) == 3) r.followers.push_back(p);
    if (std::sscanf(text, "abode at %f,%f,%f side %f state %d", &p[0], &p[1], &p[2], &side, &state) == 5)
      r.abodes.push_back({p, side});
    if (std::sscanf(text, "temple at %f,%f,%f state %d", &p[0], &p[1], &p[2], &state) == 4) r.temples.push_back(p);
    if (std::sscanf(text, "wolf at %f,%f,%f state %d", &p[0], &p[1], &p[2], &state) == 4) r.wolves.push_back(p);
  }
  return r;
}

// The window pixels that a box of map space around `base` (half-width `half` across, `height` up)
// projects to, widened by `margin` pixels; empty when any corner lies behind the eye.
Box projectedBox(const SceneReport& scene, const std::array<float, 3>& base, float half, float height, int margin) {
  Box box;
  for (int corner = 0; corner < 8; ++corner) {
    const std::array<float, 3> p{base[0] + ((corner & 1) ? half : -half), base[1] + ((corner & 2) ? half : -half),
                                 base[2] + ((corner & 4) ? height : 0.0f)};
    float x, y;
    if (!scene.project(p, &x, &y)) return Box{};
    box.add(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    box.add(static_cast<int>(std::ceil(x)), static_cast<int>(std::ceil(y)));
  }
  return Box{box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
}

// Followers and abodes cover what their models project to, and nothing else. The players' start is
// drawn twice, the second time with followers and abodes hidden (debug tunables); the first run's
// log gives the camera that drew the frame and where each one stood. Around each projected foot
// point the two pictures differ, and every differing pixel lies in some object's projected box.
// Neighbourhoods of a few pixels keep the check blind to a pixel's rounding either way.
TEST_F(Screens, FollowersAndAbodesCoverWhereTheirPositionsProjectTo) {
  if (updatingScreens()) GTEST_SKIP() << "writing references";
  // Where the first followers and abodes stand: objects are drawn only within kDrawRange of the
  // focus, and the settlement scene's focus lies too far east for them.
  constexpr float kFocusX = 468, kFocusY = 560, kDrawRange = 24;
  constexpr float kTempleHalfSide = 3, kTempleHeight = 8;
  auto start = [&](bool hidden) {
    return runScene(
        [&](Instance& i) {
          saveHomeWorld(i);
          i.settings("CaptureFocus = " + std::to_string(kFocusX) + "," + std::to_string(kFocusY) +
                     ",2.2\nCaptureQuitFrame = " + std::to_string(kCloseFrame) +
                     "\nCaptureReportFrame = " + std::to_string(kCloseFrame) + "\n");
          if (hidden) {
            i.tunable("DebugHideFollowers,1");
            i.tunable("DebugHideAbodes,1");
          }
        },
        {kCloseFrame});
  };
  const Captured shown = start(false), hidden = start(true);
  expectCleanRun(shown, kCloseFrame);
  expectCleanRun(hidden, kCloseFrame);
  const Difference d = compare(shown.frames.at(kCloseFrame), hidden.frames.at(kCloseFrame));
  ASSERT_TRUE(d.sameSize);
  const SceneReport scene = readSceneReport(shown.log, kCloseFrame);
  ASSERT_GT(scene.perspective, 0) << "no camera line for frame " << kCloseFrame;
  ASSERT_EQ(scene.width, d.picture.width);
  ASSERT_EQ(scene.height, d.picture.height);
  auto differs = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= d.picture.width || y >= d.picture.height) return false;
    const uint8_t* p = d.picture.at(x, y);
    return p[0] == 255 && p[1] == 0 && p[2] == 0;
  };
  auto inDrawRange = [&](const std::array<float, 3>& p) {
    return std::fabs(p[0] - kFocusX) <= kDrawRange && std::fabs(p[1] - kFocusY) <= kDrawRange;
  };
  // Differing pixels within `radius` of the projected point.
  auto differingAround = [&](const std::array<float, 3>& p, int radius) {
    float x, y;
    if (!scene.project(p, &x, &y)) return -1;
    int count = 0;
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx)
        if (differs(static_cast<int>(std::lround(x)) + dx, static_cast<int>(std::lround(y)) + dy)) ++count;
    return count;
  };

  // A follower stands about two units tall within half a unit; an abode fills its square footprint
  // and rises less than its side.
  std::vector<Box> regions;
  int followersSeen = 0, abodesSeen = 0;
  for (const auto& f : scene.followers) {
    if (!inDrawRange(f)) continue;
    ++followersSeen;
    EXPECT_GE(differingAround(f, 3), 3) << "no follower drawn at its feet " << f[0] << "," << f[1] << "," << f[2];
    regions.push_back(projectedBox(scene, f, 0.5f, 2.0f, 3));
  }
  for (const auto& a : scene.abodes) {
    if (!inDrawRange(a.at)) continue;
    ++abodesSeen;
    // The footprint's middle is covered by the walls whichever side the camera sees.
    EXPECT_GE(differingAround(a.at, 3), 40) << "no abode drawn over its footprint at " << a.at[0] << "," << a.at[1];
    regions.push_back(projectedBox(scene, a.at, a.side / 2, a.side, 3));
  }
  // The building pass that the abodes' tunable hides draws the temples too: the versus temple by
  // the players' start is no fault. A temple's box is as wide as the widest kind and as tall as its
  // finial.
  for (const auto& t : scene.temples)
    if (inDrawRange(t)) regions.push_back(projectedBox(scene, t, kTempleHalfSide, kTempleHeight, 3));
  // The saved home world has its first followers and two abodes by the players' start.
  EXPECT_GE(followersSeen, 10);
  EXPECT_GE(abodesSeen, 2);
  long outside = 0;
  for (int y = 0; y < d.picture.height; ++y)
    for (int x = 0; x < d.picture.width; ++x)
      if (differs(x, y) &&
          std::none_of(regions.begin(), regions.end(), [&](const Box& b) { return b.contains(x, y); }))
        ++outside;
  EXPECT_GT(d.differing, 0);
  if (outside > 0)
    ADD_FAILURE() << outside << " of " << d.differing
                  << " differing pixels lie outside every follower's and abode's projected box; pictures in "
                  << keepOutput("objects_shown_against_hidden", shown.frames.at(kCloseFrame), d);
}

// The landscape left undrawn (a debug tunable) cannot pass for the settlement: the comparison fails
// and leaves its difference image.
TEST_F(Screens, ALandscapeLeftUndrawnFailsTheComparisonWithADifferenceImage) {
  if (updatingScreens()) GTEST_SKIP() << "writing references";
  Instance instance;
  saveHomeWorld(instance);
  instance.settings(std::string(kSettlementFocus) + "CaptureQuitFrame = " + std::to_string(kCloseFrame) + "\n");
  instance.tunable("DebugHideTerrainOpaque,1");
  const Captured c = runAndRead(instance, {kCloseFrame});
  expectCleanRun(c, kCloseFrame);
  const Image reference = readPng(std::string(VARNOK_SCREENS_DIR) + "/settlement.png");
  ASSERT_FALSE(reference.empty());
  const Difference d = compare(c.frames.at(kCloseFrame), reference);
  ASSERT_TRUE(d.sameSize);
  EXPECT_FALSE(d.withinTolerance()) << describe(d);
  EXPECT_GT(d.fraction(), 0.2) << describe(d);
  const std::string kept = keepOutput("undrawn_landscape", c.frames.at(kCloseFrame), d);
  const Image written = readPng(kept + "/undrawn_landscape_difference.png");
  ASSERT_FALSE(written.empty()) << "no difference image in " << kept;
  // The difference image marks in red what differs: about as much as the comparison counted.
  long red = 0;
  for (int y = 0; y < written.height; ++y)
    for (int x = 0; x < written.width; ++x)
      if (written.at(x, y)[0] == 255 && written.at(x, y)[1] == 0 && written.at(x, y)[2] == 0) ++red;
  EXPECT_GE(red, d.differing);
}

// ---- the world's look ----

// The plateau east of the start seen from above: its layers stepping up with rock faces between
// them, a wood and stony ground on its flanks, the spring's water on the summit, the far sea under
// the sky beyond the live land.
constexpr const char* kPlateauFocus = "CaptureFocus = 612,440,1.4\n";
constexpr int kWorldFrame = 110;
// Seconds into the demo's day: the middle of the day (after dawn's half unit) and of the night.
constexpr const char* kNoon = "CaptureTimeOfDay = 1.5\n";
constexpr const char* kNight = "CaptureTimeOfDay = 5.0\n";
// The view without the HUD's panels along its top.
const Box kWorldView{0, 100, 1279, 719};

double meanBrightness(const Image& image, const Box& area) {
  double sum = 0;
  long count = 0;
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x) {
      const uint8_t* p = image.at(x, y);
      sum += (p[0] + p[1] + p[2]) / 3.0;
      ++count;
    }
  return count ? sum / static_cast<double>(count) : 0.0;
}

TEST_F(Screens, TheIslandFromAboveAtNoonAndAtNightMatchesItsReferences) {
  std::map<std::string, Image> shown;
  for (const auto& [scene, time] : {std::pair{"island_noon", kNoon}, std::pair{"island_night", kNight}}) {
    const std::string held = time;
    const Captured c = runScene(
        [&held](Instance& i) {
          makeSettlement(i, kWorldFrame, kPlateauFocus);
          i.settings(held);
        },
        {kWorldFrame});
    expectCleanRun(c, kWorldFrame);
    expectMatchesReference(scene, c.frames.at(kWorldFrame));
    shown[scene] = c.frames.at(kWorldFrame);
  }
  ASSERT_FALSE(shown["island_noon"].empty() || shown["island_night"].empty());
  // The night's light is dim: land, trees and sky alike.
  EXPECT_LT(meanBrightness(shown["island_night"], kWorldView), 0.6 * meanBrightness(shown["island_noon"], kWorldView));
}

// A wood whose west half stands on beautified land and whose east half on blighted land: the trees
// take the land's mood, lush green and taller on the one, withered brown and shorter on the other.
constexpr const char* kWoodFocus = "CaptureFocus = 690,600,1.2\n";
constexpr const char* kWoodMoods = "CaptureLandMood = 666,580,689,620,1,0;690,580,714,620,0,1\n";

// How much greener than red a half of the view is on average, over its pixels that are not grey.
double greenness(const Image& image, const Box& area) {
  double sum = 0;
  long count = 0;
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x) {
      const uint8_t* p = image.at(x, y);
      if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 24) continue;
      sum += p[1] - p[0];
      ++count;
    }
  return count ? sum / static_cast<double>(count) : 0.0;
}

TEST_F(Screens, BeautifiedAndBlightedTreesSideBySideTakeTheirLandsMood) {
  const Captured c = runScene(
      [](Instance& i) {
        makeSettlement(i, kWorldFrame, kWoodFocus);
        i.settings(kWoodMoods);
      },
      {kWorldFrame});
  expectCleanRun(c, kWorldFrame);
  const Image& wood = c.frames.at(kWorldFrame);
  ASSERT_FALSE(wood.empty());
  expectMatchesReference("trees_moods", wood);
  // The mood's border runs down the middle of the view; each side is judged away from it.
  const Box beautified{0, 120, 560, 719}, blighted{720, 120, 1279, 719};
  const double lush = greenness(wood, beautified), withered = greenness(wood, blighted);
  EXPECT_GT(lush, 60.0) << "the beautified trees are green";
  EXPECT_LT(withered, lush - 60.0) << "the blighted trees are brown";
}

// ---- the wolf and the temples ----

// The home world's wolf moved next to the town in this instance's table of the level's objects, and
// the camera held close over the town's east side, where it walks by the abodes. A second later it
// has moved on, legs and all.
constexpr const char* kWolfNearTown = "wolf1,481,555,2.2,0,0,";
constexpr const char* kWolfFocus = "CaptureFocus = 477,565,2.2\n";
constexpr int kWolfFrame = 105, kWolfLaterFrame = 135;

std::string withWolfNearTown() {
  std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/data/" + testsupport::kDemoMapObjectsFile);
  std::string line, text;
  while (std::getline(in, line)) text += (line.rfind("wolf1,", 0) == 0 ? std::string(kWolfNearTown) : line) + "\n";
  return text;
}

TEST_F(Screens, AWolfWalkingNearTheTownMatchesItsReference) {
  const Captured c = runScene(
      [](Instance& i) {
        i.replaceData(testsupport::kDemoMapObjectsFile, withWolfNearTown());
        makeSettlement(i, kWolfLaterFrame, kWolfFocus);
        i.settings("CaptureReportFrame = " + std::to_string(kWolfFrame) + "\n");
      },
      {kWolfFrame, kWolfLaterFrame});
  expectCleanRun(c, kWolfLaterFrame);
  expectMatchesReference("wolf_near_town", c.frames.at(kWolfFrame));
  const SceneReport scene = readSceneReport(c.log, kWolfFrame);
  ASSERT_EQ(scene.wolves.size(), 1u) << "the wolf was saved and loaded with the home world";
  // The wolf, about half a unit long and less high, is where the frame's camera puts it: a second
  // later the pixels around it have changed.
  const Box around = projectedBox(scene, scene.wolves[0], 1.0f, 0.6f, 6);
  ASSERT_FALSE(around.empty());
  EXPECT_LT(around.right - around.left, 400) << "the wolf is near the camera's focus";
  const Difference d = compare(c.frames.at(kWolfFrame), c.frames.at(kWolfLaterFrame));
  ASSERT_TRUE(d.sameSize);
  long nearWolf = 0;
  for (int y = std::max(around.top, 0); y <= std::min(around.bottom, d.picture.height - 1); ++y)
    for (int x = std::max(around.left, 0); x <= std::min(around.right, d.picture.width - 1); ++x) {
      const uint8_t* p = d.picture.at(x, y);
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++nearWolf;
    }
  EXPECT_GT(nearWolf, 20) << "the wolf did not move (" << scene.wolves[0][0] << "," << scene.wolves[0][1] << "); pictures in "
                          << keepOutput("wolf_moving", c.frames.at(kWolfLaterFrame), d);
}

// Every temple model list, each drawn by a finished temple the capture mode places on the flat
// land south-east of the start: the lists of the twelve kinds that have their own (the story
// temple's, which the versus temples share, the fertility temple's, which the healing temple
// shares, speed, exploration, head, ship, the three rock circles, the two shrines and the shrine
// of land expansion), then the settlement temple's four, by its size.
constexpr const char* kTempleKinds =
    "CaptureTemples = 0,476,618;3,486,618;4,496,618;7,506,618;8,476,628;9,486,628;10,496,628;11,506,628;"
    "12,476,638;13,486,638;14,496,638;15,506,638\n";
constexpr const char* kTempleKindsFocus = "CaptureFocus = 491,628,1.6\n";
constexpr const char* kSettlementTemples = "CaptureTemples = 5,472,652,2;5,484,652,5;5,498,652,8;5,516,652,10\n";
constexpr const char* kSettlementTemplesFocus = "CaptureFocus = 494,652,1.6\n";
constexpr int kTempleFrame = 110;

TEST_F(Screens, EveryTempleModelListMatchesItsReference) {
  for (const auto& [scene, temples, focus, count] :
       {std::tuple{"temples_kinds", kTempleKinds, kTempleKindsFocus, 12},
        std::tuple{"temples_settlement", kSettlementTemples, kSettlementTemplesFocus, 4}}) {
    const std::string placed = std::string(temples) + focus;
    const Captured c = runScene(
        [&placed](Instance& i) {
          makeSettlement(i, kTempleFrame, "");
          i.settings(placed + "CaptureReportFrame = " + std::to_string(kTempleFrame) + "\n");
        },
        {kTempleFrame});
    expectCleanRun(c, kTempleFrame);
    EXPECT_EQ(c.log.find("CaptureTemples"), std::string::npos) << "every temple was placed\n" << c.log;
    const SceneReport report = readSceneReport(c.log, kTempleFrame);
    long finished = 0;
    for (const auto& t : report.temples) finished += t[1] > 610 && t[0] > 465 && t[0] < 525;
    EXPECT_EQ(finished, count) << scene;
    expectMatchesReference(scene, c.frames.at(kTempleFrame));
  }
}

}  // namespace
