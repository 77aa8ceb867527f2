// The error dialog on X11 and its headless form: see x11_dialog.h.
#include "x11_dialog.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Layout of the dialog in pixels.
constexpr int kBandHeight = 60;                 // the white heading band
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonsFromBottom = 35;
constexpr int kTextLeft = 20;
constexpr int kTextTop = 70;
constexpr int kExtraWidth = 57;                 // client width = text width + this
constexpr int kExtraHeight = 110;               // client height = text height + this
constexpr int kScrollBarWidth = 16;
constexpr int kMinHeight = 200;
constexpr int kMinWidth = 300;
constexpr int kIconFromRight = 62;
constexpr int kTextRightMargin = 5;
constexpr size_t kLinkMax = 511;                // characters of a web address opened

constexpr unsigned long kFace = 0xF0F0F0;
constexpr unsigned long kWhite = 0xFFFFFF;
constexpr unsigned long kBlack = 0x000000;
constexpr unsigned long kShadow = 0xA0A0A0;
constexpr unsigned long kDarkShadow = 0x696969;
constexpr unsigned long kLinkColour = 0x0000EE;
constexpr unsigned long kIconColour = 0xD03030;
constexpr unsigned long kFocusColour = 0x3070D0;
constexpr unsigned long kGreyText = 0x909090;

struct Line {
  size_t start;
  size_t length;
};

struct Span {
  size_t start;
  size_t end;
};

struct Button {
  int result;
  std::string label;  // shown without the '&' of its mnemonic
  bool visible;
  int x, y;
};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool startsWithNoCase(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix)
    if (lowerAscii(*s) != *prefix) return false;
  return true;
}

bool isLinkEnd(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7F || c == '"' || c == '<' || c == '>';
}

// The web addresses in the text.
std::vector<Span> findLinks(const std::string& text) {
  std::vector<Span> spans;
  for (size_t i = 0; i < text.size();) {
    const char* p = text.c_str() + i;
    if ((i == 0 || isLinkEnd(text[i - 1]) || text[i - 1] == '(') &&
        (startsWithNoCase(p, "http://") || startsWithNoCase(p, "https://"))) {
      size_t end = i;
      while (end < text.size() && !isLinkEnd(text[end])) ++end;
      while (end > i && std::strchr(".,;:)!?'", text[end - 1])) --end;
      spans.push_back({i, end});
      i = end;
    } else {
      ++i;
    }
  }
  return spans;
}

std::string stripMnemonic(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p)
    if (*p != '&') out += *p;
  return out;
}

// A busy server refuses or resets a new connection for a moment: try again for a second.
Display* openDisplay() {
  for (int attempt = 0;; ++attempt) {
    errno = 0;
    if (Display* d = XOpenDisplay(nullptr)) return d;
    if ((errno != EAGAIN && errno != ECONNRESET && errno != EINTR) || attempt == 50) return nullptr;
    ::usleep(20000);
  }
}

class Dialog {
 public:
  explicit Dialog(const ErrorDialogSetup& setup) : setup_(setup) {}
  ~Dialog() { close(); }

  int run() {
    if (!open()) return -1;
    while (result_ < 0) {
      while (result_ < 0 && XPending(d_) > 0) {
        XEvent event;
        XNextEvent(d_, &event);
        handle(event);
      }
      if (result_ >= 0) break;
      XFlush(d_);
      pollfd fds[2];
      int n = 0;
      fds[n++] = {ConnectionNumber(d_), POLLIN, 0};
      if (setup_.wakeFd >= 0 && setup_.onWake) fds[n++] = {setup_.wakeFd, POLLIN, 0};
      constexpr int kCloseCheckMs = 100;
      if (::poll(fds, n, setup_.closeRequested ? kCloseCheckMs : -1) < 0 && errno != EINTR) break;
      if (n > 1 && (fds[1].revents & POLLIN)) setup_.onWake();
      if (setup_.closeRequested && setup_.closeRequested()) return ERROR_DIALOG_QUIT;
    }
    return result_ < 0 ? errorDialogDefaultAnswer(setup_) : result_;
  }

 private:
  bool open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    d_ = openDisplay();
    if (!d_) return false;
    screen_ = DefaultScreen(d_);
    font_ = XLoadQueryFont(d_, "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso8859-1");
    if (!font_) font_ = XLoadQueryFont(d_, "fixed");
    if (!font_) return false;
    lineHeight_ = font_->ascent + font_->descent;

