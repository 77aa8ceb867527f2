// The main window: see window.h.
//
// All X requests go through the UI thread's connection. Window creation, destruction, showing,
// sizing and moving run on the UI thread (runOnOsThread hands them over from application threads);
// Xlib is initialised for threads, so the title and the reads of geometry run where they are called.
#include "window.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "callbacks.h"
#include "config.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "keyboard.h"
#include "pointer.h"
#include "subsystems.h"
#include "thread_core.h"
#include "ui_thread.h"

namespace {

constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 480;
// Holds both caption bits (0xC00000) but not the thick-frame bit (0x40000): a decorated window of
// fixed size, unless WinStyle or WinResizable says otherwise.
constexpr uint32_t kDefaultStyle = 0x82CB0000u;
constexpr uint32_t kStyleThickFrame = 0x40000u;
constexpr uint32_t kStyleCaption = 0xC00000u;
constexpr int kCaptionSize = 257;  // 256 bytes of caption
constexpr int kMaxListeners = 8;
// The fallback search in windowCreateAndShow looks at no more modes than this.
constexpr int kModesFetched = 32;
constexpr const char* kDefaultCaption = "Quillmere System Runtime";
constexpr int kRepeatPairWaitMs = 2;

// One request waits at a time. windowRequestFullscreen or windowToggleFullscreen puts it in, and
// windowApplyFullscreen takes it out once the calling thread has a thread record.
enum Pending : int { PENDING_NONE = 0, PENDING_ENTER = 1, PENDING_LEAVE = 2 };

// The record behind the functions here. g_lock covers the caption, the client size, the position
// and the pair glFullscreen and glCurrent. The pending request is atomic because the thread that
// asks for a switch need not be the one that applies it. Without a display the window ids stay 0,
// and the sizes and flags alone describe the window.
struct WindowState {
  bool created;
  Window main;
  Window children[WINDOW_CHILD_KINDS];
  Window active;
  Window fullscreen;   // non-zero exactly while fullscreen
  Window glCurrent;    // the window GL renders into while fullscreen (the fullscreen window)
  Window windowedGl;   // the GL child kept while the fullscreen window stands in for it
  bool glFullscreen;   // the GL side's fullscreen flag
  zyrWindowDisplayMode configured;
  bool fullscreenOnly;
  std::atomic<int> pending;
  // Set when the leave comes from losing the focus. windowApplyFullscreen then reports a
  // deactivation instead of raising the main window.
  std::atomic<bool> fromDeactivation;
  // Lets sizeRestored tell the size that comes with creation from later ones, which matters for
  // WinFullscreenOnly.
  bool firstSizeSeen;
  bool wasMaximised;
  // Follows the main window's map and unmap events, so that a resize or move can map it first when
  // it is hidden.
  bool mapped;
  int32_t clientWidth;
  int32_t clientHeight;
  // The position last asked for. A move by the user or the window manager is not written back
  // here.
  int32_t posX;
  int32_t posY;
  bool resizable;
  int cursorCount;  // shown while >= 0
  Cursor blankCursor;
  char caption[kCaptionSize];
};
WindowState g_win;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;  // the record's fields read by other threads

// Each hook may be null, so its pointer is tested before it is called.
WindowGlHooks g_glHooks;
// A null slot is free. The slots are atomic, so listeners can come and go without g_lock.
std::atomic<WindowSizeListener> g_listeners[kMaxListeners];

// The mutex is not recursive. Code inside a Guard must not call windowClientSize, windowGlCurrent
// or anything else that locks again, nor wait for a UI-thread step that does.
struct Guard {
  Guard() { pthread_mutex_lock(&g_lock); }
  ~Guard() { pthread_mutex_unlock(&g_lock); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

Display* display() { return static_cast<Display*>(uiThreadDisplay()); }

// A failed request (a window destroyed behind our back, a focus change the server refuses) must
// not end the process, which is what Xlib's own handler does.
int xErrorHandler(Display* d, XErrorEvent* error) {
  char text[128];
  XGetErrorText(d, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d, resource 0x%lx)\n", text, error->request_code,
               error->resourceid);
  return 0;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The UI thread opens its connection after it has started; anything it serves comes after that.
// Waits (up to 5 s) for it to serve one call, so that a missing display really means none.
void waitForUiConnection() {
  // On the UI thread itself the wait could not end, because the call it waits for would need this
  // same thread.
  if (!uiThreadRunning() || uiThreadIsCurrent()) return;
  struct Done {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    bool done = false;
  };
  // On the heap because the wait can time out: the UI thread may still run mark later, when this
  // function's frame is gone.
  auto* done = new Done;
  auto mark = [](void* context) {
    auto* state = static_cast<Done*>(context);
    pthread_mutex_lock(&state->lock);
    state->done = true;
    pthread_cond_signal(&state->cond);
    pthread_mutex_unlock(&state->lock);
  };
  if (!uiThreadPostCall(mark, done)) {
    delete done;
    return;
  }
  timespec deadline;
  // pthread_cond_timedwait measures its deadline on the realtime clock by default, so the deadline
  // is taken from that clock.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 5;
  pthread_mutex_lock(&done->lock);
  // The loop goes back to waiting after a spurious wake-up and ends when the call was served or
  // the wait reports an error, the time-out included.
  int rc = 0;
  while (!done->done && rc == 0) rc = pthread_cond_timedwait(&done->cond, &done->lock, &deadline);
  const bool finished = done->done;
  pthread_mutex_unlock(&done->lock);
  // A UI thread that never got to it keeps the record; it is small and this happens at most once.
  if (finished) delete done;
}

// ---- running on the UI thread ------------------------------------------------------------------------

template <typename F>
void* trampoline(intptr_t fn, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                 intptr_t, intptr_t, intptr_t, intptr_t) {
  (*reinterpret_cast<F*>(fn))();
  return nullptr;
}

// A round trip on the shared connection made by another thread may have read the UI thread's
// events into Xlib's queue, where its poll of the connection does not see them: wake it. One wake
// waiting in its queue serves every round trip before it is taken, so a caller that sets the
// title every frame cannot fill the queue.
std::atomic<bool> g_pokePending{false};
void pokeUi() {
  // The exchange is tested last, so the flag is set just when a wake is about to be posted.
  // Setting it without posting would hold back later wakes.
  if (uiThreadIsCurrent() || !uiThreadRunning() || g_pokePending.exchange(true)) return;
  // The flag is cleared by the posted call itself, or here when the queue does not take it.
  if (!uiThreadPostCall([](void*) { g_pokePending.store(false); }, nullptr)) g_pokePending.store(false);
}

// Runs f on the UI thread and waits for it (directly on a thread the thread core does not know).
template <typename F>
void onUi(F f) {
  if (uiThreadIsCurrent()) {
    f();
    return;
  }
  // Passes the address of f, which lives on this stack; trampoline casts it back and calls it.
  // That holds because runOnOsThread returns after the call has run.
  runOnOsThread(trampoline<F>, 1, reinterpret_cast<intptr_t>(&f));
  pokeUi();
}

// ---- settings and geometry ------------------------------------------------------------------------------

void screenSize(Display* d, int32_t* width, int32_t* height) {
  // Without a display the screen is taken to be twice the configured window, 640 x 960 by default.
  // The centred position then still works out: 320 - 160 = 160 and 480 - 240 = 240.
  if (d) {
    const int screen = DefaultScreen(d);
    *width = DisplayWidth(d, screen);
    *height = DisplayHeight(d, screen);
  } else {
    *width = 2 * configGetIntDefault("WinWidth", kDefaultWidth);
    *height = 2 * configGetIntDefault("WinHeight", kDefaultHeight);
  }
}

void setNameProperties(Display* d, Window w, const char* text) {
  // XStoreName writes the old WM_NAME property. Window managers that know _NET_WM_NAME prefer it,
  // and it carries the text as UTF-8. The length leaves out the terminating zero.
  XStoreName(d, w, text);
  XChangeProperty(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
}

void setSizeHints(Display* d, Window w, int32_t x, int32_t y, int32_t width, int32_t height, bool resizable) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  // The position flags ask the window manager to use the given place rather than choose one.
  hints->flags = USPosition | PPosition | PMinSize;
  hints->x = x;
  hints->y = y;
  // The client area may shrink to one pixel.
  hints->min_width = 1;
  hints->min_height = 1;
  // X has no flag for a fixed size: equal minimum and maximum hints, such as 320 x 480 for both,
  // do the job.
  if (!resizable) {
    hints->flags |= PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
  }
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
}

void setUndecorated(Display* d, Window w) {
  // The window manager hints that most window managers honour: no decorations.
  const long hints[5] = {2 /* decorations */, 0, 0, 0, 0};
  // For format 32 Xlib reads an array of long, even where a long has 64 bits, hence the type of
  // hints. The 2 in the first field says that the third field is valid, and the 0 there turns the
  // decorations off.
  XChangeProperty(d, w, atom(d, "_MOTIF_WM_HINTS"), atom(d, "_MOTIF_WM_HINTS"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

void setCardinal(Display* d, Window w, const char* name, long value) {
  // Format 32 again, so the address must be that of a long and not of a 32-bit integer.
  XChangeProperty(d, w, atom(d, name), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

// Selected on the main and fullscreen windows. The children leave these out, so X passes pointer
// events over them up to the main window, with coordinates relative to it.
constexpr long kInputMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | LeaveWindowMask | FocusChangeMask;

// ---- events of the extension ---------------------------------------------------------------------------

void queueWindowEvent(int32_t id) {
  callbacksEnqueueEvent(windowExtensionId(), id, nullptr, 0, nullptr, false, nullptr, nullptr);
}

void activation(bool activating) {
  // A fullscreen window reports no activation; losing the focus there leads to a leave, and
  // windowApplyFullscreen reports the deactivation after it.
  if (windowIsFullscreen()) return;
  if (!activating) {
    queueWindowEvent(WINDOW_EVENT_DEACTIVATED);
    return;
  }
  // An application that is still pausing is resumed before the event is queued.
  if (deviceState() == DEVICE_PAUSING) appResume(true);
  queueWindowEvent(WINDOW_EVENT_ACTIVATED);
}

bool hasThreadRecord() { return threadRecordCurrent() != nullptr; }
// A missing hook counts as not ready here but as in use in gles2InUse. Without hooks a request is
// therefore accepted and stays pending.
bool eglReady() { return g_glHooks.eglReady && g_glHooks.eglReady(); }
bool gles2InUse() { return !g_glHooks.gles2InUse || g_glHooks.gles2InUse(); }

// ---- children -------------------------------------------------------------------------------------------

void sizeChildrenToClient() {
  Display* d = display();
  int32_t width, height;
  {
    // The size is copied and the lock dropped before the listeners run: the video player's
    // listener calls windowClientSize, which takes the same lock.
    Guard guard;
    width = g_win.clientWidth;
    height = g_win.clientHeight;
  }
  if (d && g_win.main) {
    // Stretches the children over the whole client area, the video window too. The listeners come
    // afterwards so that an owner can put its window back on a smaller rectangle.
    for (Window child : g_win.children)
      if (child) XMoveResizeWindow(d, child, 0, 0, width > 0 ? width : 1, height > 0 ? height : 1);
    XFlush(d);
  }
  if (g_glHooks.setResized && g_win.children[WINDOW_CHILD_GL]) g_glHooks.setResized();
  for (auto& slot : g_listeners)
    if (WindowSizeListener listener = slot.load()) listener(width, height);
}

// WM_SIZE with the window restored or maximised.
void sizeRestored() {
  // With WinFullscreenOnly the first size belongs to the creation. A later one means the window
  // was restored, and that leads to fullscreen. glSwitchLeave calls sizeChildrenToClient directly,
  // so leaving does not switch back at once.
  if (g_win.firstSizeSeen && g_win.fullscreenOnly) windowToggleFullscreen();
  g_win.firstSizeSeen = true;
  sizeChildrenToClient();
}

void bringToForeground() {
  Display* d = display();
  if (!d || !g_win.main) return;
  onUi([d] {
    XRaiseWindow(d, g_win.main);
    XWindowAttributes attributes;
    // Setting the focus to a window that is not viewable is an X error, so the map state is read
    // first.
    if (XGetWindowAttributes(d, g_win.main, &attributes) && attributes.map_state == IsViewable)
      XSetInputFocus(d, g_win.main, RevertToParent, CurrentTime);
    XFlush(d);
  });
}

// ---- the GL fullscreen switch ------------------------------------------------------------------------------

int glSwitchEnter(const zyrWindowDisplayMode& mode) {
  Display* d = display();
  g_win.wasMaximised = false;  // a window manager's maximised state is not tracked here
  g_win.windowedGl = g_win.children[WINDOW_CHILD_GL];
  Window fullscreen = 0;
  onUi([&] {
    // The main window is hidden while the fullscreen window stands in for it; glSwitchLeave maps
    // it again.
    if (d && g_win.main) XUnmapWindow(d, g_win.main);
    if (!d) return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = kInputMask | StructureNotifyMask | ExposureMask;
    // With no background the server does not paint the window before the first frame is drawn.
    attributes.background_pixmap = None;
    const int screen = DefaultScreen(d);
    // The mode gives this window its size. The monitor's own mode is not switched.
    fullscreen = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(mode.width),
                               static_cast<unsigned>(mode.height), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask | CWBackPixmap, &attributes);
    if (!fullscreen) return;
    // A copy made under the lock, because another thread may be in zyrWindowSetTitle.
    char caption[kCaptionSize];
    {
      Guard guard;
      std::memcpy(caption, g_win.caption, sizeof caption);
    }
    setNameProperties(d, fullscreen, caption);
    setUndecorated(d, fullscreen);
    setSizeHints(d, fullscreen, 0, 0, mode.width, mode.height, false);
    Atom protocols[1] = {atom(d, "WM_DELETE_WINDOW")};
    XSetWMProtocols(d, fullscreen, protocols, 1);
    // A new window starts with the parent's cursor, so a hidden cursor has to be hidden here
    // again.
    if (g_win.cursorCount < 0 && g_win.blankCursor) XDefineCursor(d, fullscreen, g_win.blankCursor);
    XMapRaised(d, fullscreen);
    if (Window surface = g_win.children[WINDOW_CHILD_SURFACE])
      XMoveResizeWindow(d, surface, 0, 0, static_cast<unsigned>(mode.width), static_cast<unsigned>(mode.height));
    setCardinal(d, fullscreen, "ZYR_FULLSCREEN", 1);
    setCardinal(d, fullscreen, "ZYR_FULLSCREEN_WIDTH", mode.width);
    setCardinal(d, fullscreen, "ZYR_FULLSCREEN_HEIGHT", mode.height);
    // Lets the server take in the requests so far before the focus is asked for. If it still
    // refuses, xErrorHandler prints the error and the program goes on.
    XSync(d, False);
    XSetInputFocus(d, fullscreen, RevertToParent, CurrentTime);
    XFlush(d);
  });
  // A missing display is no failure: the switch is then kept in the record alone, with a window id
  // of 0.
  if (d && !fullscreen) {
    // Could not stand in: the main window comes back as it was.
    onUi([d] {
      if (g_win.main) XMapWindow(d, g_win.main);
      XFlush(d);
    });
    return 1;
  }
  {
    Guard guard;
    g_win.glCurrent = fullscreen;
    g_win.glFullscreen = true;
  }
  // Called after the record is updated and the lock dropped, so windowGlCurrent already names the
  // fullscreen window when the GL side is told.
  if (g_glHooks.windowChanged) g_glHooks.windowChanged(true);
  return 0;
}

int glSwitchLeave(Window fullscreen) {
  Display* d = display();
  {
    Guard guard;
    g_win.glFullscreen = false;
    g_win.glCurrent = 0;
  }
  // The GL side is told before the window is destroyed, so it can let go of a window that still
  // exists.
  if (g_glHooks.windowChanged) g_glHooks.windowChanged(false);
  onUi([&] {
    if (d && fullscreen) XDestroyWindow(d, fullscreen);
    if (d && g_win.main && !g_win.fullscreenOnly) XMapWindow(d, g_win.main);
    if (d) XFlush(d);
  });
  sizeChildrenToClient();
  // There is no windowed state to show in this mode, so the main window becomes an icon. Restoring
  // it brings a map event, and sizeRestored goes back to fullscreen.
  if (g_win.fullscreenOnly) {
    onUi([d] {
      if (d && g_win.main) XIconifyWindow(d, g_win.main, DefaultScreen(d));
      if (d) XFlush(d);
    });
  }
  return 0;
}

// ---- display modes ---------------------------------------------------------------------------------------

int32_t refreshOf(const XRRModeInfo& mode) {
  // The rate is the pixel clock divided by the pixels of a whole frame, blanking included:
  // 148,500,000 / (2200 x 1125) = 60. Double scan doubles the lines and interlace halves them. A
  // mode without timings gives 0.
  if (mode.dotClock == 0 || mode.hTotal == 0 || mode.vTotal == 0) return 0;
  double vTotal = mode.vTotal;
  if (mode.modeFlags & RR_DoubleScan) vTotal *= 2;
  if (mode.modeFlags & RR_Interlace) vTotal /= 2;
  return static_cast<int32_t>(static_cast<double>(mode.dotClock) / (mode.hTotal * vTotal) + 0.5);
}

// The modes of the output that shows the screen, at the current mode's refresh rate.
bool listModes(std::vector<zyrWindowDisplayMode>* out) {
  Display* d = display();
  // False means there is no display. With one, the list holds at least one entry.
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  int eventBase, errorBase;
  if (XRRQueryExtension(d, &eventBase, &errorBase)) {
    // Returns what the server already knows, without probing the outputs again, which can be slow.
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root)) {
      RROutput primary = XRRGetOutputPrimary(d, root);
      XRROutputInfo* chosen = nullptr;
      for (int i = 0; i < resources->noutput && !chosen; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(d, resources, resources->outputs[i]);
        if (!info) continue;
        const bool usable = info->crtc != 0 && info->connection == RR_Connected;
        // Takes the primary output, or the first usable one when no primary is set. The last
        // output in the list is taken if it is usable and nothing was chosen before.
        if (usable && (primary == 0 || resources->outputs[i] == primary || i + 1 == resources->noutput)) chosen = info;
        else if (usable && !chosen && primary != 0) {
          // Keep looking for the primary; fall back to this one when it never shows.
          bool primaryUsable = false;
          // When the primary is usable this output is passed over, because the outer loop will
          // still come to the primary.
          for (int j = 0; j < resources->noutput; ++j) {
            if (resources->outputs[j] != primary) continue;
            if (XRROutputInfo* p = XRRGetOutputInfo(d, resources, primary)) {
              primaryUsable = p->crtc != 0 && p->connection == RR_Connected;
              XRRFreeOutputInfo(p);
            }
          }
          if (!primaryUsable) chosen = info;
          else XRRFreeOutputInfo(info);
        } else {
          XRRFreeOutputInfo(info);
        }
      }
      if (chosen) {
        // The output lists its modes by id only. The current one comes from its CRTC, and its
        // details are looked up in the resources.
        RRMode currentId = 0;
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, chosen->crtc)) {
          currentId = crtc->mode;
          XRRFreeCrtcInfo(crtc);
        }
        const XRRModeInfo* current = nullptr;
        for (int m = 0; m < resources->nmode; ++m)
          if (resources->modes[m].id == currentId) current = &resources->modes[m];
        if (current) {
          const int32_t rate = refreshOf(*current);
          for (int k = 0; k < chosen->nmode; ++k) {
            for (int m = 0; m < resources->nmode; ++m) {
              const XRRModeInfo& mode = resources->modes[m];
              // Modes at another rate are left out, so changing between the listed sizes keeps the
              // refresh rate.
              if (mode.id != chosen->modes[k] || refreshOf(mode) != rate) continue;
              const zyrWindowDisplayMode entry{static_cast<int32_t>(mode.width),
                                               static_cast<int32_t>(mode.height), 32, rate, 0};
              // One entry per size: timings that differ but share width, height and rounded rate
              // would otherwise appear twice.
              bool seen = false;
              for (const zyrWindowDisplayMode& e : *out)
                seen = seen || (e.width == entry.width && e.height == entry.height);
              if (!seen) out->push_back(entry);
            }
          }
        }
        XRRFreeOutputInfo(chosen);
      }
      XRRFreeScreenResources(resources);
    }
  }
  // Without RandR, or when no mode could be read, the screen's own size is the one entry, with a
  // rate of 0.
  if (out->empty()) {
    int32_t width, height;
    screenSize(d, &width, &height);
    out->push_back({width, height, 32, 0, 0});
  }
  pokeUi();
  return true;
}

// ---- input from X ----------------------------------------------------------------------------------------

bool allowAltEnter() { return configGetIntDefault("WinAllowAltEnter", 0) != 0; }

// An auto-repeating key sends a release and a press with the same time stamp; the release is
// dropped so that the key stays down (the press then only types its character again).
bool isAutoRepeatRelease(Display* d, const XKeyEvent& release) {
  if (XEventsQueued(d, QueuedAfterReading) == 0) {
    // The pair leaves the server together but may reach us in two reads: a moment's grace.
    pollfd ready{ConnectionNumber(d), POLLIN, 0};
    if (::poll(&ready, 1, kRepeatPairWaitMs) <= 0 || XEventsQueued(d, QueuedAfterReading) == 0) return false;
  }
  XEvent next;
  // XPeekEvent blocks on an empty queue, which is why the code above returns unless an event is
  // there. Peeking leaves the press in place for its own turn.
  XPeekEvent(d, &next);
  return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time &&
         next.xkey.window == release.window;
}

void keyFromX(XKeyEvent& event, bool down) {
  // Index 0 is the key without Shift, so a key reports the same code on press and release whatever
  // happens to Shift between them.
  const KeySym keysym = XLookupKeysym(&event, 0);
  const int32_t virtualKey = keyVirtualKeyOfKeysym(keysym);
  const bool alt = (event.state & Mod1Mask) != 0;
  // The switch does not swallow the key: Enter is still reported below as a key press.
  if (down && alt && (keysym == XK_Return || keysym == XK_KP_Enter) && allowAltEnter())
    windowToggleFullscreen();
  if (virtualKey) keyboardKeyEvent(virtualKey, down);
  if (!down || alt) return;  // Alt combinations type nothing
  char text[8];
  KeySym typed = 0;
  const int length = XLookupString(&event, text, sizeof text, &typed, nullptr);
  // 0xFFFF stands for no character. XLookupString returns Latin-1, so a single byte is the
  // character's code as it is ("a" gives 97). Keys that yield no byte are looked up by keysym.
  uint16_t character = 0xFFFF;
  if (length == 1) character = static_cast<unsigned char>(text[0]);
  else if (length == 0) character = keyCharOfKeysym(typed);
  if (character != 0xFFFF) keyboardCharInput(character);
}

void buttonFromX(const XButtonEvent& event, bool down) {
  // X counts left, middle, right as 1, 2, 3, while the pointer code takes left, right, middle as
  // 0, 1, 2; hence the crossed cases. X reports the wheel as buttons 4 (up) and 5 (down).
  switch (event.button) {
    case Button1: pointerButtonEvent(0, down, event.x, event.y); break;
    case Button3: pointerButtonEvent(1, down, event.x, event.y); break;
    case Button2: pointerButtonEvent(2, down, event.x, event.y); break;
    case Button4:
    case Button5:
      // One notch: a press and at once a release, with no position.
      if (down) {
        const int32_t button = event.button == Button4 ? 3 : 4;
        pointerButtonEvent(button, true, -1, -1);
        pointerButtonEvent(button, false, -1, -1);
      }
      break;
    default: break;
  }
}

void focusChanged() {
  // Releases that happen while another window has the focus are not reported here, so whatever is
  // held down is let go now; otherwise it would stay down.
  if (subsystemIsStarted(SUBSYS_KEYBOARD)) keyboardResetKeys(true);
  pointerReleaseAll();
}

}  // namespace

// ---- the main window ------------------------------------------------------------------------------------

void* windowDisplay() { return uiThreadDisplay(); }

bool windowExists() { return g_win.created; }
XWindowId windowMainId() { return g_win.main; }

void windowScreenSize(int32_t* width, int32_t* height) { screenSize(display(), width, height); }

bool windowClientSize(int32_t* width, int32_t* height) {
  Guard guard;
  // The outputs stay untouched in this case, and callers such as windowChildCreate set defaults
  // beforehand.
  if (!g_win.created) return false;
  if (width) *width = g_win.clientWidth;
  if (height) *height = g_win.clientHeight;
  return true;
}

int windowCreateAndShow() {
  if (g_win.created) return 1;
  // Must come before display() is read: a UI thread that has just started may not have opened its
  // connection yet.
  waitForUiConnection();
  Display* d = display();
  char caption[CONFIG_VALUE_MAX] = "";
  configGetStringDefault("WinTitle", caption);
  if (!*caption) configGetStringDefault("SysAppCaption", caption);
  if (!*caption) std::snprintf(caption, sizeof caption, "%s", kDefaultCaption);
  int32_t width = configGetIntDefault("WinWidth", kDefaultWidth);
  int32_t height = configGetIntDefault("WinHeight", kDefaultHeight);
  int32_t screenWidth, screenHeight;
  screenSize(d, &screenWidth, &screenHeight);
  // A window larger than its screen hangs off its edges, and what the game draws there (its
  // corners, its bars) cannot be seen or reached: the window is no larger than the screen.
  if (d && (width > screenWidth || height > screenHeight)) {
    std::fprintf(stderr, "The window of %d x %d is larger than the screen: it opens at %d x %d\n", width, height,
                 std::min(width, screenWidth), std::min(height, screenHeight));
    width = std::min(width, screenWidth);
    height = std::min(height, screenHeight);
  }
  // Centred by default, using the size after the limit above. A window of 320 x 480 on a screen of
  // 1920 x 1080 opens at 960 - 160 = 800 and 540 - 240 = 300.
  const int32_t x = configGetIntDefault("WinPosX", screenWidth / 2 - width / 2);
  const int32_t y = configGetIntDefault("WinPosY", screenHeight / 2 - height / 2);
  uint32_t style = static_cast<uint32_t>(configGetIntDefault("WinStyle", static_cast<int>(kDefaultStyle)));
  // Adds resizing to whatever style is configured; a 0 here does not take it away from WinStyle.
  if (configGetIntDefault("WinResizable", 0) != 0) style |= kStyleThickFrame;
  {
    Guard guard;
    std::snprintf(g_win.caption, sizeof g_win.caption, "%s", caption);
    g_win.clientWidth = width;
    g_win.clientHeight = height;
    g_win.posX = x;
    g_win.posY = y;
    g_win.resizable = (style & kStyleThickFrame) != 0;
  }
  g_win.cursorCount = 0;

  // The configured fullscreen mode; a size the display does not offer falls back to the screen's.
  zyrWindowDisplayMode mode{configGetIntDefault("WinFullScreenWidth", screenWidth),
                            configGetIntDefault("WinFullScreenHeight", screenHeight),
                            configGetIntDefault("WinBpp", 32), configGetIntDefault("WinRefresh", 0), 0};
  // The replacement is taken from the list, so it carries the current refresh rate. When the list
  // has no mode of the screen's size either, the configured one stays as it is.
  if (!windowIsDisplayModeValid(mode)) {
    zyrWindowDisplayMode modes[kModesFetched];
    int32_t count = kModesFetched;
    if (windowGetDisplayModes(modes, &count) == 0) {
      for (int32_t i = 0; i < count; ++i) {
        if (modes[i].width == screenWidth && modes[i].height == screenHeight) {
          mode = modes[i];
          break;
        }
      }
    }
  }
  g_win.configured = mode;
  g_win.fullscreenOnly = configGetIntDefault("WinFullscreenOnly", 0) != 0;

  bool failed = false;
  if (d) {
    onUi([&] {
      // Installed before the window requests, so a failure in them is printed instead of ending
      // the process.
      XSetErrorHandler(xErrorHandler);
      const int screen = DefaultScreen(d);
      XSetWindowAttributes attributes{};
      attributes.event_mask = kInputMask | StructureNotifyMask | ExposureMask;
      attributes.background_pixmap = None;
      const Window w = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width > 0 ? width : 1),
                                     static_cast<unsigned>(height > 0 ? height : 1), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWEventMask | CWBackPixmap, &attributes);
      if (!w) {
        // The return leaves just the lambda; the flag carries the failure to the code after onUi.
        failed = true;
        return;
      }
      setNameProperties(d, w, caption);
      XClassHint* classHint = XAllocClassHint();
      if (classHint) {
        // The hint's fields are pointers to non-const char, hence arrays instead of literals.
        // XSetClassHint copies the text into a property, so local arrays are enough.
        char name[] = "zyr_release";
        char className[] = "MainWndClass";
        classHint->res_name = name;
        classHint->res_class = className;
        XSetClassHint(d, w, classHint);
        XFree(classHint);
      }
      XWMHints* wmHints = XAllocWMHints();
      if (wmHints) {
        wmHints->flags = InputHint | StateHint;
        // Tells the window manager that this window wants the keyboard focus.
        wmHints->input = True;
        wmHints->initial_state = NormalState;
        XSetWMHints(d, w, wmHints);
        XFree(wmHints);
      }
      setSizeHints(d, w, x, y, width, height, (style & kStyleThickFrame) != 0);
      if (!(style & kStyleCaption)) setUndecorated(d, w);
      // With this protocol the close button sends a ClientMessage. Without it the window manager
      // may cut the connection to the server.
      Atom protocols[1] = {atom(d, "WM_DELETE_WINDOW")};
      XSetWMProtocols(d, w, protocols, 1);
      // The server tells real releases from auto-repeat when it can; the peek below covers the rest.
      Bool supported = False;
      XkbSetDetectableAutoRepeat(d, True, &supported);
      static char empty[1] = {0};
      XColor black{};
      // X has no invisible cursor, so one is made from a single pixel whose mask bit is 0. The
      // server keeps what it needs, and the bitmap can be freed at once.
      if (Pixmap blank = XCreateBitmapFromData(d, w, empty, 1, 1)) {
        g_win.blankCursor = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
        XFreePixmap(d, blank);
      }
      // Set before the handler is added and the window mapped, because windowProcessXEvent drops
      // events whose window is not in the record.
      g_win.main = w;
      uiThreadAddXEventHandler(windowProcessXEvent);
      XMapWindow(d, w);
      // The position is asked for again after the map, since a window manager may have placed the
      // new window itself.
      XMoveWindow(d, w, x, y);
      XSync(d, False);
    });
  }
  if (failed) return 1;
  // Also reached without a display: the window then exists as a record, and sizes, position and
  // fullscreen work on that.
  g_win.created = true;
  g_win.mapped = true;
  if (!d) g_win.firstSizeSeen = true;  // nothing will report a size
  extSetMainWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(g_win.main)));
  if (configGetIntDefault("WinFullScreen", 0) != 0) {
    // The configured mode, pending until EGL is up.
    zyrWindowDisplayMode configured = g_win.configured;
    windowRequestFullscreen(&configured, false);
  }
  return 0;
}

