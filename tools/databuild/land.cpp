/*
 * Turns a text description into map layers by applying one shape per line to a whole-map grid.
 * ParseLand splits each line into a keyword and numbers and hands them to a Parser, which checks
 * them and writes into a local Land. Heights and densities only ever rise under overlapping
 * shapes, apart from the sea, which resets every height. Gem patches and the check of start cells
 * wait for finish, which needs the final heights. The caller's Land is replaced only when
 * everything has passed.
 */
#include "land.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "source_lines.h"

namespace databuild {

namespace {

struct Ellipse {
  double cx, cy, rx, ry;
};

// Reads every remaining word of the line as a number; false at the first word that is not one.
bool readNumbers(std::istringstream& words, std::vector<double>& out, std::string& bad) {
  std::string word;
  while (words >> word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // Refuses a word with no number in it, one with leftover characters such as "12x", and
    // infinities or NaN, which would slip through later range checks or break the casts to int.
    if (end == word.c_str() || *end != 0 || !std::isfinite(value)) {
      bad = word;
      return false;
    }
    out.push_back(value);
  }
  return true;
}

bool isWhole(double v) { return v == std::floor(v); }

// The ellipse's rim at the cell's angle, as a fraction of its radii; wobbling rims give the coast
// bays and headlands instead of a plain oval.
double rimAt(double dx, double dy, double wobble, double lobes, double phase) {
  if (wobble == 0) return 1.0;
  const double angle = std::atan2(dy, dx);
  // The weights 0.6 and 0.4 add up to 1, so the rim stays between 1 - wobble and 1 + wobble. With
  // wobble below 0.5 it stays above 0.5, and reach can divide by it.
  return 1.0 + wobble * (0.6 * std::sin(lobes * angle + phase) + 0.4 * std::sin((2 * lobes + 1) * angle + 1.7 * phase));
}

// The cell's distance from the centre in rim units (1 on the rim).
double reach(const Ellipse& e, int x, int y, double wobble = 0, double lobes = 0, double phase = 0) {
  // The half measures from the cell's centre. With cx 10 and rx 2, column 11 lies at 0.75 and is
  // inside, while column 12 lies at 1.25 and is outside.
  const double dx = (x + 0.5 - e.cx) / e.rx;
  const double dy = (y + 0.5 - e.cy) / e.ry;
  return std::sqrt(dx * dx + dy * dy) / rimAt(dx, dy, wobble, lobes, phase);
}

// Keeps the larger of the old and new values, so the order of overlapping shapes does not matter.
// Callers must pass a cell on the map and a value that fits a byte.
void raise(std::vector<uint8_t>& layer, int x, int y, int value) {
  uint8_t& cell = layer[static_cast<size_t>(y) * MAP_SIZE + x];
  if (value > cell) cell = static_cast<uint8_t>(value);
}

class Parser {
 public:
  explicit Parser(Land& land) : land_(land) {}

  bool line(const std::string& keyword, const std::vector<double>& v, std::string& error) {
    if (keyword == "sea") return sea(v, error);
    if (keyword == "land") return landShape(v, error);
    if (keyword == "block") return block(v, error);
    if (keyword == "start") return start(land_.startCells, v, error);
    if (keyword == "rival") return start(land_.rivalStartCells, v, error);
    if (keyword == "trees") return density(land_.trees, v, error);
    if (keyword == "rocks") return density(land_.rocks, v, error);
    if (keyword == "spring") return spring(v, error);
    if (keyword == "gems") return gems(v, error);
    error = "unknown shape \"" + keyword + "\"";
    return false;
  }

