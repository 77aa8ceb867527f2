/*
 * Collects the text boxes of a frame and logs the list when it differs from the last one logged.
 * TextBoxReportStart reads the setting and, when it is on, installs movieText as observer, which
 * forwards movie texts to NoteTextBox. That appends to the shared frame list, which
 * TextBoxReportFrameEnd compares, logs and empties, so it must run after the frame's last text.
 */
#include "frame/text_boxes.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "flash/movie_render.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr size_t kTextShown = 80;
constexpr int32_t kSettingMax = 256;  // what the configuration may write

struct TextBox {
  int32_t left, top, right, bottom;
  uint32_t alpha;
  char source;
  // A fixed array rather than a string: the module defines no symbol of the host's C++ runtime,
  // and a string's out-of-line members would be such symbols.
  char text[kTextShown + 1];
  // Compares the whole text array, bytes past the terminator too, so boxes must start zero-filled
  // for equal texts to match.
  bool operator==(const TextBox&) const = default;
};

struct TextBoxReportState {
  bool on = false;
  std::vector<TextBox> frame;
  std::vector<TextBox> logged;
  bool everLogged = false;
};
TextBoxReportState g_boxes;

void reset() {
  movie::SetTextBoxObserver(nullptr);
  g_boxes = TextBoxReportState{};
}
GAME_RESET_HOOK(TextBoxReportState, reset);

void movieText(float left, float top, float right, float bottom, float alpha, bool cut, const char* text) {
  NoteTextBox(left, top, right, bottom, static_cast<uint32_t>(std::lround(alpha * 255.0f)), cut ? 'C' : 'M', text, -1);
}

}  // namespace

void TextBoxReportStart() {
  reset();
  char text[kSettingMax] = {};
  g_boxes.on = zyrConfigGetString("ZYR", "ReportTextBoxes", text) == 0 && std::atoi(text) != 0;
  if (!g_boxes.on) return;
  movie::SetTextBoxObserver(movieText);
  LogPrint(LOG_FRAMEWORK, "Text box report on");
}

bool IsTextBoxReportOn() { return g_boxes.on; }

void NoteTextBox(float left, float top, float right, float bottom, uint32_t alpha, char source, const char* text,
                 int32_t count) {
  if (!g_boxes.on || !text) return;
  const size_t length = count < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(count));
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
  // An empty text also passes this test and is dropped.
  if (std::all_of(text, text + length, blank)) return;
  // Rounds outward so the box still covers the text: 10.2 to 20.1 becomes 10 to 21.
  TextBox box{static_cast<int32_t>(std::floor(left)), static_cast<int32_t>(std::floor(top)),
              static_cast<int32_t>(std::ceil(right)), static_cast<int32_t>(std::ceil(bottom)), alpha, source, {}};
  // Copies at most 80 bytes, leaving the zeroed last one as terminator; line breaks become spaces
  // so a box stays on one log line.
  for (size_t i = 0; i < std::min(length, kTextShown); ++i)
    box.text[i] = text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  g_boxes.frame.push_back(box);
}

void TextBoxReportFrameEnd(int32_t frame) {
  if (!g_boxes.on) return;
  // Without everLogged, a first frame with no texts would equal the empty logged list and go
  // unreported.
  if (!g_boxes.everLogged || g_boxes.frame != g_boxes.logged) {
    LogPrint(LOG_FRAMEWORK, "Text boxes at frame %d: %d", frame, static_cast<int32_t>(g_boxes.frame.size()));
    for (const TextBox& b : g_boxes.frame)
      LogPrint(LOG_FRAMEWORK, "Text box %d,%d,%d,%d alpha %u %s: %s", b.left, b.top, b.right, b.bottom, b.alpha,
               b.source == 'F' ? "font" : b.source == 'M' ? "movie" : "movie cut", b.text);
    g_boxes.logged = g_boxes.frame;
    g_boxes.everLogged = true;
  }
  g_boxes.frame.clear();
}
