// Land for game tests, laid down through the voxel map's streamed writer as a loaded level would
// be, so no "Land" update is sent: flat land at a height, a plateau, a one-layer step, a cliff,
// the sea, and a small text map of heights ("19 19 20 21\n19 20 ..."). While a builder writes, the
// neighbour fakes are not told of the landscape and plot-grid marks it makes (a whole map is a
// million of them); what a test then does is recorded as usual.
//
// FakeChunkLoader stands in for streamed terrain: the voxel map's requests load 128 x 128 chunks
// from a height function (or find no terrain), once per chunk, and the chunks asked for are kept.
//
//   testsupport::FlatLand(25);
//   testsupport::Plateau(100, 100, 8, 8, 30);
//   testsupport::FakeChunkLoader loader(world().fakes(), [](int x, int y) { return x < 512 ? 25 : 30; });
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/seam_recorder.h"
#include "support/game_fakes.h"
#include "terrain/voxel_map.h"

namespace testsupport {

// Keeps the seam recorder away while it lives.
class QuietSeams {
 public:
  QuietSeams() : saved_(gSeamRecorder) { gSeamRecorder = nullptr; }
  ~QuietSeams() { gSeamRecorder = saved_; }
  QuietSeams(const QuietSeams&) = delete;
  QuietSeams& operator=(const QuietSeams&) = delete;

 private:
  SeamRecorder saved_;
};

// Every column of the rectangle (clipped to the map) at the height.
inline void FillLand(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t height) {
  QuietSeams quiet;
  for (int32_t y = std::max(y0, 0); y < std::min(y0 + h, VOXEL_MAP_SIDE); ++y)
    for (int32_t x = std::max(x0, 0); x < std::min(x0 + w, VOXEL_MAP_SIDE); ++x) SetStreamedColumnHeight(x, y, height);
}

// The whole map at one height.
inline void FlatLand(int32_t height) { FillLand(0, 0, VOXEL_MAP_SIDE, VOXEL_MAP_SIDE, height); }

// A raised (or sunk) rectangle on whatever land is there.
inline void Plateau(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t height) { FillLand(x0, y0, w, h, height); }

// The whole map at base, one layer higher from column stepX on.
inline void OneLayerStep(int32_t stepX, int32_t base) {
  FillLand(0, 0, stepX, VOXEL_MAP_SIDE, base);
  FillLand(stepX, 0, VOXEL_MAP_SIDE - stepX, VOXEL_MAP_SIDE, base + 1);
}

// The whole map at low, at high from column cliffX on.
inline void Cliff(int32_t cliffX, int32_t low, int32_t high) {
  FillLand(0, 0, cliffX, VOXEL_MAP_SIDE, low);
  FillLand(cliffX, 0, VOXEL_MAP_SIDE - cliffX, VOXEL_MAP_SIDE, high);
}

constexpr int32_t kSeaFloor = 15;
// The whole map under water.
inline void Sea(int32_t floor = kSeaFloor) { FlatLand(floor); }

// Heights from text: rows separated by new lines, columns by blanks, the first row at y0 and the
// first column at x0. The columns written.
inline int TextMap(int32_t x0, int32_t y0, const std::string& text) {
  QuietSeams quiet;
  int written = 0;
  int32_t x = x0, y = y0;
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\n') {
      ++y;
      x = x0;
      ++at;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++at;
    } else {
      char* end = nullptr;
      const long height = std::strtol(text.c_str() + at, &end, 10);
      if (end == text.c_str() + at) return written;  // not a number: the map ends here
      written += SetStreamedColumnHeight(x++, y, static_cast<int32_t>(height));
      at = static_cast<size_t>(end - text.c_str());
    }
  }
  return written;
}

// A stand-in for streamed terrain while it lives: each request loads the 128 x 128 chunk holding
// the column through the streamed writer, from the height function, or marks the block empty when
// the function has no terrain there (it answers -1). A chunk loads once.
class FakeChunkLoader {
 public:
  using Heights = std::function<int32_t(int32_t x, int32_t y)>;

  FakeChunkLoader(GameFakes& fakes, Heights heights) : fakes_(fakes), heights_(std::move(heights)) {
    fakes_.answerWith("StreamedTerrain::LoadChunk", [this](const std::vector<double>& a) {
      load(static_cast<int32_t>(a.at(0)), static_cast<int32_t>(a.at(1)));
      return 0.0;
    });
  }
  ~FakeChunkLoader() { fakes_.forget("StreamedTerrain::LoadChunk"); }
  FakeChunkLoader(const FakeChunkLoader&) = delete;
  FakeChunkLoader& operator=(const FakeChunkLoader&) = delete;

  // The chunks loaded, as (chunk column, chunk row) in the order asked for.
  const std::vector<std::pair<int32_t, int32_t>>& loaded() const { return loaded_; }

 private:
  void load(int32_t x, int32_t y) {
    const int32_t cx = x / STREAMED_CHUNK_SIDE, cy = y / STREAMED_CHUNK_SIDE;
    if (!done_.insert({cx, cy}).second) return;
    loaded_.emplace_back(cx, cy);
    QuietSeams quiet;
    PauseTerrainStreaming();
    if (heights_(x, y) < 0) {
      ResumeTerrainStreaming();
      MarkBlockEmpty(x, y);
      return;
    }
    for (int32_t row = cy * STREAMED_CHUNK_SIDE; row < (cy + 1) * STREAMED_CHUNK_SIDE; ++row)
      for (int32_t column = cx * STREAMED_CHUNK_SIDE; column < (cx + 1) * STREAMED_CHUNK_SIDE; ++column)
        SetStreamedColumnHeight(column, row, heights_(column, row));
    ResumeTerrainStreaming();
  }

  GameFakes& fakes_;
  Heights heights_;
  std::set<std::pair<int32_t, int32_t>> done_;
  std::vector<std::pair<int32_t, int32_t>> loaded_;
};

}  // namespace testsupport
