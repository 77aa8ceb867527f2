// The image picker: an X11 file list on the UI thread, or the headless form.
#include "image_picker.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "ext_register.h"
#include "extensions.h"
#include "heap.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "zyr/zyr_table.h"

namespace {

constexpr char kName[] = "zyrImagePicker";
// The same hash selects the globals and the error state here, and extRegisterOnce checks for an
// existing extension by it, so all of them depend on kName.
constexpr uint32_t kId = zyrHashNameFolded(kName);
constexpr char kRaw[] = "raw://";
// sizeof counts the terminator, so this is 7 - 1 = 6.
constexpr size_t kRawLength = sizeof kRaw - 1;
constexpr int32_t kFilterOther = 7;

// The first count of the capacity records are in use. Each record's data is a block of its own,
// released together with the array by imagePickerClear.
struct PickerGlobals {
  ImagePickerResult* results;
  int32_t count;
  int32_t capacity;
};

PickerGlobals* globals() { return static_cast<PickerGlobals*>(zyrEdkGlobalsGet(kId)); }

// Raises the error and hands back the result the caller wants to return, since the failure value
// differs between functions: -1, 0 or 1.
int32_t fail(uint32_t code, const char* detail, int32_t result) {
  errorRaise(kId, code, ZYR_PRI_FAILURE, "%s", detail);
  return result;
}

// given tells an empty answer, which means cancelled, from no answer at all, which falls back to
// the setting.
struct HeadlessAnswer {
  bool given = false;
  std::vector<std::string> paths;
};
HeadlessAnswer g_answer;

// What the picker hands back: the chosen files' native paths; none when cancelled.
struct Picked {
  bool confirmed = false;
  std::vector<std::string> paths;
};

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// read counts as none.
bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- the X11 file list ---------------------------------------------------------------------------

constexpr int kWidth = 420, kHeight = 360, kRowHeight = 16, kListTop = 40, kButtonW = 80, kButtonH = 26;
// The list ends at 360 - 26 - 20 = 314, which leaves (314 - 40) / 16 = 17 whole rows. The buttons
// start at x 236 and 328, y 324.
constexpr int kListBottom = kHeight - kButtonH - 20;
constexpr int kVisibleRows = (kListBottom - kListTop) / kRowHeight;
constexpr int kOkX = kWidth - 2 * kButtonW - 24, kCancelX = kWidth - kButtonW - 12, kButtonY = kHeight - kButtonH - 10;

struct Entry {
  std::string name;
  bool folder;
  bool marked;
};

// State of one open dialog, held in runList's frame. The event handler changes it, and runList
// loops until outcome is no longer OPEN.
struct ListDialog {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Atom deleteWindow = 0;
  std::string folder;
  std::string patterns;
  std::string description;
  bool multiple = false;
  std::vector<Entry> entries;
  int cursor = 0;
  int top = 0;
  Time lastClick = 0;
  int lastClickRow = -1;
  enum { OPEN, OK, CANCEL } outcome = OPEN;
};
// The event handler receives nothing but the event, so it finds the dialog here. Null while no
// dialog is open.
ListDialog* g_list;

// Rebuilds the rows: "..", then folders, then matching files, each group sorted without regard to
// case. Marks are lost when the folder changes. A folder that cannot be opened still shows "..",
// so the user can go back.
void readFolder(ListDialog& d) {
  d.entries.clear();
  if (d.folder != "/") d.entries.push_back({"..", true, false});
  std::vector<Entry> folders, files;
  if (DIR* dir = ::opendir(d.folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      // Besides hidden names this drops the "." and ".." that readdir reports; the ".." row was
      // added above.
      if (name.empty() || name[0] == '.') continue;
      // The root is joined as an empty string, so that "/" and "a" give "/a" and not "//a".
      const std::string path = (d.folder == "/" ? "" : d.folder) + "/" + name;
      if (isFolder(path)) folders.push_back({name, true, false});
      else if (imagePickerMatches(name, d.patterns)) files.push_back({name, false, false});
    }
    ::closedir(dir);
  }
  auto byName = [](const Entry& a, const Entry& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  d.entries.insert(d.entries.end(), folders.begin(), folders.end());
  d.entries.insert(d.entries.end(), files.begin(), files.end());
  // The old positions refer to the previous rows and could lie past the end of a shorter list.
  d.cursor = 0;
  d.top = 0;
}

void drawList(ListDialog& d) {
  XClearWindow(d.display, d.window);
  const std::string heading = d.folder + "   [" + d.description + "]";
  XDrawString(d.display, d.window, d.gc, 10, 24, heading.c_str(), static_cast<int>(heading.size()));
  XDrawRectangle(d.display, d.window, d.gc, 8, kListTop - 2, kWidth - 16, kListBottom - kListTop + 4);
  for (int row = 0; row < kVisibleRows && d.top + row < static_cast<int>(d.entries.size()); ++row) {
    const Entry& e = d.entries[static_cast<size_t>(d.top + row)];
    const int y = kListTop + row * kRowHeight;
    std::string label = (e.marked ? "* " : "  ") + e.name + (e.folder ? "/" : "");
    if (d.top + row == d.cursor) XDrawRectangle(d.display, d.window, d.gc, 10, y, kWidth - 20, kRowHeight - 1);
    XDrawString(d.display, d.window, d.gc, 14, y + 12, label.c_str(), static_cast<int>(label.size()));
  }
  XDrawRectangle(d.display, d.window, d.gc, kOkX, kButtonY, kButtonW, kButtonH);
  XDrawString(d.display, d.window, d.gc, kOkX + 32, kButtonY + 17, "OK", 2);
  XDrawRectangle(d.display, d.window, d.gc, kCancelX, kButtonY, kButtonW, kButtonH);
  XDrawString(d.display, d.window, d.gc, kCancelX + 22, kButtonY + 17, "Cancel", 6);
  // The dialog loop waits in poll, which does not send Xlib's buffered requests, so they are sent
  // here.
  XFlush(d.display);
}

// Clamps the cursor to the rows and scrolls just far enough to show it: with 17 rows visible from
// top 0, moving to 17 makes top 1. In an empty list the cursor becomes 0, a row that does not
// exist, so users of the cursor check for an empty list first.
void moveCursor(ListDialog& d, int to) {
  const int last = static_cast<int>(d.entries.size()) - 1;
  d.cursor = std::max(0, std::min(to, last));
  if (d.cursor < d.top) d.top = d.cursor;
  if (d.cursor >= d.top + kVisibleRows) d.top = d.cursor - kVisibleRows + 1;
}

// Return or a double click on the cursor's row: a folder opens, a file confirms.
void activate(ListDialog& d) {
  if (d.entries.empty()) return;
  // This reference points into entries, which readFolder clears, so the new folder is worked out
  // completely before that call.
  const Entry& e = d.entries[static_cast<size_t>(d.cursor)];
  if (!e.folder) {
    d.outcome = ListDialog::OK;
    return;
  }
  if (e.name == "..") {
    // "/home/a" is cut at 5 and becomes "/home"; "/home" is cut at 0, where the result must be "/"
    // and not an empty string.
    const size_t cut = d.folder.find_last_of('/');
    d.folder = cut == 0 || cut == std::string::npos ? "/" : d.folder.substr(0, cut);
  } else {
    d.folder = (d.folder == "/" ? "" : d.folder) + "/" + e.name;
  }
  readFolder(d);
}

void listEvent(void* raw) {
  ListDialog* d = g_list;
  XEvent& event = *static_cast<XEvent*>(raw);
  // Events for other windows also end up here when the handler is called with them, so anything
  // not meant for the dialog's own window is left alone.
  if (!d || event.xany.display != d->display || event.xany.window != d->window) return;
  // count is the number of Expose events still to follow, so a series of them causes one redraw,
  // at the last.
  if (event.type == Expose && event.xexpose.count == 0) {
    drawList(*d);
    return;
  }
  // The close button only sends this message; the window stays until runList destroys it.
  if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == d->deleteWindow) {
    d->outcome = ListDialog::CANCEL;
    return;
  }
  if (event.type == KeyPress) {
    KeySym sym = NoSymbol;
    char bytes[8];
    XLookupString(&event.xkey, bytes, sizeof bytes, &sym, nullptr);
    if (sym == XK_Escape) d->outcome = ListDialog::CANCEL;
    else if (sym == XK_Return || sym == XK_KP_Enter) activate(*d);
    else if (sym == XK_Up) moveCursor(*d, d->cursor - 1);
    else if (sym == XK_Down) moveCursor(*d, d->cursor + 1);
    else if (sym == XK_space && d->multiple && !d->entries.empty() && !d->entries[static_cast<size_t>(d->cursor)].folder)
      d->entries[static_cast<size_t>(d->cursor)].marked ^= true;
  } else if (event.type == ButtonPress) {
    const int x = event.xbutton.x, y = event.xbutton.y;
    if (y >= kButtonY && y <= kButtonY + kButtonH) {
      // OK closes the dialog even when no file is marked; runList then decides what was picked.
      if (x >= kOkX && x <= kOkX + kButtonW) d->outcome = ListDialog::OK;
      else if (x >= kCancelX && x <= kCancelX + kButtonW) d->outcome = ListDialog::CANCEL;
    } else if (y >= kListTop && y < kListTop + kVisibleRows * kRowHeight) {
      // With top 3, a click at y 75 gives 3 + (75 - 40) / 16 = row 5. Rows past the last entry are
      // ignored below.
      const int row = d->top + (y - kListTop) / kRowHeight;
      if (row < static_cast<int>(d->entries.size())) {
        // Server times are in milliseconds, so a second press on the same row in under 400 ms is a
        // double click.
        const bool twice = row == d->lastClickRow && event.xbutton.time - d->lastClick < 400;
        moveCursor(*d, row);
        // activate may rebuild entries and leave this reference dangling, so e is used only on the
        // branch that does not call it.
        Entry& e = d->entries[static_cast<size_t>(row)];
        if (twice) activate(*d);
        else if (d->multiple && !e.folder) e.marked ^= true;
        d->lastClick = event.xbutton.time;
        // Forgetting the row after a double click keeps a third quick press from counting as
        // another one.
        d->lastClickRow = twice ? -1 : row;
      }
    }
  }
  if (d->outcome == ListDialog::OPEN) drawList(*d);
}

// Shows the dialog and handles events in a loop of its own, returning only when the user has
// decided or dispatching reports its end.
Picked runList(Display* display, const std::string& description, const std::string& patterns, bool multiple) {
  ListDialog d;
  d.display = display;
  d.description = description;
  d.patterns = patterns;
  d.multiple = multiple;
  char start[CONFIG_VALUE_MAX] = "";
  configGetStringDefault("ImagePickerFolder", start);
  const char* home = std::getenv("HOME");
  // The setting comes first, then HOME, then the root. Trailing slashes are removed next, as
  // "/home/" would otherwise yield "/home//a" and the step to the parent would cut at the wrong
  // slash.
  d.folder = start[0] ? start : home && *home ? home : "/";
  while (d.folder.size() > 1 && d.folder.back() == '/') d.folder.pop_back();
  readFolder(d);
  const int screen = DefaultScreen(display);
  d.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 1,
                                 BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, d.window, "Open");
  d.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, d.window, &d.deleteWindow, 1);
  if (void* owner = zyrEdkGetHwnd()) XSetTransientForHint(display, d.window, static_cast<Window>(reinterpret_cast<uintptr_t>(owner)));
  XSelectInput(display, d.window, ExposureMask | KeyPressMask | ButtonPressMask);
  d.gc = XCreateGC(display, d.window, 0, nullptr);
  XSetForeground(display, d.gc, BlackPixel(display, screen));
  // The dialog must be reachable and the handler added before the window is mapped, or the first
  // Expose could arrive with nobody to draw it.
  g_list = &d;
  uiThreadAddXEventHandler(listEvent);
  XMapRaised(display, d.window);
  XFlush(display);
  const int wake = uiThreadWakeFd();
  // poll sees only the socket, not events Xlib has already read into its queue. Dispatching on
  // every turn, at the latest after 100 ms, keeps those from waiting for new input.
  while (d.outcome == ListDialog::OPEN) {
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    ::poll(fds, wake >= 0 ? 2 : 1, 100);
    if (!uiThreadDispatchPending()) d.outcome = ListDialog::CANCEL;
  }
  // The handler and the pointer go before d leaves scope, so that no later event reaches a dead
  // dialog.
  uiThreadRemoveXEventHandler(listEvent);
  g_list = nullptr;
  XFreeGC(display, d.gc);
  XDestroyWindow(display, d.window);
  XFlush(display);
  Picked picked;
  if (d.outcome != ListDialog::OK) return picked;
  const std::string base = d.folder == "/" ? "" : d.folder;
  // Marked files take precedence; the file under the cursor counts only when none is marked. With
  // OK on a folder and no marks nothing is picked, which is the same as cancelling.
  for (const Entry& e : d.entries)
    if (e.marked) picked.paths.push_back(base + "/" + e.name);
  if (picked.paths.empty() && !d.entries.empty() && !d.entries[static_cast<size_t>(d.cursor)].folder)
    picked.paths.push_back(base + "/" + d.entries[static_cast<size_t>(d.cursor)].name);
  picked.confirmed = !picked.paths.empty();
  return picked;
}