    original_ = setup_.text ? setup_.text : "";
    for (char c : original_) {
      if (c == '\t') shown_ += "    ";
      else if (c != '\r') shown_ += c;
    }
    links_ = findLinks(shown_);
    makeButtons();

    const int screenWidth = DisplayWidth(d_, screen_);
    const int screenHeight = DisplayHeight(d_, screen_);
    const int maxTextWidth = screenWidth / 2;
    const int maxTextHeight = screenHeight * 4 / 5;
    wrap(maxTextWidth - kTextRightMargin);
    int textWidth = kTextRightMargin;
    for (const Line& l : lines_) {
      const int w = XTextWidth(font_, shown_.c_str() + l.start, static_cast<int>(l.length));
      if (w + kTextRightMargin > textWidth) textWidth = w + kTextRightMargin;
    }
    if (textWidth > maxTextWidth) textWidth = maxTextWidth;
    int textHeight = static_cast<int>(lines_.size()) * lineHeight_;
    if (textHeight > maxTextHeight) {
      textHeight = maxTextHeight;
      scrolls_ = true;
    }
    width_ = textWidth + kExtraWidth + (scrolls_ ? kScrollBarWidth : 0);
    if (width_ < kMinWidth) width_ = kMinWidth;
    height_ = textHeight + kExtraHeight;
    initialHeight_ = height_;

