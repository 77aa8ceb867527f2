#include "hud/scrapbook.h"

#include <algorithm>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/svc_gui.h"
#include "frame/seam_recorder.h"
#include "frame/svc_online.h"
#include "gui/gui_neighbours.h"
#include "hud/hud_event_flags.h"
#include "hud/hud_manager.h"
#include "hud/hud_tunables.h"
#include "hud/hud_values.h"
#include "hud/refusal_line.h"
#include "qxcrt/qxcrt.h"
#include "render/sound.h"
#include "settlements/cards.h"
#include "settlements/wallet.h"

namespace {

// The card view is shown with its showing animations and hidden with its hiding one.
void playCardView(NewCardController& cards, const char* animation, bool shown) {
  HudInvoke(cards.cardGet, animation);
  HudShowClip(cards.examiner, shown);
}

// The book likewise, with its opening and closing animations.
void playBook(movie::Value& book, const char* animation, bool shown) {
  HudInvoke(book, animation);
  HudShowClip(book, shown);
}

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void invokeSlot(BookSlot* slot, const char* function) {
  if (slot) HudInvoke(slot->clip, function);
}

movie::Value flag(bool b) { return movie::Value(b); }

}  // namespace

// ---- the movie's commands ---------------------------------------------------------------------------

void Scrapbook::OnCommand(movie::Movie*, const char* name, const movie::Value* args, uint32_t argCount) {
  if (!HudCallHasShape(name, args, argCount, "s*")) return;
  const char* command = args[0].GetString();
  LogPrint(LOG_FLASH, "MultiplayerController:: Recieved Flash Callback: %s", command);
  // A command is read only when the movie sent exactly what it takes: nothing more is ever read
  // than was sent, and a clip or slot name of the wrong kind changes nothing.
  const auto takes = [&](const char* shape) { return HudCallHasShape(name, args, argCount, shape); };

  if (is(command, "Register")) {
    if (takes("sc")) RegisterBook(args[1]);
  } else if (is(command, "RegisterCardExaminer")) {
    if (!takes("sc")) return;
    if (newCards.registered) {
      LogPrint(LOG_FLASH, "Scrapbook: the card examiner is registered already; the second registration is ignored");
      return;
    }
    newCards.RegisterCardExaminer(args[1]);
  } else if (is(command, "AnimEvent_Faded")) {
    if (takes("s")) flipPhase = 1;
  } else if (is(command, "Click_Book")) {
    if (takes("s") && state == SCRAPBOOK_FIRST_OPENING) requestedState = SCRAPBOOK_SKIP;
  } else if (is(command, "Click_Examine") || is(command, "Click_ShopOpen") || is(command, "Click_ShopClose")) {
    if (!takes("ss")) return;
    BookSlot* slot = SlotByName(args[1].GetString());
    if (!slot) return;
    const bool examine = is(command, "Click_Examine");
    const bool close = is(command, "Click_ShopClose");
    if (state == SCRAPBOOK_BOOK_OPEN && !close) {
      examined = previous = slot;
      requestedState = examine ? SCRAPBOOK_EXAMINE : SCRAPBOOK_OPEN_STORE;
    } else if (state == SCRAPBOOK_STORE_OPEN) {
      requestedState = SCRAPBOOK_CLOSE_STORE;
    } else if (state == SCRAPBOOK_CARD_EXAMINED && !close) {
      previous = examined;
      examined = slot;
      requestedState = SCRAPBOOK_EXAMINE;
    }
  } else if (is(command, "Click_Purchase")) {
    if (takes("ss")) SlotCommand(SCRAPBOOK_PURCHASE, args[1].GetString());
  } else if (is(command, "Flip_Prev") || is(command, "Flip_Next")) {
    if (!takes("s")) return;
    const bool next = is(command, "Flip_Next");
    if (state == SCRAPBOOK_FIRST_OPENING) {
      // Once the preface has typed itself in, the blinking corner asks the player to turn to the
      // card's page; before that a flip only hurries the typing.
      requestedState = next && substep == 3 ? SCRAPBOOK_FLIP_FORWARD : SCRAPBOOK_SKIP;
      return;
    }
    if (state == SCRAPBOOK_FLIPPING && flipPhase != 2) return;
    if (!next && currentEntry > 0) Flip(-1);
    if (next && static_cast<int64_t>(currentEntry) < static_cast<int64_t>(index.lastContent) - 1) Flip(+1);
  } else if (is(command, "CardGet_ClickEvent")) {
    if (!takes("s")) return;
    if (state == SCRAPBOOK_FIRST_OPENING) requestedState = SCRAPBOOK_SKIP;
    Tap();
  } else if (is(command, "Info")) {
    if (takes("s")) ShowCardInfo();
  } else if (is(command, "Cancel")) {
    if (!takes("s")) return;
    // The card waits on top of the preface for its page: once the preface has typed itself in and
    // the corner blinks, its Close turns to that page, where the card is put away, as the corner does.
    if (state == SCRAPBOOK_FIRST_OPENING && substep == 3) {
      requestedState = SCRAPBOOK_FLIP_FORWARD;
      return;
    }
    Tap();
  } else {
    LogPrint(LOG_FLASH, "FLASH:: %s: command %s ignored", name ? name : "(none)", command);
  }
}

