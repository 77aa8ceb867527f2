// The camera extensions over the synthetic capture device: streamed frames in both formats, the
// start and stop rules, and still captures written as JPEG files that libjpeg reads back.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "callbacks.h"
#include "config.h"
#include "devices/camera.h"
#include "devices/camera_source.h"
#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "loader.h"
#include "paths.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "devices/surface.h"
#include "devices/window.h"
#include "loader/core/file_test_support.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "support/xvfb.h"

#include <jpeglib.h>

namespace {

// Filled by zyrExtGet, which is told only a name and a byte size, so the order and signatures of
// these pointers must match what the extension provides.
struct CameraTable {
  int32_t (*registerCallback)(int32_t, void*, void*);
  int32_t (*unRegisterCallback)(int32_t, void*);
  const char* (*errorText)();
  uint32_t (*errorCode)();
  int32_t (*getInt)(int32_t);
  int32_t (*setInt)(int32_t, int32_t);
  int32_t (*isFormatSupported)(int32_t);
  int32_t (*start)(int32_t, int32_t, int32_t);
  int32_t (*stop)();
};

// Filled by name and size like CameraTable. toFile takes the path buffer, its size in bytes and
// the format.
struct CaptureTable {
  const char* (*errorText)();
  uint32_t (*errorCode)();
  int32_t (*isFormatSupported)(int32_t);
  int32_t (*toFile)(char*, int32_t, int32_t);
  void* (*toBuffer)(int32_t);
  int32_t (*releaseResult)(void*);
};

// A decoded JPEG: width, height and red-green-blue pixels; width 0 when it could not be read.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The libjpeg manager must stay the first member: decodeFailed gets only a pointer to it and casts
// that back to the whole struct to reach the jump buffer.
struct DecodeError {
  jpeg_error_mgr manager;
  jmp_buf back;
};
// libjpeg requires error_exit not to return, and its default handler ends the process. Jumping
// back to decodeJpeg turns a bad file into an ordinary test failure.
void decodeFailed(j_common_ptr info) { longjmp(reinterpret_cast<DecodeError*>(info->err)->back, 1); }

// Decodes from memory in the call order libjpeg demands: create, source, header, start, scanlines,
// finish, destroy. An error at any step after the setjmp comes back through it.
Picture decodeJpeg(const std::string& bytes) {
  Picture picture;
  jpeg_decompress_struct info{};
  DecodeError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = decodeFailed;
  // Armed before the decompressor is created, because creation can already report an error. The
  // zeroed info lets the destroy call cope with an object that was never fully built.
  if (setjmp(error.back)) {
    jpeg_destroy_decompress(&info);
    return Picture{};
  }
  jpeg_create_decompress(&info);
  // libjpeg reads straight from this memory without copying it, so bytes has to outlive the
  // decode.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Has to be set after the header is read, which picks a default, and before decompression
  // starts. It fixes three bytes a pixel, which the buffer size below relies on.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // The output size is valid only once decompression has started.
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  while (info.output_scanline < info.output_height) {
    // output_scanline is advanced by each read, so it gives the row to fill next: at width 320,
    // scanline 2 begins at byte 2 * 320 * 3 = 1920.
    JSAMPROW row = picture.rgb.data() + static_cast<size_t>(info.output_scanline) * picture.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return picture;
}

// Passed as the user pointer of both callbacks, so a test can see what was delivered and how
// often.
struct FrameSeen {
  int calls = 0;
  CameraFrame frame{};
  std::vector<uint8_t> firstRow;
  int stopped = 0;
};

int32_t onFrame(void* data, void* user) {
  auto* seen = static_cast<FrameSeen*>(user);
  // This copies the struct but not the pixels it points to. The top row is therefore copied out
  // during the callback, and the tests read pixel values from firstRow alone.
  seen->frame = *static_cast<CameraFrame*>(data);
  const auto* bytes = static_cast<const uint8_t*>(seen->frame.pixels);
  seen->firstRow.assign(bytes, bytes + seen->frame.pitch);
  ++seen->calls;
  return 0;
}

int32_t onStopped(void*, void* user) {
  ++static_cast<FrameSeen*>(user)->stopped;
  return 0;
}

// Gives each test a temporary data folder, a synthetic source and both extensions registered. A
// test then opens the table it needs with openCamera or openCapture. The surface is not among the
// subsystems started here, which matters for size hints.
class Camera : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder is a global setting, so TearDown has to put the old one back.
    savedFolder_ = dataFolder();
    dataFolderSet(ram_.path().c_str());
    CameraSourceSettings settings;
    // With no interval between frames, a test can expect a new one at every yield without
    // sleeping.
    settings.frameIntervalMs = 0;
    cameraSourceConfigure(settings);
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_FILE |
                              SUBSYS_EXT),
              0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    cameraRegister();
    cameraCaptureRegister();
  }
  void TearDown() override {
    // Undoes openCamera, so the flag does not carry over into the next test.
    g_appRunning = false;
    // The full mask also covers what derived fixtures start on top, such as the surface.
    subsystemsStop(0xFFFFFFFFu);
    // Only the display fixture starts this thread in its set-up; the other fixtures normally skip
    // this.
    if (uiThreadRunning()) uiThreadStop();
    // Tests change the source settings globally; without the reset, a missing device or a failing
    // set-up would leak into later tests.
    cameraSourceReset();
    dataFolderSet(savedFolder_.c_str());
  }
  // An ASSERT that fails in here leaves only this helper, not the calling test, so the test would
  // carry on with whatever was filled in.
  void openCamera() {
    ASSERT_EQ(zyrExtGet("zyrCamera", &camera_, sizeof camera_), 0);
    g_appRunning = true;  // callbacks are delivered while an application runs
    ASSERT_EQ(camera_.registerCallback(CAMERA_CALLBACK_FRAME, reinterpret_cast<void*>(onFrame), &seen_), 0);
    ASSERT_EQ(camera_.registerCallback(CAMERA_CALLBACK_STOPPED, reinterpret_cast<void*>(onStopped), &seen_), 0);
  }
  void openCapture() { ASSERT_EQ(zyrExtGet("zyrCameraCapture", &capture_, sizeof capture_), 0); }
  // Stands in for one yield of the application. The update comes first so that a frame it queues
  // reaches onFrame in the same call; the other way round it would wait for the next yield.
  void serviceYield() {
    cameraUpdate();
    callbacksDeliverQueued();
  }
  std::string capture(int32_t size = 64) {
    std::vector<char> path(static_cast<size_t>(size), '#');
    const int32_t result = capture_.toFile(path.data(), size, CAMERA_CAPTURE_JPEG_FILE);
    return result == 0 ? std::string(path.data()) : "<" + std::to_string(result) + ">";
  }

  testsupport::TempFolder ram_;
  std::string savedFolder_;
  CameraTable camera_{};
  CaptureTable capture_{};
  FrameSeen seen_;
};

