// Text entry: a small modal X11 dialog on the UI thread, or its headless form.
#include "text_entry.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"
#include "entries.h"
#include "ext_register.h"
#include "extensions.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "zyr/zyr_table.h"

namespace {

constexpr char kName[] = "zyrOSReadString";
constexpr size_t kMaxText = TEXT_ENTRY_BUFFER_SIZE - 1;  // room for the terminator

// textEntryRead and textEntryReadDefault hand out this very address, so a caller that needs the
// text beyond the next request has to copy it.
char g_buffer[TEXT_ENTRY_BUFFER_SIZE];

// The given flag keeps "no answer set" apart from an answer that is an empty text; cancel stands
// for a null answer.
struct HeadlessAnswer {
  bool given = false;
  bool cancel = false;
  std::string text;
};
HeadlessAnswer g_answer;

struct Request {
  const char* prompt;
  const char* defaultText;
  int32_t flags;
};

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string cutUtf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx), the cut
  // would split a character, so it moves back. With max 1023 and a two-byte character at 1022 and
  // 1023, end becomes 1022 and the whole character goes.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Picks the sequence length from the size of the code point, then spreads its bits over a lead
// byte and continuation bytes of six bits each. For example 0xE9 becomes C3 A9.
void appendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Counts the bytes that start a character by passing over continuation bytes, so the two bytes C3
// A9 count as one.
size_t utf8Count(const std::string& text) {
  size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// ---- the X11 dialog ---------------------------------------------------------------------------------

constexpr int kWidth = 360, kHeight = 130;
constexpr int kFieldX = 12, kFieldY = 44, kFieldW = kWidth - 24, kFieldH = 24;
constexpr int kButtonW = 80, kButtonH = 26, kButtonY = kHeight - kButtonH - 12;
// Laid out from the right edge: OK covers 176 to 256 and Cancel 268 to 348, with 12 pixels between
// them and 12 at the edge.
constexpr int kOkX = kWidth - 2 * kButtonW - 24, kCancelX = kWidth - kButtonW - 12;

// runDialog's loop runs as long as the outcome is OUTCOME_OPEN; the key, button and close handling
// end it by setting one of the others.
enum Outcome { OUTCOME_OPEN, OUTCOME_OK, OUTCOME_CANCEL };

// Lives on the stack of runDialog. The event handler takes no context argument and reaches it
// through g_dialog.
struct Dialog {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;  // metrics of the GC's font, for centring labels
  Atom deleteWindow = 0;
  std::string text;  // the visible field's contents
  std::string hint;
  bool password = false;
  Outcome outcome = OUTCOME_OPEN;
};
Dialog* g_dialog;  // the open dialog; only the UI thread touches it

void drawButton(Dialog& d, int x, const char* label) {
  XDrawRectangle(d.display, d.window, d.gc, x, kButtonY, kButtonW, kButtonH);
  // Without font metrics the width counts as 0 and the label starts at the middle of the button.
  const int width = d.font ? XTextWidth(d.font, label, static_cast<int>(std::strlen(label))) : 0;
  XDrawString(d.display, d.window, d.gc, x + (kButtonW - width) / 2, kButtonY + 17, label,
              static_cast<int>(std::strlen(label)));
}

// Repaints the whole window from the Dialog's state, so any change to the text needs only another
// call.
void draw(Dialog& d) {
  XClearWindow(d.display, d.window);
  XDrawString(d.display, d.window, d.gc, kFieldX, 30, d.hint.c_str(), static_cast<int>(d.hint.size()));
  XDrawRectangle(d.display, d.window, d.gc, kFieldX, kFieldY, kFieldW, kFieldH);
  // One star for each character, not for each byte, so an accented letter shows as one.
  const std::string shown = d.password ? std::string(utf8Count(d.text), '*') : d.text;
  XDrawString(d.display, d.window, d.gc, kFieldX + 6, kFieldY + 17, shown.c_str(), static_cast<int>(shown.size()));
  drawButton(d, kOkX, "OK");
  drawButton(d, kCancelX, "Cancel");
  XFlush(d.display);
}

void keyPressed(Dialog& d, XKeyEvent& key) {
  char bytes[16];
  KeySym sym = NoSymbol;
  const int n = XLookupString(&key, bytes, sizeof bytes, &sym, nullptr);
  if (sym == XK_Return || sym == XK_KP_Enter) {
    d.outcome = OUTCOME_OK;
  } else if (sym == XK_Escape) {
    d.outcome = OUTCOME_CANCEL;
  } else if (sym == XK_BackSpace) {
    while (!d.text.empty() && (static_cast<unsigned char>(d.text.back()) & 0xC0) == 0x80) d.text.pop_back();
    // The loop above has removed the continuation bytes at the end; this takes the lead byte or
    // the ASCII character, so one key press deletes one whole character.
    if (!d.text.empty()) d.text.pop_back();
  } else {
    std::string typed;
    // Keysyms in this range are a Unicode code point plus 0x1000000: 0x10020AC gives 0x20AC,
    // stored as E2 82 AC. Other keys go by the bytes from XLookupString, without control
    // characters such as Tab.
    if (sym >= 0x1000100 && sym <= 0x110FFFF) appendUtf8(&typed, static_cast<uint32_t>(sym - 0x1000000));
    else
      for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x20 && bytes[i] != 0x7F)
          appendUtf8(&typed, static_cast<unsigned char>(bytes[i]));  // Latin-1
    // Typed input that doesn't fit is dropped as a whole, which keeps the text valid UTF-8 and
    // within the 1023 bytes that dialogOnUi can copy.
    if (d.text.size() + typed.size() <= kMaxText) d.text += typed;
  }
  if (d.outcome == OUTCOME_OPEN) draw(d);
}