void windowDestroy() {
  Display* d = display();
  const Window fullscreen = g_win.fullscreen;
  if (d && g_win.created) {
    onUi([&] {
      // Children go first. Destroying the main window takes its children along, and a later
      // request naming one of them would be an error.
      for (Window& child : g_win.children)
        if (child) XDestroyWindow(d, child);
      if (fullscreen) XDestroyWindow(d, fullscreen);
      if (g_win.main) XDestroyWindow(d, g_win.main);
      if (g_win.blankCursor) XFreeCursor(d, g_win.blankCursor);
      XSync(d, False);
    });
  }
  uiThreadRemoveXEventHandler(windowProcessXEvent);
  extSetMainWindow(nullptr);
  g_pokePending.store(false);  // a UI thread that ended with the wake still queued never took it
  // Taken after the UI step, not around it. The reset lets windowCreateAndShow run again; the
  // caption, the sizes and the configured mode stay until it overwrites them.
  Guard guard;
  g_win.created = false;
  g_win.main = 0;
  for (Window& child : g_win.children) child = 0;
  g_win.active = 0;
  g_win.fullscreen = 0;
  g_win.glCurrent = 0;
  g_win.windowedGl = 0;
  g_win.glFullscreen = false;
  g_win.pending.store(PENDING_NONE);
  g_win.fromDeactivation.store(false);
  g_win.firstSizeSeen = false;
  g_win.mapped = false;
  g_win.blankCursor = 0;
  g_win.cursorCount = 0;
}

