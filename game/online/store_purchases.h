// The game's side of a store purchase: the queues that hold orders and items between the store
// panel, the game server and the store platform, the three kinds of MESG_IAP_REQUEST, the handling
// of MESG_IAP_RESPONSE and the purchase pump (UpdateIapQueue) that the store pump runs twice a
// frame.
//
// An order goes: requested (kind 0) -> named by the server (answer state 0: the order is begun)
// -> authorised in the store (kind 1, only for an order this run began) -> finalised by the server
// (answer state 1) -> awarded (the store panel took its last item) -> saved -> confirmed (kind 2).
// A refused order (state 1 without the success bit) is confirmed at once and its items go to the
// failed items, which the store panel shows as failed.
//
// Nothing is lost in silence:
//   - an awarded order is confirmed only after a save that holds its award has been written whole
//     and put in place; a failed save (a full disk, a failed rename) leaves it waiting for the next;
//   - a purchase made while the link is down waits here, with the link's connection-needed mark
//     set, until it can be sent; when the link cannot come up (no server configured, a connect
//     that fails, or IAP_PURCHASE_WAIT_S without a connection) its bundles become failed items;
//   - authorisations and confirmations wait here too until the link is online, and keep the mark
//     set meanwhile, so a link that stays offline when it may ("sta") still comes up for them;
//   - an order counts as confirmed only once its kind 2 went out on a live link. Until then its id
//     is kept in the "IapOrdersV1" save chunk (u32 n, n x u64, little-endian), so an order awarded
//     and saved but not confirmed when the game stops is confirmed after the first save of the next
//     run, and a finalised answer that the server sends again for it is confirmed without a second
//     award;
//   - the server sends such an answer again right after each login, before the save is read. An
//     order this run did not authorise is therefore held until the save's orders are known (the
//     orders chunk has been read, or the boot, whose first level reads the save, is over): then it
//     is confirmed when the save holds its award and awarded, once, when it does not.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/svc_online.h"

class BitStream;

constexpr int32_t IAP_PURCHASE_PAIRS_MAX = 64;  // (bundle, count) pairs of one purchase request
constexpr int32_t IAP_PURCHASE_WAIT_S = 30;     // a purchase waits this long for the link to come up
// The store's authorisation and the server's first answer naming the order come over two
// connections, so either may be read first: an authorisation waits this long for its order to be
// named, which on one machine takes milliseconds, before it is dropped as not this game's.
constexpr int32_t IAP_AUTHORISATION_WAIT_S = 10;
// Authorisations waiting at once: a player has one purchase open at a time; a store that sends
// thousands cannot grow the queue.
constexpr size_t IAP_AUTHORISATIONS_WAITING_MAX = 64;
constexpr char IAP_ORDERS_CHUNK[] = "IapOrdersV1";
constexpr uint32_t IAP_ORDERS_CHUNK_MAX = 4096;  // ids a chunk may hold; more is refused as damaged

// Sends a purchase of n (bundle id, count) pairs; the store panel sends one bundle with count 1.
// Null arrays, n outside 1..IAP_PURCHASE_PAIRS_MAX, or a negative bundle id or count below 1 are
// refused with a log line and nothing is queued.
void SendIapPurchaseRequest(int32_t n, const int32_t bundleIds[], const int32_t counts[]);
// The callback of message 26.
void OnIapResponse(int32_t, BitStream* reader);
// Once a run; the store pump calls it before the link can log in, boot step 0 again.
void RegisterIapResponder();
// The home world's save has been read, or there was none: held answers are settled from now on.
void IapSavedOrdersKnown();
void UpdateIapQueue();
// Frees the queues at the game's shutdown, after the last save has taken the unconfirmed orders.
void ShutdownStorePurchases();

bool HasAwardedIapItem();
// 0 when none is waiting.
uint32_t PeekAwardedIapItem();
// Takes the first item of the first awarded order. Emptying an element posts TRT_IAP (after a
// ledger checkpoint); the order waits for a save once none of its elements holds an item.
void PopAwardedIapItem();
bool HasFailedIapItem();
uint32_t PeekFailedIapItem();
void PopFailedIapItem();

// Called once a save has been written whole and put in place (WriteSaveFile): the orders awarded
// before it, and those restored from the save at start, become due for confirmation. A failed save
// leaves them waiting for the next one.
void QueueSavedOrdersForConfirm();

// Hands out an unlock item once: false while the key is still pending.
// ClaimUnlockItem: declared once, in frame/svc_online.h, for its callers below.

// The "IapOrdersV1" chunk (registered with the save chunk catalogue, save/save_chunks.h).
uint8_t* SaveIapOrders(int32_t* length);
void LoadIapOrders(int32_t length, const uint8_t* data);

// What the flow holds, for its callers' checks.
int32_t IapPendingPurchaseCount();  // purchases waiting for the link
int32_t IapUnconfirmedOrderCount();  // awarded orders whose confirmation has not gone out
