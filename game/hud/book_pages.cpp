/*
 * Fills the scrapbook's pages and its commandments panel in the movie. Setup gives a page its mode
 * and cards, RefreshSlots works out each slot's state from the player's acquisitions and gems, and
 * DisplaySlots writes that to the clips. Data and clips may arrive in either order: a page or
 * panel draws once it is both registered and active, and registering draws what was set before.
 * ParseSlotName turns a slot's short name into the side and index used for the pages.
 */
#include "hud/book_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/svc_online.h"
#include "hud/hud_values.h"
#include "online/acquisitions.h"
#include "settlements/wallet.h"

namespace {

// The order gives each slot its index and has to match kCorners in ParseSlotName, or a name would
// lead to a different card than the one drawn there.
const char* const kSlotClips[SCRAPBOOK_PAGE_SLOTS] = {"mov_EmptySlot_TL", "mov_EmptySlot_TR", "mov_EmptySlot_BL",
                                                      "mov_EmptySlot_BR"};

void bindText(HudTextField& field, const movie::Value& clip, std::initializer_list<const char*> path) {
  field.Bind(HudMemberPath(clip, path));
}

}  // namespace

// ---- a page ---------------------------------------------------------------------------------------

void BookPage::Register(const movie::Value& cornerClip, const movie::Value& contentClip) {
  registered = true;
  corner = cornerClip;
  content = contentClip;
  bindText(title, content, {"txt_CardsTitle", "content"});
  bindText(pageNumber, content, {"txt_PageNum", "content"});
  for (int k = 0; k < SCRAPBOOK_PAGE_SLOTS; ++k) {
    BookSlot& s = slots[k];
    s.clip = HudMemberPath(content, {kSlotClips[k]});
    const movie::Value bubble = HudMemberPath(s.clip, {"mov_BuyCard", "txt_BuyBubble"});
    bindText(s.counter, bubble, {"txt_Counter"});
    bindText(s.cardId, bubble, {"txt_CardID"});
    bindText(s.gemCost, bubble, {"txt_GemCost"});
    bindText(s.cardCount, s.clip, {"txt_CardCount", "content"});
    bindText(s.cardNumber, s.clip, {"txt_CardID", "content"});
    bindText(s.categoryText, s.clip, {"mov_Categories", "txt_Category", "content"});
    if (s.clip.IsObject()) s.anchor.Bind(s.clip, "obj_Anchor");
    const movie::Value card = HudMemberPath(s.clip, {"obj_Card"});
    if (card.IsObject()) s.view.Register(card);
  }
  // Shows slots that were set up before the clips arrived; does nothing while the page has no
  // contents yet.
  DisplaySlots();
}

// A null cards array empties all the slots, since each is then given card 0.
void BookPage::Setup(int32_t pageMode, uint32_t number, const uint32_t cards[SCRAPBOOK_PAGE_SLOTS]) {
  mode = pageMode;
  std::snprintf(pageNumberText, sizeof pageNumberText, "%u", std::min(number, HUD_NUMBER_CAP));
  pageNumber.SetText(pageNumberText);
  for (int k = 0; k < SCRAPBOOK_PAGE_SLOTS; ++k) slots[k].view.SetCard(cards ? cards[k] : 0);
  active = true;
  RefreshSlots();
}

// Works everything out again from the card and the player's current holdings, so it has to run
// after either changes. DisplaySlots alone would repeat the old state.
void BookPage::RefreshSlots() {
  for (BookSlot& s : slots) {
    s.view.Refresh();
    s.buy = BOOK_BUY_NONE;
    s.state = BOOK_SLOT_EMPTY;
    // -1 stands for no number and no count; DisplaySlots leaves the text blank for values below 1.
    // The defaults are set before the row test, so an emptied slot keeps nothing of its last card.
    s.number = -1;
    s.count = -1;
    s.category = 0;
    const RewardRow* row = s.view.hasCard ? s.view.card : nullptr;
    if (!row) continue;
    const uint32_t card = s.view.cardHash;
    const int32_t acquired = GetItemAcquiredCount(card);
    if (mode == BOOK_PAGE_ADVANCES) {
      s.state = acquired > 0 ? BOOK_SLOT_OWNED : BOOK_SLOT_UNSEEN;
      s.number = row->cardNum;
      s.category = row->subtypeId;
    } else if (mode == BOOK_PAGE_CARDS) {
      if (acquired <= 0) {
        s.state = BOOK_SLOT_UNSEEN;
      } else {
        s.state = BOOK_SLOT_OWNED;
        const int32_t held = GetItemHeldCount(card);
        // A single copy shows no count, while three show "3x".
        if (held > 1) s.count = held;
        // Sold out is tested before the price, so a card that can't be acquired again shows as
        // sold out even when the gems would suffice.
        if (row->canBuy != 0)
          s.buy = !CanAcquireItem(card, 1) ? BOOK_BUY_SOLD_OUT
                  : HasGems(row->gemCost)  ? BOOK_BUY_AFFORDABLE
                                           : BOOK_BUY_SHORT;
      }
      s.number = row->cardNum;
    }
  }
  DisplaySlots();
}