// ---- child windows ---------------------------------------------------------------------------------------

XWindowId windowChildCreate(WindowChildKind kind, unsigned long visualId) {
  if (kind < 0 || kind >= WINDOW_CHILD_KINDS) return 0;
  Display* d = display();
  if (!d || !g_win.main) return 0;
  // One window per kind: a second call gets the existing one, and its visualId has no effect.
  if (g_win.children[kind]) return g_win.children[kind];
  Window created = 0;
  onUi([&] {
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    attributes.background_pixmap = None;
    unsigned long mask = CWEventMask | CWBackPixmap;
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    Colormap colormap = 0;
    // A window whose visual differs from its parent's needs a colormap and a border pixel of its
    // own; with the inherited ones the server refuses it.
    if (visualId) {
      XVisualInfo wanted{};
      wanted.visualid = visualId;
      int found = 0;
      if (XVisualInfo* info = XGetVisualInfo(d, VisualIDMask, &wanted, &found)) {
        if (found > 0) {
          visual = info->visual;
          depth = info->depth;
          colormap = XCreateColormap(d, g_win.main, visual, AllocNone);
          attributes.colormap = colormap;
          attributes.border_pixel = 0;
          mask |= CWColormap | CWBorderPixel;
        }
        XFree(info);
      }
    }
    int32_t width = 1, height = 1;
    windowClientSize(&width, &height);
    created = XCreateWindow(d, g_win.main, 0, 0, static_cast<unsigned>(width > 0 ? width : 1),
                            static_cast<unsigned>(height > 0 ? height : 1), 0, depth, InputOutput, visual,
                            mask, &attributes);
    // The server has created the window before its id is handed out, so a user on another
    // connection can refer to it. It is still unmapped.
    XSync(d, False);
  });
  g_win.children[kind] = created;
  return created;
}

