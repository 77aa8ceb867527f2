#include <cmath>

#include "frame/frame_state.h"
#include "frame/hashes.h"
#include "frame/seam_recorder.h"
#include "frame/boot_data.h"
#include "frame/svc_online.h"
#include "frame/world_update_state.h"
#include "gui/challenge_dialog.h"
#include "gui/god_powers.h"
#include "gui/gui_draw.h"
#include "gui/gui_effects.h"
#include "gui/gui_frame.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_touch.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "hud/gem_boost.h"
#include "hud/hub_lobby.h"
#include "hud/hud_manager.h"
#include "hud/refusal_line.h"
#include "multiplayer/hub.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/text_entry.h"
#include "render/sound.h"

namespace {

constexpr int32_t kToggleGroupA = 20;
constexpr int32_t kToggleGroupB = 28;

void toggle(int32_t group) {
  GuiGroup& g = GuiGroups[group];
  g.target = g.target == 0.0f ? 1.0f : 0.0f;
}

void openStore() {
  if (gFrame.Hud) gFrame.Hud->store.HandleRequest(0);
}

// The information panel on the bar's power at the index: the power last asked for is the one it
// shows. The carousel takes no new focus until at rest, and it slides only while its panel is open:
// a key or a slot's name during a slide, or once a panel was closed mid-slide, left the panel on the
// power before, so a running slide is finished first. While the panel still comes in, it comes in
// on the power at rest: a second key then takes the first one's place rather than sliding a
// second card in over the first. Once open, the carousel slides to the power as its arrows do.
void showPowerInfo(int32_t index) {
  GuiGroup& panel = GuiGroups[GUI_GROUP_POWER_INFO];
  const bool open = panel.target == 1.0f && panel.visibility >= POWER_INFO_OPEN;
  SettlePowerCarousel();
  panel.target = 1.0f;
  FocusPowerByIndex(index);
  if (!open) SettlePowerCarousel();
}

void openPowerInfo(int32_t slot) { showPowerInfo(PowerBarPage() + slot); }

// A power the player cannot choose now, though unlocked: said when its price stands in the way.
void refuseUnaffordable(int32_t kind) {
  if (!CanAffordGodPower(kind))
    ShowRefusalLine(IsGemPrice(GodPowerPrice(kind)) ? REFUSAL_POWER_NO_GEMS : REFUSAL_POWER_NO_BELIEF);
}

void powerSlot(int32_t slot) {
  if (GuiGroups[GUI_GROUP_POWER_INFO].target == 1.0f) {
    openPowerInfo(slot);
    return;
  }
  const int32_t kind = PowerInSlot(slot);
  if (kind < 0) return;
  if (IsGodPowerAvailable(kind)) SelectGodPower(kind);
  else if (IsPowerShopLocked(kind) && IsShopGatedPowerBuyable(kind) && IsShopOpen()) openStore();
  else if (LooksGodPowerLocked(kind)) openPowerInfo(slot);
}

void slotInfo(int32_t slot) {
  if (gGuiTouch.TouchMoves >= GUI_TAP_MOVES) return;
  const int32_t kind = PowerInSlot(slot);
  if (kind < 0) return;
  if (IsPowerShopLocked(kind) && IsShopOpen()) openStore();
  else openPowerInfo(slot);
}

void cast() {
  const GodPowerState& s = GetGodPowerState();
  const int32_t focused = s.carousel.focused;
  if (focused < 0 || focused >= s.powerBarCount) return;
  const int32_t kind = s.powerBar[focused];
  // A locked power's CAST! is not shown; one priced over the wallet says so, as its key does.
  if (!IsGodPowerAvailable(kind)) {
    if (!LooksGodPowerLocked(kind)) refuseUnaffordable(kind);
    return;
  }
  SelectGodPower(kind);
  GuiGroups[GUI_GROUP_POWER_INFO].target = 0.0f;
}


void postClickSound(int32_t row) {
  const GuiElement& e = GuiElements[row];
  if (e.shape < 0 || e.shape >= GUI_SHAPE_COUNT) return;
  const GuiShape& s = GuiShapes[e.shape];
  uint32_t sound = s.hiddenPose ? s.hiddenPose[0].clickSound : 0;
  if (sound == 0 && s.shownPose) sound = s.shownPose[0].clickSound;
  if (sound != 0) SoundPostEvent(sound, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
}

void ownGroup(int32_t command, int32_t row) {
  if (row < 0 || row >= GUI_ELEMENT_COUNT) return;
  const int32_t group = GuiElements[row].group;
  if (group < 0 || group >= GUI_GROUP_COUNT) return;
  postClickSound(row);
  GuiGroup& g = GuiGroups[group];
  if (command == GUI_CMD_GROUP_CLOSE) {
    if (g.target > 0.0f) g.target = 0.0f;
  } else if (command == GUI_CMD_GROUP_OPEN) {
    if (g.target < 1.0f) g.target = 1.0f;
  } else {
    g.target = 1.0f - g.target;
  }
}

void readyButton(bool ready) {
  if (ready) gHubLobby.PressReady(gHubLobby.isHost);
  else gHubLobby.ClearReady(gHubLobby.isHost);
}

void answerSurvey() {
  const char* key = gBootTables.advancedQuoteLines[0];
  if (key && *key) ClaimUnlockItem(HashStringId(key));
  ShowSurveyGroups(false);
}

// A screen over the world, on which no power can act: the story map with its invitation and
// challenge, a menu, a dialog, the message box, and the HUD's own panels (a card on show, the book,
// the store, a mission's results).
bool screenOverTheWorld() {
  if (IsMenuOpen() && !IsMenu15Open()) return true;
  for (int32_t g : {GUI_GROUP_RIGHT_PANEL, GUI_GROUP_DIALOG_SHADE, GUI_GROUP_MENU_PANEL, GUI_GROUP_CHALLENGE,
                    GUI_GROUP_PROMPT})
    if (GuiGroups[g].target > 0.0f) return true;
  if (IsMessageBoxVisible()) return true;
  return gFrame.Hud && (gFrame.Hud->IsActive() || gFrame.Hud->IsBusy());
}

int32_t barIndexOf(int32_t power) {
  const GodPowerState& s = GetGodPowerState();
  for (int32_t i = 0; i < s.powerBarCount; ++i)
    if (s.powerBar[i] == power) return i;
  return -1;
}

}  // namespace

void PressGodPowerKey(int32_t power) {
  // A power chosen behind a screen would pay for one that cannot act there (beautify and the
  // finger pay at once and run out behind it): the key says why and takes nothing.
  if (screenOverTheWorld()) {
    ShowRefusalLine(REFUSAL_POWER_NOT_HERE);
    return;
  }
  const int32_t index = barIndexOf(power);
  // With a power's panel up the key asks about its power, as the slots do then: the panel turns
  // to it and nothing is chosen or paid.
  if (IsPowerPanelOpen() && index >= 0) {
    showPowerInfo(index);
    return;
  }
  if (CanSelectGodPower(power)) {
    SelectGodPower(power);
    return;
  }
  if (!LooksGodPowerLocked(power)) {
    refuseUnaffordable(power);
    return;
  }
  if (index < 0) return;
  // With the bar away the panel would close in its first frame (it closes whenever the bar is
  // less than half shown): the key brings the bar in, and the panel once the bar is half in.
  if (GuiGroups[GUI_GROUP_POWER_BAR].visibility < 0.5f) {
    OpenPowerInfoWithTheBar(index);
    return;
  }
  showPowerInfo(index);
}

void ShowPowerInfo(int32_t index) { showPowerInfo(index); }

void HandleGuiCommand(int32_t command, int32_t element) {
  if (command >= GUI_CMD_SLOT_FIRST && command < GUI_CMD_SLOT_FIRST + GUI_POWER_SLOTS) {
    powerSlot(command - GUI_CMD_SLOT_FIRST);
    return;
  }
  if (command >= GUI_CMD_SLOT_INFO_FIRST && command < GUI_CMD_SLOT_INFO_FIRST + GUI_POWER_SLOTS) {
    slotInfo(command - GUI_CMD_SLOT_INFO_FIRST);
    return;
  }
  if (command >= GUI_CMD_HUB_SETTING_FIRST && command < GUI_CMD_HUB_SETTING_FIRST + 6) {
    const int32_t n = command - GUI_CMD_HUB_SETTING_FIRST;
    ChangeHubSetting(n / 2, n % 2 == 0 ? -1 : 1);
    return;
  }
  if (command >= GUI_CMD_SURVEY_FIRST && command < GUI_CMD_SURVEY_FIRST + 5) {
    answerSurvey();
    return;
  }
  switch (command) {
    case GUI_CMD_CAST: cast(); break;
    case GUI_CMD_TOGGLE_20: toggle(kToggleGroupA); break;
    case GUI_CMD_TOGGLE_28: toggle(kToggleGroupB); break;
    case GUI_CMD_PROMPT_FIRST: HubPromptButton(1); break;
    case GUI_CMD_PROMPT_SECOND: HubPromptButton(0); break;
    case GUI_CMD_PROMPT_CANCEL: DismissPrompt(); break;
    case GUI_CMD_HOME: FocusCameraOnHome(); break;
    case GUI_CMD_CHALLENGE_GO: gChallenge.ChallengeTimer = 0.0f; break;
    case GUI_CMD_BOOST_PAY: GemBoostOffer::Buy(); break;
    // Pointing the offer at nothing fades it out as a dismissal does.
    case GUI_CMD_BOOST_DISMISS: GemBoostOffer::SetTarget(BOOST_TARGET_ABODE, nullptr, BOOST_MODE_NONE); break;
    case GUI_CMD_GROUP_CLOSE:
    case GUI_CMD_GROUP_TOGGLE:
    case GUI_CMD_GROUP_OPEN: ownGroup(command, element); break;
    case GUI_CMD_NOT_READY: readyButton(false); break;
    case GUI_CMD_READY: readyButton(true); break;
    case GUI_CMD_HUB_MISSION_INFO: ShowHubMissionText(); break;
    case GUI_CMD_STORY_INFO: ShowStoryMissionText(); break;
    case GUI_CMD_FINISH_LEVEL: FinishLevel(true); break;
    case GUI_CMD_APPLY_STORY: ApplyStoryLevel(); break;
    default: break;
  }
}

// The pressed buttons' deferred commands come back through here from the GUI update.
void RunGuiCommand(int32_t command, int32_t arg) {
  int32_t scripted = 0;
  if (SeamOverride("RunGuiCommand", &scripted, command, arg)) return;
  HandleGuiCommand(command, arg);
}

void DrawGuiElement(const GuiElement& e) {
  if (IsGuiElementSkipped(e) || GuiDrawingSkipped()) return;
  if (e.shape < 0 || e.shape >= GUI_SHAPE_COUNT) return;
  const GuiShape& shape = GuiShapes[e.shape];
  const bool pressed = e.pressAmount > 0.0f && shape.pressedPose;
  const float t = pressed ? e.pressAmount * e.pressAmount : GuiElementMorph(e);
  const float x = e.x + (e.xOffset ? *e.xOffset : 0.0f);
  const float y = e.y + (e.yOffset ? *e.yOffset : 0.0f);
  const float u = e.uOffset ? *e.uOffset : 0.0f;
  const float v = e.vOffset ? *e.vOffset : 0.0f;
  const uint32_t tint = GuiElementDrawTint(e);
  const float angle = e.angle ? *e.angle : 0.0f;
  const void* label = shape.count == 2 ? static_cast<const void*>(GuiElementText(e))
                                       : static_cast<const void*>(GuiElementTexture(e));
  if (!e.angle || angle * angle < 0.0001f)
    shape.Draw(x, y, u, v, e.anchorX, e.anchorY, t, label, tint, e.flags, pressed, 1.0f, 1.0f);
  else
    shape.DrawRotated(x, y, u, v, e.anchorX, e.anchorY, t, label, tint, e.flags, pressed, angle);
}
