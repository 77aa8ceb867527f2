// The "House" changes: an abode's record built and sent, and a received one applied to the abode
// with the same network id. The abode's own fields and operations are the settlements' (reached
// through world_neighbours.h); what a received verb does to them, and in which order, is here.
#include <cmath>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "multiplayer/net_abode.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "multiplayer/session.h"
#include "multiplayer/world_neighbours.h"
#include "online/bit_stream.h"
#include "render/sound.h"
#include "settlements/wallet.h"

namespace {

constexpr int32_t kReasonBattle = 24;
constexpr uint32_t kConvertColour = 0xC040FF;
constexpr uint32_t kSoundConvertedToUs = 0xF8C73EA0u;
constexpr uint32_t kSoundConvertedAway = 0x98D789E2u;
// The one state that applyUpdate does not simply write: an abode enters it through
// AbodeBeginCollapseFrom.
constexpr int32_t kStateCollapsing = 2;

int32_t localNr() { return GetLocalPlayerNr(); }

// A value of the battle belief score table of the current value set, by its float position.
float battleScore(int32_t position) {
  // A value set outside the tables falls back to set 0, and a position outside the row scores 0
  // instead of reading past it.
  const int32_t set = G && G->valueSet >= 0 && G->valueSet < GAME_MODES ? G->valueSet : 0;
  if (position < 0 || position >= BATTLE_BELIEF_VALUES) return 0.0f;
  return gBootTables.battleBelief[set][0].values[position];
}

const char* idText(uint64_t id) { return FormatNetworkId(static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)); }

// False means either that Write refused the record for this kind or that the raise did not send
// it.
bool writeAndRaise(NetHouse& r, int32_t kind, const char* verb) {
  uint8_t buffer[kNetPayloadBytes];
  BitStream stream(buffer, sizeof buffer);
  if (!r.Write(stream, kind)) return false;
  return RaiseWorldChange("House", verb, buffer, stream.GetByteCount());
}

// BuildHousePayload: the abode's fields, then what the kind adds.
void sendHouse(Abode* abode, int32_t kind, const char* verb, int32_t value = 0, float life = 0, int32_t enemyKind = 0) {
  // Each call reads the abode afresh, so the record is a snapshot of the moment and not a list of
  // changes. Outside a running networked game nothing is sent.
  if (!abode || !IsMultiplayerGameRunning()) return;
  NetHouse r;
  ReadAbodeNet(abode, &r);
  r.reserved = 0;
  // The record carries the side the abode is asked to take. Only the record is altered; the abode
  // here keeps its own side.
  if (kind == NET_HOUSE_CONVERSION) r.allegiance = value;
  if (kind == NET_HOUSE_ENEMY_ENTER) {
    r.enemyLife = life;
    r.enemyKind = enemyKind;
  }
  writeAndRaise(r, kind, verb);
}

void spawnAmount(const NetHouse& at, float amount) {
  SpawnFloatingNumber(at.x, at.y, at.z + 1.0f, 0.0f, static_cast<int32_t>(amount), kConvertColour);
}

// Answers a convert request on the receiving machine: applies the battle score, moves the abode to
// the requested side and sends an update back. Only the side and the health come from the record.
void applyConversion(Abode* abode, const NetHouse& r) {
  NetHouse b;
  ReadAbodeNet(abode, &b);
  // A repeated request finds the side already changed and stops here, so the belief is not applied
  // twice.
  if (r.allegiance == b.allegiance) return;
  // Each rank spans four entries: rank 2 reads position 4 * 2 + 7 = 15.
  const float amount = battleScore(4 * b.rank + 7);
  ApplyBeliefChange(amount, kReasonBattle);
  spawnAmount(b, amount);
  b.allegiance = r.allegiance;
  b.health = r.health;
  // Has to come before AbodeAddResident: it writes back the resident tallies read at the top and
  // would wipe out the new resident.
  WriteAbodeNet(abode, b);
  AbodeUpdateModel(abode);
  const float position[3] = {b.x, b.y, b.z};
  const bool ours = G && r.allegiance == G->playerAllegiance;
  SoundPostEvent(ours ? kSoundConvertedToUs : kSoundConvertedAway, position, 0, 0, 0);
  AbodeAddResident(abode, 100.0f, 0);
  SendHouseUpdateEvent(abode, 0);  // the one change that is passed on
}

