// The followers' bodies: faults of the description named by their line, the boxes a body is made
// of (every bone below the mover covered, the legs reaching the ground), and the follower group the
// build wrote read back through the engine with every table-named model, skin and picture found by
// its hash and tied together.
#include "bodies.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "anim/anim.h"
#include "graphics/material.h"
#include "graphics/model.h"
#include "graphics/texture.h"
#include "host.h"
#include "resources/resmanager.h"
#include "support/temp_folder.h"
#include "util/hash.h"
#include "util/util.h"

namespace {

using databuild::BodySet;
using databuild::FollowerSet;

std::string shipped(const char* name) {
  std::ifstream in(std::string(VARNOK_DATABUILD_SOURCES) + "/" + name);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

FollowerSet skeleton() {
  FollowerSet set;
  std::string error;
  EXPECT_TRUE(databuild::ParseFollowers(shipped("followers.txt"), set, error)) << error;
  return set;
}

struct FaultCase {
  const char* name;
  const char* text;
  const char* fault;
};

class BodyFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BodyFaults, AreNamedByLineAndLeaveTheSetAsItWas) {
  const FaultCase& c = GetParam();
  BodySet set;
  set.pictures.push_back({"kept", {}});
  std::string error;
  EXPECT_FALSE(databuild::ParseBodies(c.text, skeleton(), set, error));
  EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  ASSERT_EQ(set.pictures.size(), 1u);
  EXPECT_EQ(set.pictures[0].name, "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyFaults,
    ::testing::Values(
        FaultCase{"ABadColour", "picture p 112233 445566 7788zz\n", "line 1: picture p: \"7788zz\" is not a colour"},
        FaultCase{"AnUnlistedPicture", "picture p 112233 445566 778899\nbody b q 1\n", "line 2: b: no picture q"},
        FaultCase{"AnUnknownBone", "picture p 112233 445566 778899\npiece hat p bjTail 0 0 0 1 1 1 trim\n",
                  "line 2: piece hat: the skeleton has no bone bjTail"},
        FaultCase{"ABoneAboveTheBody", "picture p 112233 445566 778899\npiece hat p Mover 0 0 0 1 1 1 trim\n",
                  "no bone Mover below the mover"},
        FaultCase{"AnUnknownBand", "picture p 112233 445566 778899\nblock b p 1 1 1 fur\n", "not \"fur\""},
        FaultCase{"AFlatBlock", "picture p 112233 445566 778899\nblock b p 1 0 1 skin\n", "every size must be above 0"},
        FaultCase{"ANoGirth", "picture p 112233 445566 778899\nbody b p 0\n", "a girth above 0"},
        FaultCase{"AModelTwice", "picture p 112233 445566 778899\nbody b p 1\nblock b p 1 1 1 skin\n",
                  "line 3: model b is named twice"},
        FaultCase{"NoModel", "picture p 112233 445566 778899\n", "no model is listed"},
        FaultCase{"AnUnknownEntry", "sculpture s\n", "line 1: unknown entry sculpture"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(BodyBoxes, ABodyCoversEveryBoneBelowTheMoverAndStandsOnTheGround) {
  const FollowerSet bones = skeleton();
  BodySet set;
  std::string error;
  ASSERT_TRUE(databuild::ParseBodies(shipped("bodies.txt"), bones, set, error)) << error;
  const databuild::BodyModel* male = nullptr;
  for (const auto& m : set.models)
    if (m.name == "fol_male") male = &m;
  ASSERT_NE(male, nullptr);
  const auto boxes = databuild::BodyBoxes(*male, bones);
  std::vector<bool> covered(bones.bones.size(), false);
  float lowest = 1e9f, highest = -1e9f;
  for (const auto& b : boxes) {
    ASSERT_GE(b.bone, 2) << "no box follows the root or the mover";
    covered[static_cast<size_t>(b.bone)] = true;
    lowest = std::min(lowest, b.low[1]);
    highest = std::max(highest, b.high[1]);
    for (int c = 0; c < 3; ++c) EXPECT_LT(b.low[c], b.high[c]);
  }
  for (size_t i = 2; i < covered.size(); ++i) EXPECT_TRUE(covered[i]) << bones.bones[i].name;
  EXPECT_FLOAT_EQ(lowest, 0.0f) << "the feet are on the ground";
  EXPECT_GT(highest, 185.0f) << "the head is above the neck";
}

// The follower group as the build wrote it, read through the engine.
class BuiltFollowerGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(datahost::Start(folder_.path()));
    QxUtilInit();
    QxAnimInit();
    QxGraphicsInit();
    QxResManagerInit();
    std::ifstream in(std::string(VARNOK_GENERATED_DATA_DIR) + "/characters/followers.group.bin", std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes_.empty());
    ASSERT_NE(QxResManager()->LoadGroupFromMemory(bytes_.data(), static_cast<uint32_t>(bytes_.size())), nullptr);
    EXPECT_EQ(datahost::ReportCount(), 0);
  }
  void TearDown() override {
    while (QxResManager()) QxResManagerTerminate();
    QxGraphicsTerminate();
    QxAnimTerminate();
    QxUtilStop();
    datahost::Stop();
  }
  template <typename T>
  static T* find(const std::string& name, const char* type) {
    return dynamic_cast<T*>(QxResManager()->GetResHashed(QxStringHash(name.c_str()), type, 0));
  }
  // The names of one committed resource table.
  static std::vector<std::string> tableNames(const char* table) {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/data/generateddatafiles/" + table);
    std::vector<std::string> names;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) names.push_back(line.substr(0, line.find(',')));
    return names;
  }
  testsupport::TempFolder folder_;
  std::vector<uint8_t> bytes_;
};

TEST_F(BuiltFollowerGroup, EveryTableModelAndSkinIsFoundAndTiedToItsPicture) {
  const CQxAnimSkel* skeleton = find<CQxAnimSkel>("FollowerSkeleton", "CQxAnimSkel");
  ASSERT_NE(skeleton, nullptr);
  const auto models = tableNames("models.csv");
  EXPECT_GT(models.size(), 1500u) << "unused entries share the placeholder";
  for (const std::string& name : models) {
    CQxModel* model = find<CQxModel>(name, "CQxModel");
    ASSERT_NE(model, nullptr) << name;
    ASSERT_EQ(model->materials.Length(), 1) << name;
    ASSERT_NE(model->materials[0], nullptr) << name;
    const CQxTexture* picture = model->materials[0]->textures[0];
    ASSERT_NE(picture, nullptr) << name;
    EXPECT_EQ(picture->image.m_width, 64) << name;
    EXPECT_GT(model->vertexCount, 0u) << name;
  }
  for (const std::string& name : tableNames("skins.csv")) {
    const CQxAnimSkin* skin = find<CQxAnimSkin>(name, "CQxAnimSkin");
    ASSERT_NE(skin, nullptr) << name;
    EXPECT_EQ(skin->bindSkeleton, skeleton) << name;
    ASSERT_NE(skin->model, nullptr) << name;
    EXPECT_EQ(skin->model->m_nameHash, QxStringHash(name.substr(0, name.size() - 5).c_str())) << name;
    // Every vertex of the model follows exactly one bone.
    uint32_t weighted = 0;
    for (int32_t i = 0; i < skin->SetCount(); ++i) weighted += skin->Set(i)->vertexCount;
    EXPECT_EQ(weighted, skin->model->vertexCount) << name;
  }
}

}  // namespace
