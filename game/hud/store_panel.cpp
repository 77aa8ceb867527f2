/*
 * Runs the store panel: it shows up to four bundles on offer, takes the movie's button commands,
 * sends purchases and hands out what was bought. Commands do not change the state themselves; they
 * leave a request that StepStates takes up during Update. Answers come through the awarded and
 * failed queues, which Update empties whether the panel is open or closed. The pending, awarded
 * and failed sets, looked up by bundle id, carry a purchase's outcome into the slot labels.
 * Register has to come first, since Update does no work before it.
 */
#include "hud/store_panel.h"

#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/hashes.h"
#include "frame/svc_online.h"
#include "hud/hud_manager.h"
#include "hud/hud_values.h"
#include "hud/hud_tunables.h"
#include "hud/shop_catalogue.h"
#include "online/acquisitions.h"
#include "online/server_link.h"
#include "online/store_pump.h"
#include "online/store_purchases.h"
#include "settlements/cards.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"

namespace {

// Bundle 12 becomes the hash of BUNDLE_12, the item under which its limit and held count are kept.
// The call overwrites the shared key text.
uint32_t bundleItem(int32_t bundleId) { return HashStringId(FormatStoreBundleKey(bundleId, nullptr)); }
uint32_t gemItem() { return HashStringId(STORE_GEM_ITEM); }

// The slot whose command this is: "OK_TL" .. "OK_BR", "Confirmed_TL" .. "Confirmed_BR".
int32_t slotOfCommand(const char* command, const char* prefix) {
  static const char* const kCorners[STORE_SLOTS] = {"TL", "TR", "BL", "BR"};
  // What follows the prefix has to equal a corner exactly: with the prefix OK_, the command OK_TR
  // gives 1 and OK_TR2 gives -1.
  const size_t n = std::strlen(prefix);
  if (std::strncmp(command, prefix, n) != 0) return -1;
  for (int32_t k = 0; k < STORE_SLOTS; ++k)
    if (std::strcmp(command + n, kCorners[k]) == 0) return k;
  return -1;
}

// Waits for the server's catalogue while pumping the online services, sending the request again
// every few seconds; a quiet link, or a server that does not answer within the tunable's bound,
// falls back to the data folder's copy so that the game is never held up for good.
void FetchCatalogue() {
  if (IsGameServerQuiet()) {
    LoadLocalCatalogue();
    return;
  }
  // Comes before the request, so that the answer finds its callback.
  RegisterCatalogueHandler();
  RequestCatalogue();
  const int64_t start = QxCrtClockMs();
  int64_t sent = start;
  // A tunable of 2.5 makes 2500 ms. The bound is measured from the first request, so sending again
  // does not lengthen the wait.
  const auto bound = static_cast<int64_t>(Store_CatalogueWaitSeconds * 1000.0f);
  while (IsCatalogueRequestPending()) {
    if (IsGameServerQuiet()) {
      LoadLocalCatalogue();
      return;
    }
    if (QxCrtClockMs() - start >= bound) {
      LogPrint(LOG_STEAM, "No shop catalogue from the server after %.1f seconds; reading the local copy\n",
               static_cast<double>(Store_CatalogueWaitSeconds));
      LoadLocalCatalogue();
      return;
    }
    // The answer is delivered while the online services are pumped; without this call the pending
    // flag would not change inside the loop.
    SteamUpdate(1);
    const int64_t now = QxCrtClockMs();
    // The flag is read again because the pump may just have brought the answer. Sending now would
    // set it anew and keep the loop waiting.
    if (IsCatalogueRequestPending() && now - sent >= STORE_CATALOGUE_RESEND_MS) {
      RequestCatalogue();
      sent = now;
    }
  }
}

}  // namespace

bool IsBundleOffered(const ShopBundle& bundle) {
  // A price must be positive: the slot shows it as units and hundredths.
  if (bundle.id <= 0 || !CardRowOf(bundle.cardHash) || bundle.cost <= 0 || bundle.maxAvailable == 0) return false;
  // One unusable item refuses the whole bundle. A card needs a row in the card table, an unlock
  // passes without a lookup, and type 0 fails. A bundle without items passes.
  for (int32_t i = 0; i < bundle.itemCount; ++i) {
    const ShopBundleItem& item = bundle.items[i];
    const bool card = item.type == SHOP_ITEM_CARD && CardRowOf(item.hash);
    if (!card && item.type != SHOP_ITEM_UNLOCK) return false;
  }
  return true;
}

