// The follower chunks: a generated world saved and loaded back, the chunk's length, every older
// version's layout and remaps read from chunks built here field by field, positions off the map,
// a full pool, and damaged chunks that must skip what is damaged with one line each.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/world.h"
#include "chunk_builder.h"
#include "game/population/agent_fixture.h"
#include "population/follower_chunks.h"
#include "qxcrt/qxcrt.h"
#include "save/save_chunks.h"

namespace {

using chunktest::Bytes;

// The chunk carries no field names or tags, so the order of the calls is the layout: one head
// first, then the records back to back. Each call appends at the end of bytes.
struct Builder : chunktest::Builder {
  // The head every version shares: group words, the goals, the states.
  Builder& head(const std::vector<std::pair<uint32_t, std::array<float, 3>>>& goals = {}, uint32_t states = 256) {
    // These 1024 bytes are nonzero here although the saver writes zeros in their place. A loader
    // that took anything from the group words would therefore show it in the tests that load such
    // a chunk.
    fill(1024, 0xAB);
    u32(static_cast<uint32_t>(goals.size()));
    // A goal takes 16 bytes: the group number and three floats. With no goals and 256 states the
    // head is 1024 + 4 + 4 + 512 = 1544 bytes, the number the tests below subtract or compare
    // with.
    for (const auto& [group, p] : goals) u32(group).f32(p[0]).f32(p[1]).f32(p[2]);
    u32(states);
    for (uint32_t i = 0; i < states; ++i) u16(3);
    return *this;
  }
};

// One follower as an old chunk holds it; the layouts below name these fields.
struct Fields {
  // The defaults make a follower that every version's loader accepts, so a test changes just the
  // field it is about. Some names differ from the agent's: jobProgress comes back as life,
  // jobState as balanceRow, jobCount as championStrength, progressTarget as lifeReported, and
  // meters as flareTimer, sinceTempleBoost and sinceClickBoost.
  float x = 100, y = 200, z = 7.5f;
  int32_t kind = KIND_BEARDY;
  float heading = 0.5f;
  int32_t resume = 0, owner = 1, job = JOB_EXPLORE, jobState = 3;
  float jobTime = 4.0f, jobProgress = 55.0f, tx = 110, ty = 210;
  int32_t action = ACTION_IDLE;
  uint32_t jobCount = 6;
  float progressTarget = 44.0f;
  uint16_t group = NAV_GROUP_NONE;
  float meters[3] = {1.5f, 2.5f, 3.5f};
  uint32_t spare = 0x40490FDBu;
  uint8_t sex = 1;
  float burning = 0;
  uint32_t nameId = 77;
};

// The record layouts of the versions, as the format's table gives them.
const std::map<int, std::string> kLayouts = {
    {2, "x y z heading resume owner job jobTime jobProgress tx ty action skip12 group"},
    {3, "x y z heading resume owner job jobTime jobProgress tx ty action skip12 group meters spare"},
    {4, "x y z kind heading resume owner job jobTime jobProgress tx ty action skip12 group meters spare"},
    {5, "x y z kind heading resume owner job jobTime jobProgress tx ty action skip12 group meters spare sex"},
    {6, "x y z kind heading resume owner job jobTime jobProgress tx ty action skip12 group meters spare sex burning"},
    {7, "x y z kind heading resume owner job jobState jobTime jobProgress tx ty action skip12 group meters spare sex "
        "burning"},
    {8, "x y z kind heading resume owner job jobState jobTime jobProgress tx ty action skip12 group meters spare sex "
        "burning name"},
    {9, "x y z kind heading resume owner job jobState jobTime jobProgress tx ty action jobCount progressTarget group "
        "meters spare sex burning name"},
};

// Walks the words of the version's layout and appends the field each one names, so the layout
// table alone decides order and presence. A field the version lacks is left out of the bytes even
// when the caller set it. Group and sex are padded to four bytes each; version 2 thus comes to 12
// four-byte fields, 12 skipped bytes and the group, 64 bytes in all. A word without a branch fails
// the test.
void record(Builder& b, int version, const Fields& f) {
  std::istringstream words(kLayouts.at(version));
  for (std::string w; words >> w;) {
    if (w == "x") b.f32(f.x);
    else if (w == "y") b.f32(f.y);
    else if (w == "z") b.f32(f.z);
    else if (w == "kind") b.u32(static_cast<uint32_t>(f.kind));
    else if (w == "heading") b.f32(f.heading);
    else if (w == "resume") b.u32(static_cast<uint32_t>(f.resume));
    else if (w == "owner") b.u32(static_cast<uint32_t>(f.owner));
    else if (w == "job") b.u32(static_cast<uint32_t>(f.job));
    else if (w == "jobState") b.u32(static_cast<uint32_t>(f.jobState));
    else if (w == "jobTime") b.f32(f.jobTime);
    else if (w == "jobProgress") b.f32(f.jobProgress);
    else if (w == "tx") b.f32(f.tx);
    else if (w == "ty") b.f32(f.ty);
    else if (w == "action") b.u32(static_cast<uint32_t>(f.action));
    else if (w == "skip12") b.fill(12);
    else if (w == "jobCount") b.u32(f.jobCount);
    else if (w == "progressTarget") b.f32(f.progressTarget);
    else if (w == "group") b.u16(f.group).fill(2);
    else if (w == "meters") b.f32(f.meters[0]).f32(f.meters[1]).f32(f.meters[2]);
    else if (w == "spare") b.u32(f.spare);
    else if (w == "sex") b.bytes.push_back(f.sex), b.fill(3);
    else if (w == "burning") b.f32(f.burning);
    else if (w == "name") b.u32(f.nameId);
    else ADD_FAILURE() << "no field " << w;
  }
}

// No follower count is written: the loader has to take records until the bytes run out. A chunk of
// n followers is 1544 bytes plus n records of the version's size.
Bytes chunkOf(int version, const std::vector<Fields>& followers) {
  Builder b;
  b.head();
  for (const Fields& f : followers) record(b, version, f);
  return b.bytes;
}

// Indexed by the version itself, hence the two null entries in front. Only 2 to 9 may be used as
// an index, and load() does not check it.
constexpr LoadChunkFn kLoaders[] = {nullptr,        nullptr,        LoadFollowerV2, LoadFollowerV3, LoadFollowerV4,
                                    LoadFollowerV5, LoadFollowerV6, LoadFollowerV7, LoadFollowerV8, LoadFollowerV9};

// Fixture for saving the live world to bytes and loading bytes into it. A load adds to whatever
// the pool and the groups hold, so a test that loads more than once calls clearFollowers() between
// loads.
class FollowerChunks : public testsupport::AgentTest {
 protected:
  // Saves the world as it stands now, always in the newest version, so the bytes go back in
  // through load(9, ...).
  Bytes saved() { return chunktest::savedBy(SaveFollowersChunk); }
  void load(int version, const Bytes& chunk) { chunktest::loadWith(kLoaders[version], chunk); }
  // The pools as a level start leaves them before the read.
  void clearFollowers() {
    // Each follower is released while its slot is still in use, and only then freed. The loop goes
    // on with what Free returns, so it never reads a link out of a slot already given up.
    for (FollowerAgent* a = G->followers.First(); a;) {
      a->Release();
      a = G->followers.Free(a);
    }
    // Without this, goals and members of an earlier load would remain and could pass for something
    // the next chunk brought.
    ResetNavGroups();
    // Set back to 0 so that a 1 found after a load was put there by that load.
    G->loadedFromSave[SAVE_LOADED_FOLLOWERS] = 0;
  }
  // Gives the followers in list order, which is the order the round trip compares, not the order
  // of their slots in the pool.
  std::vector<FollowerAgent*> agents() {
    std::vector<FollowerAgent*> out;
    for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) out.push_back(a);
    return out;
  }
  // For tests that load a single follower. The reference points into the pool, so it is good only
  // until the next clearFollowers().
  FollowerAgent& only() {
    EXPECT_EQ(G->followers.activeCount, 1);
    return *G->followers.First();
  }
  // Counts every corruption line since the test began. A test with several loads has to take the
  // number before and compare the difference.
  int corruptionLines() { return logLines("SaveLoadCorruption : "); }
};