// ---- streaming -------------------------------------------------------------------------------------

TEST_F(Camera, BestFormatDeliversRgb565FramesOfPitchTwiceTheWidth) {
  openCamera();
  // A size of 64 asks for a square of 64 by 64 pixels, whereas 0, 1 and 2 are hints that depend on
  // the surface.
  ASSERT_EQ(camera_.start(64, CAMERA_FORMAT_BEST, 0), 0);
  serviceYield();
  ASSERT_EQ(seen_.calls, 1);
  EXPECT_EQ(seen_.frame.width, 64);
  EXPECT_EQ(seen_.frame.height, 64);
  // Two bytes a pixel: 64 * 2 = 128.
  EXPECT_EQ(seen_.frame.pitch, 128);
  EXPECT_EQ(seen_.frame.format, CAMERA_FORMAT_BEST);
  EXPECT_EQ(seen_.frame.reserved, 0);
  // The top row of frame 0, packed red-most-significant.
  for (int x : {0, 31, 63}) {
    uint8_t rgb[3];
    cameraSourcePixel(64, 64, 0, x, 0, rgb);
    // Keeps the top 5, 6 and 5 bits. Red 255, green 128, blue 8 become 31, 32 and 1, packed as
    // 63488 + 1024 + 1 = 64513.
    const uint16_t expected = static_cast<uint16_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
    // The low byte comes first, so pixel 31 is read from bytes 62 and 63.
    EXPECT_EQ(seen_.firstRow[x * 2] | seen_.firstRow[x * 2 + 1] << 8, expected) << x;
  }
  serviceYield();
  EXPECT_EQ(seen_.calls, 2) << "one frame a yield while new frames come";
  EXPECT_EQ(camera_.stop(), 0);
}

