/*
 * Runs the multiplayer settings panel and the small invitation panels as one state machine. The
 * movie's buttons and the hub's news mostly leave a request or a queued event behind, and
 * StepStates acts on it in a later Update, once the tween of the last step has ended. What the
 * game must do next is published as flags, startRequested and leaveRequested, which the free
 * functions at the end read and clear. Update does nothing until Ready() holds.
 */
#include "hud/multiplayer_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/seam_recorder.h"
#include "frame/svc_hud.h"
#include "hud/hub_lobby.h"
#include "hud/hud_manager.h"
#include "hud/hud_tunables.h"
#include "hud/hud_values.h"
#include "online/store_neighbours.h"

namespace {

// The modes of a map in the order the mode stepper lists them; a map's level of mode m is
// levels[m] of its hub mission entry.
struct ModeName {
  const char* stepper;  // the mode stepper's text
  const char* log;      // the start line's name
};
constexpr ModeName kModes[HUB_MODES] = {
    {"Population Race", "Race"},
    {"Armageddon", "Armageddon"},
    {"Point Capture", "CTF"},
};

constexpr int32_t kBeginLines = 6;

// "txt_Content" of the "txt_BtnContent" of a button of the wrapper.
void bindButtonLabel(HudTextField& field, const movie::Value& wrapper, const char* button) {
  field.BindMember(HudMemberOf(HudMemberOf(wrapper, button), "txt_BtnContent"), "txt_Content");
}

// StepStates refuses to run in a state not listed here, so a new state has to be added both here
// and in its switch.
bool isKnownState(int32_t s) {
  return s == MP_STATE_CLOSED || s == MP_STATE_SETTINGS || s == MP_STATE_INVITED || s == MP_STATE_WAITING ||
         s == MP_STATE_MESSAGE;
}

}  // namespace

// ---- the small panels -----------------------------------------------------------------------------

void MultiplayerSmallPanels::Register(const movie::Value& panelClip) {
  registered = true;
  clip = panelClip;
  wrapper = HudMemberOf(clip, "mov_Wrapper");
  loading = HudMemberOf(wrapper, "mov_Loading");
  countdown.Bind(HudMemberOf(wrapper, "obj_timer"));
  const movie::Value messageClip = HudMemberOf(wrapper, "txt_Message");
  playerName.BindMember(messageClip, "player");
  message.BindMember(messageClip, "content");
  generic.BindMember(HudMemberOf(wrapper, "txt_Generic"), "content");
  connecting.BindMember(HudMemberOf(wrapper, "txt_Connecting"), "content");
  bindButtonLabel(okLabel, wrapper, "btn_Ok");
  bindButtonLabel(cancelLabel, wrapper, "btn_Cancel");
  bindButtonLabel(playLabel, wrapper, "btn_Play");
}

// ---- the controller -------------------------------------------------------------------------------

MultiplayerController::MultiplayerController() : HudPanel("MultiplayerController") { tween.duration = MP_STEP_SECONDS; }

// The two registrations are handled before the Ready() test, which would otherwise refuse the very
// calls that make the controller ready. Names are compared whole, unlike the base panel's prefix
// test, because the two clips register under different names.
void MultiplayerController::OnCommand(movie::Movie* view, const char* name, const movie::Value* args,
                                      uint32_t argCount) {
  if (!HudCallHasShape(name, args, argCount, "s*")) return;
  const char* command = args[0].GetString();
  LogPrint(LOG_FLASH, "MultiplayerController:: Recieved Flash Callback: %s", command);
  if (std::strcmp(command, "Register_MPSettings") == 0) {
    if (HudCallHasShape(name, args, argCount, "sc*")) RegisterSettings(args[1]);
    return;
  }
  if (std::strcmp(command, "Register_MPSmallPanels") == 0) {
    if (HudCallHasShape(name, args, argCount, "sc*")) small.Register(args[1]);
    return;
  }
  if (!Ready()) {
    LogPrint(LOG_FLASH, "MultiplayerController:: %s before both panels registered: ignored", command);
    return;
  }
  if (std::strcmp(command, "Diff Update") == 0) {
    ReadStepper(difficulty, "difficulty", INT32_MAX, &difficultyIndex);
  } else if (std::strcmp(command, "Map Update") == 0) {
    // With no maps there is nothing to choose; the mode stepper is still told it has no modes.
    if (gHubMissions.count == 0 || ReadStepper(stepperMap, "map", gHubMissions.count, &selectedMap)) {
      // ReadStepper is skipped with no maps: a count of 0 would refuse every index, and the movie
      // would keep its old mode list.
      if (gHubMissions.count == 0) selectedMap = 0;
      RefreshModes(view);
    }
  } else if (std::strcmp(command, "Mode Update") == 0) {
    ReadStepper(stepperMode, "mode", ModeCount(selectedMap), &selectedMode);
  } else if (std::strcmp(command, "OK_Clicked") == 0 || std::strcmp(command, "Cancel_Clicked") == 0) {
    Answer(command[0] == 'O');
  } else {
    LogPrint(LOG_FLASH, "MultiplayerController:: command %s ignored", command);
  }
}

