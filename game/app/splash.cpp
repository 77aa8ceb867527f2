#include "app/splash.h"

#include <algorithm>
#include <cstring>

#include "frame/splash_pages.h"
#include "frame/boot_data.h"
#include "app/boot_steps.h"
#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "app/game_loop_services.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_boot.h"
#include "gui/gui_draw.h"
#include "frame/texture_files.h"
#include "graphics/texture.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr int32_t kMainHeap = 0;
constexpr int32_t kCurrentHeapProperty = 0;
constexpr int32_t kHeapSizeProperty = 1;
constexpr int32_t kListMax = 3;  // the longest list and its end
constexpr float kWaitHoldLimit = 990.0f;  // a hold above this lasts until the boot completes
constexpr float kLastEntryBudget = 1000.0f;

struct SplashState {
  SplashEntry startup[2];
  SplashEntry tips[2];
  SplashEntry designNotes[2];
  SplashEntry disclaimers[kListMax];
  SplashEntry* list;
  float clock;
  int32_t count;
  int32_t loadedIndex;
  CQxTexture* texture;
  bool heapMade;
  int32_t waitForTap;
  int32_t tapped;
  float hold;
  int32_t frameCounter;
};

SplashState initialState() {
  SplashState s{};
  s.startup[0] = {"splash/Splash_Square.png", "splash/Splash_Square_01.png", "splash_splash.group", 0, 999.0f,
                  nullptr};
  s.tips[0] = {"splash/Tips_Square.png", nullptr, "splash_tips.group", 1, -1.0f, nullptr};
  s.designNotes[0] = {"splash/DesignNotes_Square.png", nullptr, "splash_tips.group", 1, -1.0f, nullptr};
  s.disclaimers[0] = {"splash/BlankWrapper_Square.png", nullptr, "splash_blank.group", 1, -1.0f,
                      gBootTables.disclaimerText};
  s.disclaimers[1] = {"splash/BlankWrapper_Square.png", nullptr, "splash_blank.group", 1, -1.0f,
                      gBootTables.disclaimer2Text};
  s.loadedIndex = -1;
  return s;
}

SplashState s = initialState();

// A heap that still holds memory is kept: destroying it would pull the memory from under its users.
void releaseSplashHeap() {
  if (!s.heapMade) return;
  if (zyrMemoryHeapDestroy(SPLASH_HEAP, 1) == 0) {
    s.heapMade = false;
    return;
  }
  LogPrint(LOG_FRAMEWORK, "the splash heap still holds memory and is kept");
}

void releaseSplashTexture() {
  FreeTextureFile(s.texture);
  s.texture = nullptr;
}

void resetSplash() {
  releaseSplashTexture();
  releaseSplashHeap();
  s = initialState();
}
GAME_RESET_HOOK(SplashPages, resetSplash);

// Heap 2 holds the page only when the settings give it room ("MemSize2"); without room it is
// given back and the page loads in the main heap.
bool makeSplashHeap() {
  if (zyrMemoryHeapCreate(SPLASH_HEAP) != 0) return false;
  zyrMemorySetInt(kCurrentHeapProperty, SPLASH_HEAP);
  const int32_t size = zyrMemoryGetInt(kHeapSizeProperty);
  zyrMemorySetInt(kCurrentHeapProperty, kMainHeap);
  if (size > 0) return true;
  zyrMemoryHeapDestroy(SPLASH_HEAP, 0);
  return false;
}

// The page's picture, loaded with heap 2 current (made afresh) and the thread's allocator on the
// base heap functions, so that nothing of the load lands in the engine's buckets; the main heap is
// current again afterwards. Without heap 2 the picture loads in the main heap.
CQxTexture* loadSplashTexture(const char* path) {
  releaseSplashHeap();
  if (!s.heapMade) s.heapMade = makeSplashHeap();
  QxCrtAllocatorRecord saved{};
  if (s.heapMade) {
    QxCrtGetThreadAllocator(&saved);
    static const QxCrtAllocatorRecord kBase = {zyrMallocBase, zyrReallocBase, zyrFreeBase};
    QxCrtSetThreadAllocator(&kBase);
    zyrMemorySetInt(kCurrentHeapProperty, SPLASH_HEAP);
  }
  bool read = false;
  CQxTexture* texture = LoadTextureFile(path, &read);
  if (texture && !read) {
    FreeTextureFile(texture);
    texture = nullptr;
  }
  if (s.heapMade) {
    zyrMemorySetInt(kCurrentHeapProperty, kMainHeap);
    QxCrtSetThreadAllocator(&saved);
  }
  return texture;
}

