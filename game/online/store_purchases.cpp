#include "online/store_purchases.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "online/analytics_events.h"
#include "online/server_link.h"
#include "online/server_messages.h"
#include "online/store_extension.h"
#include "online/transactions.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "settlements/unlocks.h"

namespace {

template <typename T>
using Queue = std::deque<T, qxcrt::Allocator<T>>;
using IdSet = std::set<uint64_t, std::less<uint64_t>, qxcrt::Allocator<uint64_t>>;

struct AwardedOrder {
  uint64_t orderId;
  Queue<uint32_t> items;
};

// A request that waits for the link: kinds 0 (with its basket), 1 and 2 (with the order id).
struct OutgoingRequest {
  int32_t kind;
  uint64_t orderId;
  ServerList<ServerPair> basket;
  int32_t since;  // seconds: when a purchase started to wait
};

struct IapState {
  Queue<AwardedOrder> awarded;
  Queue<uint32_t> failed;
  Queue<uint64_t> awaitingSave;
  Queue<uint64_t> toConfirm;
  IdSet beingAwarded;
  Queue<OutgoingRequest> outbox;
  // Awarded and saved in an earlier run, not yet confirmed: due after this run's first save.
  Queue<uint64_t> restored;
  // Confirmations that went out in this run (a save read again later must not bring them back).
  IdSet confirmed;
  // Orders this run passed on as authorised: no earlier save can hold their award.
  IdSet authorisedHere;
  // Finalised answers for orders of an earlier run that came before the save was read: whether the
  // save already holds their award is known only once it has been read.
  Queue<MsgIapResponse> held;
  // Orders this game began: the server named each in its first answer (state 0) to a purchase this
  // run sent. Only their authorisations go to the server: the store forwards any order of the
  // game's app id, and one the game did not begin must not reach the server as the player's.
  IdSet begun;
  int32_t purchasesAwaitingId = 0;  // purchases sent whose state-0 answer has not come yet
  // Authorisations the store gave before the server's state-0 answer was read (the two come over
  // different connections); each waits at most IAP_AUTHORISATION_WAIT_S.
  struct Waiting {
    uint64_t orderId;
    int32_t since;
  };
  Queue<Waiting> unbegun;
  bool savedOrdersKnown = false;
  bool responderRegistered = false;
};
// Made on first use: the queues allocate, and nothing may allocate before the runtime is bound.
IapState* g_iapState = nullptr;

IapState& iap() {
  if (!g_iapState) g_iapState = QxCrtNew<IapState>();
  if (!g_iapState) qxcrt::ContainerOutOfMemory();
  return *g_iapState;
}

void resetIap() {
  QxCrtDelete(g_iapState);
  g_iapState = nullptr;
}
GAME_RESET_HOOK(StorePurchases, resetIap);

int32_t nowSeconds() { return qxcrt::time(nullptr); }

template <typename T>
bool contains(const Queue<T>& queue, const T& value) {
  return std::find(queue.begin(), queue.end(), value) != queue.end();
}

// Writes and sends one request; only called while the link is online.
void sendRequest(OutgoingRequest& request) {
  MsgIapRequest message;
  message.kind = request.kind;
  message.orderId = request.orderId;
  if (request.kind == IAP_KIND_PURCHASE) {
    message.storeUserId = VantletGetUserId();
    message.basket = request.basket;
  }
  uint8_t buffer[IAP_REQUEST_BUFFER_BYTES] = {};
  BitStream writer(buffer, sizeof buffer);
  if (!WriteServerMessage(writer, message)) {
    LogPrint(LOG_NETWORK, "A purchase request of kind %i does not fit its message; it is not sent.", request.kind);
    return;
  }
  SendBitStream(&writer);
  if (request.kind == IAP_KIND_CONFIRM) iap().confirmed.insert(request.orderId);
  if (request.kind == IAP_KIND_PURCHASE) ++iap().purchasesAwaitingId;
}

// Sends at once on a live link; otherwise keeps the request until the link is up.
void queueRequest(OutgoingRequest request) {
  if (IsGameServerConnected() && iap().outbox.empty()) {
    sendRequest(request);
    return;
  }
  iap().outbox.push_back(std::move(request));
  SetServerConnectionNeeded(1);
}

void sendOrderRequest(int32_t kind, uint64_t orderId) {
  if (kind == IAP_KIND_AUTHORIZED) iap().authorisedHere.insert(orderId);
  OutgoingRequest request{kind, orderId, {}, 0};
  queueRequest(std::move(request));
}

// The bundles of a purchase that can never be sent become failed items for the store panel.
void failPurchase(const OutgoingRequest& request, const char* why) {
  LogPrint(LOG_NETWORK, "A purchase could not reach the server (%s); its items are marked as failed.", why);
  qxcrt::printf("Purchase failed: %s\n", why);
  for (const ServerPair& pair : request.basket)
    for (uint32_t i = 0; i < pair.second; ++i) iap().failed.push_back(pair.first);
}

// Why the link cannot come up for a waiting purchase, or null while it still may.
const char* linkCannotComeUp(const OutgoingRequest& request, int32_t now) {
  if (!IsGameServerConfigured()) return "no game server";
  if (GameServerBackoffMs() > 0) return "the game server cannot be reached";
  if (now - request.since > IAP_PURCHASE_WAIT_S) return "no connection in time";
  return nullptr;
}

void flushOutbox() {
  if (IsGameServerConnected()) {
    while (!iap().outbox.empty() && IsGameServerConnected()) {
      OutgoingRequest request = std::move(iap().outbox.front());
      iap().outbox.pop_front();
      sendRequest(request);
    }
    return;
  }
  const int32_t now = nowSeconds();
  for (auto it = iap().outbox.begin(); it != iap().outbox.end();) {
    const char* why = it->kind == IAP_KIND_PURCHASE ? linkCannotComeUp(*it, now) : nullptr;
    if (why) {
      failPurchase(*it, why);
      it = iap().outbox.erase(it);
    } else {
      ++it;
    }
  }
}

// Each authorisation of an order this game began goes to the server once; one of an order it did
// not begin is dropped with a log line once it has waited long enough for the server's answer.
void forwardBegunAuthorisations() {
  const int32_t now = nowSeconds();
  for (auto it = iap().unbegun.begin(); it != iap().unbegun.end();) {
    const uint64_t orderId = it->orderId;
    if (iap().begun.erase(orderId) != 0) {
      qxcrt::printf(" MessageIAPRequest authorized\n");
      sendOrderRequest(IAP_KIND_AUTHORIZED, orderId);
    } else if (now - it->since > IAP_AUTHORISATION_WAIT_S) {
      LogPrint(LOG_NETWORK,
               "The store authorised order %" PRIu64 ", which this game did not begin; it is not forwarded.",
               orderId);
    } else {
      ++it;
      continue;
    }
    it = iap().unbegun.erase(it);
  }
}

bool isRestored(uint64_t orderId) { return contains(iap().restored, orderId); }

bool isUnconfirmed(uint64_t orderId) {
  if (contains(iap().awaitingSave, orderId) || contains(iap().toConfirm, orderId) || isRestored(orderId)) return true;
  for (const OutgoingRequest& r : iap().outbox)
    if (r.kind == IAP_KIND_CONFIRM && r.orderId == orderId) return true;
  return false;
}

void printPairs(const ServerList<ServerPair>& items) {
  for (const ServerPair& pair : items) qxcrt::printf("Item %i * %i\n", static_cast<int32_t>(pair.first), pair.second);
}

// A finalised order, once the save's orders are known: awarded, or only confirmed when an earlier
// run's save already holds its award.
void settleFinalisedOrder(const MsgIapResponse& answer) {
  if (iap().beingAwarded.count(answer.orderId) != 0) {
    qxcrt::printf("we are already trying to handle this order. Ignore for now.\n");
    return;
  }
  if (isUnconfirmed(answer.orderId) || iap().confirmed.count(answer.orderId) != 0) {
    // Its items were awarded and saved in an earlier run: the server only missed the confirmation.
    qxcrt::printf("Order %" PRIu64 " was awarded before. Confirming it again.\n", answer.orderId);
    iap().restored.erase(std::remove(iap().restored.begin(), iap().restored.end(), answer.orderId),
                         iap().restored.end());
    sendOrderRequest(IAP_KIND_CONFIRM, answer.orderId);
    return;
  }
  qxcrt::printf("Is finalised and funds taken. We can award the %i items\n", static_cast<int32_t>(answer.items.size()));
  // One event an order: the event describes the order by its first item.
  AnalyticsTransaction(answer);
  printPairs(answer.items);
  for (const ServerPair& pair : answer.items) {
    AwardedOrder order{answer.orderId, {}};
    for (uint32_t i = 0; i < pair.second; ++i) order.items.push_back(pair.first);
    iap().awarded.push_back(std::move(order));
  }
  iap().beingAwarded.insert(answer.orderId);
}

}  // namespace