    const Window root = RootWindow(d_, screen_);
    win_ = XCreateSimpleWindow(d_, root, (screenWidth - width_) / 2, (screenHeight - height_) / 2,
                               static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                               kBlack, kFace);
    layout();
    gc_ = XCreateGC(d_, win_, 0, nullptr);
    XSetFont(d_, gc_, font_->fid);
    setProperties();
    XSelectInput(d_, win_,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                     StructureNotifyMask | FocusChangeMask);
    XMapRaised(d_, win_);
    XFlush(d_);
    return true;
  }

  void close() {
    if (!d_) return;
    if (menu_) XDestroyWindow(d_, menu_);
    if (gc_) XFreeGC(d_, gc_);
    if (win_) XDestroyWindow(d_, win_);
    if (font_) XFreeFont(d_, font_);
    XCloseDisplay(d_);
    d_ = nullptr;
  }

  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  void setProperties() {
    const Atom utf8 = atom("UTF8_STRING");
    XStoreName(d_, win_, setup_.caption ? setup_.caption : "");
    const std::string caption = setup_.caption ? setup_.caption : "";
    XChangeProperty(d_, win_, atom("_NET_WM_NAME"), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.c_str()),
                    static_cast<int>(caption.size()));
    XClassHint cls;
    char resName[] = "zyr_release";
    char resClass[] = "ZyrErrorDialog";
    cls.res_name = resName;
    cls.res_class = resClass;
    XSetClassHint(d_, win_, &cls);
    Atom protocols[] = {atom("WM_DELETE_WINDOW")};
    XSetWMProtocols(d_, win_, protocols, 1);
    XSizeHints* size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize | PPosition;
    size->min_width = size->max_width = width_;
    size->min_height = kMinHeight < initialHeight_ ? kMinHeight : initialHeight_;
    size->max_height = initialHeight_;
    XSetWMNormalHints(d_, win_, size);
    XFree(size);
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | XUrgencyHint;  // urgency makes the window flash
    hints->input = True;
    XSetWMHints(d_, win_, hints);
    XFree(hints);
    const Atom dialogType = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(d_, win_, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialogType), 1);
    const Atom attention = atom("_NET_WM_STATE_DEMANDS_ATTENTION");
    XChangeProperty(d_, win_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&attention), 1);
    XChangeProperty(d_, win_, atom("_ZYR_DIALOG_TEXT"), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(original_.c_str()),
                    static_cast<int>(original_.size()));
    std::string labels;
    for (const Button& b : buttons_)
      if (b.visible) labels += (labels.empty() ? "" : "|") + b.label;
    XChangeProperty(d_, win_, atom("_ZYR_DIALOG_BUTTONS"), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(labels.c_str()),
                    static_cast<int>(labels.size()));
  }

  void makeButtons() {
    buttons_[0] = {ERROR_DIALOG_BREAK, setup_.debuggerAttached ? "Break" : "Abort", setup_.buttonSet >= 1, 0, 0};
    buttons_[1] = {ERROR_DIALOG_CONTINUE, "Continue", true, 0, 0};
    buttons_[2] = {ERROR_DIALOG_IGNORE_ALL, stripMnemonic("&Ignore All"), setup_.buttonSet >= 2, 0, 0};
    const int answer = errorDialogDefaultAnswer(setup_);
    for (int i = 0; i < 3; ++i)
      if (buttons_[i].visible && buttons_[i].result == answer) focus_ = i;
  }

  // Breaks the text into lines no wider than limit, at blanks where possible.
  void wrap(int limit) {
    lines_.clear();
    size_t i = 0;
    const size_t n = shown_.size();
    while (i <= n) {
      const size_t end = shown_.find('\n', i) == std::string::npos ? n : shown_.find('\n', i);
      if (end == i) lines_.push_back({i, 0});
      size_t start = i;
      while (start < end) {
        int width = 0;
        size_t j = start;
        size_t lastBlank = std::string::npos;
        while (j < end) {
          width += XTextWidth(font_, shown_.c_str() + j, 1);
          if (width > limit) break;
          if (shown_[j] == ' ') lastBlank = j;
          ++j;
        }
        if (j == end) {
          lines_.push_back({start, end - start});
          start = end;
        } else if (lastBlank != std::string::npos && lastBlank > start) {
          lines_.push_back({start, lastBlank - start});
          start = lastBlank + 1;
        } else {
          const size_t take = j > start ? j - start : 1;
          lines_.push_back({start, take});
          start += take;
        }
      }
      i = end + 1;
    }
    if (lines_.empty()) lines_.push_back({0, 0});
  }

  int textAreaWidth() const { return width_ - 2 * kTextLeft; }
  int textAreaHeight() const { return height_ - kExtraHeight; }
  int visibleLines() const {
    const int n = textAreaHeight() / (lineHeight_ > 0 ? lineHeight_ : 1);
    return n > 0 ? n : 1;
  }
  void clampScroll() {
    const int most = static_cast<int>(lines_.size()) - visibleLines();
    if (scrollTop_ > most) scrollTop_ = most;
    if (scrollTop_ < 0) scrollTop_ = 0;
  }

  void layout() {
    const int y = height_ - kButtonsFromBottom;
    if (setup_.buttonSet == 1) {
      buttons_[0].x = width_ / 2 - 77;
      buttons_[1].x = width_ / 2 + 7;
    } else {
      buttons_[0].x = width_ / 2 - 120;
      buttons_[1].x = width_ / 2 - 35;
      buttons_[2].x = width_ / 2 + 50;
    }
    for (Button& b : buttons_) b.y = y;
    clampScroll();
  }

  int buttonAt(int x, int y) const {
    for (int i = 0; i < 3; ++i) {
      const Button& b = buttons_[i];
      if (b.visible && x >= b.x && x < b.x + kButtonWidth && y >= b.y && y < b.y + kButtonHeight)
        return i;
    }
    return -1;
  }

  bool inTextArea(int x, int y) const {
    return x >= kTextLeft && x < kTextLeft + textAreaWidth() && y >= kTextTop &&
           y < kTextTop + textAreaHeight();
  }

  // The link under a point of the text area, or -1.
  int linkAt(int x, int y) const {
    const int row = (y - kTextTop) / lineHeight_ + scrollTop_;
    if (row < 0 || row >= static_cast<int>(lines_.size())) return -1;
    const Line& l = lines_[static_cast<size_t>(row)];
    int left = kTextLeft;
    for (size_t k = 0; k < l.length; ++k) {
      const size_t at = l.start + k;
      const int w = XTextWidth(font_, shown_.c_str() + at, 1);
      if (x >= left && x < left + w) {
        for (size_t s = 0; s < links_.size(); ++s)
          if (at >= links_[s].start && at < links_[s].end) return static_cast<int>(s);
        return -1;
      }
      left += w;
    }
    return -1;
  }

  void drawTextLine(const Line& l, int x, int baseline) {
    size_t k = 0;
    while (k < l.length) {
      const size_t at = l.start + k;
      int link = -1;
      for (size_t s = 0; s < links_.size(); ++s)
        if (at >= links_[s].start && at < links_[s].end) link = static_cast<int>(s);
      size_t run = 1;
      while (k + run < l.length) {
        const size_t next = at + run;
        int nextLink = -1;
        for (size_t s = 0; s < links_.size(); ++s)
          if (next >= links_[s].start && next < links_[s].end) nextLink = static_cast<int>(s);
        if (nextLink != link) break;
        ++run;
      }
      const int w = XTextWidth(font_, shown_.c_str() + at, static_cast<int>(run));
      XSetForeground(d_, gc_, link >= 0 ? kLinkColour : kBlack);
      XDrawString(d_, win_, gc_, x, baseline, shown_.c_str() + at, static_cast<int>(run));
      if (link >= 0) XDrawLine(d_, win_, gc_, x, baseline + 1, x + w - 1, baseline + 1);
      x += w;
      k += run;
    }
  }

  void drawButton(int i) {
    const Button& b = buttons_[i];
    if (!b.visible) return;
    const bool down = pressed_ == i;
    XSetForeground(d_, gc_, kFace);
    XFillRectangle(d_, win_, gc_, b.x, b.y, kButtonWidth, kButtonHeight);
    XSetForeground(d_, gc_, down ? kDarkShadow : kWhite);
    XDrawLine(d_, win_, gc_, b.x, b.y, b.x + kButtonWidth - 1, b.y);
    XDrawLine(d_, win_, gc_, b.x, b.y, b.x, b.y + kButtonHeight - 1);
    XSetForeground(d_, gc_, down ? kWhite : kDarkShadow);
    XDrawLine(d_, win_, gc_, b.x, b.y + kButtonHeight - 1, b.x + kButtonWidth - 1, b.y + kButtonHeight - 1);
    XDrawLine(d_, win_, gc_, b.x + kButtonWidth - 1, b.y, b.x + kButtonWidth - 1, b.y + kButtonHeight - 1);
    if (focus_ == i) {
      XSetForeground(d_, gc_, kFocusColour);
      XDrawRectangle(d_, win_, gc_, b.x - 2, b.y - 2, kButtonWidth + 3, kButtonHeight + 3);
    }
    const int w = XTextWidth(font_, b.label.c_str(), static_cast<int>(b.label.size()));
    XSetForeground(d_, gc_, kBlack);
    XDrawString(d_, win_, gc_, b.x + (kButtonWidth - w) / 2 + (down ? 1 : 0),
                b.y + (kButtonHeight + font_->ascent - font_->descent) / 2 + (down ? 1 : 0),
                b.label.c_str(), static_cast<int>(b.label.size()));
  }

  void draw() {
    XSetForeground(d_, gc_, kFace);
    XFillRectangle(d_, win_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    XSetForeground(d_, gc_, kWhite);
    XFillRectangle(d_, win_, gc_, 0, 0, static_cast<unsigned>(width_), kBandHeight);
    XSetForeground(d_, gc_, kBlack);
    static const char kHeading[] = "An Error Has Occurred";
    static const char kSubHeading[] = "See below for details";
    // The heading is drawn twice, one pixel apart, for a bold face from any font.
    XDrawString(d_, win_, gc_, 18, 11 + font_->ascent, kHeading, sizeof kHeading - 1);
    XDrawString(d_, win_, gc_, 19, 11 + font_->ascent, kHeading, sizeof kHeading - 1);
    XDrawString(d_, win_, gc_, 36, 26 + font_->ascent, kSubHeading, sizeof kSubHeading - 1);
    // The icon: a red disc with an exclamation mark.
    const int ix = width_ - kIconFromRight + 13;
    XSetForeground(d_, gc_, kIconColour);
    XFillArc(d_, win_, gc_, ix, 12, 36, 36, 0, 360 * 64);
    XSetForeground(d_, gc_, kWhite);
    XFillRectangle(d_, win_, gc_, ix + 16, 19, 5, 15);
    XFillRectangle(d_, win_, gc_, ix + 16, 37, 5, 5);
    // The etched line under the band.
    XSetForeground(d_, gc_, kShadow);
    XDrawLine(d_, win_, gc_, 0, kBandHeight, width_, kBandHeight);
    XSetForeground(d_, gc_, kWhite);
    XDrawLine(d_, win_, gc_, 0, kBandHeight + 1, width_, kBandHeight + 1);

    XRectangle clip = {static_cast<short>(kTextLeft), static_cast<short>(kTextTop),
                       static_cast<unsigned short>(textAreaWidth() > 0 ? textAreaWidth() : 0),
                       static_cast<unsigned short>(textAreaHeight() > 0 ? textAreaHeight() : 0)};
    XSetClipRectangles(d_, gc_, 0, 0, &clip, 1, Unsorted);
    const int shownLines = visibleLines();
    for (int r = 0; r < shownLines; ++r) {
      const size_t row = static_cast<size_t>(scrollTop_ + r);
      if (row >= lines_.size()) break;
      drawTextLine(lines_[row], kTextLeft, kTextTop + r * lineHeight_ + font_->ascent);
    }
    XSetClipMask(d_, gc_, None);
    if (scrolls_) {
      const int trackX = kTextLeft + textAreaWidth() - kScrollBarWidth;
      const int trackH = textAreaHeight();
      XSetForeground(d_, gc_, kShadow);
      XDrawRectangle(d_, win_, gc_, trackX, kTextTop, kScrollBarWidth - 1, trackH > 0 ? trackH - 1 : 0);
      const int total = static_cast<int>(lines_.size());
      const int thumbH = total > 0 ? trackH * visibleLines() / total : trackH;
      const int thumbY = total > 0 ? kTextTop + trackH * scrollTop_ / total : kTextTop;
      XSetForeground(d_, gc_, kDarkShadow);
      XFillRectangle(d_, win_, gc_, trackX + 2, thumbY + 1, kScrollBarWidth - 4,
                     static_cast<unsigned>(thumbH > 4 ? thumbH - 2 : 2));
    }
    for (int i = 0; i < 3; ++i) drawButton(i);
  }

  void copyText() {
    XSetSelectionOwner(d_, atom("CLIPBOARD"), win_, CurrentTime);
    XSetSelectionOwner(d_, XA_PRIMARY, win_, CurrentTime);
  }

  void answerSelection(const XSelectionRequestEvent& r) {
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.display = r.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = None;
    const Atom property = r.property != None ? r.property : r.target;
    const Atom utf8 = atom("UTF8_STRING");
    const Atom targets = atom("TARGETS");
    const Atom text = atom("TEXT");
    if (r.target == targets) {
      const Atom list[] = {targets, utf8, XA_STRING, text};
      XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list), 4);
      reply.property = property;
    } else if (r.target == utf8 || r.target == XA_STRING || r.target == text) {
      XChangeProperty(d_, r.requestor, property, r.target == text ? utf8 : r.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(original_.c_str()),
                      static_cast<int>(original_.size()));
      reply.property = property;
    }
    XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  }

  void openMenu(int rootX, int rootY) {
    closeMenu();
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = kWhite;
    attributes.border_pixel = kDarkShadow;
    menu_ = XCreateWindow(d_, RootWindow(d_, screen_), rootX, rootY, 80, 22, 1, CopyFromParent,
                          InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attributes);
    XChangeProperty(d_, menu_, atom("_ZYR_DIALOG_MENU"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("Copy"), 4);
    XSelectInput(d_, menu_, ExposureMask | ButtonPressMask | ButtonReleaseMask);
    XMapRaised(d_, menu_);
  }

  void closeMenu() {
    if (!menu_) return;
    XDestroyWindow(d_, menu_);
    menu_ = 0;
  }

  void drawMenu() {
    // Greyed when there is nothing to copy.
    XSetForeground(d_, gc_, original_.empty() ? kGreyText : kBlack);
    XDrawString(d_, menu_, gc_, 8, 4 + font_->ascent, "Copy", 4);
  }

  void handle(XEvent& e) {
    if (menu_ && e.xany.window == menu_) {
      if (e.type == Expose) drawMenu();
      if (e.type == ButtonPress) {
        if (!original_.empty()) copyText();
        closeMenu();
      }
      return;
    }
    switch (e.type) {
      case MapNotify:
        XSetInputFocus(d_, win_, RevertToParent, CurrentTime);
        break;
      case Expose:
        if (e.xexpose.count == 0) draw();
        break;
      case ConfigureNotify:
        if (e.xconfigure.width != width_ || e.xconfigure.height != height_) {
          width_ = e.xconfigure.width;
          height_ = e.xconfigure.height;
          layout();
          draw();
        }
        break;
      case ButtonPress: {
        const int x = e.xbutton.x, y = e.xbutton.y;
        if (menu_) {
          closeMenu();
          break;
        }
        if (e.xbutton.button == Button1) {
          pressed_ = buttonAt(x, y);
          if (pressed_ >= 0) {
            drawButton(pressed_);
          } else if (inTextArea(x, y)) {
            const int link = linkAt(x, y);
            if (link >= 0) {
              const Span& s = links_[static_cast<size_t>(link)];
              const std::string url = shown_.substr(s.start, s.end - s.start).substr(0, kLinkMax);
              dialogOpenLink(url.c_str());
            }
          }
        } else if (e.xbutton.button == Button3 && inTextArea(x, y)) {
          openMenu(e.xbutton.x_root, e.xbutton.y_root);
        } else if ((e.xbutton.button == Button4 || e.xbutton.button == Button5) && scrolls_) {
          scrollTop_ += e.xbutton.button == Button4 ? -3 : 3;
          clampScroll();
          draw();
        }
        break;
      }
      case ButtonRelease:
        if (e.xbutton.button == Button1 && pressed_ >= 0) {
          const int i = pressed_;
          pressed_ = -1;
          if (buttonAt(e.xbutton.x, e.xbutton.y) == i) result_ = buttons_[i].result;
          else drawButton(i);
        }
        break;
      case KeyPress: {
        const KeySym key = XLookupKeysym(&e.xkey, 0);
        if (menu_ && key == XK_Escape) {
          closeMenu();
        } else if (key == XK_Return || key == XK_KP_Enter || key == XK_space) {
          result_ = buttons_[focus_].result;
        } else if (key == XK_Tab || key == XK_ISO_Left_Tab || key == XK_Left || key == XK_Right) {
          const int step = (key == XK_ISO_Left_Tab || key == XK_Left || (e.xkey.state & ShiftMask)) ? 2 : 1;
          do focus_ = (focus_ + step) % 3;
          while (!buttons_[focus_].visible);
          draw();
        } else if ((e.xkey.state & ControlMask) && (key == XK_c || key == XK_C)) {
          copyText();
        } else if (scrolls_ && (key == XK_Up || key == XK_Down || key == XK_Prior || key == XK_Next)) {
          const int page = visibleLines();
          scrollTop_ += key == XK_Up ? -1 : key == XK_Down ? 1 : key == XK_Prior ? -page : page;
          clampScroll();
          draw();
        }
        // Escape does not close the dialog: only its buttons do.
        break;
      }
      case SelectionRequest:
        answerSelection(e.xselectionrequest);
        break;
      default:
        break;  // the close box (WM_DELETE_WINDOW) does nothing either
    }
  }

  ErrorDialogSetup setup_;
  Display* d_ = nullptr;
  int screen_ = 0;
  Window win_ = 0;
  Window menu_ = 0;
  GC gc_ = nullptr;
  XFontStruct* font_ = nullptr;
  int lineHeight_ = 13;
  std::string original_;  // the text as given (copied to the clipboard)
  std::string shown_;     // tabs widened, carriage returns dropped
  std::vector<Line> lines_;
  std::vector<Span> links_;
  Button buttons_[3];
  int focus_ = 1;
  int pressed_ = -1;
  int result_ = -1;
  int width_ = 0;
  int height_ = 0;
  int initialHeight_ = 0;
  bool scrolls_ = false;
  int scrollTop_ = 0;
};

