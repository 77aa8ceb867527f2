// Splash screens: the choice of the image by screen size, its placement, the background fill, the
// queue and its show loop. The screens draw into an in-memory RGB565 surface; time moves only when
// the loop yields, so minimum times are checked exactly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "config.h"
#include "device.h"
#include "devices/splash.h"
#include "devices/surface.h"
#include "devices/window.h"
#include "entries.h"
#include "errors.h"
#include "jpeg_support.h"
#include "loader.h"
#include "paths.h"
#include "report.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "table.h"
#include "timers.h"
#include "ui_thread.h"

namespace {

// The report hook is a plain function pointer and cannot carry a test object, so the texts gather
// in this global. Each test compares them in the order they came, which is why they are cleared at
// the start.
std::vector<std::string> g_reports;
void captureReport(const char* text) { g_reports.emplace_back(text); }

// ---- the fake devices ------------------------------------------------------------------------------

struct FakeDevices {
  // Backs the surface: desc.pixels points into this vector, so a resize must go through surface(),
  // which rebuilds desc with the new pointer.
  std::vector<uint16_t> pixels;
  zyrSurfaceDesc desc{};
  int presents = 0, yields = 0, keyboardUpdates = 0, windowUpdates = 0;
  bool quit = false;
  // Decides the path of an image: when true the JPEG is handed over whole and lands in plays, when
  // false it is drawn into the pixels.
  bool videoJpeg = false;
  // One call to the video device. The bytes are copied into a string, so a test can compare them
  // after the caller's buffer is gone.
  struct Play {
    std::string data;
    int32_t repeat, x, y, width, height;
  };
  std::vector<Play> plays;

  // Starts a fresh surface with every pixel 0, which lets a test tell untouched pixels from drawn
  // ones. The pitch is in bytes: 1024 pixels across give 2048. Call it before a screen is pushed,
  // since the push may draw at once.
  void surface(int32_t width, int32_t height) {
    pixels.assign(static_cast<size_t>(width) * height, 0);
    desc = {width, height, width * 2, 0x422, pixels.data()};
  }
  // Indexes by width and not by pitch, which works because surface() leaves no padding at the row
  // ends. There is no range check, and a test that points desc at its own memory must read that
  // memory directly.
  uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * desc.width + x]; }
};
// The device table holds lambdas without captures, as plain function pointers need, so they reach
// the current test's state through this pointer. It is set before the table is installed and
// cleared after the table is removed.
FakeDevices* g_fake;
// Nanoseconds, moved forward only by the fake yield. A loop that waits without yielding would
// therefore never see time pass.
int64_t g_clockNs;

int64_t fakeMonotonic() { return g_clockNs; }
int64_t fakeWall() { return 0; }
const TimerClockSource kFakeClock = {fakeMonotonic, fakeWall};

