// The mixer run offline: commands queued, frames mixed into a buffer, samples compared.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "devices/mixer.h"

namespace {

// Runs a mixer without a sound device and compares the samples it writes with values worked out
// beforehand. The helpers encode commands as 32-bit words and put them in the mixer's ring; they
// take effect when mixerMix or mixerProcessCommands reads the ring, so a test queues first and
// mixes after. Sample data and callback state travel as raw pointers, so the vectors and counters
// a test declares must outlive the mixing that uses them. Callbacks report through their user
// pointer, and the use mask shows which channels are still alive.
struct MixerDeleter {
  void operator()(Mixer* m) const { mixerDestroy(m); }
};
using MixerPtr = std::unique_ptr<Mixer, MixerDeleter>;

// A master volume of 256 is unity gain, because samples are multiplied by the volume and shifted
// right by 8. Tests that expect unchanged samples depend on it.
MixerPtr makeMixer(int32_t rate = 44100, bool stereo = false, int32_t fadeSteps = MIXER_DEFAULT_FADE_STEPS) {
  MixerPtr m(mixerCreate(rate, stereo, fadeSteps));
  m->masterVolume.store(256);
  return m;
}

// ASSERT_TRUE returns only from this helper when the ring refuses the command: the failure is
// recorded, but the calling test carries on.
void queue(Mixer& m, uint32_t command, int32_t channel, std::vector<uint32_t> args = {}) {
  ASSERT_TRUE(mixerTryQueue(m, command, channel, args.data(), static_cast<int>(args.size())));
}

// Packs seven words, each pointer taking two: the first sample, the end one past the last, the
// repeat count, and the sample where later passes begin. The loop argument is an index, so 100
// starts the second pass at samples[100]. A repeat count of 0 plays until a stop.
void play(Mixer& m, int32_t channel, const std::vector<int16_t>& samples, int32_t repeats, uint32_t loop = 0) {
  uint32_t w[7];
  mixerPutPointer(w, samples.data());
  mixerPutPointer(w + 2, samples.data() + samples.size());
  w[4] = static_cast<uint32_t>(repeats);
  mixerPutPointer(w + 5, samples.data() + loop);
  queue(m, MIXER_PLAY, channel, std::vector<uint32_t>(w, w + 7));
}

// Packs two pointers of two words each: the function first, then the user pointer it gets back on
// each call.
void setCallback(Mixer& m, uint32_t command, int32_t channel, zyrCallback fn, void* user) {
  uint32_t w[4];
  mixerPutPointer(w, reinterpret_cast<const void*>(fn));
  mixerPutPointer(w + 2, user);
  queue(m, command, channel, std::vector<uint32_t>(w, w + 4));
}

// The buffer starts out filled with 12345, so a frame the mixer fails to write cannot pass for
// silence. Stereo output needs two values per frame.
std::vector<int16_t> mix(Mixer& m, int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * (m.stereo ? 2 : 1), 12345);
  mixerMix(m, out.data(), frames);
  return out;
}

// Values stay between -15000 and 14999, so one channel at unity gain cannot clip. The ramp jumps
// back down when i * scale reaches 30000; with a scale of 97 that is between index 309 (14973) and
// index 310 (-14930).
std::vector<int16_t> ramp(int count, int scale = 7) {
  std::vector<int16_t> s(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>((i * scale) % 30000 - 15000);
  return s;
}

struct Stops {
  int calls = 0;
  int lastChannel = -1;
};
int32_t onStop(void* data, void* user) {
  auto* stops = static_cast<Stops*>(user);
  ++stops->calls;
  stops->lastChannel = static_cast<zyrSoundStopInfo*>(data)->channel;
  return 0;
}

// ---- rates ----------------------------------------------------------------------------------------

TEST(MixerOffline, ChannelAtTheOutputRateCopiesSamplesUnchangedAtVolume256) {
  MixerPtr m = makeMixer();
  const std::vector<int16_t> s = ramp(500);
  queue(*m, MIXER_SET_RATE, 3, {44100});
  play(*m, 3, s, 1);
  const std::vector<int16_t> out = mix(*m, 600);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 500), s);
  EXPECT_EQ(std::vector<int16_t>(out.begin() + 500, out.end()), std::vector<int16_t>(100, 0));
  EXPECT_EQ(m->usedMask.load(), 0u) << "the channel ended with its data";
}

