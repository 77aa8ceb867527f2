/*
 * Carries god-power, land and vegetation changes between the two machines and routes received
 * events to their receivers. A sender fills a record, packs it into a buffer of kNetPayloadBytes
 * through a BitStream, and RaiseWorldChange wraps the bytes with a kind and a verb in a room
 * table. On the way in, OnNetworkEvent admits the table and picks a receiver by its key; the
 * receiver unwraps it with ReadNetChange, reads the record and only then touches the world. Both
 * directions use the world G and the session's players and clock.
 */
#include "multiplayer/net_events.h"
#include "multiplayer/match_state.h"

#include <cmath>
#include <cstring>

#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "gui/god_power_table.h"
#include "gui/gui_neighbours.h"
#include "frame/svc_world_update.h"
#include "multiplayer/net_records.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "multiplayer/world_neighbours.h"
#include "online/bit_stream.h"
#include "population/follower_agent.h"
#include "population/nav_map.h"
#include "settlements/world_actions.h"
#include "render/landscape_jobs.h"
#include "terrain/voxel_map.h"

namespace {

const room::Value* valueOf(const room::Hashtable& table, const char* key) {
  return key ? table.getValue(room::Widen(key)) : nullptr;
}

int32_t localNr() { return GetLocalPlayerNr(); }

int32_t localAllegiance() { return G ? G->playerAllegiance : 0; }

// Reads the record from the payload; false (logged) when it is short or out of range.
template <typename R>
bool readPayload(int32_t sender, const char* kind, const NetChange& change, R* record) {
  BitStream stream(change.bytes, change.size);
  if (record->Read(stream)) return true;
  LogDroppedEvent(sender, kind, "payload short or out of range");
  return false;
}

// Guards the grid lookups. Both bounds matter: with x = -1 and y = 1 the index y * MAP_CELL_SIDE +
// x would land on the last cell of row 0.
bool onMapCell(int32_t x, int32_t y) { return x >= 0 && x < MAP_CELL_SIDE && y >= 0 && y < MAP_CELL_SIDE; }

bool onMap(float x, float y) {
  return std::isfinite(x) && std::isfinite(y) && x >= 0.0f && x < MAP_CELL_SIDE && y >= 0.0f && y < MAP_CELL_SIDE;
}

// Last step of the god-power senders here. It puts the local side over whatever the caller's
// record held, so a use goes out only in the local player's name. When Write fails, nothing is
// raised.
void sendGodPower(NetGodPower& record, const char* what) {
  record.allegiance = localAllegiance();
  LogPrint(kSessionLogChannel, "[%i] GodPower use event sending : %s", localNr(), what);
  uint8_t buffer[kNetPayloadBytes];
  BitStream stream(buffer, sizeof buffer);
  if (record.Write(stream)) RaiseWorldChange("GodPower", "use", buffer, stream.GetByteCount());
}

// label is used as a format and must hold exactly one %s, which takes the record's debug text.
// Text beyond 319 characters is cut.
void sendGodPowerLogged(NetGodPower& record, const char* label) {
  char what[320];
  std::snprintf(what, sizeof what, label, record.DebugText());
  sendGodPower(record, what);
}

// The log's name for a use of that kind, as the kind's own sender below writes it.
const char* useLabel(int32_t kind) {
  switch (kind) {
    case NET_GP_BEAUTIFY:
    case NET_GP_ARMAGEDDON: return "BEAUTIFY %s";
    case NET_GP_METEOR: return "METEOR %s";
    case NET_GP_SWAMP: return "SWAMP %s";
    case NET_GP_STATUE_SPEED: return "STATUE %s";
    default: return "no param type %s";
  }
}

// A map cell from a float coordinate, held to the map (NaN to 0) before it becomes an integer.
int32_t cellOf(float v) {
  // The negated comparison sends NaN to 0 as well, which a plain v <= 0 would let through. 300.7
  // gives 300, -5 gives 0 and 4000 gives 1023.
  if (!(v > 0.0f)) return 0;
  return v >= 1023.0f ? 1023 : static_cast<int32_t>(v);
}

// The grid holds pool indices row by row: cell (3, 2) is entry 2 * MAP_CELL_SIDE + 3. The slot
// must also be active, so a cell that still names a freed slot gives null, as does a cell off the
// map.
TreeRock* treeRockAt(int32_t x, int32_t y) {
  if (!G || !G->treeRockIdGrid || !onMapCell(x, y)) return nullptr;
  const uint16_t index = G->treeRockIdGrid[y * MAP_CELL_SIDE + x];
  if (index == TREE_ROCK_NONE || !G->treeRocks.IsActive(index)) return nullptr;
  return G->treeRocks.At(index);
}

}  // namespace

