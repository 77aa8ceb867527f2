/*
 * Turns the follower pool and the navigation groups' goals into a save chunk and back. Saving
 * counts agents and groups, allocates one block of exactly that size and writes the newest layout.
 * Loading reads versions 2 to 9 through one routine: the head is checked in full before the world
 * changes, then each record is cut out, read, checked and applied to a newly allocated agent. The
 * version tests shape both the reading and the record size, so the two must change together.
 * Action is restored before job, and the list order is put right at the end.
 */
#include "population/follower_chunks.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "level/names.h"
#include "settlements/fire.h"
#include "save/world_chunk_common.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "save/chunk_bytes.h"
#include "save/save_chunks.h"
#include "population/disasters.h"

namespace {

constexpr int32_t kSavedGroupStates = NAV_GROUP_COUNT;
constexpr int32_t kSitAction = ACTION_SIT;
constexpr int32_t kSitVariant = 7;

// One agent as a version of the chunk holds it; what a version lacks keeps its default.
struct FollowerRecord {
  // Some names differ from what the values feed: resumePending goes to the agent's releasePending,
  // jobState to its balance row, jobProgress to its life, jobCount to championStrength and
  // progressTarget to lifeReported.
  float x = 0, y = 0, z = 0;
  int32_t kind = KIND_NORMAL;
  float heading = 0;
  int32_t resumePending = 0;
  int32_t owner = 0;
  int32_t job = 0;
  int32_t jobState = 0;
  float jobTime = 0;
  float jobProgress = 0;
  float target[2] = {};
  int32_t action = 0;
  uint32_t jobCount = 0;
  float progressTarget = 0;
  uint16_t group = NAV_GROUP_NONE;
  float meters[3] = {};
  uint32_t spareWord = 0;
  uint8_t sex = 0;
  float burning = 0;
  uint32_t nameId = 0;
};

// Each test names the first version that carries a field. Both readRecord and FollowerRecordBytes
// ask them; if they disagreed, fields would be read from the wrong place.
bool hasKind(int v) { return v >= 4; }
bool hasJobState(int v) { return v >= 7; }
bool hasMeters(int v) { return v >= 3; }
bool hasSex(int v) { return v >= 5; }
bool hasBurning(int v) { return v >= 6; }
bool hasName(int v) { return v >= 8; }

// The fields have no tags, so the order of these reads is the format and must match writeRecord
// for version 9.
FollowerRecord readRecord(int v, ChunkReader& in) {
  FollowerRecord r;
  r.x = in.f32();
  r.y = in.f32();
  r.z = in.f32();
  if (hasKind(v)) r.kind = in.i32();
  r.heading = in.f32();
  r.resumePending = in.i32();
  r.owner = in.i32();
  r.job = in.i32();
  if (hasJobState(v)) r.jobState = in.i32();
  r.jobTime = in.f32();
  r.jobProgress = in.f32();
  r.target[0] = in.f32();
  r.target[1] = in.f32();
  r.action = in.i32();
  // Version 9 holds 8 bytes here where older ones hold 12 that are passed over, so a version 9
  // record is 4 bytes shorter than a version 8 one.
  if (v == 9) {
    r.jobCount = in.u32();
    r.progressTarget = in.f32();
  } else {
    in.skip(12);
  }
  const uint8_t groupLow = in.u8();
  const uint8_t groupHigh = in.u8();
  // Put together from bytes, low one first, so the result does not depend on the machine's byte
  // order.
  r.group = static_cast<uint16_t>(groupLow | groupHigh << 8);
  in.skip(2);
  if (hasMeters(v)) {
    for (float& m : r.meters) m = in.f32();
    r.spareWord = in.u32();
  }
  if (hasSex(v)) {
    r.sex = in.u8();
    in.skip(3);
  }
  if (hasBurning(v)) r.burning = in.f32();
  if (hasName(v)) r.nameId = in.u32();
  return r;
}

// Why a record names nothing a follower can be; null when it is sound.
const char* damage(const FollowerRecord& r) {
  // The horizontal position is not tested here because loadVersion has already checked it against
  // the map.
  if (r.kind < 0 || r.kind >= FOLLOWER_KIND_COUNT) return "kind";
  if (r.job < 0 || r.job >= FOLLOWER_JOB_COUNT) return "job";
  if (r.jobState < 0 || r.jobState >= FOLLOWER_BALANCE_ROW_COUNT) return "job state";
  // Only negative codes are refused; restoreAction deals with the high ones.
  if (r.action < 0) return "action";
  // The body faces, stands and walks by these: a value that is no number would spread into its
  // transform and its path.
  if (!std::isfinite(r.z) || !std::isfinite(r.heading)) return "height or heading";
  if (!std::isfinite(r.target[0]) || !std::isfinite(r.target[1])) return "job target";
  // The mark for no group is itself not a group number, so it is let through before the range
  // test.
  if (r.group != NAV_GROUP_NONE && r.group >= NAV_GROUP_COUNT) return "navigation group";
  return nullptr;
}

// The stored action code back on the body. Codes the body sets itself (above 25) and the work at a
// building (bound once the buildings are loaded too) are stored as they are; the rest start anew.
void restoreAction(int v, FollowerAgent& agent, const FollowerRecord& r) {
  Follower& body = agent.body;
  const int32_t code = r.action;
  // Both sitting codes begin again as the act of sitting down, and sitCount is raised to match.
  if (v >= 7 && (code == ACTION_SITTING || code == kSitAction)) {
    body.SetAction(kSitAction, 0.0f, 0.0f, 0.0f, kSitVariant);
    ++agent.sitCount;
  } else if (code >= ACTION_CALLER_LIMIT) {
    body.action = code;
  } else if (v >= 3 && (code == ACTION_ATTACK || code == ACTION_HURRY_TO_PLAIN)) {
    // The record holds no opponent, so a fight cannot be resumed and the follower starts without a
    // target. A house attack below ends the same way.
    body.action = ACTION_NO_TARGET;
  } else if (v >= 8 && (code == ACTION_BUILD_ABODE || code == ACTION_BUILD_TEMPLE || code == ACTION_WORK_ABODE ||
                        code == ACTION_REPAIR)) {
    body.action = code;
  } else if (v >= 8 && code == ACTION_ATTACK_HOUSE) {
    body.action = ACTION_NO_TARGET;
  } else {
    // Older versions reach this with building work as well, since the cases above ask for version
    // 8.
    body.SetAction(code, r.target[0], r.target[1], 0.0f);
  }
}

void restoreJob(int v, FollowerAgent& agent, const FollowerRecord& r) {
  // Versions before 7 store no balance row, so the job is written directly and no row is passed
  // on. From version 7 on, SetJob gets the stored row too.
  if (v <= 3) {
    agent.job = r.job;
  } else if (v <= 6) {
    agent.job = r.job == JOB_LOST ? JOB_IDLE : r.job;
  } else if (v == 7) {
    if (r.job == JOB_LOST)
      agent.SetJob(JOB_IDLE, 0, 0.0f);
    else
      agent.SetJob(r.job, r.jobState, 0.0f);
  } else {
    // Work at a building survives only with the action that does it; a capture, a lost walk or an
    // attack on an abode starts over.
    const int32_t action = agent.body.action;
    // Reads the action that restoreAction has just put on the body. A repair job with
    // ACTION_WORK_ABODE carries on; the same job with any other action becomes idle.
    const bool keeps = (r.job == JOB_REPAIR_ABODE && action == ACTION_WORK_ABODE) ||
                       (r.job == 12 && action == ACTION_REPAIR);
    const bool idles = r.job == JOB_REPAIR_ABODE || r.job == 12 || r.job == JOB_CAPTURE_ABODE ||
                       r.job == JOB_LOST || r.job == JOB_ATTACK_ABODE;
    if (!keeps && idles)
      agent.SetJob(JOB_IDLE, 0, 0.0f);
    else
      agent.SetJob(r.job, r.jobState, 0.0f);
  }
}

void applyRecord(int v, FollowerAgent& agent, const FollowerRecord& r) {
  // Init comes first because the stored values below must replace its starting ones.
  agent.Init(r.x, r.y, r.z, r.heading, r.owner, nullptr, r.kind);
  agent.releasePending = r.resumePending;
  agent.jobTimer = r.jobTime;
  agent.SetLife(r.jobProgress);
  agent.jobTarget[0] = r.target[0];
  agent.jobTarget[1] = r.target[1];
  if (v == 9) {
    agent.championStrength = r.jobCount;
    agent.lifeReported = r.progressTarget;
  }
  if (hasMeters(v)) {
    agent.flareTimer = r.meters[0];
    agent.sinceTempleBoost = r.meters[1];
    agent.sinceClickBoost = r.meters[2];
    // Copied bit for bit through an integer, so that the value comes back exactly as saved.
    std::memcpy(&agent.spareTimer, &r.spareWord, sizeof agent.spareTimer);
  }
  if (hasSex(v)) agent.variant = r.sex ? 1 : 0;
  if (hasName(v)) agent.nameId = r.nameId;
  // This order is required: restoreJob decides by the body's action.
  restoreAction(v, agent, r);
  restoreJob(v, agent, r);
  if (r.group != NAV_GROUP_NONE) agent.body.SetNavGroup(&agent, r.group);
  // Tests the stored code, not the restored action. The mark also makes GrantDeathBelief return at
  // once, so a follower saved while dying pays no belief after loading.
  if (r.action == ACTION_DIE || r.action == ACTION_DEAD) agent.releasePending = 1;
  if (hasBurning(v) && r.burning > 0.0f) {
    Follower& body = agent.body;
    // Without a node from the fire grid the follower simply comes back not burning.
    if (BurnNode* node = AddToFireGrid(FIRE_OBJECT_FOLLOWER, &body, body.position[0], body.position[1])) {
      agent.body.burnNode = node;
      SetBurnNodeProgress(node, r.burning);
    }
  }
}

struct GroupGoal {
  uint32_t group;
  float point[3];
};

// Reverses the order of the first count agents of the follower pool's active list.
void reverseFirstAgents(int count) {
  // With a list A B C D and a count of 3 the result is C B A D: the first three turn round and the
  // rest stays behind them.
  ObjectPool<FollowerAgent>& pool = G->followers;
  if (count < 2 || pool.activeHead == POOL_NONE) return;
  const uint16_t oldHead = pool.activeHead;
  uint16_t previous = POOL_NONE;
  uint16_t at = pool.activeHead;
  for (int n = 0; n < count && at != POOL_NONE; ++n) {
    PoolLinks& links = pool.nodes[at].links;
    // Kept before the links are overwritten, or the walk would lose the rest of the list.
    const uint16_t next = links.next;
    links.next = previous;
    links.prev = next;
    previous = at;
    at = next;
  }
  // The loop leaves `previous` on the last node turned, the new head, and `at` on the first
  // untouched one. The old head now ends the turned part and must be joined to the rest in both
  // directions.
  pool.activeHead = previous;
  pool.nodes[previous].links.prev = POOL_NONE;
  pool.nodes[oldHead].links.next = at;
  if (at != POOL_NONE) pool.nodes[at].links.prev = oldHead;
  ++pool.listChanges;
}

void loadVersion(int v, int32_t length, const uint8_t* data) {
  if (!G) return;
  ChunkReader in(data, length);
  // The head first, whole: a chunk that cannot hold it changes nothing.
  in.skip(FOLLOWER_GROUP_WORDS_BYTES);
  const uint32_t n = in.u32();
  // Dividing the bytes left avoids the overflow that multiplying a damaged count could cause, and
  // it limits the count before the vector is allocated.
  if (!in.ok() || n > in.left() / FOLLOWER_GOAL_RECORD_BYTES) {
    LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadFollowerV%d: skipping damaged chunk of %d bytes: its head does not fit ", v,
             length);
    return;
  }
  // Held aside until the group states are known to fit too, so a damaged head leaves the present
  // groups alone.
  std::vector<GroupGoal> goals(n);
  for (GroupGoal& goal : goals) {
    goal.group = in.u32();
    for (float& axis : goal.point) axis = in.f32();
  }
  const uint32_t c = in.u32();
  if (!in.ok() || c > in.left() / 2) {
    LogPrint(LOG_SAVE_LOAD_CORRUPTION,
             " LoadFollowerV%d: skipping damaged chunk of %d bytes: %u group states do not fit ", v, length, c);
    return;
  }
  // The saved group states are passed over, not restored: the groups start cleared and get their
  // goals back below.
  in.skip(size_t(c) * 2);

