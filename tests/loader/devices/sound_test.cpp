// The sound device on the loader: entries and their errors, the output and its mixer thread, the
// silent advance without an output device, the master volume, and the recording extension.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "device.h"
#include "devices/sound.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"
#include "support/wait.h"

namespace {

using testsupport::eventually;

// An output that plays exactly as far as the test says.
struct FakeOutputState {
  // Set by the test as the play position and read by the mixer thread, hence atomic. `written`
  // goes the other way: write() adds to it and the test waits on it.
  std::atomic<int64_t> position{0};
  std::atomic<int64_t> written{0};
  std::atomic<int> starts{0};
  std::atomic<bool> running{false};
};
// The factories are plain functions without a context argument, so the state sits outside the
// object. Tests can also read it without holding the output itself.
FakeOutputState g_fake;

class FakeOutput : public SoundOutput {
 public:
  bool stereo() const override { return true; }
  int32_t rate() const override { return SOUND_RATE; }
  // Both counts go back to 0 at a start, so they are measured from the latest start and not from
  // the beginning of the test.
  void start() override {
    ++g_fake.starts;
    g_fake.running = true;
    g_fake.position = 0;
    g_fake.written = 0;
  }
  void stop() override { g_fake.running = false; }
  int64_t position() override { return g_fake.position.load(); }
  // Drops the samples and counts them. It does not wait as a real device might, so the mixer is
  // held back by position() alone.
  void write(const int16_t*, int count) override { g_fake.written += count; }
};

SoundOutput* makeFake() { return new FakeOutput(); }
// A factory that returns null stands for a machine without an output device, which leads to the
// silent advance driven by soundUpdate().
SoundOutput* makeNone() { return nullptr; }

constexpr uint32_t kBase = SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_EXT;

class SoundDevice : public ::testing::Test {
 protected:
  // The order matters. The factory is set before the sound device starts, and the settings are
  // parsed after the config subsystem is up but before sound starts, so that they are in place
  // when it does.
  void start(SoundOutputFactory factory, const char* settings = "") {
    g_fake.position = 0;
    g_fake.written = 0;
    g_fake.starts = 0;
    soundSetOutputFactory(factory);
    ASSERT_EQ(subsystemsStart(kBase), 0);
    configParseText(settings, std::strlen(settings), "test.qcf");
    ASSERT_EQ(subsystemsStart(SUBSYS_SOUND), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    g_appRunning = true;
  }
  void TearDown() override {
    g_appRunning = false;
    // The subsystems stop while the test's factories are still set; these are global and are reset
    // afterwards, so the next test does not inherit them.
    subsystemsStop(0xFFFFFFFFu);
    soundSetOutputFactory(nullptr);
    soundSetCaptureFactory(nullptr);
  }
  static std::string text() { return zyrSoundGetErrorString(); }
};

// Counts calls of the stop callback. Tests pass its address as user data when they register
// countStop.
struct Stops {
  std::atomic<int> calls{0};
};
int32_t countStop(void*, void* user) {
  ++static_cast<Stops*>(user)->calls;
  return 0;
}

// ---- entries -------------------------------------------------------------------------------------------

TEST_F(SoundDevice, PropertiesWithoutAnOutputDevice) {
  start(makeNone);
  EXPECT_EQ(zyrSoundGetInt(0), 256) << "SoundVolDefault's default";
  EXPECT_EQ(zyrSoundGetInt(1), SOUND_RATE_NO_DEVICE);
  EXPECT_EQ(zyrSoundGetInt(2), 11000);
  EXPECT_EQ(zyrSoundGetInt(3), 24);
  // Channels in use show as clear bits at the bottom. With 24 channels, bits 0 to 23 are clear
  // when idle, and the top eight, which belong to no channel, are set.
  EXPECT_EQ(static_cast<uint32_t>(zyrSoundGetInt(4)), 0xFF000000u);
  EXPECT_EQ(zyrSoundGetInt(5), 1);
  EXPECT_EQ(zyrSoundGetInt(7), 0);
  EXPECT_EQ(zyrSoundGetFreeChannel(), 0);
}

TEST_F(SoundDevice, BadArgumentsAreRefusedWithTheirTextsAndQueueNothing) {
  start(makeNone);
  const int16_t samples[10] = {};
  // The calls are plain function pointers, and a lambda that captures cannot become one, so the
  // sample array is handed in as an argument.
  struct Case {
    const char* name;
    int32_t (*call)(const int16_t*);
    const char* detail;
    uint32_t priority;
  };
  const Case cases[] = {
      {"default rate too large", [](const int16_t*) { return zyrSoundSetInt(2, 300000); }, "Frequency 300000 is too large", 1},
      {"default rate zero", [](const int16_t*) { return zyrSoundSetInt(2, 0); }, "Frequency 0 is too small", 1},
      {"property out of range", [](const int16_t*) { return zyrSoundSetInt(9, 1); }, "enum out of range", 1},
      {"channel 24", [](const int16_t* s) { return zyrSoundChannelPlay(24, s, 10, 1, 0); }, "Invalid channel: 24 (num channels=24)", 2},
      {"channel -1", [](const int16_t*) { return zyrSoundChannelStop(-1); }, "Invalid channel: -1 (num channels=24)", 2},
      {"null samples", [](const int16_t*) { return zyrSoundChannelPlay(0, nullptr, 10, 1, 0); }, "", 1},
      {"zero count", [](const int16_t* s) { return zyrSoundChannelPlay(0, s, 0, 1, 0); }, "", 1},
      {"loop start past the end", [](const int16_t* s) { return zyrSoundChannelPlay(0, s, 10, 1, 10); }, "Loop start 10", 1},
      {"null callback", [](const int16_t*) { return zyrSoundChannelRegister(0, 0, nullptr, nullptr); }, "Null fn pointer.", 2},
      {"callback id", [](const int16_t*) { return zyrSoundChannelUnRegister(0, 7); }, "Invalid callback ID", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(samples), 1) << c.name;
    // Looks at the error without clearing it, since the text and the priority are still needed.
    // The errorGet at the end of the loop clears it for the next case.
    EXPECT_EQ(errorPeek(ZYR_DEV_SOUND, nullptr), ZYR_ERR_PARAM) << c.name;
    EXPECT_NE(text().find(c.detail), std::string::npos) << c.name << ": " << text();
    EXPECT_EQ(threadRecordCurrent()->slots[ZYR_DEV_SOUND].priority, c.priority) << c.name;
    errorGet(ZYR_DEV_SOUND);
  }
  // The refused calls must leave no trace: 300000 and 0 did not replace the default rate, and the
  // bad plays marked no channel as busy.
  EXPECT_EQ(zyrSoundGetInt(2), 11000) << "the default rate is kept";
  EXPECT_EQ(static_cast<uint32_t>(zyrSoundGetInt(4)), 0xFF000000u) << "no channel was taken";
  EXPECT_EQ(zyrSoundGetInt(8), -1);
}

TEST_F(SoundDevice, EntriesBeforeTheStartReportUnavailable) {
  soundSetOutputFactory(makeNone);
  // The fixture's start() is not used here because it would start the sound device; everything but
  // sound is running.
  ASSERT_EQ(subsystemsStart(kBase), 0);
  loaderLockReleaseAll();
  threadRecordCurrent()->errorDepth = 1;
  EXPECT_EQ(zyrSoundGetInt(0), -1);
  EXPECT_EQ(zyrSoundGetInt(3), 0);
  // This also clears the error the getters left, which is needed for the next check to show that
  // the setter adds none.
  EXPECT_EQ(errorGet(ZYR_DEV_SOUND), ZYR_ERR_UNAVAIL);
  EXPECT_EQ(zyrSoundSetInt(0, 100), 1);
  EXPECT_EQ(errorGet(ZYR_DEV_SOUND), 0u) << "the setter fails without an error";
  EXPECT_EQ(zyrSoundGetFreeChannel(), -1);
}

TEST_F(SoundDevice, PitchIsTheRateOverTheDefaultRate) {
  start(makeNone);
  EXPECT_EQ(zyrSoundChannelSetInt(3, 1, 22000), 0);
  // Pitch is a 16.16 fixed-point ratio to the default rate of 11000: 22000 / 11000 = 2, stored as
  // 2 << 16. In the other direction 0x8000 is one half, giving 11000 / 2 = 5500.
  EXPECT_EQ(zyrSoundChannelGetInt(3, 0), 2 << 16);
  EXPECT_EQ(zyrSoundChannelSetInt(3, 0, 0x8000), 0) << "half pitch";
  EXPECT_EQ(zyrSoundChannelGetInt(3, 1), 5500);
  // A channel rate that is too high is lowered to the limit and reported as success, unlike the
  // default rate, which is refused. Volume is treated like the channel rate: 300 becomes 256.
  EXPECT_EQ(zyrSoundChannelSetInt(3, 1, 999999), 0);
  EXPECT_EQ(zyrSoundChannelGetInt(3, 1), MIXER_MAX_RATE);
  EXPECT_EQ(zyrSoundChannelSetInt(3, 3, 300), 0);
  EXPECT_EQ(zyrSoundChannelGetInt(3, 3), 256);
  EXPECT_EQ(zyrSoundChannelSetInt(3, 2, -77), 0);
  EXPECT_EQ(zyrSoundChannelGetInt(3, 2), -77);
  EXPECT_EQ(zyrSoundSetInt(2, 22050), 0);
  // Channel 4 has not been touched in this test, so its rate comes straight from the new default.
  EXPECT_EQ(zyrSoundChannelGetInt(4, 1), 22050) << "idle channels take a new default rate";
}

// Two separate functions, so that the pointer checks can tell which one sits in the mono slot and
// which in the stereo slot.
int32_t noGenerator(void*, void*) { return 0; }
int32_t otherGenerator(void*, void*) { return 0; }

TEST_F(SoundDevice, StereoGeneratorNeedsAMonoOneAndProtectsIt) {
  start(makeNone);
  EXPECT_EQ(zyrSoundChannelRegister(2, 3, otherGenerator, nullptr), 0) << "ignored without a mono generator";
  // The entries just queue their commands; an update carries them out, so the channel's fields are
  // worth reading only afterwards. The times run ahead by a second each because an update that
  // follows another too closely does nothing.
  soundUpdate(timerNowMs() + 1000);
  EXPECT_EQ(soundMixer()->channels[2]->stereoGenFn, nullptr);
  EXPECT_EQ(zyrSoundChannelRegister(2, 1, noGenerator, nullptr), 0);
  EXPECT_EQ(zyrSoundChannelRegister(2, 3, otherGenerator, nullptr), 0);
  // Returns success although the mono generator stays. The caller gets no sign that the request
  // was ignored.
  EXPECT_EQ(zyrSoundChannelUnRegister(2, 1), 0);
  soundUpdate(timerNowMs() + 2000);
  EXPECT_EQ(soundMixer()->channels[2]->monoGenFn, noGenerator) << "kept while a stereo generator is there";
  EXPECT_EQ(soundMixer()->channels[2]->stereoGenFn, otherGenerator);
  // The id -1 is not tied to a single callback and does take the stereo generator out, which id 1
  // above could not do to the mono one.
  EXPECT_EQ(zyrSoundChannelUnRegister(2, -1), 0);
  soundUpdate(timerNowMs() + 3000);
  EXPECT_EQ(soundMixer()->channels[2]->stereoGenFn, nullptr);
}

// ---- no output device: the silent advance ----------------------------------------------------------

TEST_F(SoundDevice, SilentAdvanceRunsAt22050HzAndAtMost100MsPerCall) {
  start(makeNone);
  Stops stops;
  // Static, because the mixer may still refer to the samples while TearDown stops the device,
  // after the test's own locals are gone.
  static std::vector<int16_t> samples(4410, 100);  // 200 ms at 22,050 Hz
  ASSERT_EQ(zyrSoundChannelSetInt(0, 1, SOUND_RATE_NO_DEVICE), 0);
  ASSERT_EQ(zyrSoundChannelRegister(0, 2, countStop, &stops), 0);
  ASSERT_EQ(zyrSoundChannelPlay(0, samples.data(), 4410, 1, 0), 0);
  EXPECT_EQ(zyrSoundGetFreeChannel(), 1) << "a queued play takes its channel at once";
  const int64_t t = timerNowMs();
  // The first update just sets the starting time. The next counts 100 ms, the one at 1010 is
  // skipped without moving the starting time, and the one at 1090 counts 90. At 1200 another 100
  // brings 290 ms, past the 200 ms of samples, so the stop callback fires.
  soundUpdate(t + 10);
  soundUpdate(t + 1000);  // a long gap counts as 100 ms
  EXPECT_EQ(zyrSoundChannelGetInt(0, 4), 1);
  soundUpdate(t + 1010);  // under 20 ms later: nothing
  soundUpdate(t + 1090);  // 90 ms more: 190 ms in all
  EXPECT_EQ(stops.calls.load(), 0);
  soundUpdate(t + 1200);
  EXPECT_EQ(stops.calls.load(), 1);
  EXPECT_EQ(zyrSoundChannelGetInt(0, 4), 0);
}

// ---- an output device ------------------------------------------------------------------------------

TEST_F(SoundDevice, MixerThreadKeepsTheOutputWrittenAhead) {
  start(makeFake);
  static std::vector<int16_t> samples(100, 5);
  EXPECT_FALSE(soundOutputRunning()) << "the output starts with the first play";
  ASSERT_EQ(zyrSoundChannelPlay(1, samples.data(), 100, 0, 0), 0);
  EXPECT_TRUE(soundOutputRunning());
  // With the position held at 0, the thread stops writing at exactly SOUND_WRITE_AHEAD. Its target
  // is the play position plus that amount, so moving the position by 1000 must bring exactly 1000
  // more.
  ASSERT_TRUE(eventually([] { return g_fake.written.load() == SOUND_WRITE_AHEAD; }));
  g_fake.position = 1000;
  ASSERT_TRUE(eventually([] { return g_fake.written.load() == SOUND_WRITE_AHEAD + 1000; }));
  // With an output, property 1 is the output's own rate and property 7 is 1; without one they were
  // SOUND_RATE_NO_DEVICE and 0.
  EXPECT_EQ(zyrSoundGetInt(1), SOUND_RATE);
  EXPECT_EQ(zyrSoundGetInt(7), 1);
}

// The output stalls, so commands fill the queue and the sender waits for room; a quit requested
// meanwhile reaches the application during that wait (its callback then lets the output move on).
std::atomic<int> g_quitCalls{0};

TEST_F(SoundDevice, AQuitRequestedWhileAFullQueueWaitsIsDeliveredDuringTheWait) {
  start(makeFake);
  static std::vector<int16_t> samples(100, 5);
  ASSERT_EQ(zyrSoundChannelPlay(1, samples.data(), 100, 0, 0), 0);
  // Waits until the thread has written as far ahead as it may. With the position standing still it
  // then has nothing more to mix, and commands sent from here on pile up.
  ASSERT_TRUE(eventually([] { return g_fake.written.load() == SOUND_WRITE_AHEAD; }));
  g_quitCalls = 0;
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_QUIT,
                              [](void*, void*) -> int32_t {
                                ++g_quitCalls;
                                // Puts the position far past what has been written, so the mixer
                                // runs again, takes commands off the queue and frees the waiting
                                // sender.
                                g_fake.position = 1 << 20;  // the output plays on
                                return 0;
                              },
                              nullptr),
            0);
  // `done` lets the helper thread finish. `rescued` records that the helper had to move the output
  // itself, which means the quit did not get through during the wait.
  std::atomic<bool> done{false}, rescued{false};
  std::thread window([&] {
    // Gives the loop below time to fill the queue, so that the quit is requested while the sender
    // is already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    zyrDeviceRequestQuit();
    // Never hang the suite: without the delivery, the output moves on after a while anyway.
    for (int i = 0; i < 500 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reached after about five seconds (500 waits of 10 ms) without `done`, or at once with it, in
    // which case the loop body does not run.
    while (!done.load()) {
      rescued = true;
      g_fake.position += 4096;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int sent = 0;
  // The count limits the loop in case the queue does not fill. The rate switches between 11025 and
  // 11026, so that neighbouring commands differ.
  while (g_quitCalls.load() == 0 && sent < 2000) {
    ASSERT_EQ(zyrSoundChannelSetInt(2, 1, 11025 + sent % 2), 0);
    ++sent;
  }
  // Must come before the join: the helper thread leaves its last loop on this flag alone.
  done = true;
  window.join();
  EXPECT_EQ(g_quitCalls.load(), 1);
  EXPECT_LT(sent, 2000) << "the queue never filled";
  EXPECT_FALSE(rescued.load()) << "the quit callback did not run during the wait";
}

TEST_F(SoundDevice, MasterVolumeZeroStopsTheOutputAndStopCallbacksStillFire) {
  start(makeFake);
  Stops stops;
  static std::vector<int16_t> samples(44100, 100);  // one second: longer than the thread writes ahead
  // At the output's own rate the 44100 samples last the one second that the count of advances
  // below relies on.
  ASSERT_EQ(zyrSoundChannelSetInt(0, 1, SOUND_RATE), 0);
  ASSERT_EQ(zyrSoundChannelRegister(0, 2, countStop, &stops), 0);
  ASSERT_EQ(zyrSoundChannelPlay(0, samples.data(), 44100, 1, 0), 0);
  ASSERT_TRUE(soundOutputRunning());
  ASSERT_EQ(zyrSoundSetInt(0, 0), 0);
  EXPECT_FALSE(soundOutputRunning());
  EXPECT_EQ(zyrSoundGetInt(0), 0);
  // Stopping the output does not end the sound; it still has samples left, which the silent
  // advance now has to run through.
  EXPECT_EQ(stops.calls.load(), 0);
  // Each step is 150 ms but counts as at most 100, so a full second takes about ten. The lower
  // bound of nine leaves room for what the thread had mixed before the volume went to 0. The limit
  // of 20 ends the loop if the callback does not come.
  const int64_t t = timerNowMs();
  int advances = 0;
  while (stops.calls.load() == 0 && advances < 20) soundUpdate(t + 150 * ++advances);
  EXPECT_EQ(stops.calls.load(), 1);
  EXPECT_GE(advances, 9) << "at most 100 ms a call";
  // A volume above the range is held at 256 and reported as success.
  EXPECT_EQ(zyrSoundSetInt(0, 999), 0);
  EXPECT_EQ(zyrSoundGetInt(0), 256);
  EXPECT_TRUE(soundOutputRunning()) << "from 0 to more starts the output again";
}

TEST_F(SoundDevice, ApplicationPauseStopsTheOutputAndResumeRestartsIt) {
  start(makeFake);
  static std::vector<int16_t> samples(100, 5);
  ASSERT_EQ(zyrSoundChannelPlay(1, samples.data(), 100, 0, 0), 0);
  soundOnPause();
  EXPECT_FALSE(soundOutputRunning());
  // The play is accepted during the pause and returns success; just the start of the output is put
  // off until the resume.
  ASSERT_EQ(zyrSoundChannelPlay(2, samples.data(), 100, 0, 0), 0);
  EXPECT_FALSE(soundOutputRunning()) << "a play during the pause does not start it";
  soundOnResume();
  EXPECT_TRUE(soundOutputRunning());
}

TEST_F(SoundDevice, BackgroundAudioKeepsTheOutputThroughAPause) {
  // Same steps as the pause test above, with one setting changed, so the different result comes
  // from that setting.
  start(makeFake, "[ZYR]\nAudioAllowBackground=1\n");
  static std::vector<int16_t> samples(100, 5);
  ASSERT_EQ(zyrSoundChannelPlay(1, samples.data(), 100, 0, 0), 0);
  soundOnPause();
  EXPECT_TRUE(soundOutputRunning());
}

// ---- recording -------------------------------------------------------------------------------------------

// A capture source with known samples: a running count.
struct CountingCapture : SoundCapture {
  // The count runs on from one read to the next, so a sample that is lost, repeated or out of
  // order breaks the sequence.
  int16_t next = 0;
  bool read(int16_t* samples, int count) override {
    for (int i = 0; i < count; ++i) samples[i] = next++;
    // Spaces the reads out a little, as a real source would, so that the recording does not run in
    // a tight loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
};
SoundCapture* makeCounting(int32_t) { return new CountingCapture(); }
SoundCapture* makeNoCapture(int32_t) { return nullptr; }

// The lock covers both lists, since the test looks at them while buffers are still arriving.
struct Captured {
  std::mutex lock;
  std::vector<int> sizes;
  std::vector<int16_t> samples;
};
int32_t onCapture(void* data, void* user) {
  auto* info = static_cast<zyrSoundRecordInfo*>(data);
  auto* c = static_cast<Captured*>(user);
  std::lock_guard<std::mutex> hold(c->lock);
  c->sizes.push_back(info->count);
  // Copies the samples during the callback, so the checks do not depend on how long the device's
  // buffer lives.
  c->samples.insert(c->samples.end(), info->samples, info->samples + info->count);
  return 0;
}

TEST_F(SoundDevice, RecordingAtVolume256DeliversBuffersOf512Then640Unchanged) {
  start(makeNone);
  soundSetCaptureFactory(makeCounting);
  ASSERT_NE(extFindByHash(zyrHashNameFolded("zyrSoundRecord")), nullptr) << "registered at the start";
  Captured captured;
  ASSERT_EQ(zyrSoundRecordStart(onCapture, &captured), 0);
  EXPECT_EQ(zyrSoundRecordGetInt(0), 1);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> hold(captured.lock);
    return captured.sizes.size() >= 4;
  }));
  // Recording stops before the lists are read without the lock; until then a callback could still
  // be adding to them.
  ASSERT_EQ(zyrSoundRecordStop(), 0);
  EXPECT_EQ(zyrSoundRecordGetInt(0), 0);
  // More than four buffers may have arrived before the stop, so the first four sizes are compared.
  // The sample check covers everything that came, and its cast follows the 16-bit count when that
  // wraps.
  EXPECT_EQ(std::vector<int>(captured.sizes.begin(), captured.sizes.begin() + 4), (std::vector<int>{512, 640, 512, 640}));
  for (size_t i = 0; i < captured.samples.size(); ++i) ASSERT_EQ(captured.samples[i], static_cast<int16_t>(i));
}

TEST_F(SoundDevice, RecordingVolumeScalesTheCapturedSamples) {
  start(makeNone);
  soundSetCaptureFactory(makeCounting);
  // Set before the start, because settings are refused while a recording runs.
  ASSERT_EQ(zyrSoundRecordSetInt(1, 128), 0);
  Captured captured;
  ASSERT_EQ(zyrSoundRecordStart(onCapture, &captured), 0);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> hold(captured.lock);
    return captured.sizes.size() >= 2;
  }));
  zyrSoundRecordStop();
  // A volume of 128 out of 256 halves the samples, rounding down: sample 5 becomes 5 * 128 / 256 =
  // 2. 1152 is the first two buffers, 512 + 640, which the wait above has made sure of.
  for (size_t i = 0; i < 1152; ++i) ASSERT_EQ(captured.samples[i], static_cast<int16_t>(i / 2));
}

