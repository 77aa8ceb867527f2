// Temples: placement per kind, the per-frame update (build, collapse and rescue, registration with
// a settlement, following the land, completion, stalls and flare), belief bounds and collection,
// rewards, the temple effect ring and the mission event.
#include "settlements/drawn_rows.h"
#include "settlements/temple.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/temple_kinds.h"
#include "frame/hashes.h"
#include "frame/locator.h"
#include "frame/svc_hud.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "population/follower_neighbours.h"
#include "population/nav_map.h"
#include "qxcrt/qxcrt.h"
#include "settlements/abode.h"
#include "settlements/cards.h"
#include "gui/challenge_dialog.h"
#include "gui/gui_neighbours.h"
#include "settlements/settlement.h"
#include "population/disasters.h"
#include "settlements/unlocks.h"

// The resident count is raised to this power in Update, so each extra builder adds less than the
// last: one builder gives 1 build second a second, four give about 3, none gives 0.
AUTOREG(templeFixerFalloff, 0.8f);
AUTOREG(templeVFXZOffset, -0.3f);
AUTOREG(templeVFXTime, 4.0f);
AUTOREG(timeToDestroyTemple, 4.0f);
AUTOREG(SettlementBubbleMax, 1.6f);
AUTOREG(SettlementBubbleMin, 0.3f);
// While this is zero or more it overrides both the settlement's own minimum and the house table in
// GetMinBelief; a negative value brings those back.
AUTOREG(SettlementMinBelief, 30.0f);
AUTOREG(TimeBetweenMarketStallsMin, 5.0f);
AUTOREG(TimeBetweenMarketStallsMax, 50.0f);
AUTOREG(templeWidth, 4.0f);
AUTOREG(TempleBeautifyScale, 0.4f);
AUTOREG(SettlementBeautifyScale, 0.2f);
AUTOREG(TempleInfoDisplayZOffset, 6.0f);
AUTOREG(TempleInfoDisplayFontSize, 0.8f);

namespace {

constexpr float kPlacedBuildRate = 4.0f;  // a power's temple builds itself this much faster
constexpr float kLandFollowRate = 0.3f;   // map units a second a level temple sinks with its land
constexpr float kGroundLift = 0.01f;
constexpr float kCollectHeight = 3.5f;
constexpr int32_t kStallTypes = 3;
constexpr int32_t kHouseRankOneRow = 2;  // the house row of rank 1 (rows are rank + 1)
constexpr const char* kTownLife = "TownLife";
constexpr const char* kGemMetric = "gamelogic:temple:usedgemstobuild";

// The temple models are rows of the model table (settlements/drawn_rows.h). No block overlaps a
// row that other drawing names (the treasure chests, the meteor's rock, the story temple's extras,
// the market stalls and the settlement's trees), so every list draws its own models.
using TempleListSpec = TempleListRows;
constexpr const TempleListRows (&kListSpecs)[TEMPLE_LISTS] = TEMPLE_LIST_ROWS;
constexpr int kListCount = static_cast<int>(sizeof kListSpecs / sizeof kListSpecs[0]);
// Indexed by kind. The -1 entry must never reach the array lookup: templeList answers a settlement
// temple by its size before it reads this table.
constexpr int32_t kListOfKind[TEMPLE_KIND_NONE] = {0, 0, 0, 1, 2, -1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Hands out consecutive model rows from spec.first, so the order of the increments must match the
// order of the model table. With first 100, a scaffold and two parts, the main pair is 100 and
// 101, the scaffold pair 102 and 103, and the parts 104 to 107.
HouseModelList makeList(const TempleListSpec& spec) {
  HouseModelList list{};
  // Slots the spec does not fill stay at -1, so a temple without a scaffold is not left naming row
  // 0.
  for (int32_t& m : list.models) m = -1;
  int32_t next = spec.first;
  list.models[HOUSE_MODEL_MAIN] = next++;
  list.models[HOUSE_MODEL_PASS_ONE] = next++;
  if (spec.scaffold) {
    list.models[HOUSE_MODEL_SCAFFOLD] = next++;
    list.models[HOUSE_MODEL_SCAFFOLD_PASS_ONE] = next++;
  }
  // This slot holds a number of parts, not a model row, so it takes nothing from next.
  list.models[HOUSE_MODEL_PART_COUNT] = spec.parts;
  for (int32_t i = 0; i < spec.parts && i < HOUSE_MODEL_MAX_PARTS; ++i) {
    list.models[HOUSE_MODEL_FIRST_PART + 2 * i] = next++;
    list.models[HOUSE_MODEL_FIRST_PART + 2 * i + 1] = next++;
  }
  return list;
}

// The lists are program data; building them on first use keeps the static initialisers plain.
HouseModelList* templeList(int32_t kind, int32_t size) {
  // Static storage keeps the returned pointers valid for the whole run; temples of the same kind
  // and size share one list.
  static HouseModelList lists[kListCount];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < kListCount; ++i) lists[i] = makeList(kListSpecs[i]);
    made = true;
  }
  // Settlement temples change model with footprint: sizes 1 to 4 use list 12, 5 and 6 use 13, 7 to
  // 9 use 14, and any other size falls to 15.
  if (kind == TEMPLE_SETTLEMENT) return &lists[size >= 1 && size <= 4 ? 12 : size >= 5 && size <= 6 ? 13 : size >= 7 && size <= 9 ? 14 : 15];
  return &lists[kListOfKind[kind]];
}