  ClearNavGroupStates();
  for (const GroupGoal& goal : goals)
    if (!RestoreNavGroupGoal(goal.group, goal.point[0], goal.point[1], goal.point[2]))
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadFollowerV%d: skipping badgroup %u ", v, goal.group);

  // Every record is cut out at full size before it is read, so a refused one does not shift those
  // after it.
  const size_t recordBytes = static_cast<size_t>(FollowerRecordBytes(v));
  int dropped = 0;
  int loaded = 0;
  while (!in.atEnd()) {
    const uint8_t* bytes = in.take(recordBytes);
    if (!bytes) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadFollowerV%d: skipping a record cut short (%d bytes left) ", v,
               static_cast<int>(in.left()));
      break;
    }
    ChunkReader recordIn(bytes, static_cast<int32_t>(recordBytes));
    const FollowerRecord r = readRecord(v, recordIn);
    // Comes before the other checks so that the log can show the position itself.
    if (!OnWorldMap(r.x, r.y)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadFollowerV%d: skipping badfollower x y z %f %f %f ", v, r.x, r.y, r.z);
      continue;
    }
    if (const char* why = damage(r)) {
      LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadFollowerV%d: skipping badfollower %s ", v, why);
      continue;
    }
    FollowerAgent* agent = G->followers.Allocate();
    if (!agent) {
      // The loop goes on with a full pool so that the number dropped is complete and logged once.
      ++dropped;
      continue;
    }
    applyRecord(v, *agent, r);
    ++loaded;
  }
  // Each agent was taken at the head of the active list, so the records came back in the reverse
  // of the order the saver walked: a save and a load must not turn the followers round.
  reverseFirstAgents(loaded);
  if (dropped)
    LogPrint(LOG_SAVE_LOAD_CORRUPTION, " LoadFollowerV%d: the follower pool is full, %d followers dropped ", v,
             dropped);
  // Set even when single records were refused or dropped; only a damaged head returns before this.
  G->loadedFromSave[SAVE_LOADED_FOLLOWERS] = 1;
  if (v >= 8) DumpOwnedNames("PostLoadFollowers");
}

