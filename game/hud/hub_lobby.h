// The hub lobby: the screen on which two players meet before a battle, with a HOST and a CLIENT
// slot (each a name and a readiness), a status line and the load countdown once both are ready.
// One global model (gHubLobby): the sprite GUI draws it and forwards its ready button; the
// multiplayer hub starts it, reads how far it got and concludes it.
//
// The players exchange names and readiness over the session's WhiteBoard ("HostName",
// "ClientName", "IsHostReady", "IsClientReady"); the host's "GameLoadTime" countdown ends it.
// Lobby states run 1 searching -> 2 in lobby (session started or joined) -> 3 countdown (both
// ready) -> 4 starting (countdown over); the hub then loads the battle and sets 5. A lost session,
// a quit or an aborted countdown return the lobby to 1.
//
// Also the mission list the hub's map, mode and speed choice walks: the levels of mission type 2
// grouped by name into up to 64 maps, each with one level id per mode (-1 when absent).
//
// The other player's name comes from the other machine: it is cut to 63 bytes in the slot and to
// 255 in the opponent-name buffer, always terminated.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "online/player_profile.h"

// Lobby states.
constexpr int32_t HUB_STATE_INACTIVE = 1;  // searching
constexpr int32_t HUB_STATE_ACTIVE = 2;    // in lobby
constexpr int32_t HUB_STATE_COUNTDOWN = 3;
constexpr int32_t HUB_STATE_STARTING = 4;  // countdown over
constexpr int32_t HUB_STATE_CONCLUDED = 5;

// The session link state shared with the hub: none, ended, start.
constexpr int32_t HUB_LINK_NONE = 0;
constexpr int32_t HUB_LINK_ENDED = 1;
constexpr int32_t HUB_LINK_START = 2;

// Slot states.
constexpr int32_t HUB_SLOT_EMPTY = 0;
constexpr int32_t HUB_SLOT_SELF = 1;
constexpr int32_t HUB_SLOT_WAITING = 2;
constexpr int32_t HUB_SLOT_PRESENT = 3;
constexpr int32_t HUB_SLOT_NAMED = 4;
constexpr int32_t HUB_SLOT_READY = 5;
constexpr int32_t HUB_SLOT_QUIT = 6;

// Ready states.
constexpr int32_t HUB_READY_NONE = 0;
constexpr int32_t HUB_READY_ASKING = 1;
constexpr int32_t HUB_READY_READY = 2;

constexpr uint32_t HUB_WHITE = 0xFFFFFFFFu;
constexpr uint32_t HUB_GREY = 0x88888888u;
constexpr uint32_t HUB_DARK = 0x22222222u;
constexpr int HUB_NAME_SIZE = 64;
constexpr int HUB_STATUS_SIZE = 64;
constexpr float HUB_LEAVE_AFTER_SECONDS = 2.0f;  // the load countdown a lost lobby waits out

// What the lobby reaches of the session. The game's own link (the default) calls the session, its
// WhiteBoard and the player profile; a lobby given a link of its own talks to that instead, which
// lets two lobbies (the two players) run side by side in one process.
class HubLobbyLink {
 public:
  virtual ~HubLobbyLink() = default;
  virtual void SendString(const char* key, const char* value);
  virtual void SendInt(const char* key, int32_t value);
  // The text under the key, empty when absent.
  virtual const char* GetString(const char* key);
  // 0 when absent.
  virtual int32_t GetInt(const char* key);
  virtual int32_t PlayerCount();
  virtual int32_t LocalPlayerNr();
  virtual bool IsConnected();
  virtual int32_t QueryState();
  virtual void Start();
  virtual void Join();
  virtual void Leave();
  // Seconds until the load time, 6.0 when none is set.
  virtual float LoadCountdown();
  virtual void StartLoadCountdown();
  virtual void ClearLoadTime();
  virtual ProfileText DisplayName();
};
// The game's own link.
HubLobbyLink& GameHubLobbyLink();

struct HubLobbySlot {
  const char* roleLabel;
  const char* shownName;
  char nameBuffer[HUB_NAME_SIZE];
  int32_t slotState;
  int32_t readyState;
  uint32_t readyColour[2];
  const char* readyText;
  uint32_t highlight[3];

  void Reset();
  void ResetReady();
  // The other player's slot, once a frame, by the WhiteBoard keys of its name and readiness.
  void Update(HubLobbyLink& link, const char* nameKey, const char* readyKey);
};

struct HubLobby {
  bool isHost;
  int32_t state;
  HubLobbySlot slots[2];  // HOST, CLIENT
  const char* statusText;
  char countdownLine[HUB_STATUS_SIZE];
  int32_t linkState;
  HubLobbyLink* link;  // the game's own unless a test gives it another

  HubLobby();
  explicit HubLobby(HubLobbyLink* sessionLink);
  // The shown names point into the lobby's own name buffers, so a copy points them at its own.
  HubLobby(const HubLobby& other);
  HubLobby& operator=(const HubLobby& other);
  void SetState(int32_t s);
  void PressReady(bool hostSide);
  void ClearReady(bool hostSide);
  void Update();
  bool BothReady() const;
  HubLobbySlot& Host() { return slots[0]; }
  HubLobbySlot& Client() { return slots[1]; }

 private:
  void SetLabels();
  void AskReady(HubLobbySlot& own);
  void End();
  HubLobbyLink& Link() { return link ? *link : GameHubLobbyLink(); }
};
extern HubLobby gHubLobby;

// The name the invitation and the battle screens show for the other player: 255 bytes at most.
constexpr int OPPONENT_NAME_SIZE = 256;
void SetOpponentName(const char* name);
const char* GetOpponentName();

// ---- the mission list --------------------------------------------------------------------------
constexpr int HUB_MISSIONS_MAX = 64;
constexpr int HUB_MODES = 3;
struct HubMission {
  bool used;
  const char* name;  // the map's name in its level record
  int32_t levels[HUB_MODES];  // by mode 0, 1, 2; -1 when the map has no level of that mode
};
struct HubMissionList {
  HubMission missions[HUB_MISSIONS_MAX];
  int32_t count;
  int32_t targetLevel;  // copies of the WhiteBoard's choice
  int32_t speed;
};
extern HubMissionList gHubMissions;
// Empties the list and fills it from the map records of mission type 2, grouped by name.
void BuildHubMissionList();

// Both back to their start (the module's reset).
void ResetHubLobby();