void SendIapPurchaseRequest(int32_t n, const int32_t bundleIds[], const int32_t counts[]) {
  if (!bundleIds || !counts || n < 1 || n > IAP_PURCHASE_PAIRS_MAX) {
    LogPrint(LOG_NETWORK, "Refusing a purchase request of %i pairs.", n);
    return;
  }
  OutgoingRequest request{IAP_KIND_PURCHASE, 0, {}, nowSeconds()};
  for (int32_t i = 0; i < n; ++i) {
    if (bundleIds[i] < 0 || counts[i] < 1) {
      LogPrint(LOG_NETWORK, "Refusing a purchase request: bundle %i with count %i.", bundleIds[i], counts[i]);
      return;
    }
    request.basket.push_back({static_cast<uint32_t>(bundleIds[i]), static_cast<uint32_t>(counts[i])});
  }
  if (!IsGameServerConfigured()) {
    failPurchase(request, "no game server");
    return;
  }
  qxcrt::printf("steam id received %" PRIu64 " \n", VantletGetUserId());
  qxcrt::printf(" MessageIAPRequest purchase\n");
  queueRequest(std::move(request));
}

void OnIapResponse(int32_t, BitStream* reader) {
  if (!reader) return;
  MsgIapResponse answer;
  if (!ReadServerMessage(*reader, answer)) {
    LogPrint(LOG_NETWORK, "A purchase answer could not be read; it is dropped.");
    return;
  }
  qxcrt::printf("Got a message about orderID %" PRIu64 "\n", answer.orderId);
  if (answer.state == 0) {
    qxcrt::printf("awaiting our auth\n");
    if (iap().purchasesAwaitingId > 0 && answer.orderId != 0) {
      --iap().purchasesAwaitingId;
      iap().begun.insert(answer.orderId);
    } else {
      LogPrint(LOG_NETWORK, "The server named order %" PRIu64 " for no purchase of this game; it is not begun.",
               answer.orderId);
    }
    return;
  }
  if (answer.state != 1) return;
  if (!answer.success) {
    qxcrt::printf("Has failed. We can mark %i items as not purchased\n", static_cast<int32_t>(answer.items.size()));
    for (const ServerPair& pair : answer.items) {
      qxcrt::printf("Item %i * %i\n", static_cast<int32_t>(pair.first), pair.second);
      for (uint32_t i = 0; i < pair.second; ++i) iap().failed.push_back(pair.first);
    }
    qxcrt::printf(" MessageIAPRequest confirm\n");
    sendOrderRequest(IAP_KIND_CONFIRM, answer.orderId);
    return;
  }
  const uint64_t orderId = answer.orderId;
  // The server sends an unconfirmed order again right after each login, which comes before the
  // save is read: awarding it then would award again what the save already holds.
  if (!iap().savedOrdersKnown && iap().authorisedHere.count(orderId) == 0) {
    for (const MsgIapResponse& waiting : iap().held)
      if (waiting.orderId == orderId) return;
    qxcrt::printf("Order %" PRIu64 " waits until the save has been read.\n", orderId);
    iap().held.push_back(std::move(answer));
    return;
  }
  settleFinalisedOrder(answer);
}