TEST_F(Camera, Rgb24FormatDeliversTheDeviceBytesUnchanged) {
  openCamera();
  ASSERT_EQ(camera_.start(32, CAMERA_FORMAT_RGB24, 0), 0);
  serviceYield();
  ASSERT_EQ(seen_.calls, 1);
  EXPECT_EQ(seen_.frame.pitch, 96);
  EXPECT_EQ(seen_.frame.format, CAMERA_FORMAT_RGB24);
  uint8_t rgb[3];
  cameraSourcePixel(32, 32, 0, 20, 0, rgb);
  // Pixel 20 starts at byte 20 * 3 = 60, and the channels keep the source's red, green, blue
  // order.
  EXPECT_EQ(seen_.firstRow[60], rgb[0]);
  EXPECT_EQ(seen_.firstRow[61], rgb[1]);
  EXPECT_EQ(seen_.firstRow[62], rgb[2]);
  EXPECT_EQ(camera_.stop(), 0);
}

TEST_F(Camera, SecondStartAndIdleStopAreWrongState) {
  openCamera();
  EXPECT_EQ(camera_.stop(), 1);
  EXPECT_EQ(camera_.errorCode(), CAMERA_ERR_WRONG_STATE);
  EXPECT_NE(std::string(camera_.errorText()).find("ZYR_CAMERA_ERR_WRONG_STATE"), std::string::npos);
  ASSERT_EQ(camera_.start(0, CAMERA_FORMAT_BEST, 0), 0);
  // The refused start must leave the running stream alone: the library still has one user, and the
  // stop below succeeds.
  EXPECT_EQ(camera_.start(0, CAMERA_FORMAT_BEST, 0), 1);
  EXPECT_EQ(camera_.errorCode(), CAMERA_ERR_WRONG_STATE);
  EXPECT_EQ(cameraLibraryUsers(), 1);
  EXPECT_EQ(camera_.stop(), 0);
  // Delivers the queue without a camera update, so the stop notice is checked apart from any frame
  // handling.
  callbacksDeliverQueued();
  EXPECT_EQ(seen_.stopped, 1);
  EXPECT_EQ(cameraLibraryUsers(), 0) << "the library goes with the last user";
  serviceYield();
  EXPECT_EQ(seen_.calls, 0) << "no frames after the stop";
}

TEST_F(Camera, StartWithoutADeviceLeavesItStartedUntilStop) {
  openCamera();
  // Changed only after the extension is open, so that start is the call that meets the missing
  // device.
  CameraSourceSettings settings;
  settings.devices = 0;
  cameraSourceConfigure(settings);
  EXPECT_EQ(camera_.start(0, CAMERA_FORMAT_BEST, 0), 1);
  EXPECT_EQ(camera_.errorCode(), 3u);
  // Property 1 reads 1 although start failed, so the camera counts as started and needs a stop to
  // give the library back.
  EXPECT_EQ(camera_.getInt(1), 1);
  EXPECT_EQ(camera_.getInt(0), 1);
  EXPECT_EQ(camera_.stop(), 0);
  EXPECT_EQ(cameraLibraryUsers(), 0);
}

TEST_F(Camera, PropertiesAndFormatsWhileIdle) {
  openCamera();
  EXPECT_EQ(camera_.getInt(0), 1) << "the device count";
  EXPECT_EQ(cameraLibraryUsers(), 0) << "held only for the question";
  EXPECT_EQ(camera_.getInt(1), 0);
  EXPECT_EQ(camera_.getInt(2), 0);
  EXPECT_EQ(camera_.getInt(9), 0);
  EXPECT_EQ(camera_.setInt(0, 1), 1);
  EXPECT_EQ(camera_.errorCode(), static_cast<uint32_t>(ZYR_ERR_UNSUPPORTED));
  for (int32_t f : {CAMERA_FORMAT_BEST, CAMERA_FORMAT_RGB24}) EXPECT_EQ(camera_.isFormatSupported(f), 1) << f;
  // 0x422 is what the surface reports for RGB565, yet the camera does not accept it: the two use
  // different format values.
  for (int32_t f : {0, 1058, 0x422}) EXPECT_EQ(camera_.isFormatSupported(f), 0) << f;
}

