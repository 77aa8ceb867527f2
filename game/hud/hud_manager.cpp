#include "hud/hud_manager.h"

#include <cstring>

#include "flash/scaleform_player.h"
#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/splash_pages.h"
#include "frame/svc_boot.h"
#include "frame/svc_gui.h"
#include "multiplayer/prompt_dialogs.h"
#include "frame/svc_hud.h"
#include "frame/svc_world_input.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "gl/gl_layer.h"
#include "hud/hud_coords.h"
#include "hud/hud_tunables.h"
#include "level/level_neighbours.h"
#include "online/acquisitions.h"

int32_t MinPlotSize = HUD_MIN_PLOT_SIZE_START;

namespace {

void ResetHudModule() { MinPlotSize = HUD_MIN_PLOT_SIZE_START; }
GAME_RESET_HOOK(HudModule, ResetHudModule);

// Display modes of the three always-present panels and the root's visibility, by HUD mode 1..5.
struct VisibilityRow {
  bool rootVisible;
  int32_t populationBar, gemsCounter, battleBar;
};
constexpr VisibilityRow kVisibility[6] = {
    {false, 0, 0, 0},  // 0: never applied
    {false, 1, 1, 1}, {true, 2, 2, 1}, {true, 1, 1, 2}, {true, 1, 1, 1}, {true, 2, 1, 1},
};

}  // namespace

HudManager::HudManager() {
  scrapbook.SetOwner(this);
  registerDelay.duration = HUD_LOAD_STEP_DELAY;
  layoutDelay.duration = HUD_LOAD_STEP_DELAY;
}

void HudManager::InitMovie(CQxScaleformPlayer* player, const char* path) {
  LogPrint(LOG_CONFIG, "SCALEFORM: INIT 1\n");
  player->SetExternalInterfaceCallback(&HudExternalInterfaceCallback);
  LogPrint(LOG_CONFIG, "SCALEFORM: INIT 2\n");
  player->Init(path);
  LogPrint(LOG_CONFIG, "SCALEFORM: INIT 3\n");
}

// ---- the movie's calls ----------------------------------------------------------------------------

void HudManager::OnFlashCallback(movie::Movie* view, const char* name, const movie::Value* args,
                                 uint32_t argCount) {
  if (!name) {
    LogPrint(LOG_FLASH, "FLASH:: Ignored a Flash Callback without a name");
    return;
  }
  LogPrint(LOG_FLASH, "FLASH:: Recieved Flash Callback: %s", name);
  if (std::strcmp(name, "OBJ_HUD") == 0) {
    OnHudCommand(args, argCount);
    return;
  }
  if (std::strcmp(name, "TESTCALL") == 0 && layoutReady) {
    ResetAcquisitions();
    scrapbook.RebuildIndex();
    eventFlags.ClearMarks();
    return;
  }
  if (argCount == 0) return;
  if (std::strcmp(name, "OBJ_Scrapbook") == 0 || std::strcmp(name, "OBJ_CardGet") == 0) {
    scrapbook.OnCommand(view, name, args, argCount);
    return;
  }
  if (std::strcmp(name, "OBJ_CardInfo") == 0) {
    cardInfo.OnCommand(view, name, args, argCount);
    return;
  }
  if (std::strcmp(name, "OBJ_Store") == 0) {
    store.OnCommand(view, name, args, argCount);
    return;
  }
  if (std::strcmp(name, "OBJ_Population") == 0 || std::strcmp(name, "OBJ_TinyCard") == 0) {
    populationBar.OnCommand(view, name, args, argCount);
    return;
  }
  if (std::strcmp(name, "OBJ_Gems") == 0) {
    gemsCounter.OnCommand(view, name, args, argCount);
    return;
  }
  if (std::strcmp(name, "OBJ_BattleBar") == 0) {
    battleBar.OnCommand(view, name, args, argCount);
    return;
  }
  if (std::strcmp(name, "OBJ_MPSettings") == 0 || std::strcmp(name, "OBJ_MPSmallPanels") == 0) {
    multiplayer.OnCommand(view, name, args, argCount);
    return;
  }
  if (std::strcmp(name, "OBJ_MPResults") == 0) {
    results.OnCommand(view, name, args, argCount);
    return;
  }
}