struct Floater {
  int32_t model;
  float extraB, extraA;
  int32_t shown;
  float angle, spin;
};

void postSound(uint32_t event, const Temple& t) {
  const float at[4] = {t.X(), t.Y(), t.Z(), 0};
  SoundPostEvent(event, at, 0, SoundNextOneShotObject(), 0);
}

// The key is built from the temple's id, so id 7 claims TEMPLE_COMPLETE_7. Its spelling must match
// the unlock data, since only the hash is passed on.
void claimCompletionKey(const Temple& t) {
  char key[48];
  std::snprintf(key, sizeof key, "TEMPLE_COMPLETE_%d", t.m_id);
  ClaimUnlockItem(HashStringId(key));
}

// The destination must hold TEMPLE_TEXT_BYTES bytes. Longer text is cut and still terminated, and
// null becomes an empty string.
void copyBounded(char* to, const char* from) {
  if (!from) from = "";
  std::snprintf(to, TEMPLE_TEXT_BYTES, "%s", from);
}

// Null until the house values are loaded; the belief getters then answer 0.
const HouseValuesRow* rankOneRow() {
  return gBootTables.currentHouseValues ? &gBootTables.currentHouseValues[kHouseRankOneRow] : nullptr;
}

// A draw of 0 gives lo and a draw of 32767 gives hi, so both ends can occur.
float randomBetween(float lo, float hi) {
  return lo + (hi - lo) * static_cast<float>(qxcrt::rand()) / 32767.0f;
}

bool validKind(int32_t kind) { return kind >= 0 && kind < TEMPLE_KIND_NONE; }

}  // namespace

// ---- placement ----

Temple* AllocTemple() { return G ? G->temples.Allocate() : nullptr; }

// Returns null for an unknown kind or when no temple can be allocated, so callers must test the
// result. The temple is marked as placed, which lets it build without residents and lets uneven
// land destroy it.
Temple* PlaceTemple(int32_t kind, float x, float y, int32_t owner, float heading, int32_t size) {
  if (!validKind(kind)) {
    LogPrint(LOG_VARNOK, "Refused to place a temple of kind %d.", kind);
    return nullptr;
  }
  Temple* t = AllocTemple();
  if (!t) return nullptr;
  t->Init(x, y, GetLandHeight(x, y, 0), heading, kind, owner, 1, size, 0);
  // Init leaves the temple planned, or complete when its kind has no build time. Forcing the
  // building state sends even a zero build time through the completion branch of Update, with its
  // sound, effect and unlock.
  t->building.m_state = TEMPLE_BUILDING;
  MarkPlotGridDirty(static_cast<int32_t>(x), static_cast<int32_t>(y));
  return t;
}

