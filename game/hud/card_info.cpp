/*
 * Drives the panel from the movie's commands, the Escape key and a per-frame update. Commands and
 * CloseByKey only leave or withdraw a request; Update carries it out by changing state once no
 * animation is running. Opening goes through SetCard, which fills the clips that Register bound,
 * so nothing opens before the movie has registered.
 */
#include "hud/card_info.h"

#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "hud/hud_values.h"
#include "hud/new_cards.h"

void CardInfoPanel::OnCommand(movie::Movie*, const char* name, const movie::Value* args, uint32_t argCount) {
  if (!HudCallHasShape(name, args, argCount, "s*")) return;
  const char* command = args[0].GetString();
  LogPrint(LOG_FLASH, "MultiplayerController:: Recieved Flash Callback: %s", command);
  if (std::strcmp(command, "Register") == 0) {
    if (HudCallHasShape(name, args, argCount, "sc")) Register(args[1]);
  } else if (std::strcmp(command, "Cancel") == 0) {
    if (HudCallHasShape(name, args, argCount, "s") && state != 0) RequestState(CARD_INFO_CLOSE);
  } else {
    LogPrint(LOG_FLASH, "FLASH:: %s: command %s ignored", name ? name : "(none)", command);
  }
}

void CardInfoPanel::Register(const movie::Value& panelClip) {
  registered = true;
  clip = panelClip;
  const movie::Value wrapper = HudMemberPath(clip, {"mov_Wrapper"});
  imageClip = HudMemberPath(wrapper, {"mov_ImageWrapper", "obj_CardImage"});
  title.Bind(HudMemberPath(wrapper, {"txt_Title", "content"}));
  data.Bind(HudMemberPath(wrapper, {"txt_Data", "content"}));
  description.Bind(HudMemberPath(wrapper, {"txt_Description", "content"}));
}

void CardInfoPanel::SetCard(uint32_t hash) {
  // An unknown hash clears hasCard and leaves the former picture and texts in place, so Update
  // tests hasCard before it enters the panel.
  row = CardRowOf(hash);
  hasCard = row != nullptr;
  if (!row) return;
  if (imageClip.IsObject()) {
    HudInvoke(imageClip, "SET_ImageDataString", {movie::Value(row->imagePath ? row->imagePath : "")});
    HudInvoke(imageClip, "ANIM_ImageBox_Show");
  }
  title.SetText(row->name);
  data.SetText(row->detailedDescription[0]);
  description.SetText(row->detailedDescription[1]);
}

void CardInfoPanel::Update(float dt) {
  if (!registered) {
    if (!loggedUnregistered_) LogPrint(LOG_FLASH, "MultiplayerController: Updating but not initialized!");
    loggedUnregistered_ = true;
    return;
  }
  tween.Update(dt);
  if (tween.IsRunning() || requestedState == 0) return;
  tween.Reset();
  const int32_t request = requestedState;
  // Cleared before it is judged, so a request that does not suit the state, such as opening an
  // open panel, is dropped instead of retried each frame.
  requestedState = 0;
  if (state == 0) {
    if (request != CARD_INFO_OPEN) return;
    SetCard(card);
    if (hasCard) {
      HudInvoke(clip, "ANIM_EnterPanel");
      HudShowClip(clip, true);
      // The panel counts as open from the start of its animation, so a close asked for 0.4 seconds
      // in is accepted and runs after the tween.
      state = 1;
      tween.Start(CARD_INFO_STEP_SECONDS);
    }
    // A card the table does not hold opens nothing, and the wish to show it ends here.
    wantsShow = false;
  } else if (state == 1 && request == CARD_INFO_CLOSE) {
    HudInvoke(clip, "ANIM_ExitPanel");
    HudShowClip(clip, false);
    state = 0;
    tween.Start(CARD_INFO_STEP_SECONDS);
  }
}

bool CardInfoPanel::CloseByKey() {
  if (state == 0 && requestedState == 0 && !wantsShow) return false;
  wantsShow = false;
  // A closed panel may still have an opening waiting for the tween to end; clearing the request
  // stops it.
  if (state == 1) RequestState(CARD_INFO_CLOSE);
  else requestedState = 0;
  return true;
}