BookSlot* Scrapbook::SlotByName(const char* slotName) {
  int32_t side = 0, slot = 0;
  if (!ParseSlotName(slotName, &side, &slot)) {
    LogPrint(LOG_FLASH, "Scrapbook: no slot is named %s; the command is ignored", slotName ? slotName : "(none)");
    return nullptr;
  }
  return &pages[side].slots[slot];
}

bool Scrapbook::Flip(int32_t delta) {
  const int64_t target = static_cast<int64_t>(currentEntry) + delta;
  if (target < 0 || target >= static_cast<int64_t>(index.count)) return false;
  const uint32_t entry = std::min(static_cast<uint32_t>(target), index.lastContent);
  flipTarget = entry;
  requestedState = entry > currentEntry ? SCRAPBOOK_FLIP_FORWARD : SCRAPBOOK_FLIP_BACK;
  return true;
}

void Scrapbook::SlotCommand(int32_t request, const char* slotName) {
  BookSlot* slot = SlotByName(slotName);
  if (!slot) return;
  const bool examineOrStore = request == SCRAPBOOK_EXAMINE || request == SCRAPBOOK_OPEN_STORE;
  switch (state) {
    case SCRAPBOOK_BOOK_OPEN:
      if (!examineOrStore) return;
      examined = previous = slot;
      requestedState = request;
      return;
    case SCRAPBOOK_STORE_OPEN: {
      const RewardRow* row = slot->view.hasCard ? slot->view.card : nullptr;
      const uint32_t card = slot->view.cardHash;
      // Only what the page offers is sold: an acquired card whose row can be bought, at a price
      // the wallet holds and within the card's acquisition limits.
      if (request == SCRAPBOOK_PURCHASE && row && slot->buy != BOOK_BUY_NONE && row->gemCost >= 0 &&
          HasGems(row->gemCost) && CanAcquireItem(card, 1)) {
        GiveCardByHash(card);
        UseGems(row->gemCost, TRT_SHOP_PURCHASE_GEMS);
        pages[SCRAPBOOK_LEFT].RefreshSlots();
        pages[SCRAPBOOK_RIGHT].RefreshSlots();
        requestedState = SCRAPBOOK_PURCHASE;
      } else {
        if (request == SCRAPBOOK_PURCHASE)
          LogPrint(LOG_FLASH, "Scrapbook: the purchase of card %x was refused; nothing changed", card);
        requestedState = SCRAPBOOK_CLOSE_STORE;
      }
      return;
    }
    case SCRAPBOOK_CARD_EXAMINED:
      if (!examineOrStore) return;
      previous = examined;
      examined = slot;
      requestedState = SCRAPBOOK_EXAMINE;
      return;
    default:
      return;
  }
}