// Checks every value of an event before anything is allocated: four kinds only, a size in range, a
// position on the map, owner 0 or 1 and a finite heading. One bad value refuses the whole event.
Temple* PlaceTempleFromEvent(int32_t kind, float x, float y, int32_t owner, float heading, int32_t size) {
  const bool placedKind =
      kind == TEMPLE_FERTILITY || kind == TEMPLE_SPEED || kind == TEMPLE_EXPLORATION || kind == TEMPLE_SETTLEMENT;
  const bool onMap = x >= 0.0f && y >= 0.0f && x < MAP_CELL_SIDE && y < MAP_CELL_SIDE;  // false for NaN
  if (!placedKind || size < 1 || size > TEMPLE_SIZE_MAX || !onMap || (owner != 0 && owner != 1) ||
      !std::isfinite(heading)) {
    LogPrint(LOG_NETWORK, "Refused a temple event: kind %d, size %d at %f,%f.", kind, size, x, y);
    return nullptr;
  }
  return PlaceTemple(kind, x, y, owner, heading, size);
}

void Temple::SetName(const char* text) { copyBounded(m_name, text); }
void Temple::SetDescription(const char* text) { copyBounded(m_description, text); }

// The fields are reset before the kind is judged, so a refused temple also starts from known
// values.
void Temple::Init(float x, float y, float z, float heading, int32_t kind, int32_t owner, int32_t placed, int32_t size,
                  int32_t rewardPending) {
  const TempleKindValues* values = validKind(kind) ? GetTempleKindValues(kind) : nullptr;
  m_name[0] = m_description[0] = '\0';
  m_buildTime = values ? values->timeToBuild : 0.0f;
  m_registered = 0;
  m_beliefCapacity = 0;
  m_destroyed = 0;
  m_id = -1;
  m_minBelief = -1.0f;
  m_flareTimer = 0;
  const float lifted = z + kGroundLift;
  // The ceiling for following the land later. Placed on land at 2.0, the temple stands at 2.01 and
  // can never be lifted above 2.02, however high the ground rises.
  m_maxZ = lifted + kGroundLift;
  m_buildElapsed = m_destroyProgress = m_ringTime = 0;
  m_placed = placed;
  m_rewardCard = 0;
  m_rewardPending = rewardPending;
  m_flareEffect = -1;
  m_ringHeld = 0;
  m_stallTimer = m_stallInterval = 0;
  if (!values) {
    // A kind no table has: the temple stands nowhere and the building pass takes it away.
    LogPrint(LOG_VARNOK, "Refused a temple of kind %d.", kind);
    building.Init(0, x, y, lifted, heading, 1, 1.0f, nullptr, nullptr, 0, 0.0f);
    building.ClearFootprint();
    building.m_kind = TEMPLE_KIND_NONE;
    building.m_state = TEMPLE_COMPLETE;
    // Set last in the refused case; no name, models or partition entry have been given to this
    // temple.
    m_destroyed = 1;
    return;
  }
  const bool settlement = kind == TEMPLE_SETTLEMENT;
  // Only a settlement temple takes the owner passed in; other kinds belong to the player's side
  // whatever owner says.
  const int32_t side = settlement ? owner : G->playerAllegiance;
  // Other kinds ignore size and round their table width up to whole cells, so a width of 2.5
  // occupies 3.
  const int32_t footprint = settlement ? size : static_cast<int32_t>(std::ceil(values->w));
  copyBounded(m_name, values->name);
  copyBounded(m_description, values->description);
  // The tests below rely on the order of the kinds: those up to TEMPLE_VS_OTHER and from
  // TEMPLE_HEAD on always have a fixed first part, while the ones between have it only when they
  // were not placed.
  int32_t firstPartFixed = placed ? 0 : 1;
  float sinkDepth = 3.0f;
  if (kind <= TEMPLE_VS_OTHER) {
    firstPartFixed = 1;
    sinkDepth = 2.0f;
  } else if (kind >= TEMPLE_HEAD) {
    firstPartFixed = 1;
    sinkDepth = 1.0f;
  }
  building.Init(side, x, y, lifted, heading, footprint, 1.0f, templeList(kind, footprint), nullptr, firstPartFixed,
                sinkDepth);
  building.m_kind = kind;
  building.m_state = m_buildTime != 0.0f ? TEMPLE_PLANNED : TEMPLE_COMPLETE;
  building.m_showFloater = 0;
  const Floater floaters[] = {{1475, 1.2f, 1.6f, 1, 0, 0}, {1473, 1.3f, 1.0f, 1, 0, 0}, {1474, 1.5f, 1.0f, 1, 0, 0},
                              {1472, 0.5f, 1.5f, 1, 0, 0}};
  // The kind is the index into the four rows above, so the kinds up to TEMPLE_FERTILITY must stay
  // 0 to 3 in this order. Kinds between these and the shrines are given no floater.
  if (kind <= TEMPLE_FERTILITY) {
    const Floater& f = floaters[kind];
    building.SetFloater(f.model, f.extraB, f.extraA, f.shown, f.angle, f.spin);
  } else if (kind >= TEMPLE_SHRINE_1X1) {
    building.SetFloater(1463, 1.5f, 1.8f, rewardPending ? 1 : 0, 0.0f, 4.0f);
  }
  building.LoadMarketPoints();
  // Needs the position that building.Init stored, so it comes after it. The entry takes a radius,
  // hence half the width.
  m_partitionEntry.Init(this, PARTITION_TEMPLE, X(), Y(), templeWidth * 0.5f);
}

