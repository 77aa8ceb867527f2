// Trees and rocks: footprints, grids, taps, destruction and its reward, beauty, fire hooks and the
// grow scale. The near-focus update and the drawing are in tree_rock_update.cpp.
#include "settlements/tree_rock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/locator.h"
#include "frame/resource_tables.h"
#include "frame/seam_recorder.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "level/level_content.h"
#include "multiplayer/world_neighbours.h"
#include "population/follower_neighbours.h"
#include "settlements/fire.h"
#include "settlements/god_finger.h"
#include "population/nav_map.h"
#include "settlements/abode_bands.h"
#include "population/disasters.h"
#include "settlements/wallet.h"
#include "terrain/voxel_map.h"

namespace {

constexpr uint32_t kFlinch = 29;
constexpr int32_t kWonderTreeRock = 1;
constexpr int32_t kStoryMode = 0;
constexpr const char* kRockChipScript = "VFX/Scripts/DBR_RockHit.txt";
constexpr const char* kRockDustScript = "VFX/Scripts/DBR_RockTap.txt";
constexpr const char* kLeafScripts[3] = {"VFX/Scripts/VEG_TreeHit_Palm.txt", "VFX/Scripts/VEG_TreeHit_Deciduous.txt",
                                         "VFX/Scripts/VEG_TreeHit_Alpine.txt"};
constexpr const char* kTreeFireScript = "VFX/Scripts/FIR_FireMedium.txt";
constexpr const char* kSmokeScript = "VFX/Scripts/FIR_Smoulder_Smoke.txt";
constexpr const char* kGlowScript = "VFX/Scripts/FIR_GlowingRock.txt";

// Both ends are real ids. The whole model and the foliage parts count up from first, the trunks
// down from last, so the length fixes the room for parts: {1530, 1535} leaves 1531 and 1532 for
// parts 0 and 1.
struct ModelRange {
  int32_t first, last;
};
constexpr ModelRange kTreeModels[TREE_ROCK_FIRST_ROCK] = {
    {1500, 1504}, {1505, 1509}, {1510, 1514}, {1515, 1519}, {1520, 1524}, {1525, 1529}, {1530, 1535}, {1536, 1540},
    {1541, 1547}, {1548, 1553}, {1554, 1558}, {1559, 1563}, {1564, 1568}, {1569, 1573}, {1574, 1578}};
constexpr int32_t kRockModelFirst = 1261;
constexpr int32_t kRockModelTypes = 7;  // 15..21 have their own model
constexpr int32_t kRockModelLast = 1500;
constexpr int32_t kDefaultModelFirst = 1500;
constexpr int32_t kDefaultModelLast = 1504;

// The instance handle is dropped, so an effect started here can't be moved or deleted later.
// Effects that must follow the tree or be stopped start their own instance and keep its number.
void startEffect(const char* script, float x, float y, float z) {
  const float at[4] = {x, y, z, 0};
  GetSequencer().StartInstance(GetBootVfx(script), at, nullptr);
}

void postSound(uint32_t event, float x, float y, float z) {
  const float at[4] = {x, y, z, 0};
  SoundPostEvent(event, at, 0, SoundNextOneShotObject(), 0);
}

bool onMap(int32_t cx, int32_t cy) { return cx >= 0 && cy >= 0 && cx < MAP_CELL_SIDE && cy < MAP_CELL_SIDE; }

// The footprint's low corner cell. The scatter moves a centre up to 0.3 of a cell off the cell it
// chose; rounding keeps the footprint on that cell (truncating would put a centre moved back onto
// the neighbour's cell, where it could hide another tree from the grid). For a centre at corner +
// size / 2 both give the same cell.
void corner(const TreeRock& t, int32_t* cx, int32_t* cy) {
  const MapObjectValueRow* v = TreeRockValues(t.type);
  // A one-cell tree on cell 10 has its centre at 10.5; moved back to 10.2 it gives floor(10.2 -
  // 0.5 + 0.5) = 10, where truncating 9.7 would give 9. Without a row the size counts as 0.
  const float w = v ? v->xSize / 2.0f : 0.0f, h = v ? v->ySize / 2.0f : 0.0f;
  *cx = static_cast<int32_t>(std::floor(t.x - w + 0.5f));
  *cy = static_cast<int32_t>(std::floor(t.y - h + 0.5f));
}

// Runs f(cx, cy) over the footprint's cells on the map; none when the row has no depth.
template <typename F>
void forFootprint(const TreeRock& t, F f) {
  const MapObjectValueRow* v = TreeRockValues(t.type);
  if (!v || v->ySize <= 0) return;
  int32_t x0 = 0, y0 = 0;
  corner(t, &x0, &y0);
  // Cells are tested one at a time, so a footprint hanging over the map's edge still handles the
  // part that lies on the map. Callbacks index the grids without a check of their own.
  for (int32_t cy = y0; cy < y0 + v->ySize; ++cy)
    for (int32_t cx = x0; cx < x0 + v->xSize; ++cx)
      if (onMap(cx, cy)) f(cx, cy);
}

// The dirty bit of the plot block holding the point, without its neighbours.
void markPlotBlock(float x, float y) {
  const int32_t cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
  if (!onMap(cx, cy)) return;
  GetLevelGrids().plotDirtyMask[cy / PLOT_CELL_SIDE] |= 1u << (cx / PLOT_CELL_SIDE);
}

void refreshNavOver(const TreeRock& t) {
  const MapObjectValueRow* v = TreeRockValues(t.type);
  if (!v) return;
  int32_t x0 = 0, y0 = 0;
  // Both callers write the id grid before they come here; keep that order, so the refresh can't
  // run over the old cells.
  corner(t, &x0, &y0);
  gNavMap.RefreshArea(x0, y0, x0 + v->xSize, y0 + v->ySize);
}

void setOccupied(int32_t cx, int32_t cy, bool on) {
  // One bit a cell, 32 cells a word: cx 37 is bit 5 of the row's word 1. The bit doesn't say who
  // set it; only the id grid names an owner.
  uint32_t& word = G->occupancyBitmap[cy * OCCUPANCY_ROW_WORDS + (cx >> 5)];
  const uint32_t bit = 1u << (cx & 31);
  word = on ? word | bit : word & ~bit;
}

float distance3(float ax, float ay, float az, float bx, float by, float bz) {
  const float dx = ax - bx, dy = ay - by, dz = az - bz;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The matrix is stored by rows and applied to row vectors, as in PlayHitEffect. At a quarter turn
// the model point (1, 0, 0) lands on (0, -1, 0) times the scale. The scale is already in it, so
// callers must not multiply by it again.
void rotationMatrix(float* m, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float rows[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) m[i] = rows[i] * MODEL_SCALE;
}

}  // namespace

const MapObjectValueRow* TreeRockValues(int32_t type) {
  // The type may come from a save, so it is checked against both limits before it indexes the
  // table. Callers must expect null.
  if (type < 0 || type >= TREE_ROCK_TYPE_LIMIT || type >= MAP_OBJECT_VALUE_ROWS) return nullptr;
  const MapObjectValueRow& row = gBootTables.mapObjectValues[type];
  // A row the table never filled reads as all zeroes.
  if (row.xSize <= 0 && row.ySize <= 0 && row.hitBoxX == 0.0f) return nullptr;
  return &row;
}

int32_t GetAltitudeBand(float height) {
  // Truncation counts whole terrain steps: at 0.3 a step, a height of 2.0 is 6.67 steps and counts
  // as 6. The higher band is tested first, because a height that reaches it normally passes the
  // lower limit too.
  const float steps = std::trunc(height / TERRAIN_LEVEL_HEIGHT);
  if (steps >= loc3Start) return 2;
  if (steps >= loc2Start) return 1;
  return 0;
}

int32_t TreeRockModelId(int32_t type, int32_t variant, int32_t part) {
  // Type 0 and types outside 1 to 21 keep this default range.
  ModelRange r{kDefaultModelFirst, kDefaultModelLast};
  if (type >= 1 && type < TREE_ROCK_FIRST_ROCK)
    r = kTreeModels[type];
  else if (type >= TREE_ROCK_FIRST_ROCK && type < TREE_ROCK_FIRST_ROCK + kRockModelTypes)
    r = ModelRange{kRockModelFirst + (type - TREE_ROCK_FIRST_ROCK), kRockModelLast};
  // Type 7 has the range 1536 to 1540: variant 0 gives 1536, 1 gives 1539, 2 gives 1538, 4 with
  // part 0 gives 1537, and other variants give 1540. The part isn't checked, so the caller must
  // keep it within the range.
  switch (variant) {
    case 0: return r.first;
    case 1: return r.last - 1;
    case 2: return r.last - 2;
    case 4: return r.first + 1 + part;
    default: return r.last;
  }
}

TreeRock* CreateTreeRock(int32_t type, float x, float y, float z, float angle, int32_t tapsLeft) {
  if (!G) return nullptr;
  // The type is refused before a record is taken from the pool, so there is nothing to give back
  // on this path.
  if (!TreeRockValues(type)) {
    LogPrint(LOG_VARNOK, "Refused a tree or rock of type %d: no Map Object Values row.", type);
    return nullptr;
  }
  TreeRock* t = G->treeRocks.Allocate();
  if (!t) return nullptr;
  t->type = type;
  t->tapsLeft = tapsLeft;
  t->animTimer = 0.0f;
  t->angle = angle;
  rotationMatrix(t->transform, angle);
  t->x = x;
  t->y = y;
  t->z = z;
  // Standing but not yet raised, with the timer at 0, makes GetGrowScale play the rise from the
  // ground.
  t->standing = 1;
  t->raised = 0;
  // The grid helpers read type, x and y, and Init passes the position to the partition, so the
  // fields above must be set first.
  t->MarkFootprint();
  t->AddToGrid();
  t->Init();
  return t;
}

// ---- grids and partition ----

void TreeRock::MarkFootprint() {
  forFootprint(*this, [](int32_t cx, int32_t cy) { setOccupied(cx, cy, true); });
  markPlotBlock(x, y);
}

void TreeRock::ClearFootprint() {
  forFootprint(*this, [](int32_t cx, int32_t cy) { setOccupied(cx, cy, false); });
  int32_t cx = 0, cy = 0;
  corner(*this, &cx, &cy);
  MarkPlotGridDirty(cx, cy);
}

void TreeRock::AddToGrid() {
  // Cells hold the pool index, not a pointer, and a later tree or rock over the same cell
  // overwrites the claim. The record must therefore leave the grid before its slot is freed and
  // can be given to another.
  const auto index = static_cast<uint16_t>(G->treeRocks.IndexOf(this));
  forFootprint(*this, [index](int32_t cx, int32_t cy) { G->treeRockIdGrid[cy * MAP_CELL_SIDE + cx] = index; });
  markPlotBlock(x, y);
  refreshNavOver(*this);
}

void TreeRock::RemoveFromGrid() {
  const auto index = static_cast<uint16_t>(G->treeRocks.IndexOf(this));
  forFootprint(*this, [index](int32_t cx, int32_t cy) {
    uint16_t& cell = G->treeRockIdGrid[cy * MAP_CELL_SIDE + cx];
    // A neighbour placed over the same cell later keeps its claim.
    if (cell == index) cell = TREE_ROCK_NONE;
  });
  markPlotBlock(x, y);
  refreshNavOver(*this);
}

void TreeRock::Init() {
  const MapObjectValueRow* v = TreeRockValues(type);
  entry.Init(this, IsRock() ? PARTITION_ROCK : PARTITION_TREE, x, y, v ? v->hitBoxX : 0.0f);
  // The fire state is overwritten, not released. On a record that still has a fire source, burn
  // node or effects, call Release first or they are lost.
  glow = burnShown = burnSpeed = burnTarget = 0.0f;
  burnNode = nullptr;
  fireSource = nullptr;
  fireEffect = smokeEffect = -1;
  locator = nullptr;
  model = GetModel(TreeRockModelId(type, 0, 0), &locator);
  firePoint[0] = x;
  firePoint[1] = y;
  firePoint[2] = z;
}

void TreeRock::Release() {
  // A ruin rock's ring slot must not outlive it: the record may come back as another rock.
  GodFinger::ForgetRuinRock(this);
  entry.Remove();
  if (fireSource) FreeFireSource(fireSource);
  fireSource = nullptr;
  if (burnNode) RemoveFromFireGrid(burnNode);
  burnNode = nullptr;
  VfxDeleteInstance(fireEffect);
  fireEffect = -1;
  VfxDeleteInstance(smokeEffect);
  smokeEffect = -1;
}

void TreeRock::Remove() {
  ClearFootprint();
  RemoveFromGrid();
  // The slot can be reused after the caller frees it, so the marked target must not go on pointing
  // at it.
  if (G->rememberedTreeNode == this) G->rememberedTreeNode = nullptr;
  Release();
  RemoveBeauty();
}

// ---- taps and destruction ----

void TreeRock::Hit(int32_t damage, bool award) {
  animTimer = 0.0f;
  // Negative damage counts as 0, so a tap can't add taps: with 3 left, damage 5 gives 0 and damage
  // -2 leaves 3.
  tapsLeft = std::max(tapsLeft - std::max(damage, 0), 0);
  PlayHitEffect();
  G->lastTreeTapTime = GetGameTime();
  G->lastTreeTapPos[0] = x;
  G->lastTreeTapPos[1] = y;
  if (IsRock()) startEffect(kRockDustScript, x, y, z);
  // The event carries the taps left, not the damage. It goes out before CheckDestroyed, which may
  // free this record.
  SendVegEvent(static_cast<int32_t>(x), static_cast<int32_t>(y), tapsLeft);
  // This must stay the last step: when no taps are left the record goes back to the pool, and no
  // member may be touched afterwards.
  CheckDestroyed(award, false);
}

void TreeRock::CheckDestroyed(bool award, bool silent) {
  if (tapsLeft > 0) {
    if (!silent) postSound(IsRock() ? SOUND_ROCK_HIT : SOUND_TREE_HIT, x, y, z);
    return;
  }
  if (IsRock()) {
    startEffect(kRockChipScript, x, y, z);
    if (!silent) postSound(SOUND_ROCK_BREAK, x, y, z);
    // Each rock broken in this mode before the card is given sets the countdown back to its full
    // delay.
    if (G->gameMode == kStoryMode && !G->firstHouseCardGiven) {
      for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->body.StartReaction(kFlinch, 0, 0);
      G->firstHouseCardCountdown = GiveFirstCardDelay;
    }
  } else if (!silent) {
    postSound(SOUND_TREE_FALL, x, y, z);
  }
  // The award and the wonder event read the type or position, and Remove looks up the pool index,
  // so Free comes after them.
  if (award) AwardDestruction();
  Remove();
  AddWonderEvent(x, y, z, kWonderTreeRock);
  G->treeRocks.Free(this);
}

void TreeRock::AwardDestruction() {
  const MapObjectValueRow* v = TreeRockValues(type);
  int32_t belief = v ? v->belief : 0;
  // A belief of 0 in the row, or no row, means the general tunable. The tree boost below applies
  // to either source and drops the fraction: 10 at a factor of 1.25 pays 12.
  if (belief == 0) belief = static_cast<int32_t>(IsRock() ? beliefPerRock : beliefPerTree);
  if (!IsRock()) belief = static_cast<int32_t>(static_cast<float>(belief) * G->upgradeFactors[UPGRADE_TREE_BELIEF]);
  GainBeliefWhole(belief, TRT_TREE_DESTROY);
  SpawnFloatingNumber(x, y, z + 1.0f, 0.0f, belief, TREE_ROCK_BELIEF_COLOUR);
  const float levelMs = G->levelTime * 1000.0f;
  TrackMetric(IsRock() ? "progress:destroy:rock" : "progress:destroy:tree", levelMs, 0);
  const uint32_t item = HashStringId(IsRock() ? "METRIC_FIRST_ROCK" : "METRIC_FIRST_TREE");
  // Read before the claim, which may change the count; otherwise the first-destroy metric could be
  // missed.
  const bool heldBefore = GetItemHeldCount(item) > 0;
  ClaimUnlockItem(item);
  if (!heldBefore) TrackMetric(IsRock() ? "progress:firstdestroy:rock" : "progress:firstdestroy:tree", levelMs, 0);
  TrackMetric("progress:belief:rocktree", static_cast<float>(GetGameTime()), 0);
}

void TreeRock::RemoveBeauty() {
  const float v = IsRock() ? rockBeautyValue : treeBeautyValue;
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    // Height counts for buildings but not for plots. A tree 3 units away on the flat and 4 higher
    // is 5 away from a building but 3 from a plot's centre. A distance equal to the radius is
    // outside in both tests.
    const float d = distance3(AbodeBuildingX(a), AbodeBuildingY(a), AbodeBuildingZ(a), x, y, z);
    if (d < a->GetHouseValues()->beautyRadius) a->m_treeRockBeauty -= v;
  }
  for (Plot* p = G->plots.First(); p; p = G->plots.Next(p)) {
    float centre[2] = {0, 0};
    if (!PlotCentre(p, centre)) continue;
    const float dx = centre[0] - x, dy = centre[1] - y;
    if (std::sqrt(dx * dx + dy * dy) < PlotBeautyRadius(p)) PlotAddTreeRockBeauty(p, -v);
  }
}

