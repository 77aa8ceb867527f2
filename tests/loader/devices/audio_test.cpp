// The audio player on the loader: volumes, playing from files and buffers, pause and resume,
// repeats and track-end callbacks, with the media clock driven by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "callbacks.h"
#include "config.h"
#include "devices/audio.h"
#include "devices/media.h"
#include "devices/mixer.h"
#include "devices/sound.h"
#include "devices/video.h"
#include "entries.h"
#include "environment.h"
#include "errors.h"
#include "loader.h"
#include "paths.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"
#include "media_world.h"
#include "support/temp_folder.h"

namespace {


// Builds a mono 16-bit PCM file in memory: 44 bytes of header, then 2 bytes for each frame. With
// 800 frames the data takes 1600 bytes, the RIFF size field is 36 + 1600 = 1636 and the file has
// 1644 bytes.
std::string wavFile(int rate, int frames) {
  std::string b;
  // Writes the lowest byte first, as WAV requires, whatever the byte order of the machine.
  auto put32 = [&](uint32_t v) { for (int s = 0; s < 32; s += 8) b.push_back(static_cast<char>(v >> s)); };
  auto put16 = [&](uint16_t v) { b.push_back(static_cast<char>(v)); b.push_back(static_cast<char>(v >> 8)); };
  b += "RIFF";
  put32(static_cast<uint32_t>(36 + frames * 2));
  b += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(static_cast<uint32_t>(rate));
  // Bytes per second: the rate times 2 bytes per frame, followed by the frame size of 2 and the 16
  // bits per sample.
  put32(static_cast<uint32_t>(rate * 2));
  put16(2);
  put16(16);
  b += "data";
  put32(static_cast<uint32_t>(frames * 2));
  // A rising ramp. In the 2000-frame file it passes 32,767 near the end, and those samples read as
  // negative.
  for (int i = 0; i < frames; ++i) put16(static_cast<uint16_t>(i * 17));
  return b;
}

// What the track-end callback saw, and optionally a call for it to make from inside, whose result
// stays -1 until the callback has run it.
struct TrackEnds {
  std::vector<int32_t> channels;
  int32_t (*then)() = nullptr;
  int32_t thenResult = -1;
};
// The callback is registered without user data, so it reaches the record of the running test
// through this pointer.
TrackEnds* g_ends = nullptr;
int32_t onTrackEnd(void* data, void*) {
  // The data points to the number of the channel whose track ended. It is noted before the nested
  // call, so the list keeps the order of the ends.
  g_ends->channels.push_back(*static_cast<int32_t*>(data));
  if (g_ends->then) g_ends->thenResult = g_ends->then();
  return 0;
}

class AudioPlayer : public testsupport::MediaWorld {
 protected:
  void SetUp() override {
    MediaWorld::SetUp();
    g_ends = &ends_;
  }
  // Starts the player in two steps: the configuration first, then audio and video, so that the
  // settings are in place when those two start. Tests call it themselves because each needs its
  // own settings, or none.
  void start(std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_FILE), 0);
    for (const auto& [key, value] : settings) configSet("ZYR", key, value, true);
    ASSERT_EQ(subsystemsStart(SUBSYS_AUDIO | SUBSYS_VIDEO), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    g_appRunning = true;
    ASSERT_EQ(zyrAudioRegister(AUDIO_CALLBACK_TRACK_END, onTrackEnd, nullptr), 0);
    ram_.write("tone.wav", wavFile(8000, 800));  // 100 ms
    ram_.write("long.wav", wavFile(8000, 2000));  // 250 ms
    // Carries no header of a known format, for the tests of unrecognised files.
    ram_.write("unknown.bin", std::string(64, 'x'));
  }
  void TearDown() override {
    // The base goes first while the record is still reachable, because stopping a playing track
    // raises the track-end callback, which writes through g_ends.
    MediaWorld::TearDown();
    g_ends = nullptr;
  }
  // Takes the error out of the Audio slot, so a later 0 means that nothing new was reported.
  static uint32_t lastError(std::string* text = nullptr) { return takeError(ZYR_DEV_AUDIO, text); }
  TrackEnds ends_;
};