  // Must run after the last line, once no shape can change the heights any more.
  bool finish(std::string& error) {
    // Gems lie at the finished surface, so later shapes cannot bury them deeper than their level.
    for (const Ellipse& e : gemPatches_)
      for (int y = 0; y < MAP_SIZE; ++y)
        for (int x = 0; x < MAP_SIZE; ++x) {
          const size_t at = static_cast<size_t>(y) * MAP_SIZE + x;
          // The gem level is the column's own final height; columns at or below sea level keep 0,
          // which means no gems.
          if (reach(e, x, y) <= 1.0 && land_.height[at] > SEA_LEVEL) land_.gems[at] = land_.height[at];
        }
    if (land_.startCells.empty()) {
      error = "no start cells";
      return false;
    }
    // Both players' cells get the same height check, but only player 1's list has to be non-empty.
    std::vector<int32_t> every = land_.startCells;
    every.insert(every.end(), land_.rivalStartCells.begin(), land_.rivalStartCells.end());
    for (int32_t cell : every) {
      if (land_.height[static_cast<size_t>(cell)] <= SEA_LEVEL) {
        error = "start cell " + std::to_string(cell % MAP_SIZE) + "," + std::to_string(cell / MAP_SIZE) +
                " lies at height " + std::to_string(land_.height[static_cast<size_t>(cell)]) + ", not above the sea";
        return false;
      }
    }
    return true;
  }

 private:
  static bool count(const std::vector<double>& v, size_t least, size_t most, std::string& error) {
    if (v.size() >= least && v.size() <= most) return true;
    error = "takes " + std::to_string(least) + (most > least ? " to " + std::to_string(most) : "") + " numbers, not " +
            std::to_string(v.size());
    return false;
  }
  static bool heightOf(double h, std::string& error) {
    if (isWhole(h) && h >= 0 && h <= MAX_HEIGHT) return true;
    error = "height must be a whole number from 0 to 63";
    return false;
  }
  static bool ellipseOf(const std::vector<double>& v, Ellipse& e, std::string& error) {
    e = {v[0], v[1], v[2], v[3]};
    if (e.rx > 0 && e.ry > 0) return true;
    error = "radii must be above 0";
    return false;
  }

  bool sea(const std::vector<double>& v, std::string& error) {
    if (!count(v, 1, 1, error) || !heightOf(v[0], error)) return false;
    // Overwrites the whole layer rather than raising it, so a sea line placed after land or block
    // lines wipes them out.
    land_.height.assign(land_.height.size(), static_cast<uint8_t>(v[0]));
    return true;
  }

  bool landShape(const std::vector<double>& v, std::string& error) {
    Ellipse e;
    // Wobble, lobes and phase come together or not at all, so 6 or 7 numbers are refused.
    if (v.size() != 5 && v.size() != 8) {
      error = "takes 5 or 8 numbers, not " + std::to_string(v.size());
      return false;
    }
    if (!ellipseOf(v, e, error) || !heightOf(v[4], error)) return false;
    const double wobble = v.size() == 8 ? v[5] : 0, lobes = v.size() == 8 ? v[6] : 0, phase = v.size() == 8 ? v[7] : 0;
    if (wobble < 0 || wobble >= 0.5) {
      error = "wobble must be from 0 to below 0.5";
      return false;
    }
    for (int y = 0; y < MAP_SIZE; ++y)
      for (int x = 0; x < MAP_SIZE; ++x)
        if (reach(e, x, y, wobble, lobes, phase) <= 1.0) raise(land_.height, x, y, static_cast<int>(v[4]));
    return true;
  }

  bool block(const std::vector<double>& v, std::string& error) {
    if (!count(v, 5, 5, error) || !heightOf(v[4], error)) return false;
    // A corner may equal 1024 because the second corner is exclusive: 1020 to 1024 fills columns
    // 1020 to 1023.
    for (int i = 0; i < 4; ++i)
      if (!isWhole(v[i]) || v[i] < 0 || v[i] > MAP_SIZE) {
        error = "a block's corners must be whole cells from 0 to 1024";
        return false;
      }
    if (v[0] >= v[2] || v[1] >= v[3]) {
      error = "a block's first corner must lie before its second";
      return false;
    }
    for (int y = static_cast<int>(v[1]); y < static_cast<int>(v[3]); ++y)
      for (int x = static_cast<int>(v[0]); x < static_cast<int>(v[2]); ++x)
        raise(land_.height, x, y, static_cast<int>(v[4]));
    return true;
  }