XWindowId windowChild(WindowChildKind kind) {
  return kind >= 0 && kind < WINDOW_CHILD_KINDS ? g_win.children[kind] : 0;
}

void windowChildDestroy(WindowChildKind kind) {
  if (kind < 0 || kind >= WINDOW_CHILD_KINDS) return;
  const Window child = g_win.children[kind];
  if (!child) return;
  // The record forgets the child before the request goes out, so a resize in between does not
  // touch a window that is being destroyed.
  g_win.children[kind] = 0;
  if (g_win.active == child) g_win.active = 0;
  Display* d = display();
  if (d) onUi([&] {
      XDestroyWindow(d, child);
      XFlush(d);
    });
}

int windowSetActiveChild(XWindowId child, XWindowId* previous) {
  // The earlier choice goes back to the caller, who can pass it in again to restore it.
  if (previous) *previous = g_win.active;
  g_win.active = child;
  Display* d = display();
  if (!d || !g_win.main) return 0;
  onUi([&] {
    // Every child of the main window, theirs included, as the platform lists them.
    std::vector<Window> all;
    std::vector<Window> walk{g_win.main};
    // XQueryTree lists one level, so the walk pushes the children it finds and visits them in
    // turn. The main window is the starting point and is not in the list itself.
    while (!walk.empty()) {
      const Window parent = walk.back();
      walk.pop_back();
      Window root, up, *kids = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, parent, &root, &up, &kids, &count)) continue;
      for (unsigned i = 0; i < count; ++i) {
        all.push_back(kids[i]);
        walk.push_back(kids[i]);
      }
      if (kids) XFree(kids);
    }
    // A given child ends up mapped with the others hidden; 0 maps the whole list again.
    if (child) {
      for (Window w : all) XUnmapWindow(d, w);
      XMapWindow(d, child);
    } else {
      for (Window w : all) XMapWindow(d, w);
    }
    XSync(d, False);
  });
  return 0;
}