TEST_F(AudioPlayer, VolumeIsCutTo256AndTheScaleAppliesToTheDevice) {
  start({{"AudioVolScale", "50"}});
  EXPECT_EQ(zyrAudioGetInt(0), 256) << "the default volume, unscaled";
  // 300 is cut to 256. With the scale of 50 the device gets 256 x 50 / 100 = 128, while
  // zyrAudioGetInt(0) goes on giving the unscaled 256.
  ASSERT_EQ(zyrAudioSetInt(0, 300), 0);
  EXPECT_EQ(zyrAudioGetInt(0), 256);
  ASSERT_EQ(zyrAudioPlay("tone.wav", 1), 0);
  EXPECT_EQ(audioChannelDevice(0)->Graph()->volume(), mediaDeviceVolume(128)) << "scale x value / 100";
  ASSERT_EQ(zyrAudioSetInt(0, 0), 0);
  EXPECT_EQ(audioChannelDevice(0)->Graph()->volume(), -10000) << "given to the playing device at once";
  EXPECT_EQ(zyrAudioGetInt(0), 0);
}

// The 250 ms track plays to 100, stays there through 500 ms of pause, and is moved to 200 while
// paused. After the resume, 49 ms bring it to 249 with no callback, and one more ms ends it.
// Property 1 reads 1 while playing, 2 while paused and 0 when stopped.
TEST_F(AudioPlayer, WavPlaysWithItsDurationAndPosition) {
  start();
  ASSERT_EQ(zyrAudioPlay("long.wav", 1), 0);
  EXPECT_TRUE(zyrAudioIsPlaying());
  EXPECT_EQ(zyrAudioGetInt(1), 1);
  EXPECT_EQ(zyrAudioGetInt(8), 250);
  advance(100);
  EXPECT_EQ(zyrAudioGetInt(2), 100);
  ASSERT_EQ(zyrAudioPause(), 0);
  EXPECT_EQ(zyrAudioGetInt(1), 2);
  advance(500);
  EXPECT_EQ(zyrAudioGetInt(2), 100) << "a paused track keeps its place";
  ASSERT_EQ(zyrAudioSetInt(2, 200), 0);
  ASSERT_EQ(zyrAudioResume(), 0);
  advance(49);
  EXPECT_TRUE(ends_.channels.empty());
  advance(1);
  EXPECT_EQ(ends_.channels, std::vector<int32_t>{0});
  EXPECT_EQ(zyrAudioGetInt(1), 0) << "stopped at its end";
  EXPECT_EQ(zyrAudioGetInt(2), 0);
}

