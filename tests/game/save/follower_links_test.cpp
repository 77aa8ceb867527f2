// The follower links after a read: a follower whose saved action works at a building is bound again
// to the abode or temple standing at its job's target point, or given up.
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/follower_neighbours.h"
#include "save_fixture.h"
#include "settlements/temple.h"

namespace savetest {
namespace {

constexpr float kTargetX = 100.0f, kTargetY = 200.0f;
constexpr float kFar = 500.0f;

struct LinkCase {
  const char* name;
  int32_t action;
  bool atTemple;     // the building near the target is a temple, else an abode
  float offset;      // its distance from the target along x
  int32_t state;     // its building state
  const char* call;  // the one call expected, or "" for none
  std::vector<double> args;  // the follower is index 0; the building the index of its pool
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

const char* const kLinkCalls[] = {"FollowerSetJob", "FollowerSetResumePending", "FollowerSetWorkBuilding",
                                  "FollowerSetWorkTemple", "FollowerResumeTempleWork"};

class FollowerLinks : public SaveTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  // One follower, and one abode and one temple, of which only the case's building stands near.
  std::vector<testsupport::GameFakes::Call> linkCallsFor(const LinkCase& c) {
    FollowerAgent* follower = G->followers.Allocate();
    Abode* abode = G->abodes.Allocate();
    Temple* temple = G->temples.Allocate();
    EXPECT_TRUE(follower && abode && temple);
    auto& fakes = world().fakes();
    fakes.answer("FollowerActionCode", c.action);
    fakes.answer("FollowerJobTargetX", kTargetX);
    fakes.answer("FollowerJobTargetY", kTargetY);
    fakes.answer("AbodeBuildingX", c.atTemple ? kFar : kTargetX + c.offset);
    fakes.answer("AbodeBuildingY", kTargetY);
    fakes.answer("AbodeBuildingState", c.state);
    fakes.answer("TempleBuildingX", c.atTemple ? kTargetX + c.offset : kFar);
    fakes.answer("TempleBuildingY", kTargetY);
    fakes.answer("TempleBuildingState", c.state);
    fakes.clear();
    RestoreFollowerJobLinks();
    std::vector<testsupport::GameFakes::Call> calls;
    for (const auto& call : fakes.log())
      for (const char* name : kLinkCalls)
        if (call.name == name) calls.push_back(call);
    return calls;
  }
};

TEST_P(FollowerLinks, BindToTheBuildingAtTheTargetOrGiveUp) {
  const LinkCase& c = GetParam();
  const auto calls = linkCallsFor(c);
  if (!*c.call) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, c.call);
  EXPECT_EQ(calls[0].args, c.args);
}

// 0.09 units is within reach (0.0081 < 0.01), 0.11 is not (0.0121).
INSTANTIATE_TEST_SUITE_P(
    Cases, FollowerLinks,
    ::testing::Values(
        LinkCase{"Action5AbodeState0", 5, false, 0.09f, 0, "FollowerSetWorkBuilding", {0, 5, 0}},
        LinkCase{"Action5AbodeState6", 5, false, 0.09f, 6, "FollowerSetResumePending", {0, 1}},
        LinkCase{"Action5AbodeTooFar", 5, false, 0.11f, 0, "FollowerSetJob", {0, 1, 0, 0}},
        LinkCase{"Action19AbodeState6", 19, false, 0.09f, 6, "FollowerSetWorkBuilding", {0, 19, 0}},
        LinkCase{"Action19AbodeTooFar", 19, false, 0.11f, 0, "FollowerSetJob", {0, 1, 0, 0}},
        LinkCase{"Action6Temple", 6, true, 0.09f, 0, "FollowerResumeTempleWork", {0, 0}},
        LinkCase{"Action6TempleTooFar", 6, true, 0.11f, 6, "FollowerResumeTempleWork", {0, -1}},
        LinkCase{"Action20TempleState6", 20, true, 0.09f, 6, "FollowerSetWorkTemple", {0, 20, 0}},
        LinkCase{"Action20TempleState0", 20, true, 0.09f, 0, "FollowerSetJob", {0, 1, 0, 0}},
        LinkCase{"Action20TempleTooFar", 20, true, 0.11f, 6, "FollowerSetJob", {0, 1, 0, 0}},
        LinkCase{"Action5NearATempleOnly", 5, true, 0.0f, 0, "FollowerSetJob", {0, 1, 0, 0}},
        LinkCase{"AnotherAction", 7, false, 0.0f, 0, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, TheFirstAbodeOfTheActiveListNearTheTargetIsTaken) {
  ASSERT_NE(G->followers.Allocate(), nullptr);
  Abode* older = G->abodes.Allocate();
  Abode* newer = G->abodes.Allocate();
  ASSERT_EQ(G->abodes.First(), newer) << "the active list takes new abodes at its head";
  auto& fakes = world().fakes();
  fakes.answer("FollowerActionCode", 19);
  fakes.answer("FollowerJobTargetX", kTargetX);
  fakes.answer("FollowerJobTargetY", kTargetY);
  fakes.answer("AbodeBuildingX", kTargetX + 0.05f);
  fakes.answer("AbodeBuildingY", kTargetY);
  RestoreFollowerJobLinks();
  EXPECT_EQ(fakes.lastArgs("FollowerSetWorkBuilding"),
            (std::vector<double>{0, 19, static_cast<double>(G->abodes.IndexOf(newer))}));
  EXPECT_EQ(FindAbodeAtJobTarget(kTargetX, kTargetY), newer);
  G->abodes.Free(newer);
  EXPECT_EQ(FindAbodeAtJobTarget(kTargetX, kTargetY), older);
  EXPECT_EQ(FindAbodeAtJobTarget(kTargetX + 1, kTargetY), nullptr);
}

// Unscripted, the follower's own action code and job target are read, and the binding lands on its
// body: working at the abode found, or given up to idling when none stands there.
// A loaded follower as the reader leaves it: its saved action on the body and its job's target.
FollowerAgent* savedFollower(int32_t action, float targetX) {
  FollowerAgent* agent = G->followers.Allocate();
  if (!agent) return nullptr;
  agent->body.action = action;
  agent->jobTarget[0] = targetX;
  agent->jobTarget[1] = kTargetY;
  return agent;
}

TEST_F(SaveTest, AFollowerIsBoundByItsOwnActionAndTargetToTheAbodeStandingThere) {
  FollowerAgent* working = savedFollower(ACTION_WORK_ABODE, kTargetX);
  FollowerAgent* stranded = savedFollower(ACTION_WORK_ABODE, kTargetX + kFar);
  Abode* abode = G->abodes.Allocate();
  ASSERT_TRUE(working && stranded && abode);
  stranded->job = JOB_IDLE + 1;
  auto& fakes = world().fakes();
  fakes.answer("AbodeBuildingX", kTargetX);
  fakes.answer("AbodeBuildingY", kTargetY);
  RestoreFollowerJobLinks();
  EXPECT_EQ(working->body.abode, abode);
  EXPECT_EQ(working->body.building, AbodeBuildingPart(abode));
  EXPECT_EQ(working->body.action, ACTION_WORK_ABODE);
  EXPECT_EQ(stranded->body.abode, nullptr);
  EXPECT_EQ(stranded->job, JOB_IDLE) << "no abode at its target: it idles";
}

// A follower saved while building an abode that stood finished when the save was read carries the
// resume flag, not the release flag: it stays in the world and its next update sends it to a new
// job.
TEST_F(SaveTest, AFollowerBuildingAnAbodeThatStandsFinishedResumesAndIsNotReleased) {
  FollowerAgent* builder = savedFollower(ACTION_BUILD_ABODE, kTargetX);
  Abode* abode = G->abodes.Allocate();
  ASSERT_TRUE(builder && abode);
  abode->building.m_transform.tx = kTargetX;
  abode->building.m_transform.ty = kTargetY;
  abode->building.m_state = 1;  // built
  RestoreFollowerJobLinks();
  EXPECT_EQ(builder->resumePending, 1);
  EXPECT_EQ(builder->releasePending, 0) << "a follower whose abode stands is not released";
  EXPECT_EQ(builder->body.abode, nullptr) << "no building work to bind it to";
  EXPECT_EQ(G->followers.activeCount, 1);
}

TEST_F(SaveTest, AFollowerBuildingATempleGoesOnWithTheUnfinishedTempleThereOrIdles) {
  FollowerAgent* builder = savedFollower(ACTION_BUILD_TEMPLE, kTargetX);
  FollowerAgent* stranded = savedFollower(ACTION_BUILD_TEMPLE, kTargetX + kFar);
  Temple* temple = G->temples.Allocate();
  ASSERT_TRUE(builder && stranded && temple);
  temple->building.m_state = 3;  // placed, not yet built
  builder->life = 1.0f;
  auto& fakes = world().fakes();
  fakes.answer("TempleBuildingX", kTargetX);
  fakes.answer("TempleBuildingY", kTargetY);
  RestoreFollowerJobLinks();
  EXPECT_EQ(builder->body.action, ACTION_BUILD_TEMPLE);
  EXPECT_EQ(builder->body.building, TempleBuildingPart(temple));
  EXPECT_EQ(temple->building.m_state, TEMPLE_BUILDING) << "the work on it goes on";
  EXPECT_EQ(temple->building.m_residents.count, 1u) << "the builder counts among its residents";
  EXPECT_EQ(stranded->body.action, ACTION_IDLE) << "no temple at its target";
  EXPECT_EQ(stranded->job, JOB_IDLE);
}

}  // namespace
}  // namespace savetest