Picked runHeadless(bool multiple) {
  Picked picked;
  if (g_answer.given) {
    picked.paths = g_answer.paths;
  } else {
    char setting[CONFIG_VALUE_MAX] = "";
    configGetStringDefault("ImagePickerFiles", setting);
    std::string list = setting;
    // Splits at '|' and skips empty pieces, so "a.png||b.png" gives two paths. After the last
    // piece start is set to the length, which ends the loop.
    for (size_t start = 0; start < list.size();) {
      const size_t bar = list.find('|', start);
      const std::string path = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (!path.empty()) picked.paths.push_back(path);
      start = bar == std::string::npos ? list.size() : bar + 1;
    }
  }
  if (!multiple && picked.paths.size() > 1) picked.paths.resize(1);
  picked.confirmed = !picked.paths.empty();
  std::fprintf(stderr, "zyrImagePicker: no file dialog shown; %zu file(s) %s\n", picked.paths.size(),
               picked.confirmed ? "picked" : "(cancelled)");
  return picked;
}

// Carries the question to the UI thread and the answer back. It lives in imagePickerPick's frame
// and travels as an address in one integer argument.
struct PickRequest {
  int32_t filter;
  bool multiple;
  Picked picked;
};

// Only the first of the twelve words is used. The filter must have at least one pair, as pairs[0]
// is read unchecked; imagePickerPick turns away filters without one beforehand.
void* pickOnUi(intptr_t word, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
               intptr_t, intptr_t, intptr_t) {
  auto* request = reinterpret_cast<PickRequest*>(word);
  const auto pairs = imagePickerFilter(request->filter);
  Display* display = static_cast<Display*>(uiThreadDisplay());
  const bool windowed = display && uiThreadIsCurrent() && !configGetBool("SysDialogsHeadless", false);
  request->picked = windowed ? runList(display, pairs[0].first, pairs[0].second, request->multiple)
                             : runHeadless(request->multiple);
  return nullptr;
}