// The movie always sends a command string, and "Register" its root clip; a call that does not is
// logged and dropped rather than read past its arguments.
void HudManager::OnHudCommand(const movie::Value* args, uint32_t argCount) {
  if (!HudCallHasShape("OBJ_HUD", args, argCount, "s*")) return;
  const char* command = args[0].GetString();
  if (std::strcmp(command, "Register") == 0) {
    if (!HudCallHasShape("OBJ_HUD", args, argCount, "sc*")) return;
    root = args[1];
    registerDelay.Start(HUD_LOAD_STEP_DELAY);
  } else if (std::strcmp(command, "Load_Complete") == 0) {
    layoutDelay.Start(HUD_LOAD_STEP_DELAY);
  } else {
    LogPrint(LOG_FLASH, "FLASH:: OBJ_HUD command %s ignored", command);
  }
}

// ---- the frame ------------------------------------------------------------------------------------

void HudManager::Update(float dt) {
  registerDelay.Update(dt);
  layoutDelay.Update(dt);
  StepLoad();
  scrapbook.Update(dt);
  store.Update(dt);
  multiplayer.Update(dt);
  results.Update(dt);
  battleBar.Update(dt);
  populationBar.Update(dt);
  gemsCounter.Update(dt);
  cardInfo.Update(dt);
  refusalLine.Update(root, dt);
  KeepFocus();
  if (!cardInfoShown && cardInfo.WantsFocus()) {
    cardInfo.RequestState(2);
    cardInfoShown = true;
  } else if (cardInfoShown && cardInfo.IsIdle()) {
    cardInfoShown = false;
  }
  GrantFocus();
  ApplyDebugDisplay();
  ApplyVisibility();
}

// Were "Load_Complete" to arrive before "Register", the layout waits for a root: the delay stays
// finished and is taken once the root is there.
void HudManager::StepLoad() {
  if (layoutReady) return;
  if (registerDelay.IsFinished()) {
    registerDelay.Reset();
    if (root.IsDisplayObject()) root.Invoke("StartLoadStep");
  } else if (layoutDelay.IsFinished() && root.IsDisplayObject()) {
    layoutDelay.Reset();
    layoutReady = true;
    root.Invoke("SetupLayout");
  }
}

void HudManager::KeepFocus() {
  switch (focusPanel) {
    case HUD_FOCUS_NONE:
      if (IsModalDialogUp()) return;
      if (scrapbook.WantsFocus()) {
        if (ForcePeopleNameEntry > 0.0f) {
          if (IsPeopleNameEmpty()) {
            OpenPeopleNameEntry();
            return;
          }
          if (IsPeopleNameEntryWaiting()) return;
        }
        requestedFocus = HUD_FOCUS_SCRAPBOOK;
      } else if (multiplayer.WantsFocus()) {
        requestedFocus = HUD_FOCUS_MULTIPLAYER;
      } else if (results.WantsFocus()) {
        requestedFocus = HUD_FOCUS_RESULTS;
      } else if (store.WantsFocus()) {
        requestedFocus = HUD_FOCUS_STORE;
      }
      return;
    case HUD_FOCUS_MULTIPLAYER:
      if (multiplayer.IsIdle()) requestedFocus = HUD_FOCUS_NONE;
      return;
    case HUD_FOCUS_RESULTS:
      if (results.IsIdle()) requestedFocus = HUD_FOCUS_NONE;
      return;
    case HUD_FOCUS_SCRAPBOOK:
      if (scrapbook.IsIdle()) requestedFocus = HUD_FOCUS_NONE;
      return;
    case HUD_FOCUS_STORE:
      if (store.IsIdle()) requestedFocus = HUD_FOCUS_NONE;
      return;
    default:
      return;
  }
}

void HudManager::GrantFocus() {
  if (requestedFocus == HUD_FOCUS_NO_REQUEST) return;
  switch (requestedFocus) {
    case HUD_FOCUS_MULTIPLAYER:
      multiplayer.RequestState(multiplayer.HasHubEvents() ? MP_REQUEST_SHOW_EVENT : MP_REQUEST_OPEN_SETTINGS);
      break;
    case HUD_FOCUS_RESULTS:
      results.RequestState(2);
      break;
    case HUD_FOCUS_SCRAPBOOK:
      scrapbook.SetRequestedState(scrapbook.newCards.HasQueuedCards() ? 1 : 8);
      break;
    case HUD_FOCUS_STORE:
      store.RequestState(2);
      break;
    default:
      break;
  }
  focusPanel = requestedFocus;
  requestedFocus = HUD_FOCUS_NO_REQUEST;
}