// Turns a press into a request that fits the current state and says whether there was anything to
// answer. The state changes only at a later step, so a second press before it replaces the first:
// OK then Cancel in the settings leaves request 1, and the panel closes. Cancelling a wait is the
// exception and acts at once.
bool MultiplayerController::Answer(bool ok) {
  switch (state) {
    case MP_STATE_SETTINGS:
      RequestState(ok ? 3 : 1);
      return true;
    case MP_STATE_INVITED:
      RequestState(ok ? MP_REQUEST_ACCEPT : 6);
      return true;
    case MP_STATE_MESSAGE:
      RequestState(1);
      return true;
    case MP_STATE_WAITING:
      if (!ok) CancelWait();
      return !ok;
    default:
      // The search a start opened is shown while closed; its Cancel is the only way out of a
      // search whose friend never comes.
      if (ok || !Waiting()) return false;
      CancelWait();
      return true;
  }
}

// A newly registered clip starts with its map and mode choices reset, and a start not yet taken up
// is dropped.
void MultiplayerController::RegisterSettings(const movie::Value& settingsClip) {
  chosenMission = -1;
  startRequested = false;
  startAsHost = false;
  registered = true;
  clip = settingsClip;
  wrapper = HudMemberOf(clip, "mov_Wrapper");
  difficulty = HudMemberOf(clip, "Difficulty");
  stepperMap = HudMemberOf(wrapper, "btn_StepperMap");
  stepperMode = HudMemberOf(wrapper, "btn_StepperMode");
  ReadStepper(difficulty, "difficulty", INT32_MAX, &difficultyIndex);
  selectedMap = 0;
  selectedMode = 0;
}

// Writes *out only after every check, so a refused index leaves the earlier choice in force.
bool MultiplayerController::ReadStepper(const movie::Value& stepper, const char* what, int32_t count,
                                        int32_t* out) {
  movie::Value index;
  if (!stepper.IsObject() || !stepper.GetMember("selectedIndex", &index) || !index.IsNumber()) {
    LogPrint(LOG_FLASH, "MultiplayerController:: the %s stepper has no selectedIndex", what);
    return false;
  }
  const double d = index.GetNumber();
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // range must hold before the cast below, as converting an out-of-range double is undefined. With
  // a count of 3, the values 0, 1 and 2 pass while -1, 1.5 and 3 are refused.
  if (!(d >= 0.0 && d < static_cast<double>(count)) || d != std::floor(d)) {
    LogPrint(LOG_FLASH, "MultiplayerController:: refused %s selectedIndex %g (%d to choose from)", what, d, count);
    return false;
  }
  *out = static_cast<int32_t>(d);
  return true;
}

// A negative level marks a mode the map lacks: levels 4, -1 and 7 count as 2. A map out of range
// has 0 modes, which makes ReadStepper refuse any mode index.
int32_t MultiplayerController::ModeCount(int32_t map) const {
  if (map < 0 || map >= gHubMissions.count) return 0;
  int32_t n = 0;
  for (int32_t level : gHubMissions.missions[map].levels) n += level >= 0;
  return n;
}

void MultiplayerController::RefreshModes(movie::Movie* view) {
  selectedMode = 0;
  if (!view) {
    LogPrint(LOG_FLASH, "MultiplayerController:: no movie to send the modes to");
    return;
  }
  movie::Value modes = view->CreateArray();
  if (selectedMap >= 0 && selectedMap < gHubMissions.count) {
    const HubMission& map = gHubMissions.missions[selectedMap];
    for (int m = 0; m < HUB_MODES; ++m)
      if (map.levels[m] >= 0) modes.PushBack(movie::Value(kModes[m].stepper));
  }
  clip.Invoke("SET_ModeData", nullptr, &modes, 1);
}

