// The land colours from the level's colour image and the players' start cells from its terrain
// image (render/landscape_draw.h).
#include <cmath>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/texture_files.h"
#include "frame/world.h"
#include "population/initial_followers.h"
#include "qxcrt/qxcrt.h"
#include "render/landscape_draw.h"
#include "render/streamed_terrain.h"
#include "terrain/influence_areas.h"
#include "terrain/level_start.h"

namespace {

constexpr int32_t kLayerRows = 64;
constexpr int32_t kFurtherFirstRow = 64;
constexpr int32_t kFurtherSingleRow = 70;
constexpr int32_t kRoadFirstRow = 71;
constexpr int32_t kColumnsPerScheme = 4;
constexpr int32_t kStartCellSide = 1024;  // start cells beyond the map's side are not marked
constexpr uint32_t kMarked = 128;

struct LandColourState {
  char imagePath[LAND_COLOUR_PATH_MAX + 1];
  // Not 0 even before the first reset: scheme 0 is a real scheme, and a module fresh from its load
  // that took it for loaded would never read the image.
  int32_t scheme = LAND_COLOUR_SCHEME_NONE;
  uint32_t further[LAND_FURTHER_TABLES][LAND_FURTHER_ENTRIES];
  uint32_t road[LAND_ROAD_COLOURS];
};
LandColourState gColours;

void resetLandColours() {
  gColours = LandColourState{};
}
GAME_RESET_HOOK(LandColours, resetLandColours);

// The override when it is set, else what the current map says for the level's difficulty.
int32_t currentScheme() {
  if (LandscapeColumnOverride > -1.0f)
    return std::isfinite(LandscapeColumnOverride) && LandscapeColumnOverride < 1e6f
               ? static_cast<int32_t>(LandscapeColumnOverride)
               : LAND_COLOUR_SCHEME_NONE;
  if (!G) return 0;
  const int32_t map = G->currentTablesMap >= 0 && G->currentTablesMap < MAP_INFO_COUNT ? G->currentTablesMap : 0;
  const int32_t difficulty = G->difficulty >= 0 && G->difficulty < DIFFICULTY_COUNT ? G->difficulty : 0;
  return G->mapInfo[map].colours[difficulty];
}

// Rows counted from the image's top; the reader's buffer holds the image's last row first.
uint32_t pixelAt(const uint32_t* pixels, int32_t width, int32_t height, int32_t column, int32_t row) {
  return pixels[static_cast<int64_t>(height - 1 - row) * width + column];
}

void copyColours(const uint32_t* pixels, int32_t width, int32_t height, int32_t scheme) {
  const int32_t c0 = scheme * kColumnsPerScheme;
  const auto at = [&](int32_t column, int32_t row) { return pixelAt(pixels, width, height, c0 + column, row); };
  LandLevelColours& levels = G->landLevelColours;
  for (int32_t row = 0; row < kLayerRows; ++row) {
    const int32_t layer = kLayerRows - 1 - row;
    levels.base[layer] = at(0, row);
    G->roadColours[layer] = at(1, row);
    levels.beautified[layer] = at(2, row);
    levels.blighted[layer] = at(3, row);
  }
  static constexpr int32_t kFurtherColumns[LAND_FURTHER_TABLES] = {0, 2, 3};
  for (int32_t t = 0; t < LAND_FURTHER_TABLES; ++t) {
    for (int32_t e = 0; e < kFurtherSingleRow - kFurtherFirstRow; ++e)
      gColours.further[t][e] = at(kFurtherColumns[t], kFurtherFirstRow + e);
    gColours.further[t][LAND_FURTHER_ENTRIES - 1] = at(kFurtherColumns[t], kFurtherSingleRow);
  }
  for (int32_t i = 0; i < LAND_ROAD_COLOURS; ++i) {
    gColours.road[i] = at(0, kRoadFirstRow + i);
    qxcrt::printf("G.roadColour %x \n", gColours.road[i]);
  }
}

void loadColours(int32_t scheme) {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  ReadImagePixels(gColours.imagePath, &pixels, &width, &height, 0);
  if (!pixels) return;
  // The image is outside data: a scheme's columns or the road rows it lacks would be read past its
  // end, so such an image is refused whole and the colours stay as they were.
  const int64_t needWidth = (static_cast<int64_t>(scheme) + 1) * kColumnsPerScheme;
  if (scheme < 0 || height < LAND_COLOUR_IMAGE_ROWS || width < needWidth) {
    LogPrint(LOG_TERRAIN, "Colour image %s (%i x %i) has no colours for scheme %i", gColours.imagePath, width, height,
             scheme);
  } else if (G) {
    copyColours(pixels, width, height, scheme);
  }
  qxcrt::free(pixels);
}

void updateRoadColour() {
  // The frames before the level start names its image load nothing: recording their scheme would
  // make the image's first load look done and leave the land uncoloured.
  if (gColours.imagePath[0] == '\0') return;
  const int32_t scheme = currentScheme();
  if (scheme == gColours.scheme) return;
  // Recorded before the load, so an image that cannot be read is not tried again every frame.
  gColours.scheme = scheme;
  loadColours(scheme);
}

}  // namespace

void SetLandColourImage(const char* path) {
  SeamNote("SetLandColourImage");
  if (!path || std::strlen(path) > LAND_COLOUR_PATH_MAX) {
    LogPrint(LOG_TERRAIN, "Colour image path refused (longer than %i characters)", LAND_COLOUR_PATH_MAX);
    return;
  }
  std::memcpy(gColours.imagePath, path, std::strlen(path) + 1);
  updateRoadColour();
}

void UpdateRoadColour() {
  SeamNote("UpdateRoadColour");
  updateRoadColour();
}

uint32_t GetLandFurtherColour(int32_t table, int32_t entry) {
  if (table < 0 || table >= LAND_FURTHER_TABLES || entry < 0 || entry >= LAND_FURTHER_ENTRIES) return 0;
  return gColours.further[table][entry];
}

int32_t GetLandColourScheme() { return gColours.scheme; }

uint32_t GetRoadColour(int32_t index) { return index >= 0 && index < LAND_ROAD_COLOURS ? gColours.road[index] : 0; }

// ---- the level's terrain image ----

void PrintImage(const char* path) {
  SeamNote("PrintImage");
  if (!path) return;
  StreamedTerrain::SetFolder(path);
  if (StreamedTerrain::GetFolder() && LoadLevelStartData()) {  // the level's own start files win
    CountSpawnGroups();
    return;
  }

  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  ReadImagePixels(path, &pixels, &width, &height, 0);
  LogPrint(LOG_TERRAIN, "Printing image: %s. \n Image width: %i, image height: %i", path, width, height);
  if (!pixels || !G) {
    qxcrt::free(pixels);
    return;
  }
  PlayerStartList& one = G->playerStarts[0];
  PlayerStartList& two = G->playerStarts[1];
  const int32_t rows = height < kStartCellSide ? height : kStartCellSide;
  const int32_t columns = width < kStartCellSide ? width : kStartCellSide;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t x = 0; x < columns; ++x) {
      const uint32_t pixel = pixelAt(pixels, width, height, x % width, r % height);
      const int32_t cell = r * kStartCellSide + x;
      if ((pixel >> 16 & 0xFFu) >= kMarked && one.count < PLAYER_START_CELLS) one.cells[one.count++] = cell;
      if ((pixel & 0xFFu) >= kMarked && two.count < PLAYER_START_CELLS) two.cells[two.count++] = cell;
    }
  qxcrt::free(pixels);
  CountSpawnGroups();
}