void HudManager::ApplyDebugDisplay() {
  if (!layoutReady || !root.IsDisplayObject()) return;
  const int32_t debug = Scaleform_IsDebugging != 0.0f ? 1 : 0;
  if (debug == debugShown) return;
  root.Invoke(debug ? "ShowDebug" : "HideDebug");
  debugShown = debug;
}

void HudManager::ApplyVisibility() {
  const int32_t mode = GetVisibilityMode();
  if (!layoutReady || !root.IsDisplayObject() || mode == visibilityMode) return;
  LogPrint(LOG_FLASH, "SCALEFORM:: Entereing Game State %d", mode);
  const VisibilityRow& row = kVisibility[mode];
  populationBar.SetRequestedState(row.populationBar);
  gemsCounter.SetRequestedState(row.gemsCounter);
  battleBar.SetRequestedState(row.battleBar);
  root.SetMember("visible", movie::Value(row.rootVisible));
  visibilityMode = mode;
}

int32_t HudManager::GetVisibilityMode() const {
  // A sprite dialog takes the screen from the HUD while it is in the way (up, coming in, or not yet
  // half gone: the rest of its fade-out would hide the HUD and hold the book for seconds after
  // the dialog was answered), and the story map with its panel (groups 2 and 37), which covers the screen's top left, where
  // the population bar stands.
  if (IsSplashShowing() || IsMenu15Open() || GlobalGUIDisable != 0 || IsDialogInTheWay() || IsDialogFading())
    return HUD_MODE_HIDDEN;
  if (G && G->gameMode != 0) return 3;
  if (!eventFlags.Has(HUD_EVENT_LEVEL_STARTED)) return 4;
  if (eventFlags.Has(HUD_EVENT_GEM_SPENDING_SHOWN)) return 2;
  return 5;
}

bool HudManager::IsModal() const { return focusPanel != HUD_FOCUS_NONE || IsDialogInTheWay(); }

bool HudManager::CloseTopPanel() {
  if (cardInfo.CloseByKey()) return true;
  if (store.state != STORE_CLOSED) {
    store.RequestState(STORE_REQUEST_CLOSE);
    return true;
  }
  // Asked for and not yet in: it does not come.
  const bool coming = store.openWanted || store.requestedState == STORE_REQUEST_OPEN;
  store.openWanted = false;
  if (store.requestedState == STORE_REQUEST_OPEN) store.requestedState = 0;
  return coming;
}

void HudManager::ResetPanels() {
  results.Reset();
  scrapbook.RebuildIndex();
}

// ---- free functions ------------------------------------------------------------------------------

// The boot's level start: the level's mission list and scrapbook index are built from the level
// data just loaded. The call is noted first so that the boot order tests still see it.
void HudLevelStart(HudManager* hud) {
  SeamNote("HudLevelStart");
  if (hud) hud->ResetPanels();
}

int32_t HudExternalInterfaceCallback(movie::Movie* view, const char* methodName, const movie::Value* args,
                                     uint32_t argCount) {
  if (gFrame.Hud) gFrame.Hud->OnFlashCallback(view, methodName, args, argCount);
  return 0;
}

void RenderHud(CQxScaleformPlayer* player) {
  if (!player) return;
  player->Render(0);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

void UpdateHud(HudManager* hud, float seconds) {
  if (hud) hud->Update(seconds);
}

bool GetHudMoviePath(char* buffer) {
  std::memcpy(buffer, HUD_MOVIE_PATH, std::strlen(HUD_MOVIE_PATH) + 1);
  return true;
}

int32_t GetScrapbookLevel() { return gFrame.Hud ? gFrame.Hud->scrapbook.GetLevel() : 0; }

void ComputeLowestActiveValue() {
  MinPlotSize = HUD_MIN_PLOT_SIZE_START;
  const HouseValuesRow* rows = gBootTables.currentHouseValues;
  if (!rows) return;
  // Rows 0 and 1 never bound the plot size.
  for (int r = 2; r < HOUSE_VALUE_ROWS; ++r)
    if (rows[r].enabled != 0 && rows[r].baseSize > 0 && rows[r].baseSize < MinPlotSize) MinPlotSize = rows[r].baseSize;
}

// The house values' loaded flag is the request: a table loaded or reloaded while the game runs
// (a configuration reload, a table received from the server) changes the smallest plot size, and
// the frame takes the flag once.
bool TakeLowestActiveValueRequest() {
  bool scripted = false;
  if (SeamOverride("TakeLowestActiveValueRequest", &scripted)) return scripted;
  if (gBootTables.houseValuesLoaded == 0) return false;
  gBootTables.houseValuesLoaded = 0;
  return true;
}