XWindowId windowActiveChild() { return g_win.active; }

bool windowAddSizeListener(WindowSizeListener listener) {
  if (!listener) return false;
  // A listener that is already present counts as added and is called once per change.
  for (auto& slot : g_listeners)
    if (slot.load() == listener) return true;
  for (auto& slot : g_listeners) {
    // Reset for each slot, because a failed exchange writes the slot's content into this variable.
    // The exchange claims a free slot in one step, so two threads cannot get the same one.
    WindowSizeListener empty = nullptr;
    if (slot.compare_exchange_strong(empty, listener)) return true;
  }
  return false;
}

void windowRemoveSizeListener(WindowSizeListener listener) {
  for (auto& slot : g_listeners) {
    // Set again for each slot for the same reason: a failed exchange overwrites it.
    WindowSizeListener current = listener;
    slot.compare_exchange_strong(current, nullptr);
  }
}

// ---- fullscreen --------------------------------------------------------------------------------------------

void windowSetGlHooks(const WindowGlHooks* hooks) { g_glHooks = hooks ? *hooks : WindowGlHooks{}; }

XWindowId windowGlCurrent() {
  // The lock makes the flag and the id a matching pair while a switch is going on.
  Guard guard;
  return g_win.glFullscreen ? g_win.glCurrent : g_win.children[WINDOW_CHILD_GL];
}