// ---- envelope ------------------------------------------------------------------------------------

bool NetworkEventHasKind(const room::Hashtable& table, const char* key) {
  // The line is written only when the key is present, so the chain of tests in OnNetworkEvent logs
  // a world change once, under the kind that receives it.
  const room::Value* v = valueOf(table, key);
  if (!v) return false;
  char text[kNetVerbMax];
  room::Narrow(v->text(), text, sizeof text);
  LogPrint(kSessionLogChannel, "[%i] Event recieved : %s", localNr(), text);
  return true;
}

// A double under the key is not converted but reads as 0, so a caller cannot tell a missing or
// mistyped value from a real 0.
int32_t NetworkEventGetInt(const room::Hashtable& table, const char* key) {
  const room::Value* v = valueOf(table, key);
  return v && v->type() == room::ValueType::Int32 ? v->int32() : 0;
}

double NetworkEventGetDouble(const room::Hashtable& table, const char* key) {
  const room::Value* v = valueOf(table, key);
  return v && v->type() == room::ValueType::Double ? v->float64() : 0.0;
}

void NetworkEventPutText(room::Hashtable& table, const char* key, const char* text) {
  table.put(room::Widen(key), room::Value(room::Widen(text ? text : "")));
}

void LogDroppedEvent(int32_t sender, const char* kind, const char* why) {
  LogPrint(kSessionLogChannel, "[%i] Dropped %s event from %i: %s", localNr(), kind, sender, why);
}

// Checks the envelope only; whether the bytes form a record is left to the record's Read. On
// false, out may be partly filled.
bool ReadNetChange(int32_t sender, const room::Hashtable& table, const char* kindKey, NetChange* out) {
  const room::Value* verb = valueOf(table, kindKey);
  if (!verb || verb->type() != room::ValueType::Text) {
    LogDroppedEvent(sender, kindKey, "the verb is not a text");
    return false;
  }
  room::Narrow(verb->text(), out->verb, sizeof out->verb);
  const room::Value* payload = table.getValue(L"payload");
  if (!payload || payload->type() != room::ValueType::Bytes) {
    LogDroppedEvent(sender, kindKey, "no byte-array payload");
    return false;
  }
  const room::Bytes& bytes = payload->bytes();
  // The limit is the size of the buffer the senders pack into. Exactly kNetPayloadBytes passes,
  // and so does an empty payload.
  if (bytes.size() > kNetPayloadBytes) {
    LogDroppedEvent(sender, kindKey, "payload too long");
    return false;
  }
  // A pointer, not a copy: the change has to be used up before the received table goes away.
  out->bytes = bytes.data();
  out->size = static_cast<uint32_t>(bytes.size());
  return true;
}

bool RaiseWorldChange(const char* kind, const char* verb, const uint8_t* bytes, uint32_t size) {
  room::Hashtable table;
  NetworkEventPutText(table, kind, verb);
  table.put(L"payload", room::Value(bytes, size));
  const bool sent = RaiseNetworkEvent(table);
  LastSendTime() = GetSessionTime();
  return sent;
}

void OnNetworkEvent(int32_t playerNr, const room::Hashtable& table, uint8_t) {
  if (!IsSessionJoinRequested()) return;
  // Only the other players of the room speak here: a number that never joined, or our own,
  // would let a stray table act for a player who did not send it.
  if (playerNr == localNr() || !FindPlayer(playerNr)) {
    LogDroppedEvent(playerNr, "any", "the sender is not another player of the room");
    return;
  }
  // Marked before the contents are read, so even a table that its receiver drops counts as a sign
  // of life.
  MarkPlayerAlive(playerNr);
  // At most one receiver runs: a table with both a WhiteBoard and a House key is taken as a
  // WhiteBoard event. The last test uses contains, which logs nothing, and a table with none of
  // the keys is ignored.
  if (NetworkEventHasKind(table, "WhiteBoard")) OnWhiteBoardEvent(playerNr, table);
  else if (NetworkEventHasKind(table, "Peep")) OnPeepEvent(playerNr, table);
  else if (NetworkEventHasKind(table, "House")) OnHouseEvent(playerNr, table);
  else if (NetworkEventHasKind(table, "Land")) OnLandEvent(playerNr, table);
  else if (NetworkEventHasKind(table, "Veg")) OnVegEvent(playerNr, table);
  else if (NetworkEventHasKind(table, "GodPower")) OnGodPowerEvent(playerNr, table);
  else if (table.contains(room::Text(L"event"))) OnSessionEvent(playerNr, table);
}