TEST_F(Camera, SizeHintWithoutASurfaceTakesTheDeviceDefault) {
  openCamera();
  // Hint 2 means the whole surface when there is one. This fixture starts none, so the frame falls
  // back to 320 by 240.
  ASSERT_EQ(camera_.start(2, CAMERA_FORMAT_RGB24, 0), 0);
  serviceYield();
  EXPECT_EQ(seen_.frame.width, 320);
  EXPECT_EQ(seen_.frame.height, 240);
  camera_.stop();
}

TEST_F(Camera, FailedSetUpGivesTheLibraryBack) {
  openCamera();
  CameraSourceSettings settings;
  // Unlike a missing device, a failed set-up leaves the camera not started: the library is already
  // released and stop is refused.
  settings.setupFails = true;
  cameraSourceConfigure(settings);
  EXPECT_EQ(camera_.start(0, CAMERA_FORMAT_BEST, 0), 1);
  EXPECT_EQ(cameraLibraryUsers(), 0);
  EXPECT_EQ(camera_.stop(), 1) << "not started";
}

TEST_F(Camera, UnloadableLibraryKeepsBothExtensionsFromStarting) {
  CameraSourceSettings settings;
  settings.loadable = false;
  // Must come before zyrExtGet, since the library is needed when an extension is opened, not only
  // when the camera starts.
  cameraSourceConfigure(settings);
  EXPECT_EQ(zyrExtGet("zyrCamera", &camera_, sizeof camera_), 1);
  EXPECT_EQ(zyrExtGet("zyrCameraCapture", &capture_, sizeof capture_), 1);
}

// ---- still captures --------------------------------------------------------------------------------

TEST_F(Camera, ThreeCapturesWriteNumberedJpegFilesOfTheFrame) {
  openCapture();
  // Read instead of assumed, so the test does not depend on how many captures ran earlier in the
  // process.
  const int32_t first = cameraCaptureNextNumber();
  for (int i = 0; i < 3; ++i) {
    const std::string name = "output_capture" + std::to_string(first + i) + ".jpg";
    ASSERT_EQ(capture(), "ram://" + name);
    const Picture picture = decodeJpeg(filetest::readNative(ram_.file(name)));
    // Asserted before any pixel is indexed, because a failed decode leaves rgb empty.
    ASSERT_EQ(picture.width, 320) << name;
    ASSERT_EQ(picture.height, 240);
    // Quality 100 keeps the smooth synthetic picture within a few steps of every channel.
    for (auto [x, y] : {std::pair{10, 10}, std::pair{160, 120}, std::pair{300, 200}}) {
      uint8_t rgb[3];
      // Each of the three captures is compared with frame 0, so every capture has to begin the
      // source's sequence anew.
      cameraSourcePixel(320, 240, 0, x, y, rgb);
      // Rows are packed without padding: pixel 10,10 starts at byte (10 * 320 + 10) * 3 = 9630.
      const uint8_t* got = &picture.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
      EXPECT_NEAR(got[0], rgb[0], 6) << name << " red at " << x << "," << y;
      EXPECT_NEAR(got[1], rgb[1], 6) << name << " green";
    }
  }
  EXPECT_EQ(cameraLibraryUsers(), 0);
}

