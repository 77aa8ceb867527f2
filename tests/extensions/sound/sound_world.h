// What the stand-in sound engine's tests share: WAV bytes made in memory, and a loader world with a
// data folder of the test's own, the file device and the sound device without an output device, so
// the mixer is run offline by the test itself.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/sound.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "paths.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "table.h"
#include "thread_core.h"

namespace soundtest {

inline void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A RIFF WAVE file; sampleBytes are the data chunk's bytes as given.
inline std::string wavFile(uint32_t rate, uint16_t channels, uint16_t bits, const std::string& sampleBytes,
                           uint16_t tag = 1) {
  std::string out = "RIFF";
  put32(out, static_cast<uint32_t>(36 + sampleBytes.size()));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, tag);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * channels * bits / 8);
  put16(out, static_cast<uint32_t>(channels * bits / 8));
  put16(out, bits);
  out += "data";
  put32(out, static_cast<uint32_t>(sampleBytes.size()));
  return out + sampleBytes;
}

inline std::string pcm16(const std::vector<int16_t>& samples) {
  std::string out;
  for (int16_t s : samples) put16(out, static_cast<uint16_t>(s));
  return out;
}

// A ramp that no two positions share, so a rendered sample shows where it came from.
inline std::vector<int16_t> ramp(int count, int start = 100, int step = 7) {
  std::vector<int16_t> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<int16_t>(start + i * step));
  return out;
}

constexpr uint32_t kLoaderBase =
    SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_EXT | SUBSYS_FILE;

inline SoundOutput* noOutput() { return nullptr; }

class SoundWorld : public ::testing::Test {
 public:
  static constexpr int kNoDeviceRate = SOUND_RATE_NO_DEVICE;

 protected:
  void SetUp() override {
    savedFolder_ = dataFolder();
    dataFolderSet(data_.path().c_str());
    soundSetOutputFactory(noOutput);
    ASSERT_EQ(subsystemsStart(kLoaderBase), 0);
    ASSERT_EQ(subsystemsStart(SUBSYS_SOUND), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
  }
  void TearDown() override {
    g_appRunning = false;
    subsystemsStop(0xFFFFFFFFu);
    soundSetOutputFactory(nullptr);
    dataFolderSet(savedFolder_.c_str());
  }

  // Renders frames of the mixer's (mono) output.
  static std::vector<int16_t> mix(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames));
    mixerMix(*soundMixer(), out.data(), frames);
    return out;
  }
  static int channelsInUse() {
    return __builtin_popcount(static_cast<uint32_t>(soundMixer()->usedMask.load() | soundMixer()->pendingMask.load()));
  }

  testsupport::TempFolder data_;
  std::string savedFolder_;
};

}  // namespace soundtest
