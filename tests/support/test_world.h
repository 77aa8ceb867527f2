// The game-test harness: the game module's code runs in-process on a table of its own. Files go to
// the loader's real file device on a private data folder ("ram://" and bare paths, and "rom://" for
// data copied in with useData); time, input, device answers and callbacks are the world's:
//   - the clock (zyrTimerGetMs, zyrTimerGetUST, zyrTimerGetUTC) moves only by advance(ms) and by
//     zyrDeviceYield, which is one frame step (1000/30 ms unless setFrameStep says otherwise);
//   - zyrDeviceCheckQuitRequest turns true once quitAfterFrames frames have yielded;
//   - the debugger output (qxcrt::printf goes there) is kept line by line;
//   - key and pointer states are set by the test; the device reports OS number 3, "WINDOWS";
//   - callbacks registered by the game are raised only inside the next zyrDeviceYield;
//   - every call into the table is counted by name (the file entries, which are the loader's own,
//     excepted), and every call the game reports to the seam recorder is recorded (fakes());
//   - bootWorld() builds the world as the game's boot steps do, without the splash frames.
// The engine's 15-bit rand is seeded from VARNOK_SEED (or a default) and the seed is printed, so a
// failing run can be repeated. Every game module's state is reset (GameResetAll) before and after
// each test, and so is every tunable.
//
//   class Frame : public testsupport::GameTest {};
//   TEST_F(Frame, Something) { world().advance(5000); GameFrame(); EXPECT_TRUE(world().saw("...")); }
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/qxcrt/harness.h"
#include "engine/qxcrt/loader_side.h"
#include "frame/game_reset.h"
#include "qxcrt/bind.h"
#include "qxcrt/qxcrt.h"
#include "support/boot_world.h"
#include "support/game_fakes.h"
#include "support/temp_folder.h"
#include "support/test_table.h"

namespace testsupport {

constexpr uint32_t kDefaultWorldSeed = 12345;
constexpr double kDefaultFrameStepMs = 1000.0 / 30.0;
// 2026-12-13 00:00:00 UTC: a fixed wall-clock start, so day numbers in file names are stable.
constexpr int64_t kDefaultUtcStartMs = 1796947200000LL;

// Device numbers of the callbacks the game registers.
constexpr int32_t kDeviceDevice = 0;
constexpr int32_t kDevicePointer = 6;
constexpr int32_t kDeviceDebug = 7;
constexpr int32_t kDeviceKeyboard = 13;

class TestWorld;
inline TestWorld* g_world = nullptr;
// A bound on the game logs of the worlds made from now on (0: none): a fuzzer's world runs inputs
// without end (fixture_fuzz_run.h).
inline uint32_t g_worldGameLogBytes = 0;

class TestWorld {
 public:
  struct Callback {
    zyrCallback function;
    void* userData;
  };
  struct Raised {
    int32_t device;
    int32_t id;
    std::vector<uint8_t> systemData;  // copied; the callback sees a pointer to it
  };

