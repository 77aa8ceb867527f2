// Which card the player gets when the game hands out a card by kind rather than by name: the random
// advance card of the card award, the chest without a card of its own, and the rewards of a won
// match. Also the clamp the sprite GUI puts on a mission's reward kind before it names the reward.
//
// Kinds of a pick and of a match reward:
//   0, 1, 7  never picked (1 names its card itself as a match reward)
//   2, 8+    cards of "Type ID" 0
//   3        element cards ("Type ID" 1)
//   4        advance cards ("Type ID" 2)
//   5        any card but "Type ID" 0
//   6        cards the player has never acquired
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t REWARD_KIND_NONE = 0;
constexpr int32_t REWARD_KIND_CARD = 1;     // the reward names its card
constexpr int32_t REWARD_KIND_ADVANCE = 4;  // no match reward: advance cards come with the card award
constexpr int32_t REWARD_KIND_MAX = 6;
// A card row with this "Age Available" is never handed out by kind.
constexpr int32_t CARD_AGE_NEVER = -1;

// A card id the player may receive now: a row of the kind whose "Age Available" is reached by the
// card book's level plus levelOffset, whose "Prerequisite" (if any) was acquired and which can be
// acquired once more; drawn evenly from those in table order. 0 when none qualifies.
uint32_t PickRandomCard(int32_t kind, int32_t levelOffset);
// Gives a finished match's reward: kind 1 the card named, kinds 2, 3, 5 and 6 a card picked of
// that kind (a pick that finds none is refused by the award). False for kind 4 and kinds outside
// 1..6, which give nothing.
bool AwardPlayer(int32_t kind, uint32_t card);
// The kind when it is 0..6, else 0.
int32_t ClampRewardKind(int32_t kind);
