// The effect sequencer's attachment callbacks on the recording fakes of the followers, and the
// development link's camera nudge.
#include "render/effect_attachments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/dev_link.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "support/test_world.h"

namespace {

class Attachments : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ClearWarningMessages();
  }
  static std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (int i = 0; i < WarningMessageCount(); ++i) out.push_back(WarningMessageText(i));
    return out;
  }
};

TEST_F(Attachments, OnlyAFollowersBoneGivesAHandleAndEverythingElseIsWarnedAbout) {
  int follower = 0;
  world().fakes().answer("ResolveFollowerAttachment", 7);
  world().fakes().answer("ResolveFollowerAttachment.animation", 3);
  EXPECT_EQ(ResolveAttachment(&follower, "fOlLoWeR", 0xABCDu, "hand"), 7 + (3 << 16));
  EXPECT_EQ(world().fakes().lastArgs("ResolveFollowerAttachment"), (std::vector<double>{0xABCD}));
  EXPECT_TRUE(warnings().empty());

  struct Case {
    const char* type;
    const char* bone;
    const char* warning;
  };
  world().fakes().answer("ResolveFollowerAttachment", -1);
  for (const Case& c : {Case{"house", "roof", "Illegal attachment bone roof"},
                        Case{"HOUSE", "door", "Illegal attachment bone door"},
                        Case{"Tree", "trunk", "Illegal attachment bone trunk"},
                        Case{"Follower", "tail", "Illegal attachment bone tail"},
                        Case{"Wolf", "jaw", "Illegal attachment type Wolf"},
                        Case{nullptr, nullptr, "Illegal attachment type "}}) {
    SCOPED_TRACE(c.warning);
    ClearWarningMessages();
    EXPECT_EQ(ResolveAttachment(&follower, c.type, 1, c.bone), 0);
    EXPECT_EQ(warnings(), (std::vector<std::string>{c.warning}));
  }
}

TEST_F(Attachments, APositionFollowsTheBoneOfAnAttachedBodyAndANonAttachmentIsLeftAlone) {
  const float base[4] = {10, 20, 30, 1};
  float out[4] = {-1, -1, -1, -1};
  GetAttachmentPosition(0x01000005, base, nullptr, out);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{-1, -1, -1, -1})) << "top byte 1: untouched";

  GetAttachmentPosition(0x00030005, base, nullptr, out);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{10, 20, 30, 1})) << "no body: the base";

  int body = 0;
  world().fakes().answerWith("FollowerTransformByBone", [](const std::vector<double>& a) { return a[1] + 1; });
  GetAttachmentPosition(0x00030005, base, &body, out);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{11, 22, 33, 1}));
  EXPECT_EQ(world().fakes().lastArgs("FollowerTransformByBone").at(0), 5) << "the low 16 bits name the bone";
}

TEST_F(Attachments, TheTimeIsTheBodysWhileItPlaysTheHandlesAnimationElseNoValue) {
  int body = 0;
  world().fakes().answer("FollowerAnimTime.time", 1.25);
  world().fakes().answer("FollowerAnimTime", 1);
  EXPECT_FLOAT_EQ(GetAttachmentAnimTime(0x00030005, &body), 1.25f);
  EXPECT_EQ(world().fakes().lastArgs("FollowerAnimTime"), (std::vector<double>{3}));
  EXPECT_EQ(GetAttachmentAnimTime(0x00030005, nullptr), AUTOREG_NO_VALUE);
  EXPECT_EQ(GetAttachmentAnimTime(0x01030005, &body), AUTOREG_NO_VALUE);
  world().fakes().answer("FollowerAnimTime", 0);
  EXPECT_EQ(GetAttachmentAnimTime(0x00030005, &body), AUTOREG_NO_VALUE) << "playing another animation";
}

TEST_F(Attachments, ANudgeMovesTheFocusByItsBitsAndOtherMessagesChangeNothing) {
  struct Case {
    std::vector<uint8_t> message;
    float dx, dy;
  };
  const Case cases[] = {
      {{5, 0, 0, 1, 0x1}, -0.2f, 0},
      {{5, 0, 0, 1, 0x2}, 0.2f, 0},
      {{5, 0, 0, 1, 0x4}, 0, -0.2f},
      {{5, 0, 0, 1, 0x8}, 0, 0.2f},
      {{5, 0, 0, 1, 0x3 | 0x8}, 0, 0.2f},  // left and right cancel
      {{5, 0, 0, 2, 0xF}, 0, 0},           // another message type
      {{4, 0, 0, 1}, 0, 0},                // too short to carry the directions
  };
  for (const Case& c : cases) {
    G->cameraFocusX = 500;
    G->cameraFocusY = 600;
    EXPECT_EQ(NudgeCameraFocus(c.message.data(), static_cast<uint32_t>(c.message.size())), 1);
    EXPECT_NEAR(G->cameraFocusX, 500 + c.dx, 1e-4);
    EXPECT_NEAR(G->cameraFocusY, 600 + c.dy, 1e-4);
  }
  EXPECT_EQ(NudgeCameraFocus(nullptr, 5), 1);
}

}  // namespace
