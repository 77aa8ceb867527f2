// God-power pricing, payment and selection: what each power costs, whether it may be
// chosen now, how it is paid for, what choosing it does at once, the short timers of the powers
// that run for a while (Beautify, Finger of God, raising or lowering the totem, land expansion),
// the settlement price step, and the order and carousel of the power bar.
//
// Prices are read through GodPowerCostTable, one pointer per kind to the float holding its price
// (the tunables of gui_tunables.h, the settlement price, and for the totem whichever of its two
// prices the next use takes). A price of GEM_PRICE_UNIT or more is a price in gems:
// ceil(price / GEM_PRICE_UNIT) of them; anything lower is belief. Belief prices are judged against
// DisplayedBelief, the counter the GUI shows, so a power the player cannot see the belief for is
// not offered; the payment itself always goes to the wallet.
//
// The world-side effects of a power (placing a statue, a meteor, sculpting) are the settlements',
// which call PayForGodPower when a placed power is used. The powers themselves, one row each, are
// god_power_table.h's.
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_gui.h"
#include "frame/svc_world_input.h"
#include "gui/god_power_table.h"
#include "level/level_neighbours.h"

constexpr float GEM_PRICE_UNIT = 1e20f;
constexpr float DISPLAYED_BELIEF_UNSET = 1e23f;

// Flag bits of the world record that the powers keep.
constexpr uint32_t POWER_FLAG_TOTEM_LOWERED = 0x2;  // the next totem use raises it
constexpr uint32_t POWER_FLAG_LAND_EXPANSION = 0x40000000;
constexpr int32_t PROGRESS_LAND_EXPANSION_USED = 0x200;

constexpr uint32_t SOUND_GOD_POWER_SELECT = 0x6DE9345Cu;
constexpr uint32_t GOD_POWER_TIMER_COLOUR = 0xFF30C0C0u;
// The GodPower network events of the totem: the raise is the totem power's use, its row's kind.
constexpr int32_t GOD_POWER_EVENT_TOTEM_UP = GodPowerUseKind(GOD_POWER_TOTEM_ACTIVATE);
constexpr int32_t GOD_POWER_EVENT_TOTEM_DOWN = NET_GP_TOTEM_DEACTIVATE;
constexpr uint32_t KNIGHT_FOLLOWER_MASK = 0x20;  // the followers' type in the spatial partition

// Views of GodPowerRows by kind (god_power_table.h). The unlock keys:
extern const char* const (&GodPowerUnlockKeys)[GOD_POWER_KINDS];
// Where each kind's current price is read. Entries 1 and 7 move at run time.
extern float* (&GodPowerCostTable)[GOD_POWER_KINDS];

// The GUI's belief counter (DISPLAYED_BELIEF_UNSET until the GUI first shows the wallet).
extern float DisplayedBelief;

// ---- the power bar's carousel and list ------------------------------------------------------------
struct PowerCarouselSlot {
  float position;
  float offset;
  uint32_t colour;  // white with the slot's alpha
};
struct PowerCarousel {
  int32_t count;  // the power bar's count
  int32_t focused;
  int32_t previous;
  int32_t direction;  // 1 when the focus moved to a later index
  float transition;   // 0..1; exactly 1 while idle
  PowerCarouselSlot slots[3];
};

struct GodPowerState {
  float settlementPrice;  // entry 7 of the cost table
  int32_t priceStep;      // settlements placed since the level start; saved with the player data
  float powerDuration;    // seconds left of Beautify or the Finger of God
  float timerPanelState;  // the countdown panel's fade state; 2 once it has faded out
  float totemProgress;    // the totem's raise or lower animation, 0..1
  uint8_t totemRunning;
  float landExpansionProgress;
  uint8_t landExpansionRunning;
  int32_t powerBar[POWER_BAR_KIND_COUNT];  // kinds in bar order
  int32_t powerBarCount;
  PowerCarousel carousel;
  float listScroll;  // 0 at the top, negative when scrolled
};
const GodPowerState& GetGodPowerState();

// ---- prices and payment ------------------------------------------------------------------------
// The kind's current price (0 for a kind outside 0..30).
float GodPowerPrice(int32_t kind);
bool IsGemPrice(float price);
// ceil(price / GEM_PRICE_UNIT), worked in floats as the prices are stored.
int64_t GemCountOfPrice(float price);
// Gems with TRT_GOD_POWER_GEMS, else belief with TRT_GOD_POWER; true when paid.
bool CanAffordGodPower(int32_t kind);
// PayForGodPower: declared once, in frame/svc_gui.h, for its callers below.

// ---- availability ---------------------------------------------------------------------------------
bool IsGodPowerAvailable(int32_t kind);
bool IsGodPowerLocked(int32_t kind);
// The shop's power (the first shop item's) until that item is held, and whether it is for sale:
// by the item's state alone, so no shop, or a server silent for 10 s, never makes it free.
bool IsPowerShopLocked(int32_t kind);
bool IsShopGatedPowerBuyable(int32_t kind);
// Whether there is a shop to sell it: a game server heard from, with its shop flag up. Without one
// the bar, the panel and the keys show the shop's power as a locked power (the lock, no sale coin,
// no store opened), which LooksGodPowerLocked says.
bool IsShopOpen();
bool LooksGodPowerLocked(int32_t kind);
bool HasArmageddonPower(int32_t kind);
bool IsPlacingPowerSelected();

// ---- selection and timers -------------------------------------------------------------------------
void ClearGodPowerSelection();
// SelectGodPower: declared once, in frame/svc_world_input.h, for its callers below.
// Every frame: drops a selected power that can no longer be afforded (powers already paid for stay).
void DeselectUnaffordablePower();
void UpdateGodPowerTimers(float dt);
void ClearPowerFlags();

// ---- the totem and the champion -------------------------------------------------------------------
bool IsTotemActive(int32_t player);
void ToggleTotem(int32_t player);
bool CanCreateKnight(int32_t player);
void CreateKnight(int32_t player);

// ---- the settlement price step --------------------------------------------------------------------
void SetPowerPriceStep(int32_t step);
int32_t GetPowerPriceStep();
// ResetPowerPriceStep: declared once, in level/level_neighbours.h, for its callers in game/level.
// One more when the settlement power is the one selected (after a settlement was placed).
void AdvancePowerPriceStep();
void UpdateSettlementPrice();

// ---- the power bar ------------------------------------------------------------------------------
void SortPowerBar();
// The god powers' start at the end of the boot: the settlement price and the bar's order are ready
// before the first frame draws the bar.
void InitGodPowers();
void FocusPowerByIndex(int32_t index);
void StepPowerFocus(float amount);
// Brings a slide under way to rest at its focus at once (nothing while idle).
void SettlePowerCarousel();
void SetCarouselPose(float t);
// The carousel's move to its focus, by amount up to 1, posed forwards or backwards by its direction.
void StepCarouselTransition(float amount);
void ScrollPowerList(float amount);
// Sets the counter to the wallet's belief when unset, then moves it 20 % of the gap (snapping
// within 0.1, and to 0 below 0.001). The counter before the step.
float StepDisplayedBelief();
