// The surface: its size and properties, setup and display ids, the dirty rectangle, the present
// callback, and under a real display the pixels that reach the X window and the resize that
// makes the next show rebuild instead of presenting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// After gtest: Xlib's macros would spoil its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "callbacks.h"
#include "config.h"
#include "devices/pixel_convert.h"
#include "devices/surface.h"
#include "devices/window.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "support/wait.h"
#include "support/xvfb.h"
#include "table.h"
#include "ui_thread.h"

namespace {

using ::testing::HasSubstr;

// The callbacks write here because they are plain functions registered without a data pointer.
// start() empties it, so counts run from the start of each test.
struct Seen {
  int presents = 0;
  zyrSurfacePresentInfo present{};
  std::vector<zyrSurfaceSizeInfo> sizes;
};
Seen g_seen;

int32_t onPresent(void* data, void*) {
  ++g_seen.presents;
  // Copied out byte by byte, so a test can look at the values after the show has returned.
  std::memcpy(&g_seen.present, data, sizeof g_seen.present);
  return 0;
}

int32_t onSize(void* data, void*) {
  zyrSurfaceSizeInfo info;
  std::memcpy(&info, data, sizeof info);
  g_seen.sizes.push_back(info);
  return 0;
}

// The application's world as its main thread sees it, with the surface started on the settings
// given; with a display when the test asks for one.
class Surface : public ::testing::Test {
 protected:
  // Runs after a skipped or failed SetUp too, so it must cope with a world that only partly came
  // up, hence the question whether the UI thread runs. The surface goes before its window, and the
  // window before the UI thread.
  void TearDown() override {
    surfaceDeviceStop();
    windowDestroy();
    if (uiThreadRunning()) uiThreadStop();
    g_appRunning = false;
    subsystemsStop(0xFFFFFFFFu);
  }

  // The settings are parsed once the config subsystem is up and before the surface starts, because
  // the surface takes its size from them. A failed ASSERT in here leaves only this helper, not the
  // test that called it.
  void start(const char* settings = "", bool withDisplay = false) {
    g_seen = {};
    if (withDisplay) uiThreadStart();
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER), 0);
    configParseText(settings, std::strlen(settings), "test.qcf");
    loaderLockReleaseAll();
    zyrThreadRecord* record = threadRecordCurrent();
    ASSERT_NE(record, nullptr);
    record->errorDepth = 1;
    ASSERT_EQ(surfaceDeviceStart(), 0);
    g_appRunning = true;
    ASSERT_EQ(zyrSurfaceRegister(SURFACE_CALLBACK_PRESENT, onPresent, nullptr), 0);
    ASSERT_EQ(zyrSurfaceRegister(SURFACE_CALLBACK_SIZE, onSize, nullptr), 0);
  }

  static std::string errorText() {
    const char* text = nullptr;
    errorPeek(ZYR_DEV_SURFACE, &text);
    // A null text becomes an empty string, since building a std::string from null is undefined.
    return text ? text : "";
  }
};

TEST_F(Surface, WithoutADisplayItLivesInMemoryAtTheConfiguredSize) {
  start("[ZYR]\nWinWidth=600\nWinHeight=601\n");
  // Indexed by property id. The pitch of 1200 is 600 pixels of two bytes each. The height is 601
  // so that the size classes near the end differ: 600 is a class of its own, while 601 goes up to
  // 640.
  const int32_t expected[SURFACE_PROPERTY_COUNT] = {600, 601, 1200, 0x422, 600, 601, 0x422, 1200,
                                                    0,   0,   1,    0,     600, 640, 0,     0};
  for (int32_t id = 0; id < SURFACE_PROPERTY_COUNT; ++id) EXPECT_EQ(zyrSurfaceGetInt(id), expected[id]) << id;
  EXPECT_NE(zyrSurfacePtr(), nullptr);
  EXPECT_EQ(surfaceWindowHandle(), 0u);
  EXPECT_EQ(surfaceDisplayPixelType(), -1);

  EXPECT_EQ(zyrSurfaceGetError(), 0u);
  // 16 and -1 lie just outside the valid ids 0 to 15. Both answer -1, and the error read before
  // them shows that the valid ids recorded nothing.
  EXPECT_EQ(zyrSurfaceGetInt(16), -1);
  EXPECT_EQ(zyrSurfaceGetInt(-1), -1);
  EXPECT_EQ(zyrSurfaceGetError(), uint32_t(ZYR_ERR_PARAM));

  // A present without a display still runs the present callback and forgets the dirty area.
  zyrSurfaceInvalidate(1, 2, 3, 4);
  zyrSurfaceShow();
  EXPECT_EQ(g_seen.presents, 1);
  EXPECT_EQ(g_seen.present.application.width, 600);
  EXPECT_EQ(g_seen.present.device.pitch, 1200);
  EXPECT_EQ(g_seen.present.device.pixels, zyrSurfacePtr());
  EXPECT_EQ(g_seen.present.deviceWidth, 600);
  EXPECT_EQ(g_seen.present.deviceHeight, 601);
  int32_t dirty[4];
  surfaceDirtyRect(dirty);
  // A left edge of -1 stands for having no dirty rectangle.
  EXPECT_EQ(dirty[0], -1);
}