// The value is a bundle id or a card's hash, and bundles are tried first. A bundle is given as one
// held item, which RedeemBundleItems later exchanges for its contents. The gem item is passed over
// because TakeAwards counts gems itself.
void AwardShopItem(uint32_t value) {
  const auto id = static_cast<int32_t>(value);
  if (FindShopBundle(id)) {
    if (!AcquireItem(bundleItem(id), 1))
      LogPrint(LOG_NETWORK, "Bundle %i was awarded but its item can not be acquired; nothing given", id);
    return;
  }
  if (value != gemItem()) GiveCardByHash(value);
}

// ---- the bundle table -----------------------------------------------------------------------------

void BundleTable::Build() {
  // The entries are rewritten in place while slots may still point at them, so StoreSlots::Assign
  // has to follow, as it does in StorePanel::Reset.
  count = 0;
  for (BundleTableEntry& entry : entries) entry = BundleTableEntry{};
  bool full = false;
  for (int32_t i = 0; i < GetShopBundleCount(); ++i) {
    const ShopBundle& bundle = *GetShopBundle(i);
    if (!IsBundleOffered(bundle)) continue;
    const uint32_t item = bundleItem(bundle.id);
    const uint32_t canSee = HashStringId(FormatStoreBundleKey(bundle.id, STORE_KEY_CAN_SEE));
    const uint32_t canBuy = HashStringId(FormatStoreBundleKey(bundle.id, STORE_KEY_CAN_BUY));
    // Stands before the checks for visibility and room, so hidden and surplus bundles get their
    // limits too, and before CanAcquireItem is asked about the item.
    SetupItemLimits(item, bundle.maxAvailable, bundle.maxAvailable);
    // A pending see key hides the bundle; a pending buy key, tested below, still lists it but not
    // as purchasable.
    if (IsUnlockPending(canSee)) continue;
    if (count >= BUNDLE_TABLE_ENTRIES) {
      if (!full) LogPrint(LOG_STEAM, "More than %i bundles are on offer; the rest are not listed\n", BUNDLE_TABLE_ENTRIES);
      // Silences the log after its first line. The loop goes on, because the bundles still to come
      // need their limits set.
      full = true;
      continue;
    }
    BundleTableEntry& entry = entries[count++];
    entry.shown = 1;
    entry.purchasable = !IsUnlockPending(canBuy) && CanAcquireItem(item, 1) ? 1 : 0;
    // The place in the catalogue, not in this table: if the catalogue's first bundle is not
    // offered and its second is listed, entry 0 holds 1 here.
    entry.catalogueIndex = i;
    entry.bundleId = bundle.id;
  }
}

// ---- the slots ------------------------------------------------------------------------------------

void StoreSlots::Bind(const movie::Value& wrapper) {
  title.Bind(HudMemberPath(wrapper, {"txt_Title", "content"}));
  static const char* const kSlots[STORE_SLOTS] = {"mov_StoreSlot01", "mov_StoreSlot02", "mov_StoreSlot03",
                                                  "mov_StoreSlot04"};
  for (int k = 0; k < STORE_SLOTS; ++k) {
    StoreSlot& slot = slots[k];
    // The lookups build on each other: the slot's clip, its bubble, the two buttons in the bubble,
    // then the labels on the buttons.
    slot.clip = HudMemberPath(wrapper, {kSlots[k]});
    slot.card.Register(HudMemberPath(slot.clip, {"mov_CardWrapper", "obj_Card"}));
    slot.bubble = HudMemberPath(slot.clip, {"mov_BubbleWrapper"});
    slot.buyButton = HudMemberPath(slot.bubble, {"btn_WrapperBuy", "btn_Buy"});
    slot.confirmButton = HudMemberPath(slot.bubble, {"btn_WrapperConfirm", "btn_Confirm"});
    slot.title.Bind(HudMemberPath(slot.bubble, {"txt_SlotTitle", "content"}));
    slot.priceLabel.Bind(HudMemberPath(slot.buyButton, {"txt_BtnContent", "content"}));
    slot.confirmLabel.Bind(HudMemberPath(slot.confirmButton, {"txt_BtnContent", "content"}));
  }
  bound = true;
}

