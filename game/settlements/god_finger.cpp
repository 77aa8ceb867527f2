/*
 * Turns the mouse into a finger that presses on the land and hurts, ignites, breaks or squashes
 * what lies under it. FollowPointer places the finger and its shadow from a screen point, while
 * Update moves the height through rest, pressing, down and lifting; a new height shows once
 * FollowPointer runs again. Reaching the ground calls Strike and letting go calls Lift, both at
 * the shadow's place. The functions share one record, gGodFinger, which Init fills with the
 * resting pose and which also remembers recent ruin rocks.
 */
#include "settlements/god_finger.h"

#include <cmath>
#include <cstring>

#include "frame/seam_recorder.h"
#include "frame/boot_data.h"
#include "frame/day_night.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_render.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "graphics/model.h"
#include "gx/gx.h"
#include "input/controllers.h"
#include "input/input_system.h"
#include "multiplayer/world_neighbours.h"
#include "render/sequencer.h"
#include "util/hash.h"
#include "render/sound.h"
#include "settlements/god_power_models.h"
#include "settlements/god_power_queries.h"
#include "settlements/world_actions.h"
#include "terrain/land_adjust.h"
#include "terrain/voxel_map.h"

AUTOREG(GodFingerGroundOffsetZ, 0.8f);
AUTOREG(GodFingerRestHeight, 2.2f);
AUTOREG(GodFingerShadowScale, 5.0f);
AUTOREG(GodFingerRotationZ, -2.5f);
AUTOREG(GodFingerRotationX, -0.7f);
// Speeds and accelerations count per Update call, not per second, so a press lasts longer when
// fewer frames run.
AUTOREG(GodFingerDownAccell, 0.1f);
AUTOREG(GodFingerUpAccell, 0.1f);
AUTOREG(GodFingerMaxVel, 0.5f);
AUTOREG(GodFingerTargetOffsetX, 0.4f);
AUTOREG(GodFingerTargetOffsetY, 0.5f);
AUTOREG(GodFingerEffectRadius, 0.3f);
AUTOREG(FINGER_OF_GOD_HOUSE_DAMAGE_PER_HIT, 0.5f);
AUTOREG(FINGER_OF_GOD_ROCK_LAND_RAISE_RADIUS, 2.0f);
AUTOREG(FINGER_OF_GOD_ROCK_LAND_RAISE_HEIGHT, 1.0f);
AUTOREG(TreeType, 1.0f);

GodFingerRecord gGodFinger;

namespace {

constexpr float kModelScale = 0.003f;
constexpr float kShadowLift = 0.01f;
constexpr float kWaterHeight = 5.7f;  // a ruin rock is never placed in the water
constexpr int32_t kFirstDryLevel = 20;
constexpr int32_t kRuinTaps = 5;
constexpr int32_t kReactionFlinch = 27;
constexpr int32_t kGodPowerEventFingerDrop = 3;
constexpr int32_t kGodPowerEventFingerTree = 5;
constexpr uint32_t kMaterialNoDepthSort = 0x20000;
constexpr uint32_t kMaterialClearedBits = 0x10000 | 0x40000;
const char* const kFingerScript = "VFX/Scripts/MSC_FingerOfGodSmoke.txt";

GodFingerRecord& f() { return gGodFinger; }

// The plume plays once: the sequencer frees its slot when it is done, and the slot may then hold
// another effect. The finger forgets it then, so that it never moves or deletes an effect that is
// not its own (nor asks the sequencer to delete an empty slot).
bool ownsEffect(GodFingerRecord& g) {
  if (g.effect < 0) return false;
  const SequenceInstance* inst = GetSequenceInstance(g.effect);
  if (inst && inst->scriptIndex == FindVfxScript(QxStringHash(kFingerScript))) return true;
  g.effect = -1;
  return false;
}

void resetFinger() {
  // The plume goes first, because clearing the record loses the handle to it.
  if (ownsEffect(f())) VfxDeleteInstance(f().effect);
  f() = GodFingerRecord{};
}
GAME_RESET_HOOK(GodFinger, resetFinger);

float* fingerPosition() { return &f().matrix[9]; }
float* shadowPosition() { return &f().shadowMatrix[9]; }

void setIdentity(float* m) {
  std::memset(m, 0, 12 * sizeof(float));
  m[0] = m[4] = m[8] = 1.0f;
}

// Powers act inside the player's influence, or anywhere when the level lets them.
bool canAct(float x, float y) {
  const float point[2] = {x, y};
  return CanActAt(point, ACTION_AREA_POWERS);
}

// The rock type a ruin takes: TreeType 1..6 picks the rocks 16..21, anything else the first rock.
int32_t ruinType() {
  // The cast drops the fraction: 1.0 gives rock 16, while 0.9 becomes 0 and gives rock 15.
  const auto t = static_cast<int32_t>(TreeType);
  return t >= 1 && t <= 6 ? 15 + t : 15;
}

// (cx, cy) is the footprint's low corner. One cell that is off the map, taken, too low or occupied
// refuses the whole footprint; the bounds test comes first because the grids are indexed with x
// and y.
bool footprintFree(int32_t cx, int32_t cy, int32_t w, int32_t h) {
  for (int32_t k = 0; k < h; ++k)
    for (int32_t m = 0; m < w; ++m) {
      const int32_t x = cx + m, y = cy + k;
      if (x < 0 || y < 0 || x >= MAP_CELL_SIDE || y >= MAP_CELL_SIDE) return false;
      if (G->treeRockIdGrid[y * MAP_CELL_SIDE + x] != TREE_ROCK_NONE) return false;
      if (GetVoxelHeight(x, y) < kFirstDryLevel) return false;
      // One bit a cell, 32 cells a word: x = 37 is bit 5 of the row's second word.
      if (G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + x / 32] & (1u << (x % 32))) return false;
    }
  return true;
}

}  // namespace

