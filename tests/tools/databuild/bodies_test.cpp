// The followers' bodies: faults of the description named by their line, the boxes a body is made
// of (every bone below the mover covered, the legs reaching the ground), and the follower group the
// build wrote read back through the engine with every table-named model, skin and picture found by
// its hash and tied together.
#include "bodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "anim/anim.h"
#include "graphics/material.h"
#include "graphics/model.h"
#include "graphics/model_blocks.h"
#include "graphics/texture.h"
#include "host.h"
#include "resources/resmanager.h"
#include "support/temp_folder.h"
#include "util/hash.h"
#include "util/util.h"

namespace {

using databuild::BodySet;
using databuild::FollowerSet;

// Reads a whole file from the data builder's source folder into one string. A file that cannot be
// opened gives an empty string and no failure here, so it shows only in what the caller then does
// with the text.
std::string shipped(const char* name) {
  std::ifstream in(std::string(VARNOK_DATABUILD_SOURCES) + "/" + name);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Parses the shipped follower description afresh on each call, so no test can change another's
// copy. The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot
// stand in a function that returns one; after a failed parse the set is still handed back.
FollowerSet skeleton() {
  FollowerSet set;
  std::string error;
  EXPECT_TRUE(databuild::ParseFollowers(shipped("followers.txt"), set, error)) << error;
  return set;
}

// One broken description and the message it must give. The name becomes the end of the gtest test
// name, so it has to be unique in the list and made of letters and digits.
struct FaultCase {
  const char* name;
  const char* text;
  // Only a part of the expected message: some cases pin the line number, others just the wording.
  const char* fault;
};

class BodyFaults : public ::testing::TestWithParam<FaultCase> {};

// Each text runs through the parser against the real skeleton. Many cases give valid picture lines
// before the broken one, so a parser that wrote into the set as it read would leave those pictures
// behind, and the size check would see it.
TEST_P(BodyFaults, AreNamedByLineAndLeaveTheSetAsItWas) {
  const FaultCase& c = GetParam();
  BodySet set;
  // Stands for what an earlier file had already put into the set; it must be the sole picture left
  // after the failed parse.
  set.pictures.push_back({"kept", {}});
  std::string error;
  EXPECT_FALSE(databuild::ParseBodies(c.text, skeleton(), set, error));
  EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  // Fatal, because the next line indexes the first picture.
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
        FaultCase{"ABoxOfAnotherPicture",
                  "picture p 112233 445566 778899\npicture q 112233 445566 778899\nbox b p 0 0 0 1 1 1 skin\n"
                  "roof b q 0 0 1 1 1 1 skin\n",
                  "line 4: b: every line of one model names its picture p"},
        FaultCase{"ABoxAddedToABlock", "picture p 112233 445566 778899\nblock b p 1 1 1 skin\nbox b p 0 0 0 1 1 1 skin\n",
                  "line 3: model b is named twice"},
        FaultCase{"APieceAddedToABlock",
                  "picture p 112233 445566 778899\nblock b p 1 1 1 skin\npiece b p bjHead 0 0 0 1 1 1 trim\n",
                  "line 3: model b is named twice"},
        FaultCase{"APieceOfAnotherPicture",
                  "picture p 112233 445566 778899\npicture q 112233 445566 778899\n"
                  "piece b p bjHead 0 0 0 1 1 1 trim\npiece b q bjSpine 0 0 0 1 1 1 trim\n",
                  "line 4: b: every line of one model names its picture p"},
        FaultCase{"AShortRoof", "picture p 112233 445566 778899\nroof b p 0 0 0 1 1 skin\n", "line 2: a roof needs"},
        FaultCase{"AFlatBox", "picture p 112233 445566 778899\nbox b p 0 0 0 1 1 0 skin\n", "every size must be above 0"},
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
  // Starting values beyond any real coordinate, so the first box replaces both.
  float lowest = 1e9f, highest = -1e9f;
  for (const auto& b : boxes) {
    // Indices 0 and 1 are the root and the mover. The stop is fatal because the index is used on
    // the next line: the -1 of a box without a bone would turn into a huge size_t.
    ASSERT_GE(b.bone, 2) << "no box follows the root or the mover";
    covered[static_cast<size_t>(b.bone)] = true;
    lowest = std::min(lowest, b.low[1]);
    highest = std::max(highest, b.high[1]);
    // Strictly less on each axis, so a flat box fails as well as one turned inside out.
    for (int c = 0; c < 3; ++c) EXPECT_LT(b.low[c], b.high[c]);
  }
  // Starts at 2 for the same reason as the check above: the root and the mover carry no box and
  // would stay uncovered.
  for (size_t i = 2; i < covered.size(); ++i) EXPECT_TRUE(covered[i]) << bones.bones[i].name;
  // A skinned body has its height on axis 1, unlike the rigid models in the next test, whose
  // height is on axis 2.
  EXPECT_FLOAT_EQ(lowest, 0.0f) << "the feet are on the ground";
  EXPECT_GT(highest, 185.0f) << "the head is above the neck";
}

TEST(BodyBoxes, RigidModelsStandUpTheWorldsZAndTheirLinesAddUpInOrder) {
  BodySet set;
  std::string error;
  ASSERT_TRUE(databuild::ParseBodies("picture p 112233 445566 778899\nblock post p 8 60 4 skin\n"
                                     "box hut p 0 0 -10 40 30 20 skin\nblock other p 1 1 1 trim\n"
                                     "roof hut p 0 5 20 50 12 30 cloth\n",
                                     skeleton(), set, error))
      << error;
  // Four model lines give three models, kept in order of first mention: post, hut, other. The roof
  // finds the hut by name although another model was listed in between.
  ASSERT_EQ(set.models.size(), 3u) << "the roof joins the hut";
  const auto post = databuild::BodyBoxes(set.models[0], skeleton());
  ASSERT_EQ(post.size(), 1u);
  // A rigid model follows no bone, which is marked by -1.
  EXPECT_EQ(post[0].bone, -1);
  // The sizes 8 60 4 are width, height and depth. Width and depth are centred, giving x from -4 to
  // 4 and y from -2 to 2, and the height rises from 0 to 60 along z.
  const float postLow[3] = {-4, -2, 0}, postHigh[3] = {4, 2, 60};
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(post[0].low[c], postLow[c]) << c;
    EXPECT_FLOAT_EQ(post[0].high[c], postHigh[c]) << c;
  }
  const auto hut = databuild::BodyBoxes(set.models[1], skeleton());
  ASSERT_EQ(hut.size(), 2u);
  EXPECT_FALSE(hut[0].roof);
  // The box's third number is the height of its underside, not of its middle: it starts at -10 and
  // its height of 30 takes it to 20.
  EXPECT_FLOAT_EQ(hut[0].low[2], -10.0f);
  EXPECT_FLOAT_EQ(hut[0].high[2], 20.0f);
  EXPECT_TRUE(hut[1].roof);
  const float roofLow[3] = {-25, -10, 20}, roofHigh[3] = {25, 20, 32};
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(hut[1].low[c], roofLow[c]) << c;
    EXPECT_FLOAT_EQ(hut[1].high[c], roofHigh[c]) << c;
  }
  // A second file adds to the set; a name it repeats is a fault and leaves the set as it was.
  ASSERT_TRUE(databuild::ParseBodies("block more p 1 1 1 skin\n", skeleton(), set, error)) << error;
  // The added text declares no picture of its own, so p was found among those the first parse left
  // in the set.
  EXPECT_EQ(set.models.size(), 4u);
  EXPECT_FALSE(databuild::ParseBodies("block post p 1 1 1 skin\n", skeleton(), set, error));
  EXPECT_EQ(set.models.size(), 4u);
}