bool Scrapbook::TapTaken() const {
  if (state != SCRAPBOOK_CARD_SHOWN && state != SCRAPBOOK_ELEMENT_SHOWN && state != SCRAPBOOK_ELEMENT_SPENT &&
      state != SCRAPBOOK_CARD_EXAMINED)
    return false;
  return !tween.IsRunning() || tween.Progress() > SCRAPBOOK_TAP_PROGRESS;
}

void Scrapbook::Tap() {
  if (TapTaken()) autoAdvance = true;
}

bool Scrapbook::CardTakesClick() const { return state == SCRAPBOOK_FIRST_OPENING || TapTaken(); }

void Scrapbook::ShowCardInfo() {
  if (requestedState != SCRAPBOOK_NO_REQUEST || !hud_) return;
  if (state != SCRAPBOOK_CARD_SHOWN && state != SCRAPBOOK_ELEMENT_SPENT && state != SCRAPBOOK_CARD_EXAMINED) return;
  hud_->cardInfo.Show(newCards.mainView.cardHash);
}

void Scrapbook::HandleRequest(int32_t mode) {
  if (state == SCRAPBOOK_CLOSED && mode != 2 &&
      (scrapbook_UseDemoCommandments != 0.0f || HudEventFlags::IsSet(SCRAPBOOK_FLAG_OPENED))) {
    openRequested = true;
  } else if (mode != 0 && (state == SCRAPBOOK_BOOK_OPEN || state == SCRAPBOOK_FLIPPING)) {
    // A page turning comes back to the open book, which then takes the close: pressed during the
    // turn, the close did nothing at all.
    requestedState = SCRAPBOOK_DISMISS;
  } else if (mode == 2 && (state == SCRAPBOOK_CARD_SHOWN || state == SCRAPBOOK_FIRST_OPENING)) {
    // The book cannot close over a card on show: the close button and Escape say what it waits for.
    ShowRefusalLine(REFUSAL_CARD_WAITS);
  }
}

bool Scrapbook::WantsFocus() const {
  if (!registered || !hud_) return false;
  const int32_t mode = hud_->visibilityMode;
  if (mode != 2 && mode != 4 && mode != 5) return false;
  if (IsEventPanelOpen()) return false;
  return openRequested || newCards.HasQueuedCards() || index.levelUp;
}

// ---- the frame ------------------------------------------------------------------------------------

void Scrapbook::Update(float dt) {
  if (!registered) {
    if (!loggedUnregistered_) LogPrint(LOG_FLASH, "Scrapbook: Updating but not initialized!");
    loggedUnregistered_ = true;
    return;
  }
  tween.Update(dt);
  if (Decide()) return;
  StepState();
}

void Scrapbook::EnterState(int32_t s, float seconds) {
  state = s;
  substep = 0;
  tween.Start(Scaleform_IsFastCardAnims != 0.0f ? SCRAPBOOK_FAST_STEP_SECONDS : seconds);
}

void Scrapbook::NextSubstep(float seconds) {
  ++substep;
  tween.Start(seconds);
}

int32_t Scrapbook::TakeRequest() {
  tween.Reset();
  const int32_t request = requestedState;
  requestedState = SCRAPBOOK_NO_REQUEST;
  return request;
}

void Scrapbook::PostSound(uint32_t event) const { SoundPostEvent(event, nullptr, 0, SOUND_ONESHOT_OBJECT, 0); }

FlashAnchor* Scrapbook::BookIconAnchor() {
  if (!hud_) return nullptr;
  PopulationBarController& bar = hud_->populationBar;
  if (!bar.bookIcon.bound && bar.clip.IsObject()) bar.bookIcon.Bind(bar.clip, "anchor_BookIcon");
  return &bar.bookIcon;
}

