// World actions: the module state and its reset, the taps and right clicks, the totem and swamp
// placement, the settlement and statue conversions, and the entry points the world input calls.
#include "settlements/world_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/boot_data.h"
#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/picking.h"
#include "frame/seam_recorder.h"
#include "frame/svc_gui.h"
#include "frame/svc_hud.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "gui/gui_effects.h"
#include "gui/gui_touch.h"
#include "gui/story_map.h"
#include "hud/gem_boost.h"
#include "hud/refusal_line.h"
#include "input/camera.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "multiplayer/world_neighbours.h"
#include "population/world_gems.h"
#include "qxcrt/qxcrt.h"
#include "settlements/abode.h"
#include "settlements/plots.h"
#include "settlements/temple.h"
#include "settlements/totem.h"
#include "settlements/treasure.h"
#include "settlements/tree_rock.h"
#include "settlements/wallet.h"
#include "settlements/world_actions_state.h"

AUTOREG(ASSUME_MISSED_TAP_IS_ANOTHER_TREE_TAP_TIME, 0.5f);
AUTOREG(CanDestroyTreesAndRocksOutsideOfArea, 0.0f);
AUTOREG(StoryModeCheatingBuggers, 0.0f);
AUTOREG(StoryReset, 0.0f);
AUTOREG(InfoScreenAvailable, 1.0f);
AUTOREG(LandManipulationAfterMoveTotemLeftClick, 1.0f);
AUTOREG(LandManipulationAfterMoveTotemRightClick, 0.0f);
AUTOREG(LandManipulationAfterMoveSwampLeftClick, 1.0f);
AUTOREG(LandManipulationAfterMoveSwampRightClick, 0.0f);
AUTOREG(FOLLOWER_CLICK_PRIORITY_DIST, 2.0f);
AUTOREG(followerWidth, 0.2f);
AUTOREG(followerHeight, 0.6f);
AUTOREG(wolfHeight, 0.4f);
AUTOREG(gemWidth, 0.5f);
AUTOREG(gemHeight, 0.5f);
AUTOREG(TEMPLE_RUINS_HITBOX_HEIGHT_FRAC, 0.5f);
AUTOREG(timeBetweenWondersForBeautify, 1.0f);
AUTOREG(BEAUTIFY_RADIUS, 2.5f);
AUTOREG(BELIEF_PER_BEAUTIFY, 1.0f);
AUTOREG(FingerOfGodFlickDamageMultiplier, 2.0f);
AUTOREG(MeteorSwipeMinTime, 0.1f);
AUTOREG(MeteorSwipeMaxTime, 1.0f);
AUTOREG(MeteorMinSpeed, 12.0f);
AUTOREG(MeteorMinSwipeDist, 0.01f);
// Registered with the others for the settings files; no code reads them.
AUTOREG(DebugWaterSourceHeadHeight, 0.4f);
AUTOREG(LandManipulationAfterMoveTotem, 0.0f);
AUTOREG(RESMOOTHING_RADIUS, 1.0f);
AUTOREG(drawDebugBoxes, 0.0f);
AUTOREG(templeHeight, 4.0f);
AUTOREG(treeWidth, 0.5f);
AUTOREG(treeHeight, 1.3f);
AUTOREG(beliefToSpeedUp, 200.0f);
AUTOREG(gemToSpeedUp, 200.0f);
AUTOREG(buildingSpeedUp, 40.0f);
AUTOREG(speedBoostAmmount, 0.07f);