// Writes the version 9 layout, 96 bytes per agent. A field added here needs a new version, a test
// like those above, and a matching change in readRecord and FollowerRecordBytes.
void writeRecord(ChunkWriter& out, const FollowerAgent& a) {
  const Follower& body = a.body;
  out.f32(body.position[0]);
  out.f32(body.position[1]);
  out.f32(body.position[2]);
  out.i32(a.kind);
  out.f32(body.heading);
  out.i32(a.releasePending);
  out.i32(a.allegiance);
  out.i32(a.job);
  out.i32(a.balanceRow);
  out.f32(a.jobTimer);
  out.f32(a.life);
  out.f32(a.jobTarget[0]);
  out.f32(a.jobTarget[1]);
  out.i32(body.action);
  out.u32(a.championStrength);
  out.f32(a.lifeReported);
  out.u8(static_cast<uint8_t>(body.navGroup));
  out.u8(static_cast<uint8_t>(body.navGroup >> 8));
  out.zeros(2);
  out.f32(a.flareTimer);
  out.f32(a.sinceTempleBoost);
  out.f32(a.sinceClickBoost);
  uint32_t spare;
  std::memcpy(&spare, &a.spareTimer, sizeof spare);
  out.u32(spare);
  out.u8(a.variant);
  out.zeros(3);
  // Zero stands for not burning, and the loader makes a node only for values above it.
  out.f32(body.burnNode ? BurnNodeProgress(body.burnNode) : 0.0f);
  out.u32(a.nameId);
}

}  // namespace