XWindowId windowFullscreenId() { return g_win.fullscreen; }
// The second half covers a run without a display, where there is no window id to go by.
bool windowIsFullscreen() { return g_win.fullscreen != 0 || (g_win.glFullscreen && !display()); }
bool windowFullscreenPending() { return g_win.pending.load() != PENDING_NONE; }
zyrWindowDisplayMode windowConfiguredMode() { return g_win.configured; }

int windowRequestFullscreen(const zyrWindowDisplayMode* mode, bool fromDeactivation) {
  // Losing the focus can only lead to a leave, so a mode together with it is refused.
  if (mode && fromDeactivation) return 1;
  if (!gles2InUse()) return 1;
  if (windowFullscreenPending()) return 1;
  // Going from one fullscreen mode to another means leaving first. That has to finish within this
  // call, so a thread that cannot apply it is refused.
  if (mode && windowIsFullscreen()) {
    if (!hasThreadRecord()) return 1;
    if (windowRequestFullscreen(nullptr, false) != 0) return 1;
    if (windowFullscreenPending()) return 1;  // the leave waits for the swap: so must this
  }
  g_win.fromDeactivation.store(fromDeactivation);
  // Written before the request is published below, so the thread that applies it finds the mode in
  // place.
  if (mode) g_win.configured = *mode;
  int expected = PENDING_NONE;
  // Two threads may get past the test above together; the exchange lets one through and the other
  // gets 1.
  if (!g_win.pending.compare_exchange_strong(expected, mode ? PENDING_ENTER : PENDING_LEAVE)) return 1;
  // Applied at once when this thread can do it. Otherwise the 0 means accepted, not done: the
  // request waits for a later windowApplyFullscreen.
  if (hasThreadRecord() && eglReady()) return windowApplyFullscreen();
  return 0;
}

int windowApplyFullscreen() {
  if (!hasThreadRecord()) return 1;
  // Takes the request out in one step, so a second caller finds nothing and gets 1.
  const int pending = g_win.pending.exchange(PENDING_NONE);
  if (pending == PENDING_NONE) return 1;
  if (pending == PENDING_ENTER) {
    if (glSwitchEnter(g_win.configured) == 0) {
      Guard guard;
      // Without a display the record alone says fullscreen.
      g_win.fullscreen = g_win.glCurrent;
    }
    queueWindowEvent(WINDOW_EVENT_FULLSCREEN);
  } else {
    const Window fullscreen = g_win.fullscreen;
    if (glSwitchLeave(fullscreen) == 0) {
      Guard guard;
      g_win.fullscreen = 0;
    }
    queueWindowEvent(WINDOW_EVENT_WINDOWED);
  }
  // Comes after the fullscreen id is cleared, because activation reports nothing while the window
  // is fullscreen. A window that lost the focus is not raised, which would take the focus back
  // from the other program.
  if (g_win.fromDeactivation.exchange(false)) {
    onUi([] { activation(false); });
  } else {
    bringToForeground();
  }
  return 0;
}

void windowToggleFullscreen() {
  // A second toggle before the first has been applied is dropped instead of queued.
  if (windowFullscreenPending()) return;
  if (!windowIsFullscreen()) {
    zyrWindowDisplayMode configured = g_win.configured;
    windowRequestFullscreen(&configured, false);
    return;
  }
  if (!gles2InUse()) return;
  // Cleared before the request is published, so this leave ends with the main window raised and
  // not with a deactivation event.
  g_win.fromDeactivation.store(false);
  int expected = PENDING_NONE;
  if (!g_win.pending.compare_exchange_strong(expected, PENDING_LEAVE)) return;
  if (hasThreadRecord() && eglReady()) windowApplyFullscreen();
}

int windowGetDisplayModes(zyrWindowDisplayMode* buffer, int32_t* count) {
  if (!count) return 1;
  std::vector<zyrWindowDisplayMode> modes;
  if (!listModes(&modes)) return 1;
  // Callers can ask twice: without a buffer they get the number of modes. With one, *count gives
  // its room on entry and the number written on return. Modes beyond the room are left out and the
  // result is still 0.
  if (!buffer) {
    *count = static_cast<int32_t>(modes.size());
    return 0;
  }
  int32_t written = 0;
  for (const zyrWindowDisplayMode& mode : modes) {
    if (written >= *count) break;
    buffer[written++] = mode;
  }
  *count = written;
  return 0;
}

bool windowIsDisplayModeValid(const zyrWindowDisplayMode& mode) {
  std::vector<zyrWindowDisplayMode> modes;
  if (!listModes(&modes)) return false;
  // A rate of 0 accepts whatever rate is listed. The colour depth is not compared.
  for (const zyrWindowDisplayMode& listed : modes)
    if (listed.width == mode.width && listed.height == mode.height &&
        (mode.refreshRate == 0 || listed.refreshRate == mode.refreshRate))
      return true;
  return false;
}

// ---- the window procedure ------------------------------------------------------------------------------------

void windowProcessXEvent(void* xevent) {
  XEvent& event = *static_cast<XEvent*>(xevent);
  const Window w = event.xany.window;
  // The record's ids are 0 while there is no such window, so an event without a window is dropped
  // before the comparison could match one of them.
  if (!w || (w != g_win.main && w != g_win.fullscreen)) return;
  Display* d = event.xany.display;
  const bool isFullscreen = w == g_win.fullscreen;
  switch (event.type) {
    case KeyPress: keyFromX(event.xkey, true); break;
    case KeyRelease:
      // A dropped release leaves the key down, and the press that follows types the character
      // again.
      if (!isAutoRepeatRelease(d, event.xkey)) keyFromX(event.xkey, false);
      break;
    case ButtonPress: buttonFromX(event.xbutton, true); break;
    case ButtonRelease: buttonFromX(event.xbutton, false); break;
    case MotionNotify: pointerMouseMove(event.xmotion.x, event.xmotion.y); break;
    case LeaveNotify:
      // Moving onto a child is no leave; grabs come and go with presses.
      if (event.xcrossing.detail != NotifyInferior && event.xcrossing.mode == NotifyNormal) pointerReleaseAll();
      break;
    case FocusIn:
    case FocusOut: {
      // Focus moving between the window and its children, focus that follows the pointer, and
      // grabs are not real changes of the active window.
      if (event.xfocus.detail == NotifyInferior || event.xfocus.detail == NotifyPointer ||
          event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab)
        break;
      focusChanged();
      const bool activating = event.type == FocusIn;
      if (isFullscreen) {
        // Losing the focus ends fullscreen, unless the GL side is in the middle of a switch, which
        // moves the focus itself.
        if (!activating && !(g_glHooks.switchInProgress && g_glHooks.switchInProgress()))
          windowRequestFullscreen(nullptr, true);
      } else {
        activation(activating);
      }
      break;
    }
    case ClientMessage:
      // The close button asks the application to quit. The window stays until windowDestroy.
      if (event.xclient.message_type == atom(d, "WM_PROTOCOLS") &&
          static_cast<Atom>(event.xclient.data.l[0]) == atom(d, "WM_DELETE_WINDOW"))
        zyrDeviceRequestQuit();
      break;
    case ConfigureNotify: {
      // The fullscreen window's size is kept out of the record, so the windowed size is still
      // there after leaving.
      if (isFullscreen) break;
      bool changed;
      {
        Guard guard;
        changed = event.xconfigure.width != g_win.clientWidth || event.xconfigure.height != g_win.clientHeight;
        g_win.clientWidth = event.xconfigure.width;
        g_win.clientHeight = event.xconfigure.height;
      }
      // Moves send this event too and are filtered out by the comparison. The call is made outside
      // the lock because sizeChildrenToClient takes it again.
      if (changed) sizeRestored();
      break;
    }
    case MapNotify:
      if (!isFullscreen) {
        g_win.mapped = true;
        // A restored window may come back at its old size, which sends no size change, so the
        // sizing steps run on the map as well.
        sizeRestored();
      }
      break;
    case UnmapNotify:
      if (!isFullscreen) g_win.mapped = false;
      break;
    default: break;
  }
}