TEST(SurfaceSizeClasses, AreTheFirstStandardDimensionNotBelow) {
  // An exact match keeps its value and anything between two classes goes up, as 1281 does to 1600.
  // Above 4096 the dimension comes back unchanged.
  const int32_t cases[][2] = {{0, 128},    {128, 128},   {129, 176},   {320, 320},  {600, 600},
                              {601, 640},  {1281, 1600}, {4096, 4096}, {4097, 4097}, {5000, 5000}};
  for (const auto& c : cases) EXPECT_EQ(surfaceScreenSizeClass(c[0]), c[1]) << c[0];
}

TEST_F(Surface, SetupAcceptsOnlyDirectionsZeroAndFourAndKeepsRgb565) {
  start();
  struct Case {
    int32_t type, second, third, direction, result, directionAfter;
  };
  // The cases share one surface, so their order matters: the first sets direction 4, the three
  // refused ones must leave it at 4, and the last sets 0. A second argument of 1 is refused even
  // with a good direction, while the type asked for never changes the pixel type.
  const Case cases[] = {{0x445, 0, 7, 4, 0, 4}, {0x422, 1, 0, 4, 1, 4}, {0x422, 0, 0, 2, 1, 4},
                        {0x422, 0, 0, 1, 1, 4}, {0x821, 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(zyrSurfaceSetup(c.type, c.second, c.third, c.direction), c.result) << c.direction;
    EXPECT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_BLIT_DIRECTION), c.directionAfter);
    EXPECT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_PIXEL_TYPE), 0x422);
    EXPECT_EQ(surfaceRotation(), 0);
  }
  EXPECT_EQ(zyrSurfaceGetError(), 0u) << "a refused setup records nothing";
}

TEST_F(Surface, SetIntStoresNothingAndDisplayIdsOtherThanZeroAreRefused) {
  start();
  // Both writes return 1, so only the error tells them apart: property 14 is turned down silently,
  // property 0 with a parameter error.
  EXPECT_EQ(zyrSurfaceSetInt(14, 5), 1);
  EXPECT_EQ(zyrSurfaceGetError(), 0u);
  EXPECT_EQ(zyrSurfaceSetInt(0, 5), 1);
  EXPECT_EQ(zyrSurfaceGetError(), uint32_t(ZYR_ERR_PARAM));
  EXPECT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_WIDTH), 320);

  EXPECT_EQ(zyrSurfaceSetDisplayID(0), 0);
  EXPECT_EQ(zyrSurfaceGetError(), 0u);
  EXPECT_EQ(zyrSurfaceSetDisplayID(1), 1);
  // The text is peeked at before the code is read, and the peek must leave the error in place for
  // the next line.
  EXPECT_THAT(errorText(), HasSubstr("Invalid display ID 1"));
  EXPECT_EQ(zyrSurfaceGetError(), uint32_t(ZYR_ERR_PARAM));
}