void Scrapbook::InvokeMove(const char* function, FlashAnchor& from, FlashAnchor& to) {
  if (from.bound) from.Refresh();
  if (to.bound) to.Refresh();
  HudInvoke(newCards.cardGet, function, {movie::Value(to.x - from.x), movie::Value(to.y - from.y)});
}

bool Scrapbook::Decide() {
  if (!Idle() || !autoAdvance) return false;
  autoAdvance = false;
  CardView& main = newCards.mainView;
  switch (state) {
    case SCRAPBOOK_CARD_SHOWN: {
      if (!main.hasCard || !main.card) {
        LogPrint(LOG_FLASH, "Scrapbook: Fatal Error! We don't have a target card! help");
        // Nothing is left to decide on: the sequence ends rather than waiting on no card.
        playCardView(newCards, "ANIM_Hide", false);
        EnterState(SCRAPBOOK_CLOSED, 1.0f);
        return true;
      }
      const uint32_t card = main.cardHash;
      const int32_t type = main.card->typeId;
      if (type == CARD_TYPE_ELEMENT && GetItemHeldCount(card) > 0) {
        const uint32_t advance = newCards.FindAdvanceForElement(card);
        if (advance != 0) {
          main.SetCard(advance);
          newCards.elementView.SetCard(card);
          requestedState = SCRAPBOOK_SHOW_ADVANCE;
          return true;
        }
      }
      if (type == CARD_TYPE_ADVANCE) {
        // An element is only shown flying into an advance card the player holds: any other could
        // not take it, and the book would show the same element again and again.
        const uint32_t element = GetItemHeldCount(card) > 0 ? newCards.FindElementForAdvance(card) : 0;
        if (element != 0) {
          newCards.elementView.SetCard(element);
          requestedState = SCRAPBOOK_SHOW_ELEMENT;
          return true;
        }
        if (newCards.IsAdvanceComplete(card)) {
          newCards.SpendCombosOnCompletedCard(card);
          requestedState = SCRAPBOOK_PLACE_COMPLETED_CARD;
          return true;
        }
        if (!HudEventFlags::IsSet(SCRAPBOOK_FLAG_LOCK_SHOWN)) {
          HudEventFlags::Set(SCRAPBOOK_FLAG_LOCK_SHOWN);
          requestedState = SCRAPBOOK_LOCK_CARD;
          return true;
        }
      }
      if (HudEventFlags::IsSet(SCRAPBOOK_FLAG_PLACED) && HudEventFlags::IsSet(SCRAPBOOK_FLAG_OPENED)) {
        requestedState = SCRAPBOOK_DISMISS;
      } else {
        HudEventFlags::Set(SCRAPBOOK_FLAG_PLACED);
        requestedState = SCRAPBOOK_PLACE_CARD;
      }
      return true;
    }
    case SCRAPBOOK_ELEMENT_SHOWN: {
      const bool accepts = main.card && CanAcceptElement(*main.card, newCards.elementView.cardHash);
      requestedState = accepts ? SCRAPBOOK_SPEND_ELEMENT : SCRAPBOOK_OPEN_BOOK;
      return true;
    }
    case SCRAPBOOK_ELEMENT_SPENT:
    case SCRAPBOOK_CARD_EXAMINED:
      requestedState = SCRAPBOOK_DISMISS;
      return true;
    case SCRAPBOOK_PLACING_CARD:
      return true;
    default:
      return false;
  }
}