// ---- land and vegetation -------------------------------------------------------------------------

void SendLandUpdateEvent(int32_t x, int32_t y, int32_t oldHeight, int32_t newHeight) {
  SeamNote("SendLandUpdateEvent", x, y, oldHeight, newHeight);
  NetLandChange change{x, y, newHeight, oldHeight};
  uint8_t buffer[kNetPayloadBytes];
  BitStream stream(buffer, sizeof buffer);
  // Noted only when the record was both packed and raised, so a change that never left does not
  // count as sent.
  if (change.Write(stream) && RaiseWorldChange("Land", "update", buffer, stream.GetByteCount())) NoteLandChangeSent();
}

void SendVegEvent(int32_t x, int32_t y, int32_t state) {
  SeamNote("SendVegEvent", x, y, state);
  NetVegChange change{x, y, state};
  uint8_t buffer[kNetPayloadBytes];
  BitStream stream(buffer, sizeof buffer);
  if (change.Write(stream)) RaiseWorldChange("Veg", "update", buffer, stream.GetByteCount());
}

// The verb is logged but not tested: a Land table whose record reads completely is applied. Only
// the new height is used; the old one is not compared with our column.
void OnLandEvent(int32_t sender, const room::Hashtable& table) {
  NetChange change;
  NetLandChange land;
  if (!ReadNetChange(sender, table, "Land", &change) || !readPayload(sender, "Land", change, &land)) return;
  LogPrint(kSessionLogChannel, "[%i] Landscape change event recieved : %s { %i, %i, %i }", localNr(), change.verb,
           land.x, land.y, land.newHeight);
  NoteLandChangeHeard();
  // A column the other machine moved changes where followers may walk here too, as our own
  // sculpting does.
  if (ApplyRemoteColumnHeight(land.x, land.y, land.newHeight)) gNavMap.RefreshArea(land.x, land.y, land.x, land.y);
  // The other machine changed the column even when ours already stands at that height: its
  // neighbours' meshes may still be stale here.
  DirtyChunksAround(land.x, land.y);
}

void OnVegEvent(int32_t sender, const room::Hashtable& table) {
  NetChange change;
  NetVegChange veg;
  if (!ReadNetChange(sender, table, "Veg", &change) || !readPayload(sender, "Veg", change, &veg)) return;
  LogPrint(kSessionLogChannel, "[%i] Vegetation change event recieved : %s { %i, %i, %i }", localNr(), change.verb,
           veg.x, veg.y, veg.state);
  // The tree is found by its cell, not by an id. When none stands there on this side, nothing
  // changes.
  TreeRock* tree = treeRockAt(veg.x, veg.y);
  if (!tree) return;
  tree->tapsLeft = veg.state;
  TreeRockApplyState(tree, veg.state);
}

// ---- god powers ----------------------------------------------------------------------------------

void SendGodPowerUse(int32_t power, const NetGodPower& use) {
  SeamNote("SendGodPowerUse", power);
  // A copy, so the caller's record keeps its own kind. The kind sent comes from the power's row,
  // and NET_GP_NONE ends the call before anything is logged or raised.
  NetGodPower r = use;
  r.kind = GodPowerUseKind(power);
  if (r.kind == NET_GP_NONE) return;
  sendGodPowerLogged(r, useLabel(r.kind));
}

// For a kind other than NET_GP_BEAUTIFY the four numbers are left out and the record keeps its
// initial fields.
void SendGodPowerBeautifyEvent(int32_t kind, int32_t cellX, int32_t cellY, int32_t valueC, int32_t valueD) {
  NetGodPower r;
  r.kind = kind;
  if (kind == NET_GP_BEAUTIFY) {
    r.cellX = cellX;
    r.cellY = cellY;
    r.valueC = valueC;
    r.valueD = valueD;
  }
  sendGodPowerLogged(r, "BEAUTIFY %s");
}

void SendGodPowerMeteorEvent(int32_t kind, float x, float y, float z, float angle, float valueF) {
  NetGodPower r;
  r.kind = kind;
  r.x = x;
  r.y = y;
  r.z = z;
  r.angle = angle;
  r.valueF = valueF;
  sendGodPowerLogged(r, "METEOR %s");
}

