// Skeletons, key frames, animations and skins read and written through the serialiser as a group
// reads them, over the model module on the GL call recorder (GL ES 2 unless a test says so).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../graphics/model_fixture.h"
#include "anim/anim.h"
#include "resources/resmanager.h"
#include "util/serial.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Runs each test with the model module started and the animation module on top of it. The
// animation module stops before the models do, so tests that restart either one must keep that
// order.
class AnimResources : public modeltest::Models {
 protected:
  void SetUp() override {
    Models::SetUp();
    // A fatal assertion in the base SetUp() only leaves that function, so without this check the
    // modules would start on a half-built fixture.
    if (HasFatalFailure()) return;
    startModels();
    QxAnimInit();
    // Drops whatever the start-up logged, so that refusals() and logged() see only lines from the
    // test itself.
    harness::g_output.clear();
  }
  void TearDown() override {
    QxAnimTerminate();
    Models::TearDown();
  }

  // Serialises into a 64 KiB buffer opened for writing (last argument 0; readAs() passes 1 to
  // read) and trims it to the bytes written. The file version is set after the open and before
  // Serialise(), with the same value on both sides.
  static std::vector<uint8_t> bytesOf(CQxManaged* object) {
    std::vector<uint8_t> bytes(1 << 16);
    QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    QxSerial.fileVersion = QX_GROUP_VERSION;
    object->Serialise();
    // The write position is the length of the record. It has to be taken while the handle is still
    // open.
    bytes.resize(static_cast<size_t>(zyrFileTell(QxSerial.handle)));
    QxSerialClose();
    return bytes;
  }
  // Reads an object of class T from the bytes; null (and the object deleted) when it was refused.
  template <typename T>
  static T* readAs(std::vector<uint8_t> bytes) {
    // The vector was taken by value, so the buffer stays alive until QxSerialClose() and a
    // caller's bytes are left untouched.
    QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
    QxSerial.fileVersion = QX_GROUP_VERSION;
    T* object = new T();
    object->Serialise();
    QxSerialClose();
    bool refused = false;
    // A resource reports a refusal by a flag, other managed objects by a non-null Fault(). The
    // branch not chosen is never instantiated, so a T without m_resFlags still compiles.
    if constexpr (std::is_base_of_v<CQxResource, T>) refused = (object->m_resFlags & CQxResource::kRefused) != 0;
    else refused = object->Fault() != nullptr;
    if (refused) {
      delete object;
      return nullptr;
    }
    return object;
  }
  static int refusals() {
    int n = 0;
    for (const std::string& line : harness::g_output)
      if (line.find("refused") != std::string::npos) ++n;
    return n;
  }

  // A null parent becomes parent hash 0, which marks a root. The bone's index is not set here; the
  // tests that need a particular index set it themselves.
  static CQxAnimBone* bone(const char* name, const char* parent, CQxQuat rotation, CQxVec3 position) {
    auto* b = new CQxAnimBone();
    b->SetName(name);
    b->parentHash = parent ? QxStringHash(parent) : 0;
    b->rotation = rotation;
    b->position = position;
    return b;
  }
  static CQxQuat aboutZ(float angle) {
    CQxQuat q;
    q.SetAxisAngle(0, 0, 1, angle);
    return q;
  }
  // Root at the origin turned a quarter about z, a child one unit along the root's x.
  static CQxAnimSkel* twoBones(const char* name = "skel") {
    auto* s = new CQxAnimSkel();
    s->SetName(name);
    s->AddBone(bone("root", nullptr, aboutZ(kPi / 2), {0, 0, 0}));
    // Quaternions are written w first, so {1, 0, 0, 0} is no rotation: the tip inherits the root's
    // quarter turn unchanged.
    s->AddBone(bone("tip", "root", {1, 0, 0, 0}, {1, 0, 0}));
    return s;
  }
  // The group the resources of a test are looked up in.
  CQxResGroup* currentGroup() {
    auto* group = new CQxResGroup();
    group->SetName("animgroup");
    QxResManager()->AddGroup(group);
    // Lookups by name hash go through the manager's current group, so adding the group is followed
    // by making it current.
    QxResManager()->m_current = group;
    return group;
  }
};