void Scrapbook::StepState() {
  const bool asked = requestedState != SCRAPBOOK_NO_REQUEST;
  switch (state) {
    case SCRAPBOOK_CLOSED:
      if (!Idle() || !asked) return;
      index.Rebuild();
      StepClosed(TakeRequest());
      return;
    case SCRAPBOOK_CARD_SHOWN:
      if (!Idle() || !asked) return;
      index.Rebuild();
      StepCardShown(TakeRequest());
      return;
    case SCRAPBOOK_CARD_TOSSED:
      if (!Idle()) return;
      if (hud_) hud_->populationBar.receiveCardPending = true;
      if (!newCards.queue.empty()) {
        const uint32_t card = newCards.NextCard();
        playCardView(newCards, "ANIM_ShowNextNewCard", true);
        PostSound(ScrapbookSound::kTossedMore);
        newCards.mainView.SetCard(card);
        newCards.ShowDeck(static_cast<int32_t>(newCards.queue.size()));
        ShowDrawnCard();
      } else {
        playCardView(newCards, "ANIM_Hide", false);
        EnterState(SCRAPBOOK_CLOSED, 1.0f);
      }
      return;
    case SCRAPBOOK_ELEMENT_SHOWN:
      if (!Idle() || !asked) return;
      if (TakeRequest() == SCRAPBOOK_SPEND_ELEMENT) {
        spentCount = newCards.SpendElement();
        if (spentCount > 0) {
          HudInvoke(newCards.cardGet, "ANIM_Slap");
          EnterState(SCRAPBOOK_ELEMENT_SPENT, 1.5f);
          return;
        }
      }
      EnterState(SCRAPBOOK_CARD_SHOWN, 1.0f);
      PostSound(ScrapbookSound::kElementKept);
      autoAdvance = true;
      return;
    case SCRAPBOOK_ELEMENT_SPENT:
      StepElementSpent();
      return;
    case SCRAPBOOK_FIRST_OPENING:
      StepFirstOpening();
      return;
    case SCRAPBOOK_PLACING_CARD:
      if (!Idle()) return;
      requestedState = SCRAPBOOK_NO_REQUEST;
      StepPlacingCard();
      return;
    case SCRAPBOOK_LEVEL_UP:
      if (Idle()) StepLevelUp();
      return;
    case SCRAPBOOK_CARD_PLACED:
      if (Idle()) StepCardPlaced();
      return;
    case SCRAPBOOK_BOOK_OPEN:
      StepBookOpen();
      return;
    case SCRAPBOOK_FLIPPING:
      StepFlipping();
      return;
    case SCRAPBOOK_STORE_OPEN:
      if (!Idle() || !asked) return;
      invokeSlot(examined, TakeRequest() == SCRAPBOOK_PURCHASE ? "ANIM_Store_Purchase" : "ANIM_Store_Hide");
      EnterState(SCRAPBOOK_BOOK_OPEN, 1.0f);
      return;
    case SCRAPBOOK_CARD_EXAMINED: {
      if (!Idle() || !asked) return;
      TakeRequest();
      FlashAnchor none;
      InvokeMove("CONTROL_ShrinkCard", newCards.newCardAnchor, previous ? previous->anchor : none);
      PostSound(ScrapbookSound::kCardPlaced);
      EnterState(SCRAPBOOK_CARD_RETURNING, 1.0f);
      return;
    }
    case SCRAPBOOK_CARD_RETURNING:
      if (!Idle()) return;
      invokeSlot(previous, "FRAME_Slot_Shown");
      playCardView(newCards, "ANIM_Hide", false);
      EnterState(SCRAPBOOK_BOOK_OPEN, 1.0f);
      return;
    default:
      return;
  }
}

// A card drawn from the deck waits for a click of its own: nothing asked of the card or the page
// before it carries over. A page corner clicked while the card before was being put in its place
// asked for a page turn the placing could not take; the request was still held when the next card
// came up, and the shown card took it as its dismissal and went into the book unseen within a
// second (the last rank's card among them, which the bar then counted collected).
void Scrapbook::ShowDrawnCard() {
  requestedState = SCRAPBOOK_NO_REQUEST;
  autoAdvance = false;
  EnterState(SCRAPBOOK_CARD_SHOWN, 1.0f);
}

