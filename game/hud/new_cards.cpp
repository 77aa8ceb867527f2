/*
 * Queues reward cards for the HUD's card examiner, draws them in the movie and turns gathered
 * elements into completed advance cards. A card hash leads to its row in the boot reward table,
 * and a CardView takes the requirement counts from the item inventory when SetCard runs, then
 * pushes them to its clip. Elements given to an advance are held under a combined key of advance
 * and element, and a finished advance under a key hashed from its name. SpendElement works on the
 * cards set in elementView and mainView, so both need a successful SetCard first. Once each listed
 * element has reached its count, SpendCombosOnCompletedCard trades the combined items and the card
 * for the completed key.
 */
#include "hud/new_cards.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/seam_recorder.h"
#include "frame/svc_online.h"
#include "frame/card_index.h"
#include "hud/hud_manager.h"
#include "hud/hud_values.h"
#include "online/acquisitions.h"
#include "settlements/cards.h"
#include "settlements/unlocks.h"

namespace {

constexpr int32_t kBookIntroFlag = 4;  // the card book's flow that explains locked cards has run

// Stands in while there is no HUD, so GetNewCardController can always return an object. The reset
// hook replaces it with a fresh one, which also drops its queue.
NewCardController g_detached;
void resetDetachedController() { g_detached = NewCardController{}; }
GAME_RESET_HOOK(NewCardsDetached, resetDetachedController);

// Clamped before the cast: a count of -1 would otherwise become 4294967295 and pass each "enough
// held" test.
uint32_t held(uint32_t item) { return static_cast<uint32_t>(std::max(GetItemHeldCount(item), 0)); }

// The place of the element among the row's three, -1 when the row does not list it.
int elementIndex(const RewardRow& row, uint32_t element) {
  // 0 marks an empty place in the row, so without this test element 0 would match the first unused
  // place.
  if (element == 0) return -1;
  for (int k = 0; k < CARD_VIEW_REQUIREMENTS; ++k)
    if (row.element[k] == element) return k;
  return -1;
}

// A negative count in the table reads as 0, for the same reason as in held().
uint32_t elementCount(const RewardRow& row, int k) { return static_cast<uint32_t>(std::max(row.elementCount[k], 0)); }

void rebuildBookIndex() {
  if (gFrame.Hud) gFrame.Hud->scrapbook.RebuildIndex();
}

void bindText(HudTextField& field, const movie::Value& clip, std::initializer_list<const char*> path) {
  field.Bind(HudMemberPath(clip, path));
}

// "Type ID" 0, 1, 2 as the movie numbers its card frames; any other type shows as CARD_TYPE_VALUE_OTHER.
int32_t cardTypeValue(int32_t typeId) {
  switch (typeId) {
    case 0:
      return 2;
    case 1:
      return 1;
    case 2:
      return 0;
    default:
      return CARD_TYPE_VALUE_OTHER;
  }
}

// Queue order: cards without a row first, then higher types, then higher card numbers; the next
// card is taken from the end.
bool queuedBefore(uint32_t a, uint32_t b) {
  const RewardRow* ra = CardRowOf(a);
  const RewardRow* rb = CardRowOf(b);
  // Two cards without a row compare as equal, which keeps this a valid strict ordering for the
  // sort.
  if (!ra || !rb) return !ra && rb;
  if (ra->typeId != rb->typeId) return ra->typeId > rb->typeId;
  // Example: type 0 number 5, type 0 number 3 and type 1 number 1 sort to (1,1), (0,5), (0,3), so
  // number 3 is taken first and the type 1 card last.
  return ra->cardNum > rb->cardNum;
}

}  // namespace

// Null for hash 0 and for a card the table does not list, so callers have to test the result. The
// pointer leads into the boot table and is not the caller's to free.
const RewardRow* CardRowOf(uint32_t card) {
  if (card == 0) return nullptr;
  const int32_t row = FindCardRow(card);
  return row >= 0 && row < REWARD_ROWS ? &gBootTables.rewards[row] : nullptr;
}

