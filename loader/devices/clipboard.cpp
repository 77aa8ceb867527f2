// Clipboard text over the X11 CLIPBOARD selection, or an in-process store without a display.
//
// Setting text makes a hidden window of ours the selection's owner and keeps the text; requests of
// other programs (SelectionRequest) are answered from it, and losing the selection (SelectionClear)
// forgets it. Reading asks the owner for UTF8_STRING, or for STRING when that is refused, and waits
// up to a second for the answer; reading our own selection needs no round trip.
#include "clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "entries.h"
#include "errors.h"
#include "ext_register.h"
#include "extensions.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "zyr/zyr_table.h"

namespace {

constexpr char kName[] = "zyrClipboard";
constexpr uint32_t kId = zyrHashNameFolded(kName);
constexpr int kReplyWaitMs = 1000;

// Touched only on the UI thread (or the caller's thread when there is no UI thread, which then
// is the only one calling).
struct ClipboardState {
  Display* display = nullptr;  // the connection the window belongs to
  Window window = 0;
  Atom clipboard = 0, utf8 = 0, targets = 0, text = 0, property = 0;
  std::string content;   // what we offer while we own the selection, or the headless store
  bool hasText = false;  // an empty clipboard has none
};
ClipboardState g_state;

Display* display() { return static_cast<Display*>(uiThreadDisplay()); }

void handleXEvent(void* raw);

// The hidden window on the current connection, made on first use.
bool ensureWindow(Display* d) {
  if (g_state.display == d && g_state.window) return true;
  g_state.display = d;
  g_state.window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  if (!g_state.window) return false;
  g_state.clipboard = XInternAtom(d, "CLIPBOARD", False);
  g_state.utf8 = XInternAtom(d, "UTF8_STRING", False);
  g_state.targets = XInternAtom(d, "TARGETS", False);
  g_state.text = XInternAtom(d, "TEXT", False);
  g_state.property = XInternAtom(d, "ZYR_CLIPBOARD", False);
  uiThreadAddXEventHandler(handleXEvent);
  return true;
}

void answerRequest(const XSelectionRequestEvent& request) {
  Display* d = g_state.display;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = d;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Old clients name no property: the target's name is used then.
  const Atom property = request.property != None ? request.property : request.target;
  if (request.target == g_state.targets) {
    Atom offered[4] = {g_state.targets, g_state.utf8, XA_STRING, g_state.text};
    const int count = g_state.hasText ? 4 : 1;
    XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), count);
    reply.property = property;
  } else if (g_state.hasText && (request.target == g_state.utf8 || request.target == XA_STRING ||
                                 request.target == g_state.text)) {
    const Atom type = request.target == g_state.text ? g_state.utf8 : request.target;
    XChangeProperty(d, request.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(g_state.content.data()),
                    static_cast<int>(g_state.content.size()));
    reply.property = property;
  }
  XSendEvent(d, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(d);
}

void handleXEvent(void* raw) {
  const XEvent& event = *static_cast<XEvent*>(raw);
  if (!g_state.window || event.xany.display != g_state.display || event.xany.window != g_state.window) return;
  if (event.type == SelectionRequest) answerRequest(event.xselectionrequest);
  else if (event.type == SelectionClear && event.xselectionclear.selection == g_state.clipboard) {
    g_state.content.clear();
    g_state.hasText = false;
  }
}

int32_t setOnDisplay(Display* d, const char* text) {
  if (!ensureWindow(d)) return 1;
  XSetSelectionOwner(d, g_state.clipboard, g_state.window, CurrentTime);
  if (XGetSelectionOwner(d, g_state.clipboard) != g_state.window) return 1;
  g_state.content = text;
  g_state.hasText = *text != 0;
  XFlush(d);
  return 0;
}