  bool start(std::vector<int32_t>& list, const std::vector<double>& v, std::string& error) {
    if (!count(v, 3, 3, error)) return false;
    Ellipse e;
    // The one radius serves both axes, which makes a disc; a radius of 0 is refused here.
    if (!ellipseOf({v[0], v[1], v[2], v[2]}, e, error)) return false;
    // Works on a copy so that a refused disc leaves the list as it was. Several lines add up
    // towards the limit, and a cell in two discs counts twice. A disc at 10 10 with radius 1 gives
    // four cells, columns and rows 9 and 10.
    std::vector<int32_t> cells = list;
    for (int y = 0; y < MAP_SIZE; ++y)
      for (int x = 0; x < MAP_SIZE; ++x)
        if (reach(e, x, y) <= 1.0) cells.push_back(y * MAP_SIZE + x);
    if (cells.size() > MAX_START_CELLS) {
      error = "start cells would number " + std::to_string(cells.size()) + ", more than 256";
      return false;
    }
    list = cells;
    return true;
  }

  bool density(std::vector<uint8_t>& layer, const std::vector<double>& v, std::string& error) {
    Ellipse e;
    if (!count(v, 5, 5, error) || !ellipseOf(v, e, error)) return false;
    if (!isWhole(v[4]) || v[4] < 0 || v[4] > 255) {
      error = "density must be a whole number from 0 to 255";
      return false;
    }
    for (int y = 0; y < MAP_SIZE; ++y)
      for (int x = 0; x < MAP_SIZE; ++x) {
        const double r = reach(e, x, y);
        // Falls off linearly from the centre: density 200 at a quarter of the way to the rim gives
        // 150. Overlapping patches keep the denser value instead of adding up.
        if (r < 1.0) raise(layer, x, y, static_cast<int>(std::lround(v[4] * (1.0 - r))));
      }
    return true;
  }

  bool spring(const std::vector<double>& v, std::string& error) {
    if (!count(v, 3, 3, error)) return false;
    // The upper bounds are exclusive, and positions may be fractional, unlike a block's corners.
    if (v[0] < 0 || v[0] >= MAP_SIZE || v[1] < 0 || v[1] >= MAP_SIZE || v[2] <= 0) {
      error = "a spring lies on the map and gives an amount above 0";
      return false;
    }
    land_.springs.push_back({static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
    return true;
  }

  bool gems(const std::vector<double>& v, std::string& error) {
    Ellipse e;
    if (!count(v, 4, 4, error) || !ellipseOf(v, e, error)) return false;
    // Only remembered here; finish places the gems.
    gemPatches_.push_back(e);
    return true;
  }

  Land& land_;
  std::vector<Ellipse> gemPatches_;
};

}  // namespace

bool ParseLand(const std::string& text, Land& land, std::string& error) {
  const size_t cells = static_cast<size_t>(MAP_SIZE) * MAP_SIZE;
  Land made;
  made.height.assign(cells, 0);
  made.trees.assign(cells, 0);
  made.rocks.assign(cells, 0);
  made.gems.assign(cells, 0);
  // The parser holds a reference to made, so made is moved out only after finish has returned.
  Parser parser(made);
  const bool read = ForEachSourceLine(text, error, [&](int, const std::string& line, std::string& fault) {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    std::vector<double> values;
    std::string bad;
    if (!readNumbers(words, values, bad)) fault = "\"" + bad + "\" is not a number";
    else parser.line(keyword, values, fault);
    // Success is judged by the empty message, not by the result of parser.line, so every refusal
    // in Parser must set its error text or the bad line would pass unnoticed.
    if (fault.empty()) return true;
    fault = keyword + ": " + fault;
    return false;
  });
  if (!read) return false;
  std::string fault;
  if (!parser.finish(fault)) {
    error = fault;
    return false;
  }
  land = std::move(made);
  return true;
}

}  // namespace databuild
