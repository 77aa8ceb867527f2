// The level's listed objects, the scattered trees and rocks, and the temples of the temple table.
#include <cmath>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/svc_multiplayer.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "level/level_content.h"
#include "level/level_neighbours.h"
#include "terrain/voxel_map.h"
#include "zyr/zyr_table.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegrees = 0.017453292f;
// In radians, about 5.7 degrees. A listed turn closer than this to the standing heading leaves the
// temple as it is.
constexpr float kRotationTolerance = 0.1f;
constexpr float kTempleGroundLift = 0.01f;  // the ground height above the land
constexpr float kTempleModelLift = 0.02f;   // the model above the ground height
// Heading handed to a new temple when its row gives no rotation and the plot rotation layer has no
// data for the cell.
constexpr float kPlotRotationUnknown = -999.0f;

// The scatter's seeds: each choice has its own, so the choices of a cell are independent.
constexpr uint32_t kSeedOffsetX = 739432;
constexpr uint32_t kSeedOffsetY = 78741487;
constexpr uint32_t kSeedRockChance = 71;
constexpr uint32_t kSeedRockType = 7777;
constexpr uint32_t kSeedRockHeading = 7891;
constexpr uint32_t kSeedTreeKind = 1796;
constexpr uint32_t kSeedTreeChance = 485;
constexpr uint32_t kSeedTreeHeading = 9871;
constexpr float kOffsetRange = 0.3f;
constexpr int32_t kTreeDensityLayer = 0;
constexpr int32_t kRockDensityLayer = 1;
constexpr int32_t kPlotRotationLayer = 3;

// Null for a type outside the table, so each caller has to test the result before reading sizes.
const MapObjectValueRow* valuesOf(int32_t type) {
  return type >= 0 && type < MAP_OBJECT_VALUE_ROWS ? &gBootTables.mapObjectValues[type] : nullptr;
}

// Does no range check: x and y must already lie on the map. The bitmap packs 32 cells to a word,
// so x = 37 reads bit 5 of the row's second word.
bool cellTaken(int32_t x, int32_t y) {
  return G->treeRockIdGrid[y * MAP_CELL_SIDE + x] != TREE_ROCK_NONE ||
         ((G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + (x >> 5)] >> (x & 31)) & 1u);
}

// Every cell of the type's footprint from (x, y) on the map, free of trees, rocks and buildings,
// and above the water.
bool footprintFree(int32_t type, int32_t x, int32_t y) {
  const MapObjectValueRow* v = valuesOf(type);
  if (!v) return false;
  for (int32_t fy = y; fy < y + v->ySize; ++fy)
    for (int32_t fx = x; fx < x + v->xSize; ++fx) {
      // This has to come before cellTaken, whose grid and bitmap indices would otherwise land in
      // another row or outside the arrays.
      if (fx < 0 || fy < 0 || fx >= MAP_CELL_SIDE || fy >= MAP_CELL_SIDE) return false;
      if (cellTaken(fx, fy) || GetVoxelHeight(fx, fy) <= TERRAIN_WATER_LEVEL) return false;
    }
  return true;
}

// Half the footprint's width, added to its first cell to get the object's centre: a width of 3
// from cell 10 gives 11.5. An unknown type adds nothing.
float halfX(int32_t type) { return valuesOf(type) ? valuesOf(type)->xSize / 2.0f : 0.0f; }
float halfY(int32_t type) { return valuesOf(type) ? valuesOf(type)->ySize / 2.0f : 0.0f; }

// A rotation about the vertical axis, every element times the model scale.
void rotationMatrix(float* m, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float rows[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) m[i] = rows[i] * MODEL_SCALE;
}