void TreeRock::PlayHitEffect() {
  if (IsRock()) {
    startEffect(kRockChipScript, x, y, z);
    return;
  }
  float at[3] = {x, y, z};
  Locator* points = nullptr;
  GetModel(TreeRockModelId(type, 0, 0), &points);
  if (points && points->total > 0) {
    const LocatorPoint& p = points->points[0];
    // Only the height follows the grow scale, so the leaves burst from the crown at its present
    // size. Without marker points the effect starts at the tree's base.
    const float lz = p.z * GetGrowScale();
    at[0] = p.x * transform[0] + p.y * transform[3] + lz * transform[6] + x;
    at[1] = p.x * transform[1] + p.y * transform[4] + lz * transform[7] + y;
    at[2] = p.x * transform[2] + p.y * transform[5] + lz * transform[8] + z;
  }
  startEffect(kLeafScripts[GetAltitudeBand()], at[0], at[1], at[2]);
}

// ---- fire ----

bool TreeRock::Ignite() {
  // The comparison is exact, so the fade must end on 1.0f itself, as CommitBurnLevel does by
  // copying the target that BurnOut sets.
  if (burnNode || burnShown == 1.0f) return false;
  // A fire source still attached is rekindled instead of adding a second entry to the fire grid.
  if (fireSource) return FireSourceBurnAgain(fireSource);
  burnNode = AddToFireGrid(FIRE_OBJECT_TREE, this, x, y);
  return burnNode != nullptr;
}