TEST_F(AudioPlayer, RepeatCountTwoPlaysTwiceWithATrackEndAfterEachPass) {
  start();
  // A channel other than the default 0, so the number given to the callback is really checked.
  ASSERT_EQ(zyrAudioSetInt(4, 3), 0);
  ASSERT_EQ(zyrAudioPlay("tone.wav", 2), 0);
  advance(100);
  EXPECT_EQ(ends_.channels, std::vector<int32_t>{3});
  EXPECT_EQ(zyrAudioGetInt(1), 1) << "the track starts again";
  EXPECT_EQ(zyrAudioGetInt(2), 0);
  advance(100);
  EXPECT_EQ(ends_.channels, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(zyrAudioGetInt(1), 0);
}

TEST_F(AudioPlayer, RepeatCountZeroLoopsUntilStoppedAndStopRaisesTheCallbackAtOnce) {
  start();
  // A count of 0 has no last pass: five advances of 100 ms give five track ends, and the stop adds
  // the sixth.
  ASSERT_EQ(zyrAudioPlay("tone.wav", 0), 0);
  for (int i = 0; i < 5; ++i) advance(100);
  EXPECT_EQ(ends_.channels.size(), 5u);
  EXPECT_TRUE(zyrAudioIsPlaying());
  zyrAudioStop();
  EXPECT_EQ(ends_.channels.size(), 6u) << "inside zyrAudioStop, without a yield";
  EXPECT_FALSE(zyrAudioIsPlaying());
  zyrAudioStop();
  EXPECT_EQ(ends_.channels.size(), 6u) << "nothing played, nothing raised";
}

TEST_F(AudioPlayer, HttpIsRefusedAndTheNextLocalPlayWorks) {
  start();
  std::string text;
  for (const char* url : {"http://example.com/a.mp3", "https://example.com/a.mp3"}) {
    EXPECT_EQ(zyrAudioPlay(url, 1), 1);
    EXPECT_EQ(lastError(&text), static_cast<uint32_t>(ZYR_ERR_UNSUPPORTED));
    EXPECT_NE(text.find("Attempted playback from http on a platform which doesn't support this."), std::string::npos);
  }
  // A refused address must leave the player free for the next track.
  EXPECT_EQ(zyrAudioPlay("tone.wav", 1), 0);
  EXPECT_TRUE(zyrAudioIsPlaying());
}

// Three wrong moments: pausing with no track, resuming a playing track and pausing a paused one.
// Each reports the same error and leaves the state as it was.
TEST_F(AudioPlayer, PauseAndResumeInTheWrongStateFailWithoutDetail) {
  start();
  std::string text;
  EXPECT_EQ(zyrAudioPause(), 1);
  EXPECT_EQ(lastError(&text), ZYR_MEDIA_ERR_WRONG_STATE);
  ASSERT_EQ(zyrAudioPlay("long.wav", 1), 0);
  EXPECT_EQ(zyrAudioResume(), 1);
  EXPECT_EQ(lastError(), ZYR_MEDIA_ERR_WRONG_STATE);
  ASSERT_EQ(zyrAudioPause(), 0);
  EXPECT_EQ(zyrAudioPause(), 1);
  EXPECT_EQ(lastError(&text), ZYR_MEDIA_ERR_WRONG_STATE);
  EXPECT_EQ(text.find(" - "), std::string::npos) << "no detail: " << text;
  EXPECT_EQ(zyrAudioGetInt(1), 2) << "still paused";
}

TEST_F(AudioPlayer, BadArgumentsAreRefusedWithTheirErrors) {
  start();
  // Begins like a RIFF file but ends long before the 44 bytes that wavFile needs for its header
  // alone.
  const uint8_t small[20] = {'R', 'I', 'F', 'F'};
  std::string text;
  struct Case {
    const char* name;
    // Takes the buffer as an argument because a lambda with captures would not convert to a plain
    // function pointer.
    int32_t (*call)(const uint8_t*);
    uint32_t code;
    const char* detail;
  };
  const Case cases[] = {
      {"20-byte buffer", [](const uint8_t* b) { return zyrAudioPlayFromBuffer(b, 20, 1); }, ZYR_ERR_PARAM, ""},
      {"null buffer", [](const uint8_t*) { return zyrAudioPlayFromBuffer(nullptr, 100, 1); }, ZYR_ERR_PARAM, ""},
      {"null path", [](const uint8_t*) { return zyrAudioPlay(nullptr, 1); }, ZYR_ERR_PARAM, ""},
      {"missing file", [](const uint8_t*) { return zyrAudioPlay("ram://missing.wav", 1); }, ZYR_ERR_DEVICE, ""},
      {"unknown format", [](const uint8_t*) { return zyrAudioPlay("unknown.bin", 1); }, ZYR_MEDIA_ERR_FILEFORMAT,
       "unable to determine file format"},
      {"status", [](const uint8_t*) { return zyrAudioSetInt(1, 3); }, ZYR_ERR_PARAM,
       "It is not allowed to change the audio device status in this way."},
      {"channel 16", [](const uint8_t*) { return zyrAudioSetInt(4, 16); }, ZYR_ERR_PARAM,
       "Can't set channel to 16, max number of channels is 16"},
      {"property", [](const uint8_t*) { return zyrAudioGetInt(10); }, ZYR_ERR_PARAM, ""},
  };
  for (const Case& c : cases) {
    // Only a nonzero result is asked for, since the table mixes play, set and get entries, which
    // need not fail with the same value.
    EXPECT_NE(c.call(small), 0) << c.name;
    EXPECT_EQ(lastError(&text), c.code) << c.name;
    EXPECT_NE(text.find(c.detail), std::string::npos) << c.name << ": " << text;
  }
  // Channels run from 0 to 15. The refused 16 must not have changed the current one.
  EXPECT_EQ(zyrAudioGetInt(4), 0) << "the channel is kept";
  EXPECT_EQ(zyrAudioSetInt(2, 10), 1) << "no position without a track";
  // This call fails without reporting an error; the loop has taken out the earlier ones, so 0 is
  // meaningful.
  EXPECT_EQ(lastError(), 0u);
}

TEST_F(AudioPlayer, DefaultAudioFormatPlaysAnUnknownFileAsThatFormat) {
  // This setting makes the file playable that is refused as an unknown format without it.
  start({{"DefaultAudioFormat", "2"}});
  EXPECT_EQ(zyrAudioPlay("unknown.bin", 1), 0);
  EXPECT_TRUE(zyrAudioIsPlaying());
  EXPECT_EQ(zyrAudioGetInt(8), 0) << "no known end";
}

TEST_F(AudioPlayer, CodecSupportFollowsTheSettings) {
  start({{"WinMobAudioSupportAAC", "1"}, {"WinMobAudioSupportMP3", "256"}});
  // Indexed by codec number: with these two settings only 1, 3 and 6 are supported. 9 lies outside
  // the range and also reports a parameter error.
  const bool expected[9] = {false, true, false, true, false, false, true, false, false};
  for (int codec = 0; codec <= 8; ++codec) EXPECT_EQ(zyrAudioIsCodecSupported(codec), expected[codec]) << codec;
  EXPECT_FALSE(zyrAudioIsCodecSupported(9));
  EXPECT_EQ(lastError(), ZYR_ERR_PARAM);
  // The AMR signature is enough for the format to be recognised. The error code is the same as for
  // an unknown file, but the text names format 8, which the table above marks as unsupported.
  ram_.write("tone.amr", "#!AMR\n" + std::string(40, '\0'));
  std::string text;
  EXPECT_EQ(zyrAudioPlay("tone.amr", 1), 1);
  EXPECT_EQ(lastError(&text), ZYR_MEDIA_ERR_FILEFORMAT);
  EXPECT_NE(text.find("file format 8 is not supported"), std::string::npos);
}

TEST_F(AudioPlayer, BufferPlaysFromAPrivateFileOfTheTemporaryFolder) {
  start();
  const std::string data = wavFile(8000, 800);
  // The channel number ends up in the name of the file, as the path below shows.
  ASSERT_EQ(zyrAudioSetInt(4, 5), 0);
  ASSERT_EQ(zyrAudioPlayFromBuffer(data.data(), static_cast<uint32_t>(data.size()), 1), 0);
  EXPECT_EQ(zyrAudioGetInt(8), 100);
  const std::string path = std::string(tempDrivePath()) + "/zyrMediaBuffer_5";
  struct stat st{};
  // lstat does not follow links, so a symbolic link at this path would fail the check for a
  // regular file.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(data.size()));
}

TEST_F(AudioPlayer, PlayingAgainStopsTheTrackBeforeAndAPlayInsideAPlayIsRefused) {
  start();
  ASSERT_EQ(zyrAudioPlay("long.wav", 1), 0);
  // Packs both results into one number: 11 means both entries returned 1, while 10 or 1 would show
  // that one of them was accepted.
  ends_.then = [] { return zyrAudioPlay("tone.wav", 1) * 10 + zyrVideoPlay("x.mp4", 1, 0, 0, 0, 0); };
  // Starting this track stops the long one, whose callback then tries to play again while this
  // call is still under way.
  ASSERT_EQ(zyrAudioPlay("tone.wav", 1), 0);
  EXPECT_EQ(ends_.channels, std::vector<int32_t>{0}) << "the stopped track's callback, inside the play";
  EXPECT_EQ(ends_.thenResult, 11) << "both play entries refused inside it";
  std::string text;
  const char* videoText = nullptr;
  EXPECT_EQ(errorPeek(ZYR_DEV_VIDEO, &videoText), ZYR_MEDIA_ERR_WRONG_STATE);
  EXPECT_NE(std::string(videoText).find("media play called recursively"), std::string::npos);
  // 100 ms is the length of tone.wav, so the outer play went through in spite of the refused ones.
  EXPECT_EQ(zyrAudioGetInt(8), 100) << "the new track plays";
}

// Channel 0 is playing and channel 2 is paused by the application when audioOnPause comes. Both
// then read as paused, yet only channel 0 may play again after audioOnResume, so the player has to
// remember which channels it held itself.
TEST_F(AudioPlayer, ApplicationPauseHoldsPlayingChannelsAndResumeRestartsThem) {
  start();
  ASSERT_EQ(zyrAudioPlay("long.wav", 1), 0);
  ASSERT_EQ(zyrAudioSetInt(4, 2), 0);
  ASSERT_EQ(zyrAudioPlay("long.wav", 1), 0);
  ASSERT_EQ(zyrAudioPause(), 0);
  audioOnPause();
  EXPECT_EQ(zyrAudioGetInt(4), 2) << "the current channel is restored";
  ASSERT_EQ(zyrAudioSetInt(4, 0), 0);
  EXPECT_EQ(zyrAudioGetInt(1), 2);
  audioOnResume();
  EXPECT_EQ(zyrAudioGetInt(1), 1);
  ASSERT_EQ(zyrAudioSetInt(4, 2), 0);
  EXPECT_EQ(zyrAudioGetInt(1), 2) << "paused by the application itself, it stays paused";
}

// ---- MP3 through the mixer -------------------------------------------------------------------------

SoundOutput* noOutput() { return nullptr; }

// The committed tone (tests/fixtures/audio/make_tone.sh: 1.5 s of 440 Hz at 44,100 Hz, mono) played
// on the loader's mixer with no output device, mixed offline by the test at the mixer's 22,050 Hz:
// each mixed sample is every second sample of the decoded track.
class AudioMp3 : public AudioPlayer {
 protected:
  void SetUp() override {
    AudioPlayer::SetUp();
    // Set before the sound subsystem starts, so the mixer comes up without a device and is moved
    // only by the calls of mix().
    soundSetOutputFactory(noOutput);
    start();
    ASSERT_EQ(subsystemsStart(SUBSYS_EXT | SUBSYS_SOUND), 0);
    loaderLockReleaseAll();
    ASSERT_NE(soundMixer(), nullptr);
    ASSERT_EQ(soundMixer()->outputRate, SOUND_RATE_NO_DEVICE);
    std::ifstream in(VARNOK_SOURCE_DIR "/tests/fixtures/audio/tone440.mp3", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ram_.write("tone440.mp3", bytes);
    // Decodes the same bytes apart from the player, as the reference the mixed samples are
    // compared with.
    ASSERT_TRUE(mediaDecodeMp3(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1u << 24, &track_));
    // The comparison takes every second sample, which is right only at exactly twice the mixer's
    // rate.
    ASSERT_EQ(track_.rate, 44100);
  }
  void TearDown() override {
    AudioPlayer::TearDown();
    // The factory is put back after the base has been torn down.
    soundSetOutputFactory(nullptr);
  }
  // The next frames of the offline mix (mono at the mixer's rate).
  static std::vector<int16_t> mix(int frames) {
    // Each call moves the mixer on, so consecutive calls give consecutive parts of the sound.
    Mixer& m = *soundMixer();
    std::vector<int16_t> out(static_cast<size_t>(frames) * (m.stereo ? 2 : 1));
    mixerMix(m, out.data(), frames);
    if (!m.stereo) return out;
    std::vector<int16_t> left(static_cast<size_t>(frames));
    // Stereo output is interleaved, left sample first: frame i has its left sample at 2 x i.
    for (int i = 0; i < frames; ++i) left[static_cast<size_t>(i)] = out[2 * static_cast<size_t>(i)];
    return left;
  }
  // The decoded track's sample i as the mix gives it, from track sample `from`, every second one.
  int16_t trackAt(size_t from, size_t i) const {
    // With from = 10,000, sample 3 of the mix is track sample 10,006. Past the end of the track
    // the mix is expected to be 0.
    const size_t at = from + 2 * i;
    return at < track_.samples.size() ? track_.samples[at] : 0;
  }
  // Where in the track a run of mixed samples starts (the track sample of its first), searched
  // within `around` samples of `expected`; -1 when it is found nowhere there.
  int64_t foundAt(const std::vector<int16_t>& mixed, int64_t expected, int64_t around) const {
    // Tries each start from the lowest up, never below 0, and returns the first where the whole
    // run matches exactly. With `around` 0 only the expected place counts.
    for (int64_t from = std::max<int64_t>(0, expected - around); from <= expected + around; ++from) {
      bool same = true;
      for (size_t i = 0; i < mixed.size() && same; ++i) same = mixed[i] == trackAt(static_cast<size_t>(from), i);
      if (same) return from;
    }
    return -1;
  }
  static bool silent(const std::vector<int16_t>& samples) {
    // Exact zeros are asked for, not merely quiet samples.
    return std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; });
  }
  Mp3Pcm track_;
};

