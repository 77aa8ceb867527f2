// The HUD manager: the game-side owner of the HUD movie ("Scaleform/hud.swf"). It holds the
// movie's root clip, owns one controller a panel, routes every ExternalInterface call of the
// movie to the panel it names, drives the load hand-shake, gives the screen to one panel at a time
// (the focus) and chooses the HUD's visibility from the game's state.
//
// The hand-shake: the movie calls "OBJ_HUD" "Register" with its root clip; 1.0 s later the manager
// invokes "StartLoadStep"; the movie calls "OBJ_HUD" "Load_Complete"; 1.0 s later it invokes
// "SetupLayout" and the layout is ready. Until then no visibility mode, debug state or "TESTCALL"
// is applied; panel updates and panel calls run from the first frame. Nothing is ever applied to a
// root the movie has not registered.
//
// There is one manager (gFrame.Hud): GameMain makes it before the movie loads and deletes it after
// the last frame. UpdateHud runs every frame, also with no display; only RenderHud draws.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "hud/battle_bar.h"
#include "hud/card_info.h"
#include "hud/hud_bars.h"
#include "hud/hud_event_flags.h"
#include "hud/hud_panel.h"
#include "hud/hud_tween.h"
#include "hud/multiplayer_panel.h"
#include "hud/refusal_line.h"
#include "hud/results_panel.h"
#include "hud/scrapbook.h"
#include "hud/store_panel.h"
#include "flash/movie.h"

class CQxScaleformPlayer;

constexpr int32_t HUD_FOCUS_NONE = 0;
constexpr int32_t HUD_FOCUS_MULTIPLAYER = 1;
constexpr int32_t HUD_FOCUS_RESULTS = 2;
constexpr int32_t HUD_FOCUS_SCRAPBOOK = 3;
constexpr int32_t HUD_FOCUS_STORE = 4;
constexpr int32_t HUD_FOCUS_NO_REQUEST = 6;
// The visibility mode in which the HUD's root is hidden (a sprite screen has the screen).
constexpr int32_t HUD_MODE_HIDDEN = 1;
constexpr float HUD_LOAD_STEP_DELAY = 1.0f;  // seconds the movie gets before each load step

class HudManager {
 public:
  HudManager();
  ~HudManager() = default;
  HudManager(const HudManager&) = delete;
  HudManager& operator=(const HudManager&) = delete;

  // Logs the three "SCALEFORM: INIT" steps around handing the player the callback and loading the
  // movie (whose failure the player reports itself).
  void InitMovie(CQxScaleformPlayer* player, const char* path);
  // The dispatch of the movie's calls by object name.
  void OnFlashCallback(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  // One frame: tweens, hand-shake, panels, focus, card info, debug display, visibility.
  void Update(float dt);
  // 1 hidden (splash, in-game menu, GUI off, a dialog fading), 3 versus game, 4 before the level's
  // start, 2 gem spending shown, else 5.
  int32_t GetVisibilityMode() const;
  bool IsActive() const { return focusPanel != HUD_FOCUS_NONE; }
  // False only while the results panel and the card book are both idle.
  bool IsBusy() const { return !(results.IsIdle() && scrapbook.IsIdle()); }
  // A panel holds the focus or a sprite dialog is fading: the world takes no press.
  bool IsModal() const;
  // Escape on the panels that open over the others: the card info panel, else the store, is put
  // away as its close button does; false when neither is up.
  bool CloseTopPanel();
  // Resets the results panel and rebuilds the card book's index; once, from the boot steps.
  void ResetPanels();

  int32_t debugShown = -1;  // debug display last sent to the movie: -1 none yet, 0, 1
  bool layoutReady = false;
  int32_t visibilityMode = 0;  // last applied, 1..5 (HUD_MODE_HIDDEN: the root hidden); 0 none yet
  int32_t focusPanel = HUD_FOCUS_NONE;
  bool cardInfoShown = false;
  int32_t requestedFocus = HUD_FOCUS_NO_REQUEST;
  HudEventFlags eventFlags;
  movie::Value root;  // undefined until "Register"
  HudTween registerDelay;
  HudTween layoutDelay;
  Scrapbook scrapbook;
  MultiplayerController multiplayer;
  MultiplayerResultsPanel results;
  StorePanel store;
  CardInfoPanel cardInfo;
  PopulationBarController populationBar;
  GemsCounter gemsCounter;
  BattleBarController battleBar;
  RefusalLine refusalLine;

 private:
  void OnHudCommand(const movie::Value* args, uint32_t argCount);
  void StepLoad();
  void KeepFocus();
  void GrantFocus();
  void ApplyDebugDisplay();
  void ApplyVisibility();
};

// The movie player's ExternalInterface callback: hands the call to the one manager.
int32_t HudExternalInterfaceCallback(movie::Movie* view, const char* methodName, const movie::Value* args,
                                     uint32_t argCount);
// The movie drawn (catch-up off), then depth testing off and depth writes on again: the movie's
// drawing leaves them otherwise.
void RenderHud(CQxScaleformPlayer* player);
// The card book's progress level; 0 with no HUD.
int32_t GetScrapbookLevel();
// The smallest plot size the plot update allows: 20, lowered by the smallest base size of the
// enabled "House Values" rows 2 to 31 of the current player.
extern int32_t MinPlotSize;