// The listed tree or rock of code 0..11 at the row's cell; nothing when its footprint is taken.
void placeListedTreeRock(const InitialMapObjectRow& row, int32_t code) {
  // Rock codes map straight to types, so code 5 becomes type 15. Tree codes get their type below,
  // from the altitude.
  int32_t type = code + 10;
  if (code < SCENERY_TREE_CODES) {
    const float height = GetLandHeightBilinear(static_cast<float>(row.x), static_cast<float>(row.y)) * TERRAIN_LEVEL_HEIGHT;
    // Each altitude band has its own run of tree types. With five tree codes, code 2 in band 1
    // becomes type 7.
    type = code + SCENERY_TREE_CODES * GetAltitudeBand(height);
  }
  if (!footprintFree(type, row.x, row.y)) return;
  const float x = row.x + halfX(type), y = row.y + halfY(type);
  TreeRock* t = CreateTreeRock(type, x, y, GetLandHeightBilinear(x, y) * TERRAIN_LEVEL_HEIGHT, row.rotation,
                               static_cast<int32_t>(type >= ROCK_TYPE_FIRST ? tapsToDestroyRock : tapsToDestroyTree));
  // Creation may yield nothing, hence the test. When several rows are flagged, the last one placed
  // is the one remembered.
  if (t && row.toBeHit) G->rememberedTreeNode = t;
}


struct CellKey {
  float x, y;
};
// The hash calls receive just the key's address, so the layout is pinned to two floats without
// padding.
static_assert(sizeof(CellKey) == 8);

// One cell of the scatter: a rock when the rock layer's chance and the footprint allow, else
// perhaps a tree.
void sceneryCell(int32_t x, int32_t y) {
  const CellKey key{static_cast<float>(x), static_cast<float>(y)};
  // The offsets move the object by up to 0.3 of a cell from its footprint's centre, while the
  // occupancy tests stay on whole cells.
  const float dx = HashRandomRange(&key, kSeedOffsetX, -kOffsetRange, kOffsetRange);
  const float dy = HashRandomRange(&key, kSeedOffsetY, -kOffsetRange, kOffsetRange);
  // The layer value is the chance: 0 gives no rock, and 64 lets rolls 0 to 63 through, about a
  // quarter of the cells.
  if (HashRandomInt(&key, kSeedRockChance, 0, 255) < GetVoxelLayerValue(kRockDensityLayer, x, y)) {
    const int32_t type = HashRandomInt(&key, kSeedRockType, ROCK_TYPE_FIRST, ROCK_TYPE_END);
    const float cx = x + halfX(type) + dx, cy = y + halfY(type) + dy;
    const float z = GetLandHeightBilinear(cx, cy) * TERRAIN_LEVEL_HEIGHT;
    // A rock that fails here does not end the cell: control falls through and a tree may still be
    // tried.
    if (z > SCENERY_MIN_HEIGHT && footprintFree(type, x, y)) {
      CreateTreeRock(type, cx, cy, z, HashRandomRange(&key, kSeedRockHeading, 0.0f, kTwoPi),
                     static_cast<int32_t>(tapsToDestroyRock));
      return;
    }
  }
  const int32_t kind = HashRandomInt(&key, kSeedTreeKind, 0, SCENERY_TREE_CODES);
  // The altitude band is not known until the height is, so the sample point uses the size of the
  // bare kind. The band then picks the final type below.
  const float z = GetLandHeightBilinear(x + halfX(kind) + dx, y + halfY(kind) + dy) * TERRAIN_LEVEL_HEIGHT;
  if (z <= SCENERY_MIN_HEIGHT) return;
  if (HashRandomInt(&key, kSeedTreeChance, 0, 255) >= GetVoxelLayerValue(kTreeDensityLayer, x, y)) return;
  if (cellTaken(x, y)) return;
  const int32_t type = kind + SCENERY_TREE_CODES * GetAltitudeBand(z);
  CreateTreeRock(type, x + halfX(type) + dx, y + halfY(type) + dy, z,
                 HashRandomRange(&key, kSeedTreeHeading, 0.0f, 360.0f), static_cast<int32_t>(tapsToDestroyTree));
}