// One shape serves the finger kinds, and the receiver takes what each needs: a launch the vector,
// the angle as the throw's scale, the follower's id and the cell; a drop the id and the cell; a
// collapse the abode's id and the cell; a tree hit the cell alone.
void SendGodPowerFingerEvent(int32_t kind, float vx, float vy, float vz, float angle, uint64_t networkId, float x,
                             float y) {
  SeamNote("SendGodPowerFingerEvent", kind, vx, vy, vz, angle, networkId, x, y);
  NetGodPower r;
  r.kind = kind;
  r.x = vx;
  r.y = vy;
  r.z = vz;
  r.angle = angle;
  r.id = networkId;
  // The vector already fills x, y and z, so the place travels as whole cells: a release at (300.7,
  // 41.2) arrives as (300, 41).
  r.cellX = cellOf(x);
  r.cellY = cellOf(y);
  sendGodPowerLogged(r, "FINGER %s");
}

// Runs the point through the record's own Write and Read, so the rounding stays the wire's even if
// the record's packing changes. When either step fails, x and y keep their values.
void SwampPositionAsSent(float* x, float* y) {
  NetGodPower r;
  r.kind = NET_GP_SWAMP;
  r.x = *x;
  r.y = *y;
  uint8_t buffer[kNetPayloadBytes];
  BitStream writer(buffer, sizeof buffer);
  if (!r.Write(writer)) return;
  NetGodPower back;
  BitStream reader(static_cast<const uint8_t*>(buffer), writer.GetByteCount());
  if (!back.Read(reader)) return;
  *x = back.x;
  *y = back.y;
}

void SendGodPowerSwampEvent(int32_t kind, float x, float y) {
  NetGodPower r;
  r.kind = kind;
  r.x = x;
  r.y = y;
  sendGodPowerLogged(r, "SWAMP %s");
}

void SendGodPowerStatueEvent(int32_t valueD, float x, float y, float valueE, float valueC) {
  SeamNote("SendGodPowerStatueEvent", valueD, x, y, valueE, valueC);
  NetGodPower r;
  r.kind = NET_GP_STATUE_SPEED;
  r.valueD = valueD;
  r.x = x;
  r.y = y;
  r.valueE = valueE;
  // A float here but a whole number from 0 to 63 in the record: 12.9 goes out as 12, 80 as 63, and
  // a negative number or NaN as 0.
  r.valueC = !(valueC > 0.0f) ? 0 : valueC >= 63.0f ? 63 : static_cast<int32_t>(valueC);
  sendGodPowerLogged(r, "STATUE %s");
}

// The side is no parameter: sendGodPower fills in the local one, and the receiver drops a totem
// event whose side is not its sender's.
void SendGodPowerTotemEvent(int32_t kind, float x, float y, bool flag) {
  SeamNote("SendGodPowerTotemEvent", kind, x, y, flag);
  NetGodPower r;
  r.kind = kind;
  r.x = x;
  r.y = y;
  r.flag = flag;
  sendGodPowerLogged(r, "Totem %s");
}

void SendGodPowerEvent(int32_t kind, const float* payload, int32_t count) {
  SeamNoteValues("SendGodPowerEvent", kind, payload, count);
  NetGodPower r;
  r.kind = kind;
  // A position, when the caller has one, rides in the record's position fields.
  float* const fields[3] = {&r.x, &r.y, &r.z};
  // A null payload leaves the position as initialised; a count of 2 fills x and y, and values past
  // the third are ignored.
  for (int32_t i = 0; payload && i < count && i < 3; ++i) *fields[i] = payload[i];
  sendGodPowerLogged(r, "no param type %s");
}

