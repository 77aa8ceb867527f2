// The info bubble over a house, temple or plot that the player taps or holds: the object's
// ratings, timers and size, and an offer to finish its wait at once for gems. The world input
// names the target (SetTarget); the sprite GUI runs the bubble once a frame (Update), lays it out
// for its drawing (Layout) and pays for it when its button is pressed (Buy).
//
// A tap (mode 1) fades the bubble in, shows it for "Bubble_DisplayLimit" seconds and fades it out
// over "Bubble_FadeSpeed"; a hold (mode 2) keeps it and grows it a stage every "Bubble_HoldLimit"
// seconds (stages 1..4 for a house or plot, stage 5 for a temple); losing the target (another
// target, the camera moving away, a modal dialog, an object that is gone) fades it out over
// "Bubble_FadeSpeedFast". The offer is a belief fill for a complete house, the rest of the build
// for a house or temple being built; "LockBeliefBuyingInHouses" holds every offer back until the
// gem spending was shown ("DisplayGemSpend").
//
// The bubble names its object by pointer and identity; every frame both are checked against the
// world's pools, so a house pulled down or a plot freed while the bubble is up ends the bubble
// rather than being read.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "hud/hud_tables.h"

// Kinds of the bubble's object.
constexpr int32_t BOOST_KIND_NONE = 0;
constexpr int32_t BOOST_KIND_HOUSE_BELIEF = 1;  // a complete house: its belief is filled
constexpr int32_t BOOST_KIND_HOUSE_BUILD = 2;   // a house being built: its build is finished
constexpr int32_t BOOST_KIND_TEMPLE = 3;
constexpr int32_t BOOST_KIND_PLOT = 4;

// Kinds the world input names its target with.
constexpr int32_t BOOST_TARGET_TEMPLE = 0;
constexpr int32_t BOOST_TARGET_ABODE = 1;
constexpr int32_t BOOST_TARGET_PLOT = 7;

constexpr int32_t BOOST_MODE_NONE = 0;
constexpr int32_t BOOST_MODE_TAP = 1;
constexpr int32_t BOOST_MODE_HOLD = 2;

constexpr int32_t BOOST_STAGE_NONE = 0;
constexpr int32_t BOOST_STAGE_TEMPLE = 5;

// An offer needs more than this many seconds of wait (or belief room) to be worth buying.
constexpr float BOOST_MIN_WAIT = 5.0f;
// Pixels between two rating icons in their sprite strip.
constexpr int32_t RATING_ICON_STRIDE = 37;

constexpr uint32_t BOOST_COLOUR_FULL_TIMER = 0xFF8A6A00u;
constexpr uint32_t BOOST_COLOUR_BUBBLE_TIMER = 0xFF5000C0u;
constexpr uint32_t BOOST_COLOUR_PROGRESS = 0xFF30C030u;
constexpr uint32_t BOOST_COLOUR_TEXT = 0xFFFFFFFFu;

constexpr int BOOST_BARS = 2;
constexpr int BOOST_TEXT_BYTES = 64;

// One bar of the bubble: a time in seconds (house and temple) or a size (plot).
struct GemBoostBar {
  bool shown;
  float value;
  uint32_t colour;  // alpha already scaled by the bubble's visibility
};

// What the sprite GUI draws this frame.
struct GemBoostLayout {
  float anchorX, anchorY;  // HUD units, kept inside the screen
  HudSpriteLayout elements[HUD_BUBBLE_KEY_ELEMENTS];
  char title[BOOST_TEXT_BYTES];
  char subtitle[BOOST_TEXT_BYTES];
  char rank[16];
  char capacity[16];
  char price[16];  // empty when nothing is offered
  GemBoostBar bars[BOOST_BARS];
  int32_t ratingColumns[3];  // beauty, height, the third rating
  bool showSigns;            // the ratings' plus and minus signs
  uint32_t textColour;
};

struct GemBoostState {
  int32_t pendingMode;
  void* pendingObject;
  int32_t pendingId;
  int32_t pendingKind;
  void* object;
  int32_t id;
  int32_t kind;
  int32_t currentId;
  int32_t currentKind;
  float visibility;  // 0..1
  float progress;    // 0..1 of the layout's move to the current stage
  bool bubbleSoon;   // a house's belief bubble comes before it is full
  float displayTime;
  float holdTime;
  int32_t stage;
  int32_t beauty, height, thirdRating;
  bool priced;      // an offer stands, whether or not the wallet holds its price
  bool affordable;  // ... and the wallet holds more gems than it costs
  // The sprite GUI's gem counter highlight, 0 or 1: no panel of this build draws a highlight from it.
  float gemHighlight;
  GemBoostLayout layout;
};

class GemBoostOffer {
 public:
  // Kind 1 an abode, 0 a temple, 7 a plot (object: the plot); true. Any other kind, or no
  // object, clears the pending target; false.
  static bool SetTarget(int32_t kind, void* object, int32_t mode);
  // The player let go: a held bubble times out from now as a tapped one does.
  static void ClearHold();
  static void Update(float dt);
  // The price of the offer into *price when one stands for the object (its wait long enough, gem
  // offers not held back), whatever the wallet holds.
  static bool OfferPrice(int64_t* price = nullptr);
  // The price of the offer into *price when it can be bought now.
  static bool CanAfford(int64_t* price = nullptr);
  // Pays the price (TRT_HOUSE_BOOST) and applies it; false, with nothing changed, when the offer
  // cannot be afforded (an offer whose price the wallet lacks says so on the refusal line) or the
  // wallet refuses.
  static bool Buy();
  static bool IsTargetNearFocus();
  static void Layout();
  static const GemBoostState& State();
  // Back to no bubble and no target.
  static void Reset();
};

// The horizontal offset of a rating icon (-3..3) in its sprite strip; 0 for any other rating.
int32_t RatingColumn(int32_t rating);
