/*
 * Spreads swamps over level ground and runs the puddles, trunks, effects and sounds that go with
 * them. UpdateSwamps steps the swamps first, which raise the values in LAYER_SWAMP, and then the
 * puddles, which fade towards the value at their centre. A swamp lays its puddles once, in Init or
 * on its first Update, and is freed when its progress reaches 1, while its puddles live on without
 * an owner. A puddle claims its map cells only when it starts to show, and must go through Release
 * before its pool node is freed. DrawSwamps finds the puddles near the camera focus through the
 * spatial partition.
 */
#include "terrain/swamps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/keyboard.h"
#include "frame/quad_batch.h"
#include "frame/resource_tables.h"
#include "graphics/model.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "render/landscape_jobs.h"
#include "render/landscape_heights.h"
#include "frame/tunables.h"
#include "level/level_content.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "gx/gx.h"
#include "qxcrt/qxcrt.h"
#include "terrain/data_chunk.h"
#include "terrain/terrain_quads.h"
#include "terrain/voxel_map.h"

AUTOREG(SWAMP_MAX_TILES, 30.0f);
AUTOREG(SWAMP_MIN_BLIGHT_RADIUS, 1.0f);
AUTOREG(SWAMP_MAX_BLIGHT_RADIUS, 2.0f);
AUTOREG(SWAMP_SECS_TILL_MAX_RADIUS, 10.0f);
AUTOREG(SWAMP_MAX_PUDDLE_SIZE, 4.0f);
AUTOREG(SWAMP_BLIGHT_MIN_THRESH, 0.2f);
AUTOREG(SWAMP_RADIUS_EXTRA_EXPAND_FAC, 2.0f);
AUTOREG(SWAMP_MAX_FOLLOWER_KILLS, 2.0f);
AUTOREG(SWAMP_BLIGHT_VALUE_INCREASE_SPEED, 0.5f);
AUTOREG(SWAMP_MAX_BLIGHT_VAL, 0.5f);
AUTOREG(SWAMP_MAX_DELTATIME, 0.04f);
AUTOREG(SWAMP_HIDE_FADE_LEVEL, 0.01f);
AUTOREG(SWAMP_DECO_RISE_DEPTH, 1.0f);
AUTOREG(SWAMP_MAX_FADE_RATE, 0.05f);
AUTOREG(SWAMP_DECO_RISE_FADE_LEVEL, 0.2f);
AUTOREG(SWAMP_DECO_RISE_RATE, 0.05f);
AUTOREG(SWAMP_DEFAULT_UV_SCALE, 0.25f);

namespace {

constexpr float kLevelTolerance = 0.05f;  // ground this close to the swamp's height is at its level
constexpr float kLandTolerance = 0.01f;   // a puddle's column further off than this has changed
constexpr float kMovingFade = 0.01f;      // a puddle over land a sculpt is moving fades to this
constexpr int32_t kSoundCategory = 3;
constexpr float kTrunkScale = 0.003f;
constexpr float kTwoPi = 6.283185307f;
constexpr int32_t kMapSide = VOXEL_MAP_SIDE;
constexpr int32_t kRemoveKey = 23 + ('S' - 'A');  // Ctrl+Shift+S in a development build

const char* const kFogScript = "VFX/Scripts/GOD_SwampFog.txt";
const char* const kBubblesScript = "VFX/Scripts/GOD_SwampBubbles.txt";
const char* const kSwampTexture = "VFX/Textures/PlaceHolderSwamp.tga";
const char* const kSwampMasks = "sprites/swampMasks.tga";
const char* const kSwampGradient = "sprites/GradMap_Swamp.tga";

struct SwampState {
  uint32_t nextSerial;  // 0 is never a live swamp's
};
SwampState gSwamps;

void resetSwamps() { gSwamps = SwampState{}; }

// Both ends are included: the result is exactly 1.0 when rand returns 32767.
float random01() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }

// The unsigned casts turn a negative coordinate into a huge one, so a single comparison covers
// both ends of the range.
bool onMap(int32_t x, int32_t y) {
  return static_cast<uint32_t>(x) < static_cast<uint32_t>(kMapSide) &&
         static_cast<uint32_t>(y) < static_cast<uint32_t>(kMapSide);
}

float groundAt(int32_t x, int32_t y) { return GetVoxelHeight(x, y) * TERRAIN_LEVEL_HEIGHT; }

// The side of a blight square: the cells within the largest radius of the centre.
int32_t squareSide() {
  // A radius of 2 gives a side of 5. The upper bound keeps side * side, the bit count, well inside
  // int32_t; a tunable outside the range gives a square of one cell.
  const float side = std::trunc(2.0f * SWAMP_MAX_BLIGHT_RADIUS + 1.0f);
  return side >= 1.0f && side <= 1025.0f ? static_cast<int32_t>(side) : 1;
}