// Page 0 takes table entries 0 to 3, page 1 takes 4 to 7. A place without a bundle is switched off
// and gets slotState 0. The selection is dropped at the end, since it belonged to the earlier
// contents.
void StoreSlots::Assign(int32_t page, const BundleTable& table) {
  shownCount = 0;
  for (int32_t k = 0; k < STORE_SLOTS; ++k) {
    StoreSlot& slot = slots[k];
    const int32_t index = STORE_SLOTS * page + k;
    const BundleTableEntry* entry =
        index >= 0 && index < BUNDLE_TABLE_ENTRIES && table.entries[index].shown ? &table.entries[index] : nullptr;
    const ShopBundle* bundle = entry ? GetShopBundle(entry->catalogueIndex) : nullptr;
    if (!bundle) {
      slot.entry = nullptr;
      slot.slotState = 0;
      if (slot.clip.IsObject()) slot.clip.GotoAndStop("FRAME_OFF");
      continue;
    }
    // Named by the bundle's id: the log is no place for memory addresses.
    LogPrint(LOG_STEAM, "Got back Bundle %i for index %i\n", bundle->id, entry->catalogueIndex);
    slot.entry = entry;
    slot.card.SetCard(bundle->cardHash);
    // The cost is in hundredths: 499 shows as 4.99 and 1205 as 12.05. Build lists only positive
    // costs, so the remainder brings no minus sign.
    std::snprintf(slot.priceText, sizeof slot.priceText, "%s%d.%02d", GetCurrencySymbol(), bundle->cost / 100,
                  bundle->cost % 100);
    slot.priceLabel.SetText(slot.priceText);
    const RewardRow* row = CardRowOf(bundle->cardHash);
    slot.title.SetText(row ? row->name : nullptr);
    // 2 can be bought and 1 is shown but disabled; OnSlotButton acts on 2 alone.
    slot.slotState = entry->purchasable ? 2 : 1;
    if (slot.clip.IsObject()) slot.clip.GotoAndStop(entry->purchasable ? "FRAME_ON" : "FRAME_DISABLED");
    // RefreshSlots compares with this value to find out what has changed.
    slot.display = STORE_SHOW_PRICE;
    slot.confirmLabel.SetText(STORE_TEXT_BUY);
    ++shownCount;
  }
  selectedSlot = STORE_NO_SLOT;
  assigned = true;
}

// ---- the panel ------------------------------------------------------------------------------------

StorePanel::StorePanel() : HudPanel("StorePanel") {
  stepTween.duration = STORE_STEP_SECONDS;
  buttonTween.duration = 1.0f;
  purchaseTimer.duration = 1.0f;
}

bool StorePanel::WantsFocus() const {
  // openWanted is set by HandleRequest and cleared when StepStates takes a request in the closed
  // state, so the wish for focus ends once the store opens or the opening is withdrawn.
  return registered && openWanted && gFrame.Hud && gFrame.Hud->visibilityMode == 2;
}

void StorePanel::OnCommand(movie::Movie*, const char* name, const movie::Value* args, uint32_t argCount) {
  if (!HudCallHasShape(name, args, argCount, "s*")) return;
  const char* command = args[0].GetString();
  LogPrint(LOG_FLASH, "MultiplayerController:: Recieved Flash Callback: %s", command);
  if (std::strcmp(command, "Register") == 0) {
    // Register reads args[1], which the looser check above does not vouch for.
    if (HudCallHasShape(name, args, argCount, "sc*")) Register(args[1]);
    return;
  }
  if (std::strcmp(command, "Cancel") == 0) {
    RequestState(STORE_REQUEST_CLOSE);
    return;
  }
  int32_t k = slotOfCommand(command, "OK_");
  if (k >= 0) {
    OnSlotButton(k, false);
    return;
  }
  k = slotOfCommand(command, "Confirmed_");
  if (k >= 0) OnSlotButton(k, true);
}