namespace GodFinger {

void Init() {
  int32_t scripted = 0;
  if (SeamOverride("GodFinger::Init", &scripted)) return;
  GodFingerRecord& g = f();
  g.model = GodPowerModel(GOD_FINGER_MODEL);
  if (g.model && gResourceClassLink && gResourceClassLink->modelMaterialCount) {
    // The finger is drawn over what it presses into, never sorted or blended.
    const int32_t count = gResourceClassLink->modelMaterialCount(g.model);
    for (int32_t i = 0; i < count; ++i)
      if (CQxMaterial* m = gResourceClassLink->modelMaterial(g.model, i))
        m->flags = (m->flags | kMaterialNoDepthSort) & ~kMaterialClearedBits;
  }
  // Identity first: SetRotation writes only elements 0 to 8, so the zero position in 9 to 11 comes
  // from here.
  setIdentity(g.matrix);
  SetRotation(GodFingerRotationZ, GodFingerRotationX);
  setIdentity(g.shadowMatrix);
  for (int i = 0; i < 9; ++i) g.shadowMatrix[i] *= GodFingerShadowScale * kModelScale;
  g.velocity = 0.0f;
  g.height = GodFingerRestHeight;
  g.effectRadius = GodFingerEffectRadius;
  g.effect = -1;
  g.struck = false;
  g.ruinCount = 0;
  g.state = GOD_FINGER_REST;
}

void SetRotation(float angleZ, float angleX) {
  const float cz = std::cos(angleZ), sz = std::sin(angleZ), cx = std::cos(angleX), sx = std::sin(angleX);
  // Rz x Rx, row-major, then the model scale.
  const float m[9] = {cz, -sz * cx, sz * sx, sz, cz * cx, -cz * sx, 0.0f, sx, cx};
  for (int i = 0; i < 9; ++i) f().matrix[i] = m[i] * kModelScale;
}

void FollowPointer(int16_t screenX, int16_t screenY) {
  const int16_t screen[2] = {screenX, screenY};
  float p[4] = {};
  if (!ScreenToLandscapeS16(screen, p, -1.0f)) return;
  GodFingerRecord& g = f();
  g.groundHeight = GetLandHeight(p[0], p[1], 0);
  float* at = fingerPosition();
  at[0] = p[0] + GodFingerTargetOffsetX;
  at[1] = p[1] + GodFingerTargetOffsetY;
  // With the ground at 10 and the values above, the finger rests at 10 + 2.2 + 0.8 = 13 and is
  // fully pressed at 10.8.
  at[2] = g.groundHeight + g.height + GodFingerGroundOffsetZ;
  float* shadow = shadowPosition();
  shadow[0] = p[0];
  shadow[1] = p[1];
  shadow[2] = g.groundHeight + kShadowLift;
}

void MoveToScreen(int32_t packedPosition) {
  int32_t scripted = 0;
  if (SeamOverride("GodFinger::MoveToScreen", &scripted, packedPosition & 0xFFFF, packedPosition >> 16)) return;
  // The low half is x and the high half y, and the 16-bit casts bring back the signs: 0xFFFE0064
  // is x = 100, y = -2.
  const auto bits = static_cast<uint32_t>(packedPosition);
  FollowPointer(static_cast<int16_t>(bits & 0xFFFFu), static_cast<int16_t>(bits >> 16));
}

// The button is read before the state moves the height, so a new press already descends in the
// same call. Without a mouse no press or lift begins, but one under way still runs to its end.
void Update() {
  GodFingerRecord& g = f();
  if (ownsEffect(g)) {
    const float* at = fingerPosition();
    const float effectAt[4] = {at[0], at[1], at[2] - GodFingerGroundOffsetZ, 0.0f};
    GetSequencer().SetInstancePosition(g.effect, effectAt);
  }
  MouseController* controller = InputSystem::GetMouseController();
  if (const Mouse* mouse = controller ? controller->GetMouse() : nullptr) {
    if (mouse->IsButtonDown(0)) {
      // A held button does not restart the press. Pressing again during a lift goes down from the
      // height reached, with the speed back at 0.
      if (g.state != GOD_FINGER_DOWN && g.state != GOD_FINGER_PRESSING) {
        g.velocity = 0.0f;
        g.state = GOD_FINGER_PRESSING;
      }
    } else if (g.state == GOD_FINGER_DOWN) {
      // Only a finger that is down can lift: when the button is let go during the descent, the
      // press still ends in Strike and the lift begins at a later call.
      g.velocity = 0.0f;
      g.state = GOD_FINGER_LIFTING;
      const float* s = shadowPosition();
      Lift(s[0], s[1], s[2], g.effectRadius);
    }
  }
  switch (g.state) {
    case GOD_FINGER_PRESSING:
      // From rest at 2.2 the speed grows from 0.1 to its limit of 0.5, giving heights 2.1, 1.9,
      // 1.6, 1.2, 0.7, 0.2 and 0, so the blow falls on the seventh call.
      g.velocity = std::fmin(GodFingerMaxVel, g.velocity + GodFingerDownAccell);
      g.height = std::fmax(g.height - g.velocity, 0.0f);
      if (g.height <= 0.0f) {
        const float* s = shadowPosition();
        Strike(s[0], s[1], s[2], g.effectRadius);
        g.state = GOD_FINGER_DOWN;
      }
      break;
    case GOD_FINGER_LIFTING:
      g.velocity = std::fmin(GodFingerMaxVel, g.velocity + GodFingerUpAccell);
      g.height = std::fmin(GodFingerRestHeight, g.height + g.velocity);
      if (g.height >= GodFingerRestHeight) g.state = GOD_FINGER_REST;
      break;
    default:
      g.velocity = 0.0f;
      break;
  }
}

// The seconds reach only the override; the motion itself advances one step a call.
void Update(float seconds) {
  int32_t scripted = 0;
  if (!SeamOverride("GodFinger::Update", &scripted, seconds)) Update();
}

void StartEffect() {
  GodFingerRecord& g = f();
  // Zeroing the count empties the ring for IsRuinRock although the slots keep their pointers, so
  // earlier ruin rocks can be struck from now on.
  g.ruinCount = 0;
  if (ownsEffect(g)) return;
  const float* at = fingerPosition();
  const float effectAt[4] = {at[0], at[1], at[2] - GodFingerGroundOffsetZ, 0.0f};
  const int32_t script = FindVfxScript(QxStringHash(kFingerScript));
  if (script > 0) g.effect = GetSequencer().StartInstance(script, effectAt, nullptr);
}

void Start() {
  int32_t scripted = 0;
  if (!SeamOverride("GodFinger::Start", &scripted)) StartEffect();
}

void Stop() {
  int32_t scripted = 0;
  if (SeamOverride("GodFinger::Stop", &scripted)) return;
  GodFingerRecord& g = f();
  g.ruinCount = 0;
  if (ownsEffect(g)) VfxDeleteInstance(g.effect);
  g.effect = -1;
}

// Applies the press to each kind in turn, passing over what stands where the player may not act. A
// follower only flinches and does not count as a hit; Lift does the squashing.
void Strike(float x, float y, float z, float radius) {
  if (!G) return;
  // One line a press: where the finger came down tells a reader of the log that it followed the
  // pointer there.
  LogPrint(LOG_SETTLEMENTS, "Finger of God: struck at %.1f, %.1f", static_cast<double>(x), static_cast<double>(y));
  bool hit = false;
  ForEachReleasedInCircle(PARTITION_MASK_ABODES, x, y, radius, [&](PartitionEntry* e) {
    auto* abode = static_cast<Abode*>(e->owner);
    if (!canAct(abode->X(), abode->Y())) return;
    abode->TakeDamage(FINGER_OF_GOD_HOUSE_DAMAGE_PER_HIT);
    // Health is read after the damage, so the collapse starts on the same press that brings it to
    // 0.
    if (abode->building.m_health <= 0.0f) abode->StartCollapse(1);
    SetLastGodPowerPoint(abode->X(), abode->Y());
    hit = true;
  });
  ForEachReleasedInCircle(PARTITION_MASK_FOLLOWERS, x, y, radius, [&](PartitionEntry* e) {
    auto* body = static_cast<Follower*>(e->owner);
    if (!canAct(body->position[0], body->position[1])) return;
    body->StartReaction(kReactionFlinch, 1.0f, 1.0f);
  });
  ForEachReleasedInCircle(PARTITION_MASK_TREES, x, y, radius, [&](PartitionEntry* e) {
    auto* tree = static_cast<TreeRock*>(e->owner);
    if (!canAct(tree->x, tree->y)) return;
    if (tree->Ignite()) hit = true;
    SetLastGodPowerPoint(tree->x, tree->y);
    SendGodPowerFingerEvent(kGodPowerEventFingerTree, 0, 0, 0, 0, 0, tree->x, tree->y);
  });
  ForEachReleasedInCircle(PARTITION_MASK_ROCKS, x, y, radius, [&](PartitionEntry* e) {
    auto* rock = static_cast<TreeRock*>(e->owner);
    if (IsRuinRock(rock) || !canAct(rock->x, rock->y)) return;
    // The rock may be gone once it is hit: the raise goes where its entry stood.
    const float at[3] = {e->x, e->y, rock->z};
    // All the taps the rock has left are spent in one call, so a single press does the work of
    // many.
    rock->Hit(rock->tapsLeft, true);
    RaiseLandInCircle(at, FINGER_OF_GOD_ROCK_LAND_RAISE_RADIUS, FINGER_OF_GOD_ROCK_LAND_RAISE_HEIGHT, 1.0f);
    hit = true;
  });
  // Wolves are found by walking their list and comparing squared distances: with radius 0.3 the
  // limit is 0.09, so a wolf 0.2 away on both axes (0.08) is hit.
  const float r2 = radius * radius;
  for (Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w)) {
    const float dx = x - w->position[0], dy = y - w->position[1];
    if (dx * dx + dy * dy > r2 || !canAct(w->position[0], w->position[1])) continue;
    w->Kill();
    hit = true;
  }
  // However many things were hit, a press makes one sound here; a miss or a mere flinch makes
  // none.
  if (!hit) return;
  const float at[3] = {x, y, z};
  SoundPostEvent(SOUND_GOD_FINGER_HIT, at, 3, 5, 0);
  f().struck = true;
}

