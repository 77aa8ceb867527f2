// The card book ("OBJ_Scrapbook", and its card-get view "OBJ_CardGet"): the player's collection
// of cards by era, the new cards as they are won, and the steps by which element cards are spent
// into advance cards. Every visible step is an animation of the movie that the book starts and then
// waits for with its tween; a small state machine strings the steps together, driven by requests
// (from the movie's commands, the HUD's focus and the book's own decisions).
//
// A newly shown card, a spent element and an examined card wait for the player's tap; a tap counts
// only once the card's animation is past 70 %, and the book decides what follows at the end of the
// step. With "Scaleform_IsFastCardAnims" non-zero every state change waits only 0.1 s.
//
// Commands the movie sends with the wrong arguments are logged and ignored, and slot names other
// than the eight the pages have change nothing.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "hud/book_pages.h"
#include "hud/hud_panel.h"
#include "hud/hud_text.h"
#include "hud/new_cards.h"
#include "hud/scrapbook_index.h"
#include "flash/movie.h"

class HudManager;

enum ScrapbookState : int32_t {
  SCRAPBOOK_CLOSED = 0,
  SCRAPBOOK_CARD_SHOWN = 1,
  SCRAPBOOK_CARD_TOSSED = 2,
  SCRAPBOOK_ELEMENT_SHOWN = 3,
  SCRAPBOOK_ELEMENT_SPENT = 4,
  SCRAPBOOK_FIRST_OPENING = 5,
  SCRAPBOOK_PLACING_CARD = 6,
  SCRAPBOOK_LEVEL_UP = 7,
  SCRAPBOOK_CARD_PLACED = 8,
  SCRAPBOOK_BOOK_OPEN = 9,
  SCRAPBOOK_FLIPPING = 10,
  SCRAPBOOK_STORE_OPEN = 11,
  SCRAPBOOK_CARD_EXAMINED = 12,
  SCRAPBOOK_CARD_RETURNING = 13,
};

enum ScrapbookRequest : int32_t {
  SCRAPBOOK_NO_REQUEST = 0,
  SCRAPBOOK_SHOW_NEW_CARD = 1,
  SCRAPBOOK_SHOW_ADVANCE = 2,
  SCRAPBOOK_SHOW_ELEMENT = 3,
  SCRAPBOOK_LOCK_CARD = 4,
  SCRAPBOOK_SPEND_ELEMENT = 5,
  SCRAPBOOK_PLACE_CARD = 6,
  SCRAPBOOK_PLACE_COMPLETED_CARD = 7,
  SCRAPBOOK_OPEN_BOOK = 8,
  SCRAPBOOK_DISMISS = 10,
  SCRAPBOOK_OPEN_STORE = 11,
  SCRAPBOOK_CLOSE_STORE = 12,
  SCRAPBOOK_PURCHASE = 13,
  SCRAPBOOK_FLIP_BACK = 14,
  SCRAPBOOK_FLIP_FORWARD = 15,
  SCRAPBOOK_EXAMINE = 16,
  SCRAPBOOK_SKIP = 17,
};

// The sound events of the book.
namespace ScrapbookSound {
constexpr uint32_t kNewCardShown = 1878093901u;
constexpr uint32_t kBookOpens = 2483936786u;
constexpr uint32_t kAdvanceShown = 1822497420u;
constexpr uint32_t kTossedLast = 2154467005u;
constexpr uint32_t kTossedMore = 2522510101u;  // also: the next new card shown
constexpr uint32_t kElementKept = 3508406952u;
constexpr uint32_t kElementUsed = 4192348982u;
constexpr uint32_t kPageFlip = 2686176954u;
constexpr uint32_t kCardPlaced = 816541697u;  // also: an examined card shrinks back
constexpr uint32_t kBookCloses = 1647459910u;
constexpr uint32_t kCardExamined = 1672222324u;
}  // namespace ScrapbookSound

// The HUD event-flag keys of the book's flows.
constexpr int32_t SCRAPBOOK_FLAG_OPENED = 2;       // the book has been opened once (its preface was shown)
constexpr int32_t SCRAPBOOK_FLAG_PLACED = 3;       // a first card has been placed
constexpr int32_t SCRAPBOOK_FLAG_LOCK_SHOWN = 4;   // a first advance card has been shown locked
constexpr int32_t SCRAPBOOK_FLAG_FIRST_DONE = 5;   // the first placing has ended in the open book