// ---- the newest version ----------------------------------------------------------------------------

TEST_F(FollowerChunks, AGeneratedWorldComesBackWithItsAgentsJobsAndGroups) {
  // The row is what SetJob is given as its second value and what must come back as balanceRow.
  struct Made {
    float x, y;
    int32_t kind, job, row;
    uint16_t group;
  };
  // Two followers share group 5, one is in group 200 and one in none, which makes two groups in
  // use with three members.
  const std::vector<Made> made = {{100, 100, KIND_NORMAL, JOB_EXPLORE, 2, 5},
                                  {120, 130, KIND_REDHEAD, JOB_IDLE, 0, 5},
                                  {400, 420, KIND_CHAMPION, JOB_BUILD_ABODE, 14, 200},
                                  {700, 710, KIND_BEARDY, JOB_MINE, 7, NAV_GROUP_NONE}};
  for (size_t i = 0; i < made.size(); ++i) {
    FollowerAgent& a = spawn(made[i].x, made[i].y, static_cast<int32_t>(i % 2), made[i].kind, 40.0f + i);
    ASSERT_TRUE(a.SetJob(made[i].job, made[i].row, 0.2f));
    // The values differ from agent to agent, and the three meters differ within one agent too (1,
    // 2 and 3 for the first), so records or neighbouring fields that changed places would not
    // compare equal.
    a.jobTimer = 1.25f * i;
    a.jobTarget[0] = made[i].x + 3;
    a.jobTarget[1] = made[i].y - 3;
    a.championStrength = 3 * i;
    a.lifeReported = 20.0f + i;
    a.flareTimer = 1.0f + i;
    a.sinceTempleBoost = 2.0f + i;
    a.sinceClickBoost = 3.0f + i;
    a.spareTimer = 0.75f * i;
    a.variant = i % 2;
    a.nameId = 1000 + i;
    a.body.heading = 0.1f * i;
    // The fourth agent keeps NAV_GROUP_NONE, so the value for no group also makes the trip through
    // the record.
    if (made[i].group != NAV_GROUP_NONE) {
      ASSERT_TRUE(a.body.SetNavGroup(&a, made[i].group));
    }
  }
  ASSERT_TRUE(RestoreNavGroupGoal(5, 150, 160, 1.5f));
  ASSERT_TRUE(RestoreNavGroupGoal(200, 450, 460, 2.5f));
  ASSERT_TRUE(RestoreNavGroupGoal(9, 1, 2, 3));  // no member: not saved

  // Taken in list order, the order was[i] and after[i] are later paired in.
  const std::vector<FollowerAgent*> before = agents();
  const Bytes chunk = saved();
  // Two goals of 16 bytes are 32 and four records of 96 are 384; with the 1544 of the bare head
  // that is 1960 bytes. Had the goal of group 9 been saved, the chunk would be 16 bytes longer.
  ASSERT_EQ(chunk.size(), 16u * (2 + 6 * 4) + 1544) << "two groups in use, four agents";

  // What each agent was, to compare after the pool has been emptied.
  struct Was {
    float pos[3], heading, life, timer, target[2], reported, meters[3], spare;
    int32_t kind, owner, job, row, action;
    uint32_t strength, nameId;
    uint8_t variant;
    uint16_t group;
  };
  // Values are copied out because clearFollowers() frees the slots the pointers in before lead to,
  // and the load may fill the same slots again.
  std::vector<Was> was;
  for (const FollowerAgent* a : before)
    was.push_back(Was{{a->body.position[0], a->body.position[1], a->body.position[2]},
                      a->body.heading,
                      a->life,
                      a->jobTimer,
                      {a->jobTarget[0], a->jobTarget[1]},
                      a->lifeReported,
                      {a->flareTimer, a->sinceTempleBoost, a->sinceClickBoost},
                      a->spareTimer,
                      a->kind,
                      a->allegiance,
                      a->job,
                      a->balanceRow,
                      a->body.action,
                      a->championStrength,
                      a->nameId,
                      a->variant,
                      a->body.navGroup});
  clearFollowers();
  ASSERT_EQ(G->followers.activeCount, 0);

  load(9, chunk);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_FOLLOWERS], 1);
  const std::vector<FollowerAgent*> after = agents();
  // Has to stop the test on a mismatch, since the loops below index both lists by the same i.
  ASSERT_EQ(after.size(), was.size());
  // The list comes back in the order it was saved in (not turned round), linked both ways.
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(after[i]->links.prev, i == 0 ? POOL_NONE : static_cast<uint16_t>(G->followers.IndexOf(after[i - 1])));
  // The pairing by index holds only because loading keeps the saved order; a reversed list would
  // fail here on nearly every field.
  for (size_t i = 0; i < was.size(); ++i) {
    const Was& w = was[i];
    const FollowerAgent& a = *after[i];
    SCOPED_TRACE(i);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(a.body.position[k], w.pos[k]);
    EXPECT_FLOAT_EQ(a.body.heading, w.heading);
    EXPECT_EQ(a.kind, w.kind);
    EXPECT_EQ(a.allegiance, w.owner);
    EXPECT_EQ(a.job, w.job);
    EXPECT_EQ(a.balanceRow, w.row);
    EXPECT_FLOAT_EQ(a.life, w.life);
    EXPECT_FLOAT_EQ(a.jobTimer, w.timer);
    EXPECT_FLOAT_EQ(a.jobTarget[0], w.target[0]);
    EXPECT_FLOAT_EQ(a.jobTarget[1], w.target[1]);
    EXPECT_EQ(a.championStrength, w.strength);
    EXPECT_FLOAT_EQ(a.lifeReported, w.reported);
    EXPECT_FLOAT_EQ(a.flareTimer, w.meters[0]);
    EXPECT_FLOAT_EQ(a.sinceTempleBoost, w.meters[1]);
    EXPECT_FLOAT_EQ(a.sinceClickBoost, w.meters[2]);
    EXPECT_FLOAT_EQ(a.spareTimer, w.spare);
    EXPECT_EQ(a.variant, w.variant);
    EXPECT_EQ(a.nameId, w.nameId);
    EXPECT_EQ(a.body.navGroup, w.group);
  }
  // clearFollowers() has reset the groups, so these goals can only come from the chunk.
  EXPECT_FLOAT_EQ(GetNavGroup(5).target[0], 150);
  EXPECT_FLOAT_EQ(GetNavGroup(200).target[1], 460);
  EXPECT_FLOAT_EQ(GetNavGroup(200).target[2], 2.5f);
  // A head other than NAV_GROUP_NONE shows that the loaded followers joined the group again,
  // beyond carrying its number.
  EXPECT_NE(GetNavGroup(5).head, NAV_GROUP_NONE);
  EXPECT_EQ(GetNavGroup(5).state, 0) << "the saved states are not taken back";
  EXPECT_EQ(corruptionLines(), 0);
}

