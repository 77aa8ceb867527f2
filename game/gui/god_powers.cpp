/*
 * Looks up what each god power costs, decides whether it may be chosen, charges for it and runs
 * the effects that last. A choice passes through SelectGodPower, which either pays and starts the
 * power at once or only marks it as selected. UpdateGodPowerTimers then has to run each frame to
 * end the timed powers and to complete the totem and land-expansion animations, whose results land
 * only at the end. The module's own progress sits in g_powers, while the selected power and the
 * totem flags belong to the world record G, so the code that touches them first checks that a
 * world exists.
 */
#include "gui/god_powers.h"

#include <algorithm>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/cursor_kind.h"
#include "settlements/totem.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_population.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "gui/gui_effects.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "hud/hud_coords.h"
#include "level/level_neighbours.h"
#include "online/server_link.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "render/sound.h"
#include "settlements/god_finger.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "settlements/world_actions.h"

namespace {

// The rows are what a new power is added to: a row that breaks one of these would shift a view.
constexpr bool eachKindOnce() {
  // The range test stands before the count, so a bad kind never indexes seen. With as many rows as
  // kinds, a table without duplicates also has no gap.
  int32_t seen[GOD_POWER_KINDS] = {};
  for (const GodPowerRow& row : GodPowerRows) {
    if (row.kind < 0 || row.kind >= GOD_POWER_KINDS || seen[row.kind]++) return false;
  }
  return true;
}
static_assert(eachKindOnce(), "each kind has one row, and the kinds run from 0 without a gap");
// SortPowerBar reads just the first POWER_BAR_KIND_COUNT rows, so a bar power placed further down
// would be missing from the bar.
constexpr bool barRowsFirst() {
  for (int32_t i = 0; i < GOD_POWER_KINDS; ++i)
    if (GodPowerRows[i].onBar != (i < POWER_BAR_KIND_COUNT)) return false;
  return true;
}
static_assert(barRowsFirst(), "the bar's rows come first, in the bar's list order");
constexpr bool eachKeyOnce() {
  int32_t seen[GOD_POWER_KINDS] = {};
  for (const GodPowerRow& row : GodPowerRows) {
    // A negative key index means the power has no key. Index and action name must be both present
    // or both absent.
    if ((row.keyIndex >= 0) != (row.keyAction != nullptr)) return false;
    if (row.keyIndex >= GOD_POWER_KEY_COUNT || (row.keyIndex >= 0 && seen[row.keyIndex]++)) return false;
  }
  return true;
}
static_assert(eachKeyOnce(), "each key index from 0 names one power, with its action name");

struct UnlockKeys {
  const char* key[GOD_POWER_KINDS];
};
// The rows stand in bar order, while callers index by kind, so the keys are rearranged here at
// compile time.
constexpr UnlockKeys kUnlockKeys = [] {
  UnlockKeys keys{};
  for (const GodPowerRow& row : GodPowerRows) keys.key[row.kind] = row.unlockKey;
  return keys;
}();

}  // namespace

const char* const (&GodPowerUnlockKeys)[GOD_POWER_KINDS] = kUnlockKeys.key;

// While this holds the unset value, which is larger than any belief price, CanAffordGodPower
// accepts every belief price. The first StepDisplayedBelief replaces it with the wallet's amount.
float DisplayedBelief = DISPLAYED_BELIEF_UNSET;