TEST(MixerOffline, StereoOutputCarriesAMonoChannelOnBothSides) {
  MixerPtr m = makeMixer(44100, true);
  const std::vector<int16_t> s = ramp(64);
  queue(*m, MIXER_SET_RATE, 0, {44100});
  play(*m, 0, s, 1);
  const std::vector<int16_t> out = mix(*m, 64);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(out[2 * i], s[i]);
    EXPECT_EQ(out[2 * i + 1], s[i]);
  }
}

TEST(MixerOffline, HalfRateChannelStepsBy1981Of4096WithLinearInterpolation) {
  MixerPtr m = makeMixer();
  EXPECT_EQ(mixerStepFor(*m, 22050), 1981);
  EXPECT_EQ(mixerStepFor(*m, 44100), 4096);
  const std::vector<int16_t> s = ramp(400, 97);
  queue(*m, MIXER_SET_RATE, 0, {22050});
  play(*m, 0, s, 1);
  const std::vector<int16_t> out = mix(*m, 700);
  for (int k = 0; k < 700; ++k) {
    // Positions are fixed point with 12 fraction bits. Output sample 3 lies at 5943, which is
    // index 1 with fraction 1847; the last one, 699, lies at 1384719, index 338, so the data does
    // not run out here.
    const int64_t position = static_cast<int64_t>(k) * 1981;
    const int64_t i = position >> 12;
    const int32_t fraction = static_cast<int32_t>(position & 4095);
    ASSERT_LT(i + 1, 400);
    // The shift rounds a negative product down, where a division would round it toward zero.
    // Sample 639 falls on the ramp's jump: -29903 * 195 / 4096 is about -1423.6, and the shift
    // gives -1424.
    const int32_t expected = s[i] + (((s[i + 1] - s[i]) * fraction) >> 12);
    ASSERT_EQ(out[k], expected) << "output sample " << k;
  }
}

TEST(MixerOffline, LastPassFadesTheLastSampleTowardZero) {
  MixerPtr m = makeMixer();
  const std::vector<int16_t> s(4, 4096);
  queue(*m, MIXER_SET_RATE, 0, {22050});
  play(*m, 0, s, 1);
  const std::vector<int16_t> out = mix(*m, 16);
  // Positions 0, 1981, 3962: between equal samples; then the last sample blends toward zero.
  EXPECT_EQ(out[0], 4096);
  // Finds the first output sample that lies on the last source sample. Sample 6 is at 11886, still
  // index 2; sample 7 is at 13867, index 3.
  int k = 0;
  while (k < 16 && (static_cast<int64_t>(k) * 1981 >> 12) < 3) ++k;
  // For sample 7 the fraction is 13867 - 12288 = 1579, so the expected value is 4096 - 1579 =
  // 2517. Zero stands in for the neighbour that the last sample does not have.
  const int32_t fraction = static_cast<int32_t>((static_cast<int64_t>(k) * 1981) & 4095);
  EXPECT_EQ(out[k], (4096 * (4096 - fraction)) >> 12);
  EXPECT_EQ(out[15], 0);
  EXPECT_EQ(m->usedMask.load(), 0u);
}

// ---- repeats and callbacks ------------------------------------------------------------------------