void* reapChild(void* arg) {
  const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

}  // namespace

int errorDialogDefaultAnswer(const ErrorDialogSetup& setup) {
  if (setup.buttonSet <= 0) return ERROR_DIALOG_CONTINUE;
  if (setup.buttonSet == 1 && setup.defaultButton == ERROR_DIALOG_IGNORE_ALL) return ERROR_DIALOG_BREAK;
  if (setup.defaultButton < 0 || setup.defaultButton > 2) return ERROR_DIALOG_BREAK;
  return setup.defaultButton;
}

int errorDialogRun(const ErrorDialogSetup& setup) {
  Dialog dialog(setup);
  return dialog.run();
}

int errorDialogHeadless(const ErrorDialogSetup& setup) {
  const int answer = errorDialogDefaultAnswer(setup);
  const char* label = answer == ERROR_DIALOG_CONTINUE   ? "Continue"
                      : answer == ERROR_DIALOG_IGNORE_ALL ? "Ignore All"
                      : setup.debuggerAttached            ? "Break"
                                                          : "Abort";
  std::fprintf(stderr, "%s: An Error Has Occurred\n%s\n(no dialog shown; answered \"%s\")\n",
               setup.caption ? setup.caption : "", setup.text ? setup.text : "", label);
  std::fflush(stderr);
  return answer;
}

bool dialogOpenLink(const char* url, const char* program) {
  if (!url) return false;
  if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) return false;
  const size_t length = std::strlen(url);
  if (length > kLinkMax) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c <= ' ' || c == 0x7F) return false;
  }
  if (!program) program = "xdg-open";
  std::string programCopy = program;
  std::string urlCopy = url;
  char* argv[] = {programCopy.data(), urlCopy.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  pthread_t reaper;
  if (pthread_create(&reaper, nullptr, reapChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0)
    pthread_detach(reaper);
  return true;
}