namespace {

constexpr uint8_t kGemCollected = 2;
constexpr int32_t kMainTempleScreen = 63;
constexpr int32_t kMainTempleScreenPage = 6;
constexpr int32_t kSproutHint = 2;
constexpr float kFloatingNumberLift = 2.0f;

WorldActionState g_actions;

void resetState() {
  WorldActionState& s = g_actions;
  s = WorldActionState{};
  s.lastPowerPosition[0] = s.lastPowerPosition[1] = LAST_POWER_POSITION_NONE;
  s.pickKind = PICK_NOTHING;
  s.pickDistance = PICK_NO_HIT;
  s.recordList.Reset();
  for (PickRecord& r : s.records) r = PickRecord{nullptr, PICK_RECORD_UNHIT};
  s.beautifyVfx = -1;
}

GAME_RESET_HOOK(WorldActions, resetState);

// Back to sculpting: a placed power is used up.
void dropPower() {
  G->selectedGodPower = 0;
  G->godPowerSubState = 0;
}

void noteTreeTap(float now, float x, float y) {
  g_actions.lastTreeTapTime = now;
  G->lastTreeTapTime = now;
  G->lastTreeTapPos[0] = x;
  G->lastTreeTapPos[1] = y;
}

const char* firstClickMetric(int32_t kind) {
  switch (kind) {
    case PICK_TEMPLE: return "progress:firstclick:temple";
    case PICK_ABODE: return "progress:firstclick:house";
    case PICK_TREE:
    case PICK_ROCK: return "progress:firstclick:treeorrock";
    case PICK_FOLLOWER: return "progress:firstclick:follower";
    case PICK_WOLF: return "progress:firstclick:wolf";
    case PICK_MINED_GEM: return "progress:firstclick:gem";
    case PICK_NOTHING: return "progress:firstclick:land";
    default: return nullptr;
  }
}

// The statue powers and the temple kinds they raise.
struct StatuePower {
  int32_t power;
  int32_t templeKind;
};
constexpr StatuePower kStatues[] = {{GOD_POWER_STATUE_OF_SPEED, TEMPLE_SPEED},
                                    {GOD_POWER_STATUE_OF_FERTILITY, TEMPLE_FERTILITY},
                                    {GOD_POWER_STATUE_OF_EXPLORATION, TEMPLE_EXPLORATION}};

bool templeRecordFree() { return G->temples.activeCount < G->temples.capacity; }

// A temple a power raised, sent as that power's use: the temple kind, the place, the heading and
// the size (held to what the record carries).
void sendTemplePlaced(int32_t templeKind, float x, float y, float heading, int32_t size) {
  int32_t power = templeKind == TEMPLE_SETTLEMENT ? GOD_POWER_PLACE_SETTLEMENT : -1;
  for (const StatuePower& statue : kStatues)
    if (statue.templeKind == templeKind) power = statue.power;
  NetGodPower use;
  use.valueD = templeKind;
  use.x = x;
  use.y = y;
  use.valueE = heading;
  use.valueC = std::clamp(size, 0, 63);
  SendGodPowerUse(power, use);
}

// Pays for a conversion power and counts a settlement. A refused payment converts nothing, and
// with every temple record in use nothing is charged: the abode or plot would be lost for a
// temple that cannot be placed.
bool payForConversion(int32_t power) {
  if (!templeRecordFree() || !PayForGodPower(power)) return false;
  if (power == GOD_POWER_PLACE_SETTLEMENT) CountSettlementPowerUse(1);
  return true;
}

// A click on a temple of the player's that is not finished yet does nothing, as before; it says so,
// where it was silent (a level temple such as the Fertile Grove stands on its site waiting for
// followers to come and build it).
bool refuseUnfinished() {
  ShowRefusalLine(REFUSAL_TEMPLE_UNFINISHED);
  return false;
}

bool tapTemple(Temple* t) {
  if (t->building.m_Allegiance != G->playerAllegiance) return false;
  const bool complete = t->State() == TEMPLE_COMPLETE;
  if (t->Kind() == TEMPLE_SETTLEMENT) {
    qxcrt::printf("bestTemple->building.m_Allegiance %d  G.playerAllegiance %d \n", t->building.m_Allegiance,
                  G->playerAllegiance);
    if (!complete) return refuseUnfinished();
    t->CollectBelief();
    return true;
  }
  if (complete) {
    if (!t->ClaimReward()) t->StartTempleEffect(t->Kind());
    if (t->Kind() == TEMPLE_VS_FRIEND || t->Kind() == TEMPLE_VS_OTHER) {
      RequestMultiplayerHubOpen();
      return true;
    }
  }
  if (t->Kind() != TEMPLE_STORY || !(complete || StoryModeCheatingBuggers > 0.0f))
    return complete ? false : refuseUnfinished();
  RunGuiCommand(kMainTempleScreen, kMainTempleScreenPage);
  // A negative elapsed time keeps the request's running time.
  RequestMainTempleScreen(G->temples.IndexOf(t), StoryReset != 0.0f ? 0.0 : -1.0);
  return true;
}

// A built abode's tap: its belief when it stands alone with enough, else its spare residents.
void tapBuiltAbode(Abode* a) {
  const HouseValuesRow* row = a->GetHouseValues();
  if (a->m_settlement < 0 && a->building.m_belief >= row->minBelief) {
    a->CollectBelief();
    return;
  }
  const float at[3] = {a->X(), a->Y(), a->Z()};
  const int32_t n = a->GetSpareResidents();
  if (n <= 0) {
    TrackMetric("progress:house:sprogfail", 1.0f, 0);
    SoundPostEvent(SOUND_HOUSE_SPROG_FAIL, at, 0, SOUND_ONESHOT_OBJECT, 0);
    return;
  }
  const float c = row->sprogBeliefScore;
  const auto shown = static_cast<int32_t>(std::trunc(c));
  if (c < 0.0f) {
    if (!TryUseBelief(-c, TRT_HOUSE_BOOST)) {
      SpawnFloatingNumber(at[0], at[1], at[2] + kFloatingNumberLift, 0.0f, shown, COLOUR_HOUSE_BOOST_REFUSED);
      EndGemChangeEffect();
      SoundPostEvent(SOUND_HOUSE_BOOST_REFUSED, at, 0, SOUND_ONESHOT_OBJECT, 0);
      return;
    }
    SpawnFloatingNumber(at[0], at[1], at[2] + kFloatingNumberLift, 0.0f, shown, COLOUR_HOUSE_BOOST);
  } else if (c > 0.0f) {
    GainBelief(c, TRT_PLAYER_AWARD);
    SpawnFloatingNumber(at[0], at[1], at[2] + kFloatingNumberLift, 0.0f, shown, COLOUR_HOUSE_BOOST);
  }
  TrackMetric("progress:house:sprog", 1.0f, 0);
  const uint32_t firstSprog = HashStringId("METRIC_FIRST_SPROG");
  if (GetItemHeldCount(firstSprog) <= 0) {
    ClaimUnlockItem(firstSprog);
    TrackMetric("progress:house:firstsprog", 1.0f, 0);
  }
  for (int32_t i = 0; i < n; ++i) a->SendOutResident(0);
  DismissHint(kSproutHint);
  SoundPostEvent(SOUND_HOUSE_SPROG, at, 0, SOUND_ONESHOT_OBJECT, 0);
  if (a->Residents() == 0) SoundPostEvent(SOUND_HOUSE_EMPTIED, at, 0, SOUND_ONESHOT_OBJECT, 0);
}

bool tapAbode(Abode* a) {
  const int32_t power = G->selectedGodPower;
  if (power == GOD_POWER_FINGER_OF_GOD) return true;
  LogPrint(LOG_SETTLEMENTS, "This house %i settlement index %d pos %f %f ", G->abodes.IndexOf(a), a->m_settlement,
           static_cast<double>(a->X()), static_cast<double>(a->Y()));
  const float at[3] = {a->X(), a->Y(), a->Z()};
  if (power == GOD_POWER_PLACE_SETTLEMENT && CanActAt(at, ACTION_AREA_POWERS)) {
    if (payForConversion(power)) return ConvertAbodeToTemple(a, TEMPLE_SETTLEMENT) != 0;
    return true;
  }
  for (const StatuePower& statue : kStatues) {
    if (power != statue.power || !CanActAt(at, ACTION_AREA_POWERS)) continue;
    if (payForConversion(power)) ConvertAbodeToTemple(a, statue.templeKind);
    return true;
  }
  if (a->State() == ABODE_BUILDING && G->gameMode == 0) GemBoostOffer::SetTarget(PICK_ABODE, a, 1);
  if (a->State() == ABODE_COMPLETE) tapBuiltAbode(a);
  return true;
}

bool tapTreeRock(TreeRock* t, float now) {
  if (G->selectedGodPower == GOD_POWER_FINGER_OF_GOD) return true;
  const float at[3] = {t->x, t->y, t->z};
  if (CanActAt(at, ACTION_AREA_TREES) || CanDestroyTreesAndRocksOutsideOfArea != 0.0f) {
    t->Hit(1, true);
    noteTreeTap(now, t->x, t->y);
  }
  return true;
}

bool tapTreasure(Treasure* t) {
  const float at[3] = {t->x, t->y, t->z};
  // Bit 0 is no act-anywhere bit: a chest opens only in the player's influence.
  if (!CanActAt(at, 0) || !IsTreasureTappable(t)) return false;
  t->StartOpening();
  SoundPostEvent(SOUND_TREASURE_OPEN, at, 0, SOUND_ONESHOT_OBJECT, 0);
  return true;
}

void tapPlot(Plot* plot) {
  float c[3];
  plot->GetCentre(&c[0], &c[1]);
  c[2] = 0.0f;
  if (G->selectedGodPower == GOD_POWER_PLACE_SETTLEMENT && CanActAt(c, ACTION_AREA_POWERS)) {
    if (payForConversion(GOD_POWER_PLACE_SETTLEMENT)) {
      ConvertPlotToTemple(plot, TEMPLE_SETTLEMENT);
      return;
    }
  }
  for (const StatuePower& statue : kStatues) {
    if (G->selectedGodPower != statue.power || !CanActAt(c, ACTION_AREA_POWERS)) continue;
    if (payForConversion(statue.power)) ConvertPlotToTemple(plot, statue.templeKind);
    return;
  }
}

bool tapMinedGem(WorldGem* gem) {
  GainGems(1, TRT_MINE_GEM);
  TrackMetric("gem:UserCollected", 1.0f, 0);
  gem->timer = 0;
  gem->state = kGemCollected;
  const float at[4] = {gem->x, gem->y, gem->z, 0.0f};
  GetSequencer().StartInstance(GetBootVfx("VFX/Scripts/FOL_GemVapour.txt"), at, nullptr);
  return true;
}

}  // namespace

