// The store panel ("OBJ_Store"): the player buys bundles of the shop catalogue with real money
// through the game server. Four slots show the first four bundles on offer, each with the
// bundle's card, title and price; a press on a slot's button selects it, a press on a confirm
// button buys the selected slot's bundle. The answer comes later through the purchase flow's award
// and failure queues, which the panel drains every frame whether it is open or not: each
// "GENERIC_GEM" adds one gem (all of a frame in one booking), a bundle becomes one of its
// "BUNDLE_%d" item, and every held bundle item is redeemed into the bundle's cards and unlocks.
//
// States: 0 closed, 1 open, 3 waiting for the purchase answer, 4 showing the answer (2 is never a
// state). Requests: 1 close, 2 open (granted by the HUD focus), 3 purchase or purchase succeeded,
// 4 purchase failed. Every state step waits out the panel's 1-second step tween; an unanswered
// purchase closes the panel after 10 seconds and its bundle stays pending ("...") until the answer
// comes.
//
// Registering fetches the catalogue: from the game server while the link is alive (the request
// sent again every 3 seconds), for at most "Store_CatalogueWaitSeconds", else from the data
// folder's copy.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <set>

#include "hud/hud_panel.h"
#include "hud/hud_text.h"
#include "hud/hud_tween.h"
#include "hud/new_cards.h"
#include "flash/movie.h"
#include "qxcrt/qxcrt.h"

constexpr int STORE_SLOTS = 4;
constexpr int32_t STORE_NO_SLOT = 5;
constexpr int32_t BUNDLE_TABLE_ENTRIES = 128;
constexpr float STORE_STEP_SECONDS = 1.0f;
constexpr float STORE_PURCHASE_WAIT_SECONDS = 10.0f;
constexpr float STORE_SELECT_PAUSE_SECONDS = 0.5f;
constexpr float STORE_CONFIRM_PAUSE_SECONDS = 1.0f;
constexpr int64_t STORE_CATALOGUE_RESEND_MS = 3000;

enum StoreState : int32_t {
  STORE_CLOSED = 0,
  STORE_OPEN = 1,
  STORE_WAITING = 3,
  STORE_ANSWERED = 4,
};
enum StoreRequest : int32_t {
  STORE_REQUEST_CLOSE = 1,
  STORE_REQUEST_OPEN = 2,
  STORE_REQUEST_PURCHASE = 3,  // also: the purchase succeeded
  STORE_REQUEST_FAILED = 4,
};
enum StoreSlotDisplay : int32_t {
  STORE_SHOW_PRICE = 0,
  STORE_SHOW_CONFIRM = 1,
  STORE_SHOW_PENDING = 2,
  STORE_SHOW_SUCCESS = 3,
  STORE_SHOW_FAILED = 4,
};
enum StoreAvailability : int32_t {
  STORE_AVAILABLE = 1,
  STORE_NO_SHOP = 2,      // the link is quiet or the server has not enabled the shop
  STORE_NOTHING_ON_OFFER = 3,
};

// The texts of the panel (the game's text table has no entries for them yet; these are theirs).
constexpr char STORE_TEXT_BUY[] = "BUY";
constexpr char STORE_TEXT_PENDING[] = "...";
constexpr char STORE_TEXT_SUCCESS[] = "YAY!";
constexpr char STORE_TEXT_FAILED[] = "FAIL";
constexpr char STORE_TEXT_NO_SHOP[] = "THERE IS NO SHOP";
constexpr char STORE_TEXT_CLOSED[] = "STORE CLOSED. COME BACK LATER";
constexpr char STORE_KEY_CAN_SEE[] = "_CAN_SEE";
constexpr char STORE_KEY_CAN_BUY[] = "_CAN_BUY";
constexpr char STORE_GEM_ITEM[] = "GENERIC_GEM";

struct ShopBundle;

// A bundle of the catalogue that can be sold: an id above 0, a card of the card table, a price in
// the store's currency, stock, and only cards of the table and unlocks inside.
bool IsBundleOffered(const ShopBundle& bundle);

using StoreIdSet = std::set<int32_t, std::less<int32_t>, qxcrt::Allocator<int32_t>>;

struct BundleTableEntry {
  uint8_t shown = 0;
  uint8_t purchasable = 0;
  int32_t catalogueIndex = -1;
  int32_t bundleId = -1;
};

struct BundleTable {
  // The offered bundles in catalogue order, each with its stock set up; at most 128 (the rest are
  // dropped with one log line). A bundle whose "_CAN_SEE" key is pending is left out.
  void Build();

  int32_t count = 0;
  BundleTableEntry entries[BUNDLE_TABLE_ENTRIES];
  StoreIdSet pendingBundles;
  StoreIdSet awardedBundles;
  StoreIdSet failedBundles;
};

struct StoreSlot {
  int32_t slotState = 0;  // 0 hidden, 1 shown but not purchasable, 2 purchasable
  int32_t display = STORE_SHOW_PRICE;
  const BundleTableEntry* entry = nullptr;
  movie::Value clip, bubble, buyButton, confirmButton;
  HudTextField priceLabel, confirmLabel, title;
  char priceText[32] = {};
  CardView card;
};

struct StoreSlots {
  void Bind(const movie::Value& wrapper);
  // Shows the four entries of the page: the bundle's card, price and title; the other slots go to
  // "FRAME_OFF". Clears the selection.
  void Assign(int32_t page, const BundleTable& table);

  HudTextField title;
  StoreSlot slots[STORE_SLOTS];
  int32_t selectedSlot = STORE_NO_SLOT;
  bool bound = false;
  bool assigned = false;
  int32_t shownCount = 0;
};

class StorePanel : public HudPanel {
 public:
  StorePanel();

  // A call of the movie for "OBJ_Store".
  void OnCommand(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  // Once a frame: tweens, the state machine, availability, the award and failure queues and the
  // redemption of bundle items.
  void Update(float dt);
  // Mode 0 from the sprite GUI, 1 from the gems counter: open when closed, else close (mode 1).
  void HandleRequest(int32_t mode);
  bool WantsFocus() const;

  // Fetches the catalogue (blocking this frame) and binds the panel's clips.
  void Register(const movie::Value& panelClip);
  void EnterState(int32_t s, float seconds);
  void SelectSlot(bool bounce, int32_t k);
  void OnSlotButton(int32_t k, bool confirmed);
  void Reset();
  void Purchase();
  void RefreshSlots();

  bool openWanted = false;
  HudTween stepTween;
  int32_t shopAvailability = 0;
  movie::Value wrapper;
  HudTextField closedText;
  StoreSlots slots;
  BundleTable table;
  HudTween buttonTween;
  HudTween purchaseTimer;

 private:
  void StepStates();
  void Close();
  void UpdateAvailability();
  void TakeAwards();
  void TakeFailures();
  void RedeemBundleItems();

  bool loggedUnregistered_ = false;
};

// An awarded value: a bundle of the catalogue becomes one of its item (redeemed on the next
// update); any other value but the gem item is given as a card.
void AwardShopItem(uint32_t value);
