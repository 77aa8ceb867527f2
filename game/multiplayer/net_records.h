// The bit-packed records that travel in a world change's "payload": an abode (NetHouse), a
// follower (NetPeep), a god-power use (NetGodPower), a land column and a tree or rock. Each record
// has one Serialise routine that runs over the counting, writing and reading passes of the server
// messages (online/server_messages.h), so the three can never disagree about the wire.
//
// The wire is shared with the other player's build: widths, ranges and field order must not move.
// Writing clamps each ranged number into its range (a value outside it would wrap into another
// one); reading refuses a record whose bytes run out or whose ranged numbers lie outside their
// ranges, because the bytes come from the other machine and a stray kind or allegiance would index
// tables on this side.
//
// A payload never exceeds kNetPayloadBytes: a follower's path is cut to the points that fit.
// Application thread only; the debug texts share one buffer per record type.
#pragma once
#include <cstdint>

class BitStream;

constexpr uint32_t kNetPayloadBytes = 512;

enum NetHouseKind : int32_t {
  NET_HOUSE_CREATE = 0,
  NET_HOUSE_UPDATE = 1,
  NET_HOUSE_CONVERSION = 2,
  NET_HOUSE_ENEMY_ENTER = 3,
  NET_HOUSE_DAMAGE = 4,
  NET_HOUSE_REMOVE = 5,  // deconstruct or destroy
  NET_HOUSE_SIDE_CHANGE = 6,
};
constexpr int32_t kNetHouseKindMax = 7;
constexpr int32_t kNetAllegianceMax = 8;  // ranged 0..8 on the wire; a real side is below 8
constexpr int NET_RESIDENT_KINDS = 4;

struct NetResidentCount {
  int32_t count = 0;
  float lifeSum = 0;
};

struct NetHouse {
  int32_t kind = 0;
  uint64_t id = 0;
  int32_t enemyKind = 0;  // kind 3
  float enemyLife = 0;    // kind 3
  float damage = 0;       // kind 4: the damage fraction, and nothing follows
  NetResidentCount tally[NET_RESIDENT_KINDS];  // kind 6
  int32_t allegiance = 0;
  float x = 0, y = 0, z = 0;
  float heading = 0;  // radians
  int32_t rank = 0;
  bool removed = false;
  bool collapse = false;
  int32_t state = 0;  // 2 = collapsing
  float buildProgress = 0;
  float destructionProgress = 0;
  float age = 0;
  int32_t style = 0;
  bool abodeFlag = false;
  int32_t reserved = 0;
  float health = 0;
  bool destructionFlag = false;
  int32_t residentTotal = 0;
  int32_t residentRecord = 0;

  // The record's bits for the kind (which is stored).
  uint32_t Count(int32_t recordKind);
  // False when the stream's buffer is too small.
  bool Write(BitStream& stream, int32_t recordKind);
  // False when the bytes run out or a field lies outside its range.
  bool Read(BitStream& stream);
  const char* DebugText() const;
  template <typename P>
  void Serialise(P& p);
};

enum NetPeepKind : int32_t {
  NET_PEEP_STOP = 0,
  NET_PEEP_CREATE = 2,
  NET_PEEP_CREATE_CHAMPION = 3,
  NET_PEEP_CREATE_FALLING = 4,
  NET_PEEP_CREATE_FLYING = 5,
  NET_PEEP_OWNER = 6,
  NET_PEEP_MOVE = 7,
  NET_PEEP_IDLE = 8,
  NET_PEEP_CHAMPION = 9,
  NET_PEEP_STATE = 10,
  NET_PEEP_KIND11 = 11,
  NET_PEEP_HEALTH = 12,
  NET_PEEP_PATH = 13,
  NET_PEEP_DESTROY = 14,
};
constexpr int32_t kNetPeepKindMax = 15;
constexpr int32_t kNetWaypointsMax = 100;
constexpr int32_t kNetActionCodeMax = 115;

