/*
 * Reads the text palette into one Scheme per colour scheme, then lays all of them side by side in
 * a single texel grid that can be saved as a picture. ParsePalette works in two passes: the first
 * only collects key colours and table entries, since a ramp can be blended only once all its keys
 * are known; the second checks each scheme and fills its four columns. The caller's palette is
 * replaced only when both passes succeed.
 */
#include "palette.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "image/bitmap.h"
#include "land_files.h"
#include "source_lines.h"

namespace databuild {

namespace {

constexpr int kLayers = 64;
// The position of a name is both its index in Scheme::keys and its column in the picture, so
// reordering the names moves the colours.
const char* const kRamps[] = {"base", "fourth", "beautified", "blighted"};

// What the text has said about one scheme so far. Table, further and road entries that the text
// leaves out stay 0, which is black, while missing ramp keys are checked in ParsePalette.
struct Scheme {
  std::map<int, uint32_t> keys[4];  // per ramp: layer -> colour
  uint32_t tables[3][6] = {};
  uint32_t further[3] = {};
  uint32_t roads[3] = {};
};

bool readColour(const std::string& word, uint32_t& colour) {
  if (word.size() != 6) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(word.c_str(), &end, 16);
  // Stopping before the end means a character that is not hexadecimal, as in "12G456".
  if (*end != 0) return false;
  colour = static_cast<uint32_t>(value);
  return true;
}

bool readIndex(const std::string& word, int low, int high, int& index) {
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 10);
  if (word.empty() || *end != 0 || value < low || value > high) return false;
  index = static_cast<int>(value);
  return true;
}

// Blends each eight-bit channel on its own. The difference is signed so that a channel can fall,
// and the division drops the fraction: from 32 to 16, step 1 of 3 gives 32 - 5 = 27. steps must
// not be 0, and step must lie between 0 and steps, or a channel could spill into its neighbour.
uint32_t blend(uint32_t a, uint32_t b, int step, int steps) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = (a >> shift) & 255, cb = (b >> shift) & 255;
    out |= static_cast<uint32_t>(ca + (cb - ca) * step / steps) << shift;
  }
  return out;
}

// Finds the first key at or above the layer and blends from the key below it. With keys at 10 and
// 20, layer 13 is step 3 of 10, layer 4 takes the colour of key 10 and layer 25 that of key 20.
// keys must not be empty, because std::prev needs an element to step back to.
uint32_t rampAt(const std::map<int, uint32_t>& keys, int layer) {
  auto above = keys.lower_bound(layer);
  if (above == keys.end()) return std::prev(above)->second;
  if (above->first == layer || above == keys.begin()) return above->second;
  auto below = std::prev(above);
  return blend(below->second, above->second, layer - below->first, above->first - below->first);
}

// One line of a scheme; the fault in error when it has one.
bool schemeLine(Scheme& s, const std::string& keyword, const std::vector<std::string>& w, std::string& error) {
  int index = 0, which = 0;
  uint32_t colour = 0;
  for (int r = 0; r < 4; ++r) {
    if (keyword != kRamps[r]) continue;
    if (w.size() != 2 || !readIndex(w[0], 0, kLayers - 1, index) || !readColour(w[1], colour)) {
      error = "takes a layer from 0 to 63 and a colour RRGGBB";
      return false;
    }
    // A repeated layer replaces the earlier colour.
    s.keys[r][index] = colour;
    return true;
  }
  if (keyword == "table") {
    if (w.size() != 3 || !readIndex(w[0], 1, 3, which) || !readIndex(w[1], 0, 5, index) || !readColour(w[2], colour)) {
      error = "takes a table from 1 to 3, an entry from 0 to 5 and a colour RRGGBB";
      return false;
    }
    s.tables[which - 1][index] = colour;
    return true;
  }
  if (keyword == "further" || keyword == "road") {
    const bool road = keyword == "road";
    // Roads count from 0 but further colours from 1, hence the two ranges here and the - 1 when
    // storing.
    if (w.size() != 2 || !readIndex(w[0], road ? 0 : 1, road ? 2 : 3, which) || !readColour(w[1], colour)) {
      error = road ? "takes a road from 0 to 2 and a colour RRGGBB" : "takes a colour from 1 to 3 and a colour RRGGBB";
      return false;
    }
    (road ? s.roads[which] : s.further[which - 1]) = colour;
    return true;
  }
  error = "unknown entry \"" + keyword + "\"";
  return false;
}

}  // namespace