// The tolerance is needed because a quarter turn in floats leaves tiny remainders where the exact
// result is 0.
void expectNear(const CQxVec3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(AnimResources, KeyFramesShareTheIdentityTableOnlyWhenTheirRecordsAreBonesInOrder) {
  struct Case {
    // Bit b of word w stands for bone 32 * w + b.
    std::vector<uint32_t> mask;
    bool rotationOnly;
    std::vector<uint8_t> bones;  // of the records, in order
    bool identity;
  };
  // A record table is the identity when record i belongs to bone i. 0x7 names bones 0, 1, 2 and
  // qualifies; 0x16 is binary 10110, bones 1, 2, 4, and does not. In {0x1, 0x100} bit 8 of the
  // second word is bone 32 + 8 = 40, so record 1 belongs to bone 40.
  const Case cases[] = {
      {{0x7}, false, {0, 1, 2}, true},
      {{0x7}, true, {0, 1, 2}, true},
      {{0x16}, false, {1, 2, 4}, false},
      {{0x1, 0x100}, false, {0, 40}, false},
      {{0xFFFFFFFF, 0x3}, true, {}, true},  // bones 0 to 33
  };
  for (const Case& c : cases) {
    CQxAnimKeyFrame key;
    ASSERT_TRUE(key.Init(0.25f, c.mask.data(), static_cast<uint8_t>(c.mask.size()), c.rotationOnly));
    // A mask of one word is kept inside the key frame and a longer one outside it; both forms have
    // to survive the round trip.
    EXPECT_EQ(key.MaskInPlace(), c.mask.size() == 1);
    // Each float gets a different value, so a record that is shifted or swapped fails the memcmp
    // below.
    for (uint32_t i = 0; i < key.recordCount * key.RecordFloats(); ++i) key.records[i] = 0.5f * static_cast<float>(i);
    key.position = {3, 4, 5};
    const std::vector<uint8_t> bytes = bytesOf(&key);
    // The identity byte follows the name hash, time, flags, position, word count, mask and count.
    const size_t identityAt = 4 + 4 + 1 + 12 + 1 + 4 * c.mask.size() + 4;
    ASSERT_GT(bytes.size(), identityAt);
    EXPECT_EQ(bytes[identityAt], c.identity ? 1 : 0);

    CQxAnimKeyFrame* back = readAs<CQxAnimKeyFrame>(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->MaskInPlace(), c.mask.size() == 1);
    // Compares pointers, not contents: an identity table must be the shared one rather than an
    // equal copy.
    EXPECT_EQ(back->indexTable == QxAnimIdentityTable(), c.identity);
    // Holds for the gapped masks too, whose tables are not the shared one.
    EXPECT_EQ(back->flags & QX_KEY_OWN_INDEX_TABLE, 0);
    ASSERT_EQ(back->recordCount, key.recordCount);
    // The 34-record case lists no bones, so this loop does nothing there; the next one checks it
    // against the table that Init() built.
    for (size_t i = 0; i < c.bones.size(); ++i) EXPECT_EQ(back->indexTable[i], c.bones[i]);
    for (uint32_t i = 0; i < back->recordCount; ++i) EXPECT_EQ(back->indexTable[i], key.indexTable[i]);
    EXPECT_EQ(std::memcmp(back->records, key.records, key.recordCount * key.RecordFloats() * 4), 0);
    EXPECT_EQ(back->time, 0.25f);
    EXPECT_EQ(back->position.z, 5.0f);
    for (size_t w = 0; w < c.mask.size(); ++w) EXPECT_EQ(back->Mask()[w], c.mask[w]);
    delete back;
  }
}

TEST_F(AnimResources, ASkeletonReadComputesItsBoneMatricesAndBindRecords) {
  CQxAnimSkel* made = twoBones();
  CQxAnimSkel* skel = readAs<CQxAnimSkel>(bytesOf(made));
  // The source is gone before the checks, so the parent and child links below can only have been
  // rebuilt from the hashes in the stream.
  delete made;
  ASSERT_NE(skel, nullptr);
  ASSERT_EQ(skel->BoneCount(), 2);
  CQxAnimBone* root = skel->Bone(0);
  CQxAnimBone* tip = skel->Bone(1);
  EXPECT_EQ(tip->parent, root);
  ASSERT_EQ(root->children.Length(), 1);
  EXPECT_EQ(root->children[0], tip);
  // The tip lies one unit along the turned root's x axis: on y. A point one further along the
  // tip's own x lands at (0, 2, 0).
  expectNear({tip->matrix.tx, tip->matrix.ty, tip->matrix.tz}, 0, 1, 0);
  expectNear(QxAnimMatApply(tip->matrix, {1, 0, 0}), 0, 2, 0);
  EXPECT_TRUE(tip->flags & QX_BONE_CHANGED);
  // The bind record holds the transposed rotation: it turns the bone's x axis back onto x.
  ASSERT_NE(skel->bindRecords, nullptr);
  const CQxMat& bind = skel->bindRecords[1];
  CQxMat rotationOnly = bind;
  // The translation is cleared so that only the rotation acts. The tip's x axis points along (0,
  // 1, 0) in the skeleton's space, and the transposed quarter turn takes that back to (1, 0, 0).
  rotationOnly.tx = rotationOnly.ty = rotationOnly.tz = 0;
  expectNear(QxAnimMatApply(rotationOnly, {0, 1, 0}), 1, 0, 0);
  // The translation part is the bone's own position as it stands, not negated as it would be in a
  // full inverse matrix.
  expectNear({bind.tx, bind.ty, bind.tz}, 0, 1, 0);
  // Reading a skeleton makes it the current one; deleting it below has to clear that pointer
  // again.
  EXPECT_EQ(QxAnimGetContext()->skeleton, skel);

  // Scaling recomputes both the bone matrices and the bind records without a separate
  // ComputeMatrices() call: (0, 1, 0) becomes (0, 2, 0) in each.
  skel->ApplyScale(2.0f);
  expectNear({tip->matrix.tx, tip->matrix.ty, tip->matrix.tz}, 0, 2, 0);
  expectNear({skel->bindRecords[1].tx, skel->bindRecords[1].ty, skel->bindRecords[1].tz}, 0, 2, 0);
  delete skel;
  EXPECT_EQ(QxAnimGetContext()->skeleton, nullptr);
}

TEST_F(AnimResources, AWorldMatrixPlacesTheRootAndUnchangedMatricesKeepTheirChangedBitClear) {
  CQxAnimSkel* made = twoBones();
  CQxAnimSkel* skel = readAs<CQxAnimSkel>(bytesOf(made));
  delete made;
  ASSERT_NE(skel, nullptr);
  // The read computed the matrices for the first time and left the bit set, so it is cleared by
  // hand. The cast is needed because ~ promotes the flag to int.
  for (int i = 0; i < 2; ++i) skel->Bone(i)->flags &= static_cast<uint16_t>(~QX_BONE_CHANGED);
  // The same rotations and positions give the same matrices, so the bit has to stay clear.
  skel->ComputeMatrices();
  EXPECT_FALSE(skel->Bone(1)->flags & QX_BONE_CHANGED);
  CQxMat world = QxGeomMatIdentity;
  world.tx = 10;
  // The world matrix is applied at the root and reaches the tip through its parent: (0, 1, 0)
  // moves by 10 along x to (10, 1, 0), and the changed matrix sets the bit.
  skel->ComputeMatrices(&world);
  expectNear({skel->Bone(1)->matrix.tx, skel->Bone(1)->matrix.ty, skel->Bone(1)->matrix.tz}, 10, 1, 0);
  EXPECT_TRUE(skel->Bone(1)->flags & QX_BONE_CHANGED);
  EXPECT_TRUE(skel->Bone(0)->flags & QX_BONE_FROM_ROTATION);
  delete skel;
}

TEST_F(AnimResources, NoBindRecordsOnTheFixedFunctionBackEnd) {
  // Restarts everything on the other back end in the fixture's own order. QxAnimInit() comes after
  // startModels(1) because the built-in skeleton checked next is made for the back end running at
  // that moment. The fixture's TearDown() then stops this second start.
  QxAnimTerminate();
  Models::TearDown();
  Models::SetUp();
  startModels(1);
  QxAnimInit();
  EXPECT_EQ(QxAnimSingleBoneSkel()->bindRecords, nullptr);
  CQxAnimSkel* made = twoBones();
  CQxAnimSkel* skel = readAs<CQxAnimSkel>(bytesOf(made));
  ASSERT_NE(skel, nullptr);
  EXPECT_EQ(skel->bindRecords, nullptr);
  delete made;
  delete skel;
}

TEST_F(AnimResources, AnAnimationNamingSingleBoneUsesTheBuiltInSkeleton) {
  CQxAnimSkel* single = QxAnimSingleBoneSkel();
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->m_nameHash, QX_ANIM_SINGLE_BONE_HASH);
  EXPECT_EQ(QxStringHash("SingleBone"), QX_ANIM_SINGLE_BONE_HASH);
  ASSERT_EQ(single->BoneCount(), 1);
  EXPECT_EQ(single->Bone(0)->m_nameHash, QX_ANIM_SINGLE_BONE_HASH);

  CQxResGroup* group = currentGroup();
  auto* offset = new CQxAnim();
  offset->SetName("offset");
  group->AddRes("CQxAnim", offset);

  CQxAnim anim;
  anim.SetName("walk");
  // The skeleton and the linked animation are given by hash only; their pointers are filled in by
  // Resolve() after the read.
  anim.skeletonHash = QX_ANIM_SINGLE_BONE_HASH;
  anim.boneCount = 1;
  anim.mask.Append(1u);
  auto* key = new CQxAnimKeyFrame();
  const uint32_t mask = 1;
  ASSERT_TRUE(key->Init(0, &mask, 1, false));
  anim.keyFrames.Append(key);
  anim.duration = 1.5f;
  anim.linkedHash = QxStringHash("offset");
  CQxAnim* back = readAs<CQxAnim>(bytesOf(&anim));
  ASSERT_NE(back, nullptr);
  // An animation read on its own is not linked yet, so the test resolves it. A skin, in contrast,
  // has its model and skeleton straight after the read.
  back->Resolve();
  EXPECT_EQ(back->skeleton, single);
  EXPECT_EQ(back->linked, offset);
  EXPECT_EQ(back->duration, 1.5f);
  EXPECT_EQ(back->KeyFrameCount(), 1);

  // Any other name is a skeleton resource; none found leaves the animation without one.
  back->skeletonHash = QxStringHash("missing");
  // A second Resolve() must replace the pointer found by the first one with null, not keep it.
  back->Resolve();
  EXPECT_EQ(back->skeleton, nullptr);
  delete back;
}

