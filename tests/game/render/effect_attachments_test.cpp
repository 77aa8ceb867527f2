// The effect sequencer's attachment callbacks on follower bodies with a rig's skeleton and
// animations, and the development link's camera nudge.
#include "render/effect_attachments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/dev_link.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/follower.h"
#include "population/follower_anims.h"
#include "support/anim_rig.h"
#include "support/test_world.h"

namespace {

// The follower animations are eight stand-ins and, as number 3, a two-second walk of the rig.
class Attachments : public testsupport::GameTest {
 protected:
  static constexpr uint32_t kWalkHash = 0xABCDu;
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    // Drops whatever the setup above may have reported, so a test's first look at the warnings
    // sees just its own.
    ClearWarningMessages();
    // Both keys, at 0 and 2 seconds, hold the same pose: bone 0 at the origin and bone 1 one unit
    // along x. The pose therefore does not depend on the time played.
    walk_ = rig_.Animation({{0, {{0, {0, 0, 0}}, {1, {1, 0, 0}}}}, {2, {{0, {0, 0, 0}}, {1, {1, 0, 0}}}}}, 2.0f, "walk");
    walk_->m_nameHash = kWalkHash;
    for (int i = 0; i < 8; ++i) {
      stand_[i].m_nameHash = 0xA000u + static_cast<uint32_t>(i);
      // The index in this list is the animation number the tests expect back, in bits 16 and up of
      // a handle and in the recorded effect.
      list_[i] = i == 3 ? walk_ : &stand_[i];
    }
    SetFollowerAnimResources(rig_.skeleton, list_, 8);
  }
  // Carries a small script number in the pointer itself; nothing is stored at that address, and
  // the number is read back as the effect's script.
  static void* script(intptr_t number) { return reinterpret_cast<void*>(number); }
  static std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (int i = 0; i < WarningMessageCount(); ++i) out.push_back(WarningMessageText(i));
    return out;
  }

  AnimRig rig_{2, "follower"};
  CQxAnim* walk_ = nullptr;
  CQxAnim stand_[8];
  CQxAnim* list_[8] = {};
};

TEST_F(Attachments, OnlyAFollowersBoneGivesAHandleAndEverythingElseIsWarnedAbout) {
  // The handle packs the bone in its low half and the animation above it: tip is bone 1 and the
  // walk is number 3, which gives 0x00030001. The odd capitals show that the type name is matched
  // without regard to case.
  EXPECT_EQ(ResolveAttachment(script(5), "fOlLoWeR", kWalkHash, "tip"), 1 + (3 << 16));
  ASSERT_EQ(AnimEffectCount(), 1) << "the script starts with the walk from now on";
  EXPECT_EQ(AnimEffectAt(0)->script, 5);
  EXPECT_EQ(AnimEffectAt(0)->animation, 3);
  EXPECT_TRUE(warnings().empty());

  struct Case {
    const char* type;
    const char* bone;
    const char* warning;
  };
  // House and tree are known types whose bones are still refused, so the warning names the bone.
  // An unknown type is named itself, and a null type prints as nothing after the text.
  for (const Case& c : {Case{"house", "roof", "Illegal attachment bone roof"},
                        Case{"HOUSE", "door", "Illegal attachment bone door"},
                        Case{"Tree", "trunk", "Illegal attachment bone trunk"},
                        Case{"Follower", "tail", "Illegal attachment bone tail"},
                        Case{"Wolf", "jaw", "Illegal attachment type Wolf"},
                        Case{nullptr, nullptr, "Illegal attachment type "}}) {
    SCOPED_TRACE(c.warning);
    ClearWarningMessages();
    EXPECT_EQ(ResolveAttachment(script(6), c.type, kWalkHash, c.bone), 0);
    EXPECT_EQ(warnings(), (std::vector<std::string>{c.warning}));
  }
}

