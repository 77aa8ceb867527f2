// The splash pages: a list of full-screen pictures shown one after another in 3-second slots,
// each fading in and out over half a second. The start-up list holds its one page while the boot
// steps run inside the page's hold window (0.6 to 2.4 s of its slot); later lists (the tips page,
// the disclaimer pages) are chosen by the menus. A page that waits for a tap holds at the end of
// its hold window until the player taps.
//
// A page's picture is loaded when its slot begins, into a loader heap of its own (heap 2) that is
// made afresh for each page and destroyed when the page or the list ends, so the pictures leave no
// fragments in the main heap. The load bypasses the engine's memory buckets, whose pages outlive a
// splash page, and a heap that still holds memory when its page ends is kept rather than destroyed
// under its users. A picture that does not load leaves its page in the back colour.
//
// What the other folders ask of the pages is in frame/splash_pages.h.
//
// Application thread only.
#pragma once
#include <cstdint>

class CQxTexture;

constexpr float SPLASH_SLOT_SECONDS = 3.0f;
constexpr float SPLASH_FADE_SECONDS = 0.5f;
constexpr float SPLASH_HOLD_START = 0.6f;  // the hold window within a slot
constexpr float SPLASH_HOLD_END = 2.4f;
constexpr float SPLASH_DT_MAX = 0.033333335f;  // a splash frame advances the clock by at most this
constexpr float SPLASH_BOOT_BUDGET = 2.0f;     // seconds of boot steps a splash frame may run
constexpr int32_t SPLASH_HEAP = 2;

// A page; a list ends with an entry whose image is null.
struct SplashEntry {
  const char* image;
  const char* altImage;  // or null; chosen one time in four
  const char* group;     // the resource group kept with the page for its owner
  int32_t waitForTap;
  float hold;  // seconds; a value above 0 is taken once and then zeroed in the entry
  const char* text;  // or null
};

enum SplashListKind : int32_t {
  SPLASH_LIST_STARTUP = 0,
  SPLASH_LIST_TIPS = 1,
  SPLASH_LIST_DISCLAIMERS = 2,
  SPLASH_LIST_DESIGN_NOTES = 3,
};

// The clock becomes 0, the list current and the count the entries before its end.
void SelectSplashList(SplashListKind list);
// Whether a page shows and the menus' requests for pages: frame/splash_pages.h.
bool IsSplashInLastFadeOut();
void SkipSplashToFadeOut();
// A press while a page shows: 1 when the page took it (the press then goes no further).
int32_t OnSplashTap();
// One page: the back colour over the screen, the picture across the screen's width, and the text
// in a box over the picture. A null or empty texture draws the back colour alone.
void DrawSplash(CQxTexture* texture, uint32_t colour, uint32_t backColour, const char* text);
// One splash frame: loads, fades and draws the page of the clock and runs the boot steps in its
// hold window. 1 while a page still shows, 0 once the list is done.
int32_t UpdateSplashScreen(float seconds);
// Once a frame after the boot (the last page's fade-out waits 9 frames for the running world).
void CountSplashFrame();

// What a test and the boot gate read of the splash state.
struct SplashView {
  float clock;
  int32_t count;
  int32_t loadedIndex;  // -1 when no page is loaded
  CQxTexture* texture;
  bool heapMade;
  int32_t waitForTap;
  int32_t tapped;
  float hold;
  int32_t frameCounter;
};
SplashView GetSplashView();
void SetSplashClock(float seconds);
// The current list's entry (null past its end); a test may change its fields.
SplashEntry* GetSplashEntry(int32_t index);