TEST_F(FollowerChunks, AWorldWithoutFollowersSavesTheHeadAloneAndLoadsNoAgent) {
  const Bytes chunk = saved();
  // The bare head: 1024 bytes of group words, a four-byte goal count, a four-byte state count and
  // 256 states of two bytes.
  ASSERT_EQ(chunk.size(), 1544u);
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(chunk[i], 0) << "the group words are written as zeros";
  EXPECT_EQ(chunk[1024], 0) << "no group in use";
  // The state count is stored low byte first: 256 is 0x100, so its first byte is 0 and its second
  // 1.
  EXPECT_EQ(chunk[1028], 0);
  EXPECT_EQ(chunk[1029], 1) << "256 states follow";

  Builder b;
  // Group 42 has no member, and the saver would have left its goal out. The loader restores it all
  // the same, without asking whether a follower belongs to it.
  b.head({{42, {300, 310, 4}}});
  load(9, b.bytes);
  EXPECT_EQ(G->followers.activeCount, 0);
  EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_FOLLOWERS], 1);
  EXPECT_FLOAT_EQ(GetNavGroup(42).target[0], 300);
  EXPECT_FLOAT_EQ(GetNavGroup(42).target[1], 310);
}

// ---- old versions -----------------------------------------------------------------------------------

TEST_F(FollowerChunks, EveryVersionReadsItsOwnLayout) {
  // The same follower goes through every version, and the expectations below switch at the version
  // where a field first appears in the layout.
  for (int version = FOLLOWER_OLDEST_VERSION; version <= FOLLOWER_NEWEST_VERSION; ++version) {
    SCOPED_TRACE(version);
    clearFollowers();
    Fields f;
    f.group = 12;
    const Bytes chunk = chunkOf(version, {f});
    // Indexed by version, the first two entries unused. Version 3 adds 16 bytes for the meters and
    // the spare, and versions 4 to 8 add four each. Version 9 puts two four-byte fields where 12
    // bytes were skipped, so it shrinks from 100 to 96.
    const int32_t expectedSizes[] = {0, 0, 64, 80, 84, 88, 92, 96, 100, 96};
    EXPECT_EQ(chunk.size() - 1544, static_cast<size_t>(expectedSizes[version]));
    // The size the loader steps by has to agree with the layout built here, or every record after
    // the first would be read from the wrong place.
    EXPECT_EQ(FollowerRecordBytes(version), expectedSizes[version]);
    load(version, chunk);
    const FollowerAgent& a = only();
    EXPECT_FLOAT_EQ(a.body.position[0], 100);
    EXPECT_FLOAT_EQ(a.body.position[1], 200);
    EXPECT_FLOAT_EQ(a.body.heading, 0.5f);
    EXPECT_EQ(a.allegiance, 1);
    EXPECT_EQ(a.job, JOB_EXPLORE);
    EXPECT_FLOAT_EQ(a.jobTimer, 4.0f);
    EXPECT_FLOAT_EQ(a.life, 55.0f);
    EXPECT_FLOAT_EQ(a.jobTarget[0], 110);
    EXPECT_EQ(a.body.navGroup, 12);
    // From here on the expectations name what a follower gets when its version has no such field:
    // the normal kind, row 0, variant 0 and name 0.
    EXPECT_EQ(a.kind, version >= 4 ? KIND_BEARDY : KIND_NORMAL);
    EXPECT_EQ(a.balanceRow, version >= 7 ? 3 : 0);
    // Versions without meters start them at 1000, not at 0.
    EXPECT_FLOAT_EQ(a.flareTimer, version >= 3 ? 1.5f : 1000.0f);
    EXPECT_FLOAT_EQ(a.sinceClickBoost, version >= 3 ? 3.5f : 1000.0f);
    EXPECT_EQ(a.variant, version >= 5 ? 1 : 0);
    EXPECT_EQ(a.nameId, version >= 8 ? 77u : 0u);
    // Before version 9 these bytes are the skipped ones, and whatever they hold must not end up as
    // strength or reported life.
    EXPECT_EQ(a.championStrength, version == 9 ? 6u : 0u);
    EXPECT_FLOAT_EQ(a.lifeReported, version == 9 ? 44.0f : 0.0f);
    EXPECT_EQ(G->loadedFromSave[SAVE_LOADED_FOLLOWERS], 1);
  }
  // The nonzero group words of every chunk loaded above have not drawn a line either.
  EXPECT_EQ(corruptionLines(), 0);
}