void MultiplayerController::BuildMapList() { BuildHubMissionList(); }

// selectedMode is a position among the modes the map has, not an index into levels, so absent
// modes are skipped just as RefreshModes skips them. With levels 4, -1 and 7 and selectedMode 1,
// the walk passes level 4, skips -1 and picks 7, logged as "CTF". On failure chosenMission keeps
// its old value.
bool MultiplayerController::ResolveMission() {
  if (selectedMap >= 0 && selectedMap < gHubMissions.count) {
    const HubMission& map = gHubMissions.missions[selectedMap];
    int32_t present = 0;
    for (int m = 0; m < HUB_MODES; ++m) {
      if (map.levels[m] < 0) continue;
      if (present++ != selectedMode) continue;
      chosenMission = map.levels[m];
      LogPrint(LOG_FLASH, "MultiplayerController: Beginning Map %s Mode %s", map.name, kModes[m].log);
      return true;
    }
  }
  LogPrint(LOG_FLASH, "MultiplayerController: FAIL! We've tried to begin a multiplayer battle with a bad map/mode index");
  return false;
}

bool MultiplayerController::WantsFocus() const { return Ready() && (openRequested || !hubEvents.empty()); }

void MultiplayerController::PushHubEvent(int32_t event) {
  if (event < MP_EVENT_INVITE_SENT || event > MP_EVENT_CONNECTION_ERROR) {
    LogPrint(LOG_FLASH, "MultiplayerController:: refused hub event %d", event);
    return;
  }
  // The queue is emptied from the back, so the newest event is shown first.
  hubEvents.push_back(event);
}

// Queues the text and a matching event together; both are later taken from the back, which keeps
// the newest pair together. Only pointers travel on to the text fields, so both strings must stay
// alive for as long as the panel may show them.
void MultiplayerController::PushMessage(const char* text, const char* button) {
  if (!text || !button) return;
  messages.push_back({text, button});
  hubEvents.push_back(MP_EVENT_MESSAGE);
}

// Ends the wait directly instead of through a request: StepStates drops such a request while
// waiting, and while closed any request would open a panel. Clearing startRequested withdraws a
// lobby request not yet taken up. The log line comes first because it reads the state that is
// reset below.
void MultiplayerController::CancelWait() {
  LogPrint(LOG_FLASH, "MultiplayerController:: %s cancelled; leaving the lobby",
           state == MP_STATE_WAITING ? "the wait for the reply" : "the search");
  InvokeSmall("ANIM_Close");
  small.shown = false;
  startRequested = false;
  leaveRequested = true;
  replyWait = 0.0f;
  requestedState = 0;
  state = MP_STATE_CLOSED;
  tween.Start(MP_STEP_SECONDS);
}

// An answer that comes after a cancel or a timeout is dropped; left as a request in the closed
// state it would open a panel.
void MultiplayerController::AnswerInvitation(bool started) {
  if (state == MP_STATE_WAITING) RequestState(started ? MP_REQUEST_BEGIN : MP_REQUEST_HOST_DECLINED);
}

// ---- small panels ---------------------------------------------------------------------------------

void MultiplayerController::ShowMessagePanel(int32_t type, const char* text, const char* button) {
  small.messageText = text;
  small.buttonText = button;
  ShowSmallPanel(type);
}