uint32_t CompletedCardKey(const RewardRow& row) {
  static constexpr char kSuffix[] = "_COMPLETED";
  const char* name = row.unlockName ? row.unlockName : "";
  // The hash runs over name and suffix as one string, since the state is finalised only once: the
  // name "X" gives the key of "X_COMPLETED". The suffix length leaves out the terminating zero,
  // which would change the key. A row without a name hashes the suffix alone.
  uint32_t state = 0;
  OneAtATimeHashUpdate(&state, name, static_cast<unsigned int>(std::strlen(name)));
  OneAtATimeHashUpdate(&state, kSuffix, sizeof kSuffix - 1);
  return OneAtATimeHashFinal(&state);
}

bool IsAdvanceCompleted(const RewardRow& row) { return GetItemAcquiredCount(CompletedCardKey(row)) != 0; }

bool CanAcceptElement(const RewardRow& row, uint32_t element) {
  if (row.typeId != CARD_TYPE_ADVANCE) return false;
  const int k = elementIndex(row, element);
  if (k < 0) return false;
  // Compares what the advance has already been given, not how many loose elements the player
  // holds. With a count of 3 and 2 given the answer is true, with 3 given it is false.
  return held(GetElementItemHash(row.unlock, element)) < elementCount(row, k);
}

// ---- the card view --------------------------------------------------------------------------------

void CardView::Register(const movie::Value& cardClip) {
  clip = cardClip;
  registered = true;
  bindText(number, clip, {"txt_Number", "content"});
  bindText(effect, clip, {"txt_Effect", "content"});
  bindText(title, clip, {"txt_Title", "content"});
  bindText(description, clip, {"mov_Description", "txt_DescriptionWrap", "txt_Description", "content"});
  bindText(hint, clip, {"mov_Hint", "txt_Hint", "txt_Content"});
  used = HudMemberPath(clip, {"mov_Used"});
  requirementsClip = HudMemberPath(clip, {"mov_Requirements"});
  static const char* const kThumbnails[CARD_VIEW_REQUIREMENTS] = {"mov_Thumbnail_01", "mov_Thumbnail_02",
                                                                  "mov_Thumbnail_03"};
  for (int k = 0; k < CARD_VIEW_REQUIREMENTS; ++k) {
    const movie::Value thumbnail = HudMemberPath(requirementsClip, {kThumbnails[k]});
    thumbnails[k].picture = HudMemberPath(thumbnail, {"obj_PrereqImage"});
    bindText(thumbnails[k].number, thumbnail, {"txt_CardID", "txt_Content"});
  }
  // Draws a card that was set before the clip was there; Refresh does nothing until both have
  // happened.
  Refresh();
}

bool CardView::SetCard(uint32_t hash) {
  // Cleared before the lookup, so a hash that fails leaves no requirements of the previous card
  // behind. On failure the clip keeps its last picture, because Refresh draws nothing without a
  // card.
  requirementCount = 0;
  for (Requirement& r : requirements) r = Requirement{};
  const RewardRow* row = CardRowOf(hash);
  if (!row) {
    card = nullptr;
    cardHash = 0;
    hasCard = false;
    if (hash != 0) {
      QxCrtErrorShow("Bad card data.");
      return false;
    }
    Refresh();
    return false;
  }
  card = row;
  cardHash = hash;
  if (row->typeId == CARD_TYPE_ADVANCE)
    for (int k = 0; k < CARD_VIEW_REQUIREMENTS; ++k) {
      // Requirements are packed: an element without a row of its own is passed over and the next
      // one takes its place. With the second of three unknown, the third lands in requirements[1],
      // so these indices can differ from the places in the row.
      const RewardRow* element = CardRowOf(row->element[k]);
      if (!element) continue;
      Requirement& r = requirements[requirementCount++];
      // A snapshot: SpendElement changes the inventory but not this value, so the view shows the
      // old count until SetCard runs again.
      r.held = held(GetElementItemHash(hash, row->element[k]));
      // A listed element with a count of 0 is displayed as needing one. Only the view uses this
      // value; spending reads the count from the row.
      r.needed = row->elementCount[k] == 0 ? 1 : elementCount(*row, k);
      r.element = element;
    }
  hasCard = true;
  Refresh();
  return true;
}

