#include "hud/hud_bars.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/seam_recorder.h"
#include "hud/hud_manager.h"
#include "hud/hud_tunables.h"
#include "hud/hud_values.h"
#include "hud/new_cards.h"
#include "multiplayer/match_state.h"
#include "settlements/wallet.h"

namespace {

void logUninitialised() { LogPrint(LOG_FLASH, "PopulationBarController: Updating but not initialized!"); }

// The movie's command, logged; null (with the call logged as ignored) when it sent none.
const char* commandOf(const char* name, const movie::Value* args, uint32_t argCount) {
  if (!HudCallHasShape(name, args, argCount, "s*")) return nullptr;
  const char* command = args[0].GetString();
  LogPrint(LOG_FLASH, "MultiplayerController:: Recieved Flash Callback: %s", command);
  return command;
}

// The offset tunable as a whole number of pixels; a value no integer holds (or NaN from a
// development edit) moves nothing.
int32_t gemsOffset() {
  const float o = Scaleform_Hack_GemsOffset;
  if (!(o > -2147483520.0f && o < 2147483520.0f)) return 0;
  return static_cast<int32_t>(o);
}

}  // namespace

// ---- gems counter ----------------------------------------------------------------------------------

const char* SetGemsCountText(HudTextField& field, int64_t gems) {
  if (gems > GEMS_COUNT_LIMIT) gems = GEMS_COUNT_LIMIT;
  if (gems < -GEMS_COUNT_LIMIT) gems = -GEMS_COUNT_LIMIT;
  return HudNumberText::Set(field, static_cast<int32_t>(gems), true);
}

void GemsCounter::OnCommand(movie::Movie*, const char* name, const movie::Value* args, uint32_t argCount) {
  const char* command = commandOf(name, args, argCount);
  if (!command) return;
  if (std::strcmp(command, "Register") == 0) {
    if (!HudCallHasShape(name, args, argCount, "sc")) return;
    registered = true;
    clip = args[1];
    count.Bind(HudMemberPath(clip, {"txt_GemsCount", "content"}));
  } else if (std::strcmp(command, "ClickEvent") == 0) {
    if (!HudCallHasShape(name, args, argCount, "s")) return;
    if (gFrame.Hud) gFrame.Hud->store.HandleRequest(1);
  } else {
    LogPrint(LOG_FLASH, "FLASH:: %s: command %s ignored", Name(), command);
  }
}

void GemsCounter::Update(float dt) {
  if (!registered) {
    logUninitialised();
    return;
  }
  nudgeTween.Update(dt);
  tween.Update(dt);
  if (!tween.IsRunning() && requestedState != 0) {
    const int32_t request = requestedState;
    requestedState = 0;
    tween.Reset();
    if (state == 1 && request == HUD_BAR_HIDE) {
      HudInvoke(clip, "ANIM_Gems_Exit");
      state = 0;
      tween.Start(HUD_BAR_STEP_SECONDS);
    } else if (state == 0 && request == HUD_BAR_SHOW) {
      HudInvoke(clip, "ANIM_Gems_Enter");
      state = 1;
      tween.Start(HUD_BAR_STEP_SECONDS);
      lastGems = -1;
    }
  }
  const int32_t offset = gemsOffset();
  if (offset != lastOffset) {
    if (clip.IsObject()) clip.SetMember("x", movie::Value(offset));
    lastOffset = offset;
  }
  const int64_t gems = GetGems();
  if (gems != lastGems) {
    gemsChanged = true;
    lastGems = gems;
  }
  if (state == 1 && gemsChanged) {
    gemsChanged = false;
    if (!nudgeTween.IsRunning()) {
      nudgeTween.Start(HUD_BAR_STEP_SECONDS);
      HudInvoke(clip, "ANIM_PopBar_GemNudge");
    }
    SetGemsCountText(count, gems);
  }
}

// ---- population bar --------------------------------------------------------------------------------

namespace {

// A rank's card still waits while it is in the new-card deck: the tiny card's click gives every
// waiting rank's cards at once, and the book then draws them one by one, the lowest first.
bool rankCardWaits(uint32_t card) {
  return gFrame.Hud && card != 0 && gFrame.Hud->scrapbook.newCards.QueuedCount(card) > 0;
}

}  // namespace