// Sets the texts, the frame and the loading animation for a type but does not open the panel: the
// step behind the call follows with InvokeSmall("ANIM_Open"). An unknown type returns before
// anything has changed.
void MultiplayerController::ShowSmallPanel(int32_t type) {
  if (!small.registered) return;
  MultiplayerSmallPanels& p = small;
  const char* label = nullptr;
  bool connecting = false;
  switch (type) {
    case MP_PANEL_SEARCHING:
    case MP_PANEL_WAITING:
      p.connecting.SetText(type == MP_PANEL_SEARCHING ? "Searching For Friends..." : "Waiting for Reply...");
      label = "INVITE_CONNECTING";
      connecting = true;
      break;
    case MP_PANEL_INVITE_SENT:
      p.okLabel.SetText("OK");
      p.generic.SetText("Invitation sent.");
      label = "INVITE_GENERIC";
      break;
    case MP_PANEL_ACCEPTED:
    case MP_PANEL_INVITED:
      // Both types restart the countdown, but its end has an effect only in MP_STATE_INVITED,
      // where it counts as a refusal.
      p.countdownSeconds = MP_COUNTDOWN_SECONDS;
      p.playerName.SetText("Bob");
      p.okLabel.SetText("Play");
      p.message.SetText(type == MP_PANEL_ACCEPTED ? "Your Friend accepted your Invitation."
                                                  : "Your Friend has invited you to play.");
      label = "INVITE_COUNTDOWN";
      break;
    case MP_PANEL_DECLINED:
    case MP_PANEL_HOST_DECLINED:
      p.playerName.SetText("Bob");
      p.okLabel.SetText("OK");
      p.message.SetText(type == MP_PANEL_DECLINED ? "Your Friend declined your Invitation."
                                                  : "The Host declined his Invitation.");
      label = "INVITE_PLAYER_GENERIC";
      break;
    case MP_PANEL_MESSAGE:
      qxcrt::printf("Printing button message %s\n", p.buttonText ? p.buttonText : "");
      p.okLabel.SetText(p.buttonText);
      p.playLabel.SetText(p.buttonText);
      p.cancelLabel.SetText(p.buttonText);
      p.generic.SetText(p.messageText);
      label = "INVITE_GENERIC";
      break;
    default:
      LogPrint(LOG_FLASH, "MultiplayerController:: no small panel of type %d", type);
      return;
  }
  // The connecting line and the message lines share the panel's place: a panel that follows
  // another (the search, then its connection error) must not show the one before through it.
  if (connecting) {
    p.generic.SetText("");
    p.message.SetText("");
  } else {
    p.connecting.SetText("");
  }
  p.countdownRunning = type == MP_PANEL_ACCEPTED || type == MP_PANEL_INVITED;
  p.panelType = type;
  p.wrapper.GotoAndStop(label);
  p.cancelLabel.SetText("Cancel");
  const movie::Value args[3] = {movie::Value(p.countdownRunning), movie::Value(int32_t{1}), movie::Value(connecting)};
  p.clip.Invoke("SET_PanelType", nullptr, args, 3);
  if (connecting)
    p.loading.GotoAndPlay("LOOP");
  else
    p.loading.GotoAndStop("FRAME_STILL");
  p.shown = true;
}

// The small panels open and close with these two animations, and are shown and hidden with them.
void MultiplayerController::InvokeSmall(const char* function) {
  small.clip.Invoke(function);
  if (std::strcmp(function, "ANIM_Open") == 0) HudShowClip(small.clip, true);
  if (std::strcmp(function, "ANIM_Close") == 0) HudShowClip(small.clip, false);
}

// The search is shown while the state is closed, so all three tests are needed: a panel that has
// replaced it, or an invitation being answered, must stay up. A second call finds shown false and
// does nothing.
void MultiplayerController::CloseSearch() {
  if (!small.shown || small.panelType != MP_PANEL_SEARCHING || state != MP_STATE_CLOSED) return;
  InvokeSmall("ANIM_Close");
  small.shown = false;
}

// Fills the panel only; StepStates plays the opening and picks the state. A message event that
// finds no message falls through to the connection error.
void MultiplayerController::ShowHubEvent(int32_t event) {
  switch (event) {
    case MP_EVENT_INVITE_SENT:
      ShowSmallPanel(MP_PANEL_INVITE_SENT);
      break;
    case MP_EVENT_INVITED:
      ShowSmallPanel(MP_PANEL_INVITED);
      break;
    case MP_EVENT_DECLINED:
      ShowSmallPanel(MP_PANEL_DECLINED);
      break;
    case MP_EVENT_ACCEPTED:
      ShowSmallPanel(MP_PANEL_ACCEPTED);
      break;
    case MP_EVENT_MESSAGE:
      if (!messages.empty()) {
        // Copied, because pop_back destroys the queue's own entry.
        const Message m = messages.back();
        messages.pop_back();
        ShowMessagePanel(MP_PANEL_MESSAGE, m.text, m.button);
        break;
      }
      [[fallthrough]];
    default:
      ShowMessagePanel(MP_PANEL_MESSAGE, "Connection Error", "OKAY");
      break;
  }
}

