// The pointer device: see pointer.h.
#include "pointer.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "callbacks.h"
#include "config.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "window.h"

namespace {

// Keeps the mouse twice: a live state that the window's calls change, and a published state that
// the application reads. zyrPointerUpdate copies live to published, so the getters stay steady
// between updates once the first has run. The window's calls and the update take g_lock around
// positions and button states, and events are queued only after it is released. While the
// subsystem is not started, the window's calls do nothing.
constexpr int kSubsystemIndex = 26;  // the pointer's globals id

struct PointerGlobals {
  uint8_t snapshot[POINTER_BUTTONS];
  // Pressed and released bits gather here until the next update, so a click that begins and ends
  // between two updates is still seen: down gives 3, up turns it into 6.
  uint8_t live[POINTER_BUTTONS];
  int32_t publishedX;
  int32_t publishedY;
  int16_t liveX;
  int16_t liveY;
  uint8_t updated;  // zyrPointerUpdate has run at least once
  uint8_t capToArea;
};
PointerGlobals g_ptr;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Atomic because it is read without g_lock; null selects the main window's client size.
std::atomic<void (*)(int32_t*, int32_t*)> g_sizeSource{nullptr};

// The mutex is not recursive, so a function that calls another locking one must do so before its
// own Guard or after the Guard's block has closed.
struct Guard {
  Guard() { pthread_mutex_lock(&g_lock); }
  ~Guard() { pthread_mutex_unlock(&g_lock); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

bool started() { return subsystemIsStarted(SUBSYS_POINTER); }

void deviceSize(int32_t* width, int32_t* height) {
  *width = *height = 0;
  // Loaded once into a local, so a change to null between the test and the call does no harm.
  if (auto source = g_sizeSource.load()) source(width, height);
  else windowClientSize(width, height);
}

void raiseButton(int32_t button, bool down, int32_t x, int32_t y) {
  zyrPointerButtonEvent event{button, down ? 1 : 0, x, y};
  callbacksEnqueueEvent(ZYR_DEV_POINTER, 0, &event, sizeof event, nullptr, false, nullptr, nullptr);
}

int32_t unavailable() {
  errorRaise(ZYR_DEV_POINTER, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
  return 0;
}

// Limits only the upper end; pointerMove has already turned negatives into 0.
int16_t clampToLive(int32_t value) { return static_cast<int16_t>(value > 32767 ? 32767 : value); }

}  // namespace

int pointerStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_ptr, sizeof g_ptr);
  // Read after the zeroing, which covers this field too.
  g_ptr.capToArea = configGetBool("PointCapTouchArea", false) ? 1 : 0;
  return 0;
}

void pointerStop() {
  callbacksUnRegisterDevice(ZYR_DEV_POINTER, nullptr);
  Guard guard;
  zeroGlobals(kSubsystemIndex, &g_ptr, sizeof g_ptr);
}

void pointerSetDeviceSizeSource(void (*source)(int32_t*, int32_t*)) { g_sizeSource.store(source); }

// ---- the window's side ---------------------------------------------------------------------------------

void pointerMouseMove(int32_t x, int32_t y) {
  if (!started()) return;
  if (g_ptr.capToArea) {
    int32_t width, height;
    deviceSize(&width, &height);
    // The last valid position is one less than the size: at width 640, x 700 becomes 639. A size
    // of 0 means no cap.
    if (width > 0 && x > width - 1) x = width - 1;
    if (height > 0 && y > height - 1) y = height - 1;
  }
  // The surface only blits unrotated here, so the application's orientation is the window's.
  pointerMove(x, y);
}

void pointerMove(int32_t x, int32_t y) {
  if (!started()) return;
  zyrPointerMotionEvent event;
  {
    Guard guard;
    const int16_t nx = x == -1 ? g_ptr.liveX : clampToLive(x < 0 ? 0 : x);
    const int16_t ny = y == -1 ? g_ptr.liveY : clampToLive(y < 0 ? 0 : y);
    // An unchanged position queues no event.
    if (nx == g_ptr.liveX && ny == g_ptr.liveY) return;
    g_ptr.liveX = nx;
    g_ptr.liveY = ny;
    // Before the first update the application sees the mouse where it is at once.
    if (!g_ptr.updated) {
      g_ptr.publishedX = nx;
      g_ptr.publishedY = ny;
    }
    event = {nx, ny};
  }
  callbacksEnqueueEvent(ZYR_DEV_POINTER, 1, &event, sizeof event, nullptr, false, nullptr, nullptr);
}

void pointerButtonEvent(int32_t button, bool down, int32_t x, int32_t y) {
  if (!started() || button < 0 || button >= POINTER_BUTTONS) return;
  // Done before the lock, which the move takes itself; its motion event is thus queued ahead of
  // the button event.
  if (x != -1 && y != -1) pointerMouseMove(x, y);
  int32_t atX, atY;
  {
    Guard guard;
    uint8_t& state = g_ptr.live[button];
    if (down) {
      // A second press of a held button 0 to 2 is dropped. Wheel buttons 3 and 4 let it through,
      // so repeated notches count without a release between them.
      if ((state & POINTER_STATE_DOWN) && button < 3) return;
      state |= POINTER_STATE_DOWN | POINTER_STATE_PRESSED;
    } else {
      state = static_cast<uint8_t>((state & ~POINTER_STATE_DOWN) | POINTER_STATE_RELEASED);
    }
    atX = g_ptr.liveX;
    atY = g_ptr.liveY;
  }
  raiseButton(button, down, atX, atY);
}

void pointerReleaseAll() {
  if (!started()) return;
  for (int32_t button = 0; button < POINTER_BUTTONS; ++button) {
    bool shownDown;
    {
      Guard guard;
      // Goes by what the application was last shown, not by the live state.
      shownDown = g_ptr.snapshot[button] & POINTER_STATE_DOWN;
    }
    if (!shownDown) continue;
    // After the first button the pointer is normally at (0, 0) already, so no further motion event
    // follows.
    pointerMouseMove(0, 0);
    int32_t atX, atY;
    {
      Guard guard;
      g_ptr.live[button] = static_cast<uint8_t>((g_ptr.live[button] & ~POINTER_STATE_DOWN) | POINTER_STATE_RELEASED);
      atX = g_ptr.liveX;
      atY = g_ptr.liveY;
    }
    raiseButton(button, false, atX, atY);
  }
}

// ---- entries --------------------------------------------------------------------------------------------

int32_t zyrPointerUpdate(void) {
  if (!started()) return 1;
  Guard guard;
  g_ptr.publishedX = g_ptr.liveX;
  g_ptr.publishedY = g_ptr.liveY;
  for (int i = 0; i < POINTER_BUTTONS; ++i) {
    g_ptr.snapshot[i] = g_ptr.live[i];
    // Cleared only after the copy, under the same lock, so each press or release shows in one
    // update. A held button reads 3, then 1; a quick click reads 6, then 0.
    g_ptr.live[i] &= static_cast<uint8_t>(~(POINTER_STATE_PRESSED | POINTER_STATE_RELEASED));
  }
  // From here on pointerMove leaves the published position to the updates.
  g_ptr.updated = 1;
  return 0;
}

int32_t zyrPointerGetX(void) {
  if (!started()) return unavailable();
  Guard guard;
  return g_ptr.publishedX;
}

int32_t zyrPointerGetY(void) {
  if (!started()) return unavailable();
  Guard guard;
  return g_ptr.publishedY;
}

int32_t zyrPointerGetState(int32_t button) {
  if (!started()) return 0;
  if (button < 0 || button >= POINTER_BUTTONS) return POINTER_NO_SUCH;
  Guard guard;
  return g_ptr.snapshot[button];
}

int32_t zyrPointerGetTouchState(int32_t touchId) {
  if (!started()) return 0;
  // Touch 0 reports the left button.
  return touchId == 0 ? zyrPointerGetState(0) : POINTER_NO_SUCH;
}

int32_t zyrPointerGetTouchX(int32_t touchId) {
  if (!started()) return unavailable();
  // An unknown touch gives 0 without raising an error, unlike a pointer that is not started.
  return touchId == 0 ? zyrPointerGetX() : 0;
}

int32_t zyrPointerGetTouchY(int32_t touchId) {
  if (!started()) return unavailable();
  return touchId == 0 ? zyrPointerGetY() : 0;
}

int32_t zyrPointerGetInt(int32_t property) {
  switch (property) {
    // Can be asked before the start without raising an error.
    case 0: return started() ? 1 : 0;
    case 1: return 0;
    case 2: return 1;
    case 3: return 1;
    case 4: return 0;
    default:
      errorRaise(ZYR_DEV_POINTER, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

int32_t zyrPointerSetInt(int32_t property, int32_t value) {
  (void)property;
  (void)value;
  // No property can be set, so each call raises the parameter error.
  errorRaise(ZYR_DEV_POINTER, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
  return 1;
}