void TreeRock::BurnOut() {
  if (burnNode) RemoveFromFireGrid(burnNode);
  burnNode = nullptr;
  // Only the target changes here; the foliage shown follows later through SmoothBurn or
  // CommitBurnLevel.
  burnTarget = 1.0f;
}

void TreeRock::SetFireEffect(bool on, float progress) {
  if (!on) {
    VfxDeleteInstance(fireEffect);
    fireEffect = -1;
    return;
  }
  const float at[4] = {firePoint[0], firePoint[1], firePoint[2] - TREE_FIRE_DESCEND_MAX * progress, 0};
  if (fireEffect < 0) {
    LogPrint(LOG_BURNING, "Starting fire vfx at position %f %f ", at[0], at[1]);
    fireEffect = GetSequencer().StartInstance(GetBootVfx(kTreeFireScript), at, this);
  }
  // A start that failed leaves the number negative, so the next call tries again.
  if (fireEffect < 0) return;
  // The flame grows up to the threshold, then shrinks as the burn goes on. With a threshold of
  // 0.5, progress 0.25 gives 0.5 and 0.8 gives 0.2. At 0 the scales below are at their minimum, at
  // 1 full size.
  const float g = progress > TREE_FIRE_EXPAND_TILL_BURNFRAC ? 1.0f - progress
                                                            : progress / TREE_FIRE_EXPAND_TILL_BURNFRAC;
  GetSequencer().SetInstancePosition(fireEffect, at);
  GetSequencer().AdjustInstance(fireEffect, TREE_FIRE_W_SCALE_MIN + (1.0f - TREE_FIRE_W_SCALE_MIN) * g,
                                TREE_FIRE_H_SCALE_MIN + g * (1.0f - TREE_FIRE_H_SCALE_MIN), 0xFFFFFFFFu, 0);
}