// Adds one result; 1 when memory ran out (reported, nothing added).
int addResult(PickerGlobals* g, const std::string& text, size_t nativeLength) {
  // Room grows by one record at a time. The array and capacity change only after the reallocation
  // succeeded, so a failure leaves the earlier results as they were.
  if (g->count == g->capacity) {
    auto* grown = static_cast<ImagePickerResult*>(
        zyrReallocOS(g->results, sizeof(ImagePickerResult) * static_cast<size_t>(g->capacity + 1), false));
    if (!grown) return fail(ZYR_ERR_MEM, "ZYR_IMAGEPICKER_ERR_MEM", 1);
    g->results = grown;
    ++g->capacity;
  }
  // A native path of 10 characters gives 16 + 10 + 1 = 27 bytes: the prefixed text fills the first
  // 16 and the rest stays zero, which also ends the string. The record's size is all 27.
  const size_t size = text.size() + nativeLength + 1;
  auto* data = static_cast<char*>(zyrMallocOS(size, false));
  if (!data) return fail(ZYR_ERR_MEM, "ZYR_IMAGEPICKER_ERR_MEM", 1);
  std::memset(data, 0, size);
  std::memcpy(data, text.c_str(), text.size());
  g->results[g->count++] = ImagePickerResult{imagePickerKindOf(data), data, static_cast<int32_t>(size), 1};
  return 0;
}

