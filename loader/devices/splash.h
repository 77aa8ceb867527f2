// Splash screens: before an application runs, the loader can show its splash screen, a background
// colour and, or, a JPEG image chosen by the screen size, placed and scaled on the surface and kept
// for a minimum time. Screens wait in one process-wide queue; the first is shown, the queue
// advances when it is finished, and the run loop plays the queue out after loading a module.
//
// The image goes to the video device when it says it shows JPEG images; otherwise the loader
// decodes it itself and draws it into the surface at the same place and size.
//
// Settings read: [ZYR] SplashScreenFile, SplashScreenWidth, SplashScreenHeight, SplashScreenBkR,
// SplashScreenBkG, SplashScreenBkB, SplashScreenMinTime, SplashScreenScale,
// SplashScreenAlignmentHor, SplashScreenAlignmentVer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zyr/zyr_types.h"

// ---- the splash-screen interface ---------------------------------------------------------------------

class zyrISplashScreen {
 public:
  virtual void show() = 0;
  virtual ~zyrISplashScreen() = default;
  // The minimum time has passed and the screen is not being shown.
  virtual bool isFinished() const;

  // Starts the screen: its timer once, then show with the showing flag set.
  void start();

  struct MinimumTime {
    bool started;
    int64_t startMs;  // the millisecond timer's value at the start
    int64_t minimumMs;
  };
  MinimumTime timer{};
  bool showing = false;
};

// The application's splash screen, made from the settings.
class zyrSplashScreenApp : public zyrISplashScreen {
 public:
  void show() override;

  char files[256] = "";  // "SplashScreenFile"
  bool background = false;
  uint8_t red = 0, green = 0, blue = 0;
};

// ---- the queue -------------------------------------------------------------------------------------

// The number of screens waiting (the first one included).
size_t splashQueueSize();
// Appends a screen (null is ignored; the queue owns it). When it is now the only one and not being
// shown, it is started.
void splashQueuePush(zyrISplashScreen* screen);
// Takes the screen out of the queue and deletes it (one that is not queued is left alone); when it
// was the first, the next starts.
void splashQueueDrop(zyrISplashScreen* screen);
// With at least two screens: deletes the first and starts the next (unless it is being shown).
void splashQueueAdvance();
// Advances when the first screen is finished.
void splashQueueCheck();
// Plays the queue out: until it is empty, or holds one finished screen, or a quit was requested,
// advancing, yielding 10 ms and updating the keyboard; then deletes every screen.
void splashShowLoop();
// The application's splash screen from the settings, with its minimum time; null when neither a
// file nor a colour is set.
zyrISplashScreen* splashAppCreate();
// The start-up's first chance to show (once a process): with no quit requested and a surface with
// pixels, yields 1 ms and updates the surface window.
void splashStartupChance();

// ---- choice, placement and drawing -------------------------------------------------------------

// Picks the entry of ";"-separated file, width and height lists nearest to the target size
// (|dw| + |dh|, the first of equal distances; a size past an int counts as the int's limit).
// Entries with an empty part are reported. The chosen file and its size go out ("" and 0 x 0 when
// none was taken); false when none was taken.
bool splashChooseFile(const char* files, const char* widths, const char* heights, int32_t targetWidth,
                      int32_t targetHeight, char* file, size_t fileSize, int32_t* width, int32_t* height);

enum SplashScale : int {
  SPLASH_SCALE_NONE,
  SPLASH_SCALE_LETTERBOX,
  SPLASH_SCALE_ZOOM_EVEN,
  SPLASH_SCALE_ZOOM_STRETCH
};
enum SplashAlign : int { SPLASH_ALIGN_START, SPLASH_ALIGN_CENTER, SPLASH_ALIGN_END };

// The settings as the placement uses them; wrong values are reported and replaced by the default.
SplashScale splashScaleSetting();
SplashAlign splashAlignSetting(bool horizontal);

struct SplashPlacement {
  int32_t x, y, width, height;
};
SplashPlacement splashPlace(int32_t screenWidth, int32_t screenHeight, int32_t width, int32_t height,
                            SplashScale scale, SplashAlign horizontal, SplashAlign vertical);

// The size in a JPEG header; false when the data is no JPEG.
bool splashJpegSize(const void* data, size_t size, int32_t* width, int32_t* height);
// Decodes the JPEG and draws it scaled into the placement on the surface, clipped to the surface,
// converting colours with convert. False when the data cannot be decoded (nothing is drawn then).
bool splashJpegDraw(const zyrSurfaceDesc& surface, uint32_t (*convert)(int32_t, int32_t, int32_t),
                    const void* data, size_t size, const SplashPlacement& placement);

// ---- where the splash draws, and what it waits with --------------------------------------------

// The surface and the devices the splash uses; a test may replace them (null: the real ones).
struct SplashDevices {
  bool (*surface)(zyrSurfaceDesc* out);  // false when there is no surface with pixels
  uint32_t (*convertRGB)(int32_t red, int32_t green, int32_t blue);
  void (*present)();
  void (*surfaceWindowUpdate)();
  bool (*videoShowsJpeg)();
  int32_t (*videoPlay)(const void* data, uint32_t length, int32_t repeat, int32_t x, int32_t y, int32_t width,
                       int32_t height);
  int64_t (*yield)(int32_t ms);
  bool (*quitRequested)();
  void (*keyboardUpdate)();
};
void splashSetDevices(const SplashDevices* devices);
