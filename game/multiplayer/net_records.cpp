/*
 * Turns change records for houses, followers, god powers, land and vegetation into packed bits and
 * back. Each record has one Serialise template that is run with a counting, a writing or a reading
 * pass, so its layout is stated once and the order of calls in it is the wire format. In records
 * that have a kind, it goes first and decides which fields follow. Any change to an order, width
 * or range must therefore reach both ends together. Counting and writing clamp ranged fields in
 * the record itself, so neither leaves it strictly untouched.
 */
#include "multiplayer/net_records.h"

#include <cstdio>

#include "multiplayer/session.h"
#include "online/bit_stream.h"
#include "online/server_messages.h"

namespace {

// The range extends past the map's edges, so a point slightly outside can still be carried;
// receivers must check for themselves that it lies on the map.
constexpr float kMapLo = -10.0f;
constexpr float kMapHi = 1034.0f;

// A ranged number: held inside its range when written (so it cannot wrap into another value), and
// a read one outside it fails the record.
template <typename P>
void ranged(P& p, int32_t& v, int32_t lo, int32_t hi) {
  // The value is held by reference, so the caller's field changes too: 300 in a range of 0 to 256
  // is 256 afterwards.
  if constexpr (!P::kReading) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
  }
  p.Ranged(v, lo, hi);
  // A range rarely fills its bits exactly. The six values 0 to 5 need three bits, which leaves two
  // patterns over that only a damaged or foreign record would hold.
  if constexpr (P::kReading) {
    if (v < lo || v > hi) p.Fail();
  }
}

template <typename P>
void mapCoordinate(P& p, float& v) {
  // Twenty bits across 1044 units give steps of about 0.001. WaypointsThatFit relies on this
  // width, so change the two together.
  p.Quantised(v, 20, kMapLo, kMapHi);
}

template <typename R>
uint32_t countBits(R& record) {
  // Runs the same Serialise with no buffer behind it, so the count follows the fields this record
  // would really write, including the optional ones.
  BitCounter counter;
  CountPass pass(counter);
  record.Serialise(pass);
  return counter.Bits();
}

template <typename R>
bool writeRecord(R& record, BitStream& stream) {
  WritePass pass(stream);
  record.Serialise(pass);
  // False means the bytes in the stream are not a complete record and should not be sent.
  return pass.Ok();
}

template <typename R>
bool readRecord(R& record, BitStream& stream) {
  ReadPass pass(stream);
  // Fields are stored as they are read, so on failure the record holds a mix of new and earlier
  // values and the caller must drop it.
  record.Serialise(pass);
  return pass.Ok();
}

// The 64-bit id is passed as two halves, the low 32 bits first.
const char* idText(uint64_t id) { return FormatNetworkId(static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)); }

}  // namespace

// ---- NetHouse ------------------------------------------------------------------------------------

template <typename P>
void NetHouse::Serialise(P& p) {
  ranged(p, kind, 0, kNetHouseKindMax);
  p.U64(id);
  // These two fields are extra: the common part below still follows them.
  if (kind == NET_HOUSE_ENEMY_ENTER) {
    ranged(p, enemyKind, 0, 5);
    p.Quantised(enemyLife, 8, -1.0f, 300.0f);
  }
  if (kind == NET_HOUSE_DAMAGE) {
    p.Quantised(damage, 10, 0.0f, 1.0f);
    // A damage record ends here with kind, id and damage. After reading one, the remaining fields
    // hold whatever they held before.
    return;
  }
  if (kind == NET_HOUSE_SIDE_CHANGE) {
    // One count and one life sum for each tally entry. The upper limit of 25600 is the full count
    // of 256 times 100.
    for (NetResidentCount& r : tally) {
      ranged(p, r.count, 0, 256);
      p.Quantised(r.lifeSum, 18, 0.0f, 25600.0f);
    }
  }
  ranged(p, allegiance, 0, kNetAllegianceMax);
  mapCoordinate(p, x);
  mapCoordinate(p, y);
  p.Quantised(z, 16, -1.0f, 70.0f);
  p.Quantised(heading, 10, -8.0f, 8.0f);
  ranged(p, rank, 0, 16);
  p.Bit(removed);
  p.Bit(collapse);
  ranged(p, state, 0, 31);
  p.Quantised(buildProgress, 20, 0.0f, 120000.0f);
  p.Quantised(destructionProgress, 20, 0.0f, 120000.0f);
  p.Quantised(age, 20, 0.0f, 120000.0f);
  ranged(p, style, 0, 7);
  p.Bit(abodeFlag);
  // Takes its place in the layout even though it is only reserved; without it every later field
  // would be read from the wrong bits.
  ranged(p, reserved, 0, 8);
  p.Quantised(health, 10, 0.0f, 1.0f);
  p.Bit(destructionFlag);
  ranged(p, residentTotal, 0, 512);
  ranged(p, residentRecord, 0, 512);
}

