// The new card flow: every card the player receives is queued here and later presented by the
// card book's card-get view, and the rules that view applies to cards: element cards ("Type ID" 1)
// are spent into advance cards ("Type ID" 2) in fixed counts, counted under a combo key per
// advance card and element, and a complete advance card turns into its "_COMPLETED" key.
//
// CardView shows one card row of the Rewards table (texts, picture, element requirements) on a
// card clip of the movie; the card-get view has two (the main card and the element flying into
// it), each store slot and each book page slot one.
//
// Spending never leaves the counts half changed: SpendElement and SpendCombosOnCompletedCard
// check every count and limit before they change any, so an element is never consumed without
// reaching its advance card, and a card is never used up without becoming its completed form.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "hud/hud_coords.h"
#include "hud/hud_text.h"
#include "flash/movie.h"
#include "qxcrt/qxcrt.h"

struct RewardRow;

constexpr int32_t CARD_TYPE_ELEMENT = 1;
constexpr int32_t CARD_TYPE_ADVANCE = 2;
constexpr int CARD_VIEW_REQUIREMENTS = 3;
constexpr int NEW_CARD_DECK_BACKS = 5;
// The value "SET_CardType" sends for a row of a type the movie does not know.
constexpr int32_t CARD_TYPE_VALUE_OTHER = 2;

// The card's row of the Rewards table; null for 0 and for a card the table does not hold.
const RewardRow* CardRowOf(uint32_t card);
// The key an advance card becomes once complete: the hash of its unlock name and "_COMPLETED".
uint32_t CompletedCardKey(const RewardRow& row);
// The player has the advance card's completed key.
bool IsAdvanceCompleted(const RewardRow& row);
// True when the row is an advance card listing the element, and the element's combo count is
// still below what the card needs of it.
bool CanAcceptElement(const RewardRow& row, uint32_t element);

class CardView {
 public:
  struct Thumbnail {
    movie::Value picture;  // "obj_PrereqImage"
    HudTextField number;
    char numberText[16] = {};
  };
  struct Requirement {
    uint32_t held = 0;
    uint32_t needed = 0;
    const RewardRow* element = nullptr;
  };

  // Binds the card clip's texts, requirement thumbnails and used mark, then refreshes.
  void Register(const movie::Value& cardClip);
  // Shows the card: true for a card of the table. An unknown card goes to the error display as
  // "Bad card data." and leaves the view empty; card 0 empties it.
  bool SetCard(uint32_t card);
  // Sends the shown card to the movie (only while registered and showing a card).
  void Refresh();
  // Plays the element's arrival on the shown advance card: the element's place among the card's
  // elements (-1 and counts 0 when it lists no such element), needed, held and the number spent.
  void SupplyElements(uint32_t element, int32_t spent);
  void PlayElementUsed();
  // Both only when the view shows at least one requirement.
  void PlayLock();
  void PlayAdvanceCompleted();

  bool registered = false;
  bool hasCard = false;
  uint32_t cardHash = 0;
  const RewardRow* card = nullptr;
  movie::Value clip;
  HudTextField number, title, hint, description, effect;
  char numberText[16] = {};
  movie::Value used, requirementsClip;
  Thumbnail thumbnails[CARD_VIEW_REQUIREMENTS];
  uint32_t requirementCount = 0;
  Requirement requirements[CARD_VIEW_REQUIREMENTS];
};

class NewCardController {
 public:
  // Binds the examiner clip's card-get clip, anchors, the two card views and the deck backs.
  void RegisterCardExaminer(const movie::Value& examiner);
  // Queues a card the player received; the queue stays sorted so the next card is at its end.
  void QueueCard(uint32_t card);
  // Takes the card at the end of the queue; the caller checks first that there is one.
  uint32_t NextCard();
  bool HasQueuedCards() const { return registered && !queue.empty(); }
  int32_t QueuedCount(uint32_t card) const;
  // Shows the first n deck backs (at most five) and hides the others.
  void ShowDeck(int32_t n);
  // The first held advance card, not completed and not queued, that can take the element; 0 none.
  uint32_t FindAdvanceForElement(uint32_t element) const;
  // The first held element of the advance card, not queued, that the card can take; 0 none.
  uint32_t FindElementForAdvance(uint32_t card) const;
  // Held, and every listed element's combo count has reached its count.
  bool IsAdvanceComplete(uint32_t card) const;
  // Spends the element view's card into the main view's card; the number spent.
  int32_t SpendElement();
  // Turns a complete advance card into its completed key; true on success.
  bool SpendCombosOnCompletedCard(uint32_t card);

  bool registered = false;
  movie::Value examiner;
  movie::Value cardGet;  // "obj_CardGet"
  movie::Value deckBacks[NEW_CARD_DECK_BACKS];
  FlashAnchor newCardAnchor, advanceAnchor, elementAnchor;
  CardView mainView;
  CardView elementView;
  std::vector<uint32_t, qxcrt::Allocator<uint32_t>> queue;
};

// The controller of the one HUD's card book; a detached one, shown by nobody, while there is no
// HUD.
NewCardController* GetNewCardController();
