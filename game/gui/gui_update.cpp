#include "gui/gui_update.h"

#include "gui/challenge_dialog.h"
#include "gui/god_powers.h"
#include "gui/gui_effects.h"
#include "gui/gui_tables.h"
#include "gui/map_editor.h"
#include "hud/hub_lobby.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/text_entry.h"

// In the order the GUI's draw takes them: later steps read what earlier ones set this frame.
void UpdateGuiFrame(float dt) {
  UpdateSettlementPrice();
  EaseGuiGroups();
  UpdateHubPrompt(dt);
  UpdateTextEntry();
  SortPowerBar();
  StepDisplayedBelief();
  UpdateGuiDimAmount();
  UpdateGuiElementPresses();
  UpdateGodPowerTimers(dt);
  UpdateGuiEffects(dt);
  UpdateChallengeDialog(dt);
  UpdateMapEditorKeys(dt);
  gHubLobby.Update();
}
