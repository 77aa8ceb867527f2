// The texts of a screen as the game laid them out (its text box report, "ReportTextBoxes = 1"):
// each line the bitmap font drew and each text field the movie runtime drew, with its box in
// window pixels. A screen passes when no two of its texts overprint each other, but for the pairs a
// screen lays over one another on purpose (listed by the test, each with its reason).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"

namespace drawn {

// The setting that turns the report on.
constexpr const char* kReportTextBoxes = "ReportTextBoxes = 1\n";

// The settings of a run whose texts are read and whose frames a person's input reaches one by one:
// the seeded clock stepped a quarter second a frame, the text box report, the matched run's loading
// allowance, any settings more, the frames captured ("150,215") and the frames held, holdFirst to
// last. Built in steps: GCC 12 reads the one-expression form as a bounds fault in some callers.
inline std::string heldRunSettings(const std::string& more, const std::string& captured, int holdFirst, int last) {
  std::string settings = "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\n";
  settings += kReportTextBoxes;
  settings += kMatchedRunSettings;
  settings += more;
  settings += "CaptureFrames = " + captured;
  settings += "\nCaptureHoldFrames = " + std::to_string(holdFirst) + "-" + std::to_string(last) + "\n";
  return settings;
}

struct TextBox {
  Box box;
  int alpha = 0;
  bool movie = false;
  bool cut = false;  // a movie text field whose text runs out of it
  std::string text;
};

// The texts of the last report in the log made at or before the frame (any frame when -1); empty
// when there is none.
inline std::vector<TextBox> textBoxesAt(const std::string& log, int frame = -1) {
  static const std::regex kHead("Text boxes at frame (-?[0-9]+): ([0-9]+)");
  static const std::regex kLine(
      "Text box (-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+) alpha ([0-9]+) (font|movie|movie cut): ([^\n]*)");
  std::vector<TextBox> boxes;
  size_t chosen = std::string::npos;
  for (std::sregex_iterator m(log.begin(), log.end(), kHead), end; m != end; ++m)
    if (frame < 0 || std::stoi((*m)[1].str()) <= frame) chosen = static_cast<size_t>(m->position(0));
  if (chosen == std::string::npos) return boxes;
  std::smatch head;
  const std::string rest = log.substr(chosen);
  std::regex_search(rest, head, kHead);
  const int count = std::stoi(head[2].str());
  std::istringstream lines(rest);
  std::string line;
  std::getline(lines, line);
  while (static_cast<int>(boxes.size()) < count && std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, kLine)) continue;
    TextBox b;
    b.box = Box{std::stoi(m[1].str()), std::stoi(m[2].str()), std::stoi(m[3].str()) - 1, std::stoi(m[4].str()) - 1};
    b.alpha = std::stoi(m[5].str());
    b.movie = m[6].str() != "font";
    b.cut = m[6].str() == "movie cut";
    b.text = m[7].str();
    boxes.push_back(b);
  }
  return boxes;
}

// Two texts a screen lays over one another on purpose: a text matching first over one matching
// second (either way round); ".*" for any text.
struct Overlay {
  const char* first;
  const char* second;
  const char* why;
};

// The texts the one-game screens lay over others by a fixed layout: the keyboard page's action
// names stand a fixed share of its box apart (8 %) at a fixed text scale (0.8), so one line's
// descenders and the next line's capitals share up to three rows of pixels. The page's layout is
// fixed; its texts stay readable. And the menu panel is drawn over the open god-power bar: the
// Statue of Fertility's price, after its long title, lies under the panel's left edge, hidden by
// it, where the options' first arrow or the keyboard page's first line stands on the panel.
inline const std::vector<Overlay> kScreenOverlays = {
    {"(Move|Rotate|Zoom|Open) [A-Za-z]+", "(Move|Rotate|Zoom|Open) [A-Za-z]+",
     "the keyboard page's lines stand a fixed 8 % of its box apart"},
    {"[0-9]+", "<|(Move|Rotate|Zoom|Open) [A-Za-z]+", "a bar slot's price under the menu panel, which covers it"},
};

// Texts that can be read: at least a quarter opaque and within the window.
inline bool readable(const TextBox& t, int width, int height) {
  return t.alpha >= 64 && t.box.right >= 0 && t.box.bottom >= 0 && t.box.left < width && t.box.top < height;
}