// ---- temples ----
float templeHeading(const TemplePositionRow& row) {
  // Row rotations are in degrees and 0 means not given. The layer byte then spreads a full turn
  // over 0 to 255, so 128 is about 3.15 radians.
  if (row.rotation != 0.0f) return row.rotation * (kPi / 180.0f);
  const uint8_t* rotation = GetVoxelLayerPtr(kPlotRotationLayer, row.x, row.y);
  return rotation ? *rotation * (kTwoPi / 255.0f) : kPlotRotationUnknown;
}

// A row height counts whole terrain levels, and 0 means stand on the land. Both cases are scaled
// to world height by the same factor.
float rowHeight(const TemplePositionRow& row) {
  return (row.height != 0 ? static_cast<float>(row.height)
                          : GetLandHeightBilinear(static_cast<float>(row.x), static_cast<float>(row.y))) *
         TERRAIN_LEVEL_HEIGHT;
}

// Init sets the defaults first, then the row's non-empty fields replace them. The uid is stored so
// that a later sync can still find the temple after its row has moved. A full pool leaves the row
// without a temple.
void createTemple(const TemplePositionRow& row, int32_t kind) {
  LogPrint(LOG_VARNOK, "Found new temple, so creating.");
  Temple* t = AllocTemple();
  if (!t) return;
  const float height = rowHeight(row);
  t->Init(static_cast<float>(row.x), static_cast<float>(row.y), height, templeHeading(row), kind, GetLocalPlayerNr(), 0, 1, 0);
  if (row.timeToBuild != 0.0f) t->m_buildTime = row.timeToBuild;
  if (row.title && row.title[0]) t->SetName(row.title);
  if (row.desc && row.desc[0]) t->SetDescription(row.desc);
  t->m_rewardCard = row.reward;
  t->m_id = row.uid;
  t->MarkFootprint();
}

// The row's changes to a standing temple: position and height, turn, texts, card and build time.
void updateTemple(Temple& t, const TemplePositionRow& row) {
  Building& b = t.building;
  const float x = static_cast<float>(row.x), y = static_cast<float>(row.y);
  // Takes the lift back off the stored height, so that it can be rounded to whole levels and
  // compared with the row's. A row height of 0 does not count as a height change by itself.
  const float ground = b.Z() - kTempleGroundLift;
  const bool heightMoved = row.height != 0 && std::lround(ground / TERRAIN_LEVEL_HEIGHT) != row.height;
  if (t.X() != x || t.Y() != y || heightMoved) {
    LogPrint(LOG_VARNOK, "Found change in position, old was %f, new is %f.", ground, row.height * TERRAIN_LEVEL_HEIGHT);
    // The old footprint must be cleared before the coordinates change and the new one marked
    // after, or the cells at the old place would stay occupied.
    t.ClearFootprint();
    b.m_transform.tx = x;
    b.m_transform.ty = y;
    b.m_transform.tz = rowHeight(row) + kTempleGroundLift;
    // The net result is the row's height plus kTempleModelLift, because the ground lift already
    // contained in tz is subtracted again.
    t.m_maxZ = b.m_transform.tz + kTempleModelLift - kTempleGroundLift;
    t.MarkFootprint();
  }
  // A rotation of 0 means the row asks for no turn, so the standing heading is kept.
  if (row.rotation != 0.0f) {
    const float wanted = row.rotation * kDegrees;
    // In radians, regardless of direction. A row of 90 degrees against a heading of 1.5 differs by
    // about 0.07, which is within the tolerance.
    const float difference = std::fabs(std::fmod(b.m_heading - wanted, kTwoPi));
    if (difference > kRotationTolerance) {
      LogPrint(LOG_VARNOK, "Found change in rotation, %f.", difference);
      float m[9];
      rotationMatrix(m, -wanted);
      // The building's own scale applies to the first two rows only, so the vertical element keeps
      // plain MODEL_SCALE.
      for (int i = 0; i < 9; ++i) b.m_transform.m[i] = m[i] * (i < 6 ? b.m_scale : 1.0f);
      b.m_heading = wanted;
    }
  }
  // An absent or empty title keeps the current name. Texts that differ only beyond the compared
  // length count as equal.
  if (row.title && row.title[0] && std::strncmp(t.m_name, row.title, TEMPLE_TEXT_BYTES - 1) != 0) {
    LogPrint(LOG_VARNOK, "Found change in title.");
    t.SetName(row.title);
  }
  if (row.desc && row.desc[0] && std::strncmp(t.m_description, row.desc, TEMPLE_TEXT_BYTES - 1) != 0) {
    LogPrint(LOG_VARNOK, "Found change in desc.");
    t.SetDescription(row.desc);
  }
  // Zero leaves the standing temple's card alone, whereas createTemple stores the row's value even
  // when it is zero.
  if (row.reward != 0 && row.reward != t.m_rewardCard) {
    LogPrint(LOG_VARNOK, "Found change in card unlock hash, old %x, new %x.", t.m_rewardCard, row.reward);
    t.m_rewardCard = row.reward;
  }
  if (row.timeToBuild != 0.0f && row.timeToBuild != t.m_buildTime) {
    LogPrint(LOG_VARNOK, "Found change in time to build, old %f, new %f.", t.m_buildTime, row.timeToBuild);
    t.m_buildTime = row.timeToBuild;
  }
}

}  // namespace