float PopulationProgress(const PlayerLevelView& level, bool levelUpPending) {
  float f = 0.0f;
  const int64_t n = level.followers, t = level.threshold, next = level.nextThreshold, s = level.start;
  if (levelUpPending)
    f = 1.0f;
  else if (next - t > 0)
    f = static_cast<float>((n > s ? n : s) - s) / static_cast<float>(next - t);
  else if (next > 0)
    f = static_cast<float>(n) / static_cast<float>(next);
  // A count below the level's start or past the next threshold still draws a bar that fits.
  if (!(f > 0.0f)) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

void PopulationBarController::OnCommand(movie::Movie*, const char* name, const movie::Value* args, uint32_t argCount) {
  const char* command = commandOf(name, args, argCount);
  if (!command) return;
  const bool card = name && std::strcmp(name, "OBJ_TinyCard") == 0;
  if (std::strcmp(command, "Register") == 0) {
    if (!HudCallHasShape(name, args, argCount, "sc")) return;
    if (card) {
      tinyCard.clip = args[1];
      tinyCard.registered = true;
      return;
    }
    registered = true;
    clip = args[1];
    bookIcon.Bind(clip, "anchor_BookIcon");
    cardNumber.Bind(HudMemberPath(clip, {"mov_BookIcon", "txt_CardNumber", "content"}));
    cardOut = 0;
  } else if (std::strcmp(command, "ClickEvent") == 0) {
    if (HudCallHasShape(name, args, argCount, "s")) Click();
  } else if (!card && std::strcmp(command, "Click_Close") == 0) {
    if (HudCallHasShape(name, args, argCount, "s") && gFrame.Hud) gFrame.Hud->scrapbook.HandleRequest(2);
  } else {
    LogPrint(LOG_FLASH, "FLASH:: %s: command %s ignored", Name(), command);
  }
}

void PopulationBarController::Click() {
  if (state == POPULATION_BAR_SHOWN) {
    if (gFrame.Hud) gFrame.Hud->scrapbook.HandleRequest(1);
  } else if (state == POPULATION_BAR_CARD_OUT) {
    ProcessRankUps();
    SetRequestedState(HUD_BAR_SHOW);
  }
}

void PopulationBarController::Step(int32_t request) {
  switch (state * 4 + request) {
    case POPULATION_BAR_HIDDEN * 4 + HUD_BAR_SHOW:
      HudInvoke(clip, "ANIM_PopBar_Enter");
      maximumChanged = true;
      // The bar shows the count: one that has not changed since the start must be sent too.
      populationChanged = true;
      state = POPULATION_BAR_SHOWN;
      break;
    case POPULATION_BAR_SHOWN * 4 + HUD_BAR_HIDE:
      HudInvoke(clip, "ANIM_PopBar_Exit");
      state = POPULATION_BAR_HIDDEN;
      break;
    case POPULATION_BAR_SHOWN * 4 + HUD_BAR_CARD_OUT:
      cardOut = 1;
      HudInvoke(clip, "ANIM_PopBar_StartExplode");
      HudInvoke(tinyCard.clip, "ANIM_TinyCardEnter");
      HudShowClip(tinyCard.clip, true);
      state = POPULATION_BAR_CARD_OUT;
      break;
    case POPULATION_BAR_CARD_OUT * 4 + HUD_BAR_HIDE:
      HudInvoke(clip, "ANIM_PopBar_Exit");
      if (HasPendingRankUps()) {
        HudInvoke(tinyCard.clip, "ANIM_TinyCardExit");
        HudShowClip(tinyCard.clip, false);
      }
      state = POPULATION_BAR_HIDDEN;
      break;
    case POPULATION_BAR_CARD_OUT * 4 + HUD_BAR_SHOW:
      maximumChanged = true;
      HudInvoke(clip, "ANIM_PopBar_CardNudge");
      HudInvoke(clip, "ANIM_PopBar_FinishExplode");
      HudInvoke(tinyCard.clip, "ANIM_TinyCardExit");
      HudShowClip(tinyCard.clip, false);
      populationChanged = true;
      cardOut = 0;
      state = POPULATION_BAR_SHOWN;
      break;
    default:
      return;  // a request that does not fit the state is dropped
  }
  tween.Start(HUD_BAR_STEP_SECONDS);
}

void PopulationBarController::Update(float dt) {
  if (!registered || !tinyCard.registered) {
    logUninitialised();
    return;
  }
  nudgeTween.Update(dt);
  tween.Update(dt);
  bool took = false;
  if (!tween.IsRunning() && requestedState != 0) {
    const int32_t request = requestedState;
    requestedState = 0;
    tween.Reset();
    took = true;
    Step(request);
  }
  if (state == POPULATION_BAR_SHOWN && !took && HasPendingRankUps()) requestedState = HUD_BAR_CARD_OUT;

  const HudManager* hud = gFrame.Hud;
  const int32_t close = hud && hud->focusPanel == HUD_FOCUS_SCRAPBOOK && hud->scrapbook.state == SCRAPBOOK_BOOK_OPEN
                            ? CLOSE_BUTTON_SHOWN
                            : CLOSE_BUTTON_HIDDEN;
  if (close != closeButton) {
    HudInvoke(clip, close == CLOSE_BUTTON_SHOWN ? "ANIM_PopBarCloseButton_Show" : "ANIM_PopBarCloseButton_Hide");
    closeButton = close;
  }

  // The match update's count changes wait in the match state until the bar takes them.
  if (TakePopulationDisplayUpdate()) populationChanged = true;
  if (state == POPULATION_BAR_HIDDEN) return;
  if (receiveCardPending) {
    receiveCardPending = false;
    HudInvoke(clip, "ANIM_PopBar_ReceiveCard");
  }
  const PlayerLevelView level = GetPlayerLevelView();
  // The threshold the count stands against. While a rank's card waits (its rank not yet collected
  // from the tiny card, or its card still in the deck), the bar stands full against the threshold
  // of the lowest such rank, whose card comes next, the count running on past it ("227 / 200");
  // when two ranks were passed at once it moves to the second's threshold as the first's card
  // comes out of the deck, and to the next rank's only once no card waits. Past the last rank there is
  // no threshold to reach: the bar shows the count alone (a threshold of 0).
  const int32_t waiting = WaitingRankThreshold(rankCardWaits);
  const bool cardWaits = waiting >= 0;
  if (cardWaits != sentCardWaits_) populationChanged = true;
  if (populationChanged) {
    populationChanged = false;
    sentCardWaits_ = cardWaits;
    if (!nudgeTween.IsRunning()) {
      nudgeTween.Start(HUD_BAR_STEP_SECONDS);
      HudInvoke(clip, "ANIM_PopBar_ManNudge");
    }
    HudInvoke(clip, "Set_PopulationPercent",
              {movie::Value(static_cast<double>(level.followers)),
               movie::Value(static_cast<double>(PopulationProgress(level, cardWaits)))});
  }
  const bool lastLevelPassed = level.rewardCard == 0;
  const int32_t threshold = cardWaits ? waiting : lastLevelPassed ? 0 : level.nextThreshold;
  if (level.rewardCard != sentRewardCard_ || threshold != sentThreshold_) maximumChanged = true;
  if (maximumChanged) {
    maximumChanged = false;
    sentRewardCard_ = level.rewardCard;
    sentThreshold_ = threshold;
    // Past the last level there is no next card to number: the card number goes blank.
    if (lastLevelPassed) {
      cardNumber.SetText("");
    } else if (const RewardRow* row = CardRowOf(level.rewardCard)) {
      std::snprintf(cardNumberText_, sizeof cardNumberText_, "%d", row->cardNum);
      cardNumber.SetText(cardNumberText_);
    } else {
      LogPrint(LOG_FLASH, "reward was NULL");
    }
    HudInvoke(clip, "Set_PopulationMax", {movie::Value(static_cast<double>(threshold))});
  }
}

bool IsTinyCardPanelUp() {
  int32_t scripted = 0;
  if (SeamOverride("IsTinyCardPanelUp", &scripted)) return scripted != 0;
  return gFrame.Hud && gFrame.Hud->populationBar.cardOut != 0;
}
