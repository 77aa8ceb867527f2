// The multiplayer battle panels of the HUD movie: the settings panel ("OBJ_MPSettings": map, mode
// and difficulty steppers) from which the player starts a battle, and the small panels
// ("OBJ_MPSmallPanels": invitation and message pop-ups with a 30-second countdown). The HUD gives
// the controller focus 1.
//
// The controller never talks to the network: a successful start raises a start request that the
// store pump takes once the HUD layout is ready (IsMultiplayerLobbyRequested), and the hub's news
// (invitation sent, invited, declined, accepted, connection error) arrive as hub events on a stack,
// shown last first.
//
// States: 0 closed, 1 settings, 3 invited (countdown), 4 waiting for the reply, 6 message shown.
// Requests are taken only between steps of the 1-second step tween. The wait for the reply ends on
// the hub's answer (AnswerInvitation: started or declined) or after 30 seconds, when the panel
// closes, so the HUD focus is never held for good.
//
// Cancel on the search a start opened ("Searching For Friends...", shown while closed) and on the
// wait for the reply closes the panel and raises the leave request, on which the store pump leaves
// the store lobby: without it a friend who never comes keeps the player searching until the game is
// quit. The store pump also ends a search by itself, with a message panel (PushMessage), when no
// friend joined in time.
//
// The movie's stepper indices are checked against the maps and modes there are: an index outside
// them is refused with a log line and the selection stays.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "hud/hud_coords.h"
#include "hud/hud_panel.h"
#include "hud/hud_text.h"
#include "flash/movie.h"
#include "qxcrt/qxcrt.h"

// Hub events.
constexpr int32_t MP_EVENT_INVITE_SENT = 0;
constexpr int32_t MP_EVENT_INVITED = 1;
constexpr int32_t MP_EVENT_DECLINED = 2;
constexpr int32_t MP_EVENT_ACCEPTED = 3;
constexpr int32_t MP_EVENT_CONNECTION_ERROR = 4;
// A message of the caller's (PushMessage): shown as the message panel with its own text and button.
constexpr int32_t MP_EVENT_MESSAGE = 5;

// States and requests.
constexpr int32_t MP_STATE_CLOSED = 0;
constexpr int32_t MP_STATE_SETTINGS = 1;
constexpr int32_t MP_STATE_INVITED = 3;
constexpr int32_t MP_STATE_WAITING = 4;
constexpr int32_t MP_STATE_MESSAGE = 6;
constexpr int32_t MP_REQUEST_OPEN_SETTINGS = 2;
constexpr int32_t MP_REQUEST_SHOW_EVENT = 4;
constexpr int32_t MP_REQUEST_ACCEPT = 5;
constexpr int32_t MP_REQUEST_HOST_DECLINED = 7;
constexpr int32_t MP_REQUEST_BEGIN = 8;

// Small panel types.
constexpr int32_t MP_PANEL_SEARCHING = 0;
constexpr int32_t MP_PANEL_INVITE_SENT = 1;
constexpr int32_t MP_PANEL_ACCEPTED = 2;
constexpr int32_t MP_PANEL_DECLINED = 3;
constexpr int32_t MP_PANEL_INVITED = 4;
constexpr int32_t MP_PANEL_WAITING = 5;
constexpr int32_t MP_PANEL_HOST_DECLINED = 6;
constexpr int32_t MP_PANEL_MESSAGE = 7;

constexpr float MP_STEP_SECONDS = 1.0f;
constexpr float MP_COUNTDOWN_SECONDS = 30.0f;  // the invitation's, and the longest wait for a reply
constexpr int32_t MP_COUNTDOWN_DISPLAY = 2;    // one digit clip: whole seconds

struct MultiplayerSmallPanels {
  bool registered = false;
  bool shown = false;
  bool countdownRunning = false;
  float countdownSeconds = 0.0f;
  movie::Value clip;
  movie::Value wrapper;  // carries the INVITE_* frame labels
  movie::Value loading;
  HudCountdown countdown;
  HudTextField playerName, message, generic, connecting, okLabel, cancelLabel, playLabel;
  int32_t panelType = 0;
  const char* messageText = "[PH]UNITIALIZED MESSAGE";
  const char* buttonText = "[PH]UNINIT";