TEST_F(SoundDevice, RecordingStateAndParameterErrors) {
  start(makeNone);
  soundSetCaptureFactory(makeCounting);
  Captured captured;
  const uint32_t id = zyrHashNameFolded("zyrSoundRecord");
  // Reads the code from the extension's own slot, found by the hash of its name; the recording
  // extension does not report through the sound device's error.
  auto lastError = [&] { return extFindByHash(id)->errorSlot.code; };
  EXPECT_EQ(zyrSoundRecordStop(), 1);
  EXPECT_EQ(lastError(), 14u);
  EXPECT_EQ(zyrSoundRecordStart(nullptr, nullptr), 1);
  EXPECT_EQ(lastError(), 1u);
  EXPECT_EQ(zyrSoundRecordGetInt(9), -1);
  EXPECT_NE(std::string(zyrSoundRecordGetErrorString()).find("ZYR_SOUND_RECORD_ERR_PARAM"), std::string::npos);
  ASSERT_EQ(zyrSoundRecordStart(onCapture, &captured), 0);
  // A second start is refused with the same code, 14, as the stop without a recording above: both
  // are calls in the wrong state. Code 1 marks a bad argument.
  EXPECT_EQ(zyrSoundRecordStart(onCapture, &captured), 1);
  EXPECT_EQ(lastError(), 14u);
  EXPECT_EQ(zyrSoundRecordSetInt(3, 8000), 1) << "settings are fixed while recording";
  EXPECT_EQ(zyrSoundRecordGetInt(3), SOUND_RATE);
  EXPECT_EQ(zyrSoundRecordStop(), 0);
  // Accepted once the recording has stopped, but the value 5 is stored as 1.
  EXPECT_EQ(zyrSoundRecordSetInt(2, 5), 0);
  EXPECT_EQ(zyrSoundRecordGetInt(2), 1);
  // A factory without a capture source makes the start fail with its own code, and the state must
  // stay at 0, not recording.
  soundSetCaptureFactory(makeNoCapture);
  EXPECT_EQ(zyrSoundRecordStart(onCapture, &captured), 1);
  EXPECT_EQ(lastError(), 6u);
  EXPECT_EQ(zyrSoundRecordGetInt(0), 0);
}

}  // namespace