// A bit a cell of the square around (sx, sy); cells outside it have no bit (-1).
struct BlightSquare {
  int32_t x0, y0, side;
  // Bits run row by row. With x0 = y0 = 8 and a side of 5, cell (10, 9) is bit 1 * 5 + 2 = 7.
  int32_t bitOf(int32_t x, int32_t y) const {
    const int32_t cx = x - x0, cy = y - y0;
    if (cx < 0 || cy < 0 || cx >= side || cy >= side) return -1;
    return cy * side + cx;
  }
};
// Worked out afresh at each use instead of being stored, so a bit stands for the same cell only
// while the swamp's position and SWAMP_MAX_BLIGHT_RADIUS stay as they were.
BlightSquare squareAround(float sx, float sy) {
  const float r = SWAMP_MAX_BLIGHT_RADIUS;
  return BlightSquare{static_cast<int32_t>(sx - r), static_cast<int32_t>(sy - r), squareSide()};
}

// Rounds up to whole words: 25 cells take one, 33 take two. The old pointer is overwritten, so a
// bitmap in use must go through freeBits first. On failure the count is 0, which makes each later
// test read false and each set do nothing.
bool allocBits(BlightBitmap& bitmap, int32_t count) {
  const size_t words = (static_cast<size_t>(count) + 31) / 32;
  bitmap.bits = static_cast<uint32_t*>(qxcrt::malloc(words * sizeof(uint32_t)));
  if (!bitmap.bits) {
    bitmap.count = 0;
    return false;
  }
  std::memset(bitmap.bits, 0, words * sizeof(uint32_t));
  bitmap.count = count;
  return true;
}
void freeBits(BlightBitmap& bitmap) {
  qxcrt::free(bitmap.bits);
  bitmap = BlightBitmap{};
}
// Accepts the -1 that bitOf gives for a cell outside the square and reads it as clear, so callers
// can ask about neighbours without a bounds check. Bit 37 is bit 5 of word 1.
bool testBit(const BlightBitmap& bitmap, int32_t bit) {
  return bit >= 0 && bit < bitmap.count && bitmap.bits && ((bitmap.bits[bit >> 5] >> (bit & 31)) & 1u) != 0;
}
void setBit(BlightBitmap& bitmap, int32_t bit) {
  if (bit >= 0 && bit < bitmap.count && bitmap.bits) bitmap.bits[bit >> 5] |= 1u << (bit & 31);
}

// Reads the cell the middle falls in: a puddle of size 3 at x = 10 has its middle at 11.5 and
// reads column 11.
float centreBlight(const SwampPuddle& p) {
  const auto half = static_cast<float>(p.size) * 0.5f;
  return DataChunkGet(LAYER_SWAMP, static_cast<int32_t>(p.x + half), static_cast<int32_t>(p.y + half));
}

// A puddle's owner pointer can outlast the swamp, because the pool hands nodes out again. The node
// must be in the pool and active before its fields are read, and the serial then tells this swamp
// from a later one in the same node. Negative progress marks a swamp that Remove has already
// ended.
bool ownerIsLive(const SwampPuddle& p) {
  const Swamp* s = p.owner;
  return s && G && G->swamps.IndexOf(s) >= 0 && G->swamps.IsActive(static_cast<uint16_t>(G->swamps.IndexOf(s))) &&
         s->serial == p.ownerSerial && s->progress >= 0;
}

// Keeps the followers the swamp is holding; the partition's filter form.
SpatialQueryResult* heldFollowers(PartitionEntry* entry) {
  return entry && FollowerIsStuckInSwamp(static_cast<const Follower*>(entry->owner)) ? NewSpatialQueryResult(entry) : nullptr;
}

void releaseHeldFollowers(float x0, float y0, float side) {
  SpatialQueryResult* ring = SpatialQueryRectFiltered(PARTITION_MASK_FOLLOWERS, x0, y0, x0 + side, y0 + side,
                                                      nullptr, nullptr, heldFollowers, 1, 0);
  if (!ring) return;
  // The query result is a ring. Cutting the link from the last entry to the first gives the loop a
  // null to stop at.
  ring->previous->next = nullptr;
  for (SpatialQueryResult* r = ring; r;) {
    if (r->entry) FollowerLeaveSwamp(static_cast<Follower*>(r->entry->owner));
    r = ReleaseSpatialQueryResult(r);
  }
}

// Works on changes only, so it can be called every frame with the wanted state; -1 means that no
// instance is running. When the script has no id the instance stays at -1 and the next call tries
// again.
void setEffect(int32_t* instance, const char* script, bool on, const float* at) {
  if (on && *instance < 0) {
    const int32_t id = GetBootVfx(script);
    if (id != 0) *instance = GetSequencer().StartInstance(id, at, nullptr);
  } else if (!on && *instance >= 0) {
    *instance = VfxDeleteInstance(*instance);
    *instance = -1;
  }
}