  void Register(const movie::Value& panelClip);
};

class MultiplayerController : public HudPanel {
 public:
  MultiplayerController();

  // A call of the movie for "OBJ_MPSettings" or "OBJ_MPSmallPanels".
  void OnCommand(movie::Movie* view, const char* name, const movie::Value* args, uint32_t argCount);
  void Update(float dt);
  // Both panels registered and the settings asked for or a hub event waiting.
  bool WantsFocus() const;
  void PushHubEvent(int32_t event);
  // Queues a message panel (type 7) with that text and button; both must outlive the panel.
  void PushMessage(const char* text, const char* button);
  bool HasHubEvents() const { return !hubEvents.empty(); }
  // The maps of the multiplayer mission records (the hub's mission list, hud/hub_lobby.h).
  void BuildMapList();
  // The selected map's selected mode as the chosen mission; false (with its FAIL line) when the
  // map has no such mode.
  bool ResolveMission();
  void ShowSmallPanel(int32_t type);
  void ShowMessagePanel(int32_t type, const char* text, const char* button);
  // The searching panel a start opened closes once the hub has the match (nothing else closes).
  void CloseSearch();
  // The hub's answer to an accepted invitation: the match starts, or the host declined.
  void AnswerInvitation(bool started);
  // Cancel on the search or the wait: the panel closes and the store pump is asked to leave.
  void CancelWait();
  // The shown panel's OK or Cancel, as its buttons give them; false when no panel of the flow is up
  // to take it (Escape then goes on to what else is open).
  bool Answer(bool ok);
  // The search a start opened, or the wait for a reply, is on the screen.
  bool Waiting() const {
    return state == MP_STATE_WAITING || (state == MP_STATE_CLOSED && small.shown && small.panelType == MP_PANEL_SEARCHING);
  }
  // How many modes the map has, in the order Race, Armageddon, Point Capture.
  int32_t ModeCount(int32_t map) const;

  int32_t chosenMission = 0;  // -1 after registration; the hub reads it
  bool startRequested = false;
  bool startAsHost = false;
  bool leaveRequested = false;  // Cancel on a search or a wait: the store pump leaves the lobby
  movie::Value wrapper, stepperMap, stepperMode, difficulty;
  int32_t difficultyIndex = 0;
  int32_t selectedMap = 0;
  int32_t selectedMode = 0;
  MultiplayerSmallPanels small;
  bool openRequested = false;
  float replyWait = 0.0f;  // seconds the wait for the hub's answer has left
  std::vector<int32_t, qxcrt::Allocator<int32_t>> hubEvents;  // a stack: the last pushed is shown first
  struct Message {
    const char* text;
    const char* button;
  };
  // The texts of the MP_EVENT_MESSAGE entries of hubEvents, in the same order.
  std::vector<Message, qxcrt::Allocator<Message>> messages;

 private:
  bool Ready() const { return registered && small.registered; }
  void RegisterSettings(const movie::Value& settingsClip);
  // The "selectedIndex" of a stepper when it lies in 0..count-1; otherwise logged and refused.
  bool ReadStepper(const movie::Value& stepper, const char* what, int32_t count, int32_t* out);
  void RefreshModes(movie::Movie* view);
  void StepStates();
  void TakeRequest(int32_t request);
  void ShowHubEvent(int32_t event);
  void InvokeSmall(const char* function);
};

// The hub's answer to the invitation the HUD's multiplayer panel waits on (nothing without a HUD).
void AnswerMultiplayerInvitation(bool started);
// Escape on a panel of the match's flow (the search a start opened, the wait for a reply, an
// invitation, a message such as "Connection Error"): it does what the panel's Cancel does; false
// when none is shown.
bool CancelMultiplayerWaitByKey();
// The player left the hub before its match (Escape, or No on the hub's prompt): the store pump
// leaves the lobby as it does for a cancelled search, so that this side is not told later that
// the other player left.
void RequestMultiplayerLeave();