namespace {

constexpr float kPowerListRowHeight = GUI_POWER_SLOT_PITCH;
constexpr int32_t kVisiblePowerRows = 4;
constexpr float kAnimationRate = 2.0f;  // the totem and land-expansion animations last 0.5 s
constexpr float kPanelFadedOut = 2.0f;
constexpr float kFirstSettlementPrice = 2000.0f;  // belief_Settlement_Use1's default, until the first frame

// The carousel has to start at transition 1, because FocusPowerByIndex takes any other value for a
// slide under way and ignores the request.
constexpr GodPowerState initialState() {
  GodPowerState s{};
  s.settlementPrice = kFirstSettlementPrice;
  s.carousel.transition = 1.0f;
  return s;
}
constinit GodPowerState g_powers = initialState();

// Addresses only: the table is complete before any code of the module runs.
struct CostTable {
  float* entry[GOD_POWER_KINDS];
};
constexpr CostTable kInitialCostTable = [] {
  CostTable table{};
  // A row without a price of its own reads the settlement price, which UpdateSettlementPrice
  // rewrites in place, so the pointer itself need not change.
  for (const GodPowerRow& row : GodPowerRows) table.entry[row.kind] = row.price ? row.price : &g_powers.settlementPrice;
  return table;
}();
constinit CostTable g_costTable = kInitialCostTable;

}  // namespace

float* (&GodPowerCostTable)[GOD_POWER_KINDS] = g_costTable.entry;

namespace {
// The cost table is restored along with the state because ToggleTotem repoints the totem's entry
// during play.
void resetGodPowers() {
  g_powers = initialState();
  g_costTable = kInitialCostTable;
  DisplayedBelief = DISPLAYED_BELIEF_UNSET;
}
GAME_RESET_HOOK(GodPowers, resetGodPowers);

bool validKind(int32_t kind) { return kind >= 0 && kind < GOD_POWER_KINDS; }
bool validPlayer(int32_t player) { return player >= 0 && player < MAX_PLAYERS; }
// Without a world this is -1, which validPlayer rejects, so a caller that checks the player first
// may then use G.
int32_t localPlayer() { return G ? G->localPlayer : -1; }
int32_t selectedKind() { return G ? G->selectedGodPower : 0; }
void select(int32_t kind) {
  if (G) G->selectedGodPower = kind;
}

const ShopItemRow& firstShopItem() { return gBootTables.shopItems[0]; }

// The "Miracle Data" row of a kind: the one whose "ID" is the kind.
int32_t sortIndexOf(int32_t kind) {
  for (const MiracleRow& row : gBootTables.miracles)
    if (row.id == kind) return row.sortIndex;
  return 0;
}

// The panel's fade state is handed over by address and is read back by UpdateGodPowerTimers to end
// the power. If this call were skipped, the power would stay selected after its time ran out.
void drawTimerPanel(float dt) {
  const float x = ScreenToHudX(gFrame.ScreenWidth * 0.5f, 0.0f) / 1.5f;
  const float y = ScreenToHudY(gFrame.ScreenHeight * 0.05f, 0.0f) / 1.5f;
  DrawCountdown(x, y, 0.0f, 0.0f, g_powers.powerDuration, 1, &g_powers.timerPanelState, dt, GOD_POWER_TIMER_COLOUR,
                1.3f);
}

// Each agent of the ring once, then the ring back to its pool.
template <typename Visit>
void walkRing(SpatialQueryResult* head, Visit visit) {
  // The list is circular: a ring A, B, C whose last link returns to A is visited three times. A
  // null link ends the walk as well.
  for (SpatialQueryResult* r = head; r; r = r->next == head ? nullptr : r->next) visit(r->entry);
  // The release comes after the walk because the visits still read the ring's nodes. An empty
  // result has no head and nothing to release.
  if (head) ReleaseSpatialQueryRing(head);
}

}  // namespace

const GodPowerState& GetGodPowerState() { return g_powers; }

// ---- prices and payment ----------------------------------------------------------------------------

float GodPowerPrice(int32_t kind) {
  if (!validKind(kind) || !GodPowerCostTable[kind]) return 0.0f;
  return *GodPowerCostTable[kind];
}

// One float carries both currencies: 2000 is 2000 belief, while 3e20 is three gems.
bool IsGemPrice(float price) { return price >= GEM_PRICE_UNIT; }

