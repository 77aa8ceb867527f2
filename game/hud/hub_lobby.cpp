/*
 * Steps the two-player lobby as a state machine and builds the list of maps to choose from.
 * HubLobby::Update, called once a frame, starts or joins the session, lets the other player's slot
 * advance from what that player wrote to the WhiteBoard, and moves on once both slots are ready.
 * The player's own slot moves only through SetState, AskReady, PressReady and ClearReady. Entry
 * actions sit in SetState, and End is the way back to inactive for a lost link or an aborted
 * countdown. Session calls go through the lobby's link, so the same logic serves host and client.
 */
#include "hud/hub_lobby.h"

#include <cstdio>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "online/player_profile.h"
#include "qxcrt/qxcrt.h"

HubLobby gHubLobby;
HubMissionList gHubMissions;

namespace {

constexpr const char* kHostLabel = "HOST";
constexpr const char* kClientLabel = "CLIENT";
constexpr const char* kPlayerQuit = "PLAYER QUIT";
constexpr const char* kNoReady = "...";
constexpr const char* kReadyAsk = "READY?";
constexpr const char* kReadyDone = "READY!";
constexpr const char* kSearching = "SEARCHING...";
constexpr const char* kWaiting = "Waiting...";
constexpr const char* kStarting = "GAME STARTING IN...";

// Kept apart from the slot's buffer, so the name outlasts the lobby's return to inactive, which
// overwrites the slot's text.
char g_opponentName[OPPONENT_NAME_SIZE];

// Null is written as an empty string, and text that is too long is cut to size - 1 bytes plus the
// terminator.
void copyText(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

// Stores the text pointer without copying, so the text must outlive the slot; the callers here
// pass constants.
void setReady(HubLobbySlot& slot, int32_t state, const char* text, uint32_t first, uint32_t second) {
  slot.readyState = state;
  slot.readyText = text;
  slot.readyColour[0] = first;
  slot.readyColour[1] = second;
}

void resetLobby() {
  // Goes through HubLobby's own assignment, which points the shown names at gHubLobby's buffers; a
  // plain member copy would leave them in the dying temporary. The link returns to null, meaning
  // the game's own.
  gHubLobby = HubLobby();
  gHubMissions = HubMissionList{};
  g_opponentName[0] = '\0';
}
GAME_RESET_HOOK(HubLobby, resetLobby);

}  // namespace

// ---- the game's link to the session ------------------------------------------------------------

void HubLobbyLink::SendString(const char* key, const char* value) { WhiteBoardSendString(key, value); }
void HubLobbyLink::SendInt(const char* key, int32_t value) { WhiteBoardSendInt(key, value); }
const char* HubLobbyLink::GetString(const char* key) { return WhiteBoardGetString(key); }
int32_t HubLobbyLink::GetInt(const char* key) { return WhiteBoardGetInt(key); }
int32_t HubLobbyLink::PlayerCount() { return GetSessionPlayerCount(); }
int32_t HubLobbyLink::LocalPlayerNr() { return GetLocalPlayerNr(); }
bool HubLobbyLink::IsConnected() { return SessionIsConnected(); }
int32_t HubLobbyLink::QueryState() { return SessionGetState(); }
void HubLobbyLink::Start() { StartSession(); }
void HubLobbyLink::Join() { JoinSession(); }
void HubLobbyLink::Leave() { LeaveSession(); }
float HubLobbyLink::LoadCountdown() { return GetGameLoadCountdown(); }
void HubLobbyLink::StartLoadCountdown() { AnnounceGameLoadTime(); }
void HubLobbyLink::ClearLoadTime() { ClearGameLoadTime(); }
ProfileText HubLobbyLink::DisplayName() { return GetPlayerDisplayName(); }

HubLobbyLink& GameHubLobbyLink() {
  // Built on the first call, and it holds no state, so the lobbies without a link of their own can
  // share it.
  static HubLobbyLink link;
  return link;
}

// ---- slots --------------------------------------------------------------------------------------

void HubLobbySlot::Reset() {
  roleLabel = "";
  // Not yet tied to nameBuffer: whoever resets a slot must run SetLabels afterwards, or the name
  // buffer's text is not shown.
  shownName = "";
  nameBuffer[0] = '\0';
  readyColour[0] = HUB_GREY;
  readyColour[1] = HUB_DARK;
  for (uint32_t& h : highlight) h = HUB_WHITE;
  slotState = HUB_SLOT_EMPTY;
  readyState = HUB_READY_NONE;
  readyText = kNoReady;
}

void HubLobbySlot::ResetReady() {
  if (readyState != HUB_READY_NONE) setReady(*this, HUB_READY_NONE, kNoReady, HUB_GREY, HUB_DARK);
}

// Takes at most one step per call, so waiting, present, named and ready need three calls even if
// all the data is already there. Cases that return skip the player count check at the end; those
// that break fall through to it. A ready slot no longer reads its key, so readiness holds until
// ClearReady steps it back.
void HubLobbySlot::Update(HubLobbyLink& link, const char* nameKey, const char* readyKey) {
  const int32_t nr = link.LocalPlayerNr();
  switch (slotState) {
    case HUB_SLOT_EMPTY:
      ResetReady();
      return;
    case HUB_SLOT_WAITING:
      if (link.PlayerCount() >= 2) {
        LogPrint(LOG_NETWORK, "[%i] In a 2 player game waiting for (%s)", nr, nameKey);
        slotState = HUB_SLOT_PRESENT;
      }
      return;
    case HUB_SLOT_QUIT:
      return;
    case HUB_SLOT_PRESENT: {
      const char* name = link.GetString(nameKey);
      if (name && name[0] != '\0') {
        LogPrint(LOG_NETWORK, "[%i] Found Other Player (%s) and they are called \"%s\"", nr, nameKey, name);
        copyText(nameBuffer, sizeof nameBuffer, name);
        // Passes the full name, not the slot's copy, which is already cut to 63 bytes.
        SetOpponentName(name);
        slotState = HUB_SLOT_NAMED;
        setReady(*this, HUB_READY_ASKING, kReadyAsk, HUB_GREY, HUB_DARK);
        return;
      }
      break;
    }
    case HUB_SLOT_NAMED: {
      const int32_t ready = link.GetInt(readyKey);
      if (ready != 0) {
        LogPrint(LOG_NETWORK, "[%i] Named Other Player : readystate (%s) is %i", nr, readyKey, ready);
        slotState = HUB_SLOT_READY;
        setReady(*this, HUB_READY_READY, kReadyDone, HUB_GREY, HUB_GREY);
        return;
      }
      break;
    }
    default:
      break;
  }
  // The other player's slot while nothing more is awaited: gone once the room is down to us.
  if (link.PlayerCount() <= 1) {
    copyText(nameBuffer, sizeof nameBuffer, kPlayerQuit);
    // Update leaves a quit slot alone; it stays so until SetState gives the slots new states.
    slotState = HUB_SLOT_QUIT;
  }
}

// ---- the lobby ----------------------------------------------------------------------------------

HubLobby::HubLobby() : HubLobby(nullptr) {}

HubLobby::HubLobby(HubLobbyLink* sessionLink)
    : isHost(false), state(0), slots{}, statusText(""), countdownLine{}, linkState(HUB_LINK_NONE), link(sessionLink) {
  for (HubLobbySlot& s : slots) s.Reset();
  // The first state is set without its WhiteBoard writes: no session exists before the game runs.
  state = HUB_STATE_INACTIVE;
  // Must follow Reset, which empties the name buffers.
  for (HubLobbySlot& s : slots) copyText(s.nameBuffer, sizeof s.nameBuffer, kSearching);
  statusText = kWaiting;
  SetLabels();
}

// The assignment writes every member, so those not initialised here are set before anything reads
// them.
HubLobby::HubLobby(const HubLobby& other) : slots{}, countdownLine{} { *this = other; }

HubLobby& HubLobby::operator=(const HubLobby& other) {
  if (this == &other) return *this;
  isHost = other.isHost;
  state = other.state;
  slots[0] = other.slots[0];
  slots[1] = other.slots[1];
  std::memcpy(countdownLine, other.countdownLine, sizeof countdownLine);
  // The status either points at a constant, which both lobbies can share, or into the other
  // lobby's countdown line; only the second must be turned to this lobby's own copy.
  statusText = other.statusText == other.countdownLine ? countdownLine : other.statusText;
  linkState = other.linkState;
  link = other.link;
  SetLabels();
  return *this;
}

void HubLobby::SetLabels() {
  Host().roleLabel = kHostLabel;
  Client().roleLabel = kClientLabel;
  for (HubLobbySlot& s : slots) s.shownName = s.nameBuffer;
}

void HubLobby::SetState(int32_t s) {
  // Entry actions run only on a real change: a new lobby is already inactive, so setting that
  // state again sends nothing.
  if (s == state) return;
  state = s;
  if (s == HUB_STATE_INACTIVE) {
    for (HubLobbySlot& slot : slots) {
      slot.Reset();
      copyText(slot.nameBuffer, sizeof slot.nameBuffer, kSearching);
    }
    statusText = kWaiting;
    Link().SendInt("IsHostReady", 0);
    Link().SendInt("IsClientReady", 0);
  } else if (s == HUB_STATE_ACTIVE) {
    HubLobbySlot& own = isHost ? Host() : Client();
    HubLobbySlot& other = isHost ? Client() : Host();
    // The own slot's ready state is not touched here, so after a reset PressReady has no effect
    // until AskReady has run.
    own.slotState = HUB_SLOT_SELF;
    copyText(own.nameBuffer, sizeof own.nameBuffer, Link().DisplayName().c_str());
    other.slotState = HUB_SLOT_WAITING;
    copyText(other.nameBuffer, sizeof other.nameBuffer, kSearching);
    for (uint32_t& h : own.highlight) h = HUB_WHITE;
    for (uint32_t& h : other.highlight) h = HUB_GREY;
  } else {
    for (HubLobbySlot& slot : slots)
      for (uint32_t& h : slot.highlight) h = HUB_GREY;
  }
  SetLabels();
}

void HubLobby::PressReady(bool hostSide) {
  // A player can press only their own side's button. A second press is dropped too, as the slot is
  // then no longer asking.
  if (state != HUB_STATE_ACTIVE || hostSide != isHost) return;
  HubLobbySlot& own = hostSide ? Host() : Client();
  if (own.readyState != HUB_READY_ASKING) return;
  qxcrt::printf(hostSide ? "HOST Has pressed their ready button\n" : "CLIENT Has pressed their ready button\n");
  own.slotState = HUB_SLOT_READY;
  setReady(own, HUB_READY_READY, kReadyDone, HUB_WHITE, HUB_WHITE);
  Link().SendInt(hostSide ? "IsHostReady" : "IsClientReady", 1);
}

void HubLobby::ClearReady(bool hostSide) {
  if (state != HUB_STATE_ACTIVE) return;
  HubLobbySlot& slot = hostSide ? Host() : Client();
  const bool own = hostSide == isHost;
  // Steps back to where the slot stood before it was ready: the own slot to self, the other to
  // named, where Update polls its key again.
  if (slot.slotState == HUB_SLOT_READY) slot.slotState = own ? HUB_SLOT_SELF : HUB_SLOT_NAMED;
  if (slot.readyState == HUB_READY_READY) setReady(slot, HUB_READY_ASKING, kReadyAsk, own ? HUB_WHITE : HUB_GREY, HUB_DARK);
  // Without this zero, the other player's slot would read the old 1 on its next update and turn
  // ready again.
  Link().SendInt(hostSide ? "IsHostReady" : "IsClientReady", 0);
}

bool HubLobby::BothReady() const {
  return slots[0].slotState == HUB_SLOT_READY && slots[1].slotState == HUB_SLOT_READY;
}

void HubLobby::AskReady(HubLobbySlot& own) {
  // Acts only from none, so the call on every frame cannot undo a ready already pressed.
  if (own.readyState == HUB_READY_NONE) setReady(own, HUB_READY_ASKING, kReadyAsk, HUB_WHITE, HUB_DARK);
}

void HubLobby::End() {
  Link().Leave();
  // A link still at start would make the next Update open a session again; the lobby now idles
  // until start is set anew.
  linkState = HUB_LINK_NONE;
  SetState(HUB_STATE_INACTIVE);
}

void HubLobby::Update() {
  HubLobbyLink& session = Link();
  const int32_t nr = session.LocalPlayerNr();
  if (state != HUB_STATE_INACTIVE && !session.IsConnected()) {
    session.QueryState();
    linkState = HUB_LINK_ENDED;
  }
  switch (state) {
    case HUB_STATE_INACTIVE:
      if (linkState != HUB_LINK_START) return;
      if (isHost)
        session.Start();
      else
        session.Join();
      session.SendString(isHost ? "HostName" : "ClientName", session.DisplayName().c_str());
      SetState(HUB_STATE_ACTIVE);
      return;
    case HUB_STATE_ACTIVE: {
      if (linkState == HUB_LINK_ENDED) {
        // With no load time set the countdown reads 6.0, above 2.0, so the lobby ends on this same
        // frame; at 1.5 it stays as it is.
        if (session.LoadCountdown() > HUB_LEAVE_AFTER_SECONDS) {
          LogPrint(LOG_NETWORK, "[%i] E_HUBSTATE_ACTIVE -> E_HUBSTATE_INACTIVE ", nr);
          End();
        }
        return;
      }
      HubLobbySlot& own = isHost ? Host() : Client();
      HubLobbySlot& other = isHost ? Client() : Host();
      // Read before the slot's update, so that the step to present is noticed on the one frame it
      // happens.
      const int32_t before = other.slotState;
      if (isHost) {
        other.Update(session, "ClientName", "IsClientReady");
      } else {
        other.Update(session, "HostName", "IsHostReady");
        // A name sent before the host was listening is lost: send it again once the host shows.
        if (before != HUB_SLOT_PRESENT && other.slotState == HUB_SLOT_PRESENT) {
          const ProfileText name = session.DisplayName();
          LogPrint(LOG_NETWORK, "[%i] Found Host, send my ClientName of %s", nr, name.c_str());
          session.SendString("ClientName", name.c_str());
        }
      }
      if (other.slotState == HUB_SLOT_NAMED || other.slotState == HUB_SLOT_READY) AskReady(own);
      if (BothReady()) {
        qxcrt::printf("Both Players are ready. Starting Countdown\n");
        SetState(HUB_STATE_COUNTDOWN);
        // Only the host sets the load time; the client enters the same state and just reads the
        // countdown.
        if (isHost) session.StartLoadCountdown();
      }
      return;
    }
    case HUB_STATE_COUNTDOWN: {
      if (BothReady() && linkState != HUB_LINK_ENDED) {
        const float left = session.LoadCountdown();
        qxcrt::printf("Countdown Started, currently at %f\n", static_cast<double>(left));
        // The cast drops the fraction: 5.9 seconds shows as 5, and the last second shows 0 while
        // the countdown still runs.
        std::snprintf(countdownLine, sizeof countdownLine, "%s%d", kStarting, static_cast<int32_t>(left));
        statusText = countdownLine;
        if (left <= 0.0f) {
          qxcrt::printf("Countdown Finished. Starting Game\n");
          SetState(HUB_STATE_STARTING);
        }
        return;
      }
      // Unlike the active state, a lost link ends the lobby here at once, whatever the countdown
      // reads.
      qxcrt::printf("Countdown Aborted\n");
      session.ClearLoadTime();
      if (!BothReady()) LogPrint(LOG_NETWORK, "[%i] !Test_BothPlayersReady", nr);
      End();
      return;
    }
    case HUB_STATE_STARTING:
    case HUB_STATE_CONCLUDED:
      // Right after the countdown the reading is 0 or less, so a link lost then does not end the
      // lobby until the reading is above 2.0 again, as it is with no load time set.
      if (linkState == HUB_LINK_ENDED && session.LoadCountdown() > HUB_LEAVE_AFTER_SECONDS) {
        LogPrint(LOG_NETWORK, "[%i] E_HUBSTATE_INACTIVE -> E_HUBSTATE_COUNTDOWN", nr);
        End();
      }
      return;
    default:
      return;
  }
}

// ---- the opponent's name ------------------------------------------------------------------------

void SetOpponentName(const char* name) { CopyProfileName(g_opponentName, name); }
// Points at the live buffer: the text changes with the next SetOpponentName or lobby reset.
const char* GetOpponentName() { return g_opponentName; }

// ---- the mission list ---------------------------------------------------------------------------

void BuildHubMissionList() {
  HubMissionList& list = gHubMissions;
  for (HubMission& m : list.missions) m = HubMission{false, "", {-1, -1, -1}};
  // Only the missions and their count are rebuilt; targetLevel and speed keep their values.
  list.count = 0;
  if (!G) return;
  for (int32_t id = 0; id < MAP_INFO_COUNT; ++id) {
    const MapInfo& info = G->mapInfo[id];
    // The mode indexes levels below, so one outside 0 to 2 must be dropped here.
    if (info.missionType != 2 || info.mode < 0 || info.mode >= HUB_MODES) continue;
    HubMission* found = nullptr;
    for (int32_t i = 0; i < list.count && !found; ++i)
      if (std::strcmp(list.missions[i].name, info.name) == 0) found = &list.missions[i];
    if (!found) {
      // Skips instead of stopping: with the list full, later records can still add modes to maps
      // already in it.
      if (list.count >= HUB_MISSIONS_MAX) continue;
      found = &list.missions[list.count++];
      found->used = true;
      // Points into the map record, so the list is valid only as long as that record's name is.
      found->name = info.name;
    }
    // Levels 5 (mode 0) and 9 (mode 2) of one name give {5, -1, 9}. If two share name and mode,
    // the higher id stays.
    found->levels[info.mode] = id;
  }
}

void ResetHubLobby() { resetLobby(); }