// The order is the meaning: temple kinds come first, then the object codes, counted from 0 at the
// first entry after them. Tree and rock types and treasure numbers are computed from these
// positions, so inserting or moving a name changes what the level places.
constexpr uint32_t SceneryCodeHashes[SCENERY_HASH_COUNT] = {
    zyrHashNameFolded("story"),       zyrHashNameFolded("vsFriend"),    zyrHashNameFolded("vsOther"),     zyrHashNameFolded("fertility"),
    zyrHashNameFolded("speed"),       zyrHashNameFolded("settlement"),  zyrHashNameFolded("healing"),     zyrHashNameFolded("exploration"),
    zyrHashNameFolded("head"),        zyrHashNameFolded("ship"),        zyrHashNameFolded("rockCircle1"), zyrHashNameFolded("rockCircle2"),
    zyrHashNameFolded("rockCircle3"), zyrHashNameFolded("shrine1x1"),   zyrHashNameFolded("shrine2x2"),   zyrHashNameFolded("shrineLandExp"),
    zyrHashNameFolded("tree1"),       zyrHashNameFolded("tree2"),       zyrHashNameFolded("tree3"),       zyrHashNameFolded("tree4"),
    zyrHashNameFolded("tree5"),       zyrHashNameFolded("rock1"),       zyrHashNameFolded("rock2"),       zyrHashNameFolded("rock3"),
    zyrHashNameFolded("rock4"),       zyrHashNameFolded("rock5"),       zyrHashNameFolded("rock6"),       zyrHashNameFolded("rock7"),
    zyrHashNameFolded("wolf1"),       zyrHashNameFolded("treasure1"),   zyrHashNameFolded("treasure2"),   zyrHashNameFolded("treasure3"),
    zyrHashNameFolded("treasure4")};

// The search starts after the temple kinds, so a temple's hash gives -1 here just as an unknown
// one does.
int32_t SceneryCodeOfHash(uint32_t hash) {
  for (int32_t code = 0; code < SCENERY_CODE_COUNT; ++code)
    if (SceneryCodeHashes[SCENERY_TEMPLE_KINDS + code] == hash) return code;
  return -1;
}

