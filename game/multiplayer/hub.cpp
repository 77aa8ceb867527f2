#include "multiplayer/hub.h"

#include <cstdio>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "gui/challenge_dialog.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "hud/hub_lobby.h"
#include "hud/multiplayer_panel.h"
#include "level/level_start.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"

namespace {

constexpr const char* kModeTexts[HUB_MODES] = {"Population Race", "Armageddon", "Capture the Gems"};
constexpr const char* kSpeedTexts[HUB_SPEEDS] = {"Slow", "Medium", "Fast"};
static_assert(REWARD_SLOTS == 4, "the hub panel has a win row for each reward slot");
// Modes each mission is searched in for a level id.
constexpr int32_t kSearchOrder[HUB_MODES] = {1, 0, 2};

struct HubState {
  int32_t shownLevel = -2;  // the pair shown last: a change clears both players' readiness
  int32_t shownSpeed = -2;
  char rules[HUB_BODY_SIZE] = {};
  char powers[HUB_BODY_SIZE] = {};
  char rewardLabels[REWARD_SLOTS][REWARD_LABEL_SIZE] = {};
  bool otherSeen = false;  // the other player has been in this hub's session
};
HubState g_hub;

void resetHub() { g_hub = HubState{}; }
GAME_RESET_HOOK(Hub, resetHub);

int32_t wrap(int32_t value, int32_t count) { return ((value % count) + count) % count; }

void setHubPanel(float target) { GuiGroups[GUI_GROUP_HUB].target = target; }

// Four texts of a level, one a line; an absent text is an empty line.
void joinLines(char* out, size_t size, char* const* texts) {
  size_t used = 0;
  out[0] = '\0';
  for (int i = 0; i < MISSION_DESCRIPTIONS && used < size; ++i) {
    const int n = std::snprintf(out + used, size - used, "%s%s", i ? "\n" : "", texts[i] ? texts[i] : "");
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
}

void showDescriptions(int32_t level, int32_t speed) {
  g_hub.rules[0] = g_hub.powers[0] = '\0';
  for (auto& label : g_hub.rewardLabels) label[0] = '\0';
  if (IsVersusLevel(level) && speed >= 0 && speed < HUB_SPEEDS) {
    const MapInfo& info = G->mapInfo[level];
    joinLines(g_hub.powers, sizeof g_hub.powers, info.powerDescription[speed]);
    joinLines(g_hub.rules, sizeof g_hub.rules, info.ruleDescription[speed]);
    char* labels[REWARD_SLOTS];
    for (int i = 0; i < REWARD_SLOTS; ++i) labels[i] = g_hub.rewardLabels[i];
    FormatRewardSlotLabels(level, speed, labels);
  }
  gGuiBindings.hubRulesBody = g_hub.rules;
  gGuiBindings.hubPowersBody = g_hub.powers;
  // The winnings show one a line on the panel's four win rows, so their body stays empty rather
  // than printing them a second time over those rows.
  gGuiBindings.hubWinningsBody = "";
  for (int i = 0; i < REWARD_SLOTS; ++i) gGuiBindings.winText[i] = g_hub.rewardLabels[i];
}

// The lobby's texts on the hub panel.
void bindLobbyTexts() {
  HubLobby& lobby = gHubLobby;
  gGuiBindings.hubHostName = lobby.Host().shownName;
  gGuiBindings.hubClientName = lobby.Client().shownName;
  gGuiBindings.hubHostReadyText = lobby.Host().readyText;
  gGuiBindings.hubClientReadyText = lobby.Client().readyText;
  gGuiBindings.hubHostReadyTint = lobby.Host().readyColour[0];
  gGuiBindings.hubClientReadyTint = lobby.Client().readyColour[0];
  gGuiBindings.hubCountdownText = lobby.statusText;
}

void backToSearching() {
  LeaveSession();
  gHubLobby.linkState = HUB_LINK_NONE;
  gHubLobby.SetState(HUB_STATE_INACTIVE);
}

}  // namespace

bool IsVersusLevel(int32_t levelId) {
  return G && levelId >= 0 && levelId < MAP_INFO_COUNT && G->mapInfo[levelId].missionType == 2;
}

void StartMultiplayerHubSession(bool host, uint64_t lobbyId) {
  SeamNote("StartMultiplayerHubSession", host, lobbyId);
  gHubLobby.isHost = host;
  gHubLobby.SetState(HUB_STATE_INACTIVE);
  // The room is named after the store lobby, so both players meet in the same room.
  SetSessionId(lobbyId);
  qxcrt::printf("Starting a Multiplayer Hub Session\n");
  ShowOrQueueHubPrompt(2);
}

void EndMultiplayerHubSession() {
  SeamNote("EndMultiplayerHubSession");
  qxcrt::printf("Ending the Multiplayer Hub Session before its match\n");
  // A hub prompt still queued has nothing to show any more.
  gPrompt.queued = 0;
  if (GetPromptKind() == 2) DismissPrompt();
  DeclineHub();
  backToSearching();
  g_hub.otherSeen = false;
}

int32_t GetSelectedMission(int32_t* mode) {
  const int32_t level = WhiteBoardGetInt(HUB_KEY_LEVEL);
  gHubMissions.targetLevel = level;
  for (int32_t i = 0; i < gHubMissions.count; ++i)
    for (int32_t m : kSearchOrder)
      if (gHubMissions.missions[i].levels[m] == level) {
        if (mode) *mode = m;
        return i;
      }
  if (mode) *mode = 0;
  return 0;
}

void SelectMission(int32_t index, int32_t mode) {
  if (index >= 0 && index < gHubMissions.count && mode >= 0 && mode < HUB_MODES) {
    const HubMission& mission = gHubMissions.missions[index];
    int32_t level = -1;
    // A map without a level of the mode offers the next modes in turn.
    for (int32_t k = 0; k < HUB_MODES && level < 0; ++k) level = mission.levels[(mode + k) % HUB_MODES];
    gHubMissions.targetLevel = level;
  }
  WhiteBoardSendInt(HUB_KEY_LEVEL, gHubMissions.targetLevel);
}

void ChangeHubSetting(int32_t setting, int32_t step) {
  if (WhiteBoardGetInt("IsHostReady") != 0 && WhiteBoardGetInt("IsClientReady") != 0) return;
  int32_t mode = 0;
  switch (setting) {
    case HUB_SETTING_SPEED:
      WhiteBoardSendInt(HUB_KEY_SPEED, wrap(WhiteBoardGetInt(HUB_KEY_SPEED) + step, HUB_SPEEDS));
      return;
    case HUB_SETTING_MAP: {
      const int32_t i = GetSelectedMission(&mode);
      if (gHubMissions.count <= 0) return;
      SelectMission(wrap(i + step, gHubMissions.count), mode);
      return;
    }
    case HUB_SETTING_MODE: {
      const int32_t i = GetSelectedMission(&mode);
      SelectMission(i, wrap(mode + step, HUB_MODES));
      return;
    }
    default:
      return;
  }
}

void RefreshHubDisplay() {
  const int32_t speed = WhiteBoardGetInt(HUB_KEY_SPEED);
  gHubMissions.speed = speed;
  gGuiBindings.hubSpeedText = speed >= 0 && speed < HUB_SPEEDS ? kSpeedTexts[speed] : "";
  int32_t mode = 0;
  const int32_t i = GetSelectedMission(&mode);
  gGuiBindings.hubModeText = kModeTexts[mode];
  gGuiBindings.hubMapText = i < gHubMissions.count ? gHubMissions.missions[i].name : "";
  const int32_t level = gHubMissions.targetLevel;
  if (level != g_hub.shownLevel || speed != g_hub.shownSpeed) {
    g_hub.shownLevel = level;
    g_hub.shownSpeed = speed;
    gHubLobby.ClearReady(true);
    gHubLobby.ClearReady(false);
    showDescriptions(level, speed);
  }
  bindLobbyTexts();
}

// ---- the hub's branch of the prompt -------------------------------------------------------------

void ShowHubPromptStart() {
  g_hub.otherSeen = false;
  setHubPanel(1.0f);
  SetHubPromptAnswer(HUB_LINK_START);
  BuildHubMissionList();
  // The first versus level the hub offers; the story missions come before it in the mission list.
  const int32_t first = gHubMissions.count > 0 ? gHubMissions.missions[0].levels[0] : -1;
  WhiteBoardSendInt(HUB_KEY_LEVEL, first > 0 ? first : HUB_DEFAULT_LEVEL);
  WhiteBoardSendInt(HUB_KEY_SPEED, 0);
  RefreshHubDisplay();
  LogPrint(LOG_NETWORK, "Getting mission data into the whiteboard [%i]\n", G ? G->missionMap : -1);
}

void CheckHubPrompt() {
  RefreshHubDisplay();
  // The other player met this one in the session and has left it before the match: the hub ends
  // and says so, rather than waiting for a player who is gone (or closing without a word). A hub
  // that has gone back to inactive left the session itself (this player's leave, or its own link
  // lost): the other is not gone, so nothing says it is.
  const bool otherHere = GetSessionPlayerCount() >= kMatchPlayers;
  g_hub.otherSeen = g_hub.otherSeen || otherHere;
  const bool hubLeft = gHubLobby.state == HUB_STATE_INACTIVE;
  if (gHubLobby.state == HUB_STATE_STARTING) {
    HubPromptButton(1);
  } else if (g_hub.otherSeen && !otherHere && !hubLeft && gHubLobby.state != HUB_STATE_CONCLUDED) {
    LogPrint(LOG_NETWORK, "[%i] The other player left the session before the match began", GetLocalPlayerNr());
    EndMultiplayerHubSession();
    MultiplayerPanelQueueMessage(MP_OTHER_LEFT_TEXT, "OKAY");
  } else if (gHubLobby.state == HUB_STATE_INACTIVE && GetHubPromptAnswer() != HUB_LINK_START) {
    GuiGroups[GUI_GROUP_PROMPT].target = 0.0f;
    SetHubPromptAnswer(HUB_LINK_ENDED);
  }
}

void ConcludeHub() {
  qxcrt::printf("HUB CONCLUDED - Starting to load the game\n");
  const int32_t level = WhiteBoardGetInt(HUB_KEY_LEVEL);
  const int32_t speed = WhiteBoardGetInt(HUB_KEY_SPEED);
  // The choice came over the network: only a versus level at a known speed is loaded.
  if (!G || !IsVersusLevel(level) || speed < 0 || speed >= HUB_SPEEDS) {
    LogPrint(LOG_NETWORK, "[%i] HUB CONCLUDED with level %i at speed %i, which is no versus level: not loading",
             GetLocalPlayerNr(), level, speed);
    backToSearching();
    setHubPanel(0.0f);
    AnswerMultiplayerInvitation(false);
    return;
  }
  if (G->gameMode == 0) WriteSaveFile();
  G->gameMode = 2;
  G->missionMap = level;
  G->difficulty = speed;
  qxcrt::printf("HUB CONCLUDED - Starting to load the game... Completed setup of globals\n");
  const int32_t nr = GetLocalPlayerNr();
  G->playerAllegiance = nr == 1 ? 0 : 1;
  LogPrint(LOG_NETWORK, "G.player allegience of %i from network identity of %i\n", G->playerAllegiance, nr);
  gHubLobby.SetState(HUB_STATE_CONCLUDED);
  AnswerMultiplayerInvitation(true);
  StartLevel(2);
  qxcrt::printf("HUB CONCLUDED - Starting to load the game... Initialized Level. Game is loaded\n");
  setHubPanel(0.0f);
}

void DeclineHub() {
  AnswerMultiplayerInvitation(false);
  SetHubPromptAnswer(HUB_LINK_ENDED);
  setHubPanel(0.0f);
}

void SetHubPromptAnswer(int32_t answer) {
  SeamNote("SetHubPromptAnswer", answer);
  gHubLobby.linkState = answer;
}
int32_t GetHubPromptAnswer() { return gHubLobby.linkState; }
