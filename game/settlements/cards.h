// Cards: progress collected in the player's scrapbook. A card is the one-at-a-time hash of its
// unlock name; giving it claims that key, counts one acquisition of it as an item (the item limits
// decide how many may be held), queues it for the HUD's award animation and pays what the Special
// Cards table lists for it: gems, belief, a name for the player's followers and new followers.
// The card "Card_RandomAdvance" stands for a card drawn from those the player may get next; a
// combination card pays its elements. Cards given by kind are picked by the HUD
// (hud/card_picks.h).
//
// Names that enter the follower name pool (a name card pays out the pending name, which the name
// dialog, the match hub and command lines set) are cut to NAME_TEXT_MAX bytes and kept as text.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t CARD_KIND_COMBINATION = 2;
constexpr int CARD_ELEMENTS = 3;
// A combination's element is given at most this many times, whatever its count column says.
constexpr int32_t CARD_ELEMENT_COUNT_MAX = 256;
// Random advance cards are drawn of this kind, at level offsets 0 up to this one.
constexpr int32_t RANDOM_CARD_KIND = 4;
constexpr int32_t RANDOM_CARD_LEVEL_OFFSETS = 4;
// Item limits of an element item: no stock or acquisition limit to speak of.
constexpr int32_t CARD_ELEMENT_ITEM_LIMIT = 0x0FFFFFFF;
// Bytes of a follower name, its terminator included.
constexpr int NAME_TEXT_MAX = 64;

// The card id that stands for a random advance card, and the Special Cards "Extra" tag of a name.
uint32_t RandomAdvanceCard();
uint32_t WinNameTag();

// Gives the card (a random advance card draws one first). False only when no card was drawn; a
// card that can no longer be acquired still has its key claimed, but shows and pays nothing.
bool GiveCard(uint32_t card);
bool GiveCardByHash(uint32_t card);
bool GiveCardByName(const char* name);
// Gives the card of the first Rewards row with that card number; with withElements, a
// combination card's elements after it, each as often as its count says.
void GiveCardById(int32_t cardNumber, bool withElements);
// What the card pays: gems and belief of its last Special Cards rows that give any, and one
// follower per "WinName" row on top of the rows' followers. The card kind: 2 for a random
// advance card, else the card's "Type ID"; -1 for a card the Rewards table does not hold.
int32_t GetCardRewards(uint32_t card, int32_t* gems, int32_t* belief, int32_t* followers);
// The item of one element of a combination card: the hash of the two ids' little-endian bytes,
// given unlimited item limits the first time it is asked for.
uint32_t GetElementItemHash(uint32_t card, uint32_t element);

// The name a name card will add to the pool: set by the name dialog, the match hub and command
// lines; cut to NAME_TEXT_MAX - 1 bytes (never inside a UTF-8 sequence). A null text empties it.
void SetPendingName(const char* name);
const char* GetPendingName();

// The id the next new name will get at the least (the save keeps it, so ids are never reused).
uint32_t GetNextNameId();
void SetNextNameId(uint32_t id);

// The follower name pool's two look-ups (the pool itself is level/names.h's).
struct NamePool {
  // The first id in id order whose name equals this one, letter case aside; 0 when none.
  static uint32_t FindByName(const char* name);
  // A new id (never one given before), or 0 for a null or empty name or one the pool holds in any
  // letter case. A name longer than NAME_TEXT_MAX - 1 bytes is cut.
  static uint32_t Add(const char* name);
};