void BookPage::DisplaySlots() {
  if (!registered || !active) return;
  for (BookSlot& s : slots) {
    HudInvoke(s.clip, "SETUP_Slot", {movie::Value(s.state), movie::Value(s.buy), movie::Value(s.category)});
    // Values past the movie's categories leave the text as it was.
    if (s.category >= 0 && s.category < BookText::kCategoryCount) s.categoryText.SetText(BookText::kCategories[s.category]);
    if (s.number >= 1) std::snprintf(s.cardNumberText, sizeof s.cardNumberText, "%d", s.number);
    else s.cardNumberText[0] = '\0';
    s.cardNumber.SetText(s.cardNumberText);
    if (s.count >= 1) std::snprintf(s.cardCountText, sizeof s.cardCountText, "%dx", s.count);
    else s.cardCountText[0] = '\0';
    s.cardCount.SetText(s.cardCountText);
    const RewardRow* row = s.view.hasCard ? s.view.card : nullptr;
    // The bubble's texts are written just for an owned card that can be bought. In other slots
    // they keep their last contents.
    if (s.state == BOOK_SLOT_OWNED && row && row->canBuy != 0) {
      std::snprintf(s.cardIdText, sizeof s.cardIdText, "%s %d", BookText::kCard, s.number);
      s.cardId.SetText(s.cardIdText);
      s.counter.SetText("");
      std::snprintf(s.gemCostText, sizeof s.gemCostText, "x%d", row->gemCost);
      s.gemCost.SetText(s.gemCostText);
    }
  }
}

// ---- the commandments -------------------------------------------------------------------------------

void CommandmentsPanel::Register(const movie::Value& panelClip) {
  clip = panelClip;
  textClip = HudMemberPath(clip, {"txt_Commandments"});
  bindText(title, textClip, {"txt_CommTitle", "content"});
  static const char* const kTexts[3] = {"txt_Comm01", "txt_Comm02", "txt_Comm03"};
  for (int k = 0; k < 3; ++k) bindText(texts[k], textClip, {kTexts[k], "content"});
  registered = true;
  Refresh();
}

// Keeps the row pointers and not copies, so the rows have to live as long as the panel may
// refresh. Before registration the values are just stored, and Register shows them.
void CommandmentsPanel::Set(bool show, const CommandmentInfoRow* first, const CommandmentInfoRow* second,
                            const CommandmentInfoRow* third) {
  shown = show;
  rows[0] = first;
  rows[1] = second;
  rows[2] = third;
  active = true;
  if (registered) Refresh();
}

void CommandmentsPanel::Refresh() {
  if (!registered || !active) return;
  // A panel that is not shown gets empty texts; its clip stays as it is.
  title.SetText(shown ? BookText::kCommandments : "");
  for (int k = 0; k < 3; ++k) {
    // A missing row or a row without text clears its line, so the text of an earlier commandment
    // can't remain.
    const char* text = shown && rows[k] && rows[k]->text ? rows[k]->text : "";
    texts[k].SetText(text);
  }
}

// ---- slot names -----------------------------------------------------------------------------------

bool ParseSlotName(const char* name, int32_t* side, int32_t* slot) {
  // With the length fixed at 3, name + 1 is exactly the corner's two letters. "LTR" gives the left
  // page and slot 1. On failure side and slot are left untouched.
  if (!name || std::strlen(name) != 3 || (name[0] != 'L' && name[0] != 'R')) return false;
  static const char* const kCorners[SCRAPBOOK_PAGE_SLOTS] = {"TL", "TR", "BL", "BR"};
  for (int32_t k = 0; k < SCRAPBOOK_PAGE_SLOTS; ++k)
    if (std::strcmp(name + 1, kCorners[k]) == 0) {
      *side = name[0] == 'L' ? SCRAPBOOK_LEFT : SCRAPBOOK_RIGHT;
      *slot = k;
      return true;
    }
  return false;
}