void Scrapbook::StepClosed(int32_t request) {
  if (request == SCRAPBOOK_SHOW_NEW_CARD) {
    if (newCards.queue.empty()) return;
    const uint32_t card = newCards.NextCard();
    if (!newCards.mainView.SetCard(card)) {
      QxCrtErrorShow("Bad card info %x.\n", card);
      return;
    }
    playCardView(newCards, "ANIM_ShowNewCard", true);
    PostSound(ScrapbookSound::kNewCardShown);
    newCards.ShowDeck(static_cast<int32_t>(newCards.queue.size()));
    ShowDrawnCard();
  } else if (request == SCRAPBOOK_OPEN_BOOK) {
    newCards.ShowDeck(0);
    // A level just reached opens on the era it completed.
    const uint32_t back = index.levelUp ? 2 : 1;
    ShowPage(index.FindChapter(index.level > back ? index.level - back : 0));
    playBook(clip, "ANIM_OpenBook", true);
    PostSound(ScrapbookSound::kBookOpens);
    cornerShown = false;
    EnterState(SCRAPBOOK_BOOK_OPEN, 3.0f);
    openRequested = false;
  }
}

void Scrapbook::StepCardShown(int32_t request) {
  CardView& main = newCards.mainView;
  FlashAnchor none;
  FlashAnchor* icon = BookIconAnchor();
  FlashAnchor& bookIcon = icon ? *icon : none;
  switch (request) {
    case SCRAPBOOK_SHOW_ADVANCE:
      InvokeMove("ANIM_ShowAdvanced", newCards.advanceAnchor, bookIcon);
      PostSound(ScrapbookSound::kAdvanceShown);
      EnterState(SCRAPBOOK_ELEMENT_SHOWN, 1.0f);
      autoAdvance = true;
      return;
    case SCRAPBOOK_SHOW_ELEMENT:
      InvokeMove("ANIM_ShowElement", newCards.elementAnchor, bookIcon);
      EnterState(SCRAPBOOK_ELEMENT_SHOWN, 1.0f);
      autoAdvance = true;
      return;
    case SCRAPBOOK_LOCK_CARD:
      main.PlayLock();
      EnterState(SCRAPBOOK_CARD_SHOWN, 1.0f);
      return;
    case SCRAPBOOK_PLACE_CARD:
    case SCRAPBOOK_PLACE_COMPLETED_CARD: {
      ScrapbookCardPlace place;
      if (index.FindCard(main.cardHash, &place)) {
        main.PlayAdvanceCompleted();
        OpenBookAt(&pages[place.side].slots[place.slot], place.entry);
        return;
      }
      // A card with no page in the book is tossed like any other: left waiting for a place that
      // never comes, the card would stay up and hold the HUD for good.
      LogPrint(LOG_FLASH, "Scrapbook: the card %x has no place in the book; it is tossed", main.cardHash);
      break;
    }
    default:
      break;
  }
  InvokeMove("ANIM_TossNewCard", newCards.newCardAnchor, bookIcon);
  PostSound(newCards.queue.empty() ? ScrapbookSound::kTossedLast : ScrapbookSound::kTossedMore);
  EnterState(SCRAPBOOK_CARD_TOSSED, 1.0f);
}

void Scrapbook::StepElementSpent() {
  if (substep == 0) {
    if (!Idle()) return;
    PostSound(ScrapbookSound::kElementUsed);
    newCards.elementView.PlayElementUsed();
    newCards.mainView.SupplyElements(newCards.elementView.cardHash, spentCount);
    NextSubstep(1.0f);
  } else if (Idle() && requestedState != SCRAPBOOK_NO_REQUEST) {
    TakeRequest();
    HudInvoke(newCards.cardGet, "ANIM_Slap_Conclude");
    EnterState(SCRAPBOOK_CARD_SHOWN, 0.2f);
    autoAdvance = true;
  }
}