TEST_F(AnimResources, ScalingMovesPositionsAndOffsetsButNoRotations) {
  CQxAnim anim;
  const uint32_t mask = 0x3;
  auto* full = new CQxAnimKeyFrame();
  auto* rotations = new CQxAnimKeyFrame();
  // Mask 0x3 gives two records each. A full record is 7 floats: position x, y, z, then the
  // rotation from w. A rotation-only record starts at w, and the key frame holds a single position
  // instead.
  ASSERT_TRUE(full->Init(0, &mask, 1, false) && rotations->Init(1, &mask, 1, true));
  full->records[0] = 1;
  // The z of the second record's position: 7 floats skip the first record, and -2 times 3 gives
  // -6.
  full->records[7 + 2] = -2;
  rotations->position = {1, 2, 3};
  anim.keyFrames.Append(full);
  anim.keyFrames.Append(rotations);
  anim.ApplyScale(3);
  EXPECT_EQ(full->records[0], 3);
  EXPECT_EQ(full->records[7 + 2], -6);
  EXPECT_EQ(full->records[3], 1);  // rotation w
  expectNear(rotations->position, 3, 6, 9);
  // Index 0 is the rotation's w here, so a scaling that treated these records as full ones would
  // turn it into 3.
  EXPECT_EQ(rotations->records[0], 1);

  CQxAnimSkin skin;
  auto* set = new CQxAnimSkinSet();
  // Two vertices by two bones with offsets give four of them; index 3 is the last, so the scaling
  // has to cover the whole array.
  ASSERT_TRUE(set->Allocate(2, 2, true));
  set->offsets[3] = {1, 1, 1};
  skin.sets.Append(set);
  skin.ApplyScale(0.5f);
  expectNear(set->offsets[3], 0.5f, 0.5f, 0.5f);
}

