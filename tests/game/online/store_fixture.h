// The store pump and the purchase flow in-process: the game-server link to the game-server peer
// (link_fixture.h), and behind the store extension's table either a scriptable fake (FakeStore)
// or nothing at all. The end-to-end tests put the real extension there instead (store_e2e_test).
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "frame/svc_online.h"
#include "link_fixture.h"
#include "online/server_link.h"
#include "online/server_messages.h"
#include "online/store_extension.h"
#include "online/store_pump.h"
#include "online/store_purchases.h"
#include "settlements/wallet.h"
#include "store/store_slots.h"
#include "util/hash.h"

namespace storetest {

// A store extension whose answers the test writes and whose calls it counts.
struct FakeStore {
  bool present = true;
  uint64_t userId = 0x0110000100000042ull;
  std::string persona = "Ann";
  std::vector<uint8_t> ticket = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  std::deque<uint64_t> authorized;
  std::string log;
  bool newLog = false;
  int32_t memberCount = 0;
  uint64_t lobbyId = 0;
  bool lobbyInvalid = true;
  bool joinFailed = false;
  bool joinRequestPending = false;
  uint64_t requestFriend = 0, requestLobby = 0;
  int runCallbacks = 0, createLobby = 0, leaveLobby = 0, overlays = 0, joins = 0, userIdCalls = 0;
  uint64_t joinedLobby = 0;
  std::string takenLog;
};
inline FakeStore g_store;

inline int32_t fakeRun() { return ++g_store.runCallbacks, 0; }
inline int32_t fakeCreate(uint32_t, uint32_t) { return ++g_store.createLobby, 0; }
inline int32_t fakeInvalid() { return g_store.lobbyInvalid ? 1 : 0; }
inline uint64_t fakeLobbyId() { return g_store.lobbyId; }
inline int32_t fakeJoin(uint64_t id) {
  ++g_store.joins;
  g_store.joinedLobby = id;
  return 0;
}
inline int32_t fakeTakeRequest(uint64_t* friendId, uint64_t* lobbyId) {
  if (!g_store.joinRequestPending) return 1;
  g_store.joinRequestPending = false;
  *friendId = g_store.requestFriend;
  *lobbyId = g_store.requestLobby;
  return 0;
}
// As the extension does: the lines since the last take, or the same text again.
inline const char* fakeTakeLog(uint32_t, uint32_t, uint32_t) {
  if (g_store.newLog) g_store.takenLog = g_store.log;
  g_store.newLog = false;
  return g_store.takenLog.c_str();
}
inline int32_t fakeMembers() { return g_store.memberCount; }
inline void fakeLeave() { ++g_store.leaveLobby; }
inline int32_t fakeOverlay(const char*) { return ++g_store.overlays, 0; }
inline int32_t fakeNoOp(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
inline uint64_t fakePop() {
  if (g_store.authorized.empty()) return 0;
  const uint64_t id = g_store.authorized.front();
  g_store.authorized.pop_front();
  return id;
}
inline uint64_t fakeUserId() { return ++g_store.userIdCalls, g_store.userId; }
inline const char* fakePersona() { return g_store.persona.c_str(); }
inline const void* fakeTicket() { return g_store.ticket.empty() ? nullptr : g_store.ticket.data(); }
inline uint32_t fakeTicketSize() { return static_cast<uint32_t>(g_store.ticket.size()); }
inline int32_t fakeJoinFailed() { return g_store.joinFailed ? 1 : 0; }

inline int32_t fakeExtGetHash(uint32_t hash, void* target, uint32_t size) {
  if (!g_store.present || hash != QxStringHashConst("vantlet") || size != STORE_TABLE_SIZE) return 1;
  zyrFn table[STORE_SLOT_COUNT] = {};
  auto set = [&](int slot, auto fn) { table[slot] = reinterpret_cast<zyrFn>(fn); };
  set(STORE_SLOT_RUN_CALLBACKS, &fakeRun);
  set(STORE_SLOT_CREATE_LOBBY, &fakeCreate);
  set(STORE_SLOT_LOBBY_ID_INVALID, &fakeInvalid);
  set(STORE_SLOT_GET_LOBBY_ID, &fakeLobbyId);
  set(STORE_SLOT_JOIN_LOBBY, &fakeJoin);
  set(STORE_SLOT_TAKE_JOIN_REQUEST, &fakeTakeRequest);
  set(STORE_SLOT_TAKE_LOG, &fakeTakeLog);
  set(STORE_SLOT_GET_LOBBY_MEMBER_COUNT, &fakeMembers);
  set(STORE_SLOT_LEAVE_LOBBY, &fakeLeave);
  set(STORE_SLOT_ACTIVATE_OVERLAY, &fakeOverlay);
  set(STORE_SLOT_NO_OP, &fakeNoOp);
  set(STORE_SLOT_POP_AUTHORIZED_ORDER, &fakePop);
  set(STORE_SLOT_GET_USER_ID, &fakeUserId);
  set(STORE_SLOT_GET_PERSONA_NAME, &fakePersona);
  set(STORE_SLOT_GET_AUTH_TICKET, &fakeTicket);
  set(STORE_SLOT_GET_AUTH_TICKET_SIZE, &fakeTicketSize);
  set(STORE_SLOT_LOBBY_JOIN_FAILED, &fakeJoinFailed);
  std::memcpy(target, table, size);
  return 0;
}

// The store panel as far as the purchase flow needs one: it drains the awarded items (one gem for
// each "GENERIC_GEM", booked as a store reward) and the failed ones.
struct FakeStorePanel {
  std::vector<uint32_t> failed;
  std::vector<uint32_t> awardedOther;
  int64_t gems = 0;
  void update() {
    int32_t counted = 0;
    while (HasAwardedIapItem()) {
      const uint32_t item = PeekAwardedIapItem();
      if (item == HashItemName("GENERIC_GEM")) ++counted;
      else awardedOther.push_back(item);
      PopAwardedIapItem();
    }
    if (counted > 0) GainGems(counted, TRT_IAP_REWARD);
    gems += counted;
    while (HasFailedIapItem()) {
      failed.push_back(PeekFailedIapItem());
      PopFailedIapItem();
    }
  }
};

class StoreTest : public linktest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    g_store = FakeStore{};
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &fakeExtGetHash).set("zyrDebugAssertShow", &harness::debugAssertShow);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    StartStoreService();
  }

  // The peer with purchases: finalised orders award (GENERIC_GEM, 2) unless the test says otherwise;
  // with a store service address the peer has its orders authorised there.
  void startStorePeer(gsp::KeyValues login = {{"off", "true"}}, const std::string& storeService = "") {
    gsp::Options options;
    options.certFile = linktest::caFile("localhost.pem");
    options.keyFile = linktest::caFile("localhost.key");
    options.login = std::move(login);
    options.maxSeconds = 60;
    options.storeService = storeService;
    options.purchaseItems = {{gem(), 2}};
    ASSERT_TRUE(peer_.Start(options));
    harness::g_settings["ZYR/GameServerPort"] = std::to_string(peer_.Port());
  }

  // One frame of the store pump; the test clock moves on by stepMs.
  void pump(int64_t stepMs = 1) {
    SteamUpdate(0);
    linktest::g_utcMs += stepMs;
  }
  bool pumpUntil(const std::function<bool()>& done, int realMs = 5000, int64_t stepMs = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < end) {
      pump(stepMs);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }
  // Logs in through the pump (the store's account id becomes the player id).
  bool pumpOnline() {
    restoreOnlineFlags();
    StartGameServerLink();
    return pumpUntil([] { return GetGameServerLinkState() == LINK_ONLINE && GameServerSettingsReceived(); });
  }
  static void buy(int32_t bundle, int32_t count = 1) { SendIapPurchaseRequest(1, &bundle, &count); }
  int peerSawCount(const std::string& text) const {
    int n = 0;
    for (const std::string& line : peer_.Log()) n += line.find(text) != std::string::npos;
    return n;
  }
  static uint32_t gem() { return gsp::ItemHash("GENERIC_GEM"); }
};

}  // namespace storetest
