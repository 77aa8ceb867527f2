// The game run as a user runs it, for the tests of what it draws: the loader program on an instance
// folder of the demo data (a folder of symbolic links to the data's files, with settings of its
// own), in capture mode, on a display (Xvfb when DISPLAY is unset) or without one; its pictures
// read back and compared with stored references.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/demo_data.h"
#include "support/temp_folder.h"
#include "support/xvfb.h"

extern char** environ;

namespace drawn {

namespace fs = std::filesystem;

// A test that needs a display: skipped without one, but failed under the test command
// (VARNOK_REQUIRE_DISPLAY set), where a missing display is a fault of the machine to be seen.
#define DRAWN_NEED_DISPLAY()                                                            \
  do {                                                                                  \
    if (!testsupport::ensureDisplay()) {                                                \
      if (std::getenv("VARNOK_REQUIRE_DISPLAY")) FAIL() << "no display and no Xvfb";    \
      GTEST_SKIP() << "no display and no Xvfb";                                         \
    }                                                                                   \
  } while (0)

// ---- pictures --------------------------------------------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
  bool empty() const { return rgb.empty(); }
  const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
  uint8_t* at(int x, int y) { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// libpng leaves through longjmp on an error: nothing in these two lives across it.
inline bool decodePng(png_structp png, png_infop info, FILE* in, Image* image) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, in);
  png_read_info(png, info);
  png_set_strip_16(png);
  png_set_palette_to_rgb(png);
  png_set_strip_alpha(png);
  png_read_update_info(png, info);
  image->width = static_cast<int>(png_get_image_width(png, info));
  image->height = static_cast<int>(png_get_image_height(png, info));
  if (png_get_rowbytes(png, info) != static_cast<size_t>(image->width) * 3) return false;
  image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
  std::vector<png_bytep> rows(static_cast<size_t>(image->height));
  for (int y = 0; y < image->height; ++y) rows[static_cast<size_t>(y)] = image->at(0, y);
  png_read_image(png, rows.data());
  return true;
}

inline bool encodePng(png_structp png, png_infop info, FILE* out, const Image& image) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) png_write_row(png, const_cast<uint8_t*>(image.at(0, y)));
  png_write_end(png, info);
  return true;
}

// An 8-bit RGB or RGBA PNG; an empty image when the file cannot be read as one.
inline Image readPng(const std::string& path) {
  Image image;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return image;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || !decodePng(png, info, in, &image)) image = Image{};
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  std::fclose(in);
  return image;
}

inline bool writePng(const std::string& path, const Image& image) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool written = png && info && encodePng(png, info, out, image);
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return std::fclose(out) == 0 && written;
}

// How far a capture may stray from its reference: a pixel matches when every channel is within
// kChannelTolerance; a picture matches when at most kPixelFraction of its pixels do not.
constexpr int kChannelTolerance = 8;
constexpr double kPixelFraction = 0.005;

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool empty() const { return right < left; }
  void add(int x, int y) {
    if (empty()) {
      left = right = x;
      top = bottom = y;
      return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The part of the picture inside the box (empty for an empty picture).
inline Image crop(const Image& image, const Box& box) {
  Image out;
  if (image.empty()) return out;
  out.width = box.right - box.left + 1;
  out.height = box.bottom - box.top + 1;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) std::memcpy(out.at(x, y), image.at(box.left + x, box.top + y), 3);
  return out;
}

struct Difference {
  bool sameSize = false;
  long differing = 0;
  long total = 0;
  Box box;
  Image picture;  // the reference in grey, differing pixels in red
  double fraction() const { return total ? static_cast<double>(differing) / static_cast<double>(total) : 1.0; }
  bool withinTolerance() const { return sameSize && fraction() <= kPixelFraction; }
};

// The parts of a picture a comparison looks at, for pictures of which only some parts are the same
// on every run: the boxes compared (the whole picture when none) less the boxes masked, and how far
// a channel may stray there.
struct Regions {
  std::vector<Box> compared;
  std::vector<Box> masked;
  int channelTolerance = kChannelTolerance;
  bool looksAt(int x, int y) const {
    const auto holds = [&](const Box& b) { return b.contains(x, y); };
    if (!compared.empty() && std::none_of(compared.begin(), compared.end(), holds)) return false;
    return std::none_of(masked.begin(), masked.end(), holds);
  }
};

inline bool pixelsMatch(const uint8_t* a, const uint8_t* b, int tolerance = kChannelTolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c])) > tolerance) return false;
  return true;
}

