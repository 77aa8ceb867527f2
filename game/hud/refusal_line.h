// The refusal line: a press the game turns down (a sculpt or a power without the belief for it, a
// double-click sculpt not yet unlocked, outside the influence, or whose block springs back since
// homes stand in the way or no step of the land lies beside it, the card book held by a waiting
// card, a gem offer whose price the wallet lacks, a click on a temple of the player's that its
// followers have not finished, a power's key behind a screen on which no power acts, a shaping
// drag that strayed so far that the view followed it and the shape went back) says why in one
// short line of the HUD movie ("root.mov_Refusal"), where it would otherwise do nothing at all.
// The line stands for REFUSAL_LINE_SECONDS, a new refusal taking its place.
//
// Application thread only.
#pragma once

#include "flash/movie.h"

constexpr float REFUSAL_LINE_SECONDS = 3.0f;

// The refusals' texts, one a kind, so a test reads the same words the player does.
extern const char* const REFUSAL_SCULPT_NO_BELIEF;
extern const char* const REFUSAL_DOUBLE_CLICK_LOCKED;
extern const char* const REFUSAL_OUTSIDE_INFLUENCE;
extern const char* const REFUSAL_POWER_NO_BELIEF;
extern const char* const REFUSAL_POWER_NO_GEMS;
extern const char* const REFUSAL_BOOST_NO_GEMS;
extern const char* const REFUSAL_CARD_WAITS;
extern const char* const REFUSAL_TEMPLE_UNFINISHED;
extern const char* const REFUSAL_SCULPT_PANNED;
extern const char* const REFUSAL_SMART_HOMES;
extern const char* const REFUSAL_SMART_NO_STEP;
extern const char* const REFUSAL_POWER_NOT_HERE;
extern const char* const REFUSAL_RESULTS_WAIT;

class RefusalLine {
 public:
  // Shows the text on the root's line (logged either way, so a game without a movie still says it).
  void Show(movie::Value& root, const char* text);
  // Hides the line once its time is up.
  void Update(movie::Value& root, float dt);

  float left = 0.0f;  // seconds the line still stands; 0 hidden
  const char* shown = nullptr;
};

// The one HUD's line (nothing but the log line without a HUD).
void ShowRefusalLine(const char* text);