WorldActionState& worldActions() { return g_actions; }
const WorldActionState& GetWorldActionState() { return g_actions; }

void ResetWorldActions() { resetState(); }

bool CanActAt(const float* point, uint32_t bit) {
  // The level's object-of-interest flags are the act-anywhere bits: the mission's difficulty
  // names them, and the level start copies them into the world.
  if (G && (static_cast<uint32_t>(G->objectOfInterestFlags) & bit) != 0) return true;
  // A point off the map (or not a number) lies in nobody's influence.
  if (!(point[0] > -1.0f && point[0] < MAP_CELL_SIDE) || !(point[1] > -1.0f && point[1] < MAP_CELL_SIDE))
    return false;
  return IsInInfluence(static_cast<int32_t>(point[0]), static_cast<int32_t>(point[1]));
}

bool LandUnderScreen(float x, float y, float* out) {
  const float screen[2] = {x, y};
  return ScreenToLandscape(screen, out, -1.0f);
}

// ---- taps --------------------------------------------------------------------------------------------

bool HandleWorldClick(float x, float y) {
  if (!G) return false;
  WorldActionState& s = g_actions;
  if (G->selectedGodPower == GOD_POWER_TOTEM || G->selectedGodPower == GOD_POWER_SWAMP) return false;
  void* object = nullptr;
  int32_t kind = PICK_NOTHING;
  PickWorldObject(x, y, PICK_MASK_TAP, &object, &kind, nullptr);
  const float now = GetGameTime();
  // A miss just after a tree tap is most likely the same hurried tapping: it keeps the timing
  // that holds the sculpting off.
  if (now - s.lastTreeTapTime < ASSUME_MISSED_TAP_IS_ANOTHER_TREE_TAP_TIME && s.lastHitTreeOrRock &&
      kind == PICK_NOTHING) {
    noteTreeTap(now, G->lastTreeTapPos[0], G->lastTreeTapPos[1]);
  } else {
    s.lastHitTreeOrRock = kind == PICK_TREE || kind == PICK_ROCK;
  }
  // The level start raises the flag (a loaded home world's catch-up lowers it again).
  if (G->firstClickMetric) {
    if (const char* metric = firstClickMetric(kind)) TrackMetric(metric, G->levelTime * 1000.0f, 0);
    G->firstClickMetric = 0;
  }
  switch (kind) {
    case PICK_TEMPLE: return tapTemple(static_cast<Temple*>(object));
    case PICK_ABODE: return tapAbode(static_cast<Abode*>(object));
    case PICK_TREE:
    case PICK_ROCK: return tapTreeRock(static_cast<TreeRock*>(object), now);
    case PICK_TREASURE: return tapTreasure(static_cast<Treasure*>(object));
    case PICK_FOLLOWER:
      if (G->selectedGodPower != GOD_POWER_FINGER_OF_GOD) static_cast<FollowerAgent*>(object)->OnTapped();
      return true;
    case PICK_PLOT: tapPlot(static_cast<Plot*>(object)); return false;
    case PICK_WOLF:
      if (G->selectedGodPower != GOD_POWER_FINGER_OF_GOD) static_cast<Wolf*>(object)->OnTapped();
      return true;
    case PICK_MINED_GEM: return tapMinedGem(static_cast<WorldGem*>(object));
    default: return false;
  }
}