void Lift(float x, float y, float, float radius) {
  if (!G) return;
  LogPrint(LOG_SETTLEMENTS, "Finger of God: lifted at %.1f, %.1f", static_cast<double>(x), static_cast<double>(y));
  // The circle is searched anew at the release: a follower who left it since Strike escapes, and
  // one who came in is squashed.
  ForEachReleasedInCircle(PARTITION_MASK_FOLLOWERS, x, y, radius, [&](PartitionEntry* e) {
    auto* body = static_cast<Follower*>(e->owner);
    if (!canAct(body->position[0], body->position[1])) return;
    body->Squish();
    SetLastGodPowerPoint(body->position[0], body->position[1]);
    SendGodPowerFingerEvent(kGodPowerEventFingerDrop, 0, 0, 0, 0, body->agent ? body->agent->networkId : 0,
                            body->position[0], body->position[1]);
    if (f().struck) return;
    SoundPostEvent(SOUND_GOD_FINGER_HIT, body->position, 3, 5, 0);
    f().struck = true;
  });
}

void PlaceRuinRock(float x, float y, float z, float heading) {
  int32_t scripted = 0;
  if (SeamOverride("GodFinger::PlaceRuinRock", &scripted, x, y, z, heading)) return;
  (void)z;  // the rock stands on the land at its footprint's centre
  // Finite values are required first, since turning NaN or infinity into an integer is undefined;
  // the range test below then keeps the cast within the map.
  if (!G || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(heading) || !G->treeRockIdGrid ||
      !G->occupancyBitmap)
    return;
  if (!(x >= 0.0f && y >= 0.0f && x < MAP_CELL_SIDE && y < MAP_CELL_SIDE)) return;
  const int32_t type = ruinType();
  const MapObjectValueRow* row = TreeRockValues(type);
  if (!row) return;
  const int32_t w = row->xSize, h = row->ySize;
  const auto cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
  // The position snaps to whole cells and the rock stands at the footprint's middle: x = 10.7 with
  // a width of 3 gives cell 10 and centre 11.5.
  const float px = static_cast<float>(cx) + static_cast<float>(w) / 2.0f;
  const float py = static_cast<float>(cy) + static_cast<float>(h) / 2.0f;
  const float ground = GetLandHeight(px, py, 0);
  // The negated comparison refuses a NaN height too. The land is measured at the centre only,
  // while footprintFree looks at each cell.
  if (!(ground > kWaterHeight) || !footprintFree(cx, cy, w, h)) return;
  TreeRock* rock = CreateTreeRock(type, px, py, ground, heading, kRuinTaps);
  if (!rock) return;
  GodFingerRecord& g = f();
  // Once the ring is full the newest rock takes the oldest one's slot, and the rock pushed out no
  // longer counts as a ruin rock.
  g.ruins[g.ruinCount % GOD_FINGER_RUIN_RING] = rock;
  ++g.ruinCount;
}