TEST_F(AudioMp3, TheToneIsMixedAt440HzAndLastsItsDecodedLength) {
  ASSERT_EQ(zyrAudioPlay("tone440.mp3", 1), 0);
  EXPECT_EQ(zyrAudioGetInt(1), 1);
  // 66,150 samples encoded; decoded within a frame (1,152) and the encoder's delay (1,105) of it.
  const int64_t length = static_cast<int64_t>(track_.samples.size());
  EXPECT_NEAR(static_cast<double>(length), 66150.0, 1152.0 + 1105.0);
  EXPECT_EQ(zyrAudioGetInt(8), length * 1000 / 44100) << "the duration is the decoded length";
  // Half the track's samples make the whole track at the mixer's rate; the 2000 further frames
  // show what follows its end.
  const std::vector<int16_t> whole = mix(static_cast<int>(length / 2) + 2000);
  EXPECT_EQ(foundAt(std::vector<int16_t>(whole.begin(), whole.begin() + 400), 0, 0), 0);
  // Zero crossings upward over the middle second: 440 within 1 %.
  const size_t from = static_cast<size_t>(length / 4 - 11025), to = from + 22050;
  // The window is 22,050 mixed samples, one second, centred on the middle of the track, so the
  // number of upward crossings is the frequency in Hz. Keeping to the middle leaves out both ends
  // of the tone.
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += whole[i - 1] < 0 && whole[i] >= 0;
  EXPECT_GE(crossings, 436);
  EXPECT_LE(crossings, 444);
  EXPECT_TRUE(silent(std::vector<int16_t>(whole.end() - 1000, whole.end()))) << "nothing after the track's end";
}