bool OnWorldTap(float x, float y) {
  if (!G) return false;
  if (G->selectedGodPower == GOD_POWER_TOTEM) {
    PlaceTotemAtScreen(x, y, true);
  } else if (G->selectedGodPower == GOD_POWER_SWAMP) {
    PlaceSwampAtScreen(x, y, true);
    PlaceTotemAtScreen(x, y, true);
  }
  return false;
}

bool OnWorldDoubleTap(float x, float y) {
  const auto w = static_cast<float>(GetScreenWidth()), h = static_cast<float>(GetScreenHeight());
  LogPrint(LOG_VARNOK, "Double click at %f %f viewport %f %f", static_cast<double>(x), static_cast<double>(y),
           static_cast<double>(w), static_cast<double>(h));
  return false;
}

bool OnWorldRightClick(float x, float y) {
  if (!G) return false;
  if (G->selectedGodPower == GOD_POWER_TOTEM) {
    PlaceTotemAtScreen(x, y, false);
  } else if (G->selectedGodPower == GOD_POWER_SWAMP) {
    PlaceSwampAtScreen(x, y, false);
    PlaceTotemAtScreen(x, y, false);
  }
  void* object = nullptr;
  int32_t kind = PICK_NOTHING;
  PickWorldObject(x, y, PICK_MASK_RIGHT_CLICK, &object, &kind, nullptr);
  if (!(InfoScreenAvailable > 0.0f)) return false;
  switch (kind) {
    case PICK_TEMPLE: {
      auto* t = static_cast<Temple*>(object);
      if (t->Kind() == TEMPLE_SETTLEMENT) t->m_ringTime = GetGameTime();
      // A temple still rising can be finished with gems: that is the offer a right click opens.
      if (t->GetGemsToFinishBuild() <= 0) return false;
      GemBoostOffer::SetTarget(PICK_TEMPLE, t, 1);
      return true;
    }
    case PICK_ABODE: GemBoostOffer::SetTarget(PICK_ABODE, object, 1); return false;
    case PICK_FOLLOWER: return true;
    default: return false;
  }
}