void RegisterIapResponder() {
  if (iap().responderRegistered) return;
  iap().responderRegistered = true;
  AddMessageCallback(MESG_IAP_RESPONSE, OnIapResponse);
}

void IapSavedOrdersKnown() { iap().savedOrdersKnown = true; }

void UpdateIapQueue() {
  while (iap().savedOrdersKnown && !iap().held.empty()) {
    const MsgIapResponse answer = std::move(iap().held.front());
    iap().held.pop_front();
    settleFinalisedOrder(answer);
  }
  while (!iap().toConfirm.empty()) {
    const uint64_t orderId = iap().toConfirm.front();
    iap().toConfirm.pop_front();
    qxcrt::printf(" MessageIAPRequest confirm\n");
    sendOrderRequest(IAP_KIND_CONFIRM, orderId);
  }
  for (uint64_t orderId = VantletPopAuthorizedOrder(); orderId != 0; orderId = VantletPopAuthorizedOrder()) {
    if (iap().unbegun.size() >= IAP_AUTHORISATIONS_WAITING_MAX) {
      LogPrint(LOG_NETWORK, "The store authorised order %" PRIu64 " with %u others waiting; it is not forwarded.",
               orderId, static_cast<unsigned>(iap().unbegun.size()));
      continue;
    }
    iap().unbegun.push_back({orderId, nowSeconds()});
  }
  forwardBegunAuthorisations();
  flushOutbox();
  // The mark stays set while anything of a purchase waits for the link.
  if (!iap().outbox.empty()) SetServerConnectionNeeded(1);
  else if (iap().awaitingSave.empty()) SetServerConnectionNeeded(0);
}

bool HasAwardedIapItem() { return !iap().awarded.empty(); }

uint32_t PeekAwardedIapItem() {
  if (iap().awarded.empty() || iap().awarded.front().items.empty()) return 0;
  return iap().awarded.front().items.front();
}

void PopAwardedIapItem() {
  if (iap().awarded.empty()) return;
  AwardedOrder& order = iap().awarded.front();
  if (!order.items.empty()) order.items.pop_front();
  if (!order.items.empty()) return;
  const uint64_t orderId = order.orderId;
  iap().awarded.pop_front();
  MarkTransactionCheckpoint();
  AddIapTransaction();
  // An order of several pairs is saved, and so confirmed, only once every pair has been awarded.
  for (const AwardedOrder& other : iap().awarded)
    if (other.orderId == orderId) return;
  if (!contains(iap().awaitingSave, orderId)) iap().awaitingSave.push_back(orderId);
}