void StorePanel::Register(const movie::Value& panelClip) {
  // Can hold the caller up for as long as FetchCatalogue waits for the server.
  FetchCatalogue();
  registered = true;
  clip = panelClip;
  wrapper = HudMemberPath(clip, {"mov_Wrapper"});
  slots.Bind(wrapper);
  closedText.Bind(HudMemberPath(wrapper, {"txt_ShopClosed", "content"}));
}

// The state is set first because RefreshSlots enables the buttons by it. The tween is the time
// during which StepStates takes no new request, apart from the purchase timeout.
void StorePanel::EnterState(int32_t s, float seconds) {
  state = s;
  stepTween.Start(seconds);
  RefreshSlots();
}

void StorePanel::SelectSlot(bool bounce, int32_t k) {
  slots.selectedSlot = k;
  RefreshSlots();
  if (bounce) HudInvoke(clip, "ANIM_BouncePanel");
}

void StorePanel::OnSlotButton(int32_t k, bool confirmed) {
  // k is checked before it indexes a slot. Presses during the pause after the last one are
  // dropped, as are those on slots that cannot be bought.
  if (k < 0 || k >= STORE_SLOTS || buttonTween.IsRunning() || slots.slots[k].slotState != 2 || state != STORE_OPEN)
    return;
  if (!confirmed) {
    if (slots.slots[k].entry && slots.slots[k].entry->purchasable) SelectSlot(true, k);
    buttonTween.Start(STORE_SELECT_PAUSE_SECONDS);
    return;
  }
  // A confirm buys the selected slot's bundle; with none selected there is nothing to buy.
  if (slots.selectedSlot < 0 || slots.selectedSlot >= STORE_SLOTS || !slots.slots[slots.selectedSlot].entry) {
    LogPrint(LOG_FLASH, "StorePanel: a confirm with no slot selected is ignored");
    return;
  }
  // StepStates sends the purchase later and reads the selected slot at that time.
  RequestState(STORE_REQUEST_PURCHASE);
  buttonTween.Start(STORE_CONFIRM_PAUSE_SECONDS);
}

void StorePanel::Reset() {
  // Table, slots and labels follow in this order because each reads the one before. Past outcomes
  // are forgotten, but pending bundles are kept, so one still unanswered shows as pending when the
  // store opens again.
  table.Build();
  table.awardedBundles.clear();
  table.failedBundles.clear();
  slots.Assign(0, table);
  RefreshSlots();
}

void StorePanel::Purchase() {
  const int32_t k = slots.selectedSlot;
  const BundleTableEntry* entry = k >= 0 && k < STORE_SLOTS ? slots.slots[k].entry : nullptr;
  const ShopBundle* bundle = entry ? GetShopBundle(entry->catalogueIndex) : nullptr;
  if (!bundle) {
    LogPrint(LOG_FLASH, "StorePanel: no bundle is selected; no purchase sent");
    return;
  }
  const int32_t ids[1] = {bundle->id};
  const int32_t counts[1] = {1};
  // Marked before StepStates enters the waiting state, whose refresh then shows the slot as
  // pending.
  table.pendingBundles.insert(bundle->id);
  SendIapPurchaseRequest(1, ids, counts);
}