void drawTrunks(SwampPuddle* const* puddles, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    for (int32_t t = 0; t < puddles[i]->trunkCount; ++t) {
      const SwampTrunk* trunk = puddles[i]->trunks[t];
      if (!trunk->model) continue;
      CQxMat m{};
      std::memcpy(&m, trunk->transform, sizeof m);
      QxGxSetModelMatrix(m);
      static_cast<CQxModel*>(trunk->model)->Render(true, 0);
    }
}

// One quad a puddle: the largest square turned by the puddle's rotation that fits its cells.
void drawPuddles(SwampPuddle* const* puddles, int32_t count) {
  // Comes before the quads are asked for, so the trunks are drawn even when BeginTerrainQuads
  // fails.
  drawTrunks(puddles, count);
  TerrainQuads q{};
  if (!BeginTerrainQuads(count, true, &q)) return;
  static constexpr float kLocal[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
  static constexpr float kSecondUv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  constexpr float kQuarterTurn = 1.5707963f;
  constexpr float kEighthTurn = 0.78539816f;
  for (int32_t i = 0; i < count; ++i) {
    const SwampPuddle& p = *puddles[i];
    const float half = static_cast<float>(p.size) * 0.5f;
    const float cx = p.x + half, cy = p.y + half;
    // A square turned by angle a fits a box of the given size when its side is size / (cos a + sin
    // a), which this rewrites with a single cosine. Unturned, k is 1; at an eighth of a turn it is
    // about 0.707, so size 4 gives a side of 2.83. The angle is taken within a quarter turn
    // because a square looks the same after each one.
    const float k = 1.41421356f / (2.0f * std::cos(kEighthTurn - std::fmod(p.rotation + 4.0f * kTwoPi, kQuarterTurn)));
    const float w = static_cast<float>(p.size) * k;
    const float r = std::floor(static_cast<float>(p.size) * k) * SWAMP_DEFAULT_UV_SCALE;
    const float firstUv[4][2] = {{p.u, p.v}, {p.u, p.v + r}, {p.u + r, p.v + r}, {p.u + r, p.v}};
    const float c = std::cos(p.rotation), s = std::sin(p.rotation);
    // The fade goes in the top byte as alpha over white: 0.5 gives 127.
    const uint32_t colour = static_cast<uint32_t>(std::clamp(p.fade, 0.0f, 1.0f) * 255.0f) << 24 | 0xFFFFFFu;
    for (int corner = 0; corner < 4; ++corner) {
      const size_t vtx = static_cast<size_t>(i) * 4 + static_cast<size_t>(corner);
      const float lx = kLocal[corner][0] * w, ly = kLocal[corner][1] * w;
      q.positions[vtx * 3] = cx + lx * c - ly * s;
      q.positions[vtx * 3 + 1] = cy + lx * s + ly * c;
      // The small lift keeps the quad from lying in the same plane as the ground and flickering
      // against it.
      q.positions[vtx * 3 + 2] = p.z + 0.01f;
      q.uv0[vtx * 2] = firstUv[corner][0];
      q.uv0[vtx * 2 + 1] = firstUv[corner][1];
      q.uv1[vtx * 2] = kSecondUv[corner][0];
      q.uv1[vtx * 2 + 1] = kSecondUv[corner][1];
      q.colours[vtx] = colour;
    }
  }
  UseTerrainQuadTechnique(TERRAIN_QUADS_SWAMP_TECHNIQUE);
  SetTexture(GetBootTexture(kSwampTexture), 0);
  SetTexture(GetBootTexture(kSwampMasks), 1);
  SetTexture(GetBootTexture(kSwampGradient), 2);
  SetBlendMode(1, 0);
  DrawTerrainQuads(q);
  SetTexture(nullptr, 1);
  SetTexture(nullptr, 2);
}

bool developmentRemoveHeld() {
  return DevSwitches.developerMode != 0 && IsKeyDown(KEY_CTRL) && IsKeyDown(KEY_SHIFT) && IsKeyDown(kRemoveKey);
}

}  // namespace

GAME_RESET_HOOK(Swamps, resetSwamps);

// ---- the swamp ------------------------------------------------------------------------------------

Swamp::~Swamp() { freeBits(blight); }