bool HasFailedIapItem() { return !iap().failed.empty(); }
uint32_t PeekFailedIapItem() { return iap().failed.empty() ? 0 : iap().failed.front(); }
void PopFailedIapItem() {
  if (!iap().failed.empty()) iap().failed.pop_front();
}

void QueueSavedOrdersForConfirm() {
  for (uint64_t orderId : iap().restored)
    if (!contains(iap().toConfirm, orderId)) iap().toConfirm.push_back(orderId);
  iap().restored.clear();
  for (uint64_t orderId : iap().awaitingSave)
    if (!contains(iap().toConfirm, orderId)) iap().toConfirm.push_back(orderId);
  iap().awaitingSave.clear();
}

bool ClaimUnlockItem(uint32_t hash) {
  // Noted for the tests of its callers, which follow the claims by the service's name.
  SeamNote("ClaimUnlockItem", hash);
  if (IsUnlockPending(hash)) return false;
  SetupItemLimits(hash, 1, 1);
  ClaimKey(hash);
  AcquireItem(hash, 1);
  return true;
}

// ---- the "IapOrdersV1" chunk --------------------------------------------------------------------

uint8_t* SaveIapOrders(int32_t* length) {
  // Every order not yet confirmed, those awaiting this save included: they become due only once the
  // save has been written whole (WriteSaveFile), so this chunk is the same whether it does or not.
  std::vector<uint64_t, qxcrt::Allocator<uint64_t>> ids(iap().toConfirm.begin(), iap().toConfirm.end());
  for (const Queue<uint64_t>* waiting : {&iap().restored, &iap().awaitingSave})
    for (uint64_t orderId : *waiting)
      if (std::find(ids.begin(), ids.end(), orderId) == ids.end()) ids.push_back(orderId);
  for (const OutgoingRequest& r : iap().outbox)
    if (r.kind == IAP_KIND_CONFIRM && std::find(ids.begin(), ids.end(), r.orderId) == ids.end())
      ids.push_back(r.orderId);
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(ids.size(), IAP_ORDERS_CHUNK_MAX));
  *length = static_cast<int32_t>(4 + 8 * n);
  auto* data = static_cast<uint8_t*>(qxcrt::malloc(static_cast<size_t>(*length)));
  if (!data) {
    *length = -1;
    return nullptr;
  }
  for (int b = 0; b < 4; ++b) data[b] = static_cast<uint8_t>(n >> (8 * b));
  for (uint32_t i = 0; i < n; ++i)
    for (int b = 0; b < 8; ++b) data[4 + 8 * i + b] = static_cast<uint8_t>(ids[i] >> (8 * b));
  return data;
}

void LoadIapOrders(int32_t length, const uint8_t* data) {
  if (!data || length < 4) {
    LogPrint(LOG_SAVE_LOAD, "The chunk %s is too short (%i bytes); no order is restored.", IAP_ORDERS_CHUNK, length);
    return;
  }
  uint32_t n = 0;
  for (int b = 0; b < 4; ++b) n |= static_cast<uint32_t>(data[b]) << (8 * b);
  if (n > IAP_ORDERS_CHUNK_MAX || static_cast<int64_t>(length) != 4 + 8 * static_cast<int64_t>(n)) {
    LogPrint(LOG_SAVE_LOAD, "The chunk %s names %u orders in %i bytes; no order is restored.", IAP_ORDERS_CHUNK, n,
             length);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t orderId = 0;
    for (int b = 0; b < 8; ++b) orderId |= static_cast<uint64_t>(data[4 + 8 * i + b]) << (8 * b);
    // A save read again later in the run must not bring back what went out since.
    if (orderId == 0 || iap().confirmed.count(orderId) != 0 || isUnconfirmed(orderId)) continue;
    iap().restored.push_back(orderId);
  }
  IapSavedOrdersKnown();
  if (n > 0) LogPrint(LOG_NETWORK, "%u store orders from the save wait for their confirmation.", n);
}

int32_t IapPendingPurchaseCount() {
  int32_t n = 0;
  for (const OutgoingRequest& r : iap().outbox) n += r.kind == IAP_KIND_PURCHASE;
  return n;
}

int32_t IapUnconfirmedOrderCount() {
  int32_t n = static_cast<int32_t>(iap().awaitingSave.size() + iap().toConfirm.size() + iap().restored.size());
  for (const OutgoingRequest& r : iap().outbox) n += r.kind == IAP_KIND_CONFIRM;
  return n;
}

void ShutdownStorePurchases() { resetIap(); }