void StorePanel::RefreshSlots() {
  const bool open = state == STORE_OPEN;
  for (int32_t k = 0; k < STORE_SLOTS; ++k) {
    StoreSlot& slot = slots.slots[k];
    if (!slot.entry) continue;
    const int32_t id = slot.entry->bundleId;
    int32_t display = STORE_SHOW_PRICE;
    // The first match wins. A bundle that failed and is bought again is in both the pending and
    // the failed set, and shows as pending.
    if (table.pendingBundles.count(id)) display = STORE_SHOW_PENDING;
    else if (table.awardedBundles.count(id)) display = STORE_SHOW_SUCCESS;
    else if (table.failedBundles.count(id)) display = STORE_SHOW_FAILED;
    else if (open && k == slots.selectedSlot) display = STORE_SHOW_CONFIRM;
    // Set before the early exit below, because the panel can open or close while a slot's display
    // stays the same.
    if (slot.buyButton.IsObject()) slot.buyButton.SetMember("enabled", movie::Value(open));
    if (slot.confirmButton.IsObject()) slot.confirmButton.SetMember("enabled", movie::Value(open));
    // Keeps an animation from playing again for a slot that has not changed.
    if (display == slot.display) continue;
    switch (display) {
      case STORE_SHOW_PRICE:
        HudInvoke(clip, "ANIM_ToPrice", {movie::Value(k)});
        break;
      case STORE_SHOW_CONFIRM:
        HudInvoke(clip, "ANIM_ToConfirm", {movie::Value(k)});
        slot.confirmLabel.SetText(STORE_TEXT_BUY);
        break;
      case STORE_SHOW_PENDING:
        // Pending, success and failure only change the confirm button's label; no animation is
        // called for them.
        slot.confirmLabel.SetText(STORE_TEXT_PENDING);
        break;
      case STORE_SHOW_SUCCESS:
        slot.confirmLabel.SetText(STORE_TEXT_SUCCESS);
        break;
      default:
        slot.confirmLabel.SetText(STORE_TEXT_FAILED);
        break;
    }
    slot.display = display;
  }
}

void StorePanel::HandleRequest(int32_t mode) {
  // Mode 0 only opens, mode 2 only closes, and other values switch between the two.
  if (state == STORE_CLOSED && mode != 2) openWanted = true;
  else if (mode != 0) RequestState(STORE_REQUEST_CLOSE);
}

void StorePanel::Close() {
  // Cleared before EnterState refreshes the slots, so the slot no longer counts as waiting for a
  // confirm.
  slots.selectedSlot = STORE_NO_SLOT;
  HudInvoke(clip, "ANIM_ExitPanel");
  HudShowClip(clip, false);
  EnterState(STORE_CLOSED, STORE_STEP_SECONDS);
}

void StorePanel::StepStates() {
  // Requests that come during a step stay in requestedState until the tween has stopped. The value
  // is copied to r so that it can be cleared before the transition runs.
  const bool stepping = stepTween.IsRunning();
  const int32_t r = requestedState;
  switch (state) {
    case STORE_CLOSED:
      if (stepping || r == 0) return;
      stepTween.Reset();
      requestedState = 0;
      if (r == STORE_REQUEST_OPEN) {
        // Has to come before EnterState, which refreshes the slots and needs them to point at the
        // new entries.
        Reset();
        HudInvoke(clip, "ANIM_EnterPanel");
        HudShowClip(clip, true);
        EnterState(STORE_OPEN, STORE_STEP_SECONDS);
      }
      // Cleared for a close request as well, which is how HandleRequest(2) withdraws an opening
      // that has not begun.
      openWanted = false;
      return;
    case STORE_OPEN:
      if (stepping || r == 0) return;
      stepTween.Reset();
      requestedState = 0;
      if (r == STORE_REQUEST_CLOSE) {
        Close();
      } else if (r == STORE_REQUEST_PURCHASE) {
        Purchase();
        EnterState(STORE_WAITING, STORE_STEP_SECONDS);
        purchaseTimer.Start(STORE_PURCHASE_WAIT_SECONDS);
      }
      return;
    case STORE_WAITING: {
      const bool timedOut = purchaseTimer.IsFinished();
      // A request has to wait for the step to end; the timeout does not.
      if (!((r != 0 && !stepping) || timedOut)) return;
      stepTween.Reset();
      requestedState = 0;
      // Here STORE_REQUEST_PURCHASE means that an award has come, not that something is to be
      // bought. Success and failure both lead to the answered state, where the labels tell them
      // apart. A timeout without an answer closes the store and leaves the bundle in the pending
      // set.
      if (r == STORE_REQUEST_PURCHASE || r == STORE_REQUEST_FAILED) EnterState(STORE_ANSWERED, STORE_STEP_SECONDS);
      else if (r == STORE_REQUEST_CLOSE || timedOut) Close();
      return;
    }
    case STORE_ANSWERED:
      // Leaves the outcome on screen for one step before the panel closes.
      if (!stepping) Close();
      return;
    default:
      return;
  }
}