void CardView::Refresh() {
  if (!registered || !hasCard || !card) return;
  const RewardRow& row = *card;
  const int32_t typeValue = cardTypeValue(row.typeId);
  movie::Value image = HudMemberPath(clip, {"mov_Borders", "obj_CardImage"});
  if (image.IsObject()) {
    HudInvoke(image, "SET_ImageDataString", {movie::Value(row.imagePath ? row.imagePath : "")});
    HudInvoke(image, "ANIM_ImageBox_Show", {});
  }
  std::snprintf(numberText, sizeof numberText, "%d", row.cardNum);
  number.SetText(numberText);
  title.SetText(row.name);
  effect.SetText(row.typeName);
  hint.SetText(row.unlockHint);
  description.SetText(row.description);
  bool locked = false;
  if (row.typeId == CARD_TYPE_ADVANCE) {
    HudInvoke(clip, "SET_NumRequirements", {movie::Value(static_cast<int32_t>(requirementCount))});
    for (uint32_t k = 0; k < requirementCount; ++k) {
      const Requirement& r = requirements[k];
      if (!r.element) {
        LogPrint(LOG_FLASH, "DANGER:: Somehow managed to access a null advance element");
        continue;
      }
      Thumbnail& t = thumbnails[k];
      std::snprintf(t.numberText, sizeof t.numberText, "%d", r.element->cardNum);
      t.number.SetText(t.numberText);
      HudInvoke(t.picture, "SET_ImageDataString", {movie::Value(r.element->imagePath ? r.element->imagePath : "")});
      HudInvoke(t.picture, "ANIM_ImageBox_Show", {});
      HudInvoke(clip, "SET_RequirementQuantity",
             {movie::Value(static_cast<int32_t>(k)), movie::Value(static_cast<double>(r.needed)),
              movie::Value(static_cast<double>(r.held))});
    }
    // An advance shows as locked only while it is not completed, has at least one known element
    // and the card book's explanation has run. An element is locked while none is held, and other
    // types never are.
    locked = !IsAdvanceCompleted(row) && requirementCount > 0 && HudEventFlags::IsSet(kBookIntroFlag);
  } else if (row.typeId == CARD_TYPE_ELEMENT) {
    locked = held(cardHash) == 0;
  }
  HudInvoke(clip, "SET_CardType",
         {movie::Value(typeValue), movie::Value(false), movie::Value(locked), movie::Value(row.isRare == 1)});
}

void CardView::SupplyElements(uint32_t element, int32_t spent) {
  // The place sent is the one in the row, or -1 when the card does not list the element. The
  // counts are looked up by hash instead, because the requirements are packed, and stay 0 when
  // nothing matches.
  const int index = card ? elementIndex(*card, element) : -1;
  uint32_t needed = 0, have = 0;
  for (uint32_t k = 0; index >= 0 && k < requirementCount; ++k)
    if (requirements[k].element && requirements[k].element->unlock == element) {
      needed = requirements[k].needed;
      have = requirements[k].held;
      break;
    }
  HudInvoke(clip, "ANIM_SupplyElements",
         {movie::Value(static_cast<int32_t>(index)), movie::Value(static_cast<double>(needed)),
          movie::Value(static_cast<double>(have)), movie::Value(spent)});
}

void CardView::PlayElementUsed() { HudInvoke(clip, "ANIM_ElementUsed", {}); }

void CardView::PlayLock() {
  if (requirementCount > 0) HudInvoke(clip, "ANIM_Lock", {});
}

void CardView::PlayAdvanceCompleted() {
  if (requirementCount > 0) HudInvoke(clip, "ANIM_AdvanceCompleted", {});
}

// ---- the controller -------------------------------------------------------------------------------

void NewCardController::RegisterCardExaminer(const movie::Value& clip) {
  examiner = clip;
  registered = true;
  cardGet = HudMemberPath(examiner, {"obj_CardGet"});
  newCardAnchor.Bind(examiner, "anchor_NewCardTarget");
  advanceAnchor.Bind(examiner, "anchor_AdvanceTarget");
  elementAnchor.Bind(examiner, "anchor_ElementTarget");
  // The element and the main card sit in separate tween clips with the same inner path, so each
  // view can be animated without moving the other.
  elementView.Register(HudMemberPath(examiner, {"obj_TweenElem", "mov_AnimWrapper", "mov_CardForAnim", "obj_Card"}));
  mainView.Register(HudMemberPath(examiner, {"obj_TweenCard", "mov_AnimWrapper", "mov_CardForAnim", "obj_Card"}));
  static const char* const kBacks[NEW_CARD_DECK_BACKS] = {"obj_Back1", "obj_Back2", "obj_Back3", "obj_Back4",
                                                          "obj_Back5"};
  for (int k = 0; k < NEW_CARD_DECK_BACKS; ++k) deckBacks[k] = HudMemberPath(examiner, {kBacks[k]});
}