// Compares the pixels the regions look at; the difference picture shows those that match in grey,
// those that do not in red and those not looked at in dark blue.
inline Difference compare(const Image& capture, const Image& reference, const Regions& regions) {
  Difference d;
  d.sameSize = !capture.empty() && capture.width == reference.width && capture.height == reference.height;
  if (!d.sameSize) return d;
  d.picture = reference;
  for (int y = 0; y < capture.height; ++y)
    for (int x = 0; x < capture.width; ++x) {
      uint8_t* out = d.picture.at(x, y);
      const uint8_t grey = static_cast<uint8_t>((out[0] + out[1] + out[2]) / 6);
      if (!regions.looksAt(x, y)) {
        out[0] = out[1] = 0;
        out[2] = static_cast<uint8_t>(grey / 2 + 40);
        continue;
      }
      ++d.total;
      if (pixelsMatch(capture.at(x, y), reference.at(x, y), regions.channelTolerance)) {
        out[0] = out[1] = out[2] = grey;
        continue;
      }
      ++d.differing;
      d.box.add(x, y);
      out[0] = 255;
      out[1] = out[2] = 0;
    }
  return d;
}

inline Difference compare(const Image& capture, const Image& reference) {
  return compare(capture, reference, Regions{});
}

// ---- the instance folder ---------------------------------------------------------------------------

class Instance {
 public:
  // The demo data (the committed folder and what this build made, which wins) as links.
  Instance() : Instance(VARNOK_SOURCE_DIR, VARNOK_GENERATED_DATA_DIR, VARNOK_GAME_MODULE) {}
  // Another build's demo: its source tree's data, the data its builder made and its game module.
  Instance(const fs::path& sourceDir, const fs::path& made, const fs::path& module) : source_(sourceDir) {
    mirror(sourceDir / "data", folder_.path());
    if (fs::weakly_canonical(made) != fs::weakly_canonical(sourceDir / "data")) mirror(made, folder_.path());
    replaceWithLink(module, "varnok.z86");
  }
  const std::string& path() const { return folder_.path(); }
  std::string file(const std::string& name) const { return folder_.file(name); }

  // Settings appended to the loader's configuration, in section [ZYR].
  void settings(const std::string& lines) { settings_ += lines; }
  // A tunable line ("name,value") added to the demo's tunables file, in this instance only.
  void tunable(const std::string& line) { tunables_ += line + "\n"; }

  // Replaces one of the demo's data files (a path below the folder) in this instance only: the link
  // to the shared file goes first, so nothing is written through it.
  void replaceData(const std::string& name, const std::string& text) {
    std::error_code ec;
    fs::remove(file(name), ec);
    std::ofstream(file(name), std::ios::binary) << text;
  }

#ifdef VARNOK_SAVES_DIR  // the tests' builds name the saves' folder; the drawn benchmark's does not
  // Starts the run from a saved world of tests/fixtures/saves.
  void startFrom(const std::string& save) {
    std::string path = VARNOK_SAVES_DIR;
    path += "/" + save;
    fs::copy_file(path, file("state.bin"));
  }
#endif

  void clearSettings() {
    settings_.clear();
    tunables_.clear();
  }

  // Writes the settings files: copies, never the shared data's own.
  void prepare() {
    const fs::path data = source_ / "data";
    // The LAN beacon binds one fixed port: a run of its own leaves it off, so runs side by side
    // neither clash there nor hear each other.
    writeCopy(data / "app.qcf", "app.qcf", "\n[ZYR]\nLanPresenceAddress = off\n" + settings_);
    if (!tunables_.empty()) writeCopy(data / testsupport::kDemoTunablesFile, testsupport::kDemoTunablesFile, tunables_);
  }