void PlaceInitialMapObjects() {
  if (!G || !gBootTables.currentMapObjects) return;
  for (int i = 0; i < MAP_OBJECT_ROWS; ++i) {
    const InitialMapObjectRow& row = gBootTables.currentMapObjects[i];
    // An empty row is skipped and the scan goes on, unlike the temple table, where a zero type
    // ends the list.
    if (row.type == 0) continue;
    const int32_t code = SceneryCodeOfHash(row.type);
    if (code < 0) continue;
    // The codes are split by range: trees and rocks, then the wolf, and whatever remains is taken
    // as treasure. A new code at the end of the table would therefore become a chest.
    if (code < SCENERY_ROCK_CODE_END) {
      placeListedTreeRock(row, code);
    } else if (code == SCENERY_WOLF_CODE) {
      if (Wolf* wolf = G->wolves.Allocate())
        wolf->Init(static_cast<float>(row.x), static_cast<float>(row.y),
                   GetLandHeightBilinear(static_cast<float>(row.x), static_cast<float>(row.y)) * TERRAIN_LEVEL_HEIGHT,
                   row.rotation);
    } else if (Treasure* chest = G->treasure.Allocate()) {
      chest->Init(static_cast<float>(row.x), static_cast<float>(row.y), 0.0f, row.depth, row.rotation,
                  code - SCENERY_TREASURE_CODE + 1);  // "treasure1" is type 1
      chest->cardHash = row.cardId;
    }
  }
}

// The rectangle excludes x1 and y1, which are clamped to the map. Cells are visited row by row,
// and an earlier object can take cells that a later one needs, so the visiting order affects the
// result.
void PlaceScenery(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  if (!G) return;
  // Blocks not loaded are skipped rather than requested mid-pass.
  PauseTerrainStreaming();
  x1 = x1 > MAP_CELL_SIDE ? MAP_CELL_SIDE : x1;
  y1 = y1 > MAP_CELL_SIDE ? MAP_CELL_SIDE : y1;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      if (!IsVoxelBlockLoaded(static_cast<int32_t>(x), static_cast<int32_t>(y))) continue;
      // With the pool full, the remaining cells are passed over without being tried. The loop
      // still runs to its end, so streaming is resumed below.
      if (G->treeRocks.activeCount >= G->treeRocks.capacity) continue;
      sceneryCell(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
  ResumeTerrainStreaming();
}

// Removes each tree or rock with a cell in the rectangle as a whole, even where its footprint
// reaches outside. x1 and y1 are excluded.
void ClearSceneryInRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  if (!G) return;
  x1 = x1 > MAP_CELL_SIDE ? MAP_CELL_SIDE : x1;
  y1 = y1 > MAP_CELL_SIDE ? MAP_CELL_SIDE : y1;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const uint16_t index = G->treeRockIdGrid[y * MAP_CELL_SIDE + x];
      // The capacity test keeps a bad grid value from indexing past the node array.
      if (index == TREE_ROCK_NONE || index >= G->treeRocks.capacity) continue;
      uint16_t& cell = G->treeRockIdGrid[y * MAP_CELL_SIDE + x];
      TreeRock* t = &G->treeRocks.nodes[index];
      // Another cell of the same footprint may already have removed it.
      if (!G->treeRocks.IsActive(index)) {
        cell = TREE_ROCK_NONE;
        continue;
      }
      t->Remove();
      // Clears the cell if Remove left the id in it. The index was copied beforehand, so the
      // comparison still works after the grid has changed.
      if (cell == index) cell = TREE_ROCK_NONE;
      // The remembered pointer has to go before the node returns to the pool, where it can be
      // reused for another object.
      if (G->rememberedTreeNode == t) G->rememberedTreeNode = nullptr;
      G->treeRocks.Free(t);
    }
}

// Runs only in game mode 0. Each row is matched to a standing temple by exact position or by uid,
// with -1 meaning no uid, and is then updated or created. Temples that match no row are left
// standing.
void SyncTemplesWithLevelData() {
  if (!G || G->gameMode != 0) return;
  for (int i = 0; i < TEMPLE_POSITION_ROWS; ++i) {
    const TemplePositionRow& row = gBootTables.templePositions[i];
    if (row.type == 0) break;
    Temple* found = nullptr;
    for (Temple* t = G->temples.First(); t && !found; t = G->temples.Next(t))
      if ((t->X() == row.x && t->Y() == row.y) || (row.uid != -1 && t->m_id == row.uid)) found = t;
    const int32_t kind = TempleKindOfHash(row.type);
    // A row of unknown kind is ignored even when a temple matched it.
    if (kind < 0) continue;
    if (found)
      updateTemple(*found, row);
    else
      createTemple(row, kind);
  }
}
