// The envelope of everything the two players exchange: one room event (code 100) whose content is
// a table with text keys, in one of three shapes:
//   world change   {kind: verb, "payload": bytes}   kind "House", "Peep", "Land", "Veg", "GodPower"
//   WhiteBoard     {"WhiteBoard": type, "key": text, "value": text, int or float}  (whiteboard.h)
//   session event  {"event": "Clock" | "PlayerGameState" | "Keepalive", ...}      (whiteboard.h)
// Dispatch takes the first kind key present in that order: WhiteBoard first, then the world kinds,
// then "event".
//
// Every received table is outside data. It is looked at only while a session was requested, only
// from a room player who joined (other than the local one), the clock only from the host, and a
// world change only with a text verb and a byte-array payload whose record reads completely with
// every number in range (sides below 8, points on the map); anything else is dropped with a
// "[%i] " line on the "Network: " channel and changes nothing. What applying a change asks of the
// world's modules is declared in world_neighbours.h and implemented by those modules. A sender that
// was marked inactive for silence is active again with its next event.
//
// The senders (their declarations are the game's seam, frame/svc_multiplayer.h) send only in the
// room's JOINED state, and abodes and followers only while the networked game runs; each sets
// LastSendTime whether or not anything was sent. A received change is applied quietly, never sent
// back, except the conversion that the Part passes on.
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_multiplayer.h"
#include "room_client/room_values.h"

constexpr size_t kNetVerbMax = 128;  // 127 characters and the zero

// Called by the room client for every custom event; the code is not looked at.
void OnNetworkEvent(int32_t playerNr, const room::Hashtable& table, uint8_t eventCode);

// Whether the table has the key; when it has, its value is read as a text (another type reads as
// the empty text) and logged as received.
bool NetworkEventHasKind(const room::Hashtable& table, const char* key);
// The value when present and of exactly that type, else 0.
int32_t NetworkEventGetInt(const room::Hashtable& table, const char* key);
double NetworkEventGetDouble(const room::Hashtable& table, const char* key);
void NetworkEventPutText(room::Hashtable& table, const char* key, const char* text);

// A received world change's verb and payload bytes.
struct NetChange {
  char verb[kNetVerbMax];
  const uint8_t* bytes;
  uint32_t size;
};
// Reads the verb (a text) and the payload (a byte array); false, with a log line, when either is
// missing or of another type.
bool ReadNetChange(int32_t sender, const room::Hashtable& table, const char* kindKey, NetChange* out);
// Logs that a received table was dropped and why.
void LogDroppedEvent(int32_t sender, const char* kind, const char* why);

struct NetGodPower;
// The use of a god power, sent to the other player: a GodPower event of the kind the power's row
// names (GodPowerUseKind, gui/god_power_table.h) with the use's fields (the record's kind and
// allegiance are set here); nothing for a power whose use sends none. Every use sends through here
// but the finger's and the totem's, which send more kinds than their use and keep their own
// senders (frame/svc_multiplayer.h and below), their use kind still taken from their row.
void SendGodPowerUse(int32_t power, const NetGodPower& use);
// The god-power senders of a given kind.
void SendGodPowerBeautifyEvent(int32_t kind, int32_t cellX, int32_t cellY, int32_t valueC, int32_t valueD);
void SendGodPowerMeteorEvent(int32_t kind, float x, float y, float z, float angle, float valueF);
void SendGodPowerSwampEvent(int32_t kind, float x, float y);
// Where a swamp cast at (x, y) reaches the other machine: the record carries positions in 12 bits, and
// a match's pools are laid from the cast's centre, so the caster lays its own swamp there too.
void SwampPositionAsSent(float* x, float* y);
void SendGodPowerTotemEvent(int32_t kind, float x, float y, bool flag);

// Puts {kind: verb, "payload": bytes} into a new table and raises it; LastSendTime becomes the
// session time whether or not it was sent. True when sent.
bool RaiseWorldChange(const char* kind, const char* verb, const uint8_t* bytes, uint32_t size);

// The receivers of the world changes, called only by OnNetworkEvent.
void OnHouseEvent(int32_t sender, const room::Hashtable& table);
void OnPeepEvent(int32_t sender, const room::Hashtable& table);
void OnLandEvent(int32_t sender, const room::Hashtable& table);
void OnVegEvent(int32_t sender, const room::Hashtable& table);
void OnGodPowerEvent(int32_t sender, const room::Hashtable& table);

// The active follower agent with that network id, or null.
FollowerAgent* FindFollowerByNetworkId(uint64_t id);

struct NetPeep;
// The record of a follower agent and its body (SendPeepChangeEvent's filling).
void FillNetPeep(NetPeep* out, const FollowerAgent& agent);