  TestWorld() {
    g_world = this;
    harness::resetModule();
    if (!loaderside::startFiles(folder_.path()) || !loaderside::mountDataFolder(folder_.path())) {
      ADD_FAILURE() << "the loader's file device did not start";
      return;
    }
    TestTable table;
    addCountingEntries(table);
    table.set("zyrDebugOutputString", &debugOutput)
        .set("zyrConfigGetString", &harness::configGetString)
        .set("zyrDeviceSetInt", &harness::deviceSetInt)
        .set("zyrDeviceExit", &harness::deviceExit)
        .set("zyrMallocBase", &harness::mallocBase)
        .set("zyrReallocBase", &harness::reallocBase)
        .set("zyrFreeBase", &harness::freeBase)
        .set("zyrDebugErrorShow", &harness::debugErrorShow)
        .set("zyrDebugAssertShow", &harness::debugAssertShow)
        .set("zyrExtGetHash", &harness::extGetHash)
        .set("zyrTimerGetMs", &timerGetMs)
        .set("zyrTimerGetUST", &timerGetUST)
        .set("zyrTimerGetUTC", &timerGetUTC)
        .set("zyrDeviceYield", &deviceYield)
        .set("zyrDeviceCheckQuitRequest", &checkQuitRequest)
        .set("zyrDeviceGetInt", &deviceGetInt)
        .set("zyrDeviceGetString", &deviceGetString)
        .set("zyrDeviceRegister", &deviceRegister)
        .set("zyrDebugRegister", &debugRegister)
        .set("zyrPointerRegister", &pointerRegister)
        .set("zyrKeyboardRegister", &keyboardRegister)
        .set("zyrKeyboardGetState", &keyboardGetState)
        .set("zyrKeyboardGetInt", &keyboardGetInt)
        .set("zyrPointerGetInt", &pointerGetInt)
        .set("zyrPointerGetX", &pointerGetX)
        .set("zyrPointerGetY", &pointerGetY)
        .set("zyrPointerGetState", &pointerGetState);
    loaderside::addFileEntries(table);
    if (g_worldGameLogBytes) loaderside::boundGameLogs(table, g_worldGameLogBytes);
    loaderside::addKeyNameEntry(table);
    if (QxAppBindLoaderTable(table.table()) != nullptr) ADD_FAILURE() << "the world's table left names unbound";
    QxCrtStart();
    seed_ = seedFromEnvironment();
    std::printf("VARNOK_SEED=%u\n", seed_);
    qxcrt::srand(seed_);
    GameResetAll();
  }

  ~TestWorld() {
    GameResetAll();
    QxCrtStop();
    harness::resetModule();
    loaderside::stopFiles();
    g_world = nullptr;
  }
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  // ---- time ----
  void advance(double ms) { nowMs_ += ms; }
  double nowMs() const { return nowMs_; }
  void setFrameStep(double ms) { frameStepMs_ = ms; }
  // Every read of the millisecond timers moves the clock on by ms afterwards (0: reads leave it),
  // for work that watches the clock while it runs.
  void setClockStepPerRead(double ms) { readStepMs_ = ms; }
  void setUtcStart(int64_t ms) { utcStartMs_ = ms; }
  int64_t utcMs() const { return utcStartMs_ + wholeMs(); }
  // Whole milliseconds of the clock; thirty frame steps of 1000/30 ms make exactly 1000.
  int64_t wholeMs() const { return static_cast<int64_t>(std::floor(nowMs_ + 1e-6)); }

  // ---- frames and quitting ----
  void quitAfterFrames(int frames) { quitAfterFrames_ = frames; }
  void requestQuit() { quitRequested_ = true; }
  int frames() const { return frames_; }
  // The milliseconds the last zyrDeviceYield was asked to wait.
  int32_t lastYieldMs() const { return lastYieldMs_; }

  // ---- what the game printed ----
  const std::vector<std::string>& debugLines() const { return lines_; }
  bool saw(const std::string& text) const {
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  void clearDebugLines() { lines_.clear(); }

  // ---- input and device answers ----
  void setKey(int32_t key, int32_t state) { keys_[key] = state; }
  // Keyboard capabilities; property 0 (a keyboard is present) answers 1 unless set.
  void setKeyboardInt(int32_t property, int32_t value) { keyboardInts_[property] = value; }
  void setPointer(int32_t x, int32_t y) {
    pointerX_ = x;
    pointerY_ = y;
  }
  void setPointerButton(int32_t button, int32_t state) { buttons_[button] = state; }
  void setPointerInt(int32_t property, int32_t value) { pointerInts_[property] = value; }
  void setDeviceInt(int32_t property, int32_t value) { deviceInts_[property] = value; }
  void setDeviceString(int32_t property, std::string text) { deviceStrings_[property] = std::move(text); }
  void setSetting(const std::string& group, const std::string& key, const std::string& value) {
    harness::g_settings[group + "/" + key] = value;
  }

  // ---- callbacks ----
  // The game's registration of (device, id), or a null function.
  Callback callback(int32_t device, int32_t id) const {
    auto it = callbacks_.find({device, id});
    return it == callbacks_.end() ? Callback{nullptr, nullptr} : it->second;
  }
  // Queues an event; the registered callback gets it inside the next zyrDeviceYield.
  template <typename T>
  void raise(int32_t device, int32_t id, const T& systemData) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&systemData);
    queued_.push_back(Raised{device, id, std::vector<uint8_t>(bytes, bytes + sizeof(T))});
  }
  void raise(int32_t device, int32_t id) { queued_.push_back(Raised{device, id, {}}); }