void handleXEvent(void* raw) {
  Dialog* d = g_dialog;
  XEvent& event = *static_cast<XEvent*>(raw);
  // Events of other windows also come through here while the dialog is open and must be left
  // alone.
  if (!d || event.xany.display != d->display || event.xany.window != d->window) return;
  switch (event.type) {
    case Expose:
      // count tells how many Expose events are still to follow, so a series of them causes one
      // repaint.
      if (event.xexpose.count == 0) draw(*d);
      break;
    case KeyPress:
      keyPressed(*d, event.xkey);
      break;
    case ButtonPress: {
      const int x = event.xbutton.x, y = event.xbutton.y;
      if (y >= kButtonY && y <= kButtonY + kButtonH) {
        if (x >= kOkX && x <= kOkX + kButtonW) d->outcome = OUTCOME_OK;
        else if (x >= kCancelX && x <= kCancelX + kButtonW) d->outcome = OUTCOME_CANCEL;
      }
      break;
    }
    case ClientMessage:
      // For a window manager protocol message the first data word holds the protocol's atom. Only
      // the outcome is set here; runDialog destroys the window after its loop.
      if (static_cast<Atom>(event.xclient.data.l[0]) == d->deleteWindow) d->outcome = OUTCOME_CANCEL;
      break;
    default:
      break;
  }
}