bool ParsePalette(const std::string& text, Palette& palette, std::string& error) {
  std::vector<Scheme> schemes;
  const bool read = ForEachSourceLine(text, error, [&](int, const std::string& line, std::string& fault) {
    std::istringstream words(line);
    std::string keyword, word;
    words >> keyword;
    std::vector<std::string> w;
    while (words >> word) w.push_back(word);
    if (keyword == "scheme") {
      int index = 0;
      // The number must equal the count of schemes read so far, so gaps, repeats and a first
      // scheme other than 0 are refused.
      if (w.size() != 1 || !readIndex(w[0], 0, PALETTE_SCHEMES_MAX - 1, index) || index != static_cast<int>(schemes.size()))
        fault = "schemes are numbered 0, 1, ... in order, at most 16";
      else
        schemes.emplace_back();
    } else if (schemes.empty()) {
      fault = "comes before the first scheme";
    } else {
      // The result is not looked at: schemeLine fills fault whenever it fails, and the test below
      // goes by that text.
      schemeLine(schemes.back(), keyword, w, fault);
    }
    if (fault.empty()) return true;
    fault = keyword + ": " + fault;
    return false;
  });
  if (!read) return false;
  if (schemes.empty()) {
    error = "no scheme";
    return false;
  }
  Palette made{static_cast<int>(schemes.size()), {}};
  const int width = 4 * made.schemes;
  made.texels.assign(static_cast<size_t>(width) * PALETTE_ROWS, 0);
  for (int c = 0; c < made.schemes; ++c) {
    const Scheme& s = schemes[static_cast<size_t>(c)];
    // Must come before the ramps are filled, as rampAt cannot take an empty map. Only ramp 1,
    // "fourth", may lack keys.
    for (int r = 0; r < 4; ++r)
      if (s.keys[r].empty() && r != 1) {
        error = "scheme " + std::to_string(c) + " has no " + kRamps[r] + " colours";
        return false;
      }
    // Addresses a texel within this scheme's own columns: with two schemes the width is 8, so row
    // 3, column 2 of scheme 1 is texel 3 * 8 + 4 + 2 = 30.
    auto at = [&](int row, int column) -> uint32_t& { return made.texels[static_cast<size_t>(row) * width + 4 * c + column]; };
    // Layers run upwards while rows run down, so row 0 takes layer 63 and row 63 takes layer 0.
    for (int row = 0; row < kLayers; ++row)
      for (int r = 0; r < 4; ++r) at(row, r) = rampAt(s.keys[r].empty() ? s.keys[0] : s.keys[r], kLayers - 1 - row);
    // The tables skip column 1, which stays 0 from row 64 down.
    static const int kTableColumns[3] = {0, 2, 3};
    for (int t = 0; t < 3; ++t) {
      for (int i = 0; i < 6; ++i) at(64 + i, kTableColumns[t]) = s.tables[t][i];
      at(70, kTableColumns[t]) = s.further[t];
    }
    for (int i = 0; i < 3; ++i) at(71 + i, 0) = s.roads[i];
  }
  palette = std::move(made);
  return true;
}

bool WritePalettePicture(const Palette& palette, const std::string& path) {
  CQxBitmap image;
  image.SetFormat(CQxBitmap::ABGR_8888);  // bytes R, G, B, A
  image.SetWidth(static_cast<uint16_t>(4 * palette.schemes));
  image.SetHeight(PALETTE_ROWS);
  image.SetBuffers(nullptr, 0, nullptr);
  if (!image.m_texels) return false;
  for (int y = 0; y < PALETTE_ROWS; ++y)
    for (int x = 0; x < 4 * palette.schemes; ++x) {
      const uint32_t c = palette.texels[static_cast<size_t>(y) * 4 * palette.schemes + x];
      uint8_t* texel = image.m_texels + static_cast<size_t>(y) * image.m_pitch + x * 4;
      // The texel value holds red in its high byte, while the image wants red first in memory.
      texel[0] = static_cast<uint8_t>(c >> 16);
      texel[1] = static_cast<uint8_t>(c >> 8);
      texel[2] = static_cast<uint8_t>(c);
      texel[3] = 255;
    }
  return MakeFolderOf(path) && image.SavePng(path.c_str());
}

}  // namespace databuild