// Keeps the top 5, 6 and 5 bits: (255, 0, 0) gives 31 << 11 = 0xF800 and (0, 255, 0) gives 63 << 5
// = 0x07E0. Channels must lie in 0 to 255, as a larger one would spill into its neighbour.
uint32_t rgb565(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The entries are matched to the fields of SplashDevices by position, so their order must follow
// that struct.
const SplashDevices kFakeDevices = {
    [](zyrSurfaceDesc* out) {
      // A desc without pixels stands for a device that has no surface to draw on.
      if (!g_fake->desc.pixels) return false;
      *out = g_fake->desc;
      return true;
    },
    rgb565,
    [] { ++g_fake->presents; },
    [] { ++g_fake->windowUpdates; },
    [] { return g_fake->videoJpeg; },
    [](const void* data, uint32_t length, int32_t repeat, int32_t x, int32_t y, int32_t w, int32_t h) {
      g_fake->plays.push_back({std::string(static_cast<const char*>(data), length), repeat, x, y, w, h});
      return 0;
    },
    [](int32_t ms) -> int64_t {
      ++g_fake->yields;
      // The cast comes before the multiplication because ms * 1000000 in 32 bits would overflow
      // from 2148 ms on.
      g_clockNs += static_cast<int64_t>(ms) * 1000000;
      return 0;
    },
    [] { return g_fake->quit; },
    [] { ++g_fake->keyboardUpdates; },
};

using testsupport::solidJpeg;

// Colours as RGB565 holds them, with the few levels a JPEG may move a channel.
bool isBlue(uint16_t p) { return (p >> 11) <= 1 && ((p >> 5) & 63) <= 2 && (p & 31) >= 29; }
// Exact, unlike the test for blue: green is used here as the background fill, which never passes
// through JPEG compression.
bool isGreen(uint16_t p) { return p == rgb565(0, 255, 0); }

class Splash : public ::testing::Test {
 protected:
  // The fakes and the data folder with its config file are in place before the subsystems start.
  // The assertion leaves this function on failure, and the test body is then skipped, though
  // TearDown still runs.
  void SetUp() override {
    g_reports.clear();
    loaderSetReportHook(captureReport);
    g_fake = &fake_;
    // The same starting instant for every test, so elapsed times do not depend on which tests ran
    // before.
    g_clockNs = 1000000000;
    timerClockSetSource(&kFakeClock);
    splashSetDevices(&kFakeDevices);
    dataFolderSet(data_.path().c_str());
    data_.write("zyr.qcf", "[ZYR]\n");
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_FILE), 0);
    fake_.surface(1024, 768);
  }
  // The queue is drained first, while the fake devices and clock are still installed; with them
  // the wait costs no real time. The fake state is dropped last, after nothing can call into it
  // any more.
  void TearDown() override {
    splashShowLoop();  // nothing is left queued for the next test
    subsystemsStop(SUBSYS_CONFIG | SUBSYS_FILE);
    dataFolderSet(".");
    splashSetDevices(nullptr);
    timerClockSetSource(nullptr);
    loaderSetReportHook(nullptr);
    g_fake = nullptr;
  }
  static void setting(const char* key, const char* value) { configSet("ZYR", key, value, true); }
  // Reads the settings as they stand now, so change them before the call; a later change does not
  // alter a screen already queued. On an empty queue the push shows the screen at once, otherwise
  // it waits its turn. A failed assertion leaves only this helper, not the test that called it.
  void showAppSplash() {
    zyrISplashScreen* screen = splashAppCreate();
    ASSERT_NE(screen, nullptr);
    splashQueuePush(screen);
  }

  testsupport::TempFolder data_;
  // A member, so the counters, the recorded plays and the quit flag start afresh with each test.
  FakeDevices fake_;
};

// ---- choice of the file ------------------------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  // This and the next two are lists split at semicolons, and the entries at the same position in
  // the three lists belong together.
  const char* files;
  const char* widths;
  const char* heights;
  int32_t targetWidth, targetHeight;
  const char* file;  // "" when none is taken
  // The size expected back, 0 by 0 when no entry is taken.
  int32_t width, height;
  std::vector<std::string> reports;
};

// Found by GoogleTest through the argument's type; it puts the case name in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would not do here,
// since it derives from Test itself and would bring in a second Test base.
class SplashChoice : public Splash, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SplashChoice, TakesTheNearestCompleteEntry) {
  const ChoiceCase& c = GetParam();
  char file[256];
  // Preset to -1, a value no case expects, so a case without a match proves that the sizes are
  // written as 0 and not left alone.
  int32_t width = -1, height = -1;
  const bool taken = splashChooseFile(c.files, c.widths, c.heights, c.targetWidth, c.targetHeight, file,
                                      sizeof file, &width, &height);
  EXPECT_EQ(taken, c.file[0] != 0);
  EXPECT_STREQ(file, c.file);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  // Compares the whole list, so a case that expects no reports also fails on an unexpected one.
  EXPECT_EQ(g_reports, c.reports);
}

// The shared start of the report; each case adds its triple, where a missing size shows as nothing
// between the commas.
const char kMismatch[] = "Mismatch in specified splash screen triple (file, width, height) = ";

