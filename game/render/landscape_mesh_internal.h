// What the landscape mesher and the elastic outline share: the 3 x 3 smoothing kernel, the window
// of smoothed heights with its corner normals, the offset table of a cell and the budget check of
// a growing vertex list. Private to render/.
#pragma once
#include <cmath>
#include <cstdint>

#include "frame/game_log.h"
#include "qxcrt/qxcrt.h"
#include "render/landscape_chunk.h"
#include "terrain/voxel_map.h"

namespace landscape {

constexpr int kHeightSide = 21;  // heights read around a 16-cell window: two columns beyond each side
constexpr int kFillSide = 19;    // fill values: one column beyond each corner column
constexpr int kCornerSide = 17;  // corner columns of a 16-cell window

// new = (3.8 centre + 2.9 sides + 1.9 diagonals) / 23 over the interior of an N x N grid, from the
// unsmoothed values; the outer rows and columns are copied as they are.
template <int N>
void Smooth(const float (&in)[N][N], float (&out)[N][N]) {
  for (int c = 0; c < N; ++c) {
    out[0][c] = in[0][c];
    out[N - 1][c] = in[N - 1][c];
  }
  for (int r = 1; r < N - 1; ++r) {
    out[r][0] = in[r][0];
    out[r][N - 1] = in[r][N - 1];
    for (int c = 1; c < N - 1; ++c) {
      const float sides = in[r - 1][c] + in[r + 1][c] + in[r][c - 1] + in[r][c + 1];
      const float diagonals = in[r - 1][c - 1] + in[r - 1][c + 1] + in[r + 1][c - 1] + in[r + 1][c + 1];
      out[r][c] = (3.8f * in[r][c] + 2.9f * sides + 1.9f * diagonals) * 0.04347826f;
    }
  }
}

// A zero vector stays zero (flat land has no edge direction).
inline void Normalise(float x, float y, float z, float* out) {
  const float length = std::sqrt(x * x + y * y + z * z);
  const float k = length > 0.0f ? 1.0f / length : 0.0f;
  out[0] = x * k;
  out[1] = y * k;
  out[2] = z * k;
}

// Smoothed heights around a window of 16 x 16 cells whose first corner is (x0, y0), and the normals
// at its 17 x 17 corner columns: the surface's, and those of the cell edges running from each
// corner in y (A to C) and in x (A to B). The edge normals lie flat and point downhill.
struct HeightWindow {
  float raw[kHeightSide][kHeightSide];
  float h[kHeightSide][kHeightSide];  // h[y - y0 + 2][x - x0 + 2]
  float surface[kCornerSide][kCornerSide][3];
  float edgeAC[kCornerSide][kCornerSide][3];
  float edgeAB[kCornerSide][kCornerSide][3];
};

inline void BuildHeightWindow(HeightWindow& w, int32_t x0, int32_t y0, bool surface) {
  ReadHeights(&w.raw[0][0], kHeightSide, x0 - 2, y0 - 2, kHeightSide, kHeightSide);
  Smooth(w.raw, w.h);
  for (int j = 0; j < kCornerSide; ++j)
    for (int i = 0; i < kCornerSide; ++i) {
      const int r = j + 2, c = i + 2;  // the corner in the height window
      const auto H = [&](int dx, int dy) { return w.h[r + dy][c + dx]; };
      if (surface) {
        const float sx = (H(-1, -1) + 2.0f * H(-1, 0) + H(-1, 1)) - (H(1, -1) + 2.0f * H(1, 0) + H(1, 1));
        const float sy = (H(-1, -1) + 2.0f * H(0, -1) + H(1, -1)) - (H(-1, 1) + 2.0f * H(0, 1) + H(1, 1));
        Normalise(sx, sy, 1.0f, w.surface[j][i]);
      }
      Normalise((H(-1, 0) + H(-1, 1)) - (H(1, 0) + H(1, 1)),
                (H(-1, 0) + H(0, 0) + H(1, 0)) - (H(-1, 1) + H(0, 1) + H(1, 1)), 0.0f, w.edgeAC[j][i]);
      Normalise((H(0, -1) + H(0, 0) + H(0, 1)) - (H(1, -1) + H(1, 0) + H(1, 1)),
                (H(0, -1) + H(1, -1)) - (H(0, 1) + H(1, 1)), 0.0f, w.edgeAB[j][i]);
    }
}

// A smoothed fill value s held on the side of 0.5 its column's own value o is on: smoothing rounds
// a terrace's corners but never adds or removes a column. A value of exactly 0.5 is filled.
inline float HoldFill(float o, float s) {
  if (o >= 0.5f) return s > 0.6f ? s : 0.6f;
  return s < 0.4f ? s : 0.4f;
}

// The crossing of the 0.5 threshold on an edge between fill values a and b, as an offset from the
// edge's middle toward b; 0 when the two are equal. Fill values that do not straddle the threshold
// (a column solid by its top layer with a thin fill at this one) would put the point off the edge,
// so it is kept on it.
inline float Crossing(float a, float b) {
  if (a == b) return 0.0f;
  const float e = (0.5f - a) / (b - a) - 0.5f;
  return e < -0.5f ? -0.5f : (e > 0.5f ? 0.5f : e);
}

// The offset table of a cell from the fill values at its corners A, B, C, D: {0, -0.5, 0.5, e0, e1,
// e2, e3} with the crossings on A-B, C-D, A-C and B-D.
inline void CellOffsets(float a, float b, float c, float d, float (&P)[7]) {
  P[0] = 0.0f;
  P[1] = -0.5f;
  P[2] = 0.5f;
  P[3] = Crossing(a, b);
  P[4] = Crossing(c, d);
  P[5] = Crossing(a, c);
  P[6] = Crossing(b, d);
}

// The logged-once budget check of a list that takes n more vertices: false (with the fatal
// assertion logged the first time for this regeneration) when they would not fit.
struct ListBudget {
  const char* assertion;
  bool reported;
  bool Fits(int32_t count, int32_t n) {
    if (count + n <= MAX_VERTICES) return true;
    if (!reported) {
      reported = true;
      LogPrint(LOG_TERRAIN, "FatalAssert:%s", assertion);
      qxcrt::printf("FatalAssert:%s\n", assertion);
    }
    return false;
  }
};

}  // namespace landscape
