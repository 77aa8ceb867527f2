// The replicated records on the wire: their sizes, a round trip of every kind, the quantised kinds'
// ends, the follower path cut to the payload buffer, and the reader's refusal of short or
// out-of-range bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "multiplayer/net_records.h"
#include "online/bit_stream.h"
#include "online/server_messages.h"

namespace {

// The record is written into a zeroed buffer of the full payload size and then trimmed to the
// bytes used, so a part-filled last byte still counts: 77 bits give 10 bytes. The optional kind is
// passed on to Write, which lets records that hold their kind themselves, such as NetGodPower,
// share this helper.
template <typename R, typename... Kind>
std::vector<uint8_t> bytesOf(R& r, Kind... kind) {
  std::vector<uint8_t> buffer(kNetPayloadBytes, 0);
  BitStream s(buffer.data(), kNetPayloadBytes);
  EXPECT_TRUE(r.Write(s, kind...));
  buffer.resize(s.GetByteCount());
  return buffer;
}

// Read is given no kind, so the record has to recover it from the bytes. The stream is exactly as
// long as the data, so a reader that wants more bits than were written fails here.
template <typename R>
R readBack(const std::vector<uint8_t>& bytes) {
  R r;
  BitStream s(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(r.Read(s));
  return r;
}

NetHouse sampleHouse() {
  NetHouse h;
  h.id = 0x0000000200000007ull;
  h.enemyKind = 4;
  h.enemyLife = 150;
  h.damage = 0.5f;
  for (int i = 0; i < NET_RESIDENT_KINDS; ++i) h.tally[i] = {i * 10, 1000.0f * i};
  h.allegiance = 1;
  h.x = 100.25f, h.y = 200.5f, h.z = 20;
  h.heading = 1.5f;
  h.rank = 3;
  h.removed = true;
  h.state = 2;
  h.buildProgress = 300;
  h.style = 5;
  h.abodeFlag = true;
  h.health = 0.75f;
  h.destructionFlag = true;
  h.residentTotal = 7;
  h.residentRecord = 9;
  return h;
}

// The link and the waypoints keep their defaults; tests that need them set them on their own copy.
NetPeep samplePeep() {
  NetPeep p;
  p.id = 0x0000000100000003ull;
  p.owner = 2;
  p.allegiance = 1;
  p.x = 512, p.y = 256, p.z = 25;
  p.motion[0] = 1;
  p.life = 100;
  p.followerKind = 3;
  p.currentAction = 9;
  p.actionB = 93;
  p.heightSteps = 25;
  p.heightState = -1;
  p.targetX = 600, p.targetY = 300;
  p.kind9Value = 12;
  p.kind11Value = 80;
  return p;
}

TEST(NetRecords, SizesOfTheShortKinds) {
  NetHouse damage = sampleHouse();
  EXPECT_EQ(damage.Count(NET_HOUSE_DAMAGE), 77u);
  EXPECT_EQ(bytesOf(damage, NET_HOUSE_DAMAGE).size(), 10u);

  NetPeep health = samplePeep();
  health.hasLink = false;
  // These 97 bits round up to 13 bytes. The link is switched off first because it changes the
  // length.
  EXPECT_EQ(health.Count(NET_PEEP_HEALTH), 4u + 64 + 4 + 4 + 1 + 20);
  EXPECT_EQ(bytesOf(health, NET_PEEP_HEALTH).size(), 13u);

  NetGodPower armageddon;
  armageddon.kind = NET_GP_ARMAGEDDON;
  EXPECT_EQ(armageddon.Count(), 4u);
  EXPECT_EQ(bytesOf(armageddon).size(), 1u);

  // The four fields fill the 32 bits exactly, so no padding bits are left over.
  NetLandChange land{1023, 0, 63, 12};
  EXPECT_EQ(land.Count(), 32u);
  EXPECT_EQ(bytesOf(land).size(), 4u);
}

TEST(NetRecords, EveryHouseAndPeepKindRoundTrips) {
  for (int32_t kind = 0; kind <= NET_HOUSE_SIDE_CHANGE; ++kind) {
    NetHouse h = sampleHouse();
    const std::vector<uint8_t> once = bytesOf(h, kind);
    NetHouse back = readBack<NetHouse>(once);
    EXPECT_EQ(back.kind, kind);
    EXPECT_EQ(back.id, h.id);
    // Quantised floats need not come back equal, so the whole record is checked by writing it
    // again: the second encoding must match the first bit for bit. That cannot show a field both
    // directions skip, which is why single fields are checked as well.
    EXPECT_EQ(bytesOf(back, kind), once) << "house kind " << kind;
    // At 77 bits the damage kind has no room for the position and the other fields checked below,
    // so they would still hold defaults.
    if (kind == NET_HOUSE_DAMAGE) {
      EXPECT_NEAR(back.damage, 0.5f, 1e-3f);
      continue;
    }
    EXPECT_EQ(back.allegiance, 1);
    EXPECT_NEAR(back.x, 100.25f, 1e-3f);
    EXPECT_EQ(back.rank, 3);
    EXPECT_TRUE(back.removed);
    EXPECT_EQ(back.residentTotal, 7);
    if (kind == NET_HOUSE_ENEMY_ENTER) { EXPECT_EQ(back.enemyKind, 4); }
    if (kind == NET_HOUSE_SIDE_CHANGE) { EXPECT_EQ(back.tally[3].count, 30); }
  }
  for (int32_t kind = 0; kind < 16; ++kind) {
    NetPeep p = samplePeep();
    // Odd kinds travel with a link and even kinds without, so both layouts are covered, though
    // each kind in one form.
    p.hasLink = kind % 2 == 1;
    p.linkedId = 0xABCDEF0123ull;
    p.waypointCount = 2;
    p.waypoints[0][0] = 10, p.waypoints[0][1] = 20, p.waypoints[1][0] = 30, p.waypoints[1][1] = 40;
    const std::vector<uint8_t> once = bytesOf(p, kind);
    NetPeep back = readBack<NetPeep>(once);
    EXPECT_EQ(back.kind, kind);
    EXPECT_EQ(back.owner, 2);
    EXPECT_EQ(back.hasLink, p.hasLink);
    EXPECT_EQ(bytesOf(back, kind), once) << "peep kind " << kind;
    EXPECT_NEAR(back.life, 100.0f, 0.01f);
    if (kind == NET_PEEP_HEALTH) continue;
    EXPECT_NEAR(back.x, 512.0f, 0.01f);
    EXPECT_EQ(back.heightState, -1);
    EXPECT_EQ(back.actionB, 93);
    if (kind == NET_PEEP_PATH) {
      EXPECT_EQ(back.waypointCount, 2);
      EXPECT_NEAR(back.waypoints[1][1], 40.0f, 0.01f);
    }
  }
}

TEST(NetRecords, EveryGodPowerKindRoundTrips) {
  for (int32_t kind = 0; kind <= NET_GP_LAST; ++kind) {
    NetGodPower g;
    // The kind is part of the record here, and it decides which of the fields filled in below are
    // written.
    g.kind = kind;
    g.id = 0x1234567890ull;
    g.cellX = 1000, g.cellY = 3, g.valueC = 63, g.valueD = 1;
    g.allegiance = 1;
    g.flag = true;
    g.x = 1023, g.y = 0.25f, g.z = 12;
    g.angle = -180;
    g.valueE = 8;
    g.valueF = 200;
    const std::vector<uint8_t> once = bytesOf(g);
    NetGodPower back = readBack<NetGodPower>(once);
    EXPECT_EQ(back.kind, kind);
    EXPECT_EQ(bytesOf(back), once) << "god power kind " << kind;
  }
}

TEST(NetRecords, QuantisedKindsKeepTheirEnds) {
  struct Case {
    float in;
    uint32_t step;
    float out;
  };
  // Twelve bits give steps 0 to 4095 over 0 to 1023, about a quarter of a unit each. Input past an
  // end is held there: 1023.2 becomes step 4095 and -3 becomes step 0.
  const Case positions[] = {{1023.0f, 4095, 1023.0f}, {1023.2f, 4095, 1023.0f}, {-3.0f, 0, 0.0f}, {0.0f, 0, 0.0f}};
  for (const Case& c : positions) {
    uint8_t buffer[4] = {};
    BitStream w(buffer, sizeof buffer);
    WritePass wp(w);
    float v = c.in;
    QuantisedPosition(wp, v);
    BitStream r(buffer, sizeof buffer);
    EXPECT_EQ(r.ReadBits(12), c.step) << c.in;
    // Reading moves the stream on, so decoding starts again from a fresh one after the raw step
    // was looked at.
    BitStream r2(buffer, sizeof buffer);
    ReadPass rp(r2);
    float back = -1;
    QuantisedPosition(rp, back);
    EXPECT_EQ(back, c.out) << c.in;
  }
  // Both ends are the same direction, yet each must keep its own sign on the wire.
  for (float angle : {180.0f, -180.0f}) {
    uint8_t buffer[4] = {};
    BitStream w(buffer, sizeof buffer);
    WritePass wp(w);
    float v = angle;
    QuantisedAngle(wp, v);
    BitStream r(buffer, sizeof buffer);
    ReadPass rp(r);
    float back = 0;
    QuantisedAngle(rp, back);
    EXPECT_EQ(back, angle);
  }
}

TEST(NetRecords, ALongPathIsCutToTheBuffer) {
  NetPeep p = samplePeep();
  p.hasLink = true;
  p.waypointCount = kNetWaypointsMax;
  // Each point holds its own index, so the value read back shows which points survived the cut.
  for (int i = 0; i < kNetWaypointsMax; ++i) p.waypoints[i][0] = p.waypoints[i][1] = static_cast<float>(i);
  EXPECT_EQ(p.WaypointsThatFit(), 88);
  const std::vector<uint8_t> bytes = bytesOf(p, NET_PEEP_PATH);
  EXPECT_LE(bytes.size(), kNetPayloadBytes);
  const NetPeep back = readBack<NetPeep>(bytes);
  EXPECT_EQ(back.waypointCount, 88);
  EXPECT_NEAR(back.waypoints[87][0], 87.0f, 0.01f);  // the first points are kept
  EXPECT_NEAR(back.targetX, 600.0f, 0.01f);          // and the fields after them still read
}

TEST(NetRecords, ShortOrOutOfRangeBytesAreRefused) {
  NetHouse h = sampleHouse();
  std::vector<uint8_t> bytes = bytesOf(h, NET_HOUSE_UPDATE);
  // The last byte holds at least one bit of the record, so losing just that byte must already make
  // the read fail.
  for (size_t cut : {size_t{0}, size_t{1}, bytes.size() - 1}) {
    NetHouse r;
    BitStream s(bytes.data(), static_cast<uint32_t>(cut));
    EXPECT_FALSE(r.Read(s)) << cut;
  }
  // A land height of 63 is the most; the 6 bits hold no more, but a house rank's 5 bits can say
  // 31, past its 16.
  NetHouse bad = sampleHouse();
  std::vector<uint8_t> good = bytesOf(bad, NET_HOUSE_CREATE);
  // The rank starts after 137 bits. This sum must follow any change to the fields ahead of it, or
  // the patch below lands in another field.
  const uint32_t rankBit = 3 + 64 + 4 + 20 + 20 + 16 + 10;
  BitStream w(good.data(), static_cast<uint32_t>(good.size()));
  w.SetPosition(rankBit);
  w.WriteBits(31, 5);
  NetHouse r;
  BitStream s(good.data(), static_cast<uint32_t>(good.size()));
  EXPECT_FALSE(r.Read(s));

  // A waypoint count above 100 is refused before any point is read.
  NetPeep p = samplePeep();
  std::vector<uint8_t> path = bytesOf(p, NET_PEEP_PATH);
  BitStream pw(path.data(), static_cast<uint32_t>(path.size()));
  // The waypoint count follows these 77 bits; 127 is the most its 7 bits can say.
  pw.SetPosition(4 + 64 + 4 + 4 + 1);
  pw.WriteBits(127, 7);
  NetPeep pr;
  BitStream ps(path.data(), static_cast<uint32_t>(path.size()));
  EXPECT_FALSE(pr.Read(ps));
  // The refused count must not stay in the record, where a loop over the points would trust it.
  EXPECT_EQ(pr.waypointCount, 0);
}

// The writer clamps where the reader refuses, so a record with wild values still arrives. Rank 40
// is sent as 16; merely cut to its low 5 bits it would have become 8, a valid but wrong rank.
TEST(NetRecords, WritingHoldsRangedNumbersInTheirRange) {
  NetHouse h = sampleHouse();
  h.rank = 40;
  h.allegiance = -2;
  const NetHouse back = readBack<NetHouse>(bytesOf(h, NET_HOUSE_UPDATE));
  EXPECT_EQ(back.rank, 16);
  EXPECT_EQ(back.allegiance, 0);
}

}  // namespace