// Waits for the owner's answer to our conversion request. False on time-out.
bool awaitReply(Display* d, XEvent* out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  XFlush(d);
  for (;;) {
    if (XCheckTypedWindowEvent(d, g_state.window, SelectionNotify, out)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
    XPending(d);  // reads what arrived into the queue
  }
}

// Asks the owner for one text target. 1 text read, 0 refused, -1 no answer or unreadable.
int convert(Display* d, Atom target, std::string* out) {
  XDeleteProperty(d, g_state.window, g_state.property);
  XConvertSelection(d, g_state.clipboard, target, g_state.property, g_state.window, CurrentTime);
  XEvent reply;
  if (!awaitReply(d, &reply)) return -1;
  if (reply.xselection.property == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, g_state.window, g_state.property, 0, 0x7FFFFFF, True, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success) {
    return -1;
  }
  const bool incremental = type == XInternAtom(d, "INCR", False);
  if (data && format == 8 && !incremental) out->assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  // Texts sent incrementally are larger than this clipboard takes.
  return format == 8 && !incremental ? 1 : -1;
}

// 1 text, 0 empty, -1 unreadable or not text.
int getOnDisplay(Display* d, std::string* out) {
  if (!ensureWindow(d)) return -1;
  const Window owner = XGetSelectionOwner(d, g_state.clipboard);
  if (owner == None) return 0;
  if (owner == g_state.window) {
    if (!g_state.hasText) return 0;
    *out = g_state.content;
    return 1;
  }
  int result = convert(d, g_state.utf8, out);
  if (result == 0) result = convert(d, XA_STRING, out);
  // Something is there, but no text.
  return result == 0 ? -1 : result;
}

void* setOnUi(intptr_t text, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t, intptr_t, intptr_t) {
  const char* t = reinterpret_cast<const char*>(text);
  if (Display* d = display()) return reinterpret_cast<void*>(static_cast<intptr_t>(setOnDisplay(d, t)));
  g_state.content = t;
  g_state.hasText = *t != 0;
  return nullptr;
}

void* getOnUi(intptr_t buffer, intptr_t size, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t, intptr_t, intptr_t, intptr_t) {
  std::string text;
  int found;
  if (Display* d = display()) {
    found = getOnDisplay(d, &text);
  } else {
    found = g_state.hasText ? 1 : 0;
    text = g_state.content;
  }
  if (found <= 0) return reinterpret_cast<void*>(static_cast<intptr_t>(found));
  // The text ends at its first NUL, as a C text does.
  const size_t length = std::min(std::strlen(text.c_str()), static_cast<size_t>(size - 1));
  std::memcpy(reinterpret_cast<char*>(buffer), text.data(), length);
  reinterpret_cast<char*>(buffer)[length] = 0;
  return reinterpret_cast<void*>(static_cast<intptr_t>(length + 1));
}

void* dropOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
               intptr_t, intptr_t, intptr_t) {
  uiThreadRemoveXEventHandler(handleXEvent);
  if (g_state.window && g_state.display == display()) XDestroyWindow(g_state.display, g_state.window);
  g_state = ClipboardState{};
  return nullptr;
}

int32_t clipboardInit() { return 0; }
// The window goes with the registry, so a later connection never meets a window of an old one.
void clipboardTerminate() { runOnOsThread(dropOnUi, 0); }

}  // namespace

int32_t clipboardSetText(const char* text) {
  if (!text) return 1;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(runOnOsThread(setOnUi, 1, reinterpret_cast<intptr_t>(text))));
}

int32_t clipboardGetText(char* buffer, int32_t size) {
  if (!buffer || size < 1) {
    errorRaise(kId, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "buffer is null or its size is below 1");
    return -1;
  }
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(
      runOnOsThread(getOnUi, 2, reinterpret_cast<intptr_t>(buffer), static_cast<intptr_t>(size))));
}

const char* clipboardGetErrorString() { return errorGetString(kId); }
uint32_t clipboardGetError() { return errorGet(kId); }

void clipboardRegister() {
  using F = zyrFn;
  static const zyrFn kTable[] = {reinterpret_cast<F>(clipboardGetErrorString), reinterpret_cast<F>(clipboardGetError),
                                 reinterpret_cast<F>(clipboardSetText), reinterpret_cast<F>(clipboardGetText)};
  extRegisterOnce(kName, kTable, clipboardInit, clipboardTerminate, 0);
}