int32_t entryAt(float clock) { return static_cast<int32_t>(clock / SPLASH_SLOT_SECONDS); }

int32_t countEntries(const SplashEntry* list) {
  int32_t n = 0;
  while (list[n].image) ++n;
  return n;
}

void loadEntry(int32_t i) {
  releaseSplashTexture();
  SplashEntry& entry = s.list[i];
  const bool alternative = entry.altImage && GetTimerMs() % 4 == 0;
  s.texture = loadSplashTexture(alternative ? entry.altImage : entry.image);
  s.waitForTap = entry.waitForTap;
  s.tapped = 0;
  s.hold = entry.hold;
  if (entry.hold > 0) entry.hold = 0;
  s.loadedIndex = i;
}

// Runs boot steps back to back until the budget is spent, a tap came or the boot completed;
// true when it completed.
bool runBootSteps(bool lastEntry) {
  const float deadline = GetGameTime() + SPLASH_BOOT_BUDGET + (lastEntry ? kLastEntryBudget : 0.0f);
  while (!s.tapped && GetGameTime() < deadline) {
    if (InitialiseDataStep() == 1) {
      if (s.hold > kWaitHoldLimit) s.hold = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

void SelectSplashList(SplashListKind list) {
  s.clock = 0;
  switch (list) {
    case SPLASH_LIST_TIPS:
      s.list = s.tips;
      break;
    case SPLASH_LIST_DISCLAIMERS:
      s.list = s.disclaimers;
      break;
    case SPLASH_LIST_DESIGN_NOTES:
      s.list = s.designNotes;
      break;
    default:
      s.list = s.startup;
      break;
  }
  s.count = countEntries(s.list);
}

void ShowSplashPages(int32_t kind) {
  s.frameCounter = 0;
  if (kind == 0) SelectSplashList(SPLASH_LIST_TIPS);
  if (kind == 3) SelectSplashList(SPLASH_LIST_DISCLAIMERS);
}

void ShowDesignNotesPages() {
  s.frameCounter = 0;
  SelectSplashList(SPLASH_LIST_DESIGN_NOTES);
}

bool IsSplashShowing() { return entryAt(s.clock) < s.count; }

bool IsSplashInLastFadeOut() {
  const int32_t i = entryAt(s.clock);
  const int32_t last = s.count - 1;
  if (i != last) return i > last;
  return s.clock - SPLASH_SLOT_SECONDS * static_cast<float>(i) >= SPLASH_SLOT_SECONDS - SPLASH_FADE_SECONDS;
}

void SkipSplashToFadeOut() {
  const int32_t i = entryAt(s.clock);
  if (i >= s.count) return;
  const float fadeOut = SPLASH_SLOT_SECONDS * static_cast<float>(i + 1) - SPLASH_FADE_SECONDS;
  if (s.clock < fadeOut) s.clock = fadeOut;
}

int32_t OnSplashTap() {
  const int32_t i = entryAt(s.clock);
  if (i >= s.count) return 0;
  if (s.list[i].waitForTap) {
    if (s.hold > 0 || !s.waitForTap || (i == s.count - 1 && !IsBootComplete())) return 1;
    s.clock += SPLASH_DT_MAX;
    s.waitForTap = 0;
    s.tapped = 1;
    return 1;
  }
  if (IsBootComplete()) SkipSplashToFadeOut();
  return 1;
}

void DrawSplash(CQxTexture* texture, uint32_t colour, uint32_t backColour, const char* text) {
  const float W = gFrame.ScreenWidth;
  const float H = gFrame.ScreenHeight;
  DrawQuad(0, 0, W, H, 0, backColour, nullptr, 0, 0, 0, 1, 1, 0, 1);
  // A picture without pixels has no shape to fit: the page stays in its back colour.
  if (!texture || texture->image.GetWidth() == 0 || texture->image.GetHeight() == 0) return;
  const float g = static_cast<float>(texture->image.GetHeight()) / static_cast<float>(texture->image.GetWidth()) * W;
  const float fit = H < g ? H / g * 0.75f : 1.0f;
  const float top = (H - g) * 0.5f;
  DrawQuad(0, top, W, g, 0, colour, texture, 0, 0, 0, 1, 1, 0, 1);
  if (!text) return;
  const float m = 0.02f * g;
  DrawIconButton(m, m + std::max(top, 0.0f), m + top, m + top + g, W - 2 * m, LetterFontScale * fit * g / 960.0f,
                 -1.2f, 3, (colour & 0xFF000000u) | 0x1A1A1Au, text);
}

int32_t UpdateSplashScreen(float seconds) {
  if (!s.list) return 0;
  int32_t i = entryAt(s.clock);
  while (i < s.count && std::strlen(s.list[i].image) < 3) {
    s.clock += SPLASH_SLOT_SECONDS;
    ++i;
  }
  if (i >= s.count) {
    releaseSplashTexture();
    releaseSplashHeap();
    s.loadedIndex = -1;
    return 0;
  }
  const float slotStart = SPLASH_SLOT_SECONDS * static_cast<float>(i);
  const float t = s.clock - slotStart;
  float alpha = 1.0f;
  if (t < SPLASH_FADE_SECONDS) alpha = t / SPLASH_FADE_SECONDS;
  else if (t > SPLASH_SLOT_SECONDS - SPLASH_FADE_SECONDS) alpha = (SPLASH_SLOT_SECONDS - t) / SPLASH_FADE_SECONDS;
  if (i != s.loadedIndex) loadEntry(i);

  const bool last = i == s.count - 1;
  const uint32_t colour = static_cast<uint32_t>(static_cast<int32_t>(alpha * 255.0f)) << 24 | 0xFFFFFFu;
  DrawSplash(s.texture, colour, last && t >= SPLASH_FADE_SECONDS ? colour : 0xFFFFFFFFu, s.list[i].text);
  DrawSplashOverlay();

  const float a = slotStart + SPLASH_HOLD_START;
  const float b = slotStart + SPLASH_HOLD_END;
  if (s.hold > 0) s.hold -= seconds;
  float dt = std::min(seconds, SPLASH_DT_MAX);
  if (s.waitForTap && s.clock >= a && s.clock <= b) {
    s.clock = b;
    dt = 0;
  }
  s.clock += dt;
  // The first frames of the running world keep the start-up page up until the world has drawn;
  // a page the menus show later (tips, design notes, disclaimers) waits for the player instead: the
  // same pin would fade it out within a third of a second, before anyone could read it.
  if (s.list == s.startup && s.frameCounter >= 1 && s.frameCounter <= 9)
    s.clock = slotStart + SPLASH_SLOT_SECONDS - SPLASH_FADE_SECONDS;

  if (s.clock >= a && s.clock <= b && !runBootSteps(last) && !s.list[i].waitForTap)
    s.clock = slotStart + SPLASH_SLOT_SECONDS - SPLASH_FADE_SECONDS;
  return 1;
}

void CountSplashFrame() { ++s.frameCounter; }

SplashView GetSplashView() {
  return SplashView{s.clock, s.count, s.loadedIndex, s.texture, s.heapMade, s.waitForTap, s.tapped, s.hold,
                    s.frameCounter};
}

void SetSplashClock(float seconds) { s.clock = seconds; }

SplashEntry* GetSplashEntry(int32_t index) {
  return s.list && index >= 0 && index < s.count ? &s.list[index] : nullptr;
}
