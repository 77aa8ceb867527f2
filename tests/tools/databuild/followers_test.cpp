// The follower skeleton and animation description: faults named by their line or the missing
// piece, and the motions the followers' root motion relies on (a walk's mover goes forward evenly
// and returns to its pose, a step climbs one level and ends there, the root never moves).
#include "followers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "anim/anim.h"
#include "host.h"
#include "support/temp_folder.h"
#include "util/hash.h"

namespace {

using databuild::FollowerSet;

std::string shippedText() {
  std::ifstream in(std::string(VARNOK_DATABUILD_SOURCES) + "/followers.txt");
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The shipped description with one line replaced (or removed, for an empty replacement).
std::string withLine(const std::string& text, const std::string& starting, const std::string& replacement) {
  std::istringstream lines(text);
  std::string line, out;
  while (std::getline(lines, line)) {
    if (line.rfind(starting, 0) == 0) {
      if (!replacement.empty()) out += replacement + "\n";
      continue;
    }
    out += line + "\n";
  }
  return out;
}

struct FaultCase {
  const char* name;
  const char* line;         // the line of the shipped text it replaces
  const char* replacement;  // empty: the line goes
  const char* fault;        // part of the error
};

class FollowerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FollowerFaults, AreNamedAndLeaveTheSetAsItWas) {
  const FaultCase& c = GetParam();
  FollowerSet set;
  set.bones.push_back({"kept", -1, 0, 0, 0});
  std::string error;
  EXPECT_FALSE(databuild::ParseFollowers(withLine(shippedText(), c.line, c.replacement), set, error));
  EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  ASSERT_EQ(set.bones.size(), 1u);
  EXPECT_EQ(set.bones[0].name, "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowerFaults,
    ::testing::Values(
        FaultCase{"AMissingAnimation", "anim  57 ", "", "animation number 57 is missing"},
        FaultCase{"ANumberTwice", "anim  57 ", "anim  56 fol_again still 1", "animation number 56 is named twice"},
        FaultCase{"ANumberPastTheList", "anim  57 ", "anim 188 fol_death die 1.5", "outside 0..187"},
        FaultCase{"AnUnknownMotion", "anim  57 ", "anim  57 fol_death explode 1.5", "no motion explode"},
        FaultCase{"NoSeconds", "anim  57 ", "anim  57 fol_death die 0", "seconds must be above 0"},
        FaultCase{"ARiseOfTwoLevels", "anim  57 ", "anim  57 fol_death step 1 0.5 2", "the rise -1, 0 or 1"},
        FaultCase{"ANameTwice", "anim  57 ", "anim  57 fol_walk die 1.5", "name fol_walk is used twice"},
        FaultCase{"AParentAfterItsChild", "bone bjPelvis", "bone bjPelvis bjSpine 0 95 0", "must come before it"},
        FaultCase{"TheMoverNotUnderTheRoot", "bone Mover", "bone Mover - 0 0 0", "only it, is the root"},
        FaultCase{"AWordTooMany", "bone bjHead", "bone bjHead bjNeck2 0 15 0 9", "three numbers"},
        FaultCase{"AnUnknownEntry", "bone bjHead", "muscle bjHead", "unknown entry muscle"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(FollowerDescription, WithoutTheNeckBoneIsRefused) {
  std::string text = shippedText();
  for (size_t at = text.find("bjNeck2"); at != std::string::npos; at = text.find("bjNeck2", at)) text[at + 6] = '9';
  FollowerSet set;
  std::string error;
  EXPECT_FALSE(databuild::ParseFollowers(text, set, error));
  EXPECT_EQ(error, "the skeleton has no bjNeck2");
  EXPECT_TRUE(set.bones.empty());
}

// The animations as the builder makes them, on the engine's runtime.
class FollowerMotions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(datahost::Start(folder_.path()));
    std::string error;
    ASSERT_TRUE(databuild::ParseFollowers(shippedText(), set_, error)) << error;
    skeleton_ = databuild::MakeFollowerSkeleton(set_);
    ASSERT_NE(skeleton_, nullptr);
  }
  void TearDown() override {
    delete skeleton_;
    datahost::Stop();
  }
  int number(const char* name) const {
    for (size_t n = 0; n < set_.anims.size(); ++n)
      if (set_.anims[n].name == name) return static_cast<int>(n);
    return -1;
  }
  // Bone b's position in key frame k.
  static CQxVec3 at(const CQxAnim* anim, int k, int b) {
    const float* r = anim->KeyFrame(k)->records + b * 7;
    return CQxVec3{r[0], r[1], r[2]};
  }

  testsupport::TempFolder folder_;
  FollowerSet set_;
  CQxAnimSkel* skeleton_ = nullptr;
};

TEST_F(FollowerMotions, TheSkeletonHasItsRootMoverAndNeck) {
  ASSERT_GE(skeleton_->BoneCount(), 3);
  EXPECT_EQ(skeleton_->Bone(1)->parent, skeleton_->Bone(0));
  EXPECT_EQ(skeleton_->Bone(0)->parent, nullptr);
  bool neck = false;
  for (int b = 0; b < skeleton_->BoneCount(); ++b) neck |= skeleton_->Bone(b)->m_nameHash == QxStringHash("bjNeck2");
  EXPECT_TRUE(neck);
}

TEST_F(FollowerMotions, WalksMoveTheMoverEvenlyAndStepsClimbOneLevel) {
  struct Expect {
    const char* name;
    float forwardPerSecond;  // map units, 0 for a step
    int rise;
  };
  for (const Expect& e : {Expect{"fol_walk", 1.2f, 0}, Expect{"fol_run", 2.4f, 0}, Expect{"fol_step_up", 0, 1},
                          Expect{"fol_step_down", 0, -1}, Expect{"fol_climb_up", 0, 1}, Expect{"fol_idle", 0, 0}}) {
    const int n = number(e.name);
    ASSERT_GE(n, 0) << e.name;
    CQxAnim* anim = databuild::MakeFollowerAnim(set_, n, skeleton_);
    ASSERT_NE(anim, nullptr) << e.name;
    const int last = anim->KeyFrameCount() - 1;
    ASSERT_GT(last, 1);
    EXPECT_FLOAT_EQ(anim->KeyFrame(last)->time, anim->duration) << e.name;
    const CQxVec3 end = at(anim, last, 1);
    if (e.forwardPerSecond > 0) {
      EXPECT_NEAR(end.z / databuild::MODEL_UNITS_PER_MAP_UNIT / anim->duration, e.forwardPerSecond, 1e-3f) << e.name;
      // Evenly: half way in time is half way along.
      EXPECT_NEAR(at(anim, last / 2, 1).z, end.z / 2, 1e-2f) << e.name;
      // The limbs come back to where they began, so the loop has no jolt.
      for (int b = 2; b < skeleton_->BoneCount(); ++b) {
        EXPECT_NEAR(at(anim, last, b).y, at(anim, 0, b).y, 1e-3f) << e.name << " bone " << b;
        for (int c = 3; c < 7; ++c)
          EXPECT_NEAR(anim->KeyFrame(last)->records[b * 7 + c], anim->KeyFrame(0)->records[b * 7 + c], 1e-5f);
      }
    }
    EXPECT_NEAR(end.y, e.rise * databuild::MODEL_UNITS_PER_LEVEL, 1e-3f) << e.name;
    for (int k = 0; k <= last; ++k) {
      EXPECT_EQ(at(anim, k, 0).x, 0.0f);
      EXPECT_EQ(at(anim, k, 0).z, 0.0f) << "the root stays put";
    }
    delete anim;
  }
}

// The rig is made y up and z forward, the world is z up with a follower's front along +y: the
// root's turn in every key stands the body up (drawn without it, every follower lay on its back).
TEST_F(FollowerMotions, TheRootStandsTheBodyUpFacingAlongY) {
  for (const char* name : {"fol_walk", "fol_idle", "fol_step_up"}) {
    const int n = number(name);
    ASSERT_GE(n, 0) << name;
    CQxAnim* anim = databuild::MakeFollowerAnim(set_, n, skeleton_);
    ASSERT_NE(anim, nullptr) << name;
    for (int k = 0; k < anim->KeyFrameCount(); ++k) {
      const float* r = anim->KeyFrame(k)->records;
      // Row i of the engine's matrix is where the rig's axis i goes.
      const CQxMat m = QxAnimQuatToMat(CQxQuat{r[3], r[4], r[5], r[6]}, CQxVec3{0, 0, 0});
      const float up[3] = {m.m[3], m.m[4], m.m[5]}, front[3] = {m.m[6], m.m[7], m.m[8]};
      EXPECT_NEAR(up[2], 1.0f, 1e-5f) << name << " key " << k;
      EXPECT_NEAR(front[1], 1.0f, 1e-5f) << name << " key " << k;
    }
    delete anim;
  }
}

// The wolf's rig: its own skeleton and three animations from the same kind of description. It
// moves itself, so no animation moves its mover; its walk and run trot, the diagonal legs together.
class WolfRig : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(datahost::Start(folder_.path())); }
  void TearDown() override { datahost::Stop(); }
  static std::string text() {
    std::ifstream in(std::string(VARNOK_DATABUILD_SOURCES) + "/wolf.txt");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static int bone(const FollowerSet& set, const char* name) {
    for (size_t b = 0; b < set.bones.size(); ++b)
      if (set.bones[b].name == name) return static_cast<int>(b);
    return -1;
  }
  testsupport::TempFolder folder_;
};

TEST_F(WolfRig, TrotsOnTheSpotWithTheDiagonalLegsTogether) {
  FollowerSet set;
  std::string error;
  ASSERT_TRUE(databuild::ParseRig(text(), 3, "WolfSkeleton", "bjSpine", set, error)) << error;
  CQxAnimSkel* skeleton = databuild::MakeFollowerSkeleton(set);
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->m_nameHash, QxStringHash("WolfSkeleton"));
  const int frontLeft = bone(set, "bjArmL"), frontRight = bone(set, "bjArmR"), hindLeft = bone(set, "bjLegL"),
            hindRight = bone(set, "bjLegR");
  ASSERT_TRUE(frontLeft > 1 && frontRight > 1 && hindLeft > 1 && hindRight > 1);
  const char* const names[] = {"wolf_walk", "wolf_run", "wolf_rest"};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(set.anims[static_cast<size_t>(n)].name, names[n]);
    CQxAnim* anim = databuild::MakeFollowerAnim(set, n, skeleton);
    ASSERT_NE(anim, nullptr) << names[n];
    for (int k = 0; k < anim->KeyFrameCount(); ++k) {
      const float* mover = anim->KeyFrame(k)->records + 7;
      EXPECT_EQ(mover[0], 0.0f) << names[n] << " key " << k;
      EXPECT_EQ(mover[1], 0.0f) << names[n] << " key " << k;
      EXPECT_EQ(mover[2], 0.0f) << names[n] << " key " << k;
    }
    if (n < 2) {
      // A quarter into the stride: each leg's swing about the side axis (the quaternion's x).
      const int quarter = (anim->KeyFrameCount() - 1) / 4;
      const auto swing = [&](int b) { return anim->KeyFrame(quarter)->records[b * 7 + 4]; };
      EXPECT_GT(swing(hindLeft) * swing(frontRight), 0.0f) << names[n];
      EXPECT_GT(swing(hindRight) * swing(frontLeft), 0.0f) << names[n];
      EXPECT_LT(swing(hindLeft) * swing(hindRight), 0.0f) << names[n];
    }
    delete anim;
  }
  delete skeleton;
}

TEST_F(WolfRig, AnAnimationOutsideItsNumbersOrAMissingOneIsRefused) {
  FollowerSet set;
  std::string error;
  EXPECT_FALSE(databuild::ParseRig(withLine(text(), "anim 2 ", "anim 3 wolf_rest still 2.4"), 3, "WolfSkeleton",
                                   "bjSpine", set, error));
  EXPECT_NE(error.find("animation number 3 is outside 0..2"), std::string::npos) << error;
  EXPECT_FALSE(databuild::ParseRig(withLine(text(), "anim 1 ", ""), 3, "WolfSkeleton", "bjSpine", set, error));
  EXPECT_EQ(error, "animation number 1 is missing");
  EXPECT_TRUE(set.bones.empty());
}

}  // namespace
