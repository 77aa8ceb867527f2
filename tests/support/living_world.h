// The living world of the game tests: a TestWorld made ready for followers, creatures and
// settlements. It makes the world record G, starts the spatial partition, and stands in for the
// land that later modules walk on:
//   - a synthetic map in the real voxel map, every block loaded: dry land at level 25, a round
//     lake at level 15, a two-level step up to 27 for x from 600, and a gem patch in data-chunk
//     layer 5;
//   - land heights from those columns: the bilinear level, x 0.3 world units, the drawn landscape
//     never below the water line (level 19);
//   - the camera focus fixed on the map's middle;
//   - a clock stepped 32 ms a frame (GetGameTime, UTC and time move only with frames), and the
//     engine's seeded 15-bit rand;
//   - the game's own effect sequencer (scripts that no file gives are not loaded, and effects of
//     them do not start).
// Every module state is reset before and after (GameResetAll), so two living worlds built in a
// row start alike; StateHash walks the world's pools and the partition in index order (never by
// address) so that determinism checks can compare whole runs.
//
//   class Walkers : public testsupport::LivingWorldTest {};
//   TEST_F(Walkers, Something) { EXPECT_EQ(living().level(300, 300), 15); }
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"
#include "frame/world.h"
#include "population/spatial_partition.h"
#include "support/state_hash.h"
#include "support/test_land.h"
#include "support/test_world.h"

namespace testsupport {

class LivingWorld {
 public:
  static constexpr int kMapSize = 1024;
  static constexpr int kDryLevel = 25;
  static constexpr int kLakeLevel = 15;
  static constexpr float kLakeCentreX = 300, kLakeCentreY = 300, kLakeRadius = 40;
  static constexpr int kStepLevel = 27;
  static constexpr int kStepX = 600;  // the step up runs along this column
  static constexpr int kGemX = 500, kGemY = 500, kGemSide = 16;
  static constexpr float kGemValue = 1.0f;
  static constexpr float kFocusX = 512, kFocusY = 512;
  static constexpr double kFrameMs = 32;
  static constexpr int kWaterLevel = 19;
  static constexpr float kLevelHeight = 0.3f;

  explicit LivingWorld(TestWorld& world) : world_(world) {
    {
      QuietSeams quiet;  // a million columns streamed in: no fake needs to hear of them
      for (int y = 0; y < kMapSize; ++y)
        for (int x = 0; x < kMapSize; ++x) {
          const float dx = x - kLakeCentreX, dy = y - kLakeCentreY;
          int level = x >= kStepX ? kStepLevel : kDryLevel;
          if (dx * dx + dy * dy < kLakeRadius * kLakeRadius) level = kLakeLevel;
          SetStreamedColumnHeight(x, y, level);
        }
      DataChunkFillRect(LAYER_GEMS, kGemX, kGemY, kGemSide, kGemSide, kGemValue);
    }
    world_.setFrameStep(kFrameMs);
    if (!WorldCreate()) ADD_FAILURE() << "the world record could not be made";
    if (G) {
      G->cameraFocusX = kFocusX;
      G->cameraFocusY = kFocusY;
    }
    InitSpatialPartition();
    GameFakes& f = world_.fakes();
    for (const char* busy : {"GetLandHeight", "GetLandHeightBilinear", "GetMeshHeightInt"}) f.quiet(busy);
    f.answerWith("GetLandHeightBilinear", [this](const std::vector<double>& a) { return double(landLevel(a[0], a[1])); });
    f.answerWith("GetLandHeight", [this](const std::vector<double>& a) { return double(landHeight(a[0], a[1])); });
    f.answerWith("GetMeshHeightInt", [this](const std::vector<double>& a) {
      return std::trunc(double(landLevel(a[0], a[1])));
    });
  }
  LivingWorld(const LivingWorld&) = delete;
  LivingWorld& operator=(const LivingWorld&) = delete;

  static bool onMap(int x, int y) { return x >= 0 && y >= 0 && x < kMapSize && y < kMapSize; }
  static bool inGemPatch(int x, int y) {
    return x >= kGemX && x < kGemX + kGemSide && y >= kGemY && y < kGemY + kGemSide;
  }
  // A column's level, as the voxel map holds it; 0 off the map.
  int level(int x, int y) const { return static_cast<int>(GetVoxelHeight(x, y)); }
  // Changes a column as streaming would: the landscape and plot grid are told, nothing is sent.
  void setLevel(int x, int y, int value) { SetStreamedColumnHeight(x, y, value); }
  // The bilinear level between the four columns around a point.
  float landLevel(double x, double y) const {
    if (std::isnan(x) || std::isnan(y)) return 0;
    const double cx = std::clamp(x, 0.0, double(kMapSize - 1)), cy = std::clamp(y, 0.0, double(kMapSize - 1));
    const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
    const int x1 = std::min(x0 + 1, kMapSize - 1), y1 = std::min(y0 + 1, kMapSize - 1);
    const double fx = cx - x0, fy = cy - y0;
    const double top = level(x0, y0) * (1 - fx) + level(x1, y0) * fx;
    const double bottom = level(x0, y1) * (1 - fx) + level(x1, y1) * fx;
    return static_cast<float>(top * (1 - fy) + bottom * fy);
  }
  // World units; the landscape over water lies at the water line.
  float landHeight(double x, double y) const {
    return std::max(landLevel(x, y), static_cast<float>(kWaterLevel)) * kLevelHeight;
  }

  TestWorld& world() { return world_; }

 private:
  TestWorld& world_;
};

// A test fixture with a fresh living world per test.
class LivingWorldTest : public GameTest {
 protected:
  LivingWorldTest() : living_(world()) {}
  LivingWorld& living() { return living_; }

 private:
  LivingWorld living_;
};

}  // namespace testsupport