  // ---- calls ----
  int calls(const std::string& name) const {
    auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
  }
  // Names in the order called (every call, up to a generous limit).
  const std::vector<std::string>& callOrder() const { return order_; }
  void clearCalls() {
    counts_.clear();
    order_.clear();
  }

  // ---- files ----
  // The data folder ("rom://", "ram://" and bare paths).
  const TempFolder& folder() const { return folder_; }
  // Copies a folder's files into the data folder.
  void useData(const std::string& source) {
    std::filesystem::copy(source, folder_.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(folder_.file(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool hasFile(const std::string& name) const { return std::filesystem::exists(folder_.file(name)); }
  // The game log's file name for the world's present day: "verbose_<day>.log".
  std::string logFileName() const { return "verbose_" + std::to_string(utcMs() / 1000 / 86400) + ".log"; }
  std::string logText() const { return readFile(logFileName()); }

  // ---- the boot ----
  // The world built as the game's boot builds it, without the splash frames (support/boot_world.h).
  // A boot asks the land's busiest services hundreds of thousands of times (besides the scenery's
  // walkability, which is never logged); no test reads those calls of a boot, and logging them was
  // much of a sanitized boot's time, so they stay out of the log while the world boots.
  bool bootWorld() {
    GameFakes::QuietWhile busy(fakes_, {"GetLandHeightBilinear", "DirtyChunk"});
    return BootWorld();
  }

  uint32_t seed() const { return seed_; }
  // The recording fakes of the neighbour services.
  GameFakes& fakes() { return fakes_; }

  // ---- the table's functions (public so that a test can put them in a table of its own) ----
  static void count(const char* name) {
    if (!g_world) return;
    ++g_world->counts_[name];
    if (g_world->order_.size() < kOrderLimit) g_world->order_.emplace_back(name);
  }
  static void debugOutput(const char* text) {
    count("zyrDebugOutputString");
    g_world->lines_.emplace_back(text ? text : "(null)");
  }
  static int64_t timerGetMs() {
    count("zyrTimerGetMs");
    return g_world->readClock();
  }
  static int64_t timerGetUST() {
    count("zyrTimerGetUST");
    return g_world->readClock();
  }
  static int64_t timerGetUTC() {
    count("zyrTimerGetUTC");
    return g_world->utcMs();
  }
  static int64_t deviceYield(int32_t ms) {
    count("zyrDeviceYield");
    TestWorld& w = *g_world;
    w.lastYieldMs_ = ms;
    w.nowMs_ += w.frameStepMs_;
    ++w.frames_;
    // Events raised by a callback wait for the next yield, as the loader's queue does.
    std::deque<Raised> due;
    due.swap(w.queued_);
    for (Raised& event : due) {
      const Callback c = w.callback(event.device, event.id);
      if (c.function) c.function(event.systemData.empty() ? nullptr : event.systemData.data(), c.userData);
    }
    return 0;
  }
  static bool checkQuitRequest() {
    count("zyrDeviceCheckQuitRequest");
    return g_world->quitRequested_ || g_world->frames_ >= g_world->quitAfterFrames_;
  }
  static int32_t deviceGetInt(int32_t property) {
    count("zyrDeviceGetInt");
    auto it = g_world->deviceInts_.find(property);
    if (it != g_world->deviceInts_.end()) return it->second;
    return property == 0 ? 3 : 0;
  }
  static const char* deviceGetString(int32_t property) {
    count("zyrDeviceGetString");
    auto it = g_world->deviceStrings_.find(property);
    if (it != g_world->deviceStrings_.end()) return it->second.c_str();
    switch (property) {
      case 0:
        return "WINDOWS";
      case 1:
        return "Desktop";
      case 2:
        return "TestWorld";
      default:
        return "";
    }
  }
  static int32_t registerCallback(int32_t device, int32_t id, zyrCallback function, void* userData) {
    g_world->callbacks_[{device, id}] = Callback{function, userData};
    return 0;
  }
  static int32_t deviceRegister(int32_t id, zyrCallback function, void* userData) {
    count("zyrDeviceRegister");
    return registerCallback(kDeviceDevice, id, function, userData);
  }
  static int32_t debugRegister(int32_t id, zyrCallback function, void* userData) {
    count("zyrDebugRegister");
    return registerCallback(kDeviceDebug, id, function, userData);
  }
  static int32_t pointerRegister(int32_t id, zyrCallback function, void* userData) {
    count("zyrPointerRegister");
    return registerCallback(kDevicePointer, id, function, userData);
  }
  static int32_t keyboardRegister(int32_t id, zyrCallback function, void* userData) {
    count("zyrKeyboardRegister");
    return registerCallback(kDeviceKeyboard, id, function, userData);
  }
  static int32_t keyboardGetState(zyrKey key) {
    count("zyrKeyboardGetState");
    auto it = g_world->keys_.find(key);
    return it == g_world->keys_.end() ? 0 : it->second;
  }
  static int32_t keyboardGetInt(int32_t property) {
    count("zyrKeyboardGetInt");
    auto it = g_world->keyboardInts_.find(property);
    if (it != g_world->keyboardInts_.end()) return it->second;
    return property == 0 ? 1 : 0;
  }
  static int32_t pointerGetInt(int32_t property) {
    count("zyrPointerGetInt");
    auto it = g_world->pointerInts_.find(property);
    if (it != g_world->pointerInts_.end()) return it->second;
    // A mouse and no multi-touch, as on a desktop.
    switch (property) {
      case 0:
      case 2:
        return 1;
      case 1:
      case 3:
      case 4:
        return 0;
      default:
        return -1;
    }
  }
  static int32_t pointerGetX() {
    count("zyrPointerGetX");
    return g_world->pointerX_;
  }
  static int32_t pointerGetY() {
    count("zyrPointerGetY");
    return g_world->pointerY_;
  }
  static int32_t pointerGetState(int32_t button) {
    count("zyrPointerGetState");
    auto it = g_world->buttons_.find(button);
    return it == g_world->buttons_.end() ? 0 : it->second;
  }

 private:
  static constexpr size_t kOrderLimit = 1 << 20;
  static constexpr size_t kMaxEntries = 600;
  static_assert(kMaxEntries >= ZYR_TABLE_ENTRIES, "room for a counter of every entry");

  // Every entry the world does not answer itself answers 0 and is counted under its name. The
  // 600 counting functions are made once, in test_world_entries.cpp, not in every test file that
  // includes this header: instantiated here they were most of each such file's compile time.
  template <size_t I>
  static intptr_t countedNothing();
  template <size_t... I>
  static void addCounting(TestTable& table, std::index_sequence<I...>);
  static void addCountingEntries(TestTable& table);

  static uint32_t seedFromEnvironment() {
    const char* text = std::getenv("VARNOK_SEED");
    if (!text || !*text) return kDefaultWorldSeed;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
  }

  TempFolder folder_;
  GameFakes fakes_;
  int64_t readClock() {
    const int64_t ms = wholeMs();
    nowMs_ += readStepMs_;
    return ms;
  }

  double nowMs_ = 0;
  double frameStepMs_ = kDefaultFrameStepMs;
  double readStepMs_ = 0;
  int64_t utcStartMs_ = kDefaultUtcStartMs;
  int frames_ = 0;
  int32_t lastYieldMs_ = 0;
  int quitAfterFrames_ = 1;
  bool quitRequested_ = false;
  uint32_t seed_ = kDefaultWorldSeed;
  std::vector<std::string> lines_;
  std::map<int32_t, int32_t> keys_;
  std::map<int32_t, int32_t> keyboardInts_;
  std::map<int32_t, int32_t> buttons_;
  std::map<int32_t, int32_t> pointerInts_;
  std::map<int32_t, int32_t> deviceInts_;
  std::map<int32_t, std::string> deviceStrings_;
  int32_t pointerX_ = 0;
  int32_t pointerY_ = 0;
  std::map<std::pair<int32_t, int32_t>, Callback> callbacks_;
  std::deque<Raised> queued_;
  std::map<std::string, int> counts_;
  std::vector<std::string> order_;
};

// A test fixture with a fresh world per test.
class GameTest : public ::testing::Test {
 protected:
  TestWorld& world() { return world_; }

 private:
  TestWorld world_;
};

}  // namespace testsupport