// A pointer left behind would make IsRuinRock accept a new rock that got the same address. The
// count stays as it is, because it also picks the next slot.
void ForgetRuinRock(const TreeRock* rock) {
  if (!rock) return;
  for (TreeRock*& slot : f().ruins)
    if (slot == rock) slot = nullptr;
}

bool IsRuinRock(const TreeRock* rock) {
  if (!rock) return false;
  const GodFingerRecord& g = f();
  // The count grows past the ring's size, so it is capped before it bounds the search.
  const int32_t n = g.ruinCount < GOD_FINGER_RUIN_RING ? g.ruinCount : GOD_FINGER_RUIN_RING;
  for (int32_t i = 0; i < n; ++i)
    if (g.ruins[i] == rock) return true;
  return false;
}

void Draw() {
  int32_t scripted = 0;
  if (SeamOverride("GodFinger::Draw", &scripted)) return;
  if (!QxGxStarted() || !QxGx().hardware || !gResourceClassLink || !gResourceClassLink->renderModel) return;
  const GodFingerRecord& g = f();
  const float* at = &g.matrix[9];
  SetLandShaderParams(nullptr, static_cast<int32_t>(at[0]), static_cast<int32_t>(at[1]), nullptr, nullptr);
  CQxMat m{};
  // The copy takes the record's floats as they lie, so their order has to match CQxMat.
  std::memcpy(&m, g.matrix, sizeof m);
  QxGxSetModelMatrix(m);
  if (g.model) gResourceClassLink->renderModel(g.model);
  std::memcpy(&m, g.shadowMatrix, sizeof m);
  QxGxSetModelMatrix(m);
  if (CQxResource* shadow = GodPowerModel(GOD_FINGER_SHADOW_MODEL)) gResourceClassLink->renderModel(shadow);
}

}  // namespace GodFinger

// Answers the tree event that Strike sends. It calls Ignite directly instead of Strike, so the
// event is not sent back from here.
void TreeRockFingerHit(TreeRock* tree) {
  int32_t scripted = 0;
  if (SeamOverride("TreeRockFingerHit", &scripted)) return;
  // The other player's finger set the tree alight; rocks do not burn.
  if (tree && !tree->IsRock()) tree->Ignite();
}
