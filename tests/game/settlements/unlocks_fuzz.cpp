// Outside text as an unlocks file (the files can be replaced by data the server syncs): the bytes
// are cut into lines for the registry's line handler. Every rule read is waiting and unique, every
// key a rebuild unlocks is the unlock key of a rule, and a claim of every rule's "with" key leaves
// no rule waiting.
// UnlocksFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_settlements_unlocks, replays as an ordinary test.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "frame/game_reset.h"
#include "fuzz_runtime.h"
#include "settlements/unlocks.h"

namespace {

using settlementsfuzz::check;

int unlocksFuzzOne(const uint8_t* data, size_t size) {
  settlementsfuzz::bindOnce();
  if (size > 1 << 16) return 0;
  GameResetAll();
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t lines = 0;
  for (size_t start = 0; start < text.size(); ++lines) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    UnlocksLineHandler(static_cast<int>(lines), text.substr(start, end - start).c_str());
    start = end;
  }
  uint32_t count = 0;
  const UnlockRule* rules = GetUnlockRules(0, &count);
  check(count <= lines);
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (uint32_t i = 0; i < count; ++i) check(seen.insert({rules[i].unlockKey, rules[i].withKey}).second);
  check(GetClaimedKeyCount() <= lines);

  RebuildUnlocks();
  std::set<uint32_t> unlockKeys;
  for (uint32_t i = 0; i < count; ++i) unlockKeys.insert(rules[i].unlockKey);
  for (uint32_t i = 0; i < count; ++i)
    if (rules[i].state == UNLOCK_RULE_FIRED) check(IsKeyUnlocked(rules[i].unlockKey));
  for (uint32_t i = 0; i < count; ++i) ClaimKey(rules[i].withKey);
  for (uint32_t i = 0; i < count; ++i) check(rules[i].state == UNLOCK_RULE_FIRED);
  for (uint32_t i = 0; i < GetClaimedKeyCount(); ++i) {
    const uint32_t key = GetClaimedKeyAt(i);
    check(!IsKeyUnlocked(key) || unlockKeys.count(key) != 0);
  }
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return unlocksFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(UnlocksFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_settlements_unlocks", unlocksFuzzOne), 0);
  settlementsfuzz::unbind();
}
#endif