TEST_F(Camera, ShortPathBufferIsRefusedBeforeAnythingIsCaptured) {
  openCapture();
  const int32_t number = cameraCaptureNextNumber();
  const std::string name = "ram://output_capture" + std::to_string(number) + ".jpg";
  // With number 0 the path has 25 characters, so a buffer of 25 is refused and one of 26 is just
  // enough.
  EXPECT_EQ(capture(static_cast<int32_t>(name.size())), "<1>") << "no room for the terminator";
  EXPECT_EQ(capture_.errorCode(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  // The refusal must not use up a number, which is why the last capture here still gets the
  // expected name.
  EXPECT_EQ(cameraCaptureNextNumber(), number);
  EXPECT_FALSE(filetest::nativeExists(ram_.file(name.substr(6))));
  EXPECT_EQ(capture(static_cast<int32_t>(name.size()) + 1), name);
}

TEST_F(Camera, CaptureArgumentsAndBufferFormsAreRefused) {
  openCapture();
  EXPECT_EQ(capture_.toFile(nullptr, 64, 1), 1);
  EXPECT_EQ(capture_.errorCode(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  char path[64];
  EXPECT_EQ(capture_.toFile(path, 0, 1), 1);
  EXPECT_EQ(capture_.toFile(path, 64, 2), 1);
  EXPECT_NE(std::string(capture_.errorText()).find("Capture format not supported"), std::string::npos);
  // Format 1 is a known format, so the refusal is about the buffer form itself; the unknown format
  // 2 below is reported as a bad parameter instead.
  EXPECT_EQ(capture_.toBuffer(1), nullptr);
  EXPECT_EQ(capture_.errorCode(), static_cast<uint32_t>(ZYR_ERR_UNSUPPORTED));
  EXPECT_EQ(capture_.toBuffer(2), nullptr);
  EXPECT_EQ(capture_.errorCode(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(capture_.releaseResult(nullptr), 1);
  EXPECT_NE(std::string(capture_.errorText()).find("capturedResult is null"), std::string::npos);
  // A result whose two pointers are both null gets its own message, distinct from the one for a
  // null result.
  void* empty[2] = {nullptr, nullptr};
  EXPECT_EQ(capture_.releaseResult(empty), 1);
  EXPECT_NE(std::string(capture_.errorText()).find("capturedResult contains no data"), std::string::npos);
  EXPECT_EQ(capture_.isFormatSupported(1), 1);
  EXPECT_EQ(capture_.isFormatSupported(0), 0);
}

TEST_F(Camera, CaptureWithoutADeviceFailsNotFound) {
  openCapture();
  CameraSourceSettings settings;
  settings.devices = 0;
  cameraSourceConfigure(settings);
  EXPECT_EQ(capture(), "<1>");
  // The still capture reports 4 for a missing device, where starting the stream reports 3.
  EXPECT_EQ(capture_.errorCode(), 4u);
  EXPECT_EQ(cameraLibraryUsers(), 0);
}

TEST_F(Camera, QuitRequestEndsTheCaptureWithoutAFile) {
  openCapture();
  const int32_t number = cameraCaptureNextNumber();
  // Raised before the capture begins, so the capture has to notice a request that is already
  // pending, and must still release the library without using a number.
  zyrDeviceRequestQuit();
  EXPECT_EQ(capture(), "<1>");
  EXPECT_EQ(capture_.errorCode(), static_cast<uint32_t>(ZYR_ERR_DEVICE));
  EXPECT_EQ(cameraCaptureNextNumber(), number);
  EXPECT_EQ(cameraLibraryUsers(), 0);
}

TEST(CameraJpeg, OutputGrowsPastItsFirstBlockForLargeNoisyPictures) {
  // Noise at quality 100 compresses badly: far more than the first 64 KB block.
  const int w = 512, h = 384;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  // The fixed seed gives the same noise, and so the same input, on every run.
  std::mt19937 random(7);
  for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(cameraEncodeJpeg(pixels.data(), w, h, w * 4, 100, &jpeg), 0);
  EXPECT_GT(jpeg.size(), 256u * 1024);
  const Picture picture = decodeJpeg(std::string(jpeg.begin(), jpeg.end()));
  EXPECT_EQ(picture.width, w);
  EXPECT_EQ(picture.height, h);
  // A row needs 512 * 4 = 2048 bytes, and this stride offers only 1536.
  EXPECT_EQ(cameraEncodeJpeg(pixels.data(), w, h, w * 3, 100, &jpeg), 1) << "a stride shorter than a row";
}

// ---- with the surface ----------------------------------------------------------------------------------

class CameraWithSurface : public Camera {
 protected:
  // Adds the surface to the base set-up. A skip in SetUp keeps the test body from running, but
  // TearDown still follows.
  void SetUp() override {
    Camera::SetUp();
    // The surface in memory, at the configured window size.
    ASSERT_EQ(subsystemsStart(SUBSYS_SURFACE), 0);
    if (surfaceDeviceStart() != 0 || zyrSurfaceGetInt(0) <= 0) GTEST_SKIP() << "no surface";
  }
};

TEST_F(CameraWithSurface, SizeHintsAskForAQuarterAHalfOrTheWholeSurface) {
  openCamera();
  const int32_t w = zyrSurfaceGetInt(0), h = zyrSurfaceGetInt(1);
  // Indexed by the hint: on a surface 640 wide, hints 0, 1 and 2 give frames 160, 320 and 640
  // wide.
  const int32_t divisors[] = {4, 2, 1};
  for (int32_t hint = 0; hint <= 2; ++hint) {
    ASSERT_EQ(camera_.start(hint, CAMERA_FORMAT_RGB24, 0), 0) << hint;
    serviceYield();
    EXPECT_EQ(seen_.frame.width, w / divisors[hint]) << hint;
    EXPECT_EQ(seen_.frame.height, h / divisors[hint]) << hint;
    // Needed in every round, since a second start while streaming is refused.
    ASSERT_EQ(camera_.stop(), 0);
  }
}

TEST_F(CameraWithSurface, CapturePreviewIsDrawnIntoTheTopLeftOfTheSurface) {
  openCapture();
  ASSERT_EQ(capture().rfind("ram://", 0), 0u);
  const auto* pixels = static_cast<const uint8_t*>(zyrSurfacePtr());
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(zyrSurfaceGetInt(3), 0x422) << "RGB565";
  // Rows are stepped by the surface's own pitch, which need not equal twice its width.
  const int32_t pitch = zyrSurfaceGetInt(2);
  for (auto [x, y] : {std::pair{5, 5}, std::pair{200, 100}}) {
    uint8_t rgb[3];
    // The preview is not scaled or shifted, so surface pixel x,y is compared with the same pixel
    // of the 320 by 240 frame.
    cameraSourcePixel(320, 240, 0, x, y, rgb);
    const uint8_t* p = pixels + static_cast<size_t>(y) * pitch + x * 2;
    const int value = p[0] | p[1] << 8;
    EXPECT_EQ(value >> 11, rgb[0] >> 3) << x << "," << y;
    // The shift drops the five blue bits and the mask removes red, leaving the six green bits.
    EXPECT_EQ((value >> 5) & 63, rgb[1] >> 2) << x << "," << y;
  }
}

// ---- the button under a display ----------------------------------------------------------------------

class CameraOnDisplay : public Camera {
 protected:
  // The UI thread is started before the base set-up and before the window is made;
  // Camera::TearDown stops it.
  void SetUp() override {
    if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    uiThreadStart();
    Camera::SetUp();
    ASSERT_EQ(windowCreateAndShow() == 0 || windowExists(), true);
    ASSERT_NE(windowMainId(), 0u);
  }
  void TearDown() override {
    // The window has to go while the UI thread still runs, so this comes before the base class's
    // clean-up.
    if (windowExists()) windowDestroy();
    Camera::TearDown();
  }
};

TEST_F(CameraOnDisplay, ClickingTheCaptureButtonTakesThePicture) {
  openCapture();
  std::atomic<bool> clicked{false};
  std::atomic<unsigned long> seenButton{0};
  // capture() blocks this thread while the button is shown, so the click has to come from another
  // one.
  std::thread user([&] {
    // The button window exists only during a capture, so the thread polls for it, for at most 5000
    // ms.
    if (!testsupport::eventually([] { return cameraCaptureButtonWindow() != 0; }, 5000)) return;
    const unsigned long button = cameraCaptureButtonWindow();
    seenButton = button;
    // A connection of its own keeps this thread's Xlib calls apart from those of the UI thread.
    Display* d = testsupport::openDisplay();
    if (!d) return;
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, button, &attributes);
    // The click is sent only if the geometry matches, so the clicked flag also proves the button's
    // size and its place at the top.
    if (attributes.width == 100 && attributes.height == 30 && attributes.y == 0) {
      XEvent press{};
      press.xbutton.type = ButtonPress;
      press.xbutton.window = button;
      press.xbutton.button = Button1;
      press.xbutton.x = 50;
      press.xbutton.y = 15;
      // Sent straight to the button's window, so the real pointer need not be moved there.
      XSendEvent(d, button, False, ButtonPressMask, &press);
      XFlush(d);
      clicked = true;
    }
    XCloseDisplay(d);
  });
  const std::string path = capture();
  // Joined before the flags are checked, and before the locals the thread refers to go out of
  // scope.
  user.join();
  EXPECT_NE(seenButton.load(), 0u) << "the button was shown";
  EXPECT_TRUE(clicked.load()) << "100 x 30 at the top";
  EXPECT_EQ(path.rfind("ram://output_capture", 0), 0u) << path;
  EXPECT_EQ(cameraCaptureButtonWindow(), 0u) << "the button goes with the capture";
}

}  // namespace