// Other unknown filters pass here; they are stopped by the empty list from imagePickerFilter,
// which gives -1 without raising an error.
bool argumentsBad(int32_t filter, int32_t single) { return filter == kFilterOther || single < 0; }

int32_t pickerInit() {
  imagePickerClear();
  return 0;
}

void pickerTerminate() { imagePickerClear(); }

}  // namespace

int32_t imagePickerKindOf(const char* path) {
  static const std::pair<const char*, int32_t> kKinds[] = {
      {".jpg", IMAGE_KIND_JPEG},  {".jpeg", IMAGE_KIND_JPEG}, {".png", IMAGE_KIND_PNG},   {".bmp", IMAGE_KIND_BMP},
      {".gif", IMAGE_KIND_GIF},   {".3gp", IMAGE_KIND_VIDEO}, {".mp4", IMAGE_KIND_VIDEO}, {".avi", IMAGE_KIND_VIDEO},
      {".m4v", IMAGE_KIND_VIDEO}, {".divx", IMAGE_KIND_VIDEO}};
  if (!path || !std::strchr(path, '.')) return IMAGE_KIND_UNKNOWN;
  const size_t length = std::strlen(path);
  for (const auto& [extension, kind] : kKinds) {
    const size_t n = std::strlen(extension);
    // The length check keeps the pointer from falling before the start of a path shorter than the
    // extension.
    if (length >= n && strcasecmp(path + length - n, extension) == 0) return kind;
  }
  return IMAGE_KIND_UNKNOWN;
}