TEST_F(AnimResources, ASkinReadFindsItsModelAndSkeletonAndBecomesCurrent) {
  CQxResGroup* group = currentGroup();
  CQxModel* model = simpleModel(4, 0, {0, 1, 2, 1, 2, 3});
  // With no current model, the skin's model below has to come from the group.
  QxModelSetCurrent(nullptr);
  group->AddRes("CQxModel", model);
  CQxAnimSkel* skel = twoBones();
  group->AddRes("CQxAnimSkel", skel);

  CQxAnimSkin skin;
  skin.SetName("skin");
  skin.model = model;
  skin.bindSkeleton = skel;
  auto* set = new CQxAnimSkinSet();
  ASSERT_TRUE(set->Allocate(4, 2, false));
  set->boneIndices[0] = 0;
  set->boneIndices[1] = 1;
  for (uint16_t v = 0; v < 4; ++v) {
    // An entry packs the vertex in its low 14 bits and, in the top two, which of the set's bones
    // drives the normal. Vertex 3 becomes 0x4003, normal bone 1.
    set->vertexEntries[v] = static_cast<uint16_t>(v | (v == 3 ? 1u << 14 : 0u));
    // Weights lie vertex by vertex, one per bone of the set. Vertex 3 gets 0.75 and 0.25, the
    // latter at index 7. Multiples of a quarter are exact in floats, so the test can compare them
    // with EXPECT_EQ.
    set->weights[v * 2] = 0.25f * v;
    set->weights[v * 2 + 1] = 1 - 0.25f * v;
  }
  skin.sets.Append(set);
  // Cleared so that the later check proves the read itself made the skin current.
  QxAnimGetContext()->skin = nullptr;
  CQxAnimSkin* back = readAs<CQxAnimSkin>(bytesOf(&skin));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->model, model);
  EXPECT_EQ(back->bindSkeleton, skel);
  EXPECT_EQ(QxAnimGetContext()->skin, back);
  ASSERT_EQ(back->SetCount(), 1);
  EXPECT_EQ(CQxAnimSkinSet::NormalBoneOf(back->Set(0)->vertexEntries[3]), 1u);
  EXPECT_EQ(back->Set(0)->weights[7], 0.25f);
  delete back;
  EXPECT_EQ(QxAnimGetContext()->skin, nullptr);
}

