// The HUD's population bar as the drawn tests read it: its texts from the game's text box report
// (the movie's count, "/" and next threshold fields on the bar's row), the game's own follower
// count from the capture mode's "followers N" lines, and its fill from a picture.
#pragma once
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace drawn {

// The bar's three text fields as the report at or before the frame drew them (empty when not drawn
// or not readable). On the 1280 x 720 window the bar spans x 16..335, y 16..55: the count from
// x 26, the "/" from x 92, the threshold from x 108; the book icon's card number stands right of
// them.
struct PopulationBarTexts {
  std::string count, of, next;
};

inline PopulationBarTexts populationBarTexts(const std::string& log, int frame) {
  PopulationBarTexts bar;
  for (const TextBox& t : textBoxesAt(log, frame)) {
    if (!t.movie || !readable(t, 1280, 720) || t.box.top < 16 || t.box.bottom > 55) continue;
    if (t.box.left >= 20 && t.box.left < 80) bar.count = t.text;
    else if (t.box.left >= 80 && t.box.left < 104) bar.of = t.text;
    else if (t.box.left >= 104 && t.box.left < 200) bar.next = t.text;
  }
  return bar;
}

// The game's own follower count at the frame: the last "followers N" the capture mode logged at or
// before it; -1 when none was.
inline int gameFollowers(const std::string& log, int frame) {
  static const std::regex kLine("Capture frame ([0-9]+): followers ([0-9]+)");
  int count = -1;
  for (std::sregex_iterator m(log.begin(), log.end(), kLine), end; m != end; ++m) {
    if (std::stoi((*m)[1].str()) > frame) break;
    count = std::stoi((*m)[2].str());
  }
  return count;
}

// The fill's drawn width in pixels: its light green counted along a row below the texts, within
// the fill's 220 px from x 20.
constexpr int kPopulationFillLeft = 20, kPopulationFillWidth = 220, kPopulationFillRow = 50;

inline int populationFillWidth(const Image& image) {
  int n = 0;
  for (int x = kPopulationFillLeft; x < kPopulationFillLeft + kPopulationFillWidth; ++x) {
    const uint8_t* p = image.at(x, kPopulationFillRow);
    n += std::abs(p[0] - 105) < 14 && std::abs(p[1] - 187) < 14 && std::abs(p[2] - 105) < 14;
  }
  return n;
}

}  // namespace drawn