// ---- placing the totem and the swamp ---------------------------------------------------------------

void PlaceTotemAtScreen(float x, float y, bool leftTap) {
  if (!G || G->selectedGodPower != GOD_POWER_TOTEM) return;
  float p[4];
  if (!LandUnderScreen(x, y, p) || !CanActAt(p, ACTION_AREA_TOTEM)) return;
  if (!PayForGodPower(GOD_POWER_TOTEM)) {
    dropPower();
    return;
  }
  SetTotemPosition(G->playerAllegiance, p, (G->totemFlags & POWER_FLAG_TOTEM_LOWERED) == 0 ? 1 : 0, 0);
  const float back = leftTap ? LandManipulationAfterMoveTotemLeftClick : LandManipulationAfterMoveTotemRightClick;
  if (back != 0.0f) dropPower();
}

void PlaceSwampAtScreen(float x, float y, bool leftTap) {
  if (!G || G->selectedGodPower != GOD_POWER_SWAMP) return;
  float p[4];
  if (!LandUnderScreen(x, y, p) || !CanActAt(p, ACTION_AREA_SWAMP)) return;
  // The swamp record is taken before paying, so that a full pool costs nothing and a refused
  // payment gives the record back.
  Swamp* swamp = G->swamps.Allocate();
  if (!swamp) return;
  if (!PayForGodPower(GOD_POWER_SWAMP)) {
    G->swamps.Free(swamp);
    dropPower();
    return;
  }
  // In a match the other machine lays its pools around the centre the event carries; laid around
  // a centre a fraction of a cell away, the two machines' pools could differ.
  if (IsMultiplayerGameRunning()) SwampPositionAsSent(&p[0], &p[1]);
  if (swamp->Init(p[0], p[1], 0.0f)) {
    if (IsMultiplayerGameRunning()) {
      NetGodPower use;
      use.x = p[0];
      use.y = p[1];
      SendGodPowerUse(GOD_POWER_SWAMP, use);
    }
  } else {
    G->swamps.Free(swamp);
  }
  const float back = leftTap ? LandManipulationAfterMoveSwampLeftClick : LandManipulationAfterMoveSwampRightClick;
  if (back != 0.0f) dropPower();
}