TEST_F(Surface, InvalidatedRectanglesMergeAndAreClampedAndNormalised) {
  start();  // 320 x 480
  struct Step {
    int32_t x, y, width, height;
    int32_t left, top, right, bottom;  // the dirty rectangle afterwards
  };
  // Each pair starts without a dirty rectangle, and its second step is merged into the first. For
  // example 10..40 by 20..60 joined with 0..5 by 100..105 gives 0..40 by 20..105. A width of -20
  // at x 50 means 30..50, and an empty rectangle at the origin still pulls the corner to 0, 0. In
  // the last pair x plus width does not fit in an int, so a wrapped sum would land on the wrong
  // side.
  const Step fresh[][2] = {
      {{10, 20, 30, 40, 10, 20, 40, 60}, {0, 100, 5, 5, 0, 20, 40, 105}},          // merged
      {{50, 50, -20, 10, 30, 50, 50, 60}, {0, 0, 0, 0, 0, 0, 50, 60}},             // negative width
      {{1000, 1000, 10, 10, 320, 480, 320, 480}, {-5, -5, 1, 1, 0, 0, 320, 480}},  // outside
      {{INT_MAX - 1, 0, INT_MAX, 10, 320, 0, 320, 10}, {INT_MIN, 0, -1, 1, 0, 0, 320, 10}},  // no wrap
  };
  for (const auto& steps : fresh) {
    zyrSurfaceShow();  // starts from no dirty rectangle
    for (const Step& s : steps) {
      zyrSurfaceInvalidate(s.x, s.y, s.width, s.height);
      int32_t d[4];
      surfaceDirtyRect(d);
      EXPECT_EQ(std::vector<int32_t>(d, d + 4), (std::vector<int32_t>{s.left, s.top, s.right, s.bottom}))
          << s.x << "," << s.y << " " << s.width << "x" << s.height;
    }
  }
}

TEST_F(Surface, ColoursPackIntoRgb565AndClearFillsEveryRow) {
  start();
  EXPECT_EQ(zyrSurfaceConvertRGB(255, 255, 255), 0xFFFFu);
  EXPECT_EQ(zyrSurfaceConvertRGB(255, 0, 0), 0xF800u);
  // The smallest green and blue that survive the packing: 4 >> 2 gives 1 in the green field, which
  // is 0x20, and 8 >> 3 gives 1 in the blue one.
  EXPECT_EQ(zyrSurfaceConvertRGB(0, 4, 8), 0x0021u);
  surfaceClear(0xAB);
  const auto* pixels = static_cast<const uint8_t*>(zyrSurfacePtr());
  const int32_t pitch = zyrSurfaceGetInt(SURFACE_PROPERTY_PITCH);
  // x counts bytes here: 639 is the last byte of a row of 320 two-byte pixels.
  for (int32_t y : {0, 239, 479})
    for (int32_t x : {0, 639}) EXPECT_EQ(pixels[y * pitch + x], 0xAB);
  zyrSurfaceDesc desc;
  surfaceDescCopy(&desc);
  EXPECT_EQ(desc.pixels, zyrSurfacePtr());
  EXPECT_EQ(desc.width, 320);
}

// ---- with a display ----------------------------------------------------------------------------------

class SurfaceOnDisplay : public Surface {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once and the test body does not run, but TearDown does.
    if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    start("[ZYR]\nWinWidth=64\nWinHeight=48\n", true);
    display_ = testsupport::openDisplay();
    ASSERT_NE(display_, nullptr);
    ASSERT_NE(surfaceWindowHandle(), 0u);
    // The window must be on the screen before its pixels can be read back.
    ASSERT_TRUE(testsupport::eventually([&] {
      XWindowAttributes a;
      return XGetWindowAttributes(display_, surfaceWindowHandle(), &a) && a.map_state == IsViewable;
    }));
  }
  void TearDown() override {
    // Still null when SetUp skipped or failed before opening the connection.
    if (display_) XCloseDisplay(display_);
    Surface::TearDown();
  }

  // Every pixel of the surface window as 0xRRGGBB, once the server shows what wanted expects.
  std::vector<uint32_t> screen(const std::vector<uint32_t>& wanted) {
    std::vector<uint32_t> pixels;
    // Polls because the server draws some time after the show returns. If the picture never
    // matches, the last one read is returned, so the caller's comparison prints the difference.
    testsupport::eventually([&] {
      pixels.clear();
      XImage* image = XGetImage(display_, surfaceWindowHandle(), 0, 0, 64, 48, AllPlanes, ZPixmap);
      if (!image) return false;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
      XDestroyImage(image);
      return pixels == wanted;
    }, 2000);
    return pixels;
  }

  // The expected colour goes through the loader's own unpacking, so the pattern test checks the
  // path to the window, not the unpacking itself.
  static uint32_t shown(uint16_t rgb565) {
    uint8_t r, g, b;
    pixelUnpack(PIXEL_RGB565, rgb565, &r, &g, &b);
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }

  uint16_t* pixels() { return static_cast<uint16_t*>(zyrSurfacePtr()); }

  Display* display_ = nullptr;
};