// The settlement is given up while the temple still has its kind, which decides whether there is
// one to release.
void Temple::Release() {
  ClearTotemTarget(&building);
  if (Kind() == TEMPLE_SETTLEMENT) ReleaseTempleSettlement(this);
  m_partitionEntry.Remove();
  VfxDeleteInstance(m_flareEffect);
  m_flareEffect = -1;
}

void Temple::PrepareAfterLoad(int32_t) {
  // Clearing this makes the next Update run the placement steps again, which binds a loaded
  // settlement temple to a settlement, as settlements themselves are not saved.
  m_registered = 0;
  // An effect handle from before the load names nothing now; -1 lets a later flare start a new
  // one.
  m_flareEffect = -1;
  m_flareTimer = 0;
}

// ---- the update ----

void Temple::Update(float dt) {
  Building& b = building;
  // Added on top of what residents contribute below, so a placed temple with a build time of 60
  // seconds finishes in about 15 with nobody working on it.
  if (m_placed && (b.m_state == TEMPLE_PLANNED || b.m_state == TEMPLE_BUILDING)) m_buildElapsed += kPlacedBuildRate * dt;
  // States of old saves.
  if (b.m_state == 0) b.m_state = TEMPLE_PLANNED;
  if (b.m_state == 1 || b.m_state == 2) b.m_state = TEMPLE_COMPLETE;

  // Must run before the tests below, which choose between collapse and rescue by this count.
  b.CountUnevenCells();
  if (b.m_unevenCells > 0) {
    if (m_placed) {
      if (b.m_state != TEMPLE_COLLAPSING) {
        const bool unfinished = b.m_state == TEMPLE_PLANNED || b.m_state == TEMPLE_BUILDING;
        // The unbuilt share counts as damage already done: with a limit of 4, a half-built temple
        // starts at 2 and a finished one at 0. It is set only on entering the collapse, so later
        // frames add to it.
        m_destroyProgress =
            unfinished && m_buildTime > 0.0f ? (1.0f - m_buildElapsed / m_buildTime) * timeToDestroyTemple : 0.0f;
        b.m_state = TEMPLE_COLLAPSING;
      }
      // Damage runs at the uneven share of the footprint. A size 3 temple with 3 of 9 cells uneven
      // gains a third a second, so from 0 it takes about 12 seconds to pass a limit of 4; with all
      // cells uneven it takes 4.
      const float area = static_cast<float>(std::max(b.m_size, 1) * std::max(b.m_size, 1));
      m_destroyProgress += static_cast<float>(b.m_unevenCells) * dt / area;
    }
    if (m_destroyProgress > timeToDestroyTemple) m_destroyed = 1;
  } else if (b.m_state == TEMPLE_COLLAPSING) {
    b.m_state = m_placed ? TEMPLE_BUILDING : TEMPLE_PLANNED;
    // The reverse of the sum that began the collapse: damage of 3 out of 4 leaves a quarter of the
    // build time done. A finished temple that is rescued therefore has to be built up again and
    // passes through completion once more.
    m_buildElapsed = (1.0f - m_destroyProgress / timeToDestroyTemple) * m_buildTime;
  }

  UpdatePlacement(true);
  if (m_flareTimer > 0.0f) m_flareTimer -= dt;

  // Only temples that were not placed follow the land. Each frame moves at most the rate times dt,
  // and a gap no larger than that is closed exactly, so the height settles instead of swinging
  // around the target.
  const float h = std::min(GetLandHeight(X(), Y(), 0) + kGroundLift, m_maxZ);
  if (!m_placed && b.m_transform.tz != h) {
    const float step = kLandFollowRate * dt;
    const float z = b.m_transform.tz;
    b.m_transform.tz = std::fabs(h - z) <= step ? h : z + (h > z ? step : -step);
  }

  if (b.m_state == TEMPLE_BUILDING) {
    m_buildElapsed += std::pow(static_cast<float>(b.m_residents.count), templeFixerFalloff) * dt;
    if (m_buildElapsed >= m_buildTime) {
      b.m_state = TEMPLE_COMPLETE;
      // One line a finished temple, so a run's log tells which temples the play raised.
      LogPrint(LOG_SETTLEMENTS, "Temple complete: kind %d %s at %f %f", Kind(), m_name, static_cast<double>(X()),
               static_cast<double>(Y()));
      postSound(Kind() == TEMPLE_STORY ? SOUND_STORY_TEMPLE_COMPLETE : SOUND_TEMPLE_COMPLETE, *this);
      StartTempleEffect(Kind());
      // Without a card the unlock is claimed at once. With one, the key waits for ClaimReward, and
      // the floater shows that something is there to collect.
      if (m_rewardCard == 0) {
        claimCompletionKey(*this);
      } else {
        m_rewardPending = 1;
        b.m_showFloater = 1;
      }
    }
  } else if (Kind() == TEMPLE_SETTLEMENT) {
    UpdateStalls(dt);
  }

  if (m_flareTimer > 0.0f) {
    // A handle below 0 means no effect is running, so one instance is started for the whole flare,
    // and restarting the timer only prolongs it.
    if (m_flareEffect < 0) {
      const float at[4] = {X(), Y() + templeVFXZOffset, Z(), 0};
      m_flareEffect = GetSequencer().StartInstance(G->vfxTempleFlare, at, this);
    }
  } else if (m_flareEffect >= 0) {
    VfxDeleteInstance(m_flareEffect);
    m_flareEffect = -1;
  }
}