// Loads one follower per row, default but for its action and job, and checks the pair that comes
// out. The same input may give different results by version: JOB_LOST stays in version 3 but
// becomes JOB_IDLE in 4 and 7.
TEST_F(FollowerChunks, OldActionsAndJobsAreRemappedAsEachVersionDid) {
  // wantResume is compared with releasePending, and wantSits with sitCount.
  struct Case {
    int version;
    int32_t action, job;
    int32_t wantAction, wantJob, wantSits, wantResume;
  };
  // The version 9 rows also show that some jobs hold only together with their action: job 12 stays
  // with ACTION_REPAIR and falls to JOB_IDLE with ACTION_IDLE.
  const Case cases[] = {
      // Version 2 knew no remap of 9: the attack starts anew, and without a foe it does not start.
      {2, ACTION_ATTACK, JOB_EXPLORE, ACTION_NONE, JOB_EXPLORE, 0, 0},
      {3, ACTION_ATTACK, JOB_EXPLORE, ACTION_NO_TARGET, JOB_EXPLORE, 0, 0},   // 9 and 10 become 67
      {6, ACTION_HURRY_TO_PLAIN, JOB_EXPLORE, ACTION_NO_TARGET, JOB_EXPLORE, 0, 0},
      {4, ACTION_IDLE, JOB_LOST, ACTION_IDLE, JOB_IDLE, 0, 0},                // a lost follower idles
      {3, ACTION_IDLE, JOB_LOST, ACTION_IDLE, JOB_LOST, 0, 0},
      {7, ACTION_IDLE, JOB_LOST, ACTION_IDLE, JOB_IDLE, 0, 0},
      {7, ACTION_SITTING, JOB_SIT, ACTION_SIT, JOB_SIT, 1, 0},                // sitting starts over
      // Before version 8 work at an abode starts anew, and without its abode it does not start.
      {7, ACTION_WORK_ABODE, JOB_REPAIR_ABODE, ACTION_NONE, JOB_REPAIR_ABODE, 0, 0},
      {8, ACTION_WORK_ABODE, JOB_REPAIR_ABODE, ACTION_WORK_ABODE, JOB_REPAIR_ABODE, 0, 0},
      {9, ACTION_IDLE, JOB_REPAIR_ABODE, ACTION_IDLE, JOB_IDLE, 0, 0},        // job 5 without action 19
      {9, ACTION_REPAIR, 12, ACTION_REPAIR, 12, 0, 0},
      {9, ACTION_IDLE, 12, ACTION_IDLE, JOB_IDLE, 0, 0},
      {8, ACTION_IDLE, JOB_CAPTURE_ABODE, ACTION_IDLE, JOB_IDLE, 0, 0},
      {9, ACTION_IDLE, JOB_ATTACK_ABODE, ACTION_IDLE, JOB_IDLE, 0, 0},
      {9, ACTION_BUILD_TEMPLE, JOB_BUILD_TEMPLE, ACTION_BUILD_TEMPLE, JOB_BUILD_TEMPLE, 0, 0},
      {9, ACTION_ATTACK_HOUSE, JOB_EXPLORE, ACTION_NO_TARGET, JOB_EXPLORE, 0, 0},
      {9, ACTION_MINE_DONE, JOB_MINE, ACTION_MINE_DONE, JOB_MINE, 0, 0},      // a code the body sets itself
      {9, ACTION_DEAD, JOB_IDLE, ACTION_DEAD, JOB_IDLE, 0, 1},                // the dead go at the frame's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " action " << c.action << " job " << c.job);
    clearFollowers();
    Fields f;
    f.action = c.action;
    f.job = c.job;
    load(c.version, chunkOf(c.version, {f}));
    const FollowerAgent& a = only();
    EXPECT_EQ(a.body.action, c.wantAction);
    EXPECT_EQ(a.job, c.wantJob);
    EXPECT_EQ(a.sitCount, c.wantSits);
    // The chunk's resume field is 0 in every row, so the 1 expected for ACTION_DEAD comes from the
    // action.
    EXPECT_EQ(a.releasePending, c.wantResume);
  }
}

