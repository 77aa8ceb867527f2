// The contract every HUD panel keeps with the HUD manager, the check every panel runs on the
// arguments the movie sends it, and the panels the manager owns.
//
// A panel has a registered flag (set when the movie's "Register" hands it its clip), a current and
// a requested state (0 = closed), a wish to be opened (WantsFocus) and a tween that its steps wait
// on. RequestState logs; SetRequestedState (the scrapbook's, and the display modes of the three
// always-present panels) does not. A panel's own update takes the requested state on its next
// frame.
//
// The panels themselves are controllers of their own (the store hud/store_panel.h, the card book
// hud/scrapbook.h with its new card flow hud/new_cards.h, the card info hud/card_info.h, the gems
// counter and population bar hud/hud_bars.h, the battle bar hud/battle_bar.h, the multiplayer
// panels hud/multiplayer_panel.h and hud/results_panel.h); a panel that only registers its clip
// and takes the state it is asked for can still use this base as it is.
#pragma once
#include <cstdint>

#include "hud/hud_tween.h"
#include "hud/hud_coords.h"
#include "flash/movie.h"

// Checks a call of the movie before a panel reads its arguments. shape has one letter an argument:
// 's' string, 'n' number, 'b' boolean, 'c' clip, '?' anything; a trailing '*' lets more follow.
// A mismatch is logged ("FLASH:: Ignored <object> call: <why>") and answers false.
bool HudCallHasShape(const char* object, const movie::Value* args, uint32_t argCount, const char* shape);
// A member of a clip; undefined when the clip holds nothing or has no such member, so that the
// panels can walk a path of members without checking each step.
inline movie::Value HudMemberOf(const movie::Value& clip, const char* name) {
  movie::Value out;
  if (clip.IsObject()) clip.GetMember(name, &out);
  return out;
}

class HudPanel {
 public:
  explicit HudPanel(const char* name) : name_(name) {}
  HudPanel(const HudPanel&) = delete;
  HudPanel& operator=(const HudPanel&) = delete;

  bool IsIdle() const { return state == 0 && requestedState == 0; }
  bool WantsFocus() const { return wantsFocus; }
  // Logs "MultiplayerController: Requested new State of %d" (every panel logs that text).
  void RequestState(int32_t n);
  void SetRequestedState(int32_t n) { requestedState = n; }
  void Update(float dt);
  // A call of the movie routed to this panel: "Register" (or "Register_<panel>") with its clip
  // registers the panel; every other command is logged and ignored until the panel is built.
  void OnFlashCallback(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  const char* Name() const { return name_; }

  bool registered = false;
  int32_t state = 0;
  int32_t requestedState = 0;
  // The idle form's wish to be opened; a built panel decides for itself.
  bool wantsFocus = false;
  movie::Value clip;  // undefined until "Register"
  HudTween tween;

 private:
  const char* name_;
};
