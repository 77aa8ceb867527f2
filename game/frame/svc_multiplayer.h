// What the game frame and the land use of multiplayer: the session's state and per-frame step,
// the replicated land update and the typed debug command line. The session's state comes from the
// session (multiplayer/session.cpp), the per-frame steps and the senders from the network events
// (multiplayer/whiteboard.cpp, net_events.cpp), the debug command line from the text entry
// (multiplayer/text_entry.cpp).
#pragma once
#include <cstdint>

// Defined by the session.
bool IsMultiplayerGameRunning();
bool SessionIsConnected();
bool IsSessionJoinRequested();
int32_t GetLocalPlayerNr();
int32_t GetHostPlayerNr();
void LeaveSession();
uint64_t NextNetworkObjectId();
// SetMultiplayerGameRunning: multiplayer/session.h.
inline bool IsLocalPlayerHost() { return GetLocalPlayerNr() == GetHostPlayerNr(); }
// SetLocalPlayerNr: multiplayer/session.h.

// The session's per-frame step (UpdateSession) and the frame's network service (NetworkUpdate);
// the shutdown (multiplayer/session.h).
void UpdateMultiplayerSession();
void ServiceNetworkSession();
// ShutdownMultiplayer: multiplayer/session.h.
// The replicated "Land" update of one column: x and y 0..1023, heights 0..63.
void SendLandUpdateEvent(int32_t x, int32_t y, int32_t oldHeight, int32_t newHeight);
// HandleDebugCommandLine: multiplayer/text_entry.h.

// ---- what followers and settlements use of a match ------------------------------------------
// The side's player and the senders are the network events' (multiplayer/); the population cap,
// the ranks and the reward followers are the match state's (multiplayer/match_state.h), the prompt
// the prompt dialogs' (multiplayer/prompt_dialogs.h). The follower and abode senders send only while
// IsMultiplayerGameRunning() and the room is joined; every sender still reports its call to a
// test's seam recorder.
struct FollowerAgent;
struct Abode;
struct Building;
int32_t GetPlayerNrForOwner(int32_t side);
bool IsPopulationCapReached();
// 1 plus the keys "MaxRank_2" .. "MaxRank_6" unlocked in that order up to the first that is not.
int32_t GetMaxUnlockedRank();
void SpawnRewardFollowers(float x, float y, float z, int32_t kind, int32_t count);
// ShowOrQueueHubPrompt: multiplayer/prompt_dialogs.h.
// "Peep" events; update codes 6 owner, 7 move target, 9 champion, 10 action or state, 11 life,
// 13 path.
void SendPeepCreateEvent(FollowerAgent* agent);
void SendPeepUpdateEvent(uint64_t networkId, FollowerAgent* agent, int32_t code);
void SendPeepOwnerChangeEvent(uint64_t networkId, FollowerAgent* agent);
void SendPeepDestroyEvent(uint64_t networkId, FollowerAgent* agent);
void SendPeepHealthEvent(FollowerAgent* agent);
// "House" events.
void SendHouseCreateEvent(Abode* abode);
void SendHouseUpdateEvent(Abode* abode, uint32_t changed);
void SendHouseOwnerEvent(Abode* abode);
void SendHouseEnemyEnterEvent(Abode* abode, float life, int32_t kind);
void SendHouseDeconstructEvent(Abode* abode);
void SendHouseDestroyEvent(Abode* abode);
void SendHouseConvertRequest(Abode* abode, int32_t side);
void SendDamageHouseEvent(Building* building, float damage);
// "Veg": a tree or rock at x, y (0..1023) with its taps left (0..6).
void SendVegEvent(int32_t x, int32_t y, int32_t tapsLeft);
// "GodPower" "use" events: the power's type and its payload (at most 8 numbers).
constexpr int GOD_POWER_PAYLOAD_MAX = 8;
void SendGodPowerEvent(int32_t type, const float* payload, int32_t count);
void SendGodPowerFingerEvent(int32_t kind, float vx, float vy, float vz, float fallDamageScale, uint64_t networkId,
                             float x, float y);
void SendGodPowerStatueEvent(int32_t templeKind, float x, float y, float rotation, float size);