// Lays the record's fields over a copy of the abode's and writes the copy back once. The collapse
// and the side change's operations follow that write, which would otherwise overwrite what they
// change.
void applyUpdate(Abode* abode, const NetHouse& r) {
  NetHouse b;
  ReadAbodeNet(abode, &b);
  LogPrint(kSessionLogChannel, "[%i] House update event recieved : %s { %s, { %i, %i, %f, %f, %f } }", localNr(),
           "update", idText(r.id), r.removed ? 1 : 0, r.state, static_cast<double>(r.buildProgress),
           static_cast<double>(r.destructionProgress), static_cast<double>(r.age));
  b.collapse = r.collapse;
  b.destructionFlag = r.destructionFlag;
  b.health = r.health;
  // A side change sets its resident total further down, together with the tallies per kind, and
  // has its count of rivals cleared at the end.
  if (r.kind != NET_HOUSE_SIDE_CHANGE) {
    b.residentTotal = r.residentTotal;
    b.residentRecord = r.residentRecord;
  }
  const bool stateChanged = r.state != b.state;
  bool beginCollapse = false;
  // Entering the collapse takes an operation, not just a field. With b.state 1, r.state 2 and
  // progress 0.4, state 1 is written back and AbodeBeginCollapseFrom then gets 0.4. When both are
  // already 2, the progress is simply copied.
  if (r.state != kStateCollapsing || b.state == kStateCollapsing) {
    b.state = r.state;
    b.destructionProgress = r.destructionProgress;
  } else {
    beginCollapse = true;
  }
  if (r.kind == NET_HOUSE_SIDE_CHANGE) {
    b.residentTotal = r.residentTotal;
    for (int i = 0; i < NET_RESIDENT_KINDS; ++i) b.tally[i] = r.tally[i];
    b.allegiance = r.allegiance;
  }
  b.removed = r.removed;
  b.buildProgress = r.buildProgress;
  b.age = r.age;
  // Comes before the write, while the abode still holds the state whose effect is to stop.
  if (stateChanged) AbodeStopStateEffect(abode);
  WriteAbodeNet(abode, b);
  if (beginCollapse) AbodeBeginCollapseFrom(abode, r.destructionProgress);
  if (r.kind == NET_HOUSE_REMOVE) AbodeStartCollapseFromNet(abode, r.collapse);
  if (r.kind == NET_HOUSE_SIDE_CHANGE) {
    AbodeClearResidentRecord(abode);
    AbodeUpdateModel(abode);
    const float gain = battleScore(4 * b.rank + 5);
    // Both amounts go by the rank of the abode here, not the record's: rank 2 gains position 13,
    // but if ChangeBelief returns false it takes position 16 and the abode collapses. The new side
    // is already written, so that collapse is announced if the abode is now locally owned.
    if (ChangeBelief(gain, kReasonBattle)) {
      spawnAmount(b, gain);
    } else {
      const float loss = battleScore(4 * b.rank + 8);
      ApplyBeliefChange(loss, kReasonBattle);
      spawnAmount(b, loss);
      AbodeStartCollapseFromNet(abode, true);
    }
  }
}

}  // namespace

// ---- senders -------------------------------------------------------------------------------------

void SendHouseCreateEvent(Abode* abode) {
  SeamNote("SendHouseCreateEvent");
  sendHouse(abode, NET_HOUSE_CREATE, "create");
}
// changed reaches the seam recorder only; the full record is sent whatever it holds.
void SendHouseUpdateEvent(Abode* abode, uint32_t changed) {
  SeamNote("SendHouseUpdateEvent", changed);
  sendHouse(abode, NET_HOUSE_UPDATE, "update");
}
// Shares its verb with SendHouseUpdateEvent; the record kind is what makes applyUpdate take the
// new side.
void SendHouseOwnerEvent(Abode* abode) {
  SeamNote("SendHouseOwnerEvent");
  sendHouse(abode, NET_HOUSE_SIDE_CHANGE, "update");
}
void SendHouseConvertRequest(Abode* abode, int32_t side) {
  SeamNote("SendHouseConvertRequest", side);
  sendHouse(abode, NET_HOUSE_CONVERSION, "RequestConv", side);
}
// AbodeEnemyEnters holds the senders while it applies the other player's entry, which would
// otherwise go straight back. A held call leaves no seam note either.
void SendHouseEnemyEnterEvent(Abode* abode, float life, int32_t kind) {
  if (HouseSendsHeld()) return;
  SeamNote("SendHouseEnemyEnterEvent", life, kind);
  sendHouse(abode, NET_HOUSE_ENEMY_ENTER, "EnemyEnter", 0, life, kind);
}
void SendHouseDeconstructEvent(Abode* abode) {
  if (HouseSendsHeld()) return;
  SeamNote("SendHouseDeconstructEvent");
  sendHouse(abode, NET_HOUSE_REMOVE, "deconstruct");
}
// The same record kind as a deconstruct; the verb makes the difference, since destroy marks the
// abode removed while deconstruct starts a collapse.
void SendHouseDestroyEvent(Abode* abode) {
  SeamNote("SendHouseDestroyEvent");
  sendHouse(abode, NET_HOUSE_REMOVE, "destroy");
}
void SendDamageHouseEvent(Building* building, float damage) {
  SeamNote("SendDamageHouseEvent", damage);
  if (!building || !IsMultiplayerGameRunning()) return;
  NetHouse r;
  r.id = BuildingNetworkId(building);
  r.damage = damage;
  writeAndRaise(r, NET_HOUSE_DAMAGE, "DamageHouse");
}

// ---- receiver ------------------------------------------------------------------------------------