// Pairs of description and patterns, of which the file list uses the first. An empty result marks
// a filter that does not exist.
std::vector<std::pair<std::string, std::string>> imagePickerFilter(int32_t filter) {
  const std::pair<std::string, std::string> all{"All (*.*)", "*.*"};
  switch (filter) {
    case 0: return {all};
    case 1: return {{"Jpeg File (*.jpg; *.jpeg)", "*.jpg;*.jpeg"}, all};
    case 2: return {{"Portable Network Graphics (*.png)", "*.png"}, all};
    case 3: return {{"Bitmap File (*.bmp)", "*.bmp"}, all};
    case 4: return {{"Graphics Interface Format (*.gif)", "*.gif"}, all};
    case 5: return {{"Video File (*.mp4 *.mpeg *.gp3)", "*.mp4;*.mpeg;*.gp3"}, all};
    case 6: return {{"Image File (*.jpg *.gif *.png *.bmp)", "*.jpg;*.jpeg;*.gif;*.png;*.bmp"}};
    default: return {};
  }
}

// Tests the patterns between semicolons one by one: "A.JPEG" fails "*.jpg" but ends like "*.jpeg",
// case ignored. A pattern without a leading star matches nothing, so empty patterns match no name.
bool imagePickerMatches(const std::string& name, const std::string& patterns) {
  for (size_t start = 0; start <= patterns.size();) {
    const size_t end = std::min(patterns.find(';', start), patterns.size());
    const std::string pattern = patterns.substr(start, end - start);
    if (pattern == "*.*" || pattern == "*") return true;
    if (pattern.size() > 1 && pattern[0] == '*') {
      const std::string tail = pattern.substr(1);
      if (name.size() >= tail.size() && strcasecmp(name.c_str() + name.size() - tail.size(), tail.c_str()) == 0)
        return true;
    }
    start = end + 1;
  }
  return false;
}

const char* imagePickerGetErrorString() { return errorGetString(kId); }
uint32_t imagePickerGetError() { return errorGet(kId); }