TEST(MixerOffline, TwoRepeatsWithLoopStart100PlayTheWholeThenTheLoopThenStop) {
  MixerPtr m = makeMixer();
  Stops stops;
  const std::vector<int16_t> s = ramp(300);
  queue(*m, MIXER_SET_RATE, 5, {44100});
  setCallback(*m, MIXER_STOP_FN, 5, onStop, &stops);
  play(*m, 5, s, 2, 100);
  const std::vector<int16_t> out = mix(*m, 600);
  // The first pass gives 300 samples and the second, from index 100, gives 200. The remaining 100
  // frames must be silent.
  std::vector<int16_t> expected(s);
  expected.insert(expected.end(), s.begin() + 100, s.end());
  expected.resize(600, 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(stops.calls, 1);
  EXPECT_EQ(stops.lastChannel, 5);
}

TEST(MixerOffline, RepeatsZeroLoopsUntilStopped) {
  // With no fade steps a stop cuts the sound at once, so the render after it can be compared with
  // plain silence.
  MixerPtr m = makeMixer(44100, false, 0);
  Stops stops;
  const std::vector<int16_t> s = ramp(50);
  queue(*m, MIXER_SET_RATE, 0, {44100});
  setCallback(*m, MIXER_STOP_FN, 0, onStop, &stops);
  play(*m, 0, s, 0);
  // A thousand frames are twenty passes over the 50 samples, so a sample lost or doubled at a seam
  // would shift what follows.
  const std::vector<int16_t> out = mix(*m, 1000);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(out[k], s[k % 50]);
  EXPECT_EQ(stops.calls, 0);
  queue(*m, MIXER_STOP, 0);
  EXPECT_EQ(mix(*m, 10), std::vector<int16_t>(10, 0));
  EXPECT_EQ(stops.calls, 1);
}

struct Continuation {
  const std::vector<int16_t>* next;
  int calls = 0;
  int32_t repeatsSeen = 0;
};
// The first call hands over the next samples and returns 1 to keep the channel going; the second
// returns 0, which ends it. Without that limit the same samples would be supplied again at each
// end.
int32_t continueWithNext(void* data, void* user) {
  auto* info = static_cast<zyrSoundSampleEndInfo*>(data);
  auto* c = static_cast<Continuation*>(user);
  c->repeatsSeen = info->repeatsLeft;
  if (++c->calls > 1) return 0;
  info->newSamples = c->next->data();
  info->newSampleCount = static_cast<int32_t>(c->next->size());
  return 1;
}

TEST(MixerOffline, SampleEndCallbackContinuesSeamlesslyIntoNewSamplesThenStops) {
  MixerPtr m = makeMixer();
  Stops stops;
  const std::vector<int16_t> first = ramp(120, 3);
  const std::vector<int16_t> second = ramp(80, 11);
  Continuation cont{&second};
  queue(*m, MIXER_SET_RATE, 1, {44100});
  setCallback(*m, MIXER_SAMPLE_END_FN, 1, continueWithNext, &cont);
  setCallback(*m, MIXER_STOP_FN, 1, onStop, &stops);
  play(*m, 1, first, 1);
  // The 120 and 80 samples must join within a single render, with no gap, leaving 56 silent
  // frames. The callback runs at the end of each piece, hence two calls.
  const std::vector<int16_t> out = mix(*m, 256);
  std::vector<int16_t> expected(first);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.resize(256, 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(cont.calls, 2);
  EXPECT_EQ(stops.calls, 1) << "returning 0 stops the channel through its stop callback";
}

// An endAfter of 0 means the generator does not end by itself, because calls is already 1 when the
// two are first compared.
struct Generator {
  int calls = 0;
  int32_t value = 0;
  int endAfter = 0;
};
// The wanted count is in frames, so a stereo target takes twice as many values, left and right
// interleaved. The return value is in frames too.
int32_t generate(void* data, void* user) {
  auto* info = static_cast<zyrSoundGenerateInfo*>(data);
  auto* g = static_cast<Generator*>(user);
  const int width = info->stereo ? 2 : 1;
  for (int i = 0; i < info->wanted * width; ++i) info->target[i] = static_cast<int16_t>(g->value);
  if (++g->calls == g->endAfter) info->endOfSample = 1;
  return info->wanted;
}

TEST(MixerOffline, GeneratorsFillTheirChannelAndEndOfSampleStopsIt) {
  MixerPtr m = makeMixer(44100, true, 0);
  Stops stops;
  Generator mono{0, 100, 0};
  Generator stereo{0, 300, 2};
  const std::vector<int16_t> source(10, 0);
  setCallback(*m, MIXER_MONO_GEN_FN, 0, generate, &mono);
  // Channel 1 has both kinds of generator, and its stereo one must win: 100 from channel 0 plus
  // 300 gives 400, while running both on channel 1 would give 500.
  setCallback(*m, MIXER_MONO_GEN_FN, 1, generate, &mono);
  setCallback(*m, MIXER_STEREO_GEN_FN, 1, generate, &stereo);
  setCallback(*m, MIXER_STOP_FN, 1, onStop, &stops);
  play(*m, 0, source, 0);
  play(*m, 1, source, 1);
  std::vector<int16_t> out = mix(*m, 32);
  EXPECT_EQ(out[0], 400) << "the stereo generator's frame plus the mono channel on both sides";
  EXPECT_EQ(out[1], 400);
  out = mix(*m, 32);
  EXPECT_EQ(stops.calls, 1) << "the stereo channel ended with its single repeat";
  EXPECT_EQ(out[0], 400) << "what the generator produced before it ended is heard";
  out = mix(*m, 32);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(m->usedMask.load(), 1u);
}

// ---- volume and fades -------------------------------------------------------------------------------

TEST(MixerOffline, ChannelAndMasterVolumesScaleBy256ths) {
  MixerPtr m = makeMixer();
  const std::vector<int16_t> s(100, 1000);
  queue(*m, MIXER_SET_RATE, 0, {44100});
  queue(*m, MIXER_SET_VOLUME, 0, {128});
  play(*m, 0, s, 1);
  m->masterVolume.store(64);
  const std::vector<int16_t> out = mix(*m, 10);
  // The channel volume comes first: 1000 * 128 >> 8 is 500. The master volume then makes it 500 *
  // 64 >> 8 = 125.
  EXPECT_EQ(out[0], ((1000 * 128) >> 8) * 64 >> 8);
}

TEST(MixerOffline, DefaultFadeLowersGainIn15StepsOf20FramesThenEndsAtTheNextRender) {
  MixerPtr m = makeMixer(44100, false, mixerFadeStepsFor(-1));
  Stops stops;
  // Far more data than the 510 frames rendered, so only the fade can end the channel.
  const std::vector<int16_t> s(20000, 1500);
  queue(*m, MIXER_SET_RATE, 2, {44100});
  setCallback(*m, MIXER_STOP_FN, 2, onStop, &stops);
  play(*m, 2, s, 1);
  mix(*m, 100);
  queue(*m, MIXER_STOP, 2);
  const std::vector<int16_t> out = mix(*m, 400);
  for (int f = 0; f < 400; ++f) {
    const int step = f / 20;
    // The first step already lowers the gain: frames 0 to 19 give 1400, frames 260 to 279 give
    // 100, and from frame 280 on the output is silent.
    const int expected = step < 14 ? 1500 * (14 - step) / 15 : 0;
    ASSERT_EQ(out[f], expected) << "frame " << f;
  }
  EXPECT_EQ(stops.calls, 0) << "the channel still exists after its fade";
  EXPECT_NE(m->usedMask.load() & 4u, 0u);
  mix(*m, 10);
  EXPECT_EQ(stops.calls, 1);
  EXPECT_EQ(m->usedMask.load(), 0u);
}

TEST(MixerOffline, FadingDurationBelowOneStepEndsTheChannelAtTheNextRender) {
  EXPECT_EQ(mixerFadeStepsFor(10), 0);
  // A step stands for 20 units of duration: 300 makes 15 steps, 10 is less than one, and 99999 is
  // held at the upper limit of 125.
  EXPECT_EQ(mixerFadeStepsFor(300), 15);
  EXPECT_EQ(mixerFadeStepsFor(99999), 125);
  MixerPtr m = makeMixer(44100, false, mixerFadeStepsFor(10));
  Stops stops;
  const std::vector<int16_t> s(2000, 700);
  queue(*m, MIXER_SET_RATE, 0, {44100});
  setCallback(*m, MIXER_STOP_FN, 0, onStop, &stops);
  play(*m, 0, s, 1);
  mix(*m, 10);
  queue(*m, MIXER_STOP, 0);
  EXPECT_EQ(mix(*m, 10), std::vector<int16_t>(10, 0));
  EXPECT_EQ(stops.calls, 1);
}

TEST(MixerOffline, PauseFadesOutAndResumeFadesBackIn) {
  MixerPtr m = makeMixer(44100, false, 15);
  // A constant signal keeps the expected values independent of the position at which playback
  // resumes.
  const std::vector<int16_t> s(50000, 1500);
  queue(*m, MIXER_SET_RATE, 0, {44100});
  play(*m, 0, s, 1);
  mix(*m, 10);
  queue(*m, MIXER_PAUSE, 0);
  // Fifteen steps of 20 frames are 300 frames, so the fade is over when this render returns.
  mix(*m, 300);
  EXPECT_EQ(mix(*m, 50), std::vector<int16_t>(50, 0)) << "paused";
  EXPECT_NE(m->usedMask.load() & 1u, 0u) << "a paused channel stays in use";
  queue(*m, MIXER_RESUME, 0);
  const std::vector<int16_t> out = mix(*m, 300);
  // The fade in starts at one fifteenth: 100 at frame 0, 200 at frame 20, and the full 1500 by
  // frame 290, which is in the fifteenth step.
  EXPECT_EQ(out[0], 1500 * 1 / 15);
  EXPECT_EQ(out[20], 1500 * 2 / 15);
  EXPECT_EQ(out[290], 1500);
}

// ---- the command ring -----------------------------------------------------------------------------------

TEST(MixerRing, RefusesACommandThatDoesNotFitAndWritesNothing) {
  MixerPtr m = makeMixer();
  int queued = 0;
  while (mixerTryQueue(*m, MIXER_PAUSE, 0, nullptr, 0)) ++queued;
  EXPECT_EQ(queued, 127) << "255 usable words, two per command";
  // 127 commands take 254 of the 255 words. The one word left shows that the refused command wrote
  // no part of itself.
  EXPECT_EQ(mixerRingFree(*m), 1);
  mixerProcessCommands(*m);
  EXPECT_EQ(mixerRingFree(*m), 255);
}

TEST(MixerRing, EndMarkerInsideArgumentsIsNotTakenForTheEnd) {
  MixerPtr m = makeMixer();
  queue(*m, MIXER_SET_VOLUME, 4, {MIXER_END_MARKER & 0xFF});
  // The reader has to step over arguments by their count. If it looked for the marker in them, it
  // would stop here and the rate command behind would be lost.
  queue(*m, MIXER_IGNORED, 0, {MIXER_END_MARKER, MIXER_END_MARKER});
  queue(*m, MIXER_SET_RATE, 4, {12345});
  mixerProcessCommands(*m);
  EXPECT_EQ(m->channels[4]->rate, 12345);
}

TEST(MixerRing, FullRingWaitsForAStalledMixerAndNeverDropsTheStop) {
  MixerPtr m = makeMixer(44100, false, 0);
  // Static because the report lambda captures nothing and so cannot reach a local variable. It is
  // reset below for repeated runs in one process.
  static std::atomic<int> reports{0};
  reports = 0;
  m->report = [](const char*) { ++reports; };
  Stops stops;
  const std::vector<int16_t> s(100000, 1);
  setCallback(*m, MIXER_STOP_FN, 7, onStop, &stops);
  play(*m, 7, s, 0);
  // Starts the endless sound before the sender thread exists, so the channel is already playing
  // when the ring fills.
  mixerProcessCommands(*m);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    // Even at two words each, 200 commands need 400 words, more than the ring holds, so the sender
    // must block while nobody mixes.
    for (int i = 0; i < 200; ++i)
      mixerSend(*m, MIXER_SET_VOLUME, 7, std::vector<uint32_t>{200}.data(), 1, nullptr, nullptr, nullptr);
    mixerSend(*m, MIXER_STOP, 7, nullptr, 0, nullptr, nullptr, nullptr);
    sent = true;
  });
  // The mixer stalls until the sender has waited a second and said so.
  const auto stalledAt = std::chrono::steady_clock::now();
  // The ten-second limit turns a missing report into a failed check instead of an endless wait.
  while (reports.load() == 0 && std::chrono::steady_clock::now() - stalledAt < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(reports.load(), 1);
  EXPECT_FALSE(sent.load()) << "the sender is still waiting, not dropping";
  std::vector<int16_t> out(64);
  // From here the test thread acts as the mixer; each render empties the ring and lets the sender
  // go on.
  while (!sent.load()) {
    mixerMix(*m, out.data(), 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.join();
  // The sent flag only says that the stop is in the ring, so rendering has to continue after the
  // join for it to be carried out.
  mixerMix(*m, out.data(), 64);
  mixerMix(*m, out.data(), 64);
  EXPECT_EQ(stops.calls, 1) << "the stop behind 200 commands arrived";
  EXPECT_EQ(reports.load(), 1);
}

TEST(MixerRing, AbandonedSendReturnsWithoutWriting) {
  MixerPtr m = makeMixer();
  while (mixerTryQueue(*m, MIXER_PAUSE, 0, nullptr, 0)) {
  }
  const uint32_t before = m->writeIndex.load();
  // The predicate gives up at once. Nothing drains the full ring on this thread, so a send that
  // ignored it would wait forever.
  mixerSend(*m, MIXER_STOP, 0, nullptr, 0, nullptr, [](void*) { return true; }, nullptr);
  EXPECT_EQ(m->writeIndex.load(), before);
}

}  // namespace