// Runs the dialog in a nested loop of the UI thread. True when confirmed, with the text.
bool runDialog(Display* display, const Request& request, std::string* out) {
  Dialog d;
  d.display = display;
  d.password = (request.flags & 1) != 0;
  // The plain field holds the default; the password field, shown instead, starts empty.
  if (!d.password && request.defaultText) d.text = cutUtf8(request.defaultText, kMaxText);
  d.hint = textEntryHint(request.flags);
  const int screen = DefaultScreen(display);
  d.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 1,
                                 BlackPixel(display, screen), WhitePixel(display, screen));
  if (!d.window) return false;
  const std::string caption = request.prompt ? request.prompt : "";
  XStoreName(display, d.window, caption.c_str());
  XChangeProperty(display, d.window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
  d.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // Asks the window manager to send a message when the close box is used, which handleXEvent turns
  // into a cancel, instead of cutting the client off.
  XSetWMProtocols(display, d.window, &d.deleteWindow, 1);
  if (void* owner = zyrEdkGetHwnd()) XSetTransientForHint(display, d.window, static_cast<Window>(reinterpret_cast<uintptr_t>(owner)));
  XSizeHints size{};
  // Equal minimum and maximum sizes keep the window fixed, as the layout and the button hit tests
  // use constants.
  size.flags = PMinSize | PMaxSize;
  size.min_width = size.max_width = kWidth;
  size.min_height = size.max_height = kHeight;
  XSetWMNormalHints(display, d.window, &size);
  XSelectInput(display, d.window, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
  d.gc = XCreateGC(display, d.window, 0, nullptr);
  XSetForeground(display, d.gc, BlackPixel(display, screen));
  d.font = XQueryFont(display, XGContextFromGC(d.gc));
  // Set before the handler is added and the window is mapped, so that the first Expose already
  // finds the dialog.
  g_dialog = &d;
  uiThreadAddXEventHandler(handleXEvent);
  XMapRaised(display, d.window);
  XFlush(display);
  const int wake = uiThreadWakeFd();
  while (d.outcome == OUTCOME_OPEN) {
    // The 100 ms limit makes the loop dispatch even when neither descriptor becomes readable, for
    // instance when events already wait in Xlib's own queue.
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    ::poll(fds, wake >= 0 ? 2 : 1, 100);
    if (!uiThreadDispatchPending()) d.outcome = OUTCOME_CANCEL;  // the UI thread is ending
  }
  // The handler and the pointer go first, because d and its X resources end with this function.
  uiThreadRemoveXEventHandler(handleXEvent);
  g_dialog = nullptr;
  // The metrics came from a GC's id, not from a loaded font, so only the information is freed and
  // no font is unloaded.
  if (d.font) XFreeFontInfo(nullptr, d.font, 1);
  XFreeGC(display, d.gc);
  XDestroyWindow(display, d.window);
  XFlush(display);
  if (d.outcome != OUTCOME_OK) return false;
  *out = d.text;
  return true;
}

bool runHeadless(const Request& request, std::string* out) {
  bool confirmed = true;
  std::string text = (request.flags & 1) || !request.defaultText ? "" : request.defaultText;
  // A set answer replaces the default text, for password entry too, and stays in force until it is
  // cleared.
  if (g_answer.given) {
    confirmed = !g_answer.cancel;
    text = g_answer.text;
  }
  std::fprintf(stderr, "%s\n%s(no dialog shown; answered %s)\n", request.prompt ? request.prompt : "",
               textEntryHint(request.flags), confirmed ? "OK" : "Cancel");
  std::fflush(stderr);
  *out = cutUtf8(text, kMaxText);
  return confirmed;
}

// Runs on the thread that runOnOsThread picks, with the address of ask's Request in the first
// word. A null result means cancelled and leaves the buffer as ask cleared it.
void* dialogOnUi(intptr_t requestWord, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                 intptr_t, intptr_t, intptr_t, intptr_t) {
  const Request& request = *reinterpret_cast<const Request*>(requestWord);
  std::string text;
  Display* display = static_cast<Display*>(uiThreadDisplay());
  // A nested dialog loop would run on a thread that is no UI thread: only the headless form then.
  const bool windowed = display && uiThreadIsCurrent() && !configGetBool("SysDialogsHeadless", false);
  const bool confirmed = windowed ? runDialog(display, request, &text) : runHeadless(request, &text);
  if (!confirmed) return nullptr;
  // Both forms limit the text to kMaxText bytes, so the terminator has room.
  std::memcpy(g_buffer, text.data(), text.size());
  g_buffer[text.size()] = 0;
  return g_buffer;
}

const char* ask(const char* prompt, const char* defaultText, int32_t flags) {
  std::memset(g_buffer, 0, sizeof g_buffer);
  // Passed by address from this stack frame, which works because runOnOsThread comes back with the
  // finished result.
  const Request request{prompt, defaultText, flags};
  // Paired with threadSetResumed around a wait that lasts as long as the user takes; a return
  // between the two would leave the thread marked as suspended.
  threadSetSuspended();
  void* result = runOnOsThread(dialogOnUi, 1, reinterpret_cast<intptr_t>(&request));
  threadSetResumed();
  return static_cast<const char*>(result);
}

// Handed to extRegisterOnce as the terminate function; the buffer is static, so pointers returned
// earlier stay valid and then read as empty text.
void textEntryTerminate() { std::memset(g_buffer, 0, sizeof g_buffer); }

}  // namespace

// The result is never null, so callers can put it into a std::string or print it unchecked.
const char* textEntryHint(int32_t flags) {
  if (flags & 2) return "Please enter a valid Email address.";
  if (flags & 4) return "Please enter a valid URL.";
  return "";
}

const char* textEntryRead(const char* prompt, int32_t flags) { return ask(prompt, nullptr, flags); }

const char* textEntryReadDefault(const char* prompt, const char* defaultText, int32_t flags) {
  return ask(prompt, defaultText, flags);
}

// Null makes the headless form cancel, while "" confirms with an empty text.
void textEntrySetHeadlessAnswer(const char* answer) {
  g_answer.given = true;
  g_answer.cancel = answer == nullptr;
  g_answer.text = answer ? answer : "";
}

void textEntryClearHeadlessAnswer() { g_answer = HeadlessAnswer{}; }

void textEntryRegister() {
  using F = zyrFn;
  static const zyrFn kTable[] = {reinterpret_cast<F>(textEntryRead), reinterpret_cast<F>(textEntryReadDefault),
                                 reinterpret_cast<F>(textEntryRead), reinterpret_cast<F>(textEntryReadDefault)};
  extRegisterOnce(kName, kTable, nullptr, textEntryTerminate, 0);
}