void Scrapbook::OpenBookAt(BookSlot* slot, uint32_t entry) {
  examined = slot;
  playBook(clip, "ANIM_OpenBook", true);
  PostSound(ScrapbookSound::kBookOpens);
  if (HudEventFlags::IsSet(SCRAPBOOK_FLAG_OPENED)) {
    ShowPage(entry);
    invokeSlot(slot, "FRAME_Slot_Empty");
    EnterState(SCRAPBOOK_PLACING_CARD, 3.0f);
  } else {
    // The first time the book opens on its preface, which types itself in; the card's page follows.
    HudInvoke(newCards.cardGet, "ANIM_HideDeck");
    firstEntry = entry;
    ShowPage(0);
    EnterState(SCRAPBOOK_FIRST_OPENING, 3.0f);
    HudEventFlags::Set(SCRAPBOOK_FLAG_OPENED);
  }
}

void Scrapbook::StartFlip(bool forward) {
  HudInvoke(clip, forward ? "ANIM_FlipRight" : "ANIM_FlipLeft");
  HudInvoke(clip, "ANIM_CornerFlatten", {flag(!forward), flag(forward)});
  PostSound(ScrapbookSound::kPageFlip);
  flipPhase = 0;
}

void Scrapbook::StepFirstOpening() {
  const bool asked = requestedState != SCRAPBOOK_NO_REQUEST;
  switch (substep) {
    case 0:
      if (!Idle() && !asked) return;
      if (TakeRequest() == SCRAPBOOK_SKIP) {
        if (blurbClip.IsObject()) blurbClip.GotoAndStop("FRAME_ON");
        if (indexClip.IsObject()) indexClip.GotoAndPlay("ANIM_TYPING");
        NextSubstep(1.0f);
        NextSubstep(0.25f);
      } else {
        if (blurbClip.IsObject()) blurbClip.GotoAndPlay("ANIM_TYPING");
        NextSubstep(12.0f);
      }
      return;
    case 1:
      if (!Idle() && !asked) return;
      TakeRequest();
      if (blurbClip.IsObject()) blurbClip.GotoAndStop("FRAME_ON");
      if (indexClip.IsObject()) indexClip.GotoAndPlay("ANIM_TYPING");
      NextSubstep(0.25f);
      return;
    case 2:
      if (!Idle()) return;
      HudInvoke(clip, "ANIM_CornerBlinking", {flag(false), flag(true)});
      NextSubstep(0.25f);
      return;
    case 3:
      if (!Idle() || !asked) return;
      if (TakeRequest() != SCRAPBOOK_FLIP_FORWARD) return;
      StartFlip(true);
      NextSubstep(0.5f);
      return;
    case 4:
      if (flipPhase == 1) {
        flipPhase = 2;
        ShowPage(firstEntry);
        invokeSlot(examined, "FRAME_Slot_Empty");
      } else if (flipPhase == 2 && Idle()) {
        NextSubstep(1.0f);
      }
      return;
    default:
      if (!Idle()) return;
      playCardView(newCards, "ANIM_ShowDeck", true);
      EnterState(SCRAPBOOK_PLACING_CARD, 1.0f);
      return;
  }
}

void Scrapbook::StepPlacingCard() {
  if (substep == 0) {
    FlashAnchor none;
    InvokeMove("CONTROL_CardGet_PlaceCard", newCards.newCardAnchor, examined ? examined->anchor : none);
    PostSound(ScrapbookSound::kCardPlaced);
    NextSubstep(1.0f);
    return;
  }
  playCardView(newCards, "ANIM_Hide", false);
  invokeSlot(examined, "ANIM_Slot_AddNew");
  if (index.levelUp) {
    index.levelUp = false;
    EnterState(SCRAPBOOK_LEVEL_UP, 1.0f);
  } else {
    EnterState(SCRAPBOOK_CARD_PLACED, 1.0f);
  }
}

