// The video player on the loader: JPEG images drawn into the surface, movies probed and played
// with the media clock driven by the test, the rectangle check, and the errors of both play entries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "callbacks.h"
#include "config.h"
#include "devices/audio.h"
#include "devices/pixel_convert.h"
#include "devices/surface.h"
#include "devices/video.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "paths.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"
#include "jpeg_support.h"
#include "media_world.h"
#include "support/temp_folder.h"

namespace {


// ---- test media ------------------------------------------------------------------------------------------

using testsupport::encodeJpeg;

// Left half red, right half blue.
std::string twoColourJpeg() {
  // Starts as all zeros, so green is never set. Columns 0 to 7 are red and 8 to 15 blue.
  std::vector<uint8_t> rgb(16 * 8 * 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &rgb[(y * 16 + x) * 3];
      p[0] = x < 8 ? 255 : 0;
      p[2] = x < 8 ? 0 : 255;
    }
  return encodeJpeg(16, 8, rgb);
}

std::string be32(uint32_t v) {
  // Built from a list of characters rather than a C string, so that zero bytes stay in: 16 becomes
  // 00 00 00 10.
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// The size field counts its own four bytes and the four of the type, so a body of 32 bytes gives
// 40. The type must be exactly four characters long.
std::string box(const char* type, const std::string& body) { return be32(static_cast<uint32_t>(body.size() + 8)) + type + body; }
// Builds the smallest movie these tests need: brand, header with duration, one track naming its
// codec, and a block of empty media data. There are no real frames in it.
std::string movie(const char* brand, const char* video, uint32_t durationMs) {
  // One sample entry of 16 bytes: its size, the four-letter codec name and eight zero bytes.
  const std::string stsd = box("stsd", be32(0) + be32(1) + be32(16) + video + be32(0) + be32(0));
  // The time scale of 1000 units per second makes the duration field plain milliseconds.
  const std::string mvhd = box("mvhd", be32(0) + be32(0) + be32(0) + be32(1000) + be32(durationMs) + std::string(80, '\0'));
  const std::string trak = box("trak", box("mdia", box("minf", box("stbl", stsd))));
  return box("ftyp", std::string(brand) + be32(0) + brand) + box("moov", mvhd + trak) + box("mdat", std::string(32, '\0'));
}

std::string wavFile(int rate, int frames) {
  std::string b = "RIFF" + std::string(4, '\0') + "WAVEfmt ";
  auto le = [&](uint32_t v, int n) { for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
  // The format chunk: 16 bytes long, PCM, one channel, the sample rate, the bytes per second at
  // two bytes per frame, the frame size of 2 and 16 bits per sample.
  le(16, 4); le(1, 2); le(1, 2); le(static_cast<uint32_t>(rate), 4); le(static_cast<uint32_t>(rate * 2), 4); le(2, 2); le(16, 2);
  b += "data";
  le(static_cast<uint32_t>(frames * 2), 4);
  b += std::string(static_cast<size_t>(frames * 2), '\0');
  return b;
}

// ---- the fixture ------------------------------------------------------------------------------------------

int g_stopped = 0;
// When set, it runs inside the stopped callback, which lets a test call the player while a play is
// still under way. Being a plain function pointer, it takes only lambdas without captures.
int32_t (*g_insideStopped)() = nullptr;
int32_t g_insideResult = -1;
int32_t onStopped(void* data, void*) {
  ++g_stopped;
  if (g_insideStopped) g_insideResult = g_insideStopped();
  return 0;
}
int g_trackEnds = 0;
int32_t onTrackEnd(void*, void*) {
  ++g_trackEnds;
  return 0;
}

class VideoPlayer : public testsupport::MediaWorld {
 protected:
  void SetUp() override {
    ::unsetenv("DISPLAY");  // the surface lives in memory, where the test reads it back
    MediaWorld::SetUp();
    // These are globals, so counts from an earlier test would otherwise add up here.
    g_stopped = 0;
    g_trackEnds = 0;
    g_insideStopped = nullptr;
    g_insideResult = -1;
  }
  void start(std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_FILE |
                              SUBSYS_SURFACE),
              0);
    // Must sit between the two starts: the config subsystem has to be up to take the values, and
    // audio and video find them when they start.
    for (const auto& [key, value] : settings) configSet("ZYR", key, value, true);
    surfaceDeviceStart();
    ASSERT_EQ(subsystemsStart(SUBSYS_AUDIO | SUBSYS_VIDEO), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    g_appRunning = true;
    ASSERT_EQ(zyrVideoRegister(VIDEO_CALLBACK_STOPPED, onStopped, nullptr), 0);
    ASSERT_EQ(zyrAudioRegister(AUDIO_CALLBACK_TRACK_END, onTrackEnd, nullptr), 0);
    width_ = zyrSurfaceGetInt(0);
    height_ = zyrSurfaceGetInt(1);
    // The tests draw at fixed places, the furthest ending at column 49 and row 43, and look one
    // pixel beyond, so a smaller surface would put them out of bounds.
    ASSERT_GE(width_, 64);
    ASSERT_GE(height_, 64);
  }
  static uint32_t lastError(std::string* text = nullptr) { return takeError(ZYR_DEV_VIDEO, text); }
  // The surface pixel at (x, y) unpacked to 8-bit channels.
  void pixelAt(int x, int y, int32_t rgb[3]) const {
    const int32_t type = zyrSurfaceGetInt(3);
    // The pitch is in bytes, so the row is found on a byte pointer and only then read as 16-bit or
    // 32-bit pixels.
    const auto* row = static_cast<const uint8_t*>(zyrSurfacePtr()) + y * zyrSurfaceGetInt(2);
    const uint32_t value = pixelBytes(type) == 2 ? reinterpret_cast<const uint16_t*>(row)[x]
                                                 : reinterpret_cast<const uint32_t*>(row)[x];
    uint8_t r = 0, g = 0, b = 0;
    pixelUnpack(type, value, &r, &g, &b);
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
  }
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// ---- JPEG images -------------------------------------------------------------------------------------------

TEST_F(VideoPlayer, JpegIsDrawnStretchedIntoTheRectangleAndEndsAtOnce) {
  start();
  // A known background, so that any write outside the rectangle shows up below.
  std::memset(zyrSurfacePtr(), 0x11, static_cast<size_t>(zyrSurfaceGetInt(2)) * height_);
  ram_.write("picture.jpg", twoColourJpeg());
  // Covers columns 10 to 49 and rows 20 to 43.
  ASSERT_EQ(zyrVideoPlay("picture.jpg", 1, 10, 20, 40, 24), 0);
  EXPECT_EQ(g_stopped, 1) << "the callback comes inside the play";
  EXPECT_FALSE(zyrVideoIsPlaying());
  int32_t c[3];
  pixelAt(12, 30, c);
  // Wide limits, because JPEG is lossy and the surface may hold fewer bits per channel.
  EXPECT_GT(c[0], 200);
  EXPECT_LT(c[2], 60);
  pixelAt(47, 30, c);
  EXPECT_LT(c[0], 60);
  EXPECT_GT(c[2], 200);
  pixelAt(30, 43, c);
  EXPECT_TRUE(c[0] > 60 || c[2] > 60) << "the last row of the rectangle is drawn";
  const uint8_t* surface = static_cast<const uint8_t*>(zyrSurfacePtr());
  const int32_t pitch = zyrSurfaceGetInt(2);
  const int bpp = pixelBytes(zyrSurfaceGetInt(3));
  // One point just outside each edge: left, right, top and bottom.
  for (const auto& [x, y] : {std::pair{9, 30}, std::pair{50, 30}, std::pair{30, 19}, std::pair{30, 44}})
    EXPECT_EQ(surface[y * pitch + x * bpp], 0x11) << "outside the rectangle at " << x << "," << y;
}

TEST_F(VideoPlayer, OnePixelImagesAndRectanglesSamplePositionZero) {
  start();
  const std::string dot = encodeJpeg(1, 1, {0, 255, 0});
  ASSERT_EQ(zyrVideoPlayFromBuffer(dot.data(), static_cast<uint32_t>(dot.size()), 1, 5, 5, 9, 1), 0);
  int32_t c[3];
  // Column 13 is the last of the nine starting at 5, so the single pixel has been stretched over
  // the full width.
  pixelAt(13, 5, c);
  EXPECT_GT(c[1], 200);
  EXPECT_LT(c[0], 60);
  ram_.write("wide.jpg", twoColourJpeg());
  // A target one column wide has no span to spread the image over, so it takes the first source
  // column.
  ASSERT_EQ(zyrVideoPlay("wide.jpg", 1, 30, 30, 1, 6), 0);
  pixelAt(30, 35, c);
  EXPECT_GT(c[0], 200) << "column 0 of the image is red";
}

TEST(VideoDraw, ClipsToTheBlockAndHandlesSinglePixels) {
  const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::vector<uint16_t> block(8 * 8, 0xABCD);
  // The rectangle starts at -3 and is 6 wide, so only its last three columns and rows fall inside
  // the block. Rectangle pixel 3 maps to 3 * (2 - 1) / (6 - 1) = 0.6 in the source. Red comes from
  // the red and white pixels, weighted 0.16 and 0.36: 255 * 0.52 rounds to 133. Green and blue get
  // 0.24 + 0.36 each, which is 153.
  videoDrawScaled(rgb, 2, 2, block.data(), 8, 8, 16, PIXEL_RGB565, -3, -3, 6, 6);
  // (0, 0) is (3, 3) of the rectangle: source position (0.6, 0.6), between all four pixels.
  EXPECT_EQ(block[0], pixelPack(PIXEL_RGB565, 133, 153, 153));
  EXPECT_EQ(block[3], 0xABCD) << "right of the rectangle";
  EXPECT_EQ(block[3 * 8], 0xABCD) << "below it";
  // Only the first pixel, red, is read when the source is 1 by 1.
  videoDrawScaled(rgb, 1, 1, block.data(), 8, 8, 16, PIXEL_RGB565, 4, 4, 4, 4);
  EXPECT_EQ(block[7 * 8 + 7], pixelPack(PIXEL_RGB565, 255, 0, 0));
  videoDrawScaled(rgb, 2, 2, block.data(), 8, 8, 16, PIXEL_RGB565, 6, 0, 1, 1);
  EXPECT_EQ(block[6], pixelPack(PIXEL_RGB565, 255, 0, 0));
  // A rectangle wholly outside and a missing block have no result to check; the two calls just
  // have to return.
  videoDrawScaled(rgb, 2, 2, block.data(), 8, 8, 16, PIXEL_RGB565, 100, 100, 5, 5);
  videoDrawScaled(rgb, 2, 2, nullptr, 8, 8, 16, PIXEL_RGB565, 0, 0, 5, 5);
}

// The default error handler of libjpeg calls exit, so a decoder that kept it would take the whole
// test run down on the first broken image.
TEST(VideoDraw, BrokenJpegDataIsRefusedWithoutEndingTheProcess) {
  const std::string good = encodeJpeg(4, 4, std::vector<uint8_t>(48, 9));
  uint8_t* rgb = nullptr;
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_TRUE(videoDecodeJpeg(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &rgb, &w, &h));
  EXPECT_EQ(w, 4);
  videoFreeJpeg(rgb);
  for (size_t n : {size_t{0}, size_t{3}, size_t{20}, good.size() / 2}) {
    // If a cut image decodes after all, the comma expression frees the pixels before the
    // expectation fails.
    EXPECT_FALSE(videoDecodeJpeg(reinterpret_cast<const uint8_t*>(good.data()), n, &rgb, &w, &h) && (videoFreeJpeg(rgb), true))
        << n << " bytes";
  }
}

// ---- movies --------------------------------------------------------------------------------------------------

TEST_F(VideoPlayer, MovieOffTheSurfaceRaisesTheCallbackAndReturnsZero) {
  start();
  ram_.write("clip.mp4", movie("isom", "avc1", 1000));
  EXPECT_EQ(zyrVideoPlay("clip.mp4", 1, width_ + 80, 0, 100, 100), 0);
  EXPECT_EQ(g_stopped, 1);
  EXPECT_FALSE(zyrVideoIsPlaying());
  // From -200 a width of 100 ends at -100, still left of the surface.
  EXPECT_EQ(zyrVideoPlay("clip.mp4", 1, -200, 0, 100, 100), 0);
  EXPECT_EQ(g_stopped, 2);
}

TEST_F(VideoPlayer, Mp4KindsDecideWhatPlays) {
  start();
  ram_.write("isom.mp4", movie("isom", "avc1", 1500));
  ram_.write("phone.3gp", movie("3gp4", "avc1", 1500));
  std::string text;
  // The same boxes and codec as the other file; only the brand differs, so the brand alone gets it
  // refused.
  EXPECT_EQ(zyrVideoPlay("phone.3gp", 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(lastError(&text), ZYR_MEDIA_ERR_FILEFORMAT);
  EXPECT_NE(text.find("platform does not support this file format"), std::string::npos);
  ASSERT_EQ(zyrVideoPlay("isom.mp4", 1, 0, 0, 0, 0), 0);
  EXPECT_TRUE(zyrVideoIsPlaying());
  EXPECT_EQ(zyrVideoGetInt(1), 1);
  // Moves the media clock by hand. The position follows it to 1000, and 500 more reach the full
  // length of 1500, where the callback comes.
  advance(1000);
  EXPECT_EQ(zyrVideoGetInt(2), 1000);
  EXPECT_EQ(g_stopped, 0);
  advance(500);
  EXPECT_EQ(g_stopped, 1) << "the movie ended";
  EXPECT_EQ(zyrVideoGetInt(1), 0);
}

TEST_F(VideoPlayer, DefaultVideoFormatPlaysAnUnknownFileAsMp4) {
  start({{"DefaultVideoFormat", "1"}});
  // A hundred times the same letter matches no known format, so only the setting can make it play.
  ram_.write("mystery.bin", std::string(100, 'q'));
  ASSERT_EQ(zyrVideoPlay("mystery.bin", 1, 0, 0, 0, 0), 0);
  EXPECT_TRUE(zyrVideoIsPlaying());
  const std::string bytes(100, 'q');
  EXPECT_EQ(zyrVideoPlayFromBuffer(bytes.data(), 100, 1, 0, 0, 0, 0), 1) << "buffers have no fallback";
}

TEST_F(VideoPlayer, BadInputIsRefusedWithItsError) {
  start();
  const std::string movieBytes = movie("isom", "avc1", 1000);
  // The brand ends at byte 12, so 11 bytes cut it short. The first box is 20 bytes long, so 30
  // bytes keep it whole and stop 10 bytes into the next one.
  ram_.write("cut.mp4", movieBytes.substr(0, 11));
  ram_.write("cut2.mp4", movieBytes.substr(0, 30));
  std::string text;
  EXPECT_EQ(zyrVideoPlayFromBuffer(movieBytes.data(), 0, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(lastError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(zyrVideoPlay(nullptr, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(lastError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  // The file is broken as well, yet the parameter error comes back: the rectangle is checked
  // before the format.
  EXPECT_EQ(zyrVideoPlay("cut.mp4", 1, 0, 0, -1, 0), 1);
  EXPECT_EQ(lastError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  for (const char* name : {"cut.mp4", "cut2.mp4"}) {
    EXPECT_EQ(zyrVideoPlay(name, 1, 0, 0, 0, 0), 1) << name;
    EXPECT_EQ(lastError(&text), ZYR_MEDIA_ERR_FILEFORMAT) << name;
    EXPECT_NE(text.find("unable to determine file format"), std::string::npos) << text;
  }
  EXPECT_EQ(zyrVideoPlay("ram://none.mp4", 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(lastError(), static_cast<uint32_t>(ZYR_ERR_DEVICE));
  EXPECT_EQ(zyrVideoSetInt(1, 0), 1);
  EXPECT_EQ(lastError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(zyrVideoGetInt(9), -1);
  EXPECT_FALSE(zyrVideoIsPlaying());
}

TEST_F(VideoPlayer, APlayInsideAPlayIsRefused) {
  start();
  ram_.write("clip.mp4", movie("isom", "avc1", 1000));
  // Packs both results into one number: 1 * 10 + 1 = 11 means that the video and the audio play
  // were both refused.
  g_insideStopped = [] { return zyrVideoPlay("clip.mp4", 1, 0, 0, 0, 0) * 10 + zyrAudioPlay("x.wav", 1); };
  // The place far off the surface makes the callback come while the outer play has not returned
  // yet, and that play itself still succeeds.
  EXPECT_EQ(zyrVideoPlay("clip.mp4", 1, 9999, 0, 10, 10), 0);
  EXPECT_EQ(g_insideResult, 11);
  std::string text;
  lastError(&text);
  EXPECT_NE(text.find("media play called recursively"), std::string::npos) << text;
  g_insideStopped = nullptr;
  EXPECT_EQ(zyrVideoPlay("clip.mp4", 1, 0, 0, 0, 0), 0) << "the flag is cleared on the way out";
}

TEST_F(VideoPlayer, PauseResumeAndStop) {
  start();
  ram_.write("clip.mp4", movie("mp42", "mp4v", 800));
  EXPECT_EQ(zyrVideoPause(), 1);
  EXPECT_EQ(lastError(), ZYR_MEDIA_ERR_WRONG_STATE);
  ASSERT_EQ(zyrVideoPlay("clip.mp4", 0, 0, 0, 32, 32), 0);
  EXPECT_EQ(zyrVideoResume(), 1);
  EXPECT_EQ(lastError(), ZYR_MEDIA_ERR_WRONG_STATE);
  ASSERT_EQ(zyrVideoPause(), 0);
  EXPECT_EQ(zyrVideoGetInt(1), 2);
  EXPECT_EQ(zyrVideoPause(), 1);
  // Well past the length of 800, so a clock still running under the pause would end the movie.
  advance(2000);
  EXPECT_EQ(g_stopped, 0) << "a paused movie does not end";
  ASSERT_EQ(zyrVideoResume(), 0);
  // Two full lengths, so the movie passes its end twice without a callback; only the stop below
  // raises one.
  advance(800);
  advance(800);
  EXPECT_EQ(g_stopped, 0) << "repeat count 0 loops without a callback";
  EXPECT_TRUE(zyrVideoIsPlaying());
  zyrVideoStop();
  EXPECT_EQ(g_stopped, 1);
  EXPECT_EQ(zyrVideoGetInt(1), 0);
}

TEST_F(VideoPlayer, PlayingVideoStopsAudioAndPlayingAudioStopsVideo) {
  start();
  ram_.write("clip.mp4", movie("isom", "avc1", 1000));
  ram_.write("tone.wav", wavFile(8000, 8000));
  ASSERT_EQ(zyrAudioPlay("tone.wav", 1), 0);
  ASSERT_EQ(zyrVideoPlay("clip.mp4", 1, 0, 0, 0, 0), 0);
  EXPECT_FALSE(zyrAudioIsPlaying());
  // The player that gets pushed out still reports its end through its own callback, in both
  // directions.
  EXPECT_EQ(g_trackEnds, 1);
  ASSERT_EQ(zyrAudioPlay("tone.wav", 1), 0);
  EXPECT_FALSE(zyrVideoIsPlaying());
  EXPECT_EQ(g_stopped, 1);
}

TEST_F(VideoPlayer, VolumeAndCodecs) {
  start({{"VideoVolDefault", "200"}});
  EXPECT_EQ(zyrVideoGetInt(0), 200);
  EXPECT_EQ(zyrVideoGetInt(3), 200);
  // Too large a volume is not refused: the call succeeds and the value is held at 256.
  EXPECT_EQ(zyrVideoSetInt(0, 999), 0);
  EXPECT_EQ(zyrVideoGetInt(0), 256);
  // Indexed by codec kind: 1, 3, 8, 9 and 10 are supported.
  const bool expected[12] = {false, true, false, true, false, false, false, false, true, true, true, false};
  for (int kind = 0; kind < 12; ++kind) EXPECT_EQ(zyrVideoIsCodecSupported(kind), expected[kind]) << kind;
  EXPECT_EQ(zyrVideoGetInt(5), 1);
}

}  // namespace