// ---- the frame ------------------------------------------------------------------------------------

void MultiplayerController::Update(float dt) {
  if (!Ready()) {
    LogPrint(LOG_FLASH, "MultiplayerController: Updating but not initialized!");
    return;
  }
  // The base update, which would copy requestedState into state, is not called: requests here are
  // commands for StepStates. The timers move before the states step, so a countdown that ends in
  // this frame is acted on in the same frame unless a step is still running.
  tween.Update(dt);
  if (small.countdownSeconds > 0.0f) {
    small.countdownSeconds = std::max(0.0f, small.countdownSeconds - dt);
    // The fraction is cut off, so 9.7 s shows as 9, and the clamp above makes the last value sent
    // 0.
    small.countdown.SetSeconds(static_cast<uint32_t>(small.countdownSeconds), MP_COUNTDOWN_DISPLAY);
  }
  if (replyWait > 0.0f) replyWait = std::max(0.0f, replyWait - dt);
  StepStates();
}

// Called before a state acts on the request, so that the state can place a new one: closed asks
// for 3 as it enters the settings, and clearing afterwards would lose it.
void MultiplayerController::TakeRequest(int32_t) {
  requestedState = 0;
  tween.Reset();
}

// Makes at most one transition a call. A case that breaks out reaches the tween at the end, which
// holds the next transition back for MP_STEP_SECONDS; a case that returns changes no state and is
// looked at again next frame. Requests made during a step wait, and the last one wins.
void MultiplayerController::StepStates() {
  if (!isKnownState(state)) {
    LogPrint(LOG_FLASH, "MultiplayerController: ASSERT:: Updating while in a BAD state: %d", state);
    return;
  }
  if (tween.IsRunning()) return;
  const int32_t request = requestedState;
  switch (state) {
    case MP_STATE_CLOSED:
      if (request == 0) return;
      TakeRequest(request);
      openRequested = false;
      if (request == MP_REQUEST_SHOW_EVENT && !hubEvents.empty()) {
        const int32_t event = hubEvents.back();
        hubEvents.pop_back();
        ShowHubEvent(event);
        InvokeSmall("ANIM_Open");
        // Only an invitation needs a real answer; every other event is put away by either button.
        state = event == MP_EVENT_INVITED ? MP_STATE_INVITED : MP_STATE_MESSAGE;
      } else {
        // The settings panel asks at once to start the battle it chose: it stays hidden, as the
        // movie declares it, since nothing fills its steppers before it closes again.
        BuildMapList();
        state = MP_STATE_SETTINGS;
        RequestState(3);
      }
      break;
    case MP_STATE_SETTINGS:
      if (request == 0) return;
      TakeRequest(request);
      // ResolveMission runs only for request 3; when it fails, the next branch closes the panel as
      // a cancel would.
      if (request == 3 && ResolveMission()) {
        startRequested = true;
        startAsHost = Scaleform_IsPlayingAsHost != 0.0f;
        HudShowClip(clip, false);
        // The player sees the search until the hub takes over or the network gives up.
        ShowSmallPanel(MP_PANEL_SEARCHING);
        InvokeSmall("ANIM_Open");
        // Closed while the search is on screen: CloseSearch and Answer both rely on this, and a
        // hub event can still open over it.
        state = MP_STATE_CLOSED;
      } else if (request == 3 || request == 1) {
        // Left in the queue, these events would make WantsFocus ask for the panel again.
        hubEvents.clear();
        messages.clear();
        state = MP_STATE_CLOSED;
        clip.Invoke("ANIM_HidePanel");
        HudShowClip(clip, false);
      } else {
        clip.Invoke("ANIM_HidePanel");
        HudShowClip(clip, false);
      }
      break;
    case MP_STATE_INVITED:
      if (request == 0) {
        // Running out of time is a refusal; the request is taken at the next frame's step.
        if (small.countdownSeconds <= 0.0f) RequestState(6);
        return;
      }
      TakeRequest(request);
      if (request == MP_REQUEST_ACCEPT) {
        ShowSmallPanel(MP_PANEL_WAITING);
        InvokeSmall("ANIM_Open");
        replyWait = MP_COUNTDOWN_SECONDS;
        state = MP_STATE_WAITING;
      } else {
        InvokeSmall("ANIM_Close");
        state = MP_STATE_CLOSED;
      }
      break;
    case MP_STATE_WAITING:
      if (request == MP_REQUEST_HOST_DECLINED) {
        TakeRequest(request);
        ShowSmallPanel(MP_PANEL_HOST_DECLINED);
        InvokeSmall("ANIM_Open");
        state = MP_STATE_MESSAGE;
      } else if (request == MP_REQUEST_BEGIN) {
        TakeRequest(request);
        for (int32_t i = 0; i < kBeginLines; ++i) LogPrint(LOG_FLASH, "MultiplayerController:: BeginMultiplayerGame");
        InvokeSmall("ANIM_Close");
        state = MP_STATE_CLOSED;
      } else {
        requestedState = 0;  // only the hub's answer ends the wait
        if (replyWait > 0.0f) return;
        // No answer came: close rather than keep the HUD's focus for good.
        LogPrint(LOG_FLASH, "MultiplayerController: no answer to the invitation after %g s; closing",
                 static_cast<double>(MP_COUNTDOWN_SECONDS));
        tween.Reset();
        InvokeSmall("ANIM_Close");
        state = MP_STATE_CLOSED;
      }
      break;
    case MP_STATE_MESSAGE:
      if (request == 0) return;
      TakeRequest(request);
      InvokeSmall("ANIM_Close");
      state = MP_STATE_CLOSED;
      break;
    default:
      return;
  }
  tween.Start(MP_STEP_SECONDS);
}