// Pieces of one name make one skinned model, each box on its own bone.
TEST(BodyBoxes, PiecesOfOneNameMakeOneModelEachBoxFollowingItsBone) {
  const FollowerSet bones = skeleton();
  BodySet set;
  std::string error;
  ASSERT_TRUE(databuild::ParseBodies("picture p 112233 445566 778899\npiece hat p bjHead 0 20 0 10 4 10 trim\n"
                                     "piece hat p bjSpine 0 0 -10 30 40 4 cloth\n",
                                     bones, set, error))
      << error;
  ASSERT_EQ(set.models.size(), 1u);
  const auto boxes = databuild::BodyBoxes(set.models[0], bones);
  ASSERT_EQ(boxes.size(), 2u);
  // The two lines share one model name but must keep separate bones; the names are checked next,
  // in the order of the lines.
  EXPECT_NE(boxes[0].bone, boxes[1].bone);
  EXPECT_EQ(bones.bones[static_cast<size_t>(boxes[0].bone)].name, "bjHead");
  EXPECT_EQ(bones.bones[static_cast<size_t>(boxes[1].bone)].name, "bjSpine");
  // The second size of a piece, 40, runs along axis 1. Taking the difference of the two edges
  // tests the size alone, wherever the bone puts the box.
  EXPECT_FLOAT_EQ(boxes[1].high[1] - boxes[1].low[1], 40.0f);
}