constexpr float SCRAPBOOK_FAST_STEP_SECONDS = 0.1f;
constexpr float SCRAPBOOK_TAP_PROGRESS = 0.7f;
constexpr int SCRAPBOOK_TYPING_LINES = 4;
constexpr int SCRAPBOOK_INDEX_LINES = 16;
constexpr int SCRAPBOOK_TEXT_BYTES = 600;  // a title or counter text: two names of up to 255 bytes

class Scrapbook : public HudPanel {
 public:
  Scrapbook() : HudPanel("Scrapbook") {}

  // Set once by the HUD manager that owns the book.
  void SetOwner(HudManager* owner) { hud_ = owner; }

  // The movie's calls for "OBJ_Scrapbook" and "OBJ_CardGet".
  void OnCommand(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  // Once a frame: the tween, the decision, then the current state's step.
  void Update(float dt);
  // Mode 1 opens (from the sprite GUI and the book icon), 2 only closes, 0 only opens.
  void HandleRequest(int32_t mode);
  bool WantsFocus() const;
  // The index rebuilt at once (the HUD's test call, the panels' reset, a spent element).
  void RebuildIndex() { index.Rebuild(); }
  int32_t GetLevel() const { return static_cast<int32_t>(index.level); }

  bool Flip(int32_t delta);
  void SlotCommand(int32_t request, const char* slotName);
  void Tap();
  // True when a click on the card would move the card flow on now: during the book's first
  // opening (it skips), or a card or element on show once its show is far enough along.
  bool CardTakesClick() const;
  void ShowCardInfo();

  // The book's pages (book_pages.cpp): binding the book's clips, and filling the double page of an
  // index entry.
  void RegisterBook(const movie::Value& book);
  void ShowPage(uint32_t entry);

  void EnterState(int32_t s, float seconds);
  void NextSubstep(float seconds);
  // True when it took a decision that ends this frame's update.
  bool Decide();
  // A tap now would advance the card or element on show.
  bool TapTaken() const;

  uint32_t substep = 0;
  uint32_t flipPhase = 0;
  ScrapbookIndex index;
  bool openRequested = false;
  uint32_t currentEntry = 0;
  uint32_t flipTarget = 0;
  BookPage pages[2];  // SCRAPBOOK_LEFT, SCRAPBOOK_RIGHT
  CommandmentsPanel commandments;
  NewCardController newCards;
  uint32_t firstEntry = 0;
  BookSlot* examined = nullptr;
  BookSlot* previous = nullptr;
  bool autoAdvance = false;
  bool cornerShown = false;
  int32_t spentCount = 0;

  // The book's bound clips and texts.
  movie::Value contentLeft, contentRight;
  movie::Value blurbClip, indexClip;
  HudTextField eraBlurb, eraCounter;
  HudTextField typingLines[SCRAPBOOK_TYPING_LINES];
  struct IndexLine {
    movie::Value clip;
    HudTextField number, text;
    char numberText[12] = {};
  };
  IndexLine indexLines[SCRAPBOOK_INDEX_LINES];
  char leftTitleText[SCRAPBOOK_TEXT_BYTES] = {};
  char rightTitleText[SCRAPBOOK_TEXT_BYTES] = {};
  char blurbText[2048] = {};
  char counterText[SCRAPBOOK_TEXT_BYTES] = {};

 private:
  void StepState();
  void ShowDrawnCard();
  void StepClosed(int32_t request);
  void StepCardShown(int32_t request);
  void StepElementSpent();
  void StepFirstOpening();
  void StepPlacingCard();
  void StepLevelUp();
  void StepCardPlaced();
  void StepBookOpen();
  void StepFlipping();
  int32_t TakeRequest();
  bool Idle() const { return !tween.IsRunning(); }
  void OpenBookAt(BookSlot* slot, uint32_t entry);
  void StartFlip(bool forward);
  void PostSound(uint32_t event) const;
  // The card-get clip animated from one anchor to another: the move's dx, dy.
  void InvokeMove(const char* function, FlashAnchor& from, FlashAnchor& to);
  FlashAnchor* BookIconAnchor();
  BookSlot* SlotByName(const char* name);
  void ShowPreface(const ScrapbookEntry& entry);
  void ShowChapter(const ScrapbookEntry& entry, uint32_t leftNumber, uint32_t rightNumber);

  HudManager* hud_ = nullptr;
  bool loggedUnregistered_ = false;
};
