/*
 * Places, opens, removes and draws the treasure chests in the pool of G. Init buries a chest and
 * enters it in the spatial partition; StartOpening sets it opening, and UpdateTreasure then runs
 * its timer, gives the card and frees the chest once it has shrunk away. DrawTreasure queries the
 * chests round the camera focus, draws body and lid, and keeps the result in g_draw.
 * DrawTreasureMarks draws the marks from that result and releases it, so it must come second. The
 * lids' animation players are shared through g_draw until the game is reset.
 */
#include "settlements/treasure.h"

#include <cmath>
#include <cstring>

#include "anim/anim_player.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "graphics/model.h"
#include "gx/gx.h"
#include "hud/card_picks.h"
#include "render/sequencer.h"
#include "render/terrain_passes.h"
#include "settlements/cards.h"
#include "settlements/cosmetic_random.h"
#include "settlements/drawn_rows.h"
#include "settlements/god_power_models.h"
#include "util/hash.h"

namespace {

constexpr float kModelScale = 0.003f;
constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr float kRiseShare = 0.05f;  // of the gap to the land a rising chest closes each frame
constexpr float kQueryRange = 24.0f;
constexpr float kMarkLift = 0.01f;
constexpr float kEntryRadius = 1.0f;
constexpr int32_t kRandomCardKind = 3;
const char* const kSparkleScript = "VFX/Scripts/UI_TreasureCards_Spot.txt";
const char* const kFallbackCard = "Card_Belief_1000";

using ChestModels = ChestModelRows;
constexpr const ChestModelRows (&kChestModels)[CHEST_TYPES] = CHEST_MODEL_ROWS;

// One playing instance per lid animation, shared by every chest whose lid model keeps it, as the
// animation belongs to the model and not to a chest.
struct LidInstance {
  CQxAnim* animation;
  CQxAnimPlayer* player;  // owned
};
constexpr int32_t kLidInstances = 8;  // one a chest type, with room for models replaced at run time

// The first pass's query, held for the second, and the lids' animation instances.
struct TreasureDrawState {
  SpatialQueryResult* held = nullptr;
  CQxGxShaderTechnique* markTechnique = nullptr;
  LidInstance lids[kLidInstances] = {};
  int32_t lidCount = 0;
};
TreasureDrawState g_draw{};

void releaseHeld() {
  if (g_draw.held) ReleaseSpatialQueryRing(g_draw.held);
  g_draw.held = nullptr;
}
void resetTreasureDrawing() {
  // The ring and the players must go before the struct is overwritten: assigning a fresh one would
  // lose the pointers without freeing anything.
  releaseHeld();
  for (int32_t i = 0; i < g_draw.lidCount; ++i) delete g_draw.lids[i].player;
  g_draw = TreasureDrawState{};
}

// The instance playing this animation, started on first use; null without room or animation.
CQxAnimPlayer* lidInstance(CQxAnim* animation) {
  if (!animation) return nullptr;
  for (int32_t i = 0; i < g_draw.lidCount; ++i)
    if (g_draw.lids[i].animation == animation) return g_draw.lids[i].player;
  if (g_draw.lidCount == kLidInstances) return nullptr;
  auto* player = new CQxAnimPlayer();
  player->SetSkel(animation->skeleton);
  player->PlayAnim(animation, 1.0f, QXANIM_PLAY_LOOP, 0.0f);
  player->Update(0.0f);
  g_draw.lids[g_draw.lidCount++] = LidInstance{animation, player};
  return player;
}

// Once a frame: every lid animation moves on by the frame's time.
void advanceLids(float seconds) {
  for (int32_t i = 0; i < g_draw.lidCount; ++i) g_draw.lids[i].player->Update(seconds);
}

// The lid's hinge is its animation's current bone; a lid without one turns about its origin.
void refreshLidPivot(Treasure& t) {
  const CQxAnimPlayer* player = lidInstance(t.lidAnimation);
  const CQxAnimBone* bone = player && player->GetSkel() ? player->GetSkel()->Bone(0) : nullptr;
  if (!bone) {
    t.lidPivot[0] = t.lidPivot[1] = t.lidPivot[2] = 0.0f;
    return;
  }
  // In the lid model's own units; drawChest carries it through the chest's basis onto the map.
  t.lidPivot[0] = bone->matrix.tx;
  t.lidPivot[1] = bone->matrix.ty;
  t.lidPivot[2] = bone->matrix.tz;
}
GAME_RESET_HOOK(TreasureDrawing, resetTreasureDrawing);

float landHeight(float x, float y) { return GetLandHeight(x, y, 0); }

float sparkleDelay() { return CosmeticRandomRange(TimeBetweenBuriedTreasureVFXMin, TimeBetweenBuriedTreasureVFXMax); }

bool drawingOn() { return QxGxStarted() && QxGx().hardware && gResourceClassLink && gResourceClassLink->renderModel; }

void draw(CQxResource* model, const CQxMat& matrix) {
  if (!model) return;
  QxGxSetModelMatrix(matrix);
  gResourceClassLink->renderModel(model);
}

CQxMat chestMatrix(const Treasure& t) {
  CQxMat m{};
  std::memcpy(m.m, t.basis, sizeof m.m);
  m.tx = t.x, m.ty = t.y, m.tz = t.z;
  return m;
}

void setCellShading(const Treasure& t) {
  SetModelMaskTextures(dynamic_cast<CQxModel*>(t.chestModel), 1, 0);
  SetLandShaderParams(nullptr, static_cast<int32_t>(t.x), static_cast<int32_t>(t.y), nullptr, nullptr);
}

// The card a chest gives: its own, else a random card of kind 3, else the belief card.
uint32_t cardOf(const Treasure& t) {
  if (t.cardHash) return t.cardHash;
  if (const uint32_t picked = PickRandomCard(kRandomCardKind, 0)) return picked;
  return HashStringId(kFallbackCard);
}

void drawChest(Treasure& t) {
  SetLightAngle(-t.heading * kDegrees);
  setCellShading(t);
  CQxMat m = chestMatrix(t);
  // Past the opening time the scale falls from 1 to 0 over timeToDisappearChest. With 2 seconds to
  // open and 4 to disappear, a timer of 3 gives (4 - 1) / 4 = 0.75. The lid is built from this
  // matrix, so it shrinks along.
  if (t.openTimer > timeToOpenChest && t.state != TREASURE_BURIED) {
    const float shrink = (timeToDisappearChest - (t.openTimer - timeToOpenChest)) / timeToDisappearChest;
    for (float& e : m.m) e *= shrink;
  }
  // The lid turns about its hinge as the chest opens.
  refreshLidPivot(t);
  const float* b = t.lidPivot;
  const float pivot[3] = {m.m[0] * b[0] + m.m[1] * b[1] + m.m[2] * b[2] + m.tx,
                          m.m[3] * b[0] + m.m[4] * b[1] + m.m[5] * b[2] + m.ty,
                          m.m[6] * b[0] + m.m[7] * b[1] + m.m[8] * b[2] + m.tz};
  // In radians: 0 when shut and -1, about 57 degrees, when timeToOpenChest is reached. The timer
  // runs on after that, so the lid keeps turning while the chest shrinks.
  const float a = -(t.openTimer / timeToOpenChest);
  const float c = std::cos(a), s = std::sin(a);
  const float rx[9] = {1, 0, 0, 0, c, -s, 0, s, c};
  CQxMat lid{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      lid.m[r * 3 + k] = rx[r * 3] * m.m[k] + rx[r * 3 + 1] * m.m[3 + k] + rx[r * 3 + 2] * m.m[6 + k];
  // The lid's own origin is put on the hinge, so the turn needs no shift there and back.
  lid.tx = pivot[0], lid.ty = pivot[1], lid.tz = pivot[2];
  draw(t.chestModel, m);
  draw(t.lidModel, lid);
  t.effectTimer -= GetFrameTime();
  if (t.effectTimer >= 0.0f) return;
  // Drawn anew before the height test, so a chest whose hinge stands too high waits a whole delay
  // before it is looked at again.
  t.effectTimer = sparkleDelay();
  const float ground = GetLandHeightAtPos(pivot, 0);
  if (!(pivot[2] < ground + TreasureEffectHeightThreshold)) return;
  const float at[4] = {pivot[0], pivot[1], ground, 0.0f};
  const int32_t script = FindVfxScript(QxStringHash(kSparkleScript));
  if (script > 0) GetSequencer().StartInstance(script, at, nullptr);
}

template <typename F>
void forEachHeld(F visit) {
  SpatialQueryResult* head = g_draw.held;
  if (!head) return;
  SpatialQueryResult* n = head;
  // The results form a ring, so the walk ends on coming back to the head. The entry's type is
  // checked before the cast, as nothing else tells what its owner is.
  do {
    if (n->entry && n->entry->type == PARTITION_TREASURE && n->entry->owner) visit(*static_cast<Treasure*>(n->entry->owner));
    n = n->next;
  } while (n && n != head);
}

}  // namespace

void Treasure::Init(float px, float py, float pz, float depth, float rotation, int32_t treasureKind) {
  int32_t scripted = 0;
  if (SeamOverride("Treasure::Init", &scripted, G ? G->treasure.IndexOf(this) : -1, px, py, pz, depth, rotation,
                   treasureKind))
    return;
  (void)pz;  // a chest lies its depth under the land wherever the level put it
  // Kinds 1 to 3 take rows 0 to 2 and any other kind takes row 3: kind 2 gives row 1, and kind 0,
  // which restored chests use, gives row 3.
  const ChestModels& models = kChestModels[treasureKind >= 1 && treasureKind <= 3 ? treasureKind - 1 : 3];
  chestModel = GodPowerModel(models.chest);
  lidModel = GodPowerModel(models.lid);
  lidAnimation = lidModel ? GodPowerModelAnimation(models.lid) : nullptr;
  markModel = GodPowerModel(models.mark);
  lidPivot[0] = lidPivot[1] = lidPivot[2] = 0.0f;
  kind = treasureKind;
  heading = std::isfinite(rotation) ? rotation : 0.0f;
  // A turn about the vertical axis by minus the heading, with the model scale already multiplied
  // in, so the basis is not a pure rotation.
  const float a = -heading * kDegrees, c = std::cos(a) * kModelScale, s = std::sin(a) * kModelScale;
  const float m[9] = {c, -s, 0, s, c, 0, 0, 0, kModelScale};
  std::memcpy(basis, m, sizeof basis);
  x = px;
  y = py;
  // For land at 10 and a depth of 4 steps the chest lies at 10 - 4 * 0.3 = 8.8. buriedZ keeps this
  // height while z may later move.
  z = landHeight(px, py) - (std::isfinite(depth) ? depth : 0.0f) * TREASURE_DEPTH_STEP;
  buriedZ = z;
  entry.Init(this, PARTITION_TREASURE, x, y, kEntryRadius);
  state = TREASURE_BURIED;
  openTimer = 0.0f;
  effectTimer = sparkleDelay();
}

void Treasure::Release() {
  int32_t scripted = 0;
  if (!SeamOverride("Treasure::Release", &scripted, G ? G->treasure.IndexOf(this) : -1)) RemoveEntry();
}

void Treasure::StartOpening() {
  openTimer = 0.0f;
  if (state == TREASURE_BURIED) state = TREASURE_OPENING;
}

void Treasure::RemoveEntry() { entry.Remove(); }

bool IsTreasureTappable(const Treasure* chest) {
  // Uses the present height, not the buried one: with land at 5.0 a chest at 4.95 can be tapped
  // and one at 4.8 cannot.
  return chest && chest->state == TREASURE_BURIED && landHeight(chest->x, chest->y) - TREASURE_TAP_MARGIN < chest->z;
}

bool TreasureCell(const Treasure* treasure, int32_t* x, int32_t* y) {
  bool scripted = false;
  const double index = G && treasure ? G->treasure.IndexOf(treasure) : -1;
  if (SeamOverride("TreasureCell", &scripted, index)) {
    if (!scripted) return false;
    if (!SeamOverride("TreasureCell.x", x, index)) *x = 0;
    if (!SeamOverride("TreasureCell.y", y, index)) *y = 0;
    return true;
  }
  // The negated comparisons turn away NaN along with negative positions, before the casts to whole
  // numbers.
  if (!treasure || !x || !y || !(treasure->x >= 0.0f) || !(treasure->y >= 0.0f)) return false;
  *x = static_cast<int32_t>(treasure->x);
  *y = static_cast<int32_t>(treasure->y);
  return true;
}

void UpdateTreasure(float seconds) {
  int32_t scripted = 0;
  if (SeamOverride("UpdateTreasure", &scripted, seconds) || !G) return;
  for (Treasure* t = G->treasure.First(); t;) {
    const float h = landHeight(t->x, t->y);
    // The test is on buriedZ, which stays put, so land raised well above the first depth again
    // stops the chest where it is. Otherwise z closes a twentieth of the gap per call: from 2.0,
    // with land at 2.05, it goes to 2.0025.
    if (t->buriedZ + TREASURE_TAP_MARGIN >= h && t->z != h) t->z = t->z * (1.0f - kRiseShare) + h * kRiseShare;
    if (t->state == TREASURE_OPENING) {
      t->openTimer += seconds;
      if (t->openTimer > timeToOpenChest) {
        GiveCardByHash(cardOf(*t));
        t->state = TREASURE_OPENED;
      }
    }
    if (t->state == TREASURE_OPENED) {
      t->openTimer += seconds;
      if (t->openTimer - timeToOpenChest > timeToDisappearChest) {
        // The partition entry points back at the chest, so it goes before the pool place is freed;
        // otherwise a later query could hand out a freed chest. Free returns the chest to go on
        // with, so Next is not asked about a freed one.
        t->RemoveEntry();
        t = G->treasure.Free(t);
        continue;
      }
    }
    t = G->treasure.Next(t);
  }
}

void DrawTreasure() {
  int32_t scripted = 0;
  if (SeamOverride("DrawTreasure", &scripted)) return;
  // Lets go of the last frame's ring in case the marks pass did not run after it.
  releaseHeld();
  if (!G || !drawingOn()) return;
  advanceLids(GetFrameTime());
  const float fx = G->cameraFocusX, fy = G->cameraFocusY;
  // A square of 48 by 48 map units about the camera focus. Chests the query leaves out are not
  // drawn, and their sparkle timers stand still.
  g_draw.held = SpatialQueryRect(PARTITION_MASK_TREASURE, fx - kQueryRange, fy - kQueryRange, fx + kQueryRange,
                                 fy + kQueryRange, nullptr, nullptr, 1, 0);
  forEachHeld([](Treasure& t) { drawChest(t); });
}

void DrawTreasureMarks(CQxGxShaderTechnique* technique) {
  if (G && drawingOn() && g_draw.held) {
    if (technique != g_draw.markTechnique) {
      SetShaderTechnique(technique);
      g_draw.markTechnique = technique;
    }
    forEachHeld([](Treasure& t) {
      if (!t.markModel) return;
      CQxMat m = chestMatrix(t);
      m.tz += kMarkLift;
      setCellShading(t);
      SetTexture(nullptr, 2);
      SetTexture(nullptr, 3);
      draw(t.markModel, m);
    });
  }
  releaseHeld();
}
