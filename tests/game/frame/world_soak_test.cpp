// The demo level soaked headless with a hostile peer: every frame one world change with a field out
// of range (points off the map, sides and kinds past their tables, payloads cut short, of the wrong
// type or of random bytes) arrives from the other player, and
// every hundredth frame the world must still hold together (world_checks.h): no pool loops, the
// partition's counts equal the live objects, no cell in two plots, the navigation map equal to a
// fresh computation around the buildings and the focus, belief moving only with its booked gains
// and costs, and no navigation agent without a holder. The hour-long form also watches that the
// heap stops growing once the world has warmed up.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "engine/qxcrt/harness.h"
#include "frame/world.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "multiplayer/session.h"
#include "multiplayer/whiteboard.h"
#include "online/bit_stream.h"
#include "room_client/room_client.h"
#include "support/headless_world.h"
#include "support/world_checks.h"

namespace {

using testsupport::HeadlessWorld;
using testsupport::TestWorld;

constexpr int32_t kPeer = 2;

// The other player gone bad: every change it sends holds at least one field that the wire can carry
// but no sound peer sends (a point just off the map, side 8, a kind or rank past its table), or a
// payload cut short, of the wrong type or of random bytes.
class HostilePeer {
 public:
  explicit HostilePeer(uint32_t seed) : random_(seed) {}

  void send() {
    room::Hashtable t;
    switch (pick(6)) {
      case 0: peep(t); break;
      case 1: house(t); break;
      case 2: godPower(t); break;
      case 3: land(t); break;
      case 4: veg(t); break;
      default: garbage(t); break;
    }
    OnNetworkEvent(kPeer, t, 100);
    ++sent_;
  }
  int sent() const { return sent_; }

 private:
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }
  float onMap() { return static_cast<float>(pick(1024)) + 0.5f; }
  // Within the wire's range of a map coordinate (-10 .. 1034) but off the map.
  float offMap() {
    const float values[] = {-10.0f, -3.5f, -0.25f, 1024.5f, 1029.5f, 1034.0f};
    return values[pick(6)];
  }

  template <typename R, typename... Kind>
  void payload(room::Hashtable& t, const wchar_t* kind, const wchar_t* verb, R& record, bool cut, Kind... k) {
    uint8_t buffer[kNetPayloadBytes];
    BitStream stream(buffer, sizeof buffer);
    record.Write(stream, k...);
    uint32_t bytes = stream.GetByteCount();
    if (cut) bytes = bytes > 1 ? pick(bytes - 1) : 0;
    t.put(kind, room::Value(verb));
    t.put(L"payload", room::Value(buffer, bytes));
  }

  void peep(room::Hashtable& t) {
    NetPeep p;
    const int32_t kinds[] = {NET_PEEP_CREATE, NET_PEEP_CREATE_CHAMPION, NET_PEEP_MOVE, NET_PEEP_PATH, NET_PEEP_STATE,
                             NET_PEEP_HEALTH, NET_PEEP_DESTROY};
    p.kind = kinds[pick(7)];
    p.id = (uint64_t{kPeer} << 32) | pick(64);
    p.owner = kPeer;
    p.allegiance = 1;
    p.x = onMap(), p.y = onMap(), p.z = 7.5f;
    p.life = static_cast<float>(pick(5000));
    p.targetX = onMap(), p.targetY = onMap();
    p.waypointCount = static_cast<int32_t>(pick(5));
    for (int i = 0; i < p.waypointCount; ++i) p.waypoints[i][0] = offMap(), p.waypoints[i][1] = onMap();
    bool cut = false;
    switch (pick(6)) {
      case 0: p.x = offMap(); break;
      case 1: p.y = offMap(); break;
      case 2: p.allegiance = kNetAllegianceMax; break;
      case 3: p.owner = kNetAllegianceMax; break;
      case 4: p.followerKind = 4 + static_cast<int32_t>(pick(2)); break;
      default: cut = true; break;
    }
    const wchar_t* verbs[] = {L"create", L"update", L"destroy"};
    payload(t, L"Peep", verbs[pick(3)], p, cut, p.kind);
  }
  void house(room::Hashtable& t) {
    NetHouse h;
    h.kind = static_cast<int32_t>(pick(kNetHouseKindMax));
    h.id = (uint64_t{kPeer} << 32) | pick(64);
    h.allegiance = 1;
    h.x = onMap(), h.y = onMap();
    h.rank = static_cast<int32_t>(pick(7));
    bool cut = false;
    switch (pick(5)) {
      case 0: h.x = offMap(); break;
      case 1: h.y = offMap(); break;
      case 2: h.allegiance = kNetAllegianceMax; break;
      case 3: h.rank = 7 + static_cast<int32_t>(pick(10)); break;
      default: cut = true; break;
    }
    const wchar_t* verbs[] = {L"create", L"update", L"destroy", L"deconstruct", L"DamageHouse", L"EnemyEnter"};
    payload(t, L"House", verbs[pick(6)], h, cut, h.kind);
  }
  void godPower(room::Hashtable& t) {
    NetGodPower g;
    g.kind = static_cast<int32_t>(pick(NET_GP_NONE + 1));
    g.allegiance = 1;
    g.x = offMap(), g.y = offMap();
    g.cellX = static_cast<int32_t>(pick(1024)), g.cellY = static_cast<int32_t>(pick(1024));
    bool cut = false;
    switch (pick(3)) {
      case 0: g.allegiance = kNetAllegianceMax; break;
      case 1: g.kind = NET_GP_NONE; break;
      default: cut = true; break;
    }
    payload(t, L"GodPower", L"use", g, cut);
  }
  // A land or vegetation record holds only what its wire allows, so only its form can be wrong.
  template <typename R>
  void malformed(room::Hashtable& t, const wchar_t* kind, R record) {
    switch (pick(3)) {
      case 0: payload(t, kind, L"update", record, true); break;
      case 1:
        t.put(kind, room::Value(L"update"));
        t.put(L"payload", room::Value(L"not bytes"));
        break;
      default: t.put(kind, room::Value(static_cast<int32_t>(random_()))); break;
    }
  }
  void land(room::Hashtable& t) {
    malformed(t, L"Land", NetLandChange{static_cast<int32_t>(pick(1024)), static_cast<int32_t>(pick(1024)), 40, 25});
  }
  void veg(room::Hashtable& t) {
    malformed(t, L"Veg", NetVegChange{static_cast<int32_t>(pick(1024)), static_cast<int32_t>(pick(1024)), 3});
  }
  void garbage(room::Hashtable& t) {
    const wchar_t* kinds[] = {L"Peep", L"House", L"Land", L"Veg", L"GodPower", L"WhiteBoard"};
    uint8_t bytes[96];
    const uint32_t n = pick(sizeof bytes);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(random_());
    t.put(kinds[pick(6)], pick(2) ? room::Value(L"update") : room::Value(static_cast<int32_t>(random_())));
    t.put(L"payload", room::Value(bytes, n));
  }

