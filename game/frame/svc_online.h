// What the game frame and the land use of the saved state and the online services: the save file
// (game/save), the game-server link (online/server_link.cpp), the store extension and the store
// pump (online/store_extension.h, online/store_pump.h), the purchase flow
// (online/store_purchases.h) and analytics (online/analytics.h).
#pragma once
#include <cstdint>

// StartGameServerLink: online/server_link.h.
void SetServerConnectionNeeded(int32_t flag);
// IsGameServerQuiet: online/server_link.h.
// SelectAnalyticsEnvironment: online/analytics.h.
// VantletRunCallbacks: online/store_extension.h.
// SteamUpdate: online/store_pump.h.
// SetPendingJoinLobby: online/store_pump.h.
// GetStorePersonaName: online/store_pump.h.
// GetStoreCountry, GetStoreCurrency: online/store_pump.h.

void ReadSaveFile();
bool WriteSaveFile();
bool CheckSaveFolderWritable();
// RegisterTimeSaveChunk: save/save_chunks.h.

// AnalyticsGameEnded: online/analytics_events.h.
// UpdateAnalytics: online/analytics.h.
// The progress-metric hook; it has no effect in this game.
void TrackMetric(const char* name, float value, int32_t flag);

// ---- the ledger, items and player flags that followers and settlements use -------------------
// The ledger is real (online/transactions.h); the wallet books through its typed postings. The
// items' counts and limits are real too (online/acquisitions.h), and so are the one-time player
// flags (online/player_data.h).
enum TransactionType : int32_t {
  TRT_NONE = 0,
  TRT_SCULPT_COST = 1,
  TRT_SCULPT_REFUND = 2,
  TRT_FOLLOWER_BOOST = 3,
  TRT_FOLLOWER_DIED = 4,
  TRT_COLLECT = 5,
  TRT_HOUSE_BOOST = 6,
  TRT_MINE_GEM = 7,
  TRT_WOLF_CLICK = 8,
  TRT_GOD_POWER = 9,
  TRT_SHOP_PURCHASE = 10,
  TRT_SHOP_PURCHASE_GEMS = 11,
  TRT_BEAUTIFY = 12,
  TRT_BASIC_GEMS = 13,
  TRT_BUY_BELIEF = 14,
  TRT_CARD_REWARD = 15,
  TRT_TREE_DESTROY = 16,
  TRT_PLAYER_AWARD = 17,
  TRT_CHEAT_BELIEF = 18,
  TRT_SERVER_GEM_UPDATE = 19,
  TRT_GOD_POWER_GEMS = 20,
  TRT_IAP = 21,
  TRT_IAP_REWARD = 22,
  TRT_MARKER = 23,
  TRT_HOUSE_DESTROY = 24,
  TRT_SCULPT_ELASTIC_BREAK = 25,
  TRT_NEW_ONE = 26,
  TRT_MAX = 27,
};
void MarkTransactionCheckpoint();
void ClearTransactionOpen();
void ResetTransactionChain();
// Stores TRT_BUY_BELIEF, count 1 and the gems in the open transaction without appending it.
void SetBuyBeliefGems(int64_t gems);
void SetupItemLimits(uint32_t item, int32_t stock, int32_t limit);
int32_t GetItemHeldCount(uint32_t item);
bool CanAcquireItem(uint32_t item, int32_t count);
bool AcquireItem(uint32_t item, int32_t count);
bool ClaimUnlockItem(uint32_t item);
constexpr uint32_t PLAYER_FLAG_PLOT_EFFECT = 1;  // the first new plot came up near the focus
uint32_t GetPlayerOneTimeFlags();
void SetPlayerOneTimeFlag(uint32_t bit);