// ---- the extension ----------------------------------------------------------------------------------------

namespace {

uint32_t g_extensionId;

void extError(const char* text) {
  if (text) zyrEdkErrorSetString("%s", text);
  else errorSetDetail(nullptr);
  zyrEdkErrorSet(windowExtensionId(), ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
}

const char* zyrWindowGetErrorString() { return zyrEdkErrorGetString(windowExtensionId()); }
uint32_t zyrWindowGetError() { return zyrEdkErrorGet(windowExtensionId()); }

int32_t zyrWindowRegister(int32_t callbackId, zyrCallback callback, void* userData) {
  return zyrEdkCallbacksRegister(windowExtensionId(), 4, callbackId, callback, userData, 0);
}

int32_t zyrWindowUnRegister(int32_t callbackId, zyrCallback callback) {
  return zyrEdkCallbacksUnRegister(windowExtensionId(), 4, callbackId, callback, nullptr);
}

void applyCursor() {
  Display* d = display();
  if (!d || !g_win.main) return;
  onUi([d] {
    // Applied to both windows, so a change made in fullscreen still holds after leaving it.
    for (Window w : {g_win.main, g_win.fullscreen}) {
      if (!w) continue;
      if (g_win.cursorCount < 0 && g_win.blankCursor) XDefineCursor(d, w, g_win.blankCursor);
      else XUndefineCursor(d, w);
    }
    XFlush(d);
  });
}

int32_t zyrWindowSetInt(int32_t property, int32_t value) {
  switch (property) {
    case 1:
      // A display count, as the desktop keeps it: each hide needs its show.
      g_win.cursorCount += value ? 1 : -1;
      applyCursor();
      return 0;
    case 0:
      extError("zyrWindowSetInt can't be used to switch display mode.  Use zyrWindowSetFullscreen");
      return 1;
    default:
      extError(nullptr);
      return 1;
  }
}

int32_t zyrWindowGetInt(int32_t property) {
  switch (property) {
    case 0: return windowIsFullscreen() ? 1 : 0;
    case 1: return g_win.cursorCount >= 0 ? 1 : 0;
    default:
      extError(nullptr);
      return -1;
  }
}

int32_t zyrWindowGetDisplayModes(zyrWindowDisplayMode* buffer, int32_t* count) {
  return windowGetDisplayModes(buffer, count);
}

// Goes by size alone, unlike windowIsDisplayModeValid, which also looks at the refresh rate.
bool zyrWindowIsDisplayModeAvailable(int32_t width, int32_t height) {
  std::vector<zyrWindowDisplayMode> modes;
  if (!listModes(&modes)) return false;
  for (const zyrWindowDisplayMode& mode : modes)
    if (mode.width == width && mode.height == height) return true;
  return false;
}

int32_t zyrWindowSetFullscreen(const zyrWindowDisplayMode* mode) {
  // Changing modes starts with a leave. When that cannot be applied at once the window is still
  // fullscreen on the next line, and the call fails with 1. A null mode asks for the leave itself,
  // and when already windowed it does nothing and returns 0.
  if (windowIsFullscreen() && mode) windowRequestFullscreen(nullptr, false);
  if (windowIsFullscreen()) return mode ? 1 : windowRequestFullscreen(nullptr, false);
  if (!mode) return 0;
  if (windowIsDisplayModeValid(*mode)) return windowRequestFullscreen(mode, false);
  zyrEdkErrorSetString("zyrWindowSetFullscreen was passed an invalid display mode (%d x %d, %d Hz, %d bpp)",
                       mode->width, mode->height, mode->refreshRate, mode->bitsPerPixel);
  zyrEdkErrorSet(windowExtensionId(), ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
  return 1;
}

int32_t zyrWindowSetSize(int32_t width, int32_t height) {
  if (windowIsFullscreen()) windowRequestFullscreen(nullptr, false);
  if (width < 1 || height < 1) return 0;
  {
    Guard guard;
    // Without a window nothing will report a size, so it is recorded here. With one, the
    // ConfigureNotify that follows the resize updates the record.
    if (!display() || !g_win.main) {
      g_win.clientWidth = width;
      g_win.clientHeight = height;
    }
  }
  Display* d = display();
  if (!d || !g_win.main) return 0;
  onUi([&] {
    if (!g_win.mapped) XMapWindow(d, g_win.main);
    int32_t x = 0, y = 0;
    bool resizable;
    {
      Guard guard;
      x = g_win.posX;
      y = g_win.posY;
      resizable = g_win.resizable;
    }
    // The hints come before the resize: a fixed window still has its old size as minimum and
    // maximum, and a window manager could hold it to that.
    setSizeHints(d, g_win.main, x, y, width, height, resizable);
    XResizeWindow(d, g_win.main, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(d, False);
  });
  return 0;
}

bool readOrigin(Display* d, Window w, int32_t* x, int32_t* y) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes)) return false;
  Window child;
  int rx = 0, ry = 0;
  // The position in the attributes is relative to the parent, which is often the window manager's
  // frame. Translating the corner (0, 0) gives the place on the screen.
  if (!XTranslateCoordinates(d, w, attributes.root, 0, 0, &rx, &ry, &child)) return false;
  *x = rx;
  *y = ry;
  return true;
}

int32_t zyrWindowPosition(int32_t* x, int32_t* y, int32_t set) {
  if (!x || !y) return 1;
  Display* d = display();
  if (!set) {
    if (d && (g_win.fullscreen || g_win.main)) {
      bool ok = false;
      int32_t rx = 0, ry = 0;
      const Window w = g_win.fullscreen ? g_win.fullscreen : g_win.main;
      onUi([&] { ok = readOrigin(d, w, &rx, &ry); });
      if (!ok) return 1;
      *x = rx;
      *y = ry;
      return 0;
    }
    if (!g_win.created) return 1;
    // Without a display the last position asked for is the answer.
    Guard guard;
    *x = g_win.posX;
    *y = g_win.posY;
    return 0;
  }
  int32_t screenWidth, screenHeight;
  screenSize(d, &screenWidth, &screenHeight);
  // The unsigned comparison also refuses negative positions: -1 turns into 4,294,967,295. A
  // position equal to the screen's size passes.
  if (static_cast<uint32_t>(*x) > static_cast<uint32_t>(screenWidth) ||
      static_cast<uint32_t>(*y) > static_cast<uint32_t>(screenHeight) || windowIsFullscreen())
    return 1;
  if (!g_win.created) return 1;
  // Copies, so the lambda does not depend on the caller's pointers.
  const int32_t nx = *x, ny = *y;
  {
    Guard guard;
    g_win.posX = nx;
    g_win.posY = ny;
  }
  if (!d || !g_win.main) return 0;
  onUi([&] {
    if (!g_win.mapped) XMapWindow(d, g_win.main);
    XMoveWindow(d, g_win.main, nx, ny);
    XSync(d, False);
  });
  return 0;
}

int32_t zyrWindowMinimise() {
  if (windowIsFullscreen()) windowRequestFullscreen(nullptr, false);
  Display* d = display();
  if (!d || !g_win.main) return 1;
  Status status = 0;
  onUi([&] {
    status = XIconifyWindow(d, g_win.main, DefaultScreen(d));
    XFlush(d);
  });
  // XIconifyWindow returns non-zero for success, the opposite of the results here.
  return status ? 0 : 1;
}

int32_t zyrWindowSetTitle(const char* text) {
  if (!text || !g_win.created) return 1;
  {
    Guard guard;
    // The record keeps the first 256 bytes, and glSwitchEnter puts that text on a new fullscreen
    // window. The property below gets the whole text.
    std::snprintf(g_win.caption, sizeof g_win.caption, "%s", text);
  }
  Display* d = display();
  if (!d || !g_win.main) return 0;
  setNameProperties(d, g_win.main, text);
  XSync(d, False);
  pokeUi();
  return 0;
}

bool zyrWindowIsFullscreen() { return windowIsFullscreen(); }

int32_t windowExtensionInit() { return 0; }

// Windows message numbers that a host may hand in through "Win32UIProcessMessage".
enum : uint32_t {
  MSG_SETFOCUS = 0x0007, MSG_KILLFOCUS = 0x0008, MSG_CLOSE = 0x0010, MSG_ACTIVATEAPP = 0x001C,
  MSG_KEYDOWN = 0x0100, MSG_KEYUP = 0x0101, MSG_CHAR = 0x0102, MSG_SYSKEYDOWN = 0x0104,
  MSG_SYSKEYUP = 0x0105, MSG_SYSCOMMAND = 0x0112, MSG_MOUSEMOVE = 0x0200, MSG_LBUTTONDOWN = 0x0201,
  MSG_LBUTTONUP = 0x0202, MSG_RBUTTONDOWN = 0x0204, MSG_RBUTTONUP = 0x0205, MSG_MBUTTONDOWN = 0x0207,
  MSG_MBUTTONUP = 0x0208, MSG_MOUSEWHEEL = 0x020A, MSG_MOUSELEAVE = 0x02A3,
  MSG_PAUSE_RESUME = 0x0445, MSG_MINIMISE = 0x0446, MSG_SOCKET = 0x0447,
};
constexpr uintptr_t kScKeyMenu = 0xF100;

intptr_t windowProcedure(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  (void)window;
  // The position comes packed, x in the low 16 bits and y in the next 16: 0x00640032 means x = 50
  // and y = 100.
  const int32_t x = static_cast<int32_t>(lParam & 0xFFFF);
  const int32_t y = static_cast<int32_t>((lParam >> 16) & 0xFFFF);
  switch (message) {
    case MSG_MOUSEMOVE: pointerMouseMove(x, y); return 0;
    case MSG_LBUTTONDOWN: case MSG_LBUTTONUP:
      pointerButtonEvent(0, message == MSG_LBUTTONDOWN, x, y);
      return 0;
    case MSG_RBUTTONDOWN: case MSG_RBUTTONUP:
      pointerButtonEvent(1, message == MSG_RBUTTONDOWN, x, y);
      return 0;
    case MSG_MBUTTONDOWN: case MSG_MBUTTONUP:
      pointerButtonEvent(2, message == MSG_MBUTTONDOWN, x, y);
      return 0;
    case MSG_MOUSEWHEEL: {
      // The high word is a signed turn: 0x0078 is 120 and gives button 3, 0xFF88 is -120 and gives
      // button 4. These are the same numbers buttonFromX uses for the wheel.
      const int32_t button = static_cast<int16_t>((wParam >> 16) & 0xFFFF) > 0 ? 3 : 4;
      pointerButtonEvent(button, true, -1, -1);
      pointerButtonEvent(button, false, -1, -1);
      return 0;
    }
    case MSG_MOUSELEAVE: pointerReleaseAll(); return 0;
    case MSG_SETFOCUS: case MSG_KILLFOCUS: focusChanged(); return 0;
    case MSG_CLOSE: zyrDeviceRequestQuit(); return 0;
    case MSG_ACTIVATEAPP: activation(wParam != 0); return 0;
    case MSG_KEYDOWN: case MSG_SYSKEYDOWN: case MSG_KEYUP: case MSG_SYSKEYUP:
      keyboardKeyEvent(keyboardMapVirtualKey(static_cast<int32_t>(wParam), static_cast<uint32_t>(lParam)),
                       message == MSG_KEYDOWN || message == MSG_SYSKEYDOWN);
      return 0;
    case MSG_CHAR: {
      // The host's characters are Latin-1, which is their UTF-16 unit as it stands.
      const uint16_t character = static_cast<uint8_t>(wParam & 0xFF);
      for (int i = 0; i < (lParam & 0xFF); ++i) keyboardCharInput(character);
      return 0;
    }
    case MSG_SYSCOMMAND:
      // Windows uses the low four bits of a system command itself, so they are masked off before
      // the comparison. The 13 is the Enter key.
      if ((wParam & 0xFFF0) == kScKeyMenu && lParam == 13 && allowAltEnter()) windowToggleFullscreen();
      return 0;
    case MSG_PAUSE_RESUME:
      appPause(true);
      appResume(true);
      return 0;
    case MSG_MINIMISE: zyrWindowMinimise(); return 0;
    case MSG_SOCKET: appThreadNotifyAll(); return 0;
    default: return 0;
  }
}

}  // namespace