TEST_F(FollowerChunks, ABurningFollowerJoinsTheFireGridAgain) {
  Fields f;
  f.burning = 0.4f;
  load(9, chunkOf(9, {f}));
  // Stops the test if there was no call, since the next line reads that call's arguments.
  ASSERT_EQ(fakes().calls("AddToFireGrid"), 1);
  const std::vector<double> args = fakes().lastArgs("AddToFireGrid");
  EXPECT_EQ(args[0], 5) << "the follower's object kind";
  EXPECT_FLOAT_EQ(static_cast<float>(args[1]), 100);
  clearFollowers();
  f.burning = 0;
  // Version 6 is the oldest layout with the burning field, so here the 0 is read from the chunk
  // and not filled in.
  load(6, chunkOf(6, {f}));
  // The count runs over the whole test: still 1 means that this second load added no call.
  EXPECT_EQ(fakes().calls("AddToFireGrid"), 1) << "an unburnt follower stays out of the fire grid";
}

// ---- bad input --------------------------------------------------------------------------------------

TEST_F(FollowerChunks, FollowersOffTheMapAreSkippedWithALineEach) {
  // Not-a-number answers false both to being below 0 and to being at or above 1024, so a check for
  // being outside the map would let it pass; the position has to be tested for being inside.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int version : {2, 8, 9}) {
    SCOPED_TRACE(version);
    clearFollowers();
    // The log is not emptied between versions, so each round counts only its own new lines.
    const int linesBefore = logLines("skipping badfollower");
    std::vector<Fields> followers(5);
    // The map runs from 0 up to but not including 1024. Of the five, 1024, -0.5 and not-a-number
    // are skipped with three lines, while 1023.9 and 0 load, which leaves two followers. The good
    // ones come last, so a skipped record must not end the reading.
    followers[0].x = 1024.0f;
    followers[1].y = -0.5f;
    followers[2].x = nan;
    followers[3].x = 1023.9f;  // the last cell is on the map
    followers[4].y = 0.0f;
    load(version, chunkOf(version, followers));
    EXPECT_EQ(G->followers.activeCount, 2);
    EXPECT_EQ(logLines("skipping badfollower") - linesBefore, 3);
  }
  // The line names its loader, so the same position skipped by versions 2 and 8 does not count
  // here.
  EXPECT_EQ(logLines(" LoadFollowerV9: skipping badfollower x y z 1024.000000 200.000000 7.500000 "), 1);
}

