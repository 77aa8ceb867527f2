// The media back end's readers and services: audio header detection, WAV headers, the format
// probe with its MP4 box walk, MP3 decoding, the device volume, PCM mixing and the private
// files made from media buffers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/media.h"
#include "environment.h"
#include "support/temp_folder.h"
#include "timers.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32be(Bytes& b, uint32_t v) {
  // The counter is signed because the loop ends when s drops from 0 to -8; an unsigned one would
  // wrap and never stop.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void put32le(Bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void put16le(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Copies the characters without the terminating zero, so a four-letter box type or brand takes
// exactly four bytes.
void putText(Bytes& b, const char* t) { b.insert(b.end(), t, t + std::strlen(t)); }

// A box: size, type, body.
Bytes box(const char* type, const Bytes& body) {
  Bytes b;
  // The size field counts its own four bytes and the four of the type, hence the 8: an mdat with a
  // 40-byte body is written as 48.
  put32be(b, static_cast<uint32_t>(body.size() + 8));
  putText(b, type);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes ftyp(const char* major, std::initializer_list<const char*> brands) {
  Bytes body;
  putText(body, major);
  // The zero is the minor version, which sits between the major brand and the list of compatible
  // brands. With one brand the whole box is 20 bytes.
  put32be(body, 0);
  for (const char* brand : brands) putText(body, brand);
  return box("ftyp", body);
}
Bytes sampleEntries(const char* type) {
  Bytes body;
  put32be(body, 0);  // version and flags
  put32be(body, 1);  // entry count
  // The entry's size covers itself, the type and the two zero words below: 4 + 4 + 8 = 16. The
  // stsd box is then 8 + 8 + 16 = 32 bytes.
  put32be(body, 16);
  putText(body, type);
  put32be(body, 0);
  put32be(body, 0);
  return box("stsd", body);
}
Bytes track(const char* entry) { return box("trak", box("mdia", box("minf", box("stbl", sampleEntries(entry))))); }
// Builds the version 0 layout, where times are 32-bit: flags, two dates, timescale and duration
// take 20 bytes, and 80 zero bytes fill the remaining fields to make a 100-byte body.
Bytes movieHeader(uint32_t timescale, uint32_t duration) {
  Bytes body;
  put32be(body, 0);
  put32be(body, 0);
  put32be(body, 0);
  put32be(body, timescale);
  put32be(body, duration);
  body.resize(body.size() + 80, 0);
  return box("mvhd", body);
}
Bytes movie(const char* brand, const char* video, const char* audio = nullptr) {
  Bytes moov = cat({movieHeader(1000, 1500), track(video)});
  if (audio) moov = cat({moov, track(audio)});
  // The mdat box comes last and is 48 bytes long with its header. Tests below find its start as
  // size() - 48, so changing its body or the box order breaks them.
  return cat({ftyp(brand, {brand}), box("moov", moov), box("mdat", Bytes(40, 0))});
}

// Writes a canonical file whose samples start at byte 44: 12 bytes of RIFF header, 8 + 16 of fmt
// chunk and 8 of data header. Stereo samples are expected interleaved, and the tests below patch
// fields by their offsets in this layout.
Bytes wav(int channels, int rate, int bits, const std::vector<int16_t>& samples) {
  Bytes fmt;
  put16le(fmt, 1);
  put16le(fmt, static_cast<uint16_t>(channels));
  put32le(fmt, static_cast<uint32_t>(rate));
  put32le(fmt, static_cast<uint32_t>(rate * channels * bits / 8));
  put16le(fmt, static_cast<uint16_t>(channels * bits / 8));
  put16le(fmt, static_cast<uint16_t>(bits));
  Bytes data;
  for (int16_t s : samples) {
    // Eight-bit WAV samples are unsigned with silence at 128, so the high byte of the sample is
    // shifted up by 128: 0 becomes 128 and -32768 becomes 0.
    if (bits == 16) put16le(data, static_cast<uint16_t>(s));
    else data.push_back(static_cast<uint8_t>((s >> 8) + 128));
  }
  Bytes b;
  putText(b, "RIFF");
  put32le(b, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  putText(b, "WAVE");
  putText(b, "fmt ");
  put32le(b, static_cast<uint32_t>(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  putText(b, "data");
  put32le(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The default of 32 bytes is the shortest input the detector accepts, as the 31-byte "too short"
// case shows, so cases using it are judged on their content and not on their length.
Bytes padded(std::initializer_list<uint8_t> head, size_t size = 32) {
  Bytes b(head);
  b.resize(size, 0);
  return b;
}
Bytes paddedText(const char* text, size_t size = 32) {
  Bytes b;
  putText(b, text);
  b.resize(size, 0);
  return b;
}

// ---- audio headers -------------------------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  Bytes data;
  int32_t codec;
};

TEST(MediaFormats, AudioHeadersAreRecognisedByTheirFirstBytes) {
  // The dots fill the size field. Read as a number they are far larger than the 32 bytes given, so
  // these cases also need the detector to take no notice of that size.
  Bytes riffWave = paddedText("RIFF....WAVEfmt ");
  Bytes riffQcp = paddedText("RIFF....QLCMfmt ");
  // The two ADTS cases differ only in the third byte, which holds the rate field: 0x50 puts 4
  // there and is accepted, 0x00 puts 0 there and is not.
  const HeaderCase cases[] = {
      {"ID3 tag", paddedText("ID3"), CODEC_MP3},
      {"MPEG frame", padded({0xFF, 0xFB, 0x90}), CODEC_MP3},
      {"WAV", riffWave, CODEC_PCM},
      {"MIDI", paddedText("MThd"), CODEC_MIDI},
      {"QCP", riffQcp, CODEC_QCP},
      {"AMR", paddedText("#!AMR\n"), CODEC_AMR},
      {"SPF", paddedText("MMMD"), CODEC_SPF},
      {"ADTS", padded({0xFF, 0xF1, 0x50}), CODEC_AAC},
      {"ADIF", paddedText("ADIF"), CODEC_AAC},
      {"ADTS with a zero rate field", padded({0xFF, 0xF1, 0x00}), CODEC_NONE},
      {"too short", paddedText("ID3", 31), CODEC_NONE},
      {"text", paddedText("hello, world"), CODEC_NONE},
  };
  for (const HeaderCase& c : cases)
    EXPECT_EQ(mediaDetectAudioHeader(c.data.data(), c.data.size()), c.codec) << c.name;
  // The length claims 100 readable bytes, so the pointer has to be tested by itself.
  EXPECT_EQ(mediaDetectAudioHeader(nullptr, 100), CODEC_NONE);
}

TEST(MediaFormats, WavHeaderGivesFormatAndDuration) {
  // 2000 samples of two bytes are 4000 bytes; at 8000 * 2 = 16000 bytes a second that lasts 250
  // ms.
  const Bytes mono = wav(1, 8000, 16, std::vector<int16_t>(2000, 1));
  WavFormat f;
  ASSERT_TRUE(mediaParseWav(mono.data(), mono.size(), &f));
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.rate, 8000);
  EXPECT_EQ(f.bits, 16);
  EXPECT_EQ(f.dataOffset, 44);
  EXPECT_EQ(f.dataBytes, 4000);
  EXPECT_EQ(f.durationMs, 250);
  // One second of stereo: 44100 one-byte samples at 22050 * 2 bytes a second. The duration is
  // wrong if the channels or the sample width are left out of the sum.
  const Bytes stereo8 = wav(2, 22050, 8, std::vector<int16_t>(22050 * 2, 0));
  ASSERT_TRUE(mediaParseWav(stereo8.data(), stereo8.size(), &f));
  EXPECT_EQ(f.durationMs, 1000);
}

TEST(MediaFormats, WavHeadersThatLieAreRefusedOrCutToTheData) {
  const Bytes good = wav(1, 8000, 16, std::vector<int16_t>(100, 1));
  WavFormat f;
  // Keeps the 44 header bytes and 16 of the 200 data bytes the header announces.
  Bytes cut(good.begin(), good.begin() + 60);
  ASSERT_TRUE(mediaParseWav(cut.data(), cut.size(), &f)) << "a data chunk longer than the file is cut to it";
  EXPECT_EQ(f.dataBytes, 16);
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  // Each offset is a field in the layout wav() writes: 8 the form type, 16 the fmt size, 20 the
  // format, 22 the channels, 32 the block size and 34 the bits. The true block size is 1 * 16 / 8
  // = 2, so 7 contradicts the other fields. The fmt size is the largest signed 32-bit value, where
  // adding an offset in 32 bits would overflow.
  const Case cases[] = {
      {"not PCM", 20, {3, 0}},
      {"no channels", 22, {0, 0}},
      {"12 bits", 34, {12, 0}},
      {"block size disagrees", 32, {7, 0}},
      {"fmt chunk past the end", 16, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"no WAVE", 8, {'A', 'V', 'I', ' '}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that only one field is wrong at a time.
    Bytes b = good;
    std::memcpy(b.data() + c.offset, c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(mediaParseWav(b.data(), b.size(), &f)) << c.name;
  }
  // Lengths 0 to 43 all stop before the first data byte, so each cut falls somewhere inside the
  // headers.
  for (size_t n = 0; n < 44; ++n) EXPECT_FALSE(mediaParseWav(good.data(), n, &f)) << n << " bytes";
}

// ---- MP3 -----------------------------------------------------------------------------------------------

Bytes fixture(const char* name) {
  std::ifstream in(std::string(VARNOK_SOURCE_DIR "/tests/fixtures/audio/") + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The committed tone (tests/fixtures/audio/make_tone.sh): 66,150 samples of 440 Hz at 44,100 Hz,
// mono. Its decoded length is within a frame (1,152 samples) and the encoder's delay of that.
constexpr int64_t kToneSamples = 66150;
// Together 2257 samples, about 51 ms of leeway on a tone of 1.5 s.
constexpr int64_t kFrameAndDelay = 1152 + 1105;

TEST(MediaMp3, TheToneDecodesInItsFormatToItsLength) {
  const Bytes tone = fixture("tone440.mp3");
  ASSERT_GT(tone.size(), 1000u);
  ASSERT_EQ(mediaDetectAudioHeader(tone.data(), tone.size()), CODEC_MP3);
  Mp3Pcm pcm;
  // The third argument is a limit in bytes. 1 << 24 is 16 MiB against about 132,300 bytes of tone,
  // so this decode is not cut and can serve as the reference below.
  ASSERT_TRUE(mediaDecodeMp3(tone.data(), tone.size(), 1u << 24, &pcm));
  EXPECT_EQ(pcm.rate, 44100);
  EXPECT_EQ(pcm.channels, 1);
  EXPECT_NEAR(static_cast<double>(pcm.samples.size()), kToneSamples, kFrameAndDelay);
  // A limit keeps that many bytes of PCM and no more.
  Mp3Pcm cut;
  ASSERT_TRUE(mediaDecodeMp3(tone.data(), tone.size(), 20000, &cut));
  // 20000 bytes are 10000 16-bit samples.
  EXPECT_EQ(cut.samples.size(), 10000u);
  EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), pcm.samples.begin()));
}

// A stream whose format changes part-way (the 32 kHz stereo tone after the 44.1 kHz mono one) keeps
// the first frame's format: the rest is mixed down and resampled, so it lasts as long as it did.
TEST(MediaMp3, AFormatChangePartWayIsConvertedToTheFirstFormat) {
  const Bytes first = fixture("tone440.mp3"), second = fixture("tone880_stereo.mp3");
  Mp3Pcm alone, joined;
  ASSERT_TRUE(mediaDecodeMp3(second.data(), second.size(), 1u << 24, &alone));
  EXPECT_EQ(alone.rate, 32000);
  EXPECT_EQ(alone.channels, 2);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(mediaDecodeMp3(both.data(), both.size(), 1u << 24, &joined));
  EXPECT_EQ(joined.rate, 44100);
  EXPECT_EQ(joined.channels, 1);
  Mp3Pcm head;
  // The first part is decoded alone to get its real length, padding included, so the sum below
  // compares decoded lengths and not nominal ones.
  ASSERT_TRUE(mediaDecodeMp3(first.data(), first.size(), 1u << 24, &head));
  // Stereo samples are interleaved, two values for each instant, so the count is halved before
  // dividing by the rate.
  const double secondSeconds = static_cast<double>(alone.samples.size() / 2) / 32000.0;
  const double joinedSeconds = static_cast<double>(joined.samples.size()) / 44100.0;
  // Lengths are compared in seconds because the sample counts belong to different rates. The
  // leeway is two frames at the lower rate, 2304 / 32000 = 72 ms.
  EXPECT_NEAR(joinedSeconds, static_cast<double>(head.samples.size()) / 44100.0 + secondSeconds, 2 * 1152 / 32000.0);
}

// Bytes that hold no frame decode to nothing: a header alone, text, a frame cut short.
TEST(MediaMp3, BytesWithoutAWholeFrameDecodeToNothing) {
  const Bytes tone = fixture("tone440.mp3");
  // The header FF FB 90 announces 128 kbit/s at 44,100 Hz, a frame of 144 * 128000 / 44100 = 417
  // bytes, so 400 bytes can't complete it. The empty case may pass a null pointer with size 0.
  const struct Case {
    const char* name;
    Bytes data;
  } cases[] = {{"empty", {}},
               {"a frame header and zeros", padded({0xFF, 0xFB, 0x90, 0x00}, 400)},
               {"text", paddedText("not a sound at all", 4000)},
               {"the first 100 bytes of the tone", Bytes(tone.begin(), tone.begin() + 100)}};
  for (const Case& c : cases) {
    Mp3Pcm pcm;
    EXPECT_FALSE(mediaDecodeMp3(c.data.data(), c.data.size(), 1u << 20, &pcm)) << c.name;
    EXPECT_TRUE(pcm.samples.empty()) << c.name;
  }
}

// ---- the format probe ---------------------------------------------------------------------------------

struct ProbeCase {
  const char* name;
  Bytes data;
  // The value the probe must return. It is separate from the kinds because a file can be refused
  // and still have its kinds filled in, as the audio-only case does.
  bool found;
  // Zero in video or audio means no such track; zero in container means the kinds are not checked
  // for that case.
  int32_t container, video, audio;
};

TEST(MediaProbe, KindsOfFlashJpegAndMp4Files) {
  Bytes jfif = padded({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
  Bytes exif = padded({0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f', 0});
  // Differs from jfif only in the byte after the four letters, which must be the identifier's
  // terminating zero.
  Bytes jfifNoZero = padded({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 1});
  // The brand picks the container and, with it, the kind given to a sample entry: avc1 is
  // KIND_H264_MP4 under isom but KIND_H264_3GPP under 3gp4, and mp4a changes in the same way.
  const ProbeCase cases[] = {
      {"compressed Flash", paddedText("CWS"), true, KIND_FLASH, KIND_FLASH, KIND_FLASH},
      {"Flash", paddedText("FWS"), true, KIND_FLASH, KIND_FLASH, KIND_FLASH},
      {"JFIF", jfif, true, KIND_JPEG, KIND_JPEG, KIND_JPEG},
      {"Exif", exif, true, KIND_JPEG, KIND_JPEG, KIND_JPEG},
      {"JFIF without its zero", jfifNoZero, false, 0, 0, 0},
      {"isom with avc1 and mp4a", movie("isom", "avc1", "mp4a"), true, KIND_MP4, KIND_H264_MP4, KIND_AAC_MP4},
      {"3gp with avc1 and samr", movie("3gp4", "avc1", "samr"), true, KIND_3GPP, KIND_H264_3GPP, KIND_AMR},
      {"3gp with s263 and mp4a", movie("3gp5", "s263", "mp4a"), true, KIND_3GPP, KIND_H263, KIND_AAC_3GPP},
      {"mp42 with mp4v", movie("mp42", "mp4v"), true, KIND_MP4, KIND_MPEG4, 0},
      {"qt brand", movie("qt  ", "mp4v"), true, KIND_MP4, KIND_MPEG4, 0},
      {"unknown brand", movie("abcd", "mp4v"), false, 0, 0, 0},
      {"audio only", cat({ftyp("M4A ", {"isom"}), box("moov", track("mp4a"))}), false, KIND_MP4, 0, KIND_AAC_MP4},
  };
  for (const ProbeCase& c : cases) {
    MediaSourceMemory source(c.data.data(), c.data.size());
    MediaProbe p;
    EXPECT_EQ(mediaProbeFormat(source, &p), c.found) << c.name;
    if (c.container) {
      EXPECT_EQ(p.container, c.container) << c.name;
      EXPECT_EQ(p.video, c.video) << c.name;
      EXPECT_EQ(p.audio, c.audio) << c.name;
    }
  }
}

TEST(MediaProbe, MovieHeaderGivesTheDuration) {
  const Bytes b = movie("isom", "avc1");
  MediaSourceMemory source(b.data(), b.size());
  MediaProbe p;
  ASSERT_TRUE(mediaProbeFormat(source, &p));
  // The duration is in timescale units: 1500 units at 1000 a second are 1500 ms.
  EXPECT_EQ(p.durationMs, 1500);
}

TEST(MediaProbe, MalformedBoxesEndTheWalkWithoutAFormat) {
  const Bytes good = movie("isom", "avc1");
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes zeroSize = good;
  // Sizes are big-endian and 48 fits in the lowest byte, so clearing byte 3 makes the whole size
  // 0. The moov before it is intact, yet the file is still refused: a bad box after the movie
  // counts too.
  zeroSize[good.size() - 48 + 3] = 0;  // the mdat box's size
  // A size of 4 is less than the 8-byte header, so stepping by it would land inside the same box.
  // The good moov behind it must not be reached.
  Bytes tinyBox = cat({ftyp("isom", {"isom"}), Bytes{0, 0, 0, 4, 'f', 'r', 'e', 'e'}, box("moov", track("avc1"))});
  // A child that claims more than its parent holds.
  Bytes stbl = box("stbl", sampleEntries("avc1"));
  // The stbl box is 40 bytes and now claims 140, still within one byte, while minf and the boxes
  // around it keep sizes that fit the real data.
  stbl[3] = static_cast<uint8_t>(stbl[3] + 100);
  Bytes overrun = cat({ftyp("isom", {"isom"}), box("moov", box("trak", box("mdia", box("minf", stbl))))});
  // A size of 1 means the real size follows the type as 64 bits. This is the largest signed value,
  // so adding the box's offset of 20 to it would overflow.
  Bytes huge64 = cat({ftyp("isom", {"isom"}), Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't', 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}});
  const Case cases[] = {
      {"box size 0", zeroSize},
      {"box size 4", tinyBox},
      {"child past its parent", overrun},
      {"64-bit size past the end", huge64},
      {"truncated header", Bytes(good.begin(), good.begin() + 13)},
      {"truncated in the middle", Bytes(good.begin(), good.begin() + 60)},
  };
  for (const Case& c : cases) {
    MediaSourceMemory source(c.data.data(), c.data.size());
    MediaProbe p;
    EXPECT_FALSE(mediaProbeFormat(source, &p)) << c.name;
  }
  // The 64-bit size form is a box like any other when it fits.
  Bytes large = cat({ftyp("isom", {"isom"}), Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 20, 1, 2, 3, 4},
                     box("moov", track("avc1"))});
  // The 64-bit size of 20 above covers a 16-byte header and four bytes of body, so the walk must
  // count the longer header to land exactly on moov.
  MediaSourceMemory source(large.data(), large.size());
  MediaProbe p;
  EXPECT_TRUE(mediaProbeFormat(source, &p));
  EXPECT_EQ(p.video, KIND_H264_MP4);
}

TEST(MediaProbe, EveryPrefixOfAMovieIsProbedSafely) {
  const Bytes good = movie("isom", "avc1", "mp4a");
  // One byte less cuts moov short, and one byte more leaves an incomplete mdat box, so this is the
  // only prefix where the boxes end exactly at the end of the data.
  const size_t movieEnd = good.size() - 48;  // ftyp and moov whole, mdat cut away: still a movie
  for (size_t n = 0; n < good.size(); ++n) {
    MediaSourceMemory source(good.data(), n);
    MediaProbe p;
    EXPECT_EQ(mediaProbeFormat(source, &p), n == movieEnd) << n;
  }
}

// ---- device volume and PCM ---------------------------------------------------------------------------

TEST(MediaVolume, HundredthsOfADecibel) {
  // Each halving of the volume takes off about 1249 hundredths: 128 gives -1249, 64 gives -2498,
  // and 1, eight halvings down, gives -9994. Zero and below are held at -10000, and 256 is full
  // volume.
  const std::pair<int32_t, int32_t> cases[] = {{0, -10000}, {-5, -10000}, {256, 0}, {128, -1249},
                                               {64, -2498}, {1, -9994}};
  for (const auto& [volume, db] : cases) EXPECT_EQ(mediaDeviceVolume(volume), db) << volume;
}

TEST(MediaGraphPcm, WavTrackIsMixedIntoTheOutputAtItsPosition) {
  testsupport::TempFolder folder;
  std::vector<int16_t> samples(44100 / 10);
  // A ramp makes each value tell its position, so a mix from the wrong place shows. The largest,
  // 4409 * 3 = 13227, fits in 16 bits.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 3);
  const Bytes b = wav(1, 44100, 16, samples);
  std::ofstream(folder.file("t.wav"), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  MediaGraph graph;
  ASSERT_EQ(graph.render(folder.file("t.wav").c_str()), 0);
  EXPECT_EQ(graph.durationMs(), 100);
  std::vector<int16_t> out(2 * 64, 0);
  graph.mixInto(out.data(), 64, true, 44100);
  // Frame 1 is checked because samples[0] is 0 anyway; had the track been mixed in, this would be
  // 3.
  EXPECT_EQ(out[2], 0) << "nothing before it runs";
  graph.run();
  // The earlier call neither wrote to the buffer nor moved the position, so this one starts at
  // sample 0 over zeros and the mono track appears unchanged on both sides.
  graph.mixInto(out.data(), 64, true, 44100);
  for (int f = 0; f < 64; ++f) {
    ASSERT_EQ(out[2 * f], samples[f]);
    ASSERT_EQ(out[2 * f + 1], samples[f]);
  }
  graph.setVolume(mediaDeviceVolume(128));
  std::vector<int16_t> half(64, 0);
  graph.mixInto(half.data(), 64, false, 44100);
  // -12.49 dB is an amplitude of 0.237: 61/256.
  EXPECT_EQ(half[10], (samples[74] * 61) >> 8);
}

TEST(MediaGraphPcm, BrokenOrMissingFilesDoNotRender) {
  testsupport::TempFolder folder;
  // The length 22 is given because the text contains zero bytes that would otherwise end it. The
  // fmt chunk announces only two bytes, enough for the format and nothing after it.
  folder.write("bad.wav", std::string("RIFF\x10\0\0\0WAVEfmt \x02\0\0\0\x01\0", 22) + std::string(20, '\0'));
  MediaGraph graph;
  // The two codes differ, so a caller can tell a file that can't be read as sound from one that
  // isn't there.
  EXPECT_EQ(graph.render(folder.file("bad.wav").c_str()), 16);
  EXPECT_EQ(graph.render(folder.file("missing.wav").c_str()), 7);
}

// ---- files made from media buffers ---------------------------------------------------------------------

TEST(MediaTempFile, IsAPrivateFileThatReplacesAPlantedLinkWithoutFollowingIt) {
  ASSERT_EQ(tempDriveSetup(), 0);
  testsupport::TempFolder elsewhere;
  elsewhere.write("victim", "keep me");
  // Has to be the very name passed to mediaWriteTempFile below, or the link would not be in its
  // way. The drive's path is read only after its setup has succeeded.
  const std::string planted = std::string(tempDrivePath()) + "/zyrMediaBuffer_test";
  ::unlink(planted.c_str());
  // symlink fails if the name exists, so a file left by an earlier run is unlinked first.
  ASSERT_EQ(::symlink(elsewhere.file("victim").c_str(), planted.c_str()), 0);
  char path[262];
  ASSERT_TRUE(mediaWriteTempFile("zyrMediaBuffer_test", "abc", 3, path, sizeof path));
  EXPECT_EQ(planted, path);
  struct stat st{};
  // lstat describes the name itself; stat would follow a remaining link and report a regular file,
  // hiding the failure.
  ASSERT_EQ(::lstat(path, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 3);
  std::ifstream victim(elsewhere.file("victim"));
  // The extra parentheses keep this from being parsed as the declaration of a function.
  std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
  ::unlink(path);
}

TEST(MediaTempFile, NameThatDoesNotFitIsRefused) {
  ASSERT_EQ(tempDriveSetup(), 0);
  char path[262];
  // 300 letters exceed the 262-byte buffer even before the folder is put in front, so the path
  // can't be returned whole.
  EXPECT_FALSE(mediaWriteTempFile(std::string(300, 'x').c_str(), "abc", 3, path, sizeof path));
}

}  // namespace