bool Swamp::Init(float px, float py, float startProgress) {
  // A swamp node may come back from the pool with the bitmap of a swamp a level reset dropped.
  freeBits(blight);
  radius = 0;
  x = px;
  y = py;
  z = 0;
  blightedCount = 0;
  soundObject = nullptr;
  poolsPending = 0;
  serial = ++gSwamps.nextSerial;
  // When the counter wraps round, 0 is skipped, since a puddle without an owner stores 0 as its
  // owner's serial.
  if (serial == 0) serial = ++gSwamps.nextSerial;
  // Written as tests that must hold, so a NaN coordinate or progress fails them and is refused
  // too.
  const bool placeOk = px >= 0 && py >= 0 && px < kMapSide && py < kMapSide;
  const bool progressOk = startProgress >= 0 && startProgress <= 1;
  if (!placeOk || !progressOk) {
    // From another player or a save: the swamp never grows and goes on its first update.
    LogPrint(LOG_SWAMP, "Swamp Init refused: m_x %f m_y %f progComplete %f ", static_cast<double>(px),
             static_cast<double>(py), static_cast<double>(startProgress));
    progress = 1;
    return false;
  }
  progress = startProgress;
  const auto cx = static_cast<int32_t>(px), cy = static_cast<int32_t>(py);
  z = groundAt(cx, cy);
  const int32_t side = squareSide();
  allocBits(blight, side * side);
  DataChunkFillRect(LAYER_BEAUTY, cx, cy, 1, 1, 0.0f);
  DataChunkFillRect(LAYER_SWAMP, cx, cy, 1, 1, 1.0f);
  // The seed of the spread: Update only blights a cell that has a blighted neighbour, so without
  // this bit nothing would grow. It needs x, y and the bitmap in place first. It is not added to
  // blightedCount, so SWAMP_MAX_TILES limits the cells gained after it.
  SetBlighted(cx, cy);
  LogPrint(LOG_SWAMP, "Swamp Init: m_x %f m_y %f m_z %f progComplete %f ", static_cast<double>(x),
           static_cast<double>(y), static_cast<double>(z), static_cast<double>(progress));
  DirtyChunksInRadius(static_cast<float>(cx), static_cast<float>(cy), 1.0f);
  RefreshLandStatsNear(x, y, 1.0f);
  soundObject = SoundAllocGameObject();
  const float at[3] = {x, y, z};
  if (soundObject) SoundPostEventOnObject(SOUND_SWAMP_START, at, kSoundCategory, soundObject, 0);
  // A swamp that starts part grown leaves its puddles to its first Update, which reads the ground
  // height again before laying them.
  if (progress == 0)
    CreatePools();
  else
    poolsPending = 1;
  return true;
}

// Returns true while the swamp is still growing. On false the caller must call Remove and free the
// node. A swamp without a bitmap, whether refused by Init or short of memory, ends here on its
// first call.
bool Swamp::Update() {
  if (progress < 0 || !blight.bits) return false;
  if (poolsPending) {
    z = groundAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
    CreatePools();
    poolsPending = 0;
  }
  const float frame = GetFrameTime();
  // A long frame counts as at most SWAMP_MAX_DELTATIME, so after a stall of half a second progress
  // moves on by 0.04 seconds' worth and does not jump.
  const float dt = std::min(frame, SWAMP_MAX_DELTATIME);
  progress = std::min(1.0f, progress + dt / SWAMP_SECS_TILL_MAX_RADIUS);
  const float minR = SWAMP_MIN_BLIGHT_RADIUS, maxR = SWAMP_MAX_BLIGHT_RADIUS;
  // With the defaults the radius goes from 1 to 2 and the expand factor of 2 gets it there at half
  // progress: 0.25 gives 1.5 and 0.5 gives 2. The remaining time lets the blight values climb at
  // full radius.
  const float r = std::min(maxR, minR + progress * SWAMP_RADIUS_EXTRA_EXPAND_FAC * (maxR - minR));
  radius = r;
  const float r2 = r * r;
  // Adding 0.999 before the cast rounds the open end up. For y = 10 and r = 1.5 the rows run from
  // 8 to 11.
  const auto firstY = static_cast<int32_t>(y - r), endY = static_cast<int32_t>(y + r + 0.999f);
  const auto firstX = static_cast<int32_t>(x - r), endX = static_cast<int32_t>(x + r + 0.999f);
  for (int32_t cy = firstY; cy < endY; ++cy) {
    for (int32_t cx = firstX; cx < endX; ++cx) {
      if (!onMap(cx, cy)) continue;
      if (!(std::fabs(groundAt(cx, cy) - z) <= kLevelTolerance)) continue;
      const bool blighted = IsBlighted(cx, cy);
      if (!blighted) {
        if (!(static_cast<float>(blightedCount) < SWAMP_MAX_TILES)) continue;
        // Blight passes only between cells that share a side, so ground at another level can cut
        // off a region within the radius. Bits set earlier in this same pass count, so it may
        // cross several cells in one frame.
        const bool spreads = (cx != firstX && IsBlighted(cx - 1, cy)) || IsBlighted(cx + 1, cy) ||
                             IsBlighted(cx, cy + 1) || (cy != firstY && IsBlighted(cx, cy - 1));
        if (!spreads) continue;
      }
      const float dx = static_cast<float>(cx) - x, dy = static_cast<float>(cy) - y;
      const float d2 = dx * dx + dy * dy;
      if (!(d2 < r2)) continue;
      // The goal falls off with the squared distance. At radius 2 a cell 1 away aims for 0.5 * (1
      // - 1/4) = 0.375. Goals under SWAMP_BLIGHT_MIN_THRESH are dropped, which keeps the rim
      // clear.
      const float target = SWAMP_MAX_BLIGHT_VAL * (1.0f - d2 / r2);
      if (target < SWAMP_BLIGHT_MIN_THRESH) continue;
      if (!blighted) {
        SetBlighted(cx, cy);
        ++blightedCount;
      }
      float v = DataChunkGet(LAYER_SWAMP, cx, cy);
      // The value only ever rises here. A cell already above its goal, such as the centre that
      // Init set to 1, keeps what it has.
      if (target > v) v += frame * SWAMP_BLIGHT_VALUE_INCREASE_SPEED;
      DataChunkSet(LAYER_BEAUTY, cx, cy, 0.0f);
      DataChunkSet(LAYER_SWAMP, cx, cy, v);
    }
  }
  const float reach = r / SWAMP_RADIUS_EXTRA_EXPAND_FAC;
  DirtyChunksInRadius(std::trunc(x), std::trunc(y), std::trunc(reach));
  RefreshLandStatsNear(x, y, reach);
  return progress < 1;
}