void Temple::UpdatePlacement(bool registerNow) {
  // The steps below run once per registration; later frames leave here until something clears the
  // flag.
  if (m_registered) return;
  // Comes before the binding because the entry point becomes the settlement's centre.
  building.ComputeEntryPoint();
  building.CheckMarketPoints();
  m_registered = registerNow ? 1 : 0;
  if (Kind() == TEMPLE_SETTLEMENT) {
    const int32_t settlement = FindFreeSettlement();
    const TempleKindValues* values = GetTempleKindValues(TEMPLE_SETTLEMENT);
    // When all ten settlements are taken the temple still counts as registered, so it does not try
    // again on later frames.
    if (settlement >= 0)
      BindSettlement(settlement, this, values ? values->radius : 0.0f, building.m_entryX, building.m_entryY, 0.0f);
  }
  UpdateTotemTarget();
}

void Temple::UpdateStalls(float dt) {
  // While town life is locked the timer stands still, so no stalls are saved up for the moment it
  // unlocks.
  if (IsUnlockPendingByName(kTownLife)) return;
  Building& b = building;
  m_stallTimer += dt;
  // Zero means no wait has been drawn yet.
  if (m_stallInterval == 0.0f) m_stallInterval = randomBetween(TimeBetweenMarketStallsMin, TimeBetweenMarketStallsMax);
  const int32_t pairs = std::min(b.m_marketPairCount, BUILDING_MARKET_POINTS / 2);
  // With every place taken the timer keeps running, so a place freed after the wait has passed is
  // filled on the next update. Passing this test also ensures at least one free pair for the draw
  // below.
  if (!(m_stallTimer > m_stallInterval) || CountBits(b.m_stallMask) >= pairs) return;
  m_stallInterval = randomBetween(TimeBetweenMarketStallsMin, TimeBetweenMarketStallsMax);
  int32_t free[BUILDING_MARKET_POINTS / 2];
  int32_t count = 0;
  for (int32_t k = 0; k < pairs; ++k)
    if (!((b.m_stallMask >> k) & 1u)) free[count++] = k;
  const int32_t pair = free[RandomIntRange(0, count)];
  b.m_stallMask |= 1u << pair;
  b.m_stallType[pair] = RandomIntRange(0, kStallTypes);
  m_stallTimer = 0;
}

