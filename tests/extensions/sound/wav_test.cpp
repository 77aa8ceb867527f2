// The WAV reader: the PCM forms it takes, made into 16-bit mono, and the files it refuses.
#include <gtest/gtest.h>

#include <string>

#include "sound_world.h"
#include "wav.h"

namespace {

using soundtest::pcm16;
using soundtest::put32;
using soundtest::wavFile;

bool read(const std::string& bytes, SoundWav* wav, std::string* error) {
  return SoundWavRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), wav, error);
}

TEST(SoundWav, PcmFormsBecomeSixteenBitMono) {
  SoundWav wav;
  std::string error;
  ASSERT_TRUE(read(wavFile(22050, 1, 16, pcm16({0, 1000, -1000, 32767, -32768})), &wav, &error)) << error;
  EXPECT_EQ(wav.rate, 22050);
  EXPECT_EQ(wav.samples, (std::vector<int16_t>{0, 1000, -1000, 32767, -32768}));

  ASSERT_TRUE(read(wavFile(8000, 1, 8, std::string("\x80\xff\x00\x90", 4)), &wav, &error)) << error;
  EXPECT_EQ(wav.rate, 8000);
  EXPECT_EQ(wav.samples, (std::vector<int16_t>{0, 127 * 256, -128 * 256, 16 * 256}));

  ASSERT_TRUE(read(wavFile(44100, 2, 16, pcm16({1000, 3000, -200, -400})), &wav, &error)) << error;
  EXPECT_EQ(wav.samples, (std::vector<int16_t>{2000, -300})) << "stereo frames are averaged";

  ASSERT_TRUE(read(wavFile(11025, 2, 8, std::string("\xa0\x80", 2)), &wav, &error)) << error;
  EXPECT_EQ(wav.samples, (std::vector<int16_t>{16 * 256}));
}

TEST(SoundWav, OtherChunksArePassedOverAndAnOddDataTailIsDropped) {
  std::string file = wavFile(22050, 1, 16, pcm16({5, 6}) + "X");  // a half sample at the end
  // A "LIST" chunk of odd size (padded) between the header and "fmt ".
  std::string list = "LIST";
  put32(list, 3);
  list += "abc";
  list += '\0';
  file.insert(12, list);
  SoundWav wav;
  std::string error;
  ASSERT_TRUE(read(file, &wav, &error)) << error;
  EXPECT_EQ(wav.samples, (std::vector<int16_t>{5, 6}));
}

TEST(SoundWav, BadFilesAreRefusedWithTheirReason) {
  const std::string good = wavFile(22050, 1, 16, pcm16({1, 2, 3, 4}));
  std::string hugeData = good;
  hugeData[40] = '\xff', hugeData[41] = '\xff', hugeData[42] = '\xff', hugeData[43] = '\x7f';
  std::string hugeFormat = good;
  hugeFormat[16] = '\xf0', hugeFormat[17] = '\xff', hugeFormat[18] = '\xff', hugeFormat[19] = '\xff';
  std::string dataFirst = "RIFF" + std::string(4, '\0') + "WAVEdata";
  put32(dataFirst, 2);
  dataFirst += "ab";
  std::string shortFormat = "RIFF" + std::string(4, '\0') + "WAVEfmt ";
  put32(shortFormat, 8);
  shortFormat += std::string(8, '\1');
  std::string badAlign = good;
  badAlign[32] = 4;
  struct Case {
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"", "not a RIFF WAVE file"},
      {std::string("RIFF\0\0\0\0WAVX", 12), "not a RIFF WAVE file"},
      {good.substr(0, 30), "runs past the end of the file"},
      {good.substr(0, 44 + 3), "'data' of 8 bytes runs past the end of the file (3 left)"},
      {good.substr(0, 40), "truncated chunk header"},
      {hugeData, "'data' of 2147483647 bytes runs past the end"},
      {hugeFormat, "'fmt ' of 4294967280 bytes runs past the end"},
      {wavFile(22050, 1, 16, pcm16({1}), 2), "format tag 2 is not PCM"},
      {wavFile(22050, 1, 32, std::string(8, '\0'), 3), "format tag 3 is not PCM"},
      {wavFile(22050, 1, 24, std::string(6, '\0')), "24-bit samples"},
      {wavFile(22050, 6, 16, std::string(12, '\0')), "6 channels"},
      {wavFile(0, 1, 16, pcm16({1})), "rate 0 Hz"},
      {wavFile(300000, 1, 16, pcm16({1})), "rate 300000 Hz"},
      {wavFile(22050, 1, 16, ""), "no samples"},
      {badAlign, "block size 4 does not match"},
      {dataFirst, "data chunk before the format chunk"},
      {shortFormat, "format chunk of 8 bytes is too short"},
      {good.substr(0, 36), "no data chunk"},
      {std::string("RIFF\0\0\0\0WAVE", 12), "no format chunk"},
  };
  for (const Case& c : cases) {
    SoundWav wav;
    wav.rate = 7;
    std::string error;
    EXPECT_FALSE(read(c.bytes, &wav, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << "wanted '" << c.error << "', got '" << error << "'";
    EXPECT_EQ(wav.rate, 7) << "untouched: " << c.error;
  }
}

}  // namespace
