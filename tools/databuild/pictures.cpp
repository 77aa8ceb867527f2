#include "pictures.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <vector>

#include "image/bitmap.h"
#include "land_files.h"
#include "source_lines.h"

namespace databuild {

namespace {

constexpr int kMaxSide = 2048;

struct Rgba {
  double r, g, b, a;
};

struct Canvas {
  int width, height;
  std::vector<Rgba> texels;
  Rgba& at(int x, int y) { return texels[static_cast<size_t>(y) * width + x]; }
};

bool readColour(const std::string& word, Rgba& c) {
  if (word.size() != 6 && word.size() != 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(word.c_str(), &end, 16);
  if (*end != 0) return false;
  const unsigned long rgba = word.size() == 6 ? (v << 8) | 0xFF : v;
  c = {static_cast<double>((rgba >> 24) & 255), static_cast<double>((rgba >> 16) & 255),
       static_cast<double>((rgba >> 8) & 255), static_cast<double>(rgba & 255)};
  return true;
}

Rgba mix(const Rgba& a, const Rgba& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The sprite GUI's cells on the same sheet, where its shapes read them (fractions of the sheet):
// the panel behind menus and dialogs, parchment inside a dark rim, and the frame laid over a
// panel, a rim alone. Both keep clear of the plot overlay's cells.
constexpr double kGuiPanelU = 0.5, kGuiPanelV = 0.5, kGuiPanelDu = 0.375, kGuiPanelDv = 0.25;
constexpr double kGuiFrameU = 0.5, kGuiFrameV = 0.75, kGuiFrameDu = 0.25, kGuiFrameDv = 0.1875;
// The god-power slot's two cells: a rim around the icon and a soft parchment glow behind it.
constexpr double kGuiSlotU = 0.75, kGuiSlotV = 0.75, kGuiGlowU = 0.875, kGuiSlotSide = 0.125;
// Below them the markers a slot shows in the glow's place, in the cell's lower right corner: the
// lock of a power not unlocked yet and the coin of one for sale.
constexpr double kGuiLockU = 0.75, kGuiShopU = 0.875, kGuiMarkerV = 0.875;
// The hints' glow, where the glows over an abode, a temple and the bar read it: a warm disc whose
// light fades out towards its rim.
constexpr double kHintGlowU = 0.44433594, kHintGlowV = 0.6279297, kHintGlowSide = 0.0546875;

// The countdown's cell, behind the seconds a running power or a challenge has left: a light
// plate inside a dark rim, which the countdown's colour tints.
constexpr double kGuiCountdownU = 0.0, kGuiCountdownV = 0.875, kGuiCountdownSide = 0.0625;

// How far a point of a cell lies from the cell's nearest edge, as a fraction of its smaller side.
double edgeDistance(double u, double v, double u0, double v0, double du, double dv) {
  const double side = std::min(du, dv);
  return std::min(std::min(u - u0, u0 + du - u), std::min(v - v0, v0 + dv - v)) / side;
}

bool guiCellTexel(double u, double v, Rgba& out) {
  const Rgba parchment{232, 220, 184, 255}, rim{90, 58, 26, 255}, clear{0, 0, 0, 0};
  if (u >= kHintGlowU && u < kHintGlowU + kHintGlowSide && v >= kHintGlowV && v < kHintGlowV + kHintGlowSide) {
    const double cu = (u - kHintGlowU) / kHintGlowSide - 0.5, cv = (v - kHintGlowV) / kHintGlowSide - 0.5;
    const double light = std::clamp(1.0 - 2.0 * std::sqrt(cu * cu + cv * cv), 0.0, 1.0);
    out = Rgba{255, 244, 200, 255 * std::min(1.0, 1.5 * light)};
    return true;
  }
  if (u >= kGuiPanelU && u < kGuiPanelU + kGuiPanelDu && v >= kGuiPanelV && v < kGuiPanelV + kGuiPanelDv) {
    const double d = edgeDistance(u, v, kGuiPanelU, kGuiPanelV, kGuiPanelDu, kGuiPanelDv);
    out = d < 0.035 ? rim : mix(rim, parchment, (d - 0.035) / 0.02);
    return true;
  }
  if (u >= kGuiFrameU && u < kGuiFrameU + kGuiFrameDu && v >= kGuiFrameV && v < kGuiFrameV + kGuiFrameDv) {
    const double d = edgeDistance(u, v, kGuiFrameU, kGuiFrameV, kGuiFrameDu, kGuiFrameDv);
    out = d < 0.03 ? rim : clear;
    return true;
  }
  if (v >= kGuiSlotV && v < kGuiSlotV + kGuiSlotSide && u >= kGuiSlotU && u < kGuiGlowU + kGuiSlotSide) {
    const bool glow = u >= kGuiGlowU;
    const double d = edgeDistance(u, v, glow ? kGuiGlowU : kGuiSlotU, kGuiSlotV, kGuiSlotSide, kGuiSlotSide);
    if (glow) {
      out = parchment;
      out.a = std::clamp(d / 0.25, 0.0, 1.0) * 200;
    } else {
      out = d < 0.06 ? rim : clear;
    }
    return true;
  }
  if (v >= kGuiMarkerV && v < kGuiMarkerV + kGuiSlotSide && u >= kGuiLockU && u < kGuiShopU + kGuiSlotSide) {
    const bool lock = u < kGuiShopU;
    const double cu = (u - (lock ? kGuiLockU : kGuiShopU)) / kGuiSlotSide, cv = (v - kGuiMarkerV) / kGuiSlotSide;
    const Rgba gold{230, 190, 70, 255};
    out = clear;
    if (lock) {
      const bool body = cu >= 0.56 && cu < 0.92 && cv >= 0.62 && cv < 0.92;
      const double ring = std::hypot(cu - 0.74, cv - 0.62);
      const bool shackle = cv < 0.62 && ring >= 0.08 && ring < 0.13;
      const bool keyhole = std::hypot(cu - 0.74, cv - 0.74) < 0.035 || (std::abs(cu - 0.74) < 0.015 && cv >= 0.74 && cv < 0.84);
      const bool edge = body && std::min(std::min(cu - 0.56, 0.92 - cu), std::min(cv - 0.62, 0.92 - cv)) < 0.03;
      if (shackle || edge || keyhole) out = rim;
      else if (body) out = gold;
    } else {
      const double r = std::hypot(cu - 0.74, cv - 0.74);
      if (r < 0.16) out = r > 0.12 || (std::abs(cu - 0.74) < 0.02 && std::abs(cv - 0.74) < 0.08) ? rim : gold;
    }
    return true;
  }
  if (u >= kGuiCountdownU && u < kGuiCountdownU + kGuiCountdownSide && v >= kGuiCountdownV &&
      v < kGuiCountdownV + kGuiCountdownSide) {
    const double d = edgeDistance(u, v, kGuiCountdownU, kGuiCountdownV, kGuiCountdownSide, kGuiCountdownSide);
    out = d < 0.08 ? rim : Rgba{255, 255, 255, 230};
    return true;
  }
  return false;
}

// The plot overlay's atlas, laid out where the overlay reads it (texture fractions): four frame
// corners, each an L along the two edges that lie outward on its corner of the frame; the plot's
// and the abode's frame centres, a faint fill inside a bright rim; the rating strips, filled from
// the left as far as their row's rating; and the rank icons, a disc each. Everything else is the
// first colour (clear).
Rgba plotAtlasTexel(const Rgba& clear, const Rgba& ink, double u, double v) {
  constexpr double kCell = 0.0625, kCornerTop = 0.140625;
  if (u < kCell && v >= kCornerTop && v < kCornerTop + 4 * kCell) {
    const int row = static_cast<int>((v - kCornerTop) / kCell);
    const double cu = u / kCell, cv = (v - kCornerTop - row * kCell) / kCell;
    // Rows: outer edges left and top, right and top, right and bottom, left and bottom.
    const bool left = row == 0 || row == 3, top = row == 0 || row == 1;
    const bool onU = left ? cu < 0.25 : cu > 0.75, onV = top ? cv < 0.25 : cv > 0.75;
    return onU || onV ? ink : clear;
  }
  if (u >= kCell && u < 3 * kCell && v >= kCornerTop && v < kCornerTop + 4 * kCell) {
    const double top = v < kCornerTop + 2 * kCell ? kCornerTop : kCornerTop + 2 * kCell;
    const double cu = (u - kCell) / (2 * kCell), cv = (v - top) / (2 * kCell);
    const double rim = std::min(std::min(cu, 1 - cu), std::min(cv, 1 - cv));
    Rgba fill = ink;
    fill.a = rim < 0.03 ? ink.a * 0.8 : ink.a * 0.12;
    return fill;
  }
  constexpr double kStripU[2] = {0.609375, 0.734375}, kStripDu = 0.109375;
  constexpr double kStripTop = 272.0 / 1024, kStripStep = 31.0 / 1024, kStripDv = 26.0 / 1024;
  for (const double su : kStripU) {
    if (u < su || u >= su + kStripDu || v < kStripTop) continue;
    const int row = static_cast<int>((v - kStripTop) / kStripStep);
    if (row > 6 || v - kStripTop - row * kStripStep >= kStripDv) continue;
    return (u - su) / kStripDu < (row + 1) / 7.0 ? ink : clear;
  }
  constexpr double kRankU = 0.0048828125, kRankV = 0.38964844, kRankCell = 0.09277344;
  if (u >= kRankU && u < kRankU + 5 * kRankCell && v >= kRankV && v < kRankV + 3 * kRankCell) {
    const double cu = std::fmod(u - kRankU, kRankCell) / kRankCell - 0.5;
    const double cv = std::fmod(v - kRankV, kRankCell) / kRankCell - 0.5;
    return cu * cu + cv * cv < 0.16 ? ink : clear;
  }
  return clear;
}

// A card's picture: a sky of the first colour over ground of the second, and on the ground the
// card's motif, drawn from plain shapes (u, v: 0..1 across and down). The motif's own colour
// (RRGGBB) may follow its name; each motif has one of its own otherwise.
// The later ones give each god power of the bar a shape of its own: a slot that is not available
// shows its icon half transparent, which washes colours out, so two powers may not share a shape.
constexpr const char* kCardMotifs[] = {"house", "tree", "temple", "orb", "figure", "statue", "mountain", "pole",
                                       "wave", "cone", "banner", "dome", "winged", "idol", "obelisk", "bolt",
                                       "reeds", "crack", "crater", "burst"};

bool inDisc(double u, double v, double cu, double cv, double r, double aspect) {
  const double du = (u - cu) * aspect, dv = v - cv;
  return du * du + dv * dv < r * r;
}

bool inRect(double u, double v, double u0, double v0, double u1, double v1) {
  return u >= u0 && u < u1 && v >= v0 && v < v1;
}

// The motif's colour at (u, v), or false where the motif leaves the background.
bool cardMotifTexel(const std::string& motif, const Rgba& own, double u, double v, double aspect, Rgba& out) {
  const Rgba dark{58, 42, 16, 255};
  if (motif == "house") {
    const bool roof = v >= 0.22 && v < 0.48 && std::abs(u - 0.5) * aspect < (v - 0.22) * 1.15;
    if (roof) return out = own, true;
    if (inRect(u, v, 0.46, 0.62, 0.54, 0.82)) return out = dark, true;
    if (inRect(u, v, 0.5 - 0.24 / aspect, 0.48, 0.5 + 0.24 / aspect, 0.82)) return out = Rgba{214, 196, 150, 255}, true;
    return false;
  }
  if (motif == "tree") {
    if (inDisc(u, v, 0.5, 0.38, 0.24, aspect)) return out = own, true;
    if (inRect(u, v, 0.5 - 0.04 / aspect, 0.5, 0.5 + 0.04 / aspect, 0.84)) return out = Rgba{110, 74, 40, 255}, true;
    return false;
  }
  if (motif == "temple") {
    const double half = 0.34 / aspect;
    const bool pediment = v >= 0.18 && v < 0.34 && std::abs(u - 0.5) * aspect < (v - 0.18) * 2.1;
    const bool steps = inRect(u, v, 0.5 - half, 0.74, 0.5 + half, 0.84);
    bool column = false;
    for (int k = 0; k < 4; ++k) {
      const double cu = 0.5 - half * 0.8 + k * half * 0.533;
      column = column || inRect(u, v, cu - 0.035 / aspect, 0.34, cu + 0.035 / aspect, 0.74);
    }
    if (pediment || steps || column) return out = own, true;
    return false;
  }
  if (motif == "orb") {
    if (inDisc(u, v, 0.5, 0.52, 0.28, aspect)) {
      // Lit from the upper left.
      const double light = 1.0 - 0.9 * std::hypot((u - 0.42) * aspect, v - 0.42);
      out = mix(Rgba{own.r * 0.5, own.g * 0.5, own.b * 0.5, 255}, own, light);
      return true;
    }
    return false;
  }
  if (motif == "figure" || motif == "statue") {
    const bool head = inDisc(u, v, 0.5, 0.3, 0.1, aspect);
    const bool body = v >= 0.42 && v < 0.74 && std::abs(u - 0.5) * aspect < 0.06 + (v - 0.42) * 0.45;
    const bool plinth = motif == "statue" && inRect(u, v, 0.5 - 0.2 / aspect, 0.74, 0.5 + 0.2 / aspect, 0.86);
    if (plinth) return out = Rgba{150, 146, 138, 255}, true;
    if (head || body) return out = own, true;
    return false;
  }
  if (motif == "mountain") {
    const bool peak = v >= 0.2 && v < 0.8 && std::abs(u - 0.5) * aspect < (v - 0.2) * 0.75;
    if (!peak) return false;
    out = v < 0.36 ? Rgba{240, 240, 236, 255} : own;
    return true;
  }
  if (motif == "pole") {
    if (inDisc(u, v, 0.5, 0.24, 0.12, aspect)) return out = Rgba{230, 190, 70, 255}, true;
    if (inRect(u, v, 0.5 - 0.06 / aspect, 0.32, 0.5 + 0.06 / aspect, 0.84)) return out = own, true;
    return false;
  }
  if (motif == "wave") {
    const double crest = 0.5 + 0.12 * std::sin(u * 12.566);
    if (u > 0.08 && u < 0.92 && v >= crest && v < crest + 0.22) return out = own, true;
    return false;
  }
  if (motif == "banner") {
    if (inRect(u, v, 0.34 - 0.04 / aspect, 0.16, 0.34 + 0.04 / aspect, 0.86)) return out = Rgba{110, 74, 40, 255}, true;
    const bool flag = u >= 0.38 && v >= 0.18 && v < 0.5 && (u - 0.38) * aspect < 0.36 - std::abs(v - 0.34) * 1.1;
    if (flag) return out = own, true;
    return false;
  }
  if (motif == "dome") {
    const double half = 0.34 / aspect;
    const bool cupola = v < 0.4 && inDisc(u, v, 0.5, 0.4, 0.3, aspect);
    const bool drum = inRect(u, v, 0.5 - half, 0.4, 0.5 + half, 0.48);
    const bool steps = inRect(u, v, 0.5 - half, 0.74, 0.5 + half, 0.84);
    bool column = false;
    for (int k = 0; k < 3; ++k) {
      const double cu = 0.5 - half * 0.7 + k * half * 0.7;
      column = column || inRect(u, v, cu - 0.05 / aspect, 0.48, cu + 0.05 / aspect, 0.74);
    }
    if (cupola || drum || steps || column) return out = own, true;
    return false;
  }
  if (motif == "winged" || motif == "idol" || motif == "obelisk") {
    if (inRect(u, v, 0.5 - 0.22 / aspect, 0.76, 0.5 + 0.22 / aspect, 0.88)) return out = Rgba{150, 146, 138, 255}, true;
    bool body = false;
    if (motif == "winged") {
      const bool wings = v >= 0.3 && v < 0.56 && std::abs(u - 0.5) * aspect < 0.4 - (v - 0.3) * 1.2;
      body = inDisc(u, v, 0.5, 0.22, 0.09, aspect) || wings || inRect(u, v, 0.5 - 0.06 / aspect, 0.3, 0.5 + 0.06 / aspect, 0.76);
    } else if (motif == "idol") {
      body = inDisc(u, v, 0.5, 0.26, 0.1, aspect) || inDisc(u, v, 0.5, 0.56, 0.2, aspect);
    } else {
      body = v >= 0.12 && v < 0.76 && std::abs(u - 0.5) * aspect < 0.03 + (v - 0.12) * 0.14;
    }
    if (body) return out = own, true;
    return false;
  }
  if (motif == "bolt") {
    // A zigzag from the top right down to the bottom left, as wide as a finger.
    const double t = (v - 0.12) / 0.76;
    if (t < 0.0 || t >= 1.0) return false;
    const double leg = std::fmod(t * 3.0, 1.0), centre = 0.62 - 0.24 * t + ((static_cast<int>(t * 3.0) % 2) ? -0.14 : 0.14) * (leg - 0.5);
    if (std::abs(u - centre) * aspect < 0.07) return out = own, true;
    return false;
  }
  if (motif == "reeds") {
    if (inRect(u, v, 0.1, 0.74, 0.9, 0.84)) return out = own, true;
    for (int k = 0; k < 3; ++k) {
      const double cu = 0.3 + k * 0.2, top = 0.26 + (k % 2) * 0.1;
      if (inRect(u, v, cu - 0.02 / aspect, top, cu + 0.02 / aspect, 0.74)) return out = Rgba{110, 74, 40, 255}, true;
      if (inRect(u, v, cu - 0.045 / aspect, top, cu + 0.045 / aspect, top + 0.16)) return out = own, true;
    }
    return false;
  }
  if (motif == "crack") {
    // A slab of ground split by a jagged gap.
    if (!inRect(u, v, 0.1, 0.3, 0.9, 0.8)) return false;
    const double zig = std::abs(std::fmod((v - 0.3) / 0.25, 1.0) * 2.0 - 1.0) * 2.0 - 1.0;
    if (std::abs(u - (0.5 + 0.1 * zig)) * aspect < 0.05) return false;
    return out = own, true;
  }
  if (motif == "crater") {
    const bool cone = v >= 0.46 && v < 0.84 && std::abs(u - 0.5) * aspect < 0.12 + (v - 0.46) * 0.9;
    const bool plume = inDisc(u, v, 0.42, 0.26, 0.1, aspect) || inDisc(u, v, 0.58, 0.2, 0.08, aspect);
    if (cone) return out = own, true;
    if (plume) return out = Rgba{90, 86, 80, 255}, true;
    return false;
  }
  if (motif == "burst") {
    const double du = (u - 0.5) * aspect, dv = v - 0.52;
    const double reach = 0.16 + 0.2 * std::pow(std::abs(std::cos(4.0 * std::atan2(dv, du))), 4.0);
    if (std::hypot(du, dv) < reach) return out = own, true;
    return false;
  }
  if (motif == "cone") {
    const bool funnel = v >= 0.18 && v < 0.84 && std::abs(u - 0.5) * aspect < 0.04 + (0.84 - v) * 0.5;
    if (funnel) return out = own, true;
    return false;
  }
  return false;
}

Rgba cardMotifColour(const std::string& motif) {
  if (motif == "house") return {168, 58, 42, 255};
  if (motif == "tree") return {58, 128, 52, 255};
  if (motif == "temple") return {226, 218, 196, 255};
  if (motif == "orb") return {220, 180, 60, 255};
  if (motif == "statue") return {196, 192, 184, 255};
  return {120, 80, 150, 255};
}

// Reads "MOTIF [RRGGBB]"; false when the motif is unknown or the colour is not one.
bool readMotif(const std::string& word, std::string& motif, Rgba& own) {
  const size_t colon = word.find(':');
  motif = word.substr(0, colon);
  if (std::find_if(std::begin(kCardMotifs), std::end(kCardMotifs), [&](const char* m) { return motif == m; }) ==
      std::end(kCardMotifs))
    return false;
  own = cardMotifColour(motif);
  return colon == std::string::npos || (word.size() - colon - 1 == 6 && readColour(word.substr(colon + 1), own));
}

// The god-power sheet: cells of a 128th of 1024 texels, eight a row; power k's icon in cell 2k
// and its chosen look (the icon on a bright disc) in cell 2k + 1, as the bar reads them.
constexpr int kIconColumns = 8;
constexpr int kIconCellsMax = 64;

bool readIconMotifs(const std::string& text, std::vector<std::string>& motifs, std::vector<Rgba>& colours) {
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    std::string motif;
    Rgba own{};
    if (!readMotif(word, motif, own) || static_cast<int>(motifs.size()) * 2 >= kIconCellsMax) return false;
    motifs.push_back(motif);
    colours.push_back(own);
  }
  return !motifs.empty();
}

Rgba iconSheetTexel(const std::vector<std::string>& motifs, const std::vector<Rgba>& colours, int x, int y, int width,
                    int height) {
  const int cellW = width / kIconColumns, cellH = height / kIconColumns;
  const int cell = (y / cellH) * kIconColumns + x / cellW;
  const int power = cell / 2;
  if (power >= static_cast<int>(motifs.size())) return {0, 0, 0, 0};
  const double u = (x % cellW + 0.5) / cellW, v = (y % cellH + 0.5) / cellH;
  // The motif a little larger than on a card, to fill the slot's small square, and a clear rim so
  // that no cell bleeds into its neighbour when the sheet is filtered.
  const double mu = (u - 0.5) / 1.1 + 0.5, mv = (v - 0.5) / 1.1 + 0.5;
  if (std::min(std::min(u, 1 - u), std::min(v, 1 - v)) < 0.04) return {0, 0, 0, 0};
  Rgba out{};
  if (cardMotifTexel(motifs[power], colours[power], mu, mv, 1.0, out)) return out;
  if (cell % 2 == 1 && inDisc(u, v, 0.5, 0.5, 0.46, 1.0)) return {255, 236, 170, 200};
  return {0, 0, 0, 0};
}

// The challenge dialog's reward icons: the dialog reads a 128 x 128 square at the top left of each
// cell of a sheet of 6 columns of 166 x 130 pixel cells, cell (code mod 6, code div 6). The codes
// come in pairs, the first for a reward the chosen followers win, the second, greyed, for one they
// do not: belief (0, 1), gems (2, 3), followers (4, 5) and a card (10, 11), in the order of the
// four motifs given. Every other cell is clear.
constexpr int kRewardCellW = 166, kRewardCellH = 130, kRewardColumns = 6, kRewardIconSide = 128;
constexpr int kRewardSheetSide = 1024;
constexpr int kRewardCodes[] = {0, 2, 4, 10};

Rgba rewardSheetTexel(const std::vector<std::string>& motifs, const std::vector<Rgba>& colours, int x, int y) {
  const int column = x / kRewardCellW, lx = x % kRewardCellW, ly = y % kRewardCellH;
  if (column >= kRewardColumns || lx >= kRewardIconSide || ly >= kRewardIconSide) return {0, 0, 0, 0};
  const int code = (y / kRewardCellH) * kRewardColumns + column;
  for (size_t i = 0; i < motifs.size() && i < std::size(kRewardCodes); ++i) {
    if (code != kRewardCodes[i] && code != kRewardCodes[i] + 1) continue;
    const double u = (lx + 0.5) / kRewardIconSide, v = (ly + 0.5) / kRewardIconSide;
    if (std::min(std::min(u, 1 - u), std::min(v, 1 - v)) < 0.04) return {0, 0, 0, 0};
    Rgba out{};
    if (!cardMotifTexel(motifs[i], colours[i], (u - 0.5) / 1.1 + 0.5, (v - 0.5) / 1.1 + 0.5, 1.0, out)) return {0, 0, 0, 0};
    if (code == kRewardCodes[i]) return out;
    const double grey = (out.r + out.g + out.b) / 3;
    return {grey, grey, grey, out.a};
  }
  return {0, 0, 0, 0};
}

bool readCardMotif(const std::string& text, std::string& motif, Rgba& own) {
  std::istringstream words(text);
  std::string name, colour, extra;
  if (!(words >> name) || name.find(':') != std::string::npos) return false;
  if (words >> colour) name += ":" + colour;
  return readMotif(name, motif, own) && !(words >> extra);
}

// The story map's sheet, 8 x 8 cells where the map reads them (column, row): the step marker
// (0, 0) in the second colour, a done step's (1, 0) in green, the tick (2, 0), the advance step's
// diamond (3, 0), the reward slots open (4, 0) and set (5, 0), the lock (6, 0); the label box
// (0, 1) and the reward box (1, 1), parchment within a rim, drawn nine-sliced; the gem (2, 1),
// follower (3, 1), belief (4, 1) and multiplier (5, 1) icons. Everything else is the first colour.
Rgba storySheetTexel(const Rgba& clear, const Rgba& ink, double u, double v) {
  const int col = std::min(7, static_cast<int>(u * 8)), row = std::min(7, static_cast<int>(v * 8));
  const double x = u * 8 - col - 0.5, y = v * 8 - row - 0.5;  // -0.5..0.5 within the cell
  const double r = std::sqrt(x * x + y * y);
  const Rgba parchment{232, 220, 184, 255}, rim{90, 58, 26, 255}, green{70, 150, 60, 255};
  const Rgba gem{70, 110, 220, 255}, gold{230, 190, 60, 255}, dark{40, 32, 24, 255};
  auto disc = [&](double radius, const Rgba& fill) { return r < radius - 0.04 ? fill : r < radius ? rim : clear; };
  if (row == 0) {
    switch (col) {
      case 0: return disc(0.42, ink);
      case 1: return disc(0.42, green);
      case 2: {
        // A tick: two strokes meeting low on the left.
        const double a = std::fabs((y - 0.1) - (x + 0.15)), b = std::fabs((y - 0.1) + 1.6 * (x + 0.15));
        const bool on = (x > -0.35 && x < -0.15 && a < 0.09) || (x >= -0.15 && x < 0.35 && b < 0.12);
        return on ? green : clear;
      }
      case 3: return std::fabs(x) + std::fabs(y) < 0.42 ? gold : clear;
      case 4: return std::max(std::fabs(x), std::fabs(y)) < 0.38 && std::max(std::fabs(x), std::fabs(y)) > 0.3 ? rim : clear;
      case 5: return std::max(std::fabs(x), std::fabs(y)) < 0.38 ? ink : clear;
      case 6: {
        const bool body = std::fabs(x) < 0.28 && y > -0.05 && y < 0.35;
        const bool shackle = y <= -0.05 && y > -0.35 && std::fabs(std::sqrt(x * x + (y + 0.05) * (y + 0.05)) - 0.2) < 0.06;
        return body || shackle ? dark : clear;
      }
      default: return clear;
    }
  }
  if (row == 1) {
    const double edge = 0.5 - std::max(std::fabs(x), std::fabs(y));
    switch (col) {
      case 0:
      case 1: return edge < 0.06 ? rim : parchment;
      case 2: return std::fabs(x) + std::fabs(y) < 0.38 ? gem : clear;
      case 3: {
        const bool head = std::sqrt(x * x + (y + 0.22) * (y + 0.22)) < 0.14;
        const bool body = y > -0.05 && y < 0.38 && std::fabs(x) < 0.08 + 0.6 * (y + 0.05);
        return head || body ? dark : clear;
      }
      case 4: return disc(0.36, gold);
      case 5: return std::fabs(std::fabs(x) - std::fabs(y)) < 0.07 && std::fabs(x) < 0.3 ? dark : clear;
      default: return clear;
    }
  }
  return clear;
}

// Deterministic value noise: a hash of the lattice point, blended smoothly, over four octaves.
double lattice(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
double smoothNoise(double x, double y, uint32_t seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = lattice(x0, y0, seed) + (lattice(x0 + 1, y0, seed) - lattice(x0, y0, seed)) * sx;
  const double bottom = lattice(x0, y0 + 1, seed) + (lattice(x0 + 1, y0 + 1, seed) - lattice(x0, y0 + 1, seed)) * sx;
  return top + (bottom - top) * sy;
}
double fractal(double x, double y, uint32_t seed) {
  double sum = 0, weight = 0.5, scale = 1;
  for (int octave = 0; octave < 4; ++octave) {
    sum += weight * smoothNoise(x * scale, y * scale, seed + octave);
    weight *= 0.5;
    scale *= 2;
  }
  return sum / 0.9375;
}

double radius(const Canvas& c, int x, int y) {
  const double dx = (x + 0.5) / c.width * 2 - 1, dy = (y + 0.5) / c.height * 2 - 1;
  return std::sqrt(dx * dx + dy * dy);
}

// An arrow pointing up-left in a cell of the sheet, turned a quarter more for each of the 16 cells so
// that every cell differs.
void drawCursors(Canvas& c, const Rgba& fill, const Rgba& outline) {
  const int cw = c.width / 4, ch = c.height / 4;
  for (int cell = 0; cell < 16; ++cell) {
    const double turn = cell * 3.14159265358979 / 8;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        // Cell coordinates from its centre, turned back so the arrow is tested upright.
        const double u0 = (x + 0.5) / cw - 0.5, v0 = (y + 0.5) / ch - 0.5;
        const double u = u0 * std::cos(turn) + v0 * std::sin(turn) + 0.35;
        const double v = -u0 * std::sin(turn) + v0 * std::cos(turn) + 0.35;
        const bool head = u >= 0 && v >= 0 && u + v <= 0.45 && std::abs(u - v) <= 0.45;
        const bool shaft = std::abs(u - v) < 0.08 && u + v > 0.3 && u + v < 0.8;
        const bool inner = (u >= 0.03 && v >= 0.03 && u + v <= 0.40) || (std::abs(u - v) < 0.04 && u + v > 0.3 && u + v < 0.76);
        if (head || shaft) c.at((cell % 4) * cw + x, (cell / 4) * ch + y) = inner ? fill : outline;
      }
  }
}

bool drawTitle(Canvas& c, const std::string& text, const Rgba& ink, const std::string& faceFile, std::string& error) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, faceFile.c_str(), 0, &face) != 0) {
    if (library) FT_Done_FreeType(library);
    error = "cannot read the font face " + faceFile;
    return false;
  }
  // A page's text: "|" starts a new line. One line is a title across the middle; with more, the
  // first is a heading and the rest its lines below it, all within the band a wide screen shows of
  // a square page (its middle 55 %).
  std::vector<std::string> lines;
  for (size_t from = 0;;) {
    const size_t bar = text.find('|', from);
    lines.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  auto measure = [&](const std::string& line) {
    long advance = 0;
    for (unsigned char ch : line)
      if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) == 0) advance += face->glyph->advance.x >> 6;
    return advance;
  };
  // A line at a size, fitted to four fifths of the width (or nine tenths for a page's lines) and
  // centred on the baseline.
  auto drawLine = [&](const std::string& line, int size, double widthShare, long baseline) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    const long wide = measure(line);
    if (wide > c.width * widthShare && wide > 0) {
      size = std::max(6, static_cast<int>(size * (c.width * widthShare) / wide));
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    }
    long penX = (c.width - measure(line)) / 2;
    for (unsigned char ch : line) {
      if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
      const FT_Bitmap& b = face->glyph->bitmap;
      for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x) {
          const long px = penX + face->glyph->bitmap_left + x, py = baseline - face->glyph->bitmap_top + y;
          if (px < 0 || py < 0 || px >= c.width || py >= c.height) continue;
          const double cover = b.buffer[static_cast<ptrdiff_t>(y) * b.pitch + x] / 255.0;
          Rgba& t = c.at(static_cast<int>(px), static_cast<int>(py));
          t = mix(t, ink, cover);
        }
      penX += face->glyph->advance.x >> 6;
    }
  };
  if (lines.size() == 1) {
    const int size = std::max(8, c.height / 6);
    drawLine(lines[0], size, 0.8, c.height / 2 + size / 3);
  } else {
    const int heading = std::max(8, c.height / 12);
    // The page's lines share one size: the largest at which the widest of them still fits.
    int body = std::max(6, c.height / 30);
    for (size_t i = 1; i < lines.size(); ++i) {
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(body));
      const long wide = measure(lines[i]);
      if (wide > c.width * 0.9) body = std::max(6, static_cast<int>(body * (c.width * 0.9) / wide));
    }
    drawLine(lines[0], heading, 0.8, static_cast<long>(c.height * 0.31));
    for (size_t i = 1; i < lines.size(); ++i)
      drawLine(lines[i], body, 0.9, static_cast<long>(c.height * 0.40 + (i - 1) * body * 1.6));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