void TreeRock::SetSmokeEffect(bool on) {
  if (!on) {
    VfxDeleteInstance(smokeEffect);
    smokeEffect = -1;
    return;
  }
  const float at[4] = {firePoint[0], firePoint[1], firePoint[2], 0};
  if (smokeEffect < 0)
    smokeEffect = GetSequencer().StartInstance(GetBootVfx(kSmokeScript), at, this);
  else
    GetSequencer().SetInstancePosition(smokeEffect, at);
}

void TreeRock::SetGlowEffect(bool on, float value) {
  if (!on) {
    glow = 0.0f;
    VfxDeleteInstance(fireEffect);
    fireEffect = -1;
    return;
  }
  glow = value;
  // The glow shares fireEffect with the flame, so either one's off call deletes whichever is
  // running, and no glow starts while a flame holds the number. Later calls change only the glow
  // value, not the position.
  if (fireEffect >= 0) return;
  const float s = GetGrowScale();
  const float at[4] = {x + z * s * transform[6], y + z * s * transform[7], z + z * s * transform[8], 0};
  fireEffect = GetSequencer().StartInstance(GetBootVfx(kGlowScript), at, this);
}

// ---- looks ----

int32_t TreeRock::GetAltitudeBand() const { return ::GetAltitudeBand(z); }