int32_t FollowerRecordBytes(int version) {
  // Zero marks a version outside the supported range.
  if (version < FOLLOWER_OLDEST_VERSION || version > FOLLOWER_NEWEST_VERSION) return 0;
  // Version 2 comes to 48 + 12 + 4 = 64 bytes, version 8 to 100 and version 9 to 96.
  int32_t bytes = 12 + 4 * 8 + 4;  // position, heading to the job target, action
  if (hasKind(version)) bytes += 4;
  if (hasJobState(version)) bytes += 4;
  bytes += version == 9 ? 8 : 12;
  bytes += 4;  // the group and its two spare bytes
  if (hasMeters(version)) bytes += 16;
  if (hasSex(version)) bytes += 4;
  if (hasBurning(version)) bytes += 4;
  if (hasName(version)) bytes += 4;
  return bytes;
}

// The counting here and the writing below must walk the same agents and groups, because the block
// is sized from the counts. Without a world or a block it returns null and leaves the length
// untouched.
uint8_t* SaveFollowersChunk(int32_t* length) {
  if (!G) return nullptr;
  int32_t agents = 0, groups = 0;
  for (const FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) ++agents;
  for (uint32_t g = 0; g < NAV_GROUP_COUNT; ++g) groups += GetNavGroup(g).head != NAV_GROUP_NONE;
  const size_t bytes = size_t(FOLLOWER_CHUNK_FIXED_BYTES) + size_t(FOLLOWER_GOAL_RECORD_BYTES) * groups +
                       size_t(FOLLOWER_RECORD_V9) * agents;
  uint8_t* block = AllocChunkBlock(bytes);
  if (!block) return nullptr;
  ChunkWriter out(block);
  // Written as zeros and passed over by the loader, which needs them only to find the goal count.
  out.zeros(FOLLOWER_GROUP_WORDS_BYTES);
  out.u32(static_cast<uint32_t>(groups));
  for (uint32_t g = 0; g < NAV_GROUP_COUNT; ++g) {
    const NavGroupView view = GetNavGroup(g);
    if (view.head == NAV_GROUP_NONE) continue;
    out.u32(g);
    for (float axis : view.target) out.f32(axis);
  }
  // Unlike the goals, which are written only for groups with a head, a state is written for every
  // group.
  out.u32(kSavedGroupStates);
  for (uint32_t g = 0; g < NAV_GROUP_COUNT; ++g) {
    const uint16_t state = GetNavGroup(g).state;
    out.u8(static_cast<uint8_t>(state));
    out.u8(static_cast<uint8_t>(state >> 8));
  }
  for (const FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) writeRecord(out, *a);
  *length = static_cast<int32_t>(out.written());
  return block;
}

// The version comes from the entry point called; the chunk's bytes are not asked for it.
void LoadFollowerV2(int32_t length, const uint8_t* data) { loadVersion(2, length, data); }
void LoadFollowerV3(int32_t length, const uint8_t* data) { loadVersion(3, length, data); }
void LoadFollowerV4(int32_t length, const uint8_t* data) { loadVersion(4, length, data); }
void LoadFollowerV5(int32_t length, const uint8_t* data) { loadVersion(5, length, data); }
void LoadFollowerV6(int32_t length, const uint8_t* data) { loadVersion(6, length, data); }
void LoadFollowerV7(int32_t length, const uint8_t* data) { loadVersion(7, length, data); }
void LoadFollowerV8(int32_t length, const uint8_t* data) { loadVersion(8, length, data); }
void LoadFollowerV9(int32_t length, const uint8_t* data) { loadVersion(9, length, data); }
