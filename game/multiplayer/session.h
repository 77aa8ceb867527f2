// The session functions: all the rest of the game sees of a multiplayer session. Create, step and
// destroy the session object; the local player's identity (64-bit id, room number, host); the
// requests that start, join and leave a session; its state; the ids that name replicated world
// objects on both machines; the session clock; the status line; and the LAN presence beacon.
//
// Requests act only when the session object exists and its state takes them; otherwise they do
// nothing and are lost. All functions run on the application thread.
//
// The LAN presence beacon binds [ZYR] "LanPresenceAddress", an IPv4 address ("127.0.0.1", or
// "address:port"; the port is 50001 unless given), 127.0.0.1:50001 when the setting is absent;
// "off" or an empty value turns it off. It keeps at most kLanPeersMax peers, answers each new
// address once and reads at most kLanDatagramsPerFrame datagrams a frame.
// Settings read: [ZYR] "SessionServer" (the relay's address; empty: the room client's default
// relay), "LanPresenceAddress".
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/svc_multiplayer.h"
#include "room_client/room_values.h"

class StdUI;

constexpr uint16_t kLanPresencePort = 50001;
constexpr const char* kLanPresenceDefault = "127.0.0.1";  // the port is kLanPresencePort
constexpr size_t kLanPeersMax = 32;
constexpr size_t kLanDatagramBytes = 128;
constexpr int kLanDatagramsPerFrame = 256;
constexpr int kSessionLogChannel = 26;  // "Network: "

// Session object.
void CreateNetwork();
void DestroyNetwork();
// The game's shut-down: the session object and the LAN presence socket go, so nothing of the
// network outlives the game. A later CreateNetwork starts afresh.
void ShutdownMultiplayer();
void NetworkUpdate();
void RefreshRoomLists();
// Null clears the filter; otherwise a copy without leading and trailing white space.
void SetSessionFilter(const char* filter);
// The filter set last; empty when none.
const char* GetSessionFilter();
StdUI* GetSessionObject();
// The relay address the session connects to, read from the settings by CreateNetwork; empty for
// the room client's default relay.
const char* GetSessionServerAddress();

// Identity.
void SetPlayerId64(uint64_t id);
uint64_t GetPlayerId64();
void SetLocalPlayerNr(int32_t nr);
bool IsHost();
// GetLocalPlayerNr, GetHostPlayerNr: declared once, in frame/svc_multiplayer.h, for their callers
// below.

// State.
bool NetworkIsConnected();
// SessionIsConnected: declared once, in frame/svc_multiplayer.h, for its callers below.
// 0 without a session object; a DISCONNECTED state is first reset to INITIALIZED (and that is
// returned).
int32_t NetworkGetState();
int32_t SessionGetState();
// How many times the session's room link failed to be made, was refused or was lost since the
// session object was made (0 without one).
int32_t GetSessionLinkFailures();
const char* GetNetworkStateName();

// Requests.
void RequestCreateGame(const char* name);
void RequestJoinGame(const char* name);
void RequestLeaveGame();
// Sent only in the JOINED state; false when it was dropped.
bool RaiseNetworkEvent(const room::Hashtable& table);

// Sessions.
void SetSessionId(uint64_t id);
uint64_t GetSessionId();
void StartSession();
void JoinSession();
void SetMultiplayerGameRunning(bool running);
// LeaveSession, IsSessionJoinRequested, IsMultiplayerGameRunning: declared once, in
// frame/svc_multiplayer.h, for their callers below.

// Ids and time.
// NextNetworkObjectId: declared once, in frame/svc_multiplayer.h, for its callers below.
// "[0x%08X:0x%04X:%i]": high word, join generation, serial; one shared buffer.
const char* FormatNetworkId(uint32_t low, uint32_t high);
double GetClockSeconds();
// Seconds since the session's base.
double GetSessionTime();
double GetSessionClockBase();
void SetSessionClockBase(double base);
double& LastSendTime();
// The other players' land changes taken whole in this session (each a column), counted from the
// session's start or join: a test script waits on it for the other machine's sculpt to have arrived.
void NoteLandChangeHeard();
int32_t LandChangesHeard();
// This game's own land changes handed to the room in this session (each a column), counted the
// same way: a test script's retry of a sculpt stops once the sculpt has gone out.
void NoteLandChangeSent();
int32_t LandChangesSent();
void SetSessionTimer(double seconds);
float GetSessionTimerRemaining();

// Status display. FormatSessionStatusLine writes the line (false when none is shown).
bool FormatSessionStatusLine(char* out, size_t size);
void DrawSessionStatusLine();

// LAN presence.
void LanBroadcast();
void PollLanPresence();
size_t LanPeerCount();

// Returns the module to its state at load (the session object destroyed first).
void SessionReset();
