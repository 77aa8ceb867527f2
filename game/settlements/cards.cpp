/*
 * Every way of giving a card ends in GiveCard, which settles a random card, claims its key and,
 * only if the item can still be acquired, queues it for the HUD and pays its table rows. The name
 * to be paid out waits in g_cards, so SetPendingName has to run before the name card is given. The
 * same state holds the last name id handed out and the element items whose limits are already set;
 * a game reset clears all three.
 */
#include "settlements/cards.h"

#include <cstring>
#include <set>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/svc_hud.h"
#include "frame/svc_multiplayer.h"
#include "frame/seam_recorder.h"
#include "frame/svc_online.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "frame/card_index.h"
#include "level/names.h"
#include "qxcrt/qxcrt.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "util/hash.h"

namespace {

constexpr int32_t kFollowerKinds = 4;  // normal, red-head, beardy, champion

struct CardsState {
  // Kept terminated by copyName; an empty text means no name is waiting.
  char pendingName[NAME_TEXT_MAX];
  uint32_t lastNameId;  // the last id the pool was given; ids are never reused
  std::set<uint32_t, std::less<uint32_t>, qxcrt::Allocator<uint32_t>> elementItems;  // limits set up
};
CardsState g_cards;

void resetCards() { g_cards = CardsState{}; }
GAME_RESET_HOOK(Cards, resetCards);

// Calls visit(row) for every Special Cards row of the card, in table order; the first row without
// a card ends the table.
template <typename Visit>
void forSpecialRows(uint32_t card, Visit visit) {
  for (const SpecialCardRow& row : gBootTables.specialCards) {
    if (row.name == 0) break;
    if (row.name == card) visit(row);
  }
}

// Up to NAME_TEXT_MAX - 1 bytes of the text, cut before a UTF-8 sequence rather than inside one.
void copyName(char* out, const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  if (length >= NAME_TEXT_MAX) {
    // text[length] is the first byte dropped, and the loop steps back while that is a continuation
    // byte. For a two-byte character at 62 and 63 the cut moves from 63 to 62, so the whole
    // character goes.
    length = NAME_TEXT_MAX - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  if (length) std::memcpy(out, text, length);
  out[length] = 0;
}

// Folds only A to Z; bytes of multi-byte characters must match exactly. The end is tested after
// equality, so a name that is a prefix of the other does not match.
bool sameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    const int lx = x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x;
    const int ly = y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y;
    if (lx != ly) return false;
    if (x == 0) return true;
  }
}

void spawnFollowers(const SpecialCardRow& row) {
  // type and followers come straight from the table, so a bad row is logged and skipped; the
  // card's other rows still pay.
  if (row.type < 0 || row.type >= kFollowerKinds || row.followers < 0) {
    LogPrint(LOG_FLASH, "Special card %x: %d followers of kind %d refused", row.name, row.followers, row.type);
    return;
  }
  if (!G) return;
  // Falls back to player 0 when localPlayer is out of range, so the index below stays inside the
  // array.
  const int32_t player = G->localPlayer >= 0 && G->localPlayer < MAX_PLAYERS ? G->localPlayer : 0;
  const float* at = G->players[player].position;
  SpawnRewardFollowers(at[0], at[1], at[2], row.type, row.followers);
}

void payRewards(uint32_t card) {
  forSpecialRows(card, [](const SpecialCardRow& row) {
    if (row.gems != 0) GainGems(row.gems, TRT_PLAYER_AWARD);
    if (row.belief != 0) GainBeliefWhole(row.belief, TRT_PLAYER_AWARD);
    if (row.extra == WinNameTag()) {
      // The result is not looked at: the pending name is emptied even if the pool refused it. A
      // second name row on the same card therefore finds an empty text and adds nothing.
      NamePool::Add(g_cards.pendingName);
      g_cards.pendingName[0] = 0;
    }
    if (row.followers != 0) spawnFollowers(row);
  });
}

// Tries the level offsets in rising order and stops at the first that yields a card; 0 means none
// did.
uint32_t drawRandomAdvanceCard() {
  uint32_t card = 0;
  for (int32_t offset = 0; offset < RANDOM_CARD_LEVEL_OFFSETS && card == 0; ++offset)
    card = PickRandomCard(RANDOM_CARD_KIND, offset);
  return card;
}

}  // namespace

uint32_t RandomAdvanceCard() { return HashStringId("Card_RandomAdvance"); }
uint32_t WinNameTag() { return QxStringHash("WinName"); }

bool GiveCard(uint32_t card) {
  if (card == RandomAdvanceCard()) card = drawRandomAdvanceCard();
  LogPrint(LOG_FLASH, "GETCARD:: %d, %d", CanAcquireItem(card, 1) ? 1 : 0, GetItemHeldCount(card));
  if (card == 0) {
    LogPrint(LOG_FLASH, "TRIED TO GET A RANDOM ADVANCE CARD BUT FAILED SO QUITTING. error code:98658754\n");
    return false;
  }
  ClaimKey(card);
  // The item limit decides here: a refused acquisition skips both the HUD and the rewards, yet the
  // call still returns true.
  if (AcquireItem(card, 1)) {
    GetNewCardController()->QueueCard(card);
    payRewards(card);
  }
  return true;
}