// ---- conversions -------------------------------------------------------------------------------------

int32_t ConvertAbodeToTemple(Abode* abode, int32_t templeKind) {
  if (!G || !abode) return 0;
  const float x = abode->X(), y = abode->Y();
  const float heading = abode->building.m_heading;
  const int32_t size = abode->GetHouseValues()->baseSize;
  Temple* t = PlaceTemple(templeKind, x, y, G->playerAllegiance, heading, size);
  // Without a temple the abode stays as it was.
  if (!t) return 0;
  abode->StartCollapse(0);
  if (IsMultiplayerGameRunning()) {
    SendHouseDestroyEvent(abode);
    sendTemplePlaced(templeKind, x, y, heading, size);
  }
  G->selectedGodPower = 0;
  return 1;
}

void ConvertPlotToTemple(Plot* plot, int32_t templeKind) {
  if (!G || !plot) return;
  float cx, cy;
  plot->GetCentre(&cx, &cy);
  if (!PlaceTemple(templeKind, cx, cy, G->playerAllegiance, plot->rotation, plot->size)) return;
  if (IsMultiplayerGameRunning()) sendTemplePlaced(templeKind, cx, cy, plot->rotation, plot->size);
  G->selectedGodPower = 0;
  ReleasePlot(plot);
}

// ---- the last power position ----------------------------------------------------------------------

void SetLastPowerPosition(float x, float y) {
  g_actions.lastPowerPosition[0] = x;
  g_actions.lastPowerPosition[1] = y;
}

void GoToLastPowerPosition() {
  if (!(g_actions.lastPowerPosition[0] < 1e22f)) return;
  SetCameraTarget(g_actions.lastPowerPosition[0], g_actions.lastPowerPosition[1], 0.0f, 1.0f);
}