// Each case spoils a well-formed resource of its kind; the reader refuses it with one log line.
TEST_F(AnimResources, BadAnimationDataIsRefusedWithOneLine) {
  CQxResGroup* group = currentGroup();
  CQxModel* model = simpleModel(4, 0, {0, 1, 2});
  QxModelSetCurrent(nullptr);
  group->AddRes("CQxModel", model);
  CQxAnimSkel* twoBoneSkel = twoBones();
  group->AddRes("CQxAnimSkel", twoBoneSkel);

  // Builds a chain where each bone's parent is the one before it: hashes 1000, 1001, 1002, with 0
  // as the first parent. It fills the list directly, so a case can then spoil one index or parent
  // hash.
  auto skeletonOf = [](int bones) {
    auto* s = new CQxAnimSkel();
    s->SetName("big");
    for (int i = 0; i < bones; ++i) {
      auto* b = new CQxAnimBone();
      b->m_nameHash = static_cast<uint32_t>(1000 + i);
      b->parentHash = i ? static_cast<uint32_t>(1000 + i - 1) : 0;
      b->index = static_cast<uint16_t>(i);
      s->bones.Append(b);
    }
    return s;
  };
  // Makes an animation that fits the two-bone skeleton and lets the case spoil its key frame
  // before it is appended. Both bones are in the mask, so the frame starts with two records.
  auto animWith = [](std::function<void(CQxAnimKeyFrame*)> spoil) {
    auto* a = new CQxAnim();
    a->SetName("anim");
    a->skeletonHash = QxStringHash("skel");
    a->boneCount = 2;
    a->mask.Append(3u);
    auto* key = new CQxAnimKeyFrame();
    const uint32_t mask = 3;
    key->Init(0, &mask, 1, false);
    spoil(key);
    a->keyFrames.Append(key);
    return a;
  };
  // Makes a set that is valid at its limits: bone 1 is the skeleton's last and vertex 3 the
  // model's last. The case then pushes one value over, such as vertex 4 or normal bone 2 in a set
  // of two bones.
  auto skinWith = [&](std::function<void(CQxAnimSkinSet*)> spoil) {
    auto* s = new CQxAnimSkin();
    s->SetName("skin");
    s->model = model;
    s->bindSkeleton = twoBoneSkel;
    auto* set = new CQxAnimSkinSet();
    set->Allocate(2, 2, true);
    set->boneIndices[1] = 1;
    set->vertexEntries[1] = 3;
    spoil(set);
    s->sets.Append(set);
    return s;
  };
  enum Kind { kSkel, kAnim, kSkin };
  struct Case {
    const char* name;
    Kind kind;
    // Makes the resource anew when the case runs; the loop owns the result and deletes it.
    std::function<CQxManaged*()> make;
    const char* line;
  };
  const Case cases[] = {
      {"300 bones", kSkel, [&] { return skeletonOf(300); }, "more than 256 bones"},
      {"a bone out of place", kSkel, [&] {
         CQxAnimSkel* s = skeletonOf(3);
         static_cast<CQxAnimBone*>(s->bones[2])->index = 7;
         return s;
       }, "index is not its place"},
      {"a parent after its child", kSkel, [&] {
         CQxAnimSkel* s = skeletonOf(3);
         // Bone 0 names bone 2 as its parent. A parent has to stand earlier in the list, and the
         // case below shows that a bone naming itself fails the same rule.
         static_cast<CQxAnimBone*>(s->bones[0])->parentHash = 1002;
         return s;
       }, "parent comes after it"},
      {"a bone that is its own parent", kSkel, [&] {
         CQxAnimSkel* s = skeletonOf(2);
         static_cast<CQxAnimBone*>(s->bones[1])->parentHash = 1001;
         return s;
       }, "parent comes after it"},
      {"fewer records than mask bits", kAnim,
       [&] { return animWith([](CQxAnimKeyFrame* k) { k->recordCount = 1; }); }, "does not match its mask"},
      {"more records than mask bits", kAnim,
       [&] { return animWith([](CQxAnimKeyFrame* k) { k->Mask()[0] = 1; }); }, "does not match its mask"},
      {"identity records under a gapped mask", kAnim, [&] {
         // Bones 0 and 1 written as the identity, the mask naming bones 0 and 2.
         CQxAnim* a = animWith([](CQxAnimKeyFrame* k) { k->Mask()[0] = 5; });
         // Mask 5 has two bits for the two records, and three bones keep bone 2 in range. Count
         // and range are therefore fine, leaving the identity table as the only thing wrong.
         a->boneCount = 3;
         return a;
       }, "its mask names others"},
      {"a key frame past the skeleton", kAnim, [&] {
         CQxAnim* a = animWith([](CQxAnimKeyFrame*) {});
         // The mask still names bone 1, which a skeleton of one bone does not have.
         a->boneCount = 1;
         return a;
       }, "past the skeleton's"},
      {"key frames out of time order", kAnim, [&] {
         CQxAnim* a = animWith([](CQxAnimKeyFrame* k) { k->time = 2; });
         auto* early = new CQxAnimKeyFrame();
         const uint32_t mask = 1;
         // The frame is well formed by itself; only its time, 1 after a frame at 2, breaks the
         // order.
         early->Init(1, &mask, 1, true);
         a->keyFrames.Append(early);
         return a;
       }, "not in time order"},
      {"nine mask words", kAnim, [&] {
         return animWith([](CQxAnimKeyFrame* k) {
           // The 256 bones a skeleton may have fill 8 words of 32 bits, so a ninth is one too
           // many. The words after the first are zero, which keeps the number of set bits at two.
           static const uint32_t words[9] = {3};
           k->Init(0, words, 9, false);
         });
       }, "mask word count"},
      {"a bone index past the skeleton", kSkin,
       [&] { return skinWith([](CQxAnimSkinSet* s) { s->boneIndices[1] = 40; }); }, "bone past the skeleton's"},
      {"a vertex past the model", kSkin,
       [&] { return skinWith([](CQxAnimSkinSet* s) { s->vertexEntries[0] = 4; }); }, "vertex past the model's"},
      {"a normal bone past the set", kSkin,
       [&] { return skinWith([](CQxAnimSkinSet* s) { s->vertexEntries[0] = 2u << 14; }); }, "normal bone"},
      {"a set without bones", kSkin, [&] { return skinWith([](CQxAnimSkinSet* s) { s->boneCount = 0; }); },
       "without bones"},
  };
  for (const Case& c : cases) {
    CQxManaged* made = c.make();
    const std::vector<uint8_t> bytes = bytesOf(made);
    delete made;
    // Cleared after writing, so the count below covers the reader's lines alone.
    harness::g_output.clear();
    CQxResource* back = nullptr;
    switch (c.kind) {
      case kSkel: back = readAs<CQxAnimSkel>(bytes); break;
      case kAnim: back = readAs<CQxAnim>(bytes); break;
      case kSkin: back = readAs<CQxAnimSkin>(bytes); break;
    }
    EXPECT_EQ(back, nullptr) << c.name;
    // Does nothing after a proper refusal, and frees the object if the reader wrongly accepted it.
    delete back;
    // Exactly one line: a fault in a nested key frame or skin set must not be logged again by the
    // resource around it.
    EXPECT_EQ(refusals(), 1) << c.name;
    EXPECT_TRUE(logged(c.line)) << c.name;
    // A refused skeleton has been deleted, so it must not stay current. Only null or the group's
    // own skeleton is acceptable, and the pointer is reset for the next case.
    EXPECT_EQ(QxAnimGetContext()->skeleton == nullptr || QxAnimGetContext()->skeleton == twoBoneSkel, true);
    QxAnimGetContext()->skeleton = nullptr;
  }
}