// The follower and wolf groups as the build wrote them, read through the engine.
class BuiltFollowerGroup : public ::testing::Test {
 protected:
  // Brings up the host and the engine modules before loading either group. A fatal failure here
  // skips the test body, but gtest still calls TearDown.
  void SetUp() override {
    ASSERT_TRUE(datahost::Start(folder_.path()));
    QxUtilInit();
    QxAnimInit();
    QxGraphicsInit();
    QxResManagerInit();
    for (const char* group : {"followers", "wolves"}) {
      std::ifstream in(std::string(VARNOK_GENERATED_DATA_DIR) + "/characters/" + group + ".group.bin", std::ios::binary);
      // The loader is given a bare pointer, so the bytes are kept in the fixture and outlive
      // TearDown. When the outer vector grows for the second group it moves the first buffer
      // without changing its address; the reference itself is taken anew on each pass.
      std::vector<uint8_t>& bytes = bytes_.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      ASSERT_FALSE(bytes.empty()) << group;
      ASSERT_NE(QxResManager()->LoadGroupFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr) << group;
    }
    EXPECT_EQ(datahost::ReportCount(), 0);
  }
  // Undoes SetUp in reverse order, resources first while the modules under them are still up. The
  // manager is terminated until none is left, so the loop does nothing if SetUp stopped before
  // creating it.
  void TearDown() override {
    while (QxResManager()) QxResManagerTerminate();
    QxGraphicsTerminate();
    QxAnimTerminate();
    QxUtilStop();
    datahost::Stop();
  }
  template <typename T>
  static T* find(const std::string& name, const char* type) {
    // The cast turns both a null lookup and an object of another class into null, so one null
    // check in the caller covers both.
    return dynamic_cast<T*>(QxResManager()->GetResHashed(QxStringHash(name.c_str()), type, QX_RES_ALL_GROUPS));
  }
  // The names of one committed resource table.
  static std::vector<std::string> tableNames(const char* table) {
    std::vector<std::string> names;
    for (const auto& [name, group] : tableRows(table)) names.push_back(name);
    return names;
  }
  // Its rows: each name with its group.
  static std::vector<std::pair<std::string, std::string>> tableRows(const char* table) {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/data/generateddatafiles/" + table);
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    // Drops the header line.
    std::getline(in, line);
    while (std::getline(in, line)) rows.emplace_back(line.substr(0, line.find(',')), line.substr(line.rfind(',') + 1));
    // The name is the text before a row's first comma and the group the text after its last, with
    // the columns between ignored: a row of a,b,c gives a and c.
    return rows;
  }
  testsupport::TempFolder folder_;
  std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(BuiltFollowerGroup, EveryTableModelAndSkinIsFoundAndTiedToItsPicture) {
  // Each group's skeleton, which its skins are bound to.
  std::map<std::string, const CQxAnimSkel*> skeletons;
  for (const auto& [name, group] : tableRows("skels.csv")) {
    skeletons[group] = find<CQxAnimSkel>(name, "CQxAnimSkel");
    ASSERT_NE(skeletons[group], nullptr) << name;
  }
  // Keyed by group, so this counts groups that have a skeleton rather than rows.
  EXPECT_EQ(skeletons.size(), 2u) << "the followers' and the wolf's";
  const auto models = tableNames("models.csv");
  // Also makes certain that the loop below has models to check.
  EXPECT_GT(models.size(), 1500u) << "unused entries share the placeholder";
  for (const std::string& name : models) {
    CQxModel* model = find<CQxModel>(name, "CQxModel");
    ASSERT_NE(model, nullptr) << name;
    // Fatal, since the first material is read straight after.
    ASSERT_EQ(model->materials.Length(), 1) << name;
    ASSERT_NE(model->materials[0], nullptr) << name;
    const CQxTexture* picture = model->materials[0]->textures[0];
    ASSERT_NE(picture, nullptr) << name;
    EXPECT_EQ(picture->image.m_width, 64) << name;
    EXPECT_GT(model->vertexCount, 0u) << name;
  }
  for (const auto& [name, group] : tableRows("skins.csv")) {
    const CQxAnimSkin* skin = find<CQxAnimSkin>(name, "CQxAnimSkin");
    ASSERT_NE(skin, nullptr) << name;
    EXPECT_EQ(skin->bindSkeleton, skeletons[group]) << name;
    ASSERT_NE(skin->model, nullptr) << name;
    // A skin is named after its model with five characters added; a name of twelve characters must
    // belong to the model whose name is the first seven. Hashes are compared because the model is
    // identified here by its name hash.
    EXPECT_EQ(skin->model->m_nameHash, QxStringHash(name.substr(0, name.size() - 5).c_str())) << name;
    // Every vertex of the model follows exactly one bone.
    uint32_t weighted = 0;
    // Each set counts the vertices of its own bone. A vertex left out makes the sum too small and
    // one listed in two sets makes it too large.
    for (int32_t i = 0; i < skin->SetCount(); ++i) weighted += skin->Set(i)->vertexCount;
    EXPECT_EQ(weighted, skin->model->vertexCount) << name;
  }
}

// A picture's texels read as its colours: the byte order the texture's format names is the one the
// builder wrote (a swapped order draws a cream wall pink and a green one magenta).
TEST_F(BuiltFollowerGroup, APicturesTexelsReadAsItsColours) {
  const CQxTexture* picture = find<CQxTexture>("abode_timber", "CQxTexture");
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->image.m_texels, nullptr);
  uint8_t rgba[4] = {};
  // Texel (1, 0) of the first band has no weave: the walls' colour e6dcc2 itself.
  QxBitmapConvertBuffer(picture->image.m_texels + 4, rgba, picture->image.m_format, CQxBitmap::ABGR_8888, 1, 1);
  // The converted texel has red in byte 0 and alpha in byte 3. With red and blue swapped, c2 would
  // come first.
  EXPECT_EQ(rgba[0], 0xe6);
  EXPECT_EQ(rgba[1], 0xdc);
  EXPECT_EQ(rgba[2], 0xc2);
  EXPECT_EQ(rgba[3], 0xff);
}