void Swamp::Remove() {
  LogPrint(LOG_SWAMP, "Removing swamp spread at position %f %f progression %f ", static_cast<double>(x),
           static_cast<double>(y), static_cast<double>(progress));
  freeBits(blight);
  // Tells ownerIsLive that the swamp is over even before its node is freed or used again. The
  // blight on the land and the puddles are left as they are.
  progress = -1;
  if (soundObject) {
    const float at[3] = {x, y, z};
    SoundPostEventOnObject(SOUND_SWAMP_END, at, kSoundCategory, soundObject, 0);
    SoundFreeGameObject(soundObject);
    soundObject = nullptr;
  }
}

void Swamp::SetBlighted(int32_t cx, int32_t cy) {
  const int32_t bit = squareAround(x, y).bitOf(cx, cy);
  if (bit < 0 || bit >= blight.count) {
    LogPrint(LOG_SWAMP, "Trying to set blighted position outside range ");
    return;
  }
  setBit(blight, bit);
}

bool Swamp::IsBlighted(int32_t cx, int32_t cy) const { return testBit(blight, squareAround(x, y).bitOf(cx, cy)); }

// Fills the circle greedily, from the largest puddle size down to 1, so that big puddles get their
// room before small ones fill the gaps. The local bitmap is needed because new puddles do not
// claim their map cells until they fade in, so IsSwampCell cannot yet see them.
void Swamp::CreatePools() {
  const float r = SWAMP_MAX_BLIGHT_RADIUS;
  const float r2 = r * r;
  const BlightSquare square = squareAround(x, y);
  BlightBitmap used{};
  if (!allocBits(used, square.side * square.side)) return;
  // In a match both machines lay the pools of one cast, each from its own world, and only the land
  // is alike on both when the cast arrives: the free squares leave out this machine's own plots and
  // buildings, and the claimed squares follow each machine's own fade-ins. There a square is free
  // when all its land lies at the swamp's level; a pool on a square claimed already removes itself
  // when it would appear, on both machines alike.
  const bool match = G && G->gameMode == 2;
  const auto usedAt = [&](int32_t cx, int32_t cy) {
    return testBit(used, square.bitOf(cx, cy)) || (!match && IsSwampCell(cx, cy));
  };
  const auto landAtLevel = [&](int32_t cx, int32_t cy, int32_t side) {
    // Land at or below the water level takes no puddle. The loops below include the far edge,
    // because a puddle of side n touches n + 1 height points each way, the same points
    // SwampPuddle::Update watches later.
    if (!(z > static_cast<float>(TERRAIN_WATER_LEVEL) * TERRAIN_LEVEL_HEIGHT)) return false;
    for (int32_t j = cy; j <= cy + side; ++j)
      for (int32_t i = cx; i <= cx + side; ++i)
        if (!onMap(i, j) || !(std::fabs(groundAt(i, j) - z) <= kLevelTolerance)) return false;
    return true;
  };
  // Tests a cell against the largest radius, not the current one. Around (10, 10) with radius 2, a
  // puddle of size 3 at (9, 9) fits, since its far cell (11, 11) has a squared distance of 2
  // against 4. Size 4 there would reach (12, 12), at 8, and fails.
  const auto within = [&](int32_t cx, int32_t cy, bool strictly) {
    const float dx = static_cast<float>(cx) - x, dy = static_cast<float>(cy) - y;
    const float d2 = dx * dx + dy * dy;
    return strictly ? d2 < r2 : d2 <= r2;
  };
  const auto y0 = static_cast<int32_t>(y - r), y1 = static_cast<int32_t>(y + r + 0.999f);
  const auto x0 = static_cast<int32_t>(x - r), x1 = static_cast<int32_t>(x + r + 0.999f);
  for (auto s = static_cast<int32_t>(SWAMP_MAX_PUDDLE_SIZE); s >= 1; --s) {
    for (int32_t cy = y0; cy <= y1; ++cy) {
      for (int32_t cx = x0; cx <= x1; ++cx) {
        if (!onMap(cx, cy)) continue;
        const float ground = groundAt(cx, cy);
        if (!(std::fabs(ground - z) <= kLevelTolerance)) continue;
        const int32_t far = s - 1;
        if (!within(cx, cy, true) || !within(cx + far, cy, false) || !within(cx, cy + far, false) ||
            !within(cx + far, cy + far, false))
          continue;
        // Four corners are enough to find an overlap with this swamp's own puddles: those already
        // laid are at least this large, so one that overlaps must cover a corner.
        if (usedAt(cx, cy) || usedAt(cx + far, cy) || usedAt(cx, cy + far) || usedAt(cx + far, cy + far)) continue;
        if (match ? !landAtLevel(cx, cy, s) : s > GetFreeSquare(cx, cy)) continue;
        LogPrint(LOG_SWAMP, "setting swamp pool of size %d at %d %d ", s, cx, cy);
        SwampPuddle* puddle = G ? G->swampPuddles.Allocate() : nullptr;
        // With the pool full the square is passed over and its cells stay unmarked.
        if (!puddle) continue;
        puddle->Init(static_cast<float>(cx), static_cast<float>(cy), ground, s, 0, this);
        for (int32_t j = cy; j < cy + s; ++j)
          for (int32_t i = cx; i < cx + s; ++i) setBit(used, square.bitOf(i, j));
      }
    }
  }
  freeBits(used);
}