TEST_F(AnimResources, CountsPastTheRecordAndCutRecordsAreRefusedBeforeAllocating) {
  CQxAnimSkinSet set;
  ASSERT_TRUE(set.Allocate(3, 2, false));
  std::vector<uint8_t> bytes = bytesOf(&set);
  const uint32_t huge = 0x7FFFFFF0u;
  // Overwrites the four bytes at offset 4 with a count of over two thousand million, far beyond
  // what the record's bytes could hold.
  std::memcpy(&bytes[4], &huge, 4);  // the vertex count after the name hash
  harness::g_output.clear();
  EXPECT_EQ(readAs<CQxAnimSkinSet>(bytes), nullptr);

  CQxAnimKeyFrame key;
  const uint32_t mask = 0xFF;
  ASSERT_TRUE(key.Init(0, &mask, 1, false));
  bytes = bytesOf(&key);
  // The cuts fall at different depths: the last byte; one byte more than a full record of 7 * 4 =
  // 28; byte 20, inside the position that spans bytes 9 to 20; and byte 6, inside the time.
  for (size_t cut : {bytes.size() - 1, bytes.size() - 29, size_t{20}, size_t{6}}) {
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(readAs<CQxAnimKeyFrame>(shorter), nullptr) << cut;
  }
  CQxAnimSkel* skel = twoBones();
  bytes = bytesOf(skel);
  delete skel;
  // Three bytes is less than one float or hash, so the record ends in the middle of its data.
  bytes.resize(bytes.size() - 3);
  EXPECT_EQ(readAs<CQxAnimSkel>(bytes), nullptr);
  EXPECT_TRUE(logged("Skeleton"));
}