int64_t GemCountOfPrice(float price) {
  // In floats, as stored: 5e21f / 1e20f is 50 there, while the exact quotient of the two stored
  // values lies just above or below a whole number.
  return static_cast<int64_t>(std::ceil(price / GEM_PRICE_UNIT));
}

// An unknown kind is refused here, since GodPowerPrice would give it a price of 0 and the wallet
// would be asked for nothing.
bool PayForGodPower(int32_t kind) {
  if (!validKind(kind)) return false;
  const float price = GodPowerPrice(kind);
  if (IsGemPrice(price)) return UseGems(GemCountOfPrice(price), TRT_GOD_POWER_GEMS);
  return TryUseBelief(price, TRT_GOD_POWER);
}

// The gem branch asks the wallet, the belief branch the displayed counter. The counter moves in
// fractions, so it is rounded up: at 99.2 a price of 100 passes. Because the counter can differ
// from the wallet, a yes here does not guarantee that PayForGodPower succeeds.
bool CanAffordGodPower(int32_t kind) {
  if (!validKind(kind)) return false;
  const float price = GodPowerPrice(kind);
  if (IsGemPrice(price)) return HasGems(GemCountOfPrice(price));
  return price <= std::ceil(DisplayedBelief);
}

// ---- availability ------------------------------------------------------------------------------------

bool HasArmageddonPower(int32_t kind) {
  // Kinds past the table are allowed and negative ones are not. Both must be settled before the
  // row lookup.
  if (kind >= GOD_POWER_KINDS) return true;
  if (kind < 0) return false;
  return *GodPowerRowOf(kind).armageddon != 0.0f;
}

// A scripted override answers first, and then neither the server nor the shop flag is consulted.
bool IsShopOpen() {
  int32_t scripted = 0;
  if (SeamOverride("IsShopOpen", &scripted)) return scripted != 0;
  return !IsGameServerQuiet() && IsShopEnabled();
}

// Only the power of the first shop item can be locked this way. Each item state other than held
// keeps it locked, including the buyable one.
bool IsPowerShopLocked(int32_t kind) {
  const ShopItemRow& row = firstShopItem();
  return row.powerId == kind && GetShopItemState(row.itemId) != SHOP_ITEM_HELD;
}

bool IsShopGatedPowerBuyable(int32_t kind) {
  const ShopItemRow& row = firstShopItem();
  return row.powerId == kind && GetShopItemState(row.itemId) == SHOP_ITEM_BUYABLE;
}

// With no shop the shop's power looks as a power its cards never unlock: a sale coin and a store
// that is not there would promise what cannot be had.
bool LooksGodPowerLocked(int32_t kind) { return IsGodPowerLocked(kind) || (IsPowerShopLocked(kind) && !IsShopOpen()); }

// This covers the unlock key and the spent land expansion only. Price, shop state and Armageddon
// are judged in IsGodPowerAvailable.
bool IsGodPowerLocked(int32_t kind) {
  if (!validKind(kind)) return true;
  if (kind == GOD_POWER_LAND_EXPANSION && G && (G->progressFlags & PROGRESS_LAND_EXPANSION_USED)) return true;
  return !IsUnlocked(GodPowerUnlockKeys[kind]);
}

bool IsGodPowerAvailable(int32_t kind) {
  if (!validKind(kind)) return false;
  bool available = CanAffordGodPower(kind) &&
                   !(kind == GOD_POWER_LAND_EXPANSION && G && (G->progressFlags & PROGRESS_LAND_EXPANSION_USED)) &&
                   IsUnlocked(GodPowerUnlockKeys[kind]) && !IsPowerShopLocked(kind) &&
                   !(G && G->armageddon && !HasArmageddonPower(kind));
  const int32_t player = localPlayer();
  // The player is validated before the shift and before G is read, as both need a real player
  // index.
  if (kind == GOD_POWER_TOTEM_ACTIVATE)
    available = available && validPlayer(player) && (G->totemPresentMask & (1u << player));
  // This test comes last because it runs a spatial query, which is skipped when an earlier
  // condition has already failed.
  if (kind == GOD_POWER_CHAMPION) available = available && CanCreateKnight(player);
  return available;
}