uint32_t NetHouse::Count(int32_t recordKind) {
  // The kind is stored in the record and stays there after the count, because Serialise branches
  // on it.
  kind = recordKind;
  return countBits(*this);
}

bool NetHouse::Write(BitStream& stream, int32_t recordKind) {
  kind = recordKind;
  return writeRecord(*this, stream);
}

bool NetHouse::Read(BitStream& stream) { return readRecord(*this, stream); }

const char* NetHouse::DebugText() const {
  // One static buffer serves every call, so the text lasts only until the next call and must be
  // used or copied before then. Longer text is cut to fit.
  static char text[512];
  std::snprintf(text, sizeof text,
                "[%i] Bit Packed House : { %s, { %f, %f, %f }, %f, %i, %i, %i, %f, %f, %f, %d, %d}",
                GetLocalPlayerNr(), idText(id), static_cast<double>(x), static_cast<double>(y),
                static_cast<double>(z), static_cast<double>(heading), rank, removed ? 1 : 0, state,
                static_cast<double>(buildProgress), static_cast<double>(destructionProgress),
                static_cast<double>(age), style, abodeFlag ? 1 : 0);
  return text;
}

// ---- NetPeep -------------------------------------------------------------------------------------

template <typename P>
void NetPeep::Serialise(P& p) {
  ranged(p, kind, 0, kNetPeepKindMax);
  p.U64(id);
  ranged(p, owner, 0, kNetAllegianceMax);
  ranged(p, allegiance, 0, kNetAllegianceMax);
  p.Bit(hasLink);
  // The id is present only when the bit is set. Otherwise linkedId is not touched by a read, so
  // test hasLink before using it.
  if (hasLink) p.U64(linkedId);
  if (kind == NET_PEEP_CHAMPION) ranged(p, kind9Value, 0, 200);
  if (kind == NET_PEEP_KIND11) p.Quantised(kind11Value, 20, 0.0f, 5000.0f);
  // The short form: the life directly follows the ids and sides, and no position or action is
  // sent.
  if (kind == NET_PEEP_HEALTH) {
    p.Quantised(life, 20, 0.0f, 5000.0f);
    return;
  }
  if (kind == NET_PEEP_PATH) {
    ranged(p, waypointCount, 0, kNetWaypointsMax);
    // A failed read can leave a count beyond the array, and the loop below would index with it.
    // Zero makes the loop do nothing.
    if constexpr (P::kReading) {
      if (!p.Ok()) waypointCount = 0;
    }
    for (int32_t i = 0; i < waypointCount; ++i) {
      mapCoordinate(p, waypoints[i][0]);
      mapCoordinate(p, waypoints[i][1]);
    }
  }
  mapCoordinate(p, x);
  mapCoordinate(p, y);
  p.Quantised(z, 10, -1.0f, 70.0f);
  for (float& m : motion) p.Quantised(m, 10, -10.0f, 10.0f);
  p.Quantised(life, 20, 0.0f, 5000.0f);
  p.Bit(variant);
  ranged(p, followerKind, 0, 5);
  p.Quantised(valueP, 20, -512.0f, 512.0f);
  p.Quantised(heading, 10, -8.0f, 8.0f);
  ranged(p, spriteLayer, 0, 19);
  p.Bit(bodyFlag1);
  p.Quantised(scaleA, 10, 0.0f, 10.0f);
  p.Quantised(scaleB, 10, 0.0f, 10.0f);
  ranged(p, actionA, 0, kNetActionCodeMax);
  ranged(p, currentAction, 0, kNetActionCodeMax);
  ranged(p, actionB, 0, kNetActionCodeMax);
  ranged(p, reaction, 0, kNetActionCodeMax);
  p.Quantised(valueQ, 20, -512.0f, 512.0f);
  p.Quantised(valueR, 20, 0.0f, 512.0f);
  p.Bit(bodyFlag2);
  // FillNetPeep does not set this, but it is still written and read so that the fields after it
  // line up.
  p.U64(reserved);
  ranged(p, heightSteps, 0, 65);
  // The range starts at -1 because the value is a pending change of level, which can go down as
  // well as up.
  ranged(p, heightState, -1, 2);
  ranged(p, followerType, 0, 97);
  p.Quantised(animValue, 10, 0.0f, 256.0f);
  p.Bit(spriteFlag);
  mapCoordinate(p, targetX);
  mapCoordinate(p, targetY);
  ranged(p, spriteVariant, 0, 7);
  ranged(p, codeC, 0, kNetActionCodeMax);
  ranged(p, bodyState, 0, 3);
  mapCoordinate(p, buildingX);
  mapCoordinate(p, buildingY);
}