void NewCardController::QueueCard(uint32_t card) {
  // Noted for the tests of the card award, which follow what it queued.
  SeamNote("NewCardController::QueueCard", card);
  queue.push_back(card);
  // Sorted on each insertion so that NextCard can simply take the back. The same card may be
  // queued more than once, and QueuedCount counts each copy.
  std::stable_sort(queue.begin(), queue.end(), queuedBefore);
}

uint32_t NewCardController::NextCard() {
  // 0 means the queue is empty; CardRowOf treats the same value as no card.
  if (queue.empty()) return 0;
  const uint32_t card = queue.back();
  queue.pop_back();
  qxcrt::printf("HUD TARGETSTATE NEW CARD %x.\n", card);
  return card;
}

int32_t NewCardController::QueuedCount(uint32_t card) const {
  return static_cast<int32_t>(std::count(queue.begin(), queue.end(), card));
}

void NewCardController::ShowDeck(int32_t n) {
  // Out-of-range counts are clamped, so a longer queue just shows the full deck. With n = 2 the
  // first two backs are visible and the rest are hidden.
  n = std::clamp(n, 0, NEW_CARD_DECK_BACKS);
  for (int k = 0; k < NEW_CARD_DECK_BACKS; ++k)
    if (deckBacks[k].IsObject()) deckBacks[k].SetMember("visible", movie::Value(k < n));
}

// Gives the first advance in table order that is held, not completed and still short of this
// element, or 0. An advance still in the queue is passed over until it has been taken out. Whether
// the element itself is held is not tested here.
uint32_t NewCardController::FindAdvanceForElement(uint32_t element) const {
  for (const RewardRow& row : gBootTables.rewards) {
    if (row.unlock == 0 || row.typeId != CARD_TYPE_ADVANCE || held(row.unlock) == 0) continue;
    if (IsAdvanceCompleted(row) || QueuedCount(row.unlock) != 0) continue;
    if (CanAcceptElement(row, element)) return row.unlock;
  }
  return 0;
}

// The reverse search: the first element in row order that is held, still needed and not waiting in
// the queue. It does not test that the advance is held; SpendElement does.
uint32_t NewCardController::FindElementForAdvance(uint32_t card) const {
  const RewardRow* row = CardRowOf(card);
  if (!row || IsAdvanceCompleted(*row)) return 0;
  for (uint32_t element : row->element)
    if (element != 0 && held(element) > 0 && CanAcceptElement(*row, element) && QueuedCount(element) == 0)
      return element;
  return 0;
}

// Tells whether the held advance has all its elements, that is, whether it is ready to be traded.
// IsAdvanceCompleted asks the other question, whether that trade has already happened.
bool NewCardController::IsAdvanceComplete(uint32_t card) const {
  const RewardRow* row = CardRowOf(card);
  if (!row || held(card) == 0) return false;
  for (int k = 0; k < CARD_VIEW_REQUIREMENTS; ++k)
    if (row->element[k] != 0 && held(GetElementItemHash(card, row->element[k])) < elementCount(*row, k)) return false;
  return true;
}