 private:
  static void mirror(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path relative = fs::relative(it->path(), from);
      const std::string name = it->path().filename().string();
      if (it.depth() == 0 && testsupport::IsRunOutput(name)) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      const fs::path target = to / relative;
      if (it->is_directory()) {
        fs::create_directories(target);
        continue;
      }
      fs::remove(target, ec);
      fs::create_symlink(fs::absolute(it->path()), target);
    }
  }
  void replaceWithLink(const fs::path& source, const std::string& name) {
    std::error_code ec;
    fs::remove(file(name), ec);
    fs::create_symlink(fs::absolute(source), file(name));
  }
  void writeCopy(const fs::path& source, const std::string& name, const std::string& appended) {
    std::ifstream in(source, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::error_code ec;
    fs::remove(file(name), ec);
    std::ofstream(file(name), std::ios::binary) << text.str() << appended;
  }

  fs::path source_;
  testsupport::TempFolder folder_;
  std::string settings_;
  std::string tunables_;
};

// ---- running the loader ----------------------------------------------------------------------------

struct GameRun {
  int status = -1;
  std::string output;
  bool killed = false;
  bool exitedWithZero() const { return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

struct RunOptions {
  bool headless = false;
  // Called for each frame the loader holds, before the hold is released.
  std::function<void(int frame)> onHold;
  // Asked after each held frame: true asks the game to quit (SIGTERM) once, for a run whose end
  // is decided by what it has sent rather than by what the game prints.
  std::function<bool()> quitAfterHold;
  // Called with everything the run printed so far, whenever it printed more; true asks the game
  // to quit (SIGTERM, as a user's Ctrl-C would) and stops calling it.
  std::function<bool(const std::string& output)> onOutput;
  // A run that takes longer is killed: generous, for the sanitizer build's slower frames (its
  // tests may take 600 s, and a test makes at most two runs).
  int limitSeconds = 280;
  // The loader program to run; this build's when empty.
  std::string loader;
};

inline GameRun runGame(const Instance& instance, const RunOptions& options = {}) {
  GameRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::string program = options.loader.empty() ? std::string(VARNOK_LOADER_PROGRAM) : options.loader;
  std::string data = instance.path();
  char* argv[] = {program.data(), data.data(), nullptr};
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e)
    if (!options.headless || std::strncmp(*e, "DISPLAY=", 8) != 0) environment.push_back(*e);
  environment.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  bool watching = static_cast<bool>(options.onOutput);
  std::set<int> held;
  bool quitAsked = false;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 2) > 0) {
      char buffer[4096];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, static_cast<size_t>(n));
      if (watching && options.onOutput(run.output)) {
        watching = false;
        kill(pid, SIGTERM);
      }
    }
    if (options.onHold) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(instance.path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("capture_hold_", 0) != 0) continue;
        const int frame = std::atoi(name.c_str() + 13);
        if (!held.insert(frame).second) continue;
        options.onHold(frame);
        fs::remove(entry.path(), ec);
        if (!quitAsked && options.quitAfterHold && options.quitAfterHold()) {
          quitAsked = true;
          kill(pid, SIGTERM);
        }
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - start > std::chrono::seconds(options.limitSeconds)) {
      kill(pid, SIGKILL);
      run.killed = true;
      break;
    }
  }
  close(fds[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

// The game's log of the run (the newest "verbose_*.log" of the folder).
inline std::string gameLog(const Instance& instance) {
  std::string log;
  for (const auto& entry : fs::directory_iterator(instance.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("verbose_", 0) == 0 && entry.path().extension() == ".log") {
      std::ifstream in(entry.path(), std::ios::binary);
      log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return log;
}

// The god-power bar starts closed and every dialog closes it; only its tab opens it again. As a
// test-script line: a tap on the tab (the first element of command 62 that takes the tap, row 1)
// once it can be reached.
#define DRAWN_OPEN_THE_BAR "gui 62\n"

// A run whose only scripted step is the player's tap on the bar's tab, as soon as the world takes
// it: for runs from a saved world whose own input (held frames, keys and clicks through the X
// server) starts with the bar open, as the player leaves it.
inline void openTheBarFirst(Instance& instance) {
  std::ofstream(instance.file("bar.txt"), std::ios::binary) << DRAWN_OPEN_THE_BAR;
  instance.settings("TestScript = \"bar.txt\"\n");
}

// A player's first steps in a fresh demo, as test-script lines: the first card taken, which opens
// the card book, where two clicks on the page's corner put it on its page and the book's close
// button shuts it. Scripts that go on from the home world start with these.
#define DRAWN_FIRST_CARD_INTO_THE_BOOK                                \
  "hud root.mov_CardExaminer.obj_CardGet\n"                           \
  "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"                \
  "after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"       \
  "after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"       \
  "after 10 hud root.mov_Population.btn_Close\n"

// Runs whose pictures are compared with references give a loading frame a minute before the
// capture clock runs on: a sanitized game on two busy cores can spend over the default ten seconds
// in one, and a clock that ran on leaves every later frame at another time of day and camera.
constexpr const char* kMatchedRunSettings = "CaptureStuckMs = 60000\n";
constexpr const char* kClockRanOn = "its clock runs on";

inline std::string captureName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "capture_%04d.png", frame);
  return name;
}

// The capture mode's "CaptureAbodes" line: a finished hut of the player on the map point of each
// click, holding that click's belief (its own amount, so that its collection names it).
template <typename Click, size_t N>
std::string capturedAbodesSetting(const Click (&clicks)[N]) {
  std::string line = "CaptureAbodes = ";
  for (size_t i = 0; i < N; ++i) {
    char part[48];
    std::snprintf(part, sizeof part, "%s%.1f,%.1f,%d", i ? ";" : "", clicks[i].mapX, clicks[i].mapY,
                  clicks[i].belief);
    line += part;
  }
  return line + "\n";
}

// ---- the pointer through the X server --------------------------------------------------------------

// The game's top-level window (the one viewable top-level window of the given size: the game
// titles it after its screen size) and its origin on the screen.
struct GameWindow {
  Window id = 0;
  int x = 0;
  int y = 0;
};

inline GameWindow findGameWindow(Display* d, int width = 1280, int height = 720) {
  GameWindow found;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count && !found.id; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable ||
        attributes.width != width || attributes.height != height)
      continue;
    Window child;
    found.id = children[i];
    XTranslateCoordinates(d, children[i], DefaultRootWindow(d), 0, 0, &found.x, &found.y, &child);
  }
  XFree(children);
  return found;
}

