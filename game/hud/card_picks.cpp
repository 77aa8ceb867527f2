/*
 * Chooses reward cards by kind and hands them to the player. PickRandomCard filters the reward
 * table by age, prerequisite, acquirability and kind, then draws one of the rows left; AwardPlayer
 * calls it for the kinds it accepts that do not name their card. ClampRewardKind only normalises a
 * kind number.
 */
#include "hud/card_picks.h"

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "frame/svc_online.h"
#include "hud/hud_manager.h"
#include "hud/new_cards.h"
#include "online/acquisitions.h"
#include "qxcrt/qxcrt.h"
#include "settlements/cards.h"

namespace {

bool kindAccepts(int32_t kind, const RewardRow& row) {
  switch (kind) {
    case 3:
      return row.typeId == CARD_TYPE_ELEMENT;
    case 4:
      return row.typeId == CARD_TYPE_ADVANCE;
    case 5:
      return row.typeId != 0;
    case 6:
      return GetItemAcquiredCount(row.unlock) == 0;
    default:
      return row.typeId == 0;
  }
}

}  // namespace

uint32_t PickRandomCard(int32_t kind, int32_t levelOffset) {
  uint32_t scripted = 0;
  // A scripted value replaces the whole pick, so neither the kind nor the filters below are
  // checked for it.
  if (SeamOverride("PickRandomCard", &scripted, kind, levelOffset)) return scripted;
  if (kind == 0 || kind == 1 || kind == 7) return 0;
  const int64_t threshold = static_cast<int64_t>(GetScrapbookLevel()) + levelOffset;
  uint32_t candidates[REWARD_ROWS];
  int32_t n = 0;
  for (const RewardRow& row : gBootTables.rewards) {
    // An empty row is no card: handing out its 0 would only be refused by the award.
    if (row.unlock == 0) continue;
    if (row.ageAvailable == CARD_AGE_NEVER || row.ageAvailable > threshold) continue;
    if (row.prerequisite != 0 && GetItemAcquiredCount(row.prerequisite) == 0) continue;
    if (!CanAcquireItem(row.unlock, 1)) continue;
    if (!kindAccepts(kind, row)) continue;
    candidates[n++] = row.unlock;
  }
  if (n == 0) return 0;
  // The draw is masked to 0..32767, so the scaled index stays below n: with 3 candidates, 0 gives
  // index 0, 16384 gives 1 and 32767 gives 2.
  const int32_t r = qxcrt::rand() & 0x7FFF;
  return candidates[n * r / 32768];
}

bool AwardPlayer(int32_t kind, uint32_t card) {
  if (kind < REWARD_KIND_CARD || kind > REWARD_KIND_MAX || kind == REWARD_KIND_ADVANCE) return false;
  if (kind != REWARD_KIND_CARD) card = PickRandomCard(kind, 0);
  LogPrint(LOG_FLASH, "AwardPlayer:: Got card hash %d", static_cast<int32_t>(card));
  GiveCardByHash(card);
  return true;
}

int32_t ClampRewardKind(int32_t kind) {
  // As unsigned, -1 becomes 4294967295, so one comparison rejects negative kinds and those above
  // 6.
  return static_cast<uint32_t>(kind) <= static_cast<uint32_t>(REWARD_KIND_MAX) ? kind : REWARD_KIND_NONE;
}