CQxMat* ScaleMatrix34(CQxMat* matrix, float s) {
  for (float& v : matrix->m) v *= s;
  matrix->tx *= s;
  matrix->ty *= s;
  matrix->tz *= s;
  return matrix;
}

// ---- what the world input, the keys and the other player's events call ------------------------------

bool WorldTap(float x, float y, float, float) {
  bool scripted = false;
  if (SeamOverride("WorldTap", &scripted, x, y)) return scripted;
  return HandleWorldClick(x, y);
}
bool WorldDelayedTap(float x, float y, float, float) {
  bool scripted = false;
  if (SeamOverride("WorldDelayedTap", &scripted, x, y)) return scripted;
  return OnWorldTap(x, y);
}
bool WorldDoubleClick(float x, float y, float, float) {
  bool scripted = false;
  if (SeamOverride("WorldDoubleClick", &scripted, x, y)) return scripted;
  return OnWorldDoubleTap(x, y);
}
bool WorldRightTap(float x, float y, float, float) {
  bool scripted = false;
  if (SeamOverride("WorldRightTap", &scripted, x, y)) return scripted;
  return OnWorldRightClick(x, y);
}
bool GodPowerDragBegin(float x, float y, float, float, int32_t button) {
  bool scripted = false;
  if (SeamOverride("GodPowerDragBegin", &scripted, x, y, button)) return scripted;
  return OnWorldDragBegin(x, y, button);
}
bool GodPowerDragUpdate(float x, float y, float, float, int32_t button) {
  bool scripted = false;
  if (SeamOverride("GodPowerDragUpdate", &scripted, x, y, button)) return scripted;
  return OnWorldDragMove(x, y, button);
}
bool GodPowerDragEnd(float x, float y, float, float, int32_t button) {
  bool scripted = false;
  if (SeamOverride("GodPowerDragEnd", &scripted, x, y, button)) return scripted;
  return OnWorldDragEnd(x, y, button);
}
bool GodPowerHoldBegin(float x, float y, float, float, int32_t button) {
  bool scripted = false;
  if (SeamOverride("GodPowerHoldBegin", &scripted, x, y, button)) return scripted;
  return OnWorldHoldBegin(x, y, button);
}
bool GodPowerHoldEnd(float x, float y, float, float, int32_t button) {
  bool scripted = false;
  if (SeamOverride("GodPowerHoldEnd", &scripted, x, y, button)) return scripted;
  OnWorldHoldEnd();
  return false;
}
bool GodPowerHoldFail(float x, float y, float, float, int32_t button) {
  bool scripted = false;
  if (SeamOverride("GodPowerHoldFail", &scripted, x, y, button)) return scripted;
  OnWorldHoldFail();
  return false;
}
void GodPowersOnPress(int32_t pressed, uint32_t packedPosition, int32_t released, int32_t pointerId) {
  bool scripted = false;
  SeamOverride("GodPowersOnPress", &scripted, pressed, packedPosition, released, pointerId);
  OnWorldPointerRelease(released != 0);
}
bool PickWorldObject(float x, float y, float, float, int32_t kindMask, void** object, int32_t* kind, void* out) {
  return PickWorldObject(x, y, static_cast<uint32_t>(kindMask), object, kind, static_cast<float*>(out));
}
void FocusCameraOnLastEvent() { GoToLastPowerPosition(); }
void SetLastGodPowerPoint(float x, float y) { SetLastPowerPosition(x, y); }
bool IsBeautifyStrokeActive() {
  bool scripted = false;
  if (SeamOverride("IsBeautifyStrokeActive", &scripted)) return scripted;
  return g_actions.beautifyVfx >= 0 || g_actions.beautifySound != nullptr;
}

// A received statue or settlement: only what a conversion power of the sender's makes is placed.
void PlaceSpeedStatue(int32_t templeKind, float x, float y, int32_t allegiance, float heading, int32_t size) {
  PlaceTempleFromEvent(templeKind, x, y, allegiance, heading, size);
}
