#include "settlements/unlocks.h"

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/world.h"
#include "qxcrt/qxcrt.h"

namespace {

template <typename T>
using List = std::vector<T, qxcrt::Allocator<T>>;
using KeySet = std::set<uint32_t, std::less<uint32_t>, qxcrt::Allocator<uint32_t>>;
using ClaimMap =
    std::map<uint32_t, int32_t, std::less<uint32_t>, qxcrt::Allocator<std::pair<const uint32_t, int32_t>>>;

// A key whose rules are being fired, and the next rule to look at for it.
struct ResolveFrame {
  uint32_t key;
  size_t next;
};

struct UnlocksState {
  ClaimMap claimed;  // key -> time of its first claim
  KeySet unlocked;
  KeySet pending;
  List<UnlockRule> rules[UNLOCK_MAP_SETS];
  List<ResolveFrame> resolving;  // kept to reuse its storage
};

UnlocksState g_unlocks;

void resetUnlocks() { g_unlocks = UnlocksState{}; }
GAME_RESET_HOOK(Unlocks, resetUnlocks);

uint32_t keyOf(const char* name) { return name ? HashStringId(name) : 0u; }

// The current map set's rules; null, with a log line, when the level set-up's index is outside
// the 64 sets.
List<UnlockRule>* currentRules() {
  const int32_t set = G ? G->currentTablesMap : 0;
  if (set >= 0 && set < UNLOCK_MAP_SETS) return &g_unlocks.rules[set];
  LogPrint(LOG_TRANSACTIONS, "Unlock rules of map set %d refused: outside 0..%d", set, UNLOCK_MAP_SETS - 1);
  return nullptr;
}

const ClaimMap::value_type* claimedAt(uint32_t index) {
  if (index >= g_unlocks.claimed.size()) return nullptr;
  auto it = g_unlocks.claimed.begin();
  std::advance(it, index);
  return &*it;
}

// Cuts the field that starts at begin and whose separator is at end: a double quote at its start
// is skipped, one just before the separator cut off, and every backslash-n becomes a carriage
// return. Returns where the field's text starts.
char* finishField(char* begin, char* end) {
  *end = 0;
  if (*begin == '"') ++begin;
  if (end > begin && end[-1] == '"') end[-1] = 0;
  char* out = begin;
  for (const char* in = begin; *in; ++in) {
    if (in[0] == '\\' && in[1] == 'n') {
      *out++ = '\r';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
  return begin;
}

}  // namespace

void ClaimKeyWithTime(uint32_t key, int32_t time) {
  LogPrint(LOG_TRANSACTIONS, "Claiming key : %x", key);
  g_unlocks.claimed.emplace(key, time);
  ResolveUnlockRules(key);
}

void ResolveUnlockRules(uint32_t key) {
  List<UnlockRule>* rules = currentRules();
  if (!rules) return;
  // Depth first with a stack of our own: a long chain of rules from a data file must not run the
  // application's small stack out. Each rule fires at most once, so the walk ends.
  List<ResolveFrame>& stack = g_unlocks.resolving;
  stack.clear();
  stack.push_back(ResolveFrame{key, 0});
  while (!stack.empty()) {
    ResolveFrame& frame = stack.back();
    if (frame.next >= rules->size()) {
      stack.pop_back();
      continue;
    }
    UnlockRule& rule = (*rules)[frame.next++];
    if (rule.state != UNLOCK_RULE_WAITING || rule.withKey != frame.key) continue;
    rule.state = UNLOCK_RULE_FIRED;
    g_unlocks.unlocked.insert(rule.unlockKey);
    stack.push_back(ResolveFrame{rule.unlockKey, 0});
  }
}

void ClaimKey(uint32_t key) { ClaimKeyWithTime(key, static_cast<int32_t>(qxcrt::time(nullptr))); }
void ClaimKeyByName(const char* name) {
  if (name) ClaimKey(keyOf(name));
}

bool IsUnlocked(const char* name) { return name && IsKeyUnlocked(keyOf(name)); }
bool IsKeyUnlocked(uint32_t key) { return g_unlocks.unlocked.count(key) != 0; }
bool IsUnlockPending(uint32_t key) { return g_unlocks.pending.count(key) != 0 && !IsKeyUnlocked(key); }
bool IsUnlockPendingByName(const char* name) { return name && IsUnlockPending(keyOf(name)); }

void ClearClaimedKeys() { g_unlocks.claimed.clear(); }

void RebuildUnlocks() {
  g_unlocks.pending.clear();
  g_unlocks.unlocked.clear();
  // Re-armed before the keys are claimed again, so every unlock that follows from them fires now.
  if (List<UnlockRule>* rules = currentRules())
    for (UnlockRule& rule : *rules) rule.state = UNLOCK_RULE_WAITING;
  List<uint32_t> keys;
  keys.reserve(g_unlocks.claimed.size());
  for (const auto& entry : g_unlocks.claimed) keys.push_back(entry.first);
  const int32_t now = static_cast<int32_t>(qxcrt::time(nullptr));
  for (uint32_t key : keys) ClaimKeyWithTime(key, now);
}

uint32_t GetClaimedKeyCount() { return static_cast<uint32_t>(g_unlocks.claimed.size()); }

uint32_t GetClaimedKeyAt(uint32_t index) {
  const auto* entry = claimedAt(index);
  return entry ? entry->first : 0u;
}

int32_t GetClaimTimeAt(uint32_t index) {
  const auto* entry = claimedAt(index);
  return entry ? entry->second : 0;
}

int32_t GetClaimTime(uint32_t key) {
  const auto it = g_unlocks.claimed.find(key);
  return it == g_unlocks.claimed.end() ? 0 : it->second;
}

void AddUnlockRule(uint32_t unlockKey, uint32_t withKey) {
  List<UnlockRule>* rules = currentRules();
  if (!rules) return;
  for (const UnlockRule& rule : *rules)
    if (rule.unlockKey == unlockKey && rule.withKey == withKey) return;
  rules->push_back(UnlockRule{unlockKey, withKey, UNLOCK_RULE_WAITING});
}

void AddUnlockRuleByName(const char* unlockName, const char* withName) {
  AddUnlockRule(keyOf(unlockName), keyOf(withName));
}

const UnlockRule* GetUnlockRules(int32_t mapSet, uint32_t* count) {
  if (mapSet < 0 || mapSet >= UNLOCK_MAP_SETS) {
    *count = 0;
    return nullptr;
  }
  *count = static_cast<uint32_t>(g_unlocks.rules[mapSet].size());
  return g_unlocks.rules[mapSet].data();
}

void ParseUnlockLine(char* line) {
  if (!line || line[0] == '#') return;
  const char* fields[UNLOCK_FIELDS_KEPT] = {};
  int count = 0;
  bool quoted = false;
  char* start = line;
  for (char* p = line; *p; ++p) {
    const char c = *p;
    if (c == '"') quoted = !quoted;
    if (!((c == ',' && !quoted) || c == '\n' || c == '\r')) continue;
    const char* field = finishField(start, p);
    start = p + 1;
    // Empty fields and those that start with a space or a control character do not count.
    if (static_cast<unsigned char>(field[0]) <= ' ') continue;
    if (count < UNLOCK_FIELDS_KEPT) fields[count] = field;
    ++count;
  }
  switch (count) {
    case 0:
      LogPrint(LOG_TRANSACTIONS, "Unlock has no content");
      break;
    case 1:
      LogPrint(LOG_TRANSACTIONS, "Unlock has 1 argument so claiming key: \"%s\"", fields[0]);
      ClaimKeyByName(fields[0]);
      break;
    case 2:
      LogPrint(LOG_TRANSACTIONS, "Unlock \"%s\" with \"%s\"", fields[0], fields[1]);
      AddUnlockRuleByName(fields[0], fields[1]);
      break;
    case 3:
      break;
    default:
      LogPrint(LOG_TRANSACTIONS, "Unlock has odd argument count %i", count);
      break;
  }
}

int UnlocksLineHandler(int, const char* line) {
  if (!line) return 0;
  char copy[UNLOCK_LINE_MAX + 1];
  qxcrt::strlcpy(copy, line, sizeof copy);
  ParseUnlockLine(copy);
  return 0;
}