TEST_F(AnimResources, StartsAreCountedAndTheClassesLeaveWithTheLastStop) {
  const uint32_t skel = QxStringHash("CQxAnimSkel");
  EXPECT_EQ(QxFactoryGetSize(skel), sizeof(CQxAnimSkel));
  for (const char* name : {"CQxAnim", "CQxAnimBone", "CQxAnimKeyFrame", "CQxAnimSkin", "CQxAnimSkinSet"})
    EXPECT_GT(QxFactoryGetSize(QxStringHash(name)), 0u) << name;
  const int classes = QxFactoryCount();
  // The fixture has already started the module, so this is the second start: it raises the count
  // and registers no class again. The first stop below leaves everything in place, and the second
  // removes the classes and the built-in skeleton.
  QxAnimInit();
  EXPECT_EQ(QxFactoryCount(), classes);
  QxAnimTerminate();
  EXPECT_NE(QxAnimSingleBoneSkel(), nullptr);
  EXPECT_GT(QxFactoryGetSize(skel), 0u);
  QxAnimTerminate();
  EXPECT_EQ(QxAnimSingleBoneSkel(), nullptr);
  EXPECT_EQ(QxFactoryGetSize(skel), 0u);
  QxAnimInit();  // for the fixture's stop
}

}  // namespace