// The pairs of readable texts whose boxes share more than a sliver (two pixels each way), but for
// the overlays; one line each.
inline std::vector<std::string> overprints(const std::vector<TextBox>& boxes, const std::vector<Overlay>& overlays,
                                           int width = 1280, int height = 720) {
  constexpr int kSliver = 2;
  std::vector<std::string> found;
  auto allowed = [&](const TextBox& a, const TextBox& b) {
    for (const Overlay& o : overlays) {
      const std::regex first(o.first), second(o.second);
      if ((std::regex_match(a.text, first) && std::regex_match(b.text, second)) ||
          (std::regex_match(b.text, first) && std::regex_match(a.text, second)))
        return true;
    }
    return false;
  };
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const TextBox &a = boxes[i], &b = boxes[j];
      if (!readable(a, width, height) || !readable(b, width, height)) continue;
      const int w = std::min(a.box.right, b.box.right) - std::max(a.box.left, b.box.left) + 1;
      const int h = std::min(a.box.bottom, b.box.bottom) - std::max(a.box.top, b.box.top) + 1;
      if (w <= kSliver || h <= kSliver || allowed(a, b)) continue;
      std::ostringstream line;
      line << "\"" << a.text << "\" (" << a.box.left << "," << a.box.top << ".." << a.box.right << "," << a.box.bottom
           << ") and \"" << b.text << "\" (" << b.box.left << "," << b.box.top << ".." << b.box.right << ","
           << b.box.bottom << ") share " << w << " x " << h << " px";
      found.push_back(line.str());
    }
  return found;
}

// The screen's texts as its last report before the frame gave them (-1: the log's last report):
// some were drawn, none runs out of its field and none overprints another but for the overlays.
inline void expectTextsApart(const std::string& name, const std::string& log, int frame,
                             const std::vector<Overlay>& overlays = {}) {
  const std::vector<TextBox> boxes = textBoxesAt(log, frame);
  ASSERT_FALSE(boxes.empty()) << name << ": no text box report at or before frame " << frame;
  for (const TextBox& t : boxes)
    if (t.cut && readable(t, 1280, 720)) ADD_FAILURE() << name << ": \"" << t.text << "\" runs out of its field";
  for (const std::string& o : overprints(boxes, overlays)) ADD_FAILURE() << name << ": " << o;
}

// Every text box report of the log by the frame that made it, read in one pass: the screen's texts
// at a frame are those of the last report at or before it (a report is made when they change).
struct TextBoxReports {
  std::map<int, std::vector<TextBox>> byFrame;
  const std::vector<TextBox>& at(int frame) const {
    static const std::vector<TextBox> kNone;
    auto it = byFrame.upper_bound(frame);
    return it == byFrame.begin() ? kNone : std::prev(it)->second;
  }
};

inline TextBoxReports readTextBoxReports(const std::string& log) {
  static const std::regex kLine(
      "Text box (-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+) alpha ([0-9]+) (font|movie|movie cut): ([^\n]*)");
  static const std::string kHead = "Text boxes at frame ";
  TextBoxReports reports;
  std::vector<TextBox>* current = nullptr;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (const size_t at = line.find(kHead); at != std::string::npos) {
      current = &reports.byFrame[std::atoi(line.c_str() + at + kHead.size())];
      current->clear();
      continue;
    }
    std::smatch m;
    if (!current || line.find("Text box ") == std::string::npos || !std::regex_search(line, m, kLine)) continue;
    TextBox b;
    b.box = Box{std::stoi(m[1].str()), std::stoi(m[2].str()), std::stoi(m[3].str()) - 1, std::stoi(m[4].str()) - 1};
    b.alpha = std::stoi(m[5].str());
    b.movie = m[6].str() != "font";
    b.cut = m[6].str() == "movie cut";
    b.text = m[7].str();
    current->push_back(b);
  }
  return reports;
}

// The frames in which a readable text (at least a quarter opaque) containing the words was drawn,
// from the text box report: one pass over the log.
inline std::vector<int> framesShowing(const std::string& log, const std::string& words) {
  std::vector<int> frames;
  int frame = -1;
  std::istringstream lines(log);
  std::string line;
  static const std::string kHead = "Text boxes at frame ", kBox = "Text box ";
  while (std::getline(lines, line)) {
    if (const size_t at = line.find(kHead); at != std::string::npos) {
      frame = std::atoi(line.c_str() + at + kHead.size());
      continue;
    }
    const size_t box = line.find(kBox), alpha = line.find(" alpha ");
    if (box == std::string::npos || alpha == std::string::npos || line.find(words, alpha) == std::string::npos) continue;
    if (std::atoi(line.c_str() + alpha + 7) >= 64 && (frames.empty() || frames.back() != frame)) frames.push_back(frame);
  }
  return frames;
}

inline bool anyWithin(const std::vector<int>& frames, int from, int to) {
  for (int f : frames)
    if (f >= from && f <= to) return true;
  return false;
}

}  // namespace drawn