void OnHouseEvent(int32_t sender, const room::Hashtable& table) {
  // The record's checks all come before the lookup, so a dropped record has touched no abode.
  // Damage, removal and creation are settled first, because the verbs after them need an existing
  // abode.
  NetChange change;
  if (!ReadNetChange(sender, table, "House", &change)) return;
  NetHouse r;
  BitStream stream(change.bytes, change.size);
  if (!r.Read(stream)) {
    LogDroppedEvent(sender, "House", "payload short or out of range");
    return;
  }
  // Kind 7 has no meaning; a side of 8 matches no player; a point off the map cannot hold an abode.
  if (r.kind > NET_HOUSE_SIDE_CHANGE) {
    LogDroppedEvent(sender, "House", "unknown record kind");
    return;
  }
  if (r.kind != NET_HOUSE_DAMAGE &&
      (r.allegiance >= kNetAllegianceMax || !(r.x >= 0.0f && r.x < MAP_CELL_SIDE && r.y >= 0.0f && r.y < MAP_CELL_SIDE))) {
    LogDroppedEvent(sender, "House", "allegiance or point out of range");
    return;
  }
  const char* why = nullptr;
  if (r.kind != NET_HOUSE_DAMAGE && !NetHouseFitsAbode(r, &why)) {
    LogDroppedEvent(sender, "House", why);
    return;
  }
  const char* verb = change.verb;
  // A damage record holds nothing but the id and the damage: it can build or change no abode.
  if ((r.kind == NET_HOUSE_DAMAGE) != (std::strcmp(verb, "DamageHouse") == 0)) {
    LogDroppedEvent(sender, "House", "the record kind does not fit the verb");
    return;
  }
  const int32_t me = localNr();
  Abode* abode = FindAbodeByNetworkId(r.id);
  if (std::strcmp(verb, "DamageHouse") == 0) {
    // Applied quietly: sending it on from here would bounce it between the two machines.
    if (abode)
      AbodeTakeDamageQuiet(abode, r.damage);
    else
      LogPrint(kSessionLogChannel, "[%i] House %s for unknown %s ignored", me, verb, idText(r.id));
    return;
  }
  const bool removal = std::strcmp(verb, "destroy") == 0 || std::strcmp(verb, "deconstruct") == 0;
  if (!abode && removal) {
    // Nothing to remove here; making the abode only to remove it would leave a ghost.
    LogPrint(kSessionLogChannel, "[%i] House %s for unknown %s ignored", me, verb, idText(r.id));
    return;
  }
  // Other verbs that reach this point for an unknown abode make it from the record, so an update
  // can stand in for a lost create. The verb itself is then not applied.
  if (std::strcmp(verb, "create") == 0 || !abode) {
    LogPrint(kSessionLogChannel, "[%i] House creation event recieved : %s { %s, { %f, %f, %f } }", me, verb,
             idText(r.id), static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.z));
    if (abode) {
      // A second create for a known id keeps the one abode.
      LogPrint(kSessionLogChannel, "[%i] House %s already exists", me, idText(r.id));
      return;
    }
    CreateAbodeFromNet(r);  // a full pool drops the record
    return;
  }
  if (std::strcmp(verb, "deconstruct") == 0) {
    NetHouse b;
    ReadAbodeNet(abode, &b);
    b.collapse = r.collapse;
    WriteAbodeNet(abode, b);
    AbodeStartCollapseFromNet(abode, r.collapse);
  } else if (std::strcmp(verb, "destroy") == 0) {
    LogPrint(kSessionLogChannel, "[%i] House being deleted : %s { %s }", me, verb, r.DebugText());
    NetHouse b;
    ReadAbodeNet(abode, &b);
    b.destructionFlag = r.destructionFlag;
    b.health = r.health;
    b.collapse = r.collapse;
    b.removed = true;  // the abode's own update removes it
    WriteAbodeNet(abode, b);
  } else if (std::strcmp(verb, "RequestConv") == 0) {
    LogPrint(kSessionLogChannel, "[%i] House being converted : %s { %s }", me, verb, r.DebugText());
    applyConversion(abode, r);
  } else if (std::strcmp(verb, "EnemyEnter") == 0) {
    LogPrint(kSessionLogChannel, "[%i] House being enterd by enemy : %s { %s }", me, verb, r.DebugText());
    AbodeEnemyEnters(abode, r.enemyLife, r.enemyKind);
  } else if (std::strcmp(verb, "update") == 0) {
    applyUpdate(abode, r);
  } else if (std::strcmp(verb, "attack") == 0) {
    LogPrint(kSessionLogChannel, "[%i] House attack event recieved : %s { %s, {} }", me, verb, idText(r.id));
    NetHouse b;
    ReadAbodeNet(abode, &b);
    // A collapse already running is left alone, so a repeated attack does not restart it.
    if (b.state != kStateCollapsing) AbodeStartCollapseFromNet(abode, r.collapse);
  } else {
    LogPrint(kSessionLogChannel, "[%i] House event (UNKNOWN): %s", me, verb);
  }
}