zyrDeviceId windowExtensionId() {
  // Worked out on first use, with 0 meaning not yet known. The name must match the one
  // extWindowRegister registers, since errors, events and callbacks are filed under this id.
  if (!g_extensionId) g_extensionId = zyrHashNameFolded("zyrWindow");
  return g_extensionId;
}

#define EXT_FN(f) reinterpret_cast<zyrFn>(f)

void extWindowRegister() {
  // The table goes out without names, so a function is known by its place. Reordering or removing
  // an entry would make callers reach the wrong function.
  static const zyrFn kTable[14] = {
      EXT_FN(zyrWindowGetErrorString),  EXT_FN(zyrWindowGetError),       EXT_FN(zyrWindowRegister),
      EXT_FN(zyrWindowUnRegister),      EXT_FN(zyrWindowSetInt),         EXT_FN(zyrWindowGetInt),
      EXT_FN(zyrWindowGetDisplayModes), EXT_FN(zyrWindowIsDisplayModeAvailable),
      EXT_FN(zyrWindowSetFullscreen),   EXT_FN(zyrWindowSetSize),        EXT_FN(zyrWindowPosition),
      EXT_FN(zyrWindowMinimise),        EXT_FN(zyrWindowSetTitle),       EXT_FN(zyrWindowIsFullscreen)};
  static const uint32_t kFlags[14] = {};
  zyrEdkRegister("zyrWindow", kTable, sizeof kTable, kFlags, windowExtensionInit, nullptr, 44);
}

void extWindowProcedureRegister() {
  // Registered under a name of its own with this single function, apart from the window
  // extension's table.
  static const zyrFn kProcedure[] = {EXT_FN(windowProcedure)};
  zyrEdkRegister("Win32UIProcessMessage", kProcedure, sizeof kProcedure, nullptr, nullptr, nullptr, 0);
}

#undef EXT_FN