TEST_F(SurfaceOnDisplay, ShowPutsTheConvertedPatternIntoTheWindow) {
  // The loops below rely on these two values: 128 bytes per row make the index y * 64 + x right.
  ASSERT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_WIDTH), 64);
  ASSERT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_PITCH), 128);
  EXPECT_EQ(surfaceDisplayPixelType(), PIXEL_RGB888_4) << "Xvfb's 24-bit TrueColor";
  std::vector<uint32_t> wanted;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // Depends on x and y, so a picture shifted by a row or a column does not match. At x 1, y 0
      // it is 0x0407 ^ 0x0800 = 0x0C07, shown as 0x088038.
      const uint16_t value = static_cast<uint16_t>((x * 1031 + y * 3079) ^ (x << 11));
      pixels()[y * 64 + x] = value;
      wanted.push_back(shown(value));
    }
  zyrSurfaceShow();
  EXPECT_EQ(g_seen.presents, 1);
  EXPECT_EQ(screen(wanted), wanted);
}

TEST_F(SurfaceOnDisplay, OnlyTheInvalidatedRectangleIsPresented) {
  // Without a dirty rectangle a show presents the whole surface, so the window starts out black
  // and later white can only come from the second show.
  zyrSurfaceShow();  // all black
  std::fill(pixels(), pixels() + 64 * 48, uint16_t{0xFFFF});
  // Covers columns 10 to 29 and rows 5 to 12; the right and bottom edges, 30 and 13, are
  // exclusive.
  zyrSurfaceInvalidate(10, 5, 20, 8);
  zyrSurfaceShow();
  std::vector<uint32_t> wanted;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      wanted.push_back(x >= 10 && x < 30 && y >= 5 && y < 13 ? shown(0xFFFF) : 0);
  EXPECT_EQ(screen(wanted), wanted);
  EXPECT_EQ(shown(0xFFFF), 0xF8FCF8u) << "no low-bit replication";
}

TEST_F(SurfaceOnDisplay, ResizeMakesTheNextShowRebuildAndTellTheNewSizeInsteadOfPresenting) {
  // Resizes the main window, not the surface's own. The news reaches the loader through its UI
  // thread, so the test must wait for the pending flag before it shows.
  XResizeWindow(display_, windowMainId(), 100, 30);
  XSync(display_, False);
  ASSERT_TRUE(testsupport::eventually([] { return surfaceResizePending(); }));
  // Drops any size told while starting, so that exactly one is expected from the rebuild.
  g_seen.sizes.clear();
  zyrSurfaceShow();
  EXPECT_EQ(g_seen.presents, 0) << "no present in the show that rebuilds";
  ASSERT_EQ(g_seen.sizes.size(), 1u);
  EXPECT_EQ(g_seen.sizes[0].flag, 0);
  EXPECT_EQ(g_seen.sizes[0].width, 100);
  EXPECT_EQ(g_seen.sizes[0].height, 30);
  EXPECT_EQ(g_seen.sizes[0].rotation, 0);
  EXPECT_EQ(g_seen.sizes[0].pitch, 200);
  EXPECT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_WIDTH), 100);
  EXPECT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_DEVICE_PITCH), 200);
  zyrSurfaceShow();
  EXPECT_EQ(g_seen.presents, 1) << "the following show presents";
  EXPECT_EQ(g_seen.present.application.width, 100);
}

}  // namespace