// ---- what the HUD and the world actions ask ----

float Temple::GetBuildSecondsLeft() const {
  if (State() == TEMPLE_PLANNED) return m_buildTime;
  if (State() == TEMPLE_BUILDING) return m_buildTime - m_buildElapsed;
  return 0.0f;
}

int32_t Temple::GetGemsToFinishBuild() const {
  if (State() != TEMPLE_BUILDING) return 0;
  // Adding 0.9 before the cut rounds nearly every fraction up: 2.2 gems cost 3, while 2.05 cost 2.
  return static_cast<int32_t>(GemsPerBuildSecond * (m_buildTime - m_buildElapsed) + 0.9f);
}

bool Temple::FinishBuildWithGems() {
  if (State() != TEMPLE_BUILDING) return false;
  // The price depends on the time left, so it is reported before the elapsed time is moved on.
  TrackMetric(kGemMetric, static_cast<float>(GetGemsToFinishBuild()), 0);
  // Half a second is left so that the completion runs through the update as usual.
  m_buildElapsed = m_buildTime - 0.5f;
  return true;
}

float Temple::GetMinBelief() const {
  if (SettlementMinBelief >= 0.0f) return SettlementMinBelief;
  if (m_minBelief > 0.0f) return m_minBelief;
  const HouseValuesRow* row = rankOneRow();
  return row ? row->minBelief : 0.0f;
}

float Temple::GetMaxBelief() const {
  const float min = GetMinBelief();
  // Keeps the maximum from falling below the minimum: with a minimum of 30, a capacity of 20
  // answers 30 and one of 120 answers 120. The house row is reached only when neither value is
  // above 0.
  if (min > m_beliefCapacity) return min;
  if (m_beliefCapacity > 0.0f) return m_beliefCapacity;
  const HouseValuesRow* row = rankOneRow();
  return row ? row->maxBelief : 0.0f;
}

float Temple::GetCollectEffectScale() const {
  const float fraction = building.GetBeliefFraction(State() == TEMPLE_COMPLETE, GetMinBelief(), GetMaxBelief());
  // The leading colons pick the free function; without them the member of the same name would hide
  // it. A fraction of zero or less is returned unscaled.
  return fraction > 0.0f ? ::GetCollectEffectScale(fraction, SettlementBubbleMin, SettlementBubbleMax) : fraction;
}

