/*
 * Answers which animation and playback speed belong to an animation slot, and keeps the resources
 * behind them. Two tables are built at compile time from short lists of named rows; the remaining
 * slots are filled by rule. A request turns slot and column into an animation number, falling back
 * to column 0, and the number into a pointer through one shared cache. The cache fills on first
 * use or is handed in whole, and a game reset empties it.
 */
#include "population/follower_anims.h"

#include <array>

#include "anim/anim.h"
#include "frame/game_reset.h"
#include "frame/resource_tables.h"

namespace {

using SlotTable = std::array<std::array<uint16_t, FOLLOWER_ANIM_COLUMNS>, FOLLOWER_ANIM_SLOTS>;

// Slot and column index the table directly, so a row outside its bounds stops the build.
struct SlotRow {
  int16_t slot;
  int16_t column;
  uint16_t animation;
};

// The rows whose animations the states and reactions rely on by number.
constexpr SlotRow kNamedEntries[] = {
    {0, 0, 59},   {0, 2, 104},  {0, 3, 125},  {0, 5, 129},  {0, 7, 158},  {0, 8, 112},  {0, 9, 102},
    {0, 11, 6},   {0, 17, 151}, {0, 18, 22},  {1, 0, 61},   {2, 0, 62},   {34, 0, 84},  {34, 1, 119},
    {34, 2, 111}, {34, 3, 128}, {34, 5, 147}, {34, 7, 159}, {34, 8, 113}, {34, 9, 103}, {34, 11, 19},
    {34, 18, 24}, {53, 0, 52},  {53, 4, 116}, {56, 4, 115}, {57, 0, 32},  {58, 0, 33},  {59, 0, 34},
    {74, 0, 43},  {81, 0, 42},  {82, 0, 39},  {83, 0, 40},  {84, 0, 41},  {89, 0, 82},  {92, 0, 58},
    {93, 0, 55},  {94, 0, 57},  {95, 0, 56},  {92, 7, 157}, {93, 7, 154}, {94, 7, 156}, {95, 7, 155},
};

// Slots whose column 0 stays empty: the burning run exists only in its burning column.
constexpr int16_t kNoPlainEntry[] = {56};

// Also true for slots that must stay empty in column 0, so that the fill below passes over them.
constexpr bool hasNamedPlainEntry(int slot) {
  for (const SlotRow& r : kNamedEntries)
    if (r.slot == slot && r.column == 0) return true;
  for (int16_t s : kNoPlainEntry)
    if (s == slot) return true;
  return false;
}

constexpr bool numberIsNamed(int number) {
  for (const SlotRow& r : kNamedEntries)
    if (r.animation == number) return true;
  return false;
}

// Every other slot gets a plain animation of its own, taken in order from the numbers no named
// row uses, so that each state's animation is distinct.
constexpr SlotTable buildSlotTable() {
  SlotTable table{};
  for (auto& row : table)
    for (uint16_t& entry : row) entry = FOLLOWER_ANIM_NONE;
  for (const SlotRow& r : kNamedEntries) table[r.slot][r.column] = r.animation;
  // Slots 3 to 8 get the numbers 0 to 5; 6 belongs to a named row, so slot 9 gets 7. A new named
  // row therefore shifts the numbers of unnamed slots.
  int next = 0;
  for (int slot = 0; slot < FOLLOWER_ANIM_SLOTS; ++slot) {
    if (hasNamedPlainEntry(slot)) continue;
    while (numberIsNamed(next)) ++next;
    table[slot][0] = static_cast<uint16_t>(next++);
  }
  return table;
}

constexpr SlotTable kSlotTable = buildSlotTable();
static_assert(kSlotTable[0][0] == 59 && kSlotTable[34][0] == 84 && kSlotTable[56][0] == FOLLOWER_ANIM_NONE);
// Numbers are handed out in rising order and slot 96 is the last to be filled, so its number is
// the highest. The check covers the other filled slots only while slot 96 has no named row.
static_assert(kSlotTable[96][0] < FOLLOWER_ANIM_COUNT, "enough unnamed numbers for every slot");

struct SpeedPair {
  float slow, fast;
};
struct SpeedRow {
  int16_t slot;
  SpeedPair speeds;
};
constexpr SpeedRow kNamedSpeeds[] = {
    {0, {1.0f, 1.25f}}, {1, {1.0f, 1.25f}}, {2, {1.0f, 1.25f}},
    {53, {1.1f, 1.4f}}, {56, {1.2f, 2.0f}}, {74, {1.0f, 2.0f}},
};

constexpr std::array<SpeedPair, FOLLOWER_ANIM_SLOTS> buildSpeeds() {
  std::array<SpeedPair, FOLLOWER_ANIM_SLOTS> speeds{};
  // Equal speeds make the blend meaningless for a slot without a row.
  for (SpeedPair& s : speeds) s = {1.0f, 1.0f};
  for (const SpeedRow& r : kNamedSpeeds) speeds[r.slot] = r.speeds;
  return speeds;
}
constexpr std::array<SpeedPair, FOLLOWER_ANIM_SLOTS> kSpeeds = buildSpeeds();

// The looked flags record the attempt, not its success, so a resource that was not found is not
// searched for again at each request.
struct AnimCache {
  CQxAnim* animations[FOLLOWER_ANIM_COUNT];
  bool looked[FOLLOWER_ANIM_COUNT];
  CQxAnimSkel* skeleton;
  bool skeletonLooked;
};
AnimCache gCache{};

void resetAnimCache() { gCache = AnimCache{}; }
GAME_RESET_HOOK(FollowerAnims, resetAnimCache);

}  // namespace