// Each case carries one kind of damage, the number of followers that must still load, and a part
// of the line that must be printed once.
TEST_F(FollowerChunks, DamagedChunksSkipWhatIsDamagedWithOneLineEachAndNothingElse) {
  struct Case {
    const char* what;
    int version;
    Bytes chunk;
    int32_t loaded;
    const char* line;
  };
  // Every bad follower below is this one with a single field changed, so the line printed can be
  // laid to that field.
  Fields good;
  Fields badGroup = good;
  // The first number past the groups, which end at 255. NAV_GROUP_NONE is no such error, as the
  // round trip shows.
  badGroup.group = 256;
  Fields badKind = good;
  badKind.kind = 9;
  Fields badJob = good;
  badJob.job = 27;
  Fields badRow = good;
  // One past a row known to load: the round trip above brings back row 14.
  badRow.jobState = 15;
  Fields badAction = good;
  badAction.action = -4;
  Fields badTarget = good;
  badTarget.tx = std::numeric_limits<float>::quiet_NaN();
  Fields badHeading = good;
  badHeading.heading = std::numeric_limits<float>::infinity();

  std::vector<Case> cases;
  // 24 bytes short of the group words, so not even the goal count can be read.
  cases.push_back({"shorter than the group words", 8, Bytes(1000, 0), 0, "its head does not fit"});
  {
    Builder b;
    // A million goals would need 16 million bytes, and none follow. The count has to be held
    // against what is left of the chunk before it is used.
    b.fill(1024).u32(1000000);  // goals the chunk cannot hold
    cases.push_back({"goal count beyond the chunk", 9, b.bytes, 0, "its head does not fit"});
  }
  {
    Builder b;
    // 5000 states would take 10000 bytes, and two are there.
    b.fill(1024).u32(0).u32(5000).u16(1);
    cases.push_back({"state count beyond the chunk", 2, b.bytes, 0, "5000 group states do not fit"});
  }
  {
    Builder b;
    // A bad goal costs only itself: the rest of the head and the follower behind it are still
    // read, hence one loaded.
    b.head({{256, {1, 2, 3}}});
    record(b, 9, good);
    cases.push_back({"goal of group 256", 9, b.bytes, 1, "skipping badgroup 256"});
  }
  {
    Bytes chunk = chunkOf(9, {good, good});
    // Of the 192 bytes of records 182 remain: the first record takes 96, and the 86 left over are
    // the number in the line.
    chunk.resize(chunk.size() - 10);
    cases.push_back({"second record cut short", 9, chunk, 1, "skipping a record cut short (86 bytes left)"});
  }
  // Here the bad follower stands behind the good one; in the next case it stands in front, where
  // its bytes must still be stepped over for the good one to load.
  cases.push_back({"navigation group 256", 9, chunkOf(9, {good, badGroup}), 1, "skipping badfollower navigation group"});
  cases.push_back({"kind 9", 8, chunkOf(8, {badKind, good}), 1, "skipping badfollower kind"});
  cases.push_back({"job 27", 7, chunkOf(7, {badJob}), 0, "skipping badfollower job"});
  cases.push_back({"balance row 15", 9, chunkOf(9, {badRow}), 0, "skipping badfollower job state"});
  cases.push_back({"negative action", 3, chunkOf(3, {badAction}), 0, "skipping badfollower action"});
  cases.push_back({"job target not a number", 9, chunkOf(9, {badTarget}), 0, "skipping badfollower job target"});
  cases.push_back({"endless heading", 5, chunkOf(5, {badHeading, good}), 1, "skipping badfollower height or heading"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearFollowers();
    // Set after clearFollowers(), which resets the groups. It is a goal that none of the chunks
    // holds, so finding it later shows that the load left the groups alone.
    ASSERT_TRUE(RestoreNavGroupGoal(256 - 1, 9, 9, 9));
    // Needed for each case, as two of them share the text "its head does not fit".
    const int before = logLines(c.line);
    const int allBefore = corruptionLines();
    load(c.version, c.chunk);
    EXPECT_EQ(G->followers.activeCount, c.loaded);
    EXPECT_EQ(logLines(c.line) - before, 1);
    // Exactly one line in all: the damage must not set off further complaints about the bytes
    // behind it.
    EXPECT_EQ(corruptionLines() - allBefore, 1);
    if (c.loaded == 0 && std::string(c.line).find("do not fit") != std::string::npos) {
      EXPECT_FLOAT_EQ(GetNavGroup(255).target[0], 9) << "a damaged head changes nothing";
    }
  }
}

// A finite height no level number holds once reached the body's conversion to a level; the body
// brings it down to the highest a flight reaches, whatever the version.
TEST_F(FollowerChunks, AHeightPastTheWorldLoadsAtTheHighestLevelAFlightReaches) {
  // Both heights are finite, so they are not refused as an infinite heading is; the follower loads
  // and its height is lowered.
  for (const int version : {2, 9}) {
    for (const float z : {3e30f, std::numeric_limits<float>::max()}) {
      SCOPED_TRACE(version);
      clearFollowers();
      Fields f;
      f.z = z;
      load(version, chunkOf(version, {f}));
      const FollowerAgent& a = only();
      EXPECT_EQ(a.body.level, 510);
      // A level is 0.3 high, so level 510 puts the follower at 153.
      EXPECT_FLOAT_EQ(a.body.position[2], 510 * 0.3f);
    }
  }
}

// Leaves a single slot free, so of the three records one loads and two are dropped, reported
// together in one line.
TEST_F(FollowerChunks, AFullPoolDropsTheRestWithOneLine) {
  // Places the followers in rows of 400: number 399 stands at x 449, y 50, and number 400 starts
  // the next row at x 50, y 55.
  for (int i = 0; i < FOLLOWER_POOL_SIZE - 1; ++i) spawn(50.0f + (i % 400), 50.0f + (i / 400) * 5.0f);
  load(9, chunkOf(9, std::vector<Fields>(3)));
  EXPECT_EQ(G->followers.activeCount, FOLLOWER_POOL_SIZE);
  EXPECT_EQ(logLines("the follower pool is full, 2 followers dropped"), 1);
}

}  // namespace