// Waits for the user and returns the number of files added, 0 when cancelled and -1 on failure.
// New results are appended to those of earlier picks until imagePickerClear.
int32_t imagePickerPick(int32_t filter, int32_t single) {
  if (argumentsBad(filter, single)) return fail(ZYR_ERR_PARAM, "ZYR_IMAGEPICKER_ERR_PARAM", -1);
  if (imagePickerFilter(filter).empty()) return -1;
  PickerGlobals* g = globals();
  if (!g) return fail(ZYR_ERR_UNAVAIL, "ZYR_IMAGEPICKER_ERR_UNAVAIL", -1);
  // Only a single of exactly 1 limits the choice to one file; 0 and larger values allow several.
  PickRequest request{filter, single != 1, {}};
  // The thread counts as suspended just for the wait, so the two calls must stay paired with no
  // return between them. The request is read afterwards, which needs pickOnUi to have finished.
  threadSetSuspended();
  runOnOsThread(pickOnUi, 1, reinterpret_cast<intptr_t>(&request));
  threadSetResumed();
  const Picked& picked = request.picked;
  if (!picked.confirmed) return fail(IMAGE_PICKER_ERR_CANCELLED, "ZYR_IMAGEPICKER_ERR_CANCELLED", 0);
  if (picked.paths.size() == 1) {
    const std::string& path = picked.paths[0];
    if (path.size() > IMAGE_PICKER_PATH_MAX) return -1;
    // A folder can only come from a headless answer or setting, as the dialog returns files; it
    // adds nothing and raises no error.
    if (isFolder(path)) return 0;
    // A result that could not be kept is a failure, not one file added.
    return addResult(g, kRaw + path, path.size()) == 0 ? 1 : -1;
  }
  int32_t added = 0;
  for (const std::string& path : picked.paths) {
    if (path.size() + kRawLength > IMAGE_PICKER_PATH_MAX) return fail(ZYR_ERR_MEM, "ZYR_IMAGEPICKER_ERR_MEM", -1);
    if (addResult(g, kRaw + path, path.size()) == 0) ++added;
  }
  return added;
}

int32_t imagePickerPickOther(int32_t filter, int32_t single) {
  if (argumentsBad(filter, single)) return fail(ZYR_ERR_PARAM, "ZYR_IMAGEPICKER_ERR_PARAM", -1);
  return -1;
}

int32_t imagePickerCount() {
  const PickerGlobals* g = globals();
  return g ? g->count : 0;
}

// The pointer leads into the array itself: a later pick may move the array and imagePickerClear
// frees it, so it must not be kept across either.
ImagePickerResult* imagePickerResult(int32_t index) {
  PickerGlobals* g = globals();
  if (!g || !g->results || index < 0 || index >= g->count) {
    fail(ZYR_ERR_PARAM, "ZYR_IMAGEPICKER_ERR_PARAM", 0);
    return nullptr;
  }
  return &g->results[index];
}

// The data blocks are freed before the array that holds their addresses. Zeroing the record
// afterwards keeps a second call, such as the one at termination, from freeing them again.
int32_t imagePickerClear() {
  PickerGlobals* g = globals();
  if (!g) return 0;
  for (int32_t i = 0; i < g->count; ++i) zyrFreeOS(g->results[i].data);
  zyrFreeOS(g->results);
  *g = PickerGlobals{};
  return 0;
}

int32_t imagePickerSaveToGallery(const void* data, int32_t size) {
  (void)data;
  (void)size;
  return fail(ZYR_ERR_UNAVAIL, "save to gallery is only supported on iOS", 1);
}

// The answer holds for every later headless pick until it is cleared; an empty list makes those
// picks end as cancelled.
void imagePickerSetHeadlessAnswer(const std::vector<std::string>& paths) {
  g_answer.given = true;
  g_answer.paths = paths;
}

void imagePickerClearHeadlessAnswer() { g_answer = HeadlessAnswer{}; }

void imagePickerRegister() {
  using F = zyrFn;
  static const zyrFn kTable[] = {
      reinterpret_cast<F>(imagePickerGetErrorString), reinterpret_cast<F>(imagePickerGetError),
      reinterpret_cast<F>(imagePickerPick),           reinterpret_cast<F>(imagePickerPickOther),
      reinterpret_cast<F>(imagePickerCount),          reinterpret_cast<F>(imagePickerResult),
      reinterpret_cast<F>(imagePickerClear),          reinterpret_cast<F>(imagePickerSaveToGallery)};
  // The last argument is the size of the globals block, which globals() then reads as a
  // PickerGlobals.
  extRegisterOnce(kName, kTable, pickerInit, pickerTerminate, sizeof(PickerGlobals));
}