void StorePanel::UpdateAvailability() {
  // The server's "shop" flag says the store is enabled: without it, as with a quiet link, there is
  // no shop to show.
  int32_t a = STORE_NOTHING_ON_OFFER;
  // Asked first, so slots filled earlier do not keep the shop open once the link is quiet.
  // shownCount dates from the last Assign.
  if (IsGameServerQuiet() || !IsShopEnabled()) a = STORE_NO_SHOP;
  else if (slots.shownCount > 0) a = STORE_AVAILABLE;
  // The movie is told only when the answer changes, not at each Update.
  if (a == shopAvailability) return;
  HudInvoke(clip, "CONTROL_SetStoreOpen", {movie::Value(a == STORE_AVAILABLE)});
  if (a == STORE_NO_SHOP) closedText.SetText(STORE_TEXT_NO_SHOP);
  else if (a == STORE_NOTHING_ON_OFFER) closedText.SetText(STORE_TEXT_CLOSED);
  shopAvailability = a;
}

void StorePanel::TakeAwards() {
  // Remembered now, because the loop empties the queue.
  const bool any = HasAwardedIapItem();
  const uint32_t gem = gemItem();
  int32_t gems = 0;
  while (HasAwardedIapItem()) {
    const uint32_t value = PeekAwardedIapItem();
    table.pendingBundles.erase(static_cast<int32_t>(value));
    table.awardedBundles.insert(static_cast<int32_t>(value));
    // Gems are added up and gained in one call: three gem awards make one GainGems of 3.
    if (value == gem) ++gems;
    else AwardShopItem(value);
    PopAwardedIapItem();
  }
  if (gems > 0) {
    LogPrint(LOG_NETWORK, "Gem award of %x / %i gems", gems, gems);
    GainGems(gems, TRT_IAP_REWARD);
  }
  // StepStates has already run in this Update, so the panel moves on at the next one at the
  // earliest.
  if (any && state == STORE_WAITING) RequestState(STORE_REQUEST_PURCHASE);
}

void StorePanel::TakeFailures() {
  const bool any = HasFailedIapItem();
  while (HasFailedIapItem()) {
    const auto value = static_cast<int32_t>(PeekFailedIapItem());
    table.pendingBundles.erase(value);
    table.failedBundles.insert(value);
    PopFailedIapItem();
  }
  // Leads to the same answered state as an award, so it does not matter if both came in one
  // Update.
  if (any && state == STORE_WAITING) RequestState(STORE_REQUEST_FAILED);
}

void StorePanel::RedeemBundleItems() {
  // Walks the whole catalogue, not the table, so held bundles that are no longer on offer are
  // unpacked too.
  for (int32_t i = 0; i < GetShopBundleCount(); ++i) {
    const ShopBundle& bundle = *GetShopBundle(i);
    const uint32_t item = bundleItem(bundle.id);
    // The item is consumed before its contents are given, and a refused consume ends the loop. Two
    // held copies of a bundle with one card and one unlock give the card twice and claim the key
    // twice.
    while (GetItemHeldCount(item) != 0 && ConsumeItem(item, 1))
      for (int32_t j = 0; j < bundle.itemCount; ++j) {
        const ShopBundleItem& content = bundle.items[j];
        if (content.type == SHOP_ITEM_CARD) GiveCardByHash(content.hash);
        else if (content.type == SHOP_ITEM_UNLOCK) ClaimKey(content.hash);
      }
  }
}

void StorePanel::Update(float dt) {
  if (!registered) {
    // Once, not every frame: a movie without the store would fill the log otherwise.
    if (!loggedUnregistered_) LogPrint(LOG_FLASH, "MultiplayerController: Updating but not initialized!");
    loggedUnregistered_ = true;
    return;
  }
  // The timers move first, so StepStates sees this frame's time. Awards are taken before bundles
  // are redeemed, so a bundle awarded now can be unpacked in the same Update.
  stepTween.Update(dt);
  buttonTween.Update(dt);
  purchaseTimer.Update(dt);
  StepStates();
  UpdateAvailability();
  TakeAwards();
  TakeFailures();
  RedeemBundleItems();
}