// ---- puddles and trunks -----------------------------------------------------------------------------

void SwampPuddle::Init(float px, float py, float pz, int32_t side, int32_t kills, Swamp* swamp) {
  x = std::floor(px);
  y = std::floor(py);
  z = pz;
  fade = 0;
  size = static_cast<int16_t>(side);
  owner = swamp;
  // Kept beside the pointer so that ownerIsLive can notice when the swamp's node has been given to
  // another swamp.
  ownerSerial = swamp ? swamp->serial : 0;
  remove = 0;
  occupying = 0;
  killCount = static_cast<int16_t>(kills);
  fogVfx = bubblesVfx = -1;
  trunkCount = 0;
  v = random01();
  u = random01();
  rotation = random01() * kTwoPi;
  LogPrint(LOG_SWAMP, "new swamp puddle pos %f %f %f m_size %d m_uvs %f %f m_rotation %f ", static_cast<double>(x),
           static_cast<double>(y), static_cast<double>(z / TERRAIN_LEVEL_HEIGHT), size, static_cast<double>(u),
           static_cast<double>(v), static_cast<double>(rotation));
  const float half = static_cast<float>(size) * 0.5f;
  entry.Init(this, PARTITION_SWAMP_PUDDLE, x + half, y + half, half);
  const int32_t k = size < 2 ? size + 1 : SWAMP_PUDDLE_TRUNKS;
  // Scales a 15-bit random number to 0 .. k - 1. Size 1 has k = 2, so a roll of 20000 gives 40000
  // >> 15 = 1 trunk and anything under 16384 gives none. The clamp keeps the count inside the
  // trunks array.
  const int32_t wanted = std::clamp((k * (qxcrt::rand() & 0x7FFF)) >> 15, 0, SWAMP_PUDDLE_TRUNKS);
  for (int32_t i = 0; i < wanted; ++i) {
    SwampTrunk* trunk = G ? G->swampTrunks.Allocate() : nullptr;
    if (!trunk) continue;
    trunk->Init(x, y, z, size);
    trunks[trunkCount++] = trunk;
  }
  // A puddle without a swamp takes its fade at once from the blight already on the land. It must
  // claim its cells here, because Update calls Appear only when the fade leaves 0.
  if (!swamp) {
    fade = std::min(1.0f, centreBlight(*this) / SWAMP_MAX_BLIGHT_VAL);
    Appear(static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
}

void SwampTrunk::Init(float px, float py, float pz, int32_t size) {
  model = GetModelVariant(SWAMP_TRUNK_MODEL, nullptr, nullptr, nullptr);
  const float tx = px + random01() * static_cast<float>(size);
  const float ty = py + random01() * static_cast<float>(size);
  // Starts below the ground; SwampPuddle::Update raises it once the puddle has faded in far
  // enough.
  const float tz = pz - SWAMP_DECO_RISE_DEPTH;
  const float theta = random01() * kTwoPi;
  const float c = std::cos(theta) * kTrunkScale, s = std::sin(theta) * kTrunkScale;
  // Nine values of rotation and scale followed by the position, so the height is element 11, the
  // one Update moves.
  const float m[12] = {c, -s, 0, s, c, 0, 0, 0, kTrunkScale, tx, ty, tz};
  std::memcpy(transform, m, sizeof transform);
  LogPrint(LOG_SWAMP, "new swamp trunk pos %f %f %f ", static_cast<double>(tx), static_cast<double>(ty),
           static_cast<double>(tz));
}

// Cells go to whichever puddle shows first, as two swamps may have laid puddles over the same
// ground. The loser only sets remove and leaves occupying at 0, so its Release does not clear the
// winner's cells.
bool SwampPuddle::Appear(int32_t cx, int32_t cy) {
  const int32_t far = size - 1;
  if (IsSwampCell(cx, cy) || IsSwampCell(cx + far, cy) || IsSwampCell(cx, cy + far) || IsSwampCell(cx + far, cy + far)) {
    remove = 1;
    LogPrint(LOG_SWAMP, "tried to appear, but another swamp is here, must dealloc ");
    return false;
  }
  for (int32_t j = cy; j < cy + size; ++j)
    for (int32_t i = cx; i < cx + size; ++i) SetSwampCell(i, j, true);
  occupying = 1;
  MarkPlotGridDirty(cx + size / 2, cy + size / 2);
  return true;
}

void SwampPuddle::Update() {
  const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
  // The fade stays as it is unless a branch below gives a new goal. That covers a puddle whose
  // live swamp has not yet blighted any of its corners.
  float target = fade;
  if (owner && !ownerIsLive(*this)) {
    owner = nullptr;  // its swamp has gone: this frame keeps the fade
  } else if (owner) {
    if (owner->IsBlighted(x0, y0) || owner->IsBlighted(x0 + size, y0) || owner->IsBlighted(x0, y0 + size) ||
        owner->IsBlighted(x0 + size, y0 + size))
      target = centreBlight(*this) / SWAMP_MAX_BLIGHT_VAL;
  } else {
    target = centreBlight(*this) / SWAMP_MAX_BLIGHT_VAL;
  }

  bool changed = false, moving = false;
  // Looks for height points that no longer match z. If the point's original height under a patch
  // still matches, a sculpt is in progress and the puddle only dims; otherwise the land has
  // changed for good and the puddle goes.
  for (int32_t cy = y0; cy <= y0 + size && !changed; ++cy) {
    for (int32_t cx = x0; cx <= x0 + size; ++cx) {
      if (std::fabs(groundAt(cx, cy) - z) <= kLandTolerance) continue;
      float original = 0;
      if (TryGetPatchOriginalHeight(cx, cy, &original) &&
          std::fabs(original * TERRAIN_LEVEL_HEIGHT - z) <= kLandTolerance) {
        moving = true;
        continue;
      }
      changed = true;
      break;
    }
  }
  if (changed) {
    LogPrint(LOG_SWAMP, "Deallocating puddle pos %f %f because land has changed", static_cast<double>(x),
             static_cast<double>(y));
    remove = 1;
  } else if (moving) {
    // Above 0 on purpose: a puddle that has shown keeps some fade and does not go through Appear
    // again, where it would find its own cells taken.
    target = kMovingFade;
  }

  // The limit is per call, not per second: at 0.05 a full fade from 0 to 1 takes 20 updates.
  const float next = std::clamp(target, fade - SWAMP_MAX_FADE_RATE, std::min(fade + SWAMP_MAX_FADE_RATE, 1.0f));
  if (fade == 0 && next > 0) Appear(x0, y0);
  // A puddle with a live swamp may wait at 0 for the blight to reach it. Without one, nothing here
  // will bring it up, so it goes.
  if (!moving && !owner && next == 0 && !remove) {
    LogPrint(LOG_SWAMP, "Deallocating puddle that never faded in, or got beautified at pos %f %f %f",
             static_cast<double>(x), static_cast<double>(y), static_cast<double>(z / TERRAIN_LEVEL_HEIGHT));
    remove = 1;
  }
  fade = next;

  // The trunks stay sunk until the fade reaches 0.2, then rise 0.05 a call, so a depth of 1 takes
  // 20 updates. They sink again if the fade drops back.
  const float trunkGoal = z - (fade < SWAMP_DECO_RISE_FADE_LEVEL ? SWAMP_DECO_RISE_DEPTH : 0.0f);
  for (int32_t i = 0; i < trunkCount; ++i) {
    float& tz = trunks[i]->transform[11];
    tz += std::clamp(trunkGoal - tz, -SWAMP_DECO_RISE_RATE, SWAMP_DECO_RISE_RATE);
  }

  // Effects run only near the camera focus; they are deleted when it moves away and started again
  // when it returns.
  const bool visible = fade > 0 && IsNearFocus(x, y);
  const float half = static_cast<float>(size) * 0.5f;
  const float at[4] = {x + half, y + half, z, 0.0f};  // the sequencer reads a fourth (w) value
  setEffect(&fogVfx, kFogScript, visible, at);
  setEffect(&bubblesVfx, kBubblesScript, visible, at);
}

// Gives back everything the puddle holds outside its own node: effects, claimed cells, trunks,
// held followers and its partition entry. The caller frees the node straight afterwards, so an
// entry left in the partition would point at a dead puddle.
void SwampPuddle::Release() {
  const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
  if (fade > 0) MarkPlotGridDirty(x0 + size / 2, y0 + size / 2);
  fogVfx = VfxDeleteInstance(fogVfx);
  bubblesVfx = VfxDeleteInstance(bubblesVfx);
  fogVfx = bubblesVfx = -1;
  // Only a puddle that won its cells in Appear may clear them; otherwise this would wipe another
  // puddle's claim.
  if (occupying) {
    for (int32_t j = y0; j < y0 + size; ++j)
      for (int32_t i = x0; i < x0 + size; ++i) SetSwampCell(i, j, false);
    occupying = 0;
  }
  for (int32_t i = 0; i < trunkCount; ++i)
    if (G) G->swampTrunks.Free(trunks[i]);
  trunkCount = 0;
  releaseHeldFollowers(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(size));
  entry.Remove();
  MarkPlotGridDirty(x0 + size / 2, y0 + size / 2);
  owner = nullptr;
}

int32_t SwampPuddle::KilledFollower() {
  ++killCount;
  LogPrint(LOG_SWAMP, "Swamp at %f %f has killed follower. Kill count %d ", static_cast<double>(x),
           static_cast<double>(y), killCount);
  // The limit grows with the area: 2 kills for size 1 and 18 for size 3. The puddle is only marked
  // here, and UpdateSwamps releases it on its next pass, so the caller's pointer stays good.
  if (killCount >= static_cast<int32_t>(SWAMP_MAX_FOLLOWER_KILLS) * size * size) remove = 1;
  return killCount;
}

// ---- the frame ------------------------------------------------------------------------------------

void UpdateSwamps() {
  if (!G) return;
  // Swamps go before puddles so that the puddles read this frame's blight and find a swamp that
  // has just ended already gone. Free returns the next node to visit, so Next must not be called
  // on a freed one.
  for (Swamp* s = G->swamps.First(); s;) {
    if (s->Update()) {
      s = G->swamps.Next(s);
      continue;
    }
    s->Remove();
    s = G->swamps.Free(s);
  }
  for (SwampPuddle* p = G->swampPuddles.First(); p;) {
    p->Update();
    if (!p->remove) {
      p = G->swampPuddles.Next(p);
      continue;
    }
    p->Release();
    p = G->swampPuddles.Free(p);
  }
}

// Ends the swamps and puddles without waiting for any fade. The values they wrote to LAYER_SWAMP
// stay on the land.
void RemoveAllSwamps() {
  if (!G) return;
  for (Swamp* s = G->swamps.First(); s;) {
    s->Remove();
    s = G->swamps.Free(s);
  }
  for (SwampPuddle* p = G->swampPuddles.First(); p;) {
    p->Release();
    p = G->swampPuddles.Free(p);
  }
}

void DrawSwamps() {
  // Handled before the query, so puddles removed by the keys are not drawn this frame.
  if (developmentRemoveHeld()) RemoveAllSwamps();
  if (!G || !QxGxStatePtr) return;
  const float fx = G->cameraFocusX, fy = G->cameraFocusY;
  const float n = LANDSCAPE_NEAR_FOCUS;
  SpatialQueryResult* ring =
      SpatialQueryRect(1u << PARTITION_SWAMP_PUDDLE, fx - n, fy - n, fx + n, fy + n, nullptr, nullptr, 1, 0);
  if (!ring) return;
  // Sized to the whole puddle pool; the count check below guards the array all the same.
  SwampPuddle* shown[SWAMP_PUDDLE_POOL_SIZE];
  int32_t count = 0;
  ring->previous->next = nullptr;
  for (SpatialQueryResult* r = ring; r;) {
    auto* puddle = r->entry ? static_cast<SwampPuddle*>(r->entry->owner) : nullptr;
    // Results that are not drawn still go through ReleaseSpatialQueryResult, which also gives the
    // next one.
    if (puddle && count < SWAMP_PUDDLE_POOL_SIZE &&
        IsInInfluence(static_cast<int32_t>(puddle->x), static_cast<int32_t>(puddle->y)))
      shown[count++] = puddle;
    r = ReleaseSpatialQueryResult(r);
  }
  drawPuddles(shown, count);
}
