// The stand-in sound engine in-process on the loader's own file and sound devices, with the mixer
// run offline: banks load their WAVs, events play them on channels, stop events and the volume
// parameters act on them, and bad banks and WAVs are refused without losing what was loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine.h"
#include "entries.h"
#include "sound/sound_slots.h"
#include "sound_world.h"

namespace {

using soundtest::pcm16;
using soundtest::ramp;
using soundtest::wavFile;

// Plays events from small banks in a test folder and compares the mixed samples with the ramp that
// was written into the WAV. Posting an event takes a channel, mix() moves the sound forward, and
// SoundEngineRender lets the engine drop what has ended. The engine's state is reached through
// free functions and outlives a test, so the fixture resets it before and after. Log lines collect
// in g_log, which the tests share and clear before they count.
std::vector<std::string> g_log;
void captureLog(const char* text) { g_log.emplace_back(text); }

// Counts lines, not occurrences: a line that holds the text twice counts once.
int logLinesWith(const std::string& part) {
  return static_cast<int>(std::count_if(g_log.begin(), g_log.end(),
                                        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// The entries are filled by position, so their order must follow the struct's fields. The last one
// sends the engine's log lines to g_log.
const SoundSystemCalls kLoaderCalls = {zyrFileOpen,          zyrFileRead,         zyrFileClose,
                                       zyrSoundGetInt,       zyrSoundGetFreeChannel, zyrSoundChannelPlay,
                                       zyrSoundChannelStop,  zyrSoundChannelSetInt, zyrSoundChannelGetInt,
                                       captureLog};

// The test WAVs are written at this rate, and the sample comparisons rely on the mixer passing
// them through without resampling.
constexpr int kRate = soundtest::SoundWorld::kNoDeviceRate;

class SoundEngine : public soundtest::SoundWorld {
 protected:
  void SetUp() override {
    SoundWorld::SetUp();
    g_log.clear();
    // The calls are bound first, then old state is dropped, then the engine starts. A bank is
    // refused before the start, and the base path must be set before "base.bnk" can be found under
    // banks.
    SoundEngineBind(kLoaderCalls);
    SoundEngineReset();
    samples_ = ramp(400);
    data_.write("banks/one.wav", wavFile(kRate, 1, 16, pcm16(samples_)));
    data_.write("banks/base.bnk",
                "event Play_One one.wav\n"
                "event Play_Loop one.wav loop\n"
                "stop Stop_Loop Play_Loop\n"
                "event Play_Theme one.wav bus music\n");
    ASSERT_EQ(SoundEngineInit(), 0);
    ASSERT_EQ(SoundEngineSetBasePath("banks"), 0);
    uint32_t id = 0;
    ASSERT_EQ(SoundEngineLoadBank("base.bnk", -1, &id), 0) << (g_log.empty() ? "" : g_log.back());
    // A bank's id is the hash of its file name, so it can be known without loading the bank.
    EXPECT_EQ(id, SoundNameId("base.bnk"));
  }
  void TearDown() override {
    // The engine lets go of its state while the world below it is still up, in the reverse order
    // of SetUp.
    SoundEngineReset();
    SoundWorld::TearDown();
  }
  // Stop events match on the object, so plain posts share object 7 and tests about stopping pass
  // their own.
  static uint32_t post(const char* name, uint32_t object = 7) {
    return SoundEnginePostEvent(SoundEngineGetEventId(name), object);
  }
  std::vector<int16_t> samples_;
};

TEST_F(SoundEngine, AOneShotEventRendersItsWavOnOneChannel) {
  const uint32_t playing = post("Play_One");
  EXPECT_NE(playing, 0u);
  EXPECT_EQ(channelsInUse(), 1);
  // 600 frames against a WAV of 400 leave 200 in which the sound must already be over.
  const std::vector<int16_t> out = mix(600);
  EXPECT_TRUE(std::equal(samples_.begin(), samples_.end(), out.begin())) << "the WAV's samples, unchanged";
  EXPECT_TRUE(std::all_of(out.begin() + 400, out.end(), [](int16_t s) { return s == 0; })) << "then silence";
  EXPECT_EQ(channelsInUse(), 0) << "the channel is free again";
  // The channel is free after mixing alone; the instance list is checked after this call, which is
  // where the engine catches up with ended sounds.
  SoundEngineRender();
  EXPECT_TRUE(SoundEngineView().instances.empty()) << "the ended sound is forgotten";
  EXPECT_NE(post("Play_One"), playing) << "every post has a playing id of its own";
}

TEST_F(SoundEngine, ALoopingEventPlaysUntilItsStopEventOnTheSameObject) {
  post("Play_Loop", 9);
  const std::vector<int16_t> out = mix(1000);
  // The loop has no gap: frame 400 is sample 0 again, and frame 999 is sample 199.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], samples_[static_cast<size_t>(i % 400)]) << i;
  post("Stop_Loop", 8);
  mix(400);
  EXPECT_EQ(channelsInUse(), 1) << "a stop on another object leaves it playing";
  post("Stop_Loop", 9);
  mix(1000);  // the mixer's fade-out
  const std::vector<int16_t> after = mix(400);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(channelsInUse(), 0);
}

TEST_F(SoundEngine, BusVolumesScaleTheirSoundsOnly) {
  // Parameter values travel as the bit pattern of a float in a 32-bit integer, hence
  // SoundFloatBits.
  ASSERT_EQ(SoundEngineSetParameter(SOUND_PARAM_SFX_VOLUME, SoundFloatBits(0.5f), SOUND_GLOBAL_OBJECT), 0);
  post("Play_One");
  std::vector<int16_t> out = mix(400);
  // The integer division cuts towards zero, and the mixed result must match it exactly, for
  // example 101 / 2 = 50.
  for (size_t i = 0; i < 400; ++i) ASSERT_EQ(out[i], samples_[i] / 2) << i;

  post("Play_Theme");  // the music bus keeps its full volume
  out = mix(400);
  for (size_t i = 0; i < 400; ++i) ASSERT_EQ(out[i], samples_[i]) << i;

  // A change reaches sounds already playing.
  post("Play_Loop");
  mix(100);
  ASSERT_EQ(SoundEngineSetParameter(SOUND_PARAM_SFX_VOLUME, SoundFloatBits(0.0f), SOUND_GLOBAL_OBJECT), 0);
  // The mute acts from the very next frame, without the fade-out that a stop event has.
  out = mix(100);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));

  // On an object, or not a number: the bus stays as it is.
  EXPECT_EQ(SoundEngineSetParameter(SOUND_PARAM_MUSIC_VOLUME, SoundFloatBits(0.25f), 12), 0);
  EXPECT_EQ(SoundEngineView().busVolume[SOUND_BUS_MUSIC], 1.0f);
  // A volume sent to a single object is accepted with 0 and has no effect on the bus; a value that
  // is not a number is refused with 1 and logged.
  EXPECT_EQ(SoundEngineSetParameter(SOUND_PARAM_MUSIC_VOLUME, SoundFloatBits(std::nanf("")), SOUND_GLOBAL_OBJECT), 1);
  EXPECT_EQ(SoundEngineView().busVolume[SOUND_BUS_MUSIC], 1.0f);
  EXPECT_EQ(logLinesWith("not a finite number"), 1);
}

// A level start posts one one-shot for each of its followers in one frame, then its ambience loop.
TEST_F(SoundEngine, ABurstOfOneEventSoundsOnAFewChannelsAndLeavesTheRestToOthers) {
  // Each post gets a playing id, even those beyond SOUND_EVENT_VOICES that get no channel, so a
  // caller cannot tell from the id whether its copy sounds.
  for (uint32_t object = 1; object <= 30; ++object) EXPECT_NE(post("Play_One", object), 0u) << object;
  EXPECT_EQ(channelsInUse(), SOUND_EVENT_VOICES);
  EXPECT_NE(post("Play_Loop", 40), 0u);
  EXPECT_EQ(channelsInUse(), SOUND_EVENT_VOICES + 1) << "the loop found a channel";
  EXPECT_EQ(logLinesWith("no free sound channel"), 0);
  // 600 frames outlast the 400 of the one-shots, so only the loop still holds a channel after the
  // render.
  mix(600);  // the one-shots end; the loop plays on
  SoundEngineRender();
  EXPECT_EQ(channelsInUse(), 1);
  post("Play_One", 1);
  EXPECT_EQ(channelsInUse(), 2) << "ended copies make room for new ones";
}

TEST_F(SoundEngine, AnUnknownEventAnswersAPlayingIdPlaysNothingAndIsLoggedOnce) {
  EXPECT_NE(SoundEnginePostEvent(0xDEADBEEFu, 3), 0u);
  EXPECT_NE(SoundEnginePostEvent(0xDEADBEEFu, 4), 0u);
  EXPECT_EQ(channelsInUse(), 0);
  const std::vector<int16_t> out = mix(200);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  // Two posts of the same unknown id give one line, so an event repeated every frame does not
  // flood the log.
  EXPECT_EQ(logLinesWith("event 0xDEADBEEF is in no loaded bank"), 1);
}

TEST_F(SoundEngine, WhatHasNoSoundIsRecordedOnly) {
  // Three position values followed by two direction vectors. The object position below takes the
  // first three and the last three, so its element 5 is b[8], which is 1.
  const float listener[9] = {1.5f, 2.5f, 3.5f, -1, 0, 0, 0, 0, 1};
  uint32_t b[9];
  for (int i = 0; i < 9; ++i) b[i] = SoundFloatBits(listener[i]);
  EXPECT_EQ(SoundEngineSetListener(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]), 0);
  EXPECT_EQ(SoundEngineSetObjectPosition(5, b[0], b[1], b[2], b[6], b[7], b[8]), 0);
  EXPECT_EQ(SoundEngineSetState(0x4113685Fu, 0xB8AF1860u), 0);
  EXPECT_EQ(SoundEngineSetSwitch(0xE2E30E90u, 0x120B6F86u, 5), 0);
  EXPECT_EQ(SoundEngineSetParameter(0x1234u, SoundFloatBits(0.75f), 5), 0);
  const SoundEngineState& s = SoundEngineView();
  EXPECT_EQ(s.listener[2], 3.5f);
  EXPECT_EQ(s.positions.at(5)[5], 1.0f);
  EXPECT_EQ(s.states.at(0x4113685Fu), 0xB8AF1860u);
  // Switches and parameters are kept per object, so the key pairs the id with object 5; states
  // have no object and use the id alone.
  EXPECT_EQ(s.switches.at({0xE2E30E90u, 5}), 0x120B6F86u);
  EXPECT_EQ(s.parameters.at({0x1234u, 5}), 0.75f);
  EXPECT_EQ(channelsInUse(), 0);
}

TEST_F(SoundEngine, BadBanksAndWavsAreRefusedWithALogLineAndLoseNothing) {
  // Cutting at 40 bytes leaves only half of the 8-byte data chunk header, which starts at byte 36.
  data_.write("banks/short.wav", wavFile(kRate, 1, 16, pcm16(ramp(10))).substr(0, 40));
  std::string huge = wavFile(kRate, 1, 16, pcm16(ramp(10)));
  // Bytes 40 to 43 are the data chunk's size, so the chunk now claims 0xFFFFFFFF bytes in a file
  // of a few dozen.
  huge[40] = '\xff', huge[41] = '\xff', huge[42] = '\xff', huge[43] = '\xff';
  data_.write("banks/huge.wav", huge);
  data_.write("banks/coded.wav", wavFile(kRate, 1, 16, pcm16(ramp(10)), 0x55));
  // This file exists, so the bank that names it is refused for leaving the folder and not for a
  // missing WAV.
  data_.write("outside.wav", wavFile(kRate, 1, 16, pcm16(ramp(10))));
  struct Case {
    const char* name;
    std::string text;
    const char* log;
  };
  // Most of these banks begin with a valid New_One line, so a bank taken in line by line would
  // leave a fifth event behind for the counts at the end.
  const Case cases[] = {
      {"keyword.bnk", "event New_One one.wav\nplay x one.wav\n", "bank 'keyword.bnk' refused: line 2: unknown keyword 'play'"},
      {"dots.bnk", "event New_One ../outside.wav\n", "leaves its folder"},
      {"absolute.bnk", "event New_One /tmp/x.wav\n", "is absolute"},
      {"drive.bnk", "event New_One raw:///tmp/x.wav\n", "names a drive"},
      {"missing.bnk", "event New_One one.wav\nevent New_Two nowhere.wav\n", "line 2 names a WAV that cannot be read"},
      {"long.bnk", "event New_One one.wav\n# " + std::string(600, 'x') + "\n", "line 2: longer than 512 characters"},
      {"short.bnk", "event New_One short.wav\n", "WAV 'banks/short.wav' refused: truncated chunk header"},
      {"huge.bnk", "event New_One huge.wav\n", "runs past the end of the file"},
      {"coded.bnk", "event New_One coded.wav\n", "format tag 85 is not PCM"},
      {"again.bnk", "event New_One one.wav\nevent Play_One one.wav\n", "line 2: event 'Play_One' is defined by an earlier bank"},
  };
  for (const Case& c : cases) {
    data_.write(std::string("banks/") + c.name, c.text);
    g_log.clear();
    // The 77 must survive, as the id is written only when the load succeeds.
    uint32_t id = 77;
    EXPECT_EQ(SoundEngineLoadBank(c.name, -1, &id), 1) << c.name;
    EXPECT_EQ(id, 77u) << c.name;
    EXPECT_EQ(logLinesWith(c.log), 1) << c.name << ": " << (g_log.empty() ? "no log line" : g_log.back());
  }
  g_log.clear();
  EXPECT_EQ(SoundEngineLoadBank("nothere.bnk", -1, nullptr), 1);
  EXPECT_EQ(logLinesWith("bank 'banks/nothere.bnk' cannot be opened"), 1);
  EXPECT_EQ(SoundEngineLoadBank("../base.bnk", -1, nullptr), 1);
  EXPECT_EQ(SoundEngineLoadBank("sub\\base.bnk", -1, nullptr), 1);
  EXPECT_EQ(SoundEngineSetBasePath("/etc"), 1);
  EXPECT_EQ(SoundEngineSetBasePath("../x"), 1);

  // Nothing of the refused banks came in; what was loaded still plays.
  EXPECT_EQ(SoundEngineView().events.size(), 4u);
  EXPECT_EQ(SoundEngineView().wavs.size(), 1u);
  EXPECT_EQ(SoundEngineView().basePath, "banks/");
  post("Play_One");
  const std::vector<int16_t> out = mix(400);
  EXPECT_TRUE(std::equal(samples_.begin(), samples_.end(), out.begin()));
}

TEST_F(SoundEngine, ABankLoadedTwiceIsKeptOnceAndBanksWaitForTheStart) {
  uint32_t id = 0;
  EXPECT_EQ(SoundEngineLoadBank("base.bnk", -1, &id), 0);
  EXPECT_EQ(id, SoundNameId("base.bnk"));
  // Loading the same bank again succeeds and adds nothing, whereas another bank that defines
  // Play_One again is refused.
  EXPECT_EQ(SoundEngineView().events.size(), 4u);
  SoundEngineReset();
  EXPECT_EQ(SoundEngineLoadBank("base.bnk", -1, &id), 1) << "not before the engine starts";
  // Before the start a post answers 0, unlike an unknown event in a running engine, which still
  // gets an id.
  EXPECT_EQ(SoundEnginePostEvent(SoundEngineGetEventId("Play_One"), 1), 0u);
}

// This test does without the fixture, so no sound device is set up and starting the engine must
// fail.
TEST(SoundEngineWithoutDevice, InitFailsWhenTheLoaderHasNoSoundDevice) {
  g_log.clear();
  SoundEngineBind(kLoaderCalls);
  SoundEngineReset();
  EXPECT_EQ(SoundEngineInit(), 1);
  EXPECT_EQ(logLinesWith("sound device is not running"), 1);
  EXPECT_EQ(SoundEngineGetEventId("Play_One"), SoundNameId("play_one")) << "ids need no start";
  EXPECT_EQ(SoundEngineGetEventId(nullptr), SOUND_INVALID_ID);
}

}  // namespace