void Temple::CollectBelief() {
  if (Kind() != TEMPLE_SETTLEMENT) return;
  const float min = GetMinBelief();
  // Belief below the minimum stays in the building until enough has gathered.
  if (min == -1.0f || building.m_belief < min) return;
  building.CollectBelief(State() == TEMPLE_COMPLETE, min, GetMaxBelief(), SettlementBubbleMax, SettlementBubbleMin,
                         true, kCollectHeight);
}

bool Temple::ClaimReward() {
  if (!m_rewardPending) return false;
  // Cleared before the card is given, so a second call returns false and the card is handed out
  // once.
  m_rewardPending = 0;
  building.m_showFloater = 0;
  claimCompletionKey(*this);
  GiveCardByHash(m_rewardCard);
  return true;
}

void Temple::StartTempleEffect(int32_t kind) {
  TempleEffectRing& ring = G->templeRing;
  // All temples share one ring. If a temple completes while it is running, its own effect and
  // sound are skipped, and the ring already under way is left undisturbed.
  if (ring.active) return;
  postSound(SOUND_TEMPLE_EFFECT, *this);
  const TempleKindValues* values = validKind(kind) ? GetTempleKindValues(kind) : nullptr;
  ring.active = 1;
  ring.progress = 0.0f;
  ring.kind = kind;
  ring.radius = values ? values->radius : 0.0f;
  ring.scale = 1.0f;
  ring.centre[0] = X();
  ring.centre[1] = Y();
  ring.centre[2] = Z();
}

// Only sets the timer; Update starts the effect and deletes it when the time runs out.
void Temple::StartFlare() { m_flareTimer = templeVFXTime; }

void Temple::PlaceMissionEvent() {
  if (Kind() != TEMPLE_STORY) return;
  // The current mission is a place in the list of story missions; the record listed there is the
  // event. No current mission (-1) and the home world's record (0) name no event.
  const int32_t mission = GetListedMission(FindCurrentMission());
  if (mission == -1 || mission == 0 || !G) return;
  G->missionMap = mission;
  SetMissionPosition(mission, X(), Y(), Z());
  CheckEventTempleEntry();
}

CQxMat Temple::GetFloaterTransform() const {
  // The building's transform supplies the orientation and the fallback position. Only the position
  // is replaced, by the first statue point carried into the world, when the locator has one.
  CQxMat m = building.m_transform;
  int32_t count = 0;
  const LocatorPoint* points = building.m_locator ? building.m_locator->KindPoints(LOCATOR_STATUE, &count) : nullptr;
  if (points && count > 0) {
    const CQxVec3 at = building.TransformPoint(points[0].x, points[0].y, points[0].z);
    m.tx = at.x;
    m.ty = at.y;
    m.tz = at.z;
  }
  return m;
}

// ---- what the followers ask of temples ----

int32_t TempleCompleteKindFor(const Temple* temple, int32_t side) {
  // Kinds start at 0, so -1 can stand for a null temple, an unfinished one or one of the other
  // side.
  if (!temple || temple->State() != TEMPLE_COMPLETE || temple->building.m_Allegiance != side) return -1;
  return temple->Kind();
}

float TempleKindRadius(int32_t kind) {
  // An unknown kind gives a radius of 0 instead of reading outside the table.
  const TempleKindValues* values = validKind(kind) ? GetTempleKindValues(kind) : nullptr;
  return values ? values->radius : 0.0f;
}

float TempleKindEffect(int32_t kind) {
  const TempleKindValues* values = validKind(kind) ? GetTempleKindValues(kind) : nullptr;
  return values ? values->effect : 0.0f;
}

void TempleStartEffectTimer(Temple* temple) {
  if (temple) temple->StartFlare();
}