// The raw entry, without the fallback to column 0 that FollowerAnimNumber applies.
uint16_t FollowerAnimEntry(int32_t slot, int32_t column) {
  if (slot < 0 || slot >= FOLLOWER_ANIM_SLOTS || column < 0 || column >= FOLLOWER_ANIM_COLUMNS) return FOLLOWER_ANIM_NONE;
  return kSlotTable[slot][column];
}

int32_t FollowerAnimNumber(int32_t slot, int32_t column) {
  if (slot < 0 || slot >= FOLLOWER_ANIM_SLOTS || column < 0 || column >= FOLLOWER_ANIM_COLUMNS) return -1;
  uint16_t entry = kSlotTable[slot][column];
  // Slot 1, column 5 is empty and gives column 0's 61. Slot 56 gives 115 in column 4 but -1 in
  // column 0, which has nothing to fall back on.
  if (entry >= FOLLOWER_ANIM_COUNT) entry = kSlotTable[slot][0];
  return entry >= FOLLOWER_ANIM_COUNT ? -1 : entry;
}

CQxAnim* GetFollowerAnimByNumber(int32_t number) {
  if (number < 0 || number >= FOLLOWER_ANIM_COUNT) return nullptr;
  if (!gCache.looked[number]) {
    gCache.looked[number] = true;
    if (!gCache.animations[number])
      gCache.animations[number] = static_cast<CQxAnim*>(GetResource(RESOURCE_ANIMATION, number, nullptr));
  }
  return gCache.animations[number];
}

CQxAnim* GetFollowerAnim(int32_t slot, int32_t column) {
  return GetFollowerAnimByNumber(FollowerAnimNumber(slot, column));
}

float GetFollowerAnimSpeed(int32_t slot, float blend) {
  if (slot < 0 || slot >= FOLLOWER_ANIM_SLOTS) return 1.0f;
  const SpeedPair& s = kSpeeds[slot];
  // The blend is not clamped: slot 53 plays at 1.25 for a blend of 0.5, and slot 0 at 1.5 for a
  // blend of 2.
  return s.slow + (s.fast - s.slow) * blend;
}

int32_t FindFollowerAnimByHash(uint32_t nameHash) {
  // The cache comes first, so animations handed in are found by their own hash; one not yet loaded
  // is found through the resource list.
  for (int32_t i = 0; i < FOLLOWER_ANIM_COUNT; ++i)
    if (gCache.animations[i] && gCache.animations[i]->m_nameHash == nameHash) return i;
  const int enumId = FindResourceEnum(RESOURCE_ANIMATION, nameHash);
  return enumId >= 0 && enumId < FOLLOWER_ANIM_COUNT ? enumId : -1;
}

CQxAnimSkel* GetFollowerSkeleton() {
  if (!gCache.skeletonLooked) {
    gCache.skeletonLooked = true;
    if (!gCache.skeleton)
      gCache.skeleton = static_cast<CQxAnimSkel*>(GetResource(RESOURCE_SKELETON, FOLLOWER_SKELETON_ENUM, nullptr));
  }
  return gCache.skeleton;
}

// Replaces the whole cache: entries past count, or all of them without an array, become null. Only
// the pointers are kept.
void SetFollowerAnimResources(CQxAnimSkel* skeleton, CQxAnim* const* animations, int32_t count) {
  gCache.skeleton = skeleton;
  gCache.skeletonLooked = skeleton != nullptr;
  for (int32_t i = 0; i < FOLLOWER_ANIM_COUNT; ++i) {
    CQxAnim* given = animations && i < count ? animations[i] : nullptr;
    gCache.animations[i] = given;
    gCache.looked[i] = given != nullptr;
  }
}