// The nearest size wins and a tie keeps the earlier entry: widths 10 and 30 are both 10 away from
// 20, so "a" stays. An entry that lacks a size is skipped and reported, even if its width fits
// exactly, as "b" with 20 does, and even if another entry is taken. Sizes past 32 bits are handed
// out as INT32_MAX or INT32_MIN. A size of 0 by 0 is an ordinary candidate: against 100 by 100 it
// is nearer than 500 by 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplashChoice,
    ::testing::Values(
        ChoiceCase{
            "ScreenSizedEntry", "a.jpg;b.jpg", "320;1024", "480;768", 1024, 768, "b.jpg", 1024, 768, {}},
        ChoiceCase{"SmallScreenTakesTheSmallEntry",
                   "a.jpg;b.jpg",
                   "320;1024",
                   "480;768",
                   300,
                   400,
                   "a.jpg",
                   320,
                   480,
                   {}},
        ChoiceCase{"EqualDistancesKeepTheFirst", "a;b", "10;30", "10;10", 20, 10, "a", 10, 10, {}},
        ChoiceCase{"SizesPastAnIntStayFarAndTakeTheIntLimit",
                   "huge;fits;alone",
                   "9223372036854775801;400;1",
                   "9223372036854775801;300",
                   400,
                   300,
                   "fits",
                   400,
                   300,
                   {std::string(kMismatch) + "(alone, 1, ).  Check your qcf settings."}},
        ChoiceCase{"ASizePastAnIntIsHandedOutAsTheLimit", "a", "99999999999", "-99999999999", 0, 0, "a",
                   INT32_MAX, INT32_MIN, {}},
        ChoiceCase{"ZeroSizeEntriesCountAsZero", "a;b", "0;500", "0;500", 100, 100, "a", 0, 0, {}},
        ChoiceCase{"FileWithoutSizesIsAMismatch",
                   "logo.jpg",
                   "",
                   "",
                   1024,
                   768,
                   "",
                   0,
                   0,
                   {std::string(kMismatch) + "(logo.jpg, , ).  Check your qcf settings."}},
        ChoiceCase{"ShortSizeListSkipsTheRest",
                   "a;b",
                   "10;20",
                   "10",
                   20,
                   10,
                   "a",
                   10,
                   10,
                   {std::string(kMismatch) + "(b, 20, ).  Check your qcf settings."}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- placement ---------------------------------------------------------------------------------------

struct PlaceCase {
  const char* name;
  // The screen's width and height, then those of the image before scaling.
  int32_t sw, sh, w, h;
  SplashScale scale;
  SplashAlign hor, ver;
  // Position and size after scaling. The position may be negative when the scaled image is larger
  // than the screen.
  SplashPlacement expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// Needs neither the fake devices nor the config, because splashPlace gets everything it uses as
// arguments.
class SplashPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SplashPlace, ScalesAndAligns) {
  const PlaceCase& c = GetParam();
  const SplashPlacement at = splashPlace(c.sw, c.sh, c.w, c.h, c.scale, c.hor, c.ver);
  EXPECT_EQ(at.x, c.expected.x);
  EXPECT_EQ(at.y, c.expected.y);
  EXPECT_EQ(at.width, c.expected.width);
  EXPECT_EQ(at.height, c.expected.height);
}

// Short names keep the table rows readable. The same values serve both axes: start is left or top,
// end is right or bottom.
constexpr SplashAlign S = SPLASH_ALIGN_START, C = SPLASH_ALIGN_CENTER, E = SPLASH_ALIGN_END;

// For 320 x 480 on 1024 x 768 the side ratios are 3.2 and 1.6. Letterbox takes the smaller: 512 x
// 768, with (1024 - 512) / 2 = 256 on the left. Zoom even takes the larger: 1024 x 1536, so y is
// (768 - 1536) / 2 = -384 and the image hangs over top and bottom. Stretch ignores the
// proportions, and with no space left over the alignment has no effect. In the last case 30 * 100
// / 70 is 42.86, cut to 42 and not rounded.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplashPlace,
    ::testing::Values(
        PlaceCase{"NoneCentred", 1024, 768, 320, 480, SPLASH_SCALE_NONE, C, C, {352, 144, 320, 480}},
        PlaceCase{"CentreHalvesEachSide", 5, 5, 2, 2, SPLASH_SCALE_NONE, C, C, {1, 1, 2, 2}},
        PlaceCase{"LetterBoxFitsTheTighterSide",
                  1024,
                  768,
                  320,
                  480,
                  SPLASH_SCALE_LETTERBOX,
                  C,
                  C,
                  {256, 0, 512, 768}},
        PlaceCase{"ZoomEvenFillsTheLooserSide",
                  1024,
                  768,
                  320,
                  480,
                  SPLASH_SCALE_ZOOM_EVEN,
                  C,
                  C,
                  {0, -384, 1024, 1536}},
        PlaceCase{"ZoomStretchTakesTheScreen",
                  1024,
                  768,
                  320,
                  480,
                  SPLASH_SCALE_ZOOM_STRETCH,
                  E,
                  E,
                  {0, 0, 1024, 768}},
        PlaceCase{"LeftTop", 1024, 768, 320, 480, SPLASH_SCALE_NONE, S, S, {0, 0, 320, 480}},
        PlaceCase{"RightBottom", 1024, 768, 320, 480, SPLASH_SCALE_NONE, E, E, {704, 288, 320, 480}},
        PlaceCase{
            "ScaledSizesAreTruncated", 100, 100, 30, 70, SPLASH_SCALE_LETTERBOX, S, S, {0, 0, 42, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- settings ----------------------------------------------------------------------------------------

TEST_F(Splash, ScaleNamesIgnoreCaseAndAWrongValueIsReportedAndMeansNone) {
  // A setting that is absent gives the default without a report, unlike one that holds an unknown
  // name.
  EXPECT_EQ(splashScaleSetting(), SPLASH_SCALE_NONE);
  setting("SplashScreenScale", "LETTERBOX");
  EXPECT_EQ(splashScaleSetting(), SPLASH_SCALE_LETTERBOX);
  setting("SplashScreenScale", "zoomeven");
  EXPECT_EQ(splashScaleSetting(), SPLASH_SCALE_ZOOM_EVEN);
  EXPECT_TRUE(g_reports.empty());
  setting("SplashScreenScale", "fit");
  EXPECT_EQ(splashScaleSetting(), SPLASH_SCALE_NONE);
  // Asserted and not just expected, because the next line reads the first element.
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Wrong value: SplashScreenScale=\"fit\". Defaulting to scale \"none\"");
}

TEST_F(Splash, AlignmentNamesIgnoreCaseAndAWrongValueFallsBackToTheMiddle) {
  // The argument picks the axis: true reads the horizontal setting, false the vertical one.
  EXPECT_EQ(splashAlignSetting(true), SPLASH_ALIGN_CENTER);
  EXPECT_EQ(splashAlignSetting(false), SPLASH_ALIGN_CENTER);
  setting("SplashScreenAlignmentHor", "right");
  setting("SplashScreenAlignmentVer", "TOP");
  EXPECT_EQ(splashAlignSetting(true), SPLASH_ALIGN_END);
  EXPECT_EQ(splashAlignSetting(false), SPLASH_ALIGN_START);
  EXPECT_TRUE(g_reports.empty());
  // Each axis takes its own words. "Middle" belongs to the vertical one and "Left" to the
  // horizontal one, so swapped they are wrong values that fall back to the centre and are
  // reported.
  setting("SplashScreenAlignmentHor", "Middle");
  setting("SplashScreenAlignmentVer", "Left");
  EXPECT_EQ(splashAlignSetting(true), SPLASH_ALIGN_CENTER);
  EXPECT_EQ(splashAlignSetting(false), SPLASH_ALIGN_CENTER);
  EXPECT_EQ(g_reports,
            (std::vector<std::string>{
                "Wrong value: SplashScreenAlignmentHor=\"Middle\". Defaulting to aligment \"Center\"",
                "Wrong value: SplashScreenAlignmentVer=\"Left\". Defaulting to aligment \"Middle\""}));
}

// The fixture's config has an empty section, so there is nothing to show and no screen is made.
// Tests that go through showAppSplash must therefore set a file or a colour first.
TEST_F(Splash, NoFileAndNoColourMeansNoScreen) { EXPECT_EQ(splashAppCreate(), nullptr); }

// ---- background and the show loop ---------------------------------------------------------------

TEST_F(Splash, RedBackgroundFillsTheSurfaceAndTheLoopEndsAfterTheMinimumTime) {
  setting("SplashScreenBkR", "255");
  setting("SplashScreenMinTime", "500");
  const int64_t start = timerNowMs();
  showAppSplash();
  // A coarse grid keeps the check quick. Its last point is (1010, 679), so the far corner is
  // checked on its own below.
  for (int y = 0; y < 768; y += 97)
    for (int x = 0; x < 1024; x += 101) ASSERT_EQ(fake_.at(x, y), 0xF800) << x << "," << y;
  EXPECT_EQ(fake_.at(1023, 767), 0xF800);
  // Already presented by the push, before the loop has run.
  EXPECT_EQ(fake_.presents, 1);
  splashShowLoop();
  // Equality holds because the fake clock moves only in yields: 50 of them at 10 ms make exactly
  // 500 ms. The keyboard is updated once per yield.
  EXPECT_EQ(timerNowMs() - start, 500);
  EXPECT_EQ(fake_.yields, 50);
  EXPECT_EQ(fake_.keyboardUpdates, 50);
  EXPECT_EQ(splashQueueSize(), 0u);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(Splash, ThirtyTwoBitSurfacesAreFilledFourBytesAPixel) {
  // 32 pixels and two guard words behind them, filled with a pattern that the blue fill does not
  // produce.
  std::vector<uint32_t> pixels(8 * 4 + 2, 0xDEADBEEF);
  fake_.desc = {8, 4, 8 * 4, 0x442, pixels.data()};
  setting("SplashScreenBkB", "255");
  showAppSplash();
  // The colour comes from the fake's converter, so each four-byte pixel holds that converter's
  // value, 31, and not a 32-bit colour.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(pixels[i], rgb565(0, 0, 255)) << i;
  EXPECT_EQ(pixels[32], 0xDEADBEEF) << "nothing past the last row";
}

TEST_F(Splash, AQuitEndsTheLoopAtOnce) {
  setting("SplashScreenBkG", "10");
  // Far longer than the test should need, so the loop can end without a yield only by noticing the
  // quit before its first wait.
  setting("SplashScreenMinTime", "100000");
  showAppSplash();
  fake_.quit = true;
  splashShowLoop();
  EXPECT_EQ(fake_.yields, 0);
  EXPECT_EQ(splashQueueSize(), 0u);
}

TEST_F(Splash, TheQueueShowsTheNextScreenWhenTheFirstIsFinished) {
  setting("SplashScreenBkR", "255");
  setting("SplashScreenMinTime", "30");
  showAppSplash();
  // The first screen has already taken its settings, so from here on they affect the second one
  // alone.
  setting("SplashScreenBkR", "0");
  setting("SplashScreenBkG", "255");
  setting("SplashScreenMinTime", "20");
  showAppSplash();
  EXPECT_EQ(splashQueueSize(), 2u);
  EXPECT_EQ(fake_.at(0, 0), 0xF800) << "the second waits";
  // No yield has happened yet, so none of the first screen's 30 ms have passed and the check must
  // leave it in place.
  splashQueueCheck();
  EXPECT_EQ(splashQueueSize(), 2u) << "the first is not finished yet";
  splashShowLoop();
  EXPECT_TRUE(isGreen(fake_.at(5, 5)));
  // One for each screen: the first at its push, the second when the loop moves on to it.
  EXPECT_EQ(fake_.presents, 2);
  EXPECT_EQ(fake_.yields, 5) << "30 ms of the first, then 20 ms of the second";
}

TEST_F(Splash, StartUpChanceYieldsOnceAndUpdatesTheWindow) {
  splashStartupChance();
  splashStartupChance();
  // Zero or one update passes. What is fixed is that two calls do not give two updates, and that
  // an update comes with exactly one yield.
  EXPECT_LE(fake_.windowUpdates, 1);
  EXPECT_EQ(fake_.yields, fake_.windowUpdates);
}

// ---- the image ---------------------------------------------------------------------------------------

TEST_F(Splash, TheScreenSizedFileGoesToTheVideoDeviceAtItsPlace) {
  // Kept in a variable to compare with what the device receives: the file's bytes must arrive
  // unchanged. Its own 16 x 12 differs from the configured 1024 x 768, so the size seen below
  // shows which of the two is used.
  const std::string b = solidJpeg(16, 12, 0, 0, 255);
  data_.write("a.jpg", solidJpeg(8, 8, 255, 0, 0));
  data_.write("b.jpg", b);
  setting("SplashScreenFile", "a.jpg;b.jpg");
  setting("SplashScreenWidth", "320;1024");
  setting("SplashScreenHeight", "480;768");
  // Must be set before the push, since that is when the image is shown.
  fake_.videoJpeg = true;
  showAppSplash();
  ASSERT_EQ(fake_.plays.size(), 1u);
  EXPECT_EQ(fake_.plays[0].data, b);
  EXPECT_EQ(fake_.plays[0].repeat, 0);
  EXPECT_EQ(fake_.plays[0].x, 0);
  EXPECT_EQ(fake_.plays[0].y, 0);
  EXPECT_EQ(fake_.plays[0].width, 1024);
  EXPECT_EQ(fake_.plays[0].height, 768);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(Splash, DrawnPixelsMatchThePlacementWithTheImagesOwnSize) {
  fake_.surface(320, 240);
  data_.write("logo.jpg", solidJpeg(64, 48, 0, 0, 255));
  setting("SplashScreenFile", "logo.jpg");
  // Zero for both sizes asks for the image's own size, here 64 x 48, without a report.
  setting("SplashScreenWidth", "0");
  setting("SplashScreenHeight", "0");
  setting("SplashScreenBkG", "255");
  setting("SplashScreenAlignmentHor", "Right");
  setting("SplashScreenAlignmentVer", "Bottom");
  showAppSplash();
  // The streamed part is evaluated only when the expectation fails, so g_reports[0] is never read
  // from an empty list.
  EXPECT_TRUE(g_reports.empty()) << g_reports[0];
  for (int y = 0; y < 240; y += 3)
    for (int x = 0; x < 320; x += 3) {
      // Right and bottom on 320 x 240 put the image at 320 - 64 = 256 and 240 - 48 = 192.
      const bool inside = x >= 256 && y >= 192;
      ASSERT_EQ(inside ? isBlue(fake_.at(x, y)) : isGreen(fake_.at(x, y)), true) << x << "," << y;
    }
  // The grid of threes stops at 318 and 237, so the last pixel and the background just outside the
  // left and top edges are checked here.
  EXPECT_TRUE(isBlue(fake_.at(319, 239)));
  EXPECT_TRUE(isGreen(fake_.at(255, 239)));
  EXPECT_TRUE(isGreen(fake_.at(319, 191)));
}

TEST_F(Splash, LetterBoxScalesTheImageAndLeavesBandsOfBackground) {
  fake_.surface(320, 240);
  data_.write("wide.jpg", solidJpeg(64, 32, 0, 0, 255));
  setting("SplashScreenFile", "wide.jpg");
  setting("SplashScreenWidth", "0");
  setting("SplashScreenHeight", "0");
  setting("SplashScreenBkG", "255");
  // The side ratios are 320 / 64 = 5 and 240 / 32 = 7.5; the smaller one is used, as 7.5 would
  // make the image 480 wide.
  setting("SplashScreenScale", "LETTERBOX");
  showAppSplash();
  EXPECT_TRUE(g_reports.empty()) << g_reports[0];
  // 64 x 32 times 5 is 320 x 160, centred: rows 40 to 199.
  for (int x = 0; x < 320; x += 7) {
    EXPECT_TRUE(isGreen(fake_.at(x, 39))) << x;
    EXPECT_TRUE(isBlue(fake_.at(x, 40))) << x;
    EXPECT_TRUE(isBlue(fake_.at(x, 199))) << x;
    EXPECT_TRUE(isGreen(fake_.at(x, 200))) << x;
  }
}

TEST_F(Splash, AFileWithoutSizesReportsTheMismatchAndThatNoFileWasFound) {
  data_.write("logo.jpg", solidJpeg(8, 8, 0, 0, 255));
  setting("SplashScreenFile", "logo.jpg");
  showAppSplash();
  // Two reports from one cause: the choice finds no complete entry, and the empty name it leaves
  // is then reported as not found. The screen itself is still created, or showAppSplash would have
  // failed.
  EXPECT_EQ(g_reports,
            (std::vector<std::string>{std::string(kMismatch) + "(logo.jpg, , ).  Check your qcf settings.",
                                      "Splashscreen not found: .  Is this file included in your assets?"}));
  EXPECT_EQ(fake_.at(0, 0), 0) << "nothing drawn";
}

TEST_F(Splash, AWidthWithoutAHeightIsReportedAndTheImageSizeUsed) {
  fake_.surface(64, 48);
  data_.write("logo.jpg", solidJpeg(32, 24, 0, 0, 255));
  setting("SplashScreenFile", "logo.jpg");
  setting("SplashScreenWidth", "64");
  setting("SplashScreenHeight", "0");
  showAppSplash();
  EXPECT_EQ(g_reports,
            (std::vector<std::string>{"SplashScreenWidth should co-exist with SplashScreenHeight."}));
  // At 32 x 24 on 64 x 48 the image covers columns 16 to 47 and rows 12 to 35. Scaled to the width
  // of 64 it would have reached the corner checked next.
  EXPECT_TRUE(isBlue(fake_.at(32, 24)));
  EXPECT_EQ(fake_.at(0, 0), 0) << "centred at its own 32 x 24";
}

TEST_F(Splash, ABrokenImageIsReportedAndTheBackgroundStays) {
  std::string broken = solidJpeg(32, 24, 0, 0, 255);
  // Cut to a third, the file still begins as a JPEG but its data ends early; the text file is no
  // JPEG from its first byte. Both must end in the same single report.
  broken.resize(broken.size() / 3);
  data_.write("broken.jpg", broken);
  data_.write("text.jpg", "not an image at all");
  setting("SplashScreenBkG", "255");
  setting("SplashScreenWidth", "0");
  setting("SplashScreenHeight", "0");
  for (const char* name : {"broken.jpg", "text.jpg"}) {
    g_reports.clear();
    setting("SplashScreenFile", name);
    showAppSplash();
    // Empties the queue, so that the next round's screen is shown at its push and does not wait
    // behind this one.
    splashShowLoop();
    EXPECT_EQ(g_reports, (std::vector<std::string>{
                             std::string("Splashscreen is not a JPEG image that can be shown: ") + name}));
    // The centre of the screen, where a 32 x 24 image would lie, so even a partly drawn image
    // would show here.
    EXPECT_TRUE(isGreen(fake_.at(512, 384))) << name;
  }
}

// ---- on the loader's own surface -------------------------------------------------------------------

// The real devices: the surface without a display (in memory), the real clock and yield.
class SplashOnTheSurface : public ::testing::Test {
 protected:
  // The settings are parsed after the config subsystem is up and before the surface starts,
  // because the window size in them is the size the surface is to have.
  void SetUp() override {
    g_reports.clear();
    loaderSetReportHook(captureReport);
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER |
                              SUBSYS_DEVICECORE),
              0);
    const char settings[] = "[ZYR]\nWinWidth=64\nWinHeight=48\nSplashScreenBkR=255\nSplashScreenMinTime=40\n";
    // The length leaves out the terminating zero that sizeof counts in the array.
    configParseText(settings, sizeof settings - 1, "test.qcf");
    loaderLockReleaseAll();
    if (zyrThreadRecord* record = threadRecordCurrent()) record->errorDepth = 1;
    ASSERT_EQ(surfaceDeviceStart(), 0);
  }
  // The queue is drained while the surface is still there for it; then surface, window, UI thread
  // and subsystems go in that order. The clock is real here, so a screen left queued costs its
  // remaining time.
  void TearDown() override {
    splashShowLoop();
    surfaceDeviceStop();
    windowDestroy();
    if (uiThreadRunning()) uiThreadStop();
    subsystemsStop(0xFFFFFFFFu);
    loaderSetReportHook(nullptr);
  }
};

TEST_F(SplashOnTheSurface, RedBackgroundReachesTheSurfacePixelsAndTheLoopWaitsTheMinimumTime) {
  const int64_t start = timerNowMs();
  splashQueuePush(splashAppCreate());
  zyrSurfaceDesc surface{};
  // Taken after the push, which has already drawn. The assertions below stop the test before a
  // null pointer is read or an empty surface passes the loops unchecked.
  surfaceDescCopy(&surface);
  ASSERT_NE(surface.pixels, nullptr);
  ASSERT_EQ(surface.width, 64);
  ASSERT_EQ(surface.height, 48);
  // Converted by the loader itself and not by the test's rgb565, so the expected value follows the
  // real surface's format.
  const uint32_t red = zyrSurfaceConvertRGB(255, 0, 0);
  for (int y = 0; y < surface.height; ++y) {
    // The pitch counts bytes and may exceed the visible width, so the row is found with a char
    // pointer before the cast to pixels.
    const auto* row =
        reinterpret_cast<const uint16_t*>(static_cast<const char*>(surface.pixels) + y * surface.pitch);
    for (int x = 0; x < surface.width; ++x) ASSERT_EQ(row[x], red) << x << "," << y;
  }
  splashShowLoop();
  // A lower bound only: with the real clock the last yield may run past the 40 ms.
  EXPECT_GE(timerNowMs() - start, 40);
  EXPECT_EQ(splashQueueSize(), 0u);
  EXPECT_TRUE(g_reports.empty()) << g_reports[0];
}

TEST(SplashInTheRunLoop, TheApplicationsScreenIsShownForItsMinimumTimeBeforeItRuns) {
  g_reports.clear();
  loaderSetReportHook(captureReport);
  // The results outlive a run of the loader, so they are reset to keep an earlier run from showing
  // in this one.
  appResults() = {};
  testsupport::TempFolder data;
  data.write("zyr.qcf", "[ZYR]\nSplashScreenBkR=255\nSplashScreenMinTime=1000\n");
  data.copyIn(std::string(VARNOK_FIXTURE_DIR) + "/app_exit7.z86", "game.z86");
  std::string folder = data.path();
  char program[] = "zyr_release";
  // Built like the arguments of main: writable strings and a null at the end that the count of 2
  // leaves out. folder must outlive the call, since argv points into it.
  char* argv[] = {program, folder.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  // The 7 is the application's own exit value, so it also shows that the application ran after its
  // splash.
  EXPECT_EQ(loaderMain(2, argv), 7);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000))
      << "a run without the screen takes far less";
  EXPECT_EQ(splashQueueSize(), 0u);
  EXPECT_TRUE(g_reports.empty()) << g_reports[0];
  loaderSetReportHook(nullptr);
}

// The screen is queued before the module opens, so it covers the load; a module that cannot be
// loaded takes its screen with it and ends the start with its report at once, without twenty
// seconds of a splash for a game that never runs.
std::vector<size_t> g_queuedAtOpen;
// Stands in for the module opener: it notes the queue's length at that moment, then passes the
// call to dlopen and its result back unchanged.
void* openRecordingTheQueue(const char* path, int flags) {
  g_queuedAtOpen.push_back(splashQueueSize());
  return ::dlopen(path, flags);
}

TEST(SplashInTheRunLoop, TheScreenIsQueuedBeforeTheModuleOpensAndGoesWithAModuleThatFailsToLoad) {
  g_reports.clear();
  loaderSetReportHook(captureReport);
  appResults() = {};
  g_queuedAtOpen.clear();
  // Installed before loaderMain and removed right after it, so that later tests open modules the
  // normal way.
  appModuleSetOpener(openRecordingTheQueue);
  testsupport::TempFolder data;
  data.write("zyr.qcf", "[ZYR]\nSplashScreenBkR=255\nSplashScreenMinTime=20000\n");
  // Plain text under the name the loader looks for: the file exists, but dlopen refuses it and
  // returns null.
  data.write("game.z86", "not a game module at all");
  std::string folder = data.path();
  char program[] = "zyr_release";
  char* argv[] = {program, folder.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(loaderMain(2, argv), 0);
  appModuleSetOpener(nullptr);
  // Comparing the whole list checks two things: the opener was called once, and one screen was
  // queued at that time.
  EXPECT_EQ(g_queuedAtOpen, std::vector<size_t>{1u}) << "the screen was queued when the module opened";
  // Half the minimum time of 20 seconds: wide enough for a slow machine, yet out of reach if the
  // splash had been waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the screen was shown";
  EXPECT_EQ(splashQueueSize(), 0u) << "and went with the failed load";
  bool named = false;
  // Searches every report for a part of the text, so neither its position in the list nor the rest
  // of its wording matters.
  for (const std::string& r : g_reports) named = named || r.find("Couldn't load .z86 file") != std::string::npos;
  EXPECT_TRUE(named) << (g_reports.empty() ? "no report" : g_reports[0]);
  loaderSetReportHook(nullptr);
}

}  // namespace