  std::mt19937 random_;
  int sent_ = 0;
};

struct SoakResult {
  int frames = 0;
  size_t heapAfterWarmUp = 0, heapAtEnd = 0;
};

// Runs the demo level for the frames with one hostile change a frame, checking the world every
// hundredth frame; the checks stop the run at the first fault.
void Soak(int frames, int warmUpFrames, SoakResult& result) {
  TestWorld world;
  HeadlessWorld run(world, 4242);
  if (!run.booted()) {
    ADD_FAILURE() << "the demo folder did not boot";
    return;
  }
  SessionReset();
  SetLocalPlayerNr(1);
  StartSession();  // no room client: the changes are handed straight to the receiver
  AddPlayer(1, "host");
  AddPlayer(kPeer, "guest");
  HostilePeer peer(99);
  const int64_t unbooked = testsupport::UnbookedBelief();
  const float focusX = G->cameraFocusX, focusY = G->cameraFocusY;
  for (int f = 1; f <= frames; ++f) {
    peer.send();
    run.step();
    if (f == warmUpFrames) result.heapAfterWarmUp = mallinfo2().uordblks;
    if (f % 100 != 0) continue;
    const std::string at = "frame " + std::to_string(f);
    ASSERT_EQ(CheckPoolIntegrity("soak"), 0) << at;
    for (const std::string& fault : {testsupport::CheckPartition(), testsupport::CheckPlotsApart(),
                                     testsupport::CheckNavMap(focusX, focusY), testsupport::CheckNavAgents()}) {
      if (!fault.empty()) {
        ADD_FAILURE() << at << ": " << fault;
        return;
      }
    }
    if (GetWallet().accountingOn) { ASSERT_EQ(testsupport::UnbookedBelief(), unbooked) << at; }
    result.frames = f;
  }
  result.heapAtEnd = mallinfo2().uordblks;
  for (const std::string& event : harness::g_events) EXPECT_EQ(event.rfind("ErrorShow ", 0), std::string::npos) << event;
  std::printf("soak: %d frames, %d hostile changes, %s\n", result.frames, peer.sent(),
              testsupport::DescribeCensus(testsupport::TakeCensus()).c_str());
  SessionReset();
}

// The default run's short form.
TEST(WorldSoak, AThousandFramesWithAHostilePeerKeepTheWorldWhole) {
  SoakResult r;
  Soak(1000, 0, r);
  EXPECT_EQ(r.frames, 1000);
}

// Ten thousand frames take minutes (the dynamic water's step grows with the water): run with the
// "soak" label, in the release and the sanitizer builds.
TEST(WorldSoak, DISABLED_TenThousandFramesWithAHostilePeerKeepTheWorldWhole) {
  SoakResult r;
  Soak(10000, 0, r);
  EXPECT_EQ(r.frames, 10000);
}

// An hour of game time: run with the "soak" label only.
TEST(WorldSoak, DISABLED_AnHourWithAHostilePeerKeepsTheWorldWholeAndTheHeapSteady) {
  const int kHour = 108000;
  SoakResult r;
  Soak(kHour, 18000, r);
  EXPECT_EQ(r.frames, kHour);
  const double growth = static_cast<double>(r.heapAtEnd) - static_cast<double>(r.heapAfterWarmUp);
  std::printf("heap in use: %zu bytes after warm-up, %zu at the end\n", r.heapAfterWarmUp, r.heapAtEnd);
  EXPECT_LT(growth, 0.05 * static_cast<double>(r.heapAfterWarmUp) + 1024 * 1024) << "the heap kept growing";
}

}  // namespace