bool IsPlacingPowerSelected() {
  const int32_t k = selectedKind();
  return k == GOD_POWER_PLACE_SETTLEMENT || k == GOD_POWER_STATUE_OF_SPEED || k == GOD_POWER_STATUE_OF_FERTILITY ||
         k == GOD_POWER_STATUE_OF_EXPLORATION;
}

// ---- selection ------------------------------------------------------------------------------------

void ClearGodPowerSelection() {
  if (!G) return;
  G->selectedGodPower = 0;
  G->godPowerSubState = 0;
}

void SelectGodPower(int32_t kind) {
  if (!G || !validKind(kind)) return;
  const int32_t player = localPlayer();
  if (kind == GOD_POWER_CHAMPION && !CanCreateKnight(player)) return;
  // Asking for another power ends the Finger of God even if that power then turns out to be
  // unaffordable.
  if (kind != GOD_POWER_FINGER_OF_GOD) GodFinger::Stop();
  // This is recorded before the checks below, so it also counts repeated and unaffordable
  // requests.
  TrackMetric("gameplay:godpower:use", static_cast<float>(kind), 0);
  // Choosing the selected power again ends here, which keeps a second click from charging twice.
  if (G->selectedGodPower == kind || !CanAffordGodPower(kind)) return;
  SoundPostEvent(SOUND_GOD_POWER_SELECT, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
  switch (kind) {
    // These are paid when chosen. The counter the affordability test reads may still show belief
    // the wallet has already spent, so a refused payment must not start the power.
    case GOD_POWER_TOTEM_ACTIVATE:
      if (!PayForGodPower(kind)) return;
      select(kind);
      g_powers.totemProgress = 0.0f;
      // Nothing happens to the totem yet: UpdateGodPowerTimers toggles it when the progress
      // reaches 1.
      g_powers.totemRunning = 1;
      return;
    case GOD_POWER_CHAMPION:
      if (!PayForGodPower(kind)) return;
      CreateKnight(player);
      ClearGodPowerSelection();
      return;
    case GOD_POWER_BEAUTIFY:
      if (!PayForGodPower(kind)) return;
      g_powers.powerDuration = BeautifyLength;
      // The fade state must return to 0, or the value left by the previous timed power would end
      // this one on its first update.
      g_powers.timerPanelState = 0.0f;
      select(kind);
      return;
    case GOD_POWER_FINGER_OF_GOD:
      if (!PayForGodPower(kind)) return;
      g_powers.powerDuration = FingerOfGodLength;
      g_powers.timerPanelState = 0.0f;
      GodFinger::Start();
      select(kind);
      return;
    case GOD_POWER_ARMAGEDDON:
      if (!PayForGodPower(kind)) return;
      StartArmageddon();
      SelectGodPower(GOD_POWER_LAND_MANIPULATION);
      // Whatever the nested call did, the selection is empty after Armageddon starts.
      ClearGodPowerSelection();
      return;
    case GOD_POWER_LAND_EXPANSION:
      if (!PayForGodPower(kind)) return;
      g_powers.landExpansionProgress = 0.0f;
      g_powers.landExpansionRunning = 1;
      select(kind);
      return;
    default:
      // Placed and used powers are paid by the world click code when they take effect.
      select(kind);
      return;
  }
}

// The listed powers must survive a price above the remaining belief, since paying for one may be
// what emptied the counter. Other selections are judged anew on each call, and an invalid kind
// counts as unaffordable.
void DeselectUnaffordablePower() {
  if (!G) return;
  switch (G->selectedGodPower) {
    case GOD_POWER_LAND_MANIPULATION:
    case GOD_POWER_TOTEM_ACTIVATE:
    case GOD_POWER_CHAMPION:
    case GOD_POWER_BEAUTIFY:
    case GOD_POWER_FINGER_OF_GOD:
    case GOD_POWER_ARMAGEDDON:
    case GOD_POWER_LAND_EXPANSION: return;  // paid when chosen
    default:
      if (!CanAffordGodPower(G->selectedGodPower)) ClearGodPowerSelection();
  }
}

void UpdateGodPowerTimers(float dt) {
  if (!G) return;
  if (G->selectedGodPower == GOD_POWER_BEAUTIFY) {
    // Beautify's time runs only during a stroke, whereas the Finger of God's runs on regardless.
    // The panel is drawn either way.
    if (IsBeautifyStrokeActive()) g_powers.powerDuration -= dt;
    drawTimerPanel(dt);
    // The power ends when the panel has faded out, not at the moment the duration reaches 0.
    if (g_powers.timerPanelState >= kPanelFadedOut) ClearGodPowerSelection();
  } else if (G->selectedGodPower == GOD_POWER_FINGER_OF_GOD) {
    if (GetCursorKind() == CURSOR_GOD_FINGER) GodFinger::Update(dt);
    g_powers.powerDuration -= dt;
    drawTimerPanel(dt);
    if (g_powers.timerPanelState >= kPanelFadedOut) {
      ClearGodPowerSelection();
      GodFinger::Stop();
    }
  }
  if (g_powers.totemRunning) {
    // At a rate of 2, a dt of 0.125 adds 0.25, so the animation completes on the fourth update.
    g_powers.totemProgress += kAnimationRate * dt;
    if (g_powers.totemProgress >= 1.0f) {
      g_powers.totemProgress = 1.0f;
      g_powers.totemRunning = 0;
      const int32_t player = localPlayer();
      if (validPlayer(player)) {
        // ToggleTotem and the building lookup below both read the lowered flag as it stood before
        // this use, so the flip has to come last. With the flag set, the totem is raised, the
        // building is looked up and the flag is cleared; the next use then lowers it.
        ToggleTotem(player);
        PlayerTotem& totem = G->totems[player];
        if (G->selectedGodPower == GOD_POWER_TOTEM_ACTIVATE) {
          if (G->totemFlags & POWER_FLAG_TOTEM_LOWERED) {
            void* building = nullptr;
            totem.buildingKind = gNavMap.FindBuildingAt(totem.position[0], totem.position[1], totem.position[2],
                                                        &building);
            // The pointer is kept only when a building kind was found, so kind and pointer are
            // either both set or both empty.
            totem.building = totem.buildingKind ? building : nullptr;
          } else {
            totem.buildingKind = 0;
            totem.building = nullptr;
          }
          ClearGodPowerSelection();
        }
        // The flag follows the totem whatever is selected by now, or the next use would repeat
        // this one.
        G->totemFlags ^= POWER_FLAG_TOTEM_LOWERED;
      }
    }
  }
  if (g_powers.landExpansionRunning) {
    g_powers.landExpansionProgress += kAnimationRate * dt;
    if (g_powers.landExpansionProgress >= 1.0f) {
      // From here on IsGodPowerLocked and IsGodPowerAvailable refuse the power. The mark is set
      // even if another power has been selected meanwhile.
      G->progressFlags |= PROGRESS_LAND_EXPANSION_USED;
      g_powers.landExpansionProgress = 1.0f;
      g_powers.landExpansionRunning = 0;
      TrackMetric("progress:LandUpdateUsed", 0.0f, 0);
      if (G->selectedGodPower == GOD_POWER_LAND_EXPANSION) {
        G->totemFlags ^= POWER_FLAG_LAND_EXPANSION;
        ClearGodPowerSelection();
      }
    }
  }
}

// This empties the whole word, including the lowered bit, so the next ToggleTotem takes the
// lowering branch.
void ClearPowerFlags() {
  if (G) G->totemFlags = 0;
}

// ---- the totem and the champion -------------------------------------------------------------------

bool IsTotemActive(int32_t player) {
  // The player is checked before the shift, as a negative or oversized shift count is undefined.
  if (!G || !validPlayer(player)) return false;
  const uint32_t bit = 1u << player;
  return (G->totemPresentMask & bit) && (G->totemRaisedMask & bit);
}

// The direction comes from the lowered flag alone, and the flag is left unchanged here. The caller
// has to flip it afterwards, or the next call repeats the same direction.
void ToggleTotem(int32_t player) {
  if (!G || !validPlayer(player)) return;
  if (G->totemFlags & POWER_FLAG_TOTEM_LOWERED) {
    GodPowerCostTable[GOD_POWER_TOTEM_ACTIVATE] = &belief_TotemActivate;
    TrackMetric("gameplay:totem:activate", 0.0f, 0);
    SendGodPowerEvent(GOD_POWER_EVENT_TOTEM_UP, nullptr, 0);
    ActivateTotem(player);
    LogPrint(LOG_SETTLEMENTS, "Totem: raised");
  } else {
    GodPowerCostTable[GOD_POWER_TOTEM_ACTIVATE] = &belief_TotemActivate_Deactivate;
    TrackMetric("gameplay:totem:deactivate", 0.0f, 0);
    SendGodPowerEvent(GOD_POWER_EVENT_TOTEM_DOWN, nullptr, 0);
    DeactivateTotem(player, 0);
    LogPrint(LOG_SETTLEMENTS, "Totem: lowered");
  }
  SortPowerBar();
}

// One follower near the totem who is not yet a champion is enough. An inactive totem answers no
// without a query.
bool CanCreateKnight(int32_t player) {
  if (!IsTotemActive(player)) return false;
  const PlayerTotem& totem = G->totems[player];
  bool found = false;
  walkRing(SpatialQueryCircle(KNIGHT_FOLLOWER_MASK, totem.position[0], totem.position[1], KnightInclusionRadius,
                              nullptr, nullptr, 1),
           [&](PartitionEntry* entry) {
             // A follower's partition entry belongs to its body; the body knows its agent.
             const auto* body = entry ? static_cast<const Follower*>(entry->owner) : nullptr;
             const FollowerAgent* agent = body ? body->agent : nullptr;
             if (agent && FollowerAgentState(agent) != AGENT_STATE_KNIGHT) found = true;
           });
  return found;
}

// Merges the player's eligible followers around the totem into the first one found, which receives
// the summed strength and the head count. Strengths of 2, 3 and 5 leave one champion made with
// strength 10 and count 3. The caller has to take the payment beforehand, as nothing is charged
// here.
void CreateKnight(int32_t player) {
  if (!IsTotemActive(player)) return;
  const float* centre = G->totems[player].position;
  const float radiusSquared = KnightInclusionRadius * KnightInclusionRadius;
  FollowerAgent* kept = nullptr;
  int32_t count = 0;
  float strength = 0.0f;
  for (FollowerAgent* agent = G->followers.First(); agent;) {
    // The successor is fetched before the agent can be freed. After a release, the value returned
    // by Free replaces it, so the loop never steps from a freed agent.
    FollowerAgent* next = G->followers.Next(agent);
    if (FollowerIsLocal(agent) && FollowerAgentState(agent) != AGENT_STATE_KNIGHT && FollowerPlayer(agent) == player) {
      float p[3] = {};
      FollowerPosition(agent, p);
      const float dx = p[0] - centre[0], dy = p[1] - centre[1];
      // Comparing squares avoids a root. Height is ignored, and a follower exactly on the radius
      // stays out.
      if (dx * dx + dy * dy < radiusSquared) {
        ++count;
        strength += FollowerStrength(agent);
        if (!kept) {
          kept = agent;
        } else {
          agent->Release();
          next = G->followers.Free(agent);
        }
      }
    }
    agent = next;
  }
  if (kept) {
    MakeFollowerKnight(kept, strength, count);
    LogPrint(LOG_SETTLEMENTS, "Champion: %d followers became one champion at %.1f, %.1f", count,
             static_cast<double>(centre[0]), static_cast<double>(centre[1]));
  }
  if (player == 0) {
    TrackMetric("gamelogic:follower:consumed", static_cast<float>(count), 0);
    TrackMetric("gameplay:createknight:myteam", strength, 0);
  }
}

// ---- the settlement price step --------------------------------------------------------------------

void ResetPowerPriceStep() { g_powers.priceStep = 0; }
void SetPowerPriceStep(int32_t step) { g_powers.priceStep = step; }
int32_t GetPowerPriceStep() { return g_powers.priceStep; }

// The selection is what identifies the use, so this must be called before the selection is
// cleared.
void AdvancePowerPriceStep() {
  if (selectedKind() == GOD_POWER_PLACE_SETTLEMENT) ++g_powers.priceStep;
}

// Changing the step does not change the price: the new price applies only once this has run.
void UpdateSettlementPrice() {
  const float* const values[5] = {&belief_Settlement_Use1, &belief_Settlement_Use2, &belief_Settlement_Use3,
                                  &belief_Settlement_Use4, &belief_Settlement_Use5};
  // The step may exceed the five prices, so it is held to 0..4, and then prices of 0 are skipped
  // backwards. With prices 2000, 3000, 0, 0, 0 and step 3, the index falls from 3 to 1 and the
  // price is 3000.
  int32_t i = g_powers.priceStep < 0 ? 0 : g_powers.priceStep > 4 ? 4 : g_powers.priceStep;
  while (*values[i] == 0.0f && i > 0) --i;
  g_powers.settlementPrice = *values[i];
}

// ---- the power bar --------------------------------------------------------------------------------

void SortPowerBar() {
  int32_t n = 0;
  for (int32_t row = 0; row < POWER_BAR_KIND_COUNT; ++row) {
    const int32_t kind = GodPowerRows[row].kind;
    const int32_t sort = sortIndexOf(kind);
    int32_t at = n;
    for (int32_t i = 0; i < n; ++i)
      if (sortIndexOf(g_powers.powerBar[i]) > sort) {
        at = i;
        break;
      }
    // Shifting from the end copies each entry before it is overwritten.
    for (int32_t i = n; i > at; --i) g_powers.powerBar[i] = g_powers.powerBar[i - 1];
    g_powers.powerBar[at] = kind;
    ++n;
  }
  g_powers.powerBarCount = n;
  g_powers.carousel.count = n;
}

void InitGodPowers() {
  SeamNote("InitGodPowers");  // the boot's tests follow its last steps by their calls
  UpdateSettlementPrice();
  SortPowerBar();
}

// A request during a slide is dropped, not queued. An index outside the bar is ignored, so
// stepping past either end does nothing.
void FocusPowerByIndex(int32_t index) {
  PowerCarousel& c = g_powers.carousel;
  if (c.transition != 1.0f || index == c.focused || index < 0 || index >= c.count) return;
  c.transition = 0.0f;
  c.direction = index > c.focused ? 1 : 0;
  c.previous = c.focused;
  c.focused = index;
}

void SettlePowerCarousel() {
  // A step of 1 is enough from any point, since the transition is clamped at 1.
  if (g_powers.carousel.transition != 1.0f) StepCarouselTransition(1.0f);
}

void StepPowerFocus(float amount) {
  if (amount == 0.0f) return;
  // Only the sign counts: a positive amount moves one place towards the start of the bar, whatever
  // its size.
  FocusPowerByIndex(g_powers.carousel.focused + (amount > 0.0f ? -1 : 1));
}

// Poses three slots for t in 0..1. In the first half they slide from 0, 2, 4 to -1, 1, 3 while the
// first fades out. At 0.5 the slots change roles: the second half starts at 1, 3, 5, so slot 0
// takes over the place, offset and alpha (0.875) that slot 1 had, and slot 2 enters invisible.
// Both ends give the same resting pose, with alphas 1, 0.75 and 0.5, so a slide can start again
// without a jump.
void SetCarouselPose(float t) {
  PowerCarouselSlot* s = g_powers.carousel.slots;
  float position[3], offset[3], alpha[3];
  if (t < 0.5f) {
    const float a = 2.0f * t;
    for (int i = 0; i < 3; ++i) {
      position[i] = 2.0f * static_cast<float>(i) - a;
      offset[i] = 0.2f * static_cast<float>(i) - 0.1f * a;
    }
    alpha[0] = 1.0f - a;
    alpha[1] = 0.75f + 0.125f * a;
    alpha[2] = 0.5f + 0.125f * a;
  } else {
    const float a = 2.0f * (t - 0.5f);
    const float d = 1.0f - a;
    for (int i = 0; i < 3; ++i) {
      position[i] = d + 2.0f * static_cast<float>(i);
      offset[i] = 0.2f * static_cast<float>(i) + 0.1f * d;
    }
    alpha[0] = 0.875f + 0.125f * a;
    alpha[1] = 0.625f + 0.125f * a;
    alpha[2] = 0.5f * a;
  }
  for (int i = 0; i < 3; ++i) {
    s[i].position = position[i];
    s[i].offset = offset[i];
    // An alpha of 0.75 becomes 191, giving 0xBFFFFFFF. Values outside 0..1 would not fit the eight
    // bits, which is why t must stay in its range.
    const auto a8 = static_cast<uint32_t>(alpha[i] * 255.0f);
    s[i].colour = a8 << 24 | 0x00FFFFFFu;
  }
}

void StepCarouselTransition(float amount) {
  PowerCarousel& c = g_powers.carousel;
  // The clamp makes the end exactly 1, which the equality tests for an idle carousel depend on.
  c.transition = std::min(1.0f, c.transition + amount);
  // A move to an earlier index plays the same poses in reverse.
  SetCarouselPose(c.direction ? c.transition : 1.0f - c.transition);
}

void ScrollPowerList(float amount) {
  // The furthest scroll leaves the last four rows in view: with ten powers it is six row heights,
  // as a negative offset.
  const float limit = -static_cast<float>(g_powers.powerBarCount - kVisiblePowerRows) * kPowerListRowHeight;
  float offset = g_powers.listScroll + amount * 0.01f;
  if (offset > 0.0f) offset = 0.0f;
  if (offset < limit) offset = limit;
  g_powers.listScroll = offset;
}

float StepDisplayedBelief() {
  const auto belief = static_cast<float>(GetBelief());
  // Taking over the wallet's amount at once keeps the counter from sliding down from the huge
  // unset value.
  if (DisplayedBelief == DISPLAYED_BELIEF_UNSET) DisplayedBelief = belief;
  const float before = DisplayedBelief;
  if (std::fabs(belief - before) < 0.1f)
    DisplayedBelief = belief;
  else
    DisplayedBelief = before + (belief - before) * 0.2f;
  if (DisplayedBelief < 0.001f) DisplayedBelief = 0.0f;
  return before;
}

// ---- the god-power bar's services to the rest of the game ------------------------------------------

bool IsPowerUnlocked(int32_t bit) { return IsTotemActive(bit); }
bool IsPlotPowerSelected() { return IsPlacingPowerSelected(); }
bool CanSelectGodPower(int32_t power) { return IsGodPowerAvailable(power); }

// Unlike AdvancePowerPriceStep, this ignores the selection and accepts negative amounts, stopping
// at 0. There is no upper limit here because UpdateSettlementPrice clamps the step when it reads
// it.
void CountSettlementPowerUse(int32_t delta) {
  g_powers.priceStep += delta;
  if (g_powers.priceStep < 0) g_powers.priceStep = 0;
}