// Every triangle faces the way its corners' normals point: seen from outside, none is culled.
TEST_F(BuiltFollowerGroup, EveryTriangleOfEveryTableModelFacesOutward) {
  for (const std::string& name : tableNames("models.csv")) {
    CQxModel* model = find<CQxModel>(name, "CQxModel");
    ASSERT_NE(model, nullptr) << name;
    // Blocks are looked up by the hash of their class name, and a block of an unexpected class
    // becomes null in the cast.
    auto* verts = dynamic_cast<CQxModelBlockStream*>(model->FindBlock(QxStringHash("CQxModelBlockVerts")));
    auto* norms = dynamic_cast<CQxModelBlockStream*>(model->FindBlock(QxStringHash("CQxModelBlockNorms")));
    auto* tris = dynamic_cast<CQxModelBlockGLPrimBase*>(model->FindBlock(QxStringHash("CQxModelBlockGLTriList")));
    ASSERT_TRUE(verts && norms && tris && verts->array && norms->array && tris->indices) << name;
    const auto* p = static_cast<const float*>(verts->array);
    const auto* n = static_cast<const float*>(norms->array);
    // Written as t + 2 < count so that all three indices exist: with 7 indices it visits 0 and 3
    // and stops at 6.
    for (uint32_t t = 0; t + 2 < tris->elementCount; t += 3) {
      const uint16_t* k = &tris->indices[t];
      // Must come before the corners are read, as an index past the end would read outside the
      // vertex array.
      ASSERT_LT(std::max({k[0], k[1], k[2]}), verts->elementCount) << name;
      const float* a = &p[k[0] * 3];
      const float* b = &p[k[1] * 3];
      const float* c = &p[k[2] * 3];
      const float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      // The cross product of two edges gives the side the winding faces. Corners (0,0,0), (1,0,0),
      // (0,1,0) give (0,0,1); swapping the last two gives (0,0,-1), which fails against a normal
      // of (0,0,1).
      const float cross[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
      const float* normal = &n[k[0] * 3];
      // The first corner's normal speaks for the triangle. Zero is not accepted, so a triangle
      // without area fails too.
      EXPECT_GT(cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2], 0.0f)
          << name << " triangle " << t / 3;
    }
  }
}

// The buildings the model table names stand up the world's z, on their base, and are as large as
// the plots they are made for.
TEST_F(BuiltFollowerGroup, EveryBuildingStandsUpOnItsBase) {
  for (const std::string& name : tableNames("models.csv")) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (name.rfind("abode_", 0) != 0 && name.rfind("temple_", 0) != 0) continue;
    const CQxModel* model = find<CQxModel>(name, "CQxModel");
    ASSERT_NE(model, nullptr) << name;
    auto* verts = dynamic_cast<CQxModelBlockStream*>(model->FindBlock(QxStringHash("CQxModelBlockVerts")));
    ASSERT_TRUE(verts && verts->array) << name;
    const auto* p = static_cast<const float*>(verts->array);
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    for (uint32_t v = 0; v < verts->elementCount; ++v)
      for (int c = 0; c < 3; ++c) {
        low[c] = std::min(low[c], p[v * 3 + c]);
        high[c] = std::max(high[c], p[v * 3 + c]);
      }
    // A base below 0 is accepted; only a building floating above the ground fails.
    EXPECT_LE(low[2], 0.0f) << name << " reaches the ground";
    EXPECT_GT(high[2], 250.0f) << name << " stands taller than a follower";
    EXPECT_GT(high[0] - low[0], 200.0f) << name << " covers most of a cell at least";
    // The limit is 16 x 333 = 5328 units for the longer of the two ground sides; the height is
    // left out.
    EXPECT_LT(std::max(high[0] - low[0], high[1] - low[1]), 16 * 333.0f) << name << " fits the largest plot";
  }
}

}  // namespace