namespace {

// A group of a model, a skeleton, an animation on it and a skin of both, written and read back
// whole: the skin finds the model and skeleton read before it, the animation its skeleton.
TEST_F(AnimResources, AGroupOfAModelSkeletonAnimationAndSkinReadsBackLinked) {
  CQxResGroup* group = currentGroup();
  group->m_debugName = qxcrt::strdup("animgroup");
  CQxModel* model = simpleModel(3, 0, {0, 1, 2});
  QxModelSetCurrent(nullptr);
  model->SetName("strip");
  static_cast<CQxModelBlock*>(model->blocks[0])->SetName("CQxModelBlockVerts");
  group->AddRes("CQxModel", model);
  CQxAnimSkel* skel = twoBones();
  group->AddRes("CQxAnimSkel", skel);
  auto* anim = new CQxAnim();
  anim->SetName("bend");
  // Sets the pointer and, unlike animWith(), neither the skeleton hash nor the bone count; the
  // link still has to come back from the written group.
  anim->skeleton = skel;
  anim->mask.Append(3u);
  auto* key = new CQxAnimKeyFrame();
  const uint32_t mask = 3;
  ASSERT_TRUE(key->Init(0, &mask, 1, true));
  anim->keyFrames.Append(key);
  anim->duration = 1;
  group->AddRes("CQxAnim", anim);
  auto* skin = new CQxAnimSkin();
  skin->SetName("skin");
  skin->model = model;
  skin->bindSkeleton = skel;
  auto* set = new CQxAnimSkinSet();
  ASSERT_TRUE(set->Allocate(3, 2, false));
  set->boneIndices[1] = 1;
  for (uint16_t v = 0; v < 3; ++v) {
    // The plain vertex number leaves the top two bits clear, so the first bone of the set drives
    // every normal.
    set->vertexEntries[v] = v;
    set->weights[v * 2] = 1;
  }
  skin->sets.Append(set);
  group->AddRes("CQxAnimSkin", skin);
  std::vector<uint8_t> image(1 << 16);
  uint32_t written = 0;
  ASSERT_TRUE(QxResManager()->WriteGroupToMemory(group, image.data(), static_cast<uint32_t>(image.size()), &written));
  image.resize(written);
  // The originals go before the load, so none of the links checked below can point at them.
  QxResManager()->DestroyGroup(group);
  QxAnimGetContext()->skin = nullptr;

  CQxResGroup* loaded = QxResManager()->LoadGroupFromMemory(image.data(), written);
  ASSERT_NE(loaded, nullptr);
  auto* m = dynamic_cast<CQxModel*>(loaded->GetResNamed(QxStringHash("strip"), "CQxModel", 0, false));
  auto* s = dynamic_cast<CQxAnimSkel*>(loaded->GetResNamed(QxStringHash("skel"), "CQxAnimSkel", 0, false));
  auto* a = dynamic_cast<CQxAnim*>(loaded->GetResNamed(QxStringHash("bend"), "CQxAnim", 0, false));
  auto* k = dynamic_cast<CQxAnimSkin*>(loaded->GetResNamed(QxStringHash("skin"), "CQxAnimSkin", 0, false));
  // Stops here if a resource is absent or of another class, since dynamic_cast gives null and the
  // lines below dereference all four.
  ASSERT_TRUE(m && s && a && k);
  EXPECT_EQ(a->skeleton, s);
  EXPECT_EQ(k->model, m);
  EXPECT_EQ(k->bindSkeleton, s);
  EXPECT_EQ(s->Bone(1)->parent, s->Bone(0));
  // Read, the skin attached itself to its model.
  EXPECT_EQ(static_cast<CQxModelBlock*>(m->blocks[0])->overrideRender, &QxAnimBindSkinning);
  // The only set names bones 0 and 1 of the skeleton, so two are needed.
  EXPECT_EQ(k->BonesNeeded(), 2u);
  QxResManager()->DestroyGroup(loaded);
}

}  // namespace