TEST_F(AudioMp3, APositionOf500MsGivesTheSamplesOf500Ms) {
  ASSERT_EQ(zyrAudioPlay("tone440.mp3", 1), 0);
  ASSERT_EQ(zyrAudioSetInt(2, 500), 0);
  EXPECT_EQ(zyrAudioGetInt(2), 500);
  const std::vector<int16_t> mixed = mix(2000);
  // 500 ms at 44,100 Hz is track sample 22,050. The seek may land up to one MP3 frame, 1,152
  // samples, to either side.
  const int64_t at = foundAt(mixed, 22050, 1152);
  ASSERT_GE(at, 0) << "the mix is not the track within a frame of 500 ms";
  EXPECT_NEAR(static_cast<double>(at), 22050.0, 1152.0);
}

TEST_F(AudioMp3, PauseStopsTheSamplesAndResumeGoesOnFromTheSameSample) {
  ASSERT_EQ(zyrAudioPlay("tone440.mp3", 1), 0);
  mix(5000);  // up to track sample 10,000
  ASSERT_EQ(zyrAudioPause(), 0);
  // These 3000 frames must not use up any of the track, or the resumed samples would start later.
  EXPECT_TRUE(silent(mix(3000))) << "paused, nothing is mixed";
  // Moves the media clock during the pause, which must not move the place in the samples either.
  advance(300);
  ASSERT_EQ(zyrAudioResume(), 0);
  const std::vector<int16_t> resumed = mix(2000);
  // The search is wider than the exact answer, so a small slip shows up as a wrong position and
  // not just as nothing found.
  const int64_t at = foundAt(resumed, 10000, 512);  // one mix period of the test (512 frames)
  ASSERT_GE(at, 0);
  EXPECT_EQ(at, 10000) << "on from the very sample it paused at";
}