bool GiveCardByHash(uint32_t card) { return GiveCard(card); }
bool GiveCardByName(const char* name) { return name ? GiveCard(HashStringId(name)) : false; }

void GiveCardById(int32_t cardNumber, bool withElements) {
  const RewardRow* found = nullptr;
  for (const RewardRow& row : gBootTables.rewards)
    if (row.cardNum == cardNumber) {
      found = &row;
      break;
    }
  if (!found) return;
  const RewardRow& row = *found;
  // The result is ignored, so the elements follow even when the combination card itself is past
  // its limit.
  GiveCard(row.unlock);
  if (!withElements || row.typeId != CARD_KIND_COMBINATION) return;
  for (int k = 0; k < CARD_ELEMENTS; ++k) {
    if (row.element[k] == 0) continue;
    int32_t count = row.elementCount[k];
    if (count > CARD_ELEMENT_COUNT_MAX) {
      LogPrint(LOG_FLASH, "Card %d: element count %d cut to %d", cardNumber, count, CARD_ELEMENT_COUNT_MAX);
      count = CARD_ELEMENT_COUNT_MAX;
    }
    // Each copy goes through GiveCard in full, with its own acquisition and rewards. A zero or
    // negative count gives none.
    for (int32_t n = 0; n < count; ++n) GiveCard(row.element[k]);
  }
}

// The three out pointers are written without a check and must not be null. A name row that also
// lists 2 followers counts as 3.
int32_t GetCardRewards(uint32_t card, int32_t* gems, int32_t* belief, int32_t* followers) {
  *gems = *belief = *followers = 0;
  int32_t kind = -1;
  if (card == RandomAdvanceCard()) {
    kind = CARD_KIND_COMBINATION;
  } else {
    const int32_t row = FindCardRow(card);
    if (row >= 0) kind = gBootTables.rewards[row].typeId;
  }
  forSpecialRows(card, [&](const SpecialCardRow& row) {
    if (row.gems != 0) *gems = row.gems;
    if (row.belief != 0) *belief = row.belief;
    if (row.extra == WinNameTag()) ++*followers;
    *followers += row.followers;
  });
  return kind;
}

// The card index enters each card with its "Max Collectable" as its acquisition limit, so that a
// card given again past it shows and pays nothing. A row without a count (an empty cell reads 0,
// or a negative one) sets no limit: no card of the table may become impossible to get.
void SetupCardItemLimits(int32_t row) {
  SeamNote("SetupCardItemLimits", row);
  if (row < 0 || row >= REWARD_ROWS) return;
  const RewardRow& card = gBootTables.rewards[row];
  if (card.unlock == 0) return;
  const int32_t limit = card.maxCollectable > 0 ? card.maxCollectable : CARD_ELEMENT_ITEM_LIMIT;
  SetupItemLimits(card.unlock, limit, limit);
}

uint32_t GetElementItemHash(uint32_t card, uint32_t element) {
  uint8_t bytes[8];
  // The bytes are laid out by shifts instead of copying memory, so the hash is the same on a
  // machine of either byte order.
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(card >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(element >> (8 * i));
  }
  uint32_t state = 0;
  OneAtATimeHashUpdate(&state, bytes, sizeof bytes);
  const uint32_t item = OneAtATimeHashFinal(&state);
  // insert reports true only for a new item, so limits changed later are not overwritten by
  // another look-up.
  if (g_cards.elementItems.insert(item).second)
    SetupItemLimits(item, CARD_ELEMENT_ITEM_LIMIT, CARD_ELEMENT_ITEM_LIMIT);
  return item;
}

void SetPendingName(const char* name) { copyName(g_cards.pendingName, name); }
const char* GetPendingName() { return g_cards.pendingName; }

uint32_t NamePool::FindByName(const char* name) {
  if (!name) return 0;
  for (const auto& [id, entry] : GetNamePool())
    if (entry.text && sameName(entry.text, name)) return id;
  return 0;
}

uint32_t GetNextNameId() { return g_cards.lastNameId + 1; }
// Stores the id before the next one: 8 is kept as 7, and GetNextNameId answers 8 again. An id of 0
// is taken as a fresh start, and the next is 1.
void SetNextNameId(uint32_t id) { g_cards.lastNameId = id ? id - 1 : 0; }

uint32_t NamePool::Add(const char* name) {
  char text[NAME_TEXT_MAX];
  // Cut before the look-up, so two long names that differ only past the cut count as the same
  // name.
  copyName(text, name);
  if (text[0] == 0 || FindByName(text) != 0) return 0;
  uint32_t id = g_cards.lastNameId + 1;
  // Past ids a restored save already holds.
  const auto& pool = GetNamePool();
  // The pool is ordered by id, so its last entry has the highest. With lastNameId 7 and a pool
  // reaching 12, the new id is 13, not 8.
  if (!pool.empty() && pool.rbegin()->first >= id) id = pool.rbegin()->first + 1;
  if (!AddName(id, text, 0)) return 0;
  // Moved on only after AddName succeeded, so a refused name uses up no id.
  g_cards.lastNameId = id;
  return id;
}