// Returns how many elements were given, or 0 when nothing was applied; each refusal leaves a log
// line.
int32_t NewCardController::SpendElement() {
  const uint32_t e = elementView.cardHash;
  const uint32_t a = mainView.cardHash;
  const RewardRow* row = CardRowOf(a);
  const int k = row && row->typeId == CARD_TYPE_ADVANCE ? elementIndex(*row, e) : -1;
  if (k < 0) {
    LogPrint(LOG_FLASH, "NewCardController::SpendElement: This element is not a part of this advance card");
    return 0;
  }
  const uint32_t combo = GetElementItemHash(a, e);
  const uint32_t need = elementCount(*row, k);
  const uint32_t given = held(combo);
  // Also guards the subtraction below: with need 2 and given 3 the unsigned difference would wrap
  // to a huge number.
  if (held(a) == 0 || given >= need) {
    LogPrint(LOG_FLASH, "NewCardController::SpendElement: Missing one half of the equation");
    return 0;
  }
  // Gives as many as are held but no more than are missing: need 5, given 3 and 4 held makes n =
  // 2, and two elements stay with the player.
  const auto n = static_cast<int32_t>(std::min(held(e), need - given));
  // Both halves are checked before either count changes: an element is never consumed without
  // reaching its advance card.
  if (!CanAcquireItem(combo, n)) {
    LogPrint(LOG_FLASH, "NewCardController::SpendElement: The advance card can take no more of this element; nothing spent");
    return 0;
  }
  if (!ConsumeItem(e, n)) {
    LogPrint(LOG_FLASH, "NewCardController::SpendElement: Failed to consume card");
    return 0;
  }
  if (!AcquireItem(combo, n)) {
    LogPrint(LOG_FLASH,
             "NewCardController::SpendElement: Agh! A terrible thing occurred! We have consumed an element without "
             "applying it to the advance");
    LogPrint(LOG_FLASH, "NewCardController::SpendElement: Failed to consume card");
    return 0;
  }
  rebuildBookIndex();
  LogPrint(LOG_FLASH,
           "NewCardController::SpendElement: BOOM! Successfully bought combo_hash %d for advance_hash/element_hash "
           "%d/%d!",
           static_cast<int32_t>(combo), static_cast<int32_t>(a), static_cast<int32_t>(e));
  return n;
}

bool NewCardController::SpendCombosOnCompletedCard(uint32_t card) {
  static const char kNotAllBits[] =
      "NewCardController::SpendCombosOnCompletedCard: This advance card does not have all its bits";
  const RewardRow* row = CardRowOf(card);
  if (!row) return false;
  if (!IsAdvanceComplete(card)) {
    LogPrint(LOG_FLASH, "%s", kNotAllBits);
    return false;
  }
  // What each combo key gives up; an element listed twice takes both counts from its one key.
  uint32_t combos[CARD_VIEW_REQUIREMENTS] = {};
  uint32_t spend[CARD_VIEW_REQUIREMENTS] = {};
  for (int k = 0; k < CARD_VIEW_REQUIREMENTS; ++k) {
    if (row->element[k] == 0) continue;
    combos[k] = GetElementItemHash(card, row->element[k]);
    // Adds the count to the first place with the same key. An element in places 0 and 2 with
    // counts 2 and 1 gives spend[0] = 3 and spend[2] = 0, so the checks and the spending below see
    // the key once with its full amount.
    for (int j = 0; j <= k; ++j)
      if (combos[j] == combos[k]) {
        spend[j] += elementCount(*row, k);
        break;
      }
  }
  const uint32_t completed = CompletedCardKey(*row);
  // Everything is tested before the first item is consumed, so a refusal here costs the player
  // nothing.
  bool possible = held(card) >= 1 && CanAcquireItem(completed, 1);
  for (int k = 0; k < CARD_VIEW_REQUIREMENTS && possible; ++k)
    if (spend[k] > 0) possible = held(combos[k]) >= spend[k];
  if (!possible) {
    LogPrint(LOG_FLASH,
             "NewCardController::SpendCombosOnCompletedCard: The completed card %x can not be acquired; nothing was "
             "spent",
             completed);
    return false;
  }
  bool ok = true;
  for (int k = 0; k < CARD_VIEW_REQUIREMENTS && ok; ++k)
    if (spend[k] > 0) ok = ConsumeItem(combos[k], static_cast<int32_t>(spend[k]));
  // The order matters: the combined items go first, then the card, and the completed key is
  // acquired only if both succeeded. It is the key IsAdvanceCompleted looks up.
  if (ok && ConsumeItem(card, 1) && AcquireItem(completed, 1)) {
    rebuildBookIndex();
    ClaimKey(completed);
    return true;
  }
  LogPrint(LOG_FLASH,
           "NewCardController::SpendCombosOnCompletedCard: AGH! We failed to build a complete card! Everything is "
           "ruined! C=%d A=%d",
           static_cast<int32_t>(completed), static_cast<int32_t>(card));
  LogPrint(LOG_FLASH, "%s", kNotAllBits);
  return false;
}

NewCardController* GetNewCardController() {
  // Never null, but the object changes when the HUD comes or goes, and cards queued on one
  // controller are not carried over to the other here. Fetch it anew instead of keeping the
  // pointer.
  return gFrame.Hud ? &gFrame.Hud->scrapbook.newCards : &g_detached;
}