// Measures the record as a path with no points, then divides the room left by 40 bits, two 20-bit
// coordinates per point. With 1000 bits spare, 25 points fit. The kind and count are put back
// afterwards, since this is only a measurement.
int32_t NetPeep::WaypointsThatFit() {
  const int32_t saved = waypointCount;
  const int32_t savedKind = kind;
  kind = NET_PEEP_PATH;
  waypointCount = 0;
  const uint32_t base = countBits(*this);
  waypointCount = saved;
  kind = savedKind;
  const uint32_t capacity = kNetPayloadBytes * 8;
  // Without the first test the unsigned subtraction would wrap when the base alone fills the
  // payload, and give a huge room.
  const int32_t fit = base >= capacity ? 0 : static_cast<int32_t>((capacity - base) / 40);
  return fit < kNetWaypointsMax ? fit : kNetWaypointsMax;
}

uint32_t NetPeep::Count(int32_t recordKind) {
  kind = recordKind;
  if (kind == NET_PEEP_PATH) {
    // The trim is lasting: the record's own count is lowered. Points are stored next one first, so
    // those farthest along the path are lost.
    const int32_t fit = WaypointsThatFit();
    if (waypointCount > fit) waypointCount = fit;
  }
  return countBits(*this);
}

bool NetPeep::Write(BitStream& stream, int32_t recordKind) {
  // Called for its effects, not its result: it sets the kind and trims the path so the record fits
  // the payload.
  Count(recordKind);
  return writeRecord(*this, stream);
}

bool NetPeep::Read(BitStream& stream) { return readRecord(*this, stream); }

const char* NetPeep::DebugText() const {
  static char text[512];
  std::snprintf(text, sizeof text, "[%i] Bit Packed Peep : { %s, [%i], { %f, %f, %f }, { %f, %f, %f }, %f, %i, %i }",
                GetLocalPlayerNr(), idText(id), owner, static_cast<double>(x), static_cast<double>(y),
                static_cast<double>(z), static_cast<double>(motion[0]), static_cast<double>(motion[1]),
                static_cast<double>(motion[2]), static_cast<double>(life), allegiance, hasLink ? 1 : 0);
  return text;
}

// ---- NetGodPower ---------------------------------------------------------------------------------

template <typename P>
void NetGodPower::Serialise(P& p) {
  ranged(p, kind, 0, NET_GP_LAST);
  // Fields such as valueC and cellX are shared between kinds, so only those named in the case for
  // a kind mean anything after a read.
  switch (kind) {
    case NET_GP_BEAUTIFY:
      ranged(p, cellX, 0, 1023);
      ranged(p, cellY, 0, 1023);
      ranged(p, valueC, 0, 63);
      ranged(p, valueD, 0, 63);
      break;
    case NET_GP_METEOR:
      QuantisedPosition(p, x);
      QuantisedPosition(p, y);
      QuantisedPosition(p, z);
      QuantisedAngle(p, angle);
      QuantisedUnit200(p, valueF);
      break;
    case NET_GP_FINGER_LAUNCH:
      p.U64(id);
      QuantisedPosition(p, x);
      QuantisedPosition(p, y);
      QuantisedPosition(p, z);
      ranged(p, cellX, 0, 1023);
      ranged(p, cellY, 0, 1023);
      QuantisedAngle(p, angle);
      break;
    // Both kinds have the same layout and differ only in the kind already written.
    case NET_GP_FINGER_DROP:
    case NET_GP_FINGER_TREE:
      p.U64(id);
      ranged(p, cellX, 0, 1023);
      ranged(p, cellY, 0, 1023);
      break;
    case NET_GP_FINGER_COLLAPSE: p.U64(id); break;
    case NET_GP_SWAMP:
      QuantisedPosition(p, x);
      QuantisedPosition(p, y);
      break;
    case NET_GP_WATERSOURCE:
      QuantisedPosition(p, x);
      QuantisedPosition(p, y);
      QuantisedPosition(p, z);
      break;
    case NET_GP_STATUE_SPEED:
      QuantisedPosition(p, x);
      QuantisedPosition(p, y);
      QuantisedUnit8(p, valueE);
      ranged(p, valueC, 0, 63);
      ranged(p, valueD, 0, 63);
      ranged(p, allegiance, 0, kNetAllegianceMax);
      break;
    case NET_GP_TOTEM_ACTIVATE:
    case NET_GP_TOTEM_DEACTIVATE: ranged(p, allegiance, 0, kNetAllegianceMax); break;
    case NET_GP_TOTEM_MOVE:
      QuantisedPosition(p, x);
      QuantisedPosition(p, y);
      ranged(p, allegiance, 0, kNetAllegianceMax);
      p.Bit(flag);
      break;
    default: break;  // armageddon and the unused kind carry nothing
  }
}