struct NetPeep {
  int32_t kind = 0;
  uint64_t id = 0;
  int32_t owner = 0;
  int32_t allegiance = 0;
  bool hasLink = false;
  uint64_t linkedId = 0;
  int32_t kind9Value = 0;     // kind 9
  float kind11Value = 0;      // kind 11
  int32_t waypointCount = 0;  // kind 13
  float waypoints[kNetWaypointsMax][2] = {};
  float x = 0, y = 0, z = 0;
  float motion[3] = {};
  float life = 0;  // also kind 12's only value
  bool variant = false;
  int32_t followerKind = 0;  // 3 = champion
  float valueP = 0;
  float heading = 0;  // radians
  int32_t spriteLayer = 0;
  bool bodyFlag1 = false;
  float scaleA = 0;
  float scaleB = 0;
  int32_t actionA = 0, currentAction = 0, actionB = 0, reaction = 0;
  float valueQ = 0;
  float valueR = 0;
  bool bodyFlag2 = false;
  uint64_t reserved = 0;
  int32_t heightSteps = 0;
  int32_t heightState = 0;  // -1..2
  int32_t followerType = 0;
  float animValue = 0;
  bool spriteFlag = false;
  float targetX = 0, targetY = 0;
  int32_t spriteVariant = 0;
  int32_t codeC = 0;
  int32_t bodyState = 0;  // 0..3
  float buildingX = 0, buildingY = 0;

  uint32_t Count(int32_t recordKind);
  // Cuts a kind-13 path to the points that fit kNetPayloadBytes first. False when the stream's
  // buffer is too small.
  bool Write(BitStream& stream, int32_t recordKind);
  bool Read(BitStream& stream);
  // The most path points a kind-13 record of this follower can carry within kNetPayloadBytes.
  int32_t WaypointsThatFit();
  const char* DebugText() const;
  template <typename P>
  void Serialise(P& p);
};

enum NetGodPowerKind : int32_t {
  NET_GP_BEAUTIFY = 0,
  NET_GP_METEOR = 1,
  NET_GP_FINGER_LAUNCH = 2,
  NET_GP_FINGER_DROP = 3,
  NET_GP_FINGER_COLLAPSE = 4,
  NET_GP_FINGER_TREE = 5,
  NET_GP_SWAMP = 6,
  NET_GP_ARMAGEDDON = 7,
  NET_GP_WATERSOURCE = 8,
  NET_GP_STATUE_SPEED = 9,
  NET_GP_TOTEM_ACTIVATE = 10,
  NET_GP_TOTEM_MOVE = 11,
  NET_GP_TOTEM_DEACTIVATE = 12,
  NET_GP_NONE = 13,
};
// The highest kind the wire carries: a new kind takes the next number and becomes the last.
constexpr int32_t NET_GP_LAST = NET_GP_NONE;

struct NetGodPower {
  uint64_t id = 0;
  int32_t kind = 0;
  int32_t cellX = 0, cellY = 0;
  int32_t valueC = 0, valueD = 0;
  int32_t allegiance = 0;
  bool flag = false;
  float x = 0, y = 0, z = 0;
  float angle = 0;  // degrees
  float valueE = 0;
  float valueF = 0;

  uint32_t Count();
  bool Write(BitStream& stream);
  bool Read(BitStream& stream);
  const char* DebugText() const;
  template <typename P>
  void Serialise(P& p);
};

// A voxel column's new height (the old one travels too and is not used on receipt).
struct NetLandChange {
  int32_t x = 0, y = 0;
  int32_t newHeight = 0, oldHeight = 0;

  uint32_t Count();
  bool Write(BitStream& stream);
  bool Read(BitStream& stream);
  template <typename P>
  void Serialise(P& p);
};

// A tree's or rock's new state at a map cell.
struct NetVegChange {
  int32_t x = 0, y = 0;
  int32_t state = 0;

  uint32_t Count();
  bool Write(BitStream& stream);
  bool Read(BitStream& stream);
  template <typename P>
  void Serialise(P& p);
};

// The four shared 12-bit quantised kinds.
template <typename P>
void QuantisedPosition(P& p, float& v) {
  p.Quantised(v, 12, 0.0f, 1023.0f);
}
template <typename P>
void QuantisedAngle(P& p, float& v) {
  p.Quantised(v, 12, -180.0f, 180.0f);
}
template <typename P>
void QuantisedUnit200(P& p, float& v) {
  p.Quantised(v, 12, 0.0f, 200.0f);
}
template <typename P>
void QuantisedUnit8(P& p, float& v) {
  p.Quantised(v, 12, -8.0f, 8.0f);
}