bool save(const Canvas& c, const std::string& path) {
  CQxBitmap image;
  image.SetFormat(CQxBitmap::ABGR_8888);  // bytes R, G, B, A
  image.SetWidth(static_cast<uint16_t>(c.width));
  image.SetHeight(static_cast<uint16_t>(c.height));
  image.SetBuffers(nullptr, 0, nullptr);
  if (!image.m_texels) return false;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const Rgba& t = c.texels[static_cast<size_t>(y) * c.width + x];
      uint8_t* out = image.m_texels + static_cast<size_t>(y) * image.m_pitch + x * 4;
      out[0] = static_cast<uint8_t>(std::lround(t.r));
      out[1] = static_cast<uint8_t>(std::lround(t.g));
      out[2] = static_cast<uint8_t>(std::lround(t.b));
      out[3] = static_cast<uint8_t>(std::lround(t.a));
    }
  if (!MakeFolderOf(path)) return false;
  const bool tga = path.size() > 4 && path.compare(path.size() - 4, 4, ".tga") == 0;
  return tga ? image.SaveTga(path.c_str()) : image.SavePng(path.c_str());
}

// Checks the line and, with draw set, draws and writes its picture.
bool picture(const std::string& line, uint32_t seed, const std::string& faceFile, bool draw, std::string& error) {
  std::istringstream words(line);
  std::string path, kind, first, second;
  int width = 0, height = 0;
  if (!(words >> path >> width >> height >> kind >> first >> second)) {
    error = "takes a path, a width, a height, a kind and two colours";
    return false;
  }
  const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  const bool tga = path.size() > 4 && path.compare(path.size() - 4, 4, ".tga") == 0;
  if (!png && !tga) {
    error = "\"" + path + "\" is neither a .png nor a .tga";
    return false;
  }
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    error = "sizes run from 1 to 2048";
    return false;
  }
  Rgba a, b;
  if (!readColour(first, a) || !readColour(second, b)) {
    error = "colours are RRGGBB or RRGGBBAA";
    return false;
  }
  std::string text;
  std::getline(words, text);
  text.erase(0, text.find_first_not_of(' '));
  static const char* const kKinds[] = {"gradient", "ramp", "noise", "mask", "cloud", "grid", "cursors", "title", "band",
                                       "plotatlas", "card", "powericons", "storysheet", "rewardicons"};
  if (std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; }) == std::end(kKinds)) {
    error = "unknown kind \"" + kind + "\"";
    return false;
  }
  if (kind == "title" && text.empty()) {
    error = "a title needs its text";
    return false;
  }
  if (kind == "band" && text != "1" && text != "2" && text != "3") {
    error = "a band is 1, 2 or 3 of the picture's three upright bands";
    return false;
  }
  std::string motif;
  Rgba own{};
  if (kind == "card" && !readCardMotif(text, motif, own)) {
    error = "a card names its motif (house, tree, temple, orb, figure, statue, mountain, pole, wave, cone, banner, dome, "
            "winged, idol, obelisk, bolt, reeds, crack, crater or burst) and may "
            "add its colour (RRGGBB)";
    return false;
  }
  std::vector<std::string> iconMotifs;
  std::vector<Rgba> iconColours;
  if (kind == "powericons" && (width % kIconColumns != 0 || height % kIconColumns != 0 ||
                               !readIconMotifs(text, iconMotifs, iconColours))) {
    error = "a god-power sheet has sides a multiple of 8 and lists one motif (with :RRGGBB if wanted) a power, at "
            "most 32";
    return false;
  }
  if (kind == "rewardicons" && (width != kRewardSheetSide || height != kRewardSheetSide ||
                                !readIconMotifs(text, iconMotifs, iconColours) ||
                                iconMotifs.size() != std::size(kRewardCodes))) {
    error = "a reward icon sheet is 1024 x 1024 and lists four motifs (with :RRGGBB if wanted): belief, gems, "
            "followers and a card";
    return false;
  }
  if (!draw) return true;
  Canvas c{width, height, std::vector<Rgba>(static_cast<size_t>(width) * height, a)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgba& t = c.at(x, y);
      if (kind == "gradient" || kind == "title") t = mix(a, b, (y + 0.5) / height);
      else if (kind == "ramp") t = mix(a, b, (x + 0.5) / width);
      else if (kind == "noise") t = mix(a, b, fractal(x * 16.0 / width, y * 16.0 / height, seed));
      else if (kind == "mask") t = mix(a, b, (radius(c, x, y) - 0.6) / 0.4);
      else if (kind == "cloud") {
        const double shape = radius(c, x, y) + 0.5 * (fractal(x * 6.0 / width, y * 6.0 / height, seed) - 0.5);
        t = a;
        t.a = a.a + (b.a - a.a) * std::clamp((shape - 0.4) / 0.6, 0.0, 1.0);
      } else if (kind == "grid") {
        const bool line = (x * 8) % width < std::max(1, width / 64) || (y * 8) % height < std::max(1, height / 64);
        t = line ? b : a;
      } else if (kind == "cursors") {
        t = {0, 0, 0, 0};
      } else if (kind == "plotatlas") {
        const double u = (x + 0.5) / width, v = (y + 0.5) / height;
        if (!guiCellTexel(u, v, t)) t = plotAtlasTexel(a, b, u, v);
      } else if (kind == "powericons") {
        t = iconSheetTexel(iconMotifs, iconColours, x, y, width, height);
      } else if (kind == "card") {
        const double u = (x + 0.5) / width, v = (y + 0.5) / height;
        if (!cardMotifTexel(motif, own, u, v, static_cast<double>(width) / height, t))
          t = v < 0.7 ? mix(a, Rgba{255, 255, 255, 255}, v / 0.7 * 0.45) : b;
      } else if (kind == "rewardicons") {
        t = rewardSheetTexel(iconMotifs, iconColours, x, y);
      } else if (kind == "storysheet") {
        t = storySheetTexel(a, b, (x + 0.5) / width, (y + 0.5) / height);
      } else if (kind == "band") {
        // The followers' pictures lie in three upright bands (skin, cloth, trim): a layer covers one
        // of them, woven like the pictures, and leaves the others clear.
        const bool inside = std::min(2, x * 3 / width) == text[0] - '1';
        t = inside ? ((x + y) % 4 == 0 ? b : a) : Rgba{0, 0, 0, 0};
      }
    }
  if (kind == "cursors") drawCursors(c, a, b);
  if (kind == "title") {
    if (!drawTitle(c, text, Rgba{255, 255, 255, 255}, faceFile, error)) return false;
  }
  if (!save(c, path)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

namespace {

bool eachPicture(const std::string& list, const std::string& faceFile, bool draw, std::string& error) {
  return ForEachSourceLine(list, error, [&](int number, const std::string& line, std::string& fault) {
    return picture(line, static_cast<uint32_t>(number), faceFile, draw, fault);
  });
}

}  // namespace

bool CheckPictures(const std::string& list, std::string& error) { return eachPicture(list, "", false, error); }

bool MakePictures(const std::string& list, const std::string& faceFile, std::string& error) {
  // Every line is checked before any picture is written, so a fault leaves the folder as it was.
  return CheckPictures(list, error) && eachPicture(list, faceFile, true, error);
}

}  // namespace databuild