// Two things are moved separately: mix() takes the samples from the mixer and advance() moves the
// media clock, which brings the track end. Each pass is therefore mixed first and then ended by
// the clock.
TEST_F(AudioMp3, RepeatTwoPlaysTwoPassesWithATrackEndEachAndRepeatZeroLoopsUntilStopped) {
  const int64_t length = static_cast<int64_t>(track_.samples.size());
  // Rounded down to whole milliseconds; the advances add 1 so that they always reach the end of
  // the pass. A length of 67,000 samples, for example, is 1519.3 ms, giving 1519 here and an
  // advance of 1520.
  const int64_t ms = length * 1000 / 44100;
  const int pass = static_cast<int>(length / 2);
  ASSERT_EQ(zyrAudioPlay("tone440.mp3", 2), 0);
  const std::vector<int16_t> first = mix(pass);
  EXPECT_EQ(foundAt(first, 0, 0), 0) << "the first pass is the track";
  advance(ms + 1);
  EXPECT_EQ(ends_.channels, std::vector<int32_t>{0});
  EXPECT_EQ(zyrAudioGetInt(1), 1) << "the second pass plays";
  const std::vector<int16_t> second = mix(pass);
  // Equal only if the mixer went back to the first sample when the track started again.
  EXPECT_EQ(second, first) << "the same samples again";
  advance(ms + 1);
  EXPECT_EQ(ends_.channels, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(zyrAudioGetInt(1), 0);
  EXPECT_TRUE(silent(mix(2000)));

  // Cleared so that the loop can compare the number of ends with its own pass number.
  ends_.channels.clear();
  ASSERT_EQ(zyrAudioPlay("tone440.mp3", 0), 0);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(mix(pass), first) << "pass " << i;
    advance(ms + 1);
    EXPECT_EQ(ends_.channels.size(), static_cast<size_t>(i));
    EXPECT_TRUE(zyrAudioIsPlaying());
  }
  zyrAudioStop();
  // Four ends from the passes and one from the stop.
  EXPECT_EQ(ends_.channels.size(), 5u);
  EXPECT_TRUE(silent(mix(2000)));
}

// Does not call start(), so the audio subsystem stays down while the ones below it run.
TEST_F(AudioPlayer, EntriesBeforeTheStartReportUnavailable) {
  ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_FILE), 0);
  loaderLockReleaseAll();
  threadRecordCurrent()->errorDepth = 1;
  // Property 6 answers without the subsystem. Property 0 gives 0 as well but reports an error, so
  // only the error slot tells the two cases apart.
  EXPECT_EQ(zyrAudioGetInt(6), 0);
  EXPECT_EQ(errorGet(ZYR_DEV_AUDIO), 0u);
  EXPECT_EQ(zyrAudioGetInt(0), 0);
  EXPECT_EQ(errorGet(ZYR_DEV_AUDIO), static_cast<uint32_t>(ZYR_ERR_UNAVAIL));
  EXPECT_EQ(zyrAudioPlay("tone.wav", 1), 1);
  EXPECT_EQ(errorGet(ZYR_DEV_AUDIO), static_cast<uint32_t>(ZYR_ERR_UNAVAIL));
  EXPECT_FALSE(zyrAudioIsCodecSupported(6));
}

}  // namespace