float TreeRock::GetGrowScale() {
  if (!standing) return 0.0f;
  const float n = std::trunc(IsRock() ? tapsToDestroyRock : tapsToDestroyTree);
  // Guards the divisions by n below when the tunable is under 1.
  if (n <= 0.0f) return 0.0f;
  const float s = static_cast<float>(tapsLeft);
  const float t = treeAnimationTime;
  if (animTimer >= t) {
    raised = 1;
    return s / n;
  }
  const float f = animTimer / t;
  // The rise overshoots and settles: the factor is 1 at f = 0.5, about 1.41 at 0.8 and 1 again at
  // the end, where it meets the resting share.
  if (!raised) return (7.0f * f * f - 6.0f * f * f * f) * s / n;
  // g runs 0 to 1, back to 0.25, then to 1 again, and is smoothed below. With 3 of 5 taps left the
  // scale starts at 0.8, dips to 0.6 at f = 0.3, rebounds to about 0.77 at 0.6 and ends at 0.6.
  // The start is one tap above the present count, whatever the damage was.
  float g = 0.0f;
  if (f < 0.3f)
    g = 3.3333333f * f;
  else if (f < 0.6f)
    g = (0.6f - f) * 0.75f * 3.3333333f + 0.25f;
  else
    g = (f - 0.6f) * 0.75f * 2.5f + 0.25f;
  return (s + 1.0f - (3.0f - 2.0f * g) * g * g) / n;
}

// ---- what the frame, the navigation map and the test players ask ----

int32_t TreeRockType(const TreeRock* treeRock) {
  int32_t scripted = 0;
  if (SeamOverride("TreeRockType", &scripted, G ? G->treeRocks.IndexOf(treeRock) : -1)) return scripted;
  // Null gives 0, which is also a real tree type, so the result can't tell the two apart.
  return treeRock ? treeRock->type : 0;
}

// The other player's tap, its taps left already taken over: the hit's look and sound, and the fall
// when none are left, but no belief (the tapping player was paid) and no event sent back.
void TreeRockApplyState(TreeRock* tree, int32_t) {
  if (!tree || !G || G->treeRocks.IndexOf(tree) < 0) return;
  tree->animTimer = 0.0f;
  tree->PlayHitEffect();
  tree->CheckDestroyed(false, false);
}

// The test players' tap: it counts like the player's but pays nothing.
void TapTreeRock(TreeRock* treeRock) {
  // Going through Hit means this tap is also recorded as the last one and sent as an event.
  if (treeRock && G && G->treeRocks.IndexOf(treeRock) >= 0) treeRock->Hit(1, false);
}