// ---- what the rest of the game reaches --------------------------------------------------------------

// Each call is also noted for the game's tests, which follow these calls by name.
void RequestMultiplayerHubOpen() {
  SeamNote("RequestMultiplayerHubOpen");
  // Only a wish: WantsFocus reports it once the panels are ready, and it lapses when the closed
  // state takes any request.
  if (gFrame.Hud) gFrame.Hud->multiplayer.openRequested = true;
}

void CloseMultiplayerSearchPanel() {
  if (gFrame.Hud) gFrame.Hud->multiplayer.CloseSearch();
}

void MultiplayerPanelQueueMessage(const char* text, const char* button) {
  SeamNote("MultiplayerPanelQueueMessage");
  if (gFrame.Hud) gFrame.Hud->multiplayer.PushMessage(text, button);
}

// True when a state took the cancel; false with no HUD or nothing to cancel.
bool CancelMultiplayerWaitByKey() { return gFrame.Hud && gFrame.Hud->multiplayer.Answer(false); }

void RequestMultiplayerLeave() {
  SeamNote("RequestMultiplayerLeave");
  if (gFrame.Hud) gFrame.Hud->multiplayer.leaveRequested = true;
}

bool IsMultiplayerLeaveRequested() {
  bool scripted = false;
  if (SeamOverride("IsMultiplayerLeaveRequested", &scripted)) return scripted;
  return gFrame.Hud && gFrame.Hud->multiplayer.leaveRequested;
}

void ClearMultiplayerLeaveRequest() {
  SeamNote("ClearMultiplayerLeaveRequest");
  if (gFrame.Hud) gFrame.Hud->multiplayer.leaveRequested = false;
}

void MultiplayerPanelQueueEvent(int32_t event) {
  SeamNote("MultiplayerPanelQueueEvent", event);
  if (gFrame.Hud) gFrame.Hud->multiplayer.PushHubEvent(event);
}

void AnswerMultiplayerInvitation(bool started) {
  if (gFrame.Hud) gFrame.Hud->multiplayer.AnswerInvitation(started);
}

bool IsMultiplayerLobbyRequested() {
  bool scripted = false;
  if (SeamOverride("IsMultiplayerLobbyRequested", &scripted)) return scripted;
  // Held back until the layout is ready, although the flag itself stays set.
  return gFrame.Hud && gFrame.Hud->layoutReady && gFrame.Hud->multiplayer.startRequested;
}

void ClearMultiplayerLobbyRequest() {
  SeamNote("ClearMultiplayerLobbyRequest");
  if (gFrame.Hud) gFrame.Hud->multiplayer.startRequested = false;
}