// Moves the pointer to the screen's far corner, away from where the game's window opens, so that
// every run starts with the pointer outside it (a drag of an earlier run leaves it elsewhere).
inline void parkPointer() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XTestFakeMotionEvent(d, -1, DisplayWidth(d, DefaultScreen(d)) - 1, DisplayHeight(d, DefaultScreen(d)) - 1,
                       CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

// ---- a person's input, frame by frame -------------------------------------------------------------

// One input a person sends at a frame: a pointer move, press or release (window pixels of the
// game's window), a key going down or up, or one notch of the wheel (up rolls away from the person).
struct PointerStep {
  int frame;
  enum Kind { MOVE, PRESS, RELEASE, KEY_DOWN, KEY_UP, WHEEL_UP, WHEEL_DOWN } kind;
  int x, y;         // MOVE, PRESS, RELEASE
  KeySym key = 0;   // KEY_DOWN, KEY_UP
};

// A click: the pointer moved there, then pressed and released a frame later.
inline std::vector<PointerStep> click(int frame, int x, int y) {
  return {{frame, PointerStep::MOVE, x, y}, {frame + 1, PointerStep::PRESS, x, y},
          {frame + 1, PointerStep::RELEASE, x, y}};
}

// A person's first steps on the home world saved where the story map opens (home_world_story.bin,
// the camera left free): the mouse rests on the game's middle, so that the keys reach the window,
// and the arrow keys pan until the story temple stands at (612, 610) of the 1280 x 720 window by
// frame 530 (the loader holding frames from 238).
inline std::vector<PointerStep> panToTheStoryTemple() {
  return {{239, PointerStep::MOVE, 640, 360},
          {240, PointerStep::KEY_DOWN, 0, 0, XK_Up},
          {240, PointerStep::KEY_DOWN, 0, 0, XK_Right},
          {267, PointerStep::KEY_UP, 0, 0, XK_Right},
          {530, PointerStep::KEY_UP, 0, 0, XK_Up}};
}

// Asks the game to quit once it says it has written the capture of the frame.
inline void quitOnceWritten(RunOptions& options, int frame) {
  const std::string written = "capture: frame " + std::to_string(frame) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
}

// The size of the game's window, which finds it among the server's windows.
struct WindowSize {
  int width = 1280;
  int height = 720;
};

// Sends one step through the X server to the game's window.
inline void sendStep(Display* display, const GameWindow& window, const PointerStep& s) {
  switch (s.kind) {
    case PointerStep::MOVE: XTestFakeMotionEvent(display, -1, window.x + s.x, window.y + s.y, CurrentTime); break;
    case PointerStep::PRESS: XTestFakeButtonEvent(display, 1, True, CurrentTime); break;
    case PointerStep::RELEASE: XTestFakeButtonEvent(display, 1, False, CurrentTime); break;
    case PointerStep::KEY_DOWN:
    case PointerStep::KEY_UP:
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, s.key), s.kind == PointerStep::KEY_DOWN, CurrentTime);
      break;
    case PointerStep::WHEEL_UP:
    case PointerStep::WHEEL_DOWN: {
      // A notch is a press and a release of button 4 (up) or 5 (down), as a wheel sends it.
      const unsigned int button = s.kind == PointerStep::WHEEL_UP ? 4 : 5;
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
      break;
    }
  }
}

