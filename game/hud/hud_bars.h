// The two HUD panels that are up through most of play: the gems counter ("OBJ_Gems"), the
// wallet's gems with a click that opens and closes the store, and the population bar
// ("OBJ_Population" with the tiny card "OBJ_TinyCard"), the followers on their way to the next
// player level, the book icon that opens the card book and, while a level-up waits, the tiny card
// the player clicks to collect it.
//
// Both take the HUD manager's display requests (1 hide, 2 show) and play a one-second animation
// for every change; a request made during one waits for it to end. The bar's states: 0 hidden,
// 1 shown, 2 tiny card out; its own request 3 takes the card out, and it asks for that itself
// whenever a level-up is pending while it is shown.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "hud/hud_coords.h"
#include "hud/hud_panel.h"
#include "hud/hud_text.h"
#include "hud/hud_tween.h"
#include "flash/movie.h"

struct PlayerLevelView;

constexpr float HUD_BAR_STEP_SECONDS = 1.0f;  // every show, hide and card step of the two panels
constexpr int64_t GEMS_COUNT_LIMIT = 999999999;

enum HudBarRequest : int32_t {
  HUD_BAR_HIDE = 1,
  HUD_BAR_SHOW = 2,
  HUD_BAR_CARD_OUT = 3,  // the population bar's own
};

enum PopulationBarState : int32_t {
  POPULATION_BAR_HIDDEN = 0,
  POPULATION_BAR_SHOWN = 1,
  POPULATION_BAR_CARD_OUT = 2,
};

// The close button of the population bar, as last sent.
constexpr int32_t CLOSE_BUTTON_UNSENT = 0;
constexpr int32_t CLOSE_BUTTON_SHOWN = 1;
constexpr int32_t CLOSE_BUTTON_HIDDEN = 2;

class GemsCounter : public HudPanel {
 public:
  GemsCounter() : HudPanel("GemsCounter") {}

  // "Register" with the counter's clip, "ClickEvent".
  void OnCommand(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  void Update(float dt);

  int64_t lastGems = 0;  // -1 once shown, so the count is written again
  bool gemsChanged = false;
  HudTween nudgeTween;
  int32_t lastOffset = 0;  // the "x" last sent
  HudTextField count;
};

class PopulationBarController : public HudPanel {
 public:
  PopulationBarController() : HudPanel("PopulationBarController") {}

  // "OBJ_Population": "Register" with the bar's clip, "ClickEvent", "Click_Close";
  // "OBJ_TinyCard": "Register" with the card's clip, "ClickEvent".
  void OnCommand(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  void Update(float dt);
  // The book icon or the tiny card clicked: shown, the book opens; card out, the level-ups are
  // collected and the bar comes back.
  void Click();

  int32_t cardOut = 0;  // 1 while the tiny card is out
  HudTextField cardNumber;
  // The card book flew a new card to the book icon: the bar plays its receiving animation.
  bool receiveCardPending = false;
  bool populationChanged = false;
  bool maximumChanged = false;
  HudTween nudgeTween;
  int32_t closeButton = CLOSE_BUTTON_UNSENT;
  // The book icon ("anchor_BookIcon" of the bar clip), where the card book flies new cards.
  FlashAnchor bookIcon;
  struct TinyCard {
    bool registered = false;
    movie::Value clip;
  } tinyCard;

 private:
  void Step(int32_t request);
  char cardNumberText_[16] = {};
  // The next rank's card and threshold last sent: the bar sends them again whenever they change
  // (a save loaded, the rank table read after the bar came in), not only when it comes in.
  uint32_t sentRewardCard_ = 0;
  int32_t sentThreshold_ = -1;
  // Whether a rank's card waited when the fill was last sent: the fill stands full while one does
  // and follows the count again once none does, which the count alone need not change.
  bool sentCardWaits_ = false;
};

// The gem count as the counter writes it: held within +-999,999,999, then "%d" below 10,000, else
// thousands with "k" and from 9,990,000 millions with "m". The text stays valid until the next
// number text.
const char* SetGemsCountText(HudTextField& field, int64_t gems);
// How far the bar is filled: 1 while a level-up waits; otherwise, over a level of some width, the
// followers past its start over that width; else the followers over the next threshold; else 0.
// Always within 0..1.
float PopulationProgress(const PlayerLevelView& level, bool levelUpPending);
// The tiny card is out (the sprite GUI's spinning-card hint waits on it).
bool IsTinyCardPanelUp();