void Scrapbook::StepLevelUp() {
  switch (substep) {
    case 0:
      HudInvoke(clip, "ANIM_LevelUp");
      if (commandments.clip.IsObject()) commandments.clip.GotoAndPlay("ANIM_SHOW");
      NextSubstep(1.0f);
      return;
    case 1:
      StartFlip(true);
      NextSubstep(0.5f);
      return;
    default:
      if (flipPhase == 1) {
        flipPhase = 2;
        ShowPage(index.FindChapter(index.level > 0 ? index.level - 1 : 0));
        invokeSlot(examined, "FRAME_Slot_Empty");
      } else if (flipPhase == 2) {
        EnterState(SCRAPBOOK_CARD_PLACED, 1.0f);
      }
      return;
  }
}

void Scrapbook::StepCardPlaced() {
  if (!newCards.queue.empty() && HudEventFlags::IsSet(SCRAPBOOK_FLAG_FIRST_DONE)) {
    playBook(clip, "ANIM_CloseBook", false);
    HudInvoke(newCards.cardGet, "CONTROL_CardGet_ReturnToDeck");
    PostSound(ScrapbookSound::kBookCloses);
    EnterState(SCRAPBOOK_CARD_TOSSED, 2.0f);
  } else {
    HudEventFlags::Set(SCRAPBOOK_FLAG_FIRST_DONE);
    playCardView(newCards, "ANIM_Hide", false);
    EnterState(SCRAPBOOK_BOOK_OPEN, 2.0f);
  }
}

void Scrapbook::StepBookOpen() {
  if (!cornerShown) {
    cornerShown = true;
    HudInvoke(clip, "ANIM_CornerFolding",
              {flag(currentEntry > 0), flag(static_cast<int64_t>(currentEntry) < static_cast<int64_t>(index.lastContent) - 1)});
  }
  if (!Idle() || requestedState == SCRAPBOOK_NO_REQUEST) return;
  const int32_t request = TakeRequest();
  switch (request) {
    case SCRAPBOOK_DISMISS:
      playBook(clip, "ANIM_CloseBook", false);
      PostSound(ScrapbookSound::kBookCloses);
      EnterState(SCRAPBOOK_CLOSED, 1.0f);
      return;
    case SCRAPBOOK_OPEN_STORE:
      invokeSlot(examined, "ANIM_Store_Show");
      EnterState(SCRAPBOOK_STORE_OPEN, 1.0f);
      return;
    case SCRAPBOOK_FLIP_BACK:
    case SCRAPBOOK_FLIP_FORWARD:
      StartFlip(request == SCRAPBOOK_FLIP_FORWARD);
      EnterState(SCRAPBOOK_FLIPPING, 1.0f);
      return;
    case SCRAPBOOK_EXAMINE: {
      invokeSlot(examined, "ANIM_Slot_Examine");
      PostSound(ScrapbookSound::kCardExamined);
      FlashAnchor none;
      InvokeMove("CONTROL_GrowCard", newCards.newCardAnchor, examined ? examined->anchor : none);
      newCards.mainView.SetCard(examined ? examined->view.cardHash : 0);
      EnterState(SCRAPBOOK_CARD_EXAMINED, 1.0f);
      return;
    }
    default:
      return;
  }
}

void Scrapbook::StepFlipping() {
  if (flipPhase == 1) {
    flipPhase = 2;
    ShowPage(flipTarget);
  } else if (flipPhase == 2 && Idle()) {
    cornerShown = false;
    EnterState(SCRAPBOOK_BOOK_OPEN, 0.25f);
  }
}

// ---- the sprite GUI's requests ----------------------------------------------------------------------

void ScrapbookHandleRequest(int32_t mode) {
  // Noted as the GUI's tests follow what the menus ask of the book.
  SeamNote("ScrapbookHandleRequest", mode);
  if (gFrame.Hud) gFrame.Hud->scrapbook.HandleRequest(mode);
}