// Sends each frame's steps through the X server while the loader holds that frame.
inline RunOptions sendThroughTheXServer(Display* display, const std::vector<PointerStep>& steps,
                                        int limitSeconds = 1200, WindowSize size = {}) {
  RunOptions options;
  options.limitSeconds = limitSeconds;
  options.onHold = [display, &steps, size](int frame) {
    const GameWindow window = findGameWindow(display, size.width, size.height);
    if (!window.id) return;
    for (const PointerStep& s : steps)
      if (s.frame == frame) sendStep(display, window, s);
    XSync(display, False);
  };
  return options;
}

// A run of the game with a person's input: the pointer parked, each frame's steps sent through the
// X server while the loader holds that frame, and the game asked to quit once the frame `last` is
// written.
inline GameRun playThroughTheXServer(const Instance& instance, Display* display, const std::vector<PointerStep>& steps,
                                     int last, int limitSeconds = 600, WindowSize size = {}) {
  parkPointer();
  RunOptions options = sendThroughTheXServer(display, steps, limitSeconds, size);
  quitOnceWritten(options, last);
  return runGame(instance, options);
}

// A click, the pointer then taken off to the window's corner, as a hand does, added to the steps.
inline void addTap(std::vector<PointerStep>& steps, int frame, int x, int y) {
  const std::vector<PointerStep> c = click(frame, x, y);
  steps.insert(steps.end(), c.begin(), c.end());
  steps.push_back({frame + 2, PointerStep::MOVE, 1200, 700});
}

struct Tap {
  int frame, x, y;
};
inline void addTaps(std::vector<PointerStep>& steps, std::initializer_list<Tap> taps) {
  for (const Tap& t : taps) addTap(steps, t.frame, t.x, t.y);
}

// A press at (x, fromY), moved at a pointer's pace to toY over that many frames, then released.
inline std::vector<PointerStep> verticalDrag(int frame, int x, int fromY, int toY, int moves) {
  std::vector<PointerStep> steps{{frame, PointerStep::MOVE, x, fromY}, {frame + 1, PointerStep::PRESS, x, fromY}};
  for (int i = 1; i <= moves; ++i) steps.push_back({frame + 1 + i, PointerStep::MOVE, x, fromY + (toY - fromY) * i / moves});
  steps.push_back({frame + 2 + moves, PointerStep::RELEASE, x, toY});
  return steps;
}

// Runs the game on the prepared instance, a person's input sent through the X server frame by
// frame, until it says the capture of the last frame is written; a run without a display says so
// in its output and fails.
inline GameRun runWithPersonsInput(const Instance& instance, const std::vector<PointerStep>& steps, int last,
                                   int limitSeconds = 600, WindowSize size = {}) {
  Display* display = testsupport::openDisplay();
  if (!display) {
    GameRun none;
    none.output = "no display";
    return none;
  }
  const GameRun run = playThroughTheXServer(instance, display, steps, last, limitSeconds, size);
  XCloseDisplay(display);
  return run;
}

}  // namespace drawn