TEST_F(Attachments, APositionFollowsTheBoneOfAnAttachedBodyAndANonAttachmentIsLeftAlone) {
  const float base[4] = {10, 20, 30, 1};
  float out[4] = {-1, -1, -1, -1};
  // The output starts at -1 so that a write would show; a handle with a nonzero top byte must
  // return before touching it.
  GetAttachmentPosition(0x01000001, base, nullptr, out);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{-1, -1, -1, -1})) << "top byte 1: untouched";

  GetAttachmentPosition(0x00030001, base, nullptr, out);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{10, 20, 30, 1})) << "no body: the base";

  Follower body;
  body.animPlayer = new CQxAnimPlayer();
  body.animPlayer->SetSkel(rig_.skeleton);
  // No animation is started in this test, so the bone matrices are computed here before any
  // position is read from them.
  body.animPlayer->GetSkel()->ComputeMatrices();
  // An identity rotation, so the body adds just its translation: x is 100 + 10, y is 200 + 30 and
  // z is 300 + 20, with one more on x for the tip.
  body.transform = CQxMat{{1, 0, 0, 0, 1, 0, 0, 0, 1}, 100, 200, 300};
  float atRoot[4], atTip[4];
  GetAttachmentPosition(0x00030000, base, &body, atRoot);
  GetAttachmentPosition(0x00030001, base, &body, atTip);
  // The offset's y and z are the model's z and y; the tip stands one unit along the root's x.
  EXPECT_EQ(std::vector<float>(atRoot, atRoot + 4), (std::vector<float>{110, 230, 320, 1}));
  EXPECT_EQ(std::vector<float>(atTip, atTip + 4), (std::vector<float>{111, 230, 320, 1}));
}

TEST_F(Attachments, TheTimeIsTheBodysWhileItPlaysTheHandlesAnimationElseNoValue) {
  Follower body;
  body.animPlayer = new CQxAnimPlayer();
  body.animPlayer->SetSkel(rig_.skeleton);
  body.StartAnim(walk_, 1.0f, QXANIM_PLAY_LOOP, ROOT_MOTION_NONE);
  // 1.25 seconds lies inside the two-second walk, so the loop has not wrapped and the time comes
  // back unchanged.
  body.animPlayer->Update(1.25f);
  EXPECT_FLOAT_EQ(GetAttachmentAnimTime(0x00030005, &body), 1.25f);
  EXPECT_EQ(GetAttachmentAnimTime(0x00030005, nullptr), AUTOREG_NO_VALUE);
  // The animation number matches here, but the top byte is 1, so the handle is no attachment.
  EXPECT_EQ(GetAttachmentAnimTime(0x01030005, &body), AUTOREG_NO_VALUE);
  EXPECT_EQ(GetAttachmentAnimTime(0x00020005, &body), AUTOREG_NO_VALUE) << "playing another animation";
}

TEST_F(Attachments, ANudgeMovesTheFocusByItsBitsAndOtherMessagesChangeNothing) {
  struct Case {
    std::vector<uint8_t> message;
    float dx, dy;
  };
  // Byte 3 is the message type and byte 4 the directions: 1 and 2 move x down and up, 4 and 8 do
  // the same for y, each by 0.2.
  const Case cases[] = {
      {{5, 0, 0, 1, 0x1}, -0.2f, 0},
      {{5, 0, 0, 1, 0x2}, 0.2f, 0},
      {{5, 0, 0, 1, 0x4}, 0, -0.2f},
      {{5, 0, 0, 1, 0x8}, 0, 0.2f},
      {{5, 0, 0, 1, 0x3 | 0x8}, 0, 0.2f},  // left and right cancel
      {{5, 0, 0, 2, 0xF}, 0, 0},           // another message type
      {{4, 0, 0, 1}, 0, 0},                // too short to carry the directions
  };
  // The focus is put back for each case, since nudges add to it and would otherwise pile up.
  for (const Case& c : cases) {
    G->cameraFocusX = 500;
    G->cameraFocusY = 600;
    EXPECT_EQ(NudgeCameraFocus(c.message.data(), static_cast<uint32_t>(c.message.size())), 1);
    EXPECT_NEAR(G->cameraFocusX, 500 + c.dx, 1e-4);
    EXPECT_NEAR(G->cameraFocusY, 600 + c.dy, 1e-4);
  }
  // The length claims a full message, so the null pointer has to be caught before any byte is
  // read.
  EXPECT_EQ(NudgeCameraFocus(nullptr, 5), 1);
}

}  // namespace