// Once envelope and record have passed, the record's kind alone picks the effect. The verb is only
// logged, and only for a kind without a case.
void OnGodPowerEvent(int32_t sender, const room::Hashtable& table) {
  NetChange change;
  NetGodPower r;
  if (!ReadNetChange(sender, table, "GodPower", &change) || !readPayload(sender, "GodPower", change, &r)) return;
  const int32_t me = localNr();
  // The allegiance picks a player's totem and statue: a side outside the players' would index
  // past their tables.
  if (r.allegiance >= kNetAllegianceMax) {
    LogDroppedEvent(sender, "GodPower", "allegiance out of range");
    return;
  }
  // A player raises, lowers and moves only their own totem.
  const bool totemEvent =
      r.kind == NET_GP_TOTEM_ACTIVATE || r.kind == NET_GP_TOTEM_MOVE || r.kind == NET_GP_TOTEM_DEACTIVATE;
  const SessionPlayer* from = FindPlayer(sender);
  if (totemEvent && (!from || from->allegiance != r.allegiance)) {
    LogDroppedEvent(sender, "GodPower", "a totem that is not the sender's");
    return;
  }
  LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : %s", me, r.DebugText());
  LogPrint(kSessionLogChannel, "[%i] Now apply god power to worl.", me);
  switch (r.kind) {
    case NET_GP_BEAUTIFY:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : BEAUTIFY %s", me, r.DebugText());
      ApplyBeautify(r.cellX, r.cellY, r.valueC, r.valueD);
      break;
    case NET_GP_METEOR:
      SetLastGodPowerPoint(r.x, r.y);
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : METEOR %s", me, r.DebugText());
      LaunchMeteor(r.x, r.y, r.z, r.angle, r.valueF);
      break;
    case NET_GP_FINGER_LAUNCH:
    case NET_GP_FINGER_DROP: {
      FollowerAgent* agent = FindFollowerByNetworkId(r.id);
      if (!agent) break;
      if (r.kind == NET_GP_FINGER_LAUNCH) {
        // A throw from the other machine is held to what a throw made here can be.
        float v[3] = {r.x, r.y, r.z};
        // For a launch, angle carries the throw's scale. When ClampThrow returns false the
        // follower is not launched, but it is still moved to the sent cell.
        float scale = r.angle;
        if (ClampThrow(v, &scale)) agent->Launch(v[0], v[1], v[2], scale);
      } else {
        agent->body.SetAction(ACTION_IDLE);
        SetLastGodPowerPoint(static_cast<float>(r.cellX), static_cast<float>(r.cellY));
      }
      // Both kinds end by putting the follower at the sent cell, so it starts from the same place
      // on both machines. Only x and y are set here; the height is left alone.
      agent->body.position[0] = static_cast<float>(r.cellX);
      agent->body.position[1] = static_cast<float>(r.cellY);
      if (r.kind == NET_GP_FINGER_LAUNCH) SetLastGodPowerPoint(static_cast<float>(r.cellX), static_cast<float>(r.cellY));
      break;
    }
    case NET_GP_FINGER_COLLAPSE:
      if (Abode* abode = FindAbodeByNetworkId(r.id)) {
        SetLastGodPowerPoint(static_cast<float>(r.cellX), static_cast<float>(r.cellY));
        AbodeStartCollapseFromNet(abode, true);
      }
      break;
    case NET_GP_FINGER_TREE:
      if (TreeRock* tree = treeRockAt(r.cellX, r.cellY)) {
        SetLastGodPowerPoint(static_cast<float>(r.cellX), static_cast<float>(r.cellY));
        TreeRockFingerHit(tree);
      }
      break;
    case NET_GP_SWAMP:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : SWAMP %s", me, r.DebugText());
      // A swamp grows from the swamp pool; its puddles come from the swamp itself.
      if (G && onMap(r.x, r.y)) {
        if (Swamp* swamp = G->swamps.Allocate()) {
          // Init can refuse the point; the slot then goes back, or the pool would lose it.
          if (!swamp->Init(r.x, r.y, 0.0f)) G->swamps.Free(swamp);
        }
      }
      break;
    case NET_GP_ARMAGEDDON:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : ARMAGEDDON %s", me, r.DebugText());
      // Keeps a second event, or one that crosses our own use, from starting a running armageddon
      // again.
      if (!IsArmageddonStarted()) StartArmageddon();
      break;
    case NET_GP_WATERSOURCE:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : WATERSOURCE %s", me, r.DebugText());
      SetDebugWaterSource(r.x, r.y, r.z);
      break;
    case NET_GP_STATUE_SPEED:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : STATUE_SPEED %s", me, r.DebugText());
      PlaceSpeedStatue(r.valueD, r.x, r.y, r.allegiance, r.valueE, r.valueC);
      break;
    case NET_GP_TOTEM_ACTIVATE:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : TOTEM_ACTIVATE %s", me, r.DebugText());
      ActivateTotem(r.allegiance);
      break;
    case NET_GP_TOTEM_MOVE:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : TOTEM_MOVE  %s for allegiance %d", me,
               r.DebugText(), r.allegiance);
      MoveTotem(r.allegiance, r.x, r.y, r.flag, 1);
      break;
    case NET_GP_TOTEM_DEACTIVATE:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : TOTEM_DEACTIVATE %s", me, r.DebugText());
      DeactivateTotem(r.allegiance, 0);
      break;
    default:
      LogPrint(kSessionLogChannel, "[%i] GodPower use event recieved : %s %s", me, change.verb, r.DebugText());
      break;
  }
}