uint32_t NetGodPower::Count() { return countBits(*this); }
bool NetGodPower::Write(BitStream& stream) { return writeRecord(*this, stream); }
bool NetGodPower::Read(BitStream& stream) { return readRecord(*this, stream); }

const char* NetGodPower::DebugText() const {
  static char text[256];
  const int n = std::snprintf(text, sizeof text, "[%i] Bit Packed GodPower : ", GetLocalPlayerNr());
  char* rest = text + n;
  // The prefix is at most 36 characters even with the longest number, so the rest always starts
  // inside the buffer with room left.
  const size_t room = sizeof text - static_cast<size_t>(n);
  switch (kind) {
    case NET_GP_BEAUTIFY: std::snprintf(rest, room, "{ BEAUTI { %i, %i : %i, %i } }", cellX, cellY, valueC, valueD); break;
    case NET_GP_METEOR:
      std::snprintf(rest, room, "{ METEOR { %f, %f, %f : %f : %f } }", static_cast<double>(x), static_cast<double>(y),
                    static_cast<double>(z), static_cast<double>(angle), static_cast<double>(valueF));
      break;
    case NET_GP_WATERSOURCE:
      std::snprintf(rest, room, "{ WATERSOURCE { %f, %f, %f } }", static_cast<double>(x), static_cast<double>(y),
                    static_cast<double>(z));
      break;
    case NET_GP_STATUE_SPEED:
      std::snprintf(rest, room, "{ STATUES { %f, %f, %f, %f, %i } }", static_cast<double>(valueD),
                    static_cast<double>(x), static_cast<double>(y), static_cast<double>(valueE), valueC);
      break;
    // Valid kinds without a case of their own, such as the swamp, also print as UNKNOWN with their
    // number; the word does not mean the record was bad.
    default: std::snprintf(rest, room, "{ UNKNOWN[%i] }", kind); break;
  }
  return text;
}

// ---- land and vegetation -------------------------------------------------------------------------

template <typename P>
void NetLandChange::Serialise(P& p) {
  // There is no kind here, so the layout is fixed: two coordinates of 10 bits and two heights of 6
  // need 32 bits in all.
  ranged(p, x, 0, 1023);
  ranged(p, y, 0, 1023);
  ranged(p, newHeight, 0, 63);
  ranged(p, oldHeight, 0, 63);
}
uint32_t NetLandChange::Count() { return countBits(*this); }
bool NetLandChange::Write(BitStream& stream) { return writeRecord(*this, stream); }
bool NetLandChange::Read(BitStream& stream) { return readRecord(*this, stream); }

template <typename P>
void NetVegChange::Serialise(P& p) {
  // Seven states need three bits, and the spare pattern 7 fails the record when read. With the two
  // 10-bit coordinates that makes 23 bits.
  ranged(p, x, 0, 1023);
  ranged(p, y, 0, 1023);
  ranged(p, state, 0, 6);
}
uint32_t NetVegChange::Count() { return countBits(*this); }
bool NetVegChange::Write(BitStream& stream) { return writeRecord(*this, stream); }
bool NetVegChange::Read(BitStream& stream) { return readRecord(*this, stream); }
